#include "MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

#include "AboutBox.h"
#include "AlarmTexts.h"
#include "AlarmsDialog.h"
#include "ChartReadout.h"
#include "ChartView.h"
#include "DayTimeTicker.h"
#include "DesktopNotifier.h"
#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "Errors.h"
#include "EventsFile.h"
#include "FileName.h"
#include "FormDialogs.h"
#include "Glyphs.h"
#include "GraphExport.h"
#include "HandlerGuard.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "Publishing.h"
#include "SampleLine.h"
#include "SampleTableModel.h"
#include "VEdit.h"

namespace {
constexpr int ButtonWidth = 23;
constexpr int ButtonHeight = 22;
// The eight glyph buttons keep their distance from the right edge: their lefts at the
// designed width. Note and then Alarms came last and each moved the ones before them one
// place to the left, so the bar keeps its margin at the right.
constexpr int StartButtonLeft = 512;
constexpr int ButtonSpacing = 24;
constexpr int GlyphButtonCount = 8;
// The Alarms button's face while an alarm waits to be acknowledged.
const QColor RingingButton(255, 120, 110);

// A dropped file's name with its bytes: toLocalFile() decodes them as UTF-8, losing the others.
QString LocalFileName(const QUrl& url) {
  return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}
}  // namespace

bool FormCanResize(int newWidth, int newHeight) {
  return newWidth >= DesignedOuterWidth && newHeight >= DesignedOuterHeight;
}

namespace {
// Publishing's panel leaves the rest of the status bar to the span figures.
constexpr int PublishingPanelWidth = 190;
}  // namespace

