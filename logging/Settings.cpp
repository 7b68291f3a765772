#include "Settings.h"

#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileName.h"

namespace {

constexpr const char* SetupSection = "Setup";
constexpr const char* MqttSection = "MQTT";
constexpr const char* AlarmsSection = "Alarms";
constexpr const char* ChartSection = "Chart";
constexpr const char* TimeOfDayKey = "Time of day";

struct TKey {
  const char* Name;
  std::int32_t TSettings::*Field;
};
// The order in which the keys are written.
constexpr TKey Keys[] = {{"Delta1", &TSettings::Delta1},
                         {"Delta2", &TSettings::Delta2},
                         {"Temp offset", &TSettings::TempOffset},
                         {"Temp Sensitivity", &TSettings::TempSensitivity},
                         {"Min Pause", &TSettings::MinPause}};

struct TMqttKey {
  const char* Name;
  QString TMqttSettings::*Field;
};
const TMqttKey MqttKeys[] = {{"URL", &TMqttSettings::Url},
                             {"Topic", &TMqttSettings::Topic},
                             {"User", &TMqttSettings::User},
                             {"PasswordFile", &TMqttSettings::PasswordFile},
                             {"CAFile", &TMqttSettings::CAFile},
                             {"Format", &TMqttSettings::Format},
                             {"Discovery", &TMqttSettings::Discovery},
                             {"DiscoveryPrefix", &TMqttSettings::DiscoveryPrefix}};

// CSimpleIniA matches sections and keys without regard to case, as INI files do. It keeps
// every copy of a key (and merges a section that comes twice), so that the first one wins,
// as Windows' profile reader that wrote such files has it.
constexpr bool IsUtf8 = false;
constexpr bool MultiKey = true;

// The file's bytes; none when it is missing or unreadable. Anything but a regular file is
// refused (EInOutError), so a FIFO or a device never makes the program wait for ever.
std::optional<QByteArray> ReadSettingsBytes(const QString& path) {
  const QByteArray name = EncodeFileName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw EInOutError(name.toStdString() + ": not a regular file");
  }
  return file.readAll();
}

QString TextValue(const CSimpleIniA& ini, const char* section, const char* key) {
  return QString::fromUtf8(ini.GetValue(section, key, "")).trimmed();
}

// The file is edited as its lines, not saved from a parsed copy: what the reader skips, the
// writer must keep, down to the line ends. The lines are taken as CSimpleIniA takes them.
struct TLine {
  std::string Text;
  std::string End;  // "\r\n", "\n", "\r", or none at the end of the file
};

std::vector<TLine> SplitLines(std::string_view text) {
  std::vector<TLine> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::size_t next =
        text.compare(end, 2, "\r\n") == 0 ? end + 2 : std::min(end + 1, text.size());
    lines.push_back({std::string(text.substr(0, end)), std::string(text.substr(end, next - end))});
    text.remove_prefix(next);
  }
  return lines;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimStart(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII only, as CSimpleIniA compares.
bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::equal(a, b, {}, lower, lower);
}

// A section's name, from its first character to "]", the rest of the line aside. CSimpleIniA
// files the keys after a "[" never closed under a name that no header gives (it runs on into
// those lines): they are in no section read.
std::string_view SectionName(std::string_view text) {
  const std::size_t close = text.find(']');
  return close == std::string_view::npos ? "\n" : TrimEnd(text.substr(0, close));
}

// The key of "key = value"; empty for a comment, a blank line or a line without one.
std::string_view KeyOf(std::string_view line) {
  line = TrimStart(line);
  const std::size_t equals = line.find('=');
  if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[' ||
      equals == std::string_view::npos)
    return {};
  return TrimEnd(line.substr(0, equals));
}

// The value replaced, the blanks around it kept.
void SetValue(TLine& line, std::string_view value) {
  const std::string_view text = line.Text;
  const std::size_t start = text.size() - TrimStart(text.substr(text.find('=') + 1)).size();
  const std::size_t end = start + TrimEnd(text.substr(start)).size();
  line.Text =
      std::string(text.substr(0, start)) + std::string(value) + std::string(text.substr(end));
}

}  // namespace

