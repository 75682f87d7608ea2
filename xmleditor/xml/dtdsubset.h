#pragma once
// What the SAX scanner needs of a reader of internal DTD subsets: it hands
// over the text between "[" and "]" of a document type declaration and gets
// back a result code; the declarations found come out through the callbacks,
// which the SAX parser wires to its own DTD events.
#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>

namespace vz::xml {

// Result of reading a subset. Result 0: success; 1: a callback stopped the
// run (not an error); 2 to 24: an error kind that the SAX parser maps to an
// error code. Line and Column place an error inside the subset: Line counts
// line ends before it (0 on the subset's first line), Column is 1 for the
// first character of a line.
struct TOJDTDParseResult {
    int Result = 0;
    QString ErrorText;
    QChar ExpectedChar;
    int Line = 0;
    int Column = 0;
};

// The option set is the SAX parser's ErrorOptions byte (bit 0
// sxCheckEscapes, bit 1 sxDuplicateDTDElement).
class TOJDTDSubsetReader {
public:
    virtual ~TOJDTDSubsetReader() = default;

    uint8_t ErrorOptions = 0;

    // Each callback gets a CanContinue flag set to true; setting it to false
    // ends the run with Result 1. The numeric kinds are those of the DTD
    // model (content type, occurrence, attribute type, default kind).
    std::function<void(const QString& Text, int Line, int Column, bool& CanContinue)> OnComment;
    std::function<void(const QString& Name, const QString& Child, int ContentType, int Occurrence,
                       int Line, int Column, bool& CanContinue)>
        OnElement;
    std::function<void(const QString& ElementName, const QString& AttributeName, int AttributeType,
                       int DefaultKind, const QString& EnumValues, const QString& DefaultValue,
                       QChar Delimiter, int Line, int Column, bool& CanContinue)>
        OnAttribute;
    std::function<void(const QString& Name, const QString& Value, QChar Delimiter, int Line,
                       int Column, bool& CanContinue)>
        OnEntity;
    std::function<void(const QString& Name, const QString& PublicId, const QString& SystemId,
                       int Line, int Column, bool& CanContinue)>
        OnNotation;

    virtual TOJDTDParseResult Parse(const QString& Subset) = 0;
};

} // namespace vz::xml
