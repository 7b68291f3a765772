// The alarms of a recording run on the simulated device: a command that fails never stops the
// run and is reported, a rule that does not read is off while the others go on, and a device
// that answers without ever marking a reading ready trips no data.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AlarmTexts.h"
#include "EventLines.h"
#include "FakeRecordingHost.h"
#include "RecordingRun.h"
#include "Settings.h"
#include "SimulatedSession.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TAlarmRunFixture : public TSimulatedSession<> {
 public:
  TAlarmRunFixture() : TSimulatedSession(5) {
    Sim.ClockMs = [this] { return Clock.Now; };
    Host.FileName = LogPath;
    Recording.OnEvent = [this](const TEventRecord& event) { Events.push_back(event); };
    Recording.OnAlarm = [this](const TAlarmTransition& t, std::int64_t) { Alarms.push_back(t); };
    Recording.OnLineWritten = [this](const std::string&) { ++Lines; };
  }

  void WriteSettings(const std::string& alarms) {
    QFile file(SettingsPathIn(Dir.path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString("[Alarms]\n" + alarms));
  }
  // The device reports these values, without noise, for the whole run.
  void Drive(double volts, double degrees) {
    Sim.Signals.Voltage = TSimSignal{TSimSignal::TShape::Step, volts, volts, 0, 0};
    Sim.Signals.Temperature = TSimSignal{TSimSignal::TShape::Step, degrees, degrees, 0, 0};
  }
  // The texts of the run's events of one kind.
  std::vector<std::string> EventTexts(std::string_view kind) const {
    std::vector<std::string> texts;
    for (const TEventRecord& e : Events)
      if (e.Kind == kind) texts.push_back(e.Text);
    return texts;
  }

  const QString LogPath = Dir.filePath(QStringLiteral("run.log"));
  TFakeRecordingHost Host{Session.State};
  TRecordingRun Recording{Session, Host, Dir.path()};
  std::vector<TEventRecord> Events;
  std::vector<TAlarmTransition> Alarms;
  int Lines = 0;
};

struct TCommandCase {
  const char* Name;
  const char* Command;
  const char* Problem;  // every problem reported
};

class FailingAlarmCommand : public testing::TestWithParam<TCommandCase>,
                            protected TAlarmRunFixture {};

