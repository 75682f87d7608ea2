// Starts of a program that finds the user's folder of window claims in the
// temporary folder (no session folder, no home), beside 0, 100,000 and
// 1,000,000 entries of another user there (links to files of theirs,
// under this user's prefix but at no place of it): the first start, which
// makes the folder, and a later one, which finds it. Each start is a new
// process, as a program's is; beside each, the same start in an empty
// temporary folder, and the ratio of the two (the goal: at most 2 at
// 100,000). Where the bench runs as root the entries are another uid's.
// Then a look for a window claimed nowhere: with a session folder, and
// where another user holds every place of the temporary folder (a miss then
// looks through this user's processes for claims kept in them). Last, beside
// 10,000 sleeping processes of another user (root only; the processes may
// be dumped or not, which for root differs: their /proc folders then show
// root), a miss with a session folder, a miss where no folder serves, and a
// claim kept in the program.
#include "platform/presence/presence.h"

#include <QByteArray>
#include <QCoreApplication>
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
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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


// A process that sleeps until it is killed. Its stack is its own, its
// memory its maker's: it costs the system little more than its task.
__attribute__((no_sanitize("address", "undefined"))) int SleepForever(void*)
{
    for (;;)
        ::pause();
    return 0;
}

// `count` sleeping processes of another user, each a process of its own in
// /proc, made by a child that became that user (and may be dumped or not);
// they end when the object goes.
class OtherUsersProcesses {
public:
    OtherUsersProcesses(int count, bool dumpable)
    {
        constexpr size_t kStack = 16 * 1024;
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        maker_ = ::fork();
        if (maker_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0
                || ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0) != 0)
                ::_exit(2);
            auto* stacks = static_cast<char*>(::mmap(nullptr, kStack * size_t(count), PROT_READ | PROT_WRITE,
                                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
            auto* pids = static_cast<pid_t*>(::mmap(nullptr, sizeof(pid_t) * size_t(count), PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (stacks == MAP_FAILED || pids == MAP_FAILED)
                ::_exit(3);
            int made = 0;
            for (; made < count; ++made) {
                pids[made] = ::clone(SleepForever, stacks + kStack * size_t(made + 1), CLONE_VM | SIGCHLD, nullptr);
                if (pids[made] < 0)
                    break;
            }
            const char said = made == count ? 'R' : 'F';
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &said, 1);
            char end = 0;
            [[maybe_unused]] const ssize_t r = ::read(release_[0], &end, 1);
            for (int i = 0; i < made; ++i)
                ::kill(pids[i], SIGKILL);
            for (int i = 0; i < made; ++i)
                ::waitpid(pids[i], nullptr, 0);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char said = 0;
        made_ = maker_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'R';
        ::close(ready[0]);
    }
    ~OtherUsersProcesses()
    {
        ::close(release_[1]);
        if (maker_ > 0)
            ::waitpid(maker_, nullptr, 0);
    }
    bool Made() const { return made_; }

private:
    pid_t maker_ = -1;
    int release_[2] = {-1, -1};
    bool made_ = false;
};

// Beside range(0) processes of another user (range(1): 1 when they may be
// dumped), range(2) = 0: a look for a missing window with a session folder;
// 1: the same where no folder serves; 2: a claim kept in the program there.
void BM_BesideAnotherUsersProcesses(benchmark::State& state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("needs root to start processes as another user");
        return;
    }
    const int count = int(state.range(0));
    const int kind = int(state.range(2));
    OtherUsersProcesses others(count, state.range(1) == 1);
    if (count > 0 && !others.Made()) {
        state.SkipWithError("the other user's processes could not be made");
        return;
    }
    QTemporaryDir session, open;
    ::chmod(QFile::encodeName(session.path()).constData(), 0700);
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);  // serves no claims
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldHome = qgetenv("HOME"), oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", kind == 0 ? QFile::encodeName(session.path()) : QByteArray());
    qputenv("HOME", kind == 0 ? oldHome : QByteArray("/"));
    qputenv("TMPDIR", QFile::encodeName(open.path()));
    if ((kind == 0) == vz::UserRuntimeDir().isEmpty()) {
        state.SkipWithError("the folder is not as the case needs");
    } else if (kind < 2) {
        for (auto _ : state)
            benchmark::DoNotOptimize(vz::WindowExists(QStringLiteral("TFBenchNobodyClaimed")));
    } else {
        // A kept claim's door listens from the thread's event loop.
        static int argc = 1;
        static char name[] = "vz_bench_runtime_dir";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        benchmark::DoNotOptimize(app);
        for (auto _ : state) {
            vz::WindowPresence claim(QStringLiteral("TFBenchKept"));
            if (!claim.Claim() || claim.Notice().isEmpty()) {
                state.SkipWithError("no claim was kept in the program");
                break;
            }
        }
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("HOME", oldHome);
    qputenv("TMPDIR", oldTemp);
    int processes = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        processes += name.toInt() > 0;
    state.counters["processes"] = processes;
}

BENCHMARK(BM_LookForAMissingWindow)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStart)->Arg(0)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart)->Arg(0)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BesideAnotherUsersProcesses)
    ->ArgsProduct({{0, 10000}, {0, 1}, {0, 1, 2}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
