/*
 * Publishes samples, events, line protocol points and retained states to an MQTT broker without
 * making the caller wait for the network. Messages go into bounded queues, and PumpLocked hands
 * them to libmosquitto whenever a connection is up and acknowledgements leave room. Start launches
 * a thread for the first connect and, with discovery on, one that answers Home Assistant's births;
 * libmosquitto's own thread runs the callbacks. They share state under FMutex and wake each other
 * through FSettled. The last status, alarm, device and discovery states are kept and sent again at
 * every connection. Close drains what it can and ends the threads.
 */
#include "MqttPublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>

#include "MqttSettings.h"

namespace {

// libmosquitto's own limit of unacknowledged messages; the rest waits in our queue, where
// the bound and the dropping are ours.
constexpr std::size_t MaxInFlight = 20;
constexpr const char* OfflineText = "offline";
constexpr const char* SystemCertificateFolder = "/etc/ssl/certs";

// The function's static makes the initialisation run once even when several publishers start at
// the same time. Cleanup waits for the end of the process, because another publisher may still use
// the library when one is destroyed.
void InitialiseLibrary() {
  static const bool done = [] {
    mosquitto_lib_init();
    std::atexit([] { mosquitto_lib_cleanup(); });
    return true;
  }();
  (void)done;
}

// errno says something only with MOSQ_ERR_ERRNO. Callers that do other work first pass a copy
// taken right after the failure, since later calls may overwrite it.
std::string ErrorText(int rc, int savedErrno) {
  if (rc == MOSQ_ERR_ERRNO && savedErrno != 0) return std::strerror(savedErrno);
  return mosquitto_strerror(rc);
}

}  // namespace

// None of these texts may be "offline": the discovery template reads that word as a logger that is
// gone.
const char* LoggerStatusText(TLoggerStatus status) {
  switch (status) {
    case TLoggerStatus::Recording:
      return "recording";
    case TLoggerStatus::DeviceLost:
      return "device lost";
    case TLoggerStatus::Idle:
      break;
  }
  return "idle";
}

// Preparing counts as idle, and SetStatus then leaves the last known device state as it was.
TLoggerStatus StatusOfPhase(TRunPhase phase) {
  switch (phase) {
    case TRunPhase::Recording:
      return TLoggerStatus::Recording;
    case TRunPhase::DeviceLost:
      return TLoggerStatus::DeviceLost;
    case TRunPhase::Idle:
    case TRunPhase::Preparing:
      break;
  }
  return TLoggerStatus::Idle;
}

// The topics and queues are made from FOptions, not from the moved parameter, so FOptions has to
// be declared before them in the class. An empty discovery prefix leaves FBirthTopic empty, which
// is the test used elsewhere for discovery being off.
TMqttPublisher::TMqttPublisher(TPublisherOptions options, TNotice notice)
    : FOptions(std::move(options)),
      FNotice(std::move(notice)),
      FSampleTopic(FOptions.Topic + "/sample"),
      FEventTopic(FOptions.Topic + "/event"),
      FStatusTopic(FOptions.Topic + "/status"),
      FAlarmTopic(FOptions.Topic + "/alarm/"),
      FInfluxTopic(FOptions.Topic + "/influx"),
      FDeviceTopic(FOptions.Topic + "/device"),
      FBirthTopic(FOptions.DiscoveryPrefix.empty() ? std::string()
                                                   : FOptions.DiscoveryPrefix + "/status"),
      FQueue(FOptions.QueueCapacity),
      FEvents(FOptions.EventQueueCapacity),
      FInflux(FOptions.QueueCapacity) {}

// Close has to come first: it joins the threads that use FClient. After an earlier Close it
// returns at once, and without a client there is nothing to destroy.
TMqttPublisher::~TMqttPublisher() {
  Close(0);
  if (FClient != nullptr) mosquitto_destroy(FClient);
}

