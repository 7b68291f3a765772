/*
 * Gives a settings dialog the device link and the settings of a logger session. Begin comes first,
 * because it notes whether the link was already open, and End closes the link only when it was
 * not. SelectChannel, SetMultiplier and ReadLiveValue share one reply frame, so each reply
 * replaces the one before.
 */
#include "DeviceProperties.h"

#include "LoggerSession.h"

bool TDeviceProperties::Begin(TSettings& settings) {
  const TSetupSettings setup = FSession.ReadSettingsIntoState();
  settings = setup;
  TDeviceLink& link = FSession.Link;
  FDeviceWasOpen = link.DeviceHandle != 0;
  if (FDeviceWasOpen) return true;
  // While the run's device is away the run looks for it: the dialog leaves the search to it.
  if (FSession.State.DeviceAway) return false;
  return link.OpenMolvik(setup.Serial) == OpenResultOk;
}

std::string TDeviceProperties::UnitSerialNumber() {
  return FSession.Link.ReadSerialNumber();
}

bool TDeviceProperties::PausesARun() const {
  return FSession.State.RunActive;
}

void TDeviceProperties::End() {
  if (!FDeviceWasOpen) FSession.Link.CloseDevice();
}

std::int32_t TDeviceProperties::SelectChannel(int channel) {
  TDeviceLink& link = FSession.Link;
  link.SendCommand(BuildSelectCommand(SelectModeMultiplier, channel));
  link.ReadReply(FFrame);
  // Taken before the live select below, because the replies after that no longer carry the
  // multiplier.
  FDeviceMultiplier = ReplyReading(FFrame);
  // The replies that follow carry this channel's live value.
  link.SendCommand(BuildSelectCommand(SelectModeLive, channel));
  return FDeviceMultiplier;
}

std::int32_t TDeviceProperties::ReadLiveValue() {
  FSession.Link.ReadReply(FFrame);
  return ReplyReading(FFrame);
}

std::int32_t TDeviceProperties::SetMultiplier(int channel, std::int32_t multiplier) {
  FSession.Link.SendCommand(BuildMultiplierCommand(channel, multiplier));
  return SelectChannel(channel);
}

void TDeviceProperties::Apply(const TSettings& settings) {
  // Until the first save creates Path, PathToRead may name a fallback file, so the two paths can
  // differ.
  WriteSettings(FSession.Settings.Path(), settings, FSession.Settings.PathToRead());
  FSession.TakeSettings(settings);
  FSession.Link.SendCommand(
      BuildConfigureCommand(settings.Delta1, settings.Delta2, settings.MinPause));
}
