#pragma once
// The reader of internal DTD subsets. It understands element, attribute-list,
// entity and comment declarations; anything else in a subset is an error.
// It fires one callback per declaration and answers with a result code that
// the SAX parser turns into a numbered error. Install it on a SAX parser with
// SetDTDParser.
//
// Positions, in results and callbacks alike, are relative to the subset:
// Line counts line ends before the place (0 on the subset's first line) and
// Column is 1 for the first character of a line. A carriage return, a line
// feed and a carriage return followed by a line feed each end a line.
#include "xmleditor/xml/dtdmodel.h"
#include "xmleditor/xml/dtdsubset.h"

#include <QString>
#include <QStringView>

namespace vz::xml {

// Result codes of the DTD reader and of the content-model parser. 0 and 1
// are not errors; the others map to error codes in the SAX parser.
enum TOJDTDResult : int {
    drOk = 0,
    drStopped = 1,            // a callback cleared CanContinue
    drMissingBlank = 2,       // -1041
    drExpectedMissing = 3,    // -1043: the text ended where nothing in particular was due
    drInvalidChar = 4,        // -1509
    drNoLiteral = 10,         // -1510
    drExpectedChar = 11,      // -1040: ExpectedChar tells which
    drElementInside = 12,     // -1511
    drBadKeyword = 13,        // -1512
    drBadName = 14,           // -1505
    drBadNameStart = 15,      // -1010
    drNameExpected = 16,      // -1517
    drBadContentModel = 17,   // -1513
    drBadExternalId = 18,     // -1514
    drBadAttributeType = 19,  // -1515
    drBadAttributeDef = 20,   // -1516
    drDuplicateElement = 22,  // -1518
    drCommentNotClosed = 23,  // -1033
    drDoubleDashComment = 24, // -1014
};

// The parser of element content models: names and groups joined by "|" or
// ",", each with an optional "?", "*" or "+". It builds the model tree. The
// walk is iterative, so nesting depth costs no stack.
class TOJSaxContentParser {
public:
    // Parses Text (a model without its outer parentheses) at Depth into
    // Root: each item becomes a child of Root, each nested group a grouped
    // child with its own children. "#PCDATA" is allowed only at depth 0 as
    // the first item. On failure Root keeps what was built so far.
    TOJDTDParseResult Parse(QStringView Text, TOJElementContentNode& Root, int Depth = 0) const;
};

class TOJSaxDTDParser : public TOJDTDSubsetReader {
public:
    TOJSaxDTDParser();

    // Reads every declaration of Subset in order.
    TOJDTDParseResult Parse(const QString& Subset) override;

    const TOJSaxContentParser& ContentParser() const { return mContentParser; }

protected:
    // Each sets CanContinue to true, then fires its callback when assigned.
    virtual void DoComment(const QString& Text, int Line, int Column, bool& CanContinue);
    virtual void DoElement(const QString& Name, const QString& Child, int ContentType, int Occurrence, int Line,
                           int Column, bool& CanContinue);
    virtual void DoAttribute(const QString& ElementName, const QString& AttributeName, int AttributeType,
                             int DefaultKind, const QString& EnumValues, const QString& DefaultValue, QChar Delimiter,
                             int Line, int Column, bool& CanContinue);
    virtual void DoEntity(const QString& Name, const QString& Value, QChar Delimiter, int Line, int Column,
                          bool& CanContinue);
    // Notation declarations are not read, so nothing calls this.
    virtual void DoNotation(const QString& Name, const QString& PublicId, const QString& SystemId, int Line,
                            int Column, bool& CanContinue);

private:
    friend class TOJDTDReader;
    TOJSaxContentParser mContentParser;
};

} // namespace vz::xml
