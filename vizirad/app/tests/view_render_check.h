#pragma once
// What can be checked of a view's form without a person looking at it:
// the value labels the view binds to its state block do not overlap, every
// visible label lies inside the form, every value label has a caption (a
// text label beside it or above it, or a "name=value" label), no text label
// (a value, a heading, a group caption) lies under or over a panel it is
// not part of (tool bar, panel, grid, tab bar), no two such panels overlap,
// no picture lies under a tool bar, every picture label has its pictures and
// shows one, no text shows a date of nothing read (the zero date,
// 30.12.1899), the value column of every grid lies inside the grid and the
// window, no text or grid cell is cut or ends in "…", no text says "no" or
// "none" for a value, no date runs its parts together, no two controls
// (texts, pictures, bars, buttons, inputs, grids, drawn lines) lie on each
// other but the strips and pictures of a pipe, every bar (a gauge, a flow strip that is no part of a pipe) has a
// caption, every flow strip samples water (its pipe or a strip before it),
// and the form shows at least one value that is not "no data". What lies in
// a scroll area's content only has to fit that content: the operator
// scrolls to it.
//
//   std::vector<QString> faults = CheckViewForm(view);
//   SaveViewPicture(view, "mixer852");  // PNG into $VZ_RENDER_DIR when set
#include "vizirad/core/controls.h"
#include "vizirad/core/flow_pipes.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"

#include "testsupport/painted_text.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QToolBar>
#include <QWidget>

#include <set>
#include <vector>

namespace vz::testsupport {

// The label's rectangle in the view's coordinates.
inline QRect RectIn(const QWidget& view, const QWidget& w)
{
    return QRect(w.mapTo(&view, QPoint(0, 0)), w.size());
}

inline QString Describe(const QWidget& w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(&w))
        text = l->text();
    return QStringLiteral("%1 \"%2\" tag %3").arg(w.objectName(), text).arg(TagOf(&w));
}

// A label that shows a value of the view's state block.
inline bool IsValueLabel(TFPicCtr& view, const QWidget& w)
{
    // An animation is a label too, but shows no text.
    if (!qobject_cast<const QLabel*>(&w) || qobject_cast<const TGIFSShow*>(&w))
        return false;
    const int32_t tag = TagOf(&w);
    if (tag == 0 || std::abs(int64_t(tag)) >= kTranslateTagMarker)
        return false;
    return view.TagParam(tag) > 0 && view.TagKind(tag) <= kValueKindMax;
}

inline bool ShowsZeroDate(const QString& text) { return text.contains(QLatin1String("1899")); }

// The widget lies in the content of a scroll area of the view.
inline bool InScrollContent(const QWidget& view, const QWidget& w)
{
    for (const QWidget* up = w.parentWidget(); up && up != &view; up = up->parentWidget())
        if (auto* area = qobject_cast<const QScrollArea*>(up))
            return area->widget() && area->widget()->isAncestorOf(&w);
    return false;
}

// The part of `r` (in the view's coordinates) that `w` and its parents up to
// the view leave visible: what a window edge, a panel or a viewport cuts off
// is gone.
inline QRect VisiblePart(const QWidget& view, const QWidget& w, QRect r)
{
    for (const QWidget* up = &w; up && up != &view; up = up->parentWidget())
        r &= RectIn(view, *up);
    return r & view.rect();
}

// A value shown: a text that says something other than "no data".
inline bool ShowsValue(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != Msg(51) && t != QLatin1String("no") && t != QLatin1String("-");
}

// `a` lies on `b` or at most two pixels away from it.
inline bool Touches(const QRect& a, const QRect& b) { return a.adjusted(-3, -3, 3, 3).intersects(b); }

