// Import of the hand-over file into the cloud data files, over real folders.
#include "cloudviewer/core/cloud_import.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;

namespace {

// An unreadable file yields one marker line instead of stopping the test, so a missing data file
// shows up as a plain mismatch in the comparison that follows.
QStringList Lines(const QString& path)
{
    QStringList lines;
    if (!ReadTextLines(path, lines))
        lines = QStringList{"<unreadable>"};
    return lines;
}

// A record is five consecutive lines in this fixed order, with no separator between records. Tests
// build a whole hand-over file by adding these lists together.
QStringList Record(const QString& moment, const QString& alias, const QString& value,
                   const QString& unit, const QString& period)
{
    return {moment, alias, value, unit, period};
}

// Each test gets two fresh folders: program holds the web folder with the hand-over and work
// files, cloud receives the data files. Member order matters, because import is given the
// addresses of log and ring and so must be built after them and destroyed before them.
class Import : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records and expected texts use decimal commas and day.month.year dates, so the
        // format is set before a test imports anything.
        SetFormatSettingsForLanguage(0);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that could not be created.
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(cloud.isValid());
        ASSERT_TRUE(QDir().mkpath(JoinPath(program.path(), "web")));
        import.retryDelayMs = 0;
    }
    QString Web(const QString& name) const { return JoinPath(program.path(), "web/" + name); }
    QString Cloud(const QString& rel) const { return JoinPath(cloud.path(), rel); }
    void HandOver(const QStringList& lines) { ASSERT_TRUE(WriteTextLines(Web("Cloud.dat"), lines)); }
    QStringList LogTexts() const
    {
        // The time stamp is cut off by length, so a change to its width in the log would break the
        // text comparisons below.
        QStringList out;
        for (const QString& l : log.Lines())
            out << l.mid(6); // after "hh:mm-"
        return out;
    }

    QTemporaryDir program;
    QTemporaryDir cloud;
    // The fixed moment makes the Revision header line predictable: it is written as 20.06.2015
    // 9:05:00, without a leading zero in the hour.
    FixedClock clock{EncodeDateTime(2015, 6, 20, 9, 5, 0)};
    ScopedClock useClock{clock};
    CloudLog log;
    FtpRing ring;
    CloudImport import{program.path(), {&log, &ring}};
};

} // namespace

TEST(CloudTarget, PathsByPeriodAndAlias)
{
    const TDateTime m = EncodeDateTime(2015, 6, 9, 12, 0, 0);
    // Only the exact words "day" and "year" pick those files; the other words tried here,
    // including the empty one, fall back to the month file. An alias is refused when it has a ".."
    // part, a control character or no parts left.
    struct Case {
        const char* alias;
        const char* period;
        const char* path;   // empty: refused
    } cases[] = {
        {"Farm\\House1\\Temp", "day", "Farm\\House1\\Temp\\2015\\06\\09.day"},
        {"Farm\\Temp", "year", "Farm\\Temp\\2015.year"},
        {"Farm\\Temp", "mon", "Farm\\Temp\\2015\\06.mon"},
        {"Farm\\Temp", "Day", "Farm\\Temp\\2015\\06.mon"},   // case-sensitive word
        {"Farm\\Temp", "", "Farm\\Temp\\2015\\06.mon"},
        {"\\Farm/Temp\\", "day", "Farm\\Temp\\2015\\06\\09.day"},   // empty parts fall away
        {"..\\..\\etc", "day", ""},
        {"Farm\\..", "day", ""},
        {"Farm\\a\tb", "day", ""},
        {"", "day", ""},
        {"\\\\", "day", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        QString error;
        const QString path = CloudTargetPath(QString::fromUtf8(c.alias), m, QString::fromUtf8(c.period), &error);
        EXPECT_EQ(path, QString::fromUtf8(c.path));
        // The error text must be set exactly when the path is refused, so a caller can rely on
        // either one.
        EXPECT_EQ(error.isEmpty(), path.size() > 0);
    }
}

TEST_F(Import, NothingToDoWithoutHandOverFile)
{
    const ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed + r.rejected + r.pending, 0);
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_TRUE(QDir(cloud.path()).isEmpty());
}

