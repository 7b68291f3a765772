/*
 * One constant array drives both the word lookup and the help text, so the order of its rows is
 * the order the help shows. A row's runner is a plain function pointer: most rows use a template
 * that makes the application object and then hands over the arguments, while plot parses first and
 * makes no application when there is nothing to draw.
 */
#include "CommandTable.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

#include "CommandLine.h"
#include "DeviceCommands.h"
#include "LogCommands.h"
#include "NoteCommand.h"
#include "PlotCommand.h"

namespace {

// The commands that need no more than Qt Core's application.
template <int (*Run)(const QStringList&)>
int RunInCoreApplication(int& argc, char** argv, const QStringList& arguments) {
  // Lives until Run returns. Qt keeps a reference to argc, which is why the count is passed by
  // reference all the way down.
  const QCoreApplication app(argc, argv);
  return Run(arguments);
}

// plot reads its command line before it makes its QApplication, so that a usage error or
// the help is all that is printed.
int RunPlotCommand(int& argc, char** argv, const QStringList& arguments) {
  const std::optional<TPlotRequest> request = ParsePlotArguments(arguments);
  // An empty request ends in ExitOk without reaching RunPlot.
  return request ? RunPlot(*request, argc, argv) : ExitOk;
}

constexpr TCommand CommandTable[] = {
    {"record", "Record a log as the window's Start does (--demo: simulated device).",
     RunInCoreApplication<RunRecord>},
    {"check", "Summarise logs and their events, or name the first line that does not read.",
     RunInCoreApplication<RunCheck>},
    {"csv", "Write a log's rows or its events as CSV to standard output.",
     RunInCoreApplication<RunCsv>},
    {"plot", "Save the window's chart of one or more logs as a JPEG or PNG picture.",
     RunPlotCommand},
    {"note", "Add a note to a log's events file: now while it is recorded, or --at TIME.",
     RunInCoreApplication<RunNote>},
    {"info", "Print the device's version and serial number.", RunInCoreApplication<RunInfo>},
    {"list", "Print every Molvik present: node, serial number, version, access.",
     RunInCoreApplication<RunList>},
};

// The column the summaries start in, after "  " and the longest name.
constexpr std::size_t NameWidth = 9;

}  // namespace

std::span<const TCommand> Commands() {
  return CommandTable;
}

const TCommand* FindCommand(const QString& name) {
  // The match is exact and case-sensitive: "csv" finds its row, "CSV" finds none.
  const auto row =
      std::find_if(std::begin(CommandTable), std::end(CommandTable),
                   [&name](const TCommand& c) { return name == QLatin1String(c.Name); });
  return row == std::end(CommandTable) ? nullptr : row;
}

std::string ProgramHelp() {
  std::string help =
      "Usage: molvik-cli COMMAND [options] [arguments]\n"
      "Records from the Molvik and reads its logs without a window.\n"
      "\n"
      "Commands:\n";
  for (const TCommand& command : CommandTable) {
    std::string name = command.Name;
    // Pads "record" (6) to 9 characters, so three spaces follow it. A name of 9 or more gets one
    // space: its summary starts further right but never touches it.
    name.resize(std::max(NameWidth, name.size() + 1), ' ');
    help += "  " + name + command.Summary + '\n';
  }
  help +=
      "\n"
      "Options:\n"
      "  -h, --help  Print this help.\n"
      "  --version   Print the version.\n"
      "\n"
      "molvik-cli COMMAND --help describes a command's options.\n";
  return help;
}
