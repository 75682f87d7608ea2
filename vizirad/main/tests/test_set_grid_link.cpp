// The block table editor against a real controller: the simulator program
// serves one controller on TCP loopback, the editor writes an edited block
// through the link and reads it back.
#include "vizirad/main/set_grid.h"
#include "vizirad/main/block_grid.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "testsupport/test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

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

// The program's services with the controller link behind Request and the
// block archives behind the archive calls.
class LinkServices : public RecordingServices {
public:
    void SaveToArchive(TBlock& block) override
    {
        RecordingServices::SaveToArchive(block);
        SaveBlockToArchive(block);
    }
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override
    {
        RecordingServices::LoadArchived(block, mode, date);
        return vz::LoadArchived(block, mode, date);
    }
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
    void AskYesNo(const void*, const QString&, std::function<void(bool)> answered, const TFController*) override
    {
        answered(true);
    }
    void CloseQuestion(const void*) override {}
    void Error(const QString& text, const TFController*) override { errors << text; }
    QString OpenFileName(const QString&, const QString&) override { return openAnswer; }
    QStringList errors;
    QString openAnswer;
};

bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(vz::testsupport::CaseLeftMs());
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const QString kSimulator = QStringLiteral(VZ_BINARY_DIR "/bin/ctlsim");

// Starts the simulator program serving controller 7 on TCP (with `more`
// arguments, another controller); its address.
QString StartSimulator(QProcess& sim, const QStringList& more = {QStringLiteral("--tcp"), QStringLiteral("7:0")})
{
    sim.start(kSimulator, more);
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
        ASSERT_TRUE(home.isValid());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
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
        // The main window's wiring of deliveries and saves to the editor.
        BlockDeliveryHooks().After = [](TBlock& b, size_t offset, size_t length) {
            if (TFSetGrid* grid = TFSetGrid::Instance())
                grid->AfterDelivery(b, offset, length);
        };
        BlockFileHooks().AfterSave = [](TBlock& b, bool) { RefreshSetGridIfBlock(&b); };
        editor->AddController(*view);
        ASSERT_TRUE(editor->ShowBlock(block));
    }
    void TearDown() override
    {
        services.link = nullptr;
        BlockDeliveryHooks().After = nullptr;
        BlockFileHooks().AfterSave = nullptr;
        editor.reset();
        view.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(10000);
        }
        ResetSharedTables();
        ResetContext();
        qunsetenv("VIZIRAD_HOME");
    }

    // Forgets the image, reads it back from the controller, and waits for
    // `finished` requests in all.
    bool ReadBack(int finished)
    {
        std::fill(block->Image().begin(), block->Image().end(), uint8_t(0));
        editor->ReadFromPort();
        return WaitFor([&] { return services.finished == finished; });
    }

    QTemporaryDir home;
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

// The controller's 40 in "Клапан" of zone 1 and an older archived record
// with 30 under it: `link` started, the block's archive holds 30 then 40.
void ArchiveThirtyThenControllersForty(LinkServices& services, LinkBlock& block, PortLink& link,
                                       const TFController& view)
{
    ASSERT_TRUE(QDir().mkpath(view.DataFolder()));
    block.DataTime = Clock::Now();
    block.Image()[0] = 30;
    SaveBlockToArchive(block);
    block.Image()[0] = 40;
    // An automatic write puts 40 into the controller (archived on delivery).
    const int before = services.finished;
    ASSERT_TRUE(block.WriteToController(nullptr));
    ASSERT_TRUE(WaitFor([&] { return services.finished == before + 1; }));
    (void)link;
}

bool JournalSays(const LinkServices& services, const QString& text)
{
    return std::any_of(services.events.begin(), services.events.end(),
                       [&](const RecordingServices::Event& e) { return e.text.contains(text); });
}

