#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "tools/modsim/module_sim.h"

#include "platform/text/format.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/tests/test_block_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vz::pcctl {
namespace {

class PcTestView : public TFController, public PcControllerFields {
public:
    ~PcTestView() override { FreeBlocks(); }
};

class PcctlIoBlocks : public vz::testing::BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        ClearPortRegistry();
        ResetPortStatus();
        view.SwapBytes = 1;
        hot = &view.CreateBlock<THot857>();
        config = &view.CreateBlock<TConfig857>();
        inputs = &view.CreateBlock<TCalSensIrrig857>();
        outputs = &view.CreateBlock<TRegIrrig857>();
        archive = &view.CreateBlock<TAchivePC857>();
        for (TBlock* b : {static_cast<TBlock*>(hot), static_cast<TBlock*>(config),
                          static_cast<TBlock*>(inputs), static_cast<TBlock*>(outputs),
                          static_cast<TBlock*>(archive)})
            b->SetValid(true);
    }
    void TearDown() override
    {
        view.FreeBlocks();
        ClearPortRegistry();
        ResetPortStatus();
        BlockTest::TearDown();
    }
    static void Set(TBlock& b, int col, int row, const QString& text)
    {
        QString t = text;
        b.Value(kModeParse, col, row, t);
    }
    static double Num(TBlock& b, int col, int row)
    {
        QString t;
        return b.Value(kModeFormat, col, row, t);
    }
    static QString Text(TBlock& b, int col, int row)
    {
        QString t;
        b.Value(kModeFormat, col, row, t);
        return t;
    }
    // Binds input row `row` to a channel, with its two calibration points
    // (mV and the true value of each).
    void BindSensor(int row, const char* channel, const char* u1, const char* t1, const char* u2,
                    const char* t2)
    {
        const std::pair<int, const char*> cells[] = {{1, channel}, {7, u1}, {8, t1}, {9, u2}, {10, t2}};
        for (const auto& [col, text] : cells)
            Set(*inputs, col, row, QString::fromLatin1(text));
    }
    // Row of the block whose source is state parameter p.
    template <class B>
    static int RowOf(const B& b, int p)
    {
        for (int r = 1; r <= b.ParamCount; ++r)
            if (b.SourceParam(r) == p)
                return r;
        return 0;
    }

    PcTestView view;
    THot857* hot = nullptr;
    TConfig857* config = nullptr;
    TCalSensIrrig857* inputs = nullptr;
    TRegIrrig857* outputs = nullptr;
    TAchivePC857* archive = nullptr;
};

TEST_F(PcctlIoBlocks, RowsAndRegistration)
{
    EXPECT_EQ(inputs->SourceParam(1), 1);
    EXPECT_GT(RowOf(*inputs, 30), 0);
    EXPECT_GT(inputs->ParamCount, 20);
    EXPECT_LE(inputs->ParamCount, kInputRows);
    EXPECT_EQ(archive->ParamCount, 20);
    EXPECT_EQ(outputs->SourceParam(1), 60);
    EXPECT_EQ(PortBlockCount(), 2);
    EXPECT_EQ(PortBlock(0), inputs);
    EXPECT_EQ(PortBlock(1), outputs);
    EXPECT_EQ(RegistryRows().EntryKind(0), PortRows::Kind::Inputs);
    EXPECT_EQ(RegistryRows().EntryKind(1), PortRows::Kind::Outputs);

    // Each row names its state parameter, and the state parameter its row
    // (the outputs block, built later, wins a parameter of both).
    for (const TStateRowsBlock* b : {static_cast<TStateRowsBlock*>(outputs), static_cast<TStateRowsBlock*>(inputs)}) {
        for (int r = 1; r <= b->ParamCount; ++r) {
            SCOPED_TRACE(r);
            const int s = b->SourceParam(r);
            EXPECT_EQ(b->ParamDef(r)->Tag, s);
            if (b == inputs && RowOf(*outputs, s) > 0)
                continue;
            EXPECT_EQ(hot->ParamDef(s)->Tag, r);
        }
    }
}

TEST_F(PcctlIoBlocks, BindingCodeIsTypedWithDots)
{
    Set(*inputs, 1, 1, QStringLiteral("1.3.5"));
    EXPECT_EQ(Num(*inputs, 1, 1), 613);
}

