#pragma once
// The Modbus RTU polling of the fans: one thread per RS485 line used in the
// fan table. A thread walks the table over and over; for every fan of its
// line it reads the polled registers into the table, sends the PWM task when
// the level read differs from it, and carries out an address change asked
// for in the window.
//
// The threads reach the tables and the status text only through calls run
// in the main thread (SyncInvoker); they read the shared settings directly.
#include "fan/fan_registers.h"
#include "fan/fan_table.h"
#include "fan/modbus.h"
#include "platform/serial/serial_port.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vz::fan {

// Cell colours (Windows BGR).
inline constexpr int32_t kColorSending = 0x68F8EA;   // request being sent (yellow)
inline constexpr int32_t kColorAnswered = 0xE5F4E5;  // answered (light green)
inline constexpr int32_t kColorNoAnswer = 0xE1E1F3;  // no answer (light red)
inline constexpr int32_t kColorNoPort = 0xB1B1FF;    // port cannot be opened (pink)

inline constexpr int kMaxCellText = 30;   // characters a thread puts into a cell
inline constexpr int kMaxErrorText = 40;  // string[40] of the port's error text
inline constexpr int kMissLimit = 500;    // row visits without a fan of the line that end a thread

// Settings the window sets and the threads read, each a whole value.
struct FanShared {
    FanShared();
    std::atomic<int> PeriodMs{0};    // pause before every request
    std::atomic<int> CommonPWM{0};   // task of fans without one of their own
    std::array<std::atomic<uint8_t>, kLineCount> LineComPorts;  // [line - 1]
    std::atomic<bool> WindowVisible{true};  // cell updates are dropped while hidden
};

// The serial device of a COM number.
using PortNamer = std::function<QString(int comNumber)>;
QString DefaultPortName(int comNumber);  // "COM" and the number

// Time-outs of one exchange and the fixed pauses. The defaults are those of
// the fan line: a 7-byte reply is waited for at most 45 ms.
struct FanTiming {
    int readIntervalMs = 5;
    int readPerByteMs = 5;
    int readConstMs = 10;
    int writePerByteMs = 5;
    int writeConstMs = 5;
    int addressPauseMs = 200;  // after each write of an address change
    int idlePassMs = 200;      // pause of a pass that asked no fan (or the polling pause, if longer)
};

// Runs a function in the thread of a context object and waits until it has
// run. Without a context, or when called in the context's thread, it runs at
// once. When `stop` is raised before the function started, the call is given
// up (false), so a worker never holds up a main thread that waits for it.
class SyncInvoker {
public:
    explicit SyncInvoker(QObject* context = nullptr) : context_(context) {}
    bool Call(const std::function<void()>& fn, const std::atomic<bool>& stop) const;

private:
    QObject* context_;
};

class FanLink;

class TPortThread : public QThread {
public:
    TPortThread(FanLink& link, uint8_t line);
    ~TPortThread() override;

    const uint8_t Line;  // 1..4

    // An address change asked for in the window: the row whose fan gets the
    // new address. Set AddressRow first; the thread clears PendingAddress
    // after one attempt.
    std::atomic<uint8_t> PendingAddress{0};
    std::atomic<int> AddressRow{0};
    // Failed requests of the last whole pass.
    std::atomic<int> ErrorsLastCycle{0};
    // Passes over the table begun so far (for a look from outside).
    std::atomic<int> Passes{0};

    // Ends the thread soon: pauses and exchanges stop at once.
    void RequestStop();
    bool Ended() const { return ended_.load(); }

    // ---- The thread's own steps (public for tests that drive them from
    // the test's thread) ----
    bool OpenPort();
    void ClosePort();
    void SetupPort();
    bool ReadRegister(uint8_t address, uint8_t function, uint16_t reg, uint16_t& value);
    bool WriteRegister(uint8_t address, uint16_t reg, uint16_t value);
    int GetCellInt(int col, int row);
    void SetCell(int col, int row, int32_t color, const QString& text);
    void SetCellColor(int col, int row, int32_t color);
    // One walk over the fan table. A walk that asked no fan (an empty
    // table, or rows of the line whose addresses are all refused) ends with
    // the pause of an idle pass, so the thread never spins.
    void Pass();

    // State of the last exchange and of the current row.
    uint8_t PortNumber = 0;
    int MissCount = 0;
    int ErrorCount = 0;
    QString CellText;
    int32_t CellColor = kColorAnswered;
    ReplyStatus LastReply = ReplyStatus::Ok;
    // The last raw and scaled value of every register this thread read.
    std::array<uint16_t, kFanRegisterCount> RawValues{};
    std::array<int32_t, kFanRegisterCount> ScaledValues{};

protected:
    void run() override;

private:
    // False when the row's fan was not asked (its address is refused).
    bool ServeRow(int row);
    void ChangeAddress();
    void SendTask(int row, uint8_t address);
    bool Pause(int ms);
    int RowCount();
    bool RowExists(int row);
    void SetCellIn(int col, int row, int32_t color, const QString& text, bool evenHidden);
    void SetStatus(const QString& text);
    bool Exchange(const Request& request, uint8_t* reply, int replySize, qint64* got);
    bool AddressOfRow(int row, uint8_t* address);

    FanLink& link_;
    SerialPort port_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    std::set<int> refusedAddressRows_;  // rows whose address cell shows the error colour
};

class FanLink {
public:
    // `context` is the object whose thread owns the tables (the window);
    // nullptr runs the threads' table calls in the threads themselves.
    FanLink(FanTables& tables, FanShared& shared, QObject* context,
            PortNamer portName = DefaultPortName, FanTiming timing = {});
    ~FanLink();
    FanLink(const FanLink&) = delete;
    FanLink& operator=(const FanLink&) = delete;

    // Starts a thread for every line 1..4 named in the fan table that has
    // none, with the line's COM port taken from the line table.
    void StartLineThreads();
    // Ends every thread and waits for them.
    void StopAll();

    // The thread of a line 1..4; nullptr when it has none.
    TPortThread* LineThread(int line) const;
    int LinesWithThread() const;
    // Sum of ErrorsLastCycle over the lines that have a thread.
    int ErrorTotal() const;

    // Status-bar text from a thread, called in the main thread.
    std::function<void(const QString&)> OnStatus;

    FanTables& Tables() { return tables_; }
    FanShared& Shared() { return shared_; }
    const FanTiming& Timing() const { return timing_; }
    QString PortName(int comNumber) const { return portName_(comNumber); }
    bool Invoke(const std::function<void()>& fn, const std::atomic<bool>& stop) const
    {
        return invoker_.Call(fn, stop);
    }

private:
    friend class TPortThread;
    void Reap();

    FanTables& tables_;
    FanShared& shared_;
    SyncInvoker invoker_;
    PortNamer portName_;
    FanTiming timing_;
    std::array<std::atomic<TPortThread*>, kLineCount> lineThreads_{};
    std::vector<std::unique_ptr<TPortThread>> owned_;
};

}  // namespace vz::fan
