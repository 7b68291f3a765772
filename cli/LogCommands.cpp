#include "LogCommands.h"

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

std::optional<std::string> ImportFailure(TMeasurementSet& set, const QString& path,
                                         const QString& name) {
  try {
    set.ImportLog(path);
    return std::nullopt;
  } catch (const EConvertError& e) {
    return NameBytes(name) + ':' + std::to_string(set.ImportLineCount()) + ": " + e.what() + '\n';
  } catch (const EInOutError& e) {
    return NameBytes(name) + ": " + e.what() + '\n';
  }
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

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes the rows in large blocks: a log of a million lines is some 25 MB of CSV.
bool WriteCsv(const TMeasurementSet& set) {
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
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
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

  bool allRead = true;
  for (const QString& file : files) {
    TMeasurementSet set;  // fresh for each file: every summary covers one log only
    if (const auto failure = ImportFailure(set, file, file)) {
      WriteErr(*failure);
      allRead = false;
    } else {
      WriteOut(Summary(set, file));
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

  TMeasurementSet set;
  // The rows before a bad line are written all the same, and then the line that stopped them.
  const auto failure = ImportFailure(set, files[0], files[0]);
  if (!WriteCsv(set)) {
    ReportError(std::string("standard output: ") + std::strerror(errno));
    return ExitFailed;
  }
  if (failure) WriteErr(*failure);
  return failure ? ExitFailed : ExitOk;
}
