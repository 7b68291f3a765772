// The window's alarms: a run on the simulated device whose values are driven past the limits
// of [Alarms] shows the alarm in red in the status bar and on the Alarms button, sounds the
// alert and repeats it until acknowledged, and notifies the desktop over a real session bus.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "AlarmsDialog.h"
#include "ChartView.h"
#include "EventsFile.h"
#include "TestSessionBus.h"
#include "VEdit.h"
#include "WindowFixture.h"

namespace {

const char* const NoDaemon =
    "dbus-daemon is not installed (Debian package dbus-daemon): the window's notifications are "
    "tested on a real session bus";

// Pixels of a clear red, as an alarm is drawn: the button's face or glyph, the panel's text.
int RedPixels(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = QColor::fromRgb(image.pixel(x, y)).toHsv();
      const int hue = colour.hue();
      if (colour.saturation() >= 100 && colour.value() >= 100 && (hue <= 15 || hue >= 345)) ++red;
    }
  return red;
}

std::optional<int> Urgency(const TNotifyCall& call) {
  const QVariant urgency = call.Hints.value(QStringLiteral("urgency"));
  if (urgency.metaType() != QMetaType::fromType<uchar>()) return std::nullopt;
  return urgency.value<uchar>();
}

class AlarmsWindow : public TWindowFixture {
 protected:
  // What the window showed once each line's sample was judged.
  struct TSeen {
    int Line;  // from 1
    std::int64_t ElapsedMs;
    QString Status;  // the alarm panel's text, empty while it is hidden
    bool StatusRed;
    bool ButtonRed;
    int Alerts;
  };
  std::vector<TSeen> Seen;
  int Lines = 0;
  // Called after each line with what was seen; the run stops after StopAtMs of its time.
  std::function<void(const TSeen&)> OnLine;
  std::int64_t StopAtMs = 60000;
  static inline int Alerts = 0;
  TAlertSound PreviousSound = nullptr;
  TTestSessionBus Bus;
  TTestNotificationService Service;

  void SetUp() override {
    TWindowFixture::SetUp();
    Alerts = 0;
    PreviousSound = SetAlertSound([] { ++Alerts; });
    // MOLVIK_DEMO_SIGNAL's times count on the run's clock.
    Sim.ClockMs = [this] { return Clock.Now; };
    // The line is written before the engine judges its sample: the window is looked at in the
    // messages handled next, as a user would see it.
    Form.Run().OnLineWritten = [this](const std::string&) {
      const int line = ++Lines;
      const std::int64_t elapsedMs = Form.Run().LineElapsedMs();
      QTimer::singleShot(0, &Form, [this, line, elapsedMs] {
        QLabel* panel = AlarmPanel();
        Seen.push_back({line, elapsedMs, panel->isVisible() ? panel->text() : QString(),
                        panel->isVisible() && RedPixels(panel) > 20,
                        RedPixels(Form.AlarmsButton) > 40, Alerts});
        if (OnLine) OnLine(Seen.back());
        if (elapsedMs >= StopAtMs) Form.StopButton->click();
      });
    };
    Form.show();
  }
  void TearDown() override {
    SetAlertSound(PreviousSound);
    TWindowFixture::TearDown();
  }