// A past record the editor browses is shown beside the block's image: an
// automatic write delivered meanwhile (a write-back, a clock correction)
// leaves the operator's typed value unsent and marked, the journal names
// what the controller holds and what he typed, and the newest record is
// the image again.
TEST_F(SetGridLink, AWriteDeliveredWhileAPastRecordIsShownKeepsTheTypedValue)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    ArchiveThirtyThenControllersForty(services, *block, link, *view);
    editor->Refresh();
    ASSERT_TRUE(editor->Grid().Text(2, 2).startsWith("40"));
    editor->Grid().EditText(2, 2, "9");
    ASSERT_EQ(editor->Edits().Laid(*block)[0], 9);

    editor->PreviousRecord();
    ASSERT_TRUE(ShowsArchivedRecord(*block));
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("30")) << editor->Grid().Text(2, 2).toStdString();
    EXPECT_EQ(block->Image()[0], 40) << "the past record went into the block's image";
    // Cut and paste on it are refused with the word typing gets.
    editor->Grid().SetCurrent(2, 2);
    editor->CutCell();
    editor->InsCell();
    EXPECT_EQ(prompts.errors.size(), 2) << prompts.errors.join("; ").toStdString();
    for (const QString& e : prompts.errors)
        EXPECT_EQ(e, QStringLiteral("Показана прошлая запись архива: значения в ней не изменяются"));

    // The controller's value changes under the typed one by an automatic
    // write of the block, delivered while the past record is shown.
    block->Image()[0] = 50;
    ASSERT_TRUE(block->WriteToController(nullptr));
    ASSERT_TRUE(WaitFor([&] { return services.finished == 2; })) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 50);
    EXPECT_FALSE(editor->Edits().Fields().empty()) << "the typed value was taken as delivered";
    EXPECT_EQ(block->Modified, 1);
    EXPECT_TRUE(JournalSays(services, QStringLiteral("Уставки - Клапан/Зона 1: в контроллере 50 %, не записано 9 %")))
        << (services.events.empty() ? std::string() : services.events.back().text.toStdString());
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("30")) << "the past record is still shown";

    // "Следующая": the record the first write archived, then the newest
    // record, the image with the typed value.
    editor->NextRecord();
    EXPECT_TRUE(ShowsArchivedRecord(*block));
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("40")) << editor->Grid().Text(2, 2).toStdString();
    editor->NextRecord();
    EXPECT_FALSE(ShowsArchivedRecord(*block)) << "the newest record is taken as past: "
                                              << services.archiveLoads.size() << " loads";
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("9")) << editor->Grid().Text(2, 2).toStdString();
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);

    editor->WriteToPort();
    ASSERT_TRUE(WaitFor([&] { return services.finished == 3; })) << display.errors.join("; ").toStdString();
    EXPECT_TRUE(editor->Edits().Fields().empty());
    ASSERT_TRUE(ReadBack(4)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 9) << "the controller did not get the typed value";
    link.Stop();
}

// "Запись в контроллер" of a view whose controller is a file, while a past
// record is shown: the file takes the record shown, and the typed value
// the record does not hold stays the operator's, unsent and marked.
TEST_F(SetGridLink, AFileControllerTakesAShownPastRecordAndTheTypedValueStays)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    ArchiveThirtyThenControllersForty(services, *block, link, *view);
    link.Stop();
    services.link = nullptr;
    view->FileController = 1;
    editor->Refresh();
    editor->Grid().EditText(3, 2, "9"); // zone 2's "Клапан", byte 8
    ASSERT_EQ(editor->Edits().Laid(*block)[8], 9);
    editor->PreviousRecord();
    ASSERT_TRUE(editor->Grid().Text(2, 2).startsWith("30"));
    // Another view of the home (as the manual panel is) redraws when the
    // file takes the record, though the typed value stays.
    int told = 0;
    const int watch = WatchTypedEdits([&](const TBlock& b) { told += &b == block ? 1 : 0; });

    editor->WriteToPort();
    UnwatchTypedEdits(watch);
    EXPECT_GT(told, 0) << "the views of the home were not told of the delivery";
    EXPECT_EQ(block->Image()[0], 30) << "the file did not take the record shown";
    EXPECT_FALSE(ShowsArchivedRecord(*block));
    ASSERT_FALSE(editor->Edits().Fields().empty()) << "the typed value was forgotten";
    EXPECT_EQ(editor->Edits().Laid(*block)[8], 9);
    EXPECT_EQ(block->Modified, 1);
    editor->Refresh();
    EXPECT_EQ(editor->Grid().Cell(3, 2).color, EditedCellColor);

    // Sent again: the file takes the typed value too.
    editor->WriteToPort();
    EXPECT_EQ(block->Image()[8], 9);
    EXPECT_TRUE(editor->Edits().Fields().empty());
    EXPECT_EQ(block->Modified, 0);
}

