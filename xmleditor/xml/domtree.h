#pragma once
// The editor's in-memory document tree. The DOM parser builds it from SAX
// events; the document window shows it and writes it back as indented text.
// All texts are UTF-16. Positions (Line, Column) are those the SAX parser
// reported, -1 until set.
//
// Ownership: an element owns its attributes and children, the document owns
// its DTD, and every node knows the node that owns it (Parent). Deleting a
// node that sits in a list takes it out of that list first, so no list ever
// holds a freed node. Operations that move a node into a list (Append...,
// Insert...) take ownership when they return true: a node with another
// parent is moved from there, a node without parent is handed over by the
// caller. On false (or an exception) nothing changed.
//
// Deep trees cost no stack: freeing, tab expansion and writing walk the tree
// with a work list.
#include "xmleditor/xml/saxparser.h"

#include <QChar>
#include <QHash>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace vz::xml {

class TOJDomDocument;
class TOJDomDTD;
class TOJDomElement;

// Raised by the tree's checks; Message() is the text shown to the user.
class EOJDomError : public std::runtime_error {
public:
    EOJDomError(int Code, const QString& Message);
    // The error table's code, 0 for a message that has none.
    int Code() const { return mCode; }
    const QString& Message() const { return mMessage; }

private:
    int mCode;
    QString mMessage;
};

// Base of every node.
class TOJDomItem {
public:
    TOJDomItem();
    virtual ~TOJDomItem();
    TOJDomItem(const TOJDomItem&) = delete;
    TOJDomItem& operator=(const TOJDomItem&) = delete;

    const QString& Name() const { return mName; }
    // The character reported by the last failed value check.
    QChar ErrorChar() const { return mErrorChar; }
    TOJSxTokenKind Kind() const { return mKind; }
    TOJDomItem* Parent() const { return mParent; }

    int Line = -1;
    int Column = -1;

    // A child is being freed: forget it without freeing it.
    virtual void ChildGone(TOJDomItem* Child);
    // Names may not start with a character of NameStartForbidden (-901) nor
    // hold white space or a character of NameForbidden (-900); an empty name
    // is -904 unless AllowEmpty. False when the check failed but the
    // document does not raise; otherwise a failure raises EOJDomError.
    virtual bool CheckName(const QString& AName, bool AllowEmpty);
    virtual void AssignName(const QString& Value);
    // CheckName with empty names allowed.
    virtual bool CheckNewName(const QString& Value);
    virtual void SetName(const QString& Value);
    // 0 without parent, else the parent's level + 1.
    virtual int Level() const;
    // The first document up the parent chain (not this node itself).
    virtual TOJDomDocument* Document() const;

    // Takes Child out of this node's lists without freeing it and hands it
    // to the caller; null when Child is not held here.
    virtual std::unique_ptr<TOJDomItem> DetachItem(TOJDomItem* Child);
    // Replaces tabs in the texts of this node and everything below it.
    virtual void ExpandTabs(int Width);
    // Empties the node.
    virtual void Clear();

    // Writes this node (and what it holds) as UTF-16 little-endian text
    // without a signature, lines ended by CR LF. TrimText strips the blanks
    // around attribute values and character data; otherwise DropBlankText
    // empties those made of blanks only. False when the device refused
    // part of the text.
    bool WriteTo(QIODevice& Stream, int IndentSize, bool TrimText, bool DropBlankText) const;
    // The same text as a string.
    QString WriteToString(int IndentSize, bool TrimText, bool DropBlankText) const;
    // The writer behind WriteTo: appends this node's text to Out.
    virtual void WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const;

    // The message of a code: -1024 and -903 name the token kind, -900 to
    // -902 list the forbidden characters, any other code comes from the
    // error table.
    static QString ErrorText(int Code, int Kind, QChar Ch);

protected:
    // Reports a check failure: through the document when the node has one
    // (nothing happens when it does not raise: the result is false), else
    // with the message of the code. Value-check codes raise as item errors.
    bool ReportError(int Code, const QString& Detail, const QString& Value = QString());
    // Raises "<message> Line 0, Position 0." for a code.
    [[noreturn]] void RaiseItemError(int Code, int Kind, const QString& Value);
    static void SetParentOf(TOJDomItem* Child, TOJDomItem* NewParent) { Child->mParent = NewParent; }
    void StoreName(const QString& Value) { mName = Value; }

    TOJSxTokenKind mKind = skDocument;
    QChar mErrorChar;

private:
    QString mName;
    TOJDomItem* mParent = nullptr;
};

