// The access dialogs driven through their components: proving a level,
// issuing codes, the signal editor and the action-level editor.
#include "vizirad/core/access.h"
#include "vizirad/core/access_dialogs.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vz {
namespace {

// Expiry dates in the tests are counted from DateOf(kNow), so they are whole days and don't depend
// on the day the tests run.
constexpr TDateTime kNow = 45000.5;

// Takes red from the lowest byte and blue from the third: 0x0000FF gives (255, 0, 0), pure red.
// Handing such a value to QColor as an ordinary RGB number would swap red and blue.
QColor Bgr(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Gives each test its own temporary system directory, cleared access state and a fixed clock, so a
// level saved by one test can't be read by the next.
class AccessDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldSysDir = qgetenv("VIZIRAD_SYSDIR");
        qputenv("VIZIRAD_SYSDIR", dir.path().toUtf8());
        ResetAccessState();
        ResetContext();
        ResetMessageTable();
    }
    void TearDown() override
    {
        // The dialogs go first, while the objects a derived fixture holds as members still exist.
        // The action editor keeps its list of rows between loads, so one left over from an earlier
        // test would still list that test's actions.
        DestroyAccessDialogs();
        ResetAccessState();
        ResetContext();
        qputenv("VIZIRAD_SYSDIR", oldSysDir);
    }

    static int StoredLevel()
    {
        // The first argument 0 asks for a load. Returning -1 when it fails lets a test tell
        // "nothing was saved" from any real level.
        int level = -1;
        return LoadSaveAccessLevels(0, level) ? level : -1;
    }

    QTemporaryDir dir;
    QByteArray oldSysDir;
    // The clock must be declared before the object that installs it: members are built in this
    // order and destroyed in reverse, so the installed clock never refers to a dead one.
    FixedClock clock{kNow};
    ScopedClock clockInstalled{clock};
};

// ---- TPasswordDlg ----

