// Block archives in a program folder of their own: names, appends, the
// latest-record file, reading by mode, artefacts, damaged files, the
// previous-year carry-over and sequential reading.
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/core/tests/file_dialog_listing.h"

#include <QFileInfo>

namespace vz::testing {
namespace {

// The tests put known bytes and a time into a block with Put or Fill, let SaveToArchive append
// them as a record to the file ArchiveFileName gives for that time, then check the raw file or
// read it back. OpenArchive reads one record from a named file, LoadArchived finds the file by
// date first, and ReadNextArchived steps through a file record by record. The block carries the
// state between calls: image, time, validity, record number and record count. Journal lines gather
// in files.RedLines, so loops that check them clear files.events before each case.
const TDateTime kMay4 = EncodeDateTime(2023, 5, 4, 10, 30, 0);

// Joins without adding a separator, so the folder path has to end with one already.
QString Data(const QString& name) { return DataFolderPath() + name; }

// ---- Names ----

TEST_F(ArchiveTest, NamesFollowTheKindOfBlock)
{
    StandardBlocks();
    // The alias gets no file of its own: the expected name below carries the short name of the
    // state block, "Тек", not "Алиас". Its size of 16 matches the state's records, which matters
    // because a header with another data size makes a file count as damaged.
    ArchiveBlock& alias = AddBlock({.shortName = "Алиас", .size = 16, .cols = 1, .flags = kBlockAlias});
    ArchiveBlock& latest = AddBlock({.shortName = "Посл", .flags = kBlockLatestOnly});

    // The date picks the file, and its grain depends on the block: one file per year for settings,
    // one per day for the state, and a single undated file for a latest-only block. The older
    // naming differs in the ending alone, "2023г" in place of "2023год".
    EXPECT_EQ(ArchiveFileName(*settings, kMay4), Data("Теплица Уст за 2023год.dcf"));
    EXPECT_EQ(ArchiveFileName(*state, kMay4), Data("Теплица Тек за 04-05-23.dcf"));
    EXPECT_EQ(ArchiveFileName(alias, kMay4), Data("Теплица Тек за 04-05-23.dcf"));
    EXPECT_EQ(ArchiveFileName(latest, kMay4), Data("Теплица Посл.dcf"));
    EXPECT_EQ(LegacyArchiveName(ArchiveFileName(*settings, kMay4)), Data("Теплица Уст за 2023г.dcf"));

    // The controller name, never the alias, names the files.
    view.Alias = "Другое имя";
    EXPECT_EQ(ArchiveFileName(*settings, kMay4), Data("Теплица Уст за 2023год.dcf"));

    QString mask;
    ArchiveFileMask(*settings, mask);
    EXPECT_EQ(mask, QStringLiteral("Уст|*Теплица*Уст*.dcf"));
    QString exportName;
    // Unlike the archives, the export is named by the alias, here "Другое имя", while the dialog
    // mask above still looks for the controller name "Теплица".
    ExportFileName(*settings, 2023, exportName);
    EXPECT_EQ(exportName, ExeDir() + "Архивы/Другое имя_Уст_2023.txt");
}

// The archive dialogs of a controller (the table editor's and the archive
// chart's filters) list its own archives and no other controller's,
// whatever characters its name, its short name and its caption hold: a ";"
// or "|" splits no mask or pair, a "*" or "?" widens none, a parenthesis
// ends no caption; and with an alias, for the files bear the controller's
// name.
TEST_F(ArchiveTest, TheArchiveDialogsListTheControllersOwnFilesWhateverItsNames)
{
    StandardBlocks();
    // A row spells out only what differs from the defaults. The special characters sit in turn in
    // the controller name, the alias, the short name and the caption, and the last row has them in
    // three of these at once. The others are names that a badly split or widened mask would let
    // in: for "1;x", a mask cut at the ";" would also match files of "1" or "x".
    const struct {
        const char* name;
        std::vector<const char*> others; // controllers whose files must not show
        const char* alias = "";
        const char* shortName = "Тек";
        const char* caption = "Состояние";
    } cases[] = {
        {"1;x", {"1", "x", "1;y"}},
        {"a|b", {"a", "b"}},
        {"A*", {"AB", "A"}},
        {"A?", {"AB", "A"}},
        {"Теплица (север)", {"Теплица (юг)"}},
        {"Теплица)", {"Теплица"}},
        {"(Теплица", {"Теплица"}},
        {"Теплица", {"Другое имя"}, "Другое имя"},
        {"Теплица", {"Другое имя"}, "Другое (имя)"},
        {"Щ", {"Ж"}, "", "Тек)"},
        {"Щ", {"Ж"}, "", "(Тек"},
        {"Щ", {"Ж"}, "", "Т;е|к*?"},
        {"Щ", {"Ж"}, "", "Тек", "1) Состояние"},
        {"Щ", {"Ж"}, "", "Тек", "(Состояние"},
        {"Щ", {"Ж"}, "", "Тек", "Сост;ояние|*?"},
        {"Т(1)", {"Т(2)", "Т"}, "", "Тек)", "1) Состояние ("},
    };
    for (const auto& c : cases) {
        const QString shortName = QString::fromUtf8(c.shortName);
        SCOPED_TRACE(std::string(c.name) + " / " + c.alias + " / " + c.shortName + " / " + c.caption);
        // A new folder for each row keeps the files of earlier rows out of the listing, which is
        // compared as a whole.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        view.CtrName = QString::fromUtf8(c.name);
        view.Alias = QString::fromUtf8(c.alias);
        view.DataDir = folder.path() + QLatin1Char('/');
        state->ShortName = shortName;
        state->Caption = QString::fromUtf8(c.caption);
        const auto make = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly);
        };
        // Two of the controller's own files: one under the name the engine gives, and one under a
        // name built by hand with other text after the short name. The mask has to find both, so
        // it can't depend on the date part.
        QStringList own{ExtractFileName(ArchiveFileName(*state, kMay4)),
                        view.CtrName + QLatin1Char(' ') + shortName + QStringLiteral(" архив 2024год.dcf")};
        ASSERT_FALSE(own.front().isEmpty());
        for (const QString& file : own)
            ASSERT_TRUE(make(folder.filePath(file))) << file.toStdString();
        for (const char* other : c.others)
            ASSERT_TRUE(make(folder.filePath(QString::fromUtf8(other) + QLatin1Char(' ') + shortName
                                             + QStringLiteral(" за 04-05-23.dcf"))));
        // The listing is compared in order, so the expected names are sorted first.
        own.sort();
        QString mask;
        ArchiveFileMask(*state, mask);
        // The same expectation holds for both ways a filter is made: the block's mask followed by
        // an all-files pair, and the ready-made filter of the archive chart.
        const QString filters[] = {mask + QStringLiteral("|All file(*.*)|*.*"), ArchiveChartFilter(*state)};
        for (const QString& filter : filters) {
            SCOPED_TRACE(filter.toStdString());
            MaskedFileDialog dialog(nullptr, view.DataFolder(), filter);
            // The count passed is that of all files made, own and foreign: for "1;x" it is 2 + 3 =
            // 5, of which two may be listed.
            const std::optional<QStringList> listed =
                ListedNames(dialog, folder.path(), int(own.size() + c.others.size()));
            ASSERT_TRUE(listed);
            EXPECT_EQ(*listed, own);
        }
    }
}

