#pragma once
// The Alarms dialog: the limits, hysteresis and delays of both values, the no-data and
// device-lost times and the command, as section [Alarms] of the settings file holds them. OK
// checks every field with the rules' own reader and writes that section alone; it never pauses
// a run, whose engine takes the new rules from its next sample.

#include <QDialog>
#include <array>
#include <functional>

#include "AlarmRules.h"
#include "FileLocations.h"
#include "Settings.h"

class QLineEdit;
class TValidEdit;
class TCustomFilterValidator;

class TAlarmsDialog : public QDialog {
  Q_OBJECT

 public:
  using TRulesChanged = std::function<void(const TAlarmRules& rules)>;
  using TErrorDisplay = std::function<void(const QString& message)>;
  TAlarmsDialog(const TSettingsFile& settings, TRulesChanged rulesChanged, TErrorDisplay showError,
                QWidget* parent = nullptr);

  // The fields show the settings file's [Alarms] as it is now.
  void LoadFields();
  // What OK does: false (and the error shown, its field focused) when a field does not read.
  bool OkClick();

  // One field for each key of [Alarms], in AlarmKeyNames's order.
  QLineEdit* Field(std::size_t key) const;

 private:
  TAlarmSettingsText FieldTexts() const;

  const TSettingsFile& FSettings;
  TRulesChanged FRulesChanged;
  TErrorDisplay FShowError;
  TCustomFilterValidator* FNumberChars;
  std::array<QLineEdit*, AlarmKeyCount> FFields{};
};
