// record --mqtt as a user runs it, against a real mosquitto on 127.0.0.1: the log's lines as
// messages, the status and last will, and a password the broker refuses. The demo device
// records in real time (about 0.9 s a sample), so the runs are short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "CaseName.h"
#include "CliProcess.h"
#include "EventLines.h"
#include "SampleMessage.h"
#include "ScopedVariable.h"
#include "TestBroker.h"

namespace {

std::string TopicFor(const char* name) {
  return std::string("lab/cli/") + name + "-" + std::to_string(::getpid());
}

TCliResult RunWithEnvironment(const QStringList& arguments, const QString& dir,
                              const QString& password = {}) {
  QProcess process;
  QProcessEnvironment environment = HeadlessEnvironment();
  environment.remove(QStringLiteral("MOLVIK_MQTT_PASSWORD"));
  if (!password.isEmpty()) environment.insert(QStringLiteral("MOLVIK_MQTT_PASSWORD"), password);
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(dir);
  process.start(CliProgram(), arguments);
  EXPECT_TRUE(process.waitForStarted());
  process.closeWriteChannel();
  return FinishCli(process);
}

TEST(CliMqtt, RecordPublishesTheLogsLinesAndItsStatus) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = TopicFor("record");
  TTestSubscriber subscriber(broker.Port(), topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  QTemporaryDir dir;
  const TCliResult r =
      RunWithEnvironment({"record", "--demo", "-n", "3", "-o", "run", "--settings", "none.ini",
                          "--mqtt", broker.Url(), "--topic", QString::fromStdString(topic)},
                         dir.path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QList<QByteArray> lines = SplitLines(ReadBytes(dir.filePath("run.log")), "\r\n");
  ASSERT_EQ(lines.size(), 3);
  // Close waited for the broker's acknowledgements: everything is there once it has ended.
  ASSERT_TRUE(subscriber.WaitFor(topic + "/sample", 3, 5000));
  const std::vector<std::string> payloads = subscriber.Payloads(topic + "/sample");
  ASSERT_EQ(payloads.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(payloads[static_cast<std::size_t>(i)]))
            .object();
    const QList<QByteArray> fields = lines[i].split(' ');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(o["serial"].toString(), "MV-000417");
    EXPECT_EQ(o["time"].toString().toLatin1(), fields[0]);
    EXPECT_EQ(o["voltage"].toDouble(), fields[1].toDouble());
    EXPECT_EQ(o["temperature"].toDouble(), fields[2].toDouble());
    EXPECT_EQ(o["pause"].toDouble(), fields[3].toDouble());
  }
  ASSERT_TRUE(subscriber.WaitForLast(topic + "/status", "offline", 5000));
  std::vector<std::string> statuses = subscriber.Payloads(topic + "/status");
  // A broker that answers before the device is open hears "idle" first.
  if (statuses.size() == 4 && statuses.front() == "idle") statuses.erase(statuses.begin());
  EXPECT_EQ(statuses, (std::vector<std::string>{"recording", "idle", "offline"}));
  EXPECT_TRUE(r.Err.contains("MQTT: connected to " + broker.Url().toLatin1())) << r.Err.data();
}

// An alarm in record: its trip and clear on standard error with the dates the events file
// has, its state retained on the broker, a rule that does not read and a command that fails
// told while the recording goes on, and the exit status that of the recording.
TEST(CliMqtt, RecordTellsItsAlarmsOnStandardErrorAndTheBroker) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = TopicFor("alarms");
  QTemporaryDir dir;
  WriteBytes(dir.filePath("alarms.ini"),
             "[Alarms]\r\nTemperature high=30\r\nTemperature hysteresis=2\r\nVoltage low=abc\r\n"
             "Command=sh -c \"exit 4\"\r\n");
  // From 35 degrees down to 25 in 20 s of the demo's time, one second of real time.
  const TScopedVariable signal("MOLVIK_DEMO_SIGNAL", "temperature=ramp:35:25:20");
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", "20");
  const TCliResult r = RunWithEnvironment(
      {"record", "--demo", "-q", "-d", "30", "-o", "run", "--settings", "alarms.ini", "--mqtt",
       broker.Url(), "--topic", QString::fromStdString(topic)},
      dir.path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_GE(SplitLines(ReadBytes(dir.filePath("run.log")), "\r\n").size(), 30)
      << "the recording went on";

  const QString err = QString::fromUtf8(r.Err);
  static const QString stamp = QStringLiteral(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) )");
  EXPECT_TRUE(QRegularExpression("(?m)^" + stamp +
                                 "Alarms: Voltage low=abc is not a number; that alarm is off$")
                  .match(err)
                  .hasMatch())
      << r.Err.toStdString();
  // The command failed at the trip and at the clear, and the exit status is still 0.
  EXPECT_EQ(
      err.count(QRegularExpression("(?m)^" + stamp + "Alarm command sh exited with status 4$")), 2)
      << r.Err.toStdString();
  const QRegularExpressionMatch trip =
      QRegularExpression("(?m)^" + stamp + "alarm: Temperature (3\\d\\.\\d) °C above 30\\.0 °C$")
          .match(err);
  const QRegularExpressionMatch clear =
      QRegularExpression("(?m)^" + stamp +
                         "cleared: temperature-high after (\\d+\\.\\d) s, worst (3\\d\\.\\d) °C$")
          .match(err);
  ASSERT_TRUE(trip.hasMatch()) << r.Err.toStdString();
  ASSERT_TRUE(clear.hasMatch()) << r.Err.toStdString();
  EXPECT_EQ(err.count(QStringLiteral(" alarm: ")), 1);
  EXPECT_EQ(err.count(QStringLiteral(" cleared: ")), 1);
  EXPECT_LT(trip.capturedStart(), clear.capturedStart());
  EXPECT_EQ(trip.captured(2), clear.captured(3)) << "the first value was the worst";

