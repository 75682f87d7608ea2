/*
 * Keeps a document type definition in memory and writes it back as DOCTYPE text. One list owned by
 * the DTD holds the element, entity, notation and comment declarations in the order they were
 * added, and look-ups filter that list by type and name. An element declaration owns its attribute
 * definitions and a content model, which is a tree of nodes under an unnamed root. The Add...
 * methods create a declaration or update the one of that name, except for comments, which are
 * always new. WriteText turns the result into text, with ToText supplying the models.
 * CheckContentModels looks up the names used in the models among the declared elements, so it
 * belongs after the last declaration; on a miss it calls the one beep handler that all DTDs share.
 */
#include "xmleditor/xml/dtdmodel.h"

#include "xmleditor/xml/unistrings.h"

#include <algorithm>
#include <unordered_map>

namespace vz::xml {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// One handler for the whole program; null means that a failed model check stays silent.
TOJBeepHandler gBeepHandler = nullptr;

bool IsQuote(QChar Ch) { return Ch == u'"' || Ch == u'\''; }

// Blanks around, then one quote at each end, each followed by the blanks
// it uncovered.
QString StripIdentifier(const QString& Value)
{
    // The two ends are handled independently, so the quotes need not match and a lone quote leaves
    // an empty text. For example, the input " a.dtd " with its double quotes loses the first
    // quote, then the blank behind it, then the last quote and the blank before that, giving
    // a.dtd. The identifiers are stored bare because WriteText puts its own quotes around them.
    QString v = TrimW(Value);
    if (!v.isEmpty() && IsQuote(v.front())) {
        v.remove(0, 1);
        v = TrimW(v);
    }
    if (!v.isEmpty() && IsQuote(v.back())) {
        v.chop(1);
        v = TrimW(v);
    }
    return v;
}

// A zero or negative count gives no blanks, so a negative IndentSize just writes without
// indentation.
QString Spaces(qsizetype Count) { return Count > 0 ? QString(Count, u' ') : QString(); }

// "(a | b)" from "a | b", "( )" from nothing.
QString EnumerationText(const QString& EnumValues)
{
    QString v = TrimW(EnumValues);
    if (v.isEmpty())
        return QStringLiteral("( )");
    // Each bracket is added only where it is missing, so a list that already has both passes
    // through unchanged.
    if (!v.startsWith(u'('))
        v.prepend(u'(');
    if (!v.endsWith(u')'))
        v.append(u')');
    return v;
}

QString AttributeTypeText(int Type, const QString& EnumValues)
{
    // A definition without a type is written as CDATA. An unknown type gives an empty text, and
    // WriteText then leaves out the type together with the blank before it. A notation type
    // carries its list: "a | b" becomes "NOTATION (a | b)".
    switch (Type) {
    case atNone:
    case atCData: return QStringLiteral("CDATA");
    case atEnumeration: return EnumerationText(EnumValues);
    case atId: return QStringLiteral("ID");
    case atIdRef: return QStringLiteral("IDREF");
    case atIdRefs: return QStringLiteral("IDREFS");
    case atNmToken: return QStringLiteral("NMTOKEN");
    case atNmTokens: return QStringLiteral("NMTOKENS");
    case atEntity: return QStringLiteral("ENTITY");
    case atEntities: return QStringLiteral("ENTITIES");
    case atNotation: return QStringLiteral("NOTATION ") + EnumerationText(EnumValues);
    case atXml: return QStringLiteral("xml:");
    default: return {};
    }
}

QString DefaultKindText(int Kind)
{
    // Any other kind gives an empty text, so that WriteText puts only the default value after the
    // type.
    switch (Kind) {
    case adImplied: return QStringLiteral("#IMPLIED");
    case adRequired: return QStringLiteral("#REQUIRED");
    case adFixed: return QStringLiteral("#FIXED");
    default: return {};
    }
}

} // namespace

QString OccurrenceText(int Occurrence)
{
    // Exactly one occurrence has no sign in a DTD, so eoOnce falls to the empty default.
    switch (Occurrence) {
    case eoOptional: return QStringLiteral("?");
    case eoZeroOrMore: return QStringLiteral("*");
    case eoOneOrMore: return QStringLiteral("+");
    default: return {};
    }
}

