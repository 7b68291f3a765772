// The alarm engine as tables: sequences of samples and phases, and the transitions they must
// give, no more and no fewer.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AlarmEngine.h"
#include "AlarmRules.h"
#include "CaseName.h"
#include "Settings.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each value stands for one engine call in the table loop. All but Rules add the transitions that
// their call returns to the result.
enum class TStep { Begin, Sample, Tick, Lost, Back, Pause, Resume, End, Ack, Rules };

// Filled by position, so the defaults let a row stop early: {TStep::Begin, 0} is complete. Voltage
// and Temperature count only for Sample and NewRules only for Rules. A Rules row's AtMs never
// reaches the engine; it only shows where the change falls in the sequence.
struct TInput {
  TStep Step;
  std::int64_t AtMs;
  double Voltage = 0;
  double Temperature = 25;
  TAlarmRules NewRules{};
};

// Value is in the unit of its rule: the reading for a limit, whole or partial seconds for NoData
// and DeviceLost. A no-data alarm cleared at 45000 after a last sample at 1000 therefore has the
// value 44.
struct TExpected {
  std::int64_t AtMs;
  TAlarmRule Rule;
  TAlarmChange Change;
  double Value;
  double Worst = 0;  // checked for clears only
};

// Name becomes part of the test's name, so it has to be unique within the table and made of
// letters and digits, without spaces.
struct TEngineCase {
  const char* Name;
  TAlarmRules Rules;
  std::vector<TInput> Inputs;
  std::vector<TExpected> Expected;
};

// Both time rules are set to 0, which turns them off. Otherwise a late tick, such as the one at
// 100000 after a run's end, could bring transitions that have nothing to do with the limit under
// test.
TAlarmRules TemperatureRules(std::optional<double> high, std::optional<double> low,
                             double hysteresis = 0, double delay = 0) {
  TAlarmRules rules;
  rules.NoDataSeconds = 0;
  rules.DeviceLostSeconds = 0;
  // Assigned by position: high limit, low limit, hysteresis in degrees, delay in seconds. An empty
  // limit means that side is not watched.
  rules.Temperature = {high, low, hysteresis, delay};
  return rules;
}

// The voltage is a fixed filler, as the temperature tables set no voltage limit.
TInput T(std::int64_t at, double temperature) {
  return {TStep::Sample, at, 2.5, temperature};
}

class AlarmEngineTable : public testing::TestWithParam<TEngineCase> {};

// Plays the inputs in order into one new engine and joins what every call returns into one list.
// The list doesn't record which call gave a transition, so the expected AtMs is what pins it to a
// step.
TEST_P(AlarmEngineTable, GivesExactlyTheExpectedTransitions) {
  const TEngineCase& c = GetParam();
  TAlarmEngine engine;
  engine.SetRules(c.Rules);
  std::vector<TAlarmTransition> got;
  for (const TInput& input : c.Inputs) {
    TAlarmTransitions out;
    switch (input.Step) {
      case TStep::Begin:
        out = engine.Begin(input.AtMs);
        break;
      case TStep::Sample:
        out = engine.Sample(input.AtMs, input.Voltage, input.Temperature);
        break;
      case TStep::Tick:
        out = engine.Tick(input.AtMs);
        break;
      case TStep::Lost:
        out = engine.DeviceLost(input.AtMs);
        break;
      case TStep::Back:
        out = engine.DeviceBack(input.AtMs);
        break;
      case TStep::Pause:
        out = engine.Paused(input.AtMs);
        break;
      case TStep::Resume:
        out = engine.Resumed(input.AtMs);
        break;
      case TStep::End:
        out = engine.End(input.AtMs);
        break;
      case TStep::Ack:
        out = engine.Acknowledge(input.AtMs);
        break;
      case TStep::Rules:
        // A change of rules adds nothing to the list by itself. With the limit raised from 30 to
        // 35 at 1500, the alarm at 31 clears only with the sample at 2000.
        engine.SetRules(input.NewRules);
        break;
    }
    got.insert(got.end(), out.begin(), out.end());
  }
  // This must stop the test rather than just record a failure, because the loop below uses an
  // index into got for Expected too and would read past its end if the engine gave too many
  // transitions.
  ASSERT_EQ(got.size(), c.Expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("transition " + std::to_string(i));
    EXPECT_EQ(got[i].AtMs, c.Expected[i].AtMs);
    EXPECT_EQ(got[i].Rule, c.Expected[i].Rule);
    EXPECT_EQ(got[i].Change, c.Expected[i].Change);
    EXPECT_DOUBLE_EQ(got[i].Value, c.Expected[i].Value);
    // Rows for trips and acknowledgements leave Worst at its default of 0, so comparing it for
    // them would check a number nobody chose.
    if (got[i].Change == TAlarmChange::Cleared) {
      EXPECT_DOUBLE_EQ(got[i].Worst, c.Expected[i].Worst);
    }
  }
}

