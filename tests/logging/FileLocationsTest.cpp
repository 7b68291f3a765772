/*
 * Checks where the program keeps its settings file and its logs. The choice between a portable
 * copy and the user's own folders is tested on made-up TPlaces values, so those cases do not
 * depend on the machine. PlacesOfThisProgram, which gathers such values from the environment and
 * the disk, is tested apart with temporary folders and changed environment variables. Further
 * tests cover which settings file is read when several could be, and that the log folder is
 * created on request only.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CaseName.h"
#include "FileLocations.h"
#include "Settings.h"

namespace {

// The first three flags go into TPlaces, and Portable is the expected outcome. The cases fit one
// rule: portable if the folder is writable or already holds settings, unless it is the install
// folder, which overrides both.
struct TLocationCase {
  const char* Name;
  bool Writable;
  bool HoldsSettings;
  bool InstallFolder;
  bool Portable;
};

class Locations : public testing::TestWithParam<TLocationCase> {};

TEST_P(Locations, PortableBesideTheProgramOtherwiseTheUsersPlaces) {
  TPlaces places;
  places.ProgramFolder = QStringLiteral("/opt/lab/bin");
  places.ProgramFolderWritable = GetParam().Writable;
  places.ProgramFolderHoldsSettings = GetParam().HoldsSettings;
  places.ProgramFolderIsInstallFolder = GetParam().InstallFolder;
  places.UserConfigFolder = QStringLiteral("/home/ann/.config");
  places.SystemConfigFolders = {QStringLiteral("/etc/xdg"), QStringLiteral("/usr/local/etc/xdg")};
  places.DocumentsFolder = QStringLiteral("/home/ann/Dokumente");
  const TFileLocations locations(places);

  EXPECT_EQ(locations.Portable(), GetParam().Portable);
  if (GetParam().Portable) {
    EXPECT_EQ(locations.Settings().Path(), "/opt/lab/bin/Molvik.ini");
    // A portable copy has no fallbacks, so the system-wide defaults play no part in it.
    EXPECT_TRUE(locations.Settings().Fallbacks().isEmpty());
    EXPECT_EQ(locations.LogFolder(), "/opt/lab/bin");
  } else {
    EXPECT_EQ(locations.Settings().Path(), "/home/ann/.config/molvik/Molvik.ini");
    // The fallbacks keep the order of SystemConfigFolders, which decides which default is read
    // first.
    EXPECT_EQ(locations.Settings().Fallbacks(),
              QStringList({"/etc/xdg/molvik/Molvik.ini", "/usr/local/etc/xdg/molvik/Molvik.ini"}));
    EXPECT_EQ(locations.LogFolder(), "/home/ann/Dokumente/Molvik");
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FileLocations, Locations,
    testing::Values(TLocationCase{"WritableFolder", true, false, false, true},
                    TLocationCase{"ReadOnlyFolderWithSettings", false, true, false, true},
                    TLocationCase{"ReadOnlyFolder", false, false, false, false},
                    // Root can write /usr/bin; its settings still do not go there.
                    TLocationCase{"InstallFolderWritable", true, false, true, false},
                    TLocationCase{"InstallFolderWithSettings", false, true, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// This constructor is given a path and no facts about it; the result is portable without the
// folder having to exist.
TEST(FileLocations, AFolderIsAPortableCopyThere) {
  const TFileLocations locations(QStringLiteral("/media/stick/molvik"));
  EXPECT_TRUE(locations.Portable());
  EXPECT_EQ(locations.Settings().Path(), "/media/stick/molvik/Molvik.ini");
  EXPECT_EQ(locations.LogFolder(), "/media/stick/molvik");
}

TEST(SettingsFile, ReadsTheUsersFileElseTheFirstDefaultsThatExist) {
  QTemporaryDir dir;
  const QString user = dir.filePath(QStringLiteral("user.ini"));
  const QString first = dir.filePath(QStringLiteral("first.ini"));
  const QString second = dir.filePath(QStringLiteral("second.ini"));
  const TSettingsFile file(user, {first, second});
  // The assertion leaves only the lambda, so after a failed create the test goes on and the next
  // expectation fails too.
  auto create = [](const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };

  EXPECT_EQ(file.PathToRead(), user) << "none exists: the defaults of the program";
  // The files are created from lowest to highest priority, so each new one must change the answer.
  create(second);
  EXPECT_EQ(file.PathToRead(), second);
  create(first);
  EXPECT_EQ(file.PathToRead(), first);
  create(user);
  EXPECT_EQ(file.PathToRead(), user);
  // Settings read from a default are therefore still saved to the user's file.
  EXPECT_EQ(file.Path(), user) << "written only there";
}

// The places as this process finds them: Qt's reading of the XDG variables, the folder's
// permission and contents.
class PlacesOfThisProgramTest : public testing::Test {
 protected:
  QTemporaryDir Dir;
  // Names, Saved and Had run in parallel: the same index means the same variable.
  const char* Names[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DOCUMENTS_DIR"};
  QByteArray Saved[4];
  // Tells an unset variable from one set to an empty value, since qgetenv gives an empty array for
  // both.
  bool Had[4] = {};

  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      Had[i] = qEnvironmentVariableIsSet(Names[i]);
      Saved[i] = qgetenv(Names[i]);
    }
    qputenv("HOME", QFile::encodeName(Dir.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS",
            QFile::encodeName(Dir.filePath(QStringLiteral("etc-a")) + QLatin1Char(':') +
                              Dir.filePath(QStringLiteral("etc-b"))));
    // With no folder named here, Documents is expected under the temporary HOME.
    qunsetenv("XDG_DOCUMENTS_DIR");
  }
  // The environment belongs to the whole process, so it is put back for the tests that run later.
  void TearDown() override {
    for (int i = 0; i < 4; ++i)
      if (Had[i])
        qputenv(Names[i], Saved[i]);
      else
        qunsetenv(Names[i]);
  }
};

TEST_F(PlacesOfThisProgramTest, FollowsTheEnvironment) {
  const QString program = Dir.filePath(QStringLiteral("bin"));
  // The folder must exist before its write permission can be found.
  ASSERT_TRUE(QDir().mkdir(program));
  TPlaces places = PlacesOfThisProgram(program);
  EXPECT_EQ(places.ProgramFolder, program);
  EXPECT_TRUE(places.ProgramFolderWritable);
  EXPECT_FALSE(places.ProgramFolderHoldsSettings);
  EXPECT_FALSE(places.ProgramFolderIsInstallFolder);
  EXPECT_EQ(places.UserConfigFolder, Dir.filePath(QStringLiteral("config")));
  EXPECT_EQ(places.SystemConfigFolders, QStringList({Dir.filePath(QStringLiteral("etc-a")),
                                                     Dir.filePath(QStringLiteral("etc-b"))}));
  EXPECT_EQ(places.DocumentsFolder, Dir.filePath(QStringLiteral("home/Documents")));

  // Opening for writing creates an empty file, and its presence alone counts as holding settings.
  // The places are gathered anew because the earlier result is a snapshot.
  QFile settings(SettingsPathIn(program));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  EXPECT_TRUE(PlacesOfThisProgram(program).ProgramFolderHoldsSettings);
  EXPECT_TRUE(
      PlacesOfThisProgram(QStringLiteral(MOLVIK_INSTALL_BINDIR)).ProgramFolderIsInstallFolder);
}

TEST(FileLocations, LogFolderIsMadeWhenNeeded) {
  QTemporaryDir dir;
  // The program folder's flags keep their defaults, which lead to the user's places and not to a
  // portable copy.
  TPlaces places;
  places.ProgramFolder = dir.filePath(QStringLiteral("bin"));
  places.UserConfigFolder = dir.filePath(QStringLiteral("config"));
  places.DocumentsFolder = dir.filePath(QStringLiteral("Documents"));
  const TFileLocations locations(places);
  EXPECT_FALSE(QFileInfo::exists(locations.LogFolder())) << "nothing made before it is needed";
  // Documents does not exist yet either, so both levels have to be made.
  EXPECT_EQ(locations.EnsureLogFolder(), dir.filePath(QStringLiteral("Documents/Molvik")));
  EXPECT_TRUE(QFileInfo(locations.LogFolder()).isDir());
}

}  // namespace
