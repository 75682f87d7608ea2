// The real program started beside a running editor: a start with a file and
// "nw" hands the file over and ends, and the running editor opens it; the
// editors that take the claim over, lose it and end, as child processes.
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_instance.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <QTemporaryDir>
#include <QThread>

#include "platform/presence/local_socket.h"
#include "testsupport/held_claims.h"
#include "testsupport/held_disk.h"
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"
#include "testsupport/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::qxed {
namespace {

// The program's runtime folder is the test's alone.
void UseOwnRuntimeFolder(const QTemporaryDir& runtime)
{
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

// The atom of a name on the X server, XCB_NONE when it gives none.
xcb_atom_t Atom(xcb_connection_t* x, const char* name)
{
    auto* r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

TEST(HandOver, RelativeNameFromAnotherFolderOpensTheSendersFile)
{
    QTemporaryDir runtime;
    UseOwnRuntimeFolder(runtime);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("elsewhere")));
    const QString senderDir = work.filePath(QStringLiteral("elsewhere"));
    const QString file = QDir(senderDir).filePath(QStringLiteral("a.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<handed/>");
    }
    ASSERT_NE(QDir::currentPath(), senderDir);

    QStringList asked;
    SetMessageResponder([&](const XMessageRequest& r) {
        asked.append(r.text);
        return mrCancel;
    });
    TMainXmlEditForm frame(work.filePath(QStringLiteral("qxEd_1.2.ini")));
    // Wired as the program wires its frame.
    EditorInstance running;
    ASSERT_TRUE(running.AcquireInstanceMutex());
    ASSERT_TRUE(running.ClaimInstanceAtom(false));
    QObject::connect(&running, &EditorInstance::OpenRequested, &frame,
                     [&frame](const QString& commandLine) { frame.OpenHandedOverFile(commandLine); });

    testsupport::StartedPrograms programs;
    QProcess& starter = programs.Add(QStringLiteral("qxEd"));
    starter.setWorkingDirectory(senderDir);
    starter.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("a.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(starter.waitForStarted(20000));
    QDeadlineTimer limit(testsupport::CaseLeftMs());
    while (starter.state() != QProcess::NotRunning && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(starter.state(), QProcess::NotRunning) << "the starting process did not end";
    EXPECT_EQ(starter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(starter.exitCode(), 0);

    ASSERT_EQ(frame.DocumentCount(), 1);
    EXPECT_EQ(frame.ActiveDocument()->FileName(), file);
    EXPECT_EQ(frame.ActiveDocument()->Editor()->text(), QStringLiteral("<handed/>"));
    EXPECT_TRUE(asked.isEmpty());
    SetMessageResponder(nullptr);
}

// A minimised editor that gets a file handed over is restored and becomes
// the active window.
TEST(HandOver, MinimisedEditorComesToTheFront)
{
    QTemporaryDir runtime;
    UseOwnRuntimeFolder(runtime);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath(QStringLiteral("a.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<front/>");
    }
    TMainXmlEditForm frame(work.filePath(QStringLiteral("qxEd_1.2.ini")));
    EditorInstance running;
    ASSERT_TRUE(running.AcquireInstanceMutex());
    ASSERT_TRUE(running.ClaimInstanceAtom(false));
    QObject::connect(&running, &EditorInstance::OpenRequested, &frame,
                     [&frame](const QString& commandLine, const QByteArray& startupId) {
                         frame.OpenHandedOverFile(commandLine, startupId);
                     });
    QWidget other;   // the window the operator works in meanwhile
    frame.show();
    frame.showMinimized();
    other.show();
    other.activateWindow();
    QDeadlineTimer settle(10000);
    while (QApplication::activeWindow() != &other && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(frame.isMinimized());

    testsupport::StartedPrograms programs;
    QProcess& starter = programs.Add(QStringLiteral("qxEd"));
    starter.setWorkingDirectory(work.path());
    starter.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("a.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(starter.waitForStarted(20000));
    QDeadlineTimer limit(testsupport::CaseLeftMs());
    while ((starter.state() != QProcess::NotRunning || QApplication::activeWindow() != &frame) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(starter.exitCode(), 0);
    ASSERT_EQ(frame.DocumentCount(), 1);
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &frame);
}

// An editor started while another one is starting (that one owns the lock
// but takes no requests yet) waits a while for it; one that never comes (it
// hangs) leaves it to become the holder itself: the next start with a file
// and "nw" hands over to it, gets its answer and ends, instead of waiting
// for a server that nobody serves.
TEST(HandOver, EditorStartedDuringAnothersStartAnswers)
{
    QTemporaryDir runtime;
    UseOwnRuntimeFolder(runtime);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const char* name : {"a.xml", "b.xml"}) {
        QFile f(work.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<x/>");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), work.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    EditorInstance starting;   // the other editor, in its start: the lock, no claim
    ASSERT_TRUE(starting.AcquireInstanceMutex());

    testsupport::StartedPrograms programs;
    // Started with a file and "nw" while nobody holds the claim.
    QProcess& editor = programs.Add(QStringLiteral("qxEd"));
    editor.setProcessEnvironment(env);
    editor.setWorkingDirectory(work.path());
    editor.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("a.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(editor.waitForStarted(20000));
    QDeadlineTimer limit(testsupport::CaseLeftMs());
    while (editor.state() == QProcess::Running && !QFileInfo::exists(starting.ServerPath()) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(editor.state(), QProcess::Running) << testsupport::HowEnded(editor);
    ASSERT_TRUE(QFileInfo::exists(starting.ServerPath())) << "the editor made no hand-over server";

    QProcess& next = programs.Add(QStringLiteral("qxEd (next)"));
    next.setProcessEnvironment(env);
    next.setWorkingDirectory(work.path());
    next.start(QStringLiteral(QXED_PROGRAM), {QStringLiteral("b.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(next.waitForStarted(20000));
    QDeadlineTimer nextLimit(testsupport::CaseLeftMs());
    while (next.state() != QProcess::NotRunning && !nextLimit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Still running, it became an editor of its own: nobody answered.
    EXPECT_EQ(next.state(), QProcess::NotRunning) << "the running editor did not answer the hand-over";
    EXPECT_EQ(next.exitCode(), 0);
}

// Editors of one user as the built program, each a child process with the
// test's own runtime folder, home and settings.
class ProgramEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        ASSERT_TRUE(work.isValid());
        UseRuntimeFolder(base.filePath(QStringLiteral("run")));
        for (const char* name : {"a.xml", "c.xml"}) {
            QFile f(work.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<x/>");
        }
    }

    void TearDown() override { editors.End(); }

    void UseRuntimeFolder(const QString& dir)
    {
        runtime = dir;
        ASSERT_EQ(::mkdir(QFile::encodeName(dir).constData(), 0700), 0);
        runtimeEnv.reset();  // the previous folder's guard puts the first value back
        runtimeEnv = std::make_unique<testsupport::EnvGuard>("XDG_RUNTIME_DIR", QFile::encodeName(dir));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        env.insert(QStringLiteral("HOME"), work.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QProcess* Start(const QStringList& args)
    {
        QProcess* p = &editors.Add(QStringLiteral("qxEd %1").arg(++started));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(work.path());
        p->start(QStringLiteral(QXED_PROGRAM), args);
        EXPECT_TRUE(p->waitForStarted(20000));
        return p;
    }

    // Ends an editor as the end of the session does; it closes as its close
    // would.
    static void Close(QProcess* p)
    {
        ASSERT_TRUE(WaitFor([p] { return Started(p); })) << "the editor never started";
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(testsupport::CaseLeftMs())) << "the editor did not close";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }

    template <typename F> static bool WaitFor(F done, int ms = testsupport::CaseLeftMs())
    {
        QDeadlineTimer limit(ms);
        while (!done() && !limit.hasExpired())
            QThread::msleep(50);
        return done();
    }

    QString ServerFile() const { return EditorInstance().ServerPath(); }
    // Whether the editor catches the end of the session yet: it does so
    // before it takes part in the claim, and closes on the signal from then on.
    static bool Started(const QProcess* p)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(p->processId()));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        return false;
    }

    // The process listening on the hand-over socket (0: none), as the
    // system tells the peer of a connection.
    qint64 Holder() const
    {
        QLocalSocket socket;
        if (!ConnectLocal(socket, ServerFile(), 1000))
            return 0;
        struct ucred cred {};
        socklen_t len = sizeof cred;
        const bool ok = ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
        socket.abort();
        return ok ? qint64(cred.pid) : 0;
    }

    // The reopen list the editors left in their settings file.
    QStringList ReopenList() const
    {
        QFile f(work.filePath(QStringLiteral("data/qxEditor/qxEd_1.2.ini")));
        QStringList names;
        if (!f.open(QIODevice::ReadOnly))
            return names;
        bool inList = false;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('['))
                inList = line == "[MRUList]";
            else if (inList && line.startsWith("File") && line.contains('='))
                names.append(QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
        }
        return names;
    }

    QTemporaryDir base;
    QTemporaryDir work;
    QString runtime;
    std::unique_ptr<testsupport::EnvGuard> runtimeEnv;
    QProcessEnvironment env;
    testsupport::StartedPrograms editors;
    int started = 0;
};

// The editors on an X display of the test's own, which the test reaches
// through x.
class ProgramEditorsOnX : public ProgramEditors {
protected:
    void SetUp() override
    {
        ProgramEditors::SetUp();
        if (HasFatalFailure())
            return;
        if (!display.Installed())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display.Start());
        ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb gave no display";
        const QByteArray name = display.Name();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        x = xcb_connect(name.constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x));
    }

    void TearDown() override
    {
        ProgramEditors::TearDown();
        if (x)
            xcb_disconnect(x);
        display.Stop();
    }

    testsupport::XvfbDisplay display;
    xcb_connection_t* x = nullptr;
};

// Two editors started in the same instant, each with a file and "nw", ten
// rounds: the one that owns the instance lock is the editor, and the other,
// finding the lock taken, waits for it to take requests, hands its file
// over and ends; exactly one editor stays each time. So also where no folder
// serves and each keeps its claim in itself: the later claim hands over.
TEST_F(ProgramEditors, TwoStartedTogetherLeaveOneEditor)
{
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    constexpr int kRounds = 10;
    const int roundMs = testsupport::CaseShareMs(2 * kRounds);
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "in the folder" : "no folder: claims kept in the editors");
        std::optional<testsupport::EnvGuard> runtimeGuard, homeGuard, tempGuard;
        if (!folder) {
            runtimeGuard.emplace("XDG_RUNTIME_DIR", QByteArray());
            homeGuard.emplace("HOME", QFile::encodeName(open.path()));
            tempGuard.emplace("TMPDIR", QFile::encodeName(open.path()));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("HOME"), open.path());
            env.insert(QStringLiteral("TMPDIR"), open.path());
        }
        const auto holds = [&](const QProcess* p) {
            return folder ? Holder() == p->processId() : !testsupport::ClaimsHeldBy(p->processId()).isEmpty();
        };
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            QProcess* a = Start({QStringLiteral("a.xml"), QStringLiteral("nw")});
            QProcess* c = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
            const auto ended = [](const QProcess* p) { return p->state() == QProcess::NotRunning; };
            // The loop runs meanwhile: a process's end is seen from it.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return ended(a) || ended(c); }, roundMs)) << "both editors stayed";
            QProcess* stays = ended(a) ? c : a;
            QProcess* went = ended(a) ? a : c;
            EXPECT_EQ(went->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(went->exitCode(), 0);
            ASSERT_EQ(stays->state(), QProcess::Running) << "no editor stayed";
            EXPECT_TRUE(WaitFor([&] { return holds(stays); }, roundMs)) << "the editor that stayed holds no claim";
            Close(stays);
            if (HasFailure())
                return;
        }
    }
}

// Without a session folder the editors meet in the folder made in its place
// (in the home), and where no folder serves at all (a home and a temporary
// folder others may change) in claims kept in themselves: either way a
// start with a file and "nw" hands it over to the running editor and ends,
// and the running editor opens it.
TEST_F(ProgramEditors, HandOverWithoutASessionFolder)
{
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "the folder in the home" : "no folder: claims kept in the editors");
        const QString file = work.filePath(QLatin1String(folder ? "a.xml" : "c.xml"));
        // The test looks as the editors do.
        testsupport::EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
        testsupport::EnvGuard home("HOME", QFile::encodeName(folder ? work.path() : open.path()));
        testsupport::EnvGuard temp("TMPDIR", QFile::encodeName(folder ? QDir::tempPath() : open.path()));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("HOME"), QDir::homePath());
        env.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
        ASSERT_EQ(ServerFile().isEmpty(), !folder) << ServerFile().toStdString();

        QProcess* a = Start({});
        const qint64 pid = a->processId();
        const auto serving = [&] { return folder ? Holder() == pid : !testsupport::ClaimsHeldBy(pid).isEmpty(); };
        ASSERT_TRUE(WaitFor(serving)) << "the editor takes no hand-overs";
        QProcess* b = Start({QFileInfo(file).fileName(), QStringLiteral("nw")});
        ASSERT_TRUE(b->waitForFinished(testsupport::CaseShareMs(4))) << "the file opened a separate editor";
        EXPECT_EQ(b->exitCode(), 0);
        Close(a);
        EXPECT_EQ(ReopenList().count(file), 1) << ReopenList().join(u' ').toStdString();
        if (HasFailure())
            break;
    }
}

// Editor A holds the claim, B watches it; A closes and B takes over; a start
// with a file and "nw" while no editor owns the lock takes the claim from B;
// C starts; B closes. The holder keeps its socket: the next start with a
// file and "nw" hands over to it and ends. So also on a disk busy for
// seconds with others' writes (held from before the first start until after
// the last end, as at the beginning and the end of a session): the instance
// lock and the claim's lock write nothing, so every editor starts, hands
// over, takes over and ends while the disk is held, and none waits for the
// disk for a lock.
TEST_F(ProgramEditors, EditorThatLostTheClaimLeavesTheHolderAnswering)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "the disk held" : "the disk answering");
        if (busy) {
            if (!testsupport::HeldDisk::Built())
                GTEST_SKIP() << "needs " << testsupport::HeldDisk::Library().toStdString() << " built";
            // A fresh start: the first round's reopen list gone.
            ASSERT_TRUE(QFile::remove(work.filePath(QStringLiteral("data/qxEditor/qxEd_1.2.ini"))));
        }
        testsupport::HeldDisk disk;
        if (busy) {
            disk.PreloadInto(env);
            ASSERT_TRUE(disk.Hold());
        }
        QProcess* a = Start({});
        ASSERT_TRUE(WaitFor([&] { return Holder() == a->processId(); })) << "A never held the claim";
        QProcess* b = Start({});
        ASSERT_TRUE(WaitFor([&] { return Started(b); }));
        Close(a);
        ASSERT_TRUE(WaitFor([&] { return Holder() == b->processId(); })) << "B did not take over";

