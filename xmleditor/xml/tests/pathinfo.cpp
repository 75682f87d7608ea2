/*
 * These tests pin down how a tree of TOJPathInfo nodes maps a line and column to the deepest
 * matching node, and how each node's Current pointer follows changes to the tree. AddChild builds
 * the trees, and the position tests then give the nodes ranges by hand before querying FindAt from
 * the root. The other tests leave the ranges alone and check links, counts and what Current falls
 * back to once nodes are closed, deleted or cleared.
 */
#include "xmleditor/xml/pathinfo.h"

#include <gtest/gtest.h>

using namespace vz::xml;

namespace {

// Sets the half-open range [sl:sc, el:ec) directly; nothing here checks that a child lies within
// its parent.
void Span(TOJPathInfo* n, int sl, int sc, int el, int ec)
{
    n->StartLine = sl;
    n->StartColumn = sc;
    n->EndLine = el;
    n->EndColumn = ec;
}

} // namespace

TEST(PathInfo, FindAtIncludesStartExcludesEnd)
{
    TOJPathInfo root;
    Span(&root, 1, 0, 3, 6);
    TOJPathInfo* child = root.AddChild();
    Span(child, 2, 2, 2, 10);

    struct Case {
        int line, column;
        // Columns matter only on a boundary line: 3:5 is still in the root, which ends at 3:6.
        // 2:-1 would sort between the root's ends, yet a negative column must give null.
        TOJPathInfo* expected;
    } const cases[] = {
        {2, 5, child}, {2, 2, child}, {2, 10, &root}, {2, 1, &root}, {1, 0, &root}, {3, 5, &root},
        {3, 6, nullptr}, {0, 0, nullptr}, {-1, 5, nullptr}, {2, -1, nullptr}, {4, 0, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root.FindAt(c.line, c.column), c.expected) << c.line << ":" << c.column;
}

TEST(PathInfo, FindAtFollowsFirstMatchingChild)
{
    TOJPathInfo root;
    Span(&root, 1, 0, 10, 0);
    TOJPathInfo* a = root.AddChild();
    Span(a, 2, 0, 5, 0);
    TOJPathInfo* b = root.AddChild();
    Span(b, 2, 0, 8, 0); // overlaps a: a answers first
    // Current is set to a, yet 6:0 must still find b: the search goes by ranges, not by Current.
    root.SetCurrent(a);
    TOJPathInfo* inner = a->AddChild();
    Span(inner, 3, 4, 3, 9);

    EXPECT_EQ(root.FindAt(3, 5), inner);
    EXPECT_EQ(root.FindAt(4, 0), a);
    EXPECT_EQ(root.FindAt(6, 0), b);
    EXPECT_EQ(root.FindAt(9, 0), &root);
}

TEST(PathInfo, RootWithoutChildrenAnswersInsideItsSpan)
{
    TOJPathInfo root;
    Span(&root, 1, 0, 1, 20);
    EXPECT_EQ(root.FindAt(1, 0), &root);
    EXPECT_EQ(root.FindAt(1, 19), &root);
    EXPECT_EQ(root.FindAt(1, 20), nullptr);
}

TEST(PathInfo, CurrentFollowsAddAndClose)
{
    TOJPathInfo root;
    EXPECT_EQ(root.Current(), &root);
    TOJPathInfo* child = root.AddChild();
    EXPECT_EQ(root.Current(), child);
    EXPECT_EQ(child->Parent(), &root);
    TOJPathInfo* grandchild = child->AddChild();
    EXPECT_EQ(root.Current(), grandchild);
    EXPECT_EQ(child->Current(), grandchild);
    EXPECT_EQ(grandchild->Depth(), 2);
    EXPECT_EQ(root.Depth(), 0);

    root.CloseCurrent();
    EXPECT_EQ(root.Current(), child);
    root.CloseCurrent();
    EXPECT_EQ(root.Current(), &root);
    root.CloseCurrent(); // the root stays
    EXPECT_EQ(root.Current(), &root);

    root.SetCurrent(grandchild);
    // The root falls back to itself, not to child, although child is the node being reset.
    child->SetCurrent(nullptr); // each node back to itself, ancestors too
    EXPECT_EQ(child->Current(), child);
    EXPECT_EQ(root.Current(), &root);
}

TEST(PathInfo, ChildrenByIndex)
{
    TOJPathInfo root;
    TOJPathInfo* a = root.AddChild();
    TOJPathInfo* b = root.AddChild();
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.GetChild(0), a);
    EXPECT_EQ(root.GetChild(1), b);
    EXPECT_EQ(root.GetChild(2), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    TOJPathInfo loose(&root); // the constructor does not adopt
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(loose.Parent(), &root);
}

TEST(PathInfo, FreeingANodeAloneDetachesIt)
{
    TOJPathInfo root;
    TOJPathInfo* child = root.AddChild();
    TOJPathInfo* grandchild = child->AddChild();
    EXPECT_EQ(root.Current(), grandchild);
    // Both ancestors had grandchild as Current; each returns to itself, so the root does not stop
    // at child.
    delete grandchild;
    EXPECT_EQ(child->Count(), 0);
    EXPECT_EQ(root.Current(), &root);
    EXPECT_EQ(child->Current(), child);

    // Freeing a node whose subtree holds an ancestor's Current resets it.
    TOJPathInfo* inner = child->AddChild();
    TOJPathInfo* deepest = inner->AddChild();
    EXPECT_EQ(root.Current(), deepest);
    delete inner;
    EXPECT_EQ(root.Current(), &root);
    EXPECT_EQ(child->Current(), child);
    EXPECT_EQ(child->Count(), 0);
}

TEST(PathInfo, ClearFreesChildren)
{
    TOJPathInfo root;
    TOJPathInfo* a = root.AddChild();
    a->AddChild()->AddChild();
    root.AddChild();
    // Needed because the last AddChild moved the root's Current to the new sibling, outside the
    // nodes about to be freed.
    root.SetCurrent(a->GetChild(0));
    a->Clear();
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(a->Current(), a);
    EXPECT_EQ(root.Current(), a); // no longer points into the freed nodes
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_EQ(root.Current(), &root);
}

TEST(PathInfo, DeepTreeIsSearchedAndFreedWithoutRecursion)
{
    auto root = std::make_unique<TOJPathInfo>();
    Span(root.get(), 1, 0, 1000000, 0);
    TOJPathInfo* node = root.get();
    // The node at depth i has i ancestors, so building takes about 30000 * 30001 / 2, or 450
    // million, steps.
    const int depth = 30000; // AddChild walks every ancestor: keep this moderate
    for (int i = 1; i <= depth; ++i) {
        node = node->AddChild();
        Span(node, 1 + i, 0, 1000000 - i, 0);
    }
    EXPECT_EQ(root->FindAt(depth + 1, 0), node);
    EXPECT_EQ(node->Depth(), depth);
    root.reset(); // must not overflow the stack
}
