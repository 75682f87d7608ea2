// The body of ParseDocument: one forward pass over a UTF-16 document whose
// state is the current token kind. The scan is iterative throughout, so a
// document nested to any depth costs no stack.
#include "xmleditor/xml/saxparser.h"

#include "xmleditor/xml/scan_p.h"
#include "xmleditor/xml/unistrings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vz::xml {

using namespace impl;

namespace {

// How a token rule ends.
enum class Step {
    Advance, // read the next character and loop
    Recheck, // loop again on the same character
    Stop,    // end the scan (an error, if any, has been reported)
    End,     // the text ended: run the end checks
};

// Character data of this many characters or more is checked for references
// and forbidden characters whether or not it holds an "&".
constexpr int kCharDataCheckedFrom = 100;

bool IsWhite(QChar Ch) { return HasClass(Ch, ccWhite); }

// The token buffers below are filled and emptied once per token. When a
// buffer is not shared and has room, both are done in place on the
// string's own data, without a call into the string class.

// Empties a buffer that is read again soon; its memory is kept unless
// someone else shares it.
inline void Reuse(QString& S)
{
    if (S.isEmpty())
        return;
    QString::DataPointer& d = S.data_ptr();
    if (d.needsDetach()) {
        S = QString();
        return;
    }
    d.size = 0;
    *d.data() = u'\0';
}

// Copies Count characters; the short runs of names and values without a
// call, in two overlapping moves of 8 or 16 bytes.
inline void CopyChars(char16_t* To, const QChar* From, qsizetype Count)
{
    const char* from = reinterpret_cast<const char*>(From);
    char* to = reinterpret_cast<char*>(To);
    const size_t bytes = size_t(Count) * sizeof(char16_t);
    if (bytes > 32) {
        std::memcpy(to, from, bytes);
    } else if (bytes >= 16) {
        char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + bytes - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + bytes - 16, tail, 16);
    } else if (bytes >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + bytes - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + bytes - 8, &tail, 8);
    } else {
        for (size_t i = 0; i < bytes; i += 2)
            std::memcpy(to + i, from + i, 2);
    }
}

// Lengthens S by Count (at least 1) characters in its own memory, when it is
// not shared and has room for them and the terminating null; returns where
// they are to be written, or nullptr.
inline char16_t* GrowInPlace(QString& S, qsizetype Count)
{
    QString::DataPointer& d = S.data_ptr();
    if (d.needsDetach() || d.freeSpaceAtEnd() <= Count)
        return nullptr;
    char16_t* to = d.data() + d.size;
    to[Count] = u'\0';
    d.size += Count;
    return to;
}

// Appends Count characters at From to S.
inline void AppendRun(QString& S, const QChar* From, qsizetype Count)
{
    if (Count <= 0)
        return;
    if (char16_t* to = GrowInPlace(S, Count))
        CopyChars(to, From, Count);
    else
        S.append(From, Count);
}

inline void AppendChar(QString& S, QChar Ch) { AppendRun(S, &Ch, 1); }

// S := Text, in S's own memory when it has room.
void SetText(QString& S, QStringView Text)
{
    Reuse(S);
    AppendRun(S, Text.data(), Text.size());
}

// A character of an element name after its first one that the name rule
// takes as it is: the scanner reads a run of them in one step.
bool IsPlainElementChar(QChar Ch) { return !HasClass(Ch, ccWhite | ccElementCharForbidden); }
// The same for an attribute name ("=" ends it).
bool IsPlainAttributeChar(QChar Ch) { return Ch != u'=' && !HasClass(Ch, ccWhite | ccAttributeCharForbidden); }

// The first index in [From, To) whose character is A or B; To when none.
// Eight characters at a time where the processor has the instructions.
qsizetype FindEither(const QChar* S, qsizetype From, qsizetype To, char16_t A, char16_t B)
{
    qsizetype i = From;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi16(short(A));
    const __m128i b = _mm_set1_epi16(short(B));
    for (; i + 8 <= To; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b)));
        if (mask != 0)
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    for (; i < To; ++i) {
        const char16_t u = S[i].unicode();
        if (u == A || u == B)
            return i;
    }
    return To;
}

qsizetype FindChar(const QChar* S, qsizetype From, qsizetype To, char16_t A)
{
    return FindEither(S, From, To, A, A);
}

// The first index in [From, To) whose character is Stop, a carriage return
// or a line feed; To when none. Stop is none of the line ends. The
// characters up to Readable (at least To) may be read: a range shorter
// than eight characters is tried in one step when the text goes on.
inline qsizetype FindStopOrLineEnd(const QChar* S, qsizetype From, qsizetype To, qsizetype Readable, char16_t Stop)
{
    qsizetype i = From;
#if defined(__SSE2__)
    const __m128i stop = _mm_set1_epi16(short(Stop));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    auto hits = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + at));
        const __m128i any = _mm_or_si128(_mm_cmpeq_epi16(v, stop), _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        return unsigned(_mm_movemask_epi8(any));
    };
    for (; i + 8 <= To; i += 8) {
        if (const unsigned mask = hits(i))
            return i + (__builtin_ctz(mask) >> 1);
    }
    if (i < To && i + 8 <= Readable) {
        // Only the places before To count.
        const unsigned mask = hits(i) & ((1u << (2 * (To - i))) - 1);
        return mask != 0 ? i + (__builtin_ctz(mask) >> 1) : To;
    }
#else
    (void)Readable;
#endif
    for (; i < To; ++i) {
        const char16_t u = S[i].unicode();
        if (u == Stop || u == u'\r' || u == u'\n')
            return i;
    }
    return To;
}

// The first index from From on whose character is not an ASCII letter or
// digit, or the first place from which fewer than eight characters are
// left before N: the caller goes on one character at a time from there.
inline qsizetype SkipAsciiAlnum(const QChar* S, qsizetype From, qsizetype N)
{
    qsizetype i = From;
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i a = _mm_set1_epi16(short(u'a'));
    const __m128i letters = _mm_set1_epi16(25);
    const __m128i zero = _mm_set1_epi16(short(u'0'));
    const __m128i digits = _mm_set1_epi16(9);
    const __m128i none = _mm_setzero_si128();
    for (; i + 8 <= N; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        // In a range exactly when the distance from its start does not
        // exceed its width (unsigned, saturating).
        const __m128i letter = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(_mm_or_si128(v, caseBit), a), letters), none);
        const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, zero), digits), none);
        const unsigned other = unsigned(_mm_movemask_epi8(_mm_or_si128(letter, digit))) ^ 0xFFFFu;
        if (other != 0)
            return i + (__builtin_ctz(other) >> 1);
    }
#endif
    return i;
}

