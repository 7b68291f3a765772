#pragma once
// Reading values off the chart: the sample nearest to a time (binary search on the sorted
// keys), the figures of the shown span, and the cursor that hovers over the plot with the
// time and the values of every visible curve.

#include <qcustomplot.h>
#include <QColor>
#include <QObject>
#include <QVector>
#include <optional>

class TChartView;

// The sample whose key is nearest to key (the earlier one when two are as near); nothing
// when data is empty.
std::optional<QCPGraphData> NearestSample(const QCPGraphDataContainer& data, double key);

struct TSpanStatistics {
  int Count = 0;
  double Min = 0;
  double Mean = 0;
  double Max = 0;
};
class TValueLevels;
// The samples with keys inside keys (ends included). With levels (up to date with data) the
// figures come from its blocks, the mean from sums added block by block.
TSpanStatistics SpanStatistics(const QCPGraphDataContainer& data, const QCPRange& keys,
                               const TValueLevels* levels = nullptr);

// The status bar's figures of pair's shown curves over the shown span: its log when several
// are open, the samples, then min/mean/max of each curve with its unit, short enough to fit
// at the window's designed width.
QString SpanFiguresText(const TChartView& chart, int pair);

// value written with a curve's value format: "0.000" three decimals, "0.###" up to three.
QString FormatCurveValue(double value, const QString& format);

struct TReadoutSegment {
  QString Text;
  QColor Color;
  bool Swatch = false;  // a curve's value: a short line in its colour goes first
};
using TReadoutLine = QVector<TReadoutSegment>;

// The vertical line, a ring on each visible curve's nearest sample and a box with the time
// and the values, on a layer of their own so that moving them does not redraw the curves.
class TChartReadout : public QObject {
  Q_OBJECT

 public:
  explicit TChartReadout(TChartView& chart);

  // Shows the read-out for the mouse at pixel; hides it when there is nothing to read.
  void ShowAt(const QPointF& pixel);
  void Hide();
  // Reads again at the last mouse position: the view or the samples under it moved.
  void Refresh();
  bool Shown() const { return FShown; }
  // The box's text, lines joined by "\n", segments by two blanks.
  QString Text() const;
  // Where the box with the text is drawn, its outline included; empty when hidden.
  QRect BoxRect() const;
  // The pair whose curve is nearest the mouse, or -1 when hidden.
  int PairUnderCursor() const { return FPair; }
  // The time (seconds) of the sample the cursor's line is at; nothing when hidden.
  std::optional<double> CursorKey() const {
    return FShown ? std::optional<double>(FLine->point1->key()) : std::nullopt;
  }

 private:
  void Redraw();

  TChartView& FChart;
  QCPItemStraightLine* FLine;
  QVector<QCPItemTracer*> FTracers;
  class TReadoutBox* FBox;
  QVector<TReadoutLine> FLines;
  bool FShown = false;
  int FPair = -1;
  QPointF FPixel;
};
