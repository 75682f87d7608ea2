#pragma once
// The views' own controls: two panels (TFPanel, and TFPicPanel with a
// picture), a picture label whose picture switches with a value
// (TFPicLabel), and the flow strip (TFBox), which animates a flow along a
// strip laid over the view's background picture.
//
// Colours are Windows BGR values up to the point where they are painted.
// A control's Tag is its dynamic property "tag".
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class QMouseEvent;
class QMovie;
class QPainter;

namespace vz {

// ---- Colours ----

// clBtnFace, as the panels' default colour: a system colour reference.
inline constexpr int32_t kClBtnFace = int32_t(0xFF00000F);
// What the system colour references stand for here.
inline constexpr int32_t kBtnFaceBgr = 0xF0F0F0;
inline constexpr int32_t kBtnHighlightBgr = 0xFFFFFF;
inline constexpr int32_t kBtnShadowBgr = 0xA0A0A0;

// A BGR value (or a system colour reference) as a QColor.
QColor ColorFromBgr(int32_t bgr);
// A QColor as a BGR value.
int32_t BgrFromColor(const QColor& color);

// ---- Image list ----

// Pictures of one size addressed by index, shared by the controls of a view.
class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QSize size = {32, 32}, QObject* parent = nullptr);
    QSize Size() const { return size_; }
    int Count() const { return int(images_.size()); }
    // Appends a picture (scaled to the list's size when it differs);
    // returns its index.
    int Add(const QPixmap& picture);
    // Picture `index`; a null pixmap outside the list.
    QPixmap Image(int index) const;
    // Draws picture `index` with its top-left corner at (x, y); nothing
    // outside the list.
    void Draw(QPainter& painter, int x, int y, int index) const;

private:
    QSize size_;
    std::vector<QPixmap> images_;
};

// ---- Panels and the picture label ----

enum TBevelCut : int { bvNone = 0, bvLowered = 1, bvRaised = 2 };
enum TAlignment : int { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TBorderStyle : int { bsNone = 0, bsSingle = 1 };

// What panel and label painting needs to know.
struct PanelLook {
    bool drawFrame = true;  // bevels, border and fill (opaque controls)
    int bevelOuter = bvRaised;
    int bevelInner = bvNone;
    int bevelWidth = 1;
    int borderWidth = 0;
    int32_t color = kClBtnFace;
};

// Draws a 3-D frame `width` pixels wide inside rect: top and left in
// `topLeft`, bottom and right in `bottomRight`; returns the rectangle
// inside it.
QRect Frame3D(QPainter& painter, QRect rect, int32_t topLeft, int32_t bottomRight, int width);

// Steps 1 to 3 of panel painting: the outer bevel, the border, the inner
// bevel and the fill. Returns the rectangle left for the caption.
QRect PaintPanelFrame(QPainter& painter, QRect rect, const PanelLook& look);

// Width of the bevels and the border together.
int PanelFrameWidth(const PanelLook& look);

// What the panels and the label have in common: bevels, border, colour,
// caption and its alignment.
class TFCustomPanel : public QWidget {
    Q_OBJECT
public:
    int Alignment() const { return alignment_; }
    void SetAlignment(int value);
    int BevelOuter() const { return look_.bevelOuter; }
    void SetBevelOuter(int value);
    int BevelInner() const { return look_.bevelInner; }
    void SetBevelInner(int value);
    int BevelWidth() const { return look_.bevelWidth; }
    void SetBevelWidth(int value);
    int BorderWidth() const { return look_.borderWidth; }
    void SetBorderWidth(int value);
    int32_t Color() const { return look_.color; }
    void SetColor(int32_t bgr);
    bool FullRepaint() const { return fullRepaint_; }
    void SetFullRepaint(bool value);
    bool Locked() const { return locked_; }
    void SetLocked(bool value) { locked_ = value; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& text);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    // The property was set explicitly, so form saving keeps it.
    bool TransparentSet() const { return transparentSet_; }
    // A panel counts as a tool control unless it is locked.
    bool IsToolControl() const { return !locked_; }

