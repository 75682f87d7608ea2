// Internals of presence.cpp that the tests check: how a claim is named.
#pragma once

#include <QByteArray>
#include <QString>

namespace vz::presence_impl {

// Claims older than this many instances of one class and caption are not
// looked for; a program that needs more windows of one kind is broken.
inline constexpr int kMaxInstances = 64;

// An escaped name part longer than this is replaced by a hash, so that
// names stay short (a path longer than a socket address holds is reached
// through its folder's descriptor, see local_socket.h).
inline constexpr int kMaxReadablePart = 24;

// A frame is "VZP" and one kind byte.
inline constexpr int kFrameSize = 4;

// One part of a socket name: ASCII letters and digits as they are, every
// other byte of the UTF-8 text as "_" and two upper-case hex digits; a
// result longer than kMaxReadablePart becomes "_h" and 16 hex digits of the
// text's SHA-256. The result never holds "-", "/", "." or wildcards, and two
// different texts never give the same readable part.
QString EscapeNamePart(const QString& text);

// "vzp-<uid>-": the common start of every claim of one user.
QString NamePrefix(uint uid);

// "vzp-<uid>-<class>-<caption>-<instance>", the parts escaped.
QString ServerName(uint uid, const QString& className, const QString& caption, int instance);

struct ParsedName {
    bool ok = false;
    QString classPart;    // escaped
    QString captionPart;  // escaped; empty for a window without caption
    int instance = -1;
};

// What a "system.posix_acl_access" or "system.posix_acl_default" value
// holds: only the entries the mode shows, more (a named user or group, a
// mask), or nothing readable.
enum class AclKind { ModeOnly, Extended, Unreadable };
AclKind ClassifyAcl(const QByteArray& value);

// Splits a socket name of the given user back into its parts.
ParsedName ParseServerName(uint uid, const QString& name);

}  // namespace vz::presence_impl
