#include "SampleLine.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "Errors.h"

namespace {

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// [-]digits[.digits] with 1 to 15 digits at p, computed as one division, which rounds
// exactly as from_chars would; returns where the number ends, or nullptr for any other form.
// Always inlined: a call for each of a line's numbers costs more than reading it.
[[gnu::always_inline]] inline const char* PlainDecimal(const char* p, const char* end,
                                                       double& value) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* const start = p;
  std::uint64_t digits = 0;
  while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
  const auto whole = p - start;
  std::ptrdiff_t fraction = 0;
  if (p < end && *p == '.') {
    const char* const first = ++p;
    while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = p - first;
  }
  const auto count = whole + fraction;
  if (count == 0 || count > 15) return nullptr;
  const double magnitude = static_cast<double>(digits) / PowersOfTen[fraction];
  value = negative ? -magnitude : magnitude;
  return p;
}

inline bool IsSeparator(char c) {
  return c == ' ' || c == ';';
}

void AppendTwoDigits(std::string& out, long value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Log files are single-byte text; messages are UTF-8. Bytes above 127 are taken as Latin-1,
// the reading that turns every byte into exactly one character. A NUL byte becomes U+FFFD:
// the message travels as a C string, which would end there and lose the rest of the text.
std::string FieldMessage(std::string_view field, std::string_view tail) {
  std::string message;
  message.reserve(field.size() + tail.size() + 2);
  message += '\'';
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      message += "\xEF\xBF\xBD";
    } else if (byte < 0x80) {
      message += c;
    } else {
      message += static_cast<char>(0xC0 | (byte >> 6));
      message += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  message += '\'';
  message += tail;
  return message;
}

}  // namespace

char TimeSeparator() {
  return ':';
}

void AppendNumberPattern(std::string& out, double value, int minIntDigits, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  // The decimal expansion to 18 significant digits is what gets rounded, so a double just
  // below a written half (1.0005 is 1.000499999...) rounds down, and 5.25 rounds up.
  constexpr int Significant = 18;
  char expansion[40];
  const auto written = std::to_chars(expansion, expansion + sizeof expansion, std::fabs(value),
                                     std::chars_format::scientific, Significant - 1);
  char mantissa[Significant];
  mantissa[0] = expansion[0];
  for (int i = 1; i < Significant; ++i) mantissa[i] = expansion[i + 1];  // skip the point
  const char* const e = expansion + Significant + 1;  // "d.ddddddddddddddddde-XX"
  int exponent = 0;
  std::from_chars(e + 2, written.ptr, exponent);
  if (e[1] == '-') exponent = -exponent;

  // scaled: the digits of value * 10^decimals rounded half away from zero to an integer.
  // Kept: how many mantissa digits lie before that rounding point.
  std::string scaled;
  const int kept = exponent + 1 + decimals;
  if (kept < 0) {
    scaled = "0";
  } else if (kept == 0) {
    // A char, not a one-letter string: GCC 12 warns wrongly (-Wrestrict) on the latter here.
    scaled.assign(1, mantissa[0] >= '5' ? '1' : '0');
  } else if (kept >= Significant) {
    scaled.assign(mantissa, Significant);
    scaled.append(static_cast<std::size_t>(kept - Significant), '0');
  } else {
    scaled.assign(mantissa, static_cast<std::size_t>(kept));
    if (mantissa[kept] >= '5') {
      int i = kept - 1;
      while (i >= 0 && scaled[static_cast<std::size_t>(i)] == '9') {
        scaled[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i < 0) {
        scaled.insert(scaled.begin(), '1');
      } else {
        ++scaled[static_cast<std::size_t>(i)];
      }
    }
  }

  const auto fractionSize = static_cast<std::size_t>(decimals);
  if (scaled.size() < fractionSize) scaled.insert(0, fractionSize - scaled.size(), '0');
  std::string_view integer(scaled.data(), scaled.size() - fractionSize);
  const std::string_view fraction(scaled.data() + integer.size(), fractionSize);
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);

  // "-" only when a digit that is not zero gets written: -0.04 is 00.0, not -00.0.
  if (std::signbit(value) && scaled.find_first_not_of('0') != std::string::npos) out += '-';
  for (int i = static_cast<int>(integer.size()); i < minIntDigits; ++i) out += '0';
  out += integer;
  if (decimals > 0) {
    out += '.';
    out += fraction;
  }
}

