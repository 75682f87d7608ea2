// The chart model: series storage and order, announcements, data ranges,
// zoom and scroll, Gantt bars and the cursor helpers.
#include "platform/chart/chart_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

// These tests drive a ChartModel on its own, with no view: each one builds a model, takes series
// by reference from AddSeries, changes them and reads the result back through the series, the axis
// ranges or spied signals. State carries on from step to step within a test, so indexes and counts
// in later checks depend on the calls above them. Nothing is shared between tests. The printer
// here lets a failed QString comparison show readable text; it stands in the global namespace
// beside QString because GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace vz;

namespace {

// Copies the X values into a vector, so that a whole list is compared in one check. XValues is
// called twice, which works only while both calls give iterators into the same storage.
std::vector<double> Xs(const ChartSeries& s)
{
    return {s.XValues().begin(), s.XValues().end()};
}
std::vector<double> Ys(const ChartSeries& s)
{
    return {s.YValues().begin(), s.YValues().end()};
}

// X values that are times count in days, so one minute is 1/1440 of a unit.
constexpr double kMinute = 1.0 / 1440;

} // namespace

// ---- Series storage ----

TEST(ChartSeriesStore, NewSeriesDefaults)
{
    ChartModel m;
    // The three references are used after later AddSeries calls and after a removal, so the model
    // has to keep each series at a fixed address.
    ChartSeries& a = m.AddSeries(SeriesKind::Line, "a");
    ChartSeries& b = m.AddSeries(SeriesKind::Gantt);
    ChartSeries& c = m.AddSeries(SeriesKind::Point);
    EXPECT_EQ(m.SeriesCount(), 3);
    EXPECT_EQ(a.Title(), "a");
    EXPECT_EQ(a.Index(), 0);
    EXPECT_EQ(c.Index(), 2);
    EXPECT_NE(a.Color(), b.Color()); // palette by number
    EXPECT_TRUE(a.Ordered());
    EXPECT_FALSE(b.Ordered());
    EXPECT_FALSE(c.Ordered());
    EXPECT_FALSE(b.Look().showInLegend);
    EXPECT_TRUE(a.Active());
    // With three series the valid indexes are 0 to 2; one past either end gives null.
    EXPECT_EQ(m.SeriesAt(3), nullptr);
    EXPECT_EQ(m.SeriesAt(-1), nullptr);
    m.RemoveSeries(0);
    EXPECT_EQ(m.SeriesCount(), 2);
    // The second series is still the same object, but its number drops from 1 to 0 to close the
    // gap.
    EXPECT_EQ(&b, m.SeriesAt(0));
    EXPECT_EQ(b.Index(), 0);
}

TEST(ChartSeriesStore, OrderedSeriesPutsPointsInPlace)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    EXPECT_EQ(s.AddXY(10, 1), 0);
    // AddXY returns the index where the point landed, which for an ordered series need not be the
    // end.
    EXPECT_EQ(s.AddXY(30, 3, "c", bgr::Blue), 1);
    EXPECT_EQ(s.AddXY(20, 2, "b"), 1); // before the last: put in its place
    EXPECT_EQ(s.AddXY(20, 4), 2);      // equal X goes after the equal ones
    EXPECT_EQ(Xs(s), (std::vector<double>{10, 20, 20, 30}));
    EXPECT_EQ(Ys(s), (std::vector<double>{1, 2, 4, 3}));
    // Labels and colours moved along with their points.
    EXPECT_EQ(s.Label(0), "");
    EXPECT_EQ(s.Label(1), "b");
    EXPECT_EQ(s.Label(3), "c");
    EXPECT_EQ(s.PointColor(3), bgr::Blue);
    EXPECT_EQ(s.PointColor(1), kChartKeepColor);
    EXPECT_EQ(s.Label(99), "");

    // Moving a point past its neighbours keeps the order.
    s.SetXY(0, 25, 9);
    EXPECT_EQ(Xs(s), (std::vector<double>{20, 20, 25, 30}));
    // The Y travels with the moved point: (10, 1) became (25, 9) and went from index 0 to index 2,
    // behind both points at 20.
    EXPECT_EQ(s.Y(2), 9);
    // The other direction: the last point, X 30 with label "c", becomes X 5 and has to move to the
    // front, label included.
    s.SetXY(3, 5, 7);
    EXPECT_EQ(Xs(s), (std::vector<double>{5, 20, 20, 25}));
    EXPECT_EQ(s.Label(0), "c");
    // Out of range does nothing.
    s.SetXY(9, 1, 1);
    s.SetY(-1, 1);
    // Four points are left, so index 4 is the first one past the end.
    s.Delete(4);
    EXPECT_EQ(s.Count(), 4);

    s.Delete(0);
    EXPECT_EQ(Xs(s), (std::vector<double>{20, 20, 25}));
    // IndexOf needs both X and Y to match. The points are now (20, 2), (20, 4) and (25, 9), so X
    // 20 with Y 4 is found at 1, while X 20 with Y 5 matches none.
    EXPECT_EQ(s.IndexOf(20, 4), 1);
    EXPECT_EQ(s.IndexOf(20, 5), -1);
    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Label(0), "");
}

