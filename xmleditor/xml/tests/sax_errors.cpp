// Malformed documents: each stops the scan with its error code at its line
// and column; with RaiseErrors the exception carries the formatted message.
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/xml/tests/trace.h"

#include <gtest/gtest.h>

using namespace vz::xml;

namespace {

// One row of a table. Lines and columns count from 1 here, unlike the spans of ParsePathInfo;
// column 0 appears for an empty text, where no character has been read.
struct Malformed {
    const char* text;
    int code;
    int line;
    int column;
    // Null leaves the value unchecked. An empty string would be compared and would demand an empty
    // value.
    const char* value = nullptr; // the error's value, when checked
};

// Runs each row on a fresh parser, so that no state carries over from one error to the next. The
// code and the place are checked twice, as OnError receives them and as the parser keeps them
// after the call.
void CheckTable(std::initializer_list<Malformed> cases, TOJSaxErrorOptions options = {})
{
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        TOJUniSaxParser p;
        p.SetErrorOptions(options);
        // The checks inside the handler do nothing if it is not called, so the calls are counted:
        // exactly one error for each document.
        int events = 0;
        QString value;
        p.OnError = [&](TOJComponent&, int code, int line, int column, TOJSxTokenKind, TOJSxTokenKind,
                        const QString& v, const QString&) {
            ++events;
            value = v;
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(line, c.line);
            EXPECT_EQ(column, c.column);
        };
        EXPECT_FALSE(p.ParseDocument(text));
        EXPECT_EQ(events, 1);
        EXPECT_EQ(p.LastError(), c.code);
        EXPECT_EQ(p.ErrorLine(), c.line);
        EXPECT_EQ(p.ErrorColumn(), c.column);
        // Without this guard a null value would turn into an empty QString, and the row would
        // demand an empty value.
        if (c.value) {
            EXPECT_EQ(value, QString::fromUtf8(c.value));
        }
        EXPECT_FALSE(p.IsParsing());
    }
}

} // namespace

TEST(SaxErrors, Structure)
{
    // The place is where the scanner notices the error, which may be after the faulty name: in
    // "<a><b></a>" the wrong end tag is reported at its ">" in column 10. In the row with white
    // space only, CR LF counts as one line end and the tab and the space after it give column 2.
    // For -1012 the value lists the open tags from the outermost inwards.
    CheckTable({
        {"", -1017, 1, 0},
        {" \r\n\t ", -1017, 2, 2},
        {"x<r/>", -1015, 1, 1, "x"},
        {"<r/>x", -1015, 1, 5, "x"},
        {"< r/>", -1009, 1, 2},
        {"<a>", -1012, 1, 3, "a"},
        {"<a><b>", -1012, 1, 6, "a, b"},
        {"<a><b></a>", -1007, 1, 10, "a"},
        {"</a>", -1007, 1, 4, "a"},
        {"<a></b>", -1007, 1, 7, "b"},
        {"<a></a><b/>", -1011, 1, 10, "b"},
        {"<a></a><b></b>", -1011, 1, 10, "b"},
        {"<?xml version=\"1.0\"?>", -1018, 1, 21},
        {"<!-- c -->", -1018, 1, 10},
        {"<!DOCTYPE r", -1018, 1, 11},
        {"<>", -1010, 1, 2},
        {"</>", -1010, 1, 2, "/"},
        {"<a/b>", -1008, 1, 3, "ab"},
        {"<a / >", -1008, 1, 5},
        {"<a/ >", -1009, 1, 4},
        {"<r><a></a ></r >x", -1015, 1, 17},
        {"<a></a x>", -903, 1, 8, "x"},
    });
}

