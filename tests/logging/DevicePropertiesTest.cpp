// The properties' device and settings work on the simulated Molvik, without a window.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Commands.h"
#include "DeviceProperties.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "RecordingPlatform.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "SimulatedSession.h"

namespace {

// Session comes from the base class, so it is built before Properties takes it and destroyed after
// Properties is gone.
class DeviceProperties : public testing::Test, protected TSimulatedSession<> {
 protected:
  DeviceProperties() : TSimulatedSession(7) {}
  TDeviceProperties Properties{Session};

  // The file is flushed and closed when the helper returns, so the text is on disk before Begin
  // reads it. A failed open ends only this helper, not the test that called it.
  void WriteSettingsFile(const QByteArray& text) {
    QFile file(Session.Settings.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
};

TEST_F(DeviceProperties, ShowingOpensTheDeviceAndReadsTheSettingsIntoTheSession) {
  WriteSettingsFile("[Setup]\r\nDelta1=40\r\nTemp offset=612\r\nTemp sensitivity=-7\r\n");
  TSettings settings;
  ASSERT_TRUE(Properties.Begin(settings));
  EXPECT_FALSE(Properties.DeviceWasOpen());
  EXPECT_NE(Session.Link.DeviceHandle, 0);
  EXPECT_EQ(Sim.OpenHandleCount(), 1);
  EXPECT_EQ(settings.Delta1, 40);
  // Delta2 and the minimum pause are not in the file, so the 5 here and the 30 below are the
  // values used for missing keys.
  EXPECT_EQ(settings.Delta2, 5);
  EXPECT_EQ(Session.State.TempOffset, 612);
  EXPECT_EQ(Session.State.TempSensitivity, -7);
  EXPECT_EQ(Session.State.MinPauseMs, 30);
  Properties.End();
  // Begin opened the handle itself here, so End closes it; a handle that was open before is left
  // alone, as the borrowed-handle test shows.
  EXPECT_EQ(Session.Link.DeviceHandle, 0);
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
}

TEST_F(DeviceProperties, WithoutTheDeviceTheSettingsStillLoad) {
  Sim.Unplug();
  WriteSettingsFile("[Setup]\r\nMin Pause=250\r\n");
  TSettings settings;
  // False tells only that no device was opened. The settings are filled in all the same.
  EXPECT_FALSE(Properties.Begin(settings));
  EXPECT_EQ(settings.MinPause, 250);
  EXPECT_EQ(Session.State.MinPauseMs, 250);
  Properties.End();
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
}

TEST_F(DeviceProperties, DuringARunTheRunsHandleIsBorrowedAndLeftOpen) {
  // Opened before Begin, as a run would have done, so that Begin finds a handle in the link.
  ASSERT_EQ(Session.Link.OpenMolvik(), OpenResultOk);
  const THidHandle runHandle = Session.Link.DeviceHandle;
  TSettings settings;
  ASSERT_TRUE(Properties.Begin(settings));
  EXPECT_TRUE(Properties.DeviceWasOpen());
  EXPECT_EQ(Recorded.OpenedPaths.size(), 1u) << "no second open";
  // Uses the borrowed handle once, so that End is checked after real device traffic.
  Properties.SelectChannel(0);
  Properties.End();
  EXPECT_EQ(Session.Link.DeviceHandle, runHandle);
  EXPECT_EQ(Sim.OpenHandleCount(), 1);
}

// Each channel: its multiplier is read, then its live value (scaled by that multiplier) is
// what the timer reads; a new multiplier is sent and read back.
class DevicePropertiesChannel : public DeviceProperties, public testing::WithParamInterface<int> {};

TEST_P(DevicePropertiesChannel, ReadsAndSetsTheMultiplierAndReadsTheLiveValue) {
  const int channel = GetParam();
  Sim.Multipliers = {1000, 1000, 1000, 1000};
  // Only the channel under test differs, so a reading of 2000 cannot come from another channel.
  Sim.Multipliers[static_cast<std::size_t>(channel)] = 2000;
  TSettings settings;
  ASSERT_TRUE(Properties.Begin(settings));

  EXPECT_EQ(Properties.SelectChannel(channel), 2000);
  EXPECT_EQ(Properties.DeviceMultiplier(), 2000);
  EXPECT_EQ(Sim.Mode, SelectModeLive);
  EXPECT_EQ(Sim.Channel, channel);
  // The simulated channels sit near 2500, 750, 1200 and 300 mV at multiplier 1000.
  const int nominal[] = {2500, 750, 1200, 300};
  // The tolerances apply to the doubled values: channel 0 may read 5000 ± 1700, channel 3 only 600
  // ± 10.
  const int tolerance[] = {1700, 70, 10, 10};
  EXPECT_NEAR(Properties.ReadLiveValue(), 2 * nominal[channel], tolerance[channel]);

  EXPECT_EQ(Properties.SetMultiplier(channel, 1500), 1500);
  EXPECT_EQ(Sim.Multipliers[static_cast<std::size_t>(channel)], 1500);
  EXPECT_EQ(Properties.DeviceMultiplier(), 1500);
  EXPECT_EQ(Sim.Mode, SelectModeLive) << "back to the live value";
  EXPECT_EQ(Sim.Channel, channel);
  // Setting one multiplier must leave the other three as they were.
  for (int other = 0; other < 4; ++other) {
    if (other == channel) continue;
    EXPECT_EQ(Sim.Multipliers[static_cast<std::size_t>(other)], 1000) << other;
  }
  Properties.End();
}

// The numbers index four-element arrays, so they must stay within 0 to 3.
INSTANTIATE_TEST_SUITE_P(Channels, DevicePropertiesChannel, testing::Values(0, 1, 2, 3));

TEST_F(DeviceProperties, ApplyStoresSendsAndReachesTheSession) {
  WriteSettingsFile("[Other]\r\nKeep=1\r\n[Setup]\r\nDelta1=15\r\n");
  TSettings settings;
  ASSERT_TRUE(Properties.Begin(settings));
  // Delta1, Delta2 and MinPause differ from the 15, 5 and 30 in force after Begin, so a value that
  // was not applied shows up.
  const TSettings changed{
      .Delta1 = 120, .Delta2 = 7, .TempOffset = 640, .TempSensitivity = 12, .MinPause = 300};
  Properties.Apply(changed);
  // Parsed afresh from the disk, so this proves the write and not just what Properties holds in
  // memory.
  const TSettings stored = ReadSettingsFile(Session.Settings.Path()).Setup;
  EXPECT_EQ(stored.Delta1, 120);
  EXPECT_EQ(stored.Delta2, 7);
  EXPECT_EQ(stored.TempOffset, 640);
  EXPECT_EQ(stored.TempSensitivity, 12);
  EXPECT_EQ(stored.MinPause, 300);
  QFile file(Session.Settings.Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Keep=1")) << "other lines are kept";
  EXPECT_EQ(Session.State.TempOffset, 640);
  EXPECT_EQ(Session.State.TempSensitivity, 12);
  EXPECT_EQ(Session.State.MinPauseMs, 300);
  // On the device the two deltas and the pause are checked; the temperature values are checked in
  // the file and the session.
  EXPECT_EQ(Sim.Delta1, 120);
  EXPECT_EQ(Sim.Delta2, 7);
  EXPECT_EQ(Sim.MinPause, 300);
  Properties.End();
}

}  // namespace
