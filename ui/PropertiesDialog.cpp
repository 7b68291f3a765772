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

#include "FormControls.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "Settings.h"

namespace {

constexpr int ClientWidth = 459;
constexpr int ClientHeight = 282;
constexpr int TimerIntervalMs = 100;

// The run-time library's text-to-integer conversion: leading blanks, an optional sign,
// decimal digits or hexadecimal after "$" or "0x", within 32 bits.
std::int32_t StrToInt(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::string_view digits(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  while (digits.starts_with(' ')) digits.remove_prefix(1);
  if (const auto value = ParseIniInteger(digits)) return *value;
  throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
}

// ValidateText, with the field's caption and the range it takes on a line after the
// validator's message: "Delta1, mV: 0 to 200".
void ValidateField(TValidEdit* field, const QWidget* dialog, const char* captionName) {
  try {
    field->ValidateText();
  } catch (const EValidEditError& e) {
    const auto* range = qobject_cast<const TRangeValidator*>(field->Validator());
    const auto* caption = dialog->findChild<const QLabel*>(QLatin1String(captionName));
    if (!range || !caption) throw;
    QString message = QString::fromUtf8(e.what());
    // The message ends as the error display would end it, were it alone.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) message += QLatin1Char('.');
    throw EValidEditError(
        message +
        QStringLiteral("\n%1: %2 to %3").arg(caption->text()).arg(range->Min()).arg(range->Max()));
  }
}

}  // namespace

TPropertiesDialog::TPropertiesDialog(TLoggerSession& session, TRedrawChart redrawChart,
                                     TErrorDisplay showError, QWidget* parent)
    : QDialog(parent),
      FProperties(session),
      FSet(session.Set),
      FRedrawChart(std::move(redrawChart)),
      FShowError(std::move(showError)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Propertis"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  QFont formFont = font();
  formFont.setPixelSize(11);
  setFont(formFont);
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
  SerialLabel = Place(new QLabel(buttonPanel), "SerialLabel", 8, 8, 124, 25);
  SerialLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The note takes the room right of Close, within the form's margin, in two lines.
  constexpr int Margin = 8;
  const int noteLeft = CloseButton->geometry().right() + 1 + Margin;
  PausedLabel = Place(
      new QLabel(QStringLiteral("Recording is paused while this window is open"), buttonPanel),
      "PausedLabel", noteLeft, 2, ClientWidth - Margin - noteLeft, 42);
  FitWrappedLabel(PausedLabel, 2);
  PausedLabel->hide();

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
  QWidget* const tabOrder[] = {
      Channel, Mult,     SetMultiplierButton, Offset,   Sensitivity, Delta1,
      Delta2,  MinPause, CloseButton,         OKButton, Series,      Title1,
      Title2};
  for (std::size_t k = 1; k < std::size(tabOrder); ++k) setTabOrder(tabOrder[k - 1], tabOrder[k]);

  for (QWidget* parent : {static_cast<QWidget*>(devicePanel), static_cast<QWidget*>(sensorBox),
                          static_cast<QWidget*>(seriesPanel)})
    FitLabelsToRoom(parent);
}

void TPropertiesDialog::ConnectHandlers() {
  connect(Channel, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { ChannelChange(); }); });
  connect(Mult, &QLineEdit::textChanged, this, [this] { Guarded([this] { MultChange(); }); });
  connect(SetMultiplierButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { SetMultiplierClick(); }); });
  for (QLineEdit* edit : {static_cast<QLineEdit*>(Delta1), static_cast<QLineEdit*>(Delta2),
                          static_cast<QLineEdit*>(MinPause)})
    connect(edit, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { SettingsFieldChange(); }); });
  // Offset and Sensitivity run SettingsFieldChange when clicked, not when their text changes.
  for (QObject* clickable : {static_cast<QObject*>(Offset), static_cast<QObject*>(Sensitivity),
                             static_cast<QObject*>(Color1), static_cast<QObject*>(Color2)})
    clickable->installEventFilter(this);
  connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkClick(); }); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(LiveTimer, &QTimer::timeout, this, [this] { Guarded([this] { LiveTimerTick(); }); });

  // Only the user's choices count as changes of Series: an item picked, or text typed, which
  // leaves no item selected.
  connect(Series, &QComboBox::activated, this, [this](int index) {
    FSeriesItemIndex = index;
    Guarded([this] { SeriesChange(); });
  });
  connect(Series->lineEdit(), &QLineEdit::textEdited, this, [this] {
    FSeriesItemIndex = -1;
    Guarded([this] { SeriesChange(); });
  });
  for (QLineEdit* title : {Title1, Title2})
    connect(title, &QLineEdit::textChanged, this,
            [this, title] { Guarded([this, title] { TitleChange(title); }); });
}

void TPropertiesDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous() && !FShowing) {
    FShowing = true;
    if (const QScreen* shownOn = screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(shownOn->availableGeometry().center());
      move(frame.topLeft());
    }
    Guarded([this] { FormActivate(); });
  }
  QDialog::showEvent(event);
}

void TPropertiesDialog::done(int result) {
  if (FShowing) {
    FShowing = false;
    FormClose();
  }
  QDialog::done(result);
}

void TPropertiesDialog::hideEvent(QHideEvent* event) {
  // Hidden without done() (hide() called directly): the showing still ends properly.
  if (!event->spontaneous() && FShowing) {
    FShowing = false;
    FormClose();
  }
  QDialog::hideEvent(event);
}

void TPropertiesDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
      button->click();
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: Close
}

bool TPropertiesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
      if (watched == Offset || watched == Sensitivity)
        Guarded([this] { SettingsFieldChange(); });
      else if (watched == Color1 || watched == Color2)
        Guarded([this, watched] { ColorClick(static_cast<TColorPanel*>(watched)); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TPropertiesDialog::FormActivate() {
  // During a run the dialog uses the run's handle and leaves it open; while the run's device
  // is away it has none.
  TSettings settings;
  const bool available = FProperties.Begin(settings);
  SerialLabel->setText(available ? QStringLiteral("S/N: ") +
                                       QString::fromStdString(FProperties.UnitSerialNumber())
                                 : QStringLiteral("Device not available"));
  PausedLabel->setVisible(FProperties.PausesARun());

  ChannelChange();

  Delta1->SetText(QString::number(settings.Delta1));
  Delta2->SetText(QString::number(settings.Delta2));
  Offset->setText(QString::number(settings.TempOffset));
  Sensitivity->setText(QString::number(settings.TempSensitivity));
  MinPause->SetText(QString::number(settings.MinPause));

  FSeriesItemIndex = -1;
  Series->clear();
  Series->setEditText(QString());
  if (FSet.SeriesCount() > 0) {
    for (int pair = 1; pair <= FSet.SeriesCount() / 2; ++pair)
      Series->addItem(QString::number(pair));
    if (Series->count() > 0) {
      Series->setCurrentIndex(0);
      FSeriesItemIndex = 0;
    }
  }

  if (!available) {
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
  FProperties.End();
}

int TPropertiesDialog::ChannelNumber() const {
  return StrToInt(Channel->currentText());
}

void TPropertiesDialog::ChannelChange() {
  // The timer's replies then carry this channel's live value.
  ShowMultiplier(FProperties.SelectChannel(ChannelNumber()));
}

void TPropertiesDialog::ShowMultiplier(std::int32_t multiplier) {
  Mult->SetText(QString::number(multiplier));
  SetMultiplierButton->setEnabled(false);
}

void TPropertiesDialog::LiveTimerTick() {
  Value->setText(QString::number(FProperties.ReadLiveValue()));
}

void TPropertiesDialog::MultChange() {
  SetMultiplierButton->setEnabled(!Mult->Text().isEmpty() &&
                                  StrToInt(Mult->Text()) != FProperties.DeviceMultiplier());
}

void TPropertiesDialog::SetMultiplierClick() {
  ValidateField(Mult, this, "Label2");
  const int number = ChannelNumber();
  // Reads the multiplier back and returns the device to the live value.
  ShowMultiplier(FProperties.SetMultiplier(number, StrToInt(Mult->Text())));
}

void TPropertiesDialog::SettingsFieldChange() {
  OKButton->setEnabled(!Sensitivity->text().isEmpty() && !Offset->text().isEmpty() &&
                       !Delta1->Text().isEmpty() && !Delta2->Text().isEmpty());
}

void TPropertiesDialog::OkClick() {
  ValidateField(Delta1, this, "Label4");
  ValidateField(Delta2, this, "Label5");
  ValidateField(Mult, this, "Label2");
  // Every field is converted before anything is written or sent: a text that is no integer
  // must not leave a settings file with some keys new and the rest old.
  TSettings settings;
  settings.Delta1 = StrToInt(Delta1->Text());
  settings.Delta2 = StrToInt(Delta2->Text());
  settings.TempOffset = StrToInt(Offset->text());
  settings.TempSensitivity = StrToInt(Sensitivity->text());
  settings.MinPause = StrToInt(MinPause->Text());
  FProperties.Apply(settings);
  accept();
}

int TPropertiesDialog::CheckedSeries(int curve) const {
  if (curve < 0 || curve >= FSet.SeriesCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(curve).toStdString());
  return curve;
}

void TPropertiesDialog::Redraw() {
  if (FRedrawChart) FRedrawChart();
}

void TPropertiesDialog::SeriesChange() {
  const int pair = FSeriesItemIndex;
  // Filling the titles runs TitleChange, which writes the same titles back.
  Title1->setText(FSet.SeriesTitle(CheckedSeries(2 * pair)));
  Title2->setText(FSet.SeriesTitle(CheckedSeries(2 * pair + 1)));
  Color1->SetColor(FSet.SeriesColor(CheckedSeries(2 * pair)));
  Color2->SetColor(FSet.SeriesColor(CheckedSeries(2 * pair + 1)));
}

void TPropertiesDialog::ColorClick(TColorPanel* sender) {
  ColorDialog->setCurrentColor(FColorDialogColor);
  if (ColorDialog->exec() != QDialog::Accepted) return;
  FColorDialogColor = ColorDialog->selectedColor();
  sender->SetColor(FColorDialogColor);
  const int pair = FSeriesItemIndex;
  const int curve = sender->objectName() == QLatin1String("Color1") ? 2 * pair : 2 * pair + 1;
  FSet.SetSeriesColor(CheckedSeries(curve), FColorDialogColor);
  Redraw();
}

void TPropertiesDialog::TitleChange(QLineEdit* sender) {
  const int pair = FSeriesItemIndex;
  const int curve = sender->objectName() == QLatin1String("Title1") ? 2 * pair : 2 * pair + 1;
  FSet.SetSeriesTitle(CheckedSeries(curve), sender->text());
  Redraw();
}
