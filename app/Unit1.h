#pragma once
// TForm1, the main window: the file name and the command buttons on top, the chart and the
// table on two pages, the device identity in the status bar. It hands its commands on to
// the recording run and the measurement set, and exports the chart as JPEG.

#include <QLabel>
#include <QWidget>

#include "RecordingRun.h"

class QCheckBox;
class QDialog;
class QFrame;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class TChartView;
enum class TGlyph;
class TDeviceLink;
class TFormDialogs;
class TMeasurementSet;
class TSampleTableModel;

// The designed client area; the window never gets smaller.
constexpr int DesignedClientWidth = 728;
constexpr int DesignedClientHeight = 464;
// The designed outer size, which FormCanResize judges.
constexpr int DesignedOuterWidth = 736;
constexpr int DesignedOuterHeight = 498;

// A resize to an outer size narrower or lower than designed is refused as a whole.
bool FormCanResize(int newWidth, int newHeight);

class TForm1 : public QWidget, public TLoggerState, private TRecordingHost {
  Q_OBJECT

 public:
  // appFolder: the executable's folder (settings file, automatic log names, tmp.bmp,
  // the dialogs' initial folder).
  TForm1(TDeviceLink& link, TMeasurementSet& set, TClock& clock, TFormDialogs& dialogs,
         const QString& appFolder, QWidget* parent = nullptr);
  ~TForm1() override;

  // The properties dialog shown by the properties button; none until it is set.
  void SetPropertiesDialog(QDialog* dialog) { FPropertiesDialog = dialog; }

  // The handlers, public so the programs and tests can drive them as the buttons do.
  void SaveFileButtonClick();
  void Button1Click();  // Start
  void Button2Click();  // Stop
  void Button3Click();  // Save graph
  void Button4Click();  // Open log
  void ClearButtonClick();
  void PropButtonClick();

  bool Running() const { return FRun.Running(); }
  TDeviceLink& Link() { return FLink; }
  TRecordingRun& Run() { return FRun; }

  // Controls, by their form names.
  QWidget* Panel2;
  QLabel* Label1;
  QLineEdit* FileName;
  QToolButton* SaveFileButton;
  QToolButton* StartButton;
  QToolButton* StopButton;
  QToolButton* SaveButton;
  QToolButton* LoadButton;
  QToolButton* ClearButton;
  QToolButton* PropButton;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  TChartView* Chart1;
  QTableView* ListView1;
  QCheckBox* CheckBox1;
  QWidget* Panel1;
  QStatusBar* StatusBar1;
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QLabel* StatusPanel2;  // what the run is doing: "Device lost, reconnecting...", "paused"

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void PlaceRightAnchoredButtons();
  // The index counts the six glyph buttons from the left.
  QToolButton* GlyphButton(const char* name, int index, TGlyph glyph, const char* hint);
  QToolButton* RunControl(TRunControl control);
  void AutoScroll();

  // TRecordingHost
  QString FileNameText() override;
  void SetFileNameText(const QString& text) override;
  void SetControlEnabled(TRunControl control, bool enabled) override;
  void SetStatusText(int panel, const QString& text) override;
  bool ConfirmOverwrite(const QString& question) override;
  void ProcessMessages() override;

  TDeviceLink& FLink;
  TMeasurementSet& FSet;
  TFormDialogs& FDialogs;
  QString FAppFolder;
  QString FDialogFolder;
  TRecordingRun FRun;
  TSampleTableModel* FTableModel = nullptr;
  QDialog* FPropertiesDialog = nullptr;
  bool FCloseAfterRun = false;
  QSize FAcceptedSize;
};
