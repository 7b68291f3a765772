// A log's events on the chart: markers and spans in the picture Save graph saves, the marker's
// tooltip, and the time axis in time of day with its labels in a known time zone.
#include <gtest/gtest.h>

#include <time.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>

#include <tuple>

#include "AlarmTexts.h"
#include "ChartReadout.h"
#include "ChartView.h"
#include "DayTimeTicker.h"
#include "MeasurementSet.h"
#include "TextFile.h"

namespace {

// A 15-minute run: an outage 240 to 310.5 s, a pause 450 to 530 s, notes (a hostile one at
// 600 s), its start 2026-12-25T23:50:00+01:00.
QString Fixture(const char* name) {
  return QStringLiteral(MOLVIK_CHART_DATA "/") + QString::fromLatin1(name);
}

// The time zone for the test's duration.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone)
      : FBefore(qgetenv("TZ")), FHad(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TScopedTimeZone() {
    if (FHad)
      qputenv("TZ", FBefore);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray FBefore;
  bool FHad;
};

class ChartEvents : public testing::Test {
 protected:
  TMeasurementSet Set;
  TChartView View{Set};
  QTemporaryDir Dir;

  void SetUp() override {
    View.resize(720, 380);
    View.show();
  }
  void Replot() { View.replot(QCustomPlot::rpImmediateRefresh); }
  // The fixture log, with its events file or a copy of the log without one.
  void Open(bool withEvents) {
    QString log = Fixture("events-run.log");
    if (!withEvents) {
      log = Dir.filePath(QStringLiteral("plain.log"));
      ASSERT_TRUE(QFile::copy(Fixture("events-run.log"), log));
    }
    Set.ImportLog(log);
    Replot();
  }
  QPoint MarkerPixel(double seconds) const {
    return QPoint(qRound(View.xAxis->coordToPixel(seconds)), View.MarkerStrip().center().y());
  }
  // Pixels within 1 of colour's red, green and blue in rect of image.
  static int CountColour(const QImage& image, const QRect& rect, const QColor& colour) {
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) <= 1 && std::abs(c.green() - colour.green()) <= 1 &&
            std::abs(c.blue() - colour.blue()) <= 1)
          ++count;
      }
    return count;
  }
  QString ToolTipAt(QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, View.mapToGlobal(at));
    QApplication::sendEvent(&View, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
};

TEST_F(ChartEvents, SavedPictureHasTheMarkersWhereTheEventsAre) {
  Open(true);
  const QImage picture = View.RenderImage();
  const QColor note = EventClassColor(TEventClass::Note);
  const QColor device = EventClassColor(TEventClass::Device);
  const auto around = [](QPoint p) { return QRect(p - QPoint(3, 3), QSize(7, 7)); };
  for (const double seconds : {103.4, 600.0, 800.7})
    EXPECT_GT(CountColour(picture, around(MarkerPixel(seconds)), note), 8) << seconds;
  EXPECT_GT(CountColour(picture, around(MarkerPixel(240)), device), 8);
  EXPECT_EQ(CountColour(picture, around(MarkerPixel(360)), note), 0) << "no event there";
  // The outage is shaded over the plot's height (a grid line may cross it), the time before
  // it is not.
  const QRect plot = View.axisRect()->rect();
  const auto reddish = [&](double seconds) {
    int count = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
      const QColor c = picture.pixelColor(qRound(View.xAxis->coordToPixel(seconds)), y);
      count += c.red() > c.green() + 10 && c.red() > c.blue() + 10;
    }
    return count;
  };
  EXPECT_GT(reddish(275), plot.height() * 9 / 10);
  EXPECT_LT(reddish(200), plot.height() / 10);
  // The strip keeps the markers off the title.
  EXPECT_LE(View.TitleElement()->outerRect().bottom(), View.MarkerStrip().top());

  TMeasurementSet plainSet;
  TChartView plain(plainSet);
  plain.resize(720, 380);
  const QString log = Dir.filePath(QStringLiteral("plain.log"));
  ASSERT_TRUE(QFile::copy(Fixture("events-run.log"), log));
  plainSet.ImportLog(log);
  const QImage without = plain.RenderImage();
  EXPECT_EQ(CountColour(without, without.rect(), note), 0);
  EXPECT_EQ(CountColour(without, without.rect(), device), 0);
}

