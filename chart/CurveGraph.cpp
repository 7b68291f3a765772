#include "CurveGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ParallelRunner.h"

namespace {

using TSummary = TValueLevels::TSummary;

void Include(TSummary& into, const TSummary& part) {
  into.Min = std::min(into.Min, part.Min);
  into.Max = std::max(into.Max, part.Max);
  into.Sum += part.Sum;
}

void Include(TSummary& into, double value) {
  into.Min = std::min(into.Min, value);
  into.Max = std::max(into.Max, value);
  into.Sum += value;
}

// Blocks [level.size(), count) of a level, each from summaryOf(block); big additions (an
// opened log) on several threads.
template <typename TSummaryOf>
void AddBlocks(std::vector<TSummary>& level, std::size_t count, const TSummaryOf& summaryOf) {
  const std::size_t from = level.size();
  if (count <= from) return;
  level.resize(count);
  constexpr std::size_t PieceBlocks = 1024;  // 64 K points at level 0: worth a thread
  const auto pieces = static_cast<int>((count - from + PieceBlocks - 1) / PieceBlocks);
  RunInParallel(pieces, 0, [&](int piece) {
    const std::size_t first = from + static_cast<std::size_t>(piece) * PieceBlocks;
    const std::size_t last = std::min(count, first + PieceBlocks);
    for (std::size_t block = first; block < last; ++block) level[block] = summaryOf(block);
  });
}

// The first point from `from` on whose key is not below limit (keys ascending), found by
// doubling steps and then halving: a pixel column of few points costs few comparisons.
QCPGraphDataContainer::const_iterator FirstNotBelow(QCPGraphDataContainer::const_iterator from,
                                                    QCPGraphDataContainer::const_iterator end,
                                                    double limit) {
  std::ptrdiff_t step = 1;
  for (;;) {
    if (step > end - from || !((from + (step - 1))->key < limit)) {
      const auto upTo = step > end - from ? end : from + step;
      return std::lower_bound(from, upTo, limit,
                              [](const QCPGraphData& p, double key) { return p.key < key; });
    }
    from += step;  // all below limit
    step *= 2;
  }
}

}  // namespace

void TValueLevels::Invalidate() {
  FLevels.clear();
  FData = nullptr;
}

void TValueLevels::ChangedFrom(int index) {
  std::size_t kept = index > 0 ? static_cast<std::size_t>(index) / Fan : 0;
  for (std::vector<TSummary>& level : FLevels) {
    if (level.size() > kept) level.resize(kept);
    kept /= Fan;
  }
}

void TValueLevels::Update(const QCPGraphDataContainer& data) {
  const auto n = static_cast<std::size_t>(data.size());
  if (FData != &data || (!FLevels.empty() && FLevels.front().size() * Fan > n)) {
    Invalidate();
    FData = &data;
  }
  if (FLevels.empty()) FLevels.emplace_back();
  if (n == 0) return;
  const QCPGraphData* const points = &*data.constBegin();
  AddBlocks(FLevels.front(), n / Fan, [points](std::size_t block) {
    const QCPGraphData* p = points + block * Fan;
    TSummary s{p->value, p->value, p->value};
    for (int i = 1; i < Fan; ++i) Include(s, p[i].value);
    return s;
  });
  for (std::size_t l = 0; FLevels[l].size() >= Fan; ++l) {
    if (l + 1 == FLevels.size()) FLevels.emplace_back();
    const std::vector<TSummary>& below = FLevels[l];
    AddBlocks(FLevels[l + 1], below.size() / Fan, [&below](std::size_t block) {
      TSummary s = below[block * Fan];
      for (std::size_t i = block * Fan + 1; i < (block + 1) * Fan; ++i) Include(s, below[i]);
      return s;
    });
  }
}

TValueLevels::TSummary TValueLevels::Summary(const QCPGraphDataContainer& data, int first,
                                             int last) const {
  const double infinity = std::numeric_limits<double>::infinity();
  TSummary e{infinity, -infinity, 0};
  if (first >= last) return e;
  const QCPGraphData* const points = &*data.constBegin();
  // Entries [a, b) of level `level` (-1: the points themselves) are what is left to look at.
  auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(last);
  const auto scan = [&](int level, std::size_t from, std::size_t to) {
    if (level < 0) {
      for (std::size_t i = from; i < to; ++i) Include(e, points[i].value);
    } else {
      const std::vector<TSummary>& entries = FLevels[static_cast<std::size_t>(level)];
      for (std::size_t i = from; i < to; ++i) Include(e, entries[i]);
    }
  };
  for (int level = -1;; ++level) {
    const auto up = static_cast<std::size_t>(level + 1);
    // The whole blocks of the level above within [a, b), and the ends beside them.
    const std::size_t upFirst = (a + Fan - 1) / Fan;
    const std::size_t upLast = up < FLevels.size() ? std::min(b / Fan, FLevels[up].size()) : 0;
    if (upFirst >= upLast) {
      scan(level, a, b);
      return e;
    }
    scan(level, a, upFirst * Fan);
    scan(level, upLast * Fan, b);
    a = upFirst;
    b = upLast;
  }
}

void TGapList::Invalidate() {
  FGaps.clear();
  FData = nullptr;
  FScanned = 0;
}

void TGapList::Update(const QCPGraphDataContainer& data) {
  if (FData != &data || data.size() < FScanned) {
    Invalidate();
    FData = &data;
  }
  const int n = data.size();
  if (n <= FScanned) return;
  auto it = data.constBegin() + std::max(FScanned - 1, 0);
  double previous = it->key;
  for (++it; it != data.constEnd(); ++it) {
    if (it->key - previous > GapSeconds) FGaps.push_back({previous, it->key});
    previous = it->key;
  }
  FScanned = n;
}