// The flow strips among `strips` that are part of a pipe: one lies on or
// touches a picture or a picture label (`anchors`), or touches a strip that
// is part of a pipe. A strip that reaches none stands alone, a bar, even
// where it touches other strips that stand alone.
inline std::set<const QWidget*> PipeStrips(const QWidget& view, const std::vector<QWidget*>& strips,
                                           const std::vector<QWidget*>& anchors)
{
    std::set<const QWidget*> piped;
    for (bool grown = true; grown;) {
        grown = false;
        for (const QWidget* s : strips) {
            if (piped.count(s))
                continue;
            const QRect r = RectIn(view, *s);
            bool joins = false;
            for (const QWidget* a : anchors)
                joins = joins || Touches(r, RectIn(view, *a));
            for (const QWidget* p : piped)
                joins = joins || Touches(r, RectIn(view, *p));
            if (joins) {
                piped.insert(s);
                grown = true;
            }
        }
    }
    return piped;
}

// Where a flow strip takes the colour it feeds in: its sampling distance
// upstream of it, on its middle line, in its parent.
inline QPoint FlowSamplePoint(const QWidget& strip)
{
    const int tag = TagOf(&strip);
    const QRect g = strip.geometry();
    const int d = FlowDistance(tag, g.width(), g.height());
    switch (FlowKind(tag)) {
    case kFlowRight: return {g.left() - d, g.top() + g.height() / 2};
    case kFlowLeft: return {g.left() + g.width() + d, g.top() + g.height() / 2};
    case kFlowDown: return {g.left() + g.width() / 2, g.top() - d};
    default: return {g.left() + g.width() / 2, g.top() + g.height() + d};
    }
}

// A strip samples water: a strip there (of its run), or the pipes' colour.
// `seen` gets the colour found where no strip is.
inline bool SamplesWater(const QWidget& strip, QColor* seen = nullptr)
{
    const QWidget* parent = strip.parentWidget();
    const QPoint at = FlowSamplePoint(strip);
    if (!parent || !parent->rect().contains(at))
        return false;
    // A strip there, beneath a label or not: the strip's canvas is read.
    for (const TFBox* other : parent->findChildren<TFBox*>(Qt::FindDirectChildrenOnly))
        if (other != &strip && other->isVisibleTo(parent) && other->geometry().contains(at))
            return true;
    const QColor c = const_cast<QWidget*>(parent)->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0);
    if (seen)
        *seen = c;
    const QColor pipe = QColor::fromRgba(kPipeColour);
    return std::abs(c.red() - pipe.red()) <= 30 && std::abs(c.green() - pipe.green()) <= 30
           && std::abs(c.blue() - pipe.blue()) <= 30;
}

// A placeholder for a value an operator should not meet: the English "no"
// or "none" as a word of the text.
inline bool ShowsPlaceholder(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("(^|[^A-Za-z])(no|none)($|[^A-Za-z])"));
    return word.match(text).hasMatch();
}

// A date whose day, month and year run together ("14декабря2026"): a
// digit beside a letter.
inline bool RunsTogether(const QString& text)
{
    for (qsizetype i = 1; i < text.size(); ++i)
        if ((text[i - 1].isDigit() && text[i].isLetter()) || (text[i - 1].isLetter() && text[i].isDigit()))
            return true;
    return false;
}

// Where a label draws its text, in its own coordinates: the text's lines
// placed by the label's alignment in its room, beyond the room where they
// are wider. Empty for a picture or rich text.
inline QRect LabelTextRect(const QLabel& l)
{
    const QString text = l.text();
    if (text.isEmpty() || !l.pixmap().isNull() || Qt::mightBeRichText(text))
        return {};
    const QRect room = l.contentsRect().adjusted(l.margin(), l.margin(), -l.margin(), -l.margin());
    const QFontMetrics fm = l.fontMetrics();
    QSize size;
    if (l.wordWrap()) {
        const QRect wrapped = fm.boundingRect(room.adjusted(0, 0, 0, 10000), int(l.alignment()) | Qt::TextWordWrap, text);
        size = wrapped.size();
        // A word longer than the room does not wrap: it is cut.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            size.setWidth(std::max(size.width(), fm.horizontalAdvance(word)));
    } else {
        const QStringList lines = text.split(QLatin1Char('\n'));
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        size = QSize(width, fm.lineSpacing() * int(lines.size() - 1) + fm.height());
    }
    return QStyle::alignedRect(l.layoutDirection(), l.alignment(), size, room);
}