        QProcess* d = Start({QStringLiteral("a.xml"), QStringLiteral("nw")});
        ASSERT_TRUE(WaitFor([&] { return Holder() == d->processId(); }))
            << "the lock's new owner did not take the claim";
        QProcess* c = Start({});
        ASSERT_TRUE(WaitFor([&] { return Started(c); }));
        Close(b);

        EXPECT_EQ(Holder(), d->processId());
        QProcess* e = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
        const bool handedOver = e->waitForFinished(testsupport::CaseLeftMs());
        ASSERT_TRUE(handedOver) << "c.xml opened a separate editor";
        EXPECT_EQ(e->exitCode(), 0);

        Close(c);
        Close(d);
        disk.Release();
        const QStringList reopen = ReopenList();
        EXPECT_EQ(reopen.count(work.filePath(QStringLiteral("c.xml"))), 1) << reopen.join(u' ').toStdString();
        EXPECT_EQ(reopen.count(work.filePath(QStringLiteral("a.xml"))), 1) << reopen.join(u' ').toStdString();
        const QStringList left = QDir(runtime).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        // The instance lock and the claim's lock, beside the claim's socket.
        const QString server = QFileInfo(runtime).canonicalFilePath() + u'/' + QFileInfo(ServerFile()).fileName();
        for (QProcess* p : {a, b, c, d, e}) {
            const QStringList waited = testsupport::HeldDisk::FilesWaitedFor(editors.Errors(*p));
            for (const QString& lock : {server + QStringLiteral(".mutex"), server + QStringLiteral(".lock")})
                EXPECT_FALSE(waited.contains(lock)) << "an editor waited for the disk for a lock: "
                                                    << waited.join(u' ').toStdString();
        }
        if (HasFailure())
            return;
    }
}

