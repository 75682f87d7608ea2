// The 714 block set over invented images: wire order and sizes by zone
// count, the state rows (zone records, computed rows, absent sensors), the
// computed calibration and tolerance rows, the strategy limits, the
// control header and the manual-control edit buffer.
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/views/climate/climate714_tables.h"
#include "vizirad/views/climate/climview714_blocks.h"
#include "vizirad/views/climate/tests/test_climate_support.h"
#include "vizirad/core/view_base.h"

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

using namespace vz::clim714;

// The fixture keeps the views it builds in views_ as owning pointers. A test may hold the
// reference Make714 returns while further views are built, because growing the list moves the
// pointers and not the views.
class Climate714Blocks : public ClimateTest {
protected:
    // The model number sits in the fourth byte of Id and settles the zone count, so a test asks
    // for two zones by passing model 2. id1 is the first byte, which decides the byte order flag
    // and the size of the configuration block.
    ClimateTestView& Make714(uint8_t model, uint8_t id1 = 1)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("T714");
        view->Id = {id1, 0, 0, model, 'C', 0, 0};
        view->NetNumber = 1;
        // Id has to be filled in before this call, since the block sizes come from it. The view is
        // passed twice because the function takes it in two roles.
        CreateClimate714Blocks(*view, *view);
        // Slots without a block hold null. The others are marked valid by hand, as no controller
        // is there to fill them.
        for (TBlock* b : view->Blocks)
            if (b)
                b->SetValid(true);
        view->Blocks[0]->DataTime = Clock::Now();
        views_.push_back(std::move(view));
        return *views_.back();
    }

    // Writes a word high byte first: 2130 is 0x0852, so 0x08 goes to `at` and 0x52 to the byte
    // after it. The cast to uint16_t comes before the shift so that a negative value is split by
    // its bit pattern. Nothing checks the range, so at + 1 must lie inside the image.
    static void PutBE(TBlock& b, size_t at, int16_t value)
    {
        b.Image()[at] = uint8_t(uint16_t(value) >> 8);
        b.Image()[at + 1] = uint8_t(uint16_t(value) & 0xFF);
    }
};

// The status byte of a sensor cell, as the journal reads it, is the byte
// the table's own read of the cell leaves, for every zone count.
TEST_F(Climate714Blocks, SensorFlagsAreWhatAReadOfTheCellLeaves)
{
    for (uint8_t zones : {1, 2, 4}) {
        SCOPED_TRACE(int(zones));
        // Block 0 is the state block for each of these models, which the static cast relies on.
        auto& s = static_cast<THotClimate&>(*Make714(zones).Blocks[0]);
        EXPECT_GT(ExpectSensorFlagsAsRead(s, 714), 0);
    }
}

