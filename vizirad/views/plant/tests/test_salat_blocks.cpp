// Blocks of the lettuce controller on invented images: the definition
// tables, the two state block generations with their computed rows, the
// clock setting and the sun exchange, the parameter, program, calibration
// and archive blocks.
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/core/clock_question.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/plant/salat_views.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

using namespace salat;

// Stands in for the services and keeps a copy of what each request would send. The copy is needed
// because a block can change its WriteLen and image around a request: after the sun exchange
// WriteLen is 14 again although 6 bytes went out, so looking at the block afterwards would not
// show the message.
class SalatServices : public RecordingServices {
public:
    struct Write {
        TBlock* block;
        uint8_t cmd;
        int32_t offset;
        uint16_t writeLen;
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> writes;
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback) override
    {
        const auto img = block.Image();
        // The bytes are taken from the start of the image, whatever the offset, and WriteLen is
        // read at the moment of the call. WriteLen must not exceed the image size. The copy is
        // made before the base class gets the request, so nothing done there can alter it.
        writes.push_back({&block, cmd, offset, block.WriteLen,
                          std::vector<uint8_t>(img.begin(), img.begin() + block.WriteLen)});
        return RecordingServices::Request(block, cmd, offset, std::move(callback));
    }
};

class SalatBlocks : public ::testing::Test {
protected:
    // The context, shared tables, message table and weather share outlive a single test, so each
    // test starts by resetting them. The members are constructed before this body runs, which
    // means the recording services and the fixed clock are already installed during the resets.
    SalatBlocks()
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetWeatherShare();
    }
    // The body runs before the members are destroyed, so the shared tables are reset while the
    // test's services and clock are still in place.
    ~SalatBlocks() override { ResetSharedTables(); }

    // Builds a view the way the tests need it: the type is a letter such as 'K', and type and
    // model together decide which generation of blocks Setup creates. Id3 matters to the archive
    // test, where it governs the number of days.
    std::unique_ptr<TFSalat> MakeView(uint8_t type, uint8_t model, uint8_t id3 = 10)
    {
        auto view = std::make_unique<TFSalat>();
        TControllerId id;
        id.Id1 = 8;
        id.Id2 = 16;
        id.Id3 = id3;
        id.Model = model;
        id.Type = type;
        view->Setup(id);
        view->NetNumber = 1;
        // No controller is read here, so the blocks are marked valid and dated by hand with the
        // fixed clock. Tests then fill single image bytes and look at the result.
        for (int i = 0; i < view->BlockCount; ++i) {
            view->Blocks[size_t(i)]->SetValid(true);
            view->Blocks[size_t(i)]->DataTime = clock.Now();
        }
        return view;
    }

    // Formats one cell. Column 0 gives the caption of a row and columns from 1 its values;
    // parameter 0 is the heading row, which in the state blocks holds the state text in column 1.
    // The numeric result is handed out only when a pointer is given.
    static QString Text(TBlock& b, int col, int param, double* value = nullptr)
    {
        QString t;
        const double v = b.Value(kModeFormat, col, param, t);
        if (value)
            *value = v;
        return t;
    }
    static void Put(TBlock& b, int pos, uint8_t v) { b.Image()[size_t(pos)] = v; }
    // Stores a word with the high byte first: 2150 is 0x0866 and becomes 0x08, 0x66.
    static void PutWord(TBlock& b, int pos, uint16_t v)
    {
        b.Image()[size_t(pos)] = uint8_t(v >> 8);
        b.Image()[size_t(pos + 1)] = uint8_t(v & 0xFF);
    }

    // The order of these members matters. Each Scoped object refers to the one declared just
    // before it, so it is built after that object and destroyed before it.
    SalatServices services;
    ScopedServices installed{services};
    FixedClock clock{EncodeDateTime(2026, 3, 10, 12, 0, 0)};
    ScopedClock clockInstalled{clock};
};

// ---- Tables ----

