/*
 * Calculations behind the climate views: tags become grid columns and rows, warning values and
 * sensor flags become status numbers, strategy records become pairs and back, and a day's
 * programmes become a chart. Callers pass in what the functions work on; the filter's history
 * between calls lives in the caller's SmoothState. WarningsStatus reads an alarm block column by
 * column and leaves the judgement to ZoneWarningStatus, and both append to the caller's journal
 * lines without clearing them. LoadStrategy and StoreStrategy must keep the same byte layout.
 */
#include "vizirad/views/climate/climview_logic.h"

#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/climate/climate_family.h"

#include <algorithm>
#include <cmath>

namespace vz {

namespace {

// Zone-relative tags carry their column in this digit.
constexpr int32_t kTagColumnUnit = 100000;
// Tags at or above this only mark a component for translation.
constexpr int32_t kTranslationMarker = 1000000;
// Rows of the manual block named directly by small tags.
constexpr int32_t kHandDirectRows = 26;
// Gap of the smoothing restart.
constexpr double kSmoothGap = 3.0 / 1440.0;

// In the default rounding mode halves go to the even neighbour: 20.5 gives 20, 19.5 gives 20.
int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }

// Red sits in the low byte, which the overlap marking in BuildProgramChart37 relies on.
constexpr int32_t Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

} // namespace

int32_t ClimateTagColumn(int32_t tag, int32_t currentZone)
{
    // Only the hundred-thousands digit counts, so the translation marker above it drops out:
    // 1200005 gives 12, then column 2. Digit 0 means the current zone.
    const int32_t c = (tag / kTagColumnUnit) % 10;
    return c == 0 ? currentZone : c;
}

uint16_t Climate714ZoneCount(uint8_t model)
{
    return (model == 0 || model > 4) ? 1 : model;
}

ZoneVisibility ZoneVisibilityOf(int32_t column, int32_t zoneCount, bool staticText)
{
    // Column 1 exists in every layout, so only the columns above it depend on the zone count.
    if (column > 1)
        return column <= zoneCount ? ZoneVisibility::Show : ZoneVisibility::Hide;
    // With a single zone, a static text of column 1 is hidden while other components of that
    // column stay as they are.
    if (staticText && column > 0 && zoneCount == 1)
        return ZoneVisibility::Hide;
    return ZoneVisibility::Keep;
}

QString ClimateColumnCaption(int32_t col, int32_t param, int32_t zoneCount,
                             const QString& displayName, std::span<const QString> zoneCaptions)
{
    if (col == 0 && param == 0)
        return displayName;
    if (zoneCount < 2 || col <= 0 || (param >= 1 && param <= 20))
        return {};
    if (col > int32_t(zoneCaptions.size()))
        return {};
    // Zone columns count from 1, the captions from 0.
    return zoneCaptions[size_t(col - 1)];
}

std::vector<QPoint> FlowInColumns(std::span<const FlowBlock> blocks, QRect area, int columnWidth,
                                  int gap, bool* fits)
{
    std::vector<QPoint> at(blocks.size());
    // Each column's left edge and the bottom of what it holds so far.
    struct Column {
        int x;
        int bottom;
    };
    std::vector<Column> columns{{area.left(), area.top()}};
    size_t current = 0;
    // QRect::bottom() is the last row inside the area, so the exclusive end is one more.
    const int end = area.bottom() + 1;
    bool inside = columnWidth <= area.width();
    for (size_t i = 0; i < blocks.size(); ++i) {
        // A heading needs room for the block it heads.
        int need = blocks[i].Height;
        if (blocks[i].KeepWithNext && i + 1 < blocks.size())
            need += blocks[i + 1].Height;
        // An empty column accepts a block of any height; otherwise one taller than the area would
        // find no place. With a height of 100 and 60 used, a heading of 30 kept with a block of 40
        // needs 70 and moves on.
        const auto room = [&](const Column& c) { return c.bottom == area.top() || c.bottom + need <= end; };
        if (!room(columns[current])) {
            const int next = columns.back().x + columnWidth + gap;
            if (next + columnWidth <= area.right() + 1) {
                columns.push_back({next, area.top()});
                current = columns.size() - 1;
            } else {
                // No column to the right: the room left under an earlier
                // column, the latest that has it, keeps the reading order;
                // where none has room, under the one that ends highest,
                // below the area.
                size_t chosen = columns.size();
                for (size_t k = columns.size(); k-- > 0 && chosen == columns.size();)
                    if (room(columns[k]))
                        chosen = k;
                if (chosen == columns.size()) {
                    chosen = columns.size() - 1;
                    // The strict comparison, walking down from the last column, lets the later
                    // column win a tie.
                    for (size_t k = columns.size(); k-- > 0;)
                        if (columns[k].bottom < columns[chosen].bottom)
                            chosen = k;
                }
                current = chosen;
            }
        }
        Column& c = columns[current];
        at[i] = QPoint(c.x, c.bottom);
        // Only the block's own height counts here; the room reserved for the block after a heading
        // does not make the layout overflow.
        if (c.bottom + blocks[i].Height > end)
            inside = false;
        c.bottom += blocks[i].Height;
    }
    if (fits)
        *fits = inside;
    return at;
}

