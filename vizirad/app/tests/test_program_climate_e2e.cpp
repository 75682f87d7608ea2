// Climate views in the whole program: the clock question of every climate
// family waits for nobody and corrects only on OK; the rule blocks of the
// 37 and the lettuce view; the weather station joining in the background;
// the day's read of every block when the read before it crosses midnight.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/views/plant/salat_views.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>

namespace vz {
namespace {

class ProgramClimate : public testsupport::ProgramRun {};

// A climate family whose controller's clock is off, with "Автосихронизация
// времени" off.
struct ClockFamily {
    const char* name;
    uint8_t type;
    uint8_t id1;
    uint8_t zones;
    bool withCancel; // Yes, No and Cancel
};

struct ClockCase {
    ClockFamily family;
    bool ok; // the operator's answer
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.family.name << (c.ok ? " OK" : " No"); }

std::string ClockCaseName(const ::testing::TestParamInfo<ClockCase>& info)
{
    return std::string("climat") + info.param.family.name + (info.param.ok ? "_Ok" : "_No");
}

class ProgramClimateClock : public testsupport::ProgramRun,
                            public ::testing::WithParamInterface<ClockCase> {
protected:
    // The family's controller at network number 1, polled every second,
    // listed for the start-up; `swap` tells its byte order.
    ctlsim::Controller* AddClimate(const ClockFamily& f, bool* swap)
    {
        TControllerId id;
        id.Type = f.type;
        id.Id1 = f.id1;
        id.Model = f.zones;
        return AddController(
            id, 1, QStringLiteral("Климат"),
            [&](TFPicCtr& view) {
                view.PollPeriod = 1;
                *swap = view.SwapBytes != 0;
            },
            15000);
    }

    // The visible questions that name the view.
    static std::vector<QMessageBox*> Questions(const QString& name)
    {
        std::vector<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->text().contains(name))
                shown.push_back(box);
        return shown;
    }
};

// The clock question holds nothing: no modal window, the other controller
// is polled while it is up, and one question stays however many reads find
// the clock off. OK sends one correction, in the family's byte order, with
// the time of the read after the answer; No sends none.
TEST_P(ProgramClimateClock, TheQuestionWaitsForNobodyAndOnlyOkCorrects)
{
    const ClockFamily& f = GetParam().family;
    const int minute = MinuteOfTheDay(Clock::Now());
    if (minute < 20 || minute > 1415)
        GTEST_SKIP() << "the clock check rests around midnight";
    // The controller's clock two hours off.
    bool swap = false;
    ctlsim::Controller* added = AddClimate(f, &swap);
    ASSERT_TRUE(added);
    ctlsim::Controller& climate = *added;
    std::vector<uint8_t> image(15000, 0);
    const int off = (minute + 120) % 1440;
    image[66] = uint8_t(swap ? off & 0xFF : off >> 8);
    image[67] = uint8_t(swap ? off >> 8 : off & 0xFF);
    climate.setBlock(0, image);
    ctlsim::Controller* other = AddController(22, 2, QStringLiteral("Полив"), [](TFPicCtr& v) {
        testsupport::SetUpIrrigation714(v);
        v.PollPeriod = 1;
    });
    ASSERT_TRUE(other);
    Start([](IniFile& ini) { ini.WriteBool("Servis", "AutoSynxTime", false); });
    ASSERT_FALSE(Ctx().Switches.mnAutoSynxTime);
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    const QString name = view->DisplayName();

    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Questions(name).empty(); }, testsupport::CaseLeftMs()))
        << "no clock question was asked";
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
    // Polls go on, of the other controller and of this one; one question.
    ASSERT_TRUE(WaitServed(*other, 3)) << "the other controller is not polled";
    ASSERT_TRUE(WaitServed(climate, 2)) << "the controller is not polled";
    EXPECT_FALSE(QApplication::activeModalWidget());
    ASSERT_EQ(Questions(name).size(), 1u) << "questions stacked";
    QMessageBox* box = Questions(name).front();
    EXPECT_EQ(box->button(QMessageBox::Cancel) != nullptr, f.withCancel);

    const auto corrections = [&] {
        std::vector<std::vector<uint8_t>> sent;
        for (const ctlsim::Controller::Written& w : climate.writes())
            if (w.block == 0 && w.offset == 0 && w.data.size() == 72)
                sent.push_back(w.data);
        return sent;
    };
    ASSERT_TRUE(corrections().empty()) << "a correction before the answer";
    const QDateTime before = QDateTime::currentDateTime();
    QAbstractButton* answer = box->button(GetParam().ok ? (f.withCancel ? QMessageBox::Yes : QMessageBox::Ok)
                                                        : QMessageBox::No);
    ASSERT_TRUE(answer);
    answer->click();

    if (!GetParam().ok) {
        // Reads after the refusal may ask again; none corrects.
        ASSERT_TRUE(WaitServed(climate, 4));
        EXPECT_TRUE(corrections().empty()) << "a refused correction was sent";
        EXPECT_LE(Questions(name).size(), 1u);
        EXPECT_TRUE(Main().close());
        return;
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !corrections().empty(); }, testsupport::CaseLeftMs()))
        << "the correction never reached the controller";
    const QDateTime after = QDateTime::currentDateTime();
    // The controller's clock is right now: no second correction, no question.
    ASSERT_TRUE(WaitServed(climate, 3));
    const std::vector<std::vector<uint8_t>> sent = corrections();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Questions(name).empty());
    const std::vector<uint8_t>& c = sent[0];
    EXPECT_EQ(c[0], 128);
    const auto expected = [swap](const QDateTime& t) {
        const int m = t.time().hour() * 60 + t.time().minute();
        const auto month = uint8_t(t.date().month());
        const auto day = uint8_t(t.date().day());
        return std::vector<uint8_t>{uint8_t(swap ? m & 0xFF : m >> 8), uint8_t(swap ? m >> 8 : m & 0xFF),
                                    swap ? day : month, swap ? month : day,
                                    uint8_t((t.date().year() + 48) % 256)};
    };
    const std::vector<uint8_t> clock(c.begin() + 66, c.begin() + 71);
    EXPECT_TRUE(clock == expected(before) || clock == expected(after))
        << int(clock[0]) << " " << int(clock[1]) << " " << int(clock[2]) << " " << int(clock[3]) << " "
        << int(clock[4]);
    EXPECT_TRUE(Main().close());
}