std::string TMqttPublisher::Where() const {
  // An IPv6 address in brackets, as in the address it came from.
  const std::string host =
      FOptions.Host.find(':') == std::string::npos ? FOptions.Host : '[' + FOptions.Host + ']';
  return (FOptions.Tls ? "mqtts://" : "mqtt://") + host + ':' + std::to_string(FOptions.Port);
}

// Called without FMutex held, so a notice handler that asks Connected() or Queued() does not wait
// for a mutex its own thread holds.
void TMqttPublisher::Notify(const std::string& text) {
  if (FNotice) FNotice("MQTT: " + text);
}

// Throws EMqttConfigError for settings no retry can mend; a broker that cannot be reached is left
// to the connector thread. The callbacks, the will, the login and TLS are all set before a thread
// starts, because they must be in place when the first connect begins.
void TMqttPublisher::Start() {
  // An empty topic needs its own test, since "/sample" alone would pass the library's check. That
  // check turns down the wildcards + and #.
  if (FOptions.Topic.empty() || mosquitto_pub_topic_check(FSampleTopic.c_str()) != MOSQ_ERR_SUCCESS)
    throw EMqttConfigError("the topic '" + FOptions.Topic + "' is no topic to publish to");
  // Topics that begin with "$" are the broker's own ($SYS/...): it takes such a message and
  // hands it to nobody.
  if (FOptions.Topic.front() == '$')
    throw EMqttConfigError("the topic '" + FOptions.Topic +
                           "' is no topic to publish to: topics beginning with '$' are the "
                           "broker's own");
  if (!FBirthTopic.empty() && (FOptions.DiscoveryPrefix.front() == '$' ||
                               mosquitto_pub_topic_check(FBirthTopic.c_str()) != MOSQ_ERR_SUCCESS))
    throw EMqttConfigError("the discovery prefix '" + FOptions.DiscoveryPrefix +
                           "' is no topic to publish to");
  InitialiseLibrary();
  // Without an id the library makes a random one, which requires the clean session asked for here.
  // The pointer to this object comes back as self in the callbacks, so the object must stay at its
  // address.
  FClient = mosquitto_new(nullptr, true, this);
  if (FClient == nullptr)
    throw EMqttConfigError("cannot make a client: " + ErrorText(MOSQ_ERR_ERRNO, errno));
  mosquitto_connect_callback_set(FClient, OnConnect);
  mosquitto_disconnect_callback_set(FClient, OnDisconnect);
  mosquitto_publish_callback_set(FClient, OnPublish);
  mosquitto_log_callback_set(FClient, OnLog);
  mosquitto_message_callback_set(FClient, OnMessage);
  mosquitto_reconnect_delay_set(FClient, FOptions.ReconnectDelayS, FOptions.ReconnectDelayMaxS,
                                true);
  // A logger that dies or loses its network leaves "offline" behind.
  mosquitto_will_set(FClient, FStatusTopic.c_str(), static_cast<int>(std::strlen(OfflineText)),
                     OfflineText, 1, true);
  // MQTT 3.1.1 has no password without a user name; libmosquitto drops it without a word.
  if (FOptions.User.empty() && FOptions.Password)
    Notify("the password is not sent: [MQTT] has no User; connecting without a login");
  if (!FOptions.User.empty() || FOptions.Password)
    mosquitto_username_pw_set(FClient, FOptions.User.empty() ? nullptr : FOptions.User.c_str(),
                              FOptions.Password ? FOptions.Password->c_str() : nullptr);
  if (FOptions.Tls) {
    int rc = MOSQ_ERR_SUCCESS;
    if (!FOptions.CAFile.empty()) {
      CheckCAFile(FOptions.CAFile);
      rc = mosquitto_tls_set(FClient, FOptions.CAFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    } else {
      // The system's store as Debian keeps it (ca-certificates); MOSQ_OPT_TLS_USE_OS_CERTS
      // is lost on reconnection in libmosquitto 2.0.11.
      rc = mosquitto_tls_set(FClient, nullptr, SystemCertificateFolder, nullptr, nullptr, nullptr);
    }
    // The broker's certificate is checked, its host name included; nothing turns that off.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(FClient, 1, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(FClient, false);
    if (rc != MOSQ_ERR_SUCCESS)
      throw EMqttConfigError("cannot set up TLS: " + ErrorText(rc, errno));
  }
  // The first connect resolves the host name, which can take seconds: not on the caller's
  // thread.
  FConnector = std::thread([this] { Connect(); });
  if (!FBirthTopic.empty()) FBirthAnswerer = std::thread([this] { AnswerBirths(); });
}

void TMqttPublisher::Connect() {
  // libmosquitto's loop reconnects with its back-off only once a first connect has begun; a
  // first attempt that fails at once (refused, a host name that does not resolve yet) is
  // retried here, with the same back-off.
  unsigned delay = std::max(1u, FOptions.ReconnectDelayS);
  for (;;) {
    const int rc =
        mosquitto_connect_async(FClient, FOptions.Host.c_str(), FOptions.Port, FOptions.KeepAliveS);
    // Saved before the mutex is taken, which could change errno.
    const int savedErrno = errno;
    std::unique_lock lock(FMutex);
    // Close may have begun during a slow name lookup. The loop is then not started, and
    // FLoopRunning stays false for Close to see.
    if (FStopping) return;
    if (rc == MOSQ_ERR_SUCCESS) {
      if (mosquitto_loop_start(FClient) == MOSQ_ERR_SUCCESS) FLoopRunning = true;
      return;
    }
    // One notice covers the whole outage: OnDisconnect uses the same flag, and OnConnect clears
    // it. The mutex is released for the notice, and the wait below tests FStopping before it
    // sleeps, so a Close in between is not missed.
    if (!FUnreachableTold) {
      FUnreachableTold = true;
      lock.unlock();
      Notify("cannot connect to " + Where() + ": " +
             (rc == MOSQ_ERR_EAI ? std::string("the host name does not resolve")
                                 : ErrorText(rc, savedErrno)) +
             "; retrying, samples wait in the queue");
      lock.lock();
    }
    FSettled.wait_for(lock, std::chrono::seconds(delay), [this] { return FStopping; });
    if (FStopping) return;
    // Doubles up to the maximum: from 1 with a maximum of 30 the waits are 1, 2, 4, 8, 16 and then
    // 30 seconds. A maximum of 0 counts as 1, so the loop cannot spin.
    delay = std::min(delay * 2, std::max(1u, FOptions.ReconnectDelayMaxS));
  }
}

// The caller holds FMutex. Runs after each push, each acknowledgement and each new connection,
// which together are the moments when something can become sendable.
void TMqttPublisher::PumpLocked() {
  // The order is the priority: events overtake a backlog of samples, and line protocol points go
  // last. All three share the one limit, so 15 samples and 5 events in flight hold everything back
  // until one is acknowledged.
  for (const auto& [queue, inFlight, topic] :
       {std::tuple{&FEvents, &FEventsInFlight, &FEventTopic},
        std::tuple{&FQueue, &FInFlight, &FSampleTopic},
        std::tuple{&FInflux, &FInfluxInFlight, &FInfluxTopic}}) {
    while (FConnected &&
           FInFlight.size() + FEventsInFlight.size() + FInfluxInFlight.size() < MaxInFlight &&
           !queue->Empty()) {
      const std::string& message = queue->Front();
      int mid = 0;
      const int rc = mosquitto_publish(FClient, &mid, topic->c_str(),
                                       static_cast<int>(message.size()), message.data(), 1, false);
      if (rc != MOSQ_ERR_SUCCESS) return;  // stays queued for the next connection
      // OnPublish needs FMutex, so even an immediate acknowledgement finds its id here. The
      // message leaves the queue only after the library has accepted its own copy.
      inFlight->insert(mid);
      queue->PopFront();
    }
  }
}

void TMqttPublisher::PublishStatusLocked() {
  if (!FConnected) return;
  const char* text = LoggerStatusText(FStatus);
  mosquitto_publish(FClient, nullptr, FStatusTopic.c_str(), static_cast<int>(std::strlen(text)),
                    text, 1, true);
}

// The id is recorded so that Close can wait for the acknowledgement. Alarm states do not count
// towards MaxInFlight and do not pass through a queue.
void TMqttPublisher::PublishAlarmStateLocked(const std::string& topic, const std::string& message) {
  if (!FConnected) return;
  int mid = 0;
  if (mosquitto_publish(FClient, &mid, topic.c_str(), static_cast<int>(message.size()),
                        message.data(), 1, true) == MOSQ_ERR_SUCCESS)
    FAlarmsInFlight.insert(mid);
}

// Keeps one message per topic, the newest. Without a connection it is only stored, and OnConnect
// sends it; states in between are not delivered.
void TMqttPublisher::SetAlarmState(const std::string& rule, std::string message) {
  const std::lock_guard lock(FMutex);
  if (FStopping) return;
  const std::string topic = FAlarmTopic + rule;
  PublishAlarmStateLocked(topic, message);
  FAlarmStates[topic] = std::move(message);
}

// FDeviceState is empty until the first recording or device loss, and an empty retained payload
// would delete the broker's copy instead of stating anything.
void TMqttPublisher::PublishRetainedLocked() {
  if (!FConnected) return;
  const auto publish = [this](const std::string& topic, const std::string& payload) {
    mosquitto_publish(FClient, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, true);
  };
  if (!FDeviceState.empty()) publish(FDeviceTopic, FDeviceState);
  for (const TRetainedMessage& config : FDiscoveryConfigs) publish(config.Topic, config.Payload);
}

TDiscoveryUnit TMqttPublisher::DiscoveryUnit() const {
  const std::lock_guard lock(FMutex);
  return FDiscoveryUnit;
}

// A unit not yet known is stored for DiscoveryUnit(), but the configs of the run before stay in
// force. Known is read from the member because unit has been moved from.
void TMqttPublisher::SetDiscovery(TDiscoveryUnit unit, std::vector<TRetainedMessage> configs) {
  const std::lock_guard lock(FMutex);
  if (FStopping) return;
  FDiscoveryUnit = std::move(unit);
  if (!FDiscoveryUnit.Known) return;
  FDiscoveryConfigs = std::move(configs);
  if (!FConnected) return;
  for (const TRetainedMessage& config : FDiscoveryConfigs)
    mosquitto_publish(FClient, nullptr, config.Topic.c_str(),
                      static_cast<int>(config.Payload.size()), config.Payload.data(), 1, true);
}

// Runs on libmosquitto's thread, so it only sets the time of the answer and leaves the sending to
// AnswerBirths. The random delay spreads the answers of several loggers that hear the same birth.
void TMqttPublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& p = *static_cast<TMqttPublisher*>(self);
  const std::string_view payload(static_cast<const char*>(message->payload),
                                 static_cast<std::size_t>(std::max(0, message->payloadlen)));
  if (p.FBirthTopic != message->topic || payload != "online") return;
  static thread_local std::minstd_rand random(std::random_device{}());
  // The distribution needs its lower bound no greater than its upper one. With a minimum of 5000
  // and a maximum of 1000 both bounds become 1000.
  const unsigned low = std::min(p.FOptions.BirthDelayMinMs, p.FOptions.BirthDelayMaxMs);
  const unsigned delayMs = std::uniform_int_distribution<unsigned>(
      low, std::max(low, p.FOptions.BirthDelayMaxMs))(random);
  const std::lock_guard lock(p.FMutex);
  // A second start before the answer went out is answered once.
  if (!p.FBirthPending)
    p.FBirthAnswerAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  p.FBirthPending = true;
  p.FSettled.notify_all();
}

