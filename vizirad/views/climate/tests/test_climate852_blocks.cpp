// The block sets of the 852U and 852S: the state images they read, where
// each zone's record lies, the rows the 852U computes, the weather and
// controller-wide rows of the 852S, the data tree, the alias blocks over
// their zone records and the 852U's daily statistics.
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/views/climate/climate852_tables.h"
#include "vizirad/views/climate/climview_852u.h"
#include "vizirad/views/climate/tests/test_climate_support.h"

#include <algorithm>
#include <QStandardItemModel>
#include <functional>

namespace vz::testing {
namespace {

// U852 and U852V864 are one controller in two parameter sets: both go through Create852UBlocks,
// and only the last argument and the first Id byte tell them apart.
enum class Set { U852, U852V864, S852 };

// Fixture for block sets built directly by the factory functions, with no controller behind them.
// The tests put bytes into the state image and read them back as cells, so what is checked is
// offsets, scaling and texts.
class Climate852Test : public ClimateTest {
protected:
    // Builds a view with the block set of the given model and hands its ownership to views_. The
    // returned reference stays good when a test calls Make again, because a growing views_ moves
    // the pointers and not the views. Tests rely on this when they hold two models side by side.
    ClimateTestView& Make(Set set, uint8_t zones)
    {
        auto view = std::make_unique<ClimateTestView>();
        view->CtrName = QStringLiteral("Т852");
        const bool v864 = set == Set::U852V864;
        // The fourth byte is the zone count and the fifth is 'H' for the 852S and 'G' for both
        // sets of the 852U. The first byte has to agree with the v864 flag passed to
        // Create852UBlocks below.
        view->Id = {uint8_t(v864 ? 5 : 1), 0, 0, zones, uint8_t(set == Set::S852 ? 'H' : 'G'), 0, 0};
        view->NetNumber = 1;
        if (set == Set::S852)
            Create852SBlocks(*view, *view);
        else
            Create852UBlocks(*view, *view, v864);
        // No read from a controller takes place, so the image is marked valid and given a time by
        // hand. Without this the cells would count as not read; tests of that state clear the flag
        // again afterwards.
        view->State().SetValid(true);
        view->State().DataTime = Clock::Now();
        views_.push_back(std::move(view));
        return *views_.back();
    }
};

TEST_F(Climate852Test, StateImagesAndZoneRecords)
{
    struct Case {
        const char* name;
        Set set;
        int rows;
        int size;
        int stride;
        int airRow; // first zone row: the air temperature at offset 2
    };
    // The 852S image holds exactly eight zone records after the 72 common bytes: 72 + 8 * 592 =
    // 4808. The normal 852U image is not a whole number of records, which a later test looks at.
    // Both models put the air temperature in row 21.
    const Case cases[] = {
        {"852U normal", Set::U852, 219, 4792, 602, 21},
        {"852U 864", Set::U852V864, 219, 14172, 602, 21},
        {"852S", Set::S852, 197, 4808, 592, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClimateTestView& v = Make(c.set, 3);
        THotClimate& s = v.State();
        EXPECT_EQ(s.ParamCount, c.rows);
        EXPECT_EQ(s.DataSize, c.size);
        EXPECT_EQ(s.Image().size(), size_t(c.size));
        EXPECT_EQ(s.WriteLen, 60);
        // Each zone gets a different value, so a wrong stride cannot pass by reading a neighbour.
        // Values are hundredths: zone 3 of the 852S gets 2300 at 72 + 2 * 592 + 2 = 1258 and must
        // read 23.0.
        for (int z = 1; z <= 3; ++z)
            PutLE(s, size_t(72 + c.stride * (z - 1) + 2), int16_t(2000 + 100 * z));
        for (int z = 1; z <= 3; ++z)
            EXPECT_NEAR(Number(s, z, c.airRow), 20.0 + z, 1e-9) << "zone " << z;
        // Every alias block sees the same image.
        EXPECT_EQ(v.AlarmBlock->Image().data(), s.Image().data());
        EXPECT_EQ(v.HandModeBlock->Image().data(), s.Image().data());
    }
}

// The status byte of a sensor cell, as the journal and the view's status
// read it, is the byte a whole read of the cell leaves: over images of
// random bytes, for every row and zone of every state layout, valid or not.
TEST_F(Climate852Test, SensorFlagsAreWhatAReadOfTheCellLeaves)
{
    // The view is built by a function called inside the loop, so that it comes to life under its
    // own trace. The first case asks for eight zones on purpose: the last record is cut off by the
    // end of the image, and status bytes there must be handled too.
    struct Case {
        const char* name;
        std::function<ClimateTestView&()> make;
        bool valid;
    };
    const Case cases[] = {
        {"852U normal", [this]() -> ClimateTestView& { return Make(Set::U852, 8); }, true},
        {"852U 864", [this]() -> ClimateTestView& { return Make(Set::U852V864, 4); }, true},
        {"852S", [this]() -> ClimateTestView& { return Make(Set::S852, 3); }, true},
        {"863", [this]() -> ClimateTestView& { return MakeView("Т863", 4); }, true},
        {"864", [this]() -> ClimateTestView& { return MakeView("Т864", 3, true); }, true},
        {"852U not read", [this]() -> ClimateTestView& { return Make(Set::U852, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THotClimate& s = c.make().State();
        // Make leaves the state valid, so the "not read" case has to withdraw that here, before
        // the flags are compared.
        s.SetValid(c.valid);
        // Random bytes give most sensors a status byte; a block not read
        // gives none.
        EXPECT_EQ(ExpectSensorFlagsAsRead(s, 852) > 0, c.valid);
    }
}

TEST_F(Climate852Test, The852UNormalImageEndsInsideZoneEight)
{
    ClimateTestView& v = Make(Set::U852, 8);
    THotClimate& s = v.State();
    // The offsets below are worked out from this size, so a different one ends the test here.
    ASSERT_EQ(s.Image().size(), 4792u);
    // Zones 1..7 lie wholly inside the 4792 bytes.
    PutLE(s, 72 + 602 * 6 + 2, 2345);
    EXPECT_NEAR(Number(s, 7, 21), 23.45, 1e-9);
    // Zone 8's record runs past the end: its rows beyond the image show
    // nothing, and every row of every block can be read without leaving
    // the image. (The network block keeps no zone records.)
    EXPECT_EQ(72 + 602 * 8, 4888);
    for (TBlock* b : v.Blocks) {
        // The block list may hold empty slots, so the null test has to come before the block is
        // used.
        if (!b || b == v.NetMeteoBlock)
            continue;
        // Both loops start at 0 and include the count, so captions and row names are rendered as
        // well as the zone cells. The texts are dropped; what matters is that each offset is held
        // against the image size before it is read.
        for (int32_t col = 0; col <= b->ColCount; ++col)
            for (int32_t row = 0; row <= b->ParamCount; ++row)
                Text(*b, col, row);
    }
    // Zone 8 begins at 72 + 7 * 602 = 4286, which leaves 506 of its 602 bytes inside the image.
    // The assertions make sure that the last row really starts beyond byte 506; otherwise an empty
    // text would prove nothing about the boundary.
    const TParamDef* last = s.ParamDef(219);
    ASSERT_NE(last, nullptr);
    ASSERT_GT(72 + 602 * 7 + last->Index, 4792);
    EXPECT_TRUE(Text(s, 8, 219).isEmpty());
    // The manual area of zone 8 lies outside: nothing goes out for it.
    SelectedZone() = 8;
    // The manual area starts at offset 510 of a record, so for zone 8 at 4286 + 510 = 4796, four
    // bytes past the 4792 of the image. The write has to be refused before the null argument
    // matters.
    EXPECT_FALSE(v.HandModeBlock->WriteToController(nullptr));
}

TEST_F(Climate852Test, The852UComputesTaggedRowsIn864SetOnly)
{
    ClimateTestView& v = Make(Set::U852V864, 2);
    THotClimate& s = v.State();
    // Start of the second zone record, byte 674. Working in zone 2 also shows that the computed
    // rows add the stride before they pick their words.
    const size_t z2 = 72 + 602;
    // Supplementary light: 10 when the output word says 10.
    PutLE(s, z2 + 432, 9);
    PutLE(s, z2 + 434, 10);
    // Row 142 depends on the word at 432 and row 143 on the one at 434. The 9 in the first must
    // give 0 although it is not zero: the rows test for the value 10, not for any light at all.
    EXPECT_EQ(Number(s, 2, 142), 0);
    EXPECT_NE(Number(s, 2, 143), 0);
    PutLE(s, z2 + 432, 10);
    EXPECT_NE(Number(s, 2, 142), 0);

    // CO2 consumption: fan count and area 0 count as 1.
    PutLE(s, z2 + 112, 800); // CO2 target
    PutLE(s, z2 + 535, 20);  // air-handling unit speed
    PutLE(s, z2 + 29, 90);   // CO2 in the duct
    PutLE(s, z2 + 35, 40);   // CO2 in the greenhouse
    // Default settings stand for a zone whose fan count and area were never entered. Both then act
    // as 1, so the formula neither drops to zero nor divides by zero.
    Settings852U none;
    int32_t expected = 0;
    // The first argument is the tag of the computed row, 2 for row 67, and not a zone. The zone
    // comes in through the lambda, which turns offsets within a record into offsets within the
    // image.
    ASSERT_TRUE(Computed852UValue(2, [&](int32_t n) { return s.Word(int32_t(z2) + n); }, none,
                                  expected));
    // The CO2 difference is 90 - 40 = 50, so 20 * 0.37632 * 50 = 376.32, rounded to 376.
    EXPECT_EQ(expected, int32_t(std::nearbyint(20 * 0.37632 * 1 * 50 / 1)));
    // Taken before the settings are filled in, as the base for the ratio below.
    const double shown0 = Number(s, 2, 67);
    // The settings of zone 2 take part: 4 fans over 2 square metres.
    v.SettingsBlock->SetSetting(2, 12, 4);
    v.SettingsBlock->SetSetting(2, 13, 2);
    EXPECT_EQ(v.SettingsBlock->Setting(2, 12), 4);
    EXPECT_EQ(v.SettingsBlock->Setting(2, 13), 2);
    const double shown = Number(s, 2, 67);
    EXPECT_NE(shown, shown0);
    // Four fans over two square metres double the result. The comparison is loose because results
    // are rounded to whole numbers: 752.64 becomes 753, and 753 / 376 is 2.003.
    EXPECT_NEAR(shown / shown0, 2.0, 0.01);
    PutLE(s, z2 + 112, 0);
    // A target of 0 means no consumption, even though the fan speed, the duct excess and the
    // settings are all still in place.
    EXPECT_EQ(Number(s, 2, 67), 0);

    // The normal set reads the same rows from the image as they are.
    ClimateTestView& n = Make(Set::U852, 2);
    PutLE(n.State(), 72 + 602 + 432, 9);
    // The same 9 that gave 0 in the 864 set shows as non-zero here, because this set passes the
    // word through without the test for 10.
    EXPECT_NE(Number(n.State(), 2, 142), 0);
    PutLE(n.State(), 72 + 602 + 432, 0);
    EXPECT_EQ(Number(n.State(), 2, 142), 0);
}

TEST_F(Climate852Test, The852SWeatherAndControllerRowsInEveryColumn)
{
    ClimateTestView& v = Make(Set::S852, 4);
    THotClimate& s = v.State();
    PutLE(s, 1, 1234); // outdoor temperature
    PutLE(s, 46, 777); // accumulated sun radiation, row 12
    const QString outdoor = Text(s, 1, 1);
    EXPECT_TRUE(outdoor.startsWith("12")) << outdoor.toStdString();
    // The weather row is repeated in columns 1 to 3 and stops there, while the accumulated
    // radiation of row 12 goes on into column 4. The two limits are separate rules, so both rows
    // are checked up to the last column.
    for (int col = 2; col <= 3; ++col)
        EXPECT_EQ(Text(s, col, 1), outdoor) << col;
    EXPECT_TRUE(Text(s, 4, 1).isEmpty());
    // Cells() describes the cell rendered last, so this must directly follow the read of column 4.
    // Another Text call in between would replace the flag.
    EXPECT_EQ(Cells().CellNoData, 1);
    const QString sun = Text(s, 1, 12);
    EXPECT_FALSE(sun.isEmpty());
    for (int col = 2; col <= 4; ++col)
        EXPECT_EQ(Text(s, col, 12), sun) << col;

    // The 863 keeps them in column 1 only.
    ClimateTestView& e = MakeView("Т863", 4);
    PutLE(e.State(), 1, 1234);
    PutLE(e.State(), 46, 777);
    EXPECT_TRUE(Text(e.State(), 2, 1).isEmpty());
    EXPECT_TRUE(Text(e.State(), 2, 12).isEmpty());
}

// The zones' heat output is computed in megawatts, and its row says so in
// every model that has it.
TEST_F(Climate852Test, HeatOutputReadsInMegawatts)
{
    const struct {
        const char* what;
        std::function<ClimateTestView&()> make;
    } models[] = {
        {"852U", [this]() -> ClimateTestView& { return Make(Set::U852, 2); }},
        {"852U 864", [this]() -> ClimateTestView& { return Make(Set::U852V864, 2); }},
        {"852S", [this]() -> ClimateTestView& { return Make(Set::S852, 2); }},
        {"863", [this]() -> ClimateTestView& { return MakeView("Т863", 2); }},
        {"864", [this]() -> ClimateTestView& { return MakeView("Т864", 2, true); }},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.what);
        THotClimate& s = m.make().State();
        // The row number differs between the models and is taken from the layout, so the name
        // check below also proves that HeatPowerRow points at the right row. No bytes are written,
        // hence the power of 0: only the unit is of interest.
        const int row = s.Layout().HeatPowerRow;
        EXPECT_EQ(Text(s, 0, row), "Тепловая мощность");
        EXPECT_EQ(Text(s, 1, row), "0 МВт");
    }
}

TEST_F(Climate852Test, The852SComputedRowsReadItsOwnWords)
{
    ClimateTestView& v = Make(Set::S852, 2);
    THotClimate& s = v.State();
    const size_t z2 = 72 + 592;
    PutLE(s, z2 + 2, 2000);  // air temperature
    PutLE(s, z2 + 14, 6000); // relative humidity
    // The leaf is set to 18.00 and the air to 20.00, so rows 33 and 35, which use the same deficit
    // function, give different results and cannot be mixed up unnoticed.
    PutLE(s, z2 + 28, 1800); // leaf temperature
    // The functions take and return hundredths, as the words hold them. The tolerance of 0.011
    // lets the shown value differ by one hundredth through rounding.
    EXPECT_NEAR(Number(s, 2, 26), AbsHumidity(2000, 6000) / 100.0, 0.011);
    EXPECT_NEAR(Number(s, 2, 33), HumidityDeficit(2000, 6000) / 100.0, 0.011);
    EXPECT_NEAR(Number(s, 2, 35), HumidityDeficit(1800, 6000) / 100.0, 0.011);
    EXPECT_NEAR(Number(s, 2, 34), DewPoint(2000, 6000) / 100.0, 0.011);
}

TEST_F(Climate852Test, SensorFaultLinesOfThe852Views)
{
    struct Case {
        const char* name;
        Set set;
        int stride;
        int32_t row;   // a measured row of kind 24 at zone offset `at`
        int32_t at;
    };
    const Case cases[] = {
        {"852U", Set::U852V864, 602, 27, 20},
        {"852S", Set::S852, 592, 25, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClimateTestView& v = Make(c.set, 2);
        THotClimate& s = v.State();
        const QString name = s.ParamDef(c.row)->Name;
        // One status byte and the journal line it must cause. A failed sensor (0x40 or 0x80) also
        // colours the background, while a value out of tolerance (0x04 or 0x08) leaves the
        // background as it is. Bit 0x01 alone is not worth a line.
        struct Flags {
            uint8_t status;
            const char* ending; // nullptr: no line
            int32_t reserved;
            int32_t background;
        };
        const Flags flags[] = {
            {0x00, nullptr, 0, 0},
            {0x01, nullptr, 0, 0},
            {0x40, "-Отказ датчика", kSensorFaultColor, 0xFF},
            {0x80, "-Отказ датчика", kSensorFaultColor, 0xFF},
            {0x04, "-Выше допуска", kSensorFaultColor, kKeepColor},
            {0x08, "-Ниже допуска", kSensorLowColor, kKeepColor},
        };
        for (const Flags& f : flags) {
            SCOPED_TRACE(int(f.status));
            // Emptied before each status, so that the lines counted below come from this one call.
            services.events.clear();
            // In a cell of kind 24 the status byte follows the two bytes of the value, hence the +
            // 2. For zone 2 of the 852S this is byte 72 + 592 + 14 + 2 = 680.
            s.Image()[size_t(72 + c.stride + c.at + 2)] = f.status;
            s.LogSensorFaults();
            int lines = 0;
            for (const auto& e : services.events) {
                // Lines about other sensors are passed over. A line naming this sensor for the
                // wrong zone is still caught, because the full text with "Зона 2" is compared
                // below.
                if (!e.text.contains(name))
                    continue;
                ++lines;
                // Stops the test when a harmless status produced a line, and keeps a null ending
                // from reaching the text comparison.
                ASSERT_NE(f.ending, nullptr) << e.text.toStdString();
                EXPECT_EQ(e.text, QStringLiteral("Зона 2 ") + name + QString::fromUtf8(f.ending));
                EXPECT_EQ(e.reserved, f.reserved);
                EXPECT_EQ(e.bgColor, f.background);
                EXPECT_EQ(e.color, kKeepColor);
            }
            // The count catches both a fault that is not reported and one that is reported twice;
            // the loop above would accept either.
            EXPECT_EQ(lines, f.ending ? 1 : 0);
        }
    }
}

TEST_F(Climate852Test, TreeGroupsOfEachModel)
{
    struct Case {
        const char* name;
        Set set;
        std::vector<std::pair<QString, int>> groups; // caption, rows
    };
    // The groups and the 20 common rows together cover the whole state table: 199 + 20 = 219 rows
    // for the 852U and 177 + 20 = 197 for the 852S. A row added to a table has to be placed in a
    // group, and its count here raised. The last group has as many rows as the hand mode block.
    const Case cases[] = {
        {"852U",
         Set::U852V864,
         {{Msg(236), 34},
          {Msg(237), 14},
          {Msg(238), 53},
          {QStringLiteral("Расчет положения клапана VR"), 10},
          {Msg(313), 7},
          {Msg(240), 17},
          {Msg(241), 64}}},
        {"852S",
         Set::S852,
         {{Msg(236), 22},
          {Msg(237), 15},
          {Msg(238), 53},
          {Msg(239), 10},
          {Msg(313), 7},
          {Msg(240), 17},
          {Msg(241), 53}}},
    };
    // High enough that no row is left out for its read level, which would lower the counts.
    Ctx().AccessLevel = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClimateTestView& v = Make(c.set, 1);
        // Every output and input configured present: every row counts.
        std::fill(v.ConfigBlock->Image().begin(), v.ConfigBlock->Image().end(), uint8_t(1));
        v.ConfigBlock->SetValid(true);
        QStandardItemModel tree;
        v.State().AddToTree(tree);
        ASSERT_EQ(tree.rowCount(), 1);
        QStandardItem* root = tree.item(0);
        // Child 0 holds the rows common to the controller and the seven zone groups follow it,
        // which is why group g is child g + 1 below.
        ASSERT_EQ(root->rowCount(), 8);
        EXPECT_EQ(root->child(0)->rowCount(), 20);
        for (int g = 0; g < 7; ++g) {
            EXPECT_EQ(root->child(g + 1)->text().trimmed(), c.groups[size_t(g)].first);
            EXPECT_EQ(root->child(g + 1)->rowCount(), c.groups[size_t(g)].second) << g;
        }
    }
}

TEST_F(Climate852Test, AliasBlocksOverTheZoneRecords)
{
    // stride is the length of a zone record and manual the offset of the manual area within it.
    // The area fills the rest of the record: 510 + 92 = 602 and 500 + 92 = 592.
    struct Case {
        const char* name;
        Set set;
        int stride;
        int manual;
        int handRows;
        int firstHandRow;
    };
    const Case cases[] = {
        {"852U normal", Set::U852, 602, 510, 64, 156},
        {"852U 864", Set::U852V864, 602, 510, 64, 156},
        {"852S", Set::S852, 592, 500, 53, 145},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClimateTestView& v = Make(c.set, 3);
        TBlock& alarm = *v.AlarmBlock;
        EXPECT_EQ(alarm.ColStride, c.stride);
        const TParamDef* first = alarm.ParamDef(4);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(alarm.CellOffset(2, 4), 72 + c.stride + first->Index);
        // Written at zone 3's place by plain arithmetic and read back through the block's own
        // addressing, so the two must agree on 72 + 2 * stride.
        alarm.Image()[size_t(72 + 2 * c.stride + first->Index)] = 31;
        EXPECT_EQ(int(Number(alarm, 3, 4)), 31);

        TBlock& hand = *v.HandModeBlock;
        EXPECT_EQ(hand.ParamCount, c.handRows);
        // Hand mode has two columns per zone, state and setting, so three zones make six. Zone 2
        // has its state in column 3 and its setting in column 4.
        EXPECT_EQ(hand.ColCount, 6);
        // The manual rows are the state block's rows from the first one on.
        EXPECT_EQ(hand.ParamDef(1)->Name, v.State().ParamDef(c.firstHandRow)->Name);
        SelectedZone() = 2;
        // The text is not needed. The read lets the block take up the newly selected zone before
        // WriteOffset is looked at; for zone 2 of the 852S that is 72 + 500 + 592 = 1164.
        Text(hand, 0, 0);
        EXPECT_EQ(hand.WriteOffset, 72 + c.manual + c.stride);
        EXPECT_EQ(hand.WriteLen, 92);
    }
}

TEST_F(Climate852Test, The852SManualRowBeforeTheAreaStaysOutOfTheBuffer)
{
    ClimateTestView& v = Make(Set::S852, 2);
    auto& hand = static_cast<THandModeClimate&>(*v.HandModeBlock);
    EXPECT_EQ(hand.ParamDef(53)->Name, QStringLiteral("CO2 клапан ДЕРЖАТЬ"));
    // Row 53 of the hand block is state row 197, whose word lies at 424, before the manual area
    // that starts at 500. For zone 2 that is byte 1088, while the write buffer begins at 1164.
    PutLE(v.State(), 72 + 592 + 424, 700);
    SelectedZone() = 2;
    Text(hand, 0, 0);
    // The state column reads the zone record; the setting column of the
    // selected zone has no place for it in the buffer.
    EXPECT_EQ(int(Number(hand, 3, 53)), 700);
    EXPECT_TRUE(Text(hand, 4, 53).isEmpty());
    QString entered = QStringLiteral("500");
    // Entering a setting for a row without a place in the buffer must have no effect. The state
    // word is read again afterwards because a negative buffer offset would land in this very
    // record.
    hand.Value(kModeParse, 4, 53, entered);
    EXPECT_EQ(v.State().Word(72 + 592 + 424), 700);
}

TEST_F(Climate852Test, SettingsBlocksOfEachModel)
{
    ClimateTestView& u = Make(Set::U852, 2);
    ClimateTestView& s = Make(Set::S852, 2);
    struct Case {
        const char* name;
        TBlock* block;
        int rows;
        int stride;
        int size;
    };
    auto block = [](ClimateTestView& v, int index) { return v.Blocks[size_t(index)]; };
    // Many sizes are the stride times a fixed number of records: programs 20 * 50 = 1000,
    // configuration 4 * 104 = 416, calibration 8 * 360 = 2880. They are written as plain numbers
    // so that a changed stride cannot quietly change the expected size with it.
    const Case cases[] = {
        {"852U control", block(u, 1), 27, 86, 86 * 2 + 5},
        {"852U programs", block(u, 2), 26, 50, 1000},
        {"852U tuning", block(u, 3), 132, 282, 287},
        {"852U strategy", block(u, 4), 64, 64, 512},
        {"852U configuration", block(u, 5), 104, 104, 416},
        {"852U calibration", block(u, 6), 168, 360, 2880},
        {"852U mechanisms", block(u, 8), 48, 192, 1536},
        {"852U tolerances", block(u, 9), 96, 240, 1920},
        {"852U daily statistics", u.ClimateArchive, 63, 504, 2128},
        {"852U calculation settings", u.SettingsBlock, 13, 104, 832},
        {"852S control", block(s, 1), 24, 86, 86 * 2 + 5},
        {"852S programs", block(s, 2), 26, 50, 1000},
        {"852S tuning", block(s, 3), 132, 294, 299},
        {"852S strategy", block(s, 4), 20, 56, 448},
        {"852S configuration", block(s, 5), 100, 100, 400},
        {"852S calibration", block(s, 6), 133, 312, 2496},
        {"852S weather calibration", block(s, 7), 77, 132, 132},
        {"852S mechanisms", block(s, 8), 48, 192, 1536},
        {"852S tolerances", block(s, 9), 76, 208, 1664},
        {"852S daily statistics", s.ClimateArchive, 81, kClimArxZoneSize, 2472},
        {"852S calculation settings", s.SettingsBlock, 10, 80, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.block, nullptr);
        EXPECT_EQ(c.block->ParamCount, c.rows);
        EXPECT_EQ(c.block->ColStride, c.stride);
        EXPECT_EQ(c.block->DataSize, c.size);
    }
    // The text of the last row is checked as well as the count, so a table of the right length
    // with its end shifted would be noticed.
    EXPECT_TRUE(Text(*block(s, 1), 0, 24).startsWith("Держать Т вентил по датчику"));
    EXPECT_TRUE(Text(*block(u, 9), 0, 96).startsWith("Температура контура 5 - Верхняя аварийная граница"));
    EXPECT_TRUE(Text(*u.SettingsBlock, 0, 13).startsWith("Площадь теплицы"));
    EXPECT_EQ(u.FansBlock, nullptr);
    EXPECT_EQ(s.FansBlock, nullptr);
    ClimateTestView& u864 = Make(Set::U852V864, 2);
    EXPECT_NE(u864.FansBlock, nullptr);
}

TEST_F(Climate852Test, HeatAndCo2DemandReadTheModelsRows)
{
    struct Case {
        const char* name;
        Set set;
        int heldWater1;
        int co2Request;
    };
    const Case cases[] = {
        {"852U normal", Set::U852, 89, 149},
        {"852U 864", Set::U852V864, 89, 149},
        {"852S", Set::S852, 78, 138},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClimateTestView& v = Make(c.set, 1);
        const TParamDef* held = v.State().ParamDef(c.heldWater1);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(held->Name.contains("ДЕРЖАТЬ температуру воды")) << held->Name.toStdString();
        EXPECT_TRUE(v.State().ParamDef(c.co2Request)->Name.startsWith("Запрос СО2"));
        // The held water temperature is a single byte of zone 1, so no stride is added. It has to
        // be set before the demand is asked for, since an empty image would give no demand.
        v.State().Image()[size_t(72 + held->Index)] = 55;
        v.WarmGroupConfig->SetCell(1, 1, 3); // zone 1 circuit 1 on heat group 3
        double max = 0;
        QString text;
        EXPECT_TRUE(v.WarmGroupConfig->MaxHeatDemand(1, 3, max, text));
        // The demand is compared with what the state row shows, so both must use the same row. The
        // check for more than 0 below keeps two zeros from passing as agreement.
        EXPECT_EQ(max, Number(v.State(), 1, c.heldWater1));
        EXPECT_GT(max, 0);
    }
}

// Adds real archive files under a temporary home directory, together with the file services the
// archive code works through.
class Climate852ArchiveTest : public Climate852Test {
protected:
    void SetUp() override
    {
        Climate852Test::SetUp();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(ExeDir() + MessageFolderName(0)));
        BlockFileHooks() = {};
    }
    void TearDown() override
    {
        // The views belong to the base class and would otherwise outlive this class's members.
        // They are destroyed here, while the temporary home and the installed file services still
        // exist.
        views_.clear();
        BlockFileHooks() = {};
        Climate852Test::TearDown();
    }

    // The order of these four members matters: homeVar is initialised from home.path() and
    // filesInstalled refers to files. Destruction runs the other way, so the services are
    // withdrawn before the object behind them goes.
    QTemporaryDir home;
    ScopedEnvVar homeVar{"VIZIRAD_HOME", home.path().toUtf8()};
    FileServices files;
    ScopedServices filesInstalled{files};
};

const TDateTime kFeb28 = EncodeDate(2023, 2, 28);
const TDateTime kMar1 = EncodeDate(2023, 3, 1);
const TDateTime kMar2 = EncodeDate(2023, 3, 2);

TEST_F(Climate852ArchiveTest, The852UDailyRecordFromTheStateArchive)
{
    ClimateTestView& v = Make(Set::U852, 2);
    TBlArxPC_VQ& arx = *v.ClimateArchive;
    EXPECT_EQ(arx.DataSize, k852UDailySize);
    // The archive starts with a record stamped 23:59 on 28 February. With the clock later set to
    // noon on 2 March, 1 March is the one whole day still to be summed up.
    arx.DataTime = kFeb28 + 1 - 1.0 / 1440;
    arx.SetValid(true);
    SaveBlockToArchive(arx);

    THotClimate& s = v.State();
    // Sunrise 6:00, sunset 20:00; zone 1 held air temperature (row 58 at
    // 100), 50 % light on in zone 2 (row 142 at 432).
    auto record = [&](TDateTime time, int16_t held, int16_t light2, int16_t sun) {
        PutLE(s, 42, 360);
        PutLE(s, 44, 1200);
        // The minute of the day places a record between sunrise at 360 and sunset at 1200, or
        // outside. 10:00 and 14:00 give 600 and 840, which is day; 22:00 gives 1320, which is
        // night.
        PutLE(s, 66, int16_t(MinuteOfTheDay(time)));
        PutLE(s, 46, sun);
        PutLE(s, 72 + 100, held);
        PutLE(s, 72 + 602 + 432, light2);
        s.DataTime = time;
        s.SetValid(true);
        SaveBlockToArchive(s);
    };
    record(kMar1 + 10.0 / 24, 2000, 10, 900);
    record(kMar1 + 14.0 / 24, 2400, 10, 500);
    record(kMar1 + 22.0 / 24, 1600, 0, 0);
    clock.Set(kMar2 + 0.5);
    arx.DailyUpdate(clock.Now());

    // The new record is the second one in the file, so the archive is opened at the first and
    // stepped on once. The image examined below is the one this leaves in the block.
    ASSERT_TRUE(OpenArchive(arx, ArchiveFileName(arx, kMar1), kArchiveFirst));
    ASSERT_TRUE(OpenArchive(arx, ArchiveFileName(arx, kMar1), kArchiveNext));
    const auto image = std::span<const uint8_t>(arx.Image());
    ASSERT_EQ(image.size(), 2128u);
    // Counters are stored low byte first. Three records were made, and two of them fall between
    // sunrise and sunset. The 500 is the sun word of the 14:00 record, neither the highest value
    // nor that of the last record.
    EXPECT_EQ(image[0] | image[1] << 8, 3);
    EXPECT_EQ(image[2] | image[3] << 8, 2);
    EXPECT_EQ(image[4] | image[5] << 8, 500);
    // Signal 5 (row 58): day average, daytime average, night average,
    // daytime maximum, night maximum of zone 1.
    const int64_t s5 = k852UStatFirst + 40 * 4;
    // The held temperatures are 20, 24 and 16. The day average is 60 / 3 = 20, the daytime one (20
    // + 24) / 2 = 22, and the night has only the 16. The five doubles of a signal take 40 bytes,
    // so signal 5 starts after 4 * 40.
    EXPECT_NEAR(Daily852UImageDouble(image, s5), 20.0, 1e-9);
    EXPECT_NEAR(Daily852UImageDouble(image, s5 + 8), 22.0, 1e-9);
    EXPECT_NEAR(Daily852UImageDouble(image, s5 + 16), 16.0, 1e-9);
    EXPECT_NEAR(Daily852UImageDouble(image, s5 + 24), 24.0, 1e-9);
    EXPECT_NEAR(Daily852UImageDouble(image, s5 + 32), 16.0, 1e-9);
    // Zone 2's 50 % light: two records of 0.1 (the row's hundredths).
    const double light = Daily852UImageDouble(image, k852USumFirst + 40 + 16);
    EXPECT_GT(light, 0);

    // Shown in the block's rows.
    EXPECT_EQ(Text(arx, 1, 2), "0:03 ч:м");
    // The statistics begin at row 9 with five rows per signal, so the first row of signal 5 is 9 +
    // 4 * 5 = 29.
    EXPECT_EQ(Text(arx, 1, 9 + 4 * 5), Format(u"%3.1f", 20.0));
    EXPECT_EQ(Text(arx, 0, 9 + 4 * 5),
              Text(s, 0, 58) + QStringLiteral(" Среднее за сутки"));
    // Read once more because the previous call rendered column 0, and the access levels checked
    // next are those of the last cell rendered.
    Text(arx, 1, 9 + 4 * 5);
    EXPECT_EQ(Cells().CellWriteLevel, 50);
    EXPECT_EQ(Cells().CellReadLevel, 9);
    EXPECT_TRUE(Text(arx, 2, 9 + 4 * 5).isEmpty());
    EXPECT_EQ(Text(arx, 1, 7), "00:00");
    EXPECT_TRUE(Text(arx, 1, 5).endsWith("г/ч/м2"));
}

TEST_F(Climate852ArchiveTest, EnergyArchiveRowsOfEachModel)
{
    ClimateTestView& u = Make(Set::U852, 1);
    ClimateTestView& s = Make(Set::S852, 1);
    // Lighting time: the 852U counts the 50 % supplementary light.
    EXPECT_EQ(EnergyStateRow(u.State().Layout(), 16), 142);
    EXPECT_EQ(EnergyStateRow(u.State().Layout(), 4), 21);
    // The 852S reads its rows of the same meaning.
    for (int j = 1; j <= kEnergySignals; ++j) {
        const int32_t row863 = kEnergySignalTable[size_t(j - 1)].StateRow;
        const int32_t row = EnergyStateRow(s.State().Layout(), j);
        ASSERT_GT(row, 0) << j;
        // Rows of the 863 above 48 keep their names in the 852S, eight rows further down. Below
        // that the measured values are arranged differently, so for those only the existence of a
        // row is required.
        if (row863 > 48) {
            EXPECT_EQ(s.State().ParamDef(row)->Name,
                      QString::fromUtf8(HotLayoutFor(false).Params[size_t(row863 - 1)].Name))
                << j;
        }
    }
    EXPECT_EQ(StatSignalsOf(s.State().Layout())[3], 25);
    EXPECT_EQ(s.State().ParamDef(25)->Name, QStringLiteral("Относит влажность воздуха"));
}

} // namespace
} // namespace vz::testing
