/*
 * Describes interfaces for platforms without a cheaper way, opening, reading and closing each
 * before the next.
 */
#include "HidPlatform.h"

std::vector<THidInterfaceInfo> THidPlatform::DescribeInterfaces() {
  std::vector<THidInterfaceInfo> infos;
  if (!Available()) return infos;
  for (const std::string& path : ListInterfaces()) {
    if (path.empty()) continue;
    THidInterfaceInfo info;
    info.Path = path;
    const THidHandle handle = Open(path);
    if (handle == 0) {
      info.MayOpen = false;
    } else {
      if (!GetAttributes(handle, info.Attributes)) info.Attributes = {};
      // The results are ignored, so an unreadable string does not drop the interface from the
      // list.
      GetManufacturerString(handle, info.Manufacturer);
      GetProductString(handle, info.Product);
      GetSerialNumberString(handle, info.SerialNumber);
      Close(handle);
    }
    infos.push_back(std::move(info));
  }
  return infos;
}
