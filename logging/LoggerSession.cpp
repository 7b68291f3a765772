#include "LoggerSession.h"

TSettings TLoggerSession::ReadSettingsIntoState() {
  const TSettings settings = ReadSettings(Settings.PathToRead());
  TakeSettings(settings);
  return settings;
}

void TLoggerSession::TakeSettings(const TSettings& settings) {
  State.TempOffset = settings.TempOffset;
  State.TempSensitivity = settings.TempSensitivity;
  State.MinPauseMs = settings.MinPause;
}
