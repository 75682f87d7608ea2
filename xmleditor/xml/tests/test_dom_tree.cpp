// The document tree: lists and ownership, name, value and data checks, error
// messages, tab expansion and the text writer.
#include "xmleditor/xml/domtree.h"
#include "xmleditor/xml/dtdmodel.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Builds document trees by hand, without the parser, and checks how nodes are owned, moved and
// freed, which names, values and data are refused, and what text the writer makes of a tree. The
// Add methods return plain pointers to nodes that the tree owns, so these are good only while the
// node stays alive there; the Extract methods hand a node back to the caller. A refused call shows
// itself as an EOJDomError, which Raised turns into a message and a code, or as false or null.
// Written fixes the usual writer settings so that a test names only what it changes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vz::xml {
namespace {

// Both flags are bool and stand side by side, so a swapped pair would still compile; TrimText
// comes first, as in WriteToString.
QString Written(const TOJDomItem& Node, int IndentSize = 4, bool TrimText = false, bool DropBlankText = true)
{
    return Node.WriteToString(IndentSize, TrimText, DropBlankText);
}

// Runs F and gives the message of the EOJDomError it raises; "" when none.
template <class F>
QString Raised(F&& Body, int* Code = nullptr)
{
    // Only EOJDomError is caught; any other exception passes through and fails the calling test.
    try {
        Body();
    } catch (const EOJDomError& e) {
        // Code is written only when something is raised. After a call that raises nothing it still
        // holds the value of the call before, so the message has to be checked along with it.
        if (Code)
            *Code = e.Code();
        return e.Message();
    }
    return {};
}

TEST(DomTree, NewNodesAndKinds)
{
    TOJDomDocument doc;
    // The document is itself an element, at level 0 and with a fixed name; it belongs to no
    // document, so Document gives null.
    EXPECT_EQ(doc.Name(), "DOM");
    EXPECT_EQ(doc.Kind(), skElement);
    EXPECT_EQ(doc.Level(), 0);
    EXPECT_EQ(doc.Document(), nullptr);
    EXPECT_EQ(doc.IndentSize, 4);
    EXPECT_TRUE(doc.RaiseOnError);
    EXPECT_FALSE(doc.Standalone);
    // The DTD is there from the start, even when nothing has been declared.
    ASSERT_NE(doc.Dtd(), nullptr);
    EXPECT_EQ(doc.Dtd()->Parent(), &doc);
    EXPECT_EQ(doc.Dtd()->Kind(), skDTD);

    TOJDomElement* root = doc.AddElement("r");
    // -1 marks a node that was made by hand and has no place in a text.
    EXPECT_EQ(root->Line, -1);
    EXPECT_EQ(root->Column, -1);
    EXPECT_EQ(root->Level(), 1);
    EXPECT_EQ(root->Document(), &doc);
    TOJDomAttribute* a = root->AddAttribute("a", "1");
    EXPECT_EQ(a->Kind(), skAttribute);
    // An attribute stands at the level of its element, here 1, while the child nodes of that
    // element are at 2.
    EXPECT_EQ(a->Level(), 1);
    EXPECT_EQ(a->Delimiter(), u'"');
    EXPECT_EQ(root->AddComment("c")->Kind(), skComment);
    EXPECT_EQ(root->AddCData("d")->Kind(), skCData);
    EXPECT_EQ(root->AddCharData("t")->Kind(), skCharData);
    TOJDomProcessInst* pi = root->AddProcessingInstruction("p", "x");
    EXPECT_EQ(pi->Kind(), skProcessingInstruction);
    EXPECT_EQ(pi->Name(), "p");
    EXPECT_EQ(pi->Level(), 2);

    // Defaults of nodes without a parent: character data is checked and not indented, a comment
    // the other way round.
    TOJDomCharData chars;
    EXPECT_FALSE(chars.Indented);
    EXPECT_TRUE(chars.CheckText);
    TOJDomComment comment;
    EXPECT_TRUE(comment.Indented);
    EXPECT_FALSE(comment.CheckText);
    TOJDomAttribute loose;
    EXPECT_EQ(loose.Level(), 0);
}

TEST(DomTree, ListsKeepOrderAndParents)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    TOJDomElement* a = r->AddElement("a");
    TOJDomComment* c = r->AddComment("c");
    TOJDomElement* b = r->AddElement("b");
    ASSERT_EQ(r->ChildCount(), 3);
    EXPECT_EQ(r->GetChild(0), a);
    EXPECT_EQ(r->GetChild(2), b);
    // An index past either end gives null and raises nothing.
    EXPECT_EQ(r->GetChild(3), nullptr);
    EXPECT_EQ(r->GetChild(-1), nullptr);
    EXPECT_EQ(r->IndexOfChild(c), 1);
    EXPECT_EQ(r->FindElement("b"), b);
    EXPECT_EQ(r->FindElement("B"), nullptr);
    EXPECT_EQ(doc.IndexOfChild(a), -1) << "a stranger";

