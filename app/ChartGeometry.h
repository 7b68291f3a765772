#pragma once
// What the chart computes before it paints, kept apart from the widget so it can be tested
// as data: the vertical axes' ranges and which ticks they show.

#include <QVector>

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

struct TAxisRange {
  double Lower;
  double Upper;
};

// The data's extent drawn over 1 % to 99 % of the plot height: the axis range that puts the
// extent's ends at those heights. An empty or flat extent gets a small span around it.
TAxisRange VerticalAxisRange(const TExtent& extent, double minimumSpan);

// Ticks strictly inside the data's span (the 1 % to 99 % part of the axis); none at its ends.
QVector<double> TicksInsideSpan(const QVector<double>& ticks, const TExtent& span);
