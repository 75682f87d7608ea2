// The mail exchange form in the running program: the monitor name typed
// into it is the name the program keeps at its close.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace vz {
namespace {

class ProgramMail : public testsupport::ProgramRun {};

TEST_F(ProgramMail, MonitorNameEditedInTheMailFormSurvivesTheClose)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start([](IniFile& ini) { ini.WriteBool("Servis", "Internet", true); });
    // The mail program is not there: the form asks whether to go on.
    QString asked;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
        }
    });
    closer.start(50);
    Main().aOpenInter->trigger();
    closer.stop();
    TFSetInternet& mail = program->Internet();
    ASSERT_TRUE(mail.isVisible()) << asked.toStdString();
    EXPECT_EQ(mail.eMonName->text(), "E2E");
    mail.eMonName->selectAll();
    QTest::keyClicks(mail.eMonName, "Teplica-7");

    ASSERT_TRUE(Main().close());
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadString("Servis", "ViziradName"), "Teplica-7");
}

} // namespace
} // namespace vz