constexpr ClockFamily kClockFamilies[] = {
    {"37", 65, 0, 2, false},  {"714", 67, 0, 4, false},  {"863", 69, 0, 8, false},
    {"864", 69, 4, 8, false}, {"852U", 71, 0, 8, false}, {"852S", 72, 0, 8, true},
};

std::vector<ClockCase> ClockCases()
{
    std::vector<ClockCase> cases;
    for (const ClockFamily& f : kClockFamilies)
        for (const bool ok : {true, false})
            cases.push_back({f, ok});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramClimateClock, ::testing::ValuesIn(ClockCases()), ClockCaseName);

TEST_F(ProgramClimate, The37AndTheLettuceViewHaveNoRuleBlock)
{
    ASSERT_TRUE(AddController('A', 1, QStringLiteral("C37")));
    ASSERT_TRUE(AddController('E', 2, QStringLiteral("Other")));
    ASSERT_TRUE(AddController('I', 3, QStringLiteral("Salat")));
    Start();
    ASSERT_EQ(Main().ViewCount(), 3);
    const bool ruled[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        TFPicCtr* view = View(i);
        ASSERT_TRUE(view);
        int rules = 0;
        for (int b = 0; b < view->BlockCount; ++b)
            rules += dynamic_cast<TAudit*>(view->Blocks[size_t(b)]) ? 1 : 0;
        EXPECT_EQ(rules, ruled[i] ? 1 : 0) << view->CtrName.toStdString();
        EXPECT_EQ(view->AuditBlock != nullptr, ruled[i]) << view->CtrName.toStdString();
    }
    EXPECT_TRUE(dynamic_cast<TFClimat37*>(View(0)));
    EXPECT_TRUE(dynamic_cast<TFSalat*>(View(2)));
}

