// What the operator and the controllers gave Vizirad comes back: through a
// close and a restart of the program made by main()'s wiring, through a kill
// of the built program, and past damaged files at the start.
#include "testsupport/started_programs.h"
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/access.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/rule_editor.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/views/plant/drain_blocks.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>

#include <csignal>
#include <map>

#include <signal.h>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Keeps : public testsupport::ProgramRun {
protected:
    // A copy of a listed controller's settings file under another name,
    // changed by `change`; listed after the others.
    void ListCopy(size_t from, const QString& name, const std::function<void(QByteArray&)>& change)
    {
        QFile in(ListedFile(from));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        change(bytes);
        QFile out(JoinPath(DataFolderPath(), name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
        listed.push_back({name, listed[from].address});
    }

    static int Count(const QString& text, const QString& part)
    {
        return int(text.count(part));
    }
};

// ---- Damaged files at the start ----

TEST_F(Keeps, DamagedAndUnknownSettingsFilesDoNotStopTheStart)
{
    ctlsim::Controller* first = AddController('E', 1, "First");
    ASSERT_TRUE(first);
    // A file too short for an identity, one of a type no view shows, and
    // one of a known type whose settings are cut short.
    ListCopy(0, "Empty.ctr", [](QByteArray& b) { b.clear(); });
    ListCopy(0, "Unknown.ctr", [](QByteArray& b) { b[4] = char(200); });
    ListCopy(0, "Short.ctr", [](QByteArray& b) { b.truncate(40); });
    ctlsim::Controller* last = AddController('E', 2, "Last");
    ASSERT_TRUE(last);

    testsupport::ProgramRun::BoxAnswerer boxes(true);
    Start();
    EXPECT_TRUE(boxes.seen.isEmpty()) << "the start waited at a box: " << boxes.seen.join(" / ").toStdString();

    // Every controller that opens is polled, the ones after the bad files
    // too; settings cut short open no view.
    ASSERT_EQ(Main().ViewCount(), 2);
    EXPECT_TRUE(WaitServed(*first)) << "the first controller was never polled";
    EXPECT_TRUE(WaitServed(*last)) << "the last controller was never polled";
    // The warnings wait for nobody.
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !box->isModal())
            ++shown;
    EXPECT_GE(shown, 2);

    // The settings error is red and in the day's log within seconds,
    // without waiting for the close.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(U("Файл параметров не прочитан")); }, 20000))
        << DayLog().toStdString();
    EXPECT_TRUE(DayLog().contains(U("E2E | Стартовал")));
    bool red = false;
    for (const JournalRow& row : Main().EventJournal().Rows())
        if (row.text.startsWith(U("Файл параметров не прочитан")))
            red = row.fontColor == 255;
    EXPECT_TRUE(red);

    // The files that did not open stay listed.
    ASSERT_TRUE(Main().close());
    IniFile ini(home.filePath("Vizirad.ini"));
    QStringList files;
    for (int i = 0; i < ini.ReadInteger("Controllers", "CountCtr", 0); ++i)
        files << ini.ReadString("Controllers", QStringLiteral("Ctr%1").arg(i));
    // (A climate view may add the virtual weather station to the list.)
    for (const char* name : {"First.ctr", "Short.ctr", "Last.ctr", "Empty.ctr", "Unknown.ctr"})
        EXPECT_TRUE(files.contains(name)) << name << " " << files.join(",").toStdString();
}