TEST(ChartSeriesStore, BulkLoadsSortWhenNeeded)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    s.Assign({3, 1, 2}, {30, 10, 20, 99}); // the shorter list wins
    // The fourth Y, 99, has no X and is dropped. The pairs (3, 30), (1, 10), (2, 20) are then
    // sorted by X as pairs, so each Y stays with its X.
    EXPECT_EQ(Xs(s), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Ys(s), (std::vector<double>{10, 20, 30}));
    const std::vector<double> ax{5, 4}, ay{50, 40};
    // Both new points belong after 3 but come in falling order, so an append too has to sort what
    // it adds.
    s.Append(ax, ay);
    EXPECT_EQ(Xs(s), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Ys(s), (std::vector<double>{10, 20, 30, 40, 50}));

    // An unordered series keeps what it is given; ordering it sorts.
    ChartSeries& p = m.AddSeries(SeriesKind::Point);
    p.AddXY(3, 0, "three");
    p.AddXY(1, 0, "one");
    EXPECT_EQ(Xs(p), (std::vector<double>{3, 1}));
    EXPECT_EQ(p.IndexOf(1, 0), 1);
    p.SetOrdered(true);
    EXPECT_EQ(Xs(p), (std::vector<double>{1, 3}));
    EXPECT_EQ(p.Label(0), "one");
}

TEST(ChartSeriesStore, AppendKeepsTheRevisionRewriteBumpsIt)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    s.Assign({1, 2, 3}, {1, 2, 3});
    // Taken after Assign, so the load itself does not count in the comparisons below.
    const uint64_t rev = s.DataRevision();
    s.AddXY(4, 4); // at the end
    const double more[] = {5, 6};
    // 5 and 6 follow the last X, 4, and are already in order, so no existing point moves and the
    // revision stays.
    s.Append(more, more);
    EXPECT_EQ(s.DataRevision(), rev);
    EXPECT_EQ(s.Count(), 6);
    s.AddXY(0, 0); // before the first: a rewrite
    EXPECT_GT(s.DataRevision(), rev);
    const uint64_t rev2 = s.DataRevision();
    // Changing a value in place counts as a rewrite even though the order and the number of points
    // stay the same.
    s.SetY(2, 9);
    EXPECT_GT(s.DataRevision(), rev2);
}

