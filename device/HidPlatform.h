#pragma once
// The operations the device link needs from the operating system's HID layer.
// One implementation talks to hidapi, another simulates a Molvik, tests script a third.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One HID feature report: byte 0 the report ID (always 0), bytes 1 to 8 the payload.
using TReportFrame = std::array<std::uint8_t, 9>;

// Small non-zero integers; 0 means "no handle".
using THidHandle = std::int32_t;

struct THidAttributes {
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
  std::uint16_t VersionNumber = 0;
};

// What the system tells about one HID interface, read without opening it where it can.
struct THidInterfaceInfo {
  std::string Path;
  THidAttributes Attributes;
  std::u16string Manufacturer;
  std::u16string Product;
  std::u16string SerialNumber;
  // This user may open it for reading and writing (the node's permissions allow it).
  bool MayOpen = true;
};

class THidPlatform {
 public:
  virtual ~THidPlatform() = default;

  // False when the platform's HID functions cannot be obtained at all.
  virtual bool Available() = 0;
  // Device paths of the HID interfaces present now, in the platform's order. An empty path
  // stands for an interface whose path could not be obtained.
  virtual std::vector<std::string> ListInterfaces() = 0;
  // Opens an interface for reading and writing; 0 on failure.
  virtual THidHandle Open(const std::string& path) = 0;
  virtual bool GetAttributes(THidHandle handle, THidAttributes& attributes) = 0;
  // UTF-16 strings; false when the read fails (an empty string is a successful read).
  virtual bool GetManufacturerString(THidHandle handle, std::u16string& text) = 0;
  virtual bool GetProductString(THidHandle handle, std::u16string& text) = 0;
  virtual bool GetSerialNumberString(THidHandle handle, std::u16string& text) = 0;
  // Sends all 9 bytes as a feature report with report ID 0.
  virtual bool SetFeature(THidHandle handle, const TReportFrame& frame) = 0;
  // Fills the frame with the device's feature report; a failed read leaves it as it was.
  virtual bool GetFeature(THidHandle handle, TReportFrame& frame) = 0;
  virtual void Close(THidHandle handle) = 0;

  // After a failed call on the handle: true when the failure said that the device no longer
  // exists (unplugged, or gone in a reset). Platforms that cannot tell say false.
  virtual bool DeviceGone(THidHandle) { return false; }
  // The interfaces present now with their identities. The default opens each one in turn,
  // so an interface it cannot open is listed with MayOpen false and no strings.
  virtual std::vector<THidInterfaceInfo> DescribeInterfaces();
};
