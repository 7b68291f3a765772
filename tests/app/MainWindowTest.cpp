/*
 * Drives the main window as a user would and compares what it shows with what the files hold. A
 * click on Start returns only after the run has ended, so tests act during a run from the
 * OnLineWritten callback, mostly by pressing Stop there. File choosers and questions are answered
 * from the scripted dialogs, where an empty queue counts as cancelled, and error texts gather in
 * Errors. The layout tests measure the real widgets, while the log tests write small files with
 * known values and look for them in the chart and the table.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "ChartView.h"
#include "MeasurementSet.h"
#include "SampleLine.h"
#include "WindowFixture.h"

namespace {

// Splitting "a\r\nb\r\n" gives "a", "b" and an empty piece, which is checked and dropped, so a
// last line without its line end fails the test. A file that cannot be opened gives no lines, just
// as an empty one does.
QStringList FileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
  EXPECT_EQ(lines.back(), "");
  lines.removeLast();
  return lines;
}

// Times are fractions of a day, so the samples lie one second apart. Starting from 1.0 V, the
// fourth line (i = 3) holds 1.003 V and 20.3 degrees.
void WriteLog(const QString& path, int lines, double voltage) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (int i = 0; i < lines; ++i)
    f.write(
        (FormatSampleLine(i / 86400.0, voltage + i * 0.001, 20 + i * 0.1, 30) + "\r\n").c_str());
}

class MainWindow : public TWindowFixture {
 protected:
  // The count lives inside the callback and starts anew with each call of this method. The test is
  // for equality, so Stop is pressed once, at line n. Call it before Start, since the click does
  // not return until the run is over.
  void StopAfterLines(int n) {
    Form.Run().OnLineWritten = [this, n, count = 0](const std::string&) mutable {
      if (++count == n) Form.StopButton->click();
    };
  }
  // Save graph is left out on purpose: its state follows the chart's content and not the run, so
  // tests check it themselves.
  void ExpectIdle() {
    EXPECT_TRUE(Form.StartButton->isEnabled());
    EXPECT_FALSE(Form.StopButton->isEnabled());
    EXPECT_TRUE(Form.LoadButton->isEnabled());
    EXPECT_TRUE(Form.ClearButton->isEnabled());
    EXPECT_TRUE(Form.FileName->isEnabled());
    EXPECT_TRUE(Form.SaveFileButton->isEnabled());
    EXPECT_TRUE(Form.PropButton->isEnabled());
  }
};

TEST_F(MainWindow, StartsAsDesigned) {
  EXPECT_EQ(Form.windowTitle(), "Molvik");
  EXPECT_EQ(Form.Pages->tabText(0), "Gpaph");
  EXPECT_EQ(Form.Pages->tabText(1), "Table");
  EXPECT_EQ(Form.Pages->currentIndex(), 0);
  EXPECT_EQ(Form.Pages->tabPosition(), QTabWidget::South);
  EXPECT_FALSE(Form.StopButton->isEnabled());
  EXPECT_TRUE(Form.SaveButton->isEnabled());
  const std::pair<QToolButton*, const char*> hints[] = {
      {Form.StartButton, "Start"},       {Form.StopButton, "Stop"},
      {Form.SaveButton, "Save graph"},   {Form.LoadButton, "Open log"},
      {Form.ClearButton, "Clear graph"}, {Form.PropButton, "Propery"}};
  for (const auto& [button, hint] : hints) {
    EXPECT_EQ(button->toolTip(), hint);
    EXPECT_EQ(button->size(), QSize(23, 22));
  }
  // The same width is expected again after the window is resized.
  EXPECT_EQ(Form.SampleTable->width(), 241);
  const char* columns[] = {"Time", "Voltage", "Temp.", "Pause"};
  const int widths[] = {70, 50, 50, 50};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Form.SampleTable->model()->headerData(c, Qt::Horizontal).toString(), columns[c]);
    EXPECT_EQ(Form.SampleTable->columnWidth(c), widths[c]);
  }
  EXPECT_FALSE(Form.AutoScrollBox->isChecked());
  EXPECT_EQ(Form.AutoScrollBox->text(), "Auto scroll");
  EXPECT_EQ(StatusPanel(0)->width(), 100);
}

// The distance to the right edge is taken before the window grows by 200 pixels. The tool buttons
// move along with that edge, while the file name field and the table keep their place and width.
TEST_F(MainWindow, ButtonsStayAtTheRightEdge) {
  Form.show();
  const int fromRight = Form.width() - Form.PropButton->x();
  const int fileNameX = Form.FileName->x();
  Form.resize(Form.width() + 200, Form.height() + 50);
  EXPECT_EQ(Form.width() - Form.PropButton->x(), fromRight);
  EXPECT_EQ(Form.FileName->x(), fileNameX);
  EXPECT_EQ(Form.SampleTable->width(), 241);
}

TEST_F(MainWindow, SmallerThanDesignedIsRefusedAsAWhole) {
  // These are outer sizes, with the window's frame: 736 x 498 is the designed client area of 728 x
  // 464 plus 8 for the borders and 34 for the caption and border. The exact size is still
  // accepted.
  EXPECT_FALSE(FormCanResize(700, 600));
  EXPECT_FALSE(FormCanResize(800, 400));
  EXPECT_TRUE(FormCanResize(736, 498));
  EXPECT_TRUE(FormCanResize(1000, 700));
  Form.show();
  // The window manager is told the designed size as the minimum.
  ASSERT_NE(Form.windowHandle(), nullptr);
  EXPECT_EQ(Form.windowHandle()->minimumSize(), QSize(728, 464));
  const QSize before = Form.size();
  // Client sizes: one side below the designed size is enough to refuse the other's change.
  for (const QSize request : {QSize(700 - 8, 600 - 34), QSize(800, 400), QSize(727, 700)}) {
    // The first request is the outer 700 x 600 from above without its frame, 692 x 566. In the
    // last one the width is a single pixel short, and the larger height must not be applied
    // either.
    Form.resize(request);
    EXPECT_EQ(Form.size(), before) << request.width() << "x" << request.height();
  }
  // With both sides large enough the change goes through, so the refusals above did not lock the
  // size.
  Form.resize(800, 600);
  EXPECT_EQ(Form.size(), QSize(800, 600));
}

// The form was drawn for a narrow bitmap font; the system's font and a larger one must not
// clip a caption or run it into the field beside it.
TEST_F(MainWindow, CaptionsAreWholeInTheSystemFontAndALargerOne) {
  // The panels get texts of the length that a run puts there, as there is no run here to fill
  // them.
  StatusPanel(0)->setText("Version: 1.2");
  StatusPanel(1)->setText("S/N: MV-000417");
  Form.show();
  // A style sheet reaches every control, as the desktop's larger font would.
  for (const char* sheet : {"", "* { font-size: 15px; }"}) {
    Form.setStyleSheet(sheet);
    // A new style sheet changes the fonts, and the layout follows through posted events. They have
    // to be handled before anything is measured.
    QCoreApplication::processEvents();
    const std::string name = *sheet ? sheet : "system font";
    auto* fileLabel = Form.findChild<QLabel*>("Label1");
    const std::pair<QWidget*, QString> captions[] = {
        {fileLabel, fileLabel->text()},
        {Form.AutoScrollBox, Form.AutoScrollBox->text()},
        {StatusPanel(0), StatusPanel(0)->text()},
        {StatusPanel(1), StatusPanel(1)->text()}};
    for (const auto& [caption, text] : captions) {
      const std::string what = name + " " + caption->objectName().toStdString();
      EXPECT_GE(caption->width(), caption->sizeHint().width()) << what;
      // The height is compared with the ink of this very text and not with the font's full line
      // height, which the designed controls need not have.
      EXPECT_GE(caption->height(), caption->fontMetrics().tightBoundingRect(text).height()) << what;
    }
    const QHeaderView* header = Form.SampleTable->horizontalHeader();
    // The style keeps this margin on both sides of a heading, hence twice.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < 4; ++c) {
      const QString heading = Form.SampleTable->model()->headerData(c, Qt::Horizontal).toString();
      EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(heading) + margin)
          << name << " " << heading.toStdString();
    }
    // right() is the last pixel inside a widget, so a label that ends exactly where the field
    // begins still passes.
    EXPECT_LT(fileLabel->geometry().right(), Form.FileName->x()) << name;
    EXPECT_LE(Form.FileName->geometry().right(), Form.SaveFileButton->x()) << name;
    EXPECT_GE(Form.FileName->height(), Form.FileName->sizeHint().height()) << name;
    EXPECT_GE(Form.findChild<QWidget*>("Panel1")->height(), StatusPanel(0)->sizeHint().height())
        << name;
  }
}

// Home and End are the chart's when there is something to look at, without a click into it;
// a file name being edited keeps them for its caret.
TEST_F(MainWindow, ChartHasTheKeysAtStartAfterOpenLogAndAfterStop) {
  const QString log = Dir.filePath("a.log");
  WriteLog(log, 50, 1.0);
  Form.show();
  Form.activateWindow();
  // A widget has the keyboard focus only while its window is active, so the focus checks must wait
  // for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  EXPECT_EQ(QApplication::focusWidget(), Form.Chart) << "at start";

  Form.FileName->setFocus();
  Form.FileName->setText("name");
  // The key goes to whatever has the focus, as it would from a keyboard. Here it must move the
  // caret to the start of "name" and leave the chart alone.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(Form.FileName->cursorPosition(), 0) << "the field's caret";

  Open(log);
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  EXPECT_EQ(QApplication::focusWidget(), Form.Chart) << "after Open log";
  const QCPRange whole = Form.Chart->xAxis->range();
  // Zoomed to a quarter first, so that Home has something to undo and the range afterwards proves
  // that the chart got the key.
  Form.Chart->xAxis->setRange(whole.lower, whole.lower + whole.size() / 4);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(Form.Chart->xAxis->range(), whole);
  EXPECT_EQ(Form.FileName->text(), "name");

  Form.FileName->clear();
  // The focus is put back into the field, so finding it on the chart after the run can only be the
  // doing of the run.
  Form.FileName->setFocus();
  StopAfterLines(3);
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  EXPECT_EQ(QApplication::focusWidget(), Form.Chart) << "after Stop";
}

TEST_F(MainWindow, RecordingFillsFileTableAndChartAlike) {
  StopAfterLines(6);
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  const QStringList lines = FileLines(Dir.filePath("New1.log"));
  ASSERT_EQ(lines.size(), 6);
  QAbstractItemModel* table = Form.SampleTable->model();
  ASSERT_EQ(table->rowCount(), 6);
  ASSERT_EQ(Form.Chart->graphCount(), 2);
  for (int r = 0; r < 6; ++r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << table->index(r, c).data().toString();
    // The table's four cells joined by blanks must be the file's line, character for character, so
    // both show the same rounding.
    EXPECT_EQ(cells.join(' '), lines[r]);
    const auto v = Form.Chart->graph(0)->data()->at(r);
    const auto t = Form.Chart->graph(1)->data()->at(r);
    // The curves hold the values as printed: they are compared with the numbers parsed from the
    // cells.
    EXPECT_DOUBLE_EQ(v->value, cells[1].toDouble());
    EXPECT_DOUBLE_EQ(t->value, cells[2].toDouble());
    // Both curves take the same key from a sample, so the voltage and the temperature of a row
    // stand at one time.
    EXPECT_EQ(v->key, t->key);
  }
  EXPECT_EQ(StatusPanel(0)->text(), "Version: 1.2");
  EXPECT_EQ(StatusPanel(1)->text(), "S/N: MV-000417");
  // With no name given the recording goes to New1.log. The field stays empty, and the full path
  // appears as the chart's title.
  EXPECT_EQ(Form.FileName->text(), "");
  EXPECT_EQ(Form.Chart->TitleElement()->text(), Dir.filePath("New1.log"));
  ExpectIdle();
  EXPECT_TRUE(Form.SaveButton->isEnabled());
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
  // No handle is left open in the simulator, and the link has forgotten its own.
  EXPECT_EQ(Link.DeviceHandle, 0);
}

// Which of the run's controls are enabled, in the order Start, Stop, Save graph, Open log,
// Clear, the file name and its chooser.
std::vector<bool> RunControls(const TMainWindow& form) {
  return {form.StartButton->isEnabled(),   form.StopButton->isEnabled(),
          form.SaveButton->isEnabled(),    form.LoadButton->isEnabled(),
          form.ClearButton->isEnabled(),   form.FileName->isEnabled(),
          form.SaveFileButton->isEnabled()};
}

TEST_F(MainWindow, ControlsFollowTheRunsPhases) {
  const QString log = Dir.filePath("old.log");
  // The file must exist before Start, because that is what makes the window ask for a
  // confirmation.
  WriteLog(log, 1, 1.0);
  Form.FileName->setText(log);
  std::vector<bool> asking, recording;
  // Called while the question is open, which is the only moment when this phase can be seen.
  Dialogs.OnConfirm = [&] { asking = RunControls(Form); };
  Form.Run().OnLineWritten = [&](const std::string&) {
    recording = RunControls(Form);
    Form.StopButton->click();
  };
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  // While the question is open Start is still enabled, but Stop is not yet. The next line shows
  // the two swapped once the recording is under way.
  EXPECT_EQ(asking, (std::vector<bool>{true, false, false, false, false, false, false}));
  EXPECT_EQ(recording, (std::vector<bool>{false, true, false, false, false, false, false}));
  EXPECT_EQ(RunControls(Form), (std::vector<bool>{true, false, true, true, true, true, true}));

  // Declined, and the chart cleared: back to idle with nothing to save.
  Form.ClearButton->click();
  Form.OpenLogClick();  // cancelled: the save button follows the empty chart
  Dialogs.ConfirmAnswer = false;
  // The name of an existing file again leads to the question, which this time is answered with no.
  Form.FileName->setText(log);
  Form.StartButton->click();
  EXPECT_EQ(asking, (std::vector<bool>{true, false, false, false, false, false, false}));
  EXPECT_EQ(RunControls(Form), (std::vector<bool>{true, false, false, true, true, true, true}));
}

TEST_F(MainWindow, DeviceAbsentShowsOpenError) {
  Sim.Unplug();
  // A text that no connected device gave, so that finding it unchanged shows the failed start did
  // not touch the version. The serial number, in contrast, goes back to its bare label.
  StatusPanel(0)->setText("Version: 7.7");
  Form.FileName->setText(Dir.filePath("run"));
  Form.StartButton->click();
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("USB OpenError\nno Molvik found; is it plugged in?"))
      << Errors[0].toStdString();
  // The name is cleared even though no run came about.
  EXPECT_EQ(Form.FileName->text(), "");
  EXPECT_EQ(StatusPanel(0)->text(), "Version: 7.7");
  EXPECT_EQ(StatusPanel(1)->text(), "S/N: ");
  ExpectIdle();
}

TEST_F(MainWindow, ClosingDuringARunEndsItCleanly) {
  Form.show();
  Form.Run().OnLineWritten = [this, count = 0](const std::string&) mutable {
    // Closing from inside the callback means that the run is still on the stack. It has to finish
    // first, and the file then holds the three lines and no part of a fourth.
    if (++count == 3) Form.close();
  };
  Form.StartButton->click();
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(FileLines(Dir.filePath("New1.log")).size(), 3u);
  EXPECT_EQ(Sim.OpenHandleCount(), 0);
  EXPECT_EQ(Link.DeviceHandle, 0);
}

TEST_F(MainWindow, OpenLogOverlaysPairsInPaletteOrder) {
  const QString logs[] = {Dir.filePath("a.log"), Dir.filePath("b.log"), Dir.filePath("c.log")};
  // The logs have 10, 11 and 12 lines, so each curve's size tells which log it came from.
  for (int i = 0; i < 3; ++i) WriteLog(logs[i], 10 + i, 1.0 + i);
  for (const QString& log : logs) {
    Dialogs.Answers.push_back(log);
    Form.LoadButton->click();
  }
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  ASSERT_EQ(Form.Chart->graphCount(), 6);
  const Qt::GlobalColor colors[] = {Qt::red,  Qt::darkGreen, Qt::yellow,
                                    Qt::blue, Qt::gray,      Qt::magenta};
  const QColor expected[] = {QColor(0xFF0000), QColor(0x008000), QColor(0xFFFF00),
                             QColor(0x0000FF), QColor(0x808080), QColor(0xFF00FF)};
  (void)colors;
  // Each log adds two curves, voltage at even numbers and temperature at odd ones, so g / 2 is the
  // log: curves 4 and 5 belong to the third and have 12 points.
  for (int g = 0; g < 6; ++g) {
    EXPECT_EQ(Form.Chart->graph(g)->pen().color(), expected[g]) << g;
    EXPECT_EQ(Form.Chart->graph(g)->name(), g % 2 == 0 ? "Voltage" : "Temperature");
    EXPECT_EQ(Form.Chart->graph(g)->data()->size(), 10 + g / 2);
    EXPECT_EQ(Form.Chart->graph(g)->valueAxis(),
              g % 2 == 0 ? Form.Chart->yAxis : Form.Chart->yAxis2);
  }
  EXPECT_EQ(Form.SampleTable->model()->rowCount(), 12);  // only the last log
  EXPECT_EQ(Form.Chart->TitleElement()->text(), logs[2]);
  EXPECT_TRUE(Form.SaveButton->isEnabled());

  // Cancelled: the Save graph button still follows the first curve.
  Form.LoadButton->click();
  EXPECT_TRUE(Form.SaveButton->isEnabled());
  Form.ClearButton->click();
  // Clearing leaves one empty pair of curves, not an empty list.
  EXPECT_EQ(Form.Chart->graphCount(), 2);
  EXPECT_EQ(Form.Chart->graph(0)->data()->size(), 0);
  EXPECT_TRUE(Form.SaveButton->isEnabled()) << "Clear leaves the button as it was";
  // The queue of answers is empty, so this is a cancelled Open log. That is enough to bring the
  // button in line with the chart, which now has no points.
  Form.LoadButton->click();
  EXPECT_FALSE(Form.SaveButton->isEnabled());
}

TEST_F(MainWindow, OpenLogErrorIsShownAndKeepsEarlierLines) {
  const QString log = Dir.filePath("bad.log");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The second line has a comma for a decimal point. The error must name the file, the line and
  // the offending text, while the sample read before it stays in the chart and can be saved.
  f.write("00:00:01 1.000 20.0 30.0\r\n00:00:02 1,234 20.0 30.0\r\n");
  f.close();
  Dialogs.Answers.push_back(log);
  Form.LoadButton->click();
  EXPECT_EQ(Errors, QStringList{"bad.log, line 2: '1,234' is not a valid floating point value."});
  EXPECT_EQ(Form.Chart->graph(0)->data()->size(), 1);
  EXPECT_TRUE(Form.SaveButton->isEnabled());
}

TEST_F(MainWindow, AutoScrollBringsTheNewestRowIntoView) {
  Form.show();
  // The table's page has to be in front, or its viewport would not have the size the checks below
  // rely on.
  Form.Pages->setCurrentIndex(1);
  Form.AutoScrollBox->setChecked(true);
  StopAfterLines(60);
  Form.StartButton->click();
  // Lets scrolling and layout that were put off until the event loop take effect before the
  // positions are read.
  QCoreApplication::processEvents();
  QTableView* view = Form.SampleTable;
  // The position is relative to the visible part: negative when the row lies above it, and its
  // lower edge beyond the viewport's height when it lies below. Row 59 is the last of the 60.
  const int lastRowY = view->rowViewportPosition(59);
  EXPECT_GE(lastRowY, 0);
  EXPECT_LE(lastRowY + view->rowHeight(59), view->viewport()->height());
}

TEST_F(MainWindow, SaveGraphWritesTheChartAsJpegAndNoTemporaryFile) {
  Form.show();
  const QString jpeg = Dir.filePath("chart.jpg");
  Dialogs.Answers.push_back(jpeg);
  Form.SaveButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
  // A missing or damaged file gives an empty picture, whose size would not match the chart's.
  const QImage picture(jpeg);
  EXPECT_EQ(picture.size(), Form.Chart->size());
  EXPECT_FALSE(QFile::exists(Dir.filePath("tmp.bmp")));

  // A folder that does not exist: the error, and still no temporary file.
  Dialogs.Answers.push_back(Dir.filePath("missing/chart.jpg"));
  Form.SaveButton->click();
  EXPECT_EQ(Errors, QStringList{"Cannot create file " + Dir.filePath("missing/chart.jpg") + "."});
  EXPECT_FALSE(QFile::exists(Dir.filePath("tmp.bmp")));
}

// The rule is a comparison of the last character with the full stop, code 46. "!" (33) and ")"
// (41) lie below it and stay as they are, a full stop is not doubled, and "/" (47) and letters get
// one. An empty text stays empty.
TEST(ErrorDisplay, AppendsAFullStopAfterCharactersAboveIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"USB OpenError", "USB OpenError."},
      {"Done.", "Done."},
      {"Wait!", "Wait!"},
      {"(x)", "(x)"},
      {"a/", "a/."},
      {"", ""},
      {"'' is not a valid time", "'' is not a valid time."}};
  for (const auto& [in, out] : cases) EXPECT_EQ(DefaultErrorText(in), out) << in;
}

}  // namespace
