#include "TerminalHost.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "CommandLine.h"

volatile std::sig_atomic_t StopSignalCaught = 0;

namespace {

void OnStopSignal(int) {
  StopSignalCaught = 1;
}

}  // namespace

void InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The second signal is not caught: should the device hang, Ctrl-C still ends the program,
  // and every line written before is on disk already.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

TTerminalHost::TTerminalHost(TLoggerState& state, TClock& clock, QString fileName, bool force,
                             TStopLimits limits)
    : FState(state),
      FClock(clock),
      FFileName(std::move(fileName)),
      FForce(force),
      FLimits(limits) {}

void TTerminalHost::SetStatusText(int panel, const QString& text) {
  // Standard output carries only the log's lines. An emptied panel has nothing to say here.
  if (text.isEmpty()) return;
  if (panel == RunStatePanel) {
    // A loss is read in the terminal's history later: it says when.
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    WriteErr(stamp + text.toStdString() + '\n');
    return;
  }
  WriteErr(text.toStdString() + '\n');
}

bool TTerminalHost::ConfirmOverwrite(const QString& question) {
  if (FForce) return true;
  const std::string prompt = question.toStdString() + " [y/N]";
  if (!isatty(STDIN_FILENO)) {
    WriteErr(prompt + '\n');
    ReportError(NameBytes(FFileName) + " is left as it is; --force replaces it");
    FDeclined = true;
    return false;
  }
  WriteErr(prompt + ' ');
  std::string answer;
  // A signal during the question interrupts the read: that is a No.
  const bool yes = std::getline(std::cin, answer) && !StopSignalCaught &&
                   (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
  FDeclined = !yes;
  return yes;
}

void TTerminalHost::ProcessMessages() {
  // The first call comes as the first cycle begins: the duration counts from there.
  const std::int64_t now = FClock.MonotonicMs();
  if (!FStarted) {
    FStarted = true;
    FStartMs = now;
  }
  if (StopSignalCaught || FOutputGone || (FLimits.Samples > 0 && FLines >= FLimits.Samples) ||
      (FLimits.DurationMs > 0 && now - FStartMs >= FLimits.DurationMs))
    FState.StopRequested = true;
}

void TTerminalHost::LineWritten(const std::string& line) {
  ++FLines;
  if (FOutputGone) return;
  const std::string text = line + '\n';
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    // Whoever read the lines has gone (a closed pipe): stop as Ctrl-C would, the log
    // complete. The run itself does not fail, since the log took every line.
    FOutputGone = true;
    std::clearerr(stdout);
  }
}
