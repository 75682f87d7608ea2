/*
 * Runs RS485 port lines against a simulated set of modules and checks the frames, the table rows
 * and the shared status. A typical test binds in-memory rows to a line, an address and a channel,
 * runs whole cycles by hand, then compares what the simulator received with what the line wrote
 * back. PortLines() and ModuleState() are global, so the fixture resets them around each test.
 * Several results need two cycles, because a module has to answer once before an output counts as
 * sent or an input can be read. The later tests turn to late answers, failed opens, stops and the
 * threads with their settings file.
 */
#include "vizirad/pcctl/pcctl_port_link.h"
#include "tools/modsim/module_sim.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/link.h"

#include <QCoreApplication>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace vz::pcctl {
namespace {

using modsim::ModuleSim;
using modsim::SimFault;
using modsim::SimModule;

// Outputs and inputs tables in memory, in the column layout of the blocks:
// outputs: 1 code, 2 state, ..., ColCount - 1 pulse (s), ColCount pause (s);
// inputs: 1 code, 2 sensor type, 3 output, 4 correction, 5 raw value.
class MemoryRows : public PortRows {
public:
    struct Entry {
        Kind kind = Kind::None;
        int cols = 5;
        // Outer index is the row and inner index the column, both from 0 here, while the PortRows
        // calls count them from 1.
        std::vector<std::vector<double>> rows;
    };
    std::vector<Entry> entries;

    // Entry numbers count from 0 in the order of the Add calls. Six columns put the pulse in
    // column 5 and the pause in column 6, since that pair is counted from the end of the row.
    int AddOutputs() { return Add(Kind::Outputs, 6); }
    int AddInputs() { return Add(Kind::Inputs, 5); }
    int Row(int entry, std::vector<double> cells)
    {
        // Pads a short row with zeros, so a test lists just the leading cells it cares about; a
        // longer list is cut to the column count.
        cells.resize(size_t(entries[size_t(entry)].cols));
        entries[size_t(entry)].rows.push_back(cells);
        // The new size is also the number, counted from 1, of the row just added.
        return int(entries[size_t(entry)].rows.size());
    }
    // Column and row count from 1 but the entry from 0: At(out, 2, 1) is rows[0][1], the state of
    // the first output. Callers must pass existing cells, as nothing is checked here.
    double& At(int entry, int col, int row)
    {
        return entries[size_t(entry)].rows[size_t(row - 1)][size_t(col - 1)];
    }

    int EntryCount() override { return int(entries.size()); }
    Kind EntryKind(int e) override { return entries[size_t(e)].kind; }
    int RowCount(int e) override { return int(entries[size_t(e)].rows.size()); }
    int ColCount(int e) override { return entries[size_t(e)].cols; }
    double Cell(int e, int col, int row) override { return At(e, col, row); }
    void SetCell(int e, int col, int row, const QString& text) override
    {
        // The line hands results back as text. Storing the parsed number lets a test compare cells
        // through the same At() that it uses to set them.
        At(e, col, row) = StrToFloat(text);
    }

private:
    int Add(Kind kind, int cols)
    {
        entries.push_back({kind, cols, {}});
        return int(entries.size()) - 1;
    }
};

// The simulator and the rows are members so that they outlive the lines a test makes: a line keeps
// reading rows on later cycles and asks sim for its device path through the resolver.
class PcctlPortLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a
        // simulator that did not start.
        ASSERT_TRUE(sim.Ok());
        ResetPortStatus();
        PortLines()[0].ComNumber = 5;
    }
    void TearDown() override { ResetPortStatus(); }

    // The empty third argument leaves out the hook for calls to the main thread, so a cycle runs
    // from start to end inside RunCycle() on the test's own thread.
    PortLine MakeLine(int n = 0)
    {
        return PortLine(n, rows, {}, [this](int) { return QString::fromStdString(sim.Device()); });
    }
    static uint32_t Word32(const QByteArray& b, int pos)
    {
        // Low byte first. The cast to uint8_t has to come before the widening, because char may be
        // signed: byte 0xFA would otherwise become 0xFFFFFFFA and fill the higher bytes with ones.
        return uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8
               | uint32_t(uint8_t(b[pos + 2])) << 16 | uint32_t(uint8_t(b[pos + 3])) << 24;
    }
    static int Word16(const QByteArray& b, int pos)
    {
        return uint8_t(b[pos]) | uint8_t(b[pos + 1]) << 8;
    }

    ModuleSim sim;
    MemoryRows rows;
};

