// The DOM parser: trees of small documents, the DTD in the model, errors with
// and without raising, forwarded events, re-entry, writing a parsed tree back,
// very deep documents and damaged documents in a bounded fuzz loop.
#include "xmleditor/xml/domparser.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>

// Feeds XML text to TOJDomParser::ParseText and checks what comes back: the tree, the DTD model,
// the last error with its place, and the events passed on to handlers. ParseText hands the
// document over in a unique_ptr, possibly as a partial tree after an error, so a test that wants a
// clean parse also has to look at LastError. Tests reach into a tree through two small casting
// helpers, which give null for a child of the wrong class. Apart from the beep counter and its
// handler the tests share no state, as each one makes its own parser.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vz::xml {
namespace {

// CountBeep takes no arguments, so the count has to live outside the test; a test that uses it
// must set it to zero first.
int gBeeps = 0;
void CountBeep() { ++gBeeps; }

// Gives null both when the child is of another class and when GetChild itself gives null, since
// dynamic_cast passes a null pointer through. Parent may be the document, but must not be null.
TOJDomElement* Element(TOJDomElement* Parent, int Index) { return dynamic_cast<TOJDomElement*>(Parent->GetChild(Index)); }

// Same rule as Element, for the nodes that carry text: comments, character data, CDATA sections
// and instructions.
TOJDomDataStore* Data(TOJDomElement* Parent, int Index)
{
    return dynamic_cast<TOJDomDataStore*>(Parent->GetChild(Index));
}

TEST(DomParser, SmallDocumentTree)
{
    TOJDomParser p;
    const QString text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<!-- top -->\n"
                         "<root a=\"1\" b='two'>\n"
                         "  <item>\u0416\U0001F600 x </item>\n"
                         "  <?pi some data?>\n"
                         "  <![CDATA[<raw>]]>\n"
                         "  <empty/>\n"
                         "</root>";
    std::unique_ptr<TOJDomDocument> doc = p.ParseText(text, true);
    ASSERT_TRUE(doc);
    EXPECT_EQ(p.LastError(), 0);
    EXPECT_EQ(doc->Version(), "1.0");
    EXPECT_EQ(doc->Encoding(), "utf-8");
    EXPECT_FALSE(doc->Standalone);
    ASSERT_EQ(doc->ChildCount(), 2) << "the declaration is no node";
    EXPECT_EQ(doc->GetChild(0)->Kind(), skComment);
    EXPECT_EQ(Data(doc.get(), 0)->Data(), " top ");

    TOJDomElement* root = Element(doc.get(), 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name(), "root");
    EXPECT_EQ(root->Line, 3);
    EXPECT_EQ(root->Column, 1);
    ASSERT_EQ(root->AttributeCount(), 2);
    EXPECT_EQ(root->GetAttribute(0)->Name(), "a");
    EXPECT_EQ(root->GetAttribute(0)->Value(), "1");
    EXPECT_EQ(root->GetAttribute(1)->Value(), "two");
    EXPECT_EQ(root->GetAttribute(1)->Delimiter(), u'\'');

    // White space between tags makes no nodes.
    ASSERT_EQ(root->ChildCount(), 4);
    TOJDomElement* item = Element(root, 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Line, 4);
    EXPECT_EQ(item->Column, 3);
    ASSERT_EQ(item->ChildCount(), 1);
    // U+1F600 lies outside the basic plane and takes two UTF-16 units, so the expected text is
    // built from a UTF-16 literal.
    EXPECT_EQ(Data(item, 0)->Data(), QString::fromUtf16(u"\u0416\U0001F600 x ")) << "kept as UTF-16, blanks too";
    EXPECT_EQ(root->GetChild(1)->Kind(), skProcessingInstruction);
    EXPECT_EQ(root->GetChild(1)->Name(), "pi");
    // The blank between target and data belongs to neither: pi is the name and the rest is the
    // data.
    EXPECT_EQ(Data(root, 1)->Data(), "some data");
    EXPECT_EQ(root->GetChild(2)->Kind(), skCData);
    EXPECT_EQ(Data(root, 2)->Data(), "<raw>");
    EXPECT_EQ(root->GetChild(2)->Line, 6);
    EXPECT_EQ(root->GetChild(2)->Column, 3);
    EXPECT_EQ(Element(root, 3)->Name(), "empty");
    EXPECT_EQ(Element(root, 3)->ChildCount(), 0);
}

TEST(DomParser, NormalizeDataStripsText)
{
    TOJDomParser p;
    // Strips the blanks that SmallDocumentTree shows are kept by default: the item text there
    // keeps its last blank, while " a " becomes "a" here.
    p.SetNormalizeData(true);
    auto doc = p.ParseText("<r> a </r>", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Data(Element(doc.get(), 0), 0)->Data(), "a");
}

TEST(DomParser, WritesBackAsIndentedText)
{
    TOJDomParser p;
    // Packed on one line with no white space between the parts, so the line breaks and indents in
    // the expected text come from the writer, as do the blanks that turn (a|b)* into (a | b)*.
    const QString text = "<?xml version=\"1.0\"?><?top x?><!DOCTYPE r [<!ELEMENT r (a|b)*><!ATTLIST r id ID #IMPLIED>]>"
                         "<r id=\"1\"><a>t<b/>u</a><b/></r>";
    auto doc = p.ParseText(text, false);
    ASSERT_TRUE(doc);
    const QString written = doc->WriteToString(2, false, true);
    EXPECT_EQ(written, "<?xml version=\"1.0\"?>\r\n<?top x?>\r\n"
                       "<!DOCTYPE r [ \r\n  <!ELEMENT r (a | b)*>\r\n  <!ATTLIST r id ID #IMPLIED>\r\n]>\r\n\r\n"
                       "<r id=\"1\">\r\n  <a>t<b/>u</a>\r\n  <b/>\r\n</r>");
    // The written text reads back to the same text.
    auto again = p.ParseText(written, true);
    // A tree alone proves little, as a parse with an error can return a partial one; comparing the
    // two texts shows that nothing was lost.
    ASSERT_TRUE(again) << p.LastError();
    EXPECT_EQ(again->WriteToString(2, false, true), written);
}

TEST(DomParser, DtdIntoTheModel)
{
    TOJDomParser p;
    const QString text = "<!DOCTYPE doc PUBLIC \" -//x \" \"doc.dtd\" [\n"
                         "<!ATTLIST doc x CDATA #IMPLIED>\n"
                         "<!ELEMENT doc (#PCDATA|a)*>\n"
                         "<!ELEMENT a EMPTY>\n"
                         "<!ATTLIST a k (p|q) 'p' f CDATA #FIXED 'say \"hi\"'>\n"
                         "<!ENTITY e 'he said \"x\"'>\n"
                         "<!-- note -->\n"
                         "]>\n"
                         "<doc>text<a k='q'/></doc>";
    // The handler is set through a free function and not on the parser, so it is taken away right
    // after the parse. A failing ASSERT returns from the test at once and would otherwise leave
    // the handler set for later tests.
    SetDTDBeepHandler(&CountBeep);
    gBeeps = 0;
    auto doc = p.ParseText(text, true);
    SetDTDBeepHandler(nullptr);
    ASSERT_TRUE(doc) << p.LastError();
    EXPECT_EQ(gBeeps, 1) << "mixed content names #PCDATA";
    TOJDomDTD* dtd = doc->Dtd();
    EXPECT_EQ(dtd->Name(), "doc");
    // The blanks inside the quotes of the public identifier are gone.
    EXPECT_EQ(dtd->PublicId(), "-//x");
    EXPECT_EQ(dtd->SystemId(), "doc.dtd");
    // Six pieces of markup make four declarations: doc and a each join their element and attribute
    // list, then come the entity and the comment.
    ASSERT_EQ(dtd->DeclarationCount(), 4);

    // The attribute list came first: one declaration, no longer a placeholder.
    TOJDomDTDElement* d = dtd->FindElement("doc");
    ASSERT_TRUE(d);
    EXPECT_EQ(dtd->Declaration(0), d);
    EXPECT_FALSE(d->Placeholder);
    // Mixed content counts as ctChildren. The star is kept in Occurrence, and the text of the
    // content root shows none.
    EXPECT_EQ(d->ContentType, ctChildren);
    EXPECT_EQ(d->Occurrence, eoZeroOrMore);
    EXPECT_EQ(d->ContentRoot()->ToText(), "(#PCDATA | a)");
    EXPECT_EQ(d->Line, 3) << "the place of its declaration, in the document";
    EXPECT_EQ(d->Column, 1);
    ASSERT_EQ(d->AttributeCount(), 1);
    EXPECT_EQ(d->GetAttribute(0)->DefaultKind, adImplied);

    TOJDomDTDElement* a = dtd->FindElement("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ContentType, ctEmpty);
    ASSERT_EQ(a->AttributeCount(), 2);
    EXPECT_EQ(a->GetAttribute(0)->AttributeType, atEnumeration);
    EXPECT_EQ(a->GetAttribute(0)->EnumValues(), "(p|q)");
    EXPECT_EQ(a->GetAttribute(0)->DefaultValue(), "p");
    EXPECT_EQ(a->GetAttribute(1)->DefaultKind, adFixed);
    EXPECT_EQ(a->GetAttribute(1)->DefaultValue(), "say \"hi\"");
    // The delimiter is kept because the value holds double quotes; written between double quotes
    // it would end at the first of them.
    EXPECT_EQ(a->GetAttribute(1)->Delimiter(), u'\'');

    TOJDomDTDEntity* e = dtd->FindEntity("e");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Value(), "he said \"x\"");
    EXPECT_EQ(e->Line, 6);
    EXPECT_EQ(dtd->Declaration(3)->Kind(), skComment);
    EXPECT_EQ(dtd->Declaration(3)->Line, 7);

    // Written back, every declaration reads again.
    const QString written = doc->WriteToString(4, false, true);
    // The entity and the fixed default both hold double quotes, so both must come out between
    // apostrophes to be readable again.
    EXPECT_TRUE(written.contains(u"<!ENTITY e 'he said \"x\"'>")) << written.toStdString();
    EXPECT_TRUE(written.contains(u"f CDATA #FIXED 'say \"hi\"'"));
    auto again = p.ParseText(written, false);
    ASSERT_TRUE(again) << p.LastError() << " " << p.ErrorLine() << ":" << p.ErrorColumn();
    EXPECT_EQ(again->Dtd()->DeclarationCount(), 4);
}

TEST(DomParser, PlaceholderAndRedeclaration)
{
    TOJDomParser p;
    // Without validation an element may be declared twice: the last model wins.
    auto doc = p.ParseText("<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT r (b|c)><!ATTLIST z k CDATA #IMPLIED>]><r/>",
                           false);
    ASSERT_TRUE(doc);
    TOJDomDTD* dtd = doc->Dtd();
    ASSERT_EQ(dtd->DeclarationCount(), 2);
    EXPECT_EQ(dtd->FindElement("r")->ContentRoot()->ToText(), "(b | c)");
    // An attribute list with no element declaration still needs an element to hang on, so z gets
    // an entry with no content type; the writer then puts out the attribute list alone.
    EXPECT_TRUE(dtd->FindElement("z")->Placeholder);
    EXPECT_EQ(dtd->FindElement("z")->ContentType, ctUndefined);
    EXPECT_EQ(dtd->WriteToString(4, false, true),
              "<!DOCTYPE r [ \r\n    <!ELEMENT r (b | c)>\r\n    <!ATTLIST z k CDATA #IMPLIED>\r\n]>\r\n");

    // With validation the second declaration is an error.
    EXPECT_EQ(p.ParseText("<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT r (b)>]><r/>", true)->Dtd()->DeclarationCount(), 1);
    EXPECT_EQ(p.LastError(), -1518);
}

TEST(DomParser, ErrorsWithoutRaising)
{
    // Expected outcome of one parse. Line and column are -1 when no place is known: after a clean
    // parse, and with code -1000, where a tree check refused a value and no tree comes back. In
    // the first case column 10 is the '>' that ends the wrong closing tag; in the second, column
    // 12 is the quote that opens the repeated attribute's value. The unknown entity is an error
    // with validation only, placed at its '&' in column 6.
    struct Case {
        const char* text;
        bool validate;
        int code;
        int line;
        int column;
        bool tree; // a partial tree comes back
    } const cases[] = {
        {"<r><a></r>", false, -1007, 1, 10, true},
        {"<r a='1' a='2'/>", false, -1021, 1, 12, true},
        {"<r>\n  <a>&bogus;</a></r>", true, -1010, 2, 6, true},
        {"<r>\n  <a>&bogus;</a></r>", false, 0, -1, -1, true},
        {"<r a=\"it's\"/>", false, -1000, -1, -1, false},
        {"<r a=\"it's\"/>", true, -1000, -1, -1, false},
        {"<!DOCTYPE r [<!ENTITY e \"it's\">]><r/>", false, -1000, -1, -1, false},
        {"<r a='say \"x\"'/>", true, 0, -1, -1, true},
        {"", false, -1017, 1, 0, true},
    };
    // A new parser for each case, so no code or place can be left over from the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TOJDomParser p;
        QStringList errors;
        p.OnError = [&](TOJComponent& sender, int code, int, int, TOJSxTokenKind, TOJSxTokenKind, const QString&,
                        const QString&) {
            EXPECT_EQ(&sender, &p);
            errors << QString::number(code);
        };
        std::unique_ptr<TOJDomDocument> doc = p.ParseText(QString::fromUtf8(c.text), c.validate);
        EXPECT_EQ(doc != nullptr, c.tree);
        EXPECT_EQ(p.LastError(), c.code);
        EXPECT_EQ(p.ErrorLine(), c.line);
        EXPECT_EQ(p.ErrorColumn(), c.column);
        EXPECT_FALSE(p.IsParsing());
        // Such errors must reach OnError exactly once and with the code that LastError keeps. For
        // -1000 and for a clean parse the collected codes are not compared.
        if (c.code < 0 && c.code != -1000) {
            EXPECT_EQ(errors, QStringList{QString::number(c.code)});
        }
    }

