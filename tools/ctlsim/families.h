#pragma once
// One controller of each view family, as the demonstration, the simulator
// (`--family`) and the whole-program tests of every family open them: the
// identity each answers.
#include <cstdint>

namespace vz {

struct ViewFamily {
    const char* name;
    uint8_t type;      // type character of the controller
    uint8_t zones = 0; // the identity's Model byte, where it counts zones
    // Identity beyond the type, where the form depends on it.
    uint8_t id1 = 0;
    uint8_t id2 = 0;
};

// The climate views with their zone bars first (the 852U of the variant
// with the strategy form); the heat point with two
// boilers and three groups; the 09 mixer with all sixteen sensors its
// view shows; the irrigation mixers of firmware 8 with five dosing taps
// and eight valves.
inline constexpr ViewFamily kViewFamilies[] = {
    {"climat37", 65, 2}, {"climat714", 67, 4}, {"climat863", 69, 8}, {"climat852U", 71, 8, 4},
    {"climat852S", 72, 8},
    {"mixer714", 21, 8, 5, 8}, {"mixer852", 25, 8, 5, 8}, {"water", 30},    {"mixer09", 40, 0, 0, 16},
    {"boilerIPC", 61, 0, 2, 1}, {"climat857", 70}, {"salat", 73},   {"serverK", 81},
    {"meteo", 82},     {"drain736", 91}, {"form276", 92},  {"boiler", 93, 0, 2, 3},
    {"desinf", 94},    {"disinfDig", 95}, {"uvDisinf", 97}, {"supply852", 102},
    {"meridane", 120},
};

} // namespace vz
