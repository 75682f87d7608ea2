// The component around the scanner: prolog mode, element-span trees, the
// internal-subset reader, re-entry and the declaration setters.
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/xml/tests/trace.h"

#include <gtest/gtest.h>

using namespace vz::xml;
using vz::xml::test::Trace;

// Parse works in prolog mode: it reads as far as the root's start tag and ends the scan there, so
// neither the root's attribute nor its child shows up in the trace. ParseDocument on the same
// object then reads to the end, which shows that the mode belongs to one call and not to the
// parser.
TEST(SaxParse, ReadsTheProlog)
{
    TOJUniSaxParser p;
    Trace t;
    // Without positions the trace lines carry no "@line:column" suffix, so they can be compared as
    // bare event names and texts.
    t.Positions = false;
    t.Hook(p);
    p.SetEncoding("");
    p.Parse(R"(<?xml version="1.0" encoding="koi8-r"?><root a="1"><child/></root>)");
    EXPECT_EQ(p.Encoding(), "koi8-r");
    EXPECT_EQ(p.Version(), "1.0");
    EXPECT_EQ(p.LastError(), 0);
    // No "enddoc" is expected: the scan stops early but without an error, which is why LastError
    // is 0 above.
    EXPECT_EQ(t.Lines, (QStringList{"startdoc", R"(pi:xml|version="1.0" encoding="koi8-r")", "start:root"}));

    // A root start tag without attributes stops at its ">".
    t.Lines.clear();
    p.Parse("<!-- c --><root>text</root>");
    EXPECT_EQ(t.Lines, (QStringList{"startdoc", "comment: c ", "start:root"}));

    // A root written as an empty-element tag closes the path: the scan goes on.
    t.Lines.clear();
    p.Parse("<root/>");
    EXPECT_EQ(t.Lines, (QStringList{"startdoc", "start:root", "end:root", "enddoc"}));

    // The prolog mode ends with the call.
    t.Lines.clear();
    EXPECT_TRUE(p.ParseDocument("<root a=\"1\"/>"));
    // An attribute line ends with the value's delimiter, so a=1" stands for the value 1 written in
    // quotation marks.
    EXPECT_EQ(t.Lines, (QStringList{"startdoc", "start:root", "attr:a=1\"", "end:root", "enddoc"}));
}

TEST(SaxParse, IgnoresACallWhileRunning)
{
    TOJUniSaxParser p;
    int nested = 0;
    p.OnStartElement = [&](TOJComponent&, const QString&, int, int, bool&) {
        ++nested;
        p.Parse("<other/>"); // ignored: Parse is already running
    };
    p.Parse("<r/>");
    // Had the inner Parse run, the start of "other" would have called this same handler again and
    // pushed the count past 1.
    EXPECT_EQ(nested, 1);
}

TEST(SaxParse, ParseDocumentRefusesReentry)
{
    TOJUniSaxParser p;
    // Starts as true so that the false expected below can come from nothing but the refused inner
    // call.
    bool inner = true;
    std::unique_ptr<TOJPathInfo> innerTree;
    QStringList starts;
    p.OnStartElement = [&](TOJComponent&, const QString& n, int, int, bool&) {
        starts << n;
        if (n == "a") {
            inner = p.ParseDocument("<x/>");
            innerTree = p.ParsePathInfo("<y/>");
        }
    };
    EXPECT_TRUE(p.ParseDocument("<r><a/><b/></r>"));
    EXPECT_FALSE(inner);
    // A refused ParsePathInfo still hands back a node, not a null pointer. It is empty, so callers
    // have to look at its content to tell that no scan took place.
    ASSERT_TRUE(innerTree);
    EXPECT_EQ(innerTree->Count(), 0);
    // The outer scan goes on to "b" after both refusals, so a refused call leaves the running
    // scan's state alone.
    EXPECT_EQ(starts, (QStringList{"r", "a", "b"}));
}

