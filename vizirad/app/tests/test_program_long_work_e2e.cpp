// Long reads of the archives in the running program: the top message shows
// the progress while the days are read and its cancel button stops the read;
// the operator's input reaches only the top message meanwhile, requests that
// would free what the read holds wait for it to stop, and the controller's
// deliveries go on into the live blocks and their archives.
#include "vizirad/app/tests/program_harness.h"

#include "platform/grid/grid_view.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/top_message.h"
#include "vizirad/main/tests/test_top_message_support.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/plant/mixer_views.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <cstring>
#include <optional>

namespace vz {
namespace {

class ProgramLongWork : public testsupport::ProgramRun {
protected:
    ctlsim::Controller* ctl = nullptr;
    TFPicCtr* view = nullptr;
    TBlock* state = nullptr;

    void StartOne(bool silent = false)
    {
        ctl = AddController('E', 1, "Sim");
        ASSERT_TRUE(ctl);
        if (silent)
            ctl->setFault(ctlsim::Fault::Silence);
        Start();
        view = View(0);
        ASSERT_TRUE(view);
        state = view->Blocks[0];
        ASSERT_TRUE(state);
        if (!silent) {
            ASSERT_TRUE(testsupport::WaitLong([&] { return state->IsValid(); })) << "never polled";
        }
    }

    TFGridGraf& Charts()
    {
        TFGridGraf* charts = program->ArchiveCharts();
        EXPECT_TRUE(charts);
        // Two months of days to read, one step each.
        charts->SetDaySum(60);
        return *charts;
    }

    // Runs `read`; `during` is called once, from the read's third step.
    void DuringRead(const std::function<void()>& read, const std::function<void()>& during)
    {
        TTopMesForm& top = TopMesForm();
        int steps = 0;
        bool called = false;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (!called && top.Stepping() && ++steps == 3) {
                called = true;
                during();
            }
        });
        step.start(0);
        read();
        step.stop();
        EXPECT_TRUE(called) << "the read took no third step";
    }

    // Records of the state block's archive file of today: (time, image).
    std::vector<std::pair<double, QByteArray>> TodaysRecords() const
    {
        QFile f(ArchiveFileName(*state, Clock::Now()));
        std::vector<std::pair<double, QByteArray>> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        const qsizetype size = kArchiveTimeSize + state->DataSize;
        for (qsizetype at = kArchiveHeaderSize; at + size <= all.size(); at += size) {
            double t = 0;
            std::memcpy(&t, all.constData() + at, sizeof t);
            out.emplace_back(t, all.mid(at + kArchiveTimeSize, state->DataSize));
        }
        return out;
    }
};

TEST_F(ProgramLongWork, ArchiveChartReadShowsProgressAndCancels)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TFGridGraf* charts = program->ArchiveCharts();
    ASSERT_TRUE(charts);
    // Two years of days to read, one step each.
    charts->SetDaySum(730);

    // The operator clicks "Отменить" as soon as a day's date is shown.
    TTopMesForm& top = TopMesForm();
    QString progress;
    QTimer operatorClick;
    QObject::connect(&operatorClick, &QTimer::timeout, [&] {
        if (top.isVisible() && !top.Cancelled && top.vLabel->text() != QLatin1String("Start")) {
            progress = top.vLabel->text();
            top.BitBtn1->click();
        }
    });
    operatorClick.start(0);

    // A value cell of the state block charted from the editor.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(view->Blocks[0]));
    GridModel& grid = editor.Grid();
    int row = 2;
    while (row < grid.RowCount() && grid.RowHidden(row))
        ++row;
    grid.SetCurrent(2, row);
    editor.SetGridGraf();
    operatorClick.stop();

    EXPECT_FALSE(progress.isEmpty()) << "the read never let the top message show its progress";
    EXPECT_TRUE(top.Cancelled) << "the cancel did not reach the read";
    EXPECT_TRUE(top.isVisible());
    EXPECT_TRUE(top.MesL->text().endsWith(QStringLiteral(" отменено"))) << top.MesL->text().toStdString();
    top.hide();
}

