/*
 * Holds the parser's tables, its checks of names, versions, encodings and XML declarations, and
 * the steps through which a scan reports what it finds. Parse and ParsePathInfo both run
 * ParseDocument; SwitchToken checks the token kind being left and announces the next, and the Do
 * methods hand results to the assigned callbacks. Declarations read by the DTD parser come back
 * through lambdas into the DoDTD methods. Errors meet in ReportError, which records code and
 * position, calls OnError and may throw. PushPathInfo and PopPathInfo build the span tree when one
 * is wanted, and ExitScan resets the state when a scan ends.
 */
#include "xmleditor/xml/saxparser.h"

#include "xmleditor/xml/dtdparser.h"
#include "xmleditor/xml/scan_p.h"
#include "xmleditor/xml/unistrings.h"

namespace vz::xml {

using namespace impl;

// Rows are found by code, so their order is free. A "%s" in a row is only filled in for the codes
// that GetErrorMessage handles itself; a lookup through ErrorTableMessage returns the text with
// the "%s" still in it.
const std::array<TOJXMLError, kXMLErrorCount> OJXMLErrors = {{
    {-904, "Blank element names can not be used."},
    {-1000, "Internal error."},
    {-1001, "Released and entered tokens are same."},
    {-1002, "An attributed started but it does not have any value."},
    {-1003, "Another tag opened while processing in a tag."},
    {-1004, "A space is required at the given position."},
    {-1005, "An unexpected token started."},
    {-1006, "Given file does not exists."},
    {-1007, "Closed element does not have an opened pair."},
    {-1008, "Entered tag must be closed at the given position."},
    {-1009, "Space is not required at the given position."},
    {-1010, "A name started with an invalid character."},
    {-1011, "Document can not have more than one root."},
    {-1012, "Document ended without closing the given tags: %s."},
    {-1013, "Declaration is not valid."},
    {-1014, "Comment blocks can not contain '--'."},
    {-1015, "Character data at document top is not allowed."},
    {-1016, "Element names can not contain space characters."},
    {-1017, "Empty document."},
    {-1018, "XML documents must have a top level root element."},
    {-1019, "Document is not in Unicode form."},
    {-1020, "Blank attribute name is not allowed."},
    {-1021, "Duplicate attribute."},
    {-1037, "Duplicate element."},
    {-1038, "Duplicate entity."},
    {-1039, "Duplicate notation."},
    {-1022, "A semi colon character was expected."},
    {-1023, "Reference to undefined entity."},
    {-1024, "The character '%s' cannot be used in '%s'."},
    {-1025, "The name '%s' is reserved and must be lower case."},
    {-1026, "Switch from current encoding to specified encoding not supported."},
    {-1027, "Switch from current version to specified version not supported."},
    {-1028, "System does not support the specified encoding."},
    {-1029, "Invalid syntax for an xml declaration."},
    {-1030, "The specified attribute was not expected at this location."},
    {-1031, "Invalid version number."},
    {-1032, "A CDATA section was not closed."},
    {-1033, "A comment was not closed."},
    {-1041, "Required white space was missing."},
    {-1043, "An expected character can not be found."},
    {-1042, "Attribute values can not contain any of '%s'."},
    {-1034, "Invalid unicode character."},
    {-1035, "The standalone attribute must have the value 'yes' or 'no'."},
    {-1036, "Invalid replacement. Xml instructions must be in 'version, encoding, standalone' order."},
    {-1040, "The character '%s' was expected."},
    {-1500, "Invalid DTD name."},
    {-1501, "Invalid DTD location."},
    {-1504, "Invalid DTD parameter."},
    {-1502, "Invalid DTD Public value."},
    {-1503, "Invalid DTD System value."},
    {-1505, "Invalid element name in DTD."},
    {-1517, "A name was expected."},
    {-1506, "Invalid DTD attribute value."},
    {-1507, "Invalid DTD atrribute default."},
    {-1508, "Invalid DTD entity value."},
    {-1509, "Invalid character found in DTD."},
    {-1510, "A string literal was expected, but no opening quote character was found."},
    {-1511, "An XML element is not allowed inside a DTD."},
    {-1512, "Declaration has an invalid name."},
    {-1513, "Content model is invalid."},
    {-1514, "External ID is invalid."},
    {-1515, "Invalid type defined in ATTLIST."},
    {-1516, "Invalid ATTDEF declaration."},
    {-1044, "Cannot have multiple DOCTYPE declarations."},
    {-1045, "Cannot have a DOCTYPE declaration outside of a prolog."},
    {-1518, "Element '%s' already defined."},
    {-1519, "Element '%s'is not defined in schema."},
}};

// Row order matters, because EncodingIndex returns the first match: "iso-8859-1" stands in two
// rows and resolves to the first of them, index 0. The last field is the EightBit flag, which is 0
// for utf-16 alone and decides in CanSwitchEncoding.
const std::array<TOJsxEncodingMap, kEncodingCount> OJsxEncodings = {{
    {0, u"1252", u"iso-8859-1", u"US/Western European (Latin-1)", 1},
    {128, u"932", u"Shift_JIS", u"Japanese (Shift JIS)", 1},
    {128, u"932", u"iso-2022-jp", u"Japanese (JIS)", 1},
    {128, u"932", u"euc-jp", u"Japanese (EUC)", 1},
    {134, u"936", u"gb2312", u"Simplified Chinese (gb2312)", 1},
    {136, u"950", u"big5", u"Traditional Chinese (Big5)", 1},
    {161, u"1253", u"iso-8859-7", u"Greek (iso-8859-7)", 1},
    {161, u"1253", u"windows-1253", u"Greek (Windows-1253)", 1},
    {162, u"1254", u"iso-8859-9", u"Turkish (iso-8859-9)", 1},
    {162, u"1254", u"windows-1254", u"Turkish (Windows-1254)", 1},
    {163, u"1258", u"windows-1258", u"Vietnamese", 1},
    {177, u"1255", u"iso-8859-8", u"Hebrew (iso-8859-8)", 1},
    {177, u"1255", u"windows-1255", u"Hebrew (Windows-1255)", 1},
    {178, u"1256", u"iso-8859-6", u"Arabic (iso-8859-6)", 1},
    {178, u"1256", u"windows-1256", u"Arabic (Windows-1256)", 1},
    {186, u"1257", u"windows-1257", u"Baltic (Windows-1257)", 1},
    {186, u"1257", u"iso-8859-13", u"Baltic (iso-8859-13)", 1},
    {204, u"1251", u"iso-8859-5", u"Cyrillic (iso-8859-5)", 1},
    {204, u"1251", u"windows-1251", u"Cyrillic (Windows-1251)", 1},
    {204, u"1251", u"koi8-r", u"Cyrillic (KOI8-R)", 1},
    {222, u"874", u"windows-874", u"Thai (Windows-874)", 1},
    {222, u"874", u"iso-8859-11", u"Thai (iso-8859-11)", 1},
    {238, u"1250", u"iso-8859-2", u"Central European (iso-8859-2)", 1},
    {238, u"1250", u"windows-1250", u"Central European (Windows-1250)", 1},
    {-1, u"-1", u"ks_c_5601-1987", u"Korean (Wansung)", 1},
    {-1, u"-1", u"euc-kr", u"Korean (EUC-KR)", 1},
    {-1, u"-1", u"iso-8859-1", u"Icelandic Mac (iso-8859-1)", 1},
    {-1, u"-1", u"utf-8", u"Utf-8", 1},
    {-1, u"-1", u"utf-16", u"Utf-16", 0},
}};

namespace {

// Indexed by token kind, so the rows must keep the order of the kinds, with skDTD last.
// TokenKindName takes skDTD as its upper bound; a kind added after it needs a row here and a new
// bound there.
const char* const kTokenKindNames[] = {
    "Element",
    "Attribute",
    "Attribute value",
    "Comment",
    "CDATA",
    "Character data",
    "Processing instruction",
    "Processing instruction data",
    "Document",
    "Declaration loop",
    "Declaration",
    "DTD",
};

bool IsLetterCategory(char32_t Ch)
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

bool HasDoubleDash(QStringView Text)
{
    // Starting at 1 lets each step look back one character, so empty text and a single dash give
    // false without a special case.
    for (qsizetype i = 1; i < Text.size(); ++i)
        if (Text[i] == u'-' && Text[i - 1] == u'-')
            return true;
    return false;
}

// Reads one character of a name; a surrogate pair counts as one.
char32_t ReadCodePoint(QStringView S, qsizetype& I)
{
    const QChar c = S[I++];
    if (c.isHighSurrogate() && I < S.size() && S[I].isLowSurrogate())
        return QChar::surrogateToUcs4(c, S[I++]);
    return c.unicode();
}

// Result of reading the pseudo-attributes of an XML declaration.
struct Declaration {
    int Result = 0; // 0 success, 1 empty, 4 standalone value, 5 name, 6 value, 7 order
    // Set only on failure and relative to the declaration data: Line counts from 0, Column from 1.
    // DoProcessingInstruction converts them to document positions.
    int Line = 0;
    int Column = 0;
    // Kept apart from the strings because a pseudo-attribute can be present with an empty value.
    // Repeats and order are judged by these flags, not by the text.
    bool HasVersion = false;
    bool HasEncoding = false;
    bool HasStandalone = false;
    QString Version;
    QString Encoding;
    QString Standalone;
};

Declaration ReadDeclaration(QStringView Data)
{
    Declaration d;
    // The returned copy still carries whatever was read before the failure, so a caller must test
    // Result before using the values.
    auto fail = [&d](int result, int line, int column) {
        d.Result = result;
        d.Line = line;
        d.Column = column;
        return d;
    };
    if (IsWhiteOnly(Data))
        return fail(1, 0, 1);

    Cursor c(Data);
    bool found = false;
    for (;;) {
        c.SkipWhite();
        if (c.AtEnd())
            break;
        // The start of the name is saved because errors about the name, the order and the
        // standalone value point here, while the cursor has moved on by the time they are found.
        const int nameLine = c.Line;
        const int nameColumn = c.Column;
        QString name;
        while (!c.AtEnd() && !IsWhiteChar(c.Cur()) && c.Cur() != u'=') {
            name += c.Cur();
            c.Next();
        }
        // Also catches an empty name: for data that starts with "=", the loop above stops at once
        // and the result is 5 at the first character.
        if (!IsValidName(name))
            return fail(5, nameLine, nameColumn);
        c.SkipWhite();
        if (c.AtEnd())
            return fail(5, nameLine, nameColumn); // a name without a value
        c.Next();                                  // the separator, whatever it is
        c.SkipWhite();
        if (c.AtEnd())
            return fail(6, c.Line, c.Column);
        const QChar quote = c.Cur();
        if (quote != u'"' && quote != u'\'')
            return fail(6, c.Line, c.Column);

        const bool isVersion = name == u"version";
        const bool isEncoding = name == u"encoding";
        const bool isStandalone = name == u"standalone";
        // Unknown names and repeats share result 5. In version="1.0" version="1.0" the first part
        // takes columns 1 to 13, so the failure is placed at column 15, the start of the second
        // name.
        if ((!isVersion && !isEncoding && !isStandalone) || (isVersion && d.HasVersion)
            || (isEncoding && d.HasEncoding) || (isStandalone && d.HasStandalone))
            return fail(5, nameLine, nameColumn);
        // Runs after the test for repeats, so a second encoding is result 5 and not 7. In
        // encoding="utf-8" version="1.0" the failure comes at the first name, since no version has
        // been seen yet.
        if ((isEncoding && (!d.HasVersion || d.HasStandalone))
            || (isStandalone && (!d.HasVersion || !d.HasEncoding)))
            return fail(7, nameLine, nameColumn);

        c.Next();
        QString value;
        // The value is taken as it stands, without resolving references. Only the quote that
        // opened it can close it, so the other kind of quote may appear inside.
        while (!c.AtEnd() && c.Cur() != quote) {
            value += c.Cur();
            c.Next();
        }
        if (c.AtEnd())
            return fail(6, c.Line, c.Column); // the value is still open
        // The comparison is exact, so "Yes" fails. This waits until the closing quote has been
        // found; an unclosed value is therefore result 6 and never 4.
        if (isStandalone && value != u"yes" && value != u"no")
            return fail(4, nameLine, nameColumn);
        if (isVersion) {
            d.HasVersion = true;
            d.Version = value;
        } else if (isEncoding) {
            d.HasEncoding = true;
            d.Encoding = value;
        } else {
            d.HasStandalone = true;
            d.Standalone = value;
        }
        found = true;

        c.Next();
        if (c.AtEnd() || !IsWhiteChar(c.Cur()))
            break; // anything after is ignored
    }
    if (!found)
        return fail(1, c.Line, c.Column);
    return d;
}

int DeclarationErrorCode(int Result)
{
    // Result 6 covers a missing value, an unquoted one and one that is never closed, so all three
    // reach the user as -1002.
    switch (Result) {
    case 1: return -1029;
    case 4: return -1035;
    case 5: return -1030;
    case 6: return -1002;
    case 7: return -1036;
    default: return -1000;
    }
}

} // namespace

QString TokenKindName(int Kind)
{
    if (Kind < 0 || Kind > skDTD)
        return {};
    return QString::fromLatin1(kTokenKindNames[Kind]);
}

int EncodingIndex(const QString& Name)
{
    // A blank name must not reach the loop; -1 is also the answer for a name that no row matches.
    if (IsWhiteOnly(Name))
        return -1;
    // Both sides are lowercased, and each row answers to its own name and to "windows-" plus its
    // code page. "Windows-1252" thus finds row 0, and "windows-1253" finds row 6 (iso-8859-7)
    // through the code page before row 7, which bears that very name.
    const QString folded = LowerW(Name);
    for (int i = 0; i < kEncodingCount; ++i) {
        const auto& row = OJsxEncodings[size_t(i)];
        if (SameStrW(folded, LowerW(QStringView(row.Name)))
            || SameStrW(folded, LowerW(QStringLiteral("windows-") + QString::fromUtf16(row.CodePage))))
            return i;
    }
    return -1;
}

bool IsKnownEncoding(const QString& Name) { return EncodingIndex(Name) != -1; }

bool CanSwitchEncoding(const QString& From, const QString& To)
{
    if (From.isEmpty() || To.isEmpty())
        return false;
    const int from = EncodingIndex(From);
    if (from < 0)
        return false;
    // From utf-16 any non-empty target passes here, even an unknown one; SetEncoding then refuses
    // the unknown name with -1028. From an eight-bit encoding the target must be a known eight-bit
    // one, so utf-8 to iso-8859-1 is allowed and utf-8 to utf-16 is not.
    if (OJsxEncodings[size_t(from)].EightBit == 0)
        return true;
    const int to = EncodingIndex(To);
    return to >= 0 && OJsxEncodings[size_t(to)].EightBit == 1;
}

bool IsValidVersion(const QString& Value) { return Value == u"1.0"; }

bool IsValidName(QStringView Name)
{
    if (Name.isEmpty())
        return false;
    // An ASCII start decides by the table (no ASCII name character is
    // forbidden). A name that goes on beyond ASCII is read again below
    // from its start.
    if (Name[0].unicode() < 128) {
        // 1 means valid and 0 invalid; a negative verdict means that the name goes on beyond
        // ASCII, and the general path below decides.
        if (const int verdict = AsciiNameVerdict(Name); verdict >= 0)
            return verdict == 1;
    }
    qsizetype i = 0;
    const char32_t first = ReadCodePoint(Name, i);
    // The class table covers the first 256 code points; above them only the Unicode category
    // counts. A first character must be a letter or an underscore, so a digit that is fine later
    // in a name is refused here.
    if (first < 256) {
        const uint8_t cls = kCharClasses[first];
        if (cls & (ccNameStartForbidden | ccNameForbidden))
            return false;
        if (first != u'_' && !(cls & ccAsciiLetter) && !IsLetterCategory(first))
            return false;
    } else if (!IsLetterCategory(first)) {
        return false;
    }
    while (i < Name.size()) {
        const char32_t c = ReadCodePoint(Name, i);
        if (c < 256) {
            const uint8_t cls = kCharClasses[c];
            if (cls & ccNameForbidden)
                return false;
            // Accepts the extra name characters of the table, which the category test below would
            // turn down because they are neither letters nor digits.
            if (cls & (ccNameExtra | ccAsciiLetter | ccAsciiDigit))
                continue;
        }
        if (!IsLetterCategory(c) && QChar::category(c) != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

bool IsValidPITarget(QStringView Name)
{
    if (!IsValidName(Name))
        return false;
    // The name "xml" itself passes, but any other casing of it, such as "XML" or "Xml", is
    // refused. Longer names that merely begin with these letters are not affected.
    return !(SameTextW(Name, u"xml") && Name != u"xml");
}

QString ErrorTableMessage(int Code)
{
    for (const auto& row : OJXMLErrors)
        if (row.Code == Code)
            return QString::fromLatin1(row.Message);
    return QStringLiteral("Undefined error.");
}

// Each "%s" takes the next argument. A "%s" left over when the arguments run out stays as text:
// the pattern "%s in %s" with the single argument a gives "a in %s". Inserted text is not scanned
// again, so a "%s" inside an argument is not expanded.
QString FormatS(QStringView Pattern, std::initializer_list<QStringView> Args)
{
    QString result;
    result.reserve(Pattern.size());
    auto arg = Args.begin();
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] == u'%' && i + 1 < Pattern.size() && Pattern[i + 1] == u's' && arg != Args.end()) {
            result += *arg++;
            ++i;
        } else {
            result += Pattern[i];
        }
    }
    return result;
}

QString FormatErrorPosition(const QString& Message, int Line, int Column)
{
    return QStringLiteral("%1 Line %2, Position %3.").arg(Message).arg(Line).arg(Column);
}

// The base class gets a UTF-8 copy for what(), while mMessage keeps the text as a QString.
EOJSaxError::EOJSaxError(int Code, int Line, int Column, const QString& Message)
    : std::runtime_error(Message.toStdString()), mCode(Code), mLine(Line), mColumn(Column), mMessage(Message)
{
}

// Every parser reads internal subsets with its own DTD parser, whose
// declarations come out as this parser's DTD events.
TOJCustomUniSaxParser::TOJCustomUniSaxParser()
{
    SetDTDParser(std::make_unique<TOJSaxDTDParser>());
}

TOJCustomUniSaxParser::~TOJCustomUniSaxParser() = default;

void TOJCustomUniSaxParser::Parse(const QString& Text)
{
    // A callback that calls Parse on the same parser during such a run returns here, and the outer
    // scan goes on undisturbed.
    if (mBusy)
        return;
    // The flag does more than block re-entry: SwitchToken reads it as prolog mode and ends the
    // scan at the first change of kind after the root element opens. ParsePathInfo leaves it
    // false, so its scan is not cut short there.
    mBusy = true;
    try {
        ParseDocument(Text);
    } catch (...) {
        // ReportError may throw, and so may a callback. Without this reset the parser would ignore
        // every later call of Parse.
        mBusy = false;
        throw;
    }
    mBusy = false;
}

std::unique_ptr<TOJPathInfo> TOJCustomUniSaxParser::ParsePathInfo(const QString& Text)
{
    auto info = std::make_unique<TOJPathInfo>();
    if (IsParsing())
        return info; // the running scan keeps its own tree
    // Only borrowed: the tree belongs to info. The pointer is cleared on both ways out because the
    // caller may free the tree afterwards, and a throw frees it at once; a later scan would
    // otherwise write into freed nodes.
    mPathInfo = info.get();
    try {
        ParseDocument(Text);
    } catch (...) {
        mPathInfo = nullptr;
        throw;
    }
    mPathInfo = nullptr;
    return info;
}

void TOJCustomUniSaxParser::SetDTDParser(std::unique_ptr<TOJDTDSubsetReader> Reader)
{
    // The reader passed in is destroyed when this returns, since the parameter owns it; the
    // installed one stays in place.
    if (IsParsing())
        return; // the running scan may be inside the current reader
    mDTDParser = std::move(Reader);
    if (!mDTDParser)
        return;
    // These assignments replace any callbacks the reader already had. They capture this, so the
    // reader must not be used once this parser is gone; owning it ensures that. Line and Column
    // are handed on unchanged, which means DTD events carry positions relative to the subset and
    // not to the document.
    mDTDParser->OnComment = [this](const QString& Text, int Line, int Column, bool& CanContinue) {
        DoDTDComment(Text, Line, Column, CanContinue);
    };
    mDTDParser->OnElement = [this](const QString& Name, const QString& Child, int ContentType, int Occurrence,
                                   int Line, int Column, bool& CanContinue) {
        DoDTDElement(Name, Child, ContentType, Occurrence, Line, Column, CanContinue);
    };
    mDTDParser->OnAttribute = [this](const QString& ElementName, const QString& AttributeName, int AttributeType,
                                     int DefaultKind, const QString& EnumValues, const QString& DefaultValue,
                                     QChar Delimiter, int Line, int Column, bool& CanContinue) {
        DoDTDAttribute(ElementName, AttributeName, AttributeType, DefaultKind, EnumValues, DefaultValue, Delimiter,
                       Line, Column, CanContinue);
    };
    mDTDParser->OnEntity = [this](const QString& Name, const QString& Value, QChar Delimiter, int Line, int Column,
                                  bool& CanContinue) {
        DoDTDEntity(Name, Value, Delimiter, Line, Column, CanContinue);
    };
    mDTDParser->OnNotation = [this](const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                                    int Column, bool& CanContinue) {
        DoDTDNotation(Name, PublicId, SystemId, Line, Column, CanContinue);
    };
}

const QString& TOJCustomUniSaxParser::CurrentElement() const
{
    // Worked out only when asked for, so opening and closing elements need not copy the name each
    // time. mPath puts a backslash before each name: for the path "\a\b" the result is "b", and
    // for an empty path it is empty.
    if (mCurrentElementStale) {
        // No element name holds a backslash.
        const qsizetype last = mPath.lastIndexOf(u'\\');
        mCurrentElement = last >= 0 ? mPath.mid(last + 1) : QString();
        mCurrentElementStale = false;
    }
    return mCurrentElement;
}

QString TOJCustomUniSaxParser::GetErrorMessage(int Code) const
{
    // Messages are built from the parser's state at the time of the call. ExitScan resets
    // mCurrentToken and clears mPITarget even after a failed scan, so the texts of -903, -1024 and
    // -1025 come out right only if asked for before that, for example inside OnError.
    const QString kind = LowerW(TokenKindName(mCurrentToken));
    switch (Code) {
    case -900:
        return FormatS(u"Element names can not contain any of '%s' characters.", {NameForbidden});
    case -901:
        return FormatS(u"Element names can not start with any of '%s' characters.", {NameStartForbidden});
    case -902:
        return FormatS(u"Element names can not start with any of '%s' characters \rand can not contain any of '%s'.",
                       {NameStartForbidden, NameForbidden});
    case -903:
        return FormatS(u"Given character is not a valid for %s.", {kind});
    case -1012: {
        if (mPath.isEmpty())
            return QStringLiteral("Document ended without closing some tags.");
        // Drops the leading backslash and lists the open elements from the outside in: "\a\b"
        // becomes "a, b".
        QString tags = mPath.mid(1);
        tags.replace(u'\\', QStringLiteral(", "));
        return FormatS(u"Document ended without closing the given tags: %s.", {tags});
    }
    case -1024: {
        // A null character stands for "none recorded" and becomes an empty string, so that no
        // U+0000 ends up in the message.
        const QString bad = mBadChar.isNull() ? QString() : QString(mBadChar);
        return FormatS(u"The character '%s' cannot be used in '%s'.", {bad, kind});
    }
    case -1025:
        return FormatS(u"The name '%s' is reserved and must be lower case.", {LowerW(mPITarget)});
    case -1040: {
        const QString expected = mExpectedChar.isNull() ? QString() : QString(mExpectedChar);
        return FormatS(u"The character '%s' was expected.", {expected});
    }
    case -1042:
        return FormatS(u"Attribute values can not contain any of '%s'.", {AttributeValueForbidden});
    case -1518:
        if (mErrorName.isEmpty())
            return QStringLiteral("Element already defined.");
        return FormatS(u"Element '%s' already defined.", {mErrorName});
    case -1519:
        return FormatS(u"Element '%s'is not defined in schema.", {mErrorName});
    default:
        return ErrorTableMessage(Code);
    }
}

bool TOJCustomUniSaxParser::ReportError(int Code, TOJSxTokenKind Released, TOJSxTokenKind Entered,
                                        const QString& Value, int Line, int Column)
{
    // The code and position are stored before OnError runs, so a handler can already read them
    // from the parser. A later error overwrites them.
    mLastError = Code;
    // A value of -1 stands for the scanner's present position; line and column are replaced
    // independently of each other.
    if (Line == -1)
        Line = mLine;
    if (Column == -1)
        Column = mColumn;
    mErrorLine = Line;
    mErrorColumn = Column;
    if (OnError)
        OnError(*this, Code, Line, Column, Released, Entered, Value, mPath);
    // The exception comes after the callback, so a handler hears of the error in either mode.
    if (mRaiseErrors)
        throw EOJSaxError(Code, Line, Column, FormatErrorPosition(GetErrorMessage(Code), Line, Column));
    // The result is false in every case, which lets SwitchToken report and stop with a single
    // return statement.
    return false;
}

// The scanner takes the common case of this (a kind left that needs no
// check) by itself, in the same steps: a change here belongs there too.
bool TOJCustomUniSaxParser::SwitchToken(TOJSxTokenKind NewKind, const QString& Text)
{
    mTokenChars = 0;
    const TOJSxTokenKind released = mCurrentToken;
    // The flag says that the name in Text has been validated already. Taking and clearing it in
    // one step, whatever kind is left, keeps it from excusing a later name that nobody has
    // checked.
    const bool nameChecked = std::exchange(mNameChecked, false);
    // The checks of the kind left, in the order of their codes' priority.
    switch (released) {
    case skElement:
    case skAttribute:
        if (!nameChecked && !IsValidName(Text))
            return ReportError(-902, released, NewKind, Text);
        // Leaving an attribute name straight for character data means that it got no value, and
        // leaving it for an element means that a tag opened inside a tag. The name check comes
        // first, so a bad name is reported as -902 even when one of these applies too.
        if (released == skAttribute && NewKind == skCharData)
            return ReportError(-1002, released, NewKind, Text);
        if (released == skAttribute && NewKind == skElement)
            return ReportError(-1003, released, NewKind, Text);
        break;
    case skComment:
        if (HasDoubleDash(Text))
            return ReportError(-1014, released, NewKind, Text);
        break;
    default:
        break;
    }
    if (released == NewKind) {
        // Only character data and the document level may follow themselves. Even then no
        // TokenChanged is fired and the token's start position stays where it was, because the
        // kind has not changed.
        if (released != skCharData && released != skDocument)
            return ReportError(-1001, released, NewKind, Text);
        // Prolog mode: the first change of kind once the root element is
        // open ends the scan quietly.
        return !(mBusy && NewKind != skDocument && !mPath.isEmpty());
    }
    // Returns false without ReportError, so mLastError is untouched. A caller tells this planned
    // stop from a failure by that value.
    if (mBusy && NewKind != skDocument && !mPath.isEmpty())
        return false;

    mTokenLine = mLine;
    mTokenColumn = mColumn;
    // Set before the event, whereas mPreviousToken follows after it. During TokenChanged the
    // parser already shows the new kind, but mPreviousToken still holds the one before Released.
    mCurrentToken = NewKind;
    bool canContinue = true;
    TokenChanged(released, NewKind, canContinue, Text);
    mPreviousToken = released;
    return canContinue;
}

void TOJCustomUniSaxParser::SetVersion(const QString& Value)
{
    // A refused version leaves the old one in place: "1.1" is reported as -1031 and mVersion does
    // not change.
    if (Value == mVersion)
        return;
    if (IsValidVersion(Value))
        mVersion = Value;
    else
        ReportError(-1031, skProcessingInstructionData, skProcessingInstructionData, Value);
}

void TOJCustomUniSaxParser::SetEncoding(const QString& Value)
{
    // An exact comparison: the same encoding in another casing goes through the checks below and
    // is then stored as spelled.
    if (Value == mEncoding)
        return;
    // The switching rule applies only within a scan and once an encoding is set. An unknown name
    // is then -1026 when coming from utf-8, but -1028 when coming from utf-16 or when no encoding
    // was set.
    if (!mEncoding.isEmpty() && IsParsing() && !CanSwitchEncoding(mEncoding, Value)) {
        ReportError(-1026, mCurrentToken, mCurrentToken, Value);
        return;
    }
    // Outside a scan an empty value clears the setting; during one it is refused like an unknown
    // name.
    if ((!IsParsing() && Value.isEmpty()) || IsKnownEncoding(Value))
        mEncoding = Value;
    else
        ReportError(-1028, mCurrentToken, mCurrentToken, Value);
}

void TOJCustomUniSaxParser::TokenChanged(TOJSxTokenKind Released, TOJSxTokenKind Entered, bool& CanContinue,
                                         const QString& Text)
{
    // As in each Do method below, the flag is set here first, so what the caller put into it has
    // no effect and a scan without a handler goes on. Only a handler can turn it to false.
    CanContinue = true;
    if (OnTokenChange)
        OnTokenChange(*this, mLine, mColumn, Released, Entered, Text, mPath, CanContinue);
}

void TOJCustomUniSaxParser::DoStartElement(const QString& AName, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnStartElement)
        OnStartElement(*this, AName, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoEndElement(const QString& AName, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnEndElement)
        OnEndElement(*this, AName, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoStartCData(const QString& CData, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnStartCData)
        OnStartCData(*this, CData, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoEndCData(const QString& CData, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnEndCData)
        OnEndCData(*this, CData, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoComment(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnComment)
        OnComment(*this, Chars, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoAttribute(const QString& AName, const QString& Value, QChar Delimiter, int Line,
                                        int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnAttribute)
        OnAttribute(*this, AName, Value, Delimiter, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoResolveEntity(const QString& Entity, bool& CanContinue)
{
    CanContinue = true;
    if (OnResolveEntity)
        OnResolveEntity(*this, Entity, CanContinue);
}

void TOJCustomUniSaxParser::DoCharData(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnCharData)
        OnCharData(*this, Chars, Line, Column, CanContinue);
}

bool TOJCustomUniSaxParser::DoProcessingInstruction(const QString& Target, const QString& Data, int Line,
                                                    int Column, bool& CanContinue)
{
    // The result is false only when the XML declaration could not be read. A version or encoding
    // that is refused later still gives true and shows in mLastError alone, so a caller has to
    // look at both.
    bool result = true;
    CanContinue = true;
    if (Target == u"xml") {
        const Declaration d = ReadDeclaration(Data);
        if (d.Result != 0) {
            // Declaration positions count from the first data character,
            // which is at (Line, Column).
            const int line = Line + d.Line;
            // Only the first data line shares its line with the text before it and needs the
            // shift. With data starting at column 7, a failure at data column 15 lies at 7 - 1 +
            // 15 = 21; one on a later data line keeps its own column.
            const int column = d.Line == 0 ? Column - 1 + d.Column : d.Column;
            ReportError(DeclarationErrorCode(d.Result), skProcessingInstructionData, skProcessingInstructionData,
                        Data, line, column);
            result = false;
        } else {
            if (d.HasVersion)
                SetVersion(d.Version);
            // Each step waits for mLastError to be still 0, so one declaration reports its first
            // problem only, and values after a refused one are not taken over.
            if (mLastError == 0 && d.HasEncoding)
                SetEncoding(d.Encoding);
            if (mLastError == 0 && d.HasStandalone)
                mStandalone = d.Standalone == u"yes";
        }
    }
    // The event follows the declaration handling, so for "xml" a handler already sees the new
    // version, encoding and standalone values. After any recorded error it is not fired.
    if (mLastError == 0 && OnProcessingInstruction)
        OnProcessingInstruction(*this, Target, Data, Line, Column, CanContinue);
    return result;
}

void TOJCustomUniSaxParser::EscapeError(int Kind, const QString& Text)
{
    int code = 0;
    switch (Kind) {
    case TOJEscapeParser::NoSemicolon: code = -1022; break;
    case TOJEscapeParser::BadReference: code = -1023; break;
    case TOJEscapeParser::ForbiddenChar: code = -1024; break;
    case TOJEscapeParser::UnknownEntity: code = -1010; break;
    case TOJEscapeParser::CharOutOfRange: code = -1034; break;
    // A kind outside the list is dropped without a report.
    default: return;
    }
    // The text of -1024 is made from mBadChar, which therefore has to be set before this call when
    // the kind is ForbiddenChar.
    ReportError(code, mCurrentToken, mCurrentToken, Text);
}

void TOJCustomUniSaxParser::DTDError(int Kind, const QString& Text)
{
    // Indexed by the reader's result code, so drDuplicateElement, 22, gives -1518. Slots 5 to 9
    // and 21 have no name in TOJDTDResult but must stay, or the codes after them would shift.
    static constexpr int kCodes[] = {
        0,     0,     -1041, -1043, -1509, -1500, -1501, -1502, -1503, -1504, -1510, -1040, -1511,
        -1512, -1505, -1010, -1517, -1513, -1514, -1515, -1516, -1042, -1518, -1033, -1014,
    };
    // 0 and 1 mean success and a stop asked for by a callback, so they report nothing. The bounds
    // also keep the index inside the table and must grow with it.
    if (Kind < 2 || Kind > 24)
        return;
    // The messages of -1040 and -1518 are built from mExpectedChar and mErrorName, so both must be
    // set before this call.
    ReportError(kCodes[Kind], mCurrentToken, mCurrentToken, Text);
}

void TOJCustomUniSaxParser::DoDTDStart(const QString& Name, const QString& PublicId, const QString& SystemId,
                                       int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDStart)
        OnDTDStart(*this, Name, PublicId, SystemId, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDFileStart(const QString& Name, const QString& PublicId, const QString& SystemId,
                                           int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDFileStart)
        OnDTDFileStart(*this, Name, PublicId, SystemId, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDEnd(const QString& Name, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDEnd)
        OnDTDEnd(*this, Name, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDElement(const QString& Name, const QString& Child, int ContentType,
                                         int Occurrence, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDElement)
        OnDTDElement(*this, Name, Child, ContentType, Occurrence, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDAttribute(const QString& ElementName, const QString& AttributeName,
                                           int AttributeType, int DefaultKind, const QString& EnumValues,
                                           const QString& DefaultValue, QChar Delimiter, int Line, int Column,
                                           bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDAttribute)
        OnDTDAttribute(*this, ElementName, AttributeName, AttributeType, DefaultKind, EnumValues, DefaultValue,
                       Delimiter, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDEntity(const QString& Name, const QString& Value, QChar Delimiter, int Line,
                                        int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDEntity)
        OnDTDEntity(*this, Name, Value, Delimiter, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDNotation(const QString& Name, const QString& PublicId, const QString& SystemId,
                                          int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDNotation)
        OnDTDNotation(*this, Name, PublicId, SystemId, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoDTDComment(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDComment)
        OnDTDComment(*this, Chars, Line, Column, CanContinue);
}

void TOJCustomUniSaxParser::DoStartDocument(bool& CanContinue)
{
    CanContinue = true;
    if (OnStartDocument)
        OnStartDocument(*this, CanContinue);
}

void TOJCustomUniSaxParser::DoEndDocument(bool& CanContinue)
{
    CanContinue = true;
    if (OnEndDocument)
        OnEndDocument(*this, CanContinue);
}

// Opens a span for an element. mElementColumn counts from 1 and points at the name, while the tree
// counts from 0 and starts at the bracket: a name in column 2 gives start column 0. A name in
// column 1 has its bracket on an earlier line, and the start is held at 0 instead of going
// negative.
void TOJCustomUniSaxParser::PushPathInfo(const QString& Name)
{
    if (!mPathInfo)
        return;
    // The tag's "<", counted from 0: two before the name's first character.
    const int startColumn = mElementColumn == 1 ? mElementColumn - 1 : mElementColumn - 2;
    TOJPathInfo* root = mPathInfo;
    // The first element fills the root that ParsePathInfo created instead of adding a child, so
    // the root stands for the document element and not for the document.
    if (root->Name.isEmpty() && root->Count() == 0) {
        root->Name = Name;
        root->StartLine = mElementLine;
        root->StartColumn = startColumn;
        root->EndLine = mLine;
        root->EndColumn = mColumn;
        return;
    }
    TOJPathInfo* current = root->Current();
    if (current->Count() > 0) {
        TOJPathInfo* last = current->GetChild(current->Count() - 1);
        // An earlier sibling whose end is still open is taken to end where this tag starts. One
        // that PopPathInfo has closed keeps its end.
        if (!last->EndFinal) {
            last->EndLine = mElementLine;
            last->EndColumn = startColumn;
            if (last != root)
                last->EndFinal = true;
        }
    }
    TOJPathInfo* child = current->AddChildShallow(root);
    child->Name = Name;
    child->StartLine = mElementLine;
    child->StartColumn = startColumn;
    // A provisional end at the scan position, so that an element that never gets closed still has
    // a span. PopPathInfo moves it.
    child->EndLine = mLine;
    child->EndColumn = mColumn;
}

void TOJCustomUniSaxParser::PopPathInfo(bool EmptyElementTag)
{
    // These two are updated even when no tree is being built, so they must stay above the early
    // return.
    mElementLine = mLine;
    mElementColumn = mColumn + (EmptyElementTag ? 1 : 0);
    if (!mPathInfo)
        return;
    TOJPathInfo* root = mPathInfo;
    TOJPathInfo* current = root->Current();
    // The root is never marked final, so closing a child of it or the root itself can still move
    // its end; for other nodes the first closing position stands.
    if (!current->EndFinal) {
        current->EndLine = mElementLine;
        current->EndColumn = mElementColumn;
        if (current != root)
            current->EndFinal = true;
    }
    TOJPathInfo* parent = current->Parent();
    if (!parent)
        return; // the root stays current
    // Root's Current goes up one level, so the next PushPathInfo adds a sibling of the closed
    // element and the next PopPathInfo closes its parent.
    root->CloseCurrent();
    // Stretches the parent to cover the child just closed, even if its own end tag never comes.
    // FindAt needs this: it looks at children only after the node above them holds the position.
    if (!parent->EndFinal) {
        parent->EndLine = mElementLine;
        parent->EndColumn = mElementColumn;
    }
}

void TOJCustomUniSaxParser::ExitScan(bool Success, qint64 Elapsed)
{
    // The steps up to the test of Success run for failed scans too and drop what belongs to the
    // tag in progress.
    mParseTime = Elapsed;
    mAttributeList.clear();
    mAttributeSpans.clear();
    mAttributeTable.clear();
    mAttributeName.clear();
    mPITarget.clear();
    mCurrentToken = skDocument;
    // After a failure the path, depth and positions stay, so the message of -1012 can still name
    // the open elements. The end-of-document event is left out as well.
    if (!Success)
        return;
    mDepth = 0;
    mPath.clear();
    mCurrentElement.clear();
    mCurrentElementStale = false;
    mRootElement.clear();
    mExpectedChar = QChar();
    mErrorName.clear();
    mLine = mColumn = 0;
    mTokenLine = mTokenColumn = 0;
    mElementLine = mElementColumn = 0;
    // DoEndDocument needs a flag to write to, but nothing is left to stop, so the answer is not
    // read. The event comes after the resets, and its handler therefore sees an empty path and
    // zero positions.
    bool canContinue = true;
    DoEndDocument(canContinue);
}

} // namespace vz::xml
