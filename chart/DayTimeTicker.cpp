/*
 * Turns seconds into text and back, and sets the ticks and labels of two time axes. Both axes hold
 * their step to at least a second and keep it in FStep, because the label code later decides from
 * it whether to write seconds. QCustomPlot asks a ticker for the step first, then the ticks, then
 * the labels, and the overrides rely on that order. The local-time axis also passes the view's
 * left edge from its tick method to its label method through FLower.
 */
#include "DayTimeTicker.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 SecondsPerDay = 86400;

QString TwoDigits(qint64 value) {
  return QString::number(value).rightJustified(2, QLatin1Char('0'));
}
}  // namespace

QString FormatElapsed(double seconds, bool withSeconds) {
  // The sign is settled before rounding, so -0.3 reads "00:00:00" with no minus.
  const bool negative = seconds < -0.5;
  const qint64 total = std::llround(std::fabs(seconds));
  const qint64 days = total / SecondsPerDay;
  const qint64 inDay = total % SecondsPerDay;
  QString text = negative ? QStringLiteral("-") : QString();
  if (days > 0) text += QString::number(days) + QStringLiteral(" d ");
  text += TwoDigits(inDay / 3600) + QLatin1Char(':') + TwoDigits(inDay / 60 % 60);
  // Below a day the seconds stay whatever withSeconds says; 273600 without them gives "3 d 04:00".
  if (days == 0 || withSeconds) text += QLatin1Char(':') + TwoDigits(inDay % 60);
  return text;
}

std::optional<double> ParseElapsed(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*(?:(\\d{1,5})\\s*d\\s+)?(\\d{1,7}):(\\d{2})(?::(\\d{2}))?\\s*$"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // A group that did not match converts to 0, so "04:00" is four hours. The digit limits in the
  // pattern keep the sum far inside qint64.
  const qint64 days = m.captured(1).toLongLong();
  const qint64 hours = m.captured(2).toLongLong();
  const qint64 minutes = m.captured(3).toLongLong();
  const qint64 seconds = m.captured(4).toLongLong();
  // With days given the hours are those of the day; without, any number of them.
  if (minutes > 59 || seconds > 59 || (m.hasCaptured(1) && hours > 23)) return std::nullopt;
  return static_cast<double>(days * SecondsPerDay + hours * 3600 + minutes * 60 + seconds);
}

double TDayTimeTicker::getTickStep(const QCPRange& range) {
  // Labels are written to the second: a finer step would repeat them.
  FStep = std::max(1.0, QCPAxisTickerTime::getTickStep(range));
  return FStep;
}

QString TDayTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
  // Seconds are written when a step is not whole minutes.
  const bool wholeMinutes = std::fmod(std::llround(FStep), 60) == 0 && FStep >= 60;
  return FormatElapsed(tick, !wholeMinutes);
}

QString FormatElapsedTenths(std::int64_t elapsedMs) {
  const bool negative = elapsedMs < 0;
  // Dividing the magnitude cuts rather than rounds: 7384599 ms is 73845 tenths, "02:03:04.5".
  const std::int64_t tenths = (negative ? -elapsedMs : elapsedMs) / 100;
  const std::int64_t total = tenths / 10;
  const std::int64_t days = total / SecondsPerDay;
  const std::int64_t inDay = total % SecondsPerDay;
  QString text = negative ? QStringLiteral("-") : QString();
  if (days > 0) text += QString::number(days) + QStringLiteral(" d ");
  text += TwoDigits(inDay / 3600) + QLatin1Char(':') + TwoDigits(inDay / 60 % 60) +
          QLatin1Char(':') + TwoDigits(inDay % 60) + QLatin1Char('.') +
          QString::number(tenths % 10);
  return text;
}

namespace {

QDateTime LocalTimeAt(std::int64_t startUtcMs, double seconds) {
  return QDateTime::fromMSecsSinceEpoch(startUtcMs + std::llround(seconds * 1000), Qt::LocalTime);
}

}  // namespace

QString FormatTimeOfDay(std::int64_t startUtcMs, double seconds) {
  return LocalTimeAt(startUtcMs, seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

double TTimeOfDayTicker::getTickStep(const QCPRange& range) {
  FStep = std::max(1.0, QCPAxisTickerTime::getTickStep(range));
  return FStep;
}

QVector<double> TTimeOfDayTicker::createTickVector(double tickStep, const QCPRange& range) {
  FLower = range.lower;
  // The ticks are laid out on the local clock as it reads at the view's left edge: whole hours
  // and midnights there, even steps across a change of the offset.
  const double shift =
      static_cast<double>(FStartMs) / 1000.0 + LocalTimeAt(FStartMs, range.lower).offsetFromUtc();
  QVector<double> ticks = QCPAxisTickerTime::createTickVector(
      tickStep, QCPRange(range.lower + shift, range.upper + shift));
  for (double& tick : ticks) tick -= shift;
  return ticks;
}

QVector<QString> TTimeOfDayTicker::createLabelVector(const QVector<double>& ticks, const QLocale&,
                                                     QChar, int) {
  const bool wholeMinutes = std::fmod(std::llround(FStep), 60) == 0 && FStep >= 60;
  const QString timeFormat = wholeMinutes ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss");
  QVector<QString> labels;
  // Starts null, so it differs from any real date and the first tick in view gets one.
  QDate shownDate;
  // A tick a little left of the edge is still drawn at it.
  const double edge = FLower - FStep * 1e-6;
  for (const double tick : ticks) {
    // Converted tick by tick, so each label uses the offset in force at its own moment.
    const QDateTime time = LocalTimeAt(FStartMs, tick);
    QString label = time.toString(timeFormat);
    if (tick >= edge && time.date() != shownDate) {
      shownDate = time.date();
      label += QLatin1Char('\n') + shownDate.toString(QStringLiteral("yyyy-MM-dd"));
    }
    labels.push_back(label);
  }
  return labels;
}
