/*
 * Searches the HID interfaces for a matching device and carries commands and replies over the one
 * handle kept in DeviceHandle. OpenMolvik passes the fixed identity to OpenDevice, which fills
 * that handle; sending, reading and closing then work on it and do no device call while it is 0.
 * After a failed open, ExplainOpenFailure makes its own pass over ListMolviks, and OpenFailureLine
 * turns the finding into text.
 */
#include "DeviceLink.h"

#include <algorithm>

#include "TextCodec.h"

namespace {

// A device string as the host sees it: up to the first NUL, at most 257 units.
std::u16string DeviceString(const std::u16string& raw) {
  std::size_t n = raw.find(u'\0');
  if (n == std::u16string::npos) n = raw.size();
  return raw.substr(0, std::min(n, DeviceStringUnits));
}

}  // namespace

// At most one interface is open at a time: the local handle holds the one being tried, and a
// rejected one is closed by the next pass or after the loop. A failed string read is remembered in
// result and outlasts later plain mismatches, so the caller can tell it from finding nothing.
std::int32_t TDeviceLink::OpenDevice(THidHandle& Handle, std::int32_t VendorId,
                                     const std::string& Manufacturer, std::int32_t ProductId,
                                     const std::string& Product, const std::string& SerialNumber) {
  if (!FPlatform.Available()) return OpenResultNotFound;

  const std::u16string wantManufacturer = Utf8ToUtf16(Manufacturer);
  const std::u16string wantProduct = Utf8ToUtf16(Product);
  const std::vector<std::string> paths = FPlatform.ListInterfaces();

  std::int32_t result = OpenResultOk;
  bool accepted = false;
  THidHandle open = 0;
  for (std::size_t index = 0; index < paths.size() && !accepted; ++index) {
    // A handle of the previous, rejected interface is closed before the next is tried.
    if (open != 0) {
      FPlatform.Close(open);
      open = 0;
    }
    if (paths[index].empty()) continue;
    open = FPlatform.Open(paths[index]);
    if (open == 0) continue;

    THidAttributes attributes;
    // The ids are compared first, so strings are requested only from devices whose ids match.
    if (!FPlatform.GetAttributes(open, attributes) ||
        static_cast<std::int32_t>(attributes.VendorID) != VendorId ||
        static_cast<std::int32_t>(attributes.ProductID) != ProductId)
      continue;

    if (Manufacturer.empty() || Product.empty()) {
      accepted = SerialMatches(open, SerialNumber, result);
      continue;
    }

    std::u16string text;
    if (!FPlatform.GetManufacturerString(open, text)) {
      result = OpenResultStringReadFailed;
      continue;
    }
    // A different name is an ordinary mismatch and leaves result alone, unlike a failed read.
    if (DeviceString(text) != wantManufacturer) continue;

    text.clear();
    if (!FPlatform.GetProductString(open, text)) {
      result = OpenResultStringReadFailed;
      continue;
    }
    // The serial number is read only once the product matches, so another product's unreadable
    // serial number is not reported as a failure.
    accepted = DeviceString(text) == wantProduct && SerialMatches(open, SerialNumber, result);
  }

  // Success overrides a read failure noted on an earlier interface.
  if (accepted) {
    Handle = open;
    return OpenResultOk;
  }
  // The last interface tried may have been rejected with no further pass to close it.
  if (open != 0) FPlatform.Close(open);
  return result == OpenResultStringReadFailed ? OpenResultStringReadFailed : OpenResultNotFound;
}

bool TDeviceLink::SerialMatches(THidHandle open, const std::string& wanted, std::int32_t& result) {
  // Nothing is read when no serial number is wanted, so a unit that cannot report one is still
  // accepted.
  if (wanted.empty()) return true;
  std::u16string text;
  if (!FPlatform.GetSerialNumberString(open, text)) {
    result = OpenResultStringReadFailed;
    return false;
  }
  return Utf16ToUtf8(DeviceString(text)) == wanted;
}

// A successful open overwrites DeviceHandle without closing what it held, so CloseDevice belongs
// before a second call.
std::int32_t TDeviceLink::OpenMolvik(const std::string& SerialNumber) {
  return OpenDevice(DeviceHandle, MolvikVendorId, MolvikManufacturer, MolvikProductId,
                    MolvikProduct, SerialNumber);
}