TEST(ChartSeriesStore, GanttBarsKeepTheirOrderAndEnds)
{
    ChartModel m;
    ChartSeries& g = m.AddSeries(SeriesKind::Gantt);
    // AddBar returns the new bar's index. The later bar is added first and stays first, since
    // Gantt series are not ordered by start.
    EXPECT_EQ(g.AddBar(5, 6, 1, "late"), 0);
    EXPECT_EQ(g.AddBar(1, 2, 2, "early", bgr::Lime), 1);
    EXPECT_EQ(g.Start(1), 1);
    EXPECT_EQ(g.End(0), 6);
    EXPECT_EQ(g.Label(0), "late");
    EXPECT_EQ(g.PointColor(1), bgr::Lime);
    g.SetEnd(1, 4);
    EXPECT_EQ(g.End(1), 4);
    g.SetEnd(7, 4); // nothing
    // The X range covers ends as well as starts: the bars run 5 to 6 and 1 to 4, giving 1 to 6.
    EXPECT_EQ(g.XRange(), (AxisRange{1, 6}));
    // A bar of a line series is just its start.
    ChartSeries& l = m.AddSeries(SeriesKind::Line);
    l.AddBar(3, 9, 2);
    EXPECT_EQ(l.End(0), 3);
}

TEST(ChartSeriesStore, DrawColorHonoursColorEachPoint)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Point);
    s.SetColor(bgr::Red);
    s.AddXY(1, 1, {}, bgr::Blue);
    s.AddXY(2, 2);
    // The point's own blue is stored but ignored until colorEachPoint is switched on.
    EXPECT_EQ(s.DrawColor(0), bgr::Red);
    s.EditLook([](SeriesLook& l) { l.colorEachPoint = true; });
    EXPECT_EQ(s.DrawColor(0), bgr::Blue);
    // The second point was given no colour, so it falls back to the colour of the series.
    EXPECT_EQ(s.DrawColor(1), bgr::Red);
}

// ---- Announcements ----

TEST(ChartAnnounce, EachChangeOnceAndBatchesAsOne)
{
    ChartModel m;
    // The spy has to exist before the first series is added to catch that announcement. Each
    // takeFirst below also empties the spy again, so the next count starts from zero.
    QSignalSpy spy(&m, &ChartModel::changed);
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.takeFirst()[0].toInt() & kChartStructureChanged);

    s.AddXY(1, 1);
    ASSERT_EQ(spy.count(), 1);
    // An exact comparison, not a bit test: adding a point must report the data change and nothing
    // else.
    EXPECT_EQ(spy.takeFirst()[0].toInt(), kChartDataChanged);

    // Changes to what is already so announce nothing.
    const int32_t color = s.Color();
    s.SetColor(color);
    m.AddSeries(SeriesKind::Line).Clear();
    spy.clear();
    // Writing back the settings just read must send nothing, so the setters have to notice that
    // the value is equal.
    m.SetAxis(AxisId::Left, m.Axis(AxisId::Left));
    m.SetLook(m.Look());
    EXPECT_EQ(spy.count(), 0);

    m.BeginUpdate();
    m.BeginUpdate();
    s.AddXY(2, 2);
    s.SetColor(bgr::Blue);
    // Updates nest: this closes only the inner one, so the axis change below still joins the batch
    // and nothing is sent before the second EndUpdate.
    m.EndUpdate();
    m.SetAxisRange(AxisId::Left, 0, 5);
    EXPECT_EQ(spy.count(), 0);
    m.EndUpdate();
    ASSERT_EQ(spy.count(), 1);
    // The single signal carries the flags of all the changes in the batch, combined as bits.
    const int what = spy.takeFirst()[0].toInt();
    EXPECT_TRUE(what & kChartDataChanged);
    EXPECT_TRUE(what & kChartSeriesChanged);
    EXPECT_TRUE(what & kChartAxesChanged);
    m.EndUpdate(); // unbalanced: harmless
    EXPECT_EQ(spy.count(), 0);
}

// ---- Ranges ----

