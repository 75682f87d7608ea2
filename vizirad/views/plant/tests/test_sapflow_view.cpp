// The sap-flow server view: the heat balance of the gauge, the growth
// rates, the range words of the sensor table, the outside server told of
// the calibrations, and the window made by the factory.
#include "vizirad/views/plant/sapflow_view.h"

#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/plant/drain_views.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/test_util.h"

namespace vz {
namespace {

using namespace sapflow;

class RecordingServer : public OutsideObject {
public:
    explicit RecordingServer(std::vector<QVariantList>* calls) : calls_(calls) {}
    bool Call(const QString& method, const QVariantList& args) override
    {
        if (method == QStringLiteral("AddCtr"))
            calls_->push_back(args);
        return true;
    }

private:
    std::vector<QVariantList>* calls_;
};

class SapFlowView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        RegisterDrainViews();
        SetOutsideObjectMaker([this](const QString& progId) -> std::unique_ptr<OutsideObject> {
            made << progId;
            return std::make_unique<RecordingServer>(&calls);
        });
        TControllerId id;
        id.Type = 81;
        auto v = CreateView(id, QStringLiteral("Сокодвижение"), false);
        view.reset(dynamic_cast<TFServerK*>(v.release()));
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        view.reset();
        SetOutsideObjectMaker(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    static void PutDouble(TBlock& b, int pos, double v) { std::memcpy(b.Image().data() + pos, &v, 8); }

    QTemporaryDir home;
    QByteArray oldHome;
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 12, 0, 0)};
    ScopedClock scopedClock{clock};
    QStringList made;
    std::vector<QVariantList> calls;
    std::unique_ptr<TFServerK> view;
};

TEST(SapFlowMath, HeatBalance)
{
    GaugeParams g{10, 1, 10, 0.5, 0.01, 6};
    // dT = (0.04 + 0.08) / 2 / 0.04 = 1.5; P = 36 / 10 = 3.6;
    // Qv = 0.5 x 1 x 0.04 / 0.04 / 10 / 10 = 0.005; Qr = 0.01 x 1 = 0.01.
    const double expected = (3.6 - 0.005 - 0.01) / 4.186 / 1.5 * 3600;
    EXPECT_NEAR(SapFlow(g, 0.04, 0.08, 1, 0), expected, 1e-9);
    // Without a supply voltage the heating power comes from thermocouple D.
    g.U = 0;
    EXPECT_NEAR(SapFlow(g, 0.04, 0.08, 1, 4), (1.6 - 0.015) / 4.186 / 1.5 * 3600, 1e-9);
    EXPECT_EQ(SapFlow(g, 0.001, 0.002, 1, 4), -2);
    EXPECT_EQ(SapFlow(g, 0.04, 0.08, 1000, 4), -3);
    g.R = 0; // no resistor: nothing sensible
    EXPECT_LE(SapFlow(g, 0.04, 0.08, 1, 0), 0);
}

TEST(SapFlowMath, GrowthRate)
{
    GrowthState s;
    s.LastTime = 10;
    EXPECT_FALSE(s.Step(11, 50));     // from 0: smoothed to 25
    EXPECT_DOUBLE_EQ(s.LastValue, 25);
    EXPECT_DOUBLE_EQ(s.Rate, 0);      // f = 0 without a previous step
    EXPECT_DOUBLE_EQ(s.LastStep, 1);
    EXPECT_TRUE(s.Step(12, 500));     // 475 per day: an artefact
    EXPECT_DOUBLE_EQ(s.Rate, 0);
    EXPECT_DOUBLE_EQ(s.LastValue, 500);
    s.Step(11.5, 30);                 // older record: reset
    EXPECT_DOUBLE_EQ(s.Rate, 0);
    EXPECT_DOUBLE_EQ(s.LastValue, 30);
    s.Step(12.5, 40);                 // smoothed 35, s = 5, f = 0.08 x -0.5 < 0 -> 1
    EXPECT_DOUBLE_EQ(s.Rate, 5);
    s.Step(13.5, 45);                 // smoothed 40, s = 5, f = 0.08
    EXPECT_NEAR(s.Rate, 5, 1e-12);
    // The same record again changes nothing, the step included.
    const GrowthState kept = s;
    EXPECT_FALSE(s.Step(13.5, 45));
    EXPECT_FALSE(s.Step(13.5, 900));
    EXPECT_EQ(s.LastTime, kept.LastTime);
    EXPECT_EQ(s.LastValue, kept.LastValue);
    EXPECT_EQ(s.Rate, kept.Rate);
    EXPECT_EQ(s.LastStep, kept.LastStep);
}