std::string FormatSampleLine(double elapsedDays, double voltage, double temperature, double pause) {
  std::string line;
  line.reserve(32);

  // Rounded to the millisecond, whole days dropped, milliseconds then dropped.
  double msecs = std::round(elapsedDays * MSecsPerDay);
  if (!std::isfinite(msecs)) msecs = 0;
  const auto timeOfDay = static_cast<long>(std::fmod(std::fabs(msecs), MSecsPerDay));
  const char separator = TimeSeparator();
  AppendTwoDigits(line, timeOfDay / 3600000);
  line += separator;
  AppendTwoDigits(line, timeOfDay / 60000 % 60);
  line += separator;
  AppendTwoDigits(line, timeOfDay / 1000 % 60);
  line += ' ';

  AppendNumberPattern(line, voltage, 1, 3);  // "#0.000"
  line += ' ';
  AppendNumberPattern(line, temperature, 2, 1);  // "#00.0"
  line += ' ';
  AppendNumberPattern(line, pause, 0, 1);  // " #.0"
  return line;
}

std::string NextToken(std::string_view line, std::size_t& position) {
  return std::string(NextTokenView(line, position));
}

bool TryParseTimeField(std::string_view field, double& dayFraction) {
  const char separator = TimeSeparator();
  // The form every log line has, "hh:nn:ss", without the general loop.
  if (field.size() == 8 && field[2] == separator && field[5] == separator) {
    const char* const f = field.data();
    if (IsDigit(f[0]) && IsDigit(f[1]) && IsDigit(f[3]) && IsDigit(f[4]) && IsDigit(f[6]) &&
        IsDigit(f[7])) {
      const int hours = (f[0] - '0') * 10 + (f[1] - '0');
      const int minutes = (f[3] - '0') * 10 + (f[4] - '0');
      const int seconds = (f[6] - '0') * 10 + (f[7] - '0');
      if (hours > 23 || minutes > 59 || seconds > 59) return false;
      dayFraction = (hours * 3600 + minutes * 60 + seconds) / SecsPerDay;
      return true;
    }
  }
  unsigned parts[3] = {0, 0, 0};
  int count = 0;
  const char* p = field.data();
  const char* const end = p + field.size();
  for (;;) {
    if (count == 3) return false;
    const char* const start = p;
    unsigned value = 0;
    for (; p < end && IsDigit(*p); ++p)
      if (value < 100) value = value * 10 + static_cast<unsigned>(*p - '0');  // 100: too big
    if (p == start) return false;
    parts[count++] = value;
    if (p == end) break;
    if (*p != separator) return false;
    ++p;
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  dayFraction = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / SecsPerDay;
  return true;
}

bool TryParseNumberField(std::string_view field, double& value) {
  // from_chars reads the grammar itself, but it also takes "inf", "nan" and "infinity", and
  // refuses a leading "+": so the first character after the sign must be a digit or ".".
  // Hex needs chars_format::hex, and "1e" or "1.5V" leave bytes over, refused below.
  const char* p = field.data();
  const char* const end = p + field.size();
  if (p < end && *p == '+') ++p;
  const char* const number = p;
  if (p < end && *p == '-' && number == field.data()) ++p;
  if (p == end || !(IsDigit(*p) || *p == '.')) return false;

  // Log numbers are short plain decimals ("2.345", "-05.3"): with at most 15 digits the
  // digits and the power of ten are exact doubles, so one division rounds exactly as
  // from_chars would. Anything else (exponents, long fractions) goes to from_chars.
  if (PlainDecimal(number, end, value) == end) return true;
  const auto result = std::from_chars(number, end, value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == end;
}

namespace {

// The line as FormatSampleLine writes it, "hh:nn:ss V T P" with single blanks and plain
// decimals, in one pass. False for anything else, which the general path then reads: the
// result is the same either way, only sooner.
bool ParseWrittenForm(std::string_view line, TSampleFields& fields) {
  const char* const f = line.data();
  const char* const end = f + line.size();
  // Asked once: a call for each line costs, as the function may be interposed.
  static const bool colons = TimeSeparator() == ':';
  if (line.size() < 14 || f[8] != ' ' || IsSeparator(f[9]) || !colons) return false;
  // "hh:mm:ss" in one word: each digit byte less '0' is 0 to 9, each ':' less ':' is 0; a
  // byte over its limit sets its top bit (a byte with its top bit already set is caught by
  // the or, so no carry between bytes can hide a failure).
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t word;
  std::memcpy(&word, f, 8);
  const std::uint64_t offsets = word ^ 0x30303A30303A3030;
  if (((offsets + 0x76767F76767F7676) | offsets) & 0x8080808080808080) return false;
  const auto digit = [offsets](int i) { return static_cast<int>((offsets >> (8 * i)) & 0xFF); };
  const int hours = digit(0) * 10 + digit(1);
  const int minutes = digit(3) * 10 + digit(4);
  const int seconds = digit(6) * 10 + digit(7);
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  double voltage = 0, temperature = 0;
  const char* p = PlainDecimal(f + 9, end, voltage);
  if (p == nullptr || end - p < 2 || *p != ' ' || IsSeparator(p[1])) return false;
  p = PlainDecimal(p + 1, end, temperature);
  if (p == nullptr) return false;
  const char* rowEnd = p;
  if (p < end) {
    if (end - p < 2 || *p != ' ' || IsSeparator(p[1])) return false;
    const std::size_t pauseEnd =
        SampleLineDetail::FindSeparator(line, static_cast<std::size_t>(p + 1 - f));
    rowEnd = f + pauseEnd;
  }
  fields.TimeOfDay = (hours * 3600 + minutes * 60 + seconds) / SecsPerDay;
  fields.Voltage = voltage;
  fields.Temperature = temperature;
  fields.RowSize = static_cast<std::size_t>(rowEnd - f);
  return true;
}

}  // namespace

TSampleFields ParseSampleLine(std::string_view line) {
  TSampleFields written;
  if (ParseWrittenForm(line, written)) return written;
  std::size_t position = 1;
  const std::string_view time = NextTokenView(line, position);
  const std::string_view voltageText = NextTokenView(line, position);
  const std::string_view temperatureText = NextTokenView(line, position);
  const std::string_view pauseText = NextTokenView(line, position);
  TSampleFields fields;
  fields.TimeOfDay = ParseTimeField(time);
  fields.Voltage = ParseNumberField(voltageText);
  fields.Temperature = ParseNumberField(temperatureText);
  // Field 3 is not empty here, so it ends the row when field 4 is missing.
  const std::string_view lastField = pauseText.empty() ? temperatureText : pauseText;
  fields.RowSize = static_cast<std::size_t>(lastField.data() + lastField.size() - line.data());
  return fields;
}

std::string ShownControls(std::string_view text, std::string_view replacement) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  const auto show = [&](unsigned code) {
    if (!replacement.empty()) {
      shown += replacement;
      return;
    }
    shown += "\\x";
    shown += Hex[code >> 4];
    shown += Hex[code & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      show(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      show(static_cast<unsigned char>(text[++i]));  // U+0080 to U+009F
    } else {
      shown += text[i];
    }
  }
  return shown;
}

double ParseTimeField(std::string_view field) {
  double dayFraction = 0;
  if (!TryParseTimeField(field, dayFraction))
    throw EConvertError(FieldMessage(field, " is not a valid time"));
  return dayFraction;
}

double ParseNumberField(std::string_view field) {
  double value = 0;
  if (!TryParseNumberField(field, value))
    throw EConvertError(FieldMessage(field, " is not a valid floating point value"));
  return value;
}
