// The main window with big logs: opening one, and redrawing the chart.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "BenchLog.h"
#include "ChartView.h"
#include "DeviceLink.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "MeasurementSet.h"
#include "RecordingHost.h"
#include "ScriptedDialogs.h"
#include "SimulatedDevice.h"

#include <QCheckBox>
#include <QTabWidget>

namespace {

// A shown main window at its designed size, with its collaborators.
struct TWindow {
  QTemporaryDir Dir;
  TSimulatedDevice Sim;
  TSystemClock Clock;
  TLoggerSession Session{Sim, Clock, Dir.filePath("Molvik.ini")};
  TMeasurementSet& Set = Session.Set;
  TScriptedDialogs Dialogs;
  TMainWindow Form{Session, Dialogs, Dir.path()};
  TWindow() {
    Form.show();
    QCoreApplication::processEvents();
  }
  void Open(const QString& path) {
    Dialogs.Answers.push_back(path);
    Form.OpenLogClick();
  }
};

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Open log through the window's own path, up to the chart's first complete replot and the
// table showing its last row.
void BM_OpenLogInWindow(benchmark::State& state) {
  const QString log = BenchLogFile(1'000'000);
  for (auto _ : state) {
    auto window = std::make_unique<TWindow>();
    window->Form.AutoScrollBox->setChecked(true);
    window->Form.Pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    window->Open(log);
    window->Form.Chart->replot(QCustomPlot::rpImmediateRefresh);
    QTableView* table = window->Form.SampleTable;
    table->viewport()->repaint();
    state.SetIterationTime(Seconds(start));
    const QScrollBar* bar = table->verticalScrollBar();
    if (window->Set.RowCount() != 1'000'000 || bar->value() != bar->maximum())
      state.SkipWithError("the log was not shown whole");
  }
}
BENCHMARK(BM_OpenLogInWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void Replot(benchmark::State& state, int logs, std::int64_t lines) {
  TWindow window;
  const QString log = BenchLogFile(lines);
  for (int i = 0; i < logs; ++i) window.Open(log);
  window.Form.Chart->replot(QCustomPlot::rpImmediateRefresh);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window.Form.Chart->replot(QCustomPlot::rpImmediateRefresh);
    state.SetIterationTime(Seconds(start));
  }
  state.counters["points_per_curve"] = static_cast<double>(lines);
  state.counters["curves"] = window.Form.Chart->graphCount();
}

void BM_Replot(benchmark::State& state) {
  Replot(state, 1, 1'000'000);
}
BENCHMARK(BM_Replot)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ReplotOverlay(benchmark::State& state) {
  Replot(state, 5, 670'000);
}
BENCHMARK(BM_ReplotOverlay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
