// molvik-cli killed with SIGKILL in the middle of a demo recording, at random moments: the
// log holds whole CR LF lines only, every line the program printed as written, and at most
// one more (written, not yet printed). Several children run at once to keep it short.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "CliProcess.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

struct TChild {
  std::unique_ptr<QProcess> Process;
  QString Log;
  int KillAfterLines = 1;  // then wait KillDelay more
  std::chrono::milliseconds KillDelay{0};
  // Empty until the child has printed KillAfterLines lines, then set once, so later output cannot
  // push the kill back.
  std::optional<TSteadyClock::time_point> KillAt;
  bool Killed = false;
  QByteArray Out;
};

TEST(CliCrash, SigkillLeavesOnlyCompleteLinesAndLosesNonePrinted) {
  // The temperature has at least two digits before its point, and the last number may have none:
  // "05.0" and ".5" both match.
  const QRegularExpression samplePattern(
      QStringLiteral(R"(^\d\d:\d\d:\d\d \d+\.\d{3} -?\d{2,}\.\d \d*\.\d$)"));
  // The seed goes into the trace of each failure below, so the delays of a failed run can be drawn
  // again.
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, 950);  // a cycle lasts about 912 ms
  QTemporaryDir dir;

  std::vector<TChild> children(4);
  for (std::size_t i = 0; i < children.size(); ++i) {
    TChild& child = children[i];
    child.Process = std::make_unique<QProcess>();
    child.Log = dir.filePath(QStringLiteral("crash%1.log").arg(i));
    // Children 0 and 2 are armed after their first line, 1 and 3 after their second.
    child.KillAfterLines = 1 + static_cast<int>(i % 2);
    child.KillDelay = std::chrono::milliseconds(delayMs(random));
    StartCli(*child.Process, {"record", "--demo", "--output", child.Log}, dir.path());
  }

  const auto deadline = TSteadyClock::now() + std::chrono::seconds(20);
  // A pass that finds each child already killed leaves waiting false and ends the loop. The
  // deadline ends it too if some child never prints enough.
  for (bool waiting = true; waiting && TSteadyClock::now() < deadline;) {
    waiting = false;
    for (TChild& child : children) {
      if (child.Killed) continue;
      waiting = true;
      // Waiting at most 5 ms per child keeps a pass over four silent children near 20 ms, so a
      // kill comes close to its drawn time.
      child.Process->waitForReadyRead(5);
      child.Out += child.Process->readAllStandardOutput();
      if (!child.KillAt && child.Out.count('\n') >= child.KillAfterLines)
        child.KillAt = TSteadyClock::now() + child.KillDelay;
      if (child.KillAt && TSteadyClock::now() >= *child.KillAt) {
        ASSERT_EQ(::kill(static_cast<pid_t>(child.Process->processId()), SIGKILL), 0);
        child.Killed = true;
      }
    }
  }

  for (std::size_t i = 0; i < children.size(); ++i) {
    TChild& child = children[i];
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << ", child " << i << " killed " << child.KillDelay.count()
                 << " ms after line " << child.KillAfterLines);
    ASSERT_TRUE(child.Killed) << "no sample came in time";
    ASSERT_TRUE(child.Process->waitForFinished(5000));
    // CrashExit shows that the signal ended the child; a program that had finished or failed by
    // itself would report a normal exit.
    EXPECT_EQ(child.Process->exitStatus(), QProcess::CrashExit);
    // Lines still in the pipe at the kill are collected here. Without them printed would be too
    // short and the upper bound on the log's lines could fail wrongly.
    child.Out += child.Process->readAllStandardOutput();

    const QByteArray log = ReadBytes(child.Log);
    EXPECT_TRUE(log.endsWith("\r\n")) << "half a line: " << log.right(30).toStdString();
    const QList<QByteArray> lines = SplitLines(log, "\r\n");
    const QList<QByteArray> printed = SplitLines(child.Out, "\n");
    ASSERT_GE(printed.size(), child.KillAfterLines);
    // Also guards the comparison below, which needs at least as many log lines as printed ones.
    ASSERT_GE(lines.size(), printed.size()) << "a line printed as written is not in the log";
    EXPECT_LE(lines.size(), printed.size() + 1);
    EXPECT_EQ(lines.mid(0, printed.size()), printed);
    for (const QByteArray& line : lines)
      EXPECT_TRUE(samplePattern.match(QString::fromLatin1(line)).hasMatch()) << line.data();
  }
}

}  // namespace
