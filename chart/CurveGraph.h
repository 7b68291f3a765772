#pragma once
// A curve that is not drawn across gaps: where two neighbouring samples are more than about
// three polling cycles apart (the properties dialog open, the device lost and found again),
// the line stops and starts again. The points themselves stay as they are; only the line
// that is drawn gets its breaks.

#include <qcustomplot.h>

#include <vector>

// Three cycles of about 0.9 s: more than this between two samples is a gap.
inline constexpr double GapSeconds = 2.7;

// The gaps of one curve's keys (in seconds, non-decreasing), found in one pass and then
// extended by the points appended since the last look.
class TGapList {
 public:
  struct TGap {
    double Start;  // the key before the gap
    double End;    // the key after it
  };

  // Brings the list up to date with data: only the points added since the last call are
  // looked at, unless data is another container or became smaller (then all of them).
  void Update(const QCPGraphDataContainer& data);
  // Forget everything: the next Update reads the whole container.
  void Invalidate();
  const std::vector<TGap>& Gaps() const { return FGaps; }

 private:
  std::vector<TGap> FGaps;
  const QCPGraphDataContainer* FData = nullptr;
  int FScanned = 0;
};

// Puts a NaN point into line (keys ascending) between the last point before and the first
// point after each gap that is wider than minWidth, which QCustomPlot draws as a break.
// minWidth must be at least two pixels' worth of keys when line was sampled per pixel.
void InsertGapBreaks(QVector<QCPGraphData>& line, const std::vector<TGapList::TGap>& gaps,
                     double minWidth);

// The smallest and largest value and the sum of each block of Fan points, of each block of
// Fan such blocks, and so on: the figures of any run of points in a few hundred steps however
// long the run, so a line sampled to the pixel columns costs the columns, not the points, and
// so do the shown span's figures. Values are finite (the set holds parsed numbers only).
class TValueLevels {
 public:
  // The sum in extended precision: the mean of a span is then that of its values whatever
  // the span's place among the blocks, and does not change its last shown digit as samples
  // arrive before it.
  struct TSummary {
    double Min, Max;
    long double Sum;
  };
  static constexpr int Fan = 64;

  // Brings the blocks up to date with data: only blocks of points added since the last call
  // (or changed, see ChangedFrom) are built, unless data is another container or became
  // smaller (then all of them).
  void Update(const QCPGraphDataContainer& data);
  // Points from index on were replaced or moved (a sample inserted before the last one).
  void ChangedFrom(int index);
  void Invalidate();
  // The figures of the values of data's points [first, last), data as of the last Update; an
  // empty run gives Min = +inf, Max = -inf, Sum = 0.
  TSummary Summary(const QCPGraphDataContainer& data, int first, int last) const;

 private:
  // Level 0 covers points, level l + 1 covers Fan entries of level l; only whole blocks.
  std::vector<std::vector<TSummary>> FLevels;
  const QCPGraphDataContainer* FData = nullptr;
};

class TCurveGraph : public QCPGraph {
  Q_OBJECT

 public:
  TCurveGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}
  // After the points were replaced wholesale.
  void DataReplaced() {
    FGaps.Invalidate();
    FLevels.Invalidate();
  }
  // After points from index on changed place (a sample inserted before the newest).
  void PointsChangedFrom(int index) { FLevels.ChangedFrom(index); }
  const std::vector<TGapList::TGap>& Gaps() const;
  // The blocks of this curve's values, up to date.
  const TValueLevels& Levels() const;

  // The line QCustomPlot's adaptive sampling makes of the points [begin, end), point for
  // point, found through the blocks' extremes instead of a pass over every point: per pixel
  // column the first value, the smallest, the largest and the last. Gaps are not broken here.
  void SampleLine(QVector<QCPGraphData>* lineData,
                  const QCPGraphDataContainer::const_iterator& begin,
                  const QCPGraphDataContainer::const_iterator& end) const;

  // Curves are never picked with the mouse. QCustomPlot asks every layer under the mouse on
  // each wheel step and press, and a curve's answer costs a pass over all its shown points.
  double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

 protected:
  void getOptimizedLineData(QVector<QCPGraphData>* lineData,
                            const QCPGraphDataContainer::const_iterator& begin,
                            const QCPGraphDataContainer::const_iterator& end) const override;

 private:
  mutable TGapList FGaps;        // kept up to date when the line is drawn
  mutable TValueLevels FLevels;  // likewise
};
