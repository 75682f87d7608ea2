// Climate views in the whole program: the clock question of the 852S reaches
// the operator through the main window with Yes, No and Cancel, and an
// answer other than Yes sends no correction to the controller.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/views/climate/climview_views.h"
#include "vizirad/views/plant/salat_views.h"

namespace vz {
namespace {

class ProgramClimate : public testsupport::ProgramRun {};

TEST_F(ProgramClimate, The852SAsksWithCancelAndARefusalSendsNoCorrection)
{
    // The simulated controller's clock reads 00:00; the check runs from
    // 00:15 to 23:45 only.
    const int n = MinuteOfTheDay(Clock::Now());
    if (n < 20 || n > 1420)
        GTEST_SKIP() << "the clock check does not run at this time of day";
    ctlsim::Controller* c = AddController('H', 1, QStringLiteral("S852"));
    ASSERT_TRUE(c);
    QStringList withCancel;
    QStringList plain;
    Main().confirmCancel = [&withCancel](const QString& text) {
        withCancel << text;
        return false;
    };
    Main().confirm = [&plain](const QString& text) {
        plain << text;
        return false;
    };
    // The operator asks to be asked ("Автосихронизация времени" off).
    Start([](IniFile& ini) { ini.WriteBool("Servis", "AutoSynxTime", false); });
    ASSERT_FALSE(Ctx().Switches.mnAutoSynxTime);
    ASSERT_EQ(Main().ViewCount(), 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !withCancel.isEmpty(); }, 30000))
        << "no clock question was asked";
    EXPECT_TRUE(withCancel[0].contains(QStringLiteral("S852"))) << withCancel[0].toStdString();
    EXPECT_TRUE(plain.isEmpty());
    // The regular write-back queued before the question arrives; the
    // correction never follows it.
    const auto wrote = [&](int length) {
        for (const ctlsim::HeaderSeen& h : c->headers())
            if (h.cmd == ctlsim::kWrite && h.length == length)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return wrote(60); }, 30000));
    testsupport::WaitUntil([] { return false; }, 500);
    EXPECT_FALSE(wrote(72)) << "a refused correction was sent";
    EXPECT_NE(c->block(0)[0], 128);
    EXPECT_TRUE(Main().close());
}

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
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().ViewCount() == 2; }, 30000))
        << "the weather station did not open";
    TFPicCtr* meteo = View(1);
    ASSERT_TRUE(meteo);
    EXPECT_TRUE(meteo->DisplayName().startsWith(Msg(482))) << meteo->DisplayName().toStdString();
    EXPECT_FALSE(meteo->isVisible());
    EXPECT_TRUE(climate->isVisible());
    EXPECT_EQ(Main().ActiveTab(), 0);
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
