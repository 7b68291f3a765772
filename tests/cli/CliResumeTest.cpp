// record --resume as a service uses it: killed at random moments and started again into the
// same log, on the simulated device at demo speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>

#include "CliProcess.h"
#include "EventLines.h"
#include "ResumePoint.h"
#include "SampleLine.h"
#include "ScopedVariable.h"

namespace {

constexpr int Speed = 10;
constexpr const char* SpeedText = "10";

const QRegularExpression SampleLinePattern(
    QStringLiteral(R"(^\d\d:\d\d:\d\d \d+\.\d{3} -?\d{2,}\.\d \d*\.\d$)"));

// The demo's wall clock as molvik-cli's is at that speed: the real one, ahead by the time since
// the machine started times speed - 1.
std::int64_t DemoUtcMs() {
  timespec real{}, steady{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_MONOTONIC, &steady);
  const auto ms = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  return ms(real) + ms(steady) * (Speed - 1);
}

struct TLogLine {
  QByteArray Text;
  std::int64_t ElapsedMs = 0;  // days counted
  double Voltage = 0;
};

std::vector<TLogLine> ReadLines(const QByteArray& log) {
  std::vector<TLogLine> lines;
  TDayCounter days;
  for (const QByteArray& text : SplitLines(log, "\r\n")) {
    const TSampleFields fields = ParseSampleLine(text.toStdString());
    lines.push_back({text, std::llround(days.Key(fields.TimeOfDay) * 86400000.0), fields.Voltage});
  }
  return lines;
}

QStringList RecordArguments(const QTemporaryDir& dir) {
  return {"record",
          "--demo",
          "--resume",
          "-o",
          dir.filePath(QStringLiteral("run.log")),
          "--settings",
          dir.filePath(QStringLiteral("none.ini"))};
}

std::vector<TEventRecord> EventsOf(const QTemporaryDir& dir) {
  const TEventsRead read = ReadEventsFile(dir.filePath(QStringLiteral("run.events")));
  EXPECT_TRUE(read.Problems.empty()) << read.Problems.front();
  return read.Events;
}

// One killed run: the demo time just before it started and just after it was killed, and
// the lines it printed (each printed after it was written to the log).
struct TKilledRun {
  std::int64_t SpawnMs = 0;
  std::int64_t KillMs = 0;
  QList<QByteArray> Printed;
};

}  // namespace

