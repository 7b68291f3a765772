// The main window with big logs: opening one, and redrawing the chart.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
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

// make bench-scale: Open log of the big log MOLVIK_BENCH_LOG names (10 M or 35 M lines) up to
// the first complete replot, the memory that costs per sample, and then a replot, a zoom and
// a pan on it. Registered only when the variable is set: make bench stays quick.
void BM_OpenBigLogInWindow(benchmark::State& state, const QString& log) {
  for (auto _ : state) {
    // Growth from the shown window on: what the opened samples cost, not the window itself.
    auto window = std::make_unique<TWindow>();
    const std::int64_t residentBefore = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    window->Open(log);
    QCustomPlot* chart = window->Form.Chart;
    chart->replot(QCustomPlot::rpImmediateRefresh);
    state.SetIterationTime(Seconds(start));
    const auto samples = static_cast<double>(window->Set.RowCount());
    state.counters["samples"] = samples;
    state.counters["rss_bytes_per_sample"] =
        static_cast<double>(ResidentBytes() - residentBefore) / samples;
    state.counters["rss_MB"] = static_cast<double>(ResidentBytes()) / 1e6;
    const auto timed = [&](const std::function<void()>& change) {
      const auto from = std::chrono::steady_clock::now();
      change();
      chart->replot(QCustomPlot::rpImmediateRefresh);
      return Seconds(from) * 1000;
    };
    state.counters["replot_ms"] = timed([] {});
    state.counters["zoom_ms"] = timed([chart] { chart->xAxis->scaleRange(0.25); });
    state.counters["pan_ms"] =
        timed([chart] { chart->xAxis->moveRange(chart->xAxis->range().size() * 0.3); });
    state.counters["zoom_out_ms"] = timed([chart] { chart->xAxis->scaleRange(4); });
    // The span's figures in the status bar, worked out after each of these changes.
    const auto from = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(window->Form.Chart->StatisticsText());
    state.counters["figures_ms"] = Seconds(from) * 1000;
  }
}

const bool BigLogRegistered = [] {
  const QString log = qEnvironmentVariable("MOLVIK_BENCH_LOG");
  if (!log.isEmpty())
    benchmark::RegisterBenchmark("BM_OpenBigLogInWindow", BM_OpenBigLogInWindow, log)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
