// The alarm command runner with real processes: shell scripts in a temporary folder that
// write what they were given to files, wait at a gate file the test opens, fail or hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AlarmCommand.h"
#include "CaseName.h"
#include "ScopedVariable.h"
#include "TextFile.h"

using namespace std::chrono_literals;

namespace {

// Long enough for any loaded machine: a bound against hanging, not a speed expected.
constexpr auto Patience = 30s;
// A script waits here until the test opens it.
constexpr const char* WaitForGate = "while [ ! -e \"$GATE\" ]; do sleep 0.02; done\n";

std::vector<std::string> ReadLines(const QString& path) {
  QFile file(path);
  std::vector<std::string> lines;
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

bool WaitForFile(const QString& path) {
  const auto until = std::chrono::steady_clock::now() + Patience;
  while (!QFile::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Reaped by the runner: neither running nor a zombie left for anyone to wait for.
void ExpectReaped(pid_t pid) {
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "pid " << pid;
  EXPECT_EQ(errno, ECHILD) << "pid " << pid;
}

// Ended, though not our child: gone, or a zombie for whoever adopted it.
bool Ended(pid_t pid) {
  const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
  const auto until = std::chrono::steady_clock::now() + Patience;
  while (std::chrono::steady_clock::now() < until) {
    QFile file(stat);
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = file.readAll();
    const qsizetype name = text.lastIndexOf(')');
    if (name >= 0 && text.mid(name + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TAlarmCommandFacts Facts(TAlarmRule rule, TAlarmChange change, double value = 1, double limit = 0) {
  TAlarmCommandFacts facts;
  facts.Transition.Rule = rule;
  facts.Transition.Change = change;
  facts.Transition.Value = value;
  facts.Transition.Limit = limit;
  facts.Serial = "MV-00042";
  facts.LogPath = QStringLiteral("/var/log/molvik.txt");
  facts.UtcMs = 1700000000000;
  return facts;
}

class AlarmCommandRunner : public testing::Test {
 protected:
  QString Path(const char* name) const { return FDir.filePath(QString::fromUtf8(name)); }
  std::string PathText(const char* name) const { return Path(name).toStdString(); }
  // An executable script named name; GATE in its environment is the gate file.
  std::string Script(const char* name, const std::string& body) {
    const std::string text = "#!/bin/sh\nGATE='" + PathText("gate") + "'\nDIR='" +
                             FDir.path().toStdString() + "'\n" + body;
    WriteTextFile(Path(name), QByteArray::fromStdString(text));
    ::chmod(PathText(name).c_str(), 0755);
    return PathText(name);
  }
  void OpenGate() { WriteTextFile(Path("gate"), "open"); }

  QTemporaryDir FDir;
};

// TZ as a POSIX rule (no zone files needed), restored afterwards.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    qputenv("TZ", zone);
  }
  ~TScopedTimeZone() {
    if (FOld)
      qputenv("TZ", QByteArray::fromStdString(*FOld));
    else
      qunsetenv("TZ");
  }

 private:
  std::optional<std::string> FOld;
};

struct TEnvironmentCase {
  const char* Name;
  TAlarmRule Rule;
  TAlarmChange Change;
  double Value;
  double Limit;
  const char* Zone;
  std::int64_t UtcMs;
  std::map<std::string, std::string> Expected;  // without MOLVIK_ALARM_LOG
};

class AlarmCommandEnvironment : public AlarmCommandRunner,
                                public testing::WithParamInterface<TEnvironmentCase> {};

TEST_P(AlarmCommandEnvironment, TellsTheCommandTheTransition) {
  const TEnvironmentCase& c = GetParam();
  const TScopedTimeZone zone(c.Zone);
  // The program's own variables reach the command; a stale alarm variable does not.
  const TScopedVariable inherited("MOLVIK_TEST_INHERITED", "kept");
  const TScopedVariable stale("MOLVIK_ALARM_RULE", "stale");
  // "sh" without a folder: found on the PATH.
  // The environment as the program was started with it, before the shell made its own.
  TAlarmCommandRunner runner(
      {"sh", "-c", "tr '\\0' '\\n' < /proc/$$/environ > \"$1\"", "sh", PathText("env")});
  TAlarmCommandFacts facts = Facts(c.Rule, c.Change, c.Value, c.Limit);
  facts.UtcMs = c.UtcMs;
  facts.LogPath = Path("Läufe 1/log 2.txt");
  runner.Run(facts);
  ASSERT_TRUE(runner.WaitUntilIdle(Patience));
  EXPECT_TRUE(runner.TakeProblems().empty());

  std::map<std::string, std::string> expected = c.Expected;
  expected["MOLVIK_ALARM_LOG"] = facts.LogPath.toStdString();
  expected["MOLVIK_ALARM_SERIAL"] = "MV-00042";
  std::map<std::string, std::string> got;
  bool inheritedSeen = false;
  for (const std::string& line : ReadLines(Path("env"))) {
    if (line == "MOLVIK_TEST_INHERITED=kept") inheritedSeen = true;
    if (line.rfind("MOLVIK_ALARM_", 0) != 0) continue;
    const std::size_t equals = line.find('=');
    EXPECT_TRUE(got.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
        << "twice: " << line;
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(inheritedSeen);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, AlarmCommandEnvironment,
    testing::Values(
        TEnvironmentCase{"VoltageHighTrips",
                         TAlarmRule::VoltageHigh,
                         TAlarmChange::Tripped,
                         4.25,
                         4,
                         "XST-5:30",
                         1700000000123,
                         {{"MOLVIK_ALARM_RULE", "voltage-high"},
                          {"MOLVIK_ALARM_STATE", "active"},
                          {"MOLVIK_ALARM_VALUE", "4.25"},
                          {"MOLVIK_ALARM_LIMIT", "4"},
                          {"MOLVIK_ALARM_TIME", "2023-11-15T03:43:20.1+05:30"}}},
        TEnvironmentCase{"TemperatureLowClearsBehindUtc",
                         TAlarmRule::TemperatureLow,
                         TAlarmChange::Cleared,
                         -12.5,
                         -20,
                         "YST3",
                         1700000000999,
                         {{"MOLVIK_ALARM_RULE", "temperature-low"},
                          {"MOLVIK_ALARM_STATE", "cleared"},
                          {"MOLVIK_ALARM_VALUE", "-12.5"},
                          {"MOLVIK_ALARM_LIMIT", "-20"},
                          {"MOLVIK_ALARM_TIME", "2023-11-14T19:13:20.9-03:00"}}},
        // Small and large numbers without an exponent, which a script's test could not read.
        TEnvironmentCase{"NoDataWithoutExponents",
                         TAlarmRule::NoData,
                         TAlarmChange::Tripped,
                         0.00001,
                         12345678,
                         "UTC0",
                         0,
                         {{"MOLVIK_ALARM_RULE", "no-data"},
                          {"MOLVIK_ALARM_STATE", "active"},
                          {"MOLVIK_ALARM_VALUE", "0.00001"},
                          {"MOLVIK_ALARM_LIMIT", "12345678"},
                          {"MOLVIK_ALARM_TIME", "1970-01-01T00:00:00.0+00:00"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AlarmCommandRunner, ArgumentsReachTheProgramUnchanged) {
  const std::vector<std::string> arguments = {
      "two words", "it's",      "\"double\"",           "$HOME", "*", "`id`", "a\\b",
      "",          "  edges  ", "semi;colon|pipe>file", "~"};
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"",
                                      PathText("args")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  TAlarmCommandRunner runner(command);
  runner.Run(Facts(TAlarmRule::VoltageLow, TAlarmChange::Tripped));
  ASSERT_TRUE(runner.WaitUntilIdle(Patience));
  std::vector<std::string> expected;
  for (const std::string& argument : arguments) expected.push_back("[" + argument + "]");
  EXPECT_EQ(ReadLines(Path("args")), expected);
  EXPECT_FALSE(QFile::exists(Path("file")));
}

// Input from /dev/null, output to the program's standard error, and none of its other
// descriptors: a hanging command must not hold the log's lock or the broker's socket.
TEST_F(AlarmCommandRunner, StartsWithItsOwnStandardStreamsOnly) {
  const int held = ::open(PathText("held").c_str(), O_WRONLY | O_CREAT, 0644);  // no CLOEXEC
  ASSERT_GE(held, 0);
  const std::string script =
      Script("streams",
             // Read from the shell's own descriptors, never through a redirection of its own.
             "in=$(readlink /proc/$$/fd/0)\n"
             "out=$(readlink /proc/$$/fd/1)\n"
             "err=$(readlink /proc/$$/fd/2)\n"
             "held=no; [ -e /proc/$$/fd/$2 ] && held=yes\n"
             "printf '%s\\n' \"$in\" \"$out\" \"$err\" $held > \"$1\"\n"
             "exit 0\n");
  // Our standard error a file of its own for the while, so it cannot be mistaken for the
  // standard output that a test runner may have made the same pipe.
  const int savedStderr = ::dup(STDERR_FILENO);
  const int stderrFile = ::open(PathText("stderr").c_str(), O_WRONLY | O_CREAT, 0644);
  ::dup2(stderrFile, STDERR_FILENO);
  ::close(stderrFile);
  TAlarmCommandRunner runner({script, PathText("streams.txt"), std::to_string(held)});
  runner.Run(Facts(TAlarmRule::DeviceLost, TAlarmChange::Tripped));
  const bool idle = runner.WaitUntilIdle(Patience);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  ::close(held);
  ASSERT_TRUE(idle);
  EXPECT_EQ(ReadLines(Path("streams.txt")),
            (std::vector<std::string>{"/dev/null", PathText("stderr"), PathText("stderr"), "no"}));
  EXPECT_TRUE(runner.TakeProblems().empty());
}

// Run hands the command over and returns: the command waits at the gate, which opens only
// after Run has returned, so a Run that waited for it would never have come back in time.
TEST_F(AlarmCommandRunner, RunReturnsWhileTheCommandRuns) {
  const std::string script =
      Script("notify-lab", std::string(WaitForGate) + "echo done > \"$DIR/done\"\n");
  TAlarmCommandRunner runner({script});
  runner.Run(Facts(TAlarmRule::TemperatureHigh, TAlarmChange::Tripped));
  EXPECT_FALSE(QFile::exists(Path("done")));
  EXPECT_FALSE(runner.WaitUntilIdle(0ms));
  EXPECT_TRUE(runner.TakeProblems().empty());
  OpenGate();
  ASSERT_TRUE(runner.WaitUntilIdle(Patience));
  EXPECT_TRUE(QFile::exists(Path("done")));
  EXPECT_TRUE(runner.TakeProblems().empty());
}

struct TFailureCase {
  const char* Name;
  const char* Body;  // the script after its pid is written; empty: no script
  bool Executable;
  bool Gated;  // waits at the gate first (with the default time limit)
  std::chrono::milliseconds TimeLimit;
  const char* Expected;   // after "Alarm command <path>"
  bool HasChild = false;  // the script starts a child of its own, which must end too
};

class AlarmCommandFailure : public AlarmCommandRunner,
                            public testing::WithParamInterface<TFailureCase> {};

TEST_P(AlarmCommandFailure, IsReportedNamingTheCommand) {
  const TFailureCase& c = GetParam();
  std::string command = PathText("notify-lab");
  if (c.Body[0] != '\0') {
    command = Script("notify-lab",
                     "echo $$ > \"$DIR/pid\"\n" + std::string(c.Gated ? WaitForGate : "") + c.Body);
    if (!c.Executable) ::chmod(command.c_str(), 0644);
  }
  TAlarmCommandLimits limits;
  limits.TimeLimit = c.TimeLimit;
  limits.KillGrace = 300ms;
  TAlarmCommandRunner runner({command}, limits);
  runner.Run(Facts(TAlarmRule::VoltageHigh, TAlarmChange::Tripped));
  if (c.Gated) {
    EXPECT_TRUE(runner.TakeProblems().empty());
    OpenGate();
  }
  ASSERT_TRUE(runner.WaitUntilIdle(Patience));
  EXPECT_EQ(runner.TakeProblems(),
            std::vector<std::string>{"Alarm command " + command + c.Expected});
  const std::vector<std::string> pid = ReadLines(Path("pid"));
  if (c.Executable && c.Body[0] != '\0') {
    ASSERT_EQ(pid.size(), 1u);
    ExpectReaped(std::stoi(pid.front()));
  }
  if (c.HasChild) {
    const std::vector<std::string> child = ReadLines(Path("child"));
    ASSERT_EQ(child.size(), 1u);
    const pid_t childPid = std::stoi(child.front());
    EXPECT_TRUE(Ended(childPid));
    ::kill(childPid, SIGKILL);  // it would hold the test runner's output open for long
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AlarmCommandFailure,
    testing::Values(
        TFailureCase{"NotFound", "", true, false, 30s,
                     " could not be started: No such file or directory"},
        TFailureCase{"NotExecutable", "exit 0\n", false, false, 30s,
                     " could not be started: Permission denied"},
        TFailureCase{"ExitsNonZero", "exit 3\n", true, true, 30s, " exited with status 3"},
        TFailureCase{"EndedBySignal", "kill -USR1 $$\nsleep 30\n", true, true, 30s,
                     " was ended by signal 10 (SIGUSR1)"},
        // The limit leaves a loaded machine the time to write the pid first.
        TFailureCase{"Hangs", "exec sleep 600\n", true, false, 1500ms,
                     " did not end within 1.5 s and was stopped"},
        // Deaf to SIGTERM, as is the child it waits for: SIGKILL to the group ends both.
        TFailureCase{"HangsIgnoringTerm",
                     "trap '' TERM\nsleep 600 &\necho $! > \"$DIR/child\"\nwait\n", true, false,
                     1500ms, " did not end within 1.5 s and was stopped", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// One command at a time and one waiting: a third alarm drops the oldest waiting one, so the
// command still hears each alarm's latest state.
TEST_F(AlarmCommandRunner, TooManyAlarmsDropTheOldestWaiting) {
  const std::string script = Script(
      "notify-lab", "echo started > \"$DIR/started\"\n" + std::string(WaitForGate) +
                        "echo \"$MOLVIK_ALARM_RULE $MOLVIK_ALARM_STATE\" >> \"$DIR/heard\"\n");
  TAlarmCommandLimits limits;
  limits.MaxRunning = 1;
  limits.MaxWaiting = 1;
  TAlarmCommandRunner runner({script}, limits);
  runner.Run(Facts(TAlarmRule::VoltageHigh, TAlarmChange::Tripped));
  ASSERT_TRUE(WaitForFile(Path("started")));
  runner.Run(Facts(TAlarmRule::TemperatureHigh, TAlarmChange::Tripped));
  runner.Run(Facts(TAlarmRule::VoltageHigh, TAlarmChange::Acknowledged));  // runs nothing
  runner.Run(Facts(TAlarmRule::VoltageHigh, TAlarmChange::Cleared));
  OpenGate();
  ASSERT_TRUE(runner.WaitUntilIdle(Patience));
  EXPECT_EQ(ReadLines(Path("heard")),
            (std::vector<std::string>{"voltage-high active", "voltage-high cleared"}));
  EXPECT_EQ(runner.TakeProblems(),
            std::vector<std::string>{"Alarm command " + script +
                                     " was not run for temperature-high active: too many alarm "
                                     "commands at once"});
}

// The end of the runner ends its commands, even one deaf to SIGTERM, reaps them, and starts
// none of those still waiting.
TEST_F(AlarmCommandRunner, DestructionEndsAndReapsWhatRuns) {
  const std::string script = Script("notify-lab",
                                    "echo $$ >> \"$DIR/pids\"\n: > \"$DIR/started\"\ntrap '' TERM\n"
                                    "while :; do sleep 1; done\n");
  pid_t pid = -1;
  {
    TAlarmCommandLimits limits;
    limits.KillGrace = 200ms;
    limits.MaxRunning = 1;
    TAlarmCommandRunner runner({script}, limits);
    runner.Run(Facts(TAlarmRule::NoData, TAlarmChange::Tripped));
    ASSERT_TRUE(WaitForFile(Path("started")));
    runner.Run(Facts(TAlarmRule::NoData, TAlarmChange::Cleared));
    const std::vector<std::string> pids = ReadLines(Path("pids"));
    ASSERT_EQ(pids.size(), 1u);
    pid = std::stoi(pids.front());
  }
  ExpectReaped(pid);
  EXPECT_EQ(ReadLines(Path("pids")).size(), 1u);
}

}  // namespace
