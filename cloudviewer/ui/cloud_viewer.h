#pragma once
// The viewer's state without its windows: the chart with its journal band
// and eight slot series, the signal table below it, the selection of the
// folder tree, the journal shown, and views saved in the cloud directory.
//
// The signal table is a GridModel of 17 columns and 9 rows: row 1 holds the
// headings, row slot + 1 the slot (1..8). The chart holds series 0 (the
// journal band, a Gantt series) and series 1..8 (the slot lines).
//
// Main thread only.
#include "cloudviewer/core/cloud_log.h"
#include "platform/chart/chart_model.h"
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace vz::nimbra {

inline constexpr int kSlotCount = 8;
inline constexpr int kMaxSelText = 120;   // CurObject, CurFile
inline constexpr int kMaxExtText = 10;    // CurExt

// Columns of the signal table.
enum SignalCol : int {
    kColAct = 1,
    kColAxis,
    kColColor,
    kColWidth,
    kColStairs,
    kColName,
    kColValue,
    kColUnit,
    kColMax,
    kColMaxTime,
    kColMin,
    kColMinTime,
    kColAverage,
    kColStart,
    kColEnd,
    kColRelPath,
    kColFileAge,
    kSignalColCount = kColFileAge
};

// Built-in widths of the 17 columns.
extern const std::array<int, kSignalColCount> kSignalColWidths;
// Headings of the 17 columns.
extern const std::array<const char*, kSignalColCount> kSignalColHeadings;
// Initial colour and line width of slots 1..8.
extern const std::array<int32_t, kSlotCount> kSlotColors;
extern const std::array<int, kSlotCount> kSlotWidths;

// Values of an empty slot's statistics.
inline constexpr double kNoMax = -10000;
inline constexpr double kNoMin = 10000;
inline constexpr double kNoStart = 100000;

// Where the cursor snaps to (SnapCursor).
struct CursorSnap {
    double x = 0;          // the snapped moment
    int slot = -1;         // slot whose point is vertically nearest the mouse; -1 none
    int pointIndex = -1;   // that point
    QString label;         // "name=value unit" of that slot, for LActYSer
};

// The file's modification time in milliseconds since 1970; 0 when there is
// no such file. Stands for the system's file-age integer.
qint64 FileAge(const QString& path);

// A relative path from outside (a view file, the table) is used only when
// every part between "\" or "/" is a plain name: no "..", no control
// characters. Empty parts (a doubled backslash) are allowed.
bool IsSafeRelativePath(const QString& path);

// The text of a journal bar's hint.
QString JournalHint(double start, double duration, const QString& label);

class CloudViewer {
public:
    // Hooks to the windows; any may be empty.
    struct Hooks {
        std::function<void()> showSeriesDialog;     // all slots taken
        // FTP queue: node, cloud directory, relative path, upload. Returns
        // the ring's text ("FTP Query ..." / "FTP wait:...").
        std::function<QString(const void*, const QString&, const QString&, bool)> queueFtp;
    };

    explicit CloudViewer(CloudLog& log);

    CloudLog& Log() { return log_; }
    ChartModel& Chart() { return chart_; }
    GridModel& Grid() { return grid_; }
    ChartSeries& Band() { return *chart_.SeriesAt(0); }
    ChartSeries& Series(int slot) { return *chart_.SeriesAt(slot); }
    Hooks hooks;

    // ---- Settings ----
    QString cloudDir;   // the text of edCloudDir
    QString viewName;   // the text of edViewName

    // ---- Selection state ----
    QString CurObject, CurFile, CurExt;
    int CurSlot = 0;
    QString JurObj, JurFile;
    QStringList dataList;
    QStringList journalList;
    // Sets CurObject and CurFile (cut to 120 characters) and CurExt.
    void SetSelection(const QString& object, const QString& file);
    // cloud directory + "\" + CurObject + "\" + CurFile, as a local path.
    QString BuildFullPath() const;
    // cloud directory + "\" + rel, as a local path.
    QString CloudPath(const QString& rel) const;

    // ---- Signal table ----
    static int Row(int slot) { return slot + 1; }
    // Table set-up: background colour (kGridKeepColor: its own, black) and
    // the column widths from the settings (0 = built-in width).
    void SetupTable(int32_t color, const std::array<int, kSignalColCount>& widths);
    QString Cell(int col, int slot) const { return grid_.Text(col, Row(slot)); }
    void SetCell(int col, int slot, const QString& text) { grid_.SetText(col, Row(slot), text); }
    // The colour of a slot (its Color cell); gives the name cell that font colour too.
    void SetSlotColor(int slot, int32_t color);
    int32_t SlotColor(int slot) const;

    void FillGridRow(int slot);
    void SyncSeries(int slot);
    void ClearSlot(int slot);
    int FindSlot(const QString& objectPath);
    void AssignSlot(int slot);
    // Adds the points of dataList to the slot; logs errors under "BuldSeries".
    void BuildSeries(int slot);
    // Charts the file of the selection.
    void ShowDataFile();
    // The minute refresh of the charted files.
    void RefreshSlots();
    // "Clear signal" on a slot.
    void ClearSignal(int slot);

    struct SlotStats {
        double sum = 0;
        int32_t count = 0;
        double max = kNoMax, maxTime = 0;
        double min = kNoMin, minTime = 0;
        double start = kNoStart, end = 0;
    };
    const SlotStats& Stats(int slot) const { return stats_[size_t(slot - 1)]; }

    // Table clicks (col, row in grid numbers). chooseColor asks for a colour
    // and gives nothing on cancel.
    using ColorChooser = std::function<std::optional<int32_t>(int32_t current)>;
    void ClickCell(int col, int row, const ColorChooser& chooseColor);
    // The check boxes of columns 1 and 2 were toggled by the grid.
    void CellEdited(int col, int row);
    // Mouse over grid row `row` (grid numbers; anything else for none).
    void HighlightRow(int row);
    int HighlightedSlot() const { return highlighted_; }

    // ---- Journal band ----
    void ShowJournal(const QString& object, const QString& relative);
    void ClearJournal();
    bool JournalShown() const { return Band().Active(); }
    QString JournalCaption() const { return JurObj + QStringLiteral("\\") + JurFile; }
    const ChartSeries& Band() const { return *chart_.SeriesAt(0); }

    // ---- Cursor ----
    // Snaps x to the nearest point of the slot series with more than one
    // point and fills the Value cells. pixelY maps a slot's value to a
    // pixel row; mouseY is the mouse's row. Nothing when no slot has points.
    std::optional<CursorSnap> SnapCursor(double x, double mouseY,
                                         const std::function<double(int, double)>& pixelY);

    // ---- Views ----
    QString ViewPath(const QString& name) const;
    // Saves the table as view `name`, queues its upload. Logs "SaveView"
    // with the queue's text, or "ESaveView" with the error.
    bool SaveView(const QString& name);
    // Loads the view named by viewName. False when there was none or it
    // could not be read ("No view", "Err LoadView").
    bool LoadView();

private:
    void WriteStats(int slot);
    double CellNumber(int col, int slot, double fallback) const;

    CloudLog& log_;
    ChartModel chart_;
    GridModel grid_;
    std::array<SlotStats, kSlotCount> stats_{};
    int highlighted_ = -1;   // slot, -1 none
};

} // namespace vz::nimbra
