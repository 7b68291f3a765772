#pragma once
// A recording run's host for tests, benchmarks and fuzzers: it answers the overwrite
// question from a field, keeps what the run showed, and stops the run after a number of
// message-processing calls or when a hook says so. No window, no test framework.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "RecordingRun.h"

class TFakeRecordingHost : public TRecordingHost {
 public:
  explicit TFakeRecordingHost(TLoggerState& state) : State(state) {}

  struct TPhaseReport {
    TRunPhase Phase;
    bool CanSaveGraph;
    bool operator==(const TPhaseReport&) const = default;
  };

  TLoggerState& State;
  QString FileName;
  TPerPanel<QString> Status;
  TPerPanel<std::vector<QString>> StatusHistory;  // every text each panel was given, in order
  bool AnswerYes = true;
  QStringList Questions;  // every overwrite question asked
  std::vector<TPhaseReport> Phases;
  QStringList Problems;  // every problem reported
  int Processed = 0;     // ProcessMessages calls so far
  // The run is stopped at this ProcessMessages call; 0 never.
  int StopAtProcessed = 0;
  // Called at each ProcessMessages with the count so far.
  std::function<void(int processed)> OnProcess;

  void StopAfterCycles(int cycles) { StopAtProcessed = ProcessCallsPerCycle * cycles; }
  int StopCycles() const { return StopAtProcessed / ProcessCallsPerCycle; }

  TRunPhase Phase() const { return Phases.empty() ? TRunPhase::Idle : Phases.back().Phase; }
  bool CanSaveGraph() const { return !Phases.empty() && Phases.back().CanSaveGraph; }

  QString FileNameText() override { return FileName; }
  void SetFileNameText(const QString& text) override { FileName = text; }
  void SetRunPhase(TRunPhase phase, bool canSaveGraph) override {
    Phases.push_back({phase, canSaveGraph});
  }
  void SetStatusText(TStatusPanel panel, const QString& text) override {
    Status[panel] = text;
    StatusHistory[panel].push_back(text);
  }
  bool ConfirmOverwrite(const QString& question) override {
    Questions << question;
    return AnswerYes;
  }
  void ReportProblem(const QString& message) override { Problems << message; }
  void ProcessMessages() override {
    ++Processed;
    if (StopAtProcessed > 0 && Processed >= StopAtProcessed) State.StopRequested = true;
    if (OnProcess) OnProcess(Processed);
  }
};
