#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdlib>

TServiceNotifier::TServiceNotifier() : FActive(std::getenv("NOTIFY_SOCKET") != nullptr) {
  std::uint64_t usec = 0;
  FWatchdog = FActive && sd_watchdog_enabled(0, &usec) > 0 && usec > 0;
  // A ping is a datagram: once a second is nothing, and a quarter of the watchdog's time
  // leaves room for a slow cycle before systemd gives up on the program.
  if (FWatchdog)
    FInterval = std::clamp(std::chrono::milliseconds(usec / 4000), std::chrono::milliseconds(1),
                           std::chrono::milliseconds(1000));
}

std::string TServiceNotifier::StatusText(std::int64_t samples) const {
  const std::string count = std::to_string(samples) + (samples == 1 ? " sample" : " samples");
  switch (FPhase) {
    case TRunPhase::Idle:
      return "stopping, " + count;
    case TRunPhase::Preparing:
      return "starting";
    case TRunPhase::Recording:
      // At Start the phase comes before the device is opened.
      return FReady ? "recording, " + count : "opening the device";
    case TRunPhase::DeviceLost:
      return "device lost, reconnecting, " + count;
  }
  return {};
}

void TServiceNotifier::Send(const std::string& state) {
  // The log is the record: a service manager that does not listen changes nothing of it.
  sd_notify(0, state.c_str());
}

void TServiceNotifier::PhaseEntered(TRunPhase phase, std::int64_t samples) {
  if (!FActive) return;
  FPhase = phase;
  FStatus = StatusText(samples);
  // Idle comes once the run is over: the log is closed, the program about to end.
  Send((phase == TRunPhase::Idle ? "STOPPING=1\nSTATUS=" : "STATUS=") + FStatus);
}

void TServiceNotifier::Waiting(std::int64_t samples) {
  if (!FActive) return;
  // The first wait in the Recording phase: the device is open and configured, the cycle runs
  // (after a loss at Start, once it is back).
  if (!FReady && FPhase == TRunPhase::Recording) {
    FReady = true;
    FStatus = StatusText(samples);
    Send("READY=1\nSTATUS=" + FStatus);
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < FNextPing) return;
  FNextPing = now + FInterval;
  std::string state = FWatchdog ? "WATCHDOG=1" : "";
  if (const std::string status = StatusText(samples); status != FStatus) {
    FStatus = status;
    state += (state.empty() ? "STATUS=" : "\nSTATUS=") + status;
  }
  if (!state.empty()) Send(state);
}
