#pragma once
// The editor's own XML reader. It walks a whole document held as one UTF-16
// string once, reports what it finds as events and stops at the first
// well-formedness error with a numbered code, a fixed English message and
// the line and column where it was found. It also reads the XML declaration.
//
// Positions: lines count from 1; a column is that of the character just
// read, the first character of a line being column 1. A carriage return, a
// line feed, and a carriage return followed by a line feed each end a line.
#include "xmleditor/xml/dtdsubset.h"
#include "xmleditor/xml/pathinfo.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vz::xml {

// The scanner is always in one token kind.
enum TOJSxTokenKind : uint8_t {
    skElement = 0,
    skAttribute = 1,
    skAttributeValue = 2,
    skComment = 3,
    skCData = 4,
    skCharData = 5,
    skProcessingInstruction = 6,
    skProcessingInstructionData = 7,
    skDocument = 8,        // outside the root element
    skDeclarationLoop = 9, // after "<!" while the keyword is read
    skDeclaration = 10,    // never entered
    skDTD = 11,
};

// "Element", "Attribute", ... "DTD"; '' for a value outside 0 .. 11.
QString TokenKindName(int Kind);

enum TOJSaxErrorOption : uint8_t {
    sxCheckEscapes = 0,        // check entity and character references in values and text
    sxDuplicateDTDElement = 1, // the DTD reader reports a second declaration of an element
};

// A set of TOJSaxErrorOption in one byte. Empty by default.
struct TOJSaxErrorOptions {
    uint8_t Bits = 0;

    constexpr TOJSaxErrorOptions() = default;
    constexpr TOJSaxErrorOptions(std::initializer_list<TOJSaxErrorOption> options)
    {
        for (auto o : options)
            Bits |= uint8_t(1u << o);
    }
    constexpr bool Contains(TOJSaxErrorOption o) const { return Bits & (1u << o); }
    constexpr void Include(TOJSaxErrorOption o) { Bits |= uint8_t(1u << o); }
    constexpr void Exclude(TOJSaxErrorOption o) { Bits &= uint8_t(~(1u << o)); }
    constexpr bool operator==(const TOJSaxErrorOptions&) const = default;
};

// One row of the error table: a negative code and its message.
struct TOJXMLError {
    int32_t Code;
    const char* Message;
};
inline constexpr int kXMLErrorCount = 67;
extern const std::array<TOJXMLError, kXMLErrorCount> OJXMLErrors;

// One row of the encoding table.
struct TOJsxEncodingMap {
    int32_t Charset;         // Windows font character set, -1 for none
    const char16_t* CodePage; // code page number as text, "-1" for none
    const char16_t* Name;     // the name used in XML declarations
    const char16_t* Description;
    int32_t EightBit; // 1 for every row but UTF-16
};
inline constexpr int kEncodingCount = 29;
extern const std::array<TOJsxEncodingMap, kEncodingCount> OJsxEncodings;

// Character sets of the name rules.
// No element or attribute name may begin with one of these (41 characters).
inline constexpr QStringView NameStartForbidden =
    u"0123456789.:<>[]{}()#$@=*&\\!'^+%~;,|`'\"-:";
// No element name may contain one of these (29 characters).
inline constexpr QStringView NameForbidden = u"\u00E9?<>[]{}()#$@\"=*&/\\!'^+%~;,|`";
// Tested while an element name is read, from its second character on.
inline constexpr QStringView ElementNameCharForbidden = u"?<>[]{}()$@\"=*&/\\!'^+%~;,|`";
// Tested while an attribute name is read, from its second character on.
inline constexpr QStringView AttributeNameCharForbidden = u"\u00E9?<>[]{}()#$@*&/\\!'^+%~;,|`";
// Allowed in names besides letters and digits.
inline constexpr QStringView NameExtraChars = u".-_:";
inline constexpr QStringView AttributeValueForbidden = u"<";
inline constexpr QStringView CharDataForbidden = u"<>";

// -1 for an empty or white name; else the first row whose name, or
// "windows-" + its code page, equals Name without regard to case.
int EncodingIndex(const QString& Name);
bool IsKnownEncoding(const QString& Name);
// Whether a document that declared From may declare To later.
bool CanSwitchEncoding(const QString& From, const QString& To);
// Only "1.0".
bool IsValidVersion(const QString& Value);
// A first character that is "_" or a Unicode letter, then letters, decimal
// digits and ".-_:", none of them in NameForbidden (nor, for the first, in
// NameStartForbidden).
bool IsValidName(QStringView Name);
// IsValidName, and not "xml" in another case than lower.
bool IsValidPITarget(QStringView Name);
// Message of a code from the error table alone, "Undefined error." when the
// code is not there.
QString ErrorTableMessage(int Code);
// Fills each "%s" of Pattern with the next argument.
QString FormatS(QStringView Pattern, std::initializer_list<QStringView> Args);
// "<Message> Line <n>, Position <n>."
QString FormatErrorPosition(const QString& Message, int Line, int Column);

