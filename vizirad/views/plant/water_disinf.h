#pragma once
// Views of the disinfection and water supply controllers: the UV
// disinfector, the water supply controller 852, the thermal disinfector and
// the digital thermal disinfector. The four are built alike: a state block
// shown in a grid beside the picture, configuration, calibration, programs,
// control parameters and the controller's archive of disinfection days; the
// UV and 852 views also keep a daily archive on the PC and can send each
// day to the web server.
//
// One block class per role serves the four views; which view it belongs to
// (DisinfKind) picks its size, table and the rules that differ. The unit
// namespaces below give them the names each controller family uses.
#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QSpinBox;
class QTimer;

namespace vz {

class GridModel;
class GridView;
class TFPanel;
class TGIFSShow;

enum class DisinfKind : uint8_t {
    UV,        // TFUVDisinf
    Supply852, // TFSupplay852
    Thermal,   // TFDesinf
    Digital,   // TFDisinfDig
};

// ---- Rules shared with the water preparation view ----

// Whether the controller's clock needs setting: the PC's minute of the day
// lies within 00:30..23:30 and the two differ by 10 minutes or more.
bool ClockNeedsSync(int pcMinute, int controllerMinute);

// The clock check after a state read (live view, valid data): compares the
// controller's minute of the day (big-endian word at `minutePos`) with the
// PC's, asks the operator unless automatic synchronisation is on, then puts
// 128 into byte 0 and the PC's minute, month, day and year - 2000 into the
// bytes from `minutePos` and writes the block. `journal` adds the journal
// line about the correction. Returns true when the block was written.
bool CheckControllerClock(TBlock& state, int minutePos, bool journal);

// Words of the set bits of a UV state byte: bit k gives message entry
// first + k and a blank, for the entries up to last (1-based numbers as in
// the row's limits); no bit set gives entry first - 1.
QString DisinfStateWords(uint8_t bits, int first, int last);

// Heating power in kW from the drain flow (m3/h) and the outlet and inlet
// drain temperatures; never negative.
double DisinfHeatingPower(double flow, double tOut, double tIn);
QString DisinfHeatingPowerText(double power);

// The alarm text of the UV and 852 views from alarm byte 145.
QString DisinfAlarmText(uint8_t bits);

// The thermal disinfector's phase text and its colour.
QString ThermalPhaseText(uint8_t phase, int32_t& color);

// The line of one PC archive day that goes to the web server (without the
// time): ";TTkkkrrr;value;" for every row that counts.
struct WebDayValue {
    int row;
    double value;
    QString text;
    bool absent;
};
QString DisinfWebDayLine(int typeChar, const std::vector<WebDayValue>& values);

// ---- Blocks ----

// State block: the clock check after each read, the state words of the UV
// and 852 views, the heating power of the thermal views and the relay
// output row of the digital view.
class TDisinfHot : public TBlock {
public:
    TDisinfHot(TFController& owner, DisinfKind kind);
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    DisinfKind Kind() const { return kind_; }

private:
    DisinfKind kind_;
};

// Equipment configuration. UV: relay numbers and their starts; 852: relay
// logic per row, with the limit rows of the configurable sensors added at
// creation.
class TDisinfConfig : public TBlock {
public:
    TDisinfConfig(TFController& owner, DisinfKind kind);
    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // The 852 view's blank cells are absent: the editor offers no edit.
    uint8_t ParamState(int32_t col, int32_t param) override;
    // Whether cell (col, param) of the 852 view shows nothing: columns 2-5
    // of a row that is no relay or whose relay number is 0. The same fact
    // blanks the text, refuses a typed one and makes the cell absent.
    bool Blank852(int32_t col, int32_t param);

    // Configuration rows of the 852 view that stand before the sensor limits.
    static constexpr int kFixed852Rows = 32;
    // Configurable sensors the 852 view handles at most.
    static constexpr int kMax852Sensors = 30;
    // First configuration offset of the sensor limit rows.
    static constexpr int kLimitRowOffset = 140;

private:
    double GetValueUV(uint8_t mode, int32_t col, int32_t param, QString& text);
    double GetValue852(uint8_t mode, int32_t col, int32_t param, QString& text);
    // The name of the first row from row 3 on (up to `before`, exclusive,
    // when above 0) of the wanted kind (0 any) whose byte equals `value`.
    QString RowWithByte(int value, int before, int kind, int except) const;
    DisinfKind kind_;
};

// Sensor calibration of the UV, thermal and digital views: one 10-byte
// record per sensor, the port factor in the last row.
class TDisinfCalSens : public TBlock {
public:
    TDisinfCalSens(TFController& owner, DisinfKind kind);
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    // An input number from this on is a digital sensor.
    static constexpr int kDigitalInput = 64;

private:
    DisinfKind kind_;
};

// Timed programs, one column per program.
class TDisinfTimer : public TBlock {
public:
    TDisinfTimer(TFController& owner, DisinfKind kind);
    void Init() override;

private:
    DisinfKind kind_;
};

// Control parameters.
class TDisinfControl : public TBlock {
public:
    TDisinfControl(TFController& owner, DisinfKind kind);
    void Init() override;

private:
    DisinfKind kind_;
};

// The controller's archive of disinfection days, one column per day slot.
class TDisinfArxiv : public TBlock {
public:
    TDisinfArxiv(TFController& owner, DisinfKind kind);
    void Init() override;

private:
    DisinfKind kind_;
};

// The PC's daily archive: the longest disinfection of each day taken from
// the controller's archive, stamped 23:59 of its day.
class TDisArxPC : public TBlock {
public:
    TDisArxPC(TFController& owner, DisinfKind kind, TBlock& controllerArchive);
    void Init() override;