TEST_F(Climate714Blocks, BlockSetInWireOrderWithSizesByZoneCount)
{
    struct Case {
        uint8_t model;
        int zones;
    };
    // Models 0 and 5 are here because their number is not their zone count: both must come out as
    // one zone.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{5, 1}}) {
        SCOPED_TRACE(c.model);
        ClimateTestView& v = Make714(c.model);
        const int z = c.zones;
        EXPECT_EQ(v.ZoneCount, z);
        EXPECT_EQ(v.SwapBytes, 0);
        // Fifteen sensors for each zone and eleven for the whole controller: 26 rows with one
        // zone, 41 with two, 71 with four.
        const int rows = 15 * z + 11;
        // With two zones the sizes that depend on the zone count are 89 for control, 412 for
        // calibration, 194 for mechanisms and 328 for tolerances. The calibration figure is a
        // leading word plus ten bytes a sensor: 2 + 10 * 41 = 412.
        const std::vector<int> sizes = {1456, 42 * z + 5, 150 * z + 112, 600, 56, 97 * z, 144, 287,
                                        8 * rows, 1456, 288, 2472, 2888, 896, 320};
        for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(v.Blocks[i], nullptr);
            EXPECT_EQ(v.Blocks[i]->Index, i);
            EXPECT_EQ(v.Blocks[i]->DataSize, sizes[i]);
        }
        EXPECT_EQ(v.Blocks[sizes.size()], nullptr); // the rule block is not ours
        // One row more than there are sensors: the last row is the frequency held in the leading
        // word.
        EXPECT_EQ(v.Blocks[2]->ParamCount, 15 * z + 12);
        EXPECT_EQ(v.Blocks[8]->ParamCount, rows);
        EXPECT_EQ(v.Blocks[8]->ColStride, 2 * rows);
        // Each zone takes two columns here, its state and then its setting, so zone 2 owns columns
        // 3 and 4.
        EXPECT_EQ(v.Blocks[9]->ColCount, 2 * z);
        EXPECT_EQ(v.ConfigBlock, v.Blocks[6]);
        EXPECT_EQ(v.HandModeBlock, v.Blocks[9]);
        EXPECT_EQ(v.NetMeteoBlock, v.Blocks[10]);
        EXPECT_EQ(v.ClimateArchive, v.Blocks[11]);
        EXPECT_EQ(v.EnergyArchive, v.Blocks[12]);
        EXPECT_EQ(v.Blocks[14]->ColCount, 4);
        EXPECT_EQ(v.Blocks[14]->ShortName, QStringLiteral("Расчеты"));
        EXPECT_EQ(v.Blocks[13]->Caption, QStringLiteral("Источники тепла и СО2"));
        EXPECT_EQ(v.Blocks[12]->ShortName, QStringLiteral("Энергетика"));
        // The manual block is an alias: it has the size of the state block, 1456 bytes, and reads
        // that block's image, but writes back just kManualBytes of it.
        EXPECT_TRUE(v.Blocks[9]->IsAlias());
        EXPECT_EQ(v.Blocks[9]->WriteLen, kManualBytes);
    }
}

TEST_F(Climate714Blocks, Id1Sixteen_SwapsBytesAndDoublesTheConfiguration)
{
    // 20 stands beside 16 to show that the swap hangs on the exact value and not on a threshold: a
    // larger id1 gives the plain 144 bytes again.
    for (const auto& [id1, swap, size] : {std::tuple{16, 1, 288}, {1, 0, 144}, {20, 0, 144}}) {
        SCOPED_TRACE(id1);
        ClimateTestView& v = Make714(2, uint8_t(id1));
        EXPECT_EQ(v.SwapBytes, swap);
        EXPECT_EQ(v.ConfigBlock->DataSize, size);
    }
}

TEST_F(Climate714Blocks, FourZoneCalibrationAndToleranceImagesEndExactly)
{
    ClimateTestView& v = Make714(4);
    EXPECT_EQ(v.Blocks[2]->DataSize, 712);
    // Last sensor: record 12 + 14 + 45 = 71, bytes 702..711.
    SensorRow s;
    // Row 15 * 4 + 11 = 71 is the last sensor row. The frequency row, 72, follows it and has no
    // record.
    ASSERT_TRUE(SensorOfRow(15 * 4 + 11, 4, s));
    EXPECT_EQ(s.Record, 71);
    EXPECT_EQ(TCalSens_VQ::RecordStart(s.Record) + 10, 712);
    // Eight bytes for each of the 71 sensors, so the tolerance image also ends with the last
    // sensor.
    EXPECT_EQ(v.Blocks[8]->DataSize, 568);
}

TEST_F(Climate714Blocks, SensorRowsRunSensorMajorByZone)
{
    struct Case {
        int row, zones, record, zone, stateRow;
    };
    // Rows 1 to 11 are controller-wide and have zone 0. After them the rows go sensor by sensor
    // with the zones side by side, while the records go zone by zone. With two zones, row 13 is
    // the second zone of the first sensor, so its record is 11 + 15 + 1 = 27 and its state row is
    // 21; row 14 is the next sensor of zone 1, record 13. With one zone the row and the record are
    // the same number.
    for (const Case c : {Case{1, 2, 1, 0, 1}, Case{11, 2, 11, 0, 11}, Case{12, 2, 12, 1, 21},
                         Case{13, 2, 27, 2, 21}, Case{14, 2, 13, 1, 22}, Case{41, 2, 41, 2, 35},
                         Case{12, 1, 12, 1, 21}, Case{26, 1, 26, 1, 35}}) {
        SCOPED_TRACE(c.row);
        SensorRow s;
        ASSERT_TRUE(SensorOfRow(c.row, c.zones, s));
        EXPECT_EQ(s.Record, c.record);
        EXPECT_EQ(s.Zone, c.zone);
        EXPECT_EQ(s.StateRow, c.stateRow);
    }
    SensorRow s;
    // Row 0 is the caption and row 42 is the frequency row of a two-zone controller, so neither
    // yields a sensor.
    EXPECT_FALSE(SensorOfRow(0, 2, s));
    EXPECT_FALSE(SensorOfRow(42, 2, s));
}

