/*
 * Packs device commands and replies into byte frames. A command is built as text first, a letter
 * and its argument bytes, which BuildCommandFrame then lays into a frame; two-byte values go low
 * byte first.
 */
#include "Commands.h"

#include <algorithm>

std::uint8_t ArgumentByte(std::int32_t value) {
  // Keeps the low eight bits without a range check: -1 becomes 0xFF, 256 becomes 0.
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

std::uint8_t HighArgumentByte(std::int32_t value) {
  // C++ integer division truncates toward zero, as the device protocol expects.
  return ArgumentByte(value / 256);
}

static TCommandText Text(std::initializer_list<std::uint8_t> bytes) {
  return TCommandText(bytes.begin(), bytes.end());
}

TCommandText BuildSelectCommand(std::int32_t Mode, std::int32_t Channel) {
  return Text({'C', ArgumentByte(Mode), ArgumentByte(Channel)});
}

TCommandText BuildConfigureCommand(std::int32_t Delta1, std::int32_t Delta2,
                                   std::int32_t MinPause) {
  return Text({'D', ArgumentByte(Delta1), ArgumentByte(Delta2), ArgumentByte(MinPause),
               HighArgumentByte(MinPause)});
}

TCommandText BuildMultiplierCommand(std::int32_t Channel, std::int32_t Multiplier) {
  return Text({'M', ArgumentByte(Channel), ArgumentByte(Multiplier), HighArgumentByte(Multiplier)});
}

TReportFrame BuildCommandFrame(const TCommandText& Text) {
  TReportFrame frame{};
  // Bytes past the seventh are dropped silently; a shorter text leaves zeros after it.
  const std::size_t n = std::min<std::size_t>(Text.size(), 7);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(Text.data()), n, frame.begin() + 1);
  return frame;
}

TReportFrame BuildReplyFrame(std::uint8_t Marker, std::uint16_t Reading, std::uint16_t Pause,
                             std::uint8_t Channel) {
  // Same layout as a command: byte 0 is zero, the content starts at byte 1.
  return {0,
          Marker,
          static_cast<std::uint8_t>(Reading & 0xFF),
          static_cast<std::uint8_t>(Reading >> 8),
          static_cast<std::uint8_t>(Pause & 0xFF),
          static_cast<std::uint8_t>(Pause >> 8),
          Channel,
          0,
          0};
}
