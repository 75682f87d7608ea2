#pragma once
// The register map of the fans: what the line threads read in every pass
// and which fan-table column shows each value.
#include <array>
#include <cstdint>

namespace vz::fan {

struct FanRegister {
    uint8_t Polled;         // 1: read in every pass; any other value: not read
    uint8_t ReadFunction;   // 3 or 4
    uint8_t WriteFunction;  // 6 where the register is written, else 0
    uint16_t Register;
    int32_t Multiplier;     // shown value = raw * Multiplier div Divisor
    int32_t Divisor;
    uint16_t Column;        // fan-table column of the value
    const char16_t* Name;   // string[40]
    const char16_t* Unit;   // string[10], appended to the shown value
};

inline constexpr int kFanRegisterCount = 9;
inline constexpr int kNameMax = 40;
inline constexpr int kUnitMax = 10;

// In table order; index 0 is the PWM task, index 1 the PWM level read back.
extern const std::array<FanRegister, kFanRegisterCount> kFanRegisters;

inline constexpr int kKeepPwmIndex = 0;
inline constexpr int kPwmLevelIndex = 1;

inline constexpr uint16_t kRegKeepPwm = 0xD001;   // PWM task, 0..65535 for 0..100 %
inline constexpr uint16_t kRegAddress = 0xD100;   // the fan's Modbus address
inline constexpr uint16_t kRegCommand = 0xD000;   // command register of the address change
inline constexpr uint16_t kCommandTakeAddress = 7; // written to kRegCommand after a new address

// raw * Multiplier div Divisor, truncated toward zero, as a signed 32-bit
// value (a zero divisor gives 0).
int32_t ScaleRegister(const FanRegister& reg, uint16_t raw);

// The raw PWM task for a task in percent: task * 65536 div 100, kept within
// 0..65535 (so 100 % is sent as 65535).
uint16_t PwmTaskRaw(int percent);

}  // namespace vz::fan
