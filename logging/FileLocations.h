#pragma once
// Where the programs keep their files. A portable copy (the build folder, a copy on a stick)
// keeps everything beside its executable; an installed one, whose folder nobody but root
// writes, keeps its settings in the user's configuration folder and its logs in the user's
// documents, as desktop programs do.

#include <QString>
#include <QStringList>

// The settings file, and the files read instead while it does not exist yet (an
// administrator's defaults). Written only to Path, which the first write creates.
class TSettingsFile {
 public:
  // Implicit: a plain path is a settings file without defaults elsewhere.
  TSettingsFile(QString path, QStringList fallbacks = {});

  const QString& Path() const { return FPath; }
  const QStringList& Fallbacks() const { return FFallbacks; }
  // Path when it exists, else the first of the fallbacks that exists, else Path.
  QString PathToRead() const;

 private:
  QString FPath;
  QStringList FFallbacks;
};

// What the rules look at, as the system reports it.
struct TPlaces {
  QString ProgramFolder;
  bool ProgramFolderWritable = false;
  bool ProgramFolderHoldsSettings = false;  // "Molvik.ini" is there already
  // The folder the build installs its programs into (/usr/bin for the package): installed,
  // even when run as root.
  bool ProgramFolderIsInstallFolder = false;
  QString UserConfigFolder;         // $XDG_CONFIG_HOME, default ~/.config
  QStringList SystemConfigFolders;  // $XDG_CONFIG_DIRS, default /etc/xdg
  QString DocumentsFolder;          // the user's documents folder
};

// The places of this process: the folder given (the executable's), the environment.
TPlaces PlacesOfThisProgram(const QString& programFolder);

class TFileLocations {
 public:
  // Implicit: everything in the one folder, as a portable copy there has it.
  TFileLocations(const QString& folder);
  // The rules: portable when the program folder is writable or holds the settings already,
  // unless it is the install folder; otherwise the XDG places.
  explicit TFileLocations(const TPlaces& places);

  bool Portable() const { return FPortable; }
  const TSettingsFile& Settings() const { return FSettings; }
  // The window's automatic log names, and where its file dialogs open. It may not exist yet.
  const QString& LogFolder() const { return FLogFolder; }
  // LogFolder, created if missing. Returns it whether or not that worked: a later write
  // there reports the failure with the file's name.
  QString EnsureLogFolder() const;

 private:
  bool FPortable = true;
  TSettingsFile FSettings;
  QString FLogFolder;
};

// The locations of the running program: its executable's folder and the environment.
TFileLocations LocationsOfThisProgram();

// The subfolder of the configuration folders and of the documents folder.
inline const char* const LocationsSubfolder = "molvik";
inline const char* const LogsSubfolder = "Molvik";
