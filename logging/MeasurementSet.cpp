#include "MeasurementSet.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "Errors.h"
#include "FileName.h"
#include "InOutError.h"
#include "LogText.h"
#include "ParallelRunner.h"
#include "SampleLine.h"

const char* const RowColumnTitles[RowColumnCount] = {"Time", "Voltage", "Temp.", "Pause"};

namespace {

// The automatic colours, in the order they are handed out.
constexpr QRgb Palette[] = {
    0xFF0000,  // red
    0x008000,  // green
    0xFFFF00,  // yellow
    0x0000FF,  // blue
    0xFFFFFF,  // white
    0x808080,  // gray
    0xFF00FF,  // fuchsia
    0x008080,  // teal
    0x000080,  // navy
    0x800000,  // maroon
    0x00FF00,  // lime
    0x808000,  // olive
    0x800080,  // purple
    0xC0C0C0,  // silver
    0x00FFFF,  // aqua
    0x000000,  // black
};
constexpr QRgb Red = 0xFF0000;
constexpr QRgb Green = 0x008000;
constexpr QRgb ChartBackground = 0xFFFFFF;  // a curve in it would not be seen

// An import reserves room for the file's bytes up to this; a larger file grows as it goes.
constexpr std::size_t MaxRowReserve = std::size_t{1} << 30;
// "00:00:00 0.000 00.0 .0" and its CR LF.
constexpr std::size_t ShortestLineBytes = 24;
constexpr double SecondsPerDay = 86400.0;

// Spare capacity worth giving back: more than an eighth of what is used.
template <typename TContainer>
bool HasSpareCapacity(const TContainer& container) {
  const auto size = static_cast<std::size_t>(container.size());
  return static_cast<std::size_t>(container.capacity()) > size + size / 8 + 1024;
}

// Faults in the fresh pages wholly inside [from, from + bytes) in one call, cheaper than a
// fault for each page as the copy first writes it. Without the call (kernels before 5.14) the
// writes fault them in as before.
void PopulateForWriting(void* from, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)bytes;
#endif
}

}  // namespace

TMeasurementSet::TMeasurementSet(QObject* parent) : QObject(parent) {
  Curves.push_back({QStringLiteral("Voltage"), QColor(Red), TAxisSide::Left, "0.000"});
  Curves.push_back({QStringLiteral("Temperature"), QColor(Green), TAxisSide::Right, "0.###"});
  Pairs.push_back(NewPair());
}

TMeasurementSet::TSeriesPair TMeasurementSet::NewPair() const {
  TSeriesPair pair;
  pair.Voltages = StoreFactory();
  pair.Temperatures = StoreFactory();
  return pair;
}

void TMeasurementSet::SetPointStoreFactory(TPointStoreFactory factory) {
  StoreFactory = std::move(factory);
  for (TSeriesPair& pair : Pairs)
    for (std::unique_ptr<TPointStore>* store : {&pair.Voltages, &pair.Temperatures}) {
      std::unique_ptr<TPointStore> moved = StoreFactory();
      moved->Resize((*store)->Size());
      std::copy_n((*store)->Data(), (*store)->Size(), moved->Data());
      *store = std::move(moved);
    }
}

const TMeasurementSet::TCurveStyle& TMeasurementSet::Style(int curve) const {
  if (curve < 0 || curve >= SeriesCount()) throw std::out_of_range("curve index");
  return Curves[static_cast<std::size_t>(curve)];
}

TMeasurementSet::TCurveStyle& TMeasurementSet::Style(int curve) {
  return const_cast<TCurveStyle&>(std::as_const(*this).Style(curve));
}

void TMeasurementSet::SetSeriesTitle(int curve, const QString& title) {
  Style(curve).Title = title;
  emit CurveStyleChanged(curve);
}

void TMeasurementSet::SetSeriesColor(int curve, const QColor& color) {
  Style(curve).Color = color;
  emit CurveStyleChanged(curve);
}

const TPointStore& TMeasurementSet::SeriesStore(int curve) const {
  Style(curve);  // range check
  const TSeriesPair& pair = Pairs[static_cast<std::size_t>(curve / 2)];
  return curve % 2 == 0 ? *pair.Voltages : *pair.Temperatures;
}

void TMeasurementSet::SetTitle(const QString& title) {
  if (title == ChartTitle) return;
  ChartTitle = title;
  emit TitleChanged(ChartTitle);
}

