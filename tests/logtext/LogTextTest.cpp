/*
 * Checks how the raw bytes of a log become lines, how control codes are trimmed from text and how
 * I/O errors are worded. TextSource plays the file and hands out its text in small pieces; ReadAll
 * drains a reader built on it and returns the lines, checking the line number as it goes. The
 * parameterized test crosses each text with each pair of block and piece size, so one expected
 * result must hold however the input is cut. The remaining tests cover a failing read, trimming
 * and error texts on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Errors.h"
#include "InOutError.h"
#include "LogText.h"

namespace {

using namespace std::string_literals;

// Serves text in pieces of at most piece bytes, as short reads from a file would.
TLogTextReader::TReadFunction TextSource(std::string text, std::size_t piece) {
  // The closure owns the text and moves its own offset, hence mutable. Once the text is used up
  // the count is 0, which marks the end: "abc" in pieces of 2 gives 2, 1, then 0.
  return [text = std::move(text), piece, offset = std::size_t{0}](char* buffer,
                                                                  std::size_t size) mutable {
    const std::size_t count = std::min({piece, size, text.size() - offset});
    std::memcpy(buffer, text.data() + offset, count);
    offset += count;
    return count;
  };
}

std::vector<std::string> ReadAll(const std::string& text, std::size_t blockSize,
                                 std::size_t piece) {
  TLogTextReader reader(TextSource(text, piece), blockSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) {
    // The view is copied at once, so the collected lines do not depend on what it points to after
    // the next ReadLine.
    lines.emplace_back(line);
    EXPECT_EQ(reader.LineNumber(), static_cast<std::int64_t>(lines.size()));
  }
  EXPECT_FALSE(reader.ReadLine(line)) << "the end stays the end";
  return lines;
}

struct TReaderCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;
};
void PrintTo(const TReaderCase& c, std::ostream* os) {
  *os << c.Name;
}

// Each case runs with tiny blocks and short reads too, so that line ends, CR LF pairs and
// code 26 fall on every block boundary.
class LogTextReaderTest
    : public testing::TestWithParam<std::tuple<TReaderCase, std::pair<std::size_t, std::size_t>>> {
};

TEST_P(LogTextReaderTest, SplitsLines) {
  const auto& [c, sizes] = GetParam();
  EXPECT_EQ(ReadAll(c.Text, sizes.first, sizes.second), c.Lines);
}

const std::string LongLine(100000, 'x');

// Fifteen texts times five size pairs make 75 tests. Literals are split after \x1a because a hex
// escape takes in every hex digit that follows, so "\x1acd" would be a single escape. The s suffix
// keeps the bytes after a \0.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogTextReaderTest,
    testing::Combine(
        testing::Values(TReaderCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                        TReaderCase{"Lf", "a\nb\n", {"a", "b"}},
                        TReaderCase{"LastLineNotEnded", "a\r\nb", {"a", "b"}},
                        TReaderCase{"BlankLastLineIsALine", "a\r\n\r\n", {"a", ""}},
                        TReaderCase{"OnlyALineEnd", "\r\n", {""}}, TReaderCase{"Empty", "", {}},
                        TReaderCase{"LoneCrDropped", "a\rb\r\nc", {"ab", "c"}},
                        TReaderCase{"CrCrLf", "a\r\r\nb", {"a", "b"}},
                        TReaderCase{"CrAtTheEnd", "a\r", {"a"}},
                        TReaderCase{"LfCr", "a\n\rb", {"a", "b"}},
                        TReaderCase{"EndOfTextInALine",
                                    "ab\x1a"
                                    "cd\r\nef\r\n",
                                    {"ab"}},
                        TReaderCase{"EndOfTextAfterLineEnd", "a\r\n\x1a\r\nb\r\n", {"a"}},
                        TReaderCase{"EndOfTextFirst",
                                    "\x1a"
                                    "a\r\n",
                                    {}},
                        TReaderCase{"ControlBytesKept", "a\0b\tc\xff\n"s, {"a\0b\tc\xff"s}},
                        TReaderCase{"LongLine", LongLine + "\r\nz", {LongLine, "z"}}),
        testing::Values(std::pair<std::size_t, std::size_t>{1 << 20, 1 << 20},
                        std::pair<std::size_t, std::size_t>{1, 1},
                        std::pair<std::size_t, std::size_t>{2, 2},
                        std::pair<std::size_t, std::size_t>{3, 1},
                        std::pair<std::size_t, std::size_t>{64, 7})),
    [](const auto& info) {
      // gtest wants unique names of letters, digits and underscores, such as CrLf_Block3_Piece1.
      const auto& sizes = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).Name) + "_Block" + std::to_string(sizes.first) +
             "_Piece" + std::to_string(sizes.second);
    });

// The first read stops in the middle of a line. "a" is complete and comes out, but "b" needs
// another read, which fails: the exception must come through rather than "b" passing for the last
// line.
TEST(LogTextReader, ReadFailureReachesTheCaller) {
  int calls = 0;
  TLogTextReader reader(
      [&calls](char* buffer, std::size_t) -> std::size_t {
        if (++calls == 1) {
          std::memcpy(buffer, "a\r\nb", 4);
          return 4;
        }
        RaiseInOutError(EIO);
      },
      16);
  std::string_view line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "a");
  EXPECT_THROW(reader.ReadLine(line), EInOutError);
}

TEST(TrimControl, StripsCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimControl("\t\0 a b \x1f\r"s), "a b");
  EXPECT_EQ(TrimControl(" \x01 "), "");
  EXPECT_EQ(TrimControl("\x7f"
                        "a\x80"),
            "\x7f"
            "a\x80");                        // above 32: kept
  EXPECT_EQ(TrimControl("a\0b"s), "a\0b"s);  // inside: kept
}

TEST(InOutErrorText, CommonCasesReadAsADesktopProgramShowsThem) {
  EXPECT_EQ(InOutErrorText(ENOENT), "File not found");
  EXPECT_EQ(InOutErrorText(EACCES), "File access denied");
  EXPECT_EQ(InOutErrorText(EPERM), "File access denied");
  EXPECT_EQ(InOutErrorText(ENOTDIR), "Path not found");
  // ENOSPC stands for the codes without a wording of their own, which show the system's text.
  EXPECT_EQ(InOutErrorText(ENOSPC), std::strerror(ENOSPC));
  try {
    RaiseInOutError(ENOENT);
    ADD_FAILURE();
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "File not found");
  }
}

}  // namespace
