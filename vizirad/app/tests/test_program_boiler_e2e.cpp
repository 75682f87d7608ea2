// Vizirad as a whole with a heat point and a 714 climate view, both polled
// through the simulator: the heat point gathers the climate view's requests
// (values out of their ranges among them) at every poll, runs its post-read
// to the write-back, and the day's journal holds no post-read error.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/helpers.h"
#include "vizirad/main/main_window.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QTime>

#include <vector>

namespace vz {
namespace {

class ProgramBoiler : public testsupport::ProgramRun {
protected:
    // The heat point's clock at the PC's minute (high byte first), so that
    // its clock check asks nothing.
    void HeatPointClockNow(uint8_t net)
    {
        std::vector<uint8_t> state = sim.controller(net, 4000).block(0);
        const QTime now = QTime::currentTime();
        const int minute = now.hour() * 60 + now.minute();
        state[1] = uint8_t(minute >> 8);
        state[2] = uint8_t(minute & 0xFF);
        sim.controller(net).setBlock(0, state);
    }

    // The texts of the consumers' grid under "Максимум", joined.
    static QString MaximaShown(TFBoiler& point)
    {
        GridModel* grid = point.StringGridClient;
        if (!grid)
            return QStringLiteral("<no grid>");
        QString shown;
        for (int col = 1; col <= grid->ColCount(); ++col) {
            if (grid->Text(col, 1) != QStringLiteral("Максимум"))
                continue;
            for (int row = 2; row <= grid->RowCount(); ++row)
                shown += grid->Text(col, row).trimmed();
            return shown;
        }
        return QStringLiteral("<no column>");
    }
};

TEST_F(ProgramBoiler, HeatPointPollsWithAClimateConsumerJournalNoPostReadError)
{
    // Made-up images larger than the blocks: the climate view reads values
    // out of their rows' ranges, which show with the "? " mark.
    sim.controller(12, 4000);
    // The heat point's clock at the PC's minute (high byte first), so that
    // its clock check asks nothing.
    std::vector<uint8_t> state = sim.controller(11, 4000).block(0);
    const QTime now = QTime::currentTime();
    const int minute = now.hour() * 60 + now.minute();
    state[1] = uint8_t(minute >> 8);
    state[2] = uint8_t(minute & 0xFF);
    sim.controller(11).setBlock(0, state);
    const auto everySecond = [](TFPicCtr& v) {
        v.Id.Id1 = 1;
        v.PollPeriod = 1;
    };
    ctlsim::Controller* climate = AddController('C', 12, QStringLiteral("Климат"), everySecond);
    ctlsim::Controller* heat = AddController(90, 11, QStringLiteral("Теплопункт"), everySecond);
    ASSERT_TRUE(climate && heat);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);

    ASSERT_TRUE(WaitServed(*climate, 2)) << "the climate view was never polled";
    // Polls of the heat point after the climate view's data came in: each
    // gathers, and with a consumer writes its requests back.
    heat->clearHeaders();
    const auto writesBack = [&] {
        int writes = 0;
        for (const ctlsim::HeaderSeen& h : heat->headers())
            writes += h.cmd == ctlsim::kWrite && h.offset == 7 ? 1 : 0;
        return writes;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return writesBack() >= 3; }, testsupport::CaseLeftMs()))
        << "the post-read stopped before its write-back: " << writesBack() << " write-backs";

    // The consumers' grid shows the gathered maxima.
    auto* point = dynamic_cast<TFBoiler*>(View(1));
    ASSERT_TRUE(point);
    EXPECT_FALSE(MaximaShown(*point).isEmpty());

    EXPECT_TRUE(Main().close());
    const QString log = DayLog();
    EXPECT_FALSE(log.contains(QStringLiteral("PostPortRead"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("не принят"))) << log.toStdString();
}