// The main thread of a process held still, the other threads running on:
// what a window busy with long work looks like from outside. It is held
// only while it waits in its event loop: stopped anywhere else, it may hold
// a lock of the whole process (the allocator's, say) that the other threads
// would then wait for, as no busy window does for long. It is stopped once
// it is seen waiting, and let go on when it left the wait meanwhile.
class MainThreadHeld {
public:
    explicit MainThreadHeld(qint64 pid) : mPid(static_cast<pid_t>(pid))
    {
        QDeadlineTimer limit(testsupport::CaseLeftMs());
        while (!limit.hasExpired()) {
            if (WaitingForEvents() && Stop()) {
                if (WaitingForEvents()) {
                    mHeld = true;
                    return;
                }
                ::ptrace(PTRACE_DETACH, mPid, nullptr, nullptr);
            }
            QThread::msleep(10);
        }
    }
    ~MainThreadHeld()
    {
        if (mHeld)
            ::ptrace(PTRACE_DETACH, mPid, nullptr, nullptr);
    }
    MainThreadHeld(const MainThreadHeld&) = delete;
    MainThreadHeld& operator=(const MainThreadHeld&) = delete;
    bool Held() const { return mHeld; }

private:
    // Stops the thread; false when it is not stopped by this call (a signal
    // that stopped it first goes on to it).
    bool Stop()
    {
        if (::ptrace(PTRACE_SEIZE, mPid, nullptr, nullptr) != 0)
            return false;
        int status = 0;
        if (::ptrace(PTRACE_INTERRUPT, mPid, nullptr, nullptr) != 0 || ::waitpid(mPid, &status, __WALL) != mPid ||
            !WIFSTOPPED(status)) {
            ::ptrace(PTRACE_DETACH, mPid, nullptr, nullptr);
            return false;
        }
        if (status >> 16 != PTRACE_EVENT_STOP) {
            ::ptrace(PTRACE_DETACH, mPid, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
            return false;
        }
        return true;
    }

    // Whether the thread waits in poll, as an idle event loop does.
    bool WaitingForEvents() const
    {
        QFile f(QStringLiteral("/proc/%1/task/%1/syscall").arg(mPid));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bool ok = false;
        const long call = f.readAll().split(' ').value(0).toLong(&ok);
        if (!ok)
            return false;
#ifdef SYS_poll
        if (call == SYS_poll)
            return true;
#endif
        return call == SYS_ppoll;
    }

    pid_t mPid;
    bool mHeld = false;
};

// The holder's window is busy for 8 s while a start hands a file over: the
// starter waits for it rather than opening the file itself, and the holder
// opens it once it is free.
TEST_F(ProgramEditors, BusyHolderOpensTheHandedOverFileOnce)
{
    QProcess* holder = Start({});
    ASSERT_TRUE(WaitFor([&] { return Holder() == holder->processId(); }));
    QProcess* starter = nullptr;
    {
        MainThreadHeld busy(holder->processId());
        ASSERT_TRUE(busy.Held()) << "the holder's main thread was never caught waiting for events";
        starter = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
        EXPECT_FALSE(starter->waitForFinished(8000)) << "the starter ended while the holder was busy";
    }
    ASSERT_TRUE(starter->waitForFinished(testsupport::CaseLeftMs()))
        << "the starter opened c.xml in an editor of its own";
    EXPECT_EQ(starter->exitCode(), 0);
    Close(holder);
    const QStringList reopen = ReopenList();
    EXPECT_EQ(reopen, QStringList{work.filePath(QStringLiteral("c.xml"))});
}

// A runtime folder whose path leaves no room for the socket's name in a
// socket address: the claim and the hand-over work as in a short one.
TEST_F(ProgramEditors, HandOverWorksInARuntimeFolderOfAHundredBytes)
{
    const int pad = 100 - static_cast<int>(QFile::encodeName(base.path()).size()) - 1;
    ASSERT_GT(pad, 0);
    UseRuntimeFolder(base.path() + u'/' + QString(pad, u'r'));
    ASSERT_EQ(QFile::encodeName(runtime).size(), 100);
    ASSERT_GT(QFile::encodeName(ServerFile()).size(), 107);

    QProcess* holder = Start({});
    ASSERT_TRUE(WaitFor([&] {
        struct stat st {};
        return ::lstat(QFile::encodeName(ServerFile()).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
    })) << "the holder made no hand-over socket";
    QProcess* starter = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(starter->waitForFinished(testsupport::CaseLeftMs())) << "c.xml opened a separate editor";
    EXPECT_EQ(starter->exitCode(), 0);
    Close(holder);
    EXPECT_EQ(ReopenList(), QStringList{work.filePath(QStringLiteral("c.xml"))});
    EXPECT_FALSE(QFileInfo::exists(ServerFile()));
}

// The names of the viewable top-level windows as the X server holds them
// (_NET_WM_NAME, else WM_NAME), and their owners' process ids.
struct XWindowName {
    QString name;
    uint32_t pid = 0;
};
QList<XWindowName> ViewableWindowNames(xcb_connection_t* x)
{
    const xcb_atom_t netName = Atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
    const xcb_atom_t wmPid = Atom(x, "_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    QList<XWindowName> out;
    auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* attrs = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (!viewable)
            continue;
        XWindowName w;
        for (const auto& [property, type] : {std::pair{netName, utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME),
                                                                                  xcb_atom_t(XCB_ATOM_STRING)}}) {
            auto* r = xcb_get_property_reply(x, xcb_get_property(x, 0, children[i], property, type, 0, 1024), nullptr);
            if (r && xcb_get_property_value_length(r) > 0 && w.name.isEmpty())
                w.name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                           xcb_get_property_value_length(r));
            std::free(r);
        }
        auto* pid = xcb_get_property_reply(x, xcb_get_property(x, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1),
                                           nullptr);
        if (pid && xcb_get_property_value_length(pid) == 4)
            w.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid));
        std::free(pid);
        if (!w.name.isEmpty())
            out.append(w);
    }
    std::free(tree);
    return out;
}

