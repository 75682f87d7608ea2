/*
 * Tests the controller view as a whole: creation through the view factory, the blocks it sets up,
 * its periodic refresh and its removal. Creating a view registers port blocks and, outside a
 * viewer copy, starts the port threads. RefreshView then carries sensor inputs and the sun's times
 * into the state block and sets the link state and its label. Registry, threads, port status and
 * view classes are shared by the process, so the fixture resets them around each test.
 */
#include "vizirad/pcctl/pcctl_view.h"

#include "platform/text/datetime.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/tests/test_block_support.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_port_status.h"
#include "vizirad/pcctl/pcctl_setpoints.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::pcctl {
namespace {

class PcctlView : public vz::testing::BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        ClearPortRegistry();
        ResetPortStatus();
        ResetViewClasses();
        // Comes after ResetViewClasses, which would otherwise drop the classes again and leave
        // CreateView nothing to build.
        RegisterPcControllerViews();
    }
    void TearDown() override
    {
        // Views go first, then the threads stop, and only then is the registry cleared, so no
        // thread is running while its entries vanish.
        views.clear();
        StopPortThreads();
        ClearPortRegistry();
        ResetPortStatus();
        ResetViewClasses();
        qputenv("VIZIRAD_HOME", oldHome);
        BlockTest::TearDown();
    }
    // The fixture owns the view; the returned pointer stays valid until its entry in views is
    // erased. If the factory gives another class, the object is destroyed on return and the result
    // is null.
    TFClimat857* Make(const QString& name)
    {
        TControllerId id;
        id.Type = 'F';
        auto v = CreateView(id, name, false);
        auto* view = dynamic_cast<TFClimat857*>(v.get());
        if (view)
            views.push_back(std::move(v));
        return view;
    }

    QTemporaryDir dir;
    QByteArray oldHome;
    std::vector<std::unique_ptr<TFPicCtr>> views;
};

TEST_F(PcctlView, SetupCreatesTheBlocksInOrder)
{
    TFClimat857* v = Make(QStringLiteral("Теплица 5"));
    ASSERT_NE(v, nullptr);
    ASSERT_GE(v->BlockCount, 9);
    EXPECT_EQ(v->Blocks[0], v->HotBlock);
    EXPECT_EQ(v->Blocks[1], v->ConfigBlock);
    EXPECT_EQ(v->Blocks[2], v->KoefBlock);
    EXPECT_EQ(v->Blocks[3], v->TimerBlock);
    EXPECT_EQ(v->Blocks[4], v->HotStgBlock);
    EXPECT_EQ(v->Blocks[5], v->CalcStgBlock);
    EXPECT_EQ(v->Blocks[6], v->InputsBlock);
    EXPECT_EQ(v->Blocks[7], v->OutputsBlock);
    EXPECT_EQ(v->Blocks[8], v->ArchiveBlock);
    // Both blocks work on the same rows, so their row counts must agree.
    EXPECT_EQ(v->CalcStgBlock->ParamCount, v->KoefBlock->ParamCount);
    EXPECT_EQ(v->TypeName, QStringLiteral("Clim857"));
    EXPECT_EQ(v->LCtr->text(), QStringLiteral("Теплица 5"));
    EXPECT_TRUE(PortThreadsStarted());
    EXPECT_EQ(PortBlockCount(), 2);
}

// A viewer copy serves no line: no thread opens a port the main copy
// serves, so no line fault brings the line status window up.
TEST_F(PcctlView, AViewerCopyServesNoLine)
{
    // Set before the view is created, because creation is where the port threads would start.
    Ctx().ViewerCopy = 1;
    TFClimat857* v = Make(QStringLiteral("Теплица 5"));
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(PortThreadsStarted());
    EXPECT_EQ(PortLineOf(0), nullptr);
    TFPortStatus* status = FPortStatus();
    ASSERT_NE(status, nullptr);
    // The timer handler is called directly, as no event loop runs here.
    status->TimerViewTimer();
    EXPECT_EQ(LineErrorMask(), 0);
    EXPECT_FALSE(status->isVisible());
    Ctx().ViewerCopy = 0;
}

