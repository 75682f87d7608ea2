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

bool IsSchemeByte(char c) { return IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }
bool IsMailNameByte(char c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool IsMailDomainByte(char c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-'; }

// Where a run of bytes of one class that covers position i ends. A run
// found once serves every later position inside it, so that the positions
// of a line, taken in order, look at each byte a fixed number of times.
class RunEnd {
public:
    template <class IsMember>
    qsizetype From(const QByteArray& s, qsizetype i, IsMember member)
    {
        if (i < mFrom || i > mEnd) {
            mFrom = i;
            mEnd = i;
            while (mEnd < s.size() && member(s[mEnd]))
                ++mEnd;
        }
        return mEnd;
    }

private:
    qsizetype mFrom = 0;
    qsizetype mEnd = -1;
};

// Finds the URLs of one line's text, position by position in increasing
// order. Each kind of run (the URL's extent, a scheme, the two halves of a
// mail address) is measured once for all the positions it covers, so a
// line costs time in proportion to its length whatever it holds.
class UrlFinder {
public:
    explicit UrlFinder(const QByteArray& s) : mS(s) {}

    // The URL starting at i: its style and length; 0 when none starts here.
    qsizetype At(qsizetype i, uint8_t& style)
    {
        const QByteArray& s = mS;
        if (i > 0 && (IsAsciiAlnum(s[i - 1]) || s[i - 1] == '_' || s[i - 1] == '.' || s[i - 1] == '@'))
            return 0;   // inside a word
        const char first = char(s[i] | 0x20);
        if (first == 'h' || first == 'w' || first == 'f' || first == 'n' || first == 'm') {
            struct Prefix {
                const char* text;
                qsizetype length;
                uint8_t style;
            };
            static const Prefix prefixes[] = {
                {"http://", 7, xsWebUrl},  {"https://", 8, xsWebUrl},  {"www.", 4, xsWebUrl},
                {"ftp://", 6, xsFtpUrl},   {"ftp.", 4, xsFtpUrl},      {"nntp://", 7, xsNntpUrl},
                {"news:", 5, xsNntpUrl},   {"mailto:", 7, xsEmailUrl},
            };
            for (const Prefix& p : prefixes) {
                if (StartsWith(s, i, p.text)) {
                    const qsizetype len = UrlEnd(i) - i;
                    if (len > p.length) {
                        style = p.style;
                        return len;
                    }
                    break;   // no other prefix starts here as well
                }
            }
        }
        // Any other scheme: letters, digits, "+", "-", "." before "://".
        const qsizetype k = mScheme.From(s, i, IsSchemeByte);
        if (k > i && StartsWith(s, k, "://")) {
            const qsizetype len = UrlEnd(i) - i;
            if (len > k + 3 - i) {
                style = xsOtherUrl;
                return len;
            }
        }
        // name@domain
        const qsizetype at = mMailName.From(s, i, IsMailNameByte);
        if (at > i && at < s.size() && s[at] == '@') {
            const qsizetype d = mMailDomain.From(s, at + 1, IsMailDomainByte);
            if (d > at + 1) {
                style = xsEmailUrl;
                return d - i;
            }
        }
        return 0;
    }

private:
    // Where a URL that starts at i ends: at the first byte that ends URLs,
    // less the commas before it, which belong to the sentence.
    qsizetype UrlEnd(qsizetype i)
    {
        if (i < mUrlFrom || i > mUrlEnd) {
            mUrlFrom = i;
            mUrlEnd = i;
            while (mUrlEnd < mS.size() && !EndsUrl(mS[mUrlEnd]))
                ++mUrlEnd;
            mUrlTrimmed = mUrlEnd;
            while (mUrlTrimmed > i && mS[mUrlTrimmed - 1] == ',')
                --mUrlTrimmed;
        }
        return std::max(mUrlTrimmed, i);
    }

    const QByteArray& mS;
    RunEnd mScheme;
    RunEnd mMailName;
    RunEnd mMailDomain;
    qsizetype mUrlFrom = 0;
    qsizetype mUrlEnd = -1;
    qsizetype mUrlTrimmed = -1;
};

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
    UrlFinder urls(s);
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
            } else if (uint8_t style = 0; const qsizetype len = urls.At(i, style)) {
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
        case XmlLexState::SubsetComment:
            if (StartsWith(s, i, "-->")) {
                mark(i, 3, xsComment);
                i += 3;
                state = state == XmlLexState::Comment ? XmlLexState::Text : XmlLexState::Subset;
            } else {
                mark(i, 1, xsComment);
                ++i;
            }
            break;
        case XmlLexState::Instruction:
        case XmlLexState::SubsetInstruction:
            if (StartsWith(s, i, "?>")) {
                mark(i, 1, xsInstruction);
                mark(i + 1, 1, xsBracket);
                i += 2;
                state = state == XmlLexState::Instruction ? XmlLexState::Text : XmlLexState::Subset;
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
        case XmlLexState::Subset:
            // Between "[" and "]" of a document type: markup declarations,
            // comments and processing instructions, marked as at the top.
            if (c == '<') {
                if (StartsWith(s, i, "<!--")) {
                    mark(i, 4, xsComment);
                    i += 4;
                    state = XmlLexState::SubsetComment;
                } else if (StartsWith(s, i, "<?")) {
                    mark(i, 1, xsBracket);
                    ++i;
                    state = XmlLexState::SubsetInstruction;
                } else if (StartsWith(s, i, "<!")) {
                    mark(i, 2, xsBracket);
                    i += 2;
                    state = XmlLexState::SubsetDeclaration;
                } else {
                    ++i;
                }
                break;
            }
            if (c == ']') {
                mark(i, 1, xsKeyword);
                state = XmlLexState::Declaration;
            }
            ++i;
            break;
        case XmlLexState::Declaration:
        case XmlLexState::SubsetDeclaration:
            if (c == '>') {
                mark(i, 1, xsBracket);
                state = state == XmlLexState::Declaration ? XmlLexState::Text : XmlLexState::Subset;
            } else if (c == '[' && state == XmlLexState::Declaration) {
                mark(i, 1, xsKeyword);
                state = XmlLexState::Subset;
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
