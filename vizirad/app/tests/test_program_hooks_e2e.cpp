// Hooks of the windows reached as the operator reaches them in the running
// program: the editor's cell chart, its chart colours and its spoken alarms,
// the main chart's request to the mail program.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/main/history_chart.h"
#include "vizirad/main/main_window.h"
#include "vizirad/main/set_grid.h"

#include <QAction>
#include <QCursor>
#include <QScreen>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

namespace vz {
namespace {

class ProgramHooks : public testsupport::ProgramRun {};

TEST_F(ProgramHooks, EditorCellChartOpensTheCellHistory)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim", [](TFPicCtr& v) { v.PollPeriod = 1; });
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    // A few polls, each archived: the history has points to chart.
    ASSERT_TRUE(WaitServed(*c, 4));
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
    QAction* cellChart = EditorAction(QStringLiteral("График ячейки"));
    ASSERT_TRUE(cellChart);
    auto* history = Main().findChild<THotGraf*>();
    ASSERT_TRUE(history);

    // A data cell of the value column: the history chart reads the cell's
    // archive and shows it, or says that the archive has too few points
    // (the simulator's clock bytes scatter the records over days).
    GridModel& grid = editor.Grid();
    int row = 2;
    while (row < grid.RowCount() && grid.RowHidden(row))
        ++row;
    grid.SetCurrent(2, row);
    Main().PendingHint.clear();
    cellChart->trigger();
    EXPECT_TRUE(history->isVisible() || !Main().PendingHint.isEmpty())
        << "the cell chart did not reach the history chart";
}

// The cell history opens beside the mouse, and on the screen: a mouse just
// right of the screen's middle does not put the wide window past its left
// edge.
TEST_F(ProgramHooks, CellHistoryOpensOnTheScreen)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(WaitServed(*c));
    TBlock& state = *view->Blocks[0];
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state.IsValid(); }));
    // Three records of the day the block shows: a history to chart.
    const TDateTime now = state.DataTime;
    for (const int minutesAgo : {2, 1, 0}) {
        state.DataTime = now - minutesAgo / 1440.0;
        state.SaveToArchive();
    }
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(&state));
    GridModel& grid = editor.Grid();
    int row = 2;
    while (row < grid.RowCount() && grid.RowHidden(row))
        ++row;
    grid.SetCurrent(2, row);
    auto* history = Main().findChild<THotGraf*>();
    ASSERT_TRUE(history);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    QCursor::setPos(area.center().x() + 26, area.top() + 100);
    Main().PendingHint.clear();
    QAction* cellChart = EditorAction(QStringLiteral("График ячейки"));
    ASSERT_TRUE(cellChart);
    cellChart->trigger();
    ASSERT_TRUE(history->isVisible()) << Main().PendingHint.toStdString();
    EXPECT_TRUE(area.contains(history->frameGeometry()))
        << history->frameGeometry().x() << "," << history->frameGeometry().y() << " "
        << history->frameGeometry().width() << "x" << history->frameGeometry().height() << " on "
        << area.width() << "x" << area.height();
}

TEST_F(ProgramHooks, RightButtonOnATreeLeafOpensItsHistory)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    Start();
    ASSERT_TRUE(WaitServed(*c));
    auto* tree = Main().findChild<QTreeView*>(QStringLiteral("TreeViewGraf"));
    ASSERT_TRUE(tree);
    tree->expandAll();
    // The first parameter leaf of the controller's tree.
    QModelIndex leaf;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < tree->model()->rowCount(parent) && !leaf.isValid(); ++r) {
            const QModelIndex i = tree->model()->index(r, 0, parent);
            if (tree->model()->rowCount(i) == 0 && parent.parent().isValid())
                leaf = i;
            else
                walk(i);
        }
    };
    walk(QModelIndex());
    ASSERT_TRUE(leaf.isValid());
    tree->scrollTo(leaf);
    tree->setCurrentIndex(leaf);
    auto* history = Main().findChild<THotGraf*>();
    ASSERT_TRUE(history);
    Main().PendingHint.clear();
    const QPoint at = tree->visualRect(leaf).center();
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
    EXPECT_TRUE(history->isVisible() || !Main().PendingHint.isEmpty())
        << "the right button on a leaf did not reach the history chart";
}

TEST_F(ProgramHooks, EditorChartColoursOpenTheColourDialog)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    // "Цвета фона и осей" of the forecast chart's menu; the dialog is
    // modal: close it as soon as it shows.
    QAction* colours = EditorAction(QStringLiteral("Цвета фона и осей"));
    ASSERT_TRUE(colours);
    bool opened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<TSetChartF*>(QApplication::activeModalWidget())) {
            opened = true;
            d->reject();
        }
    });
    closer.start(50);
    colours->trigger();
    EXPECT_TRUE(opened);
}

// "Техописания" opens on the documents in the program folder's "Справка".
TEST_F(ProgramHooks, TechnicalDocumentsOpenInTheHelpFolder)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    const QString docs = ExeDir() + Msg(18);
    ASSERT_TRUE(QDir().mkpath(docs));
    QString shownFolder;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shownFolder = d->directory().absolutePath();
            d->reject();
        }
    });
    closer.start(50);
    ASSERT_TRUE(Main().mPDFMon);
    Main().mPDFMon->trigger();
    EXPECT_EQ(shownFolder, QDir(docs).absolutePath());
}

} // namespace
} // namespace vz
