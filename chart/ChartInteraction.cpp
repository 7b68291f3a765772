#include "ChartInteraction.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

#include "ChartReadout.h"
#include "ChartView.h"
#include "CurveGraph.h"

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
  rect->setRangeZoomFactor(0.85);
  chart.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  chart.selectionRect()->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
  chart.selectionRect()->setBrush(QColor(0, 0, 255, 24));
  chart.setMouseTracking(true);
  chart.setFocusPolicy(Qt::StrongFocus);
  chart.installEventFilter(this);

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

bool TChartInteraction::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      FChart.Readout().Hide();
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
      break;
    }
    case QEvent::ToolTip:
      return ShowLegendToolTip(static_cast<QHelpEvent*>(event));
    default:
      break;
  }
  return false;
}

void TChartInteraction::LegendClick(QCPAbstractLegendItem* item) {
  auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
  if (!entry) return;
  for (int curve = 0; curve < FChart.graphCount(); ++curve)
    if (FChart.graph(curve) == entry->plottable())
      FChart.SetCurveShown(curve, !FChart.CurveShown(curve));
}

bool TChartInteraction::ShowLegendToolTip(QHelpEvent* event) {
  QCPLegend* legend = FChart.legend;
  for (int i = 0; i < legend->itemCount(); ++i) {
    QCPAbstractLegendItem* entry = legend->item(i);
    if (!entry || !entry->outerRect().contains(event->pos())) continue;
    const QString source = FChart.PairSource(FChart.LegendItemPair(entry));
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