TEST(SaxErrors, Names)
{
    // A wrong first character and a wrong later one have separate codes: "1" gives -901 and "$"
    // gives -903 for elements. "a#b" is refused as a whole with -900 once the name has ended.
    // Columns count characters and not UTF-8 bytes, so the "/" after "café" is in column 6. A
    // duplicate attribute is noticed at the opening quote of its value: the second x="2" starts in
    // column 10 and is reported in column 12.
    CheckTable({
        {"<r><1/></r>", -901, 1, 5, "1"},
        {"<r><-a/></r>", -901, 1, 5, "-"},
        {"<r><a$b/></r>", -903, 1, 6, "$"},
        {"<a#b/>", -900, 1, 5, "a#b"},
        {"<a#b>", -900, 1, 5, "a#b"},
        {"<café/>", -900, 1, 6},
        {"<a 1x=\"1\"/>", -902, 1, 7, "1x"},
        {"<a x$y=\"1\"/>", -903, 1, 5, "$"},
        {"<a x=\"1\" x=\"2\"/>", -1021, 1, 12, "x"},
        {"<a x=\"1\" y=\"2\" x='3'></a>", -1021, 1, 18, "x"},
        {"<a x/>", -1002, 1, 4, "x/"},
        {"<a x>", -1002, 1, 4, "x>"},
        {"<a x=1/>", -1002, 1, 6, "x 1"},
        {"<a =\"1\"/>", -1020, 1, 3},
        {"<a x=\"1\" =\"2\"/>", -1020, 1, 9},
        {"<a x=\"1\"=\"2\"/>", -1020, 1, 8},
        {"<a x=\"1\"/b>", -1008, 1, 10, "1b"},
    });
}

TEST(SaxErrors, CommentsCDataAndDeclarations)
{
    // Text that is not closed is reported where it begins: "<a><!-- x</a>" gives column 8, right
    // after the "<!--". A double dash inside a comment is reported at its second dash, column 12
    // in the first row, with the text before it as the value. -1044 stands for a second document
    // type and -1045 for one inside the root.
    CheckTable({
        {"<a><!-- x -- y --></a>", -1014, 1, 12, " x "},
        {"<a><!-- x ---></a>", -1014, 1, 12},
        {"<a><!-- x</a>", -1033, 1, 8},
        {"<a><!----", -1014, 1, 9},
        {"<a><![CDATA[ x </a>", -1032, 1, 13},
        {"<a><!- x --></a>", -1013, 1, 7},
        {"<a><!ELEMENT x></a>", -1013, 1, 13},
        {"<a><! x></a>", -1009, 1, 5},
        {"<a><!></a>", -1010, 1, 6},
        {"<!DOCTYPE r><!DOCTYPE r><r/>", -1044, 1, 21, "!DOCTYPE"},
        {"<r><!DOCTYPE r></r>", -1045, 1, 12, "!DOCTYPE"},
    });
}

TEST(SaxErrors, DocumentTypeHeader)
{
    // A literal that is missing, empty or not closed gives one and the same code at the place
    // where it should start, column 20 in the PUBLIC and SYSTEM rows. With no "]" in the text the
    // error lies at the very end, column 18 for "<!DOCTYPE r [ <r/>".
    CheckTable({
        {"<!DOCTYPE><r/>", -1500, 1, 10},
        {"<!DOCTYPE 1r SYSTEM \"x\"><r/>", -1500, 1, 11},
        {"<!DOCTYPE r FOO \"x\"><r/>", -1501, 1, 13},
        {"<!DOCTYPE r PUBLIC x><r/>", -1502, 1, 20},
        {"<!DOCTYPE r PUBLIC \"\"><r/>", -1502, 1, 20},
        {"<!DOCTYPE r PUBLIC \"p><r/>", -1502, 1, 20},
        {"<!DOCTYPE r SYSTEM x><r/>", -1503, 1, 20},
        {"<!DOCTYPE r SYSTEM ''><r/>", -1503, 1, 20},
        {"<!DOCTYPE r SYSTEM \"s\"x><r/>", -1504, 1, 23},
        {"<!DOCTYPE r SYSTEM \"s\" x><r/>", -1504, 1, 24},
        {"<!DOCTYPE r PUBLIC \"p\"x><r/>", -1504, 1, 23},
        {"<!DOCTYPE r PUBLIC \"p\" 's'><r/>", -1510, 1, 24},
        {"<!DOCTYPE r\n  SYSTEM x><r/>", -1503, 2, 10},
        {"<!DOCTYPE r [ <r/>", -1040, 1, 18},
        {"<!DOCTYPE r [ ] ><r/>", -1040, 1, 15, " "},
        {"<!DOCTYPE r [ ]x<r/>", -1040, 1, 15, "x"},
        // Ending right after "]" is an error too, not a silent stop.
        {"<!DOCTYPE r [ ]", -1040, 1, 15},
    });
    TOJUniSaxParser p;
    EXPECT_FALSE(p.ParseDocument("<!DOCTYPE r [ ]"));
    EXPECT_EQ(p.GetErrorMessage(-1040), "The character '>' was expected.");
    // This document fails with the same code as the one before but misses another character.
    // GetErrorMessage fills in the character of the latest error, so the message has to be fetched
    // before the next parse.
    EXPECT_FALSE(p.ParseDocument("<!DOCTYPE r [ <r/>"));
    EXPECT_EQ(p.GetErrorMessage(-1040), "The character ']' was expected.");
}

