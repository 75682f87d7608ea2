#pragma once
// What the climate view windows decide, without a window: zone columns and
// captions of tags, which controls a zone count shows, the warnings scan and
// the view status, the strategy records, the manual-control rows of the
// panel's controls, the smoothing of the shown air temperature and the
// check of the 37 controller's programme chart.
#include "platform/text/datetime.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vz {

class TBlock;

// ---- Zones and tags ----

// The tag's column digit, (tag div 100000) mod 10; 0 gives the current zone.
int32_t ClimateTagColumn(int32_t tag, int32_t currentZone);

// Zone count of a 714 identity: the Model byte; 0 or above 4 gives 1.
uint16_t Climate714ZoneCount(uint8_t model);

// What Setup does to a component of the form for the zone count.
enum class ZoneVisibility { Keep, Show, Hide };
// A column above 1 shows the component exactly when the view has that many
// zones; a static text with a column above 0 is hidden on a one-zone view.
ZoneVisibility ZoneVisibilityOf(int32_t column, int32_t zoneCount, bool staticText);

// Caption of zone column `col` for row `param`: the display name for
// (0, 0); empty with fewer than 2 zones, for columns 0 and below and for
// the controller-wide rows 1..20; else the zone button's caption.
QString ClimateColumnCaption(int32_t col, int32_t param, int32_t zoneCount,
                             const QString& displayName, std::span<const QString> zoneCaptions);

// ---- Form layout ----

// One block of a form laid out in columns: a group heading, a value row or
// a panel. A heading keeps with the block after it.
struct FlowBlock {
    int Height = 0;
    bool KeepWithNext = false;
};

// Places the blocks top to bottom in columns of `columnWidth` (`gap` apart)
// inside `area`: a block that does not fit under the one before starts the
// next column, a heading together with the block after it. Where the next
// column would pass the area's right edge, the block goes into the room
// left under an earlier column, the latest that has it; where no column
// has room, under the column that ends highest, below the area. Gives each
// block's top-left corner; `fits` turns false when a block passes the
// area's bottom (or a column its right edge).
std::vector<QPoint> FlowInColumns(std::span<const FlowBlock> blocks, QRect area, int columnWidth,
                                  int gap, bool* fits = nullptr);

// ---- Warnings and status ----

inline constexpr int kWarningRows = 13;

// One warnings cell as the view reads it.
struct WarningCell {
    uint8_t State = 0; // ParamState; 2 = absent
    double Value = 0;
    QString Name;      // row name
    QString Text;      // formatted value
};

// A journal line the view writes.
struct ViewJournalLine {
    QString Text;
    int32_t Reserved = 0; // line colour of the fourth argument
};

// Zone status from its warnings: the largest rounded value of 20 or more
// among present cells gives 4 (20..29) or 7 (30 and above); 0 otherwise.
// Every such cell adds a line "<zone> <name> - <value>".
int32_t ZoneWarningStatus(const QString& zoneCaption, std::span<const WarningCell> cells,
                          std::vector<ViewJournalLine>& lines);

// Reads the warnings of every zone column of the block and gives the view
// status: the largest zone status.
int32_t WarningsStatus(TBlock& alarm, std::vector<ViewJournalLine>& lines);

// Journal ending of a sensor status byte: "-Отказ датчика" for bit 0x20,
// "-Выше допуска" for bit 4, "-Ниже допуска" for bit 8, else empty.
QString SensorFaultEnding(uint8_t flags);

// View status a sensor status byte raises on the 852 views: `faultStatus`
// for a failed sensor (0x20 and above), 4 for a value out of tolerance
// (bit 4 or 8), else 0; status bytes 0 and 1 raise nothing.
int32_t SensorStatus(uint8_t flags, int32_t faultStatus);

// Status category of the 714 zone texts from analyzer categories: the
// highest seen (0 for none).
int32_t HighestCategory(std::span<const int32_t> categories);

// ---- Strategy ----

inline constexpr int kStrategyActuators = 7;
inline constexpr int kStrategySituations = 4;
inline constexpr int kStrategyPairs = kStrategyActuators * kStrategySituations; // 28
inline constexpr int kStrategyRecordBytes = 64; // 8 actuators x 4 situations x 2 bytes
inline constexpr int kStrategyMaxPriority = 10;

// 56 default bytes, (priority, direction) per pair in record order.
extern const std::array<uint8_t, kStrategyPairs * 2> kDefaultStrategy;
extern const std::array<const char*, kStrategyActuators> kStrategyActuatorNames;
extern const std::array<const char*, 8> kStrategyColumnNames;

struct StrategyPair {
    int32_t Priority = 0;
    int32_t Direction = 0; // item index; -1 = none chosen
};

// Pairs 1..28 of a zone record (shorter records give zeros).
std::array<StrategyPair, kStrategyPairs> LoadStrategy(std::span<const uint8_t> record);
// Stores the pairs into the record: the priority clamped to 0..10, the
// direction as its byte (-1 becomes 255).
void StoreStrategy(const std::array<StrategyPair, kStrategyPairs>& pairs,
                   std::span<uint8_t> record);

// ---- Manual-control panel ----

// Manual-mode row of a panel control's tag for a view: t = tag mod 1000000;
// t of 26 or less is the row; a larger t holds two rows, t div 100 for the
// views of the 863 line (`firstRow`) and t mod 100 for the others.
int32_t HandRowOfTag(int32_t tag, bool firstRow);

// ---- 37: smoothing of the shown air temperature ----

struct SmoothState {
    double Value = 0;
    TDateTime Time = 0;
    // The last step's raw value, reference and result: the same read again
    // (the same poll, the same words) shows the same number.
    bool Stepped = false;
    int32_t Raw = 0;
    int32_t Reference = 0;
    int32_t Shown = 0;
};

// Smooths a raw air temperature (hundredths of a degree) against the held
// one: a first-order filter with `factor`, restarted after a gap of more
// than 3 minutes; within a degree of the reference the shown value is
// pulled towards it quadratically. The filter steps once per poll: every
// reader of the row at the same poll time (its grid, a gathering, a chart)
// gets the number the row shows.
int32_t SmoothAirTemperature(SmoothState& state, int32_t value, int32_t reference,
                             TDateTime time, double factor);

// ---- 37: programme chart ----

struct Program37 {
    int32_t Start = 0;       // minute of the day; 0 with End 0 = inactive
    int32_t End = 0;
    int32_t Temperature = 0; // hundredths of a degree
};

struct ProgramBar {
    QString Label;
    double Start = 0;
    double End = 0;
    double Height = 0;
    int32_t Color = 0; // BGR
    int32_t NextTask = -1;
};

struct ProgramChart37 {
    std::vector<ProgramBar> Bars;
    std::vector<std::pair<double, double>> Line; // (fraction of the day, degrees)
    QString Message;
    int32_t Result = 1; // 1, 1003 no programs, 1300 too steep, 2000 overlap
};

// Draws and checks the programs of one program block. `secondZone` marks
// the second zone's block, which may have no programs without a warning.
ProgramChart37 BuildProgramChart37(std::span<const Program37> programs, int32_t changeLimit,
                                   bool secondZone);

} // namespace vz
