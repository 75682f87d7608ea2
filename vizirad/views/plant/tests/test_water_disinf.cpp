// The disinfection and water supply views: their rules on their own, then
// the blocks inside real views fed with invented images (offscreen).
#include "vizirad/views/plant/water_disinf.h"
#include "vizirad/core/clock_question.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/xml_description.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/rule_block.h"

#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// ---- Rules ----

TEST(DisinfClock, SyncOnlyInsideTheDayAndFromTenMinutes)
{
    // Both times are minutes since midnight. The PC time alone is held against the window 30 to
    // 1410; the controller time counts only through its distance from the PC time, so a controller
    // at 0 is still corrected.
    struct Case {
        int pc;
        int controller;
        bool sync;
    };
    // The rows sit on both sides of each limit. For 1411 against 0 the difference is far over ten
    // minutes, so only the window can refuse it; 710 and 730 against 720 show that the sign of the
    // difference does not matter.
    const Case cases[] = {
        {29, 300, false},   // 00:29: too early
        {30, 300, true},    // 00:30
        {1410, 0, true},    // 23:30
        {1411, 0, false},   // 23:31: too late
        {720, 710, true},   // exactly 10 minutes
        {720, 730, true},
        {720, 711, false},  // 9 minutes
        {720, 720, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockNeedsSync(c.pc, c.controller), c.sync) << c.pc << " " << c.controller;
}

// Each set bit adds its word and a trailing blank: 5 is bits 0 and 2, giving the first and third
// words. A zero byte has its own text, without the blank.
TEST(DisinfRules, StateWordsByBit)
{
    // The words come from the message table, which is shared by the tests, so it is put back to
    // its defaults before texts are compared.
    ResetMessageTable();
    EXPECT_EQ(DisinfStateWords(0, 576, 585), QStringLiteral("Ждет условия"));
    EXPECT_EQ(DisinfStateWords(5, 576, 585), QStringLiteral("Дезинф Фильтр "));
    EXPECT_EQ(DisinfStateWords(0xFF, 576, 585),
              QStringLiteral("Дезинф Циркул Фильтр Промывка Нагрев РН Налив ЕС "));
    // Only the entries up to the upper limit give words.
    EXPECT_EQ(DisinfStateWords(0x81, 576, 578), QStringLiteral("Дезинф "));
}

TEST(DisinfRules, HeatingPowerNeverNegative)
{
    // Flow times temperature rise over 0.86: 2 x (60 - 50) / 0.86 = 23.2558.
    EXPECT_NEAR(DisinfHeatingPower(2, 60, 50), 23.2558, 1e-3);
    // Water that leaves colder than it came in would give 2 x (40 - 50) / 0.86, about -23.26; the
    // result is held at exactly 0.
    EXPECT_EQ(DisinfHeatingPower(2, 40, 50), 0);
    EXPECT_EQ(DisinfHeatingPowerText(DisinfHeatingPower(2, 60, 50)), Format(u"%5.2f кВт", 2 * 10 / 0.86));
    EXPECT_EQ(DisinfHeatingPowerText(0), Format(u"%5.2f кВт", 0.0));
}

TEST(DisinfRules, AlarmTextNamesTheBitsInOrder)
{
    EXPECT_EQ(DisinfAlarmText(0x01), QStringLiteral("Авария UV"));
    // 0xB1 has bits 0, 4, 5 and 7 set and gives four words. Bit 1, the only one in 0x02 below, has
    // no word, so the bare alarm word is left.
    EXPECT_EQ(DisinfAlarmText(0xB1), QStringLiteral("Авария UV pH T EC"));
    EXPECT_EQ(DisinfAlarmText(0x02), QStringLiteral("Авария"));
}

TEST(DisinfRules, ThermalPhaseTextsAndColours)
{
    ResetMessageTable();
    struct Case {
        uint8_t phase;
        const char* text;
        int32_t color;
    };
    // Colours are BGR numbers, so 0xFF0000 is blue, used while the phase is heating or
    // disinfecting. Phases 0 and 11 lie just outside the known 1 to 10 and must fall back to the
    // undefined text in red.
    const Case cases[] = {
        {1, "Запрет по заданию", kStateGreen}, {2, "Нет запуска", kStateGreen},
        {3, "Нагрев", 0xFF0000},               {4, "Дезинфекция", 0xFF0000},
        {5, "Нет дренажа", kStateRed},         {6, "Перегрев", kStateRed},
        {7, "Неисправен датчик", kStateRed},   {8, "Авария расхода", kStateRed},
        {9, "Нет нагрева", kStateRed},         {10, "Авария рН", kStateRed},
        {0, "Не определено", kStateRed},       {11, "Не определено", kStateRed},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that a colour left by the case before cannot pass for the
        // result of this one.
        int32_t color = 0;
        EXPECT_EQ(ThermalPhaseText(c.phase, color), QString::fromUtf8(c.text)) << int(c.phase);
        EXPECT_EQ(color, c.color) << int(c.phase);
    }
}

TEST(DisinfRules, WebDayLineSkipsRowsThatDoNotCount)
{
    // Each entry is row number, value, shown text and an absent mark. Rows 2 and 7 are the ones
    // that survive; each of the others fails for a single reason.
    const std::vector<WebDayValue> values = {
        {2, 0.5, "00:30", false},
        {3, 0, "0", false},       // zero
        {4, 7, "", false},        // no text
        {5, 8, "8", true},        // absent
        {6, 4000, "4000", false}, // too large
        {7, 12.25, "12.25", false},
    };
    // A key begins with 97, the character code of 'a', and ends with the row number padded with
    // zeros. The number sent is the value, 0.5, and not the shown text "00:30". Each entry brings
    // its own separators at both ends, hence the double semicolon between two of them.
    EXPECT_EQ(DisinfWebDayLine('a', values),
              QStringLiteral(";97001002;") + FloatToStr(0.5) + QStringLiteral(";;97001007;") +
                  FloatToStr(12.25) + QStringLiteral(";"));
    // The value is cut to seven decimals before it becomes text; the shown text "x" is again
    // ignored, it only has to be there.
    EXPECT_EQ(DisinfWebDayLine('a', {{2, 1.0 / 3, "x", false}}),
              QStringLiteral(";97001002;") + FloatToStr(0.3333333) + QStringLiteral(";"));
    EXPECT_TRUE(DisinfWebDayLine('a', {}).isEmpty());
}

// ---- Views ----

class DisinfViews : public ::testing::Test {
protected:
    // Context, message table and shared tables outlive a single test. One test below turns on a
    // context switch, which would change the clock tests after it if it were not reset here.
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
    }
    // Views are locals of the test bodies, so they are already destroyed when the shared tables
    // are reset here.
    void TearDown() override { ResetSharedTables(); }

    // Builds a view the way the tests need it: the name is set first, then Setup gets the
    // identity, whose type and model choose the tables. The name "W" comes back in table titles
    // and in the clock question.
    template <class V>
    std::unique_ptr<V> Make(uint8_t type, uint8_t model = 0, uint8_t id1 = 0)
    {
        auto view = std::make_unique<V>();
        view->CtrName = QStringLiteral("W");
        TControllerId id;
        id.Type = type;
        id.Model = model;
        id.Id1 = id1;
        view->Setup(id);
        return view;
    }

    // Stores the high byte first, so 1234 becomes 0x04, 0xD2. It writes straight into the image,
    // past the parsing and its checks, and pos + 1 must still lie inside the image. The water
    // supply view keeps its low byte first, so this does not fit there.
    static void Put16(TBlock& b, int pos, int value)
    {
        b.Image()[size_t(pos)] = uint8_t(value >> 8);
        b.Image()[size_t(pos) + 1] = uint8_t(value);
    }
    // Formats one cell; column 0 holds the row names and row 0 the column titles. The call also
    // leaves the cell's colour, state and write level in Cells(), which some tests read straight
    // afterwards.
    static QString Text(TBlock& b, int col, int param)
    {
        QString text;
        b.Value(kModeFormat, col, param, text);
        return text;
    }

    // The recorder and the clock are declared before the scoped objects that refer to them, so
    // they are destroyed after them.
    RecordingServices services;
    ScopedServices scopedServices{services};
    // Noon is minute 720, the number the clock tests calculate with.
    FixedClock clock{EncodeDateTime(2026, 12, 13, 12, 0, 0)};
    ScopedClock scopedClock{clock};
};

