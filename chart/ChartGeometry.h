#pragma once
// What the chart computes before it paints, kept apart from the widget so it can be tested
// as data: the vertical axes' ranges and which ticks they show, how far a pan may go and
// where the read-out's box goes.

#include <QRect>
#include <QVector>

#include <span>

#include "PointStore.h"

struct TExtent {
  double Min = 0;
  double Max = 0;
  bool Valid = false;
  void Include(double v) {
    if (!Valid) {
      Min = Max = v;
      Valid = true;
    } else if (v < Min) {
      Min = v;
    } else if (v > Max) {
      Max = v;
    }
  }
  void Include(const TExtent& e) {
    if (e.Valid) {
      Include(e.Min);
      Include(e.Max);
    }
  }
};

// The largest magnitude the chart's vertical axes show. Far beyond any reading, and where the
// axes still work: QCustomPlot's fixed-step ticker counts steps in 64 bits and never ends
// once the span is some 1e17 steps, and its axes take no range beyond +-1e250.
inline constexpr double MaxChartValue = 1e12;
// True when every point's value lies within +-MaxChartValue.
bool ChartCanShow(std::span<const TPoint> points);

struct TAxisRange {
  double Lower;
  double Upper;
};

// The data's extent drawn over 1 % to 99 % of the plot height: the axis range that puts the
// extent's ends at those heights. An extent narrower than three label steps (a flat one, an
// empty one) gets three about its middle, so that at least two labels lie strictly inside.
// The range is always one the chart's axis takes, whatever the values (up to +-1e308); values
// beyond MaxChartValue lie off the axis.
TAxisRange VerticalAxisRange(const TExtent& extent, double labelStep);

// The time span a pan may show: it stops where the data's first or last key (keys) is a tenth
// of the span inside the view's edge, or, for a span wider than the data, where the data
// reaches an edge. Without keys the view stays as it is.
TAxisRange PanLimitedRange(const TAxisRange& view, const TExtent& keys);

// Where the read-out's box of size box goes in plot for the cursor line at cursorX: right of
// the line, else left of it, else moved along until it is inside; at the plot's top, moved up
// where it is taller than the room below. Whole inside plot whenever it fits at all, its left
// top corner inside plot where it is larger.
QRect ReadoutBoxRect(const QRect& plot, const QSize& box, int cursorX);

// Ticks strictly inside the data's span (the 1 % to 99 % part of the axis); none at its ends.
QVector<double> TicksInsideSpan(const QVector<double>& ticks, const TExtent& span);