TEST_F(ArchiveTest, DataFolderOfTheView)
{
    StandardBlocks();
    // This folder has no closing slash, and the expected name shows that one is put in between.
    view.DataDir = home.filePath("copy");
    EXPECT_EQ(ArchiveFileName(*settings, kMay4), home.filePath("copy") + "/Теплица Уст за 2023год.dcf");
    // A remote controller's view archives into the common folder.
    view.DataDir = "]remote";
    EXPECT_EQ(ArchiveFileName(*settings, kMay4), Data("Теплица Уст за 2023год.dcf"));
}

TEST_F(ArchiveTest, NamesThatCannotBeFileNamesMakeNoFile)
{
    StandardBlocks();
    // A separator or a parent step in the controller name could lead out of the data folder, so
    // the name comes back empty for both kinds of block instead of being altered.
    for (const char* bad : {"../Теплица", "a/b", "a\\b", ".."}) {
        view.CtrName = QString::fromUtf8(bad);
        EXPECT_EQ(ArchiveFileName(*settings, kMay4), QString()) << bad;
        EXPECT_EQ(ArchiveFileName(*state, kMay4), QString()) << bad;
    }
    // The loop leaves the controller name at "..", so this save has no file to go to. It gives one
    // red line and leaves Modified at 1, which keeps the data marked as unsaved.
    Fill(*settings, 7, kMay4);
    settings->Modified = 1;
    settings->SaveToArchive();
    EXPECT_EQ(files.RedLines().size(), 1);
    EXPECT_EQ(settings->Modified, 1);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 0);
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, kMay4));
}

// ---- Appending ----

TEST_F(ArchiveTest, AppendWritesHeaderAndRecords)
{
    StandardBlocks();
    int afterSaves = 0;
    // The hook holds a reference to the local counter, so no save may go through it once this test
    // has returned.
    BlockFileHooks().AfterSave = [&](TBlock& b, bool written) {
        EXPECT_EQ(&b, settings);
        EXPECT_TRUE(written);
        ++afterSaves;
    };
    Put(*settings, {1, 2, 3, 4}, kMay4);
    settings->Modified = 1;
    settings->SaveToArchive();
    Put(*settings, {5, 6, 7, 8}, kMay4 + 0.25);
    settings->SaveToArchive();

    // The file is a 7-byte header followed by records of an 8-byte time and the data. With 4 data
    // bytes a record takes 12, so the times lie at offsets 7 and 19, the data at 15 and 27, and
    // the file ends at 31. The last two header bytes hold the data size, low byte first: 04 00.
    const QByteArray bytes = ReadAll(ArchiveFileName(*settings, kMay4));
    ASSERT_EQ(bytes.size(), 7 + 2 * 12);
    EXPECT_EQ(bytes.left(7), QByteArray("\x01\x02\x03\x04\x44\x04\x00", 7));
    double t = 0;
    // The time starts at offset 7, which is not aligned for a double, so it is copied out and not
    // read through a cast pointer.
    std::memcpy(&t, bytes.constData() + 7, 8);
    EXPECT_EQ(t, kMay4);
    EXPECT_EQ(bytes.mid(15, 4), QByteArray("\x01\x02\x03\x04", 4));
    std::memcpy(&t, bytes.constData() + 19, 8);
    EXPECT_EQ(t, kMay4 + 0.25);
    EXPECT_EQ(bytes.mid(27, 4), QByteArray("\x05\x06\x07\x08", 4));

    EXPECT_EQ(settings->ArchiveRecCount, 2);
    EXPECT_EQ(settings->ArchiveRecNo, 2);
    EXPECT_EQ(settings->Modified, 0);
    // The view's Id holds the same two size bytes that end the header: 4 and 0.
    EXPECT_EQ(view.Id.Extra5, 4);
    EXPECT_EQ(view.Id.Extra6, 0);
    EXPECT_EQ(afterSaves, 2);
    EXPECT_EQ(view.ReadAllBlocks, 0) << "only a new state file asks for every block";
    EXPECT_TRUE(files.RedLines().isEmpty());
}

TEST_F(ArchiveTest, BlockWithoutValidDataIsNotArchived)
{
    StandardBlocks();
    // The block has been given no data yet, so the save must leave no file. Both names are checked
    // because a stray record could be dated either zero or now.
    settings->SaveToArchive();
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*settings, 0)));
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*settings, Clock::Now())));
}

