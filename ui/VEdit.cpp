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

TAlertSound SetAlertSound(TAlertSound sound) {
  return std::exchange(CurrentAlertSound, sound ? sound : &DefaultAlertSound);
}

void AlertSound() {
  CurrentAlertSound();
}

TCustomValidEdit::TCustomValidEdit(QWidget* parent) : QLineEdit(parent) {}

void TCustomValidEdit::SetValidator(TValidator* value) {
  if (value == FValidator) return;
  disconnect(FValidatorDestroyed);
  FValidator = value;
  if (FValidator) {
    // The validator is not ours and may go first; its destruction must not leave us a
    // dangling pointer.
    FValidatorDestroyed = connect(FValidator, &QObject::destroyed, this,
                                  [this](QObject* component) { Notification(component); });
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

void TCustomValidEdit::SetText(const QString& value) {
  if (FValidator && FDesigning && !FLoading && !FValidator->IsValid(value))
    throw EValidEditError(FValidator->GetErrorMessage());
  if (value != text()) setText(value);
}

void TCustomValidEdit::ValidationError() {
  AlertSound();
  throw EValidEditError(FValidator->GetErrorMessage());
}

void TCustomValidEdit::Notification(QObject* component) {
  // Called from the validator's destruction: compare the address only, never call it.
  if (component == FValidator) SetValidator(nullptr);
}

bool TCustomValidEdit::IsCharacterKey(const QKeyEvent* event) const {
  // The keystrokes that the classic edit control receives as characters: those that produce
  // text, control characters included (the paste shortcut among them). Delete is a key
  // command there, not a character.
  return !event->text().isEmpty() && event->key() != Qt::Key_Delete;
}

void TCustomValidEdit::keyPressEvent(QKeyEvent* event) {
  const bool backspace = event->key() == Qt::Key_Backspace || event->text() == QChar(u'\b');
  if (!FValidator || FDesigning || backspace || !IsCharacterKey(event)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  FilterInput([&] { QLineEdit::keyPressEvent(event); });
}

void TCustomValidEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Composed characters (a compose key, an input method) arrive as committed text, not as
  // keys: the same filter applies. Text still being composed is not the field's yet.
  if (!FValidator || FDesigning || event->commitString().isEmpty()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  FilterInput([&] { QLineEdit::inputMethodEvent(event); });
}

void TCustomValidEdit::dropEvent(QDropEvent* event) {
  if (!FValidator || FDesigning) {
    QLineEdit::dropEvent(event);
    return;
  }
  FilterInput([&] { QLineEdit::dropEvent(event); });
}

void TCustomValidEdit::FilterInput(const std::function<void()>& defaultHandling) {
  const QString old = text();
  defaultHandling();
  // A handler of the change notification may have detached or destroyed the validator.
  if (!FValidator) return;
  QString edited = text();
  int start = 0;
  int end = 0;
  GetSel(start, end);

  if (!FValidator->IsValidInput(edited, false)) {
    if (text() != old) setText(old);
    setModified(true);
    AlertSound();
    SetSel(start, end);
    return;
  }

  if (edited != text()) setText(edited);
  const int oldLength = static_cast<int>(old.size());
  const int newLength = static_cast<int>(edited.size());
  // Text that grew at the end keeps the caret behind the new characters.
  if (newLength > oldLength) {
    if (start >= oldLength) start = newLength;
    if (end >= oldLength) end = newLength;
  }
  SetSel(start, end);
}

void TCustomValidEdit::GetSel(int& start, int& end) const {
  if (hasSelectedText()) {
    start = selectionStart();
    end = selectionEnd();
  } else {
    start = end = cursorPosition();
  }
}

void TCustomValidEdit::SetSel(int start, int end) {
  // As the classic edit control does: positions beyond the text mean its end.
  const int length = static_cast<int>(text().size());
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (start > end) std::swap(start, end);
  if (start == end)
    setCursorPosition(start);
  else
    setSelection(start, end - start);
}
