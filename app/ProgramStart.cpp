#include "ProgramStart.h"

#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <csignal>
#include <cstdio>
#include <memory>

#include "ChartView.h"
#include "ErrorDisplay.h"
#include "FileLocations.h"
#include "FileName.h"
#include "FormDialogs.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "PropertiesDialog.h"
#include "Publishing.h"

namespace {

void PrintNotice(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The publisher of [MQTT], started in the background, its notices on standard error and,
// through the window's thread, in the status bar. None when nothing is to be published.
std::unique_ptr<TMqttPublisher> StartPublishing(TMainWindow& form, const QString& settingsPath) {
  std::unique_ptr<TMqttPublisher> publisher;
  try {
    publisher =
        StartMqttPublisher(ReadSettingsFile(settingsPath).Mqtt,
                           [window = QPointer<TMainWindow>(&form)](const std::string& text) {
                             PrintNotice(text);
                             QMetaObject::invokeMethod(
                                 window,
                                 [window, text] {
                                   if (window)
                                     window->ShowPublishingNotice(QString::fromStdString(text));
                                 },
                                 Qt::QueuedConnection);
                           });
  } catch (const EMolvikError& e) {
    // A set-up that cannot work, or a settings file that is not one: the window records anyway.
    const std::string text = std::string("MQTT: ") + e.what() + "; samples are not published";
    PrintNotice(text);
    form.ShowPublishingNotice(QString::fromStdString(text));
  }
  form.SetPublisher(publisher.get());
  return publisher;
}

}  // namespace

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
  // A write past the file size limit then fails with EFBIG, which ends the run with an error
  // and whole lines, instead of killing the program in the middle of one.
  std::signal(SIGXFSZ, SIG_IGN);
  TMolvikApplication app(argc, argv);
  TSystemClock clock;
  TStandardDialogs dialogs;
  // Beside the executable for a portable copy, the user's places for an installed one.
  const TFileLocations locations = LocationsOfThisProgram();
  TLoggerSession session(platform, clock, locations.Settings());
  TMainWindow form(session, dialogs, locations);
  form.setWindowTitle(caption);
  // Created hidden after the main window and reused for every showing.
  TPropertiesDialog dialog(
      session, [&form] { form.Chart->RedrawNow(); }, &ShowDefaultError, &form);
  form.SetPropertiesDialog(&dialog);
  if (const QScreen* screen = form.screen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  const std::unique_ptr<TMqttPublisher> publisher =
      StartPublishing(form, session.Settings.PathToRead());
  form.show();
  // Logs named on the command line (a file manager's "Open with") open as Open log does.
  QStringList logs;
  for (int i = 1; i < argc; ++i) logs << DecodeFileName(argv[i]);
  if (!logs.isEmpty()) form.OpenLogFiles(logs);
  const int exitCode = app.exec();
  // A moment for what waits to reach a connected broker; the logs hold it all anyway.
  if (publisher) publisher->Close(2000);
  return exitCode;
}