    // The partial tree holds what came before the error.
    TOJDomParser p;
    // The text ends with r and b still open. Both are in the tree already, b as the second child
    // of r, and ErrorPath lists the open elements from the outside in.
    auto doc = p.ParseText("<r><a x='1'/><b>", false);
    ASSERT_TRUE(doc);
    TOJDomElement* r = Element(doc.get(), 0);
    ASSERT_EQ(r->ChildCount(), 2);
    EXPECT_EQ(Element(r, 0)->FindAttribute("x")->Value(), "1");
    EXPECT_EQ(p.LastError(), -1012);
    EXPECT_EQ(p.ErrorPath(), "\\r\\b");
}

// Tags with few and with many attributes, one after the other: every
// attribute arrives and is found by name, and a name repeated anywhere in a
// tag is refused, whichever way the check looks for it at that size.
TEST(DomParser, ManyAttributesPerTag)
{
    // From a single attribute to 3000, with 16 and 17 as neighbours, so that small and large tags
    // go through the same checks.
    for (const int count : {1, 16, 17, 40, 3000}) {
        SCOPED_TRACE(count);
        QString tag = QStringLiteral("<e");
        // arg fills both markers, so i = 5 adds a5='5' and the value tells which attribute was
        // found. The tag is left open for the code below to end.
        for (int i = 0; i < count; ++i)
            tag += QStringLiteral(" a%1='%1'").arg(i);
        TOJDomParser p;
        p.SetRaiseErrors(false);
        // The same tag twice: names seen in the first element must not count as repeated in the
        // second.
        const auto doc = p.ParseText(QStringLiteral("<r>") + tag + QStringLiteral("/>") + tag + QStringLiteral("/></r>"), false);
        ASSERT_TRUE(doc);
        EXPECT_EQ(p.LastError(), 0);
        TOJDomElement* r = Element(doc.get(), 0);
        for (int e = 0; e < 2; ++e) {
            TOJDomElement* element = Element(r, e);
            ASSERT_EQ(element->AttributeCount(), count);
            // First, middle and last: 0, 8 and 16 for a count of 17, and three times 0 for a count
            // of 1.
            for (const int k : {0, count / 2, count - 1})
                EXPECT_EQ(element->FindAttribute(QStringLiteral("a%1").arg(k))->Value(), QString::number(k));
        }
        for (const int k : {0, count / 2, count - 1}) {
            // arg applies to the last literal only, so tag stays as it is and one more attribute
            // joins it: with count 40 and k = 20 the tag ends in a39='39' a20='x'.
            const QString twice = QStringLiteral("<r>") + tag + QStringLiteral(" a%1='x'/></r>").arg(k);
            QString value;
            // Set anew in each turn before the parse, because it holds value by reference and
            // value lives only for that turn.
            p.OnError = [&](TOJComponent&, int, int, int, TOJSxTokenKind, TOJSxTokenKind, const QString& v,
                            const QString&) { value = v; };
            p.ParseText(twice, false);
            EXPECT_EQ(p.LastError(), -1021) << k;
            EXPECT_EQ(value, QStringLiteral("a%1").arg(k));
        }
    }
}

