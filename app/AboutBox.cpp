/*
 * Puts the About text together and shows it in a message box that does not block the caller. The
 * text is built once, as the box is made, so a settings file that appears while the box is open
 * does not change what it says.
 */
#include "AboutBox.h"

#include <qcustomplot.h>
#include <QDir>
#include <QMessageBox>
#include <QtGlobal>

#include "FileLocations.h"
#include "HidApiPlatform.h"

namespace {

QString AboutText(const TSettingsFile& settingsFile, const QString& logFolder) {
  QString settings = QDir::toNativeSeparators(settingsFile.Path());
  // While the user has no file of their own, another one's values are the ones in force.
  const QString readFrom = settingsFile.PathToRead();
  if (readFrom != settingsFile.Path())
    settings +=
        QStringLiteral("\n(not there yet: read from %1)").arg(QDir::toNativeSeparators(readFrom));
  // One arg() call fills all six places in a single pass: a path that itself holds "%1" is shown
  // as it is, where chained calls would replace it.
  return QStringLiteral(
             "Molvik %1\n"
             "Records voltage and temperature from the Molvik USB measuring device.\n"
             "\n"
             "Qt %2, hidapi %3, QCustomPlot %4\n"
             "\n"
             "Settings: %5\n"
             "Logs: %6")
      .arg(QStringLiteral(MOLVIK_VERSION), QString::fromLatin1(qVersion()),
           QString::fromStdString(HidApiVersion()), QStringLiteral(QCUSTOMPLOT_VERSION_STR),
           settings, QDir::toNativeSeparators(logFolder));
}

}  // namespace

QMessageBox* ShowAboutBox(QWidget* parent, const TSettingsFile& settings,
                          const QString& logFolder) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Molvik"),
                              AboutText(settings, logFolder), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("AboutBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
  // The pointer dangles once the box is closed, so a caller that keeps it needs a guarded one such
  // as QPointer.
  return box;
}
