#include "TerminalHost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "AlarmTexts.h"
#include "CommandLine.h"
#include "JournalLines.h"
#include "SampleLine.h"
#include "ServiceNotify.h"
#include "StatusTexts.h"

volatile std::sig_atomic_t StopSignalCaught = 0;

namespace {

// Should the program wait for something that a signal does not end (an open that is
// retried), it ends this long after the first stop signal all the same. The lines written so
// far are in the log already.
constexpr unsigned StopGraceSeconds = 1;
volatile std::sig_atomic_t OverdueStopExitCode = ExitDevice;
// The handler may only write: the journal's priority ("<4>", 3 bytes) is chosen before.
constexpr char OverdueLine[] = "<4>molvik-cli: stopped without waiting any longer\n";
volatile std::sig_atomic_t OverdueLineStart = 3;

void OnStopSignal(int) {
  StopSignalCaught = 1;
  ::alarm(StopGraceSeconds);
}

void OnStopOverdue(int) {
  const int start = OverdueLineStart;
  [[maybe_unused]] const ssize_t n =
      ::write(STDERR_FILENO, OverdueLine + start, sizeof OverdueLine - 1 - start);
  ::_exit(OverdueStopExitCode);
}

}  // namespace

void InstallStopSignalHandlers() {
  if (StandardErrorIsJournal()) OverdueLineStart = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The second signal is not caught: should the device hang, Ctrl-C still ends the program,
  // and every line written before is on disk already.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal (an ssh connection that drops) ends the run as a stop does, not the
  // program in the middle of it. A hangup ignored from the start (nohup) stays ignored.
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGALRM, &OnStopOverdue);
  std::signal(SIGPIPE, SIG_IGN);
}

void SetOverdueStopExitCode(int code) {
  OverdueStopExitCode = code;
}

void TTerminalClock::Sleep(int ms) {
  // After a stop signal the run's remaining waits are skipped: it ends at once, not after
  // the cycle's 800 ms.
  const long ns = static_cast<long>(ms) * 1000000L / FSpeed;
  timespec left{ns / 1000000000L, ns % 1000000000L};
  while (!StopSignalCaught && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

TTerminalHost::TTerminalHost(TLoggerState& state, TClock& clock, QString fileName, bool force,
                             TStopLimits limits, bool echo)
    : FState(state),
      FClock(clock),
      FFileName(std::move(fileName)),
      FForce(force),
      FLimits(limits),
      FEcho(echo) {}

void TTerminalHost::SetRunPhase(TRunPhase phase, bool) {
  if (Service != nullptr) Service->PhaseEntered(phase, FLines);
  if (OnRunPhase) OnRunPhase(phase);
}

void TTerminalHost::AlarmChanged(const TAlarmTransition& transition, std::int64_t utcMs,
                                 const TAlarmEngine&) {
  // Dated as the events file dates it, which a demo's faster clock may set ahead of now.
  const auto when = static_cast<std::time_t>(utcMs / 1000);
  if (transition.Change == TAlarmChange::Tripped)
    WriteErrLine(TLinePriority::Critical, "alarm: " + AlarmTripText(transition).toStdString(),
                 when);
  else if (transition.Change == TAlarmChange::Cleared)
    WriteErrLine(TLinePriority::Notice, "cleared: " + AlarmClearText(transition), when);
}

void TTerminalHost::SetStatusText(TStatusPanel panel, const QString& text) {
  // Standard output carries only the log's lines. An emptied panel has nothing to say here.
  if (text.isEmpty()) return;
  if (panel == TStatusPanel::RunState) {
    // A loss is read in the terminal's history later: it says when.
    const std::string line = text.toStdString();
    const TLinePriority priority = line == DeviceLostText          ? TLinePriority::Warning
                                   : line == DeviceReconnectedText ? TLinePriority::Notice
                                                                   : TLinePriority::Info;
    WriteErrLine(priority, line, TLineTime::Stamped);
    return;
  }
  WriteErrLine(TLinePriority::Info, text.toStdString());
}

void TTerminalHost::ReportProblem(const QString& message) {
  WriteErrLine(TLinePriority::Warning, ShownControls(message.toStdString()), TLineTime::Stamped);
}

bool TTerminalHost::ConfirmOverwrite(const QString& question) {
  if (FForce) return true;
  const std::string prompt = question.toStdString() + " [y/N]";
  if (!isatty(STDIN_FILENO)) {
    WriteErrLine(TLinePriority::Notice, prompt);
    ReportError(NameBytes(FFileName) + " is left as it is; --force replaces it");
    FDeclined = true;
    return false;
  }
  WriteErr(prompt + ' ');
  // A stop signal during the question is a No. It is looked for while waiting, since one that
  // comes just before the read would not interrupt it.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (!StopSignalCaught) {
    const int ready = ::poll(&input, 1, 50);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  std::string answer;
  const bool yes = !StopSignalCaught && std::getline(std::cin, answer) && !StopSignalCaught &&
                   (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
  FDeclined = !yes;
  return yes;
}

void TTerminalHost::ProcessMessages() {
  // Every wait of the run comes here: a run that hangs stops the watchdog's pings.
  if (Service != nullptr) Service->Waiting(FLines);
  // The first call comes as the first cycle begins: the duration counts from there.
  const std::int64_t now = FClock.MonotonicMs();
  if (!FStarted) {
    FStarted = true;
    FStartMs = now;
  }
  if (FState.StopRequested) return;
  // The stop event says why: a signal is the Stop of a terminal.
  if (StopSignalCaught) {
    FState.StopRequested = true;
  } else if (FLimits.Samples > 0 && FLines >= FLimits.Samples) {
    FState.StopRequested = true;
    FState.StopReason = "samples";
  } else if (FLimits.DurationMs > 0 && now - FStartMs >= FLimits.DurationMs) {
    FState.StopRequested = true;
    FState.StopReason = "duration";
  }
}

void TTerminalHost::LineWritten(const std::string& line) {
  ++FLines;
  if (!FEcho) return;
  const std::string text = line + '\n';
  if (StandardOutputClosed) {
    EchoFailed(EBADF);
    return;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    EchoFailed(errno != 0 ? errno : EIO);
}

void TTerminalHost::EchoFailed(int error) {
  // The log is the record and has the line; the echo is only a view of it. A reader that
  // has gone (a closed pipe), a full or a closed standard output stop the echo, not the run.
  FEcho = false;
  std::clearerr(stdout);
  ReportError("standard output: " + std::string(std::strerror(error)) +
                  "; recording goes on into " + NameBytes(FFileName) +
                  " without printing the lines",
              TLinePriority::Warning);
}
