// Access levels: the settings of the master password and the codes, code
// issue and checking against an injected clock, the scrambled level file,
// levels gained with codes that run out, and the access check.
#include "vizirad/core/access.h"
#include "vizirad/core/context.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

constexpr TDateTime kNow = 45000.5; // 15 March 2023, noon

// Gives each test its own system folder, through VIZIRAD_SYSDIR, and a clock that stands at kNow
// until the test moves it. Access state and context are reset both before and after the body, so
// levels, grants and settings do not pass from one test to the next.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldSysDir = qgetenv("VIZIRAD_SYSDIR");
        qputenv("VIZIRAD_SYSDIR", dir.path().toUtf8());
        ResetAccessState();
        ResetContext();
    }
    void TearDown() override
    {
        ResetAccessState();
        ResetContext();
        qputenv("VIZIRAD_SYSDIR", oldSysDir);
    }

    // Settings with a password of the test's own.
    static AccessSettings WithPassword(const QString& password)
    {
        AccessSettings s = AccessSettings::Defaults();
        s.MasterSalt = "salt of the test";
        s.MasterRounds = 50;
        // The hash has to be computed from the same salt and round count that the settings carry,
        // or the password would not match them later.
        s.MasterHash = MasterPasswordHash(password, s.MasterSalt, s.MasterRounds);
        return s;
    }

    QTemporaryDir dir;
    QByteArray oldSysDir;
    FixedClock clock{kNow};
    // Built from clock, so it must be declared after it; members are destroyed in reverse order,
    // which takes the clock out of use before it dies.
    ScopedClock clockInstalled{clock};
};

// ---- Settings ----

TEST_F(AccessTest, BuiltInSettingsWorkAndKeepOnlyAHash)
{
    const AccessSettings s = AccessSettings::Defaults();
    EXPECT_EQ(s.Problem(), QString());
    EXPECT_EQ(s.MasterHash.size(), 32);
    EXPECT_FALSE(s.MasterSalt.isEmpty());
    // A random text is not the master password.
    TDateTime end = 0;
    // A refused password must leave the level as it came in, so the test starts from a value it
    // can recognise afterwards.
    int level = 10;
    EXPECT_FALSE(CheckPassword(QStringLiteral("abcdefghij"), end, level));
    EXPECT_EQ(level, 10);
}

TEST_F(AccessTest, SettingsThatCannotWorkAreRefused)
{
    struct Case {
        const char* what;
        void (*change)(AccessSettings&);
    };
    // The limits follow from the code layout, factor * (1 + CodeMul1 * (CodeMul2 * (24 * day +
    // CodeHours) + level)). The factor comes back as the remainder by CodeMul1 and the level as
    // one by CodeMul2, so each must stay below its multiplier; an hour offset of 24 would spill
    // into the next day.
    const Case cases[] = {
        {"empty salt", [](AccessSettings& s) { s.MasterSalt.clear(); }},
        {"short hash", [](AccessSettings& s) { s.MasterHash.chop(1); }},
        {"no rounds", [](AccessSettings& s) { s.MasterRounds = 0; }},
        {"factor range empty", [](AccessSettings& s) { s.CodeFactorMin = 5, s.CodeFactorMax = 4; }},
        {"factor reaches first multiplier", [](AccessSettings& s) { s.CodeMul1 = s.CodeFactorMax; }},
        {"level bound above 31", [](AccessSettings& s) { s.CodeLevelBound = 32; }},
        {"second multiplier below level bound", [](AccessSettings& s) { s.CodeMul2 = 30; }},
        {"hour offset of a day", [](AccessSettings& s) { s.CodeHours = 24; }},
        {"codes beyond 64 bits", [](AccessSettings& s) { s.CodeMul1 = 4000000000LL; }},
    };
    for (const Case& c : cases) {
        AccessSettings s = AccessSettings::Defaults();
        c.change(s);
        EXPECT_NE(s.Problem(), QString()) << c.what;
        EXPECT_FALSE(SetAccessSettings(s)) << c.what;
    }
    // Two of the cases change CodeMul1, so this value would show it if a refused set had been
    // taken over.
    EXPECT_EQ(CurrentAccessSettings().CodeMul1, AccessSettings::Defaults().CodeMul1);
}