void SetDTDBeepHandler(TOJBeepHandler Handler) { gBeepHandler = Handler; }
TOJBeepHandler DTDBeepHandler() { return gBeepHandler; }

// ---------------------------------------------------------------- content model

TOJElementContentNode::TOJElementContentNode() = default;

void TOJElementContentNode::FreeNodes(std::vector<std::unique_ptr<TOJElementContentNode>> Work)
{
    // Children move to the work list before their parent goes, so no
    // destructor recurses.
    while (!Work.empty()) {
        // The node leaves the work list before its children are pushed, because growing the vector
        // moves its slots and would invalidate a reference into it.
        std::unique_ptr<TOJElementContentNode> node = std::move(Work.back());
        Work.pop_back();
        for (auto& c : node->mChildren)
            Work.push_back(std::move(c));
        // The moves above left null pointers behind. The destructor calls Clear(), which
        // dereferences each child, so the list must be empty before the node is freed.
        node->mChildren.clear();
        node.reset();
    }
}

// Clear() frees the subtree through the work list, so a deep model does not use up the stack. The
// destructor does not tell the parent: a node that is held by one has to go through Delete or
// RemoveChild, or the parent keeps a pointer to freed memory.
TOJElementContentNode::~TOJElementContentNode() { Clear(); }

// The new node stays owned by this one; the returned pointer holds until the node is deleted,
// removed or cleared away.
TOJElementContentNode* TOJElementContentNode::NewChild()
{
    auto node = std::make_unique<TOJElementContentNode>();
    node->mParent = this;
    mChildren.push_back(std::move(node));
    return mChildren.back().get();
}

TOJElementContentNode* TOJElementContentNode::Child(int Index) const
{
    return Index >= 0 && Index < Count() ? mChildren[size_t(Index)].get() : nullptr;
}

// Frees the child with everything below it; an index outside 0 .. Count() - 1 changes nothing and
// gives false.
bool TOJElementContentNode::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    std::vector<std::unique_ptr<TOJElementContentNode>> gone;
    gone.push_back(std::move(mChildren[size_t(Index)]));
    mChildren.erase(mChildren.begin() + Index);
    gone.back()->mParent = nullptr;
    FreeNodes(std::move(gone));
    return true;
}

void TOJElementContentNode::Clear()
{
    // The children are taken into a local list first, so this node is already empty while they are
    // being freed. Its name, separator and occurrence stay as they were.
    std::vector<std::unique_ptr<TOJElementContentNode>> gone = std::move(mChildren);
    mChildren.clear();
    for (auto& c : gone)
        c->mParent = nullptr;
    FreeNodes(std::move(gone));
}

// Takes ownership when it returns true; on false the caller still owns a node that has no parent.
// A node that is already a child here is refused and keeps its place.
bool TOJElementContentNode::AddChild(TOJElementContentNode* Node)
{
    if (!Node || Node->mParent == this)
        return false;
    // Refuses this node itself and its ancestors. Adopting one of them would close a ring of nodes
    // that own each other, which no longer hangs on any root and makes the parent walk endless.
    for (const TOJElementContentNode* p = this; p; p = p->mParent)
        if (p == Node)
            return false;
    // A node with a parent is moved out of that parent's list. One without a parent is taken over
    // as a bare pointer, so no other smart pointer may still own it: a caller holding the result
    // of RemoveChild has to release it, or the node is freed twice.
    std::unique_ptr<TOJElementContentNode> owned =
        Node->mParent ? Node->mParent->RemoveChild(Node) : std::unique_ptr<TOJElementContentNode>(Node);
    owned->mParent = this;
    mChildren.push_back(std::move(owned));
    return true;
}

// Unlinks the node without freeing it and hands it, with its subtree, to the caller. Null or a
// node that is not a direct child gives null.
std::unique_ptr<TOJElementContentNode> TOJElementContentNode::RemoveChild(TOJElementContentNode* Node)
{
    const auto it =
        std::find_if(mChildren.begin(), mChildren.end(), [Node](const auto& c) { return c.get() == Node; });
    if (!Node || it == mChildren.end())
        return nullptr;
    std::unique_ptr<TOJElementContentNode> owned = std::move(*it);
    mChildren.erase(it);
    owned->mParent = nullptr;
    return owned;
}

