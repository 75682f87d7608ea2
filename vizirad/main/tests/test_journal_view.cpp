// The journal panel: the grid follows the journal's rows, colours and
// hidden rows, and the operator's clicks reach the filter.
#include "vizirad/main/journal_view.h"

#include "platform/grid/grid_view.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/paint_holdback.h"
#include "testsupport/test_util.h"

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace vz {
namespace {

class JournalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
    }
    void TearDown() override
    {
        if (savedHome.isNull())
            qunsetenv("VIZIRAD_HOME");
        else
            qputenv("VIZIRAD_HOME", savedHome);
        ResetContext();
    }
    void Add(const QString& ctr, const QString& text, int32_t color = kKeepColor,
             int32_t bg = kKeepColor)
    {
        journal.AddEvent(ctr, text, color, 0, bg);
    }

    QTemporaryDir home;
    QByteArray savedHome;
    FixedClock clock{EncodeDateTime(2023, 3, 15, 10, 0, 0)};
    ScopedClock clockInstalled{clock};
    Journal journal;
    JournalView view{journal};
};

TEST_F(JournalViewTest, GridShowsHeadingsAndEvents)
{
    GridModel& grid = view.Grid();
    EXPECT_EQ(grid.Text(1, 1), Msg(310));
    EXPECT_EQ(grid.Text(2, 1), Msg(1));
    EXPECT_EQ(view.AutoHotCheck->text(), QStringLiteral("Автосдвиг"));
    EXPECT_EQ(view.AllVisCheck->text(), QStringLiteral("Все контроллеры"));
    EXPECT_TRUE(view.AllVisCheck->isChecked());

    Add(QStringLiteral("A"), QStringLiteral("alarm"), kJournalAlarmColor);
    Add(QStringLiteral("B"), QStringLiteral("own"), kJournalOwnColor);
    Add(QStringLiteral("C"), QStringLiteral("plain"));
    ASSERT_EQ(grid.RowCount(), 7);
    EXPECT_EQ(grid.Text(1, 2), QStringLiteral("10:00:00"));
    EXPECT_EQ(grid.Text(2, 2), QStringLiteral("A"));
    EXPECT_EQ(grid.Text(1, 3), QString());
    EXPECT_EQ(grid.Text(2, 3), QStringLiteral("alarm"));
    EXPECT_EQ(grid.EffectiveFont(2, 2).color, kJournalAlarmColor);
    EXPECT_EQ(grid.EffectiveColor(2, 4), kJournalOwnBackground);
    EXPECT_EQ(grid.EffectiveColor(1, 4), kJournalOwnBackground);
    EXPECT_EQ(grid.Cell(2, 6).font, -1); // no colour of its own
    EXPECT_TRUE(grid.ReadOnly());
}

TEST_F(JournalViewTest, OverflowShiftsTheGrid)
{
    for (int i = 1; i <= 102; ++i)
        Add(QStringLiteral("A"), QStringLiteral("event %1").arg(i));
    EXPECT_EQ(view.Grid().RowCount(), 155);
    EXPECT_EQ(view.Grid().Text(2, 3), QStringLiteral("event 26"));
    EXPECT_EQ(view.Grid().Text(2, 155), QStringLiteral("event 102"));
}

// The table shows the journal's rows as they are after lines come and the
// oldest go, with the filter on and the operator's line selected.
TEST_F(JournalViewTest, TheTableFollowsLinesThatComeAndGo)
{
    view.resize(500, 300);
    view.show();
    GridModel& grid = view.Grid();
    GridView& table = *view.HotMesGrid;
    Add(QStringLiteral("A"), QStringLiteral("a0"));
    Add(QStringLiteral("B"), QStringLiteral("b0"));
    grid.Click(2, JournalView::GridRow(1)); // A's lines only
    ASSERT_FALSE(view.AllVisCheck->isChecked());
    for (int i = 1; i <= 60; ++i)
        Add(i % 3 ? QStringLiteral("B") : QStringLiteral("A"), QStringLiteral("event %1").arg(i));
    // The operator selects A's line "event 45".
    int selected = 0;
    for (int r = 2; r <= grid.RowCount(); ++r)
        if (grid.Text(2, r) == QLatin1String("event 45"))
            selected = r;
    ASSERT_GT(selected, 0);
    table.setCurrentIndex(table.TableModel().index(selected - 1, 1));
    for (int i = 61; i <= 121; ++i)
        Add(i % 3 ? QStringLiteral("B") : QStringLiteral("A"), QStringLiteral("event %1").arg(i));
    QApplication::processEvents();

    ASSERT_LT(grid.RowCount(), 2 * 122 + 1); // the oldest lines went
    ASSERT_EQ(table.TableModel().rowCount(), grid.RowCount());
    for (int r = 1; r <= grid.RowCount(); ++r) {
        EXPECT_EQ(table.isRowHidden(r - 1), grid.RowHidden(r)) << r;
        EXPECT_EQ(table.TableModel().index(r - 1, 1).data().toString(), grid.Text(2, r)) << r;
    }
    EXPECT_TRUE(grid.RowHidden(grid.RowCount())); // B's last line
    EXPECT_EQ(table.currentIndex().data().toString(), QStringLiteral("event 45"));
    EXPECT_EQ(grid.Text(2, grid.CurrentRow()), QStringLiteral("event 45"));
}

