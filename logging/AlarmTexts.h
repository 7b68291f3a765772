#pragma once
// What an alarm's transition says to people and files: the status bar's line, the events
// file's text, and the run over a recorded log that check --alarms prints.

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "AlarmEngine.h"
#include "EventLines.h"

// "Temperature 31.2 °C above 30.0 °C since 03:02:11", "Voltage 0.912 V below 1.000 V since
// ...", "No data for 31 s since ...", "Device lost for 12 s since ...": sinceUtcMs is the trip's
// wall-clock time, shown as the local time of day.
QString AlarmStatusText(const TAlarmTransition& alarm, std::int64_t sinceUtcMs);

// The events file's kinds and texts: "alarm" with the rule, the value and the limit; "clear"
// with how long it lasted and the worst value; key=value pairs as the start event's.
inline constexpr std::string_view AlarmEventKind = "alarm";
inline constexpr std::string_view ClearEventKind = "clear";
std::string_view AlarmEventKindOf(const TAlarmTransition& transition);
std::string AlarmEventText(const TAlarmTransition& transition);

// A line's words for a trip ("Temperature 31.2 °C above 30.0 °C") and a clear
// ("temperature-high after 125.3 s, worst 32.8 °C", "... (the run ended)"), and the unit a
// rule's values are in (" V", " °C", " s").
QString AlarmTripText(const TAlarmTransition& alarm);
std::string AlarmClearText(const TAlarmTransition& clear);
std::string AlarmUnitText(TAlarmRule rule);

// A value as the log writes the rule's quantity: volts to 3 decimals, degrees and seconds to 1.
std::string AlarmValueText(TAlarmRule rule, double value);

// One accepted sample of a recorded log: its elapsed time and values.
struct TRecordedSample {
  std::int64_t ElapsedMs;
  double Voltage;
  double Temperature;
};
// The engine over a recorded log, as a run would have fed it: the samples in order, the
// outages and pauses of its events, the no-data time between samples. Samples are fed one at a
// time, so a year of them is never held; Finish gives every transition.
class TAlarmReplay {
 public:
  TAlarmReplay(const TAlarmRules& rules, std::span<const TEventRecord> events);
  void Sample(const TRecordedSample& sample);
  std::vector<TAlarmTransition> Finish();

 private:
  void Take(const TAlarmTransitions& out);
  void TickUntil(std::int64_t until);
  void EventsUntil(std::int64_t until);

  TAlarmEngine FEngine;
  std::span<const TEventRecord> FEvents;
  std::size_t FNext = 0;
  const std::int64_t FNoDataMs, FLostMs;
  std::int64_t FLast = 0;  // the last sample's time, or the start
  std::int64_t FLastEvent = 0;
  std::int64_t FLastSample = 0;
  bool FHadSample = false;
  std::int64_t FLostSince = -1;
  std::vector<TAlarmTransition> FTransitions;
};
// The same over samples held.
std::vector<TAlarmTransition> AlarmsOverRecording(const TAlarmRules& rules,
                                                  std::span<const TRecordedSample> samples,
                                                  std::span<const TEventRecord> events);
