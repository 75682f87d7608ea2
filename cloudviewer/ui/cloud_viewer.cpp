/*
 * Keeps a chart, a signal table and statistics per slot in step, without any window of its own. A
 * selected file gets a slot from FindSlot and AssignSlot, is read into the shared dataList, and
 * BuildSeries turns those lines into points, statistics and cells. SyncSeries then copies the
 * table's settings to the chart line, so the table decides name, colour, width, axis and
 * visibility. RefreshSlots repeats the read for files that became newer; SaveView and LoadView
 * store the table and rebuild the lines from it. BuildSeries and BuildFullPath work on shared
 * members, so dataList or the selection must be filled just before.
 */
#include "cloudviewer/ui/cloud_viewer.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/grid/grid_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vz::nimbra {

// Columns count from 1 and this array from 0, so readers use col - 1. The last two columns are 3
// wide because they hold working data: the slot's file and its age, which RefreshSlots reads back.
const std::array<int, kSignalColCount> kSignalColWidths = {25, 25, 25, 25, 25, 374, 40, 35, 40,
                                                           68, 54, 64, 60, 90, 90, 3,  3};
// The last two headings are empty; SaveView puts the journal's object and file in those two cells
// of row 1.
const std::array<const char*, kSignalColCount> kSignalColHeadings = {
    "Act", "Axis", "Color", "Width", "Stairs", "Signal name", "Value", "Unit", "Max",
    "MaxTime", "Min", "MinTime", "Average", "Start", "End", "", ""};
// Also the fallback of SlotColor and LoadView for a slot whose Color cell has no colour of its
// own.
const std::array<int32_t, kSlotCount> kSlotColors = {bgr::Red,    8421631,   bgr::Fuchsia,
                                                     bgr::Lime,   bgr::Silver, bgr::White,
                                                     16744703,    8454143};
const std::array<int, kSlotCount> kSlotWidths = {1, 2, 1, 1, 1, 1, 1, 1};

namespace {

// Bar colours of the journal band, one per bar in turn.
constexpr std::array<int32_t, 8> kBandColors = {bgr::Yellow, bgr::Aqua,   bgr::Lime, bgr::Fuchsia,
                                                bgr::Red,    bgr::Silver, 8421631,   16744703};

const QString kTahoma = QStringLiteral("Tahoma");

// Index of a point with exactly (x, y) in an X-ordered series, -1 when none.
int FindPoint(const ChartSeries& s, double x, double y)
{
    // The binary search needs the X values in ascending order. It stops at the first x not below
    // the wanted one; the loop then walks through all points sharing that x, since one moment may
    // carry several values.
    const auto xs = s.XValues();
    auto it = std::lower_bound(xs.begin(), xs.end(), x);
    for (; it != xs.end() && *it == x; ++it) {
        const int i = int(it - xs.begin());
        // Exact comparison is enough here: the same text line parsed again with the same base date
        // gives the same numbers.
        if (s.Y(i) == y)
            return i;
    }
    return -1;
}

} // namespace

qint64 FileAge(const QString& path)
{
    const QFileInfo fi(path);
    // A folder gives 0 as well. RefreshSlots skips ages that are not above the stored one, so a
    // file that has vanished leaves its slot as it was.
    if (!fi.exists() || !fi.isFile())
        return 0;
    return fi.lastModified().toMSecsSinceEpoch();
}

bool IsSafeRelativePath(const QString& path)
{
    // Splitting at "/" alone relies on NativePath having turned the backslashes into slashes
    // first. An empty path yields one empty part and passes.
    const QStringList parts = NativePath(path).split(u'/');
    for (const QString& part : parts)
        if (!part.isEmpty() && !IsSafeNamePart(part))
            return false;
    return true;
}

QString JournalHint(double start, double duration, const QString& label)
{
    // Durations are in days. From one day up they are rounded to whole days, halves to the even
    // number: 1.5 and 2.5 both give "2day". Shorter ones are shown as a time, so 0.25 is a quarter
    // of a day.
    QString d;
    if (duration >= 1)
        d = IntToStr(RoundHalfEven(duration)) + QStringLiteral("day");
    else
        d = FormatDateTime(u"hh:mm", duration);
    return DateTimeToStr(start) + QStringLiteral("\nduration=") + d + QStringLiteral("\n") + label;
}