// Lines coming one per turn, as the links deliver them: the table takes
// each at the grid's row height without resizing any row, shows every line
// in the journal's order, and keeps up with the end or stays where the
// operator scrolled it.
TEST_F(JournalViewTest, LinesComeInOrderWithoutResizingTheTable)
{
    for (const bool following : {true, false}) {
        SCOPED_TRACE(following ? "following the end" : "scrolled up");
        Journal journal;
        JournalView view{journal};
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.AutoHotCheck->setChecked(following);
        GridView& table = *view.HotMesGrid;
        for (int i = 1; i <= 20; ++i)
            journal.AddEvent(QStringLiteral("A"), QStringLiteral("before %1").arg(i), kKeepColor, 0, kKeepColor);
        QApplication::processEvents();
        QScrollBar& bar = *table.verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0);
        const int place = following ? bar.maximum() : bar.maximum() / 2;
        bar.setValue(place);
        QSignalSpy resized(table.verticalHeader(), &QHeaderView::sectionResized);
        for (int i = 1; i <= 60; ++i) {
            journal.AddEvent(i % 2 ? QStringLiteral("A") : QStringLiteral("B"), QStringLiteral("line %1").arg(i),
                             kKeepColor, 0, kKeepColor);
            QApplication::processEvents();
        }
        EXPECT_EQ(resized.count(), 0);
        // Every journal row, in order, at the grid's height.
        const GridModel& grid = view.Grid();
        ASSERT_EQ(table.TableModel().rowCount(), JournalView::GridRow(journal.rowCount()));
        for (int r = 1; r <= journal.rowCount(); ++r) {
            SCOPED_TRACE(r);
            const int g = JournalView::GridRow(r);
            EXPECT_EQ(table.TableModel().index(g - 1, 1).data().toString(), journal.Row(r).text);
            EXPECT_EQ(table.TableModel().index(g - 1, 0).data().toString(), journal.Row(r).time);
            EXPECT_EQ(table.rowHeight(g - 1), grid.RowHeight(g));
        }
        EXPECT_EQ(journal.Row(journal.rowCount()).text, QStringLiteral("line 60"));
        if (following) {
            EXPECT_EQ(bar.value(), bar.maximum());
            const QRect last = table.visualRect(table.TableModel().index(table.TableModel().rowCount() - 1, 1));
            EXPECT_TRUE(table.viewport()->rect().contains(last));
        } else {
            EXPECT_EQ(bar.value(), place);
        }
    }
}

