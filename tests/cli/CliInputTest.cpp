// Logs read from awkward places and written to awkward places, through a shell as a user
// would type them: pipes, FIFOs, devices, an output that is the input, a full disk, fields
// that hold escape codes or spreadsheet formulas.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <filesystem>

#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>

#include "CliProcess.h"

namespace {

const QByteArray GoodLog = "00:00:01 1.000 25.0 30.0\r\n00:00:02 1.500 26.0 30.0\r\n";
const QByteArray GoodSummary =
    "good.log: 2 samples, 00:00:01..00:00:02, voltage 1.000..1.500 V, temperature 25.0..26.0\n";
const QByteArray GoodCsv =
    "time,voltage,temperature,pause\n00:00:01,1.000,25.0,30.0\n00:00:02,1.500,26.0,30.0\n";

struct TShellCase {
  const char* Name;
  // Run by bash in a folder holding good.log (GoodLog) and the extra file; $CLI is molvik-cli.
  const char* Script;
  std::optional<QByteArray> Extra;  // extra.log's bytes
  int ExitCode;
  QByteArray Out;
  QByteArray Err;  // exactly; one that ends in "..." is the start of standard error
  std::optional<QByteArray> GoodAfter = {};  // good.log's bytes afterwards, when checked
};
void PrintTo(const TShellCase& c, std::ostream* os) {
  *os << c.Name;
}

class CliShell : public testing::TestWithParam<TShellCase> {};

TEST_P(CliShell, ReadsWritesOrRefuses) {
  const TShellCase& c = GetParam();
  QTemporaryDir dir;
  WriteBytes(dir.filePath(QStringLiteral("good.log")), GoodLog);
  if (c.Extra) WriteBytes(dir.filePath(QStringLiteral("extra.log")), *c.Extra);
  const QString script =
      QStringLiteral("CLI='%1'; %2").arg(CliProgram(), QString::fromUtf8(c.Script));
  const TCliResult r =
      RunCli({QStringLiteral("-c"), script}, dir.path(), QStringLiteral("/bin/bash"));
  EXPECT_TRUE(r.NormalExit);
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
  EXPECT_EQ(r.Out.toStdString(), c.Out.toStdString());
  if (c.Err.endsWith("...")) {
    EXPECT_TRUE(r.Err.startsWith(c.Err.chopped(3))) << r.Err.toStdString();
  } else {
    EXPECT_EQ(r.Err.toStdString(), c.Err.toStdString());
  }
  if (c.GoodAfter) {
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("good.log"))).toStdString(),
              c.GoodAfter->toStdString());
  }
  // Scripts make names that are not UTF-8, which QTemporaryDir could not remove.
  std::error_code ignored;
  std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliShell,
    testing::Values(
        // The output is the input: refused before a byte is written. The shell has emptied
        // the log for > already; >> would have the program read its own output.
        TShellCase{"CsvOverItsInput",
                   "\"$CLI\" csv good.log > good.log",
                   {},
                   64,
                   "",
                   "molvik-cli: csv: standard output is the input file good.log...",
                   QByteArray()},
        TShellCase{"CsvAppendedToItsInput",
                   "\"$CLI\" csv good.log >> good.log",
                   {},
                   64,
                   "",
                   "molvik-cli: csv: standard output is the input file...",
                   GoodLog},
        // Also when the name is not UTF-8.
        TShellCase{
            "CsvAppendedToItsInputOfAnyName",
            "n=\"b$(printf '\\377').log\"; cp good.log \"$n\"; \"$CLI\" csv \"$n\" >> \"$n\"; "
            "rc=$?; cmp -s good.log \"$n\" || exit 99; exit $rc",
            {},
            64,
            "",
            "molvik-cli: csv: standard output is the input file...",
            GoodLog},
        TShellCase{"CsvOfStandardInputAppendedToIt",
                   "\"$CLI\" csv - < good.log >> good.log",
                   {},
                   64,
                   "",
                   "molvik-cli: csv: standard output is the input file...",
                   GoodLog},
        TShellCase{"CheckAppendedToItsInput", "\"$CLI\" check extra.log good.log >> good.log",
                   GoodLog, 64, "", "molvik-cli: check: standard output is the input file...",
                   GoodLog},
        // A summary that cannot be written is a failure.
        TShellCase{"CheckToAFullDisk",
                   "\"$CLI\" check good.log > /dev/full",
                   {},
                   1,
                   "",
                   "molvik-cli: standard output: No space left on device\n"},
        TShellCase{"CheckToAClosedOutput",
                   "\"$CLI\" check good.log >&-",
                   {},
                   1,
                   "",
                   "molvik-cli: standard output: Bad file descriptor\n"},
        TShellCase{"CsvToAClosedOutput",
                   "\"$CLI\" csv good.log >&-",
                   {},
                   1,
                   "",
                   "molvik-cli: standard output: Bad file descriptor\n",
                   GoodLog},
        // A file name's escape codes are shown, not sent to the terminal, in every message.
        TShellCase{"CheckShowsEscapeCodesOfAMissingName",
                   "\"$CLI\" check $'\\e]0;OWNED\\a\\e[2J.log'",
                   {},
                   1,
                   "",
                   "\\x1b]0;OWNED\\x07\\x1b[2J.log: File not found\n"},
        TShellCase{"CheckShowsEscapeCodesOfANameInTheSummary",
                   "cp good.log $'\\e[2J\\x9b1m.log' && \"$CLI\" check $'\\e[2J\\x9b1m.log'",
                   {},
                   0,
                   "\\x1b[2J\\x9b1m.log" + GoodSummary.mid(8),
                   ""},
        TShellCase{"CsvShowsEscapeCodesOfANameInAUsageError",
                   "cp good.log $'a\\eb.log' && \"$CLI\" csv $'a\\eb.log' >> $'a\\eb.log'",
                   {},
                   64,
                   "",
                   "molvik-cli: csv: standard output is the input file a\\x1bb.log\n"},
        TShellCase{"PlotShowsEscapeCodesOfThePicture",
                   "\"$CLI\" plot good.log -o $'no\\e[2J/x.png' 2>&1 | grep -v QStandardPaths >&2",
                   {},
                   0,
                   "",
                   "molvik-cli: no\\x1b[2J/x.png: Path not found\n"},
        TShellCase{"RecordShowsEscapeCodesOfTheLog",
                   "\"$CLI\" record --demo -q -n 1 -o $'no\\e[2J/x' 2>&1 | tail -n 1 >&2",
                   {},
                   0,
                   "",
                   "molvik-cli: no\\x1b[2J/x.log: Path not found\n"},
        TShellCase{"UnknownCommandShowsEscapeCodes",
                   "\"$CLI\" $'\\e[2J'",
                   {},
                   64,
                   "",
                   "molvik-cli: unknown command '\\x1b[2J'; see --help\n"},
        // Pipes are read: a process substitution, standard input, a FIFO (without a writer it
        // is an empty log at once, not a wait).
        TShellCase{"CsvOfAProcessSubstitution", "\"$CLI\" csv <(cat good.log)", {}, 0, GoodCsv, ""},
        TShellCase{"CsvOfStandardInput", "cat good.log | \"$CLI\" csv -", {}, 0, GoodCsv, ""},
        TShellCase{"CheckOfAFifoWithoutWriter",
                   "mkfifo f.log && \"$CLI\" check f.log",
                   {},
                   0,
                   "f.log: 0 samples\n",
                   ""},
        TShellCase{"CheckOfAFifoWithAWriter",
                   "mkfifo good.fifo && { cat good.log > good.fifo & } && \"$CLI\" check good.fifo",
                   {},
                   0,
                   GoodSummary.mid(0, 5) + "fifo" + GoodSummary.mid(8),
                   ""},
        // A line without end ends the import at 1 MiB, and the next file is checked.
        TShellCase{"CheckOfAnEndlessDevice",
                   "\"$CLI\" check /dev/zero good.log",
                   {},
                   1,
                   GoodSummary,
                   "/dev/zero: line 1 is longer than 1 MiB\n"},
        TShellCase{"CheckOfALongSecondLine", "\"$CLI\" check extra.log",
                   "00:00:01 1 2 3\r\n" + QByteArray(2 << 20, ' ') + "\r\n", 1, "",
                   "extra.log: line 2 is longer than 1 MiB\n"},
        // Escape codes in a field are shown, not sent to the terminal.
        TShellCase{"CheckShowsEscapeCodes", "\"$CLI\" check extra.log",
                   "x\x1b[2K\x1b]0\x07y 1 2\r\n", 1, "",
                   "extra.log:1: 'x\\x1b[2K\\x1b]0\\x07y' is not a valid time\n"},
        TShellCase{"CsvShowsEscapeCodesInTheError", "\"$CLI\" csv extra.log",
                   "00:00:01 \x9b"
                   "31m 2\r\n",
                   1, "time,voltage,temperature,pause\n",
                   "extra.log:1: '\\x9b31m' is not a valid floating point value\n"},
        // Spreadsheet formulas become text; numbers, signed ones too, stay numbers.
        TShellCase{"CsvDisarmsFormulas", "\"$CLI\" csv extra.log",
                   "00:00:01 +1.5 -05.0 =HYPERLINK(\"http://x\",\"y\")\r\n"
                   "00:00:02 1 2 @SUM(1+1)\r\n00:00:03 1 2 -\r\n00:00:04 1 2 +x\r\n"
                   "00:00:06 1 2 \t=1+1\r\n00:00:07 1 2 -1e5\r\n",
                   0,
                   "time,voltage,temperature,pause\n"
                   "00:00:01,+1.5,-05.0,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\n"
                   "00:00:02,1,2,\"'@SUM(1+1)\"\n00:00:03,1,2,\"'-\"\n00:00:04,1,2,\"'+x\"\n"
                   "00:00:06,1,2,\"'\t=1+1\"\n00:00:07,1,2,-1e5\n",
                   ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Output that is all a command prints, onto a full disk or a closed standard output: a
// failure, as for check and csv, and not exit 0 with the output lost.
TEST(CliOutputLost, EveryCommandThatPrintsFails) {
  const char* const commands[] = {"--help",      "--version",     "check --help", "csv --help",
                                  "plot --help", "record --help", "info --help",  "list --help",
                                  "info --demo", "list --demo"};
  const std::pair<const char*, const char*> outputs[] = {
      {"> /dev/full", "molvik-cli: standard output: No space left on device\n"},
      {">&-", "molvik-cli: standard output: Bad file descriptor\n"}};
  for (const char* command : commands) {
    for (const auto& [redirection, error] : outputs) {
      const QString script =
          QStringLiteral("\"%1\" %2 %3")
              .arg(CliProgram(), QString::fromUtf8(command), QString::fromUtf8(redirection));
      const TCliResult r = RunCli({QStringLiteral("-c"), script}, {}, QStringLiteral("/bin/bash"));
      const std::string what = std::string(command) + ' ' + redirection;
      EXPECT_EQ(r.ExitCode, 1) << what;
      EXPECT_TRUE(r.Err.endsWith(error)) << what << ": " << r.Err.toStdString();
    }
  }
}

// A device that never sends a line end costs no more memory than a small log.
TEST(CliEndlessInput, CheckOfDevZeroStaysSmall) {
  const TCliResult r = RunCli({QStringLiteral("check"), QStringLiteral("/dev/zero")}, {}, {});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err.toStdString(), "/dev/zero: line 1 is longer than 1 MiB\n");
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
#if defined(__SANITIZE_ADDRESS__)
  constexpr long LimitKiB = 400 << 10;  // the sanitizer's own tables
#else
  constexpr long LimitKiB = 50 << 10;
#endif
  EXPECT_LT(usage.ru_maxrss, LimitKiB);
}

}  // namespace