int TMeasurementSet::AppendSample(std::string_view line, TPlacement placement) {
  const TSampleFields fields = ParseSampleLine(line);
  TSeriesPair& pair = Pairs.back();
  TDayCounter days = pair.Days;  // taken over only when the sample is
  const double x = days.Key(fields.TimeOfDay) * SecondsPerDay;

  // After the last point whose x is not greater: equal x keep their order of arrival.
  const std::span<const TPoint> points = pair.Voltages->Points();
  qsizetype at = pair.Voltages->Size();
  if (at > 0 && x < points.back().Key) {
    if (placement == TPlacement::InOrder)
      at = std::upper_bound(points.begin(), points.end(), x,
                            [](double key, const TPoint& point) { return key < point.Key; }) -
           points.begin();
    else
      pair.Unsorted = true;
  }

  const std::size_t oldBytes = RowBytes.size();
  const std::size_t oldRows = RowEnds.size();
  const std::size_t oldPages = RowPageStarts.size();
  const qsizetype oldPoints = pair.Voltages->Size();
  try {
    if (KeepsRows) {
      if (RowEnds.size() % RowsPerPage == 0) RowPageStarts.push_back(RowBytes.size());
      RowBytes.insert(RowBytes.end(), line.data(), line.data() + fields.RowSize);
      RowEnds.push_back(static_cast<std::uint32_t>(RowBytes.size() - RowPageStarts.back()));
    }
    pair.Voltages->Insert(at, {x, fields.Voltage});
    pair.Temperatures->Insert(at, {x, fields.Temperature});
  } catch (...) {  // out of memory: leave no half sample behind
    RowBytes.resize(oldBytes);
    RowEnds.resize(oldRows);
    RowPageStarts.resize(oldPages);
    pair.Voltages->Resize(oldPoints);
    pair.Temperatures->Resize(oldPoints);
    throw;
  }
  pair.Days = days;
  return static_cast<int>(at);
}

void TMeasurementSet::SortPoints(TSeriesPair& pair) {
  if (!pair.Unsorted) return;
  pair.Unsorted = false;
  const auto byKey = [](const TPoint& a, const TPoint& b) { return a.Key < b.Key; };
  // Each point placed after the last one whose x is not greater, in turn, is the stable
  // order by x: sorted once here, an import stays n log n however the lines are mixed. Both
  // curves have the same keys, so each sorted on its own takes the same order.
  for (TPointStore* store : {pair.Voltages.get(), pair.Temperatures.get()}) {
    TPoint* const points = store->Data();
    if (!std::is_sorted(points, points + store->Size(), byKey))
      std::stable_sort(points, points + store->Size(), byKey);
  }
}

void TMeasurementSet::AddSampleLine(std::string_view line) {
  const int point = AppendSample(line, TPlacement::InOrder);
  const int row = RowCount() - 1;
  emit RowsAppended(row, row);
  emit PointsAppended(PairCount() - 1, point, point);
}

void TMeasurementSet::ReleaseRows() {
  decltype(RowBytes)().swap(RowBytes);
  decltype(RowEnds)().swap(RowEnds);
  std::vector<std::size_t>().swap(RowPageStarts);
}

void TMeasurementSet::Clear() {
  const int oldPairs = PairCount();
  Curves.resize(2);
  Pairs.resize(1);
  // No points, and day counting starts again; the stores stay, the chart draws from them.
  TSeriesPair& first = Pairs.front();
  first.Days = TDayCounter();
  first.Unsorted = false;
  const bool hadEvents = !first.Events.empty();
  first.Events.clear();
  first.EventProblems.clear();
  first.LogPath.clear();
  for (TPointStore* store : {first.Voltages.get(), first.Temperatures.get()}) {
    store->Resize(0);
    store->Squeeze();
  }
  ReleaseRows();
  if (oldPairs > 1) emit PairsRemoved(1, oldPairs - 1);
  SetTitle(QString());
  emit Cleared();
  if (hadEvents) emit EventsChanged(0);
}

void TMeasurementSet::AddEvent(int pair, const TEventRecord& event) {
  std::vector<TEventRecord>& events = Pairs[pair].Events;
  // After every event of its time or earlier: events of one time keep their order.
  const auto place = std::upper_bound(
      events.begin(), events.end(), event.ElapsedMs,
      [](std::int64_t elapsed, const TEventRecord& other) { return elapsed < other.ElapsedMs; });
  events.insert(place, event);
  emit EventsChanged(pair);
}

QColor TMeasurementSet::AutomaticColor() const {
  for (const QRgb candidate : Palette) {
    if (candidate == ChartBackground) continue;
    const bool taken = std::any_of(Curves.begin(), Curves.end(), [candidate](const auto& curve) {
      return (curve.Color.rgb() & RGB_MASK) == candidate;
    });
    if (!taken) return QColor(candidate);
  }
  return QColor(Red);
}

