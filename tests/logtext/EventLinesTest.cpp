// The events file's lines: texts survive the trip through the file on one line, times read
// back as the instant written in any offset, and a bad file is reported line by line with the
// rest still read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <string>

#include "CaseName.h"
#include "EventLines.h"
#include "ScopedVariable.h"

namespace {

// A text as the user gave it and the form it must take in the file. Both directions are tested
// from this one pair.
struct TTextCase {
  const char* Name;
  std::string Text;
  std::string Escaped;
};

class EventText : public testing::TestWithParam<TTextCase> {};

TEST_P(EventText, EscapesToOneLineAndBack) {
  const TTextCase& c = GetParam();
  const std::string escaped = EscapeEventText(c.Text);
  EXPECT_EQ(escaped, c.Escaped);
  // A tab would end the field, and a line feed or carriage return the line. A raw escape character
  // could steer a terminal on which the file is shown.
  EXPECT_EQ(escaped.find_first_of("\t\n\r\x1b"), std::string::npos);
  EXPECT_EQ(UnescapeEventText(escaped), c.Text);
}

// C1 is U+009B, two bytes in UTF-8, and becomes the one escape \x9B, while the degree and euro
// signs pass unchanged. BackslashX starts with a real backslash: it is doubled, or reading back
// would turn the text \x41 into the letter A. The literals are split before C because a C++ hex
// escape takes in every hex digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventText,
    testing::Values(TTextCase{"Plain", "added the reagent", "added the reagent"},
                    TTextCase{"Controls", "a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
                    TTextCase{"EscapeCode", "\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
                    TTextCase{"C1", "x\xc2\x9by", "x\\x9By"},
                    TTextCase{"Utf8",
                              "25 \xc2\xb0"
                              "C \xe2\x82\xac",
                              "25 \xc2\xb0"
                              "C \xe2\x82\xac"},
                    TTextCase{"BackslashX", "\\x41", "\\\\x41"}),
    [](const testing::TestParamInfo<TTextCase>& info) { return info.param.Name; });

TEST(EventText, BytesThatAreNotUtf8BecomeReplacementsAndLongNotesAreCut) {
  EXPECT_EQ(EscapeEventText("a\xff"
                            "b"),
            "a\xef\xbf\xbd"
            "b");
  std::string thousands;
  // Each character added is two bytes long, so the size expected below, twice the limit, shows
  // that the limit counts characters and not bytes, and that the cut does not split one.
  for (int i = 0; i < MaxEventTextChars + 10; ++i) thousands += "\xc3\xa9";
  const std::string cut = LimitEventText(thousands);
  EXPECT_EQ(cut.size(), static_cast<std::size_t>(MaxEventTextChars) * 2);
  EXPECT_EQ(LimitEventText("short"), "short");
}

TEST(EventTimes, LocalTimeKeepsTheOffsetOfItsInstantAcrossDaylightSavingTime) {
  const TScopedVariable zone("TZ", "Europe/Berlin");
  // Makes the C library take up the TZ value just set. Without it, local times could still follow
  // the zone used before.
  tzset();
  // 2026-03-29 01:59:59.95 UTC+1, then an hour later after the change to UTC+2.
  const std::int64_t beforeChange = 1774745999950;
  EXPECT_EQ(FormatLocalTime(beforeChange), "2026-03-29T01:59:59.9+01:00");
  EXPECT_EQ(FormatLocalTime(beforeChange + 3600000), "2026-03-29T03:59:59.9+02:00");
  for (const std::int64_t at : {beforeChange, beforeChange + 3600000, std::int64_t{-1500}}) {
    std::int64_t back = 0;
    int offset = 0;
    ASSERT_TRUE(ParseLocalTime(FormatLocalTime(at), back, offset)) << at;
    // Times are written in tenths of a second, rounded down, so 950 ms past the second comes back
    // as 900. The remainder is brought into 0 to 99 because % gives negative results for negative
    // times; for -1500 it is 0, and the time comes back whole.
    EXPECT_EQ(back, at - ((at % 100) + 100) % 100) << at;
  }
}

TEST(EventTimes, OnlyRealDatesRead) {
  std::int64_t ms = 0;
  int offset = 0;
  ASSERT_TRUE(ParseLocalTime("2026-12-25T14:05:09.3+01:00", ms, offset));
  EXPECT_EQ(offset, 3600);
  EXPECT_EQ(ms, 1798203909300);
  ASSERT_TRUE(ParseLocalTime("2026-12-25T13:05:09Z", ms, offset));
  EXPECT_EQ(ms, 1798203909000);
  // The widest offset a zone has, and no wider.
  ASSERT_TRUE(ParseLocalTime("2026-12-25T14:05:09.3-14:00", ms, offset));
  EXPECT_EQ(offset, -14 * 3600);
  // 14:05:09.3 at -14:00 is 04:05:09.3 UTC on the next day, 15 hours after the 13:05:09.3 UTC of
  // the first time above.
  EXPECT_EQ(ms, 1798203909300 + 15 * 3600000);
  // Each text breaks one rule, such as a day the month lacks, hour 24, a blank in place of the T,
  // no offset, too many decimals or an offset beyond 14 hours by a single minute.
  for (const char* bad : {"2026-02-30T10:00:00.0+01:00", "2026-12-25T24:00:00.0+01:00",
                          "2026-12-25 14:05:09.3+01:00", "2026-12-25T14:05:09.3", "yesterday",
                          "2026-12-25T14:05:09.1234+01:00", "2026-12-25T14:05:09.3+25:00",
                          "2026-12-25T14:05:09.3+15:00", "2026-12-25T14:05:09.3-14:01", ""})
    EXPECT_FALSE(ParseLocalTime(bad, ms, offset)) << bad;
}

TEST(EventLines, WrittenLinesReadBackSortedWithStartFields) {
  const TScopedVariable zone("TZ", "UTC");
  tzset();
  const std::int64_t start = 1798203909300;
  // The late note is written before the earlier one, so the order checked below comes from the
  // reader. The last line ends in CR LF, and the CR must not become part of "reagent".
  const std::string text =
      EventsHeaderLine() + "\n" +
      FormatEventLine(0, true, start, EventKind::Start,
                      EventTextPair("host", "lab 1") + " " + EventTextPair("serial", "4711")) +
      "\n" + FormatEventLine(90061234, true, start, EventKind::Note, "late\nnote") + "\n" +
      FormatEventLine(754250, true, start, EventKind::Note, "reagent") + "\r\n";
  const TEventsRead read = ParseEventsText(text, "run.events");
  EXPECT_EQ(read.Version, EventsFormatVersion);
  EXPECT_TRUE(read.Problems.empty());
  ASSERT_EQ(read.Events.size(), 3u);
  EXPECT_EQ(read.Events[1].Text, "reagent");
  // 754250 ms is written as 754.2 seconds, so the 50 ms are lost on the way through the file.
  EXPECT_EQ(read.Events[1].ElapsedMs, 754200);
  EXPECT_EQ(read.Events[2].ElapsedMs, 90061200);  // past a day, not wrapped
  EXPECT_EQ(read.Events[2].Text, "late\nnote");
  EXPECT_EQ(read.Events[2].UtcMs, start + 90061200);
  ASSERT_NE(read.Start(), nullptr);
  EXPECT_EQ(EventTextField(read.Start()->Text, "host"), "lab 1");
  EXPECT_EQ(EventTextField(read.Start()->Text, "serial"), "4711");
  // A field that is not there gives an empty text, not an error.
  EXPECT_EQ(EventTextField(read.Start()->Text, "version"), "");
  EXPECT_NE(text.find("\n754.2\t2026-12-25T13:17:43.5+00:00\tnote\treagent\r\n"),
            std::string::npos);
}

TEST(EventLines, BadLinesAreNamedAndTheRestRead) {
  // The lines in order: a header of format 7, a good line, one without fields, a bad elapsed time,
  // a date that does not exist, a kind with a blank in it, a line one byte or more too long, and a
  // good line with one field too many.
  const std::string text =
      std::string(EventsHeaderPrefix) + "7: later\n" + "1.0\t-\tnote\tbefore\n" + "junk\n" +
      "x\t-\tnote\tt\n" + "2.0\t2026-02-30T10:00:00.0+01:00\tnote\t\n" + "3.0\t-\tNo Kind\t\n" +
      std::string(MaxEventLineBytes + 1, 'a') + "\n" + "4.0\t-\tfuture-kind\tkept\textra field\n";
  const TEventsRead read = ParseEventsText(text, "run.events");
  EXPECT_EQ(read.Version, 7);
  ASSERT_EQ(read.Problems.size(), 6u);
  EXPECT_NE(read.Problems[0].find("format 7 by a later version"), std::string::npos)
      << read.Problems[0];
  EXPECT_EQ(read.Problems[1].rfind("run.events line 3:", 0), 0u) << read.Problems[1];
  EXPECT_EQ(read.Problems[5].rfind("run.events line 7:", 0), 0u) << read.Problems[5];
  ASSERT_EQ(read.Events.size(), 2u);
  // A kind this program does not know is kept by its name, and the extra field after the text is
  // ignored.
  EXPECT_EQ(read.Events[1].Kind, "future-kind");
  EXPECT_EQ(read.Events[1].Text, "kept");
  EXPECT_FALSE(read.Events[0].HasTime);
}

TEST(EventLines, FilesThatAreNoEventsFileAreReportedNotRead) {
  QTemporaryDir folder;
  // A missing file is not a problem, just Exists false. A folder or a FIFO does exist, so it has
  // to be reported with one problem.
  EXPECT_FALSE(ReadEventsFile(folder.filePath("none.events")).Exists);
  const TEventsRead dir = ReadEventsFile(folder.path());
  EXPECT_TRUE(dir.Exists);
  ASSERT_EQ(dir.Problems.size(), 1u);
  const QString fifo = folder.filePath("pipe.events");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const TEventsRead pipe = ReadEventsFile(fifo);  // must not wait for a writer
  EXPECT_EQ(pipe.Problems.size(), 1u);
  // The extension .log is replaced, while another one such as .csv stays and .events is added
  // after it.
  EXPECT_EQ(EventsPathFor("/d/New7.log"), "/d/New7.events");
  EXPECT_EQ(EventsPathFor("/d/a.csv"), "/d/a.csv.events");
}

}  // namespace