TEST(SaxErrors, ProcessingInstructions)
{
    // Some strings are split because "?" "?>" written as one piece is the trigraph for "}".
    // Adjacent literals are joined after trigraphs have been replaced, so the pieces give the
    // intended text in any language mode.
    CheckTable({
        {"<? pi?>", -1009, 1, 3},
        {"<?" "?><r/>", -1010, 1, 3, "?" "?"},
        {"<?XML version=\"1.0\"?><r/>", -1025, 1, 7, "XML"},
        {"<?1pi?><r/>", -1025, 1, 5, "1pi"},
        {"<?pi x?y?><r/>", -1008, 1, 8},
        {"<?pi x? ><r/>", -1009, 1, 8},
        {"<?pi ?x?><r/>", -1008, 1, 7},
    });
}

TEST(SaxErrors, XmlDeclaration)
{
    // An attribute that is unknown, repeated or out of order is reported at the start of its name:
    // foo in column 21, right after version="1.0" and a space. The last row shows that line ends
    // inside the declaration count, which puts "bad" at 3:3.
    CheckTable({
        {"<?xml?><r/>", -1029, 1, 5},
        {"<?xml  ?><r/>", -1029, 1, 8},
        {"<?xml encoding=\"utf-8\"?><r/>", -1036, 1, 7},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><r/>", -1036, 1, 21},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"maybe\"?><r/>", -1035, 1, 38},
        {"<?xml version=\"1.0\" foo=\"x\"?><r/>", -1030, 1, 21},
        {"<?xml version=\"1.0\" version=\"1.0\"?><r/>", -1030, 1, 21},
        {"<?xml version?><r/>", -1030, 1, 7},
        {"<?xml version=1.0?><r/>", -1002, 1, 15},
        {"<?xml version=\"1.0?><r/>", -1002, 1, 18},
        {"<?xml  \n version=\"1.0\"\n  bad=\"x\"?><r/>", -1030, 3, 3},
    });
}

TEST(SaxErrors, DeclaredValuesThatAreRefused)
{
    // Without RaiseErrors the scan goes on; LastError tells the caller.
    struct Case {
        const char* text;
        int code;
        const char* encoding;
    } const cases[] = {
        {"<?xml version=\"1.1\"?><r/>", -1031, ""},
        {"<?xml version=\"1.0\" encoding=\"foo\"?><r/>", -1028, ""},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><?xml version=\"1.0\" encoding=\"utf-16\"?><r/>", -1026, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r/>", 0,
         "iso-8859-1"},
        {"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\" standalone=\"yes\"?><r/>", 0, "WINDOWS-1251"},
    };
    for (const auto& c : cases) {
        TOJUniSaxParser p;
        QStringList pis;
        p.OnProcessingInstruction = [&](TOJComponent&, const QString&, const QString& d, int, int, bool&) {
            pis << d;
        };
        // The return value is true even where a code is expected next, so it cannot be used to
        // detect a refused declaration.
        EXPECT_TRUE(p.ParseDocument(c.text)) << c.text;
        EXPECT_EQ(p.LastError(), c.code) << c.text;
        // The name is kept in the spelling of the declaration, and after -1026 the first encoding
        // stays in force.
        EXPECT_EQ(p.Encoding(), c.encoding) << c.text;
        // The row with -1026 is left out, because its first declaration is in order and raises its
        // own event.
        if (c.code == -1031 || c.code == -1028) {
            EXPECT_TRUE(pis.isEmpty()) << c.text; // the declaration's event is suppressed
        }
    }

    TOJUniSaxParser p;
    ASSERT_TRUE(p.ParseDocument("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r/>"));
    EXPECT_EQ(p.Version(), "1.0");
    EXPECT_TRUE(p.Standalone());
    // A document without a declaration must not inherit the version and encoding of the one before
    // it, so both are empty again after this parse.
    ASSERT_TRUE(p.ParseDocument("<r/>"));
    EXPECT_EQ(p.Version(), "");
    EXPECT_EQ(p.Encoding(), "");
    EXPECT_TRUE(p.Standalone()); // kept until a declaration says otherwise
    ASSERT_TRUE(p.ParseDocument("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><r/>"));
    EXPECT_FALSE(p.Standalone());
}

