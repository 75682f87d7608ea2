// The main chart over real day archives: loading lines, current and live
// values, the window of the bottom axis, dates and the cursor readout.
#include "vizirad/main/tests/test_main_chart_support.h"

#include "testsupport/test_util.h"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

TEST_F(MainChartTest, LoadsEachLineFromTheDayArchiveOfItsView)
{
    // The second byte differs from the first in each record, so a line that read the wrong
    // parameter would show 1, 2, 3 instead of 10, 30, 20.
    Record(*state, kToday + 0.40, 10, 1);
    Record(*state, kToday + 0.41, 30, 2);
    Record(*state, kToday + 0.42, 20, 3);
    Record(*otherState, kToday + 0.40, 7, 70);
    Record(*otherState, kToday + 0.45, 8, 80);
    SetLine(1, 1, 1);
    SetLine(2, 1, 2, 0, 3);    // hidden, straight? no: steps + right axis
    // Style 0 sets neither bit: the line is drawn straight and on the left axis. Parameter 2 is
    // byte 1 of the record, so 70 and 80 are expected rather than 7 and 8.
    SetLine(3, 1, 2, 1, 0, 2); // tab 2: the other view
    SetLine(4, 1, 1, 1, 0, 3); // tab 3 is not open: the current view
    chart.SetCurrentView(&view);

    EXPECT_EQ(Ys(1), (std::vector<double>{10, 30, 20}));
    EXPECT_EQ(Xs(1), (std::vector<double>{kToday + 0.40, kToday + 0.41, kToday + 0.42}));
    EXPECT_TRUE(chart.Line(1).Active());
    EXPECT_TRUE(chart.Line(1).Stairs());
    EXPECT_EQ(chart.Line(1).PenWidth(), 2);
    EXPECT_FALSE(chart.Line(2).Active());
    EXPECT_EQ(chart.Line(2).Axis(), VertAxis::Right);
    EXPECT_EQ(Ys(3), (std::vector<double>{70, 80}));
    EXPECT_EQ(Ys(4), (std::vector<double>{10, 30, 20}));

    SignalTable& t = chart.Table();
    EXPECT_EQ(t.Text(kSigName, 1), "Теплица " + Caption(*state, 1, 1));
    EXPECT_EQ(t.Text(kSigName, 3), "Котельная " + Caption(*otherState, 1, 2));
    EXPECT_EQ(t.Text(kSigName, 4), "Теплица " + Caption(*state, 1, 1));
    EXPECT_EQ(chart.Line(1).Title(), t.Text(kSigName, 1));
    EXPECT_EQ(t.Block(3), otherState);
    // The cell packs the column into the low 16 bits and the parameter above them: column 1 with
    // parameter 2 gives 1 + 131072 = 131073.
    EXPECT_EQ(t.CellData(2), 1u + 2u * 65536u);
    // The style cell shows "L" for steps (style 1) and "/" for a straight line (style 0).
    EXPECT_EQ(t.Text(kSigStyle, 1), "L");
    EXPECT_EQ(t.Text(kSigStyle, 4), "/");
    EXPECT_TRUE(t.Checked(kSigShown, 1));
    EXPECT_FALSE(t.Checked(kSigShown, 2));
    EXPECT_TRUE(t.Checked(kSigAxis, 2));
    EXPECT_EQ(t.Text(kSigWidth, 1), "2");
    // Statistics in the line time format.
    EXPECT_EQ(t.Text(kSigMax, 1), "30");
    // The maximum's time is that of the record holding 30, the middle one, so a result that took
    // the first or last point would fail here.
    EXPECT_EQ(t.Text(kSigMaxTime, 1), FormatDateTime("dd.mm hh:nn", kToday + 0.41));
    EXPECT_EQ(t.Text(kSigMin, 1), "10");
    EXPECT_EQ(t.Text(kSigAverage, 1), "20");
    // The period runs from the first to the last loaded point, here 09:36 to 10:04, not over the
    // whole day.
    EXPECT_EQ(t.Text(kSigPeriod, 1), FormatDateTime("dd.mm hh:nn", kToday + 0.40) + "-" +
                                         FormatDateTime("dd.mm hh:nn", kToday + 0.42));
    // Empty lines leave empty rows.
    EXPECT_TRUE(t.Text(kSigName, 5).isEmpty());
    EXPECT_EQ(chart.Line(5).Count(), 0);
}

