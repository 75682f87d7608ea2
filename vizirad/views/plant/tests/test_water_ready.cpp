// The water preparation view offscreen: its blocks, the programs' layout,
// the state label, the clock check and the factory's choice of the water
// family's views.
#include "vizirad/views/plant/water_ready.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/plant/water_disinf.h"
#include "vizirad/views/plant/water_views.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QLabel>
#include <QRegularExpression>

#include "vizirad/core/controls.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "testsupport/test_util.h"

namespace vz {
namespace {

// Drives the water preparation view without a controller: tests write bytes straight into a
// block's image, mark the block valid, call the refresh or post-read step, and then read back
// cells, labels or recorded requests. Make builds and sets up a view of type 31, and Text turns
// one cell into its shown text. The view works on context and tables shared by the whole process,
// so these are reset before each test. The recording services and the fixed clock stand in for the
// program's own, which makes requests, voices, events and the time predictable.
class WaterView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
    }
    void TearDown() override
    {
        // The factory test registers view classes globally; dropping them here keeps that
        // registration from reaching later tests.
        ResetViewClasses();
        ResetSharedTables();
    }

    std::unique_ptr<TFWater> Make()
    {
        auto view = std::make_unique<TFWater>();
        // The name is set before Setup; the programs block later shows it in its corner cell,
        // column 0 and row 0.
        view->CtrName = QStringLiteral("Вода");
        TControllerId id;
        id.Type = 31;
        view->Setup(id);
        return view;
    }
    // Column 0 gives a row's caption and row 0 a column's heading; data columns and rows count
    // from 1.
    static QString Text(TBlock& b, int col, int param)
    {
        QString text;
        b.Value(kModeFormat, col, param, text);
        return text;
    }

