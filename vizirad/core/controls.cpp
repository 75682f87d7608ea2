#include "vizirad/core/controls.h"

#include "platform/chart/chart_types.h"
#include "platform/text/format.h"
#include "vizirad/core/context.h"
#include "vizirad/core/flow_strips.h"
#include "vizirad/core/window_stack.h"

#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace vz {

// ---- Colours ----

QColor ColorFromBgr(int32_t bgr)
{
    if (bgr == kKeepColor)
        return {};
    const auto value = uint32_t(ResolveSystemColor(bgr));
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

int32_t BgrFromColor(const QColor& color)
{
    return int32_t(color.red() | color.green() << 8 | color.blue() << 16);
}

namespace {

QRgb RgbFromBgr(int32_t bgr) { return ColorFromBgr(bgr).rgb(); }

int32_t BgrFromRgb(QRgb rgb) { return int32_t(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16); }

} // namespace

// ---- Image list ----

TImageList::TImageList(QSize size, QObject* parent) : QObject(parent), size_(size) {}

int TImageList::Add(const QPixmap& picture)
{
    images_.push_back(picture.size() == size_ ? picture
                                              : picture.scaled(size_, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation));
    return Count() - 1;
}

QPixmap TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? images_[size_t(index)] : QPixmap();
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        painter.drawPixmap(x, y, images_[size_t(index)]);
}

// ---- Panel painting ----

QRect Frame3D(QPainter& painter, QRect rect, int32_t topLeft, int32_t bottomRight, int width)
{
    const QColor top = ColorFromBgr(topLeft);
    const QColor bottom = ColorFromBgr(bottomRight);
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        // Top row and left column, then right column and bottom row; the
        // top-right and bottom-left corners go to the bottom-right colour.
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, 1), top);
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height() - 1), top);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottom);
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottom);
        rect.adjust(1, 1, -1, -1);
    }
    return rect;
}

namespace {

QRect Bevel(QPainter& painter, QRect rect, int cut, int width)
{
    if (cut == bvNone)
        return rect;
    return cut == bvLowered ? Frame3D(painter, rect, kBtnShadowBgr, kBtnHighlightBgr, width)
                            : Frame3D(painter, rect, kBtnHighlightBgr, kBtnShadowBgr, width);
}

} // namespace

QRect PaintPanelFrame(QPainter& painter, QRect rect, const PanelLook& look)
{
    if (!look.drawFrame)
        return rect;
    rect = Bevel(painter, rect, look.bevelOuter, look.bevelWidth);
    rect = Frame3D(painter, rect, look.color, look.color, look.borderWidth);
    rect = Bevel(painter, rect, look.bevelInner, look.bevelWidth);
    if (rect.isValid())
        painter.fillRect(rect, ColorFromBgr(look.color));
    return rect;
}

int PanelFrameWidth(const PanelLook& look)
{
    int width = look.borderWidth;
    if (look.bevelOuter != bvNone)
        width += look.bevelWidth;
    if (look.bevelInner != bvNone)
        width += look.bevelWidth;
    return width;
}

// ---- TFCustomPanel ----

TFCustomPanel::TFCustomPanel(QWidget* parent, bool transparent)
    : QWidget(parent), transparent_(transparent)
{
    resize(185, 41);
}

PanelLook TFCustomPanel::Look() const
{
    PanelLook look = look_;
    look.drawFrame = !transparent_;
    return look;
}

void TFCustomPanel::FrameChanged() { update(); }

QRect TFCustomPanel::CaptionRect(QRect inner) const
{
    inner.setTop(inner.top() + fontMetrics().height() / 4);
    return inner;
}

