#pragma once
// Recording on into an existing log (record --resume), after a power cut, a kill or a stop:
// what the log and its events file say of the run so far, where the resumed run's clock
// stands, and the events that mark the hole.
//
// The elapsed time goes on as if the run had never stopped: from the events file's start
// (the wall clock now minus the start), else from the last line's time plus the time since
// the log was last written; never below the last line's time. The events of a resumed run:
//   resumed    after=cut hole_s=7230.4 ended=Stop
//   torn-line  bytes=11 text=00:01:02\x202.5
// "after=cut" tells it from the end of a pause (a resumed event without it); hole_s is the
// time since the last line; ended the stop event's text of the run before, or "the run did
// not end cleanly".

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EventLines.h"

// The end of a file as a cut leaves it: the complete lines, and what follows the last LF.
struct TFileTail {
  std::int64_t Size = 0;
  std::int64_t CompleteBytes = 0;  // up to and with the last LF
  std::string Torn;                // the bytes after it, a line without its end
};
// Throws EInOutError when the file cannot be read, or when what follows the last LF is
// longer than a line can be (MaxLineBytes): that is no torn line, and nothing is cut.
TFileTail ReadFileTail(const QString& path);

struct TResumePoint {
  TFileTail Tail;
  std::int64_t Lines = 0;  // complete lines
  // The last complete line's time since the start, its days counted as the reader counts
  // them (TDayCounter); none without lines.
  std::optional<std::int64_t> LastLineMs;
  std::int64_t ModifiedUtcMs = 0;  // when the log was last written, on the system's clock
  // The events file's first start: its date and time and the unit's serial number.
  std::optional<std::int64_t> StartUtcMs;
  std::string Serial;
  // The text of the stop event that ended the run before (after the last start or resume);
  // none: it did not end cleanly.
  std::optional<std::string> LastStop;
  std::vector<std::string> EventsProblems;
};
// Reads the log at path up to its last complete line, and the events file beside it. Every
// complete line must read as a sample: anything else is not a log to record on into, and
// throws EInOutError naming the line.
TResumePoint ReadResumePoint(const QString& logPath);

struct TResumeTimes {
  std::int64_t ElapsedMs = 0;   // the resumed run's time now
  std::int64_t StartUtcMs = 0;  // its zero on the wall clock: the events' dates count from it
  std::int64_t HoleMs = 0;      // since the last line (since the start without one)
};
// nowUtcMs and modifiedUtcMs (the log's) on the run's wall clock.
TResumeTimes ResumeTimes(const TResumePoint& point, std::int64_t nowUtcMs,
                         std::int64_t modifiedUtcMs);

inline constexpr std::string_view TornLineEventKind = "torn-line";
inline constexpr std::string_view NotEndedCleanly = "the run did not end cleanly";
std::string ResumedEventText(std::int64_t holeMs, const std::optional<std::string>& lastStop);
// The bytes cut off, at most the first 200 of them shown.
std::string TornLineEventText(std::string_view torn);
// A resumed event that a resume after the program's end wrote, not the end of a pause.
bool IsResumeAfterCut(const TEventRecord& event);
// Its hole in milliseconds; 0 when it does not say.
std::int64_t ResumeHoleMs(const TEventRecord& event);

// "x.log was recorded from MV-000417, not from MV-000999: it is left as it is".
std::string OtherUnitText(const QString& logPath, const std::string& logSerial,
                          const std::string& unitSerial);
