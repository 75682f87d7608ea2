// Archive charts: signal values read from archives the tests write, the
// statistics, the axis labels, the cursor, and the window's signal list with
// its profiles, rule states and the checks of what may be charted.
#include "vizirad/main/archive_chart.h"

#include "platform/grid/grid_file.h"
#include "platform/paths/paths.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "platform/chart/chart_view.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "platform/ini/ini_file.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>

namespace vz {
namespace {

using testing::ArchiveBlock;
using testing::ArchiveTest;

// Writes small archives, through the blocks or as raw bytes, and reads them back as points with
// ReadSignalPoints. The statistics, axis and cursor helpers are then checked on hand-made data,
// and last comes the window that combines them. Settings records go to a file per year and state
// records to a file per day, so the same dates exercise two ways of reading. Times are doubles
// counted in days: kJan is a midnight, and kJan - 1 + 0.5 is noon of the day before. Within the
// window, series 0 holds rule bars and signal k draws as series k.
const TDateTime kJan = EncodeDate(2023, 1, 10);

// Supplies the settings and state blocks and two short ways to archive a record. Both go through
// the live block, so after a save the block still holds the values and time saved last; a test
// that cares about the live image has to set it after its saves.
class ArchiveChartTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
    }
    // A settings record: column 1 parameter 1 = a, column 2 parameter 1 = b.
    void SaveSettings(TDateTime t, uint8_t a, uint8_t b = 0)
    {
        // The image runs column by column with two parameters in each, so column 2 parameter 1 is
        // byte 2, not byte 1.
        Put(*settings, {a, 0, b, 0}, t);
        settings->SaveToArchive();
    }
    void SaveState(TDateTime t, uint8_t v)
    {
        Fill(*state, v, t);
        state->SaveToArchive();
    }
};

// ---- Reading ----

TEST_F(ArchiveChartTest, YearBlocksGiveTheRecordsInsideThePeriodAcrossYears)
{
    // The period asked for below runs from 10 December 2022 to 10 January 2023 and so needs two
    // year files. Of the values 1 to 4, the first lies nine days too early and the last about
    // three weeks too late, which leaves 2 and 3.
    SaveSettings(EncodeDate(2022, 12, 1), 1);  // before the period
    SaveSettings(EncodeDate(2022, 12, 20), 2);
    SaveSettings(EncodeDate(2023, 1, 5), 3, 30);
    SaveSettings(EncodeDate(2023, 2, 1), 4);   // after it
    // Has to follow the saves, since they overwrite the live image. Four distinct bytes that no
    // record holds make any leftover of an archive record in the image visible.
    Put(*settings, {99, 98, 97, 96}, kJan); // what the block shows live
    settings->Modified = 1;

    const SignalPoints p = ReadSignalPoints(*settings, 1, 1, EncodeDate(2022, 12, 10), kJan);
    EXPECT_EQ(p.x, (std::vector<double>{EncodeDate(2022, 12, 20), EncodeDate(2023, 1, 5)}));
    EXPECT_EQ(p.y, (std::vector<double>{2, 3}));
    EXPECT_FALSE(p.cancelled);
    // Column 2 comes from the third byte of the image. The later start drops the December record,
    // whose column 2 is 0, and leaves the 30 of 5 January.
    const SignalPoints col2 = ReadSignalPoints(*settings, 2, 1, EncodeDate(2023, 1, 1), kJan);
    EXPECT_EQ(col2.y, (std::vector<double>{30}));

    // The live image is what it was.
    EXPECT_EQ(settings->Image()[0], 99);
    // Image, time, Modified mark and closed stream are checked together: charting a block must not
    // disturb what the monitor shows of it, nor make it look changed or leave its archive open.
    EXPECT_EQ(settings->Image()[3], 96);
    EXPECT_EQ(settings->DataTime, kJan);
    EXPECT_EQ(settings->Modified, 1);
    EXPECT_FALSE(settings->ArchiveStream);
}

