#include "ProgramStart.h"

#include <QScreen>

#include "ChartView.h"
#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "FileLocations.h"
#include "FormDialogs.h"
#include "MainWindow.h"
#include "MeasurementSet.h"
#include "PropertiesDialog.h"
#include "RecordingHost.h"

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
  TMolvikApplication app(argc, argv);
  TDeviceLink link(platform);
  TMeasurementSet set;
  TSystemClock clock;
  TStandardDialogs dialogs;
  // Beside the executable for a portable copy, the user's places for an installed one.
  const TFileLocations locations = LocationsOfThisProgram();
  TMainWindow form(link, set, clock, dialogs, locations);
  form.setWindowTitle(caption);
  // Created hidden after the main window and reused for every showing.
  TPropertiesDialog dialog(
      link, form, set, [&form] { form.Chart->RedrawNow(); }, locations.Settings(),
      &ShowDefaultError, &form);
  form.SetPropertiesDialog(&dialog);
  if (const QScreen* screen = form.screen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  return app.exec();
}
