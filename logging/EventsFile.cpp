/*
 * Keeps a run's events in a file beside its log, and lets a note be added to that file from
 * outside the run. Begin or BeginResumed sets the start time and resets the state; Add then queues
 * lines in memory until Create or Resume opens the file and writes the queue out. File errors
 * inside the class end in Report, which calls OnProblem, while AddNoteToLog throws them to its
 * caller and works without a TEventsFile.
 */
#include "EventsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Errors.h"
#include "FileName.h"
#include "InOutError.h"
#include "ResumePoint.h"

std::int64_t SystemUtcMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string StartEventText(const TStartFacts& facts) {
  std::string text = EventTextPair("host", facts.Host);
  text += ' ' + EventTextPair("serial", facts.Serial);
  text += ' ' + EventTextPair("version", facts.Version);
  text += ' ' + EventTextPair("delta1", std::to_string(facts.Delta1));
  text += ' ' + EventTextPair("delta2", std::to_string(facts.Delta2));
  text += ' ' + EventTextPair("min_pause_ms", std::to_string(facts.MinPauseMs));
  text += ' ' + EventTextPair("temp_offset", std::to_string(facts.TempOffset));
  text += ' ' + EventTextPair("temp_sensitivity", std::to_string(facts.TempSensitivity));
  return text;
}

void TEventsFile::Begin(std::int64_t startUtcMs, std::string_view startText) {
  FStartUtcMs = startUtcMs;
  FWaiting.clear();
  FFailing = FUnavailable = false;
  FPath.clear();
  Add(0, EventKind::Start, startText, 0);
}

void TEventsFile::BeginResumed(std::int64_t startUtcMs) {
  FStartUtcMs = startUtcMs;
  FWaiting.clear();
  FFailing = FUnavailable = false;
  FPath.clear();
}

void TEventsFile::Report(const std::string& message) {
  // The flag falls only in Write, after a successful append, or at the next Begin or BeginResumed.
  // Ten failed lines in a row therefore give one message, and a failure after a good line gives
  // another.
  if (FFailing) return;
  FFailing = true;
  if (OnProblem) OnProblem(message);
}

void TEventsFile::Write(const std::string& line, std::int64_t nowMs) {
  try {
    FFile.Append(line, nowMs);
    FFailing = false;
  } catch (const EInOutError& e) {
    Report(std::string("The events file was not written: ") + e.what());
  }
}

void TEventsFile::Add(std::int64_t elapsedMs, std::string_view kind, std::string_view text,
                      std::int64_t nowMs) {
  // Limited once, so that the file and OnEvent get the same text.
  const std::string kept = LimitEventText(text);
  std::string line = FormatEventLine(elapsedMs, true, FStartUtcMs, kind, kept) + '\n';
  if (OnEvent) OnEvent(MakeEventRecord(elapsedMs, true, FStartUtcMs, kind, kept));
  // An open file takes the line at once; before Create or Resume the line waits; once opening has
  // failed it is dropped, or FWaiting would grow for the whole run.
  if (FFile.IsOpen())
    Write(line, nowMs);
  else if (!FUnavailable)
    FWaiting.push_back(std::move(line));
}

void TEventsFile::Create(const QString& logPath, std::int64_t nowMs) {
  FPath = EventsPathFor(logPath);
  FFile.SetAppending(true);
  try {
    FFile.CreateNamed(FPath, nowMs);
  } catch (const EInOutError& e) {
    FUnavailable = true;
    FWaiting.clear();
    Report(std::string("The events file was not created: ") + e.what());
    return;
  }
  // Joined into one record, because Append tries to cut a partly written record off as a whole.
  std::string first = EventsHeaderLine() + '\n';
  for (const std::string& line : FWaiting) first += line;
  FWaiting.clear();
  Write(first, nowMs);
}

