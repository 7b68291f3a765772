#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "ChartGeometry.h"
#include "ChartView.h"
#include "MeasurementSet.h"

namespace {

TEST(ChartGeometry, DataSpansOneToNinetyNinePercentOfTheAxis) {
  const TExtent data{2.0, 3.0, true};
  const TAxisRange r = VerticalAxisRange(data, 0.01);
  const double span = r.Upper - r.Lower;
  EXPECT_NEAR((data.Min - r.Lower) / span, 0.01, 1e-12);
  EXPECT_NEAR((r.Upper - data.Max) / span, 0.01, 1e-12);
}

TEST(ChartGeometry, FlatOrMissingDataGetsTheMinimumSpan) {
  const TAxisRange flat = VerticalAxisRange({25.0, 25.0, true}, 0.1);
  EXPECT_LT(flat.Lower, 25.0);
  EXPECT_GT(flat.Upper, 25.0);
  EXPECT_NEAR((flat.Upper - flat.Lower) * 0.98, 0.3, 1e-12) << "three label steps";
  const TAxisRange none = VerticalAxisRange({}, 0.01);
  EXPECT_LT(none.Lower, none.Upper);
}

// Whatever the values, the axis takes the range: an axis that refuses it stays where it was,
// and the chart is drawn without curves or labels.
TEST(ChartGeometry, AnyExtentGivesARangeTheAxisTakes) {
  constexpr double Max = std::numeric_limits<double>::max();
  const TExtent extents[] = {{-1e308, 1e308, true},  {1.7e308, 1.7e308, true},
                             {1e300, 1e300, true},   {-Max, Max, true},
                             {-Max, -Max, true},     {1e12, 1e12, true},
                             {0, 1e-300, true},      {123456789.0, 123456789.0, true},
                             {-1e308, -1e300, true}, {std::nan(""), 1.0, true}};
  for (const TExtent& e : extents) {
    const TAxisRange r = VerticalAxisRange(e, 0.01);
    EXPECT_TRUE(QCPRange::validRange(r.Lower, r.Upper))
        << e.Min << " to " << e.Max << " gave " << r.Lower << " to " << r.Upper;
    EXPECT_LT(r.Lower, r.Upper);
    // What the chart can show lies inside.
    if (std::abs(e.Min) <= MaxChartValue) {
      EXPECT_LE(r.Lower, e.Min);
    }
    if (std::abs(e.Max) <= MaxChartValue) {
      EXPECT_GE(r.Upper, e.Max);
    }
  }
  const auto canShow = [](std::initializer_list<double> values) {
    std::vector<TPoint> points;
    for (const double v : values) points.push_back({0, v});
    return ChartCanShow(points);
  };
  EXPECT_TRUE(canShow({-MaxChartValue, 0, MaxChartValue}));
  EXPECT_FALSE(canShow({1, 1.1e12}));
  EXPECT_FALSE(canShow({-1e308}));
}

// Values far beyond the axes' reach: the chart is drawn, in finite time, with its labels.
TEST(ChartGeometry, ChartOfHugeValuesIsDrawn) {
  TMeasurementSet set;
  TChartView chart(set);
  chart.resize(720, 380);
  set.AddSampleLine("00:00:01 1e30 -1e300 3.0");
  set.AddSampleLine("00:00:02 -1e30 1e308 3.0");
  chart.RenderImage();
  EXPECT_TRUE(QCPRange::validRange(chart.yAxis->range()));
  EXPECT_LE(chart.yAxis->range().upper, 1.1 * MaxChartValue);
  EXPECT_GE(chart.yAxis2->range().lower, -1.1 * MaxChartValue);
}

TEST(ChartGeometry, TicksOnlyStrictlyInsideTheSpan) {
  const QVector<double> ticks{0.9, 1.0, 1.1, 1.2, 1.3, 1.4};
  EXPECT_EQ(TicksInsideSpan(ticks, {1.0, 1.3, true}), (QVector<double>{1.1, 1.2}));
  // Rounding noise at an end still counts as the end.
  EXPECT_EQ(TicksInsideSpan({1.0000000000001, 1.2}, {1.0, 1.3, true}), (QVector<double>{1.2}));
  EXPECT_EQ(TicksInsideSpan(ticks, {}), ticks);
}

TEST(ChartGeometry, TwoMultiplesOfTheLabelStepLieInsideTheSpan) {
  const TExtent extents[] = {
      {24.0, 24.0, true}, {24.0, 24.1, true}, {24.04, 24.06, true}, {23.95, 24.15, true}, {},
      {-0.05, 0.05, true}};
  for (const double step : {0.01, 0.1})
    for (const TExtent& e : extents) {
      const double scale = step / 0.1;
      const TExtent scaled{e.Min * scale, e.Max * scale, e.Valid};
      const TAxisRange r = VerticalAxisRange(scaled, step);
      const double pad = (r.Upper - r.Lower) * 0.01;
      QVector<double> multiples;
      for (double t = std::floor(r.Lower / step) * step; t <= r.Upper; t += step)
        multiples.push_back(t);
      EXPECT_GE(TicksInsideSpan(multiples, {r.Lower + pad, r.Upper - pad, true}).size(), 2)
          << scaled.Min << " to " << scaled.Max << ", step " << step;
    }
}

TEST(ChartGeometry, PanStopsATenthOfTheSpanBeyondTheData) {
  const TExtent keys{0, 1000, true};
  const struct {
    TAxisRange View, Expected;
  } cases[] = {
      {{400, 600}, {400, 600}},       // inside: free
      {{-100, 100}, {-20, 180}},      // past the start
      {{950, 1150}, {820, 1020}},     // past the end
      {{-500, 1500}, {-500, 1500}},   // wider than the data, which is whole in view
      {{-1000, 1000}, {-800, 1200}},  // the data's end left the view
      {{0, 2000}, {-200, 1800}},      // its start reached the margin
  };
  for (const auto& c : cases) {
    const TAxisRange r = PanLimitedRange(c.View, keys);
    EXPECT_DOUBLE_EQ(r.Lower, c.Expected.Lower) << c.View.Lower;
    EXPECT_DOUBLE_EQ(r.Upper, c.Expected.Upper) << c.View.Lower;
  }
  const TAxisRange free = PanLimitedRange({-5000, -4000}, {});
  EXPECT_EQ(free.Lower, -5000);
}

TEST(ChartGeometry, ReadoutBoxBesideTheLineAndInsideThePlot) {
  const QRect plot(50, 20, 600, 300);  // x 50 to 649, y 20 to 319
  const struct {
    QSize Box;
    int CursorX;
    QPoint Expected;
  } cases[] = {
      {{200, 60}, 100, {110, 26}},   // right of the line
      {{200, 60}, 600, {390, 26}},   // no room on the right: left of it
      {{200, 60}, 40, {50, 26}},     // the line just left of the plot
      {{200, 60}, 10, {50, 26}},     // further left: moved inside
      {{200, 60}, 700, {450, 26}},   // right of the plot
      {{500, 60}, 300, {50, 26}},    // too wide for either side: moved inside
      {{200, 296}, 100, {110, 24}},  // too tall for the room below the top gap
      {{200, 400}, 100, {110, 20}},  // taller than the plot: from its top
      {{700, 60}, 300, {50, 26}},    // wider than the plot: from its left
  };
  for (const auto& c : cases) {
    const QRect box = ReadoutBoxRect(plot, c.Box, c.CursorX);
    EXPECT_EQ(box.topLeft(), c.Expected)
        << c.Box.width() << "x" << c.Box.height() << " at " << c.CursorX;
    EXPECT_EQ(box.size(), c.Box);
    if (c.Box.width() <= plot.width() && c.Box.height() <= plot.height()) {
      EXPECT_TRUE(plot.contains(box)) << c.CursorX;
    }
  }
}

}  // namespace