    // Extract hands the node over; it no longer counts as a child.
    std::unique_ptr<TOJDomTreeNode> taken = r->ExtractChild(c);
    ASSERT_EQ(taken.get(), c);
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_EQ(r->ChildCount(), 2);
    // c is still alive here because taken owns it; it has no parent any more, so there is nothing
    // to extract.
    EXPECT_EQ(r->ExtractChild(c), nullptr);

    // Insert: a node of no parent at 0 .. count - 1 only.
    EXPECT_FALSE(r->InsertChild(c, 2));
    EXPECT_TRUE(r->InsertChild(taken.release(), 1));
    EXPECT_EQ(r->IndexOfChild(c), 1);
    EXPECT_FALSE(r->InsertChild(c, 0)) << "already a child";

    // Moving a node from one element to another.
    TOJDomElement* other = doc.AddElement("o");
    // No extract is needed first: appending takes a out of r, which keeps c and b.
    EXPECT_TRUE(other->AppendElement(a));
    EXPECT_EQ(a->Parent(), other);
    EXPECT_EQ(r->ChildCount(), 2);
    EXPECT_FALSE(other->AppendElement(a)) << "already there";

    // A node cannot go below itself.
    TOJDomElement* deep = a->AddElement("deep");
    // deep is a child of a, so this would close a loop that no longer hangs on the document. The
    // refused calls leave a where it was.
    EXPECT_FALSE(deep->AppendElement(a));
    EXPECT_FALSE(a->AppendElement(a));
    EXPECT_EQ(a->Parent(), other);

    EXPECT_TRUE(r->RemoveChild(c));
    EXPECT_FALSE(r->DeleteChild(5));
    EXPECT_TRUE(r->DeleteChild(0));
    EXPECT_EQ(r->ChildCount(), 0);
}

TEST(DomTree, DeletingANodeTakesItOutOfItsList)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    TOJDomElement* x = r->AddElement("x");
    x->AddElement("inner")->AddCharData("t");
    r->AddCharData("after");
    TOJDomAttribute* attr = r->AddAttribute("k", "v");
    // A node may be deleted straight through its pointer: it takes its subtree along and leaves
    // the list of r, so the text moves up to index 0. Afterwards x must not be used.
    delete x;
    ASSERT_EQ(r->ChildCount(), 1);
    EXPECT_EQ(r->GetChild(0)->Kind(), skCharData);
    delete attr;
    EXPECT_EQ(r->AttributeCount(), 0);

    // A freed DTD is replaced: a document always has one.
    doc.Dtd()->SetName("d");
    // The name set before shows that the new DTD is a fresh one. A pointer taken from Dtd earlier
    // would now be dead, so it is asked for again.
    delete doc.Dtd();
    ASSERT_NE(doc.Dtd(), nullptr);
    EXPECT_EQ(doc.Dtd()->Name(), "");
    // The DTD has the document as its parent but is no child: it can neither be inserted into the
    // child list nor be detached.
    EXPECT_FALSE(doc.InsertChild(doc.Dtd(), 0));
    EXPECT_EQ(doc.DetachItem(doc.Dtd()), nullptr);
}