void TFCustomPanel::PaintCaption(QPainter& painter, QRect rect)
{
    if (caption_.isEmpty())
        return;
    int flags = Qt::AlignTop | Qt::TextExpandTabs;
    switch (alignment_) {
    case taLeftJustify:
        flags |= Qt::AlignLeft;
        break;
    case taRightJustify:
        flags |= Qt::AlignRight;
        break;
    default:
        flags |= Qt::AlignHCenter;
        break;
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(rect, flags, caption_);
}

void TFCustomPanel::SetAlignment(int value)
{
    alignment_ = value;
    update();
}

void TFCustomPanel::SetBevelOuter(int value)
{
    look_.bevelOuter = value;
    FrameChanged();
}

void TFCustomPanel::SetBevelInner(int value)
{
    look_.bevelInner = value;
    FrameChanged();
}

void TFCustomPanel::SetBevelWidth(int value)
{
    look_.bevelWidth = std::max(1, value);
    FrameChanged();
}

void TFCustomPanel::SetBorderWidth(int value)
{
    look_.borderWidth = std::max(0, value);
    FrameChanged();
}

void TFCustomPanel::SetColor(int32_t bgr)
{
    look_.color = bgr;
    update();
}

void TFCustomPanel::SetFullRepaint(bool value)
{
    fullRepaint_ = value;
    update();
}

void TFCustomPanel::SetCaption(const QString& text)
{
    if (text == caption_)
        return;
    caption_ = text;
    update();
}

void TFCustomPanel::SetTransparent(bool value)
{
    transparent_ = value;
    transparentSet_ = true;
    update();
}

void TFCustomPanel::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(event);
    QWidget::mousePressEvent(event);
}

void TFCustomPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && OnClick)
        OnClick();
    QWidget::mouseReleaseEvent(event);
}

void TFCustomPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick();
    QWidget::mouseDoubleClickEvent(event);
}

// ---- TFPanel ----

TFPanel::TFPanel(QWidget* parent) : TFCustomPanel(parent, false) { FrameChanged(); }

void TFPanel::SetBorderStyle(int value)
{
    borderStyle_ = value;
    FrameChanged();
}

void TFPanel::SetParentBackground(bool value)
{
    parentBackground_ = value;
    update();
}

void TFPanel::FrameChanged()
{
    // The client area lies inside the border and the bevels.
    int m = PanelFrameWidth(look_);
    if (borderStyle_ == bsSingle)
        m += 2;
    setContentsMargins(m, m, m, m);
    // Without a full repaint a resize redraws only the frame strips.
    setAttribute(Qt::WA_StaticContents, !fullRepaint_ && caption_.isEmpty());
    update();
}

void TFPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    if (borderStyle_ == bsSingle) {
        // The sunken client edge of a bordered window.
        r = Frame3D(painter, r, kBtnShadowBgr, kBtnHighlightBgr, 1);
        r = Frame3D(painter, r, 0x696969, 0xE3E3E3, 1);
    }
    PanelLook look = look_; // a TFPanel is always opaque
    look.drawFrame = true;
    const QRect inner = PaintPanelFrame(painter, r, look);
    PaintCaption(painter, CaptionRect(inner));
}

void TFPanel::resizeEvent(QResizeEvent* event)
{
    setAttribute(Qt::WA_StaticContents, !fullRepaint_ && caption_.isEmpty());
    if (fullRepaint_ || !caption_.isEmpty()) {
        update();
    } else {
        // The frame along the right and bottom edges moved.
        const int strip = PanelFrameWidth(look_) + (borderStyle_ == bsSingle ? 2 : 0) + 1;
        const QSize now = event->size();
        const QSize before = event->oldSize();
        if (now.width() != before.width())
            update(QRect(std::min(now.width(), std::max(before.width(), 0)) - strip, 0,
                         strip + std::abs(now.width() - before.width()), now.height()));
        if (now.height() != before.height())
            update(QRect(0, std::min(now.height(), std::max(before.height(), 0)) - strip,
                         now.width(), strip + std::abs(now.height() - before.height())));
    }
    QWidget::resizeEvent(event);
}

// ---- TFPictureControl ----

TFPictureControl::TFPictureControl(QWidget* parent, bool transparent, int margTextTop)
    : TFCustomPanel(parent, transparent), margTextTop_(margTextTop)
{
}

void TFPictureControl::SetImages(TImageList* images)
{
    images_ = images;
    update();
}

