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

#include "DeviceLink.h"
#include "Errors.h"
#include "FormControls.h"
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
struct TLoggerState;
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
  // Shows an error a handler raised; no error leaves the dialog's handlers otherwise.
  using TErrorDisplay = std::function<void(const QString& Message)>;

  // Session: the program's device link, whose DeviceHandle the dialog borrows or fills, the
  // run's TempOffset, TempSensitivity and MinPauseMs, the curves and the settings file.
  TPropertiesDialog(TLoggerSession& Session, TRedrawChart RedrawChart, TErrorDisplay ShowError,
                    QWidget* Parent = nullptr);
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
  void ColorClick(TColorPanel* Sender);
  void TitleChange(QLineEdit* Sender);

  // True when DeviceHandle was not 0 at activation: the dialog only borrows the handle.
  bool DeviceWasOpen() const { return FDeviceWasOpen; }
  // The multiplier last read from the device for the channel in Channel.
  std::int32_t DeviceMultiplier() const { return FDeviceMultiplier; }
  // The selected item of Series, from 0; -1 while none is (after typing into it).
  int SeriesItemIndex() const { return FSeriesItemIndex; }

  // Every way of closing ends here (OK, Close, Esc, the close box).
  void done(int Result) override;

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
  QTimer* LiveTimer;
  QColorDialog* ColorDialog;
  // The form's three range validators; only DeltaRange is bound to fields (Delta1, Delta2).
  TRangeValidator* DeltaRange;
  TRangeValidator* MinPauseRange;
  TRangeValidator* MultRange;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Runs a handler; an error it raises ends it and goes to the error display.
  template <typename THandler>
  void Guarded(THandler&& Handler);
  int ChannelNumber() const;
  // Curve Curve of the chart, or EListError.
  int CheckedSeries(int Curve) const;
  void Redraw();

  TDeviceLink& FLink;
  TLoggerState& FState;
  TMeasurementSet& FSet;
  TRedrawChart FRedrawChart;
  const QString& FSettingsPath;
  TErrorDisplay FShowError;

  TReportFrame FFrame{};
  bool FDeviceWasOpen = false;
  std::int32_t FDeviceMultiplier = 0;
  int FSeriesItemIndex = -1;
  // The colour the picker opens with: the one last chosen in it.
  QColor FColorDialogColor = Qt::black;
  // Between activation and FormClose.
  bool FShowing = false;
};
