// One alarm through the whole of a recording run on the simulated device, against a real
// mosquitto on 127.0.0.1 and a real command: the events file, the retained state on the broker
// and the command's environment tell the same trip and clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EventLines.h"
#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MqttPublisher.h"
#include "Publishing.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "TestBroker.h"

namespace {

const std::string Topic = "lab/molvik/alarms";
const std::string AlarmTopic = Topic + "/alarm/";

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (condition()) return true;
    QThread::msleep(10);
  }
  return condition();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

// The MOLVIK_ALARM_* variables of each run of the command, in order; each run ends in "--".
std::vector<std::map<std::string, std::string>> CommandRuns(const QString& path) {
  std::vector<std::map<std::string, std::string>> runs;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return runs;
  std::map<std::string, std::string> run;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (line == "--") {
      runs.push_back(std::move(run));
      run.clear();
    } else if (equals > 0) {
      run[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
    }
  }
  return runs;
}

QJsonObject Json(const std::string& payload) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

std::string TimeOf(const TEventRecord& event) {
  return FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS);
}

std::unique_ptr<TMqttPublisher> ConnectedPublisher(int port) {
  auto publisher = std::make_unique<TMqttPublisher>(LoopbackPublisherOptions(port, Topic), nullptr);
  publisher->Start();
  EXPECT_TRUE(WaitUntil([&] { return publisher->Connected(); }));
  return publisher;
}

// The temperature, one value per sample: half a degree a sample from 25 up to 35, and back.
double Temperature(int sample) {
  return sample <= 20 ? 25 + 0.5 * sample : 35 - 0.5 * (sample - 20);
}
constexpr int Samples = 41;

