#include "FormDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

std::optional<QString> Choose(QWidget* parent, const QString& folder, const QString& filter,
                              const QString& suffix, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, QString(), folder, filter);
  dialog.setAcceptMode(mode);
  dialog.setDefaultSuffix(suffix);
  // The chosen file need not exist, and saving asks nothing: the recording run asks before
  // it replaces a log, and a picture is replaced without a question.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace

std::optional<QString> TStandardDialogs::ChooseLogFileName(QWidget* parent, const QString& folder) {
  return Choose(parent, folder, QStringLiteral("Log file (*.log)"), QStringLiteral("log"),
                QFileDialog::AcceptSave);
}

std::optional<QString> TStandardDialogs::ChooseLogToOpen(QWidget* parent, const QString& folder) {
  return Choose(parent, folder, QStringLiteral("Log file (*.log)"), QStringLiteral("log"),
                QFileDialog::AcceptOpen);
}

std::optional<QString> TStandardDialogs::ChooseJpegFileName(QWidget* parent,
                                                            const QString& folder) {
  return Choose(parent, folder, QStringLiteral("JPEG file (*.jpg)"), QStringLiteral("jpg"),
                QFileDialog::AcceptSave);
}

bool TStandardDialogs::Confirm(QWidget* parent, const QString& question) {
  return QMessageBox::question(parent, QStringLiteral("Confirm"), question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
