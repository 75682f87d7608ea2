// Text export of a year's archive: the heading, one line per column and
// record, rows left out when their key is near zero or repeats one of the
// last 40 written, and the failures.
#include "vizirad/core/tests/test_archive_support.h"
#include "platform/text/cp1251.h"

#include <QFileInfo>

namespace vz::testing {
namespace {

const TDateTime kDay = EncodeDateTime(2023, 5, 4, 10, 30, 0);

class ArchiveExportTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
    }
    // One record: column 1 (a, b), column 2 (c, d).
    void Record(uint8_t a, uint8_t b, uint8_t c, uint8_t d, TDateTime t)
    {
        Put(*settings, {a, b, c, d}, t);
        settings->SaveToArchive();
    }
    QStringList Export(QString* fileName = nullptr)
    {
        QString name;
        ExportText(*settings, name, kDay);
        if (fileName)
            *fileName = name;
        const QByteArray bytes = ReadAll(name);
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
        QStringList lines = FromCp1251(bytes).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The fields of the lines after the heading: key, date, time.
    static QStringList Keys(const QStringList& lines)
    {
        QStringList keys;
        for (qsizetype i = 1; i < lines.size(); ++i)
            keys << lines[i].section(QLatin1Char(';'), 0, 0).trimmed();
        return keys;
    }
};

TEST_F(ArchiveExportTest, HeadingAndLines)
{
    Record(5, 0, 0, 0, kDay);        // column 2 all zero: left out
    Record(5, 0, 7, 1, kDay + 0.5);  // column 1 repeats: left out
    Record(1, 0, 0, 2, kDay + 1);    // column 1 sums to 1: left out
    QString name;
    const QStringList lines = Export(&name);
    QString expectedName;
    ExportFileName(*settings, 2023, expectedName);
    EXPECT_EQ(name, expectedName);
    ASSERT_EQ(lines.size(), 4) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ключ;Дата чтения;Время чтения;")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral(";Первый;Второй;")));
    EXPECT_EQ(lines[1].toStdString(), "     5,000;04.05.23; 10:30 ;Значение;5;0;");
    EXPECT_EQ(lines[2].toStdString(), "     8,000;04.05.23; 22:30 ;Значение;7;1;");
    EXPECT_EQ(lines[3].toStdString(), "     2,000;05.05.23; 10:30 ;Значение;0;2;");
}

TEST_F(ArchiveExportTest, RepeatsOlderThanFortyLinesAreWrittenAgain)
{
    for (uint8_t v = 2; v <= 45; ++v)
        Record(v, 0, 0, 0, kDay + v / 1000.0);
    Record(2, 0, 0, 0, kDay + 0.1);  // 44 lines back: written
    Record(45, 0, 0, 0, kDay + 0.2); // 2 lines back: left out
    const QStringList keys = Keys(Export());
    ASSERT_EQ(keys.size(), 45);
    EXPECT_EQ(keys.first(), QStringLiteral("2,000"));
    EXPECT_EQ(keys.last(), QStringLiteral("2,000"));
}

TEST_F(ArchiveExportTest, NegativeKeysCount)
{
    static const ParamSeed rows[] = {{.Name = "Знак", .Format = 3, .Index = 0}};
    TBlock& b = view.CreateBlock<FnBlock>([](TBlock& blk) {
        blk.ParamCount = 1;
        blk.ColCount = 1;
        blk.DataSize = 1;
        blk.WriteLen = 1;
        blk.ShortName = "Знак";
        blk.UseParams(SharedParams(rows));
    });
    for (uint8_t v : {uint8_t(0xFB), uint8_t(0xFF), uint8_t(0)}) { // -5, -1, 0
        Put(b, {v}, kDay);
        b.SaveToArchive();
    }
    QString name;
    ExportText(b, name, kDay);
    const QStringList lines = FromCp1251(ReadAll(name)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("    -5,000;"))) << lines[1].toStdString();
}

TEST_F(ArchiveExportTest, WithoutArchiveNothingIsWritten)
{
    QString name;
    ExportText(*settings, name, kDay);
    EXPECT_EQ(name, ArchiveFileName(*settings, kDay));
    EXPECT_TRUE(QDir(ExeDir() + "Архивы").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(files.RedLines().isEmpty()) << "the caller reports it";
}

TEST_F(ArchiveExportTest, StateBlockIsNotExported)
{
    Fill(*state, 1, kDay);
    state->SaveToArchive();
    QString name = "unchanged";
    ExportText(*state, name, kDay);
    EXPECT_EQ(name, QStringLiteral("unchanged"));
}

TEST_F(ArchiveExportTest, UnwritableExportIsReported)
{
    Record(5, 0, 0, 0, kDay);
    ASSERT_TRUE(QDir(ExeDir() + "Архивы").removeRecursively());
    QString name;
    ExportText(*settings, name, kDay);
    ASSERT_EQ(files.RedLines().size(), 1);
    EXPECT_EQ(files.RedLines()[0], Msg(56) + " " + name);
    EXPECT_EQ(settings->ArchiveReading, 0);
    EXPECT_FALSE(settings->ArchiveStream);
}

TEST_F(ArchiveExportTest, ExportStartsAtTheFirstRecordWhateverWasRead)
{
    Record(5, 0, 0, 0, kDay);
    Record(6, 0, 0, 0, kDay + 0.1);
    ASSERT_TRUE(ReadNextArchived(*settings, kDay));
    ASSERT_TRUE(ReadNextArchived(*settings, kDay));
    EXPECT_EQ(Keys(Export()), (QStringList{"5,000", "6,000"}));
}

// The export reads the year's records beside the block: what the block holds
// live (its image, time, validity, record numbers and a sequential read under
// way) is as it was, whatever the records held.
TEST_F(ArchiveExportTest, ExportLeavesTheLiveBlockAsItIs)
{
    Record(5, 0, 0, 0, kDay);
    Record(6, 0, 7, 0, kDay + 40);
    Record(8, 0, 0, 3, kDay + 120);
    ASSERT_TRUE(ReadNextArchived(*settings, kDay));
    Put(*settings, {9, 9, 9, 9}, kDay + 150);
    settings->SetValid(true);
    settings->Modified = 1;
    settings->ArchiveRecNo = 2;
    settings->ArchiveRecCount = 3;
    const std::vector<uint8_t> image(settings->Image().begin(), settings->Image().end());

    EXPECT_EQ(Keys(Export()), (QStringList{"5,000", "6,000", "7,000", "8,000", "3,000"}));
    EXPECT_EQ(std::vector<uint8_t>(settings->Image().begin(), settings->Image().end()), image)
        << "a record went into the image";
    EXPECT_EQ(settings->DataTime, kDay + 150);
    EXPECT_TRUE(settings->IsValid());
    EXPECT_EQ(settings->Modified, 1);
    EXPECT_EQ(settings->ArchiveRecNo, 2);
    EXPECT_EQ(settings->ArchiveRecCount, 3);
    // The sequential read under way goes on where it was.
    ASSERT_TRUE(ReadNextArchived(*settings, kDay));
    EXPECT_EQ(settings->Image()[0], 6);
    CloseArchiveReading(*settings);
}

} // namespace
} // namespace vz::testing
