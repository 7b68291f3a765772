/*
 * Asks the user through Qt's own dialogs. The file choosers share one helper and, like the
 * confirmation, return only when the user has answered. The note dialog is built on the heap and
 * returned while still open, and its answer comes later through the callback.
 */
#include "FormDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "EventLines.h"

namespace {

std::optional<QString> Choose(QWidget* parent, const QString& folder, const QString& filter,
                              const QString& suffix, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, QString(), folder, filter);
  dialog.setAcceptMode(mode);
  // Completes a name typed without a suffix: with "log", "run1" comes back as "run1.log".
  dialog.setDefaultSuffix(suffix);
  // The chosen file need not exist, and saving asks nothing: the recording run asks before
  // it replaces a log, and a picture is replaced without a question.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The check for an empty list guards front() below, which needs at least one entry.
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
  // Closing the box or pressing Escape counts as No.
  return QMessageBox::question(parent, QStringLiteral("Confirm"), question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QDialog* TStandardDialogs::AskNote(QWidget* parent, const QString& caption, const QStringList& logs,
                                   int chosen, TNoteAccepted accepted) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("NoteDialog"));
  dialog->setWindowTitle(QStringLiteral("Note"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* label = new QLabel(caption, dialog);
  layout->addWidget(label);
  auto* logChoice = new QComboBox(dialog);
  logChoice->setObjectName(QStringLiteral("NoteLog"));
  for (const QString& log : logs) {
    logChoice->addItem(QFileInfo(log).fileName());
    // Only the file name is listed, so a/run.log and b/run.log look alike; the tooltip tells them
    // apart by path.
    logChoice->setItemData(logChoice->count() - 1, log, Qt::ToolTipRole);
  }
  // Needed even when the box stays hidden: the handler below reads the log's index from here, 0
  // for a single log.
  logChoice->setCurrentIndex(chosen);
  // One log needs no choice: the caption names it.
  logChoice->setVisible(logs.size() > 1);
  layout->addWidget(logChoice);
  auto* text = new QLineEdit(dialog);
  text->setObjectName(QStringLiteral("NoteText"));
  text->setMaxLength(MaxEventTextChars);
  text->setMinimumWidth(360);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // textChanged comes only with the first edit, so the empty field has to disable OK here.
  ok->setEnabled(false);
  QObject::connect(text, &QLineEdit::textChanged, ok,
                   [ok](const QString& t) { ok->setEnabled(!t.trimmed().isEmpty()); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The callback moves into the handler because this function returns long before OK is pressed.
  // The text is checked again since accept() can also be called without the button. Trimming
  // serves only that check: " pump on " is handed over with its spaces. Cancel never gets here, so
  // the callback then does not run.
  QObject::connect(dialog, &QDialog::accepted, dialog,
                   [logChoice, text, accepted = std::move(accepted)] {
                     if (!text->text().trimmed().isEmpty())
                       accepted(logChoice->currentIndex(), text->text());
                   });
  layout->addWidget(buttons);
  dialog->show();
  dialog->activateWindow();
  text->setFocus();
  return dialog;
}
