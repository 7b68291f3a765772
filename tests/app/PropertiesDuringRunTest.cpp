// The properties dialog opened from the main window in the middle of a recording run.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "ChartView.h"
#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "MeasurementSet.h"
#include "PropertiesDialog.h"
#include "RecordingPlatform.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "SimulatedSession.h"

namespace {

// A run that never reaches its last line is stopped after an hour of its own time.
class TGuardedClock : public TInstantClock {
 public:
  std::function<void()> OnOverrun;
  void Sleep(int ms) override {
    TInstantClock::Sleep(ms);
    if (Now > 3600 * 1000 && OnOverrun) OnOverrun();
  }
};

// Lets events through until Done holds or the time is up; true when Done holds.
bool ProcessEventsUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer Elapsed;
  Elapsed.start();
  while (!Done()) {
    if (Elapsed.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class PropertiesDuringRun : public testing::Test, protected TSimulatedSession<TGuardedClock> {
 protected:
  PropertiesDuringRun() : TSimulatedSession(11) {}
  TScriptedDialogs Dialogs;
  TMainWindow Form{Session, Dialogs, Dir.path()};
  TPropertiesDialog Dialog{Session, [this] { Form.Chart->RedrawNow(); }, &ShowDefaultError, &Form};
  QStringList Errors;
  QStringList Lines;

  void SetUp() override {
    SetErrorDisplayHook([this](const QString& text) { Errors << text; });
    Form.SetPropertiesDialog(&Dialog);
    Clock.OnOverrun = [this] { Form.StopButton->click(); };
  }
  void TearDown() override { SetErrorDisplayHook(nullptr); }

  // Channel-0 readings that the run turned into samples: each is followed by its select
  // command for channel 1, which only the run sends.
  int SamplesTaken() const {
    int Count = 0;
    for (const TReportFrame& F : Recorded.SentFrames)
      if (F[1] == 'C' && F[2] == 0 && F[3] == 1) ++Count;
    return Count;
  }
  static double Temperature(const QString& Line) { return Line.split(' ').at(2).toDouble(); }
};

// The run stands still while the dialog is open, the dialog works through the run's handle
// and leaves it open, its OK takes effect from the next sample, and the run then drops
// exactly one sample.
TEST_F(PropertiesDuringRun, UsesTheRunsHandleAndTheRunSkipsOneSample) {
  THidHandle RunHandle = 0;
  int LinesWhenOpened = -1;
  int LinesWhenClosed = -1;
  bool Borrowed = false;
  int OpenHandlesInDialog = -1;
  bool LiveReading = false;

  // Inside the dialog's modal loop: watch the live value, change the calibration, press OK.
  auto InDialog = [&] {
    Borrowed = Dialog.isVisible() && Dialog.DeviceWasOpen() && Link.DeviceHandle == RunHandle;
    OpenHandlesInDialog = Sim.OpenHandleCount();
    LiveReading = ProcessEventsUntil([&] { return !Dialog.Value->text().isEmpty(); }, 5000);
    EXPECT_EQ(Lines.size(), LinesWhenOpened) << "the run stands still";
    Dialog.Offset->setText(QStringLiteral("700"));
    Dialog.Delta1->setText(QStringLiteral("20"));  // its change enables OK
    Dialog.OKButton->click();
  };
  Form.Run().OnLineWritten = [&](const std::string& Line) {
    Lines << QString::fromStdString(Line);
    if (Lines.size() == 3) {
      RunHandle = Link.DeviceHandle;
      // Pressed while the run processes its messages, as the user would.
      QTimer::singleShot(0, &Form, [&] {
        LinesWhenOpened = static_cast<int>(Lines.size());
        QTimer::singleShot(0, &Dialog, InDialog);
        Form.PropButton->click();
        LinesWhenClosed = static_cast<int>(Lines.size());
        EXPECT_EQ(Link.DeviceHandle, RunHandle) << "the dialog left the run's handle open";
      });
    }
    if (Lines.size() == 8) Form.StopButton->click();
  };
  Form.StartButton->click();

  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  ASSERT_EQ(Lines.size(), 8) << "the run went on after the dialog";
  EXPECT_TRUE(Borrowed);
  EXPECT_EQ(OpenHandlesInDialog, 1);
  EXPECT_TRUE(LiveReading);
  EXPECT_EQ(LinesWhenClosed, LinesWhenOpened);
  EXPECT_EQ(Recorded.OpenedPaths.size(), 1u) << "only the run opened the device";
  EXPECT_EQ(Sim.OpenHandleCount(), 0) << "the run's teardown closed it";
  EXPECT_EQ(Link.DeviceHandle, 0);

  EXPECT_EQ(SamplesTaken(), Lines.size() + 1) << "exactly one sample dropped";
  EXPECT_FALSE(Session.State.SkipNextSample);

  // (750 mV - 500) / 10 before, (750 mV - 700) / 10 after the dialog's OK.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Temperature(Lines[k]), 25, 4) << Lines[k].toStdString();
  for (int k = 3; k < 8; ++k) EXPECT_NEAR(Temperature(Lines[k]), 5, 4) << Lines[k].toStdString();
  EXPECT_EQ(Session.State.TempOffset, 700);
  EXPECT_EQ(ReadSettingsFile(SettingsPathIn(Dir.path())).Setup.TempOffset, 700);
  EXPECT_EQ(Sim.Delta1, 20) << "the dialog's configure command reached the device";
  EXPECT_EQ(Recorded.CommandCounts['D'], 2) << "the run's at Start and the dialog's";
}

}  // namespace