// "Чтение из файла": the file's record is shown as the operator's typed
// values over the image, which keeps the controller's; a form's send of
// the block meanwhile gives the controller nothing of it, and "Запись в
// контроллер" sends it.
TEST_F(SetGridLink, AFilesRecordIsShownAsTypedValuesBesideTheImage)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    ArchiveThirtyThenControllersForty(services, *block, link, *view);
    // A file holding 30 alone.
    const QString file = QDir(home.path()).filePath("Уставки 30.dcf");
    ASSERT_TRUE(QFile::copy(ArchiveFileName(*block, block->DataTime), file));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(kArchiveHeaderSize + ArchiveRecordSize(*block)));
    }
    prompts.openAnswer = file;
    editor->ReadFromFile();
    EXPECT_EQ(block->Image()[0], 40) << "the file's record went into the image";
    EXPECT_FALSE(ShowsArchivedRecord(*block));
    EXPECT_TRUE(editor->Grid().Text(2, 2).startsWith("30")) << editor->Grid().Text(2, 2).toStdString();
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);
    EXPECT_EQ(block->Modified, 1);
    ASSERT_EQ(editor->Edits().Laid(*block)[0], 30);

    // A form's send of the block: the image's bytes.
    {
        const OperatorWrite form(*block);
        ASSERT_TRUE(block->WriteToController(nullptr));
    }
    ASSERT_TRUE(WaitFor([&] { return services.finished == 2; }));
    ASSERT_TRUE(ReadBack(3)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 40) << "a form's send gave the controller the file's value";
    EXPECT_EQ(editor->Edits().Laid(*block)[0], 30);

    editor->WriteToPort();
    ASSERT_TRUE(WaitFor([&] { return services.finished == 4; }));
    ASSERT_TRUE(ReadBack(5)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 30);
    EXPECT_TRUE(editor->Edits().Fields().empty());
    link.Stop();
}

// A file of one record of `b` holding `bytes`, named `name` in `dir`; the
// block's image and archive stay as they were but for the record saved.
QString OneRecordFile(TBlock& b, const std::vector<uint8_t>& bytes, const QString& dir, const QString& name)
{
    if (!QDir().mkpath(b.Owner->DataFolder()))
        return {};
    const std::vector<uint8_t> was(b.Image().begin(), b.Image().end());
    const TDateTime time = b.DataTime;
    b.DataTime = Clock::Now() - 1; // yesterday's archive, apart from today's
    std::copy(bytes.begin(), bytes.end(), b.Image().begin());
    SaveBlockToArchive(b);
    const QString archive = ArchiveFileName(b, b.DataTime);
    std::copy(was.begin(), was.end(), b.Image().begin());
    b.DataTime = time;
    const QString file = QDir(dir).filePath(name);
    QFile::remove(file);
    if (!QFile::copy(archive, file))
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.resize(kArchiveHeaderSize + ArchiveRecordSize(b)))
        return {};
    return file;
}