  // The window's notifications go to a bus of the test's own, with or without a service.
  bool StartBus(bool withService) {
    if (!Bus.Start()) return false;
    if (withService && !Service.Own(Bus.Connect())) return false;
    Form.SetNotificationBus(Bus.Connect());
    return true;
  }
  void Record(const char* settings, const char* signal) {
    QFile file(Session.Settings.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    ConfigureDemoDevice(Sim, nullptr, nullptr, signal);
    Form.FileName->setText(Dir.filePath("alarms.log"));
    Form.StartButton->click();
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  }
  QLabel* AlarmPanel() { return Form.findChild<QLabel*>(QStringLiteral("AlarmPanel")); }
  TAlarmsDialog* AlarmsDialog() { return Form.findChild<TAlarmsDialog*>(); }
  // The first line seen from atMs on.
  const TSeen& At(std::int64_t atMs) const {
    for (const TSeen& seen : Seen)
      if (seen.ElapsedMs >= atMs) return seen;
    return Seen.back();
  }
};

// 35 degrees from 20 s to 140 s over a limit of 30: one trip, the alert every 30 s until the
// menu's Acknowledge, which keeps the status; the clear removes it. The desktop is told of the
// trip, the acknowledgement withdraws it, and the clear says it is over.
TEST_F(AlarmsWindow, TripRepeatsUntilAcknowledgedAndTheClearEndsIt) {
  if (!TTestSessionBus::Available()) GTEST_SKIP() << NoDaemon;
  ASSERT_TRUE(StartBus(true));
  StopAtMs = 170000;
  std::int64_t acknowledgedAt = -1;
  bool menuOffered = false, acknowledgeOffered = false, rulesShown = false;
  OnLine = [&](const TSeen& seen) {
    if (seen.ElapsedMs < 95000 || acknowledgedAt >= 0) return;
    Form.AlarmsButton->click();
    menuOffered = Form.AlarmsMenu->isVisible();
    acknowledgeOffered = Form.AcknowledgeAction->isEnabled();
    Form.AcknowledgeAction->trigger();
    Form.AlarmsMenu->hide();
    acknowledgedAt = seen.ElapsedMs;
    // Still active: the button's menu again, now with the rules only.
    Form.AlarmsButton->click();
    EXPECT_FALSE(Form.AcknowledgeAction->isEnabled());
    Form.AlarmRulesAction->trigger();
    Form.AlarmsMenu->hide();
    rulesShown = AlarmsDialog() && AlarmsDialog()->isVisible();
    if (AlarmsDialog()) AlarmsDialog()->reject();
  };
  Record("[Alarms]\r\nTemperature high=30\r\nTemperature hysteresis=1\r\n",
         "temperature=spike:25:35:20:120");
  ASSERT_GE(acknowledgedAt, 95000);
  EXPECT_TRUE(menuOffered && acknowledgeOffered);
  EXPECT_TRUE(rulesShown) << "Alarm rules... opens the dialog";

  const TSeen& before = At(0);
  EXPECT_TRUE(before.Status.isEmpty());
  EXPECT_FALSE(before.ButtonRed);
  EXPECT_EQ(before.Alerts, 0);
  const TSeen& tripped = At(20000);
  EXPECT_TRUE(tripped.Status.startsWith(QStringLiteral("Temperature 35.0 °C above 30.0 °C since ")))
      << tripped.Status.toStdString();
  EXPECT_TRUE(tripped.StatusRed);
  EXPECT_TRUE(tripped.ButtonRed);
  EXPECT_EQ(tripped.Alerts, 1);
  // Again at about 50 s and 80 s, and no more once acknowledged.
  EXPECT_EQ(At(65000).Alerts, 2);
  EXPECT_EQ(At(acknowledgedAt).Alerts, 3);
  const TSeen& acknowledged = At(acknowledgedAt + 1);
  EXPECT_EQ(acknowledged.Status, tripped.Status) << "the alarm stays until it clears";
  EXPECT_FALSE(acknowledged.ButtonRed);
  const TSeen& cleared = At(141000);
  EXPECT_TRUE(cleared.Status.isEmpty()) << cleared.Status.toStdString();
  EXPECT_FALSE(cleared.ButtonRed);
  EXPECT_EQ(Seen.back().Alerts, 3);
  EXPECT_EQ(AlarmPanel()->text(), QString());

  ASSERT_TRUE(QTest::qWaitFor([&] { return Service.Notifies().size() >= 2; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.Closes().empty(); }, 5000));
  const std::vector<TNotifyCall> notifies = Service.Notifies();
  ASSERT_EQ(notifies.size(), 2u);
  EXPECT_EQ(notifies[0].Summary, "Temperature high");
  EXPECT_EQ(notifies[0].Body, tripped.Status + "\nMV-000417, alarms.log");
  EXPECT_EQ(Urgency(notifies[0]), 2);
  EXPECT_EQ(Service.Closes(), std::vector<std::uint32_t>{notifies[0].Id});
  EXPECT_EQ(notifies[1].Summary, "Temperature high cleared");
  EXPECT_EQ(Urgency(notifies[1]), 1);
  const QStringList body = notifies[1].Body.split('\n');
  ASSERT_EQ(body.size(), 3) << notifies[1].Body.toStdString();
  EXPECT_EQ(body[0], tripped.Status);
  EXPECT_TRUE(body[1].startsWith("Cleared at ") && body[1].endsWith(", worst 35.0 °C"))
      << body[1].toStdString();
  EXPECT_EQ(body[2], "MV-000417, alarms.log");
}

// The Alarms button opens the dialog while the run goes on; its OK writes the rule, and the
// next samples are judged by it.
TEST_F(AlarmsWindow, TheDialogFromTheButtonChangesTheRunsRules) {
  std::int64_t okAt = -1;
  int linesWhileShown = 0;
  OnLine = [&](const TSeen& seen) {
    const int line = seen.Line;
    if (line == 3) {
      Form.AlarmsButton->click();
      ASSERT_NE(AlarmsDialog(), nullptr);
      EXPECT_FALSE(AlarmsDialog()->isModal());
      AlarmsDialog()->Field(4)->setText("30");
    }
    if (line > 3 && okAt < 0 && AlarmsDialog()->isVisible()) ++linesWhileShown;
    if (line == 5) {
      auto* buttons = AlarmsDialog()->findChild<QDialogButtonBox*>();
      buttons->button(QDialogButtonBox::Ok)->click();
      EXPECT_FALSE(AlarmsDialog()->isVisible());
      okAt = seen.ElapsedMs;
    }
    if (line == 8) Form.StopButton->click();
  };
  Record("[Alarms]\r\nTemperature high=40\r\n", "temperature=step:33:33:0");
  ASSERT_EQ(Seen.size(), 8u);
  EXPECT_EQ(linesWhileShown, 2) << "the dialog never holds the run";
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Seen[i].Status.isEmpty()) << i;
  EXPECT_TRUE(Seen[5].Status.startsWith("Temperature 33.0 °C above 30.0 °C since "))
      << Seen[5].Status.toStdString();
  EXPECT_EQ(Seen[5].Alerts, 1);
  QFile file(Session.Settings.Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Temperature high=30\r\n"));
  // The chart's limit line moved with the rule.
  EXPECT_EQ(Form.Chart->AlarmRules().Temperature.High, 30.0);
  const TEventsRead events = ReadEventsFile(Dir.filePath("alarms.events"));
  std::vector<std::string> kinds;
  for (const TEventRecord& event : events.Events) kinds.push_back(event.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "alarm", "clear", "stop"}))
      << "no pause, and the alarm at the next sample";
  ASSERT_GE(events.Events.size(), 2u);
  EXPECT_GT(events.Events[1].ElapsedMs, okAt);
}