TEST(DomParser, ErrorsRaised)
{
    TOJDomParser p;
    p.SetRaiseErrors(true);
    try {
        p.ParseText("<r>\n  <a></b></r>", false);
        FAIL() << "no exception";
    } catch (const EOJSaxError& e) {
        EXPECT_EQ(e.Message(), "Closed element does not have an opened pair. Line 2, Position 9.");
        EXPECT_EQ(e.Code(), -1007);
    }
    // When an error is raised LastError holds -1000 and the real code travels in the exception.
    // Place and value can still be read from the parser.
    EXPECT_EQ(p.LastError(), -1000);
    EXPECT_EQ(p.ErrorLine(), 2);
    EXPECT_EQ(p.ErrorColumn(), 9);
    EXPECT_EQ(p.ErrorValue(), "b");
    EXPECT_FALSE(p.IsParsing());

    // A tree check raises its own message; the place stays unknown.
    try {
        // Tree checks raise EOJDomError and not EOJSaxError, so code that calls a raising parser
        // has to expect both.
        p.ParseText("<r a=\"it's\"/>", false);
        FAIL() << "no exception";
    } catch (const EOJDomError& e) {
        EXPECT_EQ(e.Code(), -1024);
    }
    EXPECT_EQ(p.LastError(), -1000);
    EXPECT_EQ(p.ErrorLine(), -1);

    // The parser is usable again afterwards.
    auto doc = p.ParseText("<ok/>", true);
    ASSERT_TRUE(doc);
    EXPECT_EQ(p.LastError(), 0);
    EXPECT_EQ(p.ErrorLine(), -1);
}

