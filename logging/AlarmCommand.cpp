/*
 * Queues alarm transitions and has one watcher thread spawn, time and reap a process for each. Run
 * adds to FWaiting and wakes the watcher through an eventfd; a round of Watch moves entries into
 * free places, calls Start for them, reaps ended children, signals overdue ones and sleeps in
 * poll. The child list belongs to the watcher alone, while FWaiting, FRunning, FProblems and
 * FStopping are shared under FMutex. The destructor sets FStopping, wakes the watcher and joins
 * it.
 */
#include "AlarmCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "EventLines.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::string_view VariablePrefix = "MOLVIK_ALARM_";
// A child without a pidfd (a kernel before 5.3) is looked at this often.
constexpr std::chrono::milliseconds PollWithoutPidFd{20};

// A pidfd turns readable when its process exits, so one poll can wait for children and wake-ups
// together. On -1 Watch falls back to short polling.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

std::string SecondsText(std::chrono::milliseconds duration) {
  return AlarmNumberText(static_cast<double>(duration.count()) / 1000.0) + " s";
}

std::string SignalText(int signal) {
  std::string text = "signal " + std::to_string(signal);
  if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
  return text;
}

}  // namespace

std::string AlarmNumberText(double value) {
  if (value == 0) value = 0;  // no "-0"
  // Fixed notation can be long: the largest double has 309 digits before the point, the smallest
  // 324 after it.
  char text[512];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return "nan";
  return std::string(text, written.ptr);
}

struct TAlarmCommandRunner::TChild {
  pid_t Pid = -1;
  int PidFd = -1;
  // First the end of the time limit; after a signal, the end of the grace.
  TClock::time_point Deadline;
  int Signals = 0;  // 0 none sent yet, 1 SIGTERM, 2 SIGKILL
  bool TimedOut = false;
};

TAlarmCommandRunner::TAlarmCommandRunner(std::vector<std::string> command,
                                         const TAlarmCommandLimits& limits)
    : FCommand(std::move(command)), FLimits([&] {
        // With MaxRunning 0 nothing would ever start. With MaxWaiting 0 and no free place, Run
        // would take the front of an empty queue.
        TAlarmCommandLimits checked = limits;
        checked.MaxRunning = std::max<std::size_t>(1, checked.MaxRunning);
        checked.MaxWaiting = std::max<std::size_t>(1, checked.MaxWaiting);
        return checked;
      }()) {
  if (FCommand.empty()) return;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    // The alarm's own are set for each command; stale ones of ours would come first.
    if (text.substr(0, VariablePrefix.size()) != VariablePrefix) FEnvironment.emplace_back(text);
  }
  FOutputToStderr = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
  FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last, because Watch reads FEnvironment, FOutputToStderr and FWakeFd without the lock.
  FWatcher = std::thread([this] { Watch(); });
}

TAlarmCommandRunner::~TAlarmCommandRunner() {
  if (!FWatcher.joinable()) return;
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  Wake();
  FWatcher.join();
  // Closed only after the join, as the watcher polls this descriptor until it returns.
  if (FWakeFd >= 0) ::close(FWakeFd);
}

void TAlarmCommandRunner::Run(const TAlarmCommandFacts& facts) {
  if (FCommand.empty() || facts.Transition.Change == TAlarmChange::Acknowledged) return;
  {
    std::lock_guard lock(FMutex);
    if (FStopping) return;
    // Those that will start at once as places are free do not count as waiting.
    const std::size_t places = FLimits.MaxRunning - std::min(FRunning, FLimits.MaxRunning);
    // With MaxRunning 3, MaxWaiting 8 and one command running, two places are free, so ten entries
    // may queue and the eleventh drops the oldest. With three running the bound is eight.
    if (FWaiting.size() >= FLimits.MaxWaiting + places) {
      const TAlarmTransition& dropped = FWaiting.front().Transition;
      FProblems.push_back("Alarm command " + FCommand.front() + " was not run for " +
                          AlarmRuleName(dropped.Rule) +
                          (dropped.Change == TAlarmChange::Tripped ? " active" : " cleared") +
                          ": too many alarm commands at once");
      FWaiting.pop_front();
    }
    FWaiting.push_back(facts);
  }
  Wake();
}

