#pragma once
// Reads a log as text lines, in large blocks: a line ends at LF or CR LF, a CR that is not
// followed by LF is dropped, the character 26 ends the text and the last line need not be
// ended. The CR LF after the last line gives no further line. A line longer than
// MaxLineBytes ends the text with an error: no real log has one, and a device or a sparse
// file must not fill the memory with a line that never ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QString;

// The longest line read, its CRs counted, its LF not.
inline constexpr std::size_t MaxLineBytes = std::size_t{1} << 20;

// Throws EInOutError "line N is longer than 1 MiB".
[[noreturn]] void RaiseLineTooLong(std::int64_t lineNumber);

class TLogTextReader {
 public:
  // Fills buffer with up to size bytes and returns how many; 0 at the end of the source.
  // Throws on a read failure.
  using TReadFunction = std::function<std::size_t(char* buffer, std::size_t size)>;

  explicit TLogTextReader(TReadFunction read, std::size_t blockSize = 1 << 20);

  // The next line without its line end; false at the end of the text. The view stays valid
  // until the next call. Throws EInOutError for a line longer than MaxLineBytes.
  bool ReadLine(std::string_view& line);

  // Lines returned so far: the number of the line ReadLine returned last, counted from 1.
  std::int64_t LineNumber() const { return Lines; }

 private:
  // Keeps the unread bytes, reads one more block behind them; false when nothing came.
  bool Fill();

  TReadFunction Read;
  std::unique_ptr<char[]> Buffer;
  std::size_t Capacity;
  std::size_t Begin = 0;  // unread bytes are [Begin, End)
  std::size_t End = 0;
  bool SourceDone = false;  // the source is exhausted or sent code 26
  std::string Scratch;      // a line that had lone CRs in it, without them
  std::int64_t Lines = 0;
};

// Strips the leading and trailing characters with codes 0 to 32.
std::string_view TrimControl(std::string_view text);

// A read function on an open file descriptor (read(2), retried on EINTR); a failure throws
// EInOutError with the platform's text.
TLogTextReader::TReadFunction FileDescriptorReader(int fd);

// What a log is read from: the window opens log files only; molvik-cli also reads a pipe or a
// device (standard input, a process substitution).
enum class TLogInput { RegularFile, AnyReadable };

// Opens path for reading without waiting on a FIFO; refuses a folder ("Is a directory") and,
// for RegularFile, anything but a regular file ("not a regular file"). Throws EInOutError.
int OpenLogFile(const QString& path, TLogInput input);