// Lines that come in one turn of the message loop scroll the table to its
// end once, when the turn is over; another turn scrolls again. The calls
// queued to the table are counted against the same lines with the automatic
// scroll off (the table queues some of its own).
TEST_F(JournalViewTest, LinesOfOneTurnScrollToTheEndOnce)
{
    // Counts the calls queued to the table.
    struct Counter : QObject {
        int calls = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MetaCall)
                ++calls;
            return false;
        }
    };
    struct Turn {
        int calls = 0;
        int value = 0;
        int maximum = 0;
    };
    // Two turns of `lines` lines each, the scroll bar put back to the top
    // before each.
    auto run = [](bool autoScroll, int lines) {
        Journal journal;
        JournalView view{journal};
        view.resize(500, 200);
        view.show();
        view.AutoHotCheck->setChecked(autoScroll);
        for (int i = 1; i <= 30; ++i) // more lines than the table shows
            journal.AddEvent(QStringLiteral("A"), QStringLiteral("before %1").arg(i), kKeepColor, 0, kKeepColor);
        QApplication::processEvents();
        QScrollBar& bar = *view.HotMesGrid->verticalScrollBar();
        Counter counter;
        view.HotMesGrid->installEventFilter(&counter);
        std::vector<Turn> turns;
        for (int turn = 1; turn <= 2; ++turn) {
            counter.calls = 0;
            bar.setValue(0);
            for (int i = 1; i <= lines; ++i)
                journal.AddEvent(QStringLiteral("A"), QStringLiteral("turn %1 line %2").arg(turn).arg(i),
                                 kKeepColor, 0, kKeepColor);
            QApplication::processEvents();
            turns.push_back({counter.calls, bar.value(), bar.maximum()});
        }
        return turns;
    };
    struct Case {
        const char* name;
        int lines;
    };
    const Case cases[] = {{"one line", 1}, {"forty lines", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Turn> still = run(false, c.lines);
        const std::vector<Turn> following = run(true, c.lines);
        ASSERT_EQ(still.size(), 2u);
        ASSERT_EQ(following.size(), 2u);
        for (size_t t = 0; t < 2; ++t) {
            SCOPED_TRACE(t + 1);
            EXPECT_EQ(following[t].calls, still[t].calls + 1);
            EXPECT_GT(following[t].maximum, 0);
            EXPECT_EQ(following[t].value, following[t].maximum);
            EXPECT_EQ(still[t].value, 0);
        }
    }
}

// What the operator does in the journal while lines come and the oldest
// go: the table then shows what a fresh table of the grid would, and what
// the operator did still holds.
struct JournalStepCase {
    const char* name;
    bool autoScroll;
    // Before the lines come: selects, finds, scrolls or minimises, and
    // gives what it will look at afterwards.
    std::function<int(JournalView&)> before;
    // After them: what still holds.
    std::function<void(JournalView&, int noted)> after;
};

void PrintTo(const JournalStepCase& c, std::ostream* os) { *os << c.name; }

class JournalViewSteps : public JournalViewTest, public ::testing::WithParamInterface<JournalStepCase> {};

// The grid row whose text is `text`, or 0.
int RowOf(const GridModel& grid, const QString& text)
{
    for (int r = 2; r <= grid.RowCount(); ++r)
        if (grid.Text(2, r) == text)
            return r;
    return 0;
}

