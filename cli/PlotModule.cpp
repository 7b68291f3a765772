// molvik-cli-plot.so: plot, on the window's chart drawn offscreen.
#include <optional>

#include "CommandLine.h"
#include "CommandModule.h"
#include "PlotCommand.h"

int RunModuleCommand(int& argc, char** argv, const QString& name, const QStringList& rest) {
  if (name != QLatin1String("plot"))
    throw EUsageError(QStringLiteral("unknown command '%1'; see --help").arg(name));
  // plot makes its own QApplication, after its command line has been read.
  const std::optional<TPlotRequest> request = ParsePlotArguments(rest);
  return request ? RunPlot(*request, argc, argv) : ExitOk;
}
