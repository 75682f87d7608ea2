// The daily climate statistics of the 714 block set, computed from a state
// archive written through the real archive engine in a program folder of
// its own.
#include "platform/text/format.h"
#include "platform/chart/chart_view.h"
#include "platform/chart/chart_math.h"
#include "platform/chart/chart_model.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/climview_views.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>
#include "vizirad/views/climate/tests/test_climate_support.h"

namespace vz::testing {
namespace {

class Climate714ArchiveTest : public ClimateTest {
protected:
    void SetUp() override
    {
        ClimateTest::SetUp();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(0)));
        BlockFileHooks() = {};
    }
    void TearDown() override
    {
        views_.clear();
        BlockFileHooks() = {};
        ClimateTest::TearDown();
    }

    ClimateTestView& Make714(uint8_t zones)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("T714");
        view->Id = {1, 0, 0, zones, 'C', 0, 0};
        view->NetNumber = 1;
        clim714::CreateClimate714Blocks(*view, *view);
        views_.push_back(std::move(view));
        return *views_.back();
    }

    static void PutBE(TBlock& b, size_t at, int16_t value)
    {
        b.Image()[at] = uint8_t(uint16_t(value) >> 8);
        b.Image()[at + 1] = uint8_t(uint16_t(value) & 0xFF);
    }

    // One state record: air temperature of both zones, controller clock and
    // accumulated sun, with sunrise at 6:00 and sunset at 20:00.
    void StateRecord(ClimateTestView& v, TDateTime time, int16_t air1, int16_t air2, int16_t sun)
    {
        TBlock& s = *v.Blocks[0];
        PutBE(s, 42, 360);
        PutBE(s, 44, 1200);
        PutBE(s, 66, int16_t(MinuteOfTheDay(time)));
        PutBE(s, 46, sun);
        PutBE(s, 72 + 2, air1);
        PutBE(s, 72 + 346 + 2, air2);
        s.DataTime = time;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }

    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
};

const TDateTime kMar1 = EncodeDate(2023, 3, 1);
const TDateTime kMar2 = EncodeDate(2023, 3, 2);

TEST_F(Climate714ArchiveTest, DayStatisticsOverTheSevenSignalsOfBothZones)
{
    ClimateTestView& v = Make714(2);
    auto& arx = static_cast<clim714::TBlArx714&>(*v.ClimateArchive);
    ClimateEnv().SmoothFactor = 0;
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 1500, 900);
    StateRecord(v, kMar1 + 14.0 / 24, 2400, 1700, 500);
    StateRecord(v, kMar1 + 22.0 / 24, 1600, 1300, 0);
    PutBE(*v.Blocks[0], 72 + 2, 1234);
    v.Blocks[0]->DataTime = kMar2 + 0.5;

    ASSERT_TRUE(arx.ComputeDay(kMar1));
    // The view keeps its live state data.
    EXPECT_EQ(v.Blocks[0]->Image()[72 + 3], 1234 & 0xFF);
    EXPECT_DOUBLE_EQ(v.Blocks[0]->DataTime, kMar2 + 0.5);

    EXPECT_DOUBLE_EQ(arx.DataTime, kMar1 + 1 - 1.0 / 1440);
    EXPECT_EQ(arx.RecordCount(), 3);
    EXPECT_EQ(arx.DayCount(), 2);
    EXPECT_EQ(arx.SunSum(), 500); // only records after noon count
    // Signal 2 is the air temperature (state row 21).
    EXPECT_NEAR(arx.Stat(1, 2, 1), 20.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 2), 22.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 3), 16.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 4), 24.0, 1e-9);
    EXPECT_NEAR(arx.Stat(1, 2, 5), kMar1 + 14.0 / 24, 1e-9);
    EXPECT_NEAR(arx.Stat(2, 2, 1), 15.0, 1e-9);
    EXPECT_NEAR(arx.Stat(2, 2, 6), 15.0, 1e-9);
    const QString air = v.Blocks[0]->ParamDef(21)->Name;
    EXPECT_TRUE(Text(arx, 0, 5 + 11).startsWith(air + QLatin1Char(' '))) << Text(arx, 0, 16).toStdString();

    // A day without state records is not computed.
    EXPECT_FALSE(arx.ComputeDay(kMar2));
}

