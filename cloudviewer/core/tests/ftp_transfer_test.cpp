// The transfer thread and its operations against a real local FTP server:
// uploads, folder downloads, the sweep over the ring, connect failures,
// login changes, stopping during a transfer, the limits on what the server
// sends, and the import and the editor writing the file a download replaces.
#include "cloudviewer/core/ftp_transfer.h"

#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_import.h"
#include "cloudviewer/core/cloud_log.h"
#include "local_ftp_server.h"
#include "platform/paths/paths.h"
#include "testsupport/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace vz;
using namespace vz::nimbra;
using vz::nimbra::test::LocalFtpServer;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void SetModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

int ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Waits (serving the event loop) until `done` holds; false once the case's
// limit less its margin has come.
bool WaitUntil(const std::function<bool()>& done)
{
    return vz::testsupport::WaitUntil(done, vz::testsupport::CaseLeftMs());
}

// Messages of the transfer; safe to fill from the transfer thread.
class Messages {
public:
    void Add(const QString& m)
    {
        std::lock_guard lock(mutex_);
        lines_.append(m);
    }
    QStringList Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(const QString& prefix) const
    {
        const QStringList all = Lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    int Count(const QString& prefix) const
    {
        const QStringList all = Lines();
        return int(std::count_if(all.begin(), all.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// The transfer's own lines as they are; others with their tag in front.
QString Tagged(const QString& tag, const QString& text)
{
    return tag == QString::fromUtf16(kSyncLogTag) ? text : tag + u':' + text;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
        ASSERT_TRUE(cloud.isValid());
    }
    std::unique_ptr<FtpTransfer> Make(const LocalFtpServer& srv, FtpLimits limits = {})
    {
        auto t = std::make_unique<FtpTransfer>(
            std::make_shared<InlineInvoker>(),
            [this](const QString& tag, const QString& m) { messages.Add(Tagged(tag, m)); },
            [this] { ++refreshes; }, limits);
        t->SetLogin(srv.Opts().user, srv.Opts().password, srv.Host());
        return t;
    }
    QString Local(const QString& rel) const { return JoinPath(cloud.path(), rel); }
    QString Remote(const QString& rel) const { return JoinPath(server.Root(), rel); }

    LocalFtpServer server;
    QTemporaryDir cloud;
    Messages messages;
    std::atomic<int> refreshes{0};
};

} // namespace

// The memory of names the disk cannot hold stays within its folders and its
// bytes however many and however long the names a server lists: the
// folders listed longest ago go first, and a name forgotten is logged
// again when listed again; one remembered is not.
TEST(UnstorableNamesMemory, StaysWithinItsFoldersAndBytes)
{
    // Names of a listing: count names of `length` characters, by tag.
    const auto names = [](int count, int length, const QString& tag) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << (tag + QString::number(i) + QString(length, u'x')).left(std::max(length, 8));
        return out;
    };
    struct Case {
        const char* what;
        int folders;   // listed one after another, each with its own names
        int count, length;
        int keptFolders;   // how many of the last listed are still known
    };
    const Case cases[] = {
        {"a few short names", 5, 10, 300, 5},
        {"more folders than kept", 40, 10, 300, UnstorableNames::kMaxFolders},
        {"long names in many folders", 32, 10000, 300, 0},
        {"one folder past the bound alone", 1, 10000, 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnstorableNames memory;
        for (int f = 0; f < c.folders; ++f) {
            const QStringList listed = names(c.count, c.length, QString::number(f) + u'-');
            EXPECT_EQ(memory.Listed("/cloud/f" + QString::number(f), listed), listed);
            EXPECT_LE(memory.Bytes(), UnstorableNames::kMaxBytes);
            EXPECT_LE(memory.Folders(), UnstorableNames::kMaxFolders);
        }
        // The last folder listed again: nothing new where it is known.
        const QString last = "/cloud/f" + QString::number(c.folders - 1);
        const QStringList again = names(c.count, c.length, QString::number(c.folders - 1) + u'-');
        const QStringList fresh = memory.Listed(last, again);
        if (c.keptFolders > 0) {
            EXPECT_TRUE(fresh.isEmpty()) << fresh.size();
            // A folder listed before those kept is forgotten.
            const QStringList first = names(c.count, c.length, QStringLiteral("0-"));
            EXPECT_EQ(memory.Listed("/cloud/f0", first).isEmpty(), c.keptFolders == c.folders);
        } else {
            EXPECT_LT(fresh.size(), again.size()) << "what fits is remembered";
        }
        EXPECT_LE(memory.Bytes(), UnstorableNames::kMaxBytes);
    }
    // An empty listing forgets its folder.
    UnstorableNames memory;
    memory.Listed("/cloud/a", {"n1"});
    memory.Listed("/cloud/a", {});
    EXPECT_EQ(memory.Folders(), 0);
    EXPECT_EQ(memory.Bytes(), 0);
    EXPECT_EQ(memory.Listed("/cloud/a", {"n1"}), QStringList{"n1"});
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bound counts the memory the names hold, not their characters: short
// names read out of longer lines (each standing in a block of its own line)
// fill one folder's memory up to the bound and no further.
TEST(UnstorableNamesMemory, TheBoundCountsTheMemoryHeld)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory held is measured by the address sanitizer's allocator";
#else
    UnstorableNames memory;
    const size_t before = __sanitizer_get_current_allocated_bytes();
    {
        QStringList listed;
        for (int i = 0; i < 120000; ++i) {
            // "Тек00042" as a listing line's name: the text of a line
            // with the rest of the line cut off.
            QString line = QStringLiteral("Тек%1 2015-06-19 12:00 6 %").arg(i, 5, 10, QLatin1Char('0'));
            line.reserve(120);
            line.truncate(8);
            listed << line;
        }
        const QStringList fresh = memory.Listed(QStringLiteral("/cloud/Ферма"), listed);
        EXPECT_EQ(fresh.size(), listed.size());
    }
    const qint64 held = qint64(__sanitizer_get_current_allocated_bytes()) - qint64(before);
    EXPECT_LE(memory.Bytes(), UnstorableNames::kMaxBytes);
    EXPECT_LE(held, memory.Bytes()) << "the count is below what is held";
    EXPECT_GT(held, memory.Bytes() / 2) << "the count is far above what is held";
#endif
}

TEST_F(Transfer, UploadMakesTheServerFolderAndPutsTheFile)
{
    auto t = Make(server);
    ASSERT_TRUE(t->ApplyLogin());
    EXPECT_EQ(messages.Lines(), QStringList{"Connect:" + server.Host() + "\\cloud"});

    WriteFile(Local(u"Ферма/2015/06/19.day"_qs), "Type=Nimbra cloud data\r\n12:00:00;1\r\n");
    bool changed = false;
    ASSERT_TRUE(t->FTPUpload(cloud.path(), u"Ферма\\2015\\06\\19.day"_qs, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadFile(Remote(u"Ферма/2015/06/19.day"_qs)), "Type=Nimbra cloud data\r\n12:00:00;1\r\n");
    QStringList lines = messages.Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("Fault ChangeDir-")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], u"Put:Ферма\\2015\\06\\19.day"_qs);

    // The folder is there now: no detour.
    messages.Clear();
    WriteFile(Local(u"Ферма/2015/06/20.day"_qs), "x");
    ASSERT_TRUE(t->FTPUpload(cloud.path(), u"Ферма\\2015\\06\\20.day"_qs, changed));
    EXPECT_EQ(messages.Lines(), QStringList{u"Put:Ферма\\2015\\06\\20.day"_qs});

    // A local file that is gone, and a path that would leave the folder.
    messages.Clear();
    EXPECT_FALSE(t->FTPUpload(cloud.path(), u"Ферма\\2015\\06\\gone.day"_qs, changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(messages.Has("Fault Put-"));
    EXPECT_FALSE(t->FTPUpload(cloud.path(), "..\\outside.day", changed));
    EXPECT_EQ(messages.Count("Fault Put-"), 2);
}

TEST_F(Transfer, DownloadFetchesWhatIsMissingOrNewer)
{
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-2);
    WriteFile(Remote("obj/2015/06/19.day"), "server19");
    WriteFile(Remote("obj/2015/06/20.day"), "server20");
    WriteFile(Remote("obj/2015/06/a..b"), "odd name");
    ASSERT_TRUE(QDir().mkpath(Remote("obj/2015/06/sub")));
    SetModified(Remote("obj/2015/06/19.day"), stamp);
    WriteFile(Local("obj/2015/06/19.day"), "local19");
    SetModified(Local("obj/2015/06/19.day"), stamp);   // the same time: a true copy

    auto t = Make(server);
    bool changed = false;
    // A file node stands for its folder.
    ASSERT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj\\2015\\06\\19.day", changed))
        << messages.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(changed);
    QStringList lines = messages.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Connect:"));
    EXPECT_EQ(lines[1], "Get list-4");
    lines = lines.mid(2);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"Create:\\obj\\2015\\06\\sub", "Fault Get2-'a..b' is no safe file name",
                                  "Get:\\obj\\2015\\06\\20.day", "Have true copy:\\obj\\2015\\06\\19.day"}));
    EXPECT_EQ(ReadFile(Local("obj/2015/06/19.day")), "local19");
    EXPECT_EQ(ReadFile(Local("obj/2015/06/20.day")), "server20");
    EXPECT_TRUE(DirectoryExists(Local("obj/2015/06/sub")));
    EXPECT_FALSE(QFileInfo::exists(Local("obj/2015/06/a..b")));

