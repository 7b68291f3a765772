/*
 * Writes and reads the tab-separated lines of the events file beside a log: elapsed time, local
 * time, kind and escaped text. FormatEventLine builds a line and MakeEventRecord the matching
 * record, both cutting times to tenths of a second. ReadEventsFile loads a bounded number of bytes
 * and hands them to ParseEventsText, which checks the fields, unescapes the text and returns the
 * events in order of elapsed time. Trouble with the file or a line goes into Problems as text; a
 * bad line is left out and the lines after it are still read.
 */
#include "EventLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "FileName.h"
#include "InOutError.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr int MaxUtcOffsetS = 14 * 3600;

// Rounds toward minus infinity where C++ division rounds toward zero, so that instants before 1970
// fall into the right tenth: FloorDiv(-50, 100) is -1, not 0. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The -1 lets UnescapeEventText test both digits before it combines them. Small letters read too,
// though EscapeEventText writes capitals.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte tells the length and each later byte carries six bits: U+00B0 gives 0xC0 | 2 =
// 0xC2, then 0x80 | 0x30 = 0xB0. The range is not checked here; the callers pass codes from toUcs4
// or values up to 0xFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsKindText(std::string_view kind) {
  if (kind.empty() || kind.size() > 64) return false;
  return std::all_of(kind.begin(), kind.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Digits only, exactly count of them.
bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  // Tested first, so a caller may ask past the end of a short text and simply gets false. The
  // callers ask for four digits at most, which an int holds easily.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table; ParseLocalTime tests it earlier in the same
// condition, which stops there for a bad month.
int DaysInMonth(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (as QDate counts).
std::int64_t DaysSinceEpoch(int year, int month, int day) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day is the last day of its year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // The calendar repeats every 400 years, or 146097 days. FloorDiv keeps yearOfEra within 0 to 399
  // for negative years too.
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 155 / 5 = 31
  // for April, 308 / 5 = 61 for May.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the count from 0000-03-01 to 1970-01-01. That date itself has era 4, yearOfEra 369
  // and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// "754.2", "754", "754.25": seconds to the millisecond at most.
bool ParseElapsed(std::string_view text, std::int64_t& ms) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  // Twelve digits at most keep seconds * 1000 well within 64 bits.
  if (whole.empty() || whole.size() > 12) return false;
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  // from_chars accepts a minus sign and stops quietly at the first character that is no digit, so
  // both the sign and the end are checked.
  if (error != std::errc() || end != whole.data() + whole.size() || seconds < 0) return false;
  std::int64_t fraction = 0;
  if (dot != std::string_view::npos) {
    const std::string_view decimals = text.substr(dot + 1);
    if (decimals.empty() || decimals.size() > 3) return false;
    int digits = 0;
    if (!ReadDigits(decimals, 0, decimals.size(), digits)) return false;
    fraction = digits;
    // Pads to thousandths: the "2" of "754.2" becomes 200, which gives 754200 ms.
    for (std::size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
  }
  ms = seconds * 1000 + fraction;
  return true;
}

// A field of a line that did not read, as a message shows it: its start, escaped, in quotes.
// Appended piece by piece: "\"" + std::string&& trips a false -Wrestrict of GCC 12 at -O2.
std::string Quoted(std::string_view field) {
  std::string out = "\"";
  // The cut at 40 bytes may split a UTF-8 character; EscapeEventText turns the broken piece into
  // U+FFFD, so the message stays valid UTF-8.
  out += EscapeEventText(field.substr(0, 40));
  out += '"';
  return out;
}

}  // namespace

// "run.log" gives "run.events". Any other ending, ".LOG" included since case counts, stays and
// gets ".events" after it.
QString EventsPathFor(const QString& logPath) {
  if (logPath.endsWith(QLatin1String(".log")))
    return logPath.left(logPath.size() - 4) + QLatin1String(".events");
  return logPath + QLatin1String(".events");
}

// Makes a text fit one field of one line, which a raw tab or line end would split. The backslash
// is doubled so that UnescapeEventText can tell it from the start of an escape.
std::string EscapeEventText(std::string_view text) {
  // Through QString: bytes that are not UTF-8 become U+FFFD, so the file stays UTF-8.
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::string out;
  out.reserve(text.size());
  // Whole code points, because AppendUtf8 cannot join the two halves of a surrogate pair.
  const QList<uint> codes = decoded.toUcs4();
  for (const uint code : codes) {
    const auto c = static_cast<char32_t>(code);
    switch (c) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    // The remaining control characters, all below 0xA0, fit in two hex digits: U+001B becomes
    // \x1B.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += "\\x";
      out += HexDigits[(c >> 4) & 0xF];
      out += HexDigits[c & 0xF];
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Works in one pass from the left, so a doubled backslash followed by t gives a backslash and a t,
// not a tab. A lone backslash at the end is kept.
std::string UnescapeEventText(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c != '\\' || i + 1 >= escaped.size()) {
      out += c;
      continue;
    }
    const char next = escaped[i + 1];
    switch (next) {
      case '\\':
        out += '\\';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 'x':
        // The second digit stands at i + 3 and must exist. The value is a code point, not a byte:
        // \x85 gives the two UTF-8 bytes of U+0085, the character that was escaped.
        if (i + 3 < escaped.size() + 0 && HexValue(escaped[i + 2]) >= 0 &&
            HexValue(escaped[i + 3]) >= 0) {
          AppendUtf8(
              out, static_cast<char32_t>(HexValue(escaped[i + 2]) * 16 + HexValue(escaped[i + 3])));
          i += 3;
          continue;
        }
        break;
      default:
        break;
    }
    // An unknown or incomplete escape stays as written: the backslash goes out here and the next
    // pass copies what follows it.
    out += c;
  }
  return out;
}

std::string LimitEventText(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character begins at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Reached at the first byte of the character after the last one allowed, so the cut never
      // splits a character and a text of exactly the limit comes back whole.
      if (chars == static_cast<std::size_t>(MaxEventTextChars))
        return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string FormatTimeWithOffset(std::int64_t utcMs, int utcOffsetS) {
  // Cut to the tenth before anything is formatted, so the seconds and the digit after the point
  // agree: 1250 ms gives 12 tenths, second 1 and digit 2.
  const std::int64_t tenths = FloorDiv(utcMs, 100);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(tenths * 100, QTimeZone(utcOffsetS));
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  // The remainder by FloorDiv stays within 0 to 9 before 1970 too: -1 tenths gives -1 + 10 = 9.
  text += QLatin1Char('.') + QString::number(tenths - FloorDiv(tenths, 10) * 10);
  const int offsetMinutes = utcOffsetS / 60;
  // The sign is written once, apart from the numbers: -12600 s is -210 minutes, written "-03:30".
  const int absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  text += QStringLiteral("%1%2:%3")
              .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(absolute / 60, 2, 10, QLatin1Char('0'))
              .arg(absolute % 60, 2, 10, QLatin1Char('0'));
  return text.toStdString();
}

std::string FormatLocalTime(std::int64_t utcMs) {
  const std::int64_t tenths = FloorDiv(utcMs, 100);
  // The offset in force at that instant, not the present one, so a winter event keeps its winter
  // offset when it is formatted in summer.
  const int offset = QDateTime::fromMSecsSinceEpoch(tenths * 100).offsetFromUtc();
  return FormatTimeWithOffset(utcMs, offset);
}

// utcMs and utcOffsetS are set only when the whole text reads; on false they keep their values.
bool ParseLocalTime(std::string_view text, std::int64_t& utcMs, int& utcOffsetS) {
  // YYYY-MM-DDTHH:MM:SS[.f{1,3}](Z|+HH:MM|-HH:MM)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size test stands before the first direct index. Twenty characters are the shortest form:
  // nineteen up to the seconds, and "Z".
  if (!ReadDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !ReadDigits(text, 5, 2, month) || text[7] != '-' || !ReadDigits(text, 8, 2, day) ||
      text[10] != 'T' || !ReadDigits(text, 11, 2, hour) || text[13] != ':' ||
      !ReadDigits(text, 14, 2, minute) || text[16] != ':' || !ReadDigits(text, 17, 2, second))
    return false;
  std::size_t at = 19;
  int fractionMs = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    while (at + 1 + digits < text.size() && text[at + 1 + digits] >= '0' &&
           text[at + 1 + digits] <= '9')
      ++digits;
    // More than three decimals are refused, not cut.
    if (digits < 1 || digits > 3) return false;
    int value = 0;
    ReadDigits(text, at + 1, digits, value);
    for (std::size_t i = digits; i < 3; ++i) value *= 10;
    fractionMs = value;
    at += 1 + digits;
  }
  int offset = 0;
  if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
    offset = 0;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int offsetHours = 0, offsetMinutes = 0;
    if (!ReadDigits(text, at + 1, 2, offsetHours) || !ReadDigits(text, at + 4, 2, offsetMinutes) ||
        offsetMinutes > 59)
      return false;
    // "+02:00" gives 7200 and "-03:30" gives -12600. The hours have no check of their own; the
    // limit on the whole offset covers them.
    offset = (offsetHours * 60 + offsetMinutes) * 60 * (text[at] == '-' ? -1 : 1);
    // The offsets a time zone has; beyond them QTimeZone makes no zone and no instant.
    if (offset > MaxUtcOffsetS || offset < -MaxUtcOffsetS) return false;
  } else {
    return false;
  }
  // By the calendar's own rules rather than through QDateTime: a year of events is read
  // with the log, and a QDateTime in a zone of its own costs most of a line's time.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  // Local time less its offset is UTC: 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
  const std::int64_t seconds =
      DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  utcMs = seconds * 1000 + fractionMs;
  utcOffsetS = offset;
  return true;
}

