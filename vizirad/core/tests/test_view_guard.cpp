/*
 * Checks that handles to a view and to its blocks are already empty when the closing notice
 * reaches a receiver, and that a block tree loses just the nodes tagged with the closing view's
 * blocks. The handle tests connect a slot to the notice, close or free the view, and compare what
 * the slot recorded with what the handles answer afterwards. The tree test needs no notice: it
 * calls the node removal directly on a model shared by two live views.
 */
#include "vizirad/core/view_guard.h"

#include "vizirad/core/tests/test_block_support.h"

#include <QStandardItemModel>

#include <memory>

namespace vz::testing {
namespace {

class ViewGuard : public BlockTest {};

// One column of one byte and no parameters: just enough of a block for handles and tree nodes to
// refer to.
TBlock& Plain(TFController& view)
{
    return view.CreateBlock<FnBlock>([](TBlock& b) {
        b.ParamCount = 0;
        b.ColCount = 1;
        b.ColStride = 1;
        b.DataSize = 1;
    });
}

TEST_F(ViewGuard, HandlesEmptyWhenTheViewBeginsToClose)
{
    auto view = std::make_unique<TestView>();
    TBlock& block = Plain(*view);
    const ViewRef viewRef(view.get());
    const BlockRef blockRef(&block);
    ASSERT_EQ(viewRef.get(), view.get());
    ASSERT_EQ(blockRef.get(), &block);
    ASSERT_EQ(blockRef.View(), view.get());

    // What a receiver sees: the view closing, its blocks still there and
    // every handle already empty.
    int notices = 0;
    bool blockThere = false;
    bool handlesEmpty = false;
    const TFController* closing = nullptr;
    // The slot captures locals by reference, so the connection is cut by hand before they go out
    // of scope.
    const auto connection = QObject::connect(&ViewNotices(), &ViewEvents::Closing, [&](TFController* v) {
        ++notices;
        closing = v;
        blockThere = v->BlockCount == 1 && v->Blocks[0] == &block;
        handlesEmpty = !viewRef && !blockRef && blockRef.View() == nullptr;
    });
    view->AnnounceClosing();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(closing, view.get());
    EXPECT_TRUE(blockThere);
    EXPECT_TRUE(handlesEmpty);
    EXPECT_TRUE(view->Closing());
    // Is and Of still match the old address although get() is already null, so a receiver can tell
    // whose handle has emptied.
    EXPECT_TRUE(viewRef.Is(view.get()));
    EXPECT_TRUE(blockRef.Of(view.get()));
    // Once only, also when the view then goes.
    view.reset();
    EXPECT_EQ(notices, 1);
    QObject::disconnect(connection);
}

TEST_F(ViewGuard, AViewFreedWithoutNoticeAnnouncesFromItsBlocks)
{
    // Views freed by anything but the main window (a failed start, tests).
    auto view = std::make_unique<TestView>();
    const BlockRef blockRef(&Plain(*view));
    int notices = 0;
    bool blockThere = false;
    const auto connection = QObject::connect(&ViewNotices(), &ViewEvents::Closing, [&](TFController* v) {
        ++notices;
        blockThere = v->BlockCount == 1;
    });
    // AnnounceClosing was not called, so freeing has to raise the notice itself, while BlockCount
    // is still 1.
    view.reset();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(blockThere);
    EXPECT_EQ(blockRef.get(), nullptr);
    QObject::disconnect(connection);
}

TEST_F(ViewGuard, TreeLosesTheNodesOfTheClosingViewOnly)
{
    TestView a;
    TestView b;
    TBlock& blockA = Plain(a);
    TBlock& blockB = Plain(b);
    QStandardItemModel model;
    auto node = [](const QString& text, void* block) {
        auto* item = new QStandardItem(text);
        if (block)
            item->setData(QVariant::fromValue(block), kTreeBlockRole);
        return item;
    };
    QStandardItem* root = node("root", nullptr);
    model.appendRow(root);
    QStandardItem* na = node("a", &blockA);
    na->appendRow(node("a1", nullptr));
    na->appendRow(node("a2", nullptr));
    root->appendRow(na);
    QStandardItem* nb = node("b", &blockB);
    nb->appendRow(node("b1", nullptr));
    root->appendRow(nb);
    QStandardItem* group = node("group", nullptr);
    group->appendRow(node("a3", &blockA));
    root->appendRow(group);

    // The two are "a", whose children a1 and a2 go with it uncounted, and a3 inside the group. The
    // group node carries no block, so it stays even when left empty.
    EXPECT_EQ(DropViewNodes(model, a), 2);
    ASSERT_EQ(root->rowCount(), 2);
    EXPECT_EQ(root->child(0)->text(), "b");
    EXPECT_EQ(root->child(0)->rowCount(), 1);
    EXPECT_EQ(root->child(1)->text(), "group");
    EXPECT_EQ(root->child(1)->rowCount(), 0);
    EXPECT_EQ(DropViewNodes(model, a), 0);
}

} // namespace
} // namespace vz::testing