TEST(SaxSetters, EncodingAndVersionOutsideAScan)
{
    TOJUniSaxParser p;
    p.SetEncoding("utf-16");
    EXPECT_EQ(p.Encoding(), "utf-16");
    p.SetEncoding("utf-8"); // the switch rule applies only inside a scan
    // Inside a scan a change between utf-8 and utf-16 is refused with -1026;
    // DeclaredValuesThatAreRefused in sax_errors.cpp covers that side.
    EXPECT_EQ(p.Encoding(), "utf-8");
    p.SetEncoding("");
    EXPECT_EQ(p.Encoding(), "");
    EXPECT_EQ(p.LastError(), 0);
    p.SetEncoding("foo");
    EXPECT_EQ(p.Encoding(), "");
    // Without RaiseErrors a refused setter reports through LastError alone, so a caller that
    // ignores it sees just an empty encoding.
    EXPECT_EQ(p.LastError(), -1028);
    p.SetVersion("2.0");
    EXPECT_EQ(p.Version(), "");
    // LastError holds the latest refusal: -1031 for the version has replaced -1028 from the
    // encoding.
    EXPECT_EQ(p.LastError(), -1031);
    p.SetVersion("1.0");
    EXPECT_EQ(p.Version(), "1.0");

    p.SetRaiseErrors(true);
    // RaiseErrors governs the setters too, even though no scan is running here.
    EXPECT_THROW(p.SetEncoding("nope"), EOJSaxError);
}

namespace {

// A flat copy of one tree node, so that a whole tree can be compared as a vector. The fields are
// start line and column, then end line and column. EndFinal is not copied; the tests check it on
// the nodes themselves.
struct Span {
    QString name;
    int sl, sc, el, ec;
    int depth;
};

// Walks the tree parent first, then the children in order, so the spans come out in the order of
// the start tags. It appends to the vector, so a caller that reuses one must clear it first. The
// node must not be null.
void Collect(const TOJPathInfo* n, int depth, std::vector<Span>& out)
{
    out.push_back({n->Name, n->StartLine, n->StartColumn, n->EndLine, n->EndColumn, depth});
    for (int i = 0; i < n->Count(); ++i)
        Collect(n->GetChild(i), depth + 1, out);
}

// Comparing two vectors of spans with EXPECT_EQ needs this operator for their elements.
bool operator==(const Span& a, const Span& b)
{
    return a.name == b.name && a.sl == b.sl && a.sc == b.sc && a.el == b.el && a.ec == b.ec && a.depth == b.depth;
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Span. A failure then shows "a 2:2-2:19 d1" instead of raw bytes.
void PrintTo(const Span& s, std::ostream* os)
{
    *os << s.name.toStdString() << " " << s.sl << ":" << s.sc << "-" << s.el << ":" << s.ec << " d" << s.depth;
}

} // namespace

TEST(SaxPathInfo, SpansOfElements)
{
    const QString doc = "<root>\n"
                        "  <a x=\"1\">text</a>\n"
                        "  <b/>\n"
                        "  <c >\n"
                        "    <d />\n"
                        "  </c>\n"
                        "</root>";
    TOJUniSaxParser p;
    auto info = p.ParsePathInfo(doc);
    ASSERT_TRUE(info);
    std::vector<Span> spans;
    Collect(info.get(), 0, spans);
    const std::vector<Span> expected = {
        {"root", 1, 0, 7, 7, 0}, {"a", 2, 2, 2, 19, 1}, {"b", 3, 2, 3, 6, 1},
        {"c", 4, 2, 6, 6, 1},    {"d", 5, 4, 5, 10, 2},
    };
    EXPECT_EQ(spans, expected);

    // The caret (line from 1, column from 0) finds the innermost element.
    struct Caret {
        int line, column;
        const char* name;
    } const carets[] = {
        {1, 0, "root"}, {2, 2, "a"}, {2, 12, "a"}, {2, 19, "root"}, {3, 3, "b"},
        {5, 6, "d"},    {4, 9, "c"}, {6, 5, "c"},  {7, 6, "root"},  {7, 7, nullptr},
    };
    for (const auto& c : carets) {
        const TOJPathInfo* found = info->FindAt(c.line, c.column);
        // FindAt gives null outside the root, so both sides turn null into "(none)" before the
        // comparison; found->Name must not be read in that case.
        EXPECT_EQ(found ? found->Name : QStringLiteral("(none)"), c.name ? c.name : "(none)")
            << c.line << ":" << c.column;
    }
    EXPECT_FALSE(info->EndFinal); // the root's end is never final
    // "a" has its end tag, so its end is settled. An element left open keeps EndFinal false, as
    // the next test shows.
    EXPECT_TRUE(info->GetChild(0)->EndFinal);
}

TEST(SaxPathInfo, SiblingsOnOneLineAndUnclosedElements)
{
    TOJUniSaxParser p;
    auto info = p.ParsePathInfo("<r><a><b></b></a><c/></r>");
    std::vector<Span> spans;
    Collect(info.get(), 0, spans);
    // Neighbours share a number because ends are exclusive: "a" ends at 17 and "c" starts at 17.
    EXPECT_EQ(spans, (std::vector<Span>{{"r", 1, 0, 1, 25, 0},
                                        {"a", 1, 3, 1, 17, 1},
                                        {"b", 1, 6, 1, 13, 2},
                                        {"c", 1, 17, 1, 21, 1}}));

    // A broken document still hands back the tree built so far.
    info = p.ParsePathInfo("<r><a>");
    EXPECT_EQ(p.LastError(), -1012);
    // Collect appends, so the spans of the first document have to go before the second tree is
    // gathered.
    spans.clear();
    Collect(info.get(), 0, spans);
    // Both elements are still open, so each span reaches no further than its own start tag: "r"
    // from 0 to 3 and "a" from 3 to 6.
    EXPECT_EQ(spans, (std::vector<Span>{{"r", 1, 0, 1, 3, 0}, {"a", 1, 3, 1, 6, 1}}));
    EXPECT_FALSE(info->GetChild(0)->EndFinal);

    // With RaiseErrors the tree is freed and the exception passes on.
    p.SetRaiseErrors(true);
    EXPECT_THROW(p.ParsePathInfo("<r><a>"), EOJSaxError);
}

// The same parser runs ParseDocument first. If that call built nodes as well, "r" or "a" could
// turn up in the tree of the second call, which must hold "q" alone.
TEST(SaxPathInfo, OnlyDuringParsePathInfo)
{
    TOJUniSaxParser p;
    EXPECT_TRUE(p.ParseDocument("<r><a/></r>"));
    auto info = p.ParsePathInfo("<q/>");
    EXPECT_EQ(info->Name, "q");
    EXPECT_EQ(info->Count(), 0);
}

namespace {

// A stand-in for the subset reader: records what it is given and answers
// with a chosen result, firing the callbacks first.
class FakeSubsetReader : public TOJDTDSubsetReader {
public:
    // Handed back as it stands at the end of Parse. Left at its default it reports no error, and
    // the scan goes on after the subset.
    TOJDTDParseResult Answer;
    QStringList Seen;
    // Starts with all bits set, so a reader that was not called cannot be mistaken for one that
    // was given an empty option set.
    uint8_t SeenOptions = 0xFF;
    bool FireAll = false;

