#include "LogReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "Errors.h"
#include "InOutError.h"
#include "LogText.h"
#include "ParallelRunner.h"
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

// Room for the lines of a text of this size, when they are not shorter than most sample lines;
// more grow the arrays.
std::size_t LinesRoom(std::size_t textBytes) {
  return textBytes / 20 + 16;
}

// Gives part the room ParsePart wants for a text of this size. Called on the thread that
// reads, so that the memory comes from its allocator arena: a pool thread's first allocations
// would make its own arena, and growing one changes the address space, which holds up the
// page faults of every other thread at that moment.
void ReservePart(std::size_t textBytes, bool keepRows, TParsedPart& part) {
  const std::size_t lines = LinesRoom(textBytes);
  part.TimesOfDay.reserve(lines);
  part.Voltages.reserve(lines);
  part.Temperatures.reserve(lines);
  if (keepRows) {
    part.RowEnds.reserve(lines);
    part.RowBytes.reserve(textBytes + RowCopyBytes);
  }
}

// The lines of text into part, up to the first that does not read. Only the log's last line
// may be without its LF. The part's arrays keep their capacity from block to block, so
// nothing is allocated per line once the first block is read.
void ParsePart(std::string_view text, bool keepRows, TParsedPart& part) {
  Clear(part);
  thread_local std::string withoutCr;  // a line that had lone CRs in it
  // Each line is written through these, into arrays sized ahead for the lines of a text of
  // short lines and grown when full: pointers of its own let the compiler keep them in
  // registers, where the arrays' sizes, which the row bytes may alias, would be reloaded.
  std::size_t lines = 0;
  std::size_t room = 0;
  double *times = nullptr, *voltages = nullptr, *temperatures = nullptr;
  std::uint32_t* rowEnds = nullptr;
  const auto setSize = [&](std::size_t size) {
    part.TimesOfDay.resize(size);
    part.Voltages.resize(size);
    part.Temperatures.resize(size);
    if (keepRows) part.RowEnds.resize(size);
    times = part.TimesOfDay.data();
    voltages = part.Voltages.data();
    temperatures = part.Temperatures.data();
    rowEnds = part.RowEnds.data();
  };
  room = std::max(part.TimesOfDay.capacity(), LinesRoom(text.size()));
  setSize(room);
  // Rows are never longer than their lines: room for the text and a fixed-size copy's spare.
  if (keepRows) part.RowBytes.resize(text.size() + RowCopyBytes);
  char* const rows = part.RowBytes.data();
  std::size_t rowBytes = 0;
  double voltageLow = 0, voltageHigh = 0, temperatureLow = 0, temperatureHigh = 0;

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
    if (line.empty() || isControl(line.front()) || isControl(line.back())) line = TrimControl(line);
    TSampleFields fields;
    try {
      fields = ParseSampleLine(line);
    } catch (const EConvertError& e) {
      part.Failed = true;
      part.Message = e.what();
      break;
    }
    if (lines > 0) {
      if (TDayCounter::IsNewDay(last, fields.TimeOfDay))
        part.NewDays.push_back(static_cast<std::uint32_t>(lines));
      else if (fields.TimeOfDay < last)
        part.StepsBack = true;
      voltageLow = std::min(voltageLow, fields.Voltage);
      voltageHigh = std::max(voltageHigh, fields.Voltage);
      temperatureLow = std::min(temperatureLow, fields.Temperature);
      temperatureHigh = std::max(temperatureHigh, fields.Temperature);
    } else {
      voltageLow = voltageHigh = fields.Voltage;
      temperatureLow = temperatureHigh = fields.Temperature;
    }
    last = fields.TimeOfDay;
    if (lines == room) setSize(room *= 2);
    times[lines] = fields.TimeOfDay;
    voltages[lines] = fields.Voltage;
    temperatures[lines] = fields.Temperature;
    if (keepRows) {
      // A row taken from the text has the text behind it to copy from.
      if (fields.RowSize <= RowCopyBytes && inText &&
          end - line.data() >= static_cast<std::ptrdiff_t>(RowCopyBytes))
        std::memcpy(rows + rowBytes, line.data(), RowCopyBytes);
      else
        std::memcpy(rows + rowBytes, line.data(), fields.RowSize);
      rowBytes += fields.RowSize;
      rowEnds[lines] = static_cast<std::uint32_t>(rowBytes);
    }
    ++lines;
  }
  setSize(lines);
  part.RowBytes.resize(keepRows ? rowBytes : 0);
  part.VoltageLow = voltageLow;
  part.VoltageHigh = voltageHigh;
  part.TemperatureLow = temperatureLow;
  part.TemperatureHigh = temperatureHigh;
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