TEST(PcctlBinding, CodesAndTexts)
{
    EXPECT_EQ(BindingCode(2, 14, 31), 2 * 512 + 14 * 32 + 31);
    // The channel takes the low 5 bits, the address the next 4, and the line sits above them: 3 *
    // 512 + 7 * 32 + 5 = 1765. Adding 0x8000 sets a bit above the three fields, which decoding has
    // to drop.
    const Binding b = DecodeBinding(BindingCode(3, 7, 5) + 0x1000 * 8); // high bits ignored
    EXPECT_EQ(b.line, 3);
    EXPECT_EQ(b.address, 7);
    EXPECT_EQ(b.channel, 5);
    EXPECT_EQ(ModuleStatusText(1), QStringLiteral("Ok"));
    EXPECT_EQ(ModuleStatusText(2), QStringLiteral("Не открыт порт"));
    EXPECT_EQ(ModuleStatusText(6), QStringLiteral("Checksum error"));
    EXPECT_EQ(ModuleStatusText(7), QStringLiteral("!!!"));
}

TEST_F(PcctlPortLink, NothingBoundMeansNoTraffic)
{
    const int out = rows.AddOutputs();
    rows.Row(out, {double(BindingCode(1, 2, 3)), 1}); // another line
    rows.Row(out, {double(BindingCode(0, 2, 0)), 1}); // channel 0: not bound
    PortLine line = MakeLine();
    EXPECT_EQ(line.RunCycle(), 0);
    EXPECT_EQ(PortLines()[0].ExchangesLastCycle, 0);
    EXPECT_EQ(LineErrorMask() & 1, 0);
    EXPECT_EQ(sim.BytesSeen(), 0);
    EXPECT_EQ(PortLines()[0].PortText(), QString()); // the port was never opened
}

TEST_F(PcctlPortLink, ComZeroGivesNoPortForEveryBoundModule)
{
    PortLines()[0].ComNumber = 0;
    const int out = rows.AddOutputs();
    const int in = rows.AddInputs();
    rows.Row(out, {double(BindingCode(0, 1, 3)), kOutOn});
    rows.Row(in, {double(BindingCode(0, 4, 1)), 2, 0, 0});
    PortLine line = MakeLine();
    // The result counts the modules called, not the successes: output module 1 and input module 4
    // make 2, although neither could be reached.
    EXPECT_EQ(line.RunCycle(), 2);
    EXPECT_EQ(ModuleState(0, 1, kDirOutput).Code, kModuleNoPort);
    EXPECT_EQ(ModuleState(0, 4, kDirInput).Code, kModuleNoPort);
    EXPECT_EQ(PortLines()[0].FailuresLastCycle, 2);
    EXPECT_EQ(LineErrorMask() & 1, 1);
    // The not-sent bit is added beside the On bit, so the wanted state is not lost. An input
    // without a reading shows -2.
    EXPECT_EQ(rows.At(out, 2, 1), kOutOn | kOutNotSent);
    EXPECT_EQ(rows.At(in, 5, 1), -2);
    EXPECT_EQ(sim.BytesSeen(), 0);
}

