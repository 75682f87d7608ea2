// State, control, configuration, calibration, fogging and plan blocks of the
// mixer views: identity updates after reads, what cells show, sun hand-over.
#include "vizirad/views/plant/tests/test_mixer_support.h"

#include "vizirad/core/codec.h"
#include "vizirad/main/rule_block.h"

#include <QStandardItemModel>

namespace vz::mixertest {
namespace {

using Blocks714 = MixerTest;

// Slot numbers matter here because other tests reach blocks by position, such as Blocks[2] for the
// sensor calibration. The named pointers (ControlBlock, TimerBlock and so on) must point at the
// same objects as the slots, and each block's Index must equal its slot.
TEST_F(Blocks714, SetupCreatesTheBlocksInWireOrder)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    ASSERT_EQ(v->BlockCount, 13);
    EXPECT_NE(dynamic_cast<THotPol*>(v->Blocks[0]), nullptr);
    EXPECT_EQ(v->Blocks[1], v->ControlBlock);
    EXPECT_NE(dynamic_cast<TCalSensIrrig731*>(v->Blocks[2]), nullptr);
    EXPECT_EQ(v->Blocks[3], v->TimerBlock);
    EXPECT_EQ(v->Blocks[4], v->PlanBlock);
    EXPECT_NE(dynamic_cast<TTimerSiod714*>(v->Blocks[5]), nullptr);
    EXPECT_EQ(v->Blocks[6], v->ConfigBlock);
    EXPECT_EQ(v->Blocks[7], v->ArchiveBlock);
    EXPECT_EQ(v->Blocks[8], v->PCArchiveBlock);
    EXPECT_EQ(v->Blocks[9], v->ZoneIrrigBlock);
    EXPECT_EQ(v->Blocks[10], v->AuditBlock);
    EXPECT_NE(dynamic_cast<TAudit*>(v->AuditBlock), nullptr);
    EXPECT_EQ(v->Blocks[11], v->ForecastBlock);
    EXPECT_EQ(v->Blocks[12], v->HotArchiveBlock);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(v->Blocks[i]->Index, i);
    EXPECT_EQ(v->PollPeriod, 30);
    EXPECT_EQ(v->ViewHours, 5);
    EXPECT_EQ(v->IdCaptionEntry, 168);
    EXPECT_EQ(v->TypeName, QStringLiteral("Mixer"));
    EXPECT_EQ(v->Crops[0].Name, QStringLiteral("томаты"));
    EXPECT_EQ(v->Blocks[0]->ParamCount, 67);
    EXPECT_EQ(v->TimerBlock->ColCount, 30);
    // 30 task columns of 92 bytes each give 2760.
    EXPECT_EQ(v->TimerBlock->DataSize, 2760);
    EXPECT_EQ(v->TimerBlock->ShortName, QStringLiteral("Задание "));
}

// Model and type together pick the layout: models 5 and 3 share 30 tasks of 92 bytes but differ in
// rows, and model 3 has 67 rows as type 22 but 62 as type 23. The rows listed for models 1 and 2
// use 50 tasks of 33 bytes, so DataSize is 50 x 33 = 1650 there.
TEST_F(Blocks714, TaskTableVersionsByModelAndType)
{
    struct Case {
        uint8_t model, type;
        int tasks, rows, stride;
    };
    const Case cases[] = {
        {5, 22, 30, 63, 92}, {3, 22, 30, 67, 92}, {2, 22, 50, 23, 33},
        {3, 23, 30, 62, 92}, {1, 23, 50, 23, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model) * 100 + c.type);
        auto v = MakeView<TFMixer714>(2, 8, 4, c.model, c.type);
        EXPECT_EQ(v->TimerBlock->ColCount, c.tasks);
        EXPECT_EQ(v->TimerBlock->ParamCount, c.rows);
        EXPECT_EQ(v->TimerBlock->ColStride, c.stride);
        EXPECT_EQ(v->TimerBlock->DataSize, c.tasks * c.stride);
    }
}