bool TOJElementContentNode::SetParent(TOJElementContentNode* NewParent)
{
    // Null is refused and does not detach the node; RemoveChild does that.
    return NewParent && NewParent->AddChild(this);
}

// Builds the model's text in two passes without recursion. An ungrouped root over a group with the
// children a and b, where b has eoZeroOrMore and the separator is not "|", gives "(a, b*)". The
// name of a node that has children is not written.
QString TOJElementContentNode::ToText() const
{
    // First, children before parents: whether each node's text is empty.
    std::vector<const TOJElementContentNode*> order;
    for (std::vector<const TOJElementContentNode*> stack{this}; !stack.empty();) {
        const TOJElementContentNode* n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (const auto& c : n->mChildren)
            stack.push_back(c.get());
    }
    std::unordered_map<const TOJElementContentNode*, bool> filled;
    // The list holds parents before their children, so walking it backwards finds the answer for a
    // child ready when its parent asks for it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const TOJElementContentNode* n = *it;
        // A leaf is empty when it has no name, and a node with a single child is as empty as that
        // child. With two or more children the text cannot be empty, because a separator is
        // written between them.
        if (n->mChildren.empty())
            filled[n] = !n->mName.isEmpty();
        else
            filled[n] = n->mChildren.size() > 1 || filled[n->mChildren.front().get()];
    }

    // Then the text, top down.
    QString out;
    // Next is the index of the child to write next. Wrapped remembers that an opening bracket was
    // written, so that the closing one always matches it.
    struct Frame {
        const TOJElementContentNode* Node;
        size_t Next;
        bool Wrapped;
    };
    std::vector<Frame> stack;
    auto enter = [&](const TOJElementContentNode* n) {
        // A leaf is written at once and needs no frame. Its occurrence sign follows only a name,
        // so that no sign stands alone.
        if (n->mChildren.empty()) {
            out += n->mName;
            if (n->Grouped && !n->mName.isEmpty())
                out += OccurrenceText(n->Occurrence);
            return;
        }
        // A group with nothing to show gets neither brackets nor an occurrence sign, so an empty
        // model gives an empty text, which WriteText relies on to leave the model out.
        const bool wrapped = n->Grouped && filled[n];
        if (wrapped)
            out += u'(';
        stack.push_back({n, 0, wrapped});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.Next < f.Node->mChildren.size()) {
            // Any separator other than "|" is written as a comma.
            if (f.Next > 0)
                out += f.Node->Separator == u'|' ? QStringLiteral(" | ") : QStringLiteral(", ");
            // Next has to advance before enter() is called, since the frame may have moved
            // afterwards.
            const TOJElementContentNode* child = f.Node->mChildren[f.Next++].get();
            enter(child); // may grow the stack: f is not used after this
            continue;
        }
        if (f.Wrapped) {
            out += u')';
            out += OccurrenceText(f.Node->Occurrence);
        }
        stack.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------- declarations

void TOJDomDTDAttribute::SetDefaultValue(const QString& Value)
{
    // When the check raises, the old default value is still in place.
    CheckValue(Value);
    mDefaultValue = Value;
}

// The line break comes first because the declarations in the DTD's text begin with their break.
QString TOJDomDTDComment::OpenTag() const { return kLineBreak + QStringLiteral("<!--"); }

TOJDomDTDElement::TOJDomDTDElement() : mContentRoot(std::make_unique<TOJElementContentNode>())
{
    // The root only holds the model. Ungrouped, it adds no brackets or occurrence sign of its own;
    // the element's Occurrence is written behind the model by WriteText. Clearing the root drops
    // its children but leaves this setting.
    mContentRoot->Grouped = false;
}

TOJDomDTDElement::~TOJDomDTDElement()
{
    // Cut off from this element first, so that an attribute being freed does not call ChildGone on
    // a list that is itself being destroyed.
    for (auto& a : mAttributes)
        SetParentOf(a.get(), nullptr);
    mAttributes.clear();
}

