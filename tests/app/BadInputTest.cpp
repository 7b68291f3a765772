// Files that are no logs, or logs in awkward places, opened through the window: the user gets
// the program's error message or the right import, the window stays usable, nothing crashes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTableView>
#include <QToolButton>
#include <functional>
#include <ostream>

#include "ChartView.h"
#include "MeasurementSet.h"
#include "WindowFixture.h"

namespace {

constexpr qsizetype TenMegabytes = 10 * 1024 * 1024;
constexpr qsizetype OneMegabyte = 1000 * 1000;  // below the longest line, 1 MiB
const QByteArray Sample1 = "00:00:01 1.000 20.0 30.0";
const QByteArray Sample2 = "00:00:02 1.001 20.1 30.0";

// A literal's bytes, NULs included.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}

// The error for a field of one repeated character far too long to show whole: its start and
// the message's end, with an ellipsis between.
QString LongFieldError(const QString& where, char c, const QString& tail) {
  const QString start = where + QLatin1Char('\'');
  const QString end = QLatin1Char('\'') + tail;
  return start + QString(500 - start.size(), QLatin1Char(c)) + QChar(0x2026) +
         QString(500 - end.size(), QLatin1Char(c)) + end + QLatin1Char('.');
}

struct TOpenCase {
  const char* Name;
  // The file's name in the test folder; it may lie in a subfolder, which is made.
  QString FileName;
  std::function<QByteArray()> Content;
  QString Error;  // the one message shown, or none
  QList<QByteArray> Rows;
};
void PrintTo(const TOpenCase& c, std::ostream* os) {
  *os << c.Name;
}

class OpenLog : public TWindowFixture {
 protected:
  static void WriteLog(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QByteArray Row(int r) const {
    QByteArray row;
    for (int c = 0; c < RowColumnCount; ++c) {
      if (c > 0) row += ' ';
      row +=
          QByteArray(Set.CellText(r, c).data(), static_cast<qsizetype>(Set.CellText(r, c).size()));
    }
    return row;
  }
  // The window is idle and a good log opens as ever.
  void ExpectStillUsable() {
    EXPECT_TRUE(Form.LoadButton->isEnabled());
    EXPECT_TRUE(Form.StartButton->isEnabled());
    EXPECT_EQ(Form.SaveButton->isEnabled(), Set.FirstCurvePointCount() > 0);
    const QString good = Dir.filePath("good.log");
    WriteLog(good, Sample1 + "\r\n" + Sample2 + "\r\n");
    Errors.clear();
    Open(good);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    ASSERT_EQ(Set.RowCount(), 2);
    EXPECT_EQ(Row(1), Sample2);
  }
};

class OpenBadLog : public OpenLog, public testing::WithParamInterface<TOpenCase> {};

TEST_P(OpenBadLog, ShowsTheErrorOrImportsAndStaysUsable) {
  const TOpenCase& c = GetParam();
  const QString path = Dir.filePath(c.FileName);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  WriteLog(path, c.Content());
  Open(path);

  EXPECT_EQ(Errors, c.Error.isEmpty() ? QStringList() : QStringList{c.Error});
  ASSERT_EQ(Set.RowCount(), c.Rows.size());
  for (int r = 0; r < c.Rows.size(); ++r) EXPECT_EQ(Row(r), c.Rows[r]) << "row " << r;
  EXPECT_EQ(Form.Chart->graph(0)->data()->size(), c.Rows.size());
  EXPECT_EQ(Form.Chart->TitleElement()->text(), path);
  ExpectStillUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Window, OpenBadLog,
    testing::Values(
        TOpenCase{"PictureHeader",
                  "picture.png",
                  [] { return Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10"); },
                  QString::fromUtf8("picture.png, line 1: '\xEF\xBF\xBDPNG' is not a valid time."),
                  {}},
        TOpenCase{"OnlyNulBytes",
                  "zeros.log",
                  [] { return QByteArray(4096, '\0'); },
                  "zeros.log, line 1: '' is not a valid time.",
                  {}},
        TOpenCase{"NulBytesAroundSamples",
                  "padded.log",
                  [] {
                    return QByteArray(2, '\0') + Sample1 + QByteArray(1, '\0') + "\r\n" +
                           QByteArray(3, '\0') + Sample2 + "\r\n";
                  },
                  "",
                  {Sample1, Sample2}},
        TOpenCase{
            "NulLineBetweenSamples",
            "hole.log",
            [] { return Sample1 + "\r\n" + QByteArray(16, '\0') + "\r\n" + Sample2 + "\r\n"; },
            "hole.log, line 2: '' is not a valid time.",
            {Sample1}},
        TOpenCase{"NulInsideAField",
                  "nul.log",
                  [] { return Bytes("00:00:01 1.0\0005 20.0 30.0\r\n"); },
                  QString::fromUtf8("nul.log, line 1: '1.0\xEF\xBF\xBD"
                                    "5' is not a valid floating point value."),
                  {}},
        TOpenCase{"MegabyteLineOfOneField",
                  "long.log",
                  [] { return QByteArray(OneMegabyte, 'x'); },
                  LongFieldError("long.log, line 1: ", 'x', " is not a valid time"),
                  {}},
        TOpenCase{"MegabyteRunOfDigits",
                  "digits.log",
                  [] { return QByteArray(OneMegabyte, '9') + " 1.000 20.0\r\n"; },
                  LongFieldError("digits.log, line 1: ", '9', " is not a valid time"),
                  {}},
        TOpenCase{"SampleWithAMegabyteOfBlanks",
                  "blanks.log",
                  [] { return Sample1 + QByteArray(OneMegabyte, ' ') + "\r\n" + Sample2; },
                  "",
                  {Sample1, Sample2}},
        TOpenCase{"SampleWithAMegabyteFifthField",
                  "fifth.log",
                  [] { return Sample1 + " " + QByteArray(OneMegabyte, 'x') + "\r\n" + Sample2; },
                  "",
                  {Sample1, Sample2}},
        // Longer lines end the import there, memory staying small; the lines before stay.
        TOpenCase{"TenMegabyteLine",
                  "ten.log",
                  [] { return Sample1 + "\r\n" + QByteArray(TenMegabytes, 'x'); },
                  "ten.log: line 2 is longer than 1 MiB.",
                  {Sample1}},
        // A field's escape codes show as the replacement glyph.
        TOpenCase{"EscapeCodesInAField",
                  "escape.log",
                  [] {
                    return Sample1 +
                           "\r\n00:00:02 1\x1b[2K\x9b"
                           "2J 20.0\r\n";
                  },
                  QString::fromUtf8("escape.log, line 2: '1\xEF\xBF\xBD[2K\xEF\xBF\xBD"
                                    "2J' is not a valid floating point value."),
                  {Sample1}},
        TOpenCase{"PathWithBlanksQuotesAndNonAscii",
                  QString::fromUtf8("Messungen 'alt' \"2024\" \xC3\x96lm\xC3\xBChle \xE6\xB8\xAC"
                                    "/run 1 ; 'a' \"b\" \xC3\xA9\xE2\x9C\x93.log"),
                  [] { return Sample1 + "\r\n" + Sample2 + "\r\n"; },
                  "",
                  {Sample1, Sample2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OpenLog, AFolderIsAnInOutError) {
  const QString folder = Dir.filePath("folder.log");
  ASSERT_TRUE(QDir().mkdir(folder));
  Open(folder);
  EXPECT_EQ(Errors, QStringList{"folder.log: Is a directory."});
  EXPECT_EQ(Set.RowCount(), 0);
  ExpectStillUsable();
}

// The chart picture the program saves is the binary file a user is most likely to pick.
TEST_F(OpenLog, TheProgramsOwnPictureIsAConversionError) {
  Form.show();
  const QString picture = Dir.filePath("chart.jpg");
  Dialogs.Answers.push_back(picture);
  Form.SaveButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  Open(picture);
  ASSERT_EQ(Errors.size(), 1);
  const QString& error = Errors.front();
  EXPECT_TRUE(error.startsWith(QString::fromUtf8("chart.jpg, line 1: '\xC3\xBF\xC3\x98\xC3\xBF")))
      << error.toStdString();
  // Its NUL bytes do not cut the message short.
  EXPECT_TRUE(error.contains(QString(2, QChar(0xFFFD)) + QStringLiteral("JFIF")));
  EXPECT_TRUE(error.endsWith("' is not a valid time.")) << error.toStdString();
  EXPECT_EQ(Set.RowCount(), 0);
  ExpectStillUsable();
}

// A file that cannot be opened, or is no regular file, leaves the chart as it was: no new
// pair, the title of the log before. A FIFO is refused at once: the window does not wait on
// a writer that may never come.
TEST_F(OpenLog, AFileThatCannotBeOpenedLeavesTheChartAsItWas) {
  const QString good = Dir.filePath("first.log");
  WriteLog(good, Sample1 + "\r\n");
  Open(good);
  ASSERT_TRUE(Errors.isEmpty());
  const QString fifo = Dir.filePath("fifo.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Open(Dir.filePath("gone.log"));
  Open(fifo);
  Open(QStringLiteral("/dev/zero"));
  EXPECT_EQ(Errors, (QStringList{"gone.log: File not found.", "fifo.log: not a regular file.",
                                 "zero: not a regular file."}));
  EXPECT_EQ(Form.Chart->graphCount(), 2);
  EXPECT_EQ(Form.Chart->TitleElement()->text(), good);
  EXPECT_EQ(Set.RowCount(), 1);
  ExpectStillUsable();
}

// The table shows a field's control characters as the replacement glyph.
TEST_F(OpenLog, TheTableShowsControlCharactersAsTheReplacementGlyph) {
  const QString path = Dir.filePath("controls.log");
  WriteLog(path, "00:00:01 1.000 20.0 \x1b[2K\x07\x9bx\r\n");
  Open(path);
  ASSERT_TRUE(Errors.isEmpty());
  const QAbstractItemModel* model = Form.SampleTable->model();
  EXPECT_EQ(model->data(model->index(0, 3)).toString(),
            QString::fromUtf8("\xEF\xBF\xBD[2K\xEF\xBF\xBD\xEF\xBF\xBDx"));
}

}  // namespace
