/*
 * Turns the text values of the [MQTT] section into values the publisher can use, or throws
 * EMqttConfigError saying which value is wrong. The functions share no state and may be called in
 * any order. ReadMqttPassword and CheckCAFile both open their file through TNamedFile, which
 * settles that it is a regular file before a byte is read and puts the setting's key and the
 * file's name in front of each error.
 */
#include "MqttSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DiscoveryConfig.h"
#include "FileName.h"

TBrokerAddress ParseBrokerUrl(const QString& text) {
  // No host name holds an "@": whatever stands before it is a login, perhaps with its password,
  // and so the address is not repeated, whatever else may be wrong with it.
  if (text.contains(QLatin1Char('@')))
    throw EMqttConfigError(
        "the broker address may not hold a login: the user name is User in [MQTT], the "
        "password comes from PasswordFile there or from " +
        std::string(PasswordVariable));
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

namespace {

// A file that [MQTT] names, opened as the settings file is: a regular file or nothing, without
// waiting for a FIFO's writer. Throws EMqttConfigError naming the key and the file.
class TNamedFile {
 public:
  // A constructor that throws gets no destructor call, so the descriptor is closed by hand on the
  // failing path and stored in FDescriptor only once the checks have passed.
  TNamedFile(const char* key, const QByteArray& name)
      : FWhere(std::string(key) + ' ' + name.toStdString()) {
    // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one. The type is
    // checked on the open descriptor, not on the name, so the answer holds for the very file that
    // is read later.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) Fail(std::strerror(errno));
    struct stat info {};
    // errno is kept here because the close below may overwrite it before the message is made.
    const int statError = ::fstat(descriptor, &info) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
      ::close(descriptor);
      Fail(statError != 0 ? std::strerror(statError) : "not a regular file");
    }
    FDescriptor = descriptor;
    FSize = info.st_size;
  }
  ~TNamedFile() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  TNamedFile(const TNamedFile&) = delete;
  TNamedFile& operator=(const TNamedFile&) = delete;

  off_t Size() const { return FSize; }
  // At most maxBytes from the start.
  std::string ReadStart(std::size_t maxBytes) {
    std::string data(maxBytes, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so it repeats until the buffer is full or
    // the file ends; a read interrupted by a signal is simply tried again.
    while (got < maxBytes) {
      const ssize_t n = ::read(FDescriptor, data.data() + got, maxBytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(std::strerror(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
  }
  [[noreturn]] void Fail(const std::string& why) const {
    throw EMqttConfigError(FWhere + ": " + why);
  }

 private:
  std::string FWhere;
  int FDescriptor = -1;
  off_t FSize = 0;
};

}  // namespace

std::optional<std::string> ReadMqttPassword(const TMqttSettings& settings) {
  // A PasswordFile that is set decides alone: if it cannot be read this throws, and the
  // environment variable is not tried instead.
  if (!settings.PasswordFile.isEmpty()) {
    TNamedFile file("PasswordFile", EncodeFileName(settings.PasswordFile));
    // Only the first line is read, with its line end: room for the longest password MQTT
    // carries.
    std::string text = file.ReadStart(MaxPasswordBytes + 2);
    // Without a line end find_first_of gives npos, and min then keeps the whole text. A first line
    // of 65535 bytes still fits with its "\r\n" in the 65537 read; one of 65536 is kept longer
    // than the limit and so refused. An empty file gives an empty password, not none.
    text.resize(std::min(text.find_first_of("\r\n"), text.size()));
    if (text.size() > MaxPasswordBytes)
      file.Fail("its first line is longer than the " + std::to_string(MaxPasswordBytes) +
                " bytes a password may have");
    return text;
  }
  // A variable that is set but empty also counts as a password, an empty one.
  if (const char* value = std::getenv(PasswordVariable)) return std::string(value);
  return std::nullopt;
}

void CheckCAFile(const std::string& path) {
  const TNamedFile file("CAFile", QByteArray::fromStdString(path));
  if (file.Size() > MaxCAFileBytes)
    file.Fail("larger than " + std::to_string(MaxCAFileBytes / (1024 * 1024)) +
              " MB, which no list of certificate authorities is");
}

QString MqttTopicOrDefault(const QString& topic) {
  return topic.isEmpty() ? QStringLiteral("molvik/") + QSysInfo::machineHostName() : topic;
}

bool InfluxFormatWanted(const QString& format) {
  const QString value = format.trimmed().toLower();
  if (value.isEmpty() || value == QLatin1String("json")) return false;
  if (value == QLatin1String("influx")) return true;
  throw EMqttConfigError("Format '" + format.toStdString() +
                         "' in [MQTT] is neither json nor influx");
}

bool DiscoveryWanted(const QString& discovery) {
  const QString value = discovery.trimmed();
  if (value.isEmpty() || value == QLatin1String("0")) return false;
  if (value == QLatin1String("1")) return true;
  throw EMqttConfigError("Discovery '" + discovery.toStdString() +
                         "' in [MQTT] is neither 0 nor 1");
}

QString DiscoveryPrefixOrDefault(const QString& prefix) {
  return prefix.isEmpty()
             ? QString::fromLatin1(DefaultDiscoveryPrefix.data(),
                                   static_cast<qsizetype>(DefaultDiscoveryPrefix.size()))
             : prefix;
}