void InsertGapBreaks(QVector<QCPGraphData>& line, const std::vector<TGapList::TGap>& gaps,
                     double minWidth) {
  if (line.size() < 2 || gaps.empty()) return;
  const double first = line.front().key, last = line.back().key;
  // The first gap that ends after the line's first point.
  auto gap = std::upper_bound(gaps.begin(), gaps.end(), first,
                              [](double key, const TGapList::TGap& g) { return key < g.End; });
  if (gap == gaps.end() || gap->End > last) return;
  QVector<QCPGraphData> out;
  out.reserve(line.size() + 16);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  qsizetype i = 0;
  for (; gap != gaps.end() && gap->End <= last; ++gap) {
    // Narrower than a few pixels: the line could not show it anyway, and the sampled line
    // may hold points from both sides within one pixel.
    if (gap->End - gap->Start <= minWidth) continue;
    // A sampled line puts a pixel's points anywhere in that pixel, the first pixel after the
    // gap a little before the gap's end: the break goes half the minimum width early.
    while (i < line.size() && line[i].key < gap->End - minWidth / 2) out.push_back(line[i++]);
    if (!out.isEmpty() && !std::isnan(out.back().value) && i < line.size())
      out.push_back(QCPGraphData((gap->Start + gap->End) / 2, nan));
  }
  if (out.isEmpty()) return;
  while (i < line.size()) out.push_back(line[i++]);
  line.swap(out);
}

const TValueLevels& TCurveGraph::Levels() const {
  FLevels.Update(*mDataContainer);
  return FLevels;
}

const std::vector<TGapList::TGap>& TCurveGraph::Gaps() const {
  FGaps.Update(*mDataContainer);
  return FGaps.Gaps();
}

void TCurveGraph::SampleLine(QVector<QCPGraphData>* lineData,
                             const QCPGraphDataContainer::const_iterator& begin,
                             const QCPGraphDataContainer::const_iterator& end) const {
  const QCPAxis* keyAxis = mKeyAxis.data();
  if (lineData == nullptr || keyAxis == nullptr || mValueAxis.isNull() || begin == end) return;
  // QCustomPlot's rule for when to sample: at least two points per pixel on average.
  const int dataCount = static_cast<int>(end - begin);
  int maxCount = std::numeric_limits<int>::max();
  if (mAdaptiveSampling) {
    const double keyPixelSpan =
        qAbs(keyAxis->coordToPixel(begin->key) - keyAxis->coordToPixel((end - 1)->key));
    if (2 * keyPixelSpan + 2 < static_cast<double>(std::numeric_limits<int>::max()))
      maxCount = static_cast<int>(2 * keyPixelSpan + 2);
  }
  if (!mAdaptiveSampling || dataCount < maxCount) {
    lineData->resize(dataCount);
    std::copy(begin, end, lineData->begin());
    return;
  }

  FLevels.Update(*mDataContainer);
  const QCPGraphDataContainer::const_iterator points = mDataContainer->constBegin();
  // Each pixel column's start and width in keys, computed as QCustomPlot computes them, so
  // the columns and the points that stand for them are the same to the last bit.
  const int reversedFactor = keyAxis->pixelOrientation();
  const int reversedRound = reversedFactor == -1 ? 1 : 0;
  const bool epsilonVaries = keyAxis->scaleType() == QCPAxis::stLogarithmic;
  const auto columnStart = [&](double key) {
    return keyAxis->pixelToCoord(static_cast<int>(keyAxis->coordToPixel(key) + reversedRound));
  };
  const auto columnWidth = [&](double start) {
    return qAbs(start - keyAxis->pixelToCoord(keyAxis->coordToPixel(start) + 1.0 * reversedFactor));
  };
  double start = columnStart(begin->key);
  double epsilon = columnWidth(start);
  double lastEndKey = start;
  for (auto first = begin;;) {
    const auto next = FirstNotBelow(first + 1, end, start + epsilon);
    if (next - first >= 2) {
      const TSummary e = FLevels.Summary(*mDataContainer, static_cast<int>(first - points),
                                         static_cast<int>(next - points));
      // Where the line comes from or goes on far away, it meets the column's real first or
      // last value.
      if (lastEndKey < start - epsilon)
        lineData->append(QCPGraphData(start + epsilon * 0.2, first->value));
      lineData->append(QCPGraphData(start + epsilon * 0.25, e.Min));
      lineData->append(QCPGraphData(start + epsilon * 0.75, e.Max));
      if (next != end && next->key > start + epsilon * 2)
        lineData->append(QCPGraphData(start + epsilon * 0.8, (next - 1)->value));
    } else {
      lineData->append(*first);
    }
    if (next == end) return;
    lastEndKey = (next - 1)->key;
    start = columnStart(next->key);
    if (epsilonVaries) epsilon = columnWidth(start);
    first = next;
  }
}

void TCurveGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                       const QCPGraphDataContainer::const_iterator& begin,
                                       const QCPGraphDataContainer::const_iterator& end) const {
  SampleLine(lineData, begin, end);
  const QCPAxis* keys = mKeyAxis.data();
  if (!keys || lineData->size() < 2) return;
  const double pixel = std::fabs(keys->pixelToCoord(1) - keys->pixelToCoord(0));
  InsertGapBreaks(*lineData, Gaps(), 2 * pixel);
}
