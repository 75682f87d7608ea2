// qxEd: the XML and text editor. A start with a file and "nw" while an
// editor already runs hands the file over to that editor and ends.
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_instance.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"

#include "platform/presence/presence.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <memory>

int main(int argc, char** argv)
{
    using namespace vz::qxed;
    using vz::OnTerminationSignals;
    QStringList all;
    for (int i = 0; i < argc; ++i)
        all.append(QString::fromLocal8Bit(argv[i]));
    const QStringList args = all.mid(1);

    int result = 0;
    {
        // The hand-over path needs no display: decide it before any window.
        // Nothing made here outlives this application: the hand-over server
        // belongs under the one that runs the event loop.
        EditorInstance probe;
        probe.AcquireInstanceMutex();
        if (!probe.OwnsMutex() && HandOverRequested(args)) {
            QCoreApplication app(argc, argv);
            if (probe.HandOver(HandOverCommandLine(all, QDir::currentPath())))
                return 0;
            // Nobody answered: start as an editor of our own, which opens the
            // file itself.
        }
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("qxEd"));
        QApplication::setApplicationVersion(GetFileVersionText() + u'.' + GetFileBuildText());
        QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
        // The end of the session closes the editor as its close would: it
        // asks about changed documents and gives its claim up on the way out.
        // Caught before the claim is made, so that a claim is never left
        // behind by a signal.
        std::unique_ptr<TMainXmlEditForm> frame;
        OnTerminationSignals(&app, [&frame] {
            if (frame)
                frame->close();
            else
                QCoreApplication::quit();
        });
        probe.ClaimInstanceAtom(false);

        frame = std::make_unique<TMainXmlEditForm>();
        frame->SetStartArguments(args);
        probe.IsClosing = [f = frame.get()] { return f->Closing(); };
        QObject::connect(&probe, &EditorInstance::OpenRequested, frame.get(),
                         [f = frame.get()](const QString& commandLine, const QByteArray& startupId) {
                             f->OpenHandedOverFile(commandLine, startupId);
                         });
        frame->show();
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