TEST_F(PcctlPortLink, OutputFrameAndIdentity)
{
    sim.Add(kOutputBase + 2, SimModule{"IO8", "2.31", {}, SimFault::None, {}, {}, {}});
    const int out = rows.AddOutputs();
    // Channels 3, 5 and 20 belong to the same module, so the three rows travel in one frame and
    // the cycle counts one module.
    rows.Row(out, {double(BindingCode(0, 2, 3)), kOutOn});
    rows.Row(out, {double(BindingCode(0, 2, 5)), kOutOn | kOutPulse, 0, 0, 1.5, 2});
    rows.Row(out, {double(BindingCode(0, 2, 20)), kOutOn});
    PortLine line = MakeLine();

    EXPECT_EQ(line.RunCycle(), 1);
    EXPECT_EQ(ModuleState(0, 2, kDirOutput).Code, kModuleOk);
    EXPECT_EQ(line.Ident(2), QStringLiteral("IO8-2.31"));
    EXPECT_EQ(PortLines()[0].PortText(), QStringLiteral("Ok"));
    EXPECT_EQ(LineErrorMask() & 1, 0);
    // Not sent before the first exchange succeeded.
    EXPECT_EQ(rows.At(out, 2, 1), kOutOn | kOutNotSent);

    const QByteArray frame = sim.Module(kOutputBase + 2).written[kKindOutputs];
    ASSERT_EQ(frame.size(), kOutputFrameLong);
    // Channel n is bit n - 1, which gives bits 2, 4 and 19. The second word marks the pulsed
    // channels in the same way, here just channel 5.
    EXPECT_EQ(Word32(frame, 0), (1u << 2) | (1u << 4) | (1u << 19));
    EXPECT_EQ(Word32(frame, 4), 1u << 4);
    // Four bytes of timing per channel follow the two masks, so channel 5 starts at 8 + 4 * 4 =
    // 24. Times go out in tenths of a second: the 1.5 s pulse is 15 in the first two bytes, the 2
    // s pause is 20 in the third.
    EXPECT_EQ(Word16(frame, 8 + 4 * 4), 15);
    EXPECT_EQ(uint8_t(frame[8 + 4 * 4 + 2]), 20);

    // The module has answered by now, so this cycle counts the output as sent and takes the
    // not-sent bit off again.
    line.RunCycle();
    EXPECT_EQ(rows.At(out, 2, 1), kOutOn);
    EXPECT_EQ(sim.Module(kOutputBase + 2).reads[kKindIdentity], 1); // read once

    // Without pulse mode the frame is short.
    rows.At(out, 2, 2) = kOutOn;
    line.RunCycle();
    EXPECT_EQ(sim.Module(kOutputBase + 2).written[kKindOutputs].size(), kOutputFrameShort);
}

TEST_F(PcctlPortLink, SinglePulseIsSentOnceAfterASuccess)
{
    sim.Add(kOutputBase + 0);
    const int out = rows.AddOutputs();
    // A pulse of 3 s with a pause of 0 is a single pulse; the frame test above uses a pause of 2
    // for a repeating one.
    rows.Row(out, {double(BindingCode(0, 0, 1)), kOutPulse, 0, 0, 3, 0});
    PortLine line = MakeLine();
    // Reads the pulse time of channel 1, which lies right behind the masks at offset 8, from the
    // last frame the simulator took. It must be called after the cycle it is meant to check.
    const auto pulse = [&] {
        return Word16(sim.Module(kOutputBase).written[kKindOutputs], 8);
    };

    // While the pulse is held back the row keeps its 3 s, so a module that has not answered yet
    // does not use it up. The next cycle sends 30, which is 3 s in tenths, and then clears the
    // cell so that the pulse is not repeated.
    line.RunCycle(); // no success yet: held back
    EXPECT_EQ(pulse(), 0);
    EXPECT_EQ(rows.At(out, 5, 1), 3);
    line.RunCycle(); // sent, and the row's pulse cleared
    EXPECT_EQ(pulse(), 30);
    EXPECT_EQ(rows.At(out, 5, 1), 0);
    line.RunCycle();
    EXPECT_EQ(pulse(), 0);
}

