#pragma once
// TForm2, the properties dialog: the live reading and the multiplier of one channel, the
// device's two change thresholds and its minimum pause, the temperature sensor's
// calibration, and the titles and colours of one series pair of the chart.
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

// The chart's error for a series index it does not hold: "List index out of bounds (%d)".
class EListError : public EMolvikError {
  using EMolvikError::EMolvikError;
};

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // Redraws the chart at once.
  using TRedrawChart = std::function<void()>;
  // Shows an error a handler raised; no error leaves the dialog's handlers otherwise.
  using TErrorDisplay = std::function<void(const QString& Message)>;

  // Link: the main window's device link, whose DeviceHandle the dialog borrows or fills.
  // State: the main window's TempOffset, TempSensitivity and MinPauseMs.
  TForm2(TDeviceLink& Link, TLoggerState& State, TMeasurementSet& Set, TRedrawChart RedrawChart,
         QString SettingsPath, TErrorDisplay ShowError, QWidget* Parent = nullptr);
  ~TForm2() override;

  // The handlers, public so that tests can run them as the controls do.
  void FormActivate();
  void FormClose();
  void ChannelChange();
  void Timer1Timer();
  void MultChange();
  void ChangeButtonClick();
  void Delta1Change();
  void ChangeButton2Click();  // OK
  void SeriesChange();
  void Color1Click(TColorPanel* Sender);
  void Title1Change(QLineEdit* Sender);

  // True when DeviceHandle was not 0 at activation: the dialog only borrows the handle.
  bool DeviceWasOpen() const { return FDeviceWasOpen; }
  // The multiplier last read from the device for the channel in Channel.
  std::int32_t DeviceMultiplier() const { return FDeviceMultiplier; }
  // The selected item of Series, from 0; -1 while none is (after typing into it).
  int SeriesItemIndex() const { return FSeriesItemIndex; }

  // Every way of closing ends here (OK, Close, Esc, the close box).
  void done(int Result) override;

  // Controls, by their form names.
  QFrame* Panel1;
  QLabel* Label1;
  QComboBox* Channel;
  QLabel* Label3;
  QLabel* Value;
  QLabel* Label2;
  TValidEdit* Mult;
  QPushButton* ChangeButton;
  QFrame* Bevel1;
  QLabel* Label4;
  TValidEdit* Delta1;
  QLabel* Label5;
  TValidEdit* Delta2;
  QLabel* Label15;
  TValidEdit* MinPause;
  QGroupBox* GroupBox1;
  QLabel* Label6;
  QLineEdit* Offset;
  QLabel* Label8;
  QLabel* Label7;
  QLineEdit* Sensitivity;
  QLabel* Label9;
  QFrame* Panel3;
  QLabel* Label10;
  QComboBox* Series;
  QLabel* Label11;
  QLineEdit* Title1;
  QLabel* Label12;
  QLineEdit* Title2;
  QLabel* Label13;
  TColorPanel* Color1;
  QLabel* Label14;
  TColorPanel* Color2;
  QFrame* Panel2;
  QPushButton* OKButton;
  QPushButton* Button2;
  // Not of the form: which unit the dialog talks to ("S/N: ..."), or that none is there; and,
  // while a recording run waits for the dialog, that it does.
  QLabel* SerialLabel;
  QLabel* PausedLabel;
  QTimer* Timer1;
  QColorDialog* ColorDialog1;
  TRangeValidator* RangeValidator1;
  TRangeValidator* RangeValidator2;
  TRangeValidator* RangeValidator3;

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
  QString FSettingsPath;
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