TEST_F(ArchiveTest, StateBlockKeepsOneFilePerDay)
{
    StandardBlocks();
    Fill(*state, 1, kMay4);
    state->SaveToArchive();
    // A save that starts a new day's file asks for all blocks to be read, and one that adds to an
    // existing file does not. The second record is 0.1 day later, at 12:54 on the same day, so the
    // flag stays 0 until the third record opens the next day's file.
    EXPECT_EQ(view.ReadAllBlocks, 1);
    view.ReadAllBlocks = 0;
    Fill(*state, 2, kMay4 + 0.1);
    state->SaveToArchive();
    EXPECT_EQ(view.ReadAllBlocks, 0);
    Fill(*state, 3, kMay4 + 1);
    state->SaveToArchive();
    EXPECT_EQ(view.ReadAllBlocks, 1);

    EXPECT_EQ(ReadAll(ArchiveFileName(*state, kMay4)).size(), 7 + 2 * 24);
    EXPECT_EQ(ReadAll(ArchiveFileName(*state, kMay4 + 1)).size(), 7 + 24);
}

TEST_F(ArchiveTest, AliasAppendsToTheStateFile)
{
    StandardBlocks();
    ArchiveBlock& alias = AddBlock({.shortName = "Алиас", .size = 16, .cols = 1, .flags = kBlockAlias});
    Fill(*state, 1, kMay4);
    state->SaveToArchive();
    // Only the time is set on the alias, yet a whole 24-byte record is added to the state's file.
    // The alias then counts both records, its own and the one the state wrote before it.
    alias.DataTime = kMay4 + 0.01;
    alias.SaveToArchive();
    EXPECT_EQ(ReadAll(ArchiveFileName(*state, kMay4)).size(), 7 + 2 * 24);
    EXPECT_EQ(alias.ArchiveRecCount, 2);

    // The next day's file begun by the alias (a hand setting written after
    // midnight, before the state's first poll) is a new day all the same:
    // the state's record then appends to it, and every block is read once.
    view.ReadAllBlocks = 0;
    alias.DataTime = kMay4 + 1;
    alias.SaveToArchive();
    EXPECT_EQ(view.ReadAllBlocks, 1);
    view.ReadAllBlocks = 0;
    Fill(*state, 2, kMay4 + 1.01);
    state->SaveToArchive();
    EXPECT_EQ(view.ReadAllBlocks, 0);
    EXPECT_EQ(ReadAll(ArchiveFileName(*state, kMay4 + 1)).size(), 7 + 2 * 24);
}

TEST_F(ArchiveTest, LatestOnlyFileHoldsOneRecord)
{
    StandardBlocks();
    ArchiveBlock& latest = AddBlock({.shortName = "Посл", .flags = kBlockLatestOnly});
    Put(latest, {1, 1, 1, 1}, kMay4);
    latest.SaveToArchive();
    // The time is 400 days on, which would mean another file for a yearly block. Here the new
    // record takes the place of the old one, so the size stays at 7 + 12 = 19 bytes.
    Put(latest, {9, 8, 7, 6}, kMay4 + 400);
    latest.SaveToArchive();
    const QByteArray bytes = ReadAll(ArchiveFileName(latest, 0));
    ASSERT_EQ(bytes.size(), 7 + 12);
    EXPECT_EQ(bytes.mid(15, 4), QByteArray("\x09\x08\x07\x06", 4));
    EXPECT_EQ(latest.ArchiveRecCount, 1);

    // Clearing the image and time first means that the values checked below can only come from the
    // file. The date asked for lies 1000 days back and makes no difference to a latest-only block.
    Fill(latest, 0, 0);
    ASSERT_TRUE(LoadArchived(latest, kArchiveLast, kMay4 - 1000));
    EXPECT_EQ(latest.DataTime, kMay4 + 400);
}

TEST_F(ArchiveTest, FailedWriteIsARedJournalLine)
{
    StandardBlocks();
    // A folder where the file should be cannot be written as one.
    const QString name = ArchiveFileName(*settings, kMay4);
    ASSERT_TRUE(QDir().mkpath(name));
    Fill(*settings, 3, kMay4);
    settings->Modified = 1;
    int afterSaves = 0;
    // The hook runs after a failed save too, with written false, so whoever uses it has to look at
    // that argument and not take the call as success.
    BlockFileHooks().AfterSave = [&](TBlock&, bool written) {
        EXPECT_FALSE(written);
        ++afterSaves;
    };
    settings->SaveToArchive();
    ASSERT_EQ(files.RedLines().size(), 1);
    EXPECT_EQ(files.RedLines()[0], Msg(56) + " " + name);
    EXPECT_EQ(settings->Modified, 1) << "nothing was saved";
    EXPECT_EQ(afterSaves, 1);
    EXPECT_TRUE(QFileInfo(name).isDir());
}

// ---- Reading by mode ----

class ArchiveModesTest : public ArchiveTest {
protected:
    // Record number i has i as its first byte and a time of kMay4 plus i hundredths of a day.
    // Number, image and time can therefore be checked against each other, and a read that mixes
    // two records shows up.
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
        for (uint8_t i = 1; i <= 12; ++i) {
            Put(*settings, {i, 0, 0, 0}, kMay4 + i / 100.0);
            settings->SaveToArchive();
        }
        name = ArchiveFileName(*settings, kMay4);
    }
    uint8_t Shown() const { return settings->Image()[0]; }
    QString name;
};