TEST_F(ChartEvents, MarkersFollowZoomAndHiddenCurves) {
  Open(true);
  View.ShowTimeSpan(550, 650);
  Replot();
  const TEventLayout zoomed = View.EventLayout();
  ASSERT_EQ(zoomed.Markers.size(), 1u);
  EXPECT_NEAR(zoomed.Markers[0].X, View.xAxis->coordToPixel(600), 0.5);
  EXPECT_GT(CountColour(View.RenderImage(), QRect(MarkerPixel(600) - QPoint(3, 3), QSize(7, 7)),
                        EventClassColor(TEventClass::Note)),
            8);
  View.SetCurveShown(0, false);
  EXPECT_EQ(View.EventLayout().Markers.size(), 1u) << "one curve of the log is still shown";
  View.SetCurveShown(1, false);
  EXPECT_TRUE(View.EventLayout().Markers.empty());
}

TEST_F(ChartEvents, SeveralLogsMarkInTheirOwnColours) {
  Open(true);
  Set.ImportLog(Fixture("events-run.log"));
  View.SetCurveShown(0, false);
  View.SetCurveShown(1, false);
  Replot();
  // Only the second log's markers are drawn, in its voltage curve's colour.
  const QImage picture = View.RenderImage();
  const QRect at(MarkerPixel(600) - QPoint(2, 2), QSize(5, 5));
  EXPECT_GT(CountColour(picture, at, Set.SeriesColor(2)), 8);
  EXPECT_EQ(CountColour(picture, at, EventClassColor(TEventClass::Note)), 0);
}

TEST_F(ChartEvents, MarkerToolTipTellsTheEventAsPlainText) {
  Open(true);
  View.show();
  const QString tip = ToolTipAt(MarkerPixel(600));
  EXPECT_TRUE(tip.contains("Elapsed 00:10:00.0")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("2026-12-26T00:00:00.0+01:00")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("&lt;b&gt;sample 2&lt;/b&gt; &amp; stirred")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("\\x1B[31mred")) << tip.toStdString();
  EXPECT_FALSE(tip.contains(QChar(0x1B)));
  EXPECT_TRUE(View.EventToolTipAt(MarkerPixel(360)).isEmpty()) << "no marker there";
  // Over the plot below the marker the read-out speaks, not the marker.
  EXPECT_TRUE(View.EventToolTipAt(MarkerPixel(600) + QPoint(0, 60)).isEmpty());
  QToolTip::hideText();
}

TEST_F(ChartEvents, KeyTShowsTheTimeOfDayInAxisAndReadOut) {
  const TScopedTimeZone zone("Europe/Berlin");
  Open(true);
  View.show();
  QSignalSpy toggled(&View, &TChartView::TimeOfDayToggled);
  const auto key = [this] {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QApplication::sendEvent(&View, &event);
    Replot();
  };
  const auto hover = [this] {
    const QPoint at(qRound(View.xAxis->coordToPixel(700)), View.axisRect()->rect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, View.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&View, &move);
    return View.Readout().Text().section(QLatin1Char('\n'), 0, 0);
  };
  EXPECT_FALSE(View.TimeOfDay());
  EXPECT_EQ(hover().left(8), "00:11:40");
  EXPECT_FALSE(hover().contains("2026"));
  key();
  EXPECT_TRUE(View.TimeOfDayShown());
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_EQ(toggled[0][0].toBool(), true);
  EXPECT_TRUE(View.xAxis->tickVectorLabels().contains("00:00:00\n2026-12-26"))
      << View.xAxis->tickVectorLabels().join(" | ").toStdString();
  EXPECT_TRUE(hover().startsWith("00:11:40  2026-12-26 00:01:40")) << hover().toStdString();
  key();
  EXPECT_FALSE(View.TimeOfDay());
  EXPECT_EQ(toggled.size(), 2);
  EXPECT_TRUE(View.xAxis->tickVectorLabels().contains("00:05:00"));
}

