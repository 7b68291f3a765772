#pragma once
// A one-line edit bound to a validator: typed characters that the validator refuses are taken
// back with an alert sound, and ValidateText refuses a modified whole value with an error.

#include <QLineEdit>
#include <QMetaObject>
#include <QString>
#include <functional>

#include "Errors.h"
#include "Validate.h"

// Raised by a validated edit; carries the validator's message.
class EValidEditError : public EMolvikError {
 public:
  using EMolvikError::EMolvikError;
  explicit EValidEditError(const QString& message) : EMolvikError(message.toStdString()) {}
};

// The alert sound of refused input. Replaceable so that tests can count the alerts;
// SetAlertSound returns the routine it replaces. The default is QApplication::beep.
using TAlertSound = void (*)();
TAlertSound SetAlertSound(TAlertSound sound);
void AlertSound();

class TCustomValidEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TCustomValidEdit(QWidget* parent = nullptr);

  // The validator is not owned. Attaching one that refuses the current text empties it.
  TValidator* Validator() const { return FValidator; }
  void SetValidator(TValidator* value);
  bool HasValidator() const { return FValidator != nullptr; }
  // True without a validator, else the validator's whole-value test on the current text.
  bool IsTextValid() const;
  // Raises EValidEditError (after focusing the field and sounding the alert) when a
  // validator is attached, the text was modified and the validator refuses it.
  void ValidateText();

  QString Text() const { return text(); }
  // At run time this sets the text untested. While designing (and not loading) a text that
  // the validator refuses raises EValidEditError and the text stays.
  void SetText(const QString& value);

  // Set when the user changes the text, cleared when the program sets it.
  bool Modified() const { return isModified(); }
  void SetModified(bool value) { setModified(value); }

  // There is no form designer in this program; both are false in normal use.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool value) { FDesigning = value; }
  bool Loading() const { return FLoading; }
  void SetLoading(bool value) { FLoading = value; }

 protected:
  // Sounds the alert and raises EValidEditError with the validator's message.
  virtual void ValidationError();
  // A component is going away: when it is the validator, detach it.
  virtual void Notification(QObject* component);

  // Typed characters, committed input-method text and dropped text all pass the
  // validator's character filter.
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Runs the control's own handling, then takes the change back with the alert when the
  // validator refuses the resulting text.
  void FilterInput(const std::function<void()>& defaultHandling);
  bool IsCharacterKey(const QKeyEvent* event) const;
  void GetSel(int& start, int& end) const;
  void SetSel(int start, int end);

  TValidator* FValidator = nullptr;
  QMetaObject::Connection FValidatorDestroyed;
  bool FDesigning = false;
  bool FLoading = false;
};

class TValidEdit : public TCustomValidEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(TValidator* Validator READ Validator WRITE SetValidator)

 public:
  using TCustomValidEdit::TCustomValidEdit;
};
