// The alarm limits on the chart as data: which lines show where, in which colour, with which
// label, and which limits an automatic value axis takes in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LimitLines.h"

namespace {

// Two table-driven tests check how alarm limits reach the chart. The first gives limits and two
// axes to LayOutLimitLines and compares the lines, flattened to text by Describe, with one string,
// so order, side, pixel, label and colour are checked together. The second checks when
// ExtentWithNearLimits widens the data's range to take in a limit.
const QColor Red(0xFF0000), Green(0x008000);

// "temperature-high 210 right 30.0 °C high #008000, ": pixels rounded.
std::string Describe(const std::vector<TLimitLine>& lines) {
  std::string text;
  for (const TLimitLine& l : lines)
    text += std::string(AlarmRuleName(l.Rule)) + " " + std::to_string(std::lround(l.Y)) +
            (l.Right ? " right " : " left ") + l.Label.toStdString() + " " +
            l.Color.name().toStdString() + ", ";
  // The last line ends in ", " too, so expected strings need that trailing separator; no lines
  // give an empty string.
  return text;
}

struct TLineCase {
  const char* Name;
  // Written high limit first, low second, {} where unset: {{}, 1.1} is a low limit alone.
  TLimitRules Voltage, Temperature;
  bool VoltageShown = true, TemperatureShown = true;
  std::string Expected;
};

class LimitLineLayout : public testing::TestWithParam<TLineCase> {};

// Voltage 1.0 to 1.4 V and temperature 20 to 40 °C, both from pixel 10 down over 400 pixels.
TEST_P(LimitLineLayout, PlacesTheSetLimitsOnTheirAxes) {
  const TLineCase& c = GetParam();
  TAlarmRules rules;
  rules.Voltage = c.Voltage;
  rules.Temperature = c.Temperature;
  // No colour means a hidden curve. Pixels grow downwards, so 1.1 V lies at 10 + 400 * (1.4 - 1.1)
  // / 0.4 = 310.
  const TLimitAxis voltage{{1.0, 1.4}, 10, 400, c.VoltageShown ? std::optional(Red) : std::nullopt};
  const TLimitAxis temperature{
      {20, 40}, 10, 400, c.TemperatureShown ? std::optional(Green) : std::nullopt};
  EXPECT_EQ(Describe(LayOutLimitLines(rules, voltage, temperature)), c.Expected);
}

// Axis ends count as inside: 40.0 and 20.0 °C land on pixels 10 and 410, while 1.5 and 0.9 V are
// dropped, not clamped.
const TLineCase LineCases[] = {
    {"NoLimitsNoLines", {}, {}, true, true, ""},
    {"EachOnItsOwnAxis",
     {{}, 1.1},
     {30.0, {}},
     true,
     true,
     "voltage-low 310 left 1.100 V low #ff0000, temperature-high 210 right 30.0 °C high #008000, "},
    {"BothLimitsOfOneValue",
     {1.35, 1.05},
     {},
     true,
     true,
     "voltage-high 60 left 1.350 V high #ff0000, voltage-low 360 left 1.050 V low #ff0000, "},
    {"OnTheAxisEndsShownBeyondThemNot",
     {1.5, 0.9},
     {40.0, 20.0},
     true,
     true,
     "temperature-high 10 right 40.0 °C high #008000, temperature-low 410 right 20.0 °C low "
     "#008000, "},
    {"HiddenCurveHidesItsLines",
     {1.3, 1.1},
     {30.0, 25.0},
     false,
     true,
     "temperature-high 210 right 30.0 °C high #008000, temperature-low 310 right 25.0 °C low "
     "#008000, "},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitLineLayout, testing::ValuesIn(LineCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TNearCase {
  const char* Name;
  TExtent Data;
  TLimitRules Limits;
  double Step;
  TExtent Expected;
};

class NearLimits : public testing::TestWithParam<TNearCase> {};

TEST_P(NearLimits, AreTakenIntoTheAutomaticRange) {
  const TNearCase& c = GetParam();
  const TExtent e = ExtentWithNearLimits(c.Data, c.Limits, c.Step);
  // The bounds are compared even for an invalid range, so without data they must keep their
  // defaults.
  EXPECT_EQ(e.Valid, c.Expected.Valid);
  EXPECT_DOUBLE_EQ(e.Min, c.Expected.Min);
  EXPECT_DOUBLE_EQ(e.Max, c.Expected.Max);
}

// Data from 24 to 26 reaches half its span each way, ends included: 23 and 27 are taken in, 30 is
// not. The flat curve reaches 3 * 0.01 / 2 = 0.015, enough for 1.214 but not for 1.1.
const TNearCase NearCases[] = {
    {"HighWithinHalfTheSpan", {24, 26, true}, {26.8, {}}, 0.1, {24, 26.8, true}},
    {"HighFarAboveStaysOff", {24, 26, true}, {30.0, {}}, 0.1, {24, 26, true}},
    {"BothNear", {24, 26, true}, {27.0, 23.0}, 0.1, {23, 27, true}},
    {"InsideTheDataChangesNothing", {24, 26, true}, {25.0, 24.5}, 0.1, {24, 26, true}},
    // A flat curve reaches half of three label steps.
    {"FlatDataReachesHalfOfThreeSteps", {1.2, 1.2, true}, {1.214, 1.1}, 0.01, {1.2, 1.214, true}},
    {"NoDataNoRange", {}, {1.0, 0.5}, 0.01, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NearLimits, testing::ValuesIn(NearCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
