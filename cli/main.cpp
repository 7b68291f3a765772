// molvik-cli: recording, checking and converting logs without a window, on the same
// libraries as the window. Only plot needs Qt's GUI part, and then offscreen.

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <exception>
#include <memory>

#include "CommandLine.h"
#include "DeviceCommands.h"
#include "FileName.h"
#include "LogCommands.h"
#include "PlotCommand.h"
#include "TerminalHost.h"

namespace {

constexpr const char* ProgramHelp =
    "Usage: molvik-cli COMMAND [options] [arguments]\n"
    "Records from the Molvik and reads its logs without a window.\n"
    "\n"
    "Commands:\n"
    "  record   Record a log as the window's Start does (--demo: simulated device).\n"
    "  check    Read logs and summarise them, or name the first line that does not read.\n"
    "  csv      Write a log's rows as CSV to standard output.\n"
    "  plot     Save the window's chart of one or more logs as a JPEG or PNG picture.\n"
    "  info     Print the device's version and serial number.\n"
    "  list     Print every Molvik present: node, serial number, version, access.\n"
    "\n"
    "molvik-cli COMMAND --help describes a command's options.\n";

int RunPlotCommand(int& argc, char** argv, const QStringList& arguments) {
  const std::optional<TPlotRequest> request = ParsePlotArguments(arguments);
  return request ? RunPlot(*request, argc, argv) : ExitOk;
}

int RunCommand(int& argc, char** argv, const QStringList& arguments) {
  if (arguments.isEmpty()) throw EUsageError(QStringLiteral("no command given; see --help"));
  const QString& name = arguments.front();
  const QStringList rest = arguments.mid(1);
  if (name == QLatin1String("plot")) return RunPlotCommand(argc, argv, rest);
  if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
    WriteOut(ProgramHelp);
    return ExitOk;
  }

  const QCoreApplication app(argc, argv);
  if (name == QLatin1String("record")) return RunRecord(rest);
  if (name == QLatin1String("check")) return RunCheck(rest);
  if (name == QLatin1String("csv")) return RunCsv(rest);
  if (name == QLatin1String("info")) return RunInfo(rest);
  if (name == QLatin1String("list")) return RunList(rest);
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
  try {
    return RunCommand(argc, argv, arguments);
  } catch (const EUsageError& e) {
    ReportError(e.what());
    return ExitUsage;
  } catch (const std::exception& e) {
    ReportError(e.what());
    return ExitDevice;
  }
}
