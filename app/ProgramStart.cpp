#include "ProgramStart.h"

#include <QScreen>

#include "ChartView.h"
#include "ErrorDisplay.h"
#include "FileLocations.h"
#include "FormDialogs.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "PropertiesDialog.h"

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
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
  form.show();
  return app.exec();
}