// What a window manager is sent on the root window: the requests to make a
// window active, and the startup notification messages, each whole (its
// 20-byte pieces joined per window that sent them, up to the closing zero).
class RootMessages {
public:
    explicit RootMessages(xcb_connection_t* x) : x_(x)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);
        activeWindow_ = Atom(x, "_NET_ACTIVE_WINDOW");
        startupBegin_ = Atom(x, "_NET_STARTUP_INFO_BEGIN");
        startupMore_ = Atom(x, "_NET_STARTUP_INFO");
    }

    // Reads what has come until `done` holds or `ms` have passed.
    template <typename F>
    bool ReadUntil(F done, int ms)
    {
        QDeadlineTimer limit(ms);
        while (!done() && !limit.hasExpired()) {
            xcb_generic_event_t* event = xcb_poll_for_event(x_);
            if (!event) {
                QThread::msleep(20);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                Take(*reinterpret_cast<const xcb_client_message_event_t*>(event));
            std::free(event);
        }
        return done();
    }

    xcb_window_t asked = XCB_NONE;   // the window last asked to be made active
    uint32_t source = 0;
    uint32_t time = 0;
    QList<QByteArray> startup;       // the whole startup messages, in their order
    QList<xcb_window_t> startupFrom; // the window that sent each

private:
    void Take(const xcb_client_message_event_t& m)
    {
        if (m.type == activeWindow_ && m.format == 32) {
            asked = m.window;
            source = m.data.data32[0];
            time = m.data.data32[1];
            return;
        }
        if ((m.type != startupBegin_ && m.type != startupMore_) || m.format != 8)
            return;
        QByteArray& pending = pending_[m.window];
        if (m.type == startupBegin_)
            pending.clear();
        pending.append(reinterpret_cast<const char*>(m.data.data8), 20);
        if (const qsizetype end = pending.indexOf('\0'); end >= 0) {
            startup.append(pending.left(end));
            startupFrom.append(m.window);
            pending_.erase(m.window);
        }
    }

    xcb_connection_t* x_;
    xcb_atom_t activeWindow_ = XCB_NONE, startupBegin_ = XCB_NONE, startupMore_ = XCB_NONE;
    std::map<xcb_window_t, QByteArray> pending_;
};

