#pragma once
// A recording run, from Start to Stop: the start sequence, the fixed polling cycle, the
// acceptance of samples, the log file, and the teardown.

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AlarmCommand.h"
#include "AlarmEngine.h"
#include "DeviceLink.h"
#include "Errors.h"
#include "EventsFile.h"
#include "LogFile.h"
#include "LogNames.h"
#include "RecordingHost.h"
#include "ResumePoint.h"
#include "StatusTexts.h"

class TLoggerSession;
class TMeasurementSet;

// The cycle's fixed waits. After a ready channel-0 reading: a short wait, the select of
// channel 1, a settling wait, then up to ChannelOneReads reads of it, each after a short wait.
// Every cycle ends with the pause: CyclePauseWaits waits, messages processed after each.
constexpr int BeforeChannelOneSelectMs = 2;
constexpr int ChannelOneSettleMs = 100;
constexpr int ChannelOneReads = 6;
constexpr int ChannelOneReadWaitMs = 10;
constexpr int CyclePauseWaits = 20;
constexpr int CyclePauseWaitMs = 40;
// Messages are processed once as a cycle begins and once after each wait of its pause.
constexpr int ProcessCallsPerCycle = 1 + CyclePauseWaits;

// The "USB OpenError" for a failed OpenMolvik(serialNumber), with the reason the list of
// units gives.
EOpenError OpenErrorFor(TDeviceLink& link, const std::string& serialNumber);

// A device counts as lost when every feature report has failed for this long, or at once
// when a failure says the device no longer exists.
constexpr std::int64_t DeviceLostAfterMs = 3000;
// While it is away the run looks for it again about once a second: ReconnectWaits waits of
// CyclePauseWaitMs, with the window's messages handled after each.
constexpr int ReconnectWaits = 25;
// As a run ends, the alarm commands still running (the clears of its end among them) get this
// long before the teardown; they go on afterwards, their problems told at the next run.
constexpr std::chrono::milliseconds AlarmCommandEndWait{500};

class TRecordingRun {
 public:
  // The session's settings file configures each run; autoNameFolder: where automatic log
  // names go, created when a run needs it.
  TRecordingRun(TLoggerSession& session, TRecordingHost& host, QString autoNameFolder);

  // The Start command: returns after the teardown, or at once when no run begins. Errors
  // are thrown after the teardown has run.
  void Start();
  bool Running() const { return FRunning; }

  // Called after each accepted line has been written to the log file (without CR LF).
  std::function<void(const std::string& line)> OnLineWritten;
  // A log the user named that exists is recorded on into, its lines kept, instead of asking
  // to overwrite it (see ResumePoint.h); one that does not exist is started as usual.
  bool Resume = false;
  // A resumed run's elapsed time as it starts: for a simulated device, whose time then goes on
  // from there.
  std::function<void(std::int64_t elapsedMs)> OnResumed;
  // The unit to record from: its serial number. Empty takes the settings file's "Serial",
  // and when that is empty too the first Molvik found.
  std::string RequestedSerial;
  // The serial number of the unit recorded from, and the elapsed time the line being written
  // was made from (milliseconds since Start): what a published sample carries besides the line.
  const std::string& SerialNumber() const { return FUnitSerial; }
  std::int64_t LineElapsedMs() const { return FLineElapsedMs; }
  // The wall-clock time of Start (UTC), as the events file's start has it: a sample's date and
  // time is this plus its elapsed time.
  std::int64_t StartUtcMs() const { return FEvents.StartUtcMs(); }

  // Each event of the run as it happens (start, device-lost, ..., stop), also when the events
  // file could not be written: for publishing. The measurement set's last pair gets it too.
  std::function<void(const TEventRecord& event)> OnEvent;
  // The time since Start now; 0 outside a run.
  std::int64_t ElapsedMs() const;
  // A note at the time now, or at atElapsedMs, into the run's events file. False when no run
  // has begun its events (before the device answered, or after Stop).
  bool AddNote(std::string_view text, std::optional<std::int64_t> atElapsedMs = std::nullopt);
  // The properties dialog opened and closed during the run: it stands still meanwhile.
  void MarkPaused();
  void MarkResumed();
  // The log the run records into; empty until its first sample created it.
  QString LogPath() const { return FLogPath; }

