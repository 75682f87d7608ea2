// The XML colouring, byte by byte: one letter per style.
#include "xmleditor/ui/edhighlight.h"

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

std::string Letters(const std::vector<uint8_t>& styles)
{
    static const char letters[] = "dbkcavisWEFNO";
    std::string out;
    for (const uint8_t s : styles)
        out += s < kXmlStyleCount ? letters[s] : '?';
    return out;
}

TEST(XmlHighlight, EachPartGetsItsStyle)
{
    struct Case {
        const char* line;
        const char* styles;
    };
    const Case cases[] = {
        {"<tag attribute=\"value\">", "bkkkdaaaaaaaaaavvvvvvvb"},
        {"<e a='x&amp;y'/>", "bkdaavvsssssvvkb"},
        {"</tag>", "bkkkkb"},
        {"<?xml-pi a=\"v\"?>", "biiiiiiiiiiiiiib"},
        {"<!-- c -->x", "ccccccccccd"},
        {"t &special; u", "ddsssssssssdd"},
        {"<t>http://www_domain</t>", "bkbWWWWWWWWWWWWWWWWWbkkb"},
        {"a email@domain b", "ddEEEEEEEEEEEEdd"},
        {"ftp://f_d nntp://n gopher://g", "FFFFFFFFFdNNNNNNNNdOOOOOOOOOO"},
        {"no-url: www x", "ddddddddddddd"},
        {"<![CDATA[<x>]]>", "bbbbbbbbbdddbbb"},
        {"<!DOCTYPE r \"s\">", "bbkkkkkkkdkdvvvb"},
        // A URL in a sentence leaves the commas after it to the sentence.
        {"see http://a.b/c, then", "ddddWWWWWWWWWWWWdddddd"},
        {"x,http://a,b,,c,, y", "ddWWWWWWWWWWWWWdddd"},
        {"www.a,,, b", "WWWWWddddd"},
        {"http://,, x", "ddddddddddd"},
        {"a+b://c, x", "OOOOOOOddd"},
        // The declarations of an internal subset are marked as at the top.
        {"<!DOCTYPE r [<!ENTITY a \"b\">]>", "bbkkkkkkkdkdkbbkkkkkkdkdvvvbkb"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> styles;
        const XmlLexState end = StyleXmlLine(QByteArray(c.line), XmlLexState::Text, styles);
        EXPECT_EQ(Letters(styles), std::string(c.styles)) << c.line;
        EXPECT_EQ(end, XmlLexState::Text) << c.line;
    }
}

// A comment, a tag or a value that goes on past the line's end carries its
// state to the next line.
TEST(XmlHighlight, StateCarriesOverLines)
{
    std::vector<uint8_t> styles;
    XmlLexState state = StyleXmlLine("a <!-- one\n", XmlLexState::Text, styles);
    EXPECT_EQ(state, XmlLexState::Comment);
    state = StyleXmlLine("two --> <b x=\"1\n", state, styles);
    EXPECT_EQ(Letters(styles), "cccccccdbkdaavvv");
    EXPECT_EQ(state, XmlLexState::ValueDq);
    state = StyleXmlLine("2\" y>z\n", state, styles);
    EXPECT_EQ(Letters(styles), "vvdabdd");
    EXPECT_EQ(state, XmlLexState::Text);
    // Non-ASCII bytes of a tag name stay in the name.
    state = StyleXmlLine("<\xD0\x96>", XmlLexState::Text, styles);
    EXPECT_EQ(Letters(styles), "bkkb");
}

// An internal subset over several lines, with a comment and a processing
// instruction in it, ends where its "]>" does.
TEST(XmlHighlight, InternalSubsetOverLines)
{
    struct Line {
        const char* text;
        const char* styles;
        XmlLexState end;
    };
    const Line lines[] = {
        {"<!DOCTYPE r [\n", "bbkkkkkkkdkdkd", XmlLexState::Subset},
        {"  <!-- c --> <?pi x?>\n", "ddccccccccccdbiiiiiibd", XmlLexState::Subset},
        {"  <!ENTITY % e 'v'\n", "ddbbkkkkkkdkdkdvvvd", XmlLexState::SubsetDeclaration},
        {"  >\n", "ddbd", XmlLexState::Subset},
        {"]>x\n", "kbdd", XmlLexState::Text},
    };
    XmlLexState state = XmlLexState::Text;
    std::vector<uint8_t> styles;
    for (const Line& l : lines) {
        state = StyleXmlLine(QByteArray(l.text), state, styles);
        EXPECT_EQ(Letters(styles), std::string(l.styles)) << l.text;
        EXPECT_EQ(state, l.end) << l.text;
    }
}

// The URLs of text, as a plain search from every position finds them: each
// position that is not inside a word tries the prefixes, another scheme and
// a mail address, the URL reaching to the next blank, markup or quote less
// its trailing commas. The highlighter measures each run once; over many
// random lines it must find the same.
qsizetype ReferenceUrlAt(const QByteArray& s, qsizetype i, uint8_t& style)
{
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (i > 0 && (alnum(s[i - 1]) || s[i - 1] == '_' || s[i - 1] == '.' || s[i - 1] == '@'))
        return 0;
    qsizetype end = i;
    while (end < s.size() && !QByteArray(" \t\r\n<>\"'&").contains(s[end]))
        ++end;
    while (end > i && s[end - 1] == ',')
        --end;
    const std::pair<const char*, uint8_t> prefixes[] = {
        {"http://", xsWebUrl}, {"https://", xsWebUrl}, {"www.", xsWebUrl},   {"ftp://", xsFtpUrl},
        {"ftp.", xsFtpUrl},    {"nntp://", xsNntpUrl}, {"news:", xsNntpUrl}, {"mailto:", xsEmailUrl},
    };
    for (const auto& [prefix, kind] : prefixes) {
        const qsizetype len = qsizetype(qstrlen(prefix));
        if (s.mid(i, len).toLower() == prefix && end - i > len) {
            style = kind;
            return end - i;
        }
    }
    qsizetype k = i;
    while (k < s.size() && (alnum(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.'))
        ++k;
    if (k > i && s.mid(k, 3) == "://" && end > k + 3) {
        style = xsOtherUrl;
        return end - i;
    }
    k = i;
    while (k < s.size() && (alnum(s[k]) || QByteArray("._%+-").contains(s[k])))
        ++k;
    if (k > i && k < s.size() && s[k] == '@') {
        qsizetype d = k + 1;
        while (d < s.size() && (alnum(s[d]) || QByteArray("._-").contains(s[d])))
            ++d;
        if (d > k + 1) {
            style = xsEmailUrl;
            return d - i;
        }
    }
    return 0;
}

TEST(XmlHighlight, UrlsAsAPlainSearchFindsThem)
{
    const QByteArray alphabet = "htpwfnsmailo:/.@,+-_%x1 ";
    uint32_t seed = 12345;
    const auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    for (int round = 0; round < 20000; ++round) {
        QByteArray line;
        const int n = int(next() % 40);
        for (int k = 0; k < n; ++k)
            line += alphabet[int(next() % alphabet.size())];
        std::vector<uint8_t> expected(size_t(line.size()), xsDefault);
        for (qsizetype i = 0; i < line.size();) {
            uint8_t style = 0;
            const qsizetype len = ReferenceUrlAt(line, i, style);
            if (len == 0) {
                ++i;
                continue;
            }
            std::fill_n(expected.begin() + i, len, style);
            i += len;
        }
        std::vector<uint8_t> styles;
        StyleXmlLine(line, XmlLexState::Text, styles);
        ASSERT_EQ(Letters(styles), Letters(expected)) << line.constData();
    }
}

} // namespace
} // namespace vz::qxed
