/*
 * Builds a DOM tree from the events of a SAX parser that the class owns. The constructor wires the
 * SAX events to the Handle methods once, and each ParseText call resets the per-parse state,
 * creates an empty document and runs the SAX parser over the text. Start and end events push and
 * pop a stack of open elements, and content is added to the element on top of it, or to the
 * document when the stack is empty. Declarations of a DTD go to the document's DTD object instead.
 * Most handlers then forward the event to the matching public callback, whose CanContinue answer
 * travels back to the SAX parser.
 */
#include "xmleditor/xml/domparser.h"

#include "xmleditor/xml/unistrings.h"

namespace vz::xml {

// The two error options set here hold only until the first parse, because ParseText sets both
// again from its Validate argument. Other options the SAX parser starts with are kept.
TOJDomParser::TOJDomParser() : mSax(std::make_unique<TOJUniSaxParser>())
{
    mSax->SetDTDParser(std::make_unique<TOJSaxDTDParser>());
    TOJSaxErrorOptions options = mSax->ErrorOptions();
    options.Include(sxCheckEscapes);
    options.Include(sxDuplicateDTDElement);
    mSax->SetErrorOptions(options);
    Connect();
}

TOJDomParser::~TOJDomParser() = default;

// The copy in this class only answers the getter; the skipping itself is left to the SAX parser.
// HandleCharData drops runs made up only of blanks whatever this setting is.
void TOJDomParser::SetIgnoreWhiteSpaces(bool Value)
{
    mIgnoreWhiteSpaces = Value;
    mSax->SetIgnoreWhiteSpaces(Value);
}

// Both copies matter: HandleError tests the one here to decide whether to throw, and ParseText
// tests it to decide whether a caught exception is passed on.
void TOJDomParser::SetRaiseErrors(bool Value)
{
    mRaiseErrors = Value;
    mSax->SetRaiseErrors(Value);
}

QString TOJDomParser::ErrorMessage(int Code) const { return mSax->GetErrorMessage(Code); }

// The lambdas capture this, so they are valid only while this object stays at its address; the
// class is not copyable, which keeps that true.
void TOJDomParser::Connect()
{
    TOJUniSaxParser& s = *mSax;
    // The continue flag is left unnamed because no public callback runs for a start tag, so
    // nothing here could change it.
    s.OnStartElement = [this](TOJComponent&, const QString& n, int l, int c, bool&) { HandleStartElement(n, l, c); };
    s.OnEndElement = [this](TOJComponent&, const QString& n, int l, int c, bool& cc) { HandleEndElement(n, l, c, cc); };
    s.OnStartCData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) { HandleStartCData(t, l, c, cc); };
    s.OnEndCData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) { HandleEndCData(t, l, c, cc); };
    s.OnComment = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) { HandleComment(t, l, c, cc); };
    s.OnAttribute = [this](TOJComponent&, const QString& n, const QString& v, QChar d, int l, int c, bool& cc) {
        HandleAttribute(n, v, d, l, c, cc);
    };
    s.OnCharData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) { HandleCharData(t, l, c, cc); };
    s.OnProcessingInstruction = [this](TOJComponent&, const QString& t, const QString& d, int l, int c, bool& cc) {
        HandleProcessingInstruction(t, d, l, c, cc);
    };
    s.OnError = [this](TOJComponent&, int code, int l, int c, TOJSxTokenKind r, TOJSxTokenKind e, const QString& v,
                       const QString& p) { HandleError(code, l, c, r, e, v, p); };
    s.OnDTDStart = [this](TOJComponent&, const QString& n, const QString& p, const QString& i, int l, int c,
                          bool& cc) { HandleDTDStart(false, n, p, i, l, c, cc); };
    // Both kinds of DTD start share one handler; the first argument only selects which public
    // callback is fired.
    s.OnDTDFileStart = [this](TOJComponent&, const QString& n, const QString& p, const QString& i, int l, int c,
                              bool& cc) { HandleDTDStart(true, n, p, i, l, c, cc); };
    s.OnDTDEnd = [this](TOJComponent&, const QString& n, int l, int c, bool& cc) { HandleDTDEnd(n, l, c, cc); };
    s.OnDTDElement = [this](TOJComponent&, const QString& n, const QString& ch, int t, int o, int l, int c,
                            bool& cc) { HandleDTDElement(n, ch, t, o, l, c, cc); };
    s.OnDTDAttribute = [this](TOJComponent&, const QString& e, const QString& a, int t, int k, const QString& ev,
                              const QString& dv, QChar d, int l, int c, bool& cc) {
        HandleDTDAttribute(e, a, t, k, ev, dv, d, l, c, cc);
    };
    s.OnDTDEntity = [this](TOJComponent&, const QString& n, const QString& v, QChar d, int l, int c, bool& cc) {
        HandleDTDEntity(n, v, d, l, c, cc);
    };
    s.OnDTDNotation = [this](TOJComponent&, const QString& n, const QString& p, const QString& i, int l, int c,
                             bool& cc) { HandleDTDNotation(n, p, i, l, c, cc); };
    s.OnDTDComment = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) { HandleDTDComment(t, l, c, cc); };
}

