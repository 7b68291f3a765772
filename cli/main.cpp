// molvik-cli: recording, checking and converting logs without a window, on the same
// libraries as the window. The command word picks a row of the command table.

#include <QStringList>
#include <csignal>
#include <string>

#include "CommandLine.h"
#include "CommandTable.h"
#include "FileName.h"

namespace {

int RunCommand(int& argc, char** argv, const QStringList& arguments) {
  if (arguments.isEmpty()) throw EUsageError(QStringLiteral("no command given; see --help"));
  const QString& name = arguments.front();
  if (const TCommand* command = FindCommand(name))
    return command->Run(argc, argv, arguments.mid(1));
  if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
    WriteOut(ProgramHelp());
    return ExitOk;
  }
  if (name == QLatin1String("--version")) {
    WriteOut(std::string(ProgramName) + ' ' + MOLVIK_VERSION + '\n');
    return ExitOk;
  }
  if (name.startsWith(QLatin1Char('-')))
    throw EUsageError(QStringLiteral("unknown option '%1'; see --help").arg(name));
  throw EUsageError(QStringLiteral("unknown command '%1'; see --help").arg(name));
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  // A write past the file size limit then fails with EFBIG, which ends a recording with an
  // error and whole lines, instead of killing the program in the middle of one.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every byte kept: a file name that is not UTF-8 must still name the same file. Read here,
  // since plot needs them before its application exists.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments += DecodeFileName(argv[i]);
  return RunReportingErrors([&] { return RunCommand(argc, argv, arguments); });
}
