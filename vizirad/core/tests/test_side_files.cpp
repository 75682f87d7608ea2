// Side files of blocks and views: analyzer positions, network drop files
// and the web upload queue, with short, long and foreign files.
#include "vizirad/core/tests/test_archive_support.h"
#include "platform/text/cp1251.h"

#include <QFileInfo>
#include <QtEndian>

namespace vz::testing {
namespace {

// Checks three kinds of side file at byte level: analyzer positions, network drop files and the
// web upload queue. Each fixture builds on ArchiveTest and fills in the view's Alias, from which
// the file names are formed. Tests for reading put raw bytes on disk first and then look at the
// block; tests for writing change the block or view first and then read the file back. Reports are
// collected in files as warnings, red journal lines, questions and write requests. kDay is the
// fixed time given to events and images, kept apart from Clock::Now(), so a test can tell which of
// the two was stored.
const TDateTime kDay = EncodeDateTime(2023, 5, 4, 10, 30, 0);

// ---- Analyzer positions ----

class AnalyzerFileTest : public ArchiveTest {
protected:
    // Gives 25 items whose YPos is their one-based number, so item 16 left alone reads 16 and
    // cannot be mistaken for one loaded from a file. The vector is static because the returned
    // span only points into it.
    static std::span<const AnalyzerSeed> Seeds()
    {
        static const std::vector<AnalyzerSeed> seeds = [] {
            std::vector<AnalyzerSeed> s(25);
            for (size_t i = 0; i < s.size(); ++i)
                s[i].YPos = int32_t(i + 1);
            return s;
        }();
        return seeds;
    }
    // The positions depend on the file present at the moment of the call: a test of loading writes
    // its file before this, and a test that expects the seeds' positions calls it while there is
    // none.
    TBlock& AnalyzerBlock()
    {
        return view.CreateBlock<FnBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 1;
            b.DataSize = 2;
            b.ShortName = "Тек";
            b.UseAnalyzers(SharedAnalyzers(Seeds()));
        });
    }
    // Builds the expected file content, four bytes for each value with the lowest first on any
    // host: -70 becomes BA FF FF FF.
    static QByteArray Positions(std::initializer_list<int32_t> values)
    {
        QByteArray bytes;
        for (int32_t v : values) {
            char raw[4];
            qToLittleEndian(v, raw);
            bytes.append(raw, 4);
        }
        return bytes;
    }
    // Consecutive values from first on: Positions(15, 100) is 60 bytes holding 100 to 114.
    static QByteArray Positions(int count, int32_t first)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            char raw[4];
            qToLittleEndian(first + i, raw);
            bytes.append(raw, 4);
        }
        return bytes;
    }
};

// The alias becomes part of a path, so one that would lead out of the folder gives an empty name
// instead of a changed one.
TEST_F(AnalyzerFileTest, FileName)
{
    view.Alias = "Климат";
    EXPECT_EQ(AnalyzerFileName(view), ExeDir() + "Виды/Климат_Анализатор.and");
    view.Alias = "../x";
    EXPECT_EQ(AnalyzerFileName(view), QString());
}

// All 25 items are written, also those nobody moved: item 2 goes out with its seed's 2, and the
// file has 25 * 4 = 100 bytes.
TEST_F(AnalyzerFileTest, SaveWritesOneIntegerPerItem)
{
    TBlock& b = AnalyzerBlock();
    b.AnalyzerDef(1)->YPos = -70;
    b.AnalyzerDef(25)->YPos = 0x01020304;
    ASSERT_TRUE(SaveAnalyzer(b));
    const QByteArray bytes = ReadAll(AnalyzerFileName(view));
    ASSERT_EQ(bytes.size(), 100);
    EXPECT_EQ(bytes.left(4), Positions({-70}));
    EXPECT_EQ(bytes.mid(4, 4), Positions({2}));
    // Four different bytes show the order: 0x01020304 lies in the file as 04 03 02 01.
    EXPECT_EQ(bytes.right(4), QByteArray("\x04\x03\x02\x01", 4));
}

