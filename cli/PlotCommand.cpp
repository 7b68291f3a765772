#include "PlotCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <string>
#include <string_view>

#include "AlarmRules.h"
#include "ChartGeometry.h"
#include "ChartView.h"
#include "CommandLine.h"
#include "DayTimeTicker.h"
#include "Errors.h"
#include "FileName.h"
#include "GraphExport.h"
#include "InOutError.h"
#include "LogCommands.h"
#include "LogText.h"
#include "MeasurementSet.h"
#include "Settings.h"

namespace {

// ImportLog of path, a pipe or device as well as a file; a failure comes back as the line to
// report.
std::optional<std::string> ImportFailure(TMeasurementSet& set, const QString& path,
                                         const QString& name) {
  try {
    // A log that is a file is imported as the window imports it, so the events beside it come
    // with it; a pipe or a device has nothing beside it.
    const QString log = LogPath(path);
    struct stat info {};
    const bool file = ::stat(EncodeFileName(log).constData(), &info) == 0 && S_ISREG(info.st_mode);
    set.ImportLog(log, file ? TLogInput::RegularFile : TLogInput::AnyReadable);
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

// The picture's bytes: JPEG through the window's own encoder (its settings), or PNG.
QByteArray EncodePicture(const QImage& picture, TPictureFormat format) {
  if (format == TPictureFormat::Jpeg) return EncodeChartJpeg(picture);
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", PngQuality)) return {};
  return data;
}

// The picture must not be one of the logs, by any name: writing it would destroy the log.
// Nor may it go to a terminal, which would take its bytes for escape codes.
void RefuseLogAsPicture(const TPlotRequest& request) {
  if (request.Picture == QLatin1String("-")) {
    if (::isatty(STDOUT_FILENO))
      throw EUsageError(QStringLiteral(
          "plot: standard output is a terminal; redirect it, or give --output a file name"));
    for (const QString& file : request.Files) RefuseOutputThatIsInput(QStringLiteral("plot"), file);
    return;
  }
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

// --format, else the picture's suffix: .jpg and .jpeg are JPEG, anything else PNG.
TPictureFormat PictureFormat(const QString& picture, const std::optional<QString>& format) {
  const QString name = format ? format->toLower() : QFileInfo(picture).suffix().toLower();
  if (name == QLatin1String("jpg") || name == QLatin1String("jpeg")) return TPictureFormat::Jpeg;
  if (!format || name == QLatin1String("png")) return TPictureFormat::Png;
  throw EUsageError(QStringLiteral("plot: --format wants png or jpeg, not '%1'").arg(*format));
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
                     "ends in .jpg or .jpeg, PNG otherwise, unless --format says. Needs no\n"
                     "display."));
  const QCommandLineOption output(
      {QStringLiteral("o"), QStringLiteral("output")},
      QStringLiteral("The picture to write; \"-\" writes it to standard output (PNG unless "
                     "--format says). A symlink, FIFO or device (/dev/stdout) is written into; "
                     "a file is replaced once the new picture is complete."),
      QStringLiteral("PICTURE"));
  const QCommandLineOption format(QStringLiteral("format"),
                                  QStringLiteral("png or jpeg, whatever PICTURE's name ends in."),
                                  QStringLiteral("FORMAT"));
  const QCommandLineOption size(
      {QStringLiteral("s"), QStringLiteral("size")},
      QStringLiteral("The picture's size in pixels, up to %3 a side (default %1x%2).")
          .arg(DefaultWidth)
          .arg(DefaultHeight)
          .arg(MaxSide),
      QStringLiteral("WIDTHxHEIGHT"), QStringLiteral("%1x%2").arg(DefaultWidth).arg(DefaultHeight));
  const QCommandLineOption from(
      QStringLiteral("from"),
      QStringLiteral("Draw from this elapsed time on: hh:mm:ss as the log writes it, with hours "
                     "past 24 or days (\"3 d 04:00:00\")."),
      QStringLiteral("TIME"));
  const QCommandLineOption to(QStringLiteral("to"),
                              QStringLiteral("Draw up to this elapsed time (as --from)."),
                              QStringLiteral("TIME"));
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Draw the limits of [Alarms] in this settings file as dashed lines, as the "
                     "window does. Without it no limits are drawn: the picture depends on the "
                     "logs and the options alone."),
      QStringLiteral("FILE"));
  command.Parser().addOptions({output, format, size, from, to, settings});
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("Log files, in the order to open."),
                        QStringLiteral("FILE..."));
  if (!command.Parse(arguments)) return std::nullopt;
  TPlotRequest request;
  request.Files = command.Parser().positionalArguments();
  if (request.Files.isEmpty()) throw EUsageError(QStringLiteral("plot: no FILE given"));
  request.Picture = command.Parser().value(output);
  if (request.Picture.isEmpty())
    throw EUsageError(QStringLiteral("plot: --output PICTURE is missing"));
  request.Format =
      PictureFormat(request.Picture, command.Parser().isSet(format)
                                         ? std::optional(command.Parser().value(format))
                                         : std::nullopt);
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
  if (command.Parser().isSet(settings)) {
    request.Settings = command.Parser().value(settings);
    // Read only, never made: a mistyped name would draw no limits without a word.
    if (!QFileInfo::exists(*request.Settings))
      throw EUsageError(
          QStringLiteral("plot: the settings file '%1' does not exist").arg(*request.Settings));
  }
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
  if (request.Settings) {
    // A file that cannot be read ends plot as it ends record (EInOutError); a rule that does
    // not read is left out, as a run leaves it off, and the picture is drawn.
    const TAlarmRulesRead rules = ReadAlarmRules(ReadSettingsFile(*request.Settings).Alarms);
    for (const std::string& problem : rules.Problems) WriteErr(problem + "\n");
    chart.SetAlarmRules(rules.Rules);
  }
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

  const QByteArray data = EncodePicture(chart.RenderImage(), request.Format);
  const bool toOutput = request.Picture == QLatin1String("-");
  const std::string name = toOutput ? std::string("standard output") : NameBytes(request.Picture);
  if (data.isEmpty()) {
    ReportError("Cannot create file " + name);
    return ExitFailed;
  }
  if (toOutput) {
    TStandardOutput output;
    return output.Write(std::string_view(data.constData(), static_cast<std::size_t>(data.size())))
               ? ExitOk
               : output.Failed();
  }
  if (const int error = WritePictureFile(request.Picture, data)) {
    ReportError(FileErrorText(name, error));
    return ExitFailed;
  }
  return ExitOk;
}