// A climate controller hears whether the board that lights its first zone
// is on from the board's state bit alone: a board in manual mode (bit 7)
// and off is off. The boiler room and the climate controller are both
// polled through the simulator; the climate controller's write-back
// carries the board's state in byte 54.
TEST_F(ProgramBoiler, TheClimateControllerHearsTheLightingBoardsStateBit)
{
    constexpr uint8_t kClimateType = 69; // 863 with Id1 0
    constexpr int kBoard = 3;
    constexpr size_t kBoardByte = 155 + kBoard - 1;
    constexpr size_t kLightPanelByte = 54;
    ctlsim::Controller* climate = AddClimate(kClimateType, 12, QStringLiteral("Климат"), ClimateState::ClockRight);
    TControllerId id;
    id.Type = 61;
    id.Id1 = 1;
    id.Id2 = 1;
    ctlsim::Controller* room =
        AddController(id, 11, QStringLiteral("Котельная"), [](TFPicCtr& v) { v.PollPeriod = 1; }, 4000);
    ASSERT_TRUE(climate && room);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* climateView = nullptr;
    TFBoilerIPC* roomView = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (auto* r = dynamic_cast<TFBoilerIPC*>(View(i)))
            roomView = r;
        else
            climateView = View(i);
    }
    ASSERT_TRUE(climateView && roomView);
    ClimateViewFields* fields = ClimateFields(climateView);
    ASSERT_TRUE(fields && fields->WarmGroupConfig);
    fields->WarmGroupConfig->SetCell(1, 25, kBoard); // zone 1 lit from board 3
    TBlock* boards = roomView->Parts.panelBlock;
    ASSERT_TRUE(boards);
    TBlock* climateState = climateView->Blocks[0];

    const struct {
        uint8_t byte;
        uint8_t told;
    } cases[] = {{0x01, 1}, {0x80, 0}, {0x81, 1}, {0x00, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.byte, 16).toStdString());
        std::vector<uint8_t> image = room->block(0);
        ASSERT_GT(image.size(), kBoardByte);
        image[kBoardByte] = c.byte;
        room->setBlock(0, image);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return boards->IsValid() && boards->GetByte(kBoardByte) == c.byte; },
                                           testsupport::CaseLeftMs()))
            << "the boiler room never read the board's byte";
        QString word;
        boards->Value(kModeFormat, kBoard, 1, word);
        EXPECT_EQ(word, c.told ? QStringLiteral("вкл") : QStringLiteral("откл"));
        // The climate controller's write-backs after the read: the first
        // may have been made before it, the second was not.
        const size_t from = climate->writes().size();
        std::vector<uint8_t> told;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                told.clear();
                const auto writes = climate->writes();
                for (size_t i = from; i < writes.size(); ++i) {
                    const auto& w = writes[i];
                    if (w.block == climateState->Index && w.offset <= int(kLightPanelByte)
                        && w.offset + int(w.data.size()) > int(kLightPanelByte))
                        told.push_back(w.data[kLightPanelByte - size_t(w.offset)]);
                }
                return told.size() >= 2;
            },
            testsupport::CaseLeftMs()))
            << "the climate controller got no write-back";
        EXPECT_EQ(told.back(), c.told);
    }
}

// With no climate view open nothing asks the heat point for heat: the
// column of the consumers' maxima shows no words, none were gathered.
TEST_F(ProgramBoiler, HeatPointWithoutConsumersShowsNoMaxima)
{
    HeatPointClockNow(11);
    ctlsim::Controller* heat = AddController(90, 11, QStringLiteral("Теплопункт"), [](TFPicCtr& v) {
        v.Id.Id1 = 1;
        v.PollPeriod = 1;
    });
    ASSERT_TRUE(heat);
    Start();
    auto* point = dynamic_cast<TFBoiler*>(View(0));
    ASSERT_TRUE(point);
    ASSERT_TRUE(WaitServed(*heat, 3));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return point->Blocks[0]->IsValid(); }));
    EXPECT_EQ(MaximaShown(*point), QString());
}

