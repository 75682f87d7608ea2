/*
 * Builds, edits and writes an XML tree in memory. An element owns its attributes and children
 * through unique_ptr lists, and each node keeps a plain pointer back to its parent. Code that
 * takes a node out of a list clears that pointer before freeing it, because a node dying with a
 * parent still set reports itself to that parent. Names and data are checked as they are set, and
 * failures go by way of the nearest document above, which may turn raising off for some of them.
 * Output runs through one writer class that adds indentation only where no character data would be
 * changed by it.
 */
#include "xmleditor/xml/domtree.h"

#include "xmleditor/xml/dtdmodel.h"
#include "xmleditor/xml/unistrings.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>

namespace vz::xml {

namespace {

// Output uses CR LF on every platform; the file is opened without text mode, so nothing translates
// it later.
const QString kLineBreak = QStringLiteral("\r\n");

// A null Node gives false, since dynamic_cast of a null pointer is null.
bool IsCharData(const TOJDomItem* Node) { return dynamic_cast<const TOJDomCharData*>(Node) != nullptr; }

// Identity of a list entry, compared by address only: a node may be half
// destroyed when its parent is told to forget it.
template <class T>
bool SameNode(const std::unique_ptr<T>& Entry, const void* Node)
{
    return static_cast<const void*>(Entry.get()) == Node;
}

// Finds Node in List and releases it from the list without freeing it.
template <class T>
std::unique_ptr<T> ReleaseFrom(std::vector<std::unique_ptr<T>>& List, const void* Node)
{
    const auto it = std::find_if(List.begin(), List.end(), [Node](const auto& e) { return SameNode(e, Node); });
    if (it == List.end())
        return nullptr;
    // The pointer is moved out first, so erase removes an empty entry and frees nothing. The
    // caller then either keeps the node or calls release() on the result when the node is already
    // being destroyed.
    std::unique_ptr<T> owned = std::move(*it);
    List.erase(it);
    return owned;
}

// TrimText wins over DropBlankText. With only DropBlankText set, "  a " is kept unchanged while a
// text of three spaces becomes empty.
QString TextOption(const QString& Text, bool TrimText, bool DropBlankText)
{
    if (TrimText)
        return TrimW(Text);
    if (DropBlankText && IsWhiteOnly(Text))
        return {};
    return Text;
}

} // namespace

// Picks the quote that is written around Value. A delimiter other than the apostrophe counts as
// the double quote, and the choice flips only when Value holds the preferred quote but not the
// other: a value of say "hi" with a double quote delimiter is written between apostrophes.
QChar TOJDomAttribute::WrittenQuote(const QString& Value, QChar Delimiter)
{
    const QChar q = Delimiter == u'\'' ? QChar(u'\'') : QChar(u'"');
    const QChar other = q == u'"' ? QChar(u'\'') : QChar(u'"');
    if (Value.contains(q) && !Value.contains(other))
        return other;
    return q;
}

// Writes nodes as indented text. Elements are walked with an explicit stack.
class TOJDomWriter {
public:
    // Out is kept by reference and only appended to, so it must outlive the writer.
    TOJDomWriter(QString& Out, int IndentSize, bool TrimText, bool DropBlankText)
        : mOut(Out), mIndentSize(IndentSize), mTrimText(TrimText), mDropBlankText(DropBlankText)
    {
    }

    void Indent(int Level)
    {
        // Level 1 is the left margin: with an IndentSize of 2, level 3 gives 4 spaces. A node
        // without a parent has level 0, which makes the count negative and writes nothing.
        const qsizetype count = qsizetype(mIndentSize) * (Level - 1);
        if (count > 0)
            mOut += QString(count, u' ');
    }

    void WriteData(const TOJDomDataStore& Node, int Level, bool PrevText, bool NextText, bool LineBreakAfter)
    {
        QString text = Node.GetData();
        if (Node.CheckText)
            text = TextOption(text, mTrimText, mDropBlankText);
        // Spaces or line breaks put next to character data would become part of that text when the
        // file is read again, so both are left out on a side that touches text.
        if (Node.Indented && !PrevText)
            Indent(Level);
        mOut += Node.OpenTag();
        mOut += text;
        mOut += Node.CloseTag();
        if (Node.Indented && !NextText && LineBreakAfter)
            mOut += kLineBreak;
    }