TEST(DomParser, EventsAreForwarded)
{
    TOJDomParser p;
    QStringList seen;
    // This handler is set but must not run: "never" is missing from the expected list, so the
    // start of an element is not passed on, while its attributes and its end are.
    p.OnStartElement = [&](TOJComponent&, const QString&, int, int, bool&) { seen << "never"; };
    p.OnEndElement = [&](TOJComponent& s, const QString& n, int, int, bool&) {
        EXPECT_EQ(&s, &p);
        seen << "end " + n;
    };
    p.OnAttribute = [&](TOJComponent&, const QString& n, const QString& v, QChar d, int, int, bool&) {
        seen << "attr " + n + "=" + v + d;
    };
    p.OnCharData = [&](TOJComponent&, const QString& t, int, int, bool&) { seen << "chars [" + t + "]"; };
    p.OnComment = [&](TOJComponent&, const QString& t, int, int, bool&) { seen << "comment " + t; };
    p.OnEndCData = [&](TOJComponent&, const QString& t, int, int, bool&) { seen << "cdata " + t; };
    p.OnProcessingInstruction = [&](TOJComponent&, const QString& t, const QString&, int, int, bool&) {
        seen << "pi " + t;
    };
    p.OnDTDStart = [&](TOJComponent&, const QString& n, const QString&, const QString&, int, int, bool&) {
        seen << "dtd " + n;
    };
    // Of the four numbers only the last two are used, the place of the declaration: it follows a
    // line break and one blank, so 2:2.
    p.OnDTDElement = [&](TOJComponent&, const QString& n, const QString&, int, int, int l, int c, bool&) {
        seen << QStringLiteral("element %1 @%2:%3").arg(n).arg(l).arg(c);
    };
    p.OnDTDEnd = [&](TOJComponent&, const QString& n, int, int, bool&) { seen << "dtdend " + n; };
    auto doc = p.ParseText("<?xml version='1.0'?><!DOCTYPE r [\n <!ELEMENT r ANY>]><r k='v'>x<!--c--><![CDATA[d]]></r>",
                           false);
    ASSERT_TRUE(doc);
    // Empty character data is reported too, once between the comment and the CDATA section and
    // once after the section, so a handler has to cope with empty text.
    EXPECT_EQ(seen, (QStringList{"pi xml", "dtd r", "element r @2:2", "dtdend r", "attr k=v'", "chars [x]",
                                 "comment c", "chars []", "cdata d", "chars []", "end r"}));

    // A handler that says stop ends the parse quietly with the tree so far.
    p.OnComment = [&](TOJComponent&, const QString&, int, int, bool& cc) { cc = false; };
    // The comment whose handler stopped the parse is still in the tree, as the second child after
    // a; b was never reached.
    doc = p.ParseText("<r><a/><!--stop--><b/></r>", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(p.LastError(), 0);
    EXPECT_EQ(Element(doc.get(), 0)->ChildCount(), 2);
}

TEST(DomParser, ParseTextFromAHandlerGivesNothing)
{
    TOJDomParser p;
    // Proves that the handler ran, as the checks inside it would otherwise be skipped unnoticed.
    bool tried = false;
    p.OnEndElement = [&](TOJComponent&, const QString&, int, int, bool&) {
        tried = true;
        EXPECT_TRUE(p.IsParsing());
        // A nested call gives null and must leave the outer parse alone: its document still
        // arrives, with r as the root.
        EXPECT_EQ(p.ParseText("<x/>", false), nullptr);
    };
    auto doc = p.ParseText("<r/>", false);
    EXPECT_TRUE(tried);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Element(doc.get(), 0)->Name(), "r");
}