// A stored colour of 0 means that none is chosen yet. Loading takes the colour of the table row
// and writes it back into the view's line, so the view, the table cell and the series end up with
// the same value.
TEST_F(MainChartTest, ColourZeroTakesTheRowColourAndAStoredColourIsKept)
{
    SetLine(1, 1, 1);
    SetLine(2, 1, 2, 1, 1, 0, 0x123456);
    chart.SetCurrentView(&view);
    EXPECT_NE(view.ChartLines[0].Color, 0);
    EXPECT_EQ(view.ChartLines[0].Color, chart.Table().CellColour(kSigColour, 1));
    EXPECT_EQ(chart.Line(1).Color(), view.ChartLines[0].Color);
    EXPECT_EQ(chart.Table().CellColour(kSigColour, 2), 0x123456);
    EXPECT_EQ(chart.Table().RowTextColour(2), 0x123456);
    EXPECT_EQ(chart.Line(2).Color(), 0x123456);
}

TEST_F(MainChartTest, DayBeforeIsReadWhenAsked)
{
    // This record lies in the previous day's archive, at 21:36, so it can appear only if a second
    // file is read.
    Record(*state, kToday - 1 + 0.9, 5, 0);
    Record(*state, kToday + 0.1, 6, 0);
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    EXPECT_EQ(Ys(1), (std::vector<double>{6}));
    chart.viewEarlyDay = [] { return true; };
    // Setting the callback does not reload anything by itself; the lines change when they are
    // loaded again.
    chart.LoadChartLines(view);
    EXPECT_EQ(Ys(1), (std::vector<double>{5, 6}));
    // One point: no statistics.
    chart.viewEarlyDay = nullptr;
    // The load before this one had two points and could fill the statistics, so this also checks
    // that old cells are cleared and not merely left alone.
    chart.LoadChartLines(view);
    EXPECT_TRUE(chart.Table().Text(kSigMax, 1).isEmpty());
    EXPECT_TRUE(chart.Table().Text(kSigPeriod, 1).isEmpty());
}

// ShowCurrentValues compares the time of each line's block with the present. A block that is too
// old shows "-", while a row without a line stays empty.
TEST_F(MainChartTest, CurrentValuesOnlyWithinFiveMinutes)
{
    SetLine(1, 1, 1);
    SetLine(2, 1, 1, 1, 1, 2);
    chart.SetCurrentView(&view);
    Put(*state, {42, 0}, kNow);
    Put(*otherState, {17, 0}, kNow - 5 * kMin); // exactly five minutes: too old
    chart.ShowCurrentValues();
    SignalTable& t = chart.Table();
    EXPECT_EQ(t.Heading(kSigValue), FormatDateTime("- hh:nn", kNow));
    EXPECT_EQ(t.Text(kSigValue, 1), "42");
    EXPECT_EQ(t.Text(kSigValue, 2), "-");
    EXPECT_TRUE(t.Text(kSigValue, 3).isEmpty());
    // Only the time is changed and the byte stays 17, so the age alone decides whether the value
    // is shown.
    otherState->DataTime = kNow - 4 * kMin;
    chart.ShowCurrentValues();
    EXPECT_EQ(t.Text(kSigValue, 2), "17");
}

