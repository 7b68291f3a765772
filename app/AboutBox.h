#pragma once
// The About box: the program's version and those of the libraries it runs on, and where it
// keeps its files. F1 or the status bar's context menu shows it.

#include <QString>

class QMessageBox;
class QWidget;
QString AboutText(const QString& settingsPath, const QString& logFolder,
                  const QString& settingsReadFrom = {});

// Not modal: a recording run goes on behind it, and Stop stays at hand. The box deletes
// itself when closed.
QMessageBox* ShowAboutBox(QWidget* parent, const QString& settingsPath, const QString& logFolder,
                          const QString& settingsReadFrom = {});
