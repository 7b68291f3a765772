// Faults of the device and of the disk while a recording run goes on. Whatever happens, the
// log holds complete lines only, in order, each the table row of the same index and made of
// the replies its own cycle read; the run ends cleanly with the device closed.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Errors.h"
#include "FakeRecordingHost.h"
#include "InOutError.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "RecordingPlatform.h"
#include "RecordingRun.h"
#include "SampleLine.h"
#include "Settings.h"
#include "SimulatedDevice.h"

namespace {

// The simulated device seen through a tap that keeps what the run was given: the reply it
// holds (a failed read leaves it) and the one it held when it selected channel 1, which is
// the channel-0 reply its sample started with; and the clock's time at its first select
// command for channel 0, right after which the run starts measuring.
class TTappedDevice : public TRecordingPlatform {
 public:
  TTappedDevice(TSimulatedDevice& sim, TClock& clock) : TRecordingPlatform(sim), Clock(clock) {}
  TClock& Clock;
  TReportFrame Held{};
  TReportFrame SampleStart{};
  std::int64_t StartMs = -1;

  bool SetFeature(THidHandle h, const TReportFrame& frame) override {
    if (frame[1] == 'C' && frame[2] == SelectModeLive && frame[3] == 1) SampleStart = Held;
    if (frame[1] == 'C' && frame[2] == SelectModeSample && StartMs < 0)
      StartMs = Clock.MonotonicMs();
    return TRecordingPlatform::SetFeature(h, frame);
  }
  bool GetFeature(THidHandle h, TReportFrame& frame) override {
    const bool read = TRecordingPlatform::GetFeature(h, frame);
    if (read) Held = frame;
    return read;
  }
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A recording run on the tapped simulated device, with a record of every line reported
// written and a check, at that moment, that the line is the one its cycle's replies make.
class FaultRun {
 public:
  explicit FaultRun(std::uint32_t seed) : Sim(seed) {
    Host.StopAfterCycles(1000);
    Run.OnLineWritten = [this](const std::string& line) {
      EXPECT_TRUE(IsReadyReplyFor(Tap.SampleStart, 0));
      EXPECT_TRUE(IsReadyReplyFor(Tap.Held, 1));
      EXPECT_FALSE(Sim.Unplugged()) << "a line accepted from an unplugged device";
      const double elapsed = static_cast<double>(Clock.Now - Tap.StartMs) / 86400000.0;
      const double temperature = (ReplyReading(Tap.Held) - 500) / 10.0;
      EXPECT_EQ(line, FormatSampleLine(elapsed, ReplyReading(Tap.SampleStart) / 1000.0, temperature,
                                       ReplyPauseValue(Tap.SampleStart) / 10.0));
      Written.push_back(line);
    };
  }

  QTemporaryDir Dir;
  TSimulatedDevice Sim;
  TInstantClock Clock;
  TTappedDevice Tap{Sim, Clock};
  TLoggerSession Session{Tap, Clock, SettingsPathIn(Dir.path())};
  TDeviceLink& Link = Session.Link;
  TMeasurementSet& Set = Session.Set;
  TLoggerState& State = Session.State;
  TFakeRecordingHost Host{State};
  TRecordingRun Run{Session, Host, Dir.path()};
  std::vector<std::string> Written;

  std::string Row(int r) const {
    std::string row;
    for (int c = 0; c < RowColumnCount; ++c) {
      if (c > 0) row += ' ';
      row += Set.CellText(r, c);
    }
    return row;
  }

  // The log's lines; every one must end in CR LF and hold no other CR or LF.
  std::vector<std::string> LogLines(const QString& path) const {
    const std::string text = ReadAll(path).toStdString();
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t end = text.find("\r\n", begin);
      if (end == std::string::npos) {
        ADD_FAILURE() << "an incomplete last line: '" << text.substr(begin) << "'";
        break;
      }
      lines.push_back(text.substr(begin, end - begin));
      EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos);
      begin = end + 2;
    }
    return lines;
  }

  // The log, the lines reported written and the first rows of the table are the same lines,
  // and their times never go back.
  void ExpectLogMatchesTable(const QString& path) {
    const std::vector<std::string> lines = LogLines(path);
    EXPECT_EQ(lines, Written);
    ASSERT_LE(lines.size(), static_cast<std::size_t>(Set.RowCount()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], Row(static_cast<int>(i))) << "line " << i + 1;
      if (i > 0) {
        EXPECT_LE(lines[i - 1].substr(0, 8), lines[i].substr(0, 8));
      }
    }
  }

  void ExpectCleanEnd() {
    EXPECT_FALSE(Run.Running());
    EXPECT_EQ(Link.DeviceHandle, 0);
    EXPECT_EQ(Sim.OpenHandleCount(), 0);
    EXPECT_EQ(Host.FileName, "");
    EXPECT_EQ(Host.Phase(), TRunPhase::Idle);
  }
};

