// What the operator sets up is on disk at once: a controller added through
// the new-controller dialog or closed is in "Vizirad.ini" (and its settings
// file) before any exit path runs; the dialog refuses a controller beyond
// "Maximum controllers" without stopping the program; a settings file's
// poll period of 0 polls once a second.
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/new_controller_operator.h"

#include "vizirad/core/core_services.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/top_message.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

namespace vz {
namespace {

constexpr uint8_t kWaterType = 30;

class ProgramSetup : public testsupport::ProgramRun {
protected:
    // A box that waits for nobody shows the refusal `text`, and none holds
    // the bare `question`.
    static testing::AssertionResult RefusalShown(const QString& text, const QString& question)
    {
        bool shown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (box->text() == question)
                    return testing::AssertionFailure() << "a box holds the bare question";
                shown = shown || (box->text() == text && !box->isModal());
            }
        return shown ? testing::AssertionSuccess() : testing::AssertionFailure() << "no box says the refusal";
    }

    // A water controller at `net`, its identity in block 1 as the dialog
    // reads it; not listed.
    QString ServeWater(uint8_t net)
    {
        ctlsim::Controller& c = sim.controller(net);
        const uint16_t port = sim.serveTcp(net);
        EXPECT_GT(port, 0);
        std::vector<uint8_t> identity(ctlsim::kDefaultBlockSize, 0);
        identity[4] = kWaterType;
        c.setBlock(1, identity);
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }

    // What a kill -9 leaves: the program folder as it is on disk now, while
    // the program still runs, copied to `to`.
    void CopyFolder(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = QDir(from).relativeFilePath(file);
            if (rel.startsWith(QLatin1String("run/")))
                continue; // window claims: sockets of the running program
            const QString target = to + QLatin1Char('/') + rel;
            QDir().mkpath(QFileInfo(target).path());
            EXPECT_TRUE(QFile::copy(file, target)) << rel.toStdString();
        }
    }

    // The controller list of "Vizirad.ini" as it is on disk.
    QStringList ListedOnDisk(const QString& folder) const
    {
        IniFile ini(folder + QStringLiteral("/Vizirad.ini"));
        QStringList files;
        const int count = ini.ReadInteger("Controllers", "CountCtr", 0);
        for (int i = 0; i < count; ++i)
            files << ini.ReadString("Controllers", QStringLiteral("Ctr%1").arg(i));
        return files;
    }
};

TEST_F(ProgramSetup, AControllerAddedThroughTheDialogSurvivesAKill)
{
    const QString address = ServeWater(1);
    // Nothing listed: the start-up asks for a controller, and the operator
    // adds one.
    testsupport::NewControllerOperator answered(1, address);
    Start();
    ASSERT_TRUE(answered.created) << answered.failure.toStdString();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    const QString name = view->CtrName;
    const QString file = ExtractFileName(*SettingsFileName(*view));

    // The program is killed now: no exit path runs. What is on disk:
    QTemporaryDir after;
    ASSERT_TRUE(after.isValid());
    CopyFolder(home.path(), after.path());
    EXPECT_EQ(ListedOnDisk(after.path()), QStringList{file});

    // It starts again from those files.
    program.reset();
    ResetContext();
    ResetMessageTable();
    qputenv("VIZIRAD_HOME", after.path().toUtf8());
    QDir(after.path()).mkpath("sys");
    qputenv("VIZIRAD_SYSDIR", after.filePath("sys").toUtf8());
    BoxAnswerer no(false); // a start-up that asks again is refused
    MakeProgram();
    program->Start(0, {});
    program->Main().show();
    ASSERT_EQ(Main().ViewCount(), 1) << "the controller added was lost";
    view = View(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->CtrName, name);
    EXPECT_EQ(view->Id.Type, kWaterType);
    EXPECT_EQ(view->NetNumber, 1);
    EXPECT_EQ(view->IPAddress, address);
    EXPECT_TRUE(testsupport::WaitLong([&] { return view->Blocks[0] && view->Blocks[0]->IsValid(); }))
        << "the controller is not polled after the start";
}

