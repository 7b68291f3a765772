#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <utility>

#include "CaseName.h"
#include "VEdit.h"
#include "ValConst.h"
#include "Validate.h"

namespace {

// Counts the alerts instead of sounding them, for the life of the object.
class TAlertCounter {
 public:
  TAlertCounter() { Previous = SetAlertSound(&Count); }
  ~TAlertCounter() { SetAlertSound(Previous); }
  static int Calls;

 private:
  static void Count() { ++Calls; }
  TAlertSound Previous;
};
int TAlertCounter::Calls = 0;

// A threshold field as the properties dialog has it: 0 to 200, a value required.
class ValidEdit : public ::testing::Test {
 protected:
  ValidEdit() {
    TAlertCounter::Calls = 0;
    Validator.SetMax(200);
    Validator.SetRequired(true);
    Edit.SetValidator(&Validator);
  }

  void Start(const QString& Text, int SelStart, int SelEnd) {
    Edit.setText(Text);
    if (SelStart == SelEnd)
      Edit.setCursorPosition(SelStart);
    else
      Edit.setSelection(SelStart, SelEnd - SelStart);
  }

  // The selection as start and end; both the caret position when nothing is selected.
  std::pair<int, int> Sel() const {
    if (!Edit.hasSelectedText()) return {Edit.cursorPosition(), Edit.cursorPosition()};
    return {Edit.selectionStart(), Edit.selectionEnd()};
  }

  int Alerts() const { return TAlertCounter::Calls; }

