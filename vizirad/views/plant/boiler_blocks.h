#pragma once
// Blocks of the boiler-room view (TFBoilerIPC) and of the older heat point
// view (TFBoiler). Both controllers answer the state poll with one
// 3157-byte image; a set of alias blocks lays tables of boilers, heating
// groups, collectors, generator sets, lighting groups, buses, distribution
// boards, common values, alarms and inputs/outputs over it, and the state
// block numbers all their rows flat. After every state poll the state block
// gathers the heat and CO2 requests of the open climate views and writes
// them, with the shared sun intensity, back into the controller.
//
// The climate views live in another library; what the boiler views need of
// them comes through BoilerClimateLink, which the program fills in.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace vz::boiler {

class THotTP;
class THotBoilers;
class THotGroups;
class THotColls;
class THotHPs;
class THotElGroups;
class THotBus;
class THotPanels;
class TCommonHot;
class THotAlarm;
class THotClients;
class THotMech;
class TBoilArx;
class TBoilArxPC;

// ---- Geometry of the state image ----

inline constexpr int kHotImageSize = 3157;
inline constexpr int kHotReadLen = 3097;
inline constexpr int kHotBoilerRows = 13;
inline constexpr int kHotGroupRows = 11;
inline constexpr int kHotCollRows = 7;
inline constexpr int kHotHPRows = 13;
inline constexpr int kHotElGroupRows = 11;
inline constexpr int kHotBusRows = 6;
inline constexpr int kHotPanelRows = 4;
inline constexpr int kHotCommonRows = 73;
inline constexpr int kHotAlarmRows = 50;
inline constexpr int kHotClientRows = 25;
inline constexpr int kHotMechRows = 658;
inline constexpr int kHotBoilers = 6;
inline constexpr int kHotGroups = 10;
inline constexpr int kHotColls = 6;
inline constexpr int kHotHPs = 10;
inline constexpr int kHotElGroups = 20;
inline constexpr int kHotBuses = 10;
inline constexpr int kHotPanels = 150;
inline constexpr int kHotCO2Fans = 6;
// First configuration row of the boards' names: board b is row 119 + b.
inline constexpr int kBoardConfigRow = 119;

// ---- Colours (Windows BGR) ----

// 1 orange, 2 green, 3 cyan, 4..20 red; anything else keeps the colour.
int32_t BoilerStatusColor(int status);
// The same colour for groups g and g + 10; 0 and above 20 keep the colour.
int32_t LightGroupColor(int group);
int32_t PanelStateColor(double mode, double state);

// ---- Flat rows of the state block ----

// Which alias block a flat row of the state block belongs to.
enum class HotPart : uint8_t { Boilers, Groups, Colls, HPs, ElGroups, Bus, Panels, Common, Mech };

struct HotRowRef {
    HotPart part;
    int col; // column of the sub-block, from 1
    int row; // row of the sub-block, from 1
};

struct HotSection {
    HotPart part;
    int rows; // rows per column
    int cols;
};

// The sections of the state block in flat order.
std::vector<HotSection> BoilerRoomSections();
std::vector<HotSection> HeatPointSections(int boilers, int groups);
// The sub-block cell of flat row `flat` (from 1); nothing outside.
std::optional<HotRowRef> FindHotRow(const std::vector<HotSection>& sections, int flat);
// The first flat row of the part's section; 0 when the part is not there.
int FirstHotRow(const std::vector<HotSection>& sections, HotPart part);
int HotRowCount(const std::vector<HotSection>& sections);

// ---- Clock ----

// The controller's clock needs setting: the PC's minute of the day lies in
// 15..1425 and differs from the controller's by 15 minutes or more.
bool BoilerClockDue(int pcMinute, int controllerMinute);

// ---- Distribution of the boards over the lighting groups ----

struct DistributionCell {
    int col = 0; // grid column (1 = the group cell)
    int row = 0; // grid row, from 1
    QString text;
    int32_t color = 0;
    int tag = 0; // the group for group cells, 0 for boards
    int board = 0; // the board for board cells
};