// A settings file damaged on disk costs the controller nothing: no view is
// built from it, its archives stay byte for byte, and once a good file is
// back the charts show them.
TEST_F(Keeps, ADamagedSettingsFileLeavesTheArchivesForAGoodOne)
{
    ctlsim::Controller* sim1 = AddController('E', 1, "Sim", [](TFPicCtr& v) {
        v.PollPeriod = 1;
        InitChartLines(v);
    });
    ASSERT_TRUE(sim1);
    ASSERT_TRUE(AddController('E', 2, "Other"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->CtrName, "Sim");
    TBlock* state = view->Blocks[0];
    ASSERT_TRUE(state);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state->ArchiveRecCount >= 3; }, testsupport::CaseLeftMs()))
        << "the state was never archived";
    ASSERT_TRUE(Main().close());

    // The controller's archives as the close left them.
    const QDir data(DataFolderPathNoSlash());
    auto archives = [&] {
        std::map<QString, QByteArray> files;
        for (const QString& name : data.entryList({"Sim *.dcf*"}, QDir::Files)) {
            QFile f(data.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            files[name] = f.readAll();
        }
        return files;
    };
    const std::map<QString, QByteArray> before = archives();
    ASSERT_GE(before.size(), 2u);

    // 200 bytes of noise whose identity names a drain controller.
    QFile ctr(ListedFile(0));
    ASSERT_TRUE(ctr.open(QIODevice::ReadOnly));
    const QByteArray good = ctr.readAll();
    ctr.close();
    QByteArray noise(200, '\0');
    uint32_t x = 2463534242u;
    for (char& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    noise[4] = char(91);
    ASSERT_TRUE(ctr.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ctr.write(noise), noise.size());
    ctr.close();

    {
        testsupport::ProgramRun::BoxAnswerer boxes(true);
        Restart();
        // (A climate view may add the virtual weather station.)
        QStringList open;
        for (int i = 0; i < Main().ViewCount(); ++i)
            open << View(i)->CtrName;
        EXPECT_TRUE(open.contains("Other")) << open.join(",").toStdString();
        EXPECT_FALSE(open.contains("Sim")) << "a view was built from the damaged file";
        ASSERT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(U("Файл параметров не прочитан")); }, 20000));
        ASSERT_TRUE(Main().close());
    }
    EXPECT_EQ(archives(), before) << "the archives were touched";
    QFile aside(ListedFile(0) + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), noise);
    IniFile ini(home.filePath("Vizirad.ini"));
    QStringList files;
    for (int i = 0; i < ini.ReadInteger("Controllers", "CountCtr", 0); ++i)
        files << ini.ReadString("Controllers", QStringLiteral("Ctr%1").arg(i));
    EXPECT_TRUE(files.contains(listed[0].file)) << "the controller stays listed: " << files.join(",").toStdString();

    // The good file back: the view of the controller charts its archive.
    ASSERT_TRUE(ctr.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ctr.write(good), good.size());
    ctr.close();
    Restart();
    TFPicCtr* back = nullptr;
    for (int i = 0; i < Main().ViewCount(); ++i)
        if (View(i)->CtrName == "Sim")
            back = View(i);
    ASSERT_TRUE(back);
    Main().SelectController(back);
    Main().Chart().LoadChartLines(*back);
    int points = 0;
    for (int n = 1; n <= 16; ++n)
        points = std::max(points, Main().Chart().Line(n).Count());
    EXPECT_GE(points, 3) << "the chart shows the archived records";
}

// ---- Settings of the views ----

TEST_F(Keeps, ViewKeysInTheSettingsFileSurviveCloseAndRestart)
{
    ASSERT_TRUE(AddController(91, 3, "Drain"));
    Start([](IniFile& ini) {
        ini.WriteInteger("FDrain736", "Bevel1", 230);
        ini.WriteInteger("FDrain736", "FPZone", 140);
        ini.WriteString("Servis", "ArcViewFile", "mine.prf");
    });
    auto* drain = dynamic_cast<TFDrainBase*>(View(0));
    ASSERT_TRUE(drain);
    EXPECT_EQ(drain->BevelSize(), 230);
    drain->SetPanelSizes(250, 150);
    ASSERT_TRUE(Main().close());

    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadInteger("FDrain736", "Bevel1", 0), 250);
    EXPECT_EQ(ini.ReadInteger("FDrain736", "FPZone", 0), 150);
    EXPECT_EQ(ini.ReadString("Servis", "ArcViewFile"), "mine.prf");
    Restart();
    drain = dynamic_cast<TFDrainBase*>(View(0));
    ASSERT_TRUE(drain);
    EXPECT_EQ(drain->BevelSize(), 250);
}

TEST_F(Keeps, AViewOfAnotherFolderKeepsItsOwnSettingsFile)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    const QString other = home.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(ListedFile(0), other + "/" + listed[0].file));
    TFController* copy = Main().OpenController(other + "/" + listed[0].file, other);
    ASSERT_TRUE(copy);
    copy->NetNumber = 9;
    ASSERT_TRUE(Main().close());

    // Each file holds its own view's settings.
    auto netOf = [](const QString& file, const QString& folder) {
        std::unique_ptr<TFPicCtr> v = OpenControllerFile(file, folder);
        return v ? int(v->NetNumber) : -1;
    };
    EXPECT_EQ(netOf(ListedFile(0), QString()), 1);
    EXPECT_EQ(netOf(other + "/" + listed[0].file, other), 9);

    Restart();
    ASSERT_EQ(Main().ViewCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(View(i)->NetNumber, View(i)->DataDir.isEmpty() ? 1 : 9) << View(i)->DataDir.toStdString();
}

