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
    ASSERT_NEAR(line.Voltage * 100, static_cast<double>(line.ElapsedMs) / 1000.0, 3.0)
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
  std::int64_t minExcess = 1'000'000, maxExcess = -1'000'000;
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
    // Never shorter than the time the program was down (the log's seconds are cut); longer
    // by the time from the last line to the kill and from the start to the resume.
    if (run != runs.begin()) {
      const std::int64_t down = run->SpawnMs - (run - 1)->KillMs;
      EXPECT_GE(hole, down - 1000) << event.ElapsedMs;
      minExcess = std::min(minExcess, hole - down);
      maxExcess = std::max(maxExcess, hole - down);
    }
  }
  // A run killed before it opened the device leaves no resume.
  EXPECT_GE(resumes, Kills / 2);
  const auto count = [&](std::string_view kind) {
    return std::count_if(events.begin(), events.end(),
                         [&](const TEventRecord& e) { return e.Kind == kind; });
  };
  std::printf(
      "[ figures  ] %d kills, %zu lines (%d written but not printed), %d resumes, holes %.1f to "
      "%.1f s, each %.1f to %.1f s longer than the program was down, a resume at most %.1f s "
      "after its program started (demo time, speed %d), %zd device losses, %zd torn lines cut\n",
      Kills, lines.size(), unprinted, resumes, static_cast<double>(shortestHole) / 1000.0,
      static_cast<double>(longestHole) / 1000.0, static_cast<double>(minExcess) / 1000.0,
      static_cast<double>(maxExcess) / 1000.0, static_cast<double>(maxLate) / 1000.0, Speed,
      count(EventKind::DeviceLost), count(TornLineEventKind));
}

namespace {

TCliResult Resume(const QTemporaryDir& dir, const QStringList& more = {"--samples", "1"}) {
  return RunCli(RecordArguments(dir) + more);
}

std::vector<const TEventRecord*> OfKind(const std::vector<TEventRecord>& events,
                                        std::string_view kind) {
  std::vector<const TEventRecord*> found;
  for (const TEventRecord& event : events)
    if (event.Kind == kind) found.push_back(&event);
  return found;
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST(CliResume, TornLastLinesAreCutReportedAndMarked) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  ASSERT_EQ(Resume(dir, {"--samples", "2"}).ExitCode, 0);
  const QString logPath = dir.filePath(QStringLiteral("run.log"));
  const QByteArray before = ReadBytes(logPath);
  // As a power cut leaves them: half a line in the log, half an event in the events file.
  Append(logPath, "00:00:0");
  Append(dir.filePath(QStringLiteral("run.events")), "2.5\t2026-12-2");

  const TCliResult r = Resume(dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("run.log: a torn last line of 7 bytes was cut off"))
      << r.Err.toStdString();
  const QByteArray log = ReadBytes(logPath);
  ASSERT_TRUE(log.startsWith(before));
  ASSERT_TRUE(log.endsWith("\r\n"));
  EXPECT_EQ(SplitLines(log, "\r\n").size(), 3);
  EXPECT_EQ(log.mid(before.size()), QByteArray(r.Out).replace("\n", "\r\n"));

  const std::vector<TEventRecord> events = EventsOf(dir);  // no problems: the half event is gone
  const auto torn = OfKind(events, TornLineEventKind);
  ASSERT_EQ(torn.size(), 1u);
  EXPECT_EQ(EventTextField(torn[0]->Text, "bytes"), "7");
  EXPECT_EQ(EventTextField(torn[0]->Text, "text"), "00:00:0");
  const auto resumed = OfKind(events, EventKind::Resumed);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(EventTextField(resumed[0]->Text, "ended"), "samples");
  EXPECT_EQ(OfKind(events, EventKind::Start).size(), 1u);
  EXPECT_EQ(OfKind(events, EventKind::Stop).size(), 2u);
}

TEST(CliResume, RefusesAnotherUnitsLogLeavingItAsItIs) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  ASSERT_EQ(Resume(dir, {"--samples", "2"}).ExitCode, 0);
  const QString logPath = dir.filePath(QStringLiteral("run.log"));
  const QString eventsPath = dir.filePath(QStringLiteral("run.events"));
  // Torn, so that a cut would show.
  Append(logPath, "00:00:0");
  const QByteArray log = ReadBytes(logPath), events = ReadBytes(eventsPath);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &info), 0);
  const timespec modified = info.st_mtim;

  const TScopedVariable other("MOLVIK_DEMO_UNITS", "MV-000999");
  const TCliResult r = Resume(dir);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.contains(QFile::encodeName(logPath) +
                             " was recorded from MV-000417, not from MV-000999: it is left as it "
                             "is"))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_EQ(ReadBytes(logPath), log);
  EXPECT_EQ(ReadBytes(eventsPath), events);
  ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, modified.tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, modified.tv_nsec);
}

