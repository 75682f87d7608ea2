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

} // namespace
} // namespace vz::qxed
