#pragma once
// Turns a UTF-16 XML text into a document tree. A private SAX parser, with
// the DTD reader installed, reports what it finds; the handlers here grow
// the tree as the events arrive. The first error's code and place are kept,
// and with RaiseErrors set it is raised as EOJSaxError.
#include "xmleditor/xml/domtree.h"
#include "xmleditor/xml/dtdmodel.h"
#include "xmleditor/xml/dtdparser.h"
#include "xmleditor/xml/saxparser.h"

#include <QString>

#include <memory>
#include <vector>

namespace vz::xml {

class TOJDomParser : public TOJComponent {
public:
    TOJDomParser();
    ~TOJDomParser() override;
    TOJDomParser(const TOJDomParser&) = delete;
    TOJDomParser& operator=(const TOJDomParser&) = delete;

    // Skip white space at the start of character data (also set on the SAX
    // parser). Off by default.
    bool IgnoreWhiteSpaces() const { return mIgnoreWhiteSpaces; }
    void SetIgnoreWhiteSpaces(bool Value);
    // Keep character data without the blanks around it. Off by default.
    bool NormalizeData() const { return mNormalizeData; }
    void SetNormalizeData(bool Value) { mNormalizeData = Value; }
    // Raise errors as exceptions (also set on the SAX parser). Off by
    // default.
    bool RaiseErrors() const { return mRaiseErrors; }
    void SetRaiseErrors(bool Value);

    // Events, fired after the tree has taken what they carry. Sender is this
    // parser. OnStartDocument, OnEndDocument, OnStartElement and
    // OnResolveEntity are never fired.
    TOJSxErrorEvent OnError;
    TOJSxDocumentEvent OnStartDocument;
    TOJSxDocumentEvent OnEndDocument;
    TOJSxElementEvent OnStartElement;
    TOJSxElementEvent OnEndElement;
    TOJSxCDataEvent OnStartCData;
    TOJSxCDataEvent OnEndCData;
    TOJSxCommentEvent OnComment;
    TOJSxAttributeEvent OnAttribute;
    TOJSxResolveEntityEvent OnResolveEntity;
    TOJSxCharDataEvent OnCharData;
    TOJSxProcessingInstructionEvent OnProcessingInstruction;
    TOJSxDTDStartEvent OnDTDStart;
    TOJSxDTDFileStartEvent OnDTDFileStart;
    TOJSxDTDEndEvent OnDTDEnd;
    TOJSxDTDElementEvent OnDTDElement;
    TOJSxDTDAttributeEvent OnDTDAttribute;
    TOJSxDTDEvent OnDTDEntity;
    TOJSxDTDNotationEvent OnDTDNotation;
    TOJSxCommentEvent OnDTDComment;

    // Builds the tree of Text; the caller owns it. With Validate, entity and
    // character references are checked, a second declaration of an element
    // is an error, and the DTD's content models are checked at the end.
    // Null when called from one of this parser's event handlers, and after
    // a failure that raised (LastError -1000) when RaiseErrors is off; with
    // RaiseErrors on that failure passes on to the caller. An error reported
    // without raising gives the tree built up to it.
    std::unique_ptr<TOJDomDocument> ParseText(const QString& Text, bool Validate);

    // The SAX parser's message for a code.
    QString ErrorMessage(int Code) const;

    int LastError() const { return mLastError; }
    int ErrorLine() const { return mErrorLine; }
    int ErrorColumn() const { return mErrorColumn; }
    const QString& ErrorPath() const { return mErrorPath; }
    const QString& ErrorValue() const { return mErrorValue; }
    bool IsParsing() const { return mParsing; }

private:
    // The element events go to, or the document when none is open.
    TOJDomElement* CurrentNode() const;
    // A place inside the internal subset made a place in the document.
    void SubsetPlace(int& Line, int& Column) const;
    void Connect();

    void HandleStartElement(const QString& AName, int Line, int Column);
    void HandleEndElement(const QString& AName, int Line, int Column, bool& CanContinue);
    void HandleAttribute(const QString& AName, const QString& Value, QChar Delimiter, int Line, int Column,
                         bool& CanContinue);
    void HandleCharData(const QString& Chars, int Line, int Column, bool& CanContinue);
    void HandleComment(const QString& Chars, int Line, int Column, bool& CanContinue);
    void HandleStartCData(const QString& Chars, int Line, int Column, bool& CanContinue);
    void HandleEndCData(const QString& Chars, int Line, int Column, bool& CanContinue);
    void HandleProcessingInstruction(const QString& Target, const QString& Data, int Line, int Column,
                                     bool& CanContinue);
    void HandleDTDStart(bool File, const QString& AName, const QString& PublicId, const QString& SystemId, int Line,
                        int Column, bool& CanContinue);
    void HandleDTDEnd(const QString& AName, int Line, int Column, bool& CanContinue);
    void HandleDTDElement(const QString& AName, const QString& Child, int ContentType, int Occurrence, int Line,
                          int Column, bool& CanContinue);
    void HandleDTDAttribute(const QString& ElementName, const QString& AttributeName, int AttributeType,
                            int DefaultKind, const QString& EnumValues, const QString& DefaultValue, QChar Delimiter,
                            int Line, int Column, bool& CanContinue);
    void HandleDTDEntity(const QString& AName, const QString& Value, QChar Delimiter, int Line, int Column,
                         bool& CanContinue);
    void HandleDTDNotation(const QString& AName, const QString& PublicId, const QString& SystemId, int Line,
                           int Column, bool& CanContinue);
    void HandleDTDComment(const QString& Chars, int Line, int Column, bool& CanContinue);
    void HandleError(int ErrorCode, int Line, int Column, TOJSxTokenKind Released, TOJSxTokenKind Entered,
                     const QString& Value, const QString& Path);

    bool mIgnoreWhiteSpaces = false;
    bool mNormalizeData = false;
    bool mRaiseErrors = false;
    std::unique_ptr<TOJUniSaxParser> mSax;
    bool mHasError = false;
    TOJSaxContentParser mContentParser;
    std::unique_ptr<TOJDomDocument> mDocument; // the one under construction
    std::vector<TOJDomElement*> mOpenElements;
    // Attributes this parser has added to the element of the current start tag.
    int mTagAttributes = 0;
    int mLastError = 0;
    int mErrorLine = -1;
    int mErrorColumn = -1;
    QString mErrorPath;
    QString mErrorValue;
    bool mParsing = false;
    int mCDataLine = -1;
    int mCDataColumn = -1;
};

} // namespace vz::xml