// Expected sizes of one block. The write length can be shorter than the data: the UV state block
// has 150 bytes but writes 8, which are the bytes 0 to 7 that the clock correction fills.
struct BlockShape {
    int paramCount;
    int colCount;
    int dataSize;
    int writeLen;
};

// Compares the view's blocks with the list by position. The list leaves out the rule block, which
// is why one more block is expected than there are entries.
void ExpectShapes(TFController& view, const std::vector<BlockShape>& shapes)
{
    // The rule block comes last.
    ASSERT_EQ(size_t(view.BlockCount), shapes.size() + 1);
    EXPECT_TRUE(dynamic_cast<TAudit*>(view.Blocks[shapes.size()]));
    EXPECT_EQ(dynamic_cast<TFPicCtr&>(view).AuditBlock, view.Blocks[shapes.size()]);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const TBlock& b = *view.Blocks[i];
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(size_t(b.Index), i);
        EXPECT_EQ(b.ParamCount, shapes[i].paramCount);
        EXPECT_EQ(b.ColCount, shapes[i].colCount);
        EXPECT_EQ(b.DataSize, shapes[i].dataSize);
        EXPECT_EQ(b.WriteLen, shapes[i].writeLen);
        // A block is read whole, even where only its start, or nothing, is written.
        EXPECT_EQ(b.ReadLen, b.DataSize);
        // Every row of a table lies inside the table.
        EXPECT_GE(b.Params.size(), b.ParamDefCount);
    }
    // Other tests reach the configuration as Blocks[1] or as ConfigBlock and rely on the two being
    // the same.
    EXPECT_EQ(view.ConfigBlock, view.Blocks[1]);
}

TEST_F(DisinfViews, BlocksOfEachView)
{
    auto uv = Make<TFUVDisinf>('a');
    EXPECT_EQ(uv->TypeName, QStringLiteral("Disinf"));
    ExpectShapes(*uv, {{45, 1, 150, 8}, {71, 2, 130, 130}, {12, 6, 124, 124}, {8, 10, 230, 230},
                       {62, 1, 160, 160}, {3, 10, 80, 80}, {3, 1, 8, 0}});
    EXPECT_EQ(uv->PCArchiveBlock, uv->Blocks[6]);
    EXPECT_EQ(uv->Blocks[5]->Flags & 16u, 16u);

    auto s852 = Make<TFSupplay852>('f');
    EXPECT_TRUE(s852->SwapBytes);
    EXPECT_TRUE(s852->ConfigByValue);
    // The configuration has 32 fixed rows and then a high and a low limit row for each of the 19
    // sensors, 70 in all.
    ExpectShapes(*s852, {{49, 1, 150, 8}, {32 + 2 * 19, 5, 250, 250}, {58, 1, 160, 160},
                         {12, 10, 240, 240}, {19, 8, 360, 360}, {19, 4, 360, 360},
                         {3, 10, 80, 80}, {3, 1, 8, 0}});
    EXPECT_EQ(s852->Blocks[1]->Flags & 256u, 256u);

    // The model picks the table set of this type: model 2 gives the 40 row state table, model 3
    // below the one with 52.
    auto small = Make<TFDesinf>('^', 2);
    EXPECT_EQ(small->TypeName, QStringLiteral("Desinf"));
    ExpectShapes(*small, {{40, 1, 149, 6}, {19, 1, 120, 120}, {9, 6, 94, 94}, {4, 10, 230, 230},
                          {38, 1, 130, 130}, {4, 10, 300, 300}});
    // The table counts 9 rows, one more than it has definitions for.
    EXPECT_EQ(small->Blocks[2]->ParamDefCount, 8);

    auto large = Make<TFDesinf>('^', 3);
    ExpectShapes(*large, {{52, 1, 149, 6}, {36, 1, 120, 120}, {15, 6, 154, 154}, {4, 10, 230, 230},
                          {60, 1, 160, 160}, {4, 10, 300, 300}});

    auto dig = Make<TFDisinfDig>('_');
    ExpectShapes(*dig, {{54, 1, 149, 6}, {54, 1, 95, 95}, {15, 6, 144, 144}, {4, 10, 230, 230},
                        {67, 1, 160, 160}, {4, 6, 200, 200}, {4, 1, 30, 0}});
}

