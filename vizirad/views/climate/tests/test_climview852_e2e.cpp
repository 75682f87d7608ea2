// The 852U and 852S views polling the controller simulator over TCP
// loopback: each reads its own state image length, nothing goes past the
// image, and the values of a zone's record land in that zone's rows.
#include "vizirad/views/climate/climview_views.h"

#include "platform/text/datetime.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

namespace vz {
namespace {

namespace sim = vz::ctlsim;

constexpr int kBlockSize = 15000; // room for the largest climate state image

bool WaitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(vz::testsupport::CaseLeftMs());
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void PutLE(std::vector<uint8_t>& image, size_t at, int16_t value)
{
    image[at] = uint8_t(uint16_t(value) & 0xFF);
    image[at + 1] = uint8_t(uint16_t(value) >> 8);
}

TEST(Climview852E2e, EachModelReadsItsImageAndShowsItsZones)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResetContext();
    ResetSharedTables();
    ResetMessageTable();
    ResetClimateShared();
    Ctx().ViziradState = kStateRunning;
    QDir().mkpath(dir.filePath(QStringLiteral("Данные")));
    qputenv("VIZIRAD_HOME", dir.path().toUtf8());

    EventLoopLink wired;
    PortLink& link = *wired.port;
    sim::Simulator simulator;

    struct Case {
        const char* name;
        char type;
        uint8_t id1;
        uint8_t net;
        int size;   // the state image the view reads
        int stride; // bytes of a zone record
        int32_t humidityRow; // relative humidity of the zone, at offset 14 or 20
        int32_t humidityOffset;
    };
    const Case cases[] = {
        {"852U normal", 'G', 1, 11, 4792, 602, 27, 20},
        {"852U 864", 'G', 4, 12, 14172, 602, 27, 20},
        {"852S", 'H', 4, 13, 4808, 592, 25, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Air temperature 23.45 °C and humidity 67.89 % in zone 2, the
        // controller's clock at the PC's minute.
        std::vector<uint8_t> image(kBlockSize, 0);
        PutLE(image, size_t(72 + c.stride + 2), 2345);
        PutLE(image, size_t(72 + c.stride + c.humidityOffset), 6789);
        PutLE(image, 66, int16_t(MinuteOfTheDay(Clock::Now())));
        sim::Controller& ctl = simulator.controller(c.net, kBlockSize);
        ctl.setBlock(0, image);
        const uint16_t port = simulator.serveTcp(c.net);
        ASSERT_NE(port, 0);

        std::unique_ptr<TFClimatView> view;
        if (c.type == 'G')
            view = std::make_unique<TFClimat852U>();
        else
            view = std::make_unique<TFClimat852S>();
        view->SetName(QString::fromUtf8(c.name));
        TControllerId id;
        id.Id1 = c.id1;
        id.Model = 3;
        id.Type = uint8_t(c.type);
        view->Setup(id);
        view->NetNumber = c.net;
        view->IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
        view->BindControls();
        view->resize(1200, 800);
        view->show();
        view->TBZone1Click(view->TBZone[1]);
        view->ValueTimerTimer();
        TBlock& state = *view->Blocks[0];
        ASSERT_TRUE(WaitFor([&] { return state.IsValid(); }));

        // The first exchange reads the whole state image of this model.
        const auto headers = ctl.headers();
        ASSERT_FALSE(headers.empty());
        EXPECT_EQ(headers[0].cmd, sim::kRead);
        EXPECT_EQ(headers[0].block, 0);
        EXPECT_EQ(headers[0].offset, 0);
        EXPECT_EQ(headers[0].length, c.size);
        for (const auto& h : headers) {
            if (h.block == 0) {
                EXPECT_LE(h.offset + h.length, c.size) << int(h.cmd);
            }
        }

        // Zone 2's record landed in zone 2's rows, and its labels show it.
        QString air;
        state.Value(kModeFormat, 2, 21, air);
        EXPECT_TRUE(air.startsWith(QStringLiteral("23"))) << air.toStdString();
        QString humidity;
        state.Value(kModeFormat, 2, c.humidityRow, humidity);
        EXPECT_TRUE(humidity.startsWith(QStringLiteral("67"))) << humidity.toStdString();
        QString zone1;
        state.Value(kModeFormat, 1, 21, zone1);
        EXPECT_NE(zone1, air);
        TStaticText* bar = nullptr;
        for (auto* st : view->findChildren<TStaticText*>())
            if (TagOf(st) == 200000 + c.humidityRow)
                bar = st;
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(WaitFor([&] { return bar->text() == humidity; })) << bar->text().toStdString();

        view->ValueTimer->stop();
        link.DropRequests(*view);
    }
    link.Stop();
    simulator.stop();
    qunsetenv("VIZIRAD_HOME");
    ResetClimateEnv();
    ResetClimateShared();
    ResetSharedTables();
    ResetContext();
}

} // namespace
} // namespace vz
