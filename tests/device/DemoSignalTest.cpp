// The values the simulated Molvik drives on demand (MOLVIK_DEMO_SIGNAL): how the text is read,
// and that the readings follow it over the recording's time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "DeviceLink.h"
#include "SimulatedDevice.h"

namespace {

struct TParseCase {
  const char* Text;
  // Accepted: the temperature's signal (channel 1) as read, or the voltage's if no temperature.
  TSimSignal::TShape Shape;
  // In the unit of the text, volts or degrees, not yet converted to millivolts.
  double From, To;
  // The text gives seconds, kept here as whole milliseconds: 0.25 becomes 250. ForMs stays 0 for
  // ramp and step, which take no duration.
  std::int64_t AtMs, ForMs;
  const char* Error;  // empty: accepted
};

TEST(DemoSignal, ReadsTheSignalsAndNamesWhatItRefuses) {
  using S = TSimSignal::TShape;
  // The refused rows fill the middle fields with zeros that are not compared. A comma always
  // separates signals, so "step:25,5:32:40" is cut after 25 and the message quotes only that first
  // piece. An exponent is not read as a number, hence the different messages for 2e9 and
  // 2000000000 seconds.
  const TParseCase cases[] = {
      {"temperature=ramp:25:35:60", S::Ramp, 25, 35, 60000, 0, ""},
      {"temperature=step:-10.5:32:40", S::Step, -10.5, 32, 40000, 0, ""},
      {"voltage=spike:2.5:4.8:30:2", S::Spike, 2.5, 4.8, 30000, 2000, ""},
      {"voltage=ramp:0:65.535:0.25", S::Ramp, 0, 65.535, 250, 0, ""},
      // Both separators; an empty part is skipped as in MOLVIK_DEMO_FAULTS.
      {"voltage=step:1:2:3;temperature=spike:20:50:1:0.5,", S::Spike, 20, 50, 1000, 500, ""},
      {"temp=ramp:25:35:60", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temp=ramp:25:35:60' is not one of voltage=SIGNAL, temperature=SIGNAL"},
      {"voltage", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage' is not one of voltage=SIGNAL, temperature=SIGNAL"},
      {"voltage=saw:1:2:3", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=saw:1:2:3' wants ramp:FROM:TO:SECONDS, step:FROM:TO:AT or "
       "spike:FROM:TO:AT:FOR"},
      {"temperature=ramp:25:35", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=ramp:25:35' wants ramp:FROM:TO:SECONDS"},
      {"temperature=step:25:32:40:1", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=step:25:32:40:1' wants step:FROM:TO:AT"},
      {"voltage=spike:2.5:4.8:30", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=spike:2.5:4.8:30' wants spike:FROM:TO:AT:FOR"},
      {"temperature=step:25,5:32:40", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=step:25' wants step:FROM:TO:AT"},
      {"temperature=step:warm:32:40", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=step:warm:32:40' wants a number of degrees"},
      {"voltage=step:2.5:4.8V:40", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=step:2.5:4.8V:40' wants a number of volts"},
      {"voltage=step:-1:2:3", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=step:-1:2:3' wants volts from 0 to 65.535"},
      {"voltage=step:1:65.536:3", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=step:1:65.536:3' wants volts from 0 to 65.535"},
      // 400 mV at the default calibration is -10 degrees; below -50 the reading would be negative.
      {"temperature=ramp:-51:20:5", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=ramp:-51:20:5' wants degrees the device can report (a "
       "reading from 0 to 65535 mV)"},
      {"temperature=step:25:32:-1", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=step:25:32:-1' wants a number of 0 or more"},
      {"voltage=spike:1:2:3:2e9", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=spike:1:2:3:2e9' wants a number of 0 or more"},
      {"voltage=spike:1:2:3:2000000000", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'voltage=spike:1:2:3:2000000000' wants fewer seconds"},
      {"temperature=step:1:2:3;temperature=step:4:5:6", S::Ramp, 0, 0, 0, 0,
       "MOLVIK_DEMO_SIGNAL: 'temperature=step:4:5:6' drives a value a second time"},
  };
  for (const TParseCase& c : cases) {
    TSimulatedDevice sim;
    try {
      ConfigureDemoDevice(sim, nullptr, nullptr, c.Text);
      // Reached only if nothing was thrown, so a text that should have been refused fails here. An
      // accepted text that throws fails in the handler instead, where the message is compared with
      // "".
      ASSERT_STREQ(c.Error, "") << c.Text;
      // Temperature goes first: in the row that drives both values, it is the spike that is
      // compared, not the voltage's step.
      const std::optional<TSimSignal>& s =
          sim.Signals.Temperature ? sim.Signals.Temperature : sim.Signals.Voltage;
      ASSERT_TRUE(s.has_value()) << c.Text;
      EXPECT_EQ(s->Shape, c.Shape) << c.Text;
      EXPECT_DOUBLE_EQ(s->From, c.From) << c.Text;
      EXPECT_DOUBLE_EQ(s->To, c.To) << c.Text;
      EXPECT_EQ(s->AtMs, c.AtMs) << c.Text;
      EXPECT_EQ(s->ForMs, c.ForMs) << c.Text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.Error) << c.Text;
    }
  }
}

TEST(DemoSignal, UnsetOrEmptyDrivesNothing) {
  // The last text consists of empty parts only, which are skipped and so count as no signal.
  for (const char* text : {static_cast<const char*>(nullptr), "", ",;"}) {
    TSimulatedDevice sim;
    ConfigureDemoDevice(sim, nullptr, nullptr, text);
    EXPECT_FALSE(sim.Signals.Voltage.has_value());
    EXPECT_FALSE(sim.Signals.Temperature.has_value());
  }
}

// The readings of channel 0 (a sample) and channel 1 (live) at a time after the recording's
// first select, as the run asks for them.
struct TReadingCase {
  const char* Signal;
  std::int64_t AtMs;
  int Channel;
  std::uint16_t Reading;
};

// A simulated device behind an open link, with a clock that moves only when a test changes Now.
// Minutes of recording therefore pass without waiting, and each reading belongs to an exact
// millisecond.
class DrivenReadings : public testing::Test {
 protected:
  // Not 0, so that time counted from the clock instead of from the recording's start would show: a
  // ramp from 25 to 35 over 60 s would begin at 758 mV instead of 750.
  std::int64_t Now = 5000;
  TSimulatedDevice Sim;
  // Declared after Sim, which it is built on, so it is also destroyed first.
  TDeviceLink Link{Sim};

  void SetUp() override {
    Sim.ClockMs = [this] { return Now; };
    ASSERT_EQ(Link.OpenMolvik(), OpenResultOk);
  }
  // Sends one select and returns the reading of its reply. Read(0) selects in sample mode and
  // thereby starts the recording if it has not started; Read(1) selects in live mode and leaves
  // the signal's time at zero until then.
  std::uint16_t Read(int channel) {
    Link.SendCommand(BuildSelectCommand(channel == 0 ? SelectModeSample : SelectModeLive, channel));
    TReportFrame frame{};
    EXPECT_EQ(Link.ReadReply(frame), TCallResult::Done);
    EXPECT_TRUE(IsReadyReplyFor(frame, channel));
    return ReplyReading(frame);
  }
};

TEST_F(DrivenReadings, FollowTheSignalOverTheRecordingsTime) {
  // At 15 s the first ramp has done a quarter of its way: 27.5 degrees, or 500 + 275 = 775 mV. A
  // step takes its new value at exactly AT. A spike includes its first millisecond and excludes
  // its end, 30000 + 2000 = 32000. Voltages are rounded to whole millivolts, so 1.2346 V reads
  // 1235.
  const TReadingCase cases[] = {
      // 25 to 35 degrees over 60 s: 750 to 850 mV at 500 mV and 10 mV per degree, then held.
      {"temperature=ramp:25:35:60", 0, 1, 750},
      {"temperature=ramp:25:35:60", 15000, 1, 775},
      {"temperature=ramp:25:35:60", 59900, 1, 850},  // 849.83, rounded
      {"temperature=ramp:25:35:60", 60000, 1, 850},
      {"temperature=ramp:25:35:60", 3600000, 1, 850},
      {"temperature=ramp:35:25:10", 5000, 1, 800},  // down as well
      {"temperature=step:25:32:40", 39999, 1, 750},
      {"temperature=step:25:32:40", 40000, 1, 820},
      {"temperature=step:0:-12.5:1", 1000, 1, 375},
      {"voltage=spike:2.5:4.8:30:2", 29999, 0, 2500},
      {"voltage=spike:2.5:4.8:30:2", 30000, 0, 4800},
      {"voltage=spike:2.5:4.8:30:2", 31999, 0, 4800},
      {"voltage=spike:2.5:4.8:30:2", 32000, 0, 2500},
      {"voltage=ramp:1:2:0", 0, 0, 2000},  // no time to ramp: at once
      {"voltage=step:1.2346:3:10", 0, 0, 1235},
  };
  for (const TReadingCase& c : cases) {
    // A new device and link for each row, since a recording already started would keep its own
    // zero of time. Now is shared and runs on from row to row, which is why times are taken
    // relative to start.
    TSimulatedDevice sim;
    sim.ClockMs = [this] { return Now; };
    ConfigureDemoDevice(sim, nullptr, nullptr, c.Signal);
    TDeviceLink link(sim);
    ASSERT_EQ(link.OpenMolvik(), OpenResultOk);
    const std::int64_t start = Now;
    // The reply to this select is not read. The one read below must belong to the second select,
    // which the rows of channel 1 check through IsReadyReplyFor.
    link.SendCommand(BuildSelectCommand(SelectModeSample, 0));  // the recording starts
    Now = start + c.AtMs;
    link.SendCommand(
        BuildSelectCommand(c.Channel == 0 ? SelectModeSample : SelectModeLive, c.Channel));
    TReportFrame frame{};
    ASSERT_EQ(link.ReadReply(frame), TCallResult::Done);
    EXPECT_TRUE(IsReadyReplyFor(frame, c.Channel)) << c.Signal;
    EXPECT_EQ(ReplyReading(frame), c.Reading) << c.Signal << " at " << c.AtMs << " ms";
  }
}

TEST_F(DrivenReadings, TimeStandsAtZeroUntilTheRecordingStarts) {
  ConfigureDemoDevice(Sim, nullptr, nullptr, "temperature=step:25:32:1");
  // Far beyond the step at 1 s, yet it must not count, as no sample has been selected.
  Now += 60000;
  Link.SendCommand(BuildSelectCommand(SelectModeLive, 1));
  TReportFrame frame{};
  Link.ReadReply(frame);
  EXPECT_EQ(ReplyReading(frame), 750) << "the live value before Start is the signal's first";
  Read(0);  // the recording starts
  // The step is due 1000 ms after Read(0): at 999 ms the old value still holds, and one more
  // millisecond brings 500 + 10 * 32 = 820 mV.
  Now += 999;
  EXPECT_EQ(Read(1), 750);
  Now += 1;
  EXPECT_EQ(Read(1), 820);
}

TEST_F(DrivenReadings, TemperatureIsReportedForTheCalibrationGiven) {
  // What the run shows for a reading is (reading - offset) / sensitivity.
  Sim.Signals.TempOffset = 400;
  // Negative, so a warmer value gives a lower reading. The calibration is set before the signal is
  // configured because the range check uses it: -100 degrees is 700 mV here but would be -500 mV
  // at the default.
  Sim.Signals.TempSensitivity = -3;
  // A step at 0 s is already at its second value while time stands at zero, so no recording has to
  // be started.
  ConfigureDemoDevice(Sim, nullptr, nullptr, "temperature=step:-100:20:0");
  EXPECT_EQ(Read(1), 340);  // 400 - 3 * 20
  TSimulatedDevice other;
  other.Signals.TempOffset = 400;
  other.Signals.TempSensitivity = -3;
  EXPECT_THROW(ConfigureDemoDevice(other, nullptr, nullptr, "temperature=step:200:0:0"),
               std::invalid_argument)
      << "400 - 3 * 200 is below what the device can report";
  // The device that refused the last text still takes another: -50 degrees is 550 mV and 0 degrees
  // is 400 mV.
  EXPECT_NO_THROW(ConfigureDemoDevice(other, nullptr, nullptr, "temperature=step:-50:0:0"));
}

TEST_F(DrivenReadings, DrivenValueIgnoresTheMultiplierAndTheOtherChannelKeepsItsWaves) {
  // Both ends are equal, so the voltage is a constant 3300 mV, whatever the time.
  ConfigureDemoDevice(Sim, nullptr, nullptr, "voltage=step:3.3:3.3:0");
  // 2000 doubles a value, as the temperature below shows. Applied to the driven voltage it would
  // give 6600.
  Link.SendCommand(BuildMultiplierCommand(0, 2000));
  Link.SendCommand(BuildMultiplierCommand(1, 2000));
  bool temperatureMoves = false;
  std::uint16_t firstTemperature = 0;
  // Now stands still throughout, so changes in the temperature come from one select to the next
  // and not from passing time.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Read(0), 3300);
    const std::uint16_t t = Read(1);
    EXPECT_NEAR(t, 1500, 80) << "undriven: about 750 mV, doubled";
    if (i == 0) firstTemperature = t;
    // One reading that differs from the first is enough, and later equal ones do not clear it.
    temperatureMoves |= t != firstTemperature;
  }
  EXPECT_TRUE(temperatureMoves) << "the undriven channel keeps its noise";
}

}  // namespace