// The first index from From on where What (not empty) starts in the N
// characters at S; -1 when none.
qsizetype FindText(const QChar* S, qsizetype From, qsizetype N, QStringView What)
{
    const qsizetype last = N - What.size(); // the last place What fits
    const char16_t first = What[0].unicode();
    for (qsizetype i = From; i <= last; ++i) {
        i = FindChar(S, i, last + 1, first);
        if (i > last)
            break;
        if (std::equal(What.begin() + 1, What.end(), S + i + 1))
            return i;
    }
    return -1;
}

// Cuts S to its first Size characters, in place when S is not shared.
inline void Truncate(QString& S, qsizetype Size)
{
    QString::DataPointer& d = S.data_ptr();
    if (Size >= d.size)
        return;
    if (d.needsDetach()) {
        S.truncate(Size);
        return;
    }
    d.size = Size;
    d.data()[Size] = u'\0';
}

// Drops the first character of a string that is not empty, in place when
// S is not shared.
inline void DropFirst(QString& S)
{
    QString::DataPointer& d = S.data_ptr();
    if (d.needsDetach()) {
        S.remove(0, 1);
        return;
    }
    char16_t* data = d.data();
    std::memmove(data, data + 1, size_t(d.size) * sizeof(char16_t)); // the null too
    --d.size;
}

inline bool SameText(QStringView A, QStringView B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

// The keywords after "<", the "!" included.
constexpr QStringView kCommentOpen = u"!--";
constexpr QStringView kDocTypeOpen = u"!DOCTYPE";
constexpr QStringView kCDataOpen = u"![CDATA[";

inline bool StartsWithSlash(const QString& S) { return !S.isEmpty() && S.front() == u'/'; }

// Beyond this many attributes in one tag the duplicate check hashes.
constexpr size_t kAttributesScanned = 16;

bool IsHexDigit(QChar Ch)
{
    const char16_t u = Ch.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A check of a character reference's text between "&#" and ";".
int CheckCharReference(QStringView Body)
{
    if (Body.isEmpty())
        return TOJEscapeParser::BadReference;
    uint32_t value = 0;
    bool tooLarge = false;
    auto add = [&](uint32_t digit, uint32_t base) {
        value = value * base + digit;
        if (value > 0xFFFF) {
            tooLarge = true;
            value = 0x10000; // keeps the sum bounded
        }
    };
    if (Body[0] >= u'0' && Body[0] <= u'9') {
        for (QChar c : Body) {
            if (c < u'0' || c > u'9')
                return TOJEscapeParser::BadReference;
            add(c.unicode() - u'0', 10);
        }
    } else if (Body[0] == u'x' && Body.size() > 1 && IsHexDigit(Body[1])) {
        for (QChar c : Body.mid(1)) {
            const char16_t u = c.unicode();
            if (u >= u'0' && u <= u'9')
                add(u - u'0', 16);
            else if (u >= u'a' && u <= u'f')
                add(u - u'a' + 10, 16);
            else if (u >= u'A' && u <= u'F')
                add(u - u'A' + 10, 16);
            else
                return TOJEscapeParser::BadReference;
        }
    } else {
        return TOJEscapeParser::BadReference;
    }
    return tooLarge ? TOJEscapeParser::CharOutOfRange : TOJEscapeParser::Ok;
}

// A complete reference, "&" and ";" included.
int CheckReference(QStringView Ref)
{
    static constexpr QStringView kPredefined[] = {u"&amp;", u"&lt;", u"&gt;", u"&apos;", u"&quot;"};
    for (QStringView p : kPredefined)
        if (Ref == p)
            return TOJEscapeParser::Ok;
    if (Ref.size() < 2 || Ref[1] != u'#')
        return TOJEscapeParser::UnknownEntity;
    return CheckCharReference(Ref.mid(2, Ref.size() - 3));
}

// The document type declaration's header: the text between "<!DOCTYPE" and
// the first "[" or ">".
struct DocTypeHeader {
    QString Name;
    QString PublicId;
    QString SystemId;
    bool HasSystemId = false;
    int Result = 0; // 0 or an error kind of DTDError
    int Line = -1;  // place of a failure inside the header, -1 when none
    int Column = -1;
    QChar Expected;
};

DocTypeHeader ParseDocTypeHeader(QStringView Text)
{
    DocTypeHeader h;
    Cursor c(Text);
    auto fail = [&h](int result, int line, int column) {
        h.Result = result;
        h.Line = line;
        h.Column = column;
        return h;
    };
    // Reads a literal opened by the quote under the cursor; false when the
    // header ends inside it. The cursor stops after the closing quote.
    auto literal = [&c](QString& out) {
        const QChar quote = c.Cur();
        c.Next();
        while (!c.AtEnd() && c.Cur() != quote) {
            out += c.Cur();
            c.Next();
        }
        if (c.AtEnd())
            return false;
        c.Next();
        return true;
    };
    auto isQuote = [](QChar ch) { return ch == u'"' || ch == u'\''; };
    // After the system literal only white space may follow.
    auto systemLiteral = [&](QChar quote) {
        const int line = c.Line;
        const int column = c.Column;
        if (c.Cur() != quote)
            return fail(8, line, column);
        QString value;
        const bool closed = literal(value);
        if (!closed || value.isEmpty())
            return fail(8, line, column);
        h.SystemId = value;
        h.HasSystemId = true;
        const bool atEnd = c.AtEnd();
        if (!atEnd && !IsWhite(c.Cur()))
            return fail(9, c.Line, c.Column);
        c.SkipWhite();
        if (!c.AtEnd())
            return fail(9, c.Line, c.Column);
        return h;
    };

    if (!c.AtEnd()) {
        c.SkipWhite();
        if (!c.AtEnd()) {
            const int nameLine = c.Line;
            const int nameColumn = c.Column;
            while (!c.AtEnd() && !IsWhite(c.Cur())) {
                h.Name += c.Cur();
                c.Next();
            }
            // A name that ends the header is taken as it is.
            if (!c.AtEnd()) {
                if (!IsValidName(h.Name))
                    return fail(5, nameLine, nameColumn);
                c.SkipWhite();
                if (!c.AtEnd()) {
                    const int keyLine = c.Line;
                    const int keyColumn = c.Column;
                    QString keyword;
                    while (!c.AtEnd() && !IsWhite(c.Cur())) {
                        keyword += c.Cur();
                        c.Next();
                    }
                    // A keyword that ends the header is ignored.
                    if (!c.AtEnd()) {
                        c.SkipWhite();
                        if (c.AtEnd())
                            return fail(6, keyLine, keyColumn);
                        if (keyword == u"PUBLIC") {
                            const QChar quote = c.Cur();
                            const int line = c.Line;
                            const int column = c.Column;
                            if (!isQuote(quote))
                                return fail(7, line, column);
                            QString value;
                            if (!literal(value) || value.isEmpty())
                                return fail(7, line, column);
                            h.PublicId = value;
                            if (!c.AtEnd()) {
                                if (!IsWhite(c.Cur()))
                                    return fail(9, c.Line, c.Column);
                                c.SkipWhite();
                                if (!c.AtEnd()) {
                                    if (c.Cur() != quote) {
                                        h.Expected = quote;
                                        return fail(10, c.Line, c.Column);
                                    }
                                    if (const auto r = systemLiteral(quote); r.Result != 0)
                                        return r;
                                }
                            }
                        } else if (keyword == u"SYSTEM") {
                            if (!isQuote(c.Cur()))
                                return fail(8, c.Line, c.Column);
                            if (const auto r = systemLiteral(c.Cur()); r.Result != 0)
                                return r;
                        } else {
                            return fail(6, keyLine, keyColumn);
                        }
                    }
                }
            }
        }
    }
    if (h.Name.isEmpty())
        return fail(5, -1, -1);
    return h;
}

} // namespace

int TOJEscapeParser::CheckEscapes(QStringView Text, QStringView Forbidden)
{
    BadChar = QChar();
    Line = 0;
    Column = 0;
    int line = 0;
    int column = 0;
    bool inReference = false;
    qsizetype refStart = 0;
    int refLine = 0;
    int refColumn = 0;
    auto fail = [this](int kind, int line, int column) {
        Line = line;
        Column = column;
        return kind;
    };
    // Characters above all of "&", ";", the line ends and the forbidden
    // ones only move the column.
    char16_t plainAbove = u';';
    for (QChar f : Forbidden)
        plainAbove = std::max(plainAbove, f.unicode());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar ch = Text[i];
        if (ch.unicode() > plainAbove) {
            ++column;
            continue;
        }
        AdvancePos(ch, i > 0 ? Text[i - 1] : QChar(), line, column);
        if (Forbidden.contains(ch)) {
            BadChar = ch;
            return inReference ? fail(ForbiddenChar, refLine, refColumn) : fail(ForbiddenChar, line, column);
        }
        if (ch == u'&') {
            if (inReference)
                return fail(BadReference, refLine, refColumn);
            inReference = true;
            refStart = i;
            refLine = line;
            refColumn = column;
        } else if (ch == u';' && inReference) {
            inReference = false;
            const int kind = CheckReference(Text.mid(refStart, i - refStart + 1));
            if (kind != Ok) {
                if (kind == UnknownEntity)
                    BadChar = u';';
                return fail(kind, refLine, refColumn);
            }
        }
    }
    if (inReference) {
        if (refStart == Text.size() - 1) {
            BadChar = u'&';
            return fail(UnknownEntity, refLine, refColumn);
        }
        return fail(NoSemicolon, refLine, refColumn);
    }
    return Ok;
}