TEST_F(AnalyzerFileTest, LoadingReadsWhatTheFileHolds)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int loaded;   // items that take the file's positions
        bool warned;
    };
    // Only whole integers count. The torn case has 62 bytes: 15 integers and two bytes left over,
    // which move no item. A file that is too long still fills all 25 items and gives no warning,
    // while a short one warns.
    const Case cases[] = {
        {"exact", Positions(25, 100), 25, false},
        {"short: 60 bytes", Positions(15, 100), 15, true},
        {"short with a torn integer", Positions(15, 100) + "\x01\x02", 15, true},
        {"long: extra integers ignored", Positions(30, 100), 25, false},
        {"empty", QByteArray(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing may carry over from the case before: after "exact" has put 115 into item 16, the
        // 60-byte case expects 16 there again. The old block goes too, since the file is read when
        // a block is created.
        ResetSharedTables();
        files.warnings.clear();
        view.FreeBlocks();
        ASSERT_TRUE(WriteAll(AnalyzerFileName(view), c.bytes));
        // Creating the block loads the file (the view has no XML description).
        TBlock& b = AnalyzerBlock();
        // The file's values start at 100, so item k takes 99 + k: item 15 gets 114, and with 60
        // bytes item 16 keeps 16.
        for (int k = 1; k <= 25; ++k)
            EXPECT_EQ(b.AnalyzerDef(k)->YPos, k <= c.loaded ? 99 + k : k) << k;
        if (c.warned) {
            ASSERT_EQ(files.warnings.size(), 1);
            EXPECT_EQ(files.warnings[0],
                      QStringLiteral("Неверный формат файла %1. Удалите его.").arg(AnalyzerFileName(view)));
        } else {
            EXPECT_TRUE(files.warnings.isEmpty());
        }
        EXPECT_EQ(ReadAll(AnalyzerFileName(view)), c.bytes) << "the file is not touched";
    }
}

// A missing file is normal and gives no warning, unlike an empty one. A block without analyzer
// items reports a successful save but must leave the file of the view as it is.
TEST_F(AnalyzerFileTest, NoFileOrNoItemsChangesNothing)
{
    TBlock& b = AnalyzerBlock();
    EXPECT_EQ(b.AnalyzerDef(3)->YPos, 3);
    EXPECT_TRUE(files.warnings.isEmpty());
    TBlock& plain = view.CreateBlock<FnBlock>([](TBlock& blk) { blk.DataSize = 2; });
    ASSERT_TRUE(WriteAll(AnalyzerFileName(view), Positions({1})));
    LoadAnalyzer(plain);
    EXPECT_TRUE(SaveAnalyzer(plain));
    EXPECT_EQ(ReadAll(AnalyzerFileName(view)), Positions({1}));
}

// The folder is removed after the block exists, so only the save meets the fault. Saving does not
// make the folder again; it returns false and fills in the error text.
TEST_F(AnalyzerFileTest, UnwritableFileGivesTheReason)
{
    TBlock& b = AnalyzerBlock();
    ASSERT_TRUE(QDir(ExeDir() + "Виды").removeRecursively());
    QString error;
    EXPECT_FALSE(SaveAnalyzer(b, &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---- Network drop files ----

class DropFileTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        view.Alias = "Климат";
        view.DataDir = home.filePath("share");
        change = view.DataDir + "/Change";
        ASSERT_TRUE(QDir().mkpath(change));
        StandardBlocks();
        third = &AddBlock({.shortName = "Прог"});
        // The file's ending follows this index, so block 3 is dropped as ".B3".
        third->Index = 3;
    }
    QString change;
    ArchiveBlock* third = nullptr;
};

TEST_F(DropFileTest, DropFileHoldsTheImageUnderTheDisplayName)
{
    Put(*third, {9, 8, 7, 6}, kDay);
    EXPECT_EQ(NetFileName(*third), change + "/Климат.B3");
    ASSERT_TRUE(WriteNetFile(*third));
    EXPECT_EQ(ReadAll(change + "/Климат.B3"), QByteArray("\x09\x08\x07\x06", 4));
    // Written again: replaced.
    Put(*third, {1, 1, 1, 1}, kDay);
    ASSERT_TRUE(WriteNetFile(*third));
    EXPECT_EQ(ReadAll(change + "/Климат.B3"), QByteArray("\x01\x01\x01\x01", 4));
    // The listing proves that the second write replaced the file and left no other file beside it.
    EXPECT_EQ(QDir(change).entryList(QDir::Files), QStringList{"Климат.B3"});
}

// A missing folder and an empty DataDir both give false without a red line, in contrast to an
// unsafe name, which is reported.
TEST_F(DropFileTest, WithoutTheFolderNothingIsWritten)
{
    ASSERT_TRUE(QDir(change).removeRecursively());
    Put(*third, {9, 8, 7, 6}, kDay);
    EXPECT_FALSE(WriteNetFile(*third));
    EXPECT_TRUE(files.RedLines().isEmpty());
    view.DataDir.clear();
    EXPECT_FALSE(WriteNetFile(*third));
}

TEST_F(DropFileTest, UnsafeDisplayNameWritesNothing)
{
    view.Alias = "..\\..\\x";
    Put(*third, {9, 8, 7, 6}, kDay);
    EXPECT_FALSE(WriteNetFile(*third));
    EXPECT_EQ(files.RedLines().size(), 1);
    EXPECT_TRUE(QDir(change).entryList(QDir::Files).isEmpty());
}

TEST_F(DropFileTest, RemoteViewGoesThroughTheMailProgramAndTheArchive)
{
    view.DataDir = "]Дальний";
    std::vector<std::pair<TBlock*, int>> sent;
    bool goes = false;
    // The hook refers to the local variables, so changing goes later changes its answer, and it
    // must not be called once this test has ended.
    BlockFileHooks().MailExchange = [&](TBlock& b, int kind, TDateTime) {
        sent.emplace_back(&b, kind);
        return goes;
    };
    // The image gets the current time because the archive file looked for below is the one of
    // Clock::Now().
    Put(*third, {9, 8, 7, 6}, Clock::Now());
    // A send that failed archives nothing as sent.
    EXPECT_FALSE(WriteNetFile(*third));
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*third, Clock::Now())));
    sent.clear();
    goes = true;
    ASSERT_TRUE(WriteNetFile(*third));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, third);
    EXPECT_EQ(sent[0].second, 2);
    EXPECT_EQ(third->ArchiveRecCount, 1);
    EXPECT_TRUE(QFileInfo::exists(ArchiveFileName(*third, Clock::Now())));
}

