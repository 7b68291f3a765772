// The device side of molvik-cli on the simulated machine, shaped from outside as a user
// would: MOLVIK_DEMO_UNITS for the units present, MOLVIK_DEMO_FAULTS for their faults,
// MOLVIK_DEMO_SIGNAL for the values they measure.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "ScopedVariable.h"

namespace {

// These tests run the command line program as a child process against simulated units and judge it
// by its exit code, its two output streams and the log it writes. Each test sets the MOLVIK_DEMO_
// variables it needs before RunCli, and the scoped objects must live until the run has ended.
// Files go to a temporary folder, so runs do not see each other's logs. Seconds turns a log line's
// leading time into a number, which the gap and ramp tests use to relate lines to the simulated
// events.
int Seconds(const QByteArray& line) {
  const QList<QByteArray> parts = line.left(8).split(':');
  // "00:01:05" gives 65. A line without two colons in its first eight characters gives -1, which
  // no real time can.
  return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt()
                           : -1;
}

// The command of the issue that asked for reconnection, as a user types it.
TEST(CliDeviceLoss, UnpluggedDemoLeavesAGapInTheSameLogAndSaysSoOnStandardError) {
  QTemporaryDir dir;
  // The form is AT:FOR in seconds: the unit goes away 3 s into the run and stays away for 2 s.
  const TScopedVariable faults("MOLVIK_DEMO_FAULTS", "unplug=3:2");
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  // No file is written at the settings path; record must accept that and still exit with 0.
  const TCliResult r =
      RunCli({"record", "--demo", "-n", "10", "-o", "a", "--settings", dir.filePath("none.ini")},
             dir.path());
  ASSERT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QByteArray log = ReadBytes(dir.filePath(QStringLiteral("a.log")));
  ASSERT_TRUE(log.endsWith("\r\n"));
  const QList<QByteArray> lines = SplitLines(log, "\r\n");
  ASSERT_EQ(lines.size(), 10);
  // Standard output carries the same lines as the log, but ended by "\n" where the log has "\r\n".
  EXPECT_EQ(lines, SplitLines(r.Out, "\n"));
  int gap = 0;
  // Starts at 1 because each line is compared with the one before. Times may repeat but not go
  // back, and the widest step between two neighbours is kept as the gap.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    EXPECT_LE(Seconds(lines[i - 1]), Seconds(lines[i]));
    gap = std::max(gap, Seconds(lines[i]) - Seconds(lines[i - 1]));
  }
  // The log must show the outage as missing time: at least the 2 s away, with no upper bound
  // because finding the unit again takes time too.
  EXPECT_GE(gap, 2) << log.toStdString();
  const QString err = QString::fromUtf8(r.Err);
  const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  // (?m) lets ^ and $ match at every line of standard error, so the message must fill a whole line
  // after its date and time. The escape keeps the dots of "reconnecting..." literal.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("(?m)^") + stamp +
                                 QRegularExpression::escape("Device lost, reconnecting...") + '$')
                  .match(err)
                  .hasMatch())
      << r.Err.toStdString();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("(?m)^") + stamp + QStringLiteral("Device reconnected$"))
          .match(err)
          .hasMatch())
      << r.Err.toStdString();
  // Once at the first connection and once after the reconnection.
  EXPECT_EQ(err.count(QStringLiteral("S/N: MV-000417\n")), 2) << "the identity shown again";
}