TEST_F(SalatBlocks, TablesStayInsideTheirRecords)
{
    struct Table {
        std::span<const ParamSeed> rows;
        size_t count;
        int record;
    };
    const Table tables[] = {{ControlSalat618Rows(), 33, 60},
                            {TimerSalat619Rows(), 17, 26},
                            {TimerSalat625Rows(), 17, 30}};
    for (const Table& t : tables) {
        ASSERT_EQ(t.rows.size(), t.count);
        for (const ParamSeed& r : t.rows) {
            SCOPED_TRACE(r.Name);
            // Unlike the mixer tables, these have no rows without a place in the record, so a
            // negative offset is an error here.
            EXPECT_GE(r.Index, 0);
            EXPECT_LE(r.Index + CellByteWidth(r.Format, false), t.record);
            EXPECT_LE(QString::fromUtf8(r.Name).size(), kParamNameMax);
            EXPECT_LE(QString::fromUtf8(r.Unit).size(), kUnitMax);
            EXPECT_LE(r.Min, r.Max);
        }
    }
    ASSERT_EQ(Sensors().size(), size_t(kSensorCount));
    for (const SensorInfo& s : Sensors())
        EXPECT_LE(QString::fromUtf8(s.units).size(), kUnitMax);
    // Rows of the sun influence are the second kind, the rest the first.
    for (size_t i = 0; i < ControlSalat618Rows().size(); ++i)
        EXPECT_EQ(ControlSalat618Rows()[i].Kind, i >= 24 && i <= 29 ? 11 : 10) << i;
}

TEST_F(SalatBlocks, ArchiveRowsCoverTheDayRecord)
{
    // The rows fall into three parts: 1 to 6 are the head, 7 to 174 are seven rows for each of 24
    // hours, and 175 to 177 close the day. Row k of hour h is 7 + 7h + k with k from 0 to 6.
    for (int p = 1; p <= 177; ++p) {
        ArchiveRow row;
        ASSERT_TRUE(ArchiveRowOf(p, row)) << p;
        // Each row is checked as if it were two bytes wide.
        EXPECT_LE(row.offset + 2, kArchiveDayBytes) << p;
        EXPECT_LE(row.name.size(), kParamNameMax) << p;
    }
    ArchiveRow row;
    EXPECT_FALSE(ArchiveRowOf(178, row));
    // The last hourly row, number 174. Its offset is 24 + 322 + 12 = 358, so its word ends exactly
    // at the 360 bytes of a day.
    ASSERT_TRUE(ArchiveRowOf(7 + 7 * 23 + 6, row));
    EXPECT_EQ(row.name, QStringLiteral("C 23 до 24 часа Среднее pH2"));
    EXPECT_EQ(row.offset, 24 + 14 * 23 + 12);
    ASSERT_TRUE(ArchiveRowOf(8, row));
    EXPECT_EQ(row.name, QStringLiteral("C 0 до 1 часа Расход"));
}

TEST(SalatIdentity, SolutionCountAndFlowType)
{
    const struct {
        char type;
        uint8_t solutions;
    } cases[] = {{'I', 2}, {'J', 2}, {'K', 2}, {'L', 3}, {'M', 4}, {'N', 2}, {'O', 2}};
    // The type byte is the letter's character code. Of the letters listed, only 'L' and 'M' have
    // more than two solutions.
    for (const auto& c : cases)
        EXPECT_EQ(SolutionCountOf(uint8_t(c.type)), c.solutions) << c.type;
    EXPECT_EQ(FlowTypeOf(0), 9);
    EXPECT_EQ(FlowTypeOf(0x81), 12);
}

// ---- State blocks ----

TEST(SalatState, StateTexts)
{
    const struct {
        bool manual;
        uint8_t state;
        uint8_t alarm;
        bool newer;
        const char* text;
        double value;
    } cases[] = {
        {true, 3, 0, false, "Ручное управление", 1},
        {false, 0, 0, false, "ПОЛИВА НЕТ", 0},
        {false, 2, 0, true, "ПАУЗА", 2},
        {false, 4, 0, false, "ПОЛИВ", 2},
        {false, 1, 0, false, "Нет воды", 1},
        {false, 5, 3, false, "Авария Тем", 1},
        {false, 9, 32, false, "Авария расхода", 1},
        {false, 1, 64, true, "Нет показаний ЕС", 1},
        {false, 1, 7, true, "Авария", 1},
        {false, 5, 0, true, "", 2},
    };
    // Manual control wins over the state: state 3 still reads as manual. An alarm replaces the
    // plain text, so state 1 is "no water" only while the alarm byte is 0. The result is 0 when
    // idle, 1 for manual control, missing water and alarms, and 2 for the remaining states,
    // including one that has no text.
    for (const auto& c : cases) {
        QString t;
        EXPECT_EQ(StateText(c.manual, c.state, c.alarm, c.newer, t), c.value) << c.text;
        EXPECT_EQ(t, QString::fromUtf8(c.text));
    }
}