// A launch id with a blank and quotes: unquoted in a "remove" message it
// would name the launch "filer-7" and leave this one open.
const char kLaunchId[] = "filer-7 \"a\"_TIME4242";
const QByteArray kLaunchRemoved("remove: ID=\"filer-7 \\\"a\\\"_TIME4242\"");

// The process that owns the window (_NET_WM_PID), 0 when unknown.
uint32_t WindowPid(xcb_connection_t* x, xcb_window_t w)
{
    auto* pid = xcb_get_property_reply(x, xcb_get_property(x, 0, w, Atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr);
    const uint32_t owner =
        pid && xcb_get_property_value_length(pid) == 4 ? *static_cast<const uint32_t*>(xcb_get_property_value(pid)) : 0;
    std::free(pid);
    return owner;
}

// On an X display the holder asks the window manager for the foreground
// with the time of the launch that handed the file over (window managers
// that prevent focus stealing accept it), and reports that launch finished:
// the starting process shows no window of its own.
TEST_F(ProgramEditorsOnX, HolderAsksForTheForegroundWithTheLaunchTimeOnX)
{
    RootMessages sent(x);
    QProcess* holder = Start({});
    ASSERT_TRUE(WaitFor([&] { return Holder() == holder->processId(); }));
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(kLaunchId));
    QProcess* starter = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
    ASSERT_TRUE(starter->waitForFinished(testsupport::CaseLeftMs())) << "c.xml opened a separate editor";
    EXPECT_EQ(starter->exitCode(), 0);

    sent.ReadUntil([&] { return sent.asked != XCB_NONE && !sent.startup.isEmpty(); }, testsupport::CaseLeftMs());
    ASSERT_NE(sent.asked, XCB_NONE) << "no activation was asked for";
    EXPECT_EQ(sent.source, 1u);
    EXPECT_EQ(sent.time, 4242u);
    EXPECT_EQ(WindowPid(x, sent.asked), uint32_t(holder->processId())) << "the window is not the holder's";
    EXPECT_EQ(sent.startup, QList<QByteArray>{kLaunchRemoved});

    Close(holder);
}

