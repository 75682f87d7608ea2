#pragma once
// The climate state block (block 0 of a climate view) and its companion,
// the network data block.
//
// The state block decodes the controller's measured and computed climate,
// computes the humidity and heat rows the controller does not send, and
// after every read feeds values back: outdoor values shared between
// controllers, the wind sensor, sunrise and sunset, two boiler-room flags and
// the network block's regulator outputs go into the first 60 bytes, which are
// written back; then the controller's clock is checked.
//
// The network block gathers, over all open climate zones, the largest fresh
// value of the outdoor and boiler-room rows (or of a chosen source row), and
// runs six PID regulators whose outputs travel in the same 60 bytes.
#include "vizirad/core/block.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

class QStandardItemModel;

namespace vz {

// The state images the climate views read: the 863's two, the 852U's two
// (both over the 864 table) and the 852S's.
enum class HotModel : uint8_t { V863, V864, U852, U852V864, S852 };

// Where the rows and records of one state image lie, and what its block
// computes.
struct HotLayout {
    HotModel Model;
    std::span<const ParamSeed> Params;
    std::span<const AnalyzerSeed> Analyzers;
    bool Is864;                // the 864 state class (computations, post-read)
    int32_t RowCount;
    uint16_t DataSize;
    int32_t ZoneStride;        // bytes of one zone record
    int32_t HeldAirOffset;     // held air temperature in the zone record
    int32_t ManualOffset;      // manual-control part of the zone record
    int32_t ManualFirstRow;    // first actuator row
    int32_t HeatPowerRow;      // computed rows
    int32_t HeatRemovalRow;
    int32_t AirRow;
    std::array<int32_t, 5> PumpRows;      // pump state of circuits 1..5
    std::array<int32_t, 5> SupplyRows;    // supply water of circuits 1..5
    std::array<int32_t, 5> HeldWaterRows; // held water temperature of circuits 1..5
    std::array<int32_t, 8> GroupFirst;    // first rows of the 7 zone groups, and the end
    const char* FourthGroupText;          // fixed caption of group 4; nullptr: the message
    int32_t WeatherCols;        // weather rows 1..11: columns asking the network block
    bool WideInEveryColumn;     // rows 12..20 show column 1's value in every column
    int32_t HumidityOffset;     // humidity word of the computed rows (normal images)
    int32_t LeafTempOffset;     // first word of kind 3 (normal images)
    int32_t DuctHumidityOffset; // second word of kind 1 (864 images)
    bool ComputesTags;          // rows with Tag 1..4 are computed (852U, 864 set)
    int32_t AlarmStride;        // zone stride of the warnings block
    int16_t ConfigStride;       // configuration offset per zone of the column records
};

inline constexpr int32_t kHotZoneBase = 72;   // first zone record
inline constexpr uint16_t kHotWriteLen = 60;  // bytes written back after a read
inline constexpr uint16_t kHotClockWriteLen = 72;

const HotLayout& HotLayoutFor(bool variant864);
const HotLayout& HotLayoutFor(HotModel model);
// The layout of the view's state block; the 863's normal one when block 0
// is not a climate state block.
const HotLayout& HotLayoutOf(const TFController& view);

// Image offsets of the controller-wide part.
enum : int32_t {
    kHotCommand = 0,     // 0 in the write-back, 128 when the clock is set
    kHotOutdoor = 1,     // six values of 3 bytes: 16-bit value, status byte
    kHotSunrise = 42,
    kHotSunset = 44,
    kHotSunSum = 46,
    kHotRegulators = 48, // six output bytes, percent
    kHotLightPanel = 54,
    kHotCo2Fan = 55,
    kHotClock = 66,      // minute of the day
    kHotDay = 68,
    kHotMonth = 69,
    kHotYear = 70,
};

// Journal endings of LogSensorFaults and their line colours.
inline constexpr int32_t kSensorFaultColor = 0xFF00FF;
inline constexpr int32_t kSensorLowColor = 0xFF0000;
// Background of a failed-sensor line of the 852 views (red).
inline constexpr int32_t kSensorFaultBackground = 0x0000FF;

// How a model checks its controller's clock against the PC's.
struct ClockRule {
    int32_t Window = 10;      // minutes of difference that call for a correction
    bool Cancel = false;      // the question offers Cancel besides Yes and No
    bool PlainQuestion = false; // "Внимание! Время контроллера "<name>" ..." in one text
    bool Journal = true;      // a journal line after the correction
};

class THotClimate : public TBlock {
public:
    THotClimate(TFController& owner, bool variant864);
    THotClimate(TFController& owner, const HotLayout& layout);

    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void AddToTree(QStandardItemModel& tree) override;
    // A row hanging on a configuration flag whose bytes an earlier row reads
    // under another flag (or none) is absent until the configuration is read.
    uint8_t ParamState(int32_t col, int32_t param) override;
    // Rows up to 20 lie in the controller-wide part, the others in zone 1's
    // record; computed rows read no bytes.
    int64_t RowBytes(int32_t param) const override;

