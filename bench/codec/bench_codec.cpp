// Formatting every cell of a 300-row block over a 4792-byte image (the size
// of a climate controller's state block) through TBlock::Value, the way a
// grid refresh does, in display mode and in the plain-number mode of
// exports. Reported as cells per second.
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vz;

namespace {

constexpr uint16_t kImageSize = 4792;
constexpr uint16_t kRows = 300;

class BenchView : public TFController {};

// A mix of the types a climate state block shows: temperatures and other
// hundredths with limits, percentages, times, enumerations, flags, sensor
// sets and dates.
std::vector<TParamDef> ClimateRows()
{
    struct Kind {
        uint8_t format;
        const char* unit;
        double min;
        double max;
    };
    static const Kind kinds[] = {
        {9, "°C", -40, 60}, {4, "%", 0, 100},    {9, "%", 0, 100}, {15, "", 0, 0},
        {20, "", 40, 43},   {21, "3", 38, 39},   {12, "м/с", 0, 40}, {13, "Вт/м2", 0, 1500},
        {17, "", 0, 0},     {33, "", 0, 0},      {14, "", 0, 0},     {10, "бар", 0, 10},
    };
    std::vector<TParamDef> rows;
    for (int k = 0; k < kRows; ++k) {
        const Kind& kind = kinds[k % std::size(kinds)];
        ParamSeed seed{.Name = "Параметр", .Format = kind.format, .Unit = kind.unit,
                       .Min = kind.min, .Max = kind.max};
        // Spread over the whole image, clear of its last bytes.
        seed.Index = int16_t((k * 16) % (kImageSize - 8));
        rows.push_back(MakeParamDef(seed));
    }
    return rows;
}

class StateBlock : public TBlock {
public:
    StateBlock(TFController& view, std::vector<TParamDef>& rows) : TBlock(view), rows_(rows) {}
    void Init() override
    {
        ParamCount = kRows;
        ColCount = 1;
        DataSize = kImageSize;
        WriteLen = kImageSize;
        Caption = "Состояние";
        UseParams(rows_);
    }

private:
    std::vector<TParamDef>& rows_;
};

void BM_FormatStateBlock(benchmark::State& state)
{
    const auto mode = uint8_t(state.range(0));
    std::vector<TParamDef> rows = ClimateRows();
    BenchView view;
    TBlock& block = view.CreateBlock<StateBlock>(rows);
    // Bytes that make plausible values of every kind, some out of range.
    auto image = block.Image();
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t((i * 37 + 11) % 97);
    block.DataTime = 45000.5;
    block.SetValid(true);

    QString text;
    for (int32_t param = 1; param <= kRows; ++param) {
        block.Value(mode, 1, param, text);
        if (text == QLatin1String("-") || text == QLatin1String("!!")) {
            state.SkipWithError("a cell of the bench block lies outside its image");
            return;
        }
    }

    for (auto _ : state) {
        for (int32_t param = 1; param <= kRows; ++param) {
            benchmark::DoNotOptimize(block.Value(mode, 1, param, text));
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetLabel(mode == kModePlain ? "plain numbers" : "display");
}

BENCHMARK(BM_FormatStateBlock)->Arg(kModeFormat)->Arg(kModePlain)->Unit(benchmark::kMicrosecond);

} // namespace
