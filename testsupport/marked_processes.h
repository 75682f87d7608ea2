#pragma once
// The programs a test's subject started, found by a mark in their
// environment (a variable the test gave the subject and that its children
// inherit), so that none outlives the test.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>

#include <signal.h>
#include <sys/types.h>

namespace vz::testsupport {

// The running processes whose environment holds `entry` ("NAME=value"):
// program name by process id. One that has ended but is not yet reaped
// runs no more and is left out.
inline std::map<qint64, QString> MarkedProcesses(const QByteArray& entry)
{
    std::map<qint64, QString> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        if (!number || !environ.open(QIODevice::ReadOnly))
            continue;
        if (!environ.readAll().split('\0').contains(entry))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            if (line.mid(line.lastIndexOf(')') + 2, 1) == "Z")
                continue;
        }
        found[pid] = QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(name)).symLinkTarget()).fileName();
    }
    return found;
}

// Kills every running process whose environment holds `entry`: the ones
// it found, as "name (id)".
inline QStringList KillMarkedProcesses(const QByteArray& entry)
{
    QStringList killed;
    for (const auto& [pid, program] : MarkedProcesses(entry)) {
        killed << QStringLiteral("%1 (%2)").arg(program).arg(pid);
        ::kill(pid_t(pid), SIGKILL);
    }
    return killed;
}

} // namespace vz::testsupport
