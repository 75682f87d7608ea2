/*
 * Checks the path, name and mask helpers against fixed inputs, most of them as tables walked by
 * one loop. The folder tests put an environment variable under a guard first and call the helper
 * while that guard is in scope, since its result depends on the variable. The tests that write to
 * disk do so below a temporary folder. The mask tests build on each other: a name becomes a
 * literal, the literal a mask, the mask part of a filter, and the parsed filter has to give back a
 * mask that still matches the name.
 */
#include "platform/paths/paths.h"
#include "testsupport/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using vz::testsupport::EnvGuard;

TEST(PathsExeDir, IsTheExecutablesFolderWithoutTheVariable)
{
    EnvGuard env("VIZIRAD_HOME", nullptr);
    // The expected folder comes from VZ_BINARY_DIR, so the test binary has to be built into its
    // "tests" subfolder. Moving the binary breaks this test and the next one.
    EXPECT_EQ(vz::ExeDir(), QDir(VZ_BINARY_DIR "/tests").absolutePath() + "/");
}

TEST(PathsExeDir, EmptyVariableCountsAsUnset)
{
    // Set but empty is a different state from the nullptr case above: a check for mere existence
    // of the variable would take "" as the program folder.
    EnvGuard env("VIZIRAD_HOME", "");
    EXPECT_EQ(vz::ExeDir(), QDir(VZ_BINARY_DIR "/tests").absolutePath() + "/");
}

// Nothing here creates these folders, so the result has to come from the variable's text and not
// from a look at the disk. Each guard has its own block, so one value is gone before the next is
// set.
TEST(PathsExeDir, TakesTheVariableWithATrailingSlash)
{
    {
        EnvGuard env("VIZIRAD_HOME", "/opt/vz");
        EXPECT_EQ(vz::ExeDir(), "/opt/vz/");
    }
    {
        EnvGuard env("VIZIRAD_HOME", "/opt/vz/");
        // A value that already ends in "/" must not get a second one.
        EXPECT_EQ(vz::ExeDir(), "/opt/vz/");
    }
    {
        // The guard gets the name as narrow bytes, while the expected text is a UTF-16 literal, so
        // the two agree only when the variable is decoded as UTF-8.
        EnvGuard env("VIZIRAD_HOME", "/opt/Визирад");
        EXPECT_EQ(vz::ExeDir(), QStringLiteral("/opt/Визирад/"));
    }
}

TEST(PathsExeDir, RelativeVariableIsMadeAbsolute)
{
    EnvGuard env("VIZIRAD_HOME", "some/where");
    // The expected value reads the current folder too, so the test holds from whatever folder it
    // is started in.
    EXPECT_EQ(vz::ExeDir(), QDir::currentPath() + "/some/where/");
}

