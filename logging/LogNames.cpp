/*
 * Makes and completes log file names. AutomaticFileName scans a folder for names such as New12.log
 * and proposes one more than the highest number found, so gaps are not refilled.
 */
#include "LogNames.h"

#include <dirent.h>

#include <QDir>
#include <algorithm>
#include <charconv>
#include <string_view>

#include "Errors.h"
#include "FileName.h"

QString NumberedLogName(const QString& folder, std::int64_t number) {
  return QDir(folder).filePath(QStringLiteral("New%1.log").arg(number));
}

std::int64_t AutomaticFileNumber(const QString& folder) {
  std::int64_t n = 1;
  // Listed by their bytes: a folder or an entry whose name is not UTF-8 counts as well.
  DIR* dir = ::opendir(EncodeFileName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
  if (dir == nullptr) return n;
  struct TCloser {
    DIR* Dir;
    ~TCloser() { ::closedir(Dir); }
  } closer{dir};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with("New") || !name.ends_with(".log")) continue;
    // Digits start at index 3, after New. For New12.log end stops at 5, on the dot, and n becomes
    // 13; New.log and New12a.log are skipped.
    std::size_t end = 3;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == 3 || end >= name.size() || name[end] != '.') continue;
    // A number above 2147483647 does not fit and throws; the largest that fits is widened before
    // one is added, so n does not overflow.
    std::int32_t number = 0;
    const auto [ptr, ec] = std::from_chars(name.data() + 3, name.data() + end, number);
    if (ec != std::errc())
      throw EConvertError("'" + std::string(name.substr(3, end - 3)) +
                          "' is not a valid integer value");
    if (number >= n) n = static_cast<std::int64_t>(number) + 1;
  }
  return n;
}

QString AutomaticFileName(const QString& folder) {
  return NumberedLogName(folder, AutomaticFileNumber(folder));
}

bool IsBlankFileName(const QString& name) {
  return std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() <= 32; });
}

QString CompleteLogExtension(const QString& name) {
  // A dot before a later slash belongs to a folder: a.b/run becomes a.b/run.log. Case counts, so
  // run.LOG becomes run.LOG.log.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const bool hasLogExtension =
      dot >= 0 && name.indexOf(QLatin1Char('/'), dot) < 0 && name.mid(dot) == QLatin1String(".log");
  return hasLogExtension ? name : name + QLatin1String(".log");
}