TEST_F(AccessDialogTest, LevelFieldOffersFourUpToTheCurrentLevel)
{
    struct Case {
        int current, min, max, value;
    };
    // The range starts at 4 and reaches at least 5, even for a lower current level: level 0 gives
    // 4 to 5 with 4 selected, while level 30 gives 4 to 30 with 30 selected.
    for (const Case c : {Case{10, 4, 10, 10}, Case{4, 4, 5, 4}, Case{0, 4, 5, 4}, Case{30, 4, 30, 30}}) {
        TPasswordDlg dlg(c.current);
        EXPECT_EQ(dlg.SELevel->minimum(), c.min) << c.current;
        EXPECT_EQ(dlg.SELevel->maximum(), c.max) << c.current;
        EXPECT_EQ(dlg.SELevel->value(), c.value) << c.current;
        EXPECT_FALSE(dlg.BNew->isEnabled());
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the panel would appear if the dialog did.
        EXPECT_FALSE(dlg.PanelNew->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.EdInputPasw->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Изменение уровня доступа"));
    }
}

// Every field says what it takes, and the dialog as shown leaves room for
// its whole title beside a title bar's buttons.
TEST_F(AccessDialogTest, EveryFieldHasACaptionAndTheTitleRoom)
{
    TPasswordDlg dlg(10);
    std::map<const QWidget*, QString> captions;
    // A caption counts only when it is tied to its field as a buddy; a label merely placed next to
    // a field is not found.
    for (const QLabel* l : dlg.findChildren<QLabel*>())
        if (l->buddy())
            captions[l->buddy()] = l->text();
    // Looking up a field that has no caption inserts an empty string, so a missing label fails
    // just as an empty one does. The element type is spelled out because the fields are of
    // different widget classes.
    for (const QWidget* field : std::initializer_list<const QWidget*>{dlg.EdInputPasw, dlg.SELevel, dlg.CalendarEnd,
                                                                      dlg.SENewLev, dlg.ENewPasw})
        EXPECT_FALSE(captions[field].isEmpty()) << field->objectName().toStdString();
    dlg.show();
    // Lets the pending show and layout events run, so the width read below is that of the dialog
    // as displayed.
    QCoreApplication::processEvents();
    constexpr int kTitleBarButtons = 3 * 24; // minimise, maximise and close as a window manager draws them
    EXPECT_GE(dlg.width(), dlg.fontMetrics().horizontalAdvance(dlg.windowTitle()) + kTitleBarButtons);
}

TEST_F(AccessDialogTest, WrongPasswordTurnsTheFieldRed)
{
    TPasswordDlg dlg(10);
    dlg.EdInputPasw->setText("12345");
    // Goes through the button, so its connection to the check is covered too; the tests below call
    // TestPassword() directly.
    dlg.BTestPasw->click();
    EXPECT_EQ(dlg.LTimeDo->text(), QStringLiteral("Не действителен"));
    EXPECT_EQ(dlg.EdInputPasw->palette().color(QPalette::Base), Bgr(kPasswordBadColor));
    EXPECT_EQ(dlg.SELevel->maximum(), 10);
    EXPECT_FALSE(dlg.BNew->isEnabled());
    EXPECT_EQ(dlg.ProvenLevel(), 0);
}

TEST_F(AccessDialogTest, ValidCodeOpensTheHigherLevelAndCodeIssuing)
{
    // With the fixed clock this is day 45030, the last day of the proven code and so also the
    // limit for the codes issued from it.
    const TDateTime end = DateOf(kNow) + 30;
    TPasswordDlg dlg(10);
    dlg.EdInputPasw->setText(IssueCode(25, end));
    ASSERT_TRUE(dlg.TestPassword());
    EXPECT_EQ(dlg.EdInputPasw->palette().color(QPalette::Base), Bgr(kPasswordGoodColor));
    EXPECT_EQ(dlg.LTimeDo->text(), QStringLiteral("Действует до ") + FormatDateTime(u"dd.mm.yyyy", end));
    EXPECT_EQ(dlg.SELevel->maximum(), 25);
    EXPECT_EQ(dlg.SELevel->value(), 25);
    EXPECT_TRUE(dlg.BNew->isEnabled());
    EXPECT_TRUE(dlg.PanelNew->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.SENewLev->maximum(), 25);

    // The issued code is good; it cannot outlast the code that was proven.
    EXPECT_LE(FromQDate(dlg.CalendarEnd->maximumDate()), end);
    // No issuing control has been touched yet: proving the level has already filled in a code,
    // with the highest level and the latest end allowed.
    TDateTime issuedEnd = 0;
    int issuedLevel = 0;
    ASSERT_TRUE(CheckPassword(dlg.ENewPasw->text(), issuedEnd, issuedLevel));
    EXPECT_EQ(issuedLevel, 25);
    EXPECT_EQ(issuedEnd, end);
    EXPECT_EQ(dlg.LNewTime->text(), QStringLiteral("Действует до ") + FormatDateTime(u"dd.mm.yyyy", end));

    // Every change of level or date issues a code anew.
    dlg.SENewLev->setValue(7);
    ASSERT_TRUE(CheckPassword(dlg.ENewPasw->text(), issuedEnd, issuedLevel));
    EXPECT_EQ(issuedLevel, 7);
    // Day 45003 lies within the limit of 45030, so the date field takes it unchanged.
    dlg.CalendarEnd->setDate(ToQDate(DateOf(kNow) + 3));
    ASSERT_TRUE(CheckPassword(dlg.ENewPasw->text(), issuedEnd, issuedLevel));
    EXPECT_EQ(issuedEnd, DateOf(kNow) + 3);
}

TEST_F(AccessDialogTest, MasterPasswordIssuesCodesUpToHalfAYear)
{
    // Installs a master password of its own, so the test doesn't rest on the default settings. The
    // hash has to be made with the same salt and round count that are stored beside it.
    AccessSettings s = AccessSettings::Defaults();
    s.MasterSalt = "dialog salt";
    s.MasterRounds = 20;
    s.MasterHash = MasterPasswordHash("zyxwvutsrq", s.MasterSalt, s.MasterRounds);
    ASSERT_TRUE(SetAccessSettings(s));

    TPasswordDlg dlg(12);
    dlg.EdInputPasw->setText("zyxwvutsrq");
    ASSERT_TRUE(dlg.TestPassword());
    EXPECT_EQ(dlg.ProvenLevel(), kMasterLevel);
    // An end of 0 means that the proven level has no expiry date, unlike one proven by a code.
    EXPECT_EQ(dlg.ProvenEnd(), 0);
    EXPECT_EQ(dlg.SELevel->value(), kMasterLevel);
    EXPECT_EQ(FromQDate(dlg.CalendarEnd->date()), DateOf(kNow) + 90);
    // The field starts 90 days ahead, at 45090. Asking for 45400 is cut back to the latest date
    // allowed, 45180.
    dlg.CalendarEnd->setDate(ToQDate(DateOf(kNow) + 400));
    EXPECT_EQ(FromQDate(dlg.CalendarEnd->date()), DateOf(kNow) + 180);

    // OK: the level is kept for good and saved.
    EXPECT_EQ(dlg.Finish(true), kMasterLevel);
    EXPECT_FALSE(CurrentAccessGrant().Active());
    EXPECT_EQ(StoredLevel(), kMasterLevel);
}

TEST_F(AccessDialogTest, OkWithACodeLevelRecordsItsEnd)
{
    const TDateTime end = DateOf(kNow) + 4;
    TPasswordDlg dlg(10);
    dlg.EdInputPasw->setText(IssueCode(24, end));
    ASSERT_TRUE(dlg.TestPassword());
    // Any level up to the proven one may be taken; 22 is chosen below 24 so that the checks can
    // tell the selected level from the code's own.
    dlg.SELevel->setValue(22);
    EXPECT_EQ(dlg.Finish(true), 22);
    ASSERT_TRUE(CurrentAccessGrant().Active());
    EXPECT_EQ(CurrentAccessGrant().EndDate, end);
    // The fallback is the level the dialog was opened with, neither the 24 of the code nor the 22
    // selected.
    EXPECT_EQ(CurrentAccessGrant().Fallback, 10);
    EXPECT_EQ(StoredLevel(), 22);
}

TEST_F(AccessDialogTest, CancelKeepsTheLevelAtLeastFour)
{
    // The selected 5 is ignored in both cases. Cancel returns the level the dialog was opened
    // with, raised to 4 if it was lower: 10 stays 10, 2 becomes 4.
    for (const auto& [current, result] : {std::pair{10, 10}, std::pair{2, 4}}) {
        TPasswordDlg dlg(current);
        dlg.SELevel->setValue(5);
        EXPECT_EQ(dlg.Finish(false), result);
    }
    EXPECT_EQ(StoredLevel(), -1) << "Cancel stores nothing";
}

TEST_F(AccessDialogTest, WithoutPasswordOnlyLowerLevelsCanBeChosen)
{
    TPasswordDlg dlg(10);
    // The spin box clamps 15 to its maximum, which stays at the current level until a password is
    // proven.
    dlg.SELevel->setValue(15);
    EXPECT_EQ(dlg.SELevel->value(), 10);
    dlg.SELevel->setValue(6);
    EXPECT_EQ(dlg.Finish(true), 6);
    EXPECT_EQ(StoredLevel(), 6);
}

// ---- TFBlockAccess ----

std::vector<TParamDef> SignalTable()
{
    // Seen from level 10, the rows cover the three cases: the first may be written (8), the second
    // only read (read 5, write 15), and the third needs 25 even for reading.
    std::vector<TParamDef> t(3);
    t[0].Name = "Температура";
    t[0].AccR = 2;
    t[0].AccW = 8;
    t[0].Unit = "°C";
    t[0].Format = 13;
    t[0].Min = -10;
    t[0].Max = 50;
    t[1].Name = "Клапан";
    t[1].AccR = 5;
    t[1].AccW = 15;
    t[2].Name = "Инженер";
    t[2].AccR = 25;
    t[2].AccW = 25;
    return t;
}

TEST_F(AccessDialogTest, SignalEditorShowsAndColoursTheRows)
{
    std::vector<TParamDef> table = SignalTable();
    // The editor is reached by reference and filled by Load(). Edits are written straight into the
    // table passed in, so that table has to outlive them.
    TFBlockAccess& dlg = BlockAccessDialog();
    dlg.Load("Теплица", table, 10);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Доступ-Теплица"));
    ASSERT_EQ(dlg.SignGrid->rowCount(), 3);
    ASSERT_EQ(dlg.SignGrid->columnCount(), 7);
    EXPECT_EQ(dlg.SignGrid->horizontalHeaderItem(0)->text(), Msg(649));
    EXPECT_EQ(dlg.SignGrid->horizontalHeaderItem(6)->text(), Msg(655));
    EXPECT_EQ(dlg.SignGrid->columnWidth(0), 190);
    EXPECT_EQ(dlg.SignGrid->item(0, 0)->text(), QStringLiteral("Температура"));
    EXPECT_EQ(dlg.SignGrid->item(0, 3)->text(), QStringLiteral("°C"));
    EXPECT_EQ(dlg.SignGrid->item(0, 5)->text(), QStringLiteral("-10"));

    struct Row {
        int32_t color;
        bool editable;
    };
    const Row rows[] = {{kAccessOpenColor, true}, {kAccessReadOnlyColor, false},
                        {kAccessHiddenColor, false}};
    // A row whose read level is too high still takes its place in the grid; it differs in colour
    // and can't be edited.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(dlg.SignGrid->item(r, 1)->background().color(), Bgr(rows[r].color)) << r;
        EXPECT_EQ(bool(dlg.SignGrid->item(r, 0)->flags() & Qt::ItemIsEditable), rows[r].editable) << r;
    }
}

