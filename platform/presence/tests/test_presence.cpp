// Claiming windows, finding them and posting messages, within one process
// and between two.
#include "platform/presence/presence.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vz::WindowMessage;
using vz::WindowPresence;

// Every test uses classes of its own: ctest runs tests side by side, and a
// real program of this user may be running too.
QString UniqueClass(const char* tag)
{
    // The process id keeps programs running side by side apart, the random number keeps calls
    // within one program apart. The "x" stops the two numbers from running together: 12 and 3
    // would otherwise read the same as 1 and 23. Letters and digits only, so the class needs no
    // escaping.
    return QStringLiteral("TFTest%1x%2%3")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate())
        .arg(QLatin1String(tag));
}

// Polls done() while running this thread's event loop, which the presences under test need to
// receive anything. The condition is tested before the deadline, so one that already holds
// succeeds without waiting. With a condition that is always false it serves as a pause of ms
// during which events still run.
bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending; without the sleep the loop would
        // spin.
        QThread::msleep(2);
    }
    return true;
}

// Collects what a presence receives.
struct Inbox {
    std::vector<WindowMessage> got;
    explicit Inbox(WindowPresence& p)
    {
        // The lambda keeps the address of this Inbox and nothing here cuts the connection, so an
        // Inbox must stay where it was made and must not be gone while the presence can still
        // emit.
        QObject::connect(&p, &WindowPresence::MessageReceived, [this](WindowMessage m) { got.push_back(m); });
    }
};

// The other program (tests/peer/presence_peer.cpp).
class Peer {
public:
    bool Start(const QStringList& args)
    {
        process_.setProgram(QStringLiteral(VZ_PRESENCE_PEER));
        process_.setArguments(args);
        // Standard output carries just the lines the tests compare; standard error is kept apart
        // for the failure text in ReadLine.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        return process_.waitForStarted(10000);
    }
    // Returns the peer's next line without its line end. On timeout, or when the peer ends without
    // one, it returns a text holding the peer's standard error, so the caller's failed comparison
    // shows what went wrong.
    QString ReadLine(int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        // One read may bring only part of a line, hence the loop, with a single deadline shared by
        // all its waits.
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
                return QStringLiteral("<nothing: %1>").arg(QString::fromUtf8(process_.readAllStandardError()));
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess& Process() { return process_; }
    // Gives the peer the end of its input first and kills it only if it is still running after 5
    // seconds. A killed owner gets no chance to remove its socket file, as the dead owner test
    // shows.
    ~Peer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

private:
    QProcess process_;
};

// Runs the peer to its end and returns its exit code: 0 for yes or done, 1 for no. A peer that did
// not start, hung or crashed gives -1, so it cannot pass for a "no". The wait does not run this
// thread's event loop.
int RunPeer(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VZ_PRESENCE_PEER), args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

TEST(Presence, ClaimedWindowIsFoundByClassCaptionOrBoth)
{
    const QString cls = UniqueClass("find");
    // Found by caption alone too, so the caption must be this test's own.
    const QString caption = QStringLiteral("RS485 - Ethernet ") + cls;
    EXPECT_FALSE(vz::WindowExists(cls));

    WindowPresence p(cls, caption);
    ASSERT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    EXPECT_FALSE(p.WasTaken());
    EXPECT_TRUE(p.IsClaimed());

    struct Case {
        QString cls;
        QString caption;
        bool found;
    };
    // An empty field matches any value, but two empty fields find nothing. Captions are compared
    // whole and with case, so neither an added "-2" nor a lowercase copy is found.
    const Case cases[] = {
        {cls, QString(), true},
        {cls, caption, true},
        {QString(), caption, true},
        {cls, caption + QStringLiteral("-2"), false},
        {cls, caption.toLower(), false},
        {cls + QStringLiteral("x"), QString(), false},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vz::WindowExists(c.cls, c.caption), c.found)
            << c.cls.toStdString() << " / " << c.caption.toStdString();
    }
    EXPECT_EQ(vz::FindWindow(cls, caption).serverName, p.Ref().serverName);

    // No event loop runs between the release and the lookups below: the claim must be gone by the
    // time Release returns.
    p.Release();
    EXPECT_FALSE(p.IsClaimed());
    EXPECT_FALSE(vz::WindowExists(cls));
    EXPECT_FALSE(vz::WindowExists(QString(), caption));
}