std::vector<TMolvikUnit> TDeviceLink::ListMolviks() {
  std::vector<TMolvikUnit> units;
  if (!FPlatform.Available()) return units;
  const std::u16string manufacturer = Utf8ToUtf16(MolvikManufacturer);
  const std::u16string product = Utf8ToUtf16(MolvikProduct);
  for (const THidInterfaceInfo& info : FPlatform.DescribeInterfaces()) {
    if (info.Attributes.VendorID != MolvikVendorId || info.Attributes.ProductID != MolvikProductId)
      continue;
    // The ids are shared by many devices: the strings decide. Only a node that may not be
    // opened and whose strings the system did not tell counts by its ids alone.
    const bool namesUnknown = !info.MayOpen && info.Manufacturer.empty() && info.Product.empty();
    // The names are cut by DeviceString just as in OpenDevice, so both apply the same comparison.
    if (!namesUnknown &&
        (DeviceString(info.Manufacturer) != manufacturer || DeviceString(info.Product) != product))
      continue;
    // The high byte of the version is the major number and the low byte the minor: 0x0102 gives 1
    // and 2.
    units.push_back({info.Path,
                     Utf16ToUtf8(DeviceString(info.SerialNumber)),
                     {info.Attributes.VersionNumber >> 8, info.Attributes.VersionNumber & 0xFF},
                     info.MayOpen});
  }
  return units;
}

TOpenFailure TDeviceLink::ExplainOpenFailure(const std::string& SerialNumber) {
  using TKind = TOpenFailure::TKind;
  const std::vector<TMolvikUnit> units = ListMolviks();
  bool serialListed = false;
  for (const TMolvikUnit& unit : units) {
    // An unreadable serial number may be the one asked for.
    const bool candidate = SerialNumber.empty() || unit.SerialNumber == SerialNumber ||
                           (!unit.MayOpen && unit.SerialNumber.empty());
    if (!candidate) continue;
    serialListed = true;
    // The first candidate without permission settles the answer, even if a later candidate may be
    // opened.
    if (!unit.MayOpen) return {TKind::NoPermission, unit.Path};
  }
  // Tested before the empty list, so a wanted serial number gives NoSuchSerial even when no unit
  // is listed; NoneListed arises only for an empty SerialNumber.
  if (!SerialNumber.empty() && !serialListed) return {TKind::NoSuchSerial, {}};
  if (units.empty()) return {TKind::NoneListed, {}};
  // A candidate is listed and may be opened, so the list does not explain the failure.
  return {TKind::Unknown, {}};
}

std::string OpenFailureLine(const TOpenFailure& failure, const std::string& serialNumber) {
  switch (failure.Kind) {
    case TOpenFailure::TKind::NoneListed:
      return "no Molvik found";
    case TOpenFailure::TKind::NoSuchSerial:
      return "no Molvik with serial number " + serialNumber;
    case TOpenFailure::TKind::NoPermission:
      return failure.Path +
             ": no permission to open it; install the udev rule for the Molvik (see the README)";
    case TOpenFailure::TKind::Unknown:
      break;
  }
  return {};
}

// Call it directly after the platform call it judges: DeviceGone is asked only on failure and
// refers to the last failure on the handle.
TCallResult TDeviceLink::CallResult(bool done) {
  if (done) return TCallResult::Done;
  return FPlatform.DeviceGone(DeviceHandle) ? TCallResult::DeviceGone : TCallResult::Failed;
}

TCallResult TDeviceLink::SendCommand(const TCommandText& Text) {
  if (DeviceHandle == 0) return TCallResult::Failed;  // no device: the command goes nowhere
  return CallResult(FPlatform.SetFeature(DeviceHandle, BuildCommandFrame(Text)));
}

TCallResult TDeviceLink::ReadReply(TReportFrame& Frame) {
  if (DeviceHandle == 0) return TCallResult::Failed;
  // The platform writes into a copy, so a failed read cannot alter the caller's frame. The copy
  // starts from Frame because a short reply may leave its last bytes unwritten.
  TReportFrame read = Frame;
  const bool done = FPlatform.GetFeature(DeviceHandle, read);
  if (done) Frame = read;
  return CallResult(done);
}

TDeviceVersion TDeviceLink::ReadDeviceVersion() {
  THidAttributes attributes;
  // Version 0.0 stands for no open device or a failed read.
  if (DeviceHandle == 0 || !FPlatform.GetAttributes(DeviceHandle, attributes)) return {};
  return {attributes.VersionNumber >> 8, attributes.VersionNumber & 0xFF};
}

std::string TDeviceLink::ReadSerialNumber() {
  std::u16string text;
  // No open device, a failed read and an empty serial number all give the same empty result.
  if (DeviceHandle == 0 || !FPlatform.GetSerialNumberString(DeviceHandle, text)) return {};
  return Utf16ToUtf8(DeviceString(text));
}

void TDeviceLink::CloseDevice() {
  if (DeviceHandle != 0) FPlatform.Close(DeviceHandle);
  DeviceHandle = 0;
}
