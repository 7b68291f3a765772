#pragma once
// The measurement set: the chart's curves as series pairs, the table's rows and the chart's
// title line. A model, not a widget: the chart and the table observe it through its signals.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EventLines.h"
#include "LogReader.h"
#include "LogText.h"
#include "PointStore.h"
#include "SampleLine.h"

enum class TAxisSide { Left, Right };

// The column titles of a row: "Time", "Voltage", "Temp.", "Pause".
extern const char* const RowColumnTitles[RowColumnCount];

// Curves are numbered from 0: pair p (from 0) is curve 2p, the voltage curve (left axis),
// and curve 2p + 1, the temperature curve (right axis). Pair 0 is the designed pair
// Series1/Series2, which is never removed; samples always go into the last pair.
//
// A point's x is the sample's time in seconds: the pair's day count plus field 1 as a fraction
// of a day (TDayCounter: a step back of more than 12 hours is the next day), times 86400.
// Each curve holds its points as key/value pairs in a TPointStore, which the chart may share
// (SetPointStoreFactory), so they are held once. Points stay in ascending x: one is placed after
// the last point whose x is not greater, so equal x keep their arrival order and in-order samples
// are appended.
//
// Signals are emitted after the change. During ImportLog no per-line signals are emitted:
// PairAdded and TitleChanged come at once, then one Reset when the import ends, whether it
// read the whole file or stopped at an error.
class TMeasurementSet : public QObject {
  Q_OBJECT

 public:
  explicit TMeasurementSet(QObject* parent = nullptr);

  // Parses a sample line and adds a row and one point to each curve of the last pair.
  // Throws EConvertError, and then adds nothing, when field 1, 2 or 3 is not valid.
  void AddSampleLine(std::string_view line);
  // What the Clear graph button does: only the first pair stays, without points (its
  // titles and colours as they are); no rows, no title.
  void Clear();
  // Opens path (OpenLogFile), then adds a pair when the first curve has points, puts path
  // into the title, replaces the rows with the file's lines. The first invalid line ends the
  // import (EConvertError) with the lines before it kept; a file that cannot be opened
  // throws EInOutError and changes nothing, one that cannot be read throws it after.
  void ImportLog(const QString& path, TLogInput input = TLogInput::RegularFile);
  // Lines the last ImportLog read, the one that failed included: the line number of an
  // import error.
  std::int64_t ImportLineCount() const { return ImportLines; }

  // How ImportLog reads: in parts on several threads (the block size and thread count), or
  // line by line, the reference the parallel reader must match bit for bit.
  struct TImportOptions {
    TLogReadOptions Read;
    bool LineByLine = false;
  };
  void SetImportOptions(const TImportOptions& options) { ImportOptions = options; }

  // Without rows the set holds only the curves: for a chart that no table shows (the
  // headless plot), which spares the rows' memory and the time to fill it.
  void SetKeepsRows(bool keeps) { KeepsRows = keeps; }

  void SetTitle(const QString& title);
  QString Title() const { return ChartTitle; }

  int SeriesCount() const { return static_cast<int>(Curves.size()); }
  int PairCount() const { return static_cast<int>(Pairs.size()); }
  // Points of the first curve; Save graph is possible when there is at least one.
  int FirstCurvePointCount() const { return SeriesPointCount(0); }

  QString SeriesTitle(int curve) const { return Style(curve).Title; }
  void SetSeriesTitle(int curve, const QString& title);
  QColor SeriesColor(int curve) const { return Style(curve).Color; }
  void SetSeriesColor(int curve, const QColor& color);
  TAxisSide SeriesAxis(int curve) const { return Style(curve).Axis; }
  // How the chart writes the curve's values ("0.000", "0.###", ...).
  QString SeriesValueFormat(int curve) const { return Style(curve).ValueFormat; }

  int SeriesPointCount(int curve) const { return static_cast<int>(SeriesStore(curve).Size()); }
  // Keys in non-decreasing order; both curves of a pair have the same keys.
  std::span<const TPoint> SeriesPoints(int curve) const { return SeriesStore(curve).Points(); }
  const TPointStore& SeriesStore(int curve) const;
  // Where the curves' points are held from now on; the points held so far move there.
  void SetPointStoreFactory(TPointStoreFactory factory);

