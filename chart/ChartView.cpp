#include "ChartView.h"

#include "ChartInteraction.h"
#include "ChartReadout.h"
#include "CurveGraph.h"
#include "DayTimeTicker.h"
#include "LimitLines.h"
#include "MeasurementSet.h"
#include "ParallelRunner.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace {

// The value axes' least label steps.
constexpr double VoltageLabelStep = 0.01;
constexpr double TemperatureLabelStep = 0.1;
// The narrowest time span the user can zoom to, in seconds.
constexpr double LeastTimeSpan = 3;

// The set writes its points straight into the array a graph draws from: a point is the
// same pair of doubles in both.
static_assert(sizeof(QCPGraphData) == sizeof(TPoint) && std::is_standard_layout_v<QCPGraphData> &&
              offsetof(QCPGraphData, key) == offsetof(TPoint, Key) &&
              offsetof(QCPGraphData, value) == offsetof(TPoint, Value));

// A graph's container whose array the set may size and write. Nothing adds points through
// the container's own functions, so none are held in front of begin().
class TSharedGraphData : public QCPGraphDataContainer {
 public:
  QVector<QCPGraphData>& Array() { return mData; }
  const QVector<QCPGraphData>& Array() const { return mData; }
};

}  // namespace

// A curve's points, kept in the container its graph draws.
class TGraphPointStore final : public TPointStore {
  static constexpr qsizetype TouchInParallelPoints = 16384;

 public:
  qsizetype Size() const override { return FData->Array().size(); }
  qsizetype Capacity() const override { return FData->Array().capacity(); }
  TPoint* Data() override { return reinterpret_cast<TPoint*>(FData->Array().data()); }
  const TPoint* Data() const override {
    return reinterpret_cast<const TPoint*>(FData->Array().constData());
  }
  void Resize(qsizetype size) override {
    QVector<QCPGraphData>& points = FData->Array();
    // QVector writes every new point before the set writes it again. A large growth into
    // reserved room first has its fresh pages touched on several threads: the zero fill
    // would otherwise take all their page faults on this one.
    if (size - points.size() >= TouchInParallelPoints && size <= points.capacity()) {
      char* const from = reinterpret_cast<char*>(points.data() + points.size());
      const std::size_t bytes = static_cast<std::size_t>(size - points.size()) * sizeof(TPoint);
      constexpr std::size_t PieceBytes = std::size_t{256} << 10;
      const int pieces = static_cast<int>((bytes + PieceBytes - 1) / PieceBytes);
      RunInParallel(pieces, 0, [&](int i) {
        const std::size_t begin = static_cast<std::size_t>(i) * PieceBytes;
        std::memset(from + begin, 0, std::min(PieceBytes, bytes - begin));
      });
    }
    points.resize(size);
  }
  void Reserve(qsizetype capacity) override { FData->Array().reserve(capacity); }
  void Insert(qsizetype at, const TPoint& point) override {
    FData->Array().insert(at, QCPGraphData(point.Key, point.Value));
  }
  void Squeeze() override { FData->Array().squeeze(); }

  QSharedPointer<QCPGraphDataContainer> Container() const { return FData; }

 private:
  QSharedPointer<TSharedGraphData> FData = QSharedPointer<TSharedGraphData>::create();
};

// Fixed-step ticks (a multiple of the step, grown until the labels fit) shown only strictly
// inside the data's span.
class TInsideSpanTicker : public QCPAxisTickerFixed {
 public:
  explicit TInsideSpanTicker(double step) {
    setTickStep(step);
    setScaleStrategy(ssMultiples);
  }
  TExtent Span;

 protected:
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
    return TicksInsideSpan(QCPAxisTickerFixed::createTickVector(tickStep, range), Span);
  }
  int getSubTickCount(double) override { return 0; }
};

TLegendSourceItem::TLegendSourceItem(QCPLegend* legend, int pair, const QString& path)
    : QCPAbstractLegendItem(legend), Pair(pair), Name(QFileInfo(path).fileName()) {
  setSelectable(false);
  mFont.setBold(true);
}

void TLegendSourceItem::draw(QCPPainter* painter) {
  painter->setFont(mFont);
  painter->setPen(QPen(mTextColor));
  painter->drawText(mRect, Qt::AlignLeft | Qt::AlignVCenter, Name);
}

QSize TLegendSourceItem::minimumOuterSizeHint() const {
  const QFontMetrics metrics(mFont);
  return QSize(metrics.horizontalAdvance(Name) + mMargins.left() + mMargins.right(),
               metrics.height() + mMargins.top() + mMargins.bottom());
}