    // Click handlers as the form description assigns them; a view may
    // reassign them (BindControls).
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(QMouseEvent*)> OnMouseDown;

protected:
    TFCustomPanel(QWidget* parent, bool transparent);
    PanelLook Look() const;
    // Bevels and border changed: children are laid out anew.
    virtual void FrameChanged();
    // The caption's rectangle once the frame is drawn.
    virtual QRect CaptionRect(QRect inner) const;
    void PaintCaption(QPainter& painter, QRect rect);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    PanelLook look_;
    int alignment_ = taCenter;
    bool fullRepaint_ = true;
    bool locked_ = false;
    bool transparent_ = false;
    bool transparentSet_ = false;
    QString caption_;
};

// A panel: always opaque, client area inside its border and bevels.
class TFPanel : public TFCustomPanel {
    Q_OBJECT
public:
    explicit TFPanel(QWidget* parent = nullptr);
    int BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int value);
    bool ParentBackground() const { return parentBackground_; }
    void SetParentBackground(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void FrameChanged() override;

private:
    int borderStyle_ = bsNone;
    bool parentBackground_ = false;
};

// Shared by the panel with a picture and the picture label.
class TFPictureControl : public TFCustomPanel {
    Q_OBJECT
public:
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    int ImageIndex() const { return imageIndex_; }
    // Stores the index; repaints only when it changed.
    void SetImageIndex(int value);
    int HotImageIndex() const { return hotImageIndex_; }
    void SetHotImageIndex(int value);
    int MargLeft() const { return margLeft_; }
    void SetMargLeft(int value);
    int MargTop() const { return margTop_; }
    void SetMargTop(int value);
    int MargTextTop() const { return margTextTop_; }
    void SetMargTextTop(int value);

protected:
    TFPictureControl(QWidget* parent, bool transparent, int margTextTop);
    void paintEvent(QPaintEvent* event) override;

    TImageList* images_ = nullptr;
    int imageIndex_ = -1;
    int hotImageIndex_ = -1;
    int margLeft_ = 1;
    int margTop_ = 1;
    int margTextTop_;
};

// A panel with a picture: transparent at creation, client area the whole
// control, caption moved by MargTextTop and MargTextLeft.
class TFPicPanel : public TFPictureControl {
    Q_OBJECT
public:
    explicit TFPicPanel(QWidget* parent = nullptr);
    int MargTextLeft() const { return margTextLeft_; }
    void SetMargTextLeft(int value);

protected:
    QRect CaptionRect(QRect inner) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int margTextLeft_ = 35;
};

// A label with a picture; opaque at creation. RefreshControls switches its
// picture between HotImageIndex (value above 0) and HotImageIndex - 1.
class TFPicLabel : public TFPictureControl {
    Q_OBJECT
public:
    explicit TFPicLabel(QWidget* parent = nullptr);
};

// ---- Stand-ins for the class library's value controls ----

// A static text: a label with a window of its own. Told apart from plain
// labels because the views bind both and treat them differently.
class TStaticText : public QLabel {
    Q_OBJECT
public:
    explicit TStaticText(QWidget* parent = nullptr);
};

// A view's picture, drawn stretched to the label's size. The stretched copy
// comes from the application's pixmap cache, so the views of one family at
// one size share a single copy rather than keeping one each (a plain
// QLabel with scaled contents keeps its own). Set the picture with
// setPixmap as for any label.
class TScaledPicture : public QLabel {
    Q_OBJECT
public:
    explicit TScaledPicture(QWidget* parent = nullptr);
    // The stretched copy last drawn (null before the first paint).
    const QPixmap& Stretched() const { return stretched_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap stretched_; // shares its pixels with the cache and the other views
    qint64 sourceKey_ = 0;
};

// A gauge: a bar filled to Progress between MinValue and MaxValue in
// ForeColor over BackColor, with the percentage written on it; from the
// left, or from the bottom (a level) when it is taller than wide.
class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);
    int Progress() const { return progress_; }
    void SetProgress(int value);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    void SetRange(int minValue, int maxValue);
    int32_t ForeColor() const { return foreColor_; }
    void SetForeColor(int32_t bgr);
    int32_t BackColor() const { return backColor_; }
    void SetBackColor(int32_t bgr);
    // Percentage of the range reached, 0..100.
    int PercentDone() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
    int min_ = 0;
    int max_ = 100;
    // Red: the value keeps red and sets green, so the bar runs from yellow
    // at 0 to red at 100.
    int32_t foreColor_ = 0x0000FF;
    int32_t backColor_ = 0xFFFFFF;
};

