// A mixer view polling the controller simulator over TCP loopback: the
// state label and the bound values follow the state block the controller
// serves.
#include "vizirad/views/plant/mixer_views.h"

#include "platform/grid/grid_view.h"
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
constexpr int kStateSize = 150;
constexpr int kBlockSize = 700; // room for the zone records of the archive memory

TEST(MixerE2e, ViewFollowsTheSimulatedMixer)
{
    if (!testsupport::SimulatorProcess::Built())
        GTEST_SKIP() << "the simulator is not built: build the target ctlsim";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResetContext();
    ResetSharedTables();
    ResetMessageTable();
    Ctx().ViziradState = kStateRunning;

    EventLoopLink wired;
    PortLink& link = *wired.port;

    // Preparing the solution, zone 4, valve 2, flow 12.34.
    QByteArray image(kBlockSize, '\0');
    image[3] = 1; // the mixer takes the sun from the PC
    image[17] = 3;
    image[47] = 4;
    image[20] = 2;
    image[25] = char(1234 >> 8);
    image[26] = char(1234 & 0xFF);
    const QString imageFile = dir.filePath(QStringLiteral("mixer.bin"));
    {
        QFile f(imageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    // The controller's archive memory: zone 2 of the first day irrigated
    // for 60 x 5 s with 1.5 m3.
    QByteArray archive(kBlockSize, '\0');
    archive[500] = 0;
    archive[501] = 60;
    archive[502] = 0;
    archive[503] = char(150);
    const QString archiveFile = dir.filePath(QStringLiteral("archive.bin"));
    {
        QFile f(archiveFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archive);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("Данные")));
    qputenv("VIZIRAD_HOME", dir.path().toUtf8());
    LinkMixerHost mixerHost(link);
    SetMixerHost(&mixerHost);
    Ctx().Switches.mnHotArchive = true;

    testsupport::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", QStringLiteral("%1:0").arg(kNet), "--size",
                           QString::number(kBlockSize), "--image",
                           QStringLiteral("%1:0:%2").arg(kNet).arg(imageFile), "--image",
                           QStringLiteral("%1:7:%2").arg(kNet).arg(archiveFile)}))
        << sim.Errors().toStdString();
    const QString address = sim.Tcp(kNet);

    {
        TFMixer714 view;
        view.SetName(QStringLiteral("Mixer sim"));
        TControllerId id;
        id.Id1 = 3;
        id.Id2 = 8;
        id.Model = 5;
        id.Type = 22;
        view.Setup(id);
        view.NetNumber = kNet;
        view.IPAddress = address;
        view.BindControls();
        view.resize(900, 600);
        view.show();
        view.ValueTimerTimer();
        ASSERT_TRUE(testsupport::WaitLong([&] { return view.PSost->text() == QStringLiteral("Готовим раствор"); }))
            << view.PSost->text().toStdString();
        EXPECT_TRUE(view.Blocks[0]->IsValid());
        EXPECT_EQ(view.LMes->text(), QStringLiteral("4 / 2"));
        auto* flow = view.findChild<QLabel*>(QStringLiteral("lParam19"));
        ASSERT_NE(flow, nullptr);
        EXPECT_TRUE(flow->text().startsWith(QStringLiteral("12"))) << flow->text().toStdString();
        // The current irrigation came from the archive memory by a raw read.
        ASSERT_TRUE(testsupport::WaitLong([&] { return view.HotArchiveBlock->IsValid(); }));
        QString text;
        EXPECT_DOUBLE_EQ(view.HotArchiveBlock->Value(kModeFormat, 2, 2, text), 1.5);
        EXPECT_FALSE(view.HotArchiveGrid->isHidden());
        view.ValueTimer->stop();
        link.DropRequests(view);
    }
    link.Stop();
    SetMixerHost(nullptr);
    qunsetenv("VIZIRAD_HOME");
    ResetSharedTables();
    ResetContext();
}

} // namespace
} // namespace vz
