// The window with a publisher: its run's lines reach a real mosquitto on 127.0.0.1 as the
// table shows them, the run's phases become the status, and drops show in the status bar.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QThread>

#include "MqttPublisher.h"
#include "TestBroker.h"
#include "WindowFixture.h"

namespace {

class PublishingWindow : public TWindowFixture {
 protected:
  // Publishing as the program wires it, and Stop pressed after n lines.
  void RecordLines(TMqttPublisher& publisher, int n) {
    Form.SetPublisher(&publisher);
    auto publish = Form.Run().OnLineWritten;
    Form.Run().OnLineWritten = [this, publish, n, count = 0](const std::string& line) mutable {
      publish(line);
      if (++count == n) Form.StopButton->click();
    };
    Form.StartButton->click();
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  }
  QLabel* PublishingPanel() { return Form.findChild<QLabel*>(QStringLiteral("PublishingPanel")); }
};

TEST_F(PublishingWindow, TheTablesRowsArriveAndTheStatusFollowsTheRun) {
  TTestBroker broker;
  ASSERT_TRUE(broker.Start());
  const std::string topic = "lab/window/" + std::to_string(::getpid());
  TTestSubscriber subscriber(broker.Port(), topic);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  TMqttPublisher publisher(LoopbackPublisherOptions(broker.Port(), topic), {});
  publisher.Start();
  for (int i = 0; i < 500 && !publisher.Connected(); ++i) QThread::msleep(10);
  ASSERT_TRUE(publisher.Connected());

  RecordLines(publisher, 5);
  ASSERT_TRUE(subscriber.WaitFor(topic + "/sample", 5));
  const std::vector<std::string> payloads = subscriber.Payloads(topic + "/sample");
  QAbstractItemModel* table = Form.SampleTable->model();
  ASSERT_EQ(table->rowCount(), 5);
  ASSERT_EQ(payloads.size(), 5u);
  for (int r = 0; r < 5; ++r) {
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(payloads[static_cast<std::size_t>(r)]))
            .object();
    EXPECT_EQ(o["time"].toString(), table->index(r, 0).data().toString());
    EXPECT_EQ(o["voltage"].toDouble(), table->index(r, 1).data().toString().toDouble());
    EXPECT_EQ(o["temperature"].toDouble(), table->index(r, 2).data().toString().toDouble());
    EXPECT_EQ(o["pause"].toDouble(), table->index(r, 3).data().toString().toDouble());
  }
  ASSERT_TRUE(subscriber.WaitForLast(topic + "/status", "idle"));
  EXPECT_EQ(subscriber.Payloads(topic + "/status"),
            (std::vector<std::string>{"idle", "recording", "idle"}));
  EXPECT_TRUE(PublishingPanel()->isHidden());
  EXPECT_EQ(publisher.Close(5000), 0u);
}

TEST_F(PublishingWindow, DropsShowInTheStatusBarAndTheLogIsComplete) {
  TPublisherOptions options = LoopbackPublisherOptions(FreeLoopbackPort(), "lab/window/absent");
  options.QueueCapacity = 3;
  TMqttPublisher publisher(options, {});
  publisher.Start();
  RecordLines(publisher, 8);
  EXPECT_EQ(Form.SampleTable->model()->rowCount(), 8);
  EXPECT_EQ(publisher.Dropped(), 5u);
  EXPECT_FALSE(PublishingPanel()->isHidden());
  EXPECT_EQ(PublishingPanel()->text(), "MQTT: 5 samples dropped");
  EXPECT_EQ(PublishingPanel()->toolTip(), "MQTT: 5 samples dropped; the broker was away");
  EXPECT_EQ(publisher.Close(0), 3u);

  // A notice from the network thread: what happened in the panel, the rest in its tooltip.
  Form.ShowPublishingNotice(
      "MQTT: lost the connection to mqtt://h:1883; reconnecting, samples wait in the queue");
  EXPECT_TRUE(PublishingPanel()->text().startsWith("MQTT: lost the connection to"));
  EXPECT_FALSE(PublishingPanel()->text().contains("reconnecting"));
  EXPECT_TRUE(PublishingPanel()->toolTip().endsWith("samples wait in the queue"));
  // A long one is cut to the panel's width; the tooltip keeps it whole.
  const QString longNotice =
      "MQTT: mqtts://broker.lab:8883: OpenSSL Error[0]: error:0A000086:SSL "
      "routines::certificate verify failed";
  Form.ShowPublishingNotice(longNotice);
  EXPECT_TRUE(PublishingPanel()->text().endsWith(QChar(0x2026)))
      << PublishingPanel()->text().toStdString();
  EXPECT_EQ(PublishingPanel()->toolTip(), longNotice);
}

}  // namespace
