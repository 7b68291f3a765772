// The alarm engine's cost per accepted sample, with every rule set and a value that crosses a
// limit now and then: it runs in the recording cycle, so it must stay far below the cycle.
#include <benchmark/benchmark.h>

#include <cmath>

#include "AlarmEngine.h"

namespace {

void BM_AlarmEngineSample(benchmark::State& state) {
  TAlarmRules rules;
  rules.Voltage = {4.0, 1.0, 0.1, 2};
  rules.Temperature = {30.0, 10.0, 0.5, 5};
  TAlarmEngine engine;
  engine.SetRules(rules);
  engine.Begin(0);
  std::int64_t now = 0;
  std::size_t transitions = 0;
  for (auto _ : state) {
    now += 900;
    // A slow sine that leaves the temperature's range a few times per thousand samples.
    const double temperature = 20.0 + 12.0 * std::sin(static_cast<double>(now) * 1e-5);
    transitions += engine.Sample(now, 2.5, temperature).size();
    transitions += engine.Tick(now + 40).size();
  }
  benchmark::DoNotOptimize(transitions);
}
BENCHMARK(BM_AlarmEngineSample);

}  // namespace
