#include "ChartGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The axis ends stay within the limit: data beyond is drawn off the axis instead of leaving
// the axis unset and the chart empty.
constexpr double AxisLimit = MaxChartValue;
// The narrowest span relative to the values: a flat curve near 1e300 still gets an axis whose
// ends the doubles can tell apart.
constexpr double RelativeMinimumSpan = 1e-9;

double AxisValue(double v) {
  return std::isnan(v) ? 0 : std::clamp(v, -AxisLimit, AxisLimit);
}

}  // namespace

bool ChartCanShow(std::span<const TPoint> points) {
  return std::all_of(points.begin(), points.end(),
                     [](const TPoint& p) { return std::abs(p.Value) <= MaxChartValue; });
}

TAxisRange VerticalAxisRange(const TExtent& extent, double labelStep) {
  double lo = extent.Valid ? AxisValue(extent.Min) : 0;
  double hi = extent.Valid ? AxisValue(extent.Max) : 1;
  // Any open interval three steps long holds two multiples of the step.
  const double span =
      std::max(3 * labelStep, (std::abs(lo) + std::abs(hi)) / 2 * RelativeMinimumSpan);
  if (hi - lo < span) {
    const double mid = lo / 2 + hi / 2;
    lo = mid - span / 2;
    hi = mid + span / 2;
  }
  // span / 0.98 is the whole axis; 1 % of that below and above.
  const double pad = (hi - lo) * 0.01 / 0.98;
  return {lo - pad, hi + pad};
}

QVector<double> TicksInsideSpan(const QVector<double>& ticks, const TExtent& span) {
  if (!span.Valid) return ticks;
  QVector<double> inside;
  inside.reserve(ticks.size());
  // A tick within rounding noise of an end counts as on it.
  const double eps = (span.Max - span.Min) * 1e-9;
  for (double t : ticks)
    if (t > span.Min + eps && t < span.Max - eps) inside.push_back(t);
  return inside;
}

TAxisRange PanLimitedRange(const TAxisRange& view, const TExtent& keys) {
  if (!keys.Valid) return view;
  const double size = view.Upper - view.Lower;
  const double margin = size * 0.1;
  // The first key may go no further right than a margin inside the left edge, the last no
  // further left than a margin inside the right edge; a span wider than the data keeps it
  // whole in view.
  const double a = keys.Min - margin, b = keys.Max + margin - size;
  const double lower = std::clamp(view.Lower, std::min(a, b), std::max(a, b));
  return {lower, lower + size};
}

QRect ReadoutBoxRect(const QRect& plot, const QSize& box, int cursorX) {
  constexpr int Gap = 10, Top = 6;
  const int leftmost = plot.left(), rightmost = plot.right() + 1 - box.width();
  int left = cursorX + Gap;
  if (left < leftmost || left > rightmost) left = cursorX - Gap - box.width();
  if (left < leftmost || left > rightmost) left = std::max(leftmost, std::min(rightmost, left));
  const int top =
      std::max(plot.top(), std::min(plot.top() + Top, plot.bottom() + 1 - box.height()));
  return QRect(QPoint(left, top), box);
}
