/*
 * Checks the vertical axis range computed from a data extent and a minimum span, and which ticks
 * are kept for that extent.
 */
#include <gtest/gtest.h>

#include "ChartGeometry.h"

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
  // The minimum span fills the middle 98 % of the axis, so 0.1 gives a length of 0.1 / 0.98, about
  // 0.102.
  EXPECT_NEAR((flat.Upper - flat.Lower) * 0.98, 0.1, 1e-12);
  const TAxisRange none = VerticalAxisRange({}, 0.01);
  EXPECT_LT(none.Lower, none.Upper);
}

TEST(ChartGeometry, TicksOnlyStrictlyInsideTheSpan) {
  const QVector<double> ticks{0.9, 1.0, 1.1, 1.2, 1.3, 1.4};
  EXPECT_EQ(TicksInsideSpan(ticks, {1.0, 1.3, true}), (QVector<double>{1.1, 1.2}));
  // Rounding noise at an end still counts as the end.
  EXPECT_EQ(TicksInsideSpan({1.0000000000001, 1.2}, {1.0, 1.3, true}), (QVector<double>{1.2}));
  // An extent without data filters nothing.
  EXPECT_EQ(TicksInsideSpan(ticks, {}), ticks);
}

}  // namespace
