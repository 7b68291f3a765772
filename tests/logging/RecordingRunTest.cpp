/*
 * Runs a recording from start to end against a simulated device, a fake host window, a temporary
 * folder and a clock that only counts its sleeps, then checks the log file, the table, the host
 * and the frames sent. Run.Start() returns only when the run is over, so a test has to install its
 * hooks, queued replies and settings beforehand. The hooks act from inside the run, mostly by
 * setting State.StopRequested, which the run reads to end itself. The last tests check log file
 * naming on its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "CaseName.h"
#include "Commands.h"
#include "Errors.h"
#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "RecordingPlatform.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "SimulatedSession.h"

namespace {

// A file that can't be opened gives the same empty result as an empty one, so tests that care
// about the difference ask QFile::exists as well.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this helper: after a failed open the calling
// test goes on.
void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

class RecordingRun : public testing::Test, protected TSimulatedSession<> {
 protected:
  RecordingRun() : TSimulatedSession(3) {}
  TFakeRecordingHost Host{State};
  TRecordingRun Run{Session, Host, Dir.path()};
  // Counted by whichever OnLineWritten hook is installed; the hooks that stop or disturb a run
  // compare it with their line number.
  int Lines = 0;

  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Recognisable old values for the two panels: a run that reaches the device replaces them, and
    // one that fails to open it must leave them as they are.
    Host.Status[TStatusPanel::Version] = "Version: 9.9";
    Host.Status[TStatusPanel::Serial] = "S/N: earlier";
    Run.OnLineWritten = [this](const std::string&) { ++Lines; };
  }
  // Stops the run once n lines are written (as the Stop button would, at the next wait).
  void StopAfterLines(int n) {
    // This replaces the counting hook from SetUp, so it has to count the lines itself. A test that
    // sets OnLineWritten again loses the stop.
    Run.OnLineWritten = [this, n](const std::string&) {
      if (++Lines >= n) State.StopRequested = true;
    };
  }
  // Stops by count of message-processing calls instead of lines, for runs that may write no line
  // at all. It takes the single OnProcess hook, so a test can't combine it with its own.
  void StopAtProcessCall(int k) {
    Host.OnProcess = [this, k](int call) {
      if (call >= k) State.StopRequested = true;
    };
  }
  QString Path(const char* name) { return Dir.filePath(name); }
  QStringList LogLines(const QString& path) {
    // Text that ends in CR LF splits into its lines plus one empty last element, which is checked
    // and removed. Empty or missing text gives just that element, hence zero lines.
    QStringList lines = QString::fromLatin1(ReadAll(path)).split("\r\n");
    EXPECT_EQ(lines.back(), "") << "the last line lacks its CR LF";
    lines.removeLast();
    return lines;
  }
  void ExpectIdle() {
    EXPECT_EQ(Host.Phase(), TRunPhase::Idle);
    // Saving the graph is allowed exactly when the curve has a point, so this holds for runs that
    // recorded something and for runs that failed early.
    EXPECT_EQ(Host.CanSaveGraph(), Set.FirstCurvePointCount() > 0);
    EXPECT_FALSE(Run.Running());
    for (const QString& question : Host.Questions)
      EXPECT_EQ(question, "File exists. Overwrite it?");
  }
  void ExpectDeviceClosed() {
    EXPECT_EQ(Link.DeviceHandle, 0);
    EXPECT_EQ(Sim.OpenHandleCount(), 0);
  }
};

TEST_F(RecordingRun, RecordsLinesThatEqualTheTableRows) {
  StopAfterLines(5);
  std::vector<TFakeRecordingHost::TPhaseReport> during;
  // Each call overwrites the copy, so after the run it holds the phases as they stood at the last
  // processing call, before Idle was reported.
  Host.OnProcess = [&](int) { during = Host.Phases; };
  Run.Start();

  const QString log = Path("New1.log");
  const QStringList lines = LogLines(log);
  ASSERT_EQ(lines.size(), 5);
  ASSERT_EQ(Set.RowCount(), 5);
  for (int r = 0; r < 5; ++r) {
    // The log line is the four cells of the row joined by single spaces, so file and table can't
    // drift apart in format.
    const QString row =
        QStringList{Set.Cell(r, 0), Set.Cell(r, 1), Set.Cell(r, 2), Set.Cell(r, 3)}.join(' ');
    EXPECT_EQ(lines[r], row);
  }
  EXPECT_EQ(Set.FirstCurvePointCount(), 5);
  EXPECT_EQ(Set.Title(), log);
  EXPECT_EQ(Host.Status[TStatusPanel::Version], "Version: 1.2");
  EXPECT_EQ(Host.Status[TStatusPanel::Serial], "S/N: MV-000417");
  EXPECT_EQ(Host.FileName, "");
  ExpectIdle();
  ExpectDeviceClosed();

  using TReport = TFakeRecordingHost::TPhaseReport;
  const std::vector<TReport> started = {{TRunPhase::Preparing, false},
                                        {TRunPhase::Recording, false}};
  EXPECT_EQ(during, started);
  const std::vector<TReport> ended = {started[0], started[1], {TRunPhase::Idle, true}};
  EXPECT_EQ(Host.Phases, ended);
}

TEST_F(RecordingRun, CycleWaitsAndCommandsAreTheFixedOnes) {
  StopAfterLines(2);
  Run.Start();
  // Two cycles, each: 2 ms, 100 ms, the first channel-1 read after 10 ms, twenty 40 ms waits.
  EXPECT_EQ(Clock.Sleeps[2], 2);
  EXPECT_EQ(Clock.Sleeps[100], 2);
  EXPECT_EQ(Clock.Sleeps[10], 2);
  EXPECT_EQ(Clock.Sleeps[40], 40);
  // One call ahead of the waits and one for each of the twenty 40 ms waits make 21 per cycle.
  EXPECT_EQ(Host.Processed, 2 * 21);
  // Start: configure and select(1,0); each cycle: select(0,1) and select(1,0).
  ASSERT_EQ(Recorded.SentFrames.size(), 6u);
  EXPECT_EQ(Recorded.SentFrames[0], (TReportFrame{0, 'D', 15, 5, 30, 0, 0, 0, 0}));
  EXPECT_EQ(Recorded.SentFrames[1], (TReportFrame{0, 'C', 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Recorded.SentFrames[2], (TReportFrame{0, 'C', 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Recorded.SentFrames[3], (TReportFrame{0, 'C', 1, 0, 0, 0, 0, 0, 0}));
}

// Delta1 travels as one byte, so 300 arrives as 300 - 256 = 44. The pause takes two bytes, low one
// first: 232 + 3 * 256 = 1000. State keeps the full value.
TEST_F(RecordingRun, SettingsReachTheConfigureCommandAsBytes) {
  WriteText(SettingsPathIn(Dir.path()), "[Setup]\r\nDelta1=300\r\nMin Pause=1000\r\n");
  StopAtProcessCall(1);
  Run.Start();
  ASSERT_FALSE(Recorded.SentFrames.empty());
  EXPECT_EQ(Recorded.SentFrames[0], (TReportFrame{0, 'D', 44, 5, 232, 3, 0, 0, 0}));
  EXPECT_EQ(State.MinPauseMs, 1000);
}

// The first reading is scaled by 1000 (2500 gives 2.500) and the second value of the channel-0
// frame by 10 (15 gives 1.5). The channel-1 reading becomes a temperature with the default offset
// 500 and sensitivity 10: (750 - 500) / 10 = 25.0.
TEST_F(RecordingRun, ConvertsReadingsIntoTheSampleLine) {
  Sim.QueueReply(BuildReplyFrame('+', 2500, 15, 0));
  Sim.QueueReply(BuildReplyFrame('+', 750, 0, 1));
  StopAfterLines(1);
  Run.Start();
  ASSERT_EQ(LogLines(Path("New1.log")), QStringList{"00:00:00 2.500 25.0 1.5"});
}

// Integer division would give -1.0 here instead of -1.7. The settings are also written in odd
// letter case, so the test fails if section or key names are matched by case.
TEST_F(RecordingRun, TemperatureUsesTheCalibrationInFloatingPoint) {
  WriteText(SettingsPathIn(Dir.path()), "[setup]\r\ntemp offset=400\r\nTEMP SENSITIVITY=-3\r\n");
  Sim.QueueReply(BuildReplyFrame('+', 1000, 300, 0));
  Sim.QueueReply(BuildReplyFrame('+', 405, 0, 1));  // (405 - 400) / -3 = -1.67
  StopAfterLines(1);
  Run.Start();
  ASSERT_EQ(LogLines(Path("New1.log")), QStringList{"00:00:00 1.000 -01.7 30.0"});
}

TEST_F(RecordingRun, ElapsedTimeFollowsTheMonotonicClock) {
  // Whatever the wall clock does, the run measures with the clock that never jumps.
  StopAfterLines(3);
  // A start value beyond 32 bits shows that only the difference to the start counts. The samples
  // fall at 112, 1024 and 1936 ms, and the seconds are cut, not rounded, so the last one still
  // reads 01.
  Clock.Now = 5'000'000'000;
  Run.Start();
  const QStringList lines = LogLines(Path("New1.log"));
  ASSERT_EQ(lines.size(), 3);
  // First sample 112 ms after the start, then one every 912 ms.
  EXPECT_TRUE(lines[0].startsWith("00:00:00 "));
  EXPECT_TRUE(lines[1].startsWith("00:00:01 "));
  EXPECT_TRUE(lines[2].startsWith("00:00:01 "));
}

// The last sample is at 112 + 94,999 * 912 = 86,639,200 ms, which is 24:03:59, so its hour must
// read 00 and not 24.
TEST_F(RecordingRun, LongRunPassesMidnightOfElapsedTime) {
  // 95,000 cycles of 912 ms are just over a day: the time field starts again at 00.
  StopAfterLines(95'000);
  Run.Start();
  EXPECT_EQ(Set.RowCount(), 95'000);
  EXPECT_EQ(Set.Cell(95'000 - 1, 0).left(2), "00");
  EXPECT_EQ(LogLines(Path("New1.log")).size(), 95'000);
}

TEST_F(RecordingRun, EveryAcceptedLineIsInTheFileBeforeTheNextDeviceCall) {
  const QString log = Path("New1.log");
  int checks = 0;
  Recorded.OnDeviceCall = [&](const char*) {
    // The log is created with the first sample, so device calls before that have nothing to
    // compare.
    if (!QFile::exists(log)) return;
    const QByteArray text = ReadAll(log);
    EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
    // Reading through a second file handle sees only what has left the writer's buffer, so a line
    // still held back makes the counts differ.
    EXPECT_EQ(text.count("\r\n"), Set.RowCount());
    ++checks;
  };
  StopAfterLines(4);
  Run.Start();
  // Guards against a hook that returned early each time and so compared nothing.
  EXPECT_GT(checks, 10);
}

TEST_F(RecordingRun, NoSettingsFileMeansDefaults) {
  StopAtProcessCall(1);
  Run.Start();
  EXPECT_EQ(Recorded.SentFrames.front(), (TReportFrame{0, 'D', 15, 5, 30, 0, 0, 0, 0}));
  EXPECT_EQ(State.TempOffset, 500);
  EXPECT_EQ(State.TempSensitivity, 10);
  EXPECT_EQ(State.MinPauseMs, 30);
}

// With the default offset 500, a reading of 750 divides 250 by zero and 500 divides zero by zero,
// which are reported as different errors. The second case starts the same run object again, so the
// first failure must leave it restartable.
TEST_F(RecordingRun, SensitivityZeroEndsTheRunThroughTheTeardown) {
  struct {
    int Reading;
    const char* Message;
  } cases[] = {{750, "Floating point division by zero"}, {500, "Invalid floating point operation"}};
  for (const auto& c : cases) {
    WriteText(SettingsPathIn(Dir.path()), "[Setup]\nTemp Sensitivity=0\n");
    Sim.QueueReply(BuildReplyFrame('+', 1000, 300, 0));
    Sim.QueueReply(BuildReplyFrame('+', c.Reading, 0, 1));
    try {
      Run.Start();
      // FAIL() would return from the test and skip the teardown checks and the next case.
      ADD_FAILURE() << "no error";
    } catch (const EMolvikError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    ExpectIdle();
    ExpectDeviceClosed();
    EXPECT_EQ(Host.FileName, "");
    // The conversion fails before the log is created, so no empty file is left behind.
    EXPECT_FALSE(QFile::exists(Path("New1.log")));
  }
}

// A cycle tries channel 1 six times, 10 ms apart, then gives up without a sample. The cycle keeps
// its twenty waits and its two select commands, so the device is set back to channel 0 for the
// next cycle.
TEST_F(RecordingRun, ChannelOneReplyThatNeverComesRecordsNothing) {
  Sim.Faults.ChannelOneDelayReads = 6;
  StopAtProcessCall(3 * ProcessCallsPerCycle);
  Run.Start();
  EXPECT_EQ(Set.RowCount(), 0);
  EXPECT_FALSE(QFile::exists(Path("New1.log")));
  EXPECT_EQ(Clock.Sleeps[10], 3 * 6);
  EXPECT_EQ(Clock.Sleeps[40], 3 * 20);
  EXPECT_EQ(Recorded.CommandCounts['C'], 1 + 3 * 2);
}

// The other side of that limit: five empty reads still leave the sixth to succeed.
TEST_F(RecordingRun, ChannelOneReplyOnTheSixthReadCounts) {
  Sim.Faults.ChannelOneDelayReads = 5;
  StopAfterLines(1);
  Run.Start();
  EXPECT_EQ(Set.RowCount(), 1);
}

TEST_F(RecordingRun, PropertiesDuringARunDropExactlyOneSample) {
  // The properties button sets SkipNextSample while the run processes messages.
  Run.OnLineWritten = [this](const std::string&) {
    if (++Lines == 2) State.SkipNextSample = true;
    if (Lines == 4) State.StopRequested = true;
  };
  Run.Start();
  EXPECT_EQ(Lines, 4);
  // Five samples were taken; the third was dropped: 0.912 s apart, so its time is missing.
  EXPECT_EQ(Set.RowCount(), 4);
  EXPECT_EQ(Clock.Sleeps[100], 5);
  EXPECT_FALSE(State.SkipNextSample);
}

// The two queued frames are refused, one for its '-' and one for channel 2, and such cycles end
// before the 100 ms sleep. They must not use up the flag, which has to last until a full sample is
// there to drop.
TEST_F(RecordingRun, SkipWaitsForAChannelZeroReading) {
  Host.OnProcess = [this](int call) {
    if (call == 1) State.SkipNextSample = true;
  };
  // Two cycles without a channel-0 reading, then regular ones.
  Sim.QueueReply(BuildReplyFrame('-', 1000, 300, 0));
  Sim.QueueReply(BuildReplyFrame('+', 1000, 300, 2));
  StopAfterLines(1);
  Run.Start();
  EXPECT_EQ(Clock.Sleeps[100], 2);  // the first sample taken was dropped, the second recorded
  EXPECT_EQ(Set.RowCount(), 1);
}

TEST_F(RecordingRun, StopDuringTheWaitFinishesTheWaitAndReadsNoMore) {
  // The value -1 also means that the stop has not happened yet, so the call that sets it is not
  // counted: 19 of the twenty waits remain.
  std::int64_t readsAtStop = -1;
  int waitsAfterStop = 0;
  Host.OnProcess = [&](int call) {
    if (call == ProcessCallsPerCycle + 2) {  // the second cycle's first wait
      State.StopRequested = true;
      readsAtStop = Sim.DeviceCalls;
    } else if (readsAtStop >= 0) {
      ++waitsAfterStop;
    }
  };
  Run.Start();
  EXPECT_EQ(waitsAfterStop, 19);
  EXPECT_EQ(Sim.DeviceCalls, readsAtStop);  // nothing after the stop but the close
  ExpectDeviceClosed();
}

// The question comes before the device is opened. The name stays in the host, completed with its
// extension, whereas runs that got past the question clear it.
TEST_F(RecordingRun, OverwriteDeclinedTouchesNothing) {
  const QString log = Path("run.log");
  WriteText(log, "old\r\n");
  Host.FileName = Path("run");
  Host.AnswerYes = false;
  Run.Start();
  EXPECT_EQ(Host.Questions.size(), 1);
  EXPECT_EQ(ReadAll(log), "old\r\n");
  EXPECT_TRUE(Recorded.OpenedPaths.empty());
  EXPECT_EQ(Host.FileName, log);
  EXPECT_EQ(Set.RowCount(), 0);
  ExpectIdle();
  const std::vector<TFakeRecordingHost::TPhaseReport> phases = {{TRunPhase::Preparing, false},
                                                                {TRunPhase::Idle, false}};
  EXPECT_EQ(Host.Phases, phases) << "no recording phase without a run";
}

// Consent alone doesn't empty the file: it is replaced, and the title set, only when a first
// sample exists.
TEST_F(RecordingRun, OverwriteAcceptedButStoppedBeforeASampleKeepsTheOldFile) {
  const QString log = Path("run.log");
  WriteText(log, "old\r\n");
  Host.FileName = log;
  Sim.QueueReply(BuildReplyFrame('-', 1000, 300, 0));  // no reading in the only cycle
  StopAtProcessCall(1);
  Run.Start();
  EXPECT_EQ(Host.Questions.size(), 1);
  EXPECT_EQ(ReadAll(log), "old\r\n");
  EXPECT_EQ(Set.Title(), "");
  EXPECT_EQ(Host.FileName, "");
}

TEST_F(RecordingRun, OverwriteAcceptedReplacesTheFileAtTheFirstSample) {
  const QString log = Path("run.log");
  // If the file were written over without being cut to zero length, the tail of this longer text
  // would show up as a second line.
  WriteText(log, "old line that is longer than one sample line\r\n");
  Host.FileName = log;
  StopAfterLines(1);
  Run.Start();
  EXPECT_EQ(LogLines(log).size(), 1);
}

TEST_F(RecordingRun, DeviceAbsentIsAnOpenErrorAfterTheTeardown) {
  Sim.Unplug();
  Host.FileName = Path("x.log");
  try {
    Run.Start();
    FAIL() << "no error";
  } catch (const EMolvikError& e) {
    EXPECT_STREQ(e.what(),
                 "USB OpenError\nno Molvik found; is it plugged in? \"molvik-cli list\" shows "
                 "what is there");
  }
  EXPECT_EQ(Host.FileName, "");
  EXPECT_EQ(Host.Status[TStatusPanel::Version], "Version: 9.9");
  EXPECT_EQ(Host.Status[TStatusPanel::Serial], "S/N: earlier");
  EXPECT_EQ(Set.RowCount(), 0);
  ExpectIdle();
}

// The folder is first needed when the log is created at the first sample. By then the device is
// open, so the error has to pass through the closing of it.
TEST_F(RecordingRun, LogThatCannotBeCreatedIsAnInOutError) {
  Host.FileName = Path("missing-folder/run.log");
  EXPECT_THROW(Run.Start(), EInOutError);
  ExpectIdle();
  ExpectDeviceClosed();
}

TEST_F(RecordingRun, WriteFailureKeepsTheRunsCleanEnd) {
  // A log whose every write fails as on a full disk.
  ASSERT_TRUE(QFile::link("/dev/full", Path("full.log")));
  Host.FileName = Path("full.log");
  StopAtProcessCall(ProcessCallsPerCycle * 5);  // a safety net: the run must end by itself
  EXPECT_THROW(Run.Start(), EInOutError);
  EXPECT_EQ(Host.Processed, 1) << "the run ended at the first failing write";
  ExpectIdle();
  ExpectDeviceClosed();
}

// Losing the device is not an error once the run has started: the remaining cycles yield no
// samples, and the stop in the eighth cycle ends the run normally.
TEST_F(RecordingRun, UnpluggedMidRunKeepsGoingUntilStop) {
  Run.OnLineWritten = [this](const std::string&) {
    if (++Lines == 3) Sim.Unplug();
  };
  Host.OnProcess = [this](int call) {
    if (call == ProcessCallsPerCycle * 8) State.StopRequested = true;
  };
  Run.Start();
  EXPECT_EQ(LogLines(Path("New1.log")).size(), 3);
  ExpectDeviceClosed();
  ExpectIdle();
}

// Files and Folders are created in an empty folder before the name is asked for; Name becomes the
// suffix of the test's name, so it must be a valid identifier part.
struct TNameCase {
  const char* Name;
  std::vector<const char*> Files;
  std::vector<const char*> Folders;
  const char* Expected;
};

class AutomaticName : public testing::TestWithParam<TNameCase> {};

TEST_P(AutomaticName, IsOneAboveTheHighestNumber) {
  QTemporaryDir dir;
  for (const char* f : GetParam().Files) WriteText(dir.filePath(f), "");
  for (const char* d : GetParam().Folders) ASSERT_TRUE(QDir(dir.path()).mkdir(d));
  EXPECT_EQ(AutomaticFileName(dir.path()), dir.filePath(GetParam().Expected));
}

// A name counts when it is New, digits, a dot and anything that ends in .log: New5.x.log counts as
// 5 and New007.log as 7, but New7a.log, new9.log and New12.log.bak don't count. Folders count like
// files, since their names are taken too. One above 2147483647 needs a type wider than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    RecordingRun, AutomaticName,
    testing::Values(
        TNameCase{"Empty", {}, {}, "New1.log"},
        TNameCase{"Mixed",
                  {"New7.log", "New.log", "New7a.log", "Newer.log", "New007.log"},
                  {},
                  "New8.log"},
        TNameCase{"DirectoryCounts", {"New7.log"}, {"New9.log"}, "New10.log"},
        TNameCase{"DotAfterDigitsOnly", {"New5.x.log", "New6-.log", "new9.log"}, {}, "New6.log"},
        TNameCase{"LargestInteger", {"New2147483647.log"}, {}, "New2147483648.log"},
        TNameCase{"OtherExtensions", {"New4.txt", "New12.log.bak"}, {}, "New1.log"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The parameterized suite is registered under its RecordingRun/ prefix, so this plain test can
// share the name without a fixture clash. A digit run too long to convert raises an error instead
// of being skipped.
TEST(AutomaticName, TooLongDigitRunIsAnIntegerError) {
  QTemporaryDir dir;
  WriteText(dir.filePath("New99999999999.log"), "");
  try {
    AutomaticFileName(dir.path());
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'99999999999' is not a valid integer value");
  }
}

// With no file name given, the automatic name is worked out before the device is opened, so its
// error leaves nothing to close.
TEST_F(RecordingRun, TooLongDigitRunStopsBeforeTheDevice) {
  WriteText(Path("New99999999999.log"), "");
  EXPECT_THROW(Run.Start(), EConvertError);
  EXPECT_TRUE(Recorded.OpenedPaths.empty());
  ExpectIdle();
}

// Only the exact lower-case ending counts, so run.LOG and run.txt both get a second extension.
// Dots in folder names play no part, and a trailing dot is kept, giving run..log.
TEST(LogExtension, IsCompletedUnlessExactlyLog) {
  const std::pair<const char*, const char*> cases[] = {
      {"run", "run.log"},     {"run.txt", "run.txt.log"}, {"run.LOG", "run.LOG.log"},
      {"run.log", "run.log"}, {"a.d/run", "a.d/run.log"}, {"/tmp/x.log", "/tmp/x.log"},
      {"run.", "run..log"},   {"a.log/b", "a.log/b.log"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CompleteLogExtension(in), out) << in;
}

}  // namespace