// Esc on the progress form, or its close button, cancel the read as
// "Отменить" does: the form stays with the cancelled message.
TEST_F(ProgramLongWork, EscAndCloseOnTheProgressFormCancelTheRead)
{
    StartOne();
    TFGridGraf& charts = Charts();
    TTopMesForm& top = TopMesForm();
    for (const topmestest::CancelWay& c : topmestest::kCancelWays) {
        SCOPED_TRACE(c.name);
        int stepsAfter = 0;
        bool acted = false;
        QTimer count;
        QObject::connect(&count, &QTimer::timeout, [&] {
            if (acted && top.Stepping())
                ++stepsAfter;
        });
        count.start(0);
        DuringRead([&] { charts.AddSignal(*state, 1, 1); }, [&] {
            c.act(top);
            acted = true;
            EXPECT_TRUE(top.isVisible()) << "the form went while the read runs on";
            EXPECT_TRUE(top.Cancelled);
        });
        count.stop();
        EXPECT_TRUE(top.Cancelled) << "the read was not cancelled";
        EXPECT_LT(stepsAfter, 30) << "the read ran on after the cancel";
        EXPECT_TRUE(top.isVisible());
        EXPECT_TRUE(top.MesL->text().endsWith(QStringLiteral(" отменено"))) << top.MesL->text().toStdString();
        EXPECT_EQ(top.Operations(), 0);
        // With the read over, Esc closes the form.
        c.act(top);
        EXPECT_FALSE(top.isVisible());
    }
}

// A poll during a step of an archive-chart read starts the irrigation
// mixer's daily build of its PC archive, which shows its own progress and
// steps itself: the read's form stays shown, and its cancel still stops
// the read.
TEST_F(ProgramLongWork, ANestedBuildLeavesTheReadsFormShownAndCancellable)
{
    ctl = AddController(22, 1, "Irr", testsupport::SetUpIrrigation714);
    ASSERT_TRUE(ctl);
    Start();
    auto* mixer = dynamic_cast<TFMixerBase*>(View(0));
    ASSERT_TRUE(mixer);
    view = mixer;
    state = mixer->Blocks[0];
    ASSERT_TRUE(testsupport::WaitLong([&] { return state->IsValid(); })) << "never polled";
    ASSERT_TRUE(mixer->ArchiveBlock && mixer->PCArchiveBlock);
    auto* pc = static_cast<mixer::TIrrArxPC*>(mixer->PCArchiveBlock);
    Ctx().Switches.mnHotArchive = true;
    // The controller's day archive as read today: the PC archive is built
    // from it for the days before.
    TBlock& arch = *mixer->ArchiveBlock;
    arch.SetValid(true);
    arch.DataTime = Clock::Now();
    arch.SaveToArchive();

    TFGridGraf& charts = Charts();
    TTopMesForm& top = TopMesForm();
    QString outerText;
    int most = 0;
    bool shownThroughout = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        most = std::max(most, top.Operations());
        if (top.Operations() > 0 && !top.isVisible())
            shownThroughout = false;
    });
    watch.start(0);
    DuringRead([&] { charts.AddSignal(*state, 1, 1); }, [&] {
        outerText = top.MesL->text();
        // The view's poll, as its timer makes it; its refresh starts the build.
        pc->LastRun = 0;
        const TDateTime before = state->DataTime;
        mixer->ValueTimerTimer();
        ASSERT_TRUE(testsupport::WaitLong([&] { return state->DataTime > before && pc->LastRun != 0; }))
            << "no poll during the read";
        ASSERT_TRUE(testsupport::WaitUntil([&] { return top.Operations() == 1; }));
        EXPECT_TRUE(top.isVisible()) << "the build hid the read's form";
        EXPECT_EQ(top.MesL->text(), outerText) << "the read's message did not come back";
        EXPECT_FALSE(top.Cancelled);
        // The operator cancels the read now.
        top.BitBtn1->click();
    });
    watch.stop();
    EXPECT_GE(most, 2) << "the build never ran inside the read";
    EXPECT_TRUE(shownThroughout) << "the form was hidden while an operation ran";
    EXPECT_TRUE(top.Cancelled) << "the read's cancel was lost";
    EXPECT_EQ(top.MesL->text(), outerText + QStringLiteral(" отменено"));
    EXPECT_EQ(top.Operations(), 0);
    top.hide();
}

