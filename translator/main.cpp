// Parlex857, the editor of Vizirad's language files. Argument 1 is the
// language file to open.
#include "translator/ui/tdirvane.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VZR translator"));
    vz::TTDirvane window(QApplication::arguments().mid(1));
    window.show();
    return QApplication::exec();
}