constexpr auto High = TAlarmRule::TemperatureHigh;
constexpr auto Low = TAlarmRule::TemperatureLow;
constexpr auto Trip = TAlarmChange::Tripped;
constexpr auto Clear = TAlarmChange::Cleared;

// Starts from rules without temperature limits, so that samples serve only to restart the no-data
// time. The arguments are seconds while the steps are milliseconds: with noData 30 and a last
// sample at 1000, the tick at 30999 gives nothing and the one at 31000 trips.
TAlarmRules TimeRules(double noData, double deviceLost) {
  TAlarmRules rules = TemperatureRules(std::nullopt, std::nullopt);
  rules.NoDataSeconds = noData;
  rules.DeviceLostSeconds = deviceLost;
  return rules;
}

// With limit 30 and hysteresis 0.5, 30.1 trips, 29.6 keeps the alarm, 29.5 clears it, and 29.9 is
// then not enough to trip again. A delay counts from the first sample of an unbroken excess: NaN
// at 2000 breaks the one begun at 1000, so a 2 s delay runs from 3000 to 5000. Switching a limit
// off clears with the last value judged, 36, not with the new 40. Resuming and the device's return
// both restart the no-data time, hence 100000 + 30 s and 70000 + 30 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmEngineTable,
    testing::Values(
        TEngineCase{"JitterAroundTheLimitTripsOnceWithHysteresis",
                    TemperatureRules(30, std::nullopt, 0.5),
                    {{TStep::Begin, 0},
                     T(1000, 29.9),
                     T(2000, 30.1),
                     T(3000, 29.9),
                     T(4000, 30.2),
                     T(5000, 29.6),
                     T(6000, 30.4),
                     T(7000, 29.5),
                     T(8000, 29.9)},
                    {{2000, High, Trip, 30.1}, {7000, High, Clear, 29.5, 30.4}}},
        TEngineCase{
            "WithoutHysteresisJitterTripsEachTime",
            TemperatureRules(30, std::nullopt),
            {{TStep::Begin, 0}, T(1000, 30.1), T(2000, 29.9), T(3000, 30.1)},
            {{1000, High, Trip, 30.1}, {2000, High, Clear, 29.9, 30.1}, {3000, High, Trip, 30.1}}},
        TEngineCase{"ExactlyOnTheLimitIsInside",
                    TemperatureRules(30, 10),
                    {{TStep::Begin, 0}, T(1000, 30), T(2000, 10), T(3000, 9.99)},
                    {{3000, Low, Trip, 9.99}}},
        TEngineCase{"ExactlyBackByTheHysteresisClears",
                    TemperatureRules(30, std::nullopt, 1),
                    {{TStep::Begin, 0}, T(1000, 31), T(2000, 29.5), T(3000, 29)},
                    {{1000, High, Trip, 31}, {3000, High, Clear, 29, 31}}},
        TEngineCase{"ASpikeShorterThanTheDelayNeverTrips",
                    TemperatureRules(30, std::nullopt, 0, 5),
                    {{TStep::Begin, 0},
                     T(1000, 35),
                     T(4000, 35),
                     T(5000, 29),
                     T(6000, 35),
                     T(10000, 35),
                     T(11000, 35)},
                    {{11000, High, Trip, 35}}},
        TEngineCase{"NaNTripsNothingClearsNothingAndBreaksTheDelay",
                    TemperatureRules(30, std::nullopt, 0, 2),
                    {{TStep::Begin, 0},
                     T(1000, 31),
                     T(2000, NaN),
                     T(3000, 31),
                     T(4000, 31),
                     T(5000, 31),
                     T(6000, NaN),
                     T(7000, 20)},
                    {{5000, High, Trip, 31}, {7000, High, Clear, 20, 31}}},
        TEngineCase{"ALimitChangedDuringARunAppliesFromTheNextSample",
                    TemperatureRules(30, std::nullopt),
                    {{TStep::Begin, 0},
                     T(1000, 31),
                     {TStep::Rules, 1500, 0, 0, TemperatureRules(35, std::nullopt)},
                     T(2000, 31),
                     T(3000, 36),
                     {TStep::Rules, 3500, 0, 0, TemperatureRules(std::nullopt, std::nullopt)},
                     T(4000, 40)},
                    {{1000, High, Trip, 31},
                     {2000, High, Clear, 31, 31},
                     {3000, High, Trip, 36},
                     {4000, High, Clear, 36, 36}}},
        TEngineCase{
            "NoDataTripsAfterItsTimeAndClearsWithTheNextSample",
            TimeRules(30, 0),
            {{TStep::Begin, 0},
             T(1000, 25),
             {TStep::Tick, 30999},
             {TStep::Tick, 31000},
             {TStep::Tick, 40000},
             T(45000, 25)},
            {{31000, TAlarmRule::NoData, Trip, 30}, {45000, TAlarmRule::NoData, Clear, 44, 44}}},
        TEngineCase{"APauseIsNoOutage",
                    TimeRules(30, 0),
                    {{TStep::Begin, 0},
                     {TStep::Pause, 20000},
                     {TStep::Tick, 90000},
                     {TStep::Resume, 100000},
                     {TStep::Tick, 129999},
                     {TStep::Tick, 130000}},
                    {{130000, TAlarmRule::NoData, Trip, 30}}},
        TEngineCase{"DeviceLostTripsAfterItsTimeAndNotAsNoData",
                    TimeRules(30, 10),
                    {{TStep::Begin, 0},
                     T(1000, 25),
                     {TStep::Lost, 5000},
                     {TStep::Tick, 14999},
                     {TStep::Tick, 15000},
                     {TStep::Tick, 60000},
                     {TStep::Back, 70000},
                     {TStep::Tick, 99999},
                     {TStep::Tick, 100000}},
                    {{15000, TAlarmRule::DeviceLost, Trip, 10},
                     {70000, TAlarmRule::DeviceLost, Clear, 65, 65},
                     {100000, TAlarmRule::NoData, Trip, 30}}},
        TEngineCase{"ZeroSecondsIsOff",
                    TimeRules(0, 0),
                    {{TStep::Begin, 0}, {TStep::Lost, 1000}, {TStep::Tick, 1000000}},
                    {}},
        TEngineCase{"TheRunsEndClearsWhatIsActive",
                    TemperatureRules(30, std::nullopt),
                    {{TStep::Begin, 0},
                     T(1000, 31),
                     T(2000, 32),
                     {TStep::End, 3000},
                     {TStep::Tick, 100000}},
                    {{1000, High, Trip, 31}, {3000, High, Clear, 32, 32}}},
        TEngineCase{
            "AcknowledgingKeepsTheAlarm",
            TemperatureRules(30, std::nullopt),
            {{TStep::Begin, 0}, T(1000, 31), {TStep::Ack, 1500}, {TStep::Ack, 1600}, T(2000, 29)},
            {{1000, High, Trip, 31},
             {1500, High, TAlarmChange::Acknowledged, 31},
             {2000, High, Clear, 29, 31}}}),
    [](const testing::TestParamInfo<TEngineCase>& info) { return info.param.Name; });