// The archive charts stay on top; the progress form of their read and the
// program's questions must stand over them all the same.
TEST_F(ProgramLongWork, TheArchiveChartsStandOverNeitherTheProgressFormNorAQuestion)
{
    StartOne();
    TFGridGraf& charts = Charts();
    charts.show();
    WindowStack::Instance().Raise(&charts);
    TTopMesForm& top = TopMesForm();
    bool overlapped = false;
    DuringRead([&] { charts.AddSignal(*state, 1, 1); }, [&] {
        top.move(charts.geometry().center());
        // The operator brings the charts forward during the read.
        WindowStack::Instance().Raise(&charts);
        for (int i = 0; i < 3; ++i)
            top.Step();
        overlapped = WindowStack::Instance().Overlapped(&top);
    });
    EXPECT_FALSE(overlapped) << "the archive charts stand over the progress form";
    top.hide();

    // A question that waits for nobody, asked while the charts are up.
    int key = 0;
    Services().AskLater(&key, QStringLiteral("Вопрос"), false, [](bool) {});
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == QStringLiteral("Вопрос"))
            box = b;
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint)
        << "the question goes under the archive charts, which stay on top";
    Services().CloseQuestion(&key);
    charts.hide();
}

TEST_F(ProgramLongWork, ChartRowsAreDeletedAndProfilesLoadedOnlyAfterTheRead)
{
    StartOne();
    TFGridGraf& charts = Charts();
    charts.AddSignal(*state, 1, 1);
    charts.AddSignal(*state, 1, 2);
    ASSERT_EQ(charts.SignalCount(), 2);
    ASSERT_TRUE(charts.SaveProfile(QStringLiteral("two")));

    // The operator's right click and Delete key on the signal list while
    // the rows are read: they reach only the top message.
    auto* menu = charts.findChild<QMenu*>(QStringLiteral("pmArx"));
    ASSERT_TRUE(menu);
    DuringRead([&] { charts.Rebuild(); }, [&] {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(charts.GridArx().viewport(), &click);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&charts.GridArx(), &del);
        EXPECT_FALSE(menu->isVisible()) << "the signal list's menu opened during the read";
    });
    EXPECT_EQ(charts.SignalCount(), 2);

    // "Удалить строку" picked while a read runs: the read stops, then the
    // row goes with its series.
    DuringRead([&] { charts.Rebuild(); }, [&] {
        charts.DeleteRow(1);
        EXPECT_EQ(charts.SignalCount(), 2) << "the row went under the read";
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return charts.SignalCount() == 1; }));
    EXPECT_EQ(charts.Chart().SeriesCount(), 2);
    EXPECT_EQ(charts.Grid().Text(kArxParam, ArxGridRow(1)), QStringLiteral("2"));

    // "Загрузить профиль" likewise: the profile's rows, read again.
    DuringRead([&] { charts.Rebuild(); }, [&] { charts.LoadProfile(QStringLiteral("two")); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return charts.SignalCount() == 2; }));
    EXPECT_EQ(charts.Chart().SeriesCount(), 3);
    EXPECT_EQ(charts.Grid().Text(kArxParam, ArxGridRow(1)), QStringLiteral("1"));
    EXPECT_EQ(TopMesForm().PendingRequests(), 0);
    TopMesForm().hide();
}

TEST_F(ProgramLongWork, APollDuringAReadReachesTheViewAndItsArchive)
{
    StartOne();
    TFGridGraf& charts = Charts();
    // What the controller answers next: a value the view has not shown.
    constexpr size_t kAt = 300;
    std::vector<uint8_t> image = ctl->block(0);
    ASSERT_GT(image.size(), kAt);
    const uint8_t marker = uint8_t(state->Image()[kAt] ^ 0x5A);
    image[kAt] = marker;
    ctl->setBlock(0, image);

    TDateTime delivered = 0;
    DuringRead([&] { charts.AddSignal(*state, 1, 1); }, [&] {
        const TDateTime before = state->DataTime;
        state->ReadFromController(nullptr);
        ASSERT_TRUE(testsupport::WaitLong(
            [&] { return state->DataTime > before && state->Image()[kAt] == marker; }))
            << "no delivery during the read";
        delivered = state->DataTime;
    });
    ASSERT_GT(delivered, 0);
    EXPECT_EQ(state->Image()[kAt], marker) << "the delivery was lost when the read ended";
    EXPECT_GE(state->DataTime, delivered);
    EXPECT_TRUE(state->IsValid());
    // The first record with the new value is the delivery's, and it is
    // there once. (The block's time may have moved since without a record:
    // the program sets the controller's clock, and a write stamps the block.)
    const auto records = TodaysRecords();
    std::optional<double> first;
    for (const auto& [t, record] : records)
        if (uint8_t(record[int(kAt)]) == marker && (!first || t < *first))
            first = t;
    ASSERT_TRUE(first) << "the delivery never reached the archive";
    EXPECT_LE(*first, delivered);
    int found = 0;
    for (const auto& [t, record] : records)
        found += t == *first ? 1 : 0;
    EXPECT_EQ(found, 1) << "the delivery is archived once";
    TopMesForm().hide();
}

