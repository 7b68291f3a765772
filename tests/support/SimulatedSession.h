#pragma once
// A logger session on the simulated Molvik, seen through a recorder, with a clock whose waits
// take no time (or one derived from it) and a settings file in a temporary folder of its own.
// Test fixtures derive from it.

#include <QTemporaryDir>
#include <cstdint>

#include "InstantClock.h"
#include "LoggerSession.h"
#include "RecordingPlatform.h"
#include "Settings.h"
#include "SimulatedDevice.h"

template <typename TTestClock = TInstantClock>
class TSimulatedSession {
 public:
  explicit TSimulatedSession(std::uint32_t seed) : Sim(seed) {}

  QTemporaryDir Dir;
  TSimulatedDevice Sim;
  TRecordingPlatform Recorded{Sim};
  TTestClock Clock;
  TLoggerSession Session{Recorded, Clock, SettingsPathIn(Dir.path())};
  TDeviceLink& Link = Session.Link;
  TLoggerState& State = Session.State;
  TMeasurementSet& Set = Session.Set;
};
