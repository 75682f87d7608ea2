/*
 * Keeps one controller's identity, names, counters and blocks. Blocks are recorded twice: owned_
 * holds them in creation order and decides their lifetime, while Blocks gives raw pointers by
 * position. Adopt fills both, and FreeBlocks empties both after AnnounceClosing has dropped the
 * life token that guarded handles watch.
 */
#include "vizirad/core/controller.h"

#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_guard.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <stdexcept>

namespace vz {

// ---- TControllerId ----

std::array<uint8_t, TControllerId::kSize> TControllerId::Bytes() const
{
    return {Id1, Id2, Id3, Model, Type, Extra5, Extra6};
}

TControllerId TControllerId::FromBytes(std::span<const uint8_t, kSize> b)
{
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
}

// ---- TFController ----

TFController::TFController() = default;

TFController::~TFController() { FreeBlocks(); }

void TFController::AnnounceClosing()
{
    if (!life_)
        return;
    // Dropped before the signal, so listeners already find Closing() true, and a repeated call
    // stops at the test above.
    life_.reset();
    emit ViewNotices().Closing(this);
}

// Compares addresses without dereferencing the argument, so a pointer to a block already freed may
// be passed.
bool TFController::Owns(const void* block) const
{
    if (!block)
        return false;
    for (const std::unique_ptr<TBlock>& b : owned_)
        if (b.get() == block)
            return true;
    return false;
}

void TFController::FreeBlocks()
{
    AnnounceClosing();
    // The last created first: aliases go before the state block whose
    // buffers they share.
    while (!owned_.empty()) {
        // Entries are cleared before the block is destroyed, so code running in its destructor
        // finds null in Blocks, not a pointer to itself.
        TBlock* last = owned_.back().get();
        for (TBlock*& entry : Blocks)
            if (entry == last)
                entry = nullptr;
        owned_.pop_back();
    }
    Blocks.fill(nullptr);
    BlockCount = 0;
    ConfigBlock = nullptr;
    HandModeBlock = nullptr;
    NetMeteoBlock = nullptr;
}

void TFController::Adopt(std::unique_ptr<TBlock> block)
{
    // Checked before anything is recorded: on the throw the argument still owns the block and
    // frees it.
    if (BlockCount >= kMaxBlocks)
        throw std::length_error("a view holds at most 32 blocks");
    TBlock& b = *block;
    b.Index = BlockCount;
    Blocks[BlockCount] = &b;
    ++BlockCount;
    owned_.push_back(std::move(block));
    // Runs last, so the creation steps find the block numbered, listed and owned. If they throw,
    // it stays in the view until FreeBlocks.
    b.Create();
}

void TFController::Setup(const TControllerId& id)
{
    Log(Msg(45), kLogInfo);
    Id = id;
    LinkFailures = 0;
    LastAlarm = 0;
    LastWebEvent = Clock::Now();
    SwapBytes = 0;
    ConfigByValue = 0;
    FileController = 0;
}

void TFController::ColumnCaption(int32_t col, int32_t param, QString& text)
{
    if (col == 0) {
        text = param == 0 ? DisplayName() : QString();
        return;
    }
    // A state block with a single column gets a fixed caption without a number.
    if (Blocks[0] && Blocks[0]->ColCount == 1) {
        text = param == 0 ? Msg(57) : QString();
        return;
    }
    // "Зона %d " with the column; the trailing blank belongs to the entry. A
    // translation whose specifier does not fit shows as it is.
    try {
        text = Format(Msg(58), col);
    } catch (const ConvertError&) {
        text = Msg(58);
    }
}

int32_t TFController::AlarmCode(QString&) { return 0; }

QString TFController::DisplayName() const { return Alias.isEmpty() ? CtrName : Alias; }

void TFController::SetName(const QString& name) { CtrName = name.left(kCtrNameMax); }

QString TFController::DataFolder() const
{
    if (!DataDir.isEmpty() && !DataDir.contains(QLatin1Char(']')))
        return DataDir;
    return DataFolderPath();
}

void TFController::Log(const QString& text, int kind)
{
    ViziradContext& c = Ctx();
    const QString name = DisplayName();
    c.LastMessage = QLatin1Char('<') + name + QLatin1String("> ") + text;
    c.LastMessageColor = kind == kLogError ? 255 : 0x8000;
    Services().AddEvent(name, text, kKeepColor, c.LastMessageColor, kKeepColor);
}

bool TFController::DemoMode() const
{
    return NetNumber == 0 && !IPAddress.contains(QLatin1Char('.'));
}

uint16_t TFController::CountLinkFailure()
{
    ++LinkFailures;
    // The count after 300 is 61, not 301, so it then cycles through 61..300.
    if (LinkFailures > 300)
        LinkFailures = 61;
    return LinkFailures;
}

} // namespace vz