// The command runs in real time while the run's waits take none: each wait lets a little real
// time pass, and the run records on until the problem has been told, and some more.
TEST_P(FailingAlarmCommand, IsReportedAndTheRunGoesOn) {
  const TCommandCase& c = GetParam();
  WriteSettings(std::string("Temperature high=30\nNo data=0\nDevice lost=0\nCommand=") + c.Command +
                "\n");
  Drive(2.5, 35);
  Recording.AlarmCommandLimits.TimeLimit = std::chrono::milliseconds(100);
  Recording.AlarmCommandLimits.KillGrace = std::chrono::milliseconds(100);
  int linesAtProblem = -1;
  Host.OnProcess = [&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (linesAtProblem < 0 && !Host.Problems.isEmpty()) linesAtProblem = Lines;
    if ((linesAtProblem >= 0 && Lines >= linesAtProblem + 3) || Lines >= 400)
      State.StopRequested = true;
  };
  Recording.Start();

  ASSERT_GE(linesAtProblem, 0) << "no problem was reported";
  EXPECT_GE(Lines, linesAtProblem + 3) << "the run went on after the problem";
  for (const QString& problem : Host.Problems) EXPECT_EQ(problem.toStdString(), c.Problem);
  EXPECT_EQ(EventTexts(AlarmEventKind),
            (std::vector<std::string>{"rule=temperature-high value=35.0 limit=30.0"}))
      << "one trip, as without a command";
  EXPECT_EQ(EventTexts(ClearEventKind).size(), 1u);
  EXPECT_EQ(ReadAll(LogPath).count("\r\n"), Lines) << "every line in the log";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingAlarmCommand,
    testing::Values(
        TCommandCase{"Hangs", "sleep 30",
                     "Alarm command sleep did not end within 0.1 s and was stopped"},
        TCommandCase{"ExitsNonZero", "sh -c 'exit 3'", "Alarm command sh exited with status 3"},
        TCommandCase{"DoesNotExist", "molvik-no-such-command --now",
                     "Alarm command molvik-no-such-command could not be started: No such file or "
                     "directory"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TBadRuleCase {
  const char* Name;
  const char* Rules;    // besides the voltage's high limit, which reads
  const char* Problem;  // the one problem reported
};

class BadAlarmRule : public testing::TestWithParam<TBadRuleCase>, protected TAlarmRunFixture {};

TEST_P(BadAlarmRule, IsOffAndToldWhileTheOtherRulesAndTheRecordingGoOn) {
  const TBadRuleCase& c = GetParam();
  WriteSettings(std::string("Voltage high=1.5\nNo data=0\n") + c.Rules);
  Drive(2.5, 35);
  Host.StopAfterCycles(8);
  Recording.Start();

  EXPECT_EQ(Host.Problems, QStringList{QString::fromUtf8(c.Problem)});
  EXPECT_EQ(EventTexts(AlarmEventKind),
            (std::vector<std::string>{"rule=voltage-high value=2.500 limit=1.500"}))
      << "the temperature's 35 degrees trip nothing";
  EXPECT_GE(Lines, 6) << "the recording went on";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAlarmRule,
    testing::Values(
        TBadRuleCase{"LowNotBelowHigh", "Temperature high=30\nTemperature low=40\n",
                     "Alarms: Temperature low=40 is not below Temperature high=30; that alarm is "
                     "off"},
        TBadRuleCase{"DecimalComma", "Temperature high=30,5\n",
                     "Alarms: Temperature high=30,5 is not a number; that alarm is off"},
        TBadRuleCase{"NegativeDelay", "Temperature high=30\nTemperature delay=-2\n",
                     "Alarms: Temperature delay=-2 is negative; that alarm is off"}),
    [](const auto& info) { return std::string(info.param.Name); });

class RunAlarms : public testing::Test, protected TAlarmRunFixture {};

// Every reply lacks the ready marker: the device answers each call, and no sample comes.
TEST_F(RunAlarms, ADeviceThatNeverMarksAReadingReadyTripsNoData) {
  WriteSettings("No data=5\n");
  Sim.Faults.NoMarker = 1;
  Host.StopAfterCycles(10);
  Recording.Start();

  EXPECT_EQ(Lines, 0);
  EXPECT_TRUE(Host.Problems.isEmpty()) << Host.Problems.join('|').toStdString();
  ASSERT_EQ(Alarms.size(), 2u);
  EXPECT_EQ(Alarms[0].Rule, TAlarmRule::NoData);
  EXPECT_EQ(Alarms[0].Change, TAlarmChange::Tripped);
  EXPECT_EQ(Alarms[0].Limit, 5);
  // Found in the pause's waits, within one of them of the limit.
  EXPECT_GE(Alarms[0].AtMs, 5000);
  EXPECT_LT(Alarms[0].AtMs, 5000 + CyclePauseWaitMs + ChannelOneSettleMs);
  EXPECT_EQ(Alarms[1].Change, TAlarmChange::Cleared);
  EXPECT_TRUE(Alarms[1].RunEnded);
  const std::vector<std::string> trips = EventTexts(AlarmEventKind);
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(EventTextField(trips[0], "rule"), "no-data");
  EXPECT_EQ(EventTextField(trips[0], "limit"), "5.0");
}

// The Alarms dialog's OK during a run: the new rules judge from the next sample, and the new
// command runs from the next transition on.
TEST_F(RunAlarms, RulesChangedDuringTheRunBringTheirCommandWithThem) {
  const std::string first = Dir.filePath(QStringLiteral("first")).toStdString();
  const std::string second = Dir.filePath(QStringLiteral("second")).toStdString();
  WriteSettings(
      "Temperature high=30\nNo data=0\nCommand=sh -c 'touch \"$0.$MOLVIK_ALARM_STATE\"' " + first +
      "\n");
  Drive(2.5, 35);
  std::vector<double> highs;  // the high limits OnAlarmRules was given
  Recording.OnAlarmRules = [&](const TAlarmRules& rules, std::int64_t) {
    highs.push_back(rules.Temperature.High.value_or(0));
  };
  Recording.OnLineWritten = [&](const std::string&) {
    if (++Lines == 3) {
      TAlarmRules rules;
      rules.Temperature.High = 40;
      rules.NoDataSeconds = 0;
      rules.Command = {"sh", "-c", "touch \"$0.$MOLVIK_ALARM_STATE\"", second};
      Recording.SetAlarmRules(rules);
    }
    if (Lines == 5) State.StopRequested = true;
  };
  Recording.Start();
  ASSERT_TRUE(Recording.WaitForAlarmCommands(std::chrono::seconds(10)));

  EXPECT_TRUE(Host.Problems.isEmpty()) << Host.Problems.join('|').toStdString();
  EXPECT_EQ(highs, (std::vector<double>{30, 40}));
  ASSERT_EQ(Alarms.size(), 2u);
  EXPECT_EQ(Alarms[1].Change, TAlarmChange::Cleared);
  EXPECT_FALSE(Alarms[1].RunEnded) << "cleared at the fourth sample, inside the new limit";
  EXPECT_TRUE(QFile::exists(QString::fromStdString(first + ".active")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(first + ".cleared")));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(second + ".cleared")));
}

}  // namespace
