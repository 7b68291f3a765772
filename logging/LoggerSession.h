#pragma once
// What the main window, the properties dialog and molvik-cli share while the program runs:
// the link to the device, the run's shared fields, the measurement set and the clock. The
// program's start builds one and hands it to each of them.

#include <QString>

#include "DeviceLink.h"
#include "FileLocations.h"
#include "MeasurementSet.h"
#include "RecordingHost.h"
#include "Settings.h"

class TLoggerSession {
 public:
  // settings: the settings file that the run and the properties read and write.
  TLoggerSession(THidPlatform& platform, TClock& clock, TSettingsFile settings)
      : Link(platform), Clock(clock), Settings(std::move(settings)) {}
  TLoggerSession(const TLoggerSession&) = delete;
  TLoggerSession& operator=(const TLoggerSession&) = delete;

  // Reads [Setup] of the settings file; the shared calibration and minimum pause take its
  // values.
  TSetupSettings ReadSettingsIntoState();
  // The shared calibration and minimum pause take these.
  void TakeSettings(const TSettings& settings);

  TDeviceLink Link;
  TLoggerState State;
  TMeasurementSet Set;
  TClock& Clock;
  // Written to Settings.Path(); read from Settings.PathToRead(): the user's file, or the
  // defaults while there is none.
  const TSettingsFile Settings;
};