CloudViewer::CloudViewer(CloudLog& log) : log_(log)
{
    chart_.SetName(QStringLiteral("Chart1"));
    // The band must be added first: Band() takes series 0 and Series(slot) uses the slot number
    // itself as the index. Another series added before or between would shift every slot.
    ChartSeries& band = chart_.AddSeries(SeriesKind::Gantt);
    band.EditLook([](SeriesLook& l) {
        l.colorEachPoint = true;
        l.marksVisible = true;
        l.marksStyle = MarksStyle::Label;
        l.marksTransparent = true;
        l.marksFrame = false;
        l.marksFontColor = bgr::Silver;
        l.showInLegend = false;
        l.axis = VertAxis::Right;
        l.barHeight = 7;
        l.active = false;
    });
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        ChartSeries& s = chart_.AddSeries(SeriesKind::Line, QStringLiteral("Free%1").arg(slot));
        s.EditLook([slot](SeriesLook& l) {
            l.color = kSlotColors[size_t(slot - 1)];
            l.penWidth = kSlotWidths[size_t(slot - 1)];
            l.active = false;
            l.marksVisible = false;
        });
    }
    grid_.SetSize(kSignalColCount, kSlotCount + 1);
    grid_.SetFixedRows(1);
    // Comes last because it reads the series through FillGridRow and needs the grid at its full
    // size. The empty width list is all zeros, which selects the built-in widths.
    SetupTable(kGridKeepColor, {});
}

void CloudViewer::SetSelection(const QString& object, const QString& file)
{
    // The extension is taken from the shortened file name, so a name longer than 120 characters
    // can lose it.
    CurObject = object.left(kMaxSelText);
    CurFile = file.left(kMaxSelText);
    CurExt = ExtractFileExt(CurFile).left(kMaxExtText);
}

QString CloudViewer::CloudPath(const QString& rel) const
{
    return NativePath(cloudDir + QStringLiteral("\\") + rel);
}

QString CloudViewer::BuildFullPath() const
{
    // Reads the selection at the time of the call; callers set CurObject and CurFile first.
    return CloudPath(CurObject + QStringLiteral("\\") + CurFile);
}

// ---- Signal table ----

void CloudViewer::SetupTable(int32_t color, const std::array<int, kSignalColCount>& widths)
{
    GridUpdate batch(grid_);
    grid_.SetFont({kTahoma, 8, false, false, bgr::Silver});
    grid_.SetFixedColor(bgr::Yellow);
    grid_.SetLineColor(bgr::Gray);
    grid_.SetDefaultRowHeight(20);
    grid_.SetColor(color == kGridKeepColor ? bgr::Black : color);
    const int16_t headFont = grid_.AddFont({kTahoma, 8, false, false, bgr::Black});
    grid_.SetColControl(kColAct, GridControl::Check);
    grid_.SetColControl(kColAxis, GridControl::Check);
    grid_.SetColControl(kColWidth, GridControl::Spin);
    grid_.SetRowControl(1, GridControl::None);   // headings are plain text
    for (int col = 1; col <= kSignalColCount; ++col) {
        grid_.SetText(col, 1, QString::fromLatin1(kSignalColHeadings[size_t(col - 1)]));
        grid_.SetCellFont(col, 1, headFont);
        // Zero or a negative width means "not set" and takes the built-in one.
        const int w = widths[size_t(col - 1)];
        grid_.SetColWidth(col, w > 0 ? w : kSignalColWidths[size_t(col - 1)]);
        // Colour and Stairs change by a click, the rest above 5 never by hand.
        grid_.SetColReadOnly(col, col == kColColor || col >= kColStairs);
    }
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Hidden before FillGridRow, which copies the series' state into the Act cell; the row
        // therefore starts unticked.
        Series(slot).SetActive(false);
        FillGridRow(slot);
    }
}

