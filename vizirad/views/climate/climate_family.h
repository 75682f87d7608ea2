#pragma once
// The block set of a climate view (controller models 863 and its 864
// variant): the settings blocks read from and written to the controller,
// the alias blocks that show parts of the state image (manual control,
// warnings, air-handling units), the program block with its start times
// and program chart, and CreateClimateBlocks, which builds the whole set in
// wire order for a view.
#include "vizirad/core/block.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vz {

class ClimateViewFields;
class TFController;
struct HotLayout;

// Colour of a warnings value: 1..10 light green, 20..29 orange, 30..66000
// red, else keep the colour.
int32_t SeverityColor(int32_t code);

// A block whose layout is numbers and a definition table, with a column
// record "Зона" when it has more than one column.
struct ClimateBlockShape {
    int ShortEntry;       // message-table entries of the names
    int CaptionEntry;
    uint16_t Rows;
    bool ZoneColumns;     // ZoneCount columns; else Cols
    uint16_t Cols;
    uint16_t Stride;
    uint16_t FixedSize;   // data size when not per zone
    uint16_t PerZoneSize; // data size per zone (TControl: plus 5)
    uint16_t ExtraSize;
    uint8_t FixedRows;
    const char* ColumnName; // nullptr: no column record
    bool AlwaysColumnRecord;
    bool KeepBuiltIn;       // AllowXml cleared
};

// Settings blocks: the image of a controller area, read and written whole.
class TClimateSettingsBlock : public TBlock {
public:
    TClimateSettingsBlock(TFController& owner, const ClimateBlockShape& shape,
                          std::span<const ParamSeed> table, bool variant864);
    void Init() override;

protected:
    ClimateBlockShape shape_;
    std::span<const ParamSeed> table_;
    bool variant864_;
};

#define VZ_CLIMATE_SETTINGS_CLASS(Name)                                                       \
    class Name : public TClimateSettingsBlock {                                               \
    public:                                                                                   \
        explicit Name(TFController& owner);                                                   \
    };
VZ_CLIMATE_SETTINGS_CLASS(TControl_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TControl_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TTune_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TTune_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TStrategy_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TStrategy_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TConfig_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TConfig_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TCalInSens_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TCalInSens_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TCalOutSens_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TParMec_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TParMec_VQ864)
VZ_CLIMATE_SETTINGS_CLASS(TLev_VQ)

// The 852U's own tolerances and its sensor calibrations (the first 168
// rows of the 864 table); its other settings blocks are the 864 set's.
namespace clim852u {
VZ_CLIMATE_SETTINGS_CLASS(TLev_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TCalInSens_VQ)
} // namespace clim852u

// The 852S's own settings blocks.
namespace clim852s {
VZ_CLIMATE_SETTINGS_CLASS(TControl_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TTune_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TConfig_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TCalInSens_VQ)
VZ_CLIMATE_SETTINGS_CLASS(TCalOutSens_VQ)
} // namespace clim852s
#undef VZ_CLIMATE_SETTINGS_CLASS

// ---- Programs ----

inline constexpr int kTimerPrograms = 20;
inline constexpr int kTimerRecord = 50;

// Start minute of a program by its start type: 0 the time of day, 1
// sunset minus it, 2 sunset plus it, 3 sunrise minus it, 4 sunrise plus it;
// a sum past 1440 is taken modulo 1440 (1440 itself stays), a difference
// below 0 wraps into the day. -1 for an unknown type.
int32_t ProgramStartMinute(int32_t minute, int32_t type, int32_t sunrise, int32_t sunset);

// The start as a fraction of the day for the program chart: the same
// adjustment on times of day; a difference of one minute or less becomes
// one minute, a sum past midnight loses one day; unknown types give 0.
double RelativeStart(double start, int32_t type, double sunrise, double sunset);

// A program's span on the chart: start, end (fractions of the day), value.
struct ProgramSpan {
    double Start = 0;
    double End = 0;
    double Value = 0;
};
// Inserts the span keeping the list sorted by start.
void AddProgramSpan(std::vector<ProgramSpan>& spans, const ProgramSpan& span);

// Mean temperature of a zone's spans over the day, "%f C"; "нет зад"
// without spans, "пересеч" when two spans overlap, ">" limit "° час" when
// the temperature changes faster than the limit between spans. `message`
// gets the warning text when the walk stops. False when it stopped.
bool ZoneMeanText(const std::vector<ProgramSpan>& spans, int32_t limit, QString& text,
                  QString& message);

// What the program chart shows for a selected cell.
struct TimerChartBar {
    QString Text;
    double Height = 0;
    double Start = 0;
    double End = 0;
    int32_t Color = 0;
};
struct TimerChartRow {
    QString Caption;
    QString Mean;
    int32_t Color = 0;
};
struct TimerChart {
    std::vector<TimerChartBar> Bars;
    std::vector<std::pair<double, double>> Line; // time (fraction of the day), value
    std::vector<TimerChartRow> Zones;
    QString ZoneLabel;
    double Mean = 0;
    bool HasMean = false;
};

