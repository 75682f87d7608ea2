#pragma once
// A clock that runs at the system clock's pace from a moment a test sets:
// installed with ScopedClock, the program and a simulated site live
// through that hour of that day as they would at it.
//
//   RunningClock clock(EncodeDateTime(2026, 3, 20, 1, 30, 0, 0));
//   const ScopedClock installed(clock);
//   ... clock.Set(later);   // a later start, the clock goes on from there
#include "platform/text/datetime.h"

#include <chrono>
#include <mutex>

namespace vz::testsupport {

class RunningClock final : public ClockSource {
public:
    explicit RunningClock(TDateTime from) { Set(from); }

    TDateTime Now() const override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - base_;
        return from_ + run.count() / 86400;
    }

    void Set(TDateTime from)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        from_ = from;
        base_ = std::chrono::steady_clock::now();
    }

private:
    mutable std::mutex mutex_;
    TDateTime from_ = 0;
    std::chrono::steady_clock::time_point base_;
};

} // namespace vz::testsupport
