// Which unit the properties dialog talks to, and what it says when it has none or when a
// recording run waits for it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <ostream>

#include "DeviceLink.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "PropertiesDialog.h"
#include "RecordingHost.h"
#include "RecordingPlatform.h"
#include "Settings.h"
#include "SimulatedDevice.h"

namespace {

struct TStateCase {
  const char* Name;
  const char* Units;    // MOLVIK_DEMO_UNITS's form
  bool Unplugged;       // the first unit
  bool RunActive;       // a run waits for the dialog
  bool DeviceAway;      // ... and its device is away
  const char* Setting;  // the settings file's Setup section
  const char* Serial;   // the text the dialog shows
  bool Opened;          // the dialog opened a unit itself
};
void PrintTo(const TStateCase& c, std::ostream* os) {
  *os << c.Name;
}

class DialogDeviceState : public testing::TestWithParam<TStateCase> {};

TEST_P(DialogDeviceState, ShowsItsUnitOrThatThereIsNone) {
  const TStateCase& c = GetParam();
  QTemporaryDir dir;
  TSimulatedDevice sim(3);
  ConfigureDemoDevice(sim, c.Units, nullptr);
  if (c.Unplugged) sim.Unplug();
  TInstantClock clock;
  TRecordingPlatform recorded(sim);
  TLoggerSession session(recorded, clock, SettingsPathIn(dir.path()));
  session.State.RunActive = c.RunActive;
  session.State.DeviceAway = c.DeviceAway;
  QFile settings(SettingsPathIn(dir.path()));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(QByteArray("[Setup]\r\n") + c.Setting);
  settings.close();
  TPropertiesDialog form(session, {}, {});

  form.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(form.SerialLabel->text(), c.Serial);
  EXPECT_EQ(form.Channel->isEnabled(), c.Opened);
  EXPECT_EQ(sim.OpenHandleCount(), c.Opened ? 1 : 0);
  EXPECT_EQ(form.PausedLabel->isVisible(), c.RunActive);
  EXPECT_EQ(form.PausedLabel->text(), "Recording is paused while this window is open");
  if (c.DeviceAway) {
    EXPECT_TRUE(recorded.OpenedPaths.empty()) << "the search is the run's";
  }
  form.hide();
  EXPECT_EQ(sim.OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogDeviceState,
    testing::Values(
        TStateCase{"Idle", nullptr, false, false, false, "", "S/N: MV-000417", true},
        TStateCase{"NoDevice", nullptr, true, false, false, "", "Device not available", false},
        TStateCase{"RunsDeviceAway", nullptr, false, true, true, "", "Device not available", false},
        TStateCase{"SettingChoosesTheSecond", "MV-A,MV-B", false, false, false, "Serial=MV-B\r\n",
                   "S/N: MV-B", true},
        TStateCase{"SettingNamesAnAbsentUnit", "MV-A,MV-B", false, false, false, "Serial=MV-C\r\n",
                   "Device not available", false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
