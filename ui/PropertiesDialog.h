#pragma once
// TPropertiesDialog (form name "Form2"), the properties dialog: the live reading and the multiplier
// of one channel, the device's two change thresholds and its minimum pause, the temperature
// sensor's calibration, and the titles and colours of one series pair of the chart.
//
// It is created once, hidden, and shown modally by the main window, also in the middle of a
// recording run. Its collaborators are handed in; it never reaches into the main window.

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>

#include "DeviceProperties.h"
#include "Errors.h"
#include "FormControls.h"
#include "HandlerGuard.h"
#include "VEdit.h"
#include "Validate.h"

class QColorDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TMeasurementSet;
class TLoggerSession;

// The chart's error for a series index it does not hold: "List index out of bounds (%d)".
class EListError : public EMolvikError {
  using EMolvikError::EMolvikError;
};

class TPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // Redraws the chart at once.
  using TRedrawChart = std::function<void()>;
  // showError shows an error a handler raised; no error leaves the dialog's handlers otherwise.

  // session: the program's device link, whose DeviceHandle the dialog borrows or fills, the
  // run's TempOffset, TempSensitivity and MinPauseMs, the curves and the settings file.
  TPropertiesDialog(TLoggerSession& session, TRedrawChart redrawChart, TErrorDisplay showError,
                    QWidget* parent = nullptr);
  ~TPropertiesDialog() override;

  // The handlers, public so that tests can run them as the controls do.
  void FormActivate();
  void FormClose();
  void ChannelChange();
  void LiveTimerTick();
  void MultChange();
  void SetMultiplierClick();
  void SettingsFieldChange();
  void OkClick();
  void SeriesChange();
  void ColorClick(TColorPanel* sender);
  void TitleChange(QLineEdit* sender);

  // True when DeviceHandle was not 0 at activation: the dialog only borrows the handle.
  bool DeviceWasOpen() const { return FProperties.DeviceWasOpen(); }
  // The multiplier last read from the device for the channel in Channel.
  std::int32_t DeviceMultiplier() const { return FProperties.DeviceMultiplier(); }
  // The selected item of Series, from 0; -1 while none is (after typing into it).
  int SeriesItemIndex() const { return FSeriesItemIndex; }

  // Every way of closing ends here (OK, Close, Esc, the close box).
  void done(int result) override;

  // The controls that tests use; each widget's objectName is its form name (ui/readme.md).
  // Labels, panels and the bevel are found by object name.
  QComboBox* Channel;
  QLabel* Value;
  TValidEdit* Mult;
  QPushButton* SetMultiplierButton;
  TValidEdit* Delta1;
  TValidEdit* Delta2;
  TValidEdit* MinPause;
  QLineEdit* Offset;
  QLineEdit* Sensitivity;
  QComboBox* Series;
  QLineEdit* Title1;
  QLineEdit* Title2;
  TColorPanel* Color1;
  TColorPanel* Color2;
  QPushButton* OKButton;
  QPushButton* CloseButton;
  // Not of the form: which unit the dialog talks to ("S/N: ..."), or that none is there; and,
  // while a recording run waits for the dialog, that it does.
  QLabel* SerialLabel;
  QLabel* PausedLabel;
  QTimer* LiveTimer;
  QColorDialog* ColorDialog;
  // The form's three range validators; only DeltaRange is bound to fields (Delta1, Delta2).
  TRangeValidator* DeltaRange;
  TRangeValidator* MinPauseRange;
  TRangeValidator* MultRange;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Runs a handler in the guard, errors to the dialog's error display.
  template <typename THandler>
  void Guarded(THandler&& handler) {
    RunGuarded(FShowError, handler);
  }
  int ChannelNumber() const;
  void ShowMultiplier(std::int32_t multiplier);
  // The chart's curve of that index, or EListError.
  int CheckedSeries(int curve) const;
  void Redraw();

  TDeviceProperties FProperties;
  TMeasurementSet& FSet;
  TRedrawChart FRedrawChart;
  TErrorDisplay FShowError;

  int FSeriesItemIndex = -1;
  // The colour the picker opens with: the one last chosen in it.
  QColor FColorDialogColor = Qt::black;
  // Between activation and FormClose.
  bool FShowing = false;
};