namespace {

// The band above the plot that holds the markers, and a marker's size.
constexpr int MarkerStripHeight = 13;
constexpr double MarkerSize = 9;
// How near a marker the mouse is over it.
constexpr double MarkerReach = 5;
// The events one tooltip tells at most.
constexpr int ToolTipEvents = 3;

}  // namespace

// The events as painted: the shaded spans behind the curves, or the markers above the plot,
// each with a faint line down through it.
class TEventsPainter : public QCPLayerable {
 public:
  TEventsPainter(TChartView& chart, const QString& layer, bool markers)
      : QCPLayerable(&chart, layer), FChart(chart), FMarkers(markers) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    applyAntialiasingHint(painter, FMarkers, QCP::aeItems);
  }
  QRect clipRect() const override {
    const QRect plot = FChart.axisRect()->rect();
    // A marker at either end of the span shows whole.
    const int half = static_cast<int>(MarkerSize / 2) + 1;
    return FMarkers ? plot.united(FChart.MarkerStrip()).adjusted(-half, 0, half, 0) : plot;
  }
  void draw(QCPPainter* painter) override;

 private:
  TChartView& FChart;
  const bool FMarkers;
};

void TEventsPainter::draw(QCPPainter* painter) {
  const TEventLayout layout = FChart.EventLayout();
  const QRect plot = FChart.axisRect()->rect();
  if (!FMarkers) {
    painter->setPen(Qt::NoPen);
    for (const TEventShade& shade : layout.Shades) {
      // At least a pixel wide, so that a short outage in a long view still shows.
      const double width = std::max(1.0, shade.ToX - shade.FromX);
      const QRectF rect(shade.FromX, plot.top(), width, plot.height());
      painter->setBrush(ShadeColor(shade.Kind));
      painter->drawRect(rect);
      if (shade.Kind == TShadeKind::Alarm) {
        QColor hatch = AlarmHatchColor();
        hatch.setAlpha(60);
        painter->setBrush(QBrush(hatch, Qt::BDiagPattern));
        painter->drawRect(rect);
      }
    }
    return;
  }
  const TMeasurementSet& set = FChart.Set();
  const bool byPair = set.PairCount() > 1;
  const QRect strip = FChart.MarkerStrip();
  const double middle = strip.center().y() + 0.5;
  const double r = MarkerSize / 2;
  for (const TEventMarker& m : layout.Markers) {
    const QColor color = byPair ? set.SeriesColor(2 * m.Pair) : EventClassColor(m.Class);
    QColor line = color;
    line.setAlpha(70);
    painter->setPen(QPen(line, 1));
    const double x = std::round(m.X) + 0.5;
    painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    // A light curve colour (yellow, aqua) gets a dark outline to stand out on white.
    painter->setPen(QPen(color.darker(qGray(color.rgb()) > 170 ? 220 : 140), 1));
    painter->setBrush(color);
    // The shape tells the kind also where the colour tells the log.
    switch (m.Class) {
      case TEventClass::Run:
        painter->drawRect(QRectF(x - r + 0.5, middle - r + 0.5, MarkerSize - 1, MarkerSize - 1));
        break;
      case TEventClass::Device:
        painter->drawPolygon(QPolygonF{QPointF(x, middle - r - 0.5), QPointF(x + r + 0.5, middle),
                                       QPointF(x, middle + r + 0.5), QPointF(x - r - 0.5, middle)});
        break;
      case TEventClass::Pause:
        painter->drawPolygon(QPolygonF{QPointF(x - r, middle - r + 0.5),
                                       QPointF(x + r, middle - r + 0.5), QPointF(x, middle + r)});
        break;
      case TEventClass::Note:
        painter->drawEllipse(QPointF(x, middle), r, r);
        break;
      case TEventClass::Alarm:
        // A warning sign: a triangle with a white bar.
        painter->drawPolygon(QPolygonF{QPointF(x, middle - r - 0.5),
                                       QPointF(x + r + 0.5, middle + r),
                                       QPointF(x - r - 0.5, middle + r)});
        painter->setPen(QPen(Qt::white, 1));
        painter->drawLine(QPointF(x, middle - r + 3), QPointF(x, middle + r - 2));
        break;
      case TEventClass::Clear:
        // A tick: what the alarm said is over.
        painter->setPen(QPen(color.darker(130), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(QPolygonF{QPointF(x - r, middle), QPointF(x - 1, middle + r - 1),
                                        QPointF(x + r, middle - r + 0.5)});
        break;
      case TEventClass::Other:
        painter->drawPolygon(QPolygonF{QPointF(x, middle - r), QPointF(x + r, middle + r - 0.5),
                                       QPointF(x - r, middle + r - 0.5)});
        break;
    }
  }
}

// The alarm limits: dashed lines behind the curves, or their labels above them.
class TLimitLinesPainter : public QCPLayerable {
 public:
  TLimitLinesPainter(TChartView& chart, const QString& layer, bool labels)
      : QCPLayerable(&chart, layer), FChart(chart), FLabels(labels) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    applyAntialiasingHint(painter, FLabels, QCP::aeItems);
  }
  QRect clipRect() const override { return FChart.axisRect()->rect(); }
  void draw(QCPPainter* painter) override;

 private:
  TChartView& FChart;
  const bool FLabels;
};

void TLimitLinesPainter::draw(QCPPainter* painter) {
  const QRect plot = FChart.axisRect()->rect();
  const std::vector<TLimitLine> lines = FChart.LimitLines();
  if (!FLabels) {
    for (const TLimitLine& line : lines) {
      QPen pen(line.Color, 1, Qt::CustomDashLine);
      pen.setDashPattern({6, 4});
      painter->setPen(pen);
      const double y = std::round(line.Y);
      painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    return;
  }
  QFont font = FChart.font();
  font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
  painter->setFont(font);
  const QFontMetrics metrics(font);
  constexpr int Pad = 2;
  for (const TLimitLine& line : lines) {
    const QSize text(metrics.horizontalAdvance(line.Label) + 2 * Pad, metrics.height());
    // Beside its axis, on the side of the line away from the curves' normal values (a high
    // limit's label above its line), unless that leaves the plot.
    const int x = line.Right ? plot.right() - 3 - text.width() : plot.left() + 3;
    const bool high =
        line.Rule == TAlarmRule::VoltageHigh || line.Rule == TAlarmRule::TemperatureHigh;
    const int y = static_cast<int>(std::round(line.Y));
    int top = high ? y - 1 - text.height() : y + 2;
    if (top < plot.top()) top = y + 2;
    if (top + text.height() > plot.bottom()) top = y - 1 - text.height();
    const QRect box(QPoint(x, top), text);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 210));
    painter->drawRect(box);
    // A light curve colour (yellow, aqua) is written darker to be read on white.
    painter->setPen(line.Color.darker(qGray(line.Color.rgb()) > 170 ? 200 : 100));
    painter->drawText(box, Qt::AlignCenter, line.Label);
  }
}

