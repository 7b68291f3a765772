#include "PlotCommand.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include "ChartView.h"
#include "CommandLine.h"
#include "DayTimeTicker.h"
#include "Errors.h"
#include "GraphExport.h"
#include "LogCommands.h"
#include "MeasurementSet.h"

namespace {

// The window's chart size when it opens.
constexpr int DefaultWidth = 720;
constexpr int DefaultHeight = 380;
// Qt maps it to zlib's fastest level: a chart is mostly flat colour and packs well anyway,
// and the stronger levels cost more time than the whole drawing.
constexpr int PngQuality = 80;
// Far beyond any screen, and a picture that still fits in memory (400 MB at 32 bits).
constexpr int MaxSide = 10000;

// JPEG through the window's own export (its encoder settings), anything else as PNG. An
// existing picture is replaced only by a complete new one.
void SavePicture(const QImage& picture, const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    const QTemporaryDir temp;
    if (!temp.isValid()) throw EInOutError(temp.errorString().toStdString());
    ExportChartJpeg(picture, temp.filePath(QStringLiteral("tmp.bmp")), path);
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG", PngQuality) || !file.commit())
    throw EInOutError("Cannot create file " + path.toStdString());
}

}  // namespace

QSize ParsePictureSize(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
  const QRegularExpressionMatch match = pattern.match(text);
  const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
  const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
    throw EUsageError(
        QStringLiteral("plot: --size wants WIDTHxHEIGHT, 1 to %1 pixels each, not '%2'")
            .arg(MaxSide)
            .arg(text));
  return {width, height};
}

std::optional<TPlotRequest> ParsePlotArguments(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("plot"),
      QStringLiteral("Draws the logs as the main window's chart does, each over the ones\n"
                     "before it as Open log does, and saves the picture: JPEG when PICTURE\n"
                     "ends in .jpg or .jpeg, PNG otherwise. Needs no display."));
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                  QStringLiteral("The picture to write."),
                                  QStringLiteral("PICTURE"));
  const QCommandLineOption size({QStringLiteral("s"), QStringLiteral("size")},
                                QStringLiteral("The picture's size in pixels (default %1x%2).")
                                    .arg(DefaultWidth)
                                    .arg(DefaultHeight),
                                QStringLiteral("WIDTHxHEIGHT"),
                                QStringLiteral("%1x%2").arg(DefaultWidth).arg(DefaultHeight));
  const QCommandLineOption from(
      QStringLiteral("from"),
      QStringLiteral("Draw from this elapsed time on: hh:mm:ss as the log writes it, with hours "
                     "past 24 or days (\"3 d 04:00:00\")."),
      QStringLiteral("TIME"));
  const QCommandLineOption to(QStringLiteral("to"),
                              QStringLiteral("Draw up to this elapsed time (as --from)."),
                              QStringLiteral("TIME"));
  command.Parser().addOptions({output, size, from, to});
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("Log files, in the order to open."),
                        QStringLiteral("FILE..."));
  if (!command.Parse(arguments)) return std::nullopt;
  TPlotRequest request;
  request.Files = command.Parser().positionalArguments();
  if (request.Files.isEmpty()) throw EUsageError(QStringLiteral("plot: no FILE given"));
  request.Picture = command.Parser().value(output);
  if (request.Picture.isEmpty())
    throw EUsageError(QStringLiteral("plot: --output PICTURE is missing"));
  request.Size = ParsePictureSize(command.Parser().value(size));
  for (const auto& [option, time] :
       {std::pair{&from, &request.From}, std::pair{&to, &request.To}}) {
    if (!command.Parser().isSet(*option)) continue;
    const QString text = command.Parser().value(*option);
    *time = ParseElapsed(text);
    if (!*time)
      throw EUsageError(QStringLiteral("plot: --%1 wants hh:mm:ss or \"D d hh:mm:ss\", not '%2'")
                            .arg(option->names().constFirst(), text));
  }
  if (request.From && request.To && *request.From >= *request.To)
    throw EUsageError(QStringLiteral("plot: --from must come before --to"));
  return request;
}

int RunPlot(const TPlotRequest& request, int& argc, char** argv) {
  // The chart is a widget: it needs a QApplication, which needs a platform, and offscreen
  // is the one that works without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QApplication app(argc, argv);

  TMeasurementSet set;
  set.SetKeepsRows(false);  // no table: only the curves are drawn
  TChartView chart(set);
  chart.resize(request.Size);
  bool allRead = true;
  for (const QString& file : request.Files) {
    // The window's open dialog hands the import a full path, and the chart's title shows it.
    if (const auto failure = ImportFailure(set, QFileInfo(file).absoluteFilePath(), file)) {
      WriteErr(*failure);
      allRead = false;
    }
  }
  if (!allRead) return ExitFailed;
  if (request.From || request.To) {
    const QCPRange whole = chart.xAxis->range();
    chart.ShowTimeSpan(request.From.value_or(whole.lower), request.To.value_or(whole.upper));
  }

  try {
    SavePicture(chart.RenderImage(), request.Picture);
  } catch (const EInOutError& e) {
    ReportError(e.what());
    return ExitFailed;
  }
  return ExitOk;
}