TEST_F(AccessDialogTest, SignalEditsGoIntoTheRecordsAtOnce)
{
    std::vector<TParamDef> table = SignalTable();
    TFBlockAccess& dlg = BlockAccessDialog();
    dlg.Load("Блок", table, 10);

    // Setting a cell's text triggers the same change handling as typing. The 100 letters are cut
    // to kParamNameMax before they reach the record.
    dlg.SignGrid->item(0, 0)->setText(QString(100, u'Я'));
    EXPECT_EQ(table[0].Name, QString(kParamNameMax, u'Я'));
    dlg.SignGrid->item(0, 3)->setText("кг/м3 и ещё");
    EXPECT_EQ(table[0].Unit, QStringLiteral("кг/м3 и ещё").left(kUnitMax));
    // A comma is accepted as the decimal separator.
    dlg.SignGrid->item(0, 6)->setText("75,5");
    EXPECT_EQ(table[0].Max, 75.5);
    dlg.SignGrid->item(0, 4)->setText("21");
    EXPECT_EQ(table[0].Format, 21);

    // Edits that do not convert leave the record and show it again.
    dlg.SignGrid->item(0, 5)->setText("abc");
    EXPECT_EQ(table[0].Min, -10);
    EXPECT_EQ(dlg.SignGrid->item(0, 5)->text(), QStringLiteral("-10"));
    dlg.SignGrid->item(0, 1)->setText("99");
    EXPECT_EQ(table[0].AccR, 2);
    // The refused value leaves 21, the last one accepted, and not the 13 the table started with.
    dlg.SignGrid->item(0, 4)->setText("300");
    EXPECT_EQ(table[0].Format, 21);

    // Raising the write level above the operator's makes the row read-only.
    dlg.SignGrid->item(0, 2)->setText("12");
    EXPECT_EQ(table[0].AccW, 12);
    EXPECT_EQ(dlg.SignGrid->item(0, 0)->background().color(), Bgr(kAccessReadOnlyColor));
    EXPECT_FALSE(dlg.SignGrid->item(0, 0)->flags() & Qt::ItemIsEditable);
}

