#include "vizirad/core/tables_in_sight.h"

#include "vizirad/core/view_base.h"
#include "vizirad/core/window_stack.h"

#include <QPointer>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vz {

namespace {

using OwedFills = std::vector<std::pair<const void*, std::function<void()>>>;

// A view's entry lives as long as the view: its address is the key of the
// view's waiting work, apart from the key its controls wait under.
std::unordered_map<const TFPicCtr*, OwedFills>& TablesOwedOfViews()
{
    static std::unordered_map<const TFPicCtr*, OwedFills> all;
    return all;
}

void CatchUpTables(TFPicCtr& view)
{
    auto& owedOfViews = TablesOwedOfViews();
    const auto owed = owedOfViews.find(&view);
    if (owed == owedOfViews.end())
        return;
    // A fill may ask for another (out of sight again meanwhile): it is
    // owed anew, not lost.
    OwedFills fills = std::move(owed->second);
    owed->second.clear();
    for (auto& [table, fill] : fills)
        fill();
}

} // namespace

void FillInSight(TFPicCtr& view, const void* table, std::function<void()> fill)
{
    auto& owedOfViews = TablesOwedOfViews();
    WindowStack& stack = WindowStack::Instance();
    auto owed = owedOfViews.find(&view);
    if (stack.InSight(view.window())) {
        if (owed != owedOfViews.end())
            std::erase_if(owed->second, [table](const auto& f) { return f.first == table; });
        fill();
        return;
    }
    if (owed == owedOfViews.end()) {
        owed = owedOfViews.try_emplace(&view).first;
        const TFPicCtr* key = &view;
        QObject::connect(&view, &QObject::destroyed, [key] { TablesOwedOfViews().erase(key); });
    }
    OwedFills& fills = owed->second;
    const auto same = std::find_if(fills.begin(), fills.end(), [table](const auto& f) { return f.first == table; });
    if (same != fills.end())
        same->second = std::move(fill);
    else
        fills.emplace_back(table, std::move(fill));
    QPointer<TFPicCtr> self(&view);
    stack.WhenInSight(view.window(), &owed->second, [self] {
        if (self)
            CatchUpTables(*self);
    });
}

} // namespace vz
