#pragma once
// The ultrasonic wind sensor on a serial port: a reader thread collects the
// frames it sends without pause (STX, "Q,direction,speed,...", ETX and a
// checksum that is not checked) and keeps the last wind speed and direction;
// the status window TFWindSonic shows the port and the last reading.
//
// The reader thread writes the values; the main thread reads them without
// waiting (atomics), so a reader may pair a speed and a direction of two
// successive frames.
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace vz {

class SerialPort;

// Consecutive empty reads after which the data count as lost (about two
// minutes of one-byte reads of at most 80 ms).
inline constexpr int kWindEmptyReadLimit = 1500;
// Name of the reader thread, as the system lists it (at most 15 characters).
inline constexpr char kWindReaderName[] = "WindReader";

// The values a frame leaves behind.
struct WindValues {
    double speed = 0;     // m/s
    double direction = 0; // degrees
    bool valid = false;
};

// Applies the text of one frame (the characters between STX and ETX) to the
// values: a frame that does not begin with "Q" or has no comma after the
// direction changes nothing; else the direction is taken (360 - value below
// 360, else 0; empty gives 0) and the data are valid once the speed field,
// which must end in a comma, was read. A number that cannot be read leaves
// the data invalid.
void ParseWindFrame(const QString& frame, WindValues& values);

class TWindPortThread {
public:
    TWindPortThread();
    ~TWindPortThread();
    TWindPortThread(const TWindPortThread&) = delete;
    TWindPortThread& operator=(const TWindPortThread&) = delete;

    // Closes the port in use, waits OpenDelayMs, opens the port (9600 8N1,
    // the sensor's time-outs) and starts reading. False, with the port
    // closed and the reading stopped, when the port cannot be opened.
    bool OpenPort(const QString& portName);
    // Stops reading and closes the port.
    void ClosePort();

    // The reader runs (is not suspended).
    bool Running() const { return running_.load(); }
    // Reading, the last frame was read and bytes still come.
    bool DataState() const;
    QString StatusText() const;

    double WindSpeed() const { return speed_.load(); }
    double WindDirection() const { return direction_.load(); }
    bool WindDataValid() const { return valid_.load(); }
    QString WindLastError() const;
    QString Frame() const;
    int EmptyReads() const { return emptyReads_.load(); }

    // Wait before an open (the port may still be settling from a close).
    int OpenDelayMs = 500;
    // Empty reads that count as lost data (tests lower it).
    int EmptyReadLimit = kWindEmptyReadLimit;

private:
    void Run();
    void Received(char byte);
    void StopReader();

    std::unique_ptr<SerialPort> port_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<double> speed_{0};
    std::atomic<double> direction_{0};
    std::atomic<bool> valid_{false};
    std::atomic<int> emptyReads_{kWindEmptyReadLimit + 1};
    mutable std::mutex textLock_;
    QString frame_;
    QString lastError_;
};

// The program's one reader (created suspended on first use).
TWindPortThread& WindThread();

// The status window "Датчик ветра WindSonic".
class TFWindSonic : public QWidget {
    Q_OBJECT
public:
    // `thread` defaults to WindThread().
    explicit TFWindSonic(TWindPortThread* thread = nullptr, QWidget* parent = nullptr);
    ~TFWindSonic() override;

    // Puts the port name into CBPortName and opens it as BOpen does.
    void Start(const QString& portName);
    void BOpenClick();
    // The 10 s timer and the activation: time, status and wind, while shown.
    void Timer1Timer();

    QComboBox* CBPortName = nullptr;
    QPushButton* BOpen = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QLabel* Label4 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TWindPortThread& thread_;
};

} // namespace vz
