#pragma once
// The state of a view as text: one line per archived record of a day, for
// the report viewer and for spreadsheets (";"-separated, code page 1251).
#include "platform/text/datetime.h"

#include <QString>

namespace vz {

class TBlock;

// Writes the records of the state block's archive of the day of `date` to
// its export file (ExportFileName of that year): a caption line (entry 19
// and the parameter captions), then per record its number, its time
// "hh:nn;" and the values of column 1 as plain numbers, each followed by
// ";". False, with fileName empty, when the day has no record; false with
// the name set when the file could not be written (a red journal line).
// Reading leaves the block holding the last record read.
bool ExportStateText(TBlock& state, TDateTime date, QString& fileName);

} // namespace vz