  // The same trip and clear in the events file, at the same times.
  QStringList alarmEvents;
  for (const QByteArray& line : SplitLines(ReadBytes(dir.filePath("run.events")), "\n")) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() == 4 && (fields[2] == "alarm" || fields[2] == "clear"))
      alarmEvents << QString::fromUtf8(fields[1].left(19).replace('T', ' ') + ' ' + fields[3]);
  }
  ASSERT_EQ(alarmEvents.size(), 2) << alarmEvents.join('|').toStdString();
  EXPECT_EQ(alarmEvents[0],
            trip.captured(1) + " rule=temperature-high value=" + trip.captured(2) + " limit=30.0");
  EXPECT_TRUE(alarmEvents[1].startsWith(clear.captured(1) + " rule=temperature-high duration_s=" +
                                        clear.captured(2) + " worst=" + clear.captured(3)))
      << alarmEvents[1].toStdString();

  // What a dashboard connecting now finds: the alarm over, the rule that did not read nowhere.
  TTestSubscriber later(broker.Port(), topic);
  ASSERT_TRUE(later.WaitSubscribed());
  ASSERT_TRUE(later.WaitFor(topic + "/alarm/temperature-high", 1));
  const QJsonObject state =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(later.Payloads(topic + "/alarm/temperature-high").back()))
          .object();
  EXPECT_FALSE(state["active"].toBool());
  EXPECT_LE(state["value"].toDouble(), 28.0);
  EXPECT_GT(state["value"].toDouble(), 27.0);
  EXPECT_TRUE(later.Payloads(topic + "/alarm/voltage-low").empty());
}

