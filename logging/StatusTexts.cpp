/*
 * Formats a device's version numbers and its UTF-8 serial number as short labelled texts.
 */
#include "StatusTexts.h"

QString VersionStatusText(const TDeviceVersion& version) {
  return QStringLiteral("Version: %1.%2").arg(version.Major).arg(version.Minor);
}

QString SerialStatusText(const std::string& serial) {
  return QStringLiteral("S/N: ") + QString::fromStdString(serial);
}
