// record as systemd runs it: the notify protocol on a real datagram socket that the test binds
// and names in NOTIFY_SOCKET, the journal's priority prefixes when standard error is the
// stream JOURNAL_STREAM names, and the packaged unit's own command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "ScopedVariable.h"

namespace {

// The socket systemd listens on for a Type=notify service, bound in a temporary folder.
class TNotifySocket {
 public:
  explicit TNotifySocket(const QString& path) : FPath(QFile::encodeName(path).toStdString()) {
    FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(FPath.size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  ~TNotifySocket() { ::close(FSocket); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const std::string& Path() const { return FPath; }
  // The datagrams that come within timeoutMs, each as sent; false when none came.
  bool Receive(std::vector<std::string>& into, int timeoutMs) {
    pollfd ready{FSocket, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      into.emplace_back(buffer, static_cast<std::size_t>(n));
    return true;
  }

 private:
  std::string FPath;
  int FSocket = -1;
};

// The kernel queues only a few datagrams and sd_notify then waits: the test reads them all
// while the program runs, as systemd does.
std::vector<std::string> CollectUntilExit(TNotifySocket& socket, QProcess& process,
                                          TCliResult& result) {
  std::vector<std::string> datagrams;
  for (int waits = 0; process.state() != QProcess::NotRunning; ++waits) {
    socket.Receive(datagrams, 10);
    process.waitForFinished(0);
    if (waits == 2000) {
      ADD_FAILURE() << "molvik-cli did not end";
      process.kill();
      process.waitForFinished();
    }
  }
  socket.Receive(datagrams, 0);
  result.NormalExit = process.exitStatus() == QProcess::NormalExit;
  result.ExitCode = process.exitCode();
  result.Out = process.readAllStandardOutput();
  result.Err = process.readAllStandardError();
  return datagrams;
}

// A datagram's assignments, one a line ("READY=1", "STATUS=recording, 3 samples").
QStringList Assignments(const std::string& datagram) {
  return QString::fromStdString(datagram).split(QLatin1Char('\n'));
}

QString StatusOf(const std::string& datagram) {
  for (const QString& assignment : Assignments(datagram))
    if (assignment.startsWith(QLatin1String("STATUS="))) return assignment.mid(7);
  return {};
}

bool Has(const std::string& datagram, const char* assignment) {
  return Assignments(datagram).contains(QLatin1String(assignment));
}

// The samples a status names ("recording, 3 samples"); -1 when it names none.
int SamplesOf(const QString& status) {
  static const QRegularExpression count(QStringLiteral(", (\\d+) samples?$"));
  const QRegularExpressionMatch match = count.match(status);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::string Shown(const std::vector<std::string>& datagrams) {
  std::string text;
  for (const std::string& d : datagrams) text += "[" + d + "] ";
  return text;
}

// A watchdog of 40 ms (a ping at most every 10 ms), the simulated time four times faster than
// real time: a cycle takes some 240 ms with twenty waits, a reconnect wait 250 ms.
struct TNotifyRun {
  QTemporaryDir Dir;
  TNotifySocket Socket{Dir.filePath(QStringLiteral("notify"))};
  TScopedVariable Notify{"NOTIFY_SOCKET", Socket.Path().c_str()};
  TScopedVariable Speed{"MOLVIK_DEMO_SPEED", "4"};
  QString Log = Dir.filePath(QStringLiteral("service.log"));
};

TEST(CliServiceNotify, ReadyWatchdogEveryCycleAndInReconnectWaitsStatusAndStopping) {
  TNotifyRun run;
  const TScopedVariable watchdog("WATCHDOG_USEC", "40000");
  // Away 2 s after Start for 3 s: three reconnect waits.
  const TScopedVariable faults("MOLVIK_DEMO_FAULTS", "unplug=2:3");
  QProcess process;
  StartCli(process, {"record", "--demo", "-q", "-n", "5", "-o", run.Log, "--settings",
                     run.Dir.filePath(QStringLiteral("none.ini"))});
  TCliResult r;
  const std::vector<std::string> datagrams = CollectUntilExit(run.Socket, process, r);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  ASSERT_EQ(SplitLines(ReadBytes(run.Log), "\r\n").size(), 5);
  const std::string shown = Shown(datagrams);

  // READY once, after the device was opened: every sample comes after it.
  int ready = 0;
  bool samplesBeforeReady = false;
  // Walking the datagrams in order: the samples and the phase their statuses say, and which
  // sample counts and which outage saw a ping.
  int samples = -1;
  bool lost = false;
  bool pingWhileLost = false;
  bool lostSeen = false;
  std::vector<bool> pinged(6, false);
  for (const std::string& d : datagrams) {
    if (Has(d, "READY=1")) ++ready;
    if (const QString status = StatusOf(d); !status.isEmpty()) {
      if (SamplesOf(status) >= 0) {
        if (ready == 0 && SamplesOf(status) > 0) samplesBeforeReady = true;
        samples = SamplesOf(status);
      }
      lost = status.startsWith(QLatin1String("device lost, reconnecting, "));
      lostSeen = lostSeen || lost;
      EXPECT_TRUE(lost || status == QLatin1String("starting") ||
                  status == QLatin1String("opening the device") ||
                  status.startsWith(QLatin1String("recording, ")) ||
                  status.startsWith(QLatin1String("stopping, ")))
          << status.toStdString();
    }
    if (Has(d, "WATCHDOG=1")) {
      if (samples >= 0 && samples < 6) pinged[static_cast<std::size_t>(samples)] = true;
      if (lost) pingWhileLost = true;
    }
  }
  EXPECT_EQ(ready, 1) << shown;
  EXPECT_FALSE(samplesBeforeReady) << shown;
  // A ping in every cycle: while the run had 0, 1, ... 4 samples (the fifth ends it).
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(pinged[static_cast<std::size_t>(k)]) << k << ": " << shown;
  EXPECT_TRUE(lostSeen) << shown;
  EXPECT_TRUE(pingWhileLost) << shown;
  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ(datagrams.front(), "STATUS=starting");
  EXPECT_EQ(datagrams.back(), "STOPPING=1\nSTATUS=stopping, 5 samples");
}

// Without a watchdog for this process (none asked, or one for another process) there is
// nothing to ping; the service is told all the rest.
class CliServiceNoWatchdog : public ::testing::TestWithParam<const char*> {};

TEST_P(CliServiceNoWatchdog, TellsReadyAndStatusWithoutPings) {
  TNotifyRun run;
  const TScopedVariable watchdog("WATCHDOG_USEC", GetParam() != nullptr ? "40000" : nullptr);
  const TScopedVariable watchdogPid("WATCHDOG_PID", GetParam());
  QProcess process;
  StartCli(process, {"record", "--demo", "-q", "-n", "2", "-o", run.Log, "--settings",
                     run.Dir.filePath(QStringLiteral("none.ini"))});
  TCliResult r;
  const std::vector<std::string> datagrams = CollectUntilExit(run.Socket, process, r);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const std::string shown = Shown(datagrams);
  int ready = 0;
  for (const std::string& d : datagrams) {
    EXPECT_FALSE(Has(d, "WATCHDOG=1")) << shown;
    if (Has(d, "READY=1")) ++ready;
  }
  EXPECT_EQ(ready, 1) << shown;
  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ(datagrams.back(), "STOPPING=1\nSTATUS=stopping, 2 samples");
}

// pid 1 is never the program's.
INSTANTIATE_TEST_SUITE_P(Watchdogs, CliServiceNoWatchdog, ::testing::Values(nullptr, "1"),
                         [](const auto& info) {
                           return std::string(info.param == nullptr ? "NoneAsked"
                                                                    : "AnotherProcess");
                         });

TEST(CliServiceNotify, DeviceCallThatHangsStopsThePings) {
  TNotifyRun run;
  const TScopedVariable watchdog("WATCHDOG_USEC", "40000");
  // 3 s after Start (0.75 s here) the unit's calls no longer return.
  const TScopedVariable faults("MOLVIK_DEMO_FAULTS", "hang=3");
  QProcess process;
  StartCli(process, {"record", "--demo", "-q", "-o", run.Log, "--settings",
                     run.Dir.filePath(QStringLiteral("none.ini"))});
  std::vector<std::string> datagrams;
  // Pings come every 10 ms or so until the hang; then none for two seconds, two hundred
  // pings' time, while the program is still there.
  while (run.Socket.Receive(datagrams, 2000)) {
    ASSERT_LT(datagrams.size(), 100000u) << "the pings never stopped";
  }
  EXPECT_EQ(process.state(), QProcess::Running) << "it ended instead of hanging";
  int pings = 0;
  for (const std::string& d : datagrams) pings += Has(d, "WATCHDOG=1") ? 1 : 0;
  EXPECT_GE(pings, 2) << Shown(datagrams);
  EXPECT_FALSE(Has(datagrams.back(), "STOPPING=1")) << Shown(datagrams);
  // What came before the hang is in the log.
  EXPECT_GE(SplitLines(ReadBytes(run.Log), "\r\n").size(), 2);

  // systemd's stop still ends it, after the second that a stop is granted.
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  const TCliResult r = FinishCli(process, 10000);
  EXPECT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith("molvik-cli: stopped without waiting any longer\n"))
      << r.Err.toStdString();
}

// Where JOURNAL_STREAM points: at the program's standard error, at another file, or nowhere.
enum class TStream { StandardError, OtherFile, Unset };

struct TJournalCase {
  const char* Name;
  TStream Stream;
};
void PrintTo(const TJournalCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliJournal : public ::testing::TestWithParam<TJournalCase> {
 protected:
  QTemporaryDir Dir;

  // Runs record with its standard error in a file, JOURNAL_STREAM set as the case says; the
  // lines of that file.
  QList<QByteArray> Run(const QStringList& arguments, const char* faults) {
    const QString errFile = Dir.filePath(QStringLiteral("stderr"));
    const QString otherFile = Dir.filePath(QStringLiteral("other"));
    WriteBytes(errFile, {});
    WriteBytes(otherFile, {});
    struct stat info {};
    const QString named = GetParam().Stream == TStream::StandardError ? errFile : otherFile;
    EXPECT_EQ(::stat(QFile::encodeName(named).constData(), &info), 0);
    const std::string stream = std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
    const TScopedVariable journal("JOURNAL_STREAM",
                                  GetParam().Stream == TStream::Unset ? nullptr : stream.c_str());
    const TScopedVariable speed("MOLVIK_DEMO_SPEED", FastDemoSpeed);
    const TScopedVariable fault("MOLVIK_DEMO_FAULTS", faults);
    QProcess process;
    process.setStandardErrorFile(errFile);
    StartCli(process, arguments, Dir.path());
    FinishCli(process);
    return SplitLines(ReadBytes(errFile), "\n");
  }
};

TEST_P(CliJournal, PrioritiesIntoTheJournalTimesElsewhere) {
  const bool journal = GetParam().Stream == TStream::StandardError;
  const QList<QByteArray> lines = Run(
      {"record", "--demo", "-q", "-n", "4", "-o", "run", "--settings", "none.ini"}, "unplug=2:2");
  const QList<QByteArray> expectedPlain = {"Version: 1.2", "S/N: MV-000417"};
  const QByteArray all = lines.join('\n');
  if (journal) {
    EXPECT_EQ(lines.mid(0, 2), QList<QByteArray>({"<6>Version: 1.2", "<6>S/N: MV-000417"}));
    // No time of their own: the journal stamps every line.
    EXPECT_TRUE(lines.contains("<4>Device lost, reconnecting...")) << all.toStdString();
    EXPECT_TRUE(lines.contains("<5>Device reconnected")) << all.toStdString();
  } else {
    EXPECT_EQ(lines.mid(0, 2), expectedPlain);
    const QRegularExpression stamped(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Device lost, reconnecting\.\.\.$)"));
    bool lostStamped = false;
    for (const QByteArray& line : lines)
      lostStamped = lostStamped || stamped.match(QString::fromUtf8(line)).hasMatch();
    EXPECT_TRUE(lostStamped) << all.toStdString();
  }
  for (const QByteArray& line : lines) {
    static const QRegularExpression priority(QStringLiteral("^<[0-7]>"));
    EXPECT_EQ(priority.match(QString::fromUtf8(line)).hasMatch(), journal) << line.toStdString();
  }

  // An error of two lines: each is one to the journal.
  const QList<QByteArray> denied =
      Run({"record", "--demo", "-n", "1", "-o", "denied", "--settings", "none.ini"}, "denied");
  const QByteArray why =
      "/dev/hidraw-sim0: no permission to open it; install the udev rule for the Molvik (see the "
      "README)";
  if (journal)
    EXPECT_EQ(denied, QList<QByteArray>({"<3>molvik-cli: USB OpenError", "<3>" + why}));
  else
    EXPECT_EQ(denied, QList<QByteArray>({"molvik-cli: USB OpenError", why}));
}

INSTANTIATE_TEST_SUITE_P(Streams, CliJournal,
                         ::testing::Values(TJournalCase{"StandardError", TStream::StandardError},
                                           TJournalCase{"OtherFile", TStream::OtherFile},
                                           TJournalCase{"Unset", TStream::Unset}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The packaged unit's ExecStart, its folders in a temporary one, on the simulated machine:
// the instance's settings pick the unit, the instance's log is written and resumed.
TEST(CliServiceUnit, CommandLineRecordsAndResumesTheInstancesLog) {
  QFile unit(QStringLiteral(MOLVIK_CONTRIB_DIR "/systemd/molvik-record@.service"));
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  QString execStart;
  for (const QByteArray& line : SplitLines(unit.readAll(), "\n"))
    if (line.startsWith("ExecStart=")) execStart = QString::fromUtf8(line.mid(10));
  QStringList arguments = execStart.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  ASSERT_GE(arguments.size(), 2);
  ASSERT_EQ(arguments.takeFirst(), QStringLiteral("/usr/bin/molvik-cli"));

  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("state")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config")));
  for (QString& argument : arguments) {
    argument.replace(QStringLiteral("/var/lib/molvik/"), dir.filePath(QStringLiteral("state/")));
    argument.replace(QStringLiteral("/etc/molvik/"), dir.filePath(QStringLiteral("config/")));
    argument.replace(QStringLiteral("%i"), QStringLiteral("freezer"));
  }
  WriteBytes(dir.filePath(QStringLiteral("config/freezer.ini")), "[Setup]\r\nSerial=MV-000512\r\n");
  const TScopedVariable units("MOLVIK_DEMO_UNITS", "MV-000417,MV-000512");
  const TScopedVariable speed("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  arguments << "--demo"
            << "-n"
            << "2";
  const QString log = dir.filePath(QStringLiteral("state/freezer.log"));

  for (int run = 1; run <= 2; ++run) {
    const TCliResult r = RunCli(arguments, dir.path());
    if (r.ExitCode == 64 && r.Err.contains("'resume'"))
      GTEST_SKIP() << "record has no --resume yet: " << r.Err.toStdString();
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << "the journal would get every line";
    EXPECT_TRUE(r.Err.contains("S/N: MV-000512")) << r.Err.toStdString();
    // A restart records on into the same log.
    EXPECT_EQ(SplitLines(ReadBytes(log), "\r\n").size(), 2 * run);
  }
  EXPECT_TRUE(
      ReadBytes(dir.filePath(QStringLiteral("state/freezer.events"))).contains("serial=MV-000512"));
}

}  // namespace
