#pragma once
// A virtual Molvik behind the HID platform interface: the demo program runs on it, and the
// tests use it to script the device's answers and its faults. Deterministic for a seed.

#include <array>
#include <cstdint>
#include <deque>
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
  bool AttributesFail = false;
  // Answers the Molvik protocol on feature reports; other interfaces refuse them.
  bool IsMolvik = false;
};

// Faults injected into the Molvik's replies.
struct TSimFaults {
  double NoMarker = 0;      // chance that a reply lacks the "+" marker
  double WrongChannel = 0;  // chance that a reply names another channel
  double ReadFails = 0;     // chance that a feature read fails (frame unchanged)
  // After each select command for channel 1, that many reads come without "+".
  int ChannelOneDelayReads = 0;
  // From this device call on (counted from 1) the device is unplugged: every call fails.
  std::int64_t UnplugAtCall = 0;  // 0: never
};

class TSimulatedDevice : public THidPlatform {
 public:
  explicit TSimulatedDevice(std::uint32_t Seed = 1);

  // The interfaces in enumeration order; starts with the one Molvik.
  std::vector<TSimInterface> Interfaces;
  TSimFaults Faults;
  bool PlatformAvailable = true;

  // Replies returned, in order, before any generated one (faults do not apply to them).
  void QueueReply(const TReportFrame& frame) { FQueued.push_back(frame); }
  void Unplug() { FUnplugged = true; }
  void Replug() { FUnplugged = false; }
  bool Unplugged() const { return FUnplugged; }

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

  // The channel's present value in mV, as the device would report it live.
  std::uint16_t ChannelValue(int channel);

 private:
  // The interface behind an open handle after counting the call; nullptr when the call fails.
  const TSimInterface* Enter(THidHandle handle);
  bool ReadString(THidHandle handle, std::optional<std::u16string> TSimInterface::*field,
                  std::u16string& text);
  bool Chance(double p);
  int Noise(int amplitude);

  std::mt19937 FRandom;
  std::map<THidHandle, std::size_t> FHandles;  // handle -> interface index
  THidHandle FNextHandle = 1;
  bool FUnplugged = false;
  std::deque<TReportFrame> FQueued;
  int FReadsSinceSelect = 0;
  std::uint64_t FTicks = 0;
};