void TFPictureControl::SetImageIndex(int value)
{
    if (value == imageIndex_)
        return;
    imageIndex_ = value;
    update();
}

void TFPictureControl::SetHotImageIndex(int value)
{
    if (value == hotImageIndex_)
        return;
    hotImageIndex_ = value;
    update();
}

void TFPictureControl::SetMargLeft(int value)
{
    margLeft_ = value;
    update();
}

void TFPictureControl::SetMargTop(int value)
{
    margTop_ = value;
    update();
}

void TFPictureControl::SetMargTextTop(int value)
{
    margTextTop_ = value;
    update();
}

void TFPictureControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect inner = PaintPanelFrame(painter, rect(), Look());
    if (images_ && imageIndex_ >= 0)
        images_->Draw(painter, margLeft_, margTop_, imageIndex_);
    PaintCaption(painter, CaptionRect(inner));
}

// ---- TFPicPanel ----

TFPicPanel::TFPicPanel(QWidget* parent) : TFPictureControl(parent, true, 3) {}

void TFPicPanel::SetMargTextLeft(int value)
{
    margTextLeft_ = value;
    update();
}

QRect TFPicPanel::CaptionRect(QRect inner) const
{
    inner.setTop(inner.top() + margTextTop_);
    inner.setLeft(inner.left() + margTextLeft_);
    return inner;
}

void TFPicPanel::resizeEvent(QResizeEvent* event)
{
    update(); // repaints wholly on every move or resize
    QWidget::resizeEvent(event);
}

// ---- TFPicLabel ----

TFPicLabel::TFPicLabel(QWidget* parent) : TFPictureControl(parent, false, 1) {}

// ---- TStaticText ----

TStaticText::TStaticText(QWidget* parent) : QLabel(parent) {}

// ---- TGauge ----

TGauge::TGauge(QWidget* parent) : QWidget(parent) { resize(100, 100); }

void TGauge::SetProgress(int value)
{
    value = std::clamp(value, min_, max_);
    if (value == progress_)
        return;
    progress_ = value;
    update();
}

void TGauge::SetRange(int minValue, int maxValue)
{
    min_ = minValue;
    max_ = std::max(minValue, maxValue);
    progress_ = std::clamp(progress_, min_, max_);
    update();
}

void TGauge::SetForeColor(int32_t bgr)
{
    if (bgr == foreColor_)
        return;
    foreColor_ = bgr;
    update();
}

void TGauge::SetBackColor(int32_t bgr)
{
    backColor_ = bgr;
    update();
}

int TGauge::PercentDone() const
{
    if (max_ == min_)
        return 0;
    return int(int64_t(progress_ - min_) * 100 / (max_ - min_));
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, ColorFromBgr(backColor_));
    // A gauge taller than wide is a level, filled from the bottom.
    if (r.height() > r.width()) {
        const int filled = r.height() * PercentDone() / 100;
        painter.fillRect(QRect(r.left(), r.bottom() + 1 - filled, r.width(), filled),
                         ColorFromBgr(foreColor_));
    } else {
        const int filled = r.width() * PercentDone() / 100;
        painter.fillRect(QRect(r.left(), r.top(), filled, r.height()), ColorFromBgr(foreColor_));
    }
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(r, Qt::AlignCenter, QString::number(PercentDone()) + QLatin1Char('%'));
}

// ---- TGIFSShow ----

namespace {

// Runs an animation now, or once its window is in sight.
void RunInSight(TGIFSShow& gif)
{
    QPointer<TGIFSShow> self(&gif);
    WindowStack::Instance().WhenInSight(gif.window(), &gif, [self] {
        QMovie* movie = self ? self->movie() : nullptr;
        if (!movie || !self->Animate())
            return;
        if (movie->state() == QMovie::Paused)
            movie->setPaused(false);
        else if (movie->state() == QMovie::NotRunning)
            movie->start();
    });
}

} // namespace

TGIFSShow::TGIFSShow(QWidget* parent) : QLabel(parent) {}