struct TListCase {
  const char* Name;
  const char* Units;   // MOLVIK_DEMO_UNITS, null: unset
  const char* Faults;  // MOLVIK_DEMO_FAULTS, null: unset
  const char* Out;
  const char* Err;
  int Exit;
};
// GoogleTest finds this by the argument's namespace, so it must stay beside the struct. Without it
// a failing case would be shown as raw bytes instead of its name.
void PrintTo(const TListCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliList : public testing::TestWithParam<TListCase> {};

TEST_P(CliList, PrintsEveryMolvikOneALine) {
  const TListCase& c = GetParam();
  // A null value leaves the variable unset for the run, which is how the cases get the demo's
  // default unit and no faults.
  const TScopedVariable units("MOLVIK_DEMO_UNITS", c.Units);
  const TScopedVariable faults("MOLVIK_DEMO_FAULTS", c.Faults);
  const TCliResult r = RunCli({"list", "--demo"});
  EXPECT_EQ(r.ExitCode, c.Exit) << r.Err.toStdString();
  // Both streams are compared whole, so an extra line or a message on the wrong stream fails the
  // case.
  EXPECT_EQ(r.Out.toStdString(), c.Out);
  EXPECT_EQ(r.Err.toStdString(), c.Err);
}

// Nodes are numbered from 0 in the order of the units variable, and "-" there means a unit without
// a serial number. A unit that may not be opened is still listed with exit code 0; finding none
// gives 2, and a malformed variable gives 64.
INSTANTIATE_TEST_SUITE_P(
    Units, CliList,
    testing::Values(
        TListCase{"TheDemosOne", nullptr, nullptr, "/dev/hidraw-sim0\tMV-000417\t1.2\tmay open\n",
                  "", 0},
        TListCase{"Two", "MV-1,MV-2", nullptr,
                  "/dev/hidraw-sim0\tMV-1\t1.2\tmay open\n/dev/hidraw-sim1\tMV-2\t1.2\tmay open\n",
                  "", 0},
        TListCase{"OneWithoutSerial", "MV-1,-", nullptr,
                  "/dev/hidraw-sim0\tMV-1\t1.2\tmay open\n/dev/hidraw-sim1\t-\t1.2\tmay open\n", "",
                  0},
        TListCase{"NoPermission", nullptr, "denied",
                  "/dev/hidraw-sim0\tMV-000417\t1.2\tno permission (install the udev rule, see "
                  "the README)\n",
                  "", 0},
        TListCase{"None", "none", nullptr, "", "molvik-cli: no Molvik found\n", 2},
        TListCase{"BadFaults", nullptr, "unplug=3", "",
                  "molvik-cli: MOLVIK_DEMO_FAULTS: 'unplug=3' wants AT:FOR, both in seconds\n",
                  64}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TSerialCase {
  const char* Name;
  const char* Faults;
  QStringList Arguments;
  int Exit;
  const char* Err;  // for record: a line that standard error holds; for info: all of it
  const char* Out;  // info's output
};
void PrintTo(const TSerialCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliSerial : public testing::TestWithParam<TSerialCase> {};

// Two units with different serial numbers; --serial chooses either, and no other.
TEST_P(CliSerial, OpensOnlyTheUnitAsked) {
  const TSerialCase& c = GetParam();
  QTemporaryDir dir;
  const TScopedVariable units("MOLVIK_DEMO_UNITS", "MV-000417,MV-000512");
  const TScopedVariable faults("MOLVIK_DEMO_FAULTS", c.Faults);
  QStringList arguments = c.Arguments;
  // record needs a sample count to end by itself and a log path for the check below; info gets its
  // arguments unchanged.
  if (arguments.front() == QLatin1String("record"))
    arguments << "-n"
              << "1"
              << "-o" << dir.filePath("s.log") << "--settings" << dir.filePath("none.ini");
  const TCliResult r = RunCli(arguments, dir.path());
  EXPECT_EQ(r.ExitCode, c.Exit) << r.Err.toStdString();
  if (arguments.front() == QLatin1String("info")) {
    EXPECT_EQ(r.Err.toStdString(), c.Err);
    EXPECT_EQ(r.Out.toStdString(), c.Out);
  } else {
    // Here the expected text must equal one complete line of standard error, since record may
    // print others around it.
    EXPECT_TRUE(SplitLines(r.Err, "\n").contains(c.Err)) << r.Err.toStdString();
    // One sample was asked for, so a successful run logs exactly one line, and a refused one must
    // leave none.
    EXPECT_EQ(SplitLines(ReadBytes(dir.filePath("s.log")), "\r\n").size(), c.Exit == 0 ? 1 : 0);
  }
}

// A serial number that matches nothing and a matching unit that cannot be opened both exit with 2,
// but the messages differ: the second names the node and the remedy.
INSTANTIATE_TEST_SUITE_P(
    Units, CliSerial,
    testing::Values(
        TSerialCase{"InfoFirst",
                    nullptr,
                    {"info", "--demo", "--serial", "MV-000417"},
                    0,
                    "",
                    "Version: 1.2\nS/N: MV-000417\n"},
        TSerialCase{"InfoSecond",
                    nullptr,
                    {"info", "--demo", "--serial", "MV-000512"},
                    0,
                    "",
                    "Version: 1.2\nS/N: MV-000512\n"},
        TSerialCase{"InfoAnyIsTheFirst",
                    nullptr,
                    {"info", "--demo"},
                    0,
                    "",
                    "Version: 1.2\nS/N: MV-000417\n"},
        TSerialCase{"InfoNoSuchUnit",
                    nullptr,
                    {"info", "--demo", "--serial", "MV-9"},
                    2,
                    "molvik-cli: USB OpenError\nno Molvik with serial number MV-9\n",
                    ""},
        TSerialCase{"InfoNoPermission",
                    "denied",
                    {"info", "--demo", "--serial", "MV-000417"},
                    2,
                    "molvik-cli: USB OpenError\n/dev/hidraw-sim0: no permission to open it; "
                    "install the udev rule for the Molvik (see the README)\n",
                    ""},
        TSerialCase{"RecordFirst",
                    nullptr,
                    {"record", "--demo", "--serial", "MV-000417"},
                    0,
                    "S/N: MV-000417",
                    ""},
        TSerialCase{"RecordSecond",
                    nullptr,
                    {"record", "--demo", "--serial", "MV-000512"},
                    0,
                    "S/N: MV-000512",
                    ""},
        TSerialCase{"RecordNoSuchUnit",
                    nullptr,
                    {"record", "--demo", "--serial", "MV-9"},
                    2,
                    "no Molvik with serial number MV-9",
                    ""},
        // Without --serial the second unit would be taken: the search skips nodes it cannot open.
        TSerialCase{"RecordNoPermission",
                    "denied",
                    {"record", "--demo", "--serial", "MV-000417"},
                    2,
                    "/dev/hidraw-sim0: no permission to open it; install the udev rule for the "
                    "Molvik (see the README)",
                    ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliNoUnit, RecordSaysNoMolvikFound) {
  QTemporaryDir dir;
  // "none" simulates an empty machine; leaving the variable unset would give the demo's one unit.
  const TScopedVariable units("MOLVIK_DEMO_UNITS", "none");
  const TCliResult r = RunCli({"record", "--demo", "-n", "1", "-o", dir.filePath("x.log")});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err.toStdString(), "molvik-cli: USB OpenError\nno Molvik found\n");
}

struct TSignalCase {
  const char* Name;
  const char* Settings;  // the settings file's text; null: none
};
void PrintTo(const TSignalCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliDemoSignal : public testing::TestWithParam<TSignalCase> {};

// 20 to 35 degrees over 15 s of the run's time, then held: each line's temperature is the
// ramp's at the line's time, whatever calibration the settings give the run.
TEST_P(CliDemoSignal, LoggedTemperaturesFollowTheRamp) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Molvik.ini"));
  // With null no file is written, so the path given to the run leads nowhere and the default
  // calibration applies.
  if (GetParam().Settings != nullptr) WriteBytes(settings, GetParam().Settings);
  const TScopedVariable signal("MOLVIK_DEMO_SIGNAL", "temperature=ramp:20:35:15");
  const TScopedVariable fast("MOLVIK_DEMO_SPEED", FastDemoSpeed);
  // 20 lines outlast the 15 s ramp, so the log holds both the rise and the steady end.
  const TCliResult r =
      RunCli({"record", "--demo", "-n", "20", "-o", "ramp", "--settings", settings}, dir.path());
  ASSERT_TRUE(r.NormalExit);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QList<QByteArray> lines = SplitLines(ReadBytes(dir.filePath("ramp.log")), "\r\n");
  ASSERT_EQ(lines.size(), 20);
  // One degree per second, clamped at both ends: t = -0.5 gives 20, t = 7 gives 27 and t = 19
  // gives 35.
  const auto ramp = [](double t) { return 20 + std::clamp(t, 0.0, 15.0); };
  double before = 0;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.split(' ');
    ASSERT_EQ(fields.size(), 4) << line.data();
    bool ok = false;
    const double temperature = fields[2].toDouble(&ok);
    ASSERT_TRUE(ok) << line.data();
    // The line shows whole seconds; the reading comes a moment before the line's time.
    const int s = Seconds(line);
    // For a line at 00:00:07 the reading must lie between ramp(6.5) - 0.05 = 26.45 and ramp(8) +
    // 0.05 = 28.05. The 0.05 allows for rounding to one decimal.
    EXPECT_GE(temperature, ramp(s - 0.5) - 0.05) << line.data();
    EXPECT_LE(temperature, ramp(s + 1) + 0.05) << line.data();
    // Equal neighbours are allowed, as the held end repeats 35.0.
    EXPECT_GE(temperature, before) << line.data();
    before = temperature;
  }
  EXPECT_LT(lines.front().split(' ')[2].toDouble(), 35) << "the ramp itself was logged";
  EXPECT_EQ(lines.back().split(' ')[2], "35.0") << "and then its end, held";
}

// Both cases must meet the same bounds: the simulated signal is set in degrees, so a changed
// calibration must not shift the logged temperature.
INSTANTIATE_TEST_SUITE_P(
    Calibrations, CliDemoSignal,
    testing::Values(TSignalCase{"Default", nullptr},
                    TSignalCase{"FromTheSettings",
                                "[Setup]\r\nTemp offset=400\r\nTemp Sensitivity=20\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliDemoSignalRefused, IsAUsageErrorNamingThePart) {
  QTemporaryDir dir;
  // Only one number follows "ramp:", where the start, the end and the duration are required.
  const TScopedVariable signal("MOLVIK_DEMO_SIGNAL", "temperature=ramp:25");
  const TCliResult r = RunCli({"record", "--demo", "-n", "1", "-o", dir.filePath("x.log")});
  EXPECT_EQ(r.ExitCode, 64);
  EXPECT_EQ(r.Err.toStdString(),
            "molvik-cli: MOLVIK_DEMO_SIGNAL: 'temperature=ramp:25' wants ramp:FROM:TO:SECONDS\n");
  // The signal must be refused before the log is created, so a mistyped variable leaves no empty
  // file behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("x.log")));
}

}  // namespace