TEST_F(DisinfViews, TimerColumnsAreProgramRecords)
{
    auto uv = Make<TFUVDisinf>('a');
    // A program is a record of 23 bytes and column n starts at (n - 1) x 23. Ten of them fill the
    // block's 230 bytes.
    TBlock& timer = *uv->Blocks[3];
    EXPECT_EQ(Text(timer, 3, 0), QStringLiteral("Задание 3"));
    // Program 3, row 1 ("Программа действует с") at 2 x 23 + 4.
    timer.SetValid(true);
    // Minute 8 x 60 + 15 = 495 at byte 50, the third record. Rows do not follow byte order: row 1
    // lies at byte 4 of the record, row 8 at byte 2.
    Put16(timer, 2 * 23 + 4, 8 * 60 + 15);
    EXPECT_EQ(Text(timer, 3, 1), QStringLiteral("08:15 час:мин"));
    EXPECT_EQ(timer.CellOffset(10, 8), 9 * 23 + 2);

    auto s852 = Make<TFSupplay852>('f');
    // The same layout with records of 24 bytes: program 10 starts at 9 x 24 = 216.
    EXPECT_EQ(s852->Blocks[3]->CellOffset(10, 12), 9 * 24 + 2);
}

TEST_F(DisinfViews, SupplyRowsKeepTheirPresenceAfterTheDescriptionIsSaved)
{
    // The water supply reads its configuration by value from column 1 for
    // every column; saving the XML description must not change which rows
    // are there.
    auto v = Make<TFSupplay852>('f');
    TBlock& cfg = *v->ConfigBlock;
    cfg.SetValid(true);
    auto img = cfg.Image();
    std::fill(img.begin(), img.end(), uint8_t(0));
    // Puts a 1 into column 1 of each configuration row, so that the rows linked to them count as
    // there. The bounds check skips rows that have no place in the image.
    for (int p = 1; p <= cfg.ParamCount; ++p)
        if (const int64_t at = cfg.CellOffset(1, p); at >= 0 && size_t(at) < img.size())
            img[size_t(at)] = 1;
    // Collects the state of each row linked to the configuration, in a fixed order, so two lists
    // can be compared item by item. It starts at column 2: column 1 is the one the configuration
    // is read from anyway, so it would show no difference.
    const auto states = [&] {
        std::vector<int> out;
        for (TBlock* b : v->Blocks) {
            if (!b || b == &cfg)
                continue;
            // Columns the configuration has: beyond them column 1 counts anyway.
            for (int col = 2; col <= std::min<int>(b->ColCount, cfg.ColCount); ++col)
                for (int p = 1; p <= b->ParamCount; ++p)
                    if (const TParamDef* d = b->ParamDef(p); d && d->Cfg > 0)
                        out.push_back(b->ParamState(col, p));
        }
        return out;
    };
    const std::vector<int> before = states();
    // Without this the comparison at the end could pass with nothing but absent rows on both
    // sides.
    ASSERT_NE(std::count(before.begin(), before.end(), 1), 0) << "no row of columns 2.. is there";
    // The bytes themselves are dropped; what matters is what making them leaves behind in the
    // view.
    DescriptionBytes(*v, v->AuditBlock);
    EXPECT_NE(cfg.Flags & kBlockConfigCol1, 0u);
    EXPECT_EQ(states(), before);
}

TEST_F(DisinfViews, UVStateWordsAndTypedNumber)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& hot = *uv->Blocks[0];
    hot.SetValid(true);
    EXPECT_EQ(Text(hot, 1, 1), QStringLiteral("Ждет условия"));
    hot.Image()[9] = 5;
    EXPECT_EQ(Text(hot, 1, 1), QStringLiteral("Дезинф Фильтр "));
    // A typed number shows its bits; the image keeps its byte.
    QString typed = QStringLiteral("2");
    // Parsing returns the number and replaces the typed text by its words: 2 is bit 1. Unlike the
    // function cells of the water supply, this cell does not store what it parsed.
    EXPECT_EQ(hot.Value(kModeParse, 1, 1, typed), 2);
    EXPECT_EQ(typed, QStringLiteral("Циркул "));
    EXPECT_EQ(hot.Image()[9], 5);
}