class TOJSaxScanner {
public:
    TOJSaxScanner(TOJCustomUniSaxParser& Parser, const QString& Text)
        : P(Parser), mText(Text), S(mText.constData()), N(mText.size())
    {
    }

    // The whole scan after the start bookkeeping; true when well-formed.
    bool Run();

private:
    // --- reading ---
    QChar PrevCh() const { return Pos > 0 && Pos <= N ? S[Pos - 1] : QChar(); }
    bool HasNext() const { return Pos + 1 < N; }
    QChar NextCh() const { return HasNext() ? S[Pos + 1] : QChar(); }
    // Reads the next character; false when the text has ended (the
    // position then stays on the last character).
    bool NextChar()
    {
        if (Pos + 1 >= N) {
            Pos = N;
            Cur = QChar();
            return false;
        }
        ++Pos;
        SavedLine = P.mLine;
        SavedColumn = P.mColumn;
        Cur = S[Pos];
        if (Cur.unicode() > u'\r') // neither line end
            ++P.mColumn;
        else
            AdvancePos(Cur, Pos > 0 ? S[Pos - 1] : QChar(), P.mLine, P.mColumn);
        return true;
    }
    // One step back to the character before.
    void StepBack()
    {
        if (Pos >= N) {
            // Nothing was read past the end: the position is still on the
            // last character.
            Pos = N - 1;
            Cur = S[Pos];
            return;
        }
        if (Pos == 0)
            return;
        --Pos;
        Cur = S[Pos];
        P.mLine = SavedLine;
        P.mColumn = SavedColumn;
    }
    // Advances over a run in one step, up to the character at Target.
    void MoveTo(qsizetype Target)
    {
        if (Target > Pos) {
            int line = P.mLine;
            int column = P.mColumn;
            // Between line ends only the column moves.
            for (qsizetype p = Pos + 1; p < Target;) {
                const qsizetype end = FindEither(S, p, Target, u'\r', u'\n');
                column += int(end - p);
                if (end == Target)
                    break;
                AdvancePos(S[end], S[end - 1], line, column);
                p = end + 1;
            }
            SavedLine = line;
            SavedColumn = column;
            AdvancePos(S[Target], S[Target - 1], line, column);
            P.mLine = line;
            P.mColumn = column;
        }
        Pos = Target;
        Cur = S[Pos];
    }
    // Reads on to the first Stop (not a line end) after the current
    // character and before Limit, as MoveTo would, and returns its index;
    // when there is none, stops on the character before Limit and returns
    // Limit. One pass finds the stop and the line ends.
    qsizetype ScanTo(char16_t Stop, qsizetype Limit)
    {
        int line = P.mLine;
        int column = P.mColumn;
        int savedLine = SavedLine;
        int savedColumn = SavedColumn;
        qsizetype found = Limit;
        for (qsizetype i = Pos + 1; i < Limit;) {
            const qsizetype j = FindStopOrLineEnd(S, i, Limit, N, Stop);
            if (j > i) {
                // Plain characters: only the column moves.
                savedLine = line;
                savedColumn = column + int(j - i) - 1;
                column += int(j - i);
            }
            if (j == Limit)
                break;
            savedLine = line;
            savedColumn = column;
            if (S[j].unicode() == Stop) {
                ++column;
                found = j;
                break;
            }
            AdvancePos(S[j], S[j - 1], line, column);
            i = j + 1;
        }
        const qsizetype target = found < Limit ? found : Limit - 1;
        if (target > Pos) {
            SavedLine = savedLine;
            SavedColumn = savedColumn;
            P.mLine = line;
            P.mColumn = column;
            Pos = target;
            Cur = S[Pos];
        }
        return found;
    }
    // MoveTo over a run that holds no line end after the current
    // character: only the column moves.
    void MoveOnLine(qsizetype Target)
    {
        if (Target > Pos) {
            SavedLine = P.mLine;
            SavedColumn = P.mColumn + int(Target - Pos - 1);
            P.mColumn = SavedColumn + 1;
            Pos = Target;
            Cur = S[Pos];
        }
    }
    // Reads the run of characters from the current one on that Plain
    // takes, into TokenText, and stays on its last character. Plain takes
    // no white space, so no line end either.
    template <typename Plain>
    void TakeRun(Plain&& IsPlain)
    {
        // Letters and digits are plain in every name: they are passed over
        // eight at a time first.
        qsizetype end = SkipAsciiAlnum(S, Pos + 1, N);
        while (end < N && IsPlain(S[end]))
            ++end;
        AppendRun(TokenText, S + Pos, end - Pos);
        P.mTokenChars += int(end - Pos - 1);
        MoveOnLine(end - 1);
    }
    bool SkipWhite()
    {
        while (Pos < N && IsWhite(Cur))
            if (!NextChar())
                return false;
        return Pos < N;
    }
    qsizetype IndexOf(QStringView What, qsizetype From) const { return FindText(S, From, N, What); }
    QStringView Rest(qsizetype From) const { return QStringView(mText).mid(From); }

