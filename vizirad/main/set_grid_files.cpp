/*
 * Keeps the editor's layout in Grid.ini, exports a block or a grid as an xlsx workbook, and prints
 * a grid. An export runs in two steps: BlockSheet or GridSheet first collects plain texts, fills
 * and column widths in a SheetData, then Export has WriteXlsx put them into a file and opens it.
 * Sheet rows and columns count from 1 up to WriteXlsx, which turns them into the library's
 * zero-based ones. Printing shares nothing with that path: PrintGridTo measures and paints the
 * grid itself.
 */
#include "vizirad/main/set_grid_files.h"
#include "vizirad/core/typed_edits.h"

#include "platform/grid/grid_model.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QUrl>

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>
#include <set>

namespace vz {

// ---- Grid.ini ----

QString GridIniFileName() { return JoinPath(ExeDir(), QStringLiteral("Grid.ini")); }

GridIniSettings ReadGridIni(const QString& fileName)
{
    const IniFile ini(fileName);
    GridIniSettings s;
    // The first four settings fall back on the initial values of GridIniSettings, the window's
    // place and size on 0.
    s.Before = ini.ReadInteger(QStringLiteral("Colors"), QStringLiteral("Before"), s.Before);
    s.Last = ini.ReadInteger(QStringLiteral("Colors"), QStringLiteral("Last"), s.Last);
    s.Chart = ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("Chart"), s.Chart);
    s.BlockTreePanel =
        ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("BlockTreePanel"), s.BlockTreePanel);
    s.Left = ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("Left"), 0);
    s.Top = ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("Top"), 0);
    s.Width = ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("Width"), 0);
    s.Height = ini.ReadInteger(QStringLiteral("Sizes"), QStringLiteral("Height"), 0);
    return s;
}

// Gives false without writing any key when the existing file had a read error; otherwise the
// result is that of Save.
bool WriteGridIni(const QString& fileName, const GridIniSettings& s)
{
    IniFile ini(fileName);
    if (ini.Existed() && !ini.ReadError().isEmpty())
        return false; // an unreadable file is not overwritten
    ini.WriteInteger(QStringLiteral("Colors"), QStringLiteral("Before"), s.Before);
    ini.WriteInteger(QStringLiteral("Colors"), QStringLiteral("Last"), s.Last);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("Chart"), s.Chart);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("BlockTreePanel"), s.BlockTreePanel);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("Left"), s.Left);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("Top"), s.Top);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("Width"), s.Width);
    ini.WriteInteger(QStringLiteral("Sizes"), QStringLiteral("Height"), s.Height);
    return ini.Save();
}

// ---- Sheets ----

QString SheetData::At(int row, int col) const
{
    // A cell that was never set reads as an empty string.
    const auto it = cells.find({row, col});
    return it == cells.end() ? QString() : it->second;
}

// Sets each column's width to the character count of its longest text: "no" and "12.50" in one
// column give 5. Call it after the last Set, since texts added later are not measured.
void SheetData::FitWidths()
{
    widths.clear();
    for (const auto& [rc, text] : cells)
        widths[rc.second] = std::max(widths[rc.second], int(text.size()));
}

// Rows 1 to 4 hold the heading; parameter p of block column c goes to row p + 5, column c + 1.
// Both loops include 0 and the count itself, so a ColCount of 3 gives four columns, the width of
// the heading's fill.
SheetData BlockSheet(TBlock& block)
{
    SheetData s;
    const QString display = block.Owner->DisplayName();
    QString blockText;
    try {
        blockText = Format(Msg(103), block.Caption);
    } catch (const ConvertError&) {
        // A message that Format rejects is shown raw, so that the export still goes on.
        blockText = Msg(103);
    }
    s.Set(1, 1, Msg(7));
    s.Set(2, 1, QLatin1Char('<') + Ctx().ViziradName + QLatin1Char('>'));
    s.Set(3, 1, blockText + QStringLiteral(" <") + display + QLatin1Char('>'));
    s.Set(4, 1, Msg(54) + QLatin1Char(' ') + DateTimeToStr(block.DataTime));
    s.fills.push_back({1, 1, 4, int(block.ColCount) + 1, GridRgb(255, 255, 0)});
    QString text;
    for (int c = 0; c <= int(block.ColCount); ++c)
        for (int p = 0; p <= int(block.ParamCount); ++p) {
            text.clear();
            try {
                block.Value(kModeFormat, c, p, text);
            } catch (const std::exception&) {
                text.clear();
            }
            // Column 0 keeps its text whatever the state. Elsewhere state 2 puts "no" even where
            // an exception has just left the text blank.
            if (c > 0 && Cells().CellState == 2)
                text = QStringLiteral("no");
            s.Set(p + 5, c + 1, text);
        }
    s.FitWidths();
    return s;
}

