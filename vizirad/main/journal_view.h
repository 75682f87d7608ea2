#pragma once
// The journal panel: the check boxes "Автосдвиг" and "Все контроллеры" over
// the read-only journal grid HotMesGrid. It shows a Journal (journal.h) and
// hands the operator's clicks back to it.
#include "platform/grid/grid_model.h"
#include "vizirad/main/journal.h"

#include <QHash>
#include <QWidget>

class QCheckBox;

namespace vz {

class GridView;
class PaintHoldback;

class JournalView : public QWidget, public JournalListener {
    Q_OBJECT
public:
    explicit JournalView(Journal& journal, QWidget* parent = nullptr);
    ~JournalView() override;

    // Headings from the message table (entries 310 and 1); again after a
    // language change.
    void Translate();
    // Width of column 1 (from "Screen.ini"); column 2 takes the rest.
    void SetDateColumnWidth(int width);

    GridModel& Grid() { return grid_; }
    // Holds back the drawing of HotMesGrid while lines come in a flood.
    PaintHoldback& Holdback() { return *holdback_; }
    // Grid row of journal row r (row 1 holds the headings).
    static int GridRow(int journalRow) { return journalRow + 1; }

    // Components, by their names.
    QCheckBox* AutoHotCheck = nullptr;
    QCheckBox* AllVisCheck = nullptr;
    GridView* HotMesGrid = nullptr;

    // JournalListener
    void beginUpdate() override;
    void endUpdate() override;
    void beginInsertRows(int first, int count) override;
    void endInsertRows() override;
    void beginRemoveRows(int first, int count) override;
    void endRemoveRows() override;
    void rowVisibilityChanged(int row, bool visible) override;
    void showLastRow() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillRows(int first, int last);
    void HotMesGridClickCell(int col, int row);
    void AllVisCheckClick(bool checked);
    void HotMesPanelResize();
    int16_t FontFor(int32_t color);

    Journal& journal_;
    GridModel grid_;
    QHash<int32_t, int16_t> fonts_; // text colour -> font of the grid
    PaintHoldback* holdback_ = nullptr; // child of HotMesGrid
    int pendingFirst_ = 0;
    int pendingCount_ = 0;
    bool scrollQueued_ = false; // a scroll to the end waits for the batch to show
};

} // namespace vz
