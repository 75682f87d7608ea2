/*
 * Builds the grid window that shows the RS485 lines and polls their state from a timer.
 * TimerViewTimer runs at each tick, hidden or not: a non-zero LineErrorMask shows the window, and
 * a visible window is refilled by Refresh from PortLines and ModuleState. Data goes the other way
 * through one cell, the COM number of a line row, which PortsGridCellEdit stores and saves before
 * closing the port. Both directions share PortsGrid, so filling_ keeps the fill's own cell changes
 * from being taken for typing.
 */
#include "vizirad/pcctl/pcctl_port_status.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/pcctl/pcctl_port_link.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vz::pcctl {

namespace {

constexpr int32_t kIdleColor = 0xD0FFFF;
constexpr int32_t kOkColor = 0xD0FFDF;
constexpr int32_t kFaultColor = 0xE0D0FF;

// Red sits in the low byte, the reverse of the usual RRGGBB. 0xD0FFDF is therefore red DF, green
// FF, blue D0, a pale green.
QColor FromBgr(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

struct Column {
    const char* heading;
    int width;
    bool readOnly;
};
// The position in this table is the column number that Refresh and PortsGridCellEdit use as a
// literal, so moving an entry means changing the indexes there.
constexpr Column kColumns[] = {
    {"Линия RS485", 76, true}, {"COM порт", 56, false}, {"COM Status", 64, true},
    {"Модуль", 52, true},      {"Тип", 44, true},       {"Версия", 90, true},
    {"Статус", 110, true},     {"Обменов", 52, true},   {"Ошибок", 50, true},
};

// QPointer goes back to null when the window is deleted, so FPortStatus then gives nullptr and
// CreatePortStatusForm builds a new window.
QPointer<TFPortStatus>& Instance()
{
    static QPointer<TFPortStatus> window;
    return window;
}

// The program's main window, when there is one.
QWidget* MainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FMain"))
            return w;
    return nullptr;
}

} // namespace

TFPortStatus::TFPortStatus(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FPortStatus"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    layout->addWidget(ToolBar1);
    PortsGrid = new QTableWidget(4, int(std::size(kColumns)), this);
    PortsGrid->setObjectName(QStringLiteral("PortsGrid"));
    PortsGrid->verticalHeader()->hide();
    // Each column at its width, or wider where its heading needs more at
    // the font in use, so that no heading is cut.
    int gridWidth = 2 * PortsGrid->frameWidth() + PortsGrid->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        PortsGrid->setHorizontalHeaderItem(
            c, new QTableWidgetItem(QString::fromUtf8(kColumns[c].heading)));
        PortsGrid->setColumnWidth(c, std::max(kColumns[c].width, PortsGrid->horizontalHeader()->sectionSizeHint(c)));
        gridWidth += PortsGrid->columnWidth(c);
    }
    layout->addWidget(PortsGrid);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    connect(PortsGrid, &QTableWidget::cellChanged, this,
            [this](int row, int col) { PortsGridCellEdit(row, col); });
    TimerView = new QTimer(this);
    TimerView->setInterval(5000);
    connect(TimerView, &QTimer::timeout, this, &TFPortStatus::TimerViewTimer);
    TimerView->start();
    // The listed widths total 594, so 620 holds until the headings, frame and scroll bar need
    // more.
    resize(std::max(620, gridWidth), 220);
}

void TFPortStatus::showEvent(QShowEvent* event)
{
    // Placed once; where the operator moves it later, it stays.
    if (!placed_) {
        // Set even when no main window is found, so placing is tried a single time.
        placed_ = true;
        // The window moves by the distance between the two frame centres: with the main centre at
        // (800, 500), its own at (410, 210) and pos() at (100, 100), it goes to (490, 390).
        if (const QWidget* main = MainForm())
            move(main->frameGeometry().center() - frameGeometry().center() + pos());
    }
    QWidget::showEvent(event);
}

void TFPortStatus::TimerViewTimer()
{
    // A failing line shows the window; it stays until the operator closes
    // it, so that a line that missed one cycle is still there to be read.
    if (LineErrorMask() != 0 && !isVisible())
        show(); // the line shows it, not the operator: the keyboard stays where he works
    // Tested afresh rather than in an else, so a window shown just above is filled in the same
    // tick.
    if (isVisible())
        Refresh();
}