TEST_F(PcctlIoBlocks, Calibration)
{
    const int row = RowOf(*inputs, 30); // "Темпер воздуха центр"
    ASSERT_GT(row, 0);
    BindSensor(row, "0.1.2", "1000", "0", "5000", "50");

    struct Case {
        const char* raw;
        int counted;
        const char* shown; // "" = the number 25
    } cases[] = {
        {"3000", 1, ""},
        {"-2", 0, "/не принят"},
    };
    for (const Case& c : cases) {
        Set(*inputs, 5, row, QString::fromLatin1(c.raw));
        EXPECT_EQ(inputs->Calibrate(), c.counted) << c.raw;
        if (*c.shown) {
            EXPECT_EQ(Text(*hot, 1, 30), QString::fromUtf8(c.shown));
        } else {
            EXPECT_DOUBLE_EQ(Num(*hot, 1, 30), 25);
            EXPECT_DOUBLE_EQ(Num(*inputs, 6, row), 25);
        }
    }
    // Equal calibration voltages: not calibrated.
    Set(*inputs, 9, row, QStringLiteral("1000"));
    Set(*inputs, 5, row, QStringLiteral("3000"));
    EXPECT_EQ(inputs->Calibrate(), 0);
    EXPECT_EQ(Text(*hot, 1, 30), QStringLiteral("/не калиброван"));

    // Unbound sensors are hidden and hold "не задан".
    const int other = RowOf(*inputs, 31);
    EXPECT_EQ(Text(*hot, 1, 31), QStringLiteral("/не задан"));
    EXPECT_EQ(hot->ParamDef(31)->Condition, 10000);
    EXPECT_EQ(hot->ParamDef(30)->Condition, 0);
    EXPECT_GT(other, 0);
}

TEST_F(PcctlIoBlocks, OutputsBoundAndUndefined)
{
    const int valve = RowOf(*outputs, 60); // "Контур 1 Смесительный клапан": regulator
    const int pump = RowOf(*outputs, 61);  // "Контур 1 Насос": output
    ASSERT_GT(valve, 0);
    ASSERT_GT(pump, 0);
    Set(*outputs, 1, valve, QStringLiteral("0.2.1"));
    Set(*hot, 1, 60, QStringLiteral("17"));
    Set(*hot, 1, 61, QStringLiteral("1"));
    EXPECT_EQ(outputs->UpdateOutputs(), 1);
    EXPECT_EQ(Num(*hot, 1, 60), 1);   // 0x10 cleared
    EXPECT_EQ(Num(*hot, 1, 61), 0x11); // unbound: undefined and hidden
    EXPECT_EQ(Text(*hot, 1, 61), QStringLiteral("Undef"));
    EXPECT_EQ(hot->ParamDef(61)->Condition, 10000);

    // Column 2 is the state value; no integer means no write.
    Set(*outputs, 2, valve, QStringLiteral("3"));
    EXPECT_EQ(Num(*hot, 1, 60), 3);
    Set(*outputs, 2, valve, QStringLiteral("abc"));
    EXPECT_EQ(Num(*hot, 1, 60), 3);
    // Difference and position of a regulator; empty for plain outputs.
    Set(*hot, 1, 59, QStringLiteral("42"));
    EXPECT_DOUBLE_EQ(Num(*outputs, 4, valve), 42);
    EXPECT_EQ(Text(*outputs, 4, pump), QString());
}

TEST_F(PcctlIoBlocks, BoundRowsKeepTheirConfigurationConditions)
{
    // State rows shown only with a part of the configuration (Model bits)
    // or following such a row: bound to a channel, a tick leaves their
    // condition to the configuration; unbound, they are hidden whatever it
    // says.
    struct Case {
        int param;
        bool output;
        int32_t condition; // the row's own
        uint8_t shownWith; // Model bits that show it
    };
    const Case cases[] = {
        {53, false, 10001, 1}, // "Контур 1 Т воды"
        {62, false, 10001, 1}, // "Контур 2 Т воды"
        {167, false, -4, 2},   // follows "Экран термический ДЕРЖАТЬ" (10002)
        {170, true, -7, 2},
    };
    for (bool bound : {true, false}) {
        for (const Case& c : cases) {
            const int row = c.output ? RowOf(*outputs, c.param) : RowOf(*inputs, c.param);
            ASSERT_GT(row, 0) << c.param;
            Set(c.output ? static_cast<TBlock&>(*outputs) : static_cast<TBlock&>(*inputs), 1, row,
                bound ? QStringLiteral("0.1.2") : QStringLiteral("0"));
        }
        for (int tick = 0; tick < 2; ++tick) {
            inputs->Calibrate();
            outputs->UpdateOutputs();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "row " << c.param << (bound ? " bound" : " unbound"));
            EXPECT_EQ(hot->ParamDef(c.param)->Condition, bound ? c.condition : 10000);
            for (uint8_t model : {0, 1, 2, 3}) {
                view.Id.Model = model;
                EXPECT_EQ(hot->ParamEnabled(c.param), bound && (model & c.shownWith) != 0)
                    << "Model " << int(model);
            }
        }
    }
}

TEST_F(PcctlIoBlocks, ConfigurationSetsTheModel)
{
    vz::testing::PutBytes(*config, 0, {0x01});
    EXPECT_EQ(Num(*config, 1, 1), 1); // "Трубный обогрев": bit 0
    config->SaveToArchive();
    EXPECT_EQ(view.Id.Model & 1, 1);
}

