// The log file of a recording run: one recorder per log, and the syncs that make it durable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "Errors.h"
#include "FakeRecordingHost.h"
#include "LogFile.h"
#include "MeasurementSet.h"
#include "RecordingRun.h"
#include "SimulatedSession.h"

namespace {

// One recorder: its own simulated Molvik, clock and window, recording into a shared folder.
struct TRecorder : TSimulatedSession<> {
  explicit TRecorder(const QString& folder, std::uint32_t seed = 7)
      : TSimulatedSession(seed), Run(Session, Host, folder) {}
  TFakeRecordingHost Host{Session.State};
  TRecordingRun Run;
  std::vector<std::string> Written;
  std::vector<QString> ShownAtLines;  // the File field at each line
  // Records lines, calling onLine after each, and stops after count of them.
  void StopAfter(int count, std::function<void(int)> onLine = {}) {
    Run.OnLineWritten = [this, count, onLine](const std::string& line) {
      Written.push_back(line);
      ShownAtLines.push_back(Host.FileName);
      if (onLine) onLine(static_cast<int>(Written.size()));
      if (static_cast<int>(Written.size()) >= count) Session.State.StopRequested = true;
    };
  }
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QByteArray Joined(const std::vector<std::string>& lines) {
  QByteArray text;
  for (const std::string& line : lines) text += QByteArray::fromStdString(line) + "\r\n";
  return text;
}

class OneRecorderPerLog : public testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Path(const char* name) { return Dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(OneRecorderPerLog, SecondRunInTheFolderTakesTheNextNumberWhenTheFirstTookItsName) {
  TRecorder first(Dir.path(), 1);
  TRecorder second(Dir.path(), 2);
  first.StopAfter(3);
  second.StopAfter(4);
  // The second recorder starts while the first has chosen New1.log but not yet created it:
  // both chose the same name, and the second creates it first.
  bool started = false;
  first.Host.OnProcess = [&](int) {
    if (std::exchange(started, true)) return;
    EXPECT_EQ(first.Host.FileName, Path("New1.log"));
    second.Run.Start();
  };
  first.Run.Start();

