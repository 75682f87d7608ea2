#include "xmleditor/ui/edhighlight.h"

#include <algorithm>

namespace vz::qxed {

const char* XmlStyleSection(int style)
{
    static const char* const sections[kXmlStyleCount] = {
        "DefaultText", "Bracket", "HtmlKeyword", "HtmlComment", "HtmlAttribute", "HtmlAttributeValue",
        "ScriptContent", "SpecialChars", "WebURL", "EMailURL", "FtpURL", "NntpURL", "OtherURLS"};
    return style >= 0 && style < kXmlStyleCount ? sections[style] : "";
}

namespace {

bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Names: everything that is no markup, blank or quote (UTF-8 bytes included).
bool IsNameByte(char c)
{
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>' || c == '/' || c == '='
             || c == '"' || c == '\'' || c == '?' || c == '&' || c == ';');
}

// Whether prefix (lower case) stands at position at, in any case.
bool StartsWith(const QByteArray& s, qsizetype at, const char* prefix)
{
    const auto len = qsizetype(qstrlen(prefix));
    return s.size() - at >= len && qstrnicmp(s.constData() + at, prefix, len) == 0;
}

// A URL ends at a blank, at markup or at a quote.
bool EndsUrl(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>' || c == '"' || c == '\''
           || c == '&';
}

// The URL starting at i of text: its style and length; 0 when none starts here.
qsizetype UrlAt(const QByteArray& s, qsizetype i, uint8_t& style)
{
    if (i > 0 && (IsAsciiAlnum(s[i - 1]) || s[i - 1] == '_' || s[i - 1] == '.' || s[i - 1] == '@'))
        return 0;   // inside a word
    struct Prefix {
        const char* text;
        uint8_t style;
    };
    static const Prefix prefixes[] = {
        {"http://", xsWebUrl}, {"https://", xsWebUrl}, {"www.", xsWebUrl},   {"ftp://", xsFtpUrl},
        {"ftp.", xsFtpUrl},    {"nntp://", xsNntpUrl}, {"news:", xsNntpUrl}, {"mailto:", xsEmailUrl},
    };
    qsizetype end = i;
    while (end < s.size() && !EndsUrl(s[end]))
        ++end;
    for (const Prefix& p : prefixes) {
        if (StartsWith(s, i, p.text) && end - i > qsizetype(qstrlen(p.text))) {
            style = p.style;
            return end - i;
        }
    }
    // Any other scheme: letters, digits, "+", "-", "." before "://".
    qsizetype k = i;
    while (k < end && (IsAsciiAlnum(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.'))
        ++k;
    if (k > i && StartsWith(s, k, "://") && end > k + 3) {
        style = xsOtherUrl;
        return end - i;
    }
    // name@domain
    k = i;
    while (k < end && (IsAsciiAlnum(s[k]) || s[k] == '.' || s[k] == '_' || s[k] == '%' || s[k] == '+' || s[k] == '-'))
        ++k;
    if (k > i && k < end && s[k] == '@') {
        qsizetype d = k + 1;
        while (d < end && (IsAsciiAlnum(s[d]) || s[d] == '.' || s[d] == '_' || s[d] == '-'))
            ++d;
        if (d > k + 1) {
            style = xsEmailUrl;
            return d - i;
        }
    }
    return 0;
}

// A reference "&...;" at i: its length, 0 when there is none.
qsizetype ReferenceAt(const QByteArray& s, qsizetype i)
{
    qsizetype k = i + 1;
    while (k < s.size() && (IsAsciiAlnum(s[k]) || s[k] == '#' || s[k] == '_' || s[k] == '-' || s[k] == '.'
                            || uint8_t(s[k]) >= 0x80))
        ++k;
    return k > i + 1 && k < s.size() && s[k] == ';' ? k + 1 - i : 0;
}

} // namespace

XmlLexState StyleXmlLine(const QByteArray& s, XmlLexState state, std::vector<uint8_t>& styles)
{
    const qsizetype n = s.size();
    styles.assign(size_t(n), xsDefault);
    const auto mark = [&](qsizetype from, qsizetype count, uint8_t style) {
        std::fill_n(styles.begin() + from, std::min(count, n - from), style);
    };
    qsizetype i = 0;
    while (i < n) {
        const char c = s[i];
        switch (state) {
        case XmlLexState::Text:
            if (c == '<') {
                if (StartsWith(s, i, "<!--")) {
                    mark(i, 4, xsComment);
                    i += 4;
                    state = XmlLexState::Comment;
                } else if (StartsWith(s, i, "<![cdata[")) {
                    mark(i, 9, xsBracket);
                    i += 9;
                    state = XmlLexState::CData;
                } else if (StartsWith(s, i, "<?")) {
                    mark(i, 1, xsBracket);
                    ++i;
                    state = XmlLexState::Instruction;
                } else if (StartsWith(s, i, "<!")) {
                    mark(i, 2, xsBracket);
                    i += 2;
                    state = XmlLexState::Declaration;
                } else if (StartsWith(s, i, "</")) {
                    mark(i, 1, xsBracket);
                    mark(i + 1, 1, xsKeyword);
                    i += 2;
                    state = XmlLexState::TagStart;
                } else {
                    mark(i, 1, xsBracket);
                    ++i;
                    state = XmlLexState::TagStart;
                }
            } else if (c == '&' && ReferenceAt(s, i) > 0) {
                const qsizetype len = ReferenceAt(s, i);
                mark(i, len, xsSpecial);
                i += len;
            } else if (uint8_t style = 0; const qsizetype len = UrlAt(s, i, style)) {
                mark(i, len, style);
                i += len;
            } else {
                ++i;
            }
            break;
        case XmlLexState::TagStart:
        case XmlLexState::Tag:
            if (c == '>') {
                mark(i, 1, xsBracket);
                state = XmlLexState::Text;
            } else if (c == '/') {
                mark(i, 1, xsKeyword);
            } else if (c == '=') {
                mark(i, 1, xsAttribute);
            } else if (c == '"' || c == '\'') {
                mark(i, 1, xsValue);
                state = c == '"' ? XmlLexState::ValueDq : XmlLexState::ValueSq;
            } else if (IsNameByte(c)) {
                qsizetype k = i;
                while (k < n && IsNameByte(s[k]))
                    ++k;
                mark(i, k - i, state == XmlLexState::TagStart ? xsKeyword : xsAttribute);
                state = XmlLexState::Tag;
                i = k;
                continue;
            }
            ++i;
            break;
        case XmlLexState::ValueDq:
        case XmlLexState::ValueSq:
            if (c == '&' && ReferenceAt(s, i) > 0) {
                const qsizetype len = ReferenceAt(s, i);
                mark(i, len, xsSpecial);
                i += len;
                break;
            }
            mark(i, 1, xsValue);
            if (c == (state == XmlLexState::ValueDq ? '"' : '\''))
                state = XmlLexState::Tag;
            ++i;
            break;
        case XmlLexState::Comment:
            if (StartsWith(s, i, "-->")) {
                mark(i, 3, xsComment);
                i += 3;
                state = XmlLexState::Text;
            } else {
                mark(i, 1, xsComment);
                ++i;
            }
            break;
        case XmlLexState::Instruction:
            if (StartsWith(s, i, "?>")) {
                mark(i, 1, xsInstruction);
                mark(i + 1, 1, xsBracket);
                i += 2;
                state = XmlLexState::Text;
            } else {
                mark(i, 1, xsInstruction);
                ++i;
            }
            break;
        case XmlLexState::CData:
            if (StartsWith(s, i, "]]>")) {
                mark(i, 3, xsBracket);
                i += 3;
                state = XmlLexState::Text;
            } else {
                ++i;
            }
            break;
        case XmlLexState::Declaration:
            if (c == '>') {
                mark(i, 1, xsBracket);
                state = XmlLexState::Text;
            } else if (c == '"' || c == '\'') {
                // A quoted literal: to its end on this line.
                qsizetype k = s.indexOf(c, i + 1);
                k = k < 0 ? n : k + 1;
                mark(i, k - i, xsValue);
                i = k;
                continue;
            } else if (IsNameByte(c)) {
                mark(i, 1, xsKeyword);
            }
            ++i;
            break;
        }
    }
    return state;
}

} // namespace vz::qxed