// Boards per grid row beside the group cell.
inline constexpr int kBoardsPerRow = 10;

struct DistributionLayout {
    int cols = 2; // grid columns and rows (after dropping the unused ones)
    int rows = 1;
    std::vector<DistributionCell> cells; // in fill order; later cells overwrite earlier
};

// Lays out groups 1..20 and their boards: `groupOfBoard(b)` gives the
// board's lighting group (0 none), `groupText(g)`, `boardText(b)` and
// `boardColor(b)` the cell texts and colour.
DistributionLayout LayoutDistribution(const std::function<int(int board)>& groupOfBoard,
                                      const std::function<QString(int group)>& groupText,
                                      const std::function<QString(int board)>& boardText,
                                      const std::function<int32_t(int board)>& boardColor);

// ---- What the boiler views need of the climate views ----

// Climate models whose zones take part.
enum class ClimateModel : uint8_t { Other, M714, M863, M852S, M852U };

struct ClimateConsumer {
    TFController* view = nullptr;
    int zone = 0; // 1..zones of the view
};

struct BoilerClimateLink {
    // The (view, zone) pairs of the open climate views, in tab order.
    std::function<std::vector<ClimateConsumer>()> Consumers;
    // Raises max (and replaces text) when a circuit of the zone fed by the
    // heating group asks for a hotter supply; false when a matching circuit
    // is met and the view's data are not fresh or not live.
    std::function<bool(TFController& view, int zone, int group, QString& text, double& max)>
        MaxHeatDemand;
    // The zone's CO2 request when its CO2 source is the fan (or boiler).
    std::function<void(TFController& view, int zone, int fan, QString& text, double& max)>
        MaxCO2Demand;
    // Heat power the zone asks for (MW).
    std::function<double(TFController& view, int zone)> ZoneHeatPower;
    // The shared sun intensity when it was published less than 10 minutes
    // before now (raw 16-bit value).
    std::function<std::optional<uint16_t>(TDateTime now)> FreshSun;
    // Progress window of the daily archive build.
    std::function<void(const QString& text)> ShowTopMessage;
    std::function<void()> HideTopMessage;
};

// The program's link (main thread). Unset members count as no climate view.
BoilerClimateLink& BoilerClimate();
void ResetBoilerClimate();

// The consumers the boiler views gather from: the link's pairs of the
// views whose family keeps the requested values (the gathering table of
// the climate views), in tab order.
std::vector<ClimateConsumer> GatheringConsumers();

// The model of a climate view by its type character; Other for the rest.
ClimateModel ClimateModelOf(const TFController& view);

// ---- The blocks of one view ----

// Pointers to the blocks of one boiler view, set while the view creates
// them; shared by the blocks that read each other.
struct BoilerParts {
    bool heatPoint = false;
    int boilers = kHotBoilers;  // columns of THotBoilers
    int groups = kHotGroups;    // columns of THotGroups
    std::vector<HotSection> sections;
    THotTP* state = nullptr;
    THotBoilers* boilerBlock = nullptr;
    THotGroups* groupBlock = nullptr;
    THotColls* collBlock = nullptr;
    THotHPs* hpBlock = nullptr;
    THotElGroups* elGroupBlock = nullptr;
    THotBus* busBlock = nullptr;
    THotPanels* panelBlock = nullptr;
    TCommonHot* commonBlock = nullptr;
    THotAlarm* alarmBlock = nullptr;
    THotClients* clientBlock = nullptr;
    THotMech* mechBlock = nullptr;
    TBlock* panelPlan = nullptr;
    TBlock* elGroupPlan = nullptr;
    TBoilArx* archive = nullptr;
    TBoilArxPC* pcArchive = nullptr;

    // The sub-block of a part; nullptr when the view has none.
    TBlock* Part(HotPart part) const;
};

// The caption of configuration row `row` of the view (the board names).
QString ConfigRowCaption(TFController& view, int row);

// ---- State block ----