// Weather published by a climate view makes the program add the virtual
// weather station: it joins the tabs without showing its window over the
// operator's view, which stays the one selected.
TEST_F(ProgramClimate, WeatherStationJoinsInTheBackground)
{
    ctlsim::Controller* c = AddController('G', 1, QStringLiteral("U852"));
    ASSERT_TRUE(c);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* climate = View(0);
    ASSERT_TRUE(climate);
    Ctx().WeatherPublished = true;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().ViewCount() == 2; }, testsupport::CaseLeftMs()))
        << "the weather station did not open";
    TFPicCtr* meteo = View(1);
    ASSERT_TRUE(meteo);
    EXPECT_TRUE(meteo->DisplayName().startsWith(Msg(482))) << meteo->DisplayName().toStdString();
    EXPECT_FALSE(meteo->isVisible());
    EXPECT_TRUE(climate->isVisible());
    EXPECT_EQ(Main().ActiveTab(), 0);
    EXPECT_TRUE(Main().close());
}

// The day's read of every block that a start just before midnight asks for
// comes after it: the manual block, read with the others, begins the new
// day's state file before the state's record does. That is a new day all
// the same, and its own read of every block follows.
TEST_F(ProgramClimate, AReadOfEveryBlockAcrossMidnightLeavesTheNewDaysRead)
{
    FixedClock clock(Clock::Date() + (23 * 60 + 59.5) / 1440);
    ScopedClock use(clock);
    TControllerId id;
    id.Type = 69; // 863
    id.Model = 2;
    ctlsim::Controller* c =
        AddController(id, 1, QStringLiteral("Климат"), [](TFPicCtr& v) { v.PollPeriod = 1; }, 15000);
    ASSERT_TRUE(c);
    c->setBlock(0, std::vector<uint8_t>(15000, 0));
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view && view->ConfigBlock);
    TBlock& state = *view->Blocks[0];
    TBlock* alias = nullptr;
    for (int k = 1; k < view->BlockCount; ++k)
        if (view->Blocks[size_t(k)] && view->Blocks[size_t(k)]->IsAlias())
            alias = view->Blocks[size_t(k)];
    ASSERT_TRUE(alias) << "the 863 has a block on the state's bytes";
    // The test gives the view its ticks, each one's reads delivered before
    // the next: a tick is over once the day's state file holds `records`
    // (the state's own read is queued after the others of its tick).
    view->ValueTimer->stop();
    const auto records = [&] { return InspectArchive(ArchiveFileName(state, Clock::Now()), state.DataSize).records; };
    const auto tick = [&](int32_t until) {
        view->ValueTimerTimer();
        return testsupport::WaitUntil([&] { return records() >= until; }, testsupport::CaseLeftMs());
    };
    if (records() == 0) {
        ASSERT_TRUE(tick(1));
    }
    ASSERT_EQ(records(), 1);
    ASSERT_EQ(view->ReadAllBlocks, 1) << "the day's first record asks for every block";

    // A minute on, past midnight: the read of every block, the manual block
    // first, then the state.
    clock.Set(clock.Now() + 1.0 / 1440);
    ASSERT_EQ(records(), 0);
    ASSERT_TRUE(tick(2));
    EXPECT_EQ(view->ReadAllBlocks, 1) << "the new day's file asked for no read of every block";
    // The next poll reads every block of the new day, the manual block
    // among them: its record, then the state's.
    EXPECT_TRUE(tick(4)) << "no read of every block on the new day";
    EXPECT_EQ(view->ReadAllBlocks, 0);
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
