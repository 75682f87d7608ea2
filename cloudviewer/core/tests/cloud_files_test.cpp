// Data and journal files: the line parsers, the text reader and writer, and
// the editors' documents over real files.
#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_files_p.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "testsupport/colliding_moments.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <algorithm>

using namespace vz;
using namespace vz::nimbra;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Russian settings throughout, as the system runs by default.
class CloudFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettingsForLanguage(0);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { SetFormatSettingsForLanguage(0); }
    QString Path(const QString& rel) const { return JoinPath(dir.path(), rel); }

    QTemporaryDir dir;
    FixedClock clock{EncodeDateTime(2015, 6, 20, 9, 5, 0)};
    ScopedClock useClock{clock};
};

} // namespace

TEST_F(CloudFiles, DataLineParsing)
{
    struct Case {
        const char* line;
        bool ok;
        TDateTime x;
        double value;
    } cases[] = {
        {"12:30:00;21,5", true, EncodeTime(12, 30, 0), 21.5},
        {"15.06.2015 12:30:00;-3", true, EncodeDateTime(2015, 6, 15, 12, 30, 0), -3},
        {"3;7", true, 2, 7},                                    // day 3 of the period
        {"15.06.2015;4", true, EncodeDate(2015, 6, 15), 4},     // midnight, time left out
        {"0:00:00;1", true, 0, 1},
        {"12:30:00;21.5", false, 0, 0},                         // "." is no decimal separator here
        {"12:30:00;abc", false, 0, 0},
        {"12:30:00", false, 0, 0},                              // no ";"
        {"Revision=15.06.2015 12:30:00", false, 0, 0},
        {"BaseDate=15.06.2015", false, 0, 0},
        {"x:y;1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TDateTime x = -1;
        double v = -1;
        ASSERT_EQ(ParseDataLine(QString::fromUtf8(c.line), x, v), c.ok);
        if (c.ok) {
            EXPECT_NEAR(x, c.x, 1e-9);
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(CloudFiles, ChartLineParsing)
{
    struct Case {
        const char* line;
        bool ok;
        TDateTime x;
        double value;
    } cases[] = {
        {"12:30:00;21,5", true, EncodeTime(12, 30, 0), 21.5},
        {"12:30:00;21.5", true, EncodeTime(12, 30, 0), 21.5},   // either separator
        {"15.06.2015 12:30:00;2", true, EncodeDateTime(2015, 6, 15, 12, 30, 0), 2},
        // Midnight records: the date-and-time writer leaves the time out,
        // and a day file's first record is 0:00:00. Both are points.
        {"15.06.2015;4", true, EncodeDate(2015, 6, 15), 4},
        {"0:00:00;1", true, 0, 1},
        {"3;7", false, 0, 0},                                   // a day number is no moment
        {"12:30:00;-111111", false, 0, 0},                      // the no-value mark
        {"12:30:00;x", false, 0, 0},
        {"12:30:00", false, 0, 0},
        {"Revision=15.06.2015 12:30:00", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TDateTime x = -1;
        double v = -1;
        ASSERT_EQ(ParseChartLine(QString::fromUtf8(c.line), x, v), c.ok);
        if (c.ok) {
            EXPECT_NEAR(x, c.x, 1e-9);
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(CloudFiles, ChartLineReadsBothSeparatorsUnderEnglishSettings)
{
    SetFormatSettingsForLanguage(1);
    TDateTime x = 0;
    double v = 0;
    ASSERT_TRUE(ParseChartLine(u"12:30:00;21,5", x, v));
    EXPECT_EQ(v, 21.5);
    ASSERT_TRUE(ParseChartLine(u"6/15/2015 12:30:00;21.5", x, v));
    EXPECT_NEAR(x, EncodeDateTime(2015, 6, 15, 12, 30, 0), 1e-9);
    // The data editor finds the English full date by its "/" separator.
    ASSERT_TRUE(ParseDataLine(u"6/15/2015 12:30:00;21.5", x, v));
    EXPECT_NEAR(x, EncodeDateTime(2015, 6, 15, 12, 30, 0), 1e-9);
}

TEST_F(CloudFiles, JournalLineParsing)
{
    struct Case {
        const char* line;
        bool ok;
        TDateTime start;
        double duration;
        int pos;
    } cases[] = {
        {"$$ 15.06.2015 10:00:00;1:30:00;2;", true, EncodeDateTime(2015, 6, 15, 10, 0, 0), 1.5 / 24, 2},
        {"$$ 15.06.2015 10:00:00;2;0;", true, EncodeDateTime(2015, 6, 15, 10, 0, 0), 2, 0},
        {"$$ 15.06.2015 10:00:00;2;-1;tail", true, EncodeDateTime(2015, 6, 15, 10, 0, 0), 2, -1},
        {"$$ 15.06.2015 10:00:00;1:30:00;2", false, 0, 0, 0},   // the closing ";" is required
        {"15.06.2015 10:00:00;1:30:00;2;", false, 0, 0, 0},     // no "$$"
        {"$$ yesterday;1;2;", false, 0, 0, 0},
        {"$$ 15.06.2015 10:00:00;long;2;", false, 0, 0, 0},
        {"$$ 15.06.2015 10:00:00;1;x;", false, 0, 0, 0},
        {"$$", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TJurEntry e;
        ASSERT_EQ(ParseJournalLine(QString::fromUtf8(c.line), e), c.ok);
        if (c.ok) {
            EXPECT_NEAR(e.Start, c.start, 1e-9);
            EXPECT_NEAR(e.Duration, c.duration, 1e-9);
            EXPECT_EQ(e.Pos, c.pos);
        }
    }
}

TEST_F(CloudFiles, TextLinesReadEveryLineEndAndWriteCrLf1251)
{
    const QString path = Path("a.txt");
    WriteBytes(path, QByteArray("one\r\ntwo\nthree\rfour\r\n\r\n") + ToCp1251(u"Теплица"));
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_EQ(lines, QStringList({"one", "two", "three", "four", "", u"Теплица"_qs}));

    ASSERT_TRUE(WriteTextLines(path, {u"Теплица"_qs, "a\r\nb", ""}));
    // A line break inside a line would split it: it becomes a blank.
    EXPECT_EQ(ReadBytes(path), ToCp1251(u"Теплица") + "\r\na  b\r\n\r\n");

    ASSERT_TRUE(WriteTextLines(path, {}));
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(CloudFiles, FailedWriteKeepsTheOldFile)
{
    const QString path = Path("keep.day");
    WriteBytes(path, "old\r\n");
    // The folder of the target vanishes: no temporary file can be made.
    QString error;
    EXPECT_FALSE(WriteTextLines(Path("missing/keep.day"), {"x"}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder where the file should be is refused and left alone.
    ASSERT_TRUE(QDir().mkpath(Path("folder.day")));
    EXPECT_FALSE(WriteTextLines(Path("folder.day"), {"x"}, &error));
    EXPECT_TRUE(error.contains("not a file")) << error.toStdString();
    EXPECT_EQ(ReadBytes(path), "old\r\n");
}

TEST_F(CloudFiles, EditorsDoNotSaveOverAFileTheyCouldNotRead)
{
    // The file cannot be read when the editor opens it (here: a folder is
    // in its place); by the time of the save it is there with records the
    // editor never saw. The save must not replace them.
    const QByteArray data = "Type=Nimbra cloud data\r\nBaseDate=0\r\n20.06.2015 8:00:00;5\r\n";
    const QByteArray jur = "Type=Nimbra cloud journal\r\n$$ 20.06.2015 8:00:00;1:00:00;1;\r\nboiler off\r\n";
    for (const char* rel : {"obj/a.day", "obj/a.jur"}) {
        SCOPED_TRACE(rel);
        const bool journal = QString::fromLatin1(rel).endsWith(".jur");
        ASSERT_TRUE(QDir().mkpath(Path(rel)));
        CloudLog log;
        DataDocument d;
        JournalDocument j;
        EXPECT_FALSE(journal ? j.Open(dir.path(), rel, {&log, nullptr}) : d.Open(dir.path(), rel, {&log, nullptr}));
        EXPECT_EQ(log.Lines().size(), 1);
        ASSERT_TRUE(QDir(Path(rel)).removeRecursively());
        WriteBytes(Path(rel), journal ? jur : data);
        if (journal)
            j.rows.back() = {"20.06.2015", "9:00:00", "0:30:00", "2", "new entry"};
        else
            d.rows.back().value = "7";
        QString error;
        EXPECT_FALSE(journal ? j.Save("me", &error) : d.Save(&error));
        EXPECT_TRUE(error.startsWith("Not saved")) << error.toStdString();
        EXPECT_EQ(ReadBytes(Path(rel)), journal ? jur : data);
        // Opened again, it reads, and the save goes through.
        ASSERT_TRUE(journal ? j.Open(dir.path(), rel) : d.Open(dir.path(), rel));
        EXPECT_TRUE(journal ? j.Save("me", &error) : d.Save(&error)) << error.toStdString();
        EXPECT_TRUE(ReadBytes(Path(rel)).contains("8:00:00"));
    }
}

// Three copies of a day file: what it held when both sides had it (base),
// the other side's copy (theirs: the server, the import) and this side's
// (mine: the editor, the local file). Each case names the records only; the
// headers are the same in all.
TEST_F(CloudFiles, MergeKeepsWhatEachSideChangedSinceTheBase)
{
    const QStringList head{"Type=Nimbra cloud data", "BaseDate=15.06.2015"};
    struct Case {
        const char* what;
        QStringList base, theirs, mine;
        QStringList merged;   // the records
        int conflicts;
    };
    const Case cases[] = {
        {"they changed one, I left it", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;9"},
         {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;9"}, 0},
        {"they deleted one, I left it", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1"}, {"1:00:00;1", "2:00:00;2"},
         {"1:00:00;1"}, 0},
        {"I changed one, they left it", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;2"},
         {"1:00:00;1", "2:00:00;5"}, {"1:00:00;1", "2:00:00;5"}, 0},
        {"I deleted one, they left it", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;2"}, {"2:00:00;2"},
         {"2:00:00;2"}, 0},
        {"each added its own", {"1:00:00;1"}, {"1:00:00;1", "5:00:00;5"}, {"1:00:00;1", "3:00:00;3"},
         {"1:00:00;1", "5:00:00;5", "3:00:00;3"}, 0},
        {"both changed one alike", {"1:00:00;1"}, {"1:00:00;7"}, {"1:00:00;7"}, {"1:00:00;7"}, 0},
        {"both changed one, each its own way", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;9"},
         {"1:00:00;1", "2:00:00;5"}, {"1:00:00;1", "2:00:00;5"}, 1},
        {"I deleted what they changed", {"1:00:00;1", "2:00:00;2"}, {"1:00:00;1", "2:00:00;9"}, {"1:00:00;1"},
         {"1:00:00;1"}, 1},
        {"both added one moment, other values", {}, {"1:00:00;1"}, {"1:00:00;2"}, {"1:00:00;2"}, 1},
        // The other PC changed 13:00 and deleted 14:00; the editor changed 12:00.
        {"one change on each side and a deletion", {"12:00:00;1", "13:00:00;4", "14:00:00;6"},
         {"12:00:00;1", "13:00:00;9"}, {"12:00:00;2", "13:00:00;4", "14:00:00;6"}, {"12:00:00;2", "13:00:00;9"}, 0},
        // The import files a repeated record again: a copy with a moment twice keeps it twice.
        {"a moment twice in theirs", {"1:00:00;1"}, {"1:00:00;1", "2:00:00;2", "2:00:00;2"}, {"1:00:00;11"},
         {"1:00:00;11", "2:00:00;2", "2:00:00;2"}, 0},
        {"a moment twice in mine, one of them changed", {"1:00:00;1", "1:00:00;1"}, {"1:00:00;1", "1:00:00;1"},
         {"1:00:00;1", "1:00:00;3"}, {"1:00:00;1", "1:00:00;3"}, 0},
        {"a moment twice in base, they deleted one", {"1:00:00;1", "1:00:00;1"}, {"1:00:00;1"},
         {"1:00:00;1", "1:00:00;1"}, {"1:00:00;1"}, 0},
        // A record is its moment and value, however a line writes them.
        {"the same record written otherwise is unchanged", {"1:00:00;1"}, {"01:00:00;1,0"}, {"1:00:00;3"},
         {"1:00:00;3"}, 0},
        {"they changed one I wrote otherwise", {"09:30:00;2", "10:00:00;2,50"}, {"09:30:00;2", "10:00:00;7"},
         {"9:30:00;2", "10:00:00;2,5"}, {"9:30:00;2", "10:00:00;7"}, 0},
        {"they deleted one I wrote otherwise", {"09:30:00;2", "10:00;2"}, {"09:30:00;2"},
         {"9:30:00;2", "10:00:00;2"}, {"9:30:00;2"}, 0},
        // Records of one moment pair by value first: a deletion beside them
        // does not shift the others.
        {"a moment twice, they deleted the first, I changed the second", {"1:00:00;1", "1:00:00;2"},
         {"1:00:00;2"}, {"1:00:00;1", "1:00:00;3"}, {"1:00:00;3"}, 0},
        {"a moment twice, I deleted the first, they changed the second", {"1:00:00;1", "1:00:00;2"},
         {"1:00:00;1", "1:00:00;5"}, {"1:00:00;2"}, {"1:00:00;5"}, 0},
        {"a moment twice, they deleted the second, I left both", {"1:00:00;1", "1:00:00;2"}, {"1:00:00;1"},
         {"1:00:00;1", "1:00:00;2"}, {"1:00:00;1"}, 0},
        {"both added one moment, one value alike", {}, {"1:00:00;4", "1:00:00;5"}, {"1:00:00;5"},
         {"1:00:00;4", "1:00:00;5"}, 0},
        // Both changed the two records of one moment alike, each listing
        // them in an order of its own: nothing to tell apart.
        {"a moment twice, both changed both alike, listed otherwise", {"1:00:00;1", "1:00:00;2"},
         {"1:00:00;4", "1:00:00;3"}, {"1:00:00;3", "1:00:00;4"}, {"1:00:00;4", "1:00:00;3"}, 0},
        {"a moment twice, both changed one alike, listed otherwise", {"1:00:00;1", "1:00:00;2"},
         {"1:00:00;2", "1:00:00;3"}, {"1:00:00;3", "1:00:00;2"}, {"1:00:00;2", "1:00:00;3"}, 0},
        {"a moment thrice, both changed two alike, one more there", {"1:00:00;1", "1:00:00;2", "1:00:00;6"},
         {"1:00:00;5", "1:00:00;4", "1:00:00;9"}, {"1:00:00;4", "1:00:00;5", "1:00:00;6"},
         {"1:00:00;5", "1:00:00;4", "1:00:00;9"}, 0},
        {"a moment twice, both changed both, one otherwise", {"1:00:00;1", "1:00:00;2"},
         {"1:00:00;4", "1:00:00;3"}, {"1:00:00;3", "1:00:00;8"}, {"1:00:00;8", "1:00:00;3"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList merged, conflicts;
        ASSERT_TRUE(MergeDataLines(head + c.base, head + c.theirs, head + c.mine, merged, &conflicts));
        EXPECT_EQ(merged, head + c.merged);
        EXPECT_EQ(conflicts.size(), c.conflicts) << conflicts.join(u'\n').toStdString();
    }

    // The lines of mine that are no records stay, the headers of theirs do
    // not; the records of theirs come first, in its order.
    QStringList merged;
    ASSERT_TRUE(MergeDataLines({}, {"Type=Nimbra cloud data", "Revision=16.06.2015 10:00:00", "5:00:00;5"},
                               {"Type=Nimbra cloud data", "Revision=17.06.2015 10:00:00", "note", "1:00:00;1"},
                               merged));
    EXPECT_EQ(merged, QStringList({"Type=Nimbra cloud data", "Revision=17.06.2015 10:00:00", "note", "5:00:00;5",
                                   "1:00:00;1"}));
    // A conflict names both records.
    QStringList conflicts;
    ASSERT_TRUE(MergeDataLines(head + QStringList{"1:00:00;1"}, head + QStringList{"1:00:00;9"},
                               head + QStringList{"1:00:00;5"}, merged, &conflicts));
    EXPECT_EQ(conflicts, QStringList({"kept '1:00:00;5' of this copy, not '1:00:00;9' of the other"}));

    const QStringList journal{"Type=Nimbra cloud journal", "$$ 15.06.2015 1:00:00;1:00:00;1;", "text"};
    EXPECT_FALSE(MergeDataLines(head, journal, head, merged));
    EXPECT_FALSE(MergeDataLines(head, head, journal, merged));
    EXPECT_FALSE(MergeDataLines(head, {}, head, merged));
    // An empty file made meanwhile (an editor opened it) holds nothing.
    ASSERT_TRUE(MergeDataLines(head, head + QStringList{"1:00:00;1"}, {}, merged));
    EXPECT_EQ(merged, head + QStringList{"1:00:00;1"});
}

// Records of one moment that both sides changed alike are no conflict,
// whatever order each side lists the moment's records in, beside records
// only one side changed; nothing is lost or doubled.
TEST_F(CloudFiles, MergeOfReorderedRecordsOfOneMomentFindsNoFalseConflict)
{
    const QStringList head{"Type=Nimbra cloud data", "BaseDate=15.06.2015"};
    std::mt19937 random(70);
    const auto line = [](int value) { return QStringLiteral("1:00:00;%1").arg(value); };
    for (int run = 0; run < 3000; ++run) {
        const int count = 2 + int(random() % 7);
        QStringList base, theirs, mine, expected;
        for (int i = 0; i < count; ++i) {
            const int v = i + 1;
            base << line(v);
            // Both alike, only mine, only theirs, or neither.
            switch (random() % 4) {
            case 0:
                theirs << line(100 + v);
                mine << line(100 + v);
                expected << line(100 + v);
                break;
            case 1:
                theirs << line(v);
                mine << line(200 + v);
                expected << line(200 + v);
                break;
            case 2:
                theirs << line(300 + v);
                mine << line(v);
                expected << line(300 + v);
                break;
            default:
                theirs << line(v);
                mine << line(v);
                expected << line(v);
                break;
            }
        }
        std::shuffle(theirs.begin(), theirs.end(), random);
        std::shuffle(mine.begin(), mine.end(), random);
        QStringList merged, conflicts;
        ASSERT_TRUE(MergeDataLines(head + base, head + theirs, head + mine, merged, &conflicts));
        QStringList records = merged.mid(head.size());
        records.sort();
        expected.sort();
        ASSERT_EQ(records, expected) << "run " << run << ": base " << base.join(u' ').toStdString() << ", theirs "
                                     << theirs.join(u' ').toStdString() << ", mine " << mine.join(u' ').toStdString();
        ASSERT_TRUE(conflicts.isEmpty()) << "run " << run << ": " << conflicts.join(u'\n').toStdString();
    }
}

// The merge's work (the keys its indexes compare) grows with the records
// alone: also for a file whose moments all fall in one bucket of a table
// hashed by the moment itself, for records of one moment, and for values of
// one moment that fall in one bucket of a table hashed by the value without
// the seed.
TEST_F(CloudFiles, MergeWorkStaysLinearWhateverMomentsAFileHolds)
{
    constexpr int kRecords = 4000;
    // Keys compared a record, with a wide margin over what a seeded hash
    // gives (about seven); one bucket for all makes it thousands.
    constexpr quint64 kComparisonsPerRecord = 40;
    const QStringList head{"Type=Nimbra cloud data", "BaseDate=15.06.2015"};
    QStringList oneMoment, spread;
    for (int i = 0; i < kRecords; ++i) {
        oneMoment << QStringLiteral("1:00:00;%1").arg(i);
        spread << QStringLiteral("%1;%2").arg(i + 2).arg(i);
    }
    struct Case {
        const char* what;
        QStringList records;
    };
    const Case cases[] = {
        {"moments one bucket apart", testsupport::CollidingMomentLines(kRecords)},
        {"records of one moment", oneMoment},
        {"values of one moment one bucket apart", testsupport::CollidingValueLines(kRecords)},
        {"one record a day", spread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Theirs changed the first record, mine the last, each listing the
        // records the other way round.
        QStringList theirs = c.records, mine = c.records;
        theirs.front() = theirs.front().section(u';', 0, 0) + QStringLiteral(";-7");
        mine.back() = mine.back().section(u';', 0, 0) + QStringLiteral(";-9");
        std::reverse(theirs.begin(), theirs.end());
        QStringList merged, conflicts;
        const quint64 before = impl::MergeKeyComparisons();
        ASSERT_TRUE(MergeDataLines(head + c.records, head + theirs, head + mine, merged, &conflicts));
        const quint64 work = impl::MergeKeyComparisons() - before;
        EXPECT_TRUE(conflicts.isEmpty()) << conflicts.join(u'\n').toStdString();
        ASSERT_EQ(merged.size(), head.size() + kRecords);
        EXPECT_TRUE(merged.contains(theirs.back()));
        EXPECT_TRUE(merged.contains(mine.back()));
        EXPECT_LE(work, kComparisonsPerRecord * kRecords) << work << " keys compared for " << kRecords << " records";
    }
}

TEST_F(CloudFiles, StartUpRemovesOnlyTheSideFilesOfDownloads)
{
    ASSERT_TRUE(QDir().mkpath(Path("obj/sub")));
    for (const char* name : {"obj/a.day", "obj/c.download", "obj/a.day.download", "obj/a.day..download",
                             "obj/sub/b.day..download.Xy12Zq"})
        WriteBytes(Path(name), "x");
    EXPECT_EQ(DownloadSideFile(Path("obj/a.day")), Path("obj/a.day..download"));
    EXPECT_EQ(RemoveStaleDownloads(dir.path()), 2);
    QStringList left;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        left << QDir(dir.path()).relativeFilePath(it.next());
    left.sort();
    EXPECT_EQ(left, QStringList({"obj/a.day", "obj/a.day.download", "obj/c.download"}));
    EXPECT_EQ(RemoveStaleDownloads(QString()), 0);   // no folder: nothing is looked at

    // A name whose side file would pass the file system's limit gets a short
    // one of its own beside it, cleared all the same.
    ASSERT_EQ(LocalNameMax(Path("obj")), 255);
    const QString longName = Path("obj/" + QString(250, u'l') + ".day");
    const QString side = DownloadSideFile(longName);
    EXPECT_EQ(ExtractFilePath(side), ExtractFilePath(longName));
    EXPECT_LE(QFile::encodeName(ExtractFileName(side)).size(), 255 - 7);
    EXPECT_TRUE(side.endsWith("..download")) << side.toStdString();
    EXPECT_NE(side, DownloadSideFile(Path("obj/" + QString(250, u'm') + ".day")));
    WriteBytes(side, "x");
    EXPECT_EQ(RemoveStaleDownloads(dir.path()), 1);
    EXPECT_EQ(LocalNameMax(Path("no/such/folder")), 255);   // asked of the nearest that exists
}

TEST_F(CloudFiles, ReadingStopsAtTheCap)
{
    WriteBytes(Path("big.day"), QByteArray(100, 'x'));
    QStringList lines{"kept"};
    QString error;
    EXPECT_FALSE(ReadTextLines(Path("big.day"), lines, &error, 99));
    EXPECT_TRUE(error.contains("larger than 99 bytes")) << error.toStdString();
    EXPECT_EQ(lines, QStringList({"kept"}));
    ASSERT_TRUE(ReadTextLines(Path("big.day"), lines, &error, 100));
    EXPECT_EQ(lines, QStringList({QString(100, u'x')}));
}

// Saves `doc` through `save`: refused (the file as it was) when `expected`
// is empty, else the lines after the first `headerLines` are `expected`.
// True when it was saved.
bool SaveAndCompare(const std::function<bool(QString*)>& save, const QString& path, const QByteArray& original,
                    const QStringList& expected, int headerLines)
{
    QString error;
    if (expected.isEmpty()) {
        EXPECT_FALSE(save(&error));
        EXPECT_TRUE(error.startsWith("Not saved")) << error.toStdString();
        EXPECT_EQ(ReadBytes(path), original);
        return false;
    }
    EXPECT_TRUE(save(&error)) << error.toStdString();
    QStringList lines;
    EXPECT_TRUE(ReadTextLines(path, lines));
    EXPECT_EQ(lines.mid(headerLines), expected);
    return true;
}

// An unchanged file saved from the data editor gives the same records back;
// what the file cannot carry is refused, and the file stays as it was.
TEST_F(CloudFiles, DataEditorRoundTrip)
{
    const QByteArray monthHead = "Type=Nimbra cloud data\r\nRevision=1\r\nLocal=obj\r\nUnit=C\r\nBaseDate=0\r\n";
    const QByteArray dayHead = "Type=Nimbra cloud data\r\nRevision=1\r\nLocal=obj\r\nUnit=C\r\nBaseDate=15.06.2015\r\n";
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(DataDocument&)> edit;
        QStringList records;   // after the save; empty: refused
    };
    const Case cases[] = {
        {"records of a day file", dayHead + "0:00:00;1\r\n12:30:00;21,5\r\n", {}, {"0:00:00;1", "12:30:00;21,5"}},
        {"day numbers of a day file", dayHead + "3;2\r\n12:30:00;1\r\n", {}, {"3;2", "12:30:00;1"}},
        {"day number, value edited", dayHead + "3;2\r\n", [](DataDocument& d) { d.rows[0].value = "7"; }, {"3;7"}},
        {"day number, time edited", dayHead + "3;2\r\n", [](DataDocument& d) { d.rows[0].time = "1:00:00"; }, {}},
        {"a day past the year 9999", monthHead + "3000000;5\r\n", {}, {"3000000;5"}},
        {"a day past 9999, value edited", monthHead + "3000000;5\r\n", [](DataDocument& d) { d.rows[0].value = "6"; },
         {"3000000;6"}},
        {"a date moved past 9999", monthHead + "15.06.2015 12:30:00;5\r\n",
         [](DataDocument& d) { d.rows[0].date = "15.06.10000"; }, {}},
        {"a date alone stays as it was written", monthHead + "15.06.2015;4\r\n", {}, {"15.06.2015;4"}},
        {"forms of other writers stay as they were written",
         dayHead + "09:30:00;2\r\n10:00:00;2,50\r\n10:30;2\r\n11:00:00;-0,5\r\n", {},
         {"09:30:00;2", "10:00:00;2,50", "10:30;2", "11:00:00;-0,5"}},
        {"an edited row is written in the editor's form, the others as read",
         dayHead + "09:30:00;2\r\n10:00:00;2,50\r\n", [](DataDocument& d) { d.rows[1].value = "3"; },
         {"09:30:00;2", "10:00:00;3"}},
        {"a row taken out before others leaves them as read",
         dayHead + "09:30:00;2\r\n10:00:00;2,50\r\n", [](DataDocument& d) { d.rows.erase(d.rows.begin()); },
         {"10:00:00;2,50"}},
        // A changed row whose cells do not give its moment back is found
        // by its date and time cells, wherever it stands now.
        {"day number edited below a row taken out", dayHead + "09:30:00;2\r\n3;2\r\n",
         [](DataDocument& d) {
             d.rows.erase(d.rows.begin());
             d.rows[0].value = "7";
         },
         {"3;7"}},
        {"a day past 9999 edited below a row taken out", monthHead + "15.06.2015 12:30:00;5\r\n3000000;5\r\n",
         [](DataDocument& d) {
             d.rows.erase(d.rows.begin());
             d.rows[0].value = "6";
         },
         {"3000000;6"}},
        {"day number edited below a row put in", dayHead + "3;2\r\n",
         [](DataDocument& d) {
             d.rows.insert(d.rows.begin(), {"15.06.2015", "8:00:00", "1"});
             d.rows[1].value = "7";
         },
         {"8:00:00;1", "3;7"}},
        {"a value that is no number", monthHead + "15.06.2015 12:30:00;5\r\n",
         [](DataDocument& d) { d.rows[0].value = "five"; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("r.day"), c.file);
        DataDocument doc;
        ASSERT_TRUE(doc.Open(dir.path(), "r.day"));
        if (c.edit)
            c.edit(doc);
        if (!SaveAndCompare([&doc](QString* e) { return doc.Save(e); }, Path("r.day"), c.file, c.records, 5))
            continue;
        // Opened again, every record is a row again, none memo text.
        DataDocument again;
        ASSERT_TRUE(again.Open(dir.path(), "r.day"));
        EXPECT_EQ(again.rows.size(), size_t(c.records.size()));
        EXPECT_EQ(again.Memo().size(), 5);
    }
}

// The same for the journal editor: a text line never comes back as an entry.
TEST_F(CloudFiles, JournalEditorRoundTrip)
{
    const QByteArray head = "Type=Nimbra cloud journal\r\nRevision=1\r\nAutor=a\r\nLocal=j.jur\r\n";
    const QByteArray entry = "$$ 15.06.2015 10:00:00;1:30:00;2;\r\n";
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(JournalDocument&)> edit;
        QStringList lines;   // after the header; empty: refused
    };
    const Case cases[] = {
        {"text lines that join into an entry line", entry + "x $$\r\n16.06.2015 8:00:00;1;3;\r\n", {},
         {"$$ 15.06.2015 10:00:00;1:30:00;2;", "x $$", "16.06.2015 8:00:00;1;3;"}},
        {"text lines joined", entry + "a\r\nb\r\n", {}, {"$$ 15.06.2015 10:00:00;1:30:00;2;", "a b"}},
        {"a typed text that reads as an entry", entry + "a\r\n",
         [](JournalDocument& j) { j.rows[0].text = "$$ 16.06.2015 8:00:00;1;3;"; }, {}},
        {"a new entry with such a text", entry + "a\r\n",
         [](JournalDocument& j) { j.rows.back() = {"16.06.2015", "8:00:00", "1", "1", "see $$ 16.06.2015 8:00:00;1;3;"}; },
         {}},
        {"an entry line that reads as no entry", entry + "a\r\n",
         [](JournalDocument& j) { j.rows[0].duration = "long"; }, {}},
        {"an edited entry", entry + "a\r\n", [](JournalDocument& j) { j.rows[0].pos = "4"; },
         {"$$ 15.06.2015 10:00:00;1:30:00;4;", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("j.jur"), head + c.file);
        JournalDocument doc;
        ASSERT_TRUE(doc.Open(dir.path(), "j.jur"));
        const size_t entries = doc.rows.size();
        if (c.edit)
            c.edit(doc);
        if (!SaveAndCompare([&doc](QString* e) { return doc.Save("a", e); }, Path("j.jur"), head + c.file, c.lines, 4))
            continue;
        JournalDocument again;
        ASSERT_TRUE(again.Open(dir.path(), "j.jur"));
        EXPECT_EQ(again.rows.size(), entries);
        EXPECT_EQ(again.rows[0].text, doc.rows[0].text);
    }
}

TEST_F(CloudFiles, StreamListCreatesMissingAndLogsUnreadable)
{
    CloudLog log;
    QStringList list{"stale"};
    ASSERT_TRUE(StreamList(list, Path("new.day"), &log, 0));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(FileExists(Path("new.day")));

    // A missing folder makes the creation fail, without a log line.
    QString error;
    EXPECT_FALSE(StreamList(list, Path("no/such.day"), &log, 0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(log.Lines().isEmpty());

    // Something that exists but cannot be read: both tries fail, one line.
    ASSERT_TRUE(QDir().mkpath(Path("dir.day")));
    list = QStringList{"stale"};
    EXPECT_FALSE(StreamList(list, Path("dir.day"), &log, 0));
    EXPECT_TRUE(list.isEmpty());
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].startsWith("09:05-:StreamList:")) << log.Lines()[0].toStdString();
}

TEST_F(CloudFiles, HeaderValuesAreFoundAnywhereFirstOneWins)
{
    const QStringList lines{"12:00:00;1", "unit=°C", "BaseDate=15.06.2015", "Unit=K"};
    EXPECT_EQ(HeaderValue(lines, u"Unit"), u"°C"_qs);
    EXPECT_EQ(HeaderValue(lines, u"BaseDate"), "15.06.2015");
    EXPECT_EQ(HeaderValue(lines, u"Local"), "");
}

TEST_F(CloudFiles, DataDocumentOfADayFile)
{
    ASSERT_TRUE(QDir().mkpath(Path("obj/2015/06")));
    WriteBytes(Path("obj/2015/06/15.day"),
               "Type=Nimbra cloud data\r\nRevision=15.06.2015 23:00:00\r\nLocal=obj\r\n"
               "Unit=C\r\nBaseDate=15.06.2015\r\n0:00:00;1\r\n12:30:00;21,5\r\nnoise line\r\n");
    CloudLog log;
    FtpRing ring;
    DataDocument doc;
    ASSERT_TRUE(doc.Open(dir.path(), "obj\\2015\\06\\15.day", {&log, &ring}));
    EXPECT_TRUE(doc.HasBaseDate());
    EXPECT_EQ(doc.baseDateText, "15.06.2015");
    EXPECT_EQ(doc.unitText, "C");
    ASSERT_EQ(doc.rows.size(), 2u);
    EXPECT_EQ(doc.rows[0].date, "15.06.2015");
    EXPECT_EQ(doc.rows[0].time, "0:00:00");
    EXPECT_EQ(doc.rows[1].time, "12:30:00");
    EXPECT_EQ(doc.rows[1].value, "21,5");
    EXPECT_EQ(doc.Memo().size(), 6); // five header lines and the noise

    doc.NewRecord(); // the base date, the time now
    EXPECT_EQ(doc.rows.back().date, "15.06.2015");
    EXPECT_EQ(doc.rows.back().time, "9:05:00");
    doc.rows.back().value = "7";
    doc.unitText = "K";
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(ReadBytes(Path("obj/2015/06/15.day")),
              "Type=Nimbra cloud data\r\nRevision=20.06.2015 9:05:00\r\n"
              "Local=obj\\2015\\06\\15.day\r\nUnit=K\r\nBaseDate=15.06.2015\r\n"
              "noise line\r\n0:00:00;1\r\n12:30:00;21,5\r\n9:05:00;7\r\n");
    EXPECT_EQ(ring.ActiveCount(), 1);
    EXPECT_EQ(ring.At(1).relPath, "obj\\2015\\06\\15.day");
    EXPECT_TRUE(ring.At(1).put);
    EXPECT_TRUE(log.Lines().isEmpty()); // the editor does not log its upload
}

TEST_F(CloudFiles, DataDocumentOfAMonthFileKeepsMidnightRecords)
{
    ASSERT_TRUE(QDir().mkpath(Path("obj/2015")));
    WriteBytes(Path("obj/2015/06.mon"),
               "Type=Nimbra cloud data\r\nRevision=1\r\nLocal=obj\r\nUnit=\r\nBaseDate=0\r\n"
               "15.06.2015;4\r\n15.06.2015 12:30:00;5\r\n");
    DataDocument doc;
    ASSERT_TRUE(doc.Open(dir.path(), "obj/2015/06.mon"));
    EXPECT_FALSE(doc.HasBaseDate());
    EXPECT_EQ(doc.baseDateText, "00.00.00");
    ASSERT_EQ(doc.rows.size(), 2u);
    EXPECT_EQ(doc.rows[0].date, "15.06.2015");
    EXPECT_EQ(doc.rows[0].time, "0:00:00");
    ASSERT_TRUE(doc.Save());
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(Path("obj/2015/06.mon"), lines));
    EXPECT_EQ(lines.mid(4), QStringList({"BaseDate=0", "15.06.2015;4", "15.06.2015 12:30:00;5"}));
}

TEST_F(CloudFiles, DataDocumentOfAMissingOrUnreadableFile)
{
    DataDocument doc;
    ASSERT_TRUE(QDir().mkpath(Path("obj")));
    ASSERT_TRUE(doc.Open(dir.path(), "obj/new.nimbra"));
    EXPECT_TRUE(FileExists(Path("obj/new.nimbra")));
    ASSERT_EQ(doc.rows.size(), 1u); // the new row of an empty table
    EXPECT_EQ(doc.rows[0].date, "20.06.2015");
    EXPECT_TRUE(doc.rows[0].value.isEmpty());

    ASSERT_TRUE(QDir().mkpath(Path("obj/bad.day")));
    CloudLog log;
    EXPECT_FALSE(doc.Open(dir.path(), "obj/bad.day", {&log, nullptr}));
    EXPECT_EQ(doc.rows.size(), 1u);
    EXPECT_EQ(log.Lines().size(), 1);
    QString error;
    EXPECT_FALSE(doc.Save(&error));
    EXPECT_FALSE(error.isEmpty());
}

// The editor and the other side (a download) changed the same record: the
// editor's value stays, the other one is named in the log, the moment
// stands once; the other side's change of another record comes in.
TEST_F(CloudFiles, DataEditorKeepsItsEditOverAChangeMadeMeanwhileAndLogsIt)
{
    const QStringList head{"Type=Nimbra cloud data", "Revision=1", "Local=obj", "Unit=C", "BaseDate=15.06.2015"};
    ASSERT_TRUE(WriteTextLines(Path("a.day"), head + QStringList{"12:00:00;1", "13:00:00;4"}));
    CloudLog log;
    DataDocument d;
    ASSERT_TRUE(d.Open(dir.path(), "a.day", {&log, nullptr}));
    d.rows[0].value = "2";
    ASSERT_TRUE(WriteTextLines(Path("a.day"), head + QStringList{"12:00:00;9", "13:00:00;5"}));
    QString error;
    ASSERT_TRUE(d.Save(&error)) << error.toStdString();
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(Path("a.day"), lines));
    EXPECT_EQ(lines.mid(5), QStringList({"12:00:00;2", "13:00:00;5"}));
    ASSERT_FALSE(log.Lines().isEmpty());
    EXPECT_TRUE(log.Lines().last().endsWith(":ApplEvents:Conflict in " + QDir::toNativeSeparators(Path("a.day"))
                                            + ": kept '12:00:00;2' of this copy, not '12:00:00;9' of the other"))
        << log.Lines().join(u'\n').toStdString();
}

// The other PC changed one record and deleted another while the editor had
// the file open; the editor saves without touching either: the other PC's
// change and deletion stay, with no conflict, in every form the writers of
// data files give a date, a time and a number.
TEST_F(CloudFiles, DataEditorSaveKeepsTheOtherSidesChangeAndDeletionOfUntouchedRecords)
{
    struct Case {
        const char* what;
        int language;
        const char* baseDate;
        QStringList records;   // the third is changed to `changed`, the fourth deleted there
        const char* changed;
    };
    const Case cases[] = {
        {"day file, times with a leading zero", 0, "15.06.2015",
         {"09:00:00;1", "09:30:00;2", "10:00:00;2,50", "10:30:00;4"}, "10:00:00;3"},
        {"day file, short times and numbers", 0, "15.06.2015", {"0:00:00;0", "10:00;2", "11:00;2,0", "12:00;-1,25"},
         "11:00;5"},
        {"month file, a midnight record without a time", 0, "0",
         {"15.06.2015;2", "15.06.2015 09:30:00;2", "16.06.2015;2,50", "16.06.2015 10:00;4"}, "16.06.2015;9"},
        {"month file, day numbers", 0, "0", {"1;1", "2;2,50", "3;3", "4;4"}, "3;6,5"},
        {"English settings", 1, "6/15/2015", {"9:30:00 AM;2", "10:00:00 AM;2.50", "1:00:00 PM;2", "2:00 PM;4"},
         "1:00:00 PM;2.75"},
        {"English settings, a month file", 1, "0",
         {"6/15/2015;2", "6/15/2015 9:30:00 AM;2.0", "6/16/2015;1", "6/16/2015 10:00:00 PM;-4.5"}, "6/16/2015;8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFormatSettingsForLanguage(c.language);
        const QStringList head{"Type=Nimbra cloud data", "Revision=1", "Local=obj", "Unit=C",
                               QStringLiteral("BaseDate=") + c.baseDate};
        ASSERT_TRUE(WriteTextLines(Path("a.day"), head + c.records));
        CloudLog log;
        DataDocument d;
        ASSERT_TRUE(d.Open(dir.path(), "a.day", {&log, nullptr}));
        ASSERT_EQ(d.rows.size(), 4u) << d.Memo().join(u'|').toStdString();
        const QStringList there{c.records[0], c.records[1], c.changed};
        ASSERT_TRUE(WriteTextLines(Path("a.day"), head + there));
        QString error;
        ASSERT_TRUE(d.Save(&error)) << error.toStdString();
        QStringList lines;
        ASSERT_TRUE(ReadTextLines(Path("a.day"), lines));
        EXPECT_EQ(lines.mid(5), there);
        EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join(u'\n').toStdString();
    }
}

// A line the editor cannot read (a number written with "." on a system that
// writes ","; text) is kept by every merge as it stands; the log names the
// lines new since the base once a merge, by their count and the first of
// them, so that a save's conflict stays in sight; a line the other side
// dropped goes, one it added comes.
TEST_F(CloudFiles, MergeKeepsLinesItCannotReadAndNamesThem)
{
    const QStringList head{"Type=Nimbra cloud data", "Revision=1", "Local=obj", "Unit=C", "BaseDate=15.06.2015"};
    QStringList added;
    for (int i = 0; i < 51; ++i)
        added << QStringLiteral("%1:30:00;7.%2").arg(i % 24).arg(i);
    struct Case {
        const char* what;
        QStringList there;    // unreadable lines the other side added
        QStringList logged;   // the log's lines after the conflict
    };
    const QString file = QDir::toNativeSeparators(Path("a.day"));
    const Case cases[] = {
        {"none new", {}, {}},
        {"one new", {"11:00:00;7.25"}, {"Kept in " + file + " as it stands, no record the editor reads: '11:00:00;7.25'"}},
        {"51 new", added,
         {"Kept in " + file + " as they stand, 51 lines no record the editor reads, the first: '0:30:00;7.0'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteTextLines(Path("a.day"), head + QStringList{"09:00:00;1", "10:00:00;4.5", "gone there"}));
        CloudLog log;
        DataDocument d;
        ASSERT_TRUE(d.Open(dir.path(), "a.day", {&log, nullptr}));
        d.rows[0].value = "2";
        ASSERT_TRUE(WriteTextLines(Path("a.day"),
                                   head + QStringList{"09:00:00;5", "10:00:00;4.5"} + c.there + QStringList{"12:00:00;3"}));
        QString error;
        ASSERT_TRUE(d.Save(&error)) << error.toStdString();
        QStringList lines;
        ASSERT_TRUE(ReadTextLines(Path("a.day"), lines));
        const QStringList expected = QStringList{"10:00:00;4.5"} + c.there + QStringList{"9:00:00;2", "12:00:00;3"};
        EXPECT_EQ(lines.mid(5), expected);
        QStringList texts;
        for (const QString& line : log.Lines())
            texts << line.mid(line.indexOf(":ApplEvents:") + 12);
        const QStringList logged =
            QStringList{"Conflict in " + file + ": kept '9:00:00;2' of this copy, not '09:00:00;5' of the other"} + c.logged;
        EXPECT_EQ(texts, logged);

        // The next save keeps them again and names none: none is new since.
        d.rows[0].value = "3";
        ASSERT_TRUE(WriteTextLines(Path("a.day"), lines + QStringList{"13:00:00;1"}));
        ASSERT_TRUE(d.Save(&error)) << error.toStdString();
        EXPECT_EQ(log.Lines().size(), texts.size()) << log.Lines().join(u'\n').toStdString();
    }
}

TEST_F(CloudFiles, DataDocumentTypedBaseDateKeepsFullDates)
{
    DataDocument doc;
    ASSERT_TRUE(doc.Open(dir.path(), "x.nimbra"));
    doc.rows[0].value = "1";
    doc.baseDateText = "15.06.2015";   // typed into a file that had none
    const QStringList lines = doc.BuildLines();
    EXPECT_EQ(lines[4], "BaseDate=15.06.2015");
    EXPECT_EQ(lines[5], "20.06.2015 9:05:00;1");
    doc.baseDateText = "junk";
    EXPECT_EQ(doc.BuildLines()[4], "BaseDate=0");
}

TEST_F(CloudFiles, JournalRoundTrip)
{
    const QByteArray original =
        "Type=Nimbra cloud journal\r\nRevision=01.06.2015 8:00:00\r\nAutor=someone\r\n"
        "Local=obj\\a.jur\r\nExtra=kept\r\n"
        "$$ 15.06.2015 10:00:00;1:30:00;2;\r\nfirst\r\nsecond\r\n"
        "$$ 16.06.2015 0:00:00;2;0;\r\n\r\n"
        "$$ 17.06.2015 11:00:00;0:10:00;1;\r\n" +
        ToCp1251(u"Полив") + "\r\n";
    WriteBytes(Path("a.jur"), original);
    FtpRing ring;
    JournalDocument doc;
    ASSERT_TRUE(doc.Open(dir.path(), "a.jur", {nullptr, &ring}));
    ASSERT_EQ(doc.rows.size(), 4u); // three entries and the new row
    EXPECT_EQ(doc.rows[0].date, "15.06.2015");
    EXPECT_EQ(doc.rows[0].time, "10:00:00");
    EXPECT_EQ(doc.rows[0].duration, "1:30:00");
    EXPECT_EQ(doc.rows[0].pos, "2");
    EXPECT_EQ(doc.rows[0].text, "first second");
    EXPECT_EQ(doc.rows[1].duration, "2");
    EXPECT_EQ(doc.rows[1].text, "");
    EXPECT_EQ(doc.rows[2].text, u"Полив"_qs);
    EXPECT_EQ(doc.rows[3].date, "20.06.2015");
    EXPECT_TRUE(doc.rows[3].duration.isEmpty());
    EXPECT_EQ(doc.Memo().size(), 5);

    ASSERT_TRUE(doc.Save("TestCloud"));
    EXPECT_EQ(ReadBytes(Path("a.jur")),
              "Type=Nimbra cloud journal\r\nRevision=20.06.2015 9:05:00\r\nAutor=TestCloud\r\n"
              "Local=a.jur\r\nExtra=kept\r\n"
              "$$ 15.06.2015 10:00:00;1:30:00;2;\r\nfirst second\r\n"
              "$$ 16.06.2015 0:00:00;2;0;\r\n\r\n"
              "$$ 17.06.2015 11:00:00;0:10:00;1;\r\n" +
                  ToCp1251(u"Полив") + "\r\n");
    EXPECT_EQ(ring.At(1).relPath, "a.jur");

    // A second load and save writes the same entries again.
    JournalDocument again;
    ASSERT_TRUE(again.Open(dir.path(), "a.jur"));
    EXPECT_EQ(again.BuildLines("TestCloud"), doc.BuildLines("TestCloud"));
}

TEST_F(CloudFiles, JournalOpensOnlyJurFiles)
{
    JournalDocument doc;
    EXPECT_FALSE(doc.Open(dir.path(), ""));
    EXPECT_FALSE(doc.Open(dir.path(), "a.JUR"));
    EXPECT_FALSE(doc.Open(dir.path(), "a.day"));
    EXPECT_FALSE(FileExists(Path("a.JUR")));
    EXPECT_TRUE(doc.rows.empty());
}

TEST_F(CloudFiles, JournalOfDamagedTextShowsItAndLosesNothing)
{
    // Binary noise and broken entry lines are no entries: they stay as text.
    WriteBytes(Path("b.jur"), QByteArray("\x01\x02\xff garbage\r\n$$ 15.06.2015;;\r\n"));
    JournalDocument doc;
    ASSERT_TRUE(doc.Open(dir.path(), "b.jur"));
    EXPECT_EQ(doc.rows.size(), 1u);
    EXPECT_EQ(doc.Memo().size(), 2);
    const QStringList lines = doc.BuildLines("u");
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], doc.Memo()[0]);
    EXPECT_EQ(lines[5], "$$ 15.06.2015;;");
}
