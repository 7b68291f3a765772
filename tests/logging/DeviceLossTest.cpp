// The device going away in the middle of a run and coming back: the run closes it, says so,
// looks for the same unit about once a second, and goes on into the same log with the time
// still counted from Start. Every line is checked against the replies of its own cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "FaultRun.h"

namespace {

const QString Lost = QString::fromLatin1(DeviceLostText);
const QString Back = QString::fromLatin1(DeviceReconnectedText);

int CommandsSent(const TRecordingPlatform& sim, char letter) {
  const auto it = sim.CommandCounts.find(letter);
  return it == sim.CommandCounts.end() ? 0 : static_cast<int>(it->second);
}

std::vector<TRunPhase> Phases(const TFakeRecordingHost& host) {
  std::vector<TRunPhase> phases;
  for (const auto& report : host.Phases) phases.push_back(report.Phase);
  return phases;
}

// The largest step between the times of two lines that follow each other.
std::int64_t LargestGap(const std::vector<std::int64_t>& at) {
  std::int64_t gap = 0;
  for (std::size_t i = 1; i < at.size(); ++i) gap = std::max(gap, at[i] - at[i - 1]);
  return gap;
}

// Unplugs the unit at the n-th wait of a given length that comes after a number of lines, and
// plugs it back in (under a new path) once it has been away for a while.
struct TMoment {
  const char* Name;
  int WaitMs;  // 2 before selecting channel 1, 100 after it, 10 before each channel-1 read,
               // 40 in the closing 800 ms
  int Nth;
  int ChannelOneDelay = 0;  // channel 1 answers only after that many reads
  std::int64_t AwayMs = 2500;
};
void PrintTo(const TMoment& m, std::ostream* os) {
  *os << m.Name;
}

class DeviceLoss : public testing::TestWithParam<TMoment> {};

TEST_P(DeviceLoss, SameLogGoesOnAfterTheGapWithNothingInventedLostOrDoubled) {
  const TMoment& m = GetParam();
  FaultRun run(41);
  run.Sim.Faults.ChannelOneDelayReads = m.ChannelOneDelay;
  run.Host.StopAtProcessed = 0;  // the lines end the run
  const std::string firstPath = run.Sim.Interfaces[0].Path;
  constexpr std::size_t LinesBefore = 3;
  constexpr std::size_t LinesInAll = 8;
  int waits = 0;
  std::int64_t unpluggedAt = -1;
  run.Clock.OnSleep = [&](int ms) {
    if (unpluggedAt < 0 && run.Written.size() == LinesBefore && ms == m.WaitMs &&
        ++waits == m.Nth) {
      run.Sim.Unplug();
      unpluggedAt = run.Clock.Now;
    } else if (unpluggedAt >= 0 && run.Sim.Unplugged() && run.Clock.Now >= unpluggedAt + m.AwayMs) {
      run.Sim.Replug();
    }
  };
  run.Run.OnLineWritten = [&, record = run.Run.OnLineWritten](const std::string& line) {
    record(line);
    if (run.Written.size() == LinesInAll) run.State.StopRequested = true;
  };
  run.Run.Start();

  ASSERT_GE(unpluggedAt, 0) << "the moment never came";
  ASSERT_EQ(run.Written.size(), LinesInAll);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  EXPECT_GE(LargestGap(run.WrittenAt), m.AwayMs) << "the gap shows as a jump in time";
  // The lines around the gap: the last one before the unplug, the first one after the replug.
  EXPECT_LE(run.WrittenAt[LinesBefore - 1], unpluggedAt);
  EXPECT_GE(run.WrittenAt[LinesBefore], unpluggedAt + m.AwayMs);

  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::RunState], (std::vector<QString>{"", Lost, Back}));
  EXPECT_EQ(Phases(run.Host),
            (std::vector<TRunPhase>{TRunPhase::Preparing, TRunPhase::Recording,
                                    TRunPhase::DeviceLost, TRunPhase::Recording, TRunPhase::Idle}));
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::Serial],
            (std::vector<QString>{"S/N: MV-000417", "S/N: MV-000417"}));
  EXPECT_EQ(CommandsSent(run.Tap, 'D'), 2) << "configured at Start and again when back";
  ASSERT_FALSE(run.Tap.OpenedPaths.empty());
  EXPECT_NE(run.Tap.OpenedPaths.back(), firstPath) << "the node is a new one after a replug";
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(RecordingRun, DeviceLoss,
                         testing::Values(TMoment{"BeforeSelectingChannelOne", 2, 1},
                                         TMoment{"InTheHundredMsWait", 100, 1},
                                         TMoment{"BetweenChannelOneReads", 10, 2, 3},
                                         TMoment{"BeforeTheLastChannelOneRead", 10, 6, 5},
                                         TMoment{"AtTheStartOfTheEightHundredMsWait", 40, 1},
                                         TMoment{"InTheEightHundredMsWait", 40, 11},
                                         TMoment{"BackWithinASecond", 40, 20, 0, 300},
                                         TMoment{"AwayForAnHour", 2, 1, 0, 3600 * 1000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A unit that stops answering but stays listed (hung, not unplugged) counts as lost after
// three seconds of failing calls, and is taken back once it answers again.
TEST(DeviceLossRule, ThreeSecondsOfFailingCallsAreALoss) {
  FaultRun run(42);
  std::int64_t stalledAt = -1;
  std::int64_t lostAt = -1;
  run.Host.OnProcess = [&](int) {
    if (stalledAt < 0 && run.Written.size() == 3) {
      run.Sim.Faults.Stalled = true;
      stalledAt = run.Clock.Now;
    }
    if (lostAt < 0 && run.State.DeviceAway) lostAt = run.Clock.Now;
    if (stalledAt >= 0 && run.Clock.Now >= stalledAt + 6000) run.Sim.Faults.Stalled = false;
    if (run.Written.size() == 6) run.State.StopRequested = true;
  };
  run.Run.Start();
  ASSERT_GE(lostAt, 0);
  // About 3 s: the first failing call comes within a cycle of the stall.
  EXPECT_GE(lostAt - stalledAt, DeviceLostAfterMs);
  EXPECT_LE(lostAt - stalledAt, DeviceLostAfterMs + 1000);
  ASSERT_EQ(run.Written.size(), 6u);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  EXPECT_GE(LargestGap(run.WrittenAt), 6000);
  // Listed and opened while still hung, it is not taken as back: one "reconnected" only.
  EXPECT_EQ(std::count(run.Host.StatusHistory[TStatusPanel::RunState].begin(),
                       run.Host.StatusHistory[TStatusPanel::RunState].end(), Back),
            1);
  run.ExpectCleanEnd();
}

// Failing calls for less than three seconds are only failed calls: the run keeps its device.
TEST(DeviceLossRule, ShortStallIsNoLoss) {
  FaultRun run(43);
  std::int64_t stalledAt = -1;
  run.Host.OnProcess = [&](int) {
    if (stalledAt < 0 && run.Written.size() == 2) {
      run.Sim.Faults.Stalled = true;
      stalledAt = run.Clock.Now;
    }
    if (stalledAt >= 0 && run.Clock.Now >= stalledAt + 2000) run.Sim.Faults.Stalled = false;
    if (run.Written.size() == 5) run.State.StopRequested = true;
  };
  run.Run.Start();
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::RunState], std::vector<QString>{""});
  EXPECT_EQ(CommandsSent(run.Tap, 'D'), 1);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  run.ExpectCleanEnd();
}

// Another Molvik on the machine is never taken for the one that went away: the run waits for
// its own unit, whichever of the two it records from.
class SecondUnit : public testing::TestWithParam<int> {};

TEST_P(SecondUnit, IsNotTakenForTheLostOne) {
  const int unit = GetParam();
  FaultRun run(44);
  run.Sim.AddUnit(u"MV-000999");
  run.Unit = unit;
  const std::string serial = unit == 0 ? "MV-000417" : "MV-000999";
  if (unit == 1) run.Run.RequestedSerial = serial;
  std::int64_t unpluggedAt = -1;
  bool heldWhileAway = false;
  run.Host.OnProcess = [&](int) {
    if (unpluggedAt < 0 && run.Written.size() == 3) {
      run.Sim.Unplug(unit);
      unpluggedAt = run.Clock.Now;
    }
    if (run.State.DeviceAway && run.Sim.OpenHandleCount() > 0) heldWhileAway = true;
    if (unpluggedAt >= 0 && run.Clock.Now >= unpluggedAt + 10000) run.Sim.Replug(unit);
    if (run.Written.size() == 6) run.State.StopRequested = true;
  };
  run.Run.Start();
  EXPECT_FALSE(heldWhileAway) << "the other unit was opened for recording";
  ASSERT_EQ(run.Written.size(), 6u);
  EXPECT_GE(LargestGap(run.WrittenAt), 10000);
  const QString shown = QString::fromStdString("S/N: " + serial);
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::Serial], (std::vector<QString>{shown, shown}));
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(RecordingRun, SecondUnit, testing::Values(0, 1));

