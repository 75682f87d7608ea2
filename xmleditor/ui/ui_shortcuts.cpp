/*
 * Lets the user view and change the shortcuts of a list of actions. The dialog copies the actions
 * into a ShortcutEditor, and the tree and the list of available shortcuts are views of that
 * editor, tied to it by row index. Assigning by button, assigning by drag and drop, and removing
 * all change the editor first and then redraw the tree row and the list. The actions stay
 * untouched until accept, which copies the changed rows to them and writes the file. LoadShortcuts
 * is the way back, from file to actions.
 */
#include "xmleditor/ui/ui_shortcuts.h"

#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/ui/ui_possaver.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace vz::qxed {

namespace {

// Holds the index into the editor's Rows() on each tree item, or -1 on a category. Keeping it on
// the item lets the tree be sorted without losing the link.
constexpr int kRowRole = Qt::UserRole + 1;

// The first match wins if two names differ only in case. Returns null when nothing matches, so
// callers must test the result.
QAction* FindAction(const QList<QAction*>& actions, const QString& name)
{
    for (QAction* a : actions)
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

// The hot-key field. A key typed into it without a modifier, or with Shift
// alone, gets Alt; a shortcut set from the program (a pool entry) stays as it is.
class HotKeyEdit : public QKeySequenceEdit {
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base class records the key, so the old sequence is taken first and compared
        // afterwards to see whether this press changed anything.
        const QKeySequence before = keySequence();
        QKeySequenceEdit::keyPressEvent(event);
        if (keySequence() == before)
            return;   // a modifier alone, or nothing recorded
        const uint16_t code = KeySequenceToShortcut(keySequence());
        const uint16_t fixed = HotKeyWithModifier(code);
        // Writes back only on a difference, so a key that already has a suitable modifier is left
        // as recorded.
        if (fixed != code)
            setKeySequence(ShortcutToKeySequence(fixed));
    }
};

// Dragged entries of "Available shortcuts" carry their shortcut code.
const char kShortcutMime[] = "application/x-qxed-shortcut";

// The list keeps a reference to the editor, which must outlive its use. Its row numbers must match
// the indexes of Free(); Refill keeps them in step by adding entries in that order.
class PoolList : public QListWidget {
public:
    PoolList(const ShortcutEditor& editor, QWidget* parent) : QListWidget(parent), mEditor(editor)
    {
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
    }

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kShortcutMime)}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        // Returning null here means no drag is started.
        if (items.isEmpty())
            return nullptr;
        const int r = row(items.first());
        if (r < 0 || r >= int(mEditor.Free().size()))
            return nullptr;
        auto* data = new QMimeData;
        // The code travels as decimal text, which the drop handler in TShortcutsForm parses back
        // with toUInt.
        data->setData(QString::fromLatin1(kShortcutMime), QByteArray::number(mEditor.Free()[size_t(r)].second));
        return data;
    }

private:
    const ShortcutEditor& mEditor;
};

} // namespace

// Stored names without an action, and actions that are not visible, are skipped. Actions the file
// does not name keep the shortcut they have.
void LoadShortcuts(const QList<QAction*>& actions, const QString& sctFile)
{
    for (const auto& [name, code] : ReadShortcutFile(sctFile))
        if (QAction* a = FindAction(actions, name); a && a->isVisible())
            a->setShortcut(ShortcutToKeySequence(code));
}

