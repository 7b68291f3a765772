#pragma once
// The command of [Alarms] run at a trip and at a clear, apart from the run: Run hands the
// alarm to a watcher thread and returns, so a slow, hanging or missing command never delays a
// cycle. The watcher starts the command (argv as given, no shell, the PATH searched), ends it
// after its time limit and reaps it; what went wrong waits in a queue that the run drains in
// its own thread. Only the runner's own children are waited for, each by its pid: the
// program's other children (QProcess's among them) and its SIGCHLD are left alone.
//
// The command's standard input is /dev/null; its standard output and error go to the
// program's standard error, where a user who runs molvik-cli record sees why a command fails
// and a window's messages go too, and never into molvik-cli's standard output, which may be
// piped. It gets no other descriptor of ours (the log's lock, the broker's socket). It runs in
// a process group of its own, and the time limit ends the group, so a script's own children
// end with it.
//
// At most MaxRunning commands run at once; the next alarms wait in order. When MaxWaiting are
// waiting already, the oldest waiting one is dropped and reported: the command then still
// sees each alarm's latest state, which matters more than an old trip.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlarmEngine.h"

// What the command is told of an alarm, in MOLVIK_ALARM_* variables beside the program's
// environment.
struct TAlarmCommandFacts {
  TAlarmTransition Transition;  // Tripped or Cleared; an acknowledgement runs nothing
  std::string Serial;           // the device's serial number
  QString LogPath;              // the log being recorded
  std::int64_t UtcMs = 0;       // the wall-clock time of the transition
};

struct TAlarmCommandLimits {
  std::chrono::milliseconds TimeLimit{30000};  // from its start; then SIGTERM
  std::chrono::milliseconds KillGrace{2000};   // from SIGTERM to SIGKILL
  std::size_t MaxRunning = 3;
  std::size_t MaxWaiting = 8;
};

class TAlarmCommandRunner {
 public:
  // command: the argv of Command= (SplitCommandLine's words); empty runs nothing. The
  // program's environment is taken now, without any MOLVIK_ALARM_* of its own.
  explicit TAlarmCommandRunner(std::vector<std::string> command,
                               const TAlarmCommandLimits& limits = {});
  // Commands that have not started are dropped; the running ones get SIGTERM, SIGKILL after
  // the grace, and are reaped. To let the last commands of a run finish, WaitUntilIdle first.
  ~TAlarmCommandRunner();
  TAlarmCommandRunner(const TAlarmCommandRunner&) = delete;
  TAlarmCommandRunner& operator=(const TAlarmCommandRunner&) = delete;

  // Hands the alarm to the watcher and returns at once, from any thread. Acknowledgements
  // and a runner without a command run nothing.
  void Run(const TAlarmCommandFacts& facts);
  // What went wrong since the last call, oldest first, each a message for the user that
  // names the command ("Alarm command notify-lab exited with status 3"). From any thread.
  std::vector<std::string> TakeProblems();
  // Waits until no command runs or waits, at most timeout; false if some still do.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

  const std::vector<std::string>& Command() const { return FCommand; }

 private:
  struct TChild;
  void Watch();
  void Start(const TAlarmCommandFacts& facts, std::vector<TChild>& children);
  void Report(std::string message);
  void Wake();

  const std::vector<std::string> FCommand;
  const TAlarmCommandLimits FLimits;
  std::vector<std::string> FEnvironment;  // the program's, as at construction
  bool FOutputToStderr = true;            // false when the program has no standard error

  std::mutex FMutex;
  std::condition_variable FIdle;
  std::deque<TAlarmCommandFacts> FWaiting;
  std::size_t FRunning = 0;  // as the watcher last counted
  std::vector<std::string> FProblems;
  bool FStopping = false;
  int FWakeFd = -1;  // an eventfd the watcher polls beside its children's pidfds
  std::thread FWatcher;
};

// A number as the command reads it: "." for the decimal separator whatever the locale, the
// fewest digits that give the value back, never an exponent ("0.00001", "-12.5").
std::string AlarmNumberText(double value);
