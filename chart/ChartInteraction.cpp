/*
 * Turns mouse, wheel, key and tooltip events on the chart into pans, zooms and calls on
 * TChartView, which keeps the view's state. The event filter sees an event before the chart does,
 * so a press can choose between pan and rectangle zoom just before QCustomPlot acts on it. Wheel
 * turns, double clicks and legend clicks arrive through QCustomPlot's signals instead. A right
 * click spans two events: the press stores its place and the release compares against it to tell a
 * click from a drag.
 */
#include "ChartInteraction.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolTip>

#include "ChartReadout.h"
#include "ChartView.h"
#include "CurveGraph.h"

// With a view of 100 to 200 and a previous newest of 200, a sample at 205 moves the view to 105 to
// 205. The tolerance is 1 there, so a view ending at 198 stays put. A view reaching beyond the
// previous newest sample follows as well, its right edge landing on the new one.
std::optional<QCPRange> FollowLiveRange(const QCPRange& view, double previousNewest,
                                        double newest) {
  const double span = view.size();
  if (newest <= previousNewest || view.upper < previousNewest - span * 0.01) return std::nullopt;
  return QCPRange(newest - span, newest);
}

TChartInteraction::TChartInteraction(TChartView& chart) : QObject(&chart), FChart(chart) {
  QCPAxisRect* rect = chart.axisRect();
  const QList<QCPAxis*> time{chart.xAxis};
  const QList<QCPAxis*> values{chart.yAxis, chart.yAxis2};
  // Both value axes move together, so the two curves of a pair stay on their own scales.
  rect->setRangeDragAxes(time, values);
  rect->setRangeZoomAxes(time, values);
  // One wheel step inward leaves 85 % of the span: 100 s become 85 s.
  rect->setRangeZoomFactor(0.85);
  chart.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  chart.selectionRect()->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
  chart.selectionRect()->setBrush(QColor(0, 0, 255, 24));
  chart.setMouseTracking(true);
  chart.setFocusPolicy(Qt::StrongFocus);
  // From here on events reach the filter, which uses the chart's read-out, so the read-out has to
  // exist before this object is made.
  chart.installEventFilter(this);

  // QCustomPlot emits this signal before it hands the wheel event to the axis rectangle, so the
  // directions set here already apply to the same turn.
  connect(&chart, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* event) {
    const bool values = event->modifiers().testFlag(Qt::ControlModifier);
    FChart.axisRect()->setRangeZoom(values ? Qt::Horizontal | Qt::Vertical : Qt::Horizontal);
  });
  connect(&chart, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
    if (FChart.axisRect()->rect().contains(event->pos())) FChart.ShowWholeExtent();
  });
  connect(&chart, &QCustomPlot::legendClick, this,
          [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* event) {
            if (event->button() == Qt::LeftButton) LegendClick(item);
          });
}