TEST_F(Climate714Blocks, StateZoneRowsAndControllerWideRows)
{
    ClimateTestView& v = Make714(2);
    TBlock& state = *v.Blocks[0];
    // Row 39 held air temperature of zone 2, high byte first: 21.30.
    PutBE(state, 72 + 346 + 55, 2130);
    // The byte written is 72 shared bytes, 346 for zone 1's record and the row's offset 55. Zone 1
    // must still read zero below, which shows that the column picks the record.
    EXPECT_DOUBLE_EQ(Number(state, 2, 39), 21.3);
    EXPECT_DOUBLE_EQ(Number(state, 1, 39), 0);
    // Rows 12..20 exist only in column 1.
    PutBE(state, 46, 1234);
    EXPECT_DOUBLE_EQ(Number(state, 1, 12), 1234);
    EXPECT_EQ(Text(state, 2, 12), QString());
    // Column 0 holds the row names. The table counts from zero, so row 39 is entry 38.
    EXPECT_EQ(Text(state, 0, 39), QString::fromUtf8(Climate714StateTable()[38].Name));
}

TEST_F(Climate714Blocks, ComputedRowsReadBigEndianWords)
{
    ClimateTestView& v = Make714(2);
    TBlock& state = *v.Blocks[0];
    const int rec = 72 + 346; // zone 2
    PutBE(state, size_t(rec + 2), 2000); // 20.00 °C
    PutBE(state, size_t(rec + 5), 7000); // 70.00 %
    PutBE(state, size_t(rec + 8), 1800); // leaf 18.00 °C
    struct Case {
        int row;
        int32_t expected;
    };
    // The expected values come from the same climate functions, so what is tested is the choice of
    // words and their byte order, not the formulas. Row 47 pairs the leaf temperature with the
    // humidity of the air, unlike row 46.
    for (const Case c : {Case{45, AbsHumidity(2000, 7000)}, Case{46, HumidityDeficit(2000, 7000)},
                         Case{47, HumidityDeficit(1800, 7000)}, Case{48, DewPoint(2000, 7000)}}) {
        SCOPED_TRACE(c.row);
        // A Kind of 1 or more marks a computed row; without this check a changed table could leave
        // the test comparing a stored word.
        ASSERT_GE(Climate714StateTable()[size_t(c.row - 1)].Kind, 1);
        EXPECT_NEAR(Number(state, 2, c.row), c.expected / 100.0, 1e-9);
    }
}

TEST_F(Climate714Blocks, MissingCalibrationPortMakesTheStateRowAbsent)
{
    ClimateTestView& v = Make714(2);
    auto& state = static_cast<clim714::THot_VQ&>(*v.Blocks[0]);
    auto& cal = static_cast<clim714::TCalSens_VQ&>(*v.Blocks[2]);
    // Row 21 (air temperature) names sensor 1: zone 2 uses record 11 + 1 + 15.
    ASSERT_EQ(Climate714StateTable()[20].Cfg, -1);
    // Zone 2's air sensor is record 11 + 15 + 1 = 27, starting at byte 262, and zone 1's is record
    // 12, at byte 112. The port number is byte 8 of a record, and port 0 means that no sensor is
    // connected.
    const int zone2Rec = TCalSens_VQ::RecordStart(27);
    const int zone1Rec = TCalSens_VQ::RecordStart(12);
    cal.Image()[size_t(zone1Rec + 8)] = 3;
    cal.Image()[size_t(zone2Rec + 8)] = 0;
    EXPECT_TRUE(cal.SensorPresent(1, 21));
    EXPECT_FALSE(cal.SensorPresent(2, 21));
    // ParamState gives 2 for an absent sensor. The state block learns this from the calibration
    // block, so the two must belong to the same view.
    EXPECT_NE(state.ParamState(1, 21), 2);
    EXPECT_EQ(state.ParamState(2, 21), 2);
    // Without valid calibration data every sensor counts as present.
    cal.SetValid(false);
    EXPECT_TRUE(cal.SensorPresent(2, 21));
    EXPECT_NE(state.ParamState(2, 21), 2);
}