    // PrevText, NextText and LineBreakAfter describe only Root; the flags of deeper elements are
    // worked out in WriteChild. With an IndentSize of 2, a root element a holding an empty b gives
    // <a>, a line break, two spaces, <b/>, a line break and </a>.
    void WriteElement(const TOJDomElement& Root, int Level, bool PrevText, bool NextText, bool LineBreakAfter)
    {
        // One element whose start tag is written but whose end tag is not. Next is the index of
        // the child to write next; the last two flags wait here until the end tag is written.
        struct Frame {
            const TOJDomElement* Element;
            size_t Next;
            int Level;
            bool NextText;
            bool LineBreakAfter;
        };
        std::vector<Frame> stack;
        // Writes the start tag and, if there are children, pushes a frame. It is also the callback
        // given to WriteChild, so a nested element adds to the stack instead of making a recursive
        // call.
        auto open = [&](const TOJDomElement& e, int level, bool prevText, bool nextText, bool lineBreakAfter) {
            if (!prevText)
                Indent(level);
            mOut += u'<';
            mOut += e.Name();
            for (const auto& a : e.mAttributes) {
                // The quote is chosen from the value after trimming, as that is the text which
                // lands between the quotes.
                const QString value = TextOption(a->Value(), mTrimText, mDropBlankText);
                const QChar q = TOJDomAttribute::WrittenQuote(value, a->Delimiter());
                mOut += u' ';
                mOut += a->Name();
                mOut += u'=';
                mOut += q;
                mOut += value;
                mOut += q;
            }
            // An element without children is finished here and gets no frame. The loop below
            // relies on this when it calls children.back().
            if (e.mChildren.empty()) {
                mOut += QStringLiteral("/>");
                if (!nextText && lineBreakAfter)
                    mOut += kLineBreak;
                return;
            }
            mOut += u'>';
            // Text as the first child must follow the start tag directly, so <a>text</a> stays on
            // one line.
            if (!IsCharData(e.mChildren.front().get()))
                mOut += kLineBreak;
            stack.push_back({&e, 0, level, nextText, lineBreakAfter});
        };

        open(Root, Level, PrevText, NextText, LineBreakAfter);
        while (!stack.empty()) {
            // The frame is reached by index each time because opening a child may grow the vector
            // and move its frames. The reference e stays valid, as it refers to the element and
            // not to the frame.
            const size_t top = stack.size() - 1;
            const TOJDomElement& e = *stack[top].Element;
            const auto& children = e.mChildren;
            if (stack[top].Next < children.size()) {
                // Next is advanced before the child is written, since afterwards the top of the
                // stack may be the child's frame.
                const size_t i = stack[top].Next++;
                const int level = stack[top].Level + 1;
                WriteChild(e, i, level, open);
                continue;
            }
            // Copied before the pop because the level and flags are still needed for the end tag.
            const Frame f = stack[top];
            stack.pop_back();
            // The end tag is indented only if the last child was not character data; otherwise the
            // spaces would be added to the text.
            if (!IsCharData(children.back().get()))
                Indent(f.Level);
            mOut += QStringLiteral("</");
            mOut += e.Name();
            mOut += u'>';
            if (!f.NextText && f.LineBreakAfter)
                mOut += kLineBreak;
        }
    }

    // Output order is fixed: XML declaration, processing instructions, DTD, then the other
    // children. A processing instruction standing after an element in the list is therefore
    // written before it.
    void WriteDocument(const TOJDomDocument& Doc)
    {
        // The declaration appears only if at least one of its three parts is set.
        if (Doc.Standalone || !Doc.Version().isEmpty() || !Doc.Encoding().isEmpty()) {
            mOut += QStringLiteral("<?xml");
            if (!Doc.Version().isEmpty())
                mOut += QStringLiteral(" version=\"") + Doc.Version() + u'"';
            if (!Doc.Encoding().isEmpty())
                mOut += QStringLiteral(" encoding=\"") + Doc.Encoding() + u'"';
            if (Doc.Standalone)
                mOut += QStringLiteral(" standalone=\"yes\"");
            mOut += QStringLiteral("?>");
            mOut += kLineBreak;
        }
        const auto& children = Doc.mChildren;
        // At document level there is no open stack, so each child element starts its own
        // WriteElement walk.
        auto open = [this](const TOJDomElement& e, int level, bool prevText, bool nextText, bool lineBreakAfter) {
            WriteElement(e, level, prevText, nextText, lineBreakAfter);
        };
        for (size_t i = 0; i < children.size(); ++i)
            if (dynamic_cast<const TOJDomProcessInst*>(children[i].get()))
                WriteChild(Doc, i, 1, open);
        const TOJDomDTD* dtd = Doc.Dtd();
        // A document always carries a DTD object, so an empty one, without ids and declarations,
        // must be left out here.
        if (dtd
            && (!dtd->PublicId().isEmpty() || !dtd->SystemId().isEmpty() || dtd->DeclarationCount() > 0)) {
            dtd->WriteText(mOut, mIndentSize, mTrimText, mDropBlankText);
            mOut += kLineBreak;
        }
        for (size_t i = 0; i < children.size(); ++i)
            if (!dynamic_cast<const TOJDomProcessInst*>(children[i].get()))
                WriteChild(Doc, i, 1, open);
    }