TEST_F(PcctlPortLink, InputsDescriptorsThenValues)
{
    // These values answer by descriptor position, not by channel: the first row bound gets 111,
    // the second -222, the third 333.
    sim.Add(kInputBase + 3, SimModule{"AI", "7", {111, -222, 333}, SimFault::None, {}, {}, {}});
    const int in = rows.AddInputs();
    rows.Row(in, {double(BindingCode(0, 3, 4)), 2, 1, 7});
    rows.Row(in, {double(BindingCode(0, 3, 4)), 5, 0, 250}); // same channel again
    PortLine line = MakeLine();

    // The first cycle can just send the descriptors. Values come back in descriptor order, so
    // there is nothing to ask for until the module has them, and the rows show -2 meanwhile.
    EXPECT_EQ(line.RunCycle(), 1);
    EXPECT_EQ(sim.Module(kInputBase + 3).reads[kKindInputs], 0); // nothing to read yet
    EXPECT_EQ(rows.At(in, 5, 1), -2);
    EXPECT_EQ(rows.At(in, 5, 2), -2);
    const QByteArray d = sim.Module(kInputBase + 3).written[kKindDescriptors];
    ASSERT_EQ(d.size(), 2 * kDescriptorSize);
    // The bytes are sensor type, channel, output and correction; correction 250 goes out as 0xFA.
    // The explicit length of 4 is needed because the second literal holds a zero byte, where a
    // plain C string would end.
    EXPECT_EQ(QByteArray(d.constData(), 4), QByteArray("\x02\x04\x01\x07", 4));
    EXPECT_EQ(QByteArray(d.constData() + 12, 4), QByteArray("\x05\x04\x00\xFA", 4));
    EXPECT_EQ(d.mid(4, 8), QByteArray(8, '\0'));
    // Counts bound rows, not distinct channels: both rows name channel 4, and each has a
    // descriptor and a value of its own.
    EXPECT_EQ(line.InCount(3), 2);
    EXPECT_EQ(line.Ident(3), QStringLiteral("AI-7"));

    line.RunCycle();
    EXPECT_TRUE(line.InputOk(3));
    EXPECT_EQ(rows.At(in, 5, 1), 111);
    EXPECT_EQ(rows.At(in, 5, 2), -222);

    // A third row bound later has no value read for it yet.
    rows.Row(in, {double(BindingCode(0, 3, 9)), 1, 0, 0});
    // One cycle carries the third descriptor out and the next brings its value back, so a newly
    // bound row lags by a cycle while the older rows go on being read.
    line.RunCycle();
    EXPECT_EQ(rows.At(in, 5, 3), -2);
    line.RunCycle();
    EXPECT_EQ(rows.At(in, 5, 3), 333);
}

TEST_F(PcctlPortLink, ValuesFollowTheChannelsTheDescriptorsName)
{
    // A module given values by channel answers each descriptor position
    // with its channel's value, in whatever order the rows bind them.
    sim.Add(kInputBase + 1);
    sim.SetChannelValue(kInputBase + 1, 2, 222);
    sim.SetChannelValue(kInputBase + 1, 7, -77);
    const int in = rows.AddInputs();
    // The rows are out of channel order on purpose. Positions 1, 2 and 3 ask for channels 7, 2 and
    // 5, so mixing up position and channel would put 222 in the first row instead of -77.
    rows.Row(in, {double(BindingCode(0, 1, 7)), 2, 0, 0});
    rows.Row(in, {double(BindingCode(0, 1, 2)), 2, 0, 0});
    rows.Row(in, {double(BindingCode(0, 1, 5)), 2, 0, 0}); // no value given
    PortLine line = MakeLine();
    line.RunCycle();
    line.RunCycle();
    EXPECT_TRUE(line.InputOk(1));
    EXPECT_EQ(rows.At(in, 5, 1), -77);
    EXPECT_EQ(rows.At(in, 5, 2), 222);
    EXPECT_EQ(rows.At(in, 5, 3), 0);

    // A changed value is the one read next.
    sim.SetChannelValue(kInputBase + 1, 2, 333);
    // The descriptors have not changed, so one cycle is enough to bring the new value.
    line.RunCycle();
    EXPECT_EQ(rows.At(in, 5, 2), 333);
}

TEST_F(PcctlPortLink, OutputAndInputModuleShareTheIdentity)
{
    sim.Add(kOutputBase + 6, SimModule{"DO", "3", {}, SimFault::None, {}, {}, {}});
    sim.Add(kInputBase + 6, SimModule{"DI", "9", {}, SimFault::None, {}, {}, {}});
    const int out = rows.AddOutputs();
    const int in = rows.AddInputs();
    rows.Row(out, {double(BindingCode(0, 6, 1)), 0});
    rows.Row(in, {double(BindingCode(0, 6, 1)), 0});
    PortLine line = MakeLine();
    // The identity is kept per address, not per direction. Once the output module at 6 has given
    // its own, the input module there is not asked, which the read count of 0 shows.
    line.RunCycle();
    EXPECT_EQ(line.Ident(6), QStringLiteral("DO-3"));
    EXPECT_EQ(sim.Module(kInputBase + 6).reads[kKindIdentity], 0);
}

