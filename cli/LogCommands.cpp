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
#include "MeasurementSet.h"
#include "SampleLine.h"

QString LogPath(const QString& file) {
  return file == QLatin1String("-") ? QStringLiteral("/dev/stdin") : file;
}

std::optional<std::string> ImportFailure(TMeasurementSet& set, const QString& path,
                                         const QString& name) {
  // A field's escape codes are shown, not sent to the terminal.
  try {
    set.ImportLog(LogPath(path), TLogInput::AnyReadable);
    return std::nullopt;
  } catch (const EConvertError& e) {
    return NameBytes(name) + ':' + std::to_string(set.ImportLineCount()) + ": " +
           ShownControls(e.what()) + '\n';
  } catch (const EInOutError& e) {
    return NameBytes(name) + ": " + ShownControls(e.what()) + '\n';
  }
}

bool TStandardOutput::Write(std::string_view text) {
  if (Error != 0) return false;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    Error = errno != 0 ? errno : EIO;
  return Error == 0;
}

int TStandardOutput::Failed() const {
  ReportError(std::string("standard output: ") + std::strerror(Error));
  return ExitFailed;
}

namespace {

// "MIN..MAX" of a curve, each value written as the log writes its fields.
std::string ValueRange(const QVector<double>& values, int decimals) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::string text;
  AppendNumberPattern(text, *low, 1, decimals);
  text += "..";
  AppendNumberPattern(text, *high, 1, decimals);
  return text;
}

std::string Summary(const TMeasurementSet& set, const QString& name) {
  const int rows = set.RowCount();
  std::string line = NameBytes(name) + ": " + std::to_string(rows) + " samples";
  if (rows > 0) {
    line += ", ";
    line += set.CellText(0, 0);
    line += "..";
    line += set.CellText(rows - 1, 0);
    line += ", voltage " + ValueRange(set.SeriesValues(0), 3) + " V";
    line += ", temperature " + ValueRange(set.SeriesValues(1), 1);
  }
  return line + '\n';
}

}  // namespace

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled. A
// spreadsheet takes text that starts with = + - @ tab or CR as a formula: unless it is a
// number, such a field is written as quoted text behind a '.
void AppendCsvField(std::string& out, std::string_view field) {
  double number = 0;
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
  if (formula && TryParseNumberField(field, number)) {
    out += field;
    return;
  }
  if (!formula && field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

// Writes the rows in large blocks: a log of a million lines is some 25 MB of CSV.
bool WriteCsv(const TMeasurementSet& set, TStandardOutput& output) {
  constexpr std::size_t Block = std::size_t{1} << 20;
  std::string out = "time,voltage,temperature,pause\n";
  out.reserve(Block + 4096);
  for (int row = 0; row < set.RowCount(); ++row) {
    for (int column = 0; column < RowColumnCount; ++column) {
      if (column > 0) out += ',';
      AppendCsvField(out, set.CellText(row, column));
    }
    out += '\n';
    if (out.size() >= Block) {
      if (!output.Write(out)) return false;
      out.clear();
    }
  }
  return output.Write(out);
}

// The shell truncates a file before the program runs, or appends to it while it is read:
// the output must not be one of the inputs.
void RefuseOutputThatIsInput(const QString& command, const QString& file) {
  struct stat out {
  }, in{};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(QFile::encodeName(LogPath(file)), &in) != 0)
    return;
  if (out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    throw EUsageError(
        QStringLiteral("%1: standard output is the input file %2").arg(command, file));
}

}  // namespace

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
    TMeasurementSet set;  // fresh for each file: every summary covers one log only
    if (const auto failure = ImportFailure(set, file, file)) {
      WriteErr(*failure);
      allRead = false;
    } else if (!output.Write(Summary(set, file))) {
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
  TMeasurementSet set;
  // The rows before a bad line are written all the same, and then the line that stopped them.
  const auto failure = ImportFailure(set, files[0], files[0]);
  TStandardOutput output;
  if (!WriteCsv(set, output)) return output.Failed();
  if (failure) WriteErr(*failure);
  return failure ? ExitFailed : ExitOk;
}
