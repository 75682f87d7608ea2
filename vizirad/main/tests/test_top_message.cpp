// The top message window: showing, hiding, cancelling and its colours.
#include "vizirad/main/top_message.h"

#include "vizirad/main/tests/test_top_message_support.h"

#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vz {
namespace {

// Drives the top message form as a long operation would: ShowMes begins it, Step hands out events
// and returns whether it was cancelled, and HideMes ends it. StepWith places a callback inside a
// step, which is how the tests imitate an operator, a timer or a nested operation acting in the
// middle of the work. Requests passed to AfterOperation wait until control is back in the message
// loop, so those tests pump events after HideMes.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(TopMessage, ShowsAndHides)
{
    Ctx().ViziradName = U("Монитор");
    TTopMesForm form;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.MesL->text(), ".");
    EXPECT_EQ(form.vLabel->text(), "Start");
    form.ShowMes(U("Читаю архив"), 0x00FF00);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Cancelled);
    EXPECT_EQ(form.windowTitle(), U("Монитор"));
    EXPECT_EQ(form.MesL->text(), U("Читаю архив"));
    EXPECT_EQ(form.MessageColor(), 0x00FF00);
    form.HideMes();
    EXPECT_FALSE(form.isVisible());
}

TEST(TopMessage, CancelKeepsTheFormUntilTheNextRun)
{
    TTopMesForm form;
    form.ShowMes(U("Строю график"), kKeepColor);
    // click() emits its signal directly, so the cancel takes effect here without an event loop.
    form.BitBtn1->click();
    EXPECT_TRUE(form.Cancelled);
    EXPECT_EQ(form.MesL->text(), U("Строю график ") + Msg(534));
    form.HideMes();
    EXPECT_TRUE(form.isVisible()) << "the cancelled message stays on screen";
    form.ShowMes(U("Снова"), kKeepColor);
    EXPECT_FALSE(form.Cancelled) << "a new run clears the cancel";
    // The same call left the form up a moment ago; it hides it now because ShowMes has cleared
    // Cancelled in between.
    form.HideMes();
    EXPECT_FALSE(form.isVisible());
}

TEST(TopMessage, KeepColorLeavesThePreviousBackground)
{
    TTopMesForm form;
    form.ShowMes("a", 0x123456);
    // The colour is read back from the palette and later compared with itself, so the test does
    // not depend on how 0x123456 maps to a QColor.
    const QColor painted = form.MesL->palette().color(QPalette::Window);
    form.ShowMes("b", kKeepColor);
    EXPECT_EQ(form.MessageColor(), 0x123456);
    EXPECT_EQ(form.MesL->palette().color(QPalette::Window), painted);
}

// Runs one step of the form with `during` called from inside it.
bool StepWith(TTopMesForm& form, const std::function<void()>& during)
{
    // A zero timer fires only when events are processed, so the callback runs from within Step and
    // not here. With the form as its context, it is dropped if the form is destroyed first.
    QTimer::singleShot(0, &form, during);
    // The single shot may need a pass to be due.
    bool cancelled = form.Step();
    // Four steps are made in all, even after a cancel, and the last result is returned. A cancel
    // therefore has to last from step to step to be seen by the caller.
    for (int i = 0; i < 3; ++i)
        cancelled = form.Step();
    return cancelled;
}

