#include "PlotCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>

#include "ChartGeometry.h"
#include "ChartView.h"
#include "CommandLine.h"
#include "DayTimeTicker.h"
#include "Errors.h"
#include "FileName.h"
#include "GraphExport.h"
#include "InOutError.h"
#include "LogText.h"
#include "LogCommands.h"
#include "MeasurementSet.h"

namespace {

// ImportLog of path, a pipe or device as well as a file; a failure comes back as the line to
// report.
std::optional<std::string> ImportFailure(TMeasurementSet& set, const QString& path,
                                         const QString& name) {
  try {
    set.ImportLog(LogPath(path), TLogInput::AnyReadable);
    return std::nullopt;
  } catch (const EConvertError& e) {
    return FailureLine(name, set.ImportLineCount(), e.what());
  } catch (const EInOutError& e) {
    return FailureLine(name, 0, e.what());
  }
}

// The window's chart size when it opens.
constexpr int DefaultWidth = 720;
constexpr int DefaultHeight = 380;
// Qt maps it to zlib's fastest level: a chart is mostly flat colour and packs well anyway,
// and the stronger levels cost more time than the whole drawing.
constexpr int PngQuality = 80;
// Far beyond any screen, and a picture that still fits in memory (400 MB at 32 bits).
constexpr int MaxSide = 10000;

// The picture's bytes: JPEG through the window's own export (its encoder settings), anything
// else as PNG. format names the file whose suffix decides.
QByteArray EncodePicture(const QImage& picture, const QString& format) {
  const QString suffix = QFileInfo(format).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    const QTemporaryDir temp;
    if (!temp.isValid()) throw EInOutError(temp.errorString().toStdString());
    const QString made = temp.filePath(QStringLiteral("picture.jpg"));
    ExportChartJpeg(picture, temp.filePath(QStringLiteral("tmp.bmp")), made);
    QFile file(made);
    if (!file.open(QIODevice::ReadOnly)) throw EInOutError("Cannot open file " + NameBytes(made));
    return file.readAll();
  }
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", PngQuality))
    throw EInOutError("Cannot create file " + NameBytes(format));
  return data;
}

// The file a symlink (or a chain of them) leads to, dangling or not; the path itself when it
// is none. By bytes, as every name here.
QByteArray LinkTarget(QByteArray path) {
  char target[PATH_MAX];
  // As the system's own bound on a chain of links.
  for (int depth = 0; depth < 40; ++depth) {
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof target)) break;
    const QByteArray link(target, n);
    path = link.startsWith('/') ? link : path.left(path.lastIndexOf('/') + 1) + link;
  }
  return path;
}

bool WriteAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += n;
  }
  return true;
}

// A symlink is followed, so the file it names gets the picture and the link stays. A FIFO or
// a device is written into directly: renaming a new file over it would destroy the node. A
// regular file is replaced only by a complete new one.
void SavePicture(const QImage& picture, const QString& path) {
  const QByteArray data = EncodePicture(picture, path);
  const QByteArray target = LinkTarget(EncodeFileName(path));
  const std::string name = NameBytes(path);
  struct stat info {};
  const bool exists = ::stat(target.constData(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw EInOutError(FileErrorText(name, errno));
    const bool written = WriteAll(fd, data);
    const int error = errno;
    ::close(fd);
    if (!written) throw EInOutError(FileErrorText(name, error));
    return;
  }
  QByteArray temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EInOutError(FileErrorText(name, errno));
  // The permissions of the picture it replaces, or those of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, exists ? info.st_mode & 07777 : 0666 & ~mask);
  const bool written = WriteAll(fd, data);
  int error = errno;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temp.constData(), target.constData()) == 0) return;
  if (written && closed) error = errno;
  ::unlink(temp.constData());
  throw EInOutError(FileErrorText(name, error));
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
    if (const auto failure = ImportFailure(set, AbsoluteFileName(file), file)) {
      WriteErr(*failure);
      allRead = false;
    } else if (!ChartCanShow(set.SeriesPoints(set.SeriesCount() - 2)) ||
               !ChartCanShow(set.SeriesPoints(set.SeriesCount() - 1))) {
      // Its curves would lie off the chart: a picture without them is no picture of it.
      WriteErr(NameBytes(file) + ": values beyond +-1e12 cannot be drawn\n");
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
