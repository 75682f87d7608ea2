// A view against the controller simulator program over TCP loopback: the
// poll timer drives real exchanges through the link thread, and the view's
// controls, state text and journal follow what the controller answers,
// also when it goes away and when another one answers.
#include "vizirad/core/view_base.h"

#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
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

constexpr uint8_t kNet = 7;
constexpr int kStateSize = 20;

const ParamSeed kParams[] = {
    {.Name = "Temp", .Format = 4, .Index = 0},
    {.Name = "Valve", .Format = 4, .Index = 1},
};
const ColSeed kCols[] = {{.Name = "Zone", .Index = 0}};

class StateBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        ParamCount = 2;
        ColCount = 1;
        DataSize = kStateSize;
        WriteLen = kStateSize;
        ReadLen = kStateSize;
        Caption = QStringLiteral("State");
        UseParams(SharedParams(kParams));
        UseColumns(SharedColumns(kCols));
    }
};

class SimView : public TFPicCtr {
public:
    SimView()
    {
        NetNumber = kNet;
        CtrName = QStringLiteral("Sim");
        CreateBlock<StateBlock>();
    }
    ~SimView() override { FreeBlocks(); }
};

class ViewE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::SimulatorProcess::Built())
            GTEST_SKIP() << "the simulator is not built: build the target ctlsim";
        ASSERT_TRUE(dir.isValid());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        Ctx().ViziradState = kStateRunning;

        LinkTimings timings;
        timings.Tcp = TcpTimings{2000, 400};
        timings.IdleMs = 5;
        link = std::make_unique<PortLink>(display, std::make_unique<QueuedInvoker>(&context),
                                          MakePlatformSerialLine, timings);
        services.link = link.get();
        host.link = link.get();
        link->Start();
    }
    void TearDown() override
    {
        if (link)
            link->Stop();
        ResetSharedTables();
        ResetContext();
    }

    // The simulator serving controller kNet on a free loopback port, its
    // state block loaded from `imageFile`.
    static QStringList Arguments(const QString& imageFile)
    {
        return {"--tcp", QStringLiteral("%1:0").arg(kNet), "--size", "64", "--image",
                QStringLiteral("%1:0:%2").arg(kNet).arg(imageFile)};
    }

    // A state image whose first byte is `first` and second `second`.
    QString ImageFile(const QString& name, uint8_t first, uint8_t second)
    {
        QByteArray bytes(kStateSize, '\0');
        bytes[0] = char(first);
        bytes[1] = char(second);
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    QObject context;
    QuietDisplay display;
    LinkServices services;
    ScopedServices servicesInstalled{services};
    LinkHost host;
    ScopedViewHost hostInstalled{host};
    std::unique_ptr<PortLink> link;
};

TEST_F(ViewE2e, ControlsFollowTheController)
{
    testsupport::SimulatorProcess first;
    ASSERT_TRUE(first.Start(Arguments(ImageFile("a.bin", 42, 7)))) << first.Errors().toStdString();
    const QString address = first.Tcp(kNet);

    SimView view;
    view.IPAddress = address;
    auto* temp = new QLabel(&view);
    SetTag(temp, 1);
    auto* valve = new QLabel(&view);
    valve->setObjectName(QStringLiteral("xValve"));
    SetTag(valve, 2);
    view.BindControls();
    view.show();

    // The first poll, as the timer's first tick would run it.
    view.PollPeriod = 1;
    view.ValueTimerTimer();
    EXPECT_EQ(view.ValueTimer->interval(), 1000);
    ASSERT_TRUE(testsupport::WaitLong([&] { return temp->text() == QStringLiteral("42"); }))
        << temp->text().toStdString() << " / " << view.PSost->text().toStdString();
    EXPECT_EQ(valve->text(), QStringLiteral("Valve=7"));
    EXPECT_EQ(view.PSost->text(), Msg(79));
    EXPECT_EQ(Ctx().LinkState.load(), kLinkStateReceiving);
    EXPECT_TRUE(view.Blocks[0]->IsValid());
    ASSERT_FALSE(services.events.empty());
    EXPECT_EQ(services.events.back().ctrName, QStringLiteral("Sim"));
    EXPECT_EQ(services.events.back().text, Msg(79));

    // The controller goes away: the timer's polls fail.
    first.Stop();
    view.ValueTimer->start();
    ASSERT_TRUE(testsupport::WaitLong([&] { return view.PSost->text() == Msg(80); }));
    EXPECT_FALSE(view.Blocks[0]->IsValid());
    EXPECT_EQ(view.StateColor(), kStateRed);
    EXPECT_GE(view.LinkFailures, 1);
    EXPECT_TRUE(services.voices.contains(QStringLiteral("NoCommunication")));
    EXPECT_EQ(temp->text(), Msg(51)); // no data

    // Another controller answers at a new address with new values.
    testsupport::SimulatorProcess second;
    ASSERT_TRUE(second.Start(Arguments(ImageFile("b.bin", 99, 3)))) << second.Errors().toStdString();
    const QString address2 = second.Tcp(kNet);
    view.IPAddress = address2;
    ASSERT_TRUE(testsupport::WaitLong([&] { return temp->text() == QStringLiteral("99"); }));
    EXPECT_EQ(valve->text(), QStringLiteral("Valve=3"));
    EXPECT_EQ(view.PSost->text(), Msg(79));
    EXPECT_EQ(view.LinkFailures, 0);
    view.ValueTimer->stop();
}

} // namespace
} // namespace vz