// Two alarms: the status bar shows the newer one and counts the other, its tooltip all of
// them; as one clears, the other is shown alone.
TEST_F(AlarmsWindow, SeveralAlarmsShowTheNewestAndCountTheOthers) {
  StopAtMs = 30000;
  Record("[Alarms]\r\nVoltage high=4\r\nTemperature high=30\r\n",
         "voltage=spike:2.5:4.5:5:15;temperature=step:25:35:10");
  const QString voltage = At(5000).Status;
  EXPECT_TRUE(voltage.startsWith("Voltage 4.500 V above 4.000 V since ")) << voltage.toStdString();
  const QString both = At(10000).Status;
  EXPECT_TRUE(both.startsWith("Temperature 35.0 °C above 30.0 °C since ") &&
              both.endsWith(" (+1 more)"))
      << both.toStdString();
  EXPECT_EQ(At(10000).Alerts, 2) << "each trip sounds";
  const QString temperature = At(20000).Status;
  EXPECT_EQ(temperature + " (+1 more)", both);
}

struct TNoServiceCase {
  const char* Name;
  bool Bus;  // a session bus without the service, or no bus where the address points
};

class AlarmsWithoutNotificationsTest : public AlarmsWindow,
                                       public testing::WithParamInterface<TNoServiceCase> {};

// No notification service, or no bus at all, is not an error: the window tells the alarm
// itself and the run goes on.
TEST_P(AlarmsWithoutNotificationsTest, TheWindowStillTellsTheAlarm) {
  const TNoServiceCase& c = GetParam();
  // Without a bus: the fixture's, a socket where none listens.
  if (c.Bus) {
    if (!TTestSessionBus::Available()) GTEST_SKIP() << NoDaemon;
    ASSERT_TRUE(StartBus(false));
  }
  StopAtMs = 15000;
  Record("[Alarms]\r\nTemperature high=30\r\n", "temperature=step:25:35:5");
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_GE(Seen.back().ElapsedMs, StopAtMs);
  EXPECT_TRUE(At(5000).Status.startsWith("Temperature 35.0 °C above 30.0 °C since "));
  EXPECT_TRUE(At(5000).ButtonRed);
  EXPECT_EQ(At(5000).Alerts, 1);
  // Its answer, whatever it is, changes nothing.
  QTest::qWait(100);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

const TNoServiceCase NoServiceCases[] = {{"BusWithoutService", true}, {"NoBus", false}};
INSTANTIATE_TEST_SUITE_P(Window, AlarmsWithoutNotificationsTest, testing::ValuesIn(NoServiceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The Alarms button follows Note in the bar at the designed size, clear of the file name; it
// and Ctrl+L open the dialog when no alarm is active.
TEST_F(AlarmsWindow, TheButtonFollowsNoteAndOpensTheDialog) {
  ASSERT_EQ(Form.size(), QSize(DesignedClientWidth, DesignedClientHeight));
  EXPECT_EQ(Form.AlarmsButton->toolTip(), "Alarms (Ctrl+L)");
  EXPECT_EQ(Form.AlarmsButton->size(), QSize(23, 22));
  EXPECT_EQ(Form.AlarmsButton->x(), Form.NoteButton->x() + 24);
  EXPECT_LE(Form.AlarmsButton->geometry().right(), Form.width() - 8);
  EXPECT_LT(Form.SaveFileButton->geometry().right(), Form.StartButton->x());
  EXPECT_FALSE(Form.AlarmsButton->geometry().intersects(Form.NoteButton->geometry()));
  EXPECT_EQ(RedPixels(Form.AlarmsButton), 0);
  Form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  QTest::keyClick(&Form, Qt::Key_L, Qt::ControlModifier);
  ASSERT_NE(AlarmsDialog(), nullptr);
  EXPECT_TRUE(AlarmsDialog()->isVisible());
  EXPECT_FALSE(Form.AlarmsMenu->isVisible());
  AlarmsDialog()->reject();
  Form.AlarmsButton->click();
  EXPECT_TRUE(AlarmsDialog()->isVisible());
}

}  // namespace