    // Reads ErrorOptions at the time of the call, so the parser has to have passed its options on
    // before it calls Parse.
    TOJDTDParseResult Parse(const QString& Subset) override
    {
        Seen << Subset;
        SeenOptions = ErrorOptions;
        if (FireAll) {
            // One flag shared by the five callbacks: a handler behind any of them can clear it,
            // but this reader looks at it after OnElement alone.
            bool cc = true;
            OnElement("e", "(a|b)*", 3, 2, 1, 2, cc);
            // Result kind 1 has no error code, so the scan ends with LastError at 0.
            if (!cc)
                return {1};
            OnAttribute("e", "at", 1, 0, "", "", u'"', 1, 3, cc);
            OnEntity("ent", "value", u'\'', 1, 4, cc);
            OnComment(" c ", 1, 5, cc);
            OnNotation("n", "p", "s", 1, 6, cc);
        }
        return Answer;
    }
};

} // namespace

TEST(SaxSubset, HandedToTheReaderAndItsEventsForwarded)
{
    TOJUniSaxParser p;
    auto reader = std::make_unique<FakeSubsetReader>();
    // The parser takes ownership of the reader below, so this plain pointer is kept for looking at
    // the recorded values. It is valid for as long as the parser holds the reader.
    FakeSubsetReader* fake = reader.get();
    fake->FireAll = true;
    p.SetDTDParser(std::move(reader));
    p.SetErrorOptions({sxDuplicateDTDElement});
    QStringList events;
    p.OnDTDElement = [&](TOJComponent&, const QString& n, const QString& c, int t, int o, int, int, bool&) {
        events << QStringLiteral("element %1 %2 %3 %4").arg(n, c).arg(t).arg(o);
    };
    p.OnDTDAttribute = [&](TOJComponent&, const QString& e, const QString& a, int, int, const QString&,
                           const QString&, QChar, int, int, bool&) { events << "attribute " + e + " " + a; };
    p.OnDTDEntity = [&](TOJComponent&, const QString& n, const QString& v, QChar d, int, int, bool&) {
        events << "entity " + n + " " + v + d;
    };
    p.OnDTDComment = [&](TOJComponent&, const QString& t, int, int, bool&) { events << "comment" + t; };
    p.OnDTDNotation = [&](TOJComponent&, const QString& n, const QString&, const QString&, int, int, bool&) {
        events << "notation " + n;
    };

    EXPECT_TRUE(p.ParseDocument("<!DOCTYPE r [\n<!ELEMENT e (a|b)*>\n]><r/>"));
    // The reader gets the text between "[" and "]" with both line feeds and without the brackets.
    // Positions in its answers count from there.
    EXPECT_EQ(fake->Seen, QStringList{"\n<!ELEMENT e (a|b)*>\n"});
    // The option set reaches the reader as a bit mask, with the enumerator's value as the bit
    // number.
    EXPECT_EQ(fake->SeenOptions, 1u << sxDuplicateDTDElement);
    EXPECT_EQ(events, (QStringList{"element e (a|b)* 3 2", "attribute e at", "entity ent value'", "comment c ",
                                   "notation n"}));

    // A handler that says stop ends the scan without an error.
    p.OnDTDElement = [](TOJComponent&, const QString&, const QString&, int, int, int, int, bool& cc) { cc = false; };
    // The handler clears the flag, the reader answers with kind 1, and ParseDocument returns
    // false. A false result with LastError 0 therefore means stopped, not malformed.
    EXPECT_FALSE(p.ParseDocument("<!DOCTYPE r [x]><r/>"));
    EXPECT_EQ(p.LastError(), 0);
}

TEST(SaxSubset, ReaderErrorsArePlacedInTheDocument)
{
    struct Case {
        // The answer's fields are, in order, the kind, a text, a character, a line offset and a
        // column, the last two relative to the "[".
        TOJDTDParseResult answer;
        int code;
        int line;
        int column;
        const char* message;
    } const cases[] = {
        {{14, "1x", QChar(), 0, 3}, -1505, 2, 6, "Invalid element name in DTD."},
        {{2, "", QChar(), 1, 4}, -1041, 3, 4, "Required white space was missing."},
        {{22, "", QChar(), 0, 1}, -1518, 2, 4, "Element ' ' already defined."},
        {{22, "e", QChar(), 0, 1}, -1518, 2, 4, "Element 'e' already defined."},
        {{11, "x", u'>', 0, 2}, -1040, 2, 5, "The character '>' was expected."},
    };
    for (const auto& c : cases) {
        TOJUniSaxParser p;
        auto reader = std::make_unique<FakeSubsetReader>();
        // Has to be set before the reader is moved into the parser, because the local pointer is
        // empty afterwards.
        reader->Answer = c.answer;
        p.SetDTDParser(std::move(reader));
        // The "[" is on line 2, column 3.
        EXPECT_FALSE(p.ParseDocument("<!DOCTYPE r\n  [abc\ndefgh]><r/>"));
        EXPECT_EQ(p.LastError(), c.code);
        EXPECT_EQ(p.ErrorLine(), c.line);
        EXPECT_EQ(p.ErrorColumn(), c.column);
        // The message is completed from the last error's own data, such as the name "e" or the
        // expected ">", so it must be asked of the parser that reported the error.
        EXPECT_EQ(p.GetErrorMessage(c.code), c.message);
    }
}

TEST(SaxSubset, DtdErrorKindsMapToCodes)
{
    // Kinds 0, 1 and above 24 report nothing; 2 to 24 map one to one.
    const int codes[] = {-1041, -1043, -1509, -1500, -1501, -1502, -1503, -1504, -1510, -1040, -1511, -1512,
                         -1505, -1010, -1517, -1513, -1514, -1515, -1516, -1042, -1518, -1033, -1014};
    // Runs two kinds past the end of the table to show that unknown kinds are ignored and not
    // mapped to some neighbouring code.
    for (int kind = 0; kind <= 26; ++kind) {
        TOJUniSaxParser p;
        auto reader = std::make_unique<FakeSubsetReader>();
        reader->Answer.Result = kind;
        p.SetDTDParser(std::move(reader));
        p.ParseDocument("<!DOCTYPE r [x]><r/>");
        // The range check also guards the index: kind 2 reads codes[0], which is -1041, and kind
        // 24 reads codes[22], which is -1014.
        const int expected = kind >= 2 && kind <= 24 ? codes[kind - 2] : 0;
        EXPECT_EQ(p.LastError(), expected) << kind;
    }
}