TEST_F(ChartEvents, WithoutAStartTheAxisStaysElapsed) {
  Open(false);
  View.SetTimeOfDay(true);
  Replot();
  EXPECT_TRUE(View.TimeOfDay());
  EXPECT_FALSE(View.TimeOfDayShown());
  EXPECT_TRUE(View.xAxis->tickVectorLabels().contains("00:05:00"));
  EXPECT_FALSE(View.StartUtcMs().has_value());
}

// The alarm fixture: a 10-minute run whose temperature is above 30.0 °C from 231 to 378 s and
// whose voltage is below 1.160 V from 496 s to the stop at 599 s; an alarm and a clear for each.
class ChartAlarms : public ChartEvents {
 protected:
  void SetUp() override {
    ChartEvents::SetUp();
    Set.ImportLog(Fixture("alarm-run.log"));
    Replot();
  }
  void SetRules(std::optional<double> temperatureHigh, std::optional<double> voltageLow,
                std::optional<double> voltageHigh = {}, std::optional<double> temperatureLow = {}) {
    TAlarmRules rules;
    rules.Temperature.High = temperatureHigh;
    rules.Temperature.Low = temperatureLow;
    rules.Voltage.High = voltageHigh;
    rules.Voltage.Low = voltageLow;
    View.SetAlarmRules(rules);
    Replot();
  }
  // Pixels of colour in the rows around value's height on axis, across the plot.
  int AlongLimit(const QImage& picture, QCPAxis* axis, double value, const QColor& colour) const {
    const QRect plot = View.axisRect()->rect();
    const int y = qRound(axis->coordToPixel(value));
    return CountColour(picture, QRect(plot.left(), y - 1, plot.width(), 3), colour);
  }
  // Pixels of a column at seconds in the alarm's pink: red and blue above green, as neither
  // white, grey, the curves nor an outage's red are.
  int PinkAt(const QImage& picture, double seconds) const {
    const QRect plot = View.axisRect()->rect();
    const int x = qRound(View.xAxis->coordToPixel(seconds));
    int count = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
      const QColor c = picture.pixelColor(x, y);
      count += c.red() > c.green() + 8 && c.blue() > c.green() + 4;
    }
    return count;
  }
  std::vector<std::string> LineRules() const {
    std::vector<std::string> rules;
    for (const TLimitLine& line : View.LimitLines()) rules.push_back(AlarmRuleName(line.Rule));
    return rules;
  }
};

TEST_F(ChartAlarms, SavedPictureHasDashedLimitLinesShadedAlarmsAndTheirMarkers) {
  const QColor voltage = Set.SeriesColor(0), temperature = Set.SeriesColor(1);
  const int width = View.axisRect()->rect().width();
  const int height = View.axisRect()->rect().height();
  const QImage plain = View.RenderImage();
  SetRules(30.0, 1.16);
  const QImage picture = View.RenderImage();
  // A dashed line: much of the row in the curve's colour, not all of it.
  for (const auto& [axis, value, colour] :
       {std::tuple{View.yAxis2, 30.0, temperature}, std::tuple{View.yAxis, 1.16, voltage}}) {
    EXPECT_GT(AlongLimit(picture, axis, value, colour), width * 4 / 10) << value;
    EXPECT_LT(AlongLimit(picture, axis, value, colour), width * 9 / 10) << value;
    EXPECT_LT(AlongLimit(plain, axis, value, colour), width / 10) << value;
  }
  // Shaded while each alarm was active, and only then; the same without limit lines.
  for (const QImage* image : {&plain, &picture}) {
    EXPECT_GT(PinkAt(*image, 305), height * 8 / 10);
    EXPECT_GT(PinkAt(*image, 555), height * 8 / 10);
    EXPECT_LT(PinkAt(*image, 105), height / 10);
    EXPECT_LT(PinkAt(*image, 435), height / 10);
  }
  // The alarm's marker in its colour, the clear's in its own.
  const auto around = [this](double seconds) {
    return QRect(MarkerPixel(seconds) - QPoint(3, 3), QSize(7, 7));
  };
  const QColor alarm = EventClassColor(TEventClass::Alarm);
  EXPECT_GT(CountColour(picture, around(231), alarm), 5);
  EXPECT_EQ(CountColour(picture, around(378), alarm), 0);
  const QColor clear = EventClassColor(TEventClass::Clear).darker(130);
  int clearish = 0;
  for (int y = around(378).top(); y <= around(378).bottom(); ++y)
    for (int x = around(378).left(); x <= around(378).right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      clearish += std::abs(c.red() - clear.red()) < 40 &&
                  std::abs(c.green() - clear.green()) < 40 &&
                  std::abs(c.blue() - clear.blue()) < 40 && c.green() < 200;
    }
  EXPECT_GT(clearish, 4);
}

