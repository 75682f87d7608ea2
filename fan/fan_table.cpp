/*
 * Keeps the fan and line grids and turns fan and line rows, counted from 1, into grid rows below
 * the heading. The row-based accessors add kHeadingRows and the bulk methods build on them, so
 * callers do not deal with the offset; numeric cells come back through CellInt and LineComPort.
 * After a load, ApplyHeadings gives the fan table its shape and headings again. Two free functions
 * handle the files: one loads a grid and sets a damaged file aside, the other reads the INI
 * hand-over and stamps the version into it.
 */
#include "fan/fan_table.h"

#include "platform/ini/ini_file.h"
#include "platform/text/format.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vz::fan {

const std::array<const char16_t*, kFanColumns> kFanHeadings = {
    u"Номер вентилятора",  u"Линия RS485",         u"Адрес вентилятора",
    u"Задание PWM послать", u"PWM прочитано",       u"Адрес прочитан",
    u"Скорость прочитано", u"Статус мотора",       u"Предупреждения прочитано",
    u"Температура мотора", u"Температура модуля",  u"Температура электр",
    u"Примечание",
};

namespace {

constexpr int kHeadingRows = 1;

const QString kAddTask = QStringLiteral("add");
const QString kNoLine = QStringLiteral("no line");

}  // namespace

FanTables::FanTables()
{
    // One row beyond the heading, so a new fan table starts with one empty fan.
    main_.SetSize(kFanColumns, kHeadingRows + 1);
    main_.SetFixedRows(kHeadingRows);
    lines_.SetSize(2, kHeadingRows + kLineCount);
    lines_.SetFixedRows(kHeadingRows);
}

// A grid without even its heading row would give -1, so the count is held at 0.
int FanTables::FanCount() const { return std::max(0, main_.RowCount() - kHeadingRows); }

void FanTables::SetFanCount(int count)
{
    main_.SetRowCount(kHeadingRows + std::clamp(count, 0, kMaxFans));
}

QString FanTables::Text(int col, int row) const
{
    // Row 0 would land on the heading row, so it reads as empty instead of giving a heading text.
    if (row < 1)
        return {};
    return main_.Text(col, row + kHeadingRows);
}

void FanTables::SetText(int col, int row, const QString& text)
{
    if (row >= 1)
        main_.SetText(col, row + kHeadingRows, text);
}

void FanTables::SetCell(int col, int row, int32_t color, const QString& text)
{
    if (row < 1 || !main_.Contains(col, row + kHeadingRows))
        return;
    // The whole cell is read first and written back, so anything GridCell holds besides text and
    // colour is kept.
    GridCell cell = main_.Cell(col, row + kHeadingRows);
    cell.text = text;
    cell.color = color;
    main_.SetCell(col, row + kHeadingRows, cell);
}

void FanTables::SetCellColor(int col, int row, int32_t color)
{
    if (row >= 1)
        main_.SetCellColor(col, row + kHeadingRows, color);
}

std::optional<int> FanTables::CellInt(int col, int row) const
{
    if (row < 1 || row > FanCount())
        return std::nullopt;
    return TryStrToInt(Text(col, row));
}

int FanTables::GetCellInt(int col, int row) const
{
    // Checked here as well as in CellInt, whose empty result does not tell a missing row from a
    // cell without an integer; the callers need 0 for one and -1 for the other.
    if (row < 1 || row > FanCount())
        return 0;
    return CellInt(col, row).value_or(-1);
}

void FanTables::FillFanRows(int fromRow, int line, int previousAddress)
{
    GridUpdate batch(main_);
    int address = previousAddress;
    for (int row = std::max(1, fromRow); row <= FanCount(); ++row) {
        // Counted up before it is written: previousAddress 7 gives the first filled row address 8
        // and the next one 9.
        ++address;
        SetText(kColName, row, QStringLiteral("Fan ") + QString::number(row));
        SetText(kColLine, row, QString::number(line));
        SetText(kColAddress, row, QString::number(address));
        SetText(kColTask, row, kAddTask);
    }
}

void FanTables::InitFanTable()
{
    main_.SetColCount(kFanColumns);
    FillFanRows(1, 1, 0);
}

