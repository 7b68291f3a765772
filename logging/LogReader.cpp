#include "LogReader.h"

#include <unistd.h>

#include <QThread>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <string_view>

#include "Errors.h"
#include "InOutError.h"
#include "LogText.h"
#include "SampleLine.h"

namespace {

constexpr char EndOfText = 26;
// Bytes a row may be copied with beyond its own: rows up to this long are copied in one
// fixed-size move instead of a call sized for each row.
constexpr std::size_t RowCopyBytes = 32;

void Clear(TParsedPart& part) {
  part.TimesOfDay.clear();
  part.Voltages.clear();
  part.Temperatures.clear();
  part.RowBytes.clear();
  part.RowEnds.clear();
  part.NewDays.clear();
  part.StepsBack = false;
  part.VoltageLow = part.VoltageHigh = part.TemperatureLow = part.TemperatureHigh = 0;
  part.Failed = false;
  part.TooLong = false;
  part.Message.clear();
}

// The first CR or LF in [p, end), or end: one search finds a line's end and tells whether it
// has a CR, where memchr would need one call for each.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int found =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (found != 0) return p + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

// The lines of text into part, up to the first that does not read. Only the log's last line
// may be without its LF. The part's arrays keep their capacity from block to block, so
// nothing is allocated per line once the first block is read.
void ParsePart(std::string_view text, bool keepRows, TParsedPart& part) {
  Clear(part);
  thread_local std::string withoutCr;  // a line that had lone CRs in it
  // Rows are never longer than their lines: room for the text and a fixed-size copy's spare.
  if (keepRows) part.RowBytes.resize(text.size() + RowCopyBytes);
  char* const rows = part.RowBytes.data();
  std::size_t rowBytes = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  double last = 0;
  while (p < end) {
    std::string_view line;
    std::size_t lineBytes;  // its CRs counted, for the limit
    bool inText = true;     // not the copy without lone CRs
    const char* const lineBreak = FindLineBreak(p, end);
    if (lineBreak < end && *lineBreak == '\n') {
      line = std::string_view(p, static_cast<std::size_t>(lineBreak - p));
      lineBytes = line.size();
      p = lineBreak + 1;
    } else if (end - lineBreak >= 2 && lineBreak[1] == '\n') {  // CR LF
      line = std::string_view(p, static_cast<std::size_t>(lineBreak - p));
      lineBytes = line.size() + 1;
      p = lineBreak + 2;
    } else {  // a lone CR, or the last line without its LF
      const auto* lineFeed = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* const lineEnd = lineFeed != nullptr ? lineFeed : end;
      line = std::string_view(p, static_cast<std::size_t>(lineEnd - p));
      lineBytes = line.size();
      p = lineFeed != nullptr ? lineFeed + 1 : end;
      if (lineBytes <= MaxLineBytes) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (std::memchr(line.data(), '\r', line.size()) != nullptr) {
          withoutCr.clear();
          for (const char c : line)
            if (c != '\r') withoutCr += c;
          line = withoutCr;
          inText = false;
        }
      }
    }
    if (lineBytes > MaxLineBytes) {
      part.Failed = part.TooLong = true;
      break;
    }
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    if (line.empty() || isControl(line.front()) || isControl(line.back()))
      line = TrimControl(line);
    TSampleFields fields;
    try {
      fields = ParseSampleLine(line);
    } catch (const EConvertError& e) {
      part.Failed = true;
      part.Message = e.what();
      break;
    }
    const std::size_t index = part.TimesOfDay.size();
    if (index > 0) {
      if (TDayCounter::IsNewDay(last, fields.TimeOfDay))
        part.NewDays.push_back(static_cast<std::uint32_t>(index));
      else if (fields.TimeOfDay < last)
        part.StepsBack = true;
      part.VoltageLow = std::min(part.VoltageLow, fields.Voltage);
      part.VoltageHigh = std::max(part.VoltageHigh, fields.Voltage);
      part.TemperatureLow = std::min(part.TemperatureLow, fields.Temperature);
      part.TemperatureHigh = std::max(part.TemperatureHigh, fields.Temperature);
    } else {
      part.VoltageLow = part.VoltageHigh = fields.Voltage;
      part.TemperatureLow = part.TemperatureHigh = fields.Temperature;
    }
    last = fields.TimeOfDay;
    part.TimesOfDay.push_back(fields.TimeOfDay);
    part.Voltages.push_back(fields.Voltage);
    part.Temperatures.push_back(fields.Temperature);
    if (keepRows) {
      // A row taken from the text has the text behind it to copy from.
      if (fields.RowSize <= RowCopyBytes && inText &&
          end - line.data() >= static_cast<std::ptrdiff_t>(RowCopyBytes))
        std::memcpy(rows + rowBytes, line.data(), RowCopyBytes);
      else
        std::memcpy(rows + rowBytes, line.data(), fields.RowSize);
      rowBytes += fields.RowSize;
      part.RowEnds.push_back(static_cast<std::uint32_t>(rowBytes));
    }
  }
  part.RowBytes.resize(rowBytes);
}

// text cut into up to count pieces of about equal size, each ending after an LF (the last
// one where text ends).
std::vector<std::string_view> Pieces(std::string_view text, int count) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (int i = 1; i < count && start < text.size(); ++i) {
    std::size_t cut = std::max(
        start, text.size() / static_cast<std::size_t>(count) * static_cast<std::size_t>(i));
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(text.data() + cut, '\n', text.size() - cut));
    cut = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - text.data()) + 1 : text.size();
    pieces.push_back(text.substr(start, cut - start));
    start = cut;
  }
  if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

int ReaderThreads(int threads) {
  return threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
}

