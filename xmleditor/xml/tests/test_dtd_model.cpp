// The DTD model: declarations, content-model trees and their text, the
// content-model check and the DTD's part of the text writer.
#include "xmleditor/xml/dtdmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the global
// namespace beside QString and not inside vz::xml. With it a failed comparison shows readable
// text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vz::xml {
namespace {

// CountBeep takes no argument through which a test could hand it a counter, so the count is kept
// here and set to zero before each call that is measured.
int gBeeps = 0;
void CountBeep() { ++gBeeps; }

// Runs Body and returns the message of the EOJDomError it throws, or an empty string if it throws
// nothing, so EXPECT_NE with "" proves that a call failed. Code is written on a throw and
// otherwise keeps the caller's value. Exceptions of other types pass through to the test.
template <class F>
QString Raised(F&& Body, int* Code = nullptr)
{
    try {
        Body();
    } catch (const EOJDomError& e) {
        if (Code)
            *Code = e.Code();
        return e.Message();
    }
    return {};
}

// Adds a leaf under Parent.
TOJElementContentNode* Leaf(TOJElementContentNode* Parent, const char* Name, int Occurrence = eoOnce)
{
    // The parent owns the new node, so the returned pointer is for set-up and comparison and must
    // not be deleted by the caller.
    TOJElementContentNode* n = Parent->NewChild();
    n->SetName(Name);
    n->Occurrence = uint8_t(Occurrence);
    return n;
}

TEST(DtdContentNode, ToText)
{
    TOJElementContentNode root;
    EXPECT_TRUE(root.Grouped);
    EXPECT_EQ(root.ToText(), "");

    // a | b, grouped: parentheses and the occurrence.
    TOJElementContentNode* group = root.NewChild();
    group->Separator = u'|';
    Leaf(group, "a");
    Leaf(group, "b", eoZeroOrMore);
    // The occurrence belongs to the group node, so the + lands behind the closing parenthesis,
    // while the * of b stays with its name.
    group->Occurrence = eoOneOrMore;
    EXPECT_EQ(group->ToText(), "(a | b*)+");
    // Ungrouped, the root passes on its child's text as it is; grouped, it would add a second pair
    // and give ((a | b*)+).
    root.Grouped = false;
    EXPECT_EQ(root.ToText(), "(a | b*)+");

    // A sequence (unknown separators join with ", ") with a nested group.
    TOJElementContentNode seq;
    Leaf(&seq, "x", eoOptional);
    TOJElementContentNode* inner = seq.NewChild();
    inner->Separator = u'|';
    Leaf(inner, "y");
    Leaf(inner, "z");
    EXPECT_EQ(seq.ToText(), "(x?, (y | z))");

    // Empty names: an empty text gets neither parentheses nor occurrence.
    TOJElementContentNode empty;
    TOJElementContentNode* e = empty.NewChild();
    e->Occurrence = eoZeroOrMore;
    EXPECT_EQ(empty.ToText(), "");
    Leaf(&empty, "");
    // Two empty names still join to ", ", which is not an empty text, so the parentheses appear.
    // The * of the first child is left out all the same, because that child's own text is empty.
    EXPECT_EQ(empty.ToText(), "(, )");
}

TEST(DtdContentNode, MovesAndOwnership)
{
    TOJElementContentNode a;
    TOJElementContentNode b;
    TOJElementContentNode* x = Leaf(&a, "x");
    TOJElementContentNode* y = Leaf(x, "y");
    EXPECT_EQ(y->Parent(), x);
    // AddChild on a node that already has a parent is a move: x leaves a and takes its child y
    // along.
    EXPECT_TRUE(b.AddChild(x));
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Child(0), x);
    EXPECT_EQ(x->Parent(), &b);
    // x is the parent of y, so accepting this would close a cycle and cut both nodes off from the
    // tree.
    EXPECT_FALSE(y->AddChild(x)) << "not below itself";
    EXPECT_FALSE(b.AddChild(x)) << "already here";
    EXPECT_TRUE(y->SetParent(&a));
    EXPECT_EQ(x->Count(), 0);
    // A null parent is refused and y stays under a; the count of 2 further down relies on that.
    EXPECT_FALSE(y->SetParent(nullptr));

