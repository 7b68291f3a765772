// The window as an installed program has it: its folder not writable, so the settings go to
// the user's configuration folder (with an administrator's defaults read before the first
// write) and the logs to the user's documents.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

#include "ChartView.h"
#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "FileLocations.h"
#include "HidApiPlatform.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "MeasurementSet.h"
#include "PropertiesDialog.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "SimulatedDevice.h"

namespace {

// Only the program folder is created, so that listing it later means something. The other folders
// are left for the program to make when it needs them.
TPlaces InstalledPlaces(const QTemporaryDir& root) {
  TPlaces places;
  places.ProgramFolder = root.filePath(QStringLiteral("usr/bin"));
  QDir().mkpath(places.ProgramFolder);
  places.UserConfigFolder = root.filePath(QStringLiteral("home/.config"));
  places.SystemConfigFolders = {root.filePath(QStringLiteral("etc/xdg"))};
  places.DocumentsFolder = root.filePath(QStringLiteral("home/Documents"));
  return places;
}

// Returns void because ASSERT_TRUE can only be used in such a function; a failure leaves this
// helper, not the calling test. The file is flushed and closed when f goes out of scope.
void WriteText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// The order of the members matters: the locations are built from Root, the session from the
// locations, the form from the session, and the dialog from both. They are destroyed in reverse,
// so none outlives what it refers to.
class InstalledWindow : public testing::Test {
 protected:
  QTemporaryDir Root;
  TFileLocations Locations{InstalledPlaces(Root)};
  TSimulatedDevice Sim{7};
  TInstantClock Clock;
  TLoggerSession Session{Sim, Clock, Locations.Settings()};
  TScriptedDialogs Dialogs;
  TMainWindow Form{Session, Dialogs, Locations};
  // The callback uses Form, which is declared above and is still there for as long as the dialog
  // is.
  TPropertiesDialog Dialog{Session, [this] { Form.Chart->RedrawNow(); }, &ShowDefaultError, &Form};
  QStringList Errors;

