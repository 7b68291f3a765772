#include "AlarmTexts.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ResumePoint.h"

namespace {

bool IsVoltage(TAlarmRule rule) {
  return rule == TAlarmRule::VoltageHigh || rule == TAlarmRule::VoltageLow;
}

// Fixed decimals with "." whatever the locale.
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "nan";
  return QString::number(value, 'f', decimals).toStdString();
}

}  // namespace

std::string AlarmValueText(TAlarmRule rule, double value) {
  return Fixed(value, IsVoltage(rule) ? 3 : 1);
}

QString AlarmStatusText(const TAlarmTransition& alarm, std::int64_t sinceUtcMs) {
  const QString since =
      QDateTime::fromMSecsSinceEpoch(sinceUtcMs).toString(QStringLiteral("HH:mm:ss"));
  const auto value = [&](double v) {
    return QString::fromStdString(AlarmValueText(alarm.Rule, v));
  };
  switch (alarm.Rule) {
    case TAlarmRule::VoltageHigh:
    case TAlarmRule::VoltageLow:
    case TAlarmRule::TemperatureHigh:
    case TAlarmRule::TemperatureLow: {
      const QString unit = IsVoltage(alarm.Rule) ? QStringLiteral("V") : QStringLiteral("°C");
      const bool high =
          alarm.Rule == TAlarmRule::VoltageHigh || alarm.Rule == TAlarmRule::TemperatureHigh;
      return QStringLiteral("%1 %2 %3 %4 %5 %3 since %6")
          .arg(IsVoltage(alarm.Rule) ? QStringLiteral("Voltage") : QStringLiteral("Temperature"),
               value(alarm.Value), unit, high ? QStringLiteral("above") : QStringLiteral("below"),
               value(alarm.Limit), since);
    }
    case TAlarmRule::NoData:
      return QStringLiteral("No data for %1 s since %2")
          .arg(std::llround(std::floor(alarm.Value)))
          .arg(since);
    case TAlarmRule::DeviceLost:
      return QStringLiteral("Device lost for %1 s since %2")
          .arg(std::llround(std::floor(alarm.Value)))
          .arg(since);
  }
  return {};
}

std::string_view AlarmEventKindOf(const TAlarmTransition& transition) {
  return transition.Change == TAlarmChange::Cleared ? ClearEventKind : AlarmEventKind;
}

std::string AlarmEventText(const TAlarmTransition& t) {
  std::string text = EventTextPair("rule", AlarmRuleName(t.Rule));
  if (t.Change == TAlarmChange::Cleared) {
    text += ' ' +
            EventTextPair("duration_s", Fixed(static_cast<double>(t.AtMs - t.SinceMs) / 1000.0, 1));
    text += ' ' + EventTextPair("worst", AlarmValueText(t.Rule, t.Worst));
    text += ' ' + EventTextPair("limit", AlarmValueText(t.Rule, t.Limit));
    if (t.RunEnded) text += ' ' + EventTextPair("why", "the run ended");
  } else {
    text += ' ' + EventTextPair("value", AlarmValueText(t.Rule, t.Value));
    text += ' ' + EventTextPair("limit", AlarmValueText(t.Rule, t.Limit));
    if (t.Change == TAlarmChange::Acknowledged) text += ' ' + EventTextPair("acknowledged", "1");
  }
  return text;
}

std::vector<TAlarmTransition> AlarmsOverRecording(const TAlarmRules& rules,
                                                  std::span<const TRecordedSample> samples,
                                                  std::span<const TEventRecord> events) {
  std::vector<TAlarmTransition> all;
  TAlarmEngine engine;
  engine.SetRules(rules);
  const auto take = [&all](const TAlarmTransitions& out) {
    all.insert(all.end(), out.begin(), out.end());
  };
  take(engine.Begin(0));
  const std::int64_t noDataMs = std::llround(rules.NoDataSeconds * 1000.0);
  const std::int64_t lostMs = std::llround(rules.DeviceLostSeconds * 1000.0);
  std::int64_t last = 0;  // the last sample's time, or the start
  std::int64_t lostSince = -1;
  // The time rules trip at their own time, which lies between two things that happened.
  const auto tickUntil = [&](std::int64_t until) {
    if (noDataMs > 0 && lostSince < 0 && last + noDataMs <= until)
      take(engine.Tick(last + noDataMs));
    if (lostMs > 0 && lostSince >= 0 && lostSince + lostMs <= until)
      take(engine.Tick(lostSince + lostMs));
  };
  std::size_t e = 0;
  std::int64_t lastEvent = 0;
  const auto eventsUntil = [&](std::int64_t until) {
    for (; e < events.size() && events[e].ElapsedMs <= until; ++e) {
      const TEventRecord& event = events[e];
      if (IsResumeAfterCut(event)) {
        // record --resume: the run before ended in the hole, with the last thing known of it,
        // and a new one began, as the resumed run's engine did.
        const std::int64_t ended = std::min(std::max(last, lastEvent), event.ElapsedMs);
        tickUntil(ended);
        take(engine.End(ended));
        take(engine.Begin(event.ElapsedMs));
        lostSince = -1;
        last = lastEvent = event.ElapsedMs;
        continue;
      }
      lastEvent = event.ElapsedMs;
      tickUntil(event.ElapsedMs);
      if (event.Kind == EventKind::DeviceLost) {
        take(engine.DeviceLost(event.ElapsedMs));
        lostSince = event.ElapsedMs;
      } else if (event.Kind == EventKind::DeviceBack) {
        take(engine.DeviceBack(event.ElapsedMs));
        lostSince = -1;
        last = event.ElapsedMs;
      } else if (event.Kind == EventKind::Paused) {
        take(engine.Paused(event.ElapsedMs));
      } else if (event.Kind == EventKind::Resumed) {
        take(engine.Resumed(event.ElapsedMs));
        last = event.ElapsedMs;
      }
    }
  };
  for (const TRecordedSample& sample : samples) {
    eventsUntil(sample.ElapsedMs);
    tickUntil(sample.ElapsedMs);
    take(engine.Sample(sample.ElapsedMs, sample.Voltage, sample.Temperature));
    last = sample.ElapsedMs;
  }
  std::int64_t end = samples.empty() ? 0 : samples.back().ElapsedMs;
  if (!events.empty()) end = std::max(end, events.back().ElapsedMs);
  eventsUntil(end);
  tickUntil(end);
  take(engine.End(end));
  return all;
}
