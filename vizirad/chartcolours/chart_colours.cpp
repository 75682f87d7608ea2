/*
 * Moves a chart's eight colours between the chart, an ini file and an editing dialog, with
 * ChartColours as the common carrier. Loading and saving read the current colours first, then walk
 * kKeys and Fields in step. The dialog edits only its own preview chart: Prepare copies the real
 * chart's colours in, button and palette clicks go through PressTarget, and ApplyTo copies the
 * result out and writes the ini values. Prepare has to run before the dialog is used, because it
 * resets the selection state.
 */
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/core/language.h"

#include "platform/chart/chart_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "vizirad/core/message_table.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace vz {

// Indexed by target number: entry i captions the button that calls PressTarget(i), so the order
// must follow the target constants, not kKeys.
const std::array<const char*, TSetChartF::TargetCount> kChartColourTargetCaptions = {
    "Градиент сверху", "Градиент снизу", "Шрифт слева",   "Шрифт снизу",
    "Цвет оси слева",  "Цвет оси снизу", "Цвет легенды", "Шрифт легенды",
};

namespace {

// Entry i names the ini key for pointer i of Fields(). Reordering one list alone would store
// colours under the wrong keys, and renaming a key orphans saved values.
const char* const kKeys[8] = {"StartColor", "EndColor",        "LeftAxis",    "LeftAxisColor",
                              "BottomAxis", "BottomAxisColor", "LegendColor", "LegendFont"};

// The pointers refer into c, so they are usable only while that object lives, and writing through
// them changes it.
std::array<int32_t*, 8> Fields(ChartColours& c)
{
    return {&c.StartColor, &c.EndColor,        &c.LeftAxis,    &c.LeftAxisColor,
            &c.BottomAxis, &c.BottomAxisColor, &c.LegendColor, &c.LegendFont};
}

void ColourLabel(QLabel* label, int32_t colour)
{
    if (!label)
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ChartColor(colour));
    label->setPalette(pal);
}

} // namespace

// No separator is inserted here, so one of the two parts has to supply it.
QString ScreenIniPath() { return ExeDir() + QString::fromLatin1(kScreenIniName); }

// Tag and name together identify the chart: tag 3 and name "mChart" give "3-mChart". Changing
// either one makes earlier saved colours unreachable.
QString ChartColourSection(const ChartModel& chart)
{
    return QString::number(chart.Tag()) + QLatin1Char('-') + chart.Name();
}

// Ticks and minor ticks take the label colour; only the axis line has its own. CurrentChartColours
// reads back just the label colour, so tick colours set separately do not survive a read and
// apply.
void SetAxisColors(ChartModel& chart, AxisId axis, int32_t labelColor, int32_t lineColor)
{
    chart.EditAxis(axis, [&](AxisSettings& a) {
        a.labelColor = labelColor;
        a.tickColor = labelColor;
        a.minorTickColor = labelColor;
        a.lineColor = lineColor;
    });
}

ChartColours CurrentChartColours(const ChartModel& chart)
{
    const ChartLook& look = chart.Look();
    const AxisSettings& left = chart.Axis(AxisId::Left);
    const AxisSettings& bottom = chart.Axis(AxisId::Bottom);
    // Initialisation is positional, so these values must stay in the member order of ChartColours.
    return {look.gradient.startColor, look.gradient.endColor, left.labelColor, left.lineColor,
            bottom.labelColor,        bottom.lineColor,       look.legend.color, look.legend.fontColor};
}

void ApplyChartColours(ChartModel& chart, const ChartColours& c)
{
    // Brackets the look edit and both axis edits as one update; an early return added in between
    // would leave it open.
    chart.BeginUpdate();
    chart.EditLook([&](ChartLook& look) {
        // The colours are those of the background gradient: a chart drawn
        // in a plain colour shows them from now on.
        look.gradient.visible = true;
        look.gradient.startColor = c.StartColor;
        look.gradient.endColor = c.EndColor;
        look.legend.color = c.LegendColor;
        look.legend.fontColor = c.LegendFont;
    });
    SetAxisColors(chart, AxisId::Left, c.LeftAxis, c.LeftAxisColor);
    SetAxisColors(chart, AxisId::Bottom, c.BottomAxis, c.BottomAxisColor);
    chart.EndUpdate();
}