TEST_F(SapFlowView, SetupAndTables)
{
    EXPECT_EQ(view->Id.Id1, 15);
    EXPECT_EQ(view->TypeName, QStringLiteral("SapFlow"));
    EXPECT_EQ(view->ConfigBlock, view->Blocks[1]);
    EXPECT_EQ(view->Blocks[2]->DataSize, 960);
    EXPECT_EQ(view->Blocks[3]->ParamCount, 6);
    ASSERT_EQ(StateRows().size(), 18u);
    for (size_t i = 0; i < StateRows().size(); ++i) {
        EXPECT_EQ(StateRows()[i].Index, int(i) * 8);
        EXPECT_EQ(StateRows()[i].Cfg, int(i) + 1);
        EXPECT_LE(QString::fromUtf8(StateRows()[i].Unit).size(), 12);
    }
    // Presence flags of the configuration: a 0 makes the state row absent.
    TBlock& cfg = *view->ConfigBlock;
    cfg.SetValid(true);
    cfg.Image()[8] = 1;
    cfg.Image()[16] = 0;
    QString text;
    cfg.Value(kModeFormat, 1, 3, text);
    EXPECT_EQ(Cells().CellState, 1);
    view->HotBlock->SetValid(true);
    view->HotBlock->Value(kModeFormat, 1, 3, text);
    EXPECT_EQ(Cells().CellState, 2);
    view->HotBlock->Value(kModeFormat, 1, 2, text);
    EXPECT_NE(Cells().CellState, 2);
}

TEST_F(SapFlowView, RangeWordsOfTheSensorTable)
{
    TBlock& sensors = *view->SensorsBlock;
    sensors.SetValid(true);
    sensors.Image()[240] = 0; // row 1, column 3
    QString text;
    sensors.Value(kModeFormat, 3, 1, text);
    EXPECT_EQ(text, QStringLiteral("+50мВ~-50мВ"));
    EXPECT_EQ(sensors.ParamDef(1)->Min, 0); // restored after the call
    sensors.Image()[240 + 8] = 6;          // row 2
    sensors.Value(kModeFormat, 3, 2, text);
    EXPECT_EQ(text, QStringLiteral("Откл"));
}

TEST_F(SapFlowView, ComputedRowsOfTheStateBlock)
{
    THotServerK& hot = *view->HotBlock;
    hot.SetValid(true);
    hot.DataTime = clock.Now();
    QString text;
    hot.Value(kModeFormat, 1, 16, text);
    EXPECT_EQ(text, QStringLiteral("Нет параметров"));

    TBlock& gauge = *view->GaugeBlock;
    gauge.SetValid(true);
    gauge.ArchiveRecCount = gauge.ArchiveRecNo = 1; // shows its current record
    const double params[] = {10, 1, 10, 0.5, 0.01, 6};
    for (int i = 0; i < 6; ++i)
        PutDouble(gauge, i * 8, params[i]);
    PutDouble(hot, 88, 0.04);
    PutDouble(hot, 96, 0.08);
    PutDouble(hot, 104, 1);
    EXPECT_NEAR(hot.Value(kModeFormat, 1, 16, text), (3.6 - 0.015) / 4.186 / 1.5 * 3600, 1e-9);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" г/час")));
    PutDouble(hot, 88, 0);
    PutDouble(hot, 96, 0);
    hot.Value(kModeFormat, 1, 16, text);
    EXPECT_EQ(text, QStringLiteral("Не рассчитано"));

    // Plant weights (kg) of three daily records, each row shown twice as a
    // grid and a chart would, the rate in grams a day: the first record
    // starts from 0 with no rate.
    struct Record {
        double day, weight, rate;
    };
    const Record records[] = {
        {0, 2.0, 0},
        {1, 4.0, 1500},  // smoothed 2.5, 1.5 kg a day; f = 1 after the long first step
        {2, 5.0, 1480}, // smoothed 3.75, 1.25 kg a day; f = 0.08: 0.92 x 1.5 + 0.08 x 1.25
    };
    for (const Record& r : records) {
        SCOPED_TRACE(r.day);
        hot.DataTime = clock.Now() + r.day;
        PutDouble(hot, 48, r.weight);
        // A poll takes the record; taking it again changes nothing.
        hot.StepGrowth();
        hot.StepGrowth();
        for (int shown = 0; shown < 2; ++shown) {
            EXPECT_NEAR(hot.Value(kModeFormat, 1, 17, text), r.rate, 1e-6);
            EXPECT_TRUE(text.endsWith(QStringLiteral(" г/сутки"))) << text.toStdString();
        }
    }
}