void CloudViewer::SetSlotColor(int slot, int32_t color)
{
    grid_.SetCellColor(kColColor, Row(slot), color);
    // The name is written in the line's colour, so the table also serves as the chart's legend.
    grid_.SetCellFont(kColName, Row(slot), grid_.AddFont({kTahoma, 8, false, false, color}));
}

int32_t CloudViewer::SlotColor(int slot) const
{
    const int32_t c = grid_.Cell(kColColor, Row(slot)).color;
    return c == kGridKeepColor ? kSlotColors[size_t(slot - 1)] : c;
}

// Copies from the chart line to the table, the opposite way to SyncSeries. Used at set-up, when
// the series hold the initial looks and the cells are still to be filled.
void CloudViewer::FillGridRow(int slot)
{
    const ChartSeries& s = Series(slot);
    SetCell(kColAct, slot, s.Active() ? QStringLiteral("1") : QStringLiteral("0"));
    SetCell(kColWidth, slot, QString::number(s.PenWidth()));
    SetSlotColor(slot, s.Color());
    SetCell(kColAxis, slot, s.Axis() == VertAxis::Right ? QStringLiteral("1") : QStringLiteral("0"));
    SetCell(kColStairs, slot, s.Stairs() ? QStringLiteral("L") : QStringLiteral("/"));
}

// Copies from the table to the chart line. Call it after changing a slot's cells, or the line
// keeps its old look.
void CloudViewer::SyncSeries(int slot)
{
    const QString name = Cell(kColName, slot);
    const int32_t color = SlotColor(slot);
    // Cells are text and may come from a view file, so an unreadable width falls back to 1 and an
    // unreadable axis or tick to 0.
    const int width = StrToIntDef(Cell(kColWidth, slot), 1);
    const bool right = StrToIntDef(Cell(kColAxis, slot), 0) != 0;
    const bool stairs = Cell(kColStairs, slot) == QLatin1String("L");
    // A ticked slot without a name stays hidden: an empty name marks the slot as free.
    const bool shown = StrToIntDef(Cell(kColAct, slot), 0) > 0 && !name.isEmpty();
    Series(slot).EditLook([&](SeriesLook& l) {
        l.title = name;
        l.penWidth = width;
        l.axis = right ? VertAxis::Right : VertAxis::Left;
        l.stairs = stairs;
        l.color = color;
        l.active = shown;
    });
}

double CloudViewer::CellNumber(int col, int slot, double fallback) const
{
    return StrToFloatDef(Cell(col, slot), fallback);
}

void CloudViewer::WriteStats(int slot)
{
    // The cells are a text copy; the numbers in stats_ are what later builds continue from.
    const SlotStats& st = stats_[size_t(slot - 1)];
    GridUpdate batch(grid_);
    SetCell(kColMax, slot, FloatToStr(st.max));
    SetCell(kColMaxTime, slot, DateTimeToStr(st.maxTime));
    SetCell(kColMin, slot, FloatToStr(st.min));
    SetCell(kColMinTime, slot, DateTimeToStr(st.minTime));
    SetCell(kColStart, slot, DateTimeToStr(st.start));
    SetCell(kColEnd, slot, DateTimeToStr(st.end));
}

// Empties the points and statistics but keeps name, file, unit, colour and width, so LoadView can
// clear a slot and refill it under the same name.
void CloudViewer::ClearSlot(int slot)
{
    GridUpdate batch(grid_);
    ChartSeries& s = Series(slot);
    s.SetActive(false);
    s.Clear();
    stats_[size_t(slot - 1)] = SlotStats{};
    SetCell(kColValue, slot, QStringLiteral("0"));
    SetCell(kColAverage, slot, QStringLiteral("0"));
    // Age 0 makes any existing file with a later time count as newer.
    SetCell(kColFileAge, slot, QStringLiteral("0"));
    WriteStats(slot);
}

