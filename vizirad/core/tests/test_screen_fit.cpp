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

} // namespace
} // namespace vz