struct ForecastPanel;
// Draws a program chart on the block table editor's forecast panel: the
// bars on series 0, the line on the series the chart's Tag names, one
// coloured row a zone in the statistics grid (then shown) under the zone
// label, and the zone box hidden. Times are fractions of the day.
void DrawTimerChart(const TimerChart& chart, ForecastPanel& panel);

class TTimerClimate : public TBlock {
public:
    TTimerClimate(TFController& owner, bool variant864);
    // A program table of its own (26 rows of the normal form).
    TTimerClimate(TFController& owner, std::span<const ParamSeed> table);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;

    // Fills the chart for program column col and row param; returns the
    // editor's answer code (1, 1001 or 1003).
    int32_t BuildChart(int32_t col, int32_t param, TimerChart& chart);
    // The last chart built (the editor draws it).
    const TimerChart& Chart() const { return chart_; }

    uint8_t ProgramByte(int32_t program, int32_t offset) const;
    int32_t ProgramWord(int32_t program, int32_t offset) const;

private:
    bool variant864_;
    std::span<const ParamSeed> table_;
    TimerChart chart_;
    // A cell read that leaves the caller's cell facts as they were.
    double NestedCell(int32_t col, int32_t row, QString& text);
};

class TTimer_VQ : public TTimerClimate {
public:
    explicit TTimer_VQ(TFController& owner) : TTimerClimate(owner, false) {}
};
class TTimer_VQ864 : public TTimerClimate {
public:
    explicit TTimer_VQ864(TFController& owner) : TTimerClimate(owner, true) {}
};
namespace clim852s {
class TTimer_VQ : public TTimerClimate {
public:
    explicit TTimer_VQ(TFController& owner);
};
} // namespace clim852s

// ---- Manual control ----

inline constexpr int kHandRecord = 92;

// Zone whose settings the manual-control panel edits (0 = none yet).
uint16_t& SelectedZone();

class THandModeClimate : public TBlock {
public:
    THandModeClimate(TFController& owner, bool variant864);
    // The manual rows and area of a state image.
    THandModeClimate(TFController& owner, const HotLayout& layout);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    bool WriteToController(TBlockCallback callback) override;

private:
    const HotLayout& layout_;
    int32_t ZoneStride() const;
    int32_t ManualOffset() const;
};

// Minutes of clock difference the 852 models correct.
inline constexpr int32_t k852ClockWindow = 3;

class THandMode_VQ : public THandModeClimate {
public:
    explicit THandMode_VQ(TFController& owner) : THandModeClimate(owner, false) {}
};
class THandMode_VQ864 : public THandModeClimate {
public:
    explicit THandMode_VQ864(TFController& owner) : THandModeClimate(owner, true) {}
};

// ---- Warnings and air-handling units (aliases of the state block) ----

class THotAlarm : public TBlock {
public:
    explicit THotAlarm(TFController& owner) : THotAlarm(owner, false) {}
    // The warnings table of the 863's set `variant864`, over the zone
    // records of the view's state image.
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

protected:
    THotAlarm(TFController& owner, bool variant864) : TBlock(owner), variant864_(variant864) {}
    bool variant864_;
};

class THotAlarm864 : public THotAlarm {
public:
    explicit THotAlarm864(TFController& owner) : THotAlarm(owner, true) {}
};

inline constexpr int kFanRecords = 5;
inline constexpr int kFansPerUnit = 64;
inline constexpr int32_t kFansBase = 4332;
inline constexpr int32_t kFansUnitStride = 579;

class THotFans : public TBlock {
public:
    explicit THotFans(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    uint8_t ParamState(int32_t col, int32_t param) override;
};

// ---- The block set ----

// Zone count of a climate identity: the Model byte; 0 or above 8 gives 1.
uint16_t ClimateZoneCount(uint8_t model);
// The 864 block set is chosen by Id1 bit 2.
inline bool ClimateVariant864(uint8_t id1) { return (id1 & 4) != 0; }

// Creates the climate block set of the view in wire order (state block,
// settings, manual, network, warnings, [air-handling units,] climate
// archive, energy archive, sources, calculation settings), and stores the
// view's ConfigBlock, HandModeBlock, NetMeteoBlock, PCArchiveBlock (through
// `pcArchive`) and the climate fields. The view's rule block comes after
// these and is the view's to create.
void CreateClimateBlocks(TFController& view, ClimateViewFields& fields, bool variant864,
                         TBlock** pcArchive = nullptr);
// The 852U's set, normal or 864 (no air-handling units in the normal set).
void Create852UBlocks(TFController& view, ClimateViewFields& fields, bool variant864,
                      TBlock** pcArchive = nullptr);
// The 852S's set: always the normal form, no air-handling units.
void Create852SBlocks(TFController& view, ClimateViewFields& fields, TBlock** pcArchive = nullptr);

} // namespace vz
