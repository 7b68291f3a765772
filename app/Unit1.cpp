/*
 * Builds the main window in code and serves the recording run as its host: the run reads the file
 * name, switches controls and writes the status bar through it. A click on Start stays inside the
 * run until the run ends, and ProcessMessages keeps the window alive meanwhile. Other handlers can
 * therefore execute nested within the run, and they speak to it through the flags StopRequested
 * and SkipNextSample. The chart and the table are both built on the same measurement set, which
 * Open log fills too.
 */
#include "Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "ChartView.h"
#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "FormDialogs.h"
#include "Glyphs.h"
#include "GraphExport.h"
#include "MeasurementSet.h"
#include "SampleTableModel.h"
#include "Settings.h"

namespace {
constexpr int ButtonWidth = 23;
constexpr int ButtonHeight = 22;
// The six glyph buttons keep their distance from the right edge: their designed lefts at
// the designed width.
constexpr int StartButtonLeft = 560;
// One pixel more than ButtonWidth, so neighbours do not touch. The sixth button starts at 560 + 5
// * 24 = 680.
constexpr int ButtonSpacing = 24;
}  // namespace

// The designed size itself passes. 735 x 600 fails on its width alone, however high it is.
bool FormCanResize(int newWidth, int newHeight) {
  return newWidth >= DesignedOuterWidth && newHeight >= DesignedOuterHeight;
}

// The run gets this window twice, as the shared flags and as its host. The control pointers are
// not set until the body below has run, so nothing may call the host methods before then.
TForm1::TForm1(TDeviceLink& link, TMeasurementSet& set, TClock& clock, TFormDialogs& dialogs,
               const QString& appFolder, QWidget* parent)
    : QWidget(parent),
      FLink(link),
      FSet(set),
      FDialogs(dialogs),
      FAppFolder(appFolder),
      FRun(link, set, *this, *this, clock, SettingsPathIn(appFolder), appFolder) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Molvik"));
  QFont formFont = font();
  // In pixels, as the fixed positions below are, so the captions keep their proportion to them.
  formFont.setPixelSize(11);
  setFont(formFont);

  // Top bar.
  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(41);
  Label1 = new QLabel(QStringLiteral("File"), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 12, 16, 13);
  FileName = new QLineEdit(Panel2);
  FileName->setObjectName(QStringLiteral("FileName"));
  FileName->setGeometry(32, 8, 273, 21);
  SaveFileButton = new QToolButton(Panel2);
  SaveFileButton->setObjectName(QStringLiteral("SaveFileButton"));
  SaveFileButton->setText(QStringLiteral("..."));
  SaveFileButton->setGeometry(304, 8, ButtonWidth, ButtonHeight);
  StartButton = GlyphButton("StartButton", 0, TGlyph::Start, "Start");
  StopButton = GlyphButton("StopButton", 1, TGlyph::Stop, "Stop");
  SaveButton = GlyphButton("SaveButton", 2, TGlyph::SaveGraph, "Save graph");
  LoadButton = GlyphButton("LoadButton", 3, TGlyph::OpenLog, "Open log");
  ClearButton = GlyphButton("ClearButton", 4, TGlyph::ClearGraph, "Clear graph");
  PropButton = GlyphButton("PropButton", 5, TGlyph::Properties, "Propery");
  // There is no run to stop yet. From here on the button changes only through SetControlEnabled.
  StopButton->setEnabled(false);

  // Pages: the chart and the table, tabs at the bottom.
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setTabPosition(QTabWidget::South);
  // Made without a parent: addTab hands the page to the tab widget, which then owns it.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  auto* chartLayout = new QVBoxLayout(TabSheet1);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  Chart1 = new TChartView(set, TabSheet1);
  chartLayout->addWidget(Chart1);
  PageControl1->addTab(TabSheet1, QStringLiteral("Gpaph"));

  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  auto* tableLayout = new QHBoxLayout(TabSheet2);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  tableLayout->setSpacing(0);
  ListView1 = new QTableView(TabSheet2);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  // setModel does not take ownership, so the model is made a child of the window.
  FTableModel = new TSampleTableModel(set, this);
  ListView1->setModel(FTableModel);
  ListView1->setFixedWidth(241);
  ListView1->setShowGrid(true);
  ListView1->setMouseTracking(true);  // hot tracking
  ListView1->setStyleSheet(QStringLiteral("QTableView::item:hover { background: #dbeeff; }"));
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView1->verticalHeader()->hide();
  // Uniform rows: the view never measures a million of them.
  ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // AutoScroll counts on this fixed height: the header can tell the length of all rows before the
  // view has laid them out.
  ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(formFont).height() + 4);
  ListView1->horizontalHeader()->setHighlightSections(false);
  ListView1->horizontalHeader()->setStretchLastSection(false);
  // Together 220 of the view's 241 pixels, which leaves 21 for the frame and the scroll bar. A
  // further column needs its width added here, or it gets 0.
  const int widths[RowColumnCount] = {70, 50, 50, 50};
  for (int c = 0; c < RowColumnCount; ++c) ListView1->setColumnWidth(c, widths[c]);
  tableLayout->addWidget(ListView1);
  auto* tableSide = new QWidget(TabSheet2);
  CheckBox1 = new QCheckBox(QStringLiteral("Auto scroll"), tableSide);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  // The designed left is 264 on the page, but the parent begins where the 241 pixels of the table
  // end, hence 23.
  CheckBox1->setGeometry(264 - 241, 8, 97, 17);
  tableLayout->addWidget(tableSide, 1);
  PageControl1->addTab(TabSheet2, QStringLiteral("Table"));
  PageControl1->setCurrentIndex(0);

  // Bottom panel with the status bar: version, then the serial number.
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(17);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  StatusBar1 = new QStatusBar(Panel1);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusPanel0 = new QLabel(QStringLiteral("Version: "));
  StatusPanel0->setFixedWidth(100);
  StatusPanel1 = new QLabel(QStringLiteral("S/N: "));
  StatusPanel1->setFixedWidth(140);
  StatusPanel2 = new QLabel;
  StatusBar1->addWidget(StatusPanel0);
  StatusBar1->addWidget(StatusPanel1);
  StatusBar1->addWidget(StatusPanel2, 1);
  panelLayout->addWidget(StatusBar1);

  auto* formLayout = new QVBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(0);
  formLayout->addWidget(Panel2);
  // Only the pages stretch. At the designed height they get 464 - 41 - 17 = 406 pixels.
  formLayout->addWidget(PageControl1, 1);
  formLayout->addWidget(Panel1);

  // The buttons call their handlers through RunHandler. Code that calls a handler directly
  // receives its exceptions itself.
  connect(SaveFileButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { SaveFileButtonClick(); }); });
  connect(StartButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { Button1Click(); }); });
  connect(StopButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { Button2Click(); }); });
  connect(SaveButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { Button3Click(); }); });
  connect(LoadButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { Button4Click(); }); });
  connect(ClearButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { ClearButtonClick(); }); });
  connect(PropButton, &QToolButton::clicked, this,
          [this] { RunHandler([this] { PropButtonClick(); }); });
  // Taken from the model, not from the set: the model emits this after its insertion is complete,
  // so the header already includes the new row.
  connect(FTableModel, &TSampleTableModel::RowAdded, this, &TForm1::AutoScroll);
  // The model connected to Reset earlier, in its constructor, and slots run in the order of
  // connection. The rows are therefore reloaded before this scrolls.
  connect(&FSet, &TMeasurementSet::Reset, this, [this] {
    if (CheckBox1->isChecked()) ListView1->scrollToBottom();
  });

  setMinimumSize(DesignedClientWidth, DesignedClientHeight);
  resize(DesignedClientWidth, DesignedClientHeight);
  // Gives resizeEvent a size to return to from the first event on.
  FAcceptedSize = size();
  FormCreate();
}

