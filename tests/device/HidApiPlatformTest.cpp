/*
 * Runs the hidapi platform on the real machine, where the attached devices are unknown. The tests
 * therefore check what holds without a Molvik, that two listings agree, and that handles the
 * platform does not hold are refused. Platform availability is asserted before a search or a
 * listing.
 */
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include "DeviceLink.h"
#include "HidApiPlatform.h"

namespace {

bool MolvikAttached() {
  hid_device_info* list = hid_enumerate(MolvikVendorId, MolvikProductId);
  // The comparison comes before the free, since the pointer may not be used afterwards.
  const bool any = list != nullptr;
  hid_free_enumeration(list);
  return any;
}

TEST(HidApiPlatform, NoMolvikGivesTwoAndNoHandle) {
  THidApiPlatform platform;
  ASSERT_TRUE(platform.Available());
  if (MolvikAttached()) GTEST_SKIP() << "a device with the Molvik's ids is attached";
  TDeviceLink link(platform);
  EXPECT_EQ(link.OpenMolvik(), 2);
  EXPECT_EQ(link.DeviceHandle, 0);
  // Commands and reads without a device must be harmless.
  TReportFrame frame{};
  link.SendCommand(BuildSelectCommand(1, 0));
  link.ReadReply(frame);
  EXPECT_EQ(frame, TReportFrame{});
  EXPECT_EQ(link.ReadSerialNumber(), "");
  EXPECT_TRUE(link.ListMolviks().empty());
  // Asking for a serial number changes the reason even though nothing is listed in both cases.
  EXPECT_EQ(link.ExplainOpenFailure("").Kind, TOpenFailure::TKind::NoneListed);
  EXPECT_EQ(link.ExplainOpenFailure("MV-1").Kind, TOpenFailure::TKind::NoSuchSerial);
}

TEST(HidApiPlatform, DescribesTheInterfacesItLists) {
  THidApiPlatform platform;
  ASSERT_TRUE(platform.Available());
  const std::vector<std::string> paths = platform.ListInterfaces();
  const std::vector<THidInterfaceInfo> infos = platform.DescribeInterfaces();
  // Stops the test on a mismatch, because the loop indexes both lists by the same number.
  ASSERT_EQ(infos.size(), paths.size());
  for (std::size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].Path, paths[i]);
}

TEST(HidApiPlatform, UnknownHandlesFail) {
  THidApiPlatform platform;
  THidAttributes a;
  std::u16string s;
  TReportFrame f{};
  EXPECT_EQ(platform.Open("/nonexistent/hidraw"), 0);
  EXPECT_FALSE(platform.GetAttributes(5, a));
  EXPECT_FALSE(platform.GetManufacturerString(5, s));
  EXPECT_FALSE(platform.SetFeature(5, f));
  EXPECT_FALSE(platform.GetFeature(5, f));
  EXPECT_TRUE(platform.DeviceGone(5)) << "a handle the platform does not hold reaches nothing";
  platform.Close(5);
}

}  // namespace
