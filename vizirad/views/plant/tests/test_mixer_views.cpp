// The mixer windows offscreen: created by the factory, refreshed from
// invented state images, with the state label, level marks and grids as
// the state bytes and menu switches say.
#include "vizirad/views/plant/tests/test_mixer_support.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/tests/view_bars_check.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace vz::mixertest {
namespace {

class ViewTest : public MixerTest {
protected:
    template <class V>
    std::unique_ptr<V> Live(uint8_t model, uint8_t type)
    {
        auto v = MakeView<V>(2, 8, 4, model, type);
        v->resize(900, 600);
        TBlock& st = *v->Blocks[0];
        st.SetValid(true);
        st.DataTime = clock.Now();
        st.Image()[47] = 3; // zone
        st.Image()[20] = 5; // valve
        return v;
    }
    // A plan of one valve in zone 1 with its dripper, and one task of zone 1
    // that runs every hour from 8:00 to 9:00 all the year: the day's forecast
    // runs.
    static void PlanOneRunningTask(TFMixerBase& v)
    {
        auto plan = v.PlanBlock->Image();
        plan[0] = 1;
        plan[2] = 0x03;
        plan[3] = 0xE8;
        plan[4] = 20;
        v.PlanBlock->SetValid(true);
        auto t = v.TimerBlock->Image();
        t[0] = 1;
        t[1] = 1;
        t[2] = 12;
        t[3] = 31;
        PutWord(*v.TimerBlock, 4, 8 * 60);
        PutWord(*v.TimerBlock, 6, 9 * 60);
        PutWord(*v.TimerBlock, 8, 60);
        PutWord(*v.TimerBlock, 12, 30);
        t[25] = 1;
        PutWord(*v.TimerBlock, 28, 100);
        v.TimerBlock->SetValid(true);
    }
    // The state label is opaque: its state colour is its background.
    static QColor StateBackground(const QLabel* l) { return l->palette().color(QPalette::Window); }
};

TEST_F(ViewTest, FactoryMakesTheMixerViews)
{
    ResetViewClasses();
    RegisterMixerViews();
    TControllerId id;
    id.Id1 = 2;
    id.Id2 = 8;
    id.Model = 5;
    id.Type = 22;
    auto v714 = CreateView(id, QStringLiteral("M1"), false);
    ASSERT_NE(v714, nullptr);
    EXPECT_NE(dynamic_cast<TFMixer714*>(v714.get()), nullptr);
    EXPECT_EQ(v714->BlockCount, 13);
    id.Type = 26;
    auto v852 = CreateView(id, QStringLiteral("M2"), false);
    ASSERT_NE(v852, nullptr);
    EXPECT_NE(dynamic_cast<TFMixer852*>(v852.get()), nullptr);
    // The first poll comes 5 s after opening; the period, 30 s unless the
    // settings saved another, from the first poll on.
    for (TFPicCtr* v : {v714.get(), v852.get()}) {
        EXPECT_EQ(v->PollPeriod, 30);
        EXPECT_EQ(v->ValueTimer->interval(), 5000);
    }
    v852->PollPeriod = 12; // as loaded from the view's settings
    v852->ValueTimerTimer();
    EXPECT_EQ(v852->ValueTimer->interval(), 12000);
    ResetViewClasses();
}

TEST_F(ViewTest, StateLabelFollowsTheIrrigationState)
{
    auto v = Live<TFMixer714>(5, 22);
    TBlock& st = *v->Blocks[0];
    struct Case {
        uint8_t state;
        QString text;
        int32_t color;
        QString voice;
    };
    const Case cases[] = {
        {1, QStringLiteral("РУ-Авария EC2"), 255, QStringLiteral("IrrigationAlarm")},
        {2, QStringLiteral("Вода в миксер"), 255, QString()},
        {3, QStringLiteral("Готовим раствор"), 0x3FFF00, QString()},
        {4, QStringLiteral("Полив-3 / 5"), 0xFF0F, QString()},
    };
    st.Image()[19] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        services.voices.clear();
        st.Image()[17] = c.state;
        v->RefreshView();
        EXPECT_EQ(v->PSost->text(), c.text);
        EXPECT_EQ(StateBackground(v->PSost), ColorFromBgr(c.color));
        EXPECT_EQ(services.voices.contains(QStringLiteral("IrrigationAlarm")), !c.voice.isEmpty());
    }
    EXPECT_EQ(v->LMes->text(), QStringLiteral("3 / 5"));

    // A state outside 0..4 keeps the label.
    st.Image()[17] = 9;
    v->RefreshView();
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Полив-3 / 5"));

