/*
 * Shows the rows of a Journal in a read-only two-column grid and passes the operator's clicks back
 * to it. The journal reports changes through the listener calls: a begin call notes the position,
 * and the matching end call brings the grid into line with the journal. Grid rows lie one below
 * journal rows because row 1 holds the headings, so clicks are converted back by subtracting 1.
 * New and dropped lines go through the paint holdback, which the operator's clicks release first.
 */
#include "vizirad/main/journal_view.h"

#include "platform/grid/grid_view.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/paint_holdback.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vz {

JournalView::JournalView(Journal& journal, QWidget* parent) : QWidget(parent), journal_(journal)
{
    setObjectName(QStringLiteral("HotMesPanel"));
    setWindowTitle(QStringLiteral("Журнал событий"));

    AutoHotCheck = new QCheckBox(QStringLiteral("Автосдвиг"), this);
    AutoHotCheck->setObjectName(QStringLiteral("AutoHotCheck"));
    AutoHotCheck->setChecked(journal_.autoScroll);
    AllVisCheck = new QCheckBox(QStringLiteral("Все контроллеры"), this);
    AllVisCheck->setObjectName(QStringLiteral("AllVisCheck"));
    AllVisCheck->setChecked(journal_.AllVisible());

    grid_.BeginUpdate();
    grid_.SetSize(2, 1);
    grid_.SetFixedRows(1);
    grid_.SetFixedCols(0);
    grid_.SetReadOnly(true);
    grid_.EndUpdate();
    HotMesGrid = new GridView(grid_, this);
    HotMesGrid->setObjectName(QStringLiteral("HotMesGrid"));
    // Every refresh of every view adds a line: the grid is drawn a few
    // times a second however fast they come; the operator's own input on
    // the panel is drawn at once.
    holdback_ = new PaintHoldback(*HotMesGrid, *this);

    auto* checks = new QHBoxLayout;
    checks->addWidget(AutoHotCheck);
    checks->addWidget(AllVisCheck);
    checks->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(checks);
    layout->addWidget(HotMesGrid);

    connect(AutoHotCheck, &QCheckBox::toggled, this, [this](bool on) { journal_.autoScroll = on; });
    // clicked, unlike toggled, is not emitted by setChecked, so ticks set from code do not run the
    // filter again.
    connect(AllVisCheck, &QCheckBox::clicked, this, &JournalView::AllVisCheckClick);
    grid_.OnClick = [this](GridModel&, int col, int row) { HotMesGridClickCell(col, row); };
    grid_.OnDoubleClick = [this](GridModel&, int col, int row) {
        // Grid row 1 is the heading. A double click on grid row 5 goes to journal row 4.
        if (row > 1)
            journal_.CellDoubleClicked(row - 1, col);
    };

    Translate();
    FillRows(1, journal_.rowCount());
    // Registered last: the columns, the holdback and the rows already in the journal must be in
    // place before the first notification arrives.
    journal_.SetListener(this);
}

// The journal holds a bare pointer to this panel, so it is cleared here. The journal must
// therefore outlive the panel.
JournalView::~JournalView() { journal_.SetListener(nullptr); }

void JournalView::Translate()
{
    holdback_->Release();
    grid_.SetText(1, 1, Msg(310));
    grid_.SetText(2, 1, Msg(1));
}

void JournalView::SetDateColumnWidth(int width)
{
    grid_.SetColWidth(1, width);
    HotMesPanelResize();
}

// Returns the grid font for a text colour. Each new colour adds one font, and the hash hands it
// out again afterwards, so a hundred alarm lines share a single font instead of adding a hundred.
int16_t JournalView::FontFor(int32_t color)
{
    if (color == kKeepColor)
        return -1;
    const auto it = fonts_.constFind(color);
    if (it != fonts_.constEnd())
        return it.value();
    GridFont font = grid_.Font();
    font.color = color;
    const int16_t k = grid_.AddFont(font);
    fonts_.insert(color, k);
    return k;
}

// Takes journal row numbers. The row count comes from the journal, not from last: an empty journal
// gives GridRow(0) = 1, the heading alone, and the loop over 1..0 does nothing.
void JournalView::FillRows(int first, int last)
{
    grid_.BeginUpdate();
    grid_.SetRowCount(GridRow(journal_.rowCount()));
    for (int r = first; r <= last; ++r) {
        const JournalRow& row = journal_.Row(r);
        const int g = GridRow(r);
        GridCell time;
        time.text = row.time;
        time.color = row.background;
        GridCell text;
        text.text = row.text;
        text.color = row.background;
        text.font = FontFor(row.fontColor);
        grid_.SetCell(1, g, time);
        grid_.SetCell(2, g, text);
        grid_.SetRowHidden(g, !row.visible);
    }
    grid_.EndUpdate();
}

// The grid holds its changes back until the batch ends; the table then
// draws only what they touch. Lines that follow a drawn one closely wait
// for the holdback and are drawn together.
void JournalView::beginUpdate() { grid_.BeginUpdate(); }

void JournalView::endUpdate() { grid_.EndUpdate(); }

void JournalView::beginInsertRows(int first, int)
{
    holdback_->Change();
    pendingFirst_ = first;
}

// Rewrites from the first new row to the end of the journal, which is why the count given to
// beginInsertRows is not kept.
void JournalView::endInsertRows() { FillRows(pendingFirst_, journal_.rowCount()); }

void JournalView::beginRemoveRows(int first, int count)
{
    holdback_->Change();
    pendingFirst_ = first;
    pendingCount_ = count;
}

// With first 1 and count 50, grid rows 2 to 51 go and the heading stays.
void JournalView::endRemoveRows() { grid_.RemoveRows(GridRow(pendingFirst_), pendingCount_); }

void JournalView::rowVisibilityChanged(int row, bool visible)
{
    grid_.SetRowHidden(GridRow(row), !visible);
}

void JournalView::showLastRow()
{
    if (grid_.Updating()) {
        // The row is not in the view yet: scroll once the batch is shown,
        // once for every line that came meanwhile.
        if (scrollQueued_)
            return;
        scrollQueued_ = true;
        // HotMesGrid is the context object, so Qt discards the queued call if the grid is
        // destroyed before it runs.
        QMetaObject::invokeMethod(
            HotMesGrid,
            [this] {
                scrollQueued_ = false;
                HotMesGrid->scrollToBottom();
            },
            Qt::QueuedConnection);
        return;
    }
    HotMesGrid->scrollToBottom();
}

void JournalView::HotMesGridClickCell(int col, int row)
{
    if (row <= 1)
        return;
    holdback_->Release();
    journal_.CellReleased(row - 1, col);
    // The click may have switched the filter, so the check box follows the journal. The blocker
    // keeps this from looking like a new toggle.
    const QSignalBlocker block(AllVisCheck);
    AllVisCheck->setChecked(journal_.AllVisible());
}

void JournalView::AllVisCheckClick(bool checked)
{
    holdback_->Release();
    const int current = grid_.CurrentRow();
    // With the heading or nothing current, 0 is passed, which the journal takes as no selected
    // row.
    journal_.SetAllVisible(checked, current > 1 ? current - 1 : 0);
}

void JournalView::HotMesPanelResize()
{
    // A panel 500 wide with a first column of 120 leaves 356 for the text. The lower bound of 1
    // keeps a very narrow panel from giving a zero or negative width.
    grid_.SetColWidth(2, std::max(1, width() - grid_.ColWidth(1) - 24));
}

void JournalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    HotMesPanelResize();
}

} // namespace vz
