// The fan and line tables and Fan's files.
#include "fan/fan_table.h"

#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vz;
using namespace vz::fan;

namespace {

// A failed ASSERT leaves only this helper, and the calling test runs on. The file is closed when f
// goes out of scope, so its bytes are written before the code under test opens it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened and an empty one both give an empty array; where that matters the
// test asks QFile::exists.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FanTable, StartShapeIsOneFanOnLineOne)
{
    FanTables t;
    t.InitFanTable();
    t.ApplyHeadings();
    ASSERT_EQ(t.FanCount(), 1);
    EXPECT_EQ(t.Text(kColName, 1), "Fan 1");
    EXPECT_EQ(t.Text(kColLine, 1), "1");
    EXPECT_EQ(t.Text(kColAddress, 1), "1");
    EXPECT_EQ(t.Text(kColTask, 1), "add");
    EXPECT_EQ(t.MainGrid().ColCount(), kFanColumns);
    // Row 1 of the grid holds the headings, so fan n is grid row n + 1. The read-only checks below
    // therefore ask about row 2, the first fan.
    EXPECT_EQ(t.MainGrid().Text(1, 1), "Номер вентилятора");
    EXPECT_EQ(t.MainGrid().Text(13, 1), "Примечание");
    EXPECT_TRUE(t.MainGrid().EffectiveReadOnly(1, 2));
    EXPECT_TRUE(t.MainGrid().EffectiveReadOnly(7, 2));
    EXPECT_FALSE(t.MainGrid().EffectiveReadOnly(4, 2));
}

TEST(FanTable, FillFanRowsCountsAddressesUp)
{
    FanTables t;
    t.SetFanCount(5);
    // The arguments are the first row, the line and the address to count on from. Row 3 gets
    // address 8, not 7, and row 5 gets 10; the rows above stay as they were.
    t.FillFanRows(3, 2, 7);
    EXPECT_TRUE(t.Text(kColName, 2).isEmpty());
    for (int row = 3; row <= 5; ++row) {
        EXPECT_EQ(t.Text(kColName, row), QStringLiteral("Fan %1").arg(row));
        EXPECT_EQ(t.Text(kColLine, row), "2");
        EXPECT_EQ(t.Text(kColAddress, row), QString::number(7 + row - 2));
        EXPECT_EQ(t.Text(kColTask, row), "add");
    }
}

TEST(FanTable, CountIsKeptWithinTheLimit)
{
    FanTables t;
    // A count out of range is moved to the nearest limit rather than refused.
    t.SetFanCount(500);
    EXPECT_EQ(t.FanCount(), kMaxFans);
    t.SetFanCount(-3);
    EXPECT_EQ(t.FanCount(), 0);
}

TEST(FanTable, GetCellIntAsTheThreadsReadIt)
{
    FanTables t;
    t.SetFanCount(2);
    // Text that is no number reads as -1, a row outside the table as 0, and a leading space does
    // no harm. CellInt tells "no number" apart by returning nothing.
    t.SetText(kColTask, 1, "add");
    t.SetText(kColTask, 2, " 40");
    t.SetText(kColLine, 1, "-2");
    EXPECT_EQ(t.GetCellInt(kColTask, 1), -1);
    EXPECT_EQ(t.GetCellInt(kColTask, 2), 40);
    EXPECT_EQ(t.GetCellInt(kColLine, 1), -2);
    EXPECT_EQ(t.GetCellInt(kColTask, 3), 0);  // beyond the last row
    EXPECT_EQ(t.GetCellInt(kColTask, 0), 0);
    EXPECT_EQ(t.CellInt(kColTask, 1), std::nullopt);
}

TEST(FanTable, RowsWithoutALineSayNoLine)
{
    FanTables t;
    t.SetFanCount(6);
    const char* lines[] = {"1", "4", "0", "5", "x", ""};
    for (int row = 1; row <= 6; ++row) {
        t.SetText(kColLine, row, lines[row - 1]);
        t.SetText(kColTask, row, "add");
    }
    t.MarkRowsWithoutLine();
    EXPECT_EQ(t.Text(kColTask, 1), "add");
    EXPECT_EQ(t.Text(kColTask, 2), "add");
    for (int row = 3; row <= 6; ++row)
        EXPECT_EQ(t.Text(kColTask, row), "no line") << row;
}

TEST(LineTable, DefaultsAndComPorts)
{
    FanTables t;
    t.InitLineTable();
    EXPECT_EQ(t.LineGrid().Text(1, 1), "Line");
    EXPECT_EQ(t.LineGrid().Text(2, 1), "COM port");
    for (int line = 1; line <= kLineCount; ++line) {
        EXPECT_EQ(t.LineText(kColLineNumber, line), QString::number(line));
        EXPECT_EQ(t.LineComPort(line), line);
    }
    EXPECT_TRUE(t.LineGrid().EffectiveReadOnly(1, 2));
    EXPECT_FALSE(t.LineGrid().EffectiveReadOnly(2, 2));

    t.SetLineText(kColComPort, 2, "12");
    t.SetLineText(kColComPort, 3, "COM3");
    t.SetLineText(kColComPort, 4, "256");
    EXPECT_EQ(t.LineComPort(2), 12);
    EXPECT_EQ(t.LineComPort(3), std::nullopt);
    EXPECT_EQ(t.LineComPort(4), std::nullopt);
    EXPECT_EQ(t.LineComPort(5), std::nullopt);
}

TEST(TableFiles, RoundTripKeepsEveryCell)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Fan.tbl");
    FanTables a;
    a.InitFanTable();
    a.SetFanCount(3);
    a.FillFanRows(1, 2, 10);
    a.ApplyHeadings();
    // Row 2 here counts fans; the same cell is row 3 of the grid, as the colour check at the end
    // has it.
    a.SetCell(5, 2, 0xE5F4E5, "50%");
    // The file separates cells by tabs and rows by line ends, so a note with both, a backslash and
    // quotes comes back whole only if they are escaped.
    a.SetText(kColNote, 3, "south\twall \\ \"door\"\nrow");
    ASSERT_TRUE(SaveGridFile(a.MainGrid(), path).ok());