TEST_F(AccessDialogTest, SignalEditorKeyWidensTheLevel)
{
    std::vector<TParamDef> table = SignalTable();
    // Replaces the password dialog with a function that answers 26 at once, so the click needs no
    // user.
    SetAccessDialog([](int) { return 26; });
    TFBlockAccess& dlg = BlockAccessDialog();
    dlg.Load("Блок", table, 10);
    dlg.GetKey->click();
    EXPECT_EQ(dlg.SENowLevel->maximum(), 26);
    EXPECT_EQ(dlg.Level(), 26);
    // Level 26 covers the highest write level in the table, 25, so all three rows open.
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(dlg.SignGrid->item(r, 0)->flags() & Qt::ItemIsEditable) << r;
}

TEST_F(AccessDialogTest, SignalEditorResults)
{
    std::vector<TParamDef> none;
    int level = 10;
    // With no signals there is nothing to edit, and the result is 0.
    EXPECT_EQ(EditSignals("Блок", none, level), 0);

    std::vector<TParamDef> table = SignalTable();
    TFBlockAccess& dlg = BlockAccessDialog();
    dlg.Load("Блок", table, 10);
    dlg.SENowLevel->setValue(8);
    // Cancel and a plain OK both return 1. They differ in the level: only OK hands back the
    // selected 8 and saves it.
    EXPECT_EQ(dlg.Finish(false, level), 1);
    EXPECT_EQ(level, 10);
    EXPECT_EQ(StoredLevel(), -1);

    dlg.Load("Блок", table, 10);
    dlg.SENowLevel->setValue(8);
    EXPECT_EQ(dlg.Finish(true, level), 1);
    EXPECT_EQ(level, 8);
    EXPECT_EQ(StoredLevel(), 8);

    dlg.Load("Блок", table, 10);
    // Ticking the save box turns the result of OK from 1 into 2.
    dlg.SaveCheck->setChecked(true);
    EXPECT_EQ(dlg.Finish(true, level), 2);
}