TEST(PathsWindowsDir, TakesTheVariableAndCreatesTheFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Two levels are missing, "sys" and "deeper", so creating just the last folder would not be
    // enough.
    const QString dir = tmp.path() + "/sys/deeper";
    // The bytes have a name, and are declared before the guard, so that the pointer handed to it
    // stays valid for the guard's whole life.
    const QByteArray bytes = dir.toUtf8();
    EnvGuard env("VIZIRAD_SYSDIR", bytes.constData());
    // This call is what creates the folder, so the look at the disk has to come after it.
    EXPECT_EQ(vz::WindowsDir(), dir + "/");
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

TEST(PathsWindowsDir, DefaultsToTheConfigFolderInHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray bytes = home.path().toUtf8();
    // HOME points into the temporary folder because the default folder is really created; without
    // this the test would write into the home of whoever runs it.
    EnvGuard homeEnv("HOME", bytes.constData());
    EnvGuard env("VIZIRAD_SYSDIR", nullptr);
    EXPECT_EQ(vz::WindowsDir(), home.path() + "/.config/Vizirad/");
    EXPECT_TRUE(QFileInfo(home.path() + "/.config/Vizirad").isDir());
}

// The texts are UTF-8 and are decoded in the loop, which lets the table hold Cyrillic names as
// plain literals.
struct JoinCase {
    const char* base;
    const char* relative;
    const char* expected;
};

TEST(PathsJoinPath, Table)
{
    // An empty base adds no "/": "web\Cloud.dat" stays the relative "web/Cloud.dat", where a
    // leading "/" would make it absolute. An empty relative leaves the base as it was. The
    // "C:\vz\" row shows that the base has its separators turned as well, not just the relative
    // part.
    const JoinCase cases[] = {
        {"/home/vz/", "Vizirad.ini", "/home/vz/Vizirad.ini"},
        {"/home/vz", "Vizirad.ini", "/home/vz/Vizirad.ini"},
        {"/home/vz/", "web\\Cloud.dat", "/home/vz/web/Cloud.dat"},
        {"/home/vz/", "Данные\\Change\\", "/home/vz/Данные/Change/"},
        {"/home/vz/", "a/b\\c", "/home/vz/a/b/c"},
        {"/home/vz/", "", "/home/vz/"},
        {"", "web\\Cloud.dat", "web/Cloud.dat"},
        {"/home/vz/", "/etc/other", "/etc/other"},
        {"/home/vz/", "\\abs\\path", "/abs/path"},
        {"C:\\vz\\", "x.txt", "C:/vz/x.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vz::JoinPath(QString::fromUtf8(c.base), QString::fromUtf8(c.relative)),
                  QString::fromUtf8(c.expected))
            << c.base << " + " << c.relative;
    }
}

TEST(PathsSafeNamePart, AcceptsAndRejects)
{
    struct Case {
        QString name;
        bool safe;
    };
    // Single dots pass, as in ".hidden" and "a.b.c", but ".." is refused anywhere, even inside
    // "a..b". The NUL row gives its length of 5, since a view without one would end at the NUL and
    // test the harmless "nul". The last two rows are control characters above the ASCII letters,
    // which a check for codes below the blank would miss.
    const Case cases[] = {
        {QStringLiteral("Climate 1"), true},
        {QStringLiteral("Теплица №2"), true},
        {QStringLiteral("a.b.c"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("name-with_symbols(1)"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("../etc"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/abs"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("..\\up"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringView(u"nul\0x", 5).toString(), false},
        {QStringView(u"del\x7f").toString(), false},
        {QStringView(u"c1\x85").toString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vz::IsSafeNamePart(c.name), c.safe) << c.name.toStdString();
        // Both functions are held to the same column so that they cannot drift apart, and an
        // accepted name has to come back unchanged, not cleaned up.
        const auto part = vz::SafeNamePart(c.name);
        EXPECT_EQ(part.has_value(), c.safe) << c.name.toStdString();
        if (part) {
            EXPECT_EQ(*part, c.name);
        }
    }
}

TEST(PathsDelphiHelpers, FileNameParts)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* ext;
    };
    // In each row the folder followed by the name gives the path again, with "\" left as written,
    // unlike JoinPath. The extension starts at the last dot of the name: "c.tar.gz" gives ".gz",
    // "name." gives ".", and "/a.dir/file" gives none because its dot belongs to the folder.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b/", ".txt"},
        {"a\\b\\c.dcf", "c.dcf", "a\\b\\", ".dcf"},
        {"c.tar.gz", "c.tar.gz", "", ".gz"},
        {"/a.dir/file", "file", "/a.dir/", ""},
        {"/a/b/", "", "/a/b/", ""},
        {"name.", "name.", "", "."},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(vz::ExtractFileName(path), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(vz::ExtractFilePath(path), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(vz::ExtractFileExt(path), QString::fromUtf8(c.ext)) << c.path;
    }
}

TEST(PathsDelphiHelpers, ChangeFileExt)
{
    EXPECT_EQ(vz::ChangeFileExt("/x/Vizirad", ".lng"), "/x/Vizirad.lng");
    EXPECT_EQ(vz::ChangeFileExt("/x/Vizirad.exe", ".lng"), "/x/Vizirad.lng");
    // Just the last extension is replaced, so "a.b.c" becomes "a.b.bak".
    EXPECT_EQ(vz::ChangeFileExt("/x.y/a.b.c", ".bak"), "/x.y/a.b.bak");
    // The dot in the folder "/x.y" must not be taken for an extension; cutting there would lose
    // the file name.
    EXPECT_EQ(vz::ChangeFileExt("/x.y/file", ".bak"), "/x.y/file.bak");
    EXPECT_EQ(vz::ChangeFileExt("a.txt", ""), "a");
}

TEST(PathsDelphiHelpers, TrailingDelimiter)
{
    EXPECT_EQ(vz::IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(vz::IncludeTrailingPathDelimiter("/a/"), "/a/");
    // A final "\" already counts as a separator, so nothing is added and it is not turned into
    // "/".
    EXPECT_EQ(vz::IncludeTrailingPathDelimiter("a\\"), "a\\");
    EXPECT_EQ(vz::ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(vz::ExcludeTrailingPathDelimiter("a\\"), "a");
    EXPECT_EQ(vz::ExcludeTrailingPathDelimiter("/a"), "/a");
    // The root keeps its "/", since dropping it would leave an empty path.
    EXPECT_EQ(vz::ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(PathsDelphiHelpers, FoldersAndFilesOnDisk)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // JoinPath has to turn each "\" first, because on Linux it is an ordinary character of a name
    // and one oddly named folder would result instead of two levels. The trailing separator stays,
    // so the folder helpers are tried with one.
    const QString folder = vz::JoinPath(tmp.path(), QStringLiteral("Данные\\Архивы\\"));
    EXPECT_FALSE(vz::DirectoryExists(folder));
    ASSERT_TRUE(vz::ForceDirectories(folder));
    EXPECT_TRUE(vz::DirectoryExists(folder));
    EXPECT_FALSE(vz::FileExists(folder)) << "a folder is not a file";
    EXPECT_TRUE(vz::ForceDirectories(folder)) << "an existing folder is fine";
    // An empty path is a failure, not another way to say the current folder.
    EXPECT_FALSE(vz::ForceDirectories(QString()));

    const QString file = vz::JoinPath(folder, QStringLiteral("Климат.dcf"));
    EXPECT_FALSE(vz::FileExists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_TRUE(vz::FileExists(file));
    EXPECT_FALSE(vz::DirectoryExists(file));

    // Cyrillic names are UTF-8 bytes on disk, whatever the locale says.
    const QByteArray utf8 =
        (tmp.path() + QStringLiteral("/Данные/Архивы/Климат.dcf")).toUtf8();
    // The system is asked by raw bytes, past Qt's own encoding of names; a QFile check alone would
    // pass even if Qt wrote and read the name in the same wrong encoding.
    struct stat st {};
    EXPECT_EQ(::stat(utf8.constData(), &st), 0);
}

TEST(PathsDialogNameFilter, PairsBecomeQtFiltersAndBlanksStayInTheirPattern)
{
    struct Case {
        const char* filter;
        const char* expected;
    };
    // Masks split at ";" are joined by a blank and pairs by ";;", so "*.grd;*.txt" gives "(*.grd
    // *.txt)". That is why the blank in "*Sim 1*ST*.*" has to become "?": left alone it would read
    // as two patterns.
    const Case cases[] = {
        {"Состояние(*Sim*ST*.*)|*Sim*ST*.*", "Состояние(*Sim*ST*.*) (*Sim*ST*.*)"},
        // One pattern with blanks stays one pattern.
        {"Архив|*Sim 1*ST*.*", "Архив (*Sim?1*ST*.*)"},
        {"Таблицы|*.grd;*.txt|Все|*.*", "Таблицы (*.grd *.txt);;Все (*.*)"},
        // A mask with a bar inside the caption's parentheses: the ")" goes
        // back to the caption, the mask keeps no stray parenthesis.
        {"Состояние(Тек|*Sim*Тек*.dcf)|Тек|*Sim*Тек*.dcf",
         "Состояние(Тек) (*Sim*Тек*.dcf);;Тек (*Sim*Тек*.dcf)"},
        {"", ""},
        {"caption without a mask", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vz::DialogNameFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected))
            << c.filter;
    // Qt's own parse of the result keeps the blank pattern whole.
    const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(QStringLiteral("*Sim?1*ST*.*")));
    // The "?" takes the blank, the stars take "-", "-2026" and "dcf", and the first star takes
    // nothing.
    EXPECT_TRUE(glob.match(QStringLiteral("Sim 1-ST-2026.dcf")).hasMatch());
}

} // namespace

namespace {

// "*?" and "*a" repeated: groups enough to pass any backtracking limit.
QString Groups(const char* group, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QString::fromUtf8(group);
    return out;
}

TEST(PathsMaskMatches, MatchesWholeNamesWithStarsAndQuestionMarksOnly)
{
    // The name holds 240 times the letter the "*Т" masks ask for, so 200 groups fit and 241 ask
    // for one too many.
    const QString longName = QString(240, QChar(0x0422)) + QStringLiteral(" Sim.dcf");
    // With 60 letters, 60 groups just fit and 61 fail. The 24 groups followed by "b" are the hard
    // case for a backtracking matcher: it would try every way to share out the letters before
    // giving up.
    const QString as = QString(60, u'a');
    const QString beyond = QStringLiteral("Теплица 😀 1.dcf"); // U+1F600 is one character
    // The fields are QStrings, not UTF-8 text as in the tables above, because lone surrogates have
    // no valid UTF-8 form.
    const struct {
        QString mask;
        QString name;
        bool match;
    } cases[] = {
        {QStringLiteral("*Sim*Тек*.dcf"), QStringLiteral("Sim Тек за 12-12-26.dcf"), true},
        {QStringLiteral("*Sim*Тек*.dcf"), QStringLiteral("Sim Тек за 12-12-26.dcf.txt"), false},
        {QStringLiteral("*Sim*Тек*.dcf"), QStringLiteral("sim тек.DCF"), true},
        {QStringLiteral("*Теплица [1]*.dcf"), QStringLiteral("Теплица [1] Тек.dcf"), true},
        {QStringLiteral("*Теплица [1]*.dcf"), QStringLiteral("Теплица 1 Тек.dcf"), false},
        {QStringLiteral("?.dcf"), QStringLiteral("1.dcf"), true},
        {QStringLiteral("?.dcf"), QStringLiteral("12.dcf"), false},
        {QStringLiteral("*.*"), QStringLiteral("без точки"), true},
        {QStringLiteral("*.Sim*"), QStringLiteral(".Sim Тек.dcf"), true},
        {QStringLiteral("Теплица ? 1.dcf"), beyond, true},
        {QStringLiteral("Теплица ?? 1.dcf"), beyond, false},
        {QStringLiteral("a\u0000b*"), QStringLiteral("a\u0000b.txt"), true},
        {QStringLiteral("a\u0000b*"), QStringLiteral("a\u0001b.txt"), false},
        {QString(), QString(), true},
        {QString(), QStringLiteral("a"), false},
        {QStringLiteral("*"), QString(), true},
        {QStringLiteral("?"), QString(), false},
        // Long masks: every group needs the matcher to share the name anew.
        {Groups("*?", 20), as, true},
        {Groups("*?", 24), as, true},
        {Groups("*?", 60), as, true},
        {Groups("*?", 61), as, false},
        {Groups("*a", 24), as, true},
        {Groups("*a", 60), as, true},
        {Groups("*a", 24) + QStringLiteral("b"), as, false},
        {Groups("*a", 61), as, false},
        {QStringLiteral("*****S*****i*****m*****.dcf"), longName, true},
        {QStringLiteral("*****S*****i*****m*****.dcx"), longName, false},
        {Groups("*Т", 200) + QStringLiteral("*.dcf"), longName, true},
        {Groups("*Т", 241) + QStringLiteral("*.dcf"), longName, false},
        // An escaped character is itself: a name's "*", "?", ";" and "|".
        {QStringLiteral("a/*b"), QStringLiteral("a*b"), true},
        {QStringLiteral("a/*b"), QStringLiteral("axb"), false},
        {QStringLiteral("a/?b"), QStringLiteral("a?b"), true},
        {QStringLiteral("a/?b"), QStringLiteral("axb"), false},
        {QStringLiteral("*1/;x*Тек*.dcf"), QStringLiteral("1;x Тек архив 2024год.dcf"), true},
        {QStringLiteral("*a/|b*"), QStringLiteral("a|b.dcf"), true},
        {QStringLiteral("/**"), QStringLiteral("*Теплица"), true},
        {QStringLiteral("/**"), QStringLiteral("Теплица"), false},
        // A "/" before another character, or last, is a "/": no name's.
        {QStringLiteral("a/b"), QStringLiteral("ab"), false},
        {QStringLiteral("a/"), QStringLiteral("a"), false},
        // A lone surrogate is the code unit it is, never another one.
        {QString(QChar(0xDC00)), QString(QChar(0xD800)), false},
        {QString(QChar(0xD800)), QString(QChar(0xDC00)), false},
        {QString(QChar(0xDC00)), QString(QChar(0xDC01)), false},
        {QString(QChar(0xD800)), QString(QChar(0xD800)), true},
        {QStringLiteral("*") + QChar(0xDC00), QStringLiteral("a") + QChar(0xDC00), true},
        {QStringLiteral("*") + QChar(0xDC00), QStringLiteral("a") + QChar(0xD800), false},
        {QString(QChar(0xFFFD)), QString(QChar(0xD800)), false},
        {QStringLiteral("?"), QString(QChar(0xD800)), true},
        {QStringLiteral("??"), QString(QChar(0xD800)) + QChar(0xD800), true},
        // A pair is one character, a high surrogate alone before it another.
        {QStringLiteral("?😀"), QString(QChar(0xD83D)) + QStringLiteral("😀"), true},
        {QStringLiteral("?"), QString(QChar(0xD83D)) + QStringLiteral("😀"), false},
    };
    // The message shows the first 40 units and the mask's length, as some masks run to hundreds of
    // characters that look alike.
    for (const auto& c : cases)
        EXPECT_EQ(vz::MaskMatches(c.mask, c.name), c.match)
            << c.mask.left(40).toStdString() << " (" << c.mask.size() << ") ~ " << c.name.left(40).toStdString();
}

// A name taken into a mask as literal characters matches itself and no
// other name, whatever it holds; in a filter it keeps its pair and its mask
// whole, and its caption shows it as it is.
TEST(PathsMaskLiteral, ANameMatchesItselfAndKeepsItsFilterWhole)
{
    // The other names are mostly ones that would match if a character lost its escape: "AB" for a
    // bare "A*", or "1" and "x" for "1;x" cut at its ";".
    const struct {
        QString name;
        QStringList others; // names the mask must not match
    } cases[] = {
        {QStringLiteral("1;x"), {QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("1;y")}},
        {QStringLiteral("a|b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("A*"), {QStringLiteral("AB"), QStringLiteral("A")}},
        {QStringLiteral("A?"), {QStringLiteral("AB"), QStringLiteral("A")}},
        {QStringLiteral("*?;|/"), {QStringLiteral("ab;|c"), QStringLiteral("*x;|/")}},
        {QStringLiteral("a/b"), {QStringLiteral("ab"), QStringLiteral("a//b")}},
        {QStringLiteral("Теплица [1] (север)"), {QStringLiteral("Теплица [2] (север)")}},
        {QStringLiteral("a") + QChar(0xDC00), {QStringLiteral("a") + QChar(0xD800), QStringLiteral("a\uFFFD")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString literal = vz::MaskLiteral(c.name);
        EXPECT_TRUE(vz::MaskMatches(literal, c.name)) << literal.toStdString();
        for (const QString& other : c.others)
            EXPECT_FALSE(vz::MaskMatches(literal, other)) << other.toStdString();
        // For "1;x" the literal is "1/;x" and the mask "*1/;x*Тек*.dcf"; the stars added here stay
        // wildcards because they are joined on after the escaping.
        const QString mask = QStringLiteral("*") + literal + QStringLiteral("*Тек*.dcf");
        const QString file = c.name + QStringLiteral(" Тек архив 2024год.dcf");
        // The first pair closes its caption's "(" after the mask, so the parser has to move that
        // ")" back. The second holds the same name and mask without parentheses, and the third
        // shows that whatever the name contains does not shift the pairs after it.
        const std::vector<vz::DialogFilterEntry> entries = vz::ParseDialogFilter(
            QStringLiteral("Блок(") + literal + QStringLiteral("|") + mask + QStringLiteral(")|") + literal
            + QStringLiteral("|") + mask + QStringLiteral("|All file(*.*)|*.*"));
        // Stops here on a wrong count, since the lines below index the entries; a "|" of the name
        // taken as a separator would show up as one.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].caption, QStringLiteral("Блок(") + c.name + QStringLiteral(")"));
        EXPECT_EQ(entries[1].caption, c.name);
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_EQ(entries[2], (vz::DialogFilterEntry{QStringLiteral("All file(*.*)"), {QStringLiteral("*.*")}}));
        for (size_t i = 0; i < 2; ++i) {
            // Comparing with a list of one also proves that a ";" in the name did not cut the mask
            // in two, and makes masks[0] below valid.
            ASSERT_EQ(entries[i].masks, QStringList{mask}) << i;
            EXPECT_TRUE(vz::MaskMatches(entries[i].masks[0], file)) << i;
        }
    }
    // A caption taken in whole, whatever parentheses it holds, keeps the
    // pair's ")" and its mask whole.
    for (const QString& caption : {QStringLiteral("1) Состояние"), QStringLiteral("(Состояние"),
                                  QStringLiteral("Сост)(ояние))"), QStringLiteral("Состояние/")}) {
        SCOPED_TRACE(caption.toStdString());
        const QString mask = QStringLiteral("*") + vz::MaskLiteral(u"Т(1)") + QStringLiteral("*Тек*.dcf");
        // Escaping leaves the "(" before "Тек" as the one that counts, so it pairs with the ")"
        // after the first mask. The caption "Состояние/" needs it too: its "/" unescaped would
        // stand before that "(" and turn it into a plain character.
        const std::vector<vz::DialogFilterEntry> entries = vz::ParseDialogFilter(
            vz::MaskLiteral(caption) + QStringLiteral("(Тек|") + mask + QStringLiteral(")|Тек|") + mask);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].caption, caption + QStringLiteral("(Тек)"));
        EXPECT_EQ(entries[0].masks, QStringList{mask});
        // The mask's own "(1)" has to survive the moving of the ")", or this name would no longer
        // match.
        EXPECT_TRUE(vz::MaskMatches(entries[0].masks[0], QStringLiteral("Т(1) Тек за 04-05-23.dcf")));
    }
    // Masks apart at a ";" no escape stands before; an escaped one is a
    // character of its mask.
    EXPECT_EQ(vz::ParseDialogFilter(QStringLiteral("Таблицы|*.grd;*a/;b*;;*.txt")),
              (std::vector<vz::DialogFilterEntry>{
                  {QStringLiteral("Таблицы"), {QStringLiteral("*.grd"), QStringLiteral("*a/;b*"), QStringLiteral("*.txt")}}}));
}

} // namespace