TScaledPicture::TScaledPicture(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
}

void TScaledPicture::paintEvent(QPaintEvent* event)
{
    const QPixmap source = pixmap();
    if (source.isNull() || !hasScaledContents()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect place = contentsRect();
    if (place.isEmpty())
        return;
    const QSize size = place.size() * devicePixelRatio();
    if (stretched_.isNull() || stretched_.size() != size || sourceKey_ != source.cacheKey()) {
        sourceKey_ = source.cacheKey();
        const QString key = QStringLiteral("vz-stretched-%1-%2x%3")
                                .arg(source.cacheKey())
                                .arg(size.width())
                                .arg(size.height());
        if (!QPixmapCache::find(key, &stretched_)) {
            stretched_ = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPixmapCache::insert(key, stretched_);
        }
    }
    painter.drawPixmap(place, stretched_);
}

TGIFSShow::~TGIFSShow() = default;

bool TGIFSShow::SetFileName(const QString& fileName)
{
    auto* movie = new QMovie(fileName, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    delete movie_;
    movie_ = movie;
    setMovie(movie_);
    movie_->jumpToFrame(0);
    // A frame that comes while the window is out of sight pauses the
    // animation until it comes into sight.
    connect(movie_, &QMovie::frameChanged, this, [this] {
        if (movie_ && movie_->state() == QMovie::Running && !WindowStack::Instance().InSight(window())) {
            movie_->setPaused(true);
            RunInSight(*this);
        }
    });
    if (animate_)
        RunInSight(*this);
    return true;
}

void TGIFSShow::SetAnimate(bool on)
{
    if (on == animate_)
        return;
    animate_ = on;
    if (!movie_)
        return;
    if (on) {
        // Out of sight it starts when the window comes into sight.
        RunInSight(*this);
    } else {
        movie_->stop();
        movie_->jumpToFrame(0);
    }
}

int TGIFSShow::CurrentFrame() const { return movie_ ? movie_->currentFrameNumber() : 0; }

// ---- Flow strip ----

int SeededFlowRandom::Next(int n)
{
    if (n <= 1)
        return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(engine_);
}

int FlowKind(int tag) { return (tag / 1000) % 100; }

int FlowDistance(int tag, int width, int height)
{
    int d = tag % 100;
    if (d == 0) {
        d = height / 2;
        if (d == 0)
            d = width / 2;
    }
    return d;
}

namespace {

double FlowShadeFactor(int i, int n) { return std::cos((2.0 * i / n - 1) * 1.0471666666666666); }

// The factors of points 0..n of a line of length n, worked out once per
// length: the strips of a view have few lengths, and step every 100 ms.
const std::vector<double>& FlowShadeFactors(int n)
{
    thread_local std::unordered_map<int, std::vector<double>> tables;
    std::vector<double>& t = tables[n];
    if (t.empty()) {
        t.resize(size_t(n) + 1);
        for (int i = 0; i <= n; ++i)
            t[size_t(i)] = FlowShadeFactor(i, n);
    }
    return t;
}

int32_t ShadeBy(double f, int32_t c)
{
    const auto part = [f](int x) {
        return int(std::clamp<int64_t>(RoundHalfEven(x * f), 0, 255));
    };
    return part(c & 0xFF) | part((c >> 8) & 0xFF) << 8 | part((c >> 16) & 0xFF) << 16;
}

} // namespace

int32_t FlowShade(int i, int n, int32_t c)
{
    if (n > 0 && i >= 0 && i <= n)
        return ShadeBy(FlowShadeFactors(n)[size_t(i)], c);
    return ShadeBy(FlowShadeFactor(i, n), c);
}

namespace {

// The pixel of an image, taken at the nearest point inside it.
int32_t PixelOf(const QImage& image, int x, int y)
{
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    return BgrFromRgb(image.pixel(x, y));
}

void SetPixel(QImage& image, int x, int y, int32_t bgr)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        image.setPixel(x, y, RgbFromBgr(bgr));
}

// Copies the rectangle (left, top, right, bottom) of `from` to `to` with its
// top-left corner at (dx, dy). Overlap inside one image is allowed.
void CopyRect(const QImage& from, QImage& to, int left, int top, int right, int bottom, int dx,
              int dy)
{
    if (right <= left || bottom <= top)
        return;
    const QRect source(QPoint(left, top), QPoint(right - 1, bottom - 1));
    const QRect target = source.translated(dx - left, dy - top);
    if (from.format() == to.format() && from.depth() == 32 && from.rect().contains(source) &&
        to.rect().contains(target)) {
        // Row by row, in the order that leaves rows still to be read intact
        // when both are the same image.
        const size_t bytes = size_t(right - left) * 4;
        const int rows = bottom - top;
        const bool up = dy > top;
        for (int k = 0; k < rows; ++k) {
            const int r = up ? rows - 1 - k : k;
            std::memmove(to.scanLine(dy + r) + size_t(dx) * 4, from.constScanLine(top + r) + size_t(left) * 4, bytes);
        }
        return;
    }
    const QImage part = from.copy(source);
    QPainter painter(&to);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dx, dy, part);
}

} // namespace