TEST_F(DisinfViews, UVConfigurationStarts)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& cfg = *uv->Blocks[1];
    cfg.SetValid(true);
    auto img = cfg.Image();
    img[20] = 5;  // row 3 "Насос УФ дезинфекции": relay 5
    img[46] = 5;  // row 4 "Насос фильтра": relay 5 as well
    img[48] = 7;  // row 5 "Насос промывки фильтра": relay 7
    // In a second start, 100 added to the number selects the "ИЛИ" form: 105 - 100 = 5, a relay
    // that rows 3 and 4 both use, and the search names row 3. A number without the 100, as the 3
    // below, gives the "И" form.
    img[95] = 105; // row 43 (second start, "ИЛИ" allowed): 105
    img[97] = 3;   // row 45 (second start): 3, the "И" form
    img[94] = 3;   // row 42 (first start): level input 3
    img[96] = 9;   // row 44 (first start): no relay 9
    img[104] = 7;  // row 46 (first start): relay 7

    EXPECT_EQ(Text(cfg, 0, 0), QStringLiteral("W-Конфигурация оборудования"));
    EXPECT_EQ(Text(cfg, 1, 0), QStringLiteral("Номер"));
    EXPECT_EQ(Text(cfg, 2, 0), QStringLiteral("Запуск"));
    EXPECT_EQ(Text(cfg, 1, 43), QStringLiteral("105 -вход"));
    EXPECT_EQ(Text(cfg, 2, 43), QStringLiteral("ИЛИ Насос УФ дезинфекции"));
    EXPECT_EQ(Text(cfg, 2, 45), QStringLiteral("И. 3-уровень"));
    EXPECT_EQ(Text(cfg, 2, 42), QStringLiteral("3-уровень"));
    // No output row holds relay 9, so the start points at nothing and gets the question marks; a
    // zero start, below, is simply blank.
    EXPECT_EQ(Text(cfg, 2, 44), QStringLiteral("??? пустой вход"));
    EXPECT_EQ(Text(cfg, 2, 46), QStringLiteral("Насос промывки фильтра"));
    EXPECT_EQ(Text(cfg, 2, 47), QString()); // 0 shows nothing
    // A relay used twice names the first row that has it.
    EXPECT_EQ(Text(cfg, 2, 4), QStringLiteral("Насос УФ дезинфекции"));
    // Row 3 is itself the first holder of relay 5, so there is no earlier row to name.
    EXPECT_EQ(Text(cfg, 2, 3), QString());
    // "Запуск" is never typed into.
    EXPECT_EQ(Cells().CellWriteLevel, 50);

    // The two starts of one output share a colour.
    QString text;
    cfg.Value(kModeFormat, 1, 42, text);
    // Each formatted cell overwrites the shared colour, so it is copied before the second start is
    // formatted.
    const int32_t first = Cells().CellColor;
    cfg.Value(kModeFormat, 1, 43, text);
    EXPECT_EQ(Cells().CellColor, first);
    EXPECT_EQ(first, IndexColor(20));
}

TEST_F(DisinfViews, UVConfigurationInWordsReadsTwiceTheOffsets)
{
    auto uv = Make<TFUVDisinf>('a');
    uv->SwapBytes = 1;
    TBlock& cfg = *uv->Blocks[1];
    cfg.SetValid(true);
    // A decoy: if the offset of row 3 were not doubled, the cell would show this 1 instead of the
    // 6 at byte 40.
    cfg.Image()[20] = 1;
    cfg.Image()[40] = 6; // row 3 at word 20
    EXPECT_EQ(Text(cfg, 1, 3), QStringLiteral("6 -реле"));
    // Row 27 at word 10 uses the relay of row 3 again.
    cfg.Image()[20] = 6;
    EXPECT_EQ(Text(cfg, 2, 27), QStringLiteral("Насос УФ дезинфекции"));
    // Rows whose words lie beyond the image show the outside mark.
    EXPECT_EQ(Text(cfg, 1, 42), QStringLiteral("-"));
}

TEST_F(DisinfViews, ConfigurationReadGivesIdentityByte)
{
    auto uv = Make<TFUVDisinf>('a');
    uv->Blocks[1]->Image()[10] = 42;
    // PostRead is called by hand, as after a finished read. The UV view takes byte 10 as its
    // identity byte, on which its picture depends; the digital view keeps the 0 that Make gave it.
    uv->Blocks[1]->PostRead();
    EXPECT_EQ(uv->Id.Id1, 42);
    auto dig = Make<TFDisinfDig>('_');
    dig->Blocks[1]->Image()[10] = 42;
    dig->Blocks[1]->PostRead();
    EXPECT_EQ(dig->Id.Id1, 0);
}

