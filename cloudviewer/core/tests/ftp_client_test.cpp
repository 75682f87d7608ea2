// The FTP client: listing parsers, host check, and requests against a real
// local FTP server.
#include "cloudviewer/core/ftp_client.h"

#include "local_ftp_server.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;
using vz::nimbra::test::LocalFtpServer;

namespace {

QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// An ASSERT in here ends only this helper, not the test that calls it. The bytes are on disk once
// it returns, because the QFile closes as it goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    // Port 0 lets the system choose a free port. Its number has to be read before close(), as a
    // closed QTcpServer reports port 0.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Fact names and types are read in any letter case, and a fraction of a second is dropped. The
// name is all that follows the first blank, with its own blanks and semicolons. The entries for
// the folder itself and its parent give no item, nor does a line without a blank. A type that is
// not known counts as a file, and an unreadable time leaves the date empty without rejecting the
// line.
TEST(FtpListing, MlsdLines)
{
    struct Case {
        const char* line;
        bool entry;
        const char* name;
        bool folder;
        QDateTime modified;
    } cases[] = {
        {"type=file;size=12;modify=20150619123005; 19.day", true, "19.day", false, Utc(2015, 6, 19, 12, 30, 5)},
        {"Type=DIR;Modify=20150619123005.123;perm=el; 06", true, "06", true, Utc(2015, 6, 19, 12, 30, 5)},
        {"type=file;size=1; name with  blanks;x", true, "name with  blanks;x", false, {}},
        {"type=file; ../../etc/passwd", true, "../../etc/passwd", false, {}},   // refused later, by the caller
        {"type=cdir;modify=20150619123005; .", false, "", false, {}},
        {"type=pdir;modify=20150619123005; ..", false, "", false, {}},
        {"type=OS.unix=slink:/x; link", true, "link", false, {}},
        {"type=file;modify=garbage; f", true, "f", false, {}},
        {"noblank", false, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto item = FtpClient::ParseMlsdLine(QString::fromUtf8(c.line));
        // This has to stop the test on a mismatch, since the lines below dereference the optional.
        ASSERT_EQ(item.has_value(), c.entry);
        if (!c.entry)
            continue;
        EXPECT_EQ(item->name, QString::fromUtf8(c.name));
        EXPECT_EQ(item->folder, c.folder);
        EXPECT_EQ(item->modified, c.modified);
    }
}

// Covers Unix style lines, with or without a group column, and DOS style lines with two or four
// digit years. On the 12-hour clock 12:30PM is 12:30 and 12:05AM is 00:05. A link keeps its own
// name, loses the " -> target" part and counts as a file.
TEST(FtpListing, ListLines)
{
    // Unix lines of recent files carry no year, so the parser derives it from this moment. Seen
    // from 20 June 2015, "Jun 19 12:30" is in 2015, but "Dec 31 23:59" would lie in the future and
    // so becomes 2014.
    const QDateTime now = Utc(2015, 6, 20, 10, 0);
    struct Case {
        const char* line;
        bool entry;
        const char* name;
        bool folder;
        QDateTime modified;
    } cases[] = {
        {"-rw-r--r--   1 owner group   1234 Jun 19 12:30 19.day", true, "19.day", false, Utc(2015, 6, 19, 12, 30)},
        {"drwxr-xr-x   2 owner group   4096 Dec 31 23:59 old", true, "old", true, Utc(2014, 12, 31, 23, 59)},
        {"-rw-r--r--   1 owner group     10 Jun 19  2013 a b.txt", true, "a b.txt", false, Utc(2013, 6, 19)},
        {"-rw-r--r--   1 ftp     12 Jun 19 12:30 nogroup", true, "nogroup", false, Utc(2015, 6, 19, 12, 30)},
        {"lrwxrwxrwx   1 o g 4 Jun 19 12:30 link -> target", true, "link", false, Utc(2015, 6, 19, 12, 30)},
        {"06-19-15  12:30PM       <DIR>          06", true, "06", true, Utc(2015, 6, 19, 12, 30)},
        {"06-19-2015  00:15  1234 19.day", true, "19.day", false, Utc(2015, 6, 19, 0, 15)},
        {"06-19-15  12:05AM   5 x", true, "x", false, Utc(2015, 6, 19, 0, 5)},
        {"drwxr-xr-x   2 o g 4096 Jun 19 12:30 .", false, "", false, {}},
        {"total 12", false, "", false, {}},
        {"garbage", false, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto item = FtpClient::ParseListLine(QString::fromUtf8(c.line), now);
        ASSERT_EQ(item.has_value(), c.entry);
        if (!c.entry)
            continue;
        EXPECT_EQ(item->name, QString::fromUtf8(c.name));
        EXPECT_EQ(item->folder, c.folder);
        EXPECT_EQ(item->modified, c.modified);
    }
}

TEST(FtpListing, HostCheck)
{
    // A port is optional, and an IPv6 address stands in brackets so that its colons are not taken
    // for the one before the port.
    for (const char* good : {"ftp.example.test", "127.0.0.1", "127.0.0.1:2121", "[::1]:21", "h-1"})
        EXPECT_TRUE(FtpClient::IsValidHost(QString::fromUtf8(good))) << good;
    // A user part, a path, a port that is not a number or has six digits, blanks, line breaks and
    // a leading dash all make the host invalid.
    for (const char* bad : {"", "user@host", "host/path", "host:port", "ho st", "-x", "a\r\nb", "host:123456"})
        EXPECT_FALSE(FtpClient::IsValidHost(QString::fromUtf8(bad))) << bad;
}

// GoogleTest builds a new fixture for each test, so no test sees files that another left on the
// server or in the local folder.
class FtpClientLive : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server.
    void SetUp() override { ASSERT_TRUE(server.Ok()) << server.Error().toStdString(); }
    // Gives the place on disk of a file the server offers, so that a test can prepare or check it
    // without going through the client.
    QString Remote(const QString& rel) const { return JoinPath(server.Root(), rel); }

    LocalFtpServer server;
    QTemporaryDir local;
};

TEST_F(FtpClientLive, ConnectPutListGet)
{
    FtpClient client;
    client.SetLogin(server.Opts().user, server.Opts().password, server.Host());
    QString error;
    ASSERT_TRUE(client.Connect(&error)) << error.toStdString();
    EXPECT_TRUE(client.Connected());

    // Folders are passed as a list of names, one per level, not as a joined path.
    const QStringList folder{u"Ферма"_qs, "2015 06"};
    EXPECT_FALSE(client.ChangeDir(folder, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(client.Connected()); // a refused folder keeps the session
    // One call has to provide both levels, as the ChangeDir after it enters the inner one.
    ASSERT_TRUE(client.MakeDir(folder, &error)) << error.toStdString();
    ASSERT_TRUE(client.ChangeDir(folder, &error)) << error.toStdString();

    QByteArray payload;
    // The value wraps at 256, and as 7 shares no factor with 256, every byte value turns up: i =
    // 75 gives 525, which is 13, a CR. A transfer in text mode could change such bytes.
    for (int i = 0; i < 70000; ++i)
        payload.append(char(i * 7));   // binary, CR LF included
    WriteFile(JoinPath(local.path(), "up.bin"), payload);
    // The blank, "#" and "%" have a meaning of their own in a URL, so they reach the server
    // unchanged only if the client escapes them.
    ASSERT_TRUE(client.Put(JoinPath(local.path(), "up.bin"), folder, "19 #%.day", &error))
        << error.toStdString();
    // Read straight from the server's disk, so a mistake shared by Put and Get cannot hide here.
    EXPECT_EQ(ReadFile(Remote(u"Ферма/2015 06/19 #%.day"_qs)), payload);

    std::vector<FtpItem> items;
    int lines = 0;
    ASSERT_TRUE(client.List({u"Ферма"_qs}, items, lines, &error)) << error.toStdString();
    EXPECT_EQ(lines, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "2015 06");
    EXPECT_TRUE(items[0].folder);
    EXPECT_TRUE(items[0].modified.isValid());

    ASSERT_TRUE(client.Get(folder, "19 #%.day", JoinPath(local.path(), "down.bin"), &error))
        << error.toStdString();
    EXPECT_EQ(ReadFile(JoinPath(local.path(), "down.bin")), payload);

    // A missing remote file leaves the local copy as it was.
    WriteFile(JoinPath(local.path(), "keep.day"), "local");
    EXPECT_FALSE(client.Get(folder, "none.day", JoinPath(local.path(), "keep.day"), &error));
    EXPECT_EQ(ReadFile(JoinPath(local.path(), "keep.day")), "local");
    // The three are up.bin, down.bin and keep.day: the failed Get left no partial file beside
    // them.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 3);
}

// Starts a second server that does not know MLSD; the one of the fixture stays unused here.
TEST_F(FtpClientLive, ListFallsBackToListWithoutMlsd)
{
    LocalFtpServer::Options o;
    o.noMlsd = true;
    LocalFtpServer plain(o);
    ASSERT_TRUE(plain.Ok()) << plain.Error().toStdString();
    WriteFile(JoinPath(plain.Root(), "a/f.day"), "x");
    ASSERT_TRUE(QDir().mkpath(JoinPath(plain.Root(), "a/sub")));

    FtpClient client;
    client.SetLogin(o.user, o.password, plain.Host());
    std::vector<FtpItem> items;
    int lines = 0;
    QString error;
    for (int round = 0; round < 2; ++round) {   // the second round goes straight to LIST
        ASSERT_TRUE(client.List({"a"}, items, lines, &error)) << error.toStdString();
        // Still two in the second round, although the same vector is passed again: List replaces
        // its content and does not append.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(lines, 2);
        // The order of a listing is up to the server, so the items are sorted before they are
        // checked by index.
        std::sort(items.begin(), items.end(), [](auto& x, auto& y) { return x.name < y.name; });
        EXPECT_EQ(items[0].name, "f.day");
        EXPECT_FALSE(items[0].folder);
        EXPECT_TRUE(items[0].modified.isValid());
        EXPECT_EQ(items[1].name, "sub");
        EXPECT_TRUE(items[1].folder);
    }
    EXPECT_FALSE(client.List({"missing"}, items, lines, &error));
}

TEST_F(FtpClientLive, WrongPasswordAndServerDown)
{
    FtpClient client;
    client.SetLogin(server.Opts().user, "wrong-pw-123", server.Host());
    QString error;
    EXPECT_FALSE(client.Connect(&error));
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(error.isEmpty());
    // The error text may end up in a log, so it must not repeat the password.
    EXPECT_FALSE(error.contains("wrong-pw-123"));

    // The same client goes on after a refused login: the next Connect takes the new login data.
    client.SetLogin(server.Opts().user, server.Opts().password, QStringLiteral("127.0.0.1:%1").arg(ClosedPort()));
    EXPECT_FALSE(client.Connect(&error));
    EXPECT_FALSE(error.isEmpty());

    client.SetLogin("u", "p", "bad host/");
    EXPECT_FALSE(client.Connect(&error));
    EXPECT_EQ(error, "'bad host/' is no host name");
}

TEST_F(FtpClientLive, SetCancelFlagStopsEveryRequest)
{
    // The client holds a pointer to this flag, so the flag is declared first and outlives it.
    std::atomic<bool> cancel{true};
    FtpClient client;
    client.SetCancelFlag(&cancel);
    client.SetLogin(server.Opts().user, server.Opts().password, server.Host());
    QString error;
    EXPECT_FALSE(client.Connect(&error));
    EXPECT_EQ(error, "Cancelled");
    // The client looks at the flag anew on each request, so clearing it is enough to make the same
    // client work again.
    cancel = false;
    EXPECT_TRUE(client.Connect(&error)) << error.toStdString();
}
