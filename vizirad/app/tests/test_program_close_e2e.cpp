// Ending Vizirad, made by the same wiring main() uses and run in its message
// loop: "Выход" ends the loop whatever window is open, a close request ends
// it while a message box is open, the system's end signals close it without
// a question, and a language change whose close is refused starts nothing.
#include "vizirad/app/tests/program_harness.h"

#include "platform/presence/presence.h"
#include "testsupport/test_util.h"
#include "vizirad/core/language.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/startup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <csignal>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Ending : public testsupport::ProgramRun {
protected:
    void StartWithOneController()
    {
        ASSERT_TRUE(AddController('E', 1, "Sim"));
        Start();
        ASSERT_EQ(Main().ViewCount(), 1);
    }

    // What a close that went through leaves: the list saved, the close in
    // the day's log.
    void ExpectClosedAndSaved()
    {
        EXPECT_TRUE(program->Closed());
        EXPECT_FALSE(Main().isVisible());
        const QString log = DayLog();
        EXPECT_TRUE(log.contains(U("E2E | Закрыт"))) << log.toStdString();
        // (A climate view may have added the virtual weather station.)
        IniFile ini(home.filePath("Vizirad.ini"));
        EXPECT_GE(ini.ReadInteger("Controllers", "CountCtr", -1), 1);
        EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), listed[0].file);
    }
};

// ---- "Выход" with a window open ----

struct OpenWindow {
    const char* name;
    std::function<void(testsupport::ProgramRun&, ViziradProgram&)> open;
};

void PrintTo(const OpenWindow& w, std::ostream* os) { *os << w.name; }

class ExitWithWindow : public Ending, public ::testing::WithParamInterface<OpenWindow> {};

TEST_P(ExitWithWindow, EndsTheMessageLoop)
{
    StartWithOneController();
    const int rc = RunLoop([&] {
        GetParam().open(*this, *program);
        Main().aExit->trigger();
    });
    EXPECT_EQ(rc, 0) << "the message loop did not end";
    ExpectClosedAndSaved();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ExitWithWindow,
    ::testing::Values(
        OpenWindow{"ArchiveCharts", [](auto&, ViziradProgram& p) { p.Main().Commands.ShowArchiveCharts(); }},
        OpenWindow{"ReportViewer", [](auto&, ViziradProgram& p) { p.Main().Commands.ShowReport(QString()); }},
        OpenWindow{"DayLog", [](auto&, ViziradProgram& p) { p.Main().aJurnal->trigger(); }},
        OpenWindow{"BlockEditor",
                   [](auto&, ViziradProgram& p) {
                       auto* view = dynamic_cast<TFPicCtr*>(p.Main().View(0));
                       p.Main().ShowBlockEditor(view->Blocks[0]);
                   }},
        OpenWindow{"VoiceSettings", [](auto&, ViziradProgram& p) { p.Main().Commands.ShowVoiceSettings(); }},
        OpenWindow{"WindSensor", [](auto&, ViziradProgram& p) { p.Main().Commands.ShowWindSensor(); }},
        OpenWindow{"MailExchange", [](auto&, ViziradProgram& p) { p.Internet().show(); }},
        OpenWindow{"AllOfThem",
                   [](auto&, ViziradProgram& p) {
                       p.Main().Commands.ShowArchiveCharts();
                       p.Main().Commands.ShowReport(QString());
                       auto* view = dynamic_cast<TFPicCtr*>(p.Main().View(0));
                       p.Main().ShowBlockEditor(view->Blocks[0]);
                       p.Internet().show();
                   }}),
    [](const ::testing::TestParamInfo<OpenWindow>& info) { return std::string(info.param.name); });

// ---- A close request while a message box is open ----

// A main copy that refuses its close while a viewer copy runs asks the
// viewer copy to come forward over the viewer copy's link window claim: the
// copy that holds that claim comes forward from the task bar.
TEST_F(Ending, TheLinkWindowsClaimBringsItsCopyForward)
{
    StartWithOneController();
    Main().show();
    Main().showMinimized();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().isMinimized(); }));
    ASSERT_TRUE(PostWindowMessage(QString::fromLatin1(kPortWindowClass), QString::fromLatin1(kMainPortCaption),
                                  WindowMessage::BringToFront));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Main().isMinimized() && Main().isVisible(); },
                                       testsupport::CaseShareMs(2)))
        << "the copy did not come forward";
}

