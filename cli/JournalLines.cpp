#include "JournalLines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>

#include "CommandLine.h"

namespace {

// A decimal number that is all of text.
bool ReadNumber(std::string_view text, unsigned long long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool IsJournalStream(const char* journalStream, int fd) {
  if (journalStream == nullptr) return false;
  const std::string_view text(journalStream);
  const std::size_t colon = text.find(':');
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), device) ||
      !ReadNumber(text.substr(colon + 1), inode))
    return false;
  // A child that inherited the variable but whose standard error was sent elsewhere (a file,
  // a pipe) does not write into the journal.
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool StandardErrorIsJournal() {
  static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return journal;
}

void WriteErrLine(TLinePriority priority, std::string_view text, TLineTime time) {
  WriteErrLine(priority, text, time == TLineTime::Stamped ? std::time(nullptr) : std::time_t{0});
}

void WriteErrLine(TLinePriority priority, std::string_view text, std::time_t stampedAt) {
  std::string lines;
  if (StandardErrorIsJournal()) {
    // The journal splits the stream at line ends and reads each line's priority on its own.
    const std::string prefix = '<' + std::to_string(static_cast<int>(priority)) + '>';
    while (true) {
      const std::size_t end = text.find('\n');
      lines += prefix;
      lines += text.substr(0, end);
      lines += '\n';
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  } else {
    if (stampedAt != 0) {
      char stamp[32] = {};
      std::tm local{};
      localtime_r(&stampedAt, &local);
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
      lines = stamp;
    }
    lines += text;
    lines += '\n';
  }
  WriteErr(lines);
}
