#pragma once
// Helpers shared by the test programs.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vz::testsupport {

// Runs the event loop (so calls of worker threads into this thread are
// served) until `done` holds; false when it does not within `limitMs`.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// WaitUntil with room for a peer process on a loaded machine under the
// sanitizers.
inline bool WaitLong(const std::function<bool()>& done) { return WaitUntil(done, 60000); }

// Window claims of a test go to a folder of their own, so programs and
// tests running beside it neither see them nor are seen.
class PrivatePresence {
public:
    PrivatePresence() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toUtf8()); }
    ~PrivatePresence() { qputenv("TMPDIR", old_); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

} // namespace vz::testsupport
