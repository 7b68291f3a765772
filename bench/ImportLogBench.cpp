// Import of a million-line log, and the line formatter of the recording path.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <QFile>

#include "BenchLog.h"
#include "EventLines.h"
#include "LogReader.h"
#include "MeasurementSet.h"

namespace {

constexpr std::int64_t LogLines = 1'000'000;

std::int64_t MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_ImportLog(benchmark::State& state) {
  const TBenchLog& log = BenchLog(LogLines);
  std::size_t retained = 0;
  // The library calls this function once per trial: only the process's first import sees
  // fresh memory, later ones reuse what the allocator kept.
  static std::int64_t firstResidentGrowth = -1;
  std::int64_t faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<TMeasurementSet>();
    TMeasurementSet::TImportOptions options;
    options.Read.Threads = static_cast<int>(state.range(0));  // 0: the machine's count
    options.LineByLine = state.range(0) < 0;                  // the reference reader
    set->SetImportOptions(options);
    const std::int64_t residentBefore = ResidentBytes();
    const std::int64_t faultsBefore = MinorFaults();
    state.ResumeTiming();

    set->ImportLog(log.Path);

    state.PauseTiming();
    faults += MinorFaults() - faultsBefore;
    if (set->RowCount() != LogLines || set->SeriesPointCount(1) != LogLines) {
      state.SkipWithError("the import lost lines");
      break;
    }
    retained = set->RetainedBytes();
    if (firstResidentGrowth < 0) firstResidentGrowth = ResidentBytes() - residentBefore;
    set.reset();
    // The freed pages go back to the system whatever the allocator's thresholds make of the
    // sizes: every trial writes fresh memory, as a program's first import does.
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LogLines);
  state.SetBytesProcessed(state.iterations() * log.Bytes);
  state.counters["bytes_per_sample"] =
      static_cast<double>(retained) / static_cast<double>(LogLines);
  state.counters["rss_bytes_per_sample"] =
      static_cast<double>(firstResidentGrowth) / static_cast<double>(LogLines);
  // Pages first touched per sample: about 58 / 4096 when each import writes fresh memory.
  state.counters["faults_per_sample"] =
      static_cast<double>(faults) / static_cast<double>(state.iterations() * LogLines);
}
// -1: line by line; 0: as many threads as the machine has.
BENCHMARK(BM_ImportLog)
    ->ArgName("threads")
    ->Args({-1})
    ->Args({1})
    ->Args({4})
    ->Args({0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The streaming reader alone, as check uses it: every block parsed and handed over, nothing
// kept. Its parts reuse their memory from block to block, so this is the parsing itself.
void BM_ReadLogInParts(benchmark::State& state) {
  const TBenchLog& log = BenchLog(LogLines);
  TLogReadOptions options;
  options.Threads = static_cast<int>(state.range(0));
  std::int64_t lines = 0;
  for (auto _ : state) {
    const int fd = ::open(QFile::encodeName(log.Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the log");
      break;
    }
    lines = ReadLogInParts(fd, options, [](std::span<const TParsedPart> parts) {
              benchmark::DoNotOptimize(parts.data());
            }).Lines;
    ::close(fd);
  }
  if (lines != LogLines) state.SkipWithError("the reader lost lines");
  state.SetItemsProcessed(state.iterations() * LogLines);
  state.SetBytesProcessed(state.iterations() * log.Bytes);
}
BENCHMARK(BM_ReadLogInParts)
    ->ArgName("threads")
    ->Args({1})
    ->Args({0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Open log of a log with the events file of a long run beside it, against the same log
// without one: the events may cost at most a tenth of the open.
void BM_ImportLogEvents(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  // Both logs written alike, the same way into the same folder.
  const TBenchLog& log = BenchLogWithEvents(LogLines, events);
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<TMeasurementSet>();
    state.ResumeTiming();

    set->ImportLog(log.Path);

    state.PauseTiming();
    if (set->RowCount() != LogLines || static_cast<int>(set->PairEvents(0).size()) != events) {
      state.SkipWithError("the import lost lines or events");
      break;
    }
    set.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LogLines);
}
BENCHMARK(BM_ImportLogEvents)
    ->ArgName("events")
    ->Args({0})
    ->Args({10000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The events file's reader alone: a year's 10,000 events from memory.
void BM_ParseEvents(benchmark::State& state) {
  const TBenchLog& log = BenchLogWithEvents(1000, 10000);
  QFile file(EventsPathFor(log.Path));
  if (!file.open(QIODevice::ReadOnly)) {
    state.SkipWithError("cannot open the events");
    return;
  }
  const std::string bytes = file.readAll().toStdString();
  for (auto _ : state) {
    const TEventsRead read = ParseEventsText(bytes, "bench.events");
    if (read.Events.size() != 10000) {
      state.SkipWithError("events lost");
      break;
    }
    benchmark::DoNotOptimize(read.Events.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseEvents)->Unit(benchmark::kMillisecond);

void BM_FormatSampleLine(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BenchSampleLine(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatSampleLine);

}  // namespace
