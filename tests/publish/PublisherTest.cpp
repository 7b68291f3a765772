// The publisher against a real mosquitto on 127.0.0.1: a recording run on the simulated
// device and an instant clock publishes its lines while the broker is there, away, restarted,
// refusing, or never there. The log must always be complete.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>

#include "CaseName.h"
#include "EventLines.h"
#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MqttPublisher.h"
#include "Publishing.h"
#include "RecordingRun.h"
#include "RunPublishing.h"
#include "SampleLine.h"
#include "SimulatedDevice.h"
#include "TestBroker.h"

namespace {

// The prefix handed to both the publisher and the subscribers. The full topics below are what the
// tests expect the publisher to build from it. Topic must stay first, because namespace-scope
// objects of one file are initialised in order of definition and the others are built from it.
const std::string Topic = "lab/molvik/test";
const std::string SampleTopic = Topic + "/sample";
const std::string StatusTopic = Topic + "/status";
const std::string EventTopic = Topic + "/event";

// Collects what a publisher reports. A notice may arrive on another thread while the test searches
// the texts, so each access takes the mutex. The sink keeps a pointer to this object, which must
// therefore be declared before the publisher that uses it, so that it is destroyed after it.
class TNotices {
 public:
  TMqttPublisher::TNotice Sink() {
    return [this](const std::string& text) {
      const std::lock_guard lock(FMutex);
      FTexts.push_back(text);
    };
  }
  // Looks for part inside single notices: a text split over two notices is not found.
  bool Contains(const std::string& part) const {
    const std::lock_guard lock(FMutex);
    for (const std::string& t : FTexts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    const std::lock_guard lock(FMutex);
    std::string all;
    for (const std::string& t : FTexts) all += t + '\n';
    return all;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<std::string> FTexts;
};

TPublisherOptions Options(int port) {
  return LoopbackPublisherOptions(port, Topic);
}

// The messages in the order of their first arrival. QoS 1 is at least once: a broker that
// stopped before its subscriber's acknowledgement came delivers that message again after
// its restart. Every sample's message is unique (its elapsed time grows).
std::vector<std::string> FirstArrivals(const std::vector<std::string>& payloads) {
  // The linear search keeps the order of first arrival, which a set would lose: m1, m2, m2, m3, m1
  // gives m1, m2, m3. It is quadratic, which does not matter for the few dozen lines compared
  // here.
  std::vector<std::string> first;
  for (const std::string& p : payloads)
    if (std::find(first.begin(), first.end(), p) == first.end()) first.push_back(p);
  return first;
}

// A run of count samples on the simulated device that publishes every written line;
// afterLine(n) runs after the n-th line has been handed to the publisher.
class PublishingRun : public ::testing::Test {
 protected:
  // Declared first because the initialiser of LogPath already uses it.
  QTemporaryDir Dir;
  QString LogPath = Dir.filePath(QStringLiteral("run.log"));
  TSimulatedDevice Sim{7};
  // Record copies this into its host before the run starts, so a test has to set it before calling
  // Record.
  std::function<void(int processed)> OnProcess;  // the host's message processing

  // A broker, a subscriber to the topic and a publisher connected to the broker.
  std::unique_ptr<TTestBroker> Broker;
  std::unique_ptr<TTestSubscriber> Subscriber;
  TNotices Notices;
  // Declared last, so it is destroyed first, while the notices it reports to and the broker still
  // exist.
  std::unique_ptr<TMqttPublisher> Publisher;
  // The subscriber is confirmed before the publisher starts, so that it sees the very first
  // status. A failed ASSERT only leaves this function, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Connect() {
    Broker = std::make_unique<TTestBroker>();
    ASSERT_TRUE(Broker->Start());
    Subscriber = std::make_unique<TTestSubscriber>(Broker->Port(), Topic);
    ASSERT_TRUE(Subscriber->WaitSubscribed());
    Publisher = std::make_unique<TMqttPublisher>(Options(Broker->Port()), Notices.Sink());
    Publisher->Start();
    ASSERT_TRUE(WaitFor([&] { return Publisher->Connected(); })) << Notices.All();
  }

  void Record(TMqttPublisher& publisher, int count,
              const std::function<void(int)>& afterLine = {}) {
    // Waits of the run only advance this clock, so the recording passes in a moment while the
    // broker and the publisher work in real time. Tests therefore have to wait for deliveries
    // after Record returns.
    TInstantClock clock;
    TLoggerSession session(Sim, clock, Dir.filePath(QStringLiteral("none.ini")));
    TPublishingRunHost host(session.State, publisher);
    host.FileName = LogPath;
    host.OnProcess = OnProcess;
    TRecordingRun run(session, host, Dir.path());
    int lines = 0;
    // The line is published before afterLine runs, so a hook acting on line n finds that line
    // already handed over. The stop is requested from within the callback of the last wanted line,
    // which lets the run end with exactly count lines.
    run.OnLineWritten = [&](const std::string& line) {
      PublishWrittenLine(publisher, run, line);
      ++lines;
      if (afterLine) afterLine(lines);
      if (lines == count) session.State.StopRequested = true;
    };
    // Runs the recording to its end before returning; the callbacks refer to locals of this
    // function and must not be called later.
    run.Start();
  }

  QList<QByteArray> LogLines() const {
    QFile file(LogPath);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // If the file does not open, the list comes back empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The newline that ends the last line leaves an empty piece after the split: "a\r\nb\r\n"
    // gives "a\r", "b\r" and "", of which two lines remain.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    for (QByteArray& line : lines) line.chop(1);  // the CR
    return lines;
  }

  // One message per log line, in the log's order, with the line's values.
  void ExpectMessagesAreTheLog(const std::vector<std::string>& payloads) const {
    const QList<QByteArray> lines = LogLines();
    // Fatal, because the loop below indexes payloads by the line number.
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(lines.size()));
    // Matches the raw text because the order of the keys is lost once it is parsed: QJsonObject
    // keeps its keys sorted. The timestamp is checked here only for being present and not empty.
    static const QRegularExpression keys(QStringLiteral(
        R"(^\{"serial":"[^"]*","elapsed_s":[0-9.]+,"time":"[^"]+","voltage":[-0-9.]+,)"
        R"("temperature":[-0-9.]+,"pause":[0-9.]+,"timestamp":"[^"]+"\}$)"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QByteArray payload = QByteArray::fromStdString(payloads[static_cast<std::size_t>(i)]);
      EXPECT_TRUE(keys.match(QString::fromUtf8(payload)).hasMatch()) << payload.data();
      const QJsonObject o = QJsonDocument::fromJson(payload).object();
      const std::string line = lines[i].toStdString();
      // Each NextToken call moves position past the field it returns, so the checks have to stay
      // in the order of the line's columns: time, voltage, temperature, pause.
      std::size_t position = 1;
      EXPECT_EQ(o["serial"].toString(), "MV-000417");
      EXPECT_EQ(o["time"].toString().toStdString(), NextToken(line, position)) << line;
      EXPECT_EQ(o["voltage"].toDouble(), ParseNumberField(NextToken(line, position))) << line;
      EXPECT_EQ(o["temperature"].toDouble(), ParseNumberField(NextToken(line, position))) << line;
      EXPECT_EQ(o["pause"].toDouble(), ParseNumberField(NextToken(line, position))) << line;
      double day = 0;
      ASSERT_TRUE(TryParseTimeField(line.substr(0, 8), day));
      // TryParseTimeField yields a fraction of a day, so 0.5 stands for 43200 s. The product is
      // rounded because such fractions are rarely exact in binary, while elapsed_s is cut to whole
      // seconds, the resolution of the line's time: 90.7 compares as 90.
      EXPECT_EQ(static_cast<int>(o["elapsed_s"].toDouble()), std::lround(day * 86400)) << line;
    }
  }
};

TEST_F(PublishingRun, EverySampleArrivesInTheLogsOrderAndTheStatusFollowsTheRun) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TTestSubscriber& subscriber = *Subscriber;
  TMqttPublisher& publisher = *Publisher;
  TNotices& notices = Notices;