// Why a label's text cannot be read whole: it ends in "…", it is wider or
// taller than the label, or a parent cuts it off (what a scroll area hides
// is reachable). Empty when it reads whole.
inline QString CutLabel(const QWidget& view, const QLabel& l)
{
    const QString text = l.text();
    if (text.trimmed().isEmpty() || !l.pixmap().isNull())
        return {};
    if (text.contains(QChar(0x2026)))
        return QStringLiteral("elided");
    const QRect drawn = LabelTextRect(l);
    if (drawn.isEmpty())
        return {};
    const QRect room = l.contentsRect();
    // The last line's descent may hang below a label a little.
    if (drawn.width() > room.width() + 1 || drawn.height() > room.height() + l.fontMetrics().descent() + 2)
        return QStringLiteral("cut: %1x%2 text in %3x%4")
            .arg(drawn.width()).arg(drawn.height()).arg(room.width()).arg(room.height());
    // The parents up to the form, or up to a scroll area's content.
    QRect shown(l.mapTo(&view, drawn.topLeft()), drawn.size());
    const QRect whole = shown;
    for (const QWidget* up = l.parentWidget(); up && up != &view; up = up->parentWidget()) {
        shown &= RectIn(view, *up);
        const QWidget* port = up->parentWidget();
        auto* area = port ? qobject_cast<const QScrollArea*>(port->parentWidget()) : nullptr;
        if (area && area->widget() == up)
            break; // the operator scrolls to what the content holds
    }
    if (shown.width() + 1 < whole.width() || shown.height() + 3 < whole.height())
        return QStringLiteral("cut by a parent: %1x%2 of %3x%4 seen")
            .arg(shown.width()).arg(shown.height()).arg(whole.width()).arg(whole.height());
    return {};
}

// The cells of a grid whose text does not show whole as the grid paints
// it: elided, or reaching past its cell (across, or down past the lines its
// row holds). A pane of the grid's fixed part counts only what it shows;
// the grid itself every cell, as it scrolls to each.
inline std::vector<QString> CutCells(const QTableView& table, bool pane)
{
    std::vector<QString> faults;
    const QAbstractItemModel* m = table.model();
    if (!m)
        return faults;
    for (int row = 0; row < m->rowCount(); ++row) {
        if (table.isRowHidden(row) || table.rowHeight(row) <= 0)
            continue;
        for (int col = 0; col < m->columnCount(); ++col) {
            if (table.isColumnHidden(col) || table.columnWidth(col) <= 0)
                continue;
            const QModelIndex index = m->index(row, col);
            if (pane && !table.viewport()->rect().intersects(table.visualRect(index)))
                continue;
            const QString fault = CellTextFault(table, index);
            if (!fault.isEmpty())
                faults.push_back(QStringLiteral("cell cut in %1 (%2,%3), column %4 px: \"%5\" %6")
                                     .arg(table.objectName()).arg(row).arg(col).arg(table.columnWidth(col))
                                     .arg(index.data().toString(), fault));
        }
    }
    return faults;
}

// A grid whose columns reach past its viewport with no scroll bar to bring
// them in: the last columns lie behind the grid's edge or its other bar.
inline QString ColumnsOutOfReach(const QTableView& table)
{
    const QAbstractItemModel* m = table.model();
    if (!m || m->columnCount() == 0)
        return {};
    int width = 0;
    for (int col = 0; col < m->columnCount(); ++col)
        if (!table.isColumnHidden(col))
            width += table.columnWidth(col);
    const bool scrolls = table.horizontalScrollBar() && table.horizontalScrollBar()->isVisibleTo(&table)
                         && table.horizontalScrollBar()->maximum() > 0;
    if (width > table.viewport()->width() + 1 && !scrolls)
        return QStringLiteral("columns of %1 out of reach: %2 px in %3")
            .arg(table.objectName()).arg(width).arg(table.viewport()->width());
    return {};
}

