#include "ProgramStart.h"

#include <QScreen>

#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "FormDialogs.h"
#include "MeasurementSet.h"
#include "RecordingHost.h"
#include "Unit1.h"

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption) {
  TMolvikApplication app(argc, argv);
  TDeviceLink link(platform);
  TMeasurementSet set;
  TSystemClock clock;
  TStandardDialogs dialogs;
  TForm1 form(link, set, clock, dialogs, QCoreApplication::applicationDirPath());
  form.setWindowTitle(caption);
  if (const QScreen* screen = form.screen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  return app.exec();
}
