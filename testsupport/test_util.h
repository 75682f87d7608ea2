#pragma once
// Helpers shared by the test programs.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vz::testsupport {

// The case's ctest limit in seconds (VZ_CASE_LIMIT, set where the limit is
// set; two minutes where none is), and the moment the case started (the
// test main sets it when each case starts).
inline int CaseLimitSeconds()
{
    const int limit = qEnvironmentVariableIntValue("VZ_CASE_LIMIT");
    return limit > 0 ? limit : 120;
}
inline std::chrono::steady_clock::time_point& CaseStarted()
{
    static std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    return started;
}

// What a case keeps of its limit to report a wait that failed and to end
// the programs it started: a tenth of the limit, at least 15 s.
inline std::chrono::milliseconds CaseMargin()
{
    return std::chrono::milliseconds(std::max(15000, CaseLimitSeconds() * 100));
}

// The milliseconds left until the case's limit less `margin` (at least 1):
// the bound of every long wait of a whole-program test, which so follows
// the limit the machine's load was given instead of a fixed number.
inline int CaseLeftMs(std::chrono::milliseconds margin)
{
    const auto end = CaseStarted() + std::chrono::seconds(CaseLimitSeconds()) - margin;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return int(std::clamp<long long>(left.count(), 1, 24LL * 3600 * 1000));
}
inline int CaseLeftMs() { return CaseLeftMs(CaseMargin()); }

// A share of the case's limit for one of `parts` waits in a row: nine
// tenths of the limit split in `parts`, so that a wait that runs out fails
// and tells before ctest kills the case.
inline int CaseShareMs(int parts = 1)
{
    return CaseLimitSeconds() * 900 / std::max(parts, 1);
}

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

// Waits until `done` holds without running the event loop: what other
// threads queue for this one stays queued meanwhile. For `done` set by
// another thread alone.
inline bool WaitOffLoop(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// WaitUntil with room for a peer process on a loaded machine under the
// sanitizers: until the case's limit less its margin.
inline bool WaitLong(const std::function<bool()>& done) { return WaitUntil(done, CaseLeftMs()); }

// Restores an environment variable when the scope ends; given a value, sets
// it for the scope (a null value unsets it).
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    EnvGuard(const char* name, const QByteArray& value) : EnvGuard(name)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Window claims of a test go to a folder of their own, so programs and
// tests running beside it neither see them nor are seen.
// The folder is the user's runtime folder (mode 0700, as the claims need).
class PrivatePresence {
public:
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    EnvGuard env_{"XDG_RUNTIME_DIR", QFile::encodeName(dir_.path())};
};

// No folder serves for window claims while this lives: the session folder,
// the home and the temporary folder are ones other users may change.
class NoPrivateFolder {
public:
    NoPrivateFolder()
    {
        for (const char* sub : {"run", "home", "tmp"})
            QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(dir_.filePath(QStringLiteral("home")), QFileDevice::Permissions(0x7775));
        QFile::setPermissions(dir_.filePath(QStringLiteral("tmp")), QFileDevice::Permissions(0x7777));
    }

private:
    QTemporaryDir dir_;
    EnvGuard run_{"XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("run")))};
    EnvGuard home_{"HOME", QFile::encodeName(dir_.filePath(QStringLiteral("home")))};
    EnvGuard tmp_{"TMPDIR", QFile::encodeName(dir_.filePath(QStringLiteral("tmp")))};
};

} // namespace vz::testsupport
