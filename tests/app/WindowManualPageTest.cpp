// The window's manual page tells how to review a recording on the chart: every mouse action
// and key the chart takes, and every key of the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QRegularExpression>

#include "WindowFixture.h"

namespace {

// The text of one section of the page, from its heading to the next one.
QString Section(const QString& page, const QString& heading) {
  const qsizetype start = page.indexOf(QStringLiteral(".SH ") + heading + QLatin1Char('\n'));
  if (start < 0) return {};
  const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
  return page.mid(start, end < 0 ? -1 : end - start);
}

TEST(WindowManualPage, SaysHowToReviewOnTheChart) {
  QFile file(QStringLiteral(MOLVIK_MAN_DIR "/molvik.1"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QString reviewing = Section(QString::fromUtf8(file.readAll()), "REVIEWING");
  ASSERT_FALSE(reviewing.isEmpty()) << "no REVIEWING section";
  const char* inputs[] = {".B wheel",        ".B Ctrl+wheel", ".B left drag", "right drag",
                          "Shift+left drag", "Home",          "double-click", ".B End",
                          "legend entry",    ".BR T ",        "Time of day",  "marker"};
  for (const char* input : inputs) EXPECT_TRUE(reviewing.contains(input)) << input;
}

// Each key the window and its chart answer to is named on the page in bold, so a new one is
// not left out.
class WindowKeys : public TWindowFixture {};

TEST_F(WindowKeys, AreAllOnTheManualPage) {
  QFile file(QStringLiteral(MOLVIK_MAN_DIR "/molvik.1"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QString page = QString::fromUtf8(file.readAll());
  int keys = 0;
  for (const QAction* action : Form.findChildren<QAction*>()) {
    const QString key = action->shortcut().toString(QKeySequence::PortableText);
    if (key.isEmpty()) continue;
    ++keys;
    const QRegularExpression named(QStringLiteral("^\\.(B|BR|RB) (\\( )?") +
                                       QRegularExpression::escape(key) + QStringLiteral("( |$)"),
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(page.contains(named)) << key.toStdString() << ": " << action->text().toStdString();
  }
  EXPECT_NE(keys, 0);
}

}  // namespace
