// Several Molviks on one machine: the listing, the open by serial number, the reason an
// open failed, a unit that goes away and comes back under another node, and the demo
// programs' description of the simulated machine.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "DeviceLink.h"
#include "SimulatedDevice.h"

namespace {

// Units MV-A and MV-B behind an interface of another make.
TSimulatedDevice TwoUnits() {
  // The list ends up as mouse, MV-A, MV-B at indexes 0 to 2, while Unplug and Replug number the
  // units apart from it: MV-B is Interfaces[2] but unit 1. MV-A gets its serial number through
  // index 0 before the mouse is inserted and shifts it.
  TSimulatedDevice sim;
  sim.Interfaces[0].SerialNumber = u"MV-A";
  TSimInterface mouse;
  mouse.Path = "/dev/hidraw-mouse";
  mouse.VendorID = 0x046D;
  sim.Interfaces.insert(sim.Interfaces.begin(), mouse);
  sim.AddUnit(u"MV-B");
  return sim;
}

// A unit this user may not open is still listed with serial number and version; MayOpen alone
// tells the difference.
TEST(UnitChoice, ListsEveryMolvikWithItsIdentityAndAccess) {
  TSimulatedDevice sim = TwoUnits();
  sim.Interfaces[2].AccessDenied = true;
  sim.Interfaces[2].VersionNumber = 0x0203;
  TDeviceLink link(sim);
  const std::vector<TMolvikUnit> units = link.ListMolviks();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].Path, "/dev/hidraw-sim0");
  EXPECT_EQ(units[0].SerialNumber, "MV-A");
  EXPECT_EQ(units[0].Version.Major, 1);
  EXPECT_EQ(units[0].Version.Minor, 2);
  EXPECT_TRUE(units[0].MayOpen);
  EXPECT_EQ(units[1].SerialNumber, "MV-B");
  EXPECT_EQ(units[1].Version.Major, 2);
  EXPECT_EQ(units[1].Version.Minor, 3);
  EXPECT_FALSE(units[1].MayOpen);
  EXPECT_EQ(sim.OpenHandleCount(), 0);
}

// Another device with the shared ids is no Molvik, whether this user may open it or not.
TEST(UnitChoice, DevicesSharingTheIdsAreNotListed) {
  for (const bool denied : {false, true}) {
    TSimulatedDevice sim;
    TSimInterface hobby;
    hobby.Path = "/dev/hidraw-hobby";
    hobby.Manufacturer = u"obdev.at";
    hobby.Product = u"LED blinker";
    hobby.AccessDenied = denied;
    // In front of the Molvik, so that going by ids alone would list it or explain its denied
    // access first.
    sim.Interfaces.insert(sim.Interfaces.begin(), hobby);
    TDeviceLink link(sim);
    const std::vector<TMolvikUnit> units = link.ListMolviks();
    ASSERT_EQ(units.size(), 1u) << denied;
    EXPECT_EQ(units[0].Path, "/dev/hidraw-sim0");
    // Now just the hobby device is left. Even denied, it must not turn the reason into a missing
    // permission.
    sim.Unplug();
    EXPECT_EQ(link.ExplainOpenFailure("").Kind, TOpenFailure::TKind::NoneListed) << denied;
  }
}

// The comparison is exact: "MV-b" fails on case and "MV-" does not work as a prefix. With nothing
// open the serial number reads as empty, which is what the refused rows expect.
TEST(UnitChoice, SerialNumberOpensThatUnitOnlyAndEmptyTheFirst) {
  struct {
    const char* Serial;
    std::int32_t Result;
    const char* Opened;  // the serial read from the open unit
  } cases[] = {
      {"", 0, "MV-A"}, {"MV-A", 0, "MV-A"}, {"MV-B", 0, "MV-B"}, {"MV-b", 2, ""}, {"MV-", 2, ""}};
  for (const auto& c : cases) {
    TSimulatedDevice sim = TwoUnits();
    TDeviceLink link(sim);
    EXPECT_EQ(link.OpenMolvik(c.Serial), c.Result) << c.Serial;
    EXPECT_EQ(link.ReadSerialNumber(), c.Opened) << c.Serial;
    EXPECT_EQ(sim.OpenHandleCount(), c.Result == 0 ? 1 : 0) << c.Serial;
  }
}