// Salt and hash are stored as hex text. Keys missing from the section, such as CodeMul2 here, keep
// their built-in values, so an ini file may override single constants.
TEST_F(AccessTest, SettingsComeFromAnIniSection)
{
    const QString name = dir.filePath(QStringLiteral("Vizirad.ini"));
    const AccessSettings own = WithPassword(QStringLiteral("qwertyuiop"));
    {
        IniFile ini(name);
        ini.WriteString("Access", "MasterSalt", QString::fromLatin1(own.MasterSalt.toHex()));
        ini.WriteString("Access", "MasterHash", QString::fromLatin1(own.MasterHash.toHex()));
        ini.WriteInteger("Access", "MasterRounds", own.MasterRounds);
        ini.WriteInteger("Access", "CodeMul1", 7919);
        ASSERT_TRUE(ini.Save());
    }
    QString error;
    ASSERT_TRUE(LoadAccessSettings(IniFile(name), &error)) << error.toStdString();
    EXPECT_EQ(CurrentAccessSettings().CodeMul1, 7919);
    EXPECT_EQ(CurrentAccessSettings().CodeMul2, AccessSettings::Defaults().CodeMul2);

    TDateTime end = 0;
    int level = 15;
    EXPECT_TRUE(CheckPassword(QStringLiteral("qwertyuiop"), end, level));
    EXPECT_EQ(level, kMasterLevel);
}

TEST_F(AccessTest, BadSettingsInTheIniLeaveTheSettingsInForce)
{
    const QString name = dir.filePath(QStringLiteral("Vizirad.ini"));
    // Each entry fails in its own way: text that is not hex, a hash of the wrong length, a number
    // with a trailing letter, an hour offset beyond a day, and a value too large for 32 bits.
    const char* bad[][2] = {
        {"MasterSalt", "not hex"},
        {"MasterHash", "abc"},
        {"CodeMul1", "12x"},
        {"CodeHours", "99"},
        {"CodeFactorMax", "99999999999"},
    };
    for (const auto& kv : bad) {
        // Starting from no file in each round leaves exactly one bad entry in it, so an earlier
        // one cannot cause the refusal.
        QFile::remove(name);
        {
            IniFile ini(name);
            ini.WriteString("Access", kv[0], kv[1]);
            ASSERT_TRUE(ini.Save());
        }
        QString error;
        EXPECT_FALSE(LoadAccessSettings(IniFile(name), &error)) << kv[0];
        EXPECT_TRUE(error.contains(QLatin1String(kv[0])) || !error.isEmpty()) << kv[0];
        EXPECT_EQ(CurrentAccessSettings().MasterHash, AccessSettings::Defaults().MasterHash);
        EXPECT_EQ(CurrentAccessSettings().CodeHours, AccessSettings::Defaults().CodeHours);
    }
}

// ---- Master password ----

TEST_F(AccessTest, MasterPasswordRaisesToTwentyOneButNeverLowers)
{
    ASSERT_TRUE(SetAccessSettings(WithPassword(QStringLiteral("masterword"))));
    struct Case {
        int before;
        int after;
    };
    // A level already above the master level stays: 4 becomes 21, but 25 remains 25, and the check
    // still succeeds.
    for (const Case c : {Case{4, 21}, Case{20, 21}, Case{21, 21}, Case{25, 25}}) {
        TDateTime end = 123;
        int level = c.before;
        EXPECT_TRUE(CheckPassword(QStringLiteral("masterword"), end, level)) << c.before;
        EXPECT_EQ(level, c.after);
        EXPECT_EQ(end, 123) << "the master password sets no end date";
    }
    TDateTime end = 0;
    int level = 10;
    // Case and a trailing blank count in the master password, whereas blanks around a numeric code
    // are ignored.
    for (const char* wrong : {"Masterword", "masterword ", "masterwor", ""}) {
        EXPECT_FALSE(CheckPassword(QString::fromLatin1(wrong), end, level)) << wrong;
        EXPECT_EQ(level, 10);
    }
}

