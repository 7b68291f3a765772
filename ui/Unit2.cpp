/*
 * Lets the user watch one channel, change its multiplier, edit the stored settings and restyle
 * chart curves in pairs. Showing the dialog runs FormActivate, which loads the settings, borrows
 * or opens the device, fills the fields and, with a device, starts the timer; closing, hiding or
 * destroying it leads to FormClose once. In between, signals and clicks reach the handlers through
 * Guarded, which hands exceptions to the error display. FShowing pairs the two ends,
 * FDeviceWasOpen decides whether FormClose closes the device, and FDeviceMultiplier and
 * FSeriesItemIndex carry state from one handler to the next.
 */
#include "Unit2.h"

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
#include "MeasurementSet.h"
#include "RecordingHost.h"
#include "Settings.h"

namespace {

// Controls sit at fixed pixel positions inside this area: Panel2 starts at 236 and is 46 high, so
// it ends at 282. A new size needs new positions in CreateControls.
constexpr int ClientWidth = 459;
constexpr int ClientHeight = 282;
constexpr int TimerIntervalMs = 100;

// The run-time library's text-to-integer conversion: leading blanks, an optional sign,
// decimal digits or hexadecimal after "$" or "0x", within 32 bits.
std::int32_t StrToInt(const QString& Text) {
  // Digits is only a view into Bytes, so Bytes must stay a named local until the parsing is over.
  const QByteArray Bytes = Text.toUtf8();
  std::string_view Digits(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  while (Digits.starts_with(' ')) Digits.remove_prefix(1);
  // The text "  12" arrives here as "12" and gives 12. On failure the message quotes the text as
  // typed, blanks included.
  if (const auto Value = ParseIniInteger(Digits)) return *Value;
  throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
}

}  // namespace

// Link, State and Set are kept as references and must outlive the dialog. CreateControls runs
// before ConnectHandlers, so the initial contents, such as the four channel items, set off no
// handler and send nothing to the device.
TForm2::TForm2(TDeviceLink& Link, TLoggerState& State, TMeasurementSet& Set,
               TRedrawChart RedrawChart, QString SettingsPath, TErrorDisplay ShowError,
               QWidget* Parent)
    : QDialog(Parent),
      FLink(Link),
      FState(State),
      FSet(Set),
      FRedrawChart(std::move(RedrawChart)),
      FSettingsPath(std::move(SettingsPath)),
      FShowError(std::move(ShowError)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Propertis"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  // A pixel size, unlike a point size, does not grow with the screen's resolution setting, which
  // keeps the text in step with the fixed pixel layout.
  QFont FormFont = font();
  FormFont.setPixelSize(11);
  setFont(FormFont);
  CreateControls();
  ConnectHandlers();
}

// The work has to be done in this body: once it ends, virtual calls no longer reach this class's
// done or hideEvent. The timer and the other child widgets still exist here, because QObject's
// destructor deletes them later.
TForm2::~TForm2() {
  // Destroyed while shown (the program ends): a device the dialog opened is still closed.
  if (FShowing) {
    FShowing = false;
    FormClose();
  }
}

void TForm2::CreateControls() {
  Panel1 = MakePanel("Panel1", this, 8, 8, 441, 153);
  Label1 = MakeLabel("Label1", "Channel", Panel1, 16, 32);
  Channel = Place(new QComboBox(Panel1), "Channel", 64, 28, 57, 21);
  Channel->addItems(
      {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  Channel->setCurrentIndex(0);
  Label3 = MakeLabel("Label3", "Value", Panel1, 128, 32);
  Value = Place(new QLabel(Panel1), "Value", 160, 28, 57, 21);
  Value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Value->setAlignment(Qt::AlignCenter);
  Label2 = MakeLabel("Label2", "Multiplier", Panel1, 232, 32);
  Mult = Place(new TValidEdit(Panel1), "Mult", 280, 28, 57, 21);
  ChangeButton = MakeButton("ChangeButton", "Change", Panel1, 344, 24);
  ChangeButton->setEnabled(false);
  // A bevel drawn as its bottom line.
  Bevel1 = Place(new QFrame(Panel1), "Bevel1", 8, 48 + 9 - 2, 425, 2);
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  Label4 = MakeLabel("Label4", "Delta1, mV", Panel1, 16, 72);
  Delta1 = Place(new TValidEdit(Panel1), "Delta1", 80, 68, 49, 21);
  Label5 = MakeLabel("Label5", "Delta2, mV", Panel1, 144, 72);
  Delta2 = Place(new TValidEdit(Panel1), "Delta2", 200, 68, 49, 21);
  Label15 = MakeLabel("Label15", "Min. pause, ms", Panel1, 272, 72);
  MinPause = Place(new TValidEdit(Panel1), "MinPause", 352, 68, 49, 21);

  GroupBox1 = Place(new QGroupBox(QStringLiteral("Temperature sensor"), Panel1), "GroupBox1", 0, 96,
                    441, 57);
  // The caption sits on the frame's top line, indented, as the form was drawn.
  GroupBox1->setStyleSheet(
      QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
  Label6 = MakeLabel("Label6", "0 degree offset", GroupBox1, 24, 24);
  Offset = Place(new TLimitedEdit(4, GroupBox1), "Offset", 104, 20, 49, 21);
  Label8 = MakeLabel("Label8", "mV", GroupBox1, 160, 24);
  Label7 = MakeLabel("Label7", "Sensitivity", GroupBox1, 248, 24);
  Sensitivity = Place(new TLimitedEdit(3, GroupBox1), "Sensitivity", 304, 20, 41, 21);
  Label9 = MakeLabel("Label9", "mV/C", GroupBox1, 352, 24);

  Panel3 = MakePanel("Panel3", this, 8, 168, 441, 65);
  Label10 = MakeLabel("Label10", "Series", Panel3, 8, 24);
  Series = Place(new QComboBox(Panel3), "Series", 48, 20, 41, 21);
  // Must come before the completer is removed and before ConnectHandlers asks for lineEdit(): the
  // combo box has a line edit only while it is editable.
  Series->setEditable(true);
  // A typed text selects nothing and never becomes an item; no completion either.
  Series->setInsertPolicy(QComboBox::NoInsert);
  Series->setCompleter(nullptr);
  Series->setEditText(QStringLiteral("Series"));
  Label11 = MakeLabel("Label11", "Voltage   Title", Panel3, 128, 8);
  Title1 = Place(new QLineEdit(Panel3), "Title1", 200, 4, 153, 21);
  Label12 = MakeLabel("Label12", "Temperature   Title", Panel3, 104, 40);
  Title2 = Place(new QLineEdit(Panel3), "Title2", 200, 36, 153, 21);
  Label13 = MakeLabel("Label13", "Color", Panel3, 360, 8);
  Color1 = Place(new TColorPanel(Panel3), "Color1", 392, 8, 33, 17);
  Label14 = MakeLabel("Label14", "Color", Panel3, 360, 40);
  Color2 = Place(new TColorPanel(Panel3), "Color2", 392, 40, 33, 17);

  Panel2 = Place(new QFrame(this), "Panel2", 0, 236, ClientWidth, 46);
  OKButton = MakeButton("OKButton", "OK", Panel2, 136, 8);
  OKButton->setEnabled(false);
  Button2 = MakeButton("Button2", "Close", Panel2, 240, 8);
  SerialLabel = Place(new QLabel(Panel2), "SerialLabel", 8, 8, 124, 25);
  SerialLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PausedLabel =
      Place(new QLabel(QStringLiteral("Recording is paused while this window is open"), Panel2),
            "PausedLabel", 322, 2, 133, 42);
  PausedLabel->setWordWrap(true);
  PausedLabel->hide();

  // Created stopped; it runs only between FormActivate, when a device is available, and FormClose.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(TimerIntervalMs);
  ColorDialog1 = new QColorDialog(this);
  ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
  // The same picker on every desktop, and one that the program can drive.
  ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

  RangeValidator1 = MakeRangeValidator("RangeValidator1", this, 0, 200);
  // Part of the form but bound to no field: MinPause and Mult take any text.
  RangeValidator2 = MakeRangeValidator("RangeValidator2", this, 20, 1000);
  RangeValidator3 = MakeRangeValidator("RangeValidator3", this, 800, 4000);
  Delta1->SetValidator(RangeValidator1);
  Delta2->SetValidator(RangeValidator1);

  // Tab order: Panel1 (its GroupBox1 before Delta1), Panel2 (Close first), Panel3.
  QWidget* const TabOrder[] = {Channel,  Mult,    ChangeButton, Offset, Sensitivity, Delta1, Delta2,
                               MinPause, Button2, OKButton,     Series, Title1,      Title2};
  // Links each control to the one before it, so the loop starts at 1; the order of the array is
  // the order of the Tab key.
  for (std::size_t k = 1; k < std::size(TabOrder); ++k) setTabOrder(TabOrder[k - 1], TabOrder[k]);

  for (QWidget* Parent : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(GroupBox1),
                          static_cast<QWidget*>(Panel3)})
    FitLabelsToRoom(Parent);
}

void TForm2::ConnectHandlers() {
  // This signal also fires when code changes the index, but not when the current channel is picked
  // again.
  connect(Channel, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { ChannelChange(); }); });
  connect(Mult, &QLineEdit::textChanged, this, [this] { Guarded([this] { MultChange(); }); });
  connect(ChangeButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { ChangeButtonClick(); }); });
  for (QLineEdit* Edit : {static_cast<QLineEdit*>(Delta1), static_cast<QLineEdit*>(Delta2),
                          static_cast<QLineEdit*>(MinPause)})
    connect(Edit, &QLineEdit::textChanged, this, [this] { Guarded([this] { Delta1Change(); }); });
  // Offset and Sensitivity run Delta1Change when clicked, not when their text changes.
  for (QObject* Clickable : {static_cast<QObject*>(Offset), static_cast<QObject*>(Sensitivity),
                             static_cast<QObject*>(Color1), static_cast<QObject*>(Color2)})
    Clickable->installEventFilter(this);
  connect(OKButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { ChangeButton2Click(); }); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });

  // Only the user's choices count as changes of Series: an item picked, or text typed, which
  // leaves no item selected.
  connect(Series, &QComboBox::activated, this, [this](int Index) {
    // Set before SeriesChange, which reads this field and also sets off Title1Change. With the old
    // index still in place, the titles would be read from and written to the wrong pair.
    FSeriesItemIndex = Index;
    Guarded([this] { SeriesChange(); });
  });
  connect(Series->lineEdit(), &QLineEdit::textEdited, this, [this] {
    FSeriesItemIndex = -1;
    Guarded([this] { SeriesChange(); });
  });
  for (QLineEdit* Title : {Title1, Title2})
    connect(Title, &QLineEdit::textChanged, this,
            [this, Title] { Guarded([this, Title] { Title1Change(Title); }); });
}

