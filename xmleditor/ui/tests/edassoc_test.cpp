// The file associations on the desktop's registry, in a data and a
// configuration folder of the test's own: never the real user's.
#include "xmleditor/ui/edassoc.h"

#include "testsupport/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

using testsupport::EnvGuard;

class AssocTest : public ::testing::Test {
protected:
    QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString Data(const QString& rel) const { return dir.filePath(QStringLiteral("data/") + rel); }
    QString Config(const QString& rel) const { return dir.filePath(QStringLiteral("config/") + rel); }

    QTemporaryDir dir;
    EnvGuard data{"XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data")))};
    EnvGuard config{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config")))};
    const QString program = QCoreApplication::applicationFilePath();
    const QString id = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".desktop");
};

TEST(AssocPaths, OpenCommandAndUserFolders)
{
    const struct {
        const char* path;
        const char* command;
    } cases[] = {
        {"/usr/bin/qxEd", "\"/usr/bin/qxEd\" %f"},
        {" /opt/my editor/qxEd ", "\"/opt/my editor/qxEd\" %f"},
        {"/opt/a\"b$c`d\\e%f/qxEd", "\"/opt/a\\\"b\\$c\\`d\\\\e%%f/qxEd\" %f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramOpenCommand(QString::fromUtf8(c.path)), QString::fromUtf8(c.command)) << c.path;

    EnvGuard relative("XDG_DATA_HOME", "relative/data");
    EnvGuard none("XDG_CONFIG_HOME", QByteArray());
    EXPECT_EQ(UserDataHome(), QDir::homePath() + QStringLiteral("/.local/share"));
    EXPECT_EQ(UserConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    EXPECT_EQ(BareExtension(QStringLiteral(" .x ml")), QStringLiteral("xml"));
}

// A type the desktop knows: the program becomes the user's default for it,
// ahead of the one the user had, which comes back when it is unregistered;
// the rest of the user's list stays as it was.
TEST_F(AssocTest, KnownTypeGetsTheProgramAsDefaultAndGivesItBack)
{
    Write(Data(QStringLiteral("applications/other.desktop")),
          "[Desktop Entry]\nType=Application\nName=Other\nExec=other-editor %U\n");
    Write(Config(QStringLiteral("mimeapps.list")),
          "# the user's own\n[Default Applications]\napplication/xml=other.desktop;\ntext/html=browser.desktop;\n");
    const FileAssociation before = GetFileAssociation(QStringLiteral("xml"));
    EXPECT_EQ(before.mimeType, QStringLiteral("application/xml"));
    EXPECT_FALSE(before.description.isEmpty());
    EXPECT_EQ(before.command, QStringLiteral("other-editor %U"));

    ASSERT_TRUE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral(".xml"), program, true));
    const FileAssociation after = GetFileAssociation(QStringLiteral(" .XML "));
    EXPECT_EQ(after.command, ProgramOpenCommand(program));
    EXPECT_EQ(after.description, before.description);   // the desktop's own description stays
    const QString list = QString::fromUtf8(Read(Config(QStringLiteral("mimeapps.list"))));
    EXPECT_TRUE(list.contains(QStringLiteral("# the user's own")));
    EXPECT_TRUE(list.contains(QStringLiteral("application/xml=") + id + QStringLiteral(";other.desktop;"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("text/html=browser.desktop;")));
    const QString entry = QString::fromUtf8(Read(Data(QStringLiteral("applications/") + id)));
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=application/xml;"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("Type=Application")));

    ASSERT_TRUE(UnregisterFileType(QStringLiteral("xml"), true));
    EXPECT_EQ(GetFileAssociation(QStringLiteral("xml")).command, QStringLiteral("other-editor %U"));
    EXPECT_TRUE(Read(Config(QStringLiteral("mimeapps.list"))).contains("application/xml=other.desktop;"));
}

// An extension the desktop does not know becomes a type of the editor's own,
// described by the type name, in the user's MIME folder.
TEST_F(AssocTest, UnknownExtensionBecomesAnOwnType)
{
    EXPECT_EQ(GetFileAssociation(QStringLiteral("qxzz1")).mimeType, QString());
    ASSERT_TRUE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("qxzz1"), program, false));
    ASSERT_TRUE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("q[z"), program, false));
    const FileAssociation a = GetFileAssociation(QStringLiteral(".QXZZ1"));
    EXPECT_EQ(a.mimeType, QStringLiteral("application/x-qxed-qxzz1"));
    EXPECT_EQ(a.description, QStringLiteral("qxEd File"));
    EXPECT_EQ(a.command, ProgramOpenCommand(program));
    EXPECT_EQ(GetFileAssociation(QStringLiteral("q[z")).mimeType, QStringLiteral("application/x-qxed-q-5bz"));
    const QByteArray package = Read(Data(QStringLiteral("mime/packages/qxEd.xml")));
    EXPECT_TRUE(package.contains("pattern=\"*.qxzz1\"")) << package.constData();
    EXPECT_TRUE(package.contains("pattern=\"*.q[[]z\"")) << package.constData();

    // Nothing is made of an extension that is no plain extension.
    for (const char* bad : {"", "a b", "x.y", "a/b", "..z"})
        EXPECT_FALSE(RegisterFileType(QStringLiteral("qxEd File"), QString::fromLatin1(bad), program, false)) << bad;
}

