#pragma once
// What a value gathered across controllers means in each family's state
// table. The network maxima, the heat point's and the boiler room's
// consumers and the heating-medium maximum take a quantity (the air
// temperature of a zone, a circuit's held water temperature, the outdoor
// temperature...) from every open climate zone; each family numbers its
// state rows its own way, and some have no row for a quantity at all. This
// one table says, per quantity, which row of which state table holds it and
// in which unit; a gathering reads nothing by another family's numbers.
#include <QString>

#include <cstdint>
#include <optional>

namespace vz {

class TFController;

// The state tables the gathered quantities are read from. The 863's 864
// set and the 852U (both sets) share one table; C857 is the PC-hosted
// controller's one-zone table.
enum class GatherTable : uint8_t { None, C37, C714, C863, C864, C852S, C857, Count };

// The quantities a gathering takes, the consumer block's 25 rows first in
// their order.
enum class Gathered : uint8_t {
    AirTemp,
    HeldAirTemp,
    Co2Request,
    Humidity,
    HeldHumidity,
    Circuit1Water,
    Circuit1Held,
    Circuit2Water,
    Circuit2Held,
    Circuit3Water,
    Circuit3Held,
    Circuit4Water,
    Circuit4Held,
    Circuit5Water,
    Circuit5Held,
    LeeVentsHeld,
    WindVentsHeld,
    Valve1,
    Valve2,
    Valve3,
    Valve4,
    Valve5,
    NorthVents,
    SouthVents,
    Co2Doser,
    HeatingMedium,
    // The controller-wide weather and boiler-room rows of the network block.
    OutdoorTemp,
    Sun,
    WindSpeed,
    WindDirection,
    Rain,
    OutdoorHumidity,
    SupplyWater,
    ReturnWater,
    SupplyPressure,
    ReturnPressure,
    WaterFlow,
    Count
};

inline constexpr int kGatheredCount = int(Gathered::Count);
// The consumer block's rows are the first quantities, row r being r - 1.
inline constexpr int kConsumerQuantities = 25;

// The state table of the view; None for a view whose rows no gathering
// reads (the lettuce line and every family other than the climate ones).
GatherTable GatherTableOf(const TFController& view);

// The state row that holds the quantity in the table; 0 when the table
// has none.
int32_t GatheredRow(GatherTable table, Gathered quantity);
// The same for a view.
int32_t GatheredRow(const TFController& view, Gathered quantity);
// The unit every row of the quantity shows (the PC-hosted controller's
// rows show none).
QString GatheredUnit(Gathered quantity);
// The quantity a row of the table holds; nothing for a row no gathering
// knows.
std::optional<Gathered> GatheredQuantityOf(GatherTable table, int32_t row);
// The row of `other`'s state block that means what `row` of `own`'s
// means: through the quantity where the table knows it, else the row of
// that number when it carries the same name and unit (whatever the
// family); 0 when `other` has no such row.
int32_t MatchingRow(const TFController& own, int32_t row, const TFController& other);

// ---- Records of the shared weather table ----

// What a record of the shared weather table holds: the quantity, its unit
// and the value type its raw value is kept in (the codec's: 11 hundredths,
// 12 tenths, 13 whole numbers, 9 hundredths). A publisher whose own row
// keeps the quantity in another value type converts into the record's,
// and a view taking a record over converts into its own row's, so that
// every view shows what the publisher shows.
struct WeatherRecordMeaning {
    const char* quantity; // the name the weather view's row gives it
    const char* unit;
    uint8_t format;
};

// The record's meaning; nullptr for a record no view uses.
const WeatherRecordMeaning* WeatherRecordOf(int record);
// A raw value of a row of value type `ownFormat` in the record's value
// type, and back. Equal value types keep the raw word as it is; a value
// type of no known scale is taken as the record's.
uint16_t ToWeatherScale(int record, uint8_t ownFormat, uint16_t own);
uint16_t FromWeatherScale(int record, uint8_t ownFormat, uint16_t shared);

} // namespace vz