// The labels take the axis font colours, not the line colours: labelA follows the bottom axis,
// labelB the left one. Either may be null and is then skipped.
void ColourAxisLabels(const ChartColours& colours, QLabel* labelA, QLabel* labelB)
{
    ColourLabel(labelA, colours.BottomAxis);
    ColourLabel(labelB, colours.LeftAxis);
}

// Returns false and leaves chart and labels untouched when the chart has no section. Otherwise a
// partial section is enough, since each missing key falls back to the default prepared in c.
bool LoadChartColors(ChartModel& chart, const IniFile& ini, QLabel* labelA, QLabel* labelB)
{
    const QString section = ChartColourSection(chart);
    if (!ini.SectionExists(section))
        return false;
    ChartColours c = CurrentChartColours(chart);
    // The axis lines have no "present colour" default: a missing key is 0.
    c.LeftAxisColor = 0;
    c.BottomAxisColor = 0;
    // Taken after the defaults are set, as each field serves both as the fallback for ReadInteger
    // and as the place for its result.
    auto fields = Fields(c);
    for (int i = 0; i < 8; ++i)
        *fields[size_t(i)] = ini.ReadInteger(section, QString::fromLatin1(kKeys[i]), *fields[size_t(i)]);
    ApplyChartColours(chart, c);
    ColourAxisLabels(c, labelA, labelB);
    return true;
}

bool LoadChartColors(ChartModel& chart, QLabel* labelA, QLabel* labelB)
{
    const IniFile ini(ScreenIniPath());
    return LoadChartColors(chart, ini, labelA, labelB);
}

bool SaveChartColors(const ChartModel& chart, IniFile& ini)
{
    const QString section = ChartColourSection(chart);
    ChartColours c = CurrentChartColours(chart);
    auto fields = Fields(c);
    bool ok = true;
    // The write stands to the left of && so that it still runs after an earlier failure; swapping
    // the operands would skip the remaining keys. The result is true only if all eight writes
    // succeed.
    for (int i = 0; i < 8; ++i)
        ok = ini.WriteInteger(section, QString::fromLatin1(kKeys[i]), *fields[size_t(i)]) && ok;
    return ok;
}

// ---- The dialog ----

namespace {

// Reports mouse moves and clicks over the palette picture.
class PaletteLabel : public QLabel {
public:
    // Either handler may be left empty. Positions are in label coordinates, which match palette
    // pixels because the label is fixed to the picture's size.
    std::function<void(QPoint)> moved, clicked;
    using QLabel::QLabel;

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (moved)
            moved(e->position().toPoint());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (clicked && e->button() == Qt::LeftButton)
            clicked(e->position().toPoint());
    }
};

} // namespace

QImage TSetChartF::PaletteImage()
{
    // Hues across, light to dark downwards, a grey column at the right.
    constexpr int w = 44, h = 96;
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QColor c;
            // The last four columns, x 40 to 43, are grey, running from 255 at y = 0 to 0 at y =
            // 95.
            if (x >= w - 4) {
                const int g = 255 - y * 255 / (h - 1);
                c = QColor(g, g, g);
            } else {
                // Dividing by w - 5 = 39 makes the last coloured column reach the full hue: x = 0
                // gives 0, x = 20 gives 184, x = 39 gives 359. Lightness falls from 240 to 20, so
                // the hues never reach pure white or black.
                const int hue = x * 359 / (w - 5);
                const int light = 240 - y * 220 / (h - 1);
                c = QColor::fromHsl(hue, 255, light);
            }
            img.setPixel(x, y, c.rgb());
        }
    }
    return img;
}

