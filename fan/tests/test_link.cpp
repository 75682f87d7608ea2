// The line threads against simulated fans on pseudo-terminals.
#include "fan/fan_link.h"
#include "fan/tests/fan_test_util.h"
#include "tools/fansim/fansim.h"

#include "platform/text/datetime.h"
#include "testsupport/com_port_map.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <map>

using namespace vz;
using namespace vz::fan;
using vz::fan::test::WaitUntil;

namespace {

using Bytes = std::vector<uint8_t>;

// The frame is taken by value, so the caller's bytes stay as they were. The bus records frames
// with their CRC, and expected frames must carry one to compare equal.
Bytes WithCrc(Bytes f)
{
    fansim::AppendCrc(f);
    return f;
}

// The register goes high byte first and the last two bytes ask for one register: ReadFrame(1, 4,
// 0xD019) is 01 04 D0 19 00 01 and then the CRC.
Bytes ReadFrame(uint8_t address, uint8_t function, uint16_t reg)
{
    return WithCrc({address, function, uint8_t(reg >> 8), uint8_t(reg & 0xFF), 0, 1});
}

// Function 6 writes one register, with register and value both high byte first: the value 32768
// goes out as 80 00.
Bytes WriteFrame(uint8_t address, uint16_t reg, uint16_t value)
{
    return WithCrc({address, 6, uint8_t(reg >> 8), uint8_t(reg & 0xFF), uint8_t(value >> 8), uint8_t(value & 0xFF)});
}

// Generous time-outs: the simulator shares the machine with other tests.
FanTiming Relaxed()
{
    FanTiming t;
    t.readConstMs = 1000;
    t.writeConstMs = 1000;
    t.addressPauseMs = 1;
    t.idlePassMs = 5;
    return t;
}

// Most tests call Pass() on a thread object that is never started, so one pass is complete when
// the call returns and the bus frames can be checked exactly. The tests in the later part start
// real threads through the link and wait for their effects.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i) {
            std::string error;
            const std::string path = buses[i].open(&error);
            ASSERT_FALSE(path.empty()) << error;
            // Bus 0 becomes COM1 and bus 1 becomes COM2. Any other number gets a path that does
            // not exist.
            ports[i + 1] = QString::fromStdString(path);
        }
        fan1 = &buses[0].addFan(1);
        tables.InitLineTable();
        tables.InitFanTable();
        tables.ApplyHeadings();
        shared.PeriodMs = 0;
        // A new thread starts from level 0, so a common task of 50 makes the first pass write.
        // Tests that want no write set it to 0.
        shared.CommonPWM = 50;
        MakeLink(Relaxed());
    }

    // Called again by tests that need other time-outs. A driven thread holds a reference to the
    // current link, so it must be made after this call and be gone before the next one.
    void MakeLink(FanTiming timing)
    {
        // The old link is destroyed first, because make_unique would otherwise build the new one
        // while the old one still exists.
        link.reset();
        link = std::make_unique<FanLink>(
            tables, shared, &context,
            [this](int com) {
                // The map is searched at each call, so a test can change ports after the link is
                // made.
                const auto it = ports.find(com);
                return it == ports.end() ? QStringLiteral("/nonexistent/fan-line") : it->second;
            },
            timing);
    }

    // A thread object driven from the test's own thread.
    std::unique_ptr<TPortThread> Driven(uint8_t line = 1)
    {
        return std::make_unique<TPortThread>(*link, line);
    }

    QString Text(int col, int row = 1) const { return tables.Text(col, row); }
    // Fan rows count from 1 while the grid has its heading in row 0, so fan row 1 is grid row 2 in
    // this call's terms only if the heading takes two rows; use this helper instead of adding an
    // offset in a test.
    int32_t Color(int col, int row = 1) const { return tables.MainGrid().Cell(col, row + 1).color; }

    QObject context;
    fansim::Bus buses[2];
    fansim::Fan* fan1 = nullptr;
    std::map<int, QString> ports;
    FanTables tables;
    FanShared shared;
    // Declared last and so destroyed first, while the tables, the shared settings and the port map
    // its lookup reads still exist.
    std::unique_ptr<FanLink> link;
};

