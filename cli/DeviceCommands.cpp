/*
 * Turns the command lines of record, info and list into work on a HID platform, real or simulated,
 * that one factory makes. Each command parses first, returns ExitOk when the help was printed, and
 * refuses stray arguments before a platform exists. record then lays its options over the settings
 * file, builds clock, platform, session, host and run on one another, hooks up the callbacks and
 * only then starts the run. info and list work on a device link directly and print once they have
 * everything. Wrong usage leaves as EUsageError, while a device that cannot be opened becomes
 * ExitDevice.
 */
#include "DeviceCommands.h"

#include <QCommandLineOption>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CommandLine.h"
#include "DeviceLink.h"
#include "Errors.h"
#include "FileLocations.h"
#include "HidApiPlatform.h"
#include "LoggerSession.h"
#include "Publishing.h"
#include "RecordingRun.h"
#include "SampleLine.h"
#include "ServiceNotify.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "TerminalHost.h"

namespace {

// The same object is added to a parser and later asked for with isSet, so the two uses cannot
// drift apart in spelling.
const QCommandLineOption DemoOption(
    QStringLiteral("demo"),
    QStringLiteral("Use the simulated device (MOLVIK_DEMO_UNITS, MOLVIK_DEMO_FAULTS, "
                   "MOLVIK_DEMO_SIGNAL and MOLVIK_DEMO_SPEED shape it; see the README)."));
// Added by record and info. list leaves it out, so --serial is an unknown option there.
const QCommandLineOption SerialOption(
    QStringLiteral("serial"),
    QStringLiteral("Only the Molvik with this serial number (see list). Default: the settings "
                   "file's Serial, else the first one found."),
    QStringLiteral("SN"));

// clock: a recording's, which the simulated device then keeps time with; setup: the settings
// it starts with, whose calibration a driven temperature is then reported for.
std::unique_ptr<THidPlatform> MakePlatform(bool demo, TClock* clock = nullptr,
                                           const TSettings* setup = nullptr) {
  // The real platform returns before clock and setup are looked at; both matter to the demo alone.
  if (!demo) return std::make_unique<THidApiPlatform>();
  auto device = std::make_unique<TSimulatedDevice>(static_cast<std::uint32_t>(std::time(nullptr)));
  // Null from info and list, which record nothing; the device's own calibration values then stay.
  if (setup != nullptr) {
    device->Signals.TempOffset = setup->TempOffset;
    device->Signals.TempSensitivity = setup->TempSensitivity;
  }
  try {
    // A variable that is not set arrives as a null pointer. A value that is refused comes back as
    // std::invalid_argument and is turned into a usage error, since the user typed it.
    ConfigureDemoDevice(*device, std::getenv("MOLVIK_DEMO_UNITS"),
                        std::getenv("MOLVIK_DEMO_FAULTS"), std::getenv("MOLVIK_DEMO_SIGNAL"));
  } catch (const std::invalid_argument& e) {
    throw EUsageError(QString::fromUtf8(e.what()));
  }
  // The device keeps a bare pointer to the clock, so the clock must outlive it. RunRecord declares
  // the clock first for that reason.
  if (clock != nullptr) device->ClockMs = [clock] { return clock->MonotonicMs(); };
  return device;
}

// The demo's speed; real time for the device.
int ClockSpeed(bool demo) {
  // The variable is read for the demo alone, so a bad value left in the environment cannot stop a
  // real recording.
  try {
    return demo ? DemoSpeed(std::getenv("MOLVIK_DEMO_SPEED")) : 1;
  } catch (const std::invalid_argument& e) {
    throw EUsageError(QString::fromUtf8(e.what()));
  }
}

// "USB OpenError" and, on a line of its own, why.
void ReportOpenError(const EOpenError& e) {
  ReportError(e.Detail().empty() ? std::string("USB OpenError") : "USB OpenError\n" + e.Detail());
}

// Only the first stray argument is named: with "a b" left over, the message quotes a.
void RefuseArguments(const TCommandParser& command, const QStringList& arguments) {
  if (!arguments.isEmpty())
    throw EUsageError(command.Command() +
                      QStringLiteral(": unexpected argument '%1'").arg(arguments.front()));
}

// Takes the whole text or nothing: "10" gives 10, while "0", "-3", "1.5", an empty text and a
// number too large for 64 bits all end in the usage error.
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
  // Qt also reads "inf" and "nan" as numbers. A nan is false in every comparison below, so only
  // the isfinite test stops it.
  const double seconds = text.toDouble(&ok);
  // Up to some thirty years: beyond that the milliseconds would not stay exact.
  if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
    throw EUsageError(
        QStringLiteral("record: --duration wants a number of seconds above 0, not '%1'").arg(text));
  // Rounds to the nearest millisecond: 1.5 gives 1500. A tiny duration such as 0.0004 rounds to 0
  // and is raised to 1, so that a limit the user asked for is never zero.
  return std::max<std::int64_t>(1, std::llround(seconds * 1000));
}

}  // namespace

