#pragma once
// The shortcuts dialog: the menu items by category with their shortcuts,
// the standard shortcuts no item uses yet, and the assignment between them.
// OK gives the actions their new shortcuts and records the changes in the
// shortcut file.
#include "xmleditor/ui/edshortcuts.h"

#include <QDialog>
#include <QList>
#include <QPoint>

class QAction;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vz::qxed {

class TShortcutsForm : public QDialog {
    Q_OBJECT
public:
    TShortcutsForm(const QList<QAction*>& actions, const QString& sctFile, QWidget* parent = nullptr);

    ShortcutEditor& Editor() { return mEditor; }
    QTreeWidget* ItemTree() const { return mTree; }
    QListWidget* FreeList() const { return mFree; }
    QKeySequenceEdit* HotKeyField() const { return mHotKey; }
    // The row of the editor behind a tree item; -1 for a category row.
    int RowOf(const QTreeWidgetItem* item) const;
    // The assign button on the selected item with the hot-key's code.
    void AssignHotKey(uint16_t code);
    void RemoveSelected();

    void accept() override;

protected:
    // Drops of available shortcuts on the menu-item tree.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refill();
    void RefreshRow(QTreeWidgetItem* item);
    // While a shortcut is dragged near the top or bottom edge of the item
    // tree, the tree scrolls that way.
    void TrackDrag(const QPoint& at);
    void StopDragScroll();
    void DragScrollStep();

    QList<QAction*> mActions;
    QString mSctFile;
    ShortcutEditor mEditor;
    QTreeWidget* mTree = nullptr;
    QListWidget* mFree = nullptr;
    QKeySequenceEdit* mHotKey = nullptr;
    QLabel* mDescription = nullptr;
    QTimer* mDragScroll = nullptr;
    QPoint mDragAt;
};

// Applies the stored shortcuts to the actions of that name (any case).
void LoadShortcuts(const QList<QAction*>& actions, const QString& sctFile);

} // namespace vz::qxed