TEST_F(Ending, CloseMessageWhileAMessageBoxIsOpenEndsTheProgram)
{
    StartWithOneController();
    const int rc = RunLoop([&] {
        // As the watchdog asks a running copy to close.
        QTimer::singleShot(300, [] {
            PostWindowMessage(QString::fromLatin1(kMainWindowClass), QString(), WindowMessage::Close);
        });
        Main().warning(U("Окно сообщения остается открытым"));
    });
    EXPECT_EQ(rc, 0) << "the message loop did not end";
    ExpectClosedAndSaved();
}

// ---- The system's end signals ----

class EndSignal : public Ending, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignal, ClosesWithoutQuestionsAndSavesEverything)
{
    StartWithOneController();
    // Everything that would make an operator's close ask or refuse: a
    // viewer copy runs, the editor holds unsaved edits, a box is open.
    WindowPresence viewer(QString::fromLatin1(kPortWindowClass), QString::fromLatin1(kViewerPortCaption));
    ASSERT_TRUE(viewer.Claim());
    TBlock* state = View(0)->Blocks[0];
    Main().ShowBlockEditor(state);
    state->Modified = 1;
    const int sig = GetParam();
    const int rc = RunLoop([&] {
        QTimer::singleShot(300, [sig] { std::raise(sig); });
        Main().warning(U("Окно сообщения остается открытым"));
    });
    EXPECT_EQ(rc, 0) << "the message loop did not end";
    ExpectClosedAndSaved();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM  ? std::string("SIGTERM")
                                    : info.param == SIGINT ? std::string("SIGINT")
                                                           : std::string("SIGHUP");
                         });

// ---- A language change ----

// The editor holds unsaved edits: the language change asks, without
// blocking the program. "No" keeps the edits, the language and the program;
// "Yes" drops them and the change goes on as asked.
class LanguageChange : public Ending, public ::testing::WithParamInterface<bool> {};

TEST_P(LanguageChange, WithUnsavedEditsGoesOnOnlyOnceTheyAreDropped)
{
    const bool drop = GetParam();
    StartWithOneController();
    // A restart in another language starts a stand-in instead of a copy.
    ASSERT_TRUE(StandInForRestart());
    const int language = LanguageIndex();
    TBlock* state = View(0)->Blocks[0];
    Main().ShowBlockEditor(state);
    state->Modified = 1;
    Main().ChangeLangClick(language + 1);
    std::vector<QMessageBox*> asked = YesNoQuestions();
    ASSERT_EQ(asked.size(), 1u) << "the editor did not ask";
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
    // Meanwhile the program goes on in its language.
    EXPECT_FALSE(program->Closed());
    EXPECT_EQ(LanguageIndex(), language);
    IniFile before(home.filePath("Vizirad.ini"));
    EXPECT_FALSE(before.ReadBool("Servis", "ReRun", false)) << "the next start would run as the main copy";

    asked.front()->button(drop ? QMessageBox::Yes : QMessageBox::No)->click();
    if (!drop) {
        QCoreApplication::processEvents();
        EXPECT_FALSE(program->Closed());
        EXPECT_TRUE(Main().isVisible());
        EXPECT_EQ(Main().ViewCount(), 1);
        EXPECT_EQ(LanguageIndex(), language);
        EXPECT_EQ(state->Modified, 1);
        IniFile ini(home.filePath("Vizirad.ini"));
        EXPECT_EQ(ini.ReadInteger("Servis", "Language", language), language);
        EXPECT_FALSE(ini.ReadBool("Servis", "ReRun", false));
        return;
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return program->Closed(); }, testsupport::CaseLeftMs()))
        << "the language change did not go on once the edits were dropped";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return QFileInfo::exists(home.filePath("Vizirad.ran")); },
                                       testsupport::CaseLeftMs()))
        << "the program did not start again";
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadInteger("Servis", "Language", language), language + 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, LanguageChange, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DropTheEdits" : "KeepTheEdits");
                         });

} // namespace
} // namespace vz