// The holder busy beyond the starter's patience: the starter shows its
// notice, which reports no launch (the holder does, with the id quoted,
// once it opens the file); the windowing system's plugin would report it
// unquoted as the notice shows.
TEST_F(ProgramEditorsOnX, TheStartersNoticeReportsNoLaunchOnX)
{
    RootMessages sent(x);
    QProcess* holder = Start({});
    ASSERT_TRUE(WaitFor([&] { return Holder() == holder->processId(); }));
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(kLaunchId));
    QProcess* starter = nullptr;
    {
        MainThreadHeld busy(holder->processId());
        ASSERT_TRUE(busy.Held()) << "the holder's main thread was never caught waiting for events";
        starter = Start({QStringLiteral("c.xml"), QStringLiteral("nw")});
        // The notice shows once the holder has not answered for a while.
        ASSERT_TRUE(WaitFor([&] {
            const QList<XWindowName> shown = ViewableWindowNames(x);
            return std::any_of(shown.begin(), shown.end(),
                               [&](const XWindowName& w) { return w.pid == uint32_t(starter->processId()); })
                   || starter->state() == QProcess::NotRunning;
        })) << "the starter showed no notice";
        sent.ReadUntil([] { return false; }, 500);
    }
    ASSERT_TRUE(starter->waitForFinished(testsupport::CaseLeftMs())) << "c.xml opened a separate editor";
    sent.ReadUntil([&] { return !sent.startup.isEmpty(); }, testsupport::CaseLeftMs());
    EXPECT_EQ(sent.startup, QList<QByteArray>{kLaunchRemoved});
    for (const xcb_window_t w : sent.startupFrom)
        EXPECT_EQ(WindowPid(x, w), uint32_t(holder->processId())) << "a launch reported by another than the holder";
    Close(holder);
}

