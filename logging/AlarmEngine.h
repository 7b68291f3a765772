#pragma once
// The alarm engine: fed with the accepted samples, the run's phases and the time, it says when
// an alarm trips, clears or is acknowledged. A plain object without a clock, a window or a
// thread of its own, so the window, molvik-cli record and check --alarms share it and a test
// drives it with a table of samples.

#include <array>
#include <cstddef>
#include <cstdint>

#include "AlarmRules.h"

enum class TAlarmChange { Tripped, Cleared, Acknowledged };

struct TAlarmTransition {
  TAlarmRule Rule{};
  TAlarmChange Change{};
  std::int64_t AtMs = 0;  // the time it happened, on the clock the engine is fed with
  // Tripped: the value that tripped it; Cleared: the value that cleared it. For no data and
  // device lost, the seconds without data or device.
  double Value = 0;
  double Limit = 0;          // the limit, or the rule's seconds
  std::int64_t SinceMs = 0;  // when it tripped
  double Worst = 0;          // Cleared: the worst value while it was active
  bool RunEnded = false;     // Cleared because the run ended, not because the value came back
};

// At most one transition of each rule per call, and an acknowledgement of each: no allocation.
class TAlarmTransitions {
 public:
  void Add(const TAlarmTransition& transition) { FItems[FCount++] = transition; }
  std::size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  const TAlarmTransition* begin() const { return FItems.data(); }
  const TAlarmTransition* end() const { return FItems.data() + FCount; }
  const TAlarmTransition& operator[](std::size_t i) const { return FItems[i]; }

 private:
  std::array<TAlarmTransition, AlarmRuleCount * 2> FItems{};
  std::size_t FCount = 0;
};

class TAlarmEngine {
 public:
  // Applies from the next sample or tick; an alarm whose rule went is cleared then.
  void SetRules(const TAlarmRules& rules);
  const TAlarmRules& Rules() const { return FRules; }

  // Recording began (or began again after a pause or the device's return): the time without
  // data counts from here.
  TAlarmTransitions Begin(std::int64_t nowMs);
  // An accepted sample. NaN is no reading: it trips nothing, clears nothing and breaks a delay.
  TAlarmTransitions Sample(std::int64_t nowMs, double voltage, double temperature);
  // The time rules: no data, device lost. Called from the run's waits, often.
  TAlarmTransitions Tick(std::int64_t nowMs);
  TAlarmTransitions DeviceLost(std::int64_t nowMs);
  TAlarmTransitions DeviceBack(std::int64_t nowMs);
  // A pause (the properties dialog) is no outage: no data is not counted during it.
  TAlarmTransitions Paused(std::int64_t nowMs);
  TAlarmTransitions Resumed(std::int64_t nowMs);
  // The run ended: every active alarm clears, marked RunEnded.
  TAlarmTransitions End(std::int64_t nowMs);
  // Stops repeats of the active alarms without clearing them.
  TAlarmTransitions Acknowledge(std::int64_t nowMs);

  bool Active(TAlarmRule rule) const { return State(rule).Active; }
  bool AnyActive() const;
  bool AnyUnacknowledged() const;
  // The active alarm's value and limit and since when; meaningful while Active.
  TAlarmTransition ActiveAlarm(TAlarmRule rule) const;

 private:
  struct TRuleState {
    bool Active = false;
    bool Acknowledged = false;
    std::int64_t PendingSinceMs = -1;  // the condition holds since then, the delay running
    std::int64_t SinceMs = 0;
    double Value = 0;
    double Limit = 0;
    double Worst = 0;
  };
  TRuleState& State(TAlarmRule rule) { return FStates[static_cast<std::size_t>(rule)]; }
  const TRuleState& State(TAlarmRule rule) const { return FStates[static_cast<std::size_t>(rule)]; }
  void ApplyRules(std::int64_t nowMs, TAlarmTransitions& out);
  void Trip(TAlarmRule rule, std::int64_t nowMs, double value, double limit,
            TAlarmTransitions& out);
  void Clear(TAlarmRule rule, std::int64_t nowMs, double value, bool runEnded,
             TAlarmTransitions& out);
  void Limit(TAlarmRule rule, const std::optional<double>& limit, double hysteresis,
             double delaySeconds, bool above, double value, std::int64_t nowMs,
             TAlarmTransitions& out);
  void TimeRules(std::int64_t nowMs, TAlarmTransitions& out);

  TAlarmRules FRules;
  TAlarmRules FNextRules;
  bool FRulesChanged = false;
  std::array<TRuleState, AlarmRuleCount> FStates{};
  bool FRecording = false;
  bool FPaused = false;
  std::int64_t FLastDataMs = 0;
  std::int64_t FLostSinceMs = -1;
  double FLastVoltage = 0, FLastTemperature = 0;
};
