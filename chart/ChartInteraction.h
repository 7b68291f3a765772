#pragma once
// What the mouse and the keys do on the chart: the wheel zooms the time axis about the
// mouse (with Ctrl both value axes too), a left drag pans, a right drag (or Shift + left)
// zooms into a rectangle, double-click or Home shows the whole extent, End jumps to the
// newest sample; hovering reads values, a click on a legend entry hides or shows its curve.
// T (or the menu of a right click) switches the time axis to the time of day and back;
// hovering an event's marker tells the event.

#include <qcustomplot.h>
#include <QObject>
#include <optional>

class TChartView;

// Where a chosen time span goes when the newest sample moves from previousNewest to newest:
// along with it when the span's right edge was at the previous newest sample (within 1 % of
// the span), nowhere otherwise (nothing returned).
std::optional<QCPRange> FollowLiveRange(const QCPRange& view, double previousNewest, double newest);

class TChartInteraction : public QObject {
  Q_OBJECT

 public:
  explicit TChartInteraction(TChartView& chart);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LegendClick(QCPAbstractLegendItem* item);
  // An event marker's tooltip, else a legend entry's.
  bool ShowToolTip(class QHelpEvent* event);
  void ShowMenu(const QPoint& globalPos);

  TChartView& FChart;
  QPoint FRightPress{-1, -1};
};
