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

#include "Errors.h"
#include "FileName.h"

namespace {

constexpr const char* Section = "Setup";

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

// CSimpleIniA matches sections and keys without regard to case, as INI files do. It keeps
// every copy of a key (and merges a section that comes twice), so that the first one wins,
// as Windows' profile reader that wrote such files has it.
constexpr bool IsUtf8 = false;
constexpr bool MultiKey = true;

// A missing or unreadable file reads as empty.
bool Load(CSimpleIniA& ini, const QString& path) {
  ini.SetSpaces(false);
  const std::optional<QByteArray> data = ReadSettingsBytes(path);
  return data && ini.LoadData(data->constData(), static_cast<std::size_t>(data->size())) >= 0;
}

}  // namespace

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

TSettings ReadSettings(const QString& path) {
  TSettings settings;
  CSimpleIniA ini(IsUtf8, MultiKey);
  if (!Load(ini, path)) return settings;
  for (const TKey& key : Keys) {
    const char* value = ini.GetValue(Section, key.Name);
    if (value == nullptr) continue;
    if (const auto parsed = ParseIniInteger(value)) settings.*key.Field = *parsed;
  }
  return settings;
}

std::string ReadSerialSetting(const QString& path) {
  CSimpleIniA ini(IsUtf8, MultiKey);
  if (!Load(ini, path)) return {};
  const char* serial = ini.GetValue(Section, "Serial");  // the first, as for every key
  return serial == nullptr ? std::string() : QString::fromUtf8(serial).trimmed().toStdString();
}

void WriteSettings(const QString& path, const TSettings& settings, const QString& readFrom) {
  CSimpleIniA ini(IsUtf8, MultiKey);
  // A missing or unreadable file starts empty, or as the defaults it was read from.
  Load(ini, readFrom.isEmpty() || QFileInfo::exists(path) ? path : readFrom);
  for (const TKey& key : Keys)
    ini.SetValue(Section, key.Name, std::to_string(settings.*key.Field).c_str(), nullptr, true);
  std::string text;
  ini.Save(text);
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