// The heat point asks before it sets a controller clock that is off, but
// the question holds nothing: the polls and their post-reads go on, one
// question stays up, and after OK the next read sends the PC's clock, byte
// for byte, once.
TEST_F(ProgramBoiler, TheHeatPointsClockQuestionWaitsForNobody)
{
    const QTime now = QTime::currentTime();
    const int minute = now.hour() * 60 + now.minute();
    if (minute < 20 || minute > 1415)
        GTEST_SKIP() << "the clock check rests around midnight";
    std::vector<uint8_t> state = sim.controller(11, 4000).block(0);
    const int off = (minute + 120) % 1440;
    state[0] = 0;
    state[1] = uint8_t(off >> 8);
    state[2] = uint8_t(off & 0xFF);
    sim.controller(11).setBlock(0, state);
    // A climate consumer, so that the heat point runs its post-read.
    sim.controller(12, 4000);
    const auto everySecond = [](TFPicCtr& v) {
        v.Id.Id1 = 1;
        v.PollPeriod = 1;
    };
    ASSERT_TRUE(AddController('C', 12, QStringLiteral("Климат"), everySecond));
    ctlsim::Controller* heat = AddController(90, 11, QStringLiteral("Теплопункт"), everySecond);
    ASSERT_TRUE(heat);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* view = View(1);
    ASSERT_EQ(view->Id.Type, 90);

    const QString question = ClockSyncQuestion(view->DisplayName());
    const auto boxes = [&] {
        std::vector<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == question)
                shown.push_back(box);
        return shown;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !boxes().empty(); }, testsupport::CaseLeftMs())) << "never asked";
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
    // Polls go on while it waits, each ending its post-read; no second box.
    ASSERT_TRUE(WaitServed(*heat, 4)) << "the polls stopped at the question";
    EXPECT_TRUE(view->Blocks[0]->IsValid());
    ASSERT_EQ(boxes().size(), 1u);
    heat->clearHeaders();

    const QDateTime before = QDateTime::currentDateTime();
    QAbstractButton* ok = boxes().front()->button(QMessageBox::Ok);
    ASSERT_TRUE(ok);
    ok->click();
    const auto written = [&] {
        for (const ctlsim::HeaderSeen& h : heat->headers())
            if (h.cmd == ctlsim::kWrite && h.block == 0 && h.offset == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(written, testsupport::CaseLeftMs()))
        << "the correction never reached the controller";
    // Over TCP nothing follows the data: the simulator may store them a
    // moment after their header came in.
    testsupport::WaitUntil([&] { return sim.controller(11).block(0).at(0) == 128; }, 10000);
    const QDateTime after = QDateTime::currentDateTime();
    std::vector<int> lengths;
    for (const ctlsim::HeaderSeen& h : heat->headers())
        if (h.cmd == ctlsim::kWrite && h.block == 0 && h.offset == 0)
            lengths.push_back(h.length);
    EXPECT_EQ(lengths, std::vector<int>{6});
    const std::vector<uint8_t> got = sim.controller(11).block(0);
    const auto expected = [](const QDateTime& t) {
        const int m = t.time().hour() * 60 + t.time().minute();
        return std::vector<uint8_t>{128,
                                    uint8_t(m >> 8),
                                    uint8_t(m & 0xFF),
                                    uint8_t(t.date().month()),
                                    uint8_t(t.date().day()),
                                    uint8_t((t.date().year() + 48) % 256)};
    };
    const std::vector<uint8_t> head(got.begin(), got.begin() + 6);
    const auto text = [](const std::vector<uint8_t>& b) {
        std::string t;
        for (uint8_t x : b)
            t += std::to_string(x) + " ";
        return t;
    };
    EXPECT_TRUE(head == expected(before) || head == expected(after))
        << text(head) << "<> " << text(expected(before));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