TEST(DomTree, ClearByClass)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    // Seven children of five kinds, and one attribute. The counts below follow from this: 5
    // without a and b, 4 without the instruction, 2 without the comments.
    r->AddElement("a");
    r->AddComment("c1");
    r->AddCharData("t");
    r->AddProcessingInstruction("p", "");
    r->AddElement("b")->AddElement("c");
    r->AddCData("d");
    r->AddComment("c2");
    r->AddAttribute("k", "v");

    r->ClearElements();
    ASSERT_EQ(r->ChildCount(), 5);
    EXPECT_EQ(r->FindElement("a"), nullptr);
    r->ClearProcessingInstructions();
    EXPECT_EQ(r->ChildCount(), 4);
    for (int i = 0; i < r->ChildCount(); ++i)
        EXPECT_NE(r->GetChild(i)->Kind(), skProcessingInstruction);
    r->ClearComments();
    ASSERT_EQ(r->ChildCount(), 2);
    EXPECT_EQ(r->GetChild(0)->Kind(), skCharData);
    EXPECT_EQ(r->GetChild(1)->Kind(), skCData);
    r->ClearCharData();
    r->ClearCData();
    EXPECT_EQ(r->ChildCount(), 0);
    // Clearing children by class leaves the attributes alone; Clear takes them too.
    EXPECT_EQ(r->AttributeCount(), 1);
    r->Clear();
    EXPECT_EQ(r->AttributeCount(), 0);
}

TEST(DomTree, Attributes)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    TOJDomAttribute* a = r->AddAttribute("a", "1", u'\'');
    EXPECT_EQ(a->Delimiter(), u'\'');
    // A delimiter that is no quote falls back to the double quote.
    EXPECT_EQ(r->AddAttribute("b", "2", u'x')->Delimiter(), u'"');
    EXPECT_EQ(r->FindAttribute("a"), a);
    EXPECT_EQ(r->FindAttribute("A"), nullptr);
    EXPECT_EQ(r->IndexOfAttribute(a), 0);
    EXPECT_EQ(r->GetAttribute(2), nullptr);

    int code = 0;
    EXPECT_EQ(Raised([&] { r->AddAttribute("a", "again"); }, &code), "Duplicate attribute. a");
    EXPECT_EQ(code, -1021);
    // A refused duplicate leaves the list as it was.
    EXPECT_EQ(r->AttributeCount(), 2);
    // An empty name is refused here, though SetName accepts one on an element that exists.
    EXPECT_EQ(Raised([&] { r->AddAttribute("", "x"); }, &code), "Blank element names can not be used.");
    EXPECT_EQ(code, -904);

    // Extract, then insert at the front; a duplicate name is refused.
    std::unique_ptr<TOJDomAttribute> b = r->ExtractAttribute(r->FindAttribute("b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Parent(), nullptr);
    // Inserted through get and released only on the next line, so the unique_ptr still owns b
    // should the call raise.
    EXPECT_TRUE(r->InsertAttribute(b.get(), 0));
    TOJDomAttribute* bRaw = b.release();
    EXPECT_EQ(r->GetAttribute(0), bRaw);
    auto twin = std::make_unique<TOJDomAttribute>();
    twin->SetName("a");
    EXPECT_EQ(Raised([&] { r->AppendAttribute(twin.get()); }, &code), "Duplicate attribute. a");
    EXPECT_EQ(twin->Parent(), nullptr) << "still the caller's";

    // Moving an attribute to another element.
    TOJDomElement* s = r->AddElement("s");
    // Like appending a child, this moves the attribute: a leaves r, which keeps b alone.
    EXPECT_TRUE(s->AppendAttribute(a));
    EXPECT_EQ(a->Parent(), s);
    EXPECT_EQ(r->AttributeCount(), 1);

    EXPECT_TRUE(r->RemoveAttribute(bRaw));
    EXPECT_FALSE(r->DeleteAttribute(0));
    a->Clear();
    EXPECT_EQ(a->Value(), "");
}

// Past a few attributes the names are looked up through an index: it has
// to follow every way an attribute arrives, leaves or changes its name.
TEST(DomTree, ManyAttributesKeepTheirNameIndex)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    constexpr int kCount = 40;
    // Attribute i is added in order, so n7 must be found at index 7; the lookups below rely on
    // this.
    for (int i = 0; i < kCount; ++i)
        ASSERT_NE(r->AddAttribute(QStringLiteral("n%1").arg(i), "v"), nullptr);
    int code = 0;
    // Refused additions run in between the lookups, so a failed call must not disturb the index
    // either.
    for (const int i : {0, 7, 8, 9, kCount - 1}) {
        EXPECT_EQ(Raised([&] { r->AddAttribute(QStringLiteral("n%1").arg(i), "again"); }, &code),
                  QStringLiteral("Duplicate attribute. n%1").arg(i));
        EXPECT_EQ(r->FindAttribute(QStringLiteral("n%1").arg(i)), r->GetAttribute(i));
    }
    EXPECT_EQ(r->AttributeCount(), kCount);

    // Renamed: the old name is free, the new one taken.
    TOJDomAttribute* third = r->GetAttribute(3);
    third->SetName("renamed");
    EXPECT_EQ(r->FindAttribute("n3"), nullptr);
    EXPECT_EQ(r->FindAttribute("renamed"), third);
    EXPECT_FALSE(Raised([&] { r->AddAttribute("renamed", "x"); }).isEmpty());
    // Succeeds only if the rename took the old name out of the index; the renamed attribute stays
    // in the list beside the new n3.
    ASSERT_NE(r->AddAttribute("n3", "back"), nullptr);

    // Deleted, extracted, moved away or freed: the name is free again.
    ASSERT_TRUE(r->DeleteAttribute(r->IndexOfAttribute(r->FindAttribute("n10"))));
    // out keeps the extracted attribute alive to the end of the test, and its name must be free in
    // r all the same.
    std::unique_ptr<TOJDomAttribute> out = r->ExtractAttribute(r->FindAttribute("n11"));
    TOJDomElement* s = r->AddElement("s");
    ASSERT_TRUE(s->AppendAttribute(r->FindAttribute("n12")));
    delete r->FindAttribute("n13");
    // Each name left by a different way. Adding it again succeeds only when the index has let go
    // of it; a leftover entry would be reported as a duplicate.
    for (const char* name : {"n10", "n11", "n12", "n13"}) {
        EXPECT_EQ(r->FindAttribute(name), nullptr) << name;
        EXPECT_NE(r->AddAttribute(name, "again"), nullptr) << name;
    }
    // Arriving from elsewhere counts as well.
    auto twin = std::make_unique<TOJDomAttribute>();
    // n20 is still in r, so the first insert is refused and twin keeps its owner. Renamed while it
    // has no parent, the same attribute is then accepted.
    twin->SetName("n20");
    EXPECT_FALSE(Raised([&] { r->InsertAttribute(twin.get(), 0); }).isEmpty());
    twin->SetName("fresh");
    ASSERT_TRUE(r->InsertAttribute(twin.get(), 0));
    // r owns the attribute since the insert above, so release gives up the second claim on it,
    // which would otherwise free it twice.
    EXPECT_EQ(r->FindAttribute("fresh"), twin.release());
    // The index has to be emptied along with the list, or n20 would still be found after its
    // attribute is gone.
    r->ClearAttributes();
    EXPECT_EQ(r->FindAttribute("n20"), nullptr);
    EXPECT_NE(r->AddAttribute("n20", "v"), nullptr);
}

