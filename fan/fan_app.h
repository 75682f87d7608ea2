#pragma once
// What Fan's window does, without the window: start-up and close, the
// spins' values, the row count, the current row and the address change, the
// 15-second check with "Fan.dat", and the line-table edits. TFanForm
// (fan_form.h) shows this state and forwards its events here.
#include "fan/fan_link.h"
#include "fan/fan_table.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vz::fan {

class FanApp {
public:
    struct Options {
        QString tableDir;    // folder of "Fan.tbl" and "Line.tbl" ("" = the current folder)
        QString programDir;  // folder of "Fan.dat"
        // The folder Fan was started from ("" = none): where tableDir has
        // neither table and this folder has, they are copied from here.
        QString startDir;
        QObject* context = nullptr;  // owner of the tables' thread (see FanLink)
        PortNamer portName = DefaultPortName;
        FanTiming timing;
    };

    // Ranges of the window's spins.
    static constexpr int kRowsMin = 1, kRowsMax = kMaxFans;
    static constexpr int kKeepMin = 0, kKeepMax = 100;
    static constexpr int kSleepMin = 3, kSleepMax = 2000, kSleepDefault = 50;
    static constexpr int kAdrMin = kFanAddressMin, kAdrMax = kFanAddressMax;
    static constexpr int kMinStartPeriod = 50;

    explicit FanApp(Options options);
    ~FanApp();
    FanApp(const FanApp&) = delete;
    FanApp& operator=(const FanApp&) = delete;

    FanTables& Tables() { return tables_; }
    FanShared& Shared() { return shared_; }
    FanLink& Link() { return *link_; }

    // The start-up of the window. True when the window is to be shown: no
    // fan table was loaded (first start), or the tables cannot be saved;
    // else Fan lives in the tray.
    bool Start();
    // What the start-up has to tell the operator once: tables copied from
    // the start folder or differing from it, a table folder Fan may not
    // write. Empty when
    // nothing; SaveFault() tells whether edits would be lost.
    QString StartNotice() const { return startNotice_; }
    bool SaveFault() const { return saveFault_; }
    // The close: both tables saved. False with `error` when a save failed.
    bool Close(QString* error = nullptr);

    // Spin values as the window shows them (kept within their ranges).
    int RowQuEdit() const { return rowQu_; }
    int KeepEdit() const { return keep_; }
    int SleepEdit() const { return sleep_; }
    int AdrEdit() const { return adr_; }
    void SetRowQuEdit(int count) { rowQu_ = std::clamp(count, kRowsMin, kRowsMax); }
    // Change of SleepEdit: PeriodMs follows it.
    void SetSleepEdit(int ms);
    // Change of KeepEdit: CommonPWM follows it.
    void SetKeepEdit(int percent);
    // Change of AdrEdit (also takes PeriodMs from SleepEdit, as a change of
    // SleepEdit does).
    void SetAdrEdit(int address);
    // The common task runs the animation while it is above 0.
    bool AnimationRunning() const { return keep_ > 0; }

    // RowQuEdit left: the table gets its count; new rows continue the last
    // fan's line and addresses.
    void RowQuEditLeft();
    // The current cell of the fan table moved to (col, row) (fan rows; row
    // 0 is the heading). Leaving column 2 starts the threads of new lines.
    void CurrentCellChanged(int col, int row);
    QString VentL() const { return ventL_; }
    int AddressRow() const { return addressRow_; }
    // "Send": hands AdrEdit to the thread of the remembered row's line.
    // False when that line has no thread.
    bool SendAddress();

    // The 15-second check. `balloon` is empty when there is nothing to say.
    struct Check {
        int lines = 0;
        int errors = 0;
        QString balloon;
    };
    Check TestTimer();

    // The line table was edited: LineComPorts read again. Empty, or the
    // conversion error of the first COM cell that holds no port number (the
    // lines after it are read all the same).
    QString LineEdited();

    // The status-bar text ("Start" at first; a table set aside at start-up
    // says so here).
    QString StatusText() const { return status_; }
    // Called in the main thread when the status text changes.
    std::function<void(const QString&)> OnStatus;

    QString FanTablePath() const;
    QString LineTablePath() const;
    QString FanDatPath() const;

private:
    // Takes the COM port of every line whose cell holds one; for each line
    // whose cell does not (its port stays as it was), the line and the
    // conversion error.
    std::vector<std::pair<int, QString>> ReadLineComPorts();
    void SetStatus(const QString& text);
    QString TableDir() const;
    // Tables of the start folder copied where the table folder has none,
    // the start folder's own files left as they are; what was done, or
    // that the two folders' tables differ, for the notice ("" when
    // nothing to say).
    QString CopyStartTables();

    Options options_;
    QString startNotice_;
    bool saveFault_ = false;
    FanTables tables_;
    FanShared shared_;
    std::unique_ptr<FanLink> link_;
    int rowQu_ = 1;
    int keep_ = 0;
    int sleep_ = kSleepDefault;
    int adr_ = 1;
    int currentCol_ = 0;
    int addressRow_ = 0;
    QString ventL_;
    QString status_ = QStringLiteral("Start");
};

}  // namespace vz::fan
