// The chart view on the offscreen platform: what lands on the pixels, the
// layout queries, cross lines, the mouse, and output to images and PDF.
#include "platform/chart/chart_view.h"
#include "platform/text/datetime.h"

#include <QChartView>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace vz;

namespace {

// A pixel of exactly this colour within `radius` of p.
bool ColorNear(const QImage& img, QPointF p, const QColor& c, int radius = 2)
{
    const int cx = int(std::lround(p.x())), cy = int(std::lround(p.y()));
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (img.rect().contains(x, y) && QColor(img.pixel(x, y)).rgb() == c.rgb())
                return true;
        }
    }
    return false;
}

int CountColor(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += QColor(img.pixel(x, y)).rgb() == c.rgb();
    return n;
}

const QColor kRed = ChartColor(bgr::Red);
const QColor kBlue = ChartColor(bgr::Blue);
const QColor kLime = ChartColor(bgr::Lime);

// A view of its own size with fixed axes 0..10 on both ends, so pixels can
// be predicted.
struct Fixture {
    ChartModel model;
    std::unique_ptr<ChartView> view;
    explicit Fixture(QSize size = {500, 400})
    {
        model.SetAxisRange(AxisId::Bottom, 0, 10);
        model.SetAxisRange(AxisId::Left, 0, 10);
        // The legend's colour boxes would count as series pixels.
        model.EditLook([](ChartLook& l) { l.legend.visible = false; });
        view = std::make_unique<ChartView>(&model);
        view->resize(size);
    }
    ChartSeries& Line(int32_t color = bgr::Red, int width = 3)
    {
        ChartSeries& s = model.AddSeries(SeriesKind::Line);
        s.SetColor(color);
        s.SetPenWidth(width);
        return s;
    }
    QImage Image()
    {
        view->Sync();
        return view->RenderImage();
    }
    QPointF At(double x, double y, AxisId axis = AxisId::Left) const
    {
        return {view->PixelX(x), view->PixelY(axis, y)};
    }
};

void SendMouse(ChartView& view, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QWidget* target = view.findChild<QChartView*>()->viewport();
    QMouseEvent ev(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &ev);
}

