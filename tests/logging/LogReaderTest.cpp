// The parallel reader against the line-by-line reader: on the fixtures and on random logs,
// with block and part sizes small enough that every kind of line meets a boundary, and a bad
// line at every position, the two must give the same set bit for bit.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"
#include "LogReader.h"
#include "LogText.h"
#include "MeasurementSet.h"

namespace {

// All a set holds after an import, the doubles as their bits.
struct TImported {
  std::string Error;
  std::int64_t Lines = 0;
  std::vector<std::string> Cells;
  std::vector<std::uint64_t> Points;
  bool operator==(const TImported&) const = default;
};

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Where the import reads from: the file itself, which the reader reads at offsets, or a pipe
// the file is written into in pieces of a few bytes, which it reads with read() as it comes.
enum class TSource { File, Pipe };

// A pipe that a thread fills with a file's bytes, a few at a time; its read end as a path.
class TPipeWriter {
 public:
  explicit TPipeWriter(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) Bytes = file.readAll().toStdString();
    if (::pipe(Ends) != 0) Ends[0] = Ends[1] = -1;
    Writer = std::thread([this] {
      std::mt19937 random(static_cast<unsigned>(Bytes.size()));
      for (std::size_t at = 0; at < Bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 700, Bytes.size() - at);
        const ssize_t written = ::write(Ends[1], Bytes.data() + at, piece);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
      }
      ::close(Ends[1]);
    });
  }
  // Whatever the reader left is read here, so that the writer ends.
  ~TPipeWriter() {
    char drain[4096];
    while (::read(Ends[0], drain, sizeof drain) > 0) {
    }
    Writer.join();
    ::close(Ends[0]);
  }
  QString Path() const { return QStringLiteral("/dev/fd/%1").arg(Ends[0]); }

 private:
  std::string Bytes;
  int Ends[2] = {-1, -1};
  std::thread Writer;
};

TImported Import(const QString& path, const TMeasurementSet::TImportOptions& options,
                 TSource source = TSource::File) {
  TMeasurementSet set;
  set.SetImportOptions(options);
  TImported result;
  try {
    if (source == TSource::Pipe) {
      const TPipeWriter pipe(path);
      set.ImportLog(pipe.Path(), TLogInput::AnyReadable);
    } else {
      set.ImportLog(path);
    }
  } catch (const EMolvikError& e) {
    result.Error = e.what();
  }
  result.Lines = set.ImportLineCount();
  for (int r = 0; r < set.RowCount(); ++r)
    for (int c = 0; c < RowColumnCount; ++c) result.Cells.emplace_back(set.CellText(r, c));
  for (int curve = 0; curve < 2; ++curve)
    for (const TPoint& point : set.SeriesPoints(curve)) {
      result.Points.push_back(Bits(point.Key));
      result.Points.push_back(Bits(point.Value));
    }
  return result;
}

TMeasurementSet::TImportOptions LineByLine() {
  TMeasurementSet::TImportOptions options;
  options.LineByLine = true;
  return options;
}

TMeasurementSet::TImportOptions InParts(int threads, std::size_t blockBytes) {
  TMeasurementSet::TImportOptions options;
  options.Read.Threads = threads;
  options.Read.BlockBytes = blockBytes;
  options.Read.MinPartBytes = 1;  // parts even of a few lines
  return options;
}

// The thread counts and block sizes every comparison runs with: one thread and several,
// blocks of a few lines and one block for the whole log.
const int ThreadCounts[] = {1, 2, 3, 8};
const std::size_t BlockSizes[] = {1, 40, 97, 256, std::size_t{8} << 20};

void ExpectSameAsLineByLine(const QString& path, const std::string& context) {
  const TImported reference = Import(path, LineByLine());
  for (const TSource source : {TSource::File, TSource::Pipe})
    for (const int threads : ThreadCounts)
      for (const std::size_t block : BlockSizes)
        ASSERT_TRUE(Import(path, InParts(threads, block), source) == reference)
            << context << (source == TSource::Pipe ? ", through a pipe, " : ", ") << threads
            << " threads, blocks of " << block;
}

TEST(LogReader, FixturesReadAsLineByLine) {
  const QDir data(QStringLiteral(MOLVIK_TEST_DATA));
  const QStringList files = data.entryList({QStringLiteral("*.log")}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) ExpectSameAsLineByLine(data.filePath(file), file.toStdString());
}

