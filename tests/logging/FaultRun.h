#pragma once
// A recording run on the simulated device seen through a tap, for the fault tests: every line
// reported written is checked, at that moment, against the replies its own cycle read.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "Commands.h"
#include "FakeRecordingHost.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MeasurementSet.h"
#include "RecordingRun.h"
#include "SampleLine.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "TappedDevice.h"

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A recording run on the tapped simulated device, with a record of every line reported
// written and a check, at that moment, that the line is the one its cycle's replies make.
class FaultRun {
 public:
  explicit FaultRun(std::uint32_t seed) : Sim(seed) {
    Host.StopAfterCycles(1000);
    Sim.ClockMs = [this] { return Clock.Now; };
    Run.OnLineWritten = [this](const std::string& line) {
      EXPECT_TRUE(Tap.HoldsSample());
      EXPECT_FALSE(Sim.Unplugged(Unit)) << "a line accepted from an unplugged device";
      EXPECT_EQ(line, Tap.LineOfReplies(Clock.Now));
      Written.push_back(line);
      WrittenAt.push_back(Clock.Now);
    };
  }

  QTemporaryDir Dir;
  TSimulatedDevice Sim;
  TInstantClock Clock;
  TTappedDevice Tap{Sim, Clock};
  TLoggerSession Session{Tap, Clock, SettingsPathIn(Dir.path())};
  TDeviceLink& Link = Session.Link;
  TMeasurementSet& Set = Session.Set;
  TLoggerState& State = Session.State;
  TFakeRecordingHost Host{State};
  TRecordingRun Run{Session, Host, Dir.path()};
  std::vector<std::string> Written;
  std::vector<std::int64_t> WrittenAt;  // the clock's time of each
  int Unit = 0;                         // the simulated unit the run records from

  std::string Row(int r) const {
    std::string row;
    for (int c = 0; c < RowColumnCount; ++c) {
      if (c > 0) row += ' ';
      row += Set.CellText(r, c);
    }
    return row;
  }

  // The log's lines; every one must end in CR LF and hold no other CR or LF.
  std::vector<std::string> LogLines(const QString& path) const {
    const std::string text = ReadAll(path).toStdString();
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t end = text.find("\r\n", begin);
      if (end == std::string::npos) {
        ADD_FAILURE() << "an incomplete last line: '" << text.substr(begin) << "'";
        break;
      }
      lines.push_back(text.substr(begin, end - begin));
      EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos);
      begin = end + 2;
    }
    return lines;
  }

  // The log, the lines reported written and the first rows of the table are the same lines,
  // and their times never go back.
  void ExpectLogMatchesTable(const QString& path) {
    const std::vector<std::string> lines = LogLines(path);
    EXPECT_EQ(lines, Written);
    ASSERT_LE(lines.size(), static_cast<std::size_t>(Set.RowCount()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], Row(static_cast<int>(i))) << "line " << i + 1;
      if (i > 0) {
        EXPECT_LE(lines[i - 1].substr(0, 8), lines[i].substr(0, 8));
      }
    }
  }

  void ExpectCleanEnd() {
    EXPECT_FALSE(Run.Running());
    EXPECT_EQ(Link.DeviceHandle, 0);
    EXPECT_EQ(Sim.OpenHandleCount(), 0);
    EXPECT_EQ(Host.FileName, "");
    EXPECT_EQ(Host.Phase(), TRunPhase::Idle);
  }
};
