// molvik-cli-device.so: record, info and list, on the device, the recording run and MQTT.
#include <QCoreApplication>

#include "CommandLine.h"
#include "CommandModule.h"
#include "DeviceCommands.h"

int RunModuleCommand(int& argc, char** argv, const QString& name, const QStringList& rest) {
  const QCoreApplication app(argc, argv);
  if (name == QLatin1String("record")) return RunRecord(rest);
  if (name == QLatin1String("info")) return RunInfo(rest);
  if (name == QLatin1String("list")) return RunList(rest);
  throw EUsageError(QStringLiteral("unknown command '%1'; see --help").arg(name));
}