  EXPECT_EQ(ReadAll(Path("New1.log")), Joined(second.Written));
  EXPECT_EQ(ReadAll(Path("New2.log")), Joined(first.Written));
  EXPECT_EQ(first.Written.size(), 3u);
  // The field and the chart title showed the name that was taken.
  EXPECT_EQ(first.ShownAtLines, std::vector<QString>(3, Path("New2.log")));
  EXPECT_EQ(first.Session.Set.Title(), Path("New2.log"));
}

TEST_F(OneRecorderPerLog, SecondRunIntoANamedFileIsRefusedAndLeavesItAlone) {
  TRecorder first(Dir.path(), 1);
  TRecorder second(Dir.path(), 2);
  second.Host.FileName = Path("x.log");
  second.StopAfter(5);
  first.Host.FileName = Path("x.log");
  bool refused = false;
  first.StopAfter(4, [&](int lines) {
    if (lines != 2) return;
    try {
      second.Run.Start();
    } catch (const EInOutError& e) {
      refused = true;
      EXPECT_EQ(e.what(), QFile::encodeName(Path("x.log")).toStdString() +
                              " is being recorded by another program");
    }
  });
  first.Run.Start();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(second.Written.empty());
  EXPECT_FALSE(second.Run.Running());
  EXPECT_EQ(second.Sim.OpenHandleCount(), 0);
  EXPECT_EQ(second.Host.Phase(), TRunPhase::Idle);
  // Not emptied by the refused run, and no line of it in between.
  EXPECT_EQ(ReadAll(Path("x.log")), Joined(first.Written));
  EXPECT_EQ(first.Written.size(), 4u);
}

TEST_F(OneRecorderPerLog, NamedFileLockedByAnotherProgramIsNotEmptied) {
  const QString log = Path("busy.log");
  {
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("00:00:01 1.000 20.0 3.0\r\n");
  }
  // Another process's lock; flock locks belong to the open file, so a second open here is
  // as foreign as another program.
  const int other = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  TRecorder recorder(Dir.path());
  recorder.Host.FileName = log;
  recorder.StopAfter(3);
  EXPECT_THROW(recorder.Run.Start(), EInOutError);
  ::close(other);
  EXPECT_EQ(ReadAll(log), "00:00:01 1.000 20.0 3.0\r\n");

  // Once the other program has let go, the same name records.
  recorder.Host.FileName = log;
  recorder.Run.Start();
  EXPECT_EQ(ReadAll(log), Joined(recorder.Written));
}

// Whether fd is open on a log: the events file beside it goes through the same calls.
bool IsLogFd(int fd) {
  char target[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 4 && std::string_view(target, static_cast<std::size_t>(n)).ends_with(".log");
}

// The file calls the log makes, counted, with a write that can be made to fail.
struct TCallLog {
  static inline std::vector<std::int64_t> SyncTimes;  // the instant clock at each sync
  static inline int Writes = 0;
  static inline int FailWriteAt = 0;  // the write (from 1) that fails with EIO; 0: none
  static inline TInstantClock* Clock = nullptr;
  static ssize_t Write(int fd, const void* data, std::size_t size) {
    if (IsLogFd(fd) && ++Writes == FailWriteAt) {
      errno = EIO;
      return -1;
    }
    return ::write(fd, data, size);
  }
  static int DataSync(int fd) {
    if (IsLogFd(fd)) SyncTimes.push_back(Clock->Now);
    return ::fdatasync(fd);
  }
};

struct TSyncCase {
  const char* Name;
  int Lines;        // the run stops after that many lines
  int FailWriteAt;  // or ends with an I/O error at that write
  int SyncsDuring;  // syncs while lines were written, before the one at the end
};

// The counted calls in place for a test's lifetime.
struct TCountedCalls {
  explicit TCountedCalls(int failWriteAt) {
    TCallLog::SyncTimes.clear();
    TCallLog::Writes = 0;
    TCallLog::FailWriteAt = failWriteAt;
    Saved = SetLogFileCalls({&TCallLog::Write, &TCallLog::DataSync});
  }
  ~TCountedCalls() { SetLogFileCalls(Saved); }
  TLogFileCalls Saved{};
};

class LogSync : public testing::TestWithParam<TSyncCase> {
 protected:
  QTemporaryDir Dir;
  TCountedCalls Calls{GetParam().FailWriteAt};
};

TEST_P(LogSync, OnceAMinuteAndWhenTheRunEnds) {
  const TSyncCase& c = GetParam();
  TRecorder recorder(Dir.path());
  TCallLog::Clock = &recorder.Clock;
  recorder.StopAfter(c.Lines);
  std::int64_t lastLineMs = 0;
  auto written = recorder.Run.OnLineWritten;
  recorder.Run.OnLineWritten = [&](const std::string& line) {
    lastLineMs = recorder.Clock.Now;
    written(line);
  };
  if (c.FailWriteAt > 0)
    EXPECT_THROW(recorder.Run.Start(), EInOutError);
  else
    recorder.Run.Start();

  const std::vector<std::int64_t>& syncs = TCallLog::SyncTimes;
  ASSERT_EQ(static_cast<int>(syncs.size()), c.SyncsDuring + 1);
  // About a minute apart, never per line; the last one in the teardown, after every line.
  for (std::size_t i = 1; i + 1 < syncs.size(); ++i) {
    EXPECT_GE(syncs[i] - syncs[i - 1], LogSyncIntervalMs);
    EXPECT_LT(syncs[i] - syncs[i - 1], LogSyncIntervalMs + 1000);
  }
  EXPECT_GE(syncs.back(), lastLineMs);
  EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("New1.log"))), Joined(recorder.Written));
}

// No line comes while the unit is away: what was written is synced when it goes.
TEST(LogSyncOnLoss, WhenTheDeviceIsLost) {
  QTemporaryDir dir;
  const TCountedCalls calls(0);
  TRecorder recorder(dir.path());
  TCallLog::Clock = &recorder.Clock;
  recorder.StopAfter(1000, [&recorder](int lines) {
    if (lines == 5) recorder.Sim.Unplug();
  });
  recorder.Host.OnProcess = [&recorder](int) {
    if (recorder.Host.Phase() == TRunPhase::DeviceLost) recorder.Session.State.StopRequested = true;
  };
  recorder.Run.Start();
  ASSERT_EQ(recorder.Written.size(), 5u);
  // The one at the loss, seconds before the teardown's; no minute had passed.
  ASSERT_EQ(TCallLog::SyncTimes.size(), 2u);
  EXPECT_LT(TCallLog::SyncTimes[0], TCallLog::SyncTimes[1]);
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("New1.log"))), Joined(recorder.Written));
}

// A cycle with a sample lasts about 0.92 s on the instant clock: 700 lines take some 640 s.
INSTANTIATE_TEST_SUITE_P(Cases, LogSync,
                         testing::Values(TSyncCase{"StopAfterOneLine", 1, 0, 0},
                                         TSyncCase{"StopAfterTenMinutes", 700, 0, 10},
                                         TSyncCase{"WriteErrorAfterTwoMinutes", 10000, 140, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
