// record and info on the simulated device, and on the real platform where no Molvik is
// attached. The demo recordings take real time: about 0.9 s per sample.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CaseName.h"
#include "CliProcess.h"
#include "ScopedVariable.h"

namespace {

const QRegularExpression SampleLinePattern(
    QStringLiteral(R"(^\d\d:\d\d:\d\d \d+\.\d{3} -?\d{2,}\.\d \d*\.\d$)"));

// The log's lines (CR LF ended, the last one too) as standard output showed them (LF).
void ExpectLogMatchesOutput(const QByteArray& log, const QByteArray& out) {
  EXPECT_TRUE(log.endsWith("\r\n")) << log.toStdString();
  const QList<QByteArray> lines = SplitLines(log, "\r\n");
  EXPECT_EQ(lines, SplitLines(out, "\n"));
  for (const QByteArray& line : lines)
    EXPECT_TRUE(SampleLinePattern.match(QString::fromLatin1(line)).hasMatch()) << line.data();
}

TEST(CliRecord, DemoSamplesGoToTheLogAndStandardOutput) {
  QTemporaryDir dir;
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  // No extension given: ".log" is completed as in the window.
  const TCliResult r = RunCli({"record", "--demo", "--samples", "5", "--output", "run",
                               "--settings", dir.filePath(QStringLiteral("none.ini"))},
                              dir.path());
  ASSERT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QByteArray log = ReadBytes(dir.filePath(QStringLiteral("run.log")));
  EXPECT_EQ(SplitLines(log, "\r\n").size(), 5);
  ExpectLogMatchesOutput(log, r.Out);
  // The simulated Molvik's identity, as the window's status bar shows it.
  const QList<QByteArray> err = SplitLines(r.Err, "\n");
  EXPECT_TRUE(err.contains("Version: 1.2")) << r.Err.toStdString();
  EXPECT_TRUE(err.contains("S/N: MV-000417")) << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("run"))));
}

TEST(CliRecord, DurationEndsTheRun) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("timed.log"));
  const TCliResult r = RunCli({"record", "--demo", "--duration", "1", "-o", log});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // A cycle lasts at least 0.9 s and the cycle under way finishes: two samples at most.
  const qsizetype lines = SplitLines(ReadBytes(log), "\r\n").size();
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2);
  ExpectLogMatchesOutput(ReadBytes(log), r.Out);
}

class CliRecordSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliRecordSignal, StopsWithACompleteLog) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("signal.log"));
  QProcess process;
  StartCli(process, {"record", "--demo", "--output", log});
  QByteArray out;
  while (!out.contains('\n') && process.waitForReadyRead(5000))
    out += process.readAllStandardOutput();
  ASSERT_TRUE(out.contains('\n')) << "no sample came";
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), GetParam()), 0);
  TCliResult r = FinishCli(process, 5000);
  r.Out.prepend(out);
  EXPECT_TRUE(r.NormalExit) << "killed by the signal instead of stopping";
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  ExpectLogMatchesOutput(ReadBytes(log), r.Out);
}

// SIGHUP: the terminal of a recording has closed (an ssh connection dropped).
INSTANTIATE_TEST_SUITE_P(Signals, CliRecordSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

// Under nohup the hangup is ignored from the start, and stays so: the run goes on to its count.
TEST(CliRecord, HangupIgnoredFromTheStartStaysIgnored) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("nohup.log"));
  QProcess process;
  process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
  StartCli(process, {"record", "--demo", "--samples", "3", "--output", log});
  QByteArray out;
  while (!out.contains('\n') && process.waitForReadyRead(5000))
    out += process.readAllStandardOutput();
  ASSERT_TRUE(out.contains('\n')) << "no sample came";
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGHUP), 0);
  TCliResult r = FinishCli(process);
  r.Out.prepend(out);
  EXPECT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(log), "\r\n").size(), 3);
  ExpectLogMatchesOutput(ReadBytes(log), r.Out);
}

TEST(CliRecord, LogThatCannotBeCreatedIsAnIoErrorNamingIt) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("none/x.log"));
  const TCliResult r = RunCli({"record", "--demo", "--samples", "1", "-o", log});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith("molvik-cli: " + QFile::encodeName(log) + ": Path not found\n"))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
}

TEST(CliRecord, ExistingLogIsReplacedOnlyWithForce) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("old.log"));
  WriteBytes(log, "keep me\r\n");
  // Standard input is no terminal: nobody can answer, so the answer is No.
  const TCliResult refused = RunCli({"record", "--demo", "--samples", "1", "-o", log});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Out.isEmpty());
  EXPECT_TRUE(refused.Err.startsWith("File exists. Overwrite it? [y/N]\n")) << refused.Err.data();
  EXPECT_FALSE(refused.Err.contains("Version:")) << "the device was opened";
  EXPECT_EQ(ReadBytes(log), "keep me\r\n");

  const TCliResult forced = RunCli({"record", "--demo", "--samples", "1", "--force", "-o", log});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(log), "\r\n").size(), 1);
  ExpectLogMatchesOutput(ReadBytes(log), forced.Out);
}

// Appends what the terminal shows until it closes, stop appears, or 10 s pass (false then).
bool ReadTerminal(int terminal, QByteArray& seen, const QByteArray& stop = {}) {
  char buffer[4096];
  while (stop.isEmpty() || !seen.contains(stop)) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) {
      ADD_FAILURE() << "the terminal stayed silent; so far: " << seen.data();
      return false;
    }
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) return true;  // the program has ended
    seen.append(buffer, n);
  }
  return true;
}

