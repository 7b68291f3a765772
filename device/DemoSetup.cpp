// The simulated machine of the demo programs, described from outside by texts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDevice.h"
#include "TextCodec.h"

namespace {

// Empty fields are kept: "a,,b" gives three parts and an empty text gives one empty part, so the
// result has at least one element. The parts are views into the caller's text and must not outlive
// it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    // When no separator is left, at is npos and substr takes the whole rest, which becomes the
    // last part.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Ends the whole setup by exception, so callers need no return after it. The message names the
// variable and quotes the offending part.
[[noreturn]] void Refuse(const char* variable, std::string_view part, const char* wanted) {
  throw std::invalid_argument(std::string(variable) + ": '" + std::string(part) + "' " + wanted);
}

// A plain decimal number with "." whatever the locale, nothing before or after it.
double Decimal(std::string_view text, const char* variable, std::string_view part,
               const char* wanted) {
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Comparing end with the end of the text refuses trailing characters: with the fixed format
  // "1e3" stops at the "e". The isfinite test is needed because from_chars also accepts "inf" and
  // "nan".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value))
    Refuse(variable, part, wanted);
  return value;
}

double Number(std::string_view text, std::string_view part,
              const char* variable = "MOLVIK_DEMO_FAULTS") {
  const double value = Decimal(text, variable, part, "wants a number of 0 or more");
  if (value < 0) Refuse(variable, part, "wants a number of 0 or more");
  return value;
}

// Both ends are allowed: 0 and 1 pass, 1.01 is refused.
double Chance(std::string_view text, std::string_view part) {
  const double p = Number(text, part);
  if (p > 1) Refuse("MOLVIK_DEMO_FAULTS", part, "wants a chance from 0 to 1");
  return p;
}

std::int64_t Milliseconds(std::string_view seconds, std::string_view part,
                          const char* variable = "MOLVIK_DEMO_FAULTS") {
  const double s = Number(seconds, part, variable);
  // The limit keeps the product below at 1e12 or less, well inside the 64-bit result. Fractions
  // are rounded to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
  if (s > 1e9) Refuse(variable, part, "wants fewer seconds");
  return std::llround(s * 1000);
}

// Rebuilds the interface list from the serial numbers. With "A,-" the starting unit gets serial
// number A and a second unit is added that has none; "none" leaves the list empty.
void ConfigureUnits(TSimulatedDevice& device, std::string_view units) {
  // The device starts with one unit; the first serial number is its.
  const TSimInterface first = device.Interfaces.front();
  device.Interfaces.clear();
  if (units == "none") return;
  for (std::string_view serial : Split(units, ',')) {
    // An empty field is refused rather than read as a missing serial number, so a stray comma
    // cannot add a unit unnoticed.
    if (serial.empty())
      Refuse("MOLVIK_DEMO_UNITS", units, "has an empty serial number (\"-\" is none)");
    std::optional<std::u16string> text;
    if (serial != "-") text = Utf8ToUtf16(std::string(serial));
    // The first serial number goes to the saved copy of the starting unit, which keeps its other
    // fields; later ones go through AddUnit.
    if (device.Interfaces.empty()) {
      device.Interfaces.push_back(first);
      device.Interfaces.back().SerialNumber = std::move(text);
    } else {
      device.AddUnit(std::move(text));
    }
  }
}

// Parts take effect as they are read, so those before a refused part stay applied. A repeated
// unplug adds another outage, while a repeated chance or time replaces the earlier one.
void ConfigureFaults(TSimulatedDevice& device, std::string_view faults) {
  TSimFaults& f = device.Faults;
  for (std::string_view part : Split(faults, ',')) {
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const std::string_view name = part.substr(0, equals);
    // A name without "=" gets an empty value, which Decimal refuses, so "late" alone is reported
    // as a missing number.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    if (name == "unplug") {
      const std::size_t colon = value.find(':');
      if (colon == std::string_view::npos)
        Refuse("MOLVIK_DEMO_FAULTS", part, "wants AT:FOR, both in seconds");
      // "unplug=5:2" becomes the pair 5000, 2000. A second colon stays in the last field and is
      // refused there as part of a number.
      f.Outages.push_back({Milliseconds(value.substr(0, colon), part),
                           Milliseconds(value.substr(colon + 1), part)});
    } else if (name == "nomarker") {
      f.NoMarker = Chance(value, part);
    } else if (name == "wrongchannel") {
      f.WrongChannel = Chance(value, part);
    } else if (name == "readfail") {
      f.ReadFails = Chance(value, part);
    } else if (name == "late") {
      const double reads = Number(value, part);
      // Checked as a double before the cast to int: "2.0" passes as 2, "2.5" is refused.
      if (reads != std::floor(reads) || reads > 100)
        Refuse("MOLVIK_DEMO_FAULTS", part, "wants a whole number of reads up to 100");
      f.ChannelOneDelayReads = static_cast<int>(reads);
    } else if (name == "hang") {
      f.HangAtMs = Milliseconds(value, part);
    } else if (name == "stall" && equals == std::string_view::npos) {
      // The flags take no value: "stall=1" falls through to the refusal at the end of the chain.
      f.Stalled = true;
    } else if (name == "denied" && equals == std::string_view::npos) {
      // Only the first interface marked IsMolvik is denied; further units stay open to the user.
      // Without such an interface nothing changes.
      for (TSimInterface& i : device.Interfaces)
        if (i.IsMolvik) {
          i.AccessDenied = true;
          break;
        }
    } else {
      Refuse("MOLVIK_DEMO_FAULTS", part,
             "is not one of unplug=AT:FOR, nomarker=P, wrongchannel=P, readfail=P, late=N, stall, "
             "denied, hang=AT");
    }
  }
}