// --format influx: each sample's line protocol beside its JSON, at the same instant; the
// settings file's Format is overridden by the option, and a format that is neither is a usage
// error.
TEST(CliMqtt, FormatInfluxPublishesEachSampleAsLineProtocolToo) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = TopicFor("influx");
  TTestSubscriber subscriber(broker.Port(), topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  QTemporaryDir dir;
  QFile settings(dir.filePath("Molvik.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[MQTT]\r\nFormat=json\r\n");
  settings.close();
  const TCliResult r = RunWithEnvironment(
      {"record", "--demo", "-n", "3", "-o", "run", "--settings", "Molvik.ini", "--mqtt",
       broker.Url(), "--topic", QString::fromStdString(topic), "--format", "influx"},
      dir.path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QList<QByteArray> lines = SplitLines(ReadBytes(dir.filePath("run.log")), "\r\n");
  ASSERT_EQ(lines.size(), 3);
  ASSERT_TRUE(subscriber.WaitFor(topic + "/influx", 3, 5000));
  const std::vector<std::string> points = subscriber.Payloads(topic + "/influx");
  const std::vector<std::string> samples = subscriber.Payloads(topic + "/sample");
  ASSERT_EQ(points.size(), 3u);
  ASSERT_EQ(samples.size(), 3u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QList<QByteArray> fields = lines[static_cast<qsizetype>(i)].split(' ');
    const QList<QByteArray> parts = QByteArray::fromStdString(points[i]).split(' ');
    ASSERT_EQ(parts.size(), 3) << points[i];
    EXPECT_TRUE(parts[0].startsWith("molvik,serial=MV-000417,host=")) << points[i];
    // The log's digits, in the protocol's form ("05.3" is 5.3).
    const auto number = [&](int field) { return JsonNumber(fields[field].toStdString()); };
    EXPECT_EQ(parts[1].toStdString(),
              "voltage=" + number(1) + ",temperature=" + number(2) + ",pause=" + number(3))
        << points[i];
    std::int64_t utcMs = 0;
    int offset = 0;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(samples[i])).object();
    ASSERT_TRUE(ParseLocalTime(o["timestamp"].toString().toStdString(), utcMs, offset));
    EXPECT_EQ(parts[2].toStdString(), std::to_string(utcMs * 1000000)) << points[i];
  }

  const TCliResult wrong = RunCli({"record", "--demo", "-n", "1", "--format", "csv"}, dir.path());
  EXPECT_EQ(wrong.ExitCode, 64);
  EXPECT_TRUE(wrong.Err.contains("record: --format: 'csv' is neither json nor influx"))
      << wrong.Err.toStdString();
}

// A recording into a broker of its own, seen by a subscriber, until the test ends it.
class CliMqttRecording : public testing::Test {
 protected:
  TTestBroker Broker;
  std::string Topic;
  std::optional<TTestSubscriber> Subscriber;
  QTemporaryDir Dir;
  QProcess Process;

  // Starts the recording and waits for its first sample to arrive.
  void StartRecording(const char* name) {
    ASSERT_TRUE(Broker.Start());
    Topic = TopicFor(name);
    Subscriber.emplace(Broker.Port(), Topic);
    ASSERT_TRUE(Subscriber->WaitSubscribed());
    StartCli(Process,
             {"record", "--demo", "-o", "run", "--settings", "none.ini", "--mqtt", Broker.Url(),
              "--topic", QString::fromStdString(Topic)},
             Dir.path());
    ASSERT_TRUE(Subscriber->WaitFor(Topic + "/sample", 1, 10000));
  }
  void Signal(int signal) { ASSERT_EQ(::kill(static_cast<pid_t>(Process.processId()), signal), 0); }
};

TEST_F(CliMqttRecording, AKilledRecorderLeavesItsLastWill) {
  ASSERT_NO_FATAL_FAILURE(StartRecording("killed"));
  EXPECT_EQ(Subscriber->Payloads(Topic + "/status").back(), "recording");
  Signal(SIGKILL);
  Process.waitForFinished();
  EXPECT_TRUE(Subscriber->WaitForLast(Topic + "/status", "offline", 5000));
}

TEST_F(CliMqttRecording, AStopWhileTheBrokerHangsEndsInTimeWithTheLogsStatus) {
  ASSERT_NO_FATAL_FAILURE(StartRecording("hang"));
  const auto brokerPid = static_cast<pid_t>(Broker.ProcessId());
  ASSERT_EQ(::kill(brokerPid, SIGSTOP), 0);
  // A sample or two go unacknowledged; then the stop, which cannot wait for them.
  QThread::msleep(2000);
  Signal(SIGTERM);
  const TCliResult r = FinishCli(Process, 10000);
  ::kill(brokerPid, SIGCONT);
  // The log is complete and closed: the broker that did not answer does not make it an error.
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QByteArray log = ReadBytes(Dir.filePath("run.log"));
  ASSERT_GE(SplitLines(log, "\r\n").size(), 2);
  EXPECT_TRUE(log.endsWith("\r\n"));
}

struct TSecretCase {
  const char* Name;
  bool InFile;  // PasswordFile in [MQTT]; otherwise MOLVIK_MQTT_PASSWORD
  const char* Password;
  bool Accepted;
};

class CliMqttPassword : public ::testing::TestWithParam<TSecretCase> {};

TEST_P(CliMqttPassword, RecordsWhateverTheBrokerSaysAndNeverShowsThePassword) {
  const TSecretCase& c = GetParam();
  TTestBroker broker("logger", "right-secret-42");
  ASSERT_TRUE(broker.Start());
  const std::string topic = TopicFor(c.Name);
  QTemporaryDir dir;
  QByteArray ini = "[Setup]\r\nDelta1=15\r\n[MQTT]\r\nURL=" + broker.Url().toLatin1() +
                   "\r\nTopic=" + QByteArray::fromStdString(topic) + "\r\nUser=logger\r\n";
  if (c.InFile) {
    WriteBytes(dir.filePath("mqtt.pw"), QByteArray(c.Password) + "\n");
    ini += "PasswordFile=" + dir.filePath("mqtt.pw").toLocal8Bit() + "\r\n";
  }
  WriteBytes(dir.filePath("Molvik.ini"), ini);
  const TCliResult r =
      RunWithEnvironment({"record", "--demo", "-n", "2", "-o", "run", "--settings", "Molvik.ini"},
                         dir.path(), c.InFile ? QString() : QString::fromLatin1(c.Password));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(dir.filePath("run.log")), "\r\n").size(), 2);
  EXPECT_FALSE(r.Err.contains(c.Password)) << r.Err.toStdString();
  EXPECT_FALSE(r.Out.contains(c.Password));
  if (c.Accepted) {
    EXPECT_TRUE(r.Err.contains("MQTT: connected to")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("not delivered")) << r.Err.toStdString();
  } else {
    EXPECT_TRUE(r.Err.contains("refused the connection: Connection Refused: not authorised."))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("MQTT: 2 samples were not delivered")) << r.Err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Secrets, CliMqttPassword,
                         ::testing::Values(TSecretCase{"FileRight", true, "right-secret-42", true},
                                           TSecretCase{"EnvironmentWrong", false, "wrong-pw-77",
                                                       false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A password in the address is refused as any other wrong address, and not repeated.
TEST(CliMqtt, AnAddressThatIsNoBrokerUrlIsAUsageError) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host:1883", "record: --mqtt: the broker address 'http://host:1883'"},
      {"mqtt://logger:secret@127.0.0.1", "record: --mqtt: the broker address may not hold a login"},
      {"logger:secret@127.0.0.1:1883", "record: --mqtt: the broker address may not hold a login"}};
  for (const auto& [url, message] : cases) {
    SCOPED_TRACE(url);
    QTemporaryDir dir;
    const TCliResult r = RunCli({"record", "--demo", "-n", "1", "--mqtt", url}, dir.path());
    EXPECT_EQ(r.ExitCode, 64);
    EXPECT_TRUE(r.Err.contains(message)) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("secret")) << r.Err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  }
}

