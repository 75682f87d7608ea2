// Inputs that are not XML at all, broken documents and extreme nesting:
// every scan ends, with an error where the text is not well-formed, and
// never crashes (the sanitizers watch every read). Fixed seeds keep runs
// repeatable.
#include "xmleditor/xml/saxparser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace vz::xml;

namespace {

// Options a scan runs with; the fuzz loops go through all of them.
struct Setup {
    bool checkEscapes;
    bool ignoreWhite;
    bool raise;
    bool pathInfo;
};

const Setup kSetups[] = {
    {false, false, false, false},
    {true, false, false, true},
    {false, true, true, false},
    {true, true, true, true},
};

int CountLines(const QString& text)
{
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\r' || (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')))
            ++lines;
    return lines;
}

// Scans Text under Setup and checks what any outcome must satisfy.
// Returns whether the document was accepted.
bool ScanChecked(const QString& text, const Setup& s)
{
    TOJUniSaxParser p;
    p.SetErrorOptions(s.checkEscapes ? TOJSaxErrorOptions{sxCheckEscapes} : TOJSaxErrorOptions{});
    p.SetIgnoreWhiteSpaces(s.ignoreWhite);
    p.SetRaiseErrors(s.raise);
    int errors = 0;
    p.OnError = [&](TOJComponent&, int, int, int, TOJSxTokenKind, TOJSxTokenKind, const QString&,
                    const QString&) { ++errors; };
    bool ok = false;
    bool raised = false;
    try {
        if (s.pathInfo) {
            auto tree = p.ParsePathInfo(text);
            EXPECT_TRUE(tree);
            ok = p.LastError() == 0 && errors == 0 && p.ErrorLine() == -1;
            if (tree && p.LastError() == 0)
                (void)tree->FindAt(1, 0);
        } else {
            ok = p.ParseDocument(text);
        }
    } catch (const EOJSaxError& e) {
        raised = true;
        EXPECT_TRUE(s.raise);
        EXPECT_EQ(e.Code(), p.LastError());
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_FALSE(p.IsParsing());
    EXPECT_EQ(p.CurrentToken(), skDocument);
    if (!ok || raised) {
        // A rejected text names an error and a place inside the text.
        EXPECT_NE(p.LastError(), 0);
        EXPECT_GE(p.ErrorLine(), 1);
        EXPECT_LE(p.ErrorLine(), CountLines(text));
        EXPECT_GE(p.ErrorColumn(), 0);
        EXPECT_LE(p.ErrorColumn(), text.size());
        EXPECT_FALSE(p.GetErrorMessage(p.LastError()).isEmpty());
    }
    if (raised)
        return false;
    if (!s.pathInfo && !ok) {
        EXPECT_GE(errors, 1);
    }
    return ok;
}

// The same text in a buffer of exactly its length, so a read past the end
// is caught by the address sanitizer.
bool ScanExact(const QString& text, const Setup& s)
{
    const qsizetype n = text.size();
    std::unique_ptr<QChar[]> buffer(new QChar[size_t(n > 0 ? n : 1)]);
    std::copy(text.begin(), text.end(), buffer.get());
    return ScanChecked(QString::fromRawData(buffer.get(), n), s);
}

const char* const kPieces[] = {
    "<", ">", "/", "</", "/>", "<a", "<b", "</a>", "</b>", "a", " ", "\n", "\r\n", "\r", "\t", "=", "\"", "'",
    "x=\"1\"", "<!--", "--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<?xml version=\"1.0\"?>", "<?pi ", "<!DOCTYPE r",
    "[", "]", "<!", "&", ";", "&amp;", "&#x41;", "&#70000;", "&#", "SYSTEM \"s\"", "PUBLIC", "\xc3\xa9", "\xd0\x96",
    "-", ":", ".", "1", "#", "?",
};

QString RandomText(std::mt19937& rng)
{
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<int> mode(0, 9);
    std::uniform_int_distribution<int> piece(0, int(std::size(kPieces)) - 1);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    QString s;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        if (mode(rng) < 8)
            s += QString::fromUtf8(kPieces[piece(rng)]);
        else
            s += QChar(char16_t(unit(rng))); // any code unit: NUL, lone surrogates, ...
    }
    return s;
}

// Documents that are well-formed and end with the root element's end.
const char* const kValid[] = {
    "<r/>",
    "<r a=\"1\" b='2'>text<c/>more</r>",
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- head -->\r\n<r>\r\n <a x=\"&amp;\">&#65;</a>\r\n</r>",
    "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r><![CDATA[ <x> ]]><?pi data?></r>",
    "<!DOCTYPE r [ <!ELEMENT r ANY> ]><r>\n\t<a/>\n\t<b >x</b >\n</r>",
    "<r xmlns:n=\"u\"><n:a n:b=\"v\"/>\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5</r>",
    "<r>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaa<b/></r>",
};

} // namespace

TEST(SaxFuzz, RandomInputEndsCleanly)
{
    std::mt19937 rng(20240613);
    for (int i = 0; i < 4000; ++i) {
        const QString text = RandomText(rng);
        ScanExact(text, kSetups[i % std::size(kSetups)]);
        if (HasFailure()) {
            ADD_FAILURE() << "input #" << i << ": " << text.toStdString();
            return;
        }
    }
}