TEST(Presence, ClaimSocketIsForThisUserOnly)
{
    WindowPresence p(UniqueClass("mode"));
    ASSERT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    struct stat st {};
    const QByteArray path = QFile::encodeName(p.Ref().serverName);
    // lstat does not follow links, so a link to a socket would fail the next check.
    ASSERT_EQ(::lstat(path.constData(), &st), 0) << path.constData();
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // 077 covers the bits of group and others: mode 0600 leaves 0, mode 0644 would leave 044.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
}

TEST(Presence, LaterClaimersOfTheSameWindowLearnItIsTaken)
{
    const QString cls = UniqueClass("taken");
    WindowPresence first(cls, QStringLiteral("RS485 - Ethernet"));
    ASSERT_TRUE(first.Claim());
    EXPECT_FALSE(first.WasTaken());

    struct Case {
        QString caption;
        bool taken;
    };
    // A claimer without a caption asks about the whole class. The reverse does not hold: when the
    // last row claims, the captionless claim of the second row is still live, yet the answer is
    // not taken.
    const Case cases[] = {
        {QStringLiteral("RS485 - Ethernet"), true},    // the same window again
        {QString(), true},                              // any window of the class
        {QStringLiteral("RS485 - Ethernet-2"), false},  // another caption
    };
    // The claims have to stay live after the loop, since the releases below depend on which of
    // them remain.
    std::vector<std::unique_ptr<WindowPresence>> later;
    for (const Case& c : cases) {
        later.push_back(std::make_unique<WindowPresence>(cls, c.caption));
        ASSERT_TRUE(later.back()->Claim()) << later.back()->ErrorText().toStdString();
        EXPECT_EQ(later.back()->WasTaken(), c.taken) << c.caption.toStdString();
    }
    // Both claims of the same window are live; one going leaves the other.
    EXPECT_NE(first.Ref().serverName, later[0]->Ref().serverName);
    first.Release();
    EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet")));
    later[0]->Release();
    // The captionless claim is still live here but does not answer for a caption it does not have.
    EXPECT_FALSE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet")));
    EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet-2")));
}

TEST(Presence, NewCaptionMovesTheClaim)
{
    const QString cls = UniqueClass("caption");
    WindowPresence p(cls, QStringLiteral("ComPort"));
    ASSERT_TRUE(p.SetCaption(QStringLiteral("Before claim")));  // not claimed: only remembered
    EXPECT_FALSE(vz::WindowExists(cls));
    ASSERT_TRUE(p.Claim());
    EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("Before claim")));

    // The caption is part of the server name, so changing it on a live claim has to put a new name
    // in place and withdraw the old one.
    ASSERT_TRUE(p.SetCaption(QStringLiteral("RS485 - Ethernet")));
    EXPECT_EQ(p.Caption(), QStringLiteral("RS485 - Ethernet"));
    EXPECT_FALSE(vz::WindowExists(cls, QStringLiteral("Before claim")));
    EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet")));
    EXPECT_TRUE(vz::WindowExists(cls));
}

TEST(Presence, ClassNameIsNeeded)
{
    // The braces matter: with parentheses this line would declare a function named p instead of an
    // object.
    WindowPresence p{QString()};
    EXPECT_FALSE(p.Claim());
    EXPECT_FALSE(p.ErrorText().isEmpty());
    EXPECT_FALSE(p.IsClaimed());
}

TEST(Presence, MessagesReachTheOwnerInOrder)
{
    const QString cls = UniqueClass("msg");
    // Long enough to be hashed in the server name, so the post by caption alone further down must
    // find the window through the hash. The class is appended to make the caption this test's own.
    const QString caption = QString::fromUtf8("Датчик ветра WindSonic ") + cls;
    WindowPresence p(cls, caption);
    ASSERT_TRUE(p.Claim());
    Inbox inbox(p);

    // The three posts address the window by reference, by class and by caption. Waiting for an
    // exact count after each one also catches a message delivered twice, since the size would then
    // skip past the awaited number.
    EXPECT_TRUE(vz::PostWindowMessage(p.Ref(), WindowMessage::Message306));
    ASSERT_TRUE(WaitFor([&] { return inbox.got.size() == 1; }));
    EXPECT_TRUE(vz::PostWindowMessage(cls, QString(), WindowMessage::BringToFront));
    ASSERT_TRUE(WaitFor([&] { return inbox.got.size() == 2; }));
    EXPECT_TRUE(vz::PostWindowMessage(QString(), caption, WindowMessage::Close));
    ASSERT_TRUE(WaitFor([&] { return inbox.got.size() == 3; }));
    EXPECT_EQ(inbox.got, (std::vector<WindowMessage>{WindowMessage::Message306, WindowMessage::BringToFront,
                                                     WindowMessage::Close}));
}