// Qt does not support exceptions that escape from a slot or an event handler, so they end here.
// The handler stops at the point of the error and the steps it has already taken stay in force.
// Only types derived from std::exception are caught.
template <typename THandler>
void TForm2::Guarded(THandler&& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    if (FShowError) FShowError(QString::fromUtf8(Error.what()));
  }
}

// Spontaneous events come from the window system, for example on restoring a minimised window, and
// do not start a new showing. FShowing is set before FormActivate, so even if that raises an
// error, the matching FormClose still runs.
void TForm2::showEvent(QShowEvent* Event) {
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

void TForm2::done(int Result) {
  if (FShowing) {
    // Cleared first because QDialog::done hides the window, and hideEvent would otherwise run
    // FormClose a second time.
    FShowing = false;
    FormClose();
  }
  QDialog::done(Result);
}

void TForm2::hideEvent(QHideEvent* Event) {
  // Hidden without done() (hide() called directly): the showing still ends properly.
  if (!Event->spontaneous() && FShowing) {
    FShowing = false;
    FormClose();
  }
  QDialog::hideEvent(Event);
}

// Enter presses only the button that has the focus and is swallowed elsewhere; QDialog's own
// handling would press a default button, so Enter in a text field could trigger one.
void TForm2::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    if (auto* Button = qobject_cast<QPushButton*>(focusWidget()); Button && Button->isEnabled())
      Button->click();
    return;
  }
  QDialog::keyPressEvent(Event);  // Esc: Close
}