TEST_F(ProgramLongWork, AnAliasChartedWhileTheControllerIsSilentStaysWithoutData)
{
    StartOne(true);
    TBlock* alias = nullptr;
    for (int i = 1; i < view->BlockCount && !alias; ++i)
        if (view->Blocks[size_t(i)] && view->Blocks[size_t(i)]->IsAlias())
            alias = view->Blocks[size_t(i)];
    ASSERT_TRUE(alias) << "the view has no alias block";
    // Records of earlier polls today; the controller has been silent since.
    for (int k = 3; k >= 1; --k) {
        state->SetValid(true);
        state->DataTime = Clock::Now() - k / 1440.0;
        state->SaveToArchive();
    }
    state->SetValid(false);
    state->DataTime = 0;
    QString text;
    alias->Value(kModeFormat, 1, 1, text);
    ASSERT_EQ(text, QStringLiteral("н.д."));

    TFGridGraf& charts = Charts();
    charts.AddSignal(*alias, 1, 1);
    ASSERT_EQ(charts.SignalCount(), 1);
    EXPECT_GE(charts.Chart().SeriesAt(1)->Count(), 3) << "the alias's archive was not charted";

    EXPECT_FALSE(state->IsValid());
    EXPECT_FALSE(alias->IsValid());
    alias->Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, QStringLiteral("н.д.")) << "stale data shown as current";
    state->Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, QStringLiteral("н.д."));
    TopMesForm().hide();
}

// ---- The forecast build ----

// The irrigation mixer builds its forecast archive from the archived task
// sets, one step each; the operator edits the task block in the editor and
// reads it from the controller meanwhile.
class ForecastBuild : public ProgramLongWork {
protected:
    TFMixerBase* mixer = nullptr;
    TBlock* tasks = nullptr;
    QAction* read = nullptr;

    void StartMixer()
    {
        ctl = AddController(22, 1, "Irr", testsupport::SetUpIrrigation714);
        ASSERT_TRUE(ctl);
        Start();
        mixer = dynamic_cast<TFMixerBase*>(View(0));
        ASSERT_TRUE(mixer);
        ASSERT_TRUE(mixer->ForecastBlock);
        ASSERT_TRUE(mixer->TimerBlock);
        tasks = mixer->TimerBlock;
        Ctx().Switches.mnHotArchive = true;
        TFSetGrid& editor = program->Editor();
        read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        ASSERT_TRUE(editor.ShowBlock(tasks));
        read->trigger();
        ASSERT_TRUE(testsupport::WaitLong([&] { return tasks->IsValid(); })) << "tasks never read";
        // Five more task sets archived after the one read.
        const TDateTime read = tasks->DataTime;
        for (int k = 1; k <= 5; ++k) {
            tasks->DataTime = read + k / 86400.0;
            tasks->SaveToArchive();
        }
    }
    void Build()
    {
        QFile::remove(ArchiveFileName(*mixer->ForecastBlock, Clock::Now()));
        mixer->ForecastBlock->LastRun = 0;
        mixer->ForecastBlock->BuildForecastArchive(Clock::Now());
    }
    // The text the operator sees: the controller's tasks with his unsent
    // values laid over them.
    QString TaskText(int col, int param)
    {
        const TypedEditsLaid laid(*tasks);
        QString text;
        tasks->Value(kModeFormat, col, param, text);
        return text;
    }
};

