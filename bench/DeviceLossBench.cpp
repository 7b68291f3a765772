// The soak: a simulated day of recording (about 96,000 cycles on the instant clock) with 50
// unplugs at random moments. Every accepted line is checked against the replies of its own
// cycle, the log against the lines, and the memory is measured at a tenth of the day and at
// its end: it must stay flat.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "RecordingRun.h"
#include "SimulatedDevice.h"
#include "TappedDevice.h"

namespace {

constexpr std::int64_t DayMs = 86'400'000;

// FNV-1a over the lines and their ends: the log and the lines written compare without
// keeping the lines, which would grow the memory the soak measures.
void Hash(std::uint64_t& hash, std::string_view text) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return 0;
}

void BM_SoakDayWithUnplugs(benchmark::State& state) {
  std::size_t lines = 0;
  long losses = 0;
  long growthKb = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    TSimulatedDevice sim(7);
    TInstantClock clock;
    sim.ClockMs = [&clock] { return clock.Now; };
    std::mt19937 random(7);
    for (int k = 0; k < 50; ++k) {
      // Spread over the day, away from 0.1 s to 5 min.
      const std::int64_t at = (DayMs - 600'000) / 50 * k + random() % 600'000;
      sim.Faults.Outages.push_back({at, 100 + static_cast<std::int64_t>(random() % 300'000)});
    }
    TTappedDevice tap(sim, clock);
    TLoggerSession session(tap, clock, dir.filePath("Molvik.ini"));
    TFakeRecordingHost host(session.State);
    const QString logPath = dir.filePath("soak.log");
    host.FileName = logPath;
    TRecordingRun run(session, host, dir.path());

    std::size_t written = 0;
    std::uint64_t writtenHash = 14695981039346656037ull;
    std::int64_t lastAt = -1;
    long tenthKb = 0;
    bool wrong = false;
    run.OnLineWritten = [&](const std::string& line) {
      wrong = wrong || !tap.HoldsSample() || sim.Unplugged() || clock.Now <= lastAt ||
              line != tap.LineOfReplies(clock.Now);
      lastAt = clock.Now;
      ++written;
      Hash(writtenHash, line);
      Hash(writtenHash, "\r\n");
      // As molvik-cli does: nothing shows the set, so it holds no rows.
      session.Set.Clear();
      if (tenthKb == 0 && clock.Now >= DayMs / 10) tenthKb = ResidentKb();
    };
    host.OnProcess = [&](int) {
      if (clock.Now >= DayMs) session.State.StopRequested = true;
    };
    const auto start = std::chrono::steady_clock::now();
    run.Start();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    growthKb = ResidentKb() - tenthKb;

    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) state.SkipWithError("no log");
    const QByteArray text = log.readAll();
    std::uint64_t logHash = 14695981039346656037ull;
    Hash(logHash, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    const bool same =
        logHash == writtenHash && text.count("\r\n") == static_cast<qsizetype>(written);
    losses = 0;
    for (const QString& text : host.StatusHistory[TStatusPanel::RunState])
      if (text == QLatin1String(DeviceLostText)) ++losses;
    lines = written;
    if (wrong) state.SkipWithError("a line that its cycle's replies do not make");
    if (!same) state.SkipWithError("the log differs from the lines written");
    if (losses < 40) state.SkipWithError("the unplugs were not noticed");
    if (sim.OpenHandleCount() != 0) state.SkipWithError("a handle left open");
    if (growthKb > 1024) state.SkipWithError("the memory grew during the day");
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["losses"] = static_cast<double>(losses);
  // From a tenth of the day to its end.
  state.counters["rss_growth_kb"] = static_cast<double>(growthKb);
}
BENCHMARK(BM_SoakDayWithUnplugs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