TEST(ChartRanges, AxesFollowTheirActiveSeries)
{
    ChartModel m;
    ChartSeries& a = m.AddSeries(SeriesKind::Line);
    ChartSeries& b = m.AddSeries(SeriesKind::Line);
    ChartSeries& g = m.AddSeries(SeriesKind::Gantt);
    // The NaN must not spoil the left range, which comes out as 10 to 20 from the other two
    // values.
    a.Assign({1, 2, 3}, {10, 20, std::nan("")});
    b.Assign({0, 5}, {-100, 100});
    b.SetAxis(VertAxis::Right);
    // The bar's row, 15, lies inside the 10 to 20 of the first line, so it does not widen the left
    // range.
    g.AddBar(4, 8, 15);
    // The bottom axis serves all three series, whichever vertical axis they use: 0 comes from the
    // second line and 8 from the end of the bar.
    EXPECT_EQ(m.DataRange(AxisId::Bottom), (AxisRange{0, 8}));
    EXPECT_EQ(m.DataRange(AxisId::Left), (AxisRange{10, 20}));
    EXPECT_EQ(m.DataRange(AxisId::Right), (AxisRange{-100, 100}));
    EXPECT_TRUE(m.AxisInUse(AxisId::Right));

    b.SetActive(false);
    EXPECT_EQ(m.DataRange(AxisId::Bottom), (AxisRange{1, 8}));
    EXPECT_FALSE(m.DataRange(AxisId::Right));
    EXPECT_FALSE(m.AxisInUse(AxisId::Right));
    // With no data to go by, the axis still has a usable range, 0 to 1, though its data range is
    // empty.
    EXPECT_EQ(m.Range(AxisId::Right), (AxisRange{0, 1}));

    // Ranges follow appends and rewrites.
    a.AddXY(10, 50);
    EXPECT_EQ(m.DataRange(AxisId::Left), (AxisRange{10, 50}));
    // Index 3 is the point just appended. Lowering it from 50 to 12 must shrink the range back to
    // 20, so a range that only ever grows would fail here.
    a.SetY(3, 12);
    EXPECT_EQ(m.DataRange(AxisId::Left), (AxisRange{10, 20}));
    a.Clear();
    g.Clear();
    EXPECT_FALSE(m.DataRange(AxisId::Left));

    // A bar series rises from zero.
    ChartSeries& bars = m.AddSeries(SeriesKind::Bar);
    bars.AddXY(1, 5);
    bars.AddXY(2, 7);
    // The smallest value is 5, yet the range starts at 0 to include the foot of the bars.
    EXPECT_EQ(m.DataRange(AxisId::Left), (AxisRange{0, 7}));
}

TEST(ChartRanges, LeftAxisIsUsedWhenNothingIsOnEither)
{
    ChartModel m;
    EXPECT_TRUE(m.AxisInUse(AxisId::Left));
    EXPECT_FALSE(m.AxisInUse(AxisId::Right));
    m.AddSeries(SeriesKind::Line).SetAxis(VertAxis::Right);
    EXPECT_FALSE(m.AxisInUse(AxisId::Left));
    EXPECT_TRUE(m.AxisInUse(AxisId::Right));
    // A pie has no axes.
    ChartModel pie;
    pie.AddSeries(SeriesKind::Pie).AddXY(0, 5);
    EXPECT_FALSE(pie.DataRange(AxisId::Left));
}

TEST(ChartRanges, ManualRangeAndAutomaticAgain)
{
    ChartModel m;
    m.AddSeries(SeriesKind::Line).Assign({0, 10}, {1, 2});
    m.SetAxisRange(AxisId::Bottom, 8, 4); // swapped
    EXPECT_EQ(m.Range(AxisId::Bottom), (AxisRange{4, 8}));
    // Setting a range by hand turns the automatic flag off; SetAxisAutomatic below brings back the
    // range of the data.
    EXPECT_FALSE(m.Axis(AxisId::Bottom).automaticMinimum);
    m.SetAxisAutomatic(AxisId::Bottom);
    EXPECT_EQ(m.Range(AxisId::Bottom), (AxisRange{0, 10}));
}

// ---- Zoom and scroll ----

