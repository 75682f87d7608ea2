#pragma once
// Block archives (".dcf"): every image a block reads or saves is appended,
// with its time, to a file in the view's data folder. The state block and its
// aliases keep one file per day, other blocks one per year, and a block with
// kBlockLatestOnly one file that holds only its latest record.
//
// File layout: 7 header bytes (identity bytes 0..4 of the view, then the
// block's DataSize low byte first), then records of DataSize + 8 bytes: the
// time as a little-endian IEEE double (days since 1899-12-30, plus 70000 for
// an artefact) and the image.
//
// A file is damaged when it holds no whole record or its header names
// another data size. A torn last record (a write cut short) is not damage:
// readers stop before it and the next append replaces it. A damaged file is
// set aside under a new ".bad" name; earlier ".bad" files are kept.
//
// Main thread only. The engine works on TBlock's public members; the block
// slots reach it through CoreServices (BlockFileServices, side_files.h).
#include "vizirad/core/block.h"
#include "platform/text/datetime.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vz {

inline constexpr int kArchiveHeaderSize = 7;
inline constexpr int kArchiveTimeSize = 8;
// Added to the time of an artefact record (day 70000 lies in 2091).
inline constexpr double kArtefactTimeOffset = 70000;

// Bytes of one record of the block.
inline qint64 ArchiveRecordSize(const TBlock& block) { return qint64(block.DataSize) + kArchiveTimeSize; }

// What the main window does after every archive write and for remote views.
struct ArchiveHooks {
    // After an append, written or not (`written` tells): the block table
    // editor redraws the block when it shows it, and the cloud export takes
    // the block when its record was written.
    std::function<void(TBlock&, bool written)> AfterSave;
    // A view of a remote controller hands a written block to the mail
    // program (exchange kind 2 = write); true when it was sent.
    std::function<bool(TBlock&, int kind, TDateTime time)> MailExchange;
};
ArchiveHooks& BlockFileHooks();

// ---- Names ----

// The archive file of the block for the date, in the view's data folder.
// Empty when the controller or block name cannot be a file name.
QString ArchiveFileName(const TBlock& block, TDateTime date);
// The name of an older release: "год." written "г.".
QString LegacyArchiveName(const QString& fileName);
// The text export file for the year: the program folder, message-table
// entry 3, "/", display name, "_", ShortName, "_" and the year. Empty when
// the names cannot make a file name.
void ExportFileName(const TBlock& block, int year, QString& fileName);
// The file dialog filter of the block's archives: "caption|mask", the names in
// the mask as the characters they are (MaskLiteral).
void ArchiveFileMask(const TBlock& block, QString& text);
// The archive chart's dialog filter of the block's archives:
// "Caption(mask)|mask" with ArchiveFileMask's mask, the caption's
// characters as they are.
QString ArchiveChartFilter(const TBlock& block);

// ---- Soundness ----

struct ArchiveFileInfo {
    bool exists = false;
    bool damaged = false;      // set aside when opened or appended to
    qint64 size = 0;
    int32_t records = 0;       // whole records
    bool tornTail = false;     // bytes of a record cut short after them
    uint16_t headerDataSize = 0;
};
// Looks at the file's size and header only.
ArchiveFileInfo InspectArchive(const QString& fileName, uint16_t dataSize);

// Moves a damaged file aside: the name with ".bad" appended, or with
// ".1.bad", ".2.bad" ... when that is taken. Returns the new name; empty
// when the file could not be moved.
QString SetArchiveAside(const QString& fileName);

// ---- Operations ----

// Appends the block's image (slot SaveToArchive of TBlock). Nothing for a
// block without valid data. A file that cannot be written is a red journal
// line of the view; the block then stays Modified.
void SaveBlockToArchive(TBlock& block);

// Reads one record of the file into the block by mode (kArchiveFirst ..
// kArchiveSeek), clamped to the records there are. True on success; on
// failure the block is marked not valid and ArchiveRecCount is 0.
bool OpenArchive(TBlock& block, const QString& fileName, int mode);

// OpenArchive on the block's file of the date. When that file does not
// exist: for a settings block of a live view asked for the current year, the
// new year's file starts with last year's final record (the result is still
// false); for a date outside the current period the block is marked not
// valid; otherwise it stays as it was.
bool LoadArchived(TBlock& block, int mode, TDateTime date);

// Makes sure the block shows the last record of today.
bool EnsureArchiveLoaded(TBlock& block);