TOJDomDTDAttribute* TOJDomDTDElement::GetAttribute(int Index) const
{
    return Index >= 0 && Index < AttributeCount() ? mAttributes[size_t(Index)].get() : nullptr;
}

// Defines an attribute or, when the exact name is already present, overwrites that definition, so
// an element holds one definition for each spelling added here.
TOJDomDTDAttribute* TOJDomDTDElement::AddAttribute(const QString& AName, const QString& EnumValues,
                                                   const QString& DefaultValue, int AttributeType, int DefaultKind)
{
    CheckName(AName, false);
    TOJDomDTDAttribute* attribute = FindAttribute(AName, true);
    const bool created = attribute == nullptr;
    if (created) {
        auto made = std::make_unique<TOJDomDTDAttribute>();
        attribute = made.get();
        // The parent is set before any value, because a failed check is reported through the
        // document, which is found by way of the parent.
        SetParentOf(attribute, this);
        mAttributes.push_back(std::move(made));
    }
    try {
        attribute->SetName(AName);
        attribute->SetEnumValues(EnumValues);
        attribute->SetDefaultValue(DefaultValue);
    } catch (...) {
        // Only a definition made by this call is withdrawn; it is the last in the list, so
        // pop_back removes the right one. One that existed before stays in the list.
        if (created) {
            SetParentOf(attribute, nullptr);
            mAttributes.pop_back();
        }
        throw;
    }
    attribute->AttributeType = uint8_t(AttributeType);
    attribute->DefaultKind = uint8_t(DefaultKind);
    return attribute;
}

// Gives the first match in the order of definition. Without Exact, SameTextW decides whether two
// names are the same.
TOJDomDTDAttribute* TOJDomDTDElement::FindAttribute(const QString& AName, bool Exact) const
{
    for (const auto& a : mAttributes)
        if (Exact ? a->Name() == AName : SameTextW(a->Name(), AName))
            return a.get();
    return nullptr;
}

void TOJDomDTDElement::ChildGone(TOJDomItem* Child)
{
    // The child is already being destroyed, so it is found by its bare address. The slot must
    // release it before it is erased, otherwise the list would free the attribute a second time.
    const auto it = std::find_if(mAttributes.begin(), mAttributes.end(), [Child](const auto& a) {
        return static_cast<const void*>(a.get()) == static_cast<const void*>(Child);
    });
    if (it == mAttributes.end())
        return;
    (void)it->release();
    mAttributes.erase(it);
}

std::unique_ptr<TOJDomItem> TOJDomDTDElement::DetachItem(TOJDomItem* Child)
{
    if (!Child || Child->Parent() != this)
        return nullptr;
    const auto it = std::find_if(mAttributes.begin(), mAttributes.end(), [Child](const auto& a) {
        return static_cast<const void*>(a.get()) == static_cast<const void*>(Child);
    });
    if (it == mAttributes.end())
        return nullptr;
    // Ownership passes to the caller before the slot, by then empty, is erased, so the attribute
    // survives. The parent is cleared so that freeing it later does not reach back to this
    // element.
    std::unique_ptr<TOJDomItem> owned(it->release());
    mAttributes.erase(it);
    SetParentOf(owned.get(), nullptr);
    return owned;
}

void TOJDomDTDElement::Clear()
{
    // The element keeps its name and its place in the DTD, and pointers to its attribute
    // definitions or model nodes below the root become invalid.
    ContentType = ctUndefined;
    Occurrence = eoOnce;
    mContentRoot->Clear();
    for (auto& a : mAttributes)
        SetParentOf(a.get(), nullptr);
    mAttributes.clear();
}

// ---------------------------------------------------------------- DTD

TOJDomDTD::TOJDomDTD() { mKind = skDTD; }

// Empties the list while this object is still whole, so that the declarations are cut off from it
// before they are freed.
TOJDomDTD::~TOJDomDTD() { Clear(); }

void TOJDomDTD::SetPublicId(const QString& Value) { mPublicId = StripIdentifier(Value); }

void TOJDomDTD::SetSystemId(const QString& Value) { mSystemId = StripIdentifier(Value); }