struct TAnswerCase {
  const char* Name;
  const char* Answer;  // nullptr: SIGTERM instead of an answer
  int ExitCode;
  bool Replaced;
};

class CliRecordAnswer : public ::testing::TestWithParam<TAnswerCase> {};

// On a terminal the question waits for the user's answer.
TEST_P(CliRecordAnswer, TerminalAnswerDecides) {
  const TAnswerCase& c = GetParam();
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("old.log"));
  WriteBytes(log, "keep me\r\n");
  const QByteArray program = QFile::encodeName(CliProgram());
  const QByteArray path = QFile::encodeName(log);

  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(program.constData(), program.constData(), "record", "--demo", "--samples", "1", "-o",
            path.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  QByteArray seen;
  ReadTerminal(terminal, seen, "[y/N] ");
  EXPECT_TRUE(seen.contains("File exists. Overwrite it? [y/N] ")) << seen.data();
  if (c.Answer == nullptr) {
    // One signal ends the wait for the answer: that is a No.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
  } else {
    const QByteArray answer = QByteArray(c.Answer) + '\n';
    ASSERT_EQ(::write(terminal, answer.constData(), static_cast<std::size_t>(answer.size())),
              answer.size());
  }
  // Read to the end: the program's writes to the terminal must not block.
  if (!ReadTerminal(terminal, seen)) ::kill(pid, SIGKILL);
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  ASSERT_EQ(waited, pid) << std::strerror(errno);
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << seen.data();
  EXPECT_EQ(WEXITSTATUS(status), c.ExitCode) << seen.data();
  const QByteArray content = ReadBytes(log);
  if (c.Replaced) {
    EXPECT_EQ(SplitLines(content, "\r\n").size(), 1) << content.data();
    EXPECT_NE(content, "keep me\r\n");
  } else {
    EXPECT_EQ(content, "keep me\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, CliRecordAnswer,
                         ::testing::Values(TAnswerCase{"Yes", "y", 0, true},
                                           TAnswerCase{"No", "n", 1, false},
                                           TAnswerCase{"Nothing", "", 1, false},
                                           TAnswerCase{"Sigterm", nullptr, 1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CliRecord, SettingsBesideTheProgramAutomaticNamesInTheCurrentFolder) {
  QTemporaryDir dir;
  QTemporaryDir work;
  const QString program = CopyCliProgram(dir.path());
  WriteBytes(work.filePath(QStringLiteral("New7.log")), "keep me\r\n");
  // Beside the program it does not count: logs are named where the command runs.
  WriteBytes(dir.filePath(QStringLiteral("New20.log")), "not mine\r\n");

  // A sensitivity of 0 in the settings file beside the program ends the run at its first
  // sample, before any log is made.
  WriteBytes(dir.filePath(QStringLiteral("Molvik.ini")), "[Setup]\r\nTemp Sensitivity=0\r\n");
  const TCliResult zero = RunCli({"record", "--demo", "--samples", "1"}, work.path(), program);
  EXPECT_EQ(zero.ExitCode, 2);
  EXPECT_TRUE(zero.Err.endsWith("molvik-cli: Floating point division by zero\n"))
      << zero.Err.toStdString();
  EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("New8.log"))));

  ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Molvik.ini"))));
  const TCliResult named = RunCli({"record", "--demo", "--samples", "1"}, work.path(), program);
  EXPECT_EQ(named.ExitCode, 0) << named.Err.toStdString();
  ExpectLogMatchesOutput(ReadBytes(work.filePath(QStringLiteral("New8.log"))), named.Out);
  EXPECT_EQ(ReadBytes(work.filePath(QStringLiteral("New7.log"))), "keep me\r\n");
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("New21.log"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("New8.log"))));
}

TEST(CliRecord, SettingsOptionNamesTheFile) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("other.ini"));
  WriteBytes(settings, "[setup]\r\ntemp sensitivity=0\r\ntemp offset=0\r\n");
  const TCliResult r = RunCli({"record", "--demo", "--samples", "1", "--settings", settings, "-o",
                               dir.filePath(QStringLiteral("x.log"))});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith("molvik-cli: Floating point division by zero\n") ||
              r.Err.endsWith("molvik-cli: Invalid floating point operation\n"))
      << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.log"))));
}

TEST(CliInfo, DemoIdentity) {
  const TCliResult r = RunCli({QStringLiteral("info"), QStringLiteral("--demo")});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.toStdString(), "Version: 1.2\nS/N: MV-000417\n");
  EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
}

class CliNoDevice : public ::testing::TestWithParam<const char*> {};

// On the real platform, on a machine where no Molvik is attached.
TEST_P(CliNoDevice, UsbOpenErrorAndExit2) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("real.log"));
  const QStringList arguments =
      QString::fromLatin1(GetParam()) == QLatin1String("info")
          ? QStringList{QStringLiteral("info")}
          : QStringList{"record", "--samples", "1", "--duration", "2", "-o", log};
  const TCliResult r = RunCli(arguments);
  if (r.ExitCode == 0) GTEST_SKIP() << "a Molvik is attached to this machine";
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err.toStdString(), "molvik-cli: USB OpenError\nno Molvik found\n");
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_FALSE(QFile::exists(log));
}

INSTANTIATE_TEST_SUITE_P(Commands, CliNoDevice, ::testing::Values("record", "info"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
