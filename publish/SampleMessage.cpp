/*
 * Builds the JSON texts for samples, events and alarm states by appending field after field to a
 * string. Strings go through AppendJsonString, which quotes and escapes them. Numbers that arrive
 * as text go through JsonNumber, which keeps their digits and answers null for whatever is not a
 * plain decimal, so one odd field does not spoil the whole message. Nothing is kept between calls.
 */
#include "SampleMessage.h"

#include <QString>

#include "AlarmTexts.h"
#include "EventLines.h"
#include "MessageTime.h"
#include "SampleLine.h"

namespace {

// A JSON string: a serial number comes from the device and may hold quotes, backslashes or
// control characters. Text beyond ASCII is taken as UTF-8, a broken sequence replaced.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  const std::string valid = ValidUtf8(text);
  // From here on text views the repaired copy, so valid has to live until the loop is done.
  text = valid;
  out += '"';
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass for a control
    // character in the comparison with 0x20; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u00";
      out += Hex[byte >> 4];
      out += Hex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

// True for empty text as well; JsonNumber tests for missing digits itself.
bool AllDigits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Pure ASCII is valid UTF-8 already and is copied as it is. The first byte from 0x80 up sends the
// whole text through QString, which puts the replacement character where a sequence is broken.
std::string ValidUtf8(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  return std::string(text);
}

// Rewrites a decimal to JSON's stricter form without converting it to a double, so no digit
// changes: "-.5" becomes "-0.5" and "007.20" becomes "7.20". Empty text, "12.", "+5" and "1e5"
// give null.
std::string JsonNumber(std::string_view field) {
  std::string out;
  if (field.starts_with('-')) {
    out += '-';
    field.remove_prefix(1);
  }
  const std::size_t point = field.find('.');
  std::string_view integer = field.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : field.substr(point + 1);
  // A second point ends up in the fraction and fails the digit test, so "1.2.3" gives null too.
  if (!AllDigits(integer) || !AllDigits(fraction) || (integer.empty() && fraction.empty()) ||
      (point != std::string_view::npos && fraction.empty()))
    return "null";
  while (integer.size() > 1 && integer.front() == '0') integer.remove_prefix(1);
  out += integer.empty() ? std::string_view("0") : integer;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::string SampleMessage(std::string_view serial, std::int64_t elapsedMs, std::string_view line,
                          std::int64_t utcMs) {
  std::size_t position = 1;
  // The four reads share position and must stay in the order of the line's columns.
  const std::string_view time = NextTokenView(line, position);
  const std::string_view voltage = NextTokenView(line, position);
  const std::string_view temperature = NextTokenView(line, position);
  const std::string_view pause = NextTokenView(line, position);

  std::string message;
  message.reserve(128);
  message += "{\"serial\":";
  AppendJsonString(message, serial);
  // Tenths cut, not rounded, so the whole seconds always agree with the time field.
  message += ",\"elapsed_s\":";
  // The integer division does the cutting: 59960 ms gives 599 and so 59.9, where rounding would
  // show 60.0 beside a time that still reads 59 seconds.
  AppendNumberPattern(message, static_cast<double>(elapsedMs / 100) / 10.0, 1, 1);
  message += ",\"time\":";
  AppendJsonString(message, time);
  message += ",\"voltage\":";
  message += JsonNumber(voltage);
  message += ",\"temperature\":";
  message += JsonNumber(temperature);
  message += ",\"pause\":";
  message += JsonNumber(pause);
  message += ",\"timestamp\":";
  AppendJsonString(message, MessageTimestamp(utcMs));
  message += '}';
  return message;
}

std::string EventMessage(std::string_view serial, const TEventRecord& event) {
  const std::string time =
      event.HasTime ? FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS) : std::string();
  // Serves both "time" and "timestamp", which carry the same value here. An event without a clock
  // time gets a bare null in both, not an empty string.
  const auto appendTime = [&](std::string& message) {
    if (event.HasTime)
      AppendJsonString(message, time);
    else
      message += "null";
  };
  std::string message = "{\"serial\":";
  AppendJsonString(message, serial);
  message += ",\"elapsed_s\":";
  message += JsonNumber(FormatElapsedSeconds(event.ElapsedMs));
  message += ",\"time\":";
  appendTime(message);
  message += ",\"kind\":";
  AppendJsonString(message, event.Kind);
  message += ",\"text\":";
  AppendJsonString(message, event.Text);
  message += ",\"timestamp\":";
  appendTime(message);
  message += '}';
  return message;
}

// An alarm state without a value gets null for it, while the limit is always written. Both are
// formatted by AlarmValueText for the rule first, then passed through JsonNumber, so text that is
// no plain decimal cannot break the JSON.
std::string AlarmStateMessage(std::string_view serial, const TAlarmState& state) {
  std::string message = "{\"serial\":";
  AppendJsonString(message, serial);
  message += ",\"rule\":";
  AppendJsonString(message, AlarmRuleName(state.Rule));
  message += state.Active ? ",\"active\":true" : ",\"active\":false";
  message += state.Acknowledged ? ",\"acknowledged\":true" : ",\"acknowledged\":false";
  message += ",\"value\":";
  message += state.Value ? JsonNumber(AlarmValueText(state.Rule, *state.Value)) : "null";
  message += ",\"limit\":";
  message += JsonNumber(AlarmValueText(state.Rule, state.Limit));
  message += ",\"since\":";
  AppendJsonString(message, FormatLocalTime(state.SinceUtcMs));
  message += '}';
  return message;
}