// "ramp:FROM:TO:SECONDS", "step:FROM:TO:AT" or "spike:FROM:TO:AT:FOR"; the values are
// checked against the readings the device can report.
TSimSignal Signal(std::string_view text, std::string_view part, bool volts,
                  const TSimSignals& signals) {
  const std::vector<std::string_view> fields = Split(text, ':');
  TSimSignal signal;
  // Five fields are the spike's count; ramp and step lower it to four.
  std::size_t wanted = 5;
  const char* form = "wants ramp:FROM:TO:SECONDS, step:FROM:TO:AT or spike:FROM:TO:AT:FOR";
  if (fields[0] == "ramp") {
    signal.Shape = TSimSignal::TShape::Ramp;
    wanted = 4;
    form = "wants ramp:FROM:TO:SECONDS";
  } else if (fields[0] == "step") {
    signal.Shape = TSimSignal::TShape::Step;
    wanted = 4;
    form = "wants step:FROM:TO:AT";
  } else if (fields[0] == "spike") {
    signal.Shape = TSimSignal::TShape::Spike;
    form = "wants spike:FROM:TO:AT:FOR";
  } else {
    Refuse("MOLVIK_DEMO_SIGNAL", part, form);
  }
  // The count must be checked before fields[1] to fields[4] are indexed below.
  if (fields.size() != wanted) Refuse("MOLVIK_DEMO_SIGNAL", part, form);
  const auto value = [&](std::string_view field) {
    const double v = Decimal(field, "MOLVIK_DEMO_SIGNAL", part,
                             volts ? "wants a number of volts" : "wants a number of degrees");
    // The number is converted to a reading only for the range check; the signal keeps volts or
    // degrees. The limits leave half a unit around 0 to 65535: a reading of 65535.4 passes,
    // 65535.5 is refused.
    const double reading = volts ? signals.VoltageReading(v) : signals.TemperatureReading(v);
    if (reading < -0.5 || reading >= 65535.5)
      Refuse("MOLVIK_DEMO_SIGNAL", part,
             volts ? "wants volts from 0 to 65.535"
                   : "wants degrees the device can report (a reading from 0 to 65535 mV)");
    return v;
  };
  signal.From = value(fields[1]);
  signal.To = value(fields[2]);
  // The fourth field is the length of a ramp but the start of a step or spike. "ramp:0:5:10" gives
  // From 0, To 5 and AtMs 10000.
  signal.AtMs = Milliseconds(fields[3], part, "MOLVIK_DEMO_SIGNAL");
  if (wanted == 5) signal.ForMs = Milliseconds(fields[4], part, "MOLVIK_DEMO_SIGNAL");
  return signal;
}

void ConfigureSignals(TSimulatedDevice& device, std::string_view text) {
  TSimSignals& signals = device.Signals;
  std::vector<std::string_view> parts;
  // Semicolons and commas separate alike, so both lists are flattened into one.
  for (std::string_view group : Split(text, ';'))
    for (std::string_view part : Split(group, ',')) parts.push_back(part);
  std::vector<std::optional<TSimSignal>*> seen;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const std::string_view name = part.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    std::optional<TSimSignal>* driven = nullptr;
    if (name == "voltage" && equals != std::string_view::npos) {
      driven = &signals.Voltage;
    } else if (name == "temperature" && equals != std::string_view::npos) {
      driven = &signals.Temperature;
    } else {
      Refuse("MOLVIK_DEMO_SIGNAL", part, "is not one of voltage=SIGNAL, temperature=SIGNAL");
    }
    // Repeats are found by the address of the driven member, not by whether it holds a value,
    // since it may have held one before this call.
    if (std::find(seen.begin(), seen.end(), driven) != seen.end())
      Refuse("MOLVIK_DEMO_SIGNAL", part, "drives a value a second time");
    seen.push_back(driven);
    *driven = Signal(value, part, driven == &signals.Voltage, signals);
  }
}

}  // namespace

// A null text leaves its aspect of the device as it is. Units come before faults, because "denied"
// must mark an interface of the rebuilt list. A refused text leaves as std::invalid_argument.
void ConfigureDemoDevice(TSimulatedDevice& device, const char* units, const char* faults,
                         const char* signal) {
  if (units != nullptr) ConfigureUnits(device, units);
  if (faults != nullptr) ConfigureFaults(device, faults);
  if (signal != nullptr) ConfigureSignals(device, signal);
}

int DemoSpeed(const char* speed) {
  if (speed == nullptr) return 1;
  const std::string_view text(speed);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int sets ec, "10x" fails on end, and a negative number is parsed but
  // fails the range.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 1000)
    Refuse("MOLVIK_DEMO_SPEED", text, "wants a whole number from 1 to 1000");
  return value;
}
