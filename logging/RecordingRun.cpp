#include "RecordingRun.h"

#include <sys/stat.h>

#include <QDir>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "AlarmTexts.h"
#include "Errors.h"
#include "EventsFile.h"
#include "FileName.h"
#include "InOutError.h"
#include "LogFile.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "SampleLine.h"
#include "Settings.h"

// Samples are timed with a clock that the local time (daylight saving, time sync, a clock
// set by hand) cannot move.
static_assert(std::chrono::steady_clock::is_steady);

std::int64_t TSystemClock::MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t TClock::UtcMs() {
  return SystemUtcMs();
}

void TSystemClock::Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

EOpenError OpenErrorFor(TDeviceLink& link, const std::string& serialNumber) {
  const TOpenFailure failure = link.ExplainOpenFailure(serialNumber);
  std::string detail = OpenFailureLine(failure, serialNumber);
  switch (failure.Kind) {
    case TOpenFailure::TKind::NoneListed:
      // The window has no list of its own: the headless program's shows what is there.
      return EOpenError(std::move(detail),
                        "no Molvik found; is it plugged in? \"molvik-cli list\" shows what is "
                        "there");
    case TOpenFailure::TKind::NoPermission:
    case TOpenFailure::TKind::NoSuchSerial: {
      const std::string shown = detail;
      return EOpenError(std::move(detail), shown);
    }
    case TOpenFailure::TKind::Unknown:
      break;
  }
  return EOpenError(std::move(detail), {});
}

TRecordingRun::TRecordingRun(TLoggerSession& session, TRecordingHost& host, QString autoNameFolder)
    : FSession(session),
      FLink(session.Link),
      FSet(session.Set),
      FState(session.State),
      FHost(host),
      FClock(session.Clock),
      FAutoNameFolder(std::move(autoNameFolder)) {
  FEvents.OnProblem = [this](const std::string& message) {
    FHost.ReportProblem(QString::fromStdString(message));
  };
  FEvents.OnEvent = [this](const TEventRecord& event) {
    FSet.AddEvent(FSet.PairCount() - 1, event);
    if (OnEvent) OnEvent(event);
  };
}

std::int64_t TRecordingRun::ElapsedMs() const {
  return FEventsBegun ? FClock.MonotonicMs() - FStartMs : 0;
}

void TRecordingRun::AddEvent(std::string_view kind, std::string_view text) {
  if (!FEventsBegun) return;
  const std::int64_t now = FClock.MonotonicMs();
  FEvents.Add(now - FStartMs, kind, text, now);
}

bool TRecordingRun::AddNote(std::string_view text, std::optional<std::int64_t> atElapsedMs) {
  if (!FEventsBegun) return false;
  const std::int64_t now = FClock.MonotonicMs();
  FEvents.Add(atElapsedMs ? std::max<std::int64_t>(0, *atElapsedMs) : now - FStartMs,
              EventKind::Note, text, now);
  return true;
}

void TRecordingRun::MarkPaused() {
  if (!FEventsBegun || FPaused) return;
  FPaused = true;
  AddEvent(EventKind::Paused, "properties dialog");
  TakeAlarms(FAlarms.Paused(ElapsedMs()));
}

void TRecordingRun::MarkResumed() {
  if (!FPaused) return;
  FPaused = false;
  AddEvent(EventKind::Resumed, {});
  TakeAlarms(FAlarms.Resumed(ElapsedMs()));
}

void TRecordingRun::AcknowledgeAlarms() {
  if (FEventsBegun) TakeAlarms(FAlarms.Acknowledge(ElapsedMs()));
}

void TRecordingRun::TakeAlarms(const TAlarmTransitions& transitions) {
  for (const TAlarmTransition& transition : transitions) {
    // An acknowledgement is the window's business, not part of the run's story.
    if (transition.Change != TAlarmChange::Acknowledged) {
      const std::int64_t now = FClock.MonotonicMs();
      FEvents.Add(transition.AtMs, AlarmEventKindOf(transition), AlarmEventText(transition), now);
    }
    const std::int64_t utcMs = FEvents.StartUtcMs() + transition.AtMs;
    // Handed over, never waited for: the command runs apart from the cycle. An
    // acknowledgement runs nothing.
    if (FAlarmCommand) FAlarmCommand->Run({transition, FUnitSerial, FLogPath, utcMs});
    FHost.AlarmChanged(transition, utcMs, FAlarms);
    if (OnAlarm) OnAlarm(transition, utcMs);
  }
}