// Grid row r goes to sheet row r + 3, which leaves row 3 empty below the heading. Hidden rows and
// columns are exported too, unlike in PrintGridTo.
SheetData GridSheet(const GridModel& grid)
{
    SheetData s;
    const FormatSettings& fs = CurrentFormatSettings();
    const TDateTime now = Clock::Now();
    s.Set(1, 1, QStringLiteral("Vizirad report: ") + Ctx().ViziradName);
    s.Set(2, 1, FormatDateTime(fs.longDateFormat, now));
    s.Set(2, 2, FormatDateTime(fs.longTimeFormat, now));
    // At least one column is filled, so a grid without columns still gets a coloured heading.
    s.fills.push_back({1, 1, 2, std::max(grid.ColCount(), 1), GridRgb(255, 255, 155)});
    for (int r = 1; r <= grid.RowCount(); ++r)
        for (int c = 1; c <= grid.ColCount(); ++c)
            if (!grid.Text(c, r).isEmpty())
                s.Set(r + 3, c, grid.Text(c, r));
    s.FitWidths();
    return s;
}

// On failure gives false and, when `error` is not null, a message in it.
bool WriteXlsx(const SheetData& sheet, const QString& fileName, QString* error)
{
    const QByteArray name = QFile::encodeName(fileName);
    lxw_workbook* book = workbook_new(name.constData());
    if (!book) {
        if (error)
            *error = QStringLiteral("cannot create ") + fileName;
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    // One fill format per colour.
    std::map<int32_t, lxw_format*> formats;
    // The first fill that covers the cell decides its colour; null means no fill. A format is
    // created on the first use of its colour, when the map entry is still null.
    auto fillAt = [&](int row, int col) -> lxw_format* {
        for (const SheetFill& f : sheet.fills)
            if (row >= f.firstRow && row <= f.lastRow && col >= f.firstCol && col <= f.lastCol) {
                lxw_format*& fmt = formats[f.color];
                if (!fmt) {
                    fmt = workbook_add_format(book);
                    // The grid colour has red in its lowest byte, the library wants it in the
                    // highest of three: 0x9BFFFF becomes 0xFFFF9B.
                    const uint32_t rgb = uint32_t(((f.color & 0xFF) << 16) | (f.color & 0xFF00) |
                                                  ((f.color >> 16) & 0xFF));
                    format_set_pattern(fmt, LXW_PATTERN_SOLID);
                    format_set_bg_color(fmt, rgb);
                }
                return fmt;
            }
        return nullptr;
    };
    std::set<std::pair<int, int>> written;
    for (const auto& [rc, text] : sheet.cells) {
        const QByteArray utf8 = text.toUtf8();
        worksheet_write_string(ws, lxw_row_t(rc.first - 1), lxw_col_t(rc.second - 1),
                               utf8.constData(), fillAt(rc.first, rc.second));
        written.insert(rc);
    }
    // Cells without text inside a fill need a blank cell to carry the colour. Those in `written`
    // are skipped, because a blank would replace their text.
    for (const SheetFill& f : sheet.fills)
        for (int r = f.firstRow; r <= f.lastRow; ++r)
            for (int c = f.firstCol; c <= f.lastCol; ++c)
                if (!written.count({r, c}))
                    worksheet_write_blank(ws, lxw_row_t(r - 1), lxw_col_t(c - 1), fillAt(r, c));
    for (const auto& [col, width] : sheet.widths)
        worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), std::max(width, 1),
                             nullptr);
    // The file is written only here, so a path that cannot be written shows up as this result. The
    // call also frees the workbook, its sheet and its formats.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return true;
}