// A serial number that cannot be read might be the one asked for, so the answer differs from not
// found. Without a serial number to match, the unit opens normally.
TEST(UnitChoice, UnreadableSerialIsAFailedStringRead) {
  TSimulatedDevice sim;
  sim.Interfaces[0].SerialNumber.reset();
  TDeviceLink link(sim);
  EXPECT_EQ(link.OpenMolvik("MV-A"), OpenResultStringReadFailed);
  EXPECT_EQ(link.OpenMolvik(), OpenResultOk);
}

// Units and Faults are texts as ConfigureDemoDevice takes them, null standing for an unset
// variable. Line is the full message expected for the failure.
struct TFailureCase {
  const char* Name;
  const char* Units;
  const char* Faults;
  const char* Serial;
  TOpenFailure::TKind Kind;
  const char* Line;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TFailureCase; failures then show the name instead of raw bytes.
void PrintTo(const TFailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class OpenFailure : public testing::TestWithParam<TFailureCase> {};

TEST_P(OpenFailure, SaysWhyAsTheListTells) {
  const TFailureCase& c = GetParam();
  TSimulatedDevice sim;
  ConfigureDemoDevice(sim, c.Units, c.Faults);
  TDeviceLink link(sim);
  // The open must have failed before a reason is asked for. ExplainOpenFailure is given the serial
  // number again, so both calls must get the same one.
  ASSERT_NE(link.OpenMolvik(c.Serial), OpenResultOk);
  const TOpenFailure failure = link.ExplainOpenFailure(c.Serial);
  EXPECT_EQ(failure.Kind, c.Kind);
  EXPECT_EQ(OpenFailureLine(failure, c.Serial), c.Line);
}

// "denied" affects the first unit, so the last row asks for MV-A by name. When a serial number is
// given, the reason names it even if no Molvik is listed: SerialAskedNoneListed expects
// NoSuchSerial, not NoneListed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    testing::Values(
        TFailureCase{"NoneListed", "none", nullptr, "", TOpenFailure::TKind::NoneListed,
                     "no Molvik found"},
        TFailureCase{"NoSuchSerial", "MV-A,MV-B", nullptr, "MV-C",
                     TOpenFailure::TKind::NoSuchSerial, "no Molvik with serial number MV-C"},
        TFailureCase{"SerialAskedNoneListed", "none", nullptr, "MV-C",
                     TOpenFailure::TKind::NoSuchSerial, "no Molvik with serial number MV-C"},
        TFailureCase{"NoPermission", nullptr, "denied", "", TOpenFailure::TKind::NoPermission,
                     "/dev/hidraw-sim0: no permission to open it; install the udev rule for the "
                     "Molvik (see the README)"},
        TFailureCase{"NoPermissionForTheOneAsked", "MV-A,MV-B", "denied", "MV-A",
                     TOpenFailure::TKind::NoPermission,
                     "/dev/hidraw-sim0: no permission to open it; install the udev rule for the "
                     "Molvik (see the README)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A handle belongs to the node it was opened on. After the replug the unit is back under another
// path, so the old handle keeps reporting DeviceGone until the link closes it and opens again by
// serial number.
TEST(UnitChoice, ReplugGivesANewNodeAndLeavesOldHandlesDead) {
  TSimulatedDevice sim = TwoUnits();
  TDeviceLink link(sim);
  ASSERT_EQ(link.OpenMolvik("MV-B"), 0);
  const THidHandle old = link.DeviceHandle;
  const std::string oldPath = sim.Interfaces[2].Path;
  sim.Unplug(1);
  TReportFrame frame{};
  EXPECT_EQ(link.ReadReply(frame), TCallResult::DeviceGone);
  EXPECT_EQ(link.SendCommand(BuildSelectCommand(1, 0)), TCallResult::DeviceGone);
  EXPECT_EQ(link.ListMolviks().size(), 1u) << "an unplugged unit is not listed";
  sim.Replug(1);
  EXPECT_NE(sim.Interfaces[2].Path, oldPath);
  EXPECT_EQ(link.ReadReply(frame), TCallResult::DeviceGone) << "the old node stays dead";
  EXPECT_FALSE(sim.Unplugged(0));
  link.CloseDevice();
  EXPECT_EQ(link.OpenMolvik("MV-B"), 0);
  EXPECT_NE(link.DeviceHandle, old);
  EXPECT_EQ(link.ReadReply(frame), TCallResult::Done);
}

// Failed and DeviceGone are kept apart: a stalled unit recovers on the same handle, with no
// reopening, once the stall ends.
TEST(UnitChoice, StalledUnitFailsWithoutBeingGone) {
  TSimulatedDevice sim;
  TDeviceLink link(sim);
  ASSERT_EQ(link.OpenMolvik(), 0);
  sim.Faults.Stalled = true;
  TReportFrame frame{0, 'k', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(link.ReadReply(frame), TCallResult::Failed);
  EXPECT_EQ(frame[1], 'k');
  EXPECT_EQ(link.SendCommand(BuildSelectCommand(1, 0)), TCallResult::Failed);
  sim.Faults.Stalled = false;
  EXPECT_EQ(link.ReadReply(frame), TCallResult::Done);
  link.CloseDevice();
  EXPECT_EQ(link.ReadReply(frame), TCallResult::Failed) << "no device open";
}

// The first select comes at 11000, so the outage {3000, 2000} runs from 14000 up to but not
// including 16000. The steps hit both edges: 13999 works, 14000 is gone, 15999 is still gone,
// 16000 is back.
TEST(UnitChoice, OutagesCountFromTheRecordingsFirstSelect) {
  std::int64_t now = 1000;
  TSimulatedDevice sim;
  sim.ClockMs = [&] { return now; };
  sim.Faults.Outages = {{3000, 2000}};
  TDeviceLink link(sim);
  ASSERT_EQ(link.OpenMolvik(), 0);
  now += 10'000;  // no recording yet: nothing happens
  EXPECT_EQ(link.SendCommand(BuildSelectCommand(1, 0)), TCallResult::Done);
  now += 2999;
  EXPECT_FALSE(sim.Unplugged());
  TReportFrame frame{};
  EXPECT_EQ(link.ReadReply(frame), TCallResult::Done);
  now += 1;
  EXPECT_EQ(link.ReadReply(frame), TCallResult::DeviceGone);
  now += 1999;
  EXPECT_TRUE(link.ListMolviks().empty());
  now += 1;
  ASSERT_EQ(link.ListMolviks().size(), 1u);
  EXPECT_EQ(link.ListMolviks()[0].Path, "/dev/hidraw-sim1");
}

struct TDemoCase {
  const char* Units;
  const char* Faults;
  const char* Error;  // empty: accepted
};

TEST(DemoSetup, ReadsUnitsAndFaultsAndNamesWhatItRefuses) {
  const TDemoCase cases[] = {
      {nullptr, nullptr, ""},
      {"MV-1,-,MV-3", "unplug=20:5,unplug=0.5:0.25,nomarker=0.05,readfail=0.01", ""},
      {nullptr, "wrongchannel=1,late=3,stall,denied", ""},
      {nullptr, "hang=2.5,unplug=1:1", ""},
      {nullptr, "hang", "MOLVIK_DEMO_FAULTS: 'hang' wants a number of 0 or more"},
      {nullptr, "hang=-1", "MOLVIK_DEMO_FAULTS: 'hang=-1' wants a number of 0 or more"},
      {nullptr, "", ""},
      {"MV-1,,MV-3", nullptr, "MOLVIK_DEMO_UNITS: 'MV-1,,MV-3' has an empty serial number"},
      {nullptr, "unplug=20", "MOLVIK_DEMO_FAULTS: 'unplug=20' wants AT:FOR"},
      {nullptr, "unplug=a:5", "MOLVIK_DEMO_FAULTS: 'unplug=a:5' wants a number of 0 or more"},
      {nullptr, "nomarker=1.5", "MOLVIK_DEMO_FAULTS: 'nomarker=1.5' wants a chance from 0 to 1"},
      {nullptr, "readfail=-0.1", "MOLVIK_DEMO_FAULTS: 'readfail=-0.1' wants a number"},
      {nullptr, "late=2.5", "MOLVIK_DEMO_FAULTS: 'late=2.5' wants a whole number"},
      {nullptr, "stall=1", "MOLVIK_DEMO_FAULTS: 'stall=1' is not one of"},
      {nullptr, "unplugg=1:1", "MOLVIK_DEMO_FAULTS: 'unplugg=1:1' is not one of"},
  };
  for (const TDemoCase& c : cases) {
    TSimulatedDevice sim;
    const std::string label =
        std::string(c.Units ? c.Units : "(unset)") + " / " + (c.Faults ? c.Faults : "(unset)");
    try {
      ConfigureDemoDevice(sim, c.Units, c.Faults);
      // Reached when nothing was thrown, so a row that names an error fails here.
      EXPECT_STREQ(c.Error, "") << label;
    } catch (const std::invalid_argument& e) {
      // Needed beside the next check, since an empty Error is a prefix of whatever was thrown.
      EXPECT_NE(*c.Error, 0) << label << ": " << e.what();
      // rfind from position 0 tests for a beginning; rows may leave off the end of a message, as
      // with "is not one of".
      EXPECT_EQ(std::string(e.what()).rfind(c.Error, 0), 0u) << e.what();
    }
  }
}

// A blank in front, a fraction or trailing characters are refused, and so is an empty text, while
// an unset one means 1.
TEST(DemoSetup, SpeedIsAWholeNumberFrom1To1000) {
  const struct {
    const char* Text;
    int Speed;  // 0: refused
  } cases[] = {{nullptr, 1}, {"1", 1},   {"10", 10}, {"1000", 1000}, {"0", 0},  {"1001", 0},
               {"-5", 0},    {"2.5", 0}, {"", 0},    {" 3", 0},      {"3x", 0}, {"fast", 0}};
  for (const auto& c : cases) {
    const std::string label = c.Text ? c.Text : "(unset)";
    try {
      EXPECT_EQ(DemoSpeed(c.Text), c.Speed) << label;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.Speed, 0) << label;
      EXPECT_EQ(std::string(e.what()),
                "MOLVIK_DEMO_SPEED: '" + label + "' wants a whole number from 1 to 1000");
    }
  }
}

TEST(DemoSetup, BuildsTheUnitsAndFaultsAsWritten) {
  TSimulatedDevice sim;
  ConfigureDemoDevice(sim, "MV-1,-,MV-3",
                      "unplug=20:5,unplug=0.5:0.25,nomarker=0.05,late=2,denied,hang=7.5");
  ASSERT_EQ(sim.Interfaces.size(), 3u);
  EXPECT_EQ(sim.Interfaces[0].Path, "/dev/hidraw-sim0");
  EXPECT_EQ(sim.Interfaces[0].SerialNumber, u"MV-1");
  EXPECT_TRUE(sim.Interfaces[0].AccessDenied);
  EXPECT_EQ(sim.Interfaces[1].Path, "/dev/hidraw-sim1");
  EXPECT_FALSE(sim.Interfaces[1].SerialNumber.has_value());
  EXPECT_FALSE(sim.Interfaces[1].AccessDenied);
  EXPECT_EQ(sim.Interfaces[2].SerialNumber, u"MV-3");
  ASSERT_EQ(sim.Faults.Outages.size(), 2u);
  EXPECT_EQ(sim.Faults.Outages[0].AtMs, 20000);
  EXPECT_EQ(sim.Faults.Outages[0].ForMs, 5000);
  EXPECT_EQ(sim.Faults.Outages[1].AtMs, 500);
  EXPECT_EQ(sim.Faults.Outages[1].ForMs, 250);
  EXPECT_DOUBLE_EQ(sim.Faults.NoMarker, 0.05);
  EXPECT_EQ(sim.Faults.ChannelOneDelayReads, 2);
  EXPECT_EQ(sim.Faults.HangAtMs, 7500);
}

}  // namespace
