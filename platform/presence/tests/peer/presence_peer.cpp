// The other program of the presence tests.
//
//   claim <class> <caption>   claims the window, prints "claimed <0|1>" (was
//                             taken), then "message <kind>" for each message;
//                             ends on a close request or when stdin closes
//   post <class> <caption> <kind>   exit 0 when posted, 1 when not
//   exists <class> <caption>        exit 0 when present, 1 when not
//   exists-as-nobody <class> <caption>  the same after dropping root to the
//                             user "nobody" (exit 2 when that fails)
//   companion <class>         claims the window as a companion program does
//                             (the end of the session and of the
//                             demonstration it runs for close it), prints
//                             "claimed", exits 0 when so closed
//   record <file> <args...>   writes the current folder and the arguments,
//                             one per line, to <file> (through a rename)
#include "platform/presence/presence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

int Claim(const QString& className, const QString& caption)
{
    vz::WindowPresence presence(className, caption);
    if (!presence.Claim()) {
        std::fprintf(stderr, "claim failed: %s\n", qPrintable(presence.ErrorText()));
        return 2;
    }
    std::printf("claimed %d\n", presence.WasTaken() ? 1 : 0);
    std::fflush(stdout);

    QObject::connect(&presence, &vz::WindowPresence::MessageReceived, [](vz::WindowMessage m) {
        std::printf("message %d\n", static_cast<int>(m));
        std::fflush(stdout);
        if (m == vz::WindowMessage::Close)
            QCoreApplication::exit(0);
    });
    // The test that started us is gone when our stdin closes.
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&stdinWatch] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            stdinWatch.setEnabled(false);
            QCoreApplication::exit(3);
        }
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(4); });
    return QCoreApplication::exec();
}

int Companion(QCoreApplication& app, const QString& className)
{
    vz::OnTerminationSignals(&app, [] { QCoreApplication::exit(0); });
    vz::WindowPresence presence(className);
    if (!presence.Claim()) {
        std::fprintf(stderr, "claim failed: %s\n", qPrintable(presence.ErrorText()));
        return 2;
    }
    std::printf("claimed\n");
    std::fflush(stdout);
    QObject::connect(&presence, &vz::WindowPresence::MessageReceived, [](vz::WindowMessage m) {
        if (m == vz::WindowMessage::Close)
            QCoreApplication::exit(5);
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(4); });
    return QCoreApplication::exec();
}

int Record(const QString& file, const QStringList& args)
{
    QFile out(file + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    out.write(QDir::currentPath().toUtf8() + '\n');
    for (const QString& a : args)
        out.write(a.toUtf8() + '\n');
    out.close();
    return QFile::rename(out.fileName(), file) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("claim") && a.size() == 4)
        return Claim(a[2], a[3]);
    if (mode == QLatin1String("post") && a.size() == 5)
        return vz::PostWindowMessage(a[2], a[3], static_cast<vz::WindowMessage>(a[4].toInt())) ? 0 : 1;
    if (mode == QLatin1String("exists") && a.size() == 4)
        return vz::WindowExists(a[2], a[3]) ? 0 : 1;
    if (mode == QLatin1String("exists-as-nobody") && a.size() == 4) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        return vz::WindowExists(a[2], a[3]) ? 0 : 1;
    }
    if (mode == QLatin1String("companion") && a.size() == 3)
        return Companion(app, a[2]);
    if (mode == QLatin1String("record") && a.size() >= 3)
        return Record(a[2], a.mid(3));
    std::fprintf(stderr, "usage: see the source\n");
    return 64;
}
