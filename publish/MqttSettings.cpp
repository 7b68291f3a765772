#include "MqttSettings.h"

#include <SimpleIni.h>

#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <cstdlib>

#include "Settings.h"

namespace {

constexpr const char* Section = "MQTT";

QString Value(const CSimpleIniA& ini, const char* key) {
  return QString::fromUtf8(ini.GetValue(Section, key, "")).trimmed();
}

}  // namespace

TMqttSettings ReadMqttSettings(const QString& settingsPath) {
  TMqttSettings settings;
  const std::optional<QByteArray> data = ReadSettingsBytes(settingsPath);
  if (!data) return settings;
  // Sections and keys without regard to case, the first of a key that comes twice, as in
  // "[Setup]".
  CSimpleIniA ini(false, true);
  if (ini.LoadData(data->constData(), static_cast<std::size_t>(data->size())) < 0) return settings;
  settings.Url = Value(ini, "URL");
  settings.Topic = Value(ini, "Topic");
  settings.User = Value(ini, "User");
  settings.PasswordFile = Value(ini, "PasswordFile");
  settings.CAFile = Value(ini, "CAFile");
  return settings;
}

TBrokerAddress ParseBrokerUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  TBrokerAddress address;
  if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
      url.host().isEmpty() || !url.userInfo().isEmpty() ||
      (!url.path().isEmpty() && url.path() != "/") || url.hasQuery() || url.hasFragment())
    throw EMqttConfigError("the broker address '" + text.toStdString() +
                           "' is not mqtt://host:port or mqtts://host:port");
  address.Tls = scheme == QLatin1String("mqtts");
  address.Host = url.host().toStdString();
  address.Port = url.port(address.Tls ? 8883 : 1883);
  if (address.Port < 1)
    throw EMqttConfigError("the broker address '" + text.toStdString() + "' has no valid port");
  return address;
}

std::optional<std::string> ReadMqttPassword(const TMqttSettings& settings) {
  if (!settings.PasswordFile.isEmpty()) {
    QFile file(settings.PasswordFile);
    if (!file.open(QIODevice::ReadOnly))
      throw EMqttConfigError("cannot read the password file " +
                             QFile::encodeName(settings.PasswordFile).toStdString() + ": " +
                             file.errorString().toStdString());
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return line.toStdString();
  }
  if (const char* value = std::getenv(PasswordVariable)) return std::string(value);
  return std::nullopt;
}

QString MqttTopicOrDefault(const QString& topic) {
  return topic.isEmpty() ? QStringLiteral("molvik/") + QSysInfo::machineHostName() : topic;
}