TEST_F(ChartAlarms, AlarmMarkerToolTipSaysTheRuleInWords) {
  const QString tip = View.EventToolTipAt(MarkerPixel(231));
  EXPECT_TRUE(tip.contains("temperature-high: 30.1 °C above 30.0 °C")) << tip.toStdString();
  const QString clear = View.EventToolTipAt(MarkerPixel(378));
  EXPECT_TRUE(clear.contains("back inside after 147.0 s, worst 31.8 °C")) << clear.toStdString();
}

TEST_F(ChartAlarms, LimitLinesFollowTheAxesAndTheShownCurves) {
  // The data's voltage reaches 1.225 V and its temperature 25.8 to 31.8 °C: 1.240 V is near
  // and taken into the axis, 10 °C far and left off it.
  SetRules(30.0, {}, 1.24, 10.0);
  EXPECT_EQ(LineRules(), (std::vector<std::string>{"voltage-high", "temperature-high"}));
  EXPECT_GE(View.yAxis->range().upper, 1.24);
  EXPECT_GT(View.yAxis2->range().lower, 20.0) << "the far limit does not flatten the curve";
  // A value axis the user zooms carries its lines along.
  View.yAxis2->setRange(29, 31);
  Replot();
  const std::vector<TLimitLine> zoomed = View.LimitLines();
  ASSERT_EQ(zoomed.size(), 2u);
  EXPECT_NEAR(zoomed[1].Y, View.yAxis2->coordToPixel(30), 0.5);
  EXPECT_NEAR(zoomed[1].Y, View.axisRect()->rect().center().y(), 2);
  View.ShowTimeSpan(100, 200);
  Replot();
  EXPECT_EQ(View.LimitLines().size(), 2u);
  // A hidden curve hides its axis's lines only.
  View.SetCurveShown(1, false);
  EXPECT_EQ(LineRules(), std::vector<std::string>{"voltage-high"});
  View.SetCurveShown(0, false);
  EXPECT_TRUE(View.LimitLines().empty());
  View.SetCurveShown(1, true);
  const QImage picture = View.RenderImage();
  EXPECT_GT(AlongLimit(picture, View.yAxis2, 30.0, Set.SeriesColor(1)),
            View.axisRect()->rect().width() * 4 / 10);
}