TEST_F(DisinfViews, SupplyConfigurationRowsAndRelayLogic)
{
    auto v = Make<TFSupplay852>('f');
    TBlock& cfg = *v->Blocks[1];
    // The sensor limit rows follow the 32 fixed rows, in state-row order.
    const TParamDef* high = cfg.ParamDef(33);
    const TParamDef* low = cfg.ParamDef(34);
    ASSERT_TRUE(high && low);
    EXPECT_EQ(high->Name, QStringLiteral("Высоко Наполнение бака 1"));
    EXPECT_EQ(low->Name, QStringLiteral("Низко Наполнение бака 1"));
    EXPECT_EQ(high->Index, 140);
    EXPECT_EQ(low->Index, 141);
    EXPECT_EQ(high->Format, 30);
    EXPECT_EQ(high->Kind, 16);
    EXPECT_EQ(cfg.ParamDef(41)->Name, QStringLiteral("Высоко Мощность УФ излучения 1"));
    EXPECT_EQ(cfg.ParamDef(41)->Cfg, 3); // the sensor row's link
    EXPECT_EQ(cfg.ParamDef(42)->Cfg, 3);
    EXPECT_EQ(cfg.ParamDef(70)->Index, 140 + 2 * 18 + 1);

    cfg.SetValid(true);
    auto img = cfg.Image();
    // A relay row is four bytes here: relay, first start, function with prefix, second start.
    img[40] = 5;           // row 3: relay 5
    img[41] = 9;           // start 1: the relay of row 4
    // One byte serves two columns: the prefix in bit 0x40 shows in column 2, the function in the
    // low bits in column 4. Writing one must leave the other alone.
    img[42] = 0x40 | 0x02; // prefix "НЕТ", function "ИЛИ"
    img[43] = 0;           // start 2: none
    img[50] = 9;           // row 4: relay 9
    EXPECT_EQ(Text(cfg, 2, 3), QStringLiteral("НЕТ"));
    EXPECT_EQ(Text(cfg, 4, 3), QStringLiteral("ИЛИ"));
    EXPECT_EQ(img[42], 0x42); // the prefix bit is kept
    // Typing a function changes the low bits only; a word that is none of
    // the functions is refused and changes nothing.
    QString typed = QStringLiteral("И НЕ");
    cfg.Value(kModeParse, 4, 3, typed);
    // The typed function has the number 3, so 0x42 becomes 0x43 with the prefix bit still set.
    EXPECT_EQ(img[42], 0x43);
    typed = QStringLiteral("никак");
    EXPECT_THROW(cfg.Value(kModeParse, 4, 3, typed), ConvertError);
    EXPECT_EQ(img[42], 0x43);
    img[42] = 0x42;
    EXPECT_EQ(Text(cfg, 3, 3), QStringLiteral("0/09 -реле (Насос фильтра)"));
    EXPECT_EQ(Text(cfg, 5, 3), QStringLiteral("0/00 -реле"));
    // The colour belongs to the unused second start formatted just before, so this check has to
    // stay directly behind it.
    EXPECT_EQ(Cells().CellColor, 0xFFFF);
    // No relay, or a row that is not a relay row: columns 2..5 are empty.
    EXPECT_EQ(Text(cfg, 3, 5), QString());
    img[47] = 4; // row 13 "Сигнал аварии" (kind 16)
    // This byte would be the first start if row 13 were a relay row. Its kind decides, so the cell
    // stays blank although there is a relay number and a start.
    img[48] = 9;
    EXPECT_EQ(Text(cfg, 3, 13), QString());
    // Column 1 names the other row with the same relay, if any.
    EXPECT_EQ(Text(cfg, 1, 13), QStringLiteral("0/04 -реле ()"));
    EXPECT_EQ(Text(cfg, 1, 3), QStringLiteral("0/05 -реле ()"));
    img[47] = 5;
    // Both rows now hold relay 5, and row 3 names the other holder. With a number of its own the
    // brackets were empty.
    EXPECT_EQ(Text(cfg, 1, 3), QStringLiteral("0/05 -реле (Сигнал аварии)"));
}

// Columns 2..5 of a row without a relay, or of a row that is no relay row,
// lie on the next rows' bytes: shown blank, they are absent, and a text
// typed or pasted into them is refused and changes no byte. Given a relay,
// the row's cells come back.
TEST_F(DisinfViews, SupplyConfigurationCellsShownBlankTakeNoValue)
{
    auto v = Make<TFSupplay852>('f');
    TBlock& cfg = *v->Blocks[1];
    cfg.SetValid(true);
    auto img = cfg.Image();
    // The factor 7 is odd, so the 250 bytes all differ. Row 13 gets a number other than 0 at byte
    // 47, so its blank cells come from its kind and not from a missing relay.
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(i * 7 + 3);
    img[40] = 5; // row 3: relay 5
    img[50] = 0; // row 4: no relay
    const TParamDef* other = cfg.ParamDef(13);
    ASSERT_TRUE(other);
    ASSERT_NE(other->Kind, 15); // not a relay row
    const std::vector<uint8_t> before(img.begin(), img.end());
    struct Case {
        int32_t param;
        bool blank;
    };
    // Row 3 is the counter-check: a relay row with a relay, whose cells must not be blank.
    for (const Case c : {Case{3, false}, Case{4, true}, Case{13, true}}) {
        for (int32_t col = 2; col <= 5; ++col) {
            SCOPED_TRACE(::testing::Message() << "row " << c.param << ", column " << col);
            QString text;
            cfg.Value(kModeFormat, col, c.param, text);
            // Formatting and ParamState each report the state 2 for an absent cell, and the two
            // have to agree.
            EXPECT_EQ(Cells().CellState == 2, c.blank);
            EXPECT_EQ(cfg.ParamState(col, c.param) == 2, c.blank);
            // The cells of row 3 take values, so typing into them would change the image that is
            // compared below.
            if (!c.blank)
                continue;
            EXPECT_EQ(text, QString());
            for (const char* typed : {"ИЛИ", "НЕТ", "0", "1", "5", "255"}) {
                QString t = QString::fromUtf8(typed);
                EXPECT_THROW(cfg.Value(kModeParse, col, c.param, t), ConvertError) << typed;
                // The text goes in by reference and may have been rewritten by the first call, so
                // the probe gets a fresh one.
                t = QString::fromUtf8(typed);
                EXPECT_THROW(cfg.Value(kModeProbe, col, c.param, t), ConvertError) << typed;
            }
            EXPECT_TRUE(std::equal(img.begin(), img.end(), before.begin())) << "a blank cell changed the table";
        }
    }
    // The column of relay numbers is every row's own.
    EXPECT_NE(cfg.ParamState(1, 4), 2);
    img[50] = 7;
    EXPECT_NE(cfg.ParamState(3, 4), 2);
}

