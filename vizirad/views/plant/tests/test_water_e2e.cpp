// The UV disinfector view against the controller simulator program over TCP
// loopback: the view's poll reads the simulated state block through the
// link thread, and the state text, grid and alarm follow its bytes.
#include "vizirad/views/plant/water_disinf.h"

#include "platform/grid/grid_model.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"

#include <QCoreApplication>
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
constexpr int kStateSize = 150;

TEST(WaterE2e, UVViewFollowsTheSimulatedController)
{
    if (!testsupport::SimulatorProcess::Built())
        GTEST_SKIP() << "the simulator is not built: build the target ctlsim";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResetContext();
    ResetSharedTables();
    ResetMessageTable();
    Ctx().ViziradState = kStateRunning;

    // The controller's state: disinfecting and filtering, UV alarm code 3,
    // its clock at the PC's minute so that no question comes up.
    QByteArray bytes(kStateSize, '\0');
    bytes[9] = char(5);
    bytes[144] = char(3);
    const QTime now = QTime::currentTime();
    const int minute = now.hour() * 60 + now.minute();
    bytes[3] = char(minute >> 8);
    bytes[4] = char(minute & 0xFF);
    const QString imageFile = dir.filePath(QStringLiteral("uv.bin"));
    {
        QFile file(imageFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    EventLoopLink wired;
    PortLink& link = *wired.port;
    LinkServices& services = wired.services;

    testsupport::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", QStringLiteral("%1:0").arg(kNet), "--size", "400", "--image",
                           QStringLiteral("%1:0:%2").arg(kNet).arg(imageFile)}))
        << sim.Errors().toStdString();
    const QString address = sim.Tcp(kNet);

    {
        TFUVDisinf view;
        view.CtrName = QStringLiteral("УФ");
        view.NetNumber = kNet;
        view.IPAddress = address;
        TControllerId id;
        id.Type = 'a';
        view.Setup(id);
        view.show();
        view.PollPeriod = 1;
        view.ValueTimerTimer();
        ASSERT_TRUE(testsupport::WaitLong([&] { return view.PSost->text() == QStringLiteral("Дезинф Фильтр "); }))
            << view.PSost->text().toStdString();
        EXPECT_TRUE(view.Blocks[0]->IsValid());
        QString alarm;
        EXPECT_EQ(view.AlarmCode(alarm), 3);
        EXPECT_EQ(alarm, QStringLiteral("УФдезинфектор-Дезинф Фильтр "));
        EXPECT_EQ(view.xGridWater->Text(2, 2), QStringLiteral("Дезинф Фильтр "));
        EXPECT_TRUE(services.confirms.isEmpty());
        view.ValueTimer->stop();
        link.DropRequests(view);
    }
    link.Stop();
    ResetSharedTables();
    ResetContext();
}

} // namespace
} // namespace vz