  constexpr int Count = 200;
  Record(publisher, Count);
  EXPECT_EQ(LogLines().size(), Count);
  // The run is over before the last messages need have arrived, so the count is awaited before the
  // contents are compared.
  ASSERT_TRUE(subscriber.WaitFor(SampleTopic, Count)) << subscriber.Payloads(SampleTopic).size();
  ExpectMessagesAreTheLog(subscriber.Payloads(SampleTopic));
  // Close takes the longest wait in milliseconds and returns how many samples stayed undelivered.
  EXPECT_EQ(publisher.Close(5000), 0u);
  EXPECT_EQ(publisher.Dropped(), 0u);
  ASSERT_TRUE(subscriber.WaitForLast(StatusTopic, "offline"));
  // Idle once connected, before the run began.
  EXPECT_EQ(subscriber.Payloads(StatusTopic),
            (std::vector<std::string>{"idle", "recording", "idle", "offline"}));
  EXPECT_TRUE(notices.Contains("MQTT: connected to mqtt://127.0.0.1:")) << notices.All();
}

TEST_F(PublishingRun, BrokerRestartedMidRunGetsTheOutagesSamplesAfterReconnecting) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TTestBroker& broker = *Broker;
  TTestSubscriber& subscriber = *Subscriber;
  TMqttPublisher& publisher = *Publisher;
  TNotices& notices = Notices;

  constexpr int Count = 60, StopAt = 20, StartAt = 40;
  // An ASSERT in this hook leaves only the hook: after a failure the run still goes on to its last
  // line.
  Record(publisher, Count, [&](int line) {
    if (line == StopAt) {
      // Everything so far acknowledged, so nothing is in flight when the broker goes.
      ASSERT_TRUE(WaitFor([&] { return publisher.Waiting() == 0; }));
      broker.Stop();
      ASSERT_TRUE(WaitFor([&] { return !publisher.Connected(); }));
    }
    if (line == StartAt) {
      ASSERT_GT(publisher.Queued(), 0u);
      ASSERT_TRUE(broker.Start());
    }
  });
  // The run did not wait for the broker: every line is in the log.
  EXPECT_EQ(LogLines().size(), Count);
  // Counts distinct messages, since a repeated delivery would otherwise reach 60 while a sample is
  // still outstanding.
  ASSERT_TRUE(WaitFor(
      [&] { return FirstArrivals(subscriber.Payloads(SampleTopic)).size() >= Count; }, 15000))
      << subscriber.Payloads(SampleTopic).size() << '\n'
      << notices.All();
  ExpectMessagesAreTheLog(FirstArrivals(subscriber.Payloads(SampleTopic)));
  EXPECT_TRUE(notices.Contains("lost the connection to mqtt://127.0.0.1:")) << notices.All();
  EXPECT_TRUE(notices.Contains("connected again to mqtt://127.0.0.1:")) << notices.All();
  EXPECT_EQ(publisher.Close(5000), 0u);
  // The broker going down sends the will ("offline"); the run had ended before the
  // reconnection, so the status sent then is the current one, "idle"; a clean end leaves
  // "offline".
  ASSERT_TRUE(subscriber.WaitForLast(StatusTopic, "offline"));
  const std::vector<std::string> statuses = subscriber.Payloads(StatusTopic);
  // Four is the number without the will: idle, recording, idle, offline. The will's "offline" adds
  // to it, so the checks below count from both ends. The bound also keeps size() - 2 from wrapping
  // around.
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], "idle");
  EXPECT_EQ(statuses[1], "recording");
  EXPECT_EQ(statuses[statuses.size() - 2], "idle");
}