// AppendLiveValues adds the block's value to the loaded points, refreshes the statistics and moves
// the window. A block that is too old gets no point and an empty value cell, unlike the "-" that
// ShowCurrentValues writes.
TEST_F(MainChartTest, LiveValuesAddPointsAndFollowThePresent)
{
    Record(*state, kNow - 0.1, 1, 0);
    Record(*state, kNow - 0.05, 2, 0);
    SetLine(1, 1, 1);
    SetLine(2, 1, 1, 1, 1, 2);
    chart.SetCurrentView(&view);
    // Put without a save leaves 9 in the block only, so the third point can come only from the
    // live path.
    Put(*state, {9, 0}, kNow);
    Put(*otherState, {5, 0}, kNow - 0.5);
    chart.AppendLiveValues();
    EXPECT_EQ(Ys(1), (std::vector<double>{1, 2, 9}));
    EXPECT_EQ(chart.Table().Text(kSigValue, 1), "9");
    EXPECT_EQ(chart.Table().Text(kSigMax, 1), "9");
    EXPECT_EQ(chart.Line(2).Count(), 0);
    EXPECT_TRUE(chart.Table().Text(kSigValue, 2).isEmpty());
    EXPECT_EQ(chart.Table().Heading(kSigValue), TimeToStr(kNow));
    // The window moved to the new point.
    const AxisRange r = chart.Chart().Range(AxisId::Bottom);
    // The window is one hour wider than ViewHours, so 6 gives 7 hours, and a twentieth of that is
    // kept free to the right of the newest point: 21 minutes, which puts the edge at 12:21.
    EXPECT_NEAR(r.max, kNow + 7.0 / 24 / 20, 1e-9);

    // A state block without valid data adds nothing.
    state->SetValid(false);
    chart.AppendLiveValues();
    EXPECT_EQ(chart.Line(1).Count(), 3);
}

// The window spans ViewHours + 1 hours back from the newest point plus a margin of a twentieth on
// the right, so its full width is 21/20 of the span. The track position says where the window's
// middle lies between the first and the last point.
TEST_F(MainChartTest, SpanAndTrack)
{
    Record(*state, kToday + 0.25, 1, 0);
    Record(*state, kToday + 0.50, 1, 0);
    SetLine(1, 1, 1);
    view.ViewHours = 2;
    chart.SetCurrentView(&view);
    // ViewHours 2 gives 3 hours, or 0.125 day. With the newest point at 0.5 the window runs from
    // 0.375 to 0.50625.
    const double span = 3.0 / 24;
    AxisRange r = chart.Chart().Range(AxisId::Bottom);
    EXPECT_NEAR(r.max, kToday + 0.5 + span / 20, 1e-9);
    EXPECT_NEAR(r.min, kToday + 0.5 - span, 1e-9);
    // Track: the window's middle in percent of the data range.
    const double mid = (r.max + r.min) / 2;
    // The middle is 0.440625, which is 0.190625 past the first point; out of a data range of 0.25
    // that is 76.25 percent, rounded to 76.
    EXPECT_EQ(chart.TrackPosition(), int(RoundHalfEven((mid - (kToday + 0.25)) * 100 / 0.25)));

    chart.TrackToAxis(0);
    r = chart.Chart().Range(AxisId::Bottom);
    EXPECT_NEAR(r.Span(), span * 21 / 20, 1e-9);
    // Position 0 centres the window on the first point, so half of it lies before any data. The
    // width is unchanged.
    EXPECT_NEAR(r.max, kToday + 0.25 + r.Span() / 2, 1e-9);
    EXPECT_EQ(chart.TrackPosition(), 0);

    chart.SetViewHours(5);
    r = chart.Chart().Range(AxisId::Bottom);
    // Changing the hours also brings the window back to the newest point: 6 hours before noon is
    // 06:00, although the track had been moved to the start.
    EXPECT_NEAR(r.min, kToday + 0.5 - 6.0 / 24, 1e-9);
    EXPECT_EQ(view.ViewHours, 5);
}

