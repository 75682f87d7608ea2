#pragma once
// Setpoint programs of the PC-hosted climate controller: twenty 54-byte
// program records (little-endian) that fix the air temperature, humidity,
// ventilation temperature and CO2 from their start time onward. This is the
// block-free part: effective start times and the choice of the programs
// that hold at a minute of the day.
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vz::pcctl {

inline constexpr int kProgramCount = 20;
inline constexpr int kProgramStride = 54;
inline constexpr int kProgramImageSize = kProgramCount * kProgramStride; // 1080
inline constexpr int kMinutesPerDay = 1440;

// Offsets inside one program record.
enum : int {
    kProgEffectiveStart = 0, // derived, shown only
    kProgNominalStart = 2,   // minute of the day; 0 = not active
    kProgStartKind = 4,
    kProgStrategyName = 6,   // zero-terminated, at most 33 characters
    kProgTemperature = 40,   // × 100; 0 = not active
    kProgVentTemperature = 42,
    kProgHumidity = 44,      // × 100
    kProgDeficit = 46,       // never written
    kProgCO2 = 48,           // ppm
};
inline constexpr int kStrategyNameMax = 33;

// How the nominal start is read.
enum class StartKind : uint8_t {
    TimeOfDay = 0,
    BeforeSunrise = 1,
    AfterSunrise = 2,
    BeforeSunset = 3,
    AfterSunset = 4,
};

// Read-only view of the program image; programs are numbered 1..20. Reads
// outside the image give 0.
class ProgramTable {
public:
    explicit ProgramTable(std::span<const uint8_t> image) : image_(image) {}

    uint16_t Word(int program, int offset) const;
    int16_t SignedWord(int program, int offset) const;
    uint8_t Byte(int program, int offset) const;

    int NominalStart(int program) const { return Word(program, kProgNominalStart); }
    uint8_t Kind(int program) const { return Byte(program, kProgStartKind); }
    double Temperature(int program) const { return SignedWord(program, kProgTemperature) / 100.0; }
    double Humidity(int program) const { return SignedWord(program, kProgHumidity) / 100.0; }
    double VentTemperature(int program) const
    {
        return SignedWord(program, kProgVentTemperature) / 100.0;
    }
    double CO2(int program) const { return Word(program, kProgCO2); }
    QString StrategyName(int program) const;
    // Nominal start and temperature both set.
    bool Active(int program) const;

private:
    std::span<const uint8_t> image_;
};

// Writes a program's strategy name (cut to 33 characters, zero-padded).
void SetStrategyName(std::span<uint8_t> image, int program, const QString& name);

// The effective start minute of a nominal start: the nominal start itself or
// the sun event shifted by it, wrapped into 0..1439. Kinds above 4 count as
// time of day.
int EffectiveStartMinute(int nominal, uint8_t kind, int sunriseMinute, int sunsetMinute);

// The programs that hold at minute `now` and the blend between them.
struct ProgramPick {
    int previous = 0; // program number; 0 when no program is active
    int next = 0;
    double fraction = 0; // weight of `next`
    bool Any() const { return previous > 0; }
};

// Picks the previous and the next program for minute `now` (0..1439).
// The next one is the active program with the smallest nominal start after
// now. The previous one is taken from the active programs started by now:
// each has an end minute, the 16-bit word at offset 4 (whose low byte is the
// start kind), moved a day on when it is not after the start. The first one
// in column order whose end lies after now holds alone; otherwise the one
// with the latest end is the previous. A missing side takes the other.
ProgramPick PickPrograms(const ProgramTable& table, int now);

// One program value that goes to a setpoint row of the state block.
struct SetpointValue {
    int programParam; // parameter of the program block (5, 6 or 9)
    double value;
};

// The blended values of the program parameters that feed the state block,
// in parameter order; 0 for each when no program is active.
std::vector<SetpointValue> BlendSetpoints(const ProgramTable& table, int now);

// Program parameters linked to state setpoint rows: 5 temperature,
// 6 humidity, 9 CO2.
inline constexpr int kLinkedProgramParams[] = {5, 6, 9};

// Minute of the day of a TDateTime (0..1439).
int MinuteOfDay(double dateTime);

} // namespace vz::pcctl
