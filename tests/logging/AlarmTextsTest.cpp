// What alarms say, and the engine over a recorded log: the same trips and clears a run would
// have had, at the times they would have had them.
#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "AlarmTexts.h"
#include "ResumePoint.h"
#include "ScopedVariable.h"

namespace {

TAlarmTransition Alarm(TAlarmRule rule, double value, double limit) {
  TAlarmTransition t;
  t.Rule = rule;
  t.Value = value;
  t.Limit = limit;
  return t;
}

TEST(AlarmTexts, StatusLineSaysWhatWhereAndSinceWhen) {
  const TScopedVariable zone("TZ", "UTC");
  tzset();
  // A locale with a decimal comma must not change the texts.
  QLocale::setDefault(QLocale(QLocale::German));
  const std::int64_t since = 1798160531000;  // 2026-12-25T01:02:11Z
  const std::pair<TAlarmTransition, const char*> cases[] = {
      {Alarm(TAlarmRule::TemperatureHigh, 31.24, 30),
       "Temperature 31.2 °C above 30.0 °C since 01:02:11"},
      {Alarm(TAlarmRule::VoltageLow, 0.9124, 1), "Voltage 0.912 V below 1.000 V since 01:02:11"},
      {Alarm(TAlarmRule::NoData, 31.9, 30), "No data for 31 s since 01:02:11"},
      {Alarm(TAlarmRule::DeviceLost, 10, 10), "Device lost for 10 s since 01:02:11"},
  };
  for (const auto& [alarm, text] : cases)
    EXPECT_EQ(AlarmStatusText(alarm, since), QString::fromUtf8(text));
  QLocale::setDefault(QLocale::c());
}

TEST(AlarmTexts, EventTextsReadBackByKey) {
  TAlarmTransition trip = Alarm(TAlarmRule::TemperatureHigh, 31.24, 30);
  EXPECT_EQ(AlarmEventKindOf(trip), "alarm");
  EXPECT_EQ(AlarmEventText(trip), "rule=temperature-high value=31.2 limit=30.0");
  TAlarmTransition clear = trip;
  clear.Change = TAlarmChange::Cleared;
  clear.SinceMs = 1000;
  clear.AtMs = 126300;
  clear.Worst = 32.81;
  clear.RunEnded = true;
  EXPECT_EQ(AlarmEventKindOf(clear), "clear");
  const std::string text = AlarmEventText(clear);
  EXPECT_EQ(EventTextField(text, "duration_s"), "125.3");
  EXPECT_EQ(EventTextField(text, "worst"), "32.8");
  EXPECT_EQ(EventTextField(text, "why"), "the run ended");
}

TEST(AlarmsOverRecording, GivesTheRunsTransitionsAtTheirTimes) {
  TAlarmRules rules;
  rules.Temperature.High = 30;
  rules.Temperature.Hysteresis = 1;
  rules.NoDataSeconds = 30;
  rules.DeviceLostSeconds = 10;
  std::vector<TRecordedSample> samples;
  // A ramp from 25 to 35 and back over 40 samples, one every second...
  for (int i = 0; i <= 40; ++i)
    samples.push_back({i * 1000, 2.5, i <= 20 ? 25.0 + i * 0.5 : 35.0 - (i - 20) * 0.5});
  // ...then a gap of 40 s without data, and an outage of 20 s from 100 s.
  samples.push_back({80000, 2.5, 25});
  samples.push_back({125000, 2.5, 25});
  std::vector<TEventRecord> events(2);
  events[0].ElapsedMs = 100000;
  events[0].Kind = "device-lost";
  events[1].ElapsedMs = 120000;
  events[1].Kind = "device-back";

  const std::vector<TAlarmTransition> got = AlarmsOverRecording(rules, samples, events);
  const struct {
    std::int64_t At;
    TAlarmRule Rule;
    TAlarmChange Change;
  } expected[] = {
      {11000, TAlarmRule::TemperatureHigh, TAlarmChange::Tripped},  // 30.5 > 30
      {32000, TAlarmRule::TemperatureHigh, TAlarmChange::Cleared},  // 29.0 <= 30 - 1
      {70000, TAlarmRule::NoData, TAlarmChange::Tripped},           // 40 s + 30 s
      {80000, TAlarmRule::NoData, TAlarmChange::Cleared},
      {110000, TAlarmRule::DeviceLost, TAlarmChange::Tripped},
      {120000, TAlarmRule::DeviceLost, TAlarmChange::Cleared},
  };
  ASSERT_EQ(got.size(), std::size(expected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].AtMs, expected[i].At) << i;
    EXPECT_EQ(got[i].Rule, expected[i].Rule) << i;
    EXPECT_EQ(got[i].Change, expected[i].Change) << i;
  }
  EXPECT_DOUBLE_EQ(got[1].Worst, 35);
}

// A log recorded on into after a cut: the hole is no time without data, and what was active
// ended with the run before, as the resumed run's own engine began afresh.
TEST(AlarmsOverRecording, AResumeAfterACutEndsTheRunBeforeAndBeginsANewOne) {
  TAlarmRules rules;
  rules.Temperature.High = 30;
  rules.NoDataSeconds = 30;
  std::vector<TRecordedSample> samples;
  for (int i = 0; i <= 10; ++i) samples.push_back({i * 1000, 2.5, 35});
  for (int i = 101; i <= 105; ++i) samples.push_back({i * 1000, 2.5, 35});
  std::vector<TEventRecord> events(1);
  events[0].ElapsedMs = 100000;
  events[0].Kind = "resumed";
  events[0].Text = ResumedEventText(90000, std::nullopt);

  const std::vector<TAlarmTransition> got = AlarmsOverRecording(rules, samples, events);
  const struct {
    std::int64_t At;
    TAlarmChange Change;
    bool RunEnded;
  } expected[] = {
      {0, TAlarmChange::Tripped, false},
      {10000, TAlarmChange::Cleared, true},
      {101000, TAlarmChange::Tripped, false},
      {105000, TAlarmChange::Cleared, true},
  };
  ASSERT_EQ(got.size(), std::size(expected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Rule, TAlarmRule::TemperatureHigh) << i;
    EXPECT_EQ(got[i].AtMs, expected[i].At) << i;
    EXPECT_EQ(got[i].Change, expected[i].Change) << i;
    EXPECT_EQ(got[i].RunEnded, expected[i].RunEnded) << i;
  }
}

}  // namespace
