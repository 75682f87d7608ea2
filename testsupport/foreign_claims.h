#pragma once
// Memory files named as this user's claims kept in a program, held by a
// process of another local user, as one could make to pass for this user's
// program.
#include "testsupport/foreign_holder.h"

#include <QByteArray>
#include <QByteArrayList>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace vz::testsupport {

// The name a memory file's descriptor link shows ("/memfd:<name> (deleted)"),
// without its frame; empty for anything else.
inline QByteArray MemoryFileNameAt(const QByteArray& link)
{
    char target[512];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0 || n >= ssize_t(sizeof target))
        return {};
    QByteArray name(target, int(n));
    if (!name.startsWith("/memfd:"))
        return {};
    name = name.mid(7);
    return name.endsWith(" (deleted)") ? name.chopped(10) : name;
}

// The name with its last part (a claim's stamp) put as `stamp`: a claim
// older than any the user makes.
inline QByteArray WithStamp(const QByteArray& name, const QByteArray& stamp)
{
    return name.left(name.lastIndexOf('-') + 1) + stamp;
}

// Holds memory files of the given names from a child process that runs as
// `user` (the test runs as root) and may not be dumped, as a program that
// changed its uid cannot be: root may read its descriptors, and its /proc
// folder shows root as its owner. Until the object goes.
class ForeignClaimHolder {
public:
    ForeignClaimHolder(const QByteArrayList& names, uid_t user, bool dumpable = false)
        : ForeignClaimHolder(Raw{RawNames(names)}, user, dumpable)
    {
    }

    bool Held() const { return holder_.Held(); }
    pid_t Pid() const { return holder_.Pid(); }

private:
    // Every name ready before the fork: the child of a program with threads
    // may not allocate.
    static std::vector<const char*> RawNames(const QByteArrayList& names)
    {
        std::vector<const char*> raw;
        for (const QByteArray& name : names)
            raw.push_back(name.constData());
        return raw;
    }

    struct Raw {
        std::vector<const char*> names;
    };
    ForeignClaimHolder(const Raw& raw, uid_t user, bool dumpable)
        : holder_([&raw, user, dumpable] {
              if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
                  return 2;
              if (::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0) != 0)
                  return 3;
              for (const char* name : raw.names) {
                  if (::memfd_create(name, 0) < 0)
                      return 4;
              }
              return 0;
          })
    {
    }

    ForeignHolder holder_;
};

} // namespace vz::testsupport