// A control an operator reads or works: a text, a lamp or switch picture,
// an animation, a bar, a flow strip, a button, an input, a grid, a drawn
// line or outline. A view's background picture and the panels that hold
// controls are none.
inline bool IsControl(const QWidget& w)
{
    if (auto* l = qobject_cast<const QLabel*>(&w)) {
        if (auto* anim = qobject_cast<const TGIFSShow*>(&w))
            return anim->movie() != nullptr;
        return l->pixmap().isNull() && !l->text().trimmed().isEmpty();
    }
    if (qobject_cast<const TFPicLabel*>(&w) || qobject_cast<const TGauge*>(&w) || qobject_cast<const TFBox*>(&w)
        || qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QAbstractSpinBox*>(&w)
        || qobject_cast<const QComboBox*>(&w))
        return true;
    if (qobject_cast<const QLineEdit*>(&w))
        return !qobject_cast<const QAbstractSpinBox*>(w.parentWidget()) && !qobject_cast<const QComboBox*>(w.parentWidget());
    if (qobject_cast<const QAbstractItemView*>(&w)) {
        for (const QWidget* up = w.parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<const QAbstractItemView*>(up))
                return false; // a pane of a grid
        return true;
    }
    if (w.metaObject() == &QFrame::staticMetaObject) {
        // A drawn line (a level mark); a box frames what lies in it.
        const auto& f = static_cast<const QFrame&>(w);
        return f.frameShape() == QFrame::HLine || f.frameShape() == QFrame::VLine;
    }
    return false;
}

// What a control shows in the view: a label its text where it draws it,
// any other control its rectangle; each cut to what its parents leave
// visible.
inline QRect ShownShape(const QWidget& view, const QWidget& w)
{
    QRect r = RectIn(view, w);
    if (auto* l = qobject_cast<const QLabel*>(&w); l && !qobject_cast<const TGIFSShow*>(&w)) {
        const QRect text = LabelTextRect(*l);
        if (text.isEmpty())
            return {};
        r &= QRect(w.mapTo(&view, text.topLeft()), text.size());
    }
    return VisiblePart(view, w, r);
}

// Two controls that lie on each other. A flow strip joins its pipe: the
// strips and pictures of a pipe meet by design.
inline std::vector<QString> OverlappingControls(const QWidget& view, const std::vector<QWidget*>& controls)
{
    std::vector<QString> faults;
    std::vector<QRect> shapes;
    for (QWidget* c : controls)
        shapes.push_back(ShownShape(view, *c));
    const auto piping = [](const QWidget* w) {
        return qobject_cast<const TFBox*>(w) || qobject_cast<const TFPicLabel*>(w)
               || qobject_cast<const TGIFSShow*>(w);
    };
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || (piping(a) && piping(b)))
                continue;
            if (shapes[i].intersects(shapes[j]))
                faults.push_back(QStringLiteral("controls overlap: %1 %2 and %3 %4")
                                     .arg(QLatin1String(a->metaObject()->className()), Describe(*a),
                                          QLatin1String(b->metaObject()->className()), Describe(*b)));
        }
    return faults;
}

// The outlined shapes (rectangles drawn with a stroke: tanks, chambers) of
// our own drawn pictures, in the picture's coordinates, keyed by the
// picture's pixels. The background rectangle is none.
struct SkinOutlines {
    QImage pixels;
    std::vector<QRectF> shapes;
};