void TMqttPublisher::AnswerBirths() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FSettled.wait(lock, [this] { return FStopping || FBirthPending; });
    if (FStopping) return;
    // Only FStopping ends this wait early. FSettled is also notified for acknowledgements and
    // connections, and those must not shorten the delay.
    FSettled.wait_until(lock, FBirthAnswerAt, [this] { return FStopping; });
    if (FStopping) return;
    if (std::chrono::steady_clock::now() < FBirthAnswerAt) continue;
    // Cleared under the same lock as the sending, so a birth that arrives later starts a new
    // round. If the connection is down by now, the calls below send nothing and OnConnect does the
    // work.
    FBirthPending = false;
    // The configs first, then the states their entities read: the status, the device and the
    // last sample (QoS 1 delivers at least once: a sample seen twice is no news).
    PublishRetainedLocked();
    PublishStatusLocked();
    for (const auto& [topic, message] : FAlarmStates) PublishAlarmStateLocked(topic, message);
    // With samples still queued, the newest is among them, and sending it here would put it ahead
    // of older ones.
    if (FConnected && !FLastSample.empty() && FQueue.Empty())
      mosquitto_publish(FClient, nullptr, FSampleTopic.c_str(),
                        static_cast<int>(FLastSample.size()), FLastSample.data(), 1, false);
  }
}

