// The recording path: 100,000 cycles against the simulated device with waits that take no
// time. A cycle must cost the same however many samples the set already holds, and the same
// with a publisher connected to a broker (argument 1: a mosquitto on 127.0.0.1) as without, and
// the same with every alarm rule set and a command (argument 2) as without any.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MqttPublisher.h"
#include "Publishing.h"
#include "RecordingRun.h"
#include "SimulatedDevice.h"
#include "TestBroker.h"

namespace {

void BM_RecordingRun(benchmark::State& state) {
  constexpr int Cycles = 100'000;
  constexpr int Window = 1'000;
  double firstUs = 0, lastUs = 0;
  const bool publishing = state.range(0) != 0;
  const bool alarms = state.range(1) != 0;
  std::unique_ptr<TTestBroker> broker;
  std::unique_ptr<TMqttPublisher> publisher;
  if (publishing) {
    broker = std::make_unique<TTestBroker>();
    if (!broker->Start()) return state.SkipWithError("mosquitto did not start");
    publisher = std::make_unique<TMqttPublisher>(
        LoopbackPublisherOptions(broker->Port(), "bench/molvik"), nullptr);
    publisher->Start();
    for (int i = 0; i < 500 && !publisher->Connected(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!publisher->Connected()) return state.SkipWithError("the publisher did not connect");
  }
  for (auto _ : state) {
    QTemporaryDir dir;
    TSimulatedDevice sim(1);
    TInstantClock clock;
    TLoggerSession session(sim, clock, dir.filePath("Molvik.ini"));
    TMeasurementSet& set = session.Set;
    TFakeRecordingHost host(session.State);
    if (alarms) {
      // Every rule judged at every sample and wait; limits the device's values stay within.
      QFile settings(dir.filePath("Molvik.ini"));
      if (!settings.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no settings file");
        break;
      }
      settings.write(
          "[Alarms]\nVoltage high=100\nVoltage low=-100\nVoltage hysteresis=0.1\n"
          "Voltage delay=2\nTemperature high=1000\nTemperature low=-1000\n"
          "Temperature hysteresis=0.5\nTemperature delay=5\nNo data=30\nDevice lost=10\n"
          "Command=true\n");
    }
    TRecordingRun run(session, host, dir.path());
    if (alarms) PublishAlarmStates(run, publisher.get());

    // One time stamp per accepted line; every cycle accepts one.
    std::vector<std::chrono::steady_clock::time_point> stamps;
    stamps.reserve(Cycles + 1);
    stamps.push_back(std::chrono::steady_clock::now());
    run.OnLineWritten = [&](const std::string& line) {
      if (publisher) PublishWrittenLine(*publisher, run, line);
      stamps.push_back(std::chrono::steady_clock::now());
      if (static_cast<int>(stamps.size()) > Cycles) session.State.StopRequested = true;
    };
    const auto start = std::chrono::steady_clock::now();
    run.Start();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());

    if (set.RowCount() != Cycles) state.SkipWithError("not every cycle accepted a sample");
    if (!host.Problems.isEmpty()) state.SkipWithError("the alarm rules were not read");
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
  if (publisher) {
    // The cycles run thousands of times faster than the device's 0.9 s: the queue's bound is
    // reached and the oldest dropped, as in a long outage.
    state.counters["dropped"] = static_cast<double>(publisher->Dropped());
    publisher->Close(0);
  }
  state.SetItemsProcessed(state.iterations() * Cycles);
}
BENCHMARK(BM_RecordingRun)
    ->ArgNames({"publishing", "alarms"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