    // --- reporting ---
    Step Fail(int Code, TOJSxTokenKind Entered, const QString& Value)
    {
        P.ReportError(Code, P.mCurrentToken, Entered, Value);
        return Step::Stop;
    }
    // SwitchToken, with its common case here: a change to another kind
    // outside prolog mode that leaves a kind whose text needs no check
    // (character data, an attribute value, a name found valid). Those
    // steps of SwitchToken are taken in the same order.
    bool Switch(TOJSxTokenKind NewKind, const QString& Text)
    {
        const TOJSxTokenKind released = P.mCurrentToken;
        const bool plain = released == skCharData || released == skAttributeValue
                           || (P.mNameChecked && (released == skElement
                                                  || (released == skAttribute && NewKind == skAttributeValue)));
        if (!plain || released == NewKind || P.mBusy)
            return P.SwitchToken(NewKind, Text);
        P.mTokenChars = 0;
        P.mNameChecked = false;
        P.mTokenLine = P.mLine;
        P.mTokenColumn = P.mColumn;
        P.mCurrentToken = NewKind;
        bool canContinue = true;
        P.TokenChanged(released, NewKind, canContinue, Text);
        P.mPreviousToken = released;
        return canContinue;
    }
    bool SwitchToContent() { return Switch(P.mPath.isEmpty() ? skDocument : skCharData, TokenText); }
    bool CheckReferences(const QString& Text, QStringView Forbidden);

    // --- names and the stack of open elements ---
    static bool IsNameChar(QChar Ch, TOJSxTokenKind Kind, int N);
    bool CheckNameChars(const QString& Name);
    // CheckNameChars for a tag name that the next SwitchToken checks by the
    // whole name rule. A name that passes that rule passes this check too:
    // it is tried first, and the switch is told not to try it again.
    bool CheckTagName(const QString& Name)
    {
        if (IsValidNameFast(Name)) {
            P.mNameChecked = true;
            return true;
        }
        return CheckNameChars(Name);
    }
    bool PushPath(const QString& Name);
    // The innermost open element's name, in the path.
    QStringView OpenName() const
    {
        return mNameStarts.empty() ? QStringView() : QStringView(P.mPath).mid(mNameStarts.back() + 1);
    }
    void PopPath(bool EmptyElementTag);
    void ClearAttributes()
    {
        Reuse(P.mAttributeList);
        P.mAttributeSpans.clear();
        if (!P.mAttributeTable.empty())
            P.mAttributeTable.clear();
    }
    bool IsDuplicateAttribute(QStringView Name) const;
    void RememberAttribute(QStringView Name);
    // Puts span number Span into the table of attribute names.
    void TableAttribute(size_t Span);
    // Makes the table Size slots large and fills it from the spans.
    void RebuildAttributeTable(size_t Size);

    // --- rules per token kind ---
    Step Rule();
    Step RuleDocument();
    Step RuleElement();
    Step RuleAttribute();
    // Step::Advance taken here: the next character is read and the rule of
    // the current token applied to it, as the scan loop would. Used where a
    // run of name characters starts or ends, so the chain stays a few calls
    // deep.
    Step NextStep(Step (TOJSaxScanner::*RuleOfToken)())
    {
        if (!NextChar())
            return Step::End;
        ++P.mTokenChars;
        ValueLine = P.mLine; // an element or attribute name: neither value nor text
        ValueColumn = P.mColumn;
        return (this->*RuleOfToken)();
    }
    Step RuleAttributeValue();
    Step RuleCharData();
    Step CloseCharData(bool CheckAlways);
    Step RuleComment();
    Step RuleCData();
    Step RuleDeclarationLoop();
    Step RuleProcessingInstruction();
    Step RuleProcessingInstructionData();
    Step RuleDTD();
    bool EndChecks();

    TOJCustomUniSaxParser& P;
    const QString mText; // a copy: handlers cannot change the text under the scan
    const QChar* S;
    qsizetype N;
    qsizetype Pos = -1; // index of the current character; N past the end
    QChar Cur;
    int SavedLine = 1;
    int SavedColumn = 0;
    QString TokenText;
    std::vector<qsizetype> mNameStarts; // where each open element's "\\" is in the path
    QString ClosedName; // the name an empty-element tag closes
    TOJSxTokenKind Entered = skDocument;
    bool DoctypeSeen = false;
    QChar Quote;
    int ValueLine = 1;
    int ValueColumn = 0;
};

inline bool TOJSaxScanner::IsNameChar(QChar Ch, TOJSxTokenKind Kind, int N)
{
    if (Kind == skElement)
        return !HasClass(Ch, N == 1 ? ccNameStartForbidden : ccElementCharForbidden);
    if (Kind == skAttribute)
        return !HasClass(Ch, ccAttributeCharForbidden);
    return true;
}

bool TOJSaxScanner::IsDuplicateAttribute(QStringView Name) const
{
    const QStringView list(P.mAttributeList);
    const auto& table = P.mAttributeTable;
    if (!table.empty()) {
        const size_t mask = table.size() - 1;
        for (size_t h = qHash(Name) & mask;; h = (h + 1) & mask) {
            if (table[h] == 0)
                return false;
            const auto [at, length] = P.mAttributeSpans[table[h] - 1];
            if (SameText(list.mid(at, length), Name))
                return true;
        }
    }
    for (const auto& [at, length] : P.mAttributeSpans)
        if (length == Name.size() && SameText(list.mid(at, length), Name))
            return true;
    return false;
}

void TOJSaxScanner::TableAttribute(size_t Span)
{
    auto& table = P.mAttributeTable;
    const auto [at, length] = P.mAttributeSpans[Span];
    const size_t mask = table.size() - 1;
    size_t h = qHash(QStringView(P.mAttributeList).mid(at, length)) & mask;
    while (table[h] != 0)
        h = (h + 1) & mask;
    table[h] = uint32_t(Span + 1);
}

void TOJSaxScanner::RebuildAttributeTable(size_t Size)
{
    P.mAttributeTable.assign(Size, 0);
    for (size_t i = 0; i < P.mAttributeSpans.size(); ++i)
        TableAttribute(i);
}