enum class TLines { EveryCycle, Some, None };

struct TFaultCase {
  const char* Name;
  TSimFaults Faults;
  std::uint32_t Seed;
  TLines Expected;
};
void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.Name;
}

constexpr int Cycles = 60;

class DeviceFaults : public testing::TestWithParam<TFaultCase> {};

TEST_P(DeviceFaults, LogHoldsCompleteLinesOfTheTableMadeOfTheirOwnReplies) {
  const TFaultCase& c = GetParam();
  FaultRun run(c.Seed);
  run.Sim.Faults = c.Faults;
  run.Host.StopAfterCycles(Cycles);
  run.Run.Start();

  EXPECT_EQ(run.Host.Processed, ProcessCallsPerCycle * Cycles) << "the run went on until Stop";
  run.ExpectCleanEnd();
  const QString log = run.Dir.filePath("New1.log");
  run.ExpectLogMatchesTable(log);
  EXPECT_EQ(run.Set.RowCount(), static_cast<int>(run.Written.size()));
  switch (c.Expected) {
    case TLines::EveryCycle:
      EXPECT_EQ(run.Written.size(), static_cast<std::size_t>(Cycles));
      break;
    case TLines::Some:
      EXPECT_GT(run.Written.size(), 0u);
      EXPECT_LT(run.Written.size(), static_cast<std::size_t>(Cycles));
      break;
    case TLines::None:
      EXPECT_TRUE(run.Written.empty());
      EXPECT_FALSE(QFile::exists(log)) << "the log is made at the first accepted line only";
      break;
  }
}

TSimFaults Faults(double noMarker, double wrongChannel, double readFails, int channelOneDelay = 0,
                  std::int64_t unplugAt = 0) {
  TSimFaults f;
  f.NoMarker = noMarker;
  f.WrongChannel = wrongChannel;
  f.ReadFails = readFails;
  f.ChannelOneDelayReads = channelOneDelay;
  f.UnplugAtCall = unplugAt;
  return f;
}

// A cycle makes about ten device calls: unplugging at call 150 falls in the middle of the run.
INSTANTIATE_TEST_SUITE_P(
    RecordingRun, DeviceFaults,
    testing::Values(
        TFaultCase{"NoFault", Faults(0, 0, 0), 1, TLines::EveryCycle},
        TFaultCase{"WrongMarkers", Faults(0.3, 0, 0), 2, TLines::Some},
        TFaultCase{"WrongMarkersOtherSeed", Faults(0.3, 0, 0), 3, TLines::Some},
        TFaultCase{"WrongChannels", Faults(0, 0.3, 0), 4, TLines::Some},
        TFaultCase{"MarkersAndChannels", Faults(0.2, 0.2, 0), 5, TLines::Some},
        TFaultCase{"ChannelOneLate", Faults(0, 0, 0, 3), 6, TLines::EveryCycle},
        TFaultCase{"ChannelOneOnTheLastRead", Faults(0, 0, 0, 5), 7, TLines::EveryCycle},
        TFaultCase{"ChannelOneTooLate", Faults(0, 0, 0, 6), 8, TLines::None},
        TFaultCase{"ReadsFail", Faults(0, 0, 0.3), 9, TLines::Some},
        TFaultCase{"ReadsFailOtherSeed", Faults(0, 0, 0.3), 10, TLines::Some},
        TFaultCase{"EveryReadFails", Faults(0, 0, 1), 11, TLines::None},
        TFaultCase{"AllAtOnce", Faults(0.15, 0.15, 0.15, 4), 12, TLines::Some},
        TFaultCase{"UnpluggedMidRun", Faults(0, 0, 0, 0, 150), 13, TLines::Some},
        TFaultCase{"UnpluggedAmidFaults", Faults(0.2, 0.2, 0.2, 2, 150), 14, TLines::Some}),
    [](const auto& info) { return std::string(info.param.Name); });

