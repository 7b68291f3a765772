/*
 * Pins down the text form of a sample line in both directions: writing values as a line, cutting a
 * line into fields, and reading fields or a whole line back. Tables of cases fix the exact text,
 * position, value or error message. Random tests hold the quicker routines against a plainer road
 * to the same answer: a character-by-character splitter, std::from_chars, or the fields read one
 * by one. The round trip joins both directions through a TMeasurementSet. The random generators
 * start from fixed seeds, so a failing line comes back on the next run.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "MeasurementSet.h"
#include "SampleLine.h"

namespace {

// The bit pattern tells 0.0 from -0.0, which == takes for equal, and lets a NaN match itself.
// memcpy is the defined way to get it; reading the double through an integer pointer would break
// the aliasing rules.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Times are fractions of a day here, both as given to FormatSampleLine and as returned by
// ParseTimeField, so 65 * Second stands for 00:01:05.
constexpr double Second = 1.0 / 86400.0;

// The four numbers stand in the order of FormatSampleLine's arguments. Elapsed is in days and may
// exceed one.
struct TLineCase {
  const char* Name;
  double Elapsed;
  double Voltage;
  double Temperature;
  double Pause;
  const char* Line;
};
// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of the
// struct. Without it a failure would show the case as raw bytes instead of its name.
void PrintTo(const TLineCase& c, std::ostream* os) {
  *os << c.Name;
}

class FormatSampleLineTest : public testing::TestWithParam<TLineCase> {};

TEST_P(FormatSampleLineTest, WritesTheLine) {
  const TLineCase& c = GetParam();
  EXPECT_EQ(FormatSampleLine(c.Elapsed, c.Voltage, c.Temperature, c.Pause), c.Line);
}

// The time is settled in whole milliseconds: 0.9996 s is 999.6 ms, rounds to 1000 and shows as
// 00:00:01, while 59.9994 s gives 59999 ms and stays at 59. Whole days go after the rounding, so
// 86399.9996 s becomes 86400000 ms, a full day, and shows as 00:00:00. The voltage has at least
// one integer digit and three decimals, the temperature at least two and one decimal, the pause
// none required and one decimal.
INSTANTIATE_TEST_SUITE_P(
    Lines, FormatSampleLineTest,
    testing::Values(
        TLineCase{"OneMinuteFive", 65 * Second, 1.234, 25.3, 30.0, "00:01:05 1.234 25.3 30.0"},
        TLineCase{"NegativeTemperatureZeroPause", (2 * 3600 + 3 * 60 + 4) * Second, 0.005, -5, 0,
                  "02:03:04 0.005 -05.0 .0"},
        TLineCase{"AllZero", 0, 0, 0, 0, "00:00:00 0.000 00.0 .0"},
        // Rounded to the millisecond first, then the milliseconds are dropped.
        TLineCase{"RoundsUpToTheSecond", 0.9996 * Second, 1, 1, 1, "00:00:01 1.000 01.0 1.0"},
        TLineCase{"DropsMilliseconds", 59.9994 * Second, 1, 1, 1, "00:00:59 1.000 01.0 1.0"},
        TLineCase{"LastSecondOfTheDay", 86399 * Second, 1, 1, 1, "23:59:59 1.000 01.0 1.0"},
        TLineCase{"DropsWholeDays", 1 + 65 * Second, 1, 1, 1, "00:01:05 1.000 01.0 1.0"},
        TLineCase{"TenDaysAndThreeHours", 10 + 3 * 3600 * Second, 1, 1, 1,
                  "03:00:00 1.000 01.0 1.0"},
        TLineCase{"RoundsIntoTheNextDay", 86399.9996 * Second, 1, 1, 1, "00:00:00 1.000 01.0 1.0"},
        TLineCase{"LargeValuesGetMoreDigits", 0, 12.3456, 123.4, 6553.5,
                  "00:00:00 12.346 123.4 6553.5"},
        TLineCase{"PauseBelowOne", 0, 0, 0, 0.5, "00:00:00 0.000 00.0 .5"}),
    [](const auto& info) { return std::string(info.param.Name); });

// MinIntDigits is a lower bound, padded with zeros and exceeded when the value needs more. With 0
// an integer part of zero is left out, as in ".5".
struct TPatternCase {
  const char* Name;
  double Value;
  int MinIntDigits;
  int Decimals;
  const char* Text;
};
void PrintTo(const TPatternCase& c, std::ostream* os) {
  *os << c.Name;
}

class NumberPatternTest : public testing::TestWithParam<TPatternCase> {};

TEST_P(NumberPatternTest, Writes) {
  const TPatternCase& c = GetParam();
  std::string text = "x";  // appends, keeps what was there
  AppendNumberPattern(text, c.Value, c.MinIntDigits, c.Decimals);
  EXPECT_EQ(text, std::string("x") + c.Text);
}

const double Nan = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The stored double decides, not the decimal typed here. 0.15 is held as 0.149999999999999994 to
// 18 digits and gives .1; cut to 15 digits it would look like an exact half and give .2. 99.95 is
// held slightly above the half, so it carries through every digit to 100.0. 0.0005 has no digit
// among the three kept decimals, yet its first digit rounds the last one up to 0.001.
INSTANTIATE_TEST_SUITE_P(
    Patterns, NumberPatternTest,
    testing::Values(
        // Half away from zero, on the decimal expansion to 18 significant digits.
        TPatternCase{"HalfUp", 5.25, 2, 1, "05.3"},
        TPatternCase{"HalfUpThreeDecimals", 0.0625, 1, 3, "0.063"},
        TPatternCase{"HalfAwayNotToEven", 25.25, 2, 1, "25.3"},
        TPatternCase{"NegativeHalfAway", -25.25, 2, 1, "-25.3"},
        // These doubles lie just below the half: 18 digits show it, 15 would not.
        TPatternCase{"JustBelowHalf", 1.0005, 1, 3, "1.000"},
        TPatternCase{"JustBelowHalfShortestReprLies", 1.2345, 1, 3, "1.234"},
        TPatternCase{"PointOneFive", 0.15, 0, 1, ".1"},
        TPatternCase{"JustAboveHalf", 99.95, 2, 1, "100.0"},
        TPatternCase{"FirstDigitDecides", 0.0005, 1, 3, "0.001"},
        TPatternCase{"FarBelowPrecision", 0.00049, 1, 3, "0.000"},
        TPatternCase{"CarryAddsADigit", 9.9996, 1, 3, "10.000"},
        // The sign only when a digit that is not zero is written.
        TPatternCase{"NegativeRoundsToZero", -0.04, 2, 1, "00.0"},
        TPatternCase{"NegativeZero", -0.0, 2, 1, "00.0"},
        TPatternCase{"NegativeRoundsAway", -0.05, 2, 1, "-00.1"},
        TPatternCase{"NegativePadded", -5, 2, 1, "-05.0"},
        TPatternCase{"NegativeNoIntegerDigit", -0.5, 0, 1, "-.5"},
        // Padding by the count of "0" placeholders; more digits when needed.
        TPatternCase{"ZeroWritesNoIntegerDigit", 0, 0, 1, ".0"},
        TPatternCase{"HalfWritesNoIntegerDigit", 0.5, 0, 1, ".5"},
        TPatternCase{"OnePlaceholder", 0, 1, 3, "0.000"},
        TPatternCase{"TwoPlaceholders", 7, 2, 1, "07.0"},
        TPatternCase{"MoreDigitsThanPlaceholders", 123.4, 2, 1, "123.4"},
        TPatternCase{"Huge", 1e20, 1, 3, "100000000000000000000.000"},
        TPatternCase{"Tiny", 4.9e-324, 1, 3, "0.000"}, TPatternCase{"NoDecimals", 2.5, 1, 0, "3"},
        TPatternCase{"NotANumber", Nan, 2, 1, "NAN"}, TPatternCase{"Infinite", Inf, 2, 1, "INF"},
        TPatternCase{"NegativeInfinite", -Inf, 2, 1, "-INF"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TTokenCase {
  const char* Name;
  const char* Line;
  // Positions count from 1, and the line's length plus 1 means that everything has been read.
  std::size_t Start;
  // Each call's field and the position after it.
  std::vector<std::pair<std::string, std::size_t>> Calls;
};
void PrintTo(const TTokenCase& c, std::ostream* os) {
  *os << c.Name;
}

class NextTokenTest : public testing::TestWithParam<TTokenCase> {};

TEST_P(NextTokenTest, ReadsFieldsAndAdvances) {
  const TTokenCase& c = GetParam();
  // One position runs through all the calls of a case, so each call starts where the one before
  // stopped, as a reader of a whole line would use it.
  std::size_t position = c.Start;
  for (std::size_t i = 0; i < c.Calls.size(); ++i) {
    EXPECT_EQ(NextToken(c.Line, position), c.Calls[i].first) << "call " << i;
    EXPECT_EQ(position, c.Calls[i].second) << "call " << i;
  }
}

// In "ab c" the first call takes "ab", skips the blank at 3 and stops at 4; the second takes "c"
// and stops at 5, one past the end; the third gives an empty field and stays there. Separators are
// skipped after a field and not before it, so " a" gives an empty field first. A start beyond the
// end is left as it is, not pulled back.
INSTANTIATE_TEST_SUITE_P(
    Tokens, NextTokenTest,
    testing::Values(TTokenCase{"Blanks", "ab c", 1, {{"ab", 4}, {"c", 5}, {"", 5}}},
                    TTokenCase{"Semicolons", "ab;c", 1, {{"ab", 4}, {"c", 5}}},
                    TTokenCase{"MixedRunSkippedWhole", "a  ; ;  b", 1, {{"a", 9}, {"b", 10}}},
                    TTokenCase{"TrailingRunSkipped", "a; ", 1, {{"a", 4}, {"", 4}}},
                    TTokenCase{"NoSkippingBeforeAField", " a", 1, {{"", 2}, {"a", 3}}},
                    TTokenCase{"TabIsAFieldCharacter", "a\tb c", 1, {{"a\tb", 5}, {"c", 6}}},
                    TTokenCase{"FromTheMiddle", "abc def", 2, {{"bc", 5}, {"def", 8}}},
                    TTokenCase{"BeyondTheEnd", "ab", 7, {{"", 7}}},
                    TTokenCase{"EmptyLine", "", 1, {{"", 1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The algorithm step by step, one character at a time: the fast search must agree with it
// wherever separators fall relative to its eight-byte words.
std::string ReferenceToken(const std::string& line, std::size_t& position) {
  std::string field;
  // The position must be at least 1, as position - 1 is the index. The bound is tested first, so a
  // position past the end reads nothing.
  while (position <= line.size() && line[position - 1] != ' ' && line[position - 1] != ';')
    field += line[position++ - 1];
  // The whole run of separators goes with the field before it, even when that field is empty.
  // Skipping ahead of the field instead would lose the empty field of a line that begins with a
  // separator.
  while (position <= line.size() && (line[position - 1] == ' ' || line[position - 1] == ';'))
    ++position;
  return field;
}

TEST(NextTokenTest, AgreesWithTheStepByStepAlgorithm) {
  std::mt19937 random(7);
  // Several of these bytes differ from a separator in a single bit: \xa0 and \0 from the blank,
  // \xbb, ':' and '{' from the semicolon. A search that compares eight bytes at once is most
  // easily misled by such neighbours. The array has no closing NUL, so sizeof is the number of
  // choices.
  const char alphabet[] = {'a', '1', ' ', ';', '\t', ':', '\xa0', '\0', '\xbb', '{'};
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 39, so a line may be empty, shorter than one eight-byte word, or four
    // words and seven bytes over.
    std::string line(random() % 40, 'x');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    // The starts include the position just after the last character and one beyond it, where both
    // sides must give an empty field and stay put.
    for (std::size_t start = 1; start <= line.size() + 2; ++start) {
      std::size_t position = start;
      std::size_t expectedPosition = start;
      // Later calls begin wherever the earlier ones stopped. The assertions end the test at the
      // first difference, since the two positions would no longer be comparable after it.
      for (int call = 0; call < 6; ++call) {
        const std::string expected = ReferenceToken(line, expectedPosition);
        ASSERT_EQ(NextToken(line, position), expected) << '"' << line << "\" from " << start;
        ASSERT_EQ(position, expectedPosition) << '"' << line << "\" from " << start;
      }
    }
  }
}

enum class TField { Time, Number };

// Value counts for accepted texts alone; the refused rows carry a 0 that is not read.
struct TFieldCase {
  const char* Name;
  TField Kind;
  const char* Text;
  bool Valid;
  double Value;  // when valid
};
void PrintTo(const TFieldCase& c, std::ostream* os) {
  *os << c.Name;
}

class FieldParseTest : public testing::TestWithParam<TFieldCase> {};

TEST_P(FieldParseTest, ParsesOrRefusesWithTheMessage) {
  const TFieldCase& c = GetParam();
  // Wrapping the choice of parser in a lambda lets the accepting and the refusing branch make the
  // same call, and delays it until the try block is entered.
  const auto parse = [&] {
    return c.Kind == TField::Time ? ParseTimeField(c.Text) : ParseNumberField(c.Text);
  };
  if (c.Valid) {
    // The expected times are products such as 65 * Second, which may differ from the parser's
    // result in the last bits, so a few units in the last place are allowed.
    EXPECT_DOUBLE_EQ(parse(), c.Value);
    return;
  }
  const std::string expected =
      std::string("'") + c.Text +
      (c.Kind == TField::Time ? "' is not a valid time" : "' is not a valid floating point value");
  try {
    parse();
    // Reached only when nothing was thrown. An exception of another type is not caught below and
    // fails the test as well.
    ADD_FAILURE() << "accepted " << c.Text;
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.what(), expected);
  }
}

constexpr auto T = TField::Time;
constexpr auto N = TField::Number;

// A time needs two or three parts parted by colons, within 23:59:59, but a part may have any
// number of digits: 25 digits ending in 7 still read as 7 hours, and a run of nines too long for
// an integer must be refused rather than wrap into range. Numbers take a leading plus, which
// std::from_chars does not, and refuse inf, nan and hexadecimal, which strtod would take.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldParseTest,
    testing::Values(
        TFieldCase{"TimeFull", T, "00:01:05", true, 65 * Second},
        TFieldCase{"TimeHoursMinutes", T, "00:01", true, 60 * Second},
        TFieldCase{"TimeLast", T, "23:59:59", true, 86399 * Second},
        TFieldCase{"TimeShortRuns", T, "1:2:3", true, 3723 * Second},
        TFieldCase{"TimeLongRunOfZeros", T, "0000000000000000000000007:00", true,
                   7 * 3600 * Second},
        TFieldCase{"Time24Hours", T, "24:00:00", false, 0},
        TFieldCase{"Time60Minutes", T, "00:60:00", false, 0},
        TFieldCase{"Time60Seconds", T, "00:00:60", false, 0},
        TFieldCase{"TimeHugeRun", T, "99999999999999999999:00", false, 0},
        TFieldCase{"TimeHoursOnly", T, "12", false, 0},
        TFieldCase{"TimeFourParts", T, "00:01:05:00", false, 0},
        TFieldCase{"TimeMilliseconds", T, "00:01:05.500", false, 0},
        TFieldCase{"TimeAmPm", T, "12:00PM", false, 0},
        TFieldCase{"TimeOtherSeparator", T, "00.01.05", false, 0},
        TFieldCase{"TimeEmptyPart", T, "00::05", false, 0},
        TFieldCase{"TimeTrailingSeparator", T, "00:01:", false, 0},
        TFieldCase{"TimeSigned", T, "+1:00", false, 0}, TFieldCase{"TimeEmpty", T, "", false, 0},
        TFieldCase{"Number", N, "1.234", true, 1.234},
        TFieldCase{"NumberKeptDigits", N, "05.30", true, 5.3},
        TFieldCase{"NumberNegative", N, "-05.0", true, -5},
        TFieldCase{"NumberPlus", N, "+1.5", true, 1.5},
        TFieldCase{"NumberInteger", N, "42", true, 42},
        TFieldCase{"NumberExponent", N, "1.5E-2", true, 0.015},
        TFieldCase{"NumberExponentPlus", N, "2e+3", true, 2000},
        TFieldCase{"NumberNoIntegerDigits", N, ".5", true, 0.5},
        TFieldCase{"NumberNoFractionDigits", N, "5.", true, 5},
        TFieldCase{"NumberComma", N, "1,234", false, 0}, TFieldCase{"NumberEmpty", N, "", false, 0},
        TFieldCase{"NumberPointOnly", N, ".", false, 0},
        TFieldCase{"NumberSignOnly", N, "-", false, 0},
        TFieldCase{"NumberTwoSigns", N, "+-1", false, 0},
        TFieldCase{"NumberOpenExponent", N, "1e", false, 0},
        TFieldCase{"NumberOpenSignedExponent", N, "1e+", false, 0},
        TFieldCase{"NumberExponentOnly", N, "e5", false, 0},
        TFieldCase{"NumberInfinity", N, "inf", false, 0},
        TFieldCase{"NumberNan", N, "nan", false, 0}, TFieldCase{"NumberHex", N, "0x10", false, 0},
        TFieldCase{"NumberTwoPoints", N, "1.2.3", false, 0},
        TFieldCase{"NumberOutOfRange", N, "1e400", false, 0},
        TFieldCase{"NumberTrailingText", N, "1.5V", false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FieldParseTest, MessageShowsLatin1BytesAsUtf8) {
  try {
    // Byte B0 is code point U+00B0, which UTF-8 writes as the two bytes C2 B0; left as it was, the
    // message would not be valid UTF-8.
    ParseNumberField("25\xB0");  // a degree sign in Latin-1
    ADD_FAILURE();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'25\xC2\xB0' is not a valid floating point value");
  }
}

// Found by fuzzing: a NUL byte in the field cut the message off there, as what() is a C string.
TEST(FieldParseTest, MessageGoesOnPastANulByte) {
  using namespace std::string_literals;
  // The s suffix keeps all seven characters. As a plain C string the field would end after its
  // plus sign, and the test would not reach the NUL bytes.
  const std::string field = "+\0\0\x02\x10+1"s;
  // Each NUL is shown as the replacement character U+FFFD, the bytes EF BF BD. The other control
  // characters, 02 and 10, come through unchanged.
  const std::string shown = "'+\xEF\xBF\xBD\xEF\xBF\xBD\x02\x10+1'";
  const std::pair<double (*)(std::string_view), const char*> parsers[] = {
      {ParseTimeField, " is not a valid time"},
      {ParseNumberField, " is not a valid floating point value"}};
  for (const auto& [parse, tail] : parsers) {
    try {
      parse(field);
      ADD_FAILURE();
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), (shown + tail).c_str());
    }
  }
}

// Every line FormatSampleLine writes reads back into the same values: the cells are the
// line's fields, and the points' x and y written again give the same fields.
TEST(FieldParseTest, PlainDecimalsGiveExactlyWhatFromCharsGives) {
  // Short decimals take a quicker road than from_chars; the value must be the same double.
  std::mt19937_64 random(17);
  // The picked texts cover signed zeros, a missing digit on either side of the point, and the step
  // from 15 to 16 digits. Any integer of 15 digits fits a double exactly; not every one of 16
  // does.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.0",
                                    "-0.0",
                                    ".5",
                                    "5.",
                                    "-.5",
                                    "+7.25",
                                    "999999999999999",
                                    "0.000000000000001",
                                    "123456789012345.",
                                    "1234567890123456",
                                    "0.1",
                                    "-05.3"};
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 17);
    // The point may fall before any digit. When it equals the digit count the loop never meets it
    // and the text is a plain integer.
    const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
    std::string text = random() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // std::from_chars refuses a leading plus, so the reference reads the text without it while
    // ParseNumberField gets it whole.
    const std::string_view digits = text[0] == '+' ? std::string_view(text).substr(1) : text;
    double expected = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    // from_chars stops quietly at the first character it cannot use. This makes sure that the
    // expected value covers the whole text and not just its beginning.
    ASSERT_EQ(result.ptr, digits.data() + digits.size()) << text;
    const double parsed = ParseNumberField(text);
    // Comparing bytes catches a lost sign on "-0" and an error of one last bit, neither of which a
    // tolerant comparison would show.
    EXPECT_EQ(std::memcmp(&parsed, &expected, sizeof parsed), 0)
        << text << ": " << parsed << " instead of " << expected;
  }
}

TEST(SampleLineRoundTrip, EveryWrittenLineReadsBack) {
  // The picked samples sit on rounding edges and day borders: the third is written as "12:00:00
  // 0.001 -00.1 .1", and 3.25 days loses its whole days and shows as 06:00:00.
  std::vector<std::array<double, 4>> samples = {
      {0, 0, 0, 0},
      {65 * Second, 1.234, 25.3, 30},
      {0.5, 0.0005, -0.05, 0.05},
      {3.25, 9.9995, -40.25, 6553.5},
      {86399 * Second, 20.4805, 149.95, 0.95},
  };
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> elapsed(0, 30), voltage(0, 20), temperature(-40, 150),
      pause(0, 6553.5);
  for (int i = 0; i < 5000; ++i)
    samples.push_back({elapsed(random), voltage(random), temperature(random), pause(random)});

  TMeasurementSet set;
  for (const auto& [e, v, t, p] : samples) {
    const std::string line = FormatSampleLine(e, v, t, p);
    // Emptying the set keeps the line just added at row 0 and its points at index 0, which is
    // where the checks below look.
    set.Clear();
    ASSERT_NO_THROW(set.AddSampleLine(line)) << line;
    std::string cells;
    for (int column = 0; column < RowColumnCount; ++column) {
      if (column > 0) cells += ' ';
      // The cells joined by single blanks must equal the line itself, so they have to be its
      // fields as written, not numbers formatted anew.
      cells += set.Cell(0, column).toStdString();
    }
    EXPECT_EQ(cells, line);

    const double x = set.SeriesPoints(0)[0].Key;
    // Repeats the formatter's steps: round to milliseconds, take off whole days, drop the
    // milliseconds. For 3.25 days that is 280800000 ms, then 21600000, then 21600 seconds.
    const double seconds = std::floor(std::fmod(std::round(e * 86400000), 86400000) / 1000);
    EXPECT_NEAR(x, seconds, 1e-6) << line;
    // The point's x is in seconds of the day and the formatter wants days. The values have already
    // been rounded once, and writing them again must not move them. The pause comes from the
    // sample, as only the voltage and temperature series are read here.
    std::string again =
        FormatSampleLine(x / 86400, set.SeriesPoints(0)[0].Value, set.SeriesPoints(1)[0].Value, p);
    EXPECT_EQ(again, line);
  }
}

// ParseSampleLine reads the written form in one pass: it must give what the fields read one
// by one give (values to the bit, row size, the error), on lines near that form.
TEST(ParseSampleLine, SameAsTheFieldsReadOneByOne) {
  // Next to good times stand near misses: values just out of range, letters, and '/', the
  // character right before '0'. In "00;00:00" the semicolon ends the field early, so the rest of
  // the time is read as the voltage.
  const char* times[] = {"00:00:01", "23:59:59", "24:00:00", "00:60:00", "0:00:01",
                         "00:01",    "00:00:0x", "12:34:56", "0a:00:00", "00;00:00",
                         "00:00:60", "09:5/:00"};
  // The empty entry puts two separators side by side or ends the line early, which shifts or
  // empties the fields after it.
  const char* numbers[] = {"1.234",
                           "-05.3",
                           "0",
                           ".5",
                           "-.5",
                           "5.",
                           "-",
                           ".",
                           "+1.5",
                           "1e3",
                           "123456789012345",
                           "1234567890123456",
                           "-0.0",
                           "1,5",
                           "0.0625x",
                           "99999.99999",
                           ""};
  const char* separators[] = {" ", ";", "  ", " ;", "; "};
  std::mt19937 random(7);
  // The list is taken by reference so that it stays an array and std::size can count it.
  const auto pick = [&random](const auto& list) {
    return std::string(list[random() % std::size(list)]);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string line = pick(times) + (random() % 4 == 0 ? pick(separators) : " ") + pick(numbers);
    line += (random() % 4 == 0 ? pick(separators) : " ") + pick(numbers);
    if (random() % 3 != 0) line += (random() % 4 == 0 ? pick(separators) : " ") + pick(numbers);
    // When the pause was left out, this word is read in its place. Otherwise it is a fifth field,
    // which is not read and does not count in the row size.
    if (random() % 5 == 0) line += " more";
    if (random() % 7 == 0) line += pick(separators);

    std::string expected, actual;
    TSampleFields fields;
    try {
      std::size_t position = 1;
      const std::string time = NextToken(line, position);
      const std::string voltage = NextToken(line, position);
      // The start is noted before the call, because NextToken also moves past the separators and
      // the position afterwards no longer tells where the field ended.
      const std::size_t temperatureStart = position;
      const std::string temperature = NextToken(line, position);
      const std::size_t pauseStart = position;
      const std::string pause = NextToken(line, position);
      // The fields are parsed from left to right, so with several bad ones the first decides the
      // message. The pause is only measured, not parsed, and an unreadable one is no error.
      const double x = ParseTimeField(time);
      const double v = ParseNumberField(voltage);
      const double t = ParseNumberField(temperature);
      // The size runs to the end of the last field read, without separators after it. In "00:00:01
      // 1.234 .5" the temperature starts at 16, giving 15 + 2 = 17; with " 0" added, the pause
      // starts at 19, giving 18 + 1 = 19.
      const std::size_t rowSize =
          pause.empty() ? temperatureStart - 1 + temperature.size() : pauseStart - 1 + pause.size();
      expected = std::to_string(Bits(x)) + ' ' + std::to_string(Bits(v)) + ' ' +
                 std::to_string(Bits(t)) + ' ' + std::to_string(rowSize);
    } catch (const EConvertError& e) {
      // Values and messages go into the same string, so the one comparison at the end also catches
      // a line that one side accepts and the other refuses.
      expected = e.what();
    }
    try {
      fields = ParseSampleLine(line);
      actual = std::to_string(Bits(fields.TimeOfDay)) + ' ' + std::to_string(Bits(fields.Voltage)) +
               ' ' + std::to_string(Bits(fields.Temperature)) + ' ' +
               std::to_string(fields.RowSize);
    } catch (const EConvertError& e) {
      actual = e.what();
    }
    ASSERT_EQ(actual, expected) << line;
  }
}

}  // namespace