void Drag(ChartView& view, QPointF from, QPointF to, Qt::MouseButton button)
{
    SendMouse(view, QEvent::MouseButtonPress, from, button, button);
    SendMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    SendMouse(view, QEvent::MouseMove, to, Qt::NoButton, button);
    SendMouse(view, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

void Click(ChartView& view, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(view, QEvent::MouseButtonPress, at, button, button);
    SendMouse(view, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

} // namespace

// ---- Pixels ----

TEST(ChartViewPixels, LineLiesWhereTheScalesSay)
{
    Fixture f;
    ChartSeries& s = f.Line();
    s.Assign({0, 10}, {2, 8});
    const QImage img = f.Image();
    for (double x = 1; x <= 9; x += 1)
        EXPECT_TRUE(ColorNear(img, f.At(x, 2 + 0.6 * x), kRed)) << x;
    EXPECT_FALSE(ColorNear(img, f.At(5, 2), kRed));
    EXPECT_FALSE(ColorNear(img, f.At(5, 8), kRed));
    // Nothing of it outside the plot.
    const QRectF plot = f.view->PlotArea();
    EXPECT_FALSE(ColorNear(img, QPointF(plot.left() - 8, plot.center().y()), kRed));
}

TEST(ChartViewPixels, StairsHoldEachValueUntilTheNextPoint)
{
    Fixture f;
    ChartSeries& s = f.Line();
    s.Assign({0, 5, 10}, {2, 8, 8});
    QImage img = f.Image();
    EXPECT_FALSE(ColorNear(img, f.At(2.5, 2), kRed)); // straight: the line is higher
    s.SetStairs(true);
    img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(2.5, 2), kRed));
    EXPECT_TRUE(ColorNear(img, f.At(5, 5), kRed)); // the riser
    EXPECT_TRUE(ColorNear(img, f.At(7.5, 8), kRed));
    EXPECT_FALSE(ColorNear(img, f.At(2.5, 5), kRed));
}

TEST(ChartViewPixels, RightAxisSeriesUsesTheRightScale)
{
    Fixture f;
    f.Line(bgr::Red).Assign({0, 10}, {1, 1});
    ChartSeries& r = f.Line(bgr::Blue);
    r.SetAxis(VertAxis::Right);
    r.Assign({0, 10}, {500, 500});
    f.model.SetAxisRange(AxisId::Right, 0, 1000);
    f.model.EditAxis(AxisId::Right, [](AxisSettings& a) {
        a.startPercent = 10; // from 10 % to 90 % of the height
        a.endPercent = 90;
    });
    const QImage img = f.Image();
    const double y = f.view->PixelY(AxisId::Right, 500);
    EXPECT_NEAR(y, f.view->PlotArea().center().y(), 1);
    EXPECT_TRUE(ColorNear(img, QPointF(f.view->PixelX(5), y), kBlue));
    EXPECT_TRUE(ColorNear(img, f.At(5, 1), kRed));
    EXPECT_NEAR(f.view->PixelY(AxisId::Right, 1000), f.view->PlotArea().top() + 0.1 * f.view->PlotArea().height(), 1);
    // Both axes show their labels.
    EXPECT_FALSE(f.view->Ticks(AxisId::Right).empty());
    EXPECT_EQ(f.view->Ticks(AxisId::Right).back().label, "1000");
}

TEST(ChartViewPixels, InactiveSeriesIsNotDrawn)
{
    Fixture f;
    ChartSeries& s = f.Line();
    s.Assign({0, 10}, {5, 5});
    EXPECT_GT(CountColor(f.Image(), kRed), 100);
    s.SetActive(false);
    EXPECT_EQ(CountColor(f.Image(), kRed), 0);
    s.SetActive(true);
    EXPECT_GT(CountColor(f.Image(), kRed), 100);
}

TEST(ChartViewPixels, AppendedPointsAreDrawn)
{
    for (bool stairs : {false, true}) {
        Fixture f;
        ChartSeries& s = f.Line();
        s.SetStairs(stairs);
        s.Assign({0, 5}, {5, 5});
        QImage img = f.Image();
        EXPECT_FALSE(ColorNear(img, f.At(8, 7), kRed)) << stairs;
        s.AddXY(6, 7);
        s.AddXY(10, 7);
        img = f.Image();
        EXPECT_TRUE(ColorNear(img, f.At(8, 7), kRed)) << stairs;
        EXPECT_TRUE(ColorNear(img, f.At(2, 5), kRed)) << stairs;
        // A point put before the others and a changed value redraw the
        // whole line: (0, 5) (5, 1) (6, 7) ...
        s.AddXY(-1, 9);
        s.SetY(2, 1);
        img = f.Image();
        EXPECT_EQ(ColorNear(img, f.At(2.5, 5), kRed), stairs) << stairs;
    }
}

TEST(ChartViewPixels, LongLinesKeepTheirSpikes)
{
    // 50000 points in a window of a few hundred pixels: the view hands Qt a
    // thinned line, and a one-point spike and dip must still show.
    Fixture f;
    ChartSeries& s = f.Line(bgr::Red, 1);
    const int n = 50000;
    std::vector<double> xs(n), ys(n, 3.0);
    for (int i = 0; i < n; ++i)
        xs[size_t(i)] = 10.0 * i / (n - 1);
    ys[size_t(n / 2 + 7)] = 9;
    ys[size_t(n / 4 + 3)] = 1;
    s.Assign(xs, ys);
    QImage img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(xs[size_t(n / 2 + 7)], 9), kRed));
    EXPECT_TRUE(ColorNear(img, f.At(xs[size_t(n / 4 + 3)], 1), kRed));
    EXPECT_TRUE(ColorNear(img, f.At(8, 3), kRed));
    // Zoomed in, the window is thinned again for its new scale.
    f.model.SetAxisRange(AxisId::Bottom, 4.9, 5.1);
    img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(xs[size_t(n / 2 + 7)], 9), kRed));
    EXPECT_TRUE(ColorNear(img, f.At(5.05, 3), kRed));
}

TEST(ChartViewPixels, LiveAppendsToALongLineDrawAsTheWholeLine)
{
    // A long line that grows point by point, redrawn after each step, ends
    // up drawn as the same line handed over at once; spikes among the new
    // points show.
    const int n = 40000, added = 600;
    std::vector<double> xs(n + added), ys(n + added);
    for (int i = 0; i < n + added; ++i) {
        xs[size_t(i)] = 9.0 * i / (n + added);
        ys[size_t(i)] = 3 + (i % 5) * 0.1;
    }
    ys[size_t(n + 100)] = 9; // a spike and a dip among the appended points
    ys[size_t(n + 301)] = 1;
    for (bool stairs : {false, true}) {
        Fixture live;
        ChartSeries& s = live.Line(bgr::Red, 1);
        s.SetStairs(stairs);
        s.Assign({xs.begin(), xs.begin() + n}, {ys.begin(), ys.begin() + n});
        live.Image();
        for (int i = n; i < n + added; ++i) {
            s.AddXY(xs[size_t(i)], ys[size_t(i)]);
            if (i % 50 == 0)
                live.Image();
        }
        const QImage grown = live.Image();
        EXPECT_TRUE(ColorNear(grown, live.At(xs[size_t(n + 100)], 9), kRed)) << stairs;
        EXPECT_TRUE(ColorNear(grown, live.At(xs[size_t(n + 301)], 1), kRed)) << stairs;

        Fixture once;
        ChartSeries& t = once.Line(bgr::Red, 1);
        t.SetStairs(stairs);
        t.Assign(xs, ys);
        EXPECT_TRUE(grown == once.Image()) << stairs;

        // Scrolled back, the line is thinned again for the new window.
        live.model.SetAxisRange(AxisId::Bottom, 8.5, 9);
        once.model.SetAxisRange(AxisId::Bottom, 8.5, 9);
        EXPECT_TRUE(live.Image() == once.Image()) << stairs;
    }
}

