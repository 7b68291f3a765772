// The shown span's figures in the main window's status bar, at the window's designed size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>

#include "ChartView.h"
#include "SampleLine.h"
#include "WindowFixture.h"

namespace {

class ChartStatusBar : public TWindowFixture {
 protected:
  QString WriteLog(const QString& name, int lines, double voltage) {
    const QString path = Dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Values whose last decimals are zeros, as the device's often are.
    for (int i = 0; i < lines; ++i)
      f.write((FormatSampleLine(i / 86400.0, voltage + (i % 3) * 0.1, 23.5 + (i % 2) * 0.5, 30) +
               "\r\n")
                  .c_str());
    return path;
  }
  QLabel* Figures() { return Form.findChild<QLabel*>(QStringLiteral("StatisticsPanel")); }
  QString ShownFigures() {
    QCoreApplication::processEvents();
    return Figures()->text();
  }
};

// Whichever log's figures are shown, they fit beside the version and the serial number, and
// each value is written in its curve's format: three decimals for voltages, up to three for
// temperatures.
TEST_F(ChartStatusBar, FiguresFitAtTheDesignedSizeInTheCurvesFormats) {
  for (int i = 1; i <= 8; ++i)
    Open(WriteLog(QStringLiteral("run-2026-12-%1.log").arg(i, 2, 10, QChar('0')), 1000 + i,
                  1.2 + i * 0.1));
  Form.show();
  ASSERT_EQ(Form.size(), QSize(DesignedClientWidth, DesignedClientHeight));
  ASSERT_EQ(Form.Chart->Set().PairCount(), 8);
  QCoreApplication::processEvents();
  QLabel* label = Figures();
  ASSERT_TRUE(label);
  for (int pair = 0; pair < 8; ++pair) {
    Form.Chart->SetStatisticsPair(pair);
    const QString text = ShownFigures();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->contentsRect().width())
        << text.toStdString() << " in " << label->contentsRect().width();
    EXPECT_TRUE(
        text.contains(QStringLiteral("run-2026-12-%1.log").arg(pair + 1, 2, 10, QChar('0'))))
        << text.toStdString();
    const QRegularExpression voltage(QStringLiteral("\\d+\\.\\d{3}/\\d+\\.\\d{3}/\\d+\\.\\d{3} V"));
    EXPECT_TRUE(voltage.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("23.5/23.75/24 °C"))) << text.toStdString();
  }
}

// T on the chart switches the time axis and the settings file remembers it in [Chart], the
// file's other lines kept byte for byte; a window started later shows the axis so again.
TEST_F(ChartStatusBar, TimeOfDayIsRememberedInTheSettingsFile) {
  const QString path = SettingsPathIn(Dir.path());
  const QByteArray before = "; lab\r\n[Setup]\r\nDelta1 = 20\r\nSerial=MV-1\r\n[MQTT]\r\nURL=\r\n";
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(before);
  }
  const auto pressT = [this] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QCoreApplication::sendEvent(Form.Chart, &key);
  };
  const auto text = [&path] {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  ASSERT_FALSE(Form.Chart->TimeOfDay());
  pressT();
  EXPECT_TRUE(Form.Chart->TimeOfDay());
  EXPECT_EQ(text(), before + "[Chart]\r\nTime of day=1\r\n");
  {
    TMainWindow later{Session, Dialogs, Dir.path()};
    EXPECT_TRUE(later.Chart->TimeOfDay());
  }
  pressT();
  EXPECT_FALSE(Form.Chart->TimeOfDay());
  EXPECT_EQ(text(), before + "[Chart]\r\nTime of day=0\r\n");
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
