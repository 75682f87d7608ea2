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

class QStandardItemModel;

namespace vz {

// Where the rows and records of one variant of the state image lie.
struct HotLayout {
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
    int32_t Co2RequestRow;
    int32_t HeatingMediumRow;
    std::array<int32_t, 8> GroupFirst;    // first rows of the 7 zone groups, and the end
};

inline constexpr int32_t kHotZoneBase = 72;   // first zone record
inline constexpr uint16_t kHotWriteLen = 60;  // bytes written back after a read
inline constexpr uint16_t kHotClockWriteLen = 72;

const HotLayout& HotLayoutFor(bool variant864);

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

    void Init() override;
    void PostRead() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    void AddToTree(QStandardItemModel& tree) override;

    // Journal lines for every faulty, too high or too low sensor cell.
    void LogSensorFaults();
    // Sunrise + 1 < controller time < sunset, as minutes of the day.
    bool IsDay() const;
    // Offers (or makes) a correction of the controller's clock; true when
    // the correction was written.
    bool CheckClock();
    ClockRule ClockCheck;
    // Whether the last post-read wrote a clock correction.
    bool ClockWritten() const { return clockWritten_; }

    const HotLayout& Layout() const { return layout_; }
    bool Is864() const { return variant864_; }
    // First byte of zone z's record.
    int32_t ZoneBase(int32_t zone) const { return kHotZoneBase + (zone - 1) * layout_.ZoneStride; }
    // 16-bit value at pos in the image's byte order (signed); 0 outside.
    int32_t Word(int32_t pos) const;
    void PutWord(int32_t pos, uint16_t value);
    void PutByte(int32_t pos, uint8_t value);

private:
    bool variant864_;
    const HotLayout& layout_;
    bool clockWritten_ = false;

    double ComputedValue(int32_t kind, int32_t base) const;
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
    void RunRegulators();
    // One step of regulator record 0..5; the output 0..100 as a text.
    QString PidStep(uint8_t record, double measured, double setpoint);

    // Controller and zone that gave each row's maximum ("~" when none).
    std::array<QString, kNetMeteoRows + 1> SourceText;

    // Doubles of a regulator record (offset 8, 16, .. 40), low byte first.
    double RecordDouble(int record, int offset) const;
    void SetRecordDouble(int record, int offset, double value);

private:
    int32_t StateRowOf(int32_t row) const;
};

} // namespace vz
