/*
 * Works the properties dialog with mouse clicks and keys against a simulated device and checks
 * what comes out of it: the widgets, the window's values in State, the settings file and the
 * frames sent. One showing is the unit of work: Show() loads the settings, opens the device or
 * borrows an open handle and reads the multiplier, and closing undoes the opening. Settings and
 * device are therefore prepared before Show(), and a mark in the recorded frames is taken just
 * before the action whose commands are wanted. The later fixtures start with the dialog already
 * shown, with different multipliers or with three pairs of curves.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "DeviceLink.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "PropertiesDialog.h"
#include "RecordingPlatform.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "SimulatedSession.h"

namespace {

// The dialog against the simulated Molvik, with the main window's fields, a measurement set
// and a settings file of its own; errors are collected instead of shown.
class PropertiesDialog : public testing::Test, protected TSimulatedSession<> {
 protected:
  PropertiesDialog() : TSimulatedSession(3) {}
  int Redraws = 0;
  QStringList Errors;
  // The session comes from a base class and is complete before this member is built. Redraws and
  // Errors stand above because both callbacks write to them.
  TPropertiesDialog Form{Session, [this] { ++Redraws; },
                         [this](const QString& Message) { Errors << Message; }};

  void SetUp() override { SetAlertSound(&Silence); }
  void TearDown() override {
    // A failed assertion can leave the dialog open; hiding it ends the showing and closes the
    // device it opened while the session still exists.
    Form.hide();
    SetAlertSound(nullptr);
  }
  static void Silence() {}

  QString SettingsPath() const { return SettingsPathIn(Dir.path()); }
  void WriteSettingsFile(const QByteArray& Text) {
    QFile File(SettingsPath());
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Text);
  }
  // A file that does not exist reads as empty, so a comparison with expected text fails instead of
  // stopping the test.
  QByteArray SettingsFile() const {
    QFile File(SettingsPath());
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

  // A label, panel or bevel, by its object name.
  template <typename TWidget = QWidget>
  TWidget* Child(const char* Name) {
    TWidget* Widget = Form.findChild<TWidget*>(QString::fromLatin1(Name));
    // EXPECT and not ASSERT, because gtest's fatal assertions only work in functions that return
    // void.
    EXPECT_NE(Widget, nullptr) << Name;
    return Widget;
  }

  // Activation runs inside show().
  void Show() {
    Form.show();
    QCoreApplication::processEvents();
  }
  // The user replaces the field's text by typing.
  static void Retype(QLineEdit* Edit, const QString& Text) {
    // Everything is selected, so the first key replaces the old text. Real key events are used so
    // that length limits apply and the field counts as changed by the user, which setText() would
    // not give.
    Edit->selectAll();
    // Typing an empty string sends no key at all and would leave the old text, so an empty text is
    // made by deleting the selection.
    if (Text.isEmpty())
      QTest::keyClick(Edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(Edit, Text);
  }
  static void Click(QWidget* Widget) { QTest::mouseClick(Widget, Qt::LeftButton); }
  // The commands the device received since the mark, as "C2,0" and the like.
  std::vector<std::string> CommandsSince(std::size_t Mark) const {
    // A frame has its command letter in byte 1 and the arguments from byte 2 on. C is printed with
    // two arguments, M with three and any other letter with four: the bytes 'M', 3, 220, 5 become
    // "M3,220,5".
    std::vector<std::string> Out;
    for (std::size_t k = Mark; k < Recorded.SentFrames.size(); ++k) {
      const TReportFrame& F = Recorded.SentFrames[k];
      std::string Text(1, static_cast<char>(F[1]));
      const int Arguments = F[1] == 'C' ? 2 : F[1] == 'M' ? 3 : 4;
      for (int a = 0; a < Arguments; ++a) {
        if (a > 0) Text += ',';
        Text += std::to_string(F[2 + a]);
      }
      Out.push_back(Text);
    }
    return Out;
  }
  // Pairs of curves in the set: the designed one plus imported logs.
  void MakePairs(int Pairs) {
    const QString Log = Dir.filePath(QStringLiteral("one.log"));
    QFile File(Log);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("00:00:01 1.000 20.0 3.0\r\n");
    // Closed by hand because ImportLog reads the file while this object is still in scope; the
    // text might otherwise not be written out yet.
    File.close();
    Set.AddSampleLine("00:00:01 1.000 20.0 3.0");
    // The set has one pair to begin with, so the loop starts at 1: three pairs take two imports
    // and give six curves. Pair k holds its voltage at curve 2k and its temperature at 2k + 1.
    for (int p = 1; p < Pairs; ++p) Set.ImportLog(Log);
    ASSERT_EQ(Set.SeriesCount(), 2 * Pairs);
  }
};

TEST_F(PropertiesDialog, IsBuiltAsTheFormWasDrawn) {
  EXPECT_EQ(Form.windowTitle(), "Propertis");
  EXPECT_EQ(Form.size(), QSize(459, 282));
  // Equal smallest and largest sizes mean the user cannot resize the dialog.
  EXPECT_EQ(Form.minimumSize(), Form.maximumSize());

  struct TPlace {
    QWidget* Control;
    QWidget* Parent;
    QRect Place;
  };
  // Each place is relative to the parent named in the same row, so a control moved to another
  // panel fails even if it looks the same on screen.
  const TPlace Places[] = {
      {Child("Panel1"), &Form, {8, 8, 441, 153}},
      {Form.Channel, Child("Panel1"), {64, 28, 57, 21}},
      {Form.Value, Child("Panel1"), {160, 28, 57, 21}},
      {Form.Mult, Child("Panel1"), {280, 28, 57, 21}},
      {Form.SetMultiplierButton, Child("Panel1"), {344, 24, 75, 25}},
      {Form.Delta1, Child("Panel1"), {80, 68, 49, 21}},
      {Form.Delta2, Child("Panel1"), {200, 68, 49, 21}},
      {Form.MinPause, Child("Panel1"), {352, 68, 49, 21}},
      {Child("GroupBox1"), Child("Panel1"), {0, 96, 441, 57}},
      {Form.Offset, Child("GroupBox1"), {104, 20, 49, 21}},
      {Form.Sensitivity, Child("GroupBox1"), {304, 20, 41, 21}},
      {Child("Panel3"), &Form, {8, 168, 441, 65}},
      {Form.Series, Child("Panel3"), {48, 20, 41, 21}},
      {Form.Title1, Child("Panel3"), {200, 4, 153, 21}},
      {Form.Title2, Child("Panel3"), {200, 36, 153, 21}},
      {Form.Color1, Child("Panel3"), {392, 8, 33, 17}},
      {Form.Color2, Child("Panel3"), {392, 40, 33, 17}},
      {Child("Panel2"), &Form, {0, 236, 459, 46}},
      {Form.OKButton, Child("Panel2"), {136, 8, 75, 25}},
      {Form.CloseButton, Child("Panel2"), {240, 8, 75, 25}},
  };
  for (const TPlace& P : Places) {
    EXPECT_EQ(P.Control->parentWidget(), P.Parent) << P.Control->objectName().toStdString();
    EXPECT_EQ(P.Control->geometry(), P.Place) << P.Control->objectName().toStdString();
  }
  // Every label ends a few pixels before the control to its right, whatever font the
  // desktop has.
  constexpr int LabelGap = 4;
  for (QLabel* Label : Form.findChildren<QLabel*>(QRegularExpression("^Label\\d+$"))) {
    for (QWidget* Other :
         Label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Picks the siblings that start further right and overlap the label in height, which means
      // those in the same row.
      if (Other != Label && Other->x() > Label->x() && Other->y() < Label->geometry().bottom() &&
          Other->geometry().bottom() > Label->y()) {
        // The size hint is the room the text needs in the desktop's font; the label's own width
        // could be smaller and hide an overlap.
        EXPECT_LE(Label->x() + Label->sizeHint().width() + LabelGap, Other->x())
            << Label->text().toStdString() << " touches " << Other->objectName().toStdString();
      }
    }
  }

  EXPECT_EQ(Form.Channel->count(), 4);
  EXPECT_EQ(Form.Channel->currentText(), "0");
  EXPECT_FALSE(Form.Channel->isEditable());
  EXPECT_TRUE(Form.Series->isEditable());
  EXPECT_EQ(Form.Series->currentText(), "Series");
  EXPECT_EQ(Child<QLabel>("Label11")->text(), "Voltage   Title");
  EXPECT_EQ(Child<QLabel>("Label12")->text(), "Temperature   Title");
  EXPECT_EQ(Child<QGroupBox>("GroupBox1")->title(), "Temperature sensor");
  EXPECT_EQ(Form.SetMultiplierButton->text(), "Change");
  EXPECT_EQ(Form.OKButton->text(), "OK");
  EXPECT_EQ(Form.CloseButton->text(), "Close");
  // The dialog has not been shown yet, so both buttons are off and the timer is idle.
  EXPECT_FALSE(Form.SetMultiplierButton->isEnabled());
  EXPECT_FALSE(Form.OKButton->isEnabled());
  EXPECT_EQ(Form.LiveTimer->interval(), 100);
  EXPECT_FALSE(Form.LiveTimer->isActive());

  EXPECT_EQ(Form.Delta1->Validator(), Form.DeltaRange);
  EXPECT_EQ(Form.Delta2->Validator(), Form.DeltaRange);
  // These two fields have a range object but no validator attached to them, unlike Delta1 and
  // Delta2, which share one.
  EXPECT_FALSE(Form.MinPause->HasValidator());
  EXPECT_FALSE(Form.Mult->HasValidator());
  const std::tuple<TRangeValidator*, int, int> Ranges[] = {
      {Form.DeltaRange, 0, 200}, {Form.MinPauseRange, 20, 1000}, {Form.MultRange, 800, 4000}};
  for (const auto& [Validator, Min, Max] : Ranges) {
    EXPECT_EQ(Validator->Min(), Min);
    EXPECT_EQ(Validator->Max(), Max);
    EXPECT_TRUE(Validator->Required());
  }

  // Tab order: Panel1 with its group box before Delta1, then Panel2 (Close first), Panel3.
  const QWidget* Expected[] = {Form.Channel,  Form.Mult,        Form.SetMultiplierButton,
                               Form.Offset,   Form.Sensitivity, Form.Delta1,
                               Form.Delta2,   Form.MinPause,    Form.CloseButton,
                               Form.OKButton, Form.Series,      Form.Title1,
                               Form.Title2};
  // The focus chain is a ring through all the window's widgets, so those that Tab does not stop at
  // are passed over. A widget with a focus proxy, such as the edit inside an editable combo box,
  // counts through its proxy only.
  std::vector<const QWidget*> Chain;
  const QWidget* W = Form.Channel;
  do {
    if (W->window() == &Form && (W->focusPolicy() & Qt::TabFocus) && !W->focusProxy())
      Chain.push_back(W);
    W = W->nextInFocusChain();
  } while (W != Form.Channel && Chain.size() < 40);
  EXPECT_EQ(Chain, std::vector<const QWidget*>(std::begin(Expected), std::end(Expected)));
}

// During a run the note says so in two lines between Close and the dialog's margin.
TEST_F(PropertiesDialog, PauseNoteFitsInTwoLinesWithinTheMargins) {
  constexpr int Margin = 8;
  // Both states are set before the showing, which is when the note is decided.
  State.RunActive = true;
  State.DeviceAway = true;
  Show();
  const QLabel* Note = Form.PausedLabel;
  ASSERT_TRUE(Note->isVisible());
  // The note and the button are mapped into the dialog's coordinates, since a widget's own
  // position is relative to its parent.
  const QRect Box(Note->mapTo(&Form, QPoint(0, 0)), Note->size());
  const QRect Close(Form.CloseButton->mapTo(&Form, QPoint(0, 0)), Form.CloseButton->size());
  EXPECT_GE(Box.left(), Close.right() + Margin);
  // QRect::right() is the last pixel inside the rectangle. In a dialog 459 wide that pixel may be
  // at 450 at most, which leaves 8 free.
  EXPECT_LE(Box.right(), Form.width() - 1 - Margin);
  const int TextHeight = Note->heightForWidth(Note->width());
  EXPECT_LE(TextHeight, 2 * Note->fontMetrics().lineSpacing());
  EXPECT_LE(TextHeight, Note->height());
}

TEST_F(PropertiesDialog, WithoutDeviceChannelAndMultAreDisabledAndOkStillStores) {
  Sim.Unplug();
  // A value that is not the default, so the 500 expected after the showing proves that activation
  // has overwritten it.
  State.TempOffset = 1;
  Show();
  EXPECT_EQ(Link.DeviceHandle, 0);
  EXPECT_FALSE(Form.Channel->isEnabled());
  EXPECT_FALSE(Form.Mult->isEnabled());
  EXPECT_FALSE(Form.LiveTimer->isActive());
  EXPECT_EQ(Form.Mult->Text(), "0") << "the zero frame's reading";
  EXPECT_EQ(Form.Value->text(), "");
  EXPECT_EQ(State.TempOffset, 500) << "activation loads the settings (defaults here)";

  // OK starts each showing disabled; a click into Offset makes the dialog test its fields and
  // enable it.
  Click(Form.Offset);
  ASSERT_TRUE(Form.OKButton->isEnabled());
  Retype(Form.Sensitivity, "12");
  Form.OKButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Link.DeviceHandle, 0);
  EXPECT_TRUE(Recorded.CommandCounts.empty()) << "no device, no command";
  const TSettings Stored = ReadSettingsFile(SettingsPath()).Setup;
  EXPECT_EQ(Stored.TempSensitivity, 12);
  // Delta1 was not touched, so OK has stored the default it was showing.
  EXPECT_EQ(Stored.Delta1, 15);
  EXPECT_EQ(State.TempSensitivity, 12);

  // The device is back: this showing enables both again and reads live values.
  Sim.Replug();
  Show();
  EXPECT_TRUE(Form.Channel->isEnabled());
  EXPECT_TRUE(Form.Mult->isEnabled());
  EXPECT_TRUE(Form.LiveTimer->isActive());
  EXPECT_EQ(Form.Mult->Text(), "1000");
}

// Every way of closing ends the showing: the timer stops and the device the dialog opened is
// closed; the next showing opens it again.
TEST_F(PropertiesDialog, EachShowingOpensTheDeviceAndEveryWayOfClosingClosesIt) {
  const std::pair<const char*, std::function<void()>> Closers[] = {
      {"OK",
       [this] {
         // Without this click OK would still be disabled and its click would do nothing.
         Click(Form.Offset);
         Form.OKButton->click();
       }},
      {"Close", [this] { Form.CloseButton->click(); }},
      {"Esc", [this] { QTest::keyClick(&Form, Qt::Key_Escape); }},
      {"close box", [this] { Form.close(); }},
  };
  int Showings = 0;
  for (const auto& [Name, CloseDialog] : Closers) {
    const std::size_t Mark = Recorded.SentFrames.size();
    // The text of the last showing would satisfy the wait below at once, before the timer had read
    // anything.
    Form.Value->clear();
    Show();
    ++Showings;
    // Says whether the device was open before this showing. False here means the dialog opened it
    // and so has to close it.
    EXPECT_FALSE(Form.DeviceWasOpen()) << Name;
    EXPECT_NE(Link.DeviceHandle, 0) << Name;
    EXPECT_EQ(Sim.OpenHandleCount(), 1) << Name;
    // One more opening for each showing: a handle kept from the last time would leave the count
    // behind.
    EXPECT_EQ(static_cast<int>(Recorded.OpenedPaths.size()), Showings) << Name;
    // The second number is the channel. The command for mode 0 comes last and leaves the device on
    // that channel for the live readings.
    EXPECT_EQ(CommandsSince(Mark), (std::vector<std::string>{"C2,0", "C0,0"})) << Name;
    // The timer shows the live value of channel 0.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form.Value->text().isEmpty(); }, 5000)) << Name;
    EXPECT_NEAR(Form.Value->text().toInt(), 2500, 900) << Name;

    CloseDialog();
    EXPECT_TRUE(Errors.isEmpty()) << Name << ": " << Errors.join('|').toStdString();
    EXPECT_FALSE(Form.isVisible()) << Name;
    EXPECT_FALSE(Form.LiveTimer->isActive()) << Name;
    EXPECT_EQ(Link.DeviceHandle, 0) << Name;
    EXPECT_EQ(Sim.OpenHandleCount(), 0) << Name;
  }
}

// The main window holds the device (a run): the dialog uses that handle and never closes it.
TEST_F(PropertiesDialog, BorrowsAnOpenHandleAndLeavesItOpen) {
  // Opened by the test in the window's place, so the dialog finds a handle in the link.
  ASSERT_EQ(Link.OpenMolvik(), OpenResultOk);
  const THidHandle Handle = Link.DeviceHandle;
  for (const auto& CloseDialog : std::vector<std::function<void()>>{
           [this] { Form.CloseButton->click(); }, [this] { Form.close(); },
           [this] {
             Click(Form.Sensitivity);
             Form.OKButton->click();
           }}) {
    Show();
    EXPECT_TRUE(Form.DeviceWasOpen());
    EXPECT_TRUE(Form.LiveTimer->isActive());
    CloseDialog();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Link.DeviceHandle, Handle);
    EXPECT_EQ(Sim.OpenHandleCount(), 1);
    // The one opening is the test's own; three showings have added none.
    EXPECT_EQ(Recorded.OpenedPaths.size(), 1u);
  }
  EXPECT_EQ(Sim.Mode, SelectModeLive) << "left in select mode 0 for the dialog's channel";
}

TEST_F(PropertiesDialog, OkFollowsTheFourTestedFieldsAndOnlyClicksOfOffsetAndSensitivity) {
  Show();
  EXPECT_FALSE(Form.OKButton->isEnabled()) << "disabled after activation, though all are filled";
  // The keys go straight to the field without a mouse click, which keeps typing and clicking
  // apart.
  QTest::keyClicks(Form.Offset, "1");
  QTest::keyClicks(Form.Sensitivity, "1");
  EXPECT_FALSE(Form.OKButton->isEnabled()) << "typing into them does not count";
  Click(Form.Sensitivity);
  EXPECT_TRUE(Form.OKButton->isEnabled());

  // Emptying Offset does not test the fields, so OK stays as it was until the next click into
  // Offset finds it empty.
  Retype(Form.Offset, "");
  EXPECT_TRUE(Form.OKButton->isEnabled()) << "still not tested on a text change";
  Click(Form.Offset);
  EXPECT_FALSE(Form.OKButton->isEnabled()) << "Offset is empty";
  Retype(Form.Offset, "400");
  // OK can therefore be clicked with an empty MinPause, and the click itself has to refuse it, as
  // the next test checks.
  Retype(Form.MinPause, "");
  EXPECT_TRUE(Form.OKButton->isEnabled()) << "MinPause's change tests the four, not itself";
  Retype(Form.Delta2, "");
  EXPECT_FALSE(Form.OKButton->isEnabled());
  Retype(Form.Delta2, "7");
  EXPECT_TRUE(Form.OKButton->isEnabled());

  Form.CloseButton->click();
  Show();
  EXPECT_FALSE(Form.OKButton->isEnabled()) << "every showing starts with OK disabled";
}

// A field that is no integer stops OK before anything is written or sent: the settings file,
// the window's values and the device keep what they had, and the dialog stays open.
TEST_F(PropertiesDialog, OkWritesNothingWhenAFieldIsNoInteger) {
  const QByteArray Before =
      "[Other]\r\nkeep=1\r\n[Setup]\r\nDelta1=20\r\nDelta2=6\r\nTemp offset=400\r\n"
      "Temp Sensitivity=8\r\nMin Pause=50\r\n";
  WriteSettingsFile(Before);
  // An empty MinPause is among these because it does not disable OK. The other fields get a text
  // that is filled in but is no integer.
  const std::pair<QLineEdit*, const char*> Cases[] = {
      {Form.MinPause, ""},     {Form.MinPause, "1.5"}, {Form.Offset, "12a"},
      {Form.Sensitivity, "x"}, {Form.Offset, "-"},
  };
  for (const auto& [Field, Text] : Cases) {
    const std::string Name = Field->objectName().toStdString() + " '" + Text + "'";
    Errors.clear();
    Show();
    const std::size_t Mark = Recorded.SentFrames.size();
    // A valid change beside the bad field: if OK wrote field by field, the file would show
    // Delta1=25 after the refusal.
    Retype(Form.Delta1, "25");
    Retype(Field, Text);
    // Clicked after both fields are typed, so that OK is enabled whichever field the case is
    // about. The test behind it looks for empty fields, not for numbers.
    Click(Form.Offset);
    ASSERT_TRUE(Form.OKButton->isEnabled()) << Name;
    Form.OKButton->click();
    EXPECT_EQ(Errors, QStringList{QStringLiteral("'%1' is not a valid integer value").arg(Text)})
        << Name;
    EXPECT_TRUE(Form.isVisible()) << Name;
    EXPECT_EQ(SettingsFile(), Before) << Name;
    EXPECT_EQ(State.TempOffset, 400) << Name;
    EXPECT_EQ(State.TempSensitivity, 8) << Name;
    EXPECT_EQ(State.MinPauseMs, 50) << Name;
    EXPECT_TRUE(CommandsSince(Mark).empty()) << Name;
    // Closing drops what was typed: the next showing fills the fields from the file again, which
    // is why Delta1 is back at 20 when the mended values are stored below.
    Form.CloseButton->click();
  }

  // Mended, the same dialog stores all five at once and sends them.
  Errors.clear();
  Show();
  Retype(Form.MinPause, "1000");
  Retype(Form.Offset, "-20");
  Form.OKButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_FALSE(Form.isVisible());
  const TSettings Stored = ReadSettingsFile(SettingsPath()).Setup;
  EXPECT_EQ(std::vector<int>({Stored.Delta1, Stored.Delta2, Stored.TempOffset,
                              Stored.TempSensitivity, Stored.MinPause}),
            std::vector<int>({20, 6, -20, 8, 1000}));
  EXPECT_TRUE(SettingsFile().contains("keep=1")) << "the file's other lines stay";
  EXPECT_EQ(State.TempOffset, -20);
  EXPECT_EQ(State.MinPauseMs, 1000);
  EXPECT_EQ(Sim.Delta1, 20);
  EXPECT_EQ(Sim.MinPause, 1000) << "low byte 232, high byte 3";
}

// OK rewrites the five values it shows and nothing else: a lab's hand-kept file keeps its
// comments, blanks, CRLF ends, spacing, other keys and sections, and its order.
TEST_F(PropertiesDialog, OkChangesOnlyItsFiveValuesInTheFile) {
  // The file differs from the program's own spelling in places: "[setup]" and "delta2" are in
  // small letters, Delta1 has blanks around its sign, and the last line has no line end. Min Pause
  // is missing, so it has to be added after the section's last key and before the blank line.
  WriteSettingsFile(
      "; lab copy, do not hand out\r\n\r\n[Window]\r\nLeft = 10\r\n\r\n[setup]\r\n"
      "# thresholds\r\nDelta1 = 20\r\nColour=red\r\ndelta2=6\r\nTemp offset=400\r\n"
      "Temp Sensitivity=8\r\n\r\n[MQTT]\r\nURL=mqtt://127.0.0.1:1883\r\n; end");
  Show();
  Retype(Form.Delta1, "25");
  Retype(Form.Offset, "-20");
  Retype(Form.MinPause, "1000");
  Form.OKButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(SettingsFile().toStdString(),
            "; lab copy, do not hand out\r\n\r\n[Window]\r\nLeft = 10\r\n\r\n[setup]\r\n"
            "# thresholds\r\nDelta1 = 25\r\nColour=red\r\ndelta2=6\r\nTemp offset=-20\r\n"
            "Temp Sensitivity=8\r\nMin Pause=1000\r\n\r\n[MQTT]\r\nURL=mqtt://127.0.0.1:1883\r\n"
            "; end");
}

// Delta1 and Delta2 are tested against 0..200 only when the user changed them.
TEST_F(PropertiesDialog, ThresholdsAreValidatedOnlyWhenTyped) {
  // Both are above 200, but they come from the file and not from the keyboard, so OK lets them
  // through and stores them unchanged.
  WriteSettingsFile("[Setup]\nDelta1=300\nDelta2=250\n");
  Show();
  EXPECT_EQ(Form.Delta1->Text(), "300");
  Click(Form.Offset);
  Form.OKButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(ReadSettingsFile(SettingsPath()).Setup.Delta1, 300);
  EXPECT_EQ(ReadSettingsFile(SettingsPath()).Setup.Delta2, 250);
  // A threshold is sent as one byte, so the device gets 300 - 256 = 44, while the file keeps 300.
  // The 250 of Delta2 fits.
  EXPECT_EQ(Sim.Delta1, 300 & 0xFF);
  EXPECT_EQ(Sim.Delta2, 250);

  struct TTyped {
    TValidEdit* Field;
    const char* Text;
    bool Refused;
    // Compared only for a text that is accepted; the refused cases carry 0 as a filler.
    int Stored;
  };
  // 201 and 200 are the two sides of the upper limit. "+" has a sign and no digits and is refused,
  // while "007" and "+9" read as 7 and 9.
  const TTyped Cases[] = {
      // Delta2 first: a refused "300" stays modified through the next showing, which sets
      // the same text again, and would be the one refused.
      {Form.Delta2, "201", true, 0},  {Form.Delta1, "300", true, 0},
      {Form.Delta1, "+", true, 0},    {Form.Delta2, "200", false, 200},
      {Form.Delta1, "007", false, 7}, {Form.Delta1, "+9", false, 9},
  };
  for (const TTyped& Case : Cases) {
    const std::string Name = Case.Field->objectName().toStdString() + " " + Case.Text;
    Errors.clear();
    Show();
    // Taken anew in each round, because the accepted cases before it have changed the file.
    const QByteArray Stored = SettingsFile();
    Retype(Case.Field, Case.Text);
    // No click into Offset is needed here: a text change in either threshold tests the fields by
    // itself.
    ASSERT_TRUE(Form.OKButton->isEnabled()) << Name;
    Form.OKButton->click();
    if (Case.Refused) {
      // The validator's message as it always was, then the field and its range.
      const QString Caption = Case.Field == Form.Delta1 ? "Delta1, mV" : "Delta2, mV";
      EXPECT_EQ(Errors, QStringList{QStringLiteral("Введено неверное значение.\n") + Caption +
                                    ": 0 to 200"})
          << Name << ": " << Errors.join('|').toStdString();
      EXPECT_TRUE(Form.isVisible()) << Name;
      EXPECT_EQ(SettingsFile(), Stored) << Name;
      Form.CloseButton->click();
    } else {
      EXPECT_TRUE(Errors.isEmpty()) << Name << ": " << Errors.join('|').toStdString();
      EXPECT_FALSE(Form.isVisible()) << Name;
      const TSettings Now = ReadSettingsFile(SettingsPath()).Setup;
      EXPECT_EQ(Case.Field == Form.Delta1 ? Now.Delta1 : Now.Delta2, Case.Stored) << Name;
    }
  }
}

TEST_F(PropertiesDialog, SettingsReachTheWindowAtActivationAndLongValuesStayWhole) {
  // Two values are longer than their fields let a user type, and the dollar sign marks a
  // hexadecimal number: $10 is 16.
  WriteSettingsFile("[Setup]\nTemp offset=12345\nTemp Sensitivity=-1000\nMin Pause=$10\n");
  Show();
  EXPECT_EQ(State.TempOffset, 12345);
  EXPECT_EQ(State.TempSensitivity, -1000);
  EXPECT_EQ(State.MinPauseMs, 16);
  EXPECT_EQ(Form.Offset->text(), "12345") << "the typing limit does not cut the stored value";
  EXPECT_EQ(Form.Sensitivity->text(), "-1000");
  EXPECT_EQ(Form.MinPause->Text(), "16");

  // The limits hold for typing: at most 4 characters in Offset, 3 in Sensitivity.
  QTest::keyClicks(Form.Offset, "9");
  EXPECT_EQ(Form.Offset->text(), "12345");
  // Replacing the long text brings the limit into play: the fifth character is not taken.
  Retype(Form.Offset, "98765");
  EXPECT_EQ(Form.Offset->text(), "9876");
  Retype(Form.Sensitivity, "1234");
  EXPECT_EQ(Form.Sensitivity->text(), "123");

  // Leaves the shortened texts behind, so the next showing has 12345 again. OK must then store it
  // whole although it could not have been typed.
  Form.CloseButton->click();
  Show();
  Click(Form.Offset);
  Form.OKButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(ReadSettingsFile(SettingsPath()).Setup.TempOffset, 12345);
}

// Multipliers 1000, 1100, 1200, 1300 on channels 0 to 3.
class DialogMultiplier : public PropertiesDialog {
 protected:
  // The multipliers are set before Show(), because the showing reads the one of the selected
  // channel. The tests of this fixture thus begin on channel 0 with 1000.
  void SetUp() override {
    PropertiesDialog::SetUp();
    Sim.Multipliers = {1000, 1100, 1200, 1300};
    Show();
  }
};

TEST_F(DialogMultiplier, ChoosingAChannelReadsItsMultiplier) {
  const std::size_t Mark = Recorded.SentFrames.size();
  Form.Channel->setCurrentIndex(2);
  EXPECT_EQ(Form.Mult->Text(), "1200");
  EXPECT_EQ(Form.DeviceMultiplier(), 1200);
  EXPECT_FALSE(Form.SetMultiplierButton->isEnabled());
  // Choosing a channel sends the same two commands as a showing, now for channel 2.
  EXPECT_EQ(CommandsSince(Mark), (std::vector<std::string>{"C2,2", "C0,2"}));

  struct TTyped {
    const char* Text;
    bool Enabled;
  };
  // The button is on when the text reads as a number other than the device's 1200. "$4B0" is 4 *
  // 256 + 11 * 16 = 1200 and "+1200" is the same number, so both leave it off, and so does an
  // empty text.
  const TTyped Cases[] = {{"1200", false}, {"1201", true}, {"", false},
                          {"$4B0", false}, {"0", true},    {"+1200", false}};
  for (const TTyped& Case : Cases) {
    Form.Mult->setText(Case.Text);  // as a paste would
    EXPECT_EQ(Form.SetMultiplierButton->isEnabled(), Case.Enabled) << Case.Text;
  }
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  // Not an integer: the error, and the button keeps its state.
  Retype(Form.Mult, "7");
  // The text passes through "7", which is a valid number and gives no error, before the x makes it
  // unreadable. That is why a single error is expected.
  Retype(Form.Mult, "7x");
  EXPECT_EQ(Errors, QStringList{"'7x' is not a valid integer value"});
  EXPECT_TRUE(Form.SetMultiplierButton->isEnabled());

  // The channel carries over to the next showing.
  Form.CloseButton->click();
  const std::size_t Again = Recorded.SentFrames.size();
  Show();
  EXPECT_EQ(Form.Channel->currentText(), "2");
  EXPECT_EQ(CommandsSince(Again), (std::vector<std::string>{"C2,2", "C0,2"}));
  EXPECT_EQ(Form.Mult->Text(), "1200");
}

TEST_F(DialogMultiplier, ChangeSendsTheMultiplierAndReadsItBack) {
  Form.Channel->setCurrentIndex(3);
  // Typing goes through 1, 15 and 150, but nothing is sent for these; the mark below is taken
  // before the click alone.
  Retype(Form.Mult, "1500");
  ASSERT_TRUE(Form.SetMultiplierButton->isEnabled());
  const std::size_t Mark = Recorded.SentFrames.size();
  Form.SetMultiplierButton->click();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  // The value goes out low byte first: 1500 = 5 * 256 + 220. The two C commands after it read the
  // multiplier back, so the field shows what the device holds and not what was typed.
  EXPECT_EQ(CommandsSince(Mark), (std::vector<std::string>{"M3,220,5", "C2,3", "C0,3"}));
  EXPECT_EQ(Sim.Multipliers[3], 1500);
  EXPECT_EQ(Form.Mult->Text(), "1500");
  EXPECT_EQ(Form.DeviceMultiplier(), 1500);
  EXPECT_FALSE(Form.SetMultiplierButton->isEnabled());
  // The live reading is channel 3's (300 mV) at the new multiplier.
  Form.LiveTimerTick();
  // 300 mV at 1500 thousandths is 450, with a margin for the simulated signal.
  EXPECT_NEAR(Form.Value->text().toInt(), 450, 10);

  // A text that is no integer sends nothing.
  Retype(Form.Mult, "15");
  Retype(Form.Mult, "15q");
  // Typing the q has already reported an error; it is cleared so that the one checked below is the
  // button's own.
  Errors.clear();
  const std::size_t Before = Recorded.SentFrames.size();
  Form.SetMultiplierButton->click();
  EXPECT_EQ(Errors, QStringList{"'15q' is not a valid integer value"});
  EXPECT_EQ(Recorded.SentFrames.size(), Before);
  EXPECT_EQ(Sim.Multipliers[3], 1500);
}

struct TSeriesListCase {
  int Pairs;
  QStringList Items;
};
// Without this gtest would print the parameter as raw bytes in its messages.
void PrintTo(const TSeriesListCase& c, std::ostream* os) {
  *os << c.Pairs << " pairs";
}

// The fixture already derives from testing::Test, so the parameter comes in through the interface
// class; TestWithParam would bring a second Test base.
class DialogSeriesList : public PropertiesDialog,
                         public testing::WithParamInterface<TSeriesListCase> {};

TEST_P(DialogSeriesList, HoldsOneItemPerPairWithTheFirstSelected) {
  // The pairs are made first because the list is filled when the dialog is shown.
  MakePairs(GetParam().Pairs);
  Show();
  QStringList Items;
  for (int k = 0; k < Form.Series->count(); ++k) Items << Form.Series->itemText(k);
  EXPECT_EQ(Items, GetParam().Items);
  EXPECT_EQ(Form.Series->currentText(), "1");
  EXPECT_EQ(Form.SeriesItemIndex(), 0);
  // Item 0 stands for curves 0 and 1, so the first title is compared with curve 0 and the second
  // colour with curve 1.
  EXPECT_EQ(Form.Title1->text(), Set.SeriesTitle(0));
  EXPECT_EQ(Form.Color2->Color(), Set.SeriesColor(1));
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pairs, DialogSeriesList,
                         testing::Values(TSeriesListCase{1, {"1"}},
                                         TSeriesListCase{3, {"1", "2", "3"}}));

class DialogCurveStyle : public PropertiesDialog {
 protected:
  void SetUp() override {
    PropertiesDialog::SetUp();
    MakePairs(3);
    // Curves 2 and 3 are the second pair. Names of their own tell them from the imported curves
    // around them.
    Set.SetSeriesTitle(2, "V2");
    Set.SetSeriesTitle(3, "T2");
    Show();
  }
  // Runs Answer inside the colour picker once it is open.
  void WhenPickerOpens(std::function<void(QColorDialog*)> Answer) {
    // The click that opens the picker does not return until the picker is answered, so the answer
    // is queued beforehand and runs from the event loop. Each call serves one opening.
    QTimer::singleShot(0, &Form, [this, Answer] { Answer(Form.ColorDialog); });
  }
};

TEST_F(DialogCurveStyle, TitleOfThePairsTemperatureCurveRenamesItAtOnce) {
  QTest::keyClick(Form.Series, Qt::Key_Down);  // the user picks "2"
  ASSERT_EQ(Form.SeriesItemIndex(), 1);
  EXPECT_EQ(Form.Title1->text(), "V2");
  EXPECT_EQ(Form.Title2->text(), "T2");
  EXPECT_EQ(Form.Color1->Color(), Set.SeriesColor(2));
  EXPECT_EQ(Form.Color2->Color(), Set.SeriesColor(3));

  // Compared with a count taken here, since the showing may have redrawn already and each typed
  // letter can redraw again.
  const int RedrawsBefore = Redraws;
  Retype(Form.Title2, "Hot");
  EXPECT_EQ(Set.SeriesTitle(3), "Hot");
  EXPECT_GT(Redraws, RedrawsBefore);
  // The voltage curve of the same pair and the temperature curve of the first pair must not follow
  // the new name.
  EXPECT_EQ(Set.SeriesTitle(2), "V2");
  EXPECT_EQ(Set.SeriesTitle(1), "Temperature");

  // Close keeps it; nothing of it goes to the settings file.
  Form.CloseButton->click();
  EXPECT_EQ(Set.SeriesTitle(3), "Hot");
  // This fixture writes no settings file, so one found here would have been made by the dialog.
  EXPECT_FALSE(QFile::exists(SettingsPath()));
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(DialogCurveStyle, PickerOpensWithTheColourLastChosenInIt) {
  QColor Opened;
  // The colour is noted before it is changed, so Opened holds what the picker started with.
  // Capturing by reference works because the click returns only after this has run.
  WhenPickerOpens([&](QColorDialog* Picker) {
    Opened = Picker->currentColor();
    Picker->setCurrentColor(Qt::cyan);
    Picker->accept();
  });
  Click(Form.Color2);
  EXPECT_EQ(Opened, QColor(Qt::black));
  EXPECT_EQ(Form.Color2->Color(), QColor(Qt::cyan));
  EXPECT_EQ(Set.SeriesColor(1), QColor(Qt::cyan));
  EXPECT_NE(Set.SeriesColor(0), QColor(Qt::cyan));

  // Cancelled: nothing changes, and the next opening still starts from cyan.
  const QColor First = Set.SeriesColor(0);
  // Magenta is set and then rejected: it must reach neither the curve nor the colour the picker
  // starts with next time.
  WhenPickerOpens([&](QColorDialog* Picker) {
    Opened = Picker->currentColor();
    Picker->setCurrentColor(Qt::magenta);
    Picker->reject();
  });
  Click(Form.Color1);
  EXPECT_EQ(Opened, QColor(Qt::cyan));
  EXPECT_EQ(Set.SeriesColor(0), First);
  EXPECT_EQ(Form.Color1->Color(), First);

  WhenPickerOpens([&](QColorDialog* Picker) {
    Opened = Picker->currentColor();
    Picker->setCurrentColor(Qt::darkYellow);
    Picker->accept();
  });
  // Clicking the other panel still starts from cyan: the remembered colour belongs to the picker,
  // not to the panel or its curve.
  Click(Form.Color1);
  EXPECT_EQ(Opened, QColor(Qt::cyan));
  EXPECT_EQ(Set.SeriesColor(0), QColor(Qt::darkYellow));
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// Text typed into Series selects no item; the pair lookups then fail with the chart's error.
TEST_F(DialogCurveStyle, TypedSeriesTextSelectsNoPair) {
  QTest::keyClicks(Form.Series->lineEdit(), "2");
  EXPECT_EQ(Form.SeriesItemIndex(), -1);
  // With no item selected the index is -1, so the voltage curve is looked up at 2 * -1 = -2. One
  // error is reported and not two, so the lookup of the temperature curve is not reached.
  EXPECT_EQ(Errors, QStringList{"List index out of bounds (-2)"});
  EXPECT_EQ(Form.Title1->text(), "Voltage") << "no curve changes";

  Errors.clear();
  QTest::keyClicks(Form.Title1, "x");
  QTest::keyClicks(Form.Title2, "y");
  // Each title looks up its own curve: -2 for the voltage, and 2 * -1 + 1 = -1 for the
  // temperature.
  EXPECT_EQ(Errors,
            (QStringList{"List index out of bounds (-2)", "List index out of bounds (-1)"}));

  Errors.clear();
  WhenPickerOpens([](QColorDialog* Picker) {
    Picker->setCurrentColor(Qt::cyan);
    Picker->accept();
  });
  Click(Form.Color1);
  EXPECT_EQ(Errors, QStringList{"List index out of bounds (-2)"});
  EXPECT_EQ(Form.Color1->Color(), QColor(Qt::cyan)) << "the panel took it before the lookup";
  // The failed lookups must not have fallen on some other curve, so the whole set is searched for
  // the colour and the typed letter.
  for (int Curve = 0; Curve < Set.SeriesCount(); ++Curve) {
    EXPECT_NE(Set.SeriesColor(Curve), QColor(Qt::cyan)) << Curve;
    EXPECT_FALSE(Set.SeriesTitle(Curve).endsWith('x')) << Curve;
  }

  // Picking an item again selects its pair.
  Errors.clear();
  // An arrow key selects an item again, and from there on the lookups find a pair without an
  // error.
  QTest::keyClick(Form.Series, Qt::Key_Down);
  EXPECT_GE(Form.SeriesItemIndex(), 0);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

}  // namespace