TEST_F(MainChartTest, ZoomStopsFollowingAndPlayUndoesIt)
{
    Record(*state, kToday + 0.25, 1, 0);
    Record(*state, kToday + 0.50, 1, 0);
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    const AxisRange before = chart.Chart().Range(AxisId::Bottom);
    // Zooming by hand ends the following of new data; SetPlaying(true) drops the zoom and restores
    // the window as it was.
    chart.Chart().ZoomPercent(120);
    EXPECT_FALSE(chart.Playing());
    chart.SetPlaying(true);
    EXPECT_TRUE(chart.Playing());
    EXPECT_FALSE(chart.Chart().Zoomed());
    EXPECT_NEAR(chart.Chart().Range(AxisId::Bottom).max, before.max, 1e-9);
}

TEST_F(MainChartTest, DateControlsAndOpeningDays)
{
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    EXPECT_TRUE(chart.Dates().openNow);
    EXPECT_FALSE(chart.Dates().openArchive);
    EXPECT_EQ(chart.Dates().archiveCaption, "Сегодня ");

    // A day without an archive: warning, the day stays.
    EXPECT_FALSE(chart.DatePicked(kToday - 3));
    // This has to be an ASSERT, since the next line indexes the list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Нет данных за " +
                               FormatDateTime(CurrentFormatSettings().longDateFormat, kToday - 3));
    EXPECT_EQ(view.ViewDate, kNow);

    // A day with one.
    Record(*state, kToday - 2 + 0.3, 4, 0);
    Record(*state, kToday - 2 + 0.4, 5, 0);
    EXPECT_TRUE(chart.DatePicked(kToday - 2));
    // Picking a day stores its midnight, unlike opening an archive file, which stores the time of
    // the first record.
    EXPECT_EQ(view.ViewDate, kToday - 2);
    EXPECT_EQ(Ys(1), (std::vector<double>{4, 5}));
    EXPECT_FALSE(chart.Dates().openNow);
    EXPECT_EQ(chart.Dates().archiveCaption, "Архив ");

    chart.OpenNow();
    EXPECT_EQ(view.ViewDate, kNow);
    EXPECT_TRUE(chart.Dates().openNow);
}

TEST_F(MainChartTest, RemoteViewAsksForTheRestOfADay)
{
    QDir().mkpath(home.path() + "/a]b");
    // Apart from the two callbacks below, this folder is the only setup that differs from the date
    // test, where a missing day ended in a warning.
    view.DataDir = home.path() + "/a]b/";
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    std::vector<std::pair<int, TDateTime>> requests;
    chart.requestExchange = [&](TBlock&, int kind, TDateTime t) { requests.push_back({kind, t}); };
    QStringList asked;
    chart.confirm = [&](const QString& q) {
        asked << q;
        return true;
    };
    // No file: the day is requested, no warning.
    EXPECT_FALSE(chart.DatePicked(kToday - 1));
    ASSERT_EQ(requests.size(), 1u);
    // With nothing received yet the request starts at the day's midnight; once a file exists it
    // starts at the newest record in it.
    EXPECT_EQ(requests[0].second, kToday - 1);
    EXPECT_TRUE(warnings.isEmpty());

    // A file whose newest record is old and before 23:00: ask for the rest.
    Record(*state, kToday - 1 + 0.5, 1, 0);
    EXPECT_TRUE(chart.DatePicked(kToday - 1));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Уже получены данные до " + DateToStr(kToday - 1 + 0.5) + " " +
                            TimeToStr(kToday - 1 + 0.5) + " Запросить остаток из Internet?");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].second, kToday - 1 + 0.5);

    // An earlier day picked while the block holds a newer live record: the
    // rest of the picked day is asked for, not of the live record's day.
    Record(*state, kToday - 3 + 0.25, 1, 0);
    // Written last on purpose: it leaves the block holding a record two days newer than the day
    // picked next.
    Record(*state, kToday - 1 + 0.75, 2, 0);
    EXPECT_TRUE(chart.DatePicked(kToday - 3));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].second, kToday - 3 + 0.25);
    EXPECT_EQ(state->DataTime, kToday - 1 + 0.75) << "the block keeps its live record";
    // Byte 0 is 2 in the newer record and 1 in the picked day's, so a 1 here would mean that
    // reading the archive had overwritten the block.
    EXPECT_EQ(state->Image()[0], 2);
}

