#pragma once
// The value codec: the bytes of one cell of a block image <-> a number and
// a text, by the cell's value type (0..33), with the range check that marks
// out-of-range values. Every cell of every block passes through
// ConvertValue; block classes call it directly for cells they lay out
// themselves.
#include "platform/text/format.h"

#include <QString>

#include <cstdint>
#include <span>

namespace vz {

class TBlock;

// Background proposed for an out-of-range or unparsable cell (BGR).
inline constexpr int32_t ErrorCellColor = 0xD9B9FF;

// Bytes one cell of the value type takes in an image. A text cell (type 23)
// counts 1: it runs to its zero byte inside the room of its field.
int CellByteWidth(uint8_t type, bool swapBytes);

// Converts one cell of `block`.
// - `name`: the row name, the text of column 0.
// - `cell`: the cell's bytes, from its first byte to the end of the image.
//   The codec touches only the cell's own field inside it: the bytes of its
//   value type, and for a text (type 23) the room its row has in the
//   block's table, up to the next row's offset or the end of the column
//   record. A cell that does not fit reads as 0. Unused for column 0.
// - `type`, `units`: count only when the call does not come from GetValue
//   (InCodec 0) or SelectCell fails.
// - `mode`: bit 0 parse `text` into the bytes first; bit 1 plain numbers
//   (export); 4 parse into a scratch copy, leaving the image and the block's
//   valid flag as they are.
// Returns the cell's number and leaves the text in `text` and the cell facts
// in the context. A text the cell cannot take (not a number, a word that is
// none of the cell's words, a value that does not fit the cell's bytes or
// fields) throws ConvertError (platform/text/format.h) and proposes
// ErrorCellColor; the image is then left as it was.
double ConvertValue(TBlock& block, const QString& name, std::span<uint8_t> cell, uint8_t type,
                    uint8_t mode, int32_t col, int32_t param, QString& text,
                    const QString& units);

// One bit (1 shl bit) of the byte at `data`, shown as words: kind 1 on/off,
// kind 2 yes/no, kind 0 nothing. Returns 0 or 1.
int32_t ConvertBitFlag(const QString& name, uint8_t* data, uint8_t bit, uint8_t kind,
                       uint8_t mode, int32_t col, QString& text);

// Comparison of the analyzer items; only the low 7 bits of op count.
bool CompareValues(uint8_t op, double value, double threshold);

// Whether the block's current record is implausible: artefact checking is
// on and some cell of a row whose Def is -1002 is out of range.
bool IsArtefact(TBlock& block);

} // namespace vz
