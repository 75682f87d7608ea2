#pragma once
// Guarded handles of views and blocks, and the notice that a view closes.
//
// A window that keeps a view or one of its blocks beyond the call it got
// them in keeps a ViewRef or BlockRef: get() gives nullptr from the moment
// the view begins to close, so a later click, drop, timer or edit finds
// nothing instead of freed memory. A window that shows something of the
// view (a tree of its signals, a chart of its block) also listens to
// ViewNotices().Closing and drops or rebuilds what it shows.
#include <QObject>

class QStandardItem;
class QStandardItemModel;

#include <memory>

namespace vz {

class TBlock;
class TFController;

// A view, as long as it is open.
class ViewRef {
public:
    ViewRef() = default;
    ViewRef(TFController* view); // NOLINT: a handle stands where the pointer stood
    TFController* get() const { return life_.expired() ? nullptr : view_; }
    explicit operator bool() const { return get() != nullptr; }
    // Same view (also after it closed): for comparing with a closing view.
    bool Is(const TFController* view) const { return view && view == view_; }
    void reset() { *this = ViewRef(); }

private:
    TFController* view_ = nullptr;
    std::weak_ptr<const int> life_;
};

// A block of a view, as long as its view is open.
class BlockRef {
public:
    BlockRef() = default;
    BlockRef(TBlock* block); // NOLINT: a handle stands where the pointer stood
    TBlock* get() const { return life_.expired() ? nullptr : block_; }
    explicit operator bool() const { return get() != nullptr; }
    // The block's view while it is open.
    TFController* View() const;
    // Whether the block belongs to `view` (also after it closed).
    bool Of(const TFController* view) const { return view && view == owner_; }
    void reset() { *this = BlockRef(); }

private:
    TBlock* block_ = nullptr;
    TFController* owner_ = nullptr;
    std::weak_ptr<const int> life_;
};

// Announces closing views. Closing comes once per view, before its blocks
// go: from the main window while the view is still whole, at the latest
// from the view's destructor. A receiver drops what it keeps of the view
// and reads nothing more of it.
class ViewEvents : public QObject {
    Q_OBJECT
signals:
    void Closing(vz::TFController* view);
};

ViewEvents& ViewNotices();

// Removes from a tree every node that names a block of `view` (in its block
// role) with the nodes under it; the number of such nodes. Called on
// Closing, while the view's blocks still exist.
int DropViewNodes(QStandardItemModel& model, const TFController& view);

} // namespace vz
