// The chart driven as a user drives it: wheel, drags, double-click, keys, hovering, legend
// clicks; and what it then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <functional>

#include "ChartReadout.h"
#include "ChartView.h"
#include "DayTimeTicker.h"
#include "MeasurementSet.h"
#include "SampleLine.h"
#include "TextFile.h"

namespace {

// Sends made-up Qt wheel, mouse and key events to a real chart and checks what follows: axis
// ranges, read-out and statistics texts, legend entries and rendered pictures. The fixture fills
// the chart with a straight rise of voltage and temperature, so that the values at a given second
// can be told by hand. Its helpers turn data coordinates into pixels and deliver events through
// sendEvent, which returns after the chart has handled them. Pixels hold for the layout and ranges
// of the moment, so a change to those calls for new pixels before the mouse is aimed again.
class ChartInteraction : public testing::Test {
 protected:
  // The chart is built from the set, and members are built in the order they stand and destroyed
  // in reverse, so the set must come first.
  TMeasurementSet Set;
  TChartView View{Set};
  QTemporaryDir Dir;

  void SetUp() override {
    View.resize(720, 380);
    View.show();
    // 1000 s of samples, one a second: voltage 1 + t/1000, temperature 20 + t/10.
    for (int t = 0; t <= 1000; ++t) Add(t, 1 + t / 1000.0, 20 + t / 10.0);
    Replot();
  }
  // The sample goes in as a line of text whose time is given as a fraction of a day, so 43200 s is
  // passed as 0.5.
  void Add(double seconds, double voltage, double temperature) {
    Set.AddSampleLine(FormatSampleLine(seconds / 86400, voltage, temperature, 30));
  }
  void Replot() { View.replot(QCustomPlot::rpImmediateRefresh); }
  QString WriteLog(const QString& name, const char* text) {
    return WriteTextFile(Dir.filePath(name), text);
  }
  // The voltage is placed on the left axis; a temperature would need yAxis2. Rounding to whole
  // pixels shifts the point by up to half a pixel, under a second when the whole run is shown.
  QPoint Pixel(double key, double voltage) const {
    return QPoint(qRound(View.xAxis->coordToPixel(key)), qRound(View.yAxis->coordToPixel(voltage)));
  }
  QPoint Middle() const { return View.axisRect()->rect().center(); }

  // One notch of a common wheel is 120 units; positive steps zoom in. Several steps go out as one
  // event, so the chart must scale by the whole delta.
  void Wheel(QPoint at, int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(at, View.mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&View, &event);
  }
  // As Qt has it, button is the one that changed, none for a move, and buttons are those held
  // after the event, so a release leaves its own out.
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, View.mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(&View, &event);
  }
  // Moves in two stages, so the chart sees a drag under way before it reaches the end, and replots
  // after the release so that pixels and ticks match the new ranges.
  void Drag(QPoint from, QPoint to, Qt::MouseButton button,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, from, button, button, modifiers);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, modifiers);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
    Mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
    Replot();
  }
  void Hover(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
  void Key(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&View, &event);
  }
  // Every shown curve with samples in the shown span lies inside its value axis, unless the
  // user set that axis.
  void ExpectCurvesInsideTheirAxes(const std::string& step) {
    for (int curve = 0; curve < View.graphCount(); ++curve) {
      const QCPGraph* g = View.graph(curve);
      // Asked per axis, because a rectangle can leave one axis chosen and the other fitted to its
      // curve.
      if (!View.CurveShown(curve) || View.ValueSpanChosen(g->valueAxis())) continue;
      const TSpanStatistics s = SpanStatistics(*g->data(), View.xAxis->range());
      if (s.Count == 0) continue;
      EXPECT_TRUE(g->valueAxis()->range().contains(s.Min) &&
                  g->valueAxis()->range().contains(s.Max))
          << step << ": curve " << curve << " " << s.Min << " to " << s.Max << " on "
          << g->valueAxis()->range().lower << " to " << g->valueAxis()->range().upper;
    }
  }
};

