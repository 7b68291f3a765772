// The chart's curves drawn from blocks of their values: the figures of any run of points, the
// sampled line, which must be QCustomPlot's own to the last bit, and the shown span's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "CaseName.h"
#include "ChartReadout.h"
#include "ChartView.h"
#include "CurveGraph.h"
#include "MeasurementSet.h"
#include "SampleLine.h"

namespace {

constexpr int Fan = TValueLevels::Fan;

// Three levels of blocks and some points over: a random walk with spikes, the largest and
// smallest values planted on block edges.
QVector<QCPGraphData> WalkPoints(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0, 0.01);
  QVector<QCPGraphData> points(n);
  double value = 1.5;
  for (int i = 0; i < n; ++i) {
    value += step(random);
    if (random() % 997 == 0) value += 0.5;
    points[i] = QCPGraphData(i * 0.9, value);
  }
  for (const int edge : {Fan - 1, Fan, Fan * Fan - 1, Fan * Fan, Fan * Fan * Fan, n - 1})
    if (edge < n) points[edge].value = edge % 2 == 0 ? 40.0 + edge * 1e-6 : -40.0 - edge * 1e-6;
  return points;
}

TValueLevels::TSummary Scanned(const QCPGraphDataContainer& data, int first, int last) {
  const double infinity = std::numeric_limits<double>::infinity();
  TValueLevels::TSummary e{infinity, -infinity, 0};
  for (int i = first; i < last; ++i) {
    e.Min = std::min(e.Min, data.at(i)->value);
    e.Max = std::max(e.Max, data.at(i)->value);
    e.Sum += data.at(i)->value;
  }
  return e;
}

// Extremes to the bit; the sum, added in another order, to its last digits.
void ExpectSameFigures(const TValueLevels& levels, const QCPGraphDataContainer& data, int first,
                       int last) {
  const TValueLevels::TSummary got = levels.Summary(data, first, last);
  const TValueLevels::TSummary want = Scanned(data, first, last);
  EXPECT_EQ(got.Min, want.Min) << "[" << first << ", " << last << ")";
  EXPECT_EQ(got.Max, want.Max) << "[" << first << ", " << last << ")";
  EXPECT_NEAR(static_cast<double>(got.Sum), static_cast<double>(want.Sum), 1e-9 * (last - first))
      << "[" << first << ", " << last << ")";
}

constexpr int LevelPoints = Fan * Fan * Fan + 3 * Fan * Fan + 17;

TEST(ValueLevels, FiguresOfAnyRunAreThoseOfItsPoints) {
  QCPGraphDataContainer data;
  data.set(WalkPoints(LevelPoints, 1), true);
  TValueLevels levels;
  levels.Update(data);
  const int n = LevelPoints;
  const int f2 = Fan * Fan, f3 = Fan * Fan * Fan;
  const struct {
    int First, Last;
  } runs[] = {{0, 0},
              {7, 7},
              {n, n},
              {0, 1},
              {0, n},
              {Fan - 1, Fan},
              {Fan - 1, Fan + 1},
              {Fan, 2 * Fan},
              {1, 2 * Fan - 1},
              {f2 - 1, f2 + 1},
              {f2, 2 * f2},
              {1, f3 + 5},
              {f3 - 1, f3 + 1},
              {f3, n},
              {n - 1, n},
              {n - Fan - 3, n},
              {100, n - 100},
              {f2 + 1, f3 - 1}};
  for (const auto& run : runs) ExpectSameFigures(levels, data, run.First, run.Last);
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    int a = static_cast<int>(random() % (n + 1)), b = static_cast<int>(random() % (n + 1));
    if (a > b) std::swap(a, b);
    ExpectSameFigures(levels, data, a, b);
  }
}

TEST(ValueLevels, FollowAppendedInsertedAndReplacedPoints) {
  QCPGraphDataContainer data;
  data.set(WalkPoints(3 * Fan * Fan, 2), true);
  TValueLevels levels;
  levels.Update(data);
  const auto expectWhole = [&](const char* after) {
    SCOPED_TRACE(after);
    const int n = data.size();
    for (const int first : {0, 1, Fan, n / 2, n - Fan - 1})
      for (const int last : {first + 1, first + Fan + 1, n})
        if (last <= n) ExpectSameFigures(levels, data, first, last);
  };

  // Live samples, one at a time, past a block's end and a level's.
  for (int i = 0; i < Fan * Fan + 5; ++i)
    data.add(QCPGraphData(1e6 + i, i == Fan * Fan ? 99.0 : std::sin(i)));
  levels.Update(data);
  expectWhole("appended");

  // A sample before the newest moves every later point one place on.
  const int at = Fan * Fan + 10;
  data.add(QCPGraphData(data.at(at)->key - 0.1, -99.0));
  levels.ChangedFrom(at);
  levels.Update(data);
  expectWhole("inserted");

  // Fewer points, then another container: built anew.
  data.removeAfter(data.at(Fan * 5 + 3)->key);
  levels.Update(data);
  expectWhole("shrunk");
  QCPGraphDataContainer other;
  other.set(WalkPoints(2 * Fan * Fan + 1, 3), true);
  levels.Update(other);
  ExpectSameFigures(levels, other, 0, other.size());
  ExpectSameFigures(levels, other, Fan + 1, other.size() - 1);
}

