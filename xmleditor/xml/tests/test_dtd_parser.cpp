// The internal-subset reader and the content-model parser: the events of
// each declaration kind, result codes with their places, the SAX parser's
// numbered errors for them, and damaged subsets in a bounded fuzz loop.
#include "xmleditor/xml/dtdparser.h"
#include "xmleditor/xml/saxparser.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>

// The model tests define the same function; inline lets identical definitions be linked into one
// program.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vz::xml {
namespace {

// Records the reader's callbacks as short lines.
struct Recorder {
    QStringList Lines;
    // The name of the event at which the run shall end. Left unset, it equals none of the names
    // passed to Add.
    QString StopAt;

    // The callbacks keep this Recorder's address, so it must neither move nor be destroyed before
    // the reader's last Parse.
    void Hook(TOJDTDSubsetReader& R)
    {
        R.OnComment = [this](const QString& t, int l, int c, bool& cc) { Add("comment", t, l, c, cc); };
        // The two-argument arg fills %1 and %2 in one pass; the chained calls then fill the lowest
        // place left, first the type and then the occurrence.
        R.OnElement = [this](const QString& n, const QString& ch, int t, int o, int l, int c, bool& cc) {
            Add("element", QStringLiteral("%1 [%2] %3 %4").arg(n, ch).arg(t).arg(o), l, c, cc);
        };
        // A line reads element.attribute, type, default kind, then the type or enumeration text
        // and the default value in brackets, and last the quote character.
        R.OnAttribute = [this](const QString& e, const QString& a, int t, int k, const QString& ev,
                               const QString& dv, QChar d, int l, int c, bool& cc) {
            Add("attribute", QStringLiteral("%1.%2 %3 %4 [%5] [%6] %7").arg(e, a).arg(t).arg(k).arg(ev, dv, QString(d)),
                l, c, cc);
        };
        R.OnEntity = [this](const QString& n, const QString& v, QChar d, int l, int c, bool& cc) {
            Add("entity", n + " [" + v + "] " + d, l, c, cc);
        };
        R.OnNotation = [this](const QString& n, const QString&, const QString&, int l, int c, bool& cc) {
            Add("notation", n, l, c, cc);
        };
    }
    void Add(const QString& Event, const QString& Text, int Line, int Column, bool& CanContinue)
    {
        // The line is added before the stop is looked at, so the event that ends the run is
        // recorded too. CanContinue is only ever lowered here; its starting value is the reader's.
        Lines << QStringLiteral("%1 %2 @%3:%4").arg(Event, Text).arg(Line).arg(Column);
        if (Event == StopAt)
            CanContinue = false;
    }
};

TEST(DtdParser, DeclarationsBecomeEvents)
{
    TOJSaxDTDParser p;
    Recorder rec;
    rec.Hook(p);
    const QString subset = "\n"
                           "<!ELEMENT doc (a | b)*>\n"
                           "<!ELEMENT a (#PCDATA)>\n"
                           "<!ELEMENT b EMPTY>\n"
                           "<!ELEMENT c ANY >\n"
                           "<!ELEMENT m (#PCDATA|a)* >\n"
                           "<!ATTLIST doc x CDATA #IMPLIED y ID #REQUIRED\n"
                           "   z (one | two) 'one' f CDATA #FIXED 'v' w NOTATION #IMPLIED>\n"
                           "<!ENTITY e \"it's\">\n"
                           "<!--  note -->";
    const TOJDTDParseResult r = p.Parse(subset);
    EXPECT_EQ(r.Result, 0);
    // The outer parentheses and the occurrence are split off the model: (a | b)* arrives as the
    // text a | b, with type 3 and occurrence 2. A lone (#PCDATA) has a type of its own, 4, and no
    // text, while #PCDATA mixed with names stays type 3.
    EXPECT_EQ(rec.Lines, (QStringList{
                             "element doc [a | b] 3 2 @1:1",
                             "element a [] 4 0 @2:1",
                             "element b [] 2 0 @3:1",
                             "element c [] 1 0 @4:1",
                             "element m [#PCDATA|a] 3 2 @5:1",
                             "attribute doc.x 1 0 [CDATA] [] \" @6:15",
                             "attribute doc.y 3 1 [ID] [] \" @6:32",
                             "attribute doc.z 2 3 [(one | two)] [one] ' @7:4",
                             "attribute doc.f 1 2 [] [v] ' @7:24",
                             "attribute doc.w 10 0 [NOTATION] [] \" @7:43",
                             "entity e [it's] \" @8:1",
                             "comment   note  @9:1",
                         }));
    // A null or blank subset holds no declaration and counts as success.
    EXPECT_EQ(p.Parse(QString()).Result, 0);
    EXPECT_EQ(p.Parse("  \r\n ").Result, 0);
}

TEST(DtdParser, AHandlerStopsTheRun)
{
    TOJSaxDTDParser p;
    Recorder rec;
    rec.Hook(p);
    rec.StopAt = "element";
    const TOJDTDParseResult r = p.Parse("<!ELEMENT a ANY><!ELEMENT b ANY>");
    // Result 1 stands for a stop asked for by a handler, not for damage. The second declaration is
    // never reported, so one line is recorded.
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(rec.Lines.size(), 1);
}

TEST(DtdParser, DuplicateElementsOnlyWhenAsked)
{
    TOJSaxDTDParser p;
    // The two blanks before the second a move it to column 12, which shows that the error points
    // at the name and not at the start of the declaration.
    const QString subset = "<!ELEMENT a ANY>\n<!ELEMENT  a EMPTY>";
    EXPECT_EQ(p.Parse(subset).Result, 0);
    // ErrorOptions is a bit set with the option's value as the bit number; while this bit is
    // clear, the repeated name passes.
    p.ErrorOptions = 1u << sxDuplicateDTDElement;
    const TOJDTDParseResult r = p.Parse(subset);
    EXPECT_EQ(r.Result, 22);
    EXPECT_EQ(r.ErrorText, "a");
    EXPECT_EQ(r.Line, 1);
    EXPECT_EQ(r.Column, 12);
    // Names are compared with case, and each run starts afresh.
    EXPECT_EQ(p.Parse("<!ELEMENT a ANY><!ELEMENT A ANY>").Result, 0);
}

TEST(DtdParser, ResultsAndPlaces)
{
    // A row gives the subset and the full result expected for it. The rows go through the
    // declaration kinds and damage each at a different point: keyword, blank, name, type, default,
    // quote and closing mark.
    struct Case {
        const char* subset;
        int result;
        // The piece of text the reader stopped at, which the numbered messages of the SAX parser
        // can quote.
        const char* text;
        // Set where one certain character would have been right: in the rows with results 2 and
        // 11, and for a separator that changes inside a group. In (b|c,d) the comma gives 4 and
        // names | as expected.
        QChar expected;
        int line;
        int column;
    } const cases[] = {
        {"x", 4, "x", QChar(), 0, 1},
        {"  <a>", 12, "a", QChar(), 0, 4},
        {"<!NOTATION n SYSTEM 'x'>", 13, "!NOTATION", QChar(), 0, 2},
        {"<!DOCTYPE x>", 13, "!DOCTYPE", QChar(), 0, 2},
        {"<!>", 13, "!", QChar(), 0, 2},
        {"<!ELEMENT>", 2, "!ELEMENT", u' ', 0, 10},
        {"<!ELEMENT a>", 2, "a", u' ', 0, 12},
        {"<!ELEMENT 1a ANY>", 14, "1a", QChar(), 0, 11},
        {"<!ELEMENT a #PCDATA>", 17, "#PCDATA", QChar(), 0, 13},
        {"<!ELEMENT a FOO >", 17, "FOO", QChar(), 0, 13},
        {"<!ELEMENT a (b,c)x>", 11, "x", u'>', 0, 18},
        {"<!ELEMENT a (b|c,d)>", 4, ",", u'|', 0, 17},
        {"<!ELEMENT a (b,#PCDATA)>", 14, "#PCDATA", QChar(), 0, 16},
        {"<!ELEMENT a\n  (b,\n 1c)>", 15, "1", QChar(), 2, 2},
        {"<!ELEMENT a (b", 11, "b", u')', 0, 14},
        {"<!ELEMENT a ANY", 11, "ANY", u'>', 0, 15},
        {"<!ATTLIST a b FOO #IMPLIED>", 19, "FOO", QChar(), 0, 15},
        {"<!ATTLIST a b NOTATION (x|y) #IMPLIED>", 10, "(", QChar(), 0, 24},
        {"<!ATTLIST a b CDATA #DEFAULT>", 20, "#DEFAULT", QChar(), 0, 21},
        {"<!ATTLIST a b CDATA #FIXED x>", 11, "x", u'"', 0, 28},
        {"<!ATTLIST a b CDATA x>", 10, "x", QChar(), 0, 21},
        {"<!ATTLIST a b CDATA \"open>", 11, "open>", u'"', 0, 26},
        {"<!ATTLIST 9 b CDATA #IMPLIED>", 14, "9", QChar(), 0, 11},
        {"<!ATTLIST a b (x | y", 11, "(x | y", u')', 0, 20},
        {"<!ENTITY % p 'x'>", 14, "%", QChar(), 0, 10},
        {"<!ENTITY e SYSTEM 'x'>", 18, "S", QChar(), 0, 12},
        {"<!ENTITY e 'a>b'>", 11, "a", u'\'', 0, 14},
        {"<!ENTITY e 'ab' x>", 11, "x", u'>', 0, 17},
        {"<!ENTITY e 'ab'", 11, "", u'>', 0, 15},
        {"<!-- a -- b -->", 24, " a ", QChar(), 0, 8},
        {"<!-- open", 23, " open", QChar(), 0, 9},
        {"<!ELEMENT", 2, "!ELEMENT", u' ', 0, 9},
        {"<!ELEMENT a ", 3, "", QChar(), 0, 12},
        {"<", 11, "", u'!', 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subset);
        // A new parser for each row, with no handlers set: results have to come out the same way
        // when nobody listens to the events.
        TOJSaxDTDParser p;
        const TOJDTDParseResult r = p.Parse(QString::fromUtf8(c.subset));
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.ErrorText, c.text);
        EXPECT_EQ(r.ExpectedChar, c.expected);
        EXPECT_EQ(r.Line, c.line);
        EXPECT_EQ(r.Column, c.column);
    }
}

