#pragma once
// What a whole-program test tells of the programs it started, so that a
// failure in a clean clone reads from its log alone: what each program
// writes, line by line with its name, as it comes; how each ended (its exit
// code, the signal that ended it, or that it still runs); and the machine's
// load average. A case that fails tells the ends and the load when its
// programs go (StartedPrograms); every case that fails tells the load at its
// first failure, and one that nears its ctest limit tells how long it ran,
// the load and the programs it still runs before ctest kills it without a
// word (CaseWatch, which the test main installs; the limit comes in
// VZ_CASE_LIMIT, seconds, set where the limit is).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vz::testsupport {

// "load average 12.40 9.71 6.02 (1, 5, 15 min) on 8 processors".
inline std::string LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> figures = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
    if (figures.size() < 3)
        return "load average unknown";
    return "load average " + figures.mid(0, 3).join(' ').toStdString() + " (1, 5, 15 min) on "
           + std::to_string(QThread::idealThreadCount()) + " processors";
}

// How the process ended: "exit code 3", "ended by signal 9", "still
// running (pid 123)", or why it never started.
inline std::string HowEnded(const QProcess& p)
{
    if (p.state() != QProcess::NotRunning)
        return "still running (pid " + std::to_string(p.processId()) + ")";
    if (p.error() == QProcess::FailedToStart)
        return "never started: " + p.errorString().toStdString();
    // A process a signal ended has the signal for its code.
    return p.exitStatus() == QProcess::NormalExit ? "exit code " + std::to_string(p.exitCode())
                                                  : "ended by signal " + std::to_string(p.exitCode());
}

// The programs a test starts, each a process kept here under a name: both
// its channels read as they come, kept (Output, Errors) and written to the
// test's error output line by line, marked with the name, so that what a
// program wrote stands in the log even when ctest kills the case. When the
// set goes and the case has failed, it tells how each program ended and the
// load average; then it ends those still running.
class StartedPrograms {
public:
    StartedPrograms() = default;
    ~StartedPrograms()
    {
        End();
        for (Kept& k : kept_)
            QObject::disconnect(k.process.get(), nullptr, nullptr, nullptr);
    }
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;

    // A process for the program `name`, set up and started by the caller:
    // its channels are kept apart (MergedChannels may be set; a forwarded
    // channel is not kept).
    QProcess& Add(const QString& name)
    {
        kept_.push_back(Kept{name, std::make_unique<QProcess>(), {}, {}, {}, {}});
        QProcess* p = kept_.back().process.get();
        const size_t at = kept_.size() - 1;
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, at] { Read(at, QProcess::StandardOutput); });
        QObject::connect(p, &QProcess::readyReadStandardError, p, [this, at] { Read(at, QProcess::StandardError); });
        QObject::connect(p, &QProcess::finished, p, [this, at] {
            Read(at, QProcess::StandardOutput);
            Read(at, QProcess::StandardError);
            EchoRest(kept_[at]);
            Line(kept_[at], "ended: " + HowEnded(*kept_[at].process));
        });
        QObject::connect(p, &QProcess::errorOccurred, p, [this, at](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Line(kept_[at], "never started: " + kept_[at].process->errorString().toStdString());
        });
        return *p;
    }

    // Added and started with `arguments` in `environment`.
    QProcess& Start(const QString& name, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess& p = Add(name);
        p.setProcessEnvironment(environment);
        p.start(program, arguments);
        return p;
    }

    // A test program run again as a child for one case gets what is left of
    // this case's limit less its margin as its own limit, so that its waits
    // end, and it tells, before this case's do.
    static void GiveTheCaseTo(QProcessEnvironment& environment)
    {
        environment.insert(QStringLiteral("VZ_CASE_LIMIT"), QString::number(std::max(1, CaseLeftMs() / 1000)));
    }

    // Waits for such a child (its output kept here) to end: until this
    // case's limit less its margin; one that has printed its verdict
    // ("[  PASSED  ]" or "[  FAILED  ]") is waited for to its end (its exit,
    // the leak check under the sanitizers among it, takes long on a loaded
    // machine), up to the limit itself less a few seconds to tell it. True
    // when it ended.
    bool WaitForChildCase(QProcess& child)
    {
        const auto verdict = [&] {
            const QByteArray out = Output(child) + Errors(child);
            return out.contains("[  PASSED  ]") || out.contains("[  FAILED  ]");
        };
        QDeadlineTimer limit(CaseLeftMs());
        while (child.state() != QProcess::NotRunning && !limit.hasExpired())
            child.waitForFinished(100);
        if (child.state() != QProcess::NotRunning && verdict())
            child.waitForFinished(CaseLeftMs(std::chrono::seconds(3)));
        return child.state() == QProcess::NotRunning;
    }

    // Everything the process has written to its standard output (with its
    // errors where merged), and to its error output, so far.
    QByteArray Output(QProcess& p) { return Of(p, QProcess::StandardOutput); }
    QByteArray Errors(QProcess& p) { return Of(p, QProcess::StandardError); }

    // How each program ended, and the load average.
    std::string Report() const
    {
        std::string r = "programs the case started:\n";
        for (const Kept& k : kept_)
            r += "  " + k.name.toStdString() + ": " + HowEnded(*k.process) + "\n";
        return r + "  " + LoadAverage() + "\n";
    }

    // The report on the test's error output.
    void Tell()
    {
        told_ = true;
        std::fprintf(stderr, "%s", Report().c_str());
        std::fflush(stderr);
    }

    // Tells how the programs stand if the case has failed (once), then ends
    // those still running: asked to close (SIGTERM), killed when they have
    // not within 10 s.
    void End()
    {
        if (::testing::Test::HasFailure() && !told_)
            Tell();
        for (Kept& k : kept_) {
            if (k.process->state() == QProcess::NotRunning)
                continue;
            k.process->terminate();
            if (!k.process->waitForFinished(10000)) {
                k.process->kill();
                k.process->waitForFinished(10000);
            }
        }
    }