void TOJSaxScanner::RememberAttribute(QStringView Name)
{
    P.mAttributeSpans.emplace_back(P.mAttributeList.size(), Name.size());
    if (char16_t* to = GrowInPlace(P.mAttributeList, Name.size() + 1)) {
        CopyChars(to, Name.data(), Name.size());
        to[Name.size()] = u'\\';
    } else {
        AppendRun(P.mAttributeList, Name.data(), Name.size());
        AppendChar(P.mAttributeList, u'\\');
    }
    const size_t count = P.mAttributeSpans.size();
    if (!P.mAttributeTable.empty()) {
        // At most half full, so that a search soon meets a free slot.
        if (2 * count > P.mAttributeTable.size())
            RebuildAttributeTable(2 * P.mAttributeTable.size());
        else
            TableAttribute(count - 1);
    } else if (count > kAttributesScanned) {
        RebuildAttributeTable(4 * std::bit_ceil(count));
    }
}

bool TOJSaxScanner::CheckNameChars(const QString& Name)
{
    if (Name.isEmpty())
        return true;
    if (HasClass(Name[0], ccNameStartForbidden))
        return P.ReportError(-901, P.mCurrentToken, P.mCurrentToken, Name);
    for (QChar c : Name)
        if (HasClass(c, ccWhite | ccNameForbidden))
            return P.ReportError(-900, P.mCurrentToken, P.mCurrentToken, Name);
    return true;
}

bool TOJSaxScanner::PushPath(const QString& Name)
{
    bool secondRoot = false;
    if (P.mPath.isEmpty()) {
        secondRoot = !P.mRootElement.isEmpty();
        P.mDepth = 0;
        if (!secondRoot)
            P.mRootElement = Name;
    }
    mNameStarts.push_back(P.mPath.size());
    if (char16_t* to = GrowInPlace(P.mPath, Name.size() + 1)) {
        *to = u'\\';
        CopyChars(to + 1, Name.constData(), Name.size());
    } else {
        AppendChar(P.mPath, u'\\');
        AppendRun(P.mPath, Name.constData(), Name.size());
    }
    ++P.mDepth;
    P.mCurrentElementStale = true;
    P.PushPathInfo(Name);
    if (secondRoot)
        return P.ReportError(-1011, P.mCurrentToken, skElement, Name);
    return true;
}

void TOJSaxScanner::PopPath(bool EmptyElementTag)
{
    if (!mNameStarts.empty()) {
        Truncate(P.mPath, mNameStarts.back());
        mNameStarts.pop_back();
    }
    if (P.mDepth > 0)
        --P.mDepth;
    P.PopPathInfo(EmptyElementTag);
    P.mCurrentElementStale = true;
}

bool TOJSaxScanner::CheckReferences(const QString& Text, QStringView Forbidden)
{
    TOJEscapeParser& check = P.mEscapeParser;
    const int kind = check.CheckEscapes(Text, Forbidden);
    if (kind == TOJEscapeParser::Ok)
        return true;
    P.mBadChar = check.BadChar;
    P.mLine = ValueLine + check.Line;
    P.mColumn = check.Line == 0 ? ValueColumn + check.Column : check.Column;
    P.EscapeError(kind, Text);
    return false;
}

bool TOJSaxScanner::Run()
{
    P.mPath.clear();
    P.mNameChecked = false;
    mNameStarts.clear();
    P.mCurrentElement.clear();
    P.mCurrentElementStale = false;
    P.mRootElement.clear();
    P.mVersion.clear();
    P.mEncoding.clear();
    P.mErrorName.clear();
    P.mDTDKind = 0;
    Reuse(TokenText);
    P.mCurrentToken = P.mPreviousToken = Entered = skDocument;
    P.mLine = 1;
    P.mColumn = 0;
    P.mErrorLine = P.mErrorColumn = -1;
    P.mElementLine = P.mElementColumn = 0;
    P.mTokenLine = 1;
    P.mTokenColumn = 0;
    P.mTokenChars = 0;
    P.mParseTime = 0;

    if (N == 0)
        return P.ReportError(-1017, skDocument, skDocument, QString());

    bool canContinue = true;
    P.DoStartDocument(canContinue);
    if (!canContinue)
        return false;

    NextChar();
    if (IsWhite(Cur) && !SkipWhite())
        return P.ReportError(-1017, skDocument, skDocument, QString());
    ValueLine = 1;
    ValueColumn = 0;
    Quote = QChar();

    for (;;) {
        ++P.mTokenChars;
        if (P.mCurrentToken != skAttributeValue && P.mCurrentToken != skCharData) {
            ValueLine = P.mLine;
            ValueColumn = P.mColumn;
        }
        switch (Rule()) {
        case Step::Advance:
            if (!NextChar())
                return EndChecks();
            break;
        case Step::Recheck:
            break;
        case Step::Stop:
            return false;
        case Step::End:
            return EndChecks();
        }
    }
}

Step TOJSaxScanner::Rule()
{
    switch (P.mCurrentToken) {
    case skDocument: return RuleDocument();
    case skElement: return RuleElement();
    case skAttribute: return RuleAttribute();
    case skAttributeValue: return RuleAttributeValue();
    case skCharData: return RuleCharData();
    case skComment: return RuleComment();
    case skCData: return RuleCData();
    case skDeclarationLoop: return RuleDeclarationLoop();
    case skProcessingInstruction: return RuleProcessingInstruction();
    case skProcessingInstructionData: return RuleProcessingInstructionData();
    case skDTD: return RuleDTD();
    case skDeclaration: break;
    }
    return Fail(-1000, P.mCurrentToken, QString());
}

bool TOJSaxScanner::EndChecks()
{
    if (!P.mPath.isEmpty()) {
        QString open = P.mPath.mid(1);
        open.replace(u'\\', QStringLiteral(", "));
        return P.ReportError(-1012, P.mCurrentToken, skDocument, open);
    }
    if (P.mRootElement.isEmpty())
        return P.ReportError(-1018, skDocument, skDocument, QString());
    // After the root element, a text that stops inside markup (a tag, an
    // instruction, a declaration) is not well-formed either.
    if (P.mCurrentToken != skDocument)
        return P.ReportError(-1008, P.mCurrentToken, skDocument, TokenText);
    return Switch(skDocument, TokenText);
}

Step TOJSaxScanner::RuleDocument()
{
    if (IsWhite(Cur)) {
        Reuse(TokenText);
        if (!SkipWhite())
            return Step::End;
    }
    if (Cur == u'<') {
        Entered = skElement;
        if (NextCh() == u'?' && HasNext()) {
            NextChar();
            Reuse(TokenText);
            Entered = skProcessingInstruction;
        }
        if (!Switch(Entered, TokenText))
            return Step::Stop;
        Reuse(TokenText);
        return Step::Advance;
    }
    TokenText += Cur;
    return Fail(-1015, skCharData, TokenText);
}

