/*
 * Plays a set of HID interfaces in memory: commands sent as feature reports change the device
 * state, and reads turn that state, a clock and a seeded generator into replies. Attribute, string
 * and feature calls on a handle pass through Enter, which applies the scripted unplugging and
 * hanging before the call does its own work. The first select of channel 0 in mode 1 starts the
 * recording time that outages, hangs and driven signals count in. No thread runs that schedule: an
 * outage takes effect only when a later call looks at the clock.
 */
#include "SimulatedDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "Commands.h"

TSimulatedDevice::TSimulatedDevice(std::uint32_t Seed) : FRandom(Seed) {
  ClockMs = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  };
  Hang = [] {
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  TSimInterface molvik;
  molvik.Path = "/dev/hidraw-sim0";
  molvik.IsMolvik = true;
  Interfaces.push_back(molvik);
}

TSimInterface* TSimulatedDevice::Unit(int unit) {
  // The countdown sits behind the IsMolvik test, so other interfaces use up no number: with
  // Molvik, other, Molvik, unit 1 is the third entry.
  for (TSimInterface& i : Interfaces)
    if (i.IsMolvik && unit-- == 0) return &i;
  return nullptr;
}

void TSimulatedDevice::Unplug(int unit) {
  if (TSimInterface* i = Unit(unit)) i->Unplugged = true;
}

void TSimulatedDevice::Replug(int unit) {
  TSimInterface* i = Unit(unit);
  if (i == nullptr || !i->Unplugged) return;
  i->Unplugged = false;
  // Handles keep the count they were opened under, so raising it leaves the older ones dead
  // although the unit is back.
  ++i->Plugging;
  i->Path = NewPath();
}

bool TSimulatedDevice::Unplugged(int unit) const {
  for (const TSimInterface& i : Interfaces)
    if (i.IsMolvik && unit-- == 0) return i.Unplugged;
  return false;
}

std::string TSimulatedDevice::NewPath() {
  // The kernel hands a node back out only after a while; a fresh number is what users see.
  return "/dev/hidraw-sim" + std::to_string(FPathsMade++);
}

void TSimulatedDevice::AddUnit(std::optional<std::u16string> serialNumber) {
  TSimInterface molvik;
  molvik.Path = NewPath();
  molvik.IsMolvik = true;
  molvik.SerialNumber = std::move(serialNumber);
  Interfaces.push_back(std::move(molvik));
}

double TSimSignal::ValueAt(std::int64_t ms) const {
  switch (Shape) {
    case TShape::Ramp:
      // Testing the end first also keeps a ramp with AtMs 0 from dividing by zero at time 0. From
      // 3 to 4 over 1000 ms, 250 ms gives 3.25.
      if (ms >= AtMs) return To;
      return From + (To - From) * static_cast<double>(ms) / static_cast<double>(AtMs);
    case TShape::Step:
      return ms < AtMs ? From : To;
    case TShape::Spike:
      return ms >= AtMs && ms - AtMs < ForMs ? To : From;
  }
  return From;
}

std::int64_t TSimulatedDevice::SinceRecordingStartMs() {
  return FRecordingStartMs < 0 ? 0 : ClockMs() - FRecordingStartMs;
}

void TSimulatedDevice::GoOnAt(std::int64_t sinceStartMs) {
  // Back-dates the start: with the clock at 20000 and 5000 ms already recorded, it becomes 15000.
  FRecordingStartMs = ClockMs() - sinceStartMs;
  FOutageSteps.resize(Faults.Outages.size(), 0);
  for (std::size_t k = 0; k < Faults.Outages.size(); ++k)
    if (FOutageSteps[k] == 0 && sinceStartMs >= Faults.Outages[k].AtMs + Faults.Outages[k].ForMs)
      FOutageSteps[k] = 2;
}

void TSimulatedDevice::FollowOutages() {
  if (Faults.Outages.empty() || FRecordingStartMs < 0) return;
  FOutageSteps.resize(Faults.Outages.size(), 0);
  const std::int64_t since = SinceRecordingStartMs();
  for (std::size_t k = 0; k < Faults.Outages.size(); ++k) {
    const TSimOutage& outage = Faults.Outages[k];
    if (FOutageSteps[k] == 0 && since >= outage.AtMs) {
      Unplug();
      FOutageSteps[k] = 1;
    }
    // Not an else: when no call came during the whole outage, both steps run now, and the unit
    // still gets its new path and loses its old handles.
    if (FOutageSteps[k] == 1 && since >= outage.AtMs + outage.ForMs) {
      Replug();
      FOutageSteps[k] = 2;
    }
  }
}

bool TSimulatedDevice::Available() {
  return PlatformAvailable;
}

std::vector<std::string> TSimulatedDevice::ListInterfaces() {
  FollowOutages();
  std::vector<std::string> paths;
  for (const auto& i : Interfaces)
    if (!i.Unplugged) paths.push_back(i.Path);
  return paths;
}

std::vector<THidInterfaceInfo> TSimulatedDevice::DescribeInterfaces() {
  FollowOutages();
  std::vector<THidInterfaceInfo> infos;
  for (const auto& i : Interfaces) {
    // A node with denied access stays in the list, with its last field false; strings that cannot
    // be read come out empty.
    if (i.Unplugged || i.Path.empty()) continue;
    infos.push_back({i.Path,
                     {i.VendorID, i.ProductID, i.VersionNumber},
                     i.Manufacturer.value_or(u""),
                     i.Product.value_or(u""),
                     i.SerialNumber.value_or(u""),
                     !i.AccessDenied});
  }
  return infos;
}

