// What the chart computes, as data: the follow-live rule, nearest samples, gaps, elapsed-time
// texts, the figures of a span, value formats.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseName.h"
#include "ChartInteraction.h"
#include "ChartReadout.h"
#include "CurveGraph.h"
#include "DayTimeTicker.h"

namespace {

// Feeds small hand-made series and times to the chart's calculating functions and compares the
// results with figures worked out beforehand; no chart widget is made. Points builds the
// QCustomPlot container that the sample search, the gap list and the span figures read. The follow
// rule and the elapsed texts run as parameterised suites, while the other tests call the functions
// directly or over local tables.
QCPGraphDataContainer Points(std::initializer_list<std::pair<double, double>> points) {
  QCPGraphDataContainer data;
  for (const auto& [key, value] : points) data.add(QCPGraphData(key, value));
  return data;
}

struct TFollowCase {
  const char* Name;
  QCPRange View;
  double PreviousNewest, Newest;
  bool Follows;
};

class FollowLive : public testing::TestWithParam<TFollowCase> {};

TEST_P(FollowLive, MovesTheSpanOnlyWhenItsRightEdgeWasAtTheNewestSample) {
  const TFollowCase& c = GetParam();
  const auto range = FollowLiveRange(c.View, c.PreviousNewest, c.Newest);
  ASSERT_EQ(range.has_value(), c.Follows);
  if (!range) return;
  EXPECT_DOUBLE_EQ(range->upper, c.Newest);
  EXPECT_DOUBLE_EQ(range->size(), c.View.size()) << "the chosen span keeps its width";
}

// The edge in WithinOnePercent is 4 short of the newest sample, under one percent of the 496 wide
// span; in JustOutsideTolerance it is 6 short, over one percent of 494. BeyondNewest is pulled
// back, to 601 to 1001.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowLive,
    testing::Values(TFollowCase{"AtNewest", {500, 1000}, 1000, 1001, true},
                    TFollowCase{"WithinOnePercent", {500, 996}, 1000, 1001, true},
                    TFollowCase{"BeyondNewest", {800, 1200}, 1000, 1001, true},
                    TFollowCase{"LookingAtTheMiddle", {100, 600}, 1000, 1001, false},
                    TFollowCase{"JustOutsideTolerance", {500, 994}, 1000, 1001, false},
                    TFollowCase{"NothingNew", {500, 1000}, 1000, 1000, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A tie goes to the earlier sample: 5 lies midway between 0 and 10 and gives 1. Of the two samples
// at key 20, 16 finds the first and 29 the last.
TEST(NearestSample, FindsTheClosestKeyOnEitherSide) {
  const QCPGraphDataContainer data = Points({{0, 1}, {10, 2}, {20, 3}, {20, 4}, {40, 5}});
  const struct {
    double Key, Expected;
  } cases[] = {{-5, 1}, {0, 1}, {4, 1}, {5, 1}, {6, 2}, {16, 3}, {29, 4}, {31, 5}, {99, 5}};
  for (const auto& c : cases) {
    const auto s = NearestSample(data, c.Key);
    ASSERT_TRUE(s) << c.Key;
    EXPECT_EQ(s->value, c.Expected) << "at " << c.Key;
  }
  EXPECT_FALSE(NearestSample(QCPGraphDataContainer(), 3));
}

TEST(NearestSample, MillionPointsStillExact) {
  QCPGraphDataContainer data;
  QVector<QCPGraphData> points(1'000'000);
  for (int i = 0; i < points.size(); ++i) points[i] = QCPGraphData(i * 0.9, i);
  data.set(points, true);
  // Keys are 0.9 apart, so the midpoint is 0.45 past a sample: 0.3 past still belongs to it, 0.6
  // past to the next one.
  EXPECT_EQ(NearestSample(data, 123456 * 0.9 + 0.3)->value, 123456);
  EXPECT_EQ(NearestSample(data, 123456 * 0.9 + 0.6)->value, 123457);
}

TEST(GapList, FindsGapsAndLooksOnlyAtNewPoints) {
  QCPGraphDataContainer data = Points({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {10, 1}, {11, 1}});
  TGapList gaps;
  gaps.Update(data);
  ASSERT_EQ(gaps.Gaps().size(), 1u);
  EXPECT_EQ(gaps.Gaps()[0].Start, 3);
  EXPECT_EQ(gaps.Gaps()[0].End, 10);
  // Live samples: 2 s apart is no gap (a sample dropped), 3 s apart is one.
  data.add(QCPGraphData(13, 1));
  data.add(QCPGraphData(16, 1));
  gaps.Update(data);
  ASSERT_EQ(gaps.Gaps().size(), 2u);
  EXPECT_EQ(gaps.Gaps()[1].Start, 13);
  EXPECT_EQ(gaps.Gaps()[1].End, 16);
  // Replaced by fewer points: read again from the start.
  data = Points({{0, 1}, {1, 1}});
  // Two points after eight: a list that went on from its old position would keep gaps that the
  // data no longer has.
  gaps.Update(data);
  EXPECT_TRUE(gaps.Gaps().empty());
}

TEST(GapList, BreaksGoBetweenTheSidesOfWideGapsOnly) {
  QVector<QCPGraphData> line{{0, 1}, {1, 2}, {10, 3}, {11, 4}, {20, 5}, {50, 6}};
  const std::vector<TGapList::TGap> gaps{{1, 10}, {11, 20}, {20, 50}};
  InsertGapBreaks(line, gaps, 8.5);  // the 9 s gaps are wide enough, the 30 s one too
  ASSERT_EQ(line.size(), 9);
  // A break is a NaN point in the middle of its gap, as 5.5 for 1 to 10; QCustomPlot interrupts
  // the line there.
  const double expectedKeys[] = {0, 1, 5.5, 10, 11, 15.5, 20, 35, 50};
  for (int i = 0; i < line.size(); ++i) {
    EXPECT_EQ(line[i].key, expectedKeys[i]) << i;
    EXPECT_EQ(std::isnan(line[i].value), i == 2 || i == 5 || i == 7) << i;
  }
  QVector<QCPGraphData> narrow{{0, 1}, {1, 2}, {10, 3}};
  // The gap of 9 is under the minimum of 20. The one from 20 to 50 is wide enough but starts after
  // the line's last key, 10, so it must add nothing either.
  InsertGapBreaks(narrow, gaps, 20);
  EXPECT_EQ(narrow.size(), 3) << "a gap narrower than the minimum width stays drawn";
}

TEST(GapList, SampledLineGetsOneBreakPerGap) {
  // A line sampled down to clusters (keys anywhere inside a pixel) still breaks once per gap.
  QVector<QCPGraphData> line{{0, 1}, {0.3, 2}, {0.6, 1}, {100.2, 3}, {100.8, 1}};
  InsertGapBreaks(line, {{0.5, 100}, {0.6, 100.1}}, 2);
  int breaks = 0;
  for (const QCPGraphData& p : line) breaks += std::isnan(p.value);
  EXPECT_EQ(breaks, 1);
  EXPECT_TRUE(std::isnan(line[3].value));
}

struct TElapsedCase {
  double Seconds;
  bool WithSeconds;
  const char* Text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace to
// name failing cases.
void PrintTo(const TElapsedCase& c, std::ostream* os) {
  *os << '"' << c.Text << '"';
}

class ElapsedText : public testing::TestWithParam<TElapsedCase> {};

TEST_P(ElapsedText, HoursBelowADayDaysFromThere) {
  const TElapsedCase& c = GetParam();
  EXPECT_EQ(FormatElapsed(c.Seconds, c.WithSeconds), c.Text);
}

// Below a day the seconds are shown even when not asked for, as 86399 shows; from a day on the
// flag decides. Rounding carries over: 59.6 gives a full minute, not 00:00:60.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedText,
    testing::Values(TElapsedCase{0, true, "00:00:00"}, TElapsedCase{751, true, "00:12:31"},
                    TElapsedCase{86399, false, "23:59:59"}, TElapsedCase{86400, false, "1 d 00:00"},
                    TElapsedCase{76 * 3600, false, "3 d 04:00"},
                    TElapsedCase{76 * 3600 + 10, true, "3 d 04:00:10"},
                    TElapsedCase{10 * 86400, false, "10 d 00:00"},
                    TElapsedCase{59.6, true, "00:01:00"}, TElapsedCase{-600, true, "-00:10:00"}));

// Two fields mean hours and minutes. Hours may pass 24 when no day count stands before them, but
// not after one; minutes and seconds stop at 59. A lone number or an empty text gives no value
// rather than zero.
TEST(ElapsedText, ReadsWhatTheLogAndTheLabelsWrite) {
  const struct {
    const char* Text;
    std::optional<double> Seconds;
  } cases[] = {{"04:00", 4 * 3600},
               {"00:12:31", 751},
               {"76:00:00", 76 * 3600},
               {"3 d 04:00:00", 76 * 3600},
               {"3 d 04:00", 76 * 3600},
               {"3d 04:00:10", 76 * 3600 + 10},
               {"3 d 24:00:00", std::nullopt},
               {"00:60:00", std::nullopt},
               {"00:00:60", std::nullopt},
               {"12", std::nullopt},
               {"", std::nullopt},
               {"1:2:3:4", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseElapsed(c.Text), c.Seconds) << c.Text;
}

TEST(SpanStatistics, CountsOnlyTheSamplesInsideTheSpan) {
  const QCPGraphDataContainer data = Points({{0, 5}, {10, 1}, {20, 3}, {30, 8}, {40, 2}});
  // Both ends belong to the span: the samples at 10, 20 and 30 count, and their mean is (1 + 3 +
  // 8) / 3 = 4.
  const TSpanStatistics s = SpanStatistics(data, QCPRange(10, 30));
  EXPECT_EQ(s.Count, 3);
  EXPECT_EQ(s.Min, 1);
  EXPECT_EQ(s.Max, 8);
  EXPECT_DOUBLE_EQ(s.Mean, 4);
  EXPECT_EQ(SpanStatistics(data, QCPRange(11, 19)).Count, 0);
  EXPECT_EQ(SpanStatistics(data, QCPRange(-100, 100)).Count, 5);
}

TEST(CurveValue, FollowsTheCurvesValueFormat) {
  // A value that rounds to zero loses its minus sign.
  const struct {
    double Value;
    const char* Format;
    const char* Text;
  } cases[] = {{2.6143, "0.000", "2.614"}, {2.5, "0.000", "2.500"},     {25.1, "0.###", "25.1"},
               {25.0, "0.###", "25"},      {2.49, "#,##0.###", "2.49"}, {-0.0001, "0.###", "0"}};
  for (const auto& c : cases) EXPECT_EQ(FormatCurveValue(c.Value, c.Format), c.Text) << c.Text;
}

}  // namespace
