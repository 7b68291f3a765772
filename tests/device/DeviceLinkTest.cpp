/*
 * Drives TDeviceLink against a simulated device to pin down which interface the search accepts,
 * what it returns, and how reads and commands behave with and without an open handle. A test sets
 * up the simulator, passes it to the link directly or through a TRecordingPlatform that notes
 * opened paths, string reads and sent frames, then checks both sides. Changing the simulator
 * between two calls is how a device is swapped, unplugged or made to fail while the link lives on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CaseName.h"
#include "DeviceLink.h"
#include "RecordingPlatform.h"
#include "SimulatedDevice.h"

namespace {

// The ids stay at the TSimInterface defaults, which the search accepts, so rows built from this
// are decided by their strings.
TSimInterface Iface(const std::string& path, std::u16string manufacturer, std::u16string product,
                    bool molvik = false) {
  TSimInterface i;
  i.Path = path;
  i.Manufacturer = std::move(manufacturer);
  i.Product = std::move(product);
  i.IsMolvik = molvik;
  return i;
}

// The names match and the ids do not, so a search that skipped the id check would accept it.
TSimInterface OtherIds(const std::string& path) {
  TSimInterface i = Iface(path, u"Zel", u"Molvik");
  i.VendorID = 0x046D;
  i.ProductID = 0xC52B;
  return i;
}

// An empty optional makes the string read fail, which is different from a string that reads as
// empty. True picks the manufacturer, false the product.
TSimInterface Unreadable(const std::string& path, bool manufacturer) {
  TSimInterface i = Iface(path, u"Zel", u"Molvik");
  (manufacturer ? i.Manufacturer : i.Product).reset();
  return i;
}

struct TSearchCase {
  const char* Name;
  std::vector<TSimInterface> Interfaces;
  std::string Manufacturer;
  std::string Product;
  // 0 for an accepted interface, 1 when none matched but a string could not be read, 2 when
  // nothing matched.
  std::int32_t Result;
  std::string AcceptedPath;  // empty when none is accepted
  // A full comparison costs two reads, manufacturer then product, so the count shows where the
  // search broke off.
  int StringReads;           // -1: not checked
};

class Search : public testing::TestWithParam<TSearchCase> {};

TEST_P(Search, FindsTheRightInterfaceAndLeavesNoHandleOpen) {
  const TSearchCase& c = GetParam();
  TSimulatedDevice sim;
  sim.Interfaces = c.Interfaces;
  TRecordingPlatform recorded(sim);
  TDeviceLink link(recorded);

  THidHandle handle = 777;  // written only on success
  const std::int32_t result =
      link.OpenDevice(handle, MolvikVendorId, c.Manufacturer, MolvikProductId, c.Product);

  EXPECT_EQ(result, c.Result);
  // On failure the handle keeps its 777, and candidates opened for a look must have been closed
  // again.
  if (c.AcceptedPath.empty()) {
    EXPECT_EQ(handle, 777);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
  } else {
    EXPECT_NE(handle, 777);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(sim.OpenHandleCount(), 1);
    ASSERT_FALSE(recorded.OpenedPaths.empty());
    EXPECT_EQ(recorded.OpenedPaths.back(), c.AcceptedPath);
    // The search stops at the first accepted interface.
    const auto later = std::find_if(c.Interfaces.begin(), c.Interfaces.end(),
                                    [&](const auto& i) { return i.Path == c.AcceptedPath; });
    // AcceptedPath has to be a path from the row, so that later + 1 is at most end(). For
    // TwoMatchesFirstWins the loop checks just "second".
    for (auto it = later + 1; it != c.Interfaces.end(); ++it)
      EXPECT_EQ(std::count(recorded.OpenedPaths.begin(), recorded.OpenedPaths.end(), it->Path), 0)
          << it->Path << " was opened after the accepted interface";
  }
  if (c.StringReads >= 0) {
    EXPECT_EQ(recorded.StringReads, c.StringReads);
  }
}

TSimInterface FailsToOpen(const std::string& path) {
  TSimInterface i = Iface(path, u"Zel", u"Molvik");
  i.OpenFails = true;
  return i;
}

// Without attributes there are no ids to compare, so it is passed over before a string is read.
TSimInterface NoAttributes(const std::string& path) {
  TSimInterface i = Iface(path, u"Zel", u"Molvik");
  i.AttributesFail = true;
  return i;
}

// With either wanted name empty, the first interface with the right ids is taken and no string is
// read. An unreadable string does not end the search: UnreadableThenLaterMatch reads one string of
// "a" and two of "m", 3 in all, and returns 0. Without a later match the 1 survives further
// mismatches. A failed open, missing attributes or an empty path leave the result at 2. The
// "Zel\0xx" row passes its length of 6, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    DeviceLink, Search,
    testing::Values(
        TSearchCase{
            "OnlyTheMolvik", {Iface("m", u"Zel", u"Molvik", true)}, "Zel", "Molvik", 0, "m", 2},
        TSearchCase{"OtherDevicesAround",
                    {OtherIds("a"), Iface("b", u"Zel", u"Thermo"),
                     Iface("m", u"Zel", u"Molvik", true), OtherIds("z")},
                    "Zel",
                    "Molvik",
                    0,
                    "m",
                    -1},
        TSearchCase{"EmptyManufacturerTakesFirstWithIds",
                    {OtherIds("a"), Iface("b", u"Acme", u"Gadget"), Iface("m", u"Zel", u"Molvik")},
                    "",
                    "Molvik",
                    0,
                    "b",
                    0},
        TSearchCase{"EmptyProductTakesFirstWithIds",
                    {Iface("b", u"Acme", u"Gadget"), Iface("m", u"Zel", u"Molvik")},
                    "Zel",
                    "",
                    0,
                    "b",
                    0},
        TSearchCase{"CaseCounts",
                    {Iface("a", u"Zel", u"molvik"), Iface("b", u"ZEL", u"Molvik")},
                    "Zel",
                    "Molvik",
                    2,
                    "",
                    -1},
        TSearchCase{"TrailingCharactersCount",
                    {Iface("a", u"Zel", u"Molvik2"), Iface("b", u"Zel ", u"Molvik"),
                     Iface("c", u"Zel", u"Molvi")},
                    "Zel",
                    "Molvik",
                    2,
                    "",
                    -1},
        TSearchCase{"StringUpToFirstNul",
                    {Iface("a", std::u16string(u"Zel\0xx", 6), u"Molvik")},
                    "Zel",
                    "Molvik",
                    0,
                    "a",
                    2},
        TSearchCase{"TwoMatchesFirstWins",
                    {Iface("first", u"Zel", u"Molvik"), Iface("second", u"Zel", u"Molvik")},
                    "Zel",
                    "Molvik",
                    0,
                    "first",
                    2},
        TSearchCase{
            "UnreadableManufacturerOnly", {Unreadable("a", true)}, "Zel", "Molvik", 1, "", 1},
        TSearchCase{"UnreadableProductOnly", {Unreadable("a", false)}, "Zel", "Molvik", 1, "", 2},
        TSearchCase{"UnreadableThenLaterMatch",
                    {Unreadable("a", true), Iface("m", u"Zel", u"Molvik")},
                    "Zel",
                    "Molvik",
                    0,
                    "m",
                    3},
        TSearchCase{"UnreadableStaysOneAfterMismatches",
                    {Unreadable("a", true), Iface("b", u"Zel", u"Other"), OtherIds("c")},
                    "Zel",
                    "Molvik",
                    1,
                    "",
                    -1},
        TSearchCase{"NoInterfaces", {}, "Zel", "Molvik", 2, "", 0},
        TSearchCase{"SkippedWithoutTrace",
                    {FailsToOpen("a"), NoAttributes("b"), Iface("", u"Zel", u"Molvik")},
                    "Zel",
                    "Molvik",
                    2,
                    "",
                    0},
        TSearchCase{"SkippedThenMatch",
                    {FailsToOpen("a"), NoAttributes("b"), Iface("m", u"Zel", u"Molvik")},
                    "Zel",
                    "Molvik",
                    0,
                    "m",
                    2}),
    [](const auto& info) { return std::string(info.param.Name); });

// A fruitless search also gives 2, so the empty OpenedPaths is what shows that none was begun.
TEST(DeviceLink, PlatformMissingGivesTwoWithoutSearching) {
  TSimulatedDevice sim;
  sim.PlatformAvailable = false;
  TRecordingPlatform recorded(sim);
  TDeviceLink link(recorded);
  EXPECT_EQ(link.OpenMolvik(), 2);
  EXPECT_EQ(link.DeviceHandle, 0);
  EXPECT_TRUE(recorded.OpenedPaths.empty());
}

// Neither a success nor a failure is remembered: the result follows what is plugged in at the
// moment of the call.
TEST(DeviceLink, EachCallSearchesAfresh) {
  TSimulatedDevice sim;
  TDeviceLink link(sim);
  ASSERT_EQ(link.OpenMolvik(), 0);
  link.CloseDevice();
  EXPECT_EQ(link.DeviceHandle, 0);
  sim.Unplug();
  EXPECT_EQ(link.OpenMolvik(), 2);
  sim.Replug();
  EXPECT_EQ(link.OpenMolvik(), 0);
  EXPECT_EQ(sim.OpenHandleCount(), 1);
}

// High byte major, low byte minor, both read as plain binary: 0x0110 is 1 and 16, not 1 and 10 as
// decimal-coded digits would give.
TEST(DeviceLink, VersionBytesAreShownAsDecimalNumbers) {
  struct {
    std::uint16_t Number;
    int Major, Minor;
  } cases[] = {{0x0110, 1, 16}, {0x0102, 1, 2}, {0x010A, 1, 10}, {0xFF00, 255, 0}};
  for (const auto& c : cases) {
    TSimulatedDevice sim;
    sim.Interfaces[0].VersionNumber = c.Number;
    TDeviceLink link(sim);
    ASSERT_EQ(link.OpenMolvik(), 0);
    const TDeviceVersion v = link.ReadDeviceVersion();
    EXPECT_EQ(v.Major, c.Major) << std::hex << c.Number;
    EXPECT_EQ(v.Minor, c.Minor) << std::hex << c.Number;
  }
}

TEST(DeviceLink, FailedIdentityReadsGiveZeroVersionAndEmptySerial) {
  TSimulatedDevice sim;
  TSimInterface second = sim.Interfaces[0];
  second.Path = "second";
  second.SerialNumber.reset();
  sim.Interfaces.push_back(second);
  TDeviceLink link(sim);

  ASSERT_EQ(link.OpenMolvik(), 0);
  EXPECT_EQ(link.ReadSerialNumber(), "MV-000417");
  link.CloseDevice();

  // Now only the second device is there: its serial read fails and must not repeat the first's.
  sim.Interfaces.erase(sim.Interfaces.begin());
  ASSERT_EQ(link.OpenMolvik(), 0);
  EXPECT_EQ(link.ReadSerialNumber(), "");
  sim.Unplug();
  const TDeviceVersion v = link.ReadDeviceVersion();
  EXPECT_EQ(v.Major, 0);
  EXPECT_EQ(v.Minor, 0);
}

TEST(DeviceLink, SerialIsCutAtNulOrAfter257Units) {
  TSimulatedDevice sim;
  TDeviceLink link(sim);
  sim.Interfaces[0].SerialNumber = std::u16string(300, u'7');
  ASSERT_EQ(link.OpenMolvik(), 0);
  EXPECT_EQ(link.ReadSerialNumber(), std::string(257, '7'));
  // Changed while the device is open: the serial is read anew at each call. The length 5 keeps the
  // NUL and "CD" in the string, so the cut is really tested.
  sim.Interfaces[0].SerialNumber = std::u16string(u"AB\0CD", 5);
  EXPECT_EQ(link.ReadSerialNumber(), "AB");
  sim.Interfaces[0].SerialNumber = u"Nr. \u00e9\u20ac";  // non-ASCII reaches the display as UTF-8
  // U+00E9 becomes the two bytes C3 A9, U+20AC the three bytes E2 82 AC.
  EXPECT_EQ(link.ReadSerialNumber(), "Nr. \xc3\xa9\xe2\x82\xac");
}

TEST(DeviceLink, FailedReadLeavesTheFrameAsItWas) {
  TSimulatedDevice sim;
  TDeviceLink link(sim);
  ASSERT_EQ(link.OpenMolvik(), 0);
  // Mostly values other than zero, so a buffer cleared or partly filled before the failure would
  // show.
  TReportFrame frame{0, '+', 1, 2, 3, 4, 0, 9, 9};
  const TReportFrame before = frame;
  sim.Faults.ReadFails = 1.0;
  link.ReadReply(frame);
  EXPECT_EQ(frame, before);
}

TEST(DeviceLink, CommandsWithoutDeviceGoNowhere) {
  TSimulatedDevice sim;
  TRecordingPlatform recorded(sim);
  TDeviceLink link(recorded);
  TReportFrame frame{};
  link.SendCommand(BuildSelectCommand(1, 0));
  link.ReadReply(frame);
  link.CloseDevice();
  EXPECT_EQ(frame, TReportFrame{});
  EXPECT_TRUE(recorded.SentFrames.empty());
  EXPECT_EQ(link.DeviceHandle, 0);
}

TEST(DeviceLink, SendCommandSendsTheFrameOnTheOpenHandle) {
  TSimulatedDevice sim;
  TRecordingPlatform recorded(sim);
  TDeviceLink link(recorded);
  ASSERT_EQ(link.OpenMolvik(), 0);
  link.SendCommand(BuildConfigureCommand(15, 5, 30));
  ASSERT_EQ(recorded.SentFrames.size(), 1u);
  // 15 is 0x0F and 30 is 0x1E. The extra parentheses keep the macro from splitting the braced list
  // at its commas.
  EXPECT_EQ(recorded.SentFrames.back(), (TReportFrame{0, 0x44, 0x0F, 5, 0x1E, 0, 0, 0, 0}));
}

}  // namespace