// Where blocks come from. A regular file is read in slices at their own offsets, one slice a
// task, so that several threads share the copy out of the page cache, which on one thread
// takes longer than parsing the block on all of them. Anything else (a pipe, a device) is
// read with read() in turn, in one task. A fill's bytes count only when every task of it has
// read: a failure anywhere throws as a failing read() of the block would.
class TLogSource {
 public:
  explicit TLogSource(int fd) : Fd(fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      Positioned = at >= 0;
      Offset = at;
    }
  }
  // Leaves the file where read() would have left it.
  ~TLogSource() {
    if (Positioned) ::lseek(Fd, Offset, SEEK_SET);
  }
  TLogSource(const TLogSource&) = delete;
  TLogSource& operator=(const TLogSource&) = delete;

  // The tasks that fill block behind its bytes, until it is full or the source ends.
  int Prepare(TBlock& block) {
    Target = &block;
    Slices.clear();
    if (block.SourceDone || block.Filled == block.Capacity) return 0;
    if (!Positioned) return 1;
    const std::size_t slice = std::clamp<std::size_t>(block.Capacity / 8, 1, MaxSliceBytes);
    for (std::size_t at = block.Filled; at < block.Capacity; at += slice)
      Slices.push_back({at, std::min(slice, block.Capacity - at), 0, false, 0});
    return static_cast<int>(Slices.size());
  }
  void Run(int task) {
    if (!Positioned) {
      try {
        ReadInTurn(*Target);
      } catch (...) {
        Failure = std::current_exception();
      }
      return;
    }
    TSlice& slice = Slices[static_cast<std::size_t>(task)];
    char* const at = Target->Data.get() + slice.At;
    const off_t offset = Offset + static_cast<off_t>(slice.At - Target->Filled);
    while (slice.Got < slice.Length) {
      const ssize_t count = ::pread(Fd, at + slice.Got, slice.Length - slice.Got,
                                    offset + static_cast<off_t>(slice.Got));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        slice.Error = errno;
        return;
      }
      if (count == 0) break;
      slice.Got += static_cast<std::size_t>(count);
    }
    if (const void* eot = std::memchr(at, EndOfText, slice.Got)) {
      slice.Got = static_cast<std::size_t>(static_cast<const char*>(eot) - at);
      slice.EndOfText = true;
    }
  }
  // After the tasks: the bytes read in file order, up to the end of the file or code 26.
  void Finish() {
    if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
    if (!Positioned) return;
    for (const TSlice& slice : Slices)
      if (slice.Error != 0) RaiseInOutError(slice.Error);
    TBlock& block = *Target;
    for (const TSlice& slice : Slices) {
      block.Filled += slice.Got;
      Offset += static_cast<off_t>(slice.Got);
      if (slice.EndOfText || slice.Got < slice.Length) {
        block.SourceDone = true;
        break;
      }
    }
  }

 private:
  // Eight slices a block, of at most this: a thread's share of a 2 MB block.
  static constexpr std::size_t MaxSliceBytes = std::size_t{256} << 10;
  struct TSlice {
    std::size_t At, Length, Got;
    bool EndOfText;
    int Error;
  };

  // Reads into block behind its bytes until it is full, the source ends or sends code 26.
  // Throws EInOutError.
  void ReadInTurn(TBlock& block) {
    while (!block.SourceDone && block.Filled < block.Capacity) {
      char* const at = block.Data.get() + block.Filled;
      const ssize_t count = ::read(Fd, at, block.Capacity - block.Filled);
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

  const int Fd;
  bool Positioned = false;  // a regular file: read at offsets
  off_t Offset = 0;         // where the next fill starts
  TBlock* Target = nullptr;
  std::vector<TSlice> Slices;
  std::exception_ptr Failure;  // of read()
};

constexpr std::size_t OneThreadBlockBytes = std::size_t{512} << 10;

// Parts per thread in a block: a thread that also reads the next block, or is woken late,
// leaves its share to the others.
constexpr int PartsPerThread = 4;

}  // namespace

TLogReadResult ReadLogInParts(int fd, const TLogReadOptions& options,
                              const std::function<void(std::span<const TParsedPart>)>& takeBlock) {
  const int threads = ReaderThreads(options.Threads);
  // On several threads the next block is read while this one is parsed.
  const bool readAhead = threads > 1;
  // On one thread a smaller block's text and its part's arrays are still in the core's cache
  // when the caller copies them out; several threads share the hand-over of a larger one.
  const std::size_t blockBytes = std::max<std::size_t>(
      threads > 1 ? options.BlockBytes : std::min(options.BlockBytes, OneThreadBlockBytes), 1);
  TLogSource source(fd);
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
  const auto fill = [&](TBlock& block) {
    const int tasks = source.Prepare(block);
    RunInParallel(tasks, threads, [&](int i) { source.Run(i); });
    source.Finish();
  };

  fill(current);
  for (;;) {
    // The whole lines of the block; the unended last one waits for the next block.
    std::size_t whole = current.Filled;
    if (!current.SourceDone) {
      const auto* lastLineFeed =
          static_cast<const char*>(::memrchr(current.Data.get(), '\n', current.Filled));
      if (lastLineFeed == nullptr) {
        if (current.Filled > MaxLineBytes) return fail(true, {});
        current.Grow(current.Capacity * 2);  // a long line
        fill(current);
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
    const int reads = readAhead ? source.Prepare(next) : 0;
    std::exception_ptr readFailure;  // raised once this block's lines are taken

    if (whole > 0) {
      const std::size_t wanted =
          std::max<std::size_t>(1, whole / std::max<std::size_t>(options.MinPartBytes, 1));
      const auto pieces = Pieces(std::string_view(current.Data.get(), whole),
                                 static_cast<int>(std::min<std::size_t>(wanted, parts.size())));
      const int count = static_cast<int>(pieces.size());
      for (int i = 0; i < count; ++i)
        ReservePart(pieces[static_cast<std::size_t>(i)].size(), options.KeepRows,
                    parts[static_cast<std::size_t>(i)]);
      // The reads first: they take longest to come back.
      RunInParallel(reads + count, threads, [&](int i) {
        if (i < reads) return source.Run(i);
        ParsePart(pieces[static_cast<std::size_t>(i - reads)], options.KeepRows,
                  parts[static_cast<std::size_t>(i - reads)]);
      });
      if (readAhead) {
        try {
          source.Finish();
        } catch (...) {
          readFailure = std::current_exception();
        }
      }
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
    if (!readAhead) fill(next);
    std::swap(current, next);
  }
}
