// Import of a million-line log, and the line formatter of the recording path.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "MeasurementSet.h"
#include "SampleLine.h"

namespace {

constexpr std::int64_t LogLines = 1'000'000;
constexpr double Second = 1.0 / 86400.0;

// A sample as a run would record it: 0.9 s apart (so the log passes midnight ten times),
// values that wander so the lines differ.
std::string SampleLine(std::int64_t i) {
  const auto n = static_cast<double>(i);
  return FormatSampleLine(n * 0.9 * Second, 1.5 + 0.5 * std::sin(n * 1e-3),
                          22 + 3 * std::sin(n * 3e-4), 30 + static_cast<double>(i % 7) / 10);
}

// Written once per process, outside every timed loop.
struct TBenchLog {
  TBenchLog() {
    if (!Dir.isValid()) throw std::runtime_error("no temporary folder");
    Path = Dir.filePath("bench.log");
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the log");
    // Written in small pieces: one big buffer freed here would make the allocator keep the
    // import's memory differently, and the RSS figure would describe this program, not ours.
    std::string text;
    for (std::int64_t i = 0; i < LogLines; ++i) {
      (text += SampleLine(i)) += "\r\n";
      if (text.size() > 60000 || i + 1 == LogLines) {
        if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()))
          throw std::runtime_error("cannot write the log");
        Bytes += static_cast<std::int64_t>(text.size());
        text.clear();
      }
    }
  }
  QTemporaryDir Dir;
  QString Path;
  std::int64_t Bytes = 0;
};

const TBenchLog& BenchLog() {
  static const TBenchLog log;
  return log;
}

// Resident set size of the process in bytes.
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_ImportLog(benchmark::State& state) {
  const TBenchLog& log = BenchLog();
  std::size_t retained = 0;
  // The library calls this function once per trial: only the process's first import sees
  // fresh memory, later ones reuse what the allocator kept.
  static std::int64_t firstResidentGrowth = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<TMeasurementSet>();
    const std::int64_t residentBefore = ResidentBytes();
    state.ResumeTiming();

    set->ImportLog(log.Path);

    state.PauseTiming();
    if (set->RowCount() != LogLines || set->SeriesPointCount(1) != LogLines) {
      state.SkipWithError("the import lost lines");
      break;
    }
    retained = set->RetainedBytes();
    if (firstResidentGrowth < 0) firstResidentGrowth = ResidentBytes() - residentBefore;
    set.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LogLines);
  state.SetBytesProcessed(state.iterations() * log.Bytes);
  state.counters["bytes_per_sample"] =
      static_cast<double>(retained) / static_cast<double>(LogLines);
  state.counters["rss_bytes_per_sample"] =
      static_cast<double>(firstResidentGrowth) / static_cast<double>(LogLines);
}
BENCHMARK(BM_ImportLog)->Unit(benchmark::kMillisecond);

void BM_FormatSampleLine(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SampleLine(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatSampleLine);

}  // namespace
