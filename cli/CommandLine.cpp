#include "CommandLine.h"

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