  // Each alarm's trip, clear and acknowledgement with its wall-clock time, after its event was
  // written and its command handed over: for publishing. The host is told too (AlarmChanged).
  std::function<void(const TAlarmTransition& transition, std::int64_t utcMs)> OnAlarm;
  // The rules the run judges by, at its start and when SetAlarmRules changes them during it,
  // with the wall-clock time: for publishing each rule's state.
  std::function<void(const TAlarmRules& rules, std::int64_t utcMs)> OnAlarmRules;
  // New rules (the Alarms dialog's OK) for the run's engine, from its next sample, and its
  // command from the next transition; each Start reads them from the settings file.
  void SetAlarmRules(const TAlarmRules& rules);
  // The limits of the alarm command runners the run makes from the rules' Command.
  TAlarmCommandLimits AlarmCommandLimits;
  // Lets the alarm commands still running end, for at most timeout, and reports their
  // problems; true when none runs. Each run does so for AlarmCommandEndWait as it ends.
  bool WaitForAlarmCommands(std::chrono::milliseconds timeout);
  // Stops the active alarms' repeats without clearing them.
  void AcknowledgeAlarms();
  const TAlarmEngine& Alarms() const { return FAlarms; }

 private:
  // At Start and after the device came back: the configure command from the settings, then
  // the identity in the status bar and the first select command (false: the device went
  // away meanwhile).
  TCallResult Configure();
  bool ShowIdentityAndSelect(TDeviceVersion* versionRead = nullptr);
  // Judges a device call's result; false once the device counts as lost.
  bool DeviceAnswered(TCallResult result);
  void DeviceLost(std::string_view why);
  void AddEvent(std::string_view kind, std::string_view text);
  void Reconnect();
  void Cycle();
  void RecordSample(const std::string& line);
  // The engine's transitions, each into the events file and to the host and OnAlarm.
  void TakeAlarms(const TAlarmTransitions& transitions);
  // The time rules (no data, device lost) looked at in the run's waits.
  void TickAlarms();
  // A runner for that command, unless the present one runs it already; the one it replaces
  // is kept until its commands have ended.
  void UseAlarmCommand(const std::vector<std::string>& command);
  void ReportAlarmCommandProblems();
  std::int64_t UtcNowMs() const { return FEvents.StartUtcMs() + ElapsedMs(); }
  // At Start, on a resume: the log locked and read, nothing written yet.
  bool OpenToResume(const QString& fileName);
  // Once the unit is open: its elapsed time set, the log cut back to its complete lines, the
  // events file opened on, the resume and a cut written as events.
  void BeginResumed(const TStartFacts& facts);
  void Teardown();
  void ReportPhase(TRunPhase phase);

  TLoggerSession& FSession;
  TDeviceLink& FLink;
  TMeasurementSet& FSet;
  TLoggerState& FState;
  TRecordingHost& FHost;
  TClock& FClock;
  QString FAutoNameFolder;

  bool FRunning = false;
  // State of one run, reset at every Start.
  TReportFrame FFrame{};
  TLogFile FLog;                      // closed by every teardown
  std::int64_t FAutomaticNumber = 0;  // 0: the user named the log
  std::int64_t FStartMs = 0;
  std::uint8_t FDelta1 = 0;
  std::uint8_t FDelta2 = 0;
  // The unit looked for after a loss: the serial number read at Start (empty: any Molvik).
  std::string FUnitSerial;
  bool FDeviceAway = false;
  std::int64_t FFailingSinceMs = -1;  // the first of the failing calls in a row
  std::int64_t FLineElapsedMs = 0;
  TEventsFile FEvents;
  bool FEventsBegun = false;  // from the start event to the stop event
  bool FPaused = false;
  std::int64_t FLostAtMs = -1;  // -1: lost before the start event
  QString FLogPath;
  TAlarmEngine FAlarms;
  std::unique_ptr<TAlarmCommandRunner> FAlarmCommand;  // none without a command
  std::vector<std::unique_ptr<TAlarmCommandRunner>> FFormerAlarmCommands;
  std::optional<TResumePoint> FResumeFrom;  // the run records on into an existing log
};