class THotTP : public TBlock {
public:
    THotTP(TFController& owner, BoilerParts& parts);
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void AddToTree(QStandardItemModel& tree) override;
    uint8_t ParamState(int32_t col, int32_t param) override;

    // The poll cycle of the boiler-room view and of the heat point view.
    void BoilerRoomPollCycle();
    void HeatPointPollCycle();
    // The clock check after the write-back; true when the clock was written.
    bool CheckClock();

    BoilerParts& Parts() const { return parts_; }

private:
    // Stores a request gathered from the climate views into a row of this
    // view (see the definition).
    void StoreGathered(TBlock& block, int32_t col, int32_t row, QString text);
    void StoreClientMaxima(TBlock& clients, const std::vector<ClimateConsumer>& consumers);

    BoilerParts& parts_;
    // Rows whose last gathered text they could not take: each refusal is
    // logged once, until the row takes a text again.
    std::set<std::tuple<const TBlock*, int32_t, int32_t>> refused_;
};

// ---- Alias blocks over the state image ----

// One table of columns over a part of the state image.
class THotAlias : public TBlock {
public:
    THotAlias(TFController& owner, BoilerParts& parts, HotPart part);
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

protected:
    BoilerParts& parts_;
    HotPart part_;
    // The step between columns of the row where it is its own (the heat
    // point's rows, the heating groups' pump bits); 0 = the type's.
    virtual int ColumnStep(int32_t param) const;
    // Colour of a data cell after its value; kKeepColor for none.
    virtual int32_t CellColorOf(int32_t col, int32_t param, double value) const;
    // Caption of a column (param 0); false for the base caption.
    virtual bool ColumnCaptionOf(int32_t col, QString& text) const;
    uint8_t LowByte(int pos, int32_t col) const;
};

class THotBoilers : public THotAlias {
public:
    THotBoilers(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Boilers) {}
    void Init() override;

protected:
    int ColumnStep(int32_t param) const override;
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
    bool ColumnCaptionOf(int32_t col, QString& text) const override;
};

class THotGroups : public THotAlias {
public:
    THotGroups(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Groups) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

protected:
    int ColumnStep(int32_t param) const override;
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
    bool ColumnCaptionOf(int32_t col, QString& text) const override;
};

class THotColls : public THotAlias {
public:
    THotColls(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Colls) {}
    void Init() override;

protected:
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
    bool ColumnCaptionOf(int32_t col, QString& text) const override;
};

class THotHPs : public THotAlias {
public:
    THotHPs(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::HPs) {}
    void Init() override;

protected:
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
};

class THotElGroups : public THotAlias {
public:
    THotElGroups(TFController& owner, BoilerParts& parts)
        : THotAlias(owner, parts, HotPart::ElGroups)
    {
    }
    void Init() override;

protected:
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
};

class THotBus : public THotAlias {
public:
    THotBus(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Bus) {}
    void Init() override;

protected:
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
    bool ColumnCaptionOf(int32_t col, QString& text) const override;
};

class THotPanels : public THotAlias {
public:
    THotPanels(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Panels) {}
    void Init() override;

protected:
    int ColumnStep(int32_t param) const override;
    int32_t CellColorOf(int32_t col, int32_t param, double value) const override;
    bool ColumnCaptionOf(int32_t col, QString& text) const override;
};

class TCommonHot : public THotAlias {
public:
    TCommonHot(TFController& owner, BoilerParts& parts) : THotAlias(owner, parts, HotPart::Common) {}
    void Init() override;
};

