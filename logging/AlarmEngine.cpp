/*
 * Turns samples, device events and the passing of time into alarm transitions, which each call
 * returns to its caller. Limits are judged in Sample by Limit, and the waits for data or the
 * device by TimeRules; both report through Trip and Clear, which keep one state per rule in
 * FStates. New rules wait until the next call that applies them, which End and Acknowledge do not.
 * The time rules stay silent until Begin. Times must come from one clock that is never negative,
 * because a negative time means "not running".
 */
#include "AlarmEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds instead of cutting: 1.005 * 1000.0 comes out just under 1005, and a plain cast would make
// it 1004 ms.
std::int64_t SecondsToMs(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

}  // namespace

void TAlarmEngine::SetRules(const TAlarmRules& rules) {
  FNextRules = rules;
  FRulesChanged = true;
}

// Runs first in its callers, so that the rest of the call sees one set of rules. A rule that is
// still set keeps its alarm and its running delay, even if its limit moved.
void TAlarmEngine::ApplyRules(std::int64_t nowMs, TAlarmTransitions& out) {
  if (!FRulesChanged) return;
  FRulesChanged = false;
  FRules = FNextRules;
  for (const TAlarmRule rule : AllAlarmRules) {
    // Tests that a limit is present, not its value, so a limit of 0 degrees still counts as set.
    if (RuleLimit(FRules, rule)) continue;
    State(rule).PendingSinceMs = -1;
    // There is no new reading here, so the clear carries the last value the state holds.
    if (State(rule).Active) Clear(rule, nowMs, State(rule).Value, false, out);
  }
}

// Does not look whether the alarm is already active; callers must, or a second trip would
// overwrite SinceMs and Worst.
void TAlarmEngine::Trip(TAlarmRule rule, std::int64_t nowMs, double value, double limit,
                        TAlarmTransitions& out) {
  TRuleState& state = State(rule);
  state.Active = true;
  state.Acknowledged = false;
  state.PendingSinceMs = -1;
  state.SinceMs = nowMs;
  state.Value = state.Worst = value;
  state.Limit = limit;
  TAlarmTransition t;
  t.Rule = rule;
  t.Change = TAlarmChange::Tripped;
  t.AtMs = t.SinceMs = nowMs;
  t.Value = t.Worst = value;
  t.Limit = limit;
  out.Add(t);
}

// Takes Limit, SinceMs and Worst from the state, so a caller with a newer worst value must store
// it before calling.
void TAlarmEngine::Clear(TAlarmRule rule, std::int64_t nowMs, double value, bool runEnded,
                         TAlarmTransitions& out) {
  TRuleState& state = State(rule);
  state.Active = false;
  state.PendingSinceMs = -1;
  TAlarmTransition t;
  t.Rule = rule;
  t.Change = TAlarmChange::Cleared;
  t.AtMs = nowMs;
  t.Value = value;
  t.Limit = state.Limit;
  t.SinceMs = state.SinceMs;
  t.Worst = state.Worst;
  t.RunEnded = runEnded;
  out.Add(t);
}

void TAlarmEngine::Limit(TAlarmRule rule, const std::optional<double>& limit, double hysteresis,
                         double delaySeconds, bool above, double value, std::int64_t nowMs,
                         TAlarmTransitions& out) {
  TRuleState& state = State(rule);
  // An unset limit or a NaN breaks a running delay but leaves an active alarm as it is.
  if (!limit || std::isnan(value)) {
    state.PendingSinceMs = -1;
    return;
  }
  // The sign mirrors the low limit onto the high one, so "greater" means "further outside" in each
  // comparison below.
  const double sign = above ? 1.0 : -1.0;
  // "Above" is strictly above: a value exactly on the limit is still inside.
  const bool outside = sign * (value - *limit) > 0;
  if (state.Active) {
    if (sign * (value - state.Worst) > 0) state.Worst = value;
    state.Value = value;
    state.Limit = *limit;
    // Back inside by the hysteresis; exactly there counts as back.
    if (sign * (value - (*limit - sign * hysteresis)) <= 0) Clear(rule, nowMs, value, false, out);
    return;
  }
  if (!outside) {
    state.PendingSinceMs = -1;
    return;
  }
  // The first value outside starts the delay and later ones keep its start. With 5 s, a start at
  // 10000 trips at the first sample from 15000 on; with 0 s it trips at once.
  if (state.PendingSinceMs < 0) state.PendingSinceMs = nowMs;
  if (nowMs - state.PendingSinceMs >= SecondsToMs(delaySeconds))
    Trip(rule, nowMs, value, *limit, out);
}

void TAlarmEngine::TimeRules(std::int64_t nowMs, TAlarmTransitions& out) {
  if (!FRecording) return;
  // While the device is lost, missing data is expected, so only the device rule counts then.
  if (FRules.NoDataSeconds > 0 && !FPaused && FLostSinceMs < 0 && !Active(TAlarmRule::NoData)) {
    const std::int64_t without = nowMs - FLastDataMs;
    if (without >= SecondsToMs(FRules.NoDataSeconds))
      Trip(TAlarmRule::NoData, nowMs, static_cast<double>(without) / 1000.0, FRules.NoDataSeconds,
           out);
  }
  if (FRules.DeviceLostSeconds > 0 && FLostSinceMs >= 0) {
    const double away = static_cast<double>(nowMs - FLostSinceMs) / 1000.0;
    if (Active(TAlarmRule::DeviceLost)) {
      // The outage only grows, so its present length is also its worst.
      State(TAlarmRule::DeviceLost).Value = State(TAlarmRule::DeviceLost).Worst = away;
    } else if (nowMs - FLostSinceMs >= SecondsToMs(FRules.DeviceLostSeconds)) {
      Trip(TAlarmRule::DeviceLost, nowMs, away, FRules.DeviceLostSeconds, out);
    }
  }
}