TChartView::TChartView(TMeasurementSet& set, QWidget* parent) : QCustomPlot(parent), FSet(set) {
  setObjectName(QStringLiteral("Chart1"));
  setBackground(Qt::white);
  // Labels use "," between thousands and "." before the decimals, as the log does.
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setNotAntialiasedElements(QCP::aePlottables);
  plotLayout()->setMargins(QMargins(0, 0, 0, 0));
  plotLayout()->setRowSpacing(0);

  FTitle = new QCPTextElement(this, QString(), QFont(font().family(), 10));
  FTitle->setTextColor(Qt::blue);
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, FTitle);

  FElapsedTicker = QSharedPointer<TDayTimeTicker>::create();
  FTimeOfDayTicker = QSharedPointer<TTimeOfDayTicker>::create();
  xAxis->setTicker(FElapsedTicker);
  xAxis->grid()->setVisible(true);

  FLeftTicker = QSharedPointer<TInsideSpanTicker>::create(0.01);
  yAxis->setTicker(FLeftTicker);
  yAxis->setLabel(QStringLiteral("Voltage"));
  yAxis->setNumberFormat(QStringLiteral("f"));
  yAxis->setNumberPrecision(3);
  yAxis->grid()->setVisible(true);

  FRightTicker = QSharedPointer<TInsideSpanTicker>::create(0.1);
  yAxis2->setVisible(true);
  yAxis2->setTicker(FRightTicker);
  yAxis2->setLabel(QStringLiteral("Temperature"));
  yAxis2->setNumberFormat(QStringLiteral("f"));
  yAxis2->setNumberPrecision(1);
  yAxis2->grid()->setVisible(false);

  // The legend sits below the plot, one entry per curve in a row.
  auto* legendRow = new QCPLayoutGrid;
  plotLayout()->addElement(2, 0, legendRow);
  legendRow->setMargins(QMargins(1, 4, 1, 5));
  legendRow->addElement(0, 0, legend);
  legend->setVisible(true);
  // The chart lists its curves itself: each pair after its log's name when several are open.
  setAutoAddPlottableToLegend(false);
  legend->setFillOrder(QCPLegend::foColumnsFirst);
  legend->setIconSize(25, 10);
  legend->setBorderPen(QPen(Qt::black));
  legend->setBrush(Qt::white);
  plotLayout()->setRowStretchFactor(2, 0.001);
  plotLayout()->setRowStretchFactor(0, 0.001);

  SetupInteractions();

  connect(&FSet, &TMeasurementSet::PointsAppended, this, &TChartView::AppendPoints);
  connect(&FSet, &TMeasurementSet::PairAdded, this, [this] {
    ShowWholeExtent();
    SyncGraphs();
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::PairsRemoved, this, [this] {
    SyncGraphs();
    UpdateRanges();
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::Cleared, this, [this] {
    FTimeChosen = FLeftChosen = FRightChosen = false;
    FSources = QStringList(QString());
    SyncGraphs();
    for (int curve = 0; curve < graphCount(); ++curve) SetCurveShown(curve, true);
    ReloadPair(0);
    UpdateRanges();
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::Reset, this, [this] {
    FTimeChosen = FLeftChosen = FRightChosen = false;
    SyncGraphs();
    ReloadPair(FSet.PairCount() - 1);
    UpdateRanges();
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::TitleChanged, this, [this](const QString& title) {
    FTitle->setText(title);
    // The title names the log recorded or read last, which is the last pair's.
    if (FSources.size() < FSet.PairCount()) FSources.resize(FSet.PairCount());
    FSources[FSet.PairCount() - 1] = title;
    RebuildLegend();
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::CurveStyleChanged, this, [this](int curve) {
    ApplyStyle(curve);
    replot(rpQueuedReplot);
  });
  connect(&FSet, &TMeasurementSet::EventsChanged, this, &TChartView::EventsChanged);
  connect(&FSet, &TMeasurementSet::PairAdded, this, &TChartView::EventsChanged);
  connect(&FSet, &TMeasurementSet::PairsRemoved, this, &TChartView::EventsChanged);
  connect(&FSet, &TMeasurementSet::Cleared, this, &TChartView::EventsChanged);

  FSet.SetPointStoreFactory([] { return std::make_unique<TGraphPointStore>(); });
  SyncGraphs();
  for (int p = 0; p < FSet.PairCount(); ++p) ReloadPair(p);
  UpdateRanges();
  new TEventsPainter(*this, QStringLiteral("background"), false);
  new TEventsPainter(*this, QStringLiteral("axes"), true);
  new TLimitLinesPainter(*this, QStringLiteral("grid"), false);
  new TLimitLinesPainter(*this, QStringLiteral("axes"), true);
  EventsChanged();
  // The cursor layer's buffer exists from the first replot on.
  replot(rpImmediateRefresh);
}

void TChartView::ApplyStyle(int curve) {
  QCPGraph* g = graph(curve);
  g->setName(FSet.SeriesTitle(curve));
  g->setPen(QPen(FSet.SeriesColor(curve), 1));
}

void TChartView::SyncGraphs() {
  while (graphCount() > FSet.SeriesCount()) removeGraph(graphCount() - 1);
  while (graphCount() < FSet.SeriesCount()) {
    const int curve = graphCount();
    QCPGraph* g =
        new TCurveGraph(xAxis, FSet.SeriesAxis(curve) == TAxisSide::Left ? yAxis : yAxis2);
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle::ssNone);
    g->setAdaptiveSampling(true);
    ApplyStyle(curve);
  }
  // The graphs draw the set's points; a new pair brings new stores.
  for (int curve = 0; curve < graphCount(); ++curve) {
    const auto* store = dynamic_cast<const TGraphPointStore*>(&FSet.SeriesStore(curve));
    if (store == nullptr) throw std::logic_error("the set's points are not the chart's");
    graph(curve)->setData(store->Container());
  }
  FExtents.resize(static_cast<std::size_t>(FSet.PairCount()));
  FSources.resize(FSet.PairCount());
  RebuildLegend();
}

void TChartView::RebuildLegend(bool onlyShown) {
  legend->clearItems();
  // Filled in one row; WrapLegend wraps it before the next replot.
  legend->setWrap(0);
  const bool names = FSet.PairCount() > 1;
  for (int pair = 0; 2 * pair + 1 < graphCount(); ++pair) {
    const bool anyShown = CurveShown(2 * pair) || CurveShown(2 * pair + 1);
    if (names && (anyShown || !onlyShown))
      legend->addItem(new TLegendSourceItem(legend, pair, PairSource(pair)));
    for (int curve = 2 * pair; curve <= 2 * pair + 1; ++curve) {
      if (onlyShown && !CurveShown(curve)) continue;
      auto* entry = new QCPPlottableLegendItem(legend, graph(curve));
      entry->setTextColor(CurveShown(curve) ? Qt::black : Qt::gray);
      legend->addItem(entry);
    }
  }
  // QCustomPlot clips an entry a pixel above its outer rectangle's bottom, which cut the
  // descenders off.
  for (int i = 0; i < legend->itemCount(); ++i)
    if (QCPAbstractLegendItem* entry = legend->item(i))
      // A log's name keeps apart from the pair before it.
      entry->setMargins(QMargins(dynamic_cast<TLegendSourceItem*>(entry) ? 10 : 0, 0, 0, 2));
}

int TChartView::LegendItemPair(QCPAbstractLegendItem* item) const {
  if (const auto* source = dynamic_cast<const TLegendSourceItem*>(item)) return source->Pair;
  if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item))
    for (int curve = 0; curve < graphCount(); ++curve)
      if (graph(curve) == entry->plottable()) return curve / 2;
  return -1;
}

namespace {

// Points per piece when an extent is found on several threads: below it a thread costs more
// than it saves.
constexpr qsizetype PiecePoints = 64 * 1024;

TExtent ValueExtent(std::span<const TPoint> points) {
  const auto n = static_cast<qsizetype>(points.size());
  const int pieces = static_cast<int>((n + PiecePoints - 1) / PiecePoints);
  std::vector<TExtent> extents(static_cast<std::size_t>(pieces));
  RunInParallel(pieces, 0, [&](int piece) {
    const qsizetype first = piece * PiecePoints;
    const qsizetype last = std::min(n, first + PiecePoints);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (qsizetype i = first; i < last; ++i) {
      lo = std::min(lo, points[static_cast<std::size_t>(i)].Value);
      hi = std::max(hi, points[static_cast<std::size_t>(i)].Value);
    }
    extents[static_cast<std::size_t>(piece)] = TExtent{lo, hi, true};
  });
  TExtent extent;
  for (const TExtent& e : extents) extent.Include(e);
  return extent;
}

}  // namespace

void TChartView::ReloadPair(int pair) {
  if (pair < 0 || pair >= FSet.PairCount()) return;
  TPairExtents& e = FExtents[static_cast<std::size_t>(pair)];
  e = {};
  const std::span<const TPoint> voltages = FSet.SeriesPoints(2 * pair);
  e.Voltage = ValueExtent(voltages);
  e.Temperature = ValueExtent(FSet.SeriesPoints(2 * pair + 1));
  Curve(2 * pair)->DataReplaced();
  Curve(2 * pair + 1)->DataReplaced();
  if (!voltages.empty()) {
    e.Keys.Include(voltages.front().Key);
    e.Keys.Include(voltages.back().Key);
  }
}

void TChartView::AppendPoints(int pair, int first, int last) {
  if (graphCount() != FSet.SeriesCount()) SyncGraphs();
  // The points are in the graphs already: only the extents grow, and the blocks of extremes
  // from the first new point on are out of date (a sample may land before the newest).
  Curve(2 * pair)->PointsChangedFrom(first);
  Curve(2 * pair + 1)->PointsChangedFrom(first);
  TPairExtents& e = FExtents[static_cast<std::size_t>(pair)];
  const std::span<const TPoint> voltages = FSet.SeriesPoints(2 * pair);
  const std::span<const TPoint> temperatures = FSet.SeriesPoints(2 * pair + 1);
  for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
    e.Keys.Include(voltages[i].Key);
    e.Voltage.Include(voltages[i].Value);
    e.Temperature.Include(temperatures[i].Value);
  }
  UpdateRanges();
  // A read-out on a view that moved reads what is now under the mouse.
  if (FReadout->Shown()) FReadout->Refresh();
  replot(rpQueuedReplot);
}

