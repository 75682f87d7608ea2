#pragma once
// Chart colours: the gradient, axis and legend colours of a chart, kept in
// "Screen.ini" one section per chart, and the modal dialog "Цвета графика"
// that edits them.
//
// The section is named by the chart's tag, "-" and the chart's component
// name (0-GChart for the main chart of the first copy). Values are BGR
// colours written as decimal integers.
#include "platform/chart/chart_model.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vz {

class ChartView;
class IniFile;

// The eight colours of one section, in the order of its keys.
struct ChartColours {
    int32_t StartColor = 0;      // gradient start
    int32_t EndColor = 0;        // gradient end
    int32_t LeftAxis = 0;        // left axis labels, ticks and minor ticks
    int32_t LeftAxisColor = 0;   // left axis line
    int32_t BottomAxis = 0;
    int32_t BottomAxisColor = 0;
    int32_t LegendColor = 0;     // legend background
    int32_t LegendFont = 0;
    bool operator==(const ChartColours&) const = default;
};

// "Screen.ini" in the program folder.
inline constexpr char kScreenIniName[] = "Screen.ini";
QString ScreenIniPath();

// The section of a chart: its tag, "-" and its name.
QString ChartColourSection(const ChartModel& chart);

// Label font, ticks and minor ticks take labelColor; the axis line lineColor.
void SetAxisColors(ChartModel& chart, AxisId axis, int32_t labelColor, int32_t lineColor);

// The colours a chart shows now, and puts colours on a chart.
ChartColours CurrentChartColours(const ChartModel& chart);
void ApplyChartColours(ChartModel& chart, const ChartColours& colours);

// Label a takes the bottom axis label colour, label b the left one (either
// may be nullptr).
void ColourAxisLabels(const ChartColours& colours, QLabel* labelA, QLabel* labelB);

// Applies the chart's section of the INI file when it exists: a missing
// key keeps the chart's present colour, except the two axis lines, which
// default to 0. False (nothing changed) without the section.
bool LoadChartColors(ChartModel& chart, const IniFile& ini, QLabel* labelA = nullptr,
                     QLabel* labelB = nullptr);
// The same from "Screen.ini" of the program folder.
bool LoadChartColors(ChartModel& chart, QLabel* labelA = nullptr, QLabel* labelB = nullptr);

// Writes all eight keys of the chart's section (in memory; the caller saves).
bool SaveChartColors(const ChartModel& chart, IniFile& ini);

// The dialog "Цвета графика".
class TSetChartF : public QDialog {
    Q_OBJECT
public:
    // The eight targets, in the order of the buttons' table.
    enum Target : int {
        GradientTop = 0,    // BitBtn1 "Градиент сверху": gradient end
        GradientBottom,     // BitBtn3 "Градиент снизу": gradient start
        LeftFont,           // BitBtn5 "Шрифт слева"
        BottomFont,         // BitBtn6 "Шрифт снизу"
        LeftAxisLine,       // BitBtn2 "Цвет оси слева"
        BottomAxisLine,     // BitBtn7 "Цвет оси снизу"
        LegendBack,         // BitBtn8 "Цвет легенды"
        LegendText,         // BitBtn9 "Шрифт легенды"
        TargetCount
    };

    explicit TSetChartF(QWidget* parent = nullptr);
    ~TSetChartF() override;

    // Prepares the preview from the chart and runs the dialog modally; on
    // OK the chart, the labels and the chart's section of "Screen.ini" take
    // the new colours. True when OK was chosen.
    bool EditChart(ChartModel& chart, QLabel* labelA = nullptr, QLabel* labelB = nullptr);

    // The steps of the dialog, for the window and for tests.
    // Copies the chart's colours into the preview and presses "Градиент сверху".
    void Prepare(const ChartModel& chart);
    // A target button: with a colour picked from the palette the target
    // takes it; otherwise the swatch shows the target's present colour.
    void PressTarget(int target);
    // A colour taken from the palette (a click on it).
    void PickColour(int32_t colour);
    // The palette colour under the mouse: the swatch and the hex text.
    void HoverColour(int32_t colour);
    // OK: the chart takes the preview's colours and the INI file gets them.
    void ApplyTo(ChartModel& chart, IniFile& ini, QLabel* labelA, QLabel* labelB);

    ChartModel& Preview() { return *preview_; }
    int LastTarget() const { return lastTarget_; }
    int32_t SelectedColor() const { return selectedColor_; }
    int32_t TargetColour(int target) const;
    QString HexText() const;
    int32_t ShownColour() const { return shownColour_; } // Image3
    // Asks for an axis label colour (ColorDialog1); replaced in tests.
    std::function<std::optional<int32_t>(int32_t current)> chooseColour;

    // The palette image (Image1) and its colour at a pixel.
    static QImage PaletteImage();

private:
    void SetTargetColour(int target, int32_t colour);
    void ShowSwatch(QLabel* label, int32_t colour);

    ChartModel* preview_;
    ChartView* mChart = nullptr;
    std::array<QPushButton*, TargetCount> buttons_{};
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Label1 = nullptr;
    int lastTarget_ = GradientTop;
    int32_t selectedColor_ = 0;
    int32_t shownColour_ = 0;
};

// Button captions of the targets.
extern const std::array<const char*, TSetChartF::TargetCount> kChartColourTargetCaptions;

} // namespace vz