// InfluxLine returns an empty line for a sample without any number; such a line is not queued.
void TMqttPublisher::PublishInflux(std::string line) {
  const std::lock_guard lock(FMutex);
  if (FStopping || line.empty()) return;
  FInflux.Push(std::move(line));
  PumpLocked();
}

void TMqttPublisher::PublishEvent(std::string message) {
  const std::lock_guard lock(FMutex);
  if (FStopping) return;
  FEvents.Push(std::move(message));
  PumpLocked();
}

void TMqttPublisher::PublishSample(std::string message) {
  bool firstDrop = false;
  {
    const std::lock_guard lock(FMutex);
    if (FStopping) return;
    // Copied before message is moved into the queue. Samples are not retained, so this copy is
    // what a restarted Home Assistant can be given.
    if (!FBirthTopic.empty()) FLastSample = message;
    // Only the first drop is announced; OnConnect gives the total and clears the flag. With a
    // capacity of 3 and 5 samples during an outage, the notice comes at the fourth and the total
    // is 2.
    if (FQueue.Push(std::move(message)) && !FDropTold) {
      FDropTold = true;
      firstDrop = true;
    }
    PumpLocked();
  }
  if (firstDrop)
    Notify("the queue of " + std::to_string(FQueue.Capacity()) +
           " samples is full; the oldest are dropped until the broker takes them again");
}

