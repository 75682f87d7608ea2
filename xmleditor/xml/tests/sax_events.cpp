// Event traces of small documents, compared with the traces they must give.
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/xml/tests/trace.h"

#include <gtest/gtest.h>

using namespace vz::xml;
using vz::xml::test::Trace;

namespace {

struct ScanResult {
    bool ok = false;
    QStringList lines;
};

// Each call uses its own parser and trace, so cases cannot influence each other. The options and
// the hooks must be in place before ParseDocument, because the events are delivered during that
// call.
ScanResult Scan(const QString& text, bool positions = true, TOJSaxErrorOptions options = {}, bool ignoreWhite = false)
{
    TOJUniSaxParser p;
    p.SetErrorOptions(options);
    p.SetIgnoreWhiteSpaces(ignoreWhite);
    Trace t;
    t.Positions = positions;
    t.Hook(p);
    ScanResult r;
    r.ok = p.ParseDocument(text);
    r.lines = t.Lines;
    return r;
}

// Compares with positions. The whole trace is printed on a mismatch, as the first differing line
// alone seldom shows where the scan went astray.
void ExpectTrace(const QString& text, const QStringList& expected, bool ok = true)
{
    const ScanResult r = Scan(text);
    EXPECT_EQ(r.ok, ok) << text.toStdString();
    EXPECT_EQ(r.lines, expected) << text.toStdString() << "\n got: " << r.lines.join(" | ").toStdString();
}

} // namespace

TEST(SaxEvents, OrderAndPositionsOfAFullDocument)
{
    // Positions differ by event. A start tag is placed at its "<" (column 22), an attribute at the
    // opening quote of its value (27), character data at the ">" before it (30), "b" as an empty
    // element at its "/" (34) and an end tag at its ">" (39). The instruction is placed at the
    // first character of its data.
    ExpectTrace(R"(<?xml version="1.0"?><a x="1">t<b/></a>)",
                {"startdoc", R"(pi:xml|version="1.0"@1:7)", "start:a@1:22", R"(attr:x=1"@1:27)", "chars:t@1:30",
                 "start:b@1:32", "end:b@1:34", "chars:@1:35", "end:a@1:39", "enddoc"});
}

TEST(SaxEvents, Traces)
{
    struct Case {
        const char* name;
        QString text;
        // Inside the root a "chars" line precedes each piece of markup, even when there is no text
        // between two tags; outside the root there is none. A CDATA section gives two lines, one
        // at its "<" and one with the text at its final ">". An instruction loses the white space
        // before its data but keeps what follows it. The document type gives "dtdstart" with a
        // subset and "dtdfile" without one.
        QStringList trace;
    } const cases[] = {
        {"empty element with white space before />, then another", "<r><a /><b/></r>",
         {"startdoc", "start:r@1:1", "chars:@1:3", "start:a@1:4", "end:a@1:8", "chars:@1:8", "start:b@1:9",
          "end:b@1:11", "chars:@1:12", "end:r@1:16", "enddoc"}},
        {"attributes without white space between them", R"(<a x1="1"x-y='2' x.z="3"/>)",
         {"startdoc", "start:a@1:1", R"(attr:x1=1"@1:7)", "attr:x-y=2'@1:14", R"(attr:x.z=3"@1:22)", "end:a@1:26",
          "enddoc"}},
        {"white space around = and inside the tag", "<a  x = \"v\"  >z</a >",
         {"startdoc", "start:a@1:1", R"(attr:x=v"@1:9)", "chars:z@1:14", "end:a@1:20", "enddoc"}},
        {"values keep < & and line ends", "<a v=\"<&\r\nq\"/>",
         {"startdoc", "start:a@1:1", "attr:v=<&\r\nq\"@1:6", "end:a@2:4", "enddoc"}},
        {"comment, CDATA and instruction inside the root", "<r><!-- c --><![CDATA[<x>]]><?pi  data ?></r>",
         {"startdoc", "start:r@1:1", "chars:@1:3", "comment: c @1:7", "chars:@1:13", "cdata<:@1:14",
          "cdata>:<x>@1:28", "chars:@1:28", "pi:pi|data @1:35", "chars:@1:41", "end:r@1:45", "enddoc"}},
        {"comment and instruction at document level", "<!--a--><?t?><r/><!--z-->",
         {"startdoc", "comment:a@1:4", "pi:t|@1:11", "start:r@1:14", "end:r@1:16", "comment:z@1:21", "enddoc"}},
        {"CDATA before the root is allowed", "<![CDATA[x]]><r/>",
         {"startdoc", "cdata<:@1:1", "cdata>:x@1:13", "start:r@1:14", "end:r@1:16", "enddoc"}},
        {"empty comment", "<r><!----></r>",
         {"startdoc", "start:r@1:1", "chars:@1:3", "comment:@1:7", "chars:@1:10", "end:r@1:14", "enddoc"}},
        {"a comment may start with one dash", "<r><!---x--></r>",
         {"startdoc", "start:r@1:1", "chars:@1:3", "comment:-x@1:7", "chars:@1:12", "end:r@1:16", "enddoc"}},
        {"instruction whose target is followed by ?> after white space", "<?pi ?><r/>",
         {"startdoc", "pi:pi|@1:6", "start:r@1:8", "end:r@1:10", "enddoc"}},
        {"doctype without subset", "<!DOCTYPE r><r/>",
         {"startdoc", "dtdfile:r||@1:9", "dtdend:r@1:12", "start:r@1:13", "end:r@1:15", "enddoc"}},
        {"doctype with one-character name x", "<!DOCTYPE x><x/>",
         {"startdoc", "dtdfile:x||@1:9", "dtdend:x@1:12", "start:x@1:13", "end:x@1:15", "enddoc"}},
        {"doctype public and system", "<!DOCTYPE r PUBLIC \"p\" \"s\"><r/>",
         {"startdoc", "dtdfile:r|p|s@1:9", "dtdend:r@1:27", "start:r@1:28", "end:r@1:30", "enddoc"}},
        {"doctype with subset, read unparsed", "<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\n<r/>",
         {"startdoc", "dtdstart:r||@1:9", "dtdend:r@3:2", "start:r@4:1", "end:r@4:3", "enddoc"}},
        {"nested elements over LF lines", "<a>\n <b>x</b>\n</a>\n",
         {"startdoc", "start:a@1:1", "chars:\n @1:3", "start:b@2:2", "chars:x@2:4", "end:b@2:9", "chars:\n@2:9",
          "end:a@3:4", "enddoc"}},
        {"CR LF lines", "<a>\r\n<b/>\r\n</a>",
         {"startdoc", "start:a@1:1", "chars:\r\n@1:3", "start:b@2:1", "end:b@2:3", "chars:\r\n@2:4", "end:a@3:4",
          "enddoc"}},
        {"CR alone ends a line too", "<a>\r<b/></a>",
         {"startdoc", "start:a@1:1", "chars:\r@1:3", "start:b@2:1", "end:b@2:3", "chars:@2:4", "end:a@2:8",
          "enddoc"}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to failure messages, since the documents look much alike.
        SCOPED_TRACE(c.name);
        const ScanResult r = Scan(c.text);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lines, c.trace) << "got: " << r.lines.join(" | ").toStdString();
    }
}