// Raised for a reported error when RaiseErrors is set.
class EOJSaxError : public std::runtime_error {
public:
    EOJSaxError(int Code, int Line, int Column, const QString& Message);
    int Code() const { return mCode; }
    int Line() const { return mLine; }
    int Column() const { return mColumn; }
    const QString& Message() const { return mMessage; }

private:
    int mCode;
    int mLine;
    int mColumn;
    QString mMessage;
};

// The reference check of attribute values and character data. It only
// accepts or rejects: references are never replaced.
class TOJEscapeParser {
public:
    enum Kind {
        Ok = 0,
        NoSemicolon = 1,     // text ended inside a reference
        BadReference = 2,    // a second "&", or a malformed character reference
        ForbiddenChar = 3,   // a character of the forbidden set
        UnknownEntity = 4,   // not one of the five predefined entities
        CharOutOfRange = 5,  // a character reference above 0xFFFF
    };
    // Returns the kind. On failure BadChar is the failing character (for
    // kinds 3 and 4), and Line, Column place the failure: Line counts line
    // ends before it, Column is 1 for the first character of a line. A
    // failure inside a reference is placed at its "&".
    int CheckEscapes(QStringView Text, QStringView Forbidden);

    QChar BadChar;
    int Line = 0;
    int Column = 0;
};

// Base of the components that send parser events; the Sender of every event.
class TOJComponent {
public:
    virtual ~TOJComponent() = default;
};

using TOJSxErrorEvent =
    std::function<void(TOJComponent& Sender, int ErrorCode, int Line, int Column, TOJSxTokenKind ReleasedToken,
                       TOJSxTokenKind EnteredToken, const QString& Value, const QString& Path)>;
using TOJSxDocumentEvent = std::function<void(TOJComponent& Sender, bool& CanContinue)>;
using TOJSxElementEvent =
    std::function<void(TOJComponent& Sender, const QString& AName, int Line, int Column, bool& CanContinue)>;
using TOJSxAttributeEvent = std::function<void(TOJComponent& Sender, const QString& AName, const QString& Value,
                                               QChar Delimiter, int Line, int Column, bool& CanContinue)>;
using TOJSxResolveEntityEvent =
    std::function<void(TOJComponent& Sender, const QString& Entity, bool& CanContinue)>;
using TOJSxCharDataEvent =
    std::function<void(TOJComponent& Sender, const QString& Chars, int Line, int Column, bool& CanContinue)>;
using TOJSxProcessingInstructionEvent = std::function<void(
    TOJComponent& Sender, const QString& Target, const QString& Data, int Line, int Column, bool& CanContinue)>;
using TOJSxCommentEvent = TOJSxCharDataEvent;
using TOJSxCDataEvent = TOJSxCharDataEvent;
using TOJSxTokenChangeEvent =
    std::function<void(TOJComponent& Sender, int Line, int Column, TOJSxTokenKind Released, TOJSxTokenKind Entered,
                       const QString& Text, const QString& Path, bool& CanContinue)>;
using TOJSxDTDStartEvent =
    std::function<void(TOJComponent& Sender, const QString& Name, const QString& PublicId, const QString& SystemId,
                       int Line, int Column, bool& CanContinue)>;
using TOJSxDTDFileStartEvent = TOJSxDTDStartEvent;
using TOJSxDTDEndEvent =
    std::function<void(TOJComponent& Sender, const QString& Name, int Line, int Column, bool& CanContinue)>;
using TOJSxDTDElementEvent =
    std::function<void(TOJComponent& Sender, const QString& Name, const QString& Child, int ContentType,
                       int Occurrence, int Line, int Column, bool& CanContinue)>;
using TOJSxDTDAttributeEvent = std::function<void(
    TOJComponent& Sender, const QString& ElementName, const QString& AttributeName, int AttributeType,
    int DefaultKind, const QString& EnumValues, const QString& DefaultValue, QChar Delimiter, int Line, int Column,
    bool& CanContinue)>;
using TOJSxDTDEvent = std::function<void(TOJComponent& Sender, const QString& Name, const QString& Value,
                                         QChar Delimiter, int Line, int Column, bool& CanContinue)>;
using TOJSxDTDNotationEvent = TOJSxDTDStartEvent;

class TOJSaxScanner;

// All behaviour of the SAX parser. Single-threaded: one caller at a time.
class TOJCustomUniSaxParser : public TOJComponent {
public:
    TOJCustomUniSaxParser();
    ~TOJCustomUniSaxParser() override;
    TOJCustomUniSaxParser(const TOJCustomUniSaxParser&) = delete;
    TOJCustomUniSaxParser& operator=(const TOJCustomUniSaxParser&) = delete;