void TRecordingRun::TickAlarms() {
  if (FEventsBegun) TakeAlarms(FAlarms.Tick(ElapsedMs()));
}

void TRecordingRun::SetAlarmRules(const TAlarmRules& rules) {
  FAlarms.SetRules(rules);
  if (!FEventsBegun) return;
  UseAlarmCommand(rules.Command);
  if (OnAlarmRules) OnAlarmRules(rules, UtcNowMs());
}

void TRecordingRun::UseAlarmCommand(const std::vector<std::string>& command) {
  if (FAlarmCommand ? FAlarmCommand->Command() == command : command.empty()) return;
  // Its commands may still run: they end as they would have, and their problems are told.
  if (FAlarmCommand) FFormerAlarmCommands.push_back(std::move(FAlarmCommand));
  if (!command.empty())
    FAlarmCommand = std::make_unique<TAlarmCommandRunner>(command, AlarmCommandLimits);
}

void TRecordingRun::ReportAlarmCommandProblems() {
  const auto report = [this](TAlarmCommandRunner& runner) {
    for (const std::string& problem : runner.TakeProblems())
      FHost.ReportProblem(QString::fromStdString(problem));
  };
  if (FAlarmCommand) report(*FAlarmCommand);
  for (const auto& former : FFormerAlarmCommands) report(*former);
}

bool TRecordingRun::WaitForAlarmCommands(std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + timeout;
  const auto left = [deadline] {
    return std::max(milliseconds(0), ceil<milliseconds>(deadline - steady_clock::now()));
  };
  bool idle = !FAlarmCommand || FAlarmCommand->WaitUntilIdle(left());
  for (const auto& former : FFormerAlarmCommands) idle = former->WaitUntilIdle(left()) && idle;
  ReportAlarmCommandProblems();
  // A replaced runner goes once nothing of it runs; whatever it still had to say first.
  std::erase_if(FFormerAlarmCommands, [this](const std::unique_ptr<TAlarmCommandRunner>& former) {
    if (!former->WaitUntilIdle(milliseconds(0))) return false;
    for (const std::string& problem : former->TakeProblems())
      FHost.ReportProblem(QString::fromStdString(problem));
    return true;
  });
  return idle;
}

void TRecordingRun::ReportPhase(TRunPhase phase) {
  FHost.SetRunPhase(phase, phase == TRunPhase::Idle && FSet.FirstCurvePointCount() >= 1);
}

