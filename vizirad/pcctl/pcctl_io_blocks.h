#pragma once
// Blocks between the state block of the PC-hosted controller and its RS485
// modules: the inputs block (sensor bindings and two-point calibration),
// the outputs block (output bindings and timing), the PC archive table and
// the configuration block.
#include "vizirad/core/block.h"

#include <array>
#include <vector>

namespace vz::pcctl {

// Rows taken from the state block by a flag mask; row k's state parameter.
class TStateRowsBlock : public TBlock {
public:
    using TBlock::TBlock;
    int SourceParam(int row) const;

protected:
    // With `backLink`, each state parameter taken gets its row number in
    // its Tag.
    void BuildRows(uint32_t mask, int maxRows, int rowSize, bool backLink);
    std::vector<int> sources_;
};

inline constexpr int kInputRows = 60;
inline constexpr int kInputRowSize = 20;
inline constexpr int kOutputRows = 30;
inline constexpr int kOutputRowSize = 30;
// The raw value of a sensor no module has given ("не принят"), which the
// line threads also write for a module that did not answer.
inline constexpr int16_t kRawNotReceived = -2;

class TCalSensIrrig857 : public TStateRowsBlock {
public:
    using TStateRowsBlock::TStateRowsBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Turns the raw values into calibrated state values; returns how many
    // bound sensors got a value.
    int Calibrate();
    int16_t Raw(int row) const { return row >= 1 && row <= kInputRows ? raw_[size_t(row)] : 0; }

private:
    // Every row starts as not received: a channel has a raw value only once
    // its module answered, and 0 mV is a reading like any other.
    static constexpr std::array<int16_t, kInputRows + 1> NothingReceived()
    {
        std::array<int16_t, kInputRows + 1> raw{};
        raw.fill(kRawNotReceived);
        return raw;
    }
    std::array<int16_t, kInputRows + 1> raw_ = NothingReceived();
};

class TRegIrrig857 : public TStateRowsBlock {
public:
    using TStateRowsBlock::TStateRowsBlock;
    void Init() override;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override;
    // Marks bound outputs defined and unbound ones undefined (and hidden);
    // returns the bound ones.
    int UpdateOutputs();
};

class TAchivePC857 : public TStateRowsBlock {
public:
    using TStateRowsBlock::TStateRowsBlock;
    void Init() override;
};

class TConfig857 : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override;
    // Byte 0 becomes the Model byte of the view, which switches the
    // conditional rows of the state block.
    void SaveToArchive() override;
};

} // namespace vz::pcctl