TSetChartF::TSetChartF(QWidget* parent) : QDialog(parent), preview_(new ChartModel(this))
{
    setObjectName(QStringLiteral("SetChartF"));
    setWindowTitle(QStringLiteral("Цвета графика"));
    preview_->SetName(QStringLiteral("mChart"));
    // Prepare fetches this series as number 0 and refills it, so it must remain the first one.
    ChartSeries& s = preview_->AddSeries(SeriesKind::Line, Msg(535));
    s.SetColor(bgr::Red);
    preview_->EditLook([](ChartLook& l) {
        l.legend.visible = true;
        l.legend.position = LegendPosition::Top;
        l.gradient.visible = true;
    });
    preview_->EditAxis(AxisId::Left, [](AxisSettings& a) { a.title = Msg(536); });
    preview_->EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.title = Msg(537);
        a.dateTime = true;
        a.labelFormat = QStringLiteral("dd.mm");
    });

    mChart = new ChartView(preview_, this);
    mChart->setObjectName(QStringLiteral("mChart"));
    mChart->setMinimumSize(360, 220);
    // A click on the left or bottom axis recolours its labels and ticks through the chooseColour
    // callback, keeping the line colour. The right axis is ignored, and an empty answer changes
    // nothing.
    connect(mChart, &ChartView::axisClicked, this, [this](AxisId axis) {
        if (axis == AxisId::Right || !chooseColour)
            return;
        if (auto c = chooseColour(preview_->Axis(axis).labelColor))
            SetAxisColors(*preview_, axis, *c, preview_->Axis(axis).lineColor);
    });

    auto* group = new QGroupBox(QStringLiteral("Цвета"), this);
    auto* grid = new QGridLayout(group);
    const char* names[TargetCount] = {"BitBtn1", "BitBtn3", "BitBtn5", "BitBtn6",
                                      "BitBtn2", "BitBtn7", "BitBtn8", "BitBtn9"};
    for (int i = 0; i < TargetCount; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kChartColourTargetCaptions[size_t(i)]), group);
        b->setObjectName(QString::fromLatin1(names[i]));
        // The index is captured by value, so each button keeps its own target after the loop ends.
        connect(b, &QPushButton::clicked, this, [this, i] { PressTarget(i); });
        grid->addWidget(b, i / 2, i % 2);
        buttons_[size_t(i)] = b;
    }

    auto* palette = new PaletteLabel(this);
    Image1 = palette;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap::fromImage(PaletteImage()));
    Image1->setFixedSize(44, 96);
    // Without tracking, Qt reports moves only while a button is held, and the hover display would
    // not follow the pointer.
    Image1->setMouseTracking(true);
    const QImage img = PaletteImage();
    // Holds its own copy of the image, so it stays valid after the constructor returns. The bounds
    // test matters during a drag, when Qt keeps sending positions outside the label; those yield
    // no colour and are ignored.
    auto colourAt = [img](QPoint p) -> std::optional<int32_t> {
        if (!img.rect().contains(p))
            return std::nullopt;
        return ChartBgr(QColor(img.pixel(p)));
    };
    palette->moved = [this, colourAt](QPoint p) {
        if (auto c = colourAt(p))
            HoverColour(*c);
    };
    palette->clicked = [this, colourAt](QPoint p) {
        if (auto c = colourAt(p))
            PickColour(*c);
    };
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image3 = new QLabel(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    for (QLabel* l : {Image2, Image3}) {
        l->setFixedSize(32, 32);
        // ShowSwatch sets only the palette's Window colour, which a plain label does not paint
        // unless its background is filled.
        l->setAutoFillBackground(true);
    }
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    auto* swatches = new QVBoxLayout;
    swatches->addWidget(Image2);
    swatches->addWidget(Image3);
    swatches->addWidget(Label1);
    swatches->addStretch();
    auto* side = new QHBoxLayout;
    side->addWidget(Image1);
    side->addLayout(swatches);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(group);
    right->addLayout(side);
    right->addWidget(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(mChart, 1);
    top->addLayout(right);
    TranslateForm(this, objectName());
}

TSetChartF::~TSetChartF() = default;

// The gradient pair is crossed: the top button stands for EndColor and the bottom one for
// StartColor. SetTargetColour must use the same mapping, or a button would show one colour and
// change another.
int32_t TSetChartF::TargetColour(int target) const
{
    const ChartColours c = CurrentChartColours(*preview_);
    switch (target) {
    case GradientTop: return c.EndColor;
    case GradientBottom: return c.StartColor;
    case LeftFont: return c.LeftAxis;
    case BottomFont: return c.BottomAxis;
    case LeftAxisLine: return c.LeftAxisColor;
    case BottomAxisLine: return c.BottomAxisColor;
    case LegendBack: return c.LegendColor;
    case LegendText: return c.LegendFont;
    default: return 0;
    }
}

// Reads all eight colours, replaces one and applies the whole set again. An unknown target returns
// before anything is applied.
void TSetChartF::SetTargetColour(int target, int32_t colour)
{
    ChartColours c = CurrentChartColours(*preview_);
    switch (target) {
    case GradientTop: c.EndColor = colour; break;
    case GradientBottom: c.StartColor = colour; break;
    case LeftFont: c.LeftAxis = colour; break;
    case BottomFont: c.BottomAxis = colour; break;
    case LeftAxisLine: c.LeftAxisColor = colour; break;
    case BottomAxisLine: c.BottomAxisColor = colour; break;
    case LegendBack: c.LegendColor = colour; break;
    case LegendText: c.LegendFont = colour; break;
    default: return;
    }
    ApplyChartColours(*preview_, c);
}

void TSetChartF::ShowSwatch(QLabel* label, int32_t colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, ChartColor(colour));
    label->setPalette(pal);
}

