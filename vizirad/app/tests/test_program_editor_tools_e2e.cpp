// Tools of the table editor reached from its menus in the running program:
// the cloud alias form's test export from the record shown, the cloud export
// of archive writes only, the rule
// editor's refusal of a condition too long for its field.
#include "vizirad/app/tests/program_harness.h"

#include "platform/ini/ini_file.h"
#include "platform/presence/presence.h"
#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/rule_editor.h"
#include "vizirad/main/set_grid.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace vz {
namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ProgramEditorTools : public testsupport::ProgramRun {};

// The table editor opens whole on the screen, its title bar included: at
// its first opening, and where "Grid.ini" keeps bounds of a screen that is
// no longer there.
TEST_F(ProgramEditorTools, TheEditorOpensOnTheScreen)
{
    struct Case {
        const char* name;
        int left, top; // "Grid.ini" [Sizes], 0 = none kept
    };
    const Case cases[] = {
        {"first opening", 0, 0},
        {"kept right of the screen", 5000, 40},
        {"kept below the screen", 40, 5000},
        {"kept at the screen's corner", 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            IniFile ini(home.filePath("Grid.ini"));
            ini.WriteInteger("Sizes", "Left", k.left);
            ini.WriteInteger("Sizes", "Top", k.top);
            ini.WriteInteger("Sizes", "Width", 600);
            ini.WriteInteger("Sizes", "Height", 400);
            ASSERT_TRUE(ini.Save());
        }
        ASSERT_TRUE(AddController('E', 1, "Sim"));
        Start();
        TFSetGrid& editor = program->Editor();
        // Without a kept corner the window system places the window: the
        // settings force none (a client area at 0,0 puts the title bar
        // above the screen under a window manager).
        if (k.left == 0 && k.top == 0) {
            EXPECT_FALSE(editor.testAttribute(Qt::WA_Moved));
        }
        Main().Sost->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.isVisible(); }));
        QCoreApplication::processEvents();
        const QScreen* screen = editor.screen();
        ASSERT_TRUE(screen);
        const QRect area = screen->availableGeometry();
        const QRect frame = editor.frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                          << "x" << frame.height() << " on " << area.x() << ","
                                          << area.y() << " " << area.width() << "x" << area.height();
        program.reset();
        listed.clear();
    }
}

TEST_F(ProgramEditorTools, CloudTestExportsFromTheRecordShown)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    // No polls: the archive holds what the test writes.
    sim.stop();
    TBlock& block = *view->Blocks[0];

    // Three records of a past day, at 10, 11 and 12 o'clock.
    const TDateTime day = DateOf(Clock::Now()) - 30;
    for (int i = 0; i < 3; ++i) {
        block.DataTime = day + (10 + i) / 24.0;
        block.SetValid(true);
        SaveBlockToArchive(block);
    }
    ASSERT_TRUE(SaveCloudAliases(CloudAliasFileName(block), {{"a", "farm/t1", "C", "1001", "mon"}}));
    // Nimbra's window is there.
    WindowPresence nimbra(QStringLiteral("TmFNimbra"));
    ASSERT_TRUE(nimbra.Claim());
    ResetNimbraState();

    // The editor shows the day's last record (as its date button opens the
    // day's file) and steps back to the 11 o'clock record.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&block));
    ASSERT_TRUE(LoadArchived(block, kArchiveLast, day)) << DayLog().toStdString();
    editor.PreviousRecord();
    {
        const EditorShownLaid shown(block); // beside the image
        ASSERT_NEAR(block.DataTime, day + 11 / 24.0, 1e-6);
    }
    editor.Grid().SetCurrent(2, 2);
    QAction* cloud = EditorAction(QStringLiteral("Добавить к облаку"));
    ASSERT_TRUE(cloud);
    QFile::remove(CloudDataFileName());

    bool tested = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<TFSetCloud*>(QApplication::activeModalWidget())) {
            tested = form->bTest->isEnabled();
            form->bTest->click();
            form->reject();
        }
    });
    closer.start(50);
    cloud->trigger();
    ASSERT_TRUE(tested);
    // Two records, the shown one first; five lines each.
    const QStringList lines = FromCp1251(ReadAll(CloudDataFileName())).split("\r\n");
    ASSERT_EQ(lines.size(), 11) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], DateTimeToStr(day + 11 / 24.0));
    EXPECT_EQ(lines[5], DateTimeToStr(day + 12 / 24.0));
}