TEST_F(LineTest, PassAsksEveryPolledRegisterInTableOrder)
{
    // 64000 is above 32767 and would turn negative if a step on the way treated the register as
    // signed.
    fan1->setReg(fansim::kRegSpeed, 64000);
    fan1->setReg(fansim::kRegMotorStatus, 3);
    auto t = Driven();
    t->Pass();

    // The eight reads fill columns 5 to 12 in this order. The write comes last because it depends
    // on the level just read: 0% differs from the task of 50, and 50% of 65535 is 32767.5, sent as
    // 32768.
    const std::vector<Bytes> expected = {
        ReadFrame(1, 4, 0xD019), ReadFrame(1, 3, 0xD100), ReadFrame(1, 4, 0xD010),
        ReadFrame(1, 4, 0xD011), ReadFrame(1, 4, 0xD012), ReadFrame(1, 4, 0xD016),
        ReadFrame(1, 4, 0xD015), ReadFrame(1, 4, 0xD017), WriteFrame(1, 0xD001, 32768),
    };
    EXPECT_EQ(buses[0].frames(), expected);

    EXPECT_EQ(Text(5), "0%");
    EXPECT_EQ(Text(6), "1");
    EXPECT_EQ(Text(7), "1023 /min");
    EXPECT_EQ(Text(8), "3");
    EXPECT_EQ(Text(9), "0");
    EXPECT_EQ(Text(10), "40°C");
    EXPECT_EQ(Text(11), "35°C");
    EXPECT_EQ(Text(12), "45°C");
    EXPECT_EQ(Text(4), "common=50");
    for (int col = 4; col <= 12; ++col)
        EXPECT_EQ(Color(col), kColorAnswered) << col;
    EXPECT_EQ(t->ErrorCount, 0);
    EXPECT_EQ(t->RawValues[3], 64000);
}

TEST_F(LineTest, LevelReadBackStopsTheSending)
{
    auto t = Driven();
    t->Pass();
    t->Pass();
    t->Pass();
    // Pass one reads 0% and sends the task. Passes two and three read 50%, which equals the task,
    // so a single write is left on record.
    EXPECT_EQ(fan1->taskWrites(), std::vector<uint16_t>{32768});
    EXPECT_EQ(Text(5), "50%");
    EXPECT_EQ(Text(4), "common=50");
}

TEST_F(LineTest, TaskThatIsNeverReachedIsSentEveryPass)
{
    tables.SetText(kColTask, 1, "100");
    auto t = Driven();
    for (int i = 0; i < 3; ++i)
        t->Pass();
    // 100% is sent as 65535, but the level reads back as 99%. The two never match, so the write is
    // repeated in each of the three passes.
    EXPECT_EQ(fan1->taskWrites(), (std::vector<uint16_t>{65535, 65535, 65535}));
    EXPECT_EQ(Text(5), "99%");
    EXPECT_EQ(Text(4), "100");
}

TEST_F(LineTest, TextTaskSendsTheCommonTask)
{
    tables.SetText(kColTask, 1, "auto");
    shared.CommonPWM = 40;
    auto t = Driven();
    t->Pass();
    // "auto" is not a number, so the common task applies: 40% of 65535 is 26214. The cell text is
    // then replaced by the common value.
    EXPECT_EQ(fan1->taskWrites(), std::vector<uint16_t>{26214});
    EXPECT_EQ(Text(4), "common=40");
}

