// The events on the chart as data: where markers and shaded spans go, and what a marker's
// tooltip says about a note that anyone could have written.
#include <gtest/gtest.h>

#include <QTextDocument>

#include <string>
#include <vector>

#include "DayTimeTicker.h"
#include "EventMarks.h"

namespace {

// Checks how recorded events turn into chart marks and tooltip text. Event makes a record from a
// time in seconds, stored as whole milliseconds. Layout cases run through LayOutEvents, and
// Describe turns the result into one string, so a single comparison covers every marker and span
// and their order. Note and alarm cases run through EventToolTipLines, and Rendered then lets Qt
// read the rich text, which must give back the very same lines. Cases sit in tables whose rows
// each become a named test.
TEventRecord Event(double seconds, std::string_view kind, std::string_view text = {}) {
  TEventRecord event;
  event.ElapsedMs = static_cast<std::int64_t>(seconds * 1000);
  event.Kind = kind;
  event.Text = text;
  return event;
}

// "p0 note 150" a marker, "p0 outage 200-300" a span: pixels rounded.
std::string Describe(const TEventLayout& layout, std::span<const TPairEvents> pairs) {
  // Markers come first and spans after them, each in the order the layout holds them, so a change
  // of order fails a case too. Each entry ends in a comma and a blank, the last one included, and
  // the expected strings must as well.
  std::string text;
  // A marker carries only a pair number and an index into that pair's events, so its kind is
  // looked up in the same pairs the layout was made from.
  for (const TEventMarker& m : layout.Markers)
    text += "p" + std::to_string(m.Pair) + " " +
            pairs[static_cast<std::size_t>(m.Pair)].Events[static_cast<std::size_t>(m.Index)].Kind +
            " " + std::to_string(std::lround(m.X)) + ", ";
  for (const TEventShade& s : layout.Shades)
    text += "p" + std::to_string(s.Pair) +
            (s.Kind == TShadeKind::Outage  ? " outage "
             : s.Kind == TShadeKind::Pause ? " pause "
                                           : " alarm ") +
            std::to_string(std::lround(s.FromX)) + "-" + std::to_string(std::lround(s.ToX)) + ", ";
  return text;
}

// The rule= field ties a clear to its alarm, so both events of a span can share one text. The
// other fields matter only to the tooltip.
constexpr std::string_view TemperatureHigh = "rule=temperature-high value=31.2 limit=30.0";
constexpr std::string_view VoltageLow = "rule=voltage-low value=0.912 limit=1.000";

struct TLayoutCase {
  const char* Name;
  std::vector<std::vector<TEventRecord>> Pairs;
  // Runs parallel to Pairs: the test reads LastKeys[p] for each pair, so a row needs at least as
  // many keys as pairs. The key, in seconds, is where a span ends that no event closes.
  std::vector<std::optional<double>> LastKeys;
  TAxisRange View;
  std::string Expected;
};

class EventLayout : public testing::TestWithParam<TLayoutCase> {};

// The view's span drawn from pixel 100 over 1000 pixels.
TEST_P(EventLayout, PlacesMarkersAndSpans) {
  const TLayoutCase& c = GetParam();
  std::vector<TPairEvents> pairs;
  for (std::size_t p = 0; p < c.Pairs.size(); ++p) pairs.push_back({c.Pairs[p], c.LastKeys[p]});
  // The plot covers pixels 100 to 1100. With a view of 0 to 100 s a second is 10 pixels, so 10 s
  // lands on 200; with 15 to 35 s it is 50 pixels, so 20 s lands on 350.
  const TEventLayout layout = LayOutEvents(pairs, {c.View, 100, 1000});
  EXPECT_EQ(Describe(layout, pairs), c.Expected);
}

// Must stay above LayoutCases, which copies it while the file's globals are initialised in order
// of definition.
const std::vector<TEventRecord> ClosedRun = {Event(0, "start"),        Event(10, "device-lost"),
                                             Event(20, "device-back"), Event(30, "paused"),
                                             Event(40, "resumed"),     Event(50, "stop")};

// A span ends at its closing event, else at the stop, else at the pair's last key, and is then
// clipped to the view. An outage from 10 s with a stop at 50 s gives 200-600 even though the last
// key is 80; a pause from 30 s without a stop runs to that key, 400-900. After a cut, open spans
// end at the resumed event's time less hole_s: 70 - 40 = 30 s, pixel 400. Markers outside the view
// are dropped, but a span that only touches its edge stays, with no width.
const TLayoutCase LayoutCases[] = {
    {"ClosedOutageAndPause",
     {ClosedRun},
     {50.0},
     {0, 100},
     "p0 start 100, p0 device-lost 200, p0 device-back 300, p0 paused 400, p0 resumed 500, "
     "p0 stop 600, p0 outage 200-300, p0 pause 400-500, "},
    {"OutageNotClosedRunsToTheStop",
     {{Event(0, "start"), Event(10, "device-lost"), Event(50, "stop")}},
     {80.0},
     {0, 100},
     "p0 start 100, p0 device-lost 200, p0 stop 600, p0 outage 200-600, "},
    {"PauseNotClosedRunsToTheLastPoint",
     {{Event(0, "start"), Event(30, "paused")}},
     {80.0},
     {0, 100},
     "p0 start 100, p0 paused 400, p0 pause 400-900, "},
    {"ASecondLossWhileAwayAndABackWithoutLossChangeNothing",
     {{Event(5, "device-back"), Event(10, "device-lost"), Event(15, "device-lost"),
       Event(20, "device-back")}},
     {30.0},
     {0, 100},
     "p0 device-back 150, p0 device-lost 200, p0 device-lost 250, p0 device-back 300, "
     "p0 outage 200-300, "},
    {"ZoomedViewCutsSpansAtItsEdgesAndLeavesOutOtherMarkers",
     {ClosedRun},
     {50.0},
     {15, 35},
     "p0 device-back 350, p0 paused 850, p0 outage 100-350, p0 pause 850-1100, "},
    {"EventsOutsideTheViewAreNotShownButAnOpenOutageReachesIn",
     {{Event(0, "start"), Event(10, "device-lost"), Event(20, "note")}},
     {200.0},
     {100, 200},
     "p0 outage 100-1100, "},
    {"SpanEndingAtTheViewsLeftEdgeStillShows",
     {ClosedRun},
     {50.0},
     {20, 30},
     "p0 device-back 100, p0 paused 1100, p0 outage 100-100, p0 pause 1100-1100, "},
    {"SeveralPairsEachTheirOwn",
     {{Event(0, "start"), Event(10, "device-lost")},
      {Event(0, "start"), Event(20, "paused"), Event(30, "resumed"), Event(40, "custom")}},
     {30.0, 60.0},
     {0, 100},
     "p0 start 100, p0 device-lost 200, p1 start 100, p1 paused 300, p1 resumed 400, "
     "p1 custom 500, p0 outage 200-400, p1 pause 300-400, "},
    {"NoEventsNoMarks", {{}}, {50.0}, {0, 100}, ""},
    {"AlarmToTheClearOfItsRule",
     {{Event(0, "start"), Event(10, "alarm", TemperatureHigh), Event(30, "clear", TemperatureHigh),
       Event(50, "stop")}},
     {50.0},
     {0, 100},
     "p0 start 100, p0 alarm 200, p0 clear 400, p0 stop 600, p0 alarm 200-400, "},
    {"AlarmNotClearedRunsToTheStop",
     {{Event(10, "alarm", TemperatureHigh), Event(50, "stop")}},
     {80.0},
     {0, 100},
     "p0 alarm 200, p0 stop 600, p0 alarm 200-600, "},
    {"AlarmNotClearedNorStoppedRunsToTheLastPoint",
     {{Event(30, "alarm", VoltageLow)}},
     {80.0},
     {0, 100},
     "p0 alarm 400, p0 alarm 400-900, "},
    {"TwoRulesOverlapEachToItsOwnClear",
     {{Event(10, "alarm", TemperatureHigh), Event(20, "alarm", VoltageLow),
       Event(30, "clear", TemperatureHigh), Event(40, "clear", VoltageLow)}},
     {50.0},
     {0, 100},
     "p0 alarm 200, p0 alarm 300, p0 clear 400, p0 clear 500, p0 alarm 200-400, "
     "p0 alarm 300-500, "},
    {"ClearWithoutAlarmAndAlarmOfAnActiveRuleMakeNoSpan",
     {{Event(5, "clear", TemperatureHigh), Event(10, "alarm", TemperatureHigh),
       Event(15, "alarm", TemperatureHigh), Event(20, "clear", VoltageLow),
       Event(30, "clear", TemperatureHigh), Event(40, "clear", TemperatureHigh)}},
     {50.0},
     {0, 100},
     "p0 clear 150, p0 alarm 200, p0 alarm 250, p0 clear 300, p0 clear 400, p0 clear 500, "
     "p0 alarm 200-400, "},
    {"AlarmWithinAnOutageHasBothSpans",
     {{Event(10, "device-lost"), Event(20, "alarm", "rule=device-lost value=10.0 limit=10.0"),
       Event(30, "device-back"), Event(30, "clear", "rule=device-lost duration_s=10.0")}},
     {50.0},
     {0, 100},
     "p0 device-lost 200, p0 alarm 300, p0 device-back 400, p0 clear 400, p0 outage 200-400, "
     "p0 alarm 300-400, "},
    // record --resume after a cut: its resumed event closes no pause of its own...
    {"AResumeAfterACutShadesNothing",
     {{Event(0, "start"), Event(20, "stop"), Event(60, "resumed", "after=cut hole_s=40.0")}},
     {80.0},
     {0, 100},
     "p0 start 100, p0 stop 300, p0 resumed 700, "},
    // ...and a span the cut left open ends where the hole begins, not across it.
    {"SpansOpenAtACutEndBeforeTheHole",
     {{Event(0, "start"), Event(10, "device-lost"), Event(20, "paused"),
       Event(70, "resumed", "after=cut hole_s=40.0"), Event(80, "device-back"), Event(85, "paused"),
       Event(90, "resumed")}},
     {95.0},
     {0, 100},
     "p0 start 100, p0 device-lost 200, p0 paused 300, p0 resumed 800, p0 device-back 900, "
     "p0 paused 950, p0 resumed 1000, p0 outage 200-400, p0 pause 300-400, p0 pause 950-1000, "},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. These tests are listed under Cases/EventLayout, apart from the plain
// EventLayout test below.
INSTANTIATE_TEST_SUITE_P(Cases, EventLayout, testing::ValuesIn(LayoutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(EventLayout, MarkerNearTheMouseComesFirst) {
  const std::vector<TEventRecord> events = {Event(10, "note"), Event(10.6, "note"),
                                            Event(30, "note")};
  const TPairEvents pair{events, 30.0};
  // Here the plot starts at pixel 0 with 10 pixels to the second, so the markers stand at 100, 106
  // and 300.
  const TEventLayout layout = LayOutEvents({&pair, 1}, {{0, 100}, 0, 1000});
  // From 105 the markers are 5 and 1 pixels away. Both are found, so the reach includes its limit,
  // and the nearer one comes first although it is later in the run.
  const std::vector<TEventMarker> near = MarkersNear(layout, 105, 5);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].Index, 1);
  EXPECT_EQ(near[1].Index, 0);
  EXPECT_TRUE(MarkersNear(layout, 200, 5).empty());
}

TEST(EventKinds, EachClassHasItsOwnColour) {
  const char* kinds[] = {"start", "device-lost", "paused",       "note",
                         "alarm", "clear",       "something-new"};
  std::vector<QRgb> colours;
  // rgb() leaves out the alpha, so two classes that differ only in transparency would fail. The
  // kind "something-new" shows that an unknown kind still gets a colour unlike the others.
  for (const char* kind : kinds) colours.push_back(EventClassColor(ClassOfEvent(kind)).rgb());
  for (std::size_t i = 0; i < colours.size(); ++i)
    for (std::size_t j = i + 1; j < colours.size(); ++j)
      EXPECT_NE(colours[i], colours[j]) << kinds[i] << " and " << kinds[j];
  // The second kind of each couple shares the class of the first, which is why the list above
  // names only one of them.
  EXPECT_EQ(ClassOfEvent("stop"), TEventClass::Run);
  EXPECT_EQ(ClassOfEvent("device-back"), TEventClass::Device);
  EXPECT_EQ(ClassOfEvent("resumed"), TEventClass::Pause);
  // An alarm's span is not mistaken for an outage's or a pause's.
  EXPECT_NE(ShadeColor(TShadeKind::Alarm).rgba(), ShadeColor(TShadeKind::Outage).rgba());
  // Shades are compared with rgba(), so here a different alpha alone is enough.
  EXPECT_NE(ShadeColor(TShadeKind::Alarm).rgba(), ShadeColor(TShadeKind::Pause).rgba());
}

TEST(EventElapsed, WrittenToTheTenthUnwrapped) {
  // The day part appears only from 24 hours on: 93,784.5 s is one day and 7,384.5 s, which leaves
  // 02:03:04.5.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00:00:00.0"},
      {59'990, "00:00:59.9"},  // cut, as the events file writes it
      {3'723'400, "01:02:03.4"},
      {93'784'500, "1 d 02:03:04.5"},
      {(10LL * 86400 + 5) * 1000, "10 d 00:00:05.0"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatElapsedTenths(ms), text) << ms;
}

// What the tooltip's rich text shows once Qt has read it.
QString Rendered(const QStringList& lines) {
  // Reading the HTML drops tags and decodes entities, so a "<b>" that was not escaped would be
  // missing from the plain text.
  QTextDocument document;
  document.setHtml(ToolTipHtml(lines));
  return document.toPlainText();
}

// Covers the C0 range, DEL and C1. A line feed counts as well, so callers join lines with nothing
// between them. U+202E lies outside these ranges; the expected lines check it instead.
bool HasControlCharacters(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
  });
}

struct TNoteCase {
  const char* Name;
  std::string Text;
  QStringList Lines;  // as shown, the elapsed time and the date aside
};

class HostileNote : public testing::TestWithParam<TNoteCase> {};

TEST_P(HostileNote, IsShownAsPlainLines) {
  const TNoteCase& c = GetParam();
  TEventRecord note = Event(93'784.5, "note", c.Text);
  note.HasTime = true;
  // In UTC this is still 23:15:09.3 on the 25th. The offset of one hour carries it past midnight,
  // so a date taken without the offset would show the wrong day.
  note.UtcMs = 1'798'240'509'300;  // 2026-12-26T00:15:09.3+01:00
  note.UtcOffsetS = 3600;
  // The source name holds angle brackets because it passes through the same HTML as the note.
  const QStringList lines = EventToolTipLines(note, QStringLiteral("run <1>.log"));
  // Stops the test here if a head line is missing, since the next checks index the first three
  // lines.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "note  run <1>.log");
  EXPECT_EQ(lines[1], "Elapsed 1 d 02:03:04.5");
  EXPECT_EQ(lines[2], "2026-12-26T00:15:09.3+01:00");
  EXPECT_EQ(lines.mid(3), c.Lines);
  // Qt shows exactly these lines: nothing in them was read as markup.
  const QString shown = Rendered(lines);
  // Runs of blanks must survive as well: the tab case expects four in a row, which plain HTML
  // would fold into one.
  EXPECT_EQ(shown, lines.join(QLatin1Char('\n')));
  EXPECT_FALSE(HasControlCharacters(lines.join(QString())));
  for (const QString& line : lines) EXPECT_LE(line.size(), MaxShownLineChars + 30);
}

// Text wraps at 80 units. In the blank case 70 + 1 + 20 = 91 is too long, so the line breaks at
// the blank, which is dropped; 100 letters without a blank are cut into 80 and 20. "\r\n" counts
// as one break, and each byte that is not UTF-8 becomes one U+FFFD.
const TNoteCase NoteCases[] = {
    {"Html",
     "<b>bold</b> &amp; <img src=\"x\"><script>alert(1)</script>",
     {"<b>bold</b> &amp; <img src=\"x\"><script>alert(1)</script>"}},
    {"LineBreaksOfEveryKind", "one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}},
    {"TabsAndEscapeSequences",
     "\x1b[31mred\x1b[0m\tend\a\x7f",
     {"\\x1B[31mred\\x1B[0m    end\\x07\\x7F"}},
    {"CharactersThatReorderText", "abc\u202Egnp.exe", {"abc\\u202Egnp.exe"}},
    {"NotUtf8", "bad \xff\xfe end", {QStringLiteral("bad \uFFFD\uFFFD end")}},
    {"LongLineWrappedAtABlank",
     std::string(70, 'a') + " " + std::string(20, 'b'),
     {QString(70, 'a'), QString(20, 'b')}},
    {"LongWordCut", std::string(100, 'w'), {QString(80, 'w'), QString(20, 'w')}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileNote, testing::ValuesIn(NoteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HostileNote, TenThousandCharactersAreCutToATooltipsSize) {
  // Both texts have 10,000 characters, but the first is a single line and the second 2,000 short
  // ones, so the limit on characters and the limit on lines are both put to the test.
  for (const std::string& text : {std::string(10'000, 'x'), [] {
                                    std::string lines;
                                    for (int i = 0; i < 2'000; ++i) lines += "line\n";
                                    return lines;
                                  }()}) {
    const QStringList lines = ShownEventText(text);
    qsizetype shown = 0;
    // The last line is the note on what was left out, so it does not count as shown text. It is
    // also the extra line allowed below.
    for (const QString& line : lines.mid(0, lines.size() - 1)) shown += line.size();
    EXPECT_LE(lines.size(), MaxShownLines + 1);
    EXPECT_LE(shown, MaxShownChars);
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(lines.back().startsWith("... (")) << lines.back().toStdString();
    // Every character is either shown or counted as left out.
    const qsizetype left = lines.back().mid(5).section(QLatin1Char(' '), 0, 0).toLongLong();
    // Line breaks are taken off the total because they are never part of a shown line: the second
    // text needs only 10,000 - 2,000 = 8,000. The sum may be higher, as the count may include
    // them.
    EXPECT_GE(shown + left,
              static_cast<qsizetype>(text.size()) - std::count(text.begin(), text.end(), '\n'));
  }
}

// Characters beyond the first plane are two UTF-16 units: no cut or wrap splits one.
TEST(HostileNote, CharactersAreNeverCutInHalf) {
  // The "a" is unit 0 and the fortieth character takes units 79 and 80, so a plain cut after 80
  // units would go through it.
  std::string text = "a";  // one unit ahead: the wraps at 80 units fall inside characters
  for (int i = 0; i < 401; ++i) text += "\xF0\x9F\x99\x82";  // U+1F642
  const QStringList lines = ShownEventText(text);
  ASSERT_GT(lines.size(), 2);
  for (const QString& line : lines.mid(0, lines.size() - 1)) {
    // front() and back() below need a line that is not empty.
    ASSERT_FALSE(line.isEmpty());
    // A split leaves the high half at the end of one line and the low half at the start of the
    // next; both sides are checked.
    EXPECT_FALSE(line.back().isHighSurrogate());
    EXPECT_FALSE(line.front().isLowSurrogate());
  }
}

TEST(HostileNote, ShortNoteIsNotCut) {
  EXPECT_EQ(ShownEventText("just this"), QStringList{"just this"});
  // A text of exactly the maximum length is still whole. The division counts the full lines of 80
  // and the 1 is the partly filled last line, so this expects a MaxShownChars that is not a
  // multiple of 80.
  EXPECT_EQ(ShownEventText(std::string(MaxShownChars, 'y')).size(), MaxShownChars / 80 + 1);
}

struct TAlarmTipCase {
  const char* Name;
  const char* Kind;
  // Blanks separate the fields, so a blank inside a value is still written as \x20 here and is
  // decoded only when the field is read.
  std::string Text;  // as read from the file, unescaped once
  QStringList Lines;
};

class AlarmToolTip : public testing::TestWithParam<TAlarmTipCase> {};

TEST_P(AlarmToolTip, TellsTheRuleInWordsAsPlainText) {
  const TAlarmTipCase& c = GetParam();
  // No source name is given, so the first line is the kind alone. The record has no time of day
  // either, but a line saying so keeps the head at three lines.
  const QStringList lines = EventToolTipLines(Event(231, c.Kind, c.Text));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], c.Kind);
  EXPECT_EQ(lines.mid(3), c.Lines);
  EXPECT_EQ(Rendered(lines), lines.join(QLatin1Char('\n')));
  EXPECT_FALSE(HasControlCharacters(lines.join(QString())));
}

// The rule decides the unit and the wording: °C or V with above or below, seconds for no-data and
// device-lost. An unknown rule gets neither, just value and limit. A missing field shows as "?",
// and a why= field gets its own line. Fields are decoded first and made harmless after: \x1b in
// the file becomes a real escape character, which is then shown as the text \x1B.
const TAlarmTipCase AlarmTipCases[] = {
    {"HighLimit",
     "alarm",
     std::string(TemperatureHigh),
     {"temperature-high: 31.2 °C above 30.0 °C"}},
    {"LowLimit", "alarm", std::string(VoltageLow), {"voltage-low: 0.912 V below 1.000 V"}},
    {"NoData",
     "alarm",
     "rule=no-data value=31.0 limit=30.0",
     {"no-data: no data for 31.0 s, limit 30.0 s"}},
    {"ClearWhenTheRunEnded",
     "clear",
     "rule=temperature-high duration_s=12.5 worst=31.8 limit=30.0 why=the\\x20run\\x20ended",
     {"temperature-high: back inside after 12.5 s, worst 31.8 °C, limit 30.0 °C", "the run ended"}},
    {"MissingFieldsAreMarked",
     "clear",
     "rule=device-lost",
     {"device-lost: cleared after ? s, worst ? s, limit ? s"}},
    {"WithoutARuleTheTextAsItIs", "alarm", "value=<b>1</b>", {"value=<b>1</b>"}},
    // Anyone can write the events file: its fields stay text, their escapes harmless.
    {"HostileFields",
     "alarm",
     "rule=<img\\x20src=x> value=31.2\\x1b[2J\u202e limit=<b>30</b>",
     {"<img src=x>: 31.2\\x1B[2J\\u202E, limit <b>30</b>"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AlarmToolTip, testing::ValuesIn(AlarmTipCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(EventToolTip, EventWithoutTimeOrTextSaysSo) {
  const QStringList lines = EventToolTipLines(Event(5, "device-lost"));
  // The missing time gets a line of its own, while the empty text adds none, not even a blank one.
  EXPECT_EQ(lines, (QStringList{"device-lost", "Elapsed 00:00:05.0", "Time of day not known"}));
}

}  // namespace
