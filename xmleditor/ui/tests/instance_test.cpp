// Several editors of one user in one test process: each EditorInstance
// stands for one editor process, on a scope of its own.
#include "xmleditor/ui/ui_instance.h"

#include "testsupport/test_util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vz::qxed {
namespace {

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        scope = QUuid::createUuid().toString();
    }

    // Spins the event loop until done() holds or a generous limit passes.
    template <typename F>
    static bool WaitFor(F done, int ms = 20000)
    {
        QDeadlineTimer limit(ms);
        while (!done() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // A later process handing its command line over, from its own thread
    // while this one serves the editors.
    bool HandOverFromAnotherProcess(const QString& line)
    {
        std::atomic<int> result{-1};
        std::thread t([&] {
            EditorInstance starter(scope);
            result = starter.HandOver(line, 10000) ? 1 : 0;
        });
        WaitFor([&] { return result >= 0; });
        t.join();
        return result == 1;
    }

    // The socket address of a file in the runtime folder, whose path fits
    // in one.
    static void AddressOf(const QString& path, sockaddr_un& addr)
    {
        const QByteArray native = QFile::encodeName(path);
        addr.sun_family = AF_UNIX;
        ASSERT_LT(size_t(native.size()), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    }

    QTemporaryDir runtime;
    QString scope;
};

TEST_F(InstanceTest, FirstEditorAnswersHandOvers)
{
    EditorInstance first(scope);
    EXPECT_TRUE(first.AcquireInstanceMutex());
    EXPECT_TRUE(first.ClaimInstanceAtom(false));
    QStringList received;
    QObject::connect(&first, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });

    EditorInstance second(scope);
    EXPECT_FALSE(second.AcquireInstanceMutex());
    EXPECT_FALSE(second.ClaimInstanceAtom(false));

    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd \"/tmp/a b.xml\" nw")));
    ASSERT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd \"/tmp/a b.xml\" nw")});
}

// Without a folder for the claim the editor keeps it in itself and tells
// why; the first editor answers hand-overs as with the folder, and the next
// one when the first ends.
TEST_F(InstanceTest, NoFolderForTheClaimKeepsItInTheEditor)
{
    vz::testsupport::NoPrivateFolder none;
    auto first = std::make_unique<EditorInstance>(scope);
    ASSERT_TRUE(first->ClaimInstanceAtom(false)) << first->ErrorText().toStdString();
    EXPECT_TRUE(first->HoldsAtom());
    EXPECT_TRUE(first->Notice().contains("no private folder for window claims")) << first->Notice().toStdString();
    EXPECT_FALSE(first->AnotherHolderFirst());
    QStringList received;
    QObject::connect(first.get(), &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });

    EditorInstance second(scope);
    ASSERT_TRUE(second.ClaimInstanceAtom(false));
    EXPECT_TRUE(second.AnotherHolderFirst());
    QStringList secondReceived;
    QObject::connect(&second, &EditorInstance::OpenRequested, [&](const QString& s) { secondReceived.append(s); });

    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd a.xml nw")));
    ASSERT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd a.xml nw")});
    EXPECT_TRUE(secondReceived.isEmpty());

    first.reset();
    EXPECT_FALSE(second.AnotherHolderFirst());
    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd b.xml nw")));
    ASSERT_TRUE(WaitFor([&] { return !secondReceived.isEmpty(); }));
    EXPECT_EQ(secondReceived, QStringList{QStringLiteral("qxEd b.xml nw")});
}

TEST_F(InstanceTest, NobodyAnswersWithoutAHolder)
{
    EditorInstance lone(scope);
    EXPECT_FALSE(lone.HandOver(QStringLiteral("qxEd a.xml nw"), 2000));
}

