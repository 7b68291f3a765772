// The events file the window's recording writes beside its log, and the Note command during a
// run and on opened logs.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

#include "ChartReadout.h"
#include "ChartView.h"
#include "EventLines.h"
#include "PropertiesDialog.h"
#include "TextFile.h"
#include "WindowFixture.h"

namespace {

std::string ReadBytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class EventsWindow : public TWindowFixture {
 protected:
  TPropertiesDialog Dialog{Session, {}, &ShowDefaultError, &Form};
  std::vector<std::string> Lines;

  void SetUp() override {
    TWindowFixture::SetUp();
    Form.SetPropertiesDialog(&Dialog);
    // The outages of MOLVIK_DEMO_FAULTS count in the run's time.
    Sim.ClockMs = [this] { return Clock.Now; };
    Form.Run().OnLineWritten = [this](const std::string& line) {
      Lines.push_back(line);
      if (OnLine) OnLine(static_cast<int>(Lines.size()));
    };
    // A run that never reaches its last line ends after an hour of its own time.
    Clock.OnSleep = [this](int) {
      if (Clock.Now > 3600 * 1000) Form.StopButton->click();
    };
  }

  std::function<void(int lines)> OnLine;

  static std::vector<std::string> Kinds(const std::vector<TEventRecord>& events) {
    std::vector<std::string> kinds;
    for (const TEventRecord& e : events) kinds.push_back(e.Kind);
    return kinds;
  }
  std::vector<std::string> PairKinds(int pair) const {
    const auto events = Set.PairEvents(pair);
    return Kinds({events.begin(), events.end()});
  }
};

// An unplug, a pause by the properties dialog and two notes: the log is exactly its samples,
// and the events file beside it tells all of it in order.
TEST_F(EventsWindow, RecordingWithAnUnplugAPauseAndNotesLeavesTheLogAsItWas) {
  ConfigureDemoDevice(Sim, nullptr, "unplug=3:2");
  const QString log = Dir.filePath("run.log");
  Form.FileName->setText(log);
  Dialogs.NoteAnswers = {{0, "added the reagent"}, {0, "tab\tand \\ kept"}};
  OnLine = [this](int lines) {
    if (lines == 6) {
      // The user opens the properties, looks for a second and a half, and cancels.
      QTimer::singleShot(0, &Form, [this] {
        QTimer::singleShot(0, &Dialog, [this] {
          Clock.Now += 1500;
          Dialog.reject();
        });
        Form.PropButton->click();
      });
    }
    if (lines == 7) Form.NoteButton->click();
    if (lines == 8) Form.NoteAction->trigger();
    if (lines == 9) Form.StopButton->click();
  };
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  ASSERT_EQ(Lines.size(), 9u);

  std::string expected;
  for (const std::string& line : Lines) expected += line + "\r\n";
  EXPECT_EQ(ReadBytesOf(log), expected) << "the log holds its samples and nothing else";

  const QString eventsPath = Dir.filePath("run.events");
  const QByteArray bytes = QByteArray::fromStdString(ReadBytesOf(eventsPath));
  EXPECT_TRUE(bytes.startsWith("# Molvik events, format 1: ")) << bytes.toStdString();
  const TEventsRead read = ReadEventsFile(eventsPath);
  EXPECT_TRUE(read.Problems.empty()) << read.Problems.front();
  const std::vector<std::string> kinds{"start",   "device-lost", "device-back", "paused",
                                       "resumed", "note",        "note",        "stop"};
  ASSERT_EQ(Kinds(read.Events), kinds) << bytes.toStdString();
  for (std::size_t i = 1; i < read.Events.size(); ++i) {
    EXPECT_GT(read.Events[i].ElapsedMs, read.Events[i - 1].ElapsedMs) << i;
    EXPECT_GT(read.Events[i].UtcMs, read.Events[i - 1].UtcMs) << i;
  }
  // Written as the lines went on: the file's order is the order of the run.
  EXPECT_EQ(bytes.count('\n'), 1 + static_cast<qsizetype>(kinds.size()));
  const std::string& start = read.Events.front().Text;
  EXPECT_EQ(EventTextField(start, "serial"), "MV-000417");
  EXPECT_EQ(EventTextField(start, "version"), "1.2");
  EXPECT_EQ(EventTextField(start, "temp_offset"), "500");
  EXPECT_FALSE(EventTextField(start, "host").empty());
  EXPECT_EQ(read.Events[2].Text.rfind("away for ", 0), 0u) << read.Events[2].Text;
  EXPECT_EQ(read.Events[5].Text, "added the reagent");
  EXPECT_EQ(read.Events[6].Text, "tab\tand \\ kept");
  EXPECT_EQ(read.Events[7].Text, "Stop");
  // The chart had them as they came, in the pair of the log.
  EXPECT_EQ(PairKinds(0), kinds);
  EXPECT_EQ(Set.PairLogPath(0), log);
  EXPECT_EQ(Dialogs.NoteCaptions.front().left(8), "Note at ");
  EXPECT_TRUE(Dialogs.NoteCaptions.front().endsWith(" into run.log"))
      << Dialogs.NoteCaptions.front().toStdString();
}

// Closing the window ends the run with a stop that says so.
TEST_F(EventsWindow, ClosingTheWindowIsTheStopsReason) {
  const QString log = Dir.filePath("closed.log");
  Form.FileName->setText(log);
  OnLine = [this](int lines) {
    if (lines == 2) Form.close();
  };
  Form.show();
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  const TEventsRead read = ReadEventsFile(Dir.filePath("closed.events"));
  ASSERT_EQ(Kinds(read.Events), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(read.Events.back().Text, "closing");
}

// An events file that cannot be made is shown in the status bar, not in a box, and the log
// gets every line.
TEST_F(EventsWindow, UnwritableEventsFileIsShownAndTheRunGoesOn) {
  ASSERT_TRUE(QDir().mkdir(Dir.filePath("busy.events")));
  const QString log = Dir.filePath("busy.log");
  Form.FileName->setText(log);
  OnLine = [this](int lines) {
    if (lines == 4) Form.StopButton->click();
  };
  Form.show();
  Form.StartButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  std::string expected;
  for (const std::string& line : Lines) expected += line + "\r\n";
  EXPECT_EQ(Lines.size(), 4u);
  EXPECT_EQ(ReadBytesOf(log), expected);
  auto* panel = Form.findChild<QLabel*>("ProblemPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->text().startsWith("Events file: ")) << panel->text().toStdString();
  EXPECT_TRUE(panel->toolTip().contains("busy.events")) << panel->toolTip().toStdString();
  // The next run starts without it.
  ASSERT_TRUE(QDir().rmdir(Dir.filePath("busy.events")));
  Lines.clear();
  Form.FileName->setText(log);
  Form.StartButton->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(QFileInfo(Dir.filePath("busy.events")).isFile());
}

// Reviewing: a note goes into the events file of the log the cursor points at, at the time
// the cursor shows, and at once into that log's pair.
TEST_F(EventsWindow, NoteOnOpenedLogsGoesWhereTheCursorIs) {
  EXPECT_FALSE(Form.NoteButton->isEnabled()) << "nothing to note into";
  const QString a = WriteTextFile(Dir.filePath("a.log"),
                                  "00:00:01 1.000 20.0 30.0\r\n00:00:05 1.100 20.5 30.0\r\n"
                                  "00:00:09 1.200 21.0 30.0\r\n");
  const QString b = WriteTextFile(Dir.filePath("b.log"),
                                  "00:00:02 3.000 30.0 30.0\r\n00:00:06 3.100 30.5 30.0\r\n");
  Form.OpenLogFiles({a, b});
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_TRUE(Form.NoteButton->isEnabled());

  // Nowhere pointed at yet: the note would have no time.
  Form.NoteAction->trigger();
  EXPECT_EQ(Errors.join('|').toStdString(),
            "Point at a time on the chart first: the note goes there.");
  Errors.clear();

  Form.show();
  QCoreApplication::processEvents();
  Form.Chart->replot();
  // At 5 s, over a's voltage curve (1.1 V, left axis).
  const QPointF at(Form.Chart->xAxis->coordToPixel(5), Form.Chart->yAxis->coordToPixel(1.1));
  Form.Chart->Readout().ShowAt(at);
  ASSERT_EQ(Form.Chart->Readout().CursorKey(), 5.0);
  ASSERT_EQ(Form.Chart->Readout().PairUnderCursor(), 0);
  Dialogs.NoteAnswers = {{0, "first"}, {1, "second"}};
  Form.NoteAction->trigger();
  // The mouse leaves the chart for the button: the read-out's place is what counts.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Form.Chart, &leave);
  EXPECT_FALSE(Form.Chart->Readout().Shown());
  Form.NoteButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  ASSERT_EQ(Dialogs.NoteLogs.size(), 2u);
  EXPECT_EQ(Dialogs.NoteLogs[1], QStringList({a, b}));
  EXPECT_EQ(Dialogs.NoteChosen[1], 0) << "the log under the cursor first";
  EXPECT_EQ(Dialogs.NoteCaptions[1], "Note at 00:00:05 into:");

  const TEventsRead readA = ReadEventsFile(Dir.filePath("a.events"));
  ASSERT_EQ(readA.Events.size(), 1u);
  EXPECT_EQ(readA.Events[0].ElapsedMs, 5000);
  EXPECT_EQ(readA.Events[0].Text, "first");
  EXPECT_FALSE(readA.Events[0].HasTime) << "a log without a start event has no dates";
  const TEventsRead readB = ReadEventsFile(Dir.filePath("b.events"));
  ASSERT_EQ(readB.Events.size(), 1u);
  EXPECT_EQ(readB.Events[0].Text, "second");
  ASSERT_EQ(Set.PairEvents(0).size(), 1u);
  EXPECT_EQ(Set.PairEvents(0)[0].Text, "first");
  ASSERT_EQ(Set.PairEvents(1).size(), 1u);
  EXPECT_EQ(Set.PairEvents(1)[0].Text, "second");

  Form.ClearButton->click();
  EXPECT_FALSE(Form.NoteButton->isEnabled());
}

}  // namespace