void TRecordingRun::Start() {
  FSet.Clear();
  const TSetupSettings settings = FSession.ReadSettingsIntoState();
  FDelta1 = ArgumentByte(settings.Delta1);
  FDelta2 = ArgumentByte(settings.Delta2);
  const std::string serial = RequestedSerial.empty() ? settings.Serial : RequestedSerial;

  FLink.DeviceHandle = 0;  // not closed: whoever held it has closed it
  FState.SkipNextSample = false;
  FFrame = {};
  FDeviceAway = FState.DeviceAway = false;
  FFailingSinceMs = -1;
  FEventsBegun = FPaused = false;
  FLogPath.clear();
  FState.StopReason.clear();

  ReportPhase(TRunPhase::Preparing);

  QString fileName;
  FAutomaticNumber = 0;
  try {
    fileName = FHost.FileNameText();
    if (IsBlankFileName(fileName)) {
      // An installed program's log folder in the documents comes with the first run.
      QDir().mkpath(FAutoNameFolder);
      FAutomaticNumber = AutomaticFileNumber(FAutoNameFolder);
      fileName = NumberedLogName(FAutoNameFolder, FAutomaticNumber);
    }
    fileName = CompleteLogExtension(fileName);
    FHost.SetFileNameText(fileName);
    FResumeFrom.reset();
    const bool resuming = Resume && FAutomaticNumber == 0 && OpenToResume(fileName);
    struct stat info {};
    if (!resuming && ::stat(EncodeFileName(fileName).constData(), &info) == 0 &&
        S_ISREG(info.st_mode) &&
        !FHost.ConfirmOverwrite(QStringLiteral("File exists. Overwrite it?"))) {
      ReportPhase(TRunPhase::Idle);
      return;
    }
  } catch (...) {
    try {
      FLog.Close();  // a log locked to resume, not written
    } catch (const EInOutError&) {
    }
    FResumeFrom.reset();
    ReportPhase(TRunPhase::Idle);
    throw;
  }

  ReportPhase(TRunPhase::Recording);
  FRunning = FState.RunActive = true;
  try {
    if (FLink.OpenMolvik(serial) != OpenResultOk) throw OpenErrorFor(FLink, serial);
    FUnitSerial = serial;
    FHost.SetStatusText(TStatusPanel::RunState, QString());
    TDeviceVersion version;
    if (DeviceAnswered(Configure())) ShowIdentityAndSelect(&version);
    FState.StopRequested = false;
    // Another unit's log is not recorded on into; nothing of it has been written.
    if (FResumeFrom && !FResumeFrom->Serial.empty() && FResumeFrom->Serial != FUnitSerial)
      throw EInOutError(OtherUnitText(fileName, FResumeFrom->Serial, FUnitSerial));
    FStartMs = FClock.MonotonicMs();
    // The wall clock read with the elapsed time's zero: the events' dates count from it.
    const std::int64_t startUtcMs = FClock.UtcMs();
    TStartFacts facts;
    facts.Host = QSysInfo::machineHostName().toStdString();
    facts.Serial = FUnitSerial;
    facts.Version = std::to_string(version.Major) + '.' + std::to_string(version.Minor);
    facts.Delta1 = FDelta1;
    facts.Delta2 = FDelta2;
    facts.MinPauseMs = FState.MinPauseMs;
    facts.TempOffset = FState.TempOffset;
    facts.TempSensitivity = FState.TempSensitivity;
    FEventsBegun = true;
    if (FResumeFrom)
      BeginResumed(facts);
    else
      FEvents.Begin(startUtcMs, StartEventText(facts));
    // A rule that does not read is off and said so; the others and the recording go on.
    const TAlarmRulesRead rules =
        ReadAlarmRules(ReadSettingsFile(FSession.Settings.PathToRead()).Alarms);
    for (const std::string& problem : rules.Problems)
      FHost.ReportProblem(QString::fromStdString(problem));
    FAlarms.SetRules(rules.Rules);
    UseAlarmCommand(rules.Rules.Command);
    if (OnAlarmRules) OnAlarmRules(rules.Rules, UtcNowMs());
    TakeAlarms(FAlarms.Begin(FResumeFrom ? ElapsedMs() : 0));
    while (!FState.StopRequested) Cycle();
  } catch (...) {
    if (FEventsBegun) {
      std::string why = "error";
      try {
        throw;
      } catch (const std::exception& e) {
        why = e.what();
      } catch (...) {
      }
      TakeAlarms(FAlarms.End(ElapsedMs()));
      AddEvent(EventKind::Stop, why);
      WaitForAlarmCommands(AlarmCommandEndWait);
    }
    try {
      Teardown();
    } catch (const EMolvikError&) {
      // The error that ended the run is the one to show; the log's lines are on disk.
    }
    throw;
  }
  TakeAlarms(FAlarms.End(ElapsedMs()));
  AddEvent(EventKind::Stop, FState.StopReason.empty() ? std::string_view("Stop")
                                                      : std::string_view(FState.StopReason));
  WaitForAlarmCommands(AlarmCommandEndWait);
  Teardown();
}

bool TRecordingRun::OpenToResume(const QString& fileName) {
  // Locked first: a log another program records into is neither read nor touched.
  if (!FLog.OpenToResume(fileName, FClock.MonotonicMs())) return false;
  FResumeFrom = ReadResumePoint(fileName);
  for (const std::string& problem : FResumeFrom->EventsProblems)
    FHost.ReportProblem(QString::fromStdString(problem));
  return true;
}

void TRecordingRun::BeginResumed(const TStartFacts& facts) {
  const TResumePoint& point = *FResumeFrom;
  const TResumeTimes times =
      ResumeTimes(point, FClock.UtcMs(), FClock.UtcMsOfSystemTime(point.ModifiedUtcMs));
  FStartMs -= times.ElapsedMs;
  if (OnResumed) OnResumed(times.ElapsedMs);
  FEvents.BeginResumed(times.StartUtcMs);
  // A log without a start of its own gets this one's, dated back to its zero: a later resume
  // and a note then count from it, and another unit is refused.
  if (!point.StartUtcMs) FEvents.Add(0, EventKind::Start, StartEventText(facts), 0);
  if (!point.Tail.Torn.empty()) FLog.CutTo(point.Tail.CompleteBytes);
  const QString name = FHost.FileNameText();
  FSet.SetTitle(name);
  FSet.SetLastPairLogPath(name);
  FLogPath = name;
  FEvents.Resume(name, FClock.MonotonicMs());
  // An empty log with no events is started, not resumed.
  if (point.LastLineMs || point.StartUtcMs)
    AddEvent(EventKind::Resumed, ResumedEventText(times.HoleMs, point.LastStop));
  if (!point.Tail.Torn.empty()) {
    AddEvent(TornLineEventKind, TornLineEventText(point.Tail.Torn));
    FHost.ReportProblem(QStringLiteral("%1: a torn last line of %2 bytes was cut off")
                            .arg(name)
                            .arg(point.Tail.Torn.size()));
  }
  // The lines are on the disk as they were, the cut with them, before new ones come.
  FLog.Sync(FClock.MonotonicMs());
}

