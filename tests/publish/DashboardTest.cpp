// What a dashboard gets from a run, against a real mosquitto on 127.0.0.1: Home Assistant's
// discovery configs, its restart answered, the device's availability, and the date and time
// of every message across a change of the UTC offset.
#include <gtest/gtest.h>
#include <time.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <set>

#include "EventLines.h"
#include "MessageTime.h"
#include "RunPublishing.h"
#include "ScopedVariable.h"
#include "TestBroker.h"

namespace {

const std::string Topic = "lab/molvik/dash";
const std::string Prefix = "homeassistant";
// The serial number the simulated device reports; the config topics, unique ids and device names
// are all built from it.
const std::string Node = "MV-000417";

// For example, ("sensor", "voltage") gives homeassistant/sensor/MV-000417/voltage/config.
std::string ConfigTopic(const char* component, const std::string& object) {
  return Prefix + '/' + component + '/' + Node + '/' + object + "/config";
}

// The checks here are not fatal: a bad payload is reported and yields an empty object, so the
// lookups that follow read as empty values and the test goes on.
QJsonObject Json(const std::string& payload) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << payload;
  EXPECT_TRUE(document.isObject()) << payload;
  return document.object();
}

// Keeps the order of the config's list, so callers compare order as well as content. An entry
// without a topic shows up as an empty string instead of vanishing.
std::vector<std::string> AvailabilityTopics(const QJsonObject& config) {
  std::vector<std::string> topics;
  for (const QJsonValue& entry : config["availability"].toArray())
    topics.push_back(entry.toObject()["topic"].toString().toStdString());
  return topics;
}

// A broker, two subscribers and a connected publisher for each test, which then makes its own run
// with RecordPublishing. Members are destroyed in reverse order, so the publisher and the
// subscribers go before the broker they talk to.
class DiscoveryRun : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  TSimulatedDevice Sim{3};
  TStartedClock Clock;
  TTestBroker Broker;
  std::unique_ptr<TTestSubscriber> Samples;  // TOPIC/#
  std::unique_ptr<TTestSubscriber> Configs;  // PREFIX/#, from before the run
  std::unique_ptr<TMqttPublisher> Publisher;

  void SetUp() override {
    // Two limits, and the time rules at their defaults: four alarm rules set.
    QFile settings(Dir.filePath(QStringLiteral("Molvik.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Alarms]\nTemperature high=30\nVoltage low=0.5\n");
    // Closing flushes the buffered text, so the settings are on disk before a run starts.
    settings.close();
    ASSERT_TRUE(Broker.Start());
    Samples = std::make_unique<TTestSubscriber>(Broker.Port(), Topic);
    // Subscribed before the publisher starts, this one also sees the empty messages that clear a
    // retained topic. A later subscriber gets nothing for such a topic and could not tell it was
    // ever cleared.
    Configs = std::make_unique<TTestSubscriber>(Broker.Port(), Prefix);
    ASSERT_TRUE(Samples->WaitSubscribed());
    ASSERT_TRUE(Configs->WaitSubscribed());
    TPublisherOptions options = LoopbackPublisherOptions(Broker.Port(), Topic);
    options.DiscoveryPrefix = Prefix;
    options.BirthDelayMinMs = 100;
    options.BirthDelayMaxMs = 400;
    Publisher = std::make_unique<TMqttPublisher>(options, nullptr);
    Publisher->Start();
    ASSERT_TRUE(WaitFor([&] { return Publisher->Connected(); }));
  }

  // Plays Home Assistant's birth message through a separate client. It is sent without the retain
  // flag, so it reaches only clients connected at that moment. A failed ASSERT returns from this
  // helper alone, which is why the caller wraps it in ASSERT_NO_FATAL_FAILURE.
  void SayOnline() {
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                {"-h", "127.0.0.1", "-p", QString::number(Broker.Port()), "-t",
                                 QString::fromStdString(Prefix + "/status"), "-m", "online"}),
              0);
  }
};

