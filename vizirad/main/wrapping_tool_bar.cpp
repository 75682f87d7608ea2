/*
 * Lays controls out in rows that wrap at the bar's width and keeps a QAction for each one as its
 * handle. The bar's insert methods put a control at the same position in Flow, in the widget's
 * action list and in items_, so the three orders agree. Flow does both measuring and placing in
 * Arrange, so the height it asks for matches the rows it later lays out.
 */
#include "vizirad/main/wrapping_tool_bar.h"

#include <QAction>
#include <QLayout>
#include <QToolButton>
#include <QWidgetItem>

#include <algorithm>

namespace vz {

// The controls in rows: each row as many as its width takes (at least one),
// centred on the row's height.
class WrappingToolBar::Flow : public QLayout {
public:
    explicit Flow(QWidget* parent) : QLayout(parent)
    {
        setContentsMargins(2, 2, 2, 2);
        setSpacing(4);
    }
    ~Flow() override
    {
        // Frees the layout items only; a QWidgetItem does not own its widget, which its parent
        // deletes.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void InsertWidget(int index, QWidget* widget)
    {
        // Gives the widget the bar as its parent; a layout item alone would not.
        addChildWidget(widget);
        items_.insert(std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItem(widget));
        invalidate();
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // QList::value gives null outside the range, which is how Qt's walks over a layout find the
    // end.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }

    // All in one row.
    QSize sizeHint() const override
    {
        QSize size;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) {
                const QSize hint = item->sizeHint();
                size.rwidth() += (size.width() > 0 ? spacing() : 0) + hint.width();
                size.setHeight(std::max(size.height(), hint.height()));
            }
        const QMargins m = contentsMargins();
        return size.grownBy(m);
    }
    // As narrow as the widest control.
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty())
                size = size.expandedTo(item->sizeHint());
        return size.grownBy(contentsMargins());
    }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }

private:
    // Lays the controls into `rect` (when `place`); the height they take.
    int Arrange(const QRect& rect, bool place) const
    {
        // With width 230 the area is 226 wide: two 100 by 24 controls take 204, a third would make
        // 308 and starts a new row. y goes 2, 30, 58, so used is 58 - 4 - 2 = 52 and the result
        // 56.
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        int y = area.top();
        std::vector<QLayoutItem*> row;
        int rowWidth = 0;
        int rowHeight = 0;
        auto endRow = [&] {
            if (row.empty())
                return;
            if (place) {
                int x = area.left();
                for (QLayoutItem* item : row) {
                    const QSize hint = item->sizeHint();
                    // A control 24 high in a row 30 high sits 3 lower than the row's top.
                    item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                    x += hint.width() + spacing();
                }
            }
            y += rowHeight + spacing();
            row.clear();
            rowWidth = 0;
            rowHeight = 0;
        };
        for (QLayoutItem* item : items_) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int width = rowWidth + (row.empty() ? 0 : spacing()) + hint.width();
            // An empty row takes its control whatever the width, so one that is too wide still
            // gets a row.
            if (!row.empty() && width > area.width())
                endRow();
            // Worked out anew, since endRow may just have emptied the row and the spacing then
            // falls away.
            rowWidth += (row.empty() ? 0 : spacing()) + hint.width();
            rowHeight = std::max(rowHeight, hint.height());
            row.push_back(item);
        }
        endRow();
        // Takes off the spacing after the last row; with no visible controls y has not moved and
        // the max keeps the result at the margins alone.
        const int used = std::max(0, y - spacing() - area.top());
        return used + m.top() + m.bottom();
    }

    QList<QLayoutItem*> items_;
};

WrappingToolBar::WrappingToolBar(QWidget* parent) : QWidget(parent), flow_(new Flow(this))
{
    // A fixed height would hold the bar to its height at its preferred
    // width (one row); its rows ask for more.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappingToolBar::~WrappingToolBar() = default;

QAction* WrappingToolBar::addWidget(QWidget* widget) { return insertWidget(nullptr, widget); }

QAction* WrappingToolBar::insertWidget(QAction* before, QWidget* widget)
{
    // A null or unknown action is not found, and the control then goes to the end.
    auto at = std::find_if(items_.begin(), items_.end(), [before](const auto& i) { return i.first == before; });
    auto* action = new QAction(this);
    // The index is taken from the iterator before items_ changes, as the insertion below may
    // invalidate it.
    flow_->InsertWidget(int(at - items_.begin()), widget);
    QWidget::insertAction(at != items_.end() ? before : nullptr, action);
    items_.insert(at, {action, widget});
    return action;
}

QAction* WrappingToolBar::addAction(const QString& text)
{
    auto* action = new QAction(text, this);
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    // The button takes its text and state from the action and triggers it when clicked.
    button->setDefaultAction(action);
    flow_->InsertWidget(int(items_.size()), button);
    QWidget::addAction(action);
    items_.emplace_back(action, button);
    return action;
}

QWidget* WrappingToolBar::widgetForAction(QAction* action) const
{
    for (const auto& [a, w] : items_)
        if (a == action)
            return w;
    return nullptr;
}

} // namespace vz