void TFPortStatus::Refresh()
{
    // Raised before the first item is set and lowered after the last change, because setItem,
    // setFlags and setBackground all lead to cellChanged. Without it a refresh would save the
    // settings and close the ports.
    filling_ = true;
    setWindowTitle(QStringLiteral("Обмен RS485 на ") + TimeToStr(Clock::Now()));
    int row = 0;
    // Grows the grid when the row is new. The table owns the item after setItem and deletes the
    // one it replaces.
    const auto put = [&](int r, int col, const QString& text) {
        if (r >= PortsGrid->rowCount())
            PortsGrid->setRowCount(r + 1);
        auto* item = new QTableWidgetItem(text);
        // Column 1 is locked here although kColumns marks it editable, because module rows go
        // through put as well; a line row unlocks its own cell afterwards.
        if (kColumns[col].readOnly || col == 1)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        PortsGrid->setItem(r, col, item);
    };
    const auto colour = [&](int r, int32_t bgr) {
        for (int c = 0; c < PortsGrid->columnCount(); ++c)
            if (QTableWidgetItem* item = PortsGrid->item(r, c))
                item->setBackground(FromBgr(bgr));
    };
    for (int n = 0; n < kPortLines; ++n) {
        const LineStatus& ls = PortLines()[size_t(n)];
        const QString portText = ls.PortText();
        const int lineRow = row++;
        put(lineRow, 0, QString::number(n));
        put(lineRow, 1, QString::number(ls.ComNumber));
        if (QTableWidgetItem* item = PortsGrid->item(lineRow, 1))
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        put(lineRow, 2, portText);
        // Blanks what an earlier refresh left, when this row may have belonged to a module.
        for (int c = 3; c < 9; ++c)
            put(lineRow, c, QString());
        // A line without exchanges gets no module rows, whatever codes its modules still hold.
        if (ls.ExchangesLastCycle == 0) {
            colour(lineRow, kIdleColor);
            continue;
        }
        colour(lineRow, portText == QLatin1String("Ok") ? kOkColor : kFaultColor);
        PortLine* thread = PortLineOf(n);
        for (int a = 0; a < kModuleAddresses; ++a) {
            for (int d = kDirOutput; d <= kDirInput; ++d) {
                const ModuleStatus& m = ModuleState(n, a, d);
                const int code = m.Code;
                // Code 0 takes no row; 1 is coloured as good and anything higher as a fault.
                if (code == 0)
                    continue;
                const int r = row++;
                // Column 0 stays empty on module rows, and PortsGridCellEdit tells them from line
                // rows by that.
                for (int c = 0; c < 3; ++c)
                    put(r, c, QString());
                put(r, 3, QStringLiteral("%1.%2").arg(n).arg(a));
                put(r, 4, d == kDirOutput ? QStringLiteral("Out") : QStringLiteral("In"));
                put(r, 5, code == 1 && thread ? thread->Ident(a) : QString());
                put(r, 6, ModuleStatusText(code % 7));
                put(r, 7, QString::number(m.Requests));
                put(r, 8, QString::number(m.Failures));
                colour(r, code > 1 ? kFaultColor : kOkColor);
            }
        }
    }
    // Cuts the rows left from a longer fill: with 12 rows before and 9 filled now, the last 3 go.
    PortsGrid->setRowCount(row);
    filling_ = false;
}

void TFPortStatus::PortsGridCellEdit(int row, int col)
{
    if (filling_ || col != 1)
        return;
    const QTableWidgetItem* lineItem = PortsGrid->item(row, 0);
    const QTableWidgetItem* comItem = PortsGrid->item(row, 1);
    if (!lineItem || lineItem->text().isEmpty() || !comItem)
        return;
    const auto line = TryStrToInt(lineItem->text());
    const auto com = TryStrToInt(comItem->text().trimmed());
    // Text that is not a number is dropped without a message; it stays in the cell until the next
    // Refresh puts the stored number back.
    if (!line || !com || *line < 0 || *line >= kPortLines)
        return;
    // The new number is stored and saved before the port is closed, so an opening that reads
    // ComNumber after the close finds it.
    PortLines()[size_t(*line)].ComNumber = uint8_t(*com);
    SavePortSettings();
    if (PortLine* thread = PortLineOf(*line))
        thread->ClosePort();
}

TFPortStatus* CreatePortStatusForm()
{
    QPointer<TFPortStatus>& w = Instance();
    if (!w) {
        w = new TFPortStatus();
        SetPortStatusWindow(w);
    }
    return w;
}

TFPortStatus* FPortStatus() { return Instance(); }

} // namespace vz::pcctl