template <class T>
T* TOJDomDTD::FindDeclaration(const QString& AName) const
{
    // Searches the shared list by type as well as by exact name, so an element, an entity and a
    // notation may have the same name without hiding each other. The cost grows with the number of
    // declarations.
    for (const auto& d : mDeclarations)
        if (auto* t = dynamic_cast<T*>(d.get()); t && t->Name() == AName)
            return t;
    return nullptr;
}

TOJDomDTDElement* TOJDomDTD::FindElement(const QString& AName) const
{
    return FindDeclaration<TOJDomDTDElement>(AName);
}

TOJDomDTDEntity* TOJDomDTD::FindEntity(const QString& AName) const { return FindDeclaration<TOJDomDTDEntity>(AName); }

TOJDomDTDNotation* TOJDomDTD::FindNotation(const QString& AName) const
{
    return FindDeclaration<TOJDomDTDNotation>(AName);
}

std::pair<TOJDomDTDElement*, bool> TOJDomDTD::AddElement(const QString& AName, int ContentType)
{
    CheckName(AName, false);
    // For a name that is already declared, only the content type changes; its model, occurrence
    // and attributes are kept. The second part of the result tells whether a new declaration was
    // made.
    if (TOJDomDTDElement* found = FindElement(AName)) {
        found->ContentType = uint8_t(ContentType);
        return {found, false};
    }
    auto element = std::make_unique<TOJDomDTDElement>();
    SetParentOf(element.get(), this);
    element->SetName(AName);
    element->ContentType = uint8_t(ContentType);
    TOJDomDTDElement* raw = element.get();
    mDeclarations.push_back(std::move(element));
    return {raw, true};
}

std::pair<TOJDomDTDEntity*, bool> TOJDomDTD::AddEntity(const QString& AName, const QString& Value)
{
    // The name is checked only when the entity is new. A second call with the same name replaces
    // the value, and the false in the result tells the caller so.
    TOJDomDTDEntity* entity = FindEntity(AName);
    const bool created = entity == nullptr;
    if (created) {
        CheckName(AName, false);
        auto made = std::make_unique<TOJDomDTDEntity>();
        SetParentOf(made.get(), this);
        made->SetName(AName);
        entity = made.get();
        mDeclarations.push_back(std::move(made));
    }
    entity->SetValue(Value);
    return {entity, created};
}

std::pair<TOJDomDTDNotation*, bool> TOJDomDTD::AddNotation(const QString& AName, const QString& PublicId,
                                                            const QString& SystemId)
{
    CheckName(AName, false);
    TOJDomDTDNotation* notation = FindNotation(AName);
    const bool created = notation == nullptr;
    if (created) {
        auto made = std::make_unique<TOJDomDTDNotation>();
        SetParentOf(made.get(), this);
        notation = made.get();
        mDeclarations.push_back(std::move(made));
        notation->SetName(AName);
    }
    // Both identifiers are overwritten for an existing notation too, so an empty argument erases
    // what was there.
    notation->PublicId = PublicId;
    notation->SystemId = SystemId;
    return {notation, created};
}

TOJDomDTDComment* TOJDomDTD::AddComment(const QString& Text)
{
    auto comment = std::make_unique<TOJDomDTDComment>();
    // The text is set before the comment joins the list, so a text that raises leaves the DTD
    // unchanged.
    comment->SetData(Text);
    SetParentOf(comment.get(), this);
    TOJDomDTDComment* raw = comment.get();
    mDeclarations.push_back(std::move(comment));
    return raw;
}

TOJDomItem* TOJDomDTD::Declaration(int Index) const
{
    return Index >= 0 && Index < DeclarationCount() ? mDeclarations[size_t(Index)].get() : nullptr;
}

bool TOJDomDTD::DeleteDeclaration(int Index)
{
    if (Index < 0 || Index >= DeclarationCount())
        return false;
    // The declaration is out of the list and without parent before it is freed on return, so its
    // destructor has nothing to report back here.
    std::unique_ptr<TOJDomItem> owned = std::move(mDeclarations[size_t(Index)]);
    mDeclarations.erase(mDeclarations.begin() + Index);
    const bool mine = owned->Parent() == this;
    SetParentOf(owned.get(), nullptr);
    return mine;
}

