#include "DeviceCommands.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include "CommandLine.h"
#include "DeviceLink.h"
#include "Errors.h"
#include "FileName.h"
#include "HidApiPlatform.h"
#include "LoggerSession.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "TerminalHost.h"

namespace {

const QCommandLineOption DemoOption(QStringLiteral("demo"),
                                    QStringLiteral("Use the simulated device."));

std::unique_ptr<THidPlatform> MakePlatform(bool demo) {
  if (demo)
    return std::make_unique<TSimulatedDevice>(static_cast<std::uint32_t>(std::time(nullptr)));
  return std::make_unique<THidApiPlatform>();
}

void RefuseArguments(const TCommandParser& command, const QStringList& arguments) {
  if (!arguments.isEmpty())
    throw EUsageError(command.Command() +
                      QStringLiteral(": unexpected argument '%1'").arg(arguments.front()));
}

std::int64_t PositiveCount(const QString& option, const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < 1)
    throw EUsageError(
        QStringLiteral("record: --%1 wants a whole number above 0, not '%2'").arg(option, text));
  return value;
}

std::int64_t DurationMs(const QString& text) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  // Up to some thirty years: beyond that the milliseconds would not stay exact.
  if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
    throw EUsageError(
        QStringLiteral("record: --duration wants a number of seconds above 0, not '%1'").arg(text));
  return std::max<std::int64_t>(1, std::llround(seconds * 1000));
}

}  // namespace

int RunRecord(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("record"),
      QStringLiteral("Records as the window's Start does, with the same settings file, log name\n"
                     "and log format, until the sample count or the duration is reached or\n"
                     "SIGINT/SIGTERM (Ctrl-C) arrives. The log is the record: each line is\n"
                     "also printed as it is written, but a standard output that fails (full,\n"
                     "closed, a pipe whose reader has gone) only ends the printing, with one\n"
                     "warning; the run goes on. Exit 0 only when every line is in the log.\n"
                     "The device's version and serial number go to standard error."));
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                  QStringLiteral("The log file (\".log\" is added unless it ends "
                                                 "so). Default: New<N>.log beside the program."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption samples({QStringLiteral("n"), QStringLiteral("samples")},
                                   QStringLiteral("Stop after N samples."), QStringLiteral("N"));
  const QCommandLineOption duration({QStringLiteral("d"), QStringLiteral("duration")},
                                    QStringLiteral("Stop after that many seconds."),
                                    QStringLiteral("SECONDS"));
  const QCommandLineOption force({QStringLiteral("f"), QStringLiteral("force")},
                                 QStringLiteral("Replace an existing log without asking."));
  const QCommandLineOption settings(QStringLiteral("settings"),
                                    QStringLiteral("The settings file. Default: Molvik.ini "
                                                   "beside the program."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("Do not print the lines, only write the log."));
  QCommandLineParser& parser = command.Parser();
  parser.addOptions({DemoOption, output, samples, duration, force, settings, quiet});
  if (!command.Parse(arguments)) return ExitOk;
  RefuseArguments(command, parser.positionalArguments());
  TStopLimits limits;
  if (parser.isSet(samples))
    limits.Samples = PositiveCount(QStringLiteral("samples"), parser.value(samples));
  if (parser.isSet(duration)) limits.DurationMs = DurationMs(parser.value(duration));

  // The window keeps its settings and automatic names beside the executable; so does this.
  const QString programFolder = ProgramFolder();
  const QString settingsPath =
      parser.isSet(settings) ? parser.value(settings) : SettingsPathIn(programFolder);

  const std::unique_ptr<THidPlatform> platform = MakePlatform(parser.isSet(DemoOption));
  TTerminalClock clock;
  TLoggerSession session(*platform, clock, settingsPath);
  TTerminalHost host(session.State, clock, parser.value(output), parser.isSet(force), limits,
                     !parser.isSet(quiet));
  TRecordingRun run(session, host, programFolder);
  run.OnLineWritten = [&host, &set = session.Set](const std::string& line) {
    host.LineWritten(line);
    // Nothing shows the set here: emptying it keeps a recording of months in constant memory.
    set.Clear();
  };

  InstallStopSignalHandlers();
  try {
    run.Start();
  } catch (const EMolvikError& e) {
    ReportError(e.what());
    return ExitDevice;
  }
  return host.Declined() ? ExitFailed : ExitOk;
}

int RunInfo(const QStringList& arguments) {
  TCommandParser command(QStringLiteral("info"),
                         QStringLiteral("Opens the device and prints its version and serial "
                                        "number."));
  command.Parser().addOption(DemoOption);
  if (!command.Parse(arguments)) return ExitOk;
  RefuseArguments(command, command.Parser().positionalArguments());

  const std::unique_ptr<THidPlatform> platform = MakePlatform(command.Parser().isSet(DemoOption));
  TDeviceLink link(*platform);
  if (link.OpenMolvik() != OpenResultOk) {
    ReportError("USB OpenError");
    return ExitDevice;
  }
  const TDeviceVersion version = link.ReadDeviceVersion();
  const std::string serial = link.ReadSerialNumber();
  link.CloseDevice();
  // The texts of the window's status bar.
  WriteOut((VersionStatusText(version) + '\n' + SerialStatusText(serial) + '\n').toStdString());
  return ExitOk;
}
