#pragma once
// A tool bar that wraps: its controls stand left to right and go on in a
// further row where the width ends, so that none hides behind an extension
// button (QToolBar's "»"). The bar asks for the height its rows take at its
// width. It offers the part of QToolBar's interface the windows use.
#include <QString>
#include <QWidget>

#include <vector>

class QAction;
class QToolButton;

namespace vz {

class WrappingToolBar : public QWidget {
    Q_OBJECT
public:
    explicit WrappingToolBar(QWidget* parent = nullptr);
    ~WrappingToolBar() override;

    // Adds a control at the end, or before the control of `before` (at the
    // end when that is not one of the bar's); the action stands for it in
    // actions().
    QAction* addWidget(QWidget* widget);
    QAction* insertWidget(QAction* before, QWidget* widget);
    // A flat tool button of its own for a new action captioned `text`.
    QAction* addAction(const QString& text);
    // The control of one of the bar's actions; nullptr for another.
    QWidget* widgetForAction(QAction* action) const;

private:
    class Flow;
    Flow* flow_;
    std::vector<std::pair<QAction*, QWidget*>> items_;
};

} // namespace vz
