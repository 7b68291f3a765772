#include "CurveGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

const std::vector<TGapList::TGap>& TCurveGraph::Gaps() const {
  FGaps.Update(*mDataContainer);
  return FGaps.Gaps();
}

void TCurveGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                       const QCPGraphDataContainer::const_iterator& begin,
                                       const QCPGraphDataContainer::const_iterator& end) const {
  QCPGraph::getOptimizedLineData(lineData, begin, end);
  const QCPAxis* keys = mKeyAxis.data();
  if (!keys || lineData->size() < 2) return;
  const double pixel = std::fabs(keys->pixelToCoord(1) - keys->pixelToCoord(0));
  InsertGapBreaks(*lineData, Gaps(), 2 * pixel);
}