TEST_F(DisinfViews, SupplySensorsComeFromTheStateRows)
{
    auto v = Make<TFSupplay852>('f');
    TBlock& hot = *v->Blocks[0];
    TBlock& sensors = *v->Blocks[4];
    TBlock& limits = *v->Blocks[5];
    ASSERT_EQ(sensors.ParamCount, 19);
    EXPECT_EQ(sensors.ParamDef(1)->Name, QStringLiteral("Наполнение бака 1"));
    EXPECT_EQ(sensors.ParamDef(1)->Index, 0);
    EXPECT_EQ(sensors.ParamDef(1)->Tag, 2);
    EXPECT_EQ(sensors.ParamDef(1)->AccW, 4);
    EXPECT_EQ(sensors.ParamDef(19)->Name, QStringLiteral("Расход"));
    // Sensor n has a record of 12 bytes at (n - 1) x 12; the last one begins at 216 and ends at
    // 228, well inside the 360 bytes.
    EXPECT_EQ(sensors.ParamDef(19)->Index, 18 * 12);
    EXPECT_LE(sensors.ParamDef(19)->Index + 12, sensors.DataSize);
    EXPECT_EQ(hot.ParamDef(2)->Tag, 2);
    EXPECT_EQ(hot.ParamDef(44)->Tag, 38);
    EXPECT_EQ(limits.ParamCount, 19);
    EXPECT_EQ(limits.ParamDef(19)->Name, QStringLiteral("Расход"));

    sensors.SetValid(true);
    sensors.Image()[12 + 0] = 3; // sensor 2, type: entry 563 "DS18B20"
    // 0xF4 + 0x01 x 256 = 244 + 256 = 500.
    sensors.Image()[12 + 8] = 0xF4;
    sensors.Image()[12 + 9] = 0x01; // voltage 1: 500, low byte first in this view
    EXPECT_EQ(Text(sensors, 1, 2), QStringLiteral("DS18B20"));
    EXPECT_EQ(Text(sensors, 7, 2), QStringLiteral("500 mV"));
    EXPECT_EQ(Text(sensors, 7, 0), QStringLiteral("Напряжение 1"));
    EXPECT_EQ(Text(limits, 4, 0), QStringLiteral("Нижний аварийный"));
    EXPECT_EQ(limits.CellOffset(4, 2), 12 + 6);
}

TEST_F(DisinfViews, CalibrationRecords)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& cal = *uv->Blocks[2];
    cal.SetValid(true);
    auto img = cal.Image();
    // Sensor 1 (analogue, input 2): reference 1 = 12.34, voltage 1 = 500.
    img[4 + 9] = 2;
    // The reference is kept in hundredths, so 1234 shows as 12.34; the voltage at byte 4 of the
    // record is a whole number.
    Put16(cal, 4 + 0, 1234);
    Put16(cal, 4 + 4, 500);
    // Sensor 2: a digital sensor on input 70.
    img[14 + 9] = 70;
    // The code of a digital sensor fills the same eight bytes that hold references and voltages of
    // an analogue one. That is why columns 2 to 5 are blank for sensor 2 and column 6 is blank for
    // sensor 1.
    for (int i = 0; i < 8; ++i)
        img[size_t(14 + i)] = uint8_t(i + 1);
    // Port factor.
    Put16(cal, 0, 300);

    EXPECT_EQ(Text(cal, 0, 0), QStringLiteral("W"));
    EXPECT_EQ(Text(cal, 1, 0), QStringLiteral("Номер входа (> 65 цифровой)"));
    EXPECT_EQ(Text(cal, 6, 0), QStringLiteral("Код (если цифровой)"));
    EXPECT_EQ(Text(cal, 0, 1), QStringLiteral("УФ сенсор 1"));
    EXPECT_EQ(Text(cal, 1, 1), QStringLiteral("2"));
    EXPECT_EQ(Text(cal, 2, 1), FormatFloat(u"0.##", 12.34) + QStringLiteral(" мВт/см2"));
    EXPECT_EQ(Text(cal, 3, 1), QStringLiteral("500 мВ"));
    EXPECT_EQ(Text(cal, 6, 1), QString());
    EXPECT_EQ(Text(cal, 1, 2), QStringLiteral("70"));
    EXPECT_EQ(Text(cal, 2, 2), QString());
    EXPECT_EQ(Text(cal, 5, 2), QString());
    EXPECT_FALSE(Text(cal, 6, 2).isEmpty());
    EXPECT_EQ(Text(cal, 0, 12), QStringLiteral("Коэффициент порта"));
    // The last row has no sensor record: it shows bytes 0 and 1, ahead of the first record, and
    // its other columns stay empty.
    EXPECT_EQ(Text(cal, 1, 12), QStringLiteral("300"));
    EXPECT_EQ(Text(cal, 2, 12), QString());
}

TEST_F(DisinfViews, ClockCheckAsksThenWritesTheClock)
{
    auto uv = Make<TFUVDisinf>('a');
    // Drops whatever building the view recorded, so the counts below belong to the clock check.
    services.Clear();
    TBlock& hot = *uv->Blocks[0];
    hot.SetValid(true);
    Put16(hot, 3, 710); // 11:50 against 12:00

    services.confirmAnswer = false;
    hot.PostRead();
    ASSERT_EQ(services.confirms.size(), 1);
    EXPECT_EQ(services.confirms[0],
              QStringLiteral("Внимание!Время контроллера <W> отличается от ПК.Синхронизировать?"));
    EXPECT_TRUE(services.requests.empty());
    // A refused question must not stay marked as open; the next read, below, asks again because
    // the clock still differs.
    EXPECT_FALSE(ClockQuestionOpen(*uv));

    services.confirmAnswer = true;
    hot.PostRead();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, &hot);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    const auto img = hot.Image();
    EXPECT_EQ(img[0], 128);
    // The image itself now holds the PC time: minute 720 at bytes 3 and 4, then month, day and the
    // two digit year.
    EXPECT_EQ(img[3] << 8 | img[4], 720);
    EXPECT_EQ(img[5], 12);
    EXPECT_EQ(img[6], 13);
    EXPECT_EQ(img[7], 26);
    // A correction the user agreed to is not entered in the journal; the one made without a
    // question is, as the digital view's test shows.
    EXPECT_TRUE(services.events.empty());
}

