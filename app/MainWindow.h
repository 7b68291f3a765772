#pragma once
// TMainWindow (form name "Form1"), the main window: the file name and the command buttons on top,
// the chart and the table on two pages, the device identity in the status bar. It hands its
// commands on to the recording run and the measurement set, and exports the chart as JPEG. It
// tells of the run's alarms in the status bar, on the desktop and with the alert sound.

#include <QDBusConnection>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "FileLocations.h"
#include "RecordingRun.h"

class QAction;
class QCheckBox;
class QMessageBox;
class QDialog;
class QFrame;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class TAlarmsDialog;
class TChartView;
class TDesktopNotifier;
enum class TGlyph;
class TDeviceLink;
class TFormDialogs;
class TLoggerSession;
class TMeasurementSet;
class TMqttPublisher;
class TSampleTableModel;

// The designed client area; the window never gets smaller (FormCanResize).
constexpr int DesignedClientWidth = 728;
constexpr int DesignedClientHeight = 464;
// The designed outer size, which FormCanResize judges.
constexpr int DesignedOuterWidth = 736;
constexpr int DesignedOuterHeight = 498;
// While an alarm is active and not acknowledged, the alert sounds again this often (on the
// run's clock).
constexpr std::int64_t AlarmRepeatMs = 30000;

// A resize to an outer size narrower or lower than designed is refused as a whole.
bool FormCanResize(int newWidth, int newHeight);

class TMainWindow : public QWidget, private TRecordingHost {
  Q_OBJECT

 public:
  // locations: the folder of automatic log names and of the dialogs; the settings file is
  // the session's.
  TMainWindow(TLoggerSession& session, TFormDialogs& dialogs, const TFileLocations& locations,
              QWidget* parent = nullptr);
  ~TMainWindow() override;

  // The properties dialog shown by the properties button; none until it is set.
  void SetPropertiesDialog(QDialog* dialog) { FPropertiesDialog = dialog; }
  // The publisher that gets every written line and the run's state; none: nothing is
  // published.
  void SetPublisher(TMqttPublisher* publisher);
  // A publishing notice ("MQTT: ..."), shown in the status bar's last panel.
  void ShowPublishingNotice(const QString& text);

  // The handlers, public so the programs and tests can drive them as the buttons do.
  void ChooseFileClick();
  void StartClick();
  void StopClick();
  void SaveGraphClick();
  void OpenLogClick();
  void ClearClick();
  void PropertiesClick();
  // The Note command (Ctrl+N): a line of text into the events file, during a run at the time
  // now, otherwise into an opened log at the time under the chart's cursor.
  void NoteClick();
  // The Alarms command (the Alarms button, Ctrl+L): with no alarm active the Alarms dialog,
  // otherwise AlarmsMenu at the button.
  void AlarmsClick();
  // The Alarms dialog, not modal, so a run goes on while it is shown; its OK gives the run's
  // engine and the chart the new rules.
  void AlarmRulesClick();
  // Stops the alert's repeats and the button's red; the alarms stay until they clear.
  void AcknowledgeClick();
  // The desktop notifications of alarms go to this bus instead of the session bus; before
  // the first alarm.
  void SetNotificationBus(const QDBusConnection& bus);
  // F1, or About in the status bar's context menu: one box at a time, not modal.
  void AboutClick();
  // Opens logs as Open log does, one after another, without the dialog: the files named on
  // the command line or dropped onto the window. A log that fails shows its error and the
  // next one is still opened.
  void OpenLogFiles(const QStringList& paths);

  bool Running() const { return FRun.Running(); }
  TDeviceLink& Link();
  TLoggerSession& Session() { return FSession; }
  TRecordingRun& Run() { return FRun; }