TEST(SaxEvents, LongCharacterDataIsOneEvent)
{
    // The lengths lie on both sides of 100 characters, where the scanner begins to take text as
    // one long run. The switch must neither split the text into two events nor lose a character.
    for (int length : {98, 99, 100, 101, 150, 5000}) {
        const QString text(length, u'x');
        const ScanResult r = Scan("<a>" + text + "<b/>" + text + "</a>", false);
        ASSERT_TRUE(r.ok) << length;
        EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", "chars:" + text, "start:b", "end:b", "chars:" + text,
                                        "end:a", "enddoc"}))
            << length;
    }
}

TEST(SaxEvents, LongCharacterDataKeepsLinePositions)
{
    // The run taken in one step still counts its line ends.
    QString text;
    for (int i = 0; i < 30; ++i)
        text += "line of text\n";
    TOJUniSaxParser p;
    Trace t;
    t.Hook(p);
    ASSERT_TRUE(p.ParseDocument("<a>" + text + "<b/></a>"));
    EXPECT_TRUE(t.Lines.contains("start:b@31:1")) << t.Lines.join(" | ").toStdString();
}

TEST(SaxEvents, ReferencesAreReportedAsWritten)
{
    // Both settings must give the same trace: the check can refuse a document, but it does not
    // replace references by the characters they stand for.
    for (TOJSaxErrorOptions options : {TOJSaxErrorOptions{}, TOJSaxErrorOptions{sxCheckEscapes}}) {
        const ScanResult r = Scan(R"(<a v="&lt;&#x41;">&#x41;&#65;&amp;</a>)", false, options);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", R"(attr:v=&lt;&#x41;")", "chars:&#x41;&#65;&amp;",
                                        "end:a", "enddoc"}));
    }
    // Without the check, nothing looks at references at all.
    for (const char* doc : {"<a>x &nbsp; y</a>", "<a>&#70000;</a>", "<a>a & b</a>", "<a v=\"&\"/>"}) {
        // With sxCheckEscapes set, references like the first three are errors: &nbsp; gives -1010,
        // &#70000; gives -1034 and a bare "&" gives -1022.
        const ScanResult r = Scan(doc, false);
        EXPECT_TRUE(r.ok) << doc;
    }
}

TEST(SaxEvents, IgnoreWhiteSpaces)
{
    ScanResult r = Scan("<a>   x</a>", false, {}, true);
    EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", "chars:x", "end:a", "enddoc"}));
    // Text made of white space alone still gives its event, with an empty string, so handlers see
    // the same sequence of events with either setting.
    r = Scan("<a>   </a>", false, {}, true);
    EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", "chars:", "end:a", "enddoc"}));
    r = Scan("<a> x </a>", false, {}, true); // only leading white space goes
    EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", "chars:x ", "end:a", "enddoc"}));
    r = Scan("<a>   x</a>", false, {}, false);
    EXPECT_EQ(r.lines, (QStringList{"startdoc", "start:a", "chars:   x", "end:a", "enddoc"}));
}