TMainWindow::TMainWindow(TLoggerSession& session, TFormDialogs& dialogs,
                         const TFileLocations& locations, QWidget* parent)
    : QWidget(parent),
      FSession(session),
      FSet(session.Set),
      FDialogs(dialogs),
      FLocations(locations),
      FRun(session, *this, locations.LogFolder()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Molvik"));
  QFont formFont = font();
  formFont.setPixelSize(11);
  setFont(formFont);

  // Top bar.
  FTopBar = new QWidget(this);
  FTopBar->setObjectName(QStringLiteral("Panel2"));
  FTopBar->setFixedHeight(41);
  FFileLabel = new QLabel(QStringLiteral("File"), FTopBar);
  FFileLabel->setObjectName(QStringLiteral("Label1"));
  FFileLabel->setGeometry(8, 12, 16, 13);
  FileName = new QLineEdit(FTopBar);
  FileName->setObjectName(QStringLiteral("FileName"));
  FileName->setGeometry(32, 8, 273, 21);
  SaveFileButton = new QToolButton(FTopBar);
  SaveFileButton->setObjectName(QStringLiteral("SaveFileButton"));
  SaveFileButton->setText(QStringLiteral("..."));
  SaveFileButton->setGeometry(304, 8, ButtonWidth, ButtonHeight);
  StartButton = GlyphButton("StartButton", 0, TGlyph::Start, "Start");
  StopButton = GlyphButton("StopButton", 1, TGlyph::Stop, "Stop");
  SaveButton = GlyphButton("SaveButton", 2, TGlyph::SaveGraph, "Save graph");
  LoadButton = GlyphButton("LoadButton", 3, TGlyph::OpenLog, "Open log");
  ClearButton = GlyphButton("ClearButton", 4, TGlyph::ClearGraph, "Clear graph");
  PropButton = GlyphButton("PropButton", 5, TGlyph::Properties, "Propery");
  NoteButton = GlyphButton("NoteButton", 6, TGlyph::Note, "Note (Ctrl+N)");
  AlarmsButton = GlyphButton("AlarmsButton", 7, TGlyph::Alarms, "Alarms (Ctrl+L)");
  StopButton->setEnabled(false);

  // Pages: the chart and the table, tabs at the bottom.
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("PageControl1"));
  Pages->setTabPosition(QTabWidget::South);
  auto* chartPage = new QWidget;
  chartPage->setObjectName(QStringLiteral("TabSheet1"));
  auto* chartLayout = new QVBoxLayout(chartPage);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  Chart = new TChartView(FSet, chartPage);
  chartLayout->addWidget(Chart);
  Pages->addTab(chartPage, QStringLiteral("Gpaph"));

  auto* tablePage = new QWidget;
  tablePage->setObjectName(QStringLiteral("TabSheet2"));
  auto* tableLayout = new QHBoxLayout(tablePage);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  tableLayout->setSpacing(0);
  SampleTable = new QTableView(tablePage);
  SampleTable->setObjectName(QStringLiteral("ListView1"));
  FTableModel = new TSampleTableModel(FSet, this);
  SampleTable->setModel(FTableModel);
  SampleTable->setFixedWidth(241);
  SampleTable->setShowGrid(true);
  SampleTable->setMouseTracking(true);  // hot tracking
  SampleTable->setStyleSheet(QStringLiteral("QTableView::item:hover { background: #dbeeff; }"));
  SampleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  SampleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SampleTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  SampleTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  SampleTable->verticalHeader()->hide();
  // Uniform rows (their height is set by FitCaptions): the view never measures a million of
  // them.
  SampleTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  SampleTable->horizontalHeader()->setHighlightSections(false);
  SampleTable->horizontalHeader()->setStretchLastSection(false);
  tableLayout->addWidget(SampleTable);
  auto* tableSide = new QWidget(tablePage);
  AutoScrollBox = new QCheckBox(QStringLiteral("Auto scroll"), tableSide);
  AutoScrollBox->setObjectName(QStringLiteral("CheckBox1"));
  AutoScrollBox->setGeometry(264 - 241, 8, 97, 17);
  tableLayout->addWidget(tableSide, 1);
  Pages->addTab(tablePage, QStringLiteral("Table"));
  Pages->setCurrentIndex(0);

  // Bottom panel with the status bar: version, then the serial number.
  FBottomPanel = new QWidget(this);
  FBottomPanel->setObjectName(QStringLiteral("Panel1"));
  FBottomPanel->setFixedHeight(17);
  auto* panelLayout = new QVBoxLayout(FBottomPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* statusBar = new QStatusBar(FBottomPanel);
  statusBar->setObjectName(QStringLiteral("StatusBar1"));
  // The status bar's panels 0 and 1.
  FVersionPanel = new QLabel(QStringLiteral("Version: "));
  FVersionPanel->setObjectName(QStringLiteral("StatusPanel0"));
  FVersionPanel->setFixedWidth(100);
  FSerialPanel = new QLabel(QStringLiteral("S/N: "));
  FSerialPanel->setObjectName(QStringLiteral("StatusPanel1"));
  FSerialPanel->setFixedWidth(140);
  FRunStatePanel = new QLabel;
  FRunStatePanel->setObjectName(QStringLiteral("StatusPanel2"));
  FRunStatePanel->setContentsMargins(0, 0, 12, 0);
  FStatisticsPanel = new QLabel;
  FStatisticsPanel->setObjectName(QStringLiteral("StatisticsPanel"));
  statusBar->addWidget(FVersionPanel);
  statusBar->addWidget(FSerialPanel);
  // As wide as its text: nothing while the run has nothing to say.
  statusBar->addWidget(FRunStatePanel);
  // Before the span figures: an alarm is what the user must see first.
  FAlarmPanel = new QLabel;
  FAlarmPanel->setObjectName(QStringLiteral("AlarmPanel"));
  FAlarmPanel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
  FAlarmPanel->setContentsMargins(0, 0, 12, 0);
  FAlarmPanel->hide();
  statusBar->addWidget(FAlarmPanel);
  // The rest of the bar, cut where the window is too narrow (its tooltip has it all): the
  // run's state and an alarm before it are always whole.
  FStatisticsPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar->addWidget(FStatisticsPanel, 1);
  // The time axis as it was last shown; a settings file that cannot be read leaves it elapsed
  // (the run and the properties report that file themselves).
  try {
    Chart->SetTimeOfDay(ReadSettingsFile(FSession.Settings.PathToRead()).Chart.TimeOfDay);
  } catch (const EInOutError&) {
  }
  connect(Chart, &TChartView::TimeOfDayToggled, this, [this](bool on) {
    RunGuarded(ShowDefaultError, [this, on] {
      WriteChartSettings(FSession.Settings.Path(), {on}, FSession.Settings.PathToRead());
    });
  });
  connect(Chart, &TChartView::StatisticsChanged, this, [this](const QString& text) {
    FStatisticsPanel->setText(text);
    // The whole text also where the window is too narrow for it.
    FStatisticsPanel->setToolTip(text +
                                 QStringLiteral("\n(shown span: samples, min / mean / max)"));
  });
  // Publishing's state, shown only when samples are published.
  FPublishingPanel = new QLabel;
  FPublishingPanel->setObjectName(QStringLiteral("PublishingPanel"));
  FPublishingPanel->hide();
  FPublishingPanel->setMaximumWidth(PublishingPanelWidth);
  statusBar->addPermanentWidget(FPublishingPanel);
  // In red and kept until the next Start: the run goes on, but something is missing.
  FProblemPanel = new QLabel;
  FProblemPanel->setObjectName(QStringLiteral("ProblemPanel"));
  FProblemPanel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
  FProblemPanel->hide();
  FProblemPanel->setMaximumWidth(PublishingPanelWidth);
  statusBar->addPermanentWidget(FProblemPanel);
  panelLayout->addWidget(statusBar);

  // No menu bar: the window's layout stays as designed. A key and a context menu instead.
  AboutAction = new QAction(QStringLiteral("About Molvik"), this);
  AboutAction->setObjectName(QStringLiteral("AboutAction"));
  AboutAction->setShortcut(QKeySequence::HelpContents);
  AboutAction->setShortcutContext(Qt::WindowShortcut);
  addAction(AboutAction);
  statusBar->addAction(AboutAction);
  statusBar->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(AboutAction, &QAction::triggered, this,
          [this] { RunGuarded(ShowDefaultError, [this] { AboutClick(); }); });
  // Ctrl+N: nothing else of the window takes it, and a line edit does not.
  NoteAction = new QAction(QStringLiteral("Note"), this);
  NoteAction->setObjectName(QStringLiteral("NoteAction"));
  NoteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  NoteAction->setShortcutContext(Qt::WindowShortcut);
  addAction(NoteAction);
  NoteAction->setIcon(GlyphIcon(TGlyph::Note));
  NoteAction->setToolTip(QStringLiteral("Note (Ctrl+N)"));
  NoteButton->setDefaultAction(NoteAction);
  connect(NoteAction, &QAction::triggered, this,
          [this] { RunGuarded(ShowDefaultError, [this] { NoteClick(); }); });
  // Ctrl+L, free in the window as Ctrl+N is. With an alarm active the button offers a menu.
  AlarmsAction = new QAction(QStringLiteral("Alarms"), this);
  AlarmsAction->setObjectName(QStringLiteral("AlarmsAction"));
  AlarmsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  AlarmsAction->setShortcutContext(Qt::WindowShortcut);
  addAction(AlarmsAction);
  AlarmsAction->setIcon(GlyphIcon(TGlyph::Alarms));
  AlarmsAction->setToolTip(QStringLiteral("Alarms (Ctrl+L)"));
  AlarmsButton->setDefaultAction(AlarmsAction);
  connect(AlarmsAction, &QAction::triggered, this,
          [this] { RunGuarded(ShowDefaultError, [this] { AlarmsClick(); }); });
  AlarmsMenu = new QMenu(this);
  AlarmsMenu->setObjectName(QStringLiteral("AlarmsMenu"));
  AcknowledgeAction = AlarmsMenu->addAction(QStringLiteral("Acknowledge"));
  AcknowledgeAction->setObjectName(QStringLiteral("AcknowledgeAction"));
  AlarmRulesAction = AlarmsMenu->addAction(QStringLiteral("Alarm rules\u2026"));
  AlarmRulesAction->setObjectName(QStringLiteral("AlarmRulesAction"));
  connect(AcknowledgeAction, &QAction::triggered, this,
          [this] { RunGuarded(ShowDefaultError, [this] { AcknowledgeClick(); }); });
  connect(AlarmRulesAction, &QAction::triggered, this,
          [this] { RunGuarded(ShowDefaultError, [this] { AlarmRulesClick(); }); });
  // The chart draws the limits of the settings file's rules; one that does not read is the
  // run's to report.
  try {
    ShowAlarmRules(ReadAlarmRules(ReadSettingsFile(FSession.Settings.PathToRead()).Alarms).Rules);
  } catch (const EInOutError&) {
  }
  // The read-out hides as the mouse leaves the chart for the Note button: its place is kept.
  Chart->installEventFilter(this);

  auto* formLayout = new QVBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(0);
  formLayout->addWidget(FTopBar);
  formLayout->addWidget(Pages, 1);
  formLayout->addWidget(FBottomPanel);
  // The designed size is the window's minimum, held by FormCanResize and told to the window
  // manager (showEvent), not by the widget: a minimum of its own would cut a request below it
  // back to the minimum before the request could be refused as a whole.
  formLayout->setSizeConstraint(QLayout::SetNoConstraint);

  connect(SaveFileButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { ChooseFileClick(); }); });
  connect(StartButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { StartClick(); }); });
  connect(StopButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { StopClick(); }); });
  connect(SaveButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { SaveGraphClick(); }); });
  connect(LoadButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { OpenLogClick(); }); });
  connect(ClearButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { ClearClick(); }); });
  connect(PropButton, &QToolButton::clicked, this,
          [this] { RunGuarded(ShowDefaultError, [this] { PropertiesClick(); }); });
  connect(FTableModel, &TSampleTableModel::RowAdded, this, &TMainWindow::AutoScroll);
  connect(&FSet, &TMeasurementSet::Reset, this, [this] {
    if (AutoScrollBox->isChecked()) SampleTable->scrollToBottom();
  });
  connect(&FSet, &TMeasurementSet::PairAdded, this, &TMainWindow::UpdateNoteCommand);
  connect(&FSet, &TMeasurementSet::PairsRemoved, this, &TMainWindow::UpdateNoteCommand);
  connect(&FSet, &TMeasurementSet::Cleared, this, [this] {
    FCursorKey.reset();
    UpdateNoteCommand();
  });
  connect(&FSet, &TMeasurementSet::Reset, this, &TMainWindow::UpdateNoteCommand);
  UpdateNoteCommand();

  FitCaptions();
  resize(DesignedClientWidth, DesignedClientHeight);
  // The chart's keys (Home, End) work from the start, without a click into it first.
  Chart->setFocus();
  FAcceptedSize = size();
  setAcceptDrops(true);
  FormCreate();
}