TEST(DomParser, StandaloneComesFromThisDocumentOnly)
{
    TOJDomParser p;
    auto first = p.ParseText("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r/>", false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Standalone);
    // The same parser again, with a declaration that names neither encoding nor standalone: both
    // must be back at their defaults.
    auto second = p.ParseText("<?xml version=\"1.0\"?><r/>", false);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Standalone);
    EXPECT_EQ(second->Encoding(), "");
}

TEST(DomParser, VeryDeepDocument)
{
    constexpr int kDepth = 100000;
    QString text;
    // Each level takes 7 characters, 3 to open and 4 to close; the other 8 leave room for the
    // leaf.
    text.reserve(kDepth * 7 + 8);
    for (int i = 0; i < kDepth; ++i)
        text += u"<e>";
    text += u"leaf";
    for (int i = 0; i < kDepth; ++i)
        text += u"</e>";
    TOJDomParser p;
    auto doc = p.ParseText(text, true);
    ASSERT_TRUE(doc) << p.LastError();
    TOJDomElement* e = Element(doc.get(), 0);
    int depth = 1;
    // Stops at the innermost element: it has one child as well, but that is text, so the cast
    // gives null.
    while (e->ChildCount() == 1 && Element(e, 0)) {
        e = Element(e, 0);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(Data(e, 0)->Data(), "leaf");
    // Tags take 7 characters a level. Every level but the innermost also has two line breaks of 2
    // characters, so with 4 for the leaf the total is 7n + 4(n - 1) + 4, which is 11n.
    EXPECT_EQ(doc->WriteToString(0, false, true).size(), qsizetype(kDepth) * 11);
    doc.reset();

    // Unclosed at that depth: an error, and the partial tree frees cleanly.
    text.chop(4 * kDepth);
    doc = p.ParseText(text, false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(p.LastError(), -1012);
}

// Damaged documents end in an error or a tree, never a crash, a hang or a
// leak, whether the parser raises or not.
TEST(DomParser, DamagedDocumentsFuzz)
{
    // Three seeds, as the first two literals join into one string. Between them they cover a DTD,
    // mixed content, a reference, CDATA, comments, an instruction and both kinds of line ending.
    const QStringList seeds = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE r [<!ELEMENT r (a|b)*><!ATTLIST a k CDATA #IMPLIED>"
        "<!ENTITY e 'v'><!-- c -->]>\n<r><a k=\"1\">t &amp; u</a><b/><![CDATA[x]]><?p d?></r>",
        "<r x='1' y=\"2\">\r\n  <s>\u0416</s>\r\n  <!-- note -->\r\n</r>",
        "<!DOCTYPE doc [<!ELEMENT doc (#PCDATA|i)*><!ELEMENT i EMPTY>]><doc>a<i/>b</doc>",
    };
    // Mostly markup characters, so that an edit tends to hit the structure and not just the text.
    const QString alphabet = QStringLiteral("<>/!?='\"&;-[]() \nxa#");
    // A fixed seed gives the same documents on every run, so a failure can be repeated.
    std::mt19937 rng(7321);
    // Both parsers live through all rounds, so anything a damaged document leaves behind in them
    // could show up in a later round.
    TOJDomParser quiet;
    TOJDomParser raising;
    raising.SetRaiseErrors(true);
    for (int round = 0; round < 3000; ++round) {
        QString text = seeds[int(rng() % seeds.size())];
        const int edits = 1 + int(rng() % 3);
        // The text is tested before each edit because a cut at 0 can empty it, and taking the
        // remainder by a size of 0 is undefined.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const int at = int(rng() % uint32_t(text.size()));
            // Overwrite one character, remove up to 6, cut off the rest, or repeat up to 9
            // characters in place.
            switch (rng() % 4) {
            case 0: text[at] = alphabet[int(rng() % uint32_t(alphabet.size()))]; break;
            case 1: text.remove(at, 1 + int(rng() % 6)); break;
            case 2: text.truncate(at); break;
            default: text.insert(at, text.mid(at, int(rng() % 10))); break;
            }
        }
        const bool validate = rng() % 2 == 0;
        std::unique_ptr<TOJDomDocument> doc = quiet.ParseText(text, validate);
        // No tree means code -1000. Any other error still brings a partial tree, a negative code
        // and a known line.
        if (!doc) {
            ASSERT_EQ(quiet.LastError(), -1000) << text.toStdString();
        } else if (quiet.LastError() != 0) {
            ASSERT_LT(quiet.LastError(), 0);
            ASSERT_GE(quiet.ErrorLine(), 1);
            doc->WriteToString(4, false, true); // a partial tree writes too
        }
        bool raised = false;
        // The raising parser gets the same text and flag. If it throws, the assignment does not
        // happen and doc keeps the quiet parser's result, which is not looked at again.
        try {
            doc = raising.ParseText(text, validate);
        } catch (const std::runtime_error&) {
            raised = true;
        }
        // Both parsers must agree: one throws exactly when the other has recorded an error.
        ASSERT_EQ(raised, quiet.LastError() != 0) << text.toStdString();
    }
}

} // namespace
} // namespace vz::xml