// The equipment's bits read "Нет" and "Да", and each word picked sets or
// clears the row's own bit alone.
TEST_F(PcctlIoBlocks, ConfigurationBitsReadNoAndYes)
{
    const struct {
        int row;
        size_t byte;
        uint8_t bit;
    } rows[] = {{1, 0, 0x01}, {2, 0, 0x02}, {3, 2, 0x04}, {4, 0, 0x08}, {5, 0, 0x10}, {6, 0, 0x20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(Text(*config, 0, r.row).toStdString());
        vz::testing::PutBytes(*config, 0, {0, 0, 0});
        EXPECT_EQ(Text(*config, 1, r.row), QStringLiteral("Нет"));
        vz::testing::PutBytes(*config, r.byte, {uint8_t(0xFF & ~r.bit)});
        EXPECT_EQ(Text(*config, 1, r.row), QStringLiteral("Нет")) << "another bit of the byte";
        vz::testing::PutBytes(*config, r.byte, {r.bit});
        EXPECT_EQ(Text(*config, 1, r.row), QStringLiteral("Да"));
        // The words the table editor offers, picked by their place.
        Set(*config, 1, r.row, QStringLiteral("0"));
        EXPECT_EQ(config->Image()[r.byte], 0);
        Set(*config, 1, r.row, QStringLiteral("1"));
        EXPECT_EQ(config->Image()[r.byte], r.bit);
        // And typed.
        Set(*config, 1, r.row, QStringLiteral("Нет"));
        EXPECT_EQ(config->Image()[r.byte], 0);
        Set(*config, 1, r.row, QStringLiteral("Да"));
        EXPECT_EQ(config->Image()[r.byte], r.bit);
    }
    // "Нет" for the heating pipes leaves the Model without them.
    vz::testing::PutBytes(*config, 0, {0x01});
    Set(*config, 1, 1, QStringLiteral("Нет"));
    config->SaveToArchive();
    EXPECT_EQ(view.Id.Model & 1, 0);
}

TEST_F(PcctlIoBlocks, ModulesFeedTheBlocksThroughTheLink)
{
    modsim::ModuleSim sim;
    ASSERT_TRUE(sim.Ok());
    sim.Add(kInputBase + 1, modsim::SimModule{"AI", "1", {3000}, modsim::SimFault::None, {}, {}, {}});
    sim.Add(kOutputBase + 2);
    const int row = RowOf(*inputs, 30);
    BindSensor(row, "0.1.4", "1000", "0", "5000", "50");
    const int valve = RowOf(*outputs, 60);
    Set(*outputs, 1, valve, QStringLiteral("0.2.7"));
    Set(*hot, 1, 60, QStringLiteral("1"));

    PortLines()[0].ComNumber = 3;
    PortLine line(0, RegistryRows(), {}, [&](int) { return QString::fromStdString(sim.Device()); });
    line.RunCycle();
    line.RunCycle();
    EXPECT_EQ(inputs->Raw(row), 3000);
    EXPECT_EQ(inputs->Calibrate(), 1);
    EXPECT_DOUBLE_EQ(Num(*hot, 1, 30), 25);
    const QByteArray frame = sim.Module(kOutputBase + 2).written[kKindOutputs];
    ASSERT_EQ(frame.size(), kOutputFrameShort);
    EXPECT_EQ(uint8_t(frame[0]), 1u << 6);
}

// A bound channel has a value only once its module answered: before the
// first read, and after its module stopped answering, the sensor shows it
// has none (no bottom of the calibration range), and no gathering counts
// it. A module that answers 0 mV gives a real reading, calibrated as any.
TEST_F(PcctlIoBlocks, AChannelHasAValueOnlyWhileItsModuleAnswers)
{
    modsim::ModuleSim sim;
    ASSERT_TRUE(sim.Ok());
    const int row = RowOf(*inputs, 4); // "Температура наружная"
    ASSERT_GT(row, 0);
    BindSensor(row, "0.1.1", "0", "-40", "5000", "50");
    PortLines()[0].ComNumber = 3;
    PortLine line(0, RegistryRows(), {}, [&](int) { return QString::fromStdString(sim.Device()); });

    struct Stage {
        const char* what;
        std::function<void()> make;
        int counted;
        const char* shown; // "" = the number -40
    };
    const Stage stages[] = {
        {"not read yet", [] {}, 0, "/не принят"},
        {"module answers 0 mV",
         [&] {
             sim.Add(kInputBase + 1, modsim::SimModule{"AI", "1", {0}, modsim::SimFault::None, {}, {}, {}});
             line.RunCycle(); // descriptors
             line.RunCycle(); // values
         },
         1, ""},
        {"module stops answering",
         [&] {
             sim.Remove(kInputBase + 1);
             line.RunCycle();
         },
         0, "/не принят"},
    };
    for (const Stage& st : stages) {
        SCOPED_TRACE(st.what);
        st.make();
        EXPECT_EQ(inputs->Calibrate(), st.counted);
        const QString shown = Text(*hot, 1, 4);
        if (*st.shown) {
            EXPECT_EQ(shown, QString::fromUtf8(st.shown));
            EXPECT_EQ(Cells().CellNoData, 1);
            EXPECT_EQ(Text(*inputs, 6, row), QString::fromUtf8(st.shown));
        } else {
            EXPECT_EQ(inputs->Raw(row), 0);
            EXPECT_DOUBLE_EQ(Num(*hot, 1, 4), -40) << shown.toStdString();
        }
    }
}

} // namespace
} // namespace vz::pcctl
