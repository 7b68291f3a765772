#pragma once
// Chart: the measurement set's curves on a two-axis time chart. It observes the set and
// draws exactly its curves in their point order; it keeps no data of its own beyond what
// QCustomPlot needs to paint and, per curve, the figures of blocks of its values (a 32nd of
// the points' size) that sample the line and give the shown span's figures.
//
// The view shows the whole extent (the automatic axes) until the user zooms or pans; then
// the chosen span stays, and follows new samples while its right edge is at the newest. A
// value axis the user has not set (Ctrl+wheel, a rectangle around its curves) keeps its
// curves' whole extent, so every shown curve stays inside its axis whatever the time span,
// and the alarm limits that lie near it.

#include <qcustomplot.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AlarmRules.h"
#include "ChartGeometry.h"
#include "EventMarks.h"
#include "LimitLines.h"

class TMeasurementSet;
class TChartReadout;
class TCurveGraph;

// The legend's name of the log a pair comes from, ahead of the pair's two entries when
// several logs are open; the curves keep their own titles.
class TLegendSourceItem : public QCPAbstractLegendItem {
 public:
  TLegendSourceItem(QCPLegend* legend, int pair, const QString& path);
  const int Pair;
  const QString Name;  // the file's name, without its folder

 protected:
  void draw(QCPPainter* painter) override;
  QSize minimumOuterSizeHint() const override;
};

class TChartView : public QCustomPlot {
  Q_OBJECT

 public:
  explicit TChartView(TMeasurementSet& set, QWidget* parent = nullptr);
  ~TChartView() override;

  // Redraws at once (the properties dialog changes titles and colours).
  void RedrawNow();
  // The chart in its current appearance (span, shown curves), as large as the widget, on
  // white, without the cursor.
  QImage RenderImage();

  QCPTextElement* TitleElement() const { return FTitle; }
  const TMeasurementSet& Set() const { return FSet; }
  TCurveGraph* Curve(int curve) const;

  // Back to the whole extent on all axes, following it while recording (Home, double-click).
  void ShowWholeExtent();
  // A chosen time span (seconds since the start), the values as automatic as before.
  void ShowTimeSpan(double fromSeconds, double toSeconds);
  // The span as wide as it is, ending at the newest sample, the values automatic (End).
  void ShowNewest();
  bool TimeSpanChosen() const { return FTimeChosen; }
  bool ValueSpanChosen() const { return FLeftChosen || FRightChosen; }
  bool ValueSpanChosen(const QCPAxis* axis) const;
  // The value axes a left drag moves along with the time: those the user has set.
  QList<QCPAxis*> ChosenValueAxes() const;

  // The log a pair was read from or is recorded into ("" when not known).
  QString PairSource(int pair) const;
  // The pair a legend entry or log name belongs to, -1 for none.
  int LegendItemPair(QCPAbstractLegendItem* item) const;
  // A hidden curve is not drawn, greyed in the legend and left out of read-out and figures.
  void SetCurveShown(int curve, bool shown);
  bool CurveShown(int curve) const;

  // The events' markers and shaded spans of the pairs with a shown curve, where they are now.
  TEventLayout EventLayout() const;
  // The band above the plot where the markers sit.
  QRect MarkerStrip() const;
  // The tooltip (rich text, every text escaped) of the markers under pixel; empty for none.
  QString EventToolTipAt(const QPoint& pixel) const;

  // The alarm limits, each a dashed line on its curve's axis in the colour of the first shown
  // curve there (hidden with all of them), labelled beside the axis. An automatic axis takes
  // in the limits near its data (ExtentWithNearLimits); a far one is off the axis, unshown.
  void SetAlarmRules(const TAlarmRules& rules);
  const TAlarmRules& AlarmRules() const { return FAlarmRules; }
  // The limit lines where they are now.
  std::vector<TLimitLine> LimitLines() const;

  // The start the time of day is counted from: that of pair 0, or else of the first pair whose
  // events have a start with its time (overlaid logs share the elapsed axis, not the clock).
  std::optional<std::int64_t> StartUtcMs() const;
  // The time axis in date and time of day, when a start is known; elapsed time otherwise.
  void SetTimeOfDay(bool on);
  bool TimeOfDay() const { return FTimeOfDay; }
  bool TimeOfDayShown() const { return FTimeOfDay && StartUtcMs().has_value(); }
  // The user's toggle (the key T, the context menu): switches and says so.
  void ToggleTimeOfDay();

  TChartReadout& Readout() { return *FReadout; }
  QCPLayer* CursorLayer() const { return layer(QStringLiteral("cursor")); }
  // The figures of the shown span for the status bar: samples, min / mean / max of the
  // pair under the cursor, else of the first pair with a shown curve.
  QString StatisticsText() const;
  void SetStatisticsPair(int pair);

 signals:
  void StatisticsChanged(const QString& text);
  // The user switched the time axis (to remember it).
  void TimeOfDayToggled(bool on);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void processRectZoom(QRect rect, QMouseEvent* event) override;

 private:
  void SyncGraphs();
  void ApplyStyle(int curve);
  void ReloadPair(int pair);
  void AppendPoints(int pair, int first, int last);
  void UpdateRanges();
  void SetupInteractions();
  void WrapLegend();
  void RebuildLegend(bool onlyShown = false);
  TExtent KeyExtent() const;
  void ScheduleStatistics();
  void EventsChanged();

  TMeasurementSet& FSet;
  QCPTextElement* FTitle = nullptr;
  // Per pair: extents of the keys and of both curves' values, kept up to date as points
  // arrive so a live sample costs the same however many are held.
  struct TPairExtents {
    TExtent Keys, Voltage, Temperature;
  };
  std::vector<TPairExtents> FExtents;
  QSharedPointer<class TInsideSpanTicker> FLeftTicker, FRightTicker;
  QStringList FSources;
  std::unique_ptr<TChartReadout> FReadout;
  class TChartInteraction* FInteraction = nullptr;
  bool FTimeChosen = false;
  bool FLeftChosen = false;
  bool FRightChosen = false;
  bool FSettingRanges = false;  // our own range changes are not the user's choice
  double FNewestKey = 0;
  int FStatisticsPair = -1;
  bool FStatisticsPending = false;
  bool FTimeOfDay = false;
  QSharedPointer<class TDayTimeTicker> FElapsedTicker;
  QSharedPointer<class TTimeOfDayTicker> FTimeOfDayTicker;
  TAlarmRules FAlarmRules;
};
