#include "vizirad/app/demo_reaper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <map>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::demo {

namespace {

// How long the children ended by SIGKILL get to go on a busy machine.
constexpr qint64 kKilledMs = 5000;

// The parent and state of process `pid` from /proc/<pid>/stat; false when
// it is gone. The name in parentheses may hold blanks and parentheses: the
// fields follow the last ')'.
bool ParentOf(const QString& pid, pid_t* parent, char* state)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    bool ok = false;
    *state = fields[0][0];
    *parent = pid_t(fields[1].toLongLong(&ok));
    return ok;
}

// Reaps the child when it has ended; true then (or when it is not ours).
bool Reaped(pid_t pid)
{
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || r < 0;
}

} // namespace

bool AdoptDescendants() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        pid_t parent = 0;
        char state = 0;
        if (number && pid != self && ParentOf(entry, &parent, &state) && parent == self)
            children.push_back(pid);
    }
    return children;
}

int EndChildren(int graceMs)
{
    std::map<pid_t, qint64> asked; // child → when it was asked to end
    QElapsedTimer clock;
    clock.start();
    while (true) {
        std::vector<pid_t> left;
        for (pid_t pid : Children())
            if (!Reaped(pid))
                left.push_back(pid);
        if (left.empty() || clock.elapsed() > qint64(graceMs) + kKilledMs)
            break;
        for (pid_t pid : left) {
            const auto it = asked.find(pid);
            if (it == asked.end()) {
                asked.emplace(pid, clock.elapsed());
                ::kill(pid, SIGTERM);
            } else if (clock.elapsed() - it->second > graceMs) {
                ::kill(pid, SIGKILL);
            }
        }
        QThread::msleep(50);
    }
    return int(asked.size());
}

} // namespace vz::demo