// Returning false passes the event on to the chart, which needs the presses, moves and releases
// for its own dragging and signals; true ends it here.
bool TChartInteraction::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      FChart.Readout().Hide();
      FRightPress =
          mouse->button() == Qt::RightButton ? mouse->position().toPoint() : QPoint(-1, -1);
      // A pan moves the value axes the user has set; the others keep their curves in view.
      FChart.axisRect()->setRangeDragAxes({FChart.xAxis}, FChart.ChosenValueAxes());
      // The same chart pans with the left button and zooms into a rectangle with the right.
      const bool rectangle =
          mouse->button() == Qt::RightButton ||
          (mouse->button() == Qt::LeftButton && mouse->modifiers().testFlag(Qt::ShiftModifier));
      FChart.setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
      break;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() == Qt::NoButton &&
          FChart.axisRect()->rect().contains(mouse->position().toPoint()))
        FChart.Readout().ShowAt(mouse->position());
      else
        FChart.Readout().Hide();
      break;
    }
    case QEvent::MouseButtonRelease: {
      // A right click that drew no rectangle opens the menu.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Pressed at (100, 100) and released at (102, 101) the distance is 3 and the menu opens; at
      // (102, 102) it is 4 and counts as a drag. The zero timer lets the chart finish the release
      // before the menu runs its own event loop, and the position is copied because the event is
      // gone by then.
      if (mouse->button() == Qt::RightButton && FRightPress.x() >= 0 &&
          (mouse->position().toPoint() - FRightPress).manhattanLength() < 4)
        QTimer::singleShot(0, this,
                           [this, at = mouse->globalPosition().toPoint()] { ShowMenu(at); });
      break;
    }
    case QEvent::ContextMenu: {
      // The mouse's menu comes on the release: a right drag zooms. The keyboard's comes now.
      const auto* menu = static_cast<QContextMenuEvent*>(event);
      if (menu->reason() != QContextMenuEvent::Mouse) ShowMenu(menu->globalPos());
      return true;
    }
    case QEvent::Leave:
      FChart.Readout().Hide();
      break;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Home) {
        FChart.ShowWholeExtent();
        return true;
      }
      if (key->key() == Qt::Key_End) {
        FChart.ShowNewest();
        return true;
      }
      // The keypad flag is masked out; T with Ctrl, Shift or Alt goes on to the chart.
      if (key->key() == Qt::Key_T && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        FChart.ToggleTimeOfDay();
        return true;
      }
      break;
    }
    case QEvent::ToolTip:
      return ShowToolTip(static_cast<QHelpEvent*>(event));
    default:
      break;
  }
  return false;
}

// A log's name in the legend, or a click between entries, gives no plottable item and changes
// nothing.
void TChartInteraction::LegendClick(QCPAbstractLegendItem* item) {
  auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
  if (!entry) return;
  for (int curve = 0; curve < FChart.graphCount(); ++curve)
    if (FChart.graph(curve) == entry->plottable())
      FChart.SetCurveShown(curve, !FChart.CurveShown(curve));
}

void TChartInteraction::ShowMenu(const QPoint& globalPos) {
  QMenu menu(&FChart);
  menu.setToolTipsVisible(true);
  QAction* timeOfDay = menu.addAction(QStringLiteral("Time of day"));
  timeOfDay->setObjectName(QStringLiteral("TimeOfDayAction"));
  timeOfDay->setShortcut(QKeySequence(Qt::Key_T));
  timeOfDay->setCheckable(true);
  timeOfDay->setChecked(FChart.TimeOfDay());
  // The entry can still be chosen then: the chart remembers the wish, keeps the elapsed time on
  // the axis and tries again when the events change.
  if (!FChart.StartUtcMs()) timeOfDay->setToolTip(QStringLiteral("No log's start is known"));
  menu.addSeparator();
  QAction* whole = menu.addAction(QStringLiteral("Show everything"));
  whole->setShortcut(QKeySequence(Qt::Key_Home));
  QAction* newest = menu.addAction(QStringLiteral("Newest sample"));
  newest->setShortcut(QKeySequence(Qt::Key_End));
  // A dismissed menu returns null, which matches none of the actions.
  const QAction* chosen = menu.exec(globalPos);
  if (chosen == timeOfDay) FChart.ToggleTimeOfDay();
  if (chosen == whole) FChart.ShowWholeExtent();
  if (chosen == newest) FChart.ShowNewest();
}

bool TChartInteraction::ShowToolTip(QHelpEvent* event) {
  if (const QString events = FChart.EventToolTipAt(event->pos()); !events.isEmpty()) {
    QToolTip::showText(event->globalPos(), events, &FChart);
    return true;
  }
  QCPLegend* legend = FChart.legend;
  for (int i = 0; i < legend->itemCount(); ++i) {
    QCPAbstractLegendItem* entry = legend->item(i);
    if (!entry || !entry->outerRect().contains(event->pos())) continue;
    const QString source = FChart.PairSource(FChart.LegendItemPair(entry));
    // An entry that belongs to no pair has an empty source too, so both cases end in hiding the
    // tooltip.
    if (source.isEmpty()) break;
    const QFileInfo file(source);
    QToolTip::showText(event->globalPos(),
                       file.fileName() + QLatin1Char('\n') + file.absolutePath(), &FChart);
    return true;
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}