TAlarmTransitions TAlarmEngine::Begin(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  FRecording = true;
  FPaused = false;
  FLostSinceMs = -1;
  // Without this the first Tick would measure from an older time and could trip no data at once.
  FLastDataMs = nowMs;
  return out;
}

TAlarmTransitions TAlarmEngine::Sample(std::int64_t nowMs, double voltage, double temperature) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  FLastVoltage = voltage;
  FLastTemperature = temperature;
  const TLimitRules& v = FRules.Voltage;
  const TLimitRules& t = FRules.Temperature;
  Limit(TAlarmRule::VoltageHigh, v.High, v.Hysteresis, v.DelaySeconds, true, voltage, nowMs, out);
  Limit(TAlarmRule::VoltageLow, v.Low, v.Hysteresis, v.DelaySeconds, false, voltage, nowMs, out);
  Limit(TAlarmRule::TemperatureHigh, t.High, t.Hysteresis, t.DelaySeconds, true, temperature, nowMs,
        out);
  Limit(TAlarmRule::TemperatureLow, t.Low, t.Hysteresis, t.DelaySeconds, false, temperature, nowMs,
        out);
  // A sample's arrival ends the outage, whatever its readings are. The gap is measured before
  // FLastDataMs moves to this sample; afterwards it would be 0.
  if (Active(TAlarmRule::NoData)) {
    const double without = static_cast<double>(nowMs - FLastDataMs) / 1000.0;
    State(TAlarmRule::NoData).Worst = without;
    Clear(TAlarmRule::NoData, nowMs, without, false, out);
  }
  FLastDataMs = nowMs;
  return out;
}

TAlarmTransitions TAlarmEngine::Tick(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  TimeRules(nowMs, out);
  return out;
}

TAlarmTransitions TAlarmEngine::DeviceLost(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  // A repeated call keeps the first time, so the outage is measured from its real start.
  if (FLostSinceMs < 0) FLostSinceMs = nowMs;
  TimeRules(nowMs, out);
  return out;
}

TAlarmTransitions TAlarmEngine::DeviceBack(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  // An outage that never tripped leaves no transition, but the count for no data restarts either
  // way.
  if (Active(TAlarmRule::DeviceLost)) {
    const double away = static_cast<double>(nowMs - FLostSinceMs) / 1000.0;
    State(TAlarmRule::DeviceLost).Worst = away;
    Clear(TAlarmRule::DeviceLost, nowMs, away, false, out);
  }
  FLostSinceMs = -1;
  FLastDataMs = nowMs;
  return out;
}

TAlarmTransitions TAlarmEngine::Paused(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  // Runs before FPaused is set, so a no-data alarm already due at this moment still trips.
  TimeRules(nowMs, out);
  FPaused = true;
  return out;
}

TAlarmTransitions TAlarmEngine::Resumed(std::int64_t nowMs) {
  TAlarmTransitions out;
  ApplyRules(nowMs, out);
  FPaused = false;
  // The paused time is left out: the wait for data starts anew here.
  FLastDataMs = nowMs;
  return out;
}

TAlarmTransitions TAlarmEngine::End(std::int64_t nowMs) {
  TAlarmTransitions out;
  for (const TAlarmRule rule : AllAlarmRules)
    if (Active(rule)) Clear(rule, nowMs, State(rule).Value, true, out);
  // Delays still running are dropped too, or the next run could trip on time counted in this one.
  for (TRuleState& state : FStates) state.PendingSinceMs = -1;
  FRecording = FPaused = false;
  FLostSinceMs = -1;
  return out;
}

TAlarmTransitions TAlarmEngine::Acknowledge(std::int64_t nowMs) {
  TAlarmTransitions out;
  for (const TAlarmRule rule : AllAlarmRules) {
    TRuleState& state = State(rule);
    if (!state.Active || state.Acknowledged) continue;
    state.Acknowledged = true;
    // The copy keeps the trip's SinceMs; only the kind and the time of the change are replaced. A
    // second call finds the flag set and returns nothing.
    TAlarmTransition t = ActiveAlarm(rule);
    t.Change = TAlarmChange::Acknowledged;
    t.AtMs = nowMs;
    out.Add(t);
  }
  return out;
}

bool TAlarmEngine::AnyActive() const {
  return std::any_of(FStates.begin(), FStates.end(), [](const TRuleState& s) { return s.Active; });
}

bool TAlarmEngine::AnyUnacknowledged() const {
  return std::any_of(FStates.begin(), FStates.end(),
                     [](const TRuleState& s) { return s.Active && !s.Acknowledged; });
}

// Value is the latest one stored, which may differ from the value at the trip, although the change
// reads Tripped.
TAlarmTransition TAlarmEngine::ActiveAlarm(TAlarmRule rule) const {
  const TRuleState& state = State(rule);
  TAlarmTransition t;
  t.Rule = rule;
  t.Change = TAlarmChange::Tripped;
  t.AtMs = t.SinceMs = state.SinceMs;
  t.Value = state.Value;
  t.Limit = state.Limit;
  t.Worst = state.Worst;
  return t;
}