TEST_F(ArchiveModesTest, ModesPickRecordsAndClamp)
{
    // startRecNo is where the block stands before the read, and seek counts only for kArchiveSeek.
    // Results are held within 1 to 12: a seek to 1000 gives 12, one to -3 or 0 gives 1. The step
    // is taken before the limit is applied, so going back from 40 gives 39 and then 12.
    struct Case {
        int startRecNo;
        int seek;
        int mode;
        int32_t recNo;
    };
    const Case cases[] = {
        {5, 0, kArchiveFirst, 1},    {5, 0, kArchiveLast, 12},   {5, 0, kArchivePrevious, 4},
        {5, 0, kArchiveNext, 6},     {1, 0, kArchivePrevious, 1}, {12, 0, kArchiveNext, 12},
        {0, 7, kArchiveSeek, 7},     {0, 1000, kArchiveSeek, 12}, {0, -3, kArchiveSeek, 1},
        {0, 0, kArchiveSeek, 1},     {40, 0, kArchivePrevious, 12},
    };
    for (const Case& c : cases) {
        settings->ArchiveRecNo = c.startRecNo;
        settings->ArchiveSeek = c.seek;
        // Validity is dropped before each read, so that finding it set afterwards proves the read
        // itself set it.
        settings->SetValid(false);
        ASSERT_TRUE(OpenArchive(*settings, name, c.mode)) << c.mode << " from " << c.startRecNo;
        EXPECT_EQ(settings->ArchiveRecNo, c.recNo) << c.mode << " from " << c.startRecNo;
        EXPECT_EQ(Shown(), c.recNo);
        EXPECT_EQ(settings->DataTime, kMay4 + c.recNo / 100.0);
        EXPECT_EQ(settings->ArchiveRecCount, 12);
        EXPECT_TRUE(settings->IsValid());
    }
    EXPECT_TRUE(files.RedLines().isEmpty());
}

TEST_F(ArchiveModesTest, ArchivePositionControlsGoThroughTheEngine)
{
    // Beginning at 0 makes kMay4 a change of date. Setting the date shows the first record, not
    // the last.
    settings->ArchiveDate = 0;
    settings->SetArchiveDate(kMay4);
    EXPECT_EQ(Shown(), 1);
    settings->SetArchivePos(9);
    EXPECT_EQ(Shown(), 9);
    EXPECT_EQ(settings->ArchiveSeek, 9);
    // The limited value is written back to ArchiveSeek, so a control bound to it shows 12 and not
    // the 500 that was asked for.
    settings->SetArchivePos(500);
    EXPECT_EQ(settings->ArchiveSeek, 12);
}

TEST_F(ArchiveModesTest, EnsureArchiveLoadedShowsTodaysLastRecord)
{
    // Noon is not the point here: half a day after kMay4 is still in 2023, so the file the fixture
    // filled is the current one.
    clock.Set(kMay4 + 0.5);
    // The newest record is on show: nothing to read.
    WriteAll(name, ReadAll(name).left(7 + 12 * 5));
    // The file now holds five records, but the block still counts 12 and stands at 12. The value
    // 99 is in no record, so seeing it after the call proves that nothing was read. Once the
    // number is set to 3, the file is read again and the last record is 5, not the remembered 12.
    Fill(*settings, 99, kMay4);
    EXPECT_TRUE(EnsureArchiveLoaded(*settings));
    EXPECT_EQ(Shown(), 99);

    // Another record on show: the last one is read.
    settings->ArchiveRecNo = 3;
    EXPECT_TRUE(EnsureArchiveLoaded(*settings));
    EXPECT_EQ(Shown(), 5);
    EXPECT_EQ(settings->ArchiveRecNo, 5);

    // After a file that was missing: not valid, answering the flag it had.
    settings->ArchiveRecCount = 0;
    EXPECT_TRUE(EnsureArchiveLoaded(*settings));
    EXPECT_FALSE(settings->IsValid());
    EXPECT_FALSE(EnsureArchiveLoaded(*settings));
}

// ---- Artefacts ----

TEST_F(ArchiveTest, ArtefactRecordsCarryTheirMark)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, EncodeDate(2023, 8, 20));
    ASSERT_TRUE(WriteAll(name, MakeArchive(4, {{45123.25, QByteArray(4, 'a')},
                                               {115123.5, QByteArray(4, 'b')}})));
    ASSERT_TRUE(OpenArchive(*settings, name, kArchiveLast));
    // An artefact is stored with 70000 days added to its time. Reading takes them off again and
    // sets the mark: 115123.5 comes back as 45123.5 with Artefact 1. The first record, at
    // 45123.25, has nothing to take off, and reading it clears the mark left by the second.
    EXPECT_EQ(settings->DataTime, 45123.5);
    EXPECT_EQ(settings->Artefact, 1);
    ASSERT_TRUE(OpenArchive(*settings, name, kArchiveFirst));
    EXPECT_EQ(settings->DataTime, 45123.25);
    EXPECT_EQ(settings->Artefact, 0);
}

TEST_F(ArchiveTest, ImplausibleRecordIsWrittenAsAnArtefact)
{
    static const ParamSeed rows[] = {
        {.Name = "Датчик", .Format = 0, .Min = 1, .Max = 50, .Def = kDefImplausible, .Index = 0},
    };
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& blk) {
        blk.ParamCount = 1;
        blk.ColCount = 1;
        blk.DataSize = 2;
        blk.WriteLen = 2;
        blk.ShortName = "Датч";
        blk.UseParams(SharedParams(rows));
    });
    Ctx().Switches.mnOnTestArtefact = true;
    // The value 200 lies outside the row's range of 1 to 50, so with the switch on, the save marks
    // the block and shifts the time in the file. The later value 20 is in range and clears the
    // mark.
    Put(b, {200, 0}, kMay4);
    b.SaveToArchive();
    EXPECT_EQ(b.Artefact, 1);
    const QByteArray bytes = ReadAll(ArchiveFileName(b, kMay4));
    ASSERT_EQ(bytes.size(), 7 + 10);
    double t = 0;
    std::memcpy(&t, bytes.constData() + 7, 8);
    EXPECT_EQ(t, kMay4 + 70000);

    Put(b, {20, 0}, kMay4 + 0.5);
    b.SaveToArchive();
    EXPECT_EQ(b.Artefact, 0);
    // Read back, the first record shows its real time and the mark is set again, though the save
    // just before had cleared it.
    ASSERT_TRUE(OpenArchive(b, ArchiveFileName(b, kMay4), kArchiveFirst));
    EXPECT_EQ(b.DataTime, kMay4);
    EXPECT_EQ(b.Artefact, 1);
}

// ---- Missing and damaged files ----