int32_t ZoneWarningStatus(const QString& zoneCaption, std::span<const WarningCell> cells,
                          std::vector<ViewJournalLine>& lines)
{
    int32_t m = 0;
    for (const WarningCell& c : cells) {
        if (c.State == 2)
            continue;
        // The limits apply to the rounded value, so 19.5 becomes 20 and is listed, giving status
        // 4; 29.5 becomes 30 and gives 7.
        const int32_t d = RoundEven(c.Value);
        if (d < 20)
            continue;
        m = std::max(m, d);
        lines.push_back({zoneCaption + QLatin1Char(' ') + c.Name + QStringLiteral(" - ") + c.Text,
                         SeverityColor(d)});
    }
    if (m >= 30)
        return 7;
    if (m >= 20)
        return 4;
    return 0;
}

int32_t WarningsStatus(TBlock& alarm, std::vector<ViewJournalLine>& lines)
{
    int32_t status = 0;
    const int rows = std::min<int>(kWarningRows, alarm.ParamCount);
    // Column 0 of the block holds the warning names and row 0 the zone captions, so both loops
    // start at 1.
    for (int32_t z = 1; z <= alarm.ColCount; ++z) {
        QString caption;
        alarm.Value(kModeFormat, z, 0, caption);
        std::vector<WarningCell> cells;
        for (int32_t r = 1; r <= rows; ++r) {
            WarningCell c;
            alarm.Value(kModeFormat, 0, r, c.Name);
            c.Value = alarm.Value(kModeFormat, z, r, c.Text);
            c.State = alarm.ParamState(z, r);
            cells.push_back(std::move(c));
        }
        status = std::max(status, ZoneWarningStatus(caption, cells, lines));
    }
    return status;
}

QString SensorFaultEnding(uint8_t flags)
{
    // The first match wins: flags 0x24 report the sensor failure, not the upper limit.
    if (flags & 0x20)
        return QStringLiteral("-Отказ датчика");
    if (flags & 4)
        return QStringLiteral("-Выше допуска");
    if (flags & 8)
        return QStringLiteral("-Ниже допуска");
    return {};
}

int32_t SensorStatus(uint8_t flags, int32_t faultStatus)
{
    if (flags <= 1)
        return 0;
    // Compared as a number, so a high bit outranks the limit bits: 0x24 gives faultStatus, 0x04
    // gives 4, 0x02 gives 0.
    if (flags >= 0x20)
        return faultStatus;
    return (flags & (4 | 8)) ? 4 : 0;
}

int32_t HighestCategory(std::span<const int32_t> categories)
{
    // Starting from 0 makes an empty list give 0.
    int32_t m = 0;
    for (int32_t c : categories)
        m = std::max(m, c);
    return m;
}

// ---- Strategy ----

const std::array<uint8_t, kStrategyPairs * 2> kDefaultStrategy = {
    10, 1, 8, 1, 8, 0, 10, 0,  // "Клапан AHU"
    9, 0, 10, 0, 10, 1, 9, 1,  // "RailPipe"
    10, 0, 9, 0, 9, 1, 10, 1,  // "HeadPipe"
    8, 0, 10, 0, 9, 1, 8, 1,   // "AHUPipe"
    9, 1, 7, 1, 7, 0, 9, 0,    // "Termo Screen"
    6, 1, 6, 1, 6, 0, 6, 0,    // "AHU speed"
    7, 1, 9, 1, 10, 0, 7, 0,   // "Mist"
};