Step TOJSaxScanner::RuleElement()
{
    const bool first = P.mTokenChars == 1;
    if (first) {
        P.mElementLine = P.mLine;
        P.mElementColumn = P.mColumn;
    }
    const QChar c = Cur;
    if (first ? c != u'!' && c != u'/' && c != u'>' && c != u'?' && !IsWhite(c) && IsNameChar(c, skElement, 1)
              : IsPlainElementChar(c)) {
        TakeRun(IsPlainElementChar);
        return NextStep(&TOJSaxScanner::RuleElement);
    }
    bool canContinue = true;

    if (IsWhite(c)) {
        if (first)
            return Fail(-1009, skAttribute, QString(c));
        if (StartsWithSlash(TokenText) && P.mPreviousToken == skCharData) {
            // White space after the name of an end tag.
            const QString name = TokenText.mid(1);
            if (name != OpenName())
                return Fail(-1007, skCharData, name);
            if (!SkipWhite())
                return Step::End;
            if (Cur != u'>')
                return Fail(-903, skCharData, QString(Cur));
            return Step::Recheck; // the ">" rule closes the tag
        }
        // The name of a start tag is complete.
        if (!CheckTagName(TokenText) || !PushPath(TokenText))
            return Step::Stop;
        ClearAttributes();
        P.DoStartElement(TokenText, P.mTokenLine, P.mTokenColumn, canContinue); // the name just opened
        if (!canContinue)
            return Step::Stop;
        if (!SkipWhite())
            return Step::End;
        Entered = skAttribute;
        switch (Cur.unicode()) {
        case u'/':
            Entered = skCharData;
            if (!NextChar())
                return Step::End;
            if (Cur != u'>') {
                TokenText = QString(u'/') + Cur;
                return Fail(-1008, skCharData, TokenText);
            }
            TokenText = TrimRightW(TokenText);
            if (!CheckNameChars(TokenText))
                return Step::Stop;
            P.DoEndElement(P.CurrentElement(), P.mLine, P.mColumn, canContinue);
            if (!canContinue)
                return Step::Stop;
            PopPath(true);
            if (!SwitchToContent())
                return Step::Stop;
            Reuse(TokenText);
            return Step::Advance;
        case u'=':
            if (Pos > 0)
                StepBack();
            return Fail(-1020, skAttributeValue, QString());
        case u'>':
            if (!SwitchToContent())
                return Step::Stop;
            Reuse(TokenText);
            return Step::Advance;
        default:
            if (!Switch(skAttribute, TokenText))
                return Step::Stop;
            Reuse(TokenText);
            TakeRun(IsPlainAttributeChar); // the first character as it is, and the plain ones after
            return NextStep(&TOJSaxScanner::RuleAttribute);
        }
    }

    if (c == u'!') {
        if (!first) {
            TokenText += c;
            return Step::Advance;
        }
        if (HasNext() && IsWhite(NextCh())) {
            TokenText = QString(u'!') + NextCh();
            return Fail(-1009, P.mCurrentToken, TokenText);
        }
        // "<!": read the keyword; no transition checks, TokenLine stays on "<".
        P.mCurrentToken = skDeclarationLoop;
        P.mTokenChars = 0;
        SetText(TokenText, u"!");
        return Step::Advance;
    }

    if (c == u'/') {
        if (HasNext() && NextCh() == u'>') {
            if (first)
                return Fail(-1010, skElement, QStringLiteral("/"));
            // An empty-element tag with no white space before "/>".
            P.DoStartElement(TokenText, P.mTokenLine, P.mTokenColumn, canContinue);
            if (!canContinue || !CheckTagName(TokenText) || !PushPath(TokenText))
                return Step::Stop;
            ClearAttributes();
            P.DoEndElement(TokenText, P.mLine, P.mColumn, canContinue); // the name just opened
            if (!canContinue)
                return Step::Stop;
            PopPath(true);
            NextChar(); // the ">"
            if (!SwitchToContent())
                return Step::Stop;
            Reuse(TokenText);
            return Step::Advance;
        }
        if (HasNext() && IsWhite(NextCh())) {
            NextChar();
            TokenText += Cur;
            return Fail(-1009, skCharData, TokenText);
        }
        if (PrevCh() == u'<' && first) {
            // An end tag: keep the "/" in front of the name.
            AppendChar(TokenText, u'/');
            if (!NextChar())
                return Step::End;
            TakeRun(IsPlainElementChar); // its first character as it is, and the plain ones after
            return NextStep(&TOJSaxScanner::RuleElement);
        }
        if (HasNext())
            TokenText += NextCh();
        return Fail(-1008, skCharData, TokenText);
    }

    if (c == u'>') {
        if (PrevCh() == u'<' && first) {
            TokenText += c;
            return Fail(-1010, skCharData, TokenText);
        }
        if (StartsWithSlash(TokenText)) {
            DropFirst(TokenText);
            if (!SameText(TokenText, OpenName()))
                return Fail(-1007, skCharData, TokenText);
            P.mNameChecked = true; // the name of an open element
            PopPath(false);
            ClearAttributes();
            P.DoEndElement(TokenText, P.mLine, P.mColumn, canContinue);
            if (!canContinue)
                return Step::Stop;
        } else {
            if (!CheckTagName(TokenText) || !PushPath(TokenText))
                return Step::Stop;
            ClearAttributes();
            P.DoStartElement(TokenText, P.mTokenLine, P.mTokenColumn, canContinue); // the name just opened
            if (!canContinue)
                return Step::Stop;
        }
        if (!SwitchToContent())
            return Step::Stop;
        Reuse(TokenText);
        return Step::Advance;
    }

    if (c == u'?') {
        if (first) {
            if (!Switch(skProcessingInstruction, TokenText))
                return Step::Stop;
            Reuse(TokenText);
        } else {
            TokenText += c;
        }
        return Step::Advance;
    }

    if (!IsNameChar(c, skElement, P.mTokenChars))
        return Fail(first ? -901 : -903, P.mCurrentToken, QString(c));
    TokenText += c;
    return Step::Advance;
}

Step TOJSaxScanner::RuleAttribute()
{
    // White space inside a name or before "=" is dropped.
    if (IsWhite(Cur) && !SkipWhite())
        return Step::End;
    const QChar c = Cur;
    if (c == u'=') {
        if (TokenText.isEmpty()) {
            if (Pos > 0)
                StepBack();
            return Fail(-1020, skAttributeValue, QString());
        }
        if (!NextChar() || !SkipWhite())
            return Step::End;
        if (Cur != u'"' && Cur != u'\'') {
            TokenText = TokenText + u' ' + Cur;
            return Fail(-1002, skAttributeValue, TokenText);
        }
        Quote = Cur;
        P.mAttributeQuote = Cur;
        Entered = skAttributeValue;
        ValueLine = P.mLine;
        ValueColumn = P.mColumn;
        if (IsDuplicateAttribute(TokenText))
            return Fail(-1021, P.mCurrentToken, TokenText);
        RememberAttribute(TokenText);
        P.mNameChecked = IsValidNameFast(TokenText); // else the switch reports the name
        if (!Switch(skAttributeValue, TokenText))
            return Step::Stop;
        // The name goes on in the attribute-name buffer; the token takes
        // that buffer's memory for the value.
        P.mAttributeName.swap(TokenText);
        Reuse(TokenText);
        return Step::Advance;
    }
    if (c == u'>' || c == u'/') {
        TokenText += c;
        if (Pos > 0)
            StepBack();
        return Fail(-1002, P.mCurrentToken, TokenText);
    }
    if (IsPlainAttributeChar(c)) {
        TakeRun(IsPlainAttributeChar);
        return Step::Advance;
    }
    if (!IsNameChar(c, skAttribute, P.mTokenChars))
        return Fail(-903, P.mCurrentToken, QString(c));
    TokenText += c;
    return Step::Advance;
}

