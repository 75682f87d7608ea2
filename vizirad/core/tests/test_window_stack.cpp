// The order of the program's own windows, and which of them are covered.
#include "vizirad/core/window_stack.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace vz {
namespace {

std::unique_ptr<QWidget> Window(QRect place)
{
    auto w = std::make_unique<QWidget>();
    w->setGeometry(place);
    WindowStack::Instance().Track(w.get());
    return w;
}

TEST(WindowStack, AWindowIsCoveredOnlyWhileOthersAboveItHideAllOfIt)
{
    WindowStack& stack = WindowStack::Instance();
    auto a = Window({100, 100, 300, 200});
    auto b = Window({100, 100, 300, 200});
    auto c = Window({500, 100, 100, 100});
    EXPECT_FALSE(stack.Covered(a.get())) << "a hidden window is not covered";
    a->show();
    b->show();
    c->show();
    EXPECT_TRUE(stack.Covered(a.get()));
    EXPECT_FALSE(stack.Covered(b.get()));
    EXPECT_FALSE(stack.Covered(c.get()));

    // Moved aside by a pixel, the window below shows a strip.
    b->move(a->x() + 1, a->y());
    EXPECT_FALSE(stack.Covered(a.get()));
    b->move(a->pos());
    EXPECT_TRUE(stack.Covered(a.get()));

    // Raised, activated or shown again, a window goes on top.
    stack.Raised(a.get());
    EXPECT_FALSE(stack.Covered(a.get()));
    EXPECT_TRUE(stack.Covered(b.get()));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(b.get(), &activate);
    EXPECT_TRUE(stack.Covered(a.get()));

    // A window above that is minimised, hidden, see-through or gone hides nothing.
    b->showMinimized();
    EXPECT_FALSE(stack.Covered(a.get()));
    b->showNormal();
    stack.Raised(b.get());
    EXPECT_TRUE(stack.Covered(a.get()));
    b->setWindowOpacity(0.5);
    stack.Raised(b.get());
    EXPECT_FALSE(stack.Covered(a.get()));
    b->setWindowOpacity(1.0);
    stack.Raised(b.get());
    EXPECT_TRUE(stack.Covered(a.get()));
    b->hide();
    EXPECT_FALSE(stack.Covered(a.get()));
    b->show();
    EXPECT_TRUE(stack.Covered(a.get()));
    b.reset();
    EXPECT_FALSE(stack.Covered(a.get()));

    // Windows the stack does not follow hide nothing and are never covered.
    QWidget stranger;
    stranger.setGeometry(a->geometry());
    stranger.show();
    EXPECT_FALSE(stack.Covered(a.get()));
    EXPECT_FALSE(stack.Covered(&stranger));

    // Two windows side by side above it cover it together.
    auto left = Window({100, 100, 150, 200});
    auto right = Window({250, 100, 150, 200});
    left->show();
    right->show();
    EXPECT_TRUE(stack.Covered(a.get()));
    right->resize(149, 200);
    EXPECT_FALSE(stack.Covered(a.get()));
}

} // namespace
} // namespace vz