TEST(SalatState, OldTapWeights)
{
    // With three or four solutions the byte holds a two-bit weight for each, A in the lowest bits.
    // In 0b11000100 A is 0, B is 1, C is 0 and D is 3, so the first tap found is B with 1 and the
    // second is D with 3. With two solutions the taps are A and B whatever the byte, and a zero
    // byte still gives each a weight of 1.
    const struct {
        int k;
        uint8_t b;
        int solutions;
        char letter;
        int weight;
    } cases[] = {
        {1, 0, 2, 'A', 1},         {2, 0, 2, 'B', 1},
        {1, 20, 2, 'A', 3},        {2, 20, 2, 'B', 2},
        {1, 0b00110000, 3, 'C', 3}, // only C set: row 23 finds it
        {2, 0b00110000, 3, 'D', 0}, // no second one: the last field looked at
        {1, 0b11000100, 4, 'B', 1}, {2, 0b11000100, 4, 'D', 3},
        {1, 0, 4, 'C', 0},
    };
    for (const auto& c : cases) {
        const TapWeight w = OldTap(c.k, c.b, c.solutions);
        EXPECT_EQ(w.letter, c.letter) << c.k << " " << int(c.b);
        EXPECT_EQ(w.weight, c.weight) << c.k << " " << int(c.b);
    }
}

TEST_F(SalatBlocks, OldestStateRows)
{
    auto view = MakeView('J', 0);
    TBlock& s = *view->Blocks[0];
    EXPECT_EQ(s.ParamCount, 53);
    EXPECT_EQ(s.DataSize, 176);
    EXPECT_EQ(s.WriteLen, 2);
    Put(s, 2, 3);
    EXPECT_EQ(Text(s, 1, 0), QStringLiteral("ПОЛИВ"));
    EXPECT_EQ(Text(s, 0, 0), view->DisplayName());
    // This is byte 39. Sensor 2 has its record at 29 and the records are nine bytes apart, so
    // sensor 3 starts at 38 with its flag byte and its value follows. 2150 is in hundredths, hence
    // 21.5.
    PutWord(s, 9 * 3 + 12, 2150); // "Тем", type 11
    EXPECT_EQ(Text(s, 0, 4), QStringLiteral("Измерено Тем"));
    EXPECT_EQ(Text(s, 1, 4), FormatFloat(u"0.#", 21.5) + QStringLiteral(" °C"));
    // Byte 19 holds the tap weights and byte 27 the factor for them. OldTap gives 3 and 2 for 20,
    // so with a factor of 5 the taps show 15 and 10.
    Put(s, 19, 20);
    Put(s, 27, 5);
    EXPECT_EQ(Text(s, 0, 21), QStringLiteral("Пропорции А:В"));
    EXPECT_EQ(Text(s, 0, 23), QStringLiteral("Кран A"));
    EXPECT_EQ(Text(s, 1, 23), QStringLiteral("15 /8 сек"));
    EXPECT_EQ(Text(s, 1, 24), QStringLiteral("10 /8 сек"));
    EXPECT_EQ(Text(s, 0, 22), QStringLiteral("Краны ЕС"));
    // The rain valve only shows numbers 1..30.
    Put(s, 173, 31);
    // Starts at -1 so that the 0 checked below can only come from the call.
    double v = -1;
    EXPECT_EQ(Text(s, 1, 30, &v), QStringLiteral("~"));
    EXPECT_EQ(v, 0);
    Put(s, 173, 2);
    EXPECT_EQ(Text(s, 1, 30), QStringLiteral("2"));
    // Water valve is bit Type mod 10 = 4 of the outputs byte.
    Put(s, 4, 0x10);
    EXPECT_EQ(Text(s, 1, 33, &v), QStringLiteral("вкл"));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Text(s, 1, 32), QStringLiteral("откл"));
    // Rows from 1000 count from row 31.
    EXPECT_EQ(Text(s, 0, 1001), QStringLiteral("Насос полива"));
    EXPECT_EQ(Text(s, 0, 1022), QStringLiteral("Задана влажность в камере"));
    // Number 1000 itself is the heading of this second numbering, with a caption in both columns.
    EXPECT_EQ(Text(s, 0, 1000), QStringLiteral("Параметры"));
    EXPECT_EQ(Text(s, 1, 1000), QStringLiteral("Значение"));
    // Doser and tolerance flags of sensor 2 (record at 29).
    Put(s, 29, 0x31);
    // 0x31 has three bits set, 0, 4 and 5, and three of the rows read here show as on: 41, 44 and
    // 48. Row 47 depends on a bit that is clear.
    EXPECT_EQ(Text(s, 1, 41), QStringLiteral("вкл"));
    EXPECT_EQ(Text(s, 0, 44), QStringLiteral("pH1 меньше допуска"));
    EXPECT_EQ(Text(s, 1, 44), QStringLiteral("ДА"));
    EXPECT_EQ(Text(s, 1, 48), QStringLiteral("ДА"));
    EXPECT_EQ(Text(s, 1, 47), QStringLiteral("НЕТ"));
}

