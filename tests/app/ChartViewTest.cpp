/*
 * Feeds samples to a measurement set as formatted log lines and reads back what the chart bound to
 * it shows. No test updates the chart's data itself: ranges, graphs, names and title have to
 * follow from the set alone. Ticks and their labels are read after a replot.
 */
#include <gtest/gtest.h>

#include "ChartView.h"
#include "MeasurementSet.h"
#include "SampleLine.h"

namespace {

struct TChart {
  // Must stay before View, which is built on it: members are constructed in this order and
  // destroyed in reverse.
  TMeasurementSet Set;
  TChartView View{Set};
  TChart() { View.resize(720, 380); }
  void Add(double seconds, double voltage, double temperature) {
    // The line takes its time as a fraction of a day: 43200 s is 0.5.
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
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
    return l.startsWith("1 d ");
  })) << labels.join(' ').toStdString();
  // A label without a day count must be a plain time of eight characters below 24 hours, so
  // "25:00:00" fails.
  for (const QString& l : labels)
    EXPECT_TRUE(l.contains(" d ") || (l.size() == 8 && l.left(2).toInt() < 24)) << l.toStdString();
  // The last sample is at 180 * 600 = 108000 s, 30 hours, though its time field has wrapped to
  // 06:00:00.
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
  // One sample leaves both ranges at opposite ends: voltage above 1.5, temperature below 20.
  c.Add(2, 3.0, 10.0);
  EXPECT_GT(c.View.yAxis->range().upper, 3.0);
  EXPECT_LT(c.View.yAxis2->range().lower, 10.0);
  EXPECT_EQ(c.View.graph(0)->data()->size(), 3);
  EXPECT_EQ(c.View.graph(1)->data()->size(), 3);
}

TEST(ChartView, TicksStayInsideTheDataSpan) {
  TChart c;
  c.Add(0, 1.0, 20.0);
  c.Add(60, 2.0, 25.0);
  c.View.replot(QCustomPlot::rpImmediateRefresh);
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
  EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
}

}  // namespace
