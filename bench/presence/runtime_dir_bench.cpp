// Starts of a program that finds the user's folder of window claims in the
// temporary folder (no session folder, no home), beside 0, 100,000 and
// 1,000,000 entries of another user there (links to files of theirs,
// under this user's prefix but at no place of it): the first start, which
// makes the folder, and a later one, which finds it. Each start is a new
// process, as a program's is; beside each, the same start in an empty
// temporary folder, and the ratio of the two (the goal: at most 2 at
// 100,000). Where the bench runs as root the entries are another uid's.
// Then a look for a window claimed nowhere (a miss also looks through this
// user's processes for claims kept in them): with a session folder, and
// where another user holds every place of the temporary folder.
#include "platform/presence/presence.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOther = 65534;
constexpr int kLinksAFile = 50000;

// A temporary folder of its own (sticky, open to all, as /tmp is).
struct TempFolder {
    QTemporaryDir base;
    QByteArray path;

    TempFolder()
    {
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        path = QFile::encodeName(base.filePath(QStringLiteral("temp")));
        ::mkdir(path.constData(), 01777);
        ::chmod(path.constData(), 01777);
    }

    // Removes what this user's starts made there.
    void ForgetOwn() const
    {
        const QByteArray prefix = "vizirad-run-" + QByteArray::number(::geteuid()) + '-';
        for (int place = 0; place < 4; ++place) {
            const QByteArray dir = path + '/' + prefix + QByteArray::number(place);
            ::unlink((dir + "/meeting-place").constData());
            ::rmdir(dir.constData());
        }
    }
};

// Makes `count` entries of another user (of this one where not root).
bool Fill(const QByteArray& temp, int count)
{
    const QByteArray prefix = temp + "/vizirad-run-" + QByteArray::number(::geteuid()) + "-x";
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0))
            ::_exit(2);
        char file[4096];
        char name[4096];
        for (int i = 0; i < count; ++i) {
            // A file takes a limited number of links: a new one now and then.
            if (i % kLinksAFile == 0) {
                std::snprintf(file, sizeof file, "%s/theirs-%d", temp.constData(), i / kLinksAFile);
                const int fd = ::open(file, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0)
                    ::_exit(3);
                ::close(fd);
            }
            std::snprintf(name, sizeof name, "%s%d", prefix.constData(), i);
            if (::link(file, name) != 0)
                ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Empty(const QByteArray& temp, int count)
{
    const QByteArray prefix = temp + "/vizirad-run-" + QByteArray::number(::geteuid()) + "-x";
    char name[4096];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%s%d", prefix.constData(), i);
        ::unlink(name);
        if (i % kLinksAFile == 0) {
            std::snprintf(name, sizeof name, "%s/theirs-%d", temp.constData(), i / kLinksAFile);
            ::unlink(name);
        }
    }
}

// Seconds a new process takes to find the folder in temp; negative when it
// finds none.
double Start(const QByteArray& temp)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::setenv("XDG_RUNTIME_DIR", "", 1);
        ::setenv("HOME", "/", 1);
        ::setenv("TMPDIR", temp.constData(), 1);
        // What every Qt program has done before it looks: not counted.
        const QString tempPath = QDir::tempPath();
        const auto start = std::chrono::steady_clock::now();
        const bool found = !tempPath.isEmpty() && !vz::UserRuntimeDir().isEmpty();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double said = found ? seconds : -1;
        ::_exit(::write(out[1], &said, sizeof said) == sizeof said ? 0 : 3);
    }
    ::close(out[1]);
    double seconds = -1;
    if (child < 0 || ::read(out[0], &seconds, sizeof seconds) != sizeof seconds)
        seconds = -1;
    ::close(out[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return seconds;
}

void Starts(benchmark::State& state, bool first)
{
    const int count = int(state.range(0));
    TempFolder empty, full;
    if (!Fill(full.path, count)) {
        state.SkipWithError("the other user's entries could not be made");
        return;
    }
    double emptyTotal = 0, fullTotal = 0;
    for (auto _ : state) {
        if (first) {
            empty.ForgetOwn();
            full.ForgetOwn();
        } else {
            Start(empty.path);
            Start(full.path);
        }
        const double e = Start(empty.path);
        const double f = Start(full.path);
        if (e < 0 || f < 0) {
            state.SkipWithError("no folder was found");
            break;
        }
        emptyTotal += e;
        fullTotal += f;
        state.SetIterationTime(f);
    }
    empty.ForgetOwn();
    full.ForgetOwn();
    Empty(full.path, count);
    if (state.iterations() > 0 && emptyTotal > 0) {
        state.counters["empty_ms"] = emptyTotal * 1000 / double(state.iterations());
        state.counters["ratio"] = fullTotal / emptyTotal;
    }
}

void BM_FirstStart(benchmark::State& state)
{
    Starts(state, true);
}

void BM_LaterStart(benchmark::State& state)
{
    Starts(state, false);
}

// Looks for a window of a class nobody claimed: kind 0 with a private
// session folder, kind 1 with no session folder or home and every place of
// the temporary folder taken by another user (root only).
void BM_LookForAMissingWindow(benchmark::State& state)
{
    const bool held = state.range(0) == 1;
    TempFolder temp;
    QTemporaryDir session;
    ::chmod(QFile::encodeName(session.path()).constData(), 0700);
    if (held) {
        if (::geteuid() != 0) {
            state.SkipWithError("needs root to take the places as another user");
            return;
        }
        const QByteArray prefix = temp.path + "/vizirad-run-" + QByteArray::number(::geteuid()) + '-';
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(2);
            const QByteArray file = temp.path + "/theirs";
            const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
                ::_exit(3);
            ::close(fd);
            for (int place = 0; place < (1 << 14); ++place) {
                if (::link(file.constData(), (prefix + QByteArray::number(place)).constData()) != 0)
                    ::_exit(4);
            }
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the places could not be taken");
            return;
        }
    }
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldHome = qgetenv("HOME"), oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", held ? QByteArray() : QFile::encodeName(session.path()));
    qputenv("HOME", held ? QByteArray("/") : oldHome);
    qputenv("TMPDIR", temp.path);
    if (held != vz::UserRuntimeDir().isEmpty()) {
        state.SkipWithError("the folder is not as the case needs");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(vz::WindowExists(QStringLiteral("TFBenchNobodyClaimed")));
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("HOME", oldHome);
    qputenv("TMPDIR", oldTemp);
    int processes = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        processes += QFileInfo(QStringLiteral("/proc/") + name).ownerId() == ::geteuid();
    state.counters["processes"] = processes;
}

BENCHMARK(BM_LookForAMissingWindow)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStart)->Arg(0)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart)->Arg(0)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
