// A serial port on termios, with the behaviour of a COM port: 8 data bits,
// parity that can change between writes (MARK and SPACE included), purge,
// and reads bounded by a gap between bytes and a total deadline.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace vz {

enum class SerialParity : quint8 { None, Odd, Even, Mark, Space };

enum class SerialStopBits : quint8 { One, Two };

// Time-outs in the sense of a COM port's time-out record. Zero switches a
// limit off.
struct CommTimeouts {
    int readIntervalMs = 0;       // longest gap between two bytes, once the first came
    int readTotalPerByteMs = 0;   // a read may take this per requested byte ...
    int readTotalConstMs = 0;     // ... plus this (both 0: no total limit)
    int writeTotalPerByteMs = 0;  // likewise for a write, until the bytes are sent
    int writeTotalConstMs = 0;
};

enum class SerialError : quint8 {
    None,
    NotFound,     // no such device, or a port name that names none
    Permission,   // the user may not open it
    Busy,         // another program (or port object) has it open
    NotSerial,    // the path is not a serial device
    Unsupported,  // a setting the device refuses (rate, parity)
    NotOpen,
    Timeout,      // fewer bytes than asked moved before the time-outs ran out
    Cancelled,    // Cancel or Close from another thread
    DeviceGone,   // the device went away while open
    Io,           // any other failure of the system
};

// The COM-name map every program shares: section "Ports" of "ComPorts.ini"
// in the Windows folder, one key per mapped port ("COM3=/dev/serial/by-id/
// usb-..."). A COM name without a key keeps /dev/ttyS{n-1}.
inline constexpr const char* kComPortMapFileName = "ComPorts.ini";
inline constexpr const char* kComPortMapSection = "Ports";
QString ComPortMapFile();
// The line to add under [Ports] so that `comName` opens `device`.
QString ComPortMapLine(const QString& comName, const QString& device);

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The device of a port name: "COMn" (n = 1..256, any case, also written
    // "\\.\COMn") is the device the COM-name map gives it, else
    // /dev/ttyS{n-1}; an absolute path is taken as it is. Empty for anything
    // else, and for a COM name the map gives no absolute path.
    static QString DevicePath(const QString& portName);

    // Opens the port for this object alone and puts it into raw mode with
    // the rate, parity, stop bits and time-outs set so far (by default 9600
    // baud, no parity, one stop bit, no time-outs). All or nothing: on
    // failure the port stays closed and ErrorText says why.
    bool Open(const QString& portName);
    // Closes the port. From another thread it first ends a pending read or
    // write (Cancelled) and waits for it to return.
    void Close();
    bool IsOpen() const;
    QString Device() const;  // the device path of the last Open

    // Settings apply at once when the port is open, after the bytes
    // written so far have gone out, and are kept for the next Open. On a
    // pseudo-terminal they are accepted but change nothing on the bytes.
    bool SetBaudRate(int baud);
    bool SetParity(SerialParity parity);
    bool SetStopBits(SerialStopBits stopBits);
    void SetTimeouts(const CommTimeouts& timeouts);
    int BaudRate() const;
    SerialParity Parity() const;
    SerialStopBits StopBits() const;
    CommTimeouts Timeouts() const;

    // Modem lines, best effort: false when the device has no such line
    // (a pseudo-terminal), which is not an error of the port.
    bool SetRts(bool on);
    bool SetDtr(bool on);

    // Drops what waits to be sent and what was received but not read.
    bool Purge();

    // Writes all bytes and waits until they have left, within the write
    // time-outs. Returns the bytes sent; fewer than count with Timeout,
    // Cancelled or a failure in Error (what was not sent is dropped).
    qint64 Write(const void* data, qint64 count);
    qint64 Write(const QByteArray& data);

    // Reads up to count bytes: returns when they are in, when the gap after
    // a byte passes the interval time-out, or when the total time-out runs
    // out, with the bytes read so far. Error is None when count bytes came,
    // Timeout when fewer came, or why the read ended. With no time-outs at
    // all a read waits until count bytes came or Cancel.
    qint64 Read(void* buffer, qint64 count);
    QByteArray Read(qint64 count);

    // Any thread: ends the read or write under way, and makes every later
    // one end at once, until the port is opened again.
    void Cancel();

    SerialError Error() const;
    QString ErrorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vz
