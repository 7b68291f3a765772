// The events a recording run writes beside its log: an events file that cannot be written
// never costs the log a line, and the stop event says why the run ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "Errors.h"
#include "EventLines.h"
#include "FakeRecordingHost.h"
#include "LogFile.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "SimulatedSession.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Whether fd is open on a file whose name ends so: the log and the events file go through
// the same calls.
bool FdNameEndsWith(int fd, std::string_view end) {
  char target[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).ends_with(end);
}

// The writes of files whose name ends in FailingEnd fail with EIO from the FailFrom-th on.
struct TFailingWrites {
  static inline const char* FailingEnd = "";
  static inline int FailFrom = 0;  // counted over that file's writes, from 1; 0: none fails
  static inline int Count = 0;
  static ssize_t Write(int fd, const void* data, std::size_t size) {
    if (FailFrom > 0 && FdNameEndsWith(fd, FailingEnd) && ++Count >= FailFrom) {
      errno = EIO;
      return -1;
    }
    return ::write(fd, data, size);
  }
};

struct TInstalledWrites {
  TInstalledWrites(const char* end, int from) {
    TFailingWrites::FailingEnd = end;
    TFailingWrites::FailFrom = from;
    TFailingWrites::Count = 0;
    Saved = SetLogFileCalls({&TFailingWrites::Write, &::fdatasync});
  }
  ~TInstalledWrites() { SetLogFileCalls(Saved); }
  TLogFileCalls Saved{};
};

class TRunFixture : public TSimulatedSession<> {
 public:
  TRunFixture() : TSimulatedSession(3) {
    Recording.OnEvent = [this](const TEventRecord& event) { Events.push_back(event); };
  }
  TFakeRecordingHost Host{Session.State};
  TRecordingRun Recording{Session, Host, Dir.path()};
  std::vector<std::string> Written;
  std::vector<TEventRecord> Events;  // as the run's hook gave them

  QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
  void StopAfter(int count) {
    Recording.OnLineWritten = [this, count](const std::string& line) {
      Written.push_back(line);
      if (static_cast<int>(Written.size()) >= count) State.StopRequested = true;
    };
  }
  QByteArray Joined() const {
    QByteArray text;
    for (const std::string& line : Written) text += QByteArray::fromStdString(line) + "\r\n";
    return text;
  }
};

struct TUnwritableCase {
  const char* Name;
  bool FolderInTheWay;  // a folder already has the events file's name
  int FailFrom;         // or the events file's writes fail from this one on
  const char* Problem;  // the beginning of the one problem reported
};

class UnwritableEvents : public testing::TestWithParam<TUnwritableCase>, protected TRunFixture {};

TEST_P(UnwritableEvents, AreReportedOnceAndTheLogGetsEveryLine) {
  const TUnwritableCase& c = GetParam();
  if (c.FolderInTheWay) {
    ASSERT_TRUE(QDir().mkdir(Path("run.events")));
  }
  const TInstalledWrites writes(".events", c.FailFrom);
  Host.FileName = Path("run.log");
  StopAfter(12);
  Recording.Start();
  ASSERT_EQ(Written.size(), 12u) << "the samples went on";
  EXPECT_EQ(ReadAll(Path("run.log")), Joined());
  ASSERT_EQ(Host.Problems.size(), 1) << Host.Problems.join('|').toStdString();
  EXPECT_TRUE(Host.Problems.front().startsWith(c.Problem)) << Host.Problems.front().toStdString();
  EXPECT_TRUE(Host.Problems.front().contains("run.events")) << "names the file";
  // The events happened all the same: the hook and the chart's pair had them.
  ASSERT_GE(Events.size(), 2u);
  EXPECT_EQ(Events.front().Kind, "start");
  EXPECT_EQ(Events.back().Kind, "stop");
  EXPECT_EQ(Set.PairEvents(0).size(), Events.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableEvents,
    testing::Values(
        TUnwritableCase{"FolderOfItsName", true, 0, "The events file was not created: "},
        TUnwritableCase{"EveryWriteFails", false, 1, "The events file was not written: "},
        // The header and start are written; the stop at the end is not.
        TUnwritableCase{"LaterWritesFail", false, 2, "The events file was not written: "}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TStopCase {
  const char* Name;
  const char* SettingsText;  // the settings file, or null
  int LogFailFrom;           // the log's writes fail from this one on; 0: none
  int Lines;                 // the lines in the log
  const char* Reason;        // the stop event's text; "*": the error's, naming the log
};

class StopReason : public testing::TestWithParam<TStopCase>, protected TRunFixture {};

TEST_P(StopReason, IsTheStopOrTheErrorThatEndedTheRun) {
  const TStopCase& c = GetParam();
  if (c.SettingsText != nullptr) {
    QFile settings(SettingsPathIn(Dir.path()));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(c.SettingsText);
  }
  const TInstalledWrites writes(".log", c.LogFailFrom);
  Host.FileName = Path("run.log");
  StopAfter(4);
  std::string error;
  try {
    Recording.Start();
  } catch (const EMolvikError& e) {
    error = e.what();
  }
  EXPECT_EQ(static_cast<int>(Written.size()), c.Lines);
  ASSERT_FALSE(Events.empty());
  const TEventRecord& stop = Events.back();
  EXPECT_EQ(stop.Kind, "stop");
  if (std::string_view(c.Reason) == "*") {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(stop.Text, error);
    EXPECT_NE(stop.Text.find("run.log"), std::string::npos) << stop.Text;
  } else {
    EXPECT_EQ(stop.Text, c.Reason);
  }
  // On the disk too, whenever the log came to be.
  if (c.Lines > 0) {
    const TEventsRead read = ReadEventsFile(Path("run.events"));
    ASSERT_FALSE(read.Events.empty());
    EXPECT_EQ(read.Events.back().Kind, "stop");
    EXPECT_EQ(read.Events.back().Text, stop.Text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopReason,
    testing::Values(TStopCase{"Stop", nullptr, 0, 4, "Stop"},
                    // The first sample divides by the sensitivity: no log, no events file.
                    TStopCase{"ZeroSensitivity", "[Setup]\r\nTemp Sensitivity=0\r\n", 0, 0,
                              "Floating point division by zero"},
                    TStopCase{"LogWriteFails", nullptr, 3, 2, "*"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