TEST_F(ChartInteraction, WheelZoomsTheTimeAboutTheMouseAndCtrlTheValuesToo) {
  const QCPRange time = View.xAxis->range(), left = View.yAxis->range(),
                 right = View.yAxis2->range();
  const QPoint at = Pixel(300, 1.3);
  const double keyAtMouse = View.xAxis->pixelToCoord(at.x());
  Wheel(at, 1);
  // One notch keeps 85 percent of the span: about 1000 s becomes 850 s. The time under the mouse
  // must stay at its pixel.
  EXPECT_NEAR(View.xAxis->range().size(), time.size() * 0.85, 1e-6);
  EXPECT_NEAR(View.xAxis->pixelToCoord(at.x()), keyAtMouse, 1e-6) << "zoomed about the mouse";
  EXPECT_EQ(View.yAxis->range(), left);
  EXPECT_EQ(View.yAxis2->range(), right);
  EXPECT_TRUE(View.TimeSpanChosen());
  EXPECT_FALSE(View.ValueSpanChosen());

  // Two notches scale twice, 0.85 * 0.85 = 0.7225, and both value axes take the same factor.
  Wheel(at, 2, Qt::ControlModifier);
  EXPECT_NEAR(View.yAxis->range().size(), left.size() * 0.85 * 0.85, 1e-9);
  EXPECT_NEAR(View.yAxis2->range().size(), right.size() * 0.85 * 0.85, 1e-9);
  EXPECT_TRUE(View.ValueSpanChosen());
}

// The value axes move along once the user has set them (Ctrl+wheel); until then they keep
// their curves' whole extent, so a pan cannot push a curve off its axis.
TEST_F(ChartInteraction, LeftDragPansTimeAndTheValueAxesTheUserSet) {
  // Four notches leave 0.85^4, about 52 percent of the run, so the pan below has room before the
  // limit at the data's ends.
  Wheel(Middle(), 4);
  for (const bool valuesSet : {false, true}) {
    if (valuesSet) Wheel(Middle(), 1, Qt::ControlModifier);
    const QCPRange time = View.xAxis->range(), left = View.yAxis->range(),
                   right = View.yAxis2->range();
    const QPoint from = Middle();
    const double leftAtFrom = View.yAxis->pixelToCoord(from.y());
    const double rightAtFrom = View.yAxis2->pixelToCoord(from.y());
    const double keyAtFrom = View.xAxis->pixelToCoord(from.x());
    const QPoint to = from + QPoint(-100, 40);
    Drag(from, to, Qt::LeftButton);
    EXPECT_NEAR(View.xAxis->range().size(), time.size(), 1e-6);
    EXPECT_NEAR(View.xAxis->coordToPixel(keyAtFrom), to.x(), 0.5) << valuesSet;
    if (valuesSet) {
      // What was under the mouse moved with it, on both value axes.
      EXPECT_NEAR(View.yAxis->coordToPixel(leftAtFrom), to.y(), 0.5);
      EXPECT_NEAR(View.yAxis2->coordToPixel(rightAtFrom), to.y(), 0.5);
    } else {
      EXPECT_EQ(View.yAxis->range(), left);
      EXPECT_EQ(View.yAxis2->range(), right);
    }
  }
}

TEST_F(ChartInteraction, RightDragOrShiftDragZoomsIntoTheRectangle) {
  for (const auto& [button, modifiers] :
       {std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)},
        std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    // The first way left the chart zoomed; the second must start from the whole run again.
    View.ShowWholeExtent();
    Replot();
    const QPoint from = Pixel(200, 1.6), to = Pixel(400, 1.2);
    // The rectangle is given in voltages, but its pixel rows also cut the temperature axis; 1.6 V
    // lies level with about 80 °C.
    const double rightTop = View.yAxis2->pixelToCoord(from.y());
    Drag(from, to, button, modifiers);
    EXPECT_NEAR(View.xAxis->range().lower, 200, 3);  // a pixel is 1.7 s
    EXPECT_NEAR(View.xAxis->range().upper, 400, 3);
    EXPECT_NEAR(View.yAxis->range().lower, 1.2, 0.01);
    EXPECT_NEAR(View.yAxis->range().upper, 1.6, 0.01);
    EXPECT_NEAR(View.yAxis2->range().upper, rightTop, 0.1);
  }
}