TCallResult TRecordingRun::Configure() {
  return FLink.SendCommand(BuildConfigureCommand(FDelta1, FDelta2, FState.MinPauseMs));
}

bool TRecordingRun::ShowIdentityAndSelect(TDeviceVersion* versionRead) {
  const TDeviceVersion version = FLink.ReadDeviceVersion();
  if (versionRead != nullptr) *versionRead = version;
  FHost.SetStatusText(TStatusPanel::Version, VersionStatusText(version));
  const std::string serial = FLink.ReadSerialNumber();
  FHost.SetStatusText(TStatusPanel::Serial, SerialStatusText(serial));
  // A unit without a serial number is looked for again as the first Molvik found.
  if (!serial.empty()) FUnitSerial = serial;
  return DeviceAnswered(FLink.SendCommand(BuildSelectCommand(SelectModeSample, 0)));
}

bool TRecordingRun::DeviceAnswered(TCallResult result) {
  if (result == TCallResult::Done) {
    FFailingSinceMs = -1;
    return true;
  }
  const std::int64_t now = FClock.MonotonicMs();
  if (FFailingSinceMs < 0) FFailingSinceMs = now;
  if (result != TCallResult::DeviceGone && now - FFailingSinceMs < DeviceLostAfterMs) return true;
  DeviceLost(result == TCallResult::DeviceGone ? "the device is gone" : "no answer for 3 s");
  return false;
}

void TRecordingRun::DeviceLost(std::string_view why) {
  FLink.CloseDevice();
  // A loss before the start event is not one of the run's events, nor is its end.
  FLostAtMs = FEventsBegun ? FClock.MonotonicMs() : -1;
  AddEvent(EventKind::DeviceLost, why);
  if (FEventsBegun) TakeAlarms(FAlarms.DeviceLost(ElapsedMs()));
  FDeviceAway = FState.DeviceAway = true;
  FFailingSinceMs = -1;
  // What the lost unit last said must not start a sample after it is back.
  FFrame = {};
  FHost.SetStatusText(TStatusPanel::RunState, QString::fromLatin1(DeviceLostText));
  ReportPhase(TRunPhase::DeviceLost);
  // No line comes while the unit is away, so no interval sync either: the lines so far go to
  // the disk now, should the outage end in a power cut.
  FLog.Sync(FClock.MonotonicMs());
  FEvents.Sync(FClock.MonotonicMs());
}

void TRecordingRun::Reconnect() {
  // The same search as at Start, for the same unit: another Molvik is never taken for it.
  if (FLink.OpenMolvik(FUnitSerial) == OpenResultOk) {
    // The unit lost its configuration with its power; the settings may have changed since.
    const TSettings settings = ReadSettingsFile(FSession.Settings.PathToRead()).Setup;
    FDelta1 = ArgumentByte(settings.Delta1);
    FDelta2 = ArgumentByte(settings.Delta2);
    // Listed but not answering (still starting, or hung): not back yet.
    if (Configure() != TCallResult::Done) {
      FLink.CloseDevice();
    } else {
      FDeviceAway = FState.DeviceAway = false;
      FFailingSinceMs = -1;
      FHost.SetStatusText(TStatusPanel::RunState, QString::fromLatin1(DeviceReconnectedText));
      if (FLostAtMs >= 0)
        AddEvent(EventKind::DeviceBack,
                 "away for " + FormatElapsedSeconds(FClock.MonotonicMs() - FLostAtMs) + " s");
      if (FEventsBegun) TakeAlarms(FAlarms.DeviceBack(ElapsedMs()));
      ReportPhase(TRunPhase::Recording);
      if (ShowIdentityAndSelect()) return;
      // Gone again at once (the loss is reported): the next try comes after the wait.
    }
  }
  for (int wait = 0; wait < ReconnectWaits; ++wait) {
    FClock.Sleep(CyclePauseWaitMs);
    FHost.ProcessMessages();
    TickAlarms();
  }
}