bool FlowStep(int tag, QRect geometry, const ParentPixel& parent, QImage& own, QImage* memory,
              FlowRandom& random)
{
    const int kind = FlowKind(tag);
    if (kind < kFlowRight || kind > kFlowUp)
        return false;
    const int W = geometry.width();
    const int H = geometry.height();
    const int L = geometry.left();
    const int T = geometry.top();
    const bool horizontal = kind == kFlowRight || kind == kFlowLeft;
    // The shading divides by the line length less one: thinner strips are
    // not drawn.
    if ((horizontal ? H : W) < 2 || W < 2 || H < 2)
        return false;
    if (own.size() != geometry.size() || (memory && memory->size() != geometry.size()))
        return false;
    const int d = FlowDistance(tag, W, H);
    QImage& canvas = memory ? *memory : own;
    constexpr int32_t kWhite = 0xFFFFFF;

    // 1. The spark.
    const int chance = kind == kFlowUp ? 7 : 9;
    if (random.Next(chance) == 2) {
        switch (kind) {
        case kFlowRight:
            SetPixel(canvas, 1, 1 + random.Next(H - 2), kWhite);
            break;
        case kFlowLeft:
            SetPixel(canvas, W - 2, 1 + random.Next(H - 2), kWhite);
            break;
        case kFlowDown:
            SetPixel(canvas, 1 + random.Next(W - 2), 1, kWhite);
            break;
        default:
            SetPixel(canvas, 1 + random.Next(W - 2), H - 2, kWhite);
            break;
        }
    }

    // 2. The parent's colour just upstream, taken once, and 3. the new line
    // across the strip, shaded.
    {
        QPoint upstream, from, along;
        int n = 0;
        switch (kind) {
        case kFlowRight:
            upstream = {L - d, T + H / 2};
            from = {0, 0};
            along = {0, 1};
            n = H;
            break;
        case kFlowLeft:
            upstream = {L + W + d, T + H / 2};
            from = {W - 1, 0};
            along = {0, 1};
            n = H;
            break;
        case kFlowDown:
            upstream = {L + W / 2, T - d};
            from = {0, 0};
            along = {1, 0};
            n = W;
            break;
        default:
            upstream = {L + W / 2, T + H + d};
            from = {0, H - 1};
            along = {1, 0};
            n = W;
            break;
        }
        const int32_t c = parent(upstream.x(), upstream.y());
        const std::vector<double>& shade = FlowShadeFactors(n - 1);
        for (int i = 0; i < n; ++i)
            SetPixel(canvas, from.x() + i * along.x(), from.y() + i * along.y(), ShadeBy(shade[size_t(i)], c));
    }

    // 4. The end line on the strip's own canvas.
    switch (kind) {
    case kFlowRight: {
        const int32_t c = PixelOf(own, W - H, 0);
        for (int y = 1; y <= H - 2; ++y)
            SetPixel(own, W - 1, y, c);
        break;
    }
    case kFlowLeft: {
        const int32_t c = PixelOf(own, H, 0);
        for (int y = 1; y <= H - 2; ++y)
            SetPixel(own, 0, y, c);
        break;
    }
    case kFlowDown: {
        const int32_t c = PixelOf(own, 0, H - W);
        for (int x = 1; x <= W - 2; ++x)
            SetPixel(own, x, H - 1, c);
        break;
    }
    default: {
        const int32_t c = PixelOf(own, 0, W);
        for (int x = 1; x <= W - 2; ++x)
            SetPixel(own, x, 0, c);
        break;
    }
    }

    // 5. The shift by one pixel; from the bitmap it is copied to the screen.
    struct Shift {
        int left, top, right, bottom, dx, dy;
    };
    Shift s{};
    switch (kind) {
    case kFlowRight:
        s = {0, 0, W - 2, H, 1, 0};
        break;
    case kFlowLeft:
        s = {2, 0, W, H, 1, 0};
        break;
    case kFlowDown:
        s = {0, 0, W, H - 2, 0, 1};
        break;
    default:
        s = {0, 2, W, H, 0, 1};
        break;
    }
    CopyRect(canvas, canvas, s.left, s.top, s.right, s.bottom, s.dx, s.dy);
    if (memory) {
        const int w = s.right - s.left;
        const int h = s.bottom - s.top;
        CopyRect(*memory, own, s.dx, s.dy, s.dx + w, s.dy + h, s.dx, s.dy);
    }
    return true;
}