std::vector<std::string> TAlarmCommandRunner::TakeProblems() {
  std::lock_guard lock(FMutex);
  std::vector<std::string> problems;
  problems.swap(FProblems);
  return problems;
}

// Run queues before it returns, so a wait that follows it cannot miss that alarm. A runner without
// a command is idle at once.
bool TAlarmCommandRunner::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  return FIdle.wait_for(lock, timeout, [this] { return FWaiting.empty() && FRunning == 0; });
}

// The eventfd keeps its count until it is read, so a wake sent while the watcher is busy still
// ends its next poll. Without the descriptor the watcher looks at the queue every PollWithoutPidFd
// instead.
void TAlarmCommandRunner::Wake() {
  if (FWakeFd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
}

// Takes FMutex, which is not recursive, so the caller must not hold it.
void TAlarmCommandRunner::Report(std::string message) {
  std::lock_guard lock(FMutex);
  FProblems.push_back(std::move(message));
}

void TAlarmCommandRunner::Start(const TAlarmCommandFacts& facts, std::vector<TChild>& children) {
  const TAlarmTransition& transition = facts.Transition;
  std::vector<std::string> variables = {
      "MOLVIK_ALARM_RULE=" + std::string(AlarmRuleName(transition.Rule)),
      std::string("MOLVIK_ALARM_STATE=") +
          (transition.Change == TAlarmChange::Tripped ? "active" : "cleared"),
      "MOLVIK_ALARM_VALUE=" + AlarmNumberText(transition.Value),
      "MOLVIK_ALARM_LIMIT=" + AlarmNumberText(transition.Limit),
      "MOLVIK_ALARM_SERIAL=" + facts.Serial,
      "MOLVIK_ALARM_LOG=" + QFile::encodeName(facts.LogPath).toStdString(),
      "MOLVIK_ALARM_TIME=" + FormatLocalTime(facts.UtcMs)};
  // Holds bare pointers into FEnvironment and variables, so neither may change before the spawn
  // call returns.
  std::vector<char*> environment;
  environment.reserve(FEnvironment.size() + variables.size() + 1);
  for (std::string& variable : FEnvironment) environment.push_back(variable.data());
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::vector<std::string> words = FCommand;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (FOutputToStderr) {
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A group of its own, so the time limit ends a script's children too; the signals as a new
  // program has them, not as this watcher (which blocks them all) or the program set them.
  ::posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);

  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environment.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno. No child is added on failure,
  // so the place is free again.
  if (error != 0) {
    Report("Alarm command " + FCommand.front() +
           " could not be started: " + std::generic_category().message(error));
    return;
  }
  TChild child;
  child.Pid = pid;
  child.PidFd = OpenPidFd(pid);  // the child is not reaped yet, so the pid is still its own
  child.Deadline = TClock::now() + FLimits.TimeLimit;
  children.push_back(child);
}

void TAlarmCommandRunner::Watch() {
  // Signals are the program's business, not this thread's.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);

  std::vector<TChild> children;
  std::vector<TAlarmCommandFacts> starting;
  bool stopped = false;
  for (;;) {
    {
      std::lock_guard lock(FMutex);
      if (FStopping) {
        FWaiting.clear();
      } else {
        while (!FWaiting.empty() && children.size() + starting.size() < FLimits.MaxRunning) {
          starting.push_back(std::move(FWaiting.front()));
          FWaiting.pop_front();
        }
      }
      // Commands about to start count as running already; otherwise WaitUntilIdle could see an
      // empty queue and no running command between the pop and the spawn.
      FRunning = children.size() + starting.size();
      stopped = FStopping;
    }
    for (const TAlarmCommandFacts& facts : starting) Start(facts, children);
    starting.clear();

    auto now = TClock::now();
    if (stopped) {
      // Makes the time limit due now, so the loop below sends SIGTERM in this round. A child
      // already signalled keeps the grace it was given.
      for (TChild& child : children)
        if (child.Signals == 0) child.Deadline = std::min(child.Deadline, now);
    }
    // Reaped by pid only: other children of the program are someone else's.
    for (auto child = children.begin(); child != children.end();) {
      int status = 0;
      const pid_t reaped = ::waitpid(child->Pid, &status, WNOHANG);
      if (reaped == 0) {
        ++child;
        continue;
      }
      if (reaped == child->Pid && !stopped) {
        // Checked first, because a command ended by our SIGTERM would otherwise be reported as
        // ended by a signal, without the time limit.
        if (child->TimedOut)
          Report("Alarm command " + FCommand.front() + " did not end within " +
                 SecondsText(FLimits.TimeLimit) + " and was stopped");
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
          Report("Alarm command " + FCommand.front() + " exited with status " +
                 std::to_string(WEXITSTATUS(status)));
        else if (WIFSIGNALED(status))
          Report("Alarm command " + FCommand.front() + " was ended by " +
                 SignalText(WTERMSIG(status)));
      }
      if (child->PidFd >= 0) ::close(child->PidFd);
      child = children.erase(child);
    }
    now = TClock::now();
    for (TChild& child : children) {
      if (now < child.Deadline || child.Signals >= 2) continue;
      const int signal = child.Signals == 0 ? SIGTERM : SIGKILL;
      // The group first; the command may have left it.
      if (::kill(-child.Pid, signal) != 0) ::kill(child.Pid, signal);
      if (child.Signals == 0) child.TimedOut = !stopped;
      ++child.Signals;
      child.Deadline = now + FLimits.KillGrace;
    }

    {
      // State may have changed since the top of the round. A failed start or a reaped child frees
      // a place without waking anything, so going to sleep here could leave a waiting alarm
      // unstarted; a stop just requested also needs its new round first.
      std::lock_guard lock(FMutex);
      FRunning = children.size();
      if (FRunning == 0 && FWaiting.empty()) FIdle.notify_all();
      if (FStopping && children.empty()) return;
      if (FStopping != stopped) continue;
      if (!FStopping && !FWaiting.empty() && children.size() < FLimits.MaxRunning) continue;
    }

    std::vector<pollfd> fds;
    if (FWakeFd >= 0) fds.push_back({FWakeFd, POLLIN, 0});
    auto wait = std::chrono::milliseconds::max();
    bool anyWithoutPidFd = FWakeFd < 0;
    for (const TChild& child : children) {
      if (child.PidFd >= 0)
        fds.push_back({child.PidFd, POLLIN, 0});
      else
        anyWithoutPidFd = true;
      // Rounded up: 0.4 ms cut to 0 would make poll return at once, again and again, until the
      // deadline. After SIGKILL no deadline is left, only the exit to wait for.
      if (child.Signals < 2)
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(child.Deadline - now));
    }
    if (anyWithoutPidFd) wait = std::min(wait, PollWithoutPidFd);
    // Poll takes -1 as no timeout. Longer waits are cut to a minute, and the next round works out
    // the rest from the deadline.
    const int timeoutMs = wait == std::chrono::milliseconds::max()
                              ? -1
                              : static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60000));
    ::poll(fds.data(), fds.size(), timeoutMs);
    if (FWakeFd >= 0) {
      std::uint64_t count = 0;
      // Resets the count to zero, or the next poll would return at once. The descriptor is
      // non-blocking, so this does not hang when a child or the timeout ended the poll.
      [[maybe_unused]] const ssize_t read = ::read(FWakeFd, &count, sizeof count);
    }
  }
}
