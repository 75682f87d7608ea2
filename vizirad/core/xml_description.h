#pragma once
// The XML controller description: a view's identity and the definition
// tables of its blocks in one file, which replaces the built-in tables of
// the view's blocks when the view is created from it.
//
//   <Ctr Type Model Id1 Id2 Id3>
//     <Name>controller</Name>
//     <Blocks>
//       <Block Size RowNum ColNum Sort>          one per block, in index order
//         <Name>short name</Name>
//         <Rows><Row Index Format Unit Cfg Tag Min Max Def Kind AccR AccW>name</Row>...</Rows>
//         <Cols><Col Index Format Unit Cfg Kind>caption</Col>...</Cols>
//       </Block>
//     </Blocks>
//   </Ctr>
//
// Integers are decimal; Min, Max and Def are written with the system's
// number conversion (FloatToStr). Written with a stream writer in a fixed
// attribute order, read with the DOM.
//
// A block description is checked against the block before it is used: a
// size, an offset, a Sort value or a count that does not fit the block
// refuses the whole block description with a journal line naming the file,
// and the block keeps its built-in tables.
#include "vizirad/core/controller.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <memory>

namespace vz {

// Bytes of a block image at most (the buffers hold 5 more).
inline constexpr int kMaxXmlBlockSize = 65530;
// Rows and columns a block description may declare: cell numbers above
// 1000 carry a code in their thousands.
inline constexpr int kMaxXmlRows = 999;
inline constexpr int kMaxXmlColumns = 999;
// Sort (TBlock::Flags) bits a description may hold.
inline constexpr uint32_t kXmlSortBits = 0x1 | 0x2 | kBlockAlias | kBlockSecondZone |
                                         kBlockNoChart | kBlockLatestOnly | kBlockConfigCol1 |
                                         kBlockPortOutput | kBlockPortInput;
// Flags the description gives the rule block, and the bit it adds to the
// configuration block's.
inline constexpr uint32_t kXmlAuditSort = 65;
inline constexpr uint32_t kXmlConfigSort = 2;

// ---- Writing ----

// The description of the view as a document. Sets the Flags of the rule
// block (auditBlock, may be nullptr) to 65 and adds 2 to those of the
// view's ConfigBlock, which keeps its own bits, first: these are the Sort
// values written for them.
QByteArray DescriptionBytes(TFController& view, TBlock* auditBlock);

// Writes the description to fileName through a temporary file (nothing
// when fileName is empty). False with the reason when it could not be
// written; an existing file is then left as it was.
bool WriteDescription(TFController& view, TBlock* auditBlock, const QString& fileName,
                      QString* error = nullptr);

// ---- Reading ----

// A loaded description: the document and what its Ctr element says.
struct ControllerDescription {
    QString FileName;     // where it was read from (named in journal lines)
    QDomDocument Document;
    QDomElement Root;     // the Ctr element
    TControllerId Id;     // Type, Model, Id1..Id3; bytes 5 and 6 are 0
    QString Name;         // text of the Name element
};

// Parses a description. Nothing, with the reason (and the line and column
// of a parse error), when the document is not well formed, its root is not
// Ctr, Type or Model is missing, or an identity attribute is not a byte.
// A document that declares the code page windows-1251 is read in it.
std::shared_ptr<const ControllerDescription> ParseDescription(const QByteArray& bytes,
                                                              const QString& fileName,
                                                              QString* error = nullptr);
// Reads and parses a file; nothing with the reason when it is missing or
// cannot be read.
std::shared_ptr<const ControllerDescription> ReadDescriptionFile(const QString& fileName,
                                                                 QString* error = nullptr);

enum class BlockDescription {
    Applied,   // the block's definition now comes from the description
    NoEntry,   // the description has no block at that index: built-in tables kept
    OtherName, // the entry names another block: built-in tables kept
    Refused,   // the entry does not fit the block: built-in tables kept
};

// Fills the block's definition from entry `index` of the description's
// Blocks. Runs in TBlock::Create after Init, before the buffers are made.
// The tables built belong to the block; they start from copies of the
// built-in records, so fields the file does not carry keep their values.
// On Refused, `reason` says why and the block is left as Init made it.
BlockDescription ApplyBlockDescription(const ControllerDescription& description, TBlock& block,
                                       int index, QString* reason = nullptr);

// The description kept by the last load (LoadDescription keeps it for the
// blocks its view creates). Main thread only.
void KeepDescription(std::shared_ptr<const ControllerDescription> description);
std::shared_ptr<const ControllerDescription> KeptDescription();

// The block loader: applies entry `index` of the kept description to the
// block. A refused entry becomes a journal line of the block's view naming
// the file and the reason. Without a kept description nothing happens.
BlockDescription LoadBlockDescription(TBlock& block, int index);

} // namespace vz
