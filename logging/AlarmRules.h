#pragma once
// The alarm rules of section [Alarms]: limits for the voltage and the temperature with their
// hysteresis and delay, how long a run may go without data or without its device, and the
// command to run. A rule that does not read is off and reported; the others stand.

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Settings.h"

// The rules that an alarm can come from; each has its name in messages, events and topics.
enum class TAlarmRule {
  VoltageHigh,
  VoltageLow,
  TemperatureHigh,
  TemperatureLow,
  NoData,
  DeviceLost
};
inline constexpr std::size_t AlarmRuleCount = 6;
// "voltage-high", "no-data", ...: one word, for the events file and the topic.
const char* AlarmRuleName(TAlarmRule rule);

struct TLimitRules {
  std::optional<double> High;  // absent: no alarm
  std::optional<double> Low;
  double Hysteresis = 0;    // the value must come back inside by this much to clear
  double DelaySeconds = 0;  // the condition must hold this long to trip
};

// Every rule, in the enum's order.
inline constexpr TAlarmRule AllAlarmRules[] = {
    TAlarmRule::VoltageHigh,    TAlarmRule::VoltageLow, TAlarmRule::TemperatureHigh,
    TAlarmRule::TemperatureLow, TAlarmRule::NoData,     TAlarmRule::DeviceLost};

static_assert(std::size(AllAlarmRules) == AlarmRuleCount);

struct TAlarmRules {
  TLimitRules Voltage;               // volts
  TLimitRules Temperature;           // degrees
  double NoDataSeconds = 30;         // 0: off
  double DeviceLostSeconds = 10;     // 0: off
  std::vector<std::string> Command;  // argv, split without a shell; empty: none
  bool Any() const;
};

// The rule's limit (the seconds of a time rule), or none when the rule is not set.
std::optional<double> RuleLimit(const TAlarmRules& rules, TAlarmRule rule);

struct TAlarmRulesRead {
  TAlarmRules Rules;
  // "Alarms: Voltage high=abc is not a number": one for each key that does not read.
  std::vector<std::string> Problems;
};

TAlarmRulesRead ReadAlarmRules(const TAlarmSettingsText& text);

// A command line split as a shell would split its words, without running one: blanks
// separate, single quotes keep everything, double quotes keep all but \" and \\, a backslash
// keeps the next character. Nothing is expanded. False for an unclosed quote.
bool SplitCommandLine(std::string_view text, std::vector<std::string>& words);