  // The controls that tests and the programs use; each widget's objectName is its form
  // name (app/readme.md). Labels and panels are found by object name.
  QLineEdit* FileName;
  QToolButton* SaveFileButton;
  QToolButton* StartButton;
  QToolButton* StopButton;
  QToolButton* SaveButton;
  QToolButton* LoadButton;
  QToolButton* ClearButton;
  QToolButton* PropButton;
  QToolButton* NoteButton;
  QAction* NoteAction;
  QToolButton* AlarmsButton;
  QAction* AlarmsAction;
  // The Alarms button's menu while an alarm is active: Acknowledge, Alarm rules...
  QMenu* AlarmsMenu;
  QAction* AcknowledgeAction;
  QAction* AlarmRulesAction;
  QTabWidget* Pages;
  TChartView* Chart;
  QTableView* SampleTable;
  QCheckBox* AutoScrollBox;
  QAction* AboutAction;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FormCreate();
  // The dialogs' initial folder, created when a dialog first needs it.
  QString DialogFolder() const;
  void PlaceRightAnchoredButtons();
  // Sizes the captions to their text in the window's font.
  void FitCaptions();
  // The index counts the eight glyph buttons from the left.
  QToolButton* GlyphButton(const char* name, int index, TGlyph glyph, const char* hint);
  void AutoScroll();
  void UpdateSaveButton();
  void UpdateNoteCommand();
  // A note into an opened log at the chart's cursor, or into the run.
  void NoteIntoOpenedLog();
  void NoteIntoRun();
  // The status bar's alarm: the newest active one, and how many more; empty when none is.
  void ShowActiveAlarms();
  // Red while an alarm waits to be acknowledged.
  void ShowAlarmsRinging(bool ringing);
  // The limits the chart draws.
  void ShowAlarmRules(const TAlarmRules& rules);
  // Made at the first alarm, on the session bus unless a bus was set.
  TDesktopNotifier& Notifier();
  // The alert again while an alarm waits, every AlarmRepeatMs of the run.
  void RepeatAlert();
  // Open log for one file: its errors name the file, and the line that did not read.
  void ImportNamedLog(const QString& path);

  // TRecordingHost
  QString FileNameText() override;
  void SetFileNameText(const QString& text) override;
  void SetRunPhase(TRunPhase phase, bool canSaveGraph) override;
  void SetStatusText(TStatusPanel panel, const QString& text) override;
  bool ConfirmOverwrite(const QString& question) override;
  void ProcessMessages() override;
  void ReportProblem(const QString& message) override;
  void AlarmChanged(const TAlarmTransition& transition, std::int64_t utcMs,
                    const TAlarmEngine& alarms) override;

  QWidget* FTopBar = nullptr;
  QLabel* FFileLabel = nullptr;
  QWidget* FBottomPanel = nullptr;
  QLabel* FVersionPanel = nullptr;
  QLabel* FSerialPanel = nullptr;
  // What the run is doing: "Device lost, reconnecting...", "paused".
  QLabel* FRunStatePanel = nullptr;
  QLabel* FPublishingPanel = nullptr;
  // A problem of the run that does not stop it (the events file not written), until the next
  // Start.
  QLabel* FProblemPanel = nullptr;
  // The active alarm, in red.
  QLabel* FAlarmPanel = nullptr;
  // Each active alarm's trip and its wall-clock time, as the status bar and the notifications
  // tell it.
  struct TShownAlarm {
    TAlarmTransition Trip;
    std::int64_t UtcMs = 0;
  };
  std::array<std::optional<TShownAlarm>, AlarmRuleCount> FShownAlarms;
  std::int64_t FLastAlertMs = 0;
  bool FAlarmsRinging = false;
  std::optional<QDBusConnection> FNotificationBus;
  TDesktopNotifier* FNotifier = nullptr;
  QPointer<TAlarmsDialog> FAlarmsDialog;
  // The note dialog while it is shown, and the read-out's time and pair as the mouse left the
  // chart (for Note pressed with the mouse).
  QPointer<QDialog> FNoteDialog;
  std::optional<double> FCursorKey;
  int FCursorPair = -1;
  // Counts Starts: a note asked for during a run goes into that run only.
  int FRunNumber = 0;
  TRunPhase FPhase = TRunPhase::Idle;
  TMqttPublisher* FPublisher = nullptr;
  std::uint64_t FDroppedShown = 0;
  // The free part after the serial number: the figures of the chart's shown span.
  QLabel* FStatisticsPanel = nullptr;
  TLoggerSession& FSession;
  TMeasurementSet& FSet;
  TFormDialogs& FDialogs;
  TFileLocations FLocations;
  QString FDialogFolder;
  TRecordingRun FRun;
  TSampleTableModel* FTableModel = nullptr;
  QDialog* FPropertiesDialog = nullptr;
  QPointer<QMessageBox> FAboutBox;
  bool FCloseAfterRun = false;
  QSize FAcceptedSize;
};
