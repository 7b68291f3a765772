#pragma once
// A real mosquitto broker on 127.0.0.1 for the publishing tests, on a free port, with a
// configuration of its own in a temporary folder, and a subscriber that collects what
// arrives. Nothing listens or connects beyond the loopback address.

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MqttPublisher.h"

namespace TestBrokerDetail {

inline bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace TestBrokerDetail

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A publisher's options for a test broker on 127.0.0.1: a second between reconnections.
inline TPublisherOptions LoopbackPublisherOptions(int port, const std::string& topic) {
  TPublisherOptions options;
  options.Host = "127.0.0.1";
  options.Port = port;
  options.Topic = topic;
  options.ReconnectDelayS = 1;
  options.ReconnectDelayMaxS = 1;
  return options;
}

class TTestBroker {
 public:
  // With a user name, only that user with that password may connect. listenerOptions: more
  // lines for the listener (certfile, keyfile for TLS).
  explicit TTestBroker(const std::string& user = {}, const std::string& password = {},
                       const QString& listenerOptions = {})
      : FListenerOptions(listenerOptions), FPort(FreeLoopbackPort()) {
    // Kept over a restart, as a lab's broker keeps them: the outage tests stop it mid-run.
    FOptions = QStringLiteral("persistence true\npersistence_location %1/\n").arg(FDir.path());
    // As root, mosquitto would change to its own user, who may not read this folder.
    FOptions += QStringLiteral("user root\nlog_dest none\n");
    if (user.empty()) {
      FOptions += QStringLiteral("allow_anonymous true\n");
    } else {
      const QString passwords = FDir.filePath(QStringLiteral("passwords"));
      QProcess::execute(QStringLiteral("mosquitto_passwd"),
                        {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                         QString::fromStdString(user), QString::fromStdString(password)});
      FOptions += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    WriteConfig();
  }
  ~TTestBroker() { Stop(); }
  TTestBroker(const TTestBroker&) = delete;
  TTestBroker& operator=(const TTestBroker&) = delete;

  // Starts (again, on the same port) and waits until it takes connections. The first start
  // moves to another free port should a test running beside this one have taken it.
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      FProcess.setStandardOutputFile(QProcess::nullDevice());
      FProcess.start(QStringLiteral("mosquitto"),
                     {QStringLiteral("-c"), FDir.filePath(QStringLiteral("mosquitto.conf"))});
      if (!FProcess.waitForStarted(5000)) return false;
      bool listening = false;
      for (int i = 0; i < 500 && !listening && FProcess.state() == QProcess::Running; ++i) {
        listening = TestBrokerDetail::Listening(FPort);
        if (!listening) QThread::msleep(10);
      }
      // A broker that could not have the port ends at once; the listener may be another's.
      if (listening && !FProcess.waitForFinished(100)) {
        FStarted = true;
        return true;
      }
      if (FProcess.state() != QProcess::NotRunning) Stop();
      if (FStarted) return false;
      FPort = FreeLoopbackPort();
      WriteConfig();
    }
    return false;
  }
  // A clean stop (SIGTERM): the broker saves its sessions and retained messages.
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
      FProcess.kill();
      FProcess.waitForFinished();
    }
  }
  int Port() const { return FPort; }
  QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(FPort); }
  QString Folder() const { return FDir.path(); }

 private:
  void WriteConfig() {
    QFile file(FDir.filePath(QStringLiteral("mosquitto.conf")));
    if (file.open(QIODevice::WriteOnly))
      file.write(
          (QStringLiteral("listener %1 127.0.0.1\n").arg(FPort) + FListenerOptions + FOptions)
              .toUtf8());
  }

  QTemporaryDir FDir;
  QString FListenerOptions;
  QString FOptions;
  int FPort;
  bool FStarted = false;
  QProcess FProcess;
};

struct TReceived {
  std::string Topic;
  std::string Payload;
  bool Retain = false;
};

// Subscribes to TOPIC/# with QoS 1 in a session the broker keeps while it is away, and
// reconnects by itself: what comes while the broker restarts still arrives.
class TTestSubscriber {
 public:
  TTestSubscriber(int port, const std::string& topic) : FFilter(topic + "/#") {
    mosquitto_lib_init();
    static int counter = 0;
    const std::string id =
        "molvik-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    FClient = mosquitto_new(id.c_str(), false, this);
    // Subscribed once: the broker keeps the subscription in the session, and subscribing again
    // would bring the retained status a second time.
    mosquitto_connect_callback_set(FClient, [](mosquitto* client, void* self, int rc) {
      auto& s = *static_cast<TTestSubscriber*>(self);
      if (rc == 0 && !s.FSubscribeSent) {
        s.FSubscribeSent = true;
        mosquitto_subscribe(client, nullptr, s.FFilter.c_str(), 1);
      }
    });
    mosquitto_subscribe_callback_set(FClient, [](mosquitto*, void* self, int, int, const int*) {
      auto& s = *static_cast<TTestSubscriber*>(self);
      const std::lock_guard lock(s.FMutex);
      s.FSubscribed = true;
      s.FChanged.notify_all();
    });
    mosquitto_message_callback_set(
        FClient, [](mosquitto*, void* self, const mosquitto_message* message) {
          auto& s = *static_cast<TTestSubscriber*>(self);
          const std::lock_guard lock(s.FMutex);
          s.FReceived.push_back({message->topic,
                                 std::string(static_cast<const char*>(message->payload),
                                             static_cast<std::size_t>(message->payloadlen)),
                                 message->retain});
          s.FChanged.notify_all();
        });
    mosquitto_reconnect_delay_set(FClient, 1, 1, false);
    mosquitto_connect_async(FClient, "127.0.0.1", port, 30);
    mosquitto_loop_start(FClient);
  }
  ~TTestSubscriber() {
    mosquitto_disconnect(FClient);
    mosquitto_loop_stop(FClient, false);
    mosquitto_destroy(FClient);
    mosquitto_lib_cleanup();
  }
  TTestSubscriber(const TTestSubscriber&) = delete;
  TTestSubscriber& operator=(const TTestSubscriber&) = delete;

  bool WaitSubscribed(int timeoutMs = 5000) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return FSubscribed; });
  }
  // The payloads that came on one topic, in order.
  std::vector<std::string> Payloads(const std::string& topic) const {
    const std::lock_guard lock(FMutex);
    std::vector<std::string> payloads;
    for (const TReceived& r : FReceived)
      if (r.Topic == topic) payloads.push_back(r.Payload);
    return payloads;
  }
  // Waits until count messages have come on the topic.
  bool WaitFor(const std::string& topic, std::size_t count, int timeoutMs = 10000) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      std::size_t n = 0;
      for (const TReceived& r : FReceived) n += r.Topic == topic;
      return n >= count;
    });
  }
  // Waits until the last message on the topic is the text.
  bool WaitForLast(const std::string& topic, const std::string& text, int timeoutMs = 10000) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (auto r = FReceived.rbegin(); r != FReceived.rend(); ++r)
        if (r->Topic == topic) return r->Payload == text;
      return false;
    });
  }

 private:
  std::string FFilter;
  mosquitto* FClient = nullptr;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TReceived> FReceived;
  bool FSubscribed = false;
  bool FSubscribeSent = false;  // the network thread's own
};