// Reading the configuration block rewrites the view's identity, and other blocks then size their
// tables from that identity. The test fills raw bytes, runs PostRead as a finished read would, and
// checks both ends of that chain.
TEST_F(Blocks714, ConfigurationPostReadSetsTheIdentity)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TBlock& cfg = *v->ConfigBlock;
    // The image is a writable window onto the block's own bytes, so the later change of img[23]
    // reaches the second PostRead without fetching it again.
    auto img = cfg.Image();
    img[9] = 12;  // valves
    img[14] = 3;  // dosing taps
    img[11] = 25; // fogging valves, more than the control block can show
    img[23] = 1;  // first drain valve
    cfg.PostRead();
    EXPECT_EQ(v->Id.Id2, 12);
    EXPECT_EQ(v->Id.Id1, 3);
    // The fogging count is cut from 25 to 20 on this view, while the 852 view keeps 25 as it is.
    EXPECT_EQ(v->Id.Id3, 20);
    // Byte 23 decides the type: non-zero makes the mixer type 23, and zero brings it back to 22 on
    // the next PostRead.
    EXPECT_EQ(v->Id.Type, 23);
    v->ControlBlock->SetValid(false);
    QString text;
    // The caption cell is asked for even though the block is marked as not valid, since the row
    // count must fit the new identity before control data has arrived. The count follows the
    // fogging valves: 49 + 20 = 69 here, and 49 + 6 = 55 in the control block test.
    v->ControlBlock->GetValue(kModeFormat, 0, 0, text);
    EXPECT_EQ(v->ControlBlock->ParamCount, 69);
    img[23] = 0;
    cfg.PostRead();
    EXPECT_EQ(v->Id.Type, 22);
}

// The control block also carries identity bytes: 0 to 2 hold Id1 to Id3, 3 the model and 4 the
// type. Limits such as the number of valves open together are taken in PostRead, and the three
// counts are checked after the caption cell of a valid block has been formatted.
TEST_F(Blocks714, ControlPostReadAndCaptionCell)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TBlock& ctl = *v->ControlBlock;
    EXPECT_EQ(ctl.ParamCount, 53);
    auto img = ctl.Image();
    img[0] = 4;
    img[1] = 16;
    img[2] = 6;
    img[3] = 7;
    img[4] = 23;
    img[6] = 3;
    img[27] = 25;
    ctl.PostRead();
    EXPECT_EQ(v->MaxSimultaneousValves, 3);
    EXPECT_EQ(v->MicrodosePumpFlow, 25);
    EXPECT_EQ(v->Id.Type, 23);
    EXPECT_EQ(v->Id.Model, 7);
    ctl.SetValid(true);
    QString text;
    // This call is more than a lookup: the identity counts and the row count asserted below are
    // expected to hold once it has run, so keep it ahead of those checks.
    ctl.Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(text, QStringLiteral("Mix"));
    EXPECT_EQ(v->Id.Id1, 4);
    EXPECT_EQ(v->Id.Id2, 16);
    EXPECT_EQ(v->Id.Id3, 6);
    EXPECT_EQ(ctl.ParamCount, 55);
    ctl.Value(kModeFormat, 1, 0, text);
    EXPECT_EQ(text, QStringLiteral("Значение"));
}

// The number of stock channels is Id1 - 1, never below zero. Values in column 1 lose whole parts
// at the colons, while captions in column 0 lose two characters per missing channel from their
// end. With Id1 = 3, two of four channels go, so four characters are cut and "А:В:C:D" becomes
// "А:В". With Id1 = 1, eight characters go, which also removes the space before the letters.
TEST_F(Blocks714, ProportionsAreCutToTheDosingChannels)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    ASSERT_TRUE(v->ConfigBlock);
    const QString computed = QStringLiteral("Рассчитаны Пропорции А:В:C:D");
    const QString words = QStringLiteral("При максимальном солнце установить пропорции равными");
    struct Case {
        uint8_t id1;
        bool configRead;
        int col;
        QString in, out;
    };
    const Case cases[] = {
        {5, false, 1, QStringLiteral("10:20:30:40"), QStringLiteral("10:20:30:40")},
        // Id1 counts the pH tap too: two taps leave one stock channel.
        {2, false, 1, QStringLiteral("10:20:30:40"), QStringLiteral("10")},
        {4, false, 1, QStringLiteral("10:20:30:40"), QStringLiteral("10:20:30")},
        {3, false, 0, QStringLiteral("A:B:C:D"), QStringLiteral("A:B")},
        // The caption loses two characters a channel, from its letters.
        {3, true, 0, computed, QStringLiteral("Рассчитаны Пропорции А:В")},
        {2, true, 0, QStringLiteral("Пропорции маточных удобрений А:В:C:D"),
         QStringLiteral("Пропорции маточных удобрений А")},
        {5, true, 0, computed, computed},
        // The pH tap alone leaves no stock channel, nor a letter.
        {1, false, 1, QStringLiteral("10:20:30:40"), QString()},
        {1, true, 0, computed, QStringLiteral("Рассчитаны Пропорции")},
        // A caption that ends in words keeps them.
        {2, true, 0, words, words},
        // A count of 0 is one the identity did not give: nothing is cut ...
        {0, false, 1, QStringLiteral("10:20:30:40"), QStringLiteral("10:20:30:40")},
        {0, false, 0, QStringLiteral("A:B:C:D"), QStringLiteral("A:B:C:D")},
        // ... until the configuration says so: no channel at all.
        {0, true, 1, QStringLiteral("10:20:30:40"), QString()},
        {0, true, 0, computed, QStringLiteral("Рассчитаны Пропорции")},
    };
    for (const Case& c : cases) {
        v->Id.Id1 = c.id1;
        // Validity of the configuration block is what tells a real count of 0 from one that is not
        // known yet, so it is set anew for each case.
        v->ConfigBlock->SetValid(c.configRead);
        // The text is cut in place, so a copy is passed and c.in stays whole for the failure
        // message.
        QString text = c.in;
        v->TruncateProportions(c.col, text);
        EXPECT_EQ(text, c.out) << int(c.id1) << " " << c.configRead << " " << c.in.toStdString();
    }
}

