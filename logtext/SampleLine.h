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

// The fields of a row: time, voltage, temperature, pause.
inline constexpr int RowColumnCount = 4;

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

// A sample line read: field 1 as a fraction of a day, fields 2 and 3, and how many bytes
// from the line's start the row keeps (up to the end of field 4, or of field 3 without it).
struct TSampleFields {
  double TimeOfDay = 0;
  double Voltage = 0;
  double Temperature = 0;
  std::size_t RowSize = 0;
};
// Throws EConvertError as ParseTimeField and ParseNumberField do, field 1 checked first.
TSampleFields ParseSampleLine(std::string_view line);

// Field 1 drops whole days, so a log of a run past 24 hours starts again at 00:00:00. A time
// of day more than 12 hours behind the one before is taken as the next day; a smaller step
// back is a sample out of order (two logs joined, a clock set back), which keeps its day.
class TDayCounter {
 public:
  // x of a sample at timeOfDay: the day count plus the time of day.
  double Key(double timeOfDay) {
    if (IsNewDay(Last, timeOfDay)) ++Days;
    Last = timeOfDay;
    return Days + timeOfDay;
  }
  static bool IsNewDay(double previous, double timeOfDay) {
    return previous - timeOfDay > NewDayStep;
  }
  // A sample at timeOfDay would step back without being a new day.
  bool StepsBack(double timeOfDay) const { return timeOfDay < Last && !IsNewDay(Last, timeOfDay); }
  int DayCount() const { return Days; }
  // As after samples with newDays new days among them, the last at lastTimeOfDay.
  void Advance(int newDays, double lastTimeOfDay) {
    Days += newDays;
    Last = lastTimeOfDay;
  }

 private:
  // Half a day and half a second: times are whole seconds, so no rounding decides.
  static constexpr double NewDayStep = 0.5 + 0.5 / 86400;
  int Days = 0;
  double Last = 0;
};

// Text for a message with the control characters of UTF-8 text (codes 0 to 31, 127 and 128
// to 159) made harmless: each written as \xNN when replacement is empty, else replaced by it.
// A terminal or a message box must not act on escape codes from a log's fields.
std::string ShownControls(std::string_view text, std::string_view replacement = {});

// The same without throwing, for callers that want to test a field.
bool TryParseTimeField(std::string_view field, double& dayFraction);
bool TryParseNumberField(std::string_view field, double& value);
