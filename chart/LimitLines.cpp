/*
 * Turns the alarm limits into positioned, labelled lines for painting, and widens a value axis's
 * extent to take in limits close to the data. Both work on plain values and keep no state.
 */
#include "LimitLines.h"

#include <algorithm>
#include <cmath>

#include "AlarmTexts.h"

QString LimitLabel(TAlarmRule rule, double limit) {
  const bool voltage = rule == TAlarmRule::VoltageHigh || rule == TAlarmRule::VoltageLow;
  const bool high = rule == TAlarmRule::VoltageHigh || rule == TAlarmRule::TemperatureHigh;
  return QString::fromStdString(AlarmValueText(rule, limit)) +
         (voltage ? QStringLiteral(" V") : QStringLiteral(" °C")) +
         (high ? QStringLiteral(" high") : QStringLiteral(" low"));
}

std::vector<TLimitLine> LayOutLimitLines(const TAlarmRules& rules, const TLimitAxis& voltage,
                                         const TLimitAxis& temperature) {
  std::vector<TLimitLine> lines;
  const auto add = [&lines](TAlarmRule rule, const std::optional<double>& limit,
                            const TLimitAxis& axis, bool right) {
    // A NaN limit would slip through the range comparisons below, as both are false for it.
    if (!limit || !axis.Color || !std::isfinite(*limit)) return;
    const double span = axis.Values.Upper - axis.Values.Lower;
    // Written as !(span > 0) so that a NaN span is refused along with an empty or inverted one,
    // before the division.
    if (!(span > 0) || *limit < axis.Values.Lower || *limit > axis.Values.Upper) return;
    // Pixels grow downward: with values 20 to 40, Top 10 and Height 200, a limit of 35 gives 10 +
    // 5 / 20 * 200 = 60.
    const double y = axis.Top + (axis.Values.Upper - *limit) / span * axis.Height;
    lines.push_back({rule, *limit, right, y, *axis.Color, LimitLabel(rule, *limit)});
  };
  add(TAlarmRule::VoltageHigh, rules.Voltage.High, voltage, false);
  add(TAlarmRule::VoltageLow, rules.Voltage.Low, voltage, false);
  add(TAlarmRule::TemperatureHigh, rules.Temperature.High, temperature, true);
  add(TAlarmRule::TemperatureLow, rules.Temperature.Low, temperature, true);
  return lines;
}

TExtent ExtentWithNearLimits(const TExtent& data, const TLimitRules& limits, double labelStep) {
  if (!data.Valid) return data;
  // The label steps give flat data a reach too: all points at 25 with a step of 0.5 reach 0.75, so
  // a limit of 25.7 is taken in.
  const double reach = NearLimitPart * std::max(data.Max - data.Min, 3 * labelStep);
  TExtent extent = data;
  // Compared with data, not the growing extent, so one limit taken in never brings the other
  // within reach.
  for (const std::optional<double>& limit : {limits.High, limits.Low})
    if (limit && *limit >= data.Min - reach && *limit <= data.Max + reach) extent.Include(*limit);
  return extent;
}