// Only one parse can run at a time, since the document, the element stack and the error fields are
// members. The error fields are cleared here and not at the end, so the caller can read them after
// the call returns, until the next parse.
std::unique_ptr<TOJDomDocument> TOJDomParser::ParseText(const QString& Text, bool Validate)
{
    if (mParsing)
        return nullptr;
    mParsing = true;
    mHasError = false;
    mLastError = 0;
    mErrorLine = mErrorColumn = -1;
    mCDataLine = mCDataColumn = -1;
    mErrorPath.clear();
    mErrorValue.clear();
    mOpenElements.clear();
    mDocument = std::make_unique<TOJDomDocument>();

    // Both options are taken out first and put back only for a validating parse, so a plain parse
    // that follows a validating one does not inherit its checks.
    TOJSaxErrorOptions options = mSax->ErrorOptions();
    options.Exclude(sxCheckEscapes);
    options.Exclude(sxDuplicateDTDElement);
    if (Validate) {
        options.Include(sxCheckEscapes);
        options.Include(sxDuplicateDTDElement);
    }
    mSax->SetErrorOptions(options);

    // Ends a parse on both paths. After a success mDocument has already been moved out and the
    // reset does nothing; after an exception it frees the partly built tree. The stack is cleared
    // too, as its raw pointers refer to elements of that tree.
    auto finish = [this] {
        mHasError = false;
        mDocument.reset();
        mOpenElements.clear();
        mParsing = false;
    };
    std::unique_ptr<TOJDomDocument> result;
    try {
        mSax->ParseDocument(Text);
        // Content models are checked only when the whole text was read without a reported error
        // and the DTD declares something. A document without declarations has nothing to be
        // checked against and is returned as it is.
        if (Validate && !mHasError && mDocument->Dtd()->DeclarationCount() > 0) {
            mDocument->Validating = true;
            mDocument->CheckDtd();
            mDocument->Validating = false;
        }
        // The tree has to leave mDocument before finish runs, because finish resets that member.
        result = std::move(mDocument);
    } catch (...) {
        // This replaces a code that HandleError stored before throwing, but the line, column, path
        // and value it stored stay readable. Exceptions thrown by a public callback during the
        // parse also end up here.
        mLastError = -1000;
        // Cleaning up before the rethrow clears mParsing; otherwise each later call would return
        // null at once.
        finish();
        if (mRaiseErrors)
            throw;
        return nullptr;
    }
    finish();
    return result;
}

// The result is never null during a parse, as the document itself serves as the bottom node. The
// stack does not own its elements, so one that is still open must not be deleted by a callback.
TOJDomElement* TOJDomParser::CurrentNode() const
{
    return mOpenElements.empty() ? mDocument.get() : mOpenElements.back();
}