TEST_F(DiscoveryRun, ConfigsAreRetainedValidAndReadTheSampleMessages) {
  RecordPublishing(Sim, Clock, Dir, *Publisher, 5);
  ASSERT_TRUE(Samples->WaitFor(Topic + "/sample", 5));
  const TEventsRead events = ReadEventsFile(Dir.filePath(QStringLiteral("run.events")));
  ASSERT_NE(events.Start(), nullptr);
  // The expected sw_version is taken from the run's own start event, so the test need not change
  // with each version.
  const std::string version = EventTextField(events.Start()->Text, "version");
  ASSERT_FALSE(version.empty());

  // A subscriber that comes later (Home Assistant started after the logger) gets them all.
  TTestSubscriber later(Broker.Port(), Prefix);
  ASSERT_TRUE(later.WaitSubscribed());
  const std::vector<std::string> rulesSet = {"voltage-low", "temperature-high", "no-data",
                                             "device-lost"};
  ASSERT_TRUE(later.WaitFor(ConfigTopic("sensor", "voltage"), 1));
  ASSERT_TRUE(later.WaitFor(ConfigTopic("sensor", "temperature"), 1));
  ASSERT_TRUE(later.WaitFor(ConfigTopic("binary_sensor", "device"), 1));
  for (const std::string& rule : rulesSet)
    ASSERT_TRUE(later.WaitFor(ConfigTopic("binary_sensor", rule), 1)) << rule;

  const QJsonObject sample = Json(Samples->Payloads(Topic + "/sample").back());
  struct TSensor {
    const char* Key;
    const char* Unit;
    int Precision;
  };
  for (const TSensor& s : {TSensor{"voltage", "V", 3}, TSensor{"temperature", "\u00b0C", 1}}) {
    SCOPED_TRACE(s.Key);
    const QJsonObject c = Json(later.Payloads(ConfigTopic("sensor", s.Key)).front());
    EXPECT_EQ(c["unique_id"].toString().toStdString(), "molvik_" + Node + '_' + s.Key);
    EXPECT_EQ(c["device_class"].toString(), s.Key);
    EXPECT_EQ(c["unit_of_measurement"].toString(), QString::fromUtf8(s.Unit));
    EXPECT_EQ(c["state_class"].toString(), "measurement");
    EXPECT_EQ(c["suggested_display_precision"].toInt(), s.Precision);
    EXPECT_EQ(c["state_topic"].toString().toStdString(), Topic + "/sample");
    // The template's field is in the sample messages, a number.
    const QString field = c["value_template"].toString();
    // Fatal, because the cut below relies on this shape: the prefix has 14 characters and the
    // suffix 3. "{{ value_json.voltage }}" has 24, so mid(14, 7) gives "voltage". A field the
    // sample lacks is undefined, not a double, and fails.
    ASSERT_TRUE(field.startsWith("{{ value_json.") && field.endsWith(" }}")) << field.toStdString();
    EXPECT_TRUE(sample[field.mid(14, field.size() - 17)].isDouble()) << field.toStdString();
    // With "all", Home Assistant shows the sensor as available only while both topics below say
    // so: the program is up and the device is there.
    EXPECT_EQ(c["availability_mode"].toString(), "all");
    EXPECT_EQ(AvailabilityTopics(c),
              (std::vector<std::string>{Topic + "/status", Topic + "/device"}));
    const QJsonObject device = c["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray().first().toString().toStdString(), "molvik_" + Node);
    EXPECT_EQ(device["name"].toString().toStdString(), "Molvik " + Node);
    EXPECT_EQ(device["model"].toString(), "Molvik");
    EXPECT_EQ(device["manufacturer"].toString(), "Zel");
    EXPECT_EQ(device["sw_version"].toString().toStdString(), version);
  }
  for (const std::string& rule : rulesSet) {
    SCOPED_TRACE(rule);
    const QJsonObject c = Json(later.Payloads(ConfigTopic("binary_sensor", rule)).front());
    EXPECT_EQ(c["device_class"].toString(), "problem");
    EXPECT_EQ(c["state_topic"].toString().toStdString(), Topic + "/alarm/" + rule);
    EXPECT_TRUE(c["value_template"].toString().contains("value_json.active"));
    // An alarm must not go unavailable with the device it reports lost.
    EXPECT_EQ(AvailabilityTopics(c), (std::vector<std::string>{Topic + "/status"}));
    EXPECT_EQ(c["device"].toObject()["name"].toString().toStdString(), "Molvik " + Node);
  }
  const QJsonObject device = Json(later.Payloads(ConfigTopic("binary_sensor", "device")).front());
  EXPECT_EQ(device["device_class"].toString(), "connectivity");
  EXPECT_EQ(device["state_topic"].toString().toStdString(), Topic + "/device");
  // The rules not set are emptied, which takes them out of Home Assistant and the broker.
  for (const char* rule : {"voltage-high", "temperature-low"})
    EXPECT_EQ(Configs->Payloads(ConfigTopic("binary_sensor", rule)), (std::vector<std::string>{""}))
        << rule;
  EXPECT_EQ(Publisher->Close(5000), 0u);
}

TEST_F(DiscoveryRun, HomeAssistantsStartBringsTheConfigsAndStatesAgain) {
  RecordPublishing(Sim, Clock, Dir, *Publisher, 5);
  const std::string sampleTopic = Topic + "/sample", statusTopic = Topic + "/status";
  ASSERT_TRUE(Samples->WaitFor(sampleTopic, 5));
  // "idle" is the status once the run is over. Waiting for it keeps late messages of the run from
  // being counted as answers to the birth message.
  ASSERT_TRUE(Samples->WaitForLast(statusTopic, "idle"));
  // The last config sent; QoS 1 from one client arrives in order.
  ASSERT_TRUE(Configs->WaitFor(ConfigTopic("binary_sensor", "device-lost"), 1));
  const std::vector<std::string> topics = {ConfigTopic("sensor", "voltage"),
                                           ConfigTopic("sensor", "temperature"),
                                           ConfigTopic("binary_sensor", "device"),
                                           ConfigTopic("binary_sensor", "device-lost"),
                                           statusTopic,
                                           Topic + "/device",
                                           sampleTopic};
  // One message count per topic, in the order of topics: the mark between what came before the
  // birth message and what it brings.
  std::vector<std::size_t> before;
  for (const std::string& t : topics)
    before.push_back((t.starts_with(Prefix) ? *Configs : *Samples).Payloads(t).size());

  ASSERT_NO_FATAL_FAILURE(SayOnline());
  // Each topic must get one more message that repeats its last one. With 5 samples before, this
  // waits for the sixth and compares the newest with index 4. The index relies on every topic
  // having had a message before.
  for (std::size_t i = 0; i < topics.size(); ++i) {
    TTestSubscriber& s = topics[i].starts_with(Prefix) ? *Configs : *Samples;
    ASSERT_TRUE(s.WaitFor(topics[i], before[i] + 1)) << topics[i];
    EXPECT_EQ(s.Payloads(topics[i]).back(), s.Payloads(topics[i])[before[i] - 1]) << topics[i];
  }
  EXPECT_EQ(Publisher->Close(5000), 0u);
}

TEST_F(DiscoveryRun, DeviceReadsLostWhileUnpluggedAndPresentAfter) {
  const std::string deviceTopic = Topic + "/device";
  int processedSoFar = 0, unpluggedAt = 0;
  RecordPublishing(
      Sim, Clock, Dir, *Publisher, 8,
      [&](int line) {
        if (line == 3) {
          Sim.Unplug();
          unpluggedAt = processedSoFar;
        }
      },
      [&](int processed) {
        processedSoFar = processed;
        // The equality makes this happen at one step only: unplugged at 40, it checks and replugs
        // at 240.
        if (unpluggedAt > 0 && processed == unpluggedAt + 200) {
          // Lost while the run was still looking, and the program itself still there.
          EXPECT_TRUE(Samples->WaitForLast(deviceTopic, "lost"));
          // EXPECT, not ASSERT: a fatal failure would return from the callback before Replug and
          // leave the run without its device.
          EXPECT_TRUE(Samples->WaitForLast(Topic + "/status", "device lost"));
          Sim.Replug();
        }
      });
  ASSERT_TRUE(Samples->WaitFor(Topic + "/sample", 8));
  ASSERT_TRUE(Samples->WaitForLast(Topic + "/status", "idle"));
  // The whole history is compared, not just the last state, so a repeated or additional message
  // fails too. It is read after "idle" has arrived, when the run has nothing more to say about the
  // device.
  EXPECT_EQ(Samples->Payloads(deviceTopic),
            (std::vector<std::string>{"present", "lost", "present"}));
  EXPECT_EQ(Publisher->Close(5000), 0u);
  // Retained: what a later subscriber reads.
  TTestSubscriber later(Broker.Port(), Topic);
  ASSERT_TRUE(later.WaitSubscribed());
  EXPECT_TRUE(later.WaitForLast(deviceTopic, "present"));
}

// Summer time ends in Berlin at 2026-10-25 01:00 UTC (03:00 +02:00 becomes 02:00 +01:00): a
// run that starts ten seconds before has both offsets in its messages, and every instant is
// the events file's start plus the elapsed time.
TEST(MessageTimes, AreTheEventsStartPlusTheElapsedTimeAcrossAChangeOfOffset) {
  const TScopedVariable zone("TZ", "Europe/Berlin");
  // Makes the C library read TZ again; changing the variable alone need not affect local times
  // already in use.
  tzset();
  constexpr std::int64_t ChangeUtcMs = 1792890000000;
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  TTestSubscriber subscriber(broker.Port(), Topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  TPublisherOptions options = LoopbackPublisherOptions(broker.Port(), Topic);
  options.InfluxLines = true;
  options.HostName = "lab1";
  TMqttPublisher publisher(options, nullptr);
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return publisher.Connected(); }));
  QTemporaryDir dir;
  TSimulatedDevice sim{5};
  TStartedClock clock;
  // Ten seconds before the change, so the 25 samples have to reach past it; the check of offsets
  // after the loop fails if they all fall on one side.
  clock.StartUtcMs = ChangeUtcMs - 10000;
  constexpr int Count = 25;
  RecordPublishing(sim, clock, dir, publisher, Count);
  ASSERT_TRUE(subscriber.WaitFor(Topic + "/sample", Count));
  ASSERT_TRUE(subscriber.WaitFor(Topic + "/influx", Count));
  const TEventsRead events = ReadEventsFile(dir.filePath(QStringLiteral("run.events")));
  ASSERT_NE(events.Start(), nullptr);
  const std::int64_t start = events.Start()->UtcMs;
  EXPECT_EQ(start, clock.StartUtcMs);

  const std::vector<std::string> samples = subscriber.Payloads(Topic + "/sample");
  const std::vector<std::string> lines = subscriber.Payloads(Topic + "/influx");
  // Fatal, since the loop pairs sample i with line i of the line protocol.
  ASSERT_EQ(samples.size(), lines.size());
  std::set<int> offsets;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const QJsonObject o = Json(samples[i]);
    std::int64_t utcMs = 0;
    int offset = 0;
    ASSERT_TRUE(ParseLocalTime(o["timestamp"].toString().toStdString(), utcMs, offset))
        << samples[i];
    // Rounded because decimal seconds are not exact in binary: 1.005 * 1000 comes out just below
    // 1005, and cutting it off would give 1004.
    EXPECT_EQ(utcMs, start + std::llround(o["elapsed_s"].toDouble() * 1000)) << samples[i];
    // Offsets are in seconds: 7200 is +02:00 and 3600 is +01:00. The comparison is strict, as the
    // instant of the change already has the new offset.
    EXPECT_EQ(offset, utcMs < ChangeUtcMs ? 7200 : 3600) << samples[i];
    offsets.insert(offset);
    // The line protocol's point is the same instant, in nanoseconds.
    EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), std::to_string(utcMs * 1000000))
        << lines[i];
  }
  // Both offsets must have turned up, or the run never crossed the change and the checks above
  // proved nothing about it.
  EXPECT_EQ(offsets, (std::set<int>{3600, 7200}));

  // Each event's timestamp is its line's local time in the events file.
  const std::vector<std::string> published = subscriber.Payloads(Topic + "/event");
  ASSERT_EQ(published.size(), events.Events.size());
  for (std::size_t i = 0; i < published.size(); ++i) {
    const TEventRecord& e = events.Events[i];
    // The offset is the one stored with the event, so an event from before the change keeps +02:00
    // though it is formatted here after the run.
    EXPECT_EQ(Json(published[i])["timestamp"].toString().toStdString(),
              FormatTimeWithOffset(e.UtcMs, e.UtcOffsetS));
  }
  EXPECT_EQ(publisher.Close(5000), 0u);
}

}  // namespace