TEST(SaxErrors, References)
{
    // The errors are placed at the offending character, for a reference its "&": in "<r>x &nbsp;
    // y</r>" that is column 6. The largest number accepted is 65535, so &#70000; and &#x10000;
    // (65536) both give -1034, and so does a number too long for any integer type. The rows with
    // line feeds check that positions are right inside text and inside attribute values too.
    CheckTable(
        {
            {"<r>x &nbsp; y</r>", -1010, 1, 6},
            {"<r>&;</r>", -1010, 1, 4},
            {"<r>a &</r>", -1010, 1, 6},
            {"<r>&#70000;</r>", -1034, 1, 4},
            {"<r>&#x10000;</r>", -1034, 1, 4},
            {"<r>&#99999999999999999999;</r>", -1034, 1, 4},
            {"<r>a &amp b</r>", -1022, 1, 6},
            {"<r>a & b</r>", -1022, 1, 6},
            {"<r>a &lt</r>", -1022, 1, 6},
            {"<r>&&amp;</r>", -1023, 1, 4},
            {"<r>&#;</r>", -1023, 1, 4},
            {"<r>&#x;</r>", -1023, 1, 4},
            {"<r>&#X41;</r>", -1023, 1, 4},
            {"<r>&#12a;</r>", -1023, 1, 4},
            {"<r>&#-1;</r>", -1023, 1, 4},
            {"<r>a > b &amp;</r>", -1024, 1, 6},
            {"<r a=\"&x;\"/>", -1010, 1, 7},
            {"<r a='\"&amp;'/>", -1024, 1, 7},
            {"<r a=\"x'&amp;\"/>", -1024, 1, 8},
            {"<r a=\"&#65536;\"/>", -1034, 1, 7},
            {"<r>\n\n  &bad;</r>", -1010, 3, 3},
            {"<r>\r\n\r\n  &bad;</r>", -1010, 3, 3},
            {"<r a=\"\nx\n &bad;\"/>", -1010, 3, 2},
            {"<r><x/>\n  \t&bad;</r>", -1010, 2, 4},
        },
        {sxCheckEscapes});
}

TEST(SaxErrors, ReferencesAccepted)
{
    TOJUniSaxParser p;
    p.SetErrorOptions({sxCheckEscapes});
    // &#xFFFF; and &#65535; are the largest numbers that pass, one below the &#65536; refused in
    // the previous test.
    for (const char* doc : {"<r>&#xFFFF;&#0;&#x0041;&#65535;</r>", "<r>&amp;&lt;&gt;&apos;&quot;</r>",
                            "<r a='x\"y'/>", "<r a=\"x'y\"/>", "<r a=\"a;b\">a;b > c</r>"})
        EXPECT_TRUE(p.ParseDocument(doc)) << doc;
    // An apostrophe-delimited value with a quotation mark is refused only
    // when the value holds an "&" (the check runs only then).
    EXPECT_FALSE(p.ParseDocument("<r a='\"&amp;'/>"));
    EXPECT_EQ(p.LastError(), -1024);
}

TEST(SaxErrors, LongCharacterDataIsAlwaysChecked)
{
    // From the 100th character on the run is checked whether or not it
    // holds an "&": a ">" in it is refused.
    TOJUniSaxParser p;
    p.SetErrorOptions({sxCheckEscapes});
    // 51 characters without an "&" are short text, so the ">" passes although sxCheckEscapes is
    // set.
    EXPECT_TRUE(p.ParseDocument("<r>" + QString(50, u'x') + ">" + "</r>"));
    EXPECT_FALSE(p.ParseDocument("<r>" + QString(150, u'x') + ">" + "</r>"));
    EXPECT_EQ(p.LastError(), -1024);
    EXPECT_EQ(p.ErrorLine(), 1);
    // The start tag takes 3 columns and the filler 150, so the ">" is in column 154.
    EXPECT_EQ(p.ErrorColumn(), 154);
    // The boundary: 99 characters are short text, the 100th starts the run.
    EXPECT_TRUE(p.ParseDocument("<r>>" + QString(98, u'x') + "</r>"));
    EXPECT_FALSE(p.ParseDocument("<r>>" + QString(99, u'x') + "</r>"));
    // The ">" is the first character of the text and still gets refused: once the 100th character
    // is reached, the check covers the text from its beginning.
    EXPECT_EQ(p.ErrorColumn(), 4);
}

