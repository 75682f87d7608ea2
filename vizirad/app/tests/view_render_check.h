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
// window, every bar (a gauge, a flow strip that is no part of a pipe) has a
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

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>
#include <QPixmap>
#include <QRect>
#include <QString>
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

inline std::vector<QString> CheckViewForm(TFPicCtr& view)
{
    std::vector<QString> faults;
    const QRect form = view.rect();
    std::vector<QWidget*> values;
    std::vector<QWidget*> captions;
    std::vector<QWidget*> panels;
    std::vector<QWidget*> pictures;
    std::vector<QWidget*> bars;
    std::vector<QWidget*> strips;
    std::vector<QWidget*> pipeAnchors; // pictures and picture labels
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
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (ShowsZeroDate(e->text()))
                faults.push_back("zero date in a field: " + e->objectName() + " " + e->text());
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* m = v->model();
            // The value column (the one after the captions) can be read.
            auto* table = qobject_cast<QTableView*>(w);
            // The panes of a grid's fixed rows and columns show only those.
            for (QWidget* up = w->parentWidget(); table && up && up != &view; up = up->parentWidget())
                if (qobject_cast<QTableView*>(up))
                    table = nullptr;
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
                }
        }
    }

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