TEST(ChartViewPixels, ALiveLineKeepsItsThinningWhenThePlotNarrows)
{
    // A long line growing point by point in a plot that narrows a little,
    // as the labels of a live axis make it do, keeps the pixel columns it
    // was thinned in: it draws as the same line handed over at once to the
    // wider plot and narrowed then, and the spikes among the new points
    // show. A plot that widens, or narrows more, thins the line again for
    // its new columns.
    const int n = 40000, added = 300;
    std::vector<double> xs(n + added), ys(n + added);
    for (int i = 0; i < n + added; ++i) {
        xs[size_t(i)] = 9.0 * i / (n + added);
        ys[size_t(i)] = 3 + (i % 5) * 0.1 + 2 * std::sin(i / 900.0);
    }
    ys[size_t(n + 100)] = 9;
    ys[size_t(n + 201)] = 0.5;
    for (bool stairs : {false, true}) {
        for (int change : {-3, -9, -30, 6}) {
            Fixture live;
            ChartSeries& s = live.Line(bgr::Red, 1);
            s.SetStairs(stairs);
            s.Assign({xs.begin(), xs.begin() + n}, {ys.begin(), ys.begin() + n});
            live.Image();
            live.view->resize(500 + change, 400);
            for (int i = n; i < n + added; ++i) {
                s.AddXY(xs[size_t(i)], ys[size_t(i)]);
                if (i % 50 == 0)
                    live.Image();
            }
            const QImage grown = live.Image();
            EXPECT_TRUE(ColorNear(grown, live.At(xs[size_t(n + 100)], 9), kRed)) << stairs << change;
            EXPECT_TRUE(ColorNear(grown, live.At(xs[size_t(n + 201)], 0.5), kRed)) << stairs << change;

            // Handed over at once before the change of width, and after it.
            Fixture before, after(QSize(500 + change, 400));
            for (Fixture* f : {&before, &after}) {
                ChartSeries& t = f->Line(bgr::Red, 1);
                t.SetStairs(stairs);
                t.Assign(xs, ys);
                f->Image();
            }
            before.view->resize(500 + change, 400);
            const bool kept = change < 0 && change >= -500 / 50;
            EXPECT_TRUE(grown == (kept ? before : after).Image()) << stairs << change;
        }
    }
}

TEST(ChartViewPixels, ShownViewsDrawTheLineTheyWereLastGiven)
{
    // A shown view draws a line that grows point by point, the picture taken
    // as it stands after each sync, as a shown view given the same points
    // draws it (in a fixed window: as one given the whole line at once),
    // with a window that follows the newest point and with a fixed one. A
    // view hidden while the line grew draws it once shown as a shown view
    // given those points in one go. The new points are drawn.
    struct Case {
        const char* name;
        bool fixed; // a fixed window over the whole line
    };
    const Case cases[] = {{"window follows", false}, {"fixed window", true}};
    const int n = 3000, added = 40;
    std::vector<double> xs(n + added), ys(n + added);
    for (int i = 0; i < n + added; ++i) {
        xs[size_t(i)] = 45000 + i / 4000.0;
        ys[size_t(i)] = 3 + (i % 7) * 0.5 + (i >= n ? (i - n) % 3 * 2 : 0);
    }
    auto picture = [](ChartView& view) {
        view.Sync();
        return view.grab().toImage();
    };
    for (const Case& c : cases) {
        struct Shown {
            ChartModel model;
            ChartSeries* line = nullptr;
            ChartView view{&model};
        };
        auto make = [&](Shown& v, int points) {
            if (c.fixed)
                v.model.SetAxisRange(AxisId::Bottom, xs.front(), xs.back());
            v.model.SetAxisRange(AxisId::Left, 0, 10);
            v.model.EditLook([](ChartLook& l) { l.legend.visible = false; });
            v.line = &v.model.AddSeries(SeriesKind::Line);
            v.line->SetColor(bgr::Red);
            v.line->SetStairs(true);
            v.line->Assign({xs.begin(), xs.begin() + points}, {ys.begin(), ys.begin() + points});
            v.view.resize(500, 400);
            v.view.show();
            picture(v.view);
        };
        Shown live, twin, once;
        make(live, n);
        make(twin, n);
        make(once, n);
        for (int i = n; i < n + added; ++i) {
            live.line->AddXY(xs[size_t(i)], ys[size_t(i)]);
            twin.line->AddXY(xs[size_t(i)], ys[size_t(i)]);
            if (i == n + added / 2)
                live.view.hide();
            if (i == n + added - 1) {
                // Shown again, it draws at once what it was given meanwhile.
                live.view.show();
                ASSERT_TRUE(live.view.grab().toImage() == picture(twin.view)) << c.name << ", shown again";
            }
            const QImage grown = picture(live.view);
            if (!live.view.isVisible())
                continue; // the twin takes these points in one go
            ASSERT_TRUE(grown == picture(twin.view)) << c.name << ", point " << i;
            if (c.fixed) {
                once.line->Assign({xs.begin(), xs.begin() + i + 1}, {ys.begin(), ys.begin() + i + 1});
                ASSERT_TRUE(grown == picture(once.view)) << c.name << ", point " << i;
            }
        }
        // The new points rise above the line's first values: they are drawn.
        const QImage last = picture(live.view);
        const int above = int(live.view.PixelY(AxisId::Left, 6.5));
        EXPECT_GT(CountColor(last.copy(0, 0, last.width(), above), kRed), 20) << c.name;
    }
}