// The members, FRun among them, are destroyed first. The child widgets and the table model follow
// in QWidget's destructor.
TForm1::~TForm1() = default;

QToolButton* TForm1::GlyphButton(const char* name, int index, TGlyph glyph, const char* hint) {
  auto* button = new QToolButton(Panel2);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(GlyphIcon(glyph));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(QString::fromLatin1(hint));
  button->setGeometry(StartButtonLeft + index * ButtonSpacing, 8, ButtonWidth, ButtonHeight);
  return button;
}

void TForm1::PlaceRightAnchoredButtons() {
  // At a client width of 828 the shift is 100: Start moves from 560 to 660 and the last button
  // from 680 to 780.
  const int shift = width() - DesignedClientWidth;
  QToolButton* buttons[] = {StartButton, StopButton,  SaveButton,
                            LoadButton,  ClearButton, PropButton};
  for (int i = 0; i < 6; ++i) buttons[i]->move(StartButtonLeft + i * ButtonSpacing + shift, 8);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  // The outer size is the client size plus the designed frame.
  const int outerW = event->size().width() + DesignedOuterWidth - DesignedClientWidth;
  // The frame counts as 8 pixels in width and 34 in height, so a client area of 728 x 464 gives
  // exactly 736 x 498.
  const int outerH = event->size().height() + DesignedOuterHeight - DesignedClientHeight;
  // The last condition ends the exchange: the event caused by going back to the accepted size is
  // not refused again.
  if (!FormCanResize(outerW, outerH) && FAcceptedSize.isValid() && event->size() != FAcceptedSize) {
    resize(FAcceptedSize);
    return;
  }
  FAcceptedSize = event->size();
  QWidget::resizeEvent(event);
  PlaceRightAnchoredButtons();
}

void TForm1::FormCreate() {
  // Made absolute once, so a later change of the working directory does not move the dialogs'
  // folder.
  FDialogFolder = QDir(FAppFolder).absolutePath() + QLatin1Char('/');
}

void TForm1::SaveFileButtonClick() {
  // A cancelled dialog returns no path and leaves the name as it was.
  if (const auto path = FDialogs.ChooseLogFileName(this, FDialogFolder)) FileName->setText(*path);
}