// ---- Tables the operator saved ----

TEST_F(Keeps, ARuleWithAConditionIsSavedAndComesBack)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    auto* audit = dynamic_cast<TAudit*>(view->AuditBlock);
    ASSERT_TRUE(audit);
    audit->Image()[TAuditRuleLayout::Enabled] = 1;

    // The operator writes the condition of rule 1 in the rule editor...
    QTimer::singleShot(100, [] {
        FormulForm().FormulMemo->setPlainText("VAL(1)>30");
        FormulForm().BitBtnOKClick();
    });
    QString error;
    ASSERT_TRUE(EditRuleCell(*view, 1, &error))
        << error.toStdString() << " / " << FormulForm().LabelMistake->text().toStdString();
    ASSERT_EQ(audit->Rule(1).Condition, "VAL(1)>30");
    // ... and saves the table: nothing refuses it.
    {
        testsupport::ProgramRun::BoxAnswerer boxes(false);
        ASSERT_TRUE(program->Editor().ShowBlock(audit));
        program->Editor().WriteToFile();
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(" / ").toStdString();
    }
    ASSERT_TRUE(Main().close());

    Restart();
    view = View(0);
    audit = dynamic_cast<TAudit*>(view->AuditBlock);
    ASSERT_TRUE(audit);
    ASSERT_TRUE(program->Editor().ShowBlock(audit));
    EXPECT_EQ(audit->Rule(1).Condition, "VAL(1)>30");
    EXPECT_EQ(audit->Rule(1).Enabled, 1);
}

TEST_F(Keeps, EditorActionLevelsComeBackAfterARestart)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    QAction* write = program->Editor().Action("aWriteToPort");
    ASSERT_TRUE(write);
    const int raised = ActionTag(write) + 5;
    // What the action-level dialog stores when the operator raises a level.
    SetActionTag(write, raised);
    int level = Ctx().AccessLevel;
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, Main().ActionsMain, &program->Editor()));
    ASSERT_TRUE(Main().close());

    Restart();
    EXPECT_EQ(ActionTag(program->Editor().Action("aWriteToPort")), raised);
}

TEST_F(Keeps, AWriteToARemoteViewThatWasNotSentIsNotArchived)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    // A controller reached through the mail program, under a name of its own.
    const QString file = JoinPath(DataFolderPath(), "Remote.ctr");
    ASSERT_TRUE(QFile::copy(ListedFile(0), file));
    TFController* remote = Main().OpenController(file, U("[Юг]mail@host"));
    ASSERT_TRUE(remote);
    TBlock* block = nullptr;
    for (int k = 1; k < remote->BlockCount && !block; ++k)
        if (remote->Blocks[size_t(k)] && remote->Blocks[size_t(k)]->WriteLen > 0)
            block = remote->Blocks[size_t(k)];
    ASSERT_TRUE(block);
    // The exchange and network writes are allowed, but the mail program
    // does not run.
    Ctx().Switches.mnInternet = true;
    Ctx().Switches.mnNetManagement = true;
    block->SetValid(true);
    block->DataTime = Clock::Now();
    QStringList asked;
    {
        testsupport::ProgramRun::BoxAnswerer yes(true);
        EXPECT_FALSE(block->WriteToController(nullptr));
        asked = yes.seen;
    }
    EXPECT_FALSE(QFile::exists(ArchiveFileName(*block, Clock::Now())));
    bool told = false;
    for (const JournalRow& row : Main().EventJournal().Rows())
        told = told || row.text.contains(U("обмен в Internet не состоялся"));
    EXPECT_TRUE(told) << asked.join(" / ").toStdString();
}

// ---- A kill of the built program ----

class KilledProgram : public Keeps {
protected:
    testsupport::StartedPrograms programs;
    QProcess& vizirad = programs.Add(QStringLiteral("Vizirad"));

    void TearDown() override
    {
        programs.End();
        Keeps::TearDown();
    }