int CloudViewer::FindSlot(const QString& objectPath)
{
    // All slots are searched for the name before a free one is taken, so an object already charted
    // keeps its slot. Another file of the same object therefore adds its points to the same line.
    for (int slot = 1; slot <= kSlotCount; ++slot)
        if (Cell(kColName, slot) == objectPath)
            return slot;
    for (int slot = 1; slot <= kSlotCount; ++slot)
        if (Cell(kColName, slot).isEmpty()) {
            ClearSlot(slot);
            SetCell(kColName, slot, QString());
            // The added 100 tells a newly taken slot from one found by name: free slot 3 gives
            // 103. Callers get the slot back with % 100, and -1 stays -1.
            return slot + 100;
        }
    if (hooks.showSeriesDialog)
        hooks.showSeriesDialog();
    return -1;
}

void CloudViewer::AssignSlot(int slot)
{
    SetCell(kColName, slot, CurObject);
    SetCell(kColRelPath, slot, CurFile);
    CurSlot = slot;
    const qint64 age = FileAge(BuildFullPath());
    // The stored age is only raised here. For a newly taken slot it starts from the 0 that
    // ClearSlot wrote.
    if (age > Cell(kColFileAge, slot).toLongLong())
        SetCell(kColFileAge, slot, QString::number(age));
}

// Adds to what the slot already holds instead of starting over: points already present are skipped
// and the statistics continue from stats_. A growing file can thus be read again in full without
// counting a value twice. To start afresh, call ClearSlot first.
void CloudViewer::BuildSeries(int slot)
{
    try {
        GridUpdate batch(grid_);
        ChartSeries& s = Series(slot);
        SlotStats& st = stats_[size_t(slot - 1)];
        // A missing or unreadable BaseDate gives 0, which means the lines carry their own date or,
        // below 1, just a time of day.
        TDateTime base = TryStrToDate(HeaderValue(dataList, u"BaseDate")).value_or(0);
        std::vector<double> xs, ys;
        for (qsizetype i = 2; i < dataList.size(); ++i) {
            TDateTime x = 0;
            double v = 0;
            if (!ParseChartLine(dataList[i], x, v))
                continue;
            // A time without a date belongs to today: 0.5 becomes today at noon. The base then
            // stays set for the following lines of this file.
            if (x < 1 && base == 0)
                base = Clock::Date();
            x += base;
            // Must come before the statistics, or each refresh would add the old values to sum and
            // count again.
            if (FindPoint(s, x, v) >= 0)
                continue;
            s.AddXY(x, v);
            // The time range includes zero values, while maximum, minimum and average leave them
            // out. Values 0, 10 and 20 give a minimum of 10 and an average of 30 / 2 = 15.
            st.start = std::min(st.start, x);
            st.end = std::max(st.end, x);
            if (v != 0) {
                st.sum += v;
                ++st.count;
                if (v > st.max) {
                    st.max = v;
                    st.maxTime = x;
                }
                if (v < st.min) {
                    st.min = v;
                    st.minTime = x;
                }
            }
        }
        WriteStats(slot);
        if (st.count > 0)
            SetCell(kColAverage, slot, FormatFloat(u"0.#", st.sum / st.count));
        SetCell(kColUnit, slot, HeaderValue(dataList, u"Unit"));
        // Small signals go to the right axis, so larger ones on the left do not flatten them: a
        // maximum of 85 goes right, 250 goes left. The cell must be set before SyncSeries, which
        // reads it.
        SetCell(kColAxis, slot, st.max <= 100 ? QStringLiteral("1") : QStringLiteral("0"));
        SyncSeries(slot);
    } catch (const std::exception& e) {
        log_.AddLog(QStringLiteral("BuldSeries"), QString::fromLocal8Bit(e.what()));
    }
}

void CloudViewer::ShowDataFile()
{
    // Removes the 100 of a new slot; -1, when all slots are taken, remains negative and ends the
    // call.
    const int slot = FindSlot(CurObject) % 100;
    if (slot <= 0)
        return;
    AssignSlot(slot);
    if (StreamList(dataList, BuildFullPath(), &log_))
        BuildSeries(slot);
    // BuildSeries has synced the line with the old tick, so a new slot is still hidden. The tick
    // and a second sync make it visible.
    SetCell(kColAct, slot, QStringLiteral("1"));
    SyncSeries(slot);
}

