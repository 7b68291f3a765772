// The line protocol checked by a real InfluxDB 1.x: influxd started on 127.0.0.1 on free ports
// with its data in a temporary folder is sent the lines a run published, through its HTTP
// /write, and a query gives back the same values, tags and times.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "InfluxLine.h"
#include "RunPublishing.h"
#include "TestBroker.h"

namespace {

struct THttpReply {
  int Status = 0;
  std::string Body;
};

// One HTTP/1.0 request to 127.0.0.1: the answer comes whole, without chunks, until close.
THttpReply Http(int port, const std::string& method, const std::string& target,
                const std::string& body = {}) {
  THttpReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  std::string request = method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  if (method == "POST")
    request +=
        "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (answer.rfind("HTTP/", 0) == 0 && answer.size() > 12)
    reply.Status = std::atoi(answer.c_str() + 9);
  const std::size_t headersEnd = answer.find("\r\n\r\n");
  if (headersEnd != std::string::npos) reply.Body = answer.substr(headersEnd + 4);
  return reply;
}

std::string Encoded(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// influxd with everything but its HTTP endpoint off, its files in a temporary folder.
class TTestInflux {
 public:
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      FPort = FreeLoopbackPort();
      const QString config = FDir.filePath(QStringLiteral("influxdb.conf"));
      QFile file(config);
      if (!file.open(QIODevice::WriteOnly)) return false;
      file.write(QStringLiteral("reporting-enabled = false\n"
                                "bind-address = \"127.0.0.1:%1\"\n"
                                "[meta]\n  dir = \"%3/meta\"\n"
                                "[data]\n  dir = \"%3/data\"\n  wal-dir = \"%3/wal\"\n"
                                "  query-log-enabled = false\n"
                                "[monitor]\n  store-enabled = false\n"
                                "[subscriber]\n  enabled = false\n"
                                "[continuous_queries]\n  enabled = false\n"
                                "[http]\n  bind-address = \"127.0.0.1:%2\"\n"
                                "  log-enabled = false\n  pprof-enabled = false\n"
                                "[logging]\n  level = \"warn\"\n  suppress-logo = true\n")
                     .arg(FreeLoopbackPort())
                     .arg(FPort)
                     .arg(FDir.path())
                     .toUtf8());
      file.close();
      FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      FProcess.setStandardOutputFile(QProcess::nullDevice());
      FProcess.start(QStringLiteral("influxd"), {QStringLiteral("-config"), config});
      if (!FProcess.waitForStarted(5000)) return false;
      for (int i = 0; i < 1000 && FProcess.state() == QProcess::Running; ++i) {
        if (Http(FPort, "GET", "/ping").Status == 204) return true;
        QThread::msleep(20);
      }
      Stop();  // a port another took meanwhile: again on others
    }
    return false;
  }
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished();
    }
  }
  ~TTestInflux() { Stop(); }
  int Port() const { return FPort; }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};

TEST(InfluxLine, EveryPublishedLineIsTakenAndQueriedBackWithItsValuesTagsAndTime) {
  if (QStandardPaths::findExecutable(QStringLiteral("influxd")).isEmpty())
    GTEST_SKIP() << "influxd is not installed (Debian package influxdb): the line protocol is "
                    "not checked by InfluxDB";
  TTestInflux influx;
  ASSERT_TRUE(influx.Start());
  ASSERT_EQ(Http(influx.Port(), "POST", "/query?q=" + Encoded("CREATE DATABASE molvik")).Status,
            200);

  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = "lab/molvik/influx";
  TTestSubscriber subscriber(broker.Port(), topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  TPublisherOptions options = LoopbackPublisherOptions(broker.Port(), topic);
  options.InfluxLines = true;
  // Tag values with what the protocol escapes, or cannot carry at all.
  options.HostName = "lab 1,wing=b";
  const std::string serial = "MV 7,a=b\\c";
  TMqttPublisher publisher(options, nullptr);
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return publisher.Connected(); }));
  QTemporaryDir dir;
  TSimulatedDevice sim{11};
  sim.Interfaces[0].SerialNumber = QString::fromStdString(serial).toStdU16String();
  TStartedClock clock;
  constexpr int Count = 30;
  RecordPublishing(sim, clock, dir, publisher, Count);
  ASSERT_TRUE(subscriber.WaitFor(topic + "/influx", Count));
  ASSERT_TRUE(subscriber.WaitFor(topic + "/sample", Count));
  EXPECT_EQ(publisher.Close(5000), 0u);

  const std::vector<std::string> lines = subscriber.Payloads(topic + "/influx");
  std::string body;
  for (const std::string& line : lines) body += line + '\n';
  const THttpReply written = Http(influx.Port(), "POST", "/write?db=molvik&precision=ns", body);
  ASSERT_EQ(written.Status, 204) << written.Body;

  const THttpReply read = Http(
      influx.Port(), "GET",
      "/query?db=molvik&epoch=ns&q=" +
          Encoded("SELECT voltage, temperature, pause, serial, host FROM molvik ORDER BY time"));
  ASSERT_EQ(read.Status, 200) << read.Body;
  const QJsonArray series = QJsonDocument::fromJson(QByteArray::fromStdString(read.Body))
                                .object()["results"][0]["series"][0]["values"]
                                .toArray();
  const std::vector<std::string> samples = subscriber.Payloads(topic + "/sample");
  ASSERT_EQ(static_cast<std::size_t>(series.size()), samples.size()) << read.Body;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const QJsonObject sample =
        QJsonDocument::fromJson(QByteArray::fromStdString(samples[i])).object();
    const QJsonArray row = series[static_cast<qsizetype>(i)].toArray();
    std::int64_t utcMs = 0;
    int offset = 0;
    ASSERT_TRUE(ParseLocalTime(sample["timestamp"].toString().toStdString(), utcMs, offset));
    // A tenth of a second in nanoseconds is a multiple of 256, which a double near 2^60 holds
    // exactly: the JSON number read as a double is the time to the nanosecond.
    EXPECT_EQ(static_cast<std::int64_t>(row[0].toDouble()), utcMs * 1000000) << samples[i];
    EXPECT_EQ(row[1].toDouble(), sample["voltage"].toDouble()) << samples[i];
    EXPECT_EQ(row[2].toDouble(), sample["temperature"].toDouble()) << samples[i];
    EXPECT_EQ(row[3].toDouble(), sample["pause"].toDouble()) << samples[i];
    EXPECT_EQ(row[4].toString().toStdString(), serial);
    EXPECT_EQ(row[5].toString().toStdString(), options.HostName);
  }
}

}  // namespace