TEST_F(ArchiveTest, MissingFileIsReportedAndInvalidates)
{
    StandardBlocks();
    // The block is made valid first, because a missing file must also take away the validity of
    // data already on show.
    Fill(*settings, 5, kMay4);
    const QString name = ArchiveFileName(*settings, kMay4);
    EXPECT_FALSE(OpenArchive(*settings, name, kArchiveLast));
    ASSERT_EQ(files.RedLines().size(), 1);
    EXPECT_EQ(files.RedLines()[0], QStringLiteral("Файл %1 не найден").arg(name));
    EXPECT_FALSE(settings->IsValid());
    EXPECT_EQ(settings->ArchiveRecCount, 0);
}

TEST_F(ArchiveTest, OlderReleaseNamesAreStillRead)
{
    StandardBlocks();
    const QString legacy = LegacyArchiveName(ArchiveFileName(*settings, kMay4));
    ASSERT_TRUE(WriteAll(legacy, MakeArchive(4, {{kMay4, QByteArray("\x07\x07\x07\x07", 4)}})));
    // Only the file with the older name exists, and both ways of loading by date fall back to it.
    // It has a single record, so the second sequential read answers false.
    ASSERT_TRUE(LoadArchived(*settings, kArchiveLast, kMay4));
    EXPECT_EQ(settings->Image()[0], 7);
    ASSERT_TRUE(ReadNextArchived(*settings, kMay4));
    EXPECT_FALSE(ReadNextArchived(*settings, kMay4));
}

// Contents for a file of a block with 4 data bytes, and what should be made of them. A file is
// damaged when it gives no whole record under a header of the right size, and records counts the
// whole ones. A torn tail alone is no damage.
struct DamageCase {
    const char* what;
    QByteArray bytes;
    bool damaged;
    int32_t records;
};

std::vector<DamageCase> DamageCases()
{
    const QByteArray rec(12, '\x01');
    QByteArray header("\x01\x02\x03\x04\x44\x04\x00", 7);
    QByteArray otherSize("\x01\x02\x03\x04\x44\x05\x00", 7);
    // For the torn case the length is 7 + 12 + 12 + 5 = 36, so (36 - 7) / 12 leaves two whole
    // records and 5 bytes over. A header with nothing after it counts as damaged. The other-size
    // header announces 5 data bytes where the block has 4, so its contents are refused whatever
    // their length.
    return {
        {"empty", QByteArray(), true, 0},
        {"shorter than a header", header.left(3), true, 0},
        {"header only", header, true, 0},
        {"header and part of a record", header + rec.left(5), true, 0},
        {"header of another data size", otherSize + rec + rec, true, 0},
        {"one record", header + rec, false, 1},
        {"torn last record", header + rec + rec + rec.left(5), false, 2},
    };
}

TEST_F(ArchiveTest, OnlyReallyDamagedFilesAreSetAside)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, kMay4);
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.what);
        QFile::remove(name);
        // A copy left by the case before would push the next one to a numbered name, and the check
        // of the ".bad" contents would then look at the wrong file.
        QFile::remove(name + ".bad");
        files.events.clear();
        ASSERT_TRUE(WriteAll(name, c.bytes));
        // Inspecting only judges the file and leaves it where it is; the rename happens in the
        // read that follows, which still finds it under its own name.
        const ArchiveFileInfo info = InspectArchive(name, 4);
        EXPECT_EQ(info.damaged, c.damaged);

        // The block starts out valid and filled with 0xEE, so a damaged file has to clear the flag
        // and a readable one has to replace the image.
        Fill(*settings, 0xEE, 1);
        const bool read = OpenArchive(*settings, name, kArchiveLast);
        EXPECT_EQ(read, !c.damaged);
        EXPECT_EQ(settings->IsValid(), !c.damaged);
        if (c.damaged) {
            ASSERT_EQ(files.RedLines().size(), 1);
            EXPECT_EQ(files.RedLines()[0], QStringLiteral("Файл %1 другого формата").arg(name));
            EXPECT_FALSE(QFileInfo::exists(name));
            EXPECT_EQ(ReadAll(name + ".bad"), c.bytes) << "kept as it was";
            EXPECT_EQ(settings->ArchiveRecCount, 0);
        } else {
            EXPECT_TRUE(files.RedLines().isEmpty());
            EXPECT_EQ(settings->ArchiveRecCount, c.records);
            EXPECT_EQ(settings->ArchiveRecNo, c.records);
            EXPECT_EQ(settings->Image()[0], 1);
            EXPECT_EQ(ReadAll(name), c.bytes) << "left in place";
        }
    }
}

// What another program, a crash or an operator left in the file between
// two saves of this one: the second save takes the file as it is then.
TEST_F(ArchiveTest, EverySaveTakesTheFileAsItIsNow)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, kMay4);
    const TDateTime later = kMay4 + 0.5;
    // Dropping the 7 header bytes leaves the bare 12-byte record, to be compared with the end of
    // the file.
    const QByteArray last = MakeArchive(4, {{later, QByteArray("zzzz")}}).mid(7);
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.what);
        QFile::remove(name);
        QFile::remove(name + ".bad");
        files.events.clear();
        Put(*settings, {'a', 'a', 'a', 'a'}, kMay4);
        settings->SaveToArchive();
        // The file is changed behind the block's back, so the count and position kept from the
        // first save no longer describe it. The next save has to work them out from the file.
        ASSERT_TRUE(WriteAll(name, c.bytes));

        Put(*settings, {'z', 'z', 'z', 'z'}, later);
        settings->Modified = 1;
        settings->SaveToArchive();
        EXPECT_EQ(settings->Modified, 0);
        if (c.damaged) {
            EXPECT_EQ(ReadAll(name + ".bad"), c.bytes) << "kept as it was";
            EXPECT_EQ(ReadAll(name), MakeArchive(4, {}) + last);
            EXPECT_EQ(settings->ArchiveRecCount, 1);
        } else {
            EXPECT_FALSE(QFileInfo::exists(name + ".bad"));
            // Only the whole records survive in front of the new one. In the torn case 31 of the
            // 36 bytes stay, the 5 loose ones go, and the new record brings the file to 43.
            // Appending after the loose bytes would shift each later record out of step.
            EXPECT_EQ(ReadAll(name), c.bytes.left(7 + 12 * c.records) + last);
            EXPECT_EQ(settings->ArchiveRecCount, c.records + 1);
        }
        EXPECT_EQ(settings->ArchiveRecNo, settings->ArchiveRecCount);
        // Read back as a later start of the program reads it.
        Fill(*settings, 0, 1);
        EXPECT_TRUE(OpenArchive(*settings, name, kArchiveLast));
        EXPECT_EQ(settings->DataTime, later);
        EXPECT_EQ(settings->Image()[3], 'z');
    }
}