// Sequential reading of the file of the date: true with the next record in
// the block, false at the end (the file is then closed). A call for another
// file than the one held starts that file from its first record.
bool ReadNextArchived(TBlock& block, TDateTime date);
// Ends a sequential read.
void CloseArchiveReading(TBlock& block);

// A working copy of a block for a reader that only collects archived
// records: the records go into the copy's own image, time, validity (an
// alias's validity lives in the state block), record numbers and sequential
// read, never into what the block holds live. The copy is in the block only
// while a Span lives, and no events may be handed out then (a debug build
// stops the program when an event loop runs while a copy is in; the link
// delivers to the live side, see LiveSideIn); when the span
// ends the live state is back and the copy keeps where it was. Between
// spans (a progress step, Cancel) the block is live: deliveries go into it
// and are archived as usual.
class BlockWorkingCopy {
public:
    explicit BlockWorkingCopy(TBlock& block);
    ~BlockWorkingCopy();
    BlockWorkingCopy(const BlockWorkingCopy&) = delete;
    BlockWorkingCopy& operator=(const BlockWorkingCopy&) = delete;

    class [[nodiscard]] Span {
    public:
        explicit Span(BlockWorkingCopy& copy);
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        BlockWorkingCopy* copy_;
    };

    // What a block holds of its data and its archive reading.
    struct Saved {
        std::vector<uint8_t> image;
        TDateTime dataTime = 0;
        uint8_t valid = 0;
        uint8_t sharedValid = 0; // an alias: the state block's flag
        uint8_t artefact = 0;
        uint8_t modified = 0;
        int32_t recNo = 0;
        int32_t recCount = 0;
        int32_t seek = 0;
        uint8_t reading = 0;
        ArchiveReadStreamPtr stream;
        double period = 0;
    };
    // The block's state as it is, with no sequential read.
    static Saved Capture(const TBlock& block);
    // Puts the saved state into the block and the block's into saved.
    static void Exchange(TBlock& block, Saved& saved);

    TBlock& Block() const { return block_; }

private:
    TBlock& block_;
    Saved work_;
    int inUse_ = 0;
};

// Whether a working copy is in the block, or in a block that shares its
// image (an alias and its state block).
bool WorkingCopyIn(const TBlock& block);

// Whether an event loop may run now: no working copy is in a block and no
// bytes are laid over one (BytesInPlace). Work that hands out events (a
// progress form's step) waits until then.
bool EventsMayRun();

// Main thread: from the first call on, a debug build stops the program when
// an event loop runs while a working copy is in a block or bytes are laid
// over one in place (BytesInPlace). Nothing in a release build.
void WatchEventsWhileCopyIn();

// While it lives the block holds what it holds live: a working copy that is
// in is put aside, and comes back when this goes. The link delivers through
// it, so that nothing it delivers lands in a copy or a shown record. Hands
// out no events.
class [[nodiscard]] LiveSideIn {
public:
    explicit LiveSideIn(TBlock& block);
    ~LiveSideIn();
    LiveSideIn(const LiveSideIn&) = delete;
    LiveSideIn& operator=(const LiveSideIn&) = delete;

private:
    std::vector<std::pair<TBlock*, BlockWorkingCopy::Saved*>> aside_;
};

// The bytes the block holds live: its image, or, while a working copy is
// in, the live image put aside. What a write the operator did not ask for
// sends.
std::span<const uint8_t> LiveImage(const TBlock& block);

// A working copy in the block for one read that hands out no events: from
// here to the end of the scope.
class BlockReadScope {
public:
    explicit BlockReadScope(TBlock& block) : copy_(block), in_(copy_) {}

private:
    BlockWorkingCopy copy_;
    BlockWorkingCopy::Span in_;
};