TEST_F(SalatBlocks, ProportionCaptionsFollowTheSolutions)
{
    const struct {
        char type;
        const char* oldName;
        const char* newName;
    } cases[] = {{'J', "Пропорции А:В", "Пропорции _А:_В"},
                 {'L', "", "Пропорции _А:_В:_C"}, // type L has no oldest blocks
                 {'M', "Растворы А:В:C:D", "Пропорции _А:_В:_C:_D"}};
    for (const auto& c : cases) {
        // The two views differ only in the model byte, so a difference in caption comes from the
        // block generation and not from the type.
        auto newView = MakeView(uint8_t(c.type), 0x80);
        EXPECT_EQ(Text(*newView->Blocks[0], 0, 21), QString::fromUtf8(c.newName));
        if (!*c.oldName)
            continue;
        auto oldView = MakeView(uint8_t(c.type), 0);
        EXPECT_EQ(Text(*oldView->Blocks[0], 0, 21), QString::fromUtf8(c.oldName));
    }
}

TEST_F(SalatBlocks, OldTapRowsWithFourSolutions)
{
    auto view = MakeView('M', 0);
    TBlock& s = *view->Blocks[0];
    Put(s, 19, 0b11000100); // B 1, D 3
    Put(s, 27, 4);
    // B and D are the only solutions with a weight, so they take the two tap rows and A and C are
    // passed over. Their weights 1 and 3 times the factor 4 give 4 and 12.
    EXPECT_EQ(Text(s, 0, 23), QStringLiteral("Кран B"));
    EXPECT_EQ(Text(s, 1, 23), QStringLiteral("4 /8 сек"));
    EXPECT_EQ(Text(s, 0, 24), QStringLiteral("Кран D"));
    EXPECT_EQ(Text(s, 1, 24), QStringLiteral("12 /8 сек"));
}

TEST_F(SalatBlocks, WaterValveBeyondTheByteIsOff)
{
    // The valve's bit is the type modulo 10: 'N' is 78 and 'O' is 79, which gives bits 8 and 9,
    // outside the byte.
    for (char type : {'N', 'O'}) {
        auto view = MakeView(uint8_t(type), 0x80);
        TBlock& s = *view->Blocks[0];
        // With all eight bits set, a bit number that wrapped round to another output would read as
        // on. The parse below must leave the byte untouched as well.
        Put(s, 20, 0xFF);
        EXPECT_EQ(Text(s, 1, 33), QStringLiteral("откл")) << type;
        QString t = QStringLiteral("вкл");
        s.Value(kModeParse, 1, 33, t);
        EXPECT_EQ(s.Image()[20], 0xFF);
    }
}

TEST_F(SalatBlocks, NewerStateRows)
{
    auto view = MakeView('I', 0x80);
    TBlock& s = *view->Blocks[0];
    EXPECT_EQ(s.ParamCount, 55);
    EXPECT_EQ(s.DataSize, 118);
    EXPECT_EQ(s.WriteLen, 14);
    // Type I: two solutions, only two channels.
    Put(s, 86, 50);
    Put(s, 87, 25);
    Put(s, 88, 7);
    Put(s, 89, 9);
    EXPECT_EQ(Text(s, 0, 21), QStringLiteral("Пропорции _А:_В"));
    EXPECT_EQ(Text(s, 1, 21), QStringLiteral("50:25"));
    // With 18 and 36 in these bytes rows 22 and 25 read 50 % and 100 %, while rows 23 and 24 stand
    // in the ratio of the proportions, 50 to 25.
    Put(s, 106, 18);
    Put(s, 107, 36);
    EXPECT_EQ(Text(s, 1, 22), QStringLiteral("50 %"));
    EXPECT_EQ(Text(s, 1, 23), QStringLiteral("50 %"));
    EXPECT_EQ(Text(s, 1, 24), QStringLiteral("25 %"));
    EXPECT_EQ(Text(s, 1, 25), QStringLiteral("100 %"));
    EXPECT_EQ(Text(s, 0, 24), QStringLiteral("Кран Б"));
    // Without proportions a tap shows 0 %, although byte 106 still holds 18.
    Put(s, 86, 0);
    Put(s, 87, 0);
    EXPECT_EQ(Text(s, 1, 23), QStringLiteral("0 %"));
    // The time is in minutes since midnight: 13:05 is 785.
    PutWord(s, 6, 13 * 60 + 5);
    EXPECT_EQ(Text(s, 1, 54), QStringLiteral("13:05 час:мин"));
    EXPECT_EQ(Text(s, 0, 55), QStringLiteral("Дата в контроллере"));
    Put(s, 21, 1);
    Put(s, 22, 2);
    EXPECT_EQ(Text(s, 1, 0), QStringLiteral("Авария pH1"));
    // Byte 22 still holds alarm 2, but the newer blocks show it in state 1 only as far as this
    // case goes: state 6 gives an empty text and 2.
    Put(s, 21, 6);
    double v = 0;
    EXPECT_EQ(Text(s, 1, 0, &v), QString());
    EXPECT_EQ(v, 2);
    // Row 56 is one past the 55 rows and gives a dash instead of failing.
    EXPECT_EQ(Text(s, 1, 56), QStringLiteral("-"));
}