Step TOJSaxScanner::RuleAttributeValue()
{
    if (Cur != Quote) {
        // Everything up to the closing quote belongs to the value.
        const qsizetype start = Pos;
        const qsizetype close = ScanTo(Quote.unicode(), N);
        if (close == N) {
            TokenText += Rest(start);
            return Step::End;
        }
        AppendRun(TokenText, S + start, close - start);
    }
    const QChar delimiter = Cur;
    Quote = QChar();
    const QStringView forbidden = delimiter == u'"' ? QStringView(u"<'") : QStringView(u"<\"");
    P.mAttributeQuote = u'"';
    if (P.mErrorOptions.Contains(sxCheckEscapes) && TokenText.contains(u'&')
        && !CheckReferences(TokenText, forbidden))
        return Step::Stop;
    ValueLine = P.mLine;
    ValueColumn = P.mColumn;
    bool canContinue = true;
    P.DoAttribute(P.mAttributeName, TokenText, delimiter, P.mTokenLine, P.mTokenColumn, canContinue);
    if (!canContinue)
        return Step::Stop;
    if (!NextChar())
        return Step::End;
    if (IsWhite(Cur) && !SkipWhite())
        return Step::End;
    Entered = skAttribute;
    switch (Cur.unicode()) {
    case u'/': {
        SetText(ClosedName, OpenName());
        PopPath(true);
        if (!NextChar())
            return Step::End;
        if (Cur != u'>') {
            TokenText += Cur;
            return Fail(-1008, skElement, TokenText);
        }
        ClearAttributes();
        P.DoEndElement(ClosedName, P.mLine, P.mColumn, canContinue);
        if (!canContinue)
            return Step::Stop;
        [[fallthrough]];
    }
    case u'>':
        if (!SwitchToContent())
            return Step::Stop;
        Reuse(TokenText);
        return Step::Advance;
    case u'=':
        if (Pos > 0)
            StepBack();
        return Fail(-1020, skAttributeValue, QString());
    default:
        // No white space is required between one attribute and the next.
            if (!Switch(skAttribute, TokenText))
            return Step::Stop;
        Reuse(TokenText);
        TakeRun(IsPlainAttributeChar); // the first character as it is, and the plain ones after
        return NextStep(&TOJSaxScanner::RuleAttribute);
    }
}

Step TOJSaxScanner::RuleCharData()
{
    if (P.mIgnoreWhiteSpaces && P.mTokenChars == 1 && IsWhite(Cur)) {
        if (!SkipWhite())
            return Step::End;
        // The kept text starts here: place reference errors from the
        // character before it.
        ValueLine = SavedLine;
        ValueColumn = SavedColumn;
    }
    if (Cur == u'<')
        return CloseCharData(false);
    // The text up to the next "<" at once, that "<" read as the next step
    // would. The current character is the token's P.mTokenChars-th.
    const qsizetype start = Pos;
    const qsizetype lt = ScanTo(u'<', N);
    if (lt == N) {
        TokenText += Rest(start);
        return Step::End;
    }
    AppendRun(TokenText, S + start, lt - start);
    const qsizetype count = P.mTokenChars - 1 + (lt - start); // the "<" not counted
    P.mTokenChars += int(lt - start);
    return CloseCharData(count >= kCharDataCheckedFrom);
}

Step TOJSaxScanner::CloseCharData(bool CheckAlways)
{
    if (P.mErrorOptions.Contains(sxCheckEscapes) && (CheckAlways || TokenText.contains(u'&'))
        && !CheckReferences(TokenText, CharDataForbidden))
        return Step::Stop;
    bool canContinue = true;
    P.DoCharData(TokenText, P.mTokenLine, P.mTokenColumn, canContinue);
    if (!canContinue)
        return Step::Stop;
    Entered = skElement;
    if (HasNext() && NextCh() == u'?') {
        NextChar();
        Reuse(TokenText);
        Entered = skProcessingInstruction;
    }
    if (!Switch(Entered, TokenText))
        return Step::Stop;
    Reuse(TokenText);
    // A tag follows: its name is read at once (that run ends the chain).
    return Entered == skElement ? NextStep(&TOJSaxScanner::RuleElement) : Step::Advance;
}

Step TOJSaxScanner::RuleComment()
{
    // "--" may occur only as the start of the closing "-->".
    const qsizetype dashes = IndexOf(u"--", Pos);
    if (dashes < 0) {
        TokenText += Rest(Pos);
        return Fail(-1033, P.mCurrentToken, TokenText);
    }
    AppendRun(TokenText, S + Pos, dashes - Pos);
    MoveTo(dashes + 1);
    if (!NextChar() || Cur != u'>') {
        StepBack();
        return Fail(-1014, P.mCurrentToken, TokenText);
    }
    bool canContinue = true;
    P.DoComment(TokenText, P.mTokenLine, P.mTokenColumn, canContinue);
    if (!canContinue || !SwitchToContent())
        return Step::Stop;
    Reuse(TokenText);
    return Step::Advance;
}

Step TOJSaxScanner::RuleCData()
{
    const qsizetype close = IndexOf(u"]]>", Pos);
    if (close < 0) {
        TokenText = Rest(Pos).toString();
        return Fail(-1032, P.mCurrentToken, TokenText);
    }
    SetText(TokenText, QStringView(mText).mid(Pos, close - Pos));
    MoveTo(close + 2);
    bool canContinue = true;
    P.DoEndCData(TokenText, P.mLine, P.mColumn, canContinue);
    if (!canContinue || !SwitchToContent())
        return Step::Stop;
    Reuse(TokenText);
    return Step::Advance;
}

