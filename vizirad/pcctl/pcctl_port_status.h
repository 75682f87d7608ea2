#pragma once
// The status window of the RS485 input/output lines: one row per line (its
// COM port, editable, and port text) and one row per module used in the
// last cycle (identity, status, counters). It stays on top, refreshes every
// 5 s while visible and shows itself while a line is failing.
#include <QWidget>

class QTableWidget;
class QTimer;

namespace vz::pcctl {

class TFPortStatus : public QWidget {
    Q_OBJECT
public:
    explicit TFPortStatus(QWidget* parent = nullptr);

    // Shows the window when a line failed in its last cycle; refreshes it
    // when visible.
    void TimerViewTimer();
    // Fills the grid from the status tables.
    void Refresh();
    // A COM number typed into column 2 of a line row.
    void PortsGridCellEdit(int row, int col);

    QTableWidget* PortsGrid = nullptr;
    QTimer* TimerView = nullptr;

private:
    bool filling_ = false;
};

// Creates the one status window (hidden) and publishes it to the core
// (PortStatusWindow); later calls return the same window.
TFPortStatus* CreatePortStatusForm();
// The window; nullptr before CreatePortStatusForm.
TFPortStatus* FPortStatus();

} // namespace vz::pcctl