  TAlertCounter Counter;
  TRangeValidator Validator;
  TValidEdit Edit;
};

// --- One typed character ---

struct TTypedCase {
  const char* Name;
  const char* Text;
  int SelStart;
  int SelEnd;
  char Typed;
  const char* Expected;
  bool Refused;
  int ExpectedStart;
  int ExpectedEnd;
};

void PrintTo(const TTypedCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class TypedCharacter : public ValidEdit, public ::testing::WithParamInterface<TTypedCase> {};

TEST_P(TypedCharacter, TakesBackWhatTheValidatorRefuses) {
  const TTypedCase& Case = GetParam();
  Start(Case.Text, Case.SelStart, Case.SelEnd);
  ASSERT_FALSE(Edit.Modified());
  QTest::keyClick(&Edit, Case.Typed);
  EXPECT_EQ(Edit.Text(), Case.Expected);
  EXPECT_EQ(Alerts(), Case.Refused ? 1 : 0);
  // A refusal counts as a change by the user, as the accepted character does.
  EXPECT_TRUE(Edit.Modified());
  EXPECT_EQ(Sel(), std::make_pair(Case.ExpectedStart, Case.ExpectedEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedCharacter,
    ::testing::Values(
        TTypedCase{"Letter", "12", 2, 2, 'a', "12", true, 2, 2},
        TTypedCase{"Minus", "12", 2, 2, '-', "12", true, 2, 2},
        TTypedCase{"Point", "12", 2, 2, '.', "12", true, 2, 2},
        TTypedCase{"Blank", "12", 2, 2, ' ', "12", true, 2, 2},
        TTypedCase{"LetterIntoEmpty", "", 0, 0, 'x', "", true, 0, 0},
        // The selection comes back where the keystroke left it, within the old text.
        TTypedCase{"LetterAtStart", "12", 0, 0, 'a', "12", true, 1, 1},
        TTypedCase{"LetterOverSelection", "123", 1, 2, 'x', "123", true, 2, 2},
        TTypedCase{"LetterOverAll", "123", 0, 3, 'x', "123", true, 1, 1},
        // Characters only while typing: out of range and a lone sign get through.
        TTypedCase{"Plus", "", 0, 0, '+', "+", false, 1, 1},
        TTypedCase{"DigitOutOfRange", "20", 2, 2, '1', "201", false, 3, 3},
        TTypedCase{"DigitInMiddle", "123", 1, 1, '5', "1523", false, 2, 2},
        // A caret that ends up at or past the old length goes to the end of the new text.
        TTypedCase{"DigitBeforeLast", "12", 1, 1, '5', "152", false, 3, 3},
        TTypedCase{"DigitOverSelection", "123", 0, 3, '7', "7", false, 1, 1}),
    [](const ::testing::TestParamInfo<TTypedCase>& Info) { return Info.param.Name; });

TEST_F(ValidEdit, RefusedCharacterFiresTheChangeNotificationTwice) {
  Start("12", 2, 2);
  QSignalSpy Changes(&Edit, &QLineEdit::textChanged);
  QTest::keyClick(&Edit, 'a');
  ASSERT_EQ(Changes.count(), 2);
  EXPECT_EQ(Changes.at(0).at(0).toString(), "12a");
  EXPECT_EQ(Changes.at(1).at(0).toString(), "12");
  Changes.clear();
  QTest::keyClick(&Edit, '3');
  EXPECT_EQ(Changes.count(), 1);
}

TEST_F(ValidEdit, BackspacePassesEvenWhenTheShortTextIsRefused) {
  // Put there by the program: at run time the Text setter does not test.
  Edit.SetText("1a2");
  EXPECT_EQ(Edit.Text(), "1a2");
  Edit.setCursorPosition(3);
  QTest::keyClick(&Edit, Qt::Key_Backspace);
  EXPECT_EQ(Edit.Text(), "1a");
  EXPECT_EQ(Alerts(), 0);
}

TEST_F(ValidEdit, TextMadeInvalidByTheProgramBlocksEveryTypedCharacter) {
  Edit.SetText("1a");
  Edit.setCursorPosition(2);
  for (const char Typed : {'1', '+', 'b'}) {
    QTest::keyClick(&Edit, Typed);
    EXPECT_EQ(Edit.Text(), "1a") << Typed;
  }
  EXPECT_EQ(Alerts(), 3);
  QTest::keyClick(&Edit, Qt::Key_Backspace);
  QTest::keyClick(&Edit, Qt::Key_Backspace);
  QTest::keyClick(&Edit, '7');
  EXPECT_EQ(Edit.Text(), "7");
  EXPECT_EQ(Alerts(), 3);
}

// A key press as the window system delivers it, with the text it gives the key.
void Press(QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers, const QString& Text) {
  QKeyEvent Event(QEvent::KeyPress, Key, Modifiers, Text);
  QApplication::sendEvent(Widget, &Event);
}

TEST_F(ValidEdit, PasteShortcutIsTestedAsAWhole) {
  // Qt Test gives the shortcut the text "v"; X11 gives it the control character 22.
  for (const QString& Text : {QString("v"), QString(QChar(22))}) {
    TAlertCounter::Calls = 0;
    Start("5", 1, 1);
    QGuiApplication::clipboard()->setText("12ab");
    Press(&Edit, Qt::Key_V, Qt::ControlModifier, Text);
    EXPECT_EQ(Edit.Text(), "5");
    EXPECT_EQ(Alerts(), 1);
    QGuiApplication::clipboard()->setText("12");
    Press(&Edit, Qt::Key_V, Qt::ControlModifier, Text);
    EXPECT_EQ(Edit.Text(), "512");
    EXPECT_EQ(Sel(), std::make_pair(3, 3));
    EXPECT_EQ(Alerts(), 1);
  }
}

TEST_F(ValidEdit, ContextMenuPasteIsNotFilteredButValidateTextRefusesIt) {
  Start("5", 1, 1);
  QGuiApplication::clipboard()->setText("12ab");
  Edit.paste();  // what the context menu's Paste does
  EXPECT_EQ(Edit.Text(), "512ab");
  EXPECT_EQ(Alerts(), 0);
  EXPECT_THROW(Edit.ValidateText(), EValidEditError);
  EXPECT_EQ(Alerts(), 1);
}

// Text that comes without key presses: composed by an input method, or dragged and dropped.
struct TArrivedCase {
  const char* Name;
  bool Dropped;  // else committed by an input method
  const char* Text;
  const char* Expected;
  int Alerts;
};

class ArrivedText : public ValidEdit, public testing::WithParamInterface<TArrivedCase> {
 protected:
  void Deliver(const QString& Text, bool Dropped) {
    if (Dropped) {
      QMimeData Data;
      Data.setText(Text);
      // Beyond the end of the text: it goes there. QApplication passes drops on only from
      // a real drag, so the event goes to the widget itself.
      QDropEvent Event(QPointF(Edit.width() - 2, Edit.height() / 2), Qt::CopyAction, &Data,
                       Qt::LeftButton, Qt::NoModifier);
      static_cast<QObject&>(Edit).event(&Event);
    } else {
      QInputMethodEvent Event;
      Event.setCommitString(Text);
      QApplication::sendEvent(&Edit, &Event);
    }
  }
};

TEST_P(ArrivedText, PassesTheSameFilterAsTypedCharacters) {
  const TArrivedCase& c = GetParam();
  Edit.resize(120, 21);
  Start("5", 1, 1);
  Deliver(QString::fromUtf8(c.Text), c.Dropped);
  EXPECT_EQ(Edit.Text(), QString::fromUtf8(c.Expected));
  EXPECT_EQ(Alerts(), c.Alerts);
  if (c.Alerts > 0) {
    EXPECT_TRUE(Edit.Modified());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrivedText,
                         testing::Values(TArrivedCase{"ComposedDigits", false, "12", "512", 0},
                                         TArrivedCase{"ComposedLetter", false, "\xc3\xa9", "5", 1},
                                         TArrivedCase{"ComposedMinus", false, "-", "5", 1},
                                         TArrivedCase{"DroppedDigits", true, "07", "507", 0},
                                         TArrivedCase{"DroppedDigitsAndLetters", true, "12ab", "5",
                                                      1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ValidEdit, TextStillBeingComposedIsNotFiltered) {
  Start("5", 1, 1);
  QInputMethodEvent Event(QStringLiteral("e"), {});
  QApplication::sendEvent(&Edit, &Event);
  EXPECT_EQ(Edit.Text(), "5");
  EXPECT_EQ(Alerts(), 0);
}

TEST_F(ValidEdit, KeysThatAreNoCharactersAreNotFiltered) {
  Edit.SetText("1a");
  Edit.setCursorPosition(0);
  // X11 gives Delete the text DEL (127); it is still a key command, not a character.
  Press(&Edit, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
  QTest::keyClick(&Edit, Qt::Key_End);
  QTest::keyClick(&Edit, Qt::Key_Left);
  EXPECT_EQ(Edit.Text(), "a");
  EXPECT_EQ(Edit.cursorPosition(), 0);
  EXPECT_EQ(Alerts(), 0);
}

TEST_F(ValidEdit, WithoutValidatorOrInDesignModeEveryCharacterPasses) {
  Edit.SetDesigning(true);
  QTest::keyClicks(&Edit, "a-");
  EXPECT_EQ(Edit.Text(), "a-");
  Edit.SetDesigning(false);
  TValidEdit Plain;
  QTest::keyClicks(&Plain, "b.");
  EXPECT_EQ(Plain.Text(), "b.");
  EXPECT_EQ(Alerts(), 0);
}

// --- The whole value on request ---

TEST_F(ValidEdit, ValidateTextActsOnlyOnAModifiedInvalidValue) {
  const struct {
    const char* Name;
    const char* Text;
    bool Modified;
    bool Throws;
  } Rows[] = {
      {"unmodified invalid", "201", false, false}, {"unmodified empty", "", false, false},
      {"modified valid", "200", true, false},      {"modified out of range", "201", true, true},
      {"modified lone sign", "+", true, true},     {"modified empty", "", true, true},
  };
  for (const auto& Row : Rows) {
    TAlertCounter::Calls = 0;
    Edit.SetText(Row.Text);
    Edit.SetModified(Row.Modified);
    if (Row.Throws)
      EXPECT_THROW(Edit.ValidateText(), EValidEditError) << Row.Name;
    else
      EXPECT_NO_THROW(Edit.ValidateText()) << Row.Name;
    EXPECT_EQ(Alerts(), Row.Throws ? 1 : 0) << Row.Name;
  }
}

TEST_F(ValidEdit, ValidateTextCarriesTheValidatorsMessageAndTakesTheFocus) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Field = new TValidEdit(&Window);
  auto* Other = new QLineEdit(&Window);
  Layout->addWidget(Field);
  Layout->addWidget(Other);
  Validator.SetFullMessage(true);
  Field->SetValidator(&Validator);
  Window.show();
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Other->setFocus();
  ASSERT_TRUE(Other->hasFocus());

  Field->setFocus();
  QTest::keyClicks(Field, "250");
  Other->setFocus();
  try {
    Field->ValidateText();
    FAIL() << "no error raised";
  } catch (const EValidEditError& Error) {
    EXPECT_EQ(QString::fromUtf8(Error.what()),
              QString::fromUtf8("Введенное значение не находится в диапазоне от 0 до 200"));
  }
  EXPECT_TRUE(Field->hasFocus());
  EXPECT_EQ(Field->Text(), "250");

  // In design mode the error comes without taking the focus.
  Other->setFocus();
  Field->SetDesigning(true);
  EXPECT_THROW(Field->ValidateText(), EValidEditError);
  EXPECT_TRUE(Other->hasFocus());
}

TEST_F(ValidEdit, ValidationErrorIsAnApplicationError) {
  Edit.SetText("x");
  Edit.SetModified(true);
  try {
    Edit.ValidateText();
    FAIL() << "no error raised";
  } catch (const EMolvikError& Error) {
    EXPECT_EQ(QString::fromUtf8(Error.what()), LoadValStr(20004));
  }
}

// --- The Text setter ---

TEST_F(ValidEdit, TextSetterTestsOnlyWhileDesigning) {
  Edit.SetText("abc");
  EXPECT_EQ(Edit.Text(), "abc");
  EXPECT_FALSE(Edit.Modified());

  Edit.SetText("12");
  Edit.SetDesigning(true);
  EXPECT_THROW(Edit.SetText("abc"), EValidEditError);
  EXPECT_EQ(Edit.Text(), "12");
  EXPECT_EQ(Alerts(), 0);
  Edit.SetText("150");
  EXPECT_EQ(Edit.Text(), "150");

  // A form definition being read is not checked.
  Edit.SetLoading(true);
  EXPECT_NO_THROW(Edit.SetText("abc"));
  EXPECT_EQ(Edit.Text(), "abc");
}

TEST_F(ValidEdit, TextSetterFiresTheChangeNotificationOnlyForANewText) {
  Edit.SetText("12");
  QSignalSpy Changes(&Edit, &QLineEdit::textChanged);
  Edit.SetText("12");
  EXPECT_EQ(Changes.count(), 0);
  Edit.SetText("13");
  EXPECT_EQ(Changes.count(), 1);
}

// --- Attaching and detaching ---

TEST(ValidEditAttach, ARefusingValidatorEmptiesTheField) {
  TRangeValidator Validator;
  Validator.SetMax(200);
  Validator.SetRequired(true);
  const struct {
    const char* Text;
    const char* After;
  } Rows[] = {{"abc", ""}, {"201", ""}, {"+", ""}, {"50", "50"}, {"", ""}};
  for (const auto& Row : Rows) {
    TValidEdit Edit;
    Edit.SetText(Row.Text);
    QSignalSpy Changes(&Edit, &QLineEdit::textChanged);
    Edit.SetValidator(&Validator);
    EXPECT_EQ(Edit.Text(), Row.After) << Row.Text;
    EXPECT_EQ(Changes.count(), QString(Row.Text) == Row.After ? 0 : 1) << Row.Text;
    // With Required the emptied field stays invalid; nothing tests it again.
    EXPECT_EQ(Edit.IsTextValid(), QString(Row.After) == "50") << Row.Text;
  }
}

TEST(ValidEditAttach, ReattachingOrDetachingLeavesTheText) {
  TRangeValidator Validator;
  TValidEdit Edit;
  Edit.SetValidator(&Validator);
  Edit.SetText("abc");  // run time: untested
  Edit.SetValidator(&Validator);
  EXPECT_EQ(Edit.Text(), "abc");
  EXPECT_FALSE(Edit.IsTextValid());
  Edit.SetValidator(nullptr);
  EXPECT_FALSE(Edit.HasValidator());
  EXPECT_TRUE(Edit.IsTextValid());
  EXPECT_EQ(Edit.Text(), "abc");
}

TEST(ValidEditAttach, DestroyedValidatorDetachesFromAllItsEdits) {
  TAlertCounter Counter;
  TAlertCounter::Calls = 0;
  auto Validator = std::make_unique<TRangeValidator>();
  TValidEdit First;
  TValidEdit Second;
  First.SetValidator(Validator.get());
  Second.SetValidator(Validator.get());
  First.SetText("x");
  First.SetModified(true);
  Validator.reset();

  EXPECT_FALSE(First.HasValidator());
  EXPECT_FALSE(Second.HasValidator());
  EXPECT_EQ(First.Validator(), nullptr);
  EXPECT_NO_THROW(First.ValidateText());
  QTest::keyClick(&Second, 'a');
  EXPECT_EQ(Second.Text(), "a");
  EXPECT_EQ(TAlertCounter::Calls, 0);
}

TEST(ValidEditAttach, ValidatorDestroyedByAChangeHandlerMidKeystroke) {
  auto Validator = std::make_unique<TRangeValidator>();
  TValidEdit Edit;
  Edit.SetValidator(Validator.get());
  QObject::connect(&Edit, &QLineEdit::textChanged, [&Validator] { Validator.reset(); });
  QTest::keyClick(&Edit, 'a');
  EXPECT_FALSE(Edit.HasValidator());
  EXPECT_EQ(Edit.Text(), "a");
}

TEST(ValidEditAttach, DetachedValidatorNoLongerReachesTheEdit) {
  auto Validator = std::make_unique<TRangeValidator>();
  auto Other = std::make_unique<TRangeValidator>();
  TValidEdit Edit;
  Edit.SetValidator(Validator.get());
  Edit.SetValidator(Other.get());
  Validator.reset();
  EXPECT_EQ(Edit.Validator(), Other.get());
  // An edit that goes first leaves nothing behind in its validator.
  auto Short = std::make_unique<TValidEdit>();
  Short->SetValidator(Other.get());
  Short.reset();
  Other.reset();
  EXPECT_FALSE(Edit.HasValidator());
}

// --- A validator that completes the text ---

// Completes a lone digit to that digit followed by two zeros.
class TCompletingValidator : public TValidator {
 public:
  bool IsValidInput(QString& Text, bool /*SuppressFill*/) override {
    if (Text.size() == 1 && Text[0].isDigit()) Text += "00";
    return true;
  }
};

TEST(ValidEditCompletion, TheEditShowsTheReplacementWithTheCaretBehindIt) {
  TCompletingValidator Validator;
  TValidEdit Edit;
  Edit.SetValidator(&Validator);
  QSignalSpy Changes(&Edit, &QLineEdit::textChanged);
  QTest::keyClick(&Edit, '4');
  EXPECT_EQ(Edit.Text(), "400");
  EXPECT_EQ(Edit.cursorPosition(), 3);
  EXPECT_EQ(Changes.count(), 2);
  // Typed in the middle the caret stays after the character.
  Edit.setCursorPosition(1);
  QTest::keyClick(&Edit, '5');
  EXPECT_EQ(Edit.Text(), "4500");
  EXPECT_EQ(Edit.cursorPosition(), 2);
}

}  // namespace