// ---- Codes ----

TEST_F(AccessTest, CodeForLevelTwelveHoldsUntilItsEndDate)
{
    // The end date is day 45090, 90 days ahead and so inside the built-in window of 180 days.
    const TDateTime endDate = DateOf(kNow) + 90;
    const QString code = IssueCode(12, endDate);
    ASSERT_FALSE(code.isEmpty());

    TDateTime end = 0;
    // Starting above the code's level shows that a code sets the level rather than only raising
    // it: 20 becomes 12.
    int level = 20;
    ASSERT_TRUE(CheckPassword(code, end, level));
    EXPECT_EQ(level, 12);
    EXPECT_EQ(end, endDate);

    // Still good in the evening of the end date; refused the day after.
    clock.Set(endDate + 0.99);
    level = 20;
    EXPECT_TRUE(CheckPassword(code, end, level));
    clock.Set(endDate + 1);
    level = 20;
    end = 0;
    EXPECT_FALSE(CheckPassword(code, end, level));
    EXPECT_EQ(level, 20);
    EXPECT_EQ(end, 0);
}

TEST_F(AccessTest, CodeIsRefusedMoreThanItsWindowBeforeTheEnd)
{
    // The built-in hour offset of 6 with 30 days per hour: 180 days.
    const TDateTime endDate = DateOf(kNow) + 200;
    const QString code = IssueCode(15, endDate);
    // On day 45000 the end, day 45200, is still 200 days away, which is more than the window
    // allows.
    TDateTime end = 0;
    int level = 20;
    EXPECT_FALSE(CheckPassword(code, end, level));
    // Day 45020 lies exactly 180 days before the end, so the window's first day is included.
    clock.Set(endDate - 180);
    EXPECT_TRUE(CheckPassword(code, end, level));
    EXPECT_EQ(level, 15);
}

// Runs through all pairs of level and factor, since the factor changes the digits of a code but
// must not change the level or date read back from it.
TEST_F(AccessTest, CodesCarryEveryLevelAndAnyFactor)
{
    const TDateTime endDate = DateOf(kNow) + 10;
    const AccessSettings& s = CurrentAccessSettings();
    for (int lvl = 0; lvl <= kMaxAccessLevel; ++lvl) {
        for (int f = s.CodeFactorMin; f <= s.CodeFactorMax; ++f) {
            const QString code = IssueCode(lvl, endDate, f);
            TDateTime end = 0;
            // Starts at -1 so that a decoded level 0 can be told from a variable nobody wrote to.
            int level = -1;
            ASSERT_TRUE(CheckPassword(code, end, level)) << lvl << " " << f;
            EXPECT_EQ(level, lvl);
            EXPECT_EQ(end, endDate);
        }
    }
}

TEST_F(AccessTest, CodeLayoutIsStable)
{
    // Codes handed out stay valid across versions: the layout is fixed.
    const int64_t day = 45090;
    // Worked through: 24 * 45090 + 6 = 1082166, times 37 plus 12 = 40040154, times 9973 plus 1 =
    // 399320455843, times 3 = 1197961367529. The remainder by 9973 gives back the factor 3. The
    // result needs 64 bits, and the 0.7 passed below shows that the time of day does not enter the
    // code.
    const int64_t expected = 3 * (1 + 9973 * (37 * (24 * day + 6) + 12));
    EXPECT_EQ(IssueCode(12, TDateTime(day) + 0.7, 3), QString::number(expected));
}