void TMqttPublisher::SetStatus(TLoggerStatus status) {
  const std::lock_guard lock(FMutex);
  if (FStopping || status == FStatus) return;
  FStatus = status;
  PublishStatusLocked();
  // Idle says nothing about the device, so its last state stands. The state is stored even without
  // a connection, for PublishRetainedLocked to send later.
  const char* device = status == TLoggerStatus::Recording    ? DeviceStatePresent
                       : status == TLoggerStatus::DeviceLost ? DeviceStateLost
                                                             : nullptr;
  if (device == nullptr || FDeviceState == device) return;
  FDeviceState = device;
  if (FConnected)
    mosquitto_publish(FClient, nullptr, FDeviceTopic.c_str(), static_cast<int>(FDeviceState.size()),
                      FDeviceState.data(), 1, true);
}

// Called with the broker's answer, at the first connection and at every later one. The current
// states go out before PumpLocked releases the backlog.
void TMqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
  auto& p = *static_cast<TMqttPublisher*>(self);
  std::string notice;
  {
    const std::lock_guard lock(p.FMutex);
    if (rc == 0) {
      // The counter runs for the queue's whole life, so the difference gives this outage alone: 2
      // dropped earlier and 7 now means 5 to report.
      const std::uint64_t dropped = p.FQueue.Dropped() - p.FDroppedAtLastNotice;
      p.FDroppedAtLastNotice = p.FQueue.Dropped();
      notice = (p.FEverConnected ? "connected again to " : "connected to ") + p.Where();
      if (dropped > 0) notice += "; " + std::to_string(dropped) + " samples were dropped meanwhile";
      p.FConnected = true;
      p.FEverConnected = true;
      p.FUnreachableTold = false;
      p.FLastRefusal = 0;
      p.FDropTold = false;
      p.PublishStatusLocked();
      // A state published while the connection went may never have arrived.
      for (const auto& [topic, message] : p.FAlarmStates) p.PublishAlarmStateLocked(topic, message);
      p.PublishRetainedLocked();
      // A clean session: Home Assistant's status is subscribed to at every connection.
      if (!p.FBirthTopic.empty()) mosquitto_subscribe(p.FClient, nullptr, p.FBirthTopic.c_str(), 1);
      p.PumpLocked();
      p.FSettled.notify_all();
    } else if (rc != p.FLastRefusal) {
      // The same refusal comes back at every retry and is told once; a different code is told
      // again.
      p.FLastRefusal = rc;
      notice = p.Where() + " refused the connection: " + mosquitto_connack_string(rc) +
               " Retrying; samples wait in the queue";
    }
    if (p.FStopping) notice.clear();
  }
  if (!notice.empty()) p.Notify(notice);
}