// A unit without a serial number is looked for as the first Molvik found.
TEST(DeviceLossWithoutSerial, TheFirstMolvikFoundIsTaken) {
  FaultRun run(45);
  run.Sim.Interfaces[0].SerialNumber = u"";
  std::int64_t unpluggedAt = -1;
  run.Host.OnProcess = [&](int) {
    if (unpluggedAt < 0 && run.Written.size() == 2) {
      run.Sim.Unplug();
      unpluggedAt = run.Clock.Now;
    }
    if (unpluggedAt >= 0 && run.Clock.Now >= unpluggedAt + 3000) run.Sim.Replug();
    if (run.Written.size() == 4) run.State.StopRequested = true;
  };
  run.Run.Start();
  ASSERT_EQ(run.Written.size(), 4u);
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::Serial], (std::vector<QString>{"S/N: ", "S/N: "}));
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::RunState], (std::vector<QString>{"", Lost, Back}));
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  run.ExpectCleanEnd();
}

// Stop while the device is away ends the run within one wait for it, cleanly.
TEST(DeviceLossStop, EndsTheRunWhileTheDeviceIsAway) {
  FaultRun run(46);
  int processedAtStop = -1;
  run.Host.OnProcess = [&](int) {
    if (run.Written.size() == 2 && !run.Sim.Unplugged() && processedAtStop < 0) run.Sim.Unplug();
    if (run.State.DeviceAway && run.Clock.Now > 60'000 && processedAtStop < 0) {
      run.State.StopRequested = true;
      processedAtStop = run.Host.Processed;
    }
  };
  run.Run.Start();
  ASSERT_GE(processedAtStop, 0);
  EXPECT_LE(run.Host.Processed - processedAtStop, ReconnectWaits + 1);
  EXPECT_EQ(run.Written.size(), 2u);
  EXPECT_EQ(run.Host.StatusHistory[TStatusPanel::RunState].back(), "")
      << "the status bar no longer says it reconnects";
  EXPECT_EQ(run.Host.Phase(), TRunPhase::Idle);
  EXPECT_FALSE(run.State.DeviceAway);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  run.ExpectCleanEnd();
}