TEST_F(PcctlPortLink, FaultsGiveTheirCodes)
{
    struct Case {
        const char* name;
        bool present;
        SimFault fault;
        uint8_t code;
    } cases[] = {
        {"absent", false, SimFault::None, kModuleNoAnswer},
        {"bad header", true, SimFault::BadHeader, kModuleNoHeader},
        {"no final byte", true, SimFault::NoFinal, kModuleUnfinished},
        {"checksum", true, SimFault::BadChecksum, kModuleChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPortStatus();
        PortLines()[0].ComNumber = 5;
        // Takes away the module left by the case before; for the absent case none is put back.
        sim.Remove(kOutputBase + 1);
        if (c.present)
            sim.Add(kOutputBase + 1, SimModule{"X", "1", {}, c.fault, {}, {}, {}});
        // Fresh rows, a fresh line and a reset status make the counters start from zero. One
        // request and one failure then show that a failed exchange is not repeated within the
        // cycle and that no identity is asked for after it.
        MemoryRows local;
        const int out = local.AddOutputs();
        local.Row(out, {double(BindingCode(0, 1, 2)), kOutOn});
        PortLine line(0, local, {}, [this](int) { return QString::fromStdString(sim.Device()); });
        EXPECT_EQ(line.RunCycle(), 1);
        const ModuleStatus& m = ModuleState(0, 1, kDirOutput);
        EXPECT_EQ(m.Code, c.code);
        EXPECT_EQ(m.Requests, 1);
        EXPECT_EQ(m.Failures, 1);
        EXPECT_EQ(PortLines()[0].FailuresLastCycle, 1);
        EXPECT_EQ(PortLines()[0].FailureCount, 1);
        EXPECT_EQ(LineErrorMask() & 1, 1);
        EXPECT_FALSE(line.OutputOk(1));
        EXPECT_TRUE(line.Ident(1).isEmpty());
    }
}

TEST_F(PcctlPortLink, AModuleThatAnsweredTooLateIsInStepAgainOnTheNextCycle)
{
    // Module 1 answers after the line gave up on it, while the line already
    // calls module 2: the modules' end takes the address bytes that came
    // meanwhile for what they are, and the next cycle is whole again.
    sim.Add(kOutputBase + 1);
    sim.Add(kOutputBase + 2);
    sim.Add(kInputBase + 3);
    sim.SetChannelValue(kInputBase + 3, 1, 55);
    const int out = rows.AddOutputs();
    const int in = rows.AddInputs();
    rows.Row(out, {double(BindingCode(0, 1, 1)), kOutOn});
    rows.Row(out, {double(BindingCode(0, 2, 1)), kOutOn});
    rows.Row(in, {double(BindingCode(0, 3, 1)), 2, 0, 0});
    PortLine line = MakeLine();
    // Two healthy cycles come first: one sends the descriptor of the input, the other reads the
    // 55.
    line.RunCycle();
    line.RunCycle();
    ASSERT_EQ(PortLines()[0].FailuresLastCycle, 0);
    EXPECT_EQ(rows.At(in, 5, 1), 55);

    // The stall lasts 580 + 320 = 900 ms and so outlasts the line's wait of 580 ms. This sum has
    // to follow the line's own timeouts: if they grew past it, module 1 would answer in time and
    // the failure expected below would not come.
    const int lineWaitMs = 400 + 180; // for the echo of an address byte
    sim.StallOnce(kOutputBase + 1, lineWaitMs + 320);
    line.RunCycle();
    // Just a lower bound, because the late answer may also disturb the modules called after module
    // 1.
    EXPECT_GT(PortLines()[0].FailuresLastCycle, 0);
    EXPECT_EQ(ModuleState(0, 1, kDirOutput).Code, kModuleNoAnswer);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        // The value changes with each cycle, 56, 57, 58, so a reading left over from an earlier
        // cycle cannot pass for a new one.
        sim.SetChannelValue(kInputBase + 3, 1, int16_t(55 + cycle));
        line.RunCycle();
        EXPECT_EQ(PortLines()[0].FailuresLastCycle, 0);
        EXPECT_EQ(LineErrorMask() & 1, 0);
        EXPECT_EQ(rows.At(in, 5, 1), 55 + cycle);
    }
}

