/*
 * Checks the bytes IniFile leaves on disk after a save, after a failed save and after a reload.
 * The tests run on the IniFolder fixture: Put lays down exact bytes, an IniFile reads them and
 * takes changes in memory, Save writes them out, and Get and Entries show the resulting file and
 * anything left beside it. A file without a UTF-8 mark is expected in Windows-1251, with CR LF
 * after each line whatever it had before. Some tests change state of the whole process (umask,
 * file size limit, the session flag) and put it back as they finish.
 */
#include "platform/ini/ini_file.h"
#include "platform/ini/tests/ini_test_util.h"
#include "platform/paths/file_replace.h"

#include <csignal>
#include <iterator>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using vz::IniFile;
using IniSave = vz::test::IniFolder;

TEST_F(IniSave, MissingFileIsCreatedIn1251WithCrLf)
{
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Сервис"), QStringLiteral("Язык"),
                                QStringLiteral("Русский")));
    ASSERT_TRUE(ini.WriteInteger("Servis", "N", 1));
    ASSERT_TRUE(ini.Save()) << ini.ErrorString().toStdString();
    EXPECT_FALSE(ini.Modified());
    // The file was missing when ini was made, so Existed also counts a file that Save itself has
    // created.
    EXPECT_TRUE(ini.Existed());
    EXPECT_EQ(Get(), QByteArray("[\xD1\xE5\xF0\xE2\xE8\xF1]\r\n"
                                "\xDF\xE7\xFB\xEA=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n"
                                "[Servis]\r\nN=1\r\n"));
    EXPECT_EQ(Entries(), QStringList{"test.ini"}) << "no temporary file left";
}

TEST_F(IniSave, UntouchedLinesSurviveByteForByte)
{
    // Every byte but CR, LF and NUL in one line of junk, odd spacing, a
    // comment, blank lines, a broken header and no final line break.
    QByteArray junk;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            junk += char(b);
    const QByteArray body = "; comment\r\n"
                            "[S]\r\n"
                            "  spaced   =   value with \"quotes\"  \r\n"
                            "\r\n"
                            "\t\r\n"
                            "[Broken\r\n"
                            + junk + "\r\n"
                            "k=\xC0\xE1\xE2\r\n"
                            "dup=1\r\n"
                            "DUP=2\r\n"
                            "[T]\r\n"
                            "last=1";
    IniFile ini(Put(body));
    EXPECT_TRUE(ini.Damaged());
    ASSERT_TRUE(ini.Save());
    // The one difference is at the end: "last=1" had no line break and gains CR LF.
    EXPECT_EQ(Get(), body + "\r\n");

    // A change touches its own line only.
    ASSERT_TRUE(ini.WriteString("S", "k", "new"));
    ASSERT_TRUE(ini.Save());
    QByteArray expected = body + "\r\n";
    // The bytes after "k=" occur once in the body, so this replaces a single line; the junk line
    // and the duplicate keys must come through a second save as well.
    expected.replace("k=\xC0\xE1\xE2\r\n", "k=new\r\n");
    EXPECT_EQ(Get(), expected);
}

// What a save of an untouched file gives: every line ended by CR LF.
QByteArray WithCrLf(const QByteArray& text)
{
    // Splitting "a\n" gives "a" and an empty part. That last part is no line of its own and is
    // dropped, while in "a\n\n" one empty part remains and becomes a blank line. Empty text ends
    // up with no lines and gives empty output.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QByteArray out;
    for (QByteArray& l : lines) {
        // Only one CR is taken off, the one belonging to the line break, so a CR LF line does not
        // come out with two.
        if (l.endsWith('\r'))
            l.chop(1);
        out += l + "\r\n";
    }
    return out;
}

