#pragma once
// The controller simulator run as a process of its own, for tests that
// reach it the way the program does: over TCP loopback or a terminal.
#include "testsupport/started_programs.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vz::testsupport {

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    // Starts at once; see Start.
    explicit SimulatorProcess(const QStringList& arguments) { Start(arguments); }
    ~SimulatorProcess() { Stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

#ifdef VZ_BINARY_DIR
    static QString Program() { return QStringLiteral(VZ_BINARY_DIR "/bin/ctlsim"); }
    static bool Built() { return QFileInfo(Program()).isExecutable(); }
#endif

    // Starts the simulator and waits until it has printed one line for each
    // endpoint it was asked for ("tcp <net> <address>", "pty <path>").
    // False when it did not; Errors() then says why.
    bool Start(const QStringList& arguments)
    {
        Stop();
        lines_.clear();
        failure_.clear();
#ifdef VZ_BINARY_DIR
        process_.setProgram(Program());
#endif
        process_.setArguments(arguments);
        const qsizetype earlier = programs_.Output(process_).size();   // a run before this one
        process_.start();
        if (!process_.waitForStarted(CaseLeftMs())) {
            failure_ = process_.errorString();
            return false;
        }
        const auto expected = arguments.count(QStringLiteral("--tcp")) + arguments.count(QStringLiteral("--pty"));
        // Its lines come once it serves, which a loaded machine delays.
        QDeadlineTimer deadline(CaseLeftMs());
        while (!deadline.hasExpired()) {
            lines_ = QString::fromUtf8(programs_.Output(process_).mid(earlier)).split(u'\n');
            lines_.removeLast();   // a line not ended yet, or nothing after the last
            for (QString& l : lines_)
                l = l.trimmed();
            if (lines_.size() >= expected || process_.state() == QProcess::NotRunning)
                break;
            process_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        if (lines_.size() < expected) {
            failure_ = QStringLiteral("the simulator printed only: ") + lines_.join(u'|');
            return false;
        }
        return true;
    }

    // "127.0.0.1:port" of controller net `net`, "" when it has none.
    QString Tcp(int net) const
    {
        const QString prefix = QStringLiteral("tcp %1 ").arg(net);
        for (const QString& l : lines_)
            if (l.startsWith(prefix))
                return l.mid(prefix.size());
        return {};
    }
    // The terminal the simulator serves, "" when it has none.
    QString Pty() const
    {
        for (const QString& l : lines_)
            if (l.startsWith(QStringLiteral("pty ")))
                return l.mid(4);
        return {};
    }
    // Why Start failed, and what the simulator wrote to its error output.
    QString Errors()
    {
        return failure_ + QString::fromUtf8(programs_.Errors(process_));
    }

    void Stop() { programs_.End(); }

private:
    StartedPrograms programs_;
    QProcess& process_ = programs_.Add(QStringLiteral("ctlsim"));
    QStringList lines_;
    QString failure_;
};

} // namespace vz::testsupport
