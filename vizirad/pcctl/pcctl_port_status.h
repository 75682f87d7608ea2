#pragma once
// The status window of the RS485 input/output lines: one row per line (its
// COM port, editable, and port text) and one row per module used in the
// last cycle (identity, status, counters). It stays on top, refreshes every
// 5 s while visible and shows itself while a line is failing; it stays
// until the operator closes it. It first appears at the centre of the main
// window.
#include <QWidget>

class QStatusBar;
class QTableWidget;
class QTimer;
class QToolBar;

namespace vz::pcctl {

class TFPortStatus : public QWidget {
    Q_OBJECT
public:
    explicit TFPortStatus(QWidget* parent = nullptr);

    // Shows the window when a line failed in its last cycle (it stays when
    // the lines are whole again); refreshes it when visible.
    void TimerViewTimer();
    // Fills the grid from the status tables.
    void Refresh();
    // A COM number typed into column 2 of a line row.
    void PortsGridCellEdit(int row, int col);

    QToolBar* ToolBar1 = nullptr;
    QTableWidget* PortsGrid = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* TimerView = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool filling_ = false;
    bool placed_ = false;
};

// Creates the one status window (hidden) and publishes it to the core
// (PortStatusWindow); later calls return the same window.
TFPortStatus* CreatePortStatusForm();
// The window; nullptr before CreatePortStatusForm.
TFPortStatus* FPortStatus();

} // namespace vz::pcctl