// "Чтение из файла" takes as the operator's only bytes the block writes:
// of a settings block writing zone 1 alone, zone 1's; of the state block,
// which the link reads at every poll, none: its record is shown beside the
// image as a past record, and the next read tells of nothing unsent.
TEST_F(SetGridLink, AFilesRecordBecomesTypedValuesOnlyWhereTheBlockWrites)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    std::fill(block->Image().begin(), block->Image().end(), uint8_t(1));
    block->DataTime = Clock::Now();
    block->WriteLen = 8; // zone 1's bytes
    std::vector<uint8_t> record(16, 1);
    record[0] = 30; // zone 1's "Клапан"
    record[8] = 31; // zone 2's
    prompts.openAnswer = OneRecordFile(*block, record, home.path(), "Уставки 30.dcf");
    ASSERT_FALSE(prompts.openAnswer.isEmpty());
    editor->ReadFromFile();
    std::vector<size_t> typed;
    for (const EditedField& f : editor->Edits().Fields())
        typed.push_back(f.offset);
    EXPECT_EQ(typed, std::vector<size_t>{0}) << "bytes the block does not write became the operator's";
    EXPECT_EQ(block->Image()[8], 1);

    // The state block: shown as a past record, nothing typed.
    TypedEdits(*block).Forget(block);
    block->Modified = 0;
    TBlock& state = *view->Blocks[0];
    std::fill(state.Image().begin(), state.Image().end(), uint8_t(1));
    state.DataTime = Clock::Now();
    state.SetValid(true);
    ASSERT_TRUE(editor->ShowBlock(&state));
    record.assign(16, 1);
    record[1] = 51;
    prompts.openAnswer = OneRecordFile(state, record, home.path(), "Состояние 51.dcf");
    ASSERT_FALSE(prompts.openAnswer.isEmpty());
    editor->ReadFromFile();
    EXPECT_TRUE(ShowsArchivedRecord(state)) << "the file's record is not shown as a past record";
    EXPECT_TRUE(TypedEdits(state).Fields().empty()) << "the state's measured values became the operator's";
    EXPECT_EQ(state.Modified, 0);
    EXPECT_TRUE(editor->Grid().Text(2, 3).startsWith("51")) << editor->Grid().Text(2, 3).toStdString();
    EXPECT_EQ(state.Image()[1], 1);
    // A poll of the state tells of nothing unsent.
    const int before = services.finished;
    ASSERT_TRUE(services.Request(state, kCmdRead, 0, nullptr));
    ASSERT_TRUE(WaitFor([&] { return services.finished == before + 1; }));
    EXPECT_FALSE(JournalSays(services, QStringLiteral("не записано")));
    link.Stop();
}

// A typed byte no cell shows (a record read from a file differing there),
// changed by the controller under it: the journal names it by its own place.
TEST_F(SetGridLink, AFieldWithoutACellIsNamedByItsPlace)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    std::fill(block->Image().begin(), block->Image().end(), uint8_t(1));
    block->DataTime = Clock::Now();
    std::vector<uint8_t> record(16, 1);
    record[5] = 3; // between zone 1's cells and zone 2's
    prompts.openAnswer = OneRecordFile(*block, record, home.path(), "Уставки 3.dcf");
    ASSERT_FALSE(prompts.openAnswer.isEmpty());
    editor->ReadFromFile();
    ASSERT_EQ(editor->Edits().Fields().size(), 1u);
    // An automatic write puts 9 there in the controller.
    block->Image()[5] = 9;
    ASSERT_TRUE(block->WriteToController(nullptr));
    ASSERT_TRUE(WaitFor([&] { return services.finished == 1; })) << display.errors.join("; ").toStdString();
    EXPECT_TRUE(JournalSays(services, QStringLiteral("Уставки - байт 5: в контроллере 9, не записано 3")))
        << (services.events.empty() ? std::string() : services.events.back().text.toStdString());
    link.Stop();
}