TEST(ChartViewPixels, GanttAndBarSeriesInTheirColours)
{
    Fixture f;
    ChartSeries& g = f.model.AddSeries(SeriesKind::Gantt);
    g.EditLook([](SeriesLook& l) {
        l.colorEachPoint = true;
        l.barHeight = 12;
    });
    g.AddBar(2, 4, 5, "bar", bgr::Lime);
    ChartSeries& b = f.model.AddSeries(SeriesKind::Bar);
    b.SetColor(bgr::Blue);
    b.AddXY(7, 6);
    const QImage img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(3, 5), kLime, 0));
    EXPECT_TRUE(ColorNear(img, f.At(3, 5) + QPointF(0, 5), kLime, 0));
    EXPECT_FALSE(ColorNear(img, f.At(3, 5) + QPointF(0, 9), kLime, 0));
    EXPECT_FALSE(ColorNear(img, f.At(5, 5), kLime));
    EXPECT_TRUE(ColorNear(img, f.At(7, 3), kBlue, 0));
    EXPECT_TRUE(ColorNear(img, f.At(7, 5.5), kBlue, 0));
    EXPECT_FALSE(ColorNear(img, f.At(7, 7), kBlue));

    // The bar under a point of the view.
    EXPECT_EQ(f.view->GanttBarAt(0, f.At(3, 5)), 0);
    EXPECT_EQ(f.view->GanttBarAt(0, f.At(3, 5) + QPointF(0, 20)), -1);
    EXPECT_EQ(f.view->GanttBarAt(0, f.At(6, 5)), -1);
    EXPECT_EQ(f.view->GanttBarAt(1, f.At(3, 5)), -1); // not a Gantt series
    EXPECT_EQ(f.view->GanttBarAt(9, f.At(3, 5)), -1);
}

// A Windows system colour (the high byte set) is the colour it names on the
// desktop, never its index read as red.
TEST(ChartViewPixels, SystemColoursPaintTheColourTheyName)
{
    const struct {
        int32_t colour;
        QColor shown;
    } cases[] = {
        {int32_t(0xFF00000F), QColor(0xF0, 0xF0, 0xF0)}, // button face
        {int32_t(0xFF000005), QColor(0xFF, 0xFF, 0xFF)}, // window
        {int32_t(0xFF00000D), QColor(0x00, 0x78, 0xD7)}, // highlight
        {int32_t(0xFF000018), QColor(0xFF, 0xFF, 0xE1)}, // tooltip background
        {int32_t(0xFF000008), QColor(0, 0, 0)},          // window text
        {int32_t(0xFF0000FE), QColor(0, 0, 0)},          // no such system colour
        {0x00000F, QColor(0x0F, 0, 0)},                  // a plain colour stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartColor(c.colour), c.shown) << std::hex << c.colour;

    Fixture f;
    ChartSeries& g = f.model.AddSeries(SeriesKind::Gantt);
    g.EditLook([](SeriesLook& l) {
        l.colorEachPoint = true;
        l.barHeight = 12;
    });
    g.AddBar(2, 4, 5, "bar", int32_t(0xFF00000F));
    EXPECT_TRUE(ColorNear(f.Image(), f.At(3, 5), QColor(0xF0, 0xF0, 0xF0), 0));
}

TEST(ChartViewPixels, TicksTakeTheirOwnColourOrTheLabels)
{
    const QColor fuchsia = ChartColor(bgr::Fuchsia);
    const QColor yellow = ChartColor(bgr::Yellow);
    struct Case {
        int32_t tickColor;
        QColor tick;
    } cases[] = {{bgr::Yellow, yellow}, {kChartKeepColor, fuchsia}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick.name().toStdString());
        Fixture f;
        f.model.EditAxis(AxisId::Bottom, [&](AxisSettings& a) {
            a.labelColor = bgr::Fuchsia;
            a.lineColor = bgr::Yellow;
            a.tickColor = c.tickColor;
            a.tickLength = 6;
            a.gridVisible = false;
        });
        const QImage img = f.Image();
        const QRectF plot = f.view->PlotArea();
        const auto& ticks = f.view->Ticks(AxisId::Bottom);
        ASSERT_GE(ticks.size(), 2u);
        for (const AxisTick& t : ticks)
            EXPECT_TRUE(ColorNear(img, QPointF(f.view->PixelX(t.value), plot.bottom() + 3), c.tick, 1))
                << t.label.toStdString();
        // The labels below the ticks stay in the label colour.
        int labelPixels = 0, tickColoured = 0;
        for (int y = int(plot.bottom()) + 8; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = QColor(img.pixel(x, y)).rgb();
                labelPixels += px == fuchsia.rgb();
                tickColoured += px == yellow.rgb();
            }
        }
        EXPECT_GT(labelPixels, 0);
        EXPECT_EQ(tickColoured, 0);
    }
}

