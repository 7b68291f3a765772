#include "ChartGeometry.h"

#include <algorithm>
#include <cmath>

TAxisRange VerticalAxisRange(const TExtent& extent, double minimumSpan) {
  double lo = extent.Valid ? extent.Min : 0;
  double hi = extent.Valid ? extent.Max : 1;
  if (hi - lo < minimumSpan) {
    const double mid = (lo + hi) / 2;
    lo = mid - minimumSpan / 2;
    hi = mid + minimumSpan / 2;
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
