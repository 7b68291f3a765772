#pragma once
// The recording run's host on a terminal: no controls, the status texts on standard error,
// the overwrite question on the terminal, and a stop by signal, sample count or duration.

#include <QString>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "RecordingHost.h"

class TServiceNotifier;

// Set by the SIGINT/SIGTERM/SIGHUP handler; the run only sees it as StopRequested.
extern volatile std::sig_atomic_t StopSignalCaught;

// SIGINT, SIGTERM and SIGHUP (unless ignored, as under nohup) set StopSignalCaught (a second
// one ends the program at once, and so does a first one that is not obeyed within a second);
// SIGPIPE is ignored so that a closed standard output is an error the host sees.
void InstallStopSignalHandlers();
// The exit status when a stop signal is not obeyed in time: the device's error while the run
// may still be writing, the run's own status once its log is complete and closed.
void SetOverdueStopExitCode(int code);

// The system clock, whose waits a stop signal cuts short. The demo's may run speed times
// faster than real time: its wall clock then runs as fast, ahead of the real one by the time
// since the machine started times speed - 1, the same in every process, so that a resumed
// demo's hole (the wall clock now minus the start) is told in the time its samples count in.
class TTerminalClock : public TSystemClock {
 public:
  explicit TTerminalClock(int speed = 1) : FSpeed(speed) {}
  std::int64_t MonotonicMs() override { return TSystemClock::MonotonicMs() * FSpeed; }
  void Sleep(int ms) override;
  std::int64_t UtcMs() override { return UtcMsOfSystemTime(TSystemClock::UtcMs()); }
  // The real time at systemUtcMs as the machine's clock counted it then, sped up.
  std::int64_t UtcMsOfSystemTime(std::int64_t systemUtcMs) override {
    const std::int64_t since = TSystemClock::UtcMs() - systemUtcMs;
    return systemUtcMs + (TSystemClock::MonotonicMs() - since) * (FSpeed - 1);
  }

 private:
  int FSpeed;
};

// When the host asks the run to stop; 0 is no limit.
struct TStopLimits {
  std::int64_t Samples = 0;
  std::int64_t DurationMs = 0;
};

class TTerminalHost : public TRecordingHost {
 public:
  // echo: print each line on standard output as well.
  TTerminalHost(TLoggerState& state, TClock& clock, QString fileName, bool force,
                TStopLimits limits, bool echo);

  QString FileNameText() override { return FFileName; }
  void SetFileNameText(const QString& text) override { FFileName = text; }
  void SetStatusText(TStatusPanel panel, const QString& text) override;
  void SetRunPhase(TRunPhase phase, bool) override;
  bool ConfirmOverwrite(const QString& question) override;
  void ProcessMessages() override;
  // On standard error, with the time, as the device's loss is.
  void ReportProblem(const QString& message) override;
  // A trip or a clear on standard error with its date and time:
  //   "2026-12-25 03:02:11 alarm: Temperature 31.2 °C above 30.0 °C"
  //   "2026-12-25 03:04:16 cleared: temperature-high after 125.0 s, worst 32.8 °C"
  // Nobody acknowledges on a terminal.
  void AlarmChanged(const TAlarmTransition& transition, std::int64_t utcMs,
                    const TAlarmEngine& alarms) override;

  // Each line the run has written goes to standard output as well, until that fails.
  void LineWritten(const std::string& line);
  // Each phase the run enters, for whoever reports the logger's state.
  std::function<void(TRunPhase)> OnRunPhase;
  // Told the phases, the samples and every wait, for systemd; none: not told.
  TServiceNotifier* Service = nullptr;
  // The existing file was not to be replaced: no run took place.
  bool Declined() const { return FDeclined; }

 private:
  void EchoFailed(int error);

  TLoggerState& FState;
  TClock& FClock;
  QString FFileName;
  bool FForce;
  TStopLimits FLimits;
  bool FDeclined = false;
  bool FEcho;
  std::int64_t FLines = 0;
  bool FStarted = false;
  std::int64_t FStartMs = 0;
};
