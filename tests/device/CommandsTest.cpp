/*
 * Pins the bytes exchanged with the device in both directions, without a device. Command texts
 * made by the Build functions are packed into nine-byte report frames and compared whole, byte 0
 * being 0 and the text starting at byte 1. Replies are taken apart field by field, then built from
 * values and decoded again, so that both directions must agree on the same layout.
 */
#include <gtest/gtest.h>

#include "CaseName.h"
#include "Commands.h"

namespace {

struct TFrameCase {
  const char* Name;
  TCommandText Text;
  TReportFrame Expected;
};

// Builds the text byte by byte because a string made from a plain literal would end at its first
// zero byte, and zeros are valid arguments here.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

class CommandFrame : public testing::TestWithParam<TFrameCase> {};

TEST_P(CommandFrame, GoesOnTheWireAsExpected) {
  EXPECT_EQ(BuildCommandFrame(GetParam().Text), GetParam().Expected);
}

// Numbers wider than their field are cut, not refused: a delta of 300 is sent as 44, and a pause
// of 70000 (0x11170) as 112, 17, which is 0x1170. For negative pauses the high byte follows a
// division that truncates toward zero: -1 gives 255, 0 and -300 gives 212, 255. A text longer than
// seven bytes loses its tail, and the last byte of the frame stays 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFrame,
    testing::Values(
        TFrameCase{"SelectZeroZero", BuildSelectCommand(0, 0), {0, 0x43, 0, 0, 0, 0, 0, 0, 0}},
        TFrameCase{"SelectSample", BuildSelectCommand(1, 0), {0, 0x43, 1, 0, 0, 0, 0, 0, 0}},
        TFrameCase{"ConfigureDefaults",
                   BuildConfigureCommand(15, 5, 30),
                   {0, 0x44, 0x0F, 5, 0x1E, 0, 0, 0, 0}},
        TFrameCase{"MultiplierChannel2",
                   BuildMultiplierCommand(2, 1000),
                   {0, 0x4D, 2, 0xE8, 3, 0, 0, 0, 0}},
        TFrameCase{
            "MinPause300", BuildConfigureCommand(15, 5, 300), {0, 0x44, 15, 5, 44, 1, 0, 0, 0}},
        TFrameCase{"MinPause70000",
                   BuildConfigureCommand(15, 5, 70000),
                   {0, 0x44, 15, 5, 112, 17, 0, 0, 0}},
        TFrameCase{
            "MinPauseMinus1", BuildConfigureCommand(15, 5, -1), {0, 0x44, 15, 5, 255, 0, 0, 0, 0}},
        TFrameCase{"MinPauseMinus300",
                   BuildConfigureCommand(15, 5, -300),
                   {0, 0x44, 15, 5, 212, 255, 0, 0, 0}},
        TFrameCase{
            "Delta1Of300", BuildConfigureCommand(300, 5, 30), {0, 0x44, 44, 5, 30, 0, 0, 0, 0}},
        TFrameCase{
            "MinPause1000", BuildConfigureCommand(15, 5, 1000), {0, 0x44, 15, 5, 232, 3, 0, 0, 0}},
        TFrameCase{"EmptyText", "", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        TFrameCase{"TenByteText", "ABCDEFGHIJ", {0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}},
        TFrameCase{"ZeroBytesAreArguments", Bytes({'X', 0, 0, 7}), {0, 'X', 0, 0, 7, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Commands, TextsHaveTheirFullLength) {
  // Zero arguments are part of the command, not terminators.
  EXPECT_EQ(BuildSelectCommand(0, 0), Bytes({'C', 0, 0}));
  // The letter, one byte for each of the two deltas and two for the pause.
  EXPECT_EQ(BuildConfigureCommand(0, 0, 0).size(), 5u);
  EXPECT_EQ(BuildMultiplierCommand(0, 0).size(), 4u);
}

TEST(Replies, FieldsDecodeLittleEndian) {
  // Marker in byte 1, reading in bytes 2 and 3, pause in 4 and 5, channel in 6. Low byte first,
  // 0x34 0x12 is 0x1234, or 4660.
  const TReportFrame reply{0, 0x2B, 0x34, 0x12, 0x64, 0x00, 0x00, 0, 0};
  EXPECT_EQ(ReplyMarker(reply), '+');
  EXPECT_EQ(ReplyReading(reply), 4660);
  EXPECT_EQ(ReplyPauseValue(reply), 100);
  EXPECT_EQ(ReplyChannel(reply), 0);
  EXPECT_TRUE(IsReadyReplyFor(reply, 0));
  EXPECT_FALSE(IsReadyReplyFor(reply, 1));

  // Values with the top bit set must stay positive: 0xFFFF is 65535, not -1.
  const TReportFrame high{0, '-', 0xFF, 0xFF, 0x01, 0x80, 1, 0, 0};
  EXPECT_EQ(ReplyReading(high), 65535);
  EXPECT_EQ(ReplyPauseValue(high), 0x8001);
  // The channel matches, so it is the '-' marker alone that makes this reply not ready.
  EXPECT_FALSE(IsReadyReplyFor(high, 1));
}

TEST(Replies, BuiltFramesAreTheWireBytesAndDecodeBack) {
  EXPECT_EQ(BuildReplyFrame('+', 4660, 100, 0),
            (TReportFrame{0, 0x2B, 0x34, 0x12, 0x64, 0x00, 0x00, 0, 0}));
  const TReportFrame high = BuildReplyFrame('-', 65535, 0x8001, 3);
  EXPECT_EQ(high, (TReportFrame{0, '-', 0xFF, 0xFF, 0x01, 0x80, 3, 0, 0}));
  EXPECT_EQ(ReplyMarker(high), '-');
  EXPECT_EQ(ReplyReading(high), 65535);
  EXPECT_EQ(ReplyPauseValue(high), 0x8001);
  EXPECT_EQ(ReplyChannel(high), 3);
}

}  // namespace