TEST_F(IniSave, EveryPrefixOfAFileSavesBackUnchanged)
{
    // The length is given because the text holds a NUL, at which a plain literal would end. The
    // cuts fall inside line breaks, headers and values: the first 4 bytes are "; c" and a lone CR,
    // which must save as "; c" and CR LF.
    const QByteArray full("; c\r\n[\xD1\xE5\xF0]\r\n k = \"v\" \r\n[bro\r\nx\0y=1\n\r\n[T]z=\xFF\r", 44);
    // Runs from the empty file (n = 0) up to and including the whole text.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const QByteArray prefix = full.first(n);
        SCOPED_TRACE(n);
        IniFile ini(Put(prefix));
        ASSERT_TRUE(ini.Save());
        EXPECT_EQ(Get(), WithCrLf(prefix));
    }
}

TEST_F(IniSave, LfOnlyFileIsWrittenWithCrLf)
{
    IniFile ini(Put("[S]\nk=v\n"));
    // Nothing was changed here, yet the line breaks are, so Save writes the file even when
    // Modified is false.
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Get(), "[S]\r\nk=v\r\n");
}

TEST_F(IniSave, Utf8FileStaysUtf8)
{
    IniFile ini(Put("\xEF\xBB\xBF[S]\r\nk=v\r\n"));
    // The value has no characters in 1251 and would turn into question marks there; it survives
    // only if the mark at the start of the file keeps the encoding UTF-8.
    ASSERT_TRUE(ini.WriteString("S", QStringLiteral("ключ"), QStringLiteral("日本")));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Get(), QByteArray("\xEF\xBB\xBF[S]\r\nk=v\r\n") + QStringLiteral("ключ=日本\r\n").toUtf8());
}

TEST_F(IniSave, RoundTripOfOddContent)
{
    struct Entry {
        QString section, key, value;
    };
    const Entry entries[] = {
        {QStringLiteral("Messages"), QStringLiteral("Не найден файл"), QStringLiteral("File not found#Datei fehlt")},
        {QStringLiteral("Messages"), QStringLiteral("Стартовал"), QString()},
        {QStringLiteral("Messages"), QStringLiteral("a ~ b"), QStringLiteral("x=y; z # w")},
        {QStringLiteral("Translate"), QStringLiteral("Languages"), QStringLiteral("English#Deutsch")},
        {QStringLiteral("Сервис"), QStringLiteral(";semi"), QStringLiteral("1")},
        {QStringLiteral("a]b"), QStringLiteral("close]"), QStringLiteral("[v]")},
        {QStringLiteral("Chars"), QStringLiteral("ёЁ№"), QStringLiteral("«»—…€")},
    };
    {
        // The writer lives in its own block, so what is read back below can come only from the
        // file.
        IniFile ini(Path());
        for (const auto& e : entries)
            ASSERT_TRUE(ini.WriteString(e.section, e.key, e.value)) << e.key.toStdString();
        ASSERT_TRUE(ini.Save());
    }
    IniFile back(Path());
    EXPECT_FALSE(back.Damaged());
    // The "<missing>" default tells a key stored with an empty value, such as the second entry,
    // from a key that was lost.
    for (const auto& e : entries)
        EXPECT_EQ(back.ReadString(e.section, e.key, "<missing>"), e.value) << e.key.toStdString();
    // Sections come back in the order they were first written, each once: seven entries give five
    // names. "a]b" shows that the first "]" does not end a header.
    EXPECT_EQ(back.Sections(), (QStringList{"Messages", "Translate", QStringLiteral("Сервис"), "a]b", "Chars"}));
}

TEST_F(IniSave, CharactersOutside1251BecomeQuestionMarks)
{
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString("S", "k", QStringLiteral("a日b")));
    // The loss is silent: Save succeeds and gives one "?" for the one character that does not fit.
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Get(), "[S]\r\nk=a?b\r\n");
}

TEST_F(IniSave, MissingFolderFailsWithAText)
{
    IniFile ini(dir_.filePath("no/such/folder/x.ini"));
    ASSERT_TRUE(ini.WriteString("S", "k", "v"));
    // Save does not create missing folders.
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.ErrorString().contains("x.ini")) << ini.ErrorString().toStdString();
    EXPECT_TRUE(ini.Modified()) << "the changes are still unsaved";
}

