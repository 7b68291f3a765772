/*
 * Copies settings, read from disk or passed in, into the State the session's users share.
 */
#include "LoggerSession.h"

TSetupSettings TLoggerSession::ReadSettingsIntoState() {
  // An exception here leaves State as it was.
  const TSetupSettings settings = ReadSettingsFile(Settings.PathToRead()).Setup;
  TakeSettings(settings);
  return settings;
}

void TLoggerSession::TakeSettings(const TSettings& settings) {
  State.TempOffset = settings.TempOffset;
  State.TempSensitivity = settings.TempSensitivity;
  State.MinPauseMs = settings.MinPause;
}