TShortcutsForm::TShortcutsForm(const QList<QAction*>& actions, const QString& sctFile, QWidget* parent)
    : QDialog(parent), mActions(actions), mSctFile(sctFile)
{
    setObjectName(QStringLiteral("ShortcutsForm"));
    setWindowTitle(QStringLiteral("Shortcuts"));
    new TEPosSaver(this, QStringLiteral("ShortcutsEditor"));
    std::vector<ShortcutItem> items;
    // Hidden actions are loaded too, marked by categoryVisible. The tree below is built from the
    // editor's Rows(), not from this list.
    for (QAction* a : actions) {
        ShortcutItem it;
        it.category = a->property("category").toString();
        it.categoryVisible = it.category != QLatin1String("Hidden") && a->isVisible();
        it.name = a->objectName();
        it.caption = a->text();
        // The status tip serves as the description; a blank one falls back to the caption.
        it.description = a->statusTip().trimmed().isEmpty() ? a->text().trimmed() : a->statusTip().trimmed();
        it.code = KeySequenceToShortcut(a->shortcut());
        items.push_back(it);
    }
    mEditor.Load(items);

    mTree = new QTreeWidget(this);
    mTree->setObjectName(QStringLiteral("BarItemsTreeList"));
    mTree->setHeaderLabels({QStringLiteral("Menu item"), QStringLiteral("Shortcut")});
    std::map<QString, QTreeWidgetItem*> categories;
    for (int r = 0; r < int(mEditor.Rows().size()); ++r) {
        const ShortcutItem& it = mEditor.Items()[size_t(mEditor.Rows()[size_t(r)].item)];
        // This is a reference into the map, so assigning cat below also stores the new category
        // for later rows. A category is therefore created once, when its first row turns up.
        QTreeWidgetItem*& cat = categories[it.category];
        if (!cat) {
            cat = new QTreeWidgetItem(mTree, QStringList{it.category});
            cat->setData(0, kRowRole, -1);
        }
        // The ampersand that marks the access key is dropped for display, so "&Open" shows as
        // "Open".
        auto* row = new QTreeWidgetItem(cat, QStringList{QString(it.caption).remove(u'&')});
        // The row number must be set before RefreshRow, which reads it to find the shortcut text.
        row->setData(0, kRowRole, r);
        RefreshRow(row);
    }
    mTree->sortItems(0, Qt::AscendingOrder);
    mTree->expandAll();

    mFree = new PoolList(mEditor, this);
    mFree->setObjectName(QStringLiteral("ShortcutsTreeList"));
    // An available shortcut dropped on a menu item is assigned to it.
    mTree->setAcceptDrops(true);
    // Drag events reach a scroll area through its viewport, so the filter sits there and not on
    // the tree.
    mTree->viewport()->installEventFilter(this);
    mDragScroll = new QTimer(this);
    mDragScroll->setInterval(60);
    connect(mDragScroll, &QTimer::timeout, this, &TShortcutsForm::DragScrollStep);
    mHotKey = new HotKeyEdit(this);
    mHotKey->setObjectName(QStringLiteral("CurrentHotKey"));
    connect(mFree, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when nothing is selected, and while Refill runs the list can lag behind
        // Free(). The bounds check covers both and falls back to code 0.
        const uint16_t code = row >= 0 && row < int(mEditor.Free().size()) ? mEditor.Free()[size_t(row)].second : 0;
        mHotKey->setKeySequence(ShortcutToKeySequence(code));
    });
    mDescription = new QLabel(this);
    connect(mTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const int r = RowOf(item);
        mDescription->setText(r < 0 ? QString() : mEditor.Items()[size_t(mEditor.Rows()[size_t(r)].item)].description);
    });
    auto* assign = new QPushButton(QStringLiteral("Assign shortcut to selected menu item"), this);
    connect(assign, &QPushButton::clicked, this,
            [this] { AssignHotKey(KeySequenceToShortcut(mHotKey->keySequence())); });
    auto* remove = new QPushButton(QStringLiteral("Remove shortcut"), this);
    remove->setToolTip(QStringLiteral("Drop menu item into recyclebin to remove shortcut"));
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Available shortcuts"), this));
    right->addWidget(mFree, 1);
    right->addWidget(mHotKey);
    right->addWidget(assign);
    right->addWidget(remove);
    auto* left = new QVBoxLayout;
    left->addWidget(mTree, 1);
    left->addWidget(mDescription);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 2);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    Refill();
}

// Handles drags over the tree in place of its own drop code: returning true keeps these events
// from the tree. Drag enter and drag move events derive from QDropEvent, so one cast serves all
// three cases.
bool TShortcutsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mTree->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        if (!data || !data->hasFormat(QString::fromLatin1(kShortcutMime))) {
            drop->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop)
            StopDragScroll();
        else
            TrackDrag(drop->position().toPoint());
        // The enter event is accepted wherever the pointer is, even over a category. Refusing it
        // would stop the move events that follow, and no row could then be reached.
        if (event->type() == QEvent::DragEnter) {
            drop->acceptProposedAction();
            return true;
        }
        // Only a menu item row takes it, not a category.
        QTreeWidgetItem* item = mTree->itemAt(drop->position().toPoint());
        if (RowOf(item) < 0) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            bool ok = false;
            const uint code = data->data(QString::fromLatin1(kShortcutMime)).toUInt(&ok);
            // The range check comes before the narrowing: 65536 would otherwise become code 0. Any
            // result but Done leaves the tree and the list as they were, without a message.
            if (ok && code <= 0xFFFF && mEditor.Assign(RowOf(item), uint16_t(code), false)
                                            == ShortcutEditor::AssignResult::Done) {
                mTree->setCurrentItem(item);
                RefreshRow(item);
                Refill();
            }
        }
        return true;
    }
    case QEvent::DragLeave:
        StopDragScroll();
        return QDialog::eventFilter(watched, event);
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TShortcutsForm::TrackDrag(const QPoint& at)
{
    mDragAt = at;
    // A running timer is left alone. Restarting it on each move would push the next timeout back,
    // and steady movement could keep the tree from scrolling.
    if (!mDragScroll->isActive())
        mDragScroll->start();
}