void TOJDomParser::SubsetPlace(int& Line, int& Column) const
{
    // While the subset is read the SAX parser stands on its "[".
    Column = Line == 0 ? mSax->Column() + Column : Column;
    Line += mSax->Line();
}

// The new element is attached to its parent before it is pushed, so what follows goes inside it.
// The attribute count starts again at 0 for the new tag.
void TOJDomParser::HandleStartElement(const QString& AName, int Line, int Column)
{
    TOJDomElement* element = CurrentNode()->AddElement(AName);
    element->Line = Line;
    element->Column = Column;
    mOpenElements.push_back(element);
    mTagAttributes = 0;
}

// The name is not compared with the element being closed; the top of the stack is simply removed,
// and an end event with nothing open leaves the tree alone.
void TOJDomParser::HandleEndElement(const QString& AName, int Line, int Column, bool& CanContinue)
{
    if (!mOpenElements.empty())
        mOpenElements.pop_back();
    // The flag is set before the callback runs, so parsing goes on unless the callback itself
    // clears it. The other handlers that do this follow the same order.
    CanContinue = true;
    if (OnEndElement)
        OnEndElement(*this, AName, Line, Column, CanContinue);
}

void TOJDomParser::HandleAttribute(const QString& AName, const QString& Value, QChar Delimiter, int Line, int Column,
                                   bool& CanContinue)
{
    // A delimiter that is neither quote character becomes a double quote, for the tree as well as
    // for the callback.
    if (Delimiter != u'"' && Delimiter != u'\'')
        Delimiter = u'"';
    TOJDomElement* node = CurrentNode();
    if (node != mDocument.get()) {
        // The reader stops at a start tag that repeats a name, so while the
        // element holds only what this tag gave it, a name is new there. An
        // attribute that a handler added meanwhile gets the search again.
        const bool onlyThisTag = node->AttributeCount() == mTagAttributes;
        // For example, after two attributes the element's count and mTagAttributes are both 2, and
        // the third is added without a search. If OnAttribute added one of its own, the count is 3
        // against 2, so the searching AddAttribute is used.
        TOJDomAttribute* attribute = onlyThisTag ? node->AddNewAttribute(AName, Value, Delimiter)
                                                 : node->AddAttribute(AName, Value, Delimiter);
        if (attribute) {
            attribute->Line = Line;
            attribute->Column = Column;
            ++mTagAttributes;
        }
    }
    CanContinue = true;
    if (OnAttribute)
        OnAttribute(*this, AName, Value, Delimiter, Line, Column, CanContinue);
}

// Text that is blank throughout, or that stands outside an open element, is not stored. The
// callback still gets it, and gets the untrimmed characters even when normalizing is on: for " a "
// the tree then holds "a" and the callback sees " a ".
void TOJDomParser::HandleCharData(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    const QString stripped = TrimW(Chars);
    TOJDomElement* node = CurrentNode();
    if (!stripped.isEmpty() && node != mDocument.get()) {
        TOJDomCharData* data = node->AddCharData(mNormalizeData ? stripped : Chars);
        data->Line = Line;
        data->Column = Column;
    }
    CanContinue = true;
    if (OnCharData)
        OnCharData(*this, Chars, Line, Column, CanContinue);
}

// Comments before or after the root element are kept as well, as children of the document.
void TOJDomParser::HandleComment(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    TOJDomComment* comment = CurrentNode()->AddComment(Chars);
    comment->Line = Line;
    comment->Column = Column;
    CanContinue = true;
    if (OnComment)
        OnComment(*this, Chars, Line, Column, CanContinue);
}

// No node is created yet. The place is remembered because the node is made at the end event, whose
// own position is that of the end of the section.
void TOJDomParser::HandleStartCData(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    mCDataLine = Line;
    mCDataColumn = Column;
    CanContinue = true;
    if (OnStartCData)
        OnStartCData(*this, Chars, Line, Column, CanContinue);
}

