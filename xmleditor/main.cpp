// qxEd: the XML and text editor. A start with a file and "nw" while an
// editor already runs hands the file over to that editor and ends.
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_foreground.h"
#include "xmleditor/ui/ui_instance.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"

#include "platform/paths/file_replace.h"
#include "platform/presence/presence.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <memory>

int main(int argc, char** argv)
{
    using namespace vz::qxed;
    using vz::OnTerminationSignals;
    QStringList all;
    for (int i = 0; i < argc; ++i)
        all.append(QString::fromLocal8Bit(argv[i]));
    // The launch's startup id, kept from the windowing system's plugin,
    // which would report the launch over unquoted when a window shows.
    const QByteArray startupId = TakeStartupId();
    const QStringList args = all.mid(1);

    int result = 0;
    {
        // The hand-over path needs no display: decide it before any window.
        // Nothing made here outlives this application: the hand-over server
        // belongs under the one that runs the event loop.
        EditorInstance probe;
        probe.AcquireInstanceMutex();
        if (!probe.OwnsMutex() && HandOverRequested(args)) {
            // Windows only where there is a display: the notice below.
            const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                                 || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
            // The launch's startup id goes to the holder with the request,
            // which reports the launch over; the notice below does not.
            std::unique_ptr<QCoreApplication> app = display ? std::make_unique<QApplication>(argc, argv)
                                                            : std::make_unique<QCoreApplication>(argc, argv);
            if (!startupId.isEmpty())
                qputenv("DESKTOP_STARTUP_ID", startupId);
            // The running editor took the file but has not opened it after
            // a few seconds (it hangs, or is busy): the user is told, and the
            // file still opens when it answers.
            std::unique_ptr<QMessageBox> notice;
            bool told = false;
            const auto waiting = [&] {
                if (!told) {
                    told = true;
                    const QString text = QStringLiteral("The running qxEd has taken over \"%1\" but has not opened "
                                                        "it yet. It opens it as soon as it answers; this notice "
                                                        "closes then.")
                                             .arg(args.value(0));
                    if (display) {
                        notice = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("qxEd"), text,
                                                               QMessageBox::Close);
                        notice->setModal(false);
                        // Closed, it only hides: it stays this code's to free,
                        // and closing the only window ends no loop.
                        notice->setAttribute(Qt::WA_DeleteOnClose, false);
                        QApplication::setQuitOnLastWindowClosed(false);
                        notice->show();
                    } else {
                        qWarning("qxEd: %s", qUtf8Printable(text));
                    }
                }
                // The user's input goes to the notice alone, the only window
                // here, so that its Close works; closing it only hides it
                // (above), and no slot, timer or other window waits on this
                // loop: the events handed out free nothing this code holds.
                QCoreApplication::processEvents();
            };
            const bool handedOver = probe.HandOver(HandOverCommandLine(all, QDir::currentPath()), 5000, waiting);
            notice.reset();
            app.reset();
            qunsetenv("DESKTOP_STARTUP_ID");
            if (handedOver)
                return 0;
            // Nobody answered: start as an editor of our own, which opens the
            // file itself.
        }
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("qxEd"));
        QApplication::setApplicationVersion(GetFileVersionText() + u'.' + GetFileBuildText());
        // No display name: the windowing system's plugin would append it to
        // every window title, and the frame and the boxes set theirs whole.
        // The end of the session closes the editor as its close would: it
        // asks about changed documents and gives its claim up on the way out.
        // Caught before the claim is made, so that a claim is never left
        // behind by a signal.
        std::unique_ptr<TMainXmlEditForm> frame;
        // A box may be up in a loop of its own: once the frame has closed,
        // every loop ends, that one included. While it ends, the settings
        // it saves wait for no disk (a log-out gives a program a limited
        // time, and a busy disk may hold each wait for seconds); a close
        // the operator cancels leaves the editor running, waiting again.
        OnTerminationSignals(&app, [&frame] {
            // A second signal during the first's close (its box is up)
            // leaves that close ending.
            const bool ending = vz::EndingForSession();
            vz::SetEndingForSession(true);
            if (!frame || frame->CloseForSignal())
                QCoreApplication::quit();
            else
                vz::SetEndingForSession(ending);
        });
        probe.ClaimInstanceAtom(false);
        // Where no folder serves, the claim is the look: of two editors
        // started together, the one whose claim came later hands its file
        // over to the other and ends.
        if (probe.AnotherHolderFirst() && HandOverRequested(args)) {
            if (!startupId.isEmpty())
                qputenv("DESKTOP_STARTUP_ID", startupId);
            const bool handedOver = probe.HandOver(HandOverCommandLine(all, QDir::currentPath()), 5000);
            qunsetenv("DESKTOP_STARTUP_ID");
            if (handedOver) {
                probe.ReleaseInstanceAtom();
                return 0;
            }
        }

        frame = std::make_unique<TMainXmlEditForm>();
        frame->SetStartArguments(args);
        probe.IsClosing = [f = frame.get()] { return f->Closing(); };
        QObject::connect(&probe, &EditorInstance::OpenRequested, frame.get(),
                         [f = frame.get()](const QString& commandLine, const QByteArray& startupId) {
                             f->OpenHandedOverFile(commandLine, startupId);
                         });
        frame->show();
        ReportOwnLaunchDone(frame.get(), startupId);
        // An editor on its own says so where its user looks, and one whose
        // claim is kept in it (no folder serves) the reason and the way out.
        if (!probe.HoldsAtom() && !probe.ErrorText().isEmpty())
            frame->ShowStatusText(probe.ErrorText());
        else if (!probe.Notice().isEmpty())
            frame->ShowStatusText(probe.Notice());
        // Shown from the event loop, so that the end of the session, which
        // ends every loop, ends the program during the box too.
        if (argc > 1 && !ArgumentReadsAsName(QByteArray(argv[1]))) {
            const QString name = QString::fromLatin1(QByteArray(argv[1]).toPercentEncoding("/ .-_"));
            QTimer::singleShot(0, frame.get(), [name] {
                ShowInfoMessage(QStringLiteral("The file name \"%1\" of the command line is not UTF-8, in which "
                                               "this editor reads file names: the file cannot be opened.")
                                    .arg(name));
            });
        }
        try {
            result = app.exec();
        } catch (...) {
            result = 1;
        }
        frame.reset();
        probe.ReleaseInstanceAtom();
    }
    return result;
}
