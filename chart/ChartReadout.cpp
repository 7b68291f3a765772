/*
 * Finds samples and figures in the graphs' sorted data and shows them, either as text for the
 * status bar or as a cursor over the plot. ShowAt drives the cursor: it snaps the mouse to a
 * sample's time, places a ring on each shown curve with a sample near that time, builds the lines
 * of text and gives them to TReadoutBox, which measures and paints them. It also tells the chart
 * which pair is nearest, and that choice steers the pair SpanFiguresText is asked for. Refresh
 * repeats ShowAt at the stored pixel, and Hide clears what ShowAt set except that pixel.
 */
#include "ChartReadout.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ChartGeometry.h"
#include "ChartView.h"
#include "CurveGraph.h"
#include "DayTimeTicker.h"
#include "MeasurementSet.h"

// With keys 1, 2 and 4, a key of 3 lies 1 from both neighbours and gives 2; a key of 9 gives the
// last sample, 4. The keys must be sorted, as the search is binary.
std::optional<QCPGraphData> NearestSample(const QCPGraphDataContainer& data, double key) {
  if (data.isEmpty()) return std::nullopt;
  // The first sample at or after key, and the one before it.
  auto after = data.findBegin(key, false);
  // Stepping back is valid because the empty container has already been ruled out.
  if (after == data.constEnd()) return *(after - 1);
  if (after == data.constBegin()) return *after;
  const auto before = after - 1;
  return key - before->key <= after->key - key ? *before : *after;
}

TSpanStatistics SpanStatistics(const QCPGraphDataContainer& data, const QCPRange& keys,
                               const TValueLevels* levels) {
  TSpanStatistics s;
  // begin is the first sample at or after the lower end and end is one past the last at or before
  // the upper: keys 0, 1, 2, 3 with a range of 1 to 2 give two samples.
  const auto begin = data.findBegin(keys.lower, false);
  const auto end = data.findEnd(keys.upper, false);
  s.Count = static_cast<int>(end - begin);
  // Reversed ends can put end before begin, which counts as empty; returning here also keeps the
  // means below from dividing by zero.
  if (s.Count <= 0) {
    s.Count = 0;
    return s;
  }
  if (levels != nullptr) {
    // The levels work on positions in the container, so the iterators become indices; the second
    // one passed is one past the last sample.
    const auto first = static_cast<int>(begin - data.constBegin());
    const TValueLevels::TSummary summary = levels->Summary(data, first, first + s.Count);
    s.Min = summary.Min;
    s.Max = summary.Max;
    s.Mean = static_cast<double>(summary.Sum / s.Count);
    return s;
  }
  long double sum = 0;  // as the blocks add up
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (auto it = begin; it != end; ++it) {
    sum += it->value;
    lo = std::min(lo, it->value);
    hi = std::max(hi, it->value);
  }
  s.Min = lo;
  s.Max = hi;
  s.Mean = static_cast<double>(sum / s.Count);
  return s;
}

