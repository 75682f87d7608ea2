// The block table editor against a real controller: the simulator program
// serves one controller on TCP loopback, the editor writes an edited block
// through the link and reads it back.
#include "vizirad/main/set_grid.h"
#include "vizirad/main/block_grid.h"

#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

const ParamSeed kLinkParams[] = {
    {.Name = "Клапан", .Format = 4, .Unit = "%", .Index = 0},
    {.Name = "Насос", .Format = 4, .Index = 1},
};

class LinkView : public TFController {};

class LinkBlock : public TBlock {
public:
    LinkBlock(TFController& view, QString caption) : TBlock(view), caption_(std::move(caption)) {}
    void Init() override
    {
        Caption = caption_;
        ColCount = 2;
        ColStride = 8;
        ParamCount = 2;
        DataSize = 16;
        ReadLen = 16;
        WriteLen = 16;
        UseParams(SharedParams(kLinkParams));
        static const ColSeed cols[] = {{.Name = "Зона", .Index = 8}};
        ColDefCount = 1;
        UseColumns(SharedColumns(cols));
    }

private:
    QString caption_;
};

class QuietDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString& text, bool ok) override
    {
        if (!ok)
            errors << text;
    }
    void HideStatus() override {}
    void LogState(TFController&, const QString& text, int32_t) override { errors << text; }
    void Beep() override {}
    QStringList errors;
};

// The program's services with the controller link behind Request.
class LinkServices : public RecordingServices {
public:
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback) override
    {
        RecordingServices::Request(block, cmd, offset, nullptr);
        return link->Request(block, cmd, offset, [this, callback] {
            ++finished;
            if (callback)
                callback();
        });
    }
    PortLink* link = nullptr;
    int finished = 0;
};

class Yes : public SetGridPrompts {
public:
    void AskYesNo(const void*, const QString&, std::function<void(bool)> answered) override
    {
        answered(true);
    }
    void CloseQuestion(const void*) override {}
    void Error(const QString& text) override { errors << text; }
    QStringList errors;
};

bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const QString kSimulator = QStringLiteral(VZ_BINARY_DIR "/bin/ctlsim");

// Starts the simulator program serving controller 7 on TCP; its address.
QString StartSimulator(QProcess& sim)
{
    sim.start(kSimulator, {QStringLiteral("--tcp"), QStringLiteral("7:0")});
    if (!sim.waitForStarted(10000))
        return {};
    QString address;
    WaitFor([&] {
        sim.waitForReadyRead(50);
        while (sim.canReadLine()) {
            const QStringList parts = QString::fromUtf8(sim.readLine()).trimmed().split(' ');
            if (parts.size() == 3 && parts[0] == "tcp")
                address = parts[2];
        }
        return !address.isEmpty();
    });
    return address;
}

// The simulator program serving controller 7, its view with a state and a
// settings block, and the editor showing the settings.
class SetGridLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(kSimulator).isExecutable())
            GTEST_SKIP() << "the controller simulator is not built: " << kSimulator.toStdString();
        address = StartSimulator(sim);
        ASSERT_FALSE(address.isEmpty());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        Ctx().ViziradState = kStateRunning;
        Ctx().AccessLevel = 20;
        view = std::make_unique<LinkView>();
        view->CtrName = "Сим";
        view->NetNumber = 7;
        view->PortName = "COM1";
        view->Baud = 96;
        view->IPAddress = address;
        view->CreateBlock<LinkBlock>("Состояние");
        block = &view->CreateBlock<LinkBlock>("Уставки");
        block->SetValid(true);
        editor = std::make_unique<TFSetGrid>();
        editor->SetPrompts(&prompts);
        editor->AddController(*view);
        ASSERT_TRUE(editor->ShowBlock(block));
    }
    void TearDown() override
    {
        services.link = nullptr;
        editor.reset();
        view.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(10000);
        }
        ResetSharedTables();
        ResetContext();
    }

    // Forgets the image, reads it back from the controller, and waits for
    // `finished` requests in all.
    bool ReadBack(int finished)
    {
        std::fill(block->Image().begin(), block->Image().end(), uint8_t(0));
        editor->ReadFromPort();
        return WaitFor([&] { return services.finished == finished; });
    }

    QProcess sim;
    QString address;
    LinkServices services;
    ScopedServices installed{services};
    QuietDisplay display;
    std::unique_ptr<LinkView> view;
    LinkBlock* block = nullptr;
    Yes prompts;
    std::unique_ptr<TFSetGrid> editor;
};

TEST_F(SetGridLink, WriteToTheSimulatorAndReadBack)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    editor->Grid().EditText(2, 2, "77");
    editor->Grid().EditText(3, 3, "5");
    ASSERT_EQ(editor->Edits().Laid(*block)[0], 77);
    ASSERT_EQ(editor->Edits().Laid(*block)[9], 5);

    editor->WriteToPort();
    ASSERT_TRUE(prompts.errors.isEmpty());
    ASSERT_EQ(services.requests.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return services.finished == 1; })) << display.errors.join("; ").toStdString();

    ASSERT_TRUE(ReadBack(2)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 77);
    EXPECT_EQ(block->Image()[9], 5);
    EXPECT_TRUE(display.errors.isEmpty()) << display.errors.join("; ").toStdString();

    editor->Refresh();
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("77"));
    link.Stop();
}

// "Запись в контроллер" answered Yes while the link serves nothing: the
// link says why, and the typed values stay the operator's, unsent and
// marked; the same command through a running link sends them.
TEST_F(SetGridLink, ASendTheLinkCannotTakeLeavesTheEditsUnsentAndMarked)
{
    // A link stopped (the program on its way out), and a running one.
    PortLink stopped(display, std::make_unique<QueuedInvoker>(qApp));
    stopped.Start();
    stopped.Stop();
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &stopped;
    editor->Grid().EditText(2, 2, "61");
    ASSERT_EQ(editor->Edits().Laid(*block)[0], 61);
    ASSERT_NE(block->Image()[0], 61) << "the typed value went into the image";

    editor->WriteToPort();
    ASSERT_EQ(services.warnings.size(), 1);
    EXPECT_TRUE(services.warnings[0].contains(
        QStringLiteral("Запись в контроллер не выполнена: обмен с контроллерами остановлен")))
        << services.warnings[0].toStdString();
    EXPECT_EQ(block->Modified, 1);
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor) << "the unsent value lost its mark";
    EXPECT_FALSE(editor->Edits().Fields().empty()) << "the edits were forgotten";
    for (const auto& e : services.events)
        EXPECT_FALSE(e.text.contains(Msg(150))) << e.text.toStdString();

    services.link = &link;
    link.Start();
    editor->WriteToPort();
    ASSERT_TRUE(WaitFor([&] { return services.finished == 1; })) << display.errors.join("; ").toStdString();
    EXPECT_TRUE(editor->Edits().Fields().empty());
    ASSERT_TRUE(ReadBack(2)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 61) << "the controller did not get the value";
    link.Stop();
}

} // namespace
} // namespace vz