// A form's send made while the operator's typed send waits keeps his typed
// value in the write that carries it; the form's own bytes go too.
TEST_F(SetGridLink, AFormsSendLeavesTheTypedValueOfAWaitingSend)
{
    // A silent controller on the same link holds the line while the writes
    // are queued: they wait in the ring together.
    QProcess silentSim;
    const QString silentAddress = StartSimulator(
        silentSim, {QStringLiteral("--tcp"), QStringLiteral("8:0"), QStringLiteral("--fault"), QStringLiteral("silence")});
    ASSERT_FALSE(silentAddress.isEmpty());
    LinkView silent;
    silent.CtrName = "Тихий";
    silent.NetNumber = 8;
    silent.PortName = "COM1";
    silent.Baud = 96;
    silent.IPAddress = silentAddress;
    LinkBlock& silentState = silent.CreateBlock<LinkBlock>("Состояние");

    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    editor->Grid().EditText(2, 2, "9");
    ASSERT_TRUE(services.Request(silentState, kCmdRead, 0, nullptr));
    ASSERT_TRUE(WaitFor([&] { return link.QueuedCount() == 0; })) << "the silent read was not taken";
    editor->WriteToPort();
    ASSERT_EQ(services.requests.size(), 2u);
    {
        const OperatorWrite form(*block);
        block->Image()[1] = 3; // the form's "Насос"
        ASSERT_TRUE(block->WriteToController(nullptr));
    }
    ASSERT_TRUE(WaitFor([&] { return services.finished == 3; })) << display.errors.join("; ").toStdString();
    const int sent = services.finished;
    ASSERT_TRUE(ReadBack(sent + 1)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 9) << "the form's send took the typed value out of the waiting write";
    EXPECT_EQ(block->Image()[1], 3);
    link.Stop();
    silentSim.terminate();
    silentSim.waitForFinished(10000);
}

// "Запись в файл" of a block the link writes keeps the typed values the
// operator's: leaving the block asks about them, as Exit does.
TEST_F(SetGridLink, ASaveToAFileLeavesTheTypedValuesToBeSentOrDropped)
{
    ASSERT_TRUE(QDir().mkpath(view->DataFolder()));
    block->DataTime = Clock::Now();
    editor->Grid().EditText(2, 2, "9");
    editor->WriteToFile();
    EXPECT_FALSE(editor->Edits().Fields().empty());
    EXPECT_EQ(block->Modified, 1) << "the save took the typed values as sent";
    EXPECT_FALSE(editor->ConfirmDiscard()) << "leaving the block asked nothing";
    EXPECT_TRUE(editor->Edits().Fields().empty()) << "answered Yes: dropped";
}

// "Клапан" typed again while the write of its first value is on the line:
// the controller then holds the first value by the operator's own send, so
// the journal tells of no change; the second value stays unsent and marked
// and goes with the next send.
TEST_F(SetGridLink, ACellTypedAgainWhileItsWriteIsOnTheLineTellsNoChange)
{
    PortLink link(display, std::make_unique<QueuedInvoker>(qApp));
    services.link = &link;
    link.Start();
    editor->Grid().EditText(2, 2, "2");
    editor->WriteToPort();
    ASSERT_EQ(services.requests.size(), 1u);
    // The delivery comes through the event loop: none has run yet.
    ASSERT_EQ(services.finished, 0);
    editor->Grid().EditText(2, 2, "3");
    ASSERT_TRUE(WaitFor([&] { return services.finished == 1; })) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 2);
    EXPECT_FALSE(JournalSays(services, QStringLiteral("не записано"))) << "the operator's own send was told as a change";
    EXPECT_TRUE(editor->Edits().Unsent(0)) << "the value typed again was taken as sent";
    EXPECT_EQ(block->Modified, 1);
    EXPECT_EQ(editor->Grid().Cell(2, 2).color, EditedCellColor);

    editor->WriteToPort();
    ASSERT_TRUE(WaitFor([&] { return services.finished == 2; })) << display.errors.join("; ").toStdString();
    EXPECT_TRUE(editor->Edits().Fields().empty());
    ASSERT_TRUE(ReadBack(3)) << display.errors.join("; ").toStdString();
    EXPECT_EQ(block->Image()[0], 3);
    link.Stop();
}

} // namespace
} // namespace vz