// The sets of messages in flight are left alone: libmosquitto keeps unacknowledged QoS 1 messages
// and sends them again after reconnecting, and OnPublish then removes them.
void TMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
  auto& p = *static_cast<TMqttPublisher*>(self);
  const int savedErrno = errno;
  std::string notice;
  {
    const std::lock_guard lock(p.FMutex);
    const bool was = p.FConnected;
    p.FConnected = false;
    // Comes before the return below because Close may be waiting for exactly this, the connection
    // to go.
    p.FSettled.notify_all();
    if (p.FStopping || rc == 0) return;
    // A loss is told each time. A failed attempt is told once per outage, and not at all after a
    // refusal, which OnConnect has already reported.
    if (was) {
      notice = "lost the connection to " + p.Where() + "; reconnecting, samples wait in the queue";
    } else if (!p.FUnreachableTold && p.FLastRefusal == 0) {
      p.FUnreachableTold = true;
      // libmosquitto gives up on a connection whose broker has not answered its CONNECT within
      // the keep-alive time, and then says only "Unknown error.".
      notice = rc == MOSQ_ERR_KEEPALIVE
                   ? "the broker at " + p.Where() + " did not answer within " +
                         std::to_string(p.FOptions.KeepAliveS) +
                         " s; reconnecting, samples wait in the queue"
                   : "cannot connect to " + p.Where() + ": " + ErrorText(rc, savedErrno) +
                         "; retrying, samples wait in the queue";
    }
  }
  if (!notice.empty()) p.Notify(notice);
}

// The level is tested before the mutex is taken, because libmosquitto also logs from inside
// mosquitto_publish, which runs here with FMutex held. A text equal to the last one is not
// repeated.
void TMqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
  // Only here does a failed TLS handshake say why (a certificate not accepted, ...).
  if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) return;
  auto& p = *static_cast<TMqttPublisher*>(self);
  {
    const std::lock_guard lock(p.FMutex);
    if (p.FStopping || p.FLastError == text) return;
    p.FLastError = text;
  }
  p.Notify(p.Where() + ": " + text);
}

