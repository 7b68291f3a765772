#pragma once
// The checks on section "[MQTT]" of the settings file (read into TMqttSettings with the rest
// of it): the broker address, the password and CA files, the topic.

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "Errors.h"
#include "Settings.h"

// A publishing set-up that cannot work; the message never holds the password.
class EMqttConfigError : public EMolvikError {
  using EMolvikError::EMolvikError;
};

struct TBrokerAddress {
  std::string Host;
  int Port = 1883;
  bool Tls = false;
};

// mqtt://host[:port] (1883) or mqtts://host[:port] (8883), "[::1]" for an IPv6 address.
// Throws EMqttConfigError; for an address with a login in it ("user:password@") without
// repeating the address.
TBrokerAddress ParseBrokerUrl(const QString& url);

// The environment variable that may hold the password instead of a file.
inline constexpr const char* PasswordVariable = "MOLVIK_MQTT_PASSWORD";

// The longest password MQTT carries.
inline constexpr std::size_t MaxPasswordBytes = 65535;

// The password from PasswordFile (its first line) or else from MOLVIK_MQTT_PASSWORD; none when
// neither is set. As the settings file, PasswordFile must be a regular file: anything else (a
// FIFO, a device), a file that cannot be read, or a first line beyond MaxPasswordBytes throws
// EMqttConfigError naming the key and the file. No more than that line is read.
std::optional<std::string> ReadMqttPassword(const TMqttSettings& settings);

// The largest CAFile taken; every public authority together is some 200 KB.
inline constexpr long long MaxCAFileBytes = 4 * 1024 * 1024;

// CAFile (its bytes) before libmosquitto reads it at every connection: a regular file of at
// most MaxCAFileBytes, so that a FIFO or a device never makes a connection wait or read
// without end. Throws EMqttConfigError naming the key and the file.
void CheckCAFile(const std::string& path);

// The topic under which TOPIC/sample and TOPIC/status go: the setting, or else
// "molvik/<host name>" so that loggers on several machines do not mix.
QString MqttTopicOrDefault(const QString& topic);

// [MQTT] Format: "json" (or none) publishes the JSON messages, "influx" each sample's line
// protocol on TOPIC/influx besides. Throws EMqttConfigError for anything else.
bool InfluxFormatWanted(const QString& format);

// [MQTT] Discovery: "1" makes the unit appear in Home Assistant, "0" (or none) does not.
// Throws EMqttConfigError for anything else.
bool DiscoveryWanted(const QString& discovery);

// DiscoveryPrefix, or "homeassistant", Home Assistant's own default.
QString DiscoveryPrefixOrDefault(const QString& prefix);