TEST_F(PcctlPortLink, FailedOpenShowsTheErrorAndComChangeReopens)
{
    sim.Add(kOutputBase + 0);
    const int out = rows.AddOutputs();
    rows.Row(out, {double(BindingCode(0, 0, 1)), kOutOn});
    // COM 5 leads to the simulator and any other number to a path that does not exist. COM 6
    // therefore fails at the open itself, unlike COM 0, where there is no port to try.
    PortLine line(0, rows, {}, [this](int com) {
        return com == 5 ? QString::fromStdString(sim.Device())
                        : QStringLiteral("/nonexistent/tty%1").arg(com);
    });
    PortLines()[0].ComNumber = 6;
    line.RunCycle();
    EXPECT_EQ(ModuleState(0, 0, kDirOutput).Code, kModuleNoPort);
    EXPECT_NE(PortLines()[0].PortText(), QStringLiteral("Ok"));
    EXPECT_FALSE(PortLines()[0].PortText().isEmpty());

    PortLines()[0].ComNumber = 5;
    // A changed COM number is taken up when the port is opened, so it is closed here and the next
    // cycle opens it under the new number.
    line.ClosePort();
    line.RunCycle();
    EXPECT_EQ(ModuleState(0, 0, kDirOutput).Code, kModuleOk);
    EXPECT_EQ(PortLines()[0].PortText(), QStringLiteral("Ok"));
    EXPECT_EQ(LineErrorMask() & 1, 0);
}

TEST_F(PcctlPortLink, FaultInAMainThreadCallAbandonsTheCycle)
{
    sim.Add(kOutputBase + 0);
    const int out = rows.AddOutputs();
    rows.Row(out, {double(BindingCode(0, 0, 1)), kOutOn});
    bool fail = false;
    PortLine line(
        0, rows,
        [&](const std::function<void()>& fn) {
            // The exchange clears the flag while reading it, so one call throws and the later ones
            // run. RunCycle() has to turn the exception into kCycleAbandoned, since one that left
            // a thread function would end the program.
            if (std::exchange(fail, false))
                throw std::runtime_error("view gone");
            fn();
            return true;
        },
        [this](int) { return QString::fromStdString(sim.Device()); });
    EXPECT_EQ(line.RunCycle(), 1);
    EXPECT_EQ(PortLines()[0].ExchangesLastCycle, 1);

    // The abandoned cycle leaves the last complete cycle's statistics.
    fail = true;
    EXPECT_EQ(line.RunCycle(), kCycleAbandoned);
    EXPECT_EQ(PortLines()[0].ExchangesLastCycle, 1);
    EXPECT_EQ(PortLines()[0].FailuresLastCycle, 0);
    EXPECT_EQ(LineErrorMask() & 1, 0);

    // The next cycle runs normally.
    EXPECT_EQ(line.RunCycle(), 1);
    EXPECT_EQ(ModuleState(0, 0, kDirOutput).Code, kModuleOk);
}

TEST_F(PcctlPortLink, AStopIsSeenBetweenModules)
{
    // Output modules at addresses 0..4, each with one bound output.
    const int out = rows.AddOutputs();
    for (int a = 0; a < 5; ++a) {
        sim.Add(kOutputBase + a);
        rows.Row(out, {double(BindingCode(0, a, 1)), kOutOn});
    }
    // The hook is written before the line exists, so it reaches the line through this pointer,
    // which must be set before the first cycle.
    PortLine* self = nullptr;
    // A visited module makes one call through the hook, so call 2 belongs to address 1, and a
    // final count of 2 shows that address 2 was not even prepared.
    int calls = 0;
    PortLine line(
        0, rows,
        [&](const std::function<void()>& fn) {
            fn();
            // The stop comes while the line prepares the module at address 1.
            if (++calls == 2)
                self->RequestStop();
            return true;
        },
        [this](int) { return QString::fromStdString(sim.Device()); });
    self = &line;
    EXPECT_EQ(line.RunCycle(), kCycleStopped);
    // Address 1 finishes its exchange; address 2 is never visited.
    EXPECT_EQ(sim.Module(kOutputBase + 1).written[kKindOutputs].size(), kOutputFrameShort);
    EXPECT_TRUE(sim.Module(kOutputBase + 2).written.empty());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(PortLines()[0].ExchangesLastCycle, 0) << "a cut cycle stores nothing";
}

