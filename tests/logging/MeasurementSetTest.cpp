/*
 * Checks a measurement set from its two ways in, sample lines added one at a time and whole log
 * files imported by path, by reading back its table rows, curve points, pairs, styles and error
 * texts. Curves are numbered so that pair n holds voltage at 2n and temperature at 2n + 1. Several
 * tests attach a signal recorder once the set is in its starting state, so the order and number of
 * signals is compared along with the result. The later tests write their own logs into a temporary
 * folder, partly to hold imports against line-by-line adding, partly to place an events file
 * beside a log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Errors.h"
#include "InOutError.h"
#include "LogText.h"
#include "MeasurementSet.h"

namespace {

// One second as a fraction of a day. Expected x values are written with it, so 65 * Second is the
// time 00:01:05.
constexpr double Second = 1.0 / 86400.0;

// Point i of a curve: its x in days, the unit the cases are written in, and its value.
double KeyDays(const TMeasurementSet& set, int curve, int i) {
  // The set keeps keys in seconds, so a key of 43200 comes back as 0.5. The index must name an
  // existing point, which is why tests check the point count first.
  return set.SeriesPoints(curve)[static_cast<std::size_t>(i)].Key * Second;
}
double Value(const TMeasurementSet& set, int curve, int i) {
  return set.SeriesPoints(curve)[static_cast<std::size_t>(i)].Value;
}
// Copies a curve as plain pairs, keys left in seconds, so that two curves can be compared with ==
// exactly and without a tolerance.
std::vector<std::pair<double, double>> Points(const TMeasurementSet& set, int curve) {
  std::vector<std::pair<double, double>> points;
  for (const TPoint& point : set.SeriesPoints(curve)) points.emplace_back(point.Key, point.Value);
  return points;
}

// The folder macro must expand to a string literal: it is joined with the slash at compile time,
// before the name is appended.
QString DataFile(const char* name) {
  return QStringLiteral(MOLVIK_TEST_DATA "/") + name;
}

// Every signal of the set, in order, as text.
struct TSignalLog {
  // The lambdas capture this and are connected without a context object, so the connections last
  // as long as the set does. A log must therefore stay where it was built, neither copied nor
  // moved, and the set must not emit once the log is gone.
  explicit TSignalLog(TMeasurementSet& set) {
    QObject::connect(&set, &TMeasurementSet::RowsAppended, [this](int first, int last) {
      Add("RowsAppended " + std::to_string(first) + " " + std::to_string(last));
    });
    QObject::connect(&set, &TMeasurementSet::PointsAppended, [this](int pair, int first, int last) {
      Add("PointsAppended " + std::to_string(pair) + " " + std::to_string(first) + " " +
          std::to_string(last));
    });
    QObject::connect(&set, &TMeasurementSet::PairAdded,
                     [this](int pair) { Add("PairAdded " + std::to_string(pair)); });
    QObject::connect(&set, &TMeasurementSet::PairsRemoved, [this](int first, int last) {
      Add("PairsRemoved " + std::to_string(first) + " " + std::to_string(last));
    });
    QObject::connect(&set, &TMeasurementSet::TitleChanged,
                     [this](const QString& title) { Add("TitleChanged " + title.toStdString()); });
    QObject::connect(&set, &TMeasurementSet::CurveStyleChanged,
                     [this](int curve) { Add("CurveStyleChanged " + std::to_string(curve)); });
    QObject::connect(&set, &TMeasurementSet::Cleared, [this] { Add("Cleared"); });
    QObject::connect(&set, &TMeasurementSet::Reset, [this] { Add("Reset"); });
  }
  void Add(std::string entry) { Entries.push_back(std::move(entry)); }
  std::vector<std::string> Entries;
};

// Reads the full width of the table, so a line that had only three fields gives an empty fourth
// string rather than a shorter vector.
std::vector<std::string> Row(const TMeasurementSet& set, int row) {
  std::vector<std::string> cells;
  for (int column = 0; column < RowColumnCount; ++column)
    cells.push_back(set.Cell(row, column).toStdString());
  return cells;
}

// Turns the outcome of an action into text that one EXPECT_EQ can compare. Only EMolvikError and
// what derives from it is caught; another exception passes through and fails the test. The text
// for success is not empty, so it can't be confused with an error whose message is.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EMolvikError& error) {
    return error.what();
  }
  return "no error";
}

// A line the set must take, with the cells it shows and the numbers it plots. X is in days, as
// KeyDays gives it.
struct TAcceptedCase {
  const char* Name;
  const char* Line;
  std::vector<std::string> Cells;
  double X, Voltage, Temperature;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure,
// instead of the bytes of the struct.
void PrintTo(const TAcceptedCase& c, std::ostream* os) {
  *os << c.Name;
}

class AddSampleLineAccepts : public testing::TestWithParam<TAcceptedCase> {};

TEST_P(AddSampleLineAccepts, AddsARowAndAPointPerCurve) {
  const TAcceptedCase& c = GetParam();
  TMeasurementSet set;
  TSignalLog log(set);
  set.AddSampleLine(c.Line);
  // Fatal, as are the two point counts below, because the checks after them index into the row and
  // the points.
  ASSERT_EQ(set.RowCount(), 1);
  EXPECT_EQ(Row(set, 0), c.Cells);
  ASSERT_EQ(set.SeriesPointCount(0), 1);
  ASSERT_EQ(set.SeriesPointCount(1), 1);
  EXPECT_DOUBLE_EQ(KeyDays(set, 0, 0), c.X);
  EXPECT_DOUBLE_EQ(KeyDays(set, 1, 0), c.X);
  EXPECT_DOUBLE_EQ(Value(set, 0, 0), c.Voltage);
  EXPECT_DOUBLE_EQ(Value(set, 1, 0), c.Temperature);
  // One added line gives two signals, rows before points. The single PointsAppended names the
  // pair, so it covers the new point of both curves.
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"RowsAppended 0 0", "PointsAppended 0 0 0"}));
}

// A run of blanks and semicolons is one separator, and fields after the fourth are dropped. The
// cells keep the text as written while the curves get the parsed number: "+1.50" is shown as such
// and plotted as 1.5. A time without seconds is taken, "00:01" being 60 seconds. The fourth field
// may be missing or hold text that is no number.
INSTANTIATE_TEST_SUITE_P(Lines, AddSampleLineAccepts,
                         testing::Values(TAcceptedCase{"Blanks",
                                                       "00:01:05 1.234 25.3 30.0",
                                                       {"00:01:05", "1.234", "25.3", "30.0"},
                                                       65 * Second,
                                                       1.234,
                                                       25.3},
                                         TAcceptedCase{"Semicolons",
                                                       "00:01:05;1.234;25.3;30.0",
                                                       {"00:01:05", "1.234", "25.3", "30.0"},
                                                       65 * Second,
                                                       1.234,
                                                       25.3},
                                         TAcceptedCase{"MixedRun",
                                                       "00:01:05  ;  1.234 25.3 30.0",
                                                       {"00:01:05", "1.234", "25.3", "30.0"},
                                                       65 * Second,
                                                       1.234,
                                                       25.3},
                                         TAcceptedCase{"ThreeFields",
                                                       "00:01:05 1.234 25.3",
                                                       {"00:01:05", "1.234", "25.3", ""},
                                                       65 * Second,
                                                       1.234,
                                                       25.3},
                                         TAcceptedCase{"SixFields",
                                                       "00:01:05 1.234 25.3 30.0 extra more",
                                                       {"00:01:05", "1.234", "25.3", "30.0"},
                                                       65 * Second,
                                                       1.234,
                                                       25.3},
                                         TAcceptedCase{"CellsAsWritten",
                                                       "00:01 +1.50 05.30 .0",
                                                       {"00:01", "+1.50", "05.30", ".0"},
                                                       60 * Second,
                                                       1.5,
                                                       5.3},
                                         TAcceptedCase{"PauseIsNotChecked",
                                                       "00:00:01 1 2 n/a;x",
                                                       {"00:00:01", "1", "2", "n/a"},
                                                       Second,
                                                       1,
                                                       2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A line the set must refuse, with the exact message, which quotes the field that failed.
struct TRefusedCase {
  const char* Name;
  const char* Line;
  const char* Message;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) {
  *os << c.Name;
}

class AddSampleLineRefuses : public testing::TestWithParam<TRefusedCase> {};

TEST_P(AddSampleLineRefuses, AddsNothing) {
  const TRefusedCase& c = GetParam();
  TMeasurementSet set;
  // One good line first, so that the checks can tell "adds nothing" from "empties the set", and so
  // that the 00:00:00 cases have a later time before them.
  set.AddSampleLine("00:00:01 1 2 3");
  // Attached after the good line, whose signals would otherwise stand in the log that must stay
  // empty.
  TSignalLog log(set);
  try {
    set.AddSampleLine(c.Line);
    // Not fatal, so the checks below still run and show what the accepted line added.
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& error) {
    // Both sides are C strings: EXPECT_EQ would compare their addresses, not their characters.
    EXPECT_STREQ(error.what(), c.Message);
  }
  EXPECT_EQ(set.RowCount(), 1);
  EXPECT_EQ(set.SeriesPointCount(0), 1);
  EXPECT_EQ(set.SeriesPointCount(1), 1);
  EXPECT_TRUE(log.Entries.empty());
  // Nor does a refused line count a day, even one whose time of day is earlier.
  set.AddSampleLine("00:00:01 1 2 3");
  // The new point has the same key as the first and comes after it, at index 1. A day counted in
  // between would have put it at 1 + Second.
  EXPECT_DOUBLE_EQ(KeyDays(set, 0, 1), Second);
}

// A leading blank already ends a field, so the time is the empty text before it, and a field that
// is absent is reported as empty too. Fields are checked from left to right and the first bad one
// is named: "x y z" complains about 'x' alone.
INSTANTIATE_TEST_SUITE_P(
    Lines, AddSampleLineRefuses,
    testing::Values(TRefusedCase{"Empty", "", "'' is not a valid time"},
                    TRefusedCase{"LeadingBlank", " 00:00:00 1 2 3", "'' is not a valid time"},
                    TRefusedCase{"Hour24", "24:00:00 1 2 3", "'24:00:00' is not a valid time"},
                    TRefusedCase{"Minute60", "00:60:00 1 2 3", "'00:60:00' is not a valid time"},
                    TRefusedCase{"EarlierTimeButBadVoltage", "00:00:00 1,234 2 3",
                                 "'1,234' is not a valid floating point value"},
                    TRefusedCase{"BadTemperature", "00:00:00 1 2x 3",
                                 "'2x' is not a valid floating point value"},
                    TRefusedCase{"MissingTemperature", "00:00:00 1",
                                 "'' is not a valid floating point value"},
                    TRefusedCase{"TimeCheckedFirst", "x y z", "'x' is not a valid time"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A run passing 23:59:59 twice counts two days; samples in the same second keep their
// arrival order; a clear starts the count again.
TEST(MeasurementSetPoints, CountDaysAndKeepArrivalOrder) {
  TMeasurementSet set;
  // The voltage is the line's number and the temperature its negative, so a point out of place or
  // on the wrong curve shows in its value. From 23:59:59 to 00:00:00 the time steps back 86399
  // seconds, which starts day 1, so the third key is 1 and noon is 1.5. The second such step, to
  // 00:00:01, gives 2 + Second.
  const char* lines[] = {"23:59:58 1 -1", "23:59:59 2 -2", "00:00:00 3 -3", "12:00:00 4 -4",
                         "12:00:00 5 -5", "23:59:59 6 -6", "00:00:01 7 -7", "00:00:01 8 -8"};
  for (const char* line : lines) set.AddSampleLine(line);
  const QVector<double> keys = {86398 * Second,     86399 * Second, 1,         1.5, 1.5,
                                1 + 86399 * Second, 2 + Second,     2 + Second};
  ASSERT_EQ(set.SeriesPointCount(0), keys.size());
  for (qsizetype i = 0; i < keys.size(); ++i) {
    EXPECT_DOUBLE_EQ(KeyDays(set, 0, i), keys[i]) << i;
    EXPECT_EQ(Value(set, 0, i), static_cast<double>(i + 1)) << i;
    EXPECT_EQ(Value(set, 1, i), -static_cast<double>(i + 1)) << i;
  }
  EXPECT_EQ(set.Cell(2, 0), "00:00:00");  // the table keeps the time as written

  // The last line stood on day 2. If the clear kept the day count, the next key would be 2 days
  // and 5 seconds instead of 5 seconds.
  set.Clear();
  set.AddSampleLine("00:00:05 1 2");
  EXPECT_DOUBLE_EQ(KeyDays(set, 0, 0), 5 * Second);
}

TEST(MeasurementSetPoints, EachImportedPairCountsItsOwnDays) {
  QTemporaryDir dir;
  const QString path = dir.filePath("days.log");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("23:00:00 1 2 3\r\n01:00:00 1 2 3\r\n");
  // Closing flushes the buffered bytes, which the import needs since it opens the file again by
  // its path.
  file.close();

  TMeasurementSet set;
  set.ImportLog(path);
  // The first import ended at 01:00 on its second day. If that carried over, the second pair would
  // start at 1 + 23/24 rather than at 23/24.
  set.ImportLog(path);
  for (int curve : {0, 1, 2, 3}) {
    ASSERT_EQ(set.SeriesPointCount(curve), 2);
    EXPECT_DOUBLE_EQ(KeyDays(set, curve, 0), 23.0 / 24) << curve;
    // 23:00 to 01:00 is a step back of 22 hours, so the second line falls on the next day.
    EXPECT_DOUBLE_EQ(KeyDays(set, curve, 1), 1 + 1.0 / 24) << curve;
  }
}

std::vector<QColor> Colours(const TMeasurementSet& set) {
  std::vector<QColor> colours;
  for (int curve = 0; curve < set.SeriesCount(); ++curve) colours.push_back(set.SeriesColor(curve));
  return colours;
}

TEST(MeasurementSetPairs, ThreeImportsOverlayWithPaletteColours) {
  TMeasurementSet set;
  TSignalLog log(set);
  const QString path = DataFile("crlf.log");
  // The path is the same each time, so the title changes at the first import only and the later
  // ones announce no TitleChanged.
  for (int i = 0; i < 3; ++i) set.ImportLog(path);

  ASSERT_EQ(set.SeriesCount(), 6);
  EXPECT_EQ(set.PairCount(), 3);
  // Two palette colours per pair, voltage first: red and green, yellow and blue, grey and magenta.
  EXPECT_EQ(Colours(set), (std::vector<QColor>{Qt::red, QColor(0, 128, 0), Qt::yellow, Qt::blue,
                                               QColor(128, 128, 128), Qt::magenta}));
  for (int curve = 0; curve < 6; ++curve) {
    EXPECT_EQ(set.SeriesTitle(curve), curve % 2 == 0 ? "Voltage" : "Temperature");
    EXPECT_EQ(set.SeriesAxis(curve), curve % 2 == 0 ? TAxisSide::Left : TAxisSide::Right);
    EXPECT_EQ(set.SeriesPointCount(curve), 3);
  }
  EXPECT_EQ(set.SeriesValueFormat(0), "0.000");
  EXPECT_EQ(set.SeriesValueFormat(1), "0.###");
  EXPECT_EQ(set.RowCount(), 3);  // the last log's rows only
  EXPECT_EQ(set.Title(), path);
  // The first import fills the first pair; one Reset per import, nothing per line.
  EXPECT_EQ(log.Entries,
            (std::vector<std::string>{"TitleChanged " + path.toStdString(), "Reset", "PairAdded 1",
                                      "Reset", "PairAdded 2", "Reset"}));
}

TEST(MeasurementSetPairs, AutomaticColourSkipsColoursInUse) {
  TMeasurementSet set;
  // This frees red, the colour curve 0 would otherwise have, and takes yellow.
  set.SetSeriesColor(0, Qt::yellow);  // as the properties dialog may
  set.ImportLog(DataFile("crlf.log"));
  set.ImportLog(DataFile("crlf.log"));
  // The first import fills the empty first pair and leaves its colours alone. The second pair
  // searches the palette from its start: red is free, green and yellow are in use, so blue
  // follows.
  EXPECT_EQ(Colours(set), (std::vector<QColor>{Qt::yellow, QColor(0, 128, 0), Qt::red, Qt::blue}));
}

TEST(MeasurementSetPairs, RedWhenThePaletteIsUsedUp) {
  TMeasurementSet set;
  // Eight pairs are 16 curves, one more than the 15 different colours listed below.
  for (int i = 0; i < 8; ++i) set.ImportLog(DataFile("crlf.log"));
  // The last entry is the fallback, equal to the first. The u on black makes the literal exactly a
  // QRgb; a plain zero would also convert to a pointer and leave the constructor ambiguous.
  const std::vector<QColor> expected = {
      QColor(0xFF0000), QColor(0x008000), QColor(0xFFFF00),  QColor(0x0000FF),
      QColor(0x808080), QColor(0xFF00FF), QColor(0x008080),  QColor(0x000080),
      QColor(0x800000), QColor(0x00FF00), QColor(0x808000),  QColor(0x800080),
      QColor(0xC0C0C0), QColor(0x00FFFF), QColor(0x000000u), QColor(0xFF0000)};
  EXPECT_EQ(Colours(set), expected);
}

TEST(MeasurementSetClear, AfterThreeImportsLeavesTheEmptyFirstPair) {
  TMeasurementSet set;
  for (int i = 0; i < 3; ++i) set.ImportLog(DataFile("crlf.log"));
  // Style set by hand on the first pair, which must outlive the clear although its points do not.
  set.SetSeriesTitle(1, "Inside");
  set.SetSeriesColor(0, Qt::black);
  TSignalLog log(set);
  set.Clear();

  EXPECT_EQ(set.SeriesCount(), 2);
  EXPECT_EQ(set.SeriesPointCount(0), 0);
  EXPECT_EQ(set.SeriesPointCount(1), 0);
  EXPECT_EQ(set.RowCount(), 0);
  EXPECT_EQ(set.Title(), "");
  EXPECT_EQ(set.SeriesTitle(1), "Inside");
  EXPECT_EQ(set.SeriesColor(0), QColor(Qt::black));
  // PairsRemoved gives the first and last pair removed, both included. The entry "TitleChanged "
  // ends in a blank because the new title is empty. Cleared comes last, when the pairs and the
  // title have already been dealt with.
  EXPECT_EQ(log.Entries,
            (std::vector<std::string>{"PairsRemoved 1 2", "TitleChanged ", "Cleared"}));
  // The removed pairs' colours are free again.
  set.AddSampleLine("00:00:01 1 2");
  // The sample just added puts a point in the first pair, so this import opens a new one. Black
  // and green are in use there, which leaves red and then yellow as the next free colours.
  set.ImportLog(DataFile("crlf.log"));
  EXPECT_EQ(set.SeriesColor(2), QColor(Qt::red));
  EXPECT_EQ(set.SeriesColor(3), QColor(Qt::yellow));
}

TEST(MeasurementSetStyle, ChangesAreAnnounced) {
  TMeasurementSet set;
  TSignalLog log(set);
  // Titles and colours are announced per curve, not per pair: 1 is the temperature of the first
  // pair and 0 its voltage.
  set.SetSeriesTitle(1, "T");
  set.SetSeriesColor(0, Qt::blue);
  set.SetTitle("a.log");
  set.SetTitle("a.log");  // no change, no signal
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"CurveStyleChanged 1", "CurveStyleChanged 0",
                                                   "TitleChanged a.log"}));
  // A new set has curves 0 and 1 only. Setting the style of a curve that does not exist throws,
  // unlike reading a cell that does not exist.
  EXPECT_THROW(set.SetSeriesColor(2, Qt::blue), std::out_of_range);
  EXPECT_EQ(set.Cell(0, 0), "");  // rows out of range read as empty
}

// A fixture file with what must be left after its import. Lines counts lines read, not rows: it
// includes a line that was refused, so the blank-line case has two rows and three lines.
struct TImportCase {
  const char* Name;
  const char* File;
  std::vector<std::vector<std::string>> Rows;
  const char* Error;  // nullptr when the whole file is read
  std::int64_t Lines;
};
void PrintTo(const TImportCase& c, std::ostream* os) {
  *os << c.Name;
}

class ImportLogFixture : public testing::TestWithParam<TImportCase> {};

TEST_P(ImportLogFixture, ReadsTheRows) {
  const TImportCase& c = GetParam();
  TMeasurementSet set;
  TSignalLog log(set);
  const std::string error = ErrorOf([&] { set.ImportLog(DataFile(c.File)); });
  // A null Error stands for the text ErrorOf gives on success, so one comparison serves both kinds
  // of case.
  EXPECT_EQ(error, c.Error != nullptr ? c.Error : "no error");
  // Fatal, since the loop below uses the set's row count to index into the expected rows.
  ASSERT_EQ(set.RowCount(), static_cast<int>(c.Rows.size()));
  for (int row = 0; row < set.RowCount(); ++row) EXPECT_EQ(Row(set, row), c.Rows[row]) << row;
  EXPECT_EQ(set.SeriesPointCount(0), set.RowCount());
  EXPECT_EQ(set.SeriesPointCount(1), set.RowCount());
  EXPECT_EQ(set.ImportLineCount(), c.Lines);
  // Also holds for the case that ends with an error: the rows read before the bad line are kept,
  // so views have to be told of them. One Reset covers the whole import.
  EXPECT_EQ(log.Entries.back(), "Reset");
  EXPECT_EQ(std::count(log.Entries.begin(), log.Entries.end(), "Reset"), 1);
}

// Code 26 ends the text quietly, while a blank line is a sample without a time and ends the import
// with an error. In both cases the two rows before it stay.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportLogFixture,
    testing::Values(
        TImportCase{"CrLf",
                    "crlf.log",
                    {{"00:00:01", "1.234", "25.3", "30.0"},
                     {"00:00:02", "1.235", "25.4", "30.1"},
                     {"00:00:03", "1.236", "25.5", ".0"}},
                    nullptr,
                    3},
        TImportCase{"LoneCrDroppedLastLineNotEnded",
                    "lone_cr.log",
                    {{"00:00:01", "1.234", "25.3", "30.0"},
                     {"00:00:02", "1.235", "25.4", "30.1"},
                     {"00:00:03", "1.236", "25.5", ".0"}},
                    nullptr,
                    3},
        TImportCase{"Code26EndsTheFile",
                    "eof26.log",
                    {{"00:00:01", "1.234", "25.3", "30.0"}, {"00:00:02", "1.235", "25.4", "30.1"}},
                    nullptr,
                    2},
        TImportCase{"BlankLineEndsTheImport",
                    "blank_middle.log",
                    {{"00:00:01", "1.234", "25.3", "30.0"}, {"00:00:02", "1.235", "25.4", "30.1"}},
                    "'' is not a valid time",
                    3},
        TImportCase{"ControlCodesTrimmed",
                    "trim.log",
                    {{"00:00:01", "1.234", "25.3", "30.0"}, {"00:00:02", "1.235", "25.4", "30.1"}},
                    nullptr,
                    2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImportLog, WithoutRowsKeepsTheSameCurves) {
  TMeasurementSet withRows, curvesOnly;
  // Has to come before the import, so that this set reads the same file without building a table.
  curvesOnly.SetKeepsRows(false);
  withRows.ImportLog(DataFile("crlf.log"));
  curvesOnly.ImportLog(DataFile("crlf.log"));
  EXPECT_EQ(curvesOnly.RowCount(), 0);
  EXPECT_EQ(curvesOnly.Cell(0, 0), "");
  ASSERT_GT(withRows.RowCount(), 0);
  for (int curve = 0; curve < 2; ++curve) {
    EXPECT_EQ(Points(curvesOnly, curve), Points(withRows, curve));
  }
  // The setting outlasts the import and applies to single lines as well: the curve grows by a
  // point while the table stays empty.
  curvesOnly.AddSampleLine("00:00:09 1.0 2.0 3.0");
  EXPECT_EQ(curvesOnly.RowCount(), 0);
  EXPECT_EQ(curvesOnly.FirstCurvePointCount(), withRows.FirstCurvePointCount() + 1);
}

// Nothing changes before the file is open: no new pair, the title and the rows stay.
TEST(ImportLog, AFileThatCannotBeOpenedChangesNothing) {
  QTemporaryDir dir;
  // The path goes through encodeName because mkfifo takes the file system's bytes, not a QString.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.log")).constData(), 0600), 0);
  TMeasurementSet set;
  const QString good = DataFile("crlf.log");
  set.ImportLog(good);
  const int rows = set.RowCount();
  // Attached after the good import, so an entry here can only come from one of the refused ones.
  TSignalLog log(set);
  EXPECT_EQ(ErrorOf([&] { set.ImportLog(DataFile("no such file.log")); }), "File not found");
  // A folder gets the system's own text for EISDIR, not the "not a regular file" that a FIFO or a
  // device gets.
  EXPECT_EQ(ErrorOf([&] { set.ImportLog(QStringLiteral(MOLVIK_TEST_DATA)); }),
            InOutErrorText(EISDIR));
  // A FIFO is refused at once, not waited on until a writer comes.
  EXPECT_EQ(ErrorOf([&] { set.ImportLog(dir.filePath("fifo.log")); }), "not a regular file");
  // Reading /dev/zero never reaches an end, so the refusal has to come from the kind of file,
  // before its contents are read.
  EXPECT_EQ(ErrorOf([&] { set.ImportLog(QStringLiteral("/dev/zero")); }), "not a regular file");
  EXPECT_EQ(set.PairCount(), 1);
  EXPECT_EQ(set.Title(), good);
  EXPECT_EQ(set.RowCount(), rows);
  EXPECT_TRUE(log.Entries.empty());
}

// molvik-cli reads pipes and devices; a FIFO without a writer is an empty log, not a wait.
TEST(ImportLog, AnyReadableInputTakesAFifo) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  TMeasurementSet set;
  // A plain blocking open of a FIFO waits for a writer, and none comes here, so the test would
  // hang if the import opened it that way.
  set.ImportLog(fifo, TLogInput::AnyReadable);
  EXPECT_EQ(set.RowCount(), 0);
  EXPECT_EQ(set.Title(), fifo);
}

TEST(ImportLog, PlatformTextsForOtherFailures) {
  // The path goes on below a regular file, so it is a component of the path that fails, not the
  // last name. That gives a different text from a file that is merely missing.
  EXPECT_EQ(ErrorOf([] { TMeasurementSet().ImportLog(DataFile("crlf.log/x")); }), "Path not found");
  EXPECT_EQ(ErrorOf([] { TMeasurementSet().ImportLog(QStringLiteral(MOLVIK_TEST_DATA)); }),
            InOutErrorText(EISDIR));
}

// Whether an import adds a pair depends on the first curve having points, not on how many imports
// came before or on what the new file holds.
TEST(ImportLog, AnEmptyFileStillAddsAPairWhenTheFirstCurveHasPoints) {
  QTemporaryDir dir;
  const QString empty = dir.filePath("empty.log");
  QFile file(empty);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  TMeasurementSet set;
  set.ImportLog(empty);
  EXPECT_EQ(set.PairCount(), 1);  // the first curve was empty: nothing created
  set.AddSampleLine("00:00:01 1 2");
  set.ImportLog(empty);
  EXPECT_EQ(set.PairCount(), 2);
  EXPECT_EQ(set.SeriesPointCount(2), 0);
  // The import replaced the table, so the row added by hand is gone, although its point stays in
  // the first pair.
  EXPECT_EQ(set.RowCount(), 0);
}

// A line may be up to 1 MiB long, its CRs counted; a longer one ends the import there, the
// lines before it kept, without reading the rest of it.
TEST(ImportLog, ALineUpTo1MiB) {
  QTemporaryDir dir;
  const QString path = dir.filePath("long.log");
  const std::string start = "00:00:01 1 2 ";
  // The start is 13 characters, so 13 + (MaxLineBytes - 14) + 1 for the CR is exactly
  // MaxLineBytes. The LF is not counted.
  const std::string pause(MaxLineBytes - start.size() - 1, '7');  // and the CR: 1 MiB
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write((start + pause + "\r\n").c_str());
  file.write("00:00:02 3 4 5\r\n");
  // Two more digits make this line two bytes too long. The good line after it must not show up in
  // the table.
  file.write((start + pause + "77\r\n").c_str());
  file.write("00:00:04 3 4 5\r\n");
  file.close();

  TMeasurementSet set;
  EXPECT_EQ(ErrorOf([&] { set.ImportLog(path); }), "line 3 is longer than 1 MiB");
  // The refused line counts as read, so the number agrees with the one in the message, while only
  // two rows exist.
  EXPECT_EQ(set.ImportLineCount(), 3);
  ASSERT_EQ(set.RowCount(), 2);
  // The cell holds the digits alone: the CR counted towards the length but is not part of the
  // text.
  EXPECT_EQ(set.CellText(0, 3), pause);
  EXPECT_EQ(Row(set, 1), (std::vector<std::string>{"00:00:02", "3", "4", "5"}));
  EXPECT_EQ(set.SeriesPointCount(0), 2);
}

// Only a step back of more than 12 hours is a new day; a smaller one is a sample out of
// order, placed after the last point whose x is not greater. An import and the same lines
// added one by one agree, rows staying in file order.
struct TOrderCase {
  const char* Name;
  std::vector<const char*> Times;
  std::vector<double> Keys;    // in seconds, in point order
  std::vector<double> Values;  // the voltages in point order: the line numbers
};
void PrintTo(const TOrderCase& c, std::ostream* os) {
  *os << c.Name;
}

class PointOrder : public testing::TestWithParam<TOrderCase> {};

TEST_P(PointOrder, ImportAndAddSampleLineAgree) {
  const TOrderCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("order.log");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  TMeasurementSet byLine;
  for (std::size_t i = 0; i < c.Times.size(); ++i) {
    // The line number goes in as the voltage, counted from 1, and the temperature is a constant
    // that is not looked at. The same text goes to the file and to the other set, so only the way
    // in differs.
    const std::string line = std::string(c.Times[i]) + ' ' + std::to_string(i + 1) + " 2";
    file.write((line + "\r\n").c_str());
    byLine.AddSampleLine(line);
  }
  file.close();
  TMeasurementSet imported;
  imported.ImportLog(path);
  for (const TMeasurementSet* set : {&byLine, &imported}) {
    // Fatal, because the loop below indexes the points by the expected count.
    ASSERT_EQ(set->SeriesPointCount(0), static_cast<int>(c.Keys.size()));
    for (std::size_t i = 0; i < c.Keys.size(); ++i) {
      EXPECT_DOUBLE_EQ(KeyDays(*set, 0, static_cast<int>(i)), c.Keys[i] * Second) << i;
      EXPECT_EQ(Value(*set, 0, static_cast<int>(i)), c.Values[i]) << i;
    }
    // The table is not sorted along with the curve: row i shows the time of line i, even when its
    // point was placed earlier.
    for (std::size_t i = 0; i < c.Times.size(); ++i)
      EXPECT_EQ(set->CellText(static_cast<int>(i), 0), c.Times[i]);
  }
}

// In seconds, the unit of the keys in these cases, unlike Second above, which is in days.
constexpr double Day = 86400;
INSTANTIATE_TEST_SUITE_P(
    Cases, PointOrder,
    testing::Values(
        TOrderCase{
            "StepsBackWithinAMinute", {"00:00:10", "00:00:05", "00:00:07"}, {5, 7, 10}, {2, 3, 1}},
        // Equal x keep their arrival order, also when placed among earlier points.
        TOrderCase{"EqualTimesKeepArrivalOrder",
                   {"00:00:05", "00:00:09", "00:00:05", "00:00:09", "00:00:01"},
                   {1, 5, 5, 9, 9},
                   {5, 1, 3, 2, 4}},
        TOrderCase{"TwoLogsJoined",
                   {"10:00:00", "10:00:01", "10:00:02", "10:00:00", "10:00:01"},
                   {36000, 36000, 36001, 36001, 36002},
                   {1, 4, 2, 5, 3}},
        // Exactly 12 hours back is the same day; a second more is the next.
        TOrderCase{"TwelveHoursBackIsTheSameDay",
                   {"12:00:00", "00:00:00", "12:00:01", "00:00:00"},
                   {0, 43200, 43201, Day},
                   {2, 1, 3, 4}},
        TOrderCase{"MidnightOfALongRun",
                   {"23:59:58", "23:59:59", "00:00:00", "00:00:01", "23:59:59", "00:00:00"},
                   {86398, 86399, Day, Day + 1, Day + 86399, 2 * Day},
                   {1, 2, 3, 4, 5, 6}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- the events file beside an opened log

// A log opened with an events file beside it reads exactly as without one; the pair holds the
// events sorted, and what of the file did not read as one problem a line.
TEST(ImportLogEvents, EventsBesideTheLogGoToItsPairAndLeaveTheSamplesAlone) {
  QTemporaryDir plain, beside;
  // The samples pass midnight, so a day counted differently because of the events file would show
  // up in the points.
  const QByteArray log =
      "00:00:01 1.234 25.3 30.0\r\n23:59:59 1.235 25.4 30.1\r\n"
      "00:00:02 1.236 25.5 30.0\r\n";
  const QString plainLog = plain.filePath("run.log"), besideLog = beside.filePath("run.log");
  for (const QString& path : {plainLog, besideLog}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
  }
  QFile events(beside.filePath("run.events"));
  ASSERT_TRUE(events.open(QIODevice::WriteOnly));
  events.write(QByteArray::fromStdString(EventsHeaderLine()) +
               "\n0.0\t2026-12-25T14:05:09.3+01:00\tstart\thost=lab1\n"
               "90000.0\t-\tnote\tafter a day\n"
               "junk line\n"
               "5.0\t2026-13-01T00:00:00.0+01:00\tnote\tno such month\n"
               "2.0\t-\tdevice-lost\t\n");
  events.close();

  TMeasurementSet without, with;
  without.ImportLog(plainLog);
  TSignalLog signalLog(with);
  std::vector<int> changed;
  // TSignalLog does not record EventsChanged, so the pairs it names are collected here.
  QObject::connect(&with, &TMeasurementSet::EventsChanged,
                   [&changed](int pair) { changed.push_back(pair); });
  with.ImportLog(besideLog);

  EXPECT_TRUE(without.PairEvents(0).empty());
  EXPECT_TRUE(without.PairEventProblems(0).empty());
  ASSERT_EQ(with.RowCount(), without.RowCount());
  for (int row = 0; row < with.RowCount(); ++row) EXPECT_EQ(Row(with, row), Row(without, row));
  for (int curve = 0; curve < 2; ++curve) EXPECT_EQ(Points(with, curve), Points(without, curve));
  EXPECT_EQ(signalLog.Entries.back(), "Reset");
  EXPECT_EQ(changed, std::vector<int>{0});

  const auto read = with.PairEvents(0);
  ASSERT_EQ(read.size(), 3u);
  // Sorted by elapsed time: start at 0, device-lost at 2 seconds, and the note at 90000 seconds,
  // held as 90000000 milliseconds.
  EXPECT_EQ(read[0].Kind, "start");
  EXPECT_EQ(read[1].Kind, "device-lost");
  EXPECT_EQ(read[2].ElapsedMs, 90000000);
  EXPECT_EQ(read[2].Text, "after a day");
  const std::vector<std::string>& problems = with.PairEventProblems(0);
  ASSERT_EQ(problems.size(), 2u);
  const std::string name = QFile::encodeName(beside.filePath("run.events")).toStdString();
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the problem begins with the file's path and line number.
  EXPECT_EQ(problems[0].rfind(name + " line 4: ", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind(name + " line 5: ", 0), 0u) << problems[1];

  // A second log without events file gets a pair without events; the first keeps its own.
  with.ImportLog(plainLog);
  ASSERT_EQ(with.PairCount(), 2);
  EXPECT_TRUE(with.PairEvents(1).empty());
  EXPECT_TRUE(with.PairEventProblems(1).empty());
  EXPECT_EQ(with.PairEvents(0).size(), 3u);
  // Still the one entry from the first import: a log with no events file beside it does not
  // announce a change of events.
  EXPECT_EQ(changed, std::vector<int>{0});
}

// What stands under the events file's name and is no file is reported, never waited on, and
// the log is read all the same.
TEST(ImportLogEvents, AFolderOrFifoUnderTheNameIsReportedAndTheLogRead) {
  for (const bool fifo : {false, true}) {
    QTemporaryDir dir;
    const QString log = dir.filePath("run.log");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("00:00:01 1.234 25.3 30.0\r\n");
    file.close();
    const QByteArray events = QFile::encodeName(dir.filePath("run.events"));
    // Both calls return 0 on success, so one assertion covers whichever the case makes. Nobody
    // writes to the FIFO, so a reader that waited for it would hang the test.
    ASSERT_EQ(fifo ? ::mkfifo(events.constData(), 0600) : ::mkdir(events.constData(), 0700), 0);
    TMeasurementSet set;
    // Trouble with the events file goes into the pair's problem list and does not make the import
    // throw.
    EXPECT_EQ(ErrorOf([&] { set.ImportLog(log); }), "no error");
    EXPECT_EQ(set.RowCount(), 1);
    EXPECT_TRUE(set.PairEvents(0).empty());
    ASSERT_EQ(set.PairEventProblems(0).size(), 1u) << fifo;
    // The colon follows the path directly, without a line number, since the problem concerns the
    // whole file and not one of its lines.
    EXPECT_EQ(set.PairEventProblems(0)[0].rfind(events.toStdString() + ": ", 0), 0u);
  }
}

}  // namespace
