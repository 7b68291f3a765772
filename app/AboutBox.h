#pragma once
// The About box: the program's version and those of the libraries it runs on, and where it
// keeps its files. F1 or the status bar's context menu shows it.

#include <QString>

class QMessageBox;
class QWidget;
class TSettingsFile;

// Not modal: a recording run goes on behind it, and Stop stays at hand. The box deletes
// itself when closed. The settings are named where they are written, and while that file
// does not exist yet, the one they are read from.
QMessageBox* ShowAboutBox(QWidget* parent, const TSettingsFile& settings, const QString& logFolder);
