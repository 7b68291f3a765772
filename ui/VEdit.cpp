#include "VEdit.h"

#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <algorithm>
#include <utility>

namespace {

void DefaultAlertSound() {
  QApplication::beep();
}

TAlertSound CurrentAlertSound = &DefaultAlertSound;

}  // namespace

TAlertSound SetAlertSound(TAlertSound Sound) {
  return std::exchange(CurrentAlertSound, Sound ? Sound : &DefaultAlertSound);
}

void AlertSound() {
  CurrentAlertSound();
}

TCustomValidEdit::TCustomValidEdit(QWidget* Parent) : QLineEdit(Parent) {}

void TCustomValidEdit::SetValidator(TValidator* Value) {
  if (Value == FValidator) return;
  disconnect(FValidatorDestroyed);
  FValidator = Value;
  if (FValidator) {
    // The validator is not ours and may go first; its destruction must not leave us a
    // dangling pointer.
    FValidatorDestroyed = connect(FValidator, &QObject::destroyed, this,
                                  [this](QObject* Component) { Notification(Component); });
  }
  // Straight to the control: the emptied text is not tested again.
  if (!IsTextValid()) setText(QString());
}

bool TCustomValidEdit::IsTextValid() const {
  return FValidator == nullptr || FValidator->IsValid(text());
}

void TCustomValidEdit::ValidateText() {
  if (!HasValidator() || !Modified() || IsTextValid()) return;
  if (!FDesigning) setFocus();
  ValidationError();
}

void TCustomValidEdit::SetText(const QString& Value) {
  if (FValidator && FDesigning && !FLoading && !FValidator->IsValid(Value))
    throw EValidEditError(FValidator->GetErrorMessage());
  if (Value != text()) setText(Value);
}

void TCustomValidEdit::ValidationError() {
  AlertSound();
  throw EValidEditError(FValidator->GetErrorMessage());
}

void TCustomValidEdit::Notification(QObject* Component) {
  // Called from the validator's destruction: compare the address only, never call it.
  if (Component == FValidator) SetValidator(nullptr);
}

bool TCustomValidEdit::IsCharacterKey(const QKeyEvent* Event) const {
  // The keystrokes that the classic edit control receives as characters: those that produce
  // text, control characters included (the paste shortcut among them). Delete is a key
  // command there, not a character.
  return !Event->text().isEmpty() && Event->key() != Qt::Key_Delete;
}

void TCustomValidEdit::keyPressEvent(QKeyEvent* Event) {
  const bool Backspace = Event->key() == Qt::Key_Backspace || Event->text() == QChar(u'\b');
  if (!FValidator || FDesigning || Backspace || !IsCharacterKey(Event)) {
    QLineEdit::keyPressEvent(Event);
    return;
  }
  FilterInput([&] { QLineEdit::keyPressEvent(Event); });
}

void TCustomValidEdit::inputMethodEvent(QInputMethodEvent* Event) {
  // Composed characters (a compose key, an input method) arrive as committed text, not as
  // keys: the same filter applies. Text still being composed is not the field's yet.
  if (!FValidator || FDesigning || Event->commitString().isEmpty()) {
    QLineEdit::inputMethodEvent(Event);
    return;
  }
  FilterInput([&] { QLineEdit::inputMethodEvent(Event); });
}

void TCustomValidEdit::dropEvent(QDropEvent* Event) {
  if (!FValidator || FDesigning) {
    QLineEdit::dropEvent(Event);
    return;
  }
  FilterInput([&] { QLineEdit::dropEvent(Event); });
}

void TCustomValidEdit::FilterInput(const std::function<void()>& DefaultHandling) {
  const QString Old = text();
  DefaultHandling();
  // A handler of the change notification may have detached or destroyed the validator.
  if (!FValidator) return;
  QString New = text();
  int Start = 0;
  int End = 0;
  GetSel(Start, End);

  if (!FValidator->IsValidInput(New, false)) {
    if (text() != Old) setText(Old);
    setModified(true);
    AlertSound();
    SetSel(Start, End);
    return;
  }

  if (New != text()) setText(New);
  const int OldLength = static_cast<int>(Old.size());
  const int NewLength = static_cast<int>(New.size());
  // Text that grew at the end keeps the caret behind the new characters.
  if (NewLength > OldLength) {
    if (Start >= OldLength) Start = NewLength;
    if (End >= OldLength) End = NewLength;
  }
  SetSel(Start, End);
}

void TCustomValidEdit::GetSel(int& Start, int& End) const {
  if (hasSelectedText()) {
    Start = selectionStart();
    End = selectionEnd();
  } else {
    Start = End = cursorPosition();
  }
}

void TCustomValidEdit::SetSel(int Start, int End) {
  // As the classic edit control does: positions beyond the text mean its end.
  const int Length = static_cast<int>(text().size());
  Start = std::clamp(Start, 0, Length);
  End = std::clamp(End, 0, Length);
  if (Start > End) std::swap(Start, End);
  if (Start == End)
    setCursorPosition(Start);
  else
    setSelection(Start, End - Start);
}
