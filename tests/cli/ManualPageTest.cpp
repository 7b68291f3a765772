// The manual page of molvik-cli keeps up with the program: every command and every option
// that the help lists is described in it.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "CliProcess.h"

namespace {

QString ManualPage() {
  QFile file(QStringLiteral(MOLVIK_MAN_DIR "/molvik-cli.1"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return QString::fromUtf8(file.readAll());
}

// The words of the help's "Commands:" section.
QStringList Commands(const QString& help) {
  QStringList commands;
  const qsizetype start = help.indexOf(QStringLiteral("Commands:\n"));
  if (start < 0) return commands;
  static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z-]*) "));
  for (const QString& text : help.mid(start).split('\n').mid(1)) {
    if (text.isEmpty()) break;
    if (const auto match = line.match(text); match.hasMatch()) commands << match.captured(1);
  }
  return commands;
}

// The long options the help's "Options:" section lists.
QStringList Options(const QString& help) {
  QStringList options;
  const qsizetype start = help.indexOf(QStringLiteral("Options:\n"));
  if (start < 0) return options;
  static const QRegularExpression option(QStringLiteral("^ +(?:-[a-zA-Z], )?--([a-z][a-z-]*)"));
  for (const QString& text : help.mid(start).split('\n').mid(1)) {
    if (text.isEmpty()) break;
    if (const auto match = option.match(text); match.hasMatch()) options << match.captured(1);
  }
  return options;
}

TEST(ManualPage, DescribesEveryCommandAndOptionOfTheHelp) {
  const QString page = ManualPage();
  const TCliResult top = RunCli({"--help"});
  ASSERT_EQ(top.ExitCode, 0);
  const QString help = QString::fromUtf8(top.Out);
  const QStringList commands = Commands(help);
  ASSERT_GE(commands.size(), 5) << help.toStdString();
  for (const QString& option : Options(help))
    EXPECT_TRUE(page.contains("\\-\\-" + option)) << "--" << option.toStdString();

  for (const QString& command : commands) {
    const QRegularExpression entry(QStringLiteral("^\\.B %1\\b").arg(command),
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(entry.match(page).hasMatch()) << "command " << command.toStdString();
    const TCliResult r = RunCli({command, "--help"});
    ASSERT_EQ(r.ExitCode, 0) << command.toStdString();
    const QStringList options = Options(QString::fromUtf8(r.Out));
    EXPECT_FALSE(options.isEmpty()) << command.toStdString();
    for (const QString& option : options)
      EXPECT_TRUE(page.contains("\\-\\-" + option))
          << command.toStdString() << " --" << option.toStdString();
  }
}

}  // namespace