    // With `stopHeld`, the stop signals wait from the program's first
    // instruction until it catches them (as the demonstration starts it):
    // one sent at once comes during the start-up.
    bool Run(bool stopHeld = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        vizirad.setProcessEnvironment(env);
        vizirad.setProcessChannelMode(QProcess::MergedChannels);
        vizirad.setChildProcessModifier([stopHeld] {
            if (!stopHeld)
                return;
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        });
        vizirad.start(QStringLiteral(VZ_BINARY_DIR "/bin/Vizirad"), {});
        return vizirad.waitForStarted(testsupport::CaseLeftMs());
    }

    bool Ends(int limitMs = testsupport::CaseLeftMs())
    {
        return testsupport::WaitUntil([&] { return vizirad.state() == QProcess::NotRunning; }, limitMs);
    }
};

TEST_F(KilledProgram, KeepsItsJournalRestartsAsTheMainCopyAndEndsOnSigterm)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    WriteSettings();
    const QString started = U("E2E | Стартовал");

    ASSERT_TRUE(Run());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(started); }, testsupport::CaseLeftMs()))
        << "the start never reached the day's log: " << testsupport::HowEnded(vizirad);
    ASSERT_TRUE(WaitServed(*c)) << "never polled";
    vizirad.kill();
    ASSERT_TRUE(vizirad.waitForFinished(10000));

    // Started again, it is the main copy and polls.
    ASSERT_TRUE(Run());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(DayLog(), started) == 2; }, testsupport::CaseLeftMs()))
        << DayLog().toStdString();
    ASSERT_TRUE(WaitServed(*c)) << "never polled after the restart";

    // The system ends it: it closes as the operator's close does.
    ::kill(pid_t(vizirad.processId()), SIGTERM);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(vizirad.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vizirad.exitCode(), 0);
    const QString log = DayLog();
    EXPECT_EQ(Count(log, U("E2E | Закрыт")), 1) << log.toStdString();
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), listed[0].file);
    EXPECT_EQ(ini.ReadInteger("Servis", "MonCopyNumber", -1), 0);
    EXPECT_TRUE(QFile::exists(home.filePath("Screen.ini")));
}

// The archive files below `folder` that are not whole: a record cut short,
// a header of another size, or a file set aside as damaged.
QStringList ArchivesNotWhole(const QString& folder)
{
    QStringList bad;
    QDirIterator it(folder, {QStringLiteral("*.dcf"), QStringLiteral("*.bad")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const ArchiveFileInfo info = InspectArchive(file, InspectArchive(file, 0).headerDataSize);
        if (file.endsWith(QLatin1String(".bad")) || info.damaged || info.tornTail)
            bad << file;
    }
    return bad;
}

// The system's stop with many controllers, some of them silent: sent as
// the program starts (it comes during the start-up) and while it runs and
// polls, the program closes and ends, every archive whole and the list of
// controllers kept; the stopped start told no start. How long the end takes
// on a loaded machine, bench/program/stop_time.sh measures.
TEST_F(KilledProgram, ManyControllersSomeSilentEndOnAStopDuringTheStartAndWhileRunning)
{
    std::vector<ctlsim::Controller*> live;
    // As many as the program opens (its maximum and one).
    for (int i = 0; i < 11; ++i) {
        ctlsim::Controller* c = AddController('E', uint8_t(i + 1), QStringLiteral("Sim%1").arg(i));
        ASSERT_TRUE(c);
        if (i % 5 == 4)
            c->setFault(ctlsim::Fault::Silence);
        else
            live.push_back(c);
    }
    WriteSettings();
    const auto listKept = [&] {
        IniFile ini(home.filePath("Vizirad.ini"));
        QFile whole(home.filePath("Vizirad.ini"));
        const QByteArray text = whole.open(QIODevice::ReadOnly) ? whole.readAll() : QByteArray();
        EXPECT_EQ(ini.ReadInteger("Controllers", "CountCtr", 0), 11) << text.toStdString();
        for (size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(ini.ReadString("Controllers", QStringLiteral("Ctr%1").arg(i)), listed[i].file) << i;
    };
    const QString started = U("E2E | Стартовал");

    // During the start-up.
    ASSERT_TRUE(Run(true));
    ::kill(pid_t(vizirad.processId()), SIGTERM);
    ASSERT_TRUE(Ends()) << "the program did not end on the stop during its start";
    EXPECT_EQ(vizirad.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vizirad.exitCode(), 0);
    EXPECT_FALSE(DayLog().contains(started)) << DayLog().toStdString();
    listKept();

    // While it runs and polls.
    ASSERT_TRUE(Run());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DayLog().contains(started); }, testsupport::CaseLeftMs()))
        << "the start never ended: " << testsupport::HowEnded(vizirad);
    for (ctlsim::Controller* c : live)
        ASSERT_TRUE(WaitServed(*c)) << "a live controller was never polled";
    ::kill(pid_t(vizirad.processId()), SIGTERM);
    ASSERT_TRUE(Ends()) << "the program did not end on the stop while it ran";
    EXPECT_EQ(vizirad.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vizirad.exitCode(), 0);
    EXPECT_EQ(Count(DayLog(), U("E2E | Закрыт")), 1) << DayLog().toStdString();
    listKept();
    EXPECT_TRUE(ArchivesNotWhole(home.path()).isEmpty()) << ArchivesNotWhole(home.path()).join(u'\n').toStdString();
}

