// The Alarms dialog: OK writes [Alarms] alone and hands the run the rules it wrote; a field that
// does not read is refused by name and nothing is written.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "AlarmsDialog.h"
#include "Settings.h"
#include "VEdit.h"

namespace {

class AlarmsDialog : public testing::Test {
 protected:
  void SetUp() override { SetAlertSound(&Silence); }
  void TearDown() override { SetAlertSound(nullptr); }
  static void Silence() {}

  // Path is built from Dir and Settings from Path, and members are initialised in the order they
  // are declared, so these three lines must stay in this order.
  QTemporaryDir Dir;
  QString Path = SettingsPathIn(Dir.path());
  TSettingsFile Settings{Path};
  QStringList Errors;
  // Stays empty until the dialog calls the rules callback, so has_value() also tells whether
  // anything was handed over.
  std::optional<TAlarmRules> Handed;

  void Write(const QByteArray& text) {
    // The file closes when this function returns, so the text is on disk before a dialog is built
    // on it.
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QByteArray Read() const {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

TEST_F(AlarmsDialog, OkWritesTheAlarmsSectionAloneAndHandsOverItsRules) {
  Write(
      "; lab settings\r\n[Setup]\r\nDelta1=3\r\n[Alarms]\r\nTemperature high=30\r\n[MQTT]\r\n"
      "URL=mqtt://127.0.0.1\r\n");
  TAlarmsDialog dialog(
      Settings, [this](const TAlarmRules& rules) { Handed = rules; },
      [this](const QString& message) { Errors << message; });
  // Field() counts the keys in file order: 0 to 3 are the four voltage keys, 4 to 7 the four
  // temperature keys, then No data, Device lost and Command as 10.
  EXPECT_EQ(dialog.Field(4)->text(), "30");
  EXPECT_EQ(dialog.Field(8)->text(), "30");  // the default shown, not an empty field
  dialog.Field(4)->setText("31.5");
  dialog.Field(6)->setText("0.5");
  dialog.Field(10)->setText("notify-lab 'too warm'");
  ASSERT_TRUE(dialog.OkClick());
  EXPECT_TRUE(Errors.isEmpty());
  // The key that was present keeps its line and takes the new value; the other ten go in around it
  // in field order, still ahead of [MQTT]. A field left empty is written as a key without a value.
  EXPECT_EQ(Read(),
            "; lab settings\r\n[Setup]\r\nDelta1=3\r\n[Alarms]\r\nTemperature high=31.5\r\n"
            "Voltage high=\r\nVoltage low=\r\nVoltage hysteresis=\r\nVoltage delay=\r\n"
            "Temperature low=\r\nTemperature hysteresis=0.5\r\nTemperature delay=\r\n"
            "No data=30\r\nDevice lost=10\r\nCommand=notify-lab 'too warm'\r\n[MQTT]\r\n"
            "URL=mqtt://127.0.0.1\r\n");
  ASSERT_TRUE(Handed.has_value());
  EXPECT_EQ(Handed->Temperature.High, 31.5);
  EXPECT_EQ(Handed->Temperature.Hysteresis, 0.5);
  // An empty limit field reaches the run as no limit, not as zero.
  EXPECT_FALSE(Handed->Voltage.High.has_value());
  // The quotes join two words into one argument and are themselves dropped.
  EXPECT_EQ(Handed->Command, (std::vector<std::string>{"notify-lab", "too warm"}));
}

TEST_F(AlarmsDialog, AFieldThatDoesNotReadIsRefusedByNameAndNothingIsWritten) {
  // The stored limit of 4 is what the first case runs into: 4.5 reads well as a number but is not
  // below it.
  Write("[Alarms]\nVoltage high=4\n");
  const struct {
    std::size_t Key;
    const char* Text;
    const char* Error;
  } cases[] = {
      {1, "4.5", "Voltage low=4.5 is not below Voltage high=4"},
      {3, "-2", "Voltage delay=-2 is negative"},
      {5, "1.2.3", "Temperature low=1.2.3 is not a number"},
      {9, "+", "Device lost=+ is not a number"},
  };
  for (const auto& c : cases) {
    // A new dialog for each case starts from the file again, so the text refused in one case is
    // gone in the next.
    TAlarmsDialog dialog(
        Settings, [this](const TAlarmRules& rules) { Handed = rules; },
        [this](const QString& message) { Errors << message; });
    dialog.show();
    Errors.clear();
    dialog.Field(c.Key)->setText(QString::fromLatin1(c.Text));
    EXPECT_FALSE(dialog.OkClick()) << c.Text;
    EXPECT_EQ(Errors, QStringList{QString::fromLatin1(c.Error)});
    EXPECT_EQ(dialog.focusWidget(), dialog.Field(c.Key)) << c.Text;
    EXPECT_EQ(Read(), "[Alarms]\nVoltage high=4\n");
    EXPECT_FALSE(Handed.has_value());
  }
}

TEST_F(AlarmsDialog, TypingRefusesWhatNoNumberHas) {
  TAlarmsDialog dialog(
      Settings, [](const TAlarmRules&) {}, [](const QString&) {});
  dialog.show();
  // The keys arrive one by one: the x is dropped and the field goes on from "3" to "3." and "3.5".
  QTest::keyClicks(dialog.Field(0), "3x.5");
  EXPECT_EQ(dialog.Field(0)->text(), "3.5");
  QTest::keyClicks(dialog.Field(10), "say x");  // the command takes any text
  EXPECT_EQ(dialog.Field(10)->text(), "say x");
}

}  // namespace