void TRecordingRun::Cycle() {
  FHost.ProcessMessages();
  // Once a cycle is soon enough for a command's failure, and costs the waits nothing.
  ReportAlarmCommandProblems();
  if (FDeviceAway) {
    Reconnect();
    return;
  }
  // A call that finds the device gone ends the cycle there: nothing of it is recorded.
  if (!DeviceAnswered(FLink.ReadReply(FFrame))) return;
  if (IsReadyReplyFor(FFrame, 0)) {
    const double voltage = ReplyReading(FFrame) / 1000.0;
    const double pause = ReplyPauseValue(FFrame) / 10.0;
    FClock.Sleep(BeforeChannelOneSelectMs);
    if (!DeviceAnswered(FLink.SendCommand(BuildSelectCommand(SelectModeLive, 1)))) return;
    FClock.Sleep(ChannelOneSettleMs);
    for (int read = 0; read < ChannelOneReads; ++read) {
      FClock.Sleep(ChannelOneReadWaitMs);
      if (!DeviceAnswered(FLink.ReadReply(FFrame))) return;
      if (IsReadyReplyFor(FFrame, 1)) break;
    }

    FLineElapsedMs = FClock.MonotonicMs() - FStartMs;
    const double elapsedDays = static_cast<double>(FLineElapsedMs) / 86400000.0;
    // In 64 bits: the offset comes from the settings file and may be any 32-bit value.
    const std::int64_t numerator =
        static_cast<std::int64_t>(ReplyReading(FFrame)) - FState.TempOffset;
    if (FState.TempSensitivity == 0) {
      if (numerator == 0) throw EInvalidOp("Invalid floating point operation");
      throw EZeroDivide("Floating point division by zero");
    }
    const double temperature =
        static_cast<double>(numerator) / static_cast<double>(FState.TempSensitivity);
    const std::string line = FormatSampleLine(elapsedDays, voltage, temperature, pause);

    if (FState.SkipNextSample) {
      FState.SkipNextSample = false;
    } else if (IsReadyReplyFor(FFrame, 1)) {
      RecordSample(line);
    }
  }
  if (!DeviceAnswered(FLink.SendCommand(BuildSelectCommand(SelectModeSample, 0)))) return;
  for (int wait = 0; wait < CyclePauseWaits; ++wait) {
    FClock.Sleep(CyclePauseWaitMs);
    FHost.ProcessMessages();
    TickAlarms();
  }
}

void TRecordingRun::RecordSample(const std::string& line) {
  if (!FLog.IsOpen()) {
    QString name = FHost.FileNameText();
    if (FAutomaticNumber > 0) {
      // The number chosen at Start may have been taken since: the log gets the next free one.
      name = FLog.CreateAutomatic(FAutoNameFolder, FAutomaticNumber, FClock.MonotonicMs());
      if (name != FHost.FileNameText()) FHost.SetFileNameText(name);
    } else {
      FLog.CreateNamed(name, FClock.MonotonicMs());
    }
    FSet.SetTitle(name);
    FSet.SetLastPairLogPath(name);
    FLogPath = name;
    // Beside the log and only once it exists: a run that never wrote a line leaves neither.
    FEvents.Create(name, FClock.MonotonicMs());
  }
  FSet.AddSampleLine(line);
  // One write per line, straight to the operating system: a line accepted is on its way to
  // disk before the next device call, even if the program is killed right after.
  FLog.Append(line + "\r\n", FClock.MonotonicMs());
  if (OnLineWritten) OnLineWritten(line);
  // The values as the line holds them, so that check --alarms over the log judges alike.
  const TSampleFields fields = ParseSampleLine(line);
  TakeAlarms(FAlarms.Sample(FLineElapsedMs, fields.Voltage, fields.Temperature));
}

void TRecordingRun::Teardown() {
  // Synced and closed before anything else: whatever follows, the lines are on the disk.
  std::string closeError;
  try {
    FLog.Close();
  } catch (const EInOutError& e) {
    closeError = e.what();
  }
  // After the log: a problem with the events is reported, never in the way of the lines.
  FEvents.Close();
  FResumeFrom.reset();
  FEventsBegun = FPaused = false;
  FHost.SetFileNameText(QString());
  FLink.CloseDevice();
  if (FDeviceAway) FHost.SetStatusText(TStatusPanel::RunState, QString());
  FDeviceAway = FState.DeviceAway = false;
  FRunning = FState.RunActive = false;
  ReportPhase(TRunPhase::Idle);
  if (!closeError.empty()) throw EInOutError(closeError);
}