// With daily archives the period is widened to whole days. The start is noon of kJan - 1, yet the
// record at 0.1 of that day is included; the records of the days before and after are not.
TEST_F(ArchiveChartTest, StateBlockReadsEveryRecordOfEachDay)
{
    SaveState(kJan - 2 + 0.5, 1);
    SaveState(kJan - 1 + 0.1, 2); // before the start time, but in its day
    SaveState(kJan - 1 + 0.9, 3);
    SaveState(kJan + 0.2, 4);
    SaveState(kJan + 1.2, 5); // a day after the end
    std::vector<TDateTime> days;
    // The callback runs per day here, not per record: three records are read, but two days are
    // reported. Returning true lets the reading go on.
    const SignalPoints p = ReadSignalPoints(*state, 1, 1, kJan - 1 + 0.5, kJan + 0.5, [&](TDateTime d) {
        days.push_back(d);
        return true;
    });
    EXPECT_EQ(p.y, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(days.size(), 2u);
}

TEST_F(ArchiveChartTest, ArtefactsAreSkippedWhileCheckingIsOn)
{
    // The file is written as raw bytes because an artefact is marked by its time, shifted by
    // kArtefactTimeOffset. The byte 0x63 is the 99 expected further down. The explicit length of 4
    // keeps the zero bytes, at which a plain literal would end.
    const QString name = ArchiveFileName(*settings, kJan);
    ASSERT_TRUE(WriteAll(name, MakeArchive(4, {{kJan - 3, QByteArray("\x01\0\0\0", 4)},
                                               {kJan - 2 + kArtefactTimeOffset, QByteArray("\x63\0\0\0", 4)},
                                               {kJan - 1, QByteArray("\x02\0\0\0", 4)}})));
    Ctx().Switches.mnOnTestArtefact = true;
    EXPECT_EQ(ReadSignalPoints(*settings, 1, 1, kJan - 5, kJan).y, (std::vector<double>{1, 2}));
    // With checking off, the shifted record counts as an ordinary one and keeps its place in the
    // file, between 1 and 2.
    Ctx().Switches.mnOnTestArtefact = false;
    EXPECT_EQ(ReadSignalPoints(*settings, 1, 1, kJan - 5, kJan).y, (std::vector<double>{1, 99, 2}));
}

TEST_F(ArchiveChartTest, CancelKeepsThePointsReadSoFar)
{
    for (int i = 1; i <= 5; ++i)
        SaveSettings(kJan - 10 + i, uint8_t(i));
    // The first call returns true and the second false. Two points come back, so the point that
    // was being reported when the user cancelled is kept. In a year file the callback follows the
    // records, unlike the daily reading above.
    int calls = 0;
    const SignalPoints p =
        ReadSignalPoints(*settings, 1, 1, kJan - 20, kJan, [&](TDateTime) { return ++calls < 2; });
    EXPECT_TRUE(p.cancelled);
    EXPECT_EQ(p.y, (std::vector<double>{1, 2}));
}

TEST_F(ArchiveChartTest, DamagedOrMissingArchivesGiveNoPoints)
{
    // Going back 400 days from 10 January 2023 reaches December 2021, so three year files are
    // looked for and none exists. That is an empty result, not an error.
    EXPECT_TRUE(ReadSignalPoints(*settings, 1, 1, kJan - 400, kJan).x.empty());
    // Two bytes cannot hold even one eight-byte time stamp, so the reader must give up before it
    // takes a record from the file.
    ASSERT_TRUE(WriteAll(ArchiveFileName(*settings, kJan), QByteArray("\x01\x02", 2)));
    EXPECT_TRUE(ReadSignalPoints(*settings, 1, 1, kJan - 5, kJan).x.empty());
}

// ---- Statistics, axes, cursor ----

TEST(ArchiveChartStats, TableOfSeries)
{
    // One row of the table: the series, whether statistics exist for it, and then the expected
    // figures, which are ignored when has is false.
    struct Case {
        std::vector<double> x, y;
        bool has;
        double max, maxTime, min, minTime, mean;
    };
    // At least two points are needed, so the empty and the one-point series give nothing. For 4,
    // 8, 6 at times 1, 2, 3 the maximum is 8 at time 2, the minimum 4 at time 1 and the mean 18 /
    // 3 = 6. The mean is taken over the points without weighing them by time: 7, 1, 7, 1 gives 16
    // / 4 = 4.
    const Case cases[] = {
        {{}, {}, false, 0, 0, 0, 0, 0},
        {{1}, {5}, false, 0, 0, 0, 0, 0},
        {{1, 2, 3}, {4, 8, 6}, true, 8, 2, 4, 1, 6},
        // Ties keep the first point.
        {{1, 2, 3, 4}, {7, 1, 7, 1}, true, 7, 1, 1, 2, 4},
        // Beyond the old fixed bounds of +-10000.
        {{1, 2}, {-20000, -30000}, true, -20000, 1, -30000, 2, -25000},
        {{1, 2}, {50000, 20000}, true, 50000, 1, 20000, 2, 35000},
    };
    for (const Case& c : cases) {
        const auto s = ComputeStats(c.x, c.y);
        ASSERT_EQ(s.has_value(), c.has) << c.x.size();
        // Keeps the checks below from reading an empty optional; that it is empty where expected
        // has just been asserted.
        if (!s)
            continue;
        EXPECT_EQ(s->max, c.max);
        EXPECT_EQ(s->maxTime, c.maxTime);
        EXPECT_EQ(s->min, c.min);
        EXPECT_EQ(s->minTime, c.minTime);
        EXPECT_DOUBLE_EQ(s->mean, c.mean);
        // The period is taken from the ends of x, which is why the points have to be in order of
        // time.
        EXPECT_EQ(s->firstTime, c.x.front());
        EXPECT_EQ(s->lastTime, c.x.back());
    }
}

TEST(ArchiveChartStats, GridTextsAndTheTimeOfZero)
{
    GridModel grid;
    grid.SetSize(kArxColumns, 2);
    const TDateTime t1 = EncodeDateTime(2023, 3, 5, 7, 8, 0);
    const TDateTime t2 = EncodeDateTime(2023, 3, 6, 9, 10, 0);
    // The maximum is 0 at t1 and the minimum -1.255 at t2, so one call covers both the cell left
    // without a time and the cell that shows one.
    WriteStats(grid, 2, ComputeStats(std::vector<double>{t1, t2}, std::vector<double>{0, -1.255}),
               "dd.mm hh:nn");
    EXPECT_EQ(grid.Text(kArxMax, 2), "0");
    EXPECT_EQ(grid.Text(kArxMaxTime, 2), "") << "a maximum of exactly 0 shows no time";
    // Compared with FormatFloat rather than a fixed text, so the check does not depend on the
    // decimal separator or on how -1.255 rounds to two places.
    EXPECT_EQ(grid.Text(kArxMin, 2), FormatFloat(u"0.##", -1.255));
    EXPECT_EQ(grid.Text(kArxMinTime, 2), "06.03 09:10");
    EXPECT_EQ(grid.Text(kArxPeriod, 2), "05.03 07:08-06.03 09:10");
    EXPECT_FALSE(grid.Text(kArxMean, 2).isEmpty());
    // The row still holds the texts of the first call, so this shows that missing statistics blank
    // the old cells rather than leave them. The loop relies on the columns from kArxMax to
    // kArxPeriod lying side by side.
    WriteStats(grid, 2, std::nullopt, "dd.mm hh:nn");
    for (int c = kArxMax; c <= kArxPeriod; ++c)
        EXPECT_EQ(grid.Text(c, 2), "") << c;
}

TEST(ArchiveChartAxis, OneAndAHalfDaysSwitchesTheLabels)
{
    // A span of exactly 1.5 days still has hour labels; just above it the labels become dates.
    // Increments are in days, so 1.0 / 24 is one hour and 1 is one day.
    const std::tuple<double, QString, double> cases[] = {
        {0.5, "hh:nn", 1.0 / 24}, {1.5, "hh:nn", 1.0 / 24}, {1.5001, "dd/mm/yy", 1}, {60, "dd/mm/yy", 1}};
    for (const auto& [span, format, inc] : cases) {
        const BottomAxisLabels l = LabelsForSpan(span);
        EXPECT_EQ(l.format, format) << span;
        EXPECT_DOUBLE_EQ(l.increment, inc) << span;
    }
}

TEST(ArchiveChartCursor, NearestPointAmongTheFirstTwentyLines)
{
    ChartModel model;
    // The bar covers time 100 itself, so if bars took part in the search the next check would find
    // series 0 instead of -1.
    model.AddSeries(SeriesKind::Gantt).AddBar(99.9, 100.1, 5); // never the cursor's
    EXPECT_EQ(FindCursorPoint(model, 100).series, -1);
    for (int k = 1; k <= 21; ++k)
        model.AddSeries(SeriesKind::Line);
    EXPECT_EQ(FindCursorPoint(model, 100).series, -1) << "no points";
    // Seen from 100, series 3 is 10 days away, series 5 is 4 days away and series 21 is right on
    // it. Since the search ends at series 20, series 5 wins.
    model.SeriesAt(3)->AddXY(90, 1);
    model.SeriesAt(5)->AddXY(104, 2);
    model.SeriesAt(21)->AddXY(100, 3); // series 21 is not considered
    CursorHit hit = FindCursorPoint(model, 100);
    EXPECT_EQ(hit.series, 5);
    EXPECT_EQ(hit.time, 104);
    // Equal distances: the point before wins.
    model.SeriesAt(2)->AddXY(96, 4);
    EXPECT_EQ(FindCursorPoint(model, 100).series, 2);
    // 50000 days or more away: no winner.
    ChartModel far;
    far.AddSeries(SeriesKind::Gantt);
    far.AddSeries(SeriesKind::Line).AddXY(0, 1);
    EXPECT_EQ(FindCursorPoint(far, 50000).series, -1);
    EXPECT_EQ(FindCursorPoint(far, 49999).series, 1);
}

TEST(ArchiveChartCursor, ValueTextsNearAndFar)
{
    ChartModel model;
    ChartSeries& s = model.AddSeries(SeriesKind::Line);
    // A series without points gives the same "~" as one whose nearest point is too far off.
    EXPECT_EQ(CursorValueText(s, 10), "~");
    s.AddXY(10, 1.256);
    s.AddXY(20, 3);
    EXPECT_EQ(CursorValueText(s, 11), FormatFloat(u"0.##", 1.256));
    // The reach is a little over one day on both sides: 1.09 days after a point still gives its
    // value and so does 1.05 days before one, while 1.1 days after the last point gives "~". At
    // 19.5 the nearer point is the one at 20, hence 3.
    EXPECT_EQ(CursorValueText(s, 11.09), FormatFloat(u"0.##", 1.256));
    EXPECT_EQ(CursorValueText(s, 19.5), "3");
    EXPECT_EQ(CursorValueText(s, 15.5), "~") << "nearest point 4.5 days away";
    EXPECT_EQ(CursorValueText(s, 21.1), "~");
    EXPECT_EQ(CursorValueText(s, 8.95), FormatFloat(u"0.##", 1.256));
}

TEST_F(ArchiveChartTest, ProfileNamesStayInTheViewsFolder)
{
    // Just the last part of the name is used, with either kind of slash as separator, so a name
    // from settings or a dialog cannot lead out of the views folder. Where nothing usable remains,
    // as with an empty name, ".." or "dir/", there is no path at all.
    EXPECT_EQ(ProfilePath("Профиль1.prf"), ViewsFolder() + "Профиль1.prf");
    EXPECT_EQ(ProfilePath("/elsewhere/a.prf"), ViewsFolder() + "a.prf");
    EXPECT_EQ(ProfilePath("..\\..\\b.prf"), ViewsFolder() + "b.prf");
    EXPECT_FALSE(ProfilePath("").has_value());
    EXPECT_FALSE(ProfilePath("..").has_value());
    EXPECT_FALSE(ProfilePath("dir/").has_value());
    EXPECT_TRUE(ViewsFolder().startsWith(ExeDir()));
    EXPECT_TRUE(ViewsFolder().endsWith("Виды/"));
}

// ---- The window ----

class FakePlotter : public RuleStatePlotter {
public:
    // Notes the rule number of each reset, so a test can check both how often tracking restarted
    // and for which rule.
    void ResetTracking(TBlock&, int rule) override { resets.push_back(rule); }
    void PlotStates(TBlock& ruleBlock, int, ChartSeries& series) override
    {
        // Relies on the state block being the first block of the controller. Its DataTime is the
        // time of the record being replayed, and each call adds one bar, so the number of bars
        // equals the number of records played.
        TBlock* state = ruleBlock.Owner->Blocks[0];
        series.AddBar(state->DataTime, state->DataTime + 0.01, 3, "r");
        ++plots;
    }
    std::vector<int> resets;
    int plots = 0;
};

// A window whose hooks are replaced by recorders, so that no dialog opens and warnings and
// messages can be compared. Its settings archive starts with three records, at kJan - 9, kJan - 8
// and kJan - 7: column 1 holds 10, 20, 30 and column 2 holds 1, 2, 3.
class ArchiveChartWindow : public ArchiveChartTest {
protected:
    void SetUp() override
    {
        ArchiveChartTest::SetUp();
        window = std::make_unique<TFGridGraf>();
        // Read anew on each call, so a test closes or reopens the controller just by changing
        // open.
        window->Hooks.views = [this] {
            return open ? std::vector<TFController*>{&view} : std::vector<TFController*>{};
        };
        window->Hooks.warning = [this](const QString& t) { warnings << t; };
        window->Hooks.showMessage = [this](const QString& t) { messages << t; };
        window->Hooks.hideMessage = [this] { ++hides; };
        window->Hooks.showMessage2 = [](const QString&) {};
        window->Hooks.cancelled = [] { return false; };
        // The period reaches from 30 days before kJan to the end of kJan itself, which takes in
        // the three records saved below.
        window->SetFinishDate(kJan);
        window->SetDaySum(30);
        for (int i = 1; i <= 3; ++i)
            SaveSettings(kJan - 10 + i, uint8_t(i * 10), uint8_t(i));
    }
    void TearDown() override
    {
        // Closing a window whose FirstShow is false writes its profile. Setting it back prevents
        // that write. The window then goes before the base TearDown, because its hooks refer to
        // this fixture and its view.
        window->FirstShow = true; // nothing saved on the way out
        window.reset();
        // The plotter is registered globally while the fake is local to its test, so the
        // registration has to be cleared before the next test runs.
        SetRuleStatePlotter(nullptr);
        ArchiveChartTest::TearDown();
    }
    // Takes a signal number counted from 1, not a grid row. Grid row 1 holds the headings, so
    // signal 1 stands in row 2.
    const QString& Cell(int col, int k) { return window->Grid().Text(col, ArxGridRow(k)); }

    std::unique_ptr<TFGridGraf> window;
    bool open = true;
    QStringList warnings;
    QStringList messages;
    int hides = 0;
};

TEST_F(ArchiveChartWindow, AddSignalFillsTheRowAndItsSeries)
{
    // The number 0 on the next line is a multiple of 1000 as well, so both calls are ignored
    // without a warning or a row.
    window->AddSignal(*settings, 1, 1000); // a multiple of 1000: no row
    window->AddSignal(*settings, 1, 0);
    EXPECT_EQ(window->SignalCount(), 0);

    window->AddSignal(*settings, 1, 1);
    ASSERT_EQ(window->SignalCount(), 1);
    // One signal gives two series because series 0 is there from the start for the rule bars.
    ASSERT_EQ(window->Chart().SeriesCount(), 2);
    EXPECT_EQ(Cell(kArxDrawn, 1), "1");
    EXPECT_EQ(window->Grid().Cell(kArxColor, 2).color, IndexColor(1));
    EXPECT_EQ(Cell(kArxWidth, 1), "2");
    EXPECT_EQ(Cell(kArxType, 1), "L");
    EXPECT_EQ(Cell(kArxController, 1), "Теплица");
    EXPECT_EQ(Cell(kArxBlock, 1), "1");
    EXPECT_EQ(Cell(kArxCol, 1), "1");
    EXPECT_EQ(Cell(kArxParam, 1), "1");
    QString caption;
    settings->CellCaption(1, 1, caption);
    EXPECT_EQ(Cell(kArxSignal, 1), caption);

    // The grid cells checked above and the series must agree: width 2 is the pen width, type L is
    // a stairs line, and the colour cell is the line's colour. The records 10, 20, 30 give the
    // mean 20.
    const ChartSeries& s = *window->Chart().SeriesAt(1);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Y(2), 30);
    EXPECT_EQ(s.Title(), "Теплица " + caption);
    EXPECT_TRUE(s.Stairs());
    EXPECT_EQ(s.PenWidth(), 2);
    EXPECT_EQ(s.Color(), IndexColor(1));
    EXPECT_EQ(s.Axis(), VertAxis::Left);
    EXPECT_EQ(Cell(kArxMax, 1), "30");
    EXPECT_EQ(Cell(kArxMin, 1), "10");
    EXPECT_EQ(Cell(kArxMean, 1), "20");
    // The top message named the signal and was hidden again.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages[0], "Теплица Построение - " + settings->Caption);
    EXPECT_EQ(hides, 1);
    // The headings follow the message table.
    EXPECT_EQ(window->Grid().Text(kArxColor, 1), "Цвет");
    EXPECT_EQ(window->Grid().Text(kArxController, 1), Msg(8));
    EXPECT_TRUE(window->Grid().ColHidden(kArxReserve));
    EXPECT_TRUE(window->Grid().ColHidden(kArxParam));
}