private:
    struct Kept {
        QString name;
        std::unique_ptr<QProcess> process;
        QByteArray out, err;         // all it wrote
        QByteArray outLine, errLine; // the part of a line not echoed yet
    };

    QByteArray Of(QProcess& p, QProcess::ProcessChannel channel)
    {
        for (size_t at = 0; at < kept_.size(); ++at) {
            if (kept_[at].process.get() != &p)
                continue;
            Read(at, channel);
            return channel == QProcess::StandardOutput ? kept_[at].out : kept_[at].err;
        }
        ADD_FAILURE() << "a process not started through StartedPrograms";
        return {};
    }

    void Read(size_t at, QProcess::ProcessChannel channel)
    {
        Kept& k = kept_[at];
        const bool out = channel == QProcess::StandardOutput;
        if (!out && k.process->processChannelMode() == QProcess::MergedChannels)
            return;   // it comes with the output
        const QByteArray bytes = out ? k.process->readAllStandardOutput() : k.process->readAllStandardError();
        if (bytes.isEmpty())
            return;
        (out ? k.out : k.err) += bytes;
        QByteArray& pending = out ? k.outLine : k.errLine;
        pending += bytes;
        Echo(k, pending, false);
    }

    // Writes the whole lines of `pending` (all of it at the end) and keeps
    // the rest.
    void Echo(Kept& k, QByteArray& pending, bool all)
    {
        int from = 0;
        for (int nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', from)) {
            Line(k, pending.mid(from, nl - from).toStdString());
            from = nl + 1;
        }
        pending.remove(0, from);
        if (all && !pending.isEmpty()) {
            Line(k, pending.toStdString());
            pending.clear();
        }
    }
    void EchoRest(Kept& k)
    {
        Echo(k, k.outLine, true);
        Echo(k, k.errLine, true);
    }

    static void Line(const Kept& k, const std::string& text)
    {
        std::fprintf(stderr, "[%s] %s\n", k.name.toUtf8().constData(), text.c_str());
        std::fflush(stderr);
    }

    std::vector<Kept> kept_;
    bool told_ = false;
};

// Installed by the test main: the load average at a case's first failure,
// and, when the case still runs at nine tenths of its ctest limit
// (VZ_CASE_LIMIT seconds), how long it ran, the load and its child
// processes, since ctest kills a case at its limit without a word.
class CaseWatch : public ::testing::EmptyTestEventListener {
public:
    CaseWatch()
    {
        const int limit = qEnvironmentVariableIntValue("VZ_CASE_LIMIT");
        if (limit <= 0)
            return;
        watch_ = std::thread([this, limit] {
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_.wait_for(lock, std::chrono::milliseconds(limit * 900), [this] { return done_; }))
                return;
            const auto ran = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            std::fprintf(stderr, "the case still runs after %lld s of its ctest limit of %d s; %s; its programs: %s\n",
                         static_cast<long long>(ran.count()), limit, LoadAverage().c_str(), Children().c_str());
            std::fflush(stderr);
        });
    }
    ~CaseWatch() override { Stop(); }

    void OnTestProgramEnd(const ::testing::UnitTest&) override { Stop(); }
    // The first case's clock runs from the program's start (ctest's limit
    // does); each later case of a run by hand has a clock of its own.
    void OnTestStart(const ::testing::TestInfo&) override
    {
        told_ = false;
        if (cases_++ > 0)
            CaseStarted() = std::chrono::steady_clock::now();
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (told_ || !result.failed())
            return;
        told_ = true;
        std::fprintf(stderr, "at the case's first failure: %s\n", LoadAverage().c_str());
        std::fflush(stderr);
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (watch_.joinable())
            watch_.join();
    }

public:
    // "Vizirad (pid 123, state S)" for each child of this process, or
    // "none".
    static std::string Children()
    {
        QStringList found;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& pid : children.readAll().simplified().split(' ')) {
                if (pid.isEmpty())
                    continue;
                QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
                const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
                const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
                if (open < 0 || close < open)
                    continue;
                found << QStringLiteral("%1 (pid %2, state %3)")
                             .arg(QString::fromUtf8(line.mid(open + 1, close - open - 1)), QString::fromLatin1(pid),
                                  QString::fromLatin1(line.mid(close + 2, 1)));
            }
        }
        return found.isEmpty() ? std::string("none") : found.join(QStringLiteral(", ")).toStdString();
    }

private:
    bool told_ = false;
    int cases_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

} // namespace vz::testsupport