const std::array<const char*, kStrategyActuators> kStrategyActuatorNames = {
    "Клапан AHU", "RailPipe", "HeadPipe", "AHUPipe", "Termo Screen", "AHU speed", "Mist",
};

// The headings alternate in the order of a record's bytes: priority under a condition, then its
// direction.
const std::array<const char*, 8> kStrategyColumnNames = {
    "T>Tset, RH>RHset", "Направление", "T>Tset, RH<RHset", "Направление",
    "T<Tset, RH>RHset", "Направление", "T<Tset, RH<RHset", "Направление",
};

std::array<StrategyPair, kStrategyPairs> LoadStrategy(std::span<const uint8_t> record)
{
    std::array<StrategyPair, kStrategyPairs> pairs{};
    for (int k = 1; k <= kStrategyPairs; ++k) {
        const size_t p = size_t(2 * k - 2);
        // A short record ends the loop and leaves the remaining pairs at their initial values; of
        // 5 bytes, pairs 1 and 2 are read and the odd byte is ignored.
        if (p + 1 >= record.size())
            break;
        pairs[size_t(k - 1)].Priority = record[p];
        pairs[size_t(k - 1)].Direction = record[p + 1];
    }
    return pairs;
}

void StoreStrategy(const std::array<StrategyPair, kStrategyPairs>& pairs,
                   std::span<uint8_t> record)
{
    for (int k = 1; k <= kStrategyPairs; ++k) {
        const size_t p = size_t(2 * k - 2);
        if (p + 1 >= record.size())
            break;
        const StrategyPair& s = pairs[size_t(k - 1)];
        // The clamp keeps the priority within its range before it is narrowed to a byte. Bytes of
        // the record beyond the last pair stay untouched.
        record[p] = uint8_t(std::clamp<int32_t>(s.Priority, 0, kStrategyMaxPriority));
        record[p + 1] = uint8_t(s.Direction);
    }
}

// ---- Manual-control panel ----

int32_t HandRowOfTag(int32_t tag, bool firstRow)
{
    const int32_t t = tag % kTranslationMarker;
    if (t <= 0)
        return 0;
    if (t <= kHandDirectRows)
        return t;
    // Larger tags hold two rows: 1205 gives 12 with firstRow and 5 without.
    return firstRow ? t / 100 : t % 100;
}

// ---- Smoothing ----

namespace {

// One step of the filter.
int32_t SmoothStep(SmoothState& state, int32_t value, int32_t reference, TDateTime time, double factor)
{
    double s = state.Value;
    // A stored 0 means no history, so the filter starts at the value itself.
    if (s == 0)
        s = value;
    s = s * factor + value * (1 - factor);
    // Times are in days, so a gap of more than three minutes, in either direction, discards the
    // history.
    if (std::fabs(state.Time - time) > kSmoothGap)
        s = value;
    // Smoothing only holds back moves away from the reference; a value at least as close as the
    // smoothed one is taken at once and restarts the filter there.
    if (std::abs(value - reference) > std::fabs(s - reference))
        value = RoundEven(s);
    else
        s = value;
    state.Value = s;
    state.Time = time;
    const double d = double(reference) - value;
    // Deviations up to 100 are shrunk quadratically, larger ones pass unchanged, and both rules
    // agree at 100. With reference 2000, stored 2000, value 2100 and factor 0.9, the filter gives
    // 2010, d is 10 and the result is 2001.
    const double h = d * d / 100.0;
    if (h > 100)
        return value;
    return value >= reference ? reference + RoundEven(h) : reference - RoundEven(h);
}

} // namespace

int32_t SmoothAirTemperature(SmoothState& state, int32_t value, int32_t reference,
                             TDateTime time, double factor)
{
    // Asking again for the same sample returns the stored result, so repeated calls do not advance
    // the filter. SmoothStep sets state.Time, which this test needs; the factor is not compared.
    if (state.Stepped && state.Time == time && state.Raw == value && state.Reference == reference)
        return state.Shown;
    state.Stepped = true;
    state.Raw = value;
    state.Reference = reference;
    state.Shown = SmoothStep(state, value, reference, time, factor);
    return state.Shown;
}

// ---- Programme chart ----

