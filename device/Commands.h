#pragma once
// Command texts the host sends and the fields of the replies it reads.

#include <cstdint>
#include <string>

#include "HidPlatform.h"

// A command text: an ASCII letter followed by raw argument bytes. Zero bytes are ordinary
// arguments; the length ends the text.
using TCommandText = std::string;

// Low 8 bits of a value, two's complement for negatives.
std::uint8_t ArgumentByte(std::int32_t value);
// Low 8 bits of value / 256 truncated toward zero (no sign extension: -1 gives 0).
std::uint8_t HighArgumentByte(std::int32_t value);

TCommandText BuildSelectCommand(std::int32_t Mode, std::int32_t Channel);
TCommandText BuildConfigureCommand(std::int32_t Delta1, std::int32_t Delta2, std::int32_t MinPause);
TCommandText BuildMultiplierCommand(std::int32_t Channel, std::int32_t Multiplier);

// The command frame SendCommand puts on the wire: report ID 0, at most 7 text bytes, zeros.
TReportFrame BuildCommandFrame(const TCommandText& Text);

// A reply frame as the device sends it: report ID 0, the marker, the reading and the pause
// value (little-endian), the channel, two zeros.
TReportFrame BuildReplyFrame(std::uint8_t Marker, std::uint16_t Reading, std::uint16_t Pause,
                             std::uint8_t Channel);

// Select modes, as the host uses them.
constexpr std::int32_t SelectModeLive = 0;        // live value of the channel
constexpr std::int32_t SelectModeSample = 1;      // channel-0 sample with its pause value
constexpr std::int32_t SelectModeMultiplier = 2;  // the channel's multiplier

constexpr std::uint8_t ReplyMarkerReady = '+';

// Reply frame fields. Two-byte values are unsigned little-endian.
inline std::uint8_t ReplyMarker(const TReportFrame& f) {
  return f[1];
}
inline std::uint16_t ReplyReading(const TReportFrame& f) {
  return static_cast<std::uint16_t>(f[2] | (f[3] << 8));
}
inline std::uint16_t ReplyPauseValue(const TReportFrame& f) {
  return static_cast<std::uint16_t>(f[4] | (f[5] << 8));
}
inline std::uint8_t ReplyChannel(const TReportFrame& f) {
  return f[6];
}
// True for a reply the recording run may take as a reading of the given channel.
inline bool IsReadyReplyFor(const TReportFrame& f, int channel) {
  return ReplyMarker(f) == ReplyMarkerReady && ReplyChannel(f) == channel;
}