TEST(SaxErrors, LineFeedAloneEndsALine)
{
    // Documents written with LF, CR LF or CR line ends give the same places.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const QString text = QString("<a>%1  <b>%1</a>").arg(eol);
        TOJUniSaxParser p;
        EXPECT_FALSE(p.ParseDocument(text));
        EXPECT_EQ(p.LastError(), -1007);
        // The line end is printed in hexadecimal, since the characters themselves would be
        // invisible in a failure message.
        EXPECT_EQ(p.ErrorLine(), 3) << QByteArray(eol).toHex().toStdString();
        EXPECT_EQ(p.ErrorColumn(), 4) << QByteArray(eol).toHex().toStdString();
    }
    // A line feed after a carriage return does not count twice; one after
    // another line feed does.
    TOJUniSaxParser p;
    // The line count goes 1, then 2 at the first LF, 3 at the CR LF pair and 4 at the last LF.
    EXPECT_FALSE(p.ParseDocument("<a>\n\r\n\n</b>"));
    EXPECT_EQ(p.ErrorLine(), 4);
    EXPECT_EQ(p.ErrorColumn(), 4);
}

TEST(SaxErrors, RaisedErrorsCarryTheFormattedMessage)
{
    // Each message ends with the line and position that the parser also keeps. The row with
    // version 1.1 throws here, while the same document is read to its end when RaiseErrors is off.
    struct Case {
        QString text;
        TOJSaxErrorOptions options;
        const char* message;
    } const cases[] = {
        {"<a x=\"1\" x=\"2\"/>", {}, "Duplicate attribute. Line 1, Position 12."},
        {"<a>\n<b>", {}, "Document ended without closing the given tags: a, b. Line 2, Position 3."},
        {"<r a='\"&amp;'/>", {sxCheckEscapes}, "The character '\"' cannot be used in 'attribute value'. Line 1, Position 7."},
        {"<r>a > b &amp;</r>", {sxCheckEscapes}, "The character '>' cannot be used in 'character data'. Line 1, Position 6."},
        {"<?XML version=\"1.0\"?><r/>", {}, "The name 'xml' is reserved and must be lower case. Line 1, Position 7."},
        {"<r><a$b/></r>", {}, "Given character is not a valid for element. Line 1, Position 6."},
        {"<?xml version=\"1.1\"?><r/>", {}, "Invalid version number. Line 1, Position 21."},
        {"", {}, "Empty document. Line 1, Position 0."},
    };
    for (const auto& c : cases) {
        TOJUniSaxParser p;
        p.SetRaiseErrors(true);
        p.SetErrorOptions(c.options);
        bool ended = false;
        p.OnEndDocument = [&](TOJComponent&, bool&) { ended = true; };
        try {
            p.ParseDocument(c.text);
            // Reached when nothing was thrown. The failure is recorded without leaving the test,
            // so the checks below the catch still run.
            ADD_FAILURE() << "no exception for " << c.text.toStdString();
        } catch (const EOJSaxError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(std::string(e.what()), std::string(c.message));
            EXPECT_EQ(e.Code(), p.LastError());
            EXPECT_EQ(e.Line(), p.ErrorLine());
            EXPECT_EQ(e.Column(), p.ErrorColumn());
        }
        // An exception must not be followed by an end-of-document event, or a handler could take
        // the broken document for a complete one.
        EXPECT_FALSE(ended);
        // The parser is idle and usable after the exception.
        EXPECT_FALSE(p.IsParsing());
        EXPECT_EQ(p.CurrentToken(), skDocument);
        // Uses the same parser with RaiseErrors still on, so a state left over from the failed
        // scan would show here.
        EXPECT_TRUE(p.ParseDocument("<ok/>"));
    }
}

TEST(SaxErrors, ExceptionFromAHandlerLeavesTheParserIdle)
{
    TOJUniSaxParser p;
    p.OnStartElement = [](TOJComponent&, const QString& n, int, int, bool&) {
        if (n == "boom")
            throw std::runtime_error("handler");
    };
    // An exception that is not the parser's own passes through ParseDocument with its type
    // unchanged.
    EXPECT_THROW(p.ParseDocument("<r><boom/></r>"), std::runtime_error);
    EXPECT_FALSE(p.IsParsing());
    // Calls made during a scan are refused, so a parser that stayed marked as running after the
    // exception would refuse this document too.
    EXPECT_TRUE(p.ParseDocument("<r><fine/></r>"));
}
