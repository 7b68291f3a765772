#pragma once
// "Molvik.ini": the device's thresholds and minimum pause and the temperature sensor's
// calibration, in section "Setup". The file keeps the Windows INI layout so settings files
// from earlier installations keep working.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TSettings {
  std::int32_t Delta1 = 15;           // mV
  std::int32_t Delta2 = 5;            // mV
  std::int32_t TempOffset = 500;      // mV: sensor output at 0 degrees
  std::int32_t TempSensitivity = 10;  // mV per degree
  std::int32_t MinPause = 30;         // ms
};

inline const char* const SettingsFileName = "Molvik.ini";

// The settings file in the given folder (the executable's, in the programs).
QString SettingsPathIn(const QString& folder);

// An INI integer: optional sign, decimal digits, or hexadecimal after "0x" or "$";
// nothing else, and within 32 bits. A leading zero is still decimal.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// The settings file's bytes; none when it is missing or unreadable. Anything but a regular
// file is refused (EInOutError), so a FIFO or a device never makes the program wait for ever.
std::optional<QByteArray> ReadSettingsBytes(const QString& path);

// A missing file, section or key, or a value that is no integer, reads as the default.
TSettings ReadSettings(const QString& path);

// The optional text key "Serial": the unit to record from; empty (or absent) opens the
// first Molvik found. Only the user writes it; WriteSettings keeps it as it is.
std::string ReadSerialSetting(const QString& path);

// Writes the five keys, in their order, as decimal integers, keeping every other line,
// section and key of the file, and creates the file's folder if missing. A file that is
// writable in a folder that is not is rewritten in place. Throws EInOutError naming the file
// and the cause when the file or its folder cannot be written. A file not yet there starts as a
// copy of readFrom when given: the defaults it was read from (a lab's [MQTT], Serial) go on
// applying.
void WriteSettings(const QString& path, const TSettings& settings, const QString& readFrom = {});
