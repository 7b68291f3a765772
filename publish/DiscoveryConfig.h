#pragma once
// Home Assistant's MQTT discovery for one unit: the retained config messages that make its
// voltage and temperature, its device's presence and its alarm rules appear as one device.
//
//   PREFIX/sensor/NODE/voltage/config        state from TOPIC/sample
//   PREFIX/sensor/NODE/temperature/config
//   PREFIX/binary_sensor/NODE/device/config  connectivity, from TOPIC/device
//   PREFIX/binary_sensor/NODE/RULE/config    problem, from TOPIC/alarm/RULE, for each rule set
//
// NODE is the serial number with everything but [a-zA-Z0-9_-] made "_". The sensors are
// available while the program is (TOPIC/status is not "offline") and the device is present
// (TOPIC/device); the device's and the alarms' entities only need the program, so an unplugged
// unit shows as disconnected, its alarm "device lost" on, and a logger that is gone shows
// everything unavailable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AlarmRules.h"

inline constexpr std::string_view DefaultDiscoveryPrefix = "homeassistant";

struct TRetainedMessage {
  std::string Topic;
  std::string Payload;  // empty: deletes what the broker retains, and the entity
  bool operator==(const TRetainedMessage&) const = default;
};

// What the configs are made from, as a run shows it.
struct TDiscoveryUnit {
  std::string Serial;
  std::string Version;      // the device's, "1.2"
  std::uint32_t Rules = 0;  // bit 1 << rule for each alarm rule that is set
  // False until a run's first sample: the rules of the run are not known before.
  bool Known = false;
  bool operator==(const TDiscoveryUnit&) const = default;
};

std::string DiscoveryNodeId(std::string_view serial);
std::uint32_t AlarmRulesSet(const TAlarmRules& rules);

// The configs for the unit, one for every alarm rule: an empty payload for a rule not set, so
// a rule taken out of the settings leaves Home Assistant too. topic: the program's TOPIC.
std::vector<TRetainedMessage> DiscoveryConfigs(std::string_view prefix, std::string_view topic,
                                               const TDiscoveryUnit& unit);