TEST(SaxFuzz, BinaryBytesAreRejected)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 400);
    for (int i = 0; i < 800; ++i) {
        QByteArray bytes;
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            bytes += char(byte(rng));
        // Binary data never starts a root element by chance here.
        bytes[0] = char(0x01);
        const QString asLatin1 = QString::fromLatin1(bytes);
        const QString asUtf8 = QString::fromUtf8(bytes);
        EXPECT_FALSE(ScanExact(asLatin1, kSetups[i % std::size(kSetups)]));
        EXPECT_FALSE(ScanExact(asUtf8, kSetups[(i + 1) % std::size(kSetups)]));
        if (HasFailure())
            return;
    }
}

TEST(SaxFuzz, EveryTruncatedPrefixIsRejected)
{
    for (const char* doc : kValid) {
        const QString text = QString::fromUtf8(doc);
        for (const auto& s : kSetups)
            ASSERT_TRUE(ScanExact(text, s)) << doc;
        for (qsizetype cut = 0; cut < text.size(); ++cut) {
            const QString prefix = text.left(cut);
            for (const auto& s : kSetups)
                EXPECT_FALSE(ScanExact(prefix, s)) << prefix.toStdString();
            if (HasFailure())
                return;
        }
    }
}

TEST(SaxFuzz, MutatedDocumentsEndCleanly)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::uniform_int_distribution<int> op(0, 3);
    std::uniform_int_distribution<int> ascii(0, 127);
    int round = 0;
    for (const char* doc : kValid) {
        const QString original = QString::fromUtf8(doc);
        for (int i = 0; i < 300; ++i, ++round) {
            QString text = original;
            const int edits = 1 + i % 4;
            for (int e = 0; e < edits && !text.isEmpty(); ++e) {
                std::uniform_int_distribution<qsizetype> at(0, text.size() - 1);
                const qsizetype k = at(rng);
                switch (op(rng)) {
                case 0: text[k] = QChar(char16_t(unit(rng))); break;              // flip to any unit
                case 1: text[k] = QChar(char16_t(ascii(rng))); break;             // flip to ASCII
                case 2: text.remove(k, 1 + k % 3); break;                          // drop a few
                case 3: text.insert(k, text.mid(at(rng), 1 + k % 7)); break;      // duplicate a slice
                }
            }
            ScanExact(text, kSetups[round % std::size(kSetups)]);
            if (HasFailure()) {
                ADD_FAILURE() << "mutant: " << text.toStdString();
                return;
            }
        }
    }
}

TEST(SaxFuzz, VeryDeepNesting)
{
    const int depth = 100000;
    const QString open = QString("<a>").repeated(depth);
    const QString close = QString("</a>").repeated(depth);

    TOJUniSaxParser p;
    int starts = 0;
    p.OnStartElement = [&](TOJComponent&, const QString&, int, int, bool&) { ++starts; };
    EXPECT_TRUE(p.ParseDocument(open + close));
    EXPECT_EQ(starts, depth);

    // The span tree of a deep document is built, searched and freed
    // without recursion.
    auto tree = p.ParsePathInfo("<r>\n" + open + "x" + close + "\n</r>");
    ASSERT_TRUE(tree);
    EXPECT_EQ(p.LastError(), 0);
    const TOJPathInfo* inner = tree->FindAt(2, 3 * depth);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Depth(), depth);
    tree.reset();

    // Unclosed: the error lists every open element.
    EXPECT_FALSE(p.ParseDocument(open));
    EXPECT_EQ(p.LastError(), -1012);
    EXPECT_EQ(p.Depth(), depth);
    const QString message = p.GetErrorMessage(-1012);
    EXPECT_TRUE(message.startsWith("Document ended without closing the given tags: a, a, a"));
    EXPECT_EQ(message.count(", "), depth - 1);

    // Unclosed under RaiseErrors, with the span tree being filled.
    p.SetRaiseErrors(true);
    EXPECT_THROW(p.ParsePathInfo(open + QString("</a>").repeated(depth - 1) + "</b>"), EOJSaxError);
    EXPECT_EQ(p.LastError(), -1007);
}

TEST(SaxFuzz, ManyAttributesAndLongTokens)
{
    QString tag = "<r";
    for (int i = 0; i < 20000; ++i)
        tag += QStringLiteral(" a%1=\"%1\"").arg(i);
    TOJUniSaxParser p;
    int attributes = 0;
    p.OnAttribute = [&](TOJComponent&, const QString&, const QString&, QChar, int, int, bool&) { ++attributes; };
    EXPECT_TRUE(p.ParseDocument(tag + "/>"));
    EXPECT_EQ(attributes, 20000);
    EXPECT_FALSE(p.ParseDocument(tag + " a19999=\"dup\"/>"));
    EXPECT_EQ(p.LastError(), -1021);

    // Long names, values, comments and text.
    const QString big(200000, u'n');
    EXPECT_TRUE(p.ParseDocument("<" + big + " v=\"" + big + "\"><!--" + big + "-->" + big + "</" + big + ">"));
    EXPECT_FALSE(p.ParseDocument("<!" + big));
    EXPECT_FALSE(p.ParseDocument("<r><!-" + big));
}
