// The order of the program's own windows, and which of them are covered.
#include "vizirad/core/window_stack.h"

#include "testsupport/xvfb_display.h"
#include "testsupport/test_util.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QExposeEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

// The stack settles and whatever it asked drawn is drawn.
void Settle()
{
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
}

// Counts the paints it gets.
class Painted : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(WindowStack, ACoveredOrMinimisedWindowRestsWithoutItsBufferUntilItShows)
{
    WindowStack& stack = WindowStack::Instance();
    auto below = Window({100, 100, 400, 300});
    auto* inside = new Painted(below.get());
    inside->setGeometry(0, 0, 400, 300);
    below->show();
    Settle();
    ASSERT_EQ(below->backingStore()->size(), below->size());
    EXPECT_FALSE(stack.Resting(below.get()));

    auto above = Window({50, 50, 500, 400});
    above->show();
    Settle();
    EXPECT_TRUE(stack.Resting(below.get()));
    EXPECT_FALSE(stack.Resting(above.get()));
    EXPECT_LE(below->backingStore()->size().width() * below->backingStore()->size().height(), 1)
        << "a covered window keeps no drawing buffer";
    const int paints = inside->paints;
    inside->update();
    Settle();
    EXPECT_EQ(inside->paints, paints) << "nothing of a covered window is drawn";

    // Uncovered, it is drawn whole at once.
    above->move(600, 50);
    Settle();
    EXPECT_FALSE(stack.Resting(below.get()));
    EXPECT_GT(inside->paints, paints);
    EXPECT_EQ(below->backingStore()->size(), below->size());

    // Minimised it rests; restored it wakes.
    below->showMinimized();
    Settle();
    EXPECT_TRUE(stack.Resting(below.get()));
    below->showNormal();
    Settle();
    EXPECT_FALSE(stack.Resting(below.get()));

    // Raised by the program, a resting window draws before the stack settles.
    stack.Raised(above.get());
    above->setGeometry(below->geometry());
    Settle();
    ASSERT_TRUE(stack.Resting(below.get()));
    stack.Raised(below.get());
    EXPECT_FALSE(stack.Resting(below.get()));
    EXPECT_TRUE(below->updatesEnabled());
    Settle();
    EXPECT_TRUE(stack.Resting(above.get())) << "the window it now covers rests";

    // The windowing system showing a window the stack thinks covered means
    // something raised it unseen: it goes on top and is drawn.
    ASSERT_TRUE(stack.Resting(above.get()));
    QExposeEvent shown{QRegion(above->rect())};
    QApplication::sendEvent(above->windowHandle(), &shown);
    EXPECT_FALSE(stack.Resting(above.get()));
    Settle();
    EXPECT_TRUE(stack.Resting(below.get()));

    // A window whose updates the program turned off itself is left to it.
    above->setUpdatesEnabled(false);
    stack.Raised(below.get());
    Settle();
    EXPECT_FALSE(stack.Resting(above.get()));
    stack.Raised(above.get());
    Settle();
    EXPECT_FALSE(above->updatesEnabled());
    above->setUpdatesEnabled(true);
}

// Work that only draws waits while a window is out of sight, the latest of
// each kind, and runs once, before the window is drawn, when it comes into
// sight: shown again, restored or uncovered.
TEST(WindowStack, WorkForAWindowOutOfSightRunsOnceWhenItComesIntoSight)
{
    WindowStack& stack = WindowStack::Instance();
    enum class Away { Hidden, Minimised, Covered };
    for (const Away away : {Away::Hidden, Away::Minimised, Away::Covered}) {
        SCOPED_TRACE(int(away));
        auto view = Window({100, 100, 400, 300});
        auto* inside = new Painted(view.get());
        inside->setGeometry(0, 0, 400, 300);
        std::vector<int> ran;
        stack.WhenInSight(view.get(), &ran, [&] { ran.push_back(0); });
        EXPECT_EQ(ran, std::vector<int>{0}) << "a window never shown is being made: its work runs";
        view->show();
        Settle();
        stack.WhenInSight(view.get(), &ran, [&] { ran.push_back(1); });
        EXPECT_EQ(ran, (std::vector<int>{0, 1})) << "in sight, work runs at once";

        auto over = Window({50, 50, 500, 400});
        switch (away) {
        case Away::Hidden: view->hide(); break;
        case Away::Minimised: view->showMinimized(); break;
        case Away::Covered: over->show(); break;
        }
        Settle();
        ASSERT_FALSE(stack.InSight(view.get()));
        int other = 0;
        stack.WhenInSight(view.get(), &ran, [&] { ran.push_back(2); });
        stack.WhenInSight(view.get(), &other, [&] { ++other; });
        stack.WhenInSight(view.get(), &ran, [&] { ran.push_back(3); });
        Settle();
        EXPECT_EQ(ran, (std::vector<int>{0, 1})) << "out of sight, nothing runs";
        EXPECT_EQ(other, 0);

        // Into sight: the latest work of each kind runs, once, before a paint.
        int paintsThen = -1;
        stack.WhenInSight(view.get(), inside, [&] { paintsThen = inside->paints; });
        const int paints = inside->paints;
        switch (away) {
        case Away::Hidden: view->show(); break;
        case Away::Minimised: view->showNormal(); break;
        case Away::Covered: over->move(600, 50); break;
        }
        if (away != Away::Hidden)
            Settle();
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
        EXPECT_EQ(other, 1);
        EXPECT_EQ(paintsThen, paints) << "the work runs before the window is drawn";
        Settle();
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 3})) << "and only once";
        EXPECT_EQ(other, 1);

        // A window that goes with work waiting leaves none behind.
        view->hide();
        stack.WhenInSight(view.get(), &ran, [&] { ran.push_back(4); });
        view.reset();
        Settle();
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
    }
}

