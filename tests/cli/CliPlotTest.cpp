// plot: the window's chart of the fixture logs, compared with the chart class drawn here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "CaseName.h"
#include "ChartView.h"
#include "CliProcess.h"
#include "GraphExport.h"
#include "MeasurementSet.h"

namespace {

QString Fixture(const char* name) {
  return QStringLiteral(MOLVIK_CLI_DATA "/") + QString::fromLatin1(name);
}

// The main window's chart after Open log of each file in turn, as a picture.
QImage WindowChart(const QStringList& files, QSize size) {
  // The set is declared first because the chart is built on it, and so it also outlives the chart.
  // No later call hands the chart the logs: it has to pick up each import from the set by itself.
  TMeasurementSet set;
  TChartView chart(set);
  chart.resize(size);
  // The order of the files matters: it must be the order on the command line, or the two pictures
  // would not be comparable.
  for (const QString& file : files) set.ImportLog(QFileInfo(file).absoluteFilePath());
  return chart.RenderImage();
}

// One run of plot. The suffix of Picture decides which format the test expects, and Size must
// state in pixels what SizeArguments asks for; empty arguments stand for the default size.
struct TPlotCase {
  const char* Name;
  const char* Picture;
  QStringList SizeArguments;
  QSize Size;
};

class CliPlot : public ::testing::TestWithParam<TPlotCase> {};

TEST_P(CliPlot, DrawsTheWindowsChartOfBothLogs) {
  const TPlotCase& c = GetParam();
  QTemporaryDir dir;
  const QString picture = dir.filePath(QString::fromLatin1(c.Picture));
  // Named as typed; the window's chart shows the full path that its open dialog gives.
  const TCliResult r =
      RunCli(QStringList{"plot", "first.log", "second.log", "--output", picture} + c.SizeArguments,
             QStringLiteral(MOLVIK_CLI_DATA));
  // Ends the test here on a failure, since everything below reads the picture.
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());

  const QImage expected = WindowChart({Fixture("first.log"), Fixture("second.log")}, c.Size);
  QImageReader reader(picture);
  // Lower case first, so "jpg" and "JPEG" both start with "jp" and expect JPEG, while "png" and
  // "pic" expect PNG.
  const bool jpeg = QFileInfo(picture).suffix().toLower().startsWith(QLatin1String("jp"));
  EXPECT_EQ(reader.format(), jpeg ? QByteArray("jpeg") : QByteArray("png"));
  EXPECT_EQ(reader.size(), c.Size);
  if (jpeg) {
    // Byte for byte what the window's Save graph writes for the same chart.
    EXPECT_EQ(ReadBytes(picture), EncodeChartJpeg(expected));
  } else {
    // QImage equality also compares the pixel format, and a decoded PNG need not have the format
    // of a rendered chart. Converting both sides to RGB32 leaves only the colours to differ.
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
  }
  // The picture itself is the one file, so a temporary file left beside it would make 2.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a file was left";
}

const TPlotCase PlotCases[] = {
    {"PngOfDefaultSize", "chart.png", {}, {720, 380}},
    {"JpegOfGivenSize", "chart.jpg", {"--size", "640x360"}, {640, 360}},
    {"JpegByUpperCaseSuffix", "chart.JPEG", {"-s", "300x200"}, {300, 200}},
    {"PngForAnyOtherName", "chart.pic", {"--size", "1280x720"}, {1280, 720}},
};

// The case's Name becomes the end of the test's name, as in
// Cases/CliPlot.DrawsTheWindowsChartOfBothLogs/PngOfDefaultSize. GoogleTest needs these names
// unique, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, CliPlot, ::testing::ValuesIn(PlotCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A good log comes first, so the run fails only after one file has been read. Both later errors
// are expected from the same run: the first bad file must not hide the missing one.
TEST(CliPlotRefusal, BadLogWritesNoPicture) {
  QTemporaryDir dir;
  const QString fresh = dir.filePath(QStringLiteral("fresh.jpg"));
  const QString existing = dir.filePath(QStringLiteral("existing.png"));
  // Text instead of a real picture: if plot truncated or replaced the file before it had judged
  // the logs, the comparison at the end would show it.
  WriteBytes(existing, "an older picture");
  for (const QString& picture : {fresh, existing}) {
    const TCliResult r = RunCli(
        {"plot", Fixture("first.log"), Fixture("bad.log"), Fixture("missing.log"), "-o", picture});
    EXPECT_EQ(r.ExitCode, 1);
    // Every file is judged as check judges it; then nothing is drawn.
    EXPECT_TRUE(
        r.Err.contains(Fixture("bad.log").toUtf8() + ":3: '00:60:02' is not a valid time\n"))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(Fixture("missing.log").toUtf8() + ": File not found\n"))
        << r.Err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(fresh));
  EXPECT_EQ(ReadBytes(existing), "an older picture");
}

// Both ways to write a time are used: "00:00:05" is 5 s and "0 d 00:00:15", with a day count, is
// 15 s, hence ShowTimeSpan(5, 15) on the chart drawn here.
TEST(CliPlotSpan, DrawsTheSpanAsTheWindowShowsItZoomed) {
  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("span.png"));
  const TCliResult r = RunCli(
      {"plot", Fixture("first.log"), "--from", "00:00:05", "--to", "0 d 00:00:15", "-o", picture});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  TMeasurementSet set;
  TChartView chart(set);
  // No --size is given above, so this has to be plot's default size.
  chart.resize(720, 380);
  set.ImportLog(Fixture("first.log"));
  chart.ShowTimeSpan(5, 15);
  EXPECT_EQ(QImage(picture).convertToFormat(QImage::Format_RGB32),
            chart.RenderImage().convertToFormat(QImage::Format_RGB32));
}