  QString Path(const char* relative) const { return Root.filePath(QString::fromLatin1(relative)); }
  QStringList ProgramFolderEntries() const {
    // Hidden entries are listed too, so a stray dot file in the program folder would be noticed.
    return QDir(Path("usr/bin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  void SetUp() override {
    // Errors are collected as text instead of being shown in a box that would wait for a user. The
    // hook holds this fixture, so TearDown has to take it away before the fixture is destroyed.
    SetErrorDisplayHook([this](const QString& text) { Errors << text; });
    Form.SetPropertiesDialog(&Dialog);
  }
  void TearDown() override { SetErrorDisplayHook(nullptr); }
};

TEST_F(InstalledWindow, LogsGoToTheDocumentsFolderMadeWhenNeeded) {
  EXPECT_FALSE(QFileInfo::exists(Path("home/Documents/Molvik")));
  int lines = 0;
  Form.Run().OnLineWritten = [&](const std::string&) {
    // Stop is pressed from within the second line's callback, and the log must then hold exactly
    // two line ends.
    if (++lines == 2) Form.StopButton->click();
  };
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  QFile log(Path("home/Documents/Molvik/New1.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count("\r\n"), 2);

  // The dialogs open there; Save graph leaves no bitmap anywhere.
  Dialogs.Answers = {QString(), QString(), Path("chart.jpg")};
  // The answers are used in the order of the clicks: the file name chooser and Open log are
  // cancelled, and Save graph gets a path outside the documents folder.
  Form.SaveFileButton->click();
  Form.LoadButton->click();
  Form.SaveButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  const QString folder = Path("home/Documents/Molvik/");
  EXPECT_EQ(Dialogs.Folders, QStringList({folder, folder, folder}));
  // A picture that cannot be read has size 0 x 0, so this also shows that the file is a valid
  // image.
  EXPECT_TRUE(QImage(Path("chart.jpg")).size() == Form.Chart->size());
  // QDir sorts by name, which puts New1.events first. An exact list also rules out a leftover
  // temporary file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"New1.events", "New1.log"}));
  EXPECT_TRUE(ProgramFolderEntries().isEmpty()) << ProgramFolderEntries().join(' ').toStdString();
}

TEST_F(InstalledWindow, SettingsReadTheDefaultsUntilOkWritesTheUsersFile) {
  const QString system = Path("etc/xdg/molvik/Molvik.ini");
  const QString user = Path("home/.config/molvik/Molvik.ini");
  // These two values differ from those entered below, so each check can tell the administrator's
  // file from the user's.
  WriteText(system, "[Setup]\r\nDelta1=42\r\nTemp offset=600\r\n");

  Dialog.show();  // activation reads the settings
  EXPECT_EQ(Dialog.Delta1->Text(), "42");
  EXPECT_EQ(Session.State.TempOffset, 600);
  Dialog.Offset->setText(QStringLiteral("650"));
  Dialog.Delta1->setText(QStringLiteral("43"));  // its change enables OK
  Dialog.OKButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();

  // Read back from the disk and not from the session, which shows that OK wrote the file.
  const TSettings written = ReadSettingsFile(user).Setup;
  EXPECT_EQ(written.Delta1, 43);
  EXPECT_EQ(written.TempOffset, 650);
  EXPECT_EQ(ReadSettingsFile(system).Setup.Delta1, 42) << "the administrator's file is left alone";
  EXPECT_TRUE(ProgramFolderEntries().isEmpty());

  // The next run reads the user's file now that there is one.
  Session.State.TempOffset = 0;
  // TempOffset was set to 0 just above, so the 650 found after the run can only have been read
  // from the user's file.
  Form.Run().OnLineWritten = [&](const std::string&) { Form.StopButton->click(); };
  Form.StartButton->click();
  EXPECT_EQ(Session.State.TempOffset, 650);
}

TEST_F(InstalledWindow, F1ShowsTheVersionsWithoutStoppingTheWindow) {
  Form.show();
  // Shortcuts of a window are matched only while it is the active one, so the window is made
  // active before the key is sent.
  QApplication::setActiveWindow(&Form);
  QTest::keyClick(&Form, Qt::Key_F1);
  auto* box = Form.findChild<QMessageBox*>(QStringLiteral("AboutBox"));
  ASSERT_NE(box, nullptr) << "F1 opened no About box";
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal()) << "a run goes on, and Stop stays at hand";
  const QString text = box->text();
  // Besides the versions, the box names the settings file and the log folder in use, here those of
  // the user although neither has been created yet.
  for (const QString& part :
       {QStringLiteral("Molvik " MOLVIK_VERSION), QStringLiteral("Qt ") + qVersion(),
        QStringLiteral("hidapi ") + QString::fromStdString(HidApiVersion()),
        QStringLiteral("QCustomPlot " QCUSTOMPLOT_VERSION_STR),
        Path("home/.config/molvik/Molvik.ini"), Path("home/Documents/Molvik")})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in " << text.toStdString();
  EXPECT_FALSE(text.contains("read from")) << "no other file is read";

  // The status bar's context menu holds it too; a second press shows the same box.
  const auto* statusBar = Form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
  ASSERT_NE(statusBar, nullptr);
  EXPECT_TRUE(statusBar->actions().contains(Form.AboutAction));
  EXPECT_EQ(statusBar->contextMenuPolicy(), Qt::ActionsContextMenu);
  Form.AboutAction->trigger();
  // Counting the children shows that the open box was used again and no second one was made.
  EXPECT_EQ(Form.findChildren<QMessageBox*>(QStringLiteral("AboutBox")).size(), 1);
  box->close();
  // A deferred delete normally waits for the event loop. Sending it now removes the closed box, so
  // that the search below cannot find it with its old text.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // While the user has no file, the administrator's is the one in force, and it says so.
  WriteText(Path("etc/xdg/molvik/Molvik.ini"), "[Setup]\r\nDelta1=42\r\n");
  // The box is made anew, so its text reflects the settings file that has appeared since the first
  // press.
  QTest::keyClick(&Form, Qt::Key_F1);
  box = Form.findChild<QMessageBox*>(QStringLiteral("AboutBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("read from " + Path("etc/xdg/molvik/Molvik.ini")))
      << box->text().toStdString();
  box->close();
}

}  // namespace
