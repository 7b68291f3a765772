/*
 * Works out from a log and its events file where a stopped recording can go on, and builds the
 * event texts and the refusal text for that. ReadResumePoint first has ReadFileTail split the log
 * at its last LF, then parses just the bytes before that split, then takes the start, the unit and
 * the last stop from the events. ResumeTimes turns that result and two wall-clock times into the
 * elapsed time, the zero and the hole. Files are opened for reading only, so a throw leaves the
 * log untouched.
 */
#include "ResumePoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "Errors.h"
#include "FileName.h"
#include "InOutError.h"
#include "LogText.h"
#include "SampleLine.h"

namespace {

constexpr std::size_t ShownTornBytes = 200;

// Closes the descriptor on each way out, throws included. A copy would close the same descriptor
// twice.
struct TReadFd {
  int Fd = -1;
  ~TReadFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The caller owns the returned descriptor; info is filled from the open file itself, not from a
// second look at the path.
int OpenToRead(const QString& path, struct stat& info) {
  const std::string shown = EncodeFileName(path).toStdString();
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
  const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EInOutError(FileErrorText(shown, errno));
  if (::fstat(fd, &info) != 0) {
    // Kept first, because close may change errno.
    const int error = errno;
    ::close(fd);
    throw EInOutError(FileErrorText(shown, error));
  }
  return fd;
}

void ReadAt(int fd, char* buffer, std::size_t size, off_t offset, const QString& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the file ended before size was reached. That sets no errno, so it is
    // reported as EIO.
    if (n <= 0)
      throw EInOutError(FileErrorText(EncodeFileName(path).toStdString(), n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

// "3.2": tenths, cut as the events file's times are.
std::string Seconds(std::int64_t ms) {
  return FormatElapsedSeconds(std::max<std::int64_t>(ms, 0));
}

}  // namespace

TFileTail ReadFileTail(const QString& path) {
  struct stat info {};
  TReadFd file{OpenToRead(path, info)};
  TFileTail tail;
  tail.Size = info.st_size;
  // Backwards a block at a time to the last LF; a line is never longer than MaxLineBytes.
  constexpr std::size_t BlockBytes = 64 << 10;
  std::string block;
  off_t end = info.st_size;
  while (end > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<off_t>(end, BlockBytes));
    const off_t from = end - static_cast<off_t>(size);
    block.resize(size);
    ReadAt(file.Fd, block.data(), size, from, path);
    const std::size_t lf = block.rfind('\n');
    if (lf != std::string::npos) {
      // For "ab\ncd" the size is 5 and the LF is at 2, so CompleteBytes is 3 and Torn is "cd".
      // Without any LF it stays 0 and the whole file counts as torn.
      tail.CompleteBytes = from + static_cast<off_t>(lf) + 1;
      break;
    }
    end = from;
    // Enough has been searched: the check below is now bound to throw, so a huge file without an
    // LF is not read through.
    if (static_cast<std::size_t>(tail.Size - end) > MaxLineBytes) break;
  }
  const std::int64_t torn = tail.Size - tail.CompleteBytes;
  if (static_cast<std::size_t>(torn) > MaxLineBytes)
    throw EInOutError(EncodeFileName(path).toStdString() +
                      " does not end in a line: it is left as it is");
  tail.Torn.resize(static_cast<std::size_t>(torn));
  ReadAt(file.Fd, tail.Torn.data(), tail.Torn.size(), tail.CompleteBytes, path);
  return tail;
}

TResumePoint ReadResumePoint(const QString& logPath) {
  TResumePoint point;
  point.Tail = ReadFileTail(logPath);
  struct stat info {};
  TReadFd file{OpenToRead(logPath, info)};
  point.ModifiedUtcMs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;

  // The complete lines only, read as Open log reads them.
  std::int64_t left = point.Tail.CompleteBytes;
  // Hands out no more than CompleteBytes in total, so the torn end never reaches the parser and
  // cannot be taken for a bad line.
  TLogTextReader reader([&file, &left, &logPath](char* buffer, std::size_t size) -> std::size_t {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
    if (wanted == 0) return 0;
    ssize_t n = ::read(file.Fd, buffer, wanted);
    while (n < 0 && errno == EINTR) n = ::read(file.Fd, buffer, wanted);
    if (n < 0) throw EInOutError(FileErrorText(EncodeFileName(logPath).toStdString(), errno));
    left -= n;
    return static_cast<std::size_t>(n);
  });
  TDayCounter days;
  double key = 0;
  std::string_view line;
  while (reader.ReadLine(line)) {
    try {
      key = days.Key(ParseSampleLine(TrimControl(line)).TimeOfDay);
    } catch (const EConvertError& e) {
      throw EInOutError(EncodeFileName(logPath).toStdString() + " line " +
                        std::to_string(reader.LineNumber()) + ": " + e.what() +
                        "; not a log to record on into, it is left as it is");
    }
    ++point.Lines;
  }
  // The key is in days: 0.5 becomes 43200000 ms. Rounding absorbs the inexact binary fraction.
  if (point.Lines > 0) point.LastLineMs = std::llround(key * 86400000.0);

  const TEventsRead events = ReadEventsFile(EventsPathFor(logPath));
  point.EventsProblems = events.Problems;
  if (const TEventRecord* start = events.Start(); start != nullptr && start->HasTime) {
    // The start event may itself carry an elapsed time; taking it off gives the moment of elapsed
    // zero.
    point.StartUtcMs = start->UtcMs - start->ElapsedMs;
    point.Serial = EventTextField(start->Text, "serial");
  }
  // The last matching event decides: start, stop, resumed after a cut leaves none, while the
  // resumed of a pause changes nothing.
  for (const TEventRecord& event : events.Events) {
    if (event.Kind == EventKind::Start || IsResumeAfterCut(event))
      point.LastStop.reset();
    else if (event.Kind == EventKind::Stop)
      point.LastStop = event.Text;
  }
  return point;
}

TResumeTimes ResumeTimes(const TResumePoint& point, std::int64_t nowUtcMs,
                         std::int64_t modifiedUtcMs) {
  const std::int64_t last = point.LastLineMs.value_or(0);
  TResumeTimes times;
  // With a start at 1000000, now 1060000 and the last line at 50000, the elapsed time is 60000 and
  // the hole 10000. With now at 1020000 it would be 20000, is raised to 50000, and the hole is 0.
  times.ElapsedMs = point.StartUtcMs ? nowUtcMs - *point.StartUtcMs
                                     : last + std::max<std::int64_t>(0, nowUtcMs - modifiedUtcMs);
  // A wall clock set back must not take the log's time back with it.
  times.ElapsedMs = std::max(times.ElapsedMs, last);
  // A known start is kept even when the elapsed time was raised, so the dates of earlier events
  // still fit.
  times.StartUtcMs = point.StartUtcMs ? *point.StartUtcMs : nowUtcMs - times.ElapsedMs;
  times.HoleMs = times.ElapsedMs - last;
  return times;
}

std::string ResumedEventText(std::int64_t holeMs, const std::optional<std::string>& lastStop) {
  return EventTextPair("after", "cut") + ' ' + EventTextPair("hole_s", Seconds(holeMs)) + ' ' +
         EventTextPair("ended", lastStop ? *lastStop : std::string(NotEndedCleanly));
}

// The count is of all the bytes, the text is not: 250 torn bytes give bytes=250 and the first 200.
std::string TornLineEventText(std::string_view torn) {
  // Whatever the bytes are: the events file's escapes make any of them text.
  return EventTextPair("bytes", std::to_string(torn.size())) + ' ' +
         EventTextPair("text", torn.substr(0, ShownTornBytes));
}

bool IsResumeAfterCut(const TEventRecord& event) {
  return event.Kind == EventKind::Resumed && EventTextField(event.Text, "after") == "cut";
}

std::int64_t ResumeHoleMs(const TEventRecord& event) {
  const std::string text = EventTextField(event.Text, "hole_s");
  double seconds = 0;
  // A missing field, a negative number or one that is not finite counts as no hole; "7230.4" gives
  // 7230400.
  if (!TryParseNumberField(text, seconds) || !std::isfinite(seconds) || seconds < 0) return 0;
  return std::llround(seconds * 1000);
}

std::string OtherUnitText(const QString& logPath, const std::string& logSerial,
                          const std::string& unitSerial) {
  return EncodeFileName(logPath).toStdString() + " was recorded from " + logSerial + ", not from " +
         (unitSerial.empty() ? std::string("a unit without a serial number") : unitSerial) +
         ": it is left as it is";
}