// The alarm byte 53 is ignored on model 6, which gives code 0 and leaves the text empty, and is
// reported once the model is 7. Codes are matched as whole numbers: 5 means EC3, and 7, which has
// no name in this table, yields just the prefix.
TEST_F(Blocks714, AlarmCodeAndTexts)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 6, 22);
    v->Blocks[0]->Image()[53] = 2;
    QString text;
    EXPECT_EQ(v->AlarmCode(text), 0);
    EXPECT_TRUE(text.isEmpty());
    v->Id.Model = 7;
    EXPECT_EQ(v->AlarmCode(text), 2);
    EXPECT_EQ(text, QStringLiteral("РУ-Авария pH1"));
    const std::pair<int, QString> texts[] = {
        {1, QStringLiteral("РУ-Авария EC1")},
        {5, QStringLiteral("РУ-Авария EC3")},
        {32, QStringLiteral("РУ-Авария расхода")},
        {64, QStringLiteral("РУ-Авария no water")},
        {7, QStringLiteral("РУ-Авария")},
    };
    for (const auto& [code, expected] : texts)
        EXPECT_EQ(v->MixerAlarmText(code), expected);
}

TEST_F(Blocks714, StateRowsWithAbsentSensors)
{
    // The state row of the name.
    const auto rowOf = [](TBlock& st, const char* name) {
        // Row 0 is the caption, so the search starts at row 1. That leaves 0 free to mean "not
        // found", which the ASSERT_GT checks rely on before ParamDef is called.
        for (int32_t p = 1; p <= st.ParamCount; ++p) {
            QString text;
            st.Value(kModeFormat, 0, p, text);
            if (text == QString::fromUtf8(name))
                return p;
        }
        return 0;
    };
    // The 714 (values high byte first) and the 852 (low byte first): EC1,
    // pH1, EC2 and pH2 follow one another without status bytes, so no
    // reading of one hides the one before; a value with a status byte
    // after it is absent when its bit 7 is set.
    struct Case {
        uint8_t type;
        const char* sensor;
        const char* neighbour;
        // The raw value is chosen so that its first byte in the image has bit 7 set. High byte
        // first, 0x8000 starts with 0x80; low byte first, 640 is 0x0280 and also starts with 0x80,
        // and 655 is 0x028F and starts with 0x8F.
        uint16_t raw; // the neighbour's, with bit 7 set in the byte after the sensor
        const char* withStatus;
    };
    const Case cases[] = {
        {22, "Измерено рН1", "Измерено ЕС2", 0x8000, "Измерено Температура 1"},
        {25, "Измерено рН1", "Измерено ЕС2", 128, "Т воды"},   // EC2 1,28
        {25, "Измерено ЕС1", "Измерено рН1", 640, "Т воды"},   // pH1 6,40
        {25, "Измерено ЕС2", "Измерено рН2", 655, "Т воды"},   // pH2 6,55
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sensor) + " of type " + std::to_string(c.type));
        std::unique_ptr<TFMixerBase> v;
        if (c.type == 25)
            v = MakeView<TFMixer852>(2, 8, 4, 5, 25);
        else
            v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
        TBlock& st = *v->Blocks[0];
        st.SetValid(true);
        const int32_t sensor = rowOf(st, c.sensor);
        const int32_t neighbour = rowOf(st, c.neighbour);
        ASSERT_GT(sensor, 0);
        ASSERT_GT(neighbour, 0);
        PutWord(st, st.ParamDef(neighbour)->Index, c.raw, c.type == 25);
        QString text;
        // Values are two bytes wide, so Index + 2 is where a status byte would sit. For these
        // sensors it is already the first byte of the neighbour's value, and must not be taken for
        // a status.
        const int pos = st.ParamDef(sensor)->Index + 2;
        ASSERT_NE(st.Image()[size_t(pos)] & 0x80, 0) << "the neighbour's byte after the sensor";
        // State 2 means absent. The reading must stay visible and give text although the byte
        // after it looks like a raised absence flag.
        EXPECT_NE(st.ParamState(1, sensor), 2);
        st.Value(kModeFormat, 1, sensor, text);
        EXPECT_FALSE(text.isEmpty());

        const int32_t status = rowOf(st, c.withStatus);
        ASSERT_GT(status, 0);
        // The state is checked before and after the byte is set, so the change to absent can come
        // only from that status bit.
        EXPECT_NE(st.ParamState(1, status), 2);
        st.Image()[size_t(st.ParamDef(status)->Index + 2)] = 0x80;
        EXPECT_EQ(st.ParamState(1, status), 2);
    }
    // A row without a status byte is not affected.
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TBlock& st = *v->Blocks[0];
    st.SetValid(true);
    st.Image()[71] = 0x80;
    EXPECT_NE(st.ParamState(1, 6), 2);
}