    // The server's copy of 19 becomes newer; 20 was fetched just now.
    SetModified(Remote("obj/2015/06/19.day"), stamp.addSecs(3600));
    messages.Clear();
    ASSERT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj\\2015\\06", changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(messages.Lines().contains("Get:\\obj\\2015\\06\\19.day"));
    EXPECT_TRUE(messages.Lines().contains("Have true copy:\\obj\\2015\\06\\20.day"));
    EXPECT_TRUE(messages.Lines().contains("Have true copy:\\obj\\2015\\06\\sub"));
    EXPECT_EQ(ReadFile(Local("obj/2015/06/19.day")), "server19");

    // A folder the server does not have.
    messages.Clear();
    EXPECT_FALSE(t->FTPDownloadFolder(cloud.path(), "\\nothing", changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(messages.Has("Fault List-"));
}

TEST_F(Transfer, ImportDuringADownloadLosesNoRecordAndUploadsTheWhole)
{
    // The server holds the download after its first piece until the import
    // has run: the import comes while the download is seen in progress.
    QTemporaryDir gate;
    LocalFtpServer::Options held;
    held.journal = JoinPath(gate.path(), "journal");
    held.hold = JoinPath(gate.path(), "hold");
    WriteFile(held.hold, "held");
    LocalFtpServer srv(held);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    const QString rel = "obj/2015/06/15.day";
    QByteArray serverCopy = "Type=Nimbra cloud data\r\nLocal=obj\r\nUnit=C\r\nBaseDate=15.06.2015\r\n";
    for (int s = 1; s < 9000; ++s)
        serverCopy += QStringLiteral("%1:%2:%3;%4\r\n")
                          .arg(s / 3600)
                          .arg(s / 60 % 60, 2, 10, QChar('0'))
                          .arg(s % 60, 2, 10, QChar('0'))
                          .arg(s % 7)
                          .toLatin1();
    WriteFile(JoinPath(srv.Root(), rel), serverCopy);
    WriteFile(Local(rel), "Type=Nimbra cloud data\r\nLocal=obj\r\nUnit=C\r\nBaseDate=15.06.2015\r\n0:00:00;3\r\n");
    SetModified(Local(rel), QDateTime::currentDateTimeUtc().addDays(-3));

    // Vizirad hands over one record for the same day file.
    QTemporaryDir program;
    WriteFile(JoinPath(program.path(), "web/Cloud.dat"),
              "15.06.2015 23:59:59\r\nobj\r\n42\r\nC\r\nday\r\n");
    CloudLog log;
    FtpRing ring;
    CloudImport import(program.path(), {&log, &ring});

    auto t = Make(srv);
    t->Start();
    t->QueueFTPRound(nullptr, cloud.path(), "\\obj\\2015\\06", false);
    // The server's copy is on its way, held after its first piece.
    const auto journal = [&] {
        QFile f(held.journal);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(WaitUntil([&] { return journal().contains("HELD 15.day") || messages.Has("Fault"); }))
        << journal().toStdString();
    ASSERT_FALSE(messages.Has("Get:")) << "the download ended before the import";
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 1) << log.Lines().join(u'\n').toStdString();
    ASSERT_TRUE(QFile::remove(held.hold));
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("Get:") || messages.Has("Fault"); }));
    EXPECT_TRUE(t->Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
    EXPECT_FALSE(messages.Has("Fault")) << messages.Lines().join(u'\n').toStdString();

    // Both the server's records and the one filed meanwhile are here. The
    // record the local copy held before, which the server's newer copy does
    // not hold, goes as it goes with a download that nothing meets.
    const QByteArray here = ReadFile(Local(rel));
    EXPECT_EQ(here, serverCopy + "23:59:59;42\r\n");
    EXPECT_EQ(QDir(Local("obj/2015/06")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The upload the import asked for puts the whole over the server's copy.
    std::optional<FtpRound> job;
    for (int slot = 0; slot < FtpRing::kSlots && !job; ++slot)
        job = ring.Begin(slot);
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(job->put);
    auto up = Make(srv);
    bool changed = false;
    ASSERT_TRUE(up->FTPUpload(job->rootDir, job->relPath, changed)) << messages.Lines().join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(JoinPath(srv.Root(), rel)), here);
}

TEST_F(Transfer, SweepWorksTheRingAndRefreshesTheTreeOnce)
{
    auto t = Make(server);
    WriteFile(Local("a/x.day"), "x");
    WriteFile(Remote("b/y.day"), "y");
    EXPECT_EQ(t->QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true), "FTP Query a\\x.day");
    EXPECT_EQ(t->QueueFTPRound(nullptr, cloud.path(), "\\b", false), "FTP Query \\b");
    EXPECT_EQ(t->QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true), "FTP wait:a\\x.day");
    EXPECT_TRUE(t->Sweep());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(t->Ring().ActiveCount(), 0);
    EXPECT_EQ(ReadFile(Remote("a/x.day")), "x");
    EXPECT_EQ(ReadFile(Local("b/y.day")), "y");
    EXPECT_FALSE(t->Sweep());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(Transfer, ServerDownIsLoggedEveryFifthTryAndTheJobIsDropped)
{
    auto t = Make(server);
    t->SetLogin("cloud", "pw", QStringLiteral("127.0.0.1:%1").arg(ClosedPort()));
    WriteFile(Local("a/x.day"), "x");
    t->QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true);
    for (int sweep = 1; sweep <= 4; ++sweep) {
        EXPECT_FALSE(t->Sweep());
        EXPECT_EQ(t->Ring().ActiveCount(), sweep < 4 ? 1 : 0) << sweep;
    }
    ASSERT_EQ(messages.Lines().size(), 1);
    EXPECT_TRUE(messages.Lines()[0].startsWith("Fault Connect-1-")) << messages.Lines()[0].toStdString();
    EXPECT_FALSE(t->FTPConnect());
    EXPECT_FALSE(t->FTPConnect());
    EXPECT_EQ(t->ConnectFailures(), 6);
    ASSERT_EQ(messages.Lines().size(), 2);
    EXPECT_TRUE(messages.Lines()[1].startsWith("Fault Connect-6-"));
    EXPECT_EQ(refreshes, 0);
}