// An acknowledgement belongs to one alarm, not to its rule: it silences the alarm while leaving it
// active, and the next trip of the same rule is unacknowledged again.
TEST(AlarmEngine, AcknowledgedUntilTheNextTrip) {
  TAlarmEngine engine;
  engine.SetRules(TemperatureRules(30, std::nullopt));
  engine.Begin(0);
  engine.Sample(1000, 2.5, 31);
  EXPECT_TRUE(engine.AnyUnacknowledged());
  engine.Acknowledge(1100);
  EXPECT_FALSE(engine.AnyUnacknowledged());
  EXPECT_TRUE(engine.Active(High));
  // This sample has to clear the alarm first. Without it the 31 at 3000 would continue the
  // acknowledged alarm instead of tripping a new one.
  engine.Sample(2000, 2.5, 29);
  engine.Sample(3000, 2.5, 31);
  EXPECT_TRUE(engine.AnyUnacknowledged());
  // The start is that of the second trip, not 1000 from the first.
  EXPECT_EQ(engine.ActiveAlarm(High).SinceMs, 3000);
}

// Problems holds the complete messages in the order they are reported. An empty optional means the
// limit is off.
struct TRulesCase {
  const char* Name;
  std::vector<std::pair<std::size_t, const char*>> Keys;  // index into AlarmKeyNames
  std::vector<std::string> Problems;
  std::optional<double> TemperatureHigh;
  std::optional<double> VoltageHigh;
  // Not optional like the limits, since 0 seconds already means off.
  double NoData;
};

class AlarmRulesRead : public testing::TestWithParam<TRulesCase> {};