ExcelHooks& ExcelExportHooks()
{
    static ExcelHooks hooks;
    return hooks;
}

namespace {

QString ExportFile()
{
    if (ExcelExportHooks().FileName)
        return ExcelExportHooks().FileName();
    return QDir::temp().filePath(
        QStringLiteral("Vizirad-%1.xlsx")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))));
}

// Throws std::runtime_error when the file cannot be written, so only a finished file is opened.
QString Export(const SheetData& sheet)
{
    const QString file = ExportFile();
    QString error;
    if (!WriteXlsx(sheet, file, &error))
        throw std::runtime_error(error.toStdString());
    if (ExcelExportHooks().Open)
        ExcelExportHooks().Open(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return file;
}

} // namespace

// An empty result means the block is valid and there is nothing to ask. The caller puts the
// question and starts the export.
QString ExcelExportQuestion(TBlock& block)
{
    if (block.IsValid())
        return {};
    try {
        return Format(Msg(103) + block.Owner->DisplayName() + QLatin1Char('-') + Msg(48) +
                          QLatin1Char('.') + Msg(11),
                      block.Caption);
    } catch (const ConvertError&) {
        return Msg(48);
    }
}

QString BlockToExcel(TBlock& block)
{
    // What the editor shows: a record it shows, else the image with the
    // operator's unsent values.
    SheetData sheet;
    {
        // The inner scope ends the overlay before Export writes and opens the file.
        const EditorShownLaid shown(block);
        sheet = BlockSheet(block);
    }
    return Export(sheet);
}

QString GridToExcel(const GridModel& grid) { return Export(GridSheet(grid)); }

// ---- Printing ----

void PrintGridTo(QPrinter& printer, const GridModel& grid, const QFont& font, TDateTime time,
                 const QString& title)
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    p.setFont(font);
    // Measured for the printer, so text widths are in the same device pixels as the page.
    const QFontMetrics fm(font, &printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int lineH = fm.height() + fm.height() / 3;
    // Column widths from the widest text of each visible column.
    std::vector<int> cols;
    std::vector<int> widths;
    for (int c = 1; c <= grid.ColCount(); ++c) {
        if (grid.ColHidden(c))
            continue;
        // Two digits are the least width, so an empty column stays visible. Hidden rows do not
        // widen a column.
        int w = fm.horizontalAdvance(QStringLiteral("00"));
        for (int r = 1; r <= grid.RowCount(); ++r)
            if (!grid.RowHidden(r))
                w = std::max(w, fm.horizontalAdvance(grid.Text(c, r)) + fm.averageCharWidth());
        cols.push_back(c);
        widths.push_back(w);
    }
    int y = 0;
    // `y` is a text baseline. With a line height of 40 the title stands at 40, the time at 80 and
    // the first row at 120.
    auto heading = [&] {
        y = lineH;
        p.drawText(0, y, title);
        y += lineH;
        p.drawText(0, y, DateTimeToStr(time));
        y += lineH;
    };
    heading();
    for (int r = 1; r <= grid.RowCount(); ++r) {
        if (grid.RowHidden(r))
            continue;
        // Tested before the row is drawn, so a row is not split. On a page 200 high with lines of
        // 40, rows stand at 120 and 160; the next, at 200, starts a new page under a repeated
        // heading.
        if (y + lineH > page.height()) {
            printer.newPage();
            heading();
        }
        int x = 0;
        for (size_t k = 0; k < cols.size(); ++k) {
            // The baseline less the ascent is the top of the cell.
            const QRect cell(x, y - fm.ascent(), widths[k], lineH);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.drawText(cell.adjusted(fm.averageCharWidth() / 2, 0, 0, 0),
                       Qt::AlignVCenter | Qt::AlignLeft, grid.Text(cols[k], r));
            x += widths[k];
        }
        y += lineH;
    }
    p.end();
}

} // namespace vz