// The false result does not mean the drop failed: the block's four bytes are in the drop folder
// all the same.
TEST_F(DropFileTest, WriteToControllerOfAnArchiveViewDropsTheBlock)
{
    Ctx().Switches.mnNetManagement = true;
    Put(*third, {5, 5, 5, 5}, kDay);
    EXPECT_FALSE(third->WriteToController(nullptr));
    EXPECT_EQ(ReadAll(change + "/Климат.B3"), QByteArray(4, '\x05'));
}

class ApplyDropFileTest : public ArchiveTest {
protected:
    // The receiving direction: here the Change folder lies under DataFolderPath(), not under the
    // view's DataDir. The block starts with bytes 1 to 4 and a time a day before kDay, so both a
    // load and a refusal can be seen in its image.
    void SetUp() override
    {
        ArchiveTest::SetUp();
        view.Alias = "Климат";
        change = DataFolderPath() + "Change";
        ASSERT_TRUE(QDir().mkpath(change));
        StandardBlocks();
        Put(*settings, {1, 2, 3, 4}, kDay - 1);
    }
    QString change;
};

TEST_F(ApplyDropFileTest, FileOfTheRightSizeIsLoadedAndWritten)
{
    const QString name = change + "/Климат.B1";
    ASSERT_TRUE(WriteAll(name, QByteArray("\x0A\x0B\x0C\x0D", 4)));
    ASSERT_TRUE(ApplyNetFile(*settings, name));
    EXPECT_EQ(settings->Image()[0], 0x0A);
    EXPECT_EQ(settings->Image()[3], 0x0D);
    // The block takes the time of loading, not the time it had before.
    EXPECT_EQ(settings->DataTime, Clock::Now());
    EXPECT_TRUE(settings->IsValid());
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_EQ(files.requests, std::vector<TBlock*>{settings});
    EXPECT_TRUE(files.RedLines().isEmpty());
}