ProgramChart37 BuildProgramChart37(std::span<const Program37> programs, int32_t changeLimit,
                                   bool secondZone)
{
    ProgramChart37 chart;
    double y = 0;
    int n = 0;
    for (const Program37& p : programs) {
        // Counted before the skip below, so a label keeps the programme's position in the list
        // even when earlier ones are unused.
        ++n;
        if (n > 10)
            break;
        // Minutes become fractions of a day and hundredths become degrees.
        const double s = p.Start / 1440.0;
        double e = p.End / 1440.0;
        const double t = p.Temperature / 100.0;
        if (s == e || t == 0)
            continue;
        // An end of 0 means midnight at the day's close: 1320 to 0 runs to 1 instead of wrapping.
        if (e == 0)
            e = 1;
        chart.Line.push_back({s, t});
        chart.Line.push_back({e, t});
        // A programme over midnight also needs points at both edges of the day. 22:00 to 06:00
        // gives 0.917, 0.25, 0 and 1, which the sort below puts in order; its two bars share
        // label, colour and height.
        if (s > e) {
            chart.Line.push_back({0, t});
            chart.Line.push_back({1, t});
        }
        ProgramBar bar;
        bar.Label = Msg(200) + QLatin1Char(' ') + QString::number(n);
        bar.Color = Rgb(0, (64 * n + n / 4) % 256, 200);
        bar.Height = y;
        if (s > e) {
            bar.Start = 0;
            bar.End = e;
            chart.Bars.push_back(bar);
            e = 1;
        }
        bar.Start = s;
        bar.End = e;
        chart.Bars.push_back(bar);
        y += 10;
    }
    // Stability keeps points at the same instant in programme order, which decides how a step is
    // drawn.
    std::stable_sort(chart.Line.begin(), chart.Line.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    if (chart.Bars.empty()) {
        chart.Message = Msg(211);
        chart.Result = secondZone ? 1 : 1003;
        return chart;
    }
    bool overlap = false;
    const size_t count = chart.Bars.size();
    for (size_t i = 0; i < count; ++i) {
        ProgramBar& bi = chart.Bars[i];
        // Larger than any gap within a day, whose length is 1.
        double best = 100;
        for (size_t j = 0; j < count; ++j) {
            if (i == j)
                continue;
            const ProgramBar& bj = chart.Bars[j];
            const double gap = bj.Start - bi.End;
            if (gap > 0 && gap < best) {
                best = gap;
                // This is an index into Bars, not a programme number; a bar with nothing after it
                // keeps the initial value.
                bi.NextTask = int32_t(j);
            }
            // Both ends are inclusive, so 08:00-12:00 and 12:00-16:00 overlap. Of a bar enclosing
            // another, only the inner one matches and turns red, but the flag is set all the same.
            if ((bj.Start <= bi.Start && bi.Start <= bj.End) ||
                (bj.Start <= bi.End && bi.End <= bj.End)) {
                overlap = true;
                bi.Color |= 0xFF;
            }
        }
    }
    if (overlap) {
        chart.Result = 2000;
        chart.Message = Msg(208);
        return chart;
    }
    double weighted = 0;
    double span = 0;
    for (size_t k = 1; k < chart.Line.size(); ++k) {
        const auto [x1, y1] = chart.Line[k - 1];
        const auto [x2, y2] = chart.Line[k];
        if (x2 == x1)
            continue; // a step at one instant has no rate
        // Degrees per hour: from 18 at 06:00 to 21 at 09:00 is 1.
        const double rate = (y1 - y2) / (24 * (x1 - x2));
        if (rate < -changeLimit || rate > changeLimit) {
            chart.Result = 1300;
            QString text = Msg(209);
            text.replace(QStringLiteral("%d"), QString::number(changeLimit));
            chart.Message = text;
            return chart;
        }
        weighted += (x2 - x1) * (y1 + y2);
        span += x2 - x1;
    }
    // Each segment added twice its area, hence the 2: 18 to 21 over 0.125 day gives 4.875 / 0.25 =
    // 19.5. The span is 0 when all points share one instant, as for a start of 1440 with an end of
    // 0.
    const double mean = span > 0 ? weighted / (2 * span) : chart.Line.front().second;
    chart.Message = Msg(210) + Format(" %.2f", mean);
    return chart;
}

} // namespace vz
