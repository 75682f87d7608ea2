/*
 * Ties handles to the token a view's Life() returns: once that token has expired, a lookup yields
 * nullptr without touching the view. DropViewNodes asks the view itself which nodes are its own,
 * so it must run before the view goes.
 */
#include "vizirad/core/view_guard.h"

#include "vizirad/core/controller.h"

#include <QStandardItemModel>

namespace vz {

ViewRef::ViewRef(TFController* view)
    : view_(view)
{
    if (view)
        life_ = view->Life();
}

BlockRef::BlockRef(TBlock* block)
    : block_(block)
    , owner_(block ? block->Owner : nullptr)
{
    // A block without an owner has no token to watch, so the handle stays empty.
    if (owner_)
        life_ = owner_->Life();
    else
        block_ = nullptr;
}

TFController* BlockRef::View() const { return life_.expired() ? nullptr : owner_; }

ViewEvents& ViewNotices()
{
    static ViewEvents* events = new ViewEvents; // lives to the end of the process
    return *events;
}

namespace {

int DropUnder(QStandardItem& parent, const TFController& view)
{
    int dropped = 0;
    // Counts down, since removeRow shifts the rows behind the removed one.
    for (int r = parent.rowCount() - 1; r >= 0; --r) {
        QStandardItem* child = parent.child(r);
        if (!child)
            continue;
        if (view.Owns(child->data(kTreeBlockRole).value<void*>())) {
            ++dropped;
            parent.removeRow(r);
        } else {
            dropped += DropUnder(*child, view);
        }
    }
    return dropped;
}

} // namespace

int DropViewNodes(QStandardItemModel& model, const TFController& view)
{
    QStandardItem* root = model.invisibleRootItem();
    return root ? DropUnder(*root, view) : 0;
}

} // namespace vz