TEST_F(DisinfViews, ClockCheckSkipsWhenNotNeeded)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& hot = *uv->Blocks[0];
    // Twenty minutes off, so the next two reads are held back only by the missing data and then by
    // the archive folder.
    Put16(hot, 3, 700);
    services.confirmAnswer = true;
    hot.PostRead(); // no valid data
    hot.SetValid(true);
    uv->DataDir = QStringLiteral("/data/");
    hot.PostRead(); // archive view
    uv->DataDir.clear();
    Put16(hot, 3, 711);
    hot.PostRead(); // 9 minutes
    EXPECT_TRUE(services.confirms.isEmpty());
    EXPECT_TRUE(services.requests.empty());

    auto s852 = Make<TFSupplay852>('f');
    s852->Blocks[0]->SetValid(true);
    s852->Blocks[0]->PostRead(); // no clock in this view
    EXPECT_TRUE(services.confirms.isEmpty());
}

TEST_F(DisinfViews, DigitalClockCorrectionWithoutQuestionIsJournalled)
{
    // With this switch on the clock is set without asking, and a journal entry takes the place of
    // the question.
    Ctx().Switches.mnAutoSynxTime = true;
    auto dig = Make<TFDisinfDig>('_');
    services.Clear();
    TBlock& hot = *dig->Blocks[0];
    hot.SetValid(true);
    Put16(hot, 1, 100);
    hot.PostRead();
    EXPECT_TRUE(services.confirms.isEmpty());
    ASSERT_EQ(services.requests.size(), 1u);
    // This view has its minutes at bytes 1 and 2 and the year at byte 5, not at 3 and 7 as the UV
    // view does.
    EXPECT_EQ(hot.Image()[1] << 8 | hot.Image()[2], 720);
    EXPECT_EQ(hot.Image()[5], 26);
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(services.events[0].text, QStringLiteral("Коррекция времени в контроллере"));
    EXPECT_EQ(services.events[0].color, 0xFF6060);
    EXPECT_EQ(services.events[0].bgColor, kKeepColor);
}

TEST_F(DisinfViews, ThermalHeatingPowerRow)
{
    auto v = Make<TFDesinf>('^', 1);
    TBlock& hot = *v->Blocks[0];
    hot.SetValid(true);
    // Flow and temperatures are kept in hundredths. The power is in no byte of its own; the row
    // works it out from these three: 2 x (60 - 50) / 0.86.
    Put16(hot, 12, 200);  // row 8: 2 m3/h
    Put16(hot, 65, 6000); // row 6: 60 °C out
    Put16(hot, 63, 5000); // row 5: 50 °C in
    QString text;
    const double p = hot.Value(kModeFormat, 1, 10, text);
    EXPECT_NEAR(p, 23.2558, 1e-3);
    EXPECT_EQ(text, DisinfHeatingPowerText(p));
    // 40 °C out against 50 °C in: the row gives 0 and no negative power.
    Put16(hot, 65, 4000);
    EXPECT_EQ(hot.Value(kModeFormat, 1, 10, text), 0);

    // The large tables put the row at 35.
    auto large = Make<TFDesinf>('^', 3);
    TBlock& big = *large->Blocks[0];
    big.SetValid(true);
    Put16(big, 12, 100);
    Put16(big, 92, 5500);
    Put16(big, 90, 5000);
    // 1 m3/h heated by 55 - 50 = 5 degrees gives 5 / 0.86, about 5.81. The temperatures lie at
    // other bytes in this model, the flow at the same one.
    EXPECT_NEAR(big.Value(kModeFormat, 1, 35, text), 5.0 / 0.86, 1e-3);
}

TEST_F(DisinfViews, DigitalRelayOutputRowFollowsTheSpinBox)
{
    auto dig = Make<TFDisinfDig>('_');
    TBlock& hot = *dig->Blocks[0];
    hot.SetValid(true);
    // The output of relay n is byte 46 + n, and the spin box chooses the n that this single row
    // shows.
    hot.Image()[46 + 3] = 77;
    dig->ePumpNum->setValue(3);
    EXPECT_EQ(Text(hot, 0, 52), QStringLiteral("Выход реле 3"));
    EXPECT_EQ(Text(hot, 1, 52), QStringLiteral("77"));
    // Beyond the image the row shows nothing.
    dig->ePumpNum->setValue(103);
    EXPECT_EQ(Text(hot, 1, 52), QString());
}

TEST_F(DisinfViews, AlarmCodes)
{
    auto uv = Make<TFUVDisinf>('a');
    QString text;
    EXPECT_EQ(uv->AlarmCode(text), 0);
    uv->Blocks[0]->SetValid(true);
    // The code comes from byte 144, its text from the state words of byte 9.
    uv->Blocks[0]->Image()[144] = 3;
    uv->Blocks[0]->Image()[9] = 1;
    EXPECT_EQ(uv->AlarmCode(text), 3);
    EXPECT_EQ(text, QStringLiteral("УФдезинфектор-Дезинф "));

    auto dig = Make<TFDisinfDig>('_');
    dig->Blocks[0]->SetValid(true);
    dig->Blocks[0]->Image()[28] = 2;
    // The text is message 380 plus the phase: 380 for phase 0 here, 389 for phase 9 in the refresh
    // test.
    dig->Blocks[0]->Image()[7] = 0;
    text.clear();
    EXPECT_EQ(dig->AlarmCode(text), 2);
    EXPECT_EQ(text, QStringLiteral("Термодезинфектор ") + MsgNumbered(380));

    auto thermal = Make<TFDesinf>('^');
    thermal->Blocks[0]->SetValid(true);
    // The same byte and value as in the digital view, but this view reports no alarm code from it.
    thermal->Blocks[0]->Image()[28] = 2;
    EXPECT_EQ(thermal->AlarmCode(text), 0);
}