TEST_F(ChartInteraction, DoubleClickAndHomeShowTheWholeExtentAgain) {
  const QCPRange time = View.xAxis->range(), left = View.yAxis->range();
  for (int way = 0; way < 2; ++way) {
    Wheel(Middle(), 3, Qt::ControlModifier);
    ASSERT_NE(View.xAxis->range(), time);
    if (way == 0)
      Mouse(QEvent::MouseButtonDblClick, Middle(), Qt::LeftButton, Qt::LeftButton);
    else
      Key(Qt::Key_Home);
    EXPECT_EQ(View.xAxis->range(), time);
    EXPECT_EQ(View.yAxis->range(), left);
    EXPECT_FALSE(View.TimeSpanChosen());
  }
}

TEST_F(ChartInteraction, ChosenSpanFollowsLiveSamplesOnlyFromTheNewestEnd) {
  Wheel(Pixel(100, 1.1), 4);  // a span in the middle of the run
  const QCPRange middle = View.xAxis->range();
  // Four notches about 100 s give roughly 48 to 570 s, far from the newest sample at 1000 s.
  ASSERT_LT(middle.upper, 990);
  Add(1001, 2, 30);
  EXPECT_EQ(View.xAxis->range(), middle) << "a span the user looks at stays put";

  // End keeps the width and sets the right edge on the newest sample, which makes the span follow
  // the next one.
  Key(Qt::Key_End);
  EXPECT_DOUBLE_EQ(View.xAxis->range().upper, 1001);
  Add(1005, 2, 30);
  EXPECT_DOUBLE_EQ(View.xAxis->range().upper, 1005);
  EXPECT_NEAR(View.xAxis->range().size(), middle.size(), 1e-6);

  Key(Qt::Key_Home);
  Add(1010, 2, 30);
  EXPECT_DOUBLE_EQ(View.xAxis->range().lower, 0);
  EXPECT_DOUBLE_EQ(View.xAxis->range().upper, 1010);
}

TEST_F(ChartInteraction, HoveringReadsTheNearestSampleOfEveryCurve) {
  // The nearest sample to 250.3 s is the one at 250 s: 1 + 0.25 V and 20 + 25 °C.
  Hover(Pixel(250.3, 1.0));
  ASSERT_TRUE(View.Readout().Shown());
  EXPECT_EQ(View.Readout().Text().toStdString(),
            std::string("00:04:10  Voltage 1.250 V  Temperature 45 °C"));
  EXPECT_EQ(View.Readout().PairUnderCursor(), 0);
  Mouse(QEvent::Leave, QPoint(), Qt::NoButton, Qt::NoButton);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&View, &leave);
  EXPECT_FALSE(View.Readout().Shown());
}

TEST_F(ChartInteraction, ReadoutNamesEachLogAndLeavesHiddenCurvesOut) {
  const QString path =
      WriteLog("second.log", "00:04:10 2.000 30.0 3.0\r\n00:04:11 2.100 31.0 3.0\r\n");
  Set.SetTitle("/logs/first.log");
  Set.ImportLog(path);
  Replot();
  // At the first scale a pixel covers about 1.7 s, too coarse to tell the samples at 250 and 251 s
  // apart; ten notches bring it to about 0.3 s.
  Wheel(Pixel(250, 1.0), 10);
  Replot();
  Hover(Pixel(250, 1.0));
  EXPECT_EQ(View.Readout().Text().toStdString(),
            std::string("00:04:10\n"
                        "first.log  Voltage 1.250 V  Temperature 45 °C\n"
                        "second.log  Voltage 2.000 V  Temperature 30 °C"));

  // Curves count on through the logs, voltage before temperature: 0 and 1 are the first log's, 2
  // and 3 the second's.
  View.SetCurveShown(3, false);
  View.SetCurveShown(0, false);
  Hover(Pixel(250, 1.0));
  EXPECT_EQ(View.Readout().Text().toStdString(), std::string("00:04:10\n"
                                                             "first.log  Temperature 45 °C\n"
                                                             "second.log  Voltage 2.000 V"));
  EXPECT_FALSE(View.graph(0)->visible());
  EXPECT_EQ(View.legend->itemWithPlottable(View.graph(0))->textColor(), QColor(Qt::gray));
}