TEST_P(JournalViewSteps, TheTableShowsTheLinesAndKeepsWhatTheOperatorDid)
{
    const JournalStepCase& c = GetParam();
    // What the operator types to find a line goes on from what he typed
    // before, however long the lines took to come on a loaded machine.
    struct KeepTyping {
        const int was = QApplication::keyboardInputInterval();
        KeepTyping() { QApplication::setKeyboardInputInterval(std::numeric_limits<int>::max()); }
        ~KeepTyping() { QApplication::setKeyboardInputInterval(was); }
    } typing;
    view.resize(500, 300);
    view.show();
    view.AutoHotCheck->setChecked(c.autoScroll);
    GridModel& grid = view.Grid();
    GridView& table = *view.HotMesGrid;
    auto add = [&](int i) { Add(i % 3 ? QStringLiteral("B") : QStringLiteral("A"), QStringLiteral("event %1").arg(i)); };
    for (int i = 1; i <= 60; ++i)
        add(i);
    QApplication::processEvents();
    const int noted = c.before(view);
    for (int i = 61; i <= 121; ++i)
        add(i);
    QApplication::processEvents();

    ASSERT_EQ(RowOf(grid, QStringLiteral("event 1")), 0) << "the oldest lines stayed";
    GridView fresh(grid);
    ASSERT_EQ(table.TableModel().rowCount(), fresh.TableModel().rowCount());
    for (int r = 0; r < fresh.TableModel().rowCount(); ++r) {
        EXPECT_EQ(table.isRowHidden(r), fresh.isRowHidden(r)) << r;
        EXPECT_EQ(table.rowHeight(r), fresh.rowHeight(r)) << r;
        EXPECT_EQ(table.TableModel().index(r, 1).data().toString(), fresh.TableModel().index(r, 1).data().toString())
            << r;
    }
    c.after(view, noted);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JournalViewSteps,
    ::testing::Values(
        JournalStepCase{"CopyTheSelectedLine", true,
                        [](JournalView& v) {
                            const int r = RowOf(v.Grid(), QStringLiteral("event 50"));
                            v.HotMesGrid->setCurrentIndex(v.HotMesGrid->TableModel().index(r - 1, 1));
                            return r;
                        },
                        [](JournalView& v, int) {
                            QApplication::clipboard()->clear();
                            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                            QApplication::sendEvent(v.HotMesGrid, &copy);
                            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("event 50"));
                            EXPECT_EQ(v.Grid().Text(2, v.Grid().CurrentRow()), QStringLiteral("event 50"));
                        }},
        JournalStepCase{"AFoundLineDropped", true,
                        [](JournalView& v) {
                            const int r = RowOf(v.Grid(), QStringLiteral("B"));
                            v.HotMesGrid->setCurrentIndex(v.HotMesGrid->TableModel().index(r - 1, 1));
                            v.HotMesGrid->keyboardSearch(QStringLiteral("event 2"));
                            EXPECT_EQ(v.HotMesGrid->currentIndex().data().toString(), QStringLiteral("event 2"));
                            return r;
                        },
                        [](JournalView& v, int) {
                            // The grid's current cell is the one the table shows.
                            const QModelIndex current = v.HotMesGrid->currentIndex();
                            ASSERT_TRUE(current.isValid());
                            EXPECT_EQ(v.Grid().CurrentRow(), current.row() + 1);
                            EXPECT_EQ(v.Grid().Text(2, v.Grid().CurrentRow()), current.data().toString());
                        }},
        JournalStepCase{"AFindUnderWayWhenLinesCome", true,
                        [](JournalView& v) {
                            const int r = RowOf(v.Grid(), QStringLiteral("event 30"));
                            v.HotMesGrid->setCurrentIndex(v.HotMesGrid->TableModel().index(r - 1, 1));
                            v.HotMesGrid->keyboardSearch(QStringLiteral("event 9"));
                            return r;
                        },
                        [](JournalView& v, int) {
                            // The search goes on from the line it was at.
                            v.HotMesGrid->keyboardSearch(QStringLiteral("9"));
                            EXPECT_EQ(v.HotMesGrid->currentIndex().data().toString(), QStringLiteral("event 99"));
                            EXPECT_EQ(v.Grid().Text(2, v.Grid().CurrentRow()), QStringLiteral("event 99"));
                        }},
        JournalStepCase{"ScrolledUpToALine", false,
                        [](JournalView& v) {
                            const int r = RowOf(v.Grid(), QStringLiteral("event 50"));
                            v.HotMesGrid->scrollTo(v.HotMesGrid->TableModel().index(r - 1, 1),
                                                   QAbstractItemView::PositionAtTop);
                            return v.HotMesGrid->verticalScrollBar()->value();
                        },
                        [](JournalView& v, int place) {
                            // The table stays where the operator put it, as a
                            // fresh table would: neither at the end nor at the top.
                            QScrollBar* bar = v.HotMesGrid->verticalScrollBar();
                            EXPECT_GT(place, 0);
                            EXPECT_EQ(bar->value(), place);
                            EXPECT_LT(bar->value(), bar->maximum());
                        }},
        JournalStepCase{"MinimisedThenRestored", true,
                        [](JournalView& v) {
                            v.Grid().Click(2, RowOf(v.Grid(), QStringLiteral("A"))); // A's lines only
                            v.showMinimized();
                            return 0;
                        },
                        [](JournalView& v, int) {
                            v.showNormal();
                            QApplication::processEvents();
                            // A's newest line is the last shown, and in sight.
                            const int newest = RowOf(v.Grid(), QStringLiteral("event 120")) - 1;
                            ASSERT_GE(newest, 0);
                            for (int r = newest + 1; r < v.HotMesGrid->TableModel().rowCount(); ++r)
                                EXPECT_TRUE(v.HotMesGrid->isRowHidden(r)) << r;
                            EXPECT_GE(v.HotMesGrid->rowAt(v.HotMesGrid->viewport()->height() - 1), newest - 1)
                                << "the newest line is out of sight";
                        }}),
    [](const ::testing::TestParamInfo<JournalStepCase>& info) { return std::string(info.param.name); });