TEST_F(Climate714Blocks, CalibrationCellsByPortNumber)
{
    ClimateTestView& v = Make714(1);
    TBlock& cal = *v.Blocks[2];
    // Row 1: record 1 at byte 2, an analog input on port 3.
    const int r1 = TCalSens_VQ::RecordStart(1);
    // The first record starts at byte 2 because the frequency word comes before it.
    ASSERT_EQ(r1, 2);
    cal.Image()[size_t(r1 + 8)] = 3;
    cal.Image()[size_t(r1 + 9)] = 5;
    PutBE(cal, size_t(r1 + 0), 1500); // voltage 1
    PutBE(cal, size_t(r1 + 2), 2500); // voltage 2
    // On an analog port, columns 1 and 2 are the port and the byte after it, and columns 4 and 6
    // are the two voltage words. The identity and correction columns stay empty.
    EXPECT_DOUBLE_EQ(Number(cal, 1, 1), 3);
    EXPECT_DOUBLE_EQ(Number(cal, 2, 1), 5);
    EXPECT_DOUBLE_EQ(Number(cal, 4, 1), 1500);
    EXPECT_DOUBLE_EQ(Number(cal, 6, 1), 2500);
    EXPECT_EQ(Text(cal, 7, 1), QString());
    EXPECT_EQ(Text(cal, 8, 1), QString());

    // Row 2: a sensor with an identity number on port 12.
    const int r2 = TCalSens_VQ::RecordStart(2);
    // The eight bytes that carry voltages in an analog record carry the identity number here, so
    // the port decides how they are read. The steps of 30 give each byte its own value and show
    // the padding to three digits.
    for (int k = 0; k < 8; ++k)
        cal.Image()[size_t(r2 + k)] = uint8_t(k * 30);
    cal.Image()[size_t(r2 + 8)] = 12;
    cal.Image()[size_t(r2 + 9)] = 15;
    EXPECT_EQ(Text(cal, 7, 2), QStringLiteral("000-030-060-090-120-150-180-210"));
    // The correction is stored in tenths: 15 shows as 1.5, and the entry 2.3 below is stored as
    // 23.
    EXPECT_EQ(Text(cal, 8, 2), Format("%3.1f", 1.5));
    EXPECT_EQ(Text(cal, 3, 2), QString());
    QString id = QStringLiteral("001-002-003-004-005-006-007-255");
    cal.Value(kModeParse, 7, 2, id);
    EXPECT_EQ(cal.Image()[size_t(r2)], 1);
    EXPECT_EQ(cal.Image()[size_t(r2 + 7)], 255);
    QString fix = Format("%3.1f", 2.3);
    cal.Value(kModeParse, 8, 2, fix);
    EXPECT_EQ(cal.Image()[size_t(r2 + 9)], 23);
}

TEST_F(Climate714Blocks, CalibrationRejectsMalformedIdentityWithoutChangingTheRecord)
{
    ClimateTestView& v = Make714(1);
    TBlock& cal = *v.Blocks[2];
    const int r2 = TCalSens_VQ::RecordStart(2);
    // Port 12 makes this a record with an identity number, so that column 7 accepts entries at
    // all.
    cal.Image()[size_t(r2 + 8)] = 12;
    // Too few groups, a group that does not fit a byte, and groups that are not numbers. The
    // second text is the telling one: its first seven groups are good, so the parser has to check
    // the last before it stores any of them.
    for (const char* bad : {"1-2-3", "001-002-003-004-005-006-007-300", "a-b-c-d-e-f-g-h"}) {
        SCOPED_TRACE(bad);
        QString t = QString::fromUtf8(bad);
        EXPECT_ANY_THROW(cal.Value(kModeParse, 7, 2, t));
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(cal.Image()[size_t(r2 + k)], 0);
    }
}

