/*
 * Checks keyboard shortcuts at three levels: the 16-bit codes and their texts, the editor that
 * hands codes out, and the windows that show and apply them. ShortcutEditor keeps a pool of free
 * codes beside its rows, so assigning a code takes it from the pool and gives the row's old one
 * back. Changes are stored in an .sct file that the main frame reads while it is built, so a test
 * must save that file first. The window tests send key, drag and drop events straight to the
 * widgets and answer message boxes through a global responder.
 */
#include "xmleditor/ui/edshortcuts.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_shortcuts.h"

#include "platform/ini/ini_file.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QKeySequenceEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace vz::qxed {
namespace {

// A code holds the key in its low byte and the modifiers in its top bits: 0x2000 is Shift, 0x4000
// Ctrl and 0x8000 Alt. So 0xA000 | 8 is Shift and Alt with key 8, written "Shift+Alt+BkSp".
TEST(ShortcutCodes, TextAndKeySequence)
{
    struct Case {
        uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x4000 | 'N', "Ctrl+N"},       {0x6000 | 'S', "Shift+Ctrl+S"}, {114, "F3"},
        {0x4000 | 117, "Ctrl+F6"},      {0x4000 | 45, "Ctrl+Ins"},      {46, "Del"},
        {0xA000 | 8, "Shift+Alt+BkSp"}, {0xC000 | 'Z', "Ctrl+Alt+Z"},   {0x4000 | 9, "Ctrl+Tab"},
    };
    // A code must survive two round trips, one through its text and one through a QKeySequence.
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutToText(c.code), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(TextToShortcut(QString::fromLatin1(c.text)), c.code) << c.text;
        EXPECT_EQ(KeySequenceToShortcut(ShortcutToKeySequence(c.code)), c.code) << c.text;
    }
    // Code 0 stands for no shortcut. A text with an unknown key gives 0 as a whole:
    // "Ctrl+Nonsense" must not leave the bare Ctrl bit 0x4000 behind.
    EXPECT_EQ(ShortcutToText(0), QString());
    EXPECT_EQ(TextToShortcut(QStringLiteral("Ctrl+Nonsense")), 0);
    EXPECT_EQ(TextToShortcut(QString()), 0);
    EXPECT_EQ(KeySequenceToShortcut(QKeySequence(QStringLiteral("Ctrl+N"))), 0x4000 | 'N');
}

// Input for the editor tests. The second member tells whether the category is visible, the last is
// the code. Rows keep this order, so the tests address New as row 0, Open as 1, Copy as 2 and
// Nothing as 3.
std::vector<ShortcutItem> Items()
{
    return {
        {"File", true, "actFileNew", "New", "", uint16_t(0x4000 | 'N')},
        {"File", true, "actFileOpen", "Open", "", uint16_t(0x4000 | 'O')},
        {"Edit", true, "actEditCopy", "Copy", "", uint16_t(0x4000 | 'N')},   // same as New
        {"Edit", true, "actEditNothing", "Nothing", "", 0},
    };
}

