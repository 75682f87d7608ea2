// Parlex857, the editor of Vizirad's language files. Argument 1 is the
// language file to open.
#include "translator/ui/tdirvane.h"

#include "platform/presence/presence.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VZR translator"));
    // The end of the session ends the program without questions; the
    // window's claim and its socket file go with it. Caught before the
    // window claims its class.
    vz::OnTerminationSignals(&app, [] { QApplication::quit(); });
    vz::TTDirvane window(QApplication::arguments().mid(1));
    window.show();
    return QApplication::exec();
}