TEST_F(ProgramSetup, AnAddedOrClosedControllerIsListedAtOnce)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    const QString address = ServeWater(2);
    testsupport::NewControllerOperator answered(2, address);
    Main().aNewCtr->trigger();
    ASSERT_TRUE(answered.created) << answered.failure.toStdString();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* added = View(1);
    ASSERT_TRUE(added);
    const QString file = ExtractFileName(*SettingsFileName(*added));
    EXPECT_EQ(ListedOnDisk(home.path()), (QStringList{listed[0].file, file}));
    // Its settings file as well, with what the dialog set.
    {
        std::unique_ptr<TFPicCtr> read = CreateView(added->Id, added->CtrName, false);
        ASSERT_TRUE(read);
        ASSERT_EQ(ReadCtrSettingsFile(*read, JoinPath(DataFolderPath(), file), nullptr), SettingsRead::Read);
        EXPECT_EQ(read->NetNumber, 2);
        EXPECT_EQ(read->Id.Type, kWaterType);
    }

    // "Закрыть контроллер" on it: the list loses it at once.
    BoxAnswerer yes(true);
    Main().SelectController(added);
    Main().aCloseCtr->trigger();
    ASSERT_EQ(Main().ViewCount(), 1);
    EXPECT_EQ(ListedOnDisk(home.path()), QStringList{listed[0].file});
}

TEST_F(ProgramSetup, TheDialogRefusesAControllerBeyondTheLimit)
{
    ctlsim::Controller* first = AddController(kWaterType, 1, "Sim");
    ASSERT_TRUE(first);
    ASSERT_TRUE(AddController(kWaterType, 2, "Sim2"));
    // Only the first is listed; "Maximum controllers" 1 lets two open.
    const auto secondFile = listed.back();
    listed.pop_back();
    Start([](IniFile& ini) { ini.WriteInteger("Servis", "Maximum controllers", 1); });
    ASSERT_EQ(Main().ViewCount(), 1);

    // While the operator fills in the dialog, the drop folder opens the
    // second controller: the dialog's one would be the third.
    const QString address = ServeWater(3);
    testsupport::NewControllerOperator answered(3, address, [&] {
        EXPECT_TRUE(Main().OpenController(JoinPath(DataFolderPath(), secondFile.file), QString()));
    });
    Main().aNewCtr->trigger();
    ASSERT_TRUE(answered.created) << answered.failure.toStdString();
    EXPECT_EQ(Main().ViewCount(), 2) << "a controller beyond the limit was accepted";

    const QString text = QStringLiteral("Создано 1 контроллеров.Снижает производительность.");
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == text)
            box = b;
    ASSERT_TRUE(box) << "refused without a word";
    EXPECT_FALSE(box->isModal()) << "the message waits for an answer";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(text); }, 20000)) << "no journal line";
    // Polling goes on with the message up.
    const int served = first->served();
    View(0)->ValueTimerTimer();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return first->served() > served; }, 20000));
    box->close();
}

// A climate view's first delivery publishes weather and opens the virtual
// weather station; at the limit that is refused from inside the delivery,
// where a box that waits for an answer would stop every line.
TEST_F(ProgramSetup, ARefusalFromADeliveryStopsNoLine)
{
    ctlsim::Controller* first = AddController('E', 1, "Sim");
    ASSERT_TRUE(first);
    ASSERT_TRUE(AddController('E', 2, "Sim2"));
    Start([](IniFile& ini) { ini.WriteInteger("Servis", "Maximum controllers", 1); });
    ASSERT_EQ(Main().ViewCount(), 2);
    const QString text = QStringLiteral("Создано 1 контроллеров.Снижает производительность.");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(text); }, testsupport::CaseLeftMs()))
        << "the weather station was never refused";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Main().ViewCount(), 2);
    const int served = first->served();
    View(0)->ValueTimerTimer();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return first->served() > served; }, 20000))
        << "the lines stopped at the refusal";
}