void RunInParallel(int count, int threads, const std::function<void(int)>& work) {
  if (count <= 0) return;
  threads = std::min(ReaderThreads(threads), count);
  if (threads == 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto worker = [&] {
    try {
      for (int i; (i = next++) < count;) work(i);
    } catch (...) {  // out of memory: rethrown on the calling thread
      const std::lock_guard lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::latch done(threads - 1);
  for (int t = 1; t < threads; ++t)
    QThreadPool::globalInstance()->start([&] {
      worker();
      done.count_down();
    });
  worker();
  done.wait();
  if (failure) std::rethrow_exception(failure);
}

namespace {

// A block of the log as read: its first Filled bytes are text.
struct TBlock {
  std::unique_ptr<char[]> Data;
  std::size_t Capacity = 0;
  std::size_t Filled = 0;
  bool SourceDone = false;  // the source is exhausted or sent code 26

  explicit TBlock(std::size_t capacity)
      : Data(std::make_unique_for_overwrite<char[]>(capacity)), Capacity(capacity) {}
  void Grow(std::size_t capacity) {
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(larger.get(), Data.get(), Filled);
    Data = std::move(larger);
    Capacity = capacity;
  }
};

// Reads into block behind its bytes until it is full, the source ends or sends code 26.
void Fill(int fd, TBlock& block) {
  while (!block.SourceDone && block.Filled < block.Capacity) {
    char* const at = block.Data.get() + block.Filled;
    const ssize_t count = ::read(fd, at, block.Capacity - block.Filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) RaiseInOutError(errno);
    if (count == 0) {
      block.SourceDone = true;
      break;
    }
    auto bytes = static_cast<std::size_t>(count);
    if (const void* eot = std::memchr(at, EndOfText, bytes)) {
      bytes = static_cast<std::size_t>(static_cast<const char*>(eot) - at);
      block.SourceDone = true;
    }
    block.Filled += bytes;
  }
}

// Parts per thread in a block: a thread that also reads the next block, or is woken late,
// leaves its share to the others.
constexpr int PartsPerThread = 4;

}  // namespace

TLogReadResult ReadLogInParts(int fd, const TLogReadOptions& options,
                              const std::function<void(std::span<const TParsedPart>)>& takeBlock) {
  const int threads = ReaderThreads(options.Threads);
  // On several threads the next block is read while this one is parsed.
  const bool readAhead = threads > 1;
  const std::size_t blockBytes = std::max<std::size_t>(options.BlockBytes, 1);
  TBlock current(blockBytes);
  TBlock next(blockBytes);
  std::vector<TParsedPart> parts(
      static_cast<std::size_t>(threads > 1 ? threads * PartsPerThread : 1));
  TLogReadResult result;
  const auto fail = [&result](bool tooLong, std::string message) {
    ++result.Lines;
    result.Failed = true;
    result.TooLong = tooLong;
    result.Message = std::move(message);
    return result;
  };

  Fill(fd, current);
  for (;;) {
    // The whole lines of the block; the unended last one waits for the next block.
    std::size_t whole = current.Filled;
    if (!current.SourceDone) {
      const auto* lastLineFeed =
          static_cast<const char*>(::memrchr(current.Data.get(), '\n', current.Filled));
      if (lastLineFeed == nullptr) {
        if (current.Filled > MaxLineBytes) return fail(true, {});
        current.Grow(current.Capacity * 2);  // a long line
        Fill(fd, current);
        continue;
      }
      whole = static_cast<std::size_t>(lastLineFeed - current.Data.get()) + 1;
    }

    // The next block starts with the unended line.
    const std::size_t rest = current.Filled - whole;
    if (next.Capacity < current.Capacity) next = TBlock(current.Capacity);
    std::memcpy(next.Data.get(), current.Data.get() + whole, rest);
    next.Filled = rest;
    next.SourceDone = current.SourceDone;
    const bool reading = readAhead && !next.SourceDone;
    std::exception_ptr readFailure;  // raised once this block's lines are taken

    if (whole > 0) {
      const std::size_t wanted =
          std::max<std::size_t>(1, whole / std::max<std::size_t>(options.MinPartBytes, 1));
      const auto pieces = Pieces(std::string_view(current.Data.get(), whole),
                                 static_cast<int>(std::min<std::size_t>(wanted, parts.size())));
      const int count = static_cast<int>(pieces.size());
      const int first = reading ? 1 : 0;  // task 0 reads the next block
      RunInParallel(count + first, threads, [&](int i) {
        if (i < first) {
          try {
            Fill(fd, next);
          } catch (...) {
            readFailure = std::current_exception();
          }
          return;
        }
        ParsePart(pieces[static_cast<std::size_t>(i - first)], options.KeepRows,
                  parts[static_cast<std::size_t>(i - first)]);
      });
      int taken = count;
      for (int i = 0; i < count; ++i) {
        const TParsedPart& part = parts[static_cast<std::size_t>(i)];
        result.Lines += static_cast<std::int64_t>(part.Lines());
        if (part.Failed) {
          taken = i + 1;
          break;
        }
      }
      takeBlock(std::span<const TParsedPart>(parts.data(), static_cast<std::size_t>(taken)));
      const TParsedPart& lastTaken = parts[static_cast<std::size_t>(taken - 1)];
      if (lastTaken.Failed) return fail(lastTaken.TooLong, lastTaken.Message);
    }

    if (current.SourceDone && rest == 0) return result;
    if (rest > MaxLineBytes) return fail(true, {});
    if (readFailure) std::rethrow_exception(readFailure);
    if (!reading) Fill(fd, next);
    std::swap(current, next);
  }
}