// Places after the point set the precision, and the zeros among them are the ones kept. "0.0##"
// has three places, one of them fixed, so 2.5 goes from "2.500" to "2.5" and 3 from "3.000" to
// "3.0".
QString FormatCurveValue(double value, const QString& format) {
  const qsizetype point = format.indexOf(QLatin1Char('.'));
  const int decimals = point < 0 ? 0 : static_cast<int>(format.size() - point - 1);
  const int fixed = point < 0 ? 0 : static_cast<int>(format.mid(point).count(QLatin1Char('0')));
  QString text = QString::number(value, 'f', decimals);
  // "#" places are written only when significant.
  int drop = 0;
  // The limit on dropped zeros also protects whole numbers: with the format "0" it is 0, so "10"
  // does not turn into "1".
  while (drop < decimals - fixed && text.endsWith(QLatin1Char('0'))) {
    text.chop(1);
    ++drop;
  }
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  // A small negative value can round to nothing: -0.0001 with "0.###" passes through "-0.000" and
  // "-0." to "-0".
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

namespace {
QString Unit(const TChartView& chart, int curve) {
  return chart.graph(curve)->valueAxis() == chart.yAxis ? QStringLiteral("V")
                                                        : QStringLiteral("\u00B0C");
}
}  // namespace

QString SpanFiguresText(const TChartView& chart, int pair) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  QStringList parts;
  // The log's name tells overlaid pairs apart; one pair needs none.
  const QString source = QFileInfo(chart.PairSource(pair)).fileName();
  if (!source.isEmpty() && chart.Set().PairCount() > 1) parts << source;
  // Stays -1 when neither curve is shown, which is written as 0 samples below.
  int count = -1;
  QStringList figures;
  for (int curve = 2 * pair; curve <= 2 * pair + 1; ++curve) {
    if (!chart.CurveShown(curve)) continue;
    const TCurveGraph* graph = chart.Curve(curve);
    const TSpanStatistics s =
        SpanStatistics(*graph->data(), chart.xAxis->range(), &graph->Levels());
    // The last shown curve's count stands for the pair, whose curves are appended to together.
    count = s.Count;
    if (s.Count == 0) continue;
    const QString format = chart.Set().SeriesValueFormat(curve);
    const QString unit = Unit(chart, curve);
    // The unit tells the curves apart: their titles would not leave room at the window's
    // designed width.
    figures << QStringLiteral("%1/%2/%3 %4")
                   .arg(FormatCurveValue(s.Min, format), FormatCurveValue(s.Mean, format),
                        FormatCurveValue(s.Max, format), unit);
  }
  parts << (count == 1 ? QStringLiteral("1 sample")
                       : QStringLiteral("%1 samples").arg(english.toString(std::max(count, 0))));
  parts << figures;
  return parts.join(QStringLiteral("  "));
}

// The box beside the cursor line: one line of coloured segments after another.
class TReadoutBox : public QCPAbstractItem {
 public:
  static constexpr int Gap = 10, Pad = 4, SwatchWidth = 14;

  explicit TReadoutBox(QCustomPlot* plot) : QCPAbstractItem(plot) {}

  // Takes the lines and finds the box's place for the cursor line at cursorX.
  void SetLines(const QVector<TReadoutLine>& lines, double cursorX) {
    FLines = lines;
    const QFontMetrics metrics(mParentPlot->font());
    int width = 0;
    for (const TReadoutLine& line : FLines) {
      int w = 0;
      // Each segment adds a gap behind it and the last one is taken off again: segments of 30 and
      // 40 give 90, less 10 is 80, and the outline becomes 80 + 8 + 1 = 89 wide.
      for (const TReadoutSegment& s : line) w += Advance(metrics, s) + Gap;
      width = std::max(width, w - Gap);
    }
    // The outline is drawn a pixel beyond the rectangle's size.
    const QSize outline(width + 2 * Pad + 1, metrics.height() * int(FLines.size()) + 2 * Pad + 1);
    // An item is clipped to the plot's axis rectangle by default, so that is the area the box is
    // fitted into.
    FRect = ReadoutBoxRect(clipRect(), outline, static_cast<int>(cursorX));
  }
  // Where the box is drawn, its outline included.
  QRect Rect() const { return FRect; }

  // A negative distance means not hit, so the box never takes a click meant for what lies under
  // it.
  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

 protected:
  // SetLines measures and draw advances with this same width; if they differed, the text would no
  // longer fit the box.
  static int Advance(const QFontMetrics& metrics, const TReadoutSegment& s) {
    return metrics.horizontalAdvance(s.Text) + (s.Swatch ? SwatchWidth + 3 : 0);
  }