void TMeasurementSet::AddPair() {
  // Each colour is chosen as its curve joins, so the temperature curve sees the voltage's.
  // Axis and value format are those of the first pair's curve of the same kind: every
  // voltage is written alike, whichever log it came from.
  TCurveStyle voltage{QStringLiteral("Voltage"), QColor(), Curves[0].Axis, Curves[0].ValueFormat};
  voltage.Color = AutomaticColor();
  Curves.push_back(voltage);
  TCurveStyle temperature{QStringLiteral("Temperature"), QColor(), Curves[1].Axis,
                          Curves[1].ValueFormat};
  temperature.Color = AutomaticColor();
  Curves.push_back(temperature);
  Pairs.push_back(NewPair());
  emit PairAdded(PairCount() - 1);
}

void TMeasurementSet::TrimCapacity() {
  if (HasSpareCapacity(RowBytes)) RowBytes.shrink_to_fit();
  if (HasSpareCapacity(RowEnds)) RowEnds.shrink_to_fit();
  RowPageStarts.shrink_to_fit();
  TSeriesPair& pair = Pairs.back();
  for (TPointStore* store : {pair.Voltages.get(), pair.Temperatures.get()})
    if (store->Capacity() > store->Size() + store->Size() / 8 + 1024) store->Squeeze();
}

void TMeasurementSet::ReadLineByLine(int fd) {
  TLogTextReader reader(FileDescriptorReader(fd));
  std::string_view line;
  try {
    while (reader.ReadLine(line)) {
      ImportLines = reader.LineNumber();
      AppendSample(TrimControl(line), TPlacement::Later);
    }
  } catch (const EInOutError&) {
    ImportLines = reader.LineNumber() + 1;  // the line that could not be read
    throw;
  }
}

void TMeasurementSet::JoinParts(std::span<const TParsedPart> parts) {
  TSeriesPair& pair = Pairs.back();
  // Where each part goes, and its first line's day count: the cheap pass in file order.
  struct TPlace {
    qsizetype Point;
    std::size_t RowByte, Row;
    int Days;
  };
  std::vector<TPlace> places(parts.size());
  qsizetype points = pair.Voltages->Size();
  std::size_t rowBytes = RowBytes.size(), rows = RowEnds.size();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const TParsedPart& part = parts[p];
    places[p] = {points, rowBytes, rows, 0};
    if (part.Lines() == 0) continue;
    if (part.StepsBack || pair.Days.StepsBack(part.TimesOfDay.front())) pair.Unsorted = true;
    pair.Days.Key(part.TimesOfDay.front());
    places[p].Days = pair.Days.DayCount();
    pair.Days.Advance(static_cast<int>(part.NewDays.size()), part.TimesOfDay.back());
    points += static_cast<qsizetype>(part.Lines());
    // Where each page that begins in the part begins, for the ends to count from.
    for (std::size_t row = (rows + RowsPerPage - 1) / RowsPerPage * RowsPerPage;
         row < rows + part.RowEnds.size(); row += RowsPerPage)
      RowPageStarts.push_back(rowBytes + (row == rows ? 0 : part.RowEnds[row - rows - 1]));
    rowBytes += part.RowBytes.size();
    rows += part.RowEnds.size();
  }
  pair.Voltages->Resize(points);
  pair.Temperatures->Resize(points);
  RowBytes.resize(rowBytes);
  RowEnds.resize(rows);
  TPoint* const voltages = pair.Voltages->Data();
  TPoint* const temperatures = pair.Temperatures->Data();
  char* const bytes = RowBytes.data();
  std::uint32_t* const ends = RowEnds.data();
  const std::size_t* const pageStarts = RowPageStarts.data();

  // The copy takes the page faults of the set's fresh memory, on all threads. A stretch of
  // pages is asked for in one call only by a thread alone: threads doing so among the pages of
  // one page table queue for its lock far longer than the faults of their writes do.
  const bool oneThread =
      std::min(ReaderThreads(ImportOptions.Read.Threads), static_cast<int>(parts.size())) == 1;
  RunInParallel(static_cast<int>(parts.size()), ImportOptions.Read.Threads, [&](int p) {
    const TParsedPart& part = parts[static_cast<std::size_t>(p)];
    const TPlace& place = places[static_cast<std::size_t>(p)];
    const std::size_t n = part.Lines();
    // x exactly as AppendSample computes it: the day count plus the time of day, in seconds.
    int days = place.Days;
    std::size_t newDay = 0;
    TPoint* const voltage = voltages + place.Point;
    TPoint* const temperature = temperatures + place.Point;
    if (oneThread) {
      PopulateForWriting(voltage, n * sizeof(TPoint));
      PopulateForWriting(temperature, n * sizeof(TPoint));
      PopulateForWriting(bytes + place.RowByte, part.RowBytes.size());
      PopulateForWriting(ends + place.Row, part.RowEnds.size() * sizeof(std::uint32_t));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (newDay < part.NewDays.size() && part.NewDays[newDay] == i) {
        ++days;
        ++newDay;
      }
      const double x = (days + part.TimesOfDay[i]) * SecondsPerDay;
      voltage[i] = {x, part.Voltages[i]};
      temperature[i] = {x, part.Temperatures[i]};
    }
    std::copy_n(part.RowBytes.data(), part.RowBytes.size(), bytes + place.RowByte);
    for (std::size_t i = 0; i < part.RowEnds.size(); ++i) {
      const std::size_t row = place.Row + i;
      ends[row] = static_cast<std::uint32_t>(place.RowByte + part.RowEnds[i] -
                                             pageStarts[row / RowsPerPage]);
    }
  });
}