TEST_F(InstanceTest, NextEditorTakesOverWhenTheHolderEnds)
{
    auto first = std::make_unique<EditorInstance>(scope);
    first->AcquireInstanceMutex();
    ASSERT_TRUE(first->ClaimInstanceAtom(false));

    EditorInstance closing(scope);
    closing.IsClosing = [] { return true; };
    EXPECT_FALSE(closing.ClaimInstanceAtom(false));
    EditorInstance second(scope);
    EXPECT_FALSE(second.ClaimInstanceAtom(false));
    bool tookOver = false;
    QObject::connect(&second, &EditorInstance::TookOver, [&] { tookOver = true; });
    QStringList received;
    QObject::connect(&second, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    QCoreApplication::processEvents();

    first.reset();   // the holder ends
    ASSERT_TRUE(WaitFor([&] { return tookOver; }));
    EXPECT_TRUE(second.HoldsAtom());
    EXPECT_FALSE(closing.HoldsAtom());

    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd b.xml nw")));
    ASSERT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), QStringLiteral("qxEd b.xml nw"));
}

TEST_F(InstanceTest, ClosingEditorNeverClaims)
{
    EditorInstance ending(scope);
    EXPECT_FALSE(ending.ClaimInstanceAtom(true));
    EXPECT_FALSE(ending.HoldsAtom());
}