// The file or its folder gone between saves, and the day's turn: every
// record lands in the file of its own date, or the save says it could not.
TEST_F(ArchiveTest, SavesFollowTheFileTheFolderAndTheDay)
{
    StandardBlocks();
    // The step between runs after the first save and gets that file's path. Replacing the file by
    // a copy keeps the name but not the file behind it, so a writer that held on to the old one
    // would lose the second record. After a move, the old name starts again with one record.
    struct Case {
        const char* what;
        std::function<void(const QString& file)> between;
        TDateTime second;         // the date of the second record
        bool written;             // the second save reaches its file
        int firstFileRecords;     // the first date's file after both saves (-1: none)
    };
    const Case cases[] = {
        {"nothing", [](const QString&) {}, kMay4 + 0.1, true, 2},
        {"the day turns", [](const QString&) {}, kMay4 + 1, true, 1},
        {"the file is moved away", [](const QString& f) { QFile::rename(f, f + ".moved"); }, kMay4 + 0.1, true, 1},
        {"the file is replaced by a copy", [](const QString& f) {
             QFile::copy(f, f + ".copy");
             QFile::remove(f);
             QFile::rename(f + ".copy", f);
         }, kMay4 + 0.1, true, 2},
        {"the folder goes away", [](const QString& f) { QDir(ExtractFilePath(f)).removeRecursively(); },
         kMay4 + 0.1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(DataFolderPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(DataFolderPath()));
        files.events.clear();
        Fill(*state, 1, kMay4);
        state->SaveToArchive();
        const QString first = ArchiveFileName(*state, kMay4);
        c.between(first);

        Fill(*state, 2, c.second);
        state->Modified = 1;
        state->SaveToArchive();
        const QString second = ArchiveFileName(*state, c.second);
        EXPECT_EQ(state->Modified, c.written ? 0 : 1);
        if (c.written) {
            EXPECT_TRUE(files.RedLines().isEmpty()) << files.RedLines().join(" / ").toStdString();
            const QByteArray bytes = ReadAll(second);
            // A remainder of 7 means a header and whole 24-byte records, with no partial write at
            // the end.
            ASSERT_EQ(bytes.size() % 24, 7);
            EXPECT_EQ(bytes.right(16), QByteArray(16, '\x02'));
            EXPECT_EQ(state->ArchiveRecCount, (bytes.size() - 7) / 24);
        } else {
            // Saving does not create the missing folder again. It reports the failure and leaves
            // Modified set, so the record can still be saved later.
            ASSERT_EQ(files.RedLines().size(), 1);
            EXPECT_EQ(files.RedLines()[0], Msg(56) + " " + second);
            EXPECT_FALSE(QFileInfo::exists(second));
        }
        if (c.firstFileRecords >= 0) {
            EXPECT_EQ(ReadAll(first).size(), 7 + 24 * c.firstFileRecords);
        }

        // The folder back, the next save starts the day's file afresh.
        if (!c.written) {
            ASSERT_TRUE(QDir().mkpath(DataFolderPath()));
            state->SaveToArchive();
            EXPECT_EQ(ReadAll(second), MakeArchive(16, {{c.second, QByteArray(16, '\x02')}}));
        }
    }
}

TEST_F(ArchiveTest, EarlierBadFilesAreNeverDeleted)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, kMay4);
    // With ".bad" taken, the next damaged files go to ".1.bad" and ".2.bad". The contents are
    // distinct, so an overwritten or swapped copy would be noticed.
    ASSERT_TRUE(WriteAll(name + ".bad", "first"));
    ASSERT_TRUE(WriteAll(name, "second"));
    EXPECT_FALSE(OpenArchive(*settings, name, kArchiveFirst));
    ASSERT_TRUE(WriteAll(name, "third"));
    EXPECT_FALSE(OpenArchive(*settings, name, kArchiveFirst));
    EXPECT_EQ(ReadAll(name + ".bad"), "first");
    EXPECT_EQ(ReadAll(name + ".1.bad"), "second");
    EXPECT_EQ(ReadAll(name + ".2.bad"), "third");
}

TEST_F(ArchiveTest, AppendingToADamagedFileStartsANewOne)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, kMay4);
    // The literal is split after \x00 because the characters that follow are hexadecimal digits
    // and would otherwise be taken into the escape. The length of 19 is just what one good record
    // would give, so only the size field of 9 tells this file apart.
    const QByteArray damaged("\x01\x02\x03\x04\x44\x09\x00" "0123456789ab", 19);
    ASSERT_TRUE(WriteAll(name, damaged));
    Put(*settings, {4, 3, 2, 1}, kMay4);
    settings->SaveToArchive();
    EXPECT_EQ(ReadAll(name + ".bad"), damaged);
    const QByteArray bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), 7 + 12);
    EXPECT_EQ(bytes.mid(15), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(settings->ArchiveRecCount, 1);
    // Setting the file aside during a save gives no red line, while reading the same kind of file
    // does.
    EXPECT_TRUE(files.RedLines().isEmpty());
}

