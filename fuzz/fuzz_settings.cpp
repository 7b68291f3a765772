// Arbitrary bytes as "Molvik.ini": reading gives values or defaults and never fails, writing
// the settings back over the same file keeps the file readable with exactly those values,
// ParseIniInteger follows its grammar on every value the file holds, and the alarm rules read
// into a consistent set whatever [Alarms] holds.

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <string_view>

#include "AlarmRules.h"
#include "FuzzSupport.h"
#include "Settings.h"

namespace {

bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Optional sign, then decimal digits or hex digits after "0x", "0X" or "$"; 32 bits.
std::optional<std::int32_t> ModelInteger(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.starts_with('$')) {
    base = 16;
    t.remove_prefix(1);
  } else if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : t) {
    if (!IsDigitOf(c, base)) return std::nullopt;
    magnitude = magnitude * base + DigitValue(c);
    if (magnitude > 0x80000000LL) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool operator==(const TSettings& a, const TSettings& b) {
  return a.Delta1 == b.Delta1 && a.Delta2 == b.Delta2 && a.TempOffset == b.TempOffset &&
         a.TempSensitivity == b.TempSensitivity && a.MinPause == b.MinPause;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir dir(FuzzFolderTemplate());
  FUZZ_CHECK(dir.isValid());
  const QString path = SettingsPathIn(dir.path());

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every line's text after "=" as a value.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    const std::string_view value =
        equals == std::string_view::npos ? line : line.substr(equals + 1);
    FUZZ_CHECK(ParseIniInteger(value) == ModelInteger(value));
    start = end + 1;
  }

  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
               static_cast<qint64>(size));
  }
  const TSettingsValues values = ReadSettingsFile(path);
  const TSettings read = values.Setup;
  // The alarm rules never fail to read: what does not read is off and reported, and what is
  // on is consistent.
  const TAlarmRulesRead rules = ReadAlarmRules(values.Alarms);
  for (const TLimitRules* limits : {&rules.Rules.Voltage, &rules.Rules.Temperature}) {
    if (limits->High && limits->Low) FUZZ_CHECK(*limits->Low < *limits->High);
    FUZZ_CHECK(limits->Hysteresis >= 0 && limits->DelaySeconds >= 0);
  }
  FUZZ_CHECK(rules.Rules.NoDataSeconds >= 0 && rules.Rules.DeviceLostSeconds >= 0);
  // New values that differ from what was read, taken from the input.
  TSettings written = read;
  std::uint32_t mix = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) mix = (mix ^ data[i]) * 16777619u;
  written.Delta1 = static_cast<std::int32_t>(mix);
  written.Delta2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(read.Delta2) + 1);
  written.TempOffset = -static_cast<std::int32_t>(mix >> 3);
  written.TempSensitivity = static_cast<std::int32_t>(mix % 200) - 100;
  written.MinPause = read.MinPause ^ 0x5a5a;
  WriteSettings(path, written);
  FUZZ_CHECK(ReadSettingsFile(path).Setup == written);
  return 0;
}