// One attribute of an element; its value is checked when set.
class TOJDomAttribute : public TOJDomItem {
public:
    TOJDomAttribute();

    const QString& Value() const { return mValue; }
    // Runs CheckValue, then stores.
    void SetValue(const QString& Value);
    // The double quote or the apostrophe.
    QChar Delimiter() const { return mDelimiter; }
    // Any character but the two quotes is stored as the double quote.
    void SetDelimiter(QChar Value);

    // The quote a value is written between: the delimiter, or the other
    // quote when the value holds the delimiter but not the other one.
    static QChar WrittenQuote(const QString& Value, QChar Delimiter);

    // The reference check of a value, with "<" and the other quote than the
    // delimiter forbidden. An empty value passes.
    virtual bool CheckValue(const QString& Value);
    // The element's level; 0 without element.
    int Level() const override;
    void Clear() override;
    // Renaming tells the element, whose name index no longer holds.
    void AssignName(const QString& Value) override;

private:
    QString mValue;
    QChar mDelimiter = u'"';
    TOJEscapeParser mEscapeParser;
};

// A node that can stand among an element's children.
class TOJDomTreeNode : public TOJDomItem {
public:
    // False only for the last child of a document.
    virtual bool LineBreakAfter() const;
};

// A node made of one text.
class TOJDomDataStore : public TOJDomTreeNode {
public:
    const QString& Data() const { return mData; }
    // Runs CheckData, then stores.
    void SetData(const QString& Value);
    virtual bool CheckData(const QString& Value);
    // Data nodes have no name.
    bool CheckNewName(const QString& Value) override;
    void SetName(const QString& Value) override;

    virtual QString GetData() const { return mData; }
    virtual QString OpenTag() const { return {}; }
    virtual QString CloseTag() const { return {}; }

    void ExpandTabs(int Width) override;
    void Clear() override;
    void WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const override;

    // Written on its own indented line.
    bool Indented = true;
    // The text options of WriteTo apply.
    bool CheckText = false;

protected:
    void StoreData(const QString& Value) { mData = Value; }

private:
    QString mData;
};

class TOJDomCData : public TOJDomDataStore {
public:
    TOJDomCData();
    // Rejects "]]>".
    bool CheckData(const QString& Value) override;
    QString OpenTag() const override;
    QString CloseTag() const override;
};

class TOJDomComment : public TOJDomDataStore {
public:
    TOJDomComment();
    // Rejects "--".
    bool CheckData(const QString& Value) override;
    QString OpenTag() const override;
    QString CloseTag() const override;
};

// A processing instruction: Name is the target, Data the rest.
class TOJDomProcessInst : public TOJDomDataStore {
public:
    TOJDomProcessInst();
    bool CheckNewName(const QString& Value) override;
    void SetName(const QString& Value) override;
    QString OpenTag() const override;
    QString CloseTag() const override;
};

// Character data: never indented, the text options apply.
class TOJDomCharData : public TOJDomDataStore {
public:
    TOJDomCharData();
};

// An element with attributes and children, both ordered and owned.
class TOJDomElement : public TOJDomTreeNode {
public:
    TOJDomElement();
    ~TOJDomElement() override;

    // Attributes.
    int AttributeCount() const { return int(mAttributes.size()); }
    // Null outside 0 .. count - 1.
    TOJDomAttribute* GetAttribute(int Index) const;
    // Checks the name (not empty); a name already present reports -1021 and
    // gives null. The value is checked as if delimited by double quotes.
    TOJDomAttribute* AddAttribute(const QString& AName, const QString& Value, QChar Delimiter = u'"');
    bool AppendAttribute(TOJDomAttribute* Attribute);
    // Index 0 .. count.
    bool InsertAttribute(TOJDomAttribute* Attribute, int Index);
    bool DeleteAttribute(int Index);
    bool RemoveAttribute(TOJDomAttribute* Attribute);
    std::unique_ptr<TOJDomAttribute> ExtractAttribute(TOJDomAttribute* Attribute);
    void ClearAttributes();
    // -1 for null or an attribute of another element.
    int IndexOfAttribute(const TOJDomAttribute* Attribute) const;
    // Exact, case-sensitive name.
    TOJDomAttribute* FindAttribute(const QString& AName) const;

    // Children.
    int ChildCount() const { return int(mChildren.size()); }
    TOJDomTreeNode* GetChild(int Index) const;
    bool DeleteChild(int Index);
    bool RemoveChild(TOJDomTreeNode* Node);
    std::unique_ptr<TOJDomTreeNode> ExtractChild(TOJDomTreeNode* Node);
    // Only a node of another parent (or none), at index 0 .. count - 1.
    bool InsertChild(TOJDomTreeNode* Node, int Index);
    int IndexOfChild(const TOJDomTreeNode* Node) const;
    void ClearChildren();

