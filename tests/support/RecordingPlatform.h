#pragma once
// Any HID platform seen through a recorder: what the device link did with it (paths opened,
// string reads, the commands sent) is kept for tests to look at, and a hook sees each device
// call on an open handle before it is made. The shipped platforms keep no such record.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HidPlatform.h"

class TRecordingPlatform : public THidPlatform {
 public:
  explicit TRecordingPlatform(THidPlatform& inner) : Inner(inner) {}

  THidPlatform& Inner;
  std::vector<std::string> OpenedPaths;  // each successful open
  int StringReads = 0;                   // string reads tried, failed ones too
  std::deque<TReportFrame> SentFrames;   // the latest commands taken, oldest first (bounded)
  std::map<char, std::int64_t> CommandCounts;
  // Called before each device call on an open handle, with the call's name.
  std::function<void(const char*)> OnDeviceCall;

  bool Available() override { return Inner.Available(); }
  std::vector<std::string> ListInterfaces() override { return Inner.ListInterfaces(); }
  THidHandle Open(const std::string& path) override {
    const THidHandle handle = Inner.Open(path);
    if (handle != 0) {
      OpenedPaths.push_back(path);
      FOpen.insert(handle);
    }
    return handle;
  }
  bool GetAttributes(THidHandle handle, THidAttributes& attributes) override {
    Enter(handle, "GetAttributes");
    return Inner.GetAttributes(handle, attributes);
  }
  bool GetManufacturerString(THidHandle handle, std::u16string& text) override {
    Enter(handle, "GetManufacturerString");
    ++StringReads;
    return Inner.GetManufacturerString(handle, text);
  }
  bool GetProductString(THidHandle handle, std::u16string& text) override {
    Enter(handle, "GetProductString");
    ++StringReads;
    return Inner.GetProductString(handle, text);
  }
  bool GetSerialNumberString(THidHandle handle, std::u16string& text) override {
    Enter(handle, "GetSerialNumberString");
    ++StringReads;
    return Inner.GetSerialNumberString(handle, text);
  }
  bool SetFeature(THidHandle handle, const TReportFrame& frame) override {
    Enter(handle, "SetFeature");
    if (!Inner.SetFeature(handle, frame)) return false;
    SentFrames.push_back(frame);
    if (SentFrames.size() > SentFramesKept) SentFrames.pop_front();
    ++CommandCounts[static_cast<char>(frame[1])];
    return true;
  }
  bool GetFeature(THidHandle handle, TReportFrame& frame) override {
    Enter(handle, "GetFeature");
    return Inner.GetFeature(handle, frame);
  }
  void Close(THidHandle handle) override {
    FOpen.erase(handle);
    Inner.Close(handle);
  }
  bool DeviceGone(THidHandle handle) override { return Inner.DeviceGone(handle); }
  std::vector<THidInterfaceInfo> DescribeInterfaces() override {
    return Inner.DescribeInterfaces();
  }

 private:
  static constexpr std::size_t SentFramesKept = 4096;

  void Enter(THidHandle handle, const char* call) {
    if (OnDeviceCall && FOpen.count(handle) != 0) OnDeviceCall(call);
  }

  std::set<THidHandle> FOpen;
};
