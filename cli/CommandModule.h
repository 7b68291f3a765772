#pragma once
// The commands that need the device, the chart or MQTT (record, info, list, plot) live in a
// module that molvik-cli loads only for them: check and csv then start on Qt Core alone, in
// a third of the time, instead of loading Qt's GUI libraries, QCustomPlot and OpenSSL.

#include <QStringList>

inline constexpr const char* CommandModuleFile = "molvik-cli-commands.so";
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

// True for a command that the module carries.
inline bool IsModuleCommand(const QString& name) {
  for (const char* command : {"record", "info", "list", "plot"})
    if (name == QLatin1String(command)) return true;
  return false;
}