// Three kinds of refusal: a text that is no clock time, a minute of 61, and two readable times in
// the wrong order, 10 s to 5 s. Exit code 64 tells them from a log that cannot be read, which
// gives 1.
TEST(CliPlotSpan, RefusesTimesItCannotRead) {
  for (const QStringList& span : {QStringList{"--from", "5 s"}, QStringList{"--to", "00:61:00"},
                                  QStringList{"--from", "00:00:10", "--to", "00:00:05"}}) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("span.png"));
    const TCliResult r = RunCli(QStringList{"plot", Fixture("first.log"), "-o", picture} + span);
    EXPECT_EQ(r.ExitCode, 64) << span.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains("plot: --")) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(picture));
  }
}

TEST(CliPlotRefusal, UnwritablePictureFails) {
  QTemporaryDir dir;
  // None of these folders exists, and plot is expected to report that rather than create them.
  const QString picture = dir.filePath(QStringLiteral("no/such/folder/chart.png"));
  const TCliResult r = RunCli({"plot", Fixture("first.log"), "-o", picture});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.endsWith(("molvik-cli: " + picture + ": Path not found\n").toUtf8()))
      << r.Err.toStdString();
}

// The log's events come with it: plot draws their markers as the window does, and a log
// without an events file has none.
TEST(CliPlotEvents, DrawsTheMarkersOfTheEventsBesideTheLog) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("run.log"));
  // The log is copied because its events file must lie beside it under the same base name, run.log
  // and run.events, and the first plot needs a folder without one.
  WriteBytes(log, ReadBytes(Fixture("first.log")));
  const QString picture = dir.filePath(QStringLiteral("chart.png"));
  // Both calls write the same picture file, so each result is loaded into memory before the next
  // run replaces it. EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
  const auto plot = [&] {
    const TCliResult r = RunCli({"plot", log, "-o", picture});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QImage(picture).convertToFormat(QImage::Format_RGB32);
  };
  // Must run before run.events is written; it is the picture without markers.
  const QImage without = plot();
  // Tab-separated columns. The note is 10.0 s after the start, in elapsed time as in local time:
  // 14:05:09.3 to 14:05:19.3.
  WriteBytes(dir.filePath(QStringLiteral("run.events")),
             "# Molvik events, format 1: elapsed_s\tlocal_time\tkind\ttext\n"
             "0.0\t2026-12-25T14:05:09.3+01:00\tstart\thost=lab1\n"
             "10.0\t2026-12-25T14:05:19.3+01:00\tnote\tstirred\n");
  const QImage with = plot();

  TMeasurementSet set;
  TChartView chart(set);
  chart.resize(with.size());
  set.ImportLog(log);
  // Without this check, two charts that both lack markers would pass as equal.
  ASSERT_EQ(set.PairEvents(0).size(), 2u);
  EXPECT_EQ(with, chart.RenderImage().convertToFormat(QImage::Format_RGB32));
  // The pixel where the note's marker must be: across, 10 s on the time axis; down, the middle of
  // the marker strip.
  const QPoint marker(qRound(chart.xAxis->coordToPixel(10)), chart.MarkerStrip().center().y());
  const QColor note = EventClassColor(TEventClass::Note);
  EXPECT_EQ(with.pixelColor(marker), note);
  EXPECT_NE(without.pixelColor(marker), note);
  // Counts the note colour over the whole picture without events. Zero proves that no curve or
  // label uses it, so the pixel checked above can only come from the marker.
  int noteColoured = 0;
  for (int y = 0; y < without.height(); ++y)
    for (int x = 0; x < without.width(); ++x) noteColoured += without.pixelColor(x, y) == note;
  EXPECT_EQ(noteColoured, 0);
}

// --settings draws the limits of its [Alarms] as the window draws them; a rule that does not
// read is reported and left out, and the picture is drawn all the same.
TEST(CliPlotAlarms, DrawsTheLimitsOfTheSettingsFile) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Molvik.ini"));
  // One rule that reads, 1.230, and one that does not, abc.
  WriteBytes(settings, "[Alarms]\nVoltage high=1.230\nTemperature high=abc\n");
  const QString picture = dir.filePath(QStringLiteral("chart.png"));
  const TCliResult r =
      RunCli({"plot", Fixture("first.log"), "--settings", settings, "-o", picture});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("Alarms: Temperature high=abc")) << r.Err.toStdString();
  const QImage with = QImage(picture).convertToFormat(QImage::Format_RGB32);

  TMeasurementSet set;
  TChartView chart(set);
  chart.resize(with.size());
  set.ImportLog(Fixture("first.log"));
  // Compared before the rules are set: the limit must change the picture, or the equality below
  // would prove nothing.
  EXPECT_NE(with, chart.RenderImage().convertToFormat(QImage::Format_RGB32));
  TAlarmRules rules;
  // Only the voltage limit is set, so the equality also shows that the unreadable temperature rule
  // drew no line.
  rules.Voltage.High = 1.23;
  chart.SetAlarmRules(rules);
  ASSERT_EQ(chart.LimitLines().size(), 1u);
  EXPECT_EQ(with, chart.RenderImage().convertToFormat(QImage::Format_RGB32));

  const QString other = dir.filePath(QStringLiteral("other.png"));
  // A settings file that does not exist is refused outright, unlike a bad rule inside one that
  // does.
  const TCliResult missing =
      RunCli({"plot", Fixture("first.log"), "--settings", dir.filePath("none.ini"), "-o", other});
  EXPECT_EQ(missing.ExitCode, 64);
  EXPECT_TRUE(missing.Err.contains("none.ini' does not exist")) << missing.Err.toStdString();
  EXPECT_FALSE(QFile::exists(other));
}

}  // namespace