TEST_F(MainChartTest, OpeningAnArchiveFile)
{
    Record(*state, kToday - 5 + 0.2, 3, 0);
    Record(*state, kToday - 5 + 0.3, 4, 0);
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    EXPECT_TRUE(chart.ArchiveDialogName().endsWith("*Теплица*Тек*.*"));
    EXPECT_TRUE(chart.ArchiveDialogFilter().startsWith("Блок("));
    const QString file = ArchiveFileName(*state, kToday - 5);
    chart.openFileDialog = [&](const QString&, const QString&) { return std::optional(file); };
    chart.ChooseArchiveFile();
    // The view date becomes the time of the first record in the file, 04:48 on that day.
    EXPECT_DOUBLE_EQ(view.ViewDate, kToday - 5 + 0.2);
    EXPECT_EQ(Ys(1), (std::vector<double>{3, 4}));

    // A damaged file: the warning shows the last message.
    const QString bad = home.path() + "/bad.dcf";
    ASSERT_TRUE(WriteAll(bad, QByteArray("xx")));
    EXPECT_FALSE(chart.OpenArchiveFile(bad));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], Ctx().LastMessage);
}

TEST_F(MainChartTest, ReadingArchivesLeavesWhatTheViewShowsLive)
{
    Record(*state, kToday - 5 + 0.2, 3, 0);
    Record(*state, kToday + 0.40, 10, 1);
    Record(*state, kToday + 0.41, 30, 2);
    // The live read, newer than any record of the archive.
    Put(*state, {77, 78}, kToday + 0.5);
    state->SetValid(true);
    // A copy of the bytes, taken before anything is loaded, so that later changes to the block
    // cannot change what it is compared with.
    const std::vector<uint8_t> live(state->Image().begin(), state->Image().end());
    auto expectLive = [&](const char* after) {
        EXPECT_TRUE(std::equal(live.begin(), live.end(), state->Image().begin())) << after;
        EXPECT_DOUBLE_EQ(state->DataTime, kToday + 0.5) << after;
        EXPECT_TRUE(state->IsValid()) << after;
    };
    SetLine(1, 1, 1);
    view.GanttMode = 2;
    chart.SetCurrentView(&view);
    // 77 is missing from the line because it was never saved to the archive.
    EXPECT_EQ(Ys(1), (std::vector<double>{10, 30}));
    expectLive("the lines of today");
    EXPECT_TRUE(chart.OpenArchiveFile(ArchiveFileName(*state, kToday - 5)));
    EXPECT_EQ(Ys(1), (std::vector<double>{3}));
    expectLive("an archive file");
}

TEST_F(MainChartTest, CursorSnapsToTheNearestPointAndShowsValues)
{
    Record(*state, kToday + 0.375, 10, 50);
    Record(*state, kToday + 0.50, 20, 60);
    Record(*otherState, kToday + 0.30, 1, 1);
    Record(*otherState, kToday + 0.31, 2, 2);
    SetLine(1, 1, 1);
    SetLine(2, 1, 2);
    SetLine(3, 1, 1, 1, 1, 2);
    chart.SetCurrentView(&view);
    // Pixel Y is the value itself: the mouse at 58 is nearest to line 2.
    auto pixelY = [](int, double y) { return y; };
    const auto c = chart.ValuesAtCursor(kToday + 0.46, 58, pixelY);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->x, kToday + 0.50);
    EXPECT_EQ(c->heading, FormatDateTime("dd/mm - hh:nn", kToday + 0.5));
    EXPECT_EQ(chart.Table().Heading(kSigValue), c->heading);
    EXPECT_EQ(c->nearestLine, 2);
    EXPECT_EQ(chart.Table().Text(kSigValue, 1), "20");
    EXPECT_EQ(chart.Table().Text(kSigValue, 2), "60");
    EXPECT_EQ(chart.Table().Text(kSigValue, 3), "~");
    EXPECT_EQ(c->label, chart.Table().Text(kSigName, 2) + "=60");
    EXPECT_EQ(c->labelColour, chart.Line(2).Color());
    // The codec probe leaves the block's bytes alone.
    EXPECT_EQ(state->Image()[0], 20);

    // Equally near both neighbours: the point after wins.
    const auto mid = chart.ValuesAtCursor(kToday + 0.4375, 0, pixelY);
    ASSERT_TRUE(mid);
    EXPECT_DOUBLE_EQ(mid->x, kToday + 0.50);
}