TEST_F(ChartInteraction, LegendEntryToolTipNamesItsLogAndFolder) {
  Set.SetTitle("/logs/first.log");
  const QString second = WriteLog("second.log", "00:00:01 2.000 30.0 3.0\r\n");
  Set.ImportLog(second);
  Replot();
  // Sends the event Qt sends when the mouse rests on the entry and reads the application's one
  // tooltip back. The entry's place comes from the last replot.
  auto toolTipAt = [&](int curve) {
    const QPoint at = View.legend->itemWithPlottable(View.graph(curve))->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, View.mapToGlobal(at));
    QApplication::sendEvent(&View, &help);
    return QToolTip::text().toStdString();
  };
  EXPECT_EQ(toolTipAt(1), "first.log\n/logs");
  EXPECT_EQ(toolTipAt(2), ("second.log\n" + Dir.path()).toStdString());
}

TEST_F(ChartInteraction, LegendClickHidesAndShowsItsCurve) {
  QCPAbstractLegendItem* entry = View.legend->itemWithPlottable(View.graph(1));
  ASSERT_TRUE(entry);
  // Taken once: the entry of the hidden curve must stay in its place for the second click to hit
  // it.
  const QPoint at = entry->rect().center();
  for (bool shownAfter : {false, true}) {
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(View.CurveShown(1), shownAfter);
    EXPECT_TRUE(View.CurveShown(0));
  }
}

TEST_F(ChartInteraction, FiguresCoverTheShownSpanAndTheShownCurves) {
  EXPECT_EQ(View.StatisticsText().toStdString(),
            std::string("1,001 samples  1.000/1.500/2.000 V  20/70/120 °C"));
  View.ShowTimeSpan(100, 199);
  // The mean of the values as stored: the doubles of 1.100 to 1.199 average a hair below
  // 1.1495, which a sum in double precision had rounded up past it.
  EXPECT_EQ(View.StatisticsText().toStdString(),
            std::string("100 samples  1.100/1.149/1.199 V  30/34.95/39.9 °C"));
  View.SetCurveShown(1, false);
  EXPECT_EQ(View.StatisticsText().toStdString(), std::string("100 samples  1.100/1.149/1.199 V"));
  // With no curve shown there is nothing to count, so even the number of samples goes.
  View.SetCurveShown(0, false);
  EXPECT_EQ(View.StatisticsText().toStdString(), "");
}

TEST_F(ChartInteraction, GapsAreNotDrawnAcross) {
  // Few points are drawn as they are, many as QCustomPlot samples them down per pixel.
  for (const int perSide : {100, 5000}) {
    Set.Clear();
    for (int t = 0; t <= perSide; ++t) Add(t, 1 + (t % 2) * 0.01, 20);
    for (int t = 2 * perSide; t <= 3 * perSide; ++t) Add(t, 1 + (t % 2) * 0.01, 20);
    // And a sample dropped by the properties dialog: 2 s is no gap.
    Add(3 * perSide + 2, 1, 20);
    Replot();
    const QImage picture = View.RenderImage();
    auto redInColumn = [&](double key) {
      // The window's axis gives the column, so the saved picture must share the window's layout.
      const int x = qRound(View.xAxis->coordToPixel(key));
      for (int y = View.axisRect()->top(); y < View.axisRect()->bottom(); ++y)
        if (picture.pixelColor(x, y) == QColor(Qt::red)) return true;
      return false;
    };
    EXPECT_TRUE(redInColumn(perSide * 0.5)) << perSide;
    EXPECT_FALSE(redInColumn(perSide * 1.5)) << "drawn across the gap, " << perSide;
    EXPECT_TRUE(redInColumn(perSide * 2.5)) << perSide;
    // With 5000 a side a pixel covers some 25 s and would not show a 2 s break; with 100 the step
    // is about four pixels wide.
    if (perSide == 100) {
      EXPECT_TRUE(redInColumn(perSide * 3 + 1)) << "a 2 s step is drawn";
    }
  }
}