// The five pictures over the view stand still: each has its row's name and
// value shown beside it, the value as the table shows it, and goes with its value when the
// configuration takes the row away.
TEST_F(SapFlowView, EveryPictureHasItsRowsValueBesideIt)
{
    view->setGeometry(0, 0, 900, 560);
    view->show();
    ASSERT_TRUE(testsupport::WaitLong([&] { return WindowStack::Instance().InSight(view.get()); }));
    THotServerK& hot = *view->HotBlock;
    hot.SetValid(true);
    hot.DataTime = clock.Now();
    const double measured[] = {412.5, 21.75, 68.5, 655}; // W/m2, °C, %, ppm
    for (int i = 0; i < 4; ++i)
        PutDouble(hot, i * 8, measured[i]);
    const struct {
        const char* icon;
        int row;
    } icons[] = {{"xSun", 1}, {"xTAir", 2}, {"xRH", 3}, {"xCo2", 4}, {"xSapFlow", 16}};
    const auto beside = [&](QWidget& icon) -> QLabel* {
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l != &icon && TagOf(l) == TagOf(&icon) && l->isVisibleTo(view.get()))
                return l;
        return nullptr;
    };
    for (bool rhPresent : {true, false}) {
        SCOPED_TRACE(rhPresent ? "every row present" : "air humidity taken away");
        TBlock& cfg = *view->ConfigBlock;
        cfg.SetValid(true);
        for (int row = 1; row <= 18; ++row)
            cfg.Image()[size_t(row - 1) * 8] = row == 3 && !rhPresent ? 0 : 1;
        view->Refresh();
        for (const auto& i : icons) {
            SCOPED_TRACE(i.icon);
            auto* icon = view->findChild<TFPicLabel*>(QString::fromLatin1(i.icon));
            ASSERT_TRUE(icon);
            EXPECT_EQ(TagOf(icon), 100000 + i.row);
            QLabel* value = beside(*icon);
            if (i.row == 3 && !rhPresent) {
                EXPECT_FALSE(icon->isVisibleTo(view.get()));
                EXPECT_EQ(value, nullptr);
                continue;
            }
            ASSERT_TRUE(icon->isVisibleTo(view.get()));
            ASSERT_TRUE(value) << "no value beside the picture";
            QString name;
            QString text;
            hot.Value(kModeFormat, 0, i.row, name);
            hot.Value(kModeFormat, 1, i.row, text);
            EXPECT_FALSE(text.trimmed().isEmpty());
            EXPECT_EQ(value->text(), name + QLatin1Char('=') + text);
            // Beside it, on its line, and not over it.
            EXPECT_GT(value->geometry().left(), icon->geometry().right());
            EXPECT_TRUE(value->geometry().top() <= icon->geometry().bottom()
                        && value->geometry().bottom() >= icon->geometry().top());
            EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()));
        }
    }
}