inline const std::vector<SkinOutlines>& OwnSkinOutlines()
{
    static const std::vector<SkinOutlines> skins = [] {
        std::vector<SkinOutlines> all;
        for (const QString& name : QDir(QStringLiteral(":/skins")).entryList({QStringLiteral("*.svg")})) {
            QFile file(QStringLiteral(":/skins/") + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            SkinOutlines skin;
            skin.pixels = QImage(file.fileName());
            QXmlStreamReader xml(&file);
            std::vector<QString> strokes{QString()};
            double width = 0;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("g"))
                    strokes.pop_back();
                if (!xml.isStartElement())
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                const QString stroke = a.hasAttribute(QLatin1String("stroke")) ? a.value(QLatin1String("stroke")).toString()
                                                                              : strokes.back();
                if (xml.name() == QLatin1String("svg"))
                    width = a.value(QLatin1String("width")).toDouble();
                else if (xml.name() == QLatin1String("g"))
                    strokes.push_back(stroke);
                else if (xml.name() == QLatin1String("rect") && !stroke.isEmpty() && stroke != QLatin1String("none")) {
                    const QRectF r(a.value(QLatin1String("x")).toDouble(), a.value(QLatin1String("y")).toDouble(),
                                   a.value(QLatin1String("width")).toDouble(), a.value(QLatin1String("height")).toDouble());
                    if (r.width() < width)
                        skin.shapes.push_back(r);
                }
            }
            all.push_back(std::move(skin));
        }
        return all;
    }();
    return skins;
}

// The outlines of our drawn picture a label shows, in the view's
// coordinates; none for any other picture.
inline std::vector<QRect> DrawnOutlines(const QWidget& view, const QLabel& picture)
{
    std::vector<QRect> outlines;
    if (picture.pixmap().isNull())
        return outlines;
    const QImage shown = picture.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const SkinOutlines& skin : OwnSkinOutlines()) {
        if (skin.pixels.size() != shown.size() || skin.pixels.convertToFormat(QImage::Format_ARGB32) != shown)
            continue;
        const QRect place = picture.hasScaledContents()
                                ? picture.contentsRect()
                                : QStyle::alignedRect(picture.layoutDirection(), picture.alignment(), shown.size(),
                                                      picture.contentsRect());
        const double sx = double(place.width()) / shown.width();
        const double sy = double(place.height()) / shown.height();
        for (const QRectF& r : skin.shapes) {
            const QRect own = QRectF(place.left() + r.left() * sx, place.top() + r.top() * sy, r.width() * sx,
                                     r.height() * sy).toRect();
            outlines.push_back(QRect(picture.mapTo(&view, own.topLeft()), own.size()));
        }
    }
    return outlines;
}

// Controls over the tanks and chambers of our drawn pictures: one that
// crosses an outline (a level mark, a level gauge or a value inside a tank
// is none). Pipes' strips and pictures join the tanks by design.
inline std::vector<QString> ControlsOverOutlines(const QWidget& view, const std::vector<QWidget*>& pictures,
                                                 const std::vector<QWidget*>& controls)
{
    std::vector<QString> faults;
    for (QWidget* p : pictures) {
        for (const QRect& outline : DrawnOutlines(view, *static_cast<QLabel*>(p))) {
            const QRect seen = VisiblePart(view, *p, outline);
            for (QWidget* c : controls) {
                if (qobject_cast<TFBox*>(c) || qobject_cast<TFPicLabel*>(c) || qobject_cast<TGIFSShow*>(c))
                    continue;
                const QRect shape = ShownShape(view, *c);
                if (!shape.intersects(seen))
                    continue;
                const bool text = qobject_cast<QLabel*>(c) != nullptr;
                if (outline.adjusted(2, 2, -2, -2).contains(shape))
                    continue;
                faults.push_back(QStringLiteral("%1 over the outline (%2,%3 %4x%5) of %6's drawing: %7 %8")
                                     .arg(text ? QStringLiteral("text") : QStringLiteral("control"))
                                     .arg(outline.x()).arg(outline.y()).arg(outline.width()).arg(outline.height())
                                     .arg(p->objectName(), QLatin1String(c->metaObject()->className()), Describe(*c)));
            }
        }
    }
    return faults;
}