TMainWindow::~TMainWindow() = default;

QToolButton* TMainWindow::GlyphButton(const char* name, int index, TGlyph glyph, const char* hint) {
  auto* button = new QToolButton(FTopBar);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(GlyphIcon(glyph));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(QString::fromLatin1(hint));
  button->setGeometry(StartButtonLeft + index * ButtonSpacing, 8, ButtonWidth, ButtonHeight);
  return button;
}

void TMainWindow::PlaceRightAnchoredButtons() {
  const int shift = width() - DesignedClientWidth;
  QToolButton* buttons[GlyphButtonCount] = {StartButton, StopButton, SaveButton, LoadButton,
                                            ClearButton, PropButton, NoteButton, AlarmsButton};
  for (int i = 0; i < GlyphButtonCount; ++i)
    buttons[i]->move(StartButtonLeft + i * ButtonSpacing + shift, 8);
}

void TMainWindow::FitCaptions() {
  // The form was drawn for a narrow bitmap font: a caption gets the room its text needs in
  // the font at hand, at least its designed size, and the file name field makes way.
  const QSize label = FFileLabel->sizeHint().expandedTo(QSize(16, 13));
  FFileLabel->resize(label);
  constexpr int LabelGap = 4;
  const int fieldLeft = std::max(32, FFileLabel->x() + label.width() + LabelGap);
  // The field ends where the "..." button begins.
  FileName->setGeometry(fieldLeft, 8, SaveFileButton->x() + 1 - fieldLeft,
                        std::max(21, FileName->sizeHint().height()));
  AutoScrollBox->resize(AutoScrollBox->sizeHint().expandedTo(QSize(97, 17)));
  // The table's columns as designed, or as wide as their heading; the table keeps its
  // width and scrolls.
  const int widths[RowColumnCount] = {70, 50, 50, 50};
  QHeaderView* header = SampleTable->horizontalHeader();
  const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < RowColumnCount; ++c) {
    const QString heading = FTableModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    SampleTable->setColumnWidth(
        c, std::max(widths[c], header->fontMetrics().horizontalAdvance(heading) + margin));
  }
  SampleTable->verticalHeader()->setDefaultSectionSize(
      std::max(QFontMetrics(font()).height(), SampleTable->fontMetrics().height()) + 4);
  // The status bar's first parts hold a version and a serial number of the usual length.
  const auto room = [](QLabel* panel, const char* widest, int designed) {
    panel->setFixedWidth(
        std::max(designed, panel->fontMetrics().horizontalAdvance(QLatin1String(widest)) + 8));
  };
  room(FVersionPanel, "Version: 99.99", 100);
  room(FSerialPanel, "S/N: MV-000000", 140);
  // 17 leaves the designed font's line whole; a larger font gets its extra height.
  FBottomPanel->setFixedHeight(std::max(17, FVersionPanel->fontMetrics().height() + 4));
}

void TMainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Once the controls have their new fonts too (a style sheet reaches them one by one).
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && FSerialPanel)
    QMetaObject::invokeMethod(this, &TMainWindow::FitCaptions, Qt::QueuedConnection);
}

void TMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* window = windowHandle())
    window->setMinimumSize(QSize(DesignedClientWidth, DesignedClientHeight));
  // An application style sheet reaches the controls as they are polished for showing.
  QMetaObject::invokeMethod(this, &TMainWindow::FitCaptions, Qt::QueuedConnection);
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  // The outer size is the client size plus the designed frame.
  const int outerW = event->size().width() + DesignedOuterWidth - DesignedClientWidth;
  const int outerH = event->size().height() + DesignedOuterHeight - DesignedClientHeight;
  if (!FormCanResize(outerW, outerH) && FAcceptedSize.isValid() && event->size() != FAcceptedSize) {
    resize(FAcceptedSize);
    return;
  }
  FAcceptedSize = event->size();
  QWidget::resizeEvent(event);
  PlaceRightAnchoredButtons();
}

void TMainWindow::FormCreate() {
  FDialogFolder = QDir(FLocations.LogFolder()).absolutePath() + QLatin1Char('/');
}

QString TMainWindow::DialogFolder() const {
  FLocations.EnsureLogFolder();
  return FDialogFolder;
}

void TMainWindow::ChooseFileClick() {
  if (const auto path = FDialogs.ChooseLogFileName(this, DialogFolder())) FileName->setText(*path);
}

void TMainWindow::StartClick() {
  ++FRunNumber;
  try {
    FRun.Start();
  } catch (const std::exception& e) {
    if (!FCloseAfterRun) throw;
    // The error that ended the run is shown before the window goes.
    ShowDefaultError(QString::fromUtf8(e.what()));
  }
  // Closed during the run: now that the log and the device are closed, the program ends.
  if (FCloseAfterRun) close();
}