TEST(DomTree, NameChecks)
{
    // In these cases -901 stands for a character that may not come first and -900 for a bad one
    // further on. A name beginning with an apostrophe gets -901, though the apostrophe is also
    // among the characters that the -900 message lists. Cyrillic letters pass, but U+00E9 does
    // not: it is in that list too.
    struct Case {
        const char16_t* name;
        int code; // 0: accepted
    } const cases[] = {
        {u"ok", 0},      {u"a.b-c_d:e", 0}, {u"_x", 0},     {u"\u0436\u0443\u043a", 0},
        {u"1a", -901},   {u"-a", -901},     {u".a", -901},  {u":a", -901},
        {u"'a", -901},   {u"a b", -900},    {u"a\tb", -900}, {u"a?b", -900},
        {u"a/b", -900},  {u"a\u00E9", -900}, {u"a\"", -900},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        // Without a document the message is the table's; through a document
        // the name follows it.
        TOJDomElement loose;
        int code = 0;
        const QString bare = Raised([&] { loose.SetName(name); }, &code);
        TOJDomDocument doc;
        TOJDomElement* r = doc.AddElement("r");
        const QString inDoc = Raised([&] { r->SetName(name); });
        if (c.code == 0) {
            EXPECT_EQ(bare, "");
            EXPECT_EQ(loose.Name(), name);
            continue;
        }
        EXPECT_EQ(code, c.code);
        const QString table = TOJDomItem::ErrorText(c.code, skAttribute, QChar());
        EXPECT_EQ(bare, table);
        EXPECT_EQ(inDoc, table + " " + name);
    }
    EXPECT_EQ(TOJDomItem::ErrorText(-900, 0, QChar()),
              QString::fromUtf16(u"Element names can not contain any of '\u00E9?<>[]{}()#$@\"=*&/\\!'^+%~;,|`' "
                                 u"characters."));

    // Renaming to an empty name is allowed; data nodes ignore names.
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    r->SetName("");
    EXPECT_EQ(r->Name(), "");
    TOJDomComment* c = r->AddComment("x");
    // Nothing is raised for this bad name, and the name stays empty. The document likewise keeps
    // its own name whatever is set.
    c->SetName("1 bad");
    EXPECT_EQ(c->Name(), "");
    doc.SetName("other");
    EXPECT_EQ(doc.Name(), "DOM");
}