void CloudViewer::RefreshSlots()
{
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const QString name = Cell(kColName, slot);
        if (name.isEmpty())
            continue;
        // Name and file are table text that a loaded view may have supplied, so the path is
        // checked before it is used.
        const QString rel = name + QStringLiteral("\\") + Cell(kColRelPath, slot);
        if (!IsSafeRelativePath(rel)) {
            log_.AddLog(QStringLiteral("CloudTimer"), QStringLiteral("Bad path ") + rel);
            return;
        }
        const QString path = CloudPath(rel);
        const qint64 age = FileAge(path);
        if (age <= Cell(kColFileAge, slot).toLongLong())
            continue;
        // Stored before reading, so a file that changes during the read has a later time and is
        // picked up by the next refresh.
        SetCell(kColFileAge, slot, QString::number(age));
        QString error;
        if (StreamList(dataList, path, &log_, 500, &error))
            BuildSeries(slot);
        else {
            log_.AddLog(QStringLiteral("CloudTimer"), error);
            return;
        }
    }
}

void CloudViewer::ClearSignal(int slot)
{
    if (slot < 1 || slot > kSlotCount)
        return;
    GridUpdate batch(grid_);
    // Blanks the columns from the name to the file path. Colour, width and stairs are kept for the
    // next signal in this slot.
    for (int col = kColName; col <= kColRelPath; ++col)
        SetCell(col, slot, QString());
    Series(slot).Clear();
    stats_[size_t(slot - 1)] = SlotStats{};
    SetCell(kColAct, slot, QStringLiteral("0"));
    SetCell(kColFileAge, slot, QStringLiteral("0"));
    // With the name now empty, this also hides the line and clears its title.
    SyncSeries(slot);
}

void CloudViewer::ClickCell(int col, int row, const ColorChooser& chooseColor)
{
    // A click on the heading row, in any column, chooses the background of the whole table;
    // cancelling leaves it as it is.
    if (row <= grid_.FixedRows()) {
        if (chooseColor)
            if (const auto c = chooseColor(grid_.Color()))
                grid_.SetColor(*c);
        return;
    }
    const int slot = row - 1;
    if (slot < 1 || slot > kSlotCount)
        return;
    if (col == kColStairs) {
        SetCell(kColStairs, slot,
                Cell(kColStairs, slot) == QLatin1String("/") ? QStringLiteral("L") : QStringLiteral("/"));
        SyncSeries(slot);
    } else if (col == kColColor) {
        if (!chooseColor)
            return;
        const auto c = chooseColor(SlotColor(slot));
        if (!c)
            return;
        SetSlotColor(slot, *c);
        // SyncSeries takes the colour from the cell, so the cell has to be changed first.
        SyncSeries(slot);
    }
}

void CloudViewer::CellEdited(int col, int row)
{
    const int slot = row - 1;
    if (slot >= 1 && slot <= kSlotCount && (col == kColAct || col == kColAxis))
        SyncSeries(slot);
}

// Thickens the line under the mouse and tints its row. The table's text is left alone, so the
// normal look can be restored from the Width and Act cells.
void CloudViewer::HighlightRow(int row)
{
    int slot = row - 1;
    if (slot < 1 || slot > kSlotCount || Cell(kColName, slot).isEmpty())
        slot = -1;
    // Mouse moves within the same row end here and cause no redrawing.
    if (slot == highlighted_)
        return;
    if (highlighted_ > 0) {
        const int h = highlighted_;
        Series(h).EditLook([&](SeriesLook& l) {
            l.penWidth = StrToIntDef(Cell(kColWidth, h), 1);
            l.active = StrToIntDef(Cell(kColAct, h), 0) > 0;
        });
        grid_.SetRowColor(Row(h), kGridKeepColor);
    }
    highlighted_ = -1;
    if (slot > 0) {
        highlighted_ = slot;
        Series(slot).EditLook([](SeriesLook& l) {
            l.penWidth = 5;
            // An unticked line is shown too while the mouse is on its row.
            l.active = true;
        });
        // Flipping these bits gives a tint that differs from any background: black 0x000000
        // becomes 0x303030, white 0xFFFFFF becomes 0xCFCFCF.
        grid_.SetRowColor(Row(slot), grid_.Color() ^ 0x303030);
    }
}

// ---- Journal band ----

