/*
 * Keeps a tree of text spans in which nodes own their children, and in each node a Current pointer
 * that marks where the next child goes. Adding, clearing and deleting also correct that pointer in
 * ancestors, so that none keeps pointing at a freed node; AddChildShallow and CloseCurrent touch
 * fewer nodes. Freeing works off an explicit list instead of recursing. FindAt descends from a
 * node to the innermost span that holds a position.
 */
#include "xmleditor/xml/pathinfo.h"

#include <algorithm>

namespace vz::xml {

TOJPathInfo::TOJPathInfo(TOJPathInfo* Parent) : mParent(Parent), mCurrent(this) {}

TOJPathInfo::~TOJPathInfo()
{
    if (!mDestroying && mParent) {
        // Freed on its own: leave the parent, and let no ancestor keep
        // pointing into the subtree that goes away.
        auto& siblings = mParent->mChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        for (TOJPathInfo* a = mParent; a; a = a->mParent)
            if (IsInSubtree(a->mCurrent))
                a->mCurrent = a;
    }
    mDestroying = true;
    FreeChildren(mChildren);
}

// Frees whole subtrees without recursion, so a tree of any depth can go.
void TOJPathInfo::FreeChildren(std::vector<TOJPathInfo*>& Children)
{
    std::vector<TOJPathInfo*> pending;
    pending.swap(Children);
    while (!pending.empty()) {
        TOJPathInfo* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->mChildren.begin(), node->mChildren.end());
        // The emptied list and the flag must come before the delete. The destructor then neither
        // walks down again nor touches mParent, which for the deeper nodes is already freed, since
        // parents go before their children here.
        node->mChildren.clear();
        node->mDestroying = true;
        delete node;
    }
}

bool TOJPathInfo::IsInSubtree(const TOJPathInfo* Node) const
{
    for (const TOJPathInfo* n = Node; n; n = n->mParent)
        if (n == this)
            return true;
    return false;
}

TOJPathInfo* TOJPathInfo::AddChild()
{
    auto* child = new TOJPathInfo(this);
    mChildren.push_back(child);
    SetCurrent(child);
    return child;
}

TOJPathInfo* TOJPathInfo::AddChildShallow(TOJPathInfo* Root)
{
    auto* child = new TOJPathInfo(this);
    mChildren.push_back(child);
    mCurrent = child;
    Root->mCurrent = child;
    return child;
}

void TOJPathInfo::SetCurrent(TOJPathInfo* Node)
{
    for (TOJPathInfo* n = this; n; n = n->mParent)
        n->mCurrent = Node ? Node : n;
}

void TOJPathInfo::CloseCurrent()
{
    // Only this node's Current moves; its ancestors keep theirs.
    if (mCurrent != this && mCurrent->mParent)
        mCurrent = mCurrent->mParent;
}

TOJPathInfo* TOJPathInfo::GetChild(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return mChildren[size_t(Index)];
}

int TOJPathInfo::Depth() const
{
    int depth = 0;
    for (const TOJPathInfo* n = mParent; n; n = n->mParent)
        ++depth;
    return depth;
}

void TOJPathInfo::Clear()
{
    // Ancestors whose Current lies below this node fall back to this node.
    for (TOJPathInfo* a = mParent; a; a = a->mParent)
        if (a->mCurrent != this && IsInSubtree(a->mCurrent))
            a->mCurrent = this;
    FreeChildren(mChildren);
    mCurrent = this;
}

bool TOJPathInfo::Holds(int Line, int Column) const
{
    if (Line < 0 || Column < 0 || Line < StartLine || Line > EndLine)
        return false;
    if (Line == StartLine && Column < StartColumn)
        return false;
    if (Line == EndLine && Column >= EndColumn)
        return false;
    return true;
}

TOJPathInfo* TOJPathInfo::FindAt(int Line, int Column)
{
    if (!Holds(Line, Column))
        return nullptr;
    TOJPathInfo* node = this;
    for (;;) {
        auto it = std::find_if(node->mChildren.begin(), node->mChildren.end(),
                               [&](const TOJPathInfo* c) { return c->Holds(Line, Column); });
        if (it == node->mChildren.end())
            return node;
        node = *it;
    }
}

} // namespace vz::xml