TExtent TChartView::KeyExtent() const {
  TExtent keys;
  for (const TPairExtents& e : FExtents) keys.Include(e.Keys);
  return keys;
}

void TChartView::UpdateRanges() {
  const TExtent keys = KeyExtent();
  TExtent left, right;
  for (const TPairExtents& e : FExtents) {
    left.Include(e.Voltage);
    right.Include(e.Temperature);
  }
  const QScopedValueRollback ours(FSettingRanges, true);
  const double newest = keys.Valid ? keys.Max : 0;
  if (FTimeChosen) {
    if (const auto follow = FollowLiveRange(xAxis->range(), FNewestKey, newest))
      xAxis->setRange(*follow);
  } else if (keys.Valid && keys.Max > keys.Min) {
    xAxis->setRange(keys.Min, keys.Max);
  } else if (keys.Valid) {
    xAxis->setRange(keys.Min, keys.Min + 1);
  } else {
    xAxis->setRange(0, 1);
  }
  FNewestKey = newest;
  // The axes the user has not set show their curves' whole extent.
  const auto automatic = [](QCPAxis* axis, TInsideSpanTicker& ticker, const TExtent& extent,
                            double step) {
    const TAxisRange r = VerticalAxisRange(extent, step);
    axis->setRange(r.Lower, r.Upper);
    const double pad = (r.Upper - r.Lower) * 0.01;
    ticker.Span = extent.Valid ? TExtent{r.Lower + pad, r.Upper - pad, true} : TExtent{};
  };
  if (!FLeftChosen)
    automatic(yAxis, *FLeftTicker,
              ExtentWithNearLimits(left, FAlarmRules.Voltage, VoltageLabelStep), VoltageLabelStep);
  if (!FRightChosen)
    automatic(yAxis2, *FRightTicker,
              ExtentWithNearLimits(right, FAlarmRules.Temperature, TemperatureLabelStep),
              TemperatureLabelStep);
}