TEST_F(ForecastBuild, AnEditAndAReadOfTheTasksMeanwhileStay)
{
    if (Clock::Time() < 1.5 / 24)
        GTEST_SKIP() << "the forecast is not built in the day's first hour";
    StartMixer();
    TFSetGrid& editor = program->Editor();
    GridModel& grid = editor.Grid();

    // The operator edits task 3's cycle count in the editor (column 4,
    // row 7 of the grid).
    const QString before = TaskText(3, 6);
    QString edited;
    DuringRead([&] { Build(); }, [&] {
        ASSERT_EQ(editor.ShownBlock(), tasks);
        grid.SetText(4, 7, before == QStringLiteral("5") ? QStringLiteral("6") : QStringLiteral("5"));
        editor.CellEditPending = true;
        editor.CellEdited(4, 7);
        edited = TaskText(3, 6);
    });
    ASSERT_NE(edited, before) << "the edit did not take";
    EXPECT_EQ(TaskText(3, 6), edited) << "the edit was overwritten when the build ended";
    EXPECT_EQ(tasks->Modified, 1);

    // The controller's tasks read meanwhile: its image stays.
    std::vector<uint8_t> image = ctl->block(3);
    ASSERT_GT(image.size(), 100u);
    image[100] = uint8_t(tasks->Image()[100] ^ 0x33);
    ctl->setBlock(3, image);
    const uint8_t marker = image[100];
    TDateTime readAt = 0;
    DuringRead([&] { Build(); }, [&] {
        const TDateTime t = tasks->DataTime;
        read->trigger();
        ASSERT_TRUE(testsupport::WaitLong([&] { return tasks->DataTime > t; }));
        readAt = tasks->DataTime;
    });
    ASSERT_GT(readAt, 0);
    EXPECT_EQ(tasks->Image()[100], marker) << "the read was overwritten when the build ended";
    EXPECT_EQ(tasks->DataTime, readAt);
    TopMesForm().hide();
}

// ---- Requests that free what a read holds ----

struct Request {
    const char* name;
    // Asked for during the read.
    std::function<void(ProgramLongWork&, ViziradProgram&)> ask;
    // Done once the read has stopped; `views` were open before.
    std::function<bool(ViziradProgram&, int views)> done;
};

void PrintTo(const Request& r, std::ostream* os) { *os << r.name; }

class RequestDuringRead : public ProgramLongWork, public ::testing::WithParamInterface<Request> {};

TEST_P(RequestDuringRead, CancelsTheReadThenIsDone)
{
    // The last controller is never closed: a second one is open.
    ASSERT_TRUE(AddController('E', 2, "Sim2"));
    StartOne();
    const int views = Main().ViewCount();
    ASSERT_GE(views, 2);
    // The read holds the state block of the view "Закрыть контроллер" closes.
    ASSERT_TRUE(Main().CurrentView());
    TBlock* read = Main().CurrentView()->Blocks[0];
    ASSERT_TRUE(read);
    // A restart in another language starts a stand-in instead of a copy.
    ASSERT_TRUE(StandInForRestart());

    TFGridGraf& charts = Charts();
    const Request& r = GetParam();
    testsupport::ProgramRun::BoxAnswerer yes(true);
    DuringRead([&] { charts.AddSignal(*read, 1, 1); }, [&] {
        r.ask(*this, *program);
        EXPECT_FALSE(r.done(*program, views)) << "done under the read";
        EXPECT_TRUE(TopMesForm().Cancelled);
    });
    ASSERT_TRUE(testsupport::WaitLong([&] { return r.done(*program, views); }));
    EXPECT_EQ(TopMesForm().PendingRequests(), 0);
    TopMesForm().hide();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestDuringRead,
    ::testing::Values(
        Request{"CloseController",
                [](ProgramLongWork&, ViziradProgram& p) { p.Main().aCloseCtr->trigger(); },
                [](ViziradProgram& p, int views) { return p.Main().ViewCount() == views - 1; }},
        Request{"Exit", [](ProgramLongWork&, ViziradProgram& p) { p.Main().aExit->trigger(); },
                [](ViziradProgram& p, int) { return p.Closed(); }},
        Request{"Language",
                [](ProgramLongWork&, ViziradProgram& p) {
                    p.Main().ChangeLangClick(LanguageIndex() == 0 ? 1 : 0);
                },
                [](ViziradProgram& p, int) {
                    return p.Closed()
                           && QFileInfo::exists(QString::fromLocal8Bit(qgetenv("VIZIRAD_HOME"))
                                                + QStringLiteral("/Vizirad.ran"));
                }}),
    [](const ::testing::TestParamInfo<Request>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