// The program offered among those that open a type, and taken off again;
// only for a type the desktop knows.
TEST_F(AssocTest, OpenWithEntryComesAndGoes)
{
    ASSERT_TRUE(AddOpenWithEntry(QStringLiteral("xsl"), QStringLiteral("qxEd")));
    const QString type = GetFileAssociation(QStringLiteral("xsl")).mimeType;
    ASSERT_FALSE(type.isEmpty());
    QString list = QString::fromUtf8(Read(Config(QStringLiteral("mimeapps.list"))));
    EXPECT_TRUE(list.contains(QStringLiteral("[Added Associations]")));
    EXPECT_TRUE(list.contains(type + QStringLiteral("=qxEd.desktop;"))) << list.toStdString();
    QString entry = QString::fromUtf8(Read(Data(QStringLiteral("applications/qxEd.desktop"))));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=") + ProgramOpenCommand(program).replace(u'\\', QStringLiteral("\\\\"))));
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=") + type + u';')) << entry.toStdString();

    ASSERT_TRUE(RemoveOpenWithEntry(QStringLiteral("xsl"), QStringLiteral("qxEd")));
    list = QString::fromUtf8(Read(Config(QStringLiteral("mimeapps.list"))));
    EXPECT_FALSE(list.contains(QStringLiteral("qxEd.desktop"))) << list.toStdString();
    entry = QString::fromUtf8(Read(Data(QStringLiteral("applications/qxEd.desktop"))));
    EXPECT_FALSE(entry.contains(type)) << entry.toStdString();

    EXPECT_FALSE(AddOpenWithEntry(QStringLiteral("qxnever9"), QStringLiteral("qxEd")));
    EXPECT_FALSE(AddOpenWithEntry(QStringLiteral("xml"), QStringLiteral("../qxEd")));
}