// A line thread waits for a call to the main thread, which serves none (it
// is ending): the stop releases it, the cycle ends as stopped, and the call
// never runs, also when the main thread hands out events afterwards.
TEST_F(PcctlPortLink, AStopReleasesALineWaitingForTheMainThread)
{
    sim.Add(kOutputBase + 0);
    const int out = rows.AddOutputs();
    rows.Row(out, {double(BindingCode(0, 0, 1)), kOutOn});
    // Declared before the line, whose hook uses it. Calls wait for the thread running this test,
    // which handles no events until the thread below has been joined.
    QueuedInvoker invoker(QCoreApplication::instance());
    std::promise<void> asking;
    bool askedOnce = false;
    PortLine line(
        0, rows,
        [&](const std::function<void()>& fn) {
            // A promise can be set once, and a second set_value() throws, so the flag lets just
            // the first call through.
            if (!std::exchange(askedOnce, true))
                asking.set_value();
            return invoker.Invoke(fn);
        },
        [this](int) { return QString::fromStdString(sim.Device()); });
    int result = 0;
    std::thread thread([&] { result = line.RunCycle(); });
    // The promise is set right before Invoke(), so the thread may already be waiting or still be
    // about to. The release has to work in both cases.
    asking.get_future().wait();
    // The stop is requested before the cancel, so that the line finds it already set when the
    // cancelled call lets it go.
    line.RequestStop();
    invoker.Cancel();
    // The join comes before result is read, which makes the thread's write visible here.
    thread.join();
    EXPECT_EQ(result, kCycleStopped);
    // Hands out whatever is still queued. If the call ran even this late, the row would gain the
    // not-sent bit, as it does on a first cycle.
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.At(out, 2, 1), kOutOn) << "the refused call ran";
    EXPECT_EQ(PortLines()[0].ExchangeCount, 0);
    EXPECT_EQ(ModuleState(0, 0, kDirOutput).Code, kModuleUnused);
}

TEST(PcctlPortThreads, PausesBetweenCycles)
{
    struct Case {
        int result;
        int pause;
    };
    // A cycle that called modules is followed by a short pause, an idle one by a long one, and a
    // stopped one by none, so that an ending thread does not linger.
    for (const Case& c : {Case{3, 100}, Case{0, 5000}, Case{kCycleStopped, 0}})
        EXPECT_EQ(PauseAfterCycle(c.result), c.pause) << c.result;
    // A cycle given up on a fault waits a little before the next try.
    EXPECT_GT(PauseAfterCycle(kCycleAbandoned), 0);
    EXPECT_LE(PauseAfterCycle(kCycleAbandoned), 1000);
}

TEST(PcctlPortThreads, SettingsFileAndThreads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldHome = qgetenv("VIZIRAD_HOME");
    // Points ExeDir() at the temporary directory, so this has to come before the first path is
    // built from it.
    qputenv("VIZIRAD_HOME", dir.path().toUtf8());
    ResetPortStatus();
    {
        IniFile ini(ExeDir() + QStringLiteral("Ports857.ini"));
        ini.WriteInteger(QStringLiteral("Ports"), QStringLiteral("Line485.2-COM"), 7);
        ASSERT_TRUE(ini.Save());
    }
    ClearPortRegistry();
    StartPortThreads();
    EXPECT_TRUE(PortThreadsStarted());
    EXPECT_EQ(PortLines()[2].ComNumber, 7);
    EXPECT_EQ(PortLines()[0].ComNumber, 0);
    ASSERT_NE(PortLineOf(3), nullptr);
    StartPortThreads(); // once per run
    // This changes the number in memory; SavePortSettings() carries it into the file.
    PortLines()[1].ComNumber = 4;
    EXPECT_TRUE(SavePortSettings());
    StopPortThreads();
    EXPECT_FALSE(PortThreadsStarted());
    IniFile back(ExeDir() + QStringLiteral("Ports857.ini"));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Line485.1-COM"), -1), 4);
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Line485.2-COM"), -1), 7);
    ResetPortStatus();
    qputenv("VIZIRAD_HOME", oldHome);
}

} // namespace
} // namespace vz::pcctl
