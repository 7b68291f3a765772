// What an alarm command costs the recording cycle that starts it: Run alone, the command
// itself started, waited for and reaped by the runner's watcher outside the measurement.
#include <benchmark/benchmark.h>

#include <chrono>

#include "AlarmCommand.h"

namespace {

void BM_AlarmCommandRun(benchmark::State& state) {
  TAlarmCommandRunner runner({"true"});
  TAlarmCommandFacts facts;
  facts.Transition.Rule = TAlarmRule::VoltageHigh;
  facts.Transition.Change = TAlarmChange::Tripped;
  facts.Transition.Value = 4.25;
  facts.Transition.Limit = 4;
  facts.Serial = "MV-00042";
  facts.LogPath = QStringLiteral("/var/log/molvik.txt");
  for (auto _ : state) {
    runner.Run(facts);
    state.PauseTiming();
    runner.WaitUntilIdle(std::chrono::seconds(10));
    state.ResumeTiming();
  }
  if (!runner.TakeProblems().empty()) state.SkipWithError("the command failed");
}
BENCHMARK(BM_AlarmCommandRun)->UseRealTime();

}  // namespace