TEST_F(LineTest, UnansweredRegisterEndsTheRow)
{
    struct Case {
        fansim::Fault fault;
        ReplyStatus seen;
    };
    // Silence and a cut-off reply both end as Short, since in both cases fewer bytes arrive than a
    // reply needs.
    const Case cases[] = {
        {fansim::Fault::BadCrc, ReplyStatus::BadCrc},
        {fansim::Fault::Silence, ReplyStatus::Short},
        {fansim::Fault::Exception, ReplyStatus::Exception},
        {fansim::Fault::Short, ReplyStatus::Short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fansim::FaultName(c.fault));
        shared.CommonPWM = 0;  // equal to the level: no write
        buses[0].clearFrames();
        // The fault hits one request only, so the first read of the first pass fails and the
        // second pass is answered normally.
        fan1->setFault(c.fault, 1);
        // A new thread object for each case, so error counts and the last level do not carry over
        // from the case before.
        auto t = Driven();
        t->Pass();
        EXPECT_EQ(t->LastReply, c.seen);
        EXPECT_EQ(Text(5), "No read");
        EXPECT_EQ(Color(5), kColorNoAnswer);
        for (int col = 6; col <= 12; ++col) {
            EXPECT_EQ(Text(col), "--") << col;
            EXPECT_EQ(Color(col), kColorNoAnswer) << col;
        }
        EXPECT_EQ(Text(4), "common=0");
        EXPECT_EQ(Color(4), kColorNoAnswer);
        EXPECT_EQ(buses[0].frameCount(), 1u);  // the rest of the row was not asked
        EXPECT_EQ(t->ErrorCount, 1);
        t->Pass();
        // This counter holds the errors of the pass before: the second pass was answered down to
        // its last column, yet the value is the 1 of the first pass.
        EXPECT_EQ(t->ErrorsLastCycle.load(), 1);
        EXPECT_EQ(Text(12), "45°C");
    }
}

TEST_F(LineTest, UnansweredFanStillGetsTheTaskComparedWithTheLineLevel)
{
    auto t = Driven();
    // The last level belongs to the thread, not to a row. With the read unanswered, the old 20 is
    // compared with the task of 50, and the write still goes out.
    t->ScaledValues[kPwmLevelIndex] = 20;  // the last level read on this line
    fan1->setFault(fansim::Fault::Silence, 1);
    t->Pass();
    EXPECT_EQ(fan1->taskWrites(), std::vector<uint16_t>{32768});
}

TEST_F(LineTest, PortThatCannotOpenShowsTheSystemText)
{
    shared.LineComPorts[0] = 9;  // no port behind COM9 here
    // With the task equal to the starting level there is no write to fail, so the port error is
    // the only one counted.
    shared.CommonPWM = 0;
    auto t = Driven();
    t->Pass();
    EXPECT_FALSE(Text(5).isEmpty());
    EXPECT_NE(Text(5), "No read");
    EXPECT_LE(Text(5).size(), kMaxCellText);
    EXPECT_EQ(Color(5), kColorNoPort);
    EXPECT_EQ(Text(6), "--");
    EXPECT_EQ(t->ErrorCount, 1);
    EXPECT_EQ(buses[0].frameCount(), 0u);
}

TEST_F(LineTest, ComNumberChangeReopensOnTheNewPort)
{
    // The same address on the second bus lets the unchanged table row be answered there.
    buses[1].addFan(1);
    auto t = Driven();
    t->Pass();
    EXPECT_GT(buses[0].frameCount(), 0u);
    EXPECT_EQ(buses[1].frameCount(), 0u);
    buses[0].clearFrames();
    // The number is changed between two passes of one thread object. The next pass must notice it,
    // leave the old port and open the new one.
    shared.LineComPorts[0] = 2;
    t->Pass();
    EXPECT_EQ(buses[0].frameCount(), 0u);
    EXPECT_GT(buses[1].frameCount(), 0u);
    EXPECT_EQ(t->PortNumber, 2);
    // The second line's fan reads its own level and gets the task too.
    EXPECT_EQ(Text(5), "0%");
    EXPECT_EQ(buses[1].find(1)->taskWrites(), std::vector<uint16_t>{32768});
}

