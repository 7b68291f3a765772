#pragma once
// The events file a recording run writes beside its log: created with the log, written one
// event at a time, synced with it. A failure to write it is reported but never reaches the
// log's lines: the samples go on whatever happens to the events.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EventLines.h"
#include "LogFile.h"

class TEventsFile {
 public:
  // The run's Start: the wall-clock time it happened and the start event's text. Until the
  // file is created, events wait for it.
  void Begin(std::int64_t startUtcMs, std::string_view startText);
  // A resumed run: its dates count from the first run's Start. Its events wait for Resume.
  void BeginResumed(std::int64_t startUtcMs);
  // An event at elapsedMs since Start; written at once when the file exists.
  void Add(std::int64_t elapsedMs, std::string_view kind, std::string_view text,
           std::int64_t nowMs);
  // Beside the log that was just created (and locked) for the run: created, locked, emptied,
  // then the first line and the events so far written.
  void Create(const QString& logPath, std::int64_t nowMs);
  // Beside a log that a resumed run records on into (and has locked): the file is locked and
  // written on at its end, never emptied; a torn last line is cut off, a missing file created.
  void Resume(const QString& logPath, std::int64_t nowMs);
  void Sync(std::int64_t nowMs);
  // Synced and closed; a failure is reported, not thrown. Ready for the next Begin.
  void Close();

  bool IsOpen() const { return FFile.IsOpen(); }
  std::int64_t StartUtcMs() const { return FStartUtcMs; }
  QString Path() const { return FPath; }

  // A failure to write, once for each stretch of failures: the message names the file.
  std::function<void(const std::string& message)> OnProblem;
  // Each event as it happens, whether or not it reached the file.
  std::function<void(const TEventRecord& event)> OnEvent;

 private:
  void Write(const std::string& line, std::int64_t nowMs);
  void Report(const std::string& message);

  TLogFile FFile;
  QString FPath;
  std::int64_t FStartUtcMs = 0;
  std::vector<std::string> FWaiting;
  bool FFailing = false;
  bool FUnavailable = false;  // could not be created: the run goes on without it
};

// The text of a start event: the host, the unit, and the settings that shape the samples.
struct TStartFacts {
  std::string Host;
  std::string Serial;
  std::string Version;
  int Delta1 = 0;
  int Delta2 = 0;
  int MinPauseMs = 0;
  int TempOffset = 0;
  int TempSensitivity = 0;
};
std::string StartEventText(const TStartFacts& facts);

// Adds a note to the events file of the log at logPath, creating the file when the log has
// none: at atElapsedMs, or, without it, at the time now (nowUtcMs) since the start of a log
// that is being recorded. Throws EInOutError with a message for the user when the log is
// missing, the time cannot be known, or the file cannot be written. Returns the event.
TEventRecord AddNoteToLog(const QString& logPath, std::optional<std::int64_t> atElapsedMs,
                          std::string_view text, std::int64_t nowUtcMs);

// The system's wall clock in milliseconds since 1970 (UTC).
std::int64_t SystemUtcMs();
