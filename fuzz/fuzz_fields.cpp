// Arbitrary bytes as a sample line: NextToken against its rule written out byte by byte, the
// time and number fields against their grammars, and (from the first 32 bytes taken as four
// doubles) FormatSampleLine's line read back by the same parsers.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzSupport.h"
#include "SampleLine.h"

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == ';';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The field rule one character at a time, positions counted from 1.
std::string ModelToken(std::string_view line, std::size_t& position) {
  std::string field;
  std::size_t p = position < 1 ? 1 : position;
  if (p > line.size()) {
    position = p;
    return field;
  }
  while (p <= line.size() && !IsSeparator(line[p - 1])) field += line[p++ - 1];
  while (p <= line.size() && IsSeparator(line[p - 1])) ++p;
  position = p;
  return field;
}

// hours, minutes and optional seconds, digit runs joined by the separator.
bool ModelTime(std::string_view field, double& dayFraction) {
  long parts[3] = {0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  for (;;) {
    if (count == 3) return false;
    const std::size_t start = i;
    long value = 0;
    while (i < field.size() && IsDigit(field[i])) {
      value = std::min(value * 10 + (field[i] - '0'), 1000L);
      ++i;
    }
    if (i == start) return false;
    parts[count++] = value;
    if (i == field.size()) break;
    if (field[i] != TimeSeparator()) return false;
    ++i;
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  dayFraction = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
  return true;
}

// [+|-]digits[.digits][(E|e)[+|-]digits] with a digit before or after the point.
bool ModelNumberGrammar(std::string_view f) {
  std::size_t i = 0;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < f.size() && IsDigit(f[i])) ++i, ++digits;
  if (i < f.size() && f[i] == '.') {
    ++i;
    while (i < f.size() && IsDigit(f[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < f.size() && IsDigit(f[i])) ++i;
    if (i == start) return false;
  }
  return i == f.size();
}

// How a field appears in a message: Latin-1, with U+FFFD for NUL.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out += "\xEF\xBF\xBD";
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// throwing: also the throwing parser and its message. Exceptions are slow under the
// sanitizers, so not every field of a long line gets that.
void CheckTimeField(std::string_view field, bool throwing) {
  double model = -1;
  double got = -1;
  const bool valid = ModelTime(field, model);
  FUZZ_CHECK(TryParseTimeField(field, got) == valid);
  if (valid) {
    FUZZ_CHECK(got == model && got >= 0 && got < 1);
    FUZZ_CHECK(ParseTimeField(field) == got);
    return;
  }
  if (!throwing) return;
  try {
    ParseTimeField(field);
    FUZZ_CHECK(false);
  } catch (const EConvertError& e) {
    FUZZ_CHECK(e.what() == "'" + Latin1ToUtf8(field) + "' is not a valid time");
  }
}

void CheckNumberField(std::string_view field, bool throwing) {
  double got = 0;
  const bool accepted = TryParseNumberField(field, got);
  if (!ModelNumberGrammar(field)) {
    FUZZ_CHECK(!accepted);
  } else {
    // strtod is the reference value; out of range is left to the parser.
    const std::string copy(field);
    errno = 0;
    const double reference = std::strtod(copy.c_str(), nullptr);
    if (errno != ERANGE) FUZZ_CHECK(accepted && got == reference);
  }
  if (!throwing) return;
  try {
    const double thrown = ParseNumberField(field);
    FUZZ_CHECK(accepted && std::memcmp(&thrown, &got, sizeof got) == 0);
  } catch (const EConvertError& e) {
    FUZZ_CHECK(!accepted);
    FUZZ_CHECK(e.what() == "'" + Latin1ToUtf8(field) + "' is not a valid floating point value");
  }
}

void CheckFormattedLine(const std::uint8_t* data) {
  double values[4];
  std::memcpy(values, data, sizeof values);
  for (const double v : values)
    if (!std::isfinite(v)) return;  // the run's values are always finite
  const std::string line = FormatSampleLine(values[0], values[1], values[2], values[3]);
  std::size_t position = 1;
  double time = 0;
  FUZZ_CHECK(TryParseTimeField(NextToken(line, position), time));
  for (int k = 1; k < 4; ++k) {
    double read = 0;
    FUZZ_CHECK(TryParseNumberField(NextToken(line, position), read));
    const double decimals = k == 1 ? 3 : 1;
    // Rounded to the written decimals (of the 18-digit expansion, hence the relative part).
    const double tolerance =
        0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(values[k]) * 1e-15;
    FUZZ_CHECK(std::fabs(read - values[k]) <= tolerance);
  }
  FUZZ_CHECK(NextToken(line, position).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  // All fields from position 1, then from a few other starting positions.
  const std::size_t step = size / 16 + 1;
  for (std::size_t start = 0; start <= size + 1; start += start == 0 ? 1 : step) {
    std::size_t position = start;
    std::size_t modelPosition = start;
    for (int fields = 0; fields <= static_cast<int>(size) + 1; ++fields) {
      std::size_t viewPosition = position;
      const std::string token = NextToken(line, position);
      const std::string_view view = NextTokenView(line, viewPosition);
      FUZZ_CHECK(token == ModelToken(line, modelPosition));
      FUZZ_CHECK(view == token && viewPosition == position && position == modelPosition);
      if (start == 0 || start == 1) {
        CheckTimeField(view, fields < 8);
        CheckNumberField(view, fields < 8);
      }
      if (position > size) break;
    }
  }
  CheckTimeField(line, true);
  CheckNumberField(line, true);
  if (size >= 32) CheckFormattedLine(data);
  return 0;
}
