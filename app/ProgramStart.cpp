#include "ProgramStart.h"

#include <QScreen>
#include <csignal>

#include "ChartView.h"
#include "ErrorDisplay.h"
#include "FileName.h"
#include "FormDialogs.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "PropertiesDialog.h"
#include "Settings.h"

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
  // A write past the file size limit then fails with EFBIG, which ends the run with an error
  // and whole lines, instead of killing the program in the middle of one.
  std::signal(SIGXFSZ, SIG_IGN);
  TMolvikApplication app(argc, argv);
  TSystemClock clock;
  TStandardDialogs dialogs;
  const QString appFolder = ProgramFolder();
  TLoggerSession session(platform, clock, SettingsPathIn(appFolder));
  TMainWindow form(session, dialogs, appFolder);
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
  form.show();
  // Logs named on the command line (a file manager's "Open with") open as Open log does.
  QStringList logs;
  for (int i = 1; i < argc; ++i) logs << QString::fromLocal8Bit(argv[i]);
  if (!logs.isEmpty()) form.OpenLogFiles(logs);
  return app.exec();
}
