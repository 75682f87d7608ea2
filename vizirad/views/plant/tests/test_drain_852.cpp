// The drain 852 view: the day's drain pulse counter kept for the
// controller, the sensor calibrations with their range check, the computed
// rows and the window refreshed offscreen.
#include "vizirad/views/plant/drain_852.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QFrame>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

using namespace drain852;

class Drain852 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        SetMixerHost(&host);
        view = std::make_unique<TFDrain852>();
        view->SetName(QStringLiteral("Дренаж 852"));
        view->Setup(TControllerId{});
    }
    void TearDown() override
    {
        view.reset();
        SetMixerHost(nullptr);
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    static void Put(TBlock& b, int pos, uint16_t v)
    {
        b.Image()[size_t(pos)] = uint8_t(v);
        b.Image()[size_t(pos) + 1] = uint8_t(v >> 8);
    }
    static uint16_t Get(TBlock& b, int pos) { return uint16_t(b.Image()[size_t(pos)] | b.Image()[size_t(pos) + 1] << 8); }
    QString Txt(TBlock& b, int col, int row)
    {
        QString t;
        b.Value(kModeFormat, col, row, t);
        return t;
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MemoryMixerHost host;
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 0, 10, 0)};
    ScopedClock scopedClock{clock};
    std::unique_ptr<TFDrain852> view;
};

TEST_F(Drain852, BlocksOfTheView)
{
    EXPECT_EQ(view->TypeName, QStringLiteral("Drain852"));
    EXPECT_EQ(view->SwapBytes, 1);
    EXPECT_EQ(view->ConfigByValue, 1);
    EXPECT_EQ(view->ConfigBlock, view->Blocks[1]);
    EXPECT_EQ(view->Blocks[0]->WriteLen, 50);
    EXPECT_EQ(view->Blocks[1]->ReadLen, 5);
    EXPECT_TRUE(view->OrgBlock->IsAlias());
    EXPECT_EQ(view->CalibrBlock->ParamCount, 11);
    EXPECT_EQ(view->CalibrBlock->ParamDef(1)->Name, QStringLiteral("Водонасыщение субстрата"));
    EXPECT_EQ(view->CalibrBlock->ParamDef(3)->Index, 4);
    EXPECT_EQ(view->PCArchiveBlock->ParamCount, 9);
    EXPECT_EQ(view->PCArchiveBlock->DataSize, 68);
}

TEST_F(Drain852, AfterMidnightTheCounterIsClearedUntilTheControllerReportsZero)
{
    THotDrain852& hot = *view->HotBlock;
    hot.SetValid(true);
    Put(hot, 40, 5);
    hot.PostRead();
    EXPECT_EQ(hot.PulseResetPending, 3);
    EXPECT_EQ(hot.DayPulses, 0);
    EXPECT_EQ(Get(hot, 40), 0);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);

    // The controller still counts: the clear is sent again.
    Put(hot, 40, 6);
    hot.PostRead();
    EXPECT_EQ(services.requests.size(), 2u);

    // It reports 0: the clear is done and counting goes on.
    Put(hot, 40, 0);
    hot.PostRead();
    EXPECT_EQ(hot.PulseResetPending, 0);
    EXPECT_EQ(services.requests.size(), 2u);
    Put(hot, 40, 9);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 9);
    EXPECT_EQ(services.requests.size(), 2u);

    // Fewer pulses than the view counted: the view's count goes back.
    Put(hot, 40, 4);
    hot.PostRead();
    EXPECT_EQ(hot.DayPulses, 9);
    EXPECT_EQ(Get(hot, 40), 9);
    EXPECT_EQ(services.requests.size(), 3u);
}

TEST_F(Drain852, CalibrationWithRangeCheck)
{
    THotDrain852& hot = *view->HotBlock;
    TCalibr& cal = *view->CalibrBlock;
    hot.SetValid(true);
    cal.SetValid(true);
    // Sensor 4 is state row 9 "EC дренажа" (0..10 mS), raw input at 2.
    Put(hot, 2, 3000); // 300.0 mV
    EXPECT_EQ(Txt(*view->OrgBlock, 1, 4), QStringLiteral("300 mV"));
    Put(cal, 6, 100);        // voltage 1: 100 mV (row 4 at 6)
    Put(cal, 66, 0);         // reference 1
    Put(cal, 126, 500);      // voltage 2: 500 mV
    Put(cal, 186, 400);      // reference 2: 4,00 mS
    EXPECT_EQ(Txt(cal, 6, 4), QStringLiteral("2"));
    EXPECT_EQ(Cells().CellArtefact, 0);
    EXPECT_EQ(Txt(cal, 5, 4), QStringLiteral("300 mV"));
    Ctx().Switches.mnOnTestArtefact = true;
    Put(cal, 186, 6000);     // reference 2: 60 mS -> 30, above 10
    EXPECT_EQ(Txt(cal, 6, 4), QStringLiteral("? 30"));
    EXPECT_EQ(Cells().CellArtefact, 1);
    EXPECT_EQ(Cells().CellNoData, 3);
    EXPECT_EQ(Cells().CellColor, ErrorCellColor);
    Put(cal, 126, 100);      // equal voltages
    EXPECT_EQ(Txt(cal, 6, 4), QStringLiteral("~"));
}

TEST_F(Drain852, ComputedRows)
{
    THotDrain852& hot = *view->HotBlock;
    TBlock& cfg = *view->ConfigBlock;
    hot.SetValid(true);
    cfg.SetValid(true);
    hot.DataTime = clock.Now();
    Put(cfg, 18, 10);   // plants for drain
    Put(cfg, 20, 1000); // 100.0 ml per drain pulse
    Put(cfg, 14, 10);   // plants irrigated
    cfg.Image()[16] = 2; // 2 l per meter pulse
    Put(hot, 104, 3);   // row 19: 3 meter pulses
    Put(hot, 44, 900);  // raw drain interval
    hot.DayPulses = 12;
    hot.Compute();
    EXPECT_EQ(Txt(hot, 1, 1), QStringLiteral("120 мл")); // 12 x 100 / 10
    EXPECT_EQ(Txt(hot, 1, 2), QStringLiteral("600 мл")); // 3 x 2 x 1000 / 10
    EXPECT_EQ(Txt(hot, 1, 3), QStringLiteral("20 %"));
    EXPECT_EQ(Txt(hot, 1, 4), QStringLiteral("2 л/час")); // 100 x 180 / 900 / 10
    Put(hot, 44, 20000);
    hot.Compute();
    EXPECT_EQ(Txt(hot, 1, 4), QStringLiteral("0 л/час"));
}

TEST_F(Drain852, WindowRefreshesOffscreen)
{
    view->RefreshView();
    EXPECT_TRUE(view->FPZone->isHidden());
    EXPECT_GT(view->xHotGrid->RowCount(), 25);
}

} // namespace
} // namespace vz