// A box the operator must answer is tied to no window of the program once
// shown (the window manager would take it along with that window): every
// modal box or dialog, whoever shows it, and a window marked to stay above,
// also when shown again. A window that is no box keeps the parent Qt gives
// it.
TEST(WindowStack, EveryBoxShownIsTiedToNoWindow)
{
    auto main = Window({100, 100, 400, 300});
    main->show();
    Settle();
    ASSERT_NE(main->windowHandle(), nullptr);
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* parent)> make;
        bool box;
    };
    const Case cases[] = {
        {"an application-modal message box",
         [](QWidget* parent) {
             auto* b = new QMessageBox(QMessageBox::Warning, "t", "text", QMessageBox::Ok, parent);
             b->setWindowModality(Qt::ApplicationModal);
             return b;
         },
         true},
        {"a window-modal dialog",
         [](QWidget* parent) {
             auto* d = new QDialog(parent);
             d->setWindowModality(Qt::WindowModal);
             return d;
         },
         true},
        {"a message box marked to stay above",
         [](QWidget* parent) {
             auto* b = new QMessageBox(QMessageBox::Warning, "t", "text", QMessageBox::Ok, parent);
             b->setWindowModality(Qt::NonModal);
             StayAbove(*b);
             return b;
         },
         true},
        {"a dialog that is not modal",
         [](QWidget* parent) { return new QDialog(parent); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w(c.make(main.get()));
        for (int shown = 0; shown < 2; ++shown) {
            SCOPED_TRACE(shown == 0 ? "first shown" : "shown again");
            if (shown > 0) {
                w->hide();
                Settle();
                w->windowHandle()->setTransientParent(main->windowHandle());
            }
            w->show();
            Settle();
            ASSERT_NE(w->windowHandle(), nullptr);
            if (c.box)
                EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
            else
                EXPECT_EQ(w->windowHandle()->transientParent(), main->windowHandle());
        }
        w->hide();
        Settle();
    }
}

// What the operator or the program does next around a modal box: the
// window it stands over minimised before it comes or while it waits, that
// window closed, another window opened. The box stays shown and tied to
// no window, and the windows around it come into sight as they show.
TEST(WindowStack, AModalBoxStaysFreeWhateverHappensAroundIt)
{
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<QWidget>& main)> before; // before the box shows
        std::function<void(std::unique_ptr<QWidget>& main)> after;  // while it waits
        bool boxStays; // the box outlives what was done (closed with its window otherwise)
    };
    const Case cases[] = {
        {"its window minimised before it shows",
         [](auto& main) { main->showMinimized(); },
         [](auto& main) { main->showNormal(); },
         true},
        {"its window minimised and restored while it waits",
         [](auto&) {},
         [](auto& main) {
             main->showMinimized();
             Settle();
             EXPECT_FALSE(WindowStack::Instance().InSight(main.get()));
             main->showNormal();
         },
         true},
        {"its window closed while it waits", [](auto&) {}, [](auto& main) { main.reset(); }, false},
        {"another window opened while it waits",
         [](auto&) {},
         [](auto&) {
             const auto other = Window({200, 150, 300, 200});
             other->show();
             Settle();
             EXPECT_TRUE(WindowStack::Instance().InSight(other.get()));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto main = Window({100, 100, 400, 300});
        main->show();
        Settle();
        c.before(main);
        Settle();
        QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Warning, "t", "text", QMessageBox::Ok, main.get());
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        Settle();
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), nullptr) << "the box is tied to its window";
        c.after(main);
        Settle();
        ASSERT_EQ(bool(box), c.boxStays);
        if (box) {
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->windowHandle()->transientParent(), nullptr) << "the box was tied again";
            EXPECT_EQ(QApplication::activeModalWidget(), box.data());
        }
        if (main) {
            EXPECT_TRUE(WindowStack::Instance().InSight(main.get()));
            EXPECT_FALSE(WindowStack::Instance().Resting(main.get()));
        }
        delete box;
        Settle();
        // The stack goes on: a window shown next is in sight.
        auto next = Window({120, 120, 200, 150});
        next->show();
        Settle();
        EXPECT_TRUE(WindowStack::Instance().InSight(next.get()));
    }
}

// On a real X display the windowing system's own order holds: a window
// raised by another program, or by a window manager, wakes and the one it
// covers rests, whatever order the program itself last saw.
TEST(WindowStack, OnXTheServersOrderHolds)
{
    testsupport::XvfbDisplay display;
    if (!display.Installed())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display.Start());
    ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb gave no display";

    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.Name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(VZ_STACKING_PEER), {});
    ASSERT_TRUE(peer.waitForFinished(vz::testsupport::CaseLeftMs()));
    const QString out = QString::fromLocal8Bit(peer.readAllStandardOutput());
    display.Stop();
    EXPECT_EQ(peer.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.toStdString(), "shown a=rest b=awake\n"
                                 "raised-unseen a=awake b=rest\n"
                                 "model-wrong a=awake b=rest\n"
                                 "manager-restacked a=rest b=awake\n");
}

} // namespace
} // namespace vz