void TOJDomDTD::Clear()
{
    // Drops the declarations but keeps the name and both identifiers. They are freed when the
    // local list ends, after the DTD's own list is already empty.
    std::vector<std::unique_ptr<TOJDomItem>> gone = std::move(mDeclarations);
    mDeclarations.clear();
    for (auto& d : gone)
        SetParentOf(d.get(), nullptr);
}

bool TOJDomDTD::CheckContentModels() const
{
    // Stops at the first undeclared name, so the handler is called at most once for each check.
    // With the model "(a, b)" and only a declared, a passes, then b calls the handler and the
    // result is false. Elements without a model are skipped.
    for (const auto& d : mDeclarations) {
        const auto* element = dynamic_cast<const TOJDomDTDElement*>(d.get());
        if (!element || element->ContentRoot()->Count() == 0)
            continue;
        std::vector<const TOJElementContentNode*> stack{element->ContentRoot()};
        while (!stack.empty()) {
            const TOJElementContentNode* n = stack.back();
            stack.pop_back();
            if (!n->Name().isEmpty() && !FindElement(n->Name())) {
                if (gBeepHandler)
                    gBeepHandler();
                return false;
            }
            // Depth first, children in order.
            for (int i = n->Count(); i-- > 0;)
                stack.push_back(n->Child(i));
        }
    }
    return true;
}

void TOJDomDTD::ChildGone(TOJDomItem* Child)
{
    // As in the element's ChildGone, the declaration is already being destroyed: its slot lets go
    // of it before being erased, or it would be freed twice.
    const auto it = std::find_if(mDeclarations.begin(), mDeclarations.end(), [Child](const auto& d) {
        return static_cast<const void*>(d.get()) == static_cast<const void*>(Child);
    });
    if (it == mDeclarations.end())
        return;
    (void)it->release();
    mDeclarations.erase(it);
}

std::unique_ptr<TOJDomItem> TOJDomDTD::DetachItem(TOJDomItem* Child)
{
    if (!Child || Child->Parent() != this)
        return nullptr;
    const auto it = std::find_if(mDeclarations.begin(), mDeclarations.end(),
                                 [Child](const auto& d) { return d.get() == Child; });
    if (it == mDeclarations.end())
        return nullptr;
    std::unique_ptr<TOJDomItem> owned = std::move(*it);
    mDeclarations.erase(it);
    SetParentOf(owned.get(), nullptr);
    return owned;
}

