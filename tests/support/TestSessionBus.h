#pragma once
// A real D-Bus session bus for a test: a dbus-daemon of its own, listening on a unix socket in
// a temporary folder, with no service files (nothing is started on demand), named in
// DBUS_SESSION_BUS_ADDRESS while it runs. And a notification service for it that records the
// calls it gets, as a desktop's notification daemon would take them.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class TTestSessionBus {
 public:
  // Whether dbus-daemon is installed (Debian's package dbus-daemon).
  static bool Available() { return !DaemonPath().isEmpty(); }

  TTestSessionBus() = default;
  ~TTestSessionBus() { Stop(); }
  TTestSessionBus(const TTestSessionBus&) = delete;
  TTestSessionBus& operator=(const TTestSessionBus&) = delete;

  // Starts the daemon and waits for its address; false when it does not come.
  bool Start() {
    const QString socket = FDir.filePath(QStringLiteral("bus"));
    const QString config = FDir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!FDir.isValid() || !file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(socket)
                   .toUtf8());
    file.close();
    // Its complaints (as root, that it may not raise its file limit) go to a file, shown
    // should it not start.
    FProcess.setStandardErrorFile(FDir.filePath(QStringLiteral("dbus-daemon.log")));
    FProcess.start(DaemonPath(), {QStringLiteral("--config-file=") + config,
                                  QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!FProcess.waitForStarted(5000)) return false;
    // The address is its first line, printed once it listens.
    QByteArray line;
    const QDeadlineTimer deadline(10000);
    while (!line.endsWith('\n') && !deadline.hasExpired() &&
           FProcess.state() == QProcess::Running) {
      if (FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        line += FProcess.readAllStandardOutput();
    }
    FAddress = QString::fromUtf8(line.trimmed());
    if (FAddress.isEmpty()) {
      Stop();
      QFile log(FDir.filePath(QStringLiteral("dbus-daemon.log")));
      if (log.open(QIODevice::ReadOnly))
        qWarning("dbus-daemon did not start: %s", log.readAll().constData());
      return false;
    }
    FPreviousAddress.reset();
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
      FPreviousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
    FAddressSet = true;
    return true;
  }

  // Closes the connections made through Connect and ends the daemon: whoever is still
  // connected sees the bus go.
  void Stop() {
    for (const QString& name : FConnections) QDBusConnection::disconnectFromBus(name);
    FConnections.clear();
    if (FAddressSet) {
      if (FPreviousAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *FPreviousAddress);
      else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
      FAddressSet = false;
    }
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
      FProcess.kill();
      FProcess.waitForFinished();
    }
  }

  QString Address() const { return FAddress; }
  QString Folder() const { return FDir.path(); }

  // A connection of its own to this bus (a program's or a service's), closed by Stop.
  QDBusConnection Connect() {
    static int counter = 0;
    const QString name = QStringLiteral("molvik-test-bus-%1").arg(++counter);
    FConnections.push_back(name);
    return QDBusConnection::connectToBus(FAddress, name);
  }

 private:
  static QString DaemonPath() {
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  }

  QTemporaryDir FDir;
  QProcess FProcess;
  QString FAddress;
  std::optional<QByteArray> FPreviousAddress;
  bool FAddressSet = false;
  QStringList FConnections;
};

// One Notify call as the service got it, and the id it answered.
struct TNotifyCall {
  QString AppName;
  std::uint32_t ReplacesId = 0;
  QString Icon;
  QString Summary;
  QString Body;
  QStringList Actions;
  QVariantMap Hints;
  qint32 ExpireTimeout = 0;
  std::uint32_t Id = 0;
};

// org.freedesktop.Notifications on a connection of its own, recording Notify and
// CloseNotification. As a desktop's service does, a Notify replacing a notification it still
// shows keeps that id, and any other gets a new one. Calls may come on D-Bus's own thread.
class TTestNotificationService : public QDBusVirtualObject {
 public:
  static constexpr const char* Name = "org.freedesktop.Notifications";
  static constexpr const char* Path = "/org/freedesktop/Notifications";

  ~TTestNotificationService() override {
    if (!FConnection) return;
    FConnection->unregisterService(QString::fromLatin1(Name));
    FConnection->unregisterObject(QString::fromLatin1(Path));
  }

  // Takes the service's name on the bus; false when the bus refuses it.
  bool Own(const QDBusConnection& connection) {
    FConnection = connection;
    return FConnection->isConnected() &&
           FConnection->registerVirtualObject(QString::fromLatin1(Path), this) &&
           FConnection->registerService(QString::fromLatin1(Name));
  }

  std::vector<TNotifyCall> Notifies() const {
    const std::lock_guard lock(FMutex);
    return FNotifies;
  }
  std::vector<std::uint32_t> Closes() const {
    const std::lock_guard lock(FMutex);
    return FCloses;
  }

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg "
        "type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"out\"/></method>"
        "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(Name)) return false;
    const QVariantList args = message.arguments();
    if (message.member() == QLatin1String("Notify") &&
        message.signature() == QLatin1String("susssasa{sv}i")) {
      TNotifyCall call;
      call.AppName = args[0].toString();
      call.ReplacesId = args[1].toUInt();
      call.Icon = args[2].toString();
      call.Summary = args[3].toString();
      call.Body = args[4].toString();
      call.Actions = args[5].toStringList();
      call.Hints = qdbus_cast<QVariantMap>(args[6]);
      call.ExpireTimeout = args[7].toInt();
      {
        const std::lock_guard lock(FMutex);
        call.Id = call.ReplacesId != 0 && Shown(call.ReplacesId) ? call.ReplacesId : ++FLastId;
        FNotifies.push_back(call);
      }
      connection.send(message.createReply(QVariant::fromValue(call.Id)));
      return true;
    }
    if (message.member() == QLatin1String("CloseNotification") &&
        message.signature() == QLatin1String("u")) {
      {
        const std::lock_guard lock(FMutex);
        FCloses.push_back(args[0].toUInt());
      }
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  // Given out and not closed since.
  bool Shown(std::uint32_t id) const {
    if (id > FLastId) return false;
    for (const std::uint32_t closed : FCloses)
      if (closed == id) return false;
    return true;
  }

  std::optional<QDBusConnection> FConnection;
  mutable std::mutex FMutex;
  std::vector<TNotifyCall> FNotifies;
  std::vector<std::uint32_t> FCloses;
  std::uint32_t FLastId = 0;
};