TEST_F(SalatBlocks, StateTreeGroupsTheRows)
{
    auto view = MakeView('L', 0);
    QStandardItemModel tree;
    view->Blocks[0]->AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    EXPECT_EQ(root->text(), view->DisplayName());
    ASSERT_EQ(root->rowCount(), 4);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("Ручное управление"));
    // A node carries its parameter number in the upper 16 bits and its column in the lower ones.
    EXPECT_EQ(TreeNodeData(*root->child(0)), 1u << 16 | 1u);
    EXPECT_EQ(root->child(1)->text(), QStringLiteral("Измерения"));
    EXPECT_EQ(root->child(1)->rowCount(), 16);
    EXPECT_EQ(root->child(2)->rowCount(), 4);
    // The manual row, 16 measurements and 4 rows of the third group make 21, so the last group
    // starts with row 22 and holds the remaining 34.
    EXPECT_EQ(root->child(3)->rowCount(), 55 - 21);
    EXPECT_EQ(TreeNodeData(*root->child(3)->child(0)), 22u << 16 | 1u);
    // A second tree goes under the first node.
    view->Blocks[0]->AddToTree(tree);
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(root->rowCount(), 5);
}

// ---- Clock and sun ----

TEST_F(SalatBlocks, SetClockWritesTheTimeAfterConsent)
{
    auto view = MakeView('K', 0x08);
    // The cast is unchecked and relies on type 'K' with model 0x08 getting a THotSalat619 as its
    // first block. SetClock is called through that type.
    auto& s = static_cast<THotSalat619&>(*view->Blocks[0]);
    Ctx().Switches.mnAutoSynxTime = false;
    services.confirmAnswer = false;
    s.SetClock();
    ASSERT_EQ(services.confirms.size(), 1);
    EXPECT_EQ(services.confirms[0],
              QStringLiteral("Внимание! Время контроллера \"") + view->DisplayName() +
                  QStringLiteral("\" отличается от ПК. Синхронизировать?"));
    // After a refusal nothing is sent, and the question must no longer count as open.
    EXPECT_TRUE(services.writes.empty());
    EXPECT_FALSE(ClockQuestionOpen(*view));

    // With automatic setting on, the same call writes at once, even though the prepared answer is
    // still no.
    Ctx().Switches.mnAutoSynxTime = true;
    s.SetClock();
    ASSERT_EQ(services.writes.size(), 1u);
    const auto& w = services.writes[0];
    EXPECT_EQ(w.cmd, kCmdWrite);
    EXPECT_EQ(w.writeLen, 14);
    EXPECT_EQ(w.bytes[0], 128);
    // 12:00 is 720 minutes, stored as 2 and 208. Month and day follow, then the year without its
    // century: 2026 gives 26.
    EXPECT_EQ(w.bytes[6] * 256 + w.bytes[7], 12 * 60);
    EXPECT_EQ(w.bytes[8], 3);
    EXPECT_EQ(w.bytes[9], 10);
    EXPECT_EQ(w.bytes[10], 26);
}

