/*
 * Checks the simulator itself: its replies, its stored settings and its faults. Traffic goes
 * through a real TDeviceLink opened by TOpened, so a fault is seen as a user of the link would see
 * it. Faults are set on Sim after the open, and a select comes before the reads whose channel
 * matters; the seed makes the random parts repeatable.
 */
#include <gtest/gtest.h>

#include "DeviceLink.h"
#include "RecordingPlatform.h"
#include "SimulatedDevice.h"

namespace {

// The order of the members matters: Link works through Recorded and Recorded through Sim, so each
// is built after what it refers to and destroyed before it.
struct TOpened {
  TSimulatedDevice Sim;
  TRecordingPlatform Recorded{Sim};
  TDeviceLink Link{Recorded};
  // EXPECT, as ASSERT returns from the function and cannot be used in a constructor.
  explicit TOpened(std::uint32_t seed = 1) : Sim(seed) { EXPECT_EQ(Link.OpenMolvik(), 0); }
  TReportFrame Read() {
    TReportFrame f{};
    Link.ReadReply(f);
    return f;
  }
};

TEST(SimulatedDevice, IdentityIsTheMolviks) {
  TOpened d;
  EXPECT_EQ(d.Link.ReadDeviceVersion().Major, 1);
  EXPECT_EQ(d.Link.ReadDeviceVersion().Minor, 2);
  EXPECT_FALSE(d.Link.ReadSerialNumber().empty());
}

TEST(SimulatedDevice, AnswersTheSampleCycle) {
  TOpened d;
  d.Link.SendCommand(BuildConfigureCommand(15, 5, 30));
  d.Link.SendCommand(BuildSelectCommand(1, 0));
  const TReportFrame v = d.Read();
  EXPECT_TRUE(IsReadyReplyFor(v, 0));
  EXPECT_GT(ReplyReading(v), 1000);
  EXPECT_LT(ReplyReading(v), 4000);
  EXPECT_GE(ReplyPauseValue(v), 300);  // about the minimum pause, in tenths
  EXPECT_LT(ReplyPauseValue(v), 320);

  d.Link.SendCommand(BuildSelectCommand(0, 1));
  const TReportFrame t = d.Read();
  EXPECT_TRUE(IsReadyReplyFor(t, 1));
  EXPECT_NEAR(ReplyReading(t), 750, 40);  // about 25 degrees at the default calibration
}

TEST(SimulatedDevice, KeepsConfigurationAndMultipliers) {
  TOpened d;
  d.Link.SendCommand(BuildConfigureCommand(20, 7, 1000));
  EXPECT_EQ(d.Sim.Delta1, 20);
  EXPECT_EQ(d.Sim.Delta2, 7);
  EXPECT_EQ(d.Sim.MinPause, 1000);

  d.Link.SendCommand(BuildMultiplierCommand(2, 1234));
  d.Link.SendCommand(BuildSelectCommand(2, 2));
  EXPECT_EQ(ReplyReading(d.Read()), 1234);
  // Channel 3 was never set and still has the default 1000; 1234 went to channel 2 alone.
  d.Link.SendCommand(BuildSelectCommand(2, 3));
  EXPECT_EQ(ReplyReading(d.Read()), 1000);
}

TEST(SimulatedDevice, SameSeedSameReplies) {
  TOpened a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 50; ++i) {
    const auto fa = a.Read(), fb = b.Read(), fc = c.Read();
    EXPECT_EQ(fa, fb);
    // Two seeds may give the same reply now and then, so one difference in 50 is enough.
    differs |= fa != fc;
  }
  EXPECT_TRUE(differs);
}

TEST(SimulatedDevice, ChannelOneReplyComesAfterKReads) {
  TOpened d;
  d.Sim.Faults.ChannelOneDelayReads = 3;
  d.Link.SendCommand(BuildSelectCommand(0, 1));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(IsReadyReplyFor(d.Read(), 1)) << i;
  EXPECT_TRUE(IsReadyReplyFor(d.Read(), 1));
  d.Link.SendCommand(BuildSelectCommand(0, 1));  // a new select starts the delay again
  EXPECT_FALSE(IsReadyReplyFor(d.Read(), 1));
}