TEST(DtdContentParser, Models)
{
    // Models are given without their outer parentheses, as the subset reader reports them. The
    // grouped root puts them back in the text, so a|b reads (a | b).
    struct Case {
        const char* model;
        int result;
        const char* textOrError; // the model's text on success, else the error text
        int column;              // of the error, line 0
    } const cases[] = {
        {"a", 0, "(a)", 0},
        {"a|b", 0, "(a | b)", 0},
        {" a , b+ , c? ", 0, "(a, b+, c?)", 0},
        {"#PCDATA|a|b", 0, "(#PCDATA | a | b)", 0},
        {"#PCDATA", 0, "(#PCDATA)", 0},
        {"(a|b)*,c", 0, "((a | b)*, c)", 0},
        {"a,(b|(c,d)+)?", 0, "(a, (b | (c, d)+)?)", 0},
        {"(a|b)|c", 0, "((a | b) | c)", 0},
        {"a|", 0, "(a)", 0},
        {"a|b,c", 4, ",", 4},
        {"a b", 4, "b", 3},
        {"a,#PCDATA", 14, "#PCDATA", 3},
        {"(#PCDATA)", 14, "#PCDATA", 2},
        {"#PCDATA,(a)", 15, "(", 9},
        {"#PCDATA*", 14, "#PCDATA*", 1},
        {"1a", 15, "1", 1},
        {"a$", 14, "$", 2},
        {"a*b", 14, "a*b", 1},
        {"a||b", 14, "", 3},
        {"a| ", 16, "", 2},
        {"()", 14, "()", 1},
        {"a,()", 14, "()", 3},
        {"", 14, "()", 0},
        {"a,(b", 11, ")", 4},
    };
    // Parse is const and is called for all rows on this one object, so what it needs during a run
    // cannot be left in plain members.
    const TOJSaxContentParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Parse builds its nodes below the root it is given, so each model gets a new one.
        TOJElementContentNode root;
        const TOJDTDParseResult r = parser.Parse(QString::fromUtf8(c.model), root);
        EXPECT_EQ(r.Result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(root.ToText(), c.textOrError);
            // textOrError has two meanings, so the checks of the error fields below must not run
            // for a model that was accepted.
            continue;
        }
        EXPECT_EQ(r.ErrorText, c.textOrError);
        EXPECT_EQ(r.Line, 0);
        EXPECT_EQ(r.Column, c.column);
    }
}