    // Removal hands the ownership to the caller: x is now held by taken and no longer by b, so a
    // second removal finds nothing.
    std::unique_ptr<TOJElementContentNode> taken = b.RemoveChild(x);
    ASSERT_EQ(taken.get(), x);
    EXPECT_EQ(x->Parent(), nullptr);
    EXPECT_EQ(b.RemoveChild(x), nullptr);
    // release() is needed because a owns x from here on; a pointer kept in taken would free x
    // twice.
    EXPECT_TRUE(a.AddChild(taken.release())) << "a node without parent is taken over";
    EXPECT_EQ(a.Count(), 2);
    EXPECT_TRUE(a.Delete(0));
    // One child is left at this point, so index 3 is out of range and yields false.
    EXPECT_FALSE(a.Delete(3));
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
}

TEST(DtdContentNode, DeepModelsNeedNoStack)
{
    // Deep enough that one stack frame per level would exhaust a usual stack, in ToText as well as
    // in the destructor.
    constexpr int kDepth = 200000;
    auto root = std::make_unique<TOJElementContentNode>();
    TOJElementContentNode* n = root.get();
    for (int i = 0; i < kDepth; ++i)
        n = n->NewChild();
    n->SetName("a");
    const QString text = root->ToText();
    // Of the kDepth + 1 nodes the innermost is a leaf, and the other kDepth each write a pair of
    // parentheses around its one letter. A depth of 3 would give (((a))), 7 characters.
    EXPECT_EQ(text.size(), qsizetype(kDepth) * 2 + 1);
    EXPECT_TRUE(text.startsWith(u"((("));
    // Frees the chain as a step of the test, since a destructor that recursed through the children
    // would overflow here.
    root.reset();
}

TEST(DtdModel, IdentifiersAreStripped)
{
    // The outer quotes go, and so do blanks outside and inside them: ' a ' is stored as a. Just
    // one layer is removed, so 'x' inside double quotes keeps its apostrophes. An opening quote is
    // dropped even when no closing one follows.
    struct Case {
        const char* given;
        const char* stored;
    } const cases[] = {
        {"  \"-//x//y\"  ", "-//x//y"}, {"' a '", "a"}, {"plain", "plain"}, {"\"only", "only"},
        {"\"\"", ""},                   {"", ""},       {"\"'x'\"", "'x'"},
    };
    for (const auto& c : cases) {
        TOJDomDTD dtd;
        dtd.SetPublicId(c.given);
        dtd.SetSystemId(c.given);
        EXPECT_EQ(dtd.PublicId(), c.stored) << c.given;
        EXPECT_EQ(dtd.SystemId(), c.stored) << c.given;
    }
}