std::string WithSectionValues(std::string_view text, std::string_view sectionName,
                              std::span<const TKeyValue> values) {
  // The reader stops at a NUL, so what follows one is not part of the file.
  text = text.substr(0, text.find('\0'));
  // The reader skips a UTF-8 signature.
  constexpr std::string_view Signature = "\xEF\xBB\xBF";
  const bool signed_ = text.starts_with(Signature);
  if (signed_) text.remove_prefix(Signature.size());
  std::vector<TLine> lines = SplitLines(text);
  const auto withEnd = std::ranges::find_if(lines, [](const TLine& l) { return !l.End.empty(); });
  const std::string newLine = withEnd == lines.end() ? "\n" : withEnd->End;

  std::vector<bool> written(values.size());
  bool inSection = false, inFirst = false, seen = false;
  std::optional<std::size_t> endOfFirst;  // its last line that is not blank or a comment
  // A "[" with nothing after it on its line: the reader takes the name from the next line that
  // is not blank.
  std::optional<std::size_t> openBracket;
  std::vector<TLine> kept;
  for (TLine& line : lines) {
    const std::string_view text = TrimStart(line.Text);  // until the value is set
    const bool blankOrComment = text.empty() || text.front() == ';' || text.front() == '#';
    std::optional<std::string_view> section;
    if (openBracket) {
      if (!text.empty()) {
        section = SectionName(text);
        openBracket.reset();
      }
    } else if (text.starts_with('[')) {
      if (const std::string_view rest = TrimStart(text.substr(1)); !rest.empty())
        section = SectionName(rest);
      else
        openBracket = kept.size();
    }
    if (openBracket) {
      inSection = inFirst = false;
    } else if (section) {
      inSection = SameName(*section, sectionName);
      inFirst = inSection && !seen;
      seen = seen || inSection;
      if (inFirst) endOfFirst = kept.size();
    } else if (const std::string_view key = KeyOf(text); inSection && !key.empty()) {
      const auto k = std::ranges::find_if(
          values, [key](const TKeyValue& known) { return SameName(key, known.Key); });
      if (k != values.end()) {
        const auto index = static_cast<std::size_t>(k - values.begin());
        // A later copy was never read; left, it would be the old value in a later editor's eye.
        if (written[index]) continue;
        written[index] = true;
        SetValue(line, k->Value);
      }
    }
    kept.push_back(std::move(line));
    if (inFirst && !blankOrComment) endOfFirst = kept.size() - 1;
  }

  std::vector<TLine> added;
  if (!endOfFirst) {
    // Piece by piece: "[" + std::string&& trips a false -Wrestrict of GCC 12 at -O2.
    std::string header = "[";
    header += sectionName;
    header += ']';
    added.push_back({std::move(header), newLine});
  }
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!written[k]) added.push_back({std::string(values[k].Key) + "=" + values[k].Value, newLine});
  if (!added.empty()) {
    // A new section goes at the end, but before a "[" still waiting for its name.
    const std::size_t at = endOfFirst ? *endOfFirst + 1 : openBracket.value_or(kept.size());
    if (at > 0 && kept[at - 1].End.empty()) kept[at - 1].End = newLine;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  }

  std::string result(signed_ ? Signature : std::string_view());
  for (const TLine& line : kept) result += line.Text + line.End;
  return result;
}

std::string WithChartKeys(std::string_view text, const TChartSettings& settings) {
  const TKeyValue values[] = {{TimeOfDayKey, settings.TimeOfDay ? "1" : "0"}};
  return WithSectionValues(text, ChartSection, values);
}

std::string WithSetupKeys(std::string_view text, const TSettings& settings) {
  std::vector<TKeyValue> values;
  for (const TKey& key : Keys) values.push_back({key.Name, std::to_string(settings.*key.Field)});
  return WithSectionValues(text, SetupSection, values);
}