TEST_F(ChartInteraction, LegendWrapsInsteadOfCuttingEntries) {
  const QString path = WriteLog("more.log", "00:00:01 2.000 30.0 3.0\r\n");
  // Five pairs of a log name and two curves make 15 entries, more than one row of the 720 pixel
  // window holds.
  for (int i = 0; i < 4; ++i) Set.ImportLog(path);
  Replot();
  int rows = 0;
  for (int i = 0; i < View.legend->itemCount(); ++i) {
    const QCPAbstractLegendItem* entry = View.legend->item(i);
    if (!entry) continue;
    // The hint includes the margins and rect does not, so they are taken off; one pixel of slack
    // is allowed.
    EXPECT_GE(entry->rect().width() + 1, entry->minimumOuterSizeHint().width() -
                                             entry->margins().left() - entry->margins().right());
    EXPECT_LE(entry->outerRect().right(), View.width());
  }
  rows = View.legend->rowCount();
  EXPECT_GE(rows, 2);
  EXPECT_EQ(View.legend->columnCount() % 3, 0)
      << "a pair's log name and two entries stay side by side";
}

TEST_F(ChartInteraction, SavedPictureShowsTheSpanWithoutTheCursor) {
  View.ShowTimeSpan(100, 200);
  Replot();
  const QImage plain = View.RenderImage();
  Hover(Pixel(150, 1.1));
  ASSERT_TRUE(View.Readout().Shown());
  // The cursor line and box belong to the window and must not reach the picture, nor may rendering
  // disturb the shown span.
  EXPECT_EQ(View.RenderImage(), plain);
  EXPECT_EQ(View.xAxis->range(), QCPRange(100, 200));

  // A hidden curve is neither drawn nor listed; the window's legend keeps it, greyed.
  View.SetCurveShown(1, false);
  Replot();
  const QImage withoutTemperature = View.RenderImage();
  EXPECT_NE(withoutTemperature, plain);
  ASSERT_TRUE(View.legend->itemWithPlottable(View.graph(1)));
  EXPECT_EQ(View.legend->itemWithPlottable(View.graph(1))->textColor(), QColor(Qt::gray));
  // Builds the expected picture by hand, taking the entry out of the legend and hiding the graph
  // directly, to compare with what SetCurveShown gave.
  View.SetCurveShown(1, true);
  View.legend->removeItem(View.legend->itemWithPlottable(View.graph(1)));
  View.graph(1)->setVisible(false);
  Replot();
  EXPECT_EQ(View.RenderImage(), withoutTemperature);
}

// End, Home, a pan and a rectangle leave no shown curve beside its axis; only an axis the
// user set (Ctrl+wheel, the rectangle around its curve) keeps the values it was given.
TEST_F(ChartInteraction, ViewChangesKeepEveryCurveOnItsAxis) {
  // The temperature falls while the voltage rises: a rectangle around one misses the other.
  Set.Clear();
  for (int t = 0; t <= 1000; ++t) Add(t, 1 + t / 1000.0, 120 - t / 10.0);
  Replot();
  // The steps run in this order on one chart, and a later one starts from the view the one before
  // left; moving one changes what the others test.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"values zoomed at the start, then End",
       [&] {
         // Zoomed this far the left axis shows about 1.03 to 1.41 V, while End goes to about 623
         // to 1000 s, where the voltage is above 1.6 V. The value zoom must therefore be dropped.
         Wheel(Pixel(50, 1.05), 6, Qt::ControlModifier);
         Key(Qt::Key_End);
         EXPECT_FALSE(View.ValueSpanChosen()) << "End shows the newest values whole";
       }},
      {"Home", [&] { Key(Qt::Key_Home); }},
      {"a time zoom and a pan down and left",
       [&] {
         Wheel(Middle(), 5);
         Drag(Middle(), Middle() + QPoint(150, 120), Qt::LeftButton);
         EXPECT_FALSE(View.ValueSpanChosen()) << "a pan leaves the values to the curves";
       }},
      {"a rectangle around the voltage alone",
       [&] {
         Key(Qt::Key_Home);
         Replot();
         // The rectangle spans 1.05 to 1.3 V, level with about 25 to 50 °C, but the temperature is
         // 110 to 90 °C in that time. Its axis must therefore fit the curve instead of taking the
         // rectangle.
         Drag(Pixel(100, 1.3), Pixel(300, 1.05), Qt::RightButton);
         EXPECT_NEAR(View.yAxis->range().upper, 1.3, 0.01) << "the rectangle's own axis";
         EXPECT_TRUE(View.ValueSpanChosen(View.yAxis));
         EXPECT_FALSE(View.ValueSpanChosen(View.yAxis2));
       }},
      {"End after the rectangle",
       [&] {
         Key(Qt::Key_End);
         EXPECT_FALSE(View.ValueSpanChosen());
       }},
  };
  for (const auto& [step, act] : steps) {
    act();
    Replot();
    ExpectCurvesInsideTheirAxes(step);
  }
}