TEST_F(PublishingRun, ALostDeviceShowsInTheStatusAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TTestSubscriber& subscriber = *Subscriber;
  TMqttPublisher& publisher = *Publisher;

  // The two hooks share these counters: the line hook knows only line numbers, so the processing
  // hook records its own count for it. Zero in unpluggedAt means still plugged in. Unplugged at
  // call 40, the device returns at call 240.
  int processedSoFar = 0, unpluggedAt = 0;
  OnProcess = [&](int processed) {
    processedSoFar = processed;
    // Back after some 200 waits of the run's search, seconds on the instant clock.
    if (unpluggedAt > 0 && processed == unpluggedAt + 200) {
      // The status went out while the run was still looking.
      EXPECT_TRUE(subscriber.WaitForLast(StatusTopic, "device lost"));
      Sim.Replug();
    }
  };
  Record(publisher, 10, [&](int line) {
    // The device goes away once the fifth line is written, so the remaining five can only come
    // after the run has found it again.
    if (line == 5) {
      Sim.Unplug();
      unpluggedAt = processedSoFar;
    }
  });
  EXPECT_EQ(LogLines().size(), 10);
  ASSERT_TRUE(subscriber.WaitFor(SampleTopic, 10));
  ExpectMessagesAreTheLog(subscriber.Payloads(SampleTopic));
  ASSERT_TRUE(subscriber.WaitForLast(StatusTopic, "idle"));
  // The exact list shows that the long search reported "device lost" once and not at each attempt.
  EXPECT_EQ(subscriber.Payloads(StatusTopic),
            (std::vector<std::string>{"idle", "recording", "device lost", "recording", "idle"}));
  EXPECT_EQ(publisher.Close(5000), 0u);
}