    FanTables b;
    // This table starts with one fan, so the three rows can only come from the file's size.
    b.InitFanTable();
    QString error;
    EXPECT_EQ(LoadTableFile(b.MainGrid(), path, &error), TableLoad::Loaded);
    EXPECT_TRUE(error.isEmpty());
    b.ApplyHeadings();
    ASSERT_EQ(b.FanCount(), 3);
    for (int row = 1; row <= 3; ++row)
        for (int col = 1; col <= kFanColumns; ++col)
            EXPECT_EQ(b.Text(col, row), a.Text(col, row)) << col << " " << row;
    EXPECT_EQ(b.MainGrid().Cell(5, 3).color, 0xE5F4E5);
}

TEST(TableFiles, MissingFileLeavesTheDefaults)
{
    QTemporaryDir dir;
    FanTables t;
    t.InitLineTable();
    // The error argument may be left out.
    EXPECT_EQ(LoadTableFile(t.LineGrid(), dir.filePath("Line.tbl")), TableLoad::Missing);
    EXPECT_EQ(t.LineComPort(4), 4);
}

TEST(TableFiles, DamagedFileIsSetAsideAndTheDefaultsStay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Line.tbl");
    const QByteArray damaged = "VZGRID\t1\nSize\t2\tfive\nEnd\n";
    WriteFile(path, damaged);
    // An older .bad file is in the way; the newly damaged one has to replace it.
    WriteFile(path + ".bad", "older damage");

    FanTables t;
    t.InitLineTable();
    QString error;
    EXPECT_EQ(LoadTableFile(t.LineGrid(), path, &error), TableLoad::Damaged);
    EXPECT_TRUE(error.startsWith(path + ": line 2: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("kept as Line.tbl.bad")) << error.toStdString();
    EXPECT_EQ(t.LineComPort(3), 3);
    // The damaged file is moved, not copied, so the next load would find no file here.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(ReadFile(path + ".bad"), damaged);
}

// Reading also writes: a missing file is created with the version. Keys that are absent read as
// -1.
TEST(FanDatFile, MissingFileGetsTheVersion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Fan.dat");
    const FanDat d = ReadFanDat(path);
    EXPECT_EQ(d.keep, -1);
    EXPECT_EQ(d.period, -1);
    EXPECT_EQ(IniFile::ReadValue(path, "Fan", "Version"), "1.02");
}

TEST(FanDatFile, KeysFromOutsideAreReadAndKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Fan.dat");
    // The old version is raised to 1.02, while the keys Fan does not use, such as Other, have to
    // survive the rewrite.
    WriteFile(path, "[Fan]\r\nPeriod=5000\r\nVersion=1.01\r\n[PWM]\r\nKeep=40\r\nOther=x\r\n");
    const FanDat d = ReadFanDat(path);
    EXPECT_EQ(d.keep, 40);
    EXPECT_EQ(d.period, 5000);
    EXPECT_EQ(IniFile::ReadValue(path, "Fan", "Version"), "1.02");
    EXPECT_EQ(IniFile::ReadValue(path, "PWM", "Other"), "x");
    EXPECT_EQ(IniFile::ReadValue(path, "Fan", "Period"), "5000");
}

TEST(FanDatFile, UpToDateFileIsNotRewritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Fan.dat");
    // With the version already current, nothing is written, which is checked byte by byte, comment
    // line included. A Keep that is no number reads as -1, like a missing one.
    const QByteArray text = "; made by hand\r\n[Fan]\r\nVersion=1.02\r\n[PWM]\r\nKeep=abc\r\n";
    WriteFile(path, text);
    const FanDat d = ReadFanDat(path);
    EXPECT_EQ(d.keep, -1);
    EXPECT_EQ(ReadFile(path), text);
}

}  // namespace