TEST(SimulatedDevice, RandomFaultsSpoilMarkerOrChannel) {
  TOpened d(7);
  d.Sim.Faults.NoMarker = 0.3;
  d.Sim.Faults.WrongChannel = 0.3;
  d.Link.SendCommand(BuildSelectCommand(1, 0));
  int good = 0, noMarker = 0, wrongChannel = 0;
  for (int i = 0; i < 400; ++i) {
    const auto f = d.Read();
    good += IsReadyReplyFor(f, 0);
    noMarker += ReplyMarker(f) != '+';
    wrongChannel += ReplyChannel(f) != 0;
  }
  // At 0.3 each fault is expected in about 120 of 400 reads, and even without overlap some 160
  // stay good; the limits sit well below.
  EXPECT_GT(good, 100);
  EXPECT_GT(noMarker, 60);
  EXPECT_GT(wrongChannel, 60);
}

TEST(SimulatedDevice, QueuedRepliesComeFirstAndUnchanged) {
  TOpened d;
  const TReportFrame scripted{0, 'x', 1, 2, 3, 4, 9, 8, 7};
  d.Sim.QueueReply(scripted);
  EXPECT_EQ(d.Read(), scripted);
  EXPECT_EQ(ReplyMarker(d.Read()), '+');
}

TEST(SimulatedDevice, UnpluggedFromAGivenCallOn) {
  TOpened d;
  // Relative to the counter, so whatever the open has already used does not shift the calls below.
  d.Sim.Faults.UnplugAtCall = d.Sim.DeviceCalls + 3;
  d.Link.SendCommand(BuildSelectCommand(1, 0));  // call +1
  EXPECT_TRUE(IsReadyReplyFor(d.Read(), 0));     // call +2
  TReportFrame f{0, 'k', 0, 0, 0, 0, 5, 0, 0};
  d.Link.ReadReply(f);  // call +3: gone
  EXPECT_EQ(ReplyMarker(f), 'k');
  d.Link.SendCommand(BuildSelectCommand(0, 1));
  EXPECT_EQ(d.Recorded.SentFrames.size(), 1u);
  EXPECT_TRUE(d.Sim.Unplugged());
  d.Link.CloseDevice();
  EXPECT_EQ(d.Sim.OpenHandleCount(), 0);
  EXPECT_EQ(d.Link.OpenMolvik(), 2);
}

TEST(SimulatedDevice, HangsFromAGivenTimeAfterTheRecordingsStart) {
  struct THung {};
  std::int64_t now = 5000;
  int hangs = 0;
  TOpened d;
  d.Sim.ClockMs = [&now] { return now; };
  d.Sim.Hang = [&hangs] {
    ++hangs;
    // A real hang would never return; throwing gets the test out and shows where it began.
    throw THung{};
  };
  d.Sim.Faults.HangAtMs = 2000;
  // Before the recording's start the time does not count, however late it is.
  now = 60000;
  d.Link.SendCommand(BuildConfigureCommand(15, 5, 30));
  d.Link.SendCommand(BuildSelectCommand(1, 0));  // the start
  // The start is at 60000: at 61999 the read still works, at 62000 it hangs.
  now += 1999;
  EXPECT_TRUE(IsReadyReplyFor(d.Read(), 0));
  EXPECT_EQ(hangs, 0);
  now += 1;
  EXPECT_THROW(d.Read(), THung);
  EXPECT_THROW(d.Link.SendCommand(BuildSelectCommand(0, 1)), THung);
  EXPECT_EQ(hangs, 2);
}

TEST(SimulatedDevice, MultiplierScalesTheLiveValue) {
  TOpened d;
  d.Link.SendCommand(BuildSelectCommand(0, 2));
  const int before = ReplyReading(d.Read());
  d.Link.SendCommand(BuildMultiplierCommand(2, 2000));
  d.Link.SendCommand(BuildSelectCommand(0, 2));
  // 2000 against the default 1000 doubles the value; the 20 allows for the live value moving
  // between reads.
  EXPECT_NEAR(ReplyReading(d.Read()), 2 * before, 20);
}

}  // namespace