TEST(DomTree, NameCheckWithoutRaising)
{
    TOJDomDocument doc;
    doc.RaiseOnError = false;
    TOJDomElement* r = doc.AddElement("r");
    // With RaiseOnError off, a refused name is told by the return value alone.
    EXPECT_FALSE(r->CheckName("1x", false));
    EXPECT_TRUE(r->CheckName("x", false));
    r->AddAttribute("a", "1");
    // Nothing is raised, so the caller has to test for null; the first value stays.
    EXPECT_EQ(r->AddAttribute("a", "2"), nullptr) << "a duplicate is still refused";
    EXPECT_EQ(r->FindAttribute("a")->Value(), "1");
}

TEST(DomTree, AttributeValueChecks)
{
    // A double quote passes even between double quotes, because the writer can switch to
    // apostrophes; an apostrophe is refused with either delimiter, so an accepted value does not
    // hold both. References must be complete: one cut short by another '&' gets -1023, one without
    // its semicolon -1022, and one of unknown name -1010, a code it shares with a lone '&' at the
    // end. errorChar is what ErrorChar gives after the refusal, and is empty where no single
    // character is to blame.
    struct Case {
        const char* value;
        QChar delimiter;
        int code;       // 0: accepted
        QChar errorChar;
    } const cases[] = {
        {"plain", u'"', 0, QChar()},
        {"", u'"', 0, QChar()},
        {"say \"hi\"", u'"', 0, QChar()},
        {"say \"hi\"", u'\'', 0, QChar()},
        {"it's", u'"', -1024, u'\''},
        {"it's", u'\'', -1024, u'\''},
        {"a<b", u'"', -1024, u'<'},
        {"&amp;", u'"', 0, QChar()},
        {"&a&amp;", u'"', -1023, QChar()},
        {"tail &amp", u'"', -1022, QChar()},
        {"&#70000;", u'"', -1034, QChar()},
        {"&#x41;", u'"', 0, QChar()},
        {"&nope;", u'"', -1010, u';'},
        {"a&", u'"', -1010, u'&'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TOJDomDocument doc;
        TOJDomElement* r = doc.AddElement("r");
        int code = 0;
        const QString message = Raised([&] { r->AddAttribute("a", c.value, c.delimiter); }, &code);
        if (c.code == 0) {
            EXPECT_EQ(message, "");
            ASSERT_NE(r->FindAttribute("a"), nullptr);
            EXPECT_EQ(r->FindAttribute("a")->Value(), c.value);
            continue;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(r->AttributeCount(), 0) << "the half-made attribute is freed";
        // Set directly, with no element or document around it: the value is refused all the same,
        // and the attribute remembers the character after the exception.
        TOJDomAttribute loose;
        EXPECT_THROW(loose.SetValue(c.value), EOJDomError);
        EXPECT_EQ(loose.ErrorChar(), c.errorChar);
    }

    // A new attribute is checked before it joins the element: the item
    // message with position 0, 0. One that is already in a document reports
    // through the document.
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    EXPECT_EQ(Raised([&] { r->AddAttribute("a", "it's"); }),
              "The character ''' cannot be used in 'attribute value'. Line 0, Position 0.");
    TOJDomAttribute* a = r->AddAttribute("b", "ok");
    EXPECT_EQ(Raised([&] { a->SetValue("x<y"); }), "The character '' cannot be used in 'attribute'. <");
    // The message leaves the place between its apostrophes empty and puts the character at its
    // end; the attribute itself still knows which one it was.
    EXPECT_EQ(a->ErrorChar(), u'<');
    EXPECT_EQ(Raised([&] { a->SetValue("&a&amp;"); }), "Reference to undefined entity. &a&amp;");
}

TEST(DomTree, DataChecks)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    int code = 0;
    // Each kind has its own forbidden sequence: two hyphens in a comment, the closing mark in a
    // CDATA section. A refused node does not stay in r.
    EXPECT_EQ(Raised([&] { r->AddComment("a--b"); }, &code), "Comment blocks can not contain '--'.");
    EXPECT_EQ(code, -1014);
    EXPECT_EQ(Raised([&] { r->AddCData("x]]>y"); }), "CDATAs can not contain ']]>'.");
    EXPECT_EQ(r->ChildCount(), 0);
    TOJDomComment* c = r->AddComment("fine - dash");
    // A refused SetData must keep the old data, not store the bad text or leave the comment empty.
    EXPECT_EQ(Raised([&] { c->SetData("--"); }), "Comment blocks can not contain '--'.");
    EXPECT_EQ(c->Data(), "fine - dash");
    // Instructions and character data take both sequences unchanged.
    EXPECT_EQ(r->AddProcessingInstruction("p", "--]]>")->Data(), "--]]>");
    EXPECT_EQ(r->AddCharData("--]]>")->Data(), "--]]>");

    // Text is refused on both ways into the document, by adding and by appending. In the second
    // case the node stays with loose, and r is still the only child.
    EXPECT_EQ(Raised([&] { doc.AddCharData("x"); }, &code), "Character data at document top is not allowed.");
    EXPECT_EQ(code, -1015);
    auto loose = std::make_unique<TOJDomCharData>();
    EXPECT_EQ(Raised([&] { doc.AppendCharData(loose.get()); }), "Character data at document top is not allowed.");
    EXPECT_EQ(doc.ChildCount(), 1);
}

TEST(DomTree, VersionAndEncoding)
{
    TOJDomDocument doc;
    doc.SetVersion("1.0");
    EXPECT_EQ(doc.Version(), "1.0");
    int code = 0;
    // A refused version must not overwrite the one set before.
    EXPECT_EQ(Raised([&] { doc.SetVersion("1.1"); }, &code), "Invalid version number. Line 0, Position 0.");
    EXPECT_EQ(code, -1031);
    EXPECT_EQ(doc.Version(), "1.0");

    doc.SetEncoding("utf-8");
    // The encoding may change from utf-8 to windows-1251, but not from there to utf-16. The
    // unknown name is tried on a new document, so that no encoding set earlier plays a part.
    doc.SetEncoding("windows-1251");
    EXPECT_EQ(doc.Encoding(), "windows-1251");
    EXPECT_EQ(Raised([&] { doc.SetEncoding("utf-16"); }, &code),
              "Switch from current encoding to specified encoding not supported. Line 0, Position 0.");
    EXPECT_EQ(code, -1026);
    TOJDomDocument fresh;
    EXPECT_EQ(Raised([&] { fresh.SetEncoding("klingon"); }, &code),
              "System does not support the specified encoding. Line 0, Position 0.");
    EXPECT_EQ(code, -1028);
}

TEST(DomTree, ErrorTexts)
{
    // The message is filled from the arguments: the kind gives the words 'attribute value' and the
    // last argument the character. A code that is not known gets a general message, as the last
    // check shows.
    EXPECT_EQ(TOJDomItem::ErrorText(-1024, skAttributeValue, u'<'), "The character '<' cannot be used in 'attribute value'.");
    EXPECT_EQ(TOJDomItem::ErrorText(-903, skElement, QChar()), "Given character is not a valid for element.");
    EXPECT_EQ(TOJDomItem::ErrorText(-1021, 0, QChar()), "Duplicate attribute.");
    EXPECT_EQ(TOJDomItem::ErrorText(-4242, 0, QChar()), "Undefined error.");
}

TEST(DomTree, ExpandTabs)
{
    TOJDomDocument doc;
    TOJDomElement* r = doc.AddElement("r");
    r->AddAttribute("a", "x\ty");
    // A tab runs to the next stop and is not a fixed number of blanks: the letter before it fills
    // 1 of 4 columns, so this tab becomes 3 blanks, while the one at the start of the comment
    // below becomes 4.
    r->AddCharData("a\tb");
    r->AddElement("in")->AddComment("\tc");
    // One call on the document reaches the whole tree, down to the comment one level further in.
    doc.ExpandTabs(4);
    EXPECT_EQ(static_cast<TOJDomDataStore*>(r->GetChild(0))->Data(), "a   b");
    EXPECT_EQ(static_cast<TOJDomDataStore*>(static_cast<TOJDomElement*>(r->GetChild(1))->GetChild(0))->Data(),
              "    c");
    EXPECT_EQ(r->FindAttribute("a")->Value(), "x\ty") << "attributes keep their tabs";
}

TEST(DomWriter, MixedContentStaysOnOneLine)
{
    TOJDomDocument doc;
    // The text x stands between b and c without line breaks, since white space there would become
    // part of it. The content of a as a whole still gets its own indented line.
    TOJDomElement* a = doc.AddElement("a");
    a->AddElement("b");
    a->AddCharData("x");
    a->AddElement("c")->AddCharData("y");
    EXPECT_EQ(Written(doc), "<a>\r\n    <b/>x<c>y</c>\r\n</a>");
}

TEST(DomWriter, Cases)
{
    // build fills an empty document, trim and dropBlank go to the writer, and text is the exact
    // output expected, with CR LF as the line break.
    struct Case {
        const char* name;
        std::function<void(TOJDomDocument&)> build;
        bool trim;
        bool dropBlank;
        const char* text;
    } const cases[] = {
        {"blank text dropped, still a child",
         [](TOJDomDocument& d) { d.AddElement("r")->AddCharData("  \r\n "); }, false, true, "<r></r>"},
        {"blank text kept",
         [](TOJDomDocument& d) { d.AddElement("r")->AddCharData("  "); }, false, false, "<r>  </r>"},
        {"trimmed text and values",
         [](TOJDomDocument& d) {
             // Trimming reaches attribute values as well as text. Dropping of blank text is off,
             // so the result is due to trimming alone.
             TOJDomElement* r = d.AddElement("r");
             r->AddAttribute("a", " v ");
             r->AddCharData(" t ");
         },
         true, false, "<r a=\"v\">t</r>"},
        {"apostrophe delimiter",
         [](TOJDomDocument& d) { d.AddElement("r")->AddAttribute("a", "v", u'\''); }, false, true, "<r a='v'/>"},
        {"other delimiters become double quotes",
         [](TOJDomDocument& d) { d.AddElement("r")->AddAttribute("a", "v", u'`'); }, false, true, "<r a=\"v\"/>"},
        {"a value holding the delimiter is written between the other quote",
         [](TOJDomDocument& d) { d.AddElement("r")->AddAttribute("a", "say \"hi\"", u'"'); }, false, true,
         "<r a='say \"hi\"'/>"},
        {"values are written as stored",
         [](TOJDomDocument& d) { d.AddElement("r")->AddAttribute("a", "&amp;&#65;"); }, false, true,
         "<r a=\"&amp;&#65;\"/>"},
        {"declaration with version and encoding",
         [](TOJDomDocument& d) {
             d.SetVersion("1.0");
             d.SetEncoding("utf-8");
             d.AddElement("r");
         },
         false, true, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>"},
        {"standalone alone",
         [](TOJDomDocument& d) {
             // standalone is enough to bring out a declaration, even with neither version nor
             // encoding set.
             d.Standalone = true;
             d.AddElement("r");
         },
         false, true, "<?xml standalone=\"yes\"?>\r\n<r/>"},
        {"instructions go first, comments stay in order",
         [](TOJDomDocument& d) {
             // top is added last but written first, ahead of the comment, which keeps its place
             // before r. The inner instruction has no data and gets no blank after its name.
             d.AddComment(" c ");
             d.AddElement("r")->AddProcessingInstruction("in", "");
             d.AddProcessingInstruction("top", "x y");
         },
         false, true, "<?top x y?><!-- c -->\r\n<r>\r\n    <?in?>\r\n</r>\r\n"},
        {"CDATA and comment inside",
         [](TOJDomDocument& d) {
             // Unlike character data, a CDATA section does not keep its neighbours on one line: it
             // gets an indented line of its own.
             TOJDomElement* r = d.AddElement("r");
             r->AddCData("<x>");
             r->AddElement("e")->AddComment("n");
         },
         false, true, "<r>\r\n    <![CDATA[<x>]]>\r\n    <e>\r\n        <!--n-->\r\n    </e>\r\n</r>"},
        {"DOCTYPE with only a name is not written",
         [](TOJDomDocument& d) {
             // The name alone does not bring out a DOCTYPE; with a system identifier, as in the
             // next case, it does.
             d.Dtd()->SetName("r");
             d.AddElement("r");
         },
         false, true, "<r/>"},
        {"DOCTYPE with a system identifier",
         [](TOJDomDocument& d) {
             d.Dtd()->SetName("r");
             d.Dtd()->SetSystemId("r.dtd");
             d.AddElement("r");
         },
         false, true, "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n\r\n<r/>"},
        {"indent size 2",
         [](TOJDomDocument& d) { d.AddElement("a")->AddElement("b")->AddElement("c"); }, false, true,
         "<a>\r\n  <b>\r\n    <c/>\r\n  </b>\r\n</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOJDomDocument doc;
        c.build(doc);
        // The indent is chosen by the case's name, so renaming the case "indent size 2" would make
        // it run with 4 and fail.
        const int indent = QByteArray(c.name).contains("indent size 2") ? 2 : 4;
        EXPECT_EQ(Written(doc, indent, c.trim, c.dropBlank), QString::fromUtf8(c.text));
    }
}

TEST(DomWriter, SubtreeAndStreamBytes)
{
    TOJDomDocument doc;
    TOJDomElement* a = doc.AddElement("a");
    TOJDomElement* b = a->AddElement("b");
    // b is at level 2 and indents count from level 1, so it starts with 4 blanks even when written
    // alone, and a line break follows it.
    b->AddCharData("\u0416");
    // A subtree is written at its own level.
    EXPECT_EQ(Written(*b), "    <b>\u0416</b>\r\n");

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(b->WriteTo(buffer, 0, false, true));
    // The length is given because the literal holds zero bytes and would otherwise end after its
    // first character. 20 bytes are 10 units of 2: two tags, one letter, CR and LF. The letter
    // U+0416 is stored as 16 04, low byte first.
    const QByteArray expected("<\0b\0>\0\x16\x04<\0/\0b\0>\0\r\0\n\0", 20);
    EXPECT_EQ(buffer.data(), expected) << "UTF-16 little-endian without a signature";
}

TEST(DomWriter, SaveToFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TOJDomDocument doc;
    doc.AddElement("r")->AddCharData(" ");
    // FileName is not set yet, so there is no name to fall back on.
    EXPECT_EQ(Raised([&] { doc.SaveToFile(""); }), "File name can not be blank.");

    const QString path = dir.filePath("out.xml");
    doc.SaveToFile(path);
    // Saving remembers the path, and the later call without a name relies on that.
    EXPECT_EQ(doc.FileName, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Two bytes of signature and 7 units of 2 for the opening and closing tag of r make 16. A file
    // gets the signature, while WriteTo on a stream above gives none.
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE<\0r\0>\0<\0/\0r\0>\0", 16)) << "blank text dropped";
    // Closed before the document writes to the same path again, and opened anew to read the fresh
    // bytes.
    file.close();

    // No name given: the document's own.
    doc.GetChild(0)->SetName("s");
    doc.SaveToFile(QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().mid(2, 4), QByteArray("<\0s\0", 4));
    file.close();

    // A file that cannot be made is an error.
    EXPECT_NE(Raised([&] { doc.SaveToFile(dir.filePath("missing/dir/out.xml")); }), "");
}

TEST(DomTree, DeepTreesNeedNoStack)
{
    // Deep enough that one stack frame per level would overflow.
    constexpr int kDepth = 200000;
    auto doc = std::make_unique<TOJDomDocument>();
    TOJDomElement* e = doc->AddElement("e");
    // Starts at 1 because the root is made already, so the innermost element ends up at level
    // kDepth.
    for (int i = 1; i < kDepth; ++i)
        e = e->AddElement("e");
    e->AddCharData("\tleaf");
    EXPECT_EQ(e->Level(), kDepth);
    EXPECT_EQ(e->Document(), doc.get());
    doc->ExpandTabs(2);
    const QString text = Written(*doc, 0);
    // Tags take 7 characters a level, and every level but the innermost has two line breaks of 2,
    // so 7n + 4(n - 1). The leaf adds 6, as its tab became 2 blanks, which gives 11n + 2.
    EXPECT_EQ(text.size(), qsizetype(kDepth) * 11 + 2);
    EXPECT_TRUE(text.contains(u"<e>  leaf</e>"));
    // Starts at an element below the document this time. The tabs are gone already, so what counts
    // is that the walk copes with the depth from here as well.
    doc->GetChild(0)->ExpandTabs(1);
    doc.reset(); // freed without recursion; ASan checks nothing leaks
}

} // namespace
} // namespace vz::xml
