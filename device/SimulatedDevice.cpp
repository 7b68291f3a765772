#include "SimulatedDevice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Commands.h"

TSimulatedDevice::TSimulatedDevice(std::uint32_t Seed) : FRandom(Seed) {
  TSimInterface molvik;
  molvik.Path = "/dev/hidraw-sim0";
  molvik.IsMolvik = true;
  Interfaces.push_back(molvik);
}

bool TSimulatedDevice::Available() {
  return PlatformAvailable;
}

std::vector<std::string> TSimulatedDevice::ListInterfaces() {
  std::vector<std::string> paths;
  for (const auto& i : Interfaces)
    if (!(i.IsMolvik && FUnplugged)) paths.push_back(i.Path);
  return paths;
}

THidHandle TSimulatedDevice::Open(const std::string& path) {
  for (std::size_t k = 0; k < Interfaces.size(); ++k) {
    const auto& i = Interfaces[k];
    if (i.Path != path || path.empty()) continue;
    if (i.OpenFails || (i.IsMolvik && FUnplugged)) return 0;
    const THidHandle handle = FNextHandle++;
    FHandles[handle] = k;
    return handle;
  }
  return 0;
}

const TSimInterface* TSimulatedDevice::Enter(THidHandle handle) {
  const auto it = FHandles.find(handle);
  if (it == FHandles.end()) return nullptr;
  const TSimInterface& i = Interfaces[it->second];
  if (i.IsMolvik) {
    ++DeviceCalls;
    if (Faults.UnplugAtCall > 0 && DeviceCalls >= Faults.UnplugAtCall) FUnplugged = true;
    if (FUnplugged) return nullptr;
  }
  return &i;
}

bool TSimulatedDevice::GetAttributes(THidHandle handle, THidAttributes& attributes) {
  const TSimInterface* i = Enter(handle);
  if (i == nullptr || i->AttributesFail) return false;
  attributes = {i->VendorID, i->ProductID, i->VersionNumber};
  return true;
}

bool TSimulatedDevice::ReadString(THidHandle handle,
                                  std::optional<std::u16string> TSimInterface::*field,
                                  std::u16string& text) {
  const TSimInterface* i = Enter(handle);
  if (i == nullptr || !(i->*field)) return false;
  text = *(i->*field);
  return true;
}

bool TSimulatedDevice::GetManufacturerString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, &TSimInterface::Manufacturer, text);
}

bool TSimulatedDevice::GetProductString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, &TSimInterface::Product, text);
}

bool TSimulatedDevice::GetSerialNumberString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, &TSimInterface::SerialNumber, text);
}

bool TSimulatedDevice::SetFeature(THidHandle handle, const TReportFrame& frame) {
  const TSimInterface* i = Enter(handle);
  if (i == nullptr || !i->IsMolvik) return false;
  switch (frame[1]) {
    case 'C':
      Mode = frame[2];
      Channel = frame[3];
      FReadsSinceSelect = 0;
      break;
    case 'D':
      Delta1 = frame[2];
      Delta2 = frame[3];
      MinPause = frame[4] | (frame[5] << 8);
      break;
    case 'M':
      if (frame[2] < Multipliers.size())
        Multipliers[frame[2]] = static_cast<std::uint16_t>(frame[3] | (frame[4] << 8));
      break;
    default:
      break;
  }
  return true;
}

bool TSimulatedDevice::Chance(double p) {
  if (p <= 0) return false;
  return std::generate_canonical<double, 32>(FRandom) < p;
}

int TSimulatedDevice::Noise(int amplitude) {
  return static_cast<int>(FRandom() % static_cast<unsigned>(2 * amplitude + 1)) - amplitude;
}

std::uint16_t TSimulatedDevice::ChannelValue(int channel) {
  // Slow waves with a little noise: a battery-like voltage and a room temperature sensor
  // (750 mV is 25 degrees at the default calibration).
  const double t = static_cast<double>(FTicks);
  double mv = 0;
  switch (channel) {
    case 0:
      mv = 2500 + 800 * std::sin(2 * std::numbers::pi * t / 2400) + Noise(4);
      break;
    case 1:
      mv = 750 + 30 * std::sin(2 * std::numbers::pi * t / 7200) + Noise(1);
      break;
    case 2:
      mv = 1200 + Noise(3);
      break;
    case 3:
      mv = 300 + Noise(3);
      break;
    default:
      return 0;
  }
  mv = mv * Multipliers[static_cast<std::size_t>(channel)] / 1000.0;
  return static_cast<std::uint16_t>(std::clamp(std::lround(mv), 0L, 65535L));
}

bool TSimulatedDevice::GetFeature(THidHandle handle, TReportFrame& frame) {
  const TSimInterface* i = Enter(handle);
  if (i == nullptr || !i->IsMolvik) return false;
  if (!FQueued.empty()) {
    frame = FQueued.front();
    FQueued.pop_front();
    return true;
  }
  if (Chance(Faults.ReadFails)) return false;
  ++FTicks;
  ++FReadsSinceSelect;

  std::uint16_t reading = 0;
  std::uint16_t pause = 0;
  bool ready = true;
  if (Mode == 2) {
    reading = Channel < 4 ? Multipliers[static_cast<std::size_t>(Channel)] : 0;
  } else {
    reading = ChannelValue(Channel);
    if (Channel == 0)
      pause = static_cast<std::uint16_t>(std::clamp(MinPause * 10 + Noise(4) + 4, 0, 65535));
    if (Channel == 1 && FReadsSinceSelect <= Faults.ChannelOneDelayReads) ready = false;
  }
  if (Chance(Faults.NoMarker)) ready = false;
  std::uint8_t channel = static_cast<std::uint8_t>(Channel);
  if (Chance(Faults.WrongChannel)) channel = static_cast<std::uint8_t>((Channel + 1) % 4);

  frame = BuildReplyFrame(ready ? ReplyMarkerReady : '-', reading, pause, channel);
  return true;
}

void TSimulatedDevice::Close(THidHandle handle) {
  FHandles.erase(handle);
}