void TChartView::SetAlarmRules(const TAlarmRules& rules) {
  FAlarmRules = rules;
  UpdateRanges();
  replot(rpQueuedReplot);
}

std::vector<TLimitLine> TChartView::LimitLines() const {
  const auto axis = [this](QCPAxis* valueAxis) {
    TLimitAxis a;
    const QCPRange range = valueAxis->range();
    a.Values = {range.lower, range.upper};
    a.Top = valueAxis->coordToPixel(range.upper);
    a.Height = valueAxis->coordToPixel(range.lower) - a.Top;
    for (int curve = 0; curve < graphCount() && !a.Color; ++curve)
      if (CurveShown(curve) && graph(curve)->valueAxis() == valueAxis)
        a.Color = graph(curve)->pen().color();
    return a;
  };
  return LayOutLimitLines(FAlarmRules, axis(yAxis), axis(yAxis2));
}

void TChartView::EventsChanged() {
  bool any = false;
  for (int pair = 0; pair < FSet.PairCount() && !any; ++pair) any = !FSet.PairEvents(pair).empty();
  // Room above the plot for the markers only while there are events.
  axisRect()->setMinimumMargins(QMargins(0, any ? MarkerStripHeight : 0, 0, 0));
  SetTimeOfDay(FTimeOfDay);
  replot(rpQueuedReplot);
}