THidHandle TSimulatedDevice::Open(const std::string& path) {
  FollowOutages();
  for (std::size_t k = 0; k < Interfaces.size(); ++k) {
    const auto& i = Interfaces[k];
    if (i.Path != path || path.empty()) continue;
    if (i.OpenFails || i.AccessDenied || i.Unplugged) return 0;
    const THidHandle handle = FNextHandle++;
    // The handle refers to its interface by index, so entries may be appended to Interfaces while
    // handles are open, but not removed or reordered.
    FHandles[handle] = {k, i.Plugging};
    return handle;
  }
  return 0;
}

// The order matters: outages first, then the hang, then the count. With UnplugAtCall 3, calls 1
// and 2 go through and the third already fails. Calls on other interfaces are not counted. If a
// replaced Hang returns, the call goes on as usual.
const TSimInterface* TSimulatedDevice::Enter(THidHandle handle) {
  const auto it = FHandles.find(handle);
  if (it == FHandles.end()) return nullptr;
  FollowOutages();
  TSimInterface& i = Interfaces[it->second.Interface];
  if (i.IsMolvik) {
    if (Faults.HangAtMs >= 0 && FRecordingStartMs >= 0 &&
        SinceRecordingStartMs() >= Faults.HangAtMs)
      Hang();
    ++DeviceCalls;
    if (Faults.UnplugAtCall > 0 && DeviceCalls == Faults.UnplugAtCall) i.Unplugged = true;
    if (i.Unplugged || i.Plugging != it->second.Plugging) return nullptr;
  }
  return &i;
}

// Looks at the stored state without Enter, so asking neither counts as a device call nor moves an
// outage on. An unknown or closed handle is not reported as gone.
bool TSimulatedDevice::DeviceGone(THidHandle handle) {
  const auto it = FHandles.find(handle);
  if (it == FHandles.end()) return false;
  const TSimInterface& i = Interfaces[it->second.Interface];
  return i.Unplugged || i.Plugging != it->second.Plugging;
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
  // On failure text keeps its old content.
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
  if (i == nullptr || !i->IsMolvik || Faults.Stalled) return false;
  // Set only while no start is known, so later selects of channel 0 do not restart the time.
  if (FRecordingStartMs < 0 && frame[1] == 'C' && frame[2] == 1 && frame[3] == 0)
    FRecordingStartMs = ClockMs();
  switch (frame[1]) {
    case 'C':
      Mode = frame[2];
      Channel = frame[3];
      FReadsSinceSelect = 0;
      break;
    case 'D':
      Delta1 = frame[2];
      Delta2 = frame[3];
      // Low byte first: 0x2C, 0x01 gives 300.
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
  // Draws no random number when the fault is off, so the sequence for a seed does not shift. The
  // draw is below 1, so a chance of 1 always hits.
  if (p <= 0) return false;
  return std::generate_canonical<double, 32>(FRandom) < p;
}

int TSimulatedDevice::Noise(int amplitude) {
  // Amplitude 4 takes the remainder by 9, 0 to 8, and shifts it to -4 to 4.
  return static_cast<int>(FRandom() % static_cast<unsigned>(2 * amplitude + 1)) - amplitude;
}

namespace {

std::uint16_t Reading(double mv) {
  // Clamped before the cast, which would otherwise wrap: -3 becomes 0 and 70000 becomes 65535.
  return static_cast<std::uint16_t>(std::clamp(std::lround(mv), 0L, 65535L));
}

}  // namespace

std::uint16_t TSimulatedDevice::ChannelValue(int channel) {
  // A driven value is the reading itself: the multiplier would move it off the signal.
  if (channel == 0 && Signals.Voltage)
    return Reading(Signals.VoltageReading(Signals.Voltage->ValueAt(SinceRecordingStartMs())));
  if (channel == 1 && Signals.Temperature)
    return Reading(
        Signals.TemperatureReading(Signals.Temperature->ValueAt(SinceRecordingStartMs())));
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
  // Multipliers are in thousandths: 750 mV at 1200 reads 900.
  return Reading(mv * Multipliers[static_cast<std::size_t>(channel)] / 1000.0);
}

bool TSimulatedDevice::GetFeature(THidHandle handle, TReportFrame& frame) {
  const TSimInterface* i = Enter(handle);
  if (i == nullptr || !i->IsMolvik || Faults.Stalled) return false;
  // A queued reply leaves the ticks, the read count and the generator untouched, so scripted
  // answers do not disturb the generated ones.
  if (!FQueued.empty()) {
    frame = FQueued.front();
    FQueued.pop_front();
    return true;
  }
  // Comes before the counters, so a failed read does not use up one of channel 1's late reads.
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
    // The count already includes this read: with a delay of 2, reads 1 and 2 lack the marker and
    // read 3 has it.
    if (Channel == 1 && FReadsSinceSelect <= Faults.ChannelOneDelayReads) ready = false;
  }
  if (Chance(Faults.NoMarker)) ready = false;
  std::uint8_t channel = static_cast<std::uint8_t>(Channel);
  // Only the label moves on, 3 wrapping to 0; the reading stays that of the selected channel.
  if (Chance(Faults.WrongChannel)) channel = static_cast<std::uint8_t>((Channel + 1) % 4);

  frame = BuildReplyFrame(ready ? ReplyMarkerReady : '-', reading, pause, channel);
  return true;
}

void TSimulatedDevice::Close(THidHandle handle) {
  FHandles.erase(handle);
}
