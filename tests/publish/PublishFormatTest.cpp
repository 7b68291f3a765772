// The sample message, the checks on the [MQTT] values, the broker address, the password and the
// queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "CaseName.h"
#include "DiscoveryConfig.h"
#include "EventLines.h"
#include "InfluxLine.h"
#include "MessageQueue.h"
#include "MessageTime.h"
#include "MqttSettings.h"
#include "Publishing.h"
#include "SampleLine.h"
#include "SampleMessage.h"
#include "ScopedVariable.h"

namespace {

struct TNumberCase {
  const char* Field;
  const char* Json;
};
void PrintTo(const TNumberCase& c, std::ostream* os) {
  *os << '"' << c.Field << '"';
}

class JsonNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(JsonNumberTest, KeepsTheDigitsInJsonForm) {
  EXPECT_EQ(JsonNumber(GetParam().Field), GetParam().Json);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, JsonNumberTest,
    ::testing::Values(TNumberCase{"2.504", "2.504"}, TNumberCase{"25.1", "25.1"},
                      TNumberCase{"05.3", "5.3"},  // "#00.0" pads to two digits
                      TNumberCase{"00.0", "0.0"}, TNumberCase{"-05.3", "-5.3"},
                      TNumberCase{".5", "0.5"},  // " #.0" writes no digit before the point
                      TNumberCase{"-.5", "-0.5"}, TNumberCase{"30.6", "30.6"},
                      TNumberCase{"2.510", "2.510"},  // the log's digits, not a shortest form
                      TNumberCase{"NAN", "null"}, TNumberCase{"-INF", "null"},
                      TNumberCase{"", "null"}, TNumberCase{".", "null"}, TNumberCase{"5.", "null"},
                      TNumberCase{"1e5", "null"}, TNumberCase{"-", "null"}));

// 2026-12-25T14:05:09.3+01:00, a run's start.
constexpr std::int64_t StartUtcMs = 1798203909300;

TEST(SampleMessage, CarriesTheLineFieldsInOrderAndTheDateAndTime) {
  const TScopedVariable zone("TZ", "Europe/Berlin");
  tzset();
  const std::string line = FormatSampleLine(12634 / 86400000.0, 2.504, 25.1, 30.6);
  ASSERT_EQ(line, "00:00:12 2.504 25.1 30.6");
  EXPECT_EQ(SampleMessage("MV-000417", 12634, line, MessageUtcMs(StartUtcMs, 12634)),
            R"({"serial":"MV-000417","elapsed_s":12.6,"time":"00:00:12","voltage":2.504,)"
            R"("temperature":25.1,"pause":30.6,"timestamp":"2026-12-25T14:05:21.9+01:00"})");
}

TEST(SampleMessage, ElapsedSecondsAgreeWithTheTimeFieldAndGoOnPastADay) {
  // 12.96 s is "00:00:12": cut to 12.9, not rounded to 13.0.
  const std::string line = FormatSampleLine(12960 / 86400000.0, 0.5, 5.25, 0.5);
  EXPECT_EQ(line, "00:00:12 0.500 05.3 .5");
  const TScopedVariable zone("TZ", "UTC");
  tzset();
  EXPECT_EQ(SampleMessage("", 12960, line, MessageUtcMs(StartUtcMs, 12960)),
            R"({"serial":"","elapsed_s":12.9,"time":"00:00:12","voltage":0.500,)"
            R"("temperature":5.3,"pause":0.5,"timestamp":"2026-12-25T13:05:22.2+00:00"})");
  // The time field starts again after a day; elapsed_s does not.
  const std::int64_t dayAndAMinute = 86'460'000;
  const std::string later = SampleMessage("x", dayAndAMinute, "00:01:00 1.000 20.0 1.0",
                                          MessageUtcMs(StartUtcMs, dayAndAMinute));
  EXPECT_NE(later.find(R"("elapsed_s":86460.0,"time":"00:01:00")"), std::string::npos);
  EXPECT_NE(later.find(R"("timestamp":"2026-12-26T13:06:09.3+00:00")"), std::string::npos);
}

TEST(SampleMessage, EscapesTheSerialNumber) {
  const TScopedVariable zone("TZ", "UTC");
  tzset();
  EXPECT_EQ(SampleMessage("A\"B\\C\n\x01", 0, "00:00:00 1.000 20.0 1.0", StartUtcMs),
            R"({"serial":"A\"B\\C\n\u0001","elapsed_s":0.0,"time":"00:00:00","voltage":1.000,)"
            R"("temperature":20.0,"pause":1.0,"timestamp":"2026-12-25T13:05:09.3+00:00"})");
  // UTF-8 passes; a broken sequence becomes U+FFFD, so the message stays valid JSON.
  const std::string message =
      SampleMessage("\xC3\xA9-\xFF", 0, "00:00:00 1.000 20.0 1.0", StartUtcMs);
  EXPECT_EQ(message.substr(0, 18), "{\"serial\":\"\xC3\xA9-\xEF\xBF\xBD\"");
}