TEST_F(SalatBlocks, ControllerSunIsPublished)
{
    auto view = MakeView('L', 0);
    TBlock& s = *view->Blocks[0];
    // The sun is the word at bytes 1 and 2 and its sum the word at 4 and 5. Byte 3 stays 0 and the
    // sun is not zero, so the controller counts as having its own: the values go to the weather
    // share and nothing is sent back.
    PutWord(s, 1, 0x0123);
    PutWord(s, 4, 0x0456);
    s.PostRead();
    const auto& share = WeatherShare();
    EXPECT_EQ(share[kWeatherSun].ValueHi, 0x01);
    EXPECT_EQ(share[kWeatherSun].ValueLo, 0x23);
    EXPECT_EQ(share[kWeatherSun].Time, s.DataTime);
    EXPECT_EQ(share[kWeatherSunSum].ValueLo, 0x56);
    EXPECT_TRUE(share[kWeatherSun].Source.isEmpty());
    EXPECT_FALSE(Ctx().WeatherPublished);
    EXPECT_TRUE(services.writes.empty());
}

TEST_F(SalatBlocks, PcSunIsSentWhileFresh)
{
    // The age limit lies between the second and third case: a sun value two minutes old is still
    // sent and one of three minutes is not. An archive view sends nothing, however fresh the
    // value.
    const struct {
        bool bitSet;
        double ageMinutes;
        bool archiveView;
        bool sent;
    } cases[] = {
        {true, 2, false, true},
        {false, 1, false, true}, // bytes 1, 2 zero: the controller has no sun of its own
        {true, 3, false, false},
        {true, 1, true, false},
    };
    for (const auto& c : cases) {
        services.writes.clear();
        auto view = MakeView('L', 0);
        if (c.archiveView)
            view->DataDir = QStringLiteral("/tmp");
        TBlock& s = *view->Blocks[0];
        // The sun word is set to 77 here so that it is the bit in byte 3, and not an empty sun,
        // that makes the block send.
        if (c.bitSet) {
            Put(s, 3, 1);
            PutWord(s, 1, 77);
        }
        auto& share = WeatherShare();
        // Times are counted in days, so minutes are divided by 1440. Only the sun's time varies
        // between the cases; the sum is always dated now.
        share[kWeatherSun] = {0x02, 0x10, clock.Now() - c.ageMinutes / 1440, {}};
        share[kWeatherSunSum] = {0x03, 0x20, clock.Now(), {}};
        s.PostRead();
        ASSERT_EQ(services.writes.size(), c.sent ? 1u : 0u) << c.ageMinutes;
        if (!c.sent)
            continue;
        const auto& w = services.writes[0];
        EXPECT_EQ(w.offset, 0);
        EXPECT_EQ(w.writeLen, 6);
        // Both sent cases expect the same six bytes, so byte 3 goes out as 0x81 whether the image
        // held 1 or 0 there.
        EXPECT_EQ((std::vector<uint8_t>{0, 0x02, 0x10, 0x81, 0x03, 0x20}), w.bytes);
        // The sent sun is also kept in the image at 50 and 51, and WriteLen is back at 14. If it
        // stayed at 6, later writes of this block would be cut short.
        EXPECT_EQ(s.Image()[50], 0x02);
        EXPECT_EQ(s.Image()[51], 0x10);
        EXPECT_EQ(s.WriteLen, 14);
    }
}

// ---- Parameters ----

TEST_F(SalatBlocks, OldParametersStampTheClockOnEdit)
{
    auto view = MakeView('K', 0x01);
    TBlock& c = *view->Blocks[1];
    EXPECT_EQ(c.FixedRows, 5);
    EXPECT_EQ(Text(c, 0, 0), QStringLiteral("Количество клапанов"));
    Put(c, 0, 12);
    EXPECT_EQ(Text(c, 1, 0), QStringLiteral("12"));
    EXPECT_EQ(Text(c, 0, 23), QStringLiteral("Площадь бака A"));
    PutWord(c, 32, 25);
    EXPECT_EQ(Text(c, 1, 16), FormatFloat(u"0.#", 2.5) + QStringLiteral(" м3")); // tenths
    QString t = QStringLiteral("7");
    // Row 8 is stored in byte 11. The same edit also puts the PC time into the image: minutes of
    // the day in bytes 5 and 6, the month in 7 and the day in 8.
    c.Value(kModeParse, 1, 8, t);
    EXPECT_EQ(c.Image()[11], 7);
    EXPECT_EQ(c.Image()[5] * 256 + c.Image()[6], 12 * 60);
    EXPECT_EQ(c.Image()[7], 3);
    EXPECT_EQ(c.Image()[8], 10);
}