TEST_F(Transfer, WrongPasswordNeverShowsThePassword)
{
    auto t = Make(server);
    t->SetLogin(server.Opts().user, "Not-The-Password-77", server.Host());
    EXPECT_FALSE(t->ApplyLogin());
    ASSERT_EQ(messages.Lines().size(), 1);
    EXPECT_TRUE(messages.Lines()[0].startsWith("Fault Connect-1-"));
    EXPECT_FALSE(messages.Lines()[0].contains("Not-The-Password-77"));
    EXPECT_FALSE(messages.Lines()[0].contains(server.Opts().password));

    t->SetLogin(server.Opts().user, server.Opts().password, server.Host());
    EXPECT_TRUE(t->ApplyLogin());
    EXPECT_EQ(t->ConnectFailures(), 0);
    for (const QString& line : messages.Lines())
        EXPECT_FALSE(line.contains(server.Opts().password)) << line.toStdString();
}

TEST_F(Transfer, EmptyHostFailsEveryJobSilently)
{
    auto t = Make(server);
    t->SetLogin("cloud", "pw", "");
    EXPECT_FALSE(t->ApplyLogin());
    t->QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true);
    for (int sweep = 0; sweep < 4; ++sweep)
        t->Sweep();
    EXPECT_EQ(t->Ring().ActiveCount(), 0);
    EXPECT_TRUE(messages.Lines().isEmpty());
}

