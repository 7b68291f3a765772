#include "ProgramStart.h"

#include <QScreen>

#include "ChartView.h"
#include "ErrorDisplay.h"
#include "FormDialogs.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "PropertiesDialog.h"
#include "Settings.h"

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
  TMolvikApplication app(argc, argv);
  TSystemClock clock;
  TStandardDialogs dialogs;
  const QString appFolder = QCoreApplication::applicationDirPath();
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
  return app.exec();
}