    // Member order matters: services and clock are declared before the scoped objects that refer
    // to them, so they are built first and destroyed last.
    RecordingServices services;
    ScopedServices scopedServices{services};
    // Noon is minute 12 * 60 = 720 of the day, the number the clock check test expects to be
    // written.
    FixedClock clock{EncodeDateTime(2026, 12, 13, 12, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(WaterView, SetupCreatesTheBlocksInOrder)
{
    auto v = Make();
    EXPECT_EQ(v->TypeName, QStringLiteral("Water"));
    EXPECT_EQ(v->PollPeriod, 30);
    EXPECT_EQ(v->ViewHours, 5);
    struct Shape {
        int params;
        int cols;
        int size;
        int write;
    };
    // The index here is the block's index, so the empty third entry only holds the place of block
    // 2, which is checked by its class below. Block 3 is 30 programs of 21 bytes each, 30 * 21 =
    // 630.
    const Shape own[] = {{46, 1, 150, 14}, {43, 1, 88, 88}, {}, {8, 30, 630, 630}, {46, 1, 46, 46}};
    ASSERT_EQ(v->BlockCount, 8);
    for (int i : {0, 1, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v->Blocks[size_t(i)]->ParamCount, own[i].params);
        EXPECT_EQ(v->Blocks[size_t(i)]->ColCount, own[i].cols);
        EXPECT_EQ(v->Blocks[size_t(i)]->DataSize, own[i].size);
        EXPECT_EQ(v->Blocks[size_t(i)]->WriteLen, own[i].write);
        EXPECT_EQ(v->Blocks[size_t(i)]->ReadLen, own[i].size);
    }
    // The mixer family's calibration, fogging programs and climate archive,
    // then the rule block.
    EXPECT_TRUE(dynamic_cast<TCalSensIrrig729*>(v->Blocks[2]));
    EXPECT_TRUE(dynamic_cast<TTimerSiod714*>(v->Blocks[5]));
    EXPECT_TRUE(dynamic_cast<TArxivSiod*>(v->Blocks[6]));
    EXPECT_TRUE(dynamic_cast<TAudit*>(v->Blocks[7]));
    EXPECT_EQ(v->AuditBlock, v->Blocks[7]);
    EXPECT_EQ(v->ConfigBlock, v->Blocks[4]);
    // A block's Index must equal its place in the array, whichever class the block is of.
    for (int i = 0; i < v->BlockCount; ++i)
        EXPECT_EQ(v->Blocks[size_t(i)]->Index, i);
}

TEST_F(WaterView, ProgramsAreColumnsOf21Bytes)
{
    auto v = Make();
    TBlock& timer = *v->Blocks[3];
    EXPECT_EQ(Text(timer, 0, 0), QStringLiteral("Вода"));
    EXPECT_EQ(Text(timer, 3, 0), QStringLiteral("Задание полива 3"));
    EXPECT_EQ(Text(timer, 0, 1), QStringLiteral("Время начала водоподготовки"));
    timer.SetValid(true);
    // Column 2 is the second program, so its record starts at byte 21. Its start time is a minute
    // count at bytes 4 and 5 of the record, high byte first: 0 * 256 + 90 = 90 minutes, shown as
    // 01:30.
    timer.Image()[21 + 4] = 0;
    timer.Image()[21 + 5] = 90;
    EXPECT_EQ(Text(timer, 2, 1), QStringLiteral("01:30 час:мин"));
    // The last program starts at 29 * 21 = 609, and row 8 lies at byte 2 of the record, giving
    // 611. Row numbers therefore don't follow byte order.
    EXPECT_EQ(timer.CellOffset(30, 8), 29 * 21 + 2);
}

TEST_F(WaterView, StateLabelByPreparationState)
{
    auto v = Make();
    TBlock& hot = *v->Blocks[0];
    hot.SetValid(true);
    struct Step {
        uint8_t state;
        const char* text;
    };
    // 3 is not a state with a text of its own: the label keeps the last one.
    const Step steps[] = {{0, "Заданий нет"}, {1, "Пауза"},      {4, "Подготовка"},
                          {3, "Подготовка"},  {2, "Пауза"},      {9, "Пауза"}};
    for (const Step& s : steps) {
        hot.Image()[17] = s.state;
        // The label is emptied before each refresh, so a kept text must be written again by the
        // view and can't simply be left over in the label.
        v->PSost->clear();
        v->RefreshView();
        EXPECT_EQ(v->PSost->text(), QString::fromUtf8(s.text)) << int(s.state);
    }
    // None of the plain states may speak; this also makes sure that the single voice expected
    // below comes from manual control.
    EXPECT_TRUE(services.voices.isEmpty());
    // Manual control wins over every state text.
    hot.Image()[13] = 1;
    // State 4 would give "Подготовка" on its own, so the label proves that byte 13 is considered
    // ahead of byte 17.
    hot.Image()[17] = 4;
    v->RefreshView();
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Ручное управление"));
    EXPECT_EQ(services.voices, QStringList{QStringLiteral("HandControl")});
    EXPECT_GT(v->GridWater->RowCount(), 1);
}

TEST_F(WaterView, PictureControlsShowTheirStateRows)
{
    auto v = Make();
    int flows = 0;
    for (TFBox* box : v->findChildren<TFBox*>()) {
        // A control's tag packs a kind, a data column and a row number, and the view's Tag
        // functions take it apart.
        EXPECT_EQ(v->TagKind(TagOf(box)), kFlowRight);
        EXPECT_EQ(v->TagColumn(TagOf(box)), 1);
        ++flows;
    }
    EXPECT_EQ(flows, 9);
    auto* gauge = v->findChild<TGauge*>(QStringLiteral("Gauge3"));
    ASSERT_TRUE(gauge);
    EXPECT_EQ(v->TagParam(TagOf(gauge)), 36);
    EXPECT_EQ(v->TagParam(TagOf(v->findChild<QWidget*>(QStringLiteral("FPicLabel2")))), 23);
    EXPECT_EQ(v->TagParam(TagOf(v->findChild<QWidget*>(QStringLiteral("StaticText1")))), 19);

    TBlock& hot = *v->Blocks[0];
    hot.SetValid(true);
    // The row is a 16-bit word, high byte first, and the gauge takes its number unscaled: 0 * 256
    // + 42 = 42.
    hot.Image()[136] = 0;
    hot.Image()[137] = 42; // "Открытие крана рН": 42 %
    v->RefreshControls();
    EXPECT_EQ(gauge->Progress(), 42);
}

TEST_F(WaterView, TheAcidTapsOpeningIsCaptionedOnce)
{
    // The gauge shows the row with its caption; no value row repeats it.
    auto v = Make();
    v->show();
    QApplication::processEvents();
    const QString name = Text(*v->Blocks[0], 0, 36).trimmed();
    // An empty name would match every blank label and make the count below meaningless.
    ASSERT_FALSE(name.isEmpty());
    int shown = 0;
    for (QLabel* l : v->findChildren<QLabel*>())
        shown += l->isVisibleTo(v.get()) && l->text().trimmed() == name ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

// A value row that goes takes its caption with it, and both come back with
// the row: "Держать Температуру воды" hangs on the water temperature's
// configuration flag.
TEST_F(WaterView, ACaptionGoesAndComesWithItsValue)
{
    auto v = Make();
    v->show();
    // The refreshes below start only once the window stack reports the view in sight; show alone
    // doesn't wait for that.
    ASSERT_TRUE(testsupport::WaitLong([&] { return WindowStack::Instance().InSight(v.get()); }));
    TBlock& state = *v->Blocks[0];
    TBlock& config = *v->ConfigBlock;
    state.SetValid(true);
    config.SetValid(true);
    const auto setTemperatureFlag = [&](uint8_t on) {
        // The whole configuration is zeroed first, so row 29's flag is the only one that can be
        // set. Its byte is looked up through the row's definition and not written as a fixed
        // offset.
        std::fill(config.Image().begin(), config.Image().end(), uint8_t(0));
        config.Image()[size_t(config.ParamDef(29)->Index)] = on;
    };
    QLabel* value = v->FPWater->findChild<QLabel*>(QStringLiteral("LValue20"));
    QLabel* caption = v->FPWater->findChild<QLabel*>(QStringLiteral("capLValue20"));
    ASSERT_TRUE(value && caption);
    // Going 0, 1, 0 covers both changes, the row appearing and the row going away again after it
    // was shown.
    for (const uint8_t on : {0, 1, 0}) {
        SCOPED_TRACE(on ? "with temperature control" : "without temperature control");
        setTemperatureFlag(on);
        v->RefreshControls();
        EXPECT_EQ(value->isHidden(), !on);
        EXPECT_EQ(caption->isHidden(), !on) << caption->text().toStdString();
        // Every row of the panel: a caption shows exactly where its value does.
        for (QLabel* row : v->FPWater->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^LValue\\d+$")))) {
            const QLabel* rowCaption = v->FPWater->findChild<QLabel*>(QStringLiteral("cap") + row->objectName());
            ASSERT_TRUE(rowCaption) << row->objectName().toStdString();
            EXPECT_EQ(rowCaption->isHidden(), row->isHidden()) << row->objectName().toStdString();
        }
    }
}

TEST_F(WaterView, StateTextTable)
{
    QString text;
    int32_t color = 0;
    EXPECT_TRUE(WaterStateText(0, text, color));
    EXPECT_EQ(color, 0xFF0000);
    EXPECT_TRUE(WaterStateText(4, text, color));
    EXPECT_EQ(color, kStateGreen);
    // A state without a text returns false and must leave the caller's string untouched; the label
    // test above relies on the same rule for states 3 and 9.
    text = QStringLiteral("kept");
    EXPECT_FALSE(WaterStateText(3, text, color));
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST_F(WaterView, ClockCheckWritesBytesSixToTen)
{
    // With automatic synchronising on, the clock is corrected by a write at once, and the test
    // expects no event along with it.
    Ctx().Switches.mnAutoSynxTime = true;
    auto v = Make();
    // Drops whatever setting up the view has recorded, so that the one request counted below comes
    // from PostRead.
    services.Clear();
    TBlock& hot = *v->Blocks[0];
    hot.SetValid(true);
    // The controller's clock reads minute 100, which is 01:40, against 12:00 on the fixed clock:
    // 620 minutes apart.
    hot.Image()[6] = 0;
    hot.Image()[7] = 100;
    hot.PostRead();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].cmd, kCmdWrite);
    EXPECT_EQ(hot.Image()[0], 128);
    // The minute of the day is stored high byte first: 720 is 2 * 256 + 208. Month, day and
    // two-digit year follow in bytes 8 to 10.
    EXPECT_EQ(hot.Image()[6] << 8 | hot.Image()[7], 720);
    EXPECT_EQ(hot.Image()[8], 12);
    EXPECT_EQ(hot.Image()[9], 13);
    EXPECT_EQ(hot.Image()[10], 26);
    EXPECT_EQ(Text(hot, 1, 45), QStringLiteral("12:00 час:мин"));
    EXPECT_TRUE(services.events.empty());
}

TEST_F(WaterView, FactoryCreatesTheFamilysViews)
{
    RegisterWaterViews();
    struct Case {
        uint8_t type;
        const char* name;
    };
    const Case cases[] = {
        {30, "FWater"}, {39, "FWater"}, {'a', "FUVDisinf"}, {'f', "FSupplay852"},
        {'^', "FDesinf"}, {'_', "FDisinfDig"},
    };
    for (const Case& c : cases) {
        TControllerId id;
        id.Type = c.type;
        std::unique_ptr<TFPicCtr> view = CreateView(id, QStringLiteral("V"), false);
        ASSERT_TRUE(view) << int(c.type);
        // The object name tells which class of view the factory chose; "V" is only the name passed
        // in.
        EXPECT_EQ(view->objectName(), QString::fromUtf8(c.name)) << int(c.type);
        EXPECT_TRUE(view->AuditBlock) << int(c.type);
    }
}

// Three state rows read byte 45 under three configuration flags; until the
// configuration is read none of them shows, and no other row is held back
// ("Калибровать ЕС" shares its byte with an always present row but reads
// another bit). Once read, the flags alone decide.
TEST_F(WaterView, RowsSharingBytesWaitForTheConfiguration)
{
    // These names stand in the order of their rows in the state block, because the absent rows are
    // gathered in row order and compared as one joined string.
    const QStringList shared = {QStringLiteral("Держать Температуру воды"),
                                QStringLiteral("Держать ЕС возврата"),
                                QStringLiteral("Держать ЕС раствора")};
    const struct {
        const char* what;
        bool read;
        std::vector<int16_t> flags; // configuration rows set
        QStringList absent;         // of the rows on byte 45
    } cases[] = {
        {"before the configuration", false, {}, shared},
        {"before the configuration, flags already in its image", false, {29, 35, 36}, shared},
        {"read: the water temperature", true, {29}, {shared[1], shared[2]}},
        {"read: the return EC", true, {36}, {shared[0], shared[2]}},
        {"read: the solution EC", true, {35}, {shared[0], shared[1]}},
        {"read: none of them", true, {}, shared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new view, so no flag or validity carries over from the case before.
        auto v = Make();
        TBlock& state = *v->Blocks[0];
        TBlock& config = *v->ConfigBlock;
        state.SetValid(true);
        std::fill(config.Image().begin(), config.Image().end(), uint8_t(0));
        for (const int16_t flag : c.flags)
            config.Image()[size_t(config.ParamDef(flag)->Index)] = 1;
        config.SetValid(c.read);
        QStringList absent;
        for (int32_t p = 1; p <= state.ParamCount; ++p) {
            const TParamDef* def = state.ParamDef(p);
            ASSERT_TRUE(def);
            // The byte alone doesn't single out the three rows, since another row reads a bit of
            // it; the value format 9 does.
            const bool onShared = def->Index == 45 && def->Format == 9;
            // State 2 is the one in which a row isn't shown.
            if (state.ParamState(1, p) == 2) {
                // Before the configuration is read, any hidden row is listed, so one held back
                // wrongly fails the comparison. Afterwards other rows may be hidden by flags of
                // their own, and only the three on byte 45 are listed. With flag 36 alone, for
                // example, the list is the temperature row and the solution EC row.
                if (onShared || !c.read)
                    absent << def->Name;
            } else if (onShared) {
                // A row shown reads the set point as its own.
                EXPECT_FALSE(Text(state, 1, p).isEmpty()) << def->Name.toStdString();
            }
        }
        EXPECT_EQ(absent.join(QStringLiteral(" | ")).toStdString(),
                  c.absent.join(QStringLiteral(" | ")).toStdString());
    }
}

} // namespace
} // namespace vz