void TShortcutsForm::StopDragScroll() { mDragScroll->stop(); }

// Scrolls one step per tick while the pointer is in an edge zone. With a margin of 16 and a height
// of 200, y below 16 scrolls up and y from 184 scrolls down. The last position is reused, so
// scrolling goes on while the pointer rests.
void TShortcutsForm::DragScrollStep()
{
    QScrollBar* bar = mTree->verticalScrollBar();
    const int margin = mTree->autoScrollMargin();
    const int height = mTree->viewport()->height();
    int step = 0;
    if (mDragAt.y() < margin)
        step = -bar->singleStep();
    else if (mDragAt.y() >= height - margin)
        step = bar->singleStep();
    // The pointer is back in the middle, or the tree is at its end.
    if (step == 0 || (step < 0 && bar->value() == bar->minimum()) || (step > 0 && bar->value() == bar->maximum())) {
        // Stopping is not final; the next drag move starts the timer again through TrackDrag.
        StopDragScroll();
        return;
    }
    bar->setValue(bar->value() + step);
}

int TShortcutsForm::RowOf(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, kRowRole).toInt() : -1;
}

void TShortcutsForm::RefreshRow(QTreeWidgetItem* item)
{
    const int r = RowOf(item);
    if (r >= 0)
        item->setText(1, mEditor.Rows()[size_t(r)].text);
}

// Rebuilds the list from the editor and keeps the selection at the same index, capped at the end.
// With row 4 of five selected and four entries left, row 3 is selected. Selecting a row also loads
// its shortcut into the hot-key field.
void TShortcutsForm::Refill()
{
    const int selected = mFree->currentRow();
    mFree->clear();
    for (const auto& f : mEditor.Free())
        mFree->addItem(f.first);
    if (selected >= 0 && mFree->count() > 0)
        mFree->setCurrentRow(std::min(selected, mFree->count() - 1));
}

void TShortcutsForm::AssignHotKey(uint16_t code)
{
    QTreeWidgetItem* item = mTree->currentItem();
    if (RowOf(item) < 0)
        return;
    // A code without a text form is shown as "(None)" in the messages.
    const QString text = ShortcutToText(code).isEmpty() ? QStringLiteral("(None)") : ShortcutToText(code);
    // Reserved and Used return before the redraw, so the item keeps its shortcut and the user can
    // try another.
    switch (mEditor.Assign(RowOf(item), code, true)) {
    case ShortcutEditor::AssignResult::Reserved:
        ShowInfoMessage(QStringLiteral("Shortcut: [%1] is reserved by system. Define another shortcut to assign.")
                            .arg(text));
        return;
    case ShortcutEditor::AssignResult::Used:
        XMessageDlg(QStringLiteral("Warning"),
                    QStringLiteral("Shortcut: [%1] is used by another menu item. Define another shortcut to assign.")
                        .arg(text),
                    XMessageType::Warning, XButtons({xbOK}), this);
        return;
    default:
        break;
    }
    RefreshRow(item);
    Refill();
}

void TShortcutsForm::RemoveSelected()
{
    QTreeWidgetItem* item = mTree->currentItem();
    if (RowOf(item) < 0)
        return;
    // The editor changes first, since both redraws below read from it.
    mEditor.Remove(RowOf(item));
    RefreshRow(item);
    Refill();
}

// Only rows marked as changed touch their actions, found again by name. The action pointers given
// to the constructor must therefore stay valid while the dialog is open. Cancel does not come
// through here, so it leaves actions and file alone.
void TShortcutsForm::accept()
{
    for (const ShortcutEditor::Row& r : mEditor.Rows()) {
        if (!r.changed)
            continue;
        if (QAction* a = FindAction(mActions, mEditor.Items()[size_t(r.item)].name); a && a->isVisible())
            a->setShortcut(ShortcutToKeySequence(r.current));
    }
    mEditor.WriteFile(mSctFile);
    QDialog::accept();
}

} // namespace vz::qxed
