// Arbitrary bytes as an events file: every problem names the file, the events come sorted
// with kinds of the kind's letters, and each event written back as a line reads back the
// same. The bytes are also an escaped text (unescaping is the inverse of escaping for UTF-8)
// and a local time (one that reads is the instant Qt's calendar makes of it, and is written
// and read back as that instant).

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "EventLines.h"
#include "FuzzSupport.h"

namespace {

bool IsUtf8(std::string_view text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return decoded.toUtf8() == QByteArray(text.data(), static_cast<qsizetype>(text.size())) &&
         !decoded.contains(QChar::ReplacementCharacter);
}

std::int64_t FloorTenth(std::int64_t ms) {
  return ms / 100 * 100 - (ms % 100 < 0 ? 100 : 0);
}

// Elapsed seconds to the millisecond, as a hand-written file may have them.
std::string ElapsedField(std::int64_t ms) {
  std::string fraction = std::to_string(ms % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(ms / 1000) + '.' + fraction;
}

void CheckEvents(std::string_view bytes) {
  const TEventsRead read = ParseEventsText(bytes, "f.events");
  FUZZ_CHECK(read.Exists);
  FUZZ_CHECK(read.Problems.size() <= 22);
  for (const std::string& problem : read.Problems) FUZZ_CHECK(problem.rfind("f.events", 0) == 0);
  const std::int64_t lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
  for (std::size_t i = 0; i < read.Events.size(); ++i) {
    const TEventRecord& event = read.Events[i];
    if (i > 0) FUZZ_CHECK(read.Events[i - 1].ElapsedMs <= event.ElapsedMs);
    FUZZ_CHECK(event.ElapsedMs >= 0 && event.Line >= 1 && event.Line <= lines);
    FUZZ_CHECK(!event.Kind.empty() && event.Kind.size() <= 64);
    FUZZ_CHECK(std::all_of(event.Kind.begin(), event.Kind.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }));
    // Written back, as the writer writes a line, it reads as it was.
    if (!IsUtf8(event.Text) || event.Text.size() > MaxEventLineBytes / 8) continue;
    const std::string line =
        ElapsedField(event.ElapsedMs) + '\t' +
        (event.HasTime ? FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS) : std::string("-")) +
        '\t' + event.Kind + '\t' + EscapeEventText(event.Text) + '\n';
    const TEventsRead again = ParseEventsText(EventsHeaderLine() + '\n' + line, "g.events");
    FUZZ_CHECK(again.Problems.empty() || !event.HasTime);
    if (!again.Problems.empty()) continue;  // a time beyond the years that are written
    FUZZ_CHECK(again.Events.size() == 1);
    const TEventRecord& back = again.Events[0];
    FUZZ_CHECK(back.ElapsedMs == event.ElapsedMs && back.Kind == event.Kind);
    FUZZ_CHECK(back.Text == event.Text && back.HasTime == event.HasTime);
    if (event.HasTime)
      FUZZ_CHECK(back.UtcMs == FloorTenth(event.UtcMs) && back.UtcOffsetS == event.UtcOffsetS);
  }
  if (const TEventRecord* start = read.Start()) FUZZ_CHECK(start->Kind == EventKind::Start);
}

void CheckText(std::string_view bytes) {
  const std::string escaped = EscapeEventText(bytes);
  FUZZ_CHECK(escaped.find_first_of("\t\n\r") == std::string::npos);
  FUZZ_CHECK(std::none_of(escaped.begin(), escaped.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  }));
  if (IsUtf8(bytes)) FUZZ_CHECK(UnescapeEventText(escaped) == bytes);
  // Whatever stands in a file unescapes without harm, and a start's fields likewise.
  const std::string unescaped = UnescapeEventText(bytes);
  FUZZ_CHECK(unescaped.size() <= bytes.size() * 2);
  (void)EventTextField(bytes, "serial");
  const std::string limited = LimitEventText(bytes);
  FUZZ_CHECK(bytes.substr(0, limited.size()) == limited);
}

void CheckTime(std::string_view bytes) {
  std::int64_t utcMs = 0;
  int offset = 0;
  if (!ParseLocalTime(bytes, utcMs, offset)) return;
  FUZZ_CHECK(offset % 60 == 0 && offset >= -14 * 3600 && offset <= 14 * 3600);
  // The calendar against Qt's.
  const auto digits = [bytes](std::size_t at, std::size_t count) {
    return std::stoi(std::string(bytes.substr(at, count)));
  };
  const QDateTime model(QDate(digits(0, 4), digits(5, 2), digits(8, 2)),
                        QTime(digits(11, 2), digits(14, 2), digits(17, 2)), QTimeZone(offset));
  FUZZ_CHECK(model.isValid() &&
             model.toMSecsSinceEpoch() == utcMs / 1000 * 1000 - (utcMs % 1000 < 0 ? 1000 : 0));
  const std::string written = FormatTimeWithOffset(utcMs, offset);
  // Four-digit years are written as they were read; the first and last year may step out.
  const int year = std::stoi(std::string(bytes.substr(0, 4)));
  if (year < 2 || year > 9998) return;
  std::int64_t back = 0;
  int backOffset = 0;
  FUZZ_CHECK(ParseLocalTime(written, back, backOffset));
  FUZZ_CHECK(back == FloorTenth(utcMs) && backOffset == offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckEvents(bytes);
  CheckText(bytes);
  CheckTime(bytes);
  return 0;
}