TEST_F(ArchiveChartWindow, TheFinishDayIsShownToItsEnd)
{
    // The finish date is a midnight, yet a record at 18:00 of that day belongs to the period. The
    // one at the next midnight does not, so the three records of the fixture become four.
    SaveSettings(kJan + 0.75, 70);
    SaveSettings(kJan + 1, 80); // the next day
    window->AddSignal(*settings, 1, 1);
    const ChartSeries& s = *window->Chart().SeriesAt(1);
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.X(3), kJan + 0.75);
}

TEST_F(ArchiveChartWindow, OneRecordShowsNoStatistics)
{
    // A day sum of 0 leaves the single day kJan - 8, which has one record. The line gets its
    // point, but statistics need two, so their cells stay empty.
    window->SetDaySum(0);
    window->SetFinishDate(kJan - 8);
    window->AddSignal(*settings, 1, 1);
    EXPECT_EQ(window->Chart().SeriesAt(1)->Count(), 1);
    EXPECT_EQ(Cell(kArxMax, 1), "");
    EXPECT_EQ(Cell(kArxPeriod, 1), "");
}

TEST_F(ArchiveChartWindow, DeletingAMiddleRowKeepsTheOthersWithTheirLines)
{
    window->AddSignal(*settings, 1, 1);
    window->AddSignal(*settings, 2, 1);
    window->AddSignal(*settings, 1, 2);
    // Kept before the deletion, since afterwards the third signal is found as series 2.
    const QString third = window->Chart().SeriesAt(3)->Title();
    // Row and series go together. Signal 3, which is column 1 parameter 2, moves up to place 2 in
    // the grid and in the chart, so the rule that signal k is series k still holds.
    window->DeleteRow(2);
    ASSERT_EQ(window->SignalCount(), 2);
    ASSERT_EQ(window->Chart().SeriesCount(), 3);
    EXPECT_EQ(Cell(kArxCol, 2), "1");
    EXPECT_EQ(Cell(kArxParam, 2), "2");
    EXPECT_EQ(window->Chart().SeriesAt(2)->Title(), third);
    EXPECT_EQ(window->Chart().SeriesAt(1)->Y(0), 10);
    // Both numbers lie outside the signals 1 to 2 and are ignored.
    window->DeleteRow(0); // the heading row is no signal
    window->DeleteRow(7);
    EXPECT_EQ(window->SignalCount(), 2);
}

