#pragma once
// What the window and molvik-cli share to publish a recording run: the publisher made from
// the settings, and a written line turned into its message.

#include <memory>
#include <string>

#include "MqttPublisher.h"
#include "MqttSettings.h"

class TRecordingRun;
struct TEventRecord;

// The publisher for the settings, started (connecting in the background); none when no URL
// is set. Throws EMqttConfigError for a set-up that cannot work.
std::unique_ptr<TMqttPublisher> StartMqttPublisher(const TMqttSettings& settings,
                                                   TMqttPublisher::TNotice notice);

// The line the run has just written, as its sample message.
void PublishWrittenLine(TMqttPublisher& publisher, const TRecordingRun& run,
                        const std::string& line);

// An event of the run, as its event message.
void PublishRunEvent(TMqttPublisher& publisher, const TRecordingRun& run,
                     const TEventRecord& event);

// The run's alarms as retained states on TOPIC/alarm/RULE (see AlarmStateMessage): as it
// starts, and when its rules change during it, an inactive state for each rule set and not
// active and the removal of each rule's that is not set, so no state of an earlier run (one
// killed while an alarm was active) stays behind; then each trip, clear and acknowledgement.
// Hooks the run's OnAlarm and OnAlarmRules; a null publisher unhooks them.
void PublishAlarmStates(TRecordingRun& run, TMqttPublisher* publisher);