// An animated picture (GIF) that runs or stands on its first frame.
class TGIFSShow : public QLabel {
    Q_OBJECT
public:
    explicit TGIFSShow(QWidget* parent = nullptr);
    ~TGIFSShow() override;
    // Loads the animation; false when the file is not a readable animation.
    bool SetFileName(const QString& fileName);
    bool Animate() const { return animate_; }
    // Runs the animation, or stops it on frame 0.
    void SetAnimate(bool on);
    int CurrentFrame() const;

private:
    QMovie* movie_ = nullptr;
    bool animate_ = false;
};

// ---- Flow strip ----

// Kinds of the tag code that flow strips use.
enum : int {
    kFlowRight = 10,
    kFlowLeft = 11,
    kFlowDown = 12,
    kFlowUp = 13,
};

// Source of the random draws of the flow animation: Next(n) is uniform in
// 0..n-1.
class FlowRandom {
public:
    virtual ~FlowRandom() = default;
    virtual int Next(int n) = 0;
};

// Uniform draws from a seeded generator.
class SeededFlowRandom : public FlowRandom {
public:
    explicit SeededFlowRandom(uint32_t seed) : engine_(seed) {}
    int Next(int n) override;

private:
    std::mt19937 engine_;
};

// The direction kind of a tag: (Tag div 1000) mod 100.
int FlowKind(int tag);
// The sampling distance: Tag mod 100, or for 0 half the height (half the
// width when that is 0).
int FlowDistance(int tag, int width, int height);

// Colour c (BGR) with red, green and blue multiplied by
// cos((2i / n - 1) * 1.0471666666666666) and rounded: 0.5 at both ends of
// the line, 1 in its middle.
int32_t FlowShade(int i, int n, int32_t c);

// The parent's pixel at (x, y) of the parent, BGR.
using ParentPixel = std::function<int32_t(int x, int y)>;

// One animation step of a strip of that tag at `geometry` in its parent.
// `own` is the strip's own canvas (its pixels on the screen); `memory` the
// off-screen bitmap of a strip with Memory set, else nullptr (the strip
// then draws on its own canvas). Both are geometry's size. Returns false
// when the kind is not 10..13 or the strip is too thin to shade.
bool FlowStep(int tag, QRect geometry, const ParentPixel& parent, QImage& own, QImage* memory,
              FlowRandom& random);

// The flow strip. PicTimer of the view calls Step every 100 ms.
class TFBox : public QWidget {
    Q_OBJECT
public:
    explicit TFBox(QWidget* parent = nullptr, uint32_t seed = 1);
    bool Memory() const { return memory_; }
    void SetMemory(bool value);
    // One step (nothing when invisible or not a flow kind), then a repaint.
    void Step();
    // The strip's own canvas as painted.
    const QImage& Canvas() const { return canvas_; }
    // The parent's pixels; a form or TFPanel parent is grabbed by default.
    void SetParentPixels(ParentPixel source) { parentPixels_ = std::move(source); }
    // The "tag" property, kept as it is set: the animation reads it for
    // every strip ten times a second.
    int32_t Tag() const { return tag_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PrepareCanvas();
    void ShowWhatLiesBeneath();
    int32_t GrabParentPixel(int x, int y) const;

    int32_t tag_ = 0;
    bool memory_ = false;
    // The canvas is new: the first step fills it with what lies beneath.
    bool fresh_ = true;
    QImage canvas_;
    QImage bitmap_;
    SeededFlowRandom random_;
    ParentPixel parentPixels_;
};

} // namespace vz