TEST_F(Climate714Blocks, CalibrationCaptionsAndFrequencyRow)
{
    ClimateTestView& v = Make714(2);
    TBlock& cal = *v.Blocks[2];
    EXPECT_EQ(Text(cal, 1, 0), Msg(263));
    EXPECT_EQ(Text(cal, 6, 0), Msg(268));
    EXPECT_EQ(Text(cal, 7, 0), QStringLiteral("Номер"));
    EXPECT_EQ(Text(cal, 8, 0), QStringLiteral("Поправка"));
    const QString air = QString::fromUtf8(Climate714StateTable()[20].Name);
    // Rows of zone sensors carry the zone before the name, and controller-wide rows such as row 1
    // have the bare name.
    EXPECT_EQ(Text(cal, 0, 13), QStringLiteral("Зона 2 ") + air);
    EXPECT_EQ(Text(cal, 0, 1), QString::fromUtf8(Climate714StateTable()[0].Name));
    const int last = 15 * 2 + 12;
    EXPECT_EQ(Text(cal, 0, last), QStringLiteral("Для Порта N1 частота на 1000 мВ"));
    // The frequency is the word at byte 0, ahead of the first record, although its row is the
    // last. It fills column 1 and leaves the others empty.
    PutBE(cal, 0, 4000);
    EXPECT_DOUBLE_EQ(Number(cal, 1, last), 4000);
    EXPECT_EQ(Text(cal, 2, last), QString());
}

TEST_F(Climate714Blocks, ToleranceColumnsAreTheWordsInReverseOrder)
{
    ClimateTestView& v = Make714(2);
    TBlock& lev = *v.Blocks[8];
    // Row 13: sensor 0 of zone 2, index 11 + 15 = 26.
    const int at = 8 * 26;
    PutBE(lev, size_t(at + 0), 3000); // column 4, upper alarm
    PutBE(lev, size_t(at + 6), 500);  // column 1, lower alarm
    const auto& air = Climate714StateTable()[20];
    // The expected 30.0 and 5.0 rest on this format dividing the word by 100.
    ASSERT_EQ(air.Format, 11);
    EXPECT_DOUBLE_EQ(Number(lev, 4, 13), 30.0);
    EXPECT_DOUBLE_EQ(Number(lev, 1, 13), 5.0);
    EXPECT_EQ(Text(lev, 1, 0), Msg(279));
    EXPECT_EQ(Text(lev, 4, 0), Msg(276));
    EXPECT_EQ(Text(lev, 0, 13), QStringLiteral("Зона 2 ") + QString::fromUtf8(air.Name));
}

TEST_F(Climate714Blocks, StrategyValuesOutsideTheLimitsAreStoredBack)
{
    ClimateTestView& v = Make714(1);
    TBlock& s = *v.Blocks[4];
    struct Case {
        int row, col;
        int8_t raw;
        double shown;
    };
    // The lower limit differs by cell: 0 becomes 1 in row 2, column 1, while column 2 of that row
    // goes down to -50. The value 40 is within its limits and must come through unchanged.
    for (const Case c : {Case{1, 1, 120, 100}, Case{2, 1, 0, 1}, Case{2, 2, -60, -50},
                         Case{3, 3, 40, 40}, Case{8, 3, 51, 50}}) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
        // A row is seven signed bytes: row 8, column 3 is byte 7 * 7 + 2 = 51.
        const size_t pos = size_t(7 * (c.row - 1) + c.col - 1);
        s.Image()[pos] = uint8_t(c.raw);
        // Reading the cell is what corrects the image, so the check of the stored byte has to come
        // after this one.
        EXPECT_DOUBLE_EQ(Number(s, c.col, c.row), c.shown);
        EXPECT_EQ(int8_t(s.Image()[pos]), int8_t(c.shown));
    }
    EXPECT_EQ(Text(s, 1, 0), Msg(294));
    EXPECT_EQ(Text(s, 0, 0), v.DisplayName());
}

