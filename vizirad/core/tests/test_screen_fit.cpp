// Places for windows on a screen.
#include "vizirad/core/screen_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace vz {
namespace {

struct ClearCase {
    const char* name;
    QRect frame;
    std::vector<QRect> keepFree;
    QRect area;
    std::optional<QPoint> at;
};
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class PlaceClearOfTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(PlaceClearOfTest, FindsTheNearestPlaceInsideTheAreaThatMeetsNone)
{
    const ClearCase& c = GetParam();
    const std::optional<QPoint> at = PlaceClearOf(c.frame, c.keepFree, c.area);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (!at)
        return;
    EXPECT_EQ(*at, *c.at);
    const QRect placed(*at, c.frame.size());
    EXPECT_TRUE(c.area.contains(placed));
    for (const QRect& r : c.keepFree)
        EXPECT_FALSE(r.intersects(placed));
}

const QRect kFullHd(0, 0, 1920, 1080);
const QRect kSmall(0, 0, 800, 600);

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceClearOfTest,
    ::testing::Values(
        ClearCase{"AlreadyClear", QRect(0, 0, 400, 300), {QRect(500, 0, 300, 300)}, kSmall, QPoint(0, 0)},
        ClearCase{"ClearButPartlyOffTheScreen", QRect(-50, 400, 400, 300), {QRect(500, 0, 300, 300)}, kSmall,
                  QPoint(0, 300)},
        // The editor over the charts' left part: to their left.
        ClearCase{"BesideToTheLeft", QRect(950, 40, 900, 700), {QRect(1000, 20, 600, 400)}, kFullHd,
                  QPoint(100, 40)},
        // Only below is there room.
        ClearCase{"Below", QRect(300, 100, 500, 300), {QRect(280, 20, 560, 200)}, kSmall, QPoint(300, 220)},
        ClearCase{"ClearOfTwo", QRect(300, 100, 300, 200), {QRect(0, 0, 500, 250), QRect(450, 250, 350, 350)}, kSmall,
                  QPoint(500, 50)},
        // The charts (1000 x 650) and the editor (1024 x 720) on one
        // screen: no place beside them; clear of their title bar.
        ClearCase{"NoRoomBeside", QRect(895, 20, 1024, 720), {QRect(919, 20, 1000, 650)}, kFullHd, std::nullopt},
        ClearCase{"ClearOfATitleBar", QRect(895, 20, 1024, 720), {QRect(919, 20, 1000, 25)}, kFullHd,
                  QPoint(895, 45)},
        ClearCase{"LargerThanTheArea", QRect(0, 0, 900, 500), {QRect(700, 500, 50, 50)}, kSmall, std::nullopt}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

// The table editor (1024 x 720 with a frame of 2 x 25: 1026 x 745, least
// 500 x 400) opened where the archive charts (1000 x 650, framed 1002 x 675,
// title and tool bar the top 60 rows) lie, on the screens operators have.
const QSize kEditor(1026, 745);
const QSize kLeast(500, 400);
const QSize kCharts(1002, 675);
constexpr int kChartsCommands = 60;

struct BesideCase {
    const char* name;
    QRect area;
    QPoint charts;  // their frame's corner
    QRect editor;   // its frame where it would open
    QRect placed;   // its frame placed
    bool beside;    // clear of the charts whole: they over it hide nothing
};
void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

class PlaceBesideOnTopTest : public ::testing::TestWithParam<BesideCase> {};

TEST_P(PlaceBesideOnTopTest, NeitherHidesTheOthersCommandsWhereTheScreenAllows)
{
    const BesideCase& c = GetParam();
    const QRect charts(c.charts, kCharts);
    const QRect commands(c.charts, QSize(kCharts.width(), kChartsCommands));
    const std::optional<QRect> placed = PlaceBesideOnTop(c.editor, kLeast, {charts}, {commands}, c.area);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(*placed, c.placed);
    EXPECT_TRUE(c.area.contains(*placed));
    EXPECT_FALSE(placed->intersects(commands)) << "the editor hides the charts' commands";
    EXPECT_EQ(placed->intersects(charts), !c.beside);
    EXPECT_GE(placed->width(), kLeast.width());
    EXPECT_GE(placed->height(), kLeast.height());
}

TEST(PlaceBesideOnTop, NothingWhereEvenTheLeastWindowMeetsTheCommands)
{
    // Commands down to the screen's bottom, a window wider than the room
    // beside them.
    EXPECT_FALSE(PlaceBesideOnTop(QRect(0, 0, 600, 500), QSize(500, 400), {QRect(0, 0, 400, 600)},
                                  {QRect(0, 0, 400, 600)}, kSmall));
}

const QRect kVga(0, 0, 800, 600);
const QRect kXga(0, 0, 1024, 768);
const QRect kSxga(0, 0, 1280, 1024);
const QRect kQhd(0, 0, 2560, 1440);

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceBesideOnTopTest,
    ::testing::Values(
        // The charts and the editor each as large as the screen: the editor
        // over the charts' body, below their tool bar.
        BesideCase{"Vga", kVga, QPoint(0, 0), QRect(0, 0, 800, 600), QRect(0, 60, 800, 540), false},
        // No room beside for the least editor: over the charts, clear of
        // their commands, made shorter by them.
        BesideCase{"XgaChartsAtTheTop", kXga, QPoint(0, 0), QRect(QPoint(0, 0), kEditor), QRect(0, 60, 1024, 708),
                   false},
        BesideCase{"XgaChartsInTheMiddle", kXga, QPoint(11, 46), QRect(QPoint(0, 0), kEditor),
                   QRect(0, 106, 1024, 662), false},
        // Room below their commands for the whole editor.
        BesideCase{"SxgaChartsAtTheTop", kSxga, QPoint(0, 0), QRect(QPoint(0, 0), kEditor),
                   QRect(QPoint(0, 60), kEditor), false},
        BesideCase{"SxgaChartsAtTheBottom", kSxga, QPoint(278, 349), QRect(QPoint(100, 100), kEditor),
                   QRect(QPoint(100, 409), QSize(1026, 615)), false},
        // Beside the charts, narrower.
        BesideCase{"FullHdChartsLeft", kFullHd, QPoint(0, 0), QRect(QPoint(100, 20), kEditor),
                   QRect(1002, 20, 918, 745), true},
        BesideCase{"FullHdChartsRight", kFullHd, QPoint(918, 0), QRect(QPoint(800, 100), kEditor),
                   QRect(0, 100, 918, 745), true},
        // The charts in the middle leave no room for the least editor
        // beside them.
        BesideCase{"FullHdChartsInTheMiddle", kFullHd, QPoint(459, 202), QRect(QPoint(447, 167), kEditor),
                   QRect(QPoint(447, 262), kEditor), false},
        // Room beside at its own size.
        BesideCase{"QhdChartsLeft", kQhd, QPoint(0, 0), QRect(QPoint(500, 100), kEditor),
                   QRect(QPoint(1002, 100), kEditor), true}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
