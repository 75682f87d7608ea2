#pragma once
// GUI-free colouring of XML text for the editor: every byte of UTF-8 text
// gets the style of what it is (bracket, tag name, attribute, value,
// comment, processing instruction, reference, plain text or one of five
// kinds of URL in text). The text is styled line by line; the state at the
// end of a line carries a comment, a tag or a value over to the next one.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vz::qxed {

// Style numbers, as the text component uses them.
enum XmlStyle : uint8_t {
    xsDefault = 0,       // text, and the content of CDATA sections
    xsBracket = 1,       // "<", ">", "</"'s "<", the CDATA and declaration marks
    xsKeyword = 2,       // tag names, "/" in tags, declaration keywords
    xsComment = 3,       // "<!-- ... -->" whole
    xsAttribute = 4,     // attribute names and "="
    xsValue = 5,         // attribute values with their quotes
    xsInstruction = 6,   // what lies between "<" and ">" of "<? ... ?>"
    xsSpecial = 7,       // references "&name;" and "&#...;"
    xsWebUrl = 8,        // http://, https://, www.
    xsEmailUrl = 9,      // name@domain, mailto:
    xsFtpUrl = 10,       // ftp://, ftp.
    xsNntpUrl = 11,      // nntp://, news:
    xsOtherUrl = 12,     // any other scheme://
};
inline constexpr int kXmlStyleCount = 13;

// The settings section (highlight element) whose colours a style shows.
const char* XmlStyleSection(int style);

// Where a line ends: inside what.
enum class XmlLexState : uint8_t {
    Text, TagStart, Tag, ValueDq, ValueSq, Comment, Instruction, CData, Declaration,
    // The internal subset of a document type ("[" ... "]"), and a
    // declaration, comment or processing instruction inside it.
    Subset, SubsetDeclaration, SubsetComment, SubsetInstruction,
};

// Styles the bytes of one line (its line break included) that begins in
// state; styles gets one entry per byte. Gives the state at its end. The
// time taken is proportional to the line's length, whatever it holds.
XmlLexState StyleXmlLine(const QByteArray& line, XmlLexState state, std::vector<uint8_t>& styles);

} // namespace vz::qxed