TEST_F(InstanceTest, FreshLockOwnerTakesTheClaim)
{
    auto first = std::make_unique<EditorInstance>(scope);
    ASSERT_TRUE(first->AcquireInstanceMutex());
    ASSERT_TRUE(first->ClaimInstanceAtom(false));
    auto second = std::make_unique<EditorInstance>(scope);
    EXPECT_FALSE(second->ClaimInstanceAtom(false));
    first->ReleaseInstanceAtom();
    ASSERT_TRUE(second->ClaimInstanceAtom(false));   // holds the claim, not the lock
    first.reset();                                   // the lock is free again

    EditorInstance third(scope);
    ASSERT_TRUE(third.AcquireInstanceMutex());
    EXPECT_TRUE(third.ClaimInstanceAtom(false));
    QStringList received;
    QObject::connect(&third, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd c.xml nw")));
    EXPECT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
}

// A socket left by a holder that died is no claim: the next editor takes
// it at once and answers hand-overs; a live holder is never taken for dead.
TEST_F(InstanceTest, DeadClaimIsTakenOver)
{
    EditorInstance probe(scope);
    {
        // What a holder that was killed leaves: a socket file nobody serves.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr {};
        ASSERT_NO_FATAL_FAILURE(AddressOf(probe.ServerPath(), addr));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EditorInstance next(scope);
    ASSERT_TRUE(next.ClaimInstanceAtom(false)) << next.ErrorText().toStdString();
    QStringList received;
    QObject::connect(&next, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd d.xml nw")));
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd d.xml nw")});

    EditorInstance third(scope);
    EXPECT_FALSE(third.ClaimInstanceAtom(false));
    EXPECT_TRUE(next.HoldsAtom());
}

// An editor whose claim the owner of a fresh lock took is told so, and
// when it ends it leaves the new holder's socket where it is: hand-overs
// still reach the new holder, and the old one watches it.
TEST_F(InstanceTest, EditorThatLostTheClaimLeavesTheHoldersSocket)
{
    auto a = std::make_unique<EditorInstance>(scope);
    ASSERT_TRUE(a->AcquireInstanceMutex());
    ASSERT_TRUE(a->ClaimInstanceAtom(false));
    auto b = std::make_unique<EditorInstance>(scope);
    EXPECT_FALSE(b->ClaimInstanceAtom(false));
    bool bTookOver = false;
    QObject::connect(b.get(), &EditorInstance::TookOver, [&] { bTookOver = true; });
    a.reset();
    ASSERT_TRUE(WaitFor([&] { return bTookOver; }));

    EditorInstance d(scope);   // a start while no editor owns the lock
    ASSERT_TRUE(d.AcquireInstanceMutex());
    ASSERT_TRUE(d.ClaimInstanceAtom(false));
    ASSERT_TRUE(WaitFor([&] { return !b->HoldsAtom(); })) << "the old holder was not told";
    EditorInstance c(scope);
    EXPECT_FALSE(c.ClaimInstanceAtom(false));

    b.reset();
    EXPECT_TRUE(QFileInfo::exists(d.ServerPath()));
    QStringList received;
    QObject::connect(&d, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd c.xml nw")));
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd c.xml nw")});
    EXPECT_TRUE(d.HoldsAtom());
    EXPECT_FALSE(c.HoldsAtom());
}

// A holder whose window is busy longer than the starter waits for an
// acknowledgement still gets the request at once: the starter waits for it,
// and the file is opened once, by the holder.
TEST_F(InstanceTest, BusyHolderReceivesAtOnceAndOpensOnce)
{
    EditorInstance holder(scope);
    ASSERT_TRUE(holder.AcquireInstanceMutex());
    ASSERT_TRUE(holder.ClaimInstanceAtom(false));
    QStringList received;
    QObject::connect(&holder, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });

    std::atomic<int> result{-1};
    std::thread starter([&] {
        EditorInstance s(scope);
        result = s.HandOver(QStringLiteral("qxEd e.xml nw"), 2000) ? 1 : 0;
    });
    // The holder's window is busy for 8 s: no event is handled meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(result, -1) << "the starter gave up while the holder was busy";
    WaitFor([&] { return result >= 0; });
    starter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd e.xml nw")});
}

// A holder that received the request but does not open the file for a
// while (hung, or busy): the starter is told after the notice time, and
// keeps being called while it waits, so that its notice stays drawn.
TEST_F(InstanceTest, StarterWaitingOnABusyHolderGetsItsNotice)
{
    EditorInstance holder(scope);
    ASSERT_TRUE(holder.ClaimInstanceAtom(false));
    QStringList received;
    QObject::connect(&holder, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    std::atomic<int> result{-1};
    std::atomic<int> waitingCalls{0};
    std::atomic<bool> calledInTime{false};
    std::thread starter([&] {
        EditorInstance s(scope);
        const auto started = std::chrono::steady_clock::now();
        result = s.HandOver(QStringLiteral("qxEd n.xml nw"), 2000, [&] {
                     if (waitingCalls++ == 0)
                         calledInTime = std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(300);
                 }, 300)
                     ? 1
                     : 0;
    });
    // The holder's window handles no event for 1.5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(result, -1);
    EXPECT_GE(waitingCalls, 2);
    EXPECT_TRUE(calledInTime);
    WaitFor([&] { return result >= 0; });
    starter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd n.xml nw")});

    // An editor that answers at once gives no notice.
    waitingCalls = 0;
    std::atomic<int> quick{-1};
    std::thread second([&] {
        EditorInstance s(scope);
        quick = s.HandOver(QStringLiteral("qxEd o.xml nw"), 2000, [&] { ++waitingCalls; }, 3000) ? 1 : 0;
    });
    WaitFor([&] { return quick >= 0; });
    second.join();
    EXPECT_EQ(quick, 1);
    EXPECT_EQ(waitingCalls, 0);
}

// A holder that is closing does not open a handed-over file: the starter
// hears so and opens it itself.
TEST_F(InstanceTest, ClosingHolderDeclinesAndTheStarterOpensItself)
{
    EditorInstance holder(scope);
    ASSERT_TRUE(holder.ClaimInstanceAtom(false));
    holder.IsClosing = [] { return true; };
    QStringList received;
    QObject::connect(&holder, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    EXPECT_FALSE(HandOverFromAnotherProcess(QStringLiteral("qxEd f.xml nw")));
    EXPECT_TRUE(received.isEmpty());
}

// When the hand-over socket cannot be made the editor says why and runs on
// its own: it holds no claim, and a later start opens its file itself.
TEST_F(InstanceTest, SocketThatCannotBeMadeIsReportedAndNoClaimIsHeld)
{
    EditorInstance editor(scope);
    ASSERT_TRUE(QDir().mkpath(editor.ServerPath()));   // something else has the name
    ASSERT_TRUE(editor.AcquireInstanceMutex());
    EXPECT_FALSE(editor.ClaimInstanceAtom(false));
    EXPECT_FALSE(editor.HoldsAtom());
    EXPECT_TRUE(editor.ErrorText().contains(QStringLiteral("cannot be made"))) << editor.ErrorText().toStdString();
    EXPECT_FALSE(HandOverFromAnotherProcess(QStringLiteral("qxEd g.xml nw")));
    EXPECT_TRUE(QFileInfo(editor.ServerPath()).isDir()) << "what held the name is left alone";
}

// A starter that ends right after handing its file over (killed, say)
// still gets the file opened, and the holder, answering into a closed
// connection, runs on.
TEST_F(InstanceTest, StarterThatEndsAfterHandingOverLeavesTheHolderRunning)
{
    EditorInstance holder(scope);
    ASSERT_TRUE(holder.ClaimInstanceAtom(false));
    QStringList received;
    QObject::connect(&holder, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    ASSERT_NO_FATAL_FAILURE(AddressOf(holder.ServerPath(), addr));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char open[] = "OPEN qxEd h.xml nw\n";
    ASSERT_EQ(::write(fd, open, sizeof open - 1), ssize_t(sizeof open - 1));
    char ack[2] = {};
    ASSERT_EQ(::read(fd, ack, 2), 2);   // received at once, from the server's thread
    EXPECT_EQ(QByteArray(ack, 2), QByteArray("+\n"));
    const char go[] = "GO\n";
    ASSERT_EQ(::write(fd, go, sizeof go - 1), ssize_t(sizeof go - 1));
    ::close(fd);

    ASSERT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("qxEd h.xml nw")});
    WaitFor([] { return false; }, 300);   // the answer goes into the closed connection
    EXPECT_TRUE(holder.HoldsAtom());
    EXPECT_TRUE(HandOverFromAnotherProcess(QStringLiteral("qxEd i.xml nw")));
    EXPECT_EQ(received.size(), 2);
}

// The hand-over socket lies in the user's runtime folder, and a peer of
// another user gets no answer, even when the folder and the socket were
// opened up to everybody.
TEST_F(InstanceTest, SocketInTheRuntimeFolderAnswersOnlyItsUser)
{
    EditorInstance first(scope);
    first.AcquireInstanceMutex();
    ASSERT_TRUE(first.ClaimInstanceAtom(false));
    const QString path = first.ServerPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());

    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's peer needs root to start";
    QStringList received;
    QObject::connect(&first, &EditorInstance::OpenRequested, [&](const QString& s) { received.append(s); });
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0711);
    ::chmod(QFile::encodeName(path).constData(), 0777);

    sockaddr_un addr {};
    ASSERT_NO_FATAL_FAILURE(AddressOf(path, addr));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: this is another user's process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        // Dropped at once, the write may find the connection closed: that
        // is no answer either.
        const char request[] = "OPEN qxEd /tmp/planted.xml nw\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0)
            ::_exit(1);
        char answer = 0;
        const ssize_t got = ::read(fd, &answer, 1);
        ::_exit(got == 1 ? 0 : 1);
    }
    int status = 0;
    QDeadlineTimer limit(20000);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "2: could not connect, 3: could not change user, 0: answered";
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(InstanceTest, RefusedRuntimeFolderLeavesTheSharedFolderAlone)
{
    // A runtime folder others may enter is not used, and nothing goes to
    // the shared temporary folder instead: with no home and a temporary
    // folder anyone may change to make a folder of its own in, the editor
    // keeps its claim in itself.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    QTemporaryDir open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    const QByteArray oldHome = qgetenv("HOME"), oldTemp = qgetenv("TMPDIR");
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("HOME", "/");
    qputenv("TMPDIR", QFile::encodeName(open.path()));
    {
        EditorInstance editor(scope);
        EXPECT_FALSE(editor.AcquireInstanceMutex());
        EXPECT_TRUE(editor.ClaimInstanceAtom(false)) << editor.ErrorText().toStdString();
        EXPECT_FALSE(editor.Notice().isEmpty());
        EXPECT_FALSE(editor.HandOver(QStringLiteral("qxEd a.xml nw"), 500));
    }
    qputenv("HOME", oldHome);
    if (hadTemp)
        qputenv("TMPDIR", oldTemp);
    else
        qunsetenv("TMPDIR");
    QString key = scope;  // as the scope appears in the instance files' names
    for (QChar& c : key)
        if (!c.isLetterOrNumber())
            c = u'_';
    for (const QString& dir : {runtime.path(), QDir::tempPath(), open.path()}) {
        const QStringList left = QDir(dir).entryList({u'*' + key + u'*'}, QDir::AllEntries | QDir::System | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << dir.toStdString() << ": " << left.join(u' ').toStdString();
    }
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
}

} // namespace
} // namespace vz::qxed