TEST_F(LineTest, RowsOfOtherLinesAreNotServed)
{
    tables.SetFanCount(3);
    tables.FillFanRows(2, 2, 4);
    tables.SetText(kColLine, 3, "x");
    auto t = Driven();
    t->Pass();
    EXPECT_EQ(t->MissCount, 2);
    for (const Bytes& f : buses[0].frames())
        EXPECT_EQ(f[0], 1);
    EXPECT_TRUE(Text(5, 2).isEmpty());
}

TEST_F(LineTest, ReplyLaterThanTheTimeOutIsNoAnswer)
{
    // The same reply, 300 ms late, is tried against both budgets: it is lost with the short one
    // and taken with 1000 ms.
    for (bool patient : {false, true}) {
        SCOPED_TRACE(patient ? "1000 ms budget" : "45 ms budget");
        FanTiming timing;  // the line's own time-outs
        if (patient)
            timing.readConstMs = 1000;
        MakeLink(timing);
        fan1->setFault(fansim::Fault::Late, 1, 300);
        auto t = Driven();
        // Starts at 1 so that the 0 expected after a failed read shows that ReadRegister sets the
        // value itself.
        uint16_t value = 1;
        EXPECT_EQ(t->ReadRegister(1, 4, 0xD016, value), patient);
        EXPECT_EQ(value, patient ? 40 : 0);
        // Let a late reply go by before the next case.
        QThread::msleep(400);
    }
}

TEST_F(LineTest, AddressOutsideTheSpinRangeSendsNothing)
{
    // 0 is the broadcast address; the others would be narrowed to a byte
    // and reach another fan (300 -> 44, text -> 255).
    for (const char* cell : {"0", "", "x", "-1", "251", "300", "44.0"}) {
        SCOPED_TRACE(cell);
        tables.SetText(kColAddress, 1, QString::fromLatin1(cell));
        // The end of the previous round filled this row from a working address, so the answer and
        // task cells are put back before the next bad address is tried.
        tables.SetText(5, 1, QString());
        tables.SetText(kColTask, 1, "add");
        buses[0].clearFrames();
        auto t = Driven();
        t->Pass();
        EXPECT_EQ(buses[0].frameCount(), 0u);
        EXPECT_EQ(Color(kColAddress), kColorNoAnswer);
        EXPECT_TRUE(Text(5).isEmpty());
        // A refused address changes only the colour of its own cell. The task cell keeps its text
        // because the row is not served at all.
        EXPECT_EQ(Text(4), "add");
        // A mended address is asked at once, and its cell loses the error colour.
        tables.SetText(kColAddress, 1, "1");
        t->Pass();
        ASSERT_GT(buses[0].frameCount(), 0u);
        for (const Bytes& f : buses[0].frames())
            EXPECT_EQ(f[0], 1);
        EXPECT_EQ(Color(kColAddress), kColorAnswered);
        EXPECT_FALSE(Text(5).isEmpty());
    }
}

TEST_F(LineTest, AddressChangeOfARowWithoutAFanAddressSendsNothing)
{
    tables.SetText(kColAddress, 1, "300");
    auto t = Driven();
    t->AddressRow = 1;
    t->PendingAddress = 9;
    t->Pass();
    EXPECT_EQ(buses[0].frameCount(), 0u);
    // The request is dropped, not kept for a later pass, so mending the address afterwards does
    // not set off an old change.
    EXPECT_EQ(t->PendingAddress.load(), 0);
    EXPECT_EQ(Color(kColAddress), kColorNoAnswer);
}

TEST_F(LineTest, ReplyOfAnotherFanIsNoAnswer)
{
    // Every reply and every write echo of the fan comes from the next address.
    fan1->setFault(fansim::Fault::OtherAddress);
    // The fault was set without a count, so it lasts through the whole pass and hits the write
    // echo as well as the first read.
    auto t = Driven();
    t->Pass();
    EXPECT_EQ(Text(5), "No read");
    EXPECT_EQ(Color(5), kColorNoAnswer);
    EXPECT_EQ(Text(6), "--");
    // The task went out (the fan heard it) but its echo is not taken.
    EXPECT_EQ(fan1->taskWrites(), std::vector<uint16_t>{32768});
    EXPECT_EQ(t->LastReply, ReplyStatus::Foreign);
    EXPECT_EQ(Color(4), kColorNoAnswer);
    // One error for the level read and one for the echo of the task write.
    EXPECT_EQ(t->ErrorCount, 2);
}

