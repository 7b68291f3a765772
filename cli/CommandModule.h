#pragma once
// The commands that need the device, the chart or MQTT (record, info, list, plot) live in
// modules that molvik-cli loads only for them: check and csv then start on Qt Core alone, in
// a third of the time, instead of loading Qt's GUI libraries, QCustomPlot and OpenSSL.

#include <QStringList>

// The two modules: the chart's (plot) and the device's (record, info, list), so that neither
// loads the other's libraries.
inline constexpr const char* PlotModuleFile = "molvik-cli-plot.so";
inline constexpr const char* DeviceModuleFile = "molvik-cli-device.so";
inline constexpr const char* CommandModuleEntry = "MolvikRunModuleCommand";

// What molvik-cli hands the module: its command line, the command word first, and what it
// found out before the module was loaded (the module has its own copy of that state).
struct TModuleCall {
  int* Argc;
  char** Argv;
  const QStringList* Arguments;
  bool StandardOutputClosed;
};

// Runs the call and returns the exit code; reports its own errors.
extern "C" {
using TModuleCommand = int(const TModuleCall* call);
}

// The module that carries a command; nullptr for the commands molvik-cli runs itself.
inline const char* ModuleOfCommand(const QString& name) {
  if (name == QLatin1String("plot")) return PlotModuleFile;
  for (const char* command : {"record", "info", "list"})
    if (name == QLatin1String(command)) return DeviceModuleFile;
  return nullptr;
}

// Each module's own: its command (the word, and the rest of the command line) run, its exit
// code returned. CommandModule.cpp, in both, is the entry around it.
int RunModuleCommand(int& argc, char** argv, const QString& name, const QStringList& rest);
