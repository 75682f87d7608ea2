/*
 * Turns a controller's block tables into an XML document and turns such a document back into block
 * definitions. Writing walks the view's blocks and emits one Block element with its Rows and Cols
 * for each block present. Reading has two stages: parsing checks the encoding, the root element
 * and the identity, and keeps the DOM; a block's entry is decoded later, when that block asks for
 * it by position and name. The parsed description is shared through one static pointer, so
 * KeepDescription has to come before LoadBlockDescription, which otherwise finds no entry. A block
 * takes a description as a whole or keeps its earlier definition.
 */
#include "vizirad/core/xml_description.h"

#include "vizirad/core/codec.h"
#include "platform/paths/file_replace.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace vz {

namespace {

// Element and attribute names of the file.
constexpr QLatin1StringView kCtr("Ctr");
constexpr QLatin1StringView kName("Name");
constexpr QLatin1StringView kBlocks("Blocks");
constexpr QLatin1StringView kBlock("Block");
constexpr QLatin1StringView kRows("Rows");
constexpr QLatin1StringView kRow("Row");
constexpr QLatin1StringView kCols("Cols");
constexpr QLatin1StringView kCol("Col");

// ---- Writing ----

// A character XML 1.0 cannot carry (C0 controls but tab, line feed and
// carriage return; lone surrogates; U+FFFE and U+FFFF). The writer puts "?"
// in their place, so that it never writes what the reader refuses.
bool ForbiddenInXml(QChar c)
{
    // Surrogates pass this test, since one char16_t cannot tell whether it belongs to a pair;
    // XmlSafe, which sees the neighbours, deals with them.
    const char16_t u = c.unicode();
    if (u < 0x20)
        return u != 0x09 && u != 0x0A && u != 0x0D;
    return u == 0xFFFE || u == 0xFFFF;
}

// Replaces one unit by one unit, so the length stays the same: "A", U+0001, "B" becomes "A?B". The
// replacement is lossy; the reader gets the question mark back, not the original character.
QString XmlSafe(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        // A high surrogate followed by a low one is a valid character beyond U+FFFF. Both halves
        // are stepped over together, or the second would be met alone and replaced.
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (ForbiddenInXml(c) || c.isSurrogate())
            out[i] = u'?';
    }
    return out;
}

// Integer fields widen to qint64 on the way in, so a byte such as 65 is written as the digits "65"
// and not as a character.
void Attr(QXmlStreamWriter& w, QLatin1StringView name, qint64 value)
{
    w.writeAttribute(name, QString::number(value));
}

void Attr(QXmlStreamWriter& w, QLatin1StringView name, const QString& value)
{
    w.writeAttribute(name, XmlSafe(value));
}

// Uses the decimal separator in force when the file is written; the reading FloatAttr accepts the
// other language's separator for that reason.
void FloatAttr(QXmlStreamWriter& w, QLatin1StringView name, double value)
{
    w.writeAttribute(name, FloatToStr(value));
}