TEST(DtdModel, Declarations)
{
    TOJDomDocument doc;
    TOJDomDTD* dtd = doc.Dtd();
    auto [e, created] = dtd->AddElement("doc", ctAny);
    EXPECT_TRUE(created);
    EXPECT_EQ(e->ContentType, ctAny);
    EXPECT_EQ(e->Occurrence, eoOnce);
    EXPECT_FALSE(e->Placeholder);
    EXPECT_EQ(e->Parent(), dtd);
    // The content root adds no parentheses, because a model's group hangs below it and brings its
    // own. Were the root grouped, (a | b) would be written as ((a | b)).
    EXPECT_FALSE(e->ContentRoot()->Grouped);
    // A known name makes no second declaration: the same object comes back with false and takes
    // the new content type.
    auto again = dtd->AddElement("doc", ctEmpty);
    EXPECT_EQ(again.first, e);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(e->ContentType, ctEmpty);
    // A name that starts with a digit is refused by a throw, and the declaration count stays at 1.
    EXPECT_EQ(Raised([&] { dtd->AddElement("1x", ctAny); }), TOJDomItem::ErrorText(-901, 1, QChar()) + " 1x");
    EXPECT_EQ(dtd->DeclarationCount(), 1);

    auto [ent, entCreated] = dtd->AddEntity("e", "v");
    EXPECT_TRUE(entCreated);
    EXPECT_EQ(ent->Value(), "v");
    EXPECT_EQ(dtd->AddEntity("e", "w").first->Value(), "w");
    int code = 0;
    // An apostrophe in the value is refused with -1024, whereas double quotes are accepted, as e2
    // in the writer cases shows.
    EXPECT_NE(Raised([&] { dtd->AddEntity("q", "it's"); }, &code), "");
    EXPECT_EQ(code, -1024);

    auto [nota, notaCreated] = dtd->AddNotation("n", "p", "s");
    EXPECT_TRUE(notaCreated);
    EXPECT_EQ(nota->PublicId, "p");
    EXPECT_EQ(dtd->FindNotation("n"), nota);
    // Lookups go by kind: n is declared as a notation and so is not found among the elements.
    EXPECT_EQ(dtd->FindElement("n"), nullptr);
    EXPECT_EQ(dtd->FindEntity("e"), ent);

    EXPECT_EQ(Raised([&] { dtd->AddComment("a--b"); }), "Comment blocks can not contain '--'.");
    TOJDomDTDComment* comment = dtd->AddComment(" c ");
    EXPECT_EQ(comment->OpenTag(), "\r\n<!--");

    // Attribute definitions: the second of a name overwrites the first.
    TOJDomDTDAttribute* a1 = e->AddAttribute("id", "", "", atId, adRequired);
    TOJDomDTDAttribute* a2 = e->AddAttribute("id", "(a|b)", "a", atEnumeration, adValue);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(e->AttributeCount(), 1);
    EXPECT_EQ(a2->AttributeType, atEnumeration);
    EXPECT_EQ(a2->DefaultKind, adValue);
    EXPECT_EQ(a2->EnumValues(), "(a|b)");
    EXPECT_EQ(a2->DefaultValue(), "a");
    // The second argument turns case sensitivity off; by default ID does not match id.
    EXPECT_EQ(e->FindAttribute("ID", false), a2);
    EXPECT_EQ(e->FindAttribute("ID"), nullptr);
    EXPECT_NE(Raised([&] { e->AddAttribute("bad", "", "x<y", atCData, adValue); }), "");
    EXPECT_EQ(e->AttributeCount(), 1) << "the failed definition is freed";

    // Delete and clear.
    const int count = dtd->DeclarationCount();
    EXPECT_FALSE(dtd->DeleteDeclaration(count));
    // ent and e are still used below, so the declaration deleted here has to be another one; the
    // comment was added last.
    EXPECT_TRUE(dtd->DeleteDeclaration(count - 1));
    EXPECT_EQ(dtd->DeclarationCount(), count - 1);
    // A declaration deleted directly must also leave the DTD's list, or the lookup and the Clear
    // below would reach freed memory.
    delete ent;
    EXPECT_EQ(dtd->FindEntity("e"), nullptr);
    e->Clear();
    EXPECT_EQ(e->ContentType, ctUndefined);
    EXPECT_EQ(e->AttributeCount(), 0);
    dtd->Clear();
    EXPECT_EQ(dtd->DeclarationCount(), 0);
}