void FanTables::ApplyHeadings()
{
    GridUpdate batch(main_);
    main_.SetColCount(kFanColumns);
    // The headings go into grid row 1, so a grid without rows first gets that one.
    if (main_.RowCount() < kHeadingRows)
        main_.SetRowCount(kHeadingRows);
    main_.SetFixedRows(kHeadingRows);
    // Grid columns count from 1 and the array from 0: column 13 takes kFanHeadings[12].
    for (int col = 1; col <= kFanColumns; ++col)
        main_.SetText(col, 1, QString::fromUtf16(kFanHeadings[size_t(col - 1)]));
    main_.SetColReadOnly(1, true);
    main_.SetColReadOnly(7, true);
}

void FanTables::MarkRowsWithoutLine()
{
    GridUpdate batch(main_);
    for (int row = 1; row <= FanCount(); ++row) {
        const std::optional<int> line = CellInt(kColLine, row);
        if (!line || *line < 1 || *line > kLineCount)
            SetText(kColTask, row, kNoLine);
    }
}

void FanTables::InitLineTable()
{
    GridUpdate batch(lines_);
    lines_.SetSize(2, kHeadingRows + kLineCount);
    lines_.SetFixedRows(kHeadingRows);
    lines_.SetText(kColLineNumber, 1, QStringLiteral("Line"));
    lines_.SetText(kColComPort, 1, QStringLiteral("COM port"));
    lines_.SetColReadOnly(kColLineNumber, true);
    for (int line = 1; line <= kLineCount; ++line) {
        SetLineText(kColLineNumber, line, QString::number(line));
        SetLineText(kColComPort, line, QString::number(line));
    }
}

std::optional<int> FanTables::LineComPort(int line) const
{
    if (line < 1 || line > kLineCount)
        return std::nullopt;
    const std::optional<int> n = TryStrToInt(LineText(kColComPort, line));
    if (!n || *n < 0 || *n > 255)
        return std::nullopt;
    return n;
}

QString FanTables::LineText(int col, int line) const
{
    if (line < 1)
        return {};
    return lines_.Text(col, line + kHeadingRows);
}

void FanTables::SetLineText(int col, int line, const QString& text)
{
    if (line >= 1)
        lines_.SetText(col, line + kHeadingRows, text);
}

TableLoad LoadTableFile(GridModel& grid, const QString& path, QString* error)
{
    if (error)
        error->clear();
    // Settled before loading, so a missing file leaves the error text empty and nothing is
    // renamed.
    if (!QFileInfo(path).isFile())
        return TableLoad::Missing;
    const GridFileError e = LoadGridFile(grid, path);
    if (e.ok())
        return TableLoad::Loaded;
    QString text = e.message;  // names the file and the line
    const QString aside = path + QStringLiteral(".bad");
    // QFile::rename refuses an existing target, so the older .bad file has to go first.
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        text += QStringLiteral("; kept as ") + QFileInfo(aside).fileName();
    else
        text += QStringLiteral("; it could not be set aside");
    if (error)
        *error = text;
    return TableLoad::Damaged;
}

FanDat ReadFanDat(const QString& path, QString* error)
{
    if (error)
        error->clear();
    FanDat dat;
    IniFile ini(path);
    // Returning here leaves both values at -1 and skips the version write below.
    if (!ini.ReadError().isEmpty()) {
        if (error)
            *error = ini.ReadError();
        return dat;
    }
    dat.keep = ini.ReadInteger(QStringLiteral("PWM"), QStringLiteral("Keep"), -1);
    dat.period = ini.ReadInteger(QStringLiteral("Fan"), QStringLiteral("Period"), -1);
    const QString version = QString::fromUtf16(kFanVersion);
    if (ini.ReadString(QStringLiteral("Fan"), QStringLiteral("Version")) != version) {
        // Read afresh and written at once, so a key another program put
        // there meanwhile stays.
        IniFile::WriteValue(path, QStringLiteral("Fan"), QStringLiteral("Version"), version, error);
    }
    return dat;
}

}  // namespace vz::fan
