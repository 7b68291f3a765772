// record where the log is at risk: a failing standard output, a file size limit, two
// recorders at once, a settings file or a log that is no regular file, a name that is not
// UTF-8. The demo recordings take real time: about 0.9 s per sample.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "CaseName.h"
#include "CliProcess.h"
#include "ScopedVariable.h"

namespace {

const QRegularExpression SampleLinePattern(
    QStringLiteral(R"(^\d\d:\d\d:\d\d \d+\.\d{3} -?\d{2,}\.\d \d*\.\d$)"));

// Every line whole, CR LF ended, and as many as asked for.
void ExpectWholeLines(const QByteArray& log, int count) {
  EXPECT_TRUE(log.endsWith("\r\n")) << log.toStdString();
  const QList<QByteArray> lines = SplitLines(log, "\r\n");
  EXPECT_EQ(lines.size(), count) << log.toStdString();
  for (const QByteArray& line : lines)
    EXPECT_TRUE(SampleLinePattern.match(QString::fromLatin1(line)).hasMatch()) << line.data();
}

struct TEchoCase {
  const char* Name;
  const char* Redirect;  // shell text after the command
  bool Warning;          // one warning about standard output on stderr
};

class CliRecordEcho : public testing::TestWithParam<TEchoCase> {};

// The log is the record: whatever happens to standard output, the run goes on to its count.
TEST_P(CliRecordEcho, FailingStandardOutputNeverShortensTheLog) {
  const TEchoCase& c = GetParam();
  QTemporaryDir dir;
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  const QString log = dir.filePath(QStringLiteral("echo.log"));
  const QString script =
      QStringLiteral("\"$0\" record --demo -n 3 -o \"$1\" %1; echo \"exit ${PIPESTATUS[0]}\" >&2")
          .arg(QString::fromLatin1(c.Redirect));
  const TCliResult r = RunCli({"-c", script, CliProgram(), log}, {}, QStringLiteral("bash"));
  ASSERT_TRUE(r.NormalExit);
  EXPECT_TRUE(r.Err.endsWith("exit 0\n")) << r.Err.toStdString();
  ExpectWholeLines(ReadBytes(log), 3);
  EXPECT_EQ(r.Err.count("standard output"), c.Warning ? 1 : 0) << r.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliRecordEcho,
    testing::Values(TEchoCase{"Closed", ">&-", true}, TEchoCase{"Full", ">/dev/full", true},
                    // head leaves after the first line; the next line finds no reader.
                    TEchoCase{"ReaderGone", "| head -n 1 >/dev/null", true},
                    TEchoCase{"Quiet", "--quiet >/dev/full", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliRecord, QuietWritesOnlyTheLog) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("quiet.log"));
  const TCliResult r = RunCli({"record", "--demo", "-n", "2", "--quiet", "-o", log});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
  ExpectWholeLines(ReadBytes(log), 2);
}

// ulimit -f: the write that crosses the limit is cut short and the next fails with EFBIG; the
// program is not killed by SIGXFSZ, says why it stopped, and the log keeps whole lines.
TEST(CliRecord, FileSizeLimitEndsTheRunWithWholeLines) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("x.log"));
  QProcess process;
  // A line is 25 or 26 bytes: the second crosses the limit.
  process.setChildProcessModifier([] {
    const rlimit limit{40, 40};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  StartCli(process, {"record", "--demo", "-n", "5", "-o", dir.filePath(QStringLiteral("x"))});
  const TCliResult r = FinishCli(process);
  ASSERT_TRUE(r.NormalExit) << "killed by a signal";
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith("molvik-cli: " + QFile::encodeName(log) + ": File too large\n"))
      << r.Err.toStdString();
  ExpectWholeLines(ReadBytes(log), 1);
}

