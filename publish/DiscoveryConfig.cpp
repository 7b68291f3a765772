/*
 * Builds the retained discovery messages for one unit from its serial number, version and alarm
 * rule bits. AlarmRulesSet packs the rules that have a limit into a bit mask, which reaches
 * DiscoveryConfigs inside the unit. That function first makes the ids and the device and
 * availability objects the entities share, then walks two constant tables to add the sensors, the
 * presence entity and the alarms in a fixed order. Nothing is kept between calls.
 */
#include "DiscoveryConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "DeviceLink.h"
#include "MqttPublisher.h"

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct TAlarmEntity {
  TAlarmRule Rule;
  const char* Name;
};
constexpr TAlarmEntity AlarmEntities[] = {{TAlarmRule::VoltageHigh, "Voltage high"},
                                          {TAlarmRule::VoltageLow, "Voltage low"},
                                          {TAlarmRule::TemperatureHigh, "Temperature high"},
                                          {TAlarmRule::TemperatureLow, "Temperature low"},
                                          {TAlarmRule::NoData, "No data"},
                                          {TAlarmRule::DeviceLost, "Device lost"}};
// A rule without a row here would get no config at all, not even the empty one that deletes it.
// The assertion compares counts and does not notice a rule listed twice.
static_assert(std::size(AlarmEntities) == AlarmRuleCount);

// Key is also sent as the device class and ends the unique id, so a new row needs a key that Home
// Assistant knows as a device class.
struct TSensorEntity {
  const char* Key;  // the sample message's field, the object id
  const char* Name;
  const char* Unit;
  int Precision;  // as the log writes it
};
constexpr TSensorEntity SensorEntities[] = {{"voltage", "Voltage", "V", 3},
                                            {"temperature", "Temperature", "\u00b0C", 1}};

}  // namespace

// Works byte by byte, so the length stays the same and a character outside ASCII becomes one
// underscore per UTF-8 byte. "MV 4/7" gives "MV_4_7".
std::string DiscoveryNodeId(std::string_view serial) {
  std::string node(serial);
  for (char& c : node)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      c = '_';
  return node;
}

// Bit i stands for AllAlarmRules[i], while DiscoveryConfigs tests the bit at the rule's enumerator
// value. The two agree as long as AllAlarmRules lists the rules in the order of their values.
std::uint32_t AlarmRulesSet(const TAlarmRules& rules) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < AlarmRuleCount; ++i)
    if (RuleLimit(rules, AllAlarmRules[i])) bits |= 1u << i;
  return bits;
}

std::vector<TRetainedMessage> DiscoveryConfigs(std::string_view prefix, std::string_view topic,
                                               const TDiscoveryUnit& unit) {
  const std::string node = DiscoveryNodeId(unit.Serial);
  const QString id = QStringLiteral("molvik_") + Text(node);
  const QString base = Text(topic);

  // Every config with a payload carries this same object; the shared identifier is what makes Home
  // Assistant put the entities under one device.
  QJsonObject device{{"identifiers", QJsonArray{id}},
                     {"name", QStringLiteral("Molvik ") + Text(unit.Serial)},
                     {"model", Text(MolvikProduct)},
                     {"manufacturer", Text(MolvikManufacturer)},
                     {"serial_number", Text(unit.Serial)}};
  if (!unit.Version.empty()) device["sw_version"] = Text(unit.Version);
  // Any status but "offline" (idle, recording, device lost) means the program is there; whether
  // the device is, TOPIC/device says.
  const QJsonObject program{
      {"topic", base + QStringLiteral("/status")},
      {"value_template", QStringLiteral("{{ 'offline' if value == 'offline' else 'online' }}")}};
  const QJsonObject present{{"topic", base + QStringLiteral("/device")},
                            {"payload_available", QString::fromLatin1(DeviceStatePresent)},
                            {"payload_not_available", QString::fromLatin1(DeviceStateLost)}};

  std::vector<TRetainedMessage> configs;
  // An empty config object becomes an empty payload, not "{}", because only a payload of no bytes
  // deletes a retained message. With prefix "homeassistant" and node "MV-000417" the voltage
  // sensor goes to "homeassistant/sensor/MV-000417/voltage/config".
  const auto add = [&](const char* component, std::string_view object, const QJsonObject& config) {
    std::string at =
        std::string(prefix) + '/' + component + '/' + node + '/' + std::string(object) + "/config";
    configs.push_back(
        {std::move(at), config.isEmpty()
                            ? std::string()
                            : QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString()});
  };

  for (const TSensorEntity& sensor : SensorEntities) {
    const QString key = QString::fromLatin1(sensor.Key);
    add("sensor", sensor.Key,
        QJsonObject{{"name", QString::fromLatin1(sensor.Name)},
                    {"unique_id", id + QLatin1Char('_') + key},
                    {"state_topic", base + QStringLiteral("/sample")},
                    {"value_template", QStringLiteral("{{ value_json.%1 }}").arg(key)},
                    {"device_class", key},
                    {"unit_of_measurement", QString::fromUtf8(sensor.Unit)},
                    {"state_class", QStringLiteral("measurement")},
                    {"suggested_display_precision", sensor.Precision},
                    {"availability", QJsonArray{program, present}},
                    {"availability_mode", QStringLiteral("all")},
                    {"device", device}});
  }
  add("binary_sensor", "device",
      QJsonObject{{"name", QStringLiteral("Device")},
                  {"unique_id", id + QStringLiteral("_device")},
                  {"state_topic", base + QStringLiteral("/device")},
                  {"payload_on", QString::fromLatin1(DeviceStatePresent)},
                  {"payload_off", QString::fromLatin1(DeviceStateLost)},
                  {"device_class", QStringLiteral("connectivity")},
                  {"availability", QJsonArray{program}},
                  {"device", device}});
  for (const TAlarmEntity& alarm : AlarmEntities) {
    const std::string rule = AlarmRuleName(alarm.Rule);
    // Has to be the topic TMqttPublisher::SetAlarmState publishes to: the same base, "/alarm/" and
    // the rule's name.
    const QString state = base + QStringLiteral("/alarm/") + Text(rule);
    QJsonObject config;
    // A rule of value 2 is tested with 1u << 2, which is 4. When the bit is clear, config stays
    // empty and add still emits the topic, now as a deletion.
    if ((unit.Rules & (1u << static_cast<unsigned>(alarm.Rule))) != 0)
      config = QJsonObject{
          {"name", QString::fromLatin1(alarm.Name)},
          {"unique_id", id + QLatin1Char('_') + Text(rule)},
          {"state_topic", state},
          {"value_template", QStringLiteral("{{ 'ON' if value_json.active else 'OFF' }}")},
          {"json_attributes_topic", state},
          {"device_class", QStringLiteral("problem")},
          {"availability", QJsonArray{program}},
          {"device", device}};
    add("binary_sensor", rule, config);
  }
  return configs;
}