// A write the link does not take (stopped, or the view closing): the file's
// bytes did not go, so the file stays for the next scan and the block shows
// what it held.
TEST_F(ApplyDropFileTest, AWriteTheLinkDoesNotTakeLeavesTheFileAndTheBlock)
{
    const QString name = change + "/Климат.B1";
    ASSERT_TRUE(WriteAll(name, QByteArray("\x0A\x0B\x0C\x0D", 4)));
    const TDateTime before = settings->DataTime;
    files.requestResult = false;
    EXPECT_FALSE(ApplyNetFile(*settings, name));
    // The request was made and then refused; the recorder lists it in both cases, so the refusal
    // shows only in the result, the file and the image.
    EXPECT_EQ(files.requests, std::vector<TBlock*>{settings});
    EXPECT_TRUE(QFileInfo::exists(name)) << "the file was used up";
    EXPECT_EQ(settings->Image()[0], 1) << "the block shows bytes the controller did not get";
    EXPECT_EQ(settings->Image()[3], 4);
    EXPECT_EQ(settings->DataTime, before);

    // The next scan's try goes.
    files.requestResult = true;
    EXPECT_TRUE(ApplyNetFile(*settings, name));
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_EQ(settings->Image()[0], 0x0A);
}

// A block the controller holds no bytes of (its write length 0): the file
// asks once whether to keep its bytes on disk, and is used whatever the
// answer; the next scan does not ask again.
TEST_F(ApplyDropFileTest, AFileOfABlockWithNoWriteAsksOnce)
{
    ArchiveBlock& noWrite = AddBlock({.writeLen = 0});
    const QString name = change + "/Климат.B2";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        files.questions.clear();
        files.answer = keep;
        ASSERT_TRUE(WriteAll(name, QByteArray("\x0A\x0B\x0C\x0D", 4)));
        EXPECT_TRUE(ApplyNetFile(noWrite, name));
        EXPECT_EQ(files.questions.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(name)) << "the file stays to ask again at the next scan";
        EXPECT_EQ(noWrite.Image()[0], 0x0A);
        // The requests are not cleared between the rounds, so this covers both answers: with a
        // write length of 0 nothing is sent.
        EXPECT_TRUE(files.requests.empty());
    }
}

// Unlike analyzer files, a drop file must fit exactly: 3, 5 and 0 bytes are all refused for the
// four-byte block. The file is removed even so, and the image keeps its first byte 1.
TEST_F(ApplyDropFileTest, FileOfAnotherSizeIsReportedRemovedAndNotWritten)
{
    for (const QByteArray& bytes : {QByteArray(3, 'x'), QByteArray(5, 'x'), QByteArray()}) {
        const QString name = change + "/Климат.B1";
        // Cleared in each round so that the single red line found below belongs to this file.
        files.events.clear();
        ASSERT_TRUE(WriteAll(name, bytes));
        EXPECT_FALSE(ApplyNetFile(*settings, name)) << bytes.size();
        EXPECT_FALSE(QFileInfo::exists(name));
        EXPECT_EQ(settings->Image()[0], 1) << "the image is kept";
        ASSERT_EQ(files.RedLines().size(), 1);
        EXPECT_EQ(files.RedLines()[0], name + " - Error External Receive");
    }
    EXPECT_TRUE(files.requests.empty());
}

// This overload finds the block by the index passed in. Index 7 has no block, so the file is
// reported and removed; index 1 leads to the settings block.
TEST_F(ApplyDropFileTest, IndexTheViewDoesNotHaveIsReportedAndRemoved)
{
    const QString name = change + "/Климат.B7";
    ASSERT_TRUE(WriteAll(name, QByteArray(4, 'x')));
    EXPECT_FALSE(ApplyNetFile(view, 7, name));
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_EQ(files.RedLines().size(), 1);
    EXPECT_TRUE(files.requests.empty());

    const QString good = change + "/Климат.B1";
    ASSERT_TRUE(WriteAll(good, QByteArray(4, 'y')));
    EXPECT_TRUE(ApplyNetFile(view, 1, good));
    EXPECT_EQ(settings->Image()[0], 'y');
}