void TOJDomParser::HandleEndCData(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    TOJDomCData* cdata = CurrentNode()->AddCData(Chars);
    cdata->Line = mCDataLine;
    cdata->Column = mCDataColumn;
    mCDataLine = mCDataColumn = -1;
    CanContinue = true;
    if (OnEndCData)
        OnEndCData(*this, Chars, Line, Column, CanContinue);
}

void TOJDomParser::HandleProcessingInstruction(const QString& Target, const QString& Data, int Line, int Column,
                                               bool& CanContinue)
{
    // An xml declaration at document level becomes properties of the document and gets no node of
    // its own. Any other target, or any instruction inside an element, is added as a node.
    TOJDomElement* node = CurrentNode();
    if (node == mDocument.get() && Target == u"xml") {
        mDocument->SetEncoding(mSax->Encoding());
        mDocument->SetVersion(mSax->Version());
        // The SAX parser keeps a standalone value from an earlier scan; only
        // a declaration that names it counts.
        mDocument->Standalone = mSax->Standalone() && Data.contains(QStringLiteral("standalone"));
    } else {
        TOJDomProcessInst* instruction = node->AddProcessingInstruction(Target, Data);
        instruction->Line = Line;
        instruction->Column = Column;
    }
    if (OnProcessingInstruction)
        OnProcessingInstruction(*this, Target, Data, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDStart(bool File, const QString& AName, const QString& PublicId, const QString& SystemId,
                                  int Line, int Column, bool& CanContinue)
{
    // Clearing comes first, so the name, the identifiers and the declarations that follow belong
    // to this DOCTYPE alone.
    TOJDomDTD* dtd = mDocument->Dtd();
    dtd->Clear();
    dtd->SetName(AName);
    dtd->SetPublicId(PublicId);
    dtd->SetSystemId(SystemId);
    dtd->Line = Line;
    dtd->Column = Column;
    CanContinue = true;
    const TOJSxDTDStartEvent& event = File ? OnDTDFileStart : OnDTDStart;
    if (event)
        event(*this, AName, PublicId, SystemId, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDEnd(const QString& AName, int Line, int Column, bool& CanContinue)
{
    CanContinue = true;
    if (OnDTDEnd)
        OnDTDEnd(*this, AName, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDElement(const QString& AName, const QString& Child, int ContentType, int Occurrence,
                                    int Line, int Column, bool& CanContinue)
{
    SubsetPlace(Line, Column);
    auto [declaration, created] = mDocument->Dtd()->AddElement(AName, ContentType);
    declaration->Occurrence = uint8_t(Occurrence);
    // The place is taken from the first real declaration. An entry that HandleDTDAttribute made in
    // advance has no place yet, so it gets one here and stops being a placeholder; a repeated
    // declaration keeps the earlier place.
    if (created || declaration->Placeholder) {
        declaration->Placeholder = false;
        declaration->Line = Line;
        declaration->Column = Column;
    }
    // A second declaration of the element replaces the model of the first.
    declaration->ContentRoot()->Clear();
    declaration->SetContentText(QString());
    // Only these two content types carry a model to parse. For others, or an empty text, the
    // content root stays cleared.
    if (!Child.isEmpty() && (ContentType == ctChildren || ContentType == ctUndefined)) {
        auto model = std::make_unique<TOJElementContentNode>();
        // When the model cannot be parsed, its raw text is kept in the declaration, the half-built
        // node is freed by its unique_ptr, and the method returns without firing OnDTDElement,
        // handing back false in CanContinue.
        if (mContentParser.Parse(Child, *model, 0).Result != drOk) {
            declaration->SetContentText(Child);
            CanContinue = false;
            return;
        }
        // Ownership of the parsed node passes to the content root here.
        declaration->ContentRoot()->AddChild(model.release());
    }
    CanContinue = true;
    if (OnDTDElement)
        OnDTDElement(*this, AName, Child, ContentType, Occurrence, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDAttribute(const QString& ElementName, const QString& AttributeName, int AttributeType,
                                      int DefaultKind, const QString& EnumValues, const QString& DefaultValue,
                                      QChar Delimiter, int Line, int Column, bool& CanContinue)
{
    // The converted place is used only for the callback in this method; the attribute definition
    // is not given one.
    SubsetPlace(Line, Column);
    TOJDomDTD* dtd = mDocument->Dtd();
    TOJDomDTDElement* element = dtd->FindElement(ElementName);
    // An attribute list may come before the declaration of its element. The element is then
    // created with an undefined type and marked, so that HandleDTDElement can complete it later.
    if (!element) {
        element = dtd->AddElement(ElementName, ctUndefined).first;
        element->Placeholder = true;
    }
    TOJDomDTDAttribute* definition =
        element->AddAttribute(AttributeName, EnumValues, DefaultValue, AttributeType, DefaultKind);
    // Written back with the quote it was read with.
    definition->SetDelimiter(Delimiter);
    CanContinue = true;
    if (OnDTDAttribute)
        OnDTDAttribute(*this, ElementName, AttributeName, AttributeType, DefaultKind, EnumValues, DefaultValue,
                       Delimiter, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDEntity(const QString& AName, const QString& Value, QChar Delimiter, int Line, int Column,
                                   bool& CanContinue)
{
    SubsetPlace(Line, Column);
    auto [entity, created] = mDocument->Dtd()->AddEntity(AName, Value);
    // A repeated entity name keeps the place of its first declaration.
    if (created) {
        entity->Line = Line;
        entity->Column = Column;
    }
    entity->SetDelimiter(Delimiter);
    CanContinue = true;
    if (OnDTDEntity)
        OnDTDEntity(*this, AName, Value, Delimiter, Line, Column, CanContinue);
}

void TOJDomParser::HandleDTDNotation(const QString& AName, const QString& PublicId, const QString& SystemId,
                                     int Line, int Column, bool& CanContinue)
{
    SubsetPlace(Line, Column);
    auto [notation, created] = mDocument->Dtd()->AddNotation(AName, PublicId, SystemId);
    // As with entities, only a newly created notation takes the place.
    if (created) {
        notation->Line = Line;
        notation->Column = Column;
    }
    CanContinue = true;
    if (OnDTDNotation)
        OnDTDNotation(*this, AName, PublicId, SystemId, Line, Column, CanContinue);
}

// A comment inside the subset is stored with the DTD, not among the nodes of the document.
void TOJDomParser::HandleDTDComment(const QString& Chars, int Line, int Column, bool& CanContinue)
{
    SubsetPlace(Line, Column);
    TOJDomDTDComment* comment = mDocument->Dtd()->AddComment(Chars);
    comment->Line = Line;
    comment->Column = Column;
    CanContinue = true;
    if (OnDTDComment)
        OnDTDComment(*this, Chars, Line, Column, CanContinue);
}

// The fields are filled before OnError runs, so the callback can already read them from the
// parser. Each report overwrites the one before it. Setting mHasError also makes ParseText skip
// the check of the content models.
void TOJDomParser::HandleError(int ErrorCode, int Line, int Column, TOJSxTokenKind Released, TOJSxTokenKind Entered,
                               const QString& Value, const QString& Path)
{
    mHasError = true;
    mLastError = ErrorCode;
    mErrorLine = Line;
    mErrorColumn = Column;
    mErrorPath = Path;
    mErrorValue = Value;
    if (OnError)
        OnError(*this, ErrorCode, Line, Column, Released, Entered, Value, Path);
    // Thrown only after the callback has seen the error; the exception leaves through the SAX
    // parser and is caught in ParseText.
    if (mRaiseErrors)
        throw EOJSaxError(ErrorCode, Line, Column, FormatErrorPosition(ErrorMessage(ErrorCode), Line, Column));
}

} // namespace vz::xml
