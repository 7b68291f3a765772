/*
 * Reads the alarm settings from text into rules, and collects a message for each problem instead
 * of stopping at the first. ReadAlarmRules parses each key through ParseDecimal, checks the limits
 * as a group and each time rule alone, and splits the command with SplitCommandLine. What fails is
 * switched off while the rest stays in force. RuleLimit then gives one answer to whether a rule is
 * set, which Any builds on.
 */
#include "AlarmRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Indexes both the settings' Values and AlarmKeyNames, so the order here must match both. It is
// unscoped so that the names convert to an index without a cast.
enum TKeyIndex : std::size_t {
  VoltageHighKey,
  VoltageLowKey,
  VoltageHysteresisKey,
  VoltageDelayKey,
  TemperatureHighKey,
  TemperatureLowKey,
  TemperatureHysteresisKey,
  TemperatureDelayKey,
  NoDataKey,
  DeviceLostKey,
  CommandKey,
};

// A decimal number with "." as the log writes it; no hexadecimal, no infinity, no NaN.
std::optional<double> ParseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* begin = text.data();
  // from_chars takes a minus but no plus, so the plus is stepped over here.
  if (*begin == '+') ++begin;
  const auto [end, error] =
      std::from_chars(begin, text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text must be used up: "1,5" stops at the comma and "1e3" at the e, and both are
  // refused. The finite test catches "inf" and "nan", which from_chars accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

const char* AlarmRuleName(TAlarmRule rule) {
  switch (rule) {
    case TAlarmRule::VoltageHigh:
      return "voltage-high";
    case TAlarmRule::VoltageLow:
      return "voltage-low";
    case TAlarmRule::TemperatureHigh:
      return "temperature-high";
    case TAlarmRule::TemperatureLow:
      return "temperature-low";
    case TAlarmRule::NoData:
      return "no-data";
    case TAlarmRule::DeviceLost:
      return "device-lost";
  }
  // Reached only by a value outside the enum; without a default label, compilers can warn when a
  // new rule has no case.
  return "unknown";
}

std::optional<double> RuleLimit(const TAlarmRules& rules, TAlarmRule rule) {
  // Time rules use 0 for off, which becomes "none" here. A voltage or temperature limit of 0 is a
  // real limit and passes unchanged.
  const auto seconds = [](double value) {
    return value > 0 ? std::optional<double>(value) : std::nullopt;
  };
  switch (rule) {
    case TAlarmRule::VoltageHigh:
      return rules.Voltage.High;
    case TAlarmRule::VoltageLow:
      return rules.Voltage.Low;
    case TAlarmRule::TemperatureHigh:
      return rules.Temperature.High;
    case TAlarmRule::TemperatureLow:
      return rules.Temperature.Low;
    case TAlarmRule::NoData:
      return seconds(rules.NoDataSeconds);
    case TAlarmRule::DeviceLost:
      return seconds(rules.DeviceLostSeconds);
  }
  return std::nullopt;
}

// Command does not count: a command with no rule set gives false.
bool TAlarmRules::Any() const {
  return std::any_of(std::begin(AllAlarmRules), std::end(AllAlarmRules),
                     [this](TAlarmRule rule) { return RuleLimit(*this, rule).has_value(); });
}

bool SplitCommandLine(std::string_view text, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  // Tells an empty word from no word: a '' b gives three words, the middle one empty. Quotes also
  // join what touches them, so a'b c'd is the one word "ab cd".
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no certain content, so it is emptied before the next word.
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      // The words found so far stay in the list, so after false the caller must not use them.
      if (close == std::string_view::npos) return false;
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
      inWord = true;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        if (text[j] == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\'))
          ++j;
        word += text[j];
      }
      if (j >= text.size()) return false;
      i = j;
      // A backslash that ends the text has nothing to keep, so it falls to the last branch and
      // stands for itself.
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

TAlarmRulesRead ReadAlarmRules(const TAlarmSettingsText& text) {
  TAlarmRulesRead read;
  const auto problem = [&](std::size_t key, const std::string& why) {
    read.Problems.push_back(std::string("Alarms: ") + AlarmKeyNames[key] + "=" +
                            text.Values[key].value_or("") + " " + why + "; that alarm is off");
  };
  // An absent or empty key is the default; one that does not read is reported.
  const auto number = [&](std::size_t key, bool& bad) -> std::optional<double> {
    // Both an absent key and an unreadable one return none; bad tells them apart, so that only the
    // second turns rules off.
    bad = false;
    if (!text.Values[key] || text.Values[key]->empty()) return std::nullopt;
    const std::optional<double> value = ParseDecimal(*text.Values[key]);
    if (!value) {
      problem(key, "is not a number");
      bad = true;
    }
    return value;
  };

  const auto limits = [&](TLimitRules& rules, std::size_t high, std::size_t low,
                          std::size_t hysteresis, std::size_t delay) {
    bool badHigh = false, badLow = false, badHysteresis = false, badDelay = false;
    rules.High = number(high, badHigh);
    rules.Low = number(low, badLow);
    const std::optional<double> hysteresisValue = number(hysteresis, badHysteresis);
    const std::optional<double> delayValue = number(delay, badDelay);
    // Collected instead of returned at once, so one pass reports every bad key of the group.
    bool off = badHigh || badLow || badHysteresis || badDelay;
    if (hysteresisValue && *hysteresisValue < 0) {
      problem(hysteresis, "is negative");
      off = true;
    }
    if (delayValue && *delayValue < 0) {
      problem(delay, "is negative");
      off = true;
    }
    // Equal limits are refused too: with both at 30, every value but 30 itself would be outside.
    if (rules.High && rules.Low && !(*rules.Low < *rules.High)) {
      problem(low, std::string("is not below ") + AlarmKeyNames[high] + "=" + *text.Values[high]);
      off = true;
    }
    // A hysteresis or delay that does not read leaves the limits without their meaning.
    if (off) {
      // Both limits of the group go, even if only one key was bad: High=abc also switches off a
      // valid Low.
      rules = {};
      return;
    }
    rules.Hysteresis = hysteresisValue.value_or(0);
    rules.DelaySeconds = delayValue.value_or(0);
  };
  limits(read.Rules.Voltage, VoltageHighKey, VoltageLowKey, VoltageHysteresisKey, VoltageDelayKey);
  limits(read.Rules.Temperature, TemperatureHighKey, TemperatureLowKey, TemperatureHysteresisKey,
         TemperatureDelayKey);

  const auto seconds = [&](std::size_t key, double& field) {
    bool bad = false;
    const std::optional<double> value = number(key, bad);
    if (bad) {
      // Must be set to 0, as the field still holds its default and the rule would otherwise run
      // with that. An absent key matches no branch and keeps the default; a written 0 is stored
      // and turns the rule off.
      field = 0;
    } else if (value && *value < 0) {
      problem(key, "is negative");
      field = 0;
    } else if (value) {
      field = *value;
    }
  };
  seconds(NoDataKey, read.Rules.NoDataSeconds);
  seconds(DeviceLostKey, read.Rules.DeviceLostSeconds);

  if (text.Values[CommandKey] && !text.Values[CommandKey]->empty() &&
      !SplitCommandLine(*text.Values[CommandKey], read.Rules.Command)) {
    // The words before the open quote are already in Command, and a cut command must not run.
    read.Rules.Command.clear();
    read.Problems.push_back(std::string("Alarms: Command=") + *text.Values[CommandKey] +
                            " has a quote that is not closed; no command is run");
  }
  return read;
}