TEST_F(MainChartTest, CursorWithoutLinesOfTwoPoints)
{
    Record(*state, kToday + 0.40, 10, 50);
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    // One point is not enough for a readout, even with the mouse exactly on its time.
    EXPECT_FALSE(chart.ValuesAtCursor(kToday + 0.4, 0, {}));
}

TEST_F(MainChartTest, ClosingTheSourceViewFallsBackToTheCurrentView)
{
    Record(*state, kToday + 0.40, 10, 50);
    Record(*otherState, kToday + 0.40, 1, 1);
    SetLine(1, 1, 1, 1, 1, 2);
    chart.SetCurrentView(&view);
    EXPECT_EQ(chart.Table().Block(1), otherState);
    // The tab goes first, because the chart asks tabCount and tabView while it resolves the lines
    // again. With one tab left, view number 2 no longer exists and the line falls back to the
    // current view.
    tabs.pop_back();
    chart.ForgetView(&other);
    EXPECT_EQ(chart.Table().Block(1), state);
    EXPECT_EQ(Ys(1), (std::vector<double>{10}));
    chart.ForgetView(&view);
    EXPECT_EQ(chart.CurrentView(), nullptr);
    EXPECT_EQ(chart.Line(1).Count(), 0);
    EXPECT_TRUE(chart.Table().Text(kSigName, 1).isEmpty());
}

} // namespace
} // namespace vz::testing

namespace vz::testing {
namespace {

// Records flagged as artefacts in the file are left out while artefact
// checking is on.
TEST_F(MainChartTest, ArtefactRecordsAreLeftOutWhileCheckingIsOn)
{
    auto image = [](uint8_t v) {
        QByteArray b(16, '\0');
        b[0] = char(v);
        return b;
    };
    // The file is written directly, since a record is flagged by the offset added to its time,
    // which Record does not do. The flagged one holds 99.
    ASSERT_TRUE(WriteAll(ArchiveFileName(*state, kToday),
                         MakeArchive(16, {{kToday + 0.1, image(1)},
                                          {kToday + 0.2 + kArtefactTimeOffset, image(99)},
                                          {kToday + 0.3, image(3)}})));
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    EXPECT_EQ(Ys(1), (std::vector<double>{1, 99, 3}));
    Ctx().Switches.mnOnTestArtefact = true;
    // The switch takes effect at loading, so the lines have to be read again.
    chart.LoadChartLines(view);
    EXPECT_EQ(Ys(1), (std::vector<double>{1, 3}));
    EXPECT_EQ(Xs(1), (std::vector<double>{kToday + 0.1, kToday + 0.3}));
}

TEST_F(MainChartTest, PollsOfTheCurrentViewOnTodayAddLiveValues)
{
    SetLine(1, 1, 1);
    chart.SetCurrentView(&view);
    Put(*state, {4, 0}, kNow);
    chart.ViewPolled(other); // not the current view
    EXPECT_EQ(chart.Line(1).Count(), 0);
    chart.ViewPolled(view);
    EXPECT_EQ(Ys(1), (std::vector<double>{4}));
    // The date is set directly, without DatePicked, so the line keeps its one point and the check
    // sees only whether the poll adds another.
    view.ViewDate = kToday - 3; // an archive day: the chart stays
    chart.ViewPolled(view);
    EXPECT_EQ(chart.Line(1).Count(), 1);
}

} // namespace
} // namespace vz::testing