TEST(ShortcutEditing, PoolAndUsedShortcuts)
{
    EXPECT_EQ(StandardShortcuts().size(), 108u);
    ShortcutEditor ed;
    ed.Load(Items());
    // Bound by reference on purpose: the checks after Remove and Assign need the editor's current
    // pool, not a copy from before the edits.
    const auto& free = ed.Free();
    EXPECT_EQ(free.front().first, QStringLiteral("(None)"));
    const auto has = [&](uint16_t code) {
        return std::any_of(free.begin(), free.end(), [&](const auto& f) { return f.second == code; });
    };
    EXPECT_FALSE(has(112));   // F1
    EXPECT_FALSE(has(121));   // F10
    EXPECT_FALSE(has(0x4000 | 'N'));
    EXPECT_TRUE(has(0x4000 | 'B'));
    // "(None)" plus 108 standard codes, less the reserved F1 and F10, less Ctrl+N and Ctrl+O,
    // makes 105. Ctrl+N leaves the pool once although two items ask for it.
    EXPECT_EQ(free.size(), 1u + 108u - 2u - 2u);
    ASSERT_EQ(ed.Rows().size(), 4u);
    // The first item with a code gets it. A later one shows the text marked "(Used)" but holds
    // code 0.
    EXPECT_EQ(ed.Rows()[2].text, QStringLiteral("Ctrl+N (Used)"));
    EXPECT_EQ(ed.Rows()[2].current, 0);
    EXPECT_EQ(ed.Rows()[3].text, QStringLiteral("(None)"));

    // Removing the used one frees nothing.
    ed.Remove(2);
    // Ctrl+N still belongs to row 0, and row 2 held code 0, so there is nothing to give back.
    EXPECT_FALSE(has(0x4000 | 'N'));
    // The assign button refuses a used code and a reserved one.
    EXPECT_EQ(ed.Assign(3, 0x4000 | 'O', true), ShortcutEditor::AssignResult::Used);
    // With true as the last argument the result names the reason, Used or Reserved. With false the
    // same Ctrl+O is refused as plain NotFree.
    EXPECT_EQ(ed.Assign(3, 112, true), ShortcutEditor::AssignResult::Reserved);
    // A drop takes only free codes; "(None)" clears and gives the old one back.
    EXPECT_EQ(ed.Assign(3, 0x4000 | 'O', false), ShortcutEditor::AssignResult::NotFree);
    EXPECT_EQ(ed.Assign(1, 0, false), ShortcutEditor::AssignResult::Done);
    EXPECT_TRUE(has(0x4000 | 'O'));
    EXPECT_EQ(ed.Rows()[1].text, QStringLiteral("(None)"));
}

// Items of a hidden category get no row, but their codes are reserved. One of them has code 0,
// which reserves "no shortcut" itself and so takes "(None)" out of the pool. The row count stays
// at 4 although 6 items are loaded.
TEST(ShortcutEditing, HiddenCategoryReservesItsCodes)
{
    auto items = Items();
    items.push_back({"Hidden", false, "actSecret", "Secret", "", 0});
    items.push_back({"Hidden", false, "actSecret2", "Secret", "", uint16_t(0x4000 | 'K')});
    ShortcutEditor ed;
    ed.Load(items);
    EXPECT_NE(ed.Free().front().first, QStringLiteral("(None)"));
    EXPECT_TRUE(ed.IsReserved(0));
    EXPECT_TRUE(ed.IsReserved(0x4000 | 'K'));
    EXPECT_EQ(ed.Rows().size(), 4u);
}

TEST(ShortcutEditing, FileKeepsOnlyRealChanges)
{
    QTemporaryDir dir;
    const QString sct = dir.filePath(QStringLiteral("qxEd_1.2.sct"));
    {
        IniFile ini(sct);
        // Keys in the file are action names put through ScrambleName. No loaded item is called
        // actOld, so this entry checks that WriteFile keeps what it does not know.
        ini.WriteInteger(QStringLiteral("Shortcuts"), ScrambleName(QStringLiteral("actOld")), 5);
        ini.WriteString(QStringLiteral("Shortcuts"), QStringLiteral("ABC"), QStringLiteral("1"));   // odd: no name
        ASSERT_TRUE(ini.Save());
    }
    ShortcutEditor ed;
    ed.Load(Items());
    ASSERT_EQ(ed.Assign(0, 0x4000 | 'B', false), ShortcutEditor::AssignResult::Done);
    // Ctrl+N can be taken back because it became free when row 0 moved to Ctrl+B; row 2 only shows
    // it. Row 0 then equals its loaded state and must leave no entry in the file.
    ASSERT_EQ(ed.Assign(0, 0x4000 | 'N', false), ShortcutEditor::AssignResult::Done);   // back: no key
    ASSERT_EQ(ed.Assign(1, 0x4000 | 'Q', false), ShortcutEditor::AssignResult::Done);
    ASSERT_TRUE(ed.WriteFile(sct));
    const auto stored = ReadShortcutFile(sct);
    // The kept actOld comes first, then the one row that really changed. The entry "ABC" is not
    // reported.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], std::make_pair(QStringLiteral("actOld"), uint16_t(5)));
    EXPECT_EQ(stored[1], std::make_pair(QStringLiteral("actFileOpen"), uint16_t(0x4000 | 'Q')));
}

