/*
 * Offers hidapi devices through the platform interface as plain integer handles. Each open device
 * is an entry of one map, owned from Open until Close or the destructor.
 */
#pragma once
// The real HID platform on hidapi (hidraw backend).

#include <map>
#include <string>

#include "HidPlatform.h"

// Only pointers to it are used, so includers do not need the hidapi header.
struct hid_device_;

class THidApiPlatform : public THidPlatform {
 public:
  THidApiPlatform() = default;
  ~THidApiPlatform() override;
  // A copy would hold the same device pointers, and both destructors would close them.
  THidApiPlatform(const THidApiPlatform&) = delete;
  THidApiPlatform& operator=(const THidApiPlatform&) = delete;

  bool Available() override;
  std::vector<std::string> ListInterfaces() override;
  THidHandle Open(const std::string& path) override;
  bool GetAttributes(THidHandle handle, THidAttributes& attributes) override;
  bool GetManufacturerString(THidHandle handle, std::u16string& text) override;
  bool GetProductString(THidHandle handle, std::u16string& text) override;
  bool GetSerialNumberString(THidHandle handle, std::u16string& text) override;
  bool SetFeature(THidHandle handle, const TReportFrame& frame) override;
  bool GetFeature(THidHandle handle, TReportFrame& frame) override;
  void Close(THidHandle handle) override;
  bool DeviceGone(THidHandle handle) override;
  std::vector<THidInterfaceInfo> DescribeInterfaces() override;

 private:
  struct TOpenDevice {
    hid_device_* Device = nullptr;
    // Kept so that DeviceGone can test whether the node still exists.
    std::string Path;
    int LastError = 0;  // errno of the last failed feature report
  };
  hid_device_* Device(THidHandle handle) const;
  void NoteFailure(THidHandle handle, int error);
  template <typename Read>
  bool ReadString(THidHandle handle, std::u16string& text, Read read);

  // Three states, so that a failed initialisation differs from one not yet tried.
  enum class TInit { NotTried, Ok, Failed };
  TInit FInit = TInit::NotTried;
  std::map<THidHandle, TOpenDevice> FDevices;
  THidHandle FNextHandle = 1;
};
