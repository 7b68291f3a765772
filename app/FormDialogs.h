#pragma once
// The modal questions the main window asks: file choosers and the overwrite confirmation.
// The window asks through this seam so tests can answer without a modal loop.

#include <QString>
#include <optional>

class QWidget;

class TFormDialogs {
 public:
  virtual ~TFormDialogs() = default;
  // Each gives the chosen path, or nothing when the user cancels.
  virtual std::optional<QString> ChooseLogFileName(QWidget* parent, const QString& folder) = 0;
  virtual std::optional<QString> ChooseLogToOpen(QWidget* parent, const QString& folder) = 0;
  virtual std::optional<QString> ChooseJpegFileName(QWidget* parent, const QString& folder) = 0;
  // The Yes/No confirmation box; true only for Yes.
  virtual bool Confirm(QWidget* parent, const QString& question) = 0;
};

// The system's dialogs.
class TStandardDialogs : public TFormDialogs {
 public:
  std::optional<QString> ChooseLogFileName(QWidget* parent, const QString& folder) override;
  std::optional<QString> ChooseLogToOpen(QWidget* parent, const QString& folder) override;
  std::optional<QString> ChooseJpegFileName(QWidget* parent, const QString& folder) override;
  bool Confirm(QWidget* parent, const QString& question) override;
};
