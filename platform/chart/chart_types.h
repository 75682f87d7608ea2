#pragma once
// Plain types of the chart layer: colours, axes and their settings.
#include <QString>

#include <array>
#include <iterator>
#include <cstdint>

namespace vz {

// "No colour of its own": a point takes its series' colour.
inline constexpr int32_t kChartKeepColor = 0x1FFFFFFF;

// The named colours the windows use, as Windows BGR integers.
namespace bgr {
inline constexpr int32_t Black = 0x000000;
inline constexpr int32_t Maroon = 0x000080;
inline constexpr int32_t Green = 0x008000;
inline constexpr int32_t Olive = 0x008080;
inline constexpr int32_t Navy = 0x800000;
inline constexpr int32_t Purple = 0x800080;
inline constexpr int32_t Teal = 0x808000;
inline constexpr int32_t Gray = 0x808080;
inline constexpr int32_t Silver = 0xC0C0C0;
inline constexpr int32_t Red = 0x0000FF;
inline constexpr int32_t Lime = 0x00FF00;
inline constexpr int32_t Yellow = 0x00FFFF;
inline constexpr int32_t Blue = 0xFF0000;
inline constexpr int32_t Fuchsia = 0xFF00FF;
inline constexpr int32_t Aqua = 0xFFFF00;
inline constexpr int32_t White = 0xFFFFFF;
inline constexpr int32_t MoneyGreen = 0xC0DCC0;
inline constexpr int32_t Face = 0xF0F0F0; // the usual window background
} // namespace bgr

// A Windows system colour: the high byte set, the colour's index in the low
// byte ("Кнопка", the button face, is 0xFF00000F).
inline constexpr uint32_t kSystemColorFlag = 0xFF000000u;

// The colour of system colour `index` as the standard Windows desktop shows
// it, BGR; black for an index the system does not define.
constexpr int32_t SystemColorBgr(int index)
{
    constexpr int32_t kSystemColors[] = {
        0xC8C8C8, // 0 scroll bar
        0x000000, // 1 desktop
        0xD1B499, // 2 active caption
        0xDBCDBF, // 3 inactive caption
        0xF0F0F0, // 4 menu
        0xFFFFFF, // 5 window
        0x646464, // 6 window frame
        0x000000, // 7 menu text
        0x000000, // 8 window text
        0x000000, // 9 caption text
        0xB4B4B4, // 10 active border
        0xFCF7F4, // 11 inactive border
        0xABABAB, // 12 application workspace
        0xD77800, // 13 highlight
        0xFFFFFF, // 14 highlighted text
        0xF0F0F0, // 15 button face
        0xA0A0A0, // 16 button shadow
        0x6D6D6D, // 17 grey text
        0x000000, // 18 button text
        0x000000, // 19 inactive caption text
        0xFFFFFF, // 20 button highlight
        0x696969, // 21 dark shadow
        0xE3E3E3, // 22 light
        0x000000, // 23 tooltip text
        0xE1FFFF, // 24 tooltip background
        0x000000, // 25 not defined
        0xCC6600, // 26 hot-tracked item (links)
        0xEAD1B9, // 27 active caption gradient
        0xF2E4D7, // 28 inactive caption gradient
        0xD77800, // 29 menu highlight
        0xF0F0F0, // 30 menu bar
    };
    return index >= 0 && index < int(std::size(kSystemColors)) ? kSystemColors[index] : 0;
}

// `color` with a system colour resolved to its BGR value; any other colour
// as it is.
constexpr int32_t ResolveSystemColor(int32_t color)
{
    return (uint32_t(color) & kSystemColorFlag) == kSystemColorFlag ? SystemColorBgr(int(color & 0xFF))
                                                                    : color;
}

// RGB(r, g, b) as a BGR integer.
constexpr int32_t ChartRgb(int r, int g, int b)
{
    return int32_t((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

enum class AxisId : uint8_t { Bottom = 0, Left = 1, Right = 2 };

struct AxisRange {
    double min = 0;
    double max = 1;
    double Span() const { return max - min; }
    bool operator==(const AxisRange&) const = default;
};

struct AxisSettings {
    bool visible = true;
    // An automatic end follows the data of the series on the axis.
    bool automaticMinimum = true;
    bool automaticMaximum = true;
    double minimum = 0;          // the manual ends
    double maximum = 0;
    double marginPercent = 0;    // automatic ends: room beyond the data, % of its span
    // Least step between two labels (days on a date axis); 0 = as the room
    // allows. A step that would crowd the labels is widened.
    double increment = 0;
    bool dateTime = false;       // values are TDateTime days
    // FormatDateTime pattern of a date axis, FormatFloat picture of a value
    // axis; "" = a format chosen by the step (date) or FloatToStr (value).
    QString labelFormat;
    bool labelsVisible = true;
    int labelSeparation = 10;    // least pixels between two labels
    int32_t labelColor = bgr::Black; // labels, and major ticks without a colour of their own
    int32_t lineColor = bgr::Black;  // the axis line
    int32_t tickColor = kChartKeepColor; // major ticks; keep = the label colour
    int tickLength = 4;
    int minorTickCount = 0;      // between two major ticks
    int32_t minorTickColor = bgr::Gray;
    bool gridVisible = true;
    bool gridCentered = false;   // grid lines halfway between the labels
    int32_t gridColor = bgr::Silver;
    QString title;
    int32_t titleColor = bgr::Black;
    // Part of the plot edge the axis spans, in % from the left (bottom axis)
    // or from the top (vertical axes).
    double startPercent = 0;
    double endPercent = 100;
    bool operator==(const AxisSettings&) const = default;
};

// What a zoom changes of one axis, kept to undo it.
struct AxisZoomState {
    bool automaticMinimum = true;
    bool automaticMaximum = true;
    double minimum = 0;
    double maximum = 0;
    bool operator==(const AxisZoomState&) const = default;
};
struct ZoomState {
    std::array<AxisZoomState, 3> axes; // by AxisId
    bool operator==(const ZoomState&) const = default;
};

} // namespace vz
