#include "CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileName.h"
#include "SampleLine.h"

TCommandParser::TCommandParser(QString command, const QString& description)
    : FCommand(std::move(command)) {
  FParser.setApplicationDescription(description);
  // Not addHelpOption(): its --help-all lists Qt's own options, which no command takes.
  FParser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                       QStringLiteral("Displays this help.")));
}

void TCommandParser::AddPositional(const QString& name, const QString& description,
                                   const QString& syntax) {
  FParser.addPositionalArgument(name, description, syntax);
  FSyntax += QLatin1Char(' ') + syntax;
}

bool TCommandParser::Parse(const QStringList& arguments) {
  // The parser skips the first entry as the program's own name.
  QStringList all{QString::fromLatin1(ProgramName)};
  all += arguments;
  if (!FParser.parse(all)) throw EUsageError(FCommand + QStringLiteral(": ") + FParser.errorText());
  if (FParser.isSet(QStringLiteral("help"))) {
    WriteOut(HelpText().toStdString());
    return false;
  }
  return true;
}

QString TCommandParser::HelpText() const {
  // QCommandLineParser's usage line names the executable's path and not the command.
  QString text = FParser.helpText();
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  const QString usage = QStringLiteral("Usage: %1 %2 [options]%3")
                            .arg(QString::fromLatin1(ProgramName), FCommand, FSyntax);
  return end < 0 ? usage + QLatin1Char('\n') : usage + text.mid(end);
}

std::string NameBytes(const QString& name) {
  // A byte that is not UTF-8 stays as it is, except 0x80 to 0x9F: a terminal that reads 8-bit
  // codes takes those for control characters too.
  QString shown;
  shown.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c >= 0xDC80 && c <= 0xDC9F && (i == 0 || !name[i - 1].isHighSurrogate()))
      shown += QStringLiteral("\\x%1").arg(c - 0xDC00, 2, 16, QLatin1Char('0'));
    else
      shown += name[i];
  }
  return ShownControls(EncodeFileName(shown).toStdString());
}

bool TStandardOutput::Write(std::string_view text) {
  if (Error != 0) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    Error = errno != 0 ? errno : EIO;
  return Error == 0;
}

std::string TStandardOutput::ErrorText() const {
  return std::string("standard output: ") + std::strerror(Error);
}

int TStandardOutput::Failed() const {
  ReportError(ErrorText());
  return ExitFailed;
}

void WriteOut(std::string_view text) {
  TStandardOutput output;
  if (!output.Write(text)) throw EOutputError(output.ErrorText());
}

void WriteErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ReportError(std::string_view message, TLinePriority priority) {
  std::string line = std::string(ProgramName) + ": ";
  line += message;
  WriteErrLine(priority, line);
}

int RunReportingErrors(const std::function<int()>& command) {
  try {
    return command();
  } catch (const EUsageError& e) {
    ReportError(ShownControls(e.what()));
    return ExitUsage;
  } catch (const EOutputError& e) {
    ReportError(e.what());
    return ExitFailed;
  } catch (const std::exception& e) {
    ReportError(ShownControls(e.what()));
    return ExitDevice;
  }
}

bool StandardOutputClosed = false;

void KeepStandardStreamsOpen() {
  // A stream that came closed (">&-") would hand its number to the next file opened, and
  // the log's lines or the messages would go into the wrong file. /dev/null takes its place,
  // opened for reading, so that writes to it still fail as writes to a closed stream do.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) StandardOutputClosed = true;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}
