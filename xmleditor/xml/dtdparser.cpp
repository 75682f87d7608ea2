/*
 * Reads the internal subset of a document type declaration and checks the content models in it,
 * reporting each declaration through handlers. TOJSaxDTDParser::Parse makes one TOJDTDReader per
 * call, which walks the text from front to back, picks a method by the keyword after "<" and calls
 * the parser's Do methods; these pass the event to a handler if one is set. An element's model in
 * parentheses, unless it is just "#PCDATA", first goes through TOJSaxContentParser, whose tree
 * serves here only as a check, since the handler gets the model as text. The run ends at the first
 * error, or when a handler clears CanContinue. Events sent before that are not taken back.
 */
#include "xmleditor/xml/dtdparser.h"

#include "xmleditor/xml/scan_p.h"
#include "xmleditor/xml/unistrings.h"

#include <vector>

namespace vz::xml {

using namespace impl;

namespace {

bool IsSeparator(QChar Ch) { return Ch == u'|' || Ch == u','; }

bool IsOccurrence(QChar Ch) { return Ch == u'?' || Ch == u'*' || Ch == u'+'; }

// Falls back to eoOnce, so a caller that needs to know whether a character was there at all asks
// IsOccurrence first.
int OccurrenceOf(QChar Ch)
{
    switch (Ch.unicode()) {
    case u'?': return eoOptional;
    case u'*': return eoZeroOrMore;
    case u'+': return eoOneOrMore;
    default: return eoOnce;
    }
}

bool IsQuote(QChar Ch) { return Ch == u'"' || Ch == u'\''; }

// The character at I, a surrogate pair read as one; Width tells how many
// code units it took.
char32_t CodePointAt(QStringView S, qsizetype I, int& Width)
{
    const QChar c = S[I];
    if (c.isHighSurrogate() && I + 1 < S.size() && S[I + 1].isLowSurrogate()) {
        Width = 2;
        return QChar::surrogateToUcs4(c, S[I + 1]);
    }
    Width = 1;
    return c.unicode();
}

// Goes by the Unicode category, so letters of any script count, while combining marks and digits
// do not.
bool IsLetter(char32_t Ch)
{
    switch (QChar::category(Ch)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

// The name rules of IsValidName, one character at a time.
bool IsNameStart(char32_t Ch)
{
    // The class table covers only the codes below 256. Both forbidden bits are tested, because a
    // character barred from names altogether cannot begin one either.
    if (Ch < 256) {
        const uint8_t cls = kCharClasses[Ch];
        if (cls & (ccNameStartForbidden | ccNameForbidden))
            return false;
        return Ch == u'_' || (cls & ccAsciiLetter) || IsLetter(Ch);
    }
    return IsLetter(Ch);
}

bool IsNameChar(char32_t Ch)
{
    // Below 256 the forbidden bit wins over everything else, and a character with none of the
    // tested bits still gets the category test at the end. From 256 up only letters and decimal
    // digits pass.
    if (Ch < 256) {
        const uint8_t cls = kCharClasses[Ch];
        if (cls & ccNameForbidden)
            return false;
        if (cls & (ccNameExtra | ccAsciiLetter | ccAsciiDigit))
            return true;
    }
    return IsLetter(Ch) || QChar::category(Ch) == QChar::Number_DecimalDigit;
}

// The place of the character at Index (the last one when Index lies past
// the end).
void PositionAt(QStringView Text, qsizetype Index, int& Line, int& Column)
{
    // Counts from the start of the text on every call, which is why it is used only once an error
    // is certain. The character at Index is itself counted, as in TOJDTDReader, so that both give
    // places of the same kind. An empty text gives 0, 0.
    Line = 0;
    Column = 0;
    if (Text.isEmpty())
        return;
    const qsizetype last = std::min(Index, Text.size() - 1);
    for (qsizetype i = 0; i <= last; ++i)
        AdvancePos(Text[i], i > 0 ? Text[i - 1] : QChar(), Line, Column);
}

// Expected stays null where no single character was due.
TOJDTDParseResult MakeResult(int Result, const QString& Text, int Line, int Column, QChar Expected = QChar())
{
    TOJDTDParseResult r;
    r.Result = Result;
    r.ErrorText = Text;
    r.ExpectedChar = Expected;
    r.Line = Line;
    r.Column = Column;
    return r;
}

} // namespace

// ---------------------------------------------------------------- content models

TOJDTDParseResult TOJSaxContentParser::Parse(QStringView Text, TOJElementContentNode& Root, int Depth) const
{
    // Builds the tree under Root without recursion: each open group has a Frame on a stack of its
    // own, so deep nesting does not use up the call stack. For "a,(b|c)?,d" Root gets the
    // separator "," and three children: a, a group with the separator "|", the occurrence
    // eoOptional and the children b and c, and then d. After an error Root keeps the nodes made so
    // far, so the caller has to discard them.
    const qsizetype n = Text.size();
    // Matching parentheses, found once.
    std::vector<qsizetype> match(size_t(n), -1);
    {
        // Indexes of the "(" still open; the innermost is last, so a ")" closes that one. A "("
        // that is never closed keeps -1 in match and is reported when the main loop reaches it. A
        // ")" without a "(" is skipped here and fails later as a character that fits no name.
        std::vector<qsizetype> open;
        for (qsizetype i = 0; i < n; ++i) {
            if (Text[i] == u'(') {
                open.push_back(i);
            } else if (Text[i] == u')' && !open.empty()) {
                match[size_t(open.back())] = i;
                open.pop_back();
            }
        }
    }

    // Expect waits for a name or "(", InName collects a name, and the other two wait for a
    // separator or the end of the group.
    enum State { Expect, InName, AfterBlank, AfterGroup };
    // What must be remembered about one group while the groups inside it are read. The character
    // index i is not part of it, as all frames share one pass over the text.
    struct Frame {
        TOJElementContentNode* Root;
        qsizetype End;  // index of the closing ")" or the text's end
        qsizetype Open; // index of the "(", -1 for the whole text
        int Depth;
        State St = Expect;
        QString Name;
        qsizetype NameStart = 0;
        bool PCData = false;       // "#PCDATA" taken in this group
        bool SepPending = false;   // a separator came, no item yet
        qsizetype SepPos = 0;
        bool LastWasGroup = false; // the last item was a nested group
    };

    auto fail = [&](int Result, const QString& ErrorText, qsizetype At, QChar Expected = QChar()) {
        int line = 0;
        int column = 0;
        PositionAt(Text, At, line, column);
        return MakeResult(Result, ErrorText, line, column, Expected);
    };
    // Filled by endItem and separator when they return false; the caller then returns it at once.
    TOJDTDParseResult error;
    // The item just read becomes a child of the group's root.
    auto endItem = [&](Frame& f) {
        QString name = TrimW(f.Name);
        f.Name.clear();
        int occurrence = eoOnce;
        // One trailing occurrence character is split off: "a?" becomes the name a with eoOptional.
        // "#PCDATA" is left out, so "#PCDATA*" keeps its star and fails as a bad name; the star of
        // mixed content belongs after the closing parenthesis.
        if (name.size() > 1 && IsOccurrence(name.back()) && QStringView(name).chopped(1) != u"#PCDATA") {
            occurrence = OccurrenceOf(name.back());
            name.chop(1);
        }
        if (name == u"#PCDATA") {
            const QChar sep = f.Root->Separator;
            // "#PCDATA" is taken only at depth 0 and as the first item, so "a|#PCDATA" fails here.
            // A caller that passes a Depth other than 0 rules it out for the whole text.
            if (f.Depth != 0 || f.Root->Count() != 0 || !(sep.isNull() || sep == u'|')) {
                error = fail(drBadName, name, f.NameStart);
                return false;
            }
            // From here on a nested group is refused: "#PCDATA|(a)" fails at the "(".
            f.PCData = true;
        } else if (!IsValidName(name)) {
            error = fail(drBadName, name, f.NameStart);
            return false;
        }
        TOJElementContentNode* node = f.Root->NewChild();
        node->SetName(name);
        node->Occurrence = uint8_t(occurrence);
        // The first item of a group is made before any separator has been read, so its own
        // Separator normally stays null; later items carry the one of the group.
        node->Separator = f.Root->Separator;
        f.LastWasGroup = false;
        return true;
    };
    auto separator = [&](Frame& f, QChar Ch, qsizetype At) {
        // The separator after a nested group is not compared, but it fixes
        // the group's separator while none is known.
        if (f.Root->Separator.isNull()) {
            f.Root->Separator = Ch;
        } else if (f.Root->Separator != Ch && !f.LastWasGroup) {
            error = fail(drInvalidChar, QString(Ch), At, f.Root->Separator);
            return false;
        }
        f.St = Expect;
        f.SepPending = true;
        f.SepPos = At;
        f.LastWasGroup = false;
        return true;
    };

    std::vector<Frame> stack;
    // The whole text acts as a group without parentheses: it ends at n, and Open is -1, so that
    // Open + 1 is the index of the first character.
    stack.push_back({&Root, n, -1, Depth});
    qsizetype i = 0;
    for (;;) {
        Frame& f = stack.back();
        if (i >= f.End) {
            // The end of a group also ends a name that runs right up to it, such as the c in
            // "(b|c)".
            if (f.St == InName) {
                if (!endItem(f))
                    return error;
            } else if (f.St == Expect) {
                if (f.SepPending) {
                    if (f.SepPos != f.End - 1)
                        return fail(drNameExpected, QString(), f.SepPos);
                } else if (f.Root->Count() == 0) {
                    const qsizetype from = f.Open + 1;
                    // The group holds nothing or only blanks. The error text shows it with its
                    // parentheses, and for the whole text these are added, as the caller has
                    // already taken them off.
                    return fail(drBadName, u'(' + Text.mid(from, f.End - from).toString() + u')',
                                f.Open >= 0 ? f.Open : 0);
                }
            }
            if (stack.size() == 1)
                return {};
            // The node and the end are copied out first, because pop_back destroys the frame f
            // refers to. The node itself lives on, owned by its parent node.
            TOJElementContentNode* group = f.Root;
            const qsizetype close = f.End;
            stack.pop_back();
            Frame& parent = stack.back();
            i = close + 1;
            // The occurrence has to follow the ")" directly. In "(a) *" the blank leaves the star
            // to the parent group, where it is an invalid character.
            if (i < parent.End && IsOccurrence(Text[i])) {
                group->Occurrence = uint8_t(OccurrenceOf(Text[i]));
                ++i;
            }
            parent.St = AfterGroup;
            parent.LastWasGroup = true;
            parent.SepPending = false;
            continue;
        }

        const QChar c = Text[i];
        switch (f.St) {
        case Expect: {
            if (IsWhiteChar(c)) {
                ++i;
                break;
            }
            if (c == u'(') {
                if (f.PCData)
                    return fail(drBadNameStart, QStringLiteral("("), i);
                const qsizetype close = match[size_t(i)];
                // Reported at the last character of the whole text, where the ")" is missing, and
                // not at the "(".
                if (close < 0 || close >= f.End)
                    return fail(drExpectedChar, QStringLiteral(")"), n - 1, u')');
                TOJElementContentNode* group = f.Root->NewChild();
                f.SepPending = false;
                const int depth = f.Depth + 1;
                stack.push_back({group, close, i, depth}); // f is not used after this
                ++i;
                break;
            }
            if (IsSeparator(c))
                return fail(drBadName, QString(), i); // an empty item
            int width = 1;
            const char32_t cp = CodePointAt(Text, i, width);
            // "#" is let through as a first character only so that "#PCDATA" can be collected;
            // endItem judges the finished name.
            if (c != u'#' && !IsNameStart(cp))
                return fail(drBadNameStart, Text.mid(i, width).toString(), i);
            f.Name = Text.mid(i, width).toString();
            f.NameStart = i;
            f.St = InName;
            f.SepPending = false;
            i += width;
            break;
        }
        case InName: {
            if (IsWhiteChar(c)) {
                if (!endItem(f))
                    return error;
                f.St = AfterBlank;
                ++i;
                break;
            }
            if (IsSeparator(c)) {
                // The item has to be added before the separator is handled: separator clears the
                // frame's item state and moves it to Expect.
                if (!endItem(f) || !separator(f, c, i))
                    return error;
                ++i;
                break;
            }
            int width = 1;
            const char32_t cp = CodePointAt(Text, i, width);
            // Occurrence characters are collected as part of the name wherever they stand. endItem
            // takes one off the end and leaves any other to IsValidName.
            if (!IsNameChar(cp) && !IsOccurrence(c))
                return fail(drBadName, Text.mid(i, width).toString(), i);
            f.Name += Text.mid(i, width);
            i += width;
            break;
        }
        case AfterBlank:
        case AfterGroup:
            if (IsWhiteChar(c)) {
                f.St = AfterBlank;
                ++i;
                break;
            }
            if (IsSeparator(c)) {
                if (!separator(f, c, i))
                    return error;
                ++i;
                break;
            }
            // Two items without a separator between them: "a b" fails at the b. The character
            // named as expected is the group's separator, or "," while none is known.
            return fail(drInvalidChar, QString(c), i, f.Root->Separator.isNull() ? QChar(u',') : f.Root->Separator);
        }
    }
}

// ---------------------------------------------------------------- subsets

// One run over a subset. Each declaration is read in sequence; the position
// of the current character is kept as the reader moves.
class TOJDTDReader {
public:
    // Counts the first character, since Next counts only the characters it moves on to. The reader
    // holds a view, so the text must stay alive and unchanged while it runs.
    TOJDTDReader(TOJSaxDTDParser& Owner, QStringView Text) : mOwner(Owner), T(Text)
    {
        if (!T.isEmpty())
            AdvancePos(T[0], QChar(), mLine, mColumn);
    }

    TOJDTDParseResult Run()
    {
        for (;;) {
            // Between declarations only blanks may stand; any other character than "<" ends the
            // run with drInvalidChar.
            SkipBlanks();
            if (AtEnd())
                return {};
            const Mark start = Here();
            if (Cur() != u'<')
                return Fail(drInvalidChar, QString(Cur()), start);
            Next();
            if (AtEnd())
                return Fail(drExpectedChar, QString(), Here(), u'!');
            if (Cur() != u'!')
                return Fail(drElementInside, QString(Cur()), Here());

            // The keyword, from the "!" up to a blank, or "!--" as soon as
            // it is complete.
            const Mark keywordStart = Here();
            QString keyword = QStringLiteral("!");
            Next();
            while (!AtEnd() && !IsWhiteChar(Cur()) && Cur() != u'>') {
                keyword += Cur();
                Next();
                // Tested after each character, because a comment needs no blank after its opening:
                // without this stop "<!--text" would give the keyword "!--text".
                if (keyword == u"!--")
                    break;
            }
            TOJDTDParseResult r;
            // Comes before the test for the end, so that a text ending right after "<!--" is
            // reported as an unclosed comment and not as a missing blank.
            if (keyword == u"!--") {
                r = Comment(start);
            } else if (AtEnd()) {
                return Fail(drMissingBlank, keyword, Here(), u' ');
            } else if (Cur() == u'>') {
                if (keyword == u"!")
                    return Fail(drBadKeyword, keyword, keywordStart);
                return Fail(drMissingBlank, keyword, Here(), u' ');
            } else if (keyword == u"!ELEMENT") {
                SkipBlanks();
                r = Element(start);
            } else if (keyword == u"!ATTLIST") {
                SkipBlanks();
                r = AttributeList();
            } else if (keyword == u"!ENTITY") {
                SkipBlanks();
                r = Entity(start);
            } else {
                return Fail(drBadKeyword, keyword, keywordStart);
            }
            if (r.Result != drOk)
                return r;
        }
    }

private:
    // A place saved before a token is read, so that an error or event can name the token's start
    // after the reader has moved on.
    struct Mark {
        int Line;
        int Column;
    };

    bool AtEnd() const { return mIndex >= T.size(); }
    // The null character at the end matches none of the characters compared with it, but the text
    // could hold one too, so the end itself is told by AtEnd.
    QChar Cur() const { return AtEnd() ? QChar() : T[mIndex]; }
    void Next()
    {
        if (AtEnd())
            return;
        ++mIndex;
        // The position stays on the last character when the end is reached, which lets errors at
        // the end point at a real character.
        if (!AtEnd())
            AdvancePos(T[mIndex], T[mIndex - 1], mLine, mColumn);
    }
    // At the end: the place of the last character.
    Mark Here() const { return {mLine, mColumn}; }
    void SkipBlanks()
    {
        while (!AtEnd() && IsWhiteChar(Cur()))
            Next();
    }
    static TOJDTDParseResult Fail(int Result, const QString& Text, Mark At, QChar Expected = QChar())
    {
        return MakeResult(Result, Text, At.Line, At.Column, Expected);
    }
    // The end of the text inside a declaration: what was due decides.
    TOJDTDParseResult EndedExpecting(QChar Expected, const QString& Text = QString()) const
    {
        // A null Expected means that something was due which no single character can name, such as
        // a content model or an attribute type.
        if (Expected.isNull())
            return Fail(drExpectedMissing, Text, Here());
        if (IsWhiteChar(Expected))
            return Fail(drMissingBlank, Text, Here(), Expected);
        return Fail(drExpectedChar, Text, Here(), Expected);
    }
    // A name up to a blank; a ">" first, or the end, means the blank after
    // it is missing.
    bool ReadName(QString& Name, TOJDTDParseResult& Error)
    {
        Name.clear();
        // Nothing but a blank or ">" ends the name, so "a(b) " is read as the name "a(b)" and left
        // to the caller's IsValidName to refuse.
        while (!AtEnd() && !IsWhiteChar(Cur()) && Cur() != u'>') {
            Name += Cur();
            Next();
        }
        if (AtEnd()) {
            Error = EndedExpecting(u' ', Name);
            return false;
        }
        if (Cur() == u'>') {
            Error = Fail(drMissingBlank, Name, Here(), u' ');
            return false;
        }
        return true;
    }
    TOJDTDParseResult Stopped() const { return MakeResult(drStopped, QString(), mLine, mColumn); }

    TOJDTDParseResult Comment(Mark Start)
    {
        const qsizetype from = mIndex;
        // The first "--" must be the one that closes the comment; if no ">" follows it, the error
        // points at its first dash. "<!---->" is an empty comment.
        const qsizetype dashes = T.indexOf(u"--", from);
        if (dashes < 0) {
            while (!AtEnd())
                Next();
            return Fail(drCommentNotClosed, T.mid(from).toString(), Here());
        }
        const QString text = T.mid(from, dashes - from).toString();
        // Steps through the text with Next, since setting mIndex directly would leave the line and
        // column behind.
        while (mIndex < dashes)
            Next();
        if (dashes + 2 >= T.size() || T[dashes + 2] != u'>')
            return Fail(drDoubleDashComment, text, Here());
        Next();
        Next();
        Next(); // past "-->"
        bool canContinue = true;
        mOwner.DoComment(text, Start.Line, Start.Column, canContinue);
        return canContinue ? TOJDTDParseResult() : Stopped();
    }

    TOJDTDParseResult Element(Mark Start)
    {
        TOJDTDParseResult error;
        const Mark nameStart = Here();
        QString name;
        if (!ReadName(name, error))
            return error;
        if (!IsValidName(name))
            return Fail(drBadName, name, nameStart);
        const bool checkDuplicates = (mOwner.ErrorOptions & (1u << sxDuplicateDTDElement)) != 0;
        if (checkDuplicates && mDeclaredNames.IndexOf(name, true) >= 0)
            return Fail(drDuplicateElement, name, nameStart);
        // Recorded even when the duplicate check is off, as ErrorOptions is read again for each
        // element.
        mDeclaredNames.Add(name);
        SkipBlanks();
        if (AtEnd())
            return EndedExpecting(QChar());

        QString model;
        int contentType = ctChildren;
        int occurrence = eoOnce;
        // Takes the text between the outer parentheses, without them. For "(a,(b|c))*" depth goes
        // 1, 2, 1, 0, the model is "a,(b|c)" and the star becomes the occurrence of the whole
        // model.
        if (Cur() == u'(') {
            const Mark open = Here();
            int depth = 1;
            Next();
            while (!AtEnd()) {
                if (Cur() == u'(') {
                    ++depth;
                } else if (Cur() == u')' && --depth == 0) {
                    break;
                }
                model += Cur();
                Next();
            }
            if (AtEnd())
                return EndedExpecting(u')', model);
            Next(); // the ")"
            if (!AtEnd() && IsOccurrence(Cur())) {
                occurrence = OccurrenceOf(Cur());
                Next();
            }
            SkipBlanks();
            if (AtEnd())
                return EndedExpecting(u'>');
            if (Cur() != u'>')
                return Fail(drExpectedChar, QString(Cur()), Here(), u'>');
            Next();
            const QString stripped = TrimW(model);
            // Character data alone is told by its content type and an empty model text; the
            // occurrence after the ")" is still passed on.
            if (stripped == u"#PCDATA") {
                contentType = ctPCData;
                model.clear();
            } else {
                TOJElementContentNode check;
                // Parses the text before it is trimmed, because leading blanks and line breaks
                // count towards the places in an error. The tree is dropped after the check.
                TOJDTDParseResult r = mOwner.mContentParser.Parse(model, check, 0);
                if (r.Result != drOk) {
                    // Model places count from the "(".
                    r.Column = r.Line == 0 ? open.Column + r.Column : r.Column;
                    r.Line += open.Line;
                    return r;
                }
                model = stripped;
            }
        } else {
            const Mark textStart = Here();
            QString text;
            while (!AtEnd() && Cur() != u'>') {
                text += Cur();
                Next();
            }
            if (AtEnd())
                return EndedExpecting(u'>', text);
            Next();
            const QString stripped = TrimW(text);
            // Compared with case and as a whole, after blanks around it are trimmed. A text left
            // empty, as in "<!ELEMENT a >", is a bad content model too.
            if (stripped == u"ANY")
                contentType = ctAny;
            else if (stripped == u"EMPTY")
                contentType = ctEmpty;
            else
                return Fail(drBadContentModel, stripped, textStart);
        }
        bool canContinue = true;
        mOwner.DoElement(name, model, contentType, occurrence, Start.Line, Start.Column, canContinue);
        return canContinue ? TOJDTDParseResult() : Stopped();
    }

    TOJDTDParseResult AttributeList()
    {
        TOJDTDParseResult error;
        const Mark elementStart = Here();
        QString element;
        if (!ReadName(element, error))
            return error;
        if (!IsValidName(element))
            return Fail(drBadName, element, elementStart);
        // One round for each attribute definition. A list without any is accepted and sends no
        // event, and the element need not have been declared before.
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                return EndedExpecting(u'>');
            if (Cur() == u'>') {
                Next();
                return {};
            }
            const Mark attributeStart = Here();
            QString attribute;
            if (!ReadName(attribute, error))
                return error;
            if (!IsValidName(attribute))
                return Fail(drBadName, attribute, attributeStart);
            SkipBlanks();
            if (AtEnd())
                return EndedExpecting(QChar());

            // The type: blanks inside parentheses belong to it.
            const Mark typeStart = Here();
            QString typeText;
            int depth = 0;
            while (!AtEnd()) {
                const QChar c = Cur();
                // Outside parentheses a blank or ">" ends the type; inside them both belong to it,
                // so "(a | b)" stays in one piece.
                if (depth == 0 && (IsWhiteChar(c) || c == u'>'))
                    break;
                if (c == u'(')
                    ++depth;
                else if (c == u')' && depth > 0)
                    --depth;
                typeText += c;
                Next();
            }
            if (AtEnd())
                return EndedExpecting(depth > 0 ? QChar(u')') : QChar(u' '), typeText);
            const int type = AttributeTypeOf(typeText);
            if (type < 0)
                return Fail(drBadAttributeType, typeText, typeStart);
            SkipBlanks();
            if (AtEnd())
                return EndedExpecting(QChar());

            int defaultKind = adValue;
            if (Cur() == u'#') {
                const Mark keywordStart = Here();
                QString keyword;
                while (!AtEnd() && !IsWhiteChar(Cur()) && Cur() != u'>') {
                    keyword += Cur();
                    Next();
                }
                // These two have no literal, so the default value passed on is empty and the
                // delimiter is just a double quote.
                if (keyword == u"#IMPLIED" || keyword == u"#REQUIRED") {
                    bool canContinue = true;
                    mOwner.DoAttribute(element, attribute, type, keyword == u"#IMPLIED" ? adImplied : adRequired,
                                       typeText, QString(), u'"', attributeStart.Line, attributeStart.Column,
                                       canContinue);
                    if (!canContinue)
                        return Stopped();
                    continue;
                }
                // The keyword runs up to a blank or ">", so a value written directly after #FIXED
                // becomes part of the keyword and is refused here.
                if (keyword != u"#FIXED")
                    return Fail(drBadAttributeDef, keyword, keywordStart);
                SkipBlanks();
                if (AtEnd())
                    return EndedExpecting(u'"');
                if (!IsQuote(Cur()))
                    return Fail(drExpectedChar, QString(Cur()), Here(), u'"');
                defaultKind = adFixed;
            } else if (!IsQuote(Cur())) {
                return Fail(drNoLiteral, QString(Cur()), Here());
            }

            const QChar quote = Cur();
            Next();
            QString value;
            // Only the same quote ends the value; the other kind of quote, ">" and line breaks are
            // part of it. The text is passed on as it stands, together with the quote that
            // enclosed it.
            while (!AtEnd() && Cur() != quote) {
                value += Cur();
                Next();
            }
            if (AtEnd())
                return EndedExpecting(quote, value);
            Next();
            bool canContinue = true;
            mOwner.DoAttribute(element, attribute, type, defaultKind, type == atEnumeration ? typeText : QString(),
                               value, quote, attributeStart.Line, attributeStart.Column, canContinue);
            if (!canContinue)
                return Stopped();
        }
    }

    static int AttributeTypeOf(const QString& Type)
    {
        static const struct {
            const char16_t* Keyword;
            int Type;
        } kTypes[] = {
            {u"CDATA", atCData},       {u"ID", atId},           {u"IDREF", atIdRef},       {u"IDREFS", atIdRefs},
            {u"NMTOKEN", atNmToken},   {u"NMTOKENS", atNmTokens}, {u"ENTITY", atEntity},   {u"ENTITIES", atEntities},
            {u"NOTATION", atNotation}, {u"xml:", atXml},
        };
        // The length test refuses "()". What stands between the parentheses is not checked here.
        if (Type.size() > 2 && Type.startsWith(u'(') && Type.endsWith(u')'))
            return atEnumeration;
        // Whole strings are compared with case, so IDREF and IDREFS cannot be mixed up. An unknown
        // type gives -1, which the caller reports.
        for (const auto& t : kTypes)
            if (Type == QStringView(t.Keyword))
                return t.Type;
        return -1;
    }

    TOJDTDParseResult Entity(Mark Start)
    {
        TOJDTDParseResult error;
        const Mark nameStart = Here();
        QString name;
        if (!ReadName(name, error))
            return error;
        if (!IsValidName(name))
            return Fail(drBadName, name, nameStart);
        SkipBlanks();
        if (AtEnd())
            return EndedExpecting(QChar());
        // Only a replacement text in quotes is read; a keyword such as SYSTEM in its place gives
        // drBadExternalId.
        if (!IsQuote(Cur()))
            return Fail(drBadExternalId, QString(Cur()), Here());
        const QChar quote = Cur();
        Next();
        QString value;
        while (!AtEnd() && Cur() != quote) {
            if (Cur() == u'>')
                return Fail(drExpectedChar, value, Here(), quote);
            value += Cur();
            Next();
        }
        if (AtEnd())
            return EndedExpecting(quote, value);
        Next();
        SkipBlanks();
        if (AtEnd())
            return EndedExpecting(u'>');
        if (Cur() != u'>')
            return Fail(drExpectedChar, QString(Cur()), Here(), u'>');
        Next();
        bool canContinue = true;
        mOwner.DoEntity(name, value, quote, Start.Line, Start.Column, canContinue);
        return canContinue ? TOJDTDParseResult() : Stopped();
    }

    TOJSaxDTDParser& mOwner;
    QStringView T;
    qsizetype mIndex = 0;
    int mLine = 0;
    int mColumn = 0;
    // The element names declared so far in this subset.
    TmacUniStringList mDeclaredNames;
};

TOJSaxDTDParser::TOJSaxDTDParser() = default;

TOJDTDParseResult TOJSaxDTDParser::Parse(const QString& Subset)
{
    // An empty subset counts as success and sends no events.
    if (Subset.isEmpty())
        return {};
    // A new reader for each call, so element names from an earlier subset do not count as
    // duplicates. It looks into Subset itself, so no handler may change that string during the
    // run.
    TOJDTDReader reader(*this, Subset);
    return reader.Run();
}

void TOJSaxDTDParser::DoComment(const QString& Text, int Line, int Column, bool& CanContinue)
{
    // Set before the handler is called, so a handler touches it only to stop the run, and a
    // missing handler means going on. The other Do methods keep the same rule.
    CanContinue = true;
    if (OnComment)
        OnComment(Text, Line, Column, CanContinue);
}

void TOJSaxDTDParser::DoElement(const QString& Name, const QString& Child, int ContentType, int Occurrence, int Line,
                                int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnElement)
        OnElement(Name, Child, ContentType, Occurrence, Line, Column, CanContinue);
}

void TOJSaxDTDParser::DoAttribute(const QString& ElementName, const QString& AttributeName, int AttributeType,
                                  int DefaultKind, const QString& EnumValues, const QString& DefaultValue,
                                  QChar Delimiter, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnAttribute)
        OnAttribute(ElementName, AttributeName, AttributeType, DefaultKind, EnumValues, DefaultValue, Delimiter, Line,
                    Column, CanContinue);
}

void TOJSaxDTDParser::DoEntity(const QString& Name, const QString& Value, QChar Delimiter, int Line, int Column,
                               bool& CanContinue)
{
    CanContinue = true;
    if (OnEntity)
        OnEntity(Name, Value, Delimiter, Line, Column, CanContinue);
}

void TOJSaxDTDParser::DoNotation(const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                                 int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnNotation)
        OnNotation(Name, PublicId, SystemId, Line, Column, CanContinue);
}

} // namespace vz::xml