// Writes the declarations grouped, not strictly in list order: first the entities, then the
// notations, then elements and comments in their order in the list. A comment therefore keeps its
// place only relative to the elements.
void TOJDomDTD::WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const
{
    const QString indent = Spaces(IndentSize);
    Out += QStringLiteral("<!DOCTYPE ");
    Out += Name();
    // The system identifier follows a public one without a keyword of its own; SYSTEM is written
    // only when there is no public identifier.
    if (!mPublicId.isEmpty()) {
        Out += QStringLiteral(" PUBLIC \"") + mPublicId + u'"';
        if (!mSystemId.isEmpty())
            Out += QStringLiteral(" \"") + mSystemId + u'"';
    } else if (!mSystemId.isEmpty()) {
        Out += QStringLiteral(" SYSTEM \"") + mSystemId + u'"';
    }
    // Without declarations there are no square brackets, as in <!DOCTYPE note SYSTEM "note.dtd">.
    if (mDeclarations.empty()) {
        Out += u'>';
        Out += kLineBreak;
        return;
    }
    Out += QStringLiteral(" [ ");

    for (const auto& d : mDeclarations) {
        const auto* entity = dynamic_cast<const TOJDomDTDEntity*>(d.get());
        if (!entity)
            continue;
        // A value that holds its own delimiter is written between the other quote when it does not
        // hold that one as well, so that it does not end early.
        const QChar q = TOJDomAttribute::WrittenQuote(entity->Value(), entity->Delimiter());
        Out += kLineBreak + indent + QStringLiteral("<!ENTITY ") + entity->Name() + u' ' + q + entity->Value() + q + u'>';
    }
    for (const auto& d : mDeclarations) {
        const auto* notation = dynamic_cast<const TOJDomDTDNotation*>(d.get());
        if (!notation)
            continue;
        const QChar q = notation->Delimiter() == u'\'' ? QChar(u'\'') : QChar(u'"');
        Out += kLineBreak + indent + QStringLiteral("<!NOTATION");
        if (!notation->PublicId.isEmpty()) {
            Out += u' ' + notation->Name() + QStringLiteral(" PUBLIC ") + q + notation->PublicId + q;
            if (!notation->SystemId.isEmpty())
                Out += u' ' + q + notation->SystemId + q;
        } else if (!notation->SystemId.isEmpty()) {
            Out += u' ' + notation->Name() + QStringLiteral(" SYSTEM ") + q + notation->SystemId + q;
        }
        Out += u'>';
    }

    const auto elementCount = std::count_if(mDeclarations.begin(), mDeclarations.end(), [](const auto& d) {
        return dynamic_cast<const TOJDomDTDElement*>(d.get()) != nullptr;
    });
    for (size_t i = 0; i < mDeclarations.size(); ++i) {
        const TOJDomItem* d = mDeclarations[i].get();
        if (const auto* comment = dynamic_cast<const TOJDomDTDComment*>(d)) {
            // No line break is written here, because the comment's OpenTag brings its own.
            comment->WriteText(Out, IndentSize, TrimText, DropBlankText);
            continue;
        }
        const auto* element = dynamic_cast<const TOJDomDTDElement*>(d);
        if (!element)
            continue;
        const QString occurrence = OccurrenceText(element->Occurrence);
        // A placeholder gets no <!ELEMENT line, but the attribute list below is still written for
        // it.
        if (!element->Placeholder) {
            Out += kLineBreak + indent + QStringLiteral("<!ELEMENT ") + element->Name();
            switch (element->ContentType) {
            case ctNone:
            // The occurrence sign comes behind the bracket: eoZeroOrMore gives "(#PCDATA)*".
            case ctPCData: Out += QStringLiteral(" (#PCDATA)") + occurrence; break;
            case ctAny: Out += QStringLiteral(" ANY"); break;
            case ctEmpty: Out += QStringLiteral(" EMPTY"); break;
            default: break;
            }
            // The element's occurrence goes behind the whole model: a group "(a | b)" that occurs
            // once, in an element with eoOneOrMore, gives "(a | b)+".
            const QString model = element->ContentRoot()->ToText();
            if (!model.isEmpty())
                Out += u' ' + model + occurrence;
            Out += u'>';
        }
        const int count = element->AttributeCount();
        if (count == 0)
            continue;
        Out += kLineBreak + indent + QStringLiteral("<!ATTLIST ") + element->Name() + u' ';
        // A single definition stays on the line of <!ATTLIST. Several get a line each at twice the
        // indentation, 8 blanks for an IndentSize of 4; the product is formed in qsizetype so that
        // a large IndentSize does not overflow an int.
        const QString definitionIndent = Spaces(count > 1 ? 2 * qsizetype(IndentSize) : 0);
        for (int a = 0; a < count; ++a) {
            const TOJDomDTDAttribute* def = element->GetAttribute(a);
            if (count > 1)
                Out += kLineBreak;
            Out += definitionIndent + def->Name();
            const QString type = AttributeTypeText(def->AttributeType, def->EnumValues());
            if (!type.isEmpty())
                Out += u' ' + type;
            const QString kind = DefaultKindText(def->DefaultKind);
            if (!kind.isEmpty())
                Out += u' ' + kind;
            // A default value that is empty or made of blanks only counts as not given and is left
            // out.
            if (!TrimW(def->DefaultValue()).isEmpty()) {
                const QChar q = def->Delimiter() == u'\'' ? QChar(u'\'') : QChar(u'"');
                const QString& value = def->DefaultValue();
                Out += u' ';
                // A quote is added only at an end that lacks it, so a default stored with its
                // quotes is not quoted twice: both x and "x" are written as "x".
                if (!value.startsWith(q))
                    Out += q;
                Out += value;
                if (!value.endsWith(q))
                    Out += q;
            }
        }
        Out += u'>';
        if (qsizetype(i) < qsizetype(elementCount) - 1)
            Out += kLineBreak;
    }
    Out += kLineBreak + QStringLiteral("]>") + kLineBreak;
}

} // namespace vz::xml