// Writes the block as it stands now. RowNum and ColNum are the block's own counts and may be
// larger than the number of Row and Col elements that follow, which depends on the definitions
// present.
void WriteBlock(QXmlStreamWriter& w, const TBlock& b)
{
    w.writeStartElement(kBlock);
    Attr(w, QLatin1StringView("Size"), b.DataSize);
    Attr(w, QLatin1StringView("RowNum"), b.ParamCount);
    Attr(w, QLatin1StringView("ColNum"), b.ColCount);
    Attr(w, QLatin1StringView("Sort"), b.Flags);
    w.writeTextElement(kName, XmlSafe(b.ShortName));

    // Rows is written even when the block does not allow its rows in XML. An empty Rows makes
    // ApplyBlockDescription keep the parameter table the block already has.
    w.writeStartElement(kRows);
    if (b.AllowXml) {
        // The smaller of the declared count and the real table size bounds the loop, so at(k) is
        // not asked for a record past the end. Definition tables count from 1.
        const int rows = std::min<int>(b.ParamDefCount, b.Params.size());
        for (int k = 1; k <= rows; ++k) {
            const TParamDef& p = *b.Params.at(k);
            w.writeStartElement(kRow);
            Attr(w, QLatin1StringView("Index"), p.Index);
            Attr(w, QLatin1StringView("Format"), p.Format);
            Attr(w, QLatin1StringView("Unit"), p.Unit);
            Attr(w, QLatin1StringView("Cfg"), p.Cfg);
            Attr(w, QLatin1StringView("Tag"), p.Tag);
            FloatAttr(w, QLatin1StringView("Min"), p.Min);
            FloatAttr(w, QLatin1StringView("Max"), p.Max);
            FloatAttr(w, QLatin1StringView("Def"), p.Def);
            Attr(w, QLatin1StringView("Kind"), p.Kind);
            Attr(w, QLatin1StringView("AccR"), p.AccR);
            Attr(w, QLatin1StringView("AccW"), p.AccW);
            // The text has to follow the last attribute: the stream writer closes the start tag at
            // the first characters, and attributes can no longer be added after that.
            w.writeCharacters(XmlSafe(p.Name));
            w.writeEndElement();
        }
    }
    w.writeEndElement();

    w.writeStartElement(kCols);
    // Unlike an empty Rows, an empty Cols is not neutral on reading: it removes the block's column
    // definitions.
    if (b.ColDefs) {
        const int cols = std::min<int>(b.ColDefCount, b.ColDefs.size());
        for (int k = 1; k <= cols; ++k) {
            const TColDef& c = *b.ColDefs.at(k);
            w.writeStartElement(kCol);
            Attr(w, QLatin1StringView("Index"), c.Index);
            Attr(w, QLatin1StringView("Format"), c.Format);
            Attr(w, QLatin1StringView("Unit"), c.Unit);
            Attr(w, QLatin1StringView("Cfg"), c.Cfg);
            Attr(w, QLatin1StringView("Kind"), c.Kind);
            w.writeCharacters(XmlSafe(c.Name));
            w.writeEndElement();
        }
    }
    w.writeEndElement();

    w.writeEndElement();
}

// ---- Reading ----

// An integer attribute within [lo, hi]; nothing when missing or bad.
std::optional<qint64> IntAttr(const QDomElement& e, QLatin1StringView name, qint64 lo, qint64 hi)
{
    if (!e.hasAttribute(name))
        return std::nullopt;
    // Spaces around the number are tolerated. Text that is no number and a number out of range
    // both end as nothing, so callers cannot tell them from a missing attribute.
    const std::optional<int64_t> v = TryStrToInt64(e.attribute(name).trimmed());
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return *v;
}