struct TTagCase {
  const char* Name;
  const char* Text;
  const char* Tag;
};

class InfluxTagTest : public ::testing::TestWithParam<TTagCase> {};

TEST_P(InfluxTagTest, EscapesWhatTheProtocolSplitsAtAndReplacesWhatItCannotCarry) {
  EXPECT_EQ(InfluxTagValue(GetParam().Text), GetParam().Tag);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, InfluxTagTest,
    ::testing::Values(TTagCase{"Plain", "MV-000417", "MV-000417"},
                      TTagCase{"Separators", "lab 1,a=b", "lab\\ 1\\,a\\=b"},
                      // InfluxDB unescapes only "\,", "\ " and "\=": other backslashes stay.
                      TTagCase{"Backslash", "a\\b", "a\\b"},
                      TTagCase{"BackslashBeforeComma", "a\\,b", "a\\\\,b"},
                      // It would escape the comma or blank that follows the value.
                      TTagCase{"BackslashAtTheEnd", "ab\\", "ab\xEF\xBF\xBD"},
                      TTagCase{"LineEnd", "a\nb\r",
                               "a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD"},
                      TTagCase{"Utf8", "\xC3\xA9-\xFF", "\xC3\xA9-\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(InfluxLine, IsTheSampleInNanosecondsWithoutWhatIsNoNumber) {
  constexpr std::int64_t At = 1766671569300;
  EXPECT_EQ(InfluxLine("MV-000417", "lab1", "00:00:12 2.503 25.1 30.6", At),
            "molvik,serial=MV-000417,host=lab1 voltage=2.503,temperature=25.1,pause=30.6 "
            "1766671569300000000");
  // The log's digits in the protocol's form; a value the log has as NAN is left out, an empty
  // tag too.
  EXPECT_EQ(InfluxLine("", "lab 1", "00:00:12 NAN 05.3 .5", At),
            "molvik,host=lab\\ 1 temperature=5.3,pause=0.5 1766671569300000000");
  EXPECT_EQ(InfluxLine("MV-1", "lab1", "00:00:12 NAN NAN -", At), "");
  // Before 1970, as a clock set wrong gives.
  EXPECT_EQ(InfluxLine("MV-1", "h", "00:00:00 1.000 20.0 1.0", -100),
            "molvik,serial=MV-1,host=h voltage=1.000,temperature=20.0,pause=1.0 -100000000");
}

TEST(MessageTime, IsCutToTheTenthBeforeAndAfter1970) {
  EXPECT_EQ(MessageUtcMs(1766671569300, 12634), 1766671581900);
  EXPECT_EQ(MessageUtcMs(1766671569350, 49), 1766671569300);
  EXPECT_EQ(MessageUtcMs(0, -1), -100);
}

QJsonObject ConfigJson(const TRetainedMessage& message) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(message.Payload)).object();
}