TEST_F(AccessTest, MalformedOrAlteredCodesAreRefused)
{
    const QString good = IssueCode(12, DateOf(kNow) + 30, 5);
    const qint64 n = good.toLongLong();
    // With factor 5 the good code is 5 * (1 + 9973 * r). Taking 5 away leaves a multiple of 9973,
    // hence factor 0; doubling gives factor 10 and an appended zero factor 50, both outside the
    // range. The rest are not plain digits, are negative or zero, or exceed 64 bits.
    const QString texts[] = {
        QString::number(n + 1),
        QString::number(n - 5),
        QString::number(n * 2),
        good + QLatin1Char('0'),
        QStringLiteral("-") + good,
        good.left(5) + QLatin1Char('x') + good.mid(6),
        QStringLiteral("1e12"),
        QStringLiteral("$FF"),
        QStringLiteral("0"),
        QStringLiteral("99999999999999999999999"),
    };
    for (const QString& t : texts) {
        TDateTime end = 0;
        int level = 20;
        EXPECT_FALSE(CheckPassword(t, end, level)) << t.toStdString();
        EXPECT_EQ(level, 20);
    }
    // Blanks around a typed code do not matter.
    TDateTime end = 0;
    int level = 20;
    EXPECT_TRUE(CheckPassword(QStringLiteral(" ") + good + QStringLiteral(" "), end, level));
}

TEST_F(AccessTest, IssueRefusesWhatItCannotEncode)
{
    // Refusal is an empty string, so a caller must test for it before handing a code out. Levels
    // end at 30, a date needs a whole day of at least 1, and the factors 1 and 10 lie just outside
    // what is accepted.
    EXPECT_EQ(IssueCode(-1, kNow + 10), QString());
    EXPECT_EQ(IssueCode(31, kNow + 10), QString());
    EXPECT_EQ(IssueCode(12, 0.5), QString());
    EXPECT_EQ(IssueCode(12, kNow + 10, 1), QString()) << "factor outside the range";
    EXPECT_EQ(IssueCode(12, kNow + 10, 10), QString());
}

TEST_F(AccessTest, CodesFollowTheConstantsInForce)
{
    const QString builtIn = IssueCode(12, DateOf(kNow) + 10, 4);
    AccessSettings s = AccessSettings::Defaults();
    // Changing the multipliers makes codes issued before unreadable, so replacing these settings
    // also withdraws the codes already handed out.
    s.CodeMul1 = 7919;
    s.CodeMul2 = 41;
    s.CodeHours = 2;
    s.CodeDaysPerHour = 5;
    ASSERT_TRUE(SetAccessSettings(s));
    TDateTime end = 0;
    int level = 20;
    EXPECT_FALSE(CheckPassword(builtIn, end, level));
    const QString own = IssueCode(12, DateOf(kNow) + 10, 4);
    EXPECT_TRUE(CheckPassword(own, end, level));
    // Ten days before the end is inside 2 x 5 days; eleven is not.
    const QString early = IssueCode(12, DateOf(kNow) + 11, 4);
    EXPECT_FALSE(CheckPassword(early, end, level));
}

// ---- The level file ----

class AccessFileTest : public AccessTest {
protected:
    // Builds two small action lists in place of the program's own. Their object names matter,
    // because they are the section names in the level file. Each action's tag is the level it
    // requires, and tag 0 marks one that is free to everybody. The actions are children of their
    // list and are deleted with it.
    void SetUp() override
    {
        AccessTest::SetUp();
        mainList = std::make_unique<QObject>();
        mainList->setObjectName("ActionList1");
        editorList = std::make_unique<QObject>();
        editorList->setObjectName("ActionList2");
        aNewCtr = Action(mainList.get(), "aNewCtr", 12);
        aCloseCtr = Action(mainList.get(), "aCloseCtr", 14);
        aFree = Action(mainList.get(), "aCloseMon", 0);
        aWrite = Action(editorList.get(), "aWriteToFile", 12);
    }

    static QAction* Action(QObject* list, const char* name, int tag)
    {
        auto* a = new QAction(QString::fromLatin1(name), list);
        // The object name is what the level file stores, in scrambled form, as the action's key;
        // the text plays no part in it.
        a->setObjectName(QLatin1String(name));
        SetActionTag(a, tag);
        return a;
    }