TEST_F(ChartInteraction, PanStopsAtTheDataAndAMargin) {
  Wheel(Middle(), 6);
  const double size = View.xAxis->range().size();
  for (const int dx : {2000, -2000}) {
    // Three drags of 666 pixels go further than the data on either side, so the limit has to stop
    // them.
    for (int i = 0; i < 3; ++i) Drag(Middle(), Middle() + QPoint(dx / 3, 0), Qt::LeftButton);
    // The span is about 377 s, so the view ends at about -38 s on the left and 1038 s on the
    // right.
    EXPECT_NEAR(View.xAxis->range().size(), size, 1e-6);
    if (dx > 0)
      EXPECT_NEAR(View.xAxis->range().lower, -0.1 * size, 1e-6) << "stops before 00:00:00";
    else
      EXPECT_NEAR(View.xAxis->range().upper, 1000 + 0.1 * size, 1e-6) << "stops after the end";
  }
}

// Near either edge, with one log or with several (a wide and tall box), and with the nearest
// sample just outside a zoomed view, the box lies whole inside the plot.
TEST_F(ChartInteraction, ReadoutBoxLiesWholeInsideThePlot) {
  const QString path = WriteLog("a-log-with-a-rather-long-name.log",
                                "00:00:00 2.000 30.0 3.0\r\n00:16:40 2.100 31.0 3.0\r\n");
  for (const int logs : {1, 4}) {
    while (Set.PairCount() < logs) Set.ImportLog(path);
    // At the left edge of the second span, 100.4 s, the first log's nearest sample is at 100 s,
    // just outside the plot, so the box is placed for a line that is out of view.
    for (const auto& [from, to] : {std::pair{0.0, 1000.0}, std::pair{100.4, 105.4}}) {
      View.ShowTimeSpan(from, to);
      Replot();
      const QRect plot = View.axisRect()->rect();
      for (const int x : {plot.left() + 1, plot.left() + 40, plot.center().x(), plot.right() - 1}) {
        Hover(QPoint(x, plot.center().y()));
        ASSERT_TRUE(View.Readout().Shown()) << logs << " " << x;
        const QRect box = View.Readout().BoxRect();
        EXPECT_TRUE(plot.contains(box))
            << logs << " logs, span from " << from << ", x " << x << ": box " << box.left()
            << " to " << box.right() << " in " << plot.left() << " to " << plot.right();
      }
    }
  }
}

TEST_F(ChartInteraction, ReadoutFollowsTheViewAsItFollowsLiveSamples) {
  Wheel(Middle(), 4);
  Key(Qt::Key_End);
  Replot();
  const QPoint at = Middle();
  Hover(at);
  ASSERT_TRUE(View.Readout().Shown());
  const QString before = View.Readout().Text();
  // No further mouse event is sent: the view slides 20 s under a resting mouse, and the read-out
  // must be renewed by the samples themselves.
  for (int t = 1001; t <= 1020; ++t) Add(t, 1 + t / 1000.0, 20 + t / 10.0);
  ASSERT_DOUBLE_EQ(View.xAxis->range().upper, 1020);
  // Samples stand on whole seconds, so rounding the time under the mouse names the nearest one.
  const double underMouse = std::round(View.xAxis->pixelToCoord(at.x()));
  EXPECT_NE(View.Readout().Text(), before);
  EXPECT_TRUE(View.Readout().Text().startsWith(FormatElapsed(underMouse)))
      << View.Readout().Text().toStdString() << " for " << underMouse;
}

