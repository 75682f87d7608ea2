// The event journal as the program shows it: the panel in a dock of a main
// window on the (offscreen) screen, following the end. Each iteration adds
// one line, as a poll's refresh adds it, and ends the turn of the message
// loop (the table's layout, its scroll to the end and, when the holdback
// lets it, its drawing). The loop runs without the user's input: nothing
// the bench holds can be closed or deleted from the screen meanwhile. The figure is the main thread's CPU time a line,
// the oldest lines going as the journal keeps at most kJournalMaxRows rows.
// `shown`: 1 the journal in sight, 0 its dock closed.
#include "testsupport/program_home.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/journal_view.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace vz {
namespace {

void BM_JournalLine(benchmark::State& state)
{
    const bool shown = state.range(0) != 0;
    QTemporaryDir home;
    testsupport::UseProgramHome(home);
    ResetContext();
    ResetMessageTable();
    {
        Journal journal;
        auto window = std::make_unique<QMainWindow>();
        auto* dock = new QDockWidget(QStringLiteral("Журнал событий"), window.get());
        auto* view = new JournalView(journal, dock);
        dock->setWidget(view);
        window->addDockWidget(Qt::LeftDockWidgetArea, dock);
        window->setCentralWidget(new QWidget);
        window->resize(1000, 700);
        window->show();
        if (!shown)
            dock->hide();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Lines of 255 controllers, the journal already full.
        int i = 0;
        auto add = [&] {
            journal.AddEvent(QStringLiteral("Line%1").arg(i % 255), QStringLiteral("Норма, опрос %1").arg(i), kKeepColor, 0,
                             kKeepColor);
            ++i;
        };
        for (int k = 0; k < kJournalMaxRows / 2; ++k)
            add();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        for (auto _ : state) {
            add();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        state.SetItemsProcessed(state.iterations());
    }
    qunsetenv("VIZIRAD_HOME");
    qunsetenv("VIZIRAD_SYSDIR");
    ResetContext();
}
BENCHMARK(BM_JournalLine)->Arg(1)->Arg(0)->ArgName("shown")->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace
} // namespace vz