TEST_F(ArchiveChartWindow, SignalOfAClosedControllerKeepsItsRowWithoutPoints)
{
    window->AddSignal(*settings, 1, 1);
    window->AddSignal(*settings, 2, 1);
    open = false;
    // The series of a closed controller stay in the chart without points. Dropping them would
    // shift the numbers of the signals after them, and the row is what lets the next Rebuild find
    // the signal again.
    window->Rebuild();
    ASSERT_EQ(window->Chart().SeriesCount(), 3);
    EXPECT_EQ(window->SignalCount(), 2);
    EXPECT_EQ(window->Chart().SeriesAt(1)->Count(), 0);
    EXPECT_EQ(window->Chart().SeriesAt(2)->Count(), 0);
    open = true;
    window->Rebuild();
    EXPECT_EQ(window->Chart().SeriesAt(2)->Count(), 3);
}

TEST_F(ArchiveChartWindow, ProfileRoundTrip)
{
    window->AddSignal(*settings, 1, 1);
    window->AddSignal(*settings, 2, 1);
    // A click on the type cell switches signal 2 from stairs to a straight line. Together with the
    // colour of signal 1 and the axis of signal 2, this gives the profile settings that differ
    // from the defaults.
    window->GridClick(kArxType, ArxGridRow(2)); // straight line
    window->Hooks.chooseColor = [](int32_t) { return std::optional<int32_t>(0x123456); };
    window->GridClick(kArxColor, ArxGridRow(1));
    window->Grid().EditText(kArxAxis, ArxGridRow(2), "1");
    ASSERT_TRUE(window->SaveProfile("Мой.prf"));
    EXPECT_TRUE(FileExists(ViewsFolder() + "Мой.prf"));
    EXPECT_EQ(window->ArchiveProfileName, "Мой.prf");
    // After saving, the status shows the name as it was given; after loading, further down, it
    // shows the full path.
    EXPECT_EQ(window->StatusText(), "Профиль: Мой.prf");

    TFGridGraf other;
    other.Hooks = window->Hooks;
    ASSERT_TRUE(other.LoadProfile("Мой.prf"));
    // Keeps this second window from writing a profile of its own when it goes out of scope.
    other.FirstShow = true;
    EXPECT_EQ(other.StatusText(), "Профиль: " + ViewsFolder() + "Мой.prf");
    EXPECT_EQ(other.DaySumValue(), 30);
    EXPECT_EQ(other.FinishDateValue(), kJan);
    ASSERT_EQ(other.SignalCount(), 2);
    ASSERT_EQ(other.Chart().SeriesCount(), 3);
    EXPECT_EQ(other.Grid().Cell(kArxColor, ArxGridRow(1)).color, 0x123456);
    // The line colour also becomes the font colour of the signal's row, so loading has to restore
    // both.
    EXPECT_EQ(other.Grid().EffectiveFont(kArxController, ArxGridRow(1)).color, 0x123456);
    EXPECT_EQ(other.Chart().SeriesAt(1)->Color(), 0x123456);
    EXPECT_FALSE(other.Chart().SeriesAt(2)->Stairs());
    EXPECT_EQ(other.Chart().SeriesAt(2)->Axis(), VertAxis::Right);
    EXPECT_EQ(other.Chart().SeriesAt(2)->Count(), 3);
    EXPECT_TRUE(other.Grid().ColHidden(kArxBlock));
    EXPECT_EQ(other.Grid().Text(kArxParam, ArxGridRow(2)), "1");
}