TEST_F(ChartInteraction, LegendNamesEachPairsLog) {
  Set.SetTitle("/logs/first.log");
  const QString second = WriteLog("second.log", "00:00:01 2.000 30.0 3.0\r\n");
  const QString third = WriteLog("third.log", "00:00:02 2.000 30.0 3.0\r\n");
  Set.ImportLog(second);
  Set.ImportLog(third);
  Replot();
  std::vector<std::string> entries;
  for (int i = 0; i < View.legend->itemCount(); ++i) {
    QCPAbstractLegendItem* item = View.legend->item(i);
    if (const auto* source = dynamic_cast<const TLegendSourceItem*>(item)) {
      entries.push_back(source->Name.toStdString());
      // A log name comes before its two curves, so the list has 1, 4 and 7 entries here, and
      // dividing by 3 gives pairs 0, 1 and 2.
      EXPECT_EQ(View.LegendItemPair(item), static_cast<int>(entries.size()) / 3);
    } else if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item)) {
      entries.push_back(entry->plottable()->name().toStdString());
    }
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"first.log", "Voltage", "Temperature", "second.log",
                                               "Voltage", "Temperature", "third.log", "Voltage",
                                               "Temperature"}));
  // Hiding a curve keeps the names and the order.
  View.SetCurveShown(2, false);
  Replot();
  EXPECT_EQ(View.legend->itemWithPlottable(View.graph(2))->textColor(), QColor(Qt::gray));
}

// Short recordings, flat ones and a deep Ctrl+wheel zoom: every axis has two different labels.
TEST_F(ChartInteraction, EveryAxisHasTwoLabels) {
  // "between steps" is the narrow case: 1.504 and 1.506 V have no multiple of 0.01 between them,
  // so labels at such steps need an axis wider than the data.
  const struct {
    const char* Case;
    std::vector<std::pair<double, double>> Samples;  // voltage, temperature
  } cases[] = {
      {"one sample", {{1.5, 24.0}}},
      {"flat", {{1.5, 24.0}, {1.5, 24.0}, {1.5, 24.0}}},
      {"one step", {{1.50, 24.0}, {1.51, 24.1}, {1.50, 24.0}}},
      {"between steps", {{1.504, 24.04}, {1.506, 24.06}}},
      {"two steps", {{1.50, 23.9}, {1.52, 24.1}}},
  };
  // The different labels inside the axis's range.
  auto labels = [&](QCPAxis* axis) {
    Replot();
    // A set, because neighbouring ticks whose values round to the same text count as one label.
    QSet<QString> inside;
    // QCustomPlot's tick list can hold ticks just outside the range, whose labels are not drawn.
    for (int i = 0; i < axis->tickVector().size(); ++i)
      if (axis->range().contains(axis->tickVector()[i])) inside << axis->tickVectorLabels()[i];
    return static_cast<int>(inside.size());
  };
  for (const auto& c : cases) {
    Set.Clear();
    for (std::size_t i = 0; i < c.Samples.size(); ++i)
      Add(static_cast<double>(i), c.Samples[i].first, c.Samples[i].second);
    for (QCPAxis* axis : {View.xAxis, View.yAxis, View.yAxis2})
      EXPECT_GE(labels(axis), 2) << c.Case << ", axis " << axis->label().toStdString();
    Wheel(Middle(), 20, Qt::ControlModifier);
    for (QCPAxis* axis : {View.xAxis, View.yAxis, View.yAxis2})
      EXPECT_GE(labels(axis), 2) << c.Case << ", zoomed, axis " << axis->label().toStdString();
  }
}

}  // namespace
