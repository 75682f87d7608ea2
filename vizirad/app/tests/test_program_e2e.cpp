// Vizirad as a whole, made by the same wiring main() uses: it opens the
// listed controllers, polls them through the simulator, archives the reads,
// and on close saves its settings and journals the start and the close.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/main_window.h"

#include <QCoreApplication>
#include <QDockWidget>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Program : public testsupport::ProgramRun {};

TEST_F(Program, PollsArchivesAndJournalsStartAndClose)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->CtrName, "Sim");

    ASSERT_TRUE(WaitServed(*c)) << "the view was never polled";
    // Every header that reached the simulator was a read of this controller.
    for (const ctlsim::HeaderSeen& h : c->headers())
        EXPECT_EQ(h.net, 1);

    EXPECT_TRUE(Main().close());
    const QString log = DayLog();
    EXPECT_TRUE(log.contains(U("E2E | Стартовал"))) << log.toStdString();
    EXPECT_TRUE(log.contains(U("E2E | Закрыт"))) << log.toStdString();
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), listed[0].file);
}

TEST_F(Program, SpeaksRussianInItsOwnAndQtsTexts)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    // Qt's standard buttons.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), U("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), U("&Да"));
    // Dock panels show captions, not their component names.
    for (QDockWidget* dock : Main().findChildren<QDockWidget*>()) {
        EXPECT_FALSE(dock->windowTitle().isEmpty()) << dock->objectName().toStdString();
        EXPECT_NE(dock->windowTitle(), dock->objectName());
    }
}

} // namespace
} // namespace vz