void TSetChartF::Prepare(const ChartModel& chart)
{
    ApplyChartColours(*preview_, CurrentChartColours(chart));
    ChartSeries* s = preview_->SeriesAt(0);
    s->Clear();
    QRandomGenerator* rnd = QRandomGenerator::global();
    const TDateTime now = Clock::Now();
    // Sample points for the preview, with x kept in ascending order: bounded(20) gives 0 to 19, so
    // the first lies 20 to 39 before now, the second 0 to 19 before, the third at now. Heights are
    // 0 to 99.
    s->AddXY(now - 20 - rnd->bounded(20), rnd->bounded(100));
    s->AddXY(now - rnd->bounded(20), rnd->bounded(100));
    s->AddXY(now, rnd->bounded(100));
    // Must be cleared before PressTarget, which would otherwise paint the top gradient instead of
    // just selecting and showing it.
    selectedColor_ = 0;
    PressTarget(GradientTop);
}

// Works in two modes. With a nonzero selectedColor_ it paints the target in the preview; with zero
// it only shows the target's present colour. Both remember the target for the next palette click,
// while an index out of range changes nothing.
void TSetChartF::PressTarget(int target)
{
    if (target < 0 || target >= TargetCount)
        return;
    if (selectedColor_ != 0)
        SetTargetColour(target, selectedColor_);
    else {
        shownColour_ = TargetColour(target);
        ShowSwatch(Image3, shownColour_);
    }
    lastTarget_ = target;
}

// Paints the target chosen last. The colour is held in selectedColor_ only for the PressTarget
// call and then cleared, so a later button click selects a target rather than painting it too.
void TSetChartF::PickColour(int32_t colour)
{
    selectedColor_ = colour;
    shownColour_ = colour;
    ShowSwatch(Image3, colour);
    PressTarget(lastTarget_);
    selectedColor_ = 0;
}

void TSetChartF::HoverColour(int32_t colour)
{
    ShowSwatch(Image2, colour);
    // Six hex digits padded with zeros, in the chart's own integer form: 255 appears as "$0000ff".
    Label1->setText(QStringLiteral("$%1").arg(uint32_t(colour) & 0xFFFFFFFFu, 6, 16, QLatin1Char('0')));
}

QString TSetChartF::HexText() const { return Label1->text(); }

void TSetChartF::ApplyTo(ChartModel& chart, IniFile& ini, QLabel* labelA, QLabel* labelB)
{
    const ChartColours c = CurrentChartColours(*preview_);
    // Has to precede SaveChartColors, which reads the colours back from this chart and uses its
    // tag and name for the section.
    ApplyChartColours(chart, c);
    ColourAxisLabels(c, labelA, labelB);
    SaveChartColors(chart, ini);
}

// Cancelling returns false with chart, labels and ini file unchanged, since all edits so far went
// to the preview. The ini file is opened only after acceptance, and Save follows because ApplyTo
// does not call it.
bool TSetChartF::EditChart(ChartModel& chart, QLabel* labelA, QLabel* labelB)
{
    Prepare(chart);
    if (exec() != QDialog::Accepted)
        return false;
    IniFile ini(ScreenIniPath());
    ApplyTo(chart, ini, labelA, labelB);
    ini.Save();
    return true;
}

} // namespace vz
