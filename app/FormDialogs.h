#pragma once
// The modal questions the main window asks: file choosers and the overwrite confirmation.
// The window asks through this seam so tests can answer without a modal loop.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

// The note's text and the log it goes to (an index into the logs offered).
using TNoteAccepted = std::function<void(int log, const QString& text)>;

class TFormDialogs {
 public:
  virtual ~TFormDialogs() = default;
  // Each gives the chosen path, or nothing when the user cancels.
  virtual std::optional<QString> ChooseLogFileName(QWidget* parent, const QString& folder) = 0;
  virtual std::optional<QString> ChooseLogToOpen(QWidget* parent, const QString& folder) = 0;
  virtual std::optional<QString> ChooseJpegFileName(QWidget* parent, const QString& folder) = 0;
  // The Yes/No confirmation box; true only for Yes.
  virtual bool Confirm(QWidget* parent, const QString& question) = 0;
  // Asks for one line of text, saying where it goes (caption), and with several logs which
  // of them (chosen first). Not modal: a recording goes on while the user types. accepted
  // runs on OK with a text that is not blank. Returns the dialog while it is shown, or null.
  virtual QDialog* AskNote(QWidget* parent, const QString& caption, const QStringList& logs,
                           int chosen, TNoteAccepted accepted) = 0;
};

// The system's dialogs.
class TStandardDialogs : public TFormDialogs {
 public:
  std::optional<QString> ChooseLogFileName(QWidget* parent, const QString& folder) override;
  std::optional<QString> ChooseLogToOpen(QWidget* parent, const QString& folder) override;
  std::optional<QString> ChooseJpegFileName(QWidget* parent, const QString& folder) override;
  bool Confirm(QWidget* parent, const QString& question) override;
  QDialog* AskNote(QWidget* parent, const QString& caption, const QStringList& logs, int chosen,
                   TNoteAccepted accepted) override;
};