void CloudViewer::ShowJournal(const QString& object, const QString& relative)
{
    // Remembered before the checks, because SaveView stores these two names with the view.
    JurObj = object;
    JurFile = relative;
    if (relative.isEmpty()) {
        Band().SetActive(false);
        return;
    }
    if (!IsSafeRelativePath(object + QStringLiteral("\\") + relative)) {
        log_.AddLog(QStringLiteral("ShowJournal"), QStringLiteral("Bad path ") + relative);
        return;
    }
    if (!StreamList(journalList, CloudPath(object + QStringLiteral("\\") + relative), &log_))
        return;
    ChartSeries& band = Band();
    // A bar's label is the line after its entry, so the loop stops one line before the end. Lines
    // that do not parse as an entry, such as most labels, are passed over.
    for (qsizetype i = 0; i + 1 < journalList.size(); ++i) {
        TJurEntry e;
        if (!ParseJournalLine(journalList[i], e))
            continue;
        // Colours follow the number of bars in the band: bar 0 is yellow, and bar 8 is yellow
        // again.
        const int32_t color = kBandColors[size_t(band.Count()) % kBandColors.size()];
        band.AddBar(e.Start, e.Start + e.Duration, e.Pos, journalList[i + 1].left(20), color);
    }
    band.SetActive(true);
}

void CloudViewer::ClearJournal()
{
    // With both names empty, a view saved now carries no journal, and loading it hides the band.
    Band().SetActive(false);
    JurObj.clear();
    JurFile.clear();
}

// ---- Cursor ----

std::optional<CursorSnap> CloudViewer::SnapCursor(double x, double mouseY,
                                                  const std::function<double(int, double)>& pixelY)
{
    // First pass: find the point nearest in time over all slots; 500000 days is just a limit
    // beyond real distances. On a tie the lower slot wins, since the comparison is strict.
    double best = 500000;
    int bestSlot = -1;
    int bestIndex = -1;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const ChartSeries& s = Series(slot);
        if (s.Count() <= 1)
            continue;
        const int near = NearestIndex(s.XValues(), x);
        if (near >= 0 && std::abs(x - s.X(near)) < best) {
            best = std::abs(x - s.X(near));
            bestSlot = slot;
            bestIndex = near;
        }
    }
    if (bestSlot < 0)
        return std::nullopt;
    CursorSnap snap;
    snap.x = Series(bestSlot).X(bestIndex);
    GridUpdate batch(grid_);
    // The heading cell of the Value column shows the snapped moment.
    grid_.SetText(kColValue, 1, FormatDateTime(u"dd/mm-hh:nn", snap.x));
    double bestDy = 1e300;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const ChartSeries& s = Series(slot);
        const int near = s.Empty() ? -1 : NearestIndex(s.XValues(), snap.x);
        // Second pass: a slot shows its value if it has a point within five minutes of the snapped
        // moment, about 0.0035 days; otherwise it shows "~".
        if (near >= 0 && std::abs(s.X(near) - snap.x) < 5.0 / kMinsPerDay) {
            SetCell(kColValue, slot, FloatToStr(s.Y(near)));
            // Without pixelY all distances are 0, and the first slot with a point near enough is
            // chosen.
            const double dy = pixelY ? std::abs(pixelY(slot, s.Y(near)) - mouseY) : 0;
            if (dy < bestDy) {
                bestDy = dy;
                snap.slot = slot;
                snap.pointIndex = near;
            }
        } else {
            SetCell(kColValue, slot, QStringLiteral("~"));
        }
    }
    if (snap.slot > 0)
        snap.label = Cell(kColName, snap.slot) + QStringLiteral("=") + Cell(kColValue, snap.slot)
                     + Cell(kColUnit, snap.slot);
    return snap;
}

// ---- Views ----

QString CloudViewer::ViewPath(const QString& name) const
{
    return CloudPath(QStringLiteral("NimbraViews\\") + name + QStringLiteral(".view"));
}

