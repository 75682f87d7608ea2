#pragma once
// What the operator typed into a block and has not sent, kept beside the
// block's image in one home per block: the table editor and the climate
// views' manual panel read and write the same fields.
#include "vizirad/core/archive.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vz {

class BytesInPlace;
class TBlock;

// ---- The operator's edits of a block ----

// A field of a block's image that holds a value the operator typed: its
// bytes, the bits of each that are the value's (a row that is one bit of a
// byte takes that bit alone), and the cell typed into (col, param of the
// block; 0, 0 for a pasted column or image or a cleared table).
struct EditedField {
    size_t offset = 0;
    size_t size = 0;
    uint8_t bits = 0xFF;
    int col = 0;
    int param = 0;
};

// What the operator typed into one block and has not sent, kept beside the
// block's image: the image holds only what the controller gave (or what an
// operator's send delivered) and never takes these values. The editor
// shows, parses, sends and saves the block with them laid over the image
// (Laid, in place through BytesInPlace); every other sender and reader
// sees the image alone.
class EditTracker {
public:
    // Runs an edit of the block with the unsent fields laid over its image
    // in place: the fields the edit's parses store into become unsent with
    // what they stored, and so does any other byte it changes; the shared
    // image is untouched. `col`, `param` name the cell typed into. An edit
    // of another block than the one tracked starts afresh. What the edit
    // throws goes on to the caller, after the bytes it changed are counted.
    void Record(TBlock& block, const std::function<void()>& edit, int col = 0, int param = 0);
    // The same for an edit that changes `size` bytes from `offset` as a
    // whole (a column or the image pasted, the table cleared) when it
    // gives true.
    void RecordRange(TBlock& block, size_t offset, size_t size, const std::function<bool()>& edit);
    // The block's buffer (Data()) with the unsent fields laid over it; the
    // buffer alone for a block not tracked.
    std::vector<uint8_t> Laid(const TBlock& block) const;
    // After a delivery into the block's image: the fields whose typed value
    // the image holds now are no longer unsent (the operator's send was
    // delivered); the others stay. Gives the fields the controller changed
    // under since they were typed or last delivered.
    std::vector<EditedField> Delivered(const TBlock& block);
    // Before Delivered, for a write of the operator's delivered: the bits it
    // carried as his (`typed`, from `offset`, with the values he had typed
    // there, `values`) are sent. A field it carried as it still is goes,
    // whatever a newer send put over it meanwhile; one typed again while
    // that write waited stays unsent, and untold.
    void OwnSendDelivered(const TBlock& block, size_t offset, std::span<const uint8_t> typed,
                          std::span<const uint8_t> values);
    // Forgets the edits of `block` (all with nullptr): "drop".
    void Forget(const TBlock* block = nullptr);
    // Whether bit `bits` of byte `at` of the tracked block is unsent.
    bool Unsent(size_t at, uint8_t bits = 0xFF) const;
    const TBlock* Block() const { return block_; }
    const std::vector<EditedField>& Fields() const { return fields_; }

private:
    // Tells every view of the home that it changed.
    void Told(const TBlock& block, bool changed);
    void Start(const TBlock& block);
    void Add(const EditedField& field);
    void Change(TBlock& block, const std::function<bool()>& edit, size_t offset, size_t size, int col,
                int param);

    const TBlock* block_ = nullptr;
    std::vector<EditedField> fields_;
    std::vector<uint8_t> typed_; // the typed bytes, under the fields' bits
    std::vector<uint8_t> seen_;  // the controller's bytes under them when last looked at
};

// The block with the operator's unsent values laid over its image in place,
// until it goes (nothing in its scope may hand out events), over the bytes
// of his writes of it that wait (LayWaitingOperatorWrites); what the block
// changes itself meanwhile outside those values and bytes (a value its
// format puts right) goes on to the image. Inside another block's bytes in
// place (OperatorWrite) the values are laid over those, and what changes
// goes on to them. The manual panel shows, parses and sends a block so.
class [[nodiscard]] TypedEditsLaid {
public:
    explicit TypedEditsLaid(TBlock& block);
    ~TypedEditsLaid();
    TypedEditsLaid(const TypedEditsLaid&) = delete;
    TypedEditsLaid& operator=(const TypedEditsLaid&) = delete;

private:
    TBlock& block_;
    bool nested_ = false;          // laid over other bytes in place
    std::vector<uint8_t> before_;  // the laid bytes put in place
    std::vector<uint8_t> through_; // the bits that are neither the operator's nor a waiting write's
    std::unique_ptr<BytesInPlace> in_;
};

