#pragma once
// The document type declaration of a document tree: its name, identifiers
// and the declarations of an internal subset, with the content models of
// element declarations as small trees. The document owns one (its Dtd), the
// DOM parser fills it from the DTD events and the text writer writes it back
// between the XML declaration and the root element.
#include "xmleditor/xml/domtree.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vz::xml {

enum TOJDTDElementContentType : uint8_t {
    ctNone = 0,      // never stored
    ctAny = 1,       // ANY
    ctEmpty = 2,     // EMPTY
    ctChildren = 3,  // a content model (children or mixed content)
    ctPCData = 4,    // (#PCDATA) only
    ctUndefined = 5, // a placeholder made by an attribute list
};

enum TOJDTDElementOccurrence : uint8_t {
    eoOnce = 0,
    eoOptional = 1,   // "?"
    eoZeroOrMore = 2, // "*"
    eoOneOrMore = 3,  // "+"
};

enum TOJDTDAttributeType : uint8_t {
    atNone = 0,        // written as CDATA
    atCData = 1,       // CDATA
    atEnumeration = 2, // an enumeration in parentheses
    atId = 3,
    atIdRef = 4,
    atIdRefs = 5,
    atNmToken = 6,
    atNmTokens = 7,
    atEntity = 8,
    atEntities = 9,
    atNotation = 10, // NOTATION followed by an enumeration
    atXml = 11,      // "xml:"
};

enum TOJDTDAttributeDefault : uint8_t {
    adImplied = 0,  // #IMPLIED
    adRequired = 1, // #REQUIRED
    adFixed = 2,    // #FIXED followed by the value
    adValue = 3,    // only a default value
};

// "?", "*", "+" for the occurrences 1 to 3; empty otherwise.
QString OccurrenceText(int Occurrence);

// Called where the content-model check finds an undeclared name; the
// editor's window sets it to the system beep. Null: silent.
using TOJBeepHandler = void (*)();
void SetDTDBeepHandler(TOJBeepHandler Handler);
TOJBeepHandler DTDBeepHandler();

// One node of a content model: a name (a leaf) or a group of nodes joined
// by one separator. Nodes own their children.
class TOJElementContentNode {
public:
    TOJElementContentNode();
    ~TOJElementContentNode();
    TOJElementContentNode(const TOJElementContentNode&) = delete;
    TOJElementContentNode& operator=(const TOJElementContentNode&) = delete;

    // A new node appended under this one.
    TOJElementContentNode* NewChild();
    int Count() const { return int(mChildren.size()); }
    TOJElementContentNode* Child(int Index) const;
    // Unlinks and frees; false outside the list.
    bool Delete(int Index);
    void Clear();
    // Moves Node here from its old parent, or takes over a node without
    // parent. Refuses this node and its ancestors.
    bool AddChild(TOJElementContentNode* Node);
    // Unlinks Node and hands it to the caller; null for a stranger.
    std::unique_ptr<TOJElementContentNode> RemoveChild(TOJElementContentNode* Node);
    TOJElementContentNode* Parent() const { return mParent; }
    // Moves this node under NewParent (AddChild).
    bool SetParent(TOJElementContentNode* NewParent);
    const QString& Name() const { return mName; }
    void SetName(const QString& Value) { mName = Value; }
    // A leaf gives its name; a group joins its children's texts with " | "
    // or ", ". A grouped, non-empty text gets parentheses (groups) and the
    // occurrence character.
    QString ToText() const;

    uint8_t Occurrence = eoOnce;
    // "|", "," or 0 while unknown.
    QChar Separator;
    bool Grouped = true;

private:
    static void FreeNodes(std::vector<std::unique_ptr<TOJElementContentNode>> Work);

    std::vector<std::unique_ptr<TOJElementContentNode>> mChildren;
    QString mName;
    TOJElementContentNode* mParent = nullptr;
};

// One attribute definition of an element declaration.
class TOJDomDTDAttribute : public TOJDomAttribute {
public:
    const QString& EnumValues() const { return mEnumValues; }
    // Stored as given.
    void SetEnumValues(const QString& Value) { mEnumValues = Value; }
    const QString& DefaultValue() const { return mDefaultValue; }
    // Checked like an attribute value, then stored.
    void SetDefaultValue(const QString& Value);