TEST_P(AlarmRulesRead, ReportsWhatDoesNotReadAndKeepsTheRest) {
  const TRulesCase& c = GetParam();
  TAlarmSettingsText text;
  // Only the listed keys are written; the others keep what a new TAlarmSettingsText holds, which
  // is how the Defaults case comes to 30 seconds for no data.
  for (const auto& [key, value] : c.Keys) text.Values[key] = value;
  const TAlarmRulesRead read = ReadAlarmRules(text);
  EXPECT_EQ(read.Problems, c.Problems);
  EXPECT_EQ(read.Rules.Temperature.High, c.TemperatureHigh);
  EXPECT_EQ(read.Rules.Voltage.High, c.VoltageHigh);
  EXPECT_EQ(read.Rules.NoDataSeconds, c.NoData);
}

// A bad value turns off its own alarm and no other: "30,5" for the temperature leaves the voltage
// limit at 3. A bad partner takes a good limit with it, as a delay of -1 drops the high limit of
// 30, and a low limit equal to the high one is refused too. An unreadable no-data time gives 0,
// not the default 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmRulesRead,
    testing::Values(
        TRulesCase{"Defaults", {}, {}, std::nullopt, std::nullopt, 30},
        TRulesCase{"Set", {{4, "30.5"}, {0, "3"}, {8, "0"}}, {}, 30.5, 3, 0},
        TRulesCase{"NotANumber",
                   {{4, "30,5"}, {0, "3"}},
                   {"Alarms: Temperature high=30,5 is not a number; that alarm is off"},
                   std::nullopt,
                   3,
                   30},
        TRulesCase{"LowNotBelowHigh",
                   {{4, "30"}, {5, "30"}, {0, "2"}},
                   {"Alarms: Temperature low=30 is not below Temperature high=30; that alarm is "
                    "off"},
                   std::nullopt,
                   2,
                   30},
        TRulesCase{"NegativeDelay",
                   {{4, "30"}, {7, "-1"}},
                   {"Alarms: Temperature delay=-1 is negative; that alarm is off"},
                   std::nullopt,
                   std::nullopt,
                   30},
        TRulesCase{"NoNaNOrHex",
                   {{0, "nan"}, {8, "0x10"}},
                   {"Alarms: Voltage high=nan is not a number; that alarm is off",
                    "Alarms: No data=0x10 is not a number; that alarm is off"},
                   std::nullopt,
                   std::nullopt,
                   0}),
    [](const testing::TestParamInfo<TRulesCase>& info) { return info.param.Name; });

// Goes the whole way from bytes on disk to rules. The section and key are written in unusual case
// with spaces around the value, and must still be found and read as 30.5.
TEST(AlarmRulesRead, ComeFromTheSettingsFilesAlarmsSection) {
  QTemporaryDir folder;
  const QString path = folder.filePath("Molvik.ini");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "[Setup]\r\nDelta1=3\r\n[alarms]\r\ntemperature HIGH = 30.5 \r\nNo data=0\r\n"
      "Command=notify 'too warm'\r\n");
  // Closing writes out what QFile has buffered. The settings are read through the path, not this
  // object, so without it they could be read from a file that is still empty.
  file.close();
  const TAlarmRulesRead read = ReadAlarmRules(ReadSettingsFile(path).Alarms);
  EXPECT_TRUE(read.Problems.empty());
  EXPECT_EQ(read.Rules.Temperature.High, 30.5);
  EXPECT_EQ(read.Rules.NoDataSeconds, 0);
  // The file doesn't mention this time, so 10 is the default, while the no-data time above was set
  // to 0 explicitly.
  EXPECT_EQ(read.Rules.DeviceLostSeconds, 10);
  EXPECT_EQ(read.Rules.Command, (std::vector<std::string>{"notify", "too warm"}));
}

TEST(AlarmCommand, SplitsLikeAShellWithoutExpanding) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"notify-send 'Molvik alarm' \"$MOLVIK_ALARM_RULE\"",
       {"notify-send", "Molvik alarm", "$MOLVIK_ALARM_RULE"}},
      {"  a\\ b  c;rm  ", {"a b", "c;rm"}},
      {"x \"say \\\"hi\\\"\" ''", {"x", "say \"hi\"", ""}},
      {"", {}}};
  for (const auto& [text, words] : cases) {
    std::vector<std::string> got;
    EXPECT_TRUE(SplitCommandLine(text, got)) << text;
    EXPECT_EQ(got, words) << text;
  }
  std::vector<std::string> got;
  // An unclosed quote makes the split fail; what is left in got is not checked.
  EXPECT_FALSE(SplitCommandLine("echo 'open", got));
}

}  // namespace
