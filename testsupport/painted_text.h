#pragma once
// What a table cell's painting shows of its text: the cell is painted by the
// view's own delegate, with the options the view paints it with, onto a
// device that records every run of text drawn (its characters, where, how
// wide) and the clip it was drawn in. A check built on it judges what the
// screen shows, not what a size hint promises.
#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QColor>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextItem>

#include <algorithm>
#include <memory>
#include <vector>

namespace vz::testsupport {

// One run of text as it was drawn: its box (from the ascent above the
// baseline to the descent below, as wide as its advance) and the part of
// the device it could reach (the clip, or the whole device).
struct DrawnText {
    QString text;
    QRectF box;
    qreal baseline = 0;
    QRectF reach;
    QColor pen;
};

// A paint device that draws nothing and keeps the texts drawn on it.
class TextRecorder : public QPaintDevice {
public:
    TextRecorder() : engine_(std::make_unique<Engine>(*this)) {}
    ~TextRecorder() override
    {
        // The engine goes before the device it paints on is half gone.
        engine_.reset();
    }

    QPaintEngine* paintEngine() const override { return engine_.get(); }
    const std::vector<DrawnText>& Texts() const { return texts_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? int(screen->logicalDotsPerInchY()) : 96;
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 100000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 100000 * 254 / (10 * dpi);
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder& device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            // Both in the painter's own coordinates at the moment of drawing.
            const QPainter* p = painter();
            DrawnText drawn;
            drawn.text = item.text();
            drawn.box = QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            drawn.baseline = at.y();
            if (p)
                drawn.pen = p->pen().color();
            drawn.reach = p && p->hasClipping() ? p->clipBoundingRect() : QRectF(-1e6, -1e6, 2e6, 2e6);
            device_.texts_.push_back(drawn);
        }
        Type type() const override { return User; }

    private:
        TextRecorder& device_;
    };

    std::unique_ptr<Engine> engine_;
    std::vector<DrawnText> texts_;
};

// The options a table view paints a cell with (its own, then the cell's
// place: the section less the grid line).
inline QStyleOptionViewItem CellPaintOption(const QTableView& table, const QModelIndex& index)
{
    struct Peek : QTableView {
        static auto Init() { return &Peek::initViewItemOption; }
    };
    QStyleOptionViewItem option;
    (table.*Peek::Init())(&option);
    const int grid = table.showGrid() ? 1 : 0;
    option.rect = table.visualRect(index).adjusted(0, 0, -grid, -grid);
    if (table.model() && !(table.model()->flags(index) & Qt::ItemIsEnabled))
        option.state &= ~QStyle::State_Enabled;
    return option;
}

// The texts the view's delegate draws for a cell, with the cell's rectangle.
inline std::vector<DrawnText> PaintedCellTexts(const QTableView& table, const QModelIndex& index, QRect* cell = nullptr)
{
    const QStyleOptionViewItem option = CellPaintOption(table, index);
    if (cell)
        *cell = option.rect;
    TextRecorder device;
    QAbstractItemDelegate* delegate = table.itemDelegateForIndex(index);
    if (!delegate)
        return {};
    QPainter painter(&device);
    painter.setFont(table.font());
    delegate->paint(&painter, option, index);
    painter.end();
    return device.Texts();
}

// Why a cell's text does not show whole as the view paints it: elided,
// drawn past the cell or its clip, or not drawn at all. Empty when it shows
// whole or has no text.
inline QString CellTextFault(const QTableView& table, const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.trimmed().isEmpty())
        return {};
    QRect cell;
    const std::vector<DrawnText> drawn = PaintedCellTexts(table, index, &cell);
    QString chars;
    for (const DrawnText& d : drawn)
        chars += d.text;
    const auto bare = [](QString s) {
        s.remove(QRegularExpression(QStringLiteral("\\s")));
        return s;
    };
    if (chars.contains(QChar(0x2026)) && !text.contains(QChar(0x2026)))
        return QStringLiteral("elided to \"%1\"").arg(chars);
    // Other runs may come with it (a button's label).
    if (!bare(chars).contains(bare(text)))
        return QStringLiteral("drawn as \"%1\"").arg(chars);
    for (const DrawnText& d : drawn) {
        if (d.text.trimmed().isEmpty())
            continue;
        const QRectF seen = d.reach.intersected(QRectF(cell));
        // Across, the whole advance lies in the cell; down, the letters'
        // bodies do (the line's leading above and its descent below may
        // reach out a little).
        const bool across = d.box.left() >= seen.left() && d.box.right() <= seen.right();
        const bool down = d.box.top() >= seen.top() - 2 && d.baseline <= seen.bottom();
        if (!across || !down)
            return QStringLiteral("\"%1\" drawn over %2..%3 x %4..%5 in %6..%7 x %8..%9")
                .arg(d.text)
                .arg(d.box.left(), 0, 'f', 1).arg(d.box.right(), 0, 'f', 1)
                .arg(d.box.top(), 0, 'f', 1).arg(d.box.bottom(), 0, 'f', 1)
                .arg(seen.left(), 0, 'f', 1).arg(seen.right(), 0, 'f', 1)
                .arg(seen.top(), 0, 'f', 1).arg(seen.bottom(), 0, 'f', 1);
    }
    return {};
}

} // namespace vz::testsupport
