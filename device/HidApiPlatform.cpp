/*
 * Runs the HID operations on hidapi, hiding its device pointers behind integer handles kept in
 * FDevices. Open adds an entry and Close removes it; the calls in between look the handle up and
 * fail when it is unknown. A failed feature report stores its errno in the entry, where DeviceGone
 * reads it afterwards. Listing and opening go through Available first, so hidapi is initialised
 * before any handle exists.
 */
#include "HidApiPlatform.h"

#include <hidapi/hidapi.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "DeviceLink.h"

namespace {

// wchar_t is UTF-32 here; the device link works in UTF-16 as the device reports it.
std::u16string WideToUtf16(const wchar_t* wide) {
  std::u16string text;
  if (wide == nullptr) return text;
  for (const wchar_t* p = wide; *p != 0; ++p) {
    const auto cp = static_cast<std::uint32_t>(*p);
    // Code points above U+FFFF need two UTF-16 units: U+1F600 leaves 0xF600 after the subtraction
    // and becomes D83D DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      // Values beyond the Unicode range become the replacement character U+FFFD.
      text.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
    }
  }
  return text;
}

}  // namespace

THidApiPlatform::~THidApiPlatform() {
  // Devices are closed before hid_exit shuts the library down, and hid_exit runs only after a
  // successful hid_init.
  for (auto& [handle, open] : FDevices) hid_close(open.Device);
  if (FInit == TInit::Ok) hid_exit();
}

bool THidApiPlatform::Available() {
  // Initialised once, on first use, and kept until the program ends.
  if (FInit == TInit::NotTried) FInit = hid_init() == 0 ? TInit::Ok : TInit::Failed;
  return FInit == TInit::Ok;
}

std::vector<std::string> THidApiPlatform::ListInterfaces() {
  std::vector<std::string> paths;
  if (!Available()) return paths;
  // Zero for both ids matches every vendor and product.
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d != nullptr; d = d->next)
    paths.emplace_back(d->path != nullptr ? d->path : "");
  hid_free_enumeration(list);
  return paths;
}

THidHandle THidApiPlatform::Open(const std::string& path) {
  if (!Available()) return 0;
  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) return 0;
  // Numbering starts at 1 because 0 means no handle. Counting on instead of reusing a number just
  // closed lets a stale handle find no entry.
  const THidHandle handle = FNextHandle++;
  if (FNextHandle <= 0) FNextHandle = 1;
  FDevices[handle] = {device, path, 0};
  return handle;
}

hid_device_* THidApiPlatform::Device(THidHandle handle) const {
  const auto it = FDevices.find(handle);
  return it == FDevices.end() ? nullptr : it->second.Device;
}

// The caller passes errno as an argument, so it is taken right after the failed call and before
// the lookup.
void THidApiPlatform::NoteFailure(THidHandle handle, int error) {
  const auto it = FDevices.find(handle);
  if (it != FDevices.end()) it->second.LastError = error;
}

bool THidApiPlatform::DeviceGone(THidHandle handle) {
  const auto it = FDevices.find(handle);
  // A handle that was closed or never opened counts as gone.
  if (it == FDevices.end()) return true;
  // hidraw answers ENODEV once the device is unplugged; udev removes the node soon after.
  return it->second.LastError == ENODEV || ::access(it->second.Path.c_str(), F_OK) != 0;
}

std::vector<THidInterfaceInfo> THidApiPlatform::DescribeInterfaces() {
  std::vector<THidInterfaceInfo> infos;
  if (!Available()) return infos;
  // hidraw's enumeration reads the identity from sysfs: no node is opened for it.
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d != nullptr; d = d->next) {
    // Interfaces without a path are dropped here, whereas ListInterfaces reports them as empty
    // paths.
    if (d->path == nullptr) continue;
    THidInterfaceInfo info;
    info.Path = d->path;
    info.Attributes = {d->vendor_id, d->product_id, d->release_number};
    // Strings the system does not give arrive as null and become empty; ListMolviks relies on that
    // to recognise unknown names.
    info.Manufacturer = WideToUtf16(d->manufacturer_string);
    info.Product = WideToUtf16(d->product_string);
    info.SerialNumber = WideToUtf16(d->serial_number);
    // Both permissions are required, since the link sends and reads reports.
    info.MayOpen = ::access(d->path, R_OK | W_OK) == 0;
    infos.push_back(std::move(info));
  }
  hid_free_enumeration(list);
  return infos;
}

bool THidApiPlatform::GetAttributes(THidHandle handle, THidAttributes& attributes) {
  hid_device* device = Device(handle);
  if (device == nullptr) return false;
  // The info belongs to the open device and must not be freed here.
  hid_device_info* info = hid_get_device_info(device);
  if (info == nullptr) return false;
  attributes.VendorID = info->vendor_id;
  attributes.ProductID = info->product_id;
  attributes.VersionNumber = info->release_number;
  return true;
}

// Shared by the three string getters, which differ only in the hidapi function passed as read. On
// failure text keeps its old content.
template <typename Read>
bool THidApiPlatform::ReadString(THidHandle handle, std::u16string& text, Read read) {
  hid_device* device = Device(handle);
  if (device == nullptr) return false;
  // One element more than the longest device string leaves room for the terminator; hidapi counts
  // the size in wide characters, not bytes.
  wchar_t buffer[DeviceStringUnits + 1] = {};
  if (read(device, buffer, DeviceStringUnits + 1) != 0) return false;
  text = WideToUtf16(buffer);
  return true;
}

bool THidApiPlatform::GetManufacturerString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, text, hid_get_manufacturer_string);
}

bool THidApiPlatform::GetProductString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, text, hid_get_product_string);
}

bool THidApiPlatform::GetSerialNumberString(THidHandle handle, std::u16string& text) {
  return ReadString(handle, text, hid_get_serial_number_string);
}

bool THidApiPlatform::SetFeature(THidHandle handle, const TReportFrame& frame) {
  hid_device* device = Device(handle);
  if (device == nullptr) return false;
  if (hid_send_feature_report(device, frame.data(), frame.size()) >= 0) return true;
  // errno must be read before any other call can change it.
  NoteFailure(handle, errno);
  return false;
}

bool THidApiPlatform::GetFeature(THidHandle handle, TReportFrame& frame) {
  hid_device* device = Device(handle);
  if (device == nullptr) return false;
  TReportFrame read{};  // byte 0 = report ID 0
  const int n = hid_get_feature_report(device, read.data(), read.size());
  if (n < 0) {
    NoteFailure(handle, errno);
    return false;
  }
  // Only the bytes received are copied: with n = 5, bytes 0 to 4 are replaced and bytes 5 to 8
  // keep the caller's values. The minimum keeps the copy inside the 9-byte frame.
  std::copy_n(read.begin(), std::min<std::size_t>(static_cast<std::size_t>(n), read.size()),
              frame.begin());
  return true;
}

void THidApiPlatform::Close(THidHandle handle) {
  const auto it = FDevices.find(handle);
  // Closing an unknown handle, or the same one twice, does nothing.
  if (it == FDevices.end()) return;
  hid_close(it->second.Device);
  FDevices.erase(it);
}
