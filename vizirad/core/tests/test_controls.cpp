// The views' own controls: colours, defaults, panel and label painting,
// picture switching, click handlers and the flow strip's animation step.
#include "vizirad/core/controls.h"
#include "vizirad/core/flow_pipes.h"

#include "vizirad/core/context.h"
#include "platform/text/format.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace vz {
namespace {

int32_t PixelBgr(const QImage& image, int x, int y) { return BgrFromColor(QColor(image.pixel(x, y))); }

QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// ---- Colours ----

TEST(ControlColors, BgrToQColorAndBack)
{
    struct Case {
        int32_t bgr;
        QColor color;
    };
    const Case cases[] = {
        {0x0000FF, QColor(255, 0, 0)},
        {0x00FF00, QColor(0, 255, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {0x9797FF, QColor(0xFF, 0x97, 0x97)},
        {kClBtnFace, QColor(0xF0, 0xF0, 0xF0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorFromBgr(c.bgr), c.color) << std::hex << c.bgr;
        if (c.bgr >= 0) {
            EXPECT_EQ(BgrFromColor(c.color), c.bgr);
        }
    }
    EXPECT_FALSE(ColorFromBgr(kKeepColor).isValid());
}

// ---- Defaults ----

TEST(ControlDefaults, PanelsAndLabel)
{
    TFPanel panel;
    TFPicPanel picPanel;
    TFPicLabel label;
    for (TFCustomPanel* p : std::initializer_list<TFCustomPanel*>{&panel, &picPanel, &label}) {
        SCOPED_TRACE(p->metaObject()->className());
        EXPECT_EQ(p->size(), QSize(185, 41));
        EXPECT_EQ(p->Alignment(), taCenter);
        EXPECT_EQ(p->BevelOuter(), bvRaised);
        EXPECT_EQ(p->BevelInner(), bvNone);
        EXPECT_EQ(p->BevelWidth(), 1);
        EXPECT_EQ(p->BorderWidth(), 0);
        EXPECT_EQ(p->Color(), kClBtnFace);
        EXPECT_TRUE(p->FullRepaint());
        EXPECT_FALSE(p->Locked());
        EXPECT_TRUE(p->IsToolControl());
        EXPECT_FALSE(p->TransparentSet());
    }
    EXPECT_EQ(panel.BorderStyle(), bsNone);
    EXPECT_FALSE(panel.Transparent());
    for (TFPictureControl* p : std::initializer_list<TFPictureControl*>{&picPanel, &label}) {
        EXPECT_EQ(p->Images(), nullptr);
        EXPECT_EQ(p->ImageIndex(), -1);
        EXPECT_EQ(p->HotImageIndex(), -1);
        EXPECT_EQ(p->MargLeft(), 1);
        EXPECT_EQ(p->MargTop(), 1);
    }
    EXPECT_TRUE(picPanel.Transparent());
    EXPECT_EQ(picPanel.MargTextTop(), 3);
    EXPECT_EQ(picPanel.MargTextLeft(), 35);
    EXPECT_FALSE(label.Transparent());
    EXPECT_EQ(label.MargTextTop(), 1);

    label.SetTransparent(false);
    EXPECT_TRUE(label.TransparentSet());
    panel.SetLocked(true);
    EXPECT_FALSE(panel.IsToolControl());

    TFBox box;
    EXPECT_EQ(box.size(), QSize(11, 190));
    EXPECT_FALSE(box.Memory());
}

// ---- Painting ----

TEST(PanelPainting, BevelsBorderAndFill)
{
    struct Case {
        const char* what;
        int outer, inner, bevelWidth, borderWidth;
        // Expected colours along the diagonal from the top-left corner and
        // at the bottom-right corner going in.
        std::vector<int32_t> topLeft;
        std::vector<int32_t> bottomRight;
        int margin;
    };
    const int32_t hi = kBtnHighlightBgr, sh = kBtnShadowBgr, face = kBtnFaceBgr;
    const int32_t red = 0x0000FF;
    const Case cases[] = {
        {"raised", bvRaised, bvNone, 1, 0, {hi, face}, {sh, face}, 1},
        {"lowered", bvLowered, bvNone, 1, 0, {sh, face}, {hi, face}, 1},
        {"no bevel", bvNone, bvNone, 1, 0, {face}, {face}, 0},
        {"raised 2", bvRaised, bvNone, 2, 0, {hi, hi, face}, {sh, sh, face}, 2},
        {"border and inner", bvRaised, bvLowered, 1, 2, {hi, red, red, sh, face},
         {sh, red, red, hi, face}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFPanel panel;
        panel.resize(40, 30);
        panel.SetBevelOuter(c.outer);
        panel.SetBevelInner(c.inner);
        panel.SetBevelWidth(c.bevelWidth);
        panel.SetBorderWidth(c.borderWidth);
        if (c.borderWidth)
            panel.SetColor(red);
        // The fill is the panel's colour: red with a border, else the face.
        const QImage image = Render(panel);
        for (size_t i = 0; i < c.topLeft.size(); ++i) {
            int32_t want = c.topLeft[i];
            if (want == face && c.borderWidth)
                want = red;
            EXPECT_EQ(PixelBgr(image, int(i), int(i)), want) << "top-left " << i;
            int32_t wantBr = c.bottomRight[i];
            if (wantBr == face && c.borderWidth)
                wantBr = red;
            EXPECT_EQ(PixelBgr(image, 39 - int(i), 29 - int(i)), wantBr) << "bottom-right " << i;
        }
        EXPECT_EQ(panel.contentsMargins().left(), c.margin);
        EXPECT_EQ(panel.contentsMargins().bottom(), c.margin);
    }
}

TEST(PanelPainting, BorderStyleSingleAddsAClientEdge)
{
    TFPanel panel;
    panel.SetBorderStyle(bsSingle);
    EXPECT_EQ(panel.contentsMargins().top(), 3);
    const QImage image = Render(panel);
    EXPECT_EQ(PixelBgr(image, 0, 0), kBtnShadowBgr);
    EXPECT_EQ(PixelBgr(image, 2, 2), kBtnHighlightBgr); // the raised bevel inside
}

// Bounding box of the pixels that differ from `background`.
QRect InkBox(const QImage& image, int32_t background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelBgr(image, x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(PanelPainting, CaptionAlignment)
{
    TFPanel panel;
    panel.resize(200, 40);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(0xFFFFFF);
    panel.SetCaption(QStringLiteral("WWW"));
    const int quarter = panel.fontMetrics().height() / 4;

    panel.SetAlignment(taLeftJustify);
    QRect box = InkBox(Render(panel), 0xFFFFFF);
    ASSERT_TRUE(box.isValid());
    EXPECT_LT(box.left(), 10);
    EXPECT_GE(box.top(), quarter);

    panel.SetAlignment(taRightJustify);
    box = InkBox(Render(panel), 0xFFFFFF);
    EXPECT_GT(box.right(), 190);

    panel.SetAlignment(taCenter);
    box = InkBox(Render(panel), 0xFFFFFF);
    EXPECT_NEAR(box.center().x(), 100, 3);
}

TEST(PanelPainting, TransparentPicPanelDrawsOnlyPictureAndCaption)
{
    QWidget parent;
    parent.resize(200, 60);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255)); // BGR 0xFF0000
    parent.setPalette(pal);

    TImageList images(QSize(4, 4));
    QPixmap green(4, 4);
    green.fill(QColor(0, 255, 0));
    images.Add(green);

    auto* panel = new TFPicPanel(&parent);
    panel->move(10, 10);
    panel->SetImages(&images);
    panel->SetImageIndex(0);
    panel->SetMargLeft(2);
    panel->SetMargTop(3);

    const QImage image = Render(parent);
    EXPECT_EQ(PixelBgr(image, 10, 10), 0xFF0000); // no bevel: the parent shows
    EXPECT_EQ(PixelBgr(image, 150, 40), 0xFF0000); // no fill
    EXPECT_EQ(PixelBgr(image, 12, 13), 0x00FF00); // the picture at (MargLeft, MargTop)
    EXPECT_EQ(PixelBgr(image, 15, 16), 0x00FF00);
    EXPECT_EQ(PixelBgr(image, 16, 17), 0xFF0000);

    // The caption goes right of MargTextLeft and below MargTextTop.
    panel->SetCaption(QStringLiteral("I"));
    panel->SetAlignment(taLeftJustify);
    QImage alone(panel->size(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    panel->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    // The picture aside, the ink starts at the text margins.
    QImage textOnly = alone.copy(QRect(20, 0, 165, 41));
    const QRect box = InkBox(textOnly, 0xFFFFFF);
    ASSERT_TRUE(box.isValid());
    EXPECT_GE(box.left() + 20, 35);
    EXPECT_GE(box.top(), 3);
}

TEST(PanelPainting, OpaquePicLabelDrawsFrameAndPicture)
{
    TImageList images(QSize(2, 2));
    QPixmap black(2, 2);
    black.fill(Qt::black);
    images.Add(black);
    TFPicLabel label;
    label.SetImages(&images);
    label.SetImageIndex(0);
    const QImage image = Render(label);
    EXPECT_EQ(PixelBgr(image, 0, 0), kBtnHighlightBgr);
    EXPECT_EQ(PixelBgr(image, 1, 1), 0);
    EXPECT_EQ(PixelBgr(image, 3, 3), kBtnFaceBgr);
    // An index outside the list draws nothing.
    label.SetImageIndex(5);
    EXPECT_EQ(PixelBgr(Render(label), 1, 1), kBtnFaceBgr);
}

// A view's picture stretched to its label; labels of one size showing one
// picture share one stretched copy, and a new picture or size is drawn anew.
TEST(ScaledPicture, StretchesSharesAndFollowsPictureAndSize)
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(255, 0, 0));
    two.setPixel(1, 0, qRgb(0, 0, 255));
    const QPixmap redBlue = QPixmap::fromImage(two);

    TScaledPicture a, b;
    for (TScaledPicture* l : {&a, &b}) {
        l->resize(40, 10);
        l->setPixmap(redBlue);
    }
    QImage shown = Render(a);
    EXPECT_EQ(QColor(shown.pixel(1, 5)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(38, 5)), QColor(0, 0, 255));
    Render(b);
    ASSERT_FALSE(a.Stretched().isNull());
    EXPECT_EQ(a.Stretched().size(), QSize(40, 10));
    EXPECT_EQ(a.Stretched().cacheKey(), b.Stretched().cacheKey()) << "each label keeps its own copy";

    QPixmap green(2, 1);
    green.fill(QColor(0, 255, 0));
    a.setPixmap(green);
    EXPECT_EQ(QColor(Render(a).pixel(38, 5)), QColor(0, 255, 0));

    b.resize(80, 20);
    shown = Render(b);
    EXPECT_EQ(QColor(shown.pixel(78, 18)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shown.pixel(1, 1)), QColor(255, 0, 0));
    EXPECT_EQ(b.Stretched().size(), QSize(80, 20));
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(PicLabel, ImageIndexRepaintsOnlyWhenItChanges)
{
    TFPicLabel label;
    PaintCounter counter;
    label.installEventFilter(&counter);
    label.show();
    QApplication::processEvents();
    label.SetImageIndex(2);
    QApplication::processEvents();
    const int afterChange = counter.paints;
    EXPECT_GE(afterChange, 1);
    label.SetImageIndex(2);
    label.SetHotImageIndex(-1);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, afterChange);
    label.SetHotImageIndex(3);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, afterChange);
}

TEST(PicLabel, HandlersFollowTheMouse)
{
    TFPicLabel label;
    QStringList calls;
    label.OnClick = [&] { calls << "click"; };
    label.OnDblClick = [&] { calls << "dbl"; };
    label.OnMouseDown = [&](QMouseEvent*) { calls << "down"; };
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, label.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, label.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, label.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &press);
    QApplication::sendEvent(&label, &release);
    QApplication::sendEvent(&label, &dbl);
    // The second press of a double click is a mouse-down too.
    EXPECT_EQ(calls, QStringList({"down", "click", "dbl", "down"}));
}

// ---- Flow strip ----

TEST(FlowStrip, KindAndDistance)
{
    struct Case {
        int tag, width, height;
        int kind, distance;
    };
    const Case cases[] = {
        {212005, 11, 190, 12, 5},
        {12000, 11, 190, 12, 95},  // half the height
        {12020, 11, 190, 12, 20},
        {10000, 190, 11, 10, 5},
        {13000, 10, 1, 13, 5},     // half the height is 0: half the width
        {9000, 11, 190, 9, 95},
        {14007, 11, 190, 14, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlowKind(c.tag), c.kind) << c.tag;
        EXPECT_EQ(FlowDistance(c.tag, c.width, c.height), c.distance) << c.tag;
    }
}

TEST(FlowStrip, ShadeIsHalfAtTheEdgesAndFullInTheMiddle)
{
    const int32_t c = 0xC86432; // blue 200, green 100, red 50
    EXPECT_EQ(FlowShade(0, 10, c), 0x643219);  // 100, 50, 25
    EXPECT_EQ(FlowShade(10, 10, c), 0x643219);
    EXPECT_EQ(FlowShade(5, 10, c), c);
    // cos(-0.6 * pi/3 ...) in between, rounded
    EXPECT_EQ(FlowShade(2, 10, 0xFFFFFF) & 0xFF, 206);
}

// Answers the draws it is given, and records what was asked.
struct ScriptedRandom : FlowRandom {
    std::deque<int> answers;
    std::vector<int> asked;
    int Next(int n) override
    {
        asked.push_back(n);
        if (answers.empty())
            return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

TEST(FlowStrip, SamplesThePictureUpstream)
{
    struct Case {
        int tag;
        QRect geometry;
        QPoint sample;
        int chance;
    };
    const Case cases[] = {
        {12000, QRect(50, 200, 11, 190), QPoint(55, 105), 9},
        {12020, QRect(50, 200, 11, 190), QPoint(55, 180), 9},
        {10003, QRect(30, 10, 20, 5), QPoint(27, 12), 9},
        {11003, QRect(30, 10, 20, 5), QPoint(53, 12), 9},
        {13004, QRect(30, 10, 6, 20), QPoint(33, 34), 7},
    };
    for (const Case& c : cases) {
        std::vector<QPoint> sampled;
        const ParentPixel parent = [&](int x, int y) {
            sampled.emplace_back(x, y);
            return 0x808080;
        };
        QImage own(c.geometry.size(), QImage::Format_RGB32);
        own.fill(Qt::black);
        ScriptedRandom random;
        ASSERT_TRUE(FlowStep(c.tag, c.geometry, parent, own, nullptr, random)) << c.tag;
        ASSERT_FALSE(sampled.empty());
        for (const QPoint& p : sampled)
            EXPECT_EQ(p, c.sample) << c.tag;
        ASSERT_FALSE(random.asked.empty());
        EXPECT_EQ(random.asked[0], c.chance) << c.tag;
    }
}

TEST(FlowStrip, OtherKindsAndThinStripsDrawNothing)
{
    const ParentPixel parent = [](int, int) { return 0xFFFFFF; };
    for (int tag : {9000, 14000, 0, -10000}) {
        QImage own(QSize(11, 190), QImage::Format_RGB32);
        own.fill(Qt::black);
        const QImage before = own;
        ScriptedRandom random;
        EXPECT_FALSE(FlowStep(tag, QRect(0, 0, 11, 190), parent, own, nullptr, random)) << tag;
        EXPECT_EQ(own, before);
    }
    QImage thin(QSize(30, 1), QImage::Format_RGB32);
    ScriptedRandom random;
    EXPECT_FALSE(FlowStep(10000, QRect(0, 0, 30, 1), parent, thin, nullptr, random));
}

// A rightward strip 20 x 5 at (30, 10): the parent is one colour, the
// strip's own pixel (W - H, 0) = (15, 0) carries a marker.
class RightFlowStep : public ::testing::Test {
protected:
    static constexpr int W = 20, H = 5;
    static constexpr int32_t kBase = 0x302010, kMarker = 0x00AA00, kParent = 0xC86432;
    const QRect geometry{30, 10, W, H};
    const ParentPixel parent = [](int, int) { return kParent; };
    QImage own{QSize(W, H), QImage::Format_RGB32};
    ScriptedRandom random;

    void SetUp() override
    {
        own.fill(ColorFromBgr(kBase));
        own.setPixel(15, 0, ColorFromBgr(kMarker).rgb());
        random.answers = {2, 1}; // a spark at (1, 1 + 1)
    }
};

TEST_F(RightFlowStep, OnItsOwnCanvas)
{
    ASSERT_TRUE(FlowStep(10003, geometry, parent, own, nullptr, random));
    for (int y = 0; y < H; ++y) {
        // The new line in column 0, shifted once into column 1.
        EXPECT_EQ(PixelBgr(own, 0, y), FlowShade(y, H - 1, kParent)) << y;
        if (y != 2) {
            EXPECT_EQ(PixelBgr(own, 1, y), FlowShade(y, H - 1, kParent)) << y;
        }
    }
    // The spark drawn at (1, 2) moved on with the flow.
    EXPECT_EQ(PixelBgr(own, 2, 2), 0xFFFFFF);
    EXPECT_EQ(PixelBgr(own, 1, 2), FlowShade(2, H - 1, kParent));
    // The end line takes the marker; its corners stay.
    for (int y = 1; y <= H - 2; ++y)
        EXPECT_EQ(PixelBgr(own, W - 1, y), kMarker) << y;
    EXPECT_EQ(PixelBgr(own, W - 1, 0), kBase);
    EXPECT_EQ(PixelBgr(own, W - 1, H - 1), kBase);
    // The marker itself moved one pixel to the right.
    EXPECT_EQ(PixelBgr(own, 16, 0), kMarker);
    EXPECT_EQ(PixelBgr(own, 15, 0), kBase);
}

TEST_F(RightFlowStep, ThroughTheMemoryBitmap)
{
    QImage memory(QSize(W, H), QImage::Format_RGB32);
    memory.fill(ColorFromBgr(kBase));
    ASSERT_TRUE(FlowStep(10003, geometry, parent, own, &memory, random));
    // The bitmap holds the new line and the spark, shifted.
    EXPECT_EQ(PixelBgr(memory, 0, 0), FlowShade(0, H - 1, kParent));
    EXPECT_EQ(PixelBgr(memory, 2, 2), 0xFFFFFF);
    // The screen got the shifted area only: its column 0 is as it was.
    EXPECT_EQ(PixelBgr(own, 0, 0), kBase);
    EXPECT_EQ(PixelBgr(own, 1, 0), FlowShade(0, H - 1, kParent));
    EXPECT_EQ(PixelBgr(own, 2, 2), 0xFFFFFF);
    // The end line was drawn on the screen from the screen's marker, and
    // the shifted area from the bitmap (which had no marker) covers it.
    EXPECT_EQ(PixelBgr(own, 16, 0), kBase);
    for (int y = 1; y <= H - 2; ++y)
        EXPECT_EQ(PixelBgr(own, W - 1, y), kMarker) << y;
}

TEST(FlowStrip, EachDirectionFeedsItsEdgeAndMovesOneStep)
{
    struct Case {
        int tag;
        QSize size;
        QPoint fed;    // a pixel of the new line (middle of it)
        QPoint moved;  // where that pixel is after the shift
        QPoint endLine; // a pixel of the end line
        QPoint endFrom; // own pixel that gives the end line's colour
    };
    const Case cases[] = {
        {10000, {20, 5}, {0, 2}, {1, 2}, {19, 2}, {15, 0}},
        {11000, {20, 5}, {19, 2}, {18, 2}, {0, 2}, {5, 0}},
        {12000, {5, 20}, {2, 0}, {2, 1}, {2, 19}, {0, 15}},
        {13000, {5, 20}, {2, 19}, {2, 18}, {2, 0}, {0, 5}},
    };
    constexpr int32_t kParent = 0x4080C0, kMarker = 0x00AA00;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        QImage own(c.size, QImage::Format_RGB32);
        own.fill(Qt::black);
        own.setPixel(c.endFrom, ColorFromBgr(kMarker).rgb());
        ScriptedRandom random; // never a spark
        ASSERT_TRUE(FlowStep(c.tag, QRect(QPoint(40, 40), c.size),
                             [](int, int) { return kParent; }, own, nullptr, random));
        EXPECT_EQ(PixelBgr(own, c.fed.x(), c.fed.y()), kParent); // middle: full colour
        EXPECT_EQ(PixelBgr(own, c.moved.x(), c.moved.y()), kParent);
        EXPECT_EQ(PixelBgr(own, c.endLine.x(), c.endLine.y()), kMarker);
    }
}

TEST(FlowStrip, SameSeedSameAnimation)
{
    const QRect geometry(0, 20, 11, 60);
    const ParentPixel parent = [](int x, int y) { return (x * 7 + y * 3) & 0xFFFFFF; };
    QImage a(geometry.size(), QImage::Format_RGB32), b(geometry.size(), QImage::Format_RGB32);
    a.fill(Qt::black);
    b.fill(Qt::black);
    SeededFlowRandom ra(42), rb(42);
    bool spark = false;
    for (int step = 0; step < 60; ++step) {
        ASSERT_TRUE(FlowStep(12000, geometry, parent, a, nullptr, ra));
        ASSERT_TRUE(FlowStep(12000, geometry, parent, b, nullptr, rb));
        for (int y = 0; y < a.height() && !spark; ++y)
            for (int x = 0; x < a.width(); ++x)
                spark = spark || PixelBgr(a, x, y) == 0xFFFFFF;
    }
    EXPECT_EQ(a, b);
    EXPECT_TRUE(spark);
}

TEST(FlowBox, StepsOverItsParentsPicture)
{
    TFPanel panel;
    panel.resize(100, 300);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(0x0000FF); // red
    auto* box = new TFBox(&panel, 7);
    box->move(40, 100);
    box->setProperty("tag", 12020);
    panel.show();
    box->Step();
    ASSERT_EQ(box->Canvas().size(), QSize(11, 190));
    // The new row 0 shaded from the panel's red 20 pixels above.
    EXPECT_EQ(PixelBgr(box->Canvas(), 5, 0), 0x0000FF);
    EXPECT_EQ(PixelBgr(box->Canvas(), 0, 0), FlowShade(0, 10, 0x0000FF));

    // A strip of another kind, or hidden, does not move.
    const QImage before = box->Canvas();
    box->setProperty("tag", 9000);
    box->Step();
    EXPECT_EQ(box->Canvas(), before);
    box->setProperty("tag", 12020);
    box->hide();
    box->Step();
    EXPECT_EQ(box->Canvas(), before);
}

// Until the flow fills it, a strip shows what lies beneath it: laid on a
// pipe, the pipe, not the form's colour.
TEST(FlowBox, FirstStepShowsWhatLiesBeneath)
{
    TFPanel panel;
    panel.resize(200, 100);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(0x0000FF); // red
    auto* pipe = new QLabel(&panel);
    QPixmap blue(100, 9);
    blue.fill(Qt::blue);
    pipe->setPixmap(blue);
    pipe->setGeometry(50, 40, 100, 9);
    auto* box = new TFBox(&panel, 3);
    box->setGeometry(60, 40, 80, 9);
    box->setProperty("tag", 10005); // samples the pipe 5 pixels to its left
    panel.show();
    box->Step();
    EXPECT_EQ(PixelBgr(box->Canvas(), 40, 4), 0xFF0000);
    EXPECT_EQ(PixelBgr(box->Canvas(), 79, 0), 0xFF0000);
    EXPECT_EQ(PixelBgr(box->Canvas(), 0, 4), 0xFF0000); // the new line, from the pipe
    // A new size starts anew from what lies beneath.
    pipe->setPixmap(QPixmap());
    box->resize(70, 9);
    box->Step();
    EXPECT_EQ(PixelBgr(box->Canvas(), 40, 4), 0x0000FF);
}

TEST(FlowBox, MemoryStripUsesItsBitmap)
{
    QWidget form;
    form.resize(300, 100);
    auto* box = new TFBox(&form, 3);
    box->resize(190, 11);
    box->move(50, 40);
    box->setProperty("tag", 10010);
    box->SetMemory(true);
    box->SetParentPixels([](int x, int y) { return x == 40 && y == 45 ? 0x00FF00 : 0; });
    form.show();
    box->Step();
    box->Step();
    // Column 0 of the screen is never fed with a bitmap: the new line shows
    // from column 1 on.
    EXPECT_EQ(PixelBgr(box->Canvas(), 1, 5), 0x00FF00);
    EXPECT_EQ(PixelBgr(box->Canvas(), 2, 5), 0x00FF00);
    EXPECT_NE(PixelBgr(box->Canvas(), 0, 5), 0x00FF00);
}

// A strip fed by another takes the colour the other shows on the screen
// there, and the parent's colour follows a repaint of the parent.
TEST(FlowBox, UpstreamColourIsWhatTheScreenShows)
{
    TFPanel panel;
    panel.resize(200, 100);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(0x0000FF);
    auto* feeder = new TFBox(&panel, 5);
    feeder->setGeometry(10, 40, 40, 7);
    feeder->setProperty("tag", 10005); // rightward, from 5 pixels to its left
    auto* fed = new TFBox(&panel, 6);
    fed->setGeometry(60, 40, 40, 7);
    fed->setProperty("tag", 10014); // samples (46, 43): inside the feeder
    panel.show();
    for (int i = 0; i < 500 && !(panel.windowHandle() && panel.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(panel.windowHandle()->isExposed());
    for (int i = 0; i < 30; ++i)
        feeder->Step();
    const int32_t shown = PixelBgr(panel.grab(QRect(46, 43, 1, 1)).toImage(), 0, 0);
    EXPECT_EQ(shown, PixelBgr(feeder->Canvas(), 36, 3));
    fed->Step();
    EXPECT_EQ(PixelBgr(fed->Canvas(), 0, 3), shown);
    // A black label laid over the feeder there hides nothing from the strip
    // it feeds: the feeder's canvas is read, not the label.
    auto* over = new QLabel(&panel);
    over->setGeometry(40, 38, 12, 11);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    over->setPalette(black);
    over->setAutoFillBackground(true);
    over->show();
    ASSERT_EQ(panel.childAt(46, 43), over);
    fed->Step();
    EXPECT_EQ(PixelBgr(fed->Canvas(), 0, 3), PixelBgr(feeder->Canvas(), 36, 3));
    EXPECT_NE(PixelBgr(fed->Canvas(), 0, 3), 0);

    // The panel's own colour, read again once the panel has painted anew.
    auto* plain = new TFBox(&panel, 7);
    plain->setGeometry(120, 60, 40, 7);
    plain->setProperty("tag", 10005); // samples (115, 63): the panel
    plain->show();
    plain->Step();
    EXPECT_EQ(PixelBgr(plain->Canvas(), 0, 3), 0x0000FF);
    panel.SetColor(0x00FF00);
    panel.repaint();
    plain->Step();
    EXPECT_EQ(PixelBgr(plain->Canvas(), 0, 3), 0x00FF00);

    // A strip made later over the point sampled is read from then on.
    auto* late = new TFBox(&panel, 8);
    late->setGeometry(100, 58, 20, 7); // covers (115, 63)
    late->setProperty("tag", 10005);
    late->show();
    for (int i = 0; i < 30; ++i)
        late->Step();
    ASSERT_NE(PixelBgr(late->Canvas(), 15, 5), 0x00FF00);
    plain->Step();
    EXPECT_EQ(PixelBgr(plain->Canvas(), 0, 3), PixelBgr(late->Canvas(), 15, 5));
}

TEST(FlowStrip, ShadeTableMatchesTheFormula)
{
    for (int n : {1, 4, 5, 10, 189}) {
        for (int i = 0; i <= n; ++i) {
            const double f = std::cos((2.0 * i / n - 1) * 1.0471666666666666);
            const auto part = [f](int x) { return int(std::clamp<int64_t>(RoundHalfEven(x * f), 0, 255)); };
            for (int32_t c : {0x000000, 0xFFFFFF, 0x0000FF, 0x643219, 0x7F7F7F}) {
                const int32_t want = part(c & 0xFF) | part((c >> 8) & 0xFF) << 8 | part((c >> 16) & 0xFF) << 16;
                ASSERT_EQ(FlowShade(i, n, c), want) << n << " " << i << " " << c;
            }
        }
    }
}

// Strips laid along a pipe: end to end over the whole run, the one that
// samples nearest upstream first, so that every strip samples the pipe
// before the run or a strip before it, in each of the four directions.
TEST(FlowPipes, StripsLieEndToEndAndSampleUpstreamOnTheirRun)
{
    struct Case {
        int kind;
        QPoint from, to;
    };
    const Case cases[] = {
        {kFlowRight, {20, 50}, {139, 50}},
        {kFlowLeft, {139, 50}, {20, 50}},
        {kFlowDown, {50, 20}, {50, 139}},
        {kFlowUp, {50, 139}, {50, 20}},
    };
    constexpr int kThickness = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QWidget parent;
        parent.resize(200, 200);
        std::vector<TFBox*> strips;
        for (int d : {25, 2, 40, 9}) {
            auto* s = new TFBox(&parent);
            s->setProperty("tag", c.kind * 1000 + d);
            strips.push_back(s);
        }
        const QRect run = LayStripsAlong(strips, c.from, c.to, kThickness);
        const bool horizontal = c.kind == kFlowRight || c.kind == kFlowLeft;
        EXPECT_EQ(run, PipeRect(c.from, c.to, kThickness));
        EXPECT_EQ(horizontal ? run.height() : run.width(), kThickness);
        EXPECT_EQ(horizontal ? run.width() : run.height(), 120);
        // Upstream to downstream: the distances 2, 9, 25, 40; each strip
        // starts where the one before ends; together they fill the run.
        std::vector<TFBox*> order = strips;
        const auto upstreamEnd = [&](const TFBox* s) {
            const QRect g = s->geometry();
            switch (c.kind) {
            case kFlowRight: return g.left();
            case kFlowLeft: return -g.right();
            case kFlowDown: return g.top();
            default: return -g.bottom();
            }
        };
        std::sort(order.begin(), order.end(),
                  [&](const TFBox* a, const TFBox* b) { return upstreamEnd(a) < upstreamEnd(b); });
        QRect covered;
        int area = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            const QRect g = order[i]->geometry();
            EXPECT_EQ(order[i]->property("tag").toInt() % 100, (std::array{2, 9, 25, 40})[i]);
            EXPECT_TRUE(run.contains(g));
            if (i > 0) {
                const QRect before = order[i - 1]->geometry();
                EXPECT_FALSE(before.intersects(g));
                EXPECT_TRUE(before.adjusted(-1, -1, 1, 1).intersects(g)) << "a gap before strip " << i;
            }
            covered |= g;
            area += g.width() * g.height();
        }
        EXPECT_EQ(covered, run);
        EXPECT_EQ(area, run.width() * run.height());
        // Each samples on its run or on the pipe just before it: the
        // nearest sampling distance, 2, from the strip's left or top edge,
        // or from just past its right or bottom edge.
        QRect pipe = run;
        switch (c.kind) {
        case kFlowRight: pipe.setLeft(run.left() - 2); break;
        case kFlowLeft: pipe.setRight(run.right() + 3); break;
        case kFlowDown: pipe.setTop(run.top() - 2); break;
        default: pipe.setBottom(run.bottom() + 3); break;
        }
        for (TFBox* s : strips) {
            std::vector<QPoint> sampled;
            const ParentPixel source = [&](int x, int y) {
                sampled.emplace_back(x, y);
                return 0x808080;
            };
            QImage own(s->size(), QImage::Format_RGB32);
            ScriptedRandom random;
            ASSERT_TRUE(FlowStep(s->property("tag").toInt(), s->geometry(), source, own, nullptr, random));
            ASSERT_FALSE(sampled.empty());
            EXPECT_TRUE(pipe.contains(sampled.front())) << s->property("tag").toInt();
            EXPECT_FALSE(s->geometry().contains(sampled.front())) << s->property("tag").toInt();
        }
    }
}

// A pipe picture covers its segments in the pipes' colour and nothing
// else; a second call redraws the same label.
TEST(FlowPipes, PipePictureDrawsItsSegments)
{
    QWidget parent;
    parent.resize(200, 200);
    const std::vector<QRect> segments = {PipeRect({10, 20}, {100, 20}, 7), PipeRect({100, 20}, {100, 90}, 7)};
    QLabel* pipe = LayPipePicture(parent, QStringLiteral("Pipe"), segments);
    EXPECT_EQ(pipe->geometry(), segments[0] | segments[1]);
    const QImage drawn = pipe->pixmap().toImage();
    EXPECT_EQ(drawn.pixel(QPoint(50, 20) - pipe->pos()), kPipeColour);
    EXPECT_EQ(drawn.pixel(QPoint(100, 80) - pipe->pos()), kPipeColour);
    EXPECT_EQ(qAlpha(drawn.pixel(QPoint(20, 80) - pipe->pos())), 0);
    EXPECT_EQ(LayPipePicture(parent, QStringLiteral("Pipe"), {segments[0]}), pipe);
    EXPECT_EQ(pipe->geometry(), segments[0]);
}

} // namespace
} // namespace vz
