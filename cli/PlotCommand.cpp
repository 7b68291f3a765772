#include "PlotCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>

#include "ChartGeometry.h"
#include "ChartView.h"
#include "CommandLine.h"
#include "Errors.h"
#include "FileName.h"
#include "GraphExport.h"
#include "InOutError.h"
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
// existing picture is replaced only by a complete new one. format names the file whose
// suffix decides.
void SavePictureFile(const QImage& picture, const QString& path, const QString& format) {
  const QString suffix = QFileInfo(format).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    const QTemporaryDir temp;
    if (!temp.isValid()) throw EInOutError(temp.errorString().toStdString());
    ExportChartJpeg(picture, temp.filePath(QStringLiteral("tmp.bmp")), path);
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG", PngQuality) || !file.commit())
    throw EInOutError("Cannot create file " + NameBytes(path));
}

// The file a symlink (or a chain of them) leads to, dangling or not; the path itself when it
// is none.
QString LinkTarget(QString path) {
  // As the system's own bound on a chain of links.
  for (int depth = 0; depth < 40 && QFileInfo(path).isSymLink(); ++depth)
    path = QFileInfo(path).symLinkTarget();
  return path;
}

// A symlink is followed, so the file it names gets the picture and the link stays. A FIFO or
// a device is written into directly: renaming a new file over it would destroy the node.
void SavePicture(const QImage& picture, const QString& path) {
  const QString target = LinkTarget(path);
  struct stat info {};
  if (::stat(EncodeFileName(target).constData(), &info) != 0 || S_ISREG(info.st_mode) ||
      S_ISDIR(info.st_mode)) {
    SavePictureFile(picture, target, path);
    return;
  }
  const QTemporaryDir temp;
  if (!temp.isValid()) throw EInOutError(temp.errorString().toStdString());
  const QString made = temp.filePath(QStringLiteral("picture"));
  SavePictureFile(picture, made, path);
  QFile encoded(made);
  QFile node;
  const int fd = ::open(EncodeFileName(target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw EInOutError(FileErrorText(NameBytes(path), errno));
  if (!node.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw EInOutError("Cannot create file " + NameBytes(path));
  }
  if (!encoded.open(QIODevice::ReadOnly) || node.write(encoded.readAll()) != encoded.size() ||
      !node.flush())
    throw EInOutError(FileErrorText(NameBytes(path), errno != 0 ? errno : EIO));
}

// The picture must not be one of the logs, by any name: writing it would destroy the log.
void RefuseLogAsPicture(const TPlotRequest& request) {
  struct stat picture {};
  if (::stat(EncodeFileName(request.Picture).constData(), &picture) != 0) return;
  for (const QString& file : request.Files) {
    struct stat log {};
    if (::stat(EncodeFileName(file).constData(), &log) == 0 && log.st_dev == picture.st_dev &&
        log.st_ino == picture.st_ino)
      throw EUsageError(
          QStringLiteral("plot: the picture '%1' is the log '%2'; choose another --output")
              .arg(request.Picture, file));
  }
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
  command.Parser().addOptions({output, size});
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
  RefuseLogAsPicture(request);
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
    } else if (!ChartCanShow(set.SeriesValues(set.SeriesCount() - 2)) ||
               !ChartCanShow(set.SeriesValues(set.SeriesCount() - 1))) {
      // Its curves would lie off the chart: a picture without them is no picture of it.
      WriteErr(NameBytes(file) + ": values beyond +-1e12 cannot be drawn\n");
      allRead = false;
    }
  }
  if (!allRead) return ExitFailed;

  try {
    SavePicture(chart.RenderImage(), request.Picture);
  } catch (const EInOutError& e) {
    ReportError(e.what());
    return ExitFailed;
  }
  return ExitOk;
}
