#pragma once
// Section "[MQTT]" of the settings file: where samples are published, and how the program
// proves who it is. The password itself never stands in the settings file.
//   URL=mqtt://host:1883 or mqtts://host:8883
//   Topic=lab/molvik/MV-000417
//   User=, PasswordFile=, CAFile=

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "Errors.h"

struct TMqttSettings {
  QString Url;  // empty: nothing is published
  QString Topic;
  QString User;
  QString PasswordFile;
  QString CAFile;
};

// A missing file, section or key reads as empty; anything but a regular file is refused
// (EInOutError), as for the rest of the settings.
TMqttSettings ReadMqttSettings(const QString& settingsPath);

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