// A damaged mimeapps.list of the user's is neither read as empty and
// rewritten nor changed at all.
TEST_F(AssocTest, DamagedListIsLeftAsItIs)
{
    const QByteArray damaged = "[Default Applications]\napplication/xml=other.desktop;\nthis line is no entry\n";
    Write(Config(QStringLiteral("mimeapps.list")), damaged);
    EXPECT_FALSE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("xml"), program, false));
    EXPECT_FALSE(AddOpenWithEntry(QStringLiteral("xml"), QStringLiteral("qxEd")));
    EXPECT_FALSE(UnregisterFileType(QStringLiteral("xml"), false));
    EXPECT_EQ(Read(Config(QStringLiteral("mimeapps.list"))), damaged);
    EXPECT_NE(GetFileAssociation(QStringLiteral("xml")).command, ProgramOpenCommand(program));

    // A NUL byte in a line, which GLib reads only up to it: no command that
    // would write the file back cuts the line there.
    const QByteArray withNul = QByteArray("[Default Applications]\ntext/plain=a\0.desktop;\n", 46);
    ASSERT_EQ(withNul.size(), 46);
    Write(Config(QStringLiteral("mimeapps.list")), withNul);
    EXPECT_FALSE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("xml"), program, false));
    EXPECT_EQ(Read(Config(QStringLiteral("mimeapps.list"))), withNul);
    EXPECT_FALSE(AddOpenWithEntry(QStringLiteral("xml"), QStringLiteral("qxEd")));
    EXPECT_EQ(Read(Config(QStringLiteral("mimeapps.list"))), withNul);

    // A list GLib loads but cannot read as one (an id that is no UTF-8, a
    // bad escape) is left as it stands, and the failure is reported; the
    // rest of the file is not written either.
    const struct {
        const char* what;
        QByteArray list;
        QByteArray line;   // the line that cannot be read
        bool defaults;     // it is in the list Register edits
    } unreadable[] = {
        {"an id that is no UTF-8", "[Default Applications]\napplication/xml=caf\xE9.desktop;other.desktop;\n",
         "application/xml=caf\xE9.desktop;other.desktop;\n", true},
        {"a bad escape", "[Default Applications]\napplication/xml=other\\q.desktop;mine.desktop;\n",
         "application/xml=other\\q.desktop;mine.desktop;\n", true},
        {"added, an id that is no UTF-8", "[Added Associations]\napplication/xml=caf\xE9.desktop;\n",
         "application/xml=caf\xE9.desktop;\n", false},
    };
    // The command that edits the list fails and leaves the file as it was;
    // one that edits another list keeps the line byte for byte.
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.what);
        Write(Config(QStringLiteral("mimeapps.list")), c.list);
        EXPECT_EQ(AddOpenWithEntry(QStringLiteral("xml"), QStringLiteral("qxEd")), c.defaults);
        if (!c.defaults) {
            EXPECT_EQ(Read(Config(QStringLiteral("mimeapps.list"))), c.list);
        }
        EXPECT_TRUE(Read(Config(QStringLiteral("mimeapps.list"))).contains(c.line));
        Write(Config(QStringLiteral("mimeapps.list")), c.list);
        EXPECT_EQ(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("xml"), program, false), !c.defaults);
        if (c.defaults) {
            EXPECT_EQ(Read(Config(QStringLiteral("mimeapps.list"))), c.list);
        }
        EXPECT_TRUE(Read(Config(QStringLiteral("mimeapps.list"))).contains(c.line));
    }
    // The same for the types of a desktop entry of the user's.
    Write(Config(QStringLiteral("mimeapps.list")), "");
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=qxEd\nMimeType=text/x-caf\xE9;text/plain;\n";
    Write(Data(QStringLiteral("applications/qxEd.desktop")), entry);
    EXPECT_FALSE(AddOpenWithEntry(QStringLiteral("xml"), QStringLiteral("qxEd")));
    EXPECT_EQ(Read(Data(QStringLiteral("applications/qxEd.desktop"))), entry);

    // A damaged package of the editor's own types is not rewritten either.
    const QByteArray types = "<mime-info><mime-type type=\"application/x-qxed-a\">";
    Write(Data(QStringLiteral("mime/packages/qxEd.xml")), types);
    EXPECT_FALSE(RegisterFileType(QStringLiteral("qxEd File"), QStringLiteral("qxdamaged"), program, false));
    EXPECT_EQ(Read(Data(QStringLiteral("mime/packages/qxEd.xml"))), types);
}

} // namespace
} // namespace vz::qxed