// The lines accepted before the device went away are all there, and none after it.
TEST(DeviceFaults, UnpluggedMidRunKeepsEveryLineBeforeAndStopStillEndsIt) {
  FaultRun run(21);
  int unpluggedAtLine = -1;
  run.Run.OnLineWritten = [&, record = run.Run.OnLineWritten](const std::string& line) {
    record(line);
    if (run.Written.size() == 7) {
      run.Sim.Unplug();
      unpluggedAtLine = 7;
    }
  };
  run.Host.StopAfterCycles(30);
  run.Run.Start();
  ASSERT_EQ(unpluggedAtLine, 7);
  EXPECT_EQ(run.Written.size(), 7u);
  EXPECT_EQ(run.Host.Processed, ProcessCallsPerCycle * 30);
  run.ExpectLogMatchesTable(run.Dir.filePath("New1.log"));
  EXPECT_EQ(run.Set.RowCount(), 7);
  run.ExpectCleanEnd();
}

// A log on a full disk: the run ends with the I/O error through its teardown, and the log
// keeps the lines written before, whole.
class FullDisk : public testing::Test {
 protected:
  FaultRun Run{31};
  void SetUp() override { Run.Host.StopAfterCycles(5000); }  // the disk must end the run
  void ExpectWriteError(const QString& log, int error = ENOSPC) {
    try {
      Run.Run.Start();
      ADD_FAILURE() << "the run did not fail";
    } catch (const EInOutError& e) {
      // The error names the log: the teardown empties the field that showed it.
      EXPECT_EQ(e.what(), FileErrorText(QFile::encodeName(log).toStdString(), error));
    }
    EXPECT_LT(Run.Host.Processed, ProcessCallsPerCycle * Run.Host.StopCycles());
    Run.ExpectCleanEnd();
  }
};

TEST_F(FullDisk, SmallTmpfsFillsUpAfterSomeLines) {
  // In a mount namespace of its own the mount goes with the process, whatever happens to it.
  const QString mountPoint = Run.Dir.filePath("disk");
  ASSERT_TRUE(QDir().mkdir(mountPoint));
  const QByteArray where = QFile::encodeName(mountPoint);
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct TUnmount {
    QByteArray Where;
    ~TUnmount() { ::umount2(Where.constData(), MNT_DETACH); }
  } unmount{where};

  // Everything taken, then one page given back: about 150 lines fit, and a line that only
  // partly fits comes at the end of it.
  QFile filler(mountPoint + "/filler");
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(4096, 'f');
  while (filler.write(block) == block.size()) {
  }
  ASSERT_TRUE(filler.resize(filler.size() - 4096));
  filler.close();

  const QString log = mountPoint + "/run.log";
  Run.Host.FileName = log;
  ExpectWriteError(log);
  EXPECT_GT(Run.Written.size(), 100u);
  Run.ExpectLogMatchesTable(log);
  // The line that did not fit reached the table before its write failed.
  EXPECT_EQ(Run.Set.RowCount(), static_cast<int>(Run.Written.size()) + 1);
}

// Where no tmpfs can be mounted, a file size limit stops the writes in the middle of a line
// just as well (the write that crosses it is cut short, the next one fails).
TEST_F(FullDisk, FileSizeLimitReachedInTheMiddleOfALine) {
  const QString log = Run.Dir.filePath("limited.log");
  Run.Host.FileName = log;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  {
    struct TRestore {
      rlimit Limit;
      void (*Handler)(int);
      ~TRestore() {
        ::setrlimit(RLIMIT_FSIZE, &Limit);
        std::signal(SIGXFSZ, Handler);
      }
    } restore{old, std::signal(SIGXFSZ, SIG_IGN)};
    const rlimit limit{1000, old.rlim_max};  // lines are 26 bytes: the 39th does not fit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ExpectWriteError(log, EFBIG);
  }
  EXPECT_GT(Run.Written.size(), 10u);
  Run.ExpectLogMatchesTable(log);
  EXPECT_EQ(Run.Set.RowCount(), static_cast<int>(Run.Written.size()) + 1);
}

TEST_F(FullDisk, LogOnDevFullFailsAtTheFirstLine) {
  // The run completes the name with ".log": that is the link.
  ASSERT_TRUE(QFile::link("/dev/full", Run.Dir.filePath("full.log")));
  Run.Host.FileName = Run.Dir.filePath("full");
  ExpectWriteError(Run.Dir.filePath("full.log"));
  EXPECT_TRUE(Run.Written.empty());
  EXPECT_EQ(Run.Host.Processed, 1) << "the run ended in its first cycle";
}

}  // namespace