// The value 77 in byte 15 of the state image marks the newer firmware. PostRead turns the mark
// into model 8, and Init then lays out the state rows for that model, going from 67 to 64 rows, so
// the two calls must keep this order.
TEST_F(Blocks714, Firmware8MarkSwitchesToTheSecondStateTable)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 6, 22);
    TBlock& st = *v->Blocks[0];
    EXPECT_EQ(st.ParamCount, 67);
    st.Image()[15] = 77;
    st.Image()[3] = 1; // sun from the PC, so nothing is published
    st.PostRead();
    EXPECT_EQ(v->Id.Model, 8);
    st.Init();
    EXPECT_EQ(st.ParamCount, 64);
}

// The word at 138 holds minutes since midnight and byte 140 the zone. Two values are special:
// 1440, the end of the day, means irrigation is finished, and 0 means there are no tasks. Any test
// of an ordinary time has to avoid both.
TEST_F(Blocks714, NextIrrigationText)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 8, 22);
    TBlock& st = *v->Blocks[0];
    st.SetValid(true);
    struct Case {
        uint16_t minutes;
        QString text;
    };
    const Case cases[] = {
        {1440, QStringLiteral("закончен")},
        {0, QStringLiteral("нет заданий")},
    };
    for (const Case& c : cases) {
        PutWord(st, 138, c.minutes);
        QString text;
        st.Value(kModeFormat, 1, 56, text);
        EXPECT_EQ(text, c.text);
    }
    // 9 x 60 + 30 = 570 minutes must come out as 9:30.
    PutWord(st, 138, 9 * 60 + 30);
    st.Image()[140] = 3;
    QString text;
    st.Value(kModeFormat, 1, 56, text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("3 зона в "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("9:30"))) << text.toStdString();
}

// Byte 3 of the state image chooses the direction. At 0 the mixer's own sun and sun sum go out to
// the shared weather; at 1 they are taken from there and written back to the mixer. The later
// steps change one condition at a time, so each PostRead that sends nothing shows which condition
// held it back.
TEST_F(Blocks714, SunIsPublishedOrTakenFromThePc)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TBlock& st = *v->Blocks[0];
    st.DataTime = clock.Now();
    PutWord(st, 1, 456);
    PutWord(st, 4, 1234);
    st.PostRead();
    EXPECT_TRUE(Ctx().WeatherPublished);
    ASSERT_TRUE(host.Weather(kWeatherSun));
    EXPECT_EQ(host.Weather(kWeatherSun)->Value, 456);
    EXPECT_EQ(host.Weather(kWeatherSunSum)->Value, 1234);
    EXPECT_EQ(host.Weather(kWeatherSun)->Source, QStringLiteral("Mix"));
    EXPECT_TRUE(services.requests.empty());

    // The mixer takes the sun from the PC: written only with the menu switch
    // on, for a live view and a value younger than 10 minutes.
    st.Image()[3] = 1;
    // Times are counted in days, so 10.0 / 1440 is ten minutes. The age limit excludes its own
    // end: a value of exactly ten minutes is already too old.
    host.PublishWeather(kWeatherSun, 300, clock.Now() - 10.0 / 1440, QStringLiteral("PC"));
    host.PublishWeather(kWeatherSunSum, 900, clock.Now(), QStringLiteral("PC"));
    Ctx().Switches.mnTransferSun = true;
    st.PostRead();
    EXPECT_TRUE(services.requests.empty()) << "exactly 10 minutes old";

    // The value is now young enough, so the switch alone must stop the write.
    host.PublishWeather(kWeatherSun, 300, clock.Now() - 9.0 / 1440, QStringLiteral("PC"));
    Ctx().Switches.mnTransferSun = false;
    st.PostRead();
    EXPECT_TRUE(services.requests.empty());

    Ctx().Switches.mnTransferSun = true;
    st.PostRead();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(services.requests[0].offset, 0);
    // Six bytes from offset 0 cover the sun in bytes 1 and 2, the flags in byte 3 and the sum in
    // bytes 4 and 5.
    EXPECT_EQ(services.requests[0].writeLen, 6);
    EXPECT_EQ(st.WriteLen, 6);
    EXPECT_EQ(st.WriteOffset, 13);
    const auto img = st.Image();
    EXPECT_EQ(img[0], 0);
    // Bit 0, the choice of the PC as source, is kept and bit 7 is added for the write.
    EXPECT_EQ(img[3], 0x81);
    EXPECT_EQ(img[1] * 256 + img[2], 300);
    // The sun is stored a second time at bytes 72 and 73, outside the six bytes sent, so both
    // copies in the image agree.
    EXPECT_EQ(img[72] * 256 + img[73], 300);
    EXPECT_EQ(img[4] * 256 + img[5], 900);
}