TEST(ChartZoom, PercentZoomsAboutTheCentreAndUndoRestores)
{
    ChartModel m;
    m.AddSeries(SeriesKind::Line).Assign({0, 120}, {0, 60});
    // A manual range on an axis without series, so that the undo can be seen to restore the
    // earlier settings and not just switch every axis to automatic.
    m.SetAxisRange(AxisId::Right, 0, 10);
    QSignalSpy zoomed(&m, &ChartModel::zoomed);
    QSignalSpy unzoomed(&m, &ChartModel::unzoomed);

    // The span is divided by the percentage: 120 / 1.2 = 100 about the centre 60 gives 10 to 110,
    // and on the left axis 60 / 1.2 = 50.
    m.ZoomPercent(120);
    EXPECT_TRUE(m.Zoomed());
    EXPECT_EQ(zoomed.count(), 1);
    const AxisRange b = m.Range(AxisId::Bottom);
    EXPECT_DOUBLE_EQ(b.min, 10);
    EXPECT_DOUBLE_EQ(b.max, 110);
    EXPECT_DOUBLE_EQ(m.Range(AxisId::Left).Span(), 50);

    // Below 100 the window widens, 100 / 0.8 = 125, and this still counts as a zoom step that can
    // be undone.
    m.ZoomPercent(80);
    EXPECT_DOUBLE_EQ(m.Range(AxisId::Bottom).Span(), 125);
    EXPECT_EQ(m.ZoomDepth(), 2);

    m.UndoLastZoom();
    EXPECT_DOUBLE_EQ(m.Range(AxisId::Bottom).Span(), 100);
    m.ZoomPercent(200);
    m.UndoZoom(); // all the way back
    EXPECT_FALSE(m.Zoomed());
    EXPECT_TRUE(m.Axis(AxisId::Bottom).automaticMinimum);
    EXPECT_EQ(m.Range(AxisId::Bottom), (AxisRange{0, 120}));
    EXPECT_EQ(m.Range(AxisId::Right), (AxisRange{0, 10})); // its manual range is back
    EXPECT_FALSE(m.Axis(AxisId::Right).automaticMinimum);
    // One for UndoLastZoom and one for UndoZoom, which announces once although it took back two
    // steps.
    EXPECT_EQ(unzoomed.count(), 2);

    m.UndoZoom(); // nothing to undo
    m.ZoomPercent(0);
    m.ZoomPercent(-5);
    EXPECT_EQ(unzoomed.count(), 2);
    // Only the zooms by 120, 80 and 200 count; zero and negative percentages are ignored.
    EXPECT_EQ(zoomed.count(), 3);
}

TEST(ChartZoom, RectangleZoomTouchesOnlyTheAxesGiven)
{
    ChartModel m;
    m.AddSeries(SeriesKind::Line).Assign({0, 100}, {0, 100});
    ZoomRanges z;
    z.bottom = AxisRange{40, 20};
    m.Zoom(z);
    // The ends were given in reverse, 40 to 20, and are put in order.
    EXPECT_EQ(m.Range(AxisId::Bottom), (AxisRange{20, 40}));
    EXPECT_TRUE(m.Axis(AxisId::Left).automaticMaximum);
    // Nothing usable: no zoom step.
    ZoomRanges bad;
    bad.left = AxisRange{5, 5};
    bad.right = AxisRange{std::nan(""), 1};
    m.Zoom(bad);
    // An empty span and a NaN limit are both refused, so the depth stays at the one step made
    // above.
    EXPECT_EQ(m.ZoomDepth(), 1);
}

TEST(ChartZoom, ScrollMovesTheWindow)
{
    ChartModel m;
    m.AddSeries(SeriesKind::Line).Assign({0, 10}, {0, 1});
    QSignalSpy scrolled(&m, &ChartModel::scrolled);
    m.Scroll(AxisId::Bottom, 2.5);
    // Both ends move by 2.5 axis units and the span of 10 is kept. The window then no longer
    // follows the data.
    EXPECT_EQ(m.Range(AxisId::Bottom), (AxisRange{2.5, 12.5}));
    EXPECT_FALSE(m.Axis(AxisId::Bottom).automaticMinimum);
    // A shift of zero is not announced, so the count stays at one.
    m.Scroll(AxisId::Bottom, 0);
    EXPECT_EQ(scrolled.count(), 1);
}