TEST_F(Transfer, ThreadReachesTheMainThreadThroughTheQueuedInvoker)
{
    QObject receiver;
    CloudLog log;
    const QThread* refreshThread = nullptr;
    FtpTransfer t(std::make_shared<QueuedInvoker>(&receiver),
                  [&log](const QString& tag, const QString& m) { log.AddLog(tag, m); },
                  [&refreshThread] { refreshThread = QThread::currentThread(); });
    t.SetLogin(server.Opts().user, server.Opts().password, server.Host());
    ASSERT_TRUE(t.ApplyLogin());   // from the main thread: logged at once
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].contains(":Synx:Connect:"));

    WriteFile(Local("a/x.day"), "x");
    t.Start();
    t.QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true);
    ASSERT_TRUE(WaitUntil([&] { return refreshThread != nullptr; }));
    EXPECT_EQ(refreshThread, QThread::currentThread());
    EXPECT_TRUE(log.Lines().last().endsWith(":Synx:Put:a\\x.day"));
    EXPECT_EQ(ReadFile(Remote("a/x.day")), "x");
    EXPECT_TRUE(t.Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
}

TEST_F(Transfer, LoginChangeWaitsForTheRunningTransfer)
{
    LocalFtpServer::Options slow;
    slow.rate = 16 * 1024;
    LocalFtpServer srv(slow);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    QByteArray payload(64 * 1024, 'p');
    WriteFile(JoinPath(srv.Root(), "obj/f.day"), payload);

    auto t = Make(srv);
    t->Start();
    t->QueueFTPRound(nullptr, cloud.path(), "\\obj", false);
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("Get list-"); }));
    t->SetLogin(slow.user, slow.password, srv.Host());
    EXPECT_FALSE(t->ApplyLogin());   // the transfer is not cut
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("Get:") || messages.Has("Fault"); }));
    EXPECT_TRUE(messages.Has("Get:\\obj\\f.day")) << messages.Lines().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Local("obj/f.day")), payload);

    // The next job logs in anew.
    t->QueueFTPRound(nullptr, cloud.path(), "\\obj", false);
    ASSERT_TRUE(WaitUntil([&] { return messages.Count("Connect:") == 2; }));
    EXPECT_TRUE(t->Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
}