TEST_F(Import, TenRecordsOfOneDayMakeOneDayFileAndOneUpload)
{
    QStringList lines;
    // The minutes step by five and the last digit of the value by one, so the records run from
    // 12:00:00 with 21,0 to 12:45:00 with 21,9.
    for (int i = 0; i < 10; ++i)
        lines += Record(QStringLiteral("15.06.2015 12:%1:00").arg(i * 5, 2, 10, QChar('0')),
                        u"Ферма\\Теплица1\\Темп"_qs, QStringLiteral("21,%1").arg(i), "C", "day");
    HandOver(lines);
    const ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed, 10);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(r.pending, 0);
    EXPECT_FALSE(FileExists(import.HandOverPath()));
    EXPECT_FALSE(FileExists(import.WorkPath()));

    const QStringList day = Lines(Cloud(u"Ферма/Теплица1/Темп/2015/06/15.day"_qs));
    // Five header lines plus one line for each of the ten records.
    ASSERT_EQ(day.size(), 15);
    EXPECT_EQ(day.mid(0, 5), QStringList({"Type=Nimbra cloud data", "Revision=20.06.2015 9:05:00",
                                          u"Local=Ферма\\Теплица1\\Темп"_qs, "Unit=C",
                                          "BaseDate=15.06.2015"}));
    // The value handed over was "21,0". It comes back as "21" because it is parsed and formatted
    // again, not copied as text.
    EXPECT_EQ(day[5], "12:00:00;21");
    EXPECT_EQ(day[14], "12:45:00;21,9");

    const QString rel = u"Ферма\\Теплица1\\Темп\\2015\\06\\15.day"_qs;
    // Each record asks for an upload of the same file: the first request queues it, and the other
    // nine find it already waiting, so the ring holds a single entry.
    ASSERT_EQ(log.Lines().size(), 10);
    EXPECT_EQ(LogTexts()[0], "::FTP Query " + rel);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(LogTexts()[i], "::FTP wait:" + rel);
    EXPECT_EQ(ring.ActiveCount(), 1);
    EXPECT_EQ(ring.At(1).rootDir, cloud.path());
}

TEST_F(Import, PeriodsChooseDayMonthAndYearFiles)
{
    // Four records end in three files, since "mon" and "Day" both lead to 06.mon.
    HandOver(Record("15.06.2015 12:30:00", "A", "1,5", "kg", "year")
             + Record("15.06.2015", "A", "2", "kg", "mon")              // midnight: no time written
             + Record("16.06.2015 8:00:00", "A", "3", "kg", "Day")
             + Record("16.06.2015 0:00:00", "A", "4", "kg", "day"));
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 4);
    // Skipping four lines leaves BaseDate and the data. Year and month files have a base date of 0
    // and full dates in their lines, while a day file keeps the date in the header and only times
    // below it.
    EXPECT_EQ(Lines(Cloud("A/2015.year")).mid(4),
              QStringList({"BaseDate=0", "15.06.2015 12:30:00;1,5"}));
    // Full-date records carry the time at midnight too, so charts find them.
    EXPECT_EQ(Lines(Cloud("A/2015/06.mon")).mid(4),
              QStringList({"BaseDate=0", "15.06.2015 0:00:00;2", "16.06.2015 8:00:00;3"}));
    EXPECT_EQ(Lines(Cloud("A/2015/06/16.day")).mid(4),
              QStringList({"BaseDate=16.06.2015", "0:00:00;4"}));
    EXPECT_EQ(ring.ActiveCount(), 3);
}

TEST_F(Import, CutShortRecordIsLoggedAndSetAside)
{
    // The third record stops after two of its five lines.
    QStringList lines = Record("15.06.2015 12:00:00", "A", "1", "C", "day")
                        + Record("15.06.2015 12:01:00", "A", "2", "C", "day")
                        + QStringList{"15.06.2015 12:02:00", "A"};
    HandOver(lines);
    const ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed, 2);
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(Lines(Cloud("A/2015/06/15.day")).size(), 7);
    EXPECT_EQ(LogTexts().filter(":PreCloud:").size(), 1);
    EXPECT_EQ(Lines(import.BadPath()), QStringList({"15.06.2015 12:02:00", "A"}));
    EXPECT_FALSE(FileExists(import.WorkPath()));
}

TEST_F(Import, DamagedRecordsCostThemselvesOnly)
{
    // Each bad record fails in a different field: a value that is no number, a month 13, and an
    // alias that climbs out of the folder.
    const QStringList badValue = Record("15.06.2015 12:00:00", "A", "abc", "C", "day");
    const QStringList badMoment = Record("15.13.2015 12:00:00", "A", "1", "C", "day");
    const QStringList badAlias = Record("15.06.2015 12:00:00", "..\\..\\outside", "1", "C", "day");
    // Good records stand between the bad ones to show that the import stays in step with the
    // five-line grouping after a rejection.
    HandOver(badValue + Record("15.06.2015 12:01:00", "A", "2", "C", "day") + badMoment + badAlias
             + Record("15.06.2015 12:02:00", "A", "3", "C", "day"));
    const ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed, 2);
    EXPECT_EQ(r.rejected, 3);
    EXPECT_EQ(Lines(Cloud("A/2015/06/15.day")).mid(5), QStringList({"12:01:00;2", "12:02:00;3"}));

    const QStringList errors = LogTexts().filter(":PreCloud:");
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[0], ":PreCloud:'abc' is not a valid floating point value");
    EXPECT_TRUE(errors[1].contains("15.13.2015 12:00:00")) << errors[1].toStdString();
    EXPECT_TRUE(errors[2].contains("outside")) << errors[2].toStdString();
    EXPECT_EQ(Lines(import.BadPath()), badValue + badMoment + badAlias);
    EXPECT_FALSE(QFileInfo::exists(JoinPath(program.path(), "outside")));
    EXPECT_FALSE(QFileInfo::exists(JoinPath(cloud.path(), "../outside")));

    // Set-aside records add up over runs.
    HandOver(badValue);
    import.PreCloud(cloud.path());
    // The same bad record now appears twice: new rejects are appended, and duplicates are kept.
    EXPECT_EQ(Lines(import.BadPath()), badValue + badMoment + badAlias + badValue);
}