std::string FormatElapsedSeconds(std::int64_t elapsedMs) {
  // Cut, not rounded, and negative times count as zero: 754290 ms gives "754.2", -5 ms gives
  // "0.0".
  const std::int64_t tenths = std::max<std::int64_t>(0, elapsedMs) / 100;
  return std::to_string(tenths / 10) + '.' + static_cast<char>('0' + tenths % 10);
}

std::string EventsHeaderLine() {
  // The colon after the number is where ParseEventsText stops reading the version.
  return std::string(EventsHeaderPrefix) + std::to_string(EventsFormatVersion) +
         ": elapsed_s\tlocal_time\tkind\ttext";
}

// Returns the line without a line end. With no known start the second field is "-", which
// ParseEventsText reads as an event without a date.
std::string FormatEventLine(std::int64_t elapsedMs, bool hasStart, std::int64_t startUtcMs,
                            std::string_view kind, std::string_view text) {
  std::string line = FormatElapsedSeconds(elapsedMs);
  line += '\t';
  // The elapsed time is the record; the date beside it follows from the start.
  line += hasStart ? FormatLocalTime(startUtcMs + elapsedMs) : std::string("-");
  line += '\t';
  // Written unescaped, so the caller must pass a kind that IsKindText accepts: a tab in it would
  // shift the fields, and other characters would make the reader drop the line.
  line += kind;
  line += '\t';
  line += EscapeEventText(text);
  return line;
}

