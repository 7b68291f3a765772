/*
 * Generates deterministic sample logs and matching events files, and reads the process's resident
 * memory. A log is built line by line from the sample index alone, so equal arguments give equal
 * bytes. The two cached getters write a log on first request and later return the stored path and
 * size; write failures surface as exceptions.
 */
#include "BenchLog.h"

#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "EventLines.h"
#include "SampleLine.h"

namespace {
// One second as a fraction of a day, the unit of the sample times: sample 96,000 lies at 86,400 s,
// which is 1.0.
constexpr double Second = 1.0 / 86400.0;
}

std::string BenchSampleLine(std::int64_t i) {
  const auto n = static_cast<double>(i);
  return FormatSampleLine(n * 0.9 * Second, 1.5 + 0.5 * std::sin(n * 1e-3),
                          22 + 3 * std::sin(n * 3e-4), 30 + static_cast<double>(i % 7) / 10);
}

std::int64_t WriteBenchLog(const QString& path, std::int64_t lines) {
  std::int64_t bytes = 0;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the log");
  // Written in small pieces: one big buffer freed here would make the allocator keep the
  // import's memory differently, and the RSS figure would describe this program, not ours.
  std::string text;
  for (std::int64_t i = 0; i < lines; ++i) {
    (text += BenchSampleLine(i)) += "\r\n";
    // The last line forces a flush, so a remainder under the threshold still reaches the file;
    // with zero lines the file stays empty.
    if (text.size() > 60000 || i + 1 == lines) {
      if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()))
        throw std::runtime_error("cannot write the log");
      bytes += static_cast<std::int64_t>(text.size());
      text.clear();
    }
  }
  return bytes;
}

const TBenchLog& BenchLog(std::int64_t lines) {
  static QTemporaryDir dir;
  static std::map<std::int64_t, TBenchLog> logs;
  // References handed out earlier stay valid, since a std::map does not move its entries when
  // others are added.
  if (const auto it = logs.find(lines); it != logs.end()) return it->second;
  if (!dir.isValid()) throw std::runtime_error("no temporary folder");

  TBenchLog log;
  log.Path = dir.filePath(QStringLiteral("bench-%1.log").arg(lines));
  // If writing throws, nothing is cached and the next call tries again.
  log.Bytes = WriteBenchLog(log.Path, lines);
  return logs.emplace(lines, log).first->second;
}

std::int64_t WriteBenchEvents(const QString& logPath, std::int64_t lines, int events) {
  QFile file(EventsPathFor(logPath));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the events");
  const std::int64_t startUtcMs = 1798203909300;  // 2026-12-25 13:05:09.3 UTC
  const std::int64_t runMs = lines * 900;
  std::string text = EventsHeaderLine() + '\n';
  text += FormatEventLine(0, true, startUtcMs, EventKind::Start,
                          "host=lab1 serial=MV-000417 version=1.2 delta1=0 delta2=0 "
                          "min_pause_ms=30000 temp_offset=0 temp_sensitivity=100") +
          '\n';
  static constexpr std::string_view Kinds[] = {EventKind::Note, EventKind::DeviceLost,
                                               EventKind::DeviceBack, EventKind::Paused,
                                               EventKind::Resumed};
  // Counting from 1 makes the start line one of the events, so 10,000 gives 9,999 lines here.
  for (int i = 1; i < events; ++i) {
    // Index 1 comes first, so each loss precedes its return and each pause its resume; a note
    // follows at 5.
    const std::string_view kind = Kinds[i % 5];
    const std::string note = kind == EventKind::Note
                                 ? "sample " + std::to_string(i) + " taken, valve\tclosed"
                                 : std::string();
    // Multiplying before dividing keeps the spacing even: 1,000 lines and 10,000 events put event
    // 1 at 90 ms.
    text += FormatEventLine(runMs * i / events, true, startUtcMs, kind, note) + '\n';
  }
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
    throw std::runtime_error("cannot write the events");
  return static_cast<std::int64_t>(text.size());
}

const TBenchLog& BenchLogWithEvents(std::int64_t lines, int events) {
  static QTemporaryDir dir;
  static std::map<std::pair<std::int64_t, int>, TBenchLog> logs;
  if (const auto it = logs.find({lines, events}); it != logs.end()) return it->second;
  if (!dir.isValid()) throw std::runtime_error("no temporary folder");

  TBenchLog log;
  log.Path = dir.filePath(QStringLiteral("bench-%1-%2.log").arg(lines).arg(events));
  log.Bytes = WriteBenchLog(log.Path, lines);
  // Bytes stays the log's size alone.
  if (events > 0) WriteBenchEvents(log.Path, lines, events);
  return logs.emplace(std::pair{lines, events}, log).first->second;
}

std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  // The second statm field counts pages, hence the factor; an unreadable file yields 0.
  return resident * sysconf(_SC_PAGESIZE);
}