// Makes every write past `bytes` fail with EFBIG, as a full disk would, for
// the life of the guard. Root obeys this limit too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process; ignored, it leaves the write to return an error
        // that the code under test can handle.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        // Only the soft limit is lowered. The hard one stays, so a process without privileges may
        // raise the soft limit again in the destructor.
        lim.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so there is no moment when a write could
        // meet the low limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Also while the program ends for the end of the session, when a save
// waits for no disk.
TEST_F(IniSave, FailedWriteLeavesTheOldFileIntact)
{
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the session ends" : "as ever");
        // ReplaceFile reads this flag just before its rename and skips the wait for the disk when
        // it is set; failures must be handled alike in both modes.
        vz::SetEndingForSession(ending);
        const QByteArray before = "[S]\r\nk=old\r\n";
        IniFile ini(Put(before));
        // Each line takes 47 to 50 bytes with its CR LF, about 99,000 in all, so the content runs
        // far past the 4096 bytes allowed below and the write breaks off partway.
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(ini.WriteString("Big", "Key" + QString::number(i), QString(40, u'x')));
        {
            // The limit holds for the whole process, so it is confined to this block and is gone
            // before the retry.
            FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(ini.Save());
        }
        EXPECT_FALSE(ini.ErrorString().isEmpty());
        EXPECT_TRUE(ini.Modified());
        EXPECT_EQ(Get(), before);
        EXPECT_EQ(Entries(), QStringList{"test.ini"}) << "no temporary file left";
        // With room again the same object saves.
        ASSERT_TRUE(ini.Save()) << ini.ErrorString().toStdString();
        // A new IniFile reads from the disk, and the last key written shows that the file is
        // complete to its end.
        EXPECT_EQ(IniFile(Path()).ReadString("Big", "Key1999"), QString(40, u'x'));
    }
    // The flag is one static for the whole process and outlives this test.
    vz::SetEndingForSession(false);
}

TEST_F(IniSave, ReadOnlyFolderFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into read-only folders; the size-limit test covers failed saves";
    const QByteArray before = "[S]\r\nk=old\r\n";
    IniFile ini(Put(before));
    ASSERT_TRUE(ini.WriteString("S", "k", "new"));
    // The INI file itself stays writable. The save fails because the folder takes no new entries,
    // which a file written beside the old one needs.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(ini.Save());
    // Write permission must return before the fixture ends, or the temporary folder could not be
    // emptied and removed.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Get(), before);
}

TEST_F(IniSave, FileThatCouldNotBeReadIsNotOverwritten)
{
    // A folder under the INI file's name exists but cannot be read as a file, even by root, so
    // this case needs no skip.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub.ini"));
    IniFile ini(Path("sub.ini"));
    ASSERT_TRUE(ini.WriteString("S", "k", "v"));
    EXPECT_FALSE(ini.Save());
    EXPECT_FALSE(ini.ErrorString().isEmpty());
    EXPECT_TRUE(QFileInfo(Path("sub.ini")).isDir());
}

TEST_F(IniSave, UnreadableFileIsNotOverwritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    const QByteArray before = "[S]\r\nk=old\r\n";
    Put(before);
    // The file can still be written, as can its folder, so the refusal below has to come from the
    // failed read: saving would replace content that ini has never seen.
    QFile::setPermissions(Path(), QFile::WriteOwner);
    IniFile ini(Path());
    EXPECT_TRUE(ini.Damaged());
    EXPECT_FALSE(ini.ReadError().isEmpty());
    ASSERT_TRUE(ini.WriteString("S", "k", "new"));
    EXPECT_FALSE(ini.Save());
    // Get needs read permission; without it the comparison would see "<missing>".
    QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(Get(), before);
}

