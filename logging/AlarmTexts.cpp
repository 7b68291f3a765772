/*
 * Words alarm transitions for the status bar and the events file, and replays a recorded log
 * through the same engine that judges a live run. TAlarmReplay merges samples and events in time
 * order and adds a Tick wherever a time rule falls due between them. For that it keeps its own
 * copy of the engine's last-data and lost-since times, which must move whenever the engine's do.
 * Samples must come in rising time, and Finish closes the run.
 */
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
  // Infinity is written as "nan" as well, so a reader meets one word for no usable number.
  if (!std::isfinite(value)) return "nan";
  return QString::number(value, 'f', decimals).toStdString();
}

}  // namespace

std::string AlarmValueText(TAlarmRule rule, double value) {
  return Fixed(value, IsVoltage(rule) ? 3 : 1);
}

// The wall-clock time comes separately because the transition's own times are on the engine's
// clock.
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
      // %3 stands twice, putting the unit after both the value and the limit. The one arg call
      // with all texts fills every place at once.
      return QStringLiteral("%1 %2 %3 %4 %5 %3 since %6")
          .arg(IsVoltage(alarm.Rule) ? QStringLiteral("Voltage") : QStringLiteral("Temperature"),
               value(alarm.Value), unit, high ? QStringLiteral("above") : QStringLiteral("below"),
               value(alarm.Limit), since);
    }
    case TAlarmRule::NoData:
      // Whole seconds that have passed: 31.9 shows as 31. llround only makes the result an
      // integer, so that no decimals are printed.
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
  // An acknowledgement shares the kind "alarm"; its text tells it apart by acknowledged=1.
  return transition.Change == TAlarmChange::Cleared ? ClearEventKind : AlarmEventKind;
}

std::string AlarmEventText(const TAlarmTransition& t) {
  std::string text = EventTextPair("rule", AlarmRuleName(t.Rule));
  if (t.Change == TAlarmChange::Cleared) {
    // A trip at 1000 and a clear at 126300 give 125.3.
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

TAlarmReplay::TAlarmReplay(const TAlarmRules& rules, std::span<const TEventRecord> events)
    : FEvents(events),
      FNoDataMs(std::llround(rules.NoDataSeconds * 1000.0)),
      FLostMs(std::llround(rules.DeviceLostSeconds * 1000.0)) {
  // Comes before Begin, which is the call that puts the rules in force at elapsed time 0.
  FEngine.SetRules(rules);
  Take(FEngine.Begin(0));
}

void TAlarmReplay::Take(const TAlarmTransitions& out) {
  FTransitions.insert(FTransitions.end(), out.begin(), out.end());
}

// The time rules trip at their own time, which lies between two things that happened.
void TAlarmReplay::TickUntil(std::int64_t until) {
  // With data last at 12000 and a 30 s rule, the engine is ticked at 42000 even if the next sample
  // comes at 60000, so the alarm carries the time it was due. Later calls may repeat the tick, but
  // an active alarm does not trip again. Pauses need no test here, since the engine holds no data
  // back during them.
  if (FNoDataMs > 0 && FLostSince < 0 && FLast + FNoDataMs <= until)
    Take(FEngine.Tick(FLast + FNoDataMs));
  if (FLostMs > 0 && FLostSince >= 0 && FLostSince + FLostMs <= until)
    Take(FEngine.Tick(FLostSince + FLostMs));
}

void TAlarmReplay::EventsUntil(std::int64_t until) {
  // Events at the same time as a sample go first. FNext keeps its place between calls, so each
  // event is fed once, and the events must be sorted by time.
  for (; FNext < FEvents.size() && FEvents[FNext].ElapsedMs <= until; ++FNext) {
    const TEventRecord& event = FEvents[FNext];
    if (IsResumeAfterCut(event)) {
      // record --resume: the run before ended in the hole, with the last thing known of it,
      // and a new one began, as the resumed run's engine did.
      const std::int64_t ended = std::min(std::max(FLast, FLastEvent), event.ElapsedMs);
      TickUntil(ended);
      Take(FEngine.End(ended));
      Take(FEngine.Begin(event.ElapsedMs));
      FLostSince = -1;
      FLast = FLastEvent = event.ElapsedMs;
      continue;
    }
    FLastEvent = event.ElapsedMs;
    // Alarms due before this event must trip first, because the event may stop or restart their
    // count.
    TickUntil(event.ElapsedMs);
    if (event.Kind == EventKind::DeviceLost) {
      Take(FEngine.DeviceLost(event.ElapsedMs));
      FLostSince = event.ElapsedMs;
    } else if (event.Kind == EventKind::DeviceBack) {
      Take(FEngine.DeviceBack(event.ElapsedMs));
      // Both fields follow what DeviceBack does in the engine: the device is no longer lost, and
      // the wait for data starts here.
      FLostSince = -1;
      FLast = event.ElapsedMs;
    } else if (event.Kind == EventKind::Paused) {
      Take(FEngine.Paused(event.ElapsedMs));
    } else if (event.Kind == EventKind::Resumed) {
      Take(FEngine.Resumed(event.ElapsedMs));
      FLast = event.ElapsedMs;
    }
  }
}

void TAlarmReplay::Sample(const TRecordedSample& sample) {
  // Events come before the tick, as they can move the times that TickUntil counts from.
  EventsUntil(sample.ElapsedMs);
  TickUntil(sample.ElapsedMs);
  Take(FEngine.Sample(sample.ElapsedMs, sample.Voltage, sample.Temperature));
  FLast = FLastSample = sample.ElapsedMs;
  FHadSample = true;
}

std::vector<TAlarmTransition> TAlarmReplay::Finish() {
  // The run ends with the later of the last sample and the last event; nothing is assumed to have
  // passed after that, so a wait still open there does not trip. FLastSample is used because
  // events move FLast too.
  std::int64_t end = FHadSample ? FLastSample : 0;
  if (!FEvents.empty()) end = std::max(end, FEvents.back().ElapsedMs);
  EventsUntil(end);
  TickUntil(end);
  Take(FEngine.End(end));
  // Hands the list over and leaves the replay without it, so call this once.
  return std::move(FTransitions);
}

std::vector<TAlarmTransition> AlarmsOverRecording(const TAlarmRules& rules,
                                                  std::span<const TRecordedSample> samples,
                                                  std::span<const TEventRecord> events) {
  TAlarmReplay replay(rules, events);
  for (const TRecordedSample& sample : samples) replay.Sample(sample);
  return replay.Finish();
}

QString AlarmTripText(const TAlarmTransition& alarm) {
  // The status bar's text without its "since": a line that carries its own time.
  QString text = AlarmStatusText(alarm, 0);
  // Relies on AlarmStatusText ending each rule's text with " since " and the time; a change of
  // that wording must be made here as well.
  text.truncate(text.lastIndexOf(QStringLiteral(" since ")));
  return text;
}

std::string AlarmClearText(const TAlarmTransition& clear) {
  std::string text = std::string(AlarmRuleName(clear.Rule)) + " after " +
                     Fixed(static_cast<double>(clear.AtMs - clear.SinceMs) / 1000.0, 1) +
                     " s, worst " + AlarmValueText(clear.Rule, clear.Worst) +
                     AlarmUnitText(clear.Rule);
  if (clear.RunEnded) text += " (the run ended)";
  return text;
}

// The leading space is part of the unit, so it can be appended straight to a number.
std::string AlarmUnitText(TAlarmRule rule) {
  if (IsVoltage(rule)) return " V";
  if (rule == TAlarmRule::TemperatureHigh || rule == TAlarmRule::TemperatureLow) return " \u00b0C";
  return " s";
}
