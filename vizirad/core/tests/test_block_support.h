#pragma once
// Small views and blocks for the block and controller tests: a block whose
// Init is given as a function, and a fixture that installs the recording
// services and starts from a clean context.
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vz::testing {

class TestView : public TFController {};

class FnBlock : public TBlock {
public:
    using InitFn = std::function<void(TBlock&)>;
    FnBlock(TFController& view, InitFn init) : TBlock(view), init_(std::move(init)) {}
    void Init() override
    {
        if (init_)
            init_(*this);
    }

private:
    InitFn init_;
};

// The block's image as bytes, for filling in tests.
inline void PutBytes(TBlock& block, size_t at, std::initializer_list<uint8_t> bytes)
{
    auto image = block.Image();
    for (uint8_t b : bytes)
        image[at++] = b;
}

class BlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
    }
    void TearDown() override
    {
        ResetSharedTables();
        ResetContext();
    }

    // Noon of a fixed day.
    static constexpr TDateTime kNow = 45000.5;
    FixedClock clock{kNow};
    ScopedClock clockInstalled{clock};
    RecordingServices services;
    ScopedServices installed{services};
};

} // namespace vz::testing
