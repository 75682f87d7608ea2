#pragma once
// The small files a block or its view writes beside its archive:
// - analyzer positions: the program folder, message-table entry 6, "/",
//   display name, "_", entry 44, ".and": one 32-bit integer (low byte
//   first) per analyzer item, the item's YPos, nothing else;
// - network drop files: DataDir/Change/<display name>.B<index>, exactly the
//   DataSize bytes of the image, through which another Vizirad that owns the
//   controller receives a block;
// - the web upload queue: the program folder, "web/", display name,
//   ".txtar": one ";"-separated text line (code page 1251, CR LF) of the
//   monitor name, the display name and the queued events.
// Display names come from outside (controller, alias): a name that cannot be
// a plain file name writes and reads no file.
//
// BlockFileServices routes the block slots of CoreServices (archive writes
// and loads, drop files, analyzer positions) into these engines and the
// archive engine; the program's services derive from it.
#include "vizirad/core/archive.h"
#include "vizirad/core/core_services.h"

#include <QString>

namespace vz {

class TFController;

// ---- Analyzer positions ----

// The positions file of the view; empty when the names cannot make one.
QString AnalyzerFileName(const TFController& view);
// Reads the positions into items 1..AnalyzerCount when the block has items
// and the file exists. A file too short for them keeps what it did give and
// shows message-table entry 43 in a warning box; extra bytes are ignored.
void LoadAnalyzer(TBlock& block);
// Writes the positions of the block's items (through a temporary file).
// False with the reason in `error` when the file cannot be written.
bool SaveAnalyzer(TBlock& block, QString* error = nullptr);

// ---- Network drop files ----

// The drop file of the block in the view's DataDir; empty when the view's
// names cannot make one.
QString NetFileName(const TBlock& block);
// Sends the block to the Vizirad that owns its controller: for a remote view
// (DataDir with "]") through the mail program and the archive; otherwise as
// a drop file in DataDir/Change when that folder exists. False when nothing
// was written (a failed write is a red journal line).
bool WriteNetFile(TBlock& block);
// Loads a drop file into the block and writes the block to its controller.
// A file of another size than DataSize, an unsafe name or a read error is a
// red journal line and gives false, and nothing is written to the
// controller; such a file is removed. A write the link does not take (the
// link stopped, the view closing) leaves the block as it was and the file
// for the next scan, and gives false; a block with no write (WriteLen 0)
// asks once whether to keep the bytes on disk, and the file is used.
bool ApplyNetFile(TBlock& block, const QString& fileName);
// The same for block `index` of the view: an index the view does not have
// is reported and the file removed.
bool ApplyNetFile(TFController& view, int index, const QString& fileName);

// ---- Web upload queue ----

// The queue file of the view; empty when the names cannot make one.
QString WebQueueFileName(const TFController& view);
// Appends one event to the view's queue while the web client runs
// (Ctx().UploaderHandle != 0) and sets LastWebEvent. The file is replaced
// through a temporary file in one step. False when nothing was queued
// because of an error (reported in the journal).
bool QueueWebEvent(TFController& view, const QString& event, TDateTime time);

// ---- Routing of the block slots ----

class BlockFileServices : public CoreServices {
public:
    void SaveToArchive(TBlock& block) override;
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override;
    void WriteNetFile(TBlock& block) override;
    void LoadAnalyzer(TBlock& block) override;
};

} // namespace vz