    QString FileText() const
    {
        QFile f(AccessFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    std::unique_ptr<QObject> mainList;
    std::unique_ptr<QObject> editorList;
    QAction* aNewCtr = nullptr;
    QAction* aCloseCtr = nullptr;
    QAction* aFree = nullptr;
    QAction* aWrite = nullptr;
};

TEST_F(AccessFileTest, FileLivesInTheWindowsFolder)
{
    // The folder follows VIZIRAD_SYSDIR, which keeps these tests away from the machine's real
    // level file.
    EXPECT_EQ(AccessFileName(), WindowsDir() + "pswm.ini");
    EXPECT_TRUE(AccessFileName().startsWith(dir.path()));
}

TEST_F(AccessFileTest, LoadingWithoutAFileChangesNothing)
{
    // First argument 0 loads and 1 saves. The level is passed by reference, so a load that finds
    // nothing must leave the caller's value alone.
    int level = 20;
    EXPECT_FALSE(LoadSaveAccessLevels(0, level, mainList.get(), editorList.get()));
    EXPECT_EQ(level, 20);
    EXPECT_EQ(ActionTag(aNewCtr), 12);
}

TEST_F(AccessFileTest, LevelsAndActionLevelsGoRoundTheFileScrambled)
{
    int level = 17;
    SetActionTag(aNewCtr, 25);
    SetActionTag(aWrite, 3);
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, mainList.get(), editorList.get()));

    const QString text = FileText();
    for (const char* plain : {"Level", "aNewCtr", "aWriteToFile", "Divisor"})
        EXPECT_FALSE(text.contains(QLatin1String(plain), Qt::CaseInsensitive)) << plain;
    EXPECT_FALSE(text.contains(ScrambleEntryName("aCloseMon"))) << "free actions are not stored";

    // All stored tags are moved off their saved values first, otherwise the load could do nothing
    // and the checks below would still pass.
    SetActionTag(aNewCtr, 12);
    SetActionTag(aWrite, 12);
    SetActionTag(aCloseCtr, 1);
    int loaded = 20;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded, mainList.get(), editorList.get()));
    EXPECT_EQ(loaded, 17);
    EXPECT_EQ(ActionTag(aNewCtr), 25);
    EXPECT_EQ(ActionTag(aWrite), 3);
    EXPECT_EQ(ActionTag(aCloseCtr), 14);
    EXPECT_EQ(ActionTag(aFree), 0);
}

// Action entries are encoded with a divisor kept in the same file. A save without the lists must
// therefore leave those entries matching the divisor, however often it is repeated; the last of
// the five saves writes level 13.
TEST_F(AccessFileTest, SavingOnlyTheLevelKeepsTheActionEntriesReadable)
{
    int level = 17;
    SetActionTag(aNewCtr, 25);
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, mainList.get(), editorList.get()));
    for (int i = 0; i < 5; ++i) {
        level = 9 + i;
        ASSERT_TRUE(LoadSaveAccessLevels(1, level));
    }
    SetActionTag(aNewCtr, 12);
    int loaded = 20;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded, mainList.get(), editorList.get()));
    EXPECT_EQ(loaded, 13);
    EXPECT_EQ(ActionTag(aNewCtr), 25);
}

TEST_F(AccessFileTest, StoredValuesOutsideTheLevelsAreIgnored)
{
    int level = 17;
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, mainList.get(), editorList.get()));
    {
        IniFile ini(AccessFileName());
        const int divisor = ini.ReadInteger("Access", ScrambleEntryName("Divisor"), 0);
        ASSERT_GT(divisor, 0);
        // A stored number is the level times the divisor plus a remainder that integer division
        // drops. With a divisor of 100, 50 decodes to 0, 3101 to 31 and 3099 to 30; only the last
        // is a level that is accepted, so the other entries leave their targets as they were.
        ini.WriteString("Access", ScrambleEntryName("Level"), QString::number(divisor / 2));
        ini.WriteString("ActionList1", ScrambleEntryName("aNewCtr"),
                        QString::number(31 * divisor + 1));
        ini.WriteString("ActionList1", ScrambleEntryName("aCloseCtr"), "garbage");
        ini.WriteString("ActionList2", ScrambleEntryName("aWriteToFile"),
                        QString::number(30 * divisor + divisor - 1));
        ASSERT_TRUE(ini.Save());
    }
    int loaded = 20;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded, mainList.get(), editorList.get()));
    EXPECT_EQ(loaded, 20) << "decodes to 0";
    EXPECT_EQ(ActionTag(aNewCtr), 12) << "decodes to 31";
    EXPECT_EQ(ActionTag(aCloseCtr), 14) << "not a number";
    EXPECT_EQ(ActionTag(aWrite), 30);
}