    // Brings the PC archive up to today; runs once a day from 00:05 on for
    // a live view.
    void UpdateDaily();
    // Looks for `date` in the controller's archive; false (and date := now)
    // when no archive record can be read.
    bool BuildDay(TDateTime& date);
    // Queues the block's day for the web server when archive upload is on.
    void SendDay();

    TDateTime LastDailyRun = 0;

private:
    DisinfKind kind_;
    TBlock& arxiv_;
};

// The configurable sensors of the 852 view: one row per state row of kind
// 19, built at creation.
class TCalSens852 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// The alarm and control limits of the 852 view's sensors.
class TAlarmSens852 : public TBlock {
public:
    TAlarmSens852(TFController& owner, TBlock& sensors);
    void Init() override;

private:
    TBlock& sensors_;
};

// The block classes under the names of each controller family.
template <class Base, DisinfKind K>
class DisinfBlockOf : public Base {
public:
    explicit DisinfBlockOf(TFController& owner) : Base(owner, K) {}
};

namespace uvdisinf {
using THot = DisinfBlockOf<TDisinfHot, DisinfKind::UV>;
using TConfig = DisinfBlockOf<TDisinfConfig, DisinfKind::UV>;
using TCalSens = DisinfBlockOf<TDisinfCalSens, DisinfKind::UV>;
using TTimer = DisinfBlockOf<TDisinfTimer, DisinfKind::UV>;
using TControl = DisinfBlockOf<TDisinfControl, DisinfKind::UV>;
using TArxivDez = DisinfBlockOf<TDisinfArxiv, DisinfKind::UV>;
} // namespace uvdisinf

namespace supplay852 {
using THot = DisinfBlockOf<TDisinfHot, DisinfKind::Supply852>;
using TConfig = DisinfBlockOf<TDisinfConfig, DisinfKind::Supply852>;
using TTimer = DisinfBlockOf<TDisinfTimer, DisinfKind::Supply852>;
using TControl = DisinfBlockOf<TDisinfControl, DisinfKind::Supply852>;
using TArxivDez = DisinfBlockOf<TDisinfArxiv, DisinfKind::Supply852>;
} // namespace supplay852

namespace desinf {
using THot = DisinfBlockOf<TDisinfHot, DisinfKind::Thermal>;
using TConfig = DisinfBlockOf<TDisinfConfig, DisinfKind::Thermal>;
using TCalSens = DisinfBlockOf<TDisinfCalSens, DisinfKind::Thermal>;
using TTimer = DisinfBlockOf<TDisinfTimer, DisinfKind::Thermal>;
using TControl = DisinfBlockOf<TDisinfControl, DisinfKind::Thermal>;
using TArxivDez = DisinfBlockOf<TDisinfArxiv, DisinfKind::Thermal>;
} // namespace desinf

namespace desinfdig {
using THot = DisinfBlockOf<TDisinfHot, DisinfKind::Digital>;
using TConfig = DisinfBlockOf<TDisinfConfig, DisinfKind::Digital>;
using TCalSens = DisinfBlockOf<TDisinfCalSens, DisinfKind::Digital>;
using TTimer = DisinfBlockOf<TDisinfTimer, DisinfKind::Digital>;
using TControl = DisinfBlockOf<TDisinfControl, DisinfKind::Digital>;
using TArxivDez = DisinfBlockOf<TDisinfArxiv, DisinfKind::Digital>;
} // namespace desinfdig

// ---- Views ----

// What the four views share: the picture panel with the state grid.
class TFDisinfView : public TFPicCtr {
    Q_OBJECT
public:
    TFDisinfView(DisinfKind kind, QWidget* parent);
    ~TFDisinfView() override;

    DisinfKind Kind() const { return kind_; }

    void Setup(const TControllerId& id) override;
    int32_t AlarmCode(QString& text) override;
    void RefreshView() override;

    // The relay shown by the digital view's relay output row.
    int PumpNum() const;

    // ---- Components, by their names ----
    TFPanel* FPDesinf = nullptr;   // picture panel
    QLabel* Image1 = nullptr;      // the picture
    QFrame* Bevel1 = nullptr;
    // The state block's value labels, laid out in captioned rows.
    std::vector<QLabel*> ValueLabels;
    GridModel* xGridWater = nullptr; // the state grid
    GridView* xGridWaterView = nullptr;
    TGIFSShow* GIFSShow1 = nullptr;  // UV and 852: shown at every refresh
    QSpinBox* ePumpNum = nullptr;    // digital: relay of the relay output row
    TDisArxPC* PCArchive = nullptr;  // UV and 852: the PC's daily archive

    // Frame at which the refresh animation stops and hides.
    static constexpr int kAnimationLastFrame = 28;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture with its rows and the table beside it, the table as wide
    // as its columns need.
    void LayOutForm();
    void CreateBlocks();
    void LoadPicture(const QString& file);
    void AddBoundControls();
    void ShowState(const QString& text, int32_t color);
    void CheckAnimation();

    DisinfKind kind_;
    QTimer* animationTimer_ = nullptr;
    QPoint pressPos_;
    QWidget* pressed_ = nullptr;
};

class TFUVDisinf : public TFDisinfView {
    Q_OBJECT
public:
    explicit TFUVDisinf(QWidget* parent = nullptr);
};

class TFSupplay852 : public TFDisinfView {
    Q_OBJECT
public:
    explicit TFSupplay852(QWidget* parent = nullptr);
};

class TFDesinf : public TFDisinfView {
    Q_OBJECT
public:
    explicit TFDesinf(QWidget* parent = nullptr);
};

class TFDisinfDig : public TFDisinfView {
    Q_OBJECT
public:
    explicit TFDisinfDig(QWidget* parent = nullptr);
};

} // namespace vz
