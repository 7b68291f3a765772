#pragma once
// The properties dialog's work on the device and the settings, without widgets: the live
// reading and the multiplier of a channel, and the thresholds, minimum pause and calibration
// stored in the settings file and sent to the device. During a recording run it works
// through the run's open handle and leaves it open; otherwise it opens the device for one
// showing and closes it again.

#include <cstdint>
#include <string>

#include "Commands.h"
#include "Settings.h"

class TLoggerSession;

class TDeviceProperties {
 public:
  explicit TDeviceProperties(TLoggerSession& session) : FSession(session) {}

  // The start of a showing: the settings file is read (the shared calibration takes its
  // values) into settings, and the device is borrowed from the run or opened. True when the
  // device is available.
  bool Begin(TSettings& settings);
  // The end of a showing: a device that Begin opened is closed.
  void End();
  // True when the run held the device at Begin: it is only borrowed.
  bool DeviceWasOpen() const { return FDeviceWasOpen; }
  // The serial number of the unit the dialog talks to.
  std::string UnitSerialNumber();
  // A recording run stands still while the dialog is shown.
  bool PausesARun() const;

  // Reads the channel's multiplier, then selects its live value for ReadLiveValue.
  std::int32_t SelectChannel(int channel);
  // The multiplier last read, by SelectChannel or SetMultiplier.
  std::int32_t DeviceMultiplier() const { return FDeviceMultiplier; }
  // The live value of the selected channel.
  std::int32_t ReadLiveValue();
  // Sends the multiplier, then reads it back as SelectChannel does; returns what was read.
  std::int32_t SetMultiplier(int channel, std::int32_t multiplier);

  // Writes the settings file, gives the shared calibration the new values (the run uses them
  // from its next sample) and sends the thresholds and minimum pause to the device.
  void Apply(const TSettings& settings);

 private:
  TLoggerSession& FSession;
  TReportFrame FFrame{};
  bool FDeviceWasOpen = false;
  std::int32_t FDeviceMultiplier = 0;
};