// Each event of the run goes to TOPIC/event, not retained, with the fields of its line in the
// events file.
TEST_F(PublishingRun, EveryEventArrivesWithTheFieldsOfItsLine) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TInstantClock clock;
  // The simulated device follows the run's clock here, so both move on together through the
  // instant waits.
  Sim.ClockMs = [&clock] { return clock.Now; };
  TLoggerSession session(Sim, clock, Dir.filePath(QStringLiteral("none.ini")));
  TPublishingRunHost host(session.State, *Publisher);
  host.FileName = LogPath;
  TRecordingRun run(session, host, Dir.path());
  run.OnEvent = [&](const TEventRecord& event) { PublishRunEvent(*Publisher, run, event); };
  // Holds quotes and a tab, which JSON must escape, and a character of three UTF-8 bytes, so that
  // a mistake in escaping or encoding shows up in the comparison below.
  const std::string note = "say \"hi\"\tat 25 \xE2\x82\xAC";
  int lines = 0;
  int unpluggedAt = -1;
  host.OnProcess = [&](int processed) {
    if (unpluggedAt < 0 && lines == 3) {
      Sim.Unplug();
      unpluggedAt = processed;
    }
    if (unpluggedAt >= 0 && processed == unpluggedAt + 200) Sim.Replug();
  };
  run.OnLineWritten = [&](const std::string& line) {
    PublishWrittenLine(*Publisher, run, line);
    if (++lines == 6) run.AddNote(note);
    if (lines == 8) session.State.StopRequested = true;
  };
  run.Start();

  const TEventsRead read = ReadEventsFile(Dir.filePath(QStringLiteral("run.events")));
  // Fatal, since the fixed list of five kinds and Events[3] are indexed below.
  ASSERT_EQ(read.Events.size(), 5u);
  ASSERT_TRUE(Subscriber->WaitFor(EventTopic, read.Events.size()));
  const std::vector<std::string> payloads = Subscriber->Payloads(EventTopic);
  ASSERT_EQ(payloads.size(), read.Events.size());
  // The text group accepts either a plain character or a backslash with the one after it, so an
  // unescaped quote within the text fails the match. The elapsed time must have exactly one
  // decimal.
  static const QRegularExpression keys(QStringLiteral(
      R"(^\{"serial":"MV-000417","elapsed_s":[0-9]+\.[0-9],"time":"[^"]+","kind":"[a-z-]+",)"
      R"("text":"([^"\\]|\\.)*","timestamp":"[^"]+"\}$)"));
  const char* kinds[] = {"start", "device-lost", "device-back", "note", "stop"};
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const QByteArray payload = QByteArray::fromStdString(payloads[i]);
    EXPECT_TRUE(keys.match(QString::fromUtf8(payload)).hasMatch()) << payload.data();
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    const TEventRecord& e = read.Events[i];
    EXPECT_EQ(o["kind"].toString().toStdString(), e.Kind);
    EXPECT_EQ(e.Kind, kinds[i]);
    EXPECT_EQ(o["text"].toString().toStdString(), e.Text);
    EXPECT_EQ(o["time"].toString().toStdString(), FormatTimeWithOffset(e.UtcMs, e.UtcOffsetS));
    // Compared in whole milliseconds, rounded because a decimal such as 12.3 is not exact as a
    // double: 12.3 s gives 12300. With one decimal sent, this holds only if the file's time is a
    // multiple of 100 ms.
    EXPECT_EQ(std::llround(o["elapsed_s"].toDouble() * 1000), e.ElapsedMs);
  }
  EXPECT_EQ(read.Events[3].Text, note);
  EXPECT_EQ(Subscriber->Payloads(SampleTopic).size(), 8u) << "the samples as before";
  EXPECT_EQ(Publisher->Close(5000), 0u);

  // Not retained: a later subscriber gets the retained status, and no event.
  TTestSubscriber later(Broker->Port(), Topic);
  ASSERT_TRUE(later.WaitSubscribed());
  ASSERT_TRUE(later.WaitForLast(StatusTopic, "offline"));
  // Meaningful only after the retained "offline" has arrived: before that, an empty list could
  // just mean that nothing had been delivered yet.
  EXPECT_TRUE(later.Payloads(EventTopic).empty());
}

