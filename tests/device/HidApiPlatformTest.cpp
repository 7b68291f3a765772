#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include "DeviceLink.h"
#include "HidApiPlatform.h"

namespace {

bool MolvikAttached() {
  hid_device_info* list = hid_enumerate(MolvikVendorId, MolvikProductId);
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
  platform.Close(5);
}

}  // namespace