bool TForm2::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease) {
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    auto* Widget = static_cast<QWidget*>(Watched);
    // Counts as a click only if the left button is released inside the control, so pressing and
    // then dragging away cancels it. The event is passed on afterwards, and the field still
    // handles the mouse itself.
    if (Mouse->button() == Qt::LeftButton && Widget->rect().contains(Mouse->position().toPoint())) {
      if (Watched == Offset || Watched == Sensitivity)
        Guarded([this] { Delta1Change(); });
      else if (Watched == Color1 || Watched == Color2)
        Guarded([this, Watched] { Color1Click(static_cast<TColorPanel*>(Watched)); });
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TForm2::FormActivate() {
  const TSettings Settings = ReadSettings(FSettingsPath);
  FState.TempOffset = Settings.TempOffset;
  FState.TempSensitivity = Settings.TempSensitivity;
  FState.MinPauseMs = Settings.MinPause;

  // During a run the dialog uses the run's handle and leaves it open. While the run's device
  // is away the run looks for it; the dialog then has none.
  FDeviceWasOpen = FLink.DeviceHandle != 0;
  bool Available = true;
  // FDeviceWasOpen is taken before this attempt; read afterwards, a handle opened here would look
  // borrowed and FormClose would leave it open. While DeviceAway is set, the && skips OpenMolvik
  // altogether.
  if (!FDeviceWasOpen)
    Available =
        !FState.DeviceAway && FLink.OpenMolvik(ReadSerialSetting(FSettingsPath)) == OpenResultOk;
  SerialLabel->setText(Available ? QStringLiteral("S/N: ") +
                                       QString::fromStdString(FLink.ReadSerialNumber())
                                 : QStringLiteral("Device not available"));
  PausedLabel->setVisible(FState.RunActive);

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
    // Items are numbered from 1 while FSeriesItemIndex counts from 0. Five curves give 5 / 2 = 2
    // items, "1" and "2"; a last curve without a partner gets none.
    for (int Pair = 1; Pair <= FSet.SeriesCount() / 2; ++Pair)
      Series->addItem(QString::number(Pair));
    if (Series->count() > 0) {
      // Setting the index from code does not emit activated, so FSeriesItemIndex has to be set by
      // hand along with it.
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
    Timer1->start();
  }

  SeriesChange();

  // The handlers run by filling the fields may have enabled it.
  OKButton->setEnabled(false);
  setResult(0);
}

// The timer stops first so that no later tick reads from a device closed here. A handle that was
// there at activation belongs to the run and stays open.
void TForm2::FormClose() {
  Timer1->stop();
  if (!FDeviceWasOpen) FLink.CloseDevice();
}

int TForm2::ChannelNumber() const {
  return StrToInt(Channel->currentText());
}

// Switches the device to the multiplier, reads that one reply, then switches it to live values.
// The reply must be read before the second command, since Timer1Timer takes whatever comes next as
// a live reading.
void TForm2::ChannelChange() {
  const int Number = ChannelNumber();
  FLink.SendCommand(BuildSelectCommand(SelectModeMultiplier, Number));
  FLink.ReadReply(FFrame);
  const std::int32_t Reading = ReplyReading(FFrame);
  // Filling the field runs MultChange while FDeviceMultiplier still holds the previous value.
  // Going from 1000 to 1200 would enable ChangeButton for a moment, which is why it is disabled
  // again below.
  Mult->SetText(QString::number(Reading));
  FDeviceMultiplier = Reading;
  ChangeButton->setEnabled(false);
  // The timer's replies then carry this channel's live value.
  FLink.SendCommand(BuildSelectCommand(SelectModeLive, Number));
}

// Sends no request of its own and relies on ChannelChange having left the device in live mode.
void TForm2::Timer1Timer() {
  FLink.ReadReply(FFrame);
  Value->setText(QString::number(ReplyReading(FFrame)));
}

// The test for empty text comes first so that clearing the field does not raise a conversion
// error. With 1000 in the device, "1001" enables the button and "1000" disables it.
void TForm2::MultChange() {
  ChangeButton->setEnabled(!Mult->Text().isEmpty() && StrToInt(Mult->Text()) != FDeviceMultiplier);
}

void TForm2::ChangeButtonClick() {
  Mult->ValidateText();
  const int Number = ChannelNumber();
  FLink.SendCommand(BuildMultiplierCommand(Number, StrToInt(Mult->Text())));
  // Reads the multiplier back and returns the device to the live value.
  ChannelChange();
}

// Looks only for empty texts and does not compare with the stored values, so retyping the same
// number also enables OK. Whether a text is an integer is found out in ChangeButton2Click.
void TForm2::Delta1Change() {
  OKButton->setEnabled(!Sensitivity->text().isEmpty() && !Offset->text().isEmpty() &&
                       !Delta1->Text().isEmpty() && !Delta2->Text().isEmpty());
}

void TForm2::ChangeButton2Click() {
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
  // The file comes first: if writing raises an error, the run's values and the device keep their
  // old settings and the dialog stays open.
  WriteSettings(FSettingsPath, Settings);
  FState.TempOffset = Settings.TempOffset;
  FState.TempSensitivity = Settings.TempSensitivity;
  FState.MinPauseMs = Settings.MinPause;
  // Must precede accept, which goes through done to FormClose and may close the device.
  FLink.SendCommand(BuildConfigureCommand(Settings.Delta1, Settings.Delta2, Settings.MinPause));
  accept();
}

// Guards the access to FSet. With no item selected, FSeriesItemIndex is -1 and the callers compute
// curve -2 or -1, which the lower bound refuses.
int TForm2::CheckedSeries(int Curve) const {
  if (Curve < 0 || Curve >= FSet.SeriesCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Curve).toStdString());
  return Curve;
}

void TForm2::Redraw() {
  if (FRedrawChart) FRedrawChart();
}

// Pair n owns curves 2n and 2n + 1, voltage first and temperature second. Item "3" has index 2 and
// so shows curves 4 and 5.
void TForm2::SeriesChange() {
  const int Pair = FSeriesItemIndex;
  // Filling the titles runs Title1Change, which writes the same titles back.
  Title1->setText(FSet.SeriesTitle(CheckedSeries(2 * Pair)));
  Title2->setText(FSet.SeriesTitle(CheckedSeries(2 * Pair + 1)));
  Color1->SetColor(FSet.SeriesColor(CheckedSeries(2 * Pair)));
  Color2->SetColor(FSet.SeriesColor(CheckedSeries(2 * Pair + 1)));
}

// The picker runs its own event loop, so the timer keeps updating the live value while it is open.
// Cancelling leaves the panel, the curve and the remembered colour unchanged.
void TForm2::Color1Click(TColorPanel* Sender) {
  ColorDialog1->setCurrentColor(FColorDialogColor);
  if (ColorDialog1->exec() != QDialog::Accepted) return;
  FColorDialogColor = ColorDialog1->selectedColor();
  Sender->SetColor(FColorDialogColor);
  const int Pair = FSeriesItemIndex;
  // The object name picks the curve, so it must stay equal to the name given in CreateControls;
  // any other name selects the second curve of the pair.
  const int Curve = Sender->objectName() == QLatin1String("Color1") ? 2 * Pair : 2 * Pair + 1;
  FSet.SetSeriesColor(CheckedSeries(Curve), FColorDialogColor);
  Redraw();
}

// Runs on every change of the text, typed or set by SeriesChange, so the chart follows each
// keystroke. Setting an identical text emits no signal and causes no redraw.
void TForm2::Title1Change(QLineEdit* Sender) {
  const int Pair = FSeriesItemIndex;
  const int Curve = Sender->objectName() == QLatin1String("Title1") ? 2 * Pair : 2 * Pair + 1;
  FSet.SetSeriesTitle(CheckedSeries(Curve), Sender->text());
  Redraw();
}
