#pragma once
// The commands that read logs: check and csv. Both read with the parser of the measurement
// set's ImportLog, so a log is judged exactly as the window's Open log judges it, but they
// stream: no set is built, and memory stays the same for any size of log.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct TParsedPart;

// The path to read for a FILE argument: "-" is standard input.
QString LogPath(const QString& file);

// The line that reports a failure: "NAME:LINE: MESSAGE" for a line that does not read,
// "NAME: MESSAGE" (line 0) for a file that does not.
std::string FailureLine(const QString& name, std::int64_t line, std::string_view message);

// Reads file ("-": standard input) in parts without a measurement set, as check and csv do.
// A failure comes back as its FailureLine.
std::optional<std::string> StreamLog(
    const QString& file, const std::function<void(std::span<const TParsedPart>)>& takeBlock);

// The shell truncates a file before the program runs, or appends to it while it is read:
// standard output must not be the input file (a regular file); throws EUsageError if it is.
void RefuseOutputThatIsInput(const QString& command, const QString& file);

// One CSV cell.
void AppendCsvField(std::string& out, std::string_view field);

// check FILE...: one summary line per good file.
int RunCheck(const QStringList& arguments);
// csv FILE: the table's rows as CSV.
int RunCsv(const QStringList& arguments);
