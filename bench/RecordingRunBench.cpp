// The recording path: 100,000 cycles against the simulated device with waits that take no
// time. A cycle must cost the same however many samples the set already holds.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "RecordingRun.h"
#include "SimulatedDevice.h"

namespace {

void BM_RecordingRun(benchmark::State& state) {
  constexpr int Cycles = 100'000;
  constexpr int Window = 1'000;
  double firstUs = 0, lastUs = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    TSimulatedDevice sim(1);
    TInstantClock clock;
    TLoggerSession session(sim, clock, dir.filePath("Molvik.ini"));
    TMeasurementSet& set = session.Set;
    TFakeRecordingHost host(session.State);
    TRecordingRun run(session, host, dir.path());

    // One time stamp per accepted line; every cycle accepts one.
    std::vector<std::chrono::steady_clock::time_point> stamps;
    stamps.reserve(Cycles + 1);
    stamps.push_back(std::chrono::steady_clock::now());
    run.OnLineWritten = [&](const std::string&) {
      stamps.push_back(std::chrono::steady_clock::now());
      if (static_cast<int>(stamps.size()) > Cycles) session.State.StopRequested = true;
    };
    const auto start = std::chrono::steady_clock::now();
    run.Start();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());

    if (set.RowCount() != Cycles) state.SkipWithError("not every cycle accepted a sample");
    auto meanUs = [&](std::size_t from) {
      return std::chrono::duration<double, std::micro>(stamps[from + Window] - stamps[from])
                 .count() /
             Window;
    };
    firstUs = meanUs(0);
    lastUs = meanUs(stamps.size() - 1 - Window);
  }
  state.counters["us_per_cycle_first"] = firstUs;
  state.counters["us_per_cycle_last"] = lastUs;
  state.SetItemsProcessed(state.iterations() * Cycles);
}
BENCHMARK(BM_RecordingRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
