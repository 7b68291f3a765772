#pragma once
// Root may write anywhere, so a test of a refused write runs its subject as an ordinary user
// (nobody, 65534) when the suite runs as root, as it does in CI; otherwise as it is.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <functional>

inline constexpr unsigned UnprivilegedId = 65534;

inline bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// In a fresh child process: become nobody. False when that did not work.
inline bool DropRoot() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedId) == 0 &&
         ::setuid(UnprivilegedId) == 0;
}

// Runs work as nobody in a child process when root, else here. Its result; -1 when the
// child could not start or did not end normally, 125 when it could not drop root.
inline int RunUnprivileged(const std::function<int()>& work) {
  if (!RunningAsRoot()) return work();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(DropRoot() ? work() : 125);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets the unprivileged user own a file or folder (a no-op when not root); mode as chmod's.
inline bool GiveToUnprivileged(const QString& path, unsigned mode) {
  const QByteArray name = QFile::encodeName(path);
  if (RunningAsRoot() && ::chown(name.constData(), UnprivilegedId, UnprivilegedId) != 0)
    return false;
  return ::chmod(name.constData(), mode) == 0;
}

// chmod, for folders the unprivileged user must pass through or must not write.
inline bool SetMode(const QString& path, unsigned mode) {
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
