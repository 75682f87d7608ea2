#pragma once
// Blocks of the older irrigation mixer (TFMixer09): the two state block
// generations, the settings, the sensor calibration, the irrigation day
// archive with its daily copy on the PC, the valve characteristics kept on
// the PC, and the three program formats with the solution per plant and the
// runs of the day.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace vz::mixer09 {

// ---- What the blocks read of their view ----

struct Mixer09Fields {
    uint8_t FlowType = 12;       // 12 (tenths) or 9 (hundredths)
    uint8_t SolutionCount = 0;   // (Type mod 10) - 3, as an unsigned byte
    TBlock* ArchiveBlock = nullptr; // the controller archive when fogging is fitted
    uint8_t ValveBlockIndex = 0; // index of THoum
};

// ---- Sensors ----

struct SensorInfo {
    const char* name;
    uint8_t type;
    const char* units;
};
inline constexpr int kSensorCount = 17;
// Sensor s (1..17); sensor 17 for numbers above.
const SensorInfo& Sensor(int s);
QString SensorName(int s);

// ---- Texts ----

// The proportions caption of a count of stock solutions (2..4); empty else.
QString ProportionsCaption(int solutions, bool newer);
// "Пропорции _А:_В:_C:_D" cut by 3 x (4 - count) characters (not above 4).
QString ShortenedProportions(const QString& text, int solutions);
// The alarm text of alarm type `code` (row 60).
QString AlarmTypeText(int code);
// The state label of the view from rows 1, 59 and 60: text, colour and the
// voice; an empty text leaves the label as it is.
struct IrrigationState {
    QString text;
    int32_t color = 0;
    QString voice;
};
IrrigationState IrrigationStateOf(double manual, double state, double alarm);

// ---- State blocks ----

// Rows 1..60 of both generations mean the same; data offsets differ.
class TSostPolQ4 : public TBlock {
public:
    TSostPolQ4(TFController& owner, Mixer09Fields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Row 21 is absent when the count of stock solutions gives it no name.
    uint8_t ParamState(int32_t col, int32_t param) override;
    void AddToTree(QStandardItemModel& tree) override;

protected:
    Mixer09Fields& f_;
    virtual bool Is618() const { return false; }
    bool ProportionsNamed() const;
    // The opening row 23 (k = 1) or 24 (k = 2) of a stock solution.
    double TankValve(int k, QString& name, QString& text) const;
};

class THotPol618 : public TSostPolQ4 {
public:
    THotPol618(TFController& owner, Mixer09Fields& fields) : TSostPolQ4(owner, fields) {}
    void Init() override;
    // Sets the controller clock from the PC (the view's clock check),
    // asking first without waiting unless the clocks are synchronised
    // automatically; `stillDue` tells at the answer whether the last read
    // still finds the clock off.
    void SetClock(std::function<bool()> stillDue = {});

protected:
    bool Is618() const override { return true; }
};

// ---- Settings, calibration, valves ----

class TControlQ4 : public TBlock {
public:
    TControlQ4(TFController& owner, Mixer09Fields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    Mixer09Fields& f_;
};

class TControl618 : public TBlock {
public:
    TControl618(TFController& owner, Mixer09Fields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    Mixer09Fields& f_;
};
// The 33 rows of the 618 settings (name, type, units, limits, typical, byte).
std::span<const ParamSeed> Control618Rows();

class TChanelQ4 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

class THoum : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// ---- Fogging programs ----

// Ten fogging programs with their rows fixed in code: the 19-byte records of
// the older mixer (false) or the 21-byte records of the 67 model (true).
class TTimerSiod : public TBlock {
public:
    TTimerSiod(TFController& owner, bool model67 = false) : TBlock(owner), model67_(model67) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    bool model67_;
};

class TTimerSiod67 : public TTimerSiod {
public:
    explicit TTimerSiod67(TFController& owner) : TTimerSiod(owner, true) {}
};

// Ten chamber programs of the lettuce controller: start time, humidity and
// temperature in 12-byte records (bytes 6..11 are not shown).
class TTimerKamera : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// ---- Irrigation archive ----

int DayRecordSize(int valves);
// The value of cell (col, param) of a day record block (the columns' records
// follow each other). Every cell is read-only.
double ArchiveDayValue(TBlock& block, const Mixer09Fields& fields, uint8_t mode, int32_t col,
                       int32_t param, QString& text);

class TArxivQ4 : public TBlock {
public:
    TArxivQ4(TFController& owner, Mixer09Fields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    Mixer09Fields& f_;
};

class TIrrArxPC : public TBlock {
public:
    TIrrArxPC(TFController& owner, Mixer09Fields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

    TDateTime LastRun = 0;
    using RecordReader = std::function<bool(TBlock& source, TDateTime date)>;
    void SetRecordReader(RecordReader reader) { reader_ = std::move(reader); }
    // Returns the number of days saved.
    int UpdateDaily(TDateTime now);
    bool BuildDay(TDateTime& date, TDateTime now);

private:
    Mixer09Fields& f_;
    RecordReader reader_;
    bool updating_ = false; // UpdateDaily under way
};

// ---- Programs ----

enum class ProgramFormat : uint8_t { Q4, Q7, F619 };

// One run of a program on the chart: from start to end (days).
struct ProgramBar {
    QString label;
    double start = 0;
    double end = 0;
    int height = 0;
    int32_t color = 0;
    int next = 0; // next-task value: 0 queued, -1 placed
};
int32_t RunColor(int run, int program);


// Places queued bars one after another: the earliest start first, moved
// later so that no bar starts before the previous one ended.
void QueueBars(std::vector<ProgramBar>& bars);

class TTimerQ4 : public TBlock {
public:
    TTimerQ4(TFController& owner, Mixer09Fields& fields, ProgramFormat format)
        : TBlock(owner), f_(fields), format_(format)
    {
    }
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    int32_t CellSelected(int32_t col, int32_t param, int32_t zone, int32_t dateCode,
                         CellSelectContext& ctx) override;

    int RecordSize() const;
    // Image offset of program p's record.
    int RecordOffset(int program) const;
    // The window format of a 619 image (byte 0 not 0).
    bool WindowFormat() const;
    // The runs of the day: queued repeats, or the minute simulation of the
    // window format.
    std::vector<ProgramBar> ProgramRuns();
    std::vector<ProgramBar> SimulateDay619();

protected:
    Mixer09Fields& f_;
    ProgramFormat format_;

    // Valve n's fields: time, volume and partner bytes in the record.
    int ValveTimePos(int n) const;
    int ValveVolumePos(int n) const;
    int ValvePartnerPos(int n) const; // -1 in the oldest format
    double PerPlant(uint8_t mode, int col, int n, QString& text);
    int Word(int pos) const;
};

class TTimerQ7 : public TTimerQ4 {
public:
    TTimerQ7(TFController& owner, Mixer09Fields& fields)
        : TTimerQ4(owner, fields, ProgramFormat::Q7)
    {
    }
};

class TTimer619 : public TTimerQ4 {
public:
    TTimer619(TFController& owner, Mixer09Fields& fields)
        : TTimerQ4(owner, fields, ProgramFormat::F619)
    {
    }
};

} // namespace vz::mixer09