TEST_F(JournalViewTest, ClicksFilterAndShowAll)
{
    Add(QStringLiteral("A"), QStringLiteral("a1"));
    Add(QStringLiteral("B"), QStringLiteral("b1"));
    GridModel& grid = view.Grid();

    grid.Click(2, JournalView::GridRow(1)); // event row of A
    EXPECT_FALSE(view.AllVisCheck->isChecked());
    EXPECT_FALSE(grid.RowHidden(2));
    EXPECT_TRUE(grid.RowHidden(4) && grid.RowHidden(5));
    EXPECT_TRUE(view.HotMesGrid->isRowHidden(3)); // 0-based row of grid row 4

    Add(QStringLiteral("B"), QStringLiteral("b2"));
    EXPECT_TRUE(grid.RowHidden(6) && grid.RowHidden(7));

    grid.SetCurrent(2, JournalView::GridRow(3)); // B's event row selected
    view.AllVisCheck->click();
    EXPECT_TRUE(view.AllVisCheck->isChecked());
    for (int row = 2; row <= grid.RowCount(); ++row)
        EXPECT_FALSE(grid.RowHidden(row)) << row;
}

TEST_F(JournalViewTest, AutoScrollFollowsItsCheckBox)
{
    view.AutoHotCheck->setChecked(false);
    EXPECT_FALSE(journal.autoScroll);
    view.AutoHotCheck->setChecked(true);
    EXPECT_TRUE(journal.autoScroll);
}

TEST_F(JournalViewTest, ResizeGivesColumnTwoTheRest)
{
    view.SetDateColumnWidth(80);
    view.resize(400, 200);
    view.show(); // a hidden widget gets its resize event when shown
    EXPECT_EQ(view.Grid().ColWidth(2), 400 - 80 - 24);
}


// The journal in a dock of a main window on the screen, its grid's rows
// painted counted.
struct FloodRig : QObject {
    Journal journal;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    QDockWidget* dock = new QDockWidget(QStringLiteral("Журнал"), window.get());
    JournalView* view = new JournalView(journal, dock);
    int paints = 0;

