// The state of a day as text.
#include "vizirad/main/state_export.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

// Each test puts records into an archive, exports the state of one day and checks the returned
// name, the text read back from disk or the journal. The blocks from SetUp have to exist before
// Record stores values, and Lines turns the exported bytes into a list the test can index.
const TDateTime kDay = EncodeDateTime(2023, 5, 4, 10, 30, 0);

class StateExportTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
    }
    void Record(uint8_t a, uint8_t b, TDateTime t)
    {
        Put(*state, {a, b}, t);
        state->SaveToArchive();
    }
    QStringList Lines(const QString& name)
    {
        const QByteArray bytes = ReadAll(name);
        // Splitting text that ends in CRLF leaves an empty last element, which removeLast drops.
        // Without that ending a real line would be lost, so it is checked first.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = FromCp1251(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }
};

TEST_F(StateExportTest, OneNumberedLinePerRecordOfTheDay)
{
    Record(5, 6, kDay);
    Record(7, 8, kDay + 0.25);
    Record(9, 9, kDay + 1); // the next day: not exported
    QString name;
    // kDay + 0.1 is 12:54, when no record exists, so the time selects its whole day.
    ASSERT_TRUE(ExportStateText(*state, kDay + 0.1, name));
    QString expectedName;
    ExportFileName(*state, 2023, expectedName);
    EXPECT_EQ(name, expectedName);
    const QStringList lines = Lines(name);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], Msg(19) + "Первый;Второй;");
    EXPECT_EQ(lines[1].left(8), QStringLiteral("1;10:30;"));
    // A quarter of a day is six hours: 10:30 becomes 16:30.
    EXPECT_EQ(lines[2].left(8), QStringLiteral("2;16:30;"));
    EXPECT_EQ(lines[1].count(';'), 4);
    // The block holds the last record read.
    EXPECT_DOUBLE_EQ(state->DataTime, kDay + 0.25);
}

TEST_F(StateExportTest, DayWithoutRecordsWritesNothing)
{
    Record(5, 6, kDay);
    // The old text shows that a failed export clears the name.
    QString name = "stale";
    EXPECT_FALSE(ExportStateText(*state, kDay - 3, name));
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(StateExportTest, UnwritableExportFileIsAJournalLine)
{
    Record(5, 6, kDay);
    // The folder must go first, since a file cannot take its path while it exists.
    ASSERT_TRUE(QDir(ExeDir() + MessageFolderName(3)).removeRecursively());
    ASSERT_TRUE(WriteAll(ExeDir() + MessageFolderName(3), "a file in the folder's place"));
    QString name;
    EXPECT_FALSE(ExportStateText(*state, kDay, name));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(files.RedLines().size(), 1);
}

} // namespace
} // namespace vz::testing
