#pragma once
// The controller model: what identifies and reaches one supervised
// controller, its names, its data folder, its blocks and the counters the
// link state uses. It holds no window: the view base (TFPicCtr) is a QWidget
// that derives from TFController as well, so every block and every test
// works on this model alone.
#include "vizirad/core/block.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vz {

// Longest texts of the controller's names, in characters.
inline constexpr int kCtrNameMax = 87;
inline constexpr int kAliasMax = 87;
inline constexpr int kPortNameMax = 5;
inline constexpr int kTypeNameMax = 8;
inline constexpr int kIPAddressMax = 50;

inline constexpr int kMaxBlocks = 32;     // blocks of one view
inline constexpr int kChartLineCount = 16; // main-chart lines of one view

// Kinds of TFController::Log.
enum : int {
    kLogError = 1, // red
    kLogInfo = 2,  // green
};

// Identity record, 7 bytes; it heads every archive and view-settings file.
struct TControllerId {
    uint8_t Id1 = 0;
    uint8_t Id2 = 0;   // a count, or the type character when Type is 0
    uint8_t Id3 = 0;
    uint8_t Model = 0; // model or variant byte; ParamEnabled tests it
    uint8_t Type = 0;  // type character: picks the view class
    uint8_t Extra5 = 0; // archive headers keep the data size here, low byte first
    uint8_t Extra6 = 0;

    static constexpr int kSize = 7;
    std::array<uint8_t, kSize> Bytes() const;
    static TControllerId FromBytes(std::span<const uint8_t, kSize> bytes);
    // The type character the factory goes by: Type, or Id2 when Type is 0.
    uint8_t TypeChar() const { return Type ? Type : Id2; }
    bool operator==(const TControllerId&) const = default;
};

// One line of the main chart, 16 bytes in the view-settings file. The
// spare bytes are kept so that the file reads back as it was written.
struct TChartLine {
    int16_t ViewNo = 0;   // 0 current view; k = view of tab k - 1
    uint16_t Column = 0;  // 0 = empty line
    uint16_t Param = 0;
    uint8_t Visible = 0;
    uint8_t Spare7 = 0;
    int32_t Color = 0;
    uint8_t Width = 0;
    uint8_t Style = 0;    // 1 drawn in steps, 2 right axis
    uint8_t Spare14 = 0;
    uint8_t Spare15 = 0;
};

class TFController {
public:
    TFController();
    // Frees the blocks that are left, the last created first. A view whose
    // blocks use the view's own fields while they go calls FreeBlocks in
    // its own destructor, before its fields are gone.
    virtual ~TFController();
    TFController(const TFController&) = delete;
    TFController& operator=(const TFController&) = delete;

    // ---- Fields ----
    TControllerId Id;
    uint8_t NetNumber = 0;    // RS485 address; 0 without a dotted IP address = demonstration
    QString PortName;         // "COM" and the number, at most kPortNameMax
    uint16_t Baud = 0;        // below 9000: hundreds of baud
    uint16_t KeptWord = 0;    // kept for the view-settings file only
    QString CtrName;          // at most kCtrNameMax; stem of the file names
    QString Alias;            // shown name; empty = CtrName
    uint8_t KeptByte1 = 0;    // kept for the view-settings file only
    uint16_t ChartDepth = 0;
    uint16_t PollPeriod = 60; // seconds between state polls
    uint8_t ViewHours = 6;
    TDateTime ViewDate = 0;
    std::array<TChartLine, kChartLineCount> ChartLines{};
    std::array<uint8_t, 144> KeptChartBytes{}; // stored after ChartLines, kept only
    uint8_t GanttMode = 0;    // 0 nothing, 1 rule states, 2 analyzer items
    uint8_t KeptByte2 = 0;    // kept for the view-settings file only
    std::array<uint8_t, 12> KeptBytes12{};
    TBlock* ConfigBlock = nullptr;
    uint8_t BlockCount = 0;
    std::array<TBlock*, kMaxBlocks> Blocks{}; // Blocks[0] is the state block
    QString DataDir;          // empty: live controller; a folder: archives; with "]": remote
    uint16_t IdCaptionEntry = 0;
    uint16_t ZoneCount = 0;
    TBlock* HandModeBlock = nullptr;
    TBlock* NetMeteoBlock = nullptr;
    QString TypeName;         // at most kTypeNameMax
    uint8_t ReadAllBlocks = 0;
    uint8_t XmlDescription = 0;
    uint8_t SwapBytes = 0;    // 16-bit values low byte first; ConfigBlock flags are words
    uint8_t ConfigByValue = 0;
    uint8_t FileController = 0;
    QString IPAddress;        // converter host[:port]; without "." = serial line
    uint16_t LinkFailures = 0;
    int32_t LastAlarm = 0;
    int32_t CurAlarm = 0;
    TDateTime LastWebEvent = 0;
    uint8_t CrossYRow = 0;
    uint8_t CrossXRow = 0;

    // ---- Virtual operations, in slot order ----
    // Base: journal line "Создается контроллер", stores the identity, clears
    // the counters and the byte-order flags. Views call it first, then set
    // their fields and create their blocks, the state block first.
    virtual void Setup(const TControllerId& id);
    virtual void ColumnCaption(int32_t col, int32_t param, QString& text);
    // Alarm code of the last poll (0 = none) and its text; base: 0.
    virtual int32_t AlarmCode(QString& text);

    // ---- Operations ----
    // Alias when set, else CtrName.
    QString DisplayName() const;
    // CtrName := name, cut to kCtrNameMax characters.
    void SetName(const QString& name);
    // DataDir when set and not remote, else the common data folder.
    QString DataFolder() const;
    // Journal line for the controller; also LastMessage and its colour.
    void Log(const QString& text, int kind);
    // No controller to talk to: network number 0 and no dotted address.
    bool DemoMode() const;
    // Counts one failed poll: past 300 the count goes back to 61, so that a
    // long outage never returns to the low thresholds. Returns the count.
    uint16_t CountLinkFailure();

    // Creates a block of class B (constructed from the view and args), puts
    // it at the next position and runs its creation steps. The view owns it.
    // Throws std::length_error past kMaxBlocks blocks.
    template <class B, class... Args>
    B& CreateBlock(Args&&... args)
    {
        auto block = std::make_unique<B>(*this, std::forward<Args>(args)...);
        B& ref = *block;
        Adopt(std::move(block));
        return ref;
    }

    // Frees every block, the last created first, and empties the list;
    // announces the closing first (see AnnounceClosing).
    void FreeBlocks();

    // The view begins to close: every ViewRef and BlockRef of it turns
    // empty and ViewNotices().Closing is sent, once. The main window calls
    // it before it frees the view; FreeBlocks calls it at the latest.
    void AnnounceClosing();
    bool Closing() const { return !life_; }
    // Whether the block is one of the view's own.
    bool Owns(const void* block) const;
    // The token the guarded handles watch (empty once closing).
    std::weak_ptr<const int> Life() const { return life_; }

private:
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    std::vector<std::unique_ptr<TBlock>> owned_;
    void Adopt(std::unique_ptr<TBlock> block);
};

// The controller's shown name (free form, as other parts call it).
inline QString DisplayName(const TFController& view) { return view.DisplayName(); }

} // namespace vz
