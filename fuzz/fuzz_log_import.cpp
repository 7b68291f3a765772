// Arbitrary bytes as a log file. The reader's lines are checked against the text rules
// written out plainly, with small blocks and short reads; then ImportLog reads the same
// bytes from a file, in parallel parts and line by line, and must give what AddSampleLine
// gives for those lines one by one.

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FuzzSupport.h"
#include "LogText.h"
#include "MeasurementSet.h"
#include "SampleLine.h"

namespace {

// Code 26 ends the text; LF ends a line; every CR goes (with the LF after it, a CR LF ends
// the line; alone, it is dropped); nothing after the last LF is no line.
std::vector<std::string> ModelLines(std::string_view text) {
  if (const auto eot = text.find('\x1a'); eot != std::string_view::npos) text = text.substr(0, eot);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto lineFeed = text.find('\n');
    std::string line;
    for (const char c : text.substr(0, lineFeed))
      if (c != '\r') line += c;
    lines.push_back(std::move(line));
    if (lineFeed == std::string_view::npos) break;
    text.remove_prefix(lineFeed + 1);
  }
  return lines;
}

bool IsControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The rows and points of the last pair, for comparing two sets.
void ExpectSameSamples(const TMeasurementSet& a, const TMeasurementSet& b) {
  FUZZ_CHECK(a.RowCount() == b.RowCount());
  for (int r = 0; r < a.RowCount(); ++r)
    for (int c = 0; c < RowColumnCount; ++c) FUZZ_CHECK(a.CellText(r, c) == b.CellText(r, c));
  const int curveA = a.SeriesCount() - 2;
  const int curveB = b.SeriesCount() - 2;
  for (int k = 0; k < 2; ++k) {
    const std::span<const TPoint> pointsA = a.SeriesPoints(curveA + k);
    const std::span<const TPoint> pointsB = b.SeriesPoints(curveB + k);
    FUZZ_CHECK(pointsA.size() == pointsB.size());
    FUZZ_CHECK(pointsA.size() == static_cast<std::size_t>(a.RowCount()));
    for (std::size_t i = 0; i < pointsA.size(); ++i) {
      FUZZ_CHECK(SameDouble(pointsA[i].Key, pointsB[i].Key) &&
                 SameDouble(pointsA[i].Value, pointsB[i].Value));
      if (i > 0) FUZZ_CHECK(pointsA[i - 1].Key <= pointsA[i].Key);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = ModelLines(text);

  // Block and read sizes from the input itself, so every boundary gets its turn.
  std::uint32_t mix = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i) mix = mix * 31 + data[i];
  const std::size_t blockSize = 1 + mix % 37;
  const std::size_t piece = 1 + (mix >> 8) % 13;
  std::size_t offset = 0;
  TLogTextReader reader(
      [&](char* buffer, std::size_t room) {
        const std::size_t count = std::min({piece, room, size - offset});
        std::memcpy(buffer, data + offset, count);
        offset += count;
        return count;
      },
      blockSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) {
    lines.emplace_back(line);
    FUZZ_CHECK(reader.LineNumber() == static_cast<std::int64_t>(lines.size()));
  }
  FUZZ_CHECK(!reader.ReadLine(line));
  FUZZ_CHECK(lines == expected);

  // The lines one by one, as the import hands them on.
  TMeasurementSet byLine;
  std::string lineError;
  std::int64_t linesRead = 0;
  for (const std::string& raw : expected) {
    ++linesRead;
    const std::string_view trimmed = TrimControl(raw);
    FUZZ_CHECK(trimmed.empty() || (!IsControl(trimmed.front()) && !IsControl(trimmed.back())));
    const int rowsBefore = byLine.RowCount();
    try {
      byLine.AddSampleLine(trimmed);
    } catch (const EConvertError& e) {
      FUZZ_CHECK(byLine.RowCount() == rowsBefore);  // a refused line adds nothing
      lineError = e.what();
      break;
    }
    FUZZ_CHECK(byLine.RowCount() == rowsBefore + 1);
    // The row holds the line's first four fields as written.
    std::size_t position = 1;
    for (int c = 0; c < RowColumnCount; ++c)
      FUZZ_CHECK(byLine.CellText(rowsBefore, c) == NextToken(trimmed, position));
  }

  // The whole file through ImportLog, opened by its path as the window does.
  const int fd = memfd_create("log", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  // In parts as the window reads (blocks and parts of the input's own sizes, three threads),
  // and line by line, the reference.
  for (const bool lineByLine : {false, true}) {
    TMeasurementSet imported;
    TMeasurementSet::TImportOptions options;
    options.LineByLine = lineByLine;
    options.Read.Threads = 3;
    options.Read.BlockBytes = blockSize;
    options.Read.MinPartBytes = piece;
    imported.SetImportOptions(options);
    std::string importError;
    try {
      imported.ImportLog(QStringLiteral("/proc/self/fd/%1").arg(fd));
    } catch (const EConvertError& e) {
      importError = e.what();
    }
    FUZZ_CHECK(importError == lineError);
    FUZZ_CHECK(imported.ImportLineCount() == linesRead);
    ExpectSameSamples(imported, byLine);
  }
  ::close(fd);
  return 0;
}
