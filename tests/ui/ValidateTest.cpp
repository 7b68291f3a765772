/*
 * Exercises the validators on their own, with no edit field attached, from the plain character
 * filter through the numeric range to the text of the error message. Two questions are kept apart:
 * IsValidInput judges text that is still being typed, IsValid a finished value, so a range
 * validator with a negative Min accepts a lone "-" from the first and refuses it from the second.
 * The character set and the bounds are linked, since SetMin also edits the set. Rules with many
 * inputs are driven by tables, and each test builds its own validator, so no settings carry over
 * from one test to the next.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "ValConst.h"
#include "Validate.h"

namespace {

TEST(FilterValidator, StartsWithLettersAndDigits) {
  TCustomFilterValidator Validator;
  EXPECT_EQ(Validator.GetValidCharsText(),
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // No character lies outside the set here, so the filter alone never demands a value; that is the
  // job of Required in the range validator.
  EXPECT_TRUE(Validator.IsValid(""));
  EXPECT_TRUE(Validator.IsValid("Abc123"));
  EXPECT_FALSE(Validator.IsValid("Abc 123"));
  EXPECT_FALSE(Validator.IsValid("12-3"));
}

TEST(FilterValidator, ValidCharsTextKeepsCodes32To255InOrder) {
  TCustomFilterValidator Validator;
  // Tab and line feed (below 32) are skipped, as is a character beyond code 255.
  Validator.SetValidCharsText(QString::fromUtf8("zA\t a1\n\xC3\xA9\xD0\x96z"));
  // The set has no order or count of its own: the two z give one, and the text comes back sorted
  // by code, blank (32) first and U+00E9 (233) last.
  EXPECT_EQ(Validator.GetValidCharsText(), QString::fromUtf8(" 1Aaz\xC3\xA9"));
  EXPECT_TRUE(Validator.IsValid(QString::fromUtf8("a z\xC3\xA9")));
  EXPECT_FALSE(Validator.IsValid("b"));
  EXPECT_FALSE(Validator.IsValid("a\t"));
  EXPECT_FALSE(Validator.IsValid(QString::fromUtf8("\xD0\x96")));
  // A character whose low byte is a member must not pass: U+0161 has the low byte of "a".
  EXPECT_FALSE(Validator.IsValid(QString(QChar(0x0161))));
}

TEST(FilterValidator, CodesBelow32CanOnlyComeThroughTheSet) {
  TCustomFilterValidator Validator;
  TCharSet Chars;
  Chars.set('\t');
  Chars.set('x');
  // Replaces the default letters and digits rather than adding to them, which is why only "x" is
  // left in the text form below.
  Validator.SetValidChars(Chars);
  EXPECT_TRUE(Validator.IsValid("x\tx"));
  // The text form shows only codes 32 and above.
  EXPECT_EQ(Validator.GetValidCharsText(), "x");
}

TEST(FilterValidator, TypingTestLeavesTheTextAsItIs) {
  TCustomFilterValidator Validator;
  // IsValidInput takes the text by reference and may rewrite it, so the test needs a named string
  // and checks it again after the refusal.
  QString Text = "ab-";
  EXPECT_FALSE(Validator.IsValidInput(Text, true));
  EXPECT_EQ(Text, "ab-");
}

TEST(RangeValidator, Defaults) {
  TRangeValidator Validator;
  EXPECT_EQ(Validator.Min(), 0);
  EXPECT_EQ(Validator.Max(), 100);
  EXPECT_FALSE(Validator.Required());
  EXPECT_FALSE(Validator.FullMessage());
  EXPECT_EQ(Validator.Options(), 0);
  EXPECT_TRUE(Validator.ErrorString().isEmpty());
  // The sign leads because the text is sorted by code: "+" is 43 and the digits start at 48. "-"
  // is absent because Min is 0.
  EXPECT_EQ(Validator.GetValidCharsText(), "+0123456789");
}

struct TRangeCase {
  std::int32_t Min;
  std::int32_t Max;
  bool Required;
  const char* Text;
  bool Valid;
};

// GoogleTest finds this overload through the type's namespace and shows its output for a failing
// row, for example 0..200 required "201". The rows carry no names, so this text is what tells them
// apart.
void PrintTo(const TRangeCase& Case, std::ostream* Out) {
  *Out << Case.Min << ".." << Case.Max << (Case.Required ? " required" : "") << " \"" << Case.Text
       << "\"";
}

class RangeIsValid : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(RangeIsValid, WholeValue) {
  const TRangeCase& Case = GetParam();
  TRangeValidator Validator;
  // Min has to go through its setter, which also admits "-" to the character set when negative.
  // With the row 10 to 5, Min is set while Max is still the default 100, and Max then drops below
  // it; neither setter may correct the other bound.
  Validator.SetMin(Case.Min);
  Validator.SetMax(Case.Max);
  Validator.SetRequired(Case.Required);
  EXPECT_EQ(Validator.IsValid(Case.Text), Case.Valid);
}

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// "-0" shows the two stages: its value 0 is in range both times, but with Min 0 the "-" already
// fails the character test, while with Min -5 it passes. Among the edges, 4294967296 is 2 to the
// power 32 and 18446744073709551616 is 2 to the power 64; cut to 32 or 64 bits both would become 0
// and wrongly pass. The row with many leading zeros has the value 42, so the length of the text
// cannot serve as the overflow test.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeIsValid,
    ::testing::Values(
        // The threshold fields: 0 to 200, a value required.
        TRangeCase{0, 200, true, "", false}, TRangeCase{0, 200, true, "+", false},
        TRangeCase{0, 200, true, "200", true}, TRangeCase{0, 200, true, "007", true},
        TRangeCase{0, 200, true, "0", true}, TRangeCase{0, 200, true, "+15", true},
        TRangeCase{0, 200, true, "201", false}, TRangeCase{0, 200, true, "-0", false},
        TRangeCase{0, 200, true, "1+2", false}, TRangeCase{0, 200, true, "++1", false},
        TRangeCase{0, 200, true, "2 0", false}, TRangeCase{0, 200, true, "1.5", false},
        TRangeCase{0, 200, true, "1a", false},
        // Without Required the empty text is a value, a lone sign still is not.
        TRangeCase{0, 200, false, "", true}, TRangeCase{0, 200, false, "+", false},
        // A negative Min lets "-" in.
        TRangeCase{-5, 200, true, "-5", true}, TRangeCase{-5, 200, true, "-6", false},
        TRangeCase{-5, 200, true, "-", false}, TRangeCase{-5, 200, true, "-0", true},
        TRangeCase{-5, 200, true, "--5", false}, TRangeCase{-5, 200, true, "5-", false},
        // The 32-bit edges: the conversion must neither overflow nor wrap.
        TRangeCase{Int32Min, Int32Max, true, "-2147483648", true},
        TRangeCase{Int32Min, Int32Max, true, "2147483647", true},
        TRangeCase{Int32Min, Int32Max, true, "2147483648", false},
        TRangeCase{Int32Min, Int32Max, true, "-2147483649", false},
        TRangeCase{Int32Min, Int32Max, true, "4294967296", false},
        TRangeCase{Int32Min, Int32Max, true, "18446744073709551616", false},
        TRangeCase{Int32Min, Int32Max, true, "00000000000000000000042", true},
        // Min above Max leaves nothing valid.
        TRangeCase{10, 5, true, "7", false}));

TEST(RangeValidator, MinusIsAMemberExactlyWhileMinIsNegative) {
  TRangeValidator Validator;
  Validator.SetMax(200);
  Validator.SetMin(-5);
  EXPECT_EQ(Validator.GetValidCharsText(), "+-0123456789");
  QString Typed = "-";
  EXPECT_TRUE(Validator.IsValidInput(Typed, false));
  // Going from one negative bound to another must leave "-" in place, not toggle it.
  Validator.SetMin(-7);
  EXPECT_EQ(Validator.GetValidCharsText(), "+-0123456789");
  Validator.SetMin(0);
  EXPECT_EQ(Validator.GetValidCharsText(), "+0123456789");
  EXPECT_FALSE(Validator.IsValidInput(Typed, false));
  // Min's setter keeps the rest of the set, whatever it was.
  Validator.SetValidCharsText("x0");
  // Only "-" is touched: "x0" becomes "-0x", and the "+" and the other digits of the default set
  // do not return.
  Validator.SetMin(-1);
  EXPECT_EQ(Validator.GetValidCharsText(), "-0x");
  Validator.SetMin(3);
  EXPECT_EQ(Validator.GetValidCharsText(), "0x");
}

TEST(RangeValidator, OnChangeFiresOncePerRealChangeOfABound) {
  TRangeValidator Validator;
  std::vector<TValidator*> Senders;
  Validator.SetOnChange([&Senders](TValidator* Sender) { Senders.push_back(Sender); });

  // The steps run in order on one validator and build on each other: "Min again" expects no call
  // only because the step before it already set -5.
  const struct {
    const char* What;
    std::function<void()> Act;
    std::size_t Calls;
  } Steps[] = {
      {"Min to its value", [&] { Validator.SetMin(0); }, 0},
      {"Max to its value", [&] { Validator.SetMax(100); }, 0},
      {"Min changed", [&] { Validator.SetMin(-5); }, 1},
      {"Min again", [&] { Validator.SetMin(-5); }, 0},
      {"Max changed", [&] { Validator.SetMax(200); }, 1},
      {"Required", [&] { Validator.SetRequired(true); }, 0},
      {"ErrorString", [&] { Validator.SetErrorString("x"); }, 0},
      {"FullMessage", [&] { Validator.SetFullMessage(true); }, 0},
      {"character set", [&] { Validator.SetValidCharsText("1"); }, 0},
  };
  for (const auto& Step : Steps) {
    Senders.clear();
    Step.Act();
    EXPECT_EQ(Senders.size(), Step.Calls) << Step.What;
    for (TValidator* Sender : Senders) EXPECT_EQ(Sender, &Validator) << Step.What;
  }
}

// Bit four, counted from zero, has the value 16 or 0x10, so 0x0101 becomes 0x0111 and back. The
// other bits must survive both directions, and setting the whole options word must be visible
// through FullMessage too.
TEST(Validator, FullMessageIsBitFourOfTheOptions) {
  TValidator Validator;
  Validator.SetOptions(0x0101);
  Validator.SetFullMessage(true);
  EXPECT_EQ(Validator.Options(), 0x0111);
  EXPECT_TRUE(Validator.FullMessage());
  Validator.SetFullMessage(false);
  EXPECT_EQ(Validator.Options(), 0x0101);
  Validator.SetOptions(16);
  EXPECT_TRUE(Validator.FullMessage());
}

TEST(Validator, BaseAcceptsEverything) {
  TValidator Validator;
  QString Text = "\t-x";
  EXPECT_TRUE(Validator.IsValidInput(Text, false));
  EXPECT_TRUE(Validator.IsValid(Text));
}

// --- The message for a refused value ---

enum class TKind { Base, Filter, Range };

struct TMessageCase {
  const char* Name;
  TKind Kind;
  const char* ErrorString;  // UTF-8
  bool FullMessage;
  QString Expected;
};

void PrintTo(const TMessageCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// The caller owns the result. The range gets the bounds -5 and 200, which the expected messages in
// the table spell out, so changing them here means changing those rows.
std::unique_ptr<TValidator> MakeValidator(TKind Kind) {
  switch (Kind) {
    case TKind::Base:
      return std::make_unique<TValidator>();
    case TKind::Filter:
      return std::make_unique<TCustomFilterValidator>();
    case TKind::Range: {
      auto Range = std::make_unique<TRangeValidator>();
      Range->SetMin(-5);
      Range->SetMax(200);
      return Range;
    }
  }
  // Reached only for a value that is none of the enumerators, as each case above returns.
  return nullptr;
}

class ErrorMessage : public ::testing::TestWithParam<TMessageCase> {};

// For the filter and the range, a non-empty ErrorString comes first, then the full message if the
// option is on, then the general text. The base validator gives the general text in every row. The
// call goes through a base pointer, so each kind must answer with its own override.
TEST_P(ErrorMessage, FirstApplicableRuleWins) {
  const TMessageCase& Case = GetParam();
  std::unique_ptr<TValidator> Validator = MakeValidator(Case.Kind);
  Validator->SetErrorString(QString::fromUtf8(Case.ErrorString));
  Validator->SetFullMessage(Case.FullMessage);
  EXPECT_EQ(Validator->GetErrorMessage(), Case.Expected);
}

// Initialized at namespace scope, normally before main runs, so looking up this string must not
// depend on anything main sets up.
const QString InvalidValue = LoadValStr(20004);

// The filter returns its ErrorString untouched, "%%" included, while the range fills it in. In
// RangeExtraSpecs the first "%d" becomes -5, "%%" becomes "%", the second "%d" becomes 200, and
// the rest is copied. RangeAdjacent gives "-5200", which is -5 followed directly by 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorMessage,
    ::testing::Values(
        TMessageCase{"BasePlain", TKind::Base, "", false, InvalidValue},
        TMessageCase{"BaseFull", TKind::Base, "", true, InvalidValue},
        TMessageCase{"BaseIgnoresErrorString", TKind::Base, "Own", true, InvalidValue},
        TMessageCase{"FilterPlain", TKind::Filter, "", false, InvalidValue},
        TMessageCase{"FilterFull", TKind::Filter, "", true, LoadValStr(20002)},
        TMessageCase{"FilterErrorStringUnformatted", TKind::Filter, "Bad %d %%", true, "Bad %d %%"},
        TMessageCase{"RangePlain", TKind::Range, "", false, InvalidValue},
        TMessageCase{"RangeFull", TKind::Range, "", true,
                     QString::fromUtf8("Введенное значение не находится в диапазоне от -5 до 200")},
        TMessageCase{"RangeTwoPlaceholders", TKind::Range, "From %d to %d.", false,
                     "From -5 to 200."},
        TMessageCase{"RangeNoPlaceholders", TKind::Range, "Out of range", true, "Out of range"},
        TMessageCase{"RangeRussianPlaceholders", TKind::Range, "Число от %d до %d", false,
                     QString::fromUtf8("Число от -5 до 200")},
        // Only two numbers exist; what printf would read from nowhere stays as written.
        TMessageCase{"RangeExtraSpecs", TKind::Range, "%d%% %d %d %s %n %x %", false,
                     "-5% 200 %d %s %n %x %"},
        TMessageCase{"RangeAdjacent", TKind::Range, "%d%d", false, "-5200"}),
    [](const ::testing::TestParamInfo<TMessageCase>& Info) { return Info.param.Name; });

// The option is switched on before the bounds change, so a message fixed at that moment would
// still name 0 and 100. The extreme bounds also check that the smallest 32-bit number, which has
// no positive counterpart, is written out correctly.
TEST(ErrorMessage, RangeFormatFollowsTheBounds) {
  TRangeValidator Validator;
  Validator.SetFullMessage(true);
  Validator.SetMin(Int32Min);
  Validator.SetMax(Int32Max);
  EXPECT_EQ(Validator.GetErrorMessage(),
            QString::fromUtf8("Введенное значение не находится в диапазоне от -2147483648 до "
                              "2147483647"));
}

}  // namespace