// ---- Cursor helpers ----

TEST(ChartCursorHelpers, SnapPrefersTheNearestSeriesAndTheFirstOnTies)
{
    ChartModel m;
    ChartSeries& hourly = m.AddSeries(SeriesKind::Line);
    ChartSeries& dense = m.AddSeries(SeriesKind::Line);
    ChartSeries& single = m.AddSeries(SeriesKind::Line);
    const double day = 45000;
    for (int h = 0; h < 24; ++h)
        hourly.AddXY(day + h / 24.0, h);
    for (int k = 0; k < 144; ++k)
        dense.AddXY(day + k * 10 * kMinute, k);
    single.AddXY(day + 0.5 + 2 * kMinute, 1); // nearest of all, but alone

    // 12:22 lies 2 minutes from the dense 12:20 and 22 from 12:00.
    const double t = day + 0.5 + 22 * kMinute;
    // Takes part: series 0 to 2, both included, with no practical distance limit and at least two
    // points each, which rules out the one-point series.
    SnapResult r = SnapToNearest(m, t, 0, 2, NearestTie::Before, 1e300, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.series, 1);
    EXPECT_NEAR(dense.X(r.index), day + 0.5 + 20 * kMinute, 1e-9);
    EXPECT_NEAR(r.distance, 2 * kMinute, 1e-9);

    // On a whole hour both have a point: the first series wins.
    r = SnapToNearest(m, day + 0.25, 0, 2, NearestTie::Before, 1e300, 2);
    EXPECT_EQ(r.series, 0);
    // A single point counts when one is enough.
    r = SnapToNearest(m, day + 0.5 + 2 * kMinute, 0, 2);
    // At 12:02 the lone point is an exact hit, while the other two series are two minutes away at
    // 12:00.
    EXPECT_EQ(r.series, 0 + 2);
    // Distances must be below the limit; no series: no result.
    EXPECT_FALSE(SnapToNearest(m, day + 10, 0, 2, NearestTie::Before, 1));
    EXPECT_FALSE(SnapToNearest(m, t, 5, 9));
    // Only the series in the range take part.
    EXPECT_EQ(SnapToNearest(m, t, 0, 0).series, 0);
}

TEST(ChartCursorHelpers, ValueAtFollowsTheSeriesDrawing)
{
    ChartModel m;
    ChartSeries& s = m.AddSeries(SeriesKind::Line);
    s.Assign({0, 10}, {0, 100});
    // Straight lines are interpolated: halfway from 0 to 100 is 50. As stairs the line holds 0
    // until the next point, and before the first point there is no value.
    EXPECT_EQ(SeriesValueAt(s, 5), 50);
    s.SetStairs(true);
    EXPECT_EQ(SeriesValueAt(s, 5), 0);
    EXPECT_FALSE(SeriesValueAt(s, -1));
}

