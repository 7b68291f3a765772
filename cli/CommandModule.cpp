#include "CommandModule.h"

#include <QCoreApplication>
#include <optional>
#include <type_traits>

#include "CommandLine.h"
#include "DeviceCommands.h"
#include "PlotCommand.h"

namespace {

int RunCommand(int& argc, char** argv, const QStringList& arguments) {
  const QString& name = arguments.front();
  const QStringList rest = arguments.mid(1);
  if (name == QLatin1String("plot")) {
    // plot makes its own QApplication, after its command line has been read.
    const std::optional<TPlotRequest> request = ParsePlotArguments(rest);
    return request ? RunPlot(*request, argc, argv) : ExitOk;
  }
  const QCoreApplication app(argc, argv);
  if (name == QLatin1String("record")) return RunRecord(rest);
  if (name == QLatin1String("info")) return RunInfo(rest);
  if (name == QLatin1String("list")) return RunList(rest);
  throw EUsageError(QStringLiteral("unknown command '%1'; see --help").arg(name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int MolvikRunModuleCommand(
    const TModuleCall* call) {
  static_assert(std::is_same_v<decltype(MolvikRunModuleCommand), TModuleCommand>);
  StandardOutputClosed = call->StandardOutputClosed;
  return RunReportingErrors([&] { return RunCommand(*call->Argc, call->Argv, *call->Arguments); });
}
