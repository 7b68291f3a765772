#pragma once
// The texts a recording run puts into the status bar.

#include <QString>
#include <string>

#include "DeviceLink.h"

// The status bar's texts for the device identity: "Version: 1.2" and "S/N: ...".
QString VersionStatusText(const TDeviceVersion& version);
QString SerialStatusText(const std::string& serial);

// The run's texts for panel 2 of the status bar.
inline const char* const DeviceLostText = "Device lost, reconnecting...";
inline const char* const DeviceReconnectedText = "Device reconnected";
