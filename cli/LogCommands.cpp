#include "LogCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "Errors.h"
#include "FileName.h"
#include "LogReader.h"
#include "LogText.h"
#include "ParallelRunner.h"
#include "SampleLine.h"

QString LogPath(const QString& file) {
  return file == QLatin1String("-") ? QStringLiteral("/dev/stdin") : file;
}

// A field's escape codes are shown, not sent to the terminal.
std::string FailureLine(const QString& name, std::int64_t line, std::string_view message) {
  std::string text = NameBytes(name);
  if (line > 0) text += ':' + std::to_string(line);
  return text + ": " + ShownControls(message) + '\n';
}

std::optional<std::string> StreamLog(
    const QString& file, const std::function<void(std::span<const TParsedPart>)>& takeBlock) {
  try {
    const int fd = OpenLogFile(LogPath(file), TLogInput::AnyReadable);
    struct TCloser {
      int Fd;
      ~TCloser() { ::close(Fd); }
    } closer{fd};
    const TLogReadResult result = ReadLogInParts(fd, TLogReadOptions(), takeBlock);
    if (result.TooLong) RaiseLineTooLong(result.Lines);
    if (result.Failed) return FailureLine(file, result.Lines, result.Message);
    return std::nullopt;
  } catch (const EInOutError& e) {
    return FailureLine(file, 0, e.what());
  }
}

namespace {

// What check says of a log, gathered block by block: no measurement set is built.
struct TLogSummary {
  std::int64_t Samples = 0;
  std::string FirstTime, LastTime;
  double VoltageLow = 0, VoltageHigh = 0, TemperatureLow = 0, TemperatureHigh = 0;

  void Take(std::span<const TParsedPart> parts) {
    for (const TParsedPart& part : parts) {
      const std::size_t n = part.Lines();
      if (n == 0) continue;
      if (Samples == 0) {
        FirstTime = RowTime(part, 0);
        VoltageLow = part.VoltageLow, VoltageHigh = part.VoltageHigh;
        TemperatureLow = part.TemperatureLow, TemperatureHigh = part.TemperatureHigh;
      }
      VoltageLow = std::min(VoltageLow, part.VoltageLow);
      VoltageHigh = std::max(VoltageHigh, part.VoltageHigh);
      TemperatureLow = std::min(TemperatureLow, part.TemperatureLow);
      TemperatureHigh = std::max(TemperatureHigh, part.TemperatureHigh);
      LastTime = RowTime(part, n - 1);
      Samples += static_cast<std::int64_t>(n);
    }
  }

  std::string Line(const QString& name) const {
    std::string line = NameBytes(name) + ": " + std::to_string(Samples) + " samples";
    if (Samples > 0) {
      line += ", " + FirstTime + ".." + LastTime;
      line += ", voltage " + Range(VoltageLow, VoltageHigh, 3) + " V";
      line += ", temperature " + Range(TemperatureLow, TemperatureHigh, 1);
    }
    return line + '\n';
  }

