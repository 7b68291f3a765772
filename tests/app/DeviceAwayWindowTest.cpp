// The main window while its run's device is away, while a run waits for the properties
// dialog, and closed during a run that ends with an error.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <ostream>

#include "ChartView.h"
#include "PropertiesDialog.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "WindowFixture.h"

namespace {

// Each test runs its whole scenario inside the click on Start, which returns only when the run has
// ended. The steps in between hang on Clock.OnSleep, which the run calls as it waits, and on
// Lines, which tells how far the recording has got.
class DeviceAwayWindow : public TWindowFixture {
 protected:
  // Form belongs to the base fixture, so it is built before this dialog and destroyed after it.
  // The dialog therefore leaves its parent before the parent goes, and is not deleted twice.
  TPropertiesDialog Dialog{Session, {}, &ShowDefaultError, &Form};
  int Lines = 0;

  void SetUp() override {
    TWindowFixture::SetUp();
    Form.SetPropertiesDialog(&Dialog);
    Form.Run().OnLineWritten = [this](const std::string&) { ++Lines; };
  }
};

TEST_F(DeviceAwayWindow, StatusBarSaysSoAndTheDialogHasNoDeviceThenTheRunGoesOn) {
  std::int64_t unpluggedAt = -1;
  QString whileAway;
  QString dialogSerial;
  QString whilePaused;
  QString reconnected;  // the run's state just before Stop
  // These start at the opposite of what is expected, and the handle count at -1, so the test fails
  // if the dialog callback never runs.
  bool dialogChannel = true;
  bool pausedShown = false;
  int dialogOpenHandles = -1;
  Clock.OnSleep = [&](int) {
    // The negative start value makes this happen once: the device goes at the first sleep after
    // the second line, and the time is kept to work out its return.
    if (unpluggedAt < 0 && Lines == 2) {
      Sim.Unplug();
      unpluggedAt = Clock.Now;
    }
    // The first sleep that finds the device away takes the text. Once whileAway is filled the
    // block is skipped, so the dialog is opened once.
    if (Session.State.DeviceAway && whileAway.isEmpty()) {
      whileAway = StatusPanel(2)->text();
      // The user opens the properties while the device is away.
      QTimer::singleShot(0, &Form, [&] {
        // Queued before the click below, because that click does not return until the dialog is
        // closed. The timer then fires in the dialog's own event loop, reads what the user would
        // see, and rejects the dialog so that the run can go on.
        QTimer::singleShot(0, &Dialog, [&] {
          dialogSerial = Dialog.SerialLabel->text();
          dialogChannel = Dialog.Channel->isEnabled();
          pausedShown = Dialog.PausedLabel->isVisible();
          whilePaused = StatusPanel(2)->text();
          dialogOpenHandles = Sim.OpenHandleCount();
          Dialog.reject();
        });
        Form.PropButton->click();
      });
    }
    // The outage lasts five seconds of the run's time: unplugged at 2000, the device is back at
    // the first sleep at or after 7000. The condition stays true, so Replug is called again at
    // later sleeps.
    if (unpluggedAt >= 0 && Clock.Now >= unpluggedAt + 5000) Sim.Replug();
    // The text has to be read before the click, since the end of the run empties this panel.
    if (Lines == 5 && reconnected.isEmpty()) {
      reconnected = StatusPanel(2)->text();
      Form.StopButton->click();
    }
  };
  Form.StartButton->click();

  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(whileAway, "Device lost, reconnecting...");
  EXPECT_EQ(dialogSerial, "Device not available");
  EXPECT_FALSE(dialogChannel);
  EXPECT_TRUE(pausedShown);
  EXPECT_EQ(whilePaused, "paused");
  // The paused run holds no handle, and the dialog has opened none for a device that is away.
  EXPECT_EQ(dialogOpenHandles, 0);
  EXPECT_EQ(Lines, 5) << "the run went on after the device came back";
  EXPECT_EQ(reconnected, "Device reconnected");
  EXPECT_EQ(StatusPanel(2)->text(), "") << "the run's state ends with the run";
  EXPECT_EQ(StatusPanel(1)->text(), "S/N: MV-000417");
  // The outage adds no row of its own: two samples before it and three after it make five.
  EXPECT_EQ(Set.RowCount(), 5);
  EXPECT_TRUE(Form.StartButton->isEnabled());
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
}

TEST_F(DeviceAwayWindow, StopWhileAwayEndsTheRunAndClearsTheState) {
  Clock.OnSleep = [&](int) {
    // Checking Unplugged keeps the later sleeps, where Lines is still 1, from unplugging again.
    if (Lines == 1 && !Sim.Unplugged()) Sim.Unplug();
    // The run is at more than 30 seconds of its own time and still has no device, so Stop has to
    // take effect from within the wait for it.
    if (Session.State.DeviceAway && Clock.Now > 30'000) Form.StopButton->click();
  };
  Form.StartButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_FALSE(Form.Running());
  EXPECT_EQ(StatusPanel(2)->text(), "");
  EXPECT_FALSE(Session.State.DeviceAway);
  EXPECT_EQ(Lines, 1);
  EXPECT_TRUE(Form.StartButton->isEnabled());
}

TEST_F(DeviceAwayWindow, CloseWhileAwayEndsTheProgram) {
  // The condition below asks for a visible window. Without this call Form.close() would never be
  // reached and nothing would end the wait for the device.
  Form.show();
  Clock.OnSleep = [&](int) {
    if (Lines == 1 && !Sim.Unplugged()) Sim.Unplug();
    // Closing hides the window, which makes the condition false, so close is called once.
    if (Session.State.DeviceAway && Clock.Now > 20'000 && Form.isVisible()) Form.close();
  };
  Form.StartButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_FALSE(Form.isVisible());
  EXPECT_FALSE(Form.Running());
  EXPECT_EQ(Lines, 1);
}

TEST_F(DeviceAwayWindow, PausedWhileTheDialogIsOpenDuringARunOnly) {
  QString duringRun;
  bool pausedDuringRun = false;
  Clock.OnSleep = [&](int) {
    if (Lines == 1 && duringRun.isEmpty()) {
      // A mark that the dialog has been asked for. The timer runs later, and without the mark
      // another sleep in between would queue a second dialog. The real text replaces it inside the
      // dialog.
      duringRun = QStringLiteral("?");
      QTimer::singleShot(0, &Form, [&] {
        QTimer::singleShot(0, &Dialog, [&] {
          duringRun = StatusPanel(2)->text();
          pausedDuringRun = Dialog.PausedLabel->isVisible();
          Dialog.reject();
        });
        Form.PropButton->click();
      });
    }
    // A second line can only come after the dialog has closed, so reaching it also shows that the
    // pause ended.
    if (Lines == 2) Form.StopButton->click();
  };
  Form.StartButton->click();
  EXPECT_EQ(duringRun, "paused");
  EXPECT_TRUE(pausedDuringRun);
  EXPECT_EQ(StatusPanel(2)->text(), "") << "the state before the dialog is back";

  // Outside a run nothing is paused.
  bool pausedIdle = true;
  // The same timer trick without a run. pausedIdle starts as true, so the check below also fails
  // if the dialog never opens.
  QTimer::singleShot(0, &Dialog, [&] {
    pausedIdle = Dialog.PausedLabel->isVisible();
    Dialog.reject();
  });
  Form.PropButton->click();
  EXPECT_FALSE(pausedIdle);
  EXPECT_EQ(StatusPanel(2)->text(), "");
}

// Closed during a run whose cycle then fails: the error is shown, and the window still goes.
TEST_F(DeviceAwayWindow, CloseDuringARunThatFailsShowsTheErrorAndEnds) {
  QFile settings(SettingsPathIn(Dir.path()));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  // A sensitivity of zero is what makes the run's first sample fail with the division error
  // expected below.
  settings.write("[Setup]\r\nTemp Sensitivity=0\r\n");
  // Closing flushes the text to disk before the run reads the settings.
  settings.close();
  Form.show();
  // Handled at the run's first look at the messages, before its first sample fails.
  QTimer::singleShot(0, &Form, [this] { Form.close(); });
  Form.StartButton->click();
  // Comparing the whole list also shows that the error was reported once and that closing added no
  // other.
  EXPECT_EQ(Errors, QStringList{"Floating point division by zero."});
  EXPECT_FALSE(Form.isVisible()) << "the window stayed open";
  EXPECT_FALSE(Form.Running());
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
}

}  // namespace

namespace {

// The error's second line in the window says why a Start could not open a unit, or what to
// look at when there is none.
struct TOpenCase {
  const char* Name;
  // Serial numbers in the order they are listed, separated by commas, or "none" for no device at
  // all. Null leaves the simulator's own unit.
  const char* Units;
  const char* Faults;
  // It is appended directly to the section header, so a value that is not empty brings its own
  // line end.
  const char* Setting;  // the Setup section's Serial line
  const char* Error;    // as shown; empty: the run records
  const char* Serial;   // the status bar's serial number after the run
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TOpenCase. Without it a failing case is printed as raw bytes.
void PrintTo(const TOpenCase& c, std::ostream* os) {
  *os << c.Name;
}

// TWindowFixture is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class WindowOpenError : public TWindowFixture, public testing::WithParamInterface<TOpenCase> {};

TEST_P(WindowOpenError, SaysWhyOrRecordsFromTheUnitNamed) {
  const TOpenCase& c = GetParam();
  ConfigureDemoDevice(Sim, c.Units, c.Faults);
  QFile settings(SettingsPathIn(Dir.path()));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(QByteArray("[Setup]\r\n") + c.Setting);
  settings.close();
  // The cases that do open a unit stop at their first line; in the others this is never called.
  Form.Run().OnLineWritten = [this](const std::string&) { Form.StopButton->click(); };
  Form.StartButton->click();
  // Joined, no errors give an empty string, which matches the empty Error of the cases that
  // record.
  EXPECT_EQ(Errors.join('|'), c.Error);
  EXPECT_EQ(StatusPanel(1)->text(), c.Serial);
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
  EXPECT_TRUE(Form.StartButton->isEnabled());
}

// With MV-A and MV-B listed, Serial=MV-C is refused, an absent setting takes MV-A, and "Serial =
// MV-B " takes MV-B, so blanks around the key and the value do not count. The names become part of
// the test names and may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowOpenError,
    testing::Values(
        TOpenCase{"NoneListed", "none", nullptr, "",
                  "USB OpenError\nno Molvik found; is it plugged in? \"molvik-cli list\" shows "
                  "what is there.",
                  "S/N: "},
        TOpenCase{"NoPermission", nullptr, "denied", "",
                  "USB OpenError\n/dev/hidraw-sim0: no permission to open it; install the udev "
                  "rule for the Molvik (see the README)",
                  "S/N: "},
        TOpenCase{"SerialSettingAbsent", "MV-A,MV-B", nullptr, "Serial=MV-C\r\n",
                  "USB OpenError\nno Molvik with serial number MV-C.", "S/N: "},
        TOpenCase{"SerialSettingChoosesTheSecond", "MV-A,MV-B", nullptr, "Serial = MV-B \r\n", "",
                  "S/N: MV-B"},
        TOpenCase{"NoSettingTakesTheFirst", "MV-A,MV-B", nullptr, "", "", "S/N: MV-A"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