// A control that paints its whole rectangle: whatever else lies there is
// hidden by it or hides it.
inline bool IsPanel(const QWidget& w)
{
    return qobject_cast<const QToolBar*>(&w) || qobject_cast<const QTabBar*>(&w)
           || qobject_cast<const QAbstractScrollArea*>(&w) || qobject_cast<const QGroupBox*>(&w)
           || (qobject_cast<const TFCustomPanel*>(&w) && !qobject_cast<const TFPicLabel*>(&w));
}

// One is the other or holds it.
inline bool Related(const QWidget& a, const QWidget& b)
{
    return &a == &b || a.isAncestorOf(&b) || b.isAncestorOf(&a);
}

// The faults of reading (cut or elided texts and cells, placeholders, dates
// run together, controls on each other or across a drawn outline) go to
// `unreadable` where it is given, else among the others.
inline std::vector<QString> CheckViewForm(TFPicCtr& view, std::vector<QString>* unreadable = nullptr)
{
    std::vector<QString> faults;
    std::vector<QString>& reading = unreadable ? *unreadable : faults;
    const QRect form = view.rect();
    std::vector<QWidget*> values;
    std::vector<QWidget*> captions;
    std::vector<QWidget*> panels;
    std::vector<QWidget*> pictures;
    std::vector<QWidget*> bars;
    std::vector<QWidget*> strips;
    std::vector<QWidget*> pipeAnchors; // pictures and picture labels
    std::vector<QWidget*> controls;
    int shown = 0; // values shown by labels and grids

    if (ShowsZeroDate(view.windowTitle()))
        faults.push_back("title shows the zero date: " + view.windowTitle());

    for (QWidget* w : view.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&view) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QRect r = RectIn(view, *w);
        // The panes of a grid lie on the grid: the outermost panel counts.
        if (IsPanel(*w)) {
            bool inner = false;
            for (QWidget* up = w->parentWidget(); up && up != &view && !inner; up = up->parentWidget())
                inner = IsPanel(*up);
            if (!inner)
                panels.push_back(w);
        }
        if (IsControl(*w))
            controls.push_back(w);
        if (qobject_cast<TGauge*>(w))
            bars.push_back(w);
        if (qobject_cast<TFBox*>(w))
            strips.push_back(w);
        if (auto* pic = qobject_cast<TFPicLabel*>(w)) {
            pipeAnchors.push_back(w);
            if (!pic->Images())
                faults.push_back("picture label without pictures: " + Describe(*w));
            else if (pic->Images()->Image(pic->ImageIndex()).isNull())
                faults.push_back(QStringLiteral("picture label shows no picture (index %1): ")
                                     .arg(pic->ImageIndex())
                                 + Describe(*w));
            else if (TagOf(w) != 0)
                ++shown; // a lamp or switch bound to a value shows its state

        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->pixmap().isNull()) {
                pictures.push_back(w);
                pipeAnchors.push_back(w);
            }
            if (ShowsZeroDate(l->text()))
                faults.push_back("zero date shown: " + Describe(*w));
            if (ShowsPlaceholder(l->text()))
                reading.push_back("placeholder shown: " + Describe(*w));
            if (const QString cut = CutLabel(view, *l); !cut.isEmpty())
                reading.push_back(QStringLiteral("text %1: ").arg(cut) + Describe(*w));
            if (!form.contains(r) && !l->text().isEmpty() && !InScrollContent(view, *w))
                faults.push_back(QStringLiteral("outside the form (%1,%2 %3x%4): ")
                                     .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                 + Describe(*w));
            if (IsValueLabel(view, *w)) {
                values.push_back(w);
                shown += ShowsValue(l->text()) ? 1 : 0;
            }
            else if (!l->text().trimmed().isEmpty())
                captions.push_back(w);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (ShowsZeroDate(b->text()))
                faults.push_back("zero date on a button: " + b->text());
            if (ShowsPlaceholder(b->text()))
                reading.push_back("placeholder on a button: " + b->objectName() + " " + b->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (ShowsZeroDate(e->text()))
                faults.push_back("zero date in a field: " + e->objectName() + " " + e->text());
            if (ShowsPlaceholder(e->text()))
                reading.push_back("placeholder in a field: " + e->objectName() + " " + e->text());
            if (auto* date = qobject_cast<QDateTimeEdit*>(e->parentWidget()); date && RunsTogether(e->text()))
                reading.push_back("date runs together in " + date->objectName() + ": " + e->text());
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* m = v->model();
            // The value column (the one after the captions) can be read.
            auto* table = qobject_cast<QTableView*>(w);
            // The panes of a grid's fixed rows and columns show only those.
            for (QWidget* up = w->parentWidget(); table && up && up != &view; up = up->parentWidget())
                if (qobject_cast<QTableView*>(up))
                    table = nullptr;
            if (auto* any = qobject_cast<QTableView*>(w))
                for (const QString& cut : CutCells(*any, !table))
                    reading.push_back(cut);
            if (table)
                if (const QString out = ColumnsOutOfReach(*table); !out.isEmpty())
                    reading.push_back(out);
            if (table && m && m->rowCount() > 0) {
                const int col = m->columnCount() > 1 ? 1 : 0;
                if (!table->isColumnHidden(col) && table->columnWidth(col) > 0) {
                    const QPoint at = table->viewport()->mapTo(&view, QPoint(table->columnViewportPosition(col), 0));
                    const QRect column(at.x(), at.y(), table->columnWidth(col), 1);
                    const QRect seen = VisiblePart(view, *table->viewport(), column);
                    const bool reachable = InScrollContent(view, *table)
                                           && table->viewport()->rect().contains(
                                               QRect(table->columnViewportPosition(col), 0, column.width(), 1));
                    if (seen.width() < column.width() && !reachable)
                        faults.push_back(QStringLiteral("value column %1 of %2 cut at the window edge (%3 of %4 px seen)")
                                             .arg(col).arg(v->objectName()).arg(seen.width()).arg(column.width()));
                }
                for (int row = 0; row < m->rowCount() && shown == 0; ++row)
                    shown += ShowsValue(m->index(row, col).data().toString()) ? 1 : 0;
            }
            for (int row = 0; m && row < m->rowCount(); ++row)
                for (int col = 0; col < m->columnCount(); ++col) {
                    const QString cell = m->index(row, col).data().toString();
                    if (ShowsZeroDate(cell))
                        faults.push_back(QStringLiteral("zero date in %1 (%2,%3): %4")
                                             .arg(v->objectName()).arg(row).arg(col).arg(cell));
                    // A pane shows a copy of the grid's cells.
                    auto* grid = qobject_cast<QTableView*>(v);
                    const bool hidden = grid && (grid->isRowHidden(row) || grid->isColumnHidden(col));
                    if (IsControl(*v) && !hidden && ShowsPlaceholder(cell))
                        reading.push_back(QStringLiteral("placeholder in %1 (%2,%3): %4")
                                             .arg(v->objectName()).arg(row).arg(col).arg(cell));
                }
        }
    }

    for (const QString& overlap : OverlappingControls(view, controls))
        reading.push_back(overlap);
    for (const QString& over : ControlsOverOutlines(view, pictures, controls))
        reading.push_back(over);

    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j)
            if (RectIn(view, *values[i]).intersects(RectIn(view, *values[j])))
                faults.push_back("value labels overlap: " + Describe(*values[i]) + " and "
                                 + Describe(*values[j]));

    // Texts and panels: a value or a heading under a tool bar or a grid
    // cannot be read.
    std::vector<QWidget*> texts = values;
    texts.insert(texts.end(), captions.begin(), captions.end());
    // What a scroll area clips away is not over anything.
    auto shownRect = [&view](QWidget* w) {
        return InScrollContent(view, *w) ? VisiblePart(view, *w->parentWidget(), RectIn(view, *w))
                                         : RectIn(view, *w);
    };
    for (QWidget* p : panels) {
        const QRect pr = RectIn(view, *p);
        for (QWidget* t : texts)
            if (!Related(*p, *t) && pr.intersects(shownRect(t)))
                faults.push_back("text and panel overlap: " + Describe(*t) + " and "
                                 + p->metaObject()->className() + QLatin1Char(' ')
                                 + p->objectName());
    }
    // A picture under a tool bar loses its top.
    for (QWidget* p : panels) {
        if (!qobject_cast<const QToolBar*>(p))
            continue;
        const QRect pr = RectIn(view, *p);
        for (QWidget* pic : pictures)
            if (!Related(*p, *pic) && pr.intersects(RectIn(view, *pic)))
                faults.push_back("picture under a tool bar: " + Describe(*pic) + " and "
                                 + p->objectName());
    }
    for (size_t i = 0; i < panels.size(); ++i)
        for (size_t j = i + 1; j < panels.size(); ++j)
            if (!Related(*panels[i], *panels[j])
                && RectIn(view, *panels[i]).intersects(RectIn(view, *panels[j])))
                faults.push_back(QStringLiteral("panels overlap: %1 %2 and %3 %4")
                                     .arg(QLatin1String(panels[i]->metaObject()->className()),
                                          panels[i]->objectName(),
                                          QLatin1String(panels[j]->metaObject()->className()),
                                          panels[j]->objectName()));

    if (shown == 0)
        faults.push_back(QStringLiteral("the form shows no value"));

    // Value labels and bars need a caption.
    std::vector<QWidget*> needCaption = values;
    needCaption.insert(needCaption.end(), bars.begin(), bars.end());
    const std::set<const QWidget*> piped = PipeStrips(view, strips, pipeAnchors);
    for (QWidget* s : strips) {
        if (!piped.count(s))
            needCaption.push_back(s);
        QColor seen;
        if (!SamplesWater(*s, &seen))
            faults.push_back(QStringLiteral("flow strip samples off its pipe at (%1,%2), %3: ")
                                 .arg(FlowSamplePoint(*s).x()).arg(FlowSamplePoint(*s).y()).arg(seen.name())
                             + Describe(*s));
    }
    for (QWidget* v : needCaption) {
        if (v->objectName().startsWith(QLatin1Char('x')))
            continue; // shows "name=value"
        const QRect r = RectIn(view, *v);
        bool captioned = false;
        for (QWidget* c : captions) {
            const QRect cr = RectIn(view, *c);
            const bool sameRow = std::abs(cr.center().y() - r.center().y()) <= r.height() / 2 + 2;
            const bool left = sameRow && cr.right() <= r.left() + 2 && r.left() - cr.right() <= 60;
            const bool above = cr.bottom() <= r.top() + 2 && r.top() - cr.bottom() <= 10
                               && cr.right() >= r.left() && cr.left() <= r.right();
            if (left || above) {
                captioned = true;
                break;
            }
        }
        if (!captioned)
            faults.push_back(QStringLiteral("%1 without a caption: ")
                                 .arg(qobject_cast<QLabel*>(v) ? QStringLiteral("value label")
                                                               : QStringLiteral("bar"))
                             + Describe(*v));
    }
    return faults;
}

// Writes the view as shown to $VZ_RENDER_DIR/<name>.png when that is set.
inline void SaveViewPicture(QWidget& view, const QString& name)
{
    const QString dir = qEnvironmentVariable("VZ_RENDER_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    view.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace vz::testsupport
