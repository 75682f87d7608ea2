#pragma once
// A disk busy with others' writes, for the programs a test starts: the
// library of tools/diskhold, preloaded into them, holds each of their waits
// for the disk (fdatasync, fsync) while the test holds the disk, and each
// held wait is said on the program's error output with the file it was for.
//
//   HeldDisk disk;
//   disk.PreloadInto(env);   // the program's environment
//   disk.Hold();             // ... start, stop
//   disk.Release();          // what waited goes on
//   HeldDisk::FilesWaitedFor(programs.Errors(p))
//   disk.ClaimThenStop(programs, p, claimed, parts) // the usual round
#include "testsupport/started_programs.h"
#include "testsupport/test_util.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <signal.h>

namespace vz::testsupport {

// How a program started on a held disk went: whether it made its claim and
// its stop ended it while the disk was held, and the files it waited for.
struct HeldStop {
    bool claimed = false;
    bool endedWhileHeld = false;
    bool ended = false; // at all, once the disk answered again
    QStringList waited;
};

class HeldDisk {
public:
    HeldDisk() = default;
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    ~HeldDisk() { Release(); }

    static QString Library() { return QStringLiteral(VZ_BINARY_DIR "/lib/libvz_disk_hold.so"); }
    static bool Built() { return QFileInfo::exists(Library()); }

    // A program started with env waits on this disk.
    void PreloadInto(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), Library());
        env.insert(QStringLiteral("VZ_DISK_HELD"), Flag());
        // The library comes before the sanitizers' runtime of a test build.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }

    // From now on every wait for the disk of such a program is held.
    bool Hold()
    {
        QFile flag(Flag());
        return flag.open(QIODevice::WriteOnly);
    }

    // The disk answers again: what waited goes on.
    void Release() { QFile::remove(Flag()); }

    // The round of a program `p` started on this held disk: waits until
    // `claimed` holds, stops it as the end of the session does and waits
    // for its end; then lets the disk go and waits again (each wait a
    // 1/`parts` share of the case's limit).
    HeldStop ClaimThenStop(StartedPrograms& programs, QProcess& p, const std::function<bool()>& claimed, int parts)
    {
        HeldStop run;
        const auto over = [&] { return p.state() == QProcess::NotRunning; };
        run.claimed = WaitUntil(claimed, CaseShareMs(parts));
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        run.endedWhileHeld = WaitUntil(over, CaseShareMs(parts));
        Release();
        run.ended = WaitUntil(over, CaseShareMs(parts));
        run.waited = FilesWaitedFor(programs.Errors(p));
        return run;
    }

    // The files whose waits for the disk were held, as a program's error
    // output says them ("disk held: <call> of <file> in process <pid>").
    static QStringList FilesWaitedFor(const QByteArray& errors)
    {
        QStringList files;
        for (const QByteArray& line : errors.split('\n')) {
            const qsizetype of = line.indexOf(" of ");
            const qsizetype in = line.lastIndexOf(" in process ");
            if (line.startsWith("disk held: ") && of > 0 && in > of)
                files << QFile::decodeName(line.mid(of + 4, in - of - 4));
        }
        return files;
    }

private:
    QString Flag() const { return dir_.filePath(QStringLiteral("disk-held")); }

    QTemporaryDir dir_;
};

} // namespace vz::testsupport
