// Where a resumed run's clock stands, and what the log and its events file say of the run
// before.
#include "ResumePoint.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "Errors.h"
#include "EventsFile.h"
#include "TextFile.h"

namespace {

struct TTimesCase {
  const char* Name;
  std::optional<std::int64_t> StartUtcMs;
  std::optional<std::int64_t> LastLineMs;
  std::int64_t NowUtcMs, ModifiedUtcMs;
  std::int64_t ElapsedMs, StartsAtUtcMs, HoleMs;
};

constexpr std::int64_t T0 = 1'800'000'000'000;

const TTimesCase TimesCases[] = {
    // Two hours down: two hours of hole, from the start's date whatever the file's time says.
    {"FromTheStart", T0, 5000, T0 + 7'205'000, T0 + 6000, 7'205'000, T0, 7'200'000},
    // The wall clock set back below the last line: never back in time, no hole; the dates
    // still count from the one start.
    {"ClockSetBack", T0, 60'000, T0 + 30'000, T0 + 61'000, 60'000, T0, 0},
    // Without a start: the last line plus the time since the log was written.
    {"FromTheLastLine", std::nullopt, 86'401'000, T0 + 100'000, T0, 86'501'000, T0 - 86'401'000,
     100'000},
    // A file written "later" than now (a clock set back) adds nothing.
    {"FileFromTheFuture", std::nullopt, 5000, T0, T0 + 50'000, 5000, T0 - 5000, 0},
    {"NothingKnown", std::nullopt, std::nullopt, T0, T0 - 10'000, 10'000, T0 - 10'000, 10'000},
};

class ResumeTimesTest : public testing::TestWithParam<TTimesCase> {};

TEST_P(ResumeTimesTest, GoOnAsIfTheRunHadNeverStopped) {
  const TTimesCase& c = GetParam();
  TResumePoint point;
  point.StartUtcMs = c.StartUtcMs;
  point.LastLineMs = c.LastLineMs;
  const TResumeTimes times = ResumeTimes(point, c.NowUtcMs, c.ModifiedUtcMs);
  EXPECT_EQ(times.ElapsedMs, c.ElapsedMs);
  EXPECT_EQ(times.StartUtcMs, c.StartsAtUtcMs);
  EXPECT_EQ(times.HoleMs, c.HoleMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeTimesTest, testing::ValuesIn(TimesCases),
                         [](const auto& info) { return std::string(info.param.Name); });

std::string EventsText(std::initializer_list<std::pair<const char*, const char*>> events) {
  std::string text = EventsHeaderLine() + '\n';
  std::int64_t at = 0;
  for (const auto& [kind, eventText] : events)
    text += FormatEventLine(at += 1000, true, T0, kind, eventText) + '\n';
  return text;
}

}  // namespace

TEST(ResumePoint, TellsHowTheRunBeforeEnded) {
  struct TCase {
    std::string Events;
    std::optional<std::string> LastStop;
  };
  const TCase cases[] = {
      {EventsText({{"start", "serial=MV-1"}, {"stop", "samples"}}), "samples"},
      // A pause's end is no resume: the stop after it counts.
      {EventsText({{"start", "serial=MV-1"}, {"paused", ""}, {"resumed", ""}, {"stop", "Stop"}}),
       "Stop"},
      // Resumed after a cut and cut again: the stop of the run before the last one is old news.
      {EventsText({{"start", "serial=MV-1"},
                   {"stop", "Stop"},
                   {"resumed", ResumedEventText(1000, "Stop").c_str()}}),
       std::nullopt},
      {EventsText({{"start", "serial=MV-1"}}), std::nullopt},
  };
  for (const TCase& c : cases) {
    QTemporaryDir dir;
    const QString log = WriteTextFile(dir.filePath("a.log"), "00:00:01 2.500 25.0 30.0\r\n");
    WriteTextFile(dir.filePath("a.events"), QByteArray::fromStdString(c.Events));
    const TResumePoint point = ReadResumePoint(log);
    EXPECT_EQ(point.LastStop, c.LastStop) << c.Events;
    EXPECT_EQ(point.Serial, "MV-1");
    EXPECT_EQ(point.StartUtcMs, T0);
    EXPECT_EQ(point.LastLineMs, 1000);
  }
}

TEST(ResumePoint, CountsDaysAndKeepsTheTornTailApart) {
  QTemporaryDir dir;
  const QString log = WriteTextFile(
      dir.filePath("a.log"),
      "23:00:00 2.500 25.0 30.0\r\n01:00:00 2.500 25.0 30.0\r\n00:30:00 2.500 25.0 30.0\r\n02:0");
  const TResumePoint point = ReadResumePoint(log);
  EXPECT_EQ(point.Lines, 3);
  // 01:00 after 23:00 is the next day; 00:30 after 01:00 a step back on the same day.
  EXPECT_EQ(point.LastLineMs, (86400 + 1800) * std::int64_t{1000});
  EXPECT_EQ(point.Tail.Torn, "02:0");
  EXPECT_EQ(point.Tail.CompleteBytes, point.Tail.Size - 4);
  EXPECT_FALSE(point.StartUtcMs);
}

TEST(ResumePoint, RefusesWhatIsNoLog) {
  QTemporaryDir dir;
  const QString text =
      WriteTextFile(dir.filePath("notes.log"), "dear diary\r\n00:00:01 2.5 25.0 30.0\r\n");
  try {
    ReadResumePoint(text);
    ADD_FAILURE() << "read as a log";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("notes.log line 1: "), std::string::npos) << e.what();
  }
}