TEST(SaxEvents, HandlerStopsTheScan)
{
    // The document below contains every event named here, so each stop is reached and the trace
    // must end with the event that asked for it.
    for (const char* event : {"start", "attr", "chars", "end", "pi", "comment", "cdata<", "cdata>", "dtdfile",
                              "dtdend", "startdoc"}) {
        TOJUniSaxParser p;
        Trace t;
        t.Positions = false;
        t.StopAt = event;
        t.Hook(p);
        const bool ok = p.ParseDocument("<!DOCTYPE r><?pi?><r a=\"1\">x<!--c--><![CDATA[d]]></r>");
        EXPECT_FALSE(ok) << event;
        // The return value is false for a stop and for an error alike; LastError at 0 tells them
        // apart.
        EXPECT_EQ(p.LastError(), 0) << event;
        ASSERT_FALSE(t.Lines.isEmpty());
        EXPECT_TRUE(t.Lines.last().startsWith(event)) << event << ": " << t.Lines.join(" | ").toStdString();
        EXPECT_FALSE(t.Lines.contains("enddoc")) << event;
        EXPECT_FALSE(p.IsParsing());
        EXPECT_EQ(p.CurrentToken(), skDocument);
    }
}

TEST(SaxEvents, TokenChangesAreReported)
{
    TOJUniSaxParser p;
    QStringList changes;
    p.OnTokenChange = [&](TOJComponent&, int, int, TOJSxTokenKind released, TOJSxTokenKind entered,
                          const QString& text, const QString&, bool&) {
        // Written as released>entered:text, with the token kinds as numbers.
        changes << QStringLiteral("%1>%2:%3").arg(int(released)).arg(int(entered)).arg(text);
    };
    ASSERT_TRUE(p.ParseDocument(R"(<a x="1">t</a>)"));
    // Each change releases the kind that the one before it entered, and the chain ends at 8, the
    // kind it started from. A missed change would show as a gap between two neighbours.
    EXPECT_EQ(changes, (QStringList{"8>0:", "0>1:a", "1>2:x", "2>5:1", "5>0:t", "0>8:a"}));

    // A handler that answers false ends the scan without an error.
    p.OnTokenChange = [](TOJComponent&, int, int, TOJSxTokenKind, TOJSxTokenKind entered, const QString&,
                         const QString&, bool& cc) { cc = entered != skAttribute; };
    // The scan runs until the attribute x is entered; the changes before it leave the flag true.
    EXPECT_FALSE(p.ParseDocument(R"(<a x="1">t</a>)"));
    EXPECT_EQ(p.LastError(), 0);
}

TEST(SaxEvents, DoctypeKinds)
{
    struct Case {
        const char* text;
        int kind;
    } const cases[] = {
        {"<r/>", 0},
        {"<!DOCTYPE r><r/>", 1},
        {"<!DOCTYPE r PUBLIC \"p\"><r/>", 1},
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", 2},
        {"<!DOCTYPE r PUBLIC 'p' 's'><r/>", 2},
        {"<!DOCTYPE r [ ]><r/>", 1},
    };
    // One parser serves all cases, so the kind must be worked out anew for each document: it has
    // to fall back from 2 to 1 in the last one. Kind 2 needs a system identifier; a public one
    // alone or an internal subset gives 1, and no document type gives 0.
    TOJUniSaxParser p;
    for (const auto& c : cases) {
        EXPECT_TRUE(p.ParseDocument(c.text)) << c.text;
        EXPECT_EQ(p.DTDKind(), c.kind) << c.text;
    }
}

TEST(SaxEvents, StateAfterSuccessAndFailure)
{
    TOJUniSaxParser p;
    // After a failure the path, the current element and the depth keep the state at the point of
    // the error, so a caller can see what was open. Just the token kind goes back to skDocument.
    ASSERT_FALSE(p.ParseDocument("<a><b>"));
    EXPECT_EQ(p.Path(), "\\a\\b");
    EXPECT_EQ(p.CurrentElement(), "b");
    EXPECT_EQ(p.Depth(), 2);
    EXPECT_EQ(p.ErrorLine(), 1);
    EXPECT_EQ(p.ErrorColumn(), 6);
    EXPECT_EQ(p.CurrentToken(), skDocument);

    // A successful parse on the same object clears what the failed one left behind. The error line
    // is then -1, which no real line can be.
    ASSERT_TRUE(p.ParseDocument("<a><b/></a>"));
    EXPECT_EQ(p.Path(), "");
    EXPECT_EQ(p.CurrentElement(), "");
    EXPECT_EQ(p.RootElement(), "");
    EXPECT_EQ(p.Depth(), 0);
    EXPECT_EQ(p.LastError(), 0);
    EXPECT_EQ(p.ErrorLine(), -1);
    // The duration varies from run to run and may well be 0 for so small a document, so a lower
    // bound is all that can be checked.
    EXPECT_GE(p.ParseTime(), 0);
}