TEST(Publisher, QueueBoundDropsTheOldestAndTheRestGoOutOnceTheBrokerIsBack) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  TTestSubscriber subscriber(broker.Port(), Topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  broker.Stop();  // the subscriber's session waits in the broker's store

  TNotices notices;
  TPublisherOptions options = Options(broker.Port());
  options.QueueCapacity = 5;
  TMqttPublisher publisher(options, notices.Sink());
  publisher.Start();
  // With room for five, m6 pushes out m1 and so on up to m12, which pushes out m7: seven dropped,
  // m8 to m12 kept.
  for (int i = 1; i <= 12; ++i) publisher.PublishSample("m" + std::to_string(i));
  EXPECT_EQ(publisher.Dropped(), 7u);
  EXPECT_EQ(publisher.Queued(), 5u);
  EXPECT_TRUE(notices.Contains("the queue of 5 samples is full; the oldest are dropped"))
      << notices.All();

  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(subscriber.WaitFor(SampleTopic, 5, 15000)) << notices.All();
  EXPECT_EQ(subscriber.Payloads(SampleTopic),
            (std::vector<std::string>{"m8", "m9", "m10", "m11", "m12"}));
  EXPECT_TRUE(notices.Contains("7 samples were dropped meanwhile")) << notices.All();
  EXPECT_EQ(publisher.Close(5000), 0u);
  // The reconnection has already reported the seven, so Close must not report them a second time.
  EXPECT_FALSE(notices.Contains("dropped while the broker was away")) << notices.All();

  // Dropped again and never told at a reconnection: Close tells the count.
  broker.Stop();
  TMqttPublisher again(options, notices.Sink());
  again.Start();
  // Eight samples into five places drop three. Close(0) does not wait and returns the five still
  // queued; the dropped ones are not part of that number.
  for (int i = 1; i <= 8; ++i) again.PublishSample("n" + std::to_string(i));
  EXPECT_EQ(again.Close(0), 5u);
  EXPECT_TRUE(notices.Contains("MQTT: 3 samples were dropped while the broker was away"))
      << notices.All();
}

// One login attempt and its expected outcome. Name becomes part of the test's name, so it must be
// unique and made of characters GoogleTest accepts there. User has a default, so that only a case
// about the user name has to give one.
struct TPasswordCase {
  const char* Name;
  const char* Password;
  bool Accepted;
  const char* User = "logger";
};

// Uses the fixture for its log and Record only. The test sets up its own broker with a login, so
// Connect is not called.
class PublishingWithPassword : public PublishingRun,
                               public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(PublishingWithPassword, RefusedOrNotTheRecordingIsComplete) {
  const TPasswordCase& c = GetParam();
  TTestBroker broker("logger", "right-secret");
  ASSERT_TRUE(broker.Start());
  TNotices notices;
  TPublisherOptions options = Options(broker.Port());
  options.User = c.User;
  options.Password = c.Password;
  TMqttPublisher publisher(options, notices.Sink());
  publisher.Start();
  constexpr int Count = 30;
  // The connection is made in the background. Waiting for its outcome first ensures that the
  // recording runs against a publisher already accepted or already refused.
  const bool settled = c.Accepted
                           ? WaitFor([&] { return publisher.Connected(); })
                           : WaitFor([&] { return notices.Contains("refused the connection"); });
  ASSERT_TRUE(settled) << notices.All();
  Record(publisher, Count);
  EXPECT_EQ(LogLines().size(), Count);
  if (c.Accepted) {
    ASSERT_TRUE(WaitFor([&] { return publisher.Waiting() == 0; }));
    EXPECT_EQ(publisher.Close(5000), 0u);
  } else {
    EXPECT_TRUE(notices.Contains("Connection Refused: not authorised.")) << notices.All();
    // A refused publisher delivers nothing, so all 30 samples are still there for Close to count,
    // while the log checked above is complete.
    EXPECT_EQ(publisher.Close(5000), static_cast<std::size_t>(Count));
  }
  // Checked for accepted and refused logins alike: no notice may repeat the password.
  EXPECT_EQ(notices.All().find(c.Password), std::string::npos) << notices.All();
  // The library drops a password without a user name: said, not left to look like a login.
  EXPECT_EQ(notices.Contains("the password is not sent"), std::string(c.User).empty())
      << notices.All();
}