TEST(Presence, PostingToNoWindowFails)
{
    const QString cls = UniqueClass("none");
    EXPECT_FALSE(vz::PostWindowMessage(cls, QString(), WindowMessage::Message306));
    EXPECT_FALSE(vz::PostWindowMessage(vz::WindowRef{}, WindowMessage::Message306));

    WindowPresence p(cls);
    ASSERT_TRUE(p.Claim());
    // Copied while the claim is live, to have a reference that outlasts its window.
    const vz::WindowRef ref = p.Ref();
    p.Release();
    EXPECT_FALSE(vz::PostWindowMessage(ref, WindowMessage::Message306));
}

TEST(Presence, OwnerMayDeleteItselfOnACloseRequest)
{
    // Made with new because the handler below deletes it while its own signal is being emitted;
    // the code that emits must not touch the object afterwards.
    auto* p = new WindowPresence(UniqueClass("selfdelete"));
    ASSERT_TRUE(p->Claim());
    bool closed = false;
    QObject::connect(p, &WindowPresence::MessageReceived, [&](WindowMessage m) {
        if (m == WindowMessage::Close) {
            closed = true;
            delete p;
        }
    });
    ASSERT_TRUE(vz::PostWindowMessage(p->Ref(), WindowMessage::Close));
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    // Let the connection's leftovers run after the owner is gone.
    WaitFor([] { return false; }, 200);
}

TEST(Presence, MalformedFramesAreIgnored)
{
    WindowPresence p(UniqueClass("garbage"));
    ASSERT_TRUE(p.Claim());
    Inbox inbox(p);

    // A good frame is the letters VZP and one byte for the kind, of which 1 to 3 are in use. The
    // length of 4 in the fifth entry takes in the literal's closing zero byte, which becomes kind
    // 0.
    const QByteArray frames[] = {
        QByteArray(),                    // connect and go
        QByteArray("VZ"),                // short
        QByteArray("XYZ\x01"),           // wrong magic
        QByteArray("VZP\x09"),           // unknown kind
        QByteArray("VZP", 4),            // kind 0
        QByteArray("vzp\x01"),
    };
    for (const QByteArray& f : frames) {
        // A new connection per frame, so that a bad one cannot run together with the next into
        // something valid.
        QLocalSocket s;
        s.connectToServer(p.Ref().serverName);
        ASSERT_TRUE(s.waitForConnected(5000));
        if (!f.isEmpty()) {
            s.write(f);
            s.waitForBytesWritten(5000);
        }
        s.disconnectFromServer();
    }
    // A good frame after the bad ones is still heard, and alone.
    ASSERT_TRUE(vz::PostWindowMessage(p.Ref(), WindowMessage::Message306));
    ASSERT_TRUE(WaitFor([&] { return !inbox.got.empty(); }));
    // Gives a late message from one of the bad frames time to show up before the inbox is
    // compared.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(inbox.got, std::vector<WindowMessage>{WindowMessage::Message306});
}

TEST(PresenceBetweenPrograms, OwnerInAnotherProgramHearsMessages)
{
    const QString cls = UniqueClass("peerowner");
    Peer peer;
    ASSERT_TRUE(peer.Start({QStringLiteral("claim"), cls, QStringLiteral("RS485 - Ethernet")}));
    // The digit is 1 if the window was already taken, else 0. Reading this line also makes sure
    // that the peer holds its claim before the lookups start.
    ASSERT_EQ(peer.ReadLine(), QStringLiteral("claimed 0"));

    EXPECT_TRUE(vz::WindowExists(cls, QStringLiteral("RS485 - Ethernet")));
    WindowPresence second(cls, QStringLiteral("RS485 - Ethernet"));
    ASSERT_TRUE(second.Claim());
    EXPECT_TRUE(second.WasTaken());  // how a second copy finds the first
    // Withdrawn before the lookup below, so that the reference can only be the peer's and the
    // messages go there.
    second.Release();

    const vz::WindowRef ref = vz::FindWindow(cls, QStringLiteral("RS485 - Ethernet"));
    ASSERT_FALSE(ref.IsNull());
    EXPECT_TRUE(vz::PostWindowMessage(ref, WindowMessage::Message306));
    // The peer prints the number of the message, not a running count: 1 is Message306, 2 is Close,
    // 3 is BringToFront.
    EXPECT_EQ(peer.ReadLine(), QStringLiteral("message 1"));
    EXPECT_TRUE(vz::PostWindowMessage(ref, WindowMessage::BringToFront));
    EXPECT_EQ(peer.ReadLine(), QStringLiteral("message 3"));
    EXPECT_TRUE(vz::PostWindowMessage(ref, WindowMessage::Close));
    EXPECT_EQ(peer.ReadLine(), QStringLiteral("message 2"));
    // The close request ends the peer, which takes its claim with it; hence the class is not found
    // afterwards.
    ASSERT_TRUE(peer.Process().waitForFinished(10000));
    EXPECT_EQ(peer.Process().exitCode(), 0);
    EXPECT_FALSE(vz::WindowExists(cls));
}

