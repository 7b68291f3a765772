// Reviewing big logs on the chart: a pan step and a wheel step with the replot they cause,
// and the cursor's read-out moved to another sample with its redraw.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <chrono>

#include "BenchLog.h"
#include "ChartReadout.h"
#include "ChartView.h"
#include "MeasurementSet.h"

namespace {

// A shown chart at the window's chart size with the same log opened logs times.
struct TShownChart {
  TMeasurementSet Set;
  TChartView View{Set};
  TShownChart(int logs, std::int64_t lines) {
    Set.SetKeepsRows(false);
    View.resize(720, 380);
    View.show();
    const QString log = BenchLogFile(lines);
    for (int i = 0; i < logs; ++i) Set.ImportLog(log);
    View.replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
  }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, View.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&View, &event);
  }
};

double Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

enum class TStep { Pan, Wheel };

// At the whole extent, where every point is in view: the dearest place to pan or zoom.
void BM_ZoomPan(benchmark::State& state, TStep step) {
  TShownChart chart(1, 1'000'000);
  const QPoint middle = chart.View.axisRect()->rect().center();
  if (step == TStep::Pan)
    chart.Send(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
  int i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Back and forth, so the view stays where it started.
    const int sign = i++ % 2 == 0 ? 1 : -1;
    if (step == TStep::Pan) {
      chart.Send(QEvent::MouseMove, middle + QPoint(sign > 0 ? 8 : 0, 0), Qt::NoButton,
                 Qt::LeftButton);
    } else {
      QWheelEvent wheel(middle, chart.View.mapToGlobal(middle), QPoint(), QPoint(0, 120 * sign),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&chart.View, &wheel);
    }
    // A drag queues its replot, which the event loop would run next; a wheel step replots
    // at once and leaves only the widget's repaint queued.
    if (step == TStep::Pan)
      chart.View.replot(QCustomPlot::rpImmediateRefresh);
    else
      chart.View.repaint();
    state.SetIterationTime(Since(start));
  }
  if (!chart.View.TimeSpanChosen()) state.SkipWithError("the view did not move");
  state.counters["points_per_curve"] = chart.View.graph(0)->dataCount();
}
BENCHMARK_CAPTURE(BM_ZoomPan, pan, TStep::Pan)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZoomPan, wheel, TStep::Wheel)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Five overlaid week-long logs: the nearest sample of ten curves and the cursor's redraw.
void BM_CursorReadout(benchmark::State& state) {
  TShownChart chart(5, 670'000);
  const QRect plot = chart.View.axisRect()->rect();
  int i = 0;
  for (auto _ : state) {
    const QPointF at(plot.left() + 20 + (i++ * 37) % (plot.width() - 40), plot.center().y());
    const auto start = std::chrono::steady_clock::now();
    chart.View.Readout().ShowAt(at);
    chart.View.repaint();
    state.SetIterationTime(Since(start));
  }
  if (!chart.View.Readout().Shown()) state.SkipWithError("no read-out");
  state.counters["curves"] = chart.View.graphCount();
}
BENCHMARK(BM_CursorReadout)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
