// note: into a log that molvik-cli record is writing, and with --at into a finished one; its
// errors; and the times it reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <optional>

#include "CliProcess.h"
#include "EventLines.h"
#include "NoteCommand.h"
#include "ScopedVariable.h"

namespace {

const QRegularExpression NoteLinePattern(QStringLiteral(
    R"(^\d+\.\d\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d[+-]\d\d:\d\d\tnote\t[^\t\n]+\n$)"));

// Waits until the recorder has written lines and created its events file.
bool WaitForRecording(const QString& log, const QString& events) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 15000) {
    if (QFile::exists(events) && SplitLines(ReadBytes(log), "\r\n").size() >= 2) return true;
    QThread::msleep(20);
  }
  return false;
}

TEST(CliNote, GoesIntoALogBeingRecordedAndWithAtIntoAFinishedOne) {
  QTemporaryDir dir;
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  const QString log = dir.filePath(QStringLiteral("run.log"));
  const QString events = dir.filePath(QStringLiteral("run.events"));
  QProcess recorder;
  StartCli(recorder, {"record", "--demo", "-q", "-d", "600", "-o", log, "--settings",
                      dir.filePath(QStringLiteral("none.ini"))});
  ASSERT_TRUE(WaitForRecording(log, events)) << ReadBytes(log).toStdString();

  const TCliResult now = RunCli({"note", log, "valve opened"});
  EXPECT_EQ(now.ExitCode, 0) << now.Err.toStdString();
  EXPECT_TRUE(NoteLinePattern.match(QString::fromUtf8(now.Out)).hasMatch()) << now.Out.data();
  EXPECT_TRUE(now.Out.endsWith("\tnote\tvalve opened\n")) << now.Out.data();

  recorder.terminate();
  const TCliResult recorded = FinishCli(recorder);
  EXPECT_EQ(recorded.ExitCode, 0) << recorded.Err.toStdString();

  const TCliResult at = RunCli({"note", "--at", "00:00:01.5", log, "tab\there"});
  EXPECT_EQ(at.ExitCode, 0) << at.Err.toStdString();
  EXPECT_TRUE(at.Out.startsWith("1.5\t")) << at.Out.data();
  EXPECT_TRUE(at.Out.endsWith("\tnote\ttab\\there\n")) << at.Out.data();

  // The log is its samples only; the notes are in the events file, each where it belongs.
  for (const QByteArray& line : SplitLines(ReadBytes(log), "\r\n"))
    EXPECT_EQ(line.count(' '), 3) << line.data();
  TEventsRead read = ReadEventsFile(events);
  EXPECT_TRUE(read.Problems.empty());
  // In the order written: the note at a time of its own came last.
  std::sort(read.Events.begin(), read.Events.end(),
            [](const TEventRecord& a, const TEventRecord& b) { return a.Line < b.Line; });
  std::vector<std::string> kinds;
  for (const TEventRecord& e : read.Events) kinds.push_back(e.Kind);
  ASSERT_EQ(kinds, (std::vector<std::string>{"start", "note", "stop", "note"}))
      << ReadBytes(events).toStdString();
  EXPECT_EQ(read.Events[1].Text, "valve opened");
  EXPECT_LE(read.Events[1].ElapsedMs, read.Events[2].ElapsedMs);
  EXPECT_EQ(read.Events[2].Text, "Stop");
  EXPECT_EQ(read.Events[3].ElapsedMs, 1500);
  EXPECT_EQ(read.Events[3].Text, "tab\there");
  // Stamped from the events file's start: the dates agree with the elapsed times (each is cut
  // to the tenth on its own).
  EXPECT_NEAR(read.Events[1].UtcMs - read.Events[0].UtcMs,
              read.Events[1].ElapsedMs - read.Events[0].ElapsedMs, 100);
}

// record's events file in the way: told on standard error, and the log is whole.
TEST(CliRecordEvents, AnEventsFileThatCannotBeMadeIsToldAndTheRunGoesOn) {
  QTemporaryDir dir;
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("run.events"))));
  const TCliResult r = RunCli({"record", "--demo", "-n", "3", "-o", "run", "--settings",
                               dir.filePath(QStringLiteral("none.ini"))},
                              dir.path());
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Err.count("The events file was not created: "), 1) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("run.events")) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(dir.filePath(QStringLiteral("run.log"))), "\r\n"),
            SplitLines(r.Out, "\n"));
  EXPECT_EQ(SplitLines(r.Out, "\n").size(), 3);
}

struct TNoteErrorCase {
  const char* Name;
  QStringList Arguments;  // "LOG" is the finished log, "MISSING" a log that is not there
  int ExitCode;
  const char* Error;  // in standard error
};
void PrintTo(const TNoteErrorCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliNoteError : public testing::TestWithParam<TNoteErrorCase> {};

TEST_P(CliNoteError, SaysWhatIsWrongAndAddsNothing) {
  const TNoteErrorCase& c = GetParam();
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("done.log"));
  WriteBytes(log, "00:00:01 1.000 20.0 30.0\r\n");
  QStringList arguments;
  for (const QString& a : c.Arguments)
    arguments << (a == "LOG" ? log : a == "MISSING" ? dir.filePath("missing.log") : a);
  const TCliResult r = RunCli(arguments);
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(c.Error)) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("done.events"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.events"))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliNoteError,
    testing::Values(
        TNoteErrorCase{"NoSuchLog", {"note", "MISSING", "x"}, 1, "missing.log: "},
        TNoteErrorCase{
            "NoSuchLogWithAt", {"note", "--at", "5", "MISSING", "x"}, 1, "missing.log: "},
        TNoteErrorCase{"NotRecordedWithoutAt",
                       {"note", "LOG", "x"},
                       1,
                       "done.log is not being recorded: give the note's time with --at"},
        TNoteErrorCase{"BadTime",
                       {"note", "--at", "00:61:00", "LOG", "x"},
                       64,
                       "note: --at wants seconds (754.2) or hh:mm:ss[.t], not '00:61:00'"},
        TNoteErrorCase{"NoText", {"note", "LOG"}, 64, "note: wants LOG and TEXT"},
        TNoteErrorCase{"BlankText", {"note", "--at", "5", "LOG", " "}, 64, "the TEXT is empty"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NoteTime, ReadsSecondsAndClockTimesWithTenths) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"754.2", 754200},
      {"754", 754000},
      {"0", 0},
      {"00:12:34.2", 754200},
      {"00:12:34", 754000},
      {"26:00:00.05", 93600050},
      {"3 d 04:00:00", (3 * 24 + 4) * 3600000LL},
      {"12:34", std::nullopt},  // minutes and seconds, or hours and minutes: not said
      {"00:60:00", std::nullopt},
      {"-5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"5 s", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseNoteTime(text), ms) << text;
}

}  // namespace