TEST_F(ArchiveTest, AppendingAfterATornRecordReplacesIt)
{
    StandardBlocks();
    const QString name = ArchiveFileName(*settings, kMay4);
    const QByteArray two = MakeArchive(4, {{kMay4, QByteArray(4, 'a')}, {kMay4 + 0.1, QByteArray(4, 'b')}});
    // Four loose bytes follow 31 good ones. The save cuts the file back to 31 and appends 12,
    // which makes 43, and the file is not set aside since its whole records are still good.
    ASSERT_TRUE(WriteAll(name, two + QByteArray("torn")));
    Put(*settings, {'c', 'c', 'c', 'c'}, kMay4 + 0.2);
    settings->SaveToArchive();
    const QByteArray bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), 7 + 3 * 12);
    EXPECT_EQ(bytes.left(two.size()), two);
    EXPECT_EQ(bytes.right(4), QByteArray("cccc"));
    EXPECT_EQ(settings->ArchiveRecCount, 3);
    EXPECT_FALSE(QFileInfo::exists(name + ".bad"));
    // The cut is in the day's log, with the file and the bytes it lost.
    ASSERT_EQ(files.RedLines().size(), 1) << files.RedLines().join(" / ").toStdString();
    EXPECT_TRUE(files.RedLines().front().contains(name)) << files.RedLines().front().toStdString();
    EXPECT_TRUE(files.RedLines().front().contains(QString::fromUtf8(": 4 байт"))) << files.RedLines().front().toStdString();

    // A sound tail is appended to without a line.
    Put(*settings, {'d', 'd', 'd', 'd'}, kMay4 + 0.3);
    settings->SaveToArchive();
    EXPECT_EQ(ReadAll(name).size(), 7 + 4 * 12);
    EXPECT_EQ(files.RedLines().size(), 1);
}

// ---- Loading by date, and the previous year ----

TEST_F(ArchiveTest, NewYearStartsWithLastYearsFinalSettings)
{
    StandardBlocks();
    clock.Set(EncodeDateTime(2023, 3, 15, 12, 0, 0));
    const QString lastYear = ArchiveFileName(*settings, EncodeDate(2022, 6, 1));
    ASSERT_TRUE(WriteAll(lastYear, MakeArchive(4, {{EncodeDate(2022, 2, 1), QByteArray(4, 'a')},
                                                   {EncodeDate(2022, 12, 30), QByteArray(4, 'z')}})));
    Fill(*settings, 0, 0);
    settings->SetValid(false);
    // The answer is false because this year's file was missing, even though the call fills the
    // block and creates the file. A caller that wants to know whether there is data to show has to
    // look at IsValid. The record carried over is the last of the old year, dated 1 January of the
    // new one.
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, Clock::Now()));

    const QString thisYear = ArchiveFileName(*settings, Clock::Now());
    const QByteArray bytes = ReadAll(thisYear);
    ASSERT_EQ(bytes.size(), 7 + 12);
    double t = 0;
    std::memcpy(&t, bytes.constData() + 7, 8);
    EXPECT_EQ(t, EncodeDate(2023, 1, 1));
    EXPECT_EQ(bytes.mid(15), QByteArray(4, 'z'));
    EXPECT_TRUE(settings->IsValid());
    // Asked again, the file of the year is there and read.
    EXPECT_TRUE(LoadArchived(*settings, kArchiveLast, Clock::Now()));
}

TEST_F(ArchiveTest, CarryOverCoversTheLastDayOfALeapYear)
{
    StandardBlocks();
    // This is day 366 of the year, so going back 365 days would land on 1 January 2024, still the
    // same year. The previous file has to be found by the year number.
    clock.Set(EncodeDateTime(2024, 12, 31, 12, 0, 0));
    ASSERT_TRUE(WriteAll(ArchiveFileName(*settings, EncodeDate(2023, 1, 1)),
                         MakeArchive(4, {{EncodeDate(2023, 12, 1), QByteArray(4, 'y')}})));
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, Clock::Now()));
    EXPECT_EQ(ReadAll(ArchiveFileName(*settings, Clock::Now())).size(), 7 + 12);
}

TEST_F(ArchiveTest, PastDateWithoutFileNeitherAppendsNorShowsStaleData)
{
    StandardBlocks();
    clock.Set(EncodeDateTime(2023, 3, 15, 12, 0, 0));
    ASSERT_TRUE(WriteAll(ArchiveFileName(*settings, EncodeDate(2020, 1, 1)),
                         MakeArchive(4, {{EncodeDate(2020, 5, 1), QByteArray(4, 'o')}})));
    Fill(*settings, 9, Clock::Now());
    // The 2020 file is there to tempt a carry-over into 2021, but only the current year is started
    // from the one before. The block held valid data of today, and showing it under a past date
    // would mislead, so it becomes invalid.
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, EncodeDate(2021, 6, 1)));
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*settings, Clock::Now())));
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*settings, EncodeDate(2021, 6, 1))));
    EXPECT_FALSE(settings->IsValid());

    // The same for a past day of the state block.
    Fill(*state, 9, Clock::Now());
    EXPECT_FALSE(LoadArchived(*state, kArchiveLast, Clock::Now() - 3));
    EXPECT_FALSE(state->IsValid());
    EXPECT_TRUE(QDir(DataFolderPath()).entryList({"*за 15-03-23.dcf"}, QDir::Files).isEmpty());
}

TEST_F(ArchiveTest, CurrentPeriodWithoutAnyFileLeavesTheBlock)
{
    StandardBlocks();
    Fill(*settings, 9, Clock::Now());
    Fill(*state, 8, Clock::Now());
    // For the current period a missing file is normal before the first save. The call answers
    // false, but the live data stays valid and nothing goes to the journal, unlike a past date,
    // where the block is invalidated.
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, Clock::Now()));
    EXPECT_FALSE(LoadArchived(*state, kArchiveLast, Clock::Now()));
    EXPECT_TRUE(settings->IsValid());
    EXPECT_TRUE(state->IsValid());
    EXPECT_EQ(settings->Image()[0], 9);
    EXPECT_TRUE(files.RedLines().isEmpty());
}

