#include "PropertiesDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "Commands.h"
#include "FormControls.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "RecordingHost.h"
#include "Settings.h"

namespace {

constexpr int ClientWidth = 459;
constexpr int ClientHeight = 282;
constexpr int TimerIntervalMs = 100;

// The run-time library's text-to-integer conversion: leading blanks, an optional sign,
// decimal digits or hexadecimal after "$" or "0x", within 32 bits.
std::int32_t StrToInt(const QString& Text) {
  const QByteArray Bytes = Text.toUtf8();
  std::string_view Digits(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  while (Digits.starts_with(' ')) Digits.remove_prefix(1);
  if (const auto Value = ParseIniInteger(Digits)) return *Value;
  throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
}

}  // namespace

TPropertiesDialog::TPropertiesDialog(TLoggerSession& Session, TRedrawChart RedrawChart,
                                     TErrorDisplay ShowError, QWidget* Parent)
    : QDialog(Parent),
      FLink(Session.Link),
      FState(Session.State),
      FSet(Session.Set),
      FRedrawChart(std::move(RedrawChart)),
      FSettingsPath(Session.SettingsPath),
      FShowError(std::move(ShowError)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Propertis"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  QFont FormFont = font();
  FormFont.setPixelSize(11);
  setFont(FormFont);
  CreateControls();
  ConnectHandlers();
}

TPropertiesDialog::~TPropertiesDialog() {
  // Destroyed while shown (the program ends): a device the dialog opened is still closed.
  if (FShowing) {
    FShowing = false;
    FormClose();
  }
}

void TPropertiesDialog::CreateControls() {
  QFrame* const devicePanel = MakePanel("Panel1", this, 8, 8, 441, 153);
  MakeLabel("Label1", "Channel", devicePanel, 16, 32);
  Channel = Place(new QComboBox(devicePanel), "Channel", 64, 28, 57, 21);
  Channel->addItems(
      {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  Channel->setCurrentIndex(0);
  MakeLabel("Label3", "Value", devicePanel, 128, 32);
  Value = Place(new QLabel(devicePanel), "Value", 160, 28, 57, 21);
  Value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Value->setAlignment(Qt::AlignCenter);
  MakeLabel("Label2", "Multiplier", devicePanel, 232, 32);
  Mult = Place(new TValidEdit(devicePanel), "Mult", 280, 28, 57, 21);
  SetMultiplierButton = MakeButton("ChangeButton", "Change", devicePanel, 344, 24);
  SetMultiplierButton->setEnabled(false);
  // A bevel drawn as its bottom line.
  QFrame* const bevel = Place(new QFrame(devicePanel), "Bevel1", 8, 48 + 9 - 2, 425, 2);
  bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  MakeLabel("Label4", "Delta1, mV", devicePanel, 16, 72);
  Delta1 = Place(new TValidEdit(devicePanel), "Delta1", 80, 68, 49, 21);
  MakeLabel("Label5", "Delta2, mV", devicePanel, 144, 72);
  Delta2 = Place(new TValidEdit(devicePanel), "Delta2", 200, 68, 49, 21);
  MakeLabel("Label15", "Min. pause, ms", devicePanel, 272, 72);
  MinPause = Place(new TValidEdit(devicePanel), "MinPause", 352, 68, 49, 21);

  auto* const sensorBox = Place(new QGroupBox(QStringLiteral("Temperature sensor"), devicePanel),
                                "GroupBox1", 0, 96, 441, 57);
  // The caption sits on the frame's top line, indented, as the form was drawn.
  sensorBox->setStyleSheet(
      QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
  MakeLabel("Label6", "0 degree offset", sensorBox, 24, 24);
  Offset = Place(new TLimitedEdit(4, sensorBox), "Offset", 104, 20, 49, 21);
  MakeLabel("Label8", "mV", sensorBox, 160, 24);
  MakeLabel("Label7", "Sensitivity", sensorBox, 248, 24);
  Sensitivity = Place(new TLimitedEdit(3, sensorBox), "Sensitivity", 304, 20, 41, 21);
  MakeLabel("Label9", "mV/C", sensorBox, 352, 24);

  QFrame* const seriesPanel = MakePanel("Panel3", this, 8, 168, 441, 65);
  MakeLabel("Label10", "Series", seriesPanel, 8, 24);
  Series = Place(new QComboBox(seriesPanel), "Series", 48, 20, 41, 21);
  Series->setEditable(true);
  // A typed text selects nothing and never becomes an item; no completion either.
  Series->setInsertPolicy(QComboBox::NoInsert);
  Series->setCompleter(nullptr);
  Series->setEditText(QStringLiteral("Series"));
  MakeLabel("Label11", "Voltage   Title", seriesPanel, 128, 8);
  Title1 = Place(new QLineEdit(seriesPanel), "Title1", 200, 4, 153, 21);
  MakeLabel("Label12", "Temperature   Title", seriesPanel, 104, 40);
  Title2 = Place(new QLineEdit(seriesPanel), "Title2", 200, 36, 153, 21);
  MakeLabel("Label13", "Color", seriesPanel, 360, 8);
  Color1 = Place(new TColorPanel(seriesPanel), "Color1", 392, 8, 33, 17);
  MakeLabel("Label14", "Color", seriesPanel, 360, 40);
  Color2 = Place(new TColorPanel(seriesPanel), "Color2", 392, 40, 33, 17);

  QFrame* const buttonPanel = Place(new QFrame(this), "Panel2", 0, 236, ClientWidth, 46);
  OKButton = MakeButton("OKButton", "OK", buttonPanel, 136, 8);
  OKButton->setEnabled(false);
  CloseButton = MakeButton("Button2", "Close", buttonPanel, 240, 8);

  LiveTimer = new QTimer(this);
  LiveTimer->setObjectName(QStringLiteral("Timer1"));
  LiveTimer->setInterval(TimerIntervalMs);
  ColorDialog = new QColorDialog(this);
  ColorDialog->setObjectName(QStringLiteral("ColorDialog1"));
  // The same picker on every desktop, and one that the program can drive.
  ColorDialog->setOption(QColorDialog::DontUseNativeDialog);

  DeltaRange = MakeRangeValidator("RangeValidator1", this, 0, 200);
  // Part of the form but bound to no field: MinPause and Mult take any text.
  MinPauseRange = MakeRangeValidator("RangeValidator2", this, 20, 1000);
  MultRange = MakeRangeValidator("RangeValidator3", this, 800, 4000);
  Delta1->SetValidator(DeltaRange);
  Delta2->SetValidator(DeltaRange);

  // Tab order: devicePanel (its sensorBox before Delta1), buttonPanel (Close first), seriesPanel.
  QWidget* const TabOrder[] = {
      Channel, Mult,     SetMultiplierButton, Offset,   Sensitivity, Delta1,
      Delta2,  MinPause, CloseButton,         OKButton, Series,      Title1,
      Title2};
  for (std::size_t k = 1; k < std::size(TabOrder); ++k) setTabOrder(TabOrder[k - 1], TabOrder[k]);

  for (QWidget* Parent : {static_cast<QWidget*>(devicePanel), static_cast<QWidget*>(sensorBox),
                          static_cast<QWidget*>(seriesPanel)})
    FitLabelsToRoom(Parent);
}

void TPropertiesDialog::ConnectHandlers() {
  connect(Channel, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { ChannelChange(); }); });
  connect(Mult, &QLineEdit::textChanged, this, [this] { Guarded([this] { MultChange(); }); });
  connect(SetMultiplierButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { SetMultiplierClick(); }); });
  for (QLineEdit* Edit : {static_cast<QLineEdit*>(Delta1), static_cast<QLineEdit*>(Delta2),
                          static_cast<QLineEdit*>(MinPause)})
    connect(Edit, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { SettingsFieldChange(); }); });
  // Offset and Sensitivity run SettingsFieldChange when clicked, not when their text changes.
  for (QObject* Clickable : {static_cast<QObject*>(Offset), static_cast<QObject*>(Sensitivity),
                             static_cast<QObject*>(Color1), static_cast<QObject*>(Color2)})
    Clickable->installEventFilter(this);
  connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkClick(); }); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(LiveTimer, &QTimer::timeout, this, [this] { Guarded([this] { LiveTimerTick(); }); });

  // Only the user's choices count as changes of Series: an item picked, or text typed, which
  // leaves no item selected.
  connect(Series, &QComboBox::activated, this, [this](int Index) {
    FSeriesItemIndex = Index;
    Guarded([this] { SeriesChange(); });
  });
  connect(Series->lineEdit(), &QLineEdit::textEdited, this, [this] {
    FSeriesItemIndex = -1;
    Guarded([this] { SeriesChange(); });
  });
  for (QLineEdit* Title : {Title1, Title2})
    connect(Title, &QLineEdit::textChanged, this,
            [this, Title] { Guarded([this, Title] { TitleChange(Title); }); });
}

