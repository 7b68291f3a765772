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
  EXPECT_NEAR((flat.Upper - flat.Lower) * 0.98, 0.1, 1e-12);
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

}  // namespace