TEST_F(ArchiveTest, ArchiveViewsDoNotCarryOver)
{
    StandardBlocks();
    view.DataDir = home.filePath("copy");
    ASSERT_TRUE(QDir().mkpath(view.DataDir));
    // A file of a year ago lies in the view's own folder, so the only reason for no carry-over is
    // that the view doesn't use the common data folder.
    ASSERT_TRUE(WriteAll(ArchiveFileName(*settings, Clock::Now() - 365),
                         MakeArchive(4, {{Clock::Now() - 365, QByteArray(4, 'q')}})));
    EXPECT_FALSE(LoadArchived(*settings, kArchiveLast, Clock::Now()));
    EXPECT_FALSE(QFileInfo::exists(ArchiveFileName(*settings, Clock::Now())));
}

// ---- Sequential reading ----

class ArchiveWalkTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
        // The three records lie on different days but in one year, so they share one file, and the
        // date passed to a walk chooses that file and not a record in it.
        for (uint8_t i = 1; i <= 3; ++i) {
            Put(*settings, {i, 0, 0, 0}, kMay4 + i);
            settings->SaveToArchive();
        }
        name = ArchiveFileName(*settings, kMay4);
    }
    // Reads until the first false, which also ends the sequential read, so a second walk begins at
    // record 1 again.
    std::vector<int> Walk(TDateTime date)
    {
        std::vector<int> seen;
        while (ReadNextArchived(*settings, date))
            seen.push_back(settings->Image()[0]);
        return seen;
    }
    QString name;
};

TEST_F(ArchiveWalkTest, WalksEveryRecordAndStartsAgain)
{
    EXPECT_EQ(Walk(kMay4), (std::vector<int>{1, 2, 3}));
    // The walk makes four calls: three that bring a record and a fourth that finds the end and
    // closes the stream.
    EXPECT_EQ(settings->afterReads, 4);
    EXPECT_EQ(settings->ArchiveReading, 0);
    EXPECT_FALSE(settings->ArchiveStream);
    EXPECT_TRUE(settings->IsValid()) << "the last record stays on show";
    EXPECT_EQ(settings->DataTime, kMay4 + 3);
    EXPECT_EQ(Walk(kMay4), (std::vector<int>{1, 2, 3}));
}

TEST_F(ArchiveWalkTest, AnotherFileStartsAfresh)
{
    ASSERT_TRUE(WriteAll(ArchiveFileName(*settings, EncodeDate(2022, 1, 1)),
                         MakeArchive(4, {{EncodeDate(2022, 1, 1), QByteArray(4, 'x')}})));
    ASSERT_TRUE(ReadNextArchived(*settings, kMay4));
    EXPECT_EQ(settings->Image()[0], 1);
    // Same year, same file: the read goes on.
    ASSERT_TRUE(ReadNextArchived(*settings, kMay4 - 30));
    EXPECT_EQ(settings->Image()[0], 2);
    // Another year's file.
    ASSERT_TRUE(ReadNextArchived(*settings, EncodeDate(2022, 3, 1)));
    EXPECT_EQ(settings->Image()[0], 'x');
    EXPECT_FALSE(ReadNextArchived(*settings, EncodeDate(2022, 3, 1)));
    ASSERT_TRUE(ReadNextArchived(*settings, kMay4));
    EXPECT_EQ(settings->Image()[0], 1);
    // The last read stopped in mid-file, so it is closed by hand; only a read that reaches the end
    // closes itself.
    CloseArchiveReading(*settings);
}

TEST_F(ArchiveWalkTest, TornLastRecordIsNotShown)
{
    QByteArray bytes = ReadAll(name);
    // The tail has a whole 8-byte time but just one of its 4 data bytes. Time and image may be
    // taken over only once the full record is in, or DataTime would change while the image still
    // showed record 3.
    bytes.append(QByteArray("\x00\x00\x00\x00\x00\x00\xE0\x40\x09", 9));
    ASSERT_TRUE(WriteAll(name, bytes));
    EXPECT_EQ(Walk(kMay4), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(settings->Image()[0], 3);
    EXPECT_EQ(settings->DataTime, kMay4 + 3);
    EXPECT_TRUE(QFileInfo::exists(name));
}

TEST_F(ArchiveWalkTest, DamagedFileIsReportedAndLeftInPlace)
{
    // The header announces 9 data bytes, not 4. The sequential read reports this with the same
    // line as OpenArchive but doesn't rename the file.
    ASSERT_TRUE(WriteAll(name, QByteArray("\x01\x02\x03\x04\x44\x09\x00", 7) + QByteArray(40, 'x')));
    EXPECT_FALSE(ReadNextArchived(*settings, kMay4));
    ASSERT_EQ(files.RedLines().size(), 1);
    EXPECT_EQ(files.RedLines()[0], QStringLiteral("Файл %1 другого формата").arg(name));
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_FALSE(QFileInfo::exists(name + ".bad"));
    EXPECT_FALSE(ReadNextArchived(*settings, kMay4 - 400)) << "no file";
}

// ---- Through the block slots ----

TEST_F(ArchiveTest, BlockSlotsReachTheEngine)
{
    StandardBlocks();
    // With a write length of 0 this block has nothing to fetch from a controller, and its read is
    // served from the archive.
    ArchiveBlock& pc = AddBlock({.shortName = "ПК", .writeLen = 0});
    // The record is dated now because the read below looks in the file of the current period.
    Put(pc, {1, 2, 3, 4}, Clock::Now());
    pc.SaveToArchive();
    Fill(pc, 0, 0);
    pc.SetValid(false);
    bool called = false;
    // The return value is false even though the data has been loaded, so completion is told by the
    // callback and success by IsValid.
    EXPECT_FALSE(pc.ReadFromController([&] { called = true; }));
    EXPECT_TRUE(called);
    EXPECT_TRUE(pc.IsValid());
    EXPECT_EQ(pc.Image()[3], 4);
}

} // namespace
} // namespace vz::testing