TEST(DtdContentParser, TreeShape)
{
    TOJElementContentNode root;
    ASSERT_EQ(TOJSaxContentParser().Parse(u"a?,(b|c)+", root).Result, 0);
    // The root stands for the outermost group itself: it carries the separator and has a? and
    // (b|c)+ as its direct children.
    EXPECT_EQ(root.Separator, u',');
    ASSERT_EQ(root.Count(), 2);
    EXPECT_EQ(root.Child(0)->Name(), "a");
    EXPECT_EQ(root.Child(0)->Occurrence, eoOptional);
    const TOJElementContentNode* group = root.Child(1);
    // A group is a node without a name; its content lies in its children and its + in its own
    // occurrence.
    EXPECT_EQ(group->Name(), "");
    EXPECT_EQ(group->Occurrence, eoOneOrMore);
    EXPECT_EQ(group->Separator, u'|');
    ASSERT_EQ(group->Count(), 2);
    EXPECT_EQ(group->Child(1)->Name(), "c");

    // A root given with a separator of its own must agree with the text.
    TOJElementContentNode fixed;
    // Setting the separator beforehand fixes it, so the first comma is already an error, although
    // a,b would be fine for a fresh root.
    fixed.Separator = u'|';
    const TOJDTDParseResult r = TOJSaxContentParser().Parse(u"a,b", fixed);
    EXPECT_EQ(r.Result, 4);
    EXPECT_EQ(r.ExpectedChar, u'|');
    // "#PCDATA" only at depth 0.
    TOJElementContentNode nested;
    EXPECT_EQ(TOJSaxContentParser().Parse(u"#PCDATA", nested, 1).Result, 14);
}

