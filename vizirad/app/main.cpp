// Vizirad: the supervision program.
//
// The entry decides whether this copy owns the controller link or is a
// viewer copy, makes the program (language, windows in their fixed order,
// their wiring) and runs the main window's start-up before the message loop.
#include "vizirad/app/program.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/startup.h"

#include "platform/presence/presence.h"

int main(int argc, char** argv)
{
    using namespace vz;
    // A stop asked from the very start ends the start-up and closes the
    // program, as one asked later does.
    CatchCloseSignals();
    // 1, 2. The application; a main copy's link window makes this a viewer
    // copy. The link window is claimed first of all, the claim telling
    // whether one was there: two copies started together never both own the
    // link.
    ViziradApplication app(argc, argv);
    int viewerCopy = 0;
    std::unique_ptr<WindowPresence> linkClaim = Startup::ClaimLinkWindow(&viewerCopy);

    ViziradProgram program(&app);
    program.Main().AdoptLinkClaim(std::move(linkClaim));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    program.Start(viewerCopy, arguments);

    // 11. The message loop.
    // A close that went through during the start-up ends the program here.
    program.Main().show();
    const int rc = program.Closed() ? 0 : app.exec();
    program.Finish();
    return rc;
}