TEST_F(ArchiveChartWindow, MissingOrDamagedProfileShowsNoneAndKeepsTheList)
{
    window->AddSignal(*settings, 1, 1);
    EXPECT_FALSE(window->LoadProfile("nothing.prf"));
    EXPECT_EQ(window->StatusText(), "Профиль: none");
    EXPECT_EQ(window->SignalCount(), 1);

    // An empty file, one that is no grid, one that breaks off after its size line, and one that is
    // complete but has a size of 4 and 2. Each must be refused before the current list is touched,
    // which is why rows, series and points are counted again every time.
    const QByteArray damaged[] = {"", "junk", "VZGRID\t1\nSize\t18\t3\n", "VZGRID\t1\nSize\t4\t2\nEnd\n"};
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(WriteAll(ViewsFolder() + "bad.prf", bytes));
        EXPECT_FALSE(window->LoadProfile("bad.prf")) << bytes.toStdString();
        EXPECT_EQ(window->StatusText(), "Профиль: none");
        EXPECT_EQ(window->SignalCount(), 1);
        EXPECT_EQ(window->Chart().SeriesCount(), 2);
        EXPECT_EQ(window->Chart().SeriesAt(1)->Count(), 3);
    }
    // Both names end in "..", for which ProfilePath gives no path, so loading and saving fail
    // without reaching a file.
    EXPECT_FALSE(window->LoadProfile("../../etc/passwd/.."));
    EXPECT_FALSE(window->SaveProfile(".."));
}

