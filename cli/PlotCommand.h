#pragma once
// plot: the main window's chart of one or more logs, drawn offscreen and saved as a picture.

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// "WIDTHxHEIGHT" in pixels, each 1 to 10000; throws EUsageError otherwise.
QSize ParsePictureSize(const QString& text);

enum class TPictureFormat { Png, Jpeg };

struct TPlotRequest {
  QStringList Files;
  QString Picture;  // "-": standard output
  TPictureFormat Format = TPictureFormat::Png;
  QSize Size;
  // The span to draw, in seconds since the logs' start; the whole extent where not given.
  std::optional<double> From, To;
  // The settings file whose [Alarms] limits are drawn as lines; none without --settings.
  std::optional<QString> Settings;
};

// plot's command line, read before the QApplication exists so that a usage error is all
// that is printed. Nothing when --help was given (the help is printed then).
std::optional<TPlotRequest> ParsePlotArguments(const QStringList& arguments);

// Makes the QApplication itself (on the offscreen platform unless QT_QPA_PLATFORM names
// one): argc and argv are the program's.
int RunPlot(const TPlotRequest& request, int& argc, char** argv);
