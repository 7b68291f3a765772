#pragma once
// The sample line: one line of a log file and one row of the table.
//   hh:nn:ss V.VVV TT.T PP.P
// time since the start of the run, voltage, temperature, pause; "." always, single blanks.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The time separator of field 1, for writing and reading alike. Linux has no system-wide
// setting for it, and a locale's time pattern is not a separator, so it is fixed at ':':
// that keeps every log readable on every machine, whatever the user's locale.
char TimeSeparator();

// elapsedDays: time since the start, in days. The line comes without its CR LF.
std::string FormatSampleLine(double elapsedDays, double voltage, double temperature, double pause);

// Appends value written under a number pattern with minIntDigits "0" placeholders before the
// point and decimals "0" after it ("#0.000" is 1, 3; "#00.0" is 2, 1; "#.0" is 0, 1).
void AppendNumberPattern(std::string& out, double value, int minIntDigits, int decimals);

// The next field of line from the 1-based position, which is advanced past the field and the
// run of blanks and semicolons after it (0 counts as 1). Beyond the end: an empty field,
// position unchanged.
std::string NextToken(std::string_view line, std::size_t& position);
// The same, as a view into line: the import path allocates nothing per field. Inline, as
// the import calls it four times per line.
std::string_view NextTokenView(std::string_view line, std::size_t& position);

namespace SampleLineDetail {

// Index of the first blank or semicolon at or after index, or line.size(). Looks at eight
// bytes at a time: a per-byte loop mispredicts on every field of varying length.
inline std::size_t FindSeparator(std::string_view line, std::size_t index) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = 0x8080808080808080;
    while (index + 8 <= line.size()) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + index, 8);
      // A byte equal to the separator becomes zero; the lowest flagged byte is exact.
      const std::uint64_t blanks = word ^ (Ones * ' ');
      const std::uint64_t semicolons = word ^ (Ones * ';');
      const std::uint64_t found =
          (((blanks - Ones) & ~blanks) | ((semicolons - Ones) & ~semicolons)) & Highs;
      if (found != 0) return index + static_cast<std::size_t>(std::countr_zero(found) / 8);
      index += 8;
    }
  }
  while (index < line.size() && line[index] != ' ' && line[index] != ';') ++index;
  return index;
}

}  // namespace SampleLineDetail

inline std::string_view NextTokenView(std::string_view line, std::size_t& position) {
  if (position < 1) position = 1;
  const std::size_t start = position - 1;
  if (start >= line.size()) return {};
  const std::size_t end = SampleLineDetail::FindSeparator(line, start);
  std::size_t index = end;
  while (index < line.size() && (line[index] == ' ' || line[index] == ';')) ++index;
  position = index + 1;
  return line.substr(start, end - start);
}

// Field 1: hours (0-23), minutes and optional seconds (0-59) joined by TimeSeparator(), as a
// fraction of a day. Throws EConvertError "'field' is not a valid time".
double ParseTimeField(std::string_view field);
// Fields 2 and 3: [+|-]digits[.digits][(E|e)[+|-]digits], "." whatever the locale; at least
// one digit before or after the point. Throws EConvertError
// "'field' is not a valid floating point value".
double ParseNumberField(std::string_view field);

// The same without throwing, for callers that want to test a field.
bool TryParseTimeField(std::string_view field, double& dayFraction);
bool TryParseNumberField(std::string_view field, double& value);