// A question or a warning that a delivery brings up (the program's own
// boxes, through its services) opens no modal loop while the link thread
// waits: the question is refused with a journal line, the warning waits for
// nobody, and the lines go on.
TEST_F(ProgramSetup, BoxesFromADeliveryStopNoLine)
{
    ctlsim::Controller* first = AddController('E', 1, "Sim");
    ASSERT_TRUE(first);
    testsupport::ProgramRun::BoxAnswerer boxes(true);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    const QString question = QStringLiteral("Вопрос из доставки?");
    const QString warning = QStringLiteral("Предупреждение из доставки");
    bool delivered = false;
    bool answer = true;
    bool modalUnder = true;
    ASSERT_TRUE(testsupport::ReadDelivered(*View(0)->Blocks[0], testsupport::CaseLeftMs(), [&] {
        answer = Services().ConfirmOk(question);
        Services().Warning(warning);
        modalUnder = QApplication::activeModalWidget() != nullptr;
        delivered = true;
    }));
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(answer) << "a question from a delivery was answered in a modal loop";
    EXPECT_FALSE(modalUnder);
    EXPECT_FALSE(boxes.seen.contains(question)) << "a modal box held the link thread";
    // The refusal says that the command was not carried out, and why.
    const QString refusal = QStringLiteral("Команда не выполнена: идёт приём данных от контроллера. Вопрос не задан: ")
                            + question;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(refusal); }, 20000))
        << "the refused question left no journal line saying so";
    EXPECT_TRUE(RefusalShown(refusal, question));
    bool warningShown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == warning)
            warningShown = !box->isModal();
    EXPECT_TRUE(warningShown) << "the warning is not shown, or waits for an answer";
    const int served = first->served();
    View(0)->ValueTimerTimer();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return first->served() > served; }, 20000));
    EXPECT_TRUE(Main().close());
}

// A question asked from a step of a long operation (a timer's work while
// the program's progress form shows an operation) opens no modal loop
// beneath that form: the program's questions, through its services and its
// main window, are refused with a journal line, and the lines go on.
TEST_F(ProgramSetup, QuestionsUnderALongOperationAreRefused)
{
    ctlsim::Controller* first = AddController('E', 1, "Sim");
    ASSERT_TRUE(first);
    testsupport::ProgramRun::BoxAnswerer boxes(true);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    const QString viaServices = QStringLiteral("Вопрос под долгой работой?");
    const QString viaMain = QStringLiteral("Второй вопрос под долгой работой?");
    bool asked = false;
    bool answers = true;
    bool modalUnder = true;
    TopMesForm().ShowMes(QStringLiteral("Долгая работа"), kKeepColor);
    QTimer::singleShot(0, &Main(), [&] {
        answers = Services().ConfirmOk(viaServices) || Main().confirm(viaMain);
        modalUnder = QApplication::activeModalWidget() != nullptr;
        asked = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!asked && clock.elapsed() < 20000)
        TopMesForm().Step();
    TopMesForm().HideMes();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(answers) << "a question under a long operation was answered in a modal loop";
    EXPECT_FALSE(modalUnder);
    EXPECT_FALSE(boxes.seen.contains(viaServices));
    EXPECT_FALSE(boxes.seen.contains(viaMain));
    const QString refused = QStringLiteral("Команда не выполнена: идёт длительная операция. Вопрос не задан: ");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return DayLog().contains(refused + viaServices) && DayLog().contains(refused + viaMain); }, 20000))
        << "a refused question left no journal line saying so";
    EXPECT_TRUE(RefusalShown(refused + viaServices, viaServices));
    EXPECT_TRUE(RefusalShown(refused + viaMain, viaMain));
    const int served = first->served();
    View(0)->ValueTimerTimer();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return first->served() > served; }, 20000));
    EXPECT_TRUE(Main().close());
}

TEST_F(ProgramSetup, APollPeriodOfZeroInTheSettingsFilePollsOnceASecond)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim", [](TFPicCtr& v) { v.PollPeriod = 0; });
    ASSERT_TRUE(c);
    // The file says 0.
    {
        QFile f(ListedFile(0));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), ctr::kPollPeriod + 1);
        EXPECT_EQ(bytes[ctr::kPollPeriod], '\0');
        EXPECT_EQ(bytes[ctr::kPollPeriod + 1], '\0');
    }
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->PollPeriod, 1);
    ASSERT_TRUE(testsupport::WaitLong([&] { return view->ValueTimer->interval() != 5000; }))
        << "the first poll never came";
    EXPECT_EQ(view->ValueTimer->interval(), 1000);
    EXPECT_TRUE(view->ValueTimer->isActive());
    // Polls keep coming.
    EXPECT_TRUE(WaitServed(*c, 3, 20000));
}

} // namespace
} // namespace vz