TEST(ChartViewPixels, PointSeriesColoursEachPoint)
{
    Fixture f;
    ChartSeries& p = f.model.AddSeries(SeriesKind::Point);
    p.SetColor(bgr::Red);
    p.EditLook([](SeriesLook& l) {
        l.pointer = PointerStyle::Diamond;
        l.pointerSize = 10;
    });
    p.AddXY(3, 3, {}, bgr::Blue);
    p.AddXY(6, 6, {}, bgr::Lime);
    QImage img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(3, 3), kRed));
    EXPECT_TRUE(ColorNear(img, f.At(6, 6), kRed));
    p.EditLook([](SeriesLook& l) { l.colorEachPoint = true; });
    img = f.Image();
    EXPECT_TRUE(ColorNear(img, f.At(3, 3), kBlue));
    EXPECT_TRUE(ColorNear(img, f.At(6, 6), kLime));
    EXPECT_FALSE(ColorNear(img, f.At(3, 3), kRed));
}

TEST(ChartViewPixels, PieSlicesShowTheirColours)
{
    ChartView view;
    view.resize(300, 300);
    ChartSeries& pie = view.Model().AddSeries(SeriesKind::Pie);
    pie.AddXY(0, 3, "a", bgr::Red);
    pie.AddXY(1, 1, "b", bgr::Blue);
    const QImage img = view.RenderImage();
    const int red = CountColor(img, kRed), blue = CountColor(img, kBlue);
    EXPECT_GT(blue, 100);
    EXPECT_GT(red, 2 * blue); // three times the share, less the borders
}

TEST(ChartViewPixels, PanelFillsTheViewAfterResizes)
{
    ChartView view; // made at its own default size
    view.Model().EditLook([](ChartLook& l) { l.color = bgr::Teal; });
    view.Model().AddSeries(SeriesKind::Line).Assign({0, 1}, {0, 1});
    const QColor teal = ChartColor(bgr::Teal);
    for (QSize size : {QSize(900, 300), QSize(300, 200), QSize(1000, 700)}) {
        view.resize(size);
        const QImage img = view.RenderImage();
        EXPECT_EQ(QColor(img.pixel(size.width() - 2, 2)).rgb(), teal.rgb()) << size.width();
        EXPECT_EQ(QColor(img.pixel(2, size.height() - 2)).rgb(), teal.rgb()) << size.width();
    }
}

TEST(ChartViewPixels, PrintColoursWhitenTheBackground)
{
    Fixture f;
    f.model.EditLook([](ChartLook& l) {
        l.gradient.visible = true;
        l.gradient.startColor = bgr::Navy;
        l.gradient.endColor = bgr::Navy;
    });
    f.Line().Assign({0, 10}, {5, 5});
    const QImage screen = f.Image();
    EXPECT_EQ(QColor(screen.pixel(1, 1)).rgb(), ChartColor(bgr::Navy).rgb());
    QImage paper(f.view->size(), QImage::Format_ARGB32_Premultiplied);
    paper.fill(Qt::black);
    QPainter p(&paper);
    f.view->Render(p, QRectF(QPointF(0, 0), QSizeF(paper.size())), true);
    p.end();
    EXPECT_EQ(QColor(paper.pixel(1, 1)).rgb(), QColor(Qt::white).rgb());
    EXPECT_TRUE(ColorNear(paper, f.At(5, 5), kRed));
    // The view keeps its own colours.
    EXPECT_EQ(QColor(f.view->RenderImage().pixel(1, 1)).rgb(), ChartColor(bgr::Navy).rgb());
}

// ---- Layout ----

