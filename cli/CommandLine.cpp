#include "CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileName.h"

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
  return EncodeFileName(name).toStdString();
}

void WriteOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ReportError(std::string_view message) {
  std::string line = std::string(ProgramName) + ": ";
  line += message;
  line += '\n';
  WriteErr(line);
}

int RunReportingErrors(const std::function<int()>& command) {
  try {
    return command();
  } catch (const EUsageError& e) {
    ReportError(e.what());
    return ExitUsage;
  } catch (const std::exception& e) {
    ReportError(e.what());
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