QRect TChartView::MarkerStrip() const {
  const QRect plot = axisRect()->rect();
  return QRect(plot.left(), plot.top() - MarkerStripHeight, plot.width(), MarkerStripHeight);
}

TEventLayout TChartView::EventLayout() const {
  std::vector<TPairEvents> pairs(static_cast<std::size_t>(FSet.PairCount()));
  for (int pair = 0; pair < FSet.PairCount(); ++pair) {
    // A pair the graphs do not follow yet has nothing drawn.
    if (2 * pair + 1 >= graphCount() || static_cast<std::size_t>(pair) >= FExtents.size() ||
        !(CurveShown(2 * pair) || CurveShown(2 * pair + 1)))
      continue;
    TPairEvents& p = pairs[static_cast<std::size_t>(pair)];
    p.Events = FSet.PairEvents(pair);
    if (const TExtent& keys = FExtents[static_cast<std::size_t>(pair)].Keys; keys.Valid)
      p.LastKey = keys.Max;
  }
  const QCPRange range = xAxis->range();
  const double left = xAxis->coordToPixel(range.lower);
  return LayOutEvents(pairs,
                      {{range.lower, range.upper}, left, xAxis->coordToPixel(range.upper) - left});
}

QString TChartView::EventToolTipAt(const QPoint& pixel) const {
  const QRect strip = MarkerStrip();
  if (pixel.y() < strip.top() - 2 || pixel.y() > strip.bottom() + 3) return {};
  const std::vector<TEventMarker> near = MarkersNear(EventLayout(), pixel.x(), MarkerReach);
  if (near.empty()) return {};
  QStringList parts;
  for (std::size_t i = 0; i < near.size() && i < ToolTipEvents; ++i) {
    const TEventMarker& m = near[i];
    const QString log = FSet.PairCount() > 1 ? QFileInfo(PairSource(m.Pair)).fileName() : QString();
    parts << ToolTipHtml(
        EventToolTipLines(FSet.PairEvents(m.Pair)[static_cast<std::size_t>(m.Index)], log));
  }
  if (near.size() > ToolTipEvents)
    parts << QStringLiteral("<p>(%1 more here)</p>").arg(near.size() - ToolTipEvents);
  return parts.join(QString());
}

std::optional<std::int64_t> TChartView::StartUtcMs() const {
  for (int pair = 0; pair < FSet.PairCount(); ++pair)
    for (const TEventRecord& event : FSet.PairEvents(pair))
      if (event.Kind == EventKind::Start && event.HasTime) return event.UtcMs - event.ElapsedMs;
  return std::nullopt;
}

