#pragma once
// Starts the local FTP server of the tests (pyftpdlib on 127.0.0.1, a free
// port, a temporary root folder) and stops it when it goes out of scope.
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz::nimbra::test {

class LocalFtpServer {
public:
    struct Options {
        QString user = QStringLiteral("cloud");
        QString password = QStringLiteral("s3cret-pw");
        int rate = 0;          // bytes per second each way; 0 = no limit
        bool noMlsd = false;   // refuse MLSD, so clients fall back to LIST
        int fileRate = 0;      // bytes per second of file downloads alone; 0 = no limit
        // Files listed and served under another name: on disk -> as shown.
        QList<QPair<QString, QString>> aliases;
        QString journal;       // receives "RETR <name>" for each download asked for
        // While this file exists, each file download stops after its first
        // 4096 bytes ("HELD <name>" in the journal) until the file is gone.
        QString hold;
    };

    LocalFtpServer() : LocalFtpServer(Options{}) {}
    explicit LocalFtpServer(const Options& options) : options_(options)
    {
        // Debian's interpreter has pyftpdlib; another python3 first on PATH
        // may not.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        QStringList args{QStringLiteral(VZ_SOURCE_DIR "/cloudviewer/core/tests/local_ftp_server.py"),
                         QStringLiteral("--root"), root_.path(),
                         QStringLiteral("--user"), options.user,
                         QStringLiteral("--password"), options.password,
                         QStringLiteral("--rate"), QString::number(options.rate)};
        if (options.noMlsd)
            args << QStringLiteral("--no-mlsd");
        if (options.fileRate)
            args << QStringLiteral("--file-rate") << QString::number(options.fileRate);
        for (const auto& [disk, shown] : options.aliases)
            args << QStringLiteral("--alias") << disk + u'=' + shown;
        if (!options.journal.isEmpty())
            args << QStringLiteral("--journal") << options.journal;
        if (!options.hold.isEmpty())
            args << QStringLiteral("--hold") << options.hold;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(python, args);
        if (!process_.waitForStarted(20000)) {
            error_ = QStringLiteral("cannot start %1: %2").arg(python, process_.errorString());
            return;
        }
        while (!process_.canReadLine() && process_.state() == QProcess::Running)
            process_.waitForReadyRead(20000);
        const QString first = QString::fromUtf8(process_.readLine()).trimmed();
        bool ok = false;
        port_ = first.toInt(&ok);
        if (!ok || port_ <= 0)
            error_ = QStringLiteral("the FTP server did not start: %1").arg(first);
    }

    ~LocalFtpServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();   // the server ends when its input closes
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    bool Ok() const { return error_.isEmpty(); }
    QString Error() const { return error_; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString Root() const { return root_.path(); }
    const Options& Opts() const { return options_; }

private:
    Options options_;
    QTemporaryDir root_;
    QProcess process_;
    QString error_;
    int port_ = 0;
};

} // namespace vz::nimbra::test