TEventRecord MakeEventRecord(std::int64_t elapsedMs, bool hasStart, std::int64_t startUtcMs,
                             std::string_view kind, std::string_view text) {
  TEventRecord event;
  // Cut as FormatElapsedSeconds cuts it, so the record holds the time its line shows: 754290
  // becomes 754200.
  event.ElapsedMs = std::max<std::int64_t>(0, elapsedMs) / 100 * 100;
  event.HasTime = hasStart;
  if (hasStart) {
    // Added first and cut afterwards, as in FormatEventLine: start 50 and elapsed 60 give 110, cut
    // to 100, where cutting each beforehand would give 0.
    event.UtcMs = FloorDiv(startUtcMs + elapsedMs, 100) * 100;
    event.UtcOffsetS = QDateTime::fromMSecsSinceEpoch(event.UtcMs).offsetFromUtc();
  }
  event.Kind = std::string(kind);
  event.Text = std::string(text);
  return event;
}

// Makes one word of a text of pairs separated by blanks, so a blank in the value becomes \x20. The
// key goes in as it is and must hold no blank or '='. FormatEventLine escapes the text once more
// for the file; ParseEventsText and EventTextField each undo one layer.
std::string EventTextPair(std::string_view key, std::string_view value) {
  std::string out(key);
  out += '=';
  for (const char c : EscapeEventText(value)) {
    if (c == ' ')
      out += "\\x20";
    else
      out += c;
  }
  return out;
}

// Returns the value of the first pair with this key. A missing key and an empty value both give an
// empty string.
std::string EventTextField(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(at, end - at);
    // The '=' must follow the key directly, so "unit" does not match "units=2". The size test
    // keeps that index inside the pair.
    if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
      return UnescapeEventText(pair.substr(key.size() + 1));
    at = end + 1;
  }
  return {};
}

// The pointer leads into Events and holds only while that vector is unchanged; null when no start
// event was read.
const TEventRecord* TEventsRead::Start() const {
  const auto start = std::find_if(Events.begin(), Events.end(), [](const TEventRecord& event) {
    return event.Kind == EventKind::Start;
  });
  return start == Events.end() ? nullptr : &*start;
}