TEST_F(Climate714Blocks, ControlAndMechanismCellsByZone)
{
    ClimateTestView& v = Make714(2);
    TBlock& control = *v.Blocks[1];
    const auto& row1 = Climate714ControlTable()[0];
    // Zone 2, row 1: after the 5-byte header and one 42-byte record.
    control.Image()[size_t(5 + 42 + row1.Index)] = 0;
    PutBE(control, size_t(5 + 42 + row1.Index), 8000);
    QString t;
    // Just the returned number is used, and it is compared with zero rather than a fixed value, so
    // the test does not depend on the scale of the row.
    const double v2 = control.Value(kModeFormat, 2, 1, t);
    EXPECT_NE(v2, 0);
    EXPECT_DOUBLE_EQ(Number(control, 1, 1), 0);
    EXPECT_EQ(Text(control, 2, 0), QStringLiteral("Зона 2"));

    TBlock& mech = *v.Blocks[5];
    EXPECT_EQ(Text(mech, 0, 0), v.DisplayName());
    EXPECT_EQ(Text(mech, 1, 0), QStringLiteral("Зона 1"));
}

TEST_F(Climate714Blocks, ManualSettingsReadTheBlocksBytesAndStatesTheSharedImage)
{
    ClimateTestView& v = Make714(2);
    auto& hand = static_cast<clim714::THandMode_VQ&>(*v.Blocks[9]);
    TBlock& state = *v.Blocks[0];
    const auto& row1 = Climate714HandTable()[0];
    // The first manual row must start at the manual part of the zone record; the offsets used
    // below depend on it.
    ASSERT_EQ(row1.Index, kManualOffset);
    state.Image()[size_t(72 + 346 + row1.Index)] = 1; // zone 2 state
    // The selected zone is shared state that the block looks up, so it is set before the caption
    // cell is read.
    SelectedZone() = 2;
    // Column 0 of the caption row picks the selected zone's tail.
    Text(hand, 0, 0);
    // 710 in all: 72 shared bytes, zone 1's record of 346, and 292 bytes into the record of zone
    // 2.
    EXPECT_EQ(hand.WriteOffset, 72 + 292 + 346);
    EXPECT_DOUBLE_EQ(Number(hand, 4, 1), 1); // zone 2 setting: the same bytes
    // The table editor lays the operator's setting over the image.
    std::vector<uint8_t> laid(hand.Data().begin(), hand.Data().end());
    laid[size_t(72 + 346 + row1.Index)] = 0;
    const BytesInPlace typed(hand, std::move(laid));
    EXPECT_DOUBLE_EQ(Number(hand, 3, 1), 1); // zone 2 state: the shared image
    EXPECT_DOUBLE_EQ(Number(hand, 4, 1), 0); // zone 2 setting: as typed
    EXPECT_EQ(Text(hand, 3, 0), QStringLiteral("Зона 2 ") + Msg(249));
    EXPECT_EQ(Text(hand, 4, 0), QStringLiteral("Зона 2 ") + Msg(248));
    // Rows past the zone record read nothing.
    EXPECT_EQ(Text(hand, 2, 48), QString());
}

TEST_F(Climate714Blocks, ProgramDeficitRowFromTemperatureWordAndHumidityByte)
{
    ClimateTestView& v = Make714(1);
    TBlock& timer = *v.Blocks[3];
    int row = 0;
    // The row is looked up by its Kind, so the test still finds it if the table gains or loses
    // rows.
    for (int r = 1; r <= timer.ParamCount; ++r)
        if (Climate714TimerTable()[size_t(r - 1)].Kind == 2)
            row = r;
    ASSERT_GT(row, 0);
    const size_t rec = 30 * 2; // program 3
    PutBE(timer, rec + 5, 2200);
    // The humidity is a single byte in whole percent, while the deficit function takes hundredths:
    // 75 becomes 7500 in the expected value.
    timer.Image()[rec + 29] = 75;
    EXPECT_NEAR(Number(timer, 3, row), HumidityDeficit(2200, 7500) / 100.0, 1e-9);
    EXPECT_EQ(Text(timer, 3, 0), Msg(223) + QStringLiteral(" 3"));
    // An entry stores the humidity byte again when it changes.
    const int32_t stored = DeficitFromAbs(2200, 400) / 100;
    QString entry = Format("%g", 4.0);
    timer.Value(kModeParse, 3, row, entry);
    EXPECT_EQ(timer.Image()[rec + 29], stored > 0 && stored <= 255 ? stored : 75);
}