// One damaged digit of the controller count: the start reads no more than
// can be opened, says so in the journal, polls, and the system can end it.
TEST_F(KilledProgram, AHugeControllerCountEndsTheStartAndTheProgramEndsOnSigterm)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    WriteSettings([](IniFile& ini) { ini.WriteInteger("Controllers", "CountCtr", 100000000); });

    ASSERT_TRUE(Run());
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return DayLog().contains(U("E2E | Стартовал")); }, testsupport::CaseLeftMs()))
        << "the start never ended: " << testsupport::HowEnded(vizirad);
    EXPECT_TRUE(DayLog().contains(U("не прочитано записей: 99999989"))) << DayLog().toStdString();
    ASSERT_TRUE(WaitServed(*c)) << "never polled";

    ::kill(pid_t(vizirad.processId()), SIGTERM);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(vizirad.exitCode(), 0);
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), listed[0].file);
    EXPECT_LE(ini.ReadInteger("Controllers", "CountCtr", 0), 11);
}

// The system's stop while the link waits for a silent controller's answer:
// the link's thread and the lines' threads are told to end before the views
// save and go, so the end waits for no try, and nothing polls meanwhile.
TEST_F(Keeps, TheSystemsStopEndsTheLinesBeforeTheViewsGo)
{
    ctlsim::Controller* live = AddController('E', 1, "Live");
    ctlsim::Controller* silent = AddController('E', 2, "Silent");
    ASSERT_TRUE(live && silent);
    silent->setFault(ctlsim::Fault::Silence);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    PortLink& link = program->Port().Link();
    ASSERT_TRUE(link.Running());
    int closings = 0;
    QStringList runningAtClosing;
    const QMetaObject::Connection watch =
        QObject::connect(&ViewNotices(), &ViewEvents::Closing, qApp, [&](TFController* view) {
            ++closings;
            if (link.Running() || pcctl::PortThreadsStarted())
                runningAtClosing << view->DisplayName();
        });
    bool tried = false;
    int views = 0;
    const int rc = RunLoop([&] {
        // The link is in a try of the silent controller: its header came.
        tried = WaitServed(*live) && testsupport::WaitUntil([&] { return !silent->headers().empty(); },
                                                            testsupport::CaseShareMs(2));
        views = Main().ViewCount();
        ::raise(SIGTERM);
    });
    QObject::disconnect(watch);
    ASSERT_TRUE(tried) << "the silent controller was never tried";
    EXPECT_EQ(rc, 0) << "the program did not close on the signal";
    EXPECT_GE(closings, views);
    EXPECT_TRUE(runningAtClosing.isEmpty()) << "the lines still ran as these views went: "
                                            << runningAtClosing.join(", ").toStdString();
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadInteger("Controllers", "CountCtr", 0), views);
}

// A stop signal that comes while the program starts ends the start: no
// controller is opened after it, and the program closes as soon as its
// message loop runs, its list of controllers kept whole.
TEST_F(Keeps, AStopSignalDuringTheStartEndsIt)
{
    ctlsim::Controller* first = AddController('E', 1, "First");
    ctlsim::Controller* second = AddController('E', 2, "Second");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(::raise(SIGTERM), 0);
    testsupport::ProgramRun::BoxAnswerer boxes(false);
    Start();
    EXPECT_EQ(Main().ViewCount(), 0);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(" / ").toStdString();
    EXPECT_EQ(RunLoop([] {}), 0) << "the program did not close on the signal";
    EXPECT_EQ(first->served(), 0);
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadInteger("Controllers", "CountCtr", 0), 2);
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr1"), listed[1].file);
}

} // namespace
} // namespace vz
