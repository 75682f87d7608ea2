#pragma once
// Computed rows of the 852U state image (864 block set): the rows whose
// parameter Tag is 1..4 show a value the PC computes from the zone record
// and the calculation settings instead of the image's word.
#include <cstdint>
#include <functional>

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

} // namespace vz