TEST(DtdContentParser, DeepNestingNeedsNoStack)
{
    constexpr int kDepth = 100000;
    // Depth is what the parser must carry without recursion: one frame for each opening
    // parenthesis would overflow the stack here.
    const QString model = QString(kDepth, u'(') + u'a' + QString(kDepth, u')');
    TOJElementContentNode root;
    ASSERT_EQ(TOJSaxContentParser().Parse(model, root).Result, 0);
    // The kDepth groups and the root each write a pair around the single a. With a depth of 1 the
    // text is ((a)), 5 characters, which is 2 + 3.
    EXPECT_EQ(root.ToText().size(), qsizetype(kDepth) * 2 + 3);
    // Unclosed, the same depth ends in an error.
    TOJElementContentNode broken;
    // The text ends while groups are open, so a closing parenthesis is missing and the result is
    // 11, as for a,(b in the table above.
    EXPECT_EQ(TOJSaxContentParser().Parse(QString(kDepth, u'(') + u'a', broken).Result, 11);
}

// The reader inside the SAX parser: numbered errors placed in the document.
TEST(DtdParser, ErrorsThroughTheSaxParser)
{
    // The same damage as in the tables above, seen from a document. Each reader result turns into
    // a numbered error: 4 into -1509, 11 into -1040, 14 into -1505, 24 into -1014.
    struct Case {
        const char* document;
        int code;
        int line;
        // On the DOCTYPE line the text before the subset is added: the bracket is the 13th
        // character, so the reader's column 2 becomes 15. On later lines the reader's column
        // stands as it is.
        int column;
        const char* message;
    } const cases[] = {
        {"<!DOCTYPE r [\n<!ELEMENT r (a|b,c)>\n]><r/>", -1509, 2, 17, "Invalid character found in DTD."},
        {"<!DOCTYPE r [<!NOTATION n SYSTEM 'n'>]><r/>", -1512, 1, 15, "Declaration has an invalid name."},
        {"<!DOCTYPE r [<!ENTITY % p 'x'>]><r/>", -1505, 1, 23, "Invalid element name in DTD."},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x'>]><r/>", -1514, 1, 25, "External ID is invalid."},
        {"<!DOCTYPE r [\r\n  <!ELEMENT r #PCDATA>]><r/>", -1513, 2, 15, "Content model is invalid."},
        {"<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT r ANY>]><r/>", -1518, 1, 40, "Element 'r' already defined."},
        {"<!DOCTYPE r [<!-- a--b -->]><r/>", -1014, 1, 20, "Comment blocks can not contain '--'."},
        {"<!DOCTYPE r [<!ELEMENT r (a]><r/>", -1040, 1, 27, "The character ')' was expected."},
        {"<!DOCTYPE r [<r/>]><r/>", -1511, 1, 15, "An XML element is not allowed inside a DTD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        TOJUniSaxParser sax;
        sax.SetDTDParser(std::make_unique<TOJSaxDTDParser>());
        // The row with -1518 needs this option; without it a repeated element declaration is no
        // error.
        sax.SetErrorOptions({sxDuplicateDTDElement});
        EXPECT_FALSE(sax.ParseDocument(QString::fromUtf8(c.document)));
        EXPECT_EQ(sax.LastError(), c.code);
        EXPECT_EQ(sax.ErrorLine(), c.line);
        EXPECT_EQ(sax.ErrorColumn(), c.column);
        // The message is asked for after the run because it takes in details of the failure, such
        // as the element name r or the missing parenthesis.
        EXPECT_EQ(sax.GetErrorMessage(c.code), c.message);
    }

    // Declarations come out as the SAX parser's DTD events.
    TOJUniSaxParser sax;
    sax.SetDTDParser(std::make_unique<TOJSaxDTDParser>());
    QStringList seen;
    sax.OnDTDElement = [&](TOJComponent&, const QString& n, const QString&, int t, int, int, int, bool&) {
        seen << QStringLiteral("%1 %2").arg(n).arg(t);
    };
    sax.OnDTDEntity = [&](TOJComponent&, const QString& n, const QString& v, QChar, int, int, bool&) {
        seen << n + "=" + v;
    };
    // The whole document has to pass as well: the events must arrive without ending the parse.
    EXPECT_TRUE(sax.ParseDocument("<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'v'>]><r/>"));
    EXPECT_EQ(seen, (QStringList{"r 1", "e=v"}));
}

// A parser made without any set-up reads internal subsets: a damaged
// declaration is an error and declarations come out as its events.
TEST(DtdParser, EveryParserReadsSubsetsFromTheStart)
{
    TOJUniSaxParser bad;
    // The document of the -1511 row above, here without a call of SetDTDParser, gives the same
    // code.
    EXPECT_FALSE(bad.ParseDocument("<!DOCTYPE r [<r/>]><r/>"));
    EXPECT_EQ(bad.LastError(), -1511);

    TOJUniSaxParser sax;
    QStringList seen;
    sax.OnDTDElement = [&](TOJComponent&, const QString& n, const QString&, int, int, int, int, bool&) {
        seen << n;
    };
    EXPECT_TRUE(sax.ParseDocument("<!DOCTYPE r [<!ELEMENT r ANY>]><r/>"));
    EXPECT_EQ(seen, QStringList{"r"});
}

// Damaged subsets end in a result, never a crash or a hang: every text made
// by cutting, repeating and flipping pieces of good subsets is read through,
// and the place of an error lies inside the text.
TEST(DtdParser, DamagedSubsetsFuzz)
{
    const QStringList seeds = {
        "<!ELEMENT doc (a|b)*><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>",
        "<!ATTLIST doc x CDATA #IMPLIED y (p | q) 'p' z CDATA #FIXED \"v\">",
        "<!ENTITY e \"val\"><!ENTITY f 'x'>\n<!-- comment -->",
        "<!ELEMENT m (#PCDATA|a|b)*>\r\n<!ELEMENT s (a,(b|c)+,d?)>",
    };
    // Mostly characters that mean something in a declaration, so that a flip changes the
    // structure; the last one is a letter outside Latin script.
    const QString alphabet = QStringLiteral("<>!()|,*+?#'\" \n-[]%&;aZ1\u0416");
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing round comes back on the next run.
    std::mt19937 rng(20240517);
    // One reader serves all rounds, so anything a broken run left behind would show up in a later
    // one.
    TOJSaxDTDParser reader;
    reader.ErrorOptions = 1u << sxDuplicateDTDElement;
    int errors = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text = seeds[int(rng() % seeds.size())];
        const int edits = 1 + int(rng() % 4);
        // An edit can leave the text empty, and the modulo by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const int at = int(rng() % uint32_t(text.size()));
            // One of four edits: overwrite a character, remove up to five, cut off the rest, or
            // repeat up to seven characters in place.
            switch (rng() % 4) {
            case 0: text[at] = alphabet[int(rng() % uint32_t(alphabet.size()))]; break;
            case 1: text.remove(at, 1 + int(rng() % 5)); break;
            case 2: text.truncate(at); break;
            default: text.insert(at, text.mid(at, int(rng() % 8))); break;
            }
        }
        const TOJDTDParseResult r = reader.Parse(text);
        ASSERT_GE(r.Result, 0) << text.toStdString();
        ASSERT_LE(r.Result, 24) << text.toStdString();
        // No handler is hooked to this reader, so a stop by a handler cannot occur.
        ASSERT_NE(r.Result, 1);
        if (r.Result == 0)
            continue;
        ++errors;
        ASSERT_GE(r.Line, 0);
        // An upper bound and not the exact number of lines, since a carriage return with its line
        // feed is counted twice here but makes one break.
        ASSERT_LE(r.Line, text.count(u'\n') + text.count(u'\r'));
        ASSERT_GE(r.Column, 0);
        ASSERT_LE(r.Column, text.size());

        // The same text as a document's subset: a numbered error, or none.
        TOJUniSaxParser sax;
        sax.SetDTDParser(std::make_unique<TOJSaxDTDParser>());
        // A closing bracket in the damaged text may end the subset early and leave a different,
        // possibly good one. Without a bracket the document has to fail, as the reader has just
        // refused this text.
        if (!text.contains(u']')) {
            EXPECT_FALSE(sax.ParseDocument("<!DOCTYPE doc [" + text + "]><doc/>"));
        }
    }
    // Guards the test itself: if the edits became too mild, most rounds would take the early
    // continue and the checks on errors would hardly run.
    EXPECT_GT(errors, 1000) << "the edits do damage most subsets";
}

} // namespace
} // namespace vz::xml
