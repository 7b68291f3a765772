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

#include "FaultRun.h"

namespace {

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

  // Stop ends the run within the cycle or the reconnect wait under way.
  EXPECT_GE(run.Host.Processed, ProcessCallsPerCycle * Cycles) << "the run went on until Stop";
  EXPECT_LE(run.Host.Processed, ProcessCallsPerCycle * Cycles + ReconnectWaits);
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
  EXPECT_GE(run.Host.Processed, ProcessCallsPerCycle * 30);
  EXPECT_LE(run.Host.Processed, ProcessCallsPerCycle * 30 + ReconnectWaits);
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

  // Everything taken, then two pages given back, one for the events file beside the log: about
  // 150 lines fit, and a line that only partly fits comes at the end of it.
  QFile filler(mountPoint + "/filler");
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(4096, 'f');
  while (filler.write(block) == block.size()) {
  }
  ASSERT_TRUE(filler.resize(filler.size() - 2 * 4096));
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