// Runs in three stages: check the command line, wire up the objects, then run and settle the exit
// code. The clock, platform, session, host and run are declared in the order they depend on each
// other, so they are destroyed in the reverse order. Keep that order when adding an object that
// others point to.
int RunRecord(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("record"),
      QStringLiteral("Records as the window's Start does, with the same settings file and log\n"
                     "format, until the sample count or the duration is reached or\n"
                     "SIGINT/SIGTERM (Ctrl-C) arrives. The log is the record: each line is\n"
                     "also printed as it is written, but a standard output that fails (full,\n"
                     "closed, a pipe whose reader has gone) only ends the printing, with one\n"
                     "warning; the run goes on. Exit 0 only when every line is in the log.\n"
                     "The device's version and serial number go to standard error. A device\n"
                     "that goes away is looked for again about once a second (standard error\n"
                     "says when); once back it records into the same log. What happens\n"
                     "during the run (start, device lost and back, notes, stop) goes to\n"
                     "NAME.events beside NAME.log, one event a line; the note command adds to\n"
                     "it. The alarms of [Alarms] in the settings file are told on standard\n"
                     "error and in the events file, run its Command and, when publishing, are\n"
                     "kept on the broker as TOPIC/alarm/RULE; they never change the exit status.\n"
                     "With --resume an existing log is recorded on into, as after a power cut:\n"
                     "its time goes on from the events file's start, so the hole shows."));
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                  QStringLiteral("The log file (\".log\" is added unless it ends "
                                                 "so). Default: New<N>.log in the current folder."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption samples({QStringLiteral("n"), QStringLiteral("samples")},
                                   QStringLiteral("Stop after N samples."), QStringLiteral("N"));
  const QCommandLineOption duration({QStringLiteral("d"), QStringLiteral("duration")},
                                    QStringLiteral("Stop after that many seconds."),
                                    QStringLiteral("SECONDS"));
  const QCommandLineOption force({QStringLiteral("f"), QStringLiteral("force")},
                                 QStringLiteral("Replace an existing log without asking."));
  const QCommandLineOption resume(
      QStringLiteral("resume"),
      QStringLiteral("Record on into the log of -o when it exists (one that does not is started): "
                     "its lines are kept, a torn last line is cut off, and the time goes on from "
                     "the start in NAME.events (without one, from the last line and the time the "
                     "log was last written). The hole gets a \"resumed\" event. Another unit's "
                     "log is refused."));
  const QCommandLineOption settings(QStringLiteral("settings"),
                                    QStringLiteral("The settings file. Default: Molvik.ini "
                                                   "beside the program, or for an installed one\n"
                                                   "~/.config/molvik/Molvik.ini, read from\n"
                                                   "/etc/xdg/molvik/ while that does not exist."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                QStringLiteral("Also publish every sample to this MQTT broker "
                                               "(mqtt://host:1883 or mqtts://host:8883). Default: "
                                               "URL in [MQTT] of the settings file. The password "
                                               "comes from PasswordFile there or from "
                                               "MOLVIK_MQTT_PASSWORD."),
                                QStringLiteral("URL"));
  const QCommandLineOption topic(QStringLiteral("topic"),
                                 QStringLiteral("The topic samples and status go under. Default: "
                                                "Topic in [MQTT], else molvik/<host name>."),
                                 QStringLiteral("TOPIC"));
  const QCommandLineOption mqttFormat(
      QStringLiteral("format"),
      QStringLiteral("json, or influx: each sample also as InfluxDB line protocol on "
                     "TOPIC/influx. Default: Format in [MQTT], else json."),
      QStringLiteral("FORMAT"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("Do not print the lines, only write the log."));
  QCommandLineParser& parser = command.Parser();
  parser.addOptions({DemoOption, SerialOption, output, samples, duration, force, resume, settings,
                     quiet, mqtt, topic, mqttFormat});
  if (!command.Parse(arguments)) return ExitOk;
  RefuseArguments(command, parser.positionalArguments());
  // These checks come before the settings file is read, so a contradictory command line is refused
  // the same way whatever that file holds.
  if (parser.isSet(resume) && !parser.isSet(output))
    throw EUsageError(QStringLiteral("record: --resume wants the log's name (-o FILE)"));
  if (parser.isSet(resume) && parser.isSet(force))
    throw EUsageError(
        QStringLiteral("record: --resume keeps the log, --force replaces it: "
                       "give one of them"));
  // A limit without its option keeps the default of TStopLimits. Both options may be given
  // together.
  TStopLimits limits;
  if (parser.isSet(samples))
    limits.Samples = PositiveCount(QStringLiteral("samples"), parser.value(samples));
  if (parser.isSet(duration)) limits.DurationMs = DurationMs(parser.value(duration));

  // The window's settings file; but logs are named where the user is, as a command's are.
  const TSettingsFile settingsFile = parser.isSet(settings) ? TSettingsFile(parser.value(settings))
                                                            : LocationsOfThisProgram().Settings();

  // Read once here for the MQTT values and the demo's calibration. The session below gets the file
  // object itself, not these values.
  const TSettingsValues settingsValues = ReadSettingsFile(settingsFile.PathToRead());
  // A copy that the options below overwrite, so an option wins over the file for this run.
  TMqttSettings mqttSettings = settingsValues.Mqtt;
  if (parser.isSet(mqtt)) {
    mqttSettings.Url = parser.value(mqtt);
    try {
      // Called only for its exception; the result is dropped. A URL that comes from the settings
      // file is not checked here: if it is refused when the publisher starts, that is reported and
      // the recording goes on.
      ParseBrokerUrl(mqttSettings.Url);  // a mistyped address is a usage error, before recording
    } catch (const EMqttConfigError& e) {
      throw EUsageError(QStringLiteral("record: --mqtt: ") + QString::fromStdString(e.what()));
    }
  }
  if (parser.isSet(topic)) mqttSettings.Topic = parser.value(topic);
  if (parser.isSet(mqttFormat)) {
    // Compared in lower case only, so "JSON" is refused. This tests the option's value, not a
    // Format read from the settings file.
    const QString format = parser.value(mqttFormat);
    if (format != QLatin1String("json") && format != QLatin1String("influx"))
      throw EUsageError(
          QStringLiteral("record: --format: '%1' is neither json nor influx").arg(format));
    mqttSettings.Format = format;
  }

  // The session, the host and the simulated device share this one clock, so a faster demo speeds
  // them up together.
  TTerminalClock clock(ClockSpeed(parser.isSet(DemoOption)));
  const std::unique_ptr<THidPlatform> platform =
      MakePlatform(parser.isSet(DemoOption), &clock, &settingsValues.Setup);
  TLoggerSession session(*platform, clock, settingsFile);
  TTerminalHost host(session.State, clock, parser.value(output), parser.isSet(force), limits,
                     !parser.isSet(quiet));
  // The host keeps a pointer to it, so it has to stay in this scope until the run is over.
  TServiceNotifier service;
  host.Service = &service;
  // Logs are placed relative to the folder the command was started in, not the one that holds the
  // settings file.
  TRecordingRun run(session, host, QDir::currentPath());
  run.RequestedSerial = parser.value(SerialOption).toStdString();
  run.Resume = parser.isSet(resume);
  // The demo's signals and outages go on at the log's time, as a real unit's world does.
  if (auto* simulated = dynamic_cast<TSimulatedDevice*>(platform.get()))
    run.OnResumed = [simulated](std::int64_t elapsedMs) { simulated->GoOnAt(elapsedMs); };
  // The log is the record: a publishing set-up that does not work is told and recording goes on.
  std::unique_ptr<TMqttPublisher> publisher;
  // When this throws, publisher stays null, and each later test of it then skips the publishing.
  // The run itself does not depend on it.
  try {
    publisher = StartMqttPublisher(
        mqttSettings, [](const std::string& text) { ReportError(ShownControls(text)); });
  } catch (const EMqttConfigError& e) {
    ReportError("MQTT: " + ShownControls(e.what()) + "; samples are not published");
  }
  if (publisher) {
    // The callbacks hold publisher by reference, not the object it points to, and are set before
    // Start so that the first phase and event are not missed.
    host.OnRunPhase = [&publisher](TRunPhase phase) { publisher->SetStatus(StatusOfPhase(phase)); };
    run.OnEvent = [&publisher, &run](const TEventRecord& event) {
      PublishRunEvent(*publisher, run, event);
    };
    // Passes a plain pointer; the ownership stays with publisher in this function.
    PublishAlarmStates(run, publisher.get());
  }
  // Set with or without a publisher, since the host needs each line and the set must be emptied
  // either way. The host gets the line before the broker does. The capture binds set to the
  // session's own object; a copy would leave the real one growing.
  run.OnLineWritten = [&host, &set = session.Set, &publisher, &run](const std::string& line) {
    host.LineWritten(line);
    if (publisher) PublishWrittenLine(*publisher, run, line);
    // Nothing shows the set here: emptying it keeps a recording of months in constant memory.
    set.Clear();
  };

  // Done before Start, so that a stop signal is caught from the first moment of the run.
  // StopSignalCaught is read again when the publisher is closed.
  InstallStopSignalHandlers();
  int exitCode = ExitOk;
  try {
    // Returns when the run is over. The two kinds of failure caught below become an exit code
    // instead of leaving the function, so the steps after them, closing the publisher included,
    // still take place.
    run.Start();
  } catch (const EOpenError& e) {
    ReportOpenError(e);
    exitCode = ExitDevice;
  } catch (const EMolvikError& e) {
    // The log's name is in it as the user gave it.
    ReportError(ShownControls(e.what()));
    exitCode = ExitDevice;
  }
  // A declined log counts only when nothing worse happened: ExitDevice from a failed run is kept.
  if (exitCode == ExitOk && host.Declined()) exitCode = ExitFailed;
  // The log is complete now: a stop that runs out of time while the broker is served does not
  // make it look lost.
  SetOverdueStopExitCode(exitCode);
  if (publisher) {
    // What waits gets a few seconds to reach a connected broker; the log has it all anyway.
    // After a stop signal only what fits in the second the stop is granted.
    publisher->Close(StopSignalCaught ? 300 : 5000);
  }
  return exitCode;
}

// Nothing is printed to standard output until both texts have been read, so a device that fails
// halfway leaves no partial answer there.
int RunInfo(const QStringList& arguments) {
  TCommandParser command(QStringLiteral("info"),
                         QStringLiteral("Opens the device and prints its version and serial "
                                        "number."));
  command.Parser().addOptions({DemoOption, SerialOption});
  if (!command.Parse(arguments)) return ExitOk;
  RefuseArguments(command, command.Parser().positionalArguments());

  // No clock and no settings are passed, so a simulated device keeps its own time and calibration.
  const std::unique_ptr<THidPlatform> platform = MakePlatform(command.Parser().isSet(DemoOption));
  TDeviceLink link(*platform);
  const std::string wanted = command.Parser().value(SerialOption).toStdString();
  // Opening reports failure by its result, not by an exception. The reason is then built from the
  // link, which still knows what went wrong, and the serial number asked for.
  if (link.OpenMolvik(wanted) != OpenResultOk) {
    ReportOpenError(OpenErrorFor(link, wanted));
    return ExitDevice;
  }
  const TDeviceVersion version = link.ReadDeviceVersion();
  const std::string serial = link.ReadSerialNumber();
  // Closed before printing, so that a slow reader of the output does not keep the device open.
  link.CloseDevice();
  // The texts of the window's status bar.
  WriteOut((VersionStatusText(version) + '\n' + SerialStatusText(serial) + '\n').toStdString());
  return ExitOk;
}

// Finding no unit is a failure for scripts, while a unit this user may not open still counts as
// found.
int RunList(const QStringList& arguments) {
  TCommandParser command(QStringLiteral("list"),
                         QStringLiteral("Prints every Molvik present, one a line: its node, serial "
                                        "number (\"-\"\nwhen it has none), version, and "
                                        "whether this user may open it, separated\nby tabs. Exit "
                                        "0 when one is found, 2 when none."));
  command.Parser().addOption(DemoOption);
  if (!command.Parse(arguments)) return ExitOk;
  RefuseArguments(command, command.Parser().positionalArguments());

  const std::unique_ptr<THidPlatform> platform = MakePlatform(command.Parser().isSet(DemoOption));
  TDeviceLink link(*platform);
  const std::vector<TMolvikUnit> units = link.ListMolviks();
  std::string text;
  for (const TMolvikUnit& unit : units) {
    // A unit without a serial number, version 1.5, that may be opened gives its node, "-", "1.5"
    // and "may open". The "-" keeps the number of columns the same for scripts that split at tabs.
    // The minor number is not padded: 1 and 5 give "1.5", not "1.05".
    text += unit.Path + '\t' + (unit.SerialNumber.empty() ? "-" : unit.SerialNumber) + '\t' +
            std::to_string(unit.Version.Major) + '.' + std::to_string(unit.Version.Minor) + '\t' +
            (unit.MayOpen ? "may open" : "no permission (install the udev rule, see the README)") +
            '\n';
  }
  // Written before the test for no units. If standard output fails, the exception leaves from here
  // and the command ends with ExitFailed, even when the list is empty.
  WriteOut(text);
  if (units.empty()) {
    ReportError("no Molvik found");
    return ExitDevice;
  }
  return ExitOk;
}
