#pragma once
// What a recording run needs from the window (or the headless program) that runs it, and
// the clock it measures and waits with. Tests implement both with fakes.

#include <QString>
#include <cstdint>

// The main window's controls that a run enables and disables.
enum class TRunControl {
  StartButton,
  StopButton,
  LoadButton,
  SaveButton,
  FileName,
  SaveFileButton,
  ClearButton
};

// What a run is doing, for hosts that pass it on (a logger's status on a dashboard).
enum class TRunPhase { Idle, Recording, DeviceLost };

// The status bar's panels: the version, the serial number, and what the run is doing
// ("Device lost, reconnecting...", "paused").
constexpr int VersionPanel = 0;
constexpr int SerialPanel = 1;
constexpr int RunStatePanel = 2;

class TRecordingHost {
 public:
  virtual ~TRecordingHost() = default;
  virtual QString FileNameText() = 0;
  virtual void SetFileNameText(const QString& text) = 0;
  virtual void SetControlEnabled(TRunControl control, bool enabled) = 0;
  // Panel 0 shows the version, panel 1 the serial number, panel 2 the run's state.
  virtual void SetStatusText(int panel, const QString& text) = 0;
  // Recording from the start of the first cycle, DeviceLost while the run waits for its
  // device to come back, Idle after the teardown.
  virtual void SetRunPhase(TRunPhase) {}
  // The Yes/No confirmation box; true only for Yes.
  virtual bool ConfirmOverwrite(const QString& question) = 0;
  // Lets the window handle what is pending: Stop, closing, the properties dialog.
  virtual void ProcessMessages() = 0;
};

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds of a clock that never jumps: the elapsed time of samples is measured with
  // it, so a change of the local clock (daylight saving time, time sync) cannot shift them.
  virtual std::int64_t MonotonicMs() = 0;
  virtual void Sleep(int ms) = 0;
};

class TSystemClock : public TClock {
 public:
  std::int64_t MonotonicMs() override;
  void Sleep(int ms) override;
};

// The main window's fields that the run (and the properties dialog) read and write.
struct TLoggerState {
  bool StopRequested = false;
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