void TMainWindow::StopClick() {
  if (!FSession.State.StopRequested) FSession.State.StopReason = "Stop";
  FSession.State.StopRequested = true;
}

void TMainWindow::SaveGraphClick() {
  const auto path = FDialogs.ChooseJpegFileName(this, DialogFolder());
  if (!path) return;
  ExportChartJpeg(Chart->RenderImage(), *path);
}

void TMainWindow::UpdateSaveButton() {
  SaveButton->setEnabled(FSet.FirstCurvePointCount() >= 1);
}

void TMainWindow::OpenLogClick() {
  struct TSaveButtonRule {
    TMainWindow* Form;
    // Also after an import that failed half-way: the lines before the bad one are shown.
    ~TSaveButtonRule() { Form->UpdateSaveButton(); }
  } rule{this};
  const auto path = FDialogs.ChooseLogToOpen(this, DialogFolder());
  if (!path) return;
  // The log is there to be looked at: Home and End go to the chart, not to the file name.
  Chart->setFocus();
  ImportNamedLog(*path);
}

void TMainWindow::ImportNamedLog(const QString& path) {
  // The message names the file, and the line when one did not read; a field's control
  // characters show as the replacement glyph, not as whatever they would do.
  const std::string name = QFileInfo(path).fileName().toStdString();
  const auto shown = [](const char* message) { return ShownControls(message, "\xEF\xBF\xBD"); };
  try {
    FSet.ImportLog(path);
  } catch (const EConvertError& e) {
    throw EConvertError(name + ", line " + std::to_string(FSet.ImportLineCount()) + ": " +
                        shown(e.what()));
  } catch (const EInOutError& e) {
    throw EInOutError(name + ": " + shown(e.what()));
  }
}

void TMainWindow::OpenLogFiles(const QStringList& paths) {
  for (const QString& path : paths)
    // The open dialog gives a full path, and so the title shows one.
    RunGuarded(ShowDefaultError, [&] { ImportNamedLog(AbsoluteFileName(path)); });
  UpdateSaveButton();
  if (!paths.isEmpty()) Chart->setFocus();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Open log is not available during a run, and neither is dropping.
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!FRun.Running() &&
      std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
    event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  if (FRun.Running()) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << LocalFileName(url);
  event->acceptProposedAction();
  OpenLogFiles(paths);
}

void TMainWindow::ClearClick() {
  FSet.Clear();
}

void TMainWindow::PropertiesClick() {
  FSession.State.SkipNextSample = true;
  if (!FPropertiesDialog) return;
  // The run stands still while the dialog is open: the status bar says so meanwhile.
  const bool pausing = FRun.Running();
  const QString runState = FRunStatePanel->text();
  if (pausing) {
    FRunStatePanel->setText(QStringLiteral("paused"));
    FRun.MarkPaused();
  }
  FPropertiesDialog->exec();
  if (pausing) {
    FRunStatePanel->setText(runState);
    FRun.MarkResumed();
  }
}

void TMainWindow::UpdateNoteCommand() {
  bool target = FPhase == TRunPhase::Recording || FPhase == TRunPhase::DeviceLost;
  if (FPhase == TRunPhase::Idle)
    for (int pair = 0; pair < FSet.PairCount() && !target; ++pair)
      target = !FSet.PairLogPath(pair).isEmpty();
  NoteAction->setEnabled(target);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Chart && event->type() == QEvent::Leave && Chart->Readout().Shown()) {
    FCursorKey = Chart->Readout().CursorKey();
    FCursorPair = Chart->Readout().PairUnderCursor();
  }
  return QWidget::eventFilter(watched, event);
}

void TMainWindow::NoteClick() {
  if (FNoteDialog) {
    FNoteDialog->raise();
    FNoteDialog->activateWindow();
    return;
  }
  if (FRun.Running())
    NoteIntoRun();
  else
    NoteIntoOpenedLog();
}

void TMainWindow::NoteIntoRun() {
  // Stamped as Note is given, not when the text is done: that is the moment noticed.
  const std::int64_t elapsedMs = FRun.ElapsedMs();
  const int run = FRunNumber;
  const QString log = FRun.LogPath().isEmpty() ? FileName->text() : FRun.LogPath();
  const QString caption =
      QStringLiteral("Note at %1 into %2")
          .arg(FormatElapsed(static_cast<double>(elapsedMs / 1000)),
               log.isEmpty() ? QStringLiteral("this recording") : QFileInfo(log).fileName());
  FNoteDialog =
      FDialogs.AskNote(this, caption, {log}, 0, [this, elapsedMs, run](int, const QString& text) {
        RunGuarded(ShowDefaultError, [&] {
          const std::string note = text.toStdString();
          if (FRun.Running() && FRunNumber == run) {
            if (!FRun.AddNote(note, elapsedMs))
              throw EInOutError("The recording has not begun yet: the note was not added");
            return;
          }
          // The run ended while the note was typed: into its log, as for an opened one.
          const QString log = FRun.LogPath();
          if (FRunNumber != run || log.isEmpty())
            throw EInOutError("The recording has ended without a log: the note was not added");
          const TEventRecord event = AddNoteToLog(log, elapsedMs, note, SystemUtcMs());
          for (int pair = 0; pair < FSet.PairCount(); ++pair)
            if (FSet.PairLogPath(pair) == log) FSet.AddEvent(pair, event);
        });
      });
}