void TChartView::SetTimeOfDay(bool on) {
  FTimeOfDay = on;
  const std::optional<std::int64_t> start = StartUtcMs();
  if (start) FTimeOfDayTicker->SetStart(*start);
  const QSharedPointer<QCPAxisTicker> ticker = on && start
                                                   ? QSharedPointer<QCPAxisTicker>(FTimeOfDayTicker)
                                                   : QSharedPointer<QCPAxisTicker>(FElapsedTicker);
  if (xAxis->ticker() != ticker) xAxis->setTicker(ticker);
  if (FReadout && FReadout->Shown()) FReadout->Refresh();
  replot(rpQueuedReplot);
}

void TChartView::ToggleTimeOfDay() {
  SetTimeOfDay(!FTimeOfDay);
  emit TimeOfDayToggled(FTimeOfDay);
}

void TChartView::RedrawNow() {
  replot(rpImmediateRefresh);
}

QImage TChartView::RenderImage() {
  // What is shown, without the cursor, and the legend without the hidden curves.
  QCPLayer* cursor = CursorLayer();
  const bool cursorVisible = cursor->visible();
  cursor->setVisible(false);
  std::vector<int> hidden;
  for (int curve = 0; curve < graphCount(); ++curve)
    if (!CurveShown(curve)) hidden.push_back(curve);
  if (!hidden.empty()) {
    RebuildLegend(true);
    WrapLegend();
  }
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QCPPainter painter(&image);
  toPainter(&painter, width(), height());
  painter.end();
  if (!hidden.empty()) {
    RebuildLegend();
    WrapLegend();
  }
  cursor->setVisible(cursorVisible);
  return image;
}

TChartView::~TChartView() = default;

TCurveGraph* TChartView::Curve(int curve) const {
  return static_cast<TCurveGraph*>(graph(curve));
}

void TChartView::SetupInteractions() {
  // The cursor has a buffer of its own: moving it repaints it alone, not the curves.
  addLayer(QStringLiteral("cursor"), layer(QStringLiteral("legend")), limAbove);
  CursorLayer()->setMode(QCPLayer::lmBuffered);
  FReadout = std::make_unique<TChartReadout>(*this);
  FInteraction = new TChartInteraction(*this);
  // Whatever changes an axis but our own updates is the user's choice of what to look at.
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          [this](const QCPRange& range) {
            ScheduleStatistics();
            if (FSettingRanges) return;
            FTimeChosen = true;
            // Labels are whole seconds: a span of three holds two of them.
            if (range.size() < LeastTimeSpan) {
              const QScopedValueRollback ours(FSettingRanges, true);
              xAxis->setRange(range.center(), LeastTimeSpan, Qt::AlignCenter);
            }
          });
  for (QCPAxis* axis : {yAxis, yAxis2})
    connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, axis](const QCPRange& range) {
              if (FSettingRanges) return;
              const bool left = axis == yAxis;
              (left ? FLeftChosen : FRightChosen) = true;
              // Ticks then follow the shown span, not the data's.
              (left ? FLeftTicker : FRightTicker)->Span = TExtent{};
              // No narrower than three label steps: two labels at least.
              const double least = 3 * (left ? VoltageLabelStep : TemperatureLabelStep);
              if (range.size() < least) {
                const QScopedValueRollback ours(FSettingRanges, true);
                axis->setRange(range.center(), least, Qt::AlignCenter);
              }
            });
  connect(this, &QCustomPlot::beforeReplot, this, &TChartView::WrapLegend);
}

void TChartView::ShowWholeExtent() {
  FTimeChosen = FLeftChosen = FRightChosen = false;
  UpdateRanges();
  replot(rpQueuedReplot);
}

void TChartView::ShowNewest() {
  const TExtent keys = KeyExtent();
  if (!keys.Valid) return;
  const double span = xAxis->range().size();
  FLeftChosen = FRightChosen = false;
  xAxis->setRange(keys.Max - span, keys.Max);
  UpdateRanges();
  replot(rpQueuedReplot);
}

bool TChartView::ValueSpanChosen(const QCPAxis* axis) const {
  return axis == yAxis ? FLeftChosen : axis == yAxis2 && FRightChosen;
}

QList<QCPAxis*> TChartView::ChosenValueAxes() const {
  QList<QCPAxis*> axes;
  if (FLeftChosen) axes << yAxis;
  if (FRightChosen) axes << yAxis2;
  return axes;
}