TEST_F(Transfer, StopCancelsRunningTransfersAndKeepsTheLocalCopy)
{
    LocalFtpServer::Options slow;
    slow.rate = 16 * 1024;   // the files below would take minutes
    LocalFtpServer srv(slow);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    const QByteArray big(4 * 1024 * 1024, 'b');

    for (const bool put : {false, true}) {
        SCOPED_TRACE(put ? "upload" : "download");
        messages.Clear();
        const QString folder = put ? "up" : "down";
        if (put) {
            WriteFile(Local(folder + "/big.day"), big);
            ASSERT_TRUE(QDir().mkpath(JoinPath(srv.Root(), folder)));
        } else {
            WriteFile(JoinPath(srv.Root(), folder + "/big.day"), big);
            WriteFile(Local(folder + "/big.day"), "old");
            SetModified(Local(folder + "/big.day"), QDateTime::currentDateTimeUtc().addDays(-3));
        }
        auto t = Make(srv);
        t->Start();
        t->QueueFTPRound(nullptr, cloud.path(), put ? folder + "\\big.day" : "\\" + folder, put);
        ASSERT_TRUE(WaitUntil([&] { return messages.Has(put ? "Connect:" : "Get list-"); }));
        QThread::msleep(300);   // well inside the transfer
        EXPECT_FALSE(messages.Has("Fault")) << messages.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(t->Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
        EXPECT_FALSE(messages.Has("Get:"));
        EXPECT_FALSE(messages.Has("Put:"));
        if (!put) {
            EXPECT_EQ(ReadFile(Local(folder + "/big.day")), "old");
            EXPECT_EQ(QDir(Local(folder)).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
        EXPECT_EQ(ReadFile(Local(folder + "/big.day")).size(), put ? big.size() : 3);
    }
}

TEST_F(Transfer, StopDoesNotWaitForAServerThatNeverAnswers)
{
    // It accepts the connection and then says nothing at all.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto t = Make(server);
    t->SetLogin("cloud", "pw", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    WriteFile(Local("a/x.day"), "x");
    t->Start();
    t->QueueFTPRound(nullptr, cloud.path(), "a\\x.day", true);
    ASSERT_TRUE(silent.waitForNewConnection(vz::testsupport::CaseLeftMs()));
    EXPECT_TRUE(t->Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
    EXPECT_TRUE(messages.Lines().isEmpty());
}

namespace {

const QByteArray kDayHeader = "Type=Nimbra cloud data\r\nLocal=obj\r\nUnit=C\r\nBaseDate=15.06.2015\r\n";

// A record line of a day file at second `s` of the day.
QByteArray DayRecord(int s, int value)
{
    return QStringLiteral("%1:%2:%3;%4")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'))
        .arg(value)
        .toLatin1();
}

// How often each line stands in `file`, and each value (the text after the
// ";") of its records.
struct Tally {
    explicit Tally(const QByteArray& file)
    {
        for (QByteArray l : file.split('\n')) {
            if (l.endsWith('\r'))
                l.chop(1);
            ++lines[l];
            if (const qsizetype semi = l.indexOf(';'); semi >= 0)
                ++values[l.mid(semi + 1)];
        }
    }
    int Line(const QByteArray& line) const { return lines.value(line); }
    int Value(int value) const { return values.value(QByteArray::number(value)); }
    QHash<QByteArray, int> lines;
    QHash<QByteArray, int> values;
};

void AppendHandOver(const QString& programDir, int second, int value)
{
    const QString path = JoinPath(programDir, "web/Cloud.dat");
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(QStringLiteral("15.06.2015 %1:%2:%3\r\nobj\r\n%4\r\nC\r\nday\r\n")
                .arg(second / 3600)
                .arg(second / 60 % 60, 2, 10, QChar('0'))
                .arg(second % 60, 2, 10, QChar('0'))
                .arg(value)
                .toLatin1());
}

} // namespace

// The thread hands its log lines to the main thread and waits there, as in
// the program; the import in the main thread files records into the file
// the thread is putting in place, again and again while the download runs.
// Neither may wait for the other for good, and no record is lost or doubled.
TEST_F(Transfer, DownloadAndImportOfOneFileWithTheBlockingHandOverFinishAndKeepEveryRecordOnce)
{
    // The copy takes about half a second: the import files many records
    // while it is on its way and while it is put in place.
    LocalFtpServer::Options paced;
    paced.rate = 50 * 1024;
    LocalFtpServer srv(paced);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    const QString rel = "obj/2015/06/15.day";
    QTemporaryDir program;
    CloudLog log;
    FtpRing ring;   // the import's uploads are not run here
    CloudImport import(program.path(), {&log, &ring});
    import.retryDelayMs = 0;

    QObject receiver;
    Messages lines;
    FtpTransfer t(std::make_shared<QueuedInvoker>(&receiver),
                  [&lines](const QString& tag, const QString& m) { lines.Add(Tagged(tag, m)); }, {});
    t.SetLogin(paced.user, paced.password, srv.Host());
    t.Start();

    int value = 100000;   // every imported record has a value of its own
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        lines.Clear();
        QByteArray serverCopy = kDayHeader;
        for (int s = 0; s < 1500; ++s)
            serverCopy += DayRecord(s, s % 7) + "\r\n";
        WriteFile(JoinPath(srv.Root(), rel), serverCopy);
        SetModified(JoinPath(srv.Root(), rel), QDateTime::currentDateTimeUtc().addDays(1));   // always the newer
        WriteFile(Local(rel), kDayHeader + DayRecord(0, 0) + "\r\n");
        SetModified(Local(rel), QDateTime::currentDateTimeUtc().addDays(-3));

        t.QueueFTPRound(nullptr, cloud.path(), "\\obj\\2015\\06", false);
        ASSERT_TRUE(WaitUntil([&] { return lines.Has("Get list-"); }))
            << lines.Lines().join(u'\n').toStdString();
        // Import while the copy comes and is put in place.
        const int first = value;
        while (!lines.Has("Get:") && !lines.Has("Fault") && value - first < 20000) {
            AppendHandOver(program.path(), 40000 + value - first, value);
            ASSERT_EQ(import.PreCloud(cloud.path()).filed, 1) << log.Lines().join(u'\n').toStdString();
            ++value;
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(lines.Has("Get:")) << lines.Lines().join(u'\n').toStdString();

        const Tally here(ReadFile(Local(rel)));
        for (int s = 0; s < 1500; ++s)
            ASSERT_EQ(here.Line(DayRecord(s, s % 7)), 1) << s;
        for (int v = first; v < value; ++v)
            ASSERT_EQ(here.Value(v), 1) << v;
        EXPECT_FALSE(QFileInfo::exists(DownloadSideFile(Local(rel))));
    }
    EXPECT_TRUE(t.Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
}

// The operator saves the data editor while the server's copy of the file
// is on its way, and once after it arrived: the edits (a changed value, a
// record cleared, a new one) and the downloaded records are all there,
// each once.
TEST_F(Transfer, EditorSaveDuringOrAfterADownloadKeepsTheEditAndTheDownloadedRecordsOnce)
{
    LocalFtpServer::Options slow;
    slow.rate = 12 * 1024;   // the copy below takes about seven seconds, room for a loaded machine
    LocalFtpServer srv(slow);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    const QString rel = "obj/2015/06/15.day";
    const QByteArray cleared = DayRecord(1, 3), changedFrom = DayRecord(2, 5), changedTo = DayRecord(2, 6),
                     kept = DayRecord(3, 8), added = DayRecord(86000, 9);

    for (const bool during : {true, false}) {
        SCOPED_TRACE(during ? "during" : "after");
        messages.Clear();
        QByteArray serverCopy = kDayHeader + cleared + "\r\n" + changedFrom + "\r\n" + kept + "\r\n";
        for (int s = 10; s < 4000; ++s)
            serverCopy += DayRecord(s, s % 7) + "\r\n";
        WriteFile(JoinPath(srv.Root(), rel), serverCopy);
        SetModified(JoinPath(srv.Root(), rel), QDateTime::currentDateTimeUtc().addDays(1));
        WriteFile(Local(rel), kDayHeader + cleared + "\r\n" + changedFrom + "\r\n" + kept + "\r\n");
        SetModified(Local(rel), QDateTime::currentDateTimeUtc().addDays(-3));

        DataDocument doc;
        ASSERT_TRUE(doc.Open(cloud.path(), "obj\\2015\\06\\15.day"));
        ASSERT_EQ(doc.rows.size(), 3u);
        doc.rows[0].value.clear();   // a row without a value is not written
        doc.rows[1].value = "6";
        doc.rows.push_back({"15.06.2015", "23:53:20", "9"});

        auto t = Make(srv);
        if (during) {
            t->Start();
            t->QueueFTPRound(nullptr, cloud.path(), "\\obj\\2015\\06", false);
            ASSERT_TRUE(WaitUntil([&] { return messages.Has("Get list-"); }));
            QThread::msleep(300);
            ASSERT_FALSE(messages.Has("Get:")) << "the download ended before the save";
            QString error;
            ASSERT_TRUE(doc.Save(&error)) << error.toStdString();
            ASSERT_TRUE(WaitUntil([&] { return messages.Has("Get:") || messages.Has("Fault"); }));
            EXPECT_TRUE(t->Stop(std::chrono::milliseconds(vz::testsupport::CaseLeftMs())));
            EXPECT_TRUE(messages.Has("Get:\\obj\\2015\\06\\15.day (merged"))
                << messages.Lines().join(u'\n').toStdString();
        } else {
            bool changed = false;
            ASSERT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj\\2015\\06", changed));
            ASSERT_TRUE(messages.Has("Get:\\obj\\2015\\06\\15.day")) << messages.Lines().join(u'\n').toStdString();
            QString error;
            ASSERT_TRUE(doc.Save(&error)) << error.toStdString();
        }

        const Tally here(ReadFile(Local(rel)));
        EXPECT_EQ(here.Line(cleared), 0);
        EXPECT_EQ(here.Line(changedFrom), 0);
        EXPECT_EQ(here.Line(changedTo), 1);
        EXPECT_EQ(here.Line(kept), 1);
        EXPECT_EQ(here.Line(added), 1);
        for (int s = 10; s < 4000; ++s)
            ASSERT_EQ(here.Line(DayRecord(s, s % 7)), 1) << s;
        EXPECT_EQ(QDir(Local("obj/2015/06")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// A hostile server: a folder listing far longer than the limits, and a
// file larger than the download cap. Each is refused with a line under
// "ApplEvents" that names the server, and no more than the limit (and one
// piece of the transfer) comes in.
TEST_F(Transfer, ListingsAndFilesBeyondTheLimitsAreRefusedAndLogged)
{
    constexpr qint64 kPiece = 16 * 1024;   // what libcurl hands over at most at once
    for (int i = 0; i < 3000; ++i)
        WriteFile(Remote(QStringLiteral("big/file-with-a-long-name-%1.day").arg(i)), "x");
    for (int i = 0; i < 150; ++i)
        WriteFile(Remote(QStringLiteral("many/%1.day").arg(i)), "x");
    const QByteArray huge(1024 * 1024, 'h');
    WriteFile(Remote("obj/huge.day"), huge);
    WriteFile(Remote("obj/small.day"), QByteArray(60 * 1024, 's'));
    WriteFile(Local("obj/huge.day"), "old");
    SetModified(Local("obj/huge.day"), QDateTime::currentDateTimeUtc().addDays(-3));

    FtpLimits limits;
    limits.maxListingBytes = 32 * 1024;
    limits.maxListingItems = 100;
    limits.maxFileBytes = 64 * 1024;
    const QString refusal = "ApplEvents:FTP " + server.Host() + ": refused ";

    FtpLimits manyItems = limits;
    manyItems.maxListingItems = 10000;
    struct Case {
        const char* folder;
        FtpLimits limits;
        const char* message;
    };
    const Case cases[] = {
        {"big", manyItems, "the listing of \\big: the listing is larger than 32768 bytes"},
        {"many", limits, "the listing of \\many: the listing has more than 100 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        messages.Clear();
        auto t = Make(server, c.limits);
        bool changed = false;
        EXPECT_FALSE(t->FTPDownloadFolder(cloud.path(), QStringLiteral("\\") + c.folder, changed));
        EXPECT_FALSE(changed);
        EXPECT_TRUE(messages.Lines().contains(refusal + c.message)) << messages.Lines().join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Local(c.folder)));

        FtpClient client;
        client.SetLogin(server.Opts().user, server.Opts().password, server.Host());
        client.SetLimits(c.limits);
        std::vector<FtpItem> items;
        int lines = 0;
        QString error;
        EXPECT_FALSE(client.List({c.folder}, items, lines, &error));
        EXPECT_TRUE(client.LimitExceeded());
        EXPECT_TRUE(items.empty());
        EXPECT_LE(client.BytesReceived(), c.limits.maxListingBytes + kPiece);
    }

    // The folder lists; the file beyond the cap is refused, the one below it comes.
    messages.Clear();
    auto t = Make(server, limits);
    bool changed = false;
    EXPECT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj", changed));
    EXPECT_TRUE(messages.Lines().contains(refusal + "\\obj\\huge.day: the file is larger than 65536 bytes"))
        << messages.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(messages.Has("Get:\\obj\\small.day"));
    EXPECT_EQ(ReadFile(Local("obj/huge.day")), "old");
    EXPECT_EQ(ReadFile(Local("obj/small.day")).size(), 60 * 1024);
    EXPECT_EQ(QDir(Local("obj")).entryList(QDir::Files | QDir::Hidden).size(), 2);

    FtpClient client;
    client.SetLogin(server.Opts().user, server.Opts().password, server.Host());
    client.SetLimits(limits);
    QString error;
    EXPECT_FALSE(client.Get({"obj"}, "huge.day", Local("obj/direct.day"), &error));
    EXPECT_TRUE(client.LimitExceeded());
    EXPECT_LE(client.BytesReceived(), limits.maxFileBytes + kPiece);
    EXPECT_FALSE(QFileInfo::exists(Local("obj/direct.day")));
}

// What the module's writer refuses to replace, a download does not replace
// either: a read-only file, or something that is no file.
TEST_F(Transfer, DownloadLeavesAFileTheWriterRefuses)
{
    WriteFile(Remote("obj/ro.day"), "server");
    WriteFile(Remote("obj/pipe.day"), "server");
    WriteFile(Local("obj/ro.day"), "local");
    SetModified(Local("obj/ro.day"), QDateTime::currentDateTimeUtc().addDays(-3));
    ASSERT_TRUE(QFile::setPermissions(Local("obj/ro.day"), QFileDevice::ReadOwner));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Local("obj/pipe.day")).constData(), 0600), 0);

    auto t = Make(server);
    bool changed = false;
    EXPECT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj", changed));
    EXPECT_FALSE(messages.Has("Get:\\obj\\pipe.day")) << messages.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(messages.Has("Fault Get2-Kept: Cannot write " + Local("obj/pipe.day") + ": not a file"))
        << messages.Lines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo(Local("obj/pipe.day")).isFile());
    // The superuser may write any file: the writer takes it as writable then.
    if (::geteuid() != 0) {
        EXPECT_TRUE(messages.Has("Fault Get2-Kept: Cannot write " + Local("obj/ro.day") + ": the file is read-only"));
        EXPECT_FALSE(messages.Has("Get:\\obj\\ro.day"));
        EXPECT_EQ(ReadFile(Local("obj/ro.day")), "local");
    }
    EXPECT_EQ(QDir(Local("obj")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A server that keeps sending, however slowly, is cut off at the time limit
// of the request (the limits are short here; the program's are minutes) and
// the cut is logged. What was there stays.
TEST_F(Transfer, SlowServerIsCutOffAtTheTimeLimitOfTheRequest)
{
    const QByteArray content(4096, 'c');
    FtpLimits limits;
    limits.requestSeconds = 2;
    limits.fileSeconds = 1;
    limits.maxFileBytes = 4096;
    limits.minBytesPerSecond = 4096;   // a file: 1 s + 4096 bytes at 4096 bytes/s
    const QString refusal = "ApplEvents:FTP %1: refused ";

    struct Case {
        const char* what;
        int rate;       // bytes per second of every transfer
        int fileRate;   // bytes per second of file downloads alone
        std::function<bool(FtpTransfer&)> run;
        bool ok;
        QString message;
    };
    const Case cases[] = {
        {"listing at 2 bytes/s", 2, 0,
         [&](FtpTransfer& t) {
             bool changed = false;
             return t.FTPDownloadFolder(cloud.path(), "\\obj", changed);
         },
         false, refusal + "the listing of \\obj: the listing took longer than 2 s"},
        {"file at 2 bytes/s", 0, 2,
         [&](FtpTransfer& t) {
             bool changed = false;
             return t.FTPDownloadFolder(cloud.path(), "\\obj", changed);
         },
         true, refusal + "\\obj\\a.day: the file took longer than 2 s"},
        {"upload at 2 bytes/s", 2, 0,
         [&](FtpTransfer& t) {
             bool changed = false;
             return t.FTPUpload(cloud.path(), "up\\b.day", changed);
         },
         false, "Fault Put-the upload took longer than 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        LocalFtpServer::Options slow;
        slow.rate = c.rate;
        slow.fileRate = c.fileRate;
        LocalFtpServer srv(slow);
        ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
        WriteFile(JoinPath(srv.Root(), "obj/a.day"), content);
        ASSERT_TRUE(QDir().mkpath(JoinPath(srv.Root(), "up")));
        WriteFile(Local("obj/a.day"), "old");
        SetModified(Local("obj/a.day"), QDateTime::currentDateTimeUtc().addDays(-3));
        WriteFile(Local("up/b.day"), content);

        auto t = Make(srv, limits);
        EXPECT_EQ(c.run(*t), c.ok);
        const QString expected = c.message.contains("%1") ? c.message.arg(srv.Host()) : c.message;
        EXPECT_TRUE(messages.Lines().contains(expected))
            << messages.Lines().join(u'\n').toStdString();
        EXPECT_FALSE(messages.Has("Get:"));
        EXPECT_FALSE(messages.Has("Put:"));
        EXPECT_EQ(ReadFile(Local("obj/a.day")), "old");
        EXPECT_EQ(QDir(Local("obj")).entryList(QDir::Files | QDir::Hidden).size(), 1);
        EXPECT_NE(ReadFile(JoinPath(srv.Root(), "up/b.day")), content);
        // The session cut in the middle is not used again: the next request logs in afresh.
        EXPECT_TRUE(t->FTPConnect());
    }
}

// What one pass over the ring may do on the disk: bytes fetched, free space
// left, folders made. A folder beyond it stops there, says so once, and
// goes on at the next pass.
TEST_F(Transfer, DownloadsStopAtTheBudgetOfThePass)
{
    for (int i = 0; i < 10; ++i)
        WriteFile(Remote(QStringLiteral("many/%1.day").arg(i)), QByteArray(30 * 1024, char('a' + i)));
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(QDir().mkpath(Remote(QStringLiteral("deep/d%1").arg(i))));
    auto files = [&](const QString& rel) { return QDir(Local(rel)).entryList(QDir::Files | QDir::Hidden).size(); };
    auto folders = [&](const QString& rel) {
        return QDir(Local(rel)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };

    FtpLimits limits;
    limits.maxBytesPerPass = 100 * 1024;
    limits.maxFoldersPerPass = 10;
    auto t = Make(server, limits);
    const QString budget = "ApplEvents:FTP " + server.Host() + ": refused \\many\\";
    // Each pass of the ring: 4 files of 30 KB reach the budget of 100 KB.
    for (const int expected : {4, 8, 10}) {
        SCOPED_TRACE(expected);
        messages.Clear();
        t->QueueFTPRound(nullptr, cloud.path(), "\\many", false);
        t->Sweep();
        EXPECT_EQ(files("many"), expected);
        EXPECT_EQ(messages.Count("Get:"), expected == 10 ? 2 : 4);
        EXPECT_EQ(messages.Count(budget), expected == 10 ? 0 : 1) << messages.Lines().join(u'\n').toStdString();
        if (expected < 10) {
            EXPECT_TRUE(messages.Lines().last().endsWith(
                "and the rest of \\many: this pass has fetched 122880 bytes, as much as one pass may"))
                << messages.Lines().last().toStdString();
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ReadFile(Local(QStringLiteral("many/%1.day").arg(i))), QByteArray(30 * 1024, char('a' + i)));

    // Folders: ten a pass.
    for (const int expected : {10, 20, 25}) {
        SCOPED_TRACE(expected);
        messages.Clear();
        t->QueueFTPRound(nullptr, cloud.path(), "\\deep", false);
        t->Sweep();
        EXPECT_EQ(folders("deep"), expected);
        EXPECT_EQ(messages.Count("ApplEvents:FTP " + server.Host() + ": refused to make \\deep\\d"),
                  expected == 25 ? 0 : 1)
            << messages.Lines().join(u'\n').toStdString();
    }

    // A disk without room for the largest file and the reserve gets no download.
    WriteFile(Remote("full/a.day"), "x");
    FtpLimits full;
    full.minFreeBytes = qint64(1) << 60;
    auto f = Make(server, full);
    messages.Clear();
    bool changed = false;
    EXPECT_TRUE(f->FTPDownloadFolder(cloud.path(), "\\full", changed));
    EXPECT_EQ(files("full"), 0);
    EXPECT_TRUE(messages.Has("ApplEvents:FTP " + server.Host() + ": refused \\full\\a.day and the rest of \\full: the disk has "))
        << messages.Lines().join(u'\n').toStdString();
}

// A name longer than this disk takes is refused before its download and
// logged once; names up to the limit come, also where the side file's name
// would pass it.
TEST_F(Transfer, NamesThisDiskCannotHoldAreRefusedBeforeTheirDownload)
{
    const int nameMax = LocalNameMax(cloud.path());
    ASSERT_EQ(nameMax, 255) << "the cases below are made for a limit of 255 bytes";
    const QString cyrillic = QString(246, QChar(0x0422)) + ".day";   // 250 characters, 496 bytes
    const QString ascii = QString(252, u'x') + ".day";                // 256 bytes
    const QString fits250 = QString(246, u'b') + ".day";
    const QString fits255 = QString(251, u'c') + ".day";
    QTemporaryDir journalDir;
    LocalFtpServer::Options options;
    options.aliases = {{"long1.day", cyrillic}, {"long2.day", ascii}};
    options.journal = journalDir.filePath("retr.txt");
    LocalFtpServer srv(options);
    ASSERT_TRUE(srv.Ok()) << srv.Error().toStdString();
    WriteFile(JoinPath(srv.Root(), "obj/long1.day"), "never fetched");
    WriteFile(JoinPath(srv.Root(), "obj/long2.day"), "never fetched");
    WriteFile(JoinPath(srv.Root(), "obj/" + fits250), "250");
    WriteFile(JoinPath(srv.Root(), "obj/" + fits255), "255");

    auto t = Make(srv);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        bool changed = false;
        EXPECT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj", changed));
    }
    // One line for both, naming the first the server listed.
    const QString where = ", a name in " + QDir::toNativeSeparators(Local("obj")) + " may have 255 (and 1 more such names)";
    const QStringList refused{"Fault Get2-'\\obj\\" + cyrillic + "' cannot be stored here: 496 bytes" + where,
                              "Fault Get2-'\\obj\\" + ascii + "' cannot be stored here: 256 bytes" + where};
    EXPECT_EQ(messages.Count("Fault"), 1) << messages.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(messages.Lines().contains(refused[0]) || messages.Lines().contains(refused[1]))
        << messages.Lines().join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(Local("obj/" + fits250)), "250");
    EXPECT_EQ(ReadFile(Local("obj/" + fits255)), "255");
    EXPECT_EQ(QDir(Local("obj")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    // The server was never asked for the two.
    QFile journal(options.journal);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    QStringList asked = QString::fromUtf8(journal.readAll()).split(u'\n', Qt::SkipEmptyParts);
    asked.sort();
    EXPECT_EQ(asked, QStringList({"RETR " + fits250, "RETR " + fits255}));

    // What is remembered of such names is the folder's current listing: a
    // name the server no longer lists is forgotten, and logged again when
    // it comes back.
    ASSERT_TRUE(QFile::remove(JoinPath(srv.Root(), "obj/long1.day")));
    messages.Clear();
    bool changed = false;
    EXPECT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj", changed));
    EXPECT_EQ(messages.Count("Fault"), 0) << messages.Lines().join(u'\n').toStdString();
    WriteFile(JoinPath(srv.Root(), "obj/long1.day"), "never fetched");
    EXPECT_TRUE(t->FTPDownloadFolder(cloud.path(), "\\obj", changed));
    EXPECT_EQ(messages.Lines().filter("Fault").join(u'\n'),
              "Fault Get2-'\\obj\\" + cyrillic + "' cannot be stored here: 496 bytes, a name in "
                  + QDir::toNativeSeparators(Local("obj")) + " may have 255");
}
