// The controller list of "Vizirad.ini" across abrupt ends of the program:
// everything it names is on disk when it is written, so a climate
// controller's weather station comes back as one view; a list that names a
// missing file or one controller twice never makes a second view; a view
// whose file cannot be written stays listed.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/journal_view.h"
#include "vizirad/main/main_window.h"

namespace vz {
namespace {

class ProgramList : public testsupport::ProgramRun {
protected:
    // The program ends without its close, as a kill ends it: nothing of the
    // exit is written. Then a new program starts from the files on disk.
    void KillAndStart() { Restart(); }

    int WeatherStations()
    {
        int n = 0;
        for (int i = 0; i < Main().ViewCount(); ++i)
            n += View(i) && View(i)->DisplayName().startsWith(Msg(482));
        return n;
    }

    // Waits until a climate view published its weather and the program
    // had the chance to open the weather station (or found it open).
    void WaitForTheWeather(ctlsim::Controller& climate)
    {
        ASSERT_TRUE(WaitServed(climate, 3));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WeatherStations() >= 1; }, testsupport::CaseLeftMs()))
            << "the weather station never opened";
        ASSERT_TRUE(WaitServed(climate, 2));
    }

    QStringList ListedFiles()
    {
        IniFile ini(home.filePath("Vizirad.ini"));
        QStringList files;
        const int n = ini.ReadInteger("Controllers", "CountCtr", 0);
        for (int i = 0; i < n; ++i)
            files << ini.ReadString("Controllers", QStringLiteral("Ctr%1").arg(i));
        return files;
    }

    bool JournalSays(const QString& part)
    {
        for (const JournalRow& row : Main().EventJournal().Rows())
            if (row.text.contains(part))
                return true;
        return false;
    }

    QString NotFound() const { return Msg(113).section(QLatin1Char('%'), 0, 0); }
};

// A climate controller opens the weather station; closing another
// controller rewrites the list with it. After a kill the next start opens
// it from its file, without a warning, once; so does the start after that.
TEST_F(ProgramList, TheWeatherStationIsListedWithItsFileAndComesBackOnce)
{
    ctlsim::Controller* climate = AddController('E', 1, QStringLiteral("Климат"), [](TFPicCtr& v) { v.PollPeriod = 1; });
    ASSERT_TRUE(climate);
    ASSERT_TRUE(AddController(22, 2, QStringLiteral("Полив"), testsupport::SetUpIrrigation714));
    Start();
    ASSERT_NO_FATAL_FAILURE(WaitForTheWeather(*climate));
    ASSERT_EQ(Main().ViewCount(), 3);
    {
        BoxAnswerer yes(true);
        Main().SelectController(View(1));
        Main().CloseCurrentController();
    }
    ASSERT_EQ(Main().ViewCount(), 2);
    const QStringList files = ListedFiles();
    ASSERT_EQ(files.size(), 2) << files.join(" / ").toStdString();
    for (const QString& f : files)
        EXPECT_TRUE(QFile::exists(JoinPath(DataFolderPath(), f))) << "listed without its file: " << f.toStdString();

    KillAndStart();
    EXPECT_FALSE(JournalSays(NotFound())) << "a listed file was missing";
    EXPECT_EQ(WeatherStations(), 1) << "the listed weather station did not open";
    ASSERT_NO_FATAL_FAILURE(WaitForTheWeather(*climate));
    EXPECT_EQ(WeatherStations(), 1);

    KillAndStart();
    ASSERT_NO_FATAL_FAILURE(WaitForTheWeather(*climate));
    EXPECT_EQ(WeatherStations(), 1);
    EXPECT_TRUE(Main().close());
    EXPECT_EQ(ListedFiles().size(), 2) << ListedFiles().join(" / ").toStdString();
}

// Lists written before: one names the weather station without its file,
// one names a controller twice. The start warns about the missing file and
// keeps its entry until the station opens again; the list written then
// names it once, and the controller listed twice has one view.
TEST_F(ProgramList, AMissingOrRepeatedEntryNeverMakesASecondView)
{
    ctlsim::Controller* climate = AddController('E', 1, QStringLiteral("Климат"), [](TFPicCtr& v) { v.PollPeriod = 1; });
    ASSERT_TRUE(climate);
    const QString station = Msg(482) + QStringLiteral(" E2E.ctr");
    listed.push_back({station, QString()});
    listed.push_back(listed.front());
    Start();
    EXPECT_TRUE(JournalSays(NotFound())) << "no warning about the missing file";
    EXPECT_EQ(Main().ViewCount(), 1) << "the controller listed twice has two views";
    ASSERT_NO_FATAL_FAILURE(WaitForTheWeather(*climate));
    EXPECT_EQ(WeatherStations(), 1);
    EXPECT_TRUE(Main().close());
    QStringList files = ListedFiles();
    EXPECT_EQ(files.count(station), 1) << files.join(" / ").toStdString();
    EXPECT_EQ(files.count(listed.front().file), 1) << files.join(" / ").toStdString();

    Restart();
    EXPECT_EQ(Main().ViewCount(), 2);
    EXPECT_EQ(WeatherStations(), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForTheWeather(*climate));
    EXPECT_EQ(WeatherStations(), 1);
    EXPECT_TRUE(Main().close());
}

// A controller shown from a folder on a share: the share goes down, its
// settings file is missing then and cannot be written. Closing another
// controller rewrites the list with it all the same, and the journal names
// the file; after a kill, with the share back, the controller opens.
TEST_F(ProgramList, AViewWhoseFileCannotBeWrittenStaysListed)
{
    ASSERT_TRUE(AddController(22, 1, QStringLiteral("Полив"), testsupport::SetUpIrrigation714));
    ASSERT_TRUE(AddController(22, 2, QStringLiteral("Склад"), testsupport::SetUpIrrigation714));
    const QString share = home.filePath("share");
    ASSERT_TRUE(ForceDirectories(share));
    const QString onShare = JoinPath(share, listed[1].file);
    ASSERT_TRUE(QFile::rename(ListedFile(1), onShare));
    Start([&](IniFile& ini) { ini.WriteString("Controllers", "DataCtr1", share); });
    ASSERT_EQ(Main().ViewCount(), 2);
    ASSERT_EQ(View(1)->DataDir, share);

    // The share is down: its folder is gone, and a file stands where it
    // was, so that nothing can be made below it.
    ASSERT_TRUE(QDir().rename(share, share + ".away"));
    {
        QFile blocker(share);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    {
        BoxAnswerer yes(true);
        Main().SelectController(View(0));
        Main().CloseCurrentController();
    }
    ASSERT_EQ(Main().ViewCount(), 1);
    EXPECT_EQ(ListedFiles(), QStringList{listed[1].file});
    EXPECT_EQ(IniFile(home.filePath("Vizirad.ini")).ReadString("Controllers", "DataCtr0"), share);
    EXPECT_TRUE(JournalSays(QStringLiteral("не записан: ") + onShare)) << "the journal does not name the file";

    // The share is back; the program ends abruptly and starts again.
    ASSERT_TRUE(QFile::remove(share));
    ASSERT_TRUE(QDir().rename(share + ".away", share));
    KillAndStart();
    ASSERT_EQ(Main().ViewCount(), 1);
    EXPECT_EQ(View(0)->DataDir, share);
    EXPECT_EQ(View(0)->CtrName, QStringLiteral("Склад"));
    EXPECT_FALSE(JournalSays(NotFound())) << "the listed file was not found";
}

} // namespace
} // namespace vz
