#pragma once
// Computed rows of the 852U state image (864 block set): the rows whose
// parameter Tag is 1..4 show a value the PC computes from the zone record
// and the calculation settings instead of the image's word.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vz {

// The calculation settings of a zone that the computed rows use.
struct Settings852U {
    double AhuPower = 0;  // settings row 11, "Мощность установки AHU"
    double FanCount = 0;  // row 12; 0 counts as 1
    double Area = 0;      // row 13, greenhouse area; 0 counts as 1
};

// Zone record word reader: the 16-bit word at the record's offset n.
using ZoneWord = std::function<int32_t(int32_t offset)>;

// Zone record offsets the computed rows read.
enum : int32_t {
    k852UAirTemp = 2,
    k852UAirHumidity = 20,
    k852UCo2Duct = 29,
    k852UCo2House = 35,
    k852UDuctHumidity = 41,
    k852UAhuOutTemp = 62,
    k852UCo2Target = 112,
    k852ULight50 = 432,
    k852ULight100 = 434,
    k852UAhuSpeed = 535,
};

// Value of a row with parameter Tag 1 (transpiration), 2 (CO2 consumption),
// 3 and 4 (supplementary light 50 % and 100 %: 10 when on). False for
// other tags: the row reads the image.
bool Computed852UValue(int32_t tag, const ZoneWord& word, const Settings852U& settings,
                       int32_t& value);

// ---- Daily statistics record of the 852U (2128 bytes) ----

inline constexpr int k852UDailySize = 2128;
inline constexpr int k852UStatZones = 4;   // zones with signal statistics
inline constexpr int k852USignals = 11;
inline constexpr int k852UZoneSums = 8;    // zones with sums
inline constexpr int k852UStatFirst = 40;
inline constexpr int k852USumFirst = 1800;
// State rows of the eleven signals, in record order.
inline constexpr std::array<int32_t, k852USignals> k852UStatSignals = {1, 13, 31, 36, 58, 27,
                                                                      60, 66, 67, 142, 143};

enum Daily852UStat : int {
    k852UDayAverage = 0,
    k852UDaytimeAverage,
    k852UNightAverage,
    k852UDaytimeMax,
    k852UNightMax,
};
enum Daily852USum : int {
    k852UTranspiration = 0,
    k852UCo2Consumption,
    k852ULight50Minutes,
    k852ULight100Minutes,
    k852UDosingCount,
};

// One state record of the day.
struct Daily852URecord {
    bool Day = false;
    int Hour = 0;
    double Sun = 0; // state row 12, column 1
    // Per zone 1..Z: the eleven signal values, and rows 66, 67, 142, 143.
    std::vector<std::array<double, k852USignals>> Signals;
    std::vector<std::array<double, 4>> Extra;
};

class Daily852U {
public:
    explicit Daily852U(int zones);
    void Add(const Daily852URecord& record);
    void Finish();

    uint16_t Count() const { return count_; }
    uint16_t DayCount() const { return dayCount_; }
    uint16_t SunMax() const { return sunMax_; }
    double Stat(int zone, int signal, Daily852UStat stat) const;
    double Sum(int zone, Daily852USum sum) const;
    // Counters low byte first, doubles low byte first.
    std::vector<uint8_t> Image() const;

private:
    int zones_;
    uint16_t count_ = 0;
    uint16_t dayCount_ = 0;
    uint16_t sunMax_ = 0;
    // [zone][signal]: day sum, daytime sum, night sum, daytime max, night max.
    std::array<std::array<std::array<double, 5>, k852USignals>, k852UZoneSums> stats_{};
    std::array<std::array<double, 5>, k852UZoneSums> sums_{};
};

// A double of a record image; 0 outside the image.
double Daily852UImageDouble(std::span<const uint8_t> image, int64_t offset);

} // namespace vz
