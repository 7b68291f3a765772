#pragma once
// What systemd is told of a recording started as a Type=notify service (sd_notify(3)): ready
// once the device is open and configured, the watchdog kept alive from the run's waits, the
// phase and the samples as the unit's status, and stopping at the end. Outside a service
// (no NOTIFY_SOCKET) nothing is sent, and the run is the same.

#include <chrono>
#include <cstdint>
#include <string>

#include "RecordingHost.h"

class TServiceNotifier {
 public:
  // The watchdog's time comes from the environment systemd sets (sd_watchdog_enabled).
  TServiceNotifier();

  // The run entered phase; samples: the lines it has written.
  void PhaseEntered(TRunPhase phase, std::int64_t samples);
  // From every wait of the run's cycle and of its reconnect waits: a run whose device call
  // hangs comes here no more, and systemd restarts it once the watchdog's time is up.
  void Waiting(std::int64_t samples);

  // Between two watchdog pings (and status updates): a quarter of the watchdog's time, at
  // most a second.
  std::chrono::milliseconds PingInterval() const { return FInterval; }

 private:
  std::string StatusText(std::int64_t samples) const;
  void Send(const std::string& state);

  bool FActive = false;
  bool FWatchdog = false;
  std::chrono::milliseconds FInterval{1000};
  std::chrono::steady_clock::time_point FNextPing{};
  TRunPhase FPhase = TRunPhase::Idle;
  bool FReady = false;
  std::string FStatus;
};
