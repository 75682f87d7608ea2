// The shared weather table in the whole program: the rain one climate
// controller measures reaches the weather station the program opens and the
// climate controller whose own rain sensor failed as the number the
// publisher shows, though the climate controllers count rain in whole units
// and the station in hundredths.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/main/main_window.h"
#include "vizirad/views/plant/meteo_view.h"

namespace vz {
namespace {

class ProgramWeather : public testsupport::ProgramRun {};

constexpr int kRain = 13;      // the rain's word in the state image
constexpr int kBlockSize = 15000;

// A climate controller's state image: every outdoor sensor good and reading
// 0 but the rain, whose sensor reads `rain` with status `status`; the
// controller's clock the PC's.
std::vector<uint8_t> StateImage(bool swap, uint16_t rain, uint8_t status)
{
    std::vector<uint8_t> img(kBlockSize, 0);
    const auto put = [&](int pos, uint16_t v) {
        img[size_t(pos)] = uint8_t(swap ? v & 0xFF : v >> 8);
        img[size_t(pos + 1)] = uint8_t(swap ? v >> 8 : v & 0xFF);
    };
    put(kRain, rain);
    img[kRain + 2] = status;
    put(66, uint16_t(MinuteOfTheDay(Clock::Now())));
    return img;
}

TEST_F(ProgramWeather, RainReadsAlikeInEveryView)
{
    // A climate controller of the type at the net number, polled every
    // second; `swap` tells its view's byte order.
    const auto add = [this](char type, uint8_t net, const QString& name, bool* swap) {
        TControllerId id;
        id.Type = uint8_t(type);
        id.Model = 1;
        return AddController(
            id, net, name,
            [swap](TFPicCtr& v) {
                v.PollPeriod = 1;
                *swap = v.SwapBytes != 0;
            },
            kBlockSize);
    };
    bool swapA = false;
    bool swapB = false;
    ctlsim::Controller* publisher = add('C', 1, QStringLiteral("Климат А"), &swapA);
    ctlsim::Controller* reader = add('E', 2, QStringLiteral("Климат Б"), &swapB);
    ASSERT_TRUE(publisher && reader);
    publisher->setBlock(0, StateImage(swapA, 3, 0));
    reader->setBlock(0, StateImage(swapB, 0, 0x01)); // its rain sensor failed
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* readerView = View(1);
    ASSERT_TRUE(readerView);

    // The published weather makes the program open the station, which
    // takes the rain at its first poll.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().ViewCount() == 3; }, testsupport::CaseLeftMs()))
        << "the weather station did not open";
    auto* station = dynamic_cast<TFMeteo*>(View(2));
    ASSERT_TRUE(station);
    int rainRow = 0;
    for (int row = 1; row <= meteo::kWeatherRows; ++row)
        if (meteo::WeatherCells()[size_t(row - 1)].Slot == 4)
            rainRow = row;
    ASSERT_GT(rainRow, 0);
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return station->HotBlock->Stamp(rainRow) != 0; }, testsupport::CaseLeftMs()))
        << "the station took no rain";
    QString text;
    EXPECT_DOUBLE_EQ(station->HotBlock->Value(kModeFormat, 1, rainRow, text), 3) << text.toStdString();
    EXPECT_EQ(text, QStringLiteral("3"));

    // The controller whose sensor failed shows the publisher's rain.
    TBlock& state = *readerView->Blocks[0];
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            QString t;
            return state.IsValid() && state.Value(kModeFormat, 1, 5, t) == 3;
        },
        testsupport::CaseLeftMs()));
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
