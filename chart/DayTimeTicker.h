#pragma once
// Elapsed times as the chart writes and reads them: "hh:mm:ss" below a day, "3 d 04:00" past
// it, so that a week-long log does not count its hours up to "167:00:00".

#include <qcustomplot.h>
#include <QString>
#include <cstdint>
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

// An event's elapsed time to the tenth, never wrapped, in FormatElapsed's style:
// "02:03:04.5", "1 d 02:03:04.5" (cut to the tenth, as the events file writes it).
QString FormatElapsedTenths(std::int64_t elapsedMs);

// The date and time of day at seconds after a start (UTC milliseconds) in the system's time
// zone (TZ): "2026-12-25 16:08:13".
QString FormatTimeOfDay(std::int64_t startUtcMs, double seconds);

// The time axis in date and time of day: the keys stay seconds since the start, the ticks fall
// on whole local times (hours, minutes, midnight) and the labels are the local time in the
// system's time zone ("14:30", with seconds where the step needs them). The first label and the
// first of each new day carry the date below the time. Across a daylight-saving change the
// steps stay even and the labels give the clock's time ("01:00", "03:00").
class TTimeOfDayTicker : public QCPAxisTickerTime {
 public:
  void SetStart(std::int64_t startUtcMs) { FStartMs = startUtcMs; }

 protected:
  double getTickStep(const QCPRange& range) override;
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale,
                                     QChar formatChar, int precision) override;

 private:
  std::int64_t FStartMs = 0;
  double FStep = 1;
  double FLower = 0;
};
