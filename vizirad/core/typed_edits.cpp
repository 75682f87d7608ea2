/*
 * Keeps the values an operator has typed into a block but not yet sent, apart from the image that
 * holds the controller's values, and lays them over that image while they are to be seen or
 * edited. An edit runs on a temporary laid copy, and the fields it stored are noted as byte ranges
 * with a bit mask. When controller data arrives or an own send is delivered, settled fields are
 * dropped and the watchers told. The trackers live in one map keyed by block address, so a block's
 * entry must be dropped before the block is destroyed.
 */
#include "vizirad/core/typed_edits.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/link.h"
#include "vizirad/core/stored_fields.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>

namespace vz {

// ---- The operator's edits ----

void EditTracker::Start(const TBlock& block)
{
    // Both copies begin as the block's present bytes and must stay as long as its data. typed_
    // holds what the operator wants, seen_ what the controller last held under each field.
    block_ = &block;
    fields_.clear();
    const std::span<const uint8_t> data = block.Data();
    typed_.assign(data.begin(), data.end());
    seen_ = typed_;
}

void EditTracker::Add(const EditedField& field)
{
    // Two bit rows of one byte stay two fields: a send delivered takes each
    // on its own. A field typed again names its newest cell.
    for (EditedField& f : fields_)
        if (f.offset == field.offset && f.size == field.size && f.bits == field.bits) {
            // Parameter 0 means that no cell is known, as for RecordRange. Such an edit must not
            // wipe out the cell noted earlier.
            if (field.param > 0) {
                f.col = field.col;
                f.param = field.param;
            }
            return;
        }
    fields_.push_back(field);
}

void EditTracker::Record(TBlock& block, const std::function<void()>& edit, int col, int param)
{
    // The views hear of it once the laid bytes are gone, a refused text too
    // (the fields it touched are the operator's).
    try {
        // The size of 0 makes the returned true meaningless: just the fields that the edit reports
        // or visibly changes are noted.
        Change(block, [&] {
            edit();
            return true;
        }, 0, 0, col, param);
    } catch (...) {
        Told(block, true);
        throw;
    }
    Told(block, true);
}

void EditTracker::RecordRange(TBlock& block, size_t offset, size_t size,
                              const std::function<bool()>& edit)
{
    try {
        // If the edit returns true, the whole range counts as typed, even bytes that kept their
        // value. If it returns false, what it stored is still noted field by field.
        Change(block, edit, offset, size, 0, 0);
    } catch (...) {
        Told(block, true);
        throw;
    }
    Told(block, true);
}

std::vector<uint8_t> EditTracker::Laid(const TBlock& block) const
{
    // Data() gives the bytes in place now, which may be a laid copy rather than the shared image.
    // If the tracker belongs to another block or the size has changed, they are returned as they
    // are.
    const std::span<const uint8_t> data = block.Data();
    std::vector<uint8_t> laid(data.begin(), data.end());
    if (block_ != &block || typed_.size() != laid.size())
        return laid;
    // Only the masked bits are replaced: a byte 0x50 with mask 0x0F and typed value 0x03 becomes
    // 0x53.
    for (const EditedField& f : fields_)
        for (size_t k = f.offset; k < f.offset + f.size && k < laid.size(); ++k)
            laid[k] = uint8_t((laid[k] & ~f.bits) | (typed_[k] & f.bits));
    return laid;
}

void EditTracker::Change(TBlock& block, const std::function<bool()>& edit, size_t offset, size_t size,
                         int col, int param)
{
    // Offsets noted for another block or another size mean nothing here, so the tracker starts
    // afresh and its old fields are gone.
    if (block_ != &block || typed_.size() != block.Data().size())
        Start(block);
    // The edit works on the laid values in place of the image.
    const BytesInPlace laid(block, Laid(block));
    // image is now the laid copy the edit writes to, while controller is still the shared image
    // beneath it. Both are needed below to tell typed values from the controller's.
    const std::span<uint8_t> image = block.Image();
    const std::span<const uint8_t> controller = block.SharedImage();
    const std::vector<uint8_t> before(image.begin(), image.end());
    bool whole = false;
    StoredFieldRecorder recorder;
    // Runs after a finished edit and after one that threw. covered collects, byte by byte, the
    // bits this edit accounts for.
    const auto note = [&] {
        std::vector<uint8_t> covered(image.size(), 0);
        const auto first = reinterpret_cast<uintptr_t>(image.data());
        for (const StoredField& f : recorder.Fields()) {
            const auto at = reinterpret_cast<uintptr_t>(f.at);
            // The order of the tests keeps the unsigned arithmetic from wrapping. With an image of
            // 16 bytes, a field of 2 at offset 14 fits (2 > 2 is false), while one of 4 there is
            // skipped.
            if (at < first || at - first > image.size() || f.size > image.size() - (at - first))
                continue; // another block's bytes
            const size_t from = at - first;
            Add({from, f.size, f.bits, col, param});
            for (size_t k = from; k < from + f.size; ++k)
                covered[k] |= f.bits;
        }
        if (whole && offset < image.size()) {
            // The range is clipped at the end of the image: offset 12 and size 8 in 16 bytes leave
            // 4.
            const size_t n = std::min(size, image.size() - offset);
            Add({offset, n, 0xFF, 0, 0});
            std::fill_n(covered.begin() + std::ptrdiff_t(offset), n, uint8_t(0xFF));
        }
        // A byte the edit changed outside the fields it reported (a block
        // class that stores some bytes itself) is edited whole.
        for (size_t k = 0; k < image.size(); ++k)
            if (((before[k] ^ image[k]) & ~covered[k]) != 0) {
                // For example 0x10 changed to 0x13 with just bit 0 covered leaves bit 1
                // unexplained, so the whole byte becomes a field.
                Add({k, 1, 0xFF, col, param});
                covered[k] = 0xFF;
            }
        // Every unsent bit takes what the edit left; a newly typed one
        // remembers what the controller held under it.
        for (const EditedField& f : fields_)
            for (size_t k = f.offset; k < f.offset + f.size && k < image.size(); ++k) {
                // Fields from earlier edits are refreshed too. The edit began from their laid
                // values, so they keep them unless it changed them.
                typed_[k] = uint8_t((typed_[k] & ~f.bits) | (image[k] & f.bits));
                // Fields this edit did not touch keep their older seen_ value. Renewing it here
                // would hide from Delivered a change the controller made meanwhile.
                if ((covered[k] & f.bits) != 0 && k < controller.size())
                    seen_[k] = uint8_t((seen_[k] & ~f.bits) | (controller[k] & f.bits));
            }
    };
    try {
        // The edit stands first in the condition so that it runs even with a size of 0.
        whole = edit() && size > 0;
    } catch (...) {
        // whole is still false here, so just the fields stored before the exception are noted, not
        // the full range.
        note();
        throw;
    }
    note();
}

void EditTracker::Told(const TBlock& block, bool changed)
{
    // Every view of the home shows the change, whoever made it.
    if (changed)
        TypedEditsChanged(block);
}

// Compares the controller's image with each unsent field and returns those where the controller
// moved to a value that is neither the typed one nor the one seen before. With 5 typed over 3, an
// arriving 5 drops the field, a 3 changes nothing, and a 4 is returned.
std::vector<EditedField> EditTracker::Delivered(const TBlock& block)
{
    std::vector<EditedField> changed;
    const std::span<const uint8_t> image = block.SharedImage();
    if (block_ != &block || typed_.size() < image.size())
        return changed;
    // Compares just the field's own bits, and no further than the shared image reaches.
    const auto holds = [&](const EditedField& f, const std::vector<uint8_t>& bytes) {
        for (size_t k = f.offset; k < f.offset + f.size && k < image.size(); ++k)
            if (((image[k] ^ bytes[k]) & f.bits) != 0)
                return false;
        return true;
    };
    // What the controller holds now is no longer unsent.
    const size_t before = fields_.size();
    std::erase_if(fields_, [&](const EditedField& f) { return holds(f, typed_); });
    for (const EditedField& f : fields_) {
        if (holds(f, seen_))
            continue;
        // Remembering the new value makes the same change be reported once, not at each later
        // delivery.
        for (size_t k = f.offset; k < f.offset + f.size && k < image.size(); ++k)
            seen_[k] = uint8_t((seen_[k] & ~f.bits) | (image[k] & f.bits));
        changed.push_back(f);
    }
    // The watchers hear of dropped fields alone; what the controller changed goes back to the
    // caller.
    Told(block, fields_.size() != before);
    return changed;
}

// typed is a mask of the bits that were sent and values the bytes sent, both beginning at offset.
// A field is dropped if the send carried all of it with the value still typed; the controller's
// image has no say in that.
void EditTracker::OwnSendDelivered(const TBlock& block, size_t offset, std::span<const uint8_t> typed,
                                   std::span<const uint8_t> values)
{
    const std::span<const uint8_t> image = block.SharedImage();
    if (block_ != &block || seen_.size() < image.size())
        return;
    const auto carried = [&](const EditedField& f) {
        for (size_t k = f.offset; k < f.offset + f.size; ++k) {
            // k < offset comes first, since the subtractions after it would wrap otherwise.
            if (k < offset || k - offset >= typed.size() || k - offset >= values.size() || k >= typed_.size())
                return false;
            // If 5 was sent and the operator has typed 7 since, the values differ and the field
            // stays unsent.
            if ((typed[k - offset] & f.bits) != f.bits || ((typed_[k] ^ values[k - offset]) & f.bits) != 0)
                return false;
        }
        return true;
    };
    const size_t before = fields_.size();
    std::erase_if(fields_, carried);
    // Whatever the controller now holds under the sent bits counts as seen, so Delivered does not
    // report the result of our own send as a foreign change.
    for (size_t k = 0; k < typed.size() && offset + k < image.size(); ++k)
        seen_[offset + k] = uint8_t((seen_[offset + k] & ~typed[k]) | (image[offset + k] & typed[k]));
    Told(block, fields_.size() != before);
}

bool EditTracker::Unsent(size_t at, uint8_t bits) const
{
    // One common bit is enough, so a mask covering several fields is unsent as soon as one of them
    // is.
    return std::any_of(fields_.begin(), fields_.end(), [&](const EditedField& f) {
        return at >= f.offset && at < f.offset + f.size && (f.bits & bits) != 0;
    });
}

void EditTracker::Forget(const TBlock* block)
{
    // A null block forgets whatever is tracked.
    if (block && block != block_)
        return;
    // Block and state are remembered first, as the watchers are told after the clearing and must
    // find nothing unsent.
    const TBlock* was = block_;
    const bool had = !fields_.empty();
    block_ = nullptr;
    fields_.clear();
    typed_.clear();
    seen_.clear();
    if (was)
        Told(*was, had);
}

namespace {

// The blocks a TypedEditsLaid lays the unsent values over now.
std::vector<const TBlock*>& TypedLaid()
{
    // A block stands here once for each live TypedEditsLaid, so nested ones over the same block
    // give several entries.
    static std::vector<const TBlock*> blocks;
    return blocks;
}

} // namespace

TypedEditsLaid::TypedEditsLaid(TBlock& block) : block_(block)
{
    const EditTracker& edits = TypedEdits(block);
    // Over other bytes in place (an OperatorWrite's), the waiting writes
    // are laid already.
    nested_ = block.SharedImage().data() != block.Data().data();
    // Marks the bits that waiting writes laid into the copy. It stays empty when nested, as those
    // bytes then belong to the outer owner.
    std::vector<uint8_t> waiting;
    if (!nested_) {
        const std::span<const uint8_t> data = block.Data();
        std::vector<uint8_t> bytes(data.begin(), data.end());
        waiting = LayWaitingOperatorWrites(block, bytes);
        in_ = std::make_unique<BytesInPlace>(block, std::move(bytes));
    }
    // Taken after the waiting writes are in place, so that the typed values lie on top of them.
    std::vector<uint8_t> laid = edits.Laid(block);
    // Marks the bits that may pass to the shared image at the end: neither waiting nor unsent.
    // With waiting bits 0x0F and an unsent 0x10 that leaves 0xE0.
    through_.assign(laid.size(), 0xFF);
    for (size_t k = 0; k < waiting.size() && k < through_.size(); ++k)
        through_[k] = uint8_t(~waiting[k]);
    if (edits.Block() == &block)
        for (const EditedField& f : edits.Fields())
            for (size_t k = f.offset; k < f.offset + f.size && k < through_.size(); ++k)
                through_[k] = uint8_t(through_[k] & ~f.bits);
    // The destructor finds what was changed meanwhile by comparing with this copy.
    before_ = laid;
    // Laid over the waiting writes' bytes in place, or over the outer bytes:
    // either way the shared image takes none of it.
    if (nested_) {
        in_ = std::make_unique<BytesInPlace>(block, std::move(laid));
    } else if (const std::span<uint8_t> now = block.Data();
               now.data() != block.SharedImage().data() && now.size() == laid.size()) {
        std::copy(laid.begin(), laid.end(), now.begin());
    }
    // Comes last: if a step above throws, the destructor does not run and could not take the entry
    // out again.
    TypedLaid().push_back(&block);
}

TypedEditsLaid::~TypedEditsLaid()
{
    if (!in_)
        return;
    auto& laid = TypedLaid();
    // Searching from the back removes the newest entry of this block. The base of the next reverse
    // iterator points at the very element found.
    if (const auto it = std::find(laid.rbegin(), laid.rend(), &block_); it != laid.rend())
        laid.erase(std::next(it).base());
    // The laid bytes are still in place here, since in_ is destroyed after this body.
    const std::span<const uint8_t> now = block_.Data();
    const std::span<uint8_t> shared = block_.SharedImage();
    // Inside other bytes in place, what changed goes on to them (BytesInPlace).
    if (nested_ || now.size() != before_.size() || shared.data() == now.data())
        return;
    // Bits unchanged since the start keep whatever the shared image received meanwhile. With
    // before 0x10, now 0x31 and a pass mask of 0xF0, just 0x20 is carried over.
    for (size_t k = 0; k < shared.size() && k < now.size(); ++k) {
        const auto bits = uint8_t((before_[k] ^ now[k]) & through_[k]);
        shared[k] = uint8_t((shared[k] & ~bits) | (now[k] & bits));
    }
}

bool TypedEditsLaidOver(const TBlock& block)
{
    const auto& laid = TypedLaid();
    return std::find(laid.begin(), laid.end(), &block) != laid.end();
}

WaitingWritesLaid::WaitingWritesLaid(TBlock& block)
{
    // At every redraw of every view: nothing to do while no send waits.
    if (!OperatorWritesWait(block))
        return;
    const std::span<const uint8_t> data = block.Data();
    std::vector<uint8_t> bytes(data.begin(), data.end());
    const std::vector<uint8_t> laid = LayWaitingOperatorWrites(block, bytes);
    // If no bit was laid the copy is thrown away and the view goes on reading the image directly.
    if (std::any_of(laid.begin(), laid.end(), [](uint8_t b) { return b != 0; }))
        in_ = std::make_unique<BytesInPlace>(block, std::move(bytes));
}

WaitingWritesLaid::~WaitingWritesLaid() = default;

EditorShownLaid::EditorShownLaid(TBlock& block)
{
    // Exactly one of the two members is set: the working copy of the shown record if there is one,
    // otherwise the typed values laid over the block.
    if (BlockWorkingCopy* shown = ShownRecordOf(block))
        shown_ = std::make_unique<BlockWorkingCopy::Span>(*shown);
    else
        laid_ = std::make_unique<TypedEditsLaid>(block);
}

namespace {

std::map<const TBlock*, EditTracker>& Homes()
{
    // A map leaves references to its entries valid while others are added, which the callers of
    // TypedEdits rely on.
    static std::map<const TBlock*, EditTracker> homes;
    return homes;
}

} // namespace

// Asking creates an empty tracker that belongs to no block yet, so loops over the homes must test
// for fields and not for mere presence.
EditTracker& TypedEdits(const TBlock& block) { return Homes()[&block]; }

bool SharesTypedEdits(const TBlock& a, const TBlock& b)
{
    if (&a == &b)
        return true;
    // Different blocks share edits when their images start at the same address, as an alias does.
    // Empty images are excluded, as their addresses could be equal without meaning anything.
    const std::span<const uint8_t> image = a.SharedImage();
    return !image.empty() && image.data() == b.SharedImage().data();
}

void TypedEditsDelivered(const TBlock& delivered)
{
    // A view told of a change may change the homes: the blocks first.
    std::vector<const TBlock*> blocks;
    for (auto& [block, edits] : Homes())
        if (!edits.Fields().empty() && SharesTypedEdits(*block, delivered))
            blocks.push_back(block);
    for (const TBlock* block : blocks) {
        // Looked up again by block, because a watcher told in an earlier round may have removed
        // the entry.
        EditTracker& edits = TypedEdits(*block);
        edits.Delivered(*block); // tells the views when it changed
        if (edits.Fields().empty())
            const_cast<TBlock*>(block)->Modified = 0;
    }
}

void TypedEditsOwnSendDelivered(const TBlock& delivered, size_t offset, std::span<const uint8_t> typed,
                                std::span<const uint8_t> values)
{
    // A view told of a change may change the homes: the blocks first.
    std::vector<const TBlock*> blocks;
    // Each block on the shared image has its own tracker, so one delivered send can settle fields
    // in several of them.
    for (auto& [block, edits] : Homes())
        if (!edits.Fields().empty() && SharesTypedEdits(*block, delivered))
            blocks.push_back(block);
    for (const TBlock* block : blocks) {
        EditTracker& edits = TypedEdits(*block);
        edits.OwnSendDelivered(*block, offset, typed, values);
        // Modified is cleared once nothing typed is left; a field that was retyped after the send
        // keeps it set.
        if (edits.Fields().empty())
            const_cast<TBlock*>(block)->Modified = 0;
    }
}

std::vector<TBlock*> BlocksWithTypedEdits()
{
    std::vector<TBlock*> blocks;
    // The order follows the block addresses, not the order of the blocks in a view.
    for (const auto& [block, edits] : Homes())
        if (edits.Block() == block && !edits.Fields().empty())
            blocks.push_back(const_cast<TBlock*>(block));
    return blocks;
}

namespace {

std::map<int, TypedEditsWatcher>& Watchers()
{
    static std::map<int, TypedEditsWatcher> watchers;
    return watchers;
}

} // namespace

int WatchTypedEdits(TypedEditsWatcher redraw)
{
    // Keys start at 1 and are not handed out again after an unwatch, so an old key cannot end a
    // newer watch.
    static int next = 0;
    Watchers()[++next] = std::move(redraw);
    return next;
}

void UnwatchTypedEdits(int key) { Watchers().erase(key); }

void TypedEditsChanged(const TBlock& block)
{
    // A watcher may end its own watch or another's meanwhile.
    std::vector<int> keys;
    // The round goes over the keys present now, so a watcher added during it is first told at the
    // next change.
    for (const auto& [key, redraw] : Watchers())
        keys.push_back(key);
    for (int key : keys)
        if (auto it = Watchers().find(key); it != Watchers().end()) {
            // Called through a copy, as a watcher that ends its own watch would otherwise destroy
            // the function while it runs.
            const TypedEditsWatcher redraw = it->second;
            redraw(block);
        }
}

std::vector<uint8_t> UnsentBitsOver(const TBlock& block)
{
    // One mask byte for each data byte, joined from the trackers of all blocks on the same image.
    std::vector<uint8_t> bits(block.Data().size(), 0);
    for (const auto& [other, edits] : Homes()) {
        if (edits.Fields().empty() || edits.Block() != other || !SharesTypedEdits(*other, block))
            continue;
        for (const EditedField& f : edits.Fields())
            for (size_t k = f.offset; k < f.offset + f.size && k < bits.size(); ++k)
                bits[k] |= f.bits;
    }
    return bits;
}

// Answers whether UnsentBitsOver would have a bit set, without building the mask and stopping at
// the first field found. The conditions of the two must stay in step.
bool HasUnsentBits(const TBlock& block)
{
    const size_t size = block.Data().size();
    for (const auto& [other, edits] : Homes()) {
        if (edits.Fields().empty() || edits.Block() != other || !SharesTypedEdits(*other, block))
            continue;
        for (const EditedField& f : edits.Fields())
            if (f.bits != 0 && f.size > 0 && f.offset < size)
                return true;
    }
    return false;
}

// Removes the tracker without telling the watchers, unlike Forget.
void ForgetTypedEdits(const TBlock* block) { Homes().erase(block); }

} // namespace vz