// A plant growing 500 g a day and a fruit 20 g a day, a record a minute,
// shown by two views: one kept in sight, the other sent away (minimised,
// hidden, covered) for an hour at a time. Each poll takes its record into
// the rates whether its table is filled or not, and a table filled late
// only reads them: the view back in sight shows what the other shows,
// value by value, and reading a row any number of times moves nothing.
TEST_F(SapFlowView, GrowthRatesFollowTheRecordsWhetherTheViewIsSeenOrNot)
{
    enum class Away { Hidden, Minimised, Covered };
    const struct {
        const char* what;
        Away away;
    } aways[] = {{"minimised", Away::Minimised}, {"hidden", Away::Hidden}, {"covered", Away::Covered}};
    WindowStack& stack = WindowStack::Instance();
    TControllerId id;
    id.Type = 81;
    auto made = CreateView(id, QStringLiteral("Сокодвижение 2"), false);
    std::unique_ptr<TFServerK> away(dynamic_cast<TFServerK*>(made.release()));
    ASSERT_TRUE(away);
    TFServerK* views[] = {view.get(), away.get()};
    // Side by side: what covers the one leaves the other in sight.
    view->setGeometry(0, 0, 380, 300);
    away->setGeometry(420, 0, 380, 300);
    for (TFServerK* v : views) {
        v->show();
        ASSERT_TRUE(testsupport::WaitLong([&] { return stack.InSight(v); }));
    }
    QWidget cover;
    stack.Track(&cover);

    const TDateTime start = clock.Now();
    int minute = 0;
    // The server's next record in both views, then each view's poll.
    const auto record = [&] {
        ++minute;
        const double day = minute / 1440.0;
        for (TFServerK* v : views) {
            THotServerK& hot = *v->HotBlock;
            hot.SetValid(true);
            hot.DataTime = start + day;
            PutDouble(hot, 48, 2.0 + 0.5 * day); // kg
            PutDouble(hot, 56, 150 + 20 * day);  // g
            v->Refresh();
        }
    };
    const auto rows = [](TFServerK& v) {
        QStringList texts;
        for (int row = 16; row <= 18; ++row) {
            QString text;
            const double value = v.HotBlock->Value(kModeFormat, 1, row, text);
            texts << text + QStringLiteral(" = ") + QString::number(value, 'g', 17);
        }
        return texts;
    };
    // The table's rows below its heading, which names the view.
    const auto table = [](TFServerK& v) {
        QStringList texts;
        for (int r = 2; r <= v.xHotGrid->RowCount(); ++r)
            for (int c = 1; c <= v.xHotGrid->ColCount(); ++c)
                texts << v.xHotGrid->Cell(c, r).text;
        return texts;
    };

    for (const auto& a : aways) {
        SCOPED_TRACE(a.what);
        switch (a.away) {
        case Away::Hidden: away->hide(); break;
        case Away::Minimised: away->showMinimized(); break;
        case Away::Covered:
            cover.setGeometry(away->frameGeometry().adjusted(-5, -5, 5, 5));
            cover.show();
            stack.Raise(&cover);
            break;
        }
        ASSERT_TRUE(testsupport::WaitLong([&] { return !stack.InSight(away.get()); }));
        for (int i = 0; i < 60; ++i)
            record();
        ASSERT_FALSE(stack.InSight(away.get())) << "back in sight by a poll";
        switch (a.away) {
        case Away::Hidden: away->show(); break;
        case Away::Minimised: away->showNormal(); break;
        case Away::Covered: cover.hide(); break;
        }
        ASSERT_TRUE(testsupport::WaitLong([&] { return stack.InSight(away.get()); }));
        ASSERT_TRUE(stack.InSight(view.get()));
        EXPECT_EQ(table(*away), table(*view));
        EXPECT_EQ(rows(*away), rows(*view));
        EXPECT_EQ(rows(*away), rows(*away)) << "reading a row moved its rate";
        // A few records in sight of both.
        for (int i = 0; i < 5; ++i)
            record();
        EXPECT_EQ(table(*away), table(*view));
        EXPECT_EQ(rows(*away), rows(*view));
    }
    // The smoothing has followed the growth.
    for (TFServerK* v : views) {
        QString text;
        EXPECT_NEAR(v->HotBlock->Value(kModeFormat, 1, 17, text), 500, 5) << text.toStdString();
        EXPECT_NEAR(v->HotBlock->Value(kModeFormat, 1, 18, text), 20, 0.2) << text.toStdString();
    }
    cover.hide();
}

TEST_F(SapFlowView, ServerHearsOfTheCalibrations)
{
    // No settings file: nothing is read, yet the server hears of the view.
    EXPECT_FALSE(view->LoadSettings(QStringLiteral("none.ctr")));
    EXPECT_EQ(view->DataDir, DataFolderPath());
    EXPECT_EQ(view->NetNumber, 0);
    ASSERT_EQ(made, QStringList{QString::fromLatin1(kServerClass)});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value(1).toInt(), 0);
    EXPECT_FALSE(calls[0].value(0).toString().isEmpty());
    view->SensorsBlock->SetValid(true);
    view->SensorsBlock->SaveToArchive();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].value(1).toInt(), 1);
    view->RefreshView();
    EXPECT_GT(view->xHotGrid->RowCount(), 18);
}

} // namespace
} // namespace vz