// The status bar's figures from the blocks are those of a pass over the span's points.
TEST(SpanStatistics, FromTheBlocksAreThoseOfEverySample) {
  QCPGraphDataContainer data;
  data.set(WalkPoints(LevelPoints, 6), true);
  TValueLevels levels;
  levels.Update(data);
  const double last = data.at(data.size() - 1)->key;
  const QCPRange spans[] = {{0, last},
                            {-1e6, 1e6},
                            {0, 0},
                            {0.45, 0.5},
                            {0.9, 0.9},
                            {last, last},
                            {last + 1, last + 9},
                            {-9, -1},
                            {57.6, 115.2},
                            {3686.4, 7372.8},
                            {1000.3, last - 1000.3},
                            {235929.6, last}};
  for (const QCPRange& span : spans) {
    const TSpanStatistics plain = SpanStatistics(data, span);
    const TSpanStatistics blocks = SpanStatistics(data, span, &levels);
    ASSERT_EQ(blocks.Count, plain.Count) << span.lower << ".." << span.upper;
    EXPECT_EQ(blocks.Min, plain.Min) << span.lower << ".." << span.upper;
    EXPECT_EQ(blocks.Max, plain.Max) << span.lower << ".." << span.upper;
    EXPECT_EQ(blocks.Mean, plain.Mean) << span.lower << ".." << span.upper;
  }
}

// The library's own sampling of the same points, beside ours.
class TProbeGraph : public TCurveGraph {
 public:
  using TCurveGraph::TCurveGraph;
  QVector<QCPGraphData> LibraryLine() const { return Line(true); }
  QVector<QCPGraphData> OurLine() const { return Line(false); }

 private:
  QVector<QCPGraphData> Line(bool library) const {
    // The visible points and one beyond each side, as QCustomPlot picks them.
    const auto begin = mDataContainer->findBegin(keyAxis()->range().lower);
    const auto end = mDataContainer->findEnd(keyAxis()->range().upper);
    QVector<QCPGraphData> line;
    if (library)
      QCPGraph::getOptimizedLineData(&line, begin, end);
    else
      SampleLine(&line, begin, end);
    return line;
  }
};

struct TViewCase {
  const char* Name;
  double From, To;  // the key axis's range in seconds; To = 0: the last point's key
  bool Reversed = false;
};

class SampledLine : public testing::TestWithParam<TViewCase> {};

TEST_P(SampledLine, IsTheLibrarysToTheLastBit) {
  const TViewCase& c = GetParam();
  QCustomPlot plot;
  plot.resize(720, 380);
  auto* graph = new TProbeGraph(plot.xAxis, plot.yAxis);
  graph->setAdaptiveSampling(true);
  QVector<QCPGraphData> points = WalkPoints(LevelPoints, 4);
  // Samples sharing a key, an hour's gap, and a stretch of jumps of up to a few pixels at the
  // whole span's scale, as logs of a device now and then away have them.
  for (int i = 5000; i < 5100; ++i) points[i].key = points[5000].key;
  std::mt19937 random(5);
  double shift = 0;
  for (int i = 9000; i < points.size(); ++i) {
    if (i == 9000) shift += 3600;
    if (i >= 150000 && i < 200000 && i % 150 == 0) shift += static_cast<double>(random() % 1500);
    points[i].key += shift;
  }
  graph->data()->set(points, true);
  plot.xAxis->setRange(c.From, c.To != 0 ? c.To : points.back().key);
  plot.xAxis->setRangeReversed(c.Reversed);
  plot.yAxis->setRange(-50, 50);
  plot.replot();

  const QVector<QCPGraphData> want = graph->LibraryLine();
  const QVector<QCPGraphData> got = graph->OurLine();
  ASSERT_EQ(got.size(), want.size());
  for (qsizetype i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].key, want[i].key) << i;
    ASSERT_EQ(got[i].value, want[i].value) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, SampledLine,
    testing::Values(TViewCase{"Whole", 0, 0}, TViewCase{"WiderThanTheData", -1e6, 1e7},
                    TViewCase{"LeftEdge", -500, 20000}, TViewCase{"RightEdge", 250000, 0},
                    TViewCase{"AcrossTheGap", 7000, 16000}, TViewCase{"SharedKeys", 4490, 4770},
                    TViewCase{"Jumps", 140000, 300000},
                    TViewCase{"JustTwoPointsAPixel", 90000, 91300},
                    TViewCase{"FewerPointsThanPixels", 90000, 90270},
                    TViewCase{"OnePoint", 90000.5, 90000.6}, TViewCase{"BeforeTheData", -900, -100},
                    TViewCase{"AfterTheData", 1e7, 2e7}, TViewCase{"Reversed", 0, 0, true},
                    TViewCase{"ReversedNarrow", 180000, 190000, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The chart keeps the blocks in step with the set: a sample landing before the newest, with
// the largest value of all, is drawn.
TEST(SampledLine, ShowsASampleInsertedBeforeTheNewest) {
  TMeasurementSet set;
  TChartView view(set);
  view.resize(720, 380);
  constexpr double Second = 1.0 / 86400;
  // Some 200 points a pixel column: whole blocks stand for most of a column.
  for (int i = 0; i < 30 * Fan * Fan; ++i)
    set.AddSampleLine(FormatSampleLine(i * Second, 1 + (i % 10) * 0.01, 22, 30));
  view.replot(QCustomPlot::rpImmediateRefresh);
  set.AddSampleLine(FormatSampleLine(100.5 * Second, 7.5, 22, 30));
  view.replot(QCustomPlot::rpImmediateRefresh);

  const QCPGraph* voltage = view.graph(0);
  const auto begin = voltage->data()->constBegin(), end = voltage->data()->constEnd();
  QVector<QCPGraphData> line;
  view.Curve(0)->SampleLine(&line, begin, end);
  ASSERT_LT(line.size(), voltage->dataCount()) << "the line is sampled";
  const auto highest = std::max_element(
      line.begin(), line.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  EXPECT_EQ(highest->value, 7.5);
}

}  // namespace
