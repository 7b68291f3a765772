#pragma once
// Runs the built molvik-cli as a separate process, as a user or a script would.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

struct TCliResult {
  bool NormalExit = false;  // not killed by a signal, not timed out
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// The path of the program under test.
QString CliProgram();
// A copy of the program in folder, as a user copies a built program to a folder of its own;
// returns the copy's path.
QString CopyCliProgram(const QString& folder);

// No display and no platform chosen: molvik-cli must not need them.
QProcessEnvironment HeadlessEnvironment();

// Starts program (molvik-cli unless given) with the arguments in the working directory (the
// test's unless given), in the headless environment, with standard input a pipe that is
// closed at once.
void StartCli(QProcess& process, const QStringList& arguments, const QString& workingDirectory = {},
              const QString& program = {});
// Waits for a started process; a process that does not end in time fails the test.
TCliResult FinishCli(QProcess& process, int timeoutMs = 20000);
TCliResult RunCli(const QStringList& arguments, const QString& workingDirectory = {},
                  const QString& program = {});

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
// The lines of a text, without their ends; a last unended line counts.
QList<QByteArray> SplitLines(const QByteArray& text, const QByteArray& end);