TEST_F(Import, ExistingDayFileKeepsItsForeignHeader)
{
    ASSERT_TRUE(QDir().mkpath(Cloud("A/2015/06")));
    // This header has no Revision or Unit line. The import must add its data line at the end
    // without completing or replacing what is there.
    ASSERT_TRUE(WriteTextLines(Cloud("A/2015/06/15.day"),
                               {"Type=Something else", "Local=elsewhere", "BaseDate=15.06.2015", "1:00:00;9"}));
    HandOver(Record("15.06.2015 12:00:00", "A", "1", "C", "day"));
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 1);
    EXPECT_EQ(Lines(Cloud("A/2015/06/15.day")),
              QStringList({"Type=Something else", "Local=elsewhere", "BaseDate=15.06.2015",
                           "1:00:00;9", "12:00:00;1"}));
}

TEST_F(Import, RecordsWaitWhileTheirDataFileCannotBeWritten)
{
    // A folder stands where the data file should be: neither readable nor writable.
    ASSERT_TRUE(QDir().mkpath(Cloud("A/2015/06/15.day")));
    const QStringList blocked = Record("15.06.2015 12:00:00", "A", "1", "C", "day");
    HandOver(blocked + Record("15.06.2015 12:00:00", "B", "2", "C", "day"));
    ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed, 1);
    EXPECT_EQ(r.pending, 1);
    EXPECT_FALSE(FileExists(import.HandOverPath()));
    // The work file is cut down to the records still waiting, so B's record is not filed again on
    // the next run.
    EXPECT_EQ(Lines(import.WorkPath()), blocked);
    EXPECT_EQ(LogTexts().filter(":StreamList:").size(), 1);
    EXPECT_EQ(ring.ActiveCount(), 1); // only B's file was written

    // Vizirad hands over more meanwhile; once the way is free both are filed,
    // the waiting record first.
    HandOver(Record("15.06.2015 12:05:00", "A", "3", "C", "day"));
    ASSERT_TRUE(QDir(Cloud("A/2015/06/15.day")).removeRecursively());
    r = import.PreCloud(cloud.path());
    // This one call files the waiting record and the new one together.
    EXPECT_EQ(r.filed, 2);
    EXPECT_EQ(r.pending, 0);
    EXPECT_EQ(Lines(Cloud("A/2015/06/15.day")).mid(5), QStringList({"12:00:00;1", "12:05:00;3"}));
    EXPECT_FALSE(FileExists(import.WorkPath()));
    EXPECT_FALSE(FileExists(import.HandOverPath()));
}

TEST_F(Import, UnreadableHandOverStaysForTheNextRun)
{
    // Something named like the hand-over file that cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(Web("Cloud.dat")));
    const ImportResult r = import.PreCloud(cloud.path());
    EXPECT_EQ(r.filed + r.rejected + r.pending, 0);
    EXPECT_EQ(LogTexts().filter(":PreCloud:").size(), 1);
    // The hand-over is moved to its work name before it is read, so a failed read leaves it there.
    // QFileInfo::exists is used because it also accepts a folder.
    EXPECT_TRUE(QFileInfo::exists(Web("Cloud.take")));
    EXPECT_TRUE(QDir(cloud.path()).isEmpty());
}

TEST_F(Import, TakenFileOfAnInterruptedRunIsImportedFirst)
{
    // A leftover work file stands for a run that stopped after taking the hand-over but before
    // filing it.
    ASSERT_TRUE(WriteTextLines(Web("Cloud.take"), Record("15.06.2015 12:00:00", "A", "1", "C", "day")));
    HandOver(Record("15.06.2015 12:05:00", "A", "2", "C", "day"));
    // The first call files only the leftover record and does not touch the newer hand-over file,
    // which the second call takes. This keeps the data lines in time order.
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 1);
    EXPECT_TRUE(FileExists(import.HandOverPath())); // its turn comes next
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 1);
    EXPECT_EQ(Lines(Cloud("A/2015/06/15.day")).mid(5), QStringList({"12:00:00;1", "12:05:00;2"}));
    EXPECT_FALSE(QFileInfo::exists(Web("Cloud.take")));
}

TEST_F(Import, UnsafeAliasNeverLeavesTheCloudDirectory)
{
    // An absolute alias stays under the cloud directory.
    HandOver(Record("15.06.2015 12:00:00", "/tmp/x", "1", "C", "year"));
    EXPECT_EQ(import.PreCloud(cloud.path()).filed, 1);
    EXPECT_TRUE(FileExists(Cloud("tmp/x/2015.year")));
}
