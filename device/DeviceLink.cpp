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

std::int32_t TDeviceLink::OpenDevice(THidHandle& Handle, std::int32_t VendorId,
                                     const std::string& Manufacturer, std::int32_t ProductId,
                                     const std::string& Product) {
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
    if (!FPlatform.GetAttributes(open, attributes) ||
        static_cast<std::int32_t>(attributes.VendorID) != VendorId ||
        static_cast<std::int32_t>(attributes.ProductID) != ProductId)
      continue;

    if (Manufacturer.empty() || Product.empty()) {
      accepted = true;
      continue;
    }

    std::u16string text;
    if (!FPlatform.GetManufacturerString(open, text)) {
      result = OpenResultStringReadFailed;
      continue;
    }
    if (DeviceString(text) != wantManufacturer) continue;

    text.clear();
    if (!FPlatform.GetProductString(open, text)) {
      result = OpenResultStringReadFailed;
      continue;
    }
    accepted = DeviceString(text) == wantProduct;
  }

  if (accepted) {
    Handle = open;
    return OpenResultOk;
  }
  if (open != 0) FPlatform.Close(open);
  return result == OpenResultStringReadFailed ? OpenResultStringReadFailed : OpenResultNotFound;
}

std::int32_t TDeviceLink::OpenMolvik() {
  return OpenDevice(DeviceHandle, MolvikVendorId, MolvikManufacturer, MolvikProductId,
                    MolvikProduct);
}

void TDeviceLink::SendCommand(const TCommandText& Text) {
  if (DeviceHandle == 0) return;  // no device: the command goes nowhere
  FPlatform.SetFeature(DeviceHandle, BuildCommandFrame(Text));
}

void TDeviceLink::ReadReply(TReportFrame& Frame) {
  if (DeviceHandle == 0) return;
  TReportFrame read = Frame;
  if (FPlatform.GetFeature(DeviceHandle, read)) Frame = read;
}

TDeviceVersion TDeviceLink::ReadDeviceVersion() {
  THidAttributes attributes;
  if (DeviceHandle == 0 || !FPlatform.GetAttributes(DeviceHandle, attributes)) return {};
  return {attributes.VersionNumber >> 8, attributes.VersionNumber & 0xFF};
}

std::string TDeviceLink::ReadSerialNumber() {
  std::u16string text;
  if (DeviceHandle == 0 || !FPlatform.GetSerialNumberString(DeviceHandle, text)) return {};
  return Utf16ToUtf8(DeviceString(text));
}

void TDeviceLink::CloseDevice() {
  if (DeviceHandle != 0) FPlatform.Close(DeviceHandle);
  DeviceHandle = 0;
}