TEST_F(ArchiveChartWindow, FirstShowLoadsTheProfileAndClosingSavesIt)
{
    window->AddSignal(*settings, 1, 1);
    window->ArchiveProfileName = "first.prf";
    ASSERT_TRUE(window->SaveProfile("first.prf"));
    auto next = std::make_unique<TFGridGraf>();
    next->Hooks = window->Hooks;
    next->ArchiveProfileName = "first.prf";
    // The first show loads the profile named in ArchiveProfileName and clears FirstShow. The name
    // therefore has to be set before this call, and from here on closing the window saves.
    next->ShowFor(nullptr);
    EXPECT_FALSE(next->FirstShow);
    EXPECT_EQ(next->SignalCount(), 1);
    next->AddSignal(*settings, 2, 1);
    next.reset(); // saves on the way out
    TFGridGraf third;
    third.Hooks = window->Hooks;
    ASSERT_TRUE(third.LoadProfile("first.prf"));
    EXPECT_EQ(third.SignalCount(), 2);
}

TEST_F(ArchiveChartWindow, ShowForChartsTheGridsCurrentCell)
{
    GridModel grid;
    BlockToGrid(settings, grid);
    // The grid has a heading row and a heading column, so cell (3, 2) is column 2, parameter 1.
    grid.SetCurrent(3, 2); // column 2, parameter 1
    // No window is passed: the call has to reach the one the fixture has made, whose list is
    // checked next.
    ShowArchiveChartFor(grid);
    ASSERT_EQ(window->SignalCount(), 1);
    EXPECT_EQ(Cell(kArxCol, 1), "2");
    EXPECT_EQ(Cell(kArxParam, 1), "1");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(warnings.isEmpty());

    grid.SetCurrent(3, 1); // the heading row: nothing
    window->ShowFor(&grid);
    EXPECT_EQ(window->SignalCount(), 1);
}