  void draw(QCPPainter* painter) override {
    if (FLines.isEmpty()) return;
    const QFontMetrics metrics(mParentPlot->font());
    const QRect box(FRect.topLeft(), FRect.size() - QSize(1, 1));
    painter->setPen(QPen(Qt::gray));
    painter->setBrush(QColor(255, 255, 255, 230));
    painter->drawRect(box);
    painter->setFont(mParentPlot->font());
    // y is the text's baseline, as drawText expects, hence the ascent on top of the padding.
    int y = box.top() + Pad + metrics.ascent();
    for (const TReadoutLine& line : FLines) {
      int left = box.left() + Pad;
      for (const TReadoutSegment& s : line) {
        int textLeft = left;
        if (s.Swatch) {
          painter->setPen(QPen(s.Color, 2));
          const int middle = y - metrics.ascent() / 2 + 1;
          painter->drawLine(QLineF(left, middle, left + SwatchWidth, middle));
          textLeft += SwatchWidth + 3;
        }
        // Light palette colours (yellow, aqua) are darkened to stay readable on white.
        painter->setPen(qGray(s.Color.rgb()) > 170 ? s.Color.darker(170) : s.Color);
        painter->drawText(textLeft, y, s.Text);
        left += Advance(metrics, s) + Gap;
      }
      y += metrics.height();
    }
  }

 private:
  QVector<TReadoutLine> FLines;
  QRect FRect;
};

// The cursor layer has to exist already. The plot owns the items made here and in ShowAt, so the
// pointers are not deleted by this class.
TChartReadout::TChartReadout(TChartView& chart) : FChart(chart) {
  FLine = new QCPItemStraightLine(&chart);
  FLine->setLayer(chart.CursorLayer());
  FLine->setPen(QPen(QColor(80, 80, 80), 1, Qt::DashLine));
  FLine->setSelectable(false);
  FLine->point1->setAxes(chart.xAxis, chart.yAxis);
  FLine->point2->setAxes(chart.xAxis, chart.yAxis);
  FBox = new TReadoutBox(&chart);
  FBox->setLayer(chart.CursorLayer());
  FBox->setSelectable(false);
  FLine->setVisible(false);
  FBox->setVisible(false);
}

void TChartReadout::Hide() {
  // Read before the line is hidden: mouse moves with a button held call Hide again and again, and
  // only the first needs a repaint.
  const bool wasShown = FLine->visible();
  FShown = false;
  FPair = -1;
  FLines.clear();
  FLine->setVisible(false);
  FBox->setVisible(false);
  for (QCPItemTracer* t : FTracers) t->setVisible(false);
  if (wasShown) {
    FChart.SetStatisticsPair(-1);
    Redraw();
  }
}

// This shows the read-out even when it was hidden, so callers ask Shown first.
void TChartReadout::Refresh() {
  ShowAt(FPixel);
}

