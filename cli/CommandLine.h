#pragma once
// What every command of molvik-cli shares: exit codes, the usage error, option parsing with
// QCommandLineParser, and output that goes to the streams as bytes.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "JournalLines.h"

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // a file was refused or not read whole
inline constexpr int ExitDevice = 2;  // the device or an I/O error ended the command
inline constexpr int ExitUsage = 64;  // as EX_USAGE: the command line itself is wrong

inline constexpr const char* ProgramName = "molvik-cli";

// A command line that cannot be carried out; the message is one line.
class EUsageError : public std::runtime_error {
 public:
  explicit EUsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One command's parser: help option, description and positional syntax for its usage line.
// It needs no application object, so plot can read its command line before it makes one.
class TCommandParser {
 public:
  TCommandParser(QString command, const QString& description);
  QCommandLineParser& Parser() { return FParser; }
  void AddPositional(const QString& name, const QString& description, const QString& syntax);

  // Parses the arguments after the command word. Returns false when --help was given (the
  // help is printed then); throws EUsageError for unknown options and missing values.
  bool Parse(const QStringList& arguments);
  QString HelpText() const;
  QString Command() const { return FCommand; }

 private:
  QString FCommand;
  QString FSyntax;
  QCommandLineParser FParser;
};

// A file name for a message: the user's bytes, in the file system's encoding, with control
// characters shown escaped ("\x1b"), so that a name cannot drive the terminal.
std::string NameBytes(const QString& name);

// Standard output that remembers its first failed write (a full disk, a closed stream).
class TStandardOutput {
 public:
  bool Write(std::string_view text);
  // "standard output: <the system's reason>".
  std::string ErrorText() const;
  // Reports the failure on standard error; returns ExitFailed.
  int Failed() const;

 private:
  int Error = 0;
};

// Output that is all a command prints (help, version, info, list) could not be written.
// RunReportingErrors reports it and ends the command with ExitFailed.
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole lines to standard output and standard error (no buffering surprises between them).
// WriteOut throws EOutputError when standard output fails.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);
// "molvik-cli: message" on standard error (at that priority in the journal).
void ReportError(std::string_view message, TLinePriority priority = TLinePriority::Error);

// Runs command and returns its exit code; a usage error, a failed output or any other failure
// is reported on standard error (its control characters escaped) and ends it with ExitUsage,
// ExitFailed or ExitDevice.
int RunReportingErrors(const std::function<int()>& command);

// Standard input, output and error that came closed are opened on /dev/null, so that no file
// takes their numbers. Called first thing in main.
void KeepStandardStreamsOpen();
// Standard output came closed.
extern bool StandardOutputClosed;