INSTANTIATE_TEST_SUITE_P(Passwords, PublishingWithPassword,
                         ::testing::Values(TPasswordCase{"Right", "right-secret", true},
                                           TPasswordCase{"Wrong", "wrong-secret", false},
                                           TPasswordCase{"WithoutUser", "right-secret", false, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PublishingRun, AbsentBrokerIsToldAndTheRecordingGoesOn) {
  TNotices notices;
  const int port = FreeLoopbackPort();
  TMqttPublisher publisher(Options(port), notices.Sink());
  publisher.Start();
  constexpr int Count = 25;
  Record(publisher, Count);
  EXPECT_EQ(LogLines().size(), Count);
  // The instant recording can finish before the first connection attempt has failed, so the notice
  // is awaited.
  ASSERT_TRUE(WaitFor([&] { return notices.Contains("cannot connect to"); })) << notices.All();
  EXPECT_TRUE(notices.Contains("cannot connect to mqtt://127.0.0.1:" + std::to_string(port) +
                               ": Connection refused; retrying"))
      << notices.All();
  // Nobody to wait for: Close gives up at once and counts what stayed behind.
  EXPECT_EQ(publisher.Close(60000), static_cast<std::size_t>(Count));
  EXPECT_TRUE(notices.Contains("25 samples were not delivered")) << notices.All();
}

// A certificate authority and a broker certificate for 127.0.0.1 signed by it, made with
// the openssl program; false when it failed.
bool MakeCertificates(const QTemporaryDir& dir, const QString& ca) {
  const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  // True only if the program ended within 30 s with exit code 0; a program that cannot be started
  // also gives false.
  const auto run = [](const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
  };
  const QString subject = QStringLiteral("/CN=%1").arg(ca);
  const QString caKey = path("ca.key"), caCert = dir.filePath(ca + ".crt");
  // The order matters: the first call writes the authority's key and certificate, with which the
  // second signs the broker's. The && skips the second when the first failed. The address goes
  // into subjectAltName because clients that connect by IP address check it there.
  return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caCert,
              "-days", "2", "-subj", subject}) &&
         run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("server.key"),
              "-out", path("server.crt"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
              "subjectAltName=IP:127.0.0.1", "-CA", caCert, "-CAkey", caKey});
}

TEST(Publisher, MqttsChecksTheBrokersCertificate) {
  QTemporaryDir certificates, strangers;
  ASSERT_TRUE(MakeCertificates(certificates, "lab-ca"));
  ASSERT_TRUE(MakeCertificates(strangers, "other-ca"));
  // No user and no password; the third argument adds the lines that make the broker's listener
  // speak TLS.
  TTestBroker broker(
      {}, {},
      QStringLiteral("certfile %1\nkeyfile %2\n")
          .arg(certificates.filePath("server.crt"), certificates.filePath("server.key")));
  ASSERT_TRUE(broker.Start());
  struct TCase {
    QString CAFile;
    bool Accepted;
  };
  // The lab's CA, another CA, and the system's store, which knows neither.
  for (const TCase& c : {TCase{certificates.filePath("lab-ca.crt"), true},
                         TCase{strangers.filePath("other-ca.crt"), false}, TCase{{}, false}}) {
    SCOPED_TRACE(c.CAFile.toStdString());
    TNotices notices;
    TPublisherOptions options = Options(broker.Port());
    options.Tls = true;
    options.CAFile = c.CAFile.toStdString();
    TMqttPublisher publisher(options, notices.Sink());
    publisher.Start();
    // Published before the outcome of the handshake is known. With the right authority this one
    // sample gets through; otherwise it stays queued and Close returns 1.
    publisher.PublishSample("m1");
    if (c.Accepted) {
      ASSERT_TRUE(WaitFor([&] { return publisher.Waiting() == 0; })) << notices.All();
      EXPECT_EQ(publisher.Close(5000), 0u);
    } else {
      ASSERT_TRUE(WaitFor([&] { return notices.Contains("certificate verify failed"); }))
          << notices.All();
      EXPECT_FALSE(publisher.Connected());
      EXPECT_EQ(publisher.Close(5000), 1u);
    }
  }
}