TEST_F(ApplyDropFileTest, MissingFileIsReported)
{
    EXPECT_FALSE(ApplyNetFile(*settings, change + "/Климат.B1"));
    EXPECT_EQ(files.RedLines().size(), 1);
    EXPECT_TRUE(files.requests.empty());
}

// ---- Web upload queue ----

class WebQueueTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        view.Alias = "Климат";
        Ctx().ViziradName = "Пост1";
        Ctx().UploaderHandle = 1;
        // A marker value: a test sees from it whether an event was queued, because queuing
        // replaces it with the current time.
        view.LastWebEvent = 1;
    }
    // Decodes the whole file, line ends included, so the tests compare the exact content.
    QString Queue() const { return FromCp1251(ReadAll(WebQueueFileName(view))); }
};

TEST_F(WebQueueTest, FirstEventStartsTheLineLaterOnesExtendIt)
{
    EXPECT_EQ(WebQueueFileName(view), ExeDir() + "web/Климат.txtar");
    ASSERT_TRUE(QueueWebEvent(view, "Старт;81;81;", kDay));
    EXPECT_EQ(Queue(), QStringLiteral("Пост1;Климат;Date;04.05.2023 10:30:00;Старт;81;81;\r\n"));
    EXPECT_EQ(view.LastWebEvent, Clock::Now());
    // DateOf(kDay) + 1 is midnight of 5 May, and a midnight time is written as the date alone. The
    // event goes in before the line end, so the view still has one line.
    ASSERT_TRUE(QueueWebEvent(view, "Нет связи;86;86;", DateOf(kDay) + 1));
    EXPECT_EQ(Queue(), QStringLiteral("Пост1;Климат;Date;04.05.2023 10:30:00;Старт;81;81;"
                                      "Date;05.05.2023;Нет связи;86;86;\r\n"));
}

// The view's line is extended where it stands, and the foreign line after it keeps its place and
// text.
TEST_F(WebQueueTest, LinesOfOthersAreKept)
{
    ASSERT_TRUE(WriteAll(WebQueueFileName(view), ToCp1251(u"Пост1;Климат;Date;x;OK;95;95;\r\nчужое\r\n")));
    ASSERT_TRUE(QueueWebEvent(view, "OK;95;95;", kDay));
    EXPECT_EQ(Queue(), QStringLiteral("Пост1;Климат;Date;x;OK;95;95;Date;04.05.2023 10:30:00;OK;95;95;\r\n"
                                      "чужое\r\n"));
}

// Having nothing to queue counts as success: with no client running, or with an empty event text,
// the result is true but no file appears. LastWebEvent stays at 1 while the client is not running.
TEST_F(WebQueueTest, NothingWhileTheWebClientIsNotRunning)
{
    Ctx().UploaderHandle = 0;
    EXPECT_TRUE(QueueWebEvent(view, "Старт;81;81;", kDay));
    EXPECT_FALSE(QFileInfo::exists(WebQueueFileName(view)));
    EXPECT_EQ(view.LastWebEvent, 1);
    Ctx().UploaderHandle = 1;
    EXPECT_TRUE(QueueWebEvent(view, "", kDay));
    EXPECT_FALSE(QFileInfo::exists(WebQueueFileName(view)));
}

// An unsafe alias and a missing folder each give false and one red line, two in all. LastWebEvent
// moves only when the event was really written.
TEST_F(WebQueueTest, FailuresAreReported)
{
    view.Alias = "a/b";
    EXPECT_FALSE(QueueWebEvent(view, "OK;95;95;", kDay));
    EXPECT_EQ(view.LastWebEvent, 1);
    view.Alias = "Климат";
    ASSERT_TRUE(QDir(ExeDir() + "web").removeRecursively());
    EXPECT_FALSE(QueueWebEvent(view, "OK;95;95;", kDay));
    EXPECT_EQ(view.LastWebEvent, 1);
    EXPECT_EQ(files.RedLines().size(), 2);
}

} // namespace
} // namespace vz::testing