TEST(ChartViewLayout, DateAxisLabelsComeFromFormatDateTime)
{
    Fixture f({800, 300});
    const TDateTime day = EncodeDate(2024, 6, 15);
    f.model.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = "h:nn";
        a.increment = 1.0 / 24;
    });
    f.model.SetAxisRange(AxisId::Bottom, day, day + 1);
    f.Line().Assign({day, day + 1}, {1, 2});
    f.view->Sync();
    const auto& ticks = f.view->Ticks(AxisId::Bottom);
    ASSERT_GE(ticks.size(), 3u);
    for (const AxisTick& t : ticks) {
        EXPECT_EQ(t.label, FormatDateTime("h:nn", t.value));
        EXPECT_NEAR(std::fmod(t.value * 24, 1.0), 0, 1e-6); // on whole hours
    }
    EXPECT_EQ(ticks.front().label, "0:00");
    EXPECT_NEAR(f.view->PixelX(ticks.front().value), f.view->PlotArea().left(), 0.5);
    // The XAt / PixelX pair agrees.
    const double x = f.view->XAt(300);
    EXPECT_NEAR(f.view->PixelX(x), 300, 1e-6);
}

TEST(ChartViewLayout, PartsOfTheView)
{
    Fixture f;
    ChartSeries& a = f.Line();
    a.SetTitle("first");
    a.Assign({0, 10}, {1, 1});
    ChartSeries& b = f.Line(bgr::Blue);
    b.SetTitle("second");
    b.SetAxis(VertAxis::Right);
    b.Assign({0, 10}, {1, 1});
    // A series without a title has no entry.
    f.Line(bgr::Lime).Assign({0, 10}, {2, 2});
    f.model.EditLook([](ChartLook& l) { l.legend.visible = true; });
    f.view->Sync();
    const QRectF plot = f.view->PlotArea();
    EXPECT_EQ(f.view->PartAt(plot.center()), ChartPart::Plot);
    EXPECT_EQ(f.view->PartAt(QPointF(plot.left() - 5, plot.center().y())), ChartPart::LeftAxis);
    EXPECT_EQ(f.view->PartAt(QPointF(plot.right() + 5, plot.center().y())), ChartPart::RightAxis);
    EXPECT_EQ(f.view->PartAt(QPointF(plot.center().x(), plot.bottom() + 5)), ChartPart::BottomAxis);
    // The legend at the top names both series.
    bool seen[2] = {false, false};
    for (int x = 0; x < f.view->width(); ++x) {
        for (int y = 0; y < plot.top(); ++y) {
            const int e = f.view->LegendEntryAt(QPointF(x, y));
            if (e >= 0) {
                ASSERT_LT(e, 2);
                seen[e] = true;
                EXPECT_EQ(f.view->PartAt(QPointF(x, y)), ChartPart::Legend);
            }
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    f.model.EditLook([](ChartLook& l) { l.legend.visible = false; });
    f.view->Sync();
    EXPECT_LT(f.view->PlotArea().top(), plot.top());
    for (int y = 0; y < f.view->height(); y += 3)
        EXPECT_NE(f.view->PartAt(QPointF(f.view->width() / 2.0, y)), ChartPart::Legend);
}

TEST(ChartViewLayout, LegendOfValuesListsThePoints)
{
    ChartView view;
    view.resize(400, 300);
    ChartSeries& p = view.Model().AddSeries(SeriesKind::Point);
    p.AddXY(15, 40, "cold");
    p.AddXY(25, 80, "warm");
    view.Model().EditLook([](ChartLook& l) { l.legend.style = LegendStyle::Values; });
    view.Sync();
    std::set<int> entries;
    for (int x = 0; x < view.width(); ++x)
        for (int y = 0; y < view.PlotArea().top(); ++y)
            if (int e = view.LegendEntryAt(QPointF(x, y)); e >= 0)
                entries.insert(e);
    EXPECT_EQ(entries, (std::set<int>{0, 1}));
}

TEST(ChartViewLayout, View3DMovesTheBackWall)
{
    Fixture f;
    f.Line().Assign({0, 10}, {5, 5});
    f.view->Sync();
    const QRectF flat = f.view->PlotArea();
    EXPECT_EQ(f.view->Offset3D(), QPointF(0, 0));
    f.model.SetDepth3D(15);
    f.view->Sync();
    const QPointF off = f.view->Offset3D();
    EXPECT_GT(off.x(), 0);
    EXPECT_NEAR(f.view->PlotArea().width(), flat.width() - off.x(), 1e-6);
    EXPECT_NEAR(f.view->PlotArea().top(), flat.top() + off.y(), 1e-6);
    EXPECT_TRUE(ColorNear(f.view->RenderImage(), f.At(5, 5), kRed));
    f.model.SetDepth3D(1);
    f.view->Sync();
    EXPECT_EQ(f.view->Offset3D(), QPointF(0, 0));
}

TEST(ChartViewLayout, RenderingAtAnotherSizeKeepsTheViewsLayout)
{
    Fixture f;
    f.Line().Assign({0, 10}, {5, 5});
    f.view->Sync();
    const QRectF plot = f.view->PlotArea();
    const QImage big = f.view->RenderImage(QSize(1000, 800));
    EXPECT_EQ(big.size(), QSize(1000, 800));
    EXPECT_EQ(f.view->PlotArea(), plot);
    EXPECT_GT(CountColor(big, kRed), CountColor(f.view->RenderImage(), kRed));
}

TEST(ChartViewLayout, ChangesAreAppliedOnTheEventLoop)
{
    Fixture f;
    QSignalSpy drawn(f.view.get(), &ChartView::afterDraw);
    ChartSeries& s = f.Line();
    s.AddXY(0, 5);
    s.AddXY(10, 5);
    EXPECT_EQ(drawn.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.count(), 1); // both changes in one go
    EXPECT_TRUE(ColorNear(f.view->RenderImage(), f.At(5, 5), kRed));
}

TEST(ChartViewLayout, ModelGoneFirstLeavesAnEmptyView)
{
    auto model = std::make_unique<ChartModel>();
    model->AddSeries(SeriesKind::Line).Assign({0, 1}, {0, 1});
    ChartView view(model.get());
    view.Sync();
    model.reset();
    view.Sync();
    EXPECT_EQ(view.Model().SeriesCount(), 0);
    EXPECT_FALSE(view.RenderImage(QSize(100, 100)).isNull());
}

// ---- Cross lines ----

TEST(ChartViewCross, DrawingTwiceTakesTheLinesAway)
{
    Fixture f;
    f.Line().Assign({0, 10}, {5, 5});
    f.view->Sync();
    f.view->SetCrossLinePen(bgr::Yellow, Qt::SolidLine);
    const QImage base = f.view->RenderImage();
    const QPointF c = f.At(3, 7);
    f.view->DrawCrossLines(int(c.x()), int(c.y()));
    QImage crossed = f.view->RenderImage();
    EXPECT_NE(crossed, base);
    const QRectF plot = f.view->PlotArea();
    // The vertical line spans the plot; the horizontal one crosses it.
    EXPECT_NE(crossed.pixel(int(c.x()), int(plot.top() + 3)), base.pixel(int(c.x()), int(plot.top() + 3)));
    EXPECT_NE(crossed.pixel(int(plot.right() - 3), int(c.y())), base.pixel(int(plot.right() - 3), int(c.y())));
    f.view->DrawCrossLines(int(c.x()), int(c.y()));
    EXPECT_EQ(f.view->RenderImage(), base);

    // Y 0 draws only the vertical line.
    f.view->DrawCrossLines(int(c.x()), 0);
    crossed = f.view->RenderImage();
    EXPECT_NE(crossed.pixel(int(c.x()), int(plot.center().y())), base.pixel(int(c.x()), int(plot.center().y())));
    EXPECT_EQ(crossed.pixel(int(plot.left() + 10), int(c.y())), base.pixel(int(plot.left() + 10), int(c.y())));

    // A new layout forgets them.
    QSignalSpy drawn(f.view.get(), &ChartView::afterDraw);
    f.model.SeriesAt(0)->AddXY(11, 5);
    f.view->Sync();
    EXPECT_EQ(drawn.count(), 1);
    const QImage after = f.view->RenderImage();
    f.view->ClearCrossLines();
    EXPECT_EQ(f.view->RenderImage(), after);
}

// ---- Mouse ----

TEST(ChartViewMouse, DraggingZoomsScrollsAndUndoes)
{
    Fixture f;
    f.Line().Assign({0, 10}, {0, 10});
    f.view->Sync();
    QSignalSpy zoomed(&f.model, &ChartModel::zoomed);
    QSignalSpy moved(f.view.get(), &ChartView::mouseMoved);
    const QPointF from = f.At(2, 8), to = f.At(6, 4);
    Drag(*f.view, from, to, Qt::LeftButton);
    EXPECT_TRUE(f.model.Zoomed());
    EXPECT_EQ(zoomed.count(), 1);
    EXPECT_EQ(moved.count(), 2);
    AxisRange b = f.model.Range(AxisId::Bottom);
    EXPECT_NEAR(b.min, 2, 0.05);
    EXPECT_NEAR(b.max, 6, 0.05);
    AxisRange l = f.model.Range(AxisId::Left);
    EXPECT_NEAR(l.min, 4, 0.05);
    EXPECT_NEAR(l.max, 8, 0.05);

    // Right button: the window follows the mouse.
    f.view->Sync();
    const QPointF a = f.view->PlotArea().center();
    const double perPx = (b.max - b.min) / f.view->PlotArea().width();
    Drag(*f.view, a, a + QPointF(50, 0), Qt::RightButton);
    b = f.model.Range(AxisId::Bottom);
    EXPECT_NEAR(b.min, 2 - 50 * perPx, 1e-6);
    EXPECT_NEAR(b.max, 6 - 50 * perPx, 1e-6);

    // Dragging left and up undoes the zoom.
    f.view->Sync();
    Drag(*f.view, f.view->PlotArea().center(), f.view->PlotArea().topLeft() + QPointF(10, 10), Qt::LeftButton);
    EXPECT_FALSE(f.model.Zoomed());
    EXPECT_EQ(f.model.Range(AxisId::Bottom), (AxisRange{0, 10}));

    // Switched off: dragging changes nothing, the moves are still reported.
    f.view->Sync();
    f.view->SetZoomEnabled(false);
    f.view->SetScrollEnabled(false);
    moved.clear();
    Drag(*f.view, from, to, Qt::LeftButton);
    Drag(*f.view, from, to, Qt::RightButton);
    EXPECT_FALSE(f.model.Zoomed());
    EXPECT_EQ(f.model.Range(AxisId::Bottom), (AxisRange{0, 10}));
    EXPECT_EQ(moved.count(), 4);
}

TEST(ChartViewMouse, ClicksReportWhatWasHit)
{
    Fixture f;
    ChartSeries& s = f.Line();
    s.SetTitle("only");
    s.Assign({0, 10}, {1, 1});
    f.model.EditLook([](ChartLook& l) { l.legend.visible = true; });
    f.view->Sync();
    QSignalSpy clicked(f.view.get(), &ChartView::clicked);
    QSignalSpy legend(f.view.get(), &ChartView::legendClicked);
    QSignalSpy axis(f.view.get(), &ChartView::axisClicked);

    Click(*f.view, f.view->PlotArea().center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toPointF(), f.view->PlotArea().center());
    EXPECT_EQ(legend.count(), 0);
    EXPECT_FALSE(f.model.Zoomed()); // a click is no zoom

    QPointF entry(-1, -1);
    for (int x = 0; x < f.view->width() && entry.x() < 0; ++x)
        for (int y = 0; y < f.view->PlotArea().top() && entry.x() < 0; ++y)
            if (f.view->LegendEntryAt(QPointF(x, y)) == 0)
                entry = QPointF(x + 2, y + 2);
    ASSERT_GE(entry.x(), 0);
    Click(*f.view, entry);
    ASSERT_EQ(legend.count(), 1);
    EXPECT_EQ(legend[0][0].toInt(), 0);

    Click(*f.view, QPointF(f.view->PlotArea().left() - 6, f.view->PlotArea().center().y()));
    ASSERT_EQ(axis.count(), 1);
    EXPECT_EQ(axis[0][0].value<AxisId>(), AxisId::Left);
}

// ---- Printing ----

TEST(ChartViewPrint, RenderingScalesToTheDevicesResolution)
{
    // A device of four times the screen's resolution gets the chart laid
    // out in screen pixels and drawn four times as large, as a printer does.
    Fixture f({500, 350});
    f.Line().Assign({0, 5, 10}, {2, 8, 3});
    f.view->Sync();
    QImage img(2000, 1400, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(int(std::lround(384 / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(384 / 0.0254)));
    img.fill(Qt::black);
    QPainter p(&img);
    f.view->Render(p, QRectF(0, 0, 2000, 1400), true);
    p.end();
    for (double x : {1.0, 2.5, 4.0})
        EXPECT_TRUE(ColorNear(img, f.At(x, 2 + 1.2 * x) * 4, kRed, 4)) << x;
    EXPECT_FALSE(ColorNear(img, f.At(2.5, 7) * 4, kRed, 4));
    EXPECT_EQ(QColor(img.pixel(2, 2)).rgb(), QColor(Qt::white).rgb());
}

TEST(ChartViewPrint, WritesAPdfPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("chart.pdf");
    Fixture f;
    f.Line().Assign({0, 10}, {3, 7});
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(f.view->Print(printer, QStringLiteral("Монитор  test 15 июня 2024")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.size(), 1000);
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    // The view is as it was.
    EXPECT_TRUE(ColorNear(f.view->RenderImage(), f.At(5, 5), kRed));
}

TEST(ChartViewPrint, ColourConversionKeepsBgrOrder)
{
    EXPECT_EQ(ChartColor(ChartRgb(10, 20, 30)), QColor(10, 20, 30));
    EXPECT_EQ(ChartColor(bgr::Red), QColor(255, 0, 0));
    EXPECT_EQ(ChartBgr(QColor(0, 0, 255)), bgr::Blue);
    EXPECT_FALSE(ChartColor(kChartKeepColor).isValid());
    EXPECT_EQ(ChartBgr(QColor()), kChartKeepColor);
}