TEST_F(AccessFileTest, ZeroDivisorLoadsNothing)
{
    int level = 17;
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, mainList.get(), editorList.get()));
    // Zero cannot be divided by, so nothing can be decoded; the load still reports success because
    // the file itself could be read.
    ASSERT_TRUE(IniFile::WriteValue(AccessFileName(), "Access", ScrambleEntryName("Divisor"), "0"));
    int loaded = 20;
    EXPECT_TRUE(LoadSaveAccessLevels(0, loaded, mainList.get(), editorList.get()));
    EXPECT_EQ(loaded, 20);
}

TEST_F(AccessFileTest, UnreadableFileIsNeitherReadNorOverwritten)
{
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(AccessFileName()));
    int level = 17;
    EXPECT_FALSE(LoadSaveAccessLevels(0, level));
    EXPECT_EQ(level, 17);
    // Saving has to fail as well: a file that cannot be read may hold entries which a fresh one
    // would lose.
    EXPECT_FALSE(LoadSaveAccessLevels(1, level));
    EXPECT_TRUE(QFileInfo(AccessFileName()).isDir());
}

// Names are compared in lower case because INI keys are commonly matched without regard to case,
// and two actions sharing a key would overwrite each other's level. The same name must always
// scramble alike, or a stored entry could not be found again.
TEST_F(AccessFileTest, ScrambledNamesDifferAndSuitAnIniFile)
{
    const QStringList names = {"aNewCtr", "aOpenCtr", "aCloseCtr", "aExportXml", "aOpenInter",
                               "aChartColor", "aForecast", "aWriteToFile", "a1", "a_b"};
    QSet<QString> seen;
    for (const QString& n : names) {
        const QString s = ScrambleEntryName(n);
        EXPECT_EQ(s.size(), n.size());
        EXPECT_NE(s.toLower(), n.toLower());
        EXPECT_FALSE(seen.contains(s.toLower())) << n.toStdString();
        seen.insert(s.toLower());
        for (QChar c : s)
            EXPECT_TRUE(c.isLetterOrNumber() || c == u'_') << n.toStdString();
        EXPECT_EQ(ScrambleEntryName(n), s);
    }
    // Characters an INI key cannot hold do not survive.
    for (QChar c : ScrambleEntryName("a=b;c [d]"))
        EXPECT_TRUE(c.isLetterOrNumber() || c == u'_') << int(c.unicode());
}

// ---- Levels gained with a code ----

TEST_F(AccessFileTest, CodeLevelEndsWithTheCode)
{
    const TDateTime endDate = DateOf(kNow) + 2;
    Ctx().AccessLevel = 25;
    // The arguments are the level before, the level after and the code's last day, here 45002. The
    // level before becomes the fallback.
    NoteLevelChange(10, 25, endDate);
    ASSERT_TRUE(CurrentAccessGrant().Active());
    EXPECT_EQ(CurrentAccessGrant().Fallback, 10);

    EXPECT_FALSE(ExpireAccessGrant());
    clock.Set(endDate + 0.5);
    EXPECT_FALSE(ExpireAccessGrant());
    // The end date is valid through its whole day, so 45002.5 still holds and 45003 is the first
    // moment that expires.
    clock.Set(endDate + 1);
    EXPECT_TRUE(ExpireAccessGrant());
    EXPECT_EQ(Ctx().AccessLevel, 10);
    EXPECT_FALSE(CurrentAccessGrant().Active());
    // The lowered level is saved.
    int loaded = 30;
    // No save is called in this test, so reading 10 back shows that the expiry wrote the file
    // itself.
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded));
    EXPECT_EQ(loaded, 10);
}