TEST_F(Climate714ArchiveTest, CatchUpArchivesTheMissingDaysOncePerDay)
{
    ClimateTestView& v = Make714(1);
    auto& arx = static_cast<clim714::TBlArx714&>(*v.ClimateArchive);
    arx.DataTime = kMar1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);
    StateRecord(v, kMar1 + 10.0 / 24, 2000, 0, 0);
    clock.Set(kMar2 + 0.5);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
    arx.DailyUpdate(clock.Now());
    EXPECT_EQ(InspectArchive(ArchiveFileName(arx, kMar1), arx.DataSize).records, 2);
}

TEST_F(Climate714ArchiveTest, EachComputedEnergyDayIsQueuedForTheWebClient)
{
    RecordingViewHost host;
    ScopedViewHost hostInstalled{host};
    TFClimat714 view;
    view.CtrName = QStringLiteral("T714");
    view.Setup(TControllerId{1, 0, 0, 2, 'C', 0, 0});
    auto& energy = static_cast<TNewArxPC_VQ&>(*view.EnergyArchive);
    energy.DataTime = kMar1 - 1.0 / 1440;
    energy.SetValid(true);
    SaveBlockToArchive(energy);
    TBlock& s = *view.Blocks[0];
    for (double hour : {10.0, 14.0, 22.0}) {
        PutBE(s, 42, 360);
        PutBE(s, 44, 1200);
        PutBE(s, 66, int16_t(hour * 60));
        for (int z = 0; z < 2; ++z) {
            PutBE(s, size_t(72 + 346 * z + 2), int16_t(2000 + 100 * z));
            PutBE(s, size_t(72 + 346 * z + 5), 7000);
        }
        s.DataTime = kMar1 + hour / 24;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }
    QStringList shown;
    ClimateEnv().ShowTopMessage = [&shown](const QString& t) { shown << t; };
    clock.Set(kMar2 + 0.5);
    energy.DailyUpdate(clock.Now());

    ASSERT_EQ(host.webEvents.size(), 1u);
    EXPECT_DOUBLE_EQ(host.webEvents[0].time, kMar1 + 1 - 1.0 / 1440);
    const QString line = clim714::EnergyWebDayLine(energy, 'C');
    EXPECT_FALSE(line.isEmpty());
    EXPECT_EQ(host.webEvents[0].event, line);
    // ";TTZZZRRR;value;" for each cell: type 67, zones 11 and 12.
    const QRegularExpression cell(QStringLiteral("^(;67(011|012)(00[4-9]|01[0-2]|01[7-9]|02[0-2]|02[7-9]);[^;]+;)+$"));
    EXPECT_TRUE(cell.match(line).hasMatch()) << line.toStdString();
    // The top message names the block, never a date.
    for (const QString& t : shown)
        EXPECT_EQ(t, energy.Caption);

    // An archive view queues nothing.
    host.webEvents.clear();
    energy.LastUpdate = 0;
    view.DataDir = home.path();
    energy.DailyUpdate(clock.Now());
    EXPECT_TRUE(host.webEvents.empty());
}