void TMainWindow::NoteIntoOpenedLog() {
  QStringList logs;
  std::vector<int> pairs;
  for (int pair = 0; pair < FSet.PairCount(); ++pair) {
    if (FSet.PairLogPath(pair).isEmpty()) continue;
    logs << FSet.PairLogPath(pair);
    pairs.push_back(pair);
  }
  if (logs.isEmpty()) throw EInOutError("No log is open to add a note to");
  std::optional<double> key = Chart->Readout().CursorKey();
  int pairShown = Chart->Readout().PairUnderCursor();
  if (!key) {
    key = FCursorKey;
    pairShown = FCursorPair;
  }
  if (!key) throw EInOutError("Point at a time on the chart first: the note goes there");
  // The log whose curve is nearest the cursor, else the one opened last.
  const auto found = std::find(pairs.begin(), pairs.end(), pairShown);
  const int chosen =
      found != pairs.end() ? static_cast<int>(found - pairs.begin()) : logs.size() - 1;
  const std::int64_t atMs = std::llround(*key * 1000);
  const QString at = FormatElapsed(*key);
  const QString caption =
      logs.size() == 1
          ? QStringLiteral("Note at %1 into %2").arg(at, QFileInfo(logs.front()).fileName())
          : QStringLiteral("Note at %1 into:").arg(at);
  FNoteDialog = FDialogs.AskNote(
      this, caption, logs, chosen, [this, logs, atMs](int log, const QString& text) {
        RunGuarded(ShowDefaultError, [&] {
          const QString path = logs.value(log);
          const TEventRecord event = AddNoteToLog(path, atMs, text.toStdString(), SystemUtcMs());
          // The pairs may have changed while the dialog was shown: the log's own, if still open.
          for (int pair = 0; pair < FSet.PairCount(); ++pair)
            if (FSet.PairLogPath(pair) == path) FSet.AddEvent(pair, event);
        });
      });
}

void TMainWindow::AlarmsClick() {
  if (!FRun.Alarms().AnyActive()) {
    AlarmRulesClick();
    return;
  }
  AcknowledgeAction->setEnabled(FRun.Alarms().AnyUnacknowledged());
  AlarmsMenu->popup(AlarmsButton->mapToGlobal(QPoint(0, AlarmsButton->height())));
}

void TMainWindow::AlarmRulesClick() {
  if (!FAlarmsDialog) {
    FAlarmsDialog = new TAlarmsDialog(
        FSession.Settings,
        [this](const TAlarmRules& rules) {
          FRun.SetAlarmRules(rules);
          ShowAlarmRules(rules);
        },
        &ShowDefaultError, this);
  }
  // Shown already: what is being typed stays.
  if (!FAlarmsDialog->isVisible()) {
    FAlarmsDialog->LoadFields();
    FAlarmsDialog->show();
  }
  FAlarmsDialog->raise();
  FAlarmsDialog->activateWindow();
}

void TMainWindow::AcknowledgeClick() {
  FRun.AcknowledgeAlarms();
}

void TMainWindow::ShowAlarmRules(const TAlarmRules& rules) {
  // The chart draws the limits the run judges by.
  Chart->SetAlarmRules(rules);
}

void TMainWindow::SetNotificationBus(const QDBusConnection& bus) {
  delete FNotifier;
  FNotifier = nullptr;
  FNotificationBus = bus;
}

TDesktopNotifier& TMainWindow::Notifier() {
  if (!FNotifier) {
    FNotifier = new TDesktopNotifier(
        FNotificationBus ? *FNotificationBus : QDBusConnection::sessionBus(), this);
    // A desktop without the service is no fault: the window tells the alarm itself.
    connect(FNotifier, &TDesktopNotifier::Unavailable, this, [](const QString& reason) {
      std::fprintf(stderr, "Alarms: no desktop notifications (%s)\n",
                   reason.toLocal8Bit().constData());
    });
  }
  return *FNotifier;
}

