// Fan's window over its logic, on the offscreen platform.
#include "fan/fan_form.h"
#include "fan/tests/fan_test_util.h"

#include "platform/grid/grid_view.h"
#include "platform/presence/presence.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

using namespace vz;
using namespace vz::fan;

namespace {

// The folders outlive a single form, so a test can close one form and make another that reads what
// the first one saved. Forms are locals of the test bodies and are gone before the fixture removes
// the folders.
class FormTest : public ::testing::Test {
protected:
    std::unique_ptr<TFanForm> Make()
    {
        FanApp::Options o;
        o.tableDir = tables.path();
        o.programDir = program.path();
        // The path leads nowhere on purpose: no real port is touched, and the line thread reports
        // a port error, which the balloon test relies on.
        o.portName = [](int) { return QStringLiteral("/nonexistent/fan-port"); };
        return std::make_unique<TFanForm>(o);
    }
    // Declared first, so it is in place before the folders are made and goes away after them.
    test::PrivatePresence isolated;
    QTemporaryDir tables;
    QTemporaryDir program;
};

TEST_F(FormTest, WindowAtFirstStart)
{
    auto form = Make();
    EXPECT_EQ(form->windowTitle(), "Koldane");
    EXPECT_EQ(form->objectName(), "FanForm");
    EXPECT_EQ(form->size(), QSize(976, 770));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form->ShowAtStart());
    EXPECT_EQ(form->StatusPanelText(), "Start");
    EXPECT_EQ(form->RowQuEdit()->value(), 1);
    EXPECT_EQ(form->SleepEdit()->value(), 50);
    EXPECT_EQ(form->SleepEdit()->minimum(), 3);
    EXPECT_EQ(form->SleepEdit()->maximum(), 2000);
    EXPECT_EQ(form->AdrEdit()->maximum(), 250);
    EXPECT_EQ(form->SendAdrB()->text(), "Send");
    EXPECT_EQ(form->HideBut()->text(), "Hide");
    EXPECT_TRUE(form->TestTimer()->isActive());
    EXPECT_EQ(form->TestTimer()->interval(), 15000);
    EXPECT_EQ(form->MainGridView()->model()->rowCount(), 2);  // headings and one fan
    EXPECT_EQ(form->MainGridView()->model()->index(1, 0).data().toString(), "Fan 1");
    EXPECT_EQ(form->LineGridView()->model()->rowCount(), 5);
    ASSERT_TRUE(form->Animation()->isValid());
    EXPECT_GT(form->Animation()->frameCount(), 1);
    // The picture is loaded but stands still, because it runs only while the common task is above
    // zero.
    EXPECT_NE(form->Animation()->state(), QMovie::Running);
    // The window's claim is found although the form has not been shown yet.
    EXPECT_TRUE(WindowExists("TFanForm"));
}

// A table folder Fan may not write: the window shows at the start with a
// box that says edits are lost at the close.
TEST_F(FormTest, ATableFolderFanMayNotWriteIsShownInABox)
{
    {
        auto first = Make();
        first->close();  // saves the tables: the next start lives in the tray
    }
    // The folder is locked only after the first form has saved. Locked earlier, there would be no
    // saved tables and the window would show at the start for that reason alone.
    test::UnwritableFolder locked(tables.path());
    if (!locked.Ok())
        GTEST_SKIP() << "no folder can be made unwritable here";
    auto form = Make();
    EXPECT_TRUE(form->ShowAtStart());
    form->show();
    QMessageBox* box = nullptr;
    // The box appears some time after the window is shown, so the test waits and the lambda keeps
    // the pointer. The ASSERT ends the test on a time-out, so box is not null in the checks below.
    ASSERT_TRUE(test::WaitUntil([&] {
        box = form->findChild<QMessageBox*>(QStringLiteral("SaveFaultBox"));
        return box && box->isVisible();
    }));
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().contains(tables.path())) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("changes are lost when Fan closes")) << box->text().toStdString();
    EXPECT_TRUE(form->StatusPanelText().contains("cannot be saved")) << form->StatusPanelText().toStdString();
}

// Where no folder serves for the window's claim, the status bar says so,
// with the window in view, not only the error output.
TEST_F(FormTest, AClaimThatCannotBeMadeIsSaidInTheStatusBar)
{
    // This has to stand before the form is made, because the claim is tried while the form is
    // being built.
    testsupport::NoPrivateFolder none;
    {
        // Declared before the FanApp that uses it as context, so it is destroyed after it.
        QObject owner;
        FanApp::Options o;
        o.tableDir = tables.path();
        o.programDir = program.path();
        o.context = &owner;
        o.portName = [](int) { return QStringLiteral("/nonexistent/fan-port"); };
        FanApp saved(o);
        saved.Start();
        ASSERT_TRUE(saved.Close());  // a fan table: Fan would start in the tray
    }
    auto form = Make();
    EXPECT_TRUE(form->StatusPanelText().contains("no private folder for window claims"))
        << form->StatusPanelText().toStdString();
    EXPECT_TRUE(form->ShowAtStart());
}

