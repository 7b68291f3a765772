#include "MeasurementSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "FileName.h"
#include "InOutError.h"
#include "LogText.h"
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

const QString DefaultValueFormat = QStringLiteral("#,##0.###");

// An import reserves room for the file's bytes up to this; a larger file grows as it goes.
constexpr std::size_t MaxRowReserve = std::size_t{1} << 30;
// "00:00:00 0.000 00.0 .0" and its CR LF.
constexpr std::size_t ShortestLineBytes = 24;

// Spare capacity worth giving back: more than an eighth of what is used.
template <typename TContainer>
bool HasSpareCapacity(const TContainer& container) {
  const auto size = static_cast<std::size_t>(container.size());
  return static_cast<std::size_t>(container.capacity()) > size + size / 8 + 1024;
}

}  // namespace

TMeasurementSet::TMeasurementSet(QObject* parent) : QObject(parent) {
  Curves.push_back({QStringLiteral("Voltage"), QColor(Red), TAxisSide::Left, "0.000"});
  Curves.push_back({QStringLiteral("Temperature"), QColor(Green), TAxisSide::Right, "0.###"});
  Pairs.emplace_back();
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

const QVector<double>& TMeasurementSet::SeriesKeys(int curve) const {
  Style(curve);  // range check
  return Pairs[static_cast<std::size_t>(curve / 2)].Keys;
}

const QVector<double>& TMeasurementSet::SeriesValues(int curve) const {
  Style(curve);
  const TSeriesPair& pair = Pairs[static_cast<std::size_t>(curve / 2)];
  return curve % 2 == 0 ? pair.Voltages : pair.Temperatures;
}

void TMeasurementSet::SetTitle(const QString& title) {
  if (title == ChartTitle) return;
  ChartTitle = title;
  emit TitleChanged(ChartTitle);
}

void TMeasurementSet::AppendSample(std::string_view line) {
  std::size_t position = 1;
  const std::string_view time = NextTokenView(line, position);
  const std::string_view voltageText = NextTokenView(line, position);
  const std::string_view temperatureText = NextTokenView(line, position);
  const std::string_view pauseText = NextTokenView(line, position);
  const double timeOfDay = ParseTimeField(time);
  const double voltage = ParseNumberField(voltageText);
  const double temperature = ParseNumberField(temperatureText);

  // The row keeps the line up to the end of its fourth field; the cells are cut from it
  // again when asked for. Field 3 is not empty here, so it ends the row when 4 is missing.
  const std::string_view lastField = pauseText.empty() ? temperatureText : pauseText;
  const auto rowSize = static_cast<std::size_t>(lastField.data() + lastField.size() - line.data());

  TSeriesPair& pair = Pairs.back();
  const int dayCount = timeOfDay < pair.LastTimeOfDay ? pair.DayCount + 1 : pair.DayCount;
  const double x = dayCount + timeOfDay;

  const std::size_t oldBytes = RowBytes.size();
  const std::size_t oldRows = RowEnds.size();
  const qsizetype oldPoints = pair.Keys.size();
  try {
    if (KeepsRows) {
      RowBytes.append(line.data(), rowSize);
      RowEnds.push_back(RowBytes.size());
    }
    pair.Keys.append(x);
    pair.Voltages.append(voltage);
    pair.Temperatures.append(temperature);
  } catch (...) {  // out of memory: leave no half sample behind
    RowBytes.resize(oldBytes);
    RowEnds.resize(oldRows);
    pair.Keys.resize(oldPoints);
    pair.Voltages.resize(oldPoints);
    pair.Temperatures.resize(oldPoints);
    throw;
  }
  pair.DayCount = dayCount;
  pair.LastTimeOfDay = timeOfDay;
}

void TMeasurementSet::AddSampleLine(std::string_view line) {
  AppendSample(line);
  const int row = RowCount() - 1;
  emit RowsAppended(row, row);
  const int point = static_cast<int>(Pairs.back().Keys.size()) - 1;
  emit PointsAppended(PairCount() - 1, point, point);
}

void TMeasurementSet::ReleaseRows() {
  std::string().swap(RowBytes);
  std::vector<std::size_t>().swap(RowEnds);
}

void TMeasurementSet::Clear() {
  const int oldPairs = PairCount();
  Curves.resize(2);
  Pairs.resize(1);
  Pairs.front() = TSeriesPair();  // no points, and day counting starts again
  ReleaseRows();
  if (oldPairs > 1) emit PairsRemoved(1, oldPairs - 1);
  SetTitle(QString());
  emit Cleared();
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
  TCurveStyle voltage{QStringLiteral("Voltage"), QColor(), Curves[0].Axis, DefaultValueFormat};
  voltage.Color = AutomaticColor();
  Curves.push_back(voltage);
  TCurveStyle temperature{QStringLiteral("Temperature"), QColor(), Curves[1].Axis,
                          DefaultValueFormat};
  temperature.Color = AutomaticColor();
  Curves.push_back(temperature);
  Pairs.emplace_back();
  emit PairAdded(PairCount() - 1);
}

void TMeasurementSet::TrimCapacity() {
  if (HasSpareCapacity(RowBytes)) RowBytes.shrink_to_fit();
  if (HasSpareCapacity(RowEnds)) RowEnds.shrink_to_fit();
  TSeriesPair& pair = Pairs.back();
  for (QVector<double>* points : {&pair.Keys, &pair.Voltages, &pair.Temperatures})
    if (HasSpareCapacity(*points)) points->squeeze();
}

void TMeasurementSet::ImportLog(const QString& path) {
  if (FirstCurvePointCount() > 0) AddPair();
  SetTitle(path);
  ReleaseRows();
  ImportLines = 0;
  try {
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseInOutError(errno);
    struct TCloser {
      int Fd;
      ~TCloser() { ::close(Fd); }
    } closer{fd};

    // The rows hold at most the file's bytes: room for them at once spares the copies.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      const std::size_t bytes = std::min(static_cast<std::size_t>(info.st_size), MaxRowReserve);
      if (KeepsRows) RowBytes.reserve(bytes);
      // And room for the points and row ends of as many lines as the shortest sample lines
      // would make, so they never grow by copying.
      const std::size_t lines = bytes / ShortestLineBytes + 1;
      if (KeepsRows) RowEnds.reserve(lines);
      TSeriesPair& pair = Pairs.back();
      for (QVector<double>* points : {&pair.Keys, &pair.Voltages, &pair.Temperatures})
        points->reserve(static_cast<qsizetype>(lines));
    }

    TLogTextReader reader(FileDescriptorReader(fd));
    std::string_view line;
    while (reader.ReadLine(line)) {
      ImportLines = reader.LineNumber();
      AppendSample(TrimControl(line));
    }
  } catch (...) {
    TrimCapacity();
    emit Reset();
    throw;
  }
  TrimCapacity();
  emit Reset();
}

std::string_view TMeasurementSet::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= RowColumnCount) return {};
  const auto index = static_cast<std::size_t>(row);
  const std::size_t begin = index == 0 ? 0 : RowEnds[index - 1];
  const std::string_view text(RowBytes.data() + begin, RowEnds[index] - begin);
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
  std::size_t bytes = RowBytes.capacity() + RowEnds.capacity() * sizeof(std::size_t);
  for (const TSeriesPair& pair : Pairs)
    bytes += static_cast<std::size_t>(pair.Keys.capacity() + pair.Voltages.capacity() +
                                      pair.Temperatures.capacity()) *
             sizeof(double);
  return bytes;
}