    // Settings.
    TOJSaxErrorOptions ErrorOptions() const { return mErrorOptions; }
    void SetErrorOptions(TOJSaxErrorOptions Value) { mErrorOptions = Value; }
    // Skip white space at the start of character data. Off by default.
    bool IgnoreWhiteSpaces() const { return mIgnoreWhiteSpaces; }
    void SetIgnoreWhiteSpaces(bool Value) { mIgnoreWhiteSpaces = Value; }
    // Raise EOJSaxError for every reported error. Off by default.
    bool RaiseErrors() const { return mRaiseErrors; }
    void SetRaiseErrors(bool Value) { mRaiseErrors = Value; }

    // Events. Handlers get CanContinue set to true; setting it to false ends
    // the scan at once, without an error and without OnEndDocument.
    TOJSxErrorEvent OnError;
    TOJSxDocumentEvent OnStartDocument;
    TOJSxDocumentEvent OnEndDocument; // CanContinue is ignored
    TOJSxElementEvent OnStartElement;
    TOJSxElementEvent OnEndElement;
    TOJSxAttributeEvent OnAttribute;
    TOJSxResolveEntityEvent OnResolveEntity; // declared; no scan fires it
    TOJSxCharDataEvent OnCharData;
    TOJSxProcessingInstructionEvent OnProcessingInstruction;
    TOJSxCommentEvent OnComment;
    TOJSxCDataEvent OnStartCData;
    TOJSxCDataEvent OnEndCData;
    TOJSxTokenChangeEvent OnTokenChange;
    TOJSxDTDStartEvent OnDTDStart;
    TOJSxDTDFileStartEvent OnDTDFileStart;
    TOJSxDTDEndEvent OnDTDEnd;
    TOJSxCommentEvent OnDTDComment;
    TOJSxDTDElementEvent OnDTDElement;
    TOJSxDTDAttributeEvent OnDTDAttribute;
    TOJSxDTDEvent OnDTDEntity;
    TOJSxDTDNotationEvent OnDTDNotation;

    // Scans the whole text; true when the document ended well-formed. A call
    // made from an event handler while this instance scans returns false
    // and does nothing.
    virtual bool ParseDocument(const QString& Text);
    // Reads the prolog: stops quietly at the first change of token kind
    // after the root element has opened. Ignored while already running.
    void Parse(const QString& Text);
    // Scans the text while filling a new element-span tree; the caller owns
    // the result (also after an error, when nothing was raised).
    std::unique_ptr<TOJPathInfo> ParsePathInfo(const QString& Text);
    bool IsParsing() const { return mNesting > 0; }
    // The message of a code, with the parser's state filled in where the
    // message asks for it.
    QString GetErrorMessage(int Code) const;

    // The reader of internal DTD subsets; its callbacks are wired to the DTD
    // events of this parser. Without one, a subset is accepted unread.
    void SetDTDParser(std::unique_ptr<TOJDTDSubsetReader> Reader);
    TOJDTDSubsetReader* DTDParser() const { return mDTDParser.get(); }

    virtual void SetVersion(const QString& Value);
    virtual void SetEncoding(const QString& Value);

    // State, read-only.
    qint64 ParseTime() const { return mParseTime; }
    int ErrorLine() const { return mErrorLine; }
    int ErrorColumn() const { return mErrorColumn; }
    int LastError() const { return mLastError; }
    const QString& Version() const { return mVersion; }
    const QString& Encoding() const { return mEncoding; }
    bool Standalone() const { return mStandalone; }
    // 0 no document type declaration, 1 without a system identifier, 2 with one.
    int DTDKind() const { return mDTDKind; }
    int Line() const { return mLine; }
    int Column() const { return mColumn; }
    int TokenLine() const { return mTokenLine; }
    int TokenColumn() const { return mTokenColumn; }
    // The open elements, each name preceded by a backslash.
    const QString& Path() const { return mPath; }
    const QString& CurrentElement() const;
    const QString& RootElement() const { return mRootElement; }
    int Depth() const { return mDepth; }
    TOJSxTokenKind CurrentToken() const { return mCurrentToken; }
    TOJSxTokenKind PreviousToken() const { return mPreviousToken; }
    const QString& ErrorName() const { return mErrorName; }
    QChar BadChar() const { return mBadChar; }
    QChar ExpectedChar() const { return mExpectedChar; }

protected:
    // Reports an error (Line, Column -1: the current position); raises when
    // RaiseErrors is set, else returns false.
    bool ReportError(int Code, TOJSxTokenKind Released, TOJSxTokenKind Entered, const QString& Value,
                     int Line = -1, int Column = -1);
    // How the scanner changes token kind; checks the transition. The
    // scanner takes the changes that need no check in the same steps itself.
    bool SwitchToken(TOJSxTokenKind NewKind, const QString& Text);