    // Journal lines for every faulty, too high or too low sensor cell.
    void LogSensorFaults();
    // The status byte a read of the cell leaves in CellSensorFlags (0 for
    // a cell without one), found without formatting the value: the journal
    // and the view's status look at every sensor at each poll for it alone.
    // A state class that reads its cells its own way overrides it with
    // ReadSensorFlags.
    virtual uint8_t SensorFlags(int32_t col, int32_t param);
    // Sunrise + 1 < controller time < sunset, as minutes of the day.
    bool IsDay() const;
    // Offers (or makes) a correction of the controller's clock; true when
    // the correction was written.
    bool CheckClock();
    ClockRule ClockCheck;
    // Whether the last post-read wrote a clock correction.
    bool ClockWritten() const { return clockWritten_; }

    const HotLayout& Layout() const { return layout_; }
    bool Is864() const { return layout_.Is864; }
    // First byte of zone z's record.
    int32_t ZoneBase(int32_t zone) const { return kHotZoneBase + (zone - 1) * layout_.ZoneStride; }
    // 16-bit value at pos in the image's byte order (signed); 0 outside.
    int32_t Word(int32_t pos) const;
    void PutWord(int32_t pos, uint16_t value);
    void PutByte(int32_t pos, uint8_t value);

protected:
    // The status byte a whole read of the cell leaves.
    uint8_t ReadSensorFlags(int32_t col, int32_t param);
    // The command byte the write-back carries: 0 (a family may send another,
    // as read); the link sends it as put when the write-back was queued.
    virtual uint8_t WriteBackCommand() const { return 0; }

private:
    const HotLayout& layout_;
    bool clockWritten_ = false;

    // A row whose value the block computes rather than reads.
    bool ComputedRow(const TParamDef& def, int32_t param) const;
    double ComputedValue(int32_t kind, int32_t base) const;
    // 852U: the rows with Tag 1..4, from zone `zone`'s record.
    int32_t TagValue(int32_t tag, int32_t zone, int32_t base) const;
    double HeatRow(int32_t zone, bool power, QString& text);
};

class THot_VQ : public THotClimate {
public:
    explicit THot_VQ(TFController& owner) : THotClimate(owner, false) {}
};

class THot_864 : public THotClimate {
public:
    explicit THot_864(TFController& owner) : THotClimate(owner, true) {}
};

namespace clim852u {
// Both state classes of the 852U read the 864 table: the normal one over
// the 4792-byte image.
class THot_VQ : public THotClimate {
public:
    explicit THot_VQ(TFController& owner) : THotClimate(owner, HotLayoutFor(HotModel::U852)) {}
};
class THot_864 : public THotClimate {
public:
    explicit THot_864(TFController& owner)
        : THotClimate(owner, HotLayoutFor(HotModel::U852V864)) {}
};
} // namespace clim852u

namespace clim852s {
class THot_VQ : public THotClimate {
public:
    explicit THot_VQ(TFController& owner) : THotClimate(owner, HotLayoutFor(HotModel::S852)) {}
};
} // namespace clim852s

inline constexpr int kNetMeteoRows = 11;
inline constexpr int kNetMeteoCols = 10;
inline constexpr int kNetMeteoRecord = 48; // bytes of one regulator record
inline constexpr int kNetSourceMax = 30;

class TNetMeteo_VQ : public TBlock {
public:
    explicit TNetMeteo_VQ(TFController& owner) : TBlock(owner) {}

    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // CollectMaxima, then the block table editor redraws the block.
    void Refresh();
    void CollectMaxima();

    // The largest value of row `row` (1..11) over the open climate zones,
    // as CollectMaxima takes it; row 0: the largest heating-medium request
    // ("0" and no view when none is above 0). With `cached`, what an entry
    // gave is taken again while its view's state and network images, the
    // row's definition, the language and the smoothing are as they were;
    // the freshness of its data is checked anew.
    struct Maximum {
        TFController* View = nullptr; // the winner; nullptr: none
        int32_t Zone = 0;
        int32_t Row = 0;              // the winner's state row
        double Value = 0;
        QString Text;
    };
    Maximum MaximumOf(int32_t row, bool cached = true);
    void RunRegulators();
    // One step of regulator record 0..5; the output 0..100 as a text.
    QString PidStep(uint8_t record, double measured, double setpoint);

    // Controller and zone that gave each row's maximum ("~" when none).
    std::array<QString, kNetMeteoRows + 1> SourceText;

    // Doubles of a regulator record (offset 8, 16, .. 40), low byte first.
    double RecordDouble(int record, int offset) const;
    void SetRecordDouble(int record, int offset, double value);

private:
    // One run over the listed views: its number, its moment and the views
    // as it resolved them.
    struct GatherRun;
    int32_t StateRowOf(int32_t row) const;
    Maximum Gather(int32_t row, bool cached, GatherRun& run);
};

} // namespace vz
