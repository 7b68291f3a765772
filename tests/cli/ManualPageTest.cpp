// The manual page of molvik-cli keeps up with the program: every command of the command
// table and every option that the helps list is described in it.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "AlarmRules.h"
#include "CliProcess.h"
#include "CommandTable.h"

namespace {

QString ManualPage() {
  QFile file(QStringLiteral(MOLVIK_MAN_DIR "/molvik-cli.1"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return QString::fromUtf8(file.readAll());
}

// What the pattern's group captures on the lines of one section of the help (from its
// heading to the next empty line).
QStringList SectionWords(const QString& help, const QString& heading, const QString& pattern) {
  QStringList words;
  const qsizetype start = help.indexOf(heading + QLatin1Char('\n'));
  if (start < 0) return words;
  const QRegularExpression line(pattern);
  for (const QString& text : help.mid(start).split('\n').mid(1)) {
    if (text.isEmpty()) break;
    if (const auto match = line.match(text); match.hasMatch()) words << match.captured(1);
  }
  return words;
}

// The long options.
QStringList Options(const QString& help) {
  return SectionWords(help, QStringLiteral("Options:"),
                      QStringLiteral("^ +(?:-[a-zA-Z], )?--([a-z][a-z-]*)"));
}

TEST(ManualPage, DescribesEveryCommandAndOptionOfTheHelp) {
  const QString page = ManualPage();
  const TCliResult top = RunCli({"--help"});
  ASSERT_EQ(top.ExitCode, 0);
  const QString help = QString::fromUtf8(top.Out);
  for (const QString& option : Options(help))
    EXPECT_TRUE(page.contains("\\-\\-" + option)) << "--" << option.toStdString();

  for (const TCommand& row : Commands()) {
    const QString command = QString::fromLatin1(row.Name);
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

// The settings keys of the alarms are the window's and record's alike: the window's page
// describes each of them, and every rule whose name a command and a topic carry.
TEST(ManualPage, TheWindowsPageDescribesEveryAlarmKeyAndRule) {
  QFile file(QStringLiteral(MOLVIK_MAN_DIR "/molvik.1"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(file.readAll());
  const qsizetype start = page.indexOf(QStringLiteral("\n.SH ALARMS\n"));
  ASSERT_GE(start, 0);
  const QString section =
      page.mid(start, page.indexOf(QStringLiteral("\n.SH "), start + 1) - start);
  for (const char* key : AlarmKeyNames) {
    const QRegularExpression entry(QStringLiteral("^\\.BR? (.* )?\"?%1\"?( |$)")
                                       .arg(QRegularExpression::escape(QString::fromLatin1(key))),
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(entry.match(section).hasMatch()) << key;
  }
  for (std::size_t rule = 0; rule < AlarmRuleCount; ++rule) {
    const char* name = AlarmRuleName(static_cast<TAlarmRule>(rule));
    EXPECT_TRUE(section.contains(QString::fromLatin1(name))) << name;
  }
}

}  // namespace