// An editor of its own, started by a launch, marks its window with the
// launch's id and reports the launch finished with the id quoted.
TEST_F(ProgramEditorsOnX, AnEditorOfItsOwnReportsItsLaunchQuotedOnX)
{
    RootMessages sent(x);
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(kLaunchId));
    QProcess* editor = Start({QStringLiteral("a.xml")});
    sent.ReadUntil([&] { return !sent.startup.isEmpty(); }, testsupport::CaseLeftMs());
    EXPECT_EQ(sent.startup, QList<QByteArray>{kLaunchRemoved});
    ASSERT_FALSE(sent.startupFrom.isEmpty());
    auto* id = xcb_get_property_reply(
        x, xcb_get_property(x, 0, sent.startupFrom.front(), Atom(x, "_NET_STARTUP_ID"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(QByteArray(static_cast<const char*>(xcb_get_property_value(id)), xcb_get_property_value_length(id)),
              QByteArray(kLaunchId));
    std::free(id);
    // Nothing more comes.
    sent.ReadUntil([] { return false; }, 1000);
    EXPECT_EQ(sent.startup.size(), 1);
    Close(editor);
}

// The titles the X server shows are the program's own, with nothing of the
// toolkit's added; the end of the session during the box that says a name
// of the command line is not UTF-8 ends the editor and frees its claim.
TEST_F(ProgramEditorsOnX, TitlesAsTheServerShowsThemAndTheEndDuringTheNameBox)
{
    const auto titleOf = [this](qint64 pid, const QString& start) {
        for (const XWindowName& w : ViewableWindowNames(x))
            if (w.pid == uint32_t(pid) && w.name.startsWith(start))
                return w.name;
        return QString();
    };

    const QString a = work.filePath(QStringLiteral("a.xml"));
    QProcess* editor = Start({a});
    const QString frameTitle = QStringLiteral("Velmora Editor - [") + a + u']';
    ASSERT_TRUE(WaitFor([&] { return !titleOf(editor->processId(), frameTitle).isEmpty(); }))
        << "no frame window with the document shows";
    EXPECT_EQ(titleOf(editor->processId(), frameTitle), frameTitle);
    Close(editor);

    // A name of bytes that are no UTF-8, as a shell passes them.
    QProcess* named = nullptr;
    {
        QProcessEnvironment shellEnv = env;
        shellEnv.insert(QStringLiteral("QXED"), QStringLiteral(QXED_PROGRAM));
        named = &editors.Add(QStringLiteral("qxEd %1").arg(++started));
        named->setProcessEnvironment(shellEnv);
        named->setWorkingDirectory(work.path());
        named->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                  QStringLiteral("exec \"$QXED\" \"$(printf 'caf\\351.xml')\"")});
        ASSERT_TRUE(named->waitForStarted(20000));
    }
    ASSERT_TRUE(WaitFor([&] { return !titleOf(named->processId(), QStringLiteral("Information")).isEmpty(); }))
        << "the box about the name never showed";
    EXPECT_EQ(titleOf(named->processId(), QStringLiteral("Information")), QStringLiteral("Information"));
    EXPECT_EQ(titleOf(named->processId(), QStringLiteral("Velmora Editor")), QStringLiteral("Velmora Editor"));
    ASSERT_TRUE(WaitFor([&] { return Holder() == named->processId(); })) << "the editor took no claim";
    Close(named);
    EXPECT_FALSE(QFileInfo::exists(ServerFile()));
}

} // namespace
} // namespace vz::qxed
