#pragma once
// The log a recording run writes: created so that two recorders never write into one file,
// written a whole line at a time, and made durable at its end and about once a minute.

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The calls that put the lines on the disk, replaceable so that tests can watch and fail
// them. SetLogFileCalls returns the calls it replaces; the defaults are ::write and
// ::fdatasync.
struct TLogFileCalls {
  ssize_t (*Write)(int fd, const void* data, std::size_t size);
  int (*DataSync)(int fd);
};
TLogFileCalls SetLogFileCalls(const TLogFileCalls& calls);

// A power cut loses at most this much of a run; a sync per line would cost a disk flush
// every 0.9 s.
inline constexpr std::int64_t LogSyncIntervalMs = 60000;

class TLogFile {
 public:
  TLogFile() = default;
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;
  ~TLogFile();

  // A name the user gave: created or opened, locked for the run, and only then emptied, so
  // a file that another program records into is refused and left alone.
  void CreateNamed(const QString& path, std::int64_t nowMs);
  // "New<N>.log" in the folder for the first N from firstNumber on that no entry has,
  // created exclusively: two recorders never take one name. Returns the name created.
  QString CreateAutomatic(const QString& folder, std::int64_t firstNumber, std::int64_t nowMs);
  // Every write of the file goes to its end, whoever else appends to it (a note added by
  // another program); set before it is created.
  void SetAppending(bool appending) { FAppending = appending; }
  // An existing log to record on into: opened and locked as CreateNamed does, but never
  // emptied; the caller cuts a torn last line off with CutTo before the first write. False,
  // with nothing open, when there is no regular file of that name.
  bool OpenToResume(const QString& path, std::int64_t nowMs);
  // Cuts the file back to size bytes; the next write goes there.
  void CutTo(off_t size);
  // Opened to add to its end, created when missing, never emptied and not locked: for a few
  // lines added to a file that a recorder may hold. Returns the file's size before.
  off_t OpenToAppend(const QString& path, std::int64_t nowMs);

  bool IsOpen() const { return FFd >= 0; }

  // Writes the record whole, or cuts off what a failed write left of it and throws; syncs
  // when the last sync is a sync interval ago.
  void Append(std::string_view record, std::int64_t nowMs);
  // Syncs now, whatever the interval: before a stretch in which no line may come.
  void Sync(std::int64_t nowMs);
  // Syncs and closes; throws the first error. Closed afterwards in any case.
  void Close();

 private:
  // Opens with flags and takes the run's lock; false when another recorder holds it.
  bool OpenLocked(const QString& path, int flags, int& error);
  [[noreturn]] void Fail(int error) const;
  [[noreturn]] void RefuseRecorded(const QString& path) const;

  int FFd = -1;
  bool FAppending = false;
  QString FPath;
  std::int64_t FLastSyncMs = 0;
};
