#pragma once
// The events file beside a log: what happened during the run, one event a line, in plain
// UTF-8 that a person reads and a spreadsheet or awk splits at the tabs:
//
//   # Molvik events, format 1: elapsed_s<TAB>local_time<TAB>kind<TAB>text
//   0.0<TAB>2026-12-25T14:05:09.3+01:00<TAB>start<TAB>host=lab1 serial=4711 ...
//   754.2<TAB>2026-12-25T14:17:43.5+01:00<TAB>note<TAB>added the reagent
//
// The elapsed time is seconds since Start to the tenth, never wrapped; the local time is
// ISO 8601 with its UTC offset, or "-" where the start is not known. The text escapes
// backslashes and control characters, so any text stays on its line. Lines are in the order
// they were written, which a note given a time of its own can break: readers sort them.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int EventsFormatVersion = 1;
// The first line's beginning; the version follows it.
inline constexpr std::string_view EventsHeaderPrefix = "# Molvik events, format ";

// The kinds this version writes. A reader keeps kinds it does not know as they are.
namespace EventKind {
inline constexpr std::string_view Start = "start";
inline constexpr std::string_view Stop = "stop";
inline constexpr std::string_view DeviceLost = "device-lost";
inline constexpr std::string_view DeviceBack = "device-back";
inline constexpr std::string_view Paused = "paused";
inline constexpr std::string_view Resumed = "resumed";
inline constexpr std::string_view Note = "note";
}  // namespace EventKind

// A line longer than this is not read (a note is cut well below it when written).
inline constexpr std::size_t MaxEventLineBytes = std::size_t{128} << 10;
// A note keeps at most this many characters.
inline constexpr int MaxEventTextChars = 16384;
// Only this much of an events file is read: a year of events is a few megabytes.
inline constexpr std::size_t MaxEventsFileBytes = std::size_t{64} << 20;

struct TEventRecord {
  std::int64_t ElapsedMs = 0;  // to the tenth of a second as written
  bool HasTime = false;        // false: "-", the start is not known
  std::int64_t UtcMs = 0;      // the local time as an instant
  int UtcOffsetS = 0;          // the offset written with it
  std::string Kind;
  std::string Text;       // unescaped UTF-8
  std::int64_t Line = 0;  // line number in the file, from 1; 0 for an event not read
};

// The path of the events file of a log: "run.log" gives "run.events"; a name not ending in
// ".log" gets ".events" appended, so "a.csv" and "a.txt" never share one.
QString EventsPathFor(const QString& logPath);

// Backslash, tab, newline and carriage return as \\ \t \n \r; every other control character
// (C0, DEL and C1) as \xHH of its UTF-8 bytes' code point below 0x100; text that is not UTF-8
// is read as UTF-8 with U+FFFD for what is not.
std::string EscapeEventText(std::string_view text);
// The inverse; an escape that does not read is kept as it stands.
std::string UnescapeEventText(std::string_view escaped);
// The text cut to MaxEventTextChars characters (whole UTF-8 sequences), as a note is stored.
std::string LimitEventText(std::string_view text);

// "2026-12-25T14:05:09.3+01:00": the local time of utcMs, cut to the tenth, with the offset
// of that instant (the system's time zone, TZ).
std::string FormatLocalTime(std::int64_t utcMs);
// The same time in the offset written with it.
std::string FormatTimeWithOffset(std::int64_t utcMs, int utcOffsetS);
// Reads what FormatLocalTime writes (1 to 3 decimals or none, "Z" or an offset).
bool ParseLocalTime(std::string_view text, std::int64_t& utcMs, int& utcOffsetS);
// Seconds to the tenth: "754.2" (cut, never rounded up past the event).
std::string FormatElapsedSeconds(std::int64_t elapsedMs);

std::string EventsHeaderLine();
// One line without its end: elapsed, the local time (start + elapsed when the start is known,
// else "-"), kind and the escaped text.
std::string FormatEventLine(std::int64_t elapsedMs, bool hasStart, std::int64_t startUtcMs,
                            std::string_view kind, std::string_view text);

// The event as FormatEventLine writes it and a reader reads it back (Line 0).
TEventRecord MakeEventRecord(std::int64_t elapsedMs, bool hasStart, std::int64_t startUtcMs,
                             std::string_view kind, std::string_view text);

// The value of "key=value" in a start event's text of space-separated pairs (values escape
// their blanks as \x20); empty when absent.
std::string EventTextField(std::string_view text, std::string_view key);
// A pair for such a text, its blanks and backslashes escaped.
std::string EventTextPair(std::string_view key, std::string_view value);

struct TEventsRead {
  bool Exists = false;  // a file (or something else) is there under the name
  int Version = 0;      // 0: the first line is not an events file's
  // Sorted by elapsed time, lines of one time in file order.
  std::vector<TEventRecord> Events;
  // "run.events line 7: ..." for each line not read, and one for the file as a whole.
  std::vector<std::string> Problems;

  // The first start event, or null.
  const TEventRecord* Start() const;
};

// Reads an events file's text; fileName names it in the problems.
TEventsRead ParseEventsText(std::string_view bytes, const std::string& fileName);
// Reads the file at path: one that is missing gives an empty result without problems; a
// folder, a FIFO or a device is reported and not read (never waited on).
TEventsRead ReadEventsFile(const QString& path);
