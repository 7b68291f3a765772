#pragma once
// Chart: the measurement set's curves on a two-axis time chart. It observes the set and
// draws exactly its curves in their point order; it keeps no data of its own beyond what
// QCustomPlot needs to paint.

#include <qcustomplot.h>

#include <vector>

#include "ChartGeometry.h"

class TMeasurementSet;

class TChartView : public QCustomPlot {
  Q_OBJECT

 public:
  explicit TChartView(TMeasurementSet& set, QWidget* parent = nullptr);

  // Redraws at once (the properties dialog changes titles and colours).
  void RedrawNow();
  // The chart in its current appearance, as large as the widget, on white.
  QImage RenderImage();

  QCPTextElement* TitleElement() const { return FTitle; }

 private:
  void SyncGraphs();
  void ApplyStyle(int curve);
  void ReloadPair(int pair);
  void AppendPoints(int pair, int first, int last);
  void UpdateRanges();

  TMeasurementSet& FSet;
  QCPTextElement* FTitle = nullptr;
  // Per pair: extents of the keys and of both curves' values, kept up to date as points
  // arrive so a live sample costs the same however many are held.
  struct TPairExtents {
    TExtent Keys, Voltage, Temperature;
  };
  std::vector<TPairExtents> FExtents;
  QSharedPointer<class TInsideSpanTicker> FLeftTicker, FRightTicker;
};
