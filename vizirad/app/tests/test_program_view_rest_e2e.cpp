// A view out of sight (hidden, minimised, under the main window) in the
// running program against the demonstration's site: it goes on polling,
// but its flow strips and animations stand still and its tables wait; the
// moment it comes into sight it shows the controller's values of now, its
// tables filled from them and its form whole.
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/view_render_check.h"

#include "platform/grid/grid_model.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/window_stack.h"

#include <QMovie>
#include <QTimer>

namespace vz {
namespace {

using testsupport::IsValueLabel;
using testsupport::WaitUntil;

class ProgramViewRest : public testsupport::ProgramRun {};

TFPicCtr* ViewNamed(TFMain& main, const QString& name)
{
    for (int i = 0; i < main.ViewCount(); ++i)
        if (auto* v = dynamic_cast<TFPicCtr*>(main.View(i)); v && v->DisplayName() == name)
            return v;
    return nullptr;
}

// What the view shows that is not its state block's values of now: a
// value label or a table cell of a table that shows a block.
std::vector<QString> Stale(TFPicCtr& view)
{
    std::vector<QString> stale;
    TBlock* state = view.Blocks[0];
    for (QLabel* l : view.findChildren<QLabel*>()) {
        if (!IsValueLabel(view, *l) || l->isHidden() || l->objectName().startsWith(QLatin1Char('x')))
            continue;
        const int32_t tag = TagOf(l);
        QString text;
        state->Value(kModeFormat, view.TagColumn(tag), view.TagParam(tag), text);
        if (l->text() != text)
            stale.push_back(l->objectName() + ": \"" + l->text() + "\" for \"" + text + "\"");
    }
    for (GridModel* grid : view.findChildren<GridModel*>()) {
        auto* block = grid->RowCount() >= 2 ? static_cast<TBlock*>(grid->CellObject(1, 2)) : nullptr;
        if (!block || std::find(view.Blocks.begin(), view.Blocks.end(), block) == view.Blocks.end())
            continue;
        for (int c = 1; c <= std::min<int>(grid->ColCount(), block->ColCount + 1); ++c)
            for (int r = 1; r <= std::min<int>(grid->RowCount(), block->ParamCount + block->HeadRows); ++r) {
                QString text;
                block->Value(kModeFormat, c - 1, r - 1, text);
                if (Cells().CellState != 2 && grid->Cell(c, r).text != text)
                    stale.push_back(grid->objectName() + QStringLiteral(" %1,%2: \"").arg(c).arg(r)
                                    + grid->Cell(c, r).text + "\" for \"" + text + "\"");
            }
    }
    return stale;
}

enum class Away { Hidden, Minimised, Covered };

TEST_F(ProgramViewRest, AViewBroughtIntoSightShowsTheValuesOfNowAtOnce)
{
    DemoSite site(sim);
    StartDemoSite(site);
    Main().show();
    const struct {
        const char* family;
        Away away;
    } cases[] = {
        {"supply852", Away::Hidden},  {"supply852", Away::Minimised}, {"supply852", Away::Covered},
        {"desinf", Away::Covered},    {"mixer852", Away::Minimised},  {"mixer852", Away::Covered},
        {"climat852U", Away::Hidden}, {"climat852U", Away::Covered},
    };
    WindowStack& stack = WindowStack::Instance();
    double minutes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " away " + std::to_string(int(c.away)));
        TFPicCtr* view = ViewNamed(Main(), QString::fromLatin1(c.family));
        ASSERT_TRUE(view);
        TBlock* state = view->Blocks[0];
        ASSERT_TRUE(state);
        view->showNormal();
        stack.Raise(view);
        ASSERT_TRUE(WaitUntil([&] { return state->IsValid() && stack.InSight(view); }, testsupport::CaseLeftMs()));

        switch (c.away) {
        case Away::Hidden: view->hide(); break;
        case Away::Minimised: view->showMinimized(); break;
        case Away::Covered:
            // The view at the base form's size, the main window over all of
            // it, both on the screen.
            view->setGeometry(40, 60, 657, 369);
            Main().setGeometry(0, 0, 760, 480);
            Main().show();
            Main().activateWindow();
            stack.Raise(&Main());
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return !stack.InSight(view); }, 10000));

        // The site an hour and a half on, polled while the view is away.
        minutes += 90;
        site.StepAt(minutes);
        const TDateTime before = state->DataTime;
        view->ValueTimerTimer();
        ASSERT_TRUE(WaitUntil([&] { return state->DataTime != before; }, testsupport::CaseLeftMs()));
        ASSERT_FALSE(stack.InSight(view));
        EXPECT_TRUE(WaitUntil([&] { return !view->PicTimer->isActive(); }, 10000)) << "the flow strips step; in sight " << stack.InSight(view) << " covered " << stack.Covered(view)
            << " resting " << stack.Resting(view) << " main " << Main().geometry().width() << "x"
            << Main().geometry().height() << "+" << Main().x() << "+" << Main().y() << " view " << view->width()
            << "x" << view->height() << "+" << view->x() << "+" << view->y();
        for (TGIFSShow* gif : view->findChildren<TGIFSShow*>())
            EXPECT_NE(gif->movie() ? gif->movie()->state() : QMovie::NotRunning, QMovie::Running)
                << gif->objectName().toStdString() << " animates";

        // Into sight: the values of now.
        switch (c.away) {
        case Away::Hidden: view->show(); break;
        case Away::Minimised: view->showNormal(); break;
        case Away::Covered:
            view->activateWindow();
            stack.Raise(view);
            break;
        }
        // A restored or uncovered window is in sight when the stack settles.
        ASSERT_TRUE(WaitUntil([&] { return stack.InSight(view); }, 10000));
        for (const QString& s : Stale(*view))
            ADD_FAILURE() << s.toStdString();
        EXPECT_TRUE(view->PicTimer->isActive()) << "the flow strips stand still";
        for (TGIFSShow* gif : view->findChildren<TGIFSShow*>()) {
            if (gif->Animate() && gif->movie()) {
                EXPECT_EQ(gif->movie()->state(), QMovie::Running) << gif->objectName().toStdString();
            }
        }
        for (const QString& fault : testsupport::CheckViewForm(*view))
            ADD_FAILURE() << fault.toStdString();
        if (c.away == Away::Covered)
            Main().setGeometry(0, 0, 400, 300);
    }
}

} // namespace
} // namespace vz