// The grant is stored beside the level, so restarting the program cannot turn a limited level into
// a lasting one. ResetAccessState plays the restart by dropping what is in memory while the file
// stays.
TEST_F(AccessFileTest, CodeLevelEndsAlsoAcrossARestart)
{
    const TDateTime endDate = DateOf(kNow) + 2;
    NoteLevelChange(8, 26, endDate);
    int level = 26;
    ASSERT_TRUE(LoadSaveAccessLevels(1, level, mainList.get(), editorList.get()));

    // A restart before the end keeps the level and the grant.
    ResetAccessState();
    int loaded = 20;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded));
    EXPECT_EQ(loaded, 26);
    EXPECT_TRUE(CurrentAccessGrant().Active());
    EXPECT_EQ(CurrentAccessGrant().EndDate, endDate);

    // A restart after it falls back.
    ResetAccessState();
    // The file still holds level 26; the load compares the stored end with the clock and hands
    // back the fallback 8.
    clock.Set(endDate + 3);
    loaded = 20;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded));
    EXPECT_EQ(loaded, 8);
    EXPECT_FALSE(CurrentAccessGrant().Active());
}

TEST_F(AccessFileTest, GrantBookkeeping)
{
    const TDateTime end1 = DateOf(kNow) + 5;
    const TDateTime end2 = DateOf(kNow) + 9;
    // The fallback is the level held before the first code. Taking 22 from the second change
    // instead would leave the user at a level that only a code had given.
    NoteLevelChange(10, 22, end1);
    EXPECT_EQ(CurrentAccessGrant().Fallback, 10);
    // A second code raises further: the first fallback stays, the new end holds.
    NoteLevelChange(22, 27, end2);
    EXPECT_EQ(CurrentAccessGrant().Fallback, 10);
    EXPECT_EQ(CurrentAccessGrant().EndDate, end2);
    // Lowering above the fallback keeps the grant; to it or below ends it.
    NoteLevelChange(27, 15, 0);
    EXPECT_TRUE(CurrentAccessGrant().Active());
    NoteLevelChange(15, 10, 0);
    EXPECT_FALSE(CurrentAccessGrant().Active());
    // A level raised with the master password has no end.
    NoteLevelChange(10, 22, end1);
    // Starts from 15 so that 21 counts as a raise; going from 22 to 21 would be a lowering above
    // the fallback 10, which keeps the grant.
    NoteLevelChange(15, 21, 0);
    EXPECT_FALSE(CurrentAccessGrant().Active());
}

// ---- CheckAccess ----

TEST_F(AccessTest, CheckAccessAsksOnlyWhenTheLevelIsTooLow)
{
    std::vector<int> asked;
    int answer = 0;
    // The dialog gets the current level and returns the new one. It refers to locals of this test
    // and so must not be called once the body has ended.
    SetAccessDialog([&](int current) {
        asked.push_back(current);
        return answer;
    });
    Ctx().AccessLevel = 20;
    EXPECT_TRUE(CheckAccess(12));
    EXPECT_TRUE(asked.empty());

    struct Case {
        int answer;
        bool granted;
    };
    for (const Case c : {Case{12, true}, Case{25, true}, Case{10, false}}) {
        Ctx().AccessLevel = 5;
        answer = c.answer;
        EXPECT_EQ(CheckAccess(12), c.granted) << c.answer;
        // The dialog's answer becomes the level even when access is refused: 10 is too low for 12,
        // yet it replaces 5.
        EXPECT_EQ(Ctx().AccessLevel, c.answer);
    }
    EXPECT_EQ(asked, (std::vector<int>{5, 5, 5}));
}

TEST_F(AccessTest, CheckAccessDropsAnExpiredCodeLevelFirst)
{
    int asked = 0;
    SetAccessDialog([&](int current) {
        ++asked;
        return current;
    });
    Ctx().AccessLevel = 25;
    // The code's last day is today, so the first check passes at level 25 without asking. A day
    // later the level drops to 10 before it is compared with 24, and the dialog, which returns the
    // level unchanged, is asked once.
    NoteLevelChange(10, 25, DateOf(kNow));
    EXPECT_TRUE(CheckAccess(24));
    clock.Set(DateOf(kNow) + 1);
    EXPECT_FALSE(CheckAccess(24));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Ctx().AccessLevel, 10);
}

} // namespace
} // namespace vz