    // Writes child I of E at Level; elements go to Open.
    template <class OpenFn>
    void WriteChild(const TOJDomElement& E, size_t I, int Level, OpenFn& Open)
    {
        // The neighbours are judged by their place in the list, not by what was written last. Open
        // decides how an element is handled: WriteElement passes its stack-pushing lambda,
        // WriteDocument one that starts a new walk.
        const auto& children = E.mChildren;
        const TOJDomTreeNode* child = children[I].get();
        const bool prevText = I > 0 && IsCharData(children[I - 1].get());
        const bool nextText = I + 1 < children.size() && IsCharData(children[I + 1].get());
        // Only the last entry in a document's list is denied its line break.
        // TOJDomTreeNode::LineBreakAfter applies the same rule when a node is written on its own.
        const bool lineBreakAfter = !(dynamic_cast<const TOJDomDocument*>(&E) && I + 1 == children.size());
        if (const auto* element = dynamic_cast<const TOJDomElement*>(child))
            Open(*element, Level, prevText, nextText, lineBreakAfter);
        else if (const auto* data = dynamic_cast<const TOJDomDataStore*>(child))
            WriteData(*data, Level, prevText, nextText, lineBreakAfter);
        else
            child->WriteText(mOut, mIndentSize, mTrimText, mDropBlankText);
    }

private:
    QString& mOut;
    int mIndentSize;
    bool mTrimText;
    bool mDropBlankText;
};

namespace {

// Where Node stands among its parent's children: whether the siblings next
// to it are character data.
void SiblingFacts(const TOJDomItem& Node, bool& PrevText, bool& NextText)
{
    // Both flags stay false for a node without a parent and for an attribute, which is not a tree
    // node. Used when a single node is written through WriteText; in a full walk WriteChild finds
    // the same facts from the index it already has.
    PrevText = NextText = false;
    const auto* parent = dynamic_cast<const TOJDomElement*>(Node.Parent());
    const auto* self = dynamic_cast<const TOJDomTreeNode*>(&Node);
    if (!parent || !self)
        return;
    const int i = parent->IndexOfChild(self);
    if (i < 0)
        return;
    PrevText = i > 0 && IsCharData(parent->GetChild(i - 1));
    NextText = i + 1 < parent->ChildCount() && IsCharData(parent->GetChild(i + 1));
}

} // namespace

// ---------------------------------------------------------------- errors

EOJDomError::EOJDomError(int Code, const QString& Message)
    : std::runtime_error(Message.toStdString()), mCode(Code), mMessage(Message)
{
}

// ---------------------------------------------------------------- item

TOJDomItem::TOJDomItem() = default;

// Handles a node deleted directly while a parent still lists it: the parent must drop the entry,
// or it would free the node a second time. Owners that remove a node themselves set its parent to
// null first, which keeps this silent.
TOJDomItem::~TOJDomItem()
{
    if (TOJDomItem* parent = mParent) {
        mParent = nullptr;
        parent->ChildGone(this);
    }
}

void TOJDomItem::ChildGone(TOJDomItem*) {}

// Kind is used only by -1024 and -903, and Ch only by -1024, where a null Ch shows as empty text.
// Codes not listed here come from the error table.
QString TOJDomItem::ErrorText(int Code, int Kind, QChar Ch)
{
    const QString kind = LowerW(TokenKindName(Kind));
    switch (Code) {
    case -1024:
        return FormatS(u"The character '%s' cannot be used in '%s'.", {Ch.isNull() ? QString() : QString(Ch), kind});
    case -903:
        return FormatS(u"Given character is not a valid for %s.", {kind});
    case -902:
        return FormatS(u"Element names can not start with any of '%s' characters \rand can not contain any of '%s'.",
                       {NameStartForbidden, NameForbidden});
    case -901:
        return FormatS(u"Element names can not start with any of '%s' characters.", {NameStartForbidden});
    case -900:
        return FormatS(u"Element names can not contain any of '%s' characters.", {NameForbidden});
    default:
        return ErrorTableMessage(Code);
    }
}

// Returns false only when a document stands above this item and its RaiseOnError is off; in every
// other case it throws. An item outside a document therefore always raises, and callers that
// ignore the result go on only in the quiet case.
bool TOJDomItem::ReportError(int Code, const QString& Detail, const QString& Value)
{
    if (const TOJDomDocument* doc = Document()) {
        if (!doc->RaiseOnError)
            return false;
        QString message = ErrorText(Code, skAttribute, QChar());
        if (!Detail.isEmpty()) {
            // A Detail that brings its own leading space is joined as it is, so the message does
            // not get two.
            if (!Detail.startsWith(u' '))
                message += u' ';
            message += Detail;
        }
        throw EOJDomError(Code, message);
    }
    switch (Code) {
    case -900:
    case -901:
        throw EOJDomError(Code, ErrorText(Code, skAttribute, QChar()));
    case -904:
        throw EOJDomError(Code, QStringLiteral("Blank element names can not be used."));
    case -1021:
        throw EOJDomError(Code, QStringLiteral("Duplicate attribute."));
    default:
        RaiseItemError(Code, skAttributeValue, Value);
    }
}

// Always throws, whatever RaiseOnError says. The message can include mErrorChar, so that field
// must be set before the call.
void TOJDomItem::RaiseItemError(int Code, int Kind, const QString&)
{
    throw EOJDomError(Code, FormatErrorPosition(ErrorText(Code, Kind, mErrorChar), 0, 0));
}

// True means the name passed; false comes back only where ReportError does not raise. The first
// character is tested against the start set, then all characters, the first included, against
// white space and the general set: "a b" fails with -900.
bool TOJDomItem::CheckName(const QString& AName, bool AllowEmpty)
{
    if (AName.isEmpty())
        return AllowEmpty || ReportError(-904, QString());
    if (NameStartForbidden.contains(AName[0]))
        return ReportError(-901, AName);
    for (QChar c : AName)
        if (IsWhiteChar(c) || NameForbidden.contains(c))
            return ReportError(-900, AName);
    return true;
}

void TOJDomItem::AssignName(const QString& Value)
{
    // A failed check that does not raise leaves the name to the caller's
    // choice, as the document asked.
    CheckNewName(Value);
    mName = Value;
}

// The check that AssignName runs. It lets an empty name through, unlike the calls in AddAttribute
// and AdoptAttribute, which pass false.
bool TOJDomItem::CheckNewName(const QString& Value) { return CheckName(Value, true); }

void TOJDomItem::SetName(const QString& Value) { AssignName(Value); }

// Counts ancestors: a document without a parent is 0, its direct children are 1. The writer
// subtracts one, so top elements start at the margin.
int TOJDomItem::Level() const
{
    int level = 0;
    for (const TOJDomItem* p = mParent; p; p = p->mParent)
        ++level;
    return level;
}

// The search starts at the parent, so a document does not find itself, and errors reported on it
// directly are raised.
TOJDomDocument* TOJDomItem::Document() const
{
    for (TOJDomItem* p = mParent; p; p = p->mParent)
        if (auto* doc = dynamic_cast<TOJDomDocument*>(p))
            return doc;
    return nullptr;
}

// A null result means the child is not handed over; the adopting element then returns false and
// the child stays where it was.
std::unique_ptr<TOJDomItem> TOJDomItem::DetachItem(TOJDomItem*) { return nullptr; }

void TOJDomItem::ExpandTabs(int) {}

void TOJDomItem::Clear() {}

void TOJDomItem::WriteText(QString&, int, bool, bool) const {}

QString TOJDomItem::WriteToString(int IndentSize, bool TrimText, bool DropBlankText) const
{
    QString out;
    WriteText(out, IndentSize, TrimText, DropBlankText);
    return out;
}

// Writes each UTF-16 unit low byte first, independent of the machine's byte order: 'A' (0x0041)
// becomes 41 00. A character outside the basic plane goes out as its two surrogates. No byte order
// mark is written here, and a short write gives false.
bool TOJDomItem::WriteTo(QIODevice& Stream, int IndentSize, bool TrimText, bool DropBlankText) const
{
    const QString text = WriteToString(IndentSize, TrimText, DropBlankText);
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[2 * i] = char(u & 0xFF);
        bytes[2 * i + 1] = char(u >> 8);
    }
    return Stream.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------- attribute

TOJDomAttribute::TOJDomAttribute() { mKind = skAttribute; }

// If the check throws, the old value stays. If it only returns false, the new value is stored
// anyway, as AssignName does with names.
void TOJDomAttribute::SetValue(const QString& Value)
{
    CheckValue(Value);
    mValue = Value;
}

void TOJDomAttribute::SetDelimiter(QChar Value) { mDelimiter = Value == u'\'' ? QChar(u'\'') : QChar(u'"'); }

// Turns the escape parser's verdict into an error code. An empty value passes without being
// parsed.
bool TOJDomAttribute::CheckValue(const QString& Value)
{
    if (Value.isEmpty())
        return true;
    const QStringView forbidden = mDelimiter == u'"' ? QStringView(u"<'") : QStringView(u"<\"");
    const int kind = mEscapeParser.CheckEscapes(Value, forbidden);
    int code = 0;
    switch (kind) {
    case TOJEscapeParser::Ok: return true;
    case TOJEscapeParser::NoSemicolon: code = -1022; break;
    case TOJEscapeParser::BadReference: code = -1023; break;
    case TOJEscapeParser::ForbiddenChar: code = -1024; break;
    case TOJEscapeParser::UnknownEntity: code = -1010; break;
    default: code = -1034; break;
    }
    // Must be set before ReportError, because outside a document the error text is built from this
    // field.
    mErrorChar = mEscapeParser.BadChar;
    // For a broken reference the whole value is shown as detail; for other failures only the
    // offending character, if the parser recorded one.
    const bool valueAsDetail = kind == TOJEscapeParser::NoSemicolon || kind == TOJEscapeParser::BadReference;
    const QString detail = valueAsDetail ? Value : (mErrorChar.isNull() ? QString() : QString(mErrorChar));
    return ReportError(code, detail, Value);
}

// An attribute shares the level of its element instead of lying one deeper; without an element it
// is 0.
int TOJDomAttribute::Level() const { return Parent() ? Parent()->Level() : 0; }

void TOJDomAttribute::Clear() { mValue.clear(); }

void TOJDomAttribute::AssignName(const QString& Value)
{
    TOJDomItem::AssignName(Value);
    // The element's lookup index is keyed by name, so a rename would leave the old key pointing
    // here. Dropping the index makes the next lookup build a new one.
    if (auto* element = dynamic_cast<TOJDomElement*>(Parent()))
        element->DropAttributeIndex();
}

// ---------------------------------------------------------------- tree nodes

bool TOJDomTreeNode::LineBreakAfter() const
{
    const auto* doc = dynamic_cast<const TOJDomDocument*>(Parent());
    return !(doc && doc->ChildCount() > 0 && doc->GetChild(doc->ChildCount() - 1) == this);
}

// A check that throws leaves the old data in place.
void TOJDomDataStore::SetData(const QString& Value)
{
    CheckData(Value);
    mData = Value;
}

bool TOJDomDataStore::CheckData(const QString&) { return true; }

bool TOJDomDataStore::CheckNewName(const QString&) { return true; }

// Data nodes ignore attempts to name them. Processing instructions bring back the checked version
// below, because their name is the target.
void TOJDomDataStore::SetName(const QString&) {}

void TOJDomDataStore::ExpandTabs(int Width) { mData = ExpandTabsW(mData, Width); }

void TOJDomDataStore::Clear() { mData.clear(); }

void TOJDomDataStore::WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const
{
    bool prevText = false;
    bool nextText = false;
    SiblingFacts(*this, prevText, nextText);
    TOJDomWriter(Out, IndentSize, TrimText, DropBlankText).WriteData(*this, Level(), prevText, nextText,
                                                                     LineBreakAfter());
}

TOJDomCData::TOJDomCData() { mKind = skCData; }

// The sequence would end the section early when read back. This throws directly instead of using
// ReportError, so RaiseOnError does not silence it.
bool TOJDomCData::CheckData(const QString& Value)
{
    if (Value.contains(QStringLiteral("]]>")))
        throw EOJDomError(0, QStringLiteral("CDATAs can not contain ']]>'."));
    return true;
}

QString TOJDomCData::OpenTag() const { return QStringLiteral("<![CDATA["); }

QString TOJDomCData::CloseTag() const { return QStringLiteral("]]>"); }

TOJDomComment::TOJDomComment() { mKind = skComment; }

// XML forbids two hyphens inside a comment. As with CDATA, this throws regardless of RaiseOnError.
bool TOJDomComment::CheckData(const QString& Value)
{
    if (Value.contains(QStringLiteral("--")))
        throw EOJDomError(-1014, QStringLiteral("Comment blocks can not contain '--'."));
    return true;
}

QString TOJDomComment::OpenTag() const { return QStringLiteral("<!--"); }

QString TOJDomComment::CloseTag() const { return QStringLiteral("-->"); }

TOJDomProcessInst::TOJDomProcessInst() { mKind = skProcessingInstruction; }

bool TOJDomProcessInst::CheckNewName(const QString& Value) { return TOJDomItem::CheckNewName(Value); }

void TOJDomProcessInst::SetName(const QString& Value) { TOJDomItem::SetName(Value); }

// The space is added only when data follows: target a gives <?a?>, and with data b it gives <?a
// b?>.
QString TOJDomProcessInst::OpenTag() const
{
    return QStringLiteral("<?") + Name() + (Data().isEmpty() ? QString() : QStringLiteral(" "));
}

QString TOJDomProcessInst::CloseTag() const { return QStringLiteral("?>"); }

TOJDomCharData::TOJDomCharData()
{
    // Indented is off because white space around text would change it; CheckText lets the writer's
    // trim and drop options act on the data.
    mKind = skCharData;
    Indented = false;
    CheckText = true;
}

// ---------------------------------------------------------------- element

TOJDomElement::TOJDomElement() { mKind = skElement; }

// Both lists are emptied while this is still a full element. Left to the member destructors, the
// nodes would die with their parent still set and call back into an element that is going away.
TOJDomElement::~TOJDomElement()
{
    ClearAttributes();
    ClearChildren();
}

TOJDomAttribute* TOJDomElement::GetAttribute(int Index) const
{
    return Index >= 0 && Index < AttributeCount() ? mAttributes[size_t(Index)].get() : nullptr;
}

// A duplicate name gives null when raising is off. The returned pointer is borrowed; the element
// keeps ownership.
TOJDomAttribute* TOJDomElement::AddAttribute(const QString& AName, const QString& Value, QChar Delimiter)
{
    CheckName(AName, false);
    if (FindAttribute(AName)) {
        ReportError(-1021, AName);
        return nullptr;
    }
    return AppendNamedAttribute(AName, Value, Delimiter);
}

// Skips the duplicate search, so the caller must know that the name is not yet in use.
TOJDomAttribute* TOJDomElement::AddNewAttribute(const QString& AName, const QString& Value, QChar Delimiter)
{
    CheckName(AName, false);
    return AppendNamedAttribute(AName, Value, Delimiter);
}

TOJDomAttribute* TOJDomElement::AppendNamedAttribute(const QString& AName, const QString& Value, QChar Delimiter)
{
    // The attribute has no parent while its name and value are set, so its own checks find no
    // document and a failure throws. The unique_ptr then frees it and the element's list is
    // unchanged.
    auto attribute = std::make_unique<TOJDomAttribute>();
    attribute->SetName(AName);
    attribute->SetValue(Value);
    attribute->SetDelimiter(Delimiter);
    SetParentOf(attribute.get(), this);
    mAttributes.push_back(std::move(attribute));
    if (mAttributeIndex)
        mAttributeIndex->insert(AName, mAttributes.back().get());
    return mAttributes.back().get();
}

// Takes over ownership when it returns true; a negative Index means append. On false, nothing has
// moved: a node with a parent stays there and a loose one still belongs to the caller. An
// attribute already on this element is refused, so this cannot reorder.
bool TOJDomElement::AdoptAttribute(TOJDomAttribute* Attribute, int Index)
{
    if (!Attribute || Attribute->Parent() == this || Index > AttributeCount())
        return false;
    CheckName(Attribute->Name(), false);
    // Tested before the attribute leaves its old owner, so a duplicate changes neither element.
    if (FindAttribute(Attribute->Name())) {
        ReportError(-1021, Attribute->Name());
        return false;
    }
    std::unique_ptr<TOJDomItem> owned;
    if (TOJDomItem* old = Attribute->Parent()) {
        owned = old->DetachItem(Attribute);
        if (!owned)
            return false;
    } else {
        // A loose attribute has no owner yet. Both branches end with release() and a new wrapper,
        // because a unique_ptr to the base type does not convert to one for the derived type.
        owned.reset(Attribute);
    }
    (void)owned.release();
    SetParentOf(Attribute, this);
    std::unique_ptr<TOJDomAttribute> entry(Attribute);
    if (Index < 0)
        mAttributes.push_back(std::move(entry));
    else
        mAttributes.insert(mAttributes.begin() + Index, std::move(entry));
    // The index maps names to pointers, not positions, so inserting in the middle of the list does
    // not upset the entries already there.
    if (mAttributeIndex)
        mAttributeIndex->insert(Attribute->Name(), Attribute);
    return true;
}

bool TOJDomElement::AppendAttribute(TOJDomAttribute* Attribute) { return AdoptAttribute(Attribute, -1); }

bool TOJDomElement::InsertAttribute(TOJDomAttribute* Attribute, int Index)
{
    // An Index equal to AttributeCount() is accepted and appends, whereas InsertChild refuses the
    // matching case.
    return Index >= 0 && AdoptAttribute(Attribute, Index);
}

bool TOJDomElement::DeleteAttribute(int Index)
{
    if (Index < 0 || Index >= AttributeCount())
        return false;
    // The index holds raw pointers, so it goes before the attribute it may point to is freed.
    DropAttributeIndex();
    std::unique_ptr<TOJDomAttribute> owned = std::move(mAttributes[size_t(Index)]);
    mAttributes.erase(mAttributes.begin() + Index);
    // Without this the attribute's destructor would report back to this element as if it had been
    // deleted from outside.
    SetParentOf(owned.get(), nullptr);
    return true;
}

bool TOJDomElement::RemoveAttribute(TOJDomAttribute* Attribute) { return DeleteAttribute(IndexOfAttribute(Attribute)); }

// Hands the attribute to the caller with its parent cleared; null if it does not belong to this
// element.
std::unique_ptr<TOJDomAttribute> TOJDomElement::ExtractAttribute(TOJDomAttribute* Attribute)
{
    const int i = IndexOfAttribute(Attribute);
    if (i < 0)
        return nullptr;
    DropAttributeIndex();
    std::unique_ptr<TOJDomAttribute> owned = std::move(mAttributes[size_t(i)]);
    mAttributes.erase(mAttributes.begin() + i);
    SetParentOf(owned.get(), nullptr);
    return owned;
}

void TOJDomElement::ClearAttributes()
{
    DropAttributeIndex();
    // The list is moved aside first, so the element already looks empty while the attributes are
    // being freed at the end of the scope.
    std::vector<std::unique_ptr<TOJDomAttribute>> gone = std::move(mAttributes);
    mAttributes.clear();
    for (auto& a : gone)
        SetParentOf(a.get(), nullptr);
}

int TOJDomElement::IndexOfAttribute(const TOJDomAttribute* Attribute) const
{
    // Reads Attribute's parent, so the pointer must refer to a live object. A foreign attribute is
    // turned away without a search.
    if (!Attribute || Attribute->Parent() != this)
        return -1;
    for (size_t i = 0; i < mAttributes.size(); ++i)
        if (mAttributes[i].get() == Attribute)
            return int(i);
    return -1;
}

TOJDomAttribute* TOJDomElement::FindAttribute(const QString& AName) const
{
    constexpr size_t kListedAttributes = 8;   // searched in order up to this many
    if (mAttributes.size() <= kListedAttributes) {
        for (const auto& a : mAttributes)
            if (a->Name() == AName)
                return a.get();
        return nullptr;
    }
    // Built on the first lookup with nine or more attributes, then kept until a removal or rename
    // drops it. Additions insert into it directly, so it must never be left holding a removed
    // attribute.
    if (!mAttributeIndex) {
        mAttributeIndex = std::make_unique<QHash<QString, TOJDomAttribute*>>();
        mAttributeIndex->reserve(qsizetype(mAttributes.size()));
        // Backwards, so that of two equal names the first one is found.
        for (auto it = mAttributes.rbegin(); it != mAttributes.rend(); ++it)
            mAttributeIndex->insert((*it)->Name(), it->get());
    }
    return mAttributeIndex->value(AName, nullptr);
}

TOJDomTreeNode* TOJDomElement::GetChild(int Index) const
{
    return Index >= 0 && Index < ChildCount() ? mChildren[size_t(Index)].get() : nullptr;
}

void TOJDomElement::FreeSubtrees(std::vector<std::unique_ptr<TOJDomTreeNode>> Work)
{
    // The children of each element move to the work list before the
    // element itself goes, so no destructor recurses.
    while (!Work.empty()) {
        std::unique_ptr<TOJDomTreeNode> node = std::move(Work.back());
        Work.pop_back();
        // For a holding b holding c, the list goes from a to b to c and each is freed with no
        // children left, so deep trees do not use up the call stack. Clearing the child's parent
        // stops it from calling back, and clearing the list removes the emptied entries.
        if (auto* e = dynamic_cast<TOJDomElement*>(node.get())) {
            for (auto& c : e->mChildren) {
                SetParentOf(c.get(), nullptr);
                Work.push_back(std::move(c));
            }
            e->mChildren.clear();
        }
        node.reset();
    }
}

void TOJDomElement::ClearChildren()
{
    std::vector<std::unique_ptr<TOJDomTreeNode>> work = std::move(mChildren);
    mChildren.clear();
    for (auto& c : work)
        SetParentOf(c.get(), nullptr);
    // The tree is already detached from this element at this point, so nothing can reach a node
    // that is being freed.
    FreeSubtrees(std::move(work));
}

bool TOJDomElement::DeleteChild(int Index)
{
    if (Index < 0 || Index >= ChildCount())
        return false;
    std::vector<std::unique_ptr<TOJDomTreeNode>> gone;
    // A single child also goes through FreeSubtrees, since it may be the top of a deep subtree.
    gone.push_back(std::move(mChildren[size_t(Index)]));
    mChildren.erase(mChildren.begin() + Index);
    SetParentOf(gone.back().get(), nullptr);
    FreeSubtrees(std::move(gone));
    return true;
}

bool TOJDomElement::RemoveChild(TOJDomTreeNode* Node) { return DeleteChild(IndexOfChild(Node)); }

// The caller receives the node with its whole subtree. This is also the way to reorder children:
// extract, then insert again.
std::unique_ptr<TOJDomTreeNode> TOJDomElement::ExtractChild(TOJDomTreeNode* Node)
{
    const int i = IndexOfChild(Node);
    if (i < 0)
        return nullptr;
    std::unique_ptr<TOJDomTreeNode> owned = std::move(mChildren[size_t(i)]);
    mChildren.erase(mChildren.begin() + i);
    SetParentOf(owned.get(), nullptr);
    return owned;
}

// Same ownership rule as AdoptAttribute. Index is not range checked here, so callers pass -1 or a
// position they have tested. A DTD is refused because it lives in the document's own member, not
// in a child list.
bool TOJDomElement::AdoptChild(TOJDomTreeNode* Node, int Index)
{
    if (!Node || Node->Parent() == this || dynamic_cast<TOJDomDTD*>(Node))
        return false;
    // A node cannot go below itself.
    for (const TOJDomItem* p = this; p; p = p->Parent())
        if (p == Node)
            return false;
    std::unique_ptr<TOJDomItem> owned;
    if (TOJDomItem* old = Node->Parent()) {
        // Node's old parent is never this element, so detaching it cannot shift mChildren and
        // Index stays correct.
        owned = old->DetachItem(Node);
        if (!owned)
            return false;
    } else {
        owned.reset(Node);
    }
    (void)owned.release();
    SetParentOf(Node, this);
    std::unique_ptr<TOJDomTreeNode> entry(Node);
    if (Index < 0)
        mChildren.push_back(std::move(entry));
    else
        mChildren.insert(mChildren.begin() + Index, std::move(entry));
    return true;
}

bool TOJDomElement::InsertChild(TOJDomTreeNode* Node, int Index)
{
    // The position must be that of an existing child; to add at the end, use one of the Append
    // methods.
    if (Index < 0 || Index >= ChildCount())
        return false;
    return AdoptChild(Node, Index);
}

int TOJDomElement::IndexOfChild(const TOJDomTreeNode* Node) const
{
    if (!Node || Node->Parent() != this)
        return -1;
    for (size_t i = 0; i < mChildren.size(); ++i)
        if (mChildren[i].get() == Node)
            return int(i);
    return -1;
}

template <class T>
void TOJDomElement::ClearChildrenOf()
{
    // Matches are moved out first and the empty entries erased in one pass, so the list is not
    // shifted once per match. gone is filled from the back and FreeSubtrees takes from its end, so
    // the first matching child is freed first.
    std::vector<std::unique_ptr<TOJDomTreeNode>> gone;
    for (size_t i = mChildren.size(); i-- > 0;) {
        if (!dynamic_cast<T*>(mChildren[i].get()))
            continue;
        gone.push_back(std::move(mChildren[i]));
        SetParentOf(gone.back().get(), nullptr);
    }
    std::erase_if(mChildren, [](const auto& c) { return c == nullptr; });
    FreeSubtrees(std::move(gone));
}

TOJDomElement* TOJDomElement::AddElement(const QString& AName)
{
    // Named before it joins the tree, so a rejected name throws with the list unchanged and the
    // new element freed.
    auto element = std::make_unique<TOJDomElement>();
    element->SetName(AName);
    TOJDomElement* raw = element.get();
    SetParentOf(raw, this);
    mChildren.push_back(std::move(element));
    return raw;
}

bool TOJDomElement::AppendElement(TOJDomElement* Element) { return AdoptChild(Element, -1); }

void TOJDomElement::ClearElements() { ClearChildrenOf<TOJDomElement>(); }

// Looks at direct children only and returns the first exact match.
TOJDomElement* TOJDomElement::FindElement(const QString& AName) const
{
    for (const auto& c : mChildren)
        if (auto* e = dynamic_cast<TOJDomElement*>(c.get()); e && e->Name() == AName)
            return e;
    return nullptr;
}

namespace {

template <class T>
T* AppendNew(std::vector<std::unique_ptr<TOJDomTreeNode>>& List, std::unique_ptr<T> Node)
{
    // The typed pointer is taken before the move, as the list entry knows only the base type. The
    // caller has already set the parent.
    T* raw = Node.get();
    List.push_back(std::move(Node));
    return raw;
}

} // namespace

TOJDomComment* TOJDomElement::AddComment(const QString& Text)
{
    auto node = std::make_unique<TOJDomComment>();
    // Data is set before the node is linked, so text refused by CheckData leaves this element as
    // it was.
    node->SetData(Text);
    SetParentOf(node.get(), this);
    return AppendNew(mChildren, std::move(node));
}

bool TOJDomElement::AppendComment(TOJDomComment* Comment) { return AdoptChild(Comment, -1); }

void TOJDomElement::ClearComments() { ClearChildrenOf<TOJDomComment>(); }

TOJDomCData* TOJDomElement::AddCData(const QString& Text)
{
    auto node = std::make_unique<TOJDomCData>();
    node->SetData(Text);
    SetParentOf(node.get(), this);
    return AppendNew(mChildren, std::move(node));
}

bool TOJDomElement::AppendCData(TOJDomCData* CData) { return AdoptChild(CData, -1); }

void TOJDomElement::ClearCData() { ClearChildrenOf<TOJDomCData>(); }

TOJDomCharData* TOJDomElement::AddCharData(const QString& Text)
{
    auto node = std::make_unique<TOJDomCharData>();
    node->SetData(Text);
    SetParentOf(node.get(), this);
    return AppendNew(mChildren, std::move(node));
}

bool TOJDomElement::AppendCharData(TOJDomCharData* CharData) { return AdoptChild(CharData, -1); }

void TOJDomElement::ClearCharData() { ClearChildrenOf<TOJDomCharData>(); }

TOJDomProcessInst* TOJDomElement::AddProcessingInstruction(const QString& Target, const QString& Data)
{
    auto node = std::make_unique<TOJDomProcessInst>();
    node->SetName(Target);
    node->SetData(Data);
    SetParentOf(node.get(), this);
    return AppendNew(mChildren, std::move(node));
}

bool TOJDomElement::AppendProcessingInstruction(TOJDomProcessInst* Instruction)
{
    return AdoptChild(Instruction, -1);
}

void TOJDomElement::ClearProcessingInstructions() { ClearChildrenOf<TOJDomProcessInst>(); }

// Child is already in its destructor, so its entry is released, not freed. Its type can no longer
// be asked for, which is why both lists are searched by address.
void TOJDomElement::ChildGone(TOJDomItem* Child)
{
    if (ReleaseFrom(mAttributes, Child).release()) {
        DropAttributeIndex();
        return;
    }
    (void)ReleaseFrom(mChildren, Child).release();
}

std::unique_ptr<TOJDomItem> TOJDomElement::DetachItem(TOJDomItem* Child)
{
    if (!Child || Child->Parent() != this)
        return nullptr;
    // Child may be an attribute or a tree node, so the attributes are tried first and then the
    // children. The parent is cleared here, and the new owner sets its own.
    std::unique_ptr<TOJDomItem> owned = ReleaseFrom(mAttributes, Child);
    if (owned)
        DropAttributeIndex();
    else
        owned = ReleaseFrom(mChildren, Child);
    if (owned)
        SetParentOf(owned.get(), nullptr);
    return owned;
}

void TOJDomElement::ExpandTabs(int Width)
{
    // Elements are queued instead of called recursively, so depth costs no call stack. Attribute
    // values are not touched.
    std::vector<TOJDomElement*> work{this};
    while (!work.empty()) {
        TOJDomElement* e = work.back();
        work.pop_back();
        for (const auto& c : e->mChildren) {
            if (auto* child = dynamic_cast<TOJDomElement*>(c.get()))
                work.push_back(child);
            else
                c->ExpandTabs(Width);
        }
    }
}

// Removes attributes and children but keeps the element's name.
void TOJDomElement::Clear()
{
    ClearAttributes();
    ClearChildren();
}

void TOJDomElement::WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const
{
    bool prevText = false;
    bool nextText = false;
    // Writes the element as it would appear in place: at level 3 with an IndentSize of 2 it starts
    // with 4 spaces, unless text stands before it.
    SiblingFacts(*this, prevText, nextText);
    TOJDomWriter(Out, IndentSize, TrimText, DropBlankText).WriteElement(*this, Level(), prevText, nextText,
                                                                        LineBreakAfter());
}

// ---------------------------------------------------------------- document

TOJDomDocument::TOJDomDocument() : mDtd(std::make_unique<TOJDomDTD>())
{
    // SetName does nothing for a document, so the fixed name is stored directly.
    StoreName(QStringLiteral("DOM"));
    // Gives the DTD a way up to this document, though it is not in the child list.
    SetParentOf(mDtd.get(), this);
}

TOJDomDocument::~TOJDomDocument()
{
    // If the parent were still set, the DTD's destructor would call ChildGone, which would create
    // a new DTD in a document that is being destroyed.
    SetParentOf(mDtd.get(), nullptr);
    mDtd.reset();
}

void TOJDomDocument::ChildGone(TOJDomItem* Child)
{
    if (static_cast<const void*>(mDtd.get()) == Child) {
        // The DTD was freed from outside: a document always has one.
        (void)mDtd.release();
        // The old pointer had to be released first; assigning over it would free a DTD that is
        // already being destroyed.
        mDtd = std::make_unique<TOJDomDTD>();
        SetParentOf(mDtd.get(), this);
        return;
    }
    TOJDomElement::ChildGone(Child);
}

// An invalid version always throws, even with RaiseOnError off, and leaves the old one in place.
void TOJDomDocument::SetVersion(const QString& Value)
{
    if (Value == mVersion)
        return;
    if (!IsValidVersion(Value))
        RaiseItemError(-1031, skProcessingInstructionData, Value);
    mVersion = Value;
}

void TOJDomDocument::SetEncoding(const QString& Value)
{
    if (Value == mEncoding)
        return;
    // The switch test applies only when an encoding is already set; the first one set just has to
    // be known. An unsuitable switch is reported as -1026 before an unknown name is reported as
    // -1028.
    if (!mEncoding.isEmpty() && !CanSwitchEncoding(mEncoding, Value))
        RaiseItemError(-1026, skProcessingInstructionData, Value);
    if (!IsKnownEncoding(Value))
        RaiseItemError(-1028, skProcessingInstructionData, Value);
    mEncoding = Value;
}

void TOJDomDocument::CheckDtd()
{
    if (mDtd->DeclarationCount() > 0)
        mDtd->CheckContentModels();
}

void TOJDomDocument::SaveToFile(const QString& AFileName)
{
    // The first name given becomes the document's own, even if the write below fails. Later saves
    // to another name leave it alone, and an empty argument saves to the remembered one.
    if (FileName.isEmpty())
        FileName = AFileName;
    const QString target = AFileName.isEmpty() ? FileName : AFileName;
    if (target.isEmpty())
        throw EOJDomError(0, QStringLiteral("File name can not be blank."));
    // QSaveFile collects the output apart and replaces the target only in commit(), so a failure
    // in any step leaves an existing file as it was.
    QSaveFile file(target);
    bool ok = file.open(QIODevice::WriteOnly);
    // The byte order mark for UTF-16 with the low byte first, matching the order WriteTo uses.
    ok = ok && file.write("\xFF\xFE", 2) == 2;
    // Text is not trimmed, but text made only of white space is dropped, since the writer makes
    // its own indentation.
    ok = ok && WriteTo(file, IndentSize, false, true);
    ok = ok && file.commit();
    if (!ok)
        throw EOJDomError(0, QStringLiteral("Cannot create file \"%1\". %2").arg(target, file.errorString()));
}

bool TOJDomDocument::CheckNewName(const QString&) { return true; }

void TOJDomDocument::SetName(const QString&) {}

// XML allows no character data outside the top element, so this throws whatever RaiseOnError says.
TOJDomCharData* TOJDomDocument::AddCharData(const QString&)
{
    throw EOJDomError(-1015, QStringLiteral("Character data at document top is not allowed."));
}

bool TOJDomDocument::AppendCharData(TOJDomCharData*)
{
    throw EOJDomError(-1015, QStringLiteral("Character data at document top is not allowed."));
}

std::unique_ptr<TOJDomItem> TOJDomDocument::DetachItem(TOJDomItem* Child)
{
    // The null result makes an adopting element give up, so the document does not lose its DTD.
    if (static_cast<const void*>(Child) == static_cast<const void*>(mDtd.get()))
        return nullptr; // the DTD stays with its document
    return TOJDomElement::DetachItem(Child);
}

void TOJDomDocument::WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const
{
    TOJDomWriter(Out, IndentSize, TrimText, DropBlankText).WriteDocument(*this);
}

} // namespace vz::xml
