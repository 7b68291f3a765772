#pragma once
// Finds and opens the Molvik among the HID interfaces and exchanges 9-byte feature
// reports with it. Every call is blocking and made on the window thread.

#include <cstdint>
#include <string>

#include "Commands.h"
#include "HidPlatform.h"

// The identity the callers pass to OpenDevice.
constexpr std::int32_t MolvikVendorId = 0x16C0;   // 5824
constexpr std::int32_t MolvikProductId = 0x05DF;  // 1503
inline const std::string MolvikManufacturer = "Zel";
inline const std::string MolvikProduct = "Molvik";

// OpenDevice result codes.
constexpr std::int32_t OpenResultOk = 0;
constexpr std::int32_t OpenResultStringReadFailed = 1;
constexpr std::int32_t OpenResultNotFound = 2;

// Device strings are read into 514-byte buffers: at most 257 UTF-16 units.
constexpr std::size_t DeviceStringUnits = 257;

struct TDeviceVersion {
  int Major = 0;
  int Minor = 0;
};

class TDeviceLink {
 public:
  explicit TDeviceLink(THidPlatform& platform) : FPlatform(platform) {}

  // The one handle of the open device; 0 when none is open. Only OpenDevice (on result 0)
  // writes an open handle; whoever closes it sets it back to 0.
  THidHandle DeviceHandle = 0;

  // Searches the HID interfaces afresh; the first one with both ids and both names wins.
  // An empty Manufacturer or Product accepts the first interface with the ids unread.
  // Handle is written only when the result is 0; no other handle is left open.
  std::int32_t OpenDevice(THidHandle& Handle, std::int32_t VendorId,
                          const std::string& Manufacturer, std::int32_t ProductId,
                          const std::string& Product);
  // OpenDevice into DeviceHandle with the Molvik's identity.
  std::int32_t OpenMolvik();

  // Failures of these are not reported, by design of the protocol: the replies' marker
  // and channel bytes decide what the callers accept.
  void SendCommand(const TCommandText& Text);
  void ReadReply(TReportFrame& Frame);
  TDeviceVersion ReadDeviceVersion();
  std::string ReadSerialNumber();

  // Closes DeviceHandle when it is open and sets it to 0.
  void CloseDevice();

  THidPlatform& Platform() { return FPlatform; }

 private:
  THidPlatform& FPlatform;
};