TEST_F(FormTest, CommonTaskRunsTheAnimation)
{
    auto form = Make();
    form->KeepEdit()->setValue(30);
    EXPECT_EQ(form->App().Shared().CommonPWM.load(), 30);
    EXPECT_EQ(form->Animation()->state(), QMovie::Running);
    form->KeepEdit()->setValue(0);
    EXPECT_NE(form->Animation()->state(), QMovie::Running);

    QFile dat(program.filePath("Fan.dat"));
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    // Period=5000 is above the spin's maximum of 2000, so the file's value arrives as 2000, while
    // Keep=40 is taken as it is.
    dat.write("[PWM]\r\nKeep=40\r\n[Fan]\r\nPeriod=5000\r\n");
    dat.close();
    // The slot is called directly, since the timer itself would fire only after 15 seconds.
    form->TestTimerTimer();
    EXPECT_EQ(form->KeepEdit()->value(), 40);
    EXPECT_EQ(form->SleepEdit()->value(), 2000);
    EXPECT_EQ(form->Animation()->state(), QMovie::Running);
}

TEST_F(FormTest, SpinsReachTheSharedSettings)
{
    auto form = Make();
    form->SleepEdit()->setValue(250);
    EXPECT_EQ(form->App().Shared().PeriodMs.load(), 250);
    form->RowQuEdit()->setValue(4);
    EXPECT_EQ(form->App().Tables().FanCount(), 1);  // only when the spin is left
    // setValue does not emit editingFinished, so the test emits it as leaving the spin would. Only
    // then does the table grow from 1 to 4 fans, and the new row 4 gets address 4.
    emit form->RowQuEdit()->editingFinished();
    EXPECT_EQ(form->App().Tables().FanCount(), 4);
    EXPECT_EQ(form->App().Tables().Text(kColAddress, 4), "4");
}

TEST_F(FormTest, CurrentRowFillsTheAddressPanel)
{
    auto form = Make();
    form->RowQuEdit()->setValue(3);
    form->RowQuEdit1Enter();
    // The grid counts its heading as row 0, so fan row 3 is grid row 4.
    form->App().Tables().MainGrid().SetCurrent(3, 4);  // fan row 3
    EXPECT_EQ(form->VentL()->text(), "Fan 3 Line1");
    EXPECT_EQ(form->AdrEdit()->value(), 3);
}

TEST_F(FormTest, BadComPortIsSaid)
{
    auto form = Make();
    form->App().Tables().LineGrid().EditText(2, 3, "two");
    EXPECT_EQ(form->LastError(), "'two' is not a valid integer value");
    EXPECT_EQ(form->App().Shared().LineComPorts[1].load(), 2);
}

TEST_F(FormTest, HiddenWindowTakesNoCellUpdatesAndCloseSavesTables)
{
    {
        auto form = Make();
        EXPECT_FALSE(form->App().Shared().WindowVisible.load());  // not shown yet
        form->show();
        EXPECT_TRUE(form->App().Shared().WindowVisible.load());
        form->HideButClick();
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->App().Shared().WindowVisible.load());
        form->ShowFromTray();
        EXPECT_TRUE(form->isVisible());
        form->App().Tables().SetText(kColNote, 1, "kept");
        // Closing saves the tables, and the end of the block destroys the form before the next one
        // reads them.
        form->close();
    }
    EXPECT_TRUE(QFile::exists(tables.filePath("Fan.tbl")));
    EXPECT_TRUE(QFile::exists(tables.filePath("Line.tbl")));
    auto again = Make();
    // Saved tables were found, so this start keeps the window hidden, unlike the first start.
    EXPECT_FALSE(again->ShowAtStart());
    EXPECT_EQ(again->App().Tables().Text(kColNote, 1), "kept");
}

TEST_F(FormTest, ErrorsOfThePassShowInTheBalloon)
{
    auto form = Make();
    // The thread may not be there yet, hence the null check. Its port cannot be opened, so a pass
    // is sure to count an error.
    ASSERT_TRUE(test::WaitUntil([&] {
        TPortThread* t = form->App().Link().LineThread(1);
        return t && t->ErrorsLastCycle.load() > 0;
    }));
    form->TestTimerTimer();
    // Only the start of the text is compared, because the number of errors depends on how far the
    // thread has come.
    EXPECT_TRUE(form->LastBalloon().startsWith("Koldane\nLines=1\nErrors=")) << form->LastBalloon().toStdString();
}

}  // namespace