// Two recorders started together. In one folder both choose New1.log; the second to create
// it takes New2.log. Into one named file the second is refused and writes nothing.
TEST(CliRecord, TwoRecordersNeverShareALog) {
  QTemporaryDir dir;
  const QString program = CopyCliProgram(dir.path());
  const QString named = dir.filePath(QStringLiteral("x.log"));
  const QStringList automatic{"record", "--demo", "-n", "3"};
  const QStringList intoNamed{"record", "--demo", "-n", "3", "--force", "-o", named};

  std::unique_ptr<QProcess> processes[4];
  for (int i = 0; i < 4; ++i) {
    processes[i] = std::make_unique<QProcess>();
    // Automatic names go where the command runs.
    StartCli(*processes[i], i < 2 ? automatic : intoNamed, dir.path(), program);
  }
  TCliResult results[4];
  for (int i = 0; i < 4; ++i) results[i] = FinishCli(*processes[i]);

  // Each automatic log holds exactly what its own recorder printed.
  QList<QByteArray> logs{ReadBytes(dir.filePath(QStringLiteral("New1.log"))),
                         ReadBytes(dir.filePath(QStringLiteral("New2.log")))};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].ExitCode, 0) << results[i].Err.toStdString();
    const QByteArray asLog = results[i].Out.replace("\n", "\r\n");
    EXPECT_TRUE(logs.removeOne(asLog)) << asLog.toStdString();
  }
  for (const QByteArray& log : {ReadBytes(dir.filePath(QStringLiteral("New1.log"))),
                                ReadBytes(dir.filePath(QStringLiteral("New2.log")))})
    ExpectWholeLines(log, 3);

  const int winner = results[2].ExitCode == 0 ? 2 : 3;
  const TCliResult& loser = results[5 - winner];
  EXPECT_EQ(loser.ExitCode, 2);
  EXPECT_TRUE(loser.Err.endsWith("molvik-cli: " + QFile::encodeName(named) +
                                 " is being recorded by another program\n"))
      << loser.Err.toStdString();
  EXPECT_TRUE(loser.Out.isEmpty());
  ExpectWholeLines(ReadBytes(named), 3);
  EXPECT_EQ(ReadBytes(named), QByteArray(results[winner].Out).replace("\n", "\r\n"));
}

// A FIFO as the settings file: refused at once instead of waiting for a writer.
TEST(CliRecord, SettingsFileMustBeARegularFile) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString log = dir.filePath(QStringLiteral("x.log"));
  const TCliResult r =
      RunCli({"record", "--demo", "-n", "1", "--settings", fifo, "-o", log}, {}, {});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith("molvik-cli: " + QFile::encodeName(fifo) + ": not a regular file\n"))
      << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(log));
}

// A FIFO that nobody reads as the log: an error naming it, not a wait for ever.
TEST(CliRecord, FifoWithoutReaderAsTheLogIsAnError) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const TCliResult r = RunCli({"record", "--demo", "-n", "1", "-o", fifo});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.endsWith(": No such device or address\n")) << r.Err.toStdString();
}

// Names are the bytes given, also where they are not UTF-8: the log is written under that
// very name, and a missing folder of such a name is named in the error as it was given.
TEST(CliRecord, NameThatIsNotUtf8IsUsedAsGiven) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  const TCliResult r = RunCli(
      {"-c", "\"$0\" record --demo -n 1 --quiet -o \"$1/r$(printf '\\351')sum$(printf '\\351')\"",
       CliProgram(), dir.path()},
      {}, QStringLiteral("bash"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // Qt lists no such names, and QTemporaryDir could not remove it.
  EXPECT_EQ(::unlink((folder + "/r\xe9sum\xe9.log").constData()), 0) << "not under its own name";
  EXPECT_EQ(::unlink((folder + "/r\xe9sum\xe9.events").constData()), 0) << "events not beside it";
  EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

  const TCliResult missing = RunCli(
      {"-c", "\"$0\" record --demo -n 1 -o \"$1/n$(printf '\\377')/x\"", CliProgram(), dir.path()},
      {}, QStringLiteral("bash"));
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_TRUE(missing.Err.endsWith(folder + "/n\xff/x.log: Path not found\n"))
      << missing.Err.toStdString();
}

TEST(CliCheck, NameThatIsNotUtf8IsReadAsGiven) {
  QTemporaryDir dir;
  const QByteArray name = QFile::encodeName(dir.path()) + "/bad\xff.log";
  {
    QFile f;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    f.write("00:00:01 1.000 20.0 3.0\r\n");
  }
  const TCliResult r =
      RunCli({"-c", "\"$0\" check \"$1/bad$(printf '\\377').log\"", CliProgram(), dir.path()}, {},
             QStringLiteral("bash"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.contains(name)) << r.Out.toStdString();
  ::unlink(name.constData());
}

}  // namespace