TEST_F(LineTest, LateReplyIsNotTakenAsTheNextFansAnswer)
{
    tables.SetFanCount(2);
    tables.FillFanRows(2, 1, 1);  // fan 2 on line 1 at address 2
    tables.SetText(kColTask, 1, "0");
    tables.SetText(kColTask, 2, "50");
    // 0x4000 is 16384 of 65535, which shows as 25%. It differs from fan 2's level, so a reply
    // credited to the wrong fan would be visible in the table.
    fan1->setReg(fansim::kRegPwmLevel, 0x4000);  // 25 %
    fansim::Fan& fan2 = buses[0].addFan(2);
    // Fan 1's first reply comes only with the next request: fan 2's.
    fan1->setFault(fansim::Fault::Stale, 1);
    auto t = Driven();
    t->Pass();
    EXPECT_EQ(Text(5, 1), "No read");
    EXPECT_EQ(Text(5, 2), "No read");  // not fan 1's 25 %
    EXPECT_EQ(Color(5, 2), kColorNoAnswer);
    // Fan 2 got its own task and nothing else.
    EXPECT_EQ(fan2.taskWrites(), std::vector<uint16_t>{32768});
    // Fan 1's level was not read, so its task of 0 is compared with the thread's starting level of
    // 0 and nothing is sent.
    EXPECT_TRUE(fan1->taskWrites().empty());
    // With the fault used up, each row shows its own fan's level: fan 1 the 25% set above, fan 2
    // the 50% it was sent in the first pass.
    t->Pass();
    EXPECT_EQ(Text(5, 1), "25%");
    EXPECT_EQ(Text(5, 2), "50%");
}

TEST_F(LineTest, LineOpensItsComPortThroughTheComNameMap)
{
    const testsupport::ScopedComPortMap map({ComPortMapLine(QStringLiteral("COM3"), ports[1])});
    ASSERT_TRUE(map.Ok());
    // Fan's own port names: "COM" and the line's number.
    link = std::make_unique<FanLink>(tables, shared, &context, DefaultPortName, Relaxed());
    shared.LineComPorts[0] = 3;
    auto t = Driven();
    t->Pass();
    EXPECT_EQ(Text(5), "0%");
    EXPECT_EQ(fan1->taskWrites(), std::vector<uint16_t>{32768});
    // A mapped device that is not there is the port error of the line.
    shared.LineComPorts[0] = 4;
    // The map is rewritten while the thread object lives on. The changed COM number makes the next
    // pass open a port again, and the new entry is used then.
    ASSERT_TRUE(map.Write({QStringLiteral("COM4=/dev/serial/by-id/usb-unplugged-if00")}));
    t->Pass();
    EXPECT_EQ(Color(5), kColorNoPort);
    EXPECT_TRUE(Text(5).startsWith("No such device /dev/serial")) << Text(5).toStdString();
}

TEST_F(LineTest, HiddenWindowGetsNoCellUpdates)
{
    shared.WindowVisible = false;
    auto t = Driven();
    t->Pass();
    // Hiding the window stops only the cell updates. The fans are still asked.
    EXPECT_GT(buses[0].frameCount(), 0u);
    EXPECT_TRUE(Text(5).isEmpty());
    EXPECT_EQ(Text(4), "add");
}