TEST(DtdModel, ContentModelCheckBeepsAtAnUndeclaredName)
{
    // The handler is set outside any document and outlives this test, hence the reset to nullptr
    // at the end.
    SetDTDBeepHandler(&CountBeep);
    // Declares the element and hangs one group with the given names below its content root, the
    // shape the writer test builds by hand.
    auto model = [](TOJDomDTD& dtd, const char* element, std::initializer_list<const char*> names, QChar sep) {
        TOJDomDTDElement* e = dtd.AddElement(element, ctChildren).first;
        TOJElementContentNode* group = e->ContentRoot()->NewChild();
        group->Separator = sep;
        for (const char* n : names)
            Leaf(group, n);
    };
    struct Case {
        const char* name;
        std::function<void(TOJDomDTD&)> build;
        // In the mixed case r is declared by the model itself, so the one beep is due to #PCDATA,
        // for which there is no declaration. With x and y both undeclared the count is still 1.
        int beeps;
    } const cases[] = {
        {"all declared",
         [&](TOJDomDTD& d) {
             model(d, "r", {"a", "b"}, u',');
             d.AddElement("a", ctEmpty);
             d.AddElement("b", ctAny);
         },
         0},
        {"mixed content", [&](TOJDomDTD& d) { model(d, "r", {"#PCDATA", "r"}, u'|'); }, 1},
        {"undeclared, reported once", [&](TOJDomDTD& d) { model(d, "r", {"x", "y"}, u'|'); }, 1},
        {"models without children are skipped", [&](TOJDomDTD& d) { d.AddElement("r", ctAny); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOJDomDocument doc;
        c.build(*doc.Dtd());
        gBeeps = 0;
        const bool ok = doc.Dtd()->CheckContentModels();
        EXPECT_EQ(gBeeps, c.beeps);
        EXPECT_EQ(ok, c.beeps == 0);
        // Zeroed again so that the document's check is measured by itself and not on top of the
        // first.
        gBeeps = 0;
        doc.CheckDtd();
        EXPECT_EQ(gBeeps, c.beeps);
    }
    SetDTDBeepHandler(nullptr);
}

TEST(DtdWriter, ElementWithModelAndTwoAttributes)
{
    TOJDomDocument doc;
    TOJDomDTD* dtd = doc.Dtd();
    dtd->SetName("doc");
    TOJDomDTDElement* e = dtd->AddElement("doc", ctChildren).first;
    // The group's own occurrence stays at once; the * behind (a | b) in the expected text comes
    // from the element.
    e->Occurrence = eoZeroOrMore;
    TOJElementContentNode* group = e->ContentRoot()->NewChild();
    group->Separator = u'|';
    Leaf(group, "a");
    Leaf(group, "b");
    e->AddAttribute("x", "", "", atCData, adImplied);
    // A second attribute makes the list break into one line for each, indented by eight; a single
    // one stays on the ATTLIST line, as the cases below show.
    e->AddAttribute("y", "", "", atCData, adImplied);
    EXPECT_EQ(dtd->WriteToString(4, false, true), "<!DOCTYPE doc [ \r\n"
                                                  "    <!ELEMENT doc (a | b)*>\r\n"
                                                  "    <!ATTLIST doc \r\n"
                                                  "        x CDATA #IMPLIED\r\n"
                                                  "        y CDATA #IMPLIED>\r\n"
                                                  "]>\r\n");
    doc.AddElement("doc");
    // endsWith leaves the start of the document out of the comparison; what counts is the blank
    // line between the DTD and the root element.
    EXPECT_TRUE(doc.WriteToString(4, false, true).endsWith(u"]>\r\n\r\n<doc/>"));
}

TEST(DtdWriter, Cases)
{
    struct Case {
        const char* name;
        std::function<void(TOJDomDTD&)> build;
        const char* text;
    } const cases[] = {
        {"name only", [](TOJDomDTD&) {}, "<!DOCTYPE r>\r\n"},
        {"public and system",
         [](TOJDomDTD& d) {
             d.SetPublicId("p");
             d.SetSystemId("s");
         },
         "<!DOCTYPE r PUBLIC \"p\" \"s\">\r\n"},
        {"PCDATA with occurrence",
         [](TOJDomDTD& d) { d.AddElement("t", ctPCData).first->Occurrence = eoZeroOrMore; },
         "<!DOCTYPE r [ \r\n    <!ELEMENT t (#PCDATA)*>\r\n]>\r\n"},
        {"ANY and EMPTY",
         [](TOJDomDTD& d) {
             d.AddElement("a", ctAny);
             d.AddElement("e", ctEmpty);
         },
         "<!DOCTYPE r [ \r\n    <!ELEMENT a ANY>\r\n    <!ELEMENT e EMPTY>\r\n]>\r\n"},
        {"placeholder writes only its attribute list",
         [](TOJDomDTD& d) {
             TOJDomDTDElement* e = d.AddElement("p", ctUndefined).first;
             // Marks an element known just by its attributes, so no ELEMENT line is written for
             // it.
             e->Placeholder = true;
             e->AddAttribute("k", "", "v", atCData, adFixed);
         },
         "<!DOCTYPE r [ \r\n    <!ATTLIST p k CDATA #FIXED \"v\">\r\n]>\r\n"},
        {"entities and notations come first",
         [](TOJDomDTD& d) {
             // The calls mix the kinds on purpose: the text has both entities first, then the
             // notation, then the element, with e1 still before e2.
             d.AddElement("a", ctEmpty);
             d.AddEntity("e1", "one");
             d.AddNotation("n", "", "n.exe");
             // The value holds double quotes, so the writer has to enclose it in apostrophes.
             d.AddEntity("e2", "say \"x\"");
         },
         "<!DOCTYPE r [ \r\n    <!ENTITY e1 \"one\">\r\n    <!ENTITY e2 'say \"x\"'>\r\n"
         "    <!NOTATION n SYSTEM \"n.exe\">\r\n    <!ELEMENT a EMPTY>\r\n]>\r\n"},
        {"a comment starts its own line",
         [](TOJDomDTD& d) {
             // The comment's opening tag brings its own line break, so the indent of four is
             // written before that break. This is why five blanks follow the bracket in the
             // expected text.
             d.AddComment(" c ");
             d.AddElement("a", ctEmpty);
         },
         "<!DOCTYPE r [     \r\n<!-- c -->\r\n\r\n    <!ELEMENT a EMPTY>\r\n]>\r\n"},
        {"blank line between element declarations with attributes",
         [](TOJDomDTD& d) {
             // The attribute list of a is what causes the blank line before b; the ANY and EMPTY
             // case has no attributes and no such line.
             d.AddElement("a", ctEmpty).first->AddAttribute("i", "", "", atId, adRequired);
             d.AddElement("b", ctEmpty);
         },
         "<!DOCTYPE r [ \r\n    <!ELEMENT a EMPTY>\r\n    <!ATTLIST a i ID #REQUIRED>\r\n"
         "\r\n    <!ELEMENT b EMPTY>\r\n]>\r\n"},
        {"attribute types and enumerations",
         [](TOJDomDTD& d) {
             TOJDomDTDElement* e = d.AddElement("a", ctEmpty).first;
             // The enumeration is trimmed and gets its missing parentheses, giving (a|b); t3
             // already has them and gets no second pair.
             e->AddAttribute("t1", " a|b ", "a", atEnumeration, adValue);
             e->AddAttribute("t2", "", "", atEnumeration, adImplied);
             e->AddAttribute("t3", "(x)", "", atNotation, adImplied);
             e->AddAttribute("t4", "", "", atXml, adImplied);
             // No keyword belongs to type 12, so the name is followed directly by #IMPLIED.
             e->AddAttribute("t5", "", "", 12, adImplied);
             // The default is given with quotes and still comes out with a single pair, "q".
             e->AddAttribute("t6", "", "\"q\"", atNmTokens, adValue);
         },
         "<!DOCTYPE r [ \r\n    <!ELEMENT a EMPTY>\r\n    <!ATTLIST a \r\n"
         "        t1 (a|b) \"a\"\r\n        t2 ( ) #IMPLIED\r\n        t3 NOTATION (x) #IMPLIED\r\n"
         "        t4 xml: #IMPLIED\r\n        t5 #IMPLIED\r\n        t6 NMTOKENS \"q\">\r\n]>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOJDomDocument doc;
        doc.Dtd()->SetName("r");
        c.build(*doc.Dtd());
        EXPECT_EQ(doc.Dtd()->WriteToString(4, false, true), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace vz::xml
