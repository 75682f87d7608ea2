// Cloud export: alias files, the hand-over file written at archive writes,
// the start of the cloud viewer and the alias form.
#include "vizirad/main/cloud_export.h"

#include "platform/grid/grid_model.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

// Drives the cloud export against a temporary home folder and a faked viewer launcher, so nothing
// outside the process is started. The fixture builds one controller with two identical blocks and
// known bytes in the second block's image. The tests then follow a value from an alias record,
// through the alias file, to a five-line record in the hand-over file. The launcher callbacks
// count their calls and answer from found and startOk, which a test sets before it acts. The
// viewer state outlives a single call, so tests that need a new start attempt reset it first.
class CloudView : public TFController {};

// Index is the byte offset inside one column's 4-byte stride. Parameter 2 of column 2 therefore
// sits at 4 * (2 - 1) + 2 = 6, the byte that SetUp fills with 60.
const ParamSeed kCloudParams[] = {
    {.Name = "Температура", .Format = 4, .Unit = "C", .Index = 0},
    {.Name = "Влажность", .Format = 4, .Unit = "%", .Index = 2},
};
const ColSeed kCloudCols[] = {{.Name = "Зона", .Index = 4}};

class CloudBlock : public TBlock {
public:
    // The column count is kept here because Init reads it later to size the block: 2 columns give
    // a DataSize of 8, and 1 column gives 4.
    CloudBlock(TFController& view, int cols) : TBlock(view), cols_(cols) {}
    void Init() override
    {
        Caption = "Климат";
        ShortName = "Klimat";
        ColCount = uint16_t(cols_);
        ColStride = 4;
        ParamCount = 2;
        DataSize = uint16_t(4 * cols_);
        ColDefCount = 1;
        UseParams(SharedParams(kCloudParams));
        UseColumns(SharedColumns(kCloudCols));
    }

private:
    int cols_;
};

// A file that can't be opened reads as empty, the same as an empty file, so tests that care about
// the difference ask QFile::exists instead.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The home folder is redirected before any test asks for a path, so alias and hand-over
        // files land in the temporary folder and vanish with it.
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetNimbraState();
        // The three callbacks are, in order, find a running viewer, start one, and bring it
        // forward. They capture the fixture, so they must not outlive it.
        SetNimbraLauncher({[this] { ++finds; return found; }, [this] { ++starts; return startOk; },
                           [this] { ++brings; return true; }});
        view.CtrName = "Теплица";
        state = &view.CreateBlock<CloudBlock>(2);
        block = &view.CreateBlock<CloudBlock>(2);
        block->SetValid(true);
        block->DataTime = EncodeDateTime(2026, 5, 4, 10, 30, 0);
        block->Image()[0] = 21; // Температура, column 1
        block->Image()[6] = 60; // Влажность, column 2
    }
    void TearDown() override
    {
        // Drops the callbacks that point into this fixture before it is destroyed; the launcher is
        // global and would otherwise keep a dangling this.
        SetNimbraLauncher({});
        ResetNimbraState();
        ResetSharedTables();
        qunsetenv("VIZIRAD_HOME");
    }
    QString AliasFile() const { return CloudAliasFileName(*block); }

    QTemporaryDir home;
    // services must be declared before installed, which takes a reference to it; members are
    // destroyed in reverse order, so the reference stays valid to the end.
    RecordingServices services;
    ScopedServices installed{services};
    CloudView view;
    CloudBlock* state = nullptr;
    CloudBlock* block = nullptr;
    int finds = 0, starts = 0, brings = 0;
    bool found = true, startOk = true;
};

// The record's name joins the parameter and column captions with an underscore, but only when the
// block has more than one column. Alias starts empty, for the operator to fill in.
TEST_F(CloudTest, AliasRecordsNameTheCell)
{
    EXPECT_EQ(AliasFile(), QDir(home.path()).filePath("web/Теплица_Klimat.cld"));
    const CloudAlias a = NewCloudAlias(*block, 2, 2);
    QString name, col;
    block->Value(kModeFormat, 0, 2, name);
    block->Value(kModeFormat, 2, 0, col);
    EXPECT_EQ(a.Name, name + "_" + col);
    EXPECT_EQ(a.Alias, "");
    EXPECT_EQ(a.Unit, "%");
    EXPECT_EQ(a.Code, "2002");
    EXPECT_EQ(a.Mode, "mon");
    // Same parameter set and same controller, yet the first block gets "day" where the second gets
    // "mon": the mode depends on the block, not on the cell.
    EXPECT_EQ(NewCloudAlias(*state, 1, 1).Mode, "day");

    CloudView single;
    auto& one = single.CreateBlock<CloudBlock>(1);
    QString onlyName;
    one.Value(kModeFormat, 0, 1, onlyName);
    EXPECT_EQ(NewCloudAlias(one, 1, 1).Name, onlyName); // one column: no caption
}