// A record shown for a moment (a past record the table editor browses, or
// the one a view's archive bar is down on) is a record of its own beside the
// block's image, which never takes it: its viewer loads and draws it within
// a BlockWorkingCopy::Span of it (ShownRecordIn), and every other reader, the
// link's deliveries, writes, forms' sends and the home of the typed values
// see the image alone. Each viewer has its own: the table editor
// (kTableEditor) and each view's bar (keyed by the view) show records of one
// block side by side, and one's ending leaves the others.
using RecordViewer = const void*;
inline constexpr RecordViewer kTableEditor = nullptr;
// The viewer's shown record of the block, or nullptr while it shows the image.
BlockWorkingCopy* ShownRecordOf(const TBlock& block, RecordViewer viewer = kTableEditor);
// The viewer's shown record of the block, made from its image when it shows none.
BlockWorkingCopy& ShowRecord(TBlock& block, RecordViewer viewer = kTableEditor);
bool ShowsArchivedRecord(const TBlock& block, RecordViewer viewer = kTableEditor);
// The viewer shows the image again: its records of the block and of the
// blocks sharing its image are forgotten (never one drawn at the moment).
void ShowLive(const TBlock& block, RecordViewer viewer = kTableEditor);
// Every viewer's records of the block are forgotten: the block goes.
void DropShownRecords(const TBlock& block);
// Every record the viewer shows is forgotten: the viewer goes.
void DropShownRecordsOf(RecordViewer viewer);

// What the viewer shows of the block, in place until it goes (nothing in its
// scope may hand out events): its shown record while there is one, else the
// image as it is.
class [[nodiscard]] ShownRecordIn {
public:
    ShownRecordIn(TBlock& block, RecordViewer viewer);
    ShownRecordIn(const ShownRecordIn&) = delete;
    ShownRecordIn& operator=(const ShownRecordIn&) = delete;

private:
    std::unique_ptr<BlockWorkingCopy::Span> in_;
};

// Whether a shown record is in the block's image (within its viewer's span).
bool ShownRecordInImage(const TBlock& block);
// A debug build stops the program when a shown record is in the block's
// image where only the image may be (`where` names the place): a delivery,
// a write not the editor's send of what it shows, a form's send. Nothing in
// a release build.
void CheckImageIsLive(const TBlock& block, const char* where);

// The operator's own "Запись в контроллер" of what the block shows: a write
// of the block queued while this lives sends the bytes shown then, a past
// record included (a read delivered before the write goes changes nothing
// of it), and the editor's past record is live from the write's delivery.
// A write the operator did not ask for sends the image as it was when it
// was queued, and the browsing goes on.
class [[nodiscard]] WriteShownRecord {
public:
    explicit WriteShownRecord(const TBlock& block);
    ~WriteShownRecord();
    WriteShownRecord(const WriteShownRecord&) = delete;
    WriteShownRecord& operator=(const WriteShownRecord&) = delete;

private:
    const TBlock* previous_;
};
bool WritesShownRecord(const TBlock& block);

// An operator's command from a form (the manual-control panel's or the
// strategy form's send, a boiler's manual switch, a file of the drop
// folder): while it lives the block holds its image (a working copy put
// aside; a record a viewer shows is never in it), with the bytes of the
// operator's writes of it that wait laid over that in place
// (LayWaitingOperatorWrites): what the form puts lands there, and a write of
// the block queued meanwhile is the operator's and carries those bytes, none
// of a waiting write's taken back. The image itself takes nothing of them:
// it is the controller's, and takes a write's bytes with its delivery. A
// command that asks the link for no write (a block kept on the PC, a file
// controller's) is delivered at once: then the image takes what the form
// changed when this goes. Whatever a viewer shows, the controller gets the
// operator's values. Hands out no events: nothing that may open a box runs
// while it lives.
class [[nodiscard]] OperatorWrite {
public:
    explicit OperatorWrite(TBlock& block);
    ~OperatorWrite();
    OperatorWrite(const OperatorWrite&) = delete;
    OperatorWrite& operator=(const OperatorWrite&) = delete;
    // Whether the link was asked for its write so far (queued or refused):
    // the write is then delivered, or not, by the link.
    bool Asked() const;

private:
    LiveSideIn live_;
    TBlock& block_;
    const TBlock* previous_;
    bool previousAsked_;
    std::vector<uint8_t> laid_; // the bytes put in place
    std::unique_ptr<BytesInPlace> in_;
};

// Whether a write of the block queued now is the operator's: the table
// editor's "Запись в контроллер" (WriteShownRecord) or a form's send
// (OperatorWrite). Its bytes are the ones the block holds now.
bool WritesForOperator(const TBlock& block);
// The link was asked for the operator's write of the block (queued or
// refused) within its OperatorWrite.
void OperatorWriteAsked(const TBlock& block);

// Writes the year's archive of the date as a ";"-separated text file.
// fileName gets the export file's name, or the archive's name when there
// is no archive.
void ExportText(TBlock& block, QString& fileName, TDateTime date);

} // namespace vz