TEST_F(Climate714Blocks, ProgramCellsTakeTheColourOfTheirZone)
{
    ClimateTestView& v = Make714(2);
    TBlock& timer = *v.Blocks[3];
    timer.Image()[30 * 1] = 2; // program 2 runs in zone 2
    timer.SetValid(true);
    for (int row : {1, 4}) {
        Text(timer, 2, row);
        EXPECT_EQ(Cells().CellColor, RampColor(2, row)) << row;
    }
    // The cell settings are shared between reads, so this also shows that the colour set for
    // program 2 does not stay on for a program without a zone.
    Text(timer, 1, 4); // program 1: zone 0, the colour is kept
    EXPECT_EQ(Cells().CellColor, kKeepColor);
}

TEST_F(Climate714Blocks, PostReadKeepsTheCommandByteAndFillsTheZoneHeatPower)
{
    ClimateTestView& v = Make714(2);
    auto& state = static_cast<clim714::THot_VQ&>(*v.Blocks[0]);
    state.Image()[0] = 77;
    // Requests sent while the view was being built are dropped, so those found below come from
    // PostRead.
    services.Clear();
    state.PostRead();
    EXPECT_EQ(state.Image()[0], 77);
    EXPECT_FALSE(services.requests.empty());
    for (int z = 1; z <= 2; ++z) {
        // ZoneHeatPower is indexed by the zone number itself, counting from 1.
        EXPECT_DOUBLE_EQ(v.ZoneHeatPower[size_t(z)], Number(state, z, state.Layout().HeatPowerRow));
        // Megawatts, as the boiler rooms add them.
        EXPECT_TRUE(Text(state, z, state.Layout().HeatPowerRow).endsWith(QStringLiteral(" МВт")));
    }
    // Without valid data nothing is sent.
    state.SetValid(false);
    services.Clear();
    state.PostRead();
    EXPECT_TRUE(services.requests.empty());
}

// Program n (1..20) of zone z from start to end minute holding t/100 °C.
static void PutProgram(TBlock& timer, int n, uint8_t zone, int start, int end, int t)
{
    // A record is 30 bytes: the zone, then start, end and temperature as words with the high byte
    // first. A start of 22:00 is minute 1320, stored as 5 and 40.
    const size_t rec = size_t(30 * (n - 1));
    timer.Image()[rec] = zone;
    timer.Image()[rec + 1] = uint8_t(start >> 8);
    timer.Image()[rec + 2] = uint8_t(start & 0xFF);
    timer.Image()[rec + 3] = uint8_t(end >> 8);
    timer.Image()[rec + 4] = uint8_t(end & 0xFF);
    timer.Image()[rec + 5] = uint8_t(t >> 8);
    timer.Image()[rec + 6] = uint8_t(t & 0xFF);
}

