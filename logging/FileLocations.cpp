/*
 * Decides where settings and logs live. PlacesOfThisProgram gathers the facts from the file system
 * and Qt, and the TFileLocations constructor turns them into paths without asking the system
 * again, so the rules can be run on any TPlaces. Only EnsureLogFolder creates something.
 */
#include "FileLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "FileName.h"
#include "Settings.h"

namespace {

// Resolves symbolic links, so that two routes to one folder compare equal. The canonical path is
// empty for a folder that does not exist; the cleaned path then stands in, or two missing folders
// would look the same.
QString Canonical(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

QString SubfolderOf(const QString& folder, const char* name) {
  return QDir(folder).filePath(QString::fromLatin1(name));
}

}  // namespace

TSettingsFile::TSettingsFile(QString path, QStringList fallbacks)
    : FPath(std::move(path)), FFallbacks(std::move(fallbacks)) {}

QString TSettingsFile::PathToRead() const {
  if (QFileInfo::exists(FPath)) return FPath;
  for (const QString& fallback : FFallbacks)
    if (QFileInfo::exists(fallback)) return fallback;
  return FPath;
}

TPlaces PlacesOfThisProgram(const QString& programFolder) {
  TPlaces places;
  places.ProgramFolder = programFolder;
  // Permission as the kernel judges it for this user (access(2)), not the mode bits.
  places.ProgramFolderWritable = QFileInfo(programFolder).isWritable();
  places.ProgramFolderHoldsSettings = QFileInfo::exists(SettingsPathIn(programFolder));
  places.ProgramFolderIsInstallFolder =
      Canonical(programFolder) == Canonical(QStringLiteral(MOLVIK_INSTALL_BINDIR));
  // Qt reads XDG_CONFIG_HOME, XDG_CONFIG_DIRS and the user's user-dirs.dirs for these.
  QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  places.UserConfigFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Qt lists the user's folder among the standard locations too; left in, the user's own settings
  // file would also be its own fallback.
  config.removeAll(places.UserConfigFolder);
  places.SystemConfigFolders = config;
  places.DocumentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (places.DocumentsFolder.isEmpty()) places.DocumentsFolder = QDir::homePath();
  return places;
}

TFileLocations::TFileLocations(const QString& folder)
    : FSettings(SettingsPathIn(folder)), FLogFolder(folder) {}

TFileLocations::TFileLocations(const TPlaces& places)
    : FPortable(!places.ProgramFolderIsInstallFolder &&
                (places.ProgramFolderWritable || places.ProgramFolderHoldsSettings)),
      FSettings(SettingsPathIn(places.ProgramFolder)),
      FLogFolder(places.ProgramFolder) {
  // The initializers above already hold the portable paths. An install folder that is writable, as
  // it is for root, still goes on from here, because the first condition fails.
  if (FPortable) return;
  QStringList fallbacks;
  for (const QString& folder : places.SystemConfigFolders)
    fallbacks += SettingsPathIn(SubfolderOf(folder, LocationsSubfolder));
  FSettings = TSettingsFile(
      SettingsPathIn(SubfolderOf(places.UserConfigFolder, LocationsSubfolder)), fallbacks);
  FLogFolder = SubfolderOf(places.DocumentsFolder, LogsSubfolder);
}

QString TFileLocations::EnsureLogFolder() const {
  QDir().mkpath(FLogFolder);
  return FLogFolder;
}

TFileLocations LocationsOfThisProgram() {
  return TFileLocations(PlacesOfThisProgram(ProgramFolder()));
}