TEST(AlarmPublishing, TheEventsTheBrokerAndTheCommandAgreeOnOneTripAndClear) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  // A run killed while its alarm was active left that behind, and a rule since unset.
  {
    const auto stale = ConnectedPublisher(broker.Port());
    const std::string active = R"({"rule":"temperature-high","active":true})";
    stale->SetAlarmState("temperature-high", active);
    stale->SetAlarmState("voltage-low", R"({"rule":"voltage-low","active":true})");
    stale->Close(5000);
  }
  TTestSubscriber subscriber(broker.Port(), Topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  ASSERT_TRUE(subscriber.WaitFor(AlarmTopic + "voltage-low", 1));

  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("record-env"));
  WriteFile(script,
            "#!/bin/sh\n{ env | grep '^MOLVIK_ALARM_'; echo --; } >> \"$(dirname "
            "\"$0\")/$MOLVIK_ALARM_STATE\"\n");
  ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
  const QString settings = dir.filePath(QStringLiteral("Molvik.ini"));
  WriteFile(settings,
            "[Alarms]\nTemperature high=30\nTemperature hysteresis=2\nDevice lost=0\n"
            "Command=" +
                QFile::encodeName(script) + "\n");

  TSimulatedDevice sim(11);
  TInstantClock clock;
  sim.ClockMs = [&clock] { return clock.Now; };
  const auto drive = [&sim](double degrees) {
    sim.Signals.Temperature = TSimSignal{TSimSignal::TShape::Step, degrees, degrees, 0, 0};
  };
  drive(Temperature(0));
  TLoggerSession session(sim, clock, settings);
  TFakeRecordingHost host(session.State);
  const QString logPath = dir.filePath(QStringLiteral("run.log"));
  host.FileName = logPath;
  const auto publisher = ConnectedPublisher(broker.Port());
  TRecordingRun run(session, host, dir.path());
  // As the window and molvik-cli record hook it.
  run.OnEvent = [&](const TEventRecord& event) { PublishRunEvent(*publisher, run, event); };
  PublishAlarmStates(run, publisher.get());
  int lines = 0;
  run.OnLineWritten = [&](const std::string& line) {
    PublishWrittenLine(*publisher, run, line);
    if (++lines == Samples) session.State.StopRequested = true;
    // Well inside the alarm: acknowledged, which keeps it active and runs no command.
    if (lines == 25) run.AcknowledgeAlarms();
    drive(Temperature(lines));
  };
  run.Start();
  ASSERT_TRUE(run.WaitForAlarmCommands(std::chrono::seconds(10)));
  EXPECT_TRUE(host.Problems.isEmpty()) << host.Problems.join('|').toStdString();
  ASSERT_EQ(lines, Samples);

  // The events file: the trip at the first sample above 30, the clear at the first at 28,
  // none between, where the hysteresis holds it.
  const TEventsRead read = ReadEventsFile(dir.filePath(QStringLiteral("run.events")));
  std::vector<TEventRecord> alarms;
  for (const TEventRecord& e : read.Events)
    if (e.Kind == "alarm" || e.Kind == "clear") alarms.push_back(e);
  ASSERT_EQ(alarms.size(), 2u);
  const TEventRecord& trip = alarms[0];
  const TEventRecord& clear = alarms[1];
  EXPECT_EQ(trip.Kind, "alarm");
  EXPECT_EQ(trip.Text, "rule=temperature-high value=30.5 limit=30.0");
  EXPECT_EQ(clear.Kind, "clear");
  EXPECT_EQ(EventTextField(clear.Text, "worst"), "35.0");
  EXPECT_EQ(EventTextField(clear.Text, "limit"), "30.0");
  EXPECT_EQ(EventTextField(clear.Text, "why"), "") << "the value came back, not the run's end";
  EXPECT_EQ(EventTextField(clear.Text, "duration_s"),
            FormatElapsedSeconds(clear.ElapsedMs - trip.ElapsedMs));
  ASSERT_NE(read.Start(), nullptr);

  // The retained state on the broker: inactive from the start, active at the trip, inactive
  // again at the clear, each since the time of its event.
  ASSERT_TRUE(publisher->Close(5000) == 0);
  const std::string topic = AlarmTopic + "temperature-high";
  ASSERT_TRUE(subscriber.WaitFor(topic, 5));
  const std::vector<std::string> states = subscriber.Payloads(topic);
  ASSERT_EQ(states.size(), 5u);
  const QJsonObject atStart = Json(states[1]), tripped = Json(states[2]),
                    acknowledged = Json(states[3]), cleared = Json(states[4]);
  for (const QJsonObject* state : {&atStart, &tripped, &acknowledged, &cleared}) {
    EXPECT_EQ((*state)["serial"].toString(), "MV-000417");
    EXPECT_EQ((*state)["rule"].toString(), "temperature-high");
    EXPECT_EQ((*state)["limit"].toDouble(), 30.0);
    EXPECT_EQ((*state)["acknowledged"].toBool(), state == &acknowledged);
  }
  EXPECT_TRUE(acknowledged["active"].toBool());
  EXPECT_EQ(acknowledged["since"].toString().toStdString(), TimeOf(trip)) << "since the trip";
  EXPECT_FALSE(atStart["active"].toBool());
  EXPECT_TRUE(atStart["value"].isNull());
  EXPECT_EQ(atStart["since"].toString().toStdString(), TimeOf(*read.Start()));
  EXPECT_TRUE(tripped["active"].toBool());
  EXPECT_EQ(tripped["value"].toDouble(), 30.5);
  EXPECT_EQ(tripped["since"].toString().toStdString(), TimeOf(trip));
  EXPECT_FALSE(cleared["active"].toBool());
  EXPECT_EQ(cleared["value"].toDouble(), 28.0);
  EXPECT_EQ(cleared["since"].toString().toStdString(), TimeOf(clear));
  // The unset rule's stale state is gone; the events went to TOPIC/event as well.
  ASSERT_TRUE(subscriber.WaitForLast(AlarmTopic + "voltage-low", ""));
  std::vector<std::string> kinds;
  for (const std::string& event : subscriber.Payloads(Topic + "/event"))
    kinds.push_back(Json(event)["kind"].toString().toStdString());
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "alarm", "clear", "stop"}));

  // The command: run once at the trip and once at the clear, with the same facts.
  const auto active = CommandRuns(dir.filePath(QStringLiteral("active")));
  const auto back = CommandRuns(dir.filePath(QStringLiteral("cleared")));
  ASSERT_EQ(active.size(), 1u);
  ASSERT_EQ(back.size(), 1u);
  const std::map<std::string, std::string> expectedTrip = {
      {"MOLVIK_ALARM_RULE", "temperature-high"},
      {"MOLVIK_ALARM_STATE", "active"},
      {"MOLVIK_ALARM_VALUE", "30.5"},
      {"MOLVIK_ALARM_LIMIT", "30"},
      {"MOLVIK_ALARM_SERIAL", "MV-000417"},
      {"MOLVIK_ALARM_LOG", logPath.toStdString()},
      {"MOLVIK_ALARM_TIME", TimeOf(trip)}};
  EXPECT_EQ(active[0], expectedTrip);
  std::map<std::string, std::string> expectedClear = expectedTrip;
  expectedClear["MOLVIK_ALARM_STATE"] = "cleared";
  expectedClear["MOLVIK_ALARM_VALUE"] = "28";
  expectedClear["MOLVIK_ALARM_TIME"] = TimeOf(clear);
  EXPECT_EQ(back[0], expectedClear);

  // What a dashboard that connects later is given.
  TTestSubscriber later(broker.Port(), Topic);
  ASSERT_TRUE(later.WaitSubscribed());
  ASSERT_TRUE(later.WaitFor(topic, 1));
  ASSERT_TRUE(later.WaitFor(AlarmTopic + "no-data", 1));
  EXPECT_EQ(later.Payloads(topic), std::vector<std::string>{states[4]});
  const QJsonObject noData = Json(later.Payloads(AlarmTopic + "no-data").front());
  EXPECT_FALSE(noData["active"].toBool());
  EXPECT_EQ(noData["limit"].toDouble(), 30.0) << "the default";
  EXPECT_TRUE(later.Payloads(AlarmTopic + "voltage-low").empty());
  EXPECT_TRUE(later.Payloads(AlarmTopic + "device-lost").empty());
}

// An alarm that trips while the broker is away is on it once it is back: the latest state of
// each rule waits for the connection.
TEST(AlarmPublishing, TheLatestStateSetWhileTheBrokerIsAwayIsRetainedOnceItIsBack) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const auto publisher = ConnectedPublisher(broker.Port());
  broker.Stop();
  ASSERT_TRUE(WaitUntil([&] { return !publisher->Connected(); }));
  publisher->SetAlarmState("no-data", R"({"active":true})");
  publisher->SetAlarmState("no-data", R"({"active":false})");
  publisher->SetAlarmState("device-lost", R"({"active":true})");
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, 15000));
  EXPECT_EQ(publisher->Close(5000), 0u);

  TTestSubscriber later(broker.Port(), Topic);
  ASSERT_TRUE(later.WaitSubscribed());
  ASSERT_TRUE(later.WaitFor(AlarmTopic + "no-data", 1));
  ASSERT_TRUE(later.WaitFor(AlarmTopic + "device-lost", 1));
  EXPECT_EQ(later.Payloads(AlarmTopic + "no-data"),
            std::vector<std::string>{R"({"active":false})"});
  EXPECT_EQ(later.Payloads(AlarmTopic + "device-lost"),
            std::vector<std::string>{R"({"active":true})"});
}

}  // namespace