void TChartReadout::ShowAt(const QPointF& pixel) {
  FPixel = pixel;
  const double mouseKey = FChart.xAxis->pixelToCoord(pixel.x());
  // The cursor snaps to the sample nearest the mouse over all shown curves.
  std::optional<double> key;
  // The key closest to the mouse in time wins, whatever the curve's height; on a tie the earlier
  // curve keeps it.
  for (int curve = 0; curve < FChart.graphCount(); ++curve) {
    if (!FChart.CurveShown(curve)) continue;
    if (const auto s = NearestSample(*FChart.graph(curve)->data(), mouseKey))
      if (!key || std::fabs(s->key - mouseKey) < std::fabs(*key - mouseKey)) key = s->key;
  }
  if (!key) {
    Hide();
    return;
  }
  // Tracers are indexed by curve and only ever added; those left over from removed curves stay
  // hidden until a curve takes their index again.
  while (FTracers.size() < FChart.graphCount()) {
    auto* tracer = new QCPItemTracer(&FChart);
    tracer->setLayer(FChart.CursorLayer());
    tracer->setSelectable(false);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(7);
    FTracers.push_back(tracer);
  }
  // One line per pair: its log, then the values of its shown curves.
  QVector<TReadoutLine> pairLines;
  int linePair = -1;
  double nearestPixel = std::numeric_limits<double>::infinity();
  FPair = -1;
  for (QCPItemTracer* t : FTracers) t->setVisible(false);  // also those of removed curves
  for (int curve = 0; curve < FChart.graphCount(); ++curve) {
    QCPItemTracer* tracer = FTracers[curve];
    if (!FChart.CurveShown(curve)) continue;
    QCPGraph* g = FChart.graph(curve);
    // Searched from the snapped key, not from the mouse, so that all curves report on the same
    // moment.
    const auto s = NearestSample(*g->data(), *key);
    // A curve with no sample this near has nothing to say about this moment.
    if (!s || std::fabs(s->key - *key) > GapSeconds) continue;
    const int pair = curve / 2;
    // Curves 2p and 2p + 1 follow each other, so a change of pair starts a new line. It is started
    // only once a curve has a sample to show, and thus back() below has a line to add to.
    if (pair != linePair) {
      linePair = pair;
      TReadoutLine line;
      const QString source = QFileInfo(FChart.PairSource(pair)).fileName();
      if (!source.isEmpty()) line.push_back({source, QColor(60, 60, 60)});
      // A log whose sample is off the cursor's time by half a second or more shows its own: with
      // the cursor at 10 s, one at 10.3 adds nothing and one at 10.7 adds its time in brackets.
      if (std::fabs(s->key - *key) >= 0.5)
        line.push_back({QLatin1Char('(') + FormatElapsed(s->key) + QLatin1Char(')'), Qt::gray});
      pairLines.push_back(line);
    }
    const QColor color = g->pen().color();
    const QString value = FormatCurveValue(s->value, FChart.Set().SeriesValueFormat(curve));
    pairLines.back().push_back(
        {QStringLiteral("%1 %2 %3").arg(g->name(), value, Unit(FChart, curve)), color, true});
    // The curve may belong to either value axis, and its value only maps to the right height on
    // its own.
    tracer->position->setAxes(FChart.xAxis, g->valueAxis());
    tracer->position->setCoords(s->key, s->value);
    tracer->setPen(QPen(color.darker(120), 1.5));
    tracer->setBrush(Qt::white);
    tracer->setVisible(true);
    // Height alone decides the pair here, since the time is already fixed by the snap.
    const double distance = std::fabs(g->valueAxis()->coordToPixel(s->value) - pixel.y());
    if (distance < nearestPixel) {
      nearestPixel = distance;
      FPair = pair;
    }
  }
  // A single pair fits on the time's line.
  FLines = {{{FormatElapsed(*key), Qt::black}}};
  // With the axis in time of day, the clock's time beside the elapsed one.
  if (FChart.TimeOfDayShown())
    FLines.front().push_back({FormatTimeOfDay(*FChart.StartUtcMs(), *key), Qt::black});
  // The curve that gave the key is at distance 0 from it, so there is at least one pair line. Two
  // logs make three lines: the time, then one for each log.
  if (pairLines.size() == 1)
    FLines.front() += pairLines.front();
  else
    FLines += pairLines;
  // Equal times make the line vertical; the values 0 and 1 only set its direction, as a straight
  // line runs on to the plot's edges.
  FLine->point1->setCoords(*key, 0);
  FLine->point2->setCoords(*key, 1);
  FLine->setVisible(true);
  // The box goes beside the snapped line, not beside the mouse.
  FBox->SetLines(FLines, FChart.xAxis->coordToPixel(*key));
  FBox->setVisible(true);
  FShown = true;
  // The chart ignores an unchanged pair, so moving along one log does not count its figures anew.
  FChart.SetStatisticsPair(FPair);
  Redraw();
}

void TChartReadout::Redraw() {
  if (QCPLayer* cursor = FChart.CursorLayer()) cursor->replot();
}

QRect TChartReadout::BoxRect() const {
  // The box keeps its last rectangle when hidden, so FShown decides.
  return FShown ? FBox->Rect() : QRect();
}

// Hide clears the lines, which makes this an empty string while nothing is shown.
QString TChartReadout::Text() const {
  QStringList lines;
  for (const TReadoutLine& line : FLines) {
    QStringList parts;
    for (const TReadoutSegment& s : line) parts << s.Text;
    lines << parts.join(QStringLiteral("  "));
  }
  return lines.join(QLatin1Char('\n'));
}