 private:
  static std::string RowTime(const TParsedPart& part, std::size_t row) {
    const std::size_t begin = row == 0 ? 0 : part.RowEnds[row - 1];
    const std::string_view text(part.RowBytes.data() + begin, part.RowEnds[row] - begin);
    std::size_t position = 1;
    return std::string(NextTokenView(text, position));
  }
  // "MIN..MAX", each value written as the log writes its fields.
  static std::string Range(double low, double high, int decimals) {
    std::string text;
    AppendNumberPattern(text, low, 1, decimals);
    text += "..";
    AppendNumberPattern(text, high, 1, decimals);
    return text;
  }
};

}  // namespace

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled. A
// spreadsheet takes text that starts with = + - @ tab or CR as a formula: unless it is a
// number, such a field is written as quoted text behind a '.
void AppendCsvField(std::string& out, std::string_view field) {
  // Plain loops: find_first_of runs a search of the set for every byte of the field.
  const auto startsFormula = [](char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
  };
  const auto needsQuotes = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
  double number = 0;
  const bool formula = !field.empty() && startsFormula(field.front());
  if (formula && TryParseNumberField(field, number)) {
    out += field;
    return;
  }
  if (!formula && std::none_of(field.begin(), field.end(), needsQuotes)) {
    out += field;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// The rows as CSV, written block by block as they are read: a log of a million lines is
// some 25 MB of CSV, and none of it is held longer than a block. Each part's rows are
// formatted on a thread of their own, and written in file order.
class TCsvWriter {
 public:
  explicit TCsvWriter(TStandardOutput& output) : Output(output) {
    Written = Output.Write("time,voltage,temperature,pause\n");
  }
  void Take(std::span<const TParsedPart> parts) {
    if (!Written) return;
    Texts.resize(std::max(Texts.size(), parts.size()));
    RunInParallel(static_cast<int>(parts.size()), 0, [&](int p) {
      const TParsedPart& part = parts[static_cast<std::size_t>(p)];
      std::string& out = Texts[static_cast<std::size_t>(p)];
      out.clear();
      std::size_t begin = 0;
      for (const std::uint32_t end : part.RowEnds) {
        const std::string_view row(part.RowBytes.data() + begin, end - begin);
        begin = end;
        std::size_t position = 1;
        for (int column = 0; column < RowColumnCount; ++column) {
          if (column > 0) out += ',';
          AppendCsvField(out, NextTokenView(row, position));
        }
        out += '\n';
      }
    });
    for (std::size_t p = 0; p < parts.size() && Written; ++p) Written = Output.Write(Texts[p]);
  }
  bool Written = true;

 private:
  TStandardOutput& Output;
  std::vector<std::string> Texts;  // per part, kept from block to block
};

}  // namespace

void RefuseOutputThatIsInput(const QString& command, const QString& file) {
  struct stat out {};
  struct stat in {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(EncodeFileName(LogPath(file)), &in) != 0) return;
  // A terminal may well be both (check - typed in by hand); a file must not.
  if (S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    throw EUsageError(
        QStringLiteral("%1: standard output is the input file %2").arg(command, file));
}

int RunCheck(const QStringList& arguments) {
  TCommandParser command(QStringLiteral("check"),
                         QStringLiteral("Reads each log as Open log does and prints a summary of\n"
                                        "it, or the first line that does not read."));
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("Log files to check."),
                        QStringLiteral("FILE..."));
  if (!command.Parse(arguments)) return ExitOk;
  const QStringList files = command.Parser().positionalArguments();
  if (files.isEmpty()) throw EUsageError(QStringLiteral("check: no FILE given"));

  for (const QString& file : files) RefuseOutputThatIsInput(QStringLiteral("check"), file);
  bool allRead = true;
  TStandardOutput output;
  for (const QString& file : files) {
    TLogSummary summary;  // fresh for each file: every summary covers one log only
    if (const auto failure = StreamLog(
            file, [&summary](std::span<const TParsedPart> parts) { summary.Take(parts); })) {
      WriteErr(*failure);
      allRead = false;
    } else if (!output.Write(summary.Line(file))) {
      return output.Failed();
    }
  }
  return allRead ? ExitOk : ExitFailed;
}

int RunCsv(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("csv"),
      QStringLiteral("Writes the log's rows as CSV to standard output: time, voltage,\n"
                     "temperature and pause as the table shows them."));
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("The log file."),
                        QStringLiteral("FILE"));
  if (!command.Parse(arguments)) return ExitOk;
  const QStringList files = command.Parser().positionalArguments();
  if (files.isEmpty()) throw EUsageError(QStringLiteral("csv: no FILE given"));
  if (files.size() > 1) throw EUsageError(QStringLiteral("csv: only one FILE, please"));

  RefuseOutputThatIsInput(QStringLiteral("csv"), files[0]);
  // The rows before a bad line are written all the same, and then the line that stopped them.
  TStandardOutput output;
  TCsvWriter csv(output);
  const auto failure =
      StreamLog(files[0], [&csv](std::span<const TParsedPart> parts) { csv.Take(parts); });
  if (!csv.Written) return output.Failed();
  if (failure) WriteErr(*failure);
  return failure ? ExitFailed : ExitOk;
}
