/*
 * Builds a form with one edit for each key of the settings file's [Alarms] section and moves
 * values between the two. The constructor creates the edits, files them in FFields by key index
 * and then loads them. On OK the trimmed texts go through ReadAlarmRules: a problem keeps the
 * dialog open, otherwise the texts are written and the parsed rules go to the rulesChanged
 * callback. Loading, focusing and writing share the same key numbers, which must therefore match
 * the order of AlarmKeyNames.
 */
#include "AlarmsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "Errors.h"
#include "VEdit.h"
#include "Validate.h"

namespace {

// The keys' places: a row for each value with its four keys, then the times and the command.
constexpr std::size_t VoltageFirstKey = 0;
// Four keys to a row, in the order of the column captions: voltage takes 0 to 3 and temperature 4
// to 7, so temperature's low limit is 4 + 1 = 5.
constexpr std::size_t TemperatureFirstKey = 4;
constexpr std::size_t NoDataKey = 8;
constexpr std::size_t DeviceLostKey = 9;
constexpr std::size_t CommandKey = 10;

// The key a rules' problem names: "Alarms: Voltage high=abc ...".
std::size_t KeyOfProblem(const std::string& problem) {
  // A problem that starts with no key's prefix falls to the command, so the caller still gets an
  // index it can focus.
  std::size_t best = CommandKey;
  std::size_t bestLength = 0;
  for (std::size_t key = 0; key < AlarmKeyCount; ++key) {
    const std::string prefix = std::string("Alarms: ") + AlarmKeyNames[key] + "=";
    if (problem.rfind(prefix, 0) == 0 && prefix.size() > bestLength) {
      best = key;
      bestLength = prefix.size();
    }
  }
  return best;
}

}  // namespace

TAlarmsDialog::TAlarmsDialog(const TSettingsFile& settings, TRulesChanged rulesChanged,
                             TErrorDisplay showError, QWidget* parent)
    : QDialog(parent),
      FSettings(settings),
      FRulesChanged(std::move(rulesChanged)),
      FShowError(std::move(showError)) {
  setObjectName(QStringLiteral("AlarmsDialog"));
  setWindowTitle(QStringLiteral("Alarms"));
  // Typing refuses what no number has; the whole value is judged at OK.
  FNumberChars = new TCustomFilterValidator(this);
  FNumberChars->SetValidCharsText(QStringLiteral("0123456789.-+"));

  auto* const grid = new QGridLayout;
  const char* const columns[] = {"High", "Low", "Hysteresis", "Delay, s"};
  for (int c = 0; c < 4; ++c)
    grid->addWidget(new QLabel(QString::fromLatin1(columns[c]), this), 0, c + 1, Qt::AlignCenter);
  const auto numberField = [this](std::size_t key) {
    auto* const field = new TValidEdit(this);
    field->SetValidator(FNumberChars);
    field->setObjectName(QString::fromLatin1(AlarmKeyNames[key]));
    field->setMaximumWidth(80);
    FFields[key] = field;
    return field;
  };
  const std::pair<const char*, std::size_t> values[] = {{"Voltage, V", VoltageFirstKey},
                                                        {"Temperature, °C", TemperatureFirstKey}};
  // Grid row 0 holds the captions and column 0 the row names, hence each + 1: row 1 with c = 2
  // puts key 4 + 2 = 6 at grid row 2, column 3.
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(new QLabel(QString::fromUtf8(values[row].first), this), row + 1, 0);
    for (std::size_t c = 0; c < 4; ++c)
      grid->addWidget(numberField(values[row].second + c), row + 1, static_cast<int>(c) + 1);
  }
  grid->addWidget(new QLabel(QStringLiteral("No data for, s"), this), 3, 0);
  grid->addWidget(numberField(NoDataKey), 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Device lost for, s"), this), 3, 2, Qt::AlignRight);
  grid->addWidget(numberField(DeviceLostKey), 3, 3);
  grid->addWidget(new QLabel(QStringLiteral("Command"), this), 4, 0);
  auto* const command = new QLineEdit(this);
  command->setObjectName(QString::fromLatin1(AlarmKeyNames[CommandKey]));
  command->setPlaceholderText(QStringLiteral("run at each trip and clear; no shell"));
  FFields[CommandKey] = command;
  grid->addWidget(command, 4, 1, 1, 4);

  auto* const hint =
      new QLabel(QStringLiteral("An empty limit is no alarm; 0 s turns a time alarm off."), this);
  hint->setEnabled(false);
  auto* const buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (OkClick()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* const layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(hint);
  layout->addWidget(buttons);
  // Comes last because it sets a text through each entry of FFields, and those are null until the
  // edits above exist.
  LoadFields();
}

QLineEdit* TAlarmsDialog::Field(std::size_t key) const {
  return FFields[key];
}

void TAlarmsDialog::LoadFields() {
  // Declared outside the try: when the read throws, the error is shown and the fields are filled
  // as if the file held none of the keys.
  TAlarmSettingsText text;
  try {
    text = ReadSettingsFile(FSettings.PathToRead()).Alarms;
  } catch (const EMolvikError& e) {
    FShowError(QString::fromUtf8(e.what()));
  }
  const TAlarmRules defaults;
  for (std::size_t key = 0; key < AlarmKeyCount; ++key) {
    // A key that is present but empty stays an empty field; only a missing one can get a default
    // below.
    QString value = text.Values[key] ? QString::fromStdString(*text.Values[key]) : QString();
    // The times have defaults that the fields show, so an empty field never hides one.
    if (!text.Values[key] && key == NoDataKey) value = QString::number(defaults.NoDataSeconds);
    if (!text.Values[key] && key == DeviceLostKey)
      value = QString::number(defaults.DeviceLostSeconds);
    FFields[key]->setText(value);
    FFields[key]->setModified(false);
  }
}

// Sets each entry, to an empty string for an empty field, so OkClick can dereference them without
// a check.
TAlarmSettingsText TAlarmsDialog::FieldTexts() const {
  TAlarmSettingsText text;
  for (std::size_t key = 0; key < AlarmKeyCount; ++key)
    text.Values[key] = FFields[key]->text().trimmed().toStdString();
  return text;
}

bool TAlarmsDialog::OkClick() {
  const TAlarmSettingsText text = FieldTexts();
  // The same reader as the run's: what OK accepts, the run reads alike.
  const TAlarmRulesRead read = ReadAlarmRules(text);
  if (!read.Problems.empty()) {
    // One problem at a time: any others come up at the next OK.
    const std::string& problem = read.Problems.front();
    FFields[KeyOfProblem(problem)]->setFocus();
    AlertSound();
    // Without the run's "that alarm is off": here nothing is written yet.
    std::string shown = problem.substr(0, problem.find("; "));
    // "Alarms: " is 8 characters long: "Alarms: Voltage high=abc; that alarm is off" was cut at ";
    // " and is now shown as "Voltage high=abc".
    if (shown.rfind("Alarms: ", 0) == 0) shown.erase(0, 8);
    FShowError(QString::fromStdString(shown));
    return false;
  }
  std::vector<TKeyValue> values;
  for (std::size_t key = 0; key < AlarmKeyCount; ++key)
    values.push_back({AlarmKeyNames[key], *text.Values[key]});
  try {
    WriteSectionValues(FSettings.Path(), "Alarms", values, FSettings.PathToRead());
  } catch (const EMolvikError& e) {
    FShowError(QString::fromUtf8(e.what()));
    return false;
  }
  // Reached only after the write succeeded, so rules that could not be saved are not announced.
  if (FRulesChanged) FRulesChanged(read.Rules);
  return true;
}
