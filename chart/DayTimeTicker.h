#pragma once
// Elapsed times as the chart writes and reads them: "hh:mm:ss" below a day, "3 d 04:00" past
// it, so that a week-long log does not count its hours up to "167:00:00".

#include <qcustomplot.h>
#include <QString>
#include <optional>

// seconds as "hh:mm:ss" below 24 hours and as "D d hh:mm:ss" from there on; without the
// seconds ("D d hh:mm") when withSeconds is false and the time is a day or more. Rounded to
// the second; a negative time gets a "-" in front.
QString FormatElapsed(double seconds, bool withSeconds = true);

// The elapsed times a log writes, with days allowed: "04:00", "04:00:10", "76:00:00" (hours
// past 24) and "3 d 04:00:00" or "3 d 04:00". Nothing when the text is none of these.
std::optional<double> ParseElapsed(const QString& text);

// The time axis: QCustomPlot's time ticker picks the steps, FormatElapsed writes the labels
// (with seconds only when the step needs them).
class TDayTimeTicker : public QCPAxisTickerTime {
 protected:
  double getTickStep(const QCPRange& range) override;
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                       int precision) override;

 private:
  double FStep = 1;
};