TEST_F(ProgramEditorTools, ARecordTheArchiveDidNotTakeIsNotExportedToTheCloud)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    sim.stop();
    TBlock& block = *view->Blocks[0];
    ASSERT_TRUE(SaveCloudAliases(CloudAliasFileName(block), {{"a", "farm/t1", "C", "1001", "mon"}}));
    WindowPresence nimbra(QStringLiteral("TmFNimbra"));
    ASSERT_TRUE(nimbra.Claim());
    ResetNimbraState();
    QFile::remove(CloudDataFileName());

    // A folder where the archive file should be: the write fails.
    block.DataTime = DateOf(Clock::Now()) - 20 + 0.5;
    block.SetValid(true);
    const QString archive = ArchiveFileName(block, block.DataTime);
    ASSERT_TRUE(QDir().mkpath(archive));
    SaveBlockToArchive(block);
    EXPECT_FALSE(QFile::exists(CloudDataFileName())) << "nothing the archive lacks goes to the cloud";

    // Once the archive takes the record, the cloud gets it.
    ASSERT_TRUE(QDir().rmdir(archive));
    SaveBlockToArchive(block);
    const QStringList lines = FromCp1251(ReadAll(CloudDataFileName())).split("\r\n");
    ASSERT_EQ(lines.size(), 6) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], "farm/t1");
}

TEST_F(ProgramEditorTools, RuleConditionTooLongForItsFieldIsRefusedWithTheReason)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->AuditBlock);
    TAudit* audit = AuditOf(*view);
    ASSERT_TRUE(audit);
    const QString before = audit->Rule(1).Condition;

    // The operator clicks the condition cell of rule 1 in the editor and
    // types a valid condition longer than the field.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->AuditBlock));
    const QString tooLong = QStringLiteral("1") + QString(2100, QLatin1Char(' ')) + QStringLiteral("=1");
    const QString fits = QStringLiteral("1=1");
    QString shown;
    bool stayedOpen = false;
    QTimer operatorSteps;
    QObject::connect(&operatorSteps, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TFormulForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        if (shown.isEmpty()) {
            form->FormulMemo->setPlainText(tooLong);
            form->BitBtnOK->click();
            stayedOpen = form->isVisible();
            shown = form->LabelMistake->isVisible() ? form->LabelMistake->text() : QStringLiteral("-");
            // A condition that fits goes through.
            form->FormulMemo->setPlainText(fits);
            form->BitBtnOK->click();
        }
    });
    operatorSteps.start(50);
    editor.CellClick(2, 4);
    operatorSteps.stop();
    EXPECT_TRUE(stayedOpen) << "the too long condition closed the form";
    EXPECT_TRUE(shown.contains(QStringLiteral("длиннее поля"))) << shown.toStdString();
    EXPECT_NE(audit->Rule(1).Condition, before.isEmpty() ? QStringLiteral("-") : before);
    EXPECT_EQ(audit->Rule(1).Condition, fits);
}

// The operator types an e-mail address or an SMS number longer than its
// field into the rule table: the cell keeps the text, marked, the rule
// keeps its address, and the write is refused until it is corrected; the
// corrected one is the editor's until it is written.
TEST_F(ProgramEditorTools, RuleAddressLongerThanItsFieldIsMarkedAndKept)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TAudit* audit = AuditOf(*view);
    ASSERT_TRUE(audit);
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->AuditBlock));
    GridModel& grid = editor.Grid();
    struct Case {
        int param, room;
    };
    const Case cases[] = {{kAuditEMail, TAuditRuleLayout::EMailRoom},
                          {kAuditSms, TAuditRuleLayout::SmsRoom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        const int col = 2;          // rule 1
        const int row = c.param + 1; // grid rows follow the parameters
        const QString before = c.param == kAuditEMail ? audit->Rule(1).EMail : audit->Rule(1).SmsNumber;
        const QString tooLong = QString(c.room + 5, QLatin1Char('5'));
        grid.SetText(col, row, tooLong);
        editor.CellEditPending = true;
        editor.CellEdited(col, row);
        EXPECT_EQ(grid.Text(col, row), tooLong);
        EXPECT_EQ(grid.Cell(col, row).color, ErrorCellColor) << "no mark on the refused address";
        EXPECT_EQ(c.param == kAuditEMail ? audit->Rule(1).EMail : audit->Rule(1).SmsNumber, before);
        bool applied = false;
        editor.ApplyEdits([&](TBlock&) { applied = true; });
        EXPECT_FALSE(applied) << "a refused address went on to the write";
        // Corrected, it goes through.
        const QString fits = QString(c.room - 1, QLatin1Char('7'));
        grid.SetText(col, row, fits);
        editor.CellEditPending = true;
        editor.CellEdited(col, row);
        EXPECT_EQ(grid.Cell(col, row).color, EditedCellColor);
        EXPECT_EQ(c.param == kAuditEMail ? audit->Rule(1).EMail : audit->Rule(1).SmsNumber, before)
            << "the rule took an address not written";
        editor.ApplyEdits([&](TBlock&) { applied = true; });
        EXPECT_TRUE(applied) << "the corrected address did not go on to the write";
    }
}

} // namespace
} // namespace vz
