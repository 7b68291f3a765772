#pragma once
// A recording run on the simulated device and an instant clock that publishes what the
// programs publish: its lines, its events and its phases. For the tests of what a dashboard
// gets from a run.

#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <string>

#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MqttPublisher.h"
#include "Publishing.h"
#include "RecordingRun.h"
#include "SimulatedDevice.h"

// The instant clock whose wall clock stands at a chosen start.
class TStartedClock : public TInstantClock {
 public:
  std::int64_t StartUtcMs = 1798203909300;  // 2026-12-25T14:05:09.3+01:00
  std::int64_t UtcMs() override { return StartUtcMs + Now; }
};

class TPublishingRunHost : public TFakeRecordingHost {
 public:
  TPublishingRunHost(TLoggerState& state, TMqttPublisher& publisher)
      : TFakeRecordingHost(state), FPublisher(publisher) {}
  void SetRunPhase(TRunPhase phase, bool canSaveGraph) override {
    TFakeRecordingHost::SetRunPhase(phase, canSaveGraph);
    FPublisher.SetStatus(StatusOfPhase(phase));
  }

 private:
  TMqttPublisher& FPublisher;
};

// count lines into dir/run.log with the settings file dir/Molvik.ini; afterLine(n) after the
// n-th line was published, onProcess as the host's message processing.
inline void RecordPublishing(TSimulatedDevice& sim, TStartedClock& clock, const QTemporaryDir& dir,
                             TMqttPublisher& publisher, int count,
                             const std::function<void(int line)>& afterLine = {},
                             const std::function<void(int processed)>& onProcess = {}) {
  sim.ClockMs = [&clock] { return clock.Now; };
  TLoggerSession session(sim, clock, dir.filePath(QStringLiteral("Molvik.ini")));
  TPublishingRunHost host(session.State, publisher);
  host.FileName = dir.filePath(QStringLiteral("run.log"));
  host.OnProcess = onProcess;
  TRecordingRun run(session, host, dir.path());
  run.OnEvent = [&](const TEventRecord& event) { PublishRunEvent(publisher, run, event); };
  int lines = 0;
  run.OnLineWritten = [&](const std::string& line) {
    PublishWrittenLine(publisher, run, line);
    ++lines;
    if (afterLine) afterLine(lines);
    if (lines == count) session.State.StopRequested = true;
  };
  run.Start();
}

// Waits, in real time, for a condition that another thread brings about.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (condition()) return true;
    QThread::msleep(10);
  }
  return condition();
}
