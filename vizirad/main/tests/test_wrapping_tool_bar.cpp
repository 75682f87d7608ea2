// The wrapping tool bar: its controls keep their order and go on in a new
// row where the width ends; the bar asks for the height of its rows.
#include "vizirad/main/wrapping_tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(WrappingToolBar, ControlsWrapInTheirOrderAndTheBarGrows)
{
    WrappingToolBar bar;
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QStringLiteral("Кнопка %1").arg(i));
        b->setFixedSize(100, 24);
        buttons.push_back(b);
    }
    QAction* second = bar.addWidget(buttons[1]);
    bar.addWidget(buttons[2]);
    // Before the first control, as the main window puts its view combo.
    bar.insertWidget(second, buttons[0]);
    QAction* zoom = bar.addAction(QStringLiteral("Увеличение масштаба"));
    bar.addWidget(buttons[3]);
    ASSERT_EQ(bar.actions().size(), 5);
    EXPECT_EQ(bar.widgetForAction(bar.actions().at(0)), buttons[0]);
    EXPECT_EQ(bar.widgetForAction(second), buttons[1]);
    ASSERT_TRUE(bar.widgetForAction(zoom));
    EXPECT_EQ(bar.widgetForAction(nullptr), nullptr);

    const int oneRow = bar.heightForWidth(2000);
    EXPECT_GT(bar.heightForWidth(230), oneRow) << "no second row";
    bar.resize(230, bar.heightForWidth(230));
    bar.show();
    QApplication::processEvents();
    for (QAction* a : bar.actions()) {
        QWidget* w = bar.widgetForAction(a);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(bar.rect().contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
    }
    // Two of the 100-pixel buttons a row, in their order.
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
    EXPECT_GT(buttons[2]->y(), buttons[1]->y());
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
}

} // namespace
} // namespace vz