// A random log: samples a second or so apart, some in the same second, some stepping back a
// little, midnights of a long run; CR LF, LF and lone CRs; blanks, semicolons, three to six
// fields; now and then a code 26.
std::string RandomLog(std::mt19937& random, int lines, bool withEndOfText) {
  std::string log;
  int seconds = static_cast<int>(random() % 86400);
  for (int i = 0; i < lines; ++i) {
    switch (random() % 10) {
      case 0:
        seconds -= static_cast<int>(random() % 30);
        break;  // out of order
      case 1:   // past midnight now and then: a new day
        seconds += 1000 + static_cast<int>(random() % 40000);
        break;
      case 2:
        break;  // the same second
      default:
        seconds += 1;
        break;
    }
    seconds = ((seconds % 86400) + 86400) % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::string line = time;
    const char* separators[] = {" ", ";", " ; ", "  "};
    const auto separator = [&] { return separators[random() % 4]; };
    line += separator() + std::to_string(random() % 5000 / 1000.0);
    line += separator() + std::to_string(static_cast<int>(random() % 600) / 10.0 - 20);
    if (random() % 4 != 0) line += separator() + std::to_string(random() % 300 / 10.0);
    if (random() % 8 == 0) line += " extra fields";
    if (random() % 12 == 0) line.insert(random() % line.size(), "\r");
    if (random() % 10 == 0) line = " \t" + line + "  ";
    log += line;
    log += random() % 5 == 0 ? "\n" : "\r\n";
  }
  if (withEndOfText) log.insert(random() % (log.size() + 1), 1, '\x1a');
  if (random() % 2 == 0 && !log.empty()) log.pop_back();  // the last line perhaps unended
  return log;
}

void WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

TEST(LogReader, RandomLogsReadAsLineByLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("random.log"));
  std::mt19937 random(17);
  for (int trial = 0; trial < 30; ++trial) {
    WriteFile(path, RandomLog(random, 1 + static_cast<int>(random() % 80), trial % 5 == 4));
    ExpectSameAsLineByLine(path, "trial " + std::to_string(trial));
  }
}

// Each part's extremes, found while reading, are those of the values it holds, however the
// log is cut into blocks and parts.
TEST(LogReader, PartsKnowTheExtremesOfTheirValues) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("random.log"));
  std::mt19937 random(23);
  for (int trial = 0; trial < 10; ++trial) {
    WriteFile(path, RandomLog(random, 1 + static_cast<int>(random() % 300), false));
    for (const std::size_t block : {std::size_t{64}, std::size_t{1000}, std::size_t{1} << 20}) {
      TLogReadOptions options;
      options.Threads = 3;
      options.BlockBytes = block;
      options.MinPartBytes = 1;
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
      ASSERT_GE(fd, 0);
      std::size_t lines = 0;
      ReadLogInParts(fd, options, [&](std::span<const TParsedPart> parts) {
        for (const TParsedPart& part : parts) {
          lines += part.Lines();
          if (part.Lines() == 0) continue;
          const auto [vLow, vHigh] =
              std::minmax_element(part.Voltages.begin(), part.Voltages.end());
          const auto [tLow, tHigh] =
              std::minmax_element(part.Temperatures.begin(), part.Temperatures.end());
          EXPECT_EQ(part.VoltageLow, *vLow);
          EXPECT_EQ(part.VoltageHigh, *vHigh);
          EXPECT_EQ(part.TemperatureLow, *tLow);
          EXPECT_EQ(part.TemperatureHigh, *tHigh);
        }
      });
      ::close(fd);
      EXPECT_GT(lines, 0u) << "trial " << trial;
    }
  }
}

// Rows are found through pages of a few thousand rows: each row of a log of several pages
// shows its own text, however the log was read.
TEST(LogReader, RowsOfManyPagesKeepTheirText) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pages.log"));
  constexpr int Lines = 7000;
  std::string log;
  for (int i = 0; i < Lines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d %d %d.5 %d\r\n", i / 3600 % 24, i / 60 % 60,
                  i % 60, i, i % 50, i % 7);
    log += line;
  }
  WriteFile(path, log);
  for (const auto& options :
       {LineByLine(), InParts(1, 4096), InParts(3, 97), InParts(8, 1 << 20)}) {
    TMeasurementSet set;
    set.SetImportOptions(options);
    set.ImportLog(path);
    ASSERT_EQ(set.RowCount(), Lines);
    for (int r = 0; r < Lines; ++r) {
      ASSERT_EQ(set.CellText(r, 1), std::to_string(r)) << "row " << r;
      ASSERT_EQ(set.CellText(r, 3), std::to_string(r % 7)) << "row " << r;
    }
    set.AddSampleLine("23:59:59 1 2 3");  // and a row added after them
    EXPECT_EQ(set.Cell(Lines, 0), "23:59:59");
    EXPECT_EQ(set.Cell(Lines - 1, 1), QString::number(Lines - 1));
  }
}