TEST_F(SalatBlocks, NewParametersFromTheirTable)
{
    auto view = MakeView('L', 0);
    TBlock& c = *view->Blocks[1];
    EXPECT_EQ(c.DataSize, 60);
    EXPECT_EQ(Text(c, 0, 0), QStringLiteral("Контроллер ") + view->DisplayName());
    EXPECT_EQ(Text(c, 1, 0), QStringLiteral("Значение"));
    Put(c, 53, 80);
    EXPECT_EQ(Text(c, 1, 10), QStringLiteral("80 %"));
    // The word counts seconds: 90 is shown as 1:30.
    PutWord(c, 12, 90);
    EXPECT_EQ(Text(c, 1, 18), QStringLiteral("1:30 мин:сек"));
    // A text that is no number is refused and the image kept.
    QString t = QStringLiteral("abc");
    EXPECT_ANY_THROW(c.Value(kModeParse, 1, 10, t));
    EXPECT_EQ(c.Image()[53], 80);
}

// ---- Programs ----

TEST_F(SalatBlocks, OldProgramsByColumn)
{
    auto view = MakeView('L', 0x10); // type L always gets the newer blocks
    EXPECT_NE(dynamic_cast<TTimerSalat625*>(view->Blocks[3]), nullptr);
    auto old = MakeView('K', 0);
    TBlock& p = *old->Blocks[3];
    // 30 programs of 25 bytes. Column n starts at 25 * (n - 1), so byte 6 of program 3 is at 56.
    EXPECT_EQ(p.DataSize, 750);
    EXPECT_EQ(Text(p, 0, 0), QStringLiteral("Номер програм"));
    EXPECT_EQ(Text(p, 3, 0), QStringLiteral("Програм N3"));
    EXPECT_EQ(Text(p, 0, 5), QStringLiteral("Пропорции А:В"));
    Put(p, 25 * 2 + 6, 45);
    EXPECT_EQ(Text(p, 3, 2), QStringLiteral("45 мин"));
}

TEST_F(SalatBlocks, Programs619HideOneReadingOfTheRainBytes)
{
    // Rows 12 and 13 and rows 14 and 15 are two readings of the same bytes, and the one that does
    // not apply gets level 50. Both views exist before anything is checked, so levels kept in a
    // table common to them would show up as a wrong answer for one.
    auto numbered = MakeView('I', 0x80);
    auto plain = MakeView('K', 0x08);
    TBlock& n = *numbered->Blocks[3];
    TBlock& p = *plain->Blocks[3];
    ASSERT_NE(dynamic_cast<TTimerSalat619*>(&n), nullptr);
    ASSERT_NE(dynamic_cast<TTimerSalat619*>(&p), nullptr);
    EXPECT_EQ(n.ParamAccessLevel(1, 12), 9);
    EXPECT_EQ(n.ParamAccessLevel(1, 13), 9);
    EXPECT_EQ(n.ParamAccessLevel(1, 14), 50);
    EXPECT_EQ(n.ParamAccessLevel(1, 15), 50);
    // The other view keeps its own levels.
    EXPECT_EQ(p.ParamAccessLevel(1, 12), 50);
    EXPECT_EQ(p.ParamAccessLevel(1, 13), 50);
    EXPECT_EQ(p.ParamAccessLevel(1, 14), 9);
    EXPECT_EQ(p.ParamAccessLevel(1, 15), 9);
}

TEST_F(SalatBlocks, Programs619CutTheProportions)
{
    auto view = MakeView('I', 0x80);
    TBlock& p = *view->Blocks[3];
    EXPECT_EQ(p.DataSize, 780);
    Put(p, 26 + 5, 40);
    Put(p, 26 + 6, 60);
    Put(p, 26 + 7, 11);
    EXPECT_EQ(Text(p, 0, 5), QStringLiteral("Пропорции А:В"));
    EXPECT_EQ(Text(p, 2, 5), QStringLiteral("40:60"));
    EXPECT_EQ(Text(p, 0, 0), view->DisplayName());
    EXPECT_EQ(Text(p, 2, 0), QStringLiteral("Програм N2"));
    Put(p, 26 + 2, 15);
    EXPECT_EQ(Text(p, 2, 2), QStringLiteral("15 мин"));
}

TEST_F(SalatBlocks, Programs625KeepTheRowName)
{
    // A view of another type is created and destroyed first, so that anything it left behind in
    // the shared tables would show in the captions read below.
    auto view = MakeView('I', 0x80);
    view.reset();
    auto l = MakeView('L', 0);
    TBlock& p = *l->Blocks[3];
    EXPECT_EQ(p.DataSize, 900);
    EXPECT_EQ(Text(p, 4, 0), QStringLiteral("Задание 4"));
    EXPECT_EQ(Text(p, 0, 7), QStringLiteral("Пропорции А:В:_C:_D"));
    Put(p, 30 * 3 + 5, 10);
    Put(p, 30 * 3 + 6, 20);
    Put(p, 30 * 3 + 7, 30);
    // The fourth share is stored but dropped from the value, because type L has three solutions.
    // The caption still names all four.
    Put(p, 30 * 3 + 8, 40);
    EXPECT_EQ(Text(p, 4, 7), QStringLiteral("10:20:30")); // three solutions
    Put(p, 30 * 3 + 26, 5);
    EXPECT_EQ(Text(p, 4, 1), QStringLiteral("5 зона"));
}

