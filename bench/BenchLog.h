#pragma once
// Big logs for the benchmarks, written once per process outside every timed loop.

#include <QString>
#include <cstdint>
#include <string>

// Sample i as a run would record it: 0.9 s apart (a million of them pass midnight ten
// times), values that wander so the lines differ.
std::string BenchSampleLine(std::int64_t i);

// Writes such a log of the given number of lines to path; returns its bytes.
std::int64_t WriteBenchLog(const QString& path, std::int64_t lines);

struct TBenchLog {
  QString Path;
  std::int64_t Bytes = 0;
};

// A log of the given number of lines in a temporary folder that lives as long as the process.
const TBenchLog& BenchLog(std::int64_t lines);
inline QString BenchLogFile(std::int64_t lines) {
  return BenchLog(lines).Path;
}

// The events file of such a log's run beside it (EventsPathFor): a start, then events kinds
// of a long run spread evenly over its time (notes, outages, pauses); returns its bytes.
std::int64_t WriteBenchEvents(const QString& logPath, std::int64_t lines, int events);

// A log of the given number of lines with that many events beside it (none for 0), in a
// folder of its own: the plain log of BenchLog never has any.
const TBenchLog& BenchLogWithEvents(std::int64_t lines, int events);

// Resident set size of the process in bytes.
std::int64_t ResidentBytes();
