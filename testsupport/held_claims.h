#pragma once
// The window claims a process holds, read from outside as the system shows
// them: its listening sockets in a folder of claims (their paths, from
// /proc/net/unix) and its memory files of claims kept in it.
#include "platform/presence/presence_p.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace vz::testsupport {

// One claim: its class and caption as escaped in claim names.
struct HeldClaim {
    QString classPart;
    QString captionPart;
    bool operator==(const HeldClaim& other) const
    {
        return classPart == other.classPart && captionPart == other.captionPart;
    }
};

// The claim of a class and caption, escaped as in the names.
inline HeldClaim ClaimOf(const QString& className, const QString& caption)
{
    return {presence_impl::EscapeNamePart(className), presence_impl::EscapeNamePart(caption)};
}

// The claims process pid holds now (none when it is gone).
inline QList<HeldClaim> ClaimsHeldBy(qint64 pid)
{
    QList<HeldClaim> held;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    QSet<QByteArray> sockets;
    for (const QString& fd : QDir(fdDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[512];
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + u'/' + fd).constData(), target, sizeof target);
        if (n <= 0 || n >= ssize_t(sizeof target))
            continue;
        const QByteArray link(target, int(n));
        if (link.startsWith("socket:[")) {
            sockets.insert(link.mid(8).chopped(1));
        } else if (link.startsWith("/memfd:vzp-claim-")) {
            // "vzp-claim-<scope>-<class>-<caption>-<stamp>-<door>" (a build
            // that gives its claims no door leaves the last part out)
            const QList<QByteArray> parts = link.mid(7).split(' ').first().split('-');
            if (parts.size() == 6 || parts.size() == 7)
                held.append({QString::fromLatin1(parts[3]), QString::fromLatin1(parts[4])});
        }
    }
    if (sockets.isEmpty())
        return held;
    QFile unix(QStringLiteral("/proc/net/unix"));
    if (!unix.open(QIODevice::ReadOnly))
        return held;
    const uint uid = uint(::geteuid());
    for (const QByteArray& line : unix.readAll().split('\n')) {
        // "Num RefCount Protocol Flags Type St Inode Path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !sockets.contains(fields[6]))
            continue;
        const QString name = QFile::decodeName(fields[7]).section(u'/', -1);
        const presence_impl::ParsedName parsed = presence_impl::ParseServerName(uid, name);
        if (parsed.ok)
            held.append({parsed.classPart, parsed.captionPart});
    }
    return held;
}

} // namespace vz::testsupport
