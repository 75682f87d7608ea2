// A climate view polling the controller simulator over TCP loopback: the
// status text follows the warnings of the state image the controller
// serves, and the bound labels show its values.
#include "vizirad/views/climate/climview_views.h"

#include "vizirad/core/block.h"

#include "vizirad/core/context.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testsupport/simulator_process.h"
#include "testsupport/test_util.h"
#include "vizirad/core/tests/test_link_support.h"

namespace vz {
namespace {

constexpr uint8_t kNet = 9;
constexpr int kBlockSize = 15000; // room for the largest climate state image

// The first warnings cell of zone 1 that can hold a value, as an offset of
// the state image (the warnings block shows part of it).
int64_t WarningOffset(TFClimat863& view)
{
    TBlock& alarm = *view.AlarmBlock;
    for (int32_t r = 1; r <= alarm.ParamCount; ++r) {
        if (alarm.ParamState(1, r) == 2)
            continue;
        const int64_t at = alarm.CellOffset(1, r);
        if (at < 0 || size_t(at) >= alarm.Image().size())
            continue;
        alarm.Image()[size_t(at)] = 25;
        QString text;
        const bool holds = int(alarm.Value(kModeFormat, 1, r, text)) == 25;
        alarm.Image()[size_t(at)] = 0;
        if (holds)
            return at;
    }
    return -1;
}

TEST(ClimviewE2e, ViewFollowsTheSimulatedController)
{
    if (!testsupport::SimulatorProcess::Built())
        GTEST_SKIP() << "the simulator is not built: build the target ctlsim";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResetContext();
    ResetSharedTables();
    ResetMessageTable();
    ResetClimateShared();
    Ctx().ViziradState = kStateRunning;

    EventLoopLink wired;
    PortLink& link = *wired.port;

    TControllerId id;
    id.Id1 = 1;
    id.Model = 2;
    id.Type = 'E';
    int64_t warning = -1;
    {
        TFClimat863 scratch;
        scratch.Setup(id);
        scratch.Blocks[0]->SetValid(true);
        warning = WarningOffset(scratch);
    }
    ASSERT_GE(warning, 0);

    // Outdoor temperature 12.34 °C (low byte first), a warning of 25 in zone 1.
    QByteArray image(kBlockSize, '\0');
    image[1] = char(1234 & 0xFF);
    image[2] = char(1234 >> 8);
    image[int(warning)] = 25;
    const QString imageFile = dir.filePath(QStringLiteral("climate.bin"));
    {
        QFile f(imageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("Данные")));
    qputenv("VIZIRAD_HOME", dir.path().toUtf8());

    testsupport::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", QStringLiteral("%1:0").arg(kNet), "--size",
                           QString::number(kBlockSize), "--image",
                           QStringLiteral("%1:0:%2").arg(kNet).arg(imageFile)}))
        << sim.Errors().toStdString();
    const QString address = sim.Tcp(kNet);

    {
        TFClimat863 view;
        view.SetName(QStringLiteral("Climate sim"));
        view.Setup(id);
        view.NetNumber = kNet;
        view.IPAddress = address;
        view.BindControls();
        view.resize(1000, 700);
        view.show();
        view.ValueTimerTimer();
        ASSERT_TRUE(testsupport::WaitLong([&] { return view.PSost->text() == QStringLiteral("Обратить внимание"); }))
            << view.PSost->text().toStdString();
        EXPECT_TRUE(view.Blocks[0]->IsValid());
        EXPECT_EQ(view.ViewStatus(), 4);
        auto* outdoor = view.findChild<QLabel*>(QStringLiteral("Label1"));
        ASSERT_NE(outdoor, nullptr);
        QString expected;
        view.Blocks[0]->Value(kModeFormat, 1, 1, expected);
        EXPECT_EQ(outdoor->text(), expected);
        EXPECT_TRUE(outdoor->text().startsWith(QStringLiteral("12"))) << outdoor->text().toStdString();
        view.ValueTimer->stop();
        link.DropRequests(view);
    }
    link.Stop();
    qunsetenv("VIZIRAD_HOME");
    ResetClimateShared();
    ResetSharedTables();
    ResetContext();
}

} // namespace
} // namespace vz