    virtual void TokenChanged(TOJSxTokenKind Released, TOJSxTokenKind Entered, bool& CanContinue,
                              const QString& Text);
    virtual void DoStartElement(const QString& AName, int Line, int Column, bool& CanContinue);
    virtual void DoEndElement(const QString& AName, int Line, int Column, bool& CanContinue);
    virtual void DoStartCData(const QString& CData, int Line, int Column, bool& CanContinue);
    virtual void DoEndCData(const QString& CData, int Line, int Column, bool& CanContinue);
    virtual void DoComment(const QString& Chars, int Line, int Column, bool& CanContinue);
    virtual void DoAttribute(const QString& AName, const QString& Value, QChar Delimiter, int Line, int Column,
                             bool& CanContinue);
    virtual void DoResolveEntity(const QString& Entity, bool& CanContinue);
    virtual void DoCharData(const QString& Chars, int Line, int Column, bool& CanContinue);
    // Reads the XML declaration when Target is "xml"; the scan goes on only
    // when this returns true and CanContinue stays true.
    virtual bool DoProcessingInstruction(const QString& Target, const QString& Data, int Line, int Column,
                                         bool& CanContinue);
    virtual void EscapeError(int Kind, const QString& Text);
    virtual void DTDError(int Kind, const QString& Text);
    virtual void DoDTDStart(const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                            int Column, bool& CanContinue);
    virtual void DoDTDFileStart(const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                                int Column, bool& CanContinue);
    virtual void DoDTDEnd(const QString& Name, int Line, int Column, bool& CanContinue);
    virtual void DoDTDElement(const QString& Name, const QString& Child, int ContentType, int Occurrence,
                              int Line, int Column, bool& CanContinue);
    virtual void DoDTDAttribute(const QString& ElementName, const QString& AttributeName, int AttributeType,
                                int DefaultKind, const QString& EnumValues, const QString& DefaultValue,
                                QChar Delimiter, int Line, int Column, bool& CanContinue);
    virtual void DoDTDEntity(const QString& Name, const QString& Value, QChar Delimiter, int Line, int Column,
                             bool& CanContinue);
    virtual void DoDTDNotation(const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                               int Column, bool& CanContinue);
    virtual void DoDTDComment(const QString& Chars, int Line, int Column, bool& CanContinue);
    virtual void DoStartDocument(bool& CanContinue);
    virtual void DoEndDocument(bool& CanContinue);

private:
    friend class TOJSaxScanner;

    void ExitScan(bool Success, qint64 Elapsed);
    void PushPathInfo(const QString& Name);
    void PopPathInfo(bool EmptyElementTag);

    qint64 mParseTime = 0;
    bool mIgnoreWhiteSpaces = false;
    QString mAttributeName;
    QString mAttributeList; // names met in the current tag, each followed by "\"
    // Where each of those names lies in mAttributeList, for the duplicate
    // check; a tag with many attributes also fills mAttributeTable, an open
    // hash table of span numbers + 1 (0: free), a power of two in size.
    std::vector<std::pair<qsizetype, qsizetype>> mAttributeSpans;
    std::vector<uint32_t> mAttributeTable;
    QString mPITarget;
    QString mRootElement;
    // The last name of mPath, taken from it when asked for after a change.
    mutable QString mCurrentElement;
    mutable bool mCurrentElementStale = false;
    // The text of the next SwitchToken is a tag name that the scanner has
    // already found valid.
    bool mNameChecked = false;
    TOJSxTokenKind mPreviousToken = skDocument;
    TOJSxTokenKind mCurrentToken = skDocument;
    QString mPath;
    int mLine = 0;
    int mColumn = 0;
    int mTokenLine = 0;
    int mTokenColumn = 0;
    int mTokenChars = 0;
    bool mRaiseErrors = false;
    TOJEscapeParser mEscapeParser;
    QChar mBadChar;
    QChar mExpectedChar;
    TOJPathInfo* mPathInfo = nullptr; // not owned
    int mElementLine = 0;
    int mElementColumn = 0;
    QString mVersion;
    QString mEncoding;
    bool mStandalone = false;
    int mLastError = 0;
    bool mBusy = false;
    int mDepth = 0;
    int mNesting = 0;
    int mErrorLine = -1;
    int mErrorColumn = -1;
    QString mErrorName;
    TOJSaxErrorOptions mErrorOptions;
    int mDTDKind = 0;
    std::unique_ptr<TOJDTDSubsetReader> mDTDParser;
    QChar mAttributeQuote = u'"';
};

// The parser as the editor's windows use it; no behaviour of its own.
class TOJUniSaxParser : public TOJCustomUniSaxParser {
public:
    using TOJCustomUniSaxParser::TOJCustomUniSaxParser;
};

} // namespace vz::xml