TEST_F(DisinfViews, RefreshShowsStateTexts)
{
    auto uv = Make<TFUVDisinf>('a');
    uv->DataDir = QStringLiteral("/archive/"); // no daily PC archive run
    TBlock& hot = *uv->Blocks[0];
    // The first refresh comes before there is valid data and must still fill the water grid.
    uv->RefreshView();
    EXPECT_GT(uv->xGridWater->RowCount(), 1);

    hot.SetValid(true);
    hot.Image()[9] = 2;
    uv->RefreshView();
    EXPECT_EQ(uv->PSost->text(), QStringLiteral("Циркул "));
    // Earlier bytes stay set from step to step, so each step shows what goes first: the alarm byte
    // 145 hides the state words, and manual control in byte 8 hides the alarm.
    hot.Image()[145] = 0x11;
    uv->RefreshView();
    EXPECT_EQ(uv->PSost->text(), QStringLiteral("Авария UV T"));
    hot.Image()[8] = 1;
    uv->RefreshView();
    EXPECT_EQ(uv->PSost->text(), QStringLiteral("Ручное управление"));
    EXPECT_EQ(services.voices, QStringList{QStringLiteral("HandControl")});
    // The view is never shown, so isVisible would be false in any case; isVisibleTo tells whether
    // the picture would appear along with the view.
    EXPECT_TRUE(uv->GIFSShow1->isVisibleTo(uv.get()));

    auto thermal = Make<TFDesinf>('^');
    thermal->Blocks[0]->SetValid(true);
    thermal->Blocks[0]->Image()[7] = 4;
    thermal->RefreshView();
    EXPECT_EQ(thermal->PSost->text(), QStringLiteral("Дезинфекция"));
    // Phase 4 is still in byte 7, so manual control wins over the phase text here too.
    thermal->Blocks[0]->Image()[6] = 1;
    thermal->RefreshView();
    EXPECT_EQ(thermal->PSost->text(), QStringLiteral("Ручное управление"));

    auto dig = Make<TFDisinfDig>('_');
    dig->Blocks[0]->SetValid(true);
    dig->Blocks[0]->Image()[7] = 9;
    dig->RefreshView();
    EXPECT_EQ(dig->PSost->text(), MsgNumbered(389));
    EXPECT_EQ(dig->PSost->palette().color(QPalette::Window), ColorFromBgr(kStateRed));
    dig->Blocks[0]->Image()[7] = 8;
    dig->RefreshView();
    EXPECT_EQ(dig->PSost->palette().color(QPalette::Window), ColorFromBgr(kStateGreen));
}

TEST_F(DisinfViews, ValueLabelsFollowTheStateBlock)
{
    auto uv = Make<TFUVDisinf>('a');
    TBlock& hot = *uv->Blocks[0];
    hot.SetValid(true);
    hot.Image()[12] = 0;
    // High byte first: 0 x 256 + 35. The label shows the value of its row together with the unit.
    hot.Image()[13] = 35; // row 3 "Заданная доза"
    uv->RefreshControls();
    auto* label = uv->findChild<QLabel*>(QStringLiteral("LValue3"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("35 мДж/см2"));
    int flows = 0;
    for (TFBox* box : uv->findChildren<TFBox*>())
        flows += uv->TagKind(TagOf(box)) == kFlowRight;
    EXPECT_EQ(flows, 6);
}

// The water supply is drawn as the UV disinfector: its picture shows the
// same values, each from the row of its own state table that holds it.
TEST_F(DisinfViews, SupplyPictureShowsTheUVValuesFromItsOwnRows)
{
    auto uv = Make<TFUVDisinf>('a');
    auto supply = Make<TFSupplay852>('f');
    // The names of the state rows the picture's controls show, in order.
    const auto shown = [](TFPicCtr& view, bool flows) {
        std::vector<QString> names;
        for (QWidget* w : view.findChildren<QWidget*>()) {
            const bool box = qobject_cast<TFBox*>(w) != nullptr;
            const bool value = w->objectName().startsWith(QStringLiteral("LValue"));
            if ((flows && !box) || (!flows && !value) || TagOf(w) == 0)
                continue;
            QString name;
            view.Blocks[0]->Value(kModeFormat, 0, view.TagParam(TagOf(w)), name);
            names.push_back(name.trimmed());
        }
        return names;
    };
    // The lists are compared in order, so both pictures must create their controls in the same
    // sequence.
    EXPECT_EQ(shown(*supply, false), shown(*uv, false));
    EXPECT_EQ(shown(*supply, true), shown(*uv, true));
    const std::vector<QString> values = shown(*supply, false);
    // Two empty lists would be equal as well; these names prove that the values are really there.
    for (const char* name : {"Наполнение бака 1", "Заданная доза", "Измерено рН2"})
        EXPECT_NE(std::find(values.begin(), values.end(), QString::fromUtf8(name)), values.end())
            << name;
}

TEST_F(DisinfViews, PictureNeedsTheIdentityByte)
{
    auto without = Make<TFUVDisinf>('a', 0, 0);
    // With identity byte 0 the picture is squeezed to zero width. In the other case only the width
    // limit is checked, that it is not zero.
    EXPECT_EQ(without->Bevel1->width(), 0);
    auto with = Make<TFUVDisinf>('a', 0, 1);
    EXPECT_NE(with->Bevel1->maximumWidth(), 0);
}

} // namespace
} // namespace vz
