#pragma once
// Blocks of the lettuce controller (TFSalat): the two state block
// generations, the controller parameters, the irrigation programs of the
// three firmware generations, the sensor calibration and the daily archive
// kept in the controller.
#include "vizirad/core/block.h"

#include <QString>

#include <cstdint>
#include <span>

namespace vz::salat {

// ---- What the blocks read of their view ----

struct SalatFields {
    uint8_t FlowValueType = 9; // 12 (value / 10) or 9 (value / 100)
    uint8_t SolutionCount = 2; // stock solutions, 2..4
};

// FlowValueType of a Model byte: 12 when bit 0 is set, else 9.
uint8_t FlowTypeOf(uint8_t model);
// Type mod 10 - 3; outside 2..4 gives 2.
uint8_t SolutionCountOf(uint8_t type);

// ---- Sensors ----

struct SensorInfo {
    const char* name;
    uint8_t type;
    const char* units;
};
inline constexpr int kSensorCount = 17;
std::span<const SensorInfo> Sensors();
// Sensor s (1..17); out-of-range numbers are clamped.
const SensorInfo& Sensor(int s);
// The sensor that measures the sun ("Сол").
inline constexpr int kSunSensor = 6;
QString SensorName(int s);
QString SensorUnits(int s);

// Text cut by three characters for every stock solution below four.
QString CutToSolutions(const QString& text, int solutions);
// State text and value of an irrigation state (row 0 of the state blocks).
// `newer`: state 1 is the alarm and states 5 and above give no text.
double StateText(bool manual, uint8_t state, uint8_t alarm, bool newer, QString& text);
// Tap row 23 (k = 1) or 24 (k = 2) of the oldest state block: the tap's
// Latin letter and its weight, from the proportions byte.
struct TapWeight {
    char letter;
    int weight;
};
TapWeight OldTap(int k, uint8_t proportions, int solutions);

// ---- State blocks ----

// Rows 1..53 mean the same in both generations; the byte layout differs.
class THotSalat : public TBlock {
public:
    THotSalat(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void AddToTree(QStandardItemModel& tree) override;

protected:
    SalatFields& f_;
    virtual bool Newer() const { return false; }
    double Row(uint8_t mode, int32_t col, int32_t param, QString& text);
};

class THotSalat619 : public THotSalat {
public:
    THotSalat619(TFController& owner, SalatFields& fields) : THotSalat(owner, fields) {}
    void Init() override;
    void PostRead() override;
    // Sets the controller clock from the PC, asking first (without waiting)
    // unless the clocks are synchronised automatically; `stillDue` tells at
    // the answer whether the last read still finds the clock off.
    void SetClock(std::function<bool()> stillDue = {});

protected:
    bool Newer() const override { return true; }
};

// ---- Controller parameters ----

class TControlSalat : public TBlock {
public:
    TControlSalat(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    SalatFields& f_;
};

// The 33 rows of the newer parameter block.
std::span<const ParamSeed> ControlSalat618Rows();

class TControlSalat618 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

// ---- Irrigation programs ----

inline constexpr int kProgramCount = 30;

class TTimerSalat : public TBlock {
public:
    TTimerSalat(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    SalatFields& f_;
};

std::span<const ParamSeed> TimerSalat619Rows();
std::span<const ParamSeed> TimerSalat625Rows();

// Each block keeps its own copy of the table, so that the rows one view
// hides stay shown in another.
class TTimerSalat619 : public TBlock {
public:
    TTimerSalat619(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    SalatFields& f_;
};

class TTimerSalat625 : public TBlock {
public:
    TTimerSalat625(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    SalatFields& f_;
};

// ---- Calibration and archive ----

class TChanelSalat : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
};

inline constexpr int kArchiveDayBytes = 360;
inline constexpr int kArchiveMaxDays = 11;

class TArxivSalat : public TBlock {
public:
    TArxivSalat(TFController& owner, SalatFields& fields) : TBlock(owner), f_(fields) {}
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;

private:
    SalatFields& f_;
    double Cell(uint8_t mode, int32_t col, int32_t param, QString& text);
};

// Byte offset, value type and units of archive row `param` (1..177) inside
// a day record; false for rows without data.
struct ArchiveRow {
    int offset;
    uint8_t type; // 0: the view's FlowValueType
    QString name;
    QString units;
};
bool ArchiveRowOf(int param, ArchiveRow& row);

} // namespace vz::salat
