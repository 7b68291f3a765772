#pragma once
// What a recording run needs from the window (or the headless program) that runs it, and
// the clock it measures and waits with. Tests implement both with fakes.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include <string>
#include "AlarmEngine.h"

// Where a recording run is, as its host sees it. The window maps phases to its controls,
// the headless program ignores them; a status report may publish them.
enum class TRunPhase {
  Idle,       // no run: a run can start, a log can be opened, the chart cleared
  Preparing,  // Start pressed, the log's name being settled: nothing else may begin
  Recording,  // the device open and polled: only Stop
  // The device went away during the run, which looks for it again about once a second;
  // the controls stay as for Recording.
  DeviceLost,
};

// The status bar's panels that a run writes: the version, the serial number, and what the
// run is doing ("Device lost, reconnecting...", "paused").
enum class TStatusPanel { Version, Serial, RunState };
inline constexpr std::size_t StatusPanelCount = 3;

// One value for each of those panels, indexed by the panel alone.
template <typename T>
struct TPerPanel {
  std::array<T, StatusPanelCount> Items{};
  T& operator[](TStatusPanel panel) { return Items[static_cast<std::size_t>(panel)]; }
  const T& operator[](TStatusPanel panel) const { return Items[static_cast<std::size_t>(panel)]; }
};

class TRecordingHost {
 public:
  virtual ~TRecordingHost() = default;
  virtual QString FileNameText() = 0;
  virtual void SetFileNameText(const QString& text) = 0;
  // The run entered phase; canSaveGraph: the chart has a curve point to save. A host with
  // no controls need not follow the phases.
  virtual void SetRunPhase(TRunPhase /*phase*/, bool /*canSaveGraph*/) {}
  virtual void SetStatusText(TStatusPanel panel, const QString& text) = 0;
  // The Yes/No confirmation box; true only for Yes.
  virtual bool ConfirmOverwrite(const QString& question) = 0;
  // Lets the window handle what is pending: Stop, closing, the properties dialog.
  virtual void ProcessMessages() = 0;
  // Something the run could not do that does not end it (the events file not written): shown
  // without waiting for the user, the samples go on.
  virtual void ReportProblem(const QString& message) = 0;
  // An alarm tripped, cleared or was acknowledged, at utcMs on the wall clock; alarms: every
  // alarm's state after it. A host with no one to tell need not follow them.
  virtual void AlarmChanged(const TAlarmTransition& /*transition*/, std::int64_t /*utcMs*/,
                            const TAlarmEngine& /*alarms*/) {}
};

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds of a clock that never jumps: the elapsed time of samples is measured with
  // it, so a change of the local clock (daylight saving time, time sync) cannot shift them.
  virtual std::int64_t MonotonicMs() = 0;
  virtual void Sleep(int ms) = 0;
  // The wall clock, milliseconds since 1970 in UTC: only for the date and time of Start.
  virtual std::int64_t UtcMs();
  // A time of the system's wall clock (a file's modification time) on UtcMs's clock.
  virtual std::int64_t UtcMsOfSystemTime(std::int64_t systemUtcMs) { return systemUtcMs; }
};

class TSystemClock : public TClock {
 public:
  std::int64_t MonotonicMs() override;
  void Sleep(int ms) override;
};

// What the run, the properties and the host that stops the run share.
struct TLoggerState {
  bool StopRequested = false;
  // Why the run is asked to stop, for its stop event: "Stop" when empty, "closing", ...
  std::string StopReason;
  bool SkipNextSample = false;
  // From Start to the teardown; the properties dialog then says that it pauses the run.
  bool RunActive = false;
  // While the run's device is away: the properties dialog then shows its no-device state
  // and leaves the search for the device to the run.
  bool DeviceAway = false;
  std::int32_t TempOffset = 500;
  std::int32_t TempSensitivity = 10;
  std::int32_t MinPauseMs = 30;
};