void TMainWindow::AboutClick() {
  if (FAboutBox) {
    FAboutBox->raise();
    FAboutBox->activateWindow();
    return;
  }
  FAboutBox = ShowAboutBox(this, FSession.Settings, FLocations.LogFolder());
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (!FSession.State.StopRequested) FSession.State.StopReason = "closing";
  FSession.State.StopRequested = true;
  if (FRun.Running()) {
    // The run ends after its current cycle; the window goes when its teardown is done.
    FCloseAfterRun = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TMainWindow::AutoScroll() {
  if (!AutoScrollBox->isChecked()) return;
  QScrollBar* bar = SampleTable->verticalScrollBar();
  // The view lays out new rows later; its header already knows their height.
  const int bottom = SampleTable->verticalHeader()->length() - SampleTable->viewport()->height();
  if (bottom > bar->maximum()) bar->setMaximum(bottom);
  bar->setValue(bar->value() + 1000);
}

QString TMainWindow::FileNameText() {
  return FileName->text();
}
void TMainWindow::SetFileNameText(const QString& text) {
  FileName->setText(text);
}

TDeviceLink& TMainWindow::Link() {
  return FSession.Link;
}

void TMainWindow::SetPublisher(TMqttPublisher* publisher) {
  FPublisher = publisher;
  FRun.OnLineWritten = nullptr;
  FRun.OnEvent = nullptr;
  PublishAlarmStates(FRun, publisher);
  if (!publisher) return;
  FRun.OnEvent = [this](const TEventRecord& event) { PublishRunEvent(*FPublisher, FRun, event); };
  FRun.OnLineWritten = [this](const std::string& line) {
    PublishWrittenLine(*FPublisher, FRun, line);
    // Drops happen here, on this thread, as a line goes into a full queue.
    const std::uint64_t dropped = FPublisher->Dropped();
    if (dropped != FDroppedShown) {
      FDroppedShown = dropped;
      ShowPublishingNotice(
          QStringLiteral("MQTT: %1 samples dropped; the broker was away").arg(dropped));
    }
  };
}

void TMainWindow::ShowPublishingNotice(const QString& text) {
  // What happened, cut to the panel's width beside the span figures; the whole notice goes
  // into the tooltip.
  FPublishingPanel->setText(FPublishingPanel->fontMetrics().elidedText(
      text.section(QLatin1Char(';'), 0, 0), Qt::ElideRight, PublishingPanelWidth));
  FPublishingPanel->setToolTip(text);
  FPublishingPanel->show();
}

void TMainWindow::SetRunPhase(TRunPhase phase, bool canSaveGraph) {
  if (FPublisher) FPublisher->SetStatus(StatusOfPhase(phase));
  FPhase = phase;
  UpdateNoteCommand();
  // In the order the run's start and teardown have always set them.
  switch (phase) {
    case TRunPhase::Preparing:
      FProblemPanel->clear();
      FProblemPanel->hide();
      for (QWidget* control :
           {static_cast<QWidget*>(LoadButton), static_cast<QWidget*>(SaveButton),
            static_cast<QWidget*>(FileName), static_cast<QWidget*>(SaveFileButton),
            static_cast<QWidget*>(ClearButton)})
        control->setEnabled(false);
      break;
    case TRunPhase::Recording:
      StartButton->setEnabled(false);
      StopButton->setEnabled(true);
      break;
    case TRunPhase::DeviceLost:
      break;  // the run goes on: Stop, closing and the properties stay as they are
    case TRunPhase::Idle:
      // What the run was doing ends with it; "Device reconnected" is no news after Stop.
      FRunStatePanel->clear();
      SaveButton->setEnabled(canSaveGraph);
      StopButton->setEnabled(false);
      StartButton->setEnabled(true);
      for (QWidget* control :
           {static_cast<QWidget*>(LoadButton), static_cast<QWidget*>(FileName),
            static_cast<QWidget*>(SaveFileButton), static_cast<QWidget*>(ClearButton)})
        control->setEnabled(true);
      // The file name field lost the focus when it was disabled: the chart's keys work on.
      Chart->setFocus();
      break;
  }
}

void TMainWindow::SetStatusText(TStatusPanel panel, const QString& text) {
  const TPerPanel<QLabel*> panels{{FVersionPanel, FSerialPanel, FRunStatePanel}};
  panels[panel]->setText(text);
}

bool TMainWindow::ConfirmOverwrite(const QString& question) {
  return FDialogs.Confirm(this, question);
}

void TMainWindow::ReportProblem(const QString& message) {
  // Not a box: the run is in its cycle, and the samples go on. The panel says what failed
  // in short, beside the span figures; the tooltip has the whole message with the file's name.
  const QString reason = message.section(QStringLiteral(": "), -1);
  const QString shown = message.startsWith(QStringLiteral("The events file"))
                            ? QStringLiteral("Events file: ") + reason
                            : message;
  FProblemPanel->setText(
      FProblemPanel->fontMetrics().elidedText(shown, Qt::ElideRight, PublishingPanelWidth));
  FProblemPanel->setToolTip(message);
  FProblemPanel->show();
}

void TMainWindow::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  RepeatAlert();
}

namespace {

// The rule in words, as its key in [Alarms] names it: "Temperature high", "No data".
QString RuleTitle(TAlarmRule rule) {
  const char* const titles[AlarmRuleCount] = {"Voltage high",    "Voltage low", "Temperature high",
                                              "Temperature low", "No data",     "Device lost"};
  return QString::fromLatin1(titles[static_cast<std::size_t>(rule)]);
}

QString TimeOfDay(std::int64_t utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("HH:mm:ss"));
}

// The worst value of a limit's alarm, with its unit; nothing for the time rules, whose
// duration says it all.
QString WorstText(const TAlarmTransition& clear) {
  switch (clear.Rule) {
    case TAlarmRule::VoltageHigh:
    case TAlarmRule::VoltageLow:
      return QStringLiteral(", worst %1 V")
          .arg(QString::fromStdString(AlarmValueText(clear.Rule, clear.Worst)));
    case TAlarmRule::TemperatureHigh:
    case TAlarmRule::TemperatureLow:
      return QStringLiteral(", worst %1 \u00b0C")
          .arg(QString::fromStdString(AlarmValueText(clear.Rule, clear.Worst)));
    case TAlarmRule::NoData:
    case TAlarmRule::DeviceLost:
      break;
  }
  return {};
}

}  // namespace