void TForm1::Button1Click() {
  try {
    // Returns only when the run is over. Stop, the properties and closing are handled in between,
    // from within this call.
    FRun.Start();
  } catch (const std::exception& e) {
    // Rethrowing would skip the close() below, so the error leaves this method only if the window
    // is to stay.
    if (!FCloseAfterRun) throw;
    // The error that ended the run is shown before the window goes.
    ShowDefaultError(QString::fromUtf8(e.what()));
  }
  // Closed during the run: now that the log and the device are closed, the program ends.
  if (FCloseAfterRun) close();
}

void TForm1::Button2Click() {
  // Only raises the flag. Waiting here for the end would hang, because a click during a run is
  // handled inside that run.
  StopRequested = true;
}

void TForm1::Button3Click() {
  const auto path = FDialogs.ChooseJpegFileName(this, FDialogFolder);
  if (!path) return;
  // Rendered after the dialog, so the picture shows the chart as it is once the path has been
  // chosen.
  ExportChartJpeg(Chart1->RenderImage(), QDir(FAppFolder).filePath(QStringLiteral("tmp.bmp")),
                  *path);
}

void TForm1::Button4Click() {
  // The destructor does the work, so the button is set on success, on cancel and while an
  // exception passes through. The object has to exist before ImportLog is called.
  struct TSaveButtonRule {
    TForm1* Form;
    // Also after an import that failed half-way: the lines before the bad one are shown.
    ~TSaveButtonRule() { Form->SaveButton->setEnabled(Form->FSet.FirstCurvePointCount() >= 1); }
  } rule{this};
  if (const auto path = FDialogs.ChooseLogToOpen(this, FDialogFolder)) FSet.ImportLog(*path);
}

void TForm1::ClearButtonClick() {
  // The views are not touched here: the table model follows the set's Cleared signal.
  FSet.Clear();
}

void TForm1::PropButtonClick() {
  // Set before exec(), which returns only when the dialog closes, and set even when there is no
  // dialog to show.
  SkipNextSample = true;
  if (!FPropertiesDialog) return;
  // The run stands still while the dialog is open: the status bar says so meanwhile.
  const bool pausing = FRun.Running();
  // Kept so that a message such as the one about reconnecting is back after the pause. Without a
  // run the panel is left alone.
  const QString runState = StatusPanel2->text();
  if (pausing) StatusPanel2->setText(QStringLiteral("paused"));
  FPropertiesDialog->exec();
  if (pausing) StatusPanel2->setText(runState);
}

void TForm1::closeEvent(QCloseEvent* event) {
  StopRequested = true;
  if (FRun.Running()) {
    // The run ends after its current cycle; the window goes when its teardown is done.
    FCloseAfterRun = true;
    // Start is still on the call stack and uses this window as its host, so the window must
    // outlive it. Button1Click calls close() again afterwards.
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::AutoScroll() {
  if (!CheckBox1->isChecked()) return;
  QScrollBar* bar = ListView1->verticalScrollBar();
  // The view lays out new rows later; its header already knows their height.
  const int bottom = ListView1->verticalHeader()->length() - ListView1->viewport()->height();
  // Without this the bar would stop at the old maximum and leave the newest row out of sight. With
  // 5100 pixels of rows and a viewport of 400 the maximum becomes 4700.
  if (bottom > bar->maximum()) bar->setMaximum(bottom);
  // The bar cuts the value off at its maximum. The step is in pixels, so a view scrolled far up
  // catches up by 1000 with each new row instead of jumping.
  bar->setValue(bar->value() + 1000);
}

QString TForm1::FileNameText() {
  return FileName->text();
}
void TForm1::SetFileNameText(const QString& text) {
  FileName->setText(text);
}

QToolButton* TForm1::RunControl(TRunControl control) {
  switch (control) {
    case TRunControl::StartButton:
      return StartButton;
    case TRunControl::StopButton:
      return StopButton;
    case TRunControl::LoadButton:
      return LoadButton;
    case TRunControl::SaveButton:
      return SaveButton;
    case TRunControl::SaveFileButton:
      return SaveFileButton;
    case TRunControl::ClearButton:
      return ClearButton;
    case TRunControl::FileName:
      // The file name is an edit field, not a button, so callers must handle it before asking
      // here.
      return nullptr;
  }
  return nullptr;
}

void TForm1::SetControlEnabled(TRunControl control, bool enabled) {
  // Tested first because RunControl gives null for it. A new control needs its case in RunControl,
  // or the call below goes through a null pointer.
  if (control == TRunControl::FileName)
    FileName->setEnabled(enabled);
  else
    RunControl(control)->setEnabled(enabled);
}

void TForm1::SetStatusText(int panel, const QString& text) {
  QLabel* const panels[] = {StatusPanel0, StatusPanel1, StatusPanel2};
  // Panels count from 0 to 2, and text for another number is dropped.
  if (panel >= 0 && panel < 3) panels[panel]->setText(text);
}

bool TForm1::ConfirmOverwrite(const QString& question) {
  return FDialogs.Confirm(this, question);
}

void TForm1::ProcessMessages() {
  // Handles what is pending and returns without waiting. Click handlers and closeEvent run inside
  // this call, so the flags and the controls may have changed when it returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
