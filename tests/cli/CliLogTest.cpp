// The command line itself, and the commands that read logs: check and csv.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <span>

#include "CaseName.h"
#include "CliProcess.h"
#include "CommandTable.h"

namespace {

// ---- usage errors and help

struct TUsageCase {
  const char* Name;
  QStringList Arguments;
};

class CliUsage : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(CliUsage, OneLineErrorAndExit64) {
  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("x.png"));
  QStringList arguments = GetParam().Arguments;
  arguments.replaceInStrings(QStringLiteral("PICTURE"), picture);
  const TCliResult r = RunCli(arguments, dir.path());
  EXPECT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, 64);
  EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
  EXPECT_TRUE(r.Err.startsWith("molvik-cli: ")) << r.Err.toStdString();
  EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.endsWith('\n'));
  // Nothing was done: no recording began, no picture was written.
  EXPECT_FALSE(QFile::exists(picture));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

const TUsageCase UsageCases[] = {
    {"NoCommand", {}},
    {"UnknownCommand", {"frobnicate"}},
    {"UnknownProgramOption", {"--verbose"}},
    {"UnknownRecordOption", {"record", "--demo", "--bogus"}},
    {"SamplesWithoutValue", {"record", "--demo", "--samples"}},
    {"SamplesZero", {"record", "--demo", "--samples", "0"}},
    {"SamplesNotANumber", {"record", "--demo", "-n", "five"}},
    {"DurationNotANumber", {"record", "--demo", "--duration", "soon"}},
    {"DurationNegative", {"record", "--demo", "--duration", "-3"}},
    {"RecordExtraArgument", {"record", "--demo", "log.log"}},
    {"CheckWithoutFile", {"check"}},
    {"CsvWithoutFile", {"csv"}},
    {"CsvTwoFiles", {"csv", "a.log", "b.log"}},
    {"CsvClockAndEvents", {"csv", "--clock", "--events", "a.log"}},
    {"CsvClockOfStandardInput", {"csv", "--clock", "-"}},
    {"CsvEventsOfStandardInput", {"csv", "--events", "-"}},
    {"PlotWithoutOutput", {"plot", "a.log"}},
    {"PlotWithoutFile", {"plot", "--output", "PICTURE"}},
    {"PlotSizeWithoutHeight", {"plot", "a.log", "-o", "PICTURE", "--size", "720"}},
    {"PlotSizeZero", {"plot", "a.log", "-o", "PICTURE", "--size", "0x380"}},
    {"PlotSizeHuge", {"plot", "a.log", "-o", "PICTURE", "--size", "720x99999"}},
    {"PlotUnknownOption", {"plot", "a.log", "-o", "PICTURE", "--dpi", "96"}},
    {"InfoExtraArgument", {"info", "--demo", "now"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliUsage, ::testing::ValuesIn(UsageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The program's help lists the command table, in its order, each command with its summary
// and nothing else; every command describes its own options.
TEST(CliHelp, ProgramListsTheCommandTableAndEveryCommandDescribesItself) {
  const TCliResult program = RunCli({QStringLiteral("--help")});
  EXPECT_EQ(program.ExitCode, 0);
  EXPECT_TRUE(program.Err.isEmpty()) << program.Err.toStdString();
  const QList<QByteArray> lines = program.Out.split('\n');
  const qsizetype first = lines.indexOf("Commands:") + 1;
  ASSERT_GT(first, 0) << program.Out.toStdString();
  const std::span<const TCommand> commands = Commands();
  ASSERT_GT(lines.size(), first + qsizetype(commands.size())) << program.Out.toStdString();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const QByteArray& line = lines[first + qsizetype(i)];
    EXPECT_TRUE(line.startsWith(QByteArray("  ") + commands[i].Name + ' ')) << line.toStdString();
    EXPECT_EQ(line.simplified(), QByteArray(commands[i].Name) + ' ' + commands[i].Summary);
  }
  EXPECT_TRUE(lines[first + qsizetype(commands.size())].isEmpty()) << "a command beyond the table";

  for (const TCommand& command : commands) {
    const TCliResult r = RunCli({QString::fromLatin1(command.Name), QStringLiteral("--help")});
    EXPECT_EQ(r.ExitCode, 0) << command.Name;
    EXPECT_TRUE(r.Out.startsWith(QByteArray("Usage: molvik-cli ") + command.Name + " [options]"))
        << r.Out.toStdString();
    // plot --help too: the help comes before any application object, so Qt says nothing.
    EXPECT_TRUE(r.Err.isEmpty()) << command.Name << ": " << r.Err.toStdString();
  }
  EXPECT_TRUE(RunCli({QStringLiteral("record"), QStringLiteral("-h")}).Out.contains("--samples"));
}

// Every command of the table reads its own options: one that none takes is a usage error
// that names the command, and nothing is run.
TEST(CliUsage, EveryCommandRefusesAnOptionItDoesNotTake) {
  for (const TCommand& command : Commands()) {
    QTemporaryDir dir;
    const TCliResult r =
        RunCli({QString::fromLatin1(command.Name), QStringLiteral("--bogus")}, dir.path());
    EXPECT_EQ(r.ExitCode, 64) << command.Name;
    EXPECT_TRUE(r.Out.isEmpty()) << command.Name;
    EXPECT_EQ(r.Err.toStdString(),
              std::string("molvik-cli: ") + command.Name + ": Unknown option 'bogus'.\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
  }
}

// The program is whole: a copy of it alone, in a folder of its own, runs every command.
TEST(CliProgram, CopyAloneRunsEveryCommand) {
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("molvik-cli"));
  ASSERT_TRUE(QFile::copy(CliProgram(), program));
  const QString log = QStringLiteral(MOLVIK_CLI_DATA "/first.log");
  const TCliResult check = RunCli({QStringLiteral("check"), log}, {}, program);
  EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
  EXPECT_TRUE(check.Out.contains(" samples, ")) << check.Out.toStdString();
  const TCliResult info = RunCli({QStringLiteral("info"), QStringLiteral("--demo")}, {}, program);
  EXPECT_EQ(info.ExitCode, 0) << info.Err.toStdString();
  for (const TCommand& command : Commands()) {
    const TCliResult r =
        RunCli({QString::fromLatin1(command.Name), QStringLiteral("--help")}, {}, program);
    EXPECT_EQ(r.ExitCode, 0) << command.Name << ": " << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith("Usage: ")) << command.Name;
  }
}

// ---- check

struct TCheckCase {
  const char* Name;
  std::optional<QByteArray> Content;  // nullopt: no such file
  QByteArray Out;
  QByteArray Err;
  int ExitCode;
};

class CliCheck : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(CliCheck, SummaryOrFirstBadLine) {
  const TCheckCase& c = GetParam();
  QTemporaryDir dir;
  const QString name = QString::fromLatin1(c.Name) + QStringLiteral(".log");
  if (c.Content) WriteBytes(dir.filePath(name), *c.Content);
  const TCliResult r = RunCli({QStringLiteral("check"), name}, dir.path());
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  EXPECT_EQ(r.Out.toStdString(), c.Out.toStdString());
  EXPECT_EQ(r.Err.toStdString(), c.Err.toStdString());
}

const TCheckCase CheckCases[] = {
    // Times as they stand in the log (hours and minutes only is a valid time); numbers
    // rounded half away from zero, and a temperature that rounds to zero without its sign.
    {"good",
     "00:00:01 0.0625 25.35 30.0\r\n00:00:02 1.5 -0.04 30.0\r\n00:00:03 2.25 24.9 .0\r\n"
     "00:01 1.0 20.0\r\n",
     "good.log: 4 samples, 00:00:01..00:01, voltage 0.063..2.250 V, temperature 0.0..25.4\n", "",
     0},
    {"negative", "00:00:01 1.000 -05.0 30.0\r\n00:00:02 1.000 -12.25 30.0\r\n",
     "negative.log: 2 samples, 00:00:01..00:00:02, voltage 1.000..1.000 V, temperature "
     "-12.3..-5.0\n",
     "", 0},
    {"empty", "", "empty.log: 0 samples\n", "", 0},
    {"badtime", "00:00:01 1.2 25.0 30.0\r\n00:60:00 1.2 25.0 30.0\r\n00:00:03 1.2 25.0 30.0\r\n",
     "", "badtime.log:2: '00:60:00' is not a valid time\n", 1},
    {"midnight", "24:00:00 1.2 25.0 30.0\r\n", "",
     "midnight.log:1: '24:00:00' is not a valid time\n", 1},
    {"comma", "00:00:01 1,234 25.0 30.0\r\n", "",
     "comma.log:1: '1,234' is not a valid floating point value\n", 1},
    {"blankline", "00:00:01 1.2 25.0 30.0\r\n\r\n00:00:03 1.2 25.0 30.0\r\n", "",
     "blankline.log:2: '' is not a valid time\n", 1},
    // A lone CR is dropped, not a line end: the bad line is the third.
    {"lonecr", "00:00:01 1 2\r\n00:00:02 1\r 2\r\nxx\r\n", "",
     "lonecr.log:3: 'xx' is not a valid time\n", 1},
    {"missing", std::nullopt, "", "missing.log: File not found\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCheck, ::testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CliCheckFiles, GoesOnAfterABadFileAndFailsAtTheEnd) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("a.log")), "00:00:01 1.000 25.0 30.0\r\n");
  WriteBytes(dir.filePath(QStringLiteral("b.log")), "00:00:01 1.000 25.0 30.0\r\n00:00:0x 1 2\r\n");
  WriteBytes(dir.filePath(QStringLiteral("c.log")), "00:00:05 2.000 26.0 30.0\r\n");
  const TCliResult r = RunCli({"check", "a.log", "b.log", "gone.log", "c.log"}, dir.path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(
      r.Out.toStdString(),
      "a.log: 1 samples, 00:00:01..00:00:01, voltage 1.000..1.000 V, temperature 25.0..25.0\n"
      "c.log: 1 samples, 00:00:05..00:00:05, voltage 2.000..2.000 V, temperature 26.0..26.0\n");
  EXPECT_EQ(r.Err.toStdString(),
            "b.log:2: '00:00:0x' is not a valid time\ngone.log: File not found\n");
}

// ---- csv

struct TCsvCase {
  const char* Name;
  QByteArray Content;
  QByteArray Rows;  // after the header
  QByteArray Err;
};

class CliCsv : public ::testing::TestWithParam<TCsvCase> {};

TEST_P(CliCsv, RowsAsTheTableShowsThem) {
  const TCsvCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("in.log"));
  WriteBytes(path, c.Content);
  const TCliResult r = RunCli({QStringLiteral("csv"), path});
  EXPECT_EQ(r.ExitCode, c.Err.isEmpty() ? 0 : 1);
  EXPECT_EQ(r.Out.toStdString(), "time,voltage,temperature,pause\n" + c.Rows.toStdString());
  EXPECT_EQ(r.Err.toStdString(), c.Err.isEmpty() ? "" : path.toStdString() + c.Err.toStdString());
}

const TCsvCase CsvCases[] = {
    {"ThreeFields", "00:00:01 1.234 25.3\r\n", "00:00:01,1.234,25.3,\n", ""},
    {"SixFields", "00:00:01 1.234 25.3 30.0 extra more\r\n", "00:00:01,1.234,25.3,30.0\n", ""},
    // Cells are the fields as written, whatever separated them; RFC 4180 quoting.
    {"AsWritten", "00:01;1.2340  ; 05.30 1,5\r\n02:03:04 0.005 -05.0 a\"b\r\n",
     "00:01,1.2340,05.30,\"1,5\"\n02:03:04,0.005,-05.0,\"a\"\"b\"\n", ""},
    {"Empty", "", "", ""},
    {"StopsAtBadLine", "00:00:01 1 2 3\r\n00:00:02 1 2 3\r\n24:00:00 1 2 3\r\n00:00:04 1 2 3\r\n",
     "00:00:01,1,2,3\n00:00:02,1,2,3\n", ":3: '24:00:00' is not a valid time\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCsv, ::testing::ValuesIn(CsvCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CliCsvFile, MissingFileWritesOnlyTheHeader) {
  QTemporaryDir dir;
  const TCliResult r = RunCli({QStringLiteral("csv"), QStringLiteral("gone.log")}, dir.path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out.toStdString(), "time,voltage,temperature,pause\n");
  EXPECT_EQ(r.Err.toStdString(), "gone.log: File not found\n");
}

}  // namespace
