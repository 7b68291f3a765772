/*
 * Runs the program under test as a child process and collects its exit code and both output
 * streams. RunCli joins StartCli and FinishCli; a test that has to prepare the process or signal
 * it while it runs calls the two itself, in that order. Failures are reported to GoogleTest from
 * inside the helpers.
 */
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <QFile>

QString CliProgram() {
  return QStringLiteral(MOLVIK_CLI);
}

QString CopyCliProgram(const QString& folder) {
  const QString program = folder + QStringLiteral("/molvik-cli");
  // QFile::copy never overwrites, so a folder that already holds a molvik-cli fails the test.
  EXPECT_TRUE(QFile::copy(CliProgram(), program));
  return program;
}

QProcessEnvironment HeadlessEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Everything else is inherited, including variables a test has set for the run.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    environment.remove(QString::fromLatin1(name));
  return environment;
}

void StartCli(QProcess& process, const QStringList& arguments, const QString& workingDirectory,
              const QString& program) {
  process.setProcessEnvironment(HeadlessEnvironment());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.start(program.isEmpty() ? CliProgram() : program, arguments);
  ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
  process.closeWriteChannel();
}

TCliResult FinishCli(QProcess& process, int timeoutMs) {
  TCliResult result;
  if (!process.waitForFinished(timeoutMs)) {
    ADD_FAILURE() << "molvik-cli did not end within " << timeoutMs << " ms";
    process.kill();
    // Waits again after the kill, so that the exit code and remaining output are settled before
    // they are read; NormalExit stays false.
    process.waitForFinished();
  } else {
    result.NormalExit = process.exitStatus() == QProcess::NormalExit;
  }
  result.ExitCode = process.exitCode();
  // Only what has not been read yet: a test that took output earlier must prepend it.
  result.Out = process.readAllStandardOutput();
  result.Err = process.readAllStandardError();
  return result;
}

TCliResult RunCli(const QStringList& arguments, const QString& workingDirectory,
                  const QString& program) {
  QProcess process;
  StartCli(process, arguments, workingDirectory, program);
  return FinishCli(process);
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// With end "\r\n", "a\r\nb" gives "a" and "b", "a\r\n" only "a", and an empty text nothing. An
// empty end would never advance begin.
QList<QByteArray> SplitLines(const QByteArray& text, const QByteArray& end) {
  QList<QByteArray> lines;
  qsizetype begin = 0;
  while (begin < text.size()) {
    qsizetype stop = text.indexOf(end, begin);
    if (stop < 0) stop = text.size();
    lines += text.mid(begin, stop - begin);
    begin = stop + end.size();
  }
  return lines;
}
