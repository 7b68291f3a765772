#include "LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Errors.h"
#include "FileName.h"
#include "InOutError.h"
#include "LogNames.h"

namespace {

TLogFileCalls Calls{&::write, &::fdatasync};

// No sane folder holds that many logs; the bound only keeps a broken file system (EEXIST for
// every name) from looping for ever.
constexpr int MaxAutomaticTries = 10000;

}  // namespace

TLogFileCalls SetLogFileCalls(const TLogFileCalls& calls) {
  const TLogFileCalls old = Calls;
  Calls = calls;
  return old;
}

TLogFile::~TLogFile() {
  if (FFd >= 0) ::close(FFd);
}

bool TLogFile::OpenLocked(const QString& path, int flags, int& error) {
  const QByteArray name = EncodeFileName(path);
  // Without waiting: a FIFO that nobody reads is an error (ENXIO), not a frozen window.
  const int fd = ::open(
      name.constData(),
      flags | (FAppending ? O_APPEND : 0) | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = errno;
    return false;
  }
  // The writes, though, wait as ever for a slow reader.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Held for the run: a second recorder into the same file is refused. Readers are not
  // hindered. A file system without locks still records.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    error = EWOULDBLOCK;
    return false;
  }
  FFd = fd;
  FPath = path;
  return true;
}

void TLogFile::Fail(int error) const {
  throw EInOutError(FileErrorText(EncodeFileName(FPath).toStdString(), error));
}

void TLogFile::RefuseRecorded(const QString& path) const {
  throw EInOutError(EncodeFileName(path).toStdString() + " is being recorded by another program");
}

void TLogFile::CreateNamed(const QString& path, std::int64_t nowMs) {
  FPath = path;
  int error = 0;
  if (!OpenLocked(path, O_CREAT, error)) {
    if (error == EWOULDBLOCK) RefuseRecorded(path);
    Fail(error);
  }
  // Emptied only now that it is ours. A device or a FIFO has nothing to empty.
  struct stat info {};
  if (::fstat(FFd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(FFd, 0) != 0) {
    error = errno;
    ::close(FFd);
    FFd = -1;
    Fail(error);
  }
  FLastSyncMs = nowMs;
}

bool TLogFile::OpenToResume(const QString& path, std::int64_t nowMs) {
  FPath = path;
  int error = 0;
  if (!OpenLocked(path, 0, error)) {
    if (error == ENOENT) return false;
    if (error == EWOULDBLOCK) RefuseRecorded(path);
    Fail(error);
  }
  struct stat info {};
  if (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(FFd);
    FFd = -1;
    return false;
  }
  // Written on at its end, cut or not.
  if (::lseek(FFd, 0, SEEK_END) < 0) Fail(errno);
  FLastSyncMs = nowMs;
  return true;
}

void TLogFile::CutTo(off_t size) {
  // Without O_APPEND the writes go to the offset, which must follow the cut.
  if (::ftruncate(FFd, size) != 0 || ::lseek(FFd, size, SEEK_SET) < 0) Fail(errno);
}

off_t TLogFile::OpenToAppend(const QString& path, std::int64_t nowMs) {
  FPath = path;
  const QByteArray name = EncodeFileName(path);
  const int fd = ::open(name.constData(),
                        O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) Fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    Fail(error);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FFd = fd;
  FLastSyncMs = nowMs;
  return info.st_size;
}

QString TLogFile::CreateAutomatic(const QString& folder, std::int64_t firstNumber,
                                  std::int64_t nowMs) {
  std::int64_t number = firstNumber;
  for (int attempt = 0;; ++attempt, ++number) {
    const QString path = NumberedLogName(folder, number);
    FPath = path;
    int error = 0;
    if (OpenLocked(path, O_CREAT | O_EXCL, error)) break;
    // Taken since the name was chosen, or created and locked by a recorder that was told
    // the name: the next number.
    if ((error != EEXIST && error != EWOULDBLOCK) || attempt + 1 >= MaxAutomaticTries) Fail(error);
  }
  FLastSyncMs = nowMs;
  return FPath;
}

void TLogFile::Append(std::string_view record, std::int64_t nowMs) {
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = Calls.Write(FFd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // A full disk or a size limit may have taken part of the record: cut it off again, so
      // the log holds whole lines only and a half line can never read back as a sample with
      // a wrong value. The write's error is the one to report, whether the cut works or not.
      if (done > 0) {
        const off_t end = ::lseek(FFd, 0, SEEK_CUR);
        [[maybe_unused]] const bool cut = end >= static_cast<off_t>(done) &&
                                          ::ftruncate(FFd, end - static_cast<off_t>(done)) == 0;
      }
      Fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (nowMs - FLastSyncMs >= LogSyncIntervalMs) Sync(nowMs);
}

void TLogFile::Sync(std::int64_t nowMs) {
  if (FFd < 0) return;
  FLastSyncMs = nowMs;
  // A device node or a pipe cannot be synced, and need not be.
  if (Calls.DataSync(FFd) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
}

void TLogFile::Close() {
  if (FFd < 0) return;
  const int fd = FFd;
  FFd = -1;
  int error = 0;
  if (Calls.DataSync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error != 0) Fail(error);
}
