#pragma once
// A climate view without a window for the block tests: the controller model
// with the climate fields, zone captions as the climate views give them,
// and a fixture that starts every test from clean shared state.
#include "platform/text/datetime.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/tests/test_block_support.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climate_state.h"

#include <memory>
#include <random>

namespace vz::testing {

class ClimateTestView : public TFController, public ClimateViewFields {
public:
    ~ClimateTestView() override { FreeBlocks(); }

    // Empty for one zone, for column 0 and the controller-wide rows; else
    // "Зона n".
    void ColumnCaption(int32_t col, int32_t param, QString& text) override
    {
        if (col == 0 && param == 0)
            text = DisplayName();
        else if (ZoneCount < 2 || col <= 0 || (param >= 1 && param <= 20))
            text.clear();
        else
            text = QStringLiteral("Зона ") + QString::number(col);
    }

    THotClimate& State() { return *static_cast<THotClimate*>(Blocks[0]); }
    TNetMeteo_VQ& Net() { return *static_cast<TNetMeteo_VQ*>(NetMeteoBlock); }
};

class ClimateTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        ResetClimateShared();
        ResetSunTimes();
        ResetTrends();
        Ctx().ViziradState = kStateRunning;
    }
    void TearDown() override
    {
        views_.clear();
        ResetClimateShared();
        ResetSunTimes();
        ResetTrends();
        BlockTest::TearDown();
    }

    // A live climate view of `zones` zones with its block set; the state
    // block is valid and read now.
    ClimateTestView& MakeView(const QString& name, uint8_t zones = 3, bool v864 = false)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = name;
        view->Id = {uint8_t(v864 ? 4 : 1), 0, 0, zones, 'E', 0, 0};
        view->NetNumber = 1;
        CreateClimateBlocks(*view, *view, v864);
        view->State().SetValid(true);
        view->State().DataTime = Clock::Now();
        views_.push_back(std::move(view));
        return *views_.back();
    }

    // HandClimList over the views made so far.
    void ListViews()
    {
        std::vector<TFController*> tabs;
        for (auto& v : views_)
            tabs.push_back(v.get());
        BuildHandClimList(tabs);
    }

    // Sets a 16-bit value low byte first, as the climate images hold them.
    static void PutLE(TBlock& b, size_t at, int16_t value)
    {
        b.Image()[at] = uint8_t(uint16_t(value) & 0xFF);
        b.Image()[at + 1] = uint8_t(uint16_t(value) >> 8);
    }

    static QString Text(TBlock& b, int32_t col, int32_t row)
    {
        QString t;
        b.Value(kModeFormat, col, row, t);
        return t;
    }
    static double Number(TBlock& b, int32_t col, int32_t row)
    {
        QString t;
        return b.Value(kModeFormat, col, row, t);
    }

    // Over an image of random bytes, the status byte SensorFlags gives every
    // cell is the one a whole read of the cell leaves; the count of cells
    // with a status byte.
    static int ExpectSensorFlagsAsRead(THotClimate& s, uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint8_t& b : s.Image())
            b = uint8_t(random());
        int sensors = 0;
        for (int32_t r = 1; r <= s.ParamCount; ++r) {
            for (int32_t z = 1; z <= s.ColCount; ++z) {
                CellSensorFlags() = 0;
                QString text;
                try {
                    s.Value(kModeFormat, z, r, text);
                } catch (const std::exception&) {
                }
                const uint8_t read = CellSensorFlags();
                EXPECT_EQ(s.SensorFlags(z, r), read) << "row " << r << " zone " << z;
                sensors += read != 0 ? 1 : 0;
            }
        }
        return sensors;
    }

    std::vector<std::unique_ptr<ClimateTestView>> views_;
};

} // namespace vz::testing