TEST_F(IniSave, KeepsThePermissionsOfTheOldFile)
{
    Put("[S]\r\nk=v\r\n");
    // On Unix, Qt reports the owner's bits a second time as those of the current user, so both
    // sets are named for the comparison below to match. The mode is 0600, which differs from the
    // 0644 a new file gets under the common umask 022.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    ASSERT_TRUE(QFile::setPermissions(Path(), mode));
    IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString("S", "k", "w"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(QFile::permissions(Path()), mode);
}

TEST_F(IniSave, ReloadDropsUnsavedChanges)
{
    IniFile ini(Put("[S]\r\nk=v\r\n"));
    ASSERT_TRUE(ini.WriteString("S", "k", "changed"));
    // The file changes behind the object's back, so the value read after Reload shows that both
    // the old content and the pending change are gone.
    Put("[S]\r\nk=from outside\r\n");
    EXPECT_TRUE(ini.Reload());
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.ReadString("S", "k"), "from outside");
}

TEST_F(IniSave, OneValueHelpersKeepOtherWritersChanges)
{
    const QString path = Path("Vizirad.ini");
    EXPECT_EQ(IniFile::ReadValue(path, "Servis", "Language", "0"), "0");
    ASSERT_TRUE(IniFile::WriteValue(path, "Servis", "Language", "2"));
    // Another program adds a key between two single-value writes.
    {
        IniFile other(path);
        ASSERT_TRUE(other.WriteString("Servis", "Other", "kept"));
        ASSERT_TRUE(other.Save());
    }
    // The text put in beforehand shows that a successful write clears the error.
    QString error = "untouched";
    ASSERT_TRUE(IniFile::WriteValue(path, "Servis", "ReRun", "1", &error));
    EXPECT_TRUE(error.isEmpty());
    // "Other" survives because the second WriteValue starts from the file as it is then, not from
    // what the first one saw.
    EXPECT_EQ(Get("Vizirad.ini"), "[Servis]\r\nLanguage=2\r\nOther=kept\r\nReRun=1\r\n");
    EXPECT_EQ(IniFile::ReadValue(path, "SERVIS", "rerun"), "1");

    EXPECT_FALSE(IniFile::WriteValue(path, "Servis", "a=b", "1", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(IniFile::WriteValue(dir_.filePath("none/x.ini"), "S", "k", "v", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(IniSave, OwnerOnlyFileIsCreatedAndRewritten0600)
{
    const auto modeOf = [](const QString& path) {
        // The mask drops the file type and keeps the permission bits. A failed stat gives 07777,
        // which no case expects, so it shows up as a mismatch.
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
    };
    // A fixed umask makes the "new plain file" case predictable: 0666 without 022 is 0644.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* what;
        int before;  // -1: no file yet
        bool ownerOnly;
        unsigned after;
    };
    const Case cases[] = {
        {"new secret file", -1, true, 0600},
        {"secret file others could read", 0644, true, 0600},
        {"secret file anyone could write", 0666, true, 0600},
        {"plain file keeps its mode", 0640, false, 0640},
        {"new plain file", -1, false, 0644},
    };
    // Each also while the program ends for the end of the session.
    for (size_t round = 0; round < 2 * std::size(cases); ++round) {
        // Two rounds per case, the odd one with the session ending: round 5 is case 2, the file
        // anyone could write, in ending mode.
        const Case& c = cases[round / 2];
        const bool ending = round % 2 == 1;
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(ending ? "the session ends" : "as ever");
        vz::SetEndingForSession(ending);
        // A file left by the previous round would pass its mode on to this one, and a "no file
        // yet" case would not be one.
        QFile::remove(Path());
        if (c.before >= 0) {
            Put("[S]\r\nk=old\r\n");
            // chmod is not subject to the umask, so the file starts with exactly the mode in the
            // table.
            ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), mode_t(c.before)), 0);
        }
        IniFile ini(Path());
        ini.SetOwnerOnly(c.ownerOnly);
        ASSERT_TRUE(ini.WriteString("S", "k", "secret"));
        ASSERT_TRUE(ini.Save()) << ini.ErrorString().toStdString();
        EXPECT_EQ(modeOf(Path()), c.after) << std::oct << modeOf(Path());
        EXPECT_EQ(Get(), "[S]\r\nk=secret\r\n");
        EXPECT_EQ(Entries(), QStringList{"test.ini"}) << "no temporary file left";
    }
    vz::SetEndingForSession(false);
    ::umask(oldMask);
}

} // namespace