TEST(TopMessage, DuringAStepInputReachesOnlyTheMessage)
{
    TTopMesForm form;
    QLineEdit other;
    other.show();
    form.ShowMes(U("Читаю архив"), kKeepColor);
    int timerRuns = 0;
    const bool cancelled = StepWith(form, [&] {
        ++timerRuns;
        // A key for another window is dropped; a click on "Отменить" is not.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers at once and bypasses the event queue, but still passes through the
        // application's event filters. The key has to be stopped on delivery; holding back queued
        // input would not be enough.
        QApplication::sendEvent(&other, &key);
        const QPointF at(form.BitBtn1->rect().center());
        QMouseEvent press(QEvent::MouseButtonPress, at, form.BitBtn1->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // A button reports a click on release, and only after a press inside it, so both events
        // are needed.
        QMouseEvent release(QEvent::MouseButtonRelease, at, form.BitBtn1->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form.BitBtn1, &press);
        QApplication::sendEvent(form.BitBtn1, &release);
    });
    // This also proves that the callback ran; otherwise the empty text below would show nothing.
    EXPECT_EQ(timerRuns, 1) << "timers go on during a step";
    EXPECT_TRUE(other.text().isEmpty()) << "a key reached another window during a step";
    EXPECT_TRUE(cancelled) << "the cancel button did not answer";

    // Outside a step the other window takes its input again.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The same key that was dropped before now arrives, so it was the step that held it back.
    QApplication::sendEvent(&other, &key);
    EXPECT_EQ(other.text(), QStringLiteral("a"));
    // Hidden directly, because HideMes leaves a cancelled message on screen.
    form.hide();
}

TEST(TopMessage, RequestDuringAStepCancelsAndRunsAfterTheOperation)
{
    TTopMesForm form;
    form.ShowMes(U("Строю прогноз"), kKeepColor);
    int runs = 0;
    bool cancelled = StepWith(form, [&] {
        // A failed ASSERT_TRUE returns from the lambda only; the checks after StepWith still run.
        ASSERT_TRUE(form.Stepping());
        form.AfterOperation([&] { ++runs; });
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(runs, 0) << "ran under the operation";
    // The operation goes on to another phase: the request keeps it cancelled.
    form.ShowMes(U("Дальше"), kKeepColor);
    EXPECT_TRUE(form.Cancelled);
    // No new request or click is made before this step, so the result comes from the cancel still
    // in force.
    cancelled = form.Step();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(runs, 0);
    // Back in the message loop.
    form.HideMes();
    // The loop ends as soon as the request has run. After five passes without it the check below
    // fails, so the test cannot hang. User input is left out to keep real clicks and keys from
    // disturbing the result.
    for (int i = 0; i < 5 && runs == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(form.PendingRequests(), 0);
    EXPECT_FALSE(form.Cancelled);
    form.hide();
}

TEST(TopMessage, RequestOutsideAStepRunsFromTheLoop)
{
    TTopMesForm form;
    int runs = 0;
    form.AfterOperation([&] { ++runs; });
    // Even with no operation running, AfterOperation does not call the request itself; it waits
    // for the loop.
    EXPECT_EQ(runs, 0);
    for (int i = 0; i < 5 && runs == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    EXPECT_EQ(runs, 1);
}


TEST(TopMessage, EscAndCloseCancelTheRunningOperation)
{
    for (const topmestest::CancelWay& c : topmestest::kCancelWays) {
        SCOPED_TRACE(c.name);
        // Each way of cancelling gets its own form, so no cancel is carried over from the previous
        // one.
        TTopMesForm form;
        form.ShowMes(U("Читаю архив"), kKeepColor);
        bool cancelled = StepWith(form, [&] { c.act(form); });
        EXPECT_TRUE(cancelled) << "the operation was not cancelled";
        EXPECT_TRUE(form.isVisible()) << "the form went and the operation ran on unseen";
        EXPECT_EQ(form.MesL->text(), U("Читаю архив ") + Msg(534));
        // Once more changes nothing.
        c.act(form);
        // The suffix is added once: a second cancel must not append Msg(534) again.
        EXPECT_EQ(form.MesL->text(), U("Читаю архив ") + Msg(534));
        form.HideMes();
        EXPECT_TRUE(form.isVisible()) << "the cancelled message stays";
        // With nothing running they close the form.
        c.act(form);
        // The same act that only cancelled before HideMes now closes the form, as the operation
        // has ended.
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(TopMessage, StepsHandOutEventsWhileTheFormIsHidden)
{
    TTopMesForm form;
    form.ShowMes(U("Читаю архив"), kKeepColor);
    // This bypasses HideMes, so the operation has not been ended and its steps must go on handing
    // out events.
    form.hide(); // by the window manager, say
    int timerRuns = 0;
    StepWith(form, [&] { ++timerRuns; });
    EXPECT_EQ(timerRuns, 1) << "a step with the form hidden handed out nothing";
    form.HideMes();
}

TEST(TopMessage, AnInnerOperationLeavesTheOuterShownAndItsCancel)
{
    TTopMesForm form;
    form.ShowMes(U("Читаю архив"), kKeepColor);
    // A poll during a step starts a daily build, which shows and hides the
    // form and steps itself; the operator cancels during its step.
    bool innerCancelled = false;
    bool cancelled = StepWith(form, [&] {
        form.ShowMes(U("Строю архив ПК"), kKeepColor);
        EXPECT_EQ(form.MesL->text(), U("Строю архив ПК"));
        // The outer operation is still inside its step, so this ShowMes nests and the count goes
        // from 1 to 2. The inner HideMes brings it back to 1, which is why the form has to stay
        // visible.
        EXPECT_EQ(form.Operations(), 2);
        innerCancelled = StepWith(form, [&] { form.BitBtn1->click(); });
        form.HideMes();
        EXPECT_TRUE(form.isVisible()) << "the inner operation hid the outer's form";
    });
    EXPECT_TRUE(innerCancelled);
    EXPECT_TRUE(cancelled) << "the outer operation lost the cancel";
    EXPECT_EQ(form.Operations(), 1);
    // The cancel was given while the inner text was shown, yet the outer text is restored with the
    // suffix added.
    EXPECT_EQ(form.MesL->text(), U("Читаю архив ") + Msg(534));

    // Cancelled before the inner one begins: its ShowMes keeps the cancel.
    form.HideMes();
    // The outer operation has ended, so this ShowMes starts a new run and clears the cancel,
    // unlike the nested one below, which must keep it.
    form.ShowMes(U("Читаю архив"), kKeepColor);
    EXPECT_FALSE(form.Cancelled);
    form.BitBtn1->click();
    cancelled = StepWith(form, [&] {
        form.ShowMes(U("Строю архив ПК"), kKeepColor);
        EXPECT_TRUE(form.Cancelled) << "the inner operation cleared the outer's cancel";
        form.HideMes();
    });
    EXPECT_TRUE(cancelled);
    form.HideMes();
    EXPECT_EQ(form.Operations(), 0);
    form.hide();
}

TEST(TopMessage, TheFormGoesWhenTheRequestsAfterTheOperationHaveRun)
{
    // The request alone cancels the operation in the first pass; in the second the operator's
    // click comes before it. Both must end the same way.
    for (const bool operatorToo : {false, true}) {
        SCOPED_TRACE(operatorToo);
        TTopMesForm form;
        form.ShowMes(U("Строю прогноз"), kKeepColor);
        int runs = 0;
        StepWith(form, [&] {
            if (operatorToo)
                form.BitBtn1->click();
            form.AfterOperation([&] { ++runs; });
        });
        form.HideMes();
        for (int i = 0; i < 5 && runs == 0; ++i)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The request must have run before the form is checked, since a plain cancel would rightly
        // leave it visible.
        ASSERT_EQ(runs, 1);
        EXPECT_FALSE(form.isVisible()) << "the form stayed with its old text and a live cancel";
        EXPECT_FALSE(form.Cancelled);
    }
}

TEST(TopMessage, NoWindowOfTheProgramStandsOverTheForm)
{
    TTopMesForm form;
    // A window that stays on top too (the archive charts), over the form.
    QWidget charts(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    // The charts cover the point 100, 100 where the form is moved, so the two windows really
    // overlap and the order between them matters.
    charts.setGeometry(0, 0, 800, 600);
    WindowStack::Instance().Track(&charts);
    charts.show();
    form.ShowMes(U("Читаю архив"), kKeepColor);
    form.move(100, 100);
    // Both windows ask to stay on top, so that flag alone does not decide which is above.
    EXPECT_FALSE(WindowStack::Instance().Overlapped(&form)) << "shown under the charts";
    // The operator brings the charts forward during the read.
    StepWith(form, [&] { WindowStack::Instance().Raise(&charts); });
    // The charts are raised in the middle of a step, and this is checked only after StepWith has
    // made all its steps. By then the form must be above them again.
    EXPECT_FALSE(WindowStack::Instance().Overlapped(&form)) << "the charts stand over the form";
    form.HideMes();
}

} // namespace
} // namespace vz