    // Manual control wins over any irrigation state.
    st.Image()[13] = 1;
    st.Image()[17] = 2;
    v->RefreshView();
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Ручное управление"));
    EXPECT_EQ(StateBackground(v->PSost), ColorFromBgr(255));
    EXPECT_TRUE(services.voices.contains(QStringLiteral("HandControl")));

    // Idle: the forecast text.
    st.Image()[13] = 0;
    st.Image()[17] = 0;
    v->RefreshView();
    EXPECT_TRUE(v->PSost->text().startsWith(QStringLiteral("Прогноз"))) << v->PSost->text().toStdString();
    EXPECT_EQ(v->LMes->text(), QString());
}

TEST_F(ViewTest, LevelMarksAndGrids)
{
    auto v = Live<TFMixer714>(5, 22);
    TBlock& st = *v->Blocks[0];
    st.Image()[108] = 0b101;
    v->RefreshView();
    EXPECT_TRUE(v->BotLev->isHidden());
    EXPECT_FALSE(v->TopLev->isHidden());
    EXPECT_TRUE(v->WorkLev->isHidden());
    // The marks stand on the picture's tank, top above third above bottom,
    // whatever the form's size.
    v->show();
    for (const QSize size : {v->size(), QSize(1400, 1000)}) {
        v->resize(size);
        const QRect picture = v->ImageIrrig->geometry();
        for (QWidget* mark : {v->BotLev, v->WorkLev, v->TopLev})
            EXPECT_TRUE(picture.contains(mark->geometry())) << mark->objectName().toStdString();
        EXPECT_LT(v->TopLev->y(), v->WorkLev->y());
        EXPECT_LT(v->WorkLev->y(), v->BotLev->y());
    }
    EXPECT_TRUE(v->TotalGrid->isHidden());
    EXPECT_TRUE(v->HotArchiveGrid->isHidden());

    Ctx().Switches.mnHotArchive = true;
    v->RefreshView();
    EXPECT_FALSE(v->TotalGrid->isHidden());
    EXPECT_FALSE(v->HotArchiveGrid->isHidden());
    EXPECT_TRUE(v->lForecast->text().startsWith(QStringLiteral("Прогноз полива")));
    EXPECT_GE(v->TotalModel->ColCount(), 20);
    ASSERT_FALSE(host.reads.empty());
    EXPECT_EQ(host.reads[0].length, 200);
    EXPECT_TRUE(v->lTest->isHidden()) << "the 714 view never shows the notice";

    // An archive view never shows the current irrigation.
    v->DataDir = home.path() + QStringLiteral("/arch/");
    v->RefreshView();
    EXPECT_TRUE(v->HotArchiveGrid->isHidden());
}

TEST_F(ViewTest, Mixer852Differences)
{
    auto v = Live<TFMixer852>(8, 25);
    TBlock& st = *v->Blocks[0];
    EXPECT_EQ(v->LMes->text(), QStringLiteral("Состояние"));
    st.Image()[17] = 0;
    v->RefreshView();
    EXPECT_EQ(v->PSost->text(), QStringLiteral("Полива нет"));
    EXPECT_EQ(StateBackground(v->PSost), ColorFromBgr(0xFF0000));
    st.Image()[17] = 4;
    v->RefreshView();
    EXPECT_EQ(v->LMes->text(), QStringLiteral("3 5"));
    EXPECT_TRUE(v->lTest->isHidden());
    Ctx().Switches.mnHotArchive = true;
    v->RefreshView();
    EXPECT_FALSE(v->lTest->isHidden());
    EXPECT_TRUE(v->SBRefre->isEnabled());
    v->DataDir = home.path() + QStringLiteral("/arch/");
    v->RefreshView();
    EXPECT_FALSE(v->SBRefre->isEnabled());
}

TEST_F(ViewTest, ForecastIsComputedWhenInvalid)
{
    auto v = Live<TFMixer714>(5, 22);
    PlanOneRunningTask(*v);
    EXPECT_FALSE(v->ForecastBlock->IsValid());
    v->RefreshView();
    EXPECT_TRUE(v->ForecastBlock->IsValid());
    QString text;
    EXPECT_DOUBLE_EQ(v->ForecastBlock->Value(kModeFormat, 1, 8, text), 2);
}

