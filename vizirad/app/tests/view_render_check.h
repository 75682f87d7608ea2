#pragma once
// What can be checked of a view's form without a person looking at it:
// the value labels the view binds to its state block do not overlap, every
// visible label lies inside the form, every value label has a caption (a
// text label beside it or above it, or a "name=value" label), no text label
// (a value, a heading, a group caption) lies under or over a panel it is
// not part of (tool bar, panel, grid, tab bar), no two such panels overlap,
// no picture lies under a tool bar, every picture label has its pictures and
// shows one, and no text shows a date of nothing read (the zero date,
// 30.12.1899).
//
//   std::vector<QString> faults = CheckViewForm(view);
//   SaveViewPicture(view, "mixer852");  // PNG into $VZ_RENDER_DIR when set
#include "vizirad/core/controls.h"
#include "vizirad/core/language.h"
#include "vizirad/core/view_base.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QToolBar>
#include <QWidget>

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
        if (auto* pic = qobject_cast<TFPicLabel*>(w)) {
            if (!pic->Images())
                faults.push_back("picture label without pictures: " + Describe(*w));
            else if (pic->Images()->Image(pic->ImageIndex()).isNull())
                faults.push_back(QStringLiteral("picture label shows no picture (index %1): ")
                                     .arg(pic->ImageIndex())
                                 + Describe(*w));
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->pixmap().isNull())
                pictures.push_back(w);
            if (ShowsZeroDate(l->text()))
                faults.push_back("zero date shown: " + Describe(*w));
            if (!form.contains(r) && !l->text().isEmpty())
                faults.push_back(QStringLiteral("outside the form (%1,%2 %3x%4): ")
                                     .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                 + Describe(*w));
            if (IsValueLabel(view, *w))
                values.push_back(w);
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
    for (QWidget* p : panels) {
        const QRect pr = RectIn(view, *p);
        for (QWidget* t : texts)
            if (!Related(*p, *t) && pr.intersects(RectIn(view, *t)))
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

    for (QWidget* v : values) {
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
            faults.push_back("value label without a caption: " + Describe(*v));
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
