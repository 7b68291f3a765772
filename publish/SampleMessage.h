#pragma once
// The JSON message of one accepted sample, built from the fields of the line the log got, and
// its date and time:
//   {"serial":"MV-000417","elapsed_s":12.6,"time":"00:00:12","voltage":2.504,
//    "temperature":25.1,"pause":30.6,"timestamp":"2026-12-25T14:05:21.9+01:00"}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AlarmRules.h"

struct TEventRecord;

// elapsedMs: the run's elapsed time of the sample, from which the line's time field came;
// utcMs: its wall-clock time (MessageUtcMs), "timestamp" in the local time with its offset.
std::string SampleMessage(std::string_view serial, std::int64_t elapsedMs, std::string_view line,
                          std::int64_t utcMs);

// Text as valid UTF-8: a device's or a user's text that is not has each broken sequence
// replaced (U+FFFD). ASCII comes back as it is, without a copy through Qt.
std::string ValidUtf8(std::string_view text);

// A number field of a log line as a JSON number with the same digits: JSON allows no leading
// zeros ("05.3" is 5.3) and no bare point (".5" is 0.5). Anything else is null.
std::string JsonNumber(std::string_view field);

// The JSON message of one event, with the fields of its line in the events file and the
// unit's serial number as a sample has it:
//   {"serial":"MV-000417","elapsed_s":754.2,"time":"2026-12-25T14:17:43.5+01:00",
//    "kind":"note","text":"added the reagent","timestamp":"2026-12-25T14:17:43.5+01:00"}
// "time" and "timestamp" are null for an event whose start is not known; "timestamp" is the
// same time, under the name the sample messages have it.
std::string EventMessage(std::string_view serial, const TEventRecord& event);

// The retained state of one alarm rule on TOPIC/alarm/RULE:
//   {"serial":"MV-000417","rule":"temperature-high","active":true,"acknowledged":false,
//    "value":31.2,"limit":30.0,"since":"2026-12-25T03:02:11.4+01:00"}
// The numbers as the events file writes them.
struct TAlarmState {
  TAlarmRule Rule{};
  bool Active = false;
  bool Acknowledged = false;
  std::optional<double> Value;  // the value that tripped or cleared it; none: null
  double Limit = 0;
  std::int64_t SinceUtcMs = 0;  // when this state began
};
std::string AlarmStateMessage(std::string_view serial, const TAlarmState& state);