Step TOJSaxScanner::RuleDeclarationLoop()
{
    const bool first = P.mTokenChars == 1;
    const QChar c = Cur;
    TokenText += c;
    if (SameText(TokenText, kCommentOpen)) {
        Reuse(TokenText);
        if (!Switch(skComment, QString()))
            return Step::Stop;
        return Step::Advance;
    }
    if (SameText(TokenText, kDocTypeOpen)) {
        if (!P.mPath.isEmpty())
            return Fail(-1045, P.mCurrentToken, TokenText);
        if (DoctypeSeen)
            return Fail(-1044, P.mCurrentToken, TokenText);
        Reuse(TokenText);
        if (!Switch(skDTD, QStringLiteral("!DOCTYPE")))
            return Step::Stop;
        DoctypeSeen = true;
        return Step::Advance;
    }
    if (SameText(TokenText, kCDataOpen)) {
        Reuse(TokenText);
        bool canContinue = true;
        P.DoStartCData(QString(), P.mTokenLine, P.mTokenColumn, canContinue);
        if (!canContinue || !Switch(skCData, QStringLiteral("![CDATA[")))
            return Step::Stop;
        return Step::Advance;
    }
    if (IsWhite(c)) {
        TokenText = u'!' + TokenText;
        return Fail(first ? -1009 : -1013, P.mCurrentToken, TokenText);
    }
    if (c == u'/' || c == u'<' || c == u'>') {
        TokenText = TokenText + u'!' + c;
        return Fail(first ? -1010 : -1013, P.mCurrentToken, TokenText);
    }
    return Step::Advance;
}

Step TOJSaxScanner::RuleProcessingInstruction()
{
    const bool first = P.mTokenChars == 1;
    const QChar c = Cur;
    if (IsWhite(c)) {
        if (first)
            return Fail(-1009, P.mCurrentToken, QString(c));
        P.mPITarget = TokenText;
        if (!SkipWhite())
            return Step::End;
        if (!IsValidPITarget(P.mPITarget))
            return Fail(-1025, P.mCurrentToken, P.mPITarget);
        if (!Switch(skProcessingInstructionData, P.mPITarget))
            return Step::Stop;
        Reuse(TokenText);
        // "<?target ?>": the instruction ends at this "?>".
        if (Cur == u'?')
            return Step::Recheck;
        TokenText += Cur;
        return Step::Advance;
    }
    if (HasNext() && NextCh() == u'?') {
        if (c != u'?')
            TokenText += c;
        P.mPITarget = TokenText;
        if (!IsValidPITarget(P.mPITarget))
            return Fail(-1025, P.mCurrentToken, P.mPITarget);
        if (!Switch(skProcessingInstructionData, P.mPITarget))
            return Step::Stop;
        Reuse(TokenText);
        return Step::Advance;
    }
    if (c == u'?' && PrevCh() == u'?' && HasNext() && NextCh() == u'>') {
        TokenText = QStringLiteral("??");
        return Fail(-1010, skProcessingInstructionData, TokenText);
    }
    TokenText += c;
    return Step::Advance;
}

Step TOJSaxScanner::RuleProcessingInstructionData()
{
    if (Cur != u'?') {
        TokenText += Cur;
        return Step::Advance;
    }
    if (!NextChar())
        return Step::End;
    if (Cur != u'>')
        return Fail(IsWhite(Cur) ? -1009 : -1008, skCharData, TokenText);
    bool canContinue = true;
    if (!P.DoProcessingInstruction(P.mPITarget, TokenText, P.mTokenLine, P.mTokenColumn, canContinue)
        || !canContinue)
        return Step::Stop;
    if (!SwitchToContent())
        return Step::Stop;
    Reuse(TokenText);
    return Step::Advance;
}

Step TOJSaxScanner::RuleDTD()
{
    if (Cur != u'[' && Cur != u'>') {
        TokenText += Cur;
        return Step::Advance;
    }
    const DocTypeHeader h = ParseDocTypeHeader(TokenText);
    if (h.Result != 0) {
        if (h.Line >= 0 && h.Column >= 0) {
            // Header positions count from the character after "DOCTYPE",
            // whose "E" is at (TokenLine, TokenColumn).
            P.mLine = P.mTokenLine + h.Line;
            P.mColumn = h.Line == 0 ? P.mTokenColumn + h.Column : h.Column;
        }
        if (!h.Expected.isNull())
            P.mExpectedChar = h.Expected;
        P.DTDError(h.Result, TokenText);
        return Step::Stop;
    }
    P.mDTDKind = h.HasSystemId ? 2 : 1;
    Reuse(TokenText);
    bool canContinue = true;
    if (Cur == u'>') {
        P.DoDTDFileStart(h.Name, h.PublicId, h.SystemId, P.mTokenLine, P.mTokenColumn, canContinue);
        if (!canContinue)
            return Step::Stop;
    } else {
        P.DoDTDStart(h.Name, h.PublicId, h.SystemId, P.mTokenLine, P.mTokenColumn, canContinue);
        if (!canContinue)
            return Step::Stop;
        const qsizetype close = IndexOf(u"]", Pos + 1);
        if (close < 0) {
            TokenText = Rest(Pos + 1).toString();
            MoveTo(N - 1);
            P.mExpectedChar = u']';
            P.mErrorName = QString(Cur);
            P.DTDError(11, P.mErrorName);
            return Step::Stop;
        }
        if (TOJDTDSubsetReader* reader = P.mDTDParser.get()) {
            const int subsetLine = P.mLine; // the "["
            const int subsetColumn = P.mColumn;
            reader->ErrorOptions = P.mErrorOptions.Bits;
            const TOJDTDParseResult r = reader->Parse(QStringView(mText).mid(Pos + 1, close - Pos - 1).toString());
            if (r.Result == 1)
                return Step::Stop;
            if (r.Result != 0) {
                P.mLine = subsetLine + r.Line;
                P.mColumn = r.Line == 0 ? subsetColumn + r.Column : r.Column;
                P.mErrorName = r.ErrorText.isEmpty() ? QStringLiteral(" ") : r.ErrorText;
                P.mExpectedChar = r.ExpectedChar;
                P.DTDError(r.Result, P.mErrorName);
                return Step::Stop;
            }
        }
        MoveTo(close);
        if (!NextChar()) {
            // The text ends right after "]": the declaration lacks its ">".
            P.mExpectedChar = u'>';
            P.mErrorName.clear();
            P.DTDError(11, P.mErrorName);
            return Step::Stop;
        }
        if (Cur != u'>') {
            const QChar found = Cur;
            StepBack();
            P.mExpectedChar = u'>';
            P.mErrorName = QString(found);
            P.DTDError(11, P.mErrorName);
            return Step::Stop;
        }
    }
    P.DoDTDEnd(h.Name, P.mLine, P.mColumn, canContinue);
    if (!canContinue || !SwitchToContent())
        return Step::Stop;
    Reuse(TokenText);
    return Step::Advance;
}

bool TOJCustomUniSaxParser::ParseDocument(const QString& Text)
{
    if (mNesting > 0)
        return false; // one scan at a time on an instance
    struct NestingScope {
        int& nesting;
        explicit NestingScope(int& n) : nesting(n) { ++nesting; }
        ~NestingScope() { --nesting; }
    } nesting(mNesting);

    QElapsedTimer timer;
    timer.start();
    mBadChar = QChar();
    mDepth = 0;
    mLastError = 0;
    bool success = false;
    try {
        TOJSaxScanner scanner(*this, Text);
        success = scanner.Run();
    } catch (...) {
        ExitScan(false, timer.elapsed());
        throw;
    }
    ExitScan(success, timer.elapsed());
    return success;
}

} // namespace vz::xml