// ---- Calibration and archive ----

TEST_F(SalatBlocks, CalibrationRowsBySensor)
{
    auto view = MakeView('K', 0);
    TBlock& c = *view->Blocks[2];
    EXPECT_EQ(c.ColCount, 17);
    // 17 sensor columns of 15 bytes; column 5 therefore starts at byte 60.
    EXPECT_EQ(c.DataSize, 255);
    EXPECT_EQ(Text(c, 0, 0), QStringLiteral("Датчики"));
    EXPECT_EQ(Text(c, 17, 0), QStringLiteral("Порт 1"));
    PutWord(c, 15 * 4 + 4, 715); // pH2 reference, type 9
    EXPECT_EQ(Text(c, 5, 2), FormatFloat(u"0.##", 7.15));
    // Only the side effect is wanted here: formatting a cell leaves its unit in Cells(). The text
    // goes into a temporary that lives until the end of the statement.
    c.Value(kModeFormat, 3, 1, *std::make_unique<QString>());
    EXPECT_EQ(Cells().CellUnits, QStringLiteral("Гц"));
    Put(c, 15 * 4 + 10, 30);
    EXPECT_EQ(Text(c, 5, 6), QStringLiteral("30 сек"));
    // The same byte is filled for the next sensor, which has no such row: the text stays empty and
    // the value is 0, whatever the image holds.
    Put(c, 15 * 5 + 10, 30);
    double v = -1;
    EXPECT_EQ(Text(c, 6, 6, &v), QString());
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Text(c, 6, 7), QString());
}

TEST_F(SalatBlocks, ArchiveDays)
{
    auto big = MakeView('K', 0, 20);
    // The number of days does not follow Id3 without limit: 20 gives 11 columns, while 3 below
    // gives 3.
    EXPECT_EQ(big->Blocks[5]->ColCount, 11);
    EXPECT_EQ(big->Blocks[5]->DataSize, 11 * 360);
    auto view = MakeView('K', 0, 3);
    TBlock& a = *view->Blocks[5];
    ASSERT_NE(dynamic_cast<TArxivSalat*>(&a), nullptr);
    EXPECT_EQ(a.ColCount, 3);
    EXPECT_EQ(a.FixedRows, 2);
    EXPECT_EQ(Text(a, 2, 0), QStringLiteral("АРХИВ N2"));
    EXPECT_EQ(Text(a, 0, 0), QStringLiteral("Номер архива"));
    EXPECT_EQ(Text(a, 0, 175), QStringLiteral("Дозатор А работал"));
    // Day 1: no date, everything "~".
    PutWord(a, 8, 12);
    EXPECT_EQ(Text(a, 1, 175), QStringLiteral("~"));
    EXPECT_EQ(Text(a, 1, 1), QStringLiteral("~"));
    // Day 2: a valid day with an idle hour and a doser that did not run.
    const int d = 360;
    // The first two bytes of a day are its month and day. They decide whether the rest of the
    // column is shown at all.
    Put(a, d, 3);
    Put(a, d + 1, 9);
    // Hour 5 starts at byte 24 + 70 = 94. The stored 12 is shown as one minute, so one unit is
    // five seconds.
    PutWord(a, d + 24 + 14 * 5, 12); // hour 5: one minute of irrigation
    EXPECT_EQ(Text(a, 2, 7 + 7 * 5), QStringLiteral("00:01 час:мин"));
    EXPECT_EQ(Text(a, 2, 7 + 7 * 6), QStringLiteral("~"));
    // Zero is treated differently by the two kinds of rows: an hour without irrigation shows "~",
    // but a doser that did not run shows 0 seconds.
    EXPECT_EQ(Text(a, 2, 176), QStringLiteral("0 сек"));
    EXPECT_NE(Text(a, 2, 1), QStringLiteral("~"));
    // A month of 13 is no date.
    Put(a, d, 13);
    EXPECT_EQ(Text(a, 2, 176), QStringLiteral("~"));
}

} // namespace
} // namespace vz