// ---- TFActionDlg ----

class ActionDialogTest : public AccessDialogTest {
protected:
    void SetUp() override
    {
        // The test framework calls only this override, so the base set-up has to be run by hand,
        // and first.
        AccessDialogTest::SetUp();
        list1 = std::make_unique<QObject>();
        list1->setObjectName("ActionList1");
        list2 = std::make_unique<QObject>();
        list2->setObjectName("ActionList2");
        aNewCtr = Action(list1.get(), "aNewCtr", "Новый контроллер...", 12);
        // Level 0 means that no level is needed. The action is there to be left out of the grid,
        // so its pointer isn't kept.
        Action(list1.get(), "aCloseMon", "Выход", 0);
        aExportXml = Action(list1.get(), "aExportXml", "Экспорт XML", 30);
        aWrite = Action(list2.get(), "aWriteToFile", "Запись в файл", 22);
    }

    static QAction* Action(QObject* list, const char* name, const char* text, int tag)
    {
        // The list becomes the parent and owns the action, so the raw pointers in the fixture are
        // valid for as long as the lists are.
        auto* a = new QAction(QString::fromUtf8(text), list);
        a->setObjectName(QLatin1String(name));
        SetActionTag(a, tag);
        return a;
    }

    std::unique_ptr<QObject> list1;
    std::unique_ptr<QObject> list2;
    QAction* aNewCtr = nullptr;
    QAction* aExportXml = nullptr;
    QAction* aWrite = nullptr;
};

TEST_F(ActionDialogTest, ListsActionsThatNeedALevel)
{
    TFActionDlg& dlg = ActionAccessDialog();
    dlg.Load(list1.get(), list2.get(), 20);
    // Four actions exist, but the one with level 0 is left out. The rest come in order of
    // creation, the first list before the second.
    ASSERT_EQ(dlg.ActGrid->rowCount(), 3);
    EXPECT_EQ(dlg.ActGrid->item(0, 0)->text(), QStringLiteral("Новый контроллер..."));
    EXPECT_EQ(dlg.ActGrid->item(1, 0)->text(), QStringLiteral("Экспорт XML"));
    EXPECT_EQ(dlg.ActGrid->item(2, 0)->text(), QStringLiteral("Запись в файл"));
    EXPECT_EQ(dlg.ActGrid->horizontalHeaderItem(0)->text(), Msg(126));
    EXPECT_EQ(dlg.ActGrid->horizontalHeaderItem(1)->text(), Msg(142));
    EXPECT_EQ(dlg.ActGrid->item(1, 1)->text(), QStringLiteral("29")) << "30 and more show as 29";

    struct Row {
        int32_t color;
        bool editable;
    };
    // At level 20 only the first row, needing 12, is open; the others need 29, as shown, and 22.
    const Row rows[] = {{kAccessOpenColor, true}, {kAccessHiddenColor, false},
                        {kAccessHiddenColor, false}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(dlg.ActGrid->item(r, 0)->background().color(), Bgr(rows[r].color)) << r;
        EXPECT_EQ(bool(dlg.ActGrid->item(r, 1)->flags() & Qt::ItemIsEditable), rows[r].editable) << r;
    }
}