TEST_F(ChartEvents, AlarmEventsOfARunAreShadedAsTheyArrive) {
  const QString log = Dir.filePath(QStringLiteral("live.log"));
  ASSERT_TRUE(QFile::copy(Fixture("alarm-run.log"), log));
  Set.ImportLog(log);
  Replot();
  EXPECT_TRUE(View.EventLayout().Shades.empty());
  const auto pixel = [this](double seconds) { return View.xAxis->coordToPixel(seconds); };
  Set.AddEvent(0, MakeEventRecord(231'000, false, 0, AlarmEventKind,
                                  "rule=temperature-high value=30.1 limit=30.0"));
  TEventLayout layout = View.EventLayout();
  ASSERT_EQ(layout.Shades.size(), 1u);
  EXPECT_EQ(layout.Shades[0].Kind, TShadeKind::Alarm);
  EXPECT_NEAR(layout.Shades[0].FromX, pixel(231), 0.5);
  EXPECT_NEAR(layout.Shades[0].ToX, pixel(599), 0.5) << "to the newest point while active";
  Set.AddEvent(0, MakeEventRecord(378'000, false, 0, ClearEventKind,
                                  "rule=temperature-high duration_s=147.0 worst=31.8 limit=30.0"));
  layout = View.EventLayout();
  ASSERT_EQ(layout.Shades.size(), 1u);
  EXPECT_NEAR(layout.Shades[0].ToX, pixel(378), 0.5);
  EXPECT_EQ(layout.Markers.size(), 2u);
}

struct TLabelCase {
  const char* Name;
  const char* Zone;
  std::int64_t StartUtcMs;
  double Hours;  // the view from the start
  QStringList Labels;
};

class TimeOfDayLabels : public testing::TestWithParam<TLabelCase> {};

class TTestTicker : public TTimeOfDayTicker {
 public:
  using TTimeOfDayTicker::generate;
};

TEST_P(TimeOfDayLabels, InTheLocalTimeZone) {
  const TLabelCase& c = GetParam();
  const TScopedTimeZone zone(c.Zone);
  TTestTicker ticker;
  ticker.SetStart(c.StartUtcMs);
  const QCPRange range(0, c.Hours * 3600);
  QVector<double> ticks;
  QVector<QString> labels;
  ticker.generate(range, QLocale::c(), 'f', 0, ticks, nullptr, &labels);
  QStringList shown;
  for (qsizetype i = 0; i < ticks.size(); ++i)
    if (range.contains(ticks[i])) shown << labels[i];
  EXPECT_EQ(shown, c.Labels);
}

const TLabelCase LabelCases[] = {
    {"AcrossMidnight",
     "Europe/Berlin",
     1'798'232'400'000,  // 2026-12-25T22:00:00+01:00
     4,
     {"22:00\n2026-12-25", "23:00", "00:00\n2026-12-26", "01:00", "02:00"}},
    {"IntoSummerTime",
     "Europe/Berlin",
     1'774'737'000'000,  // 2026-03-28T23:30:00+01:00; at 02:00 the clock goes to 03:00
     5,
     {"00:00\n2026-03-29", "01:00", "03:00", "04:00", "05:00"}},
    {"BackToWinterTime",
     "Europe/Berlin",
     1'792'881'000'000,  // 2026-10-25T00:30:00+02:00; at 03:00 the clock goes to 02:00
     4,
     {"01:00\n2026-10-25", "02:00", "02:00", "03:00"}},
    {"SecondsWhereTheStepNeedsThem",
     "Europe/Berlin",
     1'798'239'540'000,  // 2026-12-25T23:59:00+01:00
     120.0 / 3600,
     {"23:59:00\n2026-12-25", "23:59:30", "00:00:00\n2026-12-26", "00:00:30", "00:01:00"}},
    // Whole hours and midnights of the local clock, not of UTC.
    {"HalfHourZone",
     "Asia/Kolkata",
     1'798'219'800'000,  // 2026-12-25T23:00:00+05:30
     5,
     {"23:00\n2026-12-25", "00:00\n2026-12-26", "01:00", "02:00", "03:00", "04:00"}},
    {"DaysFromLocalMidnight",
     "Europe/Berlin",
     1'798'196'400'000,  // 2026-12-25T12:00:00+01:00
     60,
     {"12:00\n2026-12-25", "00:00\n2026-12-26", "12:00", "00:00\n2026-12-27", "12:00",
      "00:00\n2026-12-28"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TimeOfDayLabels, testing::ValuesIn(LabelCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
