#pragma once
// "Molvik.ini": the device's thresholds and minimum pause, the temperature sensor's
// calibration and the unit to record from in section "Setup", where samples are published in
// section "MQTT", the alarm rules in section "Alarms", how the chart's time axis was last shown
// in section "Chart". The file keeps the Windows INI layout so settings files from earlier
// installations keep working. It is read here alone, into one TSettingsValues; a new section is
// a struct of its own in it, read in ReadSettingsFile.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The five keys of [Setup] that the properties dialog shows and writes.
struct TSettings {
  std::int32_t Delta1 = 15;           // mV
  std::int32_t Delta2 = 5;            // mV
  std::int32_t TempOffset = 500;      // mV: sensor output at 0 degrees
  std::int32_t TempSensitivity = 10;  // mV per degree
  std::int32_t MinPause = 30;         // ms
};

// [Setup] whole: the dialog's keys and the text key "Serial", the unit to record from; empty
// (or absent) opens the first Molvik found. Only the user writes Serial.
struct TSetupSettings : TSettings {
  std::string Serial;
};

// [MQTT]: where samples are published, and how the program proves who it is. The password
// itself never stands in the settings file. publish/ checks these values.
//   URL=mqtt://host:1883 or mqtts://host:8883
//   Topic=lab/molvik/MV-000417
//   User=, PasswordFile=, CAFile=
//   Format=json or influx (the line protocol too), Discovery=1, DiscoveryPrefix=homeassistant
struct TMqttSettings {
  QString Url;  // empty: nothing is published
  QString Topic;
  QString User;
  QString PasswordFile;
  QString CAFile;
  QString Format;
  QString Discovery;
  QString DiscoveryPrefix;
};

// [Alarms] as the file has it: the text of each key that is there (its blanks trimmed); the
// alarm rules read them (AlarmRules.h), so that a value that does not read can be reported
// naming its key and its text.
inline constexpr const char* AlarmKeyNames[] = {"Voltage high",
                                                "Voltage low",
                                                "Voltage hysteresis",
                                                "Voltage delay",
                                                "Temperature high",
                                                "Temperature low",
                                                "Temperature hysteresis",
                                                "Temperature delay",
                                                "No data",
                                                "Device lost",
                                                "Command"};
inline constexpr std::size_t AlarmKeyCount = std::size(AlarmKeyNames);
struct TAlarmSettingsText {
  std::array<std::optional<std::string>, AlarmKeyCount> Values;
};

// [Chart]: how the window's chart was last shown, remembered for the next start.
//   Time of day=1   the time axis in date and time of day when a log's start is known
struct TChartSettings {
  bool TimeOfDay = false;
};

// Every section of the file that the programs use.
struct TSettingsValues {
  TSetupSettings Setup;
  TMqttSettings Mqtt;
  TAlarmSettingsText Alarms;
  TChartSettings Chart;
};

inline const char* const SettingsFileName = "Molvik.ini";

// The settings file in the given folder (the executable's, in the programs).
QString SettingsPathIn(const QString& folder);

// An INI integer: optional sign, decimal digits, or hexadecimal after "0x" or "$";
// nothing else, and within 32 bits. A leading zero is still decimal.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// The one reader of the settings file. Sections and keys match without regard to case; the
// first of a key that comes twice wins, also across a section that comes twice. A missing
// file, section or key, or a value that is no integer, reads as the default; text values lose
// their surrounding blanks. Anything but a regular file throws EInOutError.
TSettingsValues ReadSettingsFile(const QString& path);

// Writes the five keys of [Setup] as decimal integers and nothing else: the first line of each
// key gets the new value, later copies of it in [Setup] go, a missing key is added at the end of
// the first [Setup] (or in a new one at the end of the file). Every other line, section, comment,
// blank, line end and the order are kept byte for byte. Creates the file's folder if missing. A
// file that is writable in a folder that is not is rewritten in place. Throws EInOutError naming
// the file and the cause when the file or its folder cannot be written. A file not yet there
// starts as a copy of readFrom when given: the defaults it was read from (a lab's [MQTT],
// Serial) go on applying.
void WriteSettings(const QString& path, const TSettings& settings, const QString& readFrom = {});

// The file's text with the five keys set, as WriteSettings writes it.
std::string WithSetupKeys(std::string_view text, const TSettings& settings);

// One key of a section and the text to give it.
struct TKeyValue {
  std::string_view Key;
  std::string Value;
};
// The file's text with these keys of the section set, by WithSetupKeys's rules for [Setup]:
// every other line is kept byte for byte.
std::string WithSectionValues(std::string_view text, std::string_view section,
                              std::span<const TKeyValue> values);
// Writes those keys into the settings file, as WriteSettings writes [Setup].
void WriteSectionValues(const QString& path, std::string_view section,
                        std::span<const TKeyValue> values, const QString& readFrom = {});
// The edit behind both: the file's text (or readFrom's, for a file not yet there) through edit,
// written back atomically where it can be; the errors as WriteSettings's.
void EditSettingsFile(const QString& path, const QString& readFrom,
                      const std::function<std::string(std::string_view)>& edit);

// Writes the keys of [Chart] ("Time of day" as 1 or 0) the same way WriteSettings writes those
// of [Setup], every other line kept byte for byte.
void WriteChartSettings(const QString& path, const TChartSettings& settings,
                        const QString& readFrom = {});
std::string WithChartKeys(std::string_view text, const TChartSettings& settings);