TEST_F(Climate714ArchiveTest, TheChartPlotsArchivedCellsOnItsEightSeries)
{
    TFClimat714 view;
    view.CtrName = QStringLiteral("T714");
    view.Setup(TControllerId{1, 0, 0, 2, 'C', 0, 0});
    view.resize(1000, 700);
    TBlock& s = *view.Blocks[0];
    ClimateEnv().SmoothFactor = 0;
    for (int k = 0; k < 3; ++k) {
        PutBE(s, 72 + 2, int16_t(2000 + 100 * k)); // zone 1 air temperature
        PutBE(s, 72 + 346 + 2, int16_t(1500));
        s.DataTime = kMar1 + (10.0 + k) / 24;
        s.SetValid(true);
        SaveBlockToArchive(s);
    }
    PutBE(s, 72 + 2, 1234); // the live value stays
    ASSERT_NE(view.Chart1Model, nullptr);
    ASSERT_EQ(view.Chart1Model->SeriesCount(), 8);
    EXPECT_EQ(view.ChartSeriesIndex(), 0);

    // The day: one with an archive is taken; one without is refused with a
    // warning and the picker goes back to today.
    view.DateChar->setDate(ToQDate(kMar1));
    EXPECT_TRUE(view.DateCharChange(kMar1));
    view.DateChar->setDate(ToQDate(kMar2 + 5));
    EXPECT_FALSE(view.DateCharChange(kMar2 + 5));
    ASSERT_FALSE(files.warnings.isEmpty());
    EXPECT_EQ(files.warnings.back(), Msg(15) + " " + FormatDateTime(u"dddddd", kMar2 + 5));
    EXPECT_EQ(view.DateChar->date(), ToQDate(clock.Now()));

    // The picker answers when a day chosen in its calendar closes it, not
    // when its text loses focus.
    const qsizetype warned = files.warnings.size();
    view.DateChar->setDate(ToQDate(kMar2 + 5));
    emit view.DateChar->editingFinished();
    EXPECT_EQ(files.warnings.size(), warned);
    QCalendarWidget* calendar = view.DateChar->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    calendar->window()->show();
    emit calendar->clicked(ToQDate(kMar2 + 4));
    EXPECT_FALSE(calendar->window()->isVisible());
    ASSERT_EQ(files.warnings.size(), warned + 1);
    EXPECT_EQ(files.warnings.back(), Msg(15) + " " + FormatDateTime(u"dddddd", kMar2 + 4));
    EXPECT_EQ(view.DateChar->date(), ToQDate(clock.Now()));
    view.DateChar->setDate(ToQDate(kMar1));

    // A leaf of the tree: zone 1's air temperature, on the second series.
    QStandardItem* leaf = nullptr;
    std::function<void(QStandardItem*)> find = [&](QStandardItem* node) {
        for (int r = 0; r < node->rowCount() && !leaf; ++r) {
            QStandardItem* c = node->child(r);
            if (TreeNodeData(*c) == (1u | 21u << 16))
                leaf = c;
            else
                find(c);
        }
    };
    find(view.TreeModel->item(0));
    ASSERT_NE(leaf, nullptr);
    view.TreeView1->setCurrentIndex(leaf->index());
    EXPECT_EQ(view.ChartSeriesIndex(), 1);
    ChartSeries& first = *view.Chart1Model->SeriesAt(1);
    ASSERT_EQ(first.Count(), 3);
    EXPECT_DOUBLE_EQ(first.X(2), kMar1 + 12.0 / 24);
    EXPECT_NEAR(first.Y(2), 22.0, 1e-9);
    QString caption;
    view.ColumnCaption(1, 21, caption);
    EXPECT_EQ(first.Title(), caption + s.ParamDef(21)->Name);
    EXPECT_EQ(s.Image()[72 + 3], 1234 & 0xFF) << "the view keeps its live data";
    // Times of day under the ticks, and a legend entry for the charted
    // series only.
    EXPECT_EQ(AxisLabel(view.Chart1Model->Axis(AxisId::Bottom), kMar1 + 10.5 / 24), "10:30");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(view.Chart1Model->SeriesAt(i)->Look().showInLegend, i == 1) << i;

    // The next plot (zone 2) takes the next series.
    view.PlotCell(21, 2);
    EXPECT_EQ(view.ChartSeriesIndex(), 2);
    EXPECT_NEAR(view.Chart1Model->SeriesAt(2)->Y(0), 15.0, 1e-9);

    // The time under the pointer.
    view.show();
    view.Chart1->Sync();
    const QRectF area = view.Chart1->PlotArea();
    ASSERT_FALSE(area.isEmpty());
    const QPointF middle = area.center();
    view.Chart1MouseMove(middle);
    EXPECT_EQ(view.LTimeChart->text(), FormatDateTime(u"ddddd t", view.Chart1->XAt(middle.x())));

    // Printing after the printer set-up, none when it is cancelled.
    const QString pdf = home.filePath(QStringLiteral("chart.pdf"));
    view.PrintSetup = [&pdf](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    EXPECT_TRUE(view.TBPrintClick());
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    view.PrintSetup = [](QPrinter&) { return false; };
    EXPECT_FALSE(view.TBPrintClick());

    // Clearing empties every series and starts again at the second.
    view.TBClearClick();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(view.Chart1Model->SeriesAt(i)->Count(), 0);
        EXPECT_EQ(view.Chart1Model->SeriesAt(i)->Title(), " ");
        EXPECT_FALSE(view.Chart1Model->SeriesAt(i)->Look().showInLegend) << i;
    }
    view.PlotCell(21, 1);
    EXPECT_EQ(view.ChartSeriesIndex(), 1);
}

} // namespace
} // namespace vz::testing
