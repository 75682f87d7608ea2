#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), no TCP, one screen (800x600 unless asked otherwise); ended
// when the object goes.
#include "testsupport/started_programs.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vz::testsupport {

class XvfbDisplay {
public:
    XvfbDisplay() : server_(QStandardPaths::findExecutable(QStringLiteral("Xvfb"))) {}
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether Xvfb is installed.
    bool Installed() const { return !server_.isEmpty(); }

    // Starts the server with a screen of `width` x `height` and reads the
    // display number it reports; false when it does not start (Name() is
    // then empty too).
    bool Start(int width = 800, int height = 600)
    {
        process_.start(server_, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("%1x%2x24").arg(width).arg(height)});
        if (!process_.waitForStarted(CaseLeftMs()))
            return false;
        // Its number comes once it serves, which a loaded machine delays.
        QDeadlineTimer limit(CaseLeftMs());
        while (!programs_.Output(process_).contains('\n') && !limit.hasExpired())
            process_.waitForReadyRead(int(std::max<qint64>(limit.remainingTime(), 1)));
        number_ = programs_.Output(process_).trimmed();
        return true;
    }

    // The display's name, ":N"; empty when the server gave no number.
    QByteArray Name() const { return number_.isEmpty() ? QByteArray() : ':' + number_; }

    // The server's process id (0 when it does not run).
    qint64 Pid() const { return process_.processId(); }

    void Stop() { programs_.End(); }

private:
    QString server_;
    StartedPrograms programs_;
    QProcess& process_ = programs_.Add(QStringLiteral("Xvfb"));
    QByteArray number_;
};

}  // namespace vz::testsupport