class THotAlarm : public TBlock {
public:
    explicit THotAlarm(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Inputs and outputs: mode and state of every mechanism; writing the block
// sends bytes 43..432 of the state image.
class THotMech : public TBlock {
public:
    explicit THotMech(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // The state row of board b (1..150); its mode row is one before.
    static int BoardStateRow(int board) { return 226 + 2 * board; }
};

// The requests of the climate consumers: column 1 the PC-side maxima,
// columns 2 and up one consumer (view, zone) each.
class THotClients : public TBlock {
public:
    THotClients(TFController& owner, BoilerParts& parts);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // A consumer column's heading as the views' grids show it: the
    // consumer's name above its zone, so that the column takes the width of
    // the longer line. Every other reader (charts, tree, exports) gets the
    // heading on one line. Other columns' headings as `heading` has them.
    QString GridHeading(int32_t col, const QString& heading);

    // The heat point's last poll cycle gathered the maxima of column 1 from
    // consumers that ask for heat. Until it does (no climate view open), a
    // live heat point shows no words in that column: none were gathered.
    bool Gathered = false;

private:
    BoilerParts& parts_;
};

// ---- Blocks with images of their own ----

// Equipment configuration: words in the boiler-room view, bytes in the
// heat point view.
class TBoilConfig : public TBlock {
public:
    TBoilConfig(TFController& owner, bool heatPoint);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    bool heatPoint_;
};

class TControlM : public TBlock {
public:
    explicit TControlM(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// Regulator parameters: one 12-byte row per regulated output.
class TParamsPID : public TBlock {
public:
    explicit TParamsPID(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Sensor calibration of the boiler-room controller: 20-byte rows.
class TCalSensBoilIPC : public TBlock {
public:
    explicit TCalSensBoilIPC(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TBoilTimer : public TBlock {
public:
    explicit TBoilTimer(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// Lighting programs; the cells of one lighting group share a colour ramp.
class TElTimer : public TBlock {
public:
    explicit TElTimer(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TBoilerPlan : public TBlock {
public:
    explicit TBoilerPlan(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

class TCOPlan : public TBlock {
public:
    explicit TCOPlan(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// Board plan; the columns bear the boards' names.
class TPanelPlan : public TBlock {
public:
    explicit TPanelPlan(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Lighting-group plan: Id2 columns, at most 20.
class TElGroupPlan : public TBlock {
public:
    explicit TElGroupPlan(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

class THPPlan : public TBlock {
public:
    explicit THPPlan(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// The controller's archive of its last 10 days, one 162-byte column a day.
class TBoilArx : public TBlock {
public:
    explicit TBoilArx(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// The daily archive on the PC: one record per day, the controller's record
// of that day with the longest registration.
class TBoilArxPC : public TBlock {
public:
    TBoilArxPC(TFController& owner, TBoilArx& source) : TBlock(owner), source_(source) {}
    void Init() override;

    TDateTime LastRun = 0;

    // Reads the next record of the controller archive into the source block
    // (ReadNextArchived by default; tests feed invented records).
    using RecordReader = std::function<bool(TBlock& source, TDateTime date)>;
    void SetRecordReader(RecordReader reader) { reader_ = std::move(reader); }

    // The daily step: once a day from 01:00, for every day from the last
    // archived one (or the controller archive's first day) up to yesterday.
    // Returns the number of records saved.
    int UpdateDaily(TDateTime now);
    // Fills the record of day d from every stored controller record; false
    // when no column of that day was found. Sets d to now when the
    // controller archive has no record at all.
    bool FillDay(TDateTime& d, TDateTime now);

private:
    TBoilArx& source_;
    RecordReader reader_;
};

// ---- Heat point's own blocks ----

// Sensor calibration of the heat point: 10-byte records at the rows' own
// offsets; inputs above 32 hold an 8-byte sensor code instead.
class TCalSensBoil : public TBlock {
public:
    explicit TCalSensBoil(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Ten boiler-room programs of the heat point.
class TTimer : public TBlock {
public:
    explicit TTimer(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// Travel times of the first 39 regulated outputs.
class TMechanic : public TBlock {
public:
    explicit TMechanic(TFController& owner) : TBlock(owner) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class TControl : public TBlock {
public:
    explicit TControl(TFController& owner) : TBlock(owner) {}
    void Init() override;
};

// The eight code bytes as "%3.3d-" groups without the last "-", and back;
// false (bytes unchanged) unless all eight numbers parse.
QString SensorCodeText(std::span<const uint8_t> bytes);
bool ParseSensorCode(const QString& text, std::span<uint8_t> bytes);

} // namespace vz::boiler