// The limits of T are the accepted range, so the cast cannot wrap: for uint8_t, "300" gives
// nothing instead of 44. T must be a type whose whole range fits in qint64.
template <class T>
std::optional<T> TypedAttr(const QDomElement& e, QLatin1StringView name)
{
    const auto v = IntAttr(e, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    return v ? std::optional<T>(T(*v)) : std::nullopt;
}

// A number in the system's conversion. A file written under the other
// language's decimal separator is read too, so that a change of language
// does not make the descriptions unreadable.
std::optional<double> FloatAttr(const QDomElement& e, QLatin1StringView name)
{
    if (!e.hasAttribute(name))
        return std::nullopt;
    const QString text = e.attribute(name).trimmed();
    // The current settings come first, so a text that both conversions accept takes its meaning
    // from the current language.
    if (const auto v = TryStrToFloat(text))
        return v;
    const FormatSettings& current = CurrentFormatSettings();
    const FormatSettings& other = current.decimalSeparator == FormatSettings::Russian().decimalSeparator
                                      ? FormatSettings::English()
                                      : FormatSettings::Russian();
    return TryStrToFloat(text, other);
}

// A missing attribute gives nothing, while an empty one is a valid empty text. Longer text is cut
// to maxChars UTF-16 units without an error.
std::optional<QString> TextAttr(const QDomElement& e, QLatin1StringView name, int maxChars)
{
    if (!e.hasAttribute(name))
        return std::nullopt;
    return e.attribute(name).left(maxChars);
}

// Collects direct children in document order, which is what makes a block's index meaningful. A
// null parent gives an empty list, so a missing Blocks, Rows or Cols element needs no check of its
// own.
std::vector<QDomElement> Children(const QDomElement& parent, QLatin1StringView name)
{
    std::vector<QDomElement> out;
    for (QDomElement e = parent.firstChildElement(name); !e.isNull();
         e = e.nextSiblingElement(name))
        out.push_back(e);
    return out;
}

// Fills a parameter record from a Row, attribute by attribute in the order
// of the file's definition; the first missing or bad attribute leaves it
// and the fields after it as they were.
void ReadRow(const QDomElement& e, TParamDef& p)
{
    // The name is taken before any attribute is looked at, so a Row without Index still renames
    // the record, and a Row without text clears the name.
    p.Name = e.text().left(kParamNameMax);
    const auto index = TypedAttr<int16_t>(e, QLatin1StringView("Index"));
    if (!index)
        return;
    p.Index = *index;
    const auto format = TypedAttr<uint8_t>(e, QLatin1StringView("Format"));
    if (!format)
        return;
    p.Format = *format;
    const auto unit = TextAttr(e, QLatin1StringView("Unit"), kUnitMax);
    if (!unit)
        return;
    p.Unit = *unit;
    const auto cfg = TypedAttr<int16_t>(e, QLatin1StringView("Cfg"));
    if (!cfg)
        return;
    p.Cfg = *cfg;
    // With a bad Min, for example, Index, Format, Unit and Cfg come from the file, while Min, Max,
    // Def, Kind, AccR, AccW and Tag keep the values the caller put in the record.
    const auto mn = FloatAttr(e, QLatin1StringView("Min"));
    if (!mn)
        return;
    p.Min = *mn;
    const auto mx = FloatAttr(e, QLatin1StringView("Max"));
    if (!mx)
        return;
    p.Max = *mx;
    const auto def = FloatAttr(e, QLatin1StringView("Def"));
    if (!def)
        return;
    p.Def = *def;
    const auto kind = TypedAttr<uint8_t>(e, QLatin1StringView("Kind"));
    if (!kind)
        return;
    p.Kind = *kind;
    const auto accR = TypedAttr<int8_t>(e, QLatin1StringView("AccR"));
    if (!accR)
        return;
    p.AccR = *accR;
    const auto accW = TypedAttr<int8_t>(e, QLatin1StringView("AccW"));
    if (!accW)
        return;
    p.AccW = *accW;
    // Tag is looked up last although it is written between Cfg and Min. Attributes are found by
    // name, so their place in the file does not matter, and a bad Tag costs no other field.
    const auto tag = TypedAttr<int32_t>(e, QLatin1StringView("Tag"));
    if (!tag)
        return;
    p.Tag = *tag;
}

// Fills a column record from a Col; every attribute must be there.
bool ReadCol(const QDomElement& e, TColDef& c, QString* why)
{
    // The name changes even when the function then returns false; the caller works on a copy and
    // drops it on failure. `why` must not be null.
    c.Name = e.text().left(kColNameMax);
    const auto index = TypedAttr<int16_t>(e, QLatin1StringView("Index"));
    const auto format = TypedAttr<uint8_t>(e, QLatin1StringView("Format"));
    const auto unit = TextAttr(e, QLatin1StringView("Unit"), kUnitMax);
    const auto cfg = TypedAttr<int16_t>(e, QLatin1StringView("Cfg"));
    const auto kind = TypedAttr<uint8_t>(e, QLatin1StringView("Kind"));
    // Names the first bad attribute in this fixed order; the message carries one name even when
    // several are bad.
    const char* bad = !index ? "Index" : !format ? "Format" : !unit ? "Unit" : !cfg ? "Cfg" : !kind ? "Kind" : nullptr;
    if (bad) {
        *why = QStringLiteral("атрибут %1 столбца").arg(QLatin1StringView(bad));
        return false;
    }
    c.Index = *index;
    c.Format = *format;
    c.Unit = *unit;
    c.Cfg = *cfg;
    c.Kind = *kind;
    return true;
}

// The definition fields of a block that a description replaces, to put
// them back when the description turns out not to fit.
struct DefinitionState {
    // These are the fields ApplyBlockDescription assigns. One it starts to assign later has to be
    // added here, in the constructor and in RestoreTo, or a refused description would leave it
    // changed.
    QString Caption;
    uint16_t DataSize, ParamCount, ParamDefCount, ColCount, ColDefCount;
    uint32_t Flags;
    DefTable<TParamDef> Params;
    DefTable<TColDef> ColDefs;

    explicit DefinitionState(const TBlock& b)
        : Caption(b.Caption), DataSize(b.DataSize), ParamCount(b.ParamCount),
          ParamDefCount(b.ParamDefCount), ColCount(b.ColCount), ColDefCount(b.ColDefCount),
          Flags(b.Flags), Params(b.Params), ColDefs(b.ColDefs)
    {
    }
    void RestoreTo(TBlock& b) const
    {
        b.Caption = Caption;
        b.DataSize = DataSize;
        b.ParamCount = ParamCount;
        b.ParamDefCount = ParamDefCount;
        b.ColCount = ColCount;
        b.ColDefCount = ColDefCount;
        b.Flags = Flags;
        b.Params = Params;
        b.ColDefs = ColDefs;
    }
};

// The first cell of the block, as it now stands, that does not lie inside
// its image; "" when every cell fits. Computed rows (negative offsets) have
// no bytes of their own and are not checked.
QString CellOutsideImage(const TBlock& b)
{
    // The width of a cell may depend on the controller's byte order setting, so the block must
    // have its Owner here.
    const bool swap = b.Owner->SwapBytes != 0;
    // ParamCount may exceed the number of definitions; rows without a definition have no format to
    // measure and are left out.
    const int rows = std::min<int>(b.ParamCount, b.ParamDefCount);
    for (int p = 1; p <= rows; ++p) {
        const TParamDef* def = b.ParamDef(p);
        if (!def || def->Index < 0)
            continue;
        // A block with a column count of 0 is still checked for one column.
        for (int c = 1; c <= std::max<int>(b.ColCount, 1); ++c) {
            const int64_t offset = b.CellOffset(c, p);
            if (offset < 0)
                continue;
            // Where columns describe the fields of a record, a column's own nonzero format decides
            // the width; otherwise the row's format does.
            const TColDef* cd = b.ColumnPerRecord() ? b.ColDef(c) : nullptr;
            const uint8_t type = cd && cd->Format ? cd->Format : def->Format;
            // The end of the cell is compared, not its start: in a block of 100 bytes a four-byte
            // cell at offset 96 just fits, and one at 98 would end at 102 and is reported.
            if (offset + CellByteWidth(type, swap) > b.DataSize)
                return QStringLiteral("строка %1, столбец %2: смещение %3 вне блока размером %4")
                    .arg(p)
                    .arg(c)
                    .arg(offset)
                    .arg(b.DataSize);
        }
    }
    return {};
}

// Holds the one description shared by the whole program, created empty on first use. It returns a
// reference so that KeepDescription can replace the pointer in place.
std::shared_ptr<const ControllerDescription>& Kept()
{
    static std::shared_ptr<const ControllerDescription> kept;
    return kept;
}

// The encoding the XML declaration names ("" when none).
QString DeclaredEncoding(const QByteArray& bytes)
{
    static const QRegularExpression decl(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // Latin-1 maps every byte to one character, so the declaration can be searched before the
    // encoding is known. The first 200 bytes are looked at, and the name is lowered so that
    // callers compare it in one spelling.
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(bytes.left(200)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

} // namespace

// ---- Writing ----

QByteArray DescriptionBytes(TFController& view, TBlock* auditBlock)
{
    // The marks go on before the blocks are written, because WriteBlock puts Flags into Sort. They
    // stay on the view's blocks afterwards. The audit block's flags are replaced whole.
    if (auditBlock)
        auditBlock->Flags = kXmlAuditSort;
    // The configuration block keeps the flags of its class (how its cells
    // are read) beside the bit the description marks it with.
    if (view.ConfigBlock)
        view.ConfigBlock->Flags |= kXmlConfigSort;

    QByteArray out;
    // Writing to a byte array makes Qt encode the text as UTF-8 and name that encoding in the
    // declaration, so the reader does not have to guess.
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(kCtr);
    Attr(w, QLatin1StringView("Type"), view.Id.Type);
    Attr(w, QLatin1StringView("Model"), view.Id.Model);
    Attr(w, QLatin1StringView("Id1"), view.Id.Id1);
    Attr(w, QLatin1StringView("Id2"), view.Id.Id2);
    Attr(w, QLatin1StringView("Id3"), view.Id.Id3);
    w.writeTextElement(kName, XmlSafe(view.CtrName));
    w.writeStartElement(kBlocks);
    // An empty slot writes no Block element, so entry positions count the blocks written, not the
    // slots.
    for (int i = 0; i < view.BlockCount; ++i)
        if (const TBlock* b = view.Blocks[size_t(i)])
            WriteBlock(w, *b);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool WriteDescription(TFController& view, TBlock* auditBlock, const QString& fileName,
                      QString* error)
{
    // The bytes are built before the file name is looked at, so an empty name writes nothing and
    // counts as success but still marks the audit and configuration blocks.
    const QByteArray bytes = DescriptionBytes(view, auditBlock);
    if (fileName.isEmpty())
        return true;
    QString why;
    if (!ReplaceFile(fileName, bytes, false, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return false;
    }
    return true;
}

// ---- Reading ----

std::shared_ptr<const ControllerDescription> ParseDescription(const QByteArray& bytes,
                                                              const QString& fileName,
                                                              QString* error)
{
    // Returns a null pointer that converts to the function's result, so a failure reads as `return
    // fail(...)`. The caller may pass no error string.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return nullptr;
    };

    auto d = std::make_shared<ControllerDescription>();
    d->FileName = fileName;
    const QString encoding = DeclaredEncoding(bytes);
    // Files are UTF-8 unless they say otherwise; one in code page 1251
    // that does not say so is still read as such.
    bool cp1251 = encoding == QLatin1StringView("windows-1251") ||
                  encoding == QLatin1StringView("cp1251");
    if (encoding.isEmpty() && !cp1251) {
        // Text in code page 1251 rarely forms valid UTF-8: the letters "Пр" are the bytes CF F0,
        // where CF calls for a continuation byte and F0 is none. Plain ASCII passes, and reads the
        // same either way.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString probe = utf8(bytes); // decodes: only then is the error known
        Q_UNUSED(probe);
        cp1251 = utf8.hasError();
    }
    QString message;
    int line = 0;
    int column = 0;
    // For code page 1251 the parser gets text already decoded. Otherwise it gets the raw bytes and
    // follows the declaration itself, which also covers other encodings a file may name.
    const bool parsed = cp1251 ? d->Document.setContent(FromCp1251(bytes), &message, &line, &column)
                               : d->Document.setContent(bytes, &message, &line, &column);
    if (!parsed)
        return fail(QStringLiteral("строка %1, позиция %2: %3").arg(line).arg(column).arg(message));

    d->Root = d->Document.documentElement();
    if (d->Root.tagName() != kCtr)
        return fail(QStringLiteral("корневой элемент не Ctr"));
    // Type and Model are required. Id1 to Id3 may be absent and then keep their defaults, but one
    // that is present and not a byte fails the whole description.
    const auto type = TypedAttr<uint8_t>(d->Root, QLatin1StringView("Type"));
    const auto model = TypedAttr<uint8_t>(d->Root, QLatin1StringView("Model"));
    if (!type || !model)
        return fail(QStringLiteral("нет атрибута Type или Model"));
    d->Id.Type = *type;
    d->Id.Model = *model;
    // The two arrays run in parallel: ids[i] receives the attribute called names[i].
    uint8_t* ids[] = {&d->Id.Id1, &d->Id.Id2, &d->Id.Id3};
    const char* names[] = {"Id1", "Id2", "Id3"};
    for (int i = 0; i < 3; ++i) {
        const QLatin1StringView name(names[i]);
        if (!d->Root.hasAttribute(name))
            continue;
        const auto v = TypedAttr<uint8_t>(d->Root, name);
        if (!v)
            return fail(QStringLiteral("атрибут %1 не байт").arg(name));
        *ids[i] = *v;
    }
    // A missing Name gives an empty string and is no error. The blocks are not looked at here, so
    // a bad entry costs its own block and not the whole description.
    d->Name = d->Root.firstChildElement(kName).text();
    return d;
}

std::shared_ptr<const ControllerDescription> ReadDescriptionFile(const QString& fileName,
                                                                 QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return nullptr;
    }
    return ParseDescription(file.readAll(), fileName, error);
}

// NoEntry and OtherName mean the description has nothing for this block, and they leave `reason`
// alone; Refused means an entry was found but does not fit. In all three cases the block ends with
// the definition it had.
BlockDescription ApplyBlockDescription(const ControllerDescription& description, TBlock& block,
                                       int index, QString* reason)
{
    auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return BlockDescription::Refused;
    };

    const std::vector<QDomElement> entries =
        Children(description.Root.firstChildElement(kBlocks), kBlock);
    // The index counts Block elements from 0. The name is compared as well, so an entry at the
    // right place but for another block is not applied.
    if (index < 0 || size_t(index) >= entries.size())
        return BlockDescription::NoEntry;
    const QDomElement& e = entries[size_t(index)];
    if (e.firstChildElement(kName).text() != block.ShortName)
        return BlockDescription::OtherName;

    // Everything is read and checked before the block changes.
    const auto size = IntAttr(e, QLatin1StringView("Size"), 0, kMaxXmlBlockSize);
    if (!size)
        return refuse(QStringLiteral("атрибут Size отсутствует или вне 0..%1").arg(kMaxXmlBlockSize));
    const auto sort = IntAttr(e, QLatin1StringView("Sort"), 0, std::numeric_limits<uint32_t>::max());
    if (!sort)
        return refuse(QStringLiteral("атрибут Sort отсутствует или не число"));
    const auto colNum = IntAttr(e, QLatin1StringView("ColNum"), 0, kMaxXmlColumns);
    if (!colNum)
        return refuse(QStringLiteral("атрибут ColNum отсутствует или вне 0..%1").arg(kMaxXmlColumns));
    // A missing or bad RowNum means: as many as there are rows.
    const qint64 rowNum = IntAttr(e, QLatin1StringView("RowNum"), 0, 0xFFFF).value_or(0);

    const uint32_t flags = uint32_t(*sort);
    // Refusing unknown bits keeps a file from setting flags that have no meaning in a description.
    if (flags & ~kXmlSortBits)
        return refuse(QStringLiteral("Sort %1: неизвестные биты").arg(flags));
    // The alias bit decides whose buffers the block uses, the port bits
    // which line threads see it: they belong to the block's class.
    const uint32_t classBits = kBlockAlias | kBlockPortOutput | kBlockPortInput;
    if ((flags & classBits) != (block.Flags & classBits))
        return refuse(QStringLiteral("Sort %1 не подходит блоку (его флаги %2)").arg(flags).arg(block.Flags));

    const uint16_t dataSize = uint16_t(*size);
    if (block.IsAlias()) {
        // An alias shares the data of block 0 and so may not be described as longer than that
        // block. Block 0 itself is exempt, or it could not be enlarged.
        const TBlock* state = block.Owner->Blocks[0];
        if (state && state != &block && dataSize > state->DataSize)
            return refuse(QStringLiteral("Size %1 больше блока 0 (%2), чьи данные он разделяет")
                              .arg(dataSize)
                              .arg(state->DataSize));
    }
    // What is exchanged with the controller must still fit in the block, so a description may not
    // shrink it below either length.
    if (dataSize < block.WriteLen || dataSize < block.ReadLen)
        return refuse(QStringLiteral("Size %1 меньше обмена с контроллером (%2 байт)")
                          .arg(dataSize)
                          .arg(std::max(block.WriteLen, block.ReadLen)));

    const std::vector<QDomElement> rowElems = Children(e.firstChildElement(kRows), kRow);
    const std::vector<QDomElement> colElems = Children(e.firstChildElement(kCols), kCol);
    if (rowElems.size() > size_t(kMaxXmlRows) || rowNum > kMaxXmlRows)
        return refuse(QStringLiteral("строк больше %1").arg(kMaxXmlRows));
    // ColNum 0 stands for a block with one column, so one Col element is still accepted with it.
    const uint16_t colCount = *colNum == 0 ? 1 : uint16_t(*colNum);
    if (colElems.size() > colCount)
        return refuse(QStringLiteral("описаний столбцов (%1) больше, чем столбцов (%2)")
                          .arg(colElems.size())
                          .arg(colCount));

    std::vector<TParamDef> rows;
    rows.reserve(rowElems.size());
    for (size_t i = 0; i < rowElems.size(); ++i) {
        // Starting from the block's existing record is what gives ReadRow something to fall back
        // on. The table counts from 1, so element 0 pairs with record 1; a Row beyond the table
        // starts from an empty record.
        const TParamDef* builtIn = block.Params.at(int(i) + 1);
        rows.push_back(builtIn ? *builtIn : TParamDef{});
        ReadRow(rowElems[i], rows.back());
    }
    std::vector<TColDef> cols;
    cols.reserve(colElems.size());
    for (size_t i = 0; i < colElems.size(); ++i) {
        const TColDef* builtIn = block.ColDefs.at(int(i) + 1);
        cols.push_back(builtIn ? *builtIn : TColDef{});
        QString why;
        // A bad column refuses the whole description, while a bad row attribute only stops that
        // row. The column number in the message counts from 1.
        if (!ReadCol(colElems[i], cols.back(), &why))
            return refuse(QStringLiteral("%1 %2").arg(why).arg(i + 1));
    }

    // The copy has to be taken before the caption, the first field changed, so that RestoreTo
    // brings everything back.
    const DefinitionState before(block);
    if (block.Caption.isEmpty())
        block.Caption = block.ShortName.left(kCaptionMax);
    block.DataSize = dataSize;
    block.Flags = flags;
    // Without Row elements the existing parameter table and both its counts stay, and RowNum is
    // ignored. With 4 rows and RowNum 10, ParamDefCount becomes 4 and ParamCount 10; without
    // RowNum both are 4.
    if (!rows.empty()) {
        block.ParamDefCount = uint16_t(rows.size());
        block.ParamCount = rowNum > 0 ? uint16_t(rowNum) : block.ParamDefCount;
        block.Params = DefTable<TParamDef>::Owned(std::move(rows));
    }
    block.ColCount = colCount;
    block.ColDefCount = uint16_t(cols.size());
    // No Col elements means no column definitions, so the table is dropped even if the block had
    // one.
    if (cols.empty())
        block.ColDefs.reset();
    else
        block.ColDefs = DefTable<TColDef>::Owned(std::move(cols));

    // The check needs the new definition in place, because offsets and formats are worked out from
    // the block's own fields. That is why it runs after the change and may have to undo it.
    const QString outside = CellOutsideImage(block);
    if (!outside.isEmpty()) {
        before.RestoreTo(block);
        return refuse(outside);
    }
    return BlockDescription::Applied;
}

// Replaces the description for later loads; null clears it. Whoever still holds the earlier
// pointer keeps that document alive.
void KeepDescription(std::shared_ptr<const ControllerDescription> description)
{
    Kept() = std::move(description);
}

std::shared_ptr<const ControllerDescription> KeptDescription() { return Kept(); }

BlockDescription LoadBlockDescription(TBlock& block, int index)
{
    // This own reference keeps the document alive for the whole call and for the log message after
    // it.
    const std::shared_ptr<const ControllerDescription> d = Kept();
    if (!d)
        return BlockDescription::NoEntry;
    QString why;
    const BlockDescription result = ApplyBlockDescription(*d, block, index, &why);
    // Only a refusal is logged. A missing entry or another block's name is an ordinary outcome,
    // left to the caller through the result.
    if (result == BlockDescription::Refused)
        block.Owner->Log(QStringLiteral("Описание %1, блок %2 \"%3\" не принято: %4; "
                                        "оставлены встроенные таблицы")
                             .arg(d->FileName)
                             .arg(index)
                             .arg(block.ShortName, why),
                         kLogError);
    return result;
}

} // namespace vz