// A day whose forecast did not run is worked out again once the tasks, the
// plan or the day changed: the next refresh shows the day's forecast.
TEST_F(ViewTest, AForecastThatDidNotRunFollowsWhatItIsWorkedOutFrom)
{
    struct Case {
        const char* what;
        std::function<void(TFMixerBase&, FixedClock&)> spoil, mend;
    };
    const TDateTime today = clock.Now();
    const Case cases[] = {
        {"the task's zone",
         [](TFMixerBase& v, FixedClock&) { v.TimerBlock->Image()[25] = 0; },
         [](TFMixerBase& v, FixedClock&) { v.TimerBlock->Image()[25] = 1; }},
        {"the valve's dripper",
         [](TFMixerBase& v, FixedClock&) { v.PlanBlock->Image()[4] = 0; },
         [](TFMixerBase& v, FixedClock&) { v.PlanBlock->Image()[4] = 20; }},
        {"the day",
         // The task runs from tomorrow on (the clock stands on 10 March).
         [](TFMixerBase& v, FixedClock&) {
             v.TimerBlock->Image()[0] = 3;
             v.TimerBlock->Image()[1] = 11;
         },
         [](TFMixerBase&, FixedClock& c) { c.Advance(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.Set(today);
        auto v = Live<TFMixer714>(5, 22);
        PlanOneRunningTask(*v);
        c.spoil(*v, clock);
        v->RefreshView();
        ASSERT_FALSE(v->ForecastBlock->IsValid());
        v->RefreshView(); // the same inputs: still no forecast
        ASSERT_FALSE(v->ForecastBlock->IsValid());
        c.mend(*v, clock);
        v->RefreshView();
        EXPECT_TRUE(v->ForecastBlock->IsValid());
        QString text;
        EXPECT_DOUBLE_EQ(v->ForecastBlock->Value(kModeFormat, 1, 8, text), 2);
    }
}

// A refresh tells the forecast's and the current irrigation's tables (the
// latter read at the refresh) once each, as their rows and zones end up, and
// the tables show the rows and zones the grids keep, also once a zone's
// record comes in.
TEST_F(ViewTest, EachTableIsToldItsRowsAndZonesOnceARefresh)
{
    auto v = Live<TFMixer852>(8, 25);
    v->show();
    Ctx().Switches.mnHotArchive = true;
    struct Table {
        const char* name;
        GridModel* grid;
        GridView* view;
        int told = 0;
    };
    Table tables[] = {{"forecast", v->TotalModel, v->TotalGrid}, {"current irrigation", v->HotArchiveModel, v->HotArchiveGrid}};
    for (Table& t : tables)
        QObject::connect(t.grid, &GridModel::changed, v.get(), [&t](int, QRect) { ++t.told; });
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 3) // zone 3's record (the state's zone) comes in
            for (int i = 0; i < 10; ++i)
                host.area7[size_t(490 + 2 * 10 + i)] = uint8_t(i + 1);
        for (Table& t : tables)
            t.told = 0;
        const size_t reads = host.reads.size();
        v->RefreshView();
        ASSERT_GT(host.reads.size(), reads); // the current irrigation was read
        for (const Table& t : tables) {
            SCOPED_TRACE(t.name);
            EXPECT_LE(t.told, 1);
            ASSERT_GE(t.grid->ColCount(), 20);
            for (int col = 1; col <= t.grid->ColCount(); ++col)
                EXPECT_EQ(t.view->isColumnHidden(col - 1), t.grid->ColHidden(col)) << "col " << col;
            for (int row = 1; row <= t.grid->RowCount(); ++row)
                EXPECT_EQ(t.view->isRowHidden(row - 1), t.grid->RowHidden(row)) << "row " << row;
        }
        // The rates per plant and per m2 are no part of the current irrigation.
        EXPECT_TRUE(v->HotArchiveModel->RowHidden(4));
        EXPECT_TRUE(v->HotArchiveModel->RowHidden(5));
        EXPECT_EQ(v->HotArchiveModel->ColHidden(4), pass < 3) << "zone 3";
    }
}

TEST_F(ViewTest, BoundControlsShowStateValues)
{
    auto v = Live<TFMixer714>(5, 22);
    PutWord(*v->Blocks[0], 25, 1234); // "Текущий расход", row 19
    v->RefreshControls();
    auto* label = v->findChild<QLabel*>(QStringLiteral("lParam19"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(TagOf(label), 100019);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("12"))) << label->text().toStdString();
}

TEST_F(ViewTest, FlowStripsShowOnlyWhileWaterFlows)
{
    auto v = Live<TFMixer714>(5, 22);
    TBlock& st = *v->Blocks[0];
    int pump = 0;
    for (int p = 1; p <= st.ParamCount; ++p)
        if (const TParamDef* d = st.ParamDef(p); d && d->Name == QStringLiteral("Насос полива"))
            pump = p;
    ASSERT_GT(pump, 0);
    const int strips = int(v->findChildren<TFBox*>().size());
    ASSERT_GT(strips, 0);
    const struct {
        const char* pump;
        uint16_t flow; // "Текущий расход"
        bool shown;
    } cases[] = {
        {"0", 0, false},   // the pump stands, nothing flows
        {"1", 1234, true}, // water flows
        {"1", 0, false},   // the pump runs against a closed valve
        {"0", 1234, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pump " << c.pump << ", flow " << c.flow);
        QString text = QString::fromLatin1(c.pump);
        st.Value(kModeParse, 1, pump, text);
        PutWord(st, 25, c.flow);
        v->RefreshView();
        int shown = 0;
        for (TFBox* box : v->findChildren<TFBox*>())
            shown += box->isVisibleTo(v.get()) ? 1 : 0;
        EXPECT_EQ(shown, c.shown ? strips : 0);
    }
}

TEST_F(ViewTest, FormStartsBelowTheToolBarAndTheArchiveBar)
{
    // The picture, the headings, the values and the refresh button lie
    // below the tool bar, and below the archive bar while that shows.
    std::unique_ptr<TFMixerBase> views[] = {Live<TFMixer714>(5, 22), Live<TFMixer852>(5, 26)};
    for (auto& v : views) {
        SCOPED_TRACE(int(v->Id.Type));
        testsupport::CheckBelowBars(*v, [&v](const QWidget* bar) {
            std::vector<QWidget*> parts = {v->ImageIrrig, v->lUnit, v->SBRefre};
            parts.insert(parts.end(), v->ValueLabels.begin(), v->ValueLabels.end());
            for (QWidget* w : parts)
                EXPECT_GT(w->mapTo(v.get(), QPoint()).y(), bar->geometry().bottom()) << w->objectName().toStdString();
        });
        EXPECT_LT(v->lUnit->mapTo(v.get(), QPoint()).y(), v->SeekTB->geometry().bottom());
    }
}

TEST_F(ViewTest, GaugeCaptionsReadWholeAboveTheirGauges)
{
    // The tap openings' gauges in the mechanism column: each row's caption
    // shows its whole name once, on its own line above its gauges (the two
    // gauges of the EC tap side by side under one caption), at the view's
    // own size and in a smaller window (which scrolls the form).
    std::unique_ptr<TFMixerBase> views[] = {Live<TFMixer714>(5, 22), Live<TFMixer852>(5, 26)};
    for (auto& v : views) {
        v->show();
        for (const QSize size : {QSize(980, 800), QSize(657, 369)}) {
            SCOPED_TRACE(testing::Message() << int(v->Id.Type) << " " << size.width());
            v->resize(size);
            QApplication::processEvents();
            const QList<TGauge*> gauges = v->findChildren<TGauge*>();
            ASSERT_EQ(gauges.size(), 3);
            QRect above; // the previous row's gauges and caption
            QStringList captions;
            for (qsizetype i = 0; i < gauges.size(); ++i) {
                TGauge* g = gauges[i];
                auto* cap = g->parentWidget()->findChild<QLabel*>(QStringLiteral("cap") + g->objectName(),
                                                                   Qt::FindDirectChildrenOnly);
                if (i > 0 && TagOf(gauges[i - 1]) == TagOf(g)) {
                    // The second gauge of a row: beside the first, under its caption.
                    TGauge* first = gauges[i - 1];
                    EXPECT_TRUE(cap == nullptr || !cap->isVisible()) << g->objectName().toStdString();
                    EXPECT_EQ(g->y(), first->y());
                    EXPECT_GT(g->x(), first->geometry().right());
                    EXPECT_LE(g->geometry().right(), above.right());
                    continue;
                }
                ASSERT_NE(cap, nullptr) << g->objectName().toStdString();
                EXPECT_TRUE(cap->isVisible());
                EXPECT_TRUE(cap->toolTip().startsWith(QStringLiteral("Открытие крана"))) << cap->toolTip().toStdString();
                EXPECT_EQ(cap->text(), cap->toolTip());
                EXPECT_LE(cap->fontMetrics().horizontalAdvance(cap->text()), cap->contentsRect().width());
                captions << cap->text();
                // On its own line, the gauge below it.
                EXPECT_LE(cap->geometry().bottom(), g->geometry().top());
                EXPECT_EQ(cap->x(), g->x());
                const QRect both = cap->geometry().united(g->geometry());
                EXPECT_FALSE(both.intersects(above));
                // Left of the tables.
                EXPECT_LT(both.right(), v->TotalGrid->x());
                above = cap->geometry().united(QRect(g->x(), g->y(), cap->width(), g->height()));
            }
            // Each row's name once.
            EXPECT_EQ(captions.size(), 2);
            EXPECT_EQ(QSet<QString>(captions.begin(), captions.end()).size(), captions.size())
                << captions.join(u',').toStdString();
        }
    }
}

} // namespace
} // namespace vz::mixertest