    uint8_t AttributeType = atCData;
    uint8_t DefaultKind = adValue;

private:
    QString mEnumValues;
    QString mDefaultValue;
};

// An entity; Value is its replacement text.
class TOJDomDTDEntity : public TOJDomAttribute {};

class TOJDomDTDNotation : public TOJDomAttribute {
public:
    QString PublicId;
    QString SystemId;
};

// A comment of the internal subset: it starts on a line of its own.
class TOJDomDTDComment : public TOJDomComment {
public:
    QString OpenTag() const override;
};

// One element declaration with its attribute definitions.
class TOJDomDTDElement : public TOJDomItem {
public:
    TOJDomDTDElement();
    ~TOJDomDTDElement() override;

    int AttributeCount() const { return int(mAttributes.size()); }
    TOJDomDTDAttribute* GetAttribute(int Index) const;
    // Adds a definition, or overwrites the one of the same name.
    TOJDomDTDAttribute* AddAttribute(const QString& AName, const QString& EnumValues, const QString& DefaultValue,
                                     int AttributeType, int DefaultKind);
    // Exact: compared with case; else without.
    TOJDomDTDAttribute* FindAttribute(const QString& AName, bool Exact = true) const;

    // The raw model text, kept when it could not be parsed.
    const QString& ContentText() const { return mContentText; }
    void SetContentText(const QString& Value) { mContentText = Value; }
    // The model tree; the root itself is not grouped, so its text is that
    // of its single child.
    TOJElementContentNode* ContentRoot() const { return mContentRoot.get(); }

    uint8_t ContentType = ctUndefined;
    uint8_t Occurrence = eoOnce;
    // Made by an attribute list before (or without) its declaration.
    bool Placeholder = false;

    void ChildGone(TOJDomItem* Child) override;
    std::unique_ptr<TOJDomItem> DetachItem(TOJDomItem* Child) override;
    // Content type 5, occurrence 0, no model, no attribute definitions.
    void Clear() override;

private:
    std::vector<std::unique_ptr<TOJDomDTDAttribute>> mAttributes;
    QString mContentText;
    std::unique_ptr<TOJElementContentNode> mContentRoot;
};

// The document type declaration.
class TOJDomDTD : public TOJDomTreeNode {
public:
    TOJDomDTD();
    ~TOJDomDTD() override;

    const QString& PublicId() const { return mPublicId; }
    const QString& SystemId() const { return mSystemId; }
    // Blanks around, and one quote at each end, are taken off.
    void SetPublicId(const QString& Value);
    void SetSystemId(const QString& Value);

    // Each gives the declaration and whether it was made by this call.
    std::pair<TOJDomDTDElement*, bool> AddElement(const QString& AName, int ContentType);
    std::pair<TOJDomDTDEntity*, bool> AddEntity(const QString& AName, const QString& Value);
    std::pair<TOJDomDTDNotation*, bool> AddNotation(const QString& AName, const QString& PublicId,
                                                     const QString& SystemId);
    TOJDomDTDComment* AddComment(const QString& Text);
    TOJDomDTDElement* FindElement(const QString& AName) const;
    TOJDomDTDEntity* FindEntity(const QString& AName) const;
    TOJDomDTDNotation* FindNotation(const QString& AName) const;

    int DeclarationCount() const { return int(mDeclarations.size()); }
    TOJDomItem* Declaration(int Index) const;
    // False out of range, or for a declaration that did not belong here.
    bool DeleteDeclaration(int Index);
    void Clear() override;

    // Every name in the element declarations' models must be a declared
    // element; at the first one that is not, the beep sounds and the check
    // stops (false).
    bool CheckContentModels() const;

    void ChildGone(TOJDomItem* Child) override;
    std::unique_ptr<TOJDomItem> DetachItem(TOJDomItem* Child) override;
    void WriteText(QString& Out, int IndentSize, bool TrimText, bool DropBlankText) const override;

private:
    template <class T>
    T* FindDeclaration(const QString& AName) const;

    std::vector<std::unique_ptr<TOJDomItem>> mDeclarations;
    QString mPublicId;
    QString mSystemId;
};

} // namespace vz::xml