TEST(CliResume, RefusesALogThatIsBeingRecorded) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  QProcess recorder;
  StartCli(recorder, {"record", "--demo", "-o", dir.filePath(QStringLiteral("run.log")),
                      "--settings", dir.filePath(QStringLiteral("none.ini"))});
  QByteArray out;
  while (!out.contains('\n') && recorder.waitForReadyRead(5000))
    out += recorder.readAllStandardOutput();
  ASSERT_TRUE(out.contains('\n')) << "no sample came";

  const TCliResult r = Resume(dir);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.contains("run.log is being recorded by another program"))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
  ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
  ASSERT_EQ(FinishCli(recorder).ExitCode, 0);
  // Only the recorder's run is in the events.
  const std::vector<TEventRecord> events = EventsOf(dir);
  EXPECT_TRUE(OfKind(events, EventKind::Resumed).empty());
  EXPECT_EQ(OfKind(events, EventKind::Stop).size(), 1u);
}

TEST(CliResume, AMissingLogIsStartedAsUsual) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  const TCliResult r = Resume(dir, {"--samples", "2"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(dir.filePath(QStringLiteral("run.log"))), "\r\n").size(), 2);
  const std::vector<TEventRecord> events = EventsOf(dir);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, EventKind::Start);
  EXPECT_EQ(events[1].Kind, EventKind::Stop);
}

// Without an events file the time goes on from the last line, its days counted, plus the time
// since the log was last written.
TEST(CliResume, WithoutEventsFileGoesOnFromTheLastLineAndTheFilesTime) {
  QTemporaryDir dir;
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", SpeedText);
  const QString logPath = dir.filePath(QStringLiteral("run.log"));
  // Past a day: the second line is 1 d 00:00:01.
  WriteBytes(logPath, "23:59:58 2.500 25.0 30.0\r\n00:00:01 2.500 25.0 30.0\r\n");
  // Written 10 s ago: 100 s of the demo's time at its speed.
  timeval times[2] = {};
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  ASSERT_EQ(::utimes(QFile::encodeName(logPath).constData(), times), 0);

  const TCliResult r = Resume(dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  constexpr std::int64_t Expected = (86400 + 1 + 100) * 1000;
  const std::vector<TLogLine> lines = ReadLines(ReadBytes(logPath));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_GE(lines[2].ElapsedMs, Expected - 1000);
  EXPECT_LE(lines[2].ElapsedMs, Expected + 3000);

  const std::vector<TEventRecord> events = EventsOf(dir);
  const auto resumed = OfKind(events, EventKind::Resumed);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_GE(resumed[0]->ElapsedMs, Expected - 100);
  EXPECT_LE(resumed[0]->ElapsedMs, Expected + 2000);
  EXPECT_NEAR(static_cast<double>(ResumeHoleMs(*resumed[0])), 100000, 2000);
  EXPECT_EQ(EventTextField(resumed[0]->Text, "ended"), NotEndedCleanly);
  // The log gets a start, dated back to its zero: a later resume counts from it.
  const auto start = OfKind(events, EventKind::Start);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]->ElapsedMs, 0);
  EXPECT_EQ(EventTextField(start[0]->Text, "serial"), "MV-000417");
  EXPECT_NEAR(static_cast<double>(resumed[0]->UtcMs - start[0]->UtcMs),
              static_cast<double>(resumed[0]->ElapsedMs), 100);
}