// Whether the operator's unsent values of `block` are laid over it in
// place now (a TypedEditsLaid of it lives): a write queued now carries them.
bool TypedEditsLaidOver(const TBlock& block);

// What a view shows of a block, in place until it goes (nothing in its
// scope may hand out events): the image with the bytes of the operator's
// writes of it that wait laid over it (LayWaitingOperatorWrites), so that
// a value he sent is shown while its write waits, and the controller's
// again once the write failed or was dropped. Nothing goes on to the image,
// and nothing is copied while no send of the block waits.
class [[nodiscard]] WaitingWritesLaid {
public:
    explicit WaitingWritesLaid(TBlock& block);
    ~WaitingWritesLaid();
    WaitingWritesLaid(const WaitingWritesLaid&) = delete;
    WaitingWritesLaid& operator=(const WaitingWritesLaid&) = delete;

private:
    std::unique_ptr<BytesInPlace> in_;
};

// What the table editor shows of a block, in place until it goes (nothing
// in its scope may hand out events): the record it shows beside the image
// (ShownRecordOf) while there is one, with nothing laid over it; else the
// image with the operator's unsent values (TypedEditsLaid). The editor
// shows, parses, sends and saves a block so.
class [[nodiscard]] EditorShownLaid {
public:
    explicit EditorShownLaid(TBlock& block);
    EditorShownLaid(const EditorShownLaid&) = delete;
    EditorShownLaid& operator=(const EditorShownLaid&) = delete;

private:
    std::unique_ptr<BlockWorkingCopy::Span> shown_;
    std::unique_ptr<TypedEditsLaid> laid_;
};

// The home of the operator's unsent fields of `block`: one per block, made
// at the first look, gone with the block. Main thread only.
EditTracker& TypedEdits(const TBlock& block);
// After a delivery into `delivered`'s image (once its hooks ran): the home of
// every block sharing that image drops the fields the image now holds, and a
// block left with none is no longer Modified.
void TypedEditsDelivered(const TBlock& delivered);
// EditTracker::OwnSendDelivered for the home of every block sharing
// `delivered`'s image.
void TypedEditsOwnSendDelivered(const TBlock& delivered, size_t offset, std::span<const uint8_t> typed,
                                std::span<const uint8_t> values);
// The bits of `block`'s buffer (Data()) that the home of any block sharing
// its image holds unsent: bytes the link keeps for a write that waits must
// leave them to the home, which alone makes them the controller's (on the
// delivery of the write that carried them, or a read that gives them).
std::vector<uint8_t> UnsentBitsOver(const TBlock& block);
// Whether UnsentBitsOver(block) has a bit set, without making it.
bool HasUnsentBits(const TBlock& block);
// Forgets the home of a block that goes.
void ForgetTypedEdits(const TBlock* block);
// The blocks whose home holds unsent fields, whoever typed or moved them.
std::vector<TBlock*> BlocksWithTypedEdits();

// ---- Views of a home ----

// Every view that shows a block with its home (the manual panel, the
// table editor through its own commands and delivery hook) redraws when
// the home changes: the home itself calls TypedEditsChanged on every
// change (Record, RecordRange, Forget, Delivered), once the bytes it laid
// are gone; each watcher redraws when it shows that block or one sharing
// its image. A change to the image alone (a send the editor delivered
// itself) is told by whoever made it. Main thread only; never inside a
// TypedEditsLaid.
using TypedEditsWatcher = std::function<void(const TBlock& block)>;
// Gives the key to end the watch with.
int WatchTypedEdits(TypedEditsWatcher redraw);
void UnwatchTypedEdits(int key);
void TypedEditsChanged(const TBlock& block);
// Whether `a` and `b` are one block or share one image (an alias and its
// state block).
bool SharesTypedEdits(const TBlock& a, const TBlock& b);

} // namespace vz