TEST_F(LineTest, AddressChange)
{
    // The clock stands still so that the time in the status text can be compared exactly.
    FixedClock clock(EncodeDateTime(2024, 3, 1, 10, 20, 30));
    ScopedClock scoped(clock);
    QString status;
    link->OnStatus = [&](const QString& s) { status = s; };
    // The rounds build on each other: the first moves the fan from 1 to 9 with the window shown,
    // the second moves the same fan from 9 to 12 with it hidden. Their order cannot be swapped.
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        const uint8_t from = hidden ? 9 : 1;
        const uint8_t to = hidden ? 12 : 9;
        shared.WindowVisible = !hidden;
        auto t = Driven();
        t->AddressRow = 1;
        t->PendingAddress = to;
        buses[0].clearFrames();
        t->Pass();
        const auto frames = buses[0].frames();
        ASSERT_GE(frames.size(), 3u);
        // Both writes go to the old address, the new address first. Only the frames after them use
        // the new one.
        EXPECT_EQ(frames[0], WriteFrame(from, 0xD100, to));
        EXPECT_EQ(frames[1], WriteFrame(from, 0xD000, 7));
        // The row is asked at its new address at once.
        EXPECT_EQ(frames[2], ReadFrame(to, 4, 0xD019));
        EXPECT_EQ(t->PendingAddress.load(), 0);
        // The address cell follows the fan even while the window is hidden.
        EXPECT_EQ(Text(kColAddress), QString::number(to));
        EXPECT_EQ(Color(kColAddress), kColorAnswered);
        EXPECT_EQ(status, QStringLiteral("Send address %1 10:20:30").arg(to));
        ASSERT_NE(buses[0].find(to), nullptr);
    }
}

TEST_F(LineTest, FailedAddressChangeIsReportedOnce)
{
    FixedClock clock(EncodeDateTime(2024, 3, 1, 8, 5, 0));
    ScopedClock scoped(clock);
    QString status;
    link->OnStatus = [&](const QString& s) { status = s; };
    // One silent reply is enough: it swallows the address write, the first frame of the pass, so
    // the change fails and the fan keeps address 1.
    fan1->setFault(fansim::Fault::Silence, 1);
    shared.CommonPWM = 0;
    auto t = Driven();
    t->AddressRow = 1;
    t->PendingAddress = 7;
    t->Pass();
    // The hour is written without a leading zero, while minutes and seconds have two digits.
    EXPECT_EQ(status, "No Send address 8:05:00");
    EXPECT_EQ(Text(kColAddress), "1");
    EXPECT_EQ(Color(kColAddress), kColorNoAnswer);
    EXPECT_EQ(t->PendingAddress.load(), 0);
    EXPECT_EQ(buses[0].find(7), nullptr);
    EXPECT_NE(buses[0].find(1), nullptr);
}

TEST_F(LineTest, EmptyTableServesNothing)
{
    tables.SetFanCount(0);
    auto t = Driven();
    t->Pass();
    EXPECT_EQ(buses[0].frameCount(), 0u);
    // With no rows there is nothing to pass over, so no misses are counted either.
    EXPECT_EQ(t->MissCount, 0);
}

// ---- Running threads ----

TEST_F(LineTest, ThreadsStartPerLineWithTheLineTablePort)
{
    tables.SetFanCount(3);
    tables.SetText(kColLine, 2, "3");
    tables.SetText(kColAddress, 2, "5");
    tables.SetText(kColLine, 3, "3");
    tables.SetLineText(kColComPort, 3, "2");
    buses[1].addFan(5);
    link->StartLineThreads();
    EXPECT_NE(link->LineThread(1), nullptr);
    EXPECT_EQ(link->LineThread(2), nullptr);
    EXPECT_NE(link->LineThread(3), nullptr);
    EXPECT_EQ(shared.LineComPorts[2].load(), 2);
    EXPECT_EQ(link->LinesWithThread(), 2);
    TPortThread* first = link->LineThread(1);
    link->StartLineThreads();  // no second thread for a line
    EXPECT_EQ(link->LineThread(1), first);

    // The threads' cell updates need the main thread's event loop, which the wait keeps running.
    // 50% shows only after one pass has sent the task and a later one has read it back.
    EXPECT_TRUE(WaitUntil([&] { return Text(5, 2) == "50%" && Text(5, 1) == "50%"; }));
    link->StopAll();
    EXPECT_EQ(link->LinesWithThread(), 0);
}