TEST_F(ArchiveChartWindow, AGridCellDroppedOnTheChartOrListIsCharted)
{
    GridModel grid;
    BlockToGrid(settings, grid);
    for (QWidget* target : {static_cast<QWidget*>(&window->Chart1()),
                            window->GridArx().viewport()}) {
        // The events hold a plain pointer to the data, so it has to live until both have been
        // sent.
        std::unique_ptr<QMimeData> mime(MakeGridCellMime(grid, 3, 3)); // column 2, parameter 2
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
    // The same cell was dropped on both targets and gives two rows: a signal already in the list
    // is not refused.
    ASSERT_EQ(window->SignalCount(), 2);
    EXPECT_EQ(Cell(kArxCol, 2), "2");
    EXPECT_EQ(Cell(kArxParam, 2), "2");

    // Anything else is not taken.
    QMimeData text;
    text.setText("x");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event afterwards could have been accepted by the window
    // alone.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&window->Chart1(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ArchiveChartWindow, BlocksThatCannotBeChartedWarn)
{
    // This grid has a size and a current cell but was not filled from a block, so there is nothing
    // to chart and the user is told so.
    GridModel unfilled;
    unfilled.SetSize(3, 3);
    unfilled.SetCurrent(2, 2);
    window->ShowFor(&unfilled);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Эта таблица на графике не строится. Построение отменено!");

    settings->Flags |= kBlockNoChart;
    GridModel grid;
    BlockToGrid(settings, grid);
    grid.SetCurrent(2, 2);
    window->ShowFor(&grid);
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_EQ(window->SignalCount(), 0);
}

TEST_F(ArchiveChartWindow, RuleStatesNeedDailyArchives)
{
    FakePlotter plotter;
    SetRuleStatePlotter(&plotter);
    // Two records on kJan - 2 and one on kJan - 1: three to plot, spread over two day files.
    SaveState(kJan - 2 + 0.3, 1);
    SaveState(kJan - 2 + 0.6, 2);
    SaveState(kJan - 1 + 0.5, 3);
    ArchiveBlock& rules = AddBlock({.shortName = "Прав", .flags = kBlockRuleStates});
    ChartSeries& gantt = *window->Chart().SeriesAt(0);

    Ctx().Switches.mnHotArchive = false;
    // The finish date comes before the start date in the arguments. With daily archives switched
    // off the call returns false without plotting and without a warning.
    EXPECT_FALSE(window->PlotRuleStates(view, 0, gantt, kJan, kJan - 5));
    EXPECT_EQ(plotter.plots, 0);
    EXPECT_TRUE(warnings.isEmpty());

    Ctx().Switches.mnHotArchive = true;
    EXPECT_TRUE(window->PlotRuleStates(view, 0, gantt, kJan, kJan - 5));
    EXPECT_EQ(plotter.plots, 3);
    EXPECT_EQ(gantt.Count(), 3);
    // Reset for each day with records, and once at the end.
    EXPECT_EQ(plotter.resets, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(messages.back(), "Построение - Теплица : " + rules.Caption);

    // The period lies before all records, so the user is warned. The three bars drawn before are
    // gone too: an old result must not stay under a period that has no data.
    EXPECT_FALSE(window->PlotRuleStates(view, 3, gantt, kJan - 20, kJan - 30));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Теплица " + rules.Caption + " - За указанный период данных нет");
    EXPECT_EQ(gantt.Count(), 0);

    // From the block table editor: the rule block's grid plots into series 0.
    GridModel grid;
    BlockToGrid(&rules, grid);
    grid.SetCurrent(2, 2);
    window->SetFinishDate(kJan);
    // Five days back from kJan take in both days with records. The bars go to series 0, and a rule
    // block adds no row to the signal list.
    window->SetDaySum(5);
    window->ShowFor(&grid);
    EXPECT_EQ(window->Chart().SeriesAt(0)->Count(), 3);
    EXPECT_EQ(window->SignalCount(), 0);
}

TEST_F(ArchiveChartWindow, SignalListClicksAndEdits)
{
    window->AddSignal(*settings, 1, 1);
    ChartSeries& s = *window->Chart().SeriesAt(1);
    const int r = ArxGridRow(1);
    window->GridClick(kArxType, r);
    EXPECT_EQ(Cell(kArxType, 1), "/");
    EXPECT_FALSE(s.Stairs());
    window->GridClick(kArxType, r);
    EXPECT_EQ(Cell(kArxType, 1), "L");
    EXPECT_TRUE(s.Stairs());

    // Editing a cell acts on the line at once: "0" switches it off, the width sets the pen, and
    // "1" moves it to the right axis. These values are also what leaving the row has to restore
    // below.
    window->Grid().EditText(kArxDrawn, r, "0");
    EXPECT_FALSE(s.Active());
    window->Grid().EditText(kArxWidth, r, "4");
    EXPECT_EQ(s.PenWidth(), 4);
    window->Grid().EditText(kArxAxis, r, "1");
    EXPECT_EQ(s.Axis(), VertAxis::Right);

    // Hovering shows the line wide and on; leaving puts the row's looks back.
    window->HoverRow(r);
    EXPECT_EQ(s.PenWidth(), 5);
    EXPECT_TRUE(s.Active());
    // Inverting some bits of the grid's background gives a highlight that differs from it whatever
    // the background is. kGridKeepColor, checked after leaving, means the row has no colour of its
    // own.
    EXPECT_EQ(window->Grid().Row(r).color, window->Grid().Color() ^ 0x303030);
    window->HoverRow(-1);
    EXPECT_EQ(s.PenWidth(), 4);
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(window->Grid().Row(r).color, kGridKeepColor);

    // A cancelled colour dialog changes nothing.
    window->Hooks.chooseColor = [](int32_t) { return std::optional<int32_t>(); };
    window->GridClick(kArxColor, r);
    EXPECT_EQ(s.Color(), IndexColor(1));
}

TEST_F(ArchiveChartWindow, CursorFillsTheValueColumn)
{
    window->AddSignal(*settings, 1, 1);
    window->AddSignal(*settings, 2, 1);
    // The chart needs a size and a finished layout before a time can be turned into a place on it.
    window->Chart1().resize(600, 400);
    window->Chart1().Sync();
    // The time is passed in and out: 2.2 days after kJan - 10 snaps to the record at 2 days. That
    // time goes into the heading cell of the value column, and the rows show 20 and 2, the values
    // of that record.
    double time = kJan - 10 + 2.2;
    EXPECT_GE(window->Cursor(time), 0);
    EXPECT_EQ(time, kJan - 10 + 2);
    EXPECT_EQ(window->Grid().Text(kArxValue, 1), FormatDateTime(u"dd/mm-hh:nn", time));
    EXPECT_EQ(Cell(kArxValue, 1), "20");
    EXPECT_EQ(Cell(kArxValue, 2), "2");
    // A point of the first line far from the others: the second line has
    // nothing near it.
    window->Chart().SeriesAt(1)->AddXY(kJan + 100, 5);
    // The nearest point of all is the new one at kJan + 100, so the time snaps there. The last
    // record of signal 2 is at kJan - 7, which is 107 days away, so its cell shows "~" rather than
    // an old value.
    double lonely = kJan + 99;
    EXPECT_GE(window->Cursor(lonely), 0);
    EXPECT_EQ(lonely, kJan + 100);
    EXPECT_EQ(Cell(kArxValue, 1), "5");
    EXPECT_EQ(Cell(kArxValue, 2), "~");
}

TEST_F(ArchiveChartWindow, MouseOverThePlotShowsTheCursorLabels)
{
    window->AddSignal(*settings, 1, 1);
    window->resize(900, 600);
    window->show();
    window->Chart1().Sync();
    const QRectF plot = window->Chart1().PlotArea();
    ASSERT_FALSE(plot.isEmpty());
    const double t = kJan - 8;
    // The mouse is placed 0.1 days to the right of the record with value 20. The heading must show
    // the time of the record, not that of the mouse.
    const QPointF at(window->Chart1().PixelX(t + 0.1), plot.center().y());
    window->MouseOverChart(at);
    EXPECT_TRUE(window->LTime().isVisibleTo(window.get()));
    EXPECT_TRUE(window->LVal().isVisibleTo(window.get()));
    EXPECT_TRUE(window->LVal().text().startsWith("  "));
    EXPECT_EQ(window->Grid().Text(kArxValue, 1), FormatDateTime(u"dd/mm-hh:nn", t));
    EXPECT_EQ(Cell(kArxValue, 1), "20");
    // Outside the plot both labels hide.
    window->MouseOverChart(QPointF(1, 1));
    EXPECT_FALSE(window->LTime().isVisibleTo(window.get()));
    EXPECT_FALSE(window->LVal().isVisibleTo(window.get()));
}

TEST_F(ArchiveChartWindow, SignalTreeListsTheArchiveBlocksOfViews)
{
    Ctx().ControllerListChanged = true;
    Ctx().ViziradName = "ПК";
    // Filling the tree answers a change of the controller list, so it also clears the flag that
    // reported one.
    window->FillTree();
    EXPECT_FALSE(Ctx().ControllerListChanged);
    ASSERT_EQ(window->Tree().rowCount(), 1);
    EXPECT_EQ(window->Tree().item(0)->text(), "ПК");
    // A plain controller has no PC-side archive block: nothing under the root.
    EXPECT_EQ(window->Tree().item(0)->rowCount(), 0);

    // A leaf chosen adds its signal.
    settings->AddToTree(window->Tree());
    QStandardItem* blockNode = window->Tree().item(0)->child(0);
    ASSERT_NE(blockNode, nullptr);
    QStandardItem* colNode = blockNode->child(0);
    ASSERT_NE(colNode, nullptr);
    QStandardItem* leaf = colNode->child(1);
    ASSERT_NE(leaf, nullptr);
    window->TreeChosen(leaf->index());
    ASSERT_EQ(window->SignalCount(), 1);
    EXPECT_EQ(Cell(kArxCol, 1), "1");
    EXPECT_EQ(Cell(kArxParam, 1), "2");
}

TEST_F(ArchiveChartTest, ColoursOfTheChartAndCursorLabelsFromScreenIni)
{
    ChartModel stored;
    stored.SetName("Chart1");
    ChartColours colours = CurrentChartColours(stored);
    colours.StartColor = 0x102030;
    colours.BottomAxis = 0x00AA00;
    ApplyChartColours(stored, colours);
    {
        // The colours must be on disk before the window is made, because it takes them up while it
        // is being constructed.
        IniFile ini(ScreenIniPath());
        ASSERT_TRUE(SaveChartColors(stored, ini));
        ASSERT_TRUE(ini.Save());
    }
    TFGridGraf window;
    EXPECT_EQ(window.Chart().Look().gradient.startColor, 0x102030);
    EXPECT_EQ(window.Chart().Axis(AxisId::Bottom).labelColor, 0x00AA00);
    // The second copy of the monitor reads its own section.
    Ctx().ViewerCopy = 1;
    TFGridGraf second;
    EXPECT_NE(second.Chart().Look().gradient.startColor, 0x102030);
}

TEST_F(ArchiveChartWindow, DepthAndMenuHooks)
{
    // A depth of 5 gives a chart with depth and a depth of 1 a flat one.
    window->SetDepth(5);
    EXPECT_TRUE(window->Chart().Look().view3D);
    window->SetDepth(1);
    EXPECT_FALSE(window->Chart().Look().view3D);

    QString printed;
    window->Hooks.printChart = [&](ChartView&, const QString& title) { printed = title; };
    window->PrintCharts();
    EXPECT_EQ(printed, "Архив");

    bool firstHiddenDuringExport = false;
    // Looks at the column from inside the hook, the one moment at which it is hidden. After the
    // export it must be visible again, as the list on screen uses the same grid.
    window->Hooks.exportGrid = [&](GridModel& g) { firstHiddenDuringExport = g.ColHidden(kArxDrawn); };
    window->MenuExport();
    EXPECT_TRUE(firstHiddenDuringExport);
    EXPECT_FALSE(window->Grid().ColHidden(kArxDrawn));

    QString filter;
    // Stands in for the file dialog: it keeps the filter it was offered and returns a full path,
    // which the menu command then saves to.
    window->Hooks.saveDialog = [&](const QString&, const QString&, const QString& f) {
        filter = f;
        return ViewsFolder() + "menu.prf";
    };
    window->MenuSaveProfile();
    EXPECT_EQ(filter, "Профиль(*.prf)|*.prf");
    EXPECT_TRUE(FileExists(ViewsFolder() + "menu.prf"));
}

} // namespace
} // namespace vz
