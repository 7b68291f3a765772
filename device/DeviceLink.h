#pragma once
// Finds and opens the Molvik among the HID interfaces and exchanges 9-byte feature
// reports with it. Every call is blocking and made on the window thread.

#include <cstdint>
#include <string>
#include <vector>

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

// How a feature report went. The protocol judges replies by their marker and channel only;
// the result tells a caller that watches for a lost device whether the call reached it.
enum class TCallResult { Done, Failed, DeviceGone };

// One Molvik the system lists.
struct TMolvikUnit {
  std::string Path;
  std::string SerialNumber;
  TDeviceVersion Version;
  bool MayOpen = true;
};

// Why OpenMolvik found nothing to open, as far as the list of units tells.
struct TOpenFailure {
  enum class TKind { NoneListed, NoSuchSerial, NoPermission, Unknown };
  TKind Kind = TKind::Unknown;
  std::string Path;  // the node that may not be opened
};
// The line that says why, for the user: empty for Unknown.
std::string OpenFailureLine(const TOpenFailure& failure, const std::string& serialNumber);

class TDeviceLink {
 public:
  explicit TDeviceLink(THidPlatform& platform) : FPlatform(platform) {}

  // The one handle of the open device; 0 when none is open. Only OpenDevice (on result 0)
  // writes an open handle; whoever closes it sets it back to 0.
  THidHandle DeviceHandle = 0;

  // Searches the HID interfaces afresh; the first one with both ids and both names wins.
  // An empty Manufacturer or Product accepts the first interface with the ids unread.
  // A non-empty SerialNumber accepts only the interface with that serial number.
  // Handle is written only when the result is 0; no other handle is left open.
  std::int32_t OpenDevice(THidHandle& Handle, std::int32_t VendorId,
                          const std::string& Manufacturer, std::int32_t ProductId,
                          const std::string& Product, const std::string& SerialNumber = {});
  // OpenDevice into DeviceHandle with the Molvik's identity: the unit with this serial
  // number, or the first one found when it is empty.
  std::int32_t OpenMolvik(const std::string& SerialNumber = {});

  // Every Molvik the system lists, in its order, also those this user may not open.
  std::vector<TMolvikUnit> ListMolviks();
  // Called after OpenMolvik(SerialNumber) failed.
  TOpenFailure ExplainOpenFailure(const std::string& SerialNumber);

  // A failed send leaves the device as it was and a failed read leaves the frame as it
  // was; the replies' marker and channel bytes decide what the callers accept.
  TCallResult SendCommand(const TCommandText& Text);
  TCallResult ReadReply(TReportFrame& Frame);
  TDeviceVersion ReadDeviceVersion();
  std::string ReadSerialNumber();

  // Closes DeviceHandle when it is open and sets it to 0.
  void CloseDevice();

  THidPlatform& Platform() { return FPlatform; }

 private:
  // With a wanted serial number, reads the open interface's and compares; a failed read
  // counts as a failed string read of the search.
  bool SerialMatches(THidHandle open, const std::string& wanted, std::int32_t& result);
  TCallResult CallResult(bool done);

  THidPlatform& FPlatform;
};