// A bad line at every position of a log: the first bad line, its number and the lines before
// it are the same whichever part or block it falls into.
TEST(LogReader, ABadLineAtEveryPosition) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bad.log"));
  std::mt19937 random(4);
  const std::string good = RandomLog(random, 40, false) + "\r\n";
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == '\n') lineStarts.push_back(i + 1);
  const char* badLines[] = {"00:60:00 1 2", "00:00:01 1,5 2", "", "00:00:01 1"};
  for (std::size_t at = 0; at < lineStarts.size(); ++at) {
    std::string log = good;
    log.insert(lineStarts[at], std::string(badLines[at % 4]) + "\r\n");
    // and a second bad line later, which must never be the one reported
    log += "xx\r\n";
    WriteFile(path, log);
    ExpectSameAsLineByLine(path, "bad line " + std::to_string(at + 1));
  }
}

// A line over 1 MiB is caught at the same line, whether it has its LF in the block or not.
TEST(LogReader, ALongLineAtTheSameLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.log"));
  const std::string sample = "00:00:01 1.000 20.0 30.0\r\n";
  for (const std::size_t length : {MaxLineBytes, MaxLineBytes + 1}) {
    for (const bool ended : {true, false}) {
      const std::string log = sample + sample + "00:00:02 1 2 " + std::string(length - 13, '7') +
                              (ended ? "\n" + sample : std::string());
      WriteFile(path, log);
      const TImported reference = Import(path, LineByLine());
      EXPECT_EQ(reference.Error, length > MaxLineBytes ? "line 3 is longer than 1 MiB" : "");
      for (const int threads : {1, 3})
        for (const std::size_t block : {std::size_t{4096}, std::size_t{8} << 20})
          for (const TSource source : {TSource::File, TSource::Pipe})
            EXPECT_TRUE(Import(path, InParts(threads, block), source) == reference)
                << length << (ended ? " ended" : "") << ", " << threads << " threads, " << block
                << (source == TSource::Pipe ? ", through a pipe" : "");
    }
  }
}

// Logs longer than a block, read in blocks of several slices: a code 26 or the file's end in
// any slice, and a bad line after a block boundary, end the text where reading line by line
// ends it.
TEST(LogReader, BlocksOfSeveralSlicesReadAsLineByLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("slices.log"));
  std::mt19937 random(31);
  for (int trial = 0; trial < 12; ++trial) {
    std::string log = RandomLog(random, 2000 + static_cast<int>(random() % 3000), trial % 3 == 0);
    if (trial % 4 == 1) log.insert(log.find('\n', random() % log.size()) + 1, "00:00:0x 1 2\r\n");
    WriteFile(path, log);
    const TImported reference = Import(path, LineByLine());
    for (const int threads : {1, 3})
      for (const std::size_t block : {std::size_t{4000}, std::size_t{20000}, log.size() / 3})
        ASSERT_TRUE(Import(path, InParts(threads, block)) == reference)
            << "trial " << trial << ", " << threads << " threads, blocks of " << block;
  }
}

// A file descriptor is read from where it stands (a shell's standard input may have been read
// from before), and left at the end of what was read, as read() leaves it.
TEST(LogReader, ReadsAFileFromWhereItsDescriptorStands) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("offset.log"));
  const std::string first = "not a sample line\r\n";
  std::string log = first;
  for (int i = 0; i < 500; ++i) log += "00:00:01 1.000 20.0 30.0\r\n";
  WriteFile(path, log);
  for (const int threads : {1, 4}) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(first.size()), SEEK_SET),
              static_cast<off_t>(first.size()));
    TLogReadOptions options;
    options.Threads = threads;
    options.BlockBytes = 1000;
    options.MinPartBytes = 1;
    const TLogReadResult result = ReadLogInParts(fd, options, [](auto) {});
    EXPECT_FALSE(result.Failed) << result.Message;
    EXPECT_EQ(result.Lines, 500);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(log.size()));
    ::close(fd);
  }
}

}  // namespace