TEST_F(LineTest, LineWithOnlyRefusedAddressesWaitsBetweenPasses)
{
    // Every row of line 1 has an address that is refused: cleared, 0, text.
    FanTiming timing = Relaxed();
    timing.idlePassMs = 200;
    MakeLink(timing);
    tables.SetFanCount(3);
    const char* refused[] = {"", "0", "x"};
    for (int row = 1; row <= 3; ++row) {
        tables.SetText(kColLine, row, "1");
        tables.SetText(kColAddress, row, QString::fromLatin1(refused[row - 1]));
    }
    link->StartLineThreads();
    TPortThread* t = link->LineThread(1);
    ASSERT_NE(t, nullptr);
    // Two finished passes show that the thread is past its start before the counting begins.
    ASSERT_TRUE(WaitUntil([&] { return t->Passes.load() >= 2; }));

    // Three seconds of the event loop (the thread's cell updates need it):
    // at one pass per idle pause that is about 15 passes; a thread that
    // spins makes thousands.
    const int before = t->Passes.load();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int passes = t->Passes.load() - before;
    EXPECT_GE(passes, 1) << "the thread still passes";
    // At 200 ms a pass this allows 3000 / 200 + 5 = 20 passes, the extra five being slack for
    // uneven timing.
    EXPECT_LE(passes, 3000 / timing.idlePassMs + 5);
    EXPECT_EQ(buses[0].frameCount(), 0u) << "nothing is sent to a refused address";
    EXPECT_EQ(Color(kColAddress, 2), kColorNoAnswer);
    link->StopAll();
}

TEST_F(LineTest, ThreadOfAnEmptiedLineEnds)
{
    link->StartLineThreads();
    ASSERT_NE(link->LineThread(1), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !fan1->taskWrites().empty(); }));
    tables.SetText(kColLine, 1, "2");
    EXPECT_TRUE(WaitUntil([&] { return link->LineThread(1) == nullptr; }));
    EXPECT_EQ(link->LinesWithThread(), 0);
    // A later edit can start the line again.
    tables.SetText(kColLine, 1, "1");
    link->StartLineThreads();
    EXPECT_NE(link->LineThread(1), nullptr);
}

TEST_F(LineTest, ErrorsOfTheLastPassAreSummed)
{
    // Removed before the threads start, since the port lookup reads this map without a lock.
    ports.erase(1);  // line 1 has no port
    tables.SetFanCount(2);
    tables.SetText(kColLine, 2, "2");
    tables.SetText(kColAddress, 2, "4");
    shared.LineComPorts[1] = 2;
    buses[1].addFan(4).setFault(fansim::Fault::Silence);
    shared.CommonPWM = 0;
    link->StartLineThreads();
    EXPECT_TRUE(WaitUntil([&] {
        return link->LineThread(1)->ErrorsLastCycle.load() > 0 && link->LineThread(2)->ErrorsLastCycle.load() > 0;
    }));
    EXPECT_EQ(link->LinesWithThread(), 2);
    // The two lines fail in different ways, one at opening its port and one at an unanswered read.
    // Each adds at least one error to the sum.
    EXPECT_GE(link->ErrorTotal(), 2);
}

TEST_F(LineTest, StopDoesNotWaitForTheMainThread)
{
    tables.SetFanCount(4);
    tables.FillFanRows(1, 1, 0);
    link->StartLineThreads();
    // The main thread serves no calls here: the thread is left waiting for
    // one, and must still end when told to.
    QThread::msleep(50);
    // If StopAll waited for a thread that is itself waiting for the main thread, neither could go
    // on, and this test would hang here instead of failing a check.
    link->StopAll();
    EXPECT_EQ(link->LinesWithThread(), 0);
}

}  // namespace
