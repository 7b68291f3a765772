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

class TCurveGraph : public QCPGraph {
  Q_OBJECT

 public:
  TCurveGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}
  // After the points were replaced wholesale.
  void DataReplaced() { FGaps.Invalidate(); }
  const std::vector<TGapList::TGap>& Gaps() const;

  // Curves are never picked with the mouse. QCustomPlot asks every layer under the mouse on
  // each wheel step and press, and a curve's answer costs a pass over all its shown points.
  double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

 protected:
  void getOptimizedLineData(QVector<QCPGraphData>* lineData,
                            const QCPGraphDataContainer::const_iterator& begin,
                            const QCPGraphDataContainer::const_iterator& end) const override;

 private:
  mutable TGapList FGaps;  // kept up to date when the line is drawn
};