// ---- TFBox ----

namespace {

uint64_t flowBoxGeneration = 1;

bool ShowsCanvas(const TFBox& box)
{
    const int kind = FlowKind(box.Tag());
    return kind >= kFlowRight && kind <= kFlowUp && !box.Canvas().isNull();
}

// The pixels of a widget that strips took as their upstream colour, kept
// until the widget paints again or changes size: grabbing a pixel paints
// the widget, and a strip asks for it ten times a second. One per parent of
// strips, a child of it.
class ParentPixels : public QObject {
public:
    explicit ParentPixels(QWidget* parent) : QObject(parent) { parent->installEventFilter(this); }

    static ParentPixels& Of(QWidget* parent)
    {
        static std::unordered_map<QWidget*, ParentPixels*> all;
        auto it = all.find(parent);
        if (it != all.end())
            return *it->second;
        auto* made = new ParentPixels(parent);
        all.emplace(parent, made);
        connect(made, &QObject::destroyed, [parent] { all.erase(parent); });
        return *made;
    }

    // The colour at (x, y) of the parent: the canvas of a strip lying there,
    // else the parent's own pixel. Which of the two a point is, and the
    // parent's pixel, are kept until the parent paints or resizes or a strip
    // is made, freed or moved to another parent.
    int32_t Pixel(QWidget* parent, int x, int y, const TFBox* asking)
    {
        if (generation_ != flowBoxGeneration) {
            generation_ = flowBoxGeneration;
            kept_.clear();
        }
        const QPoint at(x, y);
        auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.at == at; });
        if (it == kept_.end()) {
            kept_.push_back(Kept{at, StripAt(parent, at), 0, false});
            it = kept_.end() - 1;
        }
        // A flow strip there shows its canvas, beneath a label or not: its
        // pixel is read, not painted.
        if (TFBox* strip = it->strip; strip && strip != asking && !strip->isHidden() && ShowsCanvas(*strip)) {
            const QPoint inStrip = strip->mapFrom(parent, at);
            if (strip->Canvas().rect().contains(inStrip))
                return BgrFromRgb(strip->Canvas().pixel(inStrip));
        }
        if (!it->grabbed) {
            // The grab paints the parent: that painting changes nothing kept.
            grabbing_ = true;
            const QImage pixel = parent->grab(QRect(x, y, 1, 1)).toImage();
            grabbing_ = false;
            it->colour = pixel.isNull() ? 0 : BgrFromRgb(pixel.pixel(0, 0));
            it->grabbed = true;
        }
        return it->colour;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!grabbing_ && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
            kept_.clear();
        return QObject::eventFilter(watched, event);
    }

