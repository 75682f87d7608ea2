#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), no TCP, one 800x600 screen; ended when the object goes.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vz::testsupport {

class XvfbDisplay {
public:
    XvfbDisplay() : server_(QStandardPaths::findExecutable(QStringLiteral("Xvfb"))) {}
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether Xvfb is installed.
    bool Installed() const { return !server_.isEmpty(); }

    // Starts the server and reads the display number it reports; false when
    // it does not start (Name() is then empty too).
    bool Start()
    {
        process_.start(server_, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("800x600x24")});
        if (!process_.waitForStarted())
            return false;
        QByteArray number;
        while (!number.contains('\n') && process_.waitForReadyRead(10000))
            number += process_.readAllStandardOutput();
        number_ = number.trimmed();
        return true;
    }

    // The display's name, ":N"; empty when the server gave no number.
    QByteArray Name() const { return number_.isEmpty() ? QByteArray() : ':' + number_; }

    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    QString server_;
    QProcess process_;
    QByteArray number_;
};

}  // namespace vz::testsupport