TEST(PresenceBetweenPrograms, OtherProgramFindsAndWakesThisOne)
{
    const QString cls = UniqueClass("localowner");
    WindowPresence p(cls);
    ASSERT_TRUE(p.Claim());
    Inbox inbox(p);

    // This thread is blocked while the peer runs, so the peer must be able to find the window and
    // post to it without the owner's event loop answering. The message is picked up once WaitFor
    // runs the loop.
    EXPECT_EQ(RunPeer({QStringLiteral("exists"), cls, QString()}), 0);
    EXPECT_EQ(RunPeer({QStringLiteral("post"), cls, QString(), QStringLiteral("1")}), 0);
    ASSERT_TRUE(WaitFor([&] { return !inbox.got.empty(); }));
    EXPECT_EQ(inbox.got.front(), WindowMessage::Message306);

    {
        Peer second;
        // The braces around this peer end it before the release below; still running, it would
        // hold a claim of the class and the final "exists" would answer 0.
        ASSERT_TRUE(second.Start({QStringLiteral("claim"), cls, QString()}));
        EXPECT_EQ(second.ReadLine(), QStringLiteral("claimed 1"));
    }

    p.Release();
    EXPECT_EQ(RunPeer({QStringLiteral("exists"), cls, QString()}), 1);
    EXPECT_EQ(RunPeer({QStringLiteral("post"), cls, QString(), QStringLiteral("1")}), 1);
}

TEST(PresenceBetweenPrograms, ClaimOfADeadOwnerIsNotPresent)
{
    const QString cls = UniqueClass("stale");
    Peer peer;
    ASSERT_TRUE(peer.Start({QStringLiteral("claim"), cls, QStringLiteral("Vizirad")}));
    ASSERT_EQ(peer.ReadLine(), QStringLiteral("claimed 0"));
    const vz::WindowRef ref = vz::FindWindow(cls, QStringLiteral("Vizirad"));
    ASSERT_FALSE(ref.IsNull());

    peer.Process().kill();  // no chance to remove its socket
    ASSERT_TRUE(peer.Process().waitForFinished(10000));
    const QString path = ref.serverName;
    // Without the leftover file the checks below would pass for the wrong reason, as there would
    // be nothing to find.
    ASSERT_TRUE(QFileInfo::exists(path)) << "the dead owner's socket file is the case under test";

    // A socket file alone does not count as a window; there has to be a live owner behind it.
    EXPECT_FALSE(vz::WindowExists(cls));
    EXPECT_FALSE(vz::WindowExists(cls, QStringLiteral("Vizirad")));
    EXPECT_FALSE(vz::PostWindowMessage(ref, WindowMessage::Close));

    WindowPresence p(cls, QStringLiteral("Vizirad"));
    ASSERT_TRUE(p.Claim()) << p.ErrorText().toStdString();
    EXPECT_FALSE(p.WasTaken());
    EXPECT_EQ(p.Ref().serverName, ref.serverName);  // the stale name is taken over
    EXPECT_TRUE(vz::WindowExists(cls));
}

TEST(PresenceBetweenPrograms, AnotherUserCannotSeeTheWindow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other program as another user";
    const QString cls = UniqueClass("otheruser");
    WindowPresence p(cls);
    ASSERT_TRUE(p.Claim());
    // The control: the same question asked as this user is answered with yes, so the 1 below comes
    // from the change of user and not from a missing claim.
    EXPECT_EQ(RunPeer({QStringLiteral("exists"), cls, QString()}), 0);
    EXPECT_EQ(RunPeer({QStringLiteral("exists-as-nobody"), cls, QString()}), 1);
}

}  // namespace
