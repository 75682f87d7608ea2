// Settings of "Vizirad.ini" and "Screen.ini": defaults, limits, keys that
// are only read, the order keys are written in, the controller list, and
// viewer-copy numbering shared by several processes.
#include "vizirad/main/settings.h"

#include "platform/ini/ini_file.h"
#include "platform/text/format.h"
#include "vizirad/core/message_table.h"
#include "testsupport/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace vz {
namespace {

// Checks how the settings objects and the controller list move between memory and INI files, and
// how viewer copies draw their numbers from a shared file. A fixture gives a test its own
// temporary directory and a helper that fills INI files there, from which the settings are read
// through an IniFile. What they write is checked either in that same IniFile or, after Save,
// through a second one opened on the same path. The numbering functions take a path instead and
// act on the file itself. That lets the last test start this same binary as several child
// processes that compete for one counter.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// GoogleTest builds a new fixture object for every test, so files written by one test are never
// seen by another, and names such as "none.ini" can be used again.
class SettingsTest : public ::testing::Test {
protected:
    // QTemporaryDir deletes the directory with its contents when the fixture is destroyed, so
    // paths from Path() must not outlive the test.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // An INI file with the given lines (UTF-8 here, 1251 on disk).
    QString Write(const QString& name, const QStringList& lines)
    {
        IniFile ini(Path(name));
        for (const QString& line : lines) {
            // This first '=' serves the format check below. The split uses eq2, which is searched
            // for after the bracket: "[Servis]ReRun=1" has its ']' at 7, giving section "Servis",
            // rest "ReRun=1", eq2 = 5, key "ReRun" and value "1". A further '=' stays in the
            // value.
            const int eq = line.indexOf('=');
            const int close = line.indexOf(']');
            const QString section = line.mid(1, close - 1);
            const QString rest = line.mid(close + 1);
            const int eq2 = rest.indexOf('=');
            // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
            // do not compile in a function that returns a QString.
            EXPECT_GT(eq, 0) << line.toStdString();
            ini.WriteString(section, rest.left(eq2), rest.mid(eq2 + 1));
        }
        EXPECT_TRUE(ini.Save());
        return Path(name);
    }
};

TEST_F(SettingsTest, MissingKeysReadAsDefaults)
{
    // Nothing creates this file, so the reads below find no keys at all and must leave every
    // checked field at its default.
    IniFile ini(Path("none.ini"));
    ViziradSettings s;
    s.ReadIdentity(ini);
    s.Read(ini);
    EXPECT_EQ(s.ViziradName, "");
    EXPECT_FALSE(s.ReRun);
    EXPECT_EQ(s.MonCopyNumber, 0);
    EXPECT_EQ(s.ArcViewFile, Msg(529) + "1.prf");
    // The literal pins the text of message 529 as well; the line above alone would still pass if
    // the message table changed.
    EXPECT_EQ(s.ArcViewFile, U("Профиль1.prf"));
    EXPECT_EQ(s.PortVersion, 3);
    EXPECT_EQ(s.MaxControllers, 10);
    // Menu switches: their checked state in the form.
    EXPECT_FALSE(s.ControlArtefact);
    EXPECT_FALSE(s.NetManagement);
    EXPECT_FALSE(s.Internet);
    EXPECT_FALSE(s.ServerVZR);
    EXPECT_FALSE(s.AuditServerVZR);
    EXPECT_FALSE(s.SaveNames);
    EXPECT_FALSE(s.SaveViews);
    EXPECT_TRUE(s.ViewLastDay);
    EXPECT_FALSE(s.ActiveTree);
    EXPECT_TRUE(s.FastCOM);
    EXPECT_TRUE(s.AutoSynxTime);
    EXPECT_FALSE(s.OnSAPIVoice);
    EXPECT_TRUE(s.OnAVIVoice);
    EXPECT_TRUE(s.NameSign);
    EXPECT_TRUE(s.ColorGrid);
    EXPECT_EQ(s.WindSensor, "");
    EXPECT_DOUBLE_EQ(s.Breadth, 57.0);
    EXPECT_DOUBLE_EQ(s.Longitude, 37.0);
    EXPECT_EQ(s.TimeZone, 3);
    EXPECT_EQ(s.Forecast, QString::fromLatin1(kDefaultForecastAddress));
    EXPECT_EQ(s.TempChangePerHour, 2);
    EXPECT_DOUBLE_EQ(s.Smooth, 0.9);
    EXPECT_EQ(s.LongArchive, 365);
    EXPECT_TRUE(s.TransferSun);
    EXPECT_TRUE(s.HotArchive);
}

TEST_F(SettingsTest, StoredValuesAreRead)
{
    // The switches are stored opposite to their defaults and the numbers differ from theirs, so a
    // key that is not read, or is read under a wrong name, shows up as a failed check.
    const QString path = Write("v.ini", {
        U("[Servis]ViziradName=Теплица 3"), "[Servis]ReRun=1", "[Servis]MonCopyNumber=4",
        "[Servis]ArcViewFile=my.prf", "[Servis]PortVersion=2", "[Servis]ControlArtefact=1",
        "[Servis]NetManagement=1", "[Servis]Internet=1", "[Servis]ServerVZR=1",
        "[Servis]AuditServerVZR=1", "[Servis]SaveNames=1", "[Servis]SaveViews=1",
        "[Servis]ViewLastDay=0", "[Servis]ActiveTree=1", "[Servis]FastCOM=0",
        "[Servis]Maximum controllers=25", "[Servis]AutoSynxTime=0", "[Servis]OnSAPIVoice=1",
        "[Servis]OnAVIVoice=0", "[Servis]NameSign=0", "[Servis]ColorGrid=0",
        "[Meteo]WindSensor=COM4", "[Meteo]Breadth=55,75", "[Meteo]Longitude=37.5",
        "[Meteo]Time_zone=5", "[Meteo]Forecast=http://example.org/w",
        "[Climate]Change temperature in hour=4", "[Climate]Smooth=0,5",
        "[Climate]Long Archive=30", "[Watering]TransferSun=0", "[Watering]HotArchive=0",
    });
    IniFile ini(path);
    ViziradSettings s;
    s.ReadIdentity(ini);
    s.Read(ini);
    EXPECT_EQ(s.ViziradName, U("Теплица 3"));
    EXPECT_TRUE(s.ReRun);
    EXPECT_EQ(s.MonCopyNumber, 4);
    EXPECT_EQ(s.ArcViewFile, "my.prf");
    EXPECT_EQ(s.PortVersion, 2);
    // Switches are checked in groups: a failure says that some member of the group is wrong, not
    // which one.
    EXPECT_TRUE(s.ControlArtefact && s.NetManagement && s.Internet && s.ServerVZR);
    EXPECT_TRUE(s.AuditServerVZR && s.SaveNames && s.SaveViews && s.ActiveTree && s.OnSAPIVoice);
    EXPECT_FALSE(s.ViewLastDay || s.FastCOM || s.AutoSynxTime || s.OnAVIVoice);
    EXPECT_FALSE(s.NameSign || s.ColorGrid || s.TransferSun || s.HotArchive);
    EXPECT_EQ(s.MaxControllers, 25);
    EXPECT_EQ(s.WindSensor, "COM4");
    // Either decimal separator reads.
    EXPECT_DOUBLE_EQ(s.Breadth, 55.75);
    EXPECT_DOUBLE_EQ(s.Longitude, 37.5);
    EXPECT_EQ(s.TimeZone, 5);
    EXPECT_EQ(s.Forecast, "http://example.org/w");
    EXPECT_EQ(s.TempChangePerHour, 4);
    EXPECT_DOUBLE_EQ(s.Smooth, 0.5);
    EXPECT_EQ(s.LongArchive, 30);
}

// Separates two kinds of bad input. A number out of range is moved to the nearest limit (300
// controllers become 255, -4 become 0), while text that is no number gives the default (10). For
// Smooth both ways end at 0.9, since its upper limit equals its default. Overlong strings are cut
// to their maximum length, not dropped.
TEST_F(SettingsTest, LimitsAndDamagedValues)
{
    // One INI line with the check to run on the settings read from it. The line is converted as
    // Latin-1, so Cyrillic text would not survive here.
    struct Case {
        const char* line;
        std::function<void(const ViziradSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"[Climate]Smooth=1,5", [](const ViziradSettings& s) { EXPECT_DOUBLE_EQ(s.Smooth, 0.9); }},
        {"[Climate]Smooth=0,9", [](const ViziradSettings& s) { EXPECT_DOUBLE_EQ(s.Smooth, 0.9); }},
        {"[Climate]Smooth=0,2", [](const ViziradSettings& s) { EXPECT_DOUBLE_EQ(s.Smooth, 0.2); }},
        {"[Climate]Smooth=much", [](const ViziradSettings& s) { EXPECT_DOUBLE_EQ(s.Smooth, 0.9); }},
        {"[Servis]Maximum controllers=300",
         [](const ViziradSettings& s) { EXPECT_EQ(s.MaxControllers, 255); }},
        {"[Servis]Maximum controllers=-4",
         [](const ViziradSettings& s) { EXPECT_EQ(s.MaxControllers, 0); }},
        {"[Servis]Maximum controllers=many",
         [](const ViziradSettings& s) { EXPECT_EQ(s.MaxControllers, 10); }},
        {"[Servis]PortVersion=999", [](const ViziradSettings& s) { EXPECT_EQ(s.PortVersion, 255); }},
        {"[Climate]Long Archive=70000",
         [](const ViziradSettings& s) { EXPECT_EQ(s.LongArchive, 65535); }},
        {"[Meteo]Breadth=north", [](const ViziradSettings& s) { EXPECT_DOUBLE_EQ(s.Breadth, 57.0); }},
        {"[Meteo]Forecast=http://example.org/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         [](const ViziradSettings& s) { EXPECT_EQ(s.Forecast.size(), kForecastMax); }},
        {"[Servis]ViziradName=123456789012345678901234567890123456789012345678901234567890",
         [](const ViziradSettings& s) { EXPECT_EQ(s.ViziradName.size(), kViziradNameMax); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The expectations sit inside lambdas, so their own failure messages would not tell which
        // INI line was being tried.
        SCOPED_TRACE(c.line);
        // A new file per case keeps a key from an earlier case out of the next one.
        IniFile ini(Write(QStringLiteral("limit%1.ini").arg(n++), {QString::fromLatin1(c.line)}));
        ViziradSettings s;
        s.ReadIdentity(ini);
        s.Read(ini);
        c.check(s);
    }
}

TEST_F(SettingsTest, SmoothAboveLimitIsWrittenBackCapped)
{
    IniFile ini(Write("smooth.ini", {"[Climate]Smooth=1,5"}));
    ViziradSettings s;
    s.Read(ini);
    ASSERT_TRUE(s.Write(ini));
    // The fallback 0 differs from the expected 0.9, so a key that was not written fails the check.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Climate", "Smooth", 0), 0.9);
    // Even a value set past the limit in memory is written capped.
    s.Smooth = 3;
    ASSERT_TRUE(s.Write(ini));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Climate", "Smooth", 0), 0.9);
}

TEST_F(SettingsTest, ReadOnlyKeysSurviveEveryWrite)
{
    // Each of these four keys gets a different value in memory before the write. If Write stored
    // any of them, the file would no longer hold the original text checked at the end.
    IniFile ini(Write("ro.ini", {"[Servis]ServerVZR=1", "[Meteo]Forecast=http://example.org/f",
                                 "[Servis]ReRun=1", "[Servis]MonCopyNumber=7"}));
    ViziradSettings s;
    s.ReadIdentity(ini);
    s.Read(ini);
    s.ServerVZR = false; // the menu item unchecked by the operator
    s.Forecast = "http://example.org/other";
    s.ReRun = false;
    s.MonCopyNumber = 0;
    ASSERT_TRUE(s.Write(ini));
    ASSERT_TRUE(ini.Save());
    // Opened anew from disk, so the checks see what was saved and not what the first object still
    // holds in memory.
    IniFile again(ini.FileName());
    EXPECT_EQ(again.ReadString("Servis", "ServerVZR"), "1");
    EXPECT_EQ(again.ReadString("Meteo", "Forecast"), "http://example.org/f");
    EXPECT_EQ(again.ReadString("Servis", "ReRun"), "1");
    EXPECT_EQ(again.ReadString("Servis", "MonCopyNumber"), "7");
}

TEST_F(SettingsTest, FreshFileGetsTheKeysInCloseOrder)
{
    // The settings are never read here: apart from the name, the values written are those a new
    // ViziradSettings starts with. ReRun, MonCopyNumber, ServerVZR and Forecast are missing from
    // the expected lines because Write leaves them out.
    IniFile ini(Path("fresh.ini"));
    ViziradSettings s;
    s.ViziradName = "PC1";
    ASSERT_TRUE(s.Write(ini));
    ControllerList list;
    list.activeCtr = 1;
    list.controllers = {{"a.ctr", "", "10.0.0.5:4001", "North"}, {"b.ctr", "/d/b", "", ""}};
    ASSERT_TRUE(list.Write(ini));

    // The order is part of the check, so a new key must be added here at the place where Write
    // puts it. Real numbers are written with a decimal comma and without a needless fraction
    // ("0,9", but "57"). A controller takes four lines, and its empty fields are written too.
    const QStringList expected = {
        "[Servis]", "ViziradName=PC1", U("ArcViewFile=Профиль1.prf"), "OnSAPIVoice=0",
        "OnAVIVoice=1", "NameSign=1", "ColorGrid=1", "PortVersion=3", "NetManagement=0",
        "Internet=0", "AuditServerVZR=0", "LastOutput=" + ScrambleAccessLevel(20), "SaveNames=0",
        "SaveViews=0", "ControlArtefact=0", "ViewLastDay=1", "Maximum controllers=10",
        "AutoSynxTime=1", "FastCOM=1", "ActiveTree=0",
        "[Meteo]", "WindSensor=", "Breadth=57", "Longitude=37", "Time_zone=3",
        "[Climate]", "Change temperature in hour=2", "Smooth=0,9", "Long Archive=365",
        "[Watering]", "TransferSun=1", "HotArchive=1",
        "[Controllers]", "Active Ctr=1", "CountCtr=2", "Ctr0=a.ctr", "DataCtr0=",
        "Ctr0IP=10.0.0.5:4001", "Ctr0Alias=North", "Ctr1=b.ctr", "DataCtr1=/d/b", "Ctr1IP=",
        "Ctr1Alias=",
    };
    QStringList lines = ini.Lines();
    // Blank lines are dropped before comparing, so the spacing between sections is not fixed by
    // this test.
    lines.removeAll(QString());
    EXPECT_EQ(lines, expected);
}

TEST_F(SettingsTest, ExistingFileKeepsItsOrderAndForeignLines)
{
    const QString path = Path("keep.ini");
    {
        // Written as raw bytes because the Write helper cannot produce a comment line or choose
        // the layout. The enclosing block closes the file, which flushes it before IniFile opens
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; my notes\r\n[Climate]\r\nSmooth=0,3\r\n[Servis]\r\nLanguage=1\r\n"
                "ViziradName=Old\r\n[FClimat]\r\nZoom=2\r\n");
    }
    IniFile ini(path);
    ViziradSettings s;
    s.ReadIdentity(ini);
    s.Read(ini);
    s.ViziradName = "New";
    ASSERT_TRUE(s.Write(ini));
    const QStringList lines = ini.Lines();
    EXPECT_EQ(lines.value(0), "; my notes");
    EXPECT_EQ(lines.value(1), "[Climate]");
    EXPECT_EQ(lines.value(2), "Smooth=0,3");
    // Keys the file had stay where they were; new ones join their section.
    const int servis = int(lines.indexOf("[Servis]"));
    ASSERT_GT(servis, 2);
    EXPECT_EQ(lines.value(servis + 1), "Language=1");
    EXPECT_EQ(lines.value(servis + 2), "ViziradName=New");
    EXPECT_LT(lines.indexOf("Long Archive=365"), servis);
    EXPECT_EQ(ini.ReadString("FClimat", "Zoom"), "2");
}

TEST_F(SettingsTest, ControllerListRoundTrip)
{
    ControllerList list;
    list.activeCtr = 2;
    // The entries cover Cyrillic text, empty fields and an alias with its own '=', which comes
    // back whole only if a line is split at its first '='.
    list.controllers = {
        {U("Климат 1.ctr"), "", "192.0.2.1", U("Север")},
        {"pump.ctr", U("/srv/Данные/old"), "", ""},
        {"x.ctr", "", "host.local:4001", "with = sign"},
    };
    {
        IniFile ini(Path("list.ini"));
        ASSERT_TRUE(list.Write(ini));
        ASSERT_TRUE(ini.Save());
    }
    IniFile ini(Path("list.ini"));
    EXPECT_EQ(ControllerList::Read(ini).activeCtr, 2);
    EXPECT_EQ(ControllerList::Read(ini).controllers, list.controllers);

    // A shorter list later: the count says how many are meant.
    list.controllers.resize(1);
    ASSERT_TRUE(list.Write(ini));
    EXPECT_EQ(ControllerList::Read(ini).controllers, list.controllers);
}

// A damaged count reads no more entries than the limit and says how many it
// left out; a count within the limit reads whole.
TEST_F(SettingsTest, ControllerListIsBoundedByTheLimit)
{
    IniFile ini(Path("count.ini"));
    for (int i = 0; i < 4; ++i)
        ini.WriteString("Controllers", QStringLiteral("Ctr%1").arg(i), QStringLiteral("c%1.ctr").arg(i));
    struct Case {
        int count;
        int limit;
        size_t read;
        int unread;
    };
    // Negative counts and limits act as 0. The number read is the smaller of the two, and unread
    // is the rest of the count: count 5 with limit 4 reads 4 and leaves 1, count 3 with limit -1
    // reads none and leaves 3.
    for (const Case c : {Case{100000000, 3, 3, 99999997}, Case{4, 11, 4, 0}, Case{4, 4, 4, 0},
                         Case{5, 4, 4, 1}, Case{-7, 11, 0, 0}, Case{3, -1, 0, 3}}) {
        ini.WriteInteger("Controllers", "CountCtr", c.count);
        const ControllerList list = ControllerList::Read(ini, c.limit);
        EXPECT_EQ(list.controllers.size(), c.read) << c.count << " / " << c.limit;
        EXPECT_EQ(list.unread, c.unread) << c.count << " / " << c.limit;
        // Calling back() on an empty vector is undefined, and two of the cases read nothing.
        if (!list.controllers.empty()) {
            EXPECT_EQ(list.controllers.back().file, QStringLiteral("c%1.ctr").arg(c.read - 1));
        }
    }
}

TEST_F(SettingsTest, ControllerListLimitsAndBadCount)
{
    IniFile ini(Write("bad.ini", {"[Controllers]CountCtr=-3"}));
    EXPECT_TRUE(ControllerList::Read(ini).controllers.empty());

    // Ctr0 has no keys but is within the count, so it must come back as an empty entry. Skipping
    // it would move "b.ctr" from index 1 to 0 and shift the numbering that the active controller
    // refers to.
    IniFile gaps(Write("gaps.ini", {"[Controllers]CountCtr=2", "[Controllers]Ctr1=b.ctr",
                                    "[Controllers]Ctr1Alias=" + QString(100, 'a'),
                                    "[Controllers]Ctr1IP=" + QString(60, '1')}));
    const ControllerList list = ControllerList::Read(gaps);
    ASSERT_EQ(list.controllers.size(), 2u);
    EXPECT_EQ(list.controllers[0], ListedController{});
    EXPECT_EQ(list.controllers[1].file, "b.ctr");
    EXPECT_EQ(list.controllers[1].alias.size(), kListedAliasMax);
    EXPECT_EQ(list.controllers[1].ip.size(), kListedIPMax);
}

TEST(SettingsNames, ViewerCopyNameAndFiles)
{
    EXPECT_EQ(ViewerCopyName("PC1", 1), U("Смотр PC1(1)"));
    // A 50-character name with its prefix and number exceeds the limit, and the result is cut to
    // exactly the maximum.
    EXPECT_EQ(ViewerCopyName(QString(50, 'x'), 12).size(), kViziradNameMax);
    EXPECT_EQ(ViewerSettingsName(3), "(3)Vizirad.ini");
}

// Scrambling must be reversible for levels 0 to 30 and must never give the plain decimal number.
// The fallback -1 lies outside that range, so a refused text cannot be taken for a level; a plain
// "1" is refused just like "zz".
TEST(SettingsNames, ScrambledLevelReadsBack)
{
    for (int level = 0; level <= 30; ++level) {
        EXPECT_EQ(UnscrambleAccessLevel(ScrambleAccessLevel(level), -1), level);
        EXPECT_NE(ScrambleAccessLevel(level), QString::number(level));
    }
    EXPECT_EQ(UnscrambleAccessLevel("zz", -1), -1);
    EXPECT_EQ(UnscrambleAccessLevel("1", -1), -1);
}

TEST_F(SettingsTest, ScreenDefaultsLimitsAndRoundTrip)
{
    ScreenSettings s;
    s.Read(IniFile(Path("none.ini")));
    EXPECT_EQ(s.Height, 900);
    EXPECT_EQ(s.Width, 1276);
    EXPECT_EQ(s.Top, 40);
    EXPECT_EQ(s.Left, 2);
    EXPECT_FALSE(s.Maximized);
    EXPECT_EQ(s.RightPanExWidth, 270);
    EXPECT_EQ(s.Col1Size, 0);
    EXPECT_EQ(s.SignalColor, ScreenSettings::kDefaultSignalColor);

    // The smallest width kept is 20. Anything below it becomes 200, which is not the 270 used when
    // the key is missing, so the two cases need separate checks.
    for (auto [stored, read] : std::vector<std::pair<int, int>>{{19, 200}, {20, 20}, {-5, 200}, {350, 350}}) {
        IniFile ini(Write(QStringLiteral("rp%1.ini").arg(stored),
                          {"[Screen]RightPanExWidth=" + QString::number(stored)}));
        ScreenSettings r;
        r.Read(ini);
        EXPECT_EQ(r.RightPanExWidth, read) << stored;
    }

    ScreenSettings w;
    w.Height = 700;
    w.Width = 1000;
    w.Top = 5;
    w.Left = 6;
    w.Maximized = true;
    w.RightPanExWidth = 300;
    w.BottomPanelHeight = 222;
    w.HeightGraf = 555;
    w.Col1Size = 80;
    w.Col2Size = 150;
    // The first and last elements pin the key numbering: element i is stored as "Col" plus i + 2,
    // so 0 goes to Col2 and 11 to Col13.
    w.SignalCols[0] = 40;
    w.SignalCols[11] = 41;
    w.SignalColor = 0xEEDDCC;
    IniFile out(Path("screen.ini"));
    ASSERT_TRUE(w.Write(out));
    ASSERT_TRUE(out.Save());
    IniFile in(Path("screen.ini"));
    EXPECT_EQ(in.ReadInteger("Screen", "HeightGraf", 0), 555);
    EXPECT_EQ(in.ReadInteger("SignalGrid", "Col2", 0), 40);
    EXPECT_EQ(in.ReadInteger("SignalGrid", "Col13", 0), 41);
    ScreenSettings r;
    r.Read(in);
    EXPECT_EQ(r.Height, 700);
    EXPECT_EQ(r.Width, 1000);
    EXPECT_EQ(r.Top, 5);
    EXPECT_EQ(r.Left, 6);
    EXPECT_TRUE(r.Maximized);
    EXPECT_EQ(r.RightPanExWidth, 300);
    EXPECT_EQ(r.BottomPanelHeight, 222);
    EXPECT_EQ(r.HeightGraf, 0); // written only
    EXPECT_EQ(r.Col1Size, 80);
    EXPECT_EQ(r.Col2Size, 150);
    EXPECT_EQ(r.SignalCols, w.SignalCols);
    EXPECT_EQ(r.SignalColor, 0xEEDDCC);
}

// ---- Viewer-copy numbering ----

TEST_F(SettingsTest, ViewerNumbersCountUpAndTheMainCopyResetsThem)
{
    const QString path = Write("copies.ini", {"[Servis]ViziradName=PC", "[Servis]MonCopyNumber=0"});
    bool saved = false;
    // The number is raised first and then returned, so a counter at 0 gives 1 to the first copy.
    EXPECT_EQ(TakeViewerCopyNumber(path, &saved), 1);
    EXPECT_TRUE(saved);
    EXPECT_EQ(TakeViewerCopyNumber(path), 2);
    // The file is opened again for every check, because the numbering functions change it on disk
    // and an IniFile opened earlier could hold old values. The fallback -1 cannot be mistaken for
    // a number that was handed out.
    EXPECT_EQ(IniFile(path).ReadInteger("Servis", "MonCopyNumber", -1), 2);
    EXPECT_TRUE(ResetViewerCopyNumber(path));
    EXPECT_EQ(TakeViewerCopyNumber(path), 1);
    // Other keys stay.
    EXPECT_EQ(IniFile(path).ReadString("Servis", "ViziradName"), "PC");

    EXPECT_TRUE(IniFile::WriteValue(path, "Servis", "ReRun", "1"));
    EXPECT_TRUE(ClearReRun(path));
    // ClearReRun stores "0" and does not remove the key.
    EXPECT_EQ(IniFile(path).ReadString("Servis", "ReRun"), "0");
}

// Run as a child process: takes one number and prints it.
TEST(SettingsChild, TakeOneNumber)
{
    // The variable is set by ViewerNumbersAcrossProcesses for its children. In an ordinary run it
    // is normally absent and the test skips itself, so no number is taken.
    const QString path = qEnvironmentVariable("VZ_TAKE_COPY_NUMBER");
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of ViewerNumbersAcrossProcesses";
    printf("copy=%d\n", TakeViewerCopyNumber(path));
    fflush(stdout);
}

TEST_F(SettingsTest, ViewerNumbersAcrossProcesses)
{
    const QString path = Write("shared.ini", {"[Servis]MonCopyNumber=0"});
    constexpr int kCopies = 4;
    std::vector<std::unique_ptr<QProcess>> children;
    // All children are started before any is waited for, so that their accesses to the counter can
    // overlap. Waiting inside this loop would run them one after another and test nothing about
    // sharing.
    for (int i = 0; i < kCopies; ++i) {
        auto p = std::make_unique<QProcess>();
        // The given environment replaces the child's whole environment, so it starts from the
        // parent's; otherwise settings such as library paths would be lost.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VZ_TAKE_COPY_NUMBER", path);
        p->setProcessEnvironment(env);
        // Runs this same test program with a filter that names the single child test. Renaming
        // that test means changing this string as well, or no number is printed and the search for
        // "copy=" below fails.
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SettingsChild.TakeOneNumber"});
        children.push_back(std::move(p));
    }
    std::set<int> numbers;
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(vz::testsupport::CaseLeftMs()));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
        // GoogleTest prints its own lines around the number, so the marker is searched for. The 5
        // added below is the length of "copy=", and the text is taken up to the end of that line.
        const int at = out.indexOf("copy=");
        ASSERT_GE(at, 0) << out.toStdString();
        numbers.insert(out.mid(at + 5).section('\n', 0, 0).toInt());
    }
    // A set, because the order in which the processes get their turn is not fixed. If two of them
    // took the same number, it would hold fewer than four values and the comparison would fail.
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(IniFile(path).ReadInteger("Servis", "MonCopyNumber", -1), kCopies);
}

} // namespace
} // namespace vz