TEventsRead ParseEventsText(std::string_view bytes, const std::string& fileName) {
  TEventsRead result;
  result.Exists = true;
  auto problem = [&](std::int64_t line, const std::string& text) {
    // A file of junk would otherwise give a message per line.
    constexpr std::size_t MaxProblems = 20;
    // The closing note brings the count from 20 to 21, after which neither branch applies and
    // further problems are dropped.
    if (result.Problems.size() < MaxProblems)
      result.Problems.push_back(fileName + " line " + std::to_string(line) + ": " + text);
    else if (result.Problems.size() == MaxProblems)
      result.Problems.push_back(fileName + ": further lines that do not read are not listed");
  };
  if (bytes.size() > MaxEventsFileBytes) {
    result.Problems.push_back(fileName + ": only the first " +
                              std::to_string(MaxEventsFileBytes >> 20) + " MiB are read");
    bytes = bytes.substr(0, MaxEventsFileBytes);
  }
  // Room for every line at once: the events are not moved while they are read.
  result.Events.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::int64_t lineNumber = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    // Moved on before the checks, so that each continue below goes to the next line.
    at = next;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > MaxEventLineBytes) {
      problem(lineNumber, "longer than " + std::to_string(MaxEventLineBytes) + " bytes");
      continue;
    }
    if (lineNumber == 1) {
      if (line.substr(0, EventsHeaderPrefix.size()) == EventsHeaderPrefix) {
        const std::string_view rest = line.substr(EventsHeaderPrefix.size());
        int version = 0;
        const auto [end2, error] = std::from_chars(rest.data(), rest.data() + rest.size(), version);
        if (error == std::errc() && end2 != rest.data() && version > 0) {
          result.Version = version;
          if (version > EventsFormatVersion)
            result.Problems.push_back(fileName + ": written in format " + std::to_string(version) +
                                      " by a later version; what this version knows is read");
          continue;
        }
      }
      // No continue here: the line goes on to be read as an event, so a file that merely lacks its
      // header does not lose its first one.
      result.Problems.push_back(fileName + ": not a Molvik events file (its first line is not \"" +
                                std::string(EventsHeaderPrefix) + "N\"); its lines are read");
    }
    if (line.empty() || line.front() == '#') continue;

    std::string_view fields[4];
    std::size_t count = 0, from = 0;
    // The first three fields end at a tab and the fourth takes the rest. A line that ends after
    // its kind leaves count at 3 and is accepted with an empty text.
    while (count < 4) {
      const std::size_t tab = count < 3 ? line.find('\t', from) : std::string_view::npos;
      const std::size_t stop = tab == std::string_view::npos ? line.size() : tab;
      fields[count++] = line.substr(from, stop - from);
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // A later version may add fields after the text: they are not this version's.
    if (count == 4) fields[3] = fields[3].substr(0, fields[3].find('\t'));
    if (count < 3) {
      problem(lineNumber, "not elapsed time, local time and kind separated by tabs");
      continue;
    }
    TEventRecord event;
    event.Line = lineNumber;
    if (!ParseElapsed(fields[0], event.ElapsedMs)) {
      problem(lineNumber, Quoted(fields[0]) + " is not an elapsed time in seconds");
      continue;
    }
    if (fields[1] != "-") {
      if (!ParseLocalTime(fields[1], event.UtcMs, event.UtcOffsetS)) {
        problem(lineNumber, Quoted(fields[1]) + " is not a date and time");
        continue;
      }
      event.HasTime = true;
    }
    if (!IsKindText(fields[2])) {
      problem(lineNumber, Quoted(fields[2]) + " is not a kind");
      continue;
    }
    event.Kind = std::string(fields[2]);
    if (count == 4) event.Text = UnescapeEventText(fields[3]);
    result.Events.push_back(std::move(event));
  }
  // Written in order but for a note given its own time: most files need no sort, and so no
  // sort's buffer of the events' size.
  const auto earlier = [](const TEventRecord& a, const TEventRecord& b) {
    return a.ElapsedMs < b.ElapsedMs;
  };
  // Stable, so that events with the same elapsed time keep their order in the file.
  if (!std::is_sorted(result.Events.begin(), result.Events.end(), earlier))
    std::stable_sort(result.Events.begin(), result.Events.end(), earlier);
  return result;
}

TEventsRead ReadEventsFile(const QString& path) {
  const QByteArray name = EncodeFileName(path);
  const std::string shown = name.toStdString();
  TEventsRead result;
  // Without waiting: a FIFO under the name must not hang the reader.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A log without events is no problem to report: Exists stays false and Problems empty.
    if (errno == ENOENT) return result;
    result.Exists = true;
    result.Problems.push_back(FileErrorText(shown, errno));
    return result;
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the file tested is the one that is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    result.Exists = true;
    result.Problems.push_back(shown + (folder ? ": is a folder, not an events file"
                                              : ": is not a regular file; it is not read"));
    return result;
  }
  std::string bytes;
  // One byte more than the limit, so that ParseEventsText can tell a file that is too long from
  // one that just fits, and report it.
  const std::size_t want = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), MaxEventsFileBytes + 1);
  bytes.resize(want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(fd, bytes.data() + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may change errno.
      const int error = errno;
      ::close(fd);
      result.Exists = true;
      result.Problems.push_back(FileErrorText(shown, error));
      return result;
    }
    // The file became shorter after fstat; what was read is kept and the buffer is trimmed to it
    // below.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return ParseEventsText(bytes, shown);
}