TEST_F(CloudTest, AliasFileRoundTripsAndDropsTornRecords)
{
    const std::vector<CloudAlias> recs = {{"Т_1", "farm/t1", "C", "1001", "mon"},
                                          {"В_2", "farm/h2", "%", "2002", "day"}};
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), recs));
    const QByteArray bytes = ReadAll(AliasFile());
    // The file is plain Windows-1251 text with five lines per record (name, alias, unit, code,
    // mode), each ended by CR LF. The comparison is on bytes, so a change of encoding shows up
    // here.
    EXPECT_TRUE(bytes.startsWith(ToCp1251(u"Т_1\r\nfarm/t1\r\nC\r\n1001\r\nmon\r\n")));
    EXPECT_EQ(LoadCloudAliases(AliasFile()), recs);
    EXPECT_FALSE(SaveCloudAliases(AliasFile(), {})); // nothing to write: the file stays
    EXPECT_EQ(LoadCloudAliases(AliasFile()), recs);

    // A hand-edited file with a record cut short keeps its whole records.
    QFile f(AliasFile());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Two lines out of five: the file now holds 12 lines, and the loader must return the two
    // records made of the first 10.
    f.write("X\r\nfarm/x\r\n");
    f.close();
    EXPECT_EQ(LoadCloudAliases(AliasFile()), recs);
    EXPECT_TRUE(LoadCloudAliases(QDir(home.path()).filePath("none.cld")).empty());
}

TEST_F(CloudTest, ArchiveWritesAppendOneRecordPerAlias)
{
    // Without an alias file nothing is written and the viewer is not looked for.
    ExportCloudData(*block);
    EXPECT_FALSE(QFile::exists(CloudDataFileName()));
    EXPECT_EQ(finds + starts, 0);

    // The third record's code "x1" names no cell, so it adds no lines and doesn't stop the two
    // before it from being exported.
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), {{"a", "farm/t1", "C", "1001", "mon"},
                                               {"b", "farm/h2", "%", "2002", "mon"},
                                               {"c", "farm/bad", "", "x1", "mon"}}));
    ExportCloudData(*block);
    ExportCloudData(*block);
    const QStringList lines = FromCp1251(ReadAll(CloudDataFileName())).split("\r\n");
    ASSERT_EQ(lines.size(), 21); // two writes of two records, and the final line end
    EXPECT_EQ(lines[0], DateTimeToStr(block->DataTime));
    EXPECT_EQ(lines[1], "farm/t1");
    EXPECT_EQ(lines[2], "21");
    EXPECT_EQ(lines[3], "C");
    EXPECT_EQ(lines[4], "mon");
    EXPECT_EQ(lines[6], "farm/h2");
    EXPECT_EQ(lines[7], "60");
    EXPECT_EQ(lines[10], lines[0]);
    EXPECT_EQ(finds, 1); // looked for once; it runs for the rest of the run
    EXPECT_GT(NimbraState(), 32);
}

TEST_F(CloudTest, TornHandOverFileKeepsWholeRecords)
{
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), {{"a", "farm/t1", "C", "1001", "mon"}}));
    ASSERT_TRUE(QDir(home.path()).mkpath("web"));
    QFile f(CloudDataFileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("01.01.2026\r\nold\r\n1\r\nC\r\nmon\r\ntorn\r\n");
    f.close();
    ExportCloudData(*block);
    const QStringList lines = FromCp1251(ReadAll(CloudDataFileName())).split("\r\n");
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[1], "old");
    EXPECT_EQ(lines[6], "farm/t1");
}

