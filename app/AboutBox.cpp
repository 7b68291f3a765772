#include "AboutBox.h"

#include <qcustomplot.h>
#include <QDir>
#include <QMessageBox>
#include <QtGlobal>

#include "HidApiPlatform.h"

QString AboutText(const QString& settingsPath, const QString& logFolder) {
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
           QDir::toNativeSeparators(settingsPath), QDir::toNativeSeparators(logFolder));
}

QMessageBox* ShowAboutBox(QWidget* parent, const QString& settingsPath, const QString& logFolder) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Molvik"),
                              AboutText(settingsPath, logFolder), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("AboutBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
  return box;
}
