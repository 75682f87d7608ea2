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
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

// One simulator process serving controller kNet on a free loopback port,
// its state block loaded from a file.
class SimulatorProcess {
public:
    ~SimulatorProcess() { Stop(); }

    // The address "127.0.0.1:port", or "" with the reason in `error`.
    QString Start(const QString& program, const QString& imageFile, QString* error)
    {
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("--tcp"), QStringLiteral("%1:0").arg(kNet),
                               QStringLiteral("--size"), QStringLiteral("64"),
                               QStringLiteral("--image"),
                               QStringLiteral("%1:0:%2").arg(kNet).arg(imageFile)});
        process_.start();
        if (!process_.waitForStarted(30000)) {
            *error = process_.errorString();
            return {};
        }
        QByteArray out;
        const QRegularExpression line(QStringLiteral("^tcp \\d+ (\\S+)$"),
                                      QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            out += process_.readAllStandardOutput();
            const auto m = line.match(QString::fromLatin1(out));
            if (m.hasMatch())
                return m.captured(1);
            if (process_.state() != QProcess::Running)
                break;
            process_.waitForReadyRead(1000);
        }
        *error = QStringLiteral("no port from the simulator: ") + QString::fromLocal8Bit(out)
                 + QString::fromLocal8Bit(process_.readAllStandardError());
        return {};
    }

    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

private:
    QProcess process_;
};

class ViewE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = QStringLiteral(VZ_BINARY_DIR "/bin/ctlsim");
        if (!QFileInfo(program).isExecutable())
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

    // Runs the event loop until the condition holds (or a generous limit,
    // which only keeps a broken run from hanging).
    static bool WaitFor(const std::function<bool()>& condition)
    {
        QDeadlineTimer deadline(60000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QString program;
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
    SimulatorProcess first;
    QString error;
    const QString address = first.Start(program, ImageFile("a.bin", 42, 7), &error);
    ASSERT_FALSE(address.isEmpty()) << error.toStdString();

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
    ASSERT_TRUE(WaitFor([&] { return temp->text() == QStringLiteral("42"); }))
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
    ASSERT_TRUE(WaitFor([&] { return view.PSost->text() == Msg(80); }));
    EXPECT_FALSE(view.Blocks[0]->IsValid());
    EXPECT_EQ(view.StateColor(), kStateRed);
    EXPECT_GE(view.LinkFailures, 1);
    EXPECT_TRUE(services.voices.contains(QStringLiteral("NoCommunication")));
    EXPECT_EQ(temp->text(), Msg(51)); // no data

    // Another controller answers at a new address with new values.
    SimulatorProcess second;
    const QString address2 = second.Start(program, ImageFile("b.bin", 99, 3), &error);
    ASSERT_FALSE(address2.isEmpty()) << error.toStdString();
    view.IPAddress = address2;
    ASSERT_TRUE(WaitFor([&] { return temp->text() == QStringLiteral("99"); }));
    EXPECT_EQ(valve->text(), QStringLiteral("Valve=3"));
    EXPECT_EQ(view.PSost->text(), Msg(79));
    EXPECT_EQ(view.LinkFailures, 0);
    view.ValueTimer->stop();
}

} // namespace
} // namespace vz
