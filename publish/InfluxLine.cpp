/*
 * Turns one log line into a line protocol point: measurement, tags, fields, timestamp. InfluxLine
 * takes the tokens in their order in the log line, and the two append helpers leave out what is
 * empty or no number, so the separators depend on what was written before.
 */
#include "InfluxLine.h"

#include <QString>

#include "MessageTime.h"
#include "SampleLine.h"
#include "SampleMessage.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

void AppendTag(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  out += ',';
  out += key;
  out += '=';
  out += InfluxTagValue(value);
}

// The first field written is preceded by the blank that ends the tags, later ones by a comma.
// first stays true while fields are skipped, so a missing voltage still leaves " temperature=25.1"
// well formed.
void AppendField(std::string& out, std::string_view key, std::string_view field, bool& first) {
  const std::string number = JsonNumber(field);
  if (number == "null") return;
  out += first ? ' ' : ',';
  first = false;
  out += key;
  out += '=';
  out += number;
}

}  // namespace

std::string InfluxTagValue(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  // The view now points into valid, which therefore has to live until the loop is done.
  text = valid;
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == ',' || c == '=' || c == ' ') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f || (c == '\\' && i + 1 == text.size())) {
      out += Replacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::string InfluxLine(std::string_view serial, std::string_view host, std::string_view line,
                       std::int64_t utcMs) {
  // Each call moves position past the token it returns, so the order of these calls decides which
  // field is which.
  std::size_t position = 1;
  NextTokenView(line, position);  // the time field: the timestamp says it better
  const std::string_view voltage = NextTokenView(line, position);
  const std::string_view temperature = NextTokenView(line, position);
  const std::string_view pause = NextTokenView(line, position);

  std::string out;
  out.reserve(128);
  out += InfluxMeasurement;
  AppendTag(out, "serial", serial);
  AppendTag(out, "host", host);
  bool first = true;
  AppendField(out, "voltage", voltage, first);
  AppendField(out, "temperature", temperature, first);
  AppendField(out, "pause", pause, first);
  if (first) return {};
  out += ' ';
  out += std::to_string(LineProtocolNs(utcMs));
  return out;
}