void TEventsFile::Resume(const QString& logPath, std::int64_t nowMs) {
  FPath = EventsPathFor(logPath);
  FFile.SetAppending(true);
  std::string first;
  try {
    if (FFile.OpenToResume(FPath, nowMs)) {
      const TFileTail tail = ReadFileTail(FPath);
      // A line torn by a cut would swallow the next event.
      if (!tail.Torn.empty()) FFile.CutTo(tail.CompleteBytes);
      // Nothing whole is left when the file was empty or held only a torn first line, so the
      // header is written anew.
      if (tail.CompleteBytes == 0) first = EventsHeaderLine() + '\n';
    } else {
      FFile.CreateNamed(FPath, nowMs);
      first = EventsHeaderLine() + '\n';
    }
  } catch (const EInOutError& e) {
    try {
      // Gives up the lock and leaves IsOpen false, so that Add drops later events instead of
      // writing to a file in an unknown state.
      FFile.Close();
    } catch (const EInOutError&) {
      // The failure that counts is the one reported.
    }
    FUnavailable = true;
    FWaiting.clear();
    Report(std::string("The events file was not opened: ") + e.what());
    return;
  }
  for (const std::string& line : FWaiting) first += line;
  FWaiting.clear();
  if (!first.empty()) Write(first, nowMs);
}

void TEventsFile::Sync(std::int64_t nowMs) {
  try {
    FFile.Sync(nowMs);
  } catch (const EInOutError& e) {
    Report(std::string("The events file was not written: ") + e.what());
  }
}

void TEventsFile::Close() {
  FWaiting.clear();
  try {
    FFile.Close();
  } catch (const EInOutError& e) {
    Report(std::string("The events file was not written: ") + e.what());
  }
}

TEventRecord AddNoteToLog(const QString& logPath, std::optional<std::int64_t> atElapsedMs,
                          std::string_view text, std::int64_t nowUtcMs) {
  const QByteArray logName = EncodeFileName(logPath);
  const std::string shownLog = logName.toStdString();
  const int logFd = ::open(logName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (logFd < 0) throw EInOutError(FileErrorText(shownLog, errno));
  struct stat info {};
  if (::fstat(logFd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(logFd);
    throw EInOutError(shownLog + " is not a log file");
  }
  // A recorder holds the log's lock for its run. Held here while the note is added, a run
  // cannot begin (and empty the events file) in between.
  const bool recording = ::flock(logFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // Closes the log on every way out, throws included. Closing also gives up the lock, so the
  // descriptor has to live until the note is written.
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closer{logFd};

  const QString eventsPath = EventsPathFor(logPath);
  const TEventsRead read = ReadEventsFile(eventsPath);
  const TEventRecord* start = read.Start();
  const bool hasStart = start != nullptr && start->HasTime;
  std::int64_t elapsedMs = 0;
  if (atElapsedMs) {
    if (*atElapsedMs < 0) throw EInOutError("a note's time cannot be before the start");
    elapsedMs = *atElapsedMs;
  } else {
    if (!recording)
      throw EInOutError(shownLog + " is not being recorded: give the note's time with --at");
    if (!hasStart)
      throw EInOutError(shownLog +
                        " has no start time in its events file: give the note's time with --at");
    // A start at 1000000 and a note at 1065000 give 65000 ms; a clock set back to before the start
    // gives 0, not a negative time.
    elapsedMs = std::max<std::int64_t>(0, nowUtcMs - start->UtcMs);
  }
  const std::string kept = LimitEventText(text);
  const std::int64_t startUtcMs = hasStart ? start->UtcMs : 0;

  TLogFile file;
  // With 0 as the time here and in Append, no sync interval passes; Close does the sync.
  const off_t size = file.OpenToAppend(eventsPath, 0);
  std::string record;
  if (size == 0) record = EventsHeaderLine() + '\n';
  record += FormatEventLine(elapsedMs, hasStart, startUtcMs, EventKind::Note, kept) + '\n';
  file.Append(record, 0);
  // Called here and not left to the destructor, which neither syncs nor throws.
  file.Close();

  return MakeEventRecord(elapsedMs, hasStart, startUtcMs, EventKind::Note, kept);
}