// Wildcards, and the broker's own topics ("$SYS/..."), which it takes and gives to nobody.
TEST(Publisher, RefusesATopicNobodyCouldSubscribeTo) {
  for (const char* topic : {"lab/#", "lab/+/x", "#", "$SYS/x", "$lab", ""}) {
    SCOPED_TRACE(topic);
    TPublisherOptions options = Options(FreeLoopbackPort());
    options.Topic = topic;
    // Construction accepts the topic; the exception is expected from Start, before anything is
    // published.
    TMqttPublisher publisher(options, {});
    EXPECT_THROW(publisher.Start(), EMqttConfigError);
  }
  // A "$" further on is an ordinary character.
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = "lab/$x";
  TTestSubscriber subscriber(broker.Port(), topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  TPublisherOptions options = Options(broker.Port());
  options.Topic = topic;
  TMqttPublisher dollar(options, {});
  dollar.Start();
  // Needs no wait for the connection: samples published before it are queued and sent later.
  dollar.PublishSample("m1");
  EXPECT_TRUE(subscriber.WaitFor(topic + "/sample", 1));
  EXPECT_EQ(dollar.Close(5000), 0u);
}

// A listener on 127.0.0.1 that takes every connection and never says a word, as a broker that
// hangs once it has accepted.
class TSilentListener {
 public:
  TSilentListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at zero, so the system picks a free one and getsockname reads it back. If
    // any of the three calls fails, FPort stays 0, which the test checks before going on.
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(FSocket, 8) == 0 &&
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      FPort = ntohs(address.sin_port);
    // Started in the constructor's body, when the mutex and the list declared after the thread
    // member already exist.
    FAcceptor = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
          if (errno == EINTR) continue;
          return;  // shut down
        }
        const std::lock_guard lock(FMutex);
        // Keeps the connection open: closing it would show the client an end of stream instead of
        // silence.
        FConnections.push_back(connection);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, which makes the thread return, and only
  // after the join is the socket closed, so the thread cannot call accept on a reused descriptor.
  // With the thread gone, the list needs no lock.
  ~TSilentListener() {
    ::shutdown(FSocket, SHUT_RDWR);  // ends the accept
    FAcceptor.join();
    ::close(FSocket);
    for (const int connection : FConnections) ::close(connection);
  }
  // Not copyable, because the thread holds a pointer to this object and the destructor closes the
  // descriptors.
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  int Port() const { return FPort; }
  std::size_t Accepted() const {
    const std::lock_guard lock(FMutex);
    return FConnections.size();
  }

 private:
  int FSocket = -1;
  int FPort = 0;
  std::thread FAcceptor;
  mutable std::mutex FMutex;
  std::vector<int> FConnections;
};

TEST(Publisher, ABrokerThatNeverAnswersIsToldAndTriedAgain) {
  TSilentListener listener;
  ASSERT_GT(listener.Port(), 0);
  TNotices notices;
  TPublisherOptions options = Options(listener.Port());
  options.KeepAliveS = 5;  // the least libmosquitto takes
  TMqttPublisher publisher(options, notices.Sink());
  publisher.Start();
  publisher.PublishSample("m1");
  // The 5 s pass in real time, as the publisher does not use the instant clock, hence the generous
  // limit.
  ASSERT_TRUE(WaitFor(
      [&] {
        return notices.Contains(
            "MQTT: the broker at mqtt://127.0.0.1:" + std::to_string(listener.Port()) +
            " did not answer within 5 s; reconnecting");
      },
      30000))
      << notices.All();
  // It does: the listener sees the next attempt.
  EXPECT_TRUE(WaitFor([&] { return listener.Accepted() >= 2; }, 30000)) << listener.Accepted();
  EXPECT_FALSE(publisher.Connected());
  // The sample survives the failed attempts and is counted once, however many connections were
  // tried.
  EXPECT_EQ(publisher.Close(0), 1u);
}

}  // namespace
