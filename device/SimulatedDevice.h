#pragma once
// A virtual Molvik behind the HID platform interface: the demo program runs on it, and the
// tests use it to script the device's answers and its faults. Deterministic for a seed.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "HidPlatform.h"

// One HID interface the simulated machine lists.
struct TSimInterface {
  std::string Path;
  std::uint16_t VendorID = 0x16C0;
  std::uint16_t ProductID = 0x05DF;
  std::uint16_t VersionNumber = 0x0102;
  // nullopt: reading that string fails.
  std::optional<std::u16string> Manufacturer = u"Zel";
  std::optional<std::u16string> Product = u"Molvik";
  std::optional<std::u16string> SerialNumber = u"MV-000417";
  bool OpenFails = false;
  // The node's permissions keep this user out: it is listed, but opening it fails.
  bool AccessDenied = false;
  bool AttributesFail = false;
  // Answers the Molvik protocol on feature reports; other interfaces refuse them.
  bool IsMolvik = false;
  // Unplugged: not listed, and every call on its handles fails as on a removed device.
  bool Unplugged = false;
  // Counts the replugs: handles opened before the latest one stay dead, as a real node's do.
  std::uint32_t Plugging = 0;
};

// The first unit is away from AtMs after the recording's start (its first select command
// for channel-0 samples) for ForMs, and then comes back under a new path.
struct TSimOutage {
  std::int64_t AtMs = 0;
  std::int64_t ForMs = 0;
};

// Faults injected into the Molvik's replies.
struct TSimFaults {
  double NoMarker = 0;      // chance that a reply lacks the "+" marker
  double WrongChannel = 0;  // chance that a reply names another channel
  double ReadFails = 0;     // chance that a feature read fails (frame unchanged)
  // After each select command for channel 1, that many reads come without "+".
  int ChannelOneDelayReads = 0;
  // At this device call (counted from 1) the unit is unplugged: every later call fails.
  std::int64_t UnplugAtCall = 0;  // 0: never
  // Every feature report fails while the unit stays listed, as a hung device's do.
  bool Stalled = false;
  // From this time after the recording's start on, a call on the unit does not return, as
  // one into a hung USB stack does (Hang); -1: never.
  std::int64_t HangAtMs = -1;
  std::vector<TSimOutage> Outages;
};

// A value the device reports instead of its slow wave, in volts or degrees, over the time
// since the first recording's start (as Faults.Outages count it; before it, the time is 0):
//   Ramp:  From at 0, To after AtMs, in a straight line between, then To.
//   Step:  From until AtMs, then To.
//   Spike: From, and To from AtMs for ForMs.
struct TSimSignal {
  enum class TShape { Ramp, Step, Spike };
  TShape Shape = TShape::Step;
  double From = 0;
  double To = 0;
  std::int64_t AtMs = 0;
  std::int64_t ForMs = 0;
  double ValueAt(std::int64_t ms) const;
};

// The values driven; a channel without a signal keeps its waves and noise. A driven value is
// reported without noise and without the channel's multiplier: it is the reading the run turns
// into that value, so that a limit is crossed when the signal says.
struct TSimSignals {
  std::optional<TSimSignal> Voltage;      // channel 0: the reading is mV
  std::optional<TSimSignal> Temperature;  // channel 1: offset + degrees * sensitivity
  // The calibration the temperature is reported for: the settings' defaults (Temp offset,
  // Temp Sensitivity) unless the caller knows the run's.
  std::int32_t TempOffset = 500;
  std::int32_t TempSensitivity = 10;
  // The reading for a value of that channel, unrounded.
  double VoltageReading(double volts) const { return volts * 1000; }
  double TemperatureReading(double degrees) const { return TempOffset + degrees * TempSensitivity; }
};

class TSimulatedDevice : public THidPlatform {
 public:
  explicit TSimulatedDevice(std::uint32_t Seed = 1);

  // The interfaces in enumeration order; starts with the one Molvik.
  std::vector<TSimInterface> Interfaces;
  TSimFaults Faults;
  TSimSignals Signals;
  bool PlatformAvailable = true;