// An id is in one set at most, and erasing it from the others does nothing. Each acknowledgement
// frees a place, which PumpLocked fills at once.
void TMqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
  auto& p = *static_cast<TMqttPublisher*>(self);
  const std::lock_guard lock(p.FMutex);
  if (mid == p.FOfflineMid) p.FOfflineAcked = true;
  p.FInFlight.erase(mid);
  p.FEventsInFlight.erase(mid);
  p.FAlarmsInFlight.erase(mid);
  p.FInfluxInFlight.erase(mid);
  p.PumpLocked();
  p.FSettled.notify_all();
}

// Returns the number of samples without an acknowledgement, queued or in flight; events are only
// mentioned in a notice. Before Start has made a client, or on a second call, it returns 0.
std::size_t TMqttPublisher::Close(int timeoutMs) {
  {
    const std::lock_guard lock(FMutex);
    if (FClient == nullptr || FStopping) return 0;
    // From here the publishing methods take nothing new, but PumpLocked does not look at this
    // flag, so acknowledgements keep emptying the queues.
    FStopping = true;
    FSettled.notify_all();
  }
  // Joined without the mutex, which both threads need to see FStopping. A connect attempt under
  // way has to return first.
  if (FConnector.joinable()) FConnector.join();
  if (FBirthAnswerer.joinable()) FBirthAnswerer.join();

  std::unique_lock lock(FMutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Only a connected broker can still take what waits; an absent one is not waited for.
  FSettled.wait_until(lock, deadline, [this] {
    return !FConnected ||
           (FQueue.Empty() && FInFlight.empty() && FEvents.Empty() && FEventsInFlight.empty() &&
            FAlarmsInFlight.empty() && FInflux.Empty() && FInfluxInFlight.empty());
  });
  const std::size_t undelivered = FQueue.Size() + FInFlight.size();
  const std::size_t eventsUndelivered = FEvents.Size() + FEventsInFlight.size();
  const std::uint64_t droppedUntold = FQueue.Dropped() - FDroppedAtLastNotice;
  if (FConnected) {
    // Gone on purpose is offline too; the will covers only a lost connection.
    FOfflineAcked = false;
    // The id is written while FMutex is held, so OnPublish cannot compare it too early. This wait
    // has its own limit: even Close(0) can take up to a second while connected.
    mosquitto_publish(FClient, &FOfflineMid, FStatusTopic.c_str(),
                      static_cast<int>(std::strlen(OfflineText)), OfflineText, 1, true);
    FSettled.wait_for(lock, std::chrono::seconds(1),
                      [this] { return FOfflineAcked || !FConnected; });
  }
  // The callbacks take FMutex, and mosquitto_loop_stop waits for the thread that runs them.
  // Without forcing, it returns only once the disconnect has ended the loop, hence the order of
  // these calls.
  lock.unlock();
  mosquitto_disconnect(FClient);
  if (FLoopRunning) mosquitto_loop_stop(FClient, false);
  FLoopRunning = false;
  if (droppedUntold > 0)
    Notify(std::to_string(droppedUntold) + " samples were dropped while the broker was away");
  if (undelivered > 0)
    Notify(std::to_string(undelivered) + " samples were not delivered to " + Where());
  if (eventsUndelivered > 0)
    Notify(std::to_string(eventsUndelivered) + " events were not delivered to " + Where());
  return undelivered;
}

bool TMqttPublisher::Connected() const {
  const std::lock_guard lock(FMutex);
  return FConnected;
}

std::size_t TMqttPublisher::Queued() const {
  const std::lock_guard lock(FMutex);
  return FQueue.Size();
}

// Adds the samples sent but not acknowledged. With 30 samples, no other traffic and no
// acknowledgement yet, 20 are in flight: Queued() gives 10 and Waiting() 30.
std::size_t TMqttPublisher::Waiting() const {
  const std::lock_guard lock(FMutex);
  return FQueue.Size() + FInFlight.size();
}

std::uint64_t TMqttPublisher::Dropped() const {
  const std::lock_guard lock(FMutex);
  return FQueue.Dropped();
}