TEST_F(ActionDialogTest, OkStoresTheLevelsAndSavesThem)
{
    TFActionDlg& dlg = ActionAccessDialog();
    dlg.Load(list1.get(), list2.get(), 25);
    // Unlike the signal editor, this one holds edits in the grid until Finish(true). Level 25 is
    // enough for both rows changed here.
    dlg.ActGrid->item(0, 1)->setData(Qt::EditRole, 16);
    dlg.ActGrid->item(2, 1)->setData(Qt::EditRole, 3);
    int level = 25;
    ASSERT_TRUE(dlg.Finish(true, level));
    EXPECT_EQ(level, 25);
    EXPECT_EQ(ActionTag(aNewCtr), 16);
    // This row was not edited, yet OK stores the level as displayed, so the original 30 becomes
    // 29.
    EXPECT_EQ(ActionTag(aExportXml), 29);
    EXPECT_EQ(ActionTag(aWrite), 3);

    // Puts the old levels back in memory, so the 16 and 3 checked below can only have come from
    // the saved data.
    SetActionTag(aNewCtr, 12);
    SetActionTag(aWrite, 22);
    int loaded = 0;
    ASSERT_TRUE(LoadSaveAccessLevels(0, loaded, list1.get(), list2.get()));
    EXPECT_EQ(loaded, 25);
    EXPECT_EQ(ActionTag(aNewCtr), 16);
    EXPECT_EQ(ActionTag(aWrite), 3);
}

TEST_F(ActionDialogTest, CancelStoresNothing)
{
    TFActionDlg& dlg = ActionAccessDialog();
    dlg.Load(list1.get(), list2.get(), 25);
    // The edit reaches only the grid. Cancel drops it, and the action keeps its 12.
    dlg.ActGrid->item(0, 1)->setData(Qt::EditRole, 16);
    int level = 25;
    EXPECT_FALSE(dlg.Finish(false, level));
    EXPECT_EQ(ActionTag(aNewCtr), 12);
    EXPECT_EQ(StoredLevel(), -1);
}

TEST_F(ActionDialogTest, RowsAreListedOnceAndReloadedEachTime)
{
    TFActionDlg& dlg = ActionAccessDialog();
    dlg.Load(list1.get(), list2.get(), 20);
    // Level 9 would earn this action a row, but the rows were collected by the first Load(). A
    // later Load() only reads their levels again, which is how the 7 appears.
    Action(list2.get(), "aLater", "Позже", 9);
    SetActionTag(aNewCtr, 7);
    dlg.Load(list1.get(), list2.get(), 20);
    EXPECT_EQ(dlg.ActGrid->rowCount(), 3);
    EXPECT_EQ(dlg.ActGrid->item(0, 1)->text(), QStringLiteral("7"));
}

TEST_F(ActionDialogTest, HelpButtonTakesOverANewLevel)
{
    // The replacement dialog captures this by reference, so changing it alters the reply to the
    // next click.
    int answer = 0;
    SetAccessDialog([&](int) { return answer; });
    TFActionDlg& dlg = ActionAccessDialog();
    dlg.Load(list1.get(), list2.get(), 20);
    dlg.HelpBtn->click();
    // An answer of 0 means that no level was obtained, and the current 20 stays.
    EXPECT_EQ(dlg.SELevel->value(), 20);
    answer = 29;
    dlg.HelpBtn->click();
    EXPECT_EQ(dlg.SELevel->value(), 29);
    // Level 29 opens every row, including the one created with 30, since that counts as 29 here.
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(dlg.ActGrid->item(r, 1)->flags() & Qt::ItemIsEditable) << r;
}

} // namespace
} // namespace vz