TEST(CliResume, RandomKillsLeaveOneWholeLogWithHonestHoles) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  // 10 mV per second of the log's time: each sample's voltage tells its time, and no two
  // samples share one.
  const TScopedVariable signal("MOLVIK_DEMO_SIGNAL", "voltage=ramp:0:65:6500");
  // An unplug of 2 s every 15 s of the log's time, wherever the kills fall.
  QByteArray faults;
  for (int at = 8; at < 1500; at += 15) faults += "unplug=" + QByteArray::number(at) + ":2,";
  faults.chop(1);
  const TScopedVariable unplugs("MOLVIK_DEMO_FAULTS", faults.constData());

  constexpr int Kills = 200;
  std::mt19937 random(20261226);
  std::uniform_int_distribution<int> runMs(20, 300), downMs(0, 60);
  std::vector<TKilledRun> runs;
  for (int k = 0; k < Kills; ++k) {
    TKilledRun run;
    QProcess process;
    run.SpawnMs = DemoUtcMs();
    StartCli(process, RecordArguments(dir));
    QThread::msleep(static_cast<unsigned long>(runMs(random)));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    ASSERT_TRUE(process.waitForFinished(5000));
    run.KillMs = DemoUtcMs();
    run.Printed = SplitLines(process.readAllStandardOutput(), "\n");
    runs.push_back(run);
    // Now and then a longer outage, a hole of several seconds of the log's time.
    QThread::msleep(static_cast<unsigned long>(k % 25 == 0 ? 500 : downMs(random)));
  }
  // A last run that stops by itself.
  const TCliResult last = RunCli(RecordArguments(dir) + QStringList{"--samples", "3"});
  ASSERT_EQ(last.ExitCode, 0) << last.Err.toStdString();
  TKilledRun lastRun;
  lastRun.Printed = SplitLines(last.Out, "\n");

  const QByteArray log = ReadBytes(dir.filePath(QStringLiteral("run.log")));
  ASSERT_TRUE(log.endsWith("\r\n"));
  for (const QByteArray& line : SplitLines(log, "\r\n"))
    ASSERT_TRUE(SampleLinePattern.match(QString::fromLatin1(line)).hasMatch()) << line.data();
  const std::vector<TLogLine> lines = ReadLines(log);

  const std::vector<TEventRecord> events = EventsOf(dir);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.front().Kind, EventKind::Start);
  const std::int64_t startMs = events.front().UtcMs;
  ASSERT_GE(startMs, runs.front().SpawnMs - 100);

  // Times never go back; each sample is there once, in order, its value the log's time.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_GE(lines[i].ElapsedMs, lines[i - 1].ElapsedMs) << i;
    ASSERT_GT(lines[i].Voltage, lines[i - 1].Voltage) << "doubled or out of order: " << i;
  }
  for (const TLogLine& line : lines)
    ASSERT_NEAR(line.Voltage * 100, static_cast<double>(line.ElapsedMs) / 1000.0, 2.0)
        << line.Text.data();

  // Every printed line is in the log, in order; a line may be in it unprinted only as the last
  // one of a run that was killed between writing and printing it, one for each run at most.
  std::size_t at = 0;
  int skipsAllowed = 0, unprinted = 0;
  std::vector<const TKilledRun*> all;
  for (const TKilledRun& run : runs) all.push_back(&run);
  all.push_back(&lastRun);
  for (const TKilledRun* run : all) {
    for (int i = 0; i < run->Printed.size(); ++i) {
      while (i == 0 && at < lines.size() && lines[at].Text != run->Printed[i] && skipsAllowed > 0) {
        ++at, ++unprinted, --skipsAllowed;
      }
      ASSERT_LT(at, lines.size()) << "lost: " << run->Printed[i].data();
      ASSERT_EQ(lines[at].Text, run->Printed[i]) << "lost or doubled at line " << at + 1;
      ++at;
    }
    if (!run->Printed.isEmpty()) skipsAllowed = 0;
    ++skipsAllowed;
  }
  ASSERT_EQ(at, lines.size()) << "lines after the last run's";

  // Each line's time lies within the life of a run: the holes are the time nobody recorded.
  // Each killed run's lines come between its start and its kill (the log's seconds are cut,
  // hence up to 1 s below).
  for (const TKilledRun& run : runs)
    for (const QByteArray& printed : run.Printed) {
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const TLogLine& l) { return l.Text == printed; });
      ASSERT_NE(line, lines.end());
      EXPECT_GE(line->ElapsedMs, run.SpawnMs - startMs - 1000) << printed.data();
      EXPECT_LE(line->ElapsedMs, run.KillMs - startMs) << printed.data();
    }

  // Each resume came within the life of its run, at the time since the start then.
  int resumes = 0;
  std::int64_t maxLate = 0, longestHole = 0, shortestHole = -1;
  std::int64_t previous = 0;
  for (const TEventRecord& event : events) {
    ASSERT_GE(event.ElapsedMs, previous - 100);
    previous = std::max(previous, event.ElapsedMs);
    if (event.Kind != EventKind::Resumed) continue;
    ASSERT_TRUE(IsResumeAfterCut(event)) << event.Text;
    ++resumes;
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const TKilledRun& r) {
      return event.ElapsedMs >= r.SpawnMs - startMs - 100 && event.ElapsedMs <= r.KillMs - startMs;
    });
    if (run == runs.end()) {
      // The last run, which is not killed.
      EXPECT_GE(event.ElapsedMs, runs.back().KillMs - startMs - 100);
      continue;
    }
    maxLate = std::max(maxLate, event.ElapsedMs - (run->SpawnMs - startMs));
    const std::int64_t hole = ResumeHoleMs(event);
    longestHole = std::max(longestHole, hole);
    if (shortestHole < 0 || hole < shortestHole) shortestHole = hole;
  }
  // A run killed before it opened the device leaves no resume.
  EXPECT_GE(resumes, Kills / 2);
  const auto count = [&](std::string_view kind) {
    return std::count_if(events.begin(), events.end(),
                         [&](const TEventRecord& e) { return e.Kind == kind; });
  };
  std::printf(
      "[ figures  ] %d kills, %zu lines (%d written but not printed), %d resumes, holes %.1f to "
      "%.1f s, a resume at most %.1f s after its program started (demo time, speed %d), %zd "
      "device losses, %zd torn lines cut\n",
      Kills, lines.size(), unprinted, resumes, static_cast<double>(shortestHole) / 1000.0,
      static_cast<double>(longestHole) / 1000.0, static_cast<double>(maxLate) / 1000.0, Speed,
      count(EventKind::DeviceLost), count(TornLineEventKind));
}
