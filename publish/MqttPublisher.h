#pragma once
// Publishes the accepted samples and the logger's state to an MQTT broker through
// libmosquitto's own network thread. Nothing here waits for the network on the caller's
// thread: samples go into a bounded queue and leave from there whenever the broker is
// reachable; the broker being away, slow or refusing only shows as notices.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryConfig.h"
#include "MessageQueue.h"
#include "RecordingHost.h"

struct mosquitto;

// The retained message on TOPIC/status. "offline" is the broker's last will.
enum class TLoggerStatus { Idle, Recording, DeviceLost };
const char* LoggerStatusText(TLoggerStatus status);
// Only a run that polls the device records; preparing one is still idle.
// A run whose device is away says so while it looks for it.
TLoggerStatus StatusOfPhase(TRunPhase phase);
// The retained TOPIC/device: the run has its device, or looks for it. Left as it is while idle.
inline constexpr const char* DeviceStatePresent = "present";
inline constexpr const char* DeviceStateLost = "lost";

struct TPublisherOptions {
  std::string Host;
  int Port = 1883;
  bool Tls = false;
  std::string CAFile;  // empty: the system's certificate store
  std::string User;
  std::optional<std::string> Password;
  std::string Topic;
  // About an hour of samples at one per 0.9 s.
  std::size_t QueueCapacity = 4000;
  std::size_t EventQueueCapacity = 1000;
  unsigned ReconnectDelayS = 1;
  unsigned ReconnectDelayMaxS = 30;
  int KeepAliveS = 30;
  // [MQTT] Format=influx: each sample as line protocol on TOPIC/influx too.
  bool InfluxLines = false;
  std::string HostName;  // the line protocol's host tag
  // Home Assistant's discovery prefix; empty: no discovery. Its PREFIX/status "online" (Home
  // Assistant started) brings the configs and the last states again, after a random delay
  // in this range, so that many loggers do not all answer at once.
  std::string DiscoveryPrefix;
  unsigned BirthDelayMinMs = 500;
  unsigned BirthDelayMaxMs = 3000;
};

class TMqttPublisher {
 public:
  // notice: one line for the user ("MQTT: ..."), from any thread; never holds the password.
  using TNotice = std::function<void(const std::string& text)>;

  TMqttPublisher(TPublisherOptions options, TNotice notice);
  ~TMqttPublisher();
  TMqttPublisher(const TMqttPublisher&) = delete;
  TMqttPublisher& operator=(const TMqttPublisher&) = delete;

  // Begins connecting in the background and returns at once. Throws EMqttConfigError for a
  // set-up that cannot work (a topic with wildcards or beginning with "$", an unreadable CA
  // file).
  void Start();

  // One sample's message to TOPIC/sample, QoS 1, in order.
  void PublishSample(std::string message);
  // One event's message to TOPIC/event, QoS 1, not retained, in order. Events wait in a queue
  // of their own (EventQueueCapacity) and go out before the samples that wait: they are few,
  // and the sample counts of the notices stay counts of samples.
  void PublishEvent(std::string message);
  // TOPIC/status, retained; sent again after every reconnection. Recording and device lost
  // set TOPIC/device (retained) too.
  void SetStatus(TLoggerStatus status);
  // TOPIC/alarm/RULE, retained, QoS 1: the latest state of each rule, sent again after every
  // reconnection. An empty message removes the broker's retained one.
  void SetAlarmState(const std::string& rule, std::string message);
  // One sample's line protocol to TOPIC/influx, QoS 1, in order, in a queue of its own.
  void PublishInflux(std::string line);

  const TPublisherOptions& Options() const { return FOptions; }
  // The unit whose discovery configs were handed over last, and its configs: retained, sent
  // now and after every reconnection and Home Assistant's start. A unit not Known yet is only
  // kept, its configs not sent.
  TDiscoveryUnit DiscoveryUnit() const;
  void SetDiscovery(TDiscoveryUnit unit, std::vector<TRetainedMessage> configs);

  // Lets what waits go out for up to timeoutMs while the broker is connected, leaves the status
  // "offline", disconnects and stops the network thread. Returns how many samples were not
  // delivered (still queued or unacknowledged). Later calls do nothing and return 0; samples
  // published after it are ignored.
  std::size_t Close(int timeoutMs);

  bool Connected() const;
  std::size_t Queued() const;   // waiting, not yet handed to the connection
  std::size_t Waiting() const;  // queued or sent and not yet acknowledged
  std::uint64_t Dropped() const;

 private:
  static void OnConnect(mosquitto* client, void* self, int rc);
  static void OnDisconnect(mosquitto* client, void* self, int rc);
  static void OnPublish(mosquitto* client, void* self, int mid);
  static void OnLog(mosquitto* client, void* self, int level, const char* text);
  static void OnMessage(mosquitto* client, void* self, const struct mosquitto_message* message);
  // Answers Home Assistant's start once its random delay is over.
  void AnswerBirths();
  // With FMutex held: the discovery configs and TOPIC/device as they stand.
  void PublishRetainedLocked();
  void Connect();
  // With FMutex held: hands queued samples to the connection, a few at a time.
  void PumpLocked();
  void PublishStatusLocked();
  void PublishAlarmStateLocked(const std::string& topic, const std::string& message);
  void Notify(const std::string& text);
  std::string Where() const;

  TPublisherOptions FOptions;
  TNotice FNotice;
  std::string FSampleTopic;
  std::string FEventTopic;
  std::string FStatusTopic;
  std::string FAlarmTopic;  // TOPIC/alarm/
  std::string FInfluxTopic;
  std::string FDeviceTopic;
  std::string FBirthTopic;
  mosquitto* FClient = nullptr;
  std::thread FConnector;

  mutable std::mutex FMutex;
  std::condition_variable FSettled;
  TMessageQueue FQueue;
  std::set<int> FInFlight;  // message ids of samples the broker has not acknowledged
  TMessageQueue FEvents;
  std::set<int> FEventsInFlight;
  TMessageQueue FInflux;
  std::set<int> FInfluxInFlight;
  std::string FDeviceState;  // empty until a run had its device
  TDiscoveryUnit FDiscoveryUnit;
  std::vector<TRetainedMessage> FDiscoveryConfigs;
  std::string FLastSample;  // for Home Assistant's start, with discovery only
  bool FBirthPending = false;
  std::chrono::steady_clock::time_point FBirthAnswerAt;
  std::thread FBirthAnswerer;
  TLoggerStatus FStatus = TLoggerStatus::Idle;
  std::map<std::string, std::string> FAlarmStates;  // topic -> its latest message
  std::set<int> FAlarmsInFlight;
  bool FConnected = false;
  bool FEverConnected = false;
  bool FLoopRunning = false;
  bool FStopping = false;  // Close has begun
  int FOfflineMid = -1;
  bool FOfflineAcked = false;
  int FLastRefusal = 0;
  std::string FLastError;  // the last error libmosquitto logged, told once
  bool FUnreachableTold = false;
  bool FDropTold = false;
  std::uint64_t FDroppedAtLastNotice = 0;
};