  int RowCount() const { return static_cast<int>(RowEnds.size()); }
  // Column 0 to 3 of a row, as written in the line (bytes read as Latin-1); empty out of range.
  QString Cell(int row, int column) const;
  // The same as bytes, valid until the rows change.
  std::string_view CellText(int row, int column) const;

  // The events of a pair's log, sorted by elapsed time: read by ImportLog from the events file
  // beside the log (none when there is none), or added during a run. Problems: what of that
  // file did not read, one message a line ("run.events line 7: ...").
  std::span<const TEventRecord> PairEvents(int pair) const { return Pairs[pair].Events; }
  const std::vector<std::string>& PairEventProblems(int pair) const {
    return Pairs[pair].EventProblems;
  }
  // The log a pair shows: the file ImportLog read, or the one a run records into; empty for a
  // pair that has none yet.
  QString PairLogPath(int pair) const { return Pairs[pair].LogPath; }
  void SetLastPairLogPath(const QString& path) { Pairs.back().LogPath = path; }
  // An event of the last pair: one that happens during a run, or a note added to an opened
  // log. Kept in elapsed order.
  void AddEvent(int pair, const TEventRecord& event);

  // Bytes held by the points and rows (containers' capacities).
  std::size_t RetainedBytes() const;

 signals:
  void RowsAppended(int first, int last);
  void PointsAppended(int pair, int first, int last);
  void PairAdded(int pair);
  void PairsRemoved(int first, int last);
  void TitleChanged(const QString& title);
  void CurveStyleChanged(int curve);
  // Only the first pair is left, without points; no rows. Title changes come separately.
  void Cleared();
  // A pair's events changed: read them again.
  void EventsChanged(int pair);
  // Rows and the points of the last pair were replaced wholesale: read them again.
  void Reset();

 private:
  struct TCurveStyle {
    QString Title;
    QColor Color;
    TAxisSide Axis;
    QString ValueFormat;
  };
  struct TSeriesPair {
    std::unique_ptr<TPointStore> Voltages, Temperatures;
    TDayCounter Days;
    bool Unsorted = false;  // an import appended points out of order
    std::vector<TEventRecord> Events;
    std::vector<std::string> EventProblems;
    QString LogPath;
  };
  // Where a sample's points go: InOrder places them at once; Later appends them and leaves
  // the order to SortPoints, which an import calls when it ends.
  enum class TPlacement { InOrder, Later };

  const TCurveStyle& Style(int curve) const;
  TCurveStyle& Style(int curve);
  // Adds the sample without notifying and returns its points' index; throws before any change.
  int AppendSample(std::string_view line, TPlacement placement);
  static void SortPoints(TSeriesPair& pair);
  // Appends a block's parts to the last pair and the rows, several parts at once.
  void JoinParts(std::span<const TParsedPart> parts);
  void ReadLineByLine(int fd);
  void AddPair();
  TSeriesPair NewPair() const;
  QColor AutomaticColor() const;
  void ReleaseRows();
  // Gives back spare capacity after an import so the set holds what it shows.
  void TrimCapacity();

  std::vector<TCurveStyle> Curves;
  std::vector<TSeriesPair> Pairs;
  TPointStoreFactory StoreFactory = MakeArrayPointStore;
  // Rows: each row's first four fields as they stand in the line, one after another; row r
  // ends at RowEnd(r) and begins where row r - 1 ends. An end is held in 4 bytes, from where
  // its page of RowsPerPage rows begins: RowPageStarts[r / RowsPerPage] + RowEnds[r].
  static constexpr std::size_t RowsPerPage = 2048;  // of rows shorter than a line: < 4 GiB
  std::size_t RowEnd(std::size_t row) const {
    return RowPageStarts[row / RowsPerPage] + RowEnds[row];
  }
  // Grown without a zero fill: an import writes the new rows on several threads.
  TPlainArray<char> RowBytes;
  TPlainArray<std::uint32_t> RowEnds;
  std::vector<std::size_t> RowPageStarts;
  QString ChartTitle;
  bool KeepsRows = true;
  TImportOptions ImportOptions;
  std::int64_t ImportLines = 0;
};