bool CloudViewer::SaveView(const QString& name)
{
    // The name becomes part of a file name, so anything that is not a plain name is refused before
    // the table is touched.
    if (!IsSafeNamePart(name)) {
        log_.AddLog(QStringLiteral("ESaveView"), QStringLiteral("Bad view name ") + name);
        return false;
    }
    viewName = name;
    // The journal travels in two otherwise empty heading cells; LoadView reads them from the same
    // place.
    grid_.SetText(kColFileAge, 1, JurObj);
    grid_.SetText(kColRelPath, 1, JurFile);
    const QString rel = QStringLiteral("NimbraViews\\") + name + QStringLiteral(".view");
    // Declared outside the block so that the lock is released before the upload is queued.
    GridFileError err;
    {
        // A download of the views folder replaces the file under this lock.
        const CloudFileLock fileLock(CloudPath(rel));
        err = SaveGridFile(grid_, CloudPath(rel));
    }
    if (!err.ok()) {
        log_.AddLog(QStringLiteral("ESaveView"), err.message);
        return false;
    }
    const QString queued = hooks.queueFtp ? hooks.queueFtp(nullptr, cloudDir, rel, true) : QString();
    log_.AddLog(QStringLiteral("SaveView"), queued);
    return true;
}

bool CloudViewer::LoadView()
{
    QString name = viewName;
    if (name.isEmpty())
        return false;
    // Cuts an extension typed with the name: "trend.view" becomes "trend". The search starts at
    // the second character, so a leading dot does not leave an empty name.
    const qsizetype dot = name.indexOf(u'.', 1);
    if (dot > 0)
        name = name.left(dot);
    // Read into a separate model, so a file that cannot be read leaves the current table
    // unchanged.
    GridModel loaded;
    if (!IsSafeNamePart(name) || !LoadGridFile(loaded, ViewPath(name)).ok()) {
        log_.AddLog(QStringLiteral("No view"), QStringLiteral("Err LoadView"));
        return false;
    }
    try {
        GridUpdate batch(grid_);
        // Cells come over one by one, so a file of another shape cannot
        // change the table's own layout.
        for (int row = 1; row <= kSlotCount + 1; ++row)
            for (int col = 1; col <= kSignalColCount; ++col) {
                // Headings stay the program's own; from row 1 just the two journal cells are
                // taken.
                if (row == 1 && col < kColRelPath)
                    continue;
                grid_.SetText(col, row, loaded.Text(col, row));
            }
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            // SetText carries text alone, so the colours are brought over separately.
            const int32_t c = loaded.Cell(kColColor, Row(slot)).color;
            SetSlotColor(slot, c == kGridKeepColor ? kSlotColors[size_t(slot - 1)] : c);
        }
        // Needs row 1 filled by the copy above; an empty file name hides the band.
        ShowJournal(grid_.Text(kColFileAge, 1), grid_.Text(kColRelPath, 1));
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            if (!Cell(kColName, slot).isEmpty()) {
                SetSelection(Cell(kColName, slot), Cell(kColRelPath, slot));
                const bool safe = IsSafeRelativePath(CurObject + QStringLiteral("\\") + CurFile);
                if (safe && StreamList(dataList, BuildFullPath(), &log_)) {
                    // Cleared after a successful read, so points and statistics of the previous
                    // view do not mix with the new ones.
                    ClearSlot(slot);
                    BuildSeries(slot);
                    // Has to follow ClearSlot, which resets the age to 0; otherwise the next
                    // RefreshSlots would read the same file again.
                    SetCell(kColFileAge, slot, QString::number(FileAge(BuildFullPath())));
                } else {
                    if (!safe)
                        log_.AddLog(QString(), QStringLiteral("Err LoadView"));
                    // Dropping the name frees the slot, and RefreshSlots then passes over it.
                    SetCell(kColName, slot, QString());
                }
            }
            if (Cell(kColName, slot).isEmpty()) {
                SetCell(kColAct, slot, QStringLiteral("0"));
                Series(slot).SetActive(false);
            }
        }
    } catch (const std::exception& e) {
        log_.AddLog(QStringLiteral("ELoadView"), QString::fromLocal8Bit(e.what()));
    }
    // True means that the view file was read; single slots may still have been dropped, with an
    // entry in the log.
    return true;
}

} // namespace vz::nimbra