void TMeasurementSet::ImportLog(const QString& path, TLogInput input) {
  ImportLines = 0;
  // A file that cannot be opened leaves the chart as it was.
  const int fd = OpenLogFile(path, input);
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closer{fd};

  if (FirstCurvePointCount() > 0) AddPair();
  SetTitle(path);
  ReleaseRows();
  TSeriesPair& pair = Pairs.back();
  pair.LogPath = path;
  // What happened during the run, when the log has a file of it beside it; a log without one
  // reads as it always has. Standard input has nothing beside it.
  if (input == TLogInput::RegularFile) {
    TEventsRead events = ReadEventsFile(EventsPathFor(path));
    pair.Events = std::move(events.Events);
    pair.EventProblems = std::move(events.Problems);
  }
  const auto finish = [this, &pair] {
    SortPoints(pair);
    TrimCapacity();
    emit Reset();
    if (!pair.Events.empty()) emit EventsChanged(PairCount() - 1);
  };
  try {
    // The rows hold at most the file's bytes: room for them at once spares the copies.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      const std::size_t bytes = std::min(static_cast<std::size_t>(info.st_size), MaxRowReserve);
      if (KeepsRows) RowBytes.reserve(bytes);
      // And room for the points and row ends of as many lines as the shortest sample lines
      // would make, so they never grow by copying.
      const std::size_t lines = bytes / ShortestLineBytes + 1;
      if (KeepsRows) RowEnds.reserve(lines);
      for (TPointStore* store : {pair.Voltages.get(), pair.Temperatures.get()})
        store->Reserve(store->Size() + static_cast<qsizetype>(lines));
    }

    if (ImportOptions.LineByLine) {
      ReadLineByLine(fd);
    } else {
      TLogReadOptions options = ImportOptions.Read;
      options.KeepRows = KeepsRows;
      // Points that were there before the import may lie after the new ones.
      if (pair.Voltages->Size() > 0) pair.Unsorted = true;
      const TLogReadResult result = ReadLogInParts(
          fd, options, [this](std::span<const TParsedPart> parts) { JoinParts(parts); });
      ImportLines = result.Lines;
      if (result.TooLong) RaiseLineTooLong(result.Lines);
      if (result.Failed) throw EConvertError(result.Message);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

std::string_view TMeasurementSet::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= RowColumnCount) return {};
  const auto index = static_cast<std::size_t>(row);
  const std::size_t begin = index == 0 ? 0 : RowEnd(index - 1);
  const std::string_view text(RowBytes.data() + begin, RowEnd(index) - begin);
  std::size_t position = 1;
  std::string_view field;
  for (int i = 0; i <= column; ++i) field = NextTokenView(text, position);
  return field;
}

QString TMeasurementSet::Cell(int row, int column) const {
  const std::string_view text = CellText(row, column);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::size_t TMeasurementSet::RetainedBytes() const {
  std::size_t bytes = RowBytes.capacity() + RowEnds.capacity() * sizeof(std::uint32_t) +
                      RowPageStarts.capacity() * sizeof(std::size_t);
  for (const TSeriesPair& pair : Pairs)
    bytes += static_cast<std::size_t>(pair.Voltages->Capacity() + pair.Temperatures->Capacity()) *
             sizeof(TPoint);
  return bytes;
}