TEST(ChartCursorHelpers, HitTestsInAxisUnits)
{
    ChartModel m;
    ChartSeries& g = m.AddSeries(SeriesKind::Gantt);
    g.AddBar(0, 10, 5);
    g.AddBar(8, 2, 6); // drawn later, given end before start
    EXPECT_EQ(GanttBarAt(g, 5, 5, 0.2), 0);
    // 5.9 is 0.1 from row 6 but 0.9 from row 5, so only the second bar is within 0.2. Its reversed
    // ends, 8 and 2, still cover X 5.
    EXPECT_EQ(GanttBarAt(g, 5, 5.9, 0.2), 1);
    EXPECT_EQ(GanttBarAt(g, 5, 5.5, 1), 1); // both: the later one
    // Row 5 fits, but X 11 lies past the end of the longer bar at 10. In the next check X fits,
    // but Y 8 is 2 away from the nearer row.
    EXPECT_EQ(GanttBarAt(g, 11, 5, 1), -1);
    EXPECT_EQ(GanttBarAt(g, 5, 8, 1), -1);

    ChartSeries& l = m.AddSeries(SeriesKind::Line);
    l.Assign({0, 1, 2, 3}, {0, 10, 0, 10});
    // The point (1, 10) is 0.1 away in X and 0.5 in Y, inside the separate limits of 0.5 and 1.
    EXPECT_EQ(PointNear(l, 1.1, 9.5, 0.5, 1), 1);
    EXPECT_EQ(PointNear(l, 1.1, 5, 0.5, 1), -1);
    // X 2.5 is equally far from the points at 2 and 3; Y decides, as only (3, 10) lies within 1 of
    // 10.
    EXPECT_EQ(PointNear(l, 2.5, 10, 0.6, 1), 3);
}

// ---- Gantt tracks ----

TEST(ChartGanttTrack, ARunOfRecordsMakesOneBar)
{
    ChartModel m;
    ChartSeries& g = m.AddSeries(SeriesKind::Gantt);
    // The track remembers its open bar from one Feed to the next, so the records must come in time
    // order.
    GanttTrack track;
    const double t0 = 45000.5;
    // On in three consecutive records: one bar from the first record's
    // time - 1 minute to the third record's time.
    EXPECT_EQ(track.Feed(g, t0, true, 29, bgr::Red, "Alarm"), 0);
    // A single record already gives a bar two minutes wide, from a minute before it to a minute
    // after. The next record that is on replaces this end with its own time.
    EXPECT_NEAR(g.End(0), t0 + kMinute, 1e-12);
    EXPECT_EQ(track.Feed(g, t0 + 5 * kMinute, true, 29, bgr::Red, "Alarm"), 0);
    EXPECT_EQ(track.Feed(g, t0 + 10 * kMinute, true, 29, bgr::Red, "Alarm"), 0);
    ASSERT_EQ(g.Count(), 1);
    EXPECT_NEAR(g.Start(0), t0 - kMinute, 1e-12);
    EXPECT_NEAR(g.End(0), t0 + 10 * kMinute, 1e-12);
    EXPECT_EQ(g.Label(0), "Alarm");
    EXPECT_EQ(g.Y(0), 29);
    EXPECT_EQ(g.PointColor(0), bgr::Red);

    // Off, then on again within the hour: a new bar with a blank label.
    EXPECT_EQ(track.Feed(g, t0 + 15 * kMinute, false, 29, bgr::Red, "Alarm"), -1);
    // 30 minutes after the last record that was on, so the text is not repeated. The next run
    // starts 80 minutes after its predecessor and gets it again.
    EXPECT_EQ(track.Feed(g, t0 + 40 * kMinute, true, 29, bgr::Red, "Alarm"), 1);
    EXPECT_EQ(g.Label(1), " ");
    // Off for more than an hour: the text again.
    track.Feed(g, t0 + 45 * kMinute, false, 29, bgr::Red, "Alarm");
    EXPECT_EQ(track.Feed(g, t0 + 2 * 60 * kMinute, true, 29, bgr::Red, "Alarm"), 2);
    EXPECT_EQ(g.Label(2), "Alarm");

    // A reset track starts afresh; a bar index that is gone opens a new one.
    track.Reset();
    g.Clear();
    EXPECT_EQ(track.Feed(g, t0, true, 1, bgr::Red, "x"), 0);
    g.Clear();
    // There was no Reset here, so the track still holds bar 0, which Clear removed. It has to
    // check that the bar exists before extending it.
    EXPECT_EQ(track.Feed(g, t0 + kMinute, true, 1, bgr::Red, "x"), 0);
    EXPECT_EQ(g.Count(), 1);
}
