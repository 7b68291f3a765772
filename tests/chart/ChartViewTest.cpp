/*
 * Drives a real chart widget through the measurement set it watches and checks what the widget
 * ends up holding. Most tests build a fixture that feeds samples in as formatted log lines, so
 * parsing and time handling run before a point reaches a graph. Axis ranges, graph data, names and
 * colours are read straight after a change to the set, which requires the view to follow at once.
 * Ticks and their labels are read only after an immediate replot, because QCustomPlot works them
 * out while drawing.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

#include "ChartView.h"
#include "MeasurementSet.h"
#include "SampleLine.h"
#include "TextFile.h"

namespace {

// Set is declared before View because View is built on a reference to it; members are destroyed in
// reverse order, so the set also outlives the view.
struct TChart {
  TMeasurementSet Set;
  TChartView View{Set};
  TChart() { View.resize(720, 380); }
  void Add(double seconds, double voltage, double temperature) {
    Set.AddSampleLine(FormatSampleLine(seconds / 86400, voltage, temperature, 30));
  }
  QVector<QString> TimeLabels() {
    View.replot(QCustomPlot::rpImmediateRefresh);
    return View.xAxis->tickVectorLabels();
  }
};

TEST(ChartView, TimeAxisCountsDaysPastADay) {
  TChart c;
  // 30 hours of samples, one every 10 minutes: the log's time field wraps after 23:59:59.
  for (int i = 0; i <= 180; ++i) c.Add(i * 600.0, 1.0, 20.0);
  const QVector<QString> labels = c.TimeLabels();
  ASSERT_FALSE(labels.isEmpty());
  // The last sample is at 180 * 600 = 108000 s, or 30 hours, so some ticks must fall in the second
  // day.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
    return l.startsWith("1 d ");
  })) << labels.join(' ').toStdString();
  // A label without a day part must be a plain eight-character clock time below 24 hours;
  // "25:00:00" would fail.
  for (const QString& l : labels)
    EXPECT_TRUE(l.contains(" d ") || (l.size() == 8 && l.left(2).toInt() < 24)) << l.toStdString();
  // If the wrapped times were taken as they stand, the largest would be 23:50:00 and the axis
  // would end far short of 108000 s.
  EXPECT_GE(c.View.xAxis->range().upper, 30 * 3600.0 - 1);
}

TEST(ChartView, LiveSamplesWidenTheAxes) {
  TChart c;
  c.Add(0, 1.0, 20.0);
  c.Add(1, 1.5, 30.0);
  EXPECT_LT(c.View.yAxis->range().lower, 1.0);
  EXPECT_GT(c.View.yAxis->range().upper, 1.5);
  EXPECT_LT(c.View.yAxis2->range().lower, 20.0);
  EXPECT_GT(c.View.yAxis2->range().upper, 30.0);
  // This sample raises the highest voltage and lowers the lowest temperature, so the two axes must
  // grow at opposite ends.
  c.Add(2, 3.0, 10.0);
  EXPECT_GT(c.View.yAxis->range().upper, 3.0);
  EXPECT_LT(c.View.yAxis2->range().lower, 10.0);
  EXPECT_EQ(c.View.graph(0)->data()->size(), 3);
  EXPECT_EQ(c.View.graph(1)->data()->size(), 3);
}

// Each graph draws its curve's points where the set holds them, with no copy of its own,
// whatever changed them: live samples in and out of order, imports, a clear, and points that
// were there before the chart.
TEST(ChartView, GraphsDrawTheSetsOwnPoints) {
  QTemporaryDir dir;
  const QString log =
      WriteTextFile(dir.filePath("run.log"),
                    "23:00:00 1.5 20.0 1\r\n01:00:00 1.25 21.5 1\r\n00:30:00 1.0 22.0 1\r\n");

  const auto expectShared = [](TChart& c, const std::string& step) {
    ASSERT_EQ(c.View.graphCount(), c.Set.SeriesCount()) << step;
    for (int curve = 0; curve < c.Set.SeriesCount(); ++curve) {
      const std::span<const TPoint> points = c.Set.SeriesPoints(curve);
      const QSharedPointer<QCPGraphDataContainer> data = c.View.graph(curve)->data();
      ASSERT_EQ(static_cast<std::size_t>(data->size()), points.size()) << step << " " << curve;
      // An empty curve has no first point to dereference, so only its size is compared.
      if (points.empty()) continue;
      // Equal values would also pass for a copy; equal addresses prove that graph and set share
      // storage. The pointers go through void because the point types differ.
      EXPECT_EQ(static_cast<const void*>(&*data->constBegin()),
                static_cast<const void*>(points.data()))
          << step << " " << curve;
      EXPECT_EQ(data->constBegin()->key, points.front().Key) << step << " " << curve;
      EXPECT_EQ((data->constEnd() - 1)->value, points.back().Value) << step << " " << curve;
    }
  };
  const struct {
    const char* Step;
    std::function<void(TChart&)> Change;
  } steps[] = {
      {"live", [](TChart& c) { c.Add(10, 1.0, 20.0), c.Add(20, 2.0, 21.0); }},
      {"live out of order", [](TChart& c) { c.Add(15, 3.0, 22.0); }},
      {"import", [&log](TChart& c) { c.Set.ImportLog(log); }},
      {"second import", [&log](TChart& c) { c.Set.ImportLog(log); }},
      {"clear", [](TChart& c) { c.Set.Clear(); }},
      {"live after clear", [](TChart& c) { c.Add(5, 1.0, 20.0); }},
  };
  TChart c;
  // The steps build on one chart, so their order matters: the sample at 15 s is out of order only
  // because 10 and 20 came first.
  for (const auto& step : steps) {
    step.Change(c);
    expectShared(c, step.Step);
  }
  EXPECT_EQ(c.Set.SeriesPoints(0).size(), 1u);

  // A chart made for a set that already holds points takes them over.
  auto set = std::make_unique<TMeasurementSet>();
  set->AddSampleLine("00:00:01 1 2 3");
  set->ImportLog(log);
  TChartView late(*set);
  // The live line fills curves 0 and 1, and the import adds its own pair, 2 and 3.
  ASSERT_EQ(late.graphCount(), 4);
  ASSERT_EQ(late.graph(2)->data()->size(), 3);
  EXPECT_EQ(static_cast<const void*>(&*late.graph(2)->data()->constBegin()),
            static_cast<const void*>(set->SeriesPoints(2).data()));
  ASSERT_EQ(late.graph(1)->data()->size(), 1);
  EXPECT_EQ(late.graph(1)->data()->at(0)->key, 1.0);
  EXPECT_EQ(late.graph(1)->data()->at(0)->value, 2.0);
}

TEST(ChartView, TicksStayInsideTheDataSpan) {
  TChart c;
  c.Add(0, 1.0, 20.0);
  c.Add(60, 2.0, 25.0);
  c.View.replot(QCustomPlot::rpImmediateRefresh);
  // The axis range reaches beyond the data, so ticks at or outside the extremes 1.0 and 2.0 would
  // show up here.
  for (double t : c.View.yAxis->tickVector()) {
    EXPECT_GT(t, 1.0);
    EXPECT_LT(t, 2.0);
  }
  for (double t : c.View.yAxis2->tickVector()) {
    EXPECT_GT(t, 20.0);
    EXPECT_LT(t, 25.0);
  }
  EXPECT_FALSE(c.View.yAxis2->grid()->visible());
  EXPECT_TRUE(c.View.yAxis->grid()->visible());
}

TEST(ChartView, FollowsTitlesColoursAndTheChartTitle) {
  TChart c;
  c.Set.SetSeriesTitle(1, "Room");
  c.Set.SetSeriesColor(0, Qt::blue);
  c.Set.SetTitle("run.log");
  EXPECT_EQ(c.View.graph(1)->name(), "Room");
  EXPECT_EQ(c.View.graph(0)->pen().color(), QColor(Qt::blue));
  EXPECT_EQ(c.View.TitleElement()->text(), "run.log");
  c.Set.Clear();
  EXPECT_EQ(c.View.TitleElement()->text(), "");
  EXPECT_EQ(c.View.graph(1)->name(), "Room") << "a clear keeps the first pair's looks";
}

TEST(ChartView, RenderedPictureHasTheWidgetsSizeOnWhite) {
  TChart c;
  const QImage picture = c.View.RenderImage();
  EXPECT_EQ(picture.size(), QSize(720, 380));
  // A pixel this close to the corner shows the background rather than a curve.
  EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
}

}  // namespace
