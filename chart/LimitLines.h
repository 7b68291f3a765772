#pragma once
// The alarm rules' limits on the chart, as data before they are painted: which limit lines
// show, at which height, in which colour and with which label, and how near the data a limit
// must lie for an automatic value axis to take it in.

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

#include "AlarmRules.h"
#include "ChartGeometry.h"

// One value axis as shown: its range over the plot's height, and the colour of the first
// shown curve on it (none while all its curves are hidden: its lines are hidden too).
struct TLimitAxis {
  TAxisRange Values{0, 1};
  double Top = 0;     // pixel of Values.Upper
  double Height = 1;  // pixels from Values.Upper down to Values.Lower
  std::optional<QColor> Color;
};

struct TLimitLine {
  TAlarmRule Rule = TAlarmRule::VoltageHigh;
  double Limit = 0;
  bool Right = false;  // on the temperature axis
  double Y = 0;        // pixel
  QColor Color;
  QString Label;  // "30.0 °C high"
};

// "30.0 °C high", "1.000 V low": the limit as the log writes its quantity.
QString LimitLabel(TAlarmRule rule, double limit);

// The lines of the set limits that lie on their axis's shown range (the ends included):
// voltage high and low on voltage, temperature high and low on temperature.
std::vector<TLimitLine> LayOutLimitLines(const TAlarmRules& rules, const TLimitAxis& voltage,
                                         const TLimitAxis& temperature);

// An automatic axis takes a limit in when it lies within this part of the data's span (at
// least three label steps) beyond the data, so that the curves keep two thirds of the height
// at least; a limit farther away would flatten them, and stays off the axis.
inline constexpr double NearLimitPart = 0.5;
// The data's extent with the limits near it, whether or not their curves are shown (as the
// data's extent counts hidden curves); an extent without data stays as it is.
TExtent ExtentWithNearLimits(const TExtent& data, const TLimitRules& limits, double labelStep);
