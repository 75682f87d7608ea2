/*
 * Keeps a fixed array of block pointers it does not own, with a count of how far the array is in
 * use. Registering fills the first hole or extends the count; unregistering leaves a hole, so the
 * other blocks keep their indexes, and trims holes at the end. The status window pointer is kept
 * apart, outside the lock.
 */
#include "vizirad/core/port_registry.h"

#include "vizirad/core/window_stack.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <mutex>

namespace vz {

namespace {

struct Registry {
    std::mutex lock;
    std::array<TBlock*, kMaxPortBlocks> entries{};
    int count = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// QPointer turns null by itself when the window is destroyed, and ShowPortStatus() then does
// nothing.
QPointer<QWidget>& statusWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

bool RegisterPortBlock(TBlock* block)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // An entry emptied by a block that went is taken first.
    for (int i = 0; i < r.count; ++i)
        if (!r.entries[size_t(i)]) {
            r.entries[size_t(i)] = block;
            return true;
        }
    if (r.count >= kMaxPortBlocks)
        return false;
    r.entries[size_t(r.count)] = block;
    ++r.count;
    return true;
}

void UnregisterPortBlock(const TBlock* block)
{
    if (!block)
        return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Goes on after a match, since registering does not look for duplicates. With A, B, C stored,
    // removing B keeps the count at 3; removing C then drops it to 1.
    for (int i = 0; i < r.count; ++i)
        if (r.entries[size_t(i)] == block)
            r.entries[size_t(i)] = nullptr;
    // Empty entries at the end are no longer walked.
    while (r.count > 0 && !r.entries[size_t(r.count - 1)])
        --r.count;
}

int PortBlockCount()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.count;
}

TBlock* PortBlock(int index)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // The count may have shrunk since the caller read it, so the index is tested again under the
    // lock.
    return index >= 0 && index < r.count ? r.entries[size_t(index)] : nullptr;
}

void ClearPortRegistry()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.entries.fill(nullptr);
    r.count = 0;
}

QWidget* PortStatusWindow() { return statusWindow(); }

void SetPortStatusWindow(QWidget* window) { statusWindow() = window; }

void ShowPortStatus()
{
    // The operator's command: the window comes in front of him.
    if (QWidget* w = statusWindow())
        BringForward(*w);
}

} // namespace vz
