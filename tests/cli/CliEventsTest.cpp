// check and csv on a log with the events file of its run beside it: what check adds, csv's
// local times and events, and events files that do not read, which never cost the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "CliProcess.h"
#include "EventLines.h"
#include "ScopedVariable.h"

namespace {

const QByteArray Header = QByteArray::fromStdString(EventsHeaderLine()) + '\n';

// A start at 14:05:09.3 in UTC+1; the events after it as the file has them.
QByteArray StartLine(const char* time = "2026-12-25T14:05:09.3+01:00") {
  return QByteArray("0.0\t") + time + "\tstart\thost=lab1 serial=4711\n";
}

// The samples of a run of 100 s.
const QByteArray HundredSeconds =
    "00:00:00 1.000 25.0 30.0\r\n00:00:10 1.500 25.5 30.0\r\n00:01:40 2.000 26.0 30.0\r\n";
const std::string HundredSecondsSummary =
    "run.log: 3 samples, 00:00:00..00:01:40, voltage 1.000..2.000 V, temperature 25.0..26.0\n";

// ---- check

struct TCheckEventsCase {
  const char* Name;
  QByteArray Log;
  std::optional<QByteArray> Events;  // nullopt: no events file
  std::string Out;
};

class CliCheckEvents : public testing::TestWithParam<TCheckEventsCase> {};

TEST_P(CliCheckEvents, StartDurationKindsAndTimeAway) {
  const TCheckEventsCase& c = GetParam();
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")), c.Log);
  if (c.Events) WriteBytes(dir.filePath(QStringLiteral("run.events")), *c.Events);
  const TCliResult r = RunCli({QStringLiteral("check"), QStringLiteral("run.log")}, dir.path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.toStdString(), c.Out);
  EXPECT_EQ(r.Err.toStdString(), "");
}

const TCheckEventsCase CheckEventsCases[] = {
    // Every log so far: the summary line as it always was.
    {"NoEventsFile", HundredSeconds, std::nullopt, HundredSecondsSummary},
    {"HeaderOnly", HundredSeconds, Header, HundredSecondsSummary},
    // Away 15.5 s, then from 60 s to the stop at 120 s.
    {"TwoOutagesTheLastToTheStop", HundredSeconds,
     Header + StartLine() +
         "10.0\t2026-12-25T14:05:19.3+01:00\tdevice-lost\t\n"
         "25.5\t2026-12-25T14:05:34.8+01:00\tdevice-back\t\n"
         "30.0\t2026-12-25T14:05:39.3+01:00\tnote\tadded the reagent\n"
         "60.0\t2026-12-25T14:06:09.3+01:00\tdevice-lost\t\n"
         "120.0\t2026-12-25T14:07:09.3+01:00\tstop\t\n",
     HundredSecondsSummary + "  start 2026-12-25T14:05:09.3+01:00, duration 00:02:00.0\n"
                             "  events: start 1, stop 1, device-lost 2, device-back 1, note 1\n"
                             "  device away 00:01:15.5, 2 times, not back at the end\n"},
    // No stop (a power cut): the run lasts to its last sample, and so does the outage.
    {"OpenOutageToTheLastSample", HundredSeconds,
     Header + StartLine() + "50.0\t-\tdevice-lost\t\n" + "20.0\t-\tpaused\t\n" +
         "21.0\t-\tresumed\t\n" + "22.0\t-\tfuture-kind\tkept\n",
     HundredSecondsSummary +
         "  start 2026-12-25T14:05:09.3+01:00, duration 00:01:40.0\n"
         "  events: start 1, device-lost 1, paused 1, resumed 1, future-kind 1\n"
         "  device away 00:00:50.0, 1 time, not back at the end\n"},
    // The log's time starts again after 24 h; the duration does not.
    {"PastADay",
     "00:00:00 1.000 25.0 30.0\r\n23:59:59 1.000 25.0 30.0\r\n01:00:05 1.0 25.0 30.0\r\n",
     Header + StartLine() + "86000.0\t-\tdevice-lost\t\n" + "86500.0\t-\tdevice-back\t\n" +
         "86501.0\t-\tdevice-back\t\n",
     "run.log: 3 samples, 00:00:00..01:00:05, voltage 1.000..1.000 V, temperature 25.0..25.0\n"
     "  start 2026-12-25T14:05:09.3+01:00, duration 1 d 01:00:05.0\n"
     "  events: start 1, device-lost 1, device-back 2\n"
     "  device away 00:08:20.0, 1 time\n"},
    // Recorded on into twice (record --resume): the stop between is not the end, and the
    // outage the first cut left open ends in its hole.
    {"ResumedAfterCuts", HundredSeconds,
     Header + StartLine() + "5.0\t-\tdevice-lost\t\n" +
         "40.0\t-\tresumed\tafter=cut hole_s=30.0 ended=the\\\\x20run\\\\x20did\\\\x20not\n" +
         "50.0\t-\tstop\tStop\n" + "90.0\t-\tresumed\tafter=cut hole_s=40.0 ended=Stop\n",
     HundredSecondsSummary + "  start 2026-12-25T14:05:09.3+01:00, duration 00:01:40.0\n"
                             "  events: start 1, stop 1, device-lost 1, resumed 2\n"
                             "  device away 00:00:05.0, 1 time\n"},
    {"StartNotKnown", HundredSeconds, Header + StartLine("-") + "100.0\t-\tstop\t\n",
     HundredSecondsSummary + "  start not known, duration 00:01:40.0\n"
                             "  events: start 1, stop 1\n"
                             "  device away 00:00:00.0, 0 times\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCheckEvents, testing::ValuesIn(CheckEventsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- an events file that does not read

enum class TUnderName { Text, Folder, Fifo };

struct TBadEventsCase {
  const char* Name;
  TUnderName What;
  QByteArray Events;
  std::string Err;
  bool StillCounted;  // the events that read are summarised
};

class CliBadEvents : public testing::TestWithParam<TBadEventsCase> {};

TEST_P(CliBadEvents, ReportedByFileAndLineAndTheLogStillRead) {
  const TBadEventsCase& c = GetParam();
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")), HundredSeconds);
  const QString events = dir.filePath(QStringLiteral("run.events"));
  switch (c.What) {
    case TUnderName::Text:
      WriteBytes(events, c.Events);
      break;
    case TUnderName::Folder:
      ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run.events")));
      break;
    case TUnderName::Fifo:
      ASSERT_EQ(::mkfifo(QFile::encodeName(events).constData(), 0600), 0);
      break;
  }

  // The log's own verdict rules the exit status.
  const TCliResult check = RunCli({QStringLiteral("check"), QStringLiteral("run.log")}, dir.path());
  EXPECT_TRUE(check.NormalExit);
  EXPECT_EQ(check.ExitCode, 0);
  EXPECT_EQ(check.Err.toStdString(), c.Err);
  EXPECT_EQ(check.Out.startsWith(QByteArray::fromStdString(HundredSecondsSummary)), true)
      << check.Out.toStdString();
  EXPECT_EQ(check.Out.contains("  events: start 1, note 1\n"), c.StillCounted)
      << check.Out.toStdString();

  const TCliResult csv = RunCli({QStringLiteral("csv"), QStringLiteral("run.log")}, dir.path());
  EXPECT_EQ(csv.ExitCode, 0);
  EXPECT_EQ(csv.Out.count('\n'), 4);
  EXPECT_EQ(csv.Err.toStdString(), "");  // plain csv does not read the events
}

const TBadEventsCase BadEventsCases[] = {
    {"JunkLine", TUnderName::Text, Header + StartLine() + "no tabs here\n" + "5.0\t-\tnote\t\n",
     "run.events line 3: not elapsed time, local time and kind separated by tabs\n", true},
    {"NoDate", TUnderName::Text,
     Header + StartLine() + "4.0\t2026-02-30T10:00:00.0+01:00\tnote\tx\n" + "5.0\t-\tnote\t\n",
     "run.events line 3: \"2026-02-30T10:00:00.0+01:00\" is not a date and time\n", true},
    {"LineOfAMegabyte", TUnderName::Text,
     Header + StartLine() + QByteArray(1 << 20, 'a') + "\n5.0\t-\tnote\t\n",
     "run.events line 3: longer than 131072 bytes\n", true},
    {"LaterFormat", TUnderName::Text,
     "# Molvik events, format 2: elapsed_s\tlocal_time\tkind\ttext\textra\n" + StartLine() +
         "5.0\t-\tnote\ttext\tan extra field\n",
     "run.events: written in format 2 by a later version; what this version knows is read\n", true},
    {"NotAnEventsFile", TUnderName::Text, "just some text\n",
     "run.events: not a Molvik events file (its first line is not \"# Molvik events, format "
     "N\"); its lines are read\n"
     "run.events line 1: not elapsed time, local time and kind separated by tabs\n",
     false},
    {"Folder", TUnderName::Folder, "", "run.events: is a folder, not an events file\n", false},
    {"Fifo", TUnderName::Fifo, "", "run.events: is not a regular file; it is not read\n", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliBadEvents, testing::ValuesIn(BadEventsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- csv --clock

// Berlin's change to summer time on 2026-03-29 at 01:00 UTC, two seconds after the start;
// the log's time field starts again after 24 h.
TEST(CliCsvClock, StartPlusElapsedPastADayAndAcrossAChangeOfOffset) {
  const TScopedVariable zone("TZ", "Europe/Berlin");
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")),
             "00:00:00 1.0 25.0 30.0\r\n00:00:03 1.0 25.0 30.0\r\n23:59:59 1.0 25.0 30.0\r\n"
             "00:00:01 1.0 25.0 30.0\r\n23:00:00 1.0 25.0 30.0\r\n00:00:00 1.0 25.0 30.0\r\n");
  WriteBytes(dir.filePath(QStringLiteral("run.events")),
             Header + StartLine("2026-03-29T01:59:58.3+01:00") + "junk\n");
  const TCliResult r = RunCli({"csv", "--clock", "run.log"}, dir.path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err.toStdString(),
            "run.events line 3: not elapsed time, local time and kind separated by tabs\n");
  EXPECT_EQ(r.Out.toStdString(),
            "time,voltage,temperature,pause,local_time\n"
            "00:00:00,1.0,25.0,30.0,2026-03-29T01:59:58.3+01:00\n"
            "00:00:03,1.0,25.0,30.0,2026-03-29T03:00:01.3+02:00\n"
            "23:59:59,1.0,25.0,30.0,2026-03-30T02:59:57.3+02:00\n"
            "00:00:01,1.0,25.0,30.0,2026-03-30T02:59:59.3+02:00\n"
            "23:00:00,1.0,25.0,30.0,2026-03-31T01:59:58.3+02:00\n"
            "00:00:00,1.0,25.0,30.0,2026-03-31T02:59:58.3+02:00\n");
}

// Enough lines for many blocks, each in parts on several threads: each part must count the
// days of the parts before it. Every row's time, read back, is the start plus its second, in
// the offset the zone has at that instant (summer time begins on the second day).
TEST(CliCsvClock, EveryRowOfABigLogAgreesWithTheStartPlusItsElapsedTime) {
  const TScopedVariable zone("TZ", "Europe/Berlin");
  QTemporaryDir dir;
  constexpr int Lines = 300000;  // 3.5 days, 7.5 MB
  {
    QFile log(dir.filePath(QStringLiteral("run.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    char line[32];
    for (int i = 0; i < Lines; ++i) {
      const int second = i % 86400;
      const int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d 1.000 25.0 30.0\r\n",
                                  second / 3600, second / 60 % 60, second % 60);
      ASSERT_EQ(log.write(line, n), n);
    }
  }
  const char* startText = "2026-03-28T12:00:00.3+01:00";
  WriteBytes(dir.filePath(QStringLiteral("run.events")), Header + StartLine(startText));
  // Into a file, read in place: 16 MB through the pipe and in lists would leave the test
  // process big, and its size when it starts a program counts to its children's peak, which
  // another test measures.
  const TCliResult r =
      RunCli({QStringLiteral("-c"), QStringLiteral("exec \"$0\" csv --clock run.log >out.csv"),
              CliProgram()},
             dir.path(), QStringLiteral("/bin/sh"));
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QFile csv(dir.filePath(QStringLiteral("out.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const uchar* mapped = csv.map(0, csv.size());
  ASSERT_NE(mapped, nullptr);
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  const QDateTime start = QDateTime::fromString(QString::fromLatin1(startText), Qt::ISODateWithMs);
  const std::string_view out(reinterpret_cast<const char*>(mapped),
                             static_cast<std::size_t>(csv.size()));
  std::size_t at = out.find('\n') + 1;
  int rows = 0, wrong = 0;
  while (at < out.size() && wrong < 5) {
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string_view::npos);
    const std::string_view row = out.substr(at, end - at);
    at = end + 1;
    const std::string_view clock = row.substr(row.rfind(',') + 1);
    const QDateTime when = QDateTime::fromString(
        QString::fromLatin1(clock.data(), static_cast<qsizetype>(clock.size())), Qt::ISODateWithMs);
    if (start.msecsTo(when) != std::int64_t{rows} * 1000 ||
        when.offsetFromUtc() != berlin.offsetFromUtc(when)) {
      ADD_FAILURE() << "row " << rows << ": " << row;
      ++wrong;
    }
    ++rows;
  }
  EXPECT_EQ(rows, Lines);
}

struct TNoStartCase {
  const char* Name;
  std::optional<QByteArray> Events;
};

class CliCsvClockWithoutStart : public testing::TestWithParam<TNoStartCase> {};

TEST_P(CliCsvClockWithoutStart, SaysSoAndFails) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")), HundredSeconds);
  if (GetParam().Events) WriteBytes(dir.filePath(QStringLiteral("run.events")), *GetParam().Events);
  const TCliResult r = RunCli({"csv", "--clock", "run.log"}, dir.path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
  EXPECT_EQ(r.Err.toStdString(),
            "run.log: the start time is not known (no start event with a time in run.events): no "
            "local_time without it\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCsvClockWithoutStart,
                         testing::Values(TNoStartCase{"NoEventsFile", std::nullopt},
                                         TNoStartCase{"NoStartEvent", Header + "5.0\t-\tnote\t\n"},
                                         TNoStartCase{"StartWithoutTime", Header + StartLine("-")}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- csv --events

TEST(CliCsvEvents, TextsUnescapedAndQuotedSoEveryEventIsOneRecord) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")), HundredSeconds);
  WriteBytes(dir.filePath(QStringLiteral("run.events")),
             Header + StartLine() +
                 "30.0\t2026-12-25T14:05:39.3+01:00\tnote\ttwo\\nlines, \"quoted\"\n"
                 "12.25\t-\tnote\t=SUM(A1)\\ttab\n"
                 "40.0\t2026-12-25T13:05:49.3Z\tnote\tplain\n");
  const TCliResult r = RunCli({"csv", "--events", "run.log"}, dir.path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err.toStdString(), "");
  EXPECT_EQ(r.Out.toStdString(),
            "elapsed_s,local_time,kind,text\n"
            "0.0,2026-12-25T14:05:09.3+01:00,start,host=lab1 serial=4711\n"
            "12.25,,note,\"'=SUM(A1)\ttab\"\n"
            "30.0,2026-12-25T14:05:39.3+01:00,note,\"two\nlines, \"\"quoted\"\"\"\n"
            "40.0,2026-12-25T13:05:49.3+00:00,note,plain\n");
}

TEST(CliCsvEvents, WithoutAnEventsFileItFails) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("run.log")), HundredSeconds);
  const TCliResult none = RunCli({"csv", "--events", "run.log"}, dir.path());
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_TRUE(none.Out.isEmpty());
  EXPECT_EQ(none.Err.toStdString(), "run.log: no events file run.events\n");

  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run.events")));
  const TCliResult folder = RunCli({"csv", "--events", "run.log"}, dir.path());
  EXPECT_EQ(folder.ExitCode, 1);
  EXPECT_TRUE(folder.Out.isEmpty());
  EXPECT_EQ(folder.Err.toStdString(), "run.events: is a folder, not an events file\n");
}

}  // namespace
