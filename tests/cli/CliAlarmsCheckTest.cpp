// check --alarms runs the recording's alarm engine over a recorded log: a recording that
// crossed a limit gives, through check, the trip and clear its events file holds.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CliProcess.h"
#include "EventLines.h"
#include "ScopedVariable.h"

namespace {

TEST(CliCheckAlarms, TheRecordingsTripAndClearComeBackFromItsLog) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Molvik.ini"));
  // Up from 25 to 35 over 10 s, then down again from 20 s: one trip, one clear.
  WriteBytes(settings, "[Alarms]\r\nTemperature high=30\r\nTemperature hysteresis=2\r\n");
  const TScopedVariable signal("MOLVIK_DEMO_SIGNAL", "temperature=ramp:25:35:10");
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  const TCliResult recorded =
      RunCli({"record", "--demo", "-n", "14", "-o", "run", "--settings", settings}, dir.path());
  ASSERT_EQ(recorded.ExitCode, 0) << recorded.Err.toStdString();
  // The ramp back down is the log's own: its last lines cool past the hysteresis.
  QByteArray log = ReadBytes(dir.filePath("run.log"));
  log += "00:00:15 2.500 29.0 30.0\r\n00:00:16 2.500 27.5 30.0\r\n";
  WriteBytes(dir.filePath("run.log"), log);

  const TCliResult checked =
      RunCli({"check", "--alarms", "--settings", settings, "run.log"}, dir.path());
  ASSERT_EQ(checked.ExitCode, 0) << checked.Err.toStdString();
  const QList<QByteArray> lines = SplitLines(checked.Out, "\n");
  QList<QByteArray> alarms;
  for (const QByteArray& line : lines)
    if (line.contains(" alarm: ") || line.contains(" cleared: ")) alarms << line;
  ASSERT_EQ(alarms.size(), 2) << checked.Out.toStdString();
  EXPECT_TRUE(alarms[0].contains(" alarm: Temperature 30.")) << alarms[0].data();
  EXPECT_TRUE(
      alarms[0].contains(" above 30.0 \xc2\xb0"
                         "C"))
      << alarms[0].data();
  EXPECT_FALSE(alarms[1].contains("the run ended")) << "cleared by the values";

  // The recording's own trip: the same rule, at the same second of the log.
  const TEventsRead events = ReadEventsFile(dir.filePath("run.events"));
  const auto trip = std::find_if(events.Events.begin(), events.Events.end(),
                                 [](const TEventRecord& e) { return e.Kind == "alarm"; });
  ASSERT_NE(trip, events.Events.end());
  EXPECT_EQ(EventTextField(trip->Text, "rule"), "temperature-high");
  const std::int64_t tripSecond = trip->ElapsedMs / 1000;
  const QByteArray at =
      QStringLiteral("  00:00:%1.0 ").arg(tripSecond, 2, 10, QLatin1Char('0')).toUtf8();
  EXPECT_TRUE(alarms[0].startsWith(at)) << alarms[0].data() << " vs " << at.data();
  // Back to 28.0 or below at 16 s, the worst the ramp's end.
  const QByteArray cleared = QStringLiteral(" cleared: temperature-high after %1.0 s, worst 35.0 ")
                                 .arg(16 - tripSecond)
                                 .toUtf8();
  EXPECT_TRUE(alarms[1].startsWith("  00:00:16.0 ")) << alarms[1].data();
  EXPECT_TRUE(alarms[1].contains(cleared)) << alarms[1].data();
  EXPECT_TRUE(alarms[0].contains(QByteArray::fromStdString(EventTextField(trip->Text, "value"))))
      << alarms[0].data();
}

TEST(CliCheckAlarms, BadRulesAreToldAndTheRestJudges) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Molvik.ini"));
  WriteBytes(settings, "[Alarms]\r\nVoltage high=abc\r\nTemperature low=26\r\nNo data=0\r\n");
  WriteBytes(dir.filePath("a.log"), "00:00:00 2.500 27.0 30.0\r\n00:00:01 2.500 25.0 30.0\r\n");
  const TCliResult r = RunCli({"check", "--alarms", "--settings", settings, "a.log"}, dir.path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Err.contains("Alarms: Voltage high=abc is not a number")) << r.Err.toStdString();
  EXPECT_TRUE(
      r.Out.contains("  00:00:01.0 alarm: Temperature 25.0 \xc2\xb0"
                     "C below 26.0"))
      << r.Out.toStdString();
  const TCliResult none =
      RunCli({"check", "--alarms", "--settings", dir.filePath("no.ini"), "a.log"}, dir.path());
  EXPECT_EQ(none.ExitCode, 64) << "a settings file named must be there";
  const TCliResult alone = RunCli({"check", "--settings", settings, "a.log"}, dir.path());
  EXPECT_EQ(alone.ExitCode, 64) << "--settings is --alarms's";
}

}  // namespace