TEST(DiscoveryConfig, NamesTheNodeAfterTheSerialAndHasOneConfigForEveryRule) {
  EXPECT_EQ(DiscoveryNodeId("MV-000417"), "MV-000417");
  EXPECT_EQ(DiscoveryNodeId("lab/7 #+\xC3\xA9_x"), "lab_7______x");
  TAlarmRules rules;
  rules.Voltage.High = 4.5;
  rules.DeviceLostSeconds = 0;  // off
  TDiscoveryUnit unit{"lab/7", "1.2", AlarmRulesSet(rules), true};
  const std::vector<TRetainedMessage> configs = DiscoveryConfigs("ha", "lab/molvik/7", unit);
  std::vector<std::string> topics, empty;
  for (const TRetainedMessage& c : configs) {
    topics.push_back(c.Topic);
    if (c.Payload.empty()) empty.push_back(c.Topic);
  }
  EXPECT_EQ(
      topics,
      (std::vector<std::string>{
          "ha/sensor/lab_7/voltage/config", "ha/sensor/lab_7/temperature/config",
          "ha/binary_sensor/lab_7/device/config", "ha/binary_sensor/lab_7/voltage-high/config",
          "ha/binary_sensor/lab_7/voltage-low/config",
          "ha/binary_sensor/lab_7/temperature-high/config",
          "ha/binary_sensor/lab_7/temperature-low/config", "ha/binary_sensor/lab_7/no-data/config",
          "ha/binary_sensor/lab_7/device-lost/config"}));
  // Voltage high and no data (30 s by default) are set; the rest leave Home Assistant.
  EXPECT_EQ(empty, (std::vector<std::string>{"ha/binary_sensor/lab_7/voltage-low/config",
                                             "ha/binary_sensor/lab_7/temperature-high/config",
                                             "ha/binary_sensor/lab_7/temperature-low/config",
                                             "ha/binary_sensor/lab_7/device-lost/config"}));
  // The serial number as the unit has it in the names; ids only from the node.
  const QJsonObject voltage = ConfigJson(configs[0]);
  EXPECT_EQ(voltage["unique_id"].toString(), "molvik_lab_7_voltage");
  EXPECT_EQ(voltage["device"]["name"].toString(), "Molvik lab/7");
  EXPECT_EQ(voltage["device"]["identifiers"][0].toString(), "molvik_lab_7");
  EXPECT_EQ(voltage["device"]["sw_version"].toString(), "1.2");
  // Any status but "offline" means the program is there.
  EXPECT_EQ(voltage["availability"][0]["value_template"].toString(),
            "{{ 'offline' if value == 'offline' else 'online' }}");
  EXPECT_EQ(voltage["availability"][1]["payload_available"].toString(), "present");
  EXPECT_EQ(voltage["availability"][1]["payload_not_available"].toString(), "lost");
  EXPECT_EQ(ConfigJson(configs[3])["json_attributes_topic"].toString(),
            "lab/molvik/7/alarm/voltage-high");
}

struct TMqttChoiceCase {
  const char* Name;
  const char* Format;
  const char* Discovery;
  bool Taken;
};

class MqttChoices : public ::testing::TestWithParam<TMqttChoiceCase> {};