TEST_F(Climate714Blocks, ProgramChartSplitsProgramsPastMidnight)
{
    ClimateTestView& v = Make714(2);
    auto& timer = static_cast<clim714::TTimer_VQ&>(*v.Blocks[3]);
    // 22:00 to 06:00 crosses midnight and gives two bars, 0 to 0.25 and 22/24 to 1, with the
    // morning part first. Program 2 ends at minute 0, which counts as the end of the day, so it
    // stays one bar. With two programs left out, three bars remain.
    PutProgram(timer, 1, 1, 22 * 60, 6 * 60, 1800);
    PutProgram(timer, 2, 2, 8 * 60, 0, 2000);   // ends at 24:00
    PutProgram(timer, 3, 1, 9 * 60, 9 * 60, 2000); // start = end: left out
    PutProgram(timer, 4, 1, 10 * 60, 11 * 60, 0);  // no temperature: left out
    TimerChart chart;
    timer.BuildChart(1, 4, chart);
    ASSERT_EQ(chart.Bars.size(), 3u);
    EXPECT_DOUBLE_EQ(chart.Bars[0].Start, 0);
    EXPECT_DOUBLE_EQ(chart.Bars[0].End, 0.25);
    EXPECT_NEAR(chart.Bars[1].Start, 22.0 / 24, 1e-12);
    EXPECT_DOUBLE_EQ(chart.Bars[1].End, 1);
    EXPECT_DOUBLE_EQ(chart.Bars[2].End, 1);
    // The selected program's zone is drawn as a line over the whole day.
    ASSERT_EQ(chart.Line.size(), 4u);
    EXPECT_DOUBLE_EQ(chart.Line.front().first, 0);
    EXPECT_DOUBLE_EQ(chart.Line.back().first, 1);
    EXPECT_EQ(chart.Zones.size(), 2u);
}

TEST_F(Climate714Blocks, ProgramChartWarnsAndCountsNoPrograms)
{
    ClimateTestView& v = Make714(1);
    auto& timer = static_cast<clim714::TTimer_VQ&>(*v.Blocks[3]);
    TimerChart chart;
    // The image is still all zeros here, so no program belongs to a zone and the call answers
    // 1003.
    EXPECT_EQ(timer.BuildChart(1, 4, chart), 1003);
    EXPECT_EQ(Ctx().LastMessage, Msg(211));
    // 18 °C to 24 °C two hours apart is too steep for 2 degrees an hour.
    PutProgram(timer, 1, 1, 6 * 60, 12 * 60, 1800);
    // The first program ends at 12:00 and this one starts at 14:00, so the 6 degrees between them
    // need 3 an hour. That exceeds the limit of 2, but not the 10 set further down.
    PutProgram(timer, 2, 1, 14 * 60, 18 * 60, 2400);
    EXPECT_EQ(timer.BuildChart(1, 4, chart), 1001);
    EXPECT_FALSE(Ctx().LastMessage.isEmpty());
    CellSelectContext ctx;
    ClimateEnv().TempChangePerHour = 10;
    // Selecting a cell fills the chart the block itself keeps, not the local one used above.
    EXPECT_EQ(timer.CellSelected(1, 4, 1, 0, ctx), 1);
    EXPECT_TRUE(timer.Chart().HasMean);
}

TEST_F(Climate714Blocks, HeatDemandIsTakenWhateverTheAgeOfTheData)
{
    // An archive view whose state data are an hour old still gives its
    // circuits' held water temperatures (rows 70 .. 102).
    ClimateTestView& v = Make714(2);
    v.DataDir = QStringLiteral("/tmp/arch");
    // Times are counted in days, so 1.0 / 24 is one hour.
    v.Blocks[0]->DataTime = Clock::Now() - 1.0 / 24;
    TWarmGroupConfig& g = *v.WarmGroupConfig;
    // Each zone has five circuits in a row: zone 2, circuit 2 is row 5 + 2 = 7.
    g.SetCell(1, 5 + 2, 3); // zone 2, circuit 2: group 3
    // The held temperatures are eight rows apart, beginning at row 70, so circuit 2 is row 78.
    const TParamDef* held = v.Blocks[0]->ParamDef(78);
    ASSERT_NE(held, nullptr);
    PutBE(*v.Blocks[0], size_t(72 + 346 + held->Index), 655);
    QString expected;
    const double value = v.Blocks[0]->Value(kModeFormat, 2, 78, expected);
    // MaxHeatDemand raises a maximum that starts at 0, so a held value of zero would prove
    // nothing.
    ASSERT_GT(value, 0);

    double max = 0;
    QString text;
    g.MaxHeatDemand(2, 3, max, text);
    EXPECT_DOUBLE_EQ(max, value);
    EXPECT_EQ(text, expected);
    // A circuit of another group is never read.
    max = 0;
    text.clear();
    g.MaxHeatDemand(2, 4, max, text);
    EXPECT_EQ(max, 0);
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
} // namespace vz::testing