// Unplugs at random moments, scheduled in the simulated device's own time: whatever the
// moment, the log holds exactly the accepted lines, in order, with time growing.
class RandomUnplugs : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomUnplugs, LeaveOnlyLinesOfTheirOwnReplies) {
  FaultRun run(GetParam());
  std::mt19937 random(GetParam());
  std::int64_t at = 0;
  for (int k = 0; k < 8; ++k) {
    at += 2000 + static_cast<std::int64_t>(random() % 20000);
    const std::int64_t away = 1 + static_cast<std::int64_t>(random() % 6000);
    run.Sim.Faults.Outages.push_back({at, away});
    at += away;
  }
  run.Host.StopAfterCycles(300);
  run.Run.Start();
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  EXPECT_TRUE(std::is_sorted(run.WrittenAt.begin(), run.WrittenAt.end()));
  EXPECT_EQ(std::adjacent_find(run.WrittenAt.begin(), run.WrittenAt.end()), run.WrittenAt.end());
  // Each outage longer than a cycle shows as a loss.
  const auto losses = std::count(run.Host.StatusHistory[TStatusPanel::RunState].begin(),
                                 run.Host.StatusHistory[TStatusPanel::RunState].end(), Lost);
  EXPECT_GE(losses, 1);
  EXPECT_LE(losses, 8);
  EXPECT_GT(run.Written.size(), 100u);
  run.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUnplugs, testing::Values(51u, 52u, 53u, 54u));

}  // namespace

namespace {

// A simulated day of recording with 50 unplugs at random moments (the soak; its speed and
// memory are measured in bench/DeviceLossBench.cpp): every line is its cycle's own, and the
// log holds exactly them.
TEST(DeviceLossSoak, ADayWithFiftyUnplugsKeepsEveryLineRight) {
  constexpr std::int64_t DayMs = 86'400'000;
  FaultRun run(61);
  std::mt19937 random(61);
  for (int k = 0; k < 50; ++k) {
    const std::int64_t at = (DayMs - 600'000) / 50 * k + random() % 600'000;
    run.Sim.Faults.Outages.push_back({at, 100 + static_cast<std::int64_t>(random() % 300'000)});
  }
  run.Host.StopAtProcessed = 0;
  run.Host.OnProcess = [&](int) {
    if (run.Clock.Now >= DayMs) run.State.StopRequested = true;
  };
  run.Run.Start();
  EXPECT_GT(run.Written.size(), 80'000u);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  EXPECT_EQ(std::adjacent_find(run.WrittenAt.begin(), run.WrittenAt.end(),
                               [](std::int64_t a, std::int64_t b) { return a >= b; }),
            run.WrittenAt.end())
      << "time grows from line to line";
  const auto& states = run.Host.StatusHistory[TStatusPanel::RunState];
  EXPECT_EQ(std::count(states.begin(), states.end(), Lost), 50);
  EXPECT_EQ(std::count(states.begin(), states.end(), Back), 50);
  run.ExpectCleanEnd();
}

}  // namespace