    FloodRig()
    {
        dock->setWidget(view);
        window->addDockWidget(Qt::LeftDockWidgetArea, dock);
        window->setCentralWidget(new QWidget);
        window->resize(700, 400);
        view->HotMesGrid->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    GridView& Table() const { return *view->HotMesGrid; }
    void Add(int i, const QString& text)
    {
        journal.AddEvent(i % 2 ? QStringLiteral("A") : QStringLiteral("B"), text, kKeepColor, 0, kKeepColor);
    }
    // Runs what is due now: paints, input, not a holdback under way.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }
    // The grid as the window's drawing buffer holds it.
    QImage OnScreen() const
    {
        auto* buffer = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
        if (!buffer)
            return {};
        return buffer->copy(Area()).convertToFormat(QImage::Format_RGB32);
    }
    QRect Area() const { return QRect(Table().mapTo(window.get(), QPoint(0, 0)), Table().size()); }
    // The grid drawn afresh as it is now.
    QImage Fresh() const { return Table().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The last line shown lies in sight.
    bool NewestInSight() const
    {
        const GridView& t = Table();
        int last = t.TableModel().rowCount() - 1;
        while (last > 0 && t.isRowHidden(last))
            --last;
        return t.viewport()->rect().contains(t.visualRect(t.TableModel().index(last, 1)));
    }
};

// After a flood of lines: what the operator or the program does. False
// when the journal is gone.
struct FloodStep {
    const char* name;
    int lines;
    bool followsEnd; // the newest line stays in sight
    std::function<bool(FloodRig&)> then;
};

void PrintTo(const FloodStep& c, std::ostream* os) { *os << c.name; }

class JournalFlood : public JournalViewTest, public ::testing::WithParamInterface<FloodStep> {};

// Lines that come one per turn of the message loop, as the link delivers
// them: the grid is drawn for the first at once and then for all that came
// meanwhile together, not once a line. What the operator does meanwhile
// shows at once, and the drawing on screen is the grid as it is; the window
// grabbed or closed meanwhile loses nothing.
TEST_P(JournalFlood, IsDrawnForTheFirstLineAndThenOnceForTheRest)
{
    const FloodStep& c = GetParam();
    auto rig = std::make_unique<FloodRig>();
    rig->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig->window.get()));
    for (int i = 1; i <= 40; ++i)
        rig->Add(i, QStringLiteral("before %1").arg(i));
    FloodRig::Settle();
    PaintHoldback& holdback = rig->view->Holdback();
    holdback.Release(); // a quiet spell
    // A holdback under way lasts until the case ends it: what shows comes
    // of the first line and of what the case does.
    holdback.SetMoment(3600 * 1000);
    rig->paints = 0;
    for (int i = 1; i <= c.lines; ++i) {
        rig->Add(i, QStringLiteral("line %1").arg(i));
        QApplication::processEvents();
    }
    FloodRig::Settle();
    EXPECT_GE(rig->paints, 1) << "the first line waits";
    EXPECT_LE(rig->paints, 2) << "drawn for " << c.lines << " lines, one per turn";
    if (!c.then(*rig)) {
        // Its holdback went with it: a wait past the holdback meets nothing
        // of it.
        bool past = false;
        QTimer::singleShot(20, [&] { past = true; });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return past; }));
        return;
    }
    FloodRig::Settle();
    const QImage shown = rig->OnScreen();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == rig->Fresh()) << "the grid on screen is not the grid as it is";
    if (c.followsEnd) {
        EXPECT_TRUE(rig->NewestInSight());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flood, JournalFlood,
    ::testing::Values(
        FloodStep{"OneLineAfterAQuietSpell", 1, true, [](FloodRig&) { return true; }},
        FloodStep{"TheHoldbackEnds", 40, true,
                  [](FloodRig& r) {
                      PaintHoldback& holdback = r.view->Holdback();
                      holdback.SetMoment(1);
                      EXPECT_TRUE(testsupport::WaitUntil([&] { return !holdback.Holding(); }));
                      return true;
                  }},
        FloodStep{"TheOperatorTurnsTheWheel", 40, false,
                  [](FloodRig& r) {
                      QWidget* port = r.Table().viewport();
                      const QPointF at(port->width() / 2, port->height() / 2);
                      QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                        Qt::NoModifier, Qt::NoScrollPhase, false);
                      QApplication::sendEvent(port, &wheel);
                      return true;
                  }},
        FloodStep{"TheOperatorClicksTheScrollBar", 40, false,
                  [](FloodRig& r) {
                      QScrollBar* bar = r.Table().verticalScrollBar();
                      const int was = bar->value();
                      QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 3));
                      EXPECT_LT(bar->value(), was);
                      return true;
                  }},
        FloodStep{"TheOperatorPicksAController", 40, false,
                  [](FloodRig& r) {
                      GridView& t = r.Table();
                      int row = t.rowAt(t.viewport()->height() / 2);
                      while (row > 0 && r.journal.rowMark(row) < 0) // to an event row
                          --row;
                      QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.visualRect(t.TableModel().index(row, 1)).center());
                      EXPECT_FALSE(r.view->AllVisCheck->isChecked());
                      return true;
                  }},
        FloodStep{"TheOperatorPressesAKey", 40, false,
                  [](FloodRig& r) {
                      QTest::keyClick(&r.Table(), Qt::Key_Home, Qt::ControlModifier);
                      EXPECT_EQ(r.Table().verticalScrollBar()->value(), 0);
                      return true;
                  }},
        FloodStep{"TheOperatorClicksAutoScroll", 40, true,
                  [](FloodRig& r) {
                      QTest::mouseClick(r.view->AutoHotCheck, Qt::LeftButton);
                      EXPECT_FALSE(r.journal.autoScroll);
                      return true;
                  }},
        FloodStep{"TheLanguageChanges", 40, true,
                  [](FloodRig& r) {
                      r.view->Translate();
                      return true;
                  }},
        FloodStep{"TheWindowIsResized", 40, false,
                  [](FloodRig& r) {
                      r.window->resize(760, 460);
                      EXPECT_TRUE(testsupport::WaitUntil([&] { return r.window->height() == 460; }));
                      return true;
                  }},
        FloodStep{"TheDockIsHiddenAndShown", 40, true,
                  [](FloodRig& r) {
                      r.dock->hide();
                      FloodRig::Settle();
                      r.dock->show();
                      return true;
                  }},
        FloodStep{"TheWindowIsGrabbed", 40, true,
                  [](FloodRig& r) {
                      const QImage grabbed = r.window->grab().toImage().copy(r.Area()).convertToFormat(QImage::Format_RGB32);
                      EXPECT_TRUE(grabbed == r.Fresh()) << "the window grabbed shows not the grid as it is";
                      return true;
                  }},
        FloodStep{"TheWindowClosesMeanwhile", 40, true,
                  [](FloodRig& r) {
                      r.view->Holdback().SetMoment(1);
                      r.window.reset();
                      r.Add(1, QStringLiteral("after the window"));
                      return false;
                  }}),
    [](const ::testing::TestParamInfo<FloodStep>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