// Each sensor is a column backed by a 15-byte record. Byte 14 of the record is the port: 0 for
// none, 1 for analog, 2 for digital. Columns are not record numbers: column 7 is record 9, at
// offset 8 x 15 = 120. The port and the sensor's flags decide which of the nine rows have text.
TEST_F(Blocks714, CalibrationCellsByPortAndFlags)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 6, 22);
    TBlock& cal = *v->Blocks[2];
    cal.SetValid(true);
    // Collects the rows that give text in a column. It formats the cells to find out, and
    // formatting can change the image, as the port check below shows.
    auto shown = [&](int col) {
        std::vector<int> rows;
        for (int p = 1; p <= 9; ++p) {
            QString text;
            cal.Value(kModeFormat, col, p, text);
            if (!text.isEmpty())
                rows.push_back(p);
        }
        return rows;
    };
    // Column 9 is sensor record 11 ("Т3"); port 0 on model 6 shows only the port.
    EXPECT_EQ(shown(9), (std::vector<int>{8}));
    // Analog EC1 (flags 2) shows the reference rows and the deviation rows.
    cal.Image()[14] = 1;
    EXPECT_EQ(shown(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A digital port on a sensor that cannot be digital falls back to analog.
    cal.Image()[14] = 2;
    EXPECT_EQ(shown(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The fallback is stored, not just displayed: formatting the cells has rewritten the port byte
    // from 2 to 1.
    EXPECT_EQ(cal.Image()[14], 1);
    // Temperature sensor T1 (record 9, column 7) switched to digital: port and code.
    cal.Image()[8 * 15 + 14] = 2;
    // The sensor code takes the first eight bytes of the record, and each is shown as three
    // digits.
    for (int i = 0; i < 8; ++i)
        cal.Image()[size_t(8 * 15 + i)] = uint8_t(i + 1);
    EXPECT_EQ(shown(7), (std::vector<int>{8, 9}));
    QString code;
    cal.Value(kModeFormat, 7, 9, code);
    EXPECT_EQ(code, QStringLiteral("001-002-003-004-005-006-007-008"));
    // The water temperature caption (flags 3) replaces T1 when record 17 says so.
    cal.Image()[16 * 15 + 10] = 77;
    QString caption;
    cal.Value(kModeFormat, 7, 0, caption);
    EXPECT_EQ(caption, QStringLiteral("Т воды"));
    EXPECT_EQ(shown(7), (std::vector<int>{5, 6, 7, 8, 9}));
    // Writing the code parses eight numbers; anything else is refused.
    QString in = QStringLiteral("9-8-7-6-5-4-3-2");
    cal.Value(kModeParse, 7, 9, in);
    EXPECT_EQ(cal.Image()[8 * 15], 9);
    QString bad = QStringLiteral("1-2-3");
    // A code with too few numbers throws and must leave the record as it was. The next check would
    // read 1 instead of 9 if the parts were stored before being counted.
    EXPECT_THROW(cal.Value(kModeParse, 7, 9, bad), ConvertError);
    EXPECT_EQ(cal.Image()[8 * 15], 9);
}

TEST_F(Blocks714, FoggingProgramsAndClimateArchive)
{
    auto v = MakeView<TFMixer852>(2, 8, 4, 5, 25);
    TBlock& siod = *v->Blocks[5];
    siod.SetValid(true);
    QString text;
    siod.Value(kModeFormat, 3, 0, text);
    EXPECT_EQ(text, QStringLiteral("Задание полива 3"));
    // Each program takes 21 bytes, so program 10 starts at 9 x 21 = 189 and its first row is read
    // from byte 197.
    siod.Image()[9 * 21 + 8] = 7;
    EXPECT_EQ(siod.Value(kModeFormat, 10, 1, text), 7);

    TBlock& arx = *v->Blocks[8];
    // On the 852 view slot 8 holds the climate archive, where the 714 view has its PC archive
    // block.
    ASSERT_NE(dynamic_cast<TArxivSiod*>(&arx), nullptr);
    arx.SetValid(true);
    for (int c = 1; c <= 24; ++c)
        for (int p = 1; p <= 25; ++p) {
            arx.Value(kModeFormat, c, p, text);
            EXPECT_TRUE(text.isEmpty()) << c << "/" << p;
        }
    arx.Value(kModeFormat, 9, 0, text);
    EXPECT_EQ(text, QStringLiteral("Tem 1"));
    // Second day record, hour 23 of signal 8 ("RH 4").
    arx.Image()[396] = 3;
    arx.Image()[397] = 9;
    // A day record is 12 bytes of header plus eight signals of 24 hourly words: 12 + 8 x 48 = 396,
    // which is why the second day starts there. Signal 8 at hour 23 is at 396 + 12 + 336 + 46 =
    // 790. It appears in column 8 + 8 = 16 and row 23 + 2 = 25, in hundredths, low byte first.
    PutWord(arx, 396 + 12 + 48 * 7 + 2 * 23, 5512, true);
    EXPECT_DOUBLE_EQ(arx.Value(kModeFormat, 16, 25, text), 55.12);
    arx.Value(kModeFormat, 0, 25, text);
    EXPECT_EQ(text, QStringLiteral(" c 23 до 24 часа"));
}

// This calibration table is turned round compared with the 714: sensors are rows and their
// settings are columns. Each row is a 16-byte record, so row 14 starts at 13 x 16 = 208. Row names
// match those of the measured values in the state table.
TEST_F(Blocks714, Calibration852FollowsTheStateTable)
{
    auto v = MakeView<TFMixer852>(2, 8, 4, 8, 25);
    TBlock& cal = *v->Blocks[2];
    ASSERT_EQ(cal.ParamCount, 14);
    EXPECT_EQ(cal.ColCount, 11);
    EXPECT_EQ(cal.ParamDef(1)->Name, QStringLiteral("Измерено ЕС1"));
    EXPECT_EQ(cal.ParamDef(1)->Tag, 2);
    EXPECT_EQ(cal.ParamDef(5)->Name, QStringLiteral("Измерено Солнечн рад"));
    EXPECT_EQ(cal.ParamDef(14)->Index, 13 * 16);
    EXPECT_EQ(v->Blocks[0]->ParamDef(2)->Tag, 2);
    EXPECT_EQ(v->Blocks[0]->ParamDef(7)->Tag, 10);
    // Alarm code 5 takes its text from sensor row 5 of the calibration table, so the same code
    // reads differently on the 714, where it is EC3.
    EXPECT_EQ(v->MixerAlarmText(5), QStringLiteral("РУ-Авария Измерено Солнечн рад"));
    cal.SetValid(true);
    // Byte 16 opens the second record and is shown in column 1 of row 2.
    cal.Image()[16] = 4; // sensor 2 type: entry 564 "EC"
    QString text;
    cal.Value(kModeFormat, 1, 2, text);
    EXPECT_EQ(text, QStringLiteral("EC"));
}

// The 852 picks its state table by model, 67 rows for model 5 and 69 for model 8. Its
// configuration block handles two bytes in its own way: the fogging count is not limited to 20,
// and a non-zero drain valve byte gives type 26 where the 714 gives 23.
TEST_F(Blocks714, StateTable852ByModel)
{
    auto v5 = MakeView<TFMixer852>(2, 8, 4, 5, 25);
    EXPECT_EQ(v5->Blocks[0]->ParamCount, 67);
    auto v8 = MakeView<TFMixer852>(2, 8, 4, 8, 25);
    EXPECT_EQ(v8->Blocks[0]->ParamCount, 69);
    EXPECT_TRUE(v8->SwapBytes);
    EXPECT_TRUE(v8->ConfigByValue);
    EXPECT_EQ(v8->Blocks[4]->DataSize, 384);
    QString caption;
    v8->ConfigBlock->Value(kModeFormat, 1, 0, caption);
    EXPECT_EQ(caption, QStringLiteral("Значение"));
    EXPECT_EQ(v8->ConfigBlock->ParamCount, 62);
    // The 852 configuration takes the fogging count unclamped.
    v8->ConfigBlock->Image()[11] = 25;
    v8->ConfigBlock->Image()[23] = 2;
    v8->ConfigBlock->PostRead();
    EXPECT_EQ(v8->Id.Id3, 25);
    EXPECT_EQ(v8->Id.Type, 26);
}

// Here column and record numbers agree, unlike the block in slot 2: column 9 is record 9. 17
// columns of 15 bytes make the 255 bytes. On model 5 a sensor with port 0 still shows its rows,
// but on model 6 the port row is all that remains.
TEST_F(Blocks714, WaterPreparationCalibration)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TCalSensIrrig729& cal = v->CreateBlock<TCalSensIrrig729>();
    cal.SetValid(true);
    EXPECT_EQ(cal.ColCount, 17);
    EXPECT_EQ(cal.DataSize, 255);
    auto shown = [&](int col) {
        std::vector<int> rows;
        for (int p = 1; p <= 9; ++p) {
            QString text;
            cal.Value(kModeFormat, col, p, text);
            if (!text.isEmpty())
                rows.push_back(p);
        }
        return rows;
    };
    EXPECT_EQ(shown(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(shown(6), (std::vector<int>{1, 2, 3, 4, 8}));
    EXPECT_EQ(shown(17), (std::vector<int>{1}));
    cal.Image()[8 * 15 + 14] = 2; // Tem 1 digital
    EXPECT_EQ(shown(9), (std::vector<int>{8, 9}));
    QString text;
    cal.Value(kModeFormat, 7, 0, text);
    EXPECT_EQ(text, QStringLiteral("LevA"));
    cal.Value(kModeFormat, 7, 1, text);
    // Units are not returned by Value; formatting a cell leaves them in the shared cell state, so
    // they must be read before another cell is formatted.
    EXPECT_EQ(Cells().CellUnits, QStringLiteral("sm"));
    cal.Value(kModeFormat, 10, 2, text);
    EXPECT_EQ(Cells().CellUnits, QStringLiteral("мВ"));
    // The model is changed on the existing view, and the block must follow it at the next
    // formatting without being created again.
    v->Id.Model = 6;
    EXPECT_EQ(shown(2), (std::vector<int>{8}));
}

// The tree has one root for the mixer with four groups beneath it. Absent rows are left out while
// it is built, so 19 measurement rows less one absent sensor leave 18 children.
TEST_F(Blocks714, StateTreeGroupsTheRows)
{
    auto v = MakeView<TFMixer714>(2, 8, 4, 5, 22);
    TBlock& st = *v->Blocks[0];
    st.SetValid(true);
    st.Image()[83] = 0x80; // "Измерено Температура 1" absent
    QStandardItemModel tree;
    st.AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    EXPECT_EQ(root->text(), QStringLiteral("Mix"));
    ASSERT_EQ(root->rowCount(), 4);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("Ручное управление"));
    EXPECT_EQ(TreeNodeData(*root->child(0)), (1u << 16) | 1u);
    EXPECT_EQ(root->child(1)->text(), QStringLiteral("Измерения"));
    EXPECT_EQ(root->child(1)->rowCount(), 18) << "rows 2..20 without the absent sensor";
    EXPECT_EQ(root->child(1)->child(0)->text(), QStringLiteral("Измерено ЕС1"));
    EXPECT_EQ(root->child(2)->rowCount(), 10);
    EXPECT_EQ(root->child(3)->text(), QStringLiteral("Состояние полива"));
}

// ---- Plan ----

class PlanTest : public MixerTest {
protected:
    void SetUp() override
    {
        view = MakeView<TFMixer714>(2, 8, 4, 5, 22);
        plan = view->PlanBlock;
        plan->SetValid(true);
    }
    void Valve(int v, int zone, int with, int plants, int dripper)
    {
        auto img = plan->Image();
        const size_t b = size_t(v - 1) * 5;
        img[b] = uint8_t(zone);
        img[b + 1] = uint8_t(with);
        img[b + 2] = uint8_t(plants >> 8);
        img[b + 3] = uint8_t(plants & 0xFF);
        img[b + 4] = uint8_t(dripper);
    }
    std::unique_ptr<TFMixer714> view;
    TPlan* plan = nullptr;
};

TEST_F(PlanTest, ZoneTotals)
{
    Valve(1, 1, 0, 7500, 20);
    Valve(2, 1, 1, 2500, 20);
    Valve(3, 2, 0, 1000, 40);
    Valve(4, 1, 0, 500, 25);
    view->Crops[0].Area = 100;
    view->Crops[1].Area = 50;
    const ZoneTotalsResult z1 = plan->ZoneTotals(1, 200);
    EXPECT_EQ(z1.Valves, QStringLiteral("1+2,4"));
    EXPECT_EQ(z1.Plants, 10500);
    EXPECT_EQ(z1.Area, 150);
    EXPECT_EQ(z1.Duration, 390 + 312);
    EXPECT_EQ(z1.Volume, 2100);
    EXPECT_EQ(plan->ZoneTotals(0, 200).Valves, QString());
    EXPECT_EQ(plan->ZoneTotals(5, 200).Valves, QString());
    // A primary valve without a dripper takes the zone out of the plan; the
    // sums stop at it, so valve 7 after it counts no more.
    Valve(5, 2, 0, 800, 0);
    Valve(7, 2, 0, 400, 40);
    view->Crops[2].Area = 30;
    view->Crops[4].Area = 20;
    view->Crops[6].Area = 10;
    const ZoneTotalsResult z2 = plan->ZoneTotals(2, 100);
    EXPECT_TRUE(z2.Valves.isEmpty());
    EXPECT_EQ(z2.Plants, 1800);
    EXPECT_EQ(z2.Area, 50);
    EXPECT_EQ(z2.Duration, 98); // valve 3 only: 100 x 39 / 40 = 97.5, to even
    // A zone whose valves all open with others counts plants but no time.
    Valve(6, 3, 1, 300, 20);
    const ZoneTotalsResult z3 = plan->ZoneTotals(3, 100);
    EXPECT_EQ(z3.Plants, 300);
    EXPECT_EQ(z3.Duration, 0);
    EXPECT_TRUE(z3.Valves.isEmpty());
}

TEST_F(PlanTest, ValvesOpeningTogetherAreChecked)
{
    Valve(1, 1, 0, 7500, 20);
    Valve(2, 1, 1, 7500, 20);
    Valve(3, 1, 1, 7500, 20);
    Valve(4, 2, 1, 7500, 20);
    Valve(5, 1, 3, 7500, 20);
    Valve(6, 1, 1, 7500, 30);
    Valve(7, 0, 1, 7500, 20);
    view->MaxSimultaneousValves = 2;
    struct Case {
        int valve;
        QString text;
    };
    const Case cases[] = {
        {2, QStringLiteral("? вместе 4 клап не разрешено")},
        {4, QStringLiteral("? 1-й клап в другой зоне")},
        {5, QStringLiteral("? 3-й клап присоединен")},
        {6, QStringLiteral("? 1-й клап с другими капельницами")},
        {7, QStringLiteral("~")},
    };
    for (const Case& c : cases) {
        QString text;
        plan->Value(kModeFormat, c.valve, 2, text);
        EXPECT_EQ(text, c.text) << c.valve;
        if (c.valve != 7) {
            EXPECT_EQ(Cells().CellColor, ErrorCellColor);
        }
    }
    // Two valves attached to valve 1 with two allowed together: 1 + 2 = 3.
    Valve(6, 1, 0, 7500, 30);
    QString text;
    plan->Value(kModeFormat, 2, 2, text);
    EXPECT_EQ(text, QStringLiteral("? вместе 3 клап не разрешено"));
}

TEST_F(PlanTest, CropAndAreaCellsWriteTheCropFile)
{
    Valve(1, 3, 0, 7500, 20);
    Valve(2, 3, 0, 7500, 20);
    QString text = QStringLiteral("огурцы");
    plan->Value(kModeParse, 2, 3, text);
    QString shown;
    plan->Value(kModeFormat, 1, 3, shown);
    EXPECT_EQ(shown, QStringLiteral("огурцы")) << "the crop belongs to the zone";
    CropRecords fromFile{};
    ASSERT_TRUE(LoadCropFile(view->CropFileName(), fromFile));
    EXPECT_EQ(fromFile[2].Name, QStringLiteral("огурцы"));

    QString area = QStringLiteral("1200");
    plan->Value(kModeParse, 2, 4, area);
    EXPECT_EQ(view->Crops[1].Area, 1200);
    QString bad = QStringLiteral("много");
    plan->Value(kModeParse, 2, 4, bad);
    EXPECT_EQ(view->Crops[1].Area, 1200);
    EXPECT_EQ(bad, QStringLiteral("1200 м2"));
    QString unset;
    EXPECT_EQ(plan->Value(kModeFormat, 5, 4, unset), 2500);
}

TEST_F(PlanTest, DripperFromThePcArchive)
{
    Valve(1, 1, 0, 1000, 20);
    QString text;
    plan->Value(kModeFormat, 1, 8, text);
    EXPECT_EQ(text, QStringLiteral("нет арх ПК"));
    TBlock& pc = *view->PCArchiveBlock;
    pc.SetValid(true);
    pc.Image()[8] = 10;
    pc.Image()[9] = 2;
    PutWord(pc, 10, 720);     // valve 1 time: 720 x 5 s = 1 h
    PutWord(pc, 10 + 2, 200); // 2 m3
    EXPECT_DOUBLE_EQ(plan->Value(kModeFormat, 1, 8, text), 2.0) << text.toStdString();
    PutWord(pc, 10 + 2, 0);
    plan->Value(kModeFormat, 1, 8, text);
    EXPECT_EQ(text, QStringLiteral("~"));
}

} // namespace
} // namespace vz::mixertest
