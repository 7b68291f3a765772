#include "LogReader.h"

#include <unistd.h>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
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

// The lines of text into part, up to the first that does not read. Only the log's last line
// may be without its LF. The part's arrays keep their capacity from block to block, so
// nothing is allocated per line once the first block is read.
void ParsePart(std::string_view text, bool keepRows, TParsedPart& part) {
  Clear(part);
  thread_local std::string withoutCr;  // a line that had lone CRs in it
  const char* p = text.data();
  const char* const end = p + text.size();
  double last = 0;
  while (p < end) {
    const auto* lineFeed = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const lineEnd = lineFeed != nullptr ? lineFeed : end;
    std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    p = lineFeed != nullptr ? lineFeed + 1 : end;
    if (line.size() > MaxLineBytes) {
      part.Failed = part.TooLong = true;
      return;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::memchr(line.data(), '\r', line.size()) != nullptr) {
      withoutCr.clear();
      for (const char c : line)
        if (c != '\r') withoutCr += c;
      line = withoutCr;
    }
    line = TrimControl(line);
    TSampleFields fields;
    try {
      fields = ParseSampleLine(line);
    } catch (const EConvertError& e) {
      part.Failed = true;
      part.Message = e.what();
      return;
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
      part.RowBytes.append(line.data(), fields.RowSize);
      part.RowEnds.push_back(static_cast<std::uint32_t>(part.RowBytes.size()));
    }
  }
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

TLogReadResult ReadLogInParts(int fd, const TLogReadOptions& options,
                              const std::function<void(std::span<const TParsedPart>)>& takeBlock) {
  const int threads = ReaderThreads(options.Threads);
  std::size_t capacity = std::max<std::size_t>(options.BlockBytes, 1);
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t filled = 0;  // bytes in buffer; after a block, the unended line carried over
  bool sourceDone = false;
  std::vector<TParsedPart> parts(static_cast<std::size_t>(threads));
  TLogReadResult result;
  const auto fail = [&result](bool tooLong, std::string message) {
    ++result.Lines;
    result.Failed = true;
    result.TooLong = tooLong;
    result.Message = std::move(message);
    return result;
  };

  for (;;) {
    while (!sourceDone && filled < capacity) {
      char* const block = buffer.get() + filled;
      const ssize_t count = ::read(fd, block, capacity - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) RaiseInOutError(errno);
      if (count == 0) {
        sourceDone = true;
        break;
      }
      auto bytes = static_cast<std::size_t>(count);
      if (const void* eot = std::memchr(block, EndOfText, bytes)) {
        bytes = static_cast<std::size_t>(static_cast<const char*>(eot) - block);
        sourceDone = true;
      }
      filled += bytes;
    }

    // The whole lines of the block; the unended last one waits for the next block.
    std::size_t whole = filled;
    if (!sourceDone) {
      const auto* lastLineFeed = static_cast<const char*>(::memrchr(buffer.get(), '\n', filled));
      if (lastLineFeed == nullptr) {
        if (filled > MaxLineBytes) return fail(true, {});
        auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);  // a long line
        std::memcpy(larger.get(), buffer.get(), filled);
        buffer = std::move(larger);
        capacity *= 2;
        continue;
      }
      whole = static_cast<std::size_t>(lastLineFeed - buffer.get()) + 1;
    }

    if (whole > 0) {
      const std::size_t wanted =
          std::max<std::size_t>(1, whole / std::max<std::size_t>(options.MinPartBytes, 1));
      const auto pieces = Pieces(std::string_view(buffer.get(), whole),
                                 static_cast<int>(std::min<std::size_t>(wanted, parts.size())));
      const int count = static_cast<int>(pieces.size());
      RunInParallel(count, threads, [&](int i) {
        ParsePart(pieces[static_cast<std::size_t>(i)], options.KeepRows,
                  parts[static_cast<std::size_t>(i)]);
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

    const std::size_t rest = filled - whole;
    std::memmove(buffer.get(), buffer.get() + whole, rest);
    filled = rest;
    if (sourceDone && filled == 0) return result;
    if (filled > MaxLineBytes) return fail(true, {});
  }
}