TEST_F(PcctlView, TickWithoutSensorsAndWithOne)
{
    TFClimat857* v = Make(QStringLiteral("T"));
    ASSERT_NE(v, nullptr);
    v->RefreshView();
    // Missing sensors do not make the state block invalid; they show in the link state and the
    // label.
    EXPECT_TRUE(v->HotBlock->IsValid());
    EXPECT_EQ(Ctx().LinkState, kLinkStateNoData);
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Нет датчиков"));
    // Red where the operator sees it: the state label covers its panel.
    EXPECT_EQ(v->StateColor(), kStateRed);
    EXPECT_EQ(v->PSost->palette().color(QPalette::Window), ColorFromBgr(kStateRed));

    // One bound and calibrated sensor.
    QString t = QStringLiteral("0.1.1");
    // Column 1 binds the sensor. Value takes its text by reference, because in format mode it
    // writes the result there, so a named string is needed.
    v->InputsBlock->Value(kModeParse, 1, 1, t);
    // Columns 7 to 10 hold the calibration points 0 to 0 and 100 to 10, and column 5 the raw
    // reading. A raw 50 is halfway, which gives the 5 checked below.
    for (auto [col, text] : {std::pair{7, "0"}, {8, "0"}, {9, "100"}, {10, "10"}, {5, "50"}}) {
        QString s = QString::fromLatin1(text);
        v->InputsBlock->Value(kModeParse, col, 1, s);
    }
    v->RefreshView();
    EXPECT_EQ(Ctx().LinkState, kLinkStateReceiving);
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Рассчет"));
    EXPECT_EQ(v->PSost->palette().color(QPalette::Window), ColorFromBgr(kStateGreen));
    QString shown;
    EXPECT_DOUBLE_EQ(v->HotBlock->Value(kModeFormat, 1, 1, shown), 5);
}

// The tick gives the state the sun's day the programs start by: today's
// sunrise and sunset at the site, and whether the sun is up now.
TEST_F(PcctlView, TickWritesTheSunsDay)
{
    TFClimat857* v = Make(QStringLiteral("T"));
    ASSERT_NE(v, nullptr);
    // The expected times come from the same calculation, with default site settings.
    ComputeSunRiseSet(DateOf(kNow), SiteSettings{});
    ASSERT_GT(SunRise(), 0);
    const auto time = [](TDateTime t) {
        const int m = MinuteOfDay(t);
        return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
    };
    // Kept as text before the ticks, since a refresh may compute the shared sunrise and sunset
    // again.
    const QString rise = time(SunRise());
    const QString set = time(SunSet());
    // A sunrise of 00:00 would match a state that was never filled in.
    ASSERT_NE(rise, QStringLiteral("00:00"));
    const auto shown = [v](int row) {
        QString text;
        v->HotBlock->Value(kModeFormat, 1, row, text);
        return text;
    };
    struct Case {
        TDateTime at;
        const char* daytime;
    };
    // Three times on one date: kNow in daylight, 01:30 and 23:00 in the dark. Rise and set must
    // stay the same while the daytime flag changes.
    for (const Case& c : {Case{kNow, "1"}, Case{DateOf(kNow) + 1.5 / 24, "0"}, Case{DateOf(kNow) + 23.0 / 24, "0"}}) {
        clock.Set(c.at);
        v->RefreshView();
        EXPECT_EQ(shown(17), rise) << FormatDateTime(u"hh:mm", c.at).toStdString();
        EXPECT_EQ(shown(18), set);
        EXPECT_EQ(shown(19), QString::fromLatin1(c.daytime)) << FormatDateTime(u"hh:mm", c.at).toStdString();
    }
}

TEST_F(PcctlView, ClosedViewLeavesTheRegistry)
{
    ASSERT_NE(Make(QStringLiteral("A")), nullptr);
    ASSERT_NE(Make(QStringLiteral("B")), nullptr);
    EXPECT_EQ(PortBlockCount(), 4);
    // Destroys the first view, which holds entries 0 and 1.
    views.erase(views.begin());
    EXPECT_EQ(PortBlock(0), nullptr);
    EXPECT_EQ(PortBlock(1), nullptr);
    // Freed entries turn null and the rest do not move up, so the second view's blocks keep their
    // numbers.
    EXPECT_NE(PortBlock(2), nullptr);
}

} // namespace
} // namespace vz::pcctl
