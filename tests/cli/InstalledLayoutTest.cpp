// The programs as installed (DESTDIR, prefix /usr), run by an ordinary user who may not
// write their folder: logs go to the current folder, settings come from the user's
// configuration folder, or an administrator's defaults while the user has none.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CaseName.h"
#include "CliProcess.h"
#include "ScopedVariable.h"
#include "Unprivileged.h"

namespace {

class InstalledLayout : public testing::Test {
 protected:
  QTemporaryDir Root;
  QString Bin;

  QString Path(const char* relative) const { return Root.filePath(QString::fromLatin1(relative)); }

  void SetUp() override {
    ASSERT_TRUE(SetMode(Root.path(), 0755));
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), Path("stage"));
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(MOLVIK_CMAKE),
                  {"--install", MOLVIK_BUILD_DIR, "--prefix", "/usr"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    Bin = Path("stage/usr/bin");
    ASSERT_TRUE(QFileInfo::exists(Bin + QStringLiteral("/molvik-cli")));
    ASSERT_TRUE(SetMode(Bin, 0555));
    for (const char* folder : {"home", "work"}) {
      ASSERT_TRUE(QDir().mkpath(Path(folder)));
      ASSERT_TRUE(GiveToUnprivileged(Path(folder), 0755));
    }
  }
  void TearDown() override { SetMode(Bin, 0755); }

  // An installed program, in work/, as an ordinary user, with HOME and the XDG folders here.
  void Start(QProcess& process, const char* program, const QStringList& arguments,
             QProcessEnvironment environment = HeadlessEnvironment()) {
    environment.insert(QStringLiteral("HOME"), Path("home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("home/.config"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), Path("etc/xdg"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Path("work"));
    process.setChildProcessModifier([] {
      if (RunningAsRoot() && !DropRoot()) ::_exit(125);
    });
    process.start(Bin + QLatin1Char('/') + QString::fromLatin1(program), arguments);
    EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    process.closeWriteChannel();
  }
  TCliResult Run(const QStringList& arguments) {
    QProcess process;
    Start(process, "molvik-cli", arguments);
    return FinishCli(process);
  }

  void WriteSettings(const char* relative, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    WriteBytes(Path(relative), text);
  }
};

TEST_F(InstalledLayout, RecordNamesItsLogInTheCurrentFolderAndWritesNothingElse) {
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  const TCliResult r = Run({"record", "--demo", "-n", "2"});
  ASSERT_TRUE(r.NormalExit);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(SplitLines(ReadBytes(Path("work/New1.log")), "\r\n").size(), 2);
  EXPECT_EQ(QDir(Bin).entryList(QDir::Files | QDir::Hidden),
            QStringList({"molvik", "molvik-cli", "molvik-demo"}));
  // The programs are whole: no library of their own beside the folders of the udev rule, the
  // service and its user.
  EXPECT_EQ(QDir(Path("stage/usr/lib")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"systemd", "sysusers.d", "udev"}));
  EXPECT_FALSE(QFileInfo::exists(Path("home/.config/molvik"))) << "made on the first write only";

  const TCliResult version = Run({"--version"});
  EXPECT_EQ(version.Out, "molvik-cli " MOLVIK_VERSION "\n");
}

// The window program starts from the read-only folder and writes nothing before it is asked.
TEST_F(InstalledLayout, WindowStartsAndWritesNothingUntilAsked) {
  QProcess process;
  QProcessEnvironment environment = HeadlessEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Start(process, "molvik-demo", {}, environment);
  EXPECT_FALSE(process.waitForFinished(1500))
      << "ended at once: " << process.readAllStandardError().toStdString();
  process.terminate();
  process.waitForFinished();
  EXPECT_EQ(QDir(Bin).entryList(QDir::Files | QDir::Hidden),
            QStringList({"molvik", "molvik-cli", "molvik-demo"}));
  EXPECT_FALSE(QFileInfo::exists(Path("home/.config/molvik")));
  EXPECT_FALSE(QFileInfo::exists(Path("home/Documents/Molvik")));
}

// A sensitivity of 0 stops the run at its first sample: which file was read shows.
struct TSettingsCase {
  const char* Name;
  const char* User;    // the user's Molvik.ini, nullptr: none
  const char* System;  // the administrator's
  int ExitCode;
};

class InstalledSettings : public InstalledLayout,
                          public testing::WithParamInterface<TSettingsCase> {};

TEST_P(InstalledSettings, ComeFromTheUsersFileElseTheAdministrators) {
  const QByteArray zero = "[Setup]\r\nTemp Sensitivity=0\r\n";
  const QByteArray fine = "[Setup]\r\nTemp Sensitivity=10\r\n";
  if (GetParam().User)
    WriteSettings("home/.config/molvik/Molvik.ini", GetParam().User[0] == '0' ? zero : fine);
  if (GetParam().System)
    WriteSettings("etc/xdg/molvik/Molvik.ini", GetParam().System[0] == '0' ? zero : fine);
  const TCliResult r = Run({"record", "--demo", "-n", "1", "-o", "run"});
  ASSERT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, GetParam().ExitCode) << r.Err.toStdString();
  if (GetParam().ExitCode != 0) {
    EXPECT_TRUE(r.Err.endsWith("molvik-cli: Floating point division by zero\n"))
        << r.Err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, InstalledSettings,
                         testing::Values(TSettingsCase{"UsersFile", "0", nullptr, 2},
                                         TSettingsCase{"AdministratorsFile", nullptr, "0", 2},
                                         TSettingsCase{"UsersFileWins", "10", "0", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
