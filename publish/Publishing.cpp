/*
 * Connects a recording run to the MQTT publisher: settings become a started publisher, and the
 * run's lines, events and alarm changes become messages handed to it. With discovery on, the
 * unit's description is built in two steps. The start event stores the version and marks the unit
 * not known; the next written line with a serial number adds the serial and the rules, marks it
 * known and so sends the configs. Between these steps the unit is kept in the publisher, not here.
 */
#include "Publishing.h"

#include <QFile>
#include <QSysInfo>
#include <optional>

#include "DiscoveryConfig.h"
#include "InfluxLine.h"
#include "MessageTime.h"
#include "RecordingRun.h"
#include "SampleMessage.h"

namespace {

// The unit as the run shows it now; the configs are made again only when it changed.
void ShowUnit(TMqttPublisher& publisher, TDiscoveryUnit unit) {
  // This is reached for every written line while discovery is on, so an unchanged unit must end
  // here; otherwise each sample would send all the configs again.
  if (unit == publisher.DiscoveryUnit()) return;
  std::vector<TRetainedMessage> configs;
  if (unit.Known)
    configs =
        DiscoveryConfigs(publisher.Options().DiscoveryPrefix, publisher.Options().Topic, unit);
  publisher.SetDiscovery(std::move(unit), std::move(configs));
}

}  // namespace

std::unique_ptr<TMqttPublisher> StartMqttPublisher(const TMqttSettings& settings,
                                                   TMqttPublisher::TNotice notice) {
  // An empty URL means no publishing, and it is tested first, so wrong values in the other
  // settings raise no error then.
  if (settings.Url.isEmpty()) return nullptr;
  const TBrokerAddress address = ParseBrokerUrl(settings.Url);
  TPublisherOptions options;
  options.Host = address.Host;
  options.Port = address.Port;
  options.Tls = address.Tls;
  options.CAFile = QFile::encodeName(settings.CAFile).toStdString();
  options.User = settings.User.toStdString();
  options.Password = ReadMqttPassword(settings);
  options.Topic = MqttTopicOrDefault(settings.Topic).toStdString();
  options.InfluxLines = InfluxFormatWanted(settings.Format);
  options.HostName = QSysInfo::machineHostName().toStdString();
  if (DiscoveryWanted(settings.Discovery))
    options.DiscoveryPrefix = DiscoveryPrefixOrDefault(settings.DiscoveryPrefix).toStdString();
  // The options are moved away here, so each must be set above. If Start throws, the unique_ptr
  // destroys the publisher and the caller gets the exception only.
  auto publisher = std::make_unique<TMqttPublisher>(std::move(options), std::move(notice));
  publisher->Start();
  return publisher;
}

void PublishWrittenLine(TMqttPublisher& publisher, const TRecordingRun& run,
                        const std::string& line) {
  // Worked out once, so that the JSON message and the influx line of a sample carry the same time.
  const std::int64_t utcMs = MessageUtcMs(run.StartUtcMs(), run.LineElapsedMs());
  publisher.PublishSample(SampleMessage(run.SerialNumber(), run.LineElapsedMs(), line, utcMs));
  const TPublisherOptions& options = publisher.Options();
  if (options.InfluxLines)
    publisher.PublishInflux(InfluxLine(run.SerialNumber(), options.HostName, line, utcMs));
  // The run's rules are its engine's from its first sample on (Start reads them after the start
  // event), the Alarms dialog's too.
  if (!options.DiscoveryPrefix.empty() && !run.SerialNumber().empty()) {
    // Changes a copy of the stored unit instead of a fresh one, which keeps the version that the
    // start event put there.
    TDiscoveryUnit unit = publisher.DiscoveryUnit();
    unit.Serial = run.SerialNumber();
    unit.Rules = AlarmRulesSet(run.Alarms().Rules());
    unit.Known = true;
    ShowUnit(publisher, std::move(unit));
  }
}

void PublishRunEvent(TMqttPublisher& publisher, const TRecordingRun& run,
                     const TEventRecord& event) {
  publisher.PublishEvent(EventMessage(run.SerialNumber(), event));
  // Only the start event tells the device's version; the configs wait for the run's rules.
  if (!publisher.Options().DiscoveryPrefix.empty() && event.Kind == EventKind::Start) {
    TDiscoveryUnit unit = publisher.DiscoveryUnit();
    unit.Version = EventTextField(event.Text, "version");
    unit.Known = false;
    ShowUnit(publisher, std::move(unit));
  }
}

// Both callbacks keep the plain publisher pointer and a reference to the run. Call this again with
// a null publisher before the publisher is destroyed, or the run's next alarm would use a dangling
// pointer.
void PublishAlarmStates(TRecordingRun& run, TMqttPublisher* publisher) {
  if (publisher == nullptr) {
    run.OnAlarm = nullptr;
    run.OnAlarmRules = nullptr;
    return;
  }
  run.OnAlarmRules = [publisher, &run](const TAlarmRules& rules, std::int64_t utcMs) {
    for (const TAlarmRule rule : AllAlarmRules) {
      // An active alarm's state stands until the engine clears it.
      if (run.Alarms().Active(rule)) continue;
      const std::optional<double> limit = RuleLimit(rules, rule);
      // A rule without a limit counts as not set.
      if (!limit) {
        publisher->SetAlarmState(AlarmRuleName(rule), {});
        continue;
      }
      TAlarmState state;
      state.Rule = rule;
      state.Limit = *limit;
      state.SinceUtcMs = utcMs;
      publisher->SetAlarmState(AlarmRuleName(rule), AlarmStateMessage(run.SerialNumber(), state));
    }
  };
  // Each transition replaces the rule's retained state; an acknowledgement is sent as active and
  // acknowledged at once, a clear as neither. For an acknowledgement the time since the trip is
  // taken off the wall clock: tripped at 30000 ms and acknowledged at 90000 ms, the state's start
  // is utcMs - 60000.
  run.OnAlarm = [publisher, &run](const TAlarmTransition& transition, std::int64_t utcMs) {
    TAlarmState state;
    state.Rule = transition.Rule;
    state.Active = transition.Change != TAlarmChange::Cleared;
    state.Acknowledged = transition.Change == TAlarmChange::Acknowledged;
    state.Value = transition.Value;
    state.Limit = transition.Limit;
    // An acknowledgement leaves the alarm active since its trip.
    state.SinceUtcMs = transition.Change == TAlarmChange::Acknowledged
                           ? utcMs - (transition.AtMs - transition.SinceMs)
                           : utcMs;
    publisher->SetAlarmState(AlarmRuleName(transition.Rule),
                             AlarmStateMessage(run.SerialNumber(), state));
  };
}