template <typename THandler>
void TPropertiesDialog::Guarded(THandler&& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    if (FShowError) FShowError(QString::fromUtf8(Error.what()));
  }
}

void TPropertiesDialog::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous() && !FShowing) {
    FShowing = true;
    if (const QScreen* Screen = screen()) {
      QRect Frame = frameGeometry();
      Frame.moveCenter(Screen->availableGeometry().center());
      move(Frame.topLeft());
    }
    Guarded([this] { FormActivate(); });
  }
  QDialog::showEvent(Event);
}

void TPropertiesDialog::done(int Result) {
  if (FShowing) {
    FShowing = false;
    FormClose();
  }
  QDialog::done(Result);
}

void TPropertiesDialog::hideEvent(QHideEvent* Event) {
  // Hidden without done() (hide() called directly): the showing still ends properly.
  if (!Event->spontaneous() && FShowing) {
    FShowing = false;
    FormClose();
  }
  QDialog::hideEvent(Event);
}

void TPropertiesDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    if (auto* Button = qobject_cast<QPushButton*>(focusWidget()); Button && Button->isEnabled())
      Button->click();
    return;
  }
  QDialog::keyPressEvent(Event);  // Esc: Close
}

bool TPropertiesDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease) {
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    auto* Widget = static_cast<QWidget*>(Watched);
    if (Mouse->button() == Qt::LeftButton && Widget->rect().contains(Mouse->position().toPoint())) {
      if (Watched == Offset || Watched == Sensitivity)
        Guarded([this] { SettingsFieldChange(); });
      else if (Watched == Color1 || Watched == Color2)
        Guarded([this, Watched] { ColorClick(static_cast<TColorPanel*>(Watched)); });
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TPropertiesDialog::FormActivate() {
  const TSettings Settings = ReadSettings(FSettingsPath);
  FState.TempOffset = Settings.TempOffset;
  FState.TempSensitivity = Settings.TempSensitivity;
  FState.MinPauseMs = Settings.MinPause;

  // During a run the dialog uses the run's handle and leaves it open.
  FDeviceWasOpen = FLink.DeviceHandle != 0;
  bool Available = true;
  if (!FDeviceWasOpen) Available = FLink.OpenMolvik() == OpenResultOk;

  ChannelChange();

  Delta1->SetText(QString::number(Settings.Delta1));
  Delta2->SetText(QString::number(Settings.Delta2));
  Offset->setText(QString::number(Settings.TempOffset));
  Sensitivity->setText(QString::number(Settings.TempSensitivity));
  MinPause->SetText(QString::number(Settings.MinPause));

  FSeriesItemIndex = -1;
  Series->clear();
  Series->setEditText(QString());
  if (FSet.SeriesCount() > 0) {
    for (int Pair = 1; Pair <= FSet.SeriesCount() / 2; ++Pair)
      Series->addItem(QString::number(Pair));
    if (Series->count() > 0) {
      Series->setCurrentIndex(0);
      FSeriesItemIndex = 0;
    }
  }

  if (!Available) {
    Channel->setEnabled(false);
    Mult->setEnabled(false);
  } else {
    // A showing without the device disabled them; this one has it.
    Channel->setEnabled(true);
    Mult->setEnabled(true);
    LiveTimer->start();
  }

  SeriesChange();

  // The handlers run by filling the fields may have enabled it.
  OKButton->setEnabled(false);
  setResult(0);
}

void TPropertiesDialog::FormClose() {
  LiveTimer->stop();
  if (!FDeviceWasOpen) FLink.CloseDevice();
}

int TPropertiesDialog::ChannelNumber() const {
  return StrToInt(Channel->currentText());
}

void TPropertiesDialog::ChannelChange() {
  const int Number = ChannelNumber();
  FLink.SendCommand(BuildSelectCommand(SelectModeMultiplier, Number));
  FLink.ReadReply(FFrame);
  const std::int32_t Reading = ReplyReading(FFrame);
  Mult->SetText(QString::number(Reading));
  FDeviceMultiplier = Reading;
  SetMultiplierButton->setEnabled(false);
  // The timer's replies then carry this channel's live value.
  FLink.SendCommand(BuildSelectCommand(SelectModeLive, Number));
}

void TPropertiesDialog::LiveTimerTick() {
  FLink.ReadReply(FFrame);
  Value->setText(QString::number(ReplyReading(FFrame)));
}

void TPropertiesDialog::MultChange() {
  SetMultiplierButton->setEnabled(!Mult->Text().isEmpty() &&
                                  StrToInt(Mult->Text()) != FDeviceMultiplier);
}

void TPropertiesDialog::SetMultiplierClick() {
  Mult->ValidateText();
  const int Number = ChannelNumber();
  FLink.SendCommand(BuildMultiplierCommand(Number, StrToInt(Mult->Text())));
  // Reads the multiplier back and returns the device to the live value.
  ChannelChange();
}

void TPropertiesDialog::SettingsFieldChange() {
  OKButton->setEnabled(!Sensitivity->text().isEmpty() && !Offset->text().isEmpty() &&
                       !Delta1->Text().isEmpty() && !Delta2->Text().isEmpty());
}

void TPropertiesDialog::OkClick() {
  Delta1->ValidateText();
  Delta2->ValidateText();
  Mult->ValidateText();
  // Every field is converted before anything is written or sent: a text that is no integer
  // must not leave a settings file with some keys new and the rest old.
  TSettings Settings;
  Settings.Delta1 = StrToInt(Delta1->Text());
  Settings.Delta2 = StrToInt(Delta2->Text());
  Settings.TempOffset = StrToInt(Offset->text());
  Settings.TempSensitivity = StrToInt(Sensitivity->text());
  Settings.MinPause = StrToInt(MinPause->Text());
  WriteSettings(FSettingsPath, Settings);
  FState.TempOffset = Settings.TempOffset;
  FState.TempSensitivity = Settings.TempSensitivity;
  FState.MinPauseMs = Settings.MinPause;
  FLink.SendCommand(BuildConfigureCommand(Settings.Delta1, Settings.Delta2, Settings.MinPause));
  accept();
}

int TPropertiesDialog::CheckedSeries(int Curve) const {
  if (Curve < 0 || Curve >= FSet.SeriesCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Curve).toStdString());
  return Curve;
}

void TPropertiesDialog::Redraw() {
  if (FRedrawChart) FRedrawChart();
}

void TPropertiesDialog::SeriesChange() {
  const int Pair = FSeriesItemIndex;
  // Filling the titles runs TitleChange, which writes the same titles back.
  Title1->setText(FSet.SeriesTitle(CheckedSeries(2 * Pair)));
  Title2->setText(FSet.SeriesTitle(CheckedSeries(2 * Pair + 1)));
  Color1->SetColor(FSet.SeriesColor(CheckedSeries(2 * Pair)));
  Color2->SetColor(FSet.SeriesColor(CheckedSeries(2 * Pair + 1)));
}

void TPropertiesDialog::ColorClick(TColorPanel* Sender) {
  ColorDialog->setCurrentColor(FColorDialogColor);
  if (ColorDialog->exec() != QDialog::Accepted) return;
  FColorDialogColor = ColorDialog->selectedColor();
  Sender->SetColor(FColorDialogColor);
  const int Pair = FSeriesItemIndex;
  const int Curve = Sender->objectName() == QLatin1String("Color1") ? 2 * Pair : 2 * Pair + 1;
  FSet.SetSeriesColor(CheckedSeries(Curve), FColorDialogColor);
  Redraw();
}

void TPropertiesDialog::TitleChange(QLineEdit* Sender) {
  const int Pair = FSeriesItemIndex;
  const int Curve = Sender->objectName() == QLatin1String("Title1") ? 2 * Pair : 2 * Pair + 1;
  FSet.SetSeriesTitle(CheckedSeries(Curve), Sender->text());
  Redraw();
}