void TChartView::mouseMoveEvent(QMouseEvent* event) {
  const QCPRange before = xAxis->range();
  QCustomPlot::mouseMoveEvent(event);
  // A pan stops at the data's extent and a margin.
  if (!event->buttons().testFlag(Qt::LeftButton) || xAxis->range() == before) return;
  const QCPRange view = xAxis->range();
  const TAxisRange limited = PanLimitedRange({view.lower, view.upper}, KeyExtent());
  if (limited.Lower != view.lower) xAxis->setRange(limited.Lower, limited.Upper);
}

void TChartView::processRectZoom(QRect rect, QMouseEvent*) {
  QCPRange keys(xAxis->pixelToCoord(rect.left()), xAxis->pixelToCoord(rect.right()));
  keys.normalize();
  // A value axis takes the rectangle's values when one of its shown curves passes through
  // the rectangle; the other keeps its curves' whole extent, so none is left off its axis.
  FLeftChosen = FRightChosen = false;
  for (QCPAxis* axis : {yAxis, yAxis2}) {
    QCPRange values(axis->pixelToCoord(rect.bottom()), axis->pixelToCoord(rect.top()));
    values.normalize();
    bool inside = false;
    for (int curve = 0; curve < graphCount() && !inside; ++curve) {
      const TCurveGraph* g = Curve(curve);
      if (!CurveShown(curve) || g->valueAxis() != axis) continue;
      const TSpanStatistics s = SpanStatistics(*g->data(), keys, &g->Levels());
      inside = s.Count > 0 && s.Min <= values.upper && s.Max >= values.lower;
    }
    if (inside) axis->setRange(values);
  }
  xAxis->setRange(keys);
  UpdateRanges();
  replot(rpQueuedReplot);
}

void TChartView::ShowTimeSpan(double fromSeconds, double toSeconds) {
  xAxis->setRange(fromSeconds, toSeconds);
  FTimeChosen = true;
  replot(rpQueuedReplot);
}

QString TChartView::PairSource(int pair) const {
  return pair >= 0 && pair < FSources.size() ? FSources[pair] : QString();
}

bool TChartView::CurveShown(int curve) const {
  return graph(curve)->visible();
}

void TChartView::SetCurveShown(int curve, bool shown) {
  QCPGraph* g = graph(curve);
  g->setVisible(shown);
  if (QCPPlottableLegendItem* entry = legend->itemWithPlottable(g))
    entry->setTextColor(shown ? Qt::black : Qt::gray);
  if (FReadout) FReadout->Hide();
  ScheduleStatistics();
  replot(rpQueuedReplot);
}

void TChartView::WrapLegend() {
  // As many entries in a row as fit, whole pairs (with their log's name) together.
  std::vector<int> widths;
  // A wrapped legend's grid has empty cells: item() gives null for them.
  for (int i = 0; i < legend->itemCount(); ++i)
    if (const QCPAbstractLegendItem* entry = legend->item(i))
      widths.push_back(entry->minimumOuterSizeHint().width());
  const int count = static_cast<int>(widths.size());
  const int group = FSet.PairCount() > 1 ? 3 : 2;
  const QMargins m = legend->margins();
  const int room = width() - m.left() - m.right() - 4;
  const int spacing = legend->columnSpacing();
  auto fits = [&](int columns) {
    int total = -spacing;
    for (int c = 0; c < columns; ++c) {
      int widest = 0;
      for (int i = c; i < count; i += columns) widest = std::max(widest, widths[i]);
      total += widest + spacing;
    }
    return total <= room;
  };
  int wrap = std::max(1, count);
  while (wrap > 1 && !fits(wrap)) wrap -= wrap > group ? (wrap % group ? wrap % group : group) : 1;
  if (wrap != legend->wrap()) {
    legend->setWrap(wrap);
    legend->setFillOrder(legend->fillOrder(), true);
  }
}

void TChartView::SetStatisticsPair(int pair) {
  if (pair == FStatisticsPair) return;
  FStatisticsPair = pair;
  ScheduleStatistics();
}

void TChartView::ScheduleStatistics() {
  // Many range changes come at once (a drag, a live sample): one count for all of them.
  if (FStatisticsPending) return;
  FStatisticsPending = true;
  QTimer::singleShot(0, this, [this] {
    FStatisticsPending = false;
    emit StatisticsChanged(StatisticsText());
  });
}

QString TChartView::StatisticsText() const {
  int pair = FStatisticsPair;
  auto pairShown = [this](int p) { return CurveShown(2 * p) || CurveShown(2 * p + 1); };
  if (pair < 0 || pair >= FSet.PairCount() || !pairShown(pair)) {
    pair = -1;
    for (int p = 0; p < FSet.PairCount() && pair < 0; ++p)
      if (pairShown(p)) pair = p;
  }
  return pair < 0 ? QString() : SpanFiguresText(*this, pair);
}