    // Adders create, name or fill, and append; Append... move a node that
    // is not yet a child of this element to the end.
    TOJDomElement* AddElement(const QString& AName);
    bool AppendElement(TOJDomElement* Element);
    void ClearElements();
    TOJDomElement* FindElement(const QString& AName) const;
    TOJDomComment* AddComment(const QString& Text);
    bool AppendComment(TOJDomComment* Comment);
    void ClearComments();
    TOJDomCData* AddCData(const QString& Text);
    bool AppendCData(TOJDomCData* CData);
    void ClearCData();
    virtual TOJDomCharData* AddCharData(const QString& Text);
    virtual bool AppendCharData(TOJDomCharData* CharData);
    void ClearCharData();
    TOJDomProcessInst* AddProcessingInstruction(const QString& Target, const QString& Data);
    bool AppendProcessingInstruction(TOJDomProcessInst* Instruction);
    void ClearProcessingInstructions();

    void ChildGone(TOJDomItem* Child) override;
    std::unique_ptr<TOJDomItem> DetachItem(TOJDomItem* Child) override;
    void ExpandTabs(int Width) override;
    void Clear() override;
    void WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const override;

protected:
    // Moves a tree node here at Index (-1: the end). Refuses this element,
    // its ancestors, a document's DTD and a node already here.
    bool AdoptChild(TOJDomTreeNode* Node, int Index);
    template <class T>
    void ClearChildrenOf();
    // Frees whole subtrees without recursion.
    static void FreeSubtrees(std::vector<std::unique_ptr<TOJDomTreeNode>> Work);

private:
    friend class TOJDomWriter;
    friend class TOJDomAttribute;
    friend class TOJDomParser;
    bool AdoptAttribute(TOJDomAttribute* Attribute, int Index);
    // AddAttribute for a name the caller knows to be new here: the reader,
    // which refuses a start tag that repeats a name, passes its attributes
    // on without a second search.
    TOJDomAttribute* AddNewAttribute(const QString& AName, const QString& Value, QChar Delimiter);
    // Makes and appends an attribute whose name has passed both checks.
    TOJDomAttribute* AppendNamedAttribute(const QString& AName, const QString& Value, QChar Delimiter);
    // The name index is dropped whenever an attribute leaves or is renamed,
    // and built again by the next look-up.
    void DropAttributeIndex() { mAttributeIndex.reset(); }

    std::vector<std::unique_ptr<TOJDomAttribute>> mAttributes;
    // The attributes by name, once an element has more than a few, so that
    // adding n attributes checks duplicates in linear time overall.
    mutable std::unique_ptr<QHash<QString, TOJDomAttribute*>> mAttributeIndex;
    std::vector<std::unique_ptr<TOJDomTreeNode>> mChildren;
};

// The document: the root of every tree. It owns its DTD.
class TOJDomDocument : public TOJDomElement {
public:
    TOJDomDocument();
    ~TOJDomDocument() override;

    TOJDomDTD* Dtd() const { return mDtd.get(); }
    const QString& Version() const { return mVersion; }
    const QString& Encoding() const { return mEncoding; }
    // Only "1.0" (-1031).
    void SetVersion(const QString& Value);
    // A known encoding (-1028) to which the current one may switch (-1026).
    void SetEncoding(const QString& Value);
    // Runs the DTD's content-model check when it holds declarations.
    void CheckDtd();
    // Writes FF FE and the text with IndentSize, TrimText false and
    // DropBlankText true; the file is replaced only when all was written.
    void SaveToFile(const QString& AFileName);

    // The document keeps the name "DOM".
    bool CheckNewName(const QString& Value) override;
    void SetName(const QString& Value) override;
    // Character data at document top is not allowed.
    TOJDomCharData* AddCharData(const QString& Text) override;
    bool AppendCharData(TOJDomCharData* CharData) override;
    void ChildGone(TOJDomItem* Child) override;
    std::unique_ptr<TOJDomItem> DetachItem(TOJDomItem* Child) override;
    void WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const override;

    QString FileName;
    int IndentSize = 4;
    bool Standalone = false;
    // Check failures raise; when false they are ignored.
    bool RaiseOnError = true;
    // Set while the DTD's models are checked after a validating parse.
    bool Validating = false;

private:
    std::unique_ptr<TOJDomDTD> mDtd;
    QString mVersion;
    QString mEncoding;
};

} // namespace vz::xml