private:
    // The strip lying at the point, whatever lies over it.
    static TFBox* StripAt(const QWidget* parent, QPoint at)
    {
        for (QObject* child : parent->children()) {
            auto* strip = qobject_cast<TFBox*>(child);
            if (strip && !strip->isHidden() && strip->geometry().contains(at))
                return strip;
        }
        return nullptr;
    }

    struct Kept {
        QPoint at;
        QPointer<TFBox> strip;
        int32_t colour;
        bool grabbed;
    };
    std::vector<Kept> kept_;
    uint64_t generation_ = 0;
    bool grabbing_ = false;
};

} // namespace

uint64_t FlowBoxGeneration() { return flowBoxGeneration; }

TFBox::TFBox(QWidget* parent, uint32_t seed) : QWidget(parent), random_(seed)
{
    ++flowBoxGeneration;
    connect(this, &QObject::destroyed, [] { ++flowBoxGeneration; });
    resize(11, 190);
}

void TFBox::SetMemory(bool value)
{
    memory_ = value;
    bitmap_ = QImage();
    PrepareCanvas();
}

void TFBox::PrepareCanvas()
{
    const QSize size = this->size();
    if (canvas_.size() != size) {
        canvas_ = QImage(size, QImage::Format_RGB32);
        // The strip takes its parent's colour until its first step shows
        // what lies beneath it.
        canvas_.fill(parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                    : palette().color(QPalette::Window));
        fresh_ = true;
    }
    if (memory_ && bitmap_.size() != size)
        bitmap_ = canvas_.copy();
}

int32_t TFBox::GrabParentPixel(int x, int y) const
{
    QWidget* p = parentWidget();
    if (!p || x < 0 || y < 0 || x >= p->width() || y >= p->height())
        return BgrFromColor(p ? p->palette().color(QPalette::Window) : QColor(Qt::black));
    return ParentPixels::Of(p).Pixel(p, x, y, this);
}

void TFBox::ShowWhatLiesBeneath()
{
    // The picture beneath, a pipe where the strip lies on one, until the
    // flow fills the strip: a run of strips flows in the pipe's colour from
    // the start, not in the form's colour passed on from strip to strip.
    QWidget* p = parentWidget();
    if (!p)
        return;
    QImage own;
    std::swap(own, canvas_); // the strip paints nothing while it is grabbed
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage beneath = p->grab(geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    // A screen of more pixels than points grabs more pixels.
    canvas_ = beneath.isNull() ? own : beneath.size() == own.size() ? beneath : beneath.scaled(own.size());
    if (memory_)
        bitmap_ = canvas_.copy();
}

void TFBox::Step()
{
    if (!isVisible())
        return;
    PrepareCanvas();
    if (std::exchange(fresh_, false) && ShowsCanvas(*this))
        ShowWhatLiesBeneath();
    const ParentPixel source = parentPixels_ ? parentPixels_ : [this](int x, int y) {
        return GrabParentPixel(x, y);
    };
    const bool drawn = FlowStep(tag_, geometry(), source, canvas_,
                                memory_ ? &bitmap_ : nullptr, random_);
    // A strip that shows its canvas covers itself: its parent is not painted
    // beneath it on every step.
    setAttribute(Qt::WA_OpaquePaintEvent, drawn);
    if (drawn)
        update();
}

bool TFBox::event(QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "tag")
        tag_ = int32_t(property("tag").toLongLong());
    else if (event->type() == QEvent::ParentChange)
        ++flowBoxGeneration; // the views' lists of strips are made anew
    return QWidget::event(event);
}

void TFBox::paintEvent(QPaintEvent*)
{
    const int kind = FlowKind(tag_);
    if (kind < kFlowRight || kind > kFlowUp || canvas_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}

void TFBox::resizeEvent(QResizeEvent* event)
{
    PrepareCanvas();
    QWidget::resizeEvent(event);
}

} // namespace vz