struct TRefusedCase {
  const char* Name;
  QStringList Options;   // beside the settings file's [MQTT]
  const char* Settings;  // lines of [MQTT]; {url}, {tls}, {port} and {fifo} are filled in
  const char* Warning;   // {fifo} is filled in
};

class CliMqttRefused : public ::testing::TestWithParam<TRefusedCase> {};

// A publishing set-up that cannot work is told once and publishing is off; the recording goes
// on, without waiting on a FIFO or reading a device that has no end.
TEST_P(CliMqttRefused, ToldOnceAndTheRecordingGoesOn) {
  const TRefusedCase& c = GetParam();
  // Nothing is published: the samples need not take real time.
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const auto fill = [&](QString text) {
    return text.replace("{url}", broker.Url())
        .replace("{tls}", QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.Port()))
        .replace("{fifo}", fifo)
        .replace("{port}", QString::number(broker.Port()));
  };
  WriteBytes(dir.filePath("Molvik.ini"),
             "[MQTT]\r\n" + fill(QString::fromLatin1(c.Settings)).toLocal8Bit());
  const TCliResult r = RunWithEnvironment(
      QStringList{"record", "--demo", "-n", "2", "-o", "run", "--settings", "Molvik.ini"} +
          c.Options,
      dir.path());
  EXPECT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(dir.filePath("run.log")), "\r\n").size(), 2)
      << r.Err.toStdString();
  QList<QByteArray> told;
  for (const QByteArray& line : SplitLines(r.Err, "\n"))
    if (line.contains("MQTT")) told += line;
  EXPECT_EQ(told,
            QList<QByteArray>{"molvik-cli: " + fill(QString::fromLatin1(c.Warning)).toLocal8Bit() +
                              "; samples are not published"})
      << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains("secret")) << r.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, CliMqttRefused,
    ::testing::Values(
        TRefusedCase{
            "DollarTopicOption",
            {"--topic", "$SYS/x"},
            "URL={url}\r\n",
            "MQTT: the topic '$SYS/x' is no topic to publish to: topics beginning with '$' "
            "are the broker's own"},
        TRefusedCase{
            "DollarTopicSetting",
            {},
            "URL={url}\r\nTopic=$SYS/x\r\n",
            "MQTT: the topic '$SYS/x' is no topic to publish to: topics beginning with '$' "
            "are the broker's own"},
        TRefusedCase{"WildcardTopicOption",
                     {"--topic", "lab/#"},
                     "URL={url}\r\n",
                     "MQTT: the topic 'lab/#' is no topic to publish to"},
        TRefusedCase{"LoginInTheSettingsUrl",
                     {},
                     "URL=mqtt://logger:secret@127.0.0.1:{port}\r\n",
                     "MQTT: the broker address may not hold a login: the user name is User in "
                     "[MQTT], the password comes from PasswordFile there or from "
                     "MOLVIK_MQTT_PASSWORD"},
        TRefusedCase{"PasswordFileFifo",
                     {},
                     "URL={url}\r\nUser=logger\r\nPasswordFile={fifo}\r\n",
                     "MQTT: PasswordFile {fifo}: not a regular file"},
        TRefusedCase{"PasswordFileZero",
                     {},
                     "URL={url}\r\nUser=logger\r\nPasswordFile=/dev/zero\r\n",
                     "MQTT: PasswordFile /dev/zero: not a regular file"},
        TRefusedCase{"CAFileFifo",
                     {},
                     "URL={tls}\r\nCAFile={fifo}\r\n",
                     "MQTT: CAFile {fifo}: not a regular file"},
        TRefusedCase{"CAFileZero",
                     {},
                     "URL={tls}\r\nCAFile=/dev/zero\r\n",
                     "MQTT: CAFile /dev/zero: not a regular file"},
        TRefusedCase{"UnknownFormat",
                     {},
                     "URL={url}\r\nFormat=xml\r\n",
                     "MQTT: Format 'xml' in [MQTT] is neither json nor influx"},
        TRefusedCase{"DiscoveryNotANumber",
                     {},
                     "URL={url}\r\nDiscovery=yes\r\n",
                     "MQTT: Discovery 'yes' in [MQTT] is neither 0 nor 1"},
        TRefusedCase{"DiscoveryPrefixWildcard",
                     {},
                     "URL={url}\r\nDiscovery=1\r\nDiscoveryPrefix=ha/#\r\n",
                     "MQTT: the discovery prefix 'ha/#' is no topic to publish to"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