// A Format or Discovery that does not read is a set-up that cannot work: said, not guessed.
TEST_P(MqttChoices, OnlyKnownValuesAreTaken) {
  const TMqttChoiceCase& c = GetParam();
  TMqttSettings settings;
  settings.Url = QStringLiteral("mqtt://127.0.0.1:1");
  settings.Topic = QStringLiteral("lab/molvik/test");
  settings.Format = QString::fromLatin1(c.Format);
  settings.Discovery = QString::fromLatin1(c.Discovery);
  if (c.Taken) {
    const std::unique_ptr<TMqttPublisher> publisher = StartMqttPublisher(settings, {});
    EXPECT_EQ(publisher->Options().InfluxLines, std::string(c.Format) == "influx");
    EXPECT_EQ(publisher->Options().DiscoveryPrefix,
              std::string(c.Discovery) == "1" ? "homeassistant" : "");
    publisher->Close(0);
  } else {
    EXPECT_THROW(StartMqttPublisher(settings, {}), EMqttConfigError);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, MqttChoices,
                         ::testing::Values(TMqttChoiceCase{"Defaults", "", "", true},
                                           TMqttChoiceCase{"Json", "json", "0", true},
                                           TMqttChoiceCase{"Influx", "influx", "1", true},
                                           TMqttChoiceCase{"UnknownFormat", "xml", "", false},
                                           TMqttChoiceCase{"DiscoveryYes", "", "yes", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

class MqttSettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Write(const char* name, const QByteArray& text) {
    const QString path = Dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
};

struct TAlarmStateCase {
  const char* Name;
  TAlarmState State;
  const char* Expected;  // "{since}" stands for the local time of the state's start
};

class AlarmStateMessageTest : public testing::TestWithParam<TAlarmStateCase> {};

TEST_P(AlarmStateMessageTest, HasTheEventsFilesNumbersAndTheLocalTime) {
  const TAlarmStateCase& c = GetParam();
  std::string expected = c.Expected;
  expected.replace(expected.find("{since}"), 7, FormatLocalTime(c.State.SinceUtcMs));
  EXPECT_EQ(AlarmStateMessage("MV-\"7", c.State), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmStateMessageTest,
    testing::Values(
        TAlarmStateCase{"VoltageAcknowledged",
                        {TAlarmRule::VoltageLow, true, true, 0.91249, 1, 1798243331450},
                        R"({"serial":"MV-\"7","rule":"voltage-low","active":true,)"
                        R"("acknowledged":true,"value":0.912,"limit":1.000,"since":"{since}"})"},
        TAlarmStateCase{"NegativeTemperatureCleared",
                        {TAlarmRule::TemperatureLow, false, false, -12.34, -10, 1798243331999},
                        R"({"serial":"MV-\"7","rule":"temperature-low","active":false,)"
                        R"("acknowledged":false,"value":-12.3,"limit":-10.0,"since":"{since}"})"},
        TAlarmStateCase{"NoDataAtTheStart",
                        {TAlarmRule::NoData, false, false, std::nullopt, 30, 0},
                        R"({"serial":"MV-\"7","rule":"no-data","active":false,)"
                        R"("acknowledged":false,"value":null,"limit":30.0,"since":"{since}"})"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TUrlCase {
  const char* Url;
  bool Valid;
  const char* Host;
  int Port;
  bool Tls;
};
void PrintTo(const TUrlCase& c, std::ostream* os) {
  *os << '"' << c.Url << '"';
}

class BrokerUrlTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(BrokerUrlTest, Parses) {
  const TUrlCase& c = GetParam();
  if (!c.Valid) {
    EXPECT_THROW(ParseBrokerUrl(QString::fromLatin1(c.Url)), EMqttConfigError);
    return;
  }
  const TBrokerAddress a = ParseBrokerUrl(QString::fromLatin1(c.Url));
  EXPECT_EQ(a.Host, c.Host);
  EXPECT_EQ(a.Port, c.Port);
  EXPECT_EQ(a.Tls, c.Tls);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BrokerUrlTest,
    ::testing::Values(TUrlCase{"mqtt://host:1883", true, "host", 1883, false},
                      TUrlCase{"mqtt://127.0.0.1", true, "127.0.0.1", 1883, false},
                      TUrlCase{"mqtts://broker.lab", true, "broker.lab", 8883, true},
                      TUrlCase{"MQTTS://broker.lab:9999/", true, "broker.lab", 9999, true},
                      TUrlCase{"mqtt://[::1]:1884", true, "::1", 1884, false},
                      TUrlCase{"http://host:1883", false, "", 0, false},
                      TUrlCase{"host:1883", false, "", 0, false},
                      TUrlCase{"mqtt://", false, "", 0, false},
                      TUrlCase{"mqtt://host:99999", false, "", 0, false},
                      TUrlCase{"mqtt://user:secret@host", false, "", 0, false},
                      TUrlCase{"mqtt://host/topic", false, "", 0, false}));

TEST_F(MqttSettingsTest, PasswordComesFromTheFileOrTheEnvironment) {
  TMqttSettings s;
  ::unsetenv(PasswordVariable);
  EXPECT_FALSE(ReadMqttPassword(s).has_value());
  ::setenv(PasswordVariable, "from-env", 1);
  EXPECT_EQ(ReadMqttPassword(s), "from-env");
  // The file wins; its first line is the password, without the line end.
  s.PasswordFile = Write("pw", "from-file\r\nsecond line\n");
  EXPECT_EQ(ReadMqttPassword(s), "from-file");
  ::unsetenv(PasswordVariable);
  s.PasswordFile = Dir.filePath("missing");
  try {
    ReadMqttPassword(s);
    ADD_FAILURE() << "no error for a missing password file";
  } catch (const EMqttConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

// A password in the address is refused without being repeated, whatever else is wrong with it.
TEST(BrokerUrl, ALoginInTheAddressIsRefusedWithoutRepeatingIt) {
  for (const char* url :
       {"mqtt://user:secret@host", "mqtts://user:secret@host:8883/", "mqtt://:secret@host",
        "mqtt://user:secret@", "user:secret@host:1883", "mqtt://user:se cret@host",
        "mqtt://user:secret@host/topic?x", "mqtt://us@er:secret@[::1]:1883"}) {
    try {
      ParseBrokerUrl(QString::fromLatin1(url));
      ADD_FAILURE() << "taken: " << url;
    } catch (const EMqttConfigError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.find("secret"), std::string::npos) << what;
      EXPECT_EQ(what.find("cret"), std::string::npos) << what;
      EXPECT_NE(what.find("may not hold a login"), std::string::npos) << what;
    }
  }
}

struct TNamedFileCase {
  const char* Name;
  const char* Key;  // PasswordFile or CAFile
  enum { Fifo, Device, Folder, Large } Kind;
  const char* Why;
};

class MqttNamedFile : public ::testing::TestWithParam<TNamedFileCase> {
 protected:
  QTemporaryDir Dir;
  int FifoWriter = -1;
  void TearDown() override {
    if (FifoWriter >= 0) ::close(FifoWriter);
  }
};

// PasswordFile and CAFile are taken as the settings file is: a regular file or nothing, and
// read no further than a password's line or a few MB. Anything else is refused at the start,
// naming the key and the file, without waiting on a FIFO or reading a device.
TEST_P(MqttNamedFile, IsARegularFileOfBoundedSize) {
  const TNamedFileCase& c = GetParam();
  QString path;
  switch (c.Kind) {
    case TNamedFileCase::Fifo:
      path = Dir.filePath("fifo");
      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
      // With a writer that has written a line, a reader that takes a FIFO would not wait.
      FifoWriter = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(FifoWriter, 0);
      ASSERT_EQ(::write(FifoWriter, "pw\n", 3), 3);
      break;
    case TNamedFileCase::Device:
      path = QStringLiteral("/dev/null");
      break;
    case TNamedFileCase::Folder:
      path = Dir.path();
      break;
    case TNamedFileCase::Large: {
      path = Dir.filePath("large");
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // A first line beyond any password; for a CA file, a size beyond any list of them.
      if (std::string(c.Key) == "PasswordFile")
        file.write(QByteArray(static_cast<qsizetype>(MaxPasswordBytes) + 1, 'p') + "\n");
      else
        ASSERT_TRUE(file.resize(MaxCAFileBytes + 1));
      break;
    }
  }
  TMqttSettings settings;
  if (std::string(c.Key) == "PasswordFile") {
    settings.Url = QStringLiteral("mqtt://127.0.0.1:1883");
    settings.PasswordFile = path;
  } else {
    settings.Url = QStringLiteral("mqtts://127.0.0.1:8883");
    settings.CAFile = path;
  }
  settings.Topic = QStringLiteral("lab/molvik/test");
  try {
    const std::unique_ptr<TMqttPublisher> publisher = StartMqttPublisher(settings, {});
    ADD_FAILURE() << "taken: " << path.toStdString();
    // The end of the FIFO lets a reader that took it go.
    if (FifoWriter >= 0) ::close(std::exchange(FifoWriter, -1));
  } catch (const EMqttConfigError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(c.Key + (' ' + path.toStdString() + ": ") + c.Why, 0), 0u)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MqttNamedFile,
    ::testing::Values(
        TNamedFileCase{"PasswordFifo", "PasswordFile", TNamedFileCase::Fifo, "not a regular file"},
        TNamedFileCase{"PasswordDevice", "PasswordFile", TNamedFileCase::Device,
                       "not a regular file"},
        TNamedFileCase{"PasswordFolder", "PasswordFile", TNamedFileCase::Folder,
                       "not a regular file"},
        TNamedFileCase{"PasswordLongLine", "PasswordFile", TNamedFileCase::Large,
                       "its first line is longer than the 65535 bytes"},
        TNamedFileCase{"CAFifo", "CAFile", TNamedFileCase::Fifo, "not a regular file"},
        TNamedFileCase{"CADevice", "CAFile", TNamedFileCase::Device, "not a regular file"},
        TNamedFileCase{"CAFolder", "CAFile", TNamedFileCase::Folder, "not a regular file"},
        TNamedFileCase{"CALarge", "CAFile", TNamedFileCase::Large, "larger than 4 MB"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MessageQueue, DropsTheOldestBeyondItsBound) {
  TMessageQueue queue(3);
  std::vector<bool> dropped;
  for (int i = 1; i <= 5; ++i) dropped.push_back(queue.Push(std::to_string(i)));
  EXPECT_EQ(dropped, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Size(), 3u);
  std::string order;
  while (!queue.Empty()) {
    order += queue.Front();
    queue.PopFront();
  }
  EXPECT_EQ(order, "345");
  // Room again: nothing more is dropped, the count stays.
  EXPECT_FALSE(queue.Push("6"));
  EXPECT_EQ(queue.Dropped(), 2u);
}

}  // namespace