namespace {

// Makes the folder and every missing one above it, as QDir::mkpath does, but tells why not: 0,
// or the errno of the step that failed.
int MakeFolders(const QByteArray& folder) {
  struct stat info {};
  if (::stat(folder.constData(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const qsizetype slash = folder.lastIndexOf('/');
  if (slash > 0)
    if (const int error = MakeFolders(folder.left(slash)); error != 0) return error;
  if (::mkdir(folder.constData(), 0777) == 0) return 0;
  // Made meanwhile by another program is as good.
  return errno == EEXIST && ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0
                                                                                            : errno;
}

// Written to a temporary file and renamed, so a crash never leaves half a settings file.
bool WriteAtomically(const QString& path, const std::string& text, QString& error) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(text.data(), static_cast<qint64>(text.size())) ==
          static_cast<qint64>(text.size()) &&
      file.commit())
    return true;
  error = file.errorString();
  return false;
}

// A writable file in a folder that is not (an administrator's choice): rewritten where it is,
// then synced, which is the best that is left.
bool WriteInPlace(const QString& path, const std::string& text) {
  // Only then: after any other failure (a full disk) the old file is better kept whole.
  const QFileInfo info(path);
  if (!info.isFile() || QFileInfo(info.absolutePath()).isWritable()) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size()) &&
         file.flush() && ::fsync(file.handle()) == 0;
}

}  // namespace

QString SettingsPathIn(const QString& folder) {
  return QDir(folder).filePath(QString::fromLatin1(SettingsFileName));
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (magnitude > 0x80000000ull || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

TSettingsValues ReadSettingsFile(const QString& path) {
  TSettingsValues values;
  const std::optional<QByteArray> data = ReadSettingsBytes(path);
  CSimpleIniA ini(IsUtf8, MultiKey);
  if (!data || ini.LoadData(data->constData(), static_cast<std::size_t>(data->size())) < 0)
    return values;
  for (const TKey& key : Keys) {
    const char* value = ini.GetValue(SetupSection, key.Name);
    if (value == nullptr) continue;
    if (const auto parsed = ParseIniInteger(value)) values.Setup.*key.Field = *parsed;
  }
  values.Setup.Serial = TextValue(ini, SetupSection, "Serial").toStdString();
  for (const TMqttKey& key : MqttKeys)
    values.Mqtt.*key.Field = TextValue(ini, MqttSection, key.Name);
  for (std::size_t i = 0; i < AlarmKeyCount; ++i)
    if (ini.GetValue(AlarmsSection, AlarmKeyNames[i]) != nullptr)
      values.Alarms.Values[i] = TextValue(ini, AlarmsSection, AlarmKeyNames[i]).toStdString();
  if (const char* value = ini.GetValue(ChartSection, TimeOfDayKey))
    if (const auto parsed = ParseIniInteger(value)) values.Chart.TimeOfDay = *parsed != 0;
  return values;
}

void WriteSettings(const QString& path, const TSettings& settings, const QString& readFrom) {
  EditSettingsFile(path, readFrom,
                   [&settings](std::string_view text) { return WithSetupKeys(text, settings); });
}

void WriteChartSettings(const QString& path, const TChartSettings& settings,
                        const QString& readFrom) {
  EditSettingsFile(path, readFrom,
                   [&settings](std::string_view text) { return WithChartKeys(text, settings); });
}

void WriteSectionValues(const QString& path, std::string_view section,
                        std::span<const TKeyValue> values, const QString& readFrom) {
  EditSettingsFile(path, readFrom,
                   [&](std::string_view text) { return WithSectionValues(text, section, values); });
}

void EditSettingsFile(const QString& path, const QString& readFrom,
                      const std::function<std::string(std::string_view)>& edit) {
  // A missing or unreadable file starts empty, or as the defaults it was read from.
  const std::optional<QByteArray> before =
      ReadSettingsBytes(readFrom.isEmpty() || QFileInfo::exists(path) ? path : readFrom);
  const std::string text =
      edit(before ? std::string_view(before->constData(), static_cast<std::size_t>(before->size()))
                  : std::string_view());
  // The first write creates the user's settings folder. A folder that cannot be made says why
  // (a configuration folder that is not writable), not that the file is not there.
  const QByteArray file = EncodeFileName(AbsoluteFileName(path));
  const QByteArray folder = file.left(std::max<qsizetype>(file.lastIndexOf('/'), 1));
  if (const int folderError = MakeFolders(folder); folderError != 0)
    throw EInOutError(EncodeFileName(path).toStdString() + ": " + std::strerror(folderError));
  QString error;
  if (!WriteAtomically(path, text, error) && !WriteInPlace(path, text))
    throw EInOutError(EncodeFileName(path).toStdString() + ": " + error.toStdString());
}
