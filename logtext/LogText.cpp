/*
 * Turns a byte source into text lines held in one buffer, and opens the descriptor such a source
 * reads from. ReadLine searches the unread bytes for an LF and calls Fill for more when there is
 * none; Fill moves or replaces the buffer, so offsets from Begin survive it and pointers do not.
 * Once the source ends or code 26 arrives, SourceDone stops further reads while the bytes already
 * held are still handed out.
 */
#include "LogText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "FileName.h"
#include "InOutError.h"

namespace {
constexpr char EndOfText = 26;
}

TLogTextReader::TLogTextReader(TReadFunction read, std::size_t blockSize)
    : Read(std::move(read)),
      Buffer(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(blockSize, 1))),
      Capacity(std::max<std::size_t>(blockSize, 1)) {}

bool TLogTextReader::Fill() {
  if (SourceDone) return false;
  if (Begin > 0) {
    std::memmove(Buffer.get(), Buffer.get() + Begin, End - Begin);
    End -= Begin;
    Begin = 0;
  }
  // Without more room Read would be asked for 0 bytes, and its 0 would pass for the end of the
  // source. ReadLine's length check bounds the growth.
  if (End == Capacity) {  // one line fills the whole buffer: make room for more of it
    auto larger = std::make_unique_for_overwrite<char[]>(Capacity * 2);
    std::memcpy(larger.get(), Buffer.get(), End);
    Buffer = std::move(larger);
    Capacity *= 2;
  }
  char* const block = Buffer.get() + End;
  std::size_t count = Read(block, Capacity - End);
  if (count == 0) {
    SourceDone = true;
    return false;
  }
  // Bytes before the code 26 still count as text; if it comes first in the block, count becomes 0
  // and Fill returns false.
  if (const void* eot = std::memchr(block, EndOfText, count)) {
    count = static_cast<std::size_t>(static_cast<const char*>(eot) - block);
    SourceDone = true;
  }
  End += count;
  return count > 0;
}

bool TLogTextReader::ReadLine(std::string_view& line) {
  // The end is tested before each line.
  while (Begin == End) {
    if (!Fill()) return false;
  }
  std::size_t scanned = 0;  // bytes after Begin known to hold no LF
  const char* lineFeed = nullptr;
  for (;;) {
    const char* const from = Buffer.get() + Begin + scanned;
    lineFeed = static_cast<const char*>(std::memchr(from, '\n', End - Begin - scanned));
    if (lineFeed != nullptr) break;
    scanned = End - Begin;
    // Checked before Fill, so an endless line cannot keep doubling the buffer.
    if (scanned > MaxLineBytes) RaiseLineTooLong(Lines + 1);
    if (!Fill()) break;  // the last line, not ended
  }
  const char* const start = Buffer.get() + Begin;
  const std::size_t length =
      lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) : End - Begin;
  // The LF may have come with the last block, beyond the limit, where the check in the loop did
  // not see it.
  if (length > MaxLineBytes) RaiseLineTooLong(Lines + 1);
  Begin += lineFeed != nullptr ? length + 1 : length;
  ++Lines;

  std::string_view text(start, length);
  // "a\r\r\n" loses one CR here and the other in the copy below, giving "a".
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.find('\r') == std::string_view::npos) {
    line = text;
    return true;
  }
  Scratch.clear();
  for (const char c : text)
    if (c != '\r') Scratch += c;
  line = Scratch;
  return true;
}

void RaiseLineTooLong(std::int64_t lineNumber) {
  throw EInOutError("line " + std::to_string(lineNumber) + " is longer than 1 MiB");
}

std::string_view TrimControl(std::string_view text) {
  // Where char is signed, bytes above 127 would be negative and be trimmed too without the cast.
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && isControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && isControl(text.back())) text.remove_suffix(1);
  return text;
}

TLogTextReader::TReadFunction FileDescriptorReader(int fd) {
  return [fd](char* buffer, std::size_t size) -> std::size_t {
    for (;;) {
      const ssize_t count = ::read(fd, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) RaiseInOutError(errno);
    }
  };
}

int OpenLogFile(const QString& path, TLogInput input) {
  const QByteArray name = EncodeFileName(path);
  // Without O_NONBLOCK a FIFO would hold the open until some writer came along.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseInOutError(errno);
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (S_ISDIR(info.st_mode))
    error = EISDIR;
  // A folder already has its error here and keeps that text.
  if (error == 0 && input == TLogInput::RegularFile && !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EInOutError("not a regular file");
  }
  // Reads wait for data as usual: a pipe is read when its writer writes.
  if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  // error holds the code because close may change errno.
  if (error != 0) {
    ::close(fd);
    RaiseInOutError(error);
  }
  return fd;
}