void TMainWindow::AlarmChanged(const TAlarmTransition& transition, std::int64_t utcMs,
                               const TAlarmEngine& alarms) {
  const auto rule = static_cast<std::size_t>(transition.Rule);
  // Which unit and log, for someone who reads it away from the window.
  QStringList whereParts;
  if (!FRun.SerialNumber().empty()) whereParts << QString::fromStdString(FRun.SerialNumber());
  if (!FRun.LogPath().isEmpty()) whereParts << QFileInfo(FRun.LogPath()).fileName();
  const QString where = whereParts.join(QStringLiteral(", "));
  const auto lines = [](const QStringList& parts) {
    QStringList shown = parts;
    shown.removeAll(QString());
    return shown.join(QLatin1Char('\n'));
  };
  switch (transition.Change) {
    case TAlarmChange::Tripped:
      FShownAlarms[rule] = TShownAlarm{transition, utcMs};
      Notifier().Tripped(transition.Rule, RuleTitle(transition.Rule),
                         lines({AlarmStatusText(transition, utcMs), where}));
      FLastAlertMs = transition.AtMs;
      AlertSound();
      break;
    case TAlarmChange::Cleared: {
      const TShownAlarm trip = FShownAlarms[rule].value_or(
          TShownAlarm{transition, utcMs - (transition.AtMs - transition.SinceMs)});
      FShownAlarms[rule].reset();
      QString body = QStringLiteral("Cleared at %1").arg(TimeOfDay(utcMs)) + WorstText(transition);
      if (transition.RunEnded) body += QStringLiteral(" as the run ended");
      Notifier().Cleared(transition.Rule, RuleTitle(transition.Rule) + QStringLiteral(" cleared"),
                         lines({AlarmStatusText(trip.Trip, trip.UtcMs), body, where}));
      break;
    }
    case TAlarmChange::Acknowledged:
      // Seen in the window: the desktop need not keep saying it.
      Notifier().Withdraw(transition.Rule);
      break;
  }
  ShowActiveAlarms();
  ShowAlarmsRinging(alarms.AnyUnacknowledged());
}

void TMainWindow::ShowActiveAlarms() {
  const TShownAlarm* newest = nullptr;
  QStringList all;
  for (const auto& shown : FShownAlarms) {
    if (!shown) continue;
    all << AlarmStatusText(shown->Trip, shown->UtcMs);
    if (!newest || shown->UtcMs >= newest->UtcMs) newest = &*shown;
  }
  if (!newest) {
    FAlarmPanel->clear();
    FAlarmPanel->setToolTip({});
    FAlarmPanel->hide();
    return;
  }
  QString text = AlarmStatusText(newest->Trip, newest->UtcMs);
  if (all.size() > 1) text += QStringLiteral(" (+%1 more)").arg(all.size() - 1);
  FAlarmPanel->setText(text);
  FAlarmPanel->setToolTip(all.join(QLatin1Char('\n')));
  FAlarmPanel->show();
}

void TMainWindow::ShowAlarmsRinging(bool ringing) {
  if (ringing == FAlarmsRinging) return;
  FAlarmsRinging = ringing;
  AlarmsAction->setIcon(GlyphIcon(ringing ? TGlyph::AlarmsRinging : TGlyph::Alarms));
  // Back to the window's palette once acknowledged or cleared.
  QPalette palette;
  if (ringing) {
    palette = FTopBar->palette();
    palette.setColor(QPalette::Button, RingingButton);
  }
  AlarmsButton->setPalette(palette);
}

void TMainWindow::RepeatAlert() {
  if (!FRun.Running() || !FRun.Alarms().AnyUnacknowledged()) return;
  const std::int64_t now = FRun.ElapsedMs();
  if (now - FLastAlertMs < AlarmRepeatMs) return;
  FLastAlertMs = now;
  AlertSound();
}