// A failed start is remembered as state 1, and later calls return false without trying again until
// the state is reset. While the viewer is unavailable, the export writes no hand-over file, even
// though an alias exists.
TEST_F(CloudTest, ViewerStartIsTriedOnce)
{
    found = false;
    startOk = false;
    EXPECT_FALSE(StartNimbra());
    EXPECT_EQ(NimbraState(), 1);
    EXPECT_FALSE(StartNimbra());
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), {{"a", "farm/t1", "C", "1001", "mon"}}));
    ExportCloudData(*block);
    EXPECT_FALSE(QFile::exists(CloudDataFileName()));

    ResetNimbraState();
    startOk = true;
    EXPECT_TRUE(StartNimbra());
    EXPECT_EQ(starts, 2);
}

// The alias form's OK is the operator asking for the cloud: a viewer that
// runs already (found, or started by an earlier OK) is brought forward; one
// this OK starts shows itself.
TEST_F(CloudTest, EachOkOfTheAliasFormBringsTheViewerForward)
{
    struct Case {
        const char* name;
        bool found, startOk;
        int starts, brings; // after each of two OKs
        int startsAfter2, bringsAfter2;
    };
    const Case cases[] = {
        {"started by the first OK", false, true, 1, 0, 1, 1},
        {"running before", true, true, 0, 1, 0, 2},
        {"fails to start", false, false, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a viewer state of its own, or the first case's successful start would
        // carry over. The alias file does carry over, but row 2 gets the same alias every time and
        // the newly added row has none, so one record remains.
        ResetNimbraState();
        found = c.found;
        startOk = c.startOk;
        starts = brings = 0;
        TFSetCloud form;
        ASSERT_TRUE(form.Prepare(*block, 1, 1));
        form.AliasGrid().EditText(2, 2, "farm/t1");
        form.OkClick();
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(brings, c.brings);
        form.OkClick();
        EXPECT_EQ(starts, c.startsAfter2);
        EXPECT_EQ(brings, c.bringsAfter2);
    }
}

// Column 0 and parameter 0 hold captions, not values, so Prepare refuses them.
TEST_F(CloudTest, AliasFormAppendsTheCellAndSavesOnlyAliasedRows)
{
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), {{"a", "farm/t1", "C", "1001", "mon"}}));
    TFSetCloud form;
    EXPECT_FALSE(form.Prepare(*block, 0, 1));
    EXPECT_FALSE(form.Prepare(*block, 1, 0));
    ASSERT_TRUE(form.Prepare(*block, 1, 1));
    EXPECT_EQ(form.windowTitle(), "Nimbra Cloud Data");
    EXPECT_EQ(form.PBlock->text(), "Теплица  Klimat");
    EXPECT_TRUE(form.bTest->isEnabled());
    GridModel& g = form.AliasGrid();
    // Row 1 is the heading, row 2 the saved record and row 3 the cell just added. The alias is in
    // column 2 and the code in column 4.
    ASSERT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.Text(2, 2), "farm/t1");
    EXPECT_EQ(g.Text(4, 3), "1001"); // the same cell again: a second record
    EXPECT_EQ(g.Text(2, 3), "");

    // Clearing every alias leaves the file as it was.
    g.EditText(2, 2, "");
    EXPECT_FALSE(form.bTest->isEnabled());
    form.OkClick();
    EXPECT_EQ(LoadCloudAliases(AliasFile()).size(), 1u);

    // Row 2's alias is still empty from the step above, so only row 3 is saved and it replaces the
    // old record.
    g.EditText(2, 3, "farm/t1b");
    form.OkClick();
    const auto saved = LoadCloudAliases(AliasFile());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Alias, "farm/t1b");
}

// The live image holds 22 by the time the button is pressed, so finding 21 in the first record
// shows that the values come from the archive and not from the block.
TEST_F(CloudTest, TestButtonExportsTheArchiveRecords)
{
    ASSERT_TRUE(SaveCloudAliases(AliasFile(), {{"a", "farm/t1", "C", "1001", "mon"}}));
    ASSERT_TRUE(QDir().mkpath(view.DataFolder()));
    SaveBlockToArchive(*block); // 21
    block->Image()[0] = 22;
    SaveBlockToArchive(*block); // 22
    TFSetCloud form;
    ASSERT_TRUE(form.Prepare(*block, 1, 1));
    form.TestClick();
    EXPECT_FALSE(form.bTest->isEnabled());
    const QStringList lines = FromCp1251(ReadAll(CloudDataFileName())).split("\r\n");
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[2], "21");
    EXPECT_EQ(lines[7], "22");
}

} // namespace
} // namespace vz