TEST(ShortcutWindows, FrameLoadsAndDialogApplies)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("qxEd_1.2.ini"));
    const QString sct = dir.filePath(QStringLiteral("qxEd_1.2.sct"));
    {
        IniFile f(sct);
        // Upper case on purpose: the frame must find actFileOpen whatever the case of the stored
        // name. The second entry names no action and holds no number, and must not disturb the
        // loading.
        f.WriteInteger(QStringLiteral("Shortcuts"), ScrambleName(QStringLiteral("ACTFILEOPEN")), 0x4000 | 'K');
        f.WriteString(QStringLiteral("Shortcuts"), ScrambleName(QStringLiteral("actNoSuchAction")), QStringLiteral("x"));
        ASSERT_TRUE(f.Save());
    }
    // The frame gets the .ini path only and finds the .sct file of the same base name beside it.
    TMainXmlEditForm frame(ini);
    EXPECT_EQ(frame.Action(QStringLiteral("actFileOpen"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));

    QStringList asked;
    // The lambda holds a reference to the local list, so the responder has to be removed before
    // this test returns.
    SetMessageResponder([&](const XMessageRequest& r) { asked.append(r.text); return int(mrOk); });
    QList<QAction*> actions{frame.Action(QStringLiteral("actFileNew")), frame.Action(QStringLiteral("actFileSave"))};
    TShortcutsForm dlg(actions, sct);
    QTreeWidgetItem* target = nullptr;
    // The search must be recursive because menu items sit below category rows.
    for (QTreeWidgetItem* it : dlg.ItemTree()->findItems(QStringLiteral("New"), Qt::MatchExactly | Qt::MatchRecursive))
        target = it;
    ASSERT_NE(target, nullptr);
    dlg.ItemTree()->setCurrentItem(target);
    dlg.AssignHotKey(0x4000 | 'S');   // held by Save
    EXPECT_EQ(asked.size(), 1);
    dlg.AssignHotKey(0x4000 | 'J');

    // Keys typed into the field without a modifier, or with Shift alone, get Alt.
    struct Typed {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* result;
    };
    const Typed typed[] = {{Qt::Key_K, Qt::NoModifier, "Alt+K"},
                           {Qt::Key_F5, Qt::ShiftModifier, "Shift+Alt+F5"},
                           {Qt::Key_Delete, Qt::NoModifier, "Alt+Del"},
                           {Qt::Key_K, Qt::ControlModifier, "Ctrl+K"},
                           {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+K"}};
    for (const Typed& t : typed) {
        // QKeySequenceEdit collects several key strokes into one sequence. Without clearing, the
        // next key would be appended to the previous one.
        dlg.HotKeyField()->clear();
        QKeyEvent press(QEvent::KeyPress, t.key, t.modifiers);
        QApplication::sendEvent(dlg.HotKeyField(), &press);
        QKeyEvent release(QEvent::KeyRelease, t.key, t.modifiers);
        QApplication::sendEvent(dlg.HotKeyField(), &release);
        EXPECT_EQ(dlg.HotKeyField()->keySequence(), QKeySequence(QString::fromLatin1(t.result))) << t.result;
    }
    dlg.accept();
    SetMessageResponder(nullptr);
    EXPECT_EQ(frame.Action(QStringLiteral("actFileNew"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    // accept() has changed the live action of the first frame. A second frame on the same path
    // shows that the change was also stored.
    TMainXmlEditForm again(ini);
    EXPECT_EQ(again.Action(QStringLiteral("actFileNew"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
}

// An entry of "Available shortcuts" dragged onto a menu item is assigned to
// it; a category row takes no drop.
TEST(ShortcutWindows, DropFromThePoolAssigns)
{
    QTemporaryDir dir;
    TMainXmlEditForm frame(dir.filePath(QStringLiteral("qxEd_1.2.ini")));
    QList<QAction*> actions{frame.Action(QStringLiteral("actFileNew")), frame.Action(QStringLiteral("actFileSave"))};
    TShortcutsForm dlg(actions, dir.filePath(QStringLiteral("qxEd_1.2.sct")));
    dlg.resize(700, 500);
    // The tree must be laid out before visualItemRect can give the positions at which the events
    // are sent.
    dlg.show();
    QTreeWidgetItem* target = dlg.ItemTree()->findItems(QStringLiteral("New"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(target, nullptr);
    QTreeWidgetItem* category = target->parent();
    ASSERT_NE(category, nullptr);
    const QList<QListWidgetItem*> f5 = dlg.FreeList()->findItems(QStringLiteral("F5"), Qt::MatchExactly);
    ASSERT_EQ(f5.size(), 1);
    // Taking the data from the list's own model gives the drop the same payload as a real drag.
    // The caller owns it, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(
        dlg.FreeList()->model()->mimeData({dlg.FreeList()->indexFromItem(f5.first())}));
    ASSERT_TRUE(data);

    QWidget* viewport = dlg.ItemTree()->viewport();
    // Sends one drag step to the viewport, at the centre of the given row, and returns whether the
    // tree accepted it. Enter and move share one event class and differ by the type passed in; a
    // drop needs its own.
    const auto send = [&](QEvent::Type type, QTreeWidgetItem* over) {
        const QPointF at = dlg.ItemTree()->visualItemRect(over).center();
        if (type == QEvent::Drop) {
            QDropEvent e(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
            return e.isAccepted();
        }
        QDragMoveEvent e(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier, type);
        QApplication::sendEvent(viewport, &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(send(QEvent::DragEnter, target));
    EXPECT_FALSE(send(QEvent::DragMove, category));
    EXPECT_TRUE(send(QEvent::DragMove, target));
    EXPECT_TRUE(send(QEvent::Drop, target));
    EXPECT_EQ(target->text(1), QStringLiteral("F5"));
    // Function keys count up from F1 = 112, so F5 is 112 + 4 = 116.
    EXPECT_EQ(dlg.Editor().Rows()[size_t(dlg.RowOf(target))].current, 116);
    EXPECT_TRUE(dlg.FreeList()->findItems(QStringLiteral("F5"), Qt::MatchExactly).isEmpty());
    // A second drag of the same entry finds it no longer free: nothing changes.
    EXPECT_TRUE(send(QEvent::DragEnter, target));
    // The data still names F5 although the list no longer offers it. The tree takes the drop, but
    // the item keeps what it has.
    EXPECT_TRUE(send(QEvent::Drop, target));
    EXPECT_EQ(target->text(1), QStringLiteral("F5"));
}

// Through the frame's "Shortcuts..." command: a shortcut dragged near the
// bottom edge of the item tree scrolls it down, near the top edge up, and
// the scrolling ends when the drag leaves the tree.
TEST(ShortcutWindows, TreeScrollsWhileAShortcutIsDraggedNearItsEdges)
{
    QTemporaryDir dir;
    TMainXmlEditForm frame(dir.filePath(QStringLiteral("qxEd_1.2.ini")));
    frame.show();
    bool ran = false;
    // Queued before the command is triggered, because trigger() does not return while the modal
    // dialog is open. The lambda runs inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TShortcutsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // A failing ASSERT leaves only this lambda. The guard closes the dialog on that path too;
        // otherwise trigger() would wait for ever.
        const auto finish = qScopeGuard([dlg] { dlg->reject(); });
        dlg->resize(600, 300);
        QTreeWidget* tree = dlg->ItemTree();
        QScrollBar* bar = tree->verticalScrollBar();
        // Lets the new size reach the layout, so that the scroll bar has its final range when it
        // is checked.
        QCoreApplication::processEvents();
        ASSERT_GT(bar->maximum(), 3) << "the tree must be taller than its window";
        std::unique_ptr<QMimeData> data(
            dlg->FreeList()->model()->mimeData({dlg->FreeList()->model()->index(1, 0)}));
        ASSERT_TRUE(data);
        QWidget* viewport = tree->viewport();
        const auto drag = [&](QEvent::Type type, int y) {
            QDragMoveEvent e(QPoint(viewport->width() / 2, y), Qt::CopyAction, data.get(), Qt::LeftButton,
                             Qt::NoModifier, type);
            QApplication::sendEvent(viewport, &e);
        };
        // Scrolling needs the event loop, so this pumps events until the condition holds or five
        // seconds are over. The result tells which of the two happened.
        const auto waitFor = [](const std::function<bool()>& done) {
            QDeadlineTimer limit(5000);
            while (!done() && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        };
        // Used where nothing may happen: it pumps events for the full time, so that unwanted
        // scrolling would have a chance to show.
        const auto settle = [](int ms) {
            QDeadlineTimer limit(ms);
            while (!limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        drag(QEvent::DragEnter, viewport->height() / 2);
        drag(QEvent::DragMove, viewport->height() / 2);
        settle(200);
        EXPECT_EQ(bar->value(), 0);   // the middle does not scroll
        drag(QEvent::DragMove, viewport->height() - 2);
        EXPECT_TRUE(waitFor([&] { return bar->value() >= 3; }));
        drag(QEvent::DragMove, 2);
        // Read before events are processed again, so it is the position from which the upward
        // scrolling starts.
        const int down = bar->value();
        EXPECT_TRUE(waitFor([&] { return bar->value() < down; }));
        drag(QEvent::DragMove, viewport->height() - 2);
        EXPECT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));
        QDragLeaveEvent leave;
        // The tree is at its lower end, so there is room to scroll up. If leaving did not stop the
        // scrolling, the value would fall below the one read next.
        drag(QEvent::DragMove, 2);
        QApplication::sendEvent(viewport, &leave);
        const int left = bar->value();
        settle(300);
        EXPECT_EQ(bar->value(), left);
        ran = true;
    });
    frame.Action(QStringLiteral("actViewShortcuts1"))->trigger();
    // Catches a lambda that stopped early or never ran.
    EXPECT_TRUE(ran);
}

// Every entry of "Available shortcuts", picked and assigned with the
// button, lands on the menu item exactly as listed: the Alt rule is for
// typed keys only.
TEST(ShortcutWindows, EveryPoolEntryAssignsItselfUnchanged)
{
    QTemporaryDir dir;
    TMainXmlEditForm frame(dir.filePath(QStringLiteral("qxEd_1.2.ini")));
    QList<QAction*> actions{frame.Action(QStringLiteral("actFileNew")), frame.Action(QStringLiteral("actFileSave"))};
    TShortcutsForm dlg(actions, dir.filePath(QStringLiteral("qxEd_1.2.sct")));
    QTreeWidgetItem* target = nullptr;
    for (QTreeWidgetItem* it : dlg.ItemTree()->findItems(QStringLiteral("New"), Qt::MatchExactly | Qt::MatchRecursive))
        target = it;
    ASSERT_NE(target, nullptr);
    dlg.ItemTree()->setCurrentItem(target);
    QPushButton* assign = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Assign shortcut to selected menu item"))
            assign = b;
    ASSERT_NE(assign, nullptr);

    QStringList asked;
    SetMessageResponder([&](const XMessageRequest& r) { asked.append(r.text); return int(mrOk); });
    // A copy, since each assignment changes the editor's pool: the new code leaves it and the
    // previous one returns.
    const auto pool = dlg.Editor().Free();   // what the list offers at the start
    ASSERT_GT(pool.size(), 100u);
    int functionKeys = 0;
    for (const auto& [text, code] : pool) {
        const QList<QListWidgetItem*> found = dlg.FreeList()->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        dlg.FreeList()->setCurrentItem(found.first());
        assign->click();
        const int row = dlg.RowOf(target);
        EXPECT_EQ(dlg.Editor().Rows()[size_t(row)].current, code) << text.toStdString();
        EXPECT_EQ(target->text(1), text);
        if (text.startsWith(u'F') || text.startsWith(QLatin1String("Shift+F")))
            ++functionKeys;
    }
    // Ten plain keys, F2 to F9 with F11 and F12, and twelve with Shift, F1 to F12.
    EXPECT_EQ(functionKeys, 10 + 12);   // F1 and F10 alone are reserved
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    SetMessageResponder(nullptr);
}

} // namespace
} // namespace vz::qxed