  // Replies returned, in order, before any generated one (faults do not apply to them).
  void QueueReply(const TReportFrame& frame) { FQueued.push_back(frame); }
  // Units count the Molvik interfaces from 0. A replugged unit gets a new path.
  void Unplug(int unit = 0);
  void Replug(int unit = 0);
  bool Unplugged(int unit = 0) const;
  // Appends a Molvik with that serial number (none: its serial read fails) and a path of its own.
  void AddUnit(std::optional<std::u16string> serialNumber);
  // The time that Faults.Outages and Signals count in; the steady clock unless a test sets its own.
  std::function<std::int64_t()> ClockMs;
  // From now the time since the first recording's start is sinceStartMs, as when a run records
  // on into a log: the signals go on from there, and the outages over by then do not come.
  void GoOnAt(std::int64_t sinceStartMs);
  // What a call does once Faults.HangAtMs has come: by default it sleeps for good, and only a
  // signal from outside ends the program.
  std::function<void()> Hang;

  // Device state as the commands left it.
  int Mode = 0;
  int Channel = 0;
  std::array<std::uint16_t, 4> Multipliers{1000, 1000, 1000, 1000};
  int Delta1 = 15;
  int Delta2 = 5;
  int MinPause = 30;

  int OpenHandleCount() const { return static_cast<int>(FHandles.size()); }
  // Feature reports, attributes and strings on open handles; UnplugAtCall counts these.
  std::int64_t DeviceCalls = 0;

  bool Available() override;
  std::vector<std::string> ListInterfaces() override;
  THidHandle Open(const std::string& path) override;
  bool GetAttributes(THidHandle handle, THidAttributes& attributes) override;
  bool GetManufacturerString(THidHandle handle, std::u16string& text) override;
  bool GetProductString(THidHandle handle, std::u16string& text) override;
  bool GetSerialNumberString(THidHandle handle, std::u16string& text) override;
  bool SetFeature(THidHandle handle, const TReportFrame& frame) override;
  bool GetFeature(THidHandle handle, TReportFrame& frame) override;
  void Close(THidHandle handle) override;
  bool DeviceGone(THidHandle handle) override;
  std::vector<THidInterfaceInfo> DescribeInterfaces() override;

  // The channel's present value in mV, as the device would report it live.
  std::uint16_t ChannelValue(int channel);

 private:
  // The interface behind an open handle after counting the call; nullptr when the call fails.
  const TSimInterface* Enter(THidHandle handle);
  TSimInterface* Unit(int unit);
  std::string NewPath();
  void FollowOutages();
  std::int64_t SinceRecordingStartMs();
  bool ReadString(THidHandle handle, std::optional<std::u16string> TSimInterface::*field,
                  std::u16string& text);
  bool Chance(double p);
  int Noise(int amplitude);

  std::mt19937 FRandom;
  struct TOpenHandle {
    std::size_t Interface = 0;
    std::uint32_t Plugging = 0;
  };
  std::map<THidHandle, TOpenHandle> FHandles;
  THidHandle FNextHandle = 1;
  int FPathsMade = 1;  // the first unit is /dev/hidraw-sim0
  std::int64_t FRecordingStartMs = -1;
  std::vector<int> FOutageSteps;  // per outage: 0 ahead, 1 away, 2 over
  std::deque<TReportFrame> FQueued;
  int FReadsSinceSelect = 0;
  std::uint64_t FTicks = 0;
};

// The simulated machine as the demo programs build it from three texts (the environment's
// MOLVIK_DEMO_UNITS, MOLVIK_DEMO_FAULTS and MOLVIK_DEMO_SIGNAL; null when unset):
//   units:  serial numbers separated by ",", "-" for a unit without one, "none" for no unit;
//           unset: the one unit MV-000417.
//   faults: "unplug=AT:FOR" (seconds after Start, seconds away; may repeat),
//           "nomarker=P", "wrongchannel=P", "readfail=P" (chances per read, 0 to 1),
//           "late=N" (reads before channel 1 answers), "stall" (feature reports fail),
//           "denied" (the first unit's node may not be opened), "hang=AT" (from AT seconds
//           after Start on, the unit's calls do not return), separated by ",".
//   signal: "voltage=S" (volts) and "temperature=S" (degrees at the device's
//           Signals.TempOffset and TempSensitivity), separated by "," or ";", where S is
//           "ramp:FROM:TO:SECONDS", "step:FROM:TO:AT" or "spike:FROM:TO:AT:FOR", times in
//           seconds after Start as for unplug (see TSimSignal).
// Throws std::invalid_argument with a message naming the wrong part.
void ConfigureDemoDevice(TSimulatedDevice& device, const char* units, const char* faults,
                         const char* signal = nullptr);

// How many times faster than real time the demo's time passes, from a third text (the
// environment's MOLVIK_DEMO_SPEED; null when unset: 1): a whole number from 1 to 1000. The
// device and the run then share one clock, so a recording's samples, outages and log times
// agree as at real speed. Throws std::invalid_argument for anything else.
int DemoSpeed(const char* speed);
