#pragma once
// A tree of element spans: each node is one element of a parsed document
// with its name and the line and column where it starts and ends. The SAX
// parser's ParsePathInfo fills one; the editor finds the innermost element
// around the caret with FindAt.
#include <QString>

#include <vector>

namespace vz::xml {

class TOJPathInfo {
public:
    // The node is not put into Parent's children; AddChild does that.
    explicit TOJPathInfo(TOJPathInfo* Parent = nullptr);
    // A node deleted on its own leaves its parent's children first. The
    // whole subtree goes with it, however deep.
    ~TOJPathInfo();
    TOJPathInfo(const TOJPathInfo&) = delete;
    TOJPathInfo& operator=(const TOJPathInfo&) = delete;

    QString Name;
    int StartLine = 0;
    int StartColumn = 0;
    int EndLine = 0;
    int EndColumn = 0;
    // The end position will not change any more.
    bool EndFinal = false;

    TOJPathInfo* Parent() const { return mParent; }
    // The node that receives the next child; the node itself on a new node.
    TOJPathInfo* Current() const { return mCurrent; }
    bool Destroying() const { return mDestroying; }

    // A new last child, made Current of this node and of every ancestor.
    TOJPathInfo* AddChild();
    // Current of this node and of every ancestor := Node (nullptr: each
    // node itself).
    void SetCurrent(TOJPathInfo* Node);
    // Current moves up to its parent, unless it is this node.
    void CloseCurrent();

    int Count() const { return int(mChildren.size()); }
    // nullptr outside 0 .. Count() - 1.
    TOJPathInfo* GetChild(int Index) const;
    // Number of ancestors (0 for the root).
    int Depth() const;
    // Frees every child and makes this node Current again.
    void Clear();
    // The innermost node whose span holds (Line, Column): the start is
    // inside, the end is not. Children are searched in order and only the
    // first match is followed. nullptr when none.
    TOJPathInfo* FindAt(int Line, int Column);

private:
    friend class TOJCustomUniSaxParser;
    // AddChild for the scanner: only this node and Root (the tree's root)
    // take the new child as Current, so recording a document nested n deep
    // costs O(n) rather than O(n^2). The scanner reads Current of the root
    // alone.
    TOJPathInfo* AddChildShallow(TOJPathInfo* Root);

    bool Holds(int Line, int Column) const;
    bool IsInSubtree(const TOJPathInfo* Node) const;
    static void FreeChildren(std::vector<TOJPathInfo*>& Children);

    std::vector<TOJPathInfo*> mChildren; // owned
    bool mDestroying = false;
    TOJPathInfo* mParent = nullptr;
    TOJPathInfo* mCurrent = nullptr;
};

} // namespace vz::xml
