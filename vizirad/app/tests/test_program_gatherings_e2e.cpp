// What the heat point and the boiler room gather from the climate views of
// the demonstration's site, all 22 families open: each consumer column shows
// the consumer's own value of every requested quantity (nothing where its
// family keeps none; the PC-hosted controller by its own rows), no view of a
// family without such values has a column, the heat point's maximum is the
// largest of the fresh consumers' own values, and at each view's own size
// every column says whole which consumer and zone it is.
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/view_render_check.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/climate/climate_gather.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QDir>
#include <QTableView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <optional>
#include <set>

namespace vz {
namespace {

using boiler::THotClients;

struct Consumer {
    TFPicCtr* view;
    int zone;
};

// The listed climate zones of the families whose rows the table knows, in
// tab order.
std::vector<Consumer> GatheringZones(TFMain& main)
{
    std::vector<Consumer> out;
    for (int i = 0; i < main.ViewCount(); ++i) {
        auto* v = dynamic_cast<TFPicCtr*>(main.View(i));
        if (!v || GatherTableOf(*v) == GatherTable::None)
            continue;
        for (int z = 1; z <= std::max<int>(1, v->ZoneCount); ++z)
            out.push_back({v, z});
    }
    return out;
}

// The consumer's own text of the quantity; nothing when its family keeps
// none.
std::optional<QString> OwnText(const Consumer& c, int quantity, double* value, bool* data)
{
    const int32_t row = GatheredRow(*c.view, Gathered(quantity));
    if (row == 0)
        return std::nullopt;
    QString text;
    *value = c.view->Blocks[0]->Value(kModeFormat, c.zone, row, text);
    *data = Cells().CellNoData != 1;
    return text;
}

// The number at the head of a shown text ("22,1 °C" is 22.1).
double NumberIn(const QString& text)
{
    QString number;
    for (const QChar ch : text) {
        if (!ch.isDigit() && ch != QLatin1Char('-') && ch != QLatin1Char(','))
            break;
        number += ch == QLatin1Char(',') ? QLatin1Char('.') : ch;
    }
    return number.toDouble();
}

class ProgramGatherings : public testsupport::ProgramRun {};

TEST_F(ProgramGatherings, ConsumersShowTheirOwnValuesOfEveryFamily)
{
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartDemoSite(site));
    ASSERT_EQ(Main().ViewCount(), site.Count());
    ASSERT_EQ(site.Count(), 22);

    // Every view polled once while the site moves.
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &steps, [&site] { site.Step(); });
    steps.start(3000);
    // Every view whose values are gathered has read since then.
    const auto readSince = [&](TDateTime since) {
        for (int i = 0; i < Main().ViewCount(); ++i) {
            TFPicCtr* v = View(i);
            if (v && v->Blocks[0] && GatherTableOf(*v) != GatherTable::None
                && (!v->Blocks[0]->IsValid() || v->Blocks[0]->DataTime <= since))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return readSince(0); }, testsupport::CaseLeftMs()));
    // Then the site stands still: every climate view reads it once more,
    // and the heat point gathers after that, so that what it gathered is
    // what the consumers show.
    steps.stop();
    const TDateTime still = Clock::Now();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return readSince(still); }, testsupport::CaseLeftMs()));
    TFBoiler* point = nullptr;
    TFBoilerIPC* room = nullptr;
    for (int i = 0; i < Main().ViewCount(); ++i) {
        if (!point)
            point = dynamic_cast<TFBoiler*>(View(i));
        if (!room)
            room = dynamic_cast<TFBoilerIPC*>(View(i));
    }
    ASSERT_TRUE(point && room);
    const TDateTime read = Clock::Now();
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return point->Parts.clientBlock && point->Parts.clientBlock->DataTime > read; },
                               testsupport::CaseLeftMs()));

    const std::vector<Consumer> zones = GatheringZones(Main());
    ASSERT_FALSE(zones.empty());
    // A gathered value is the consumer's own text, the quantity's unit
    // after it where the consumer's row names none.
    const auto sameAsShown = [](const QString& shown, const QString& expected) {
        return shown == expected || shown.startsWith(expected + QLatin1Char(' '));
    };
    const auto gatheredAsShown = [&] {
        for (TFPicCtr* boilerView : {static_cast<TFPicCtr*>(point), static_cast<TFPicCtr*>(room)}) {
            auto* clients = static_cast<TBlock*>(boilerView == point ? point->Parts.clientBlock
                                                                     : room->Parts.clientBlock);
            if (!clients || int(clients->ColCount) != int(zones.size()) + 1)
                return false;
            for (size_t k = 0; k < zones.size(); ++k)
                for (int r = 1; r <= kConsumerQuantities; ++r) {
                    double own = 0;
                    bool data = false;
                    const std::optional<QString> expected = OwnText(zones[k], r - 1, &own, &data);
                    QString shown;
                    clients->Value(kModeFormat, int(k) + 2, r, shown);
                    if (expected && data && !expected->isEmpty() && !sameAsShown(shown, *expected))
                        return false;
                }
        }
        return true;
    };
    testsupport::WaitUntil(gatheredAsShown, testsupport::CaseLeftMs());
    // Every climate family takes part by its own rows, the PC-hosted
    // controller's one zone too; the lettuce line, whose type the list of
    // climate zones holds, by none.
    std::set<GatherTable> tables;
    for (const Consumer& c : zones)
        tables.insert(GatherTableOf(*c.view));
    EXPECT_EQ(tables, (std::set<GatherTable>{GatherTable::C37, GatherTable::C714, GatherTable::C863,
                                             GatherTable::C864, GatherTable::C852S, GatherTable::C857}));
    for (TFPicCtr* boilerView : {static_cast<TFPicCtr*>(point), static_cast<TFPicCtr*>(room)}) {
        auto* clients = static_cast<TBlock*>(boilerView == point ? point->Parts.clientBlock
                                                                 : room->Parts.clientBlock);
        ASSERT_TRUE(clients);
        SCOPED_TRACE(boilerView->CtrName.toStdString());
        ASSERT_EQ(int(clients->ColCount), int(zones.size()) + 1)
            << "a column for every zone of the gathering families and no other";
        for (size_t k = 0; k < zones.size(); ++k) {
            const Consumer& c = zones[k];
            const int col = int(k) + 2;
            QString caption;
            clients->Value(kModeFormat, col, 0, caption);
            EXPECT_TRUE(caption.startsWith(c.view->DisplayName())) << caption.toStdString();
            for (int r = 1; r <= kConsumerQuantities; ++r) {
                double own = 0;
                bool data = false;
                const std::optional<QString> expected = OwnText(c, r - 1, &own, &data);
                QString shown;
                clients->Value(kModeFormat, col, r, shown);
                if (!expected || !data || expected->isEmpty()) {
                    EXPECT_EQ(shown, expected.value_or(QString())) << caption.toStdString() << ", row " << r;
                    continue;
                }
                // The consumer's value, a number (never an output's state),
                // in the quantity's unit whether or not its own row names it.
                EXPECT_TRUE(sameAsShown(shown, *expected))
                    << caption.toStdString() << ", row " << r << ": " << shown.toStdString() << " for "
                    << expected->toStdString();
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d")).match(shown).hasMatch())
                    << caption.toStdString() << ", row " << r << ": " << shown.toStdString();
                const QString unit = GatheredUnit(Gathered(r - 1));
                if (!unit.isEmpty()) {
                    EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + unit))
                        << caption.toStdString() << ", row " << r << ": " << shown.toStdString() << " without "
                        << unit.toStdString();
                }
            }
        }
    }

    // At each boiler view's own size, with every climate zone of the site a
    // column, the consumers' grid shows each heading whole: the consumer's
    // name and its zone, no cell of it cut (view_render_check.h).
    for (TFPicCtr* boilerView : {static_cast<TFPicCtr*>(point), static_cast<TFPicCtr*>(room)}) {
        SCOPED_TRACE(boilerView->CtrName.toStdString());
        WindowStack::Instance().Raise(boilerView);
        boilerView->RefreshView();
        QCoreApplication::processEvents();
        GridModel& grid = boilerView == point ? *point->StringGridClient : *room->StringGridClient;
        for (size_t k = 0; k < zones.size(); ++k) {
            const QString heading = grid.Cell(int(k) + 3, 1).text;
            EXPECT_TRUE(heading.contains(zones[k].view->DisplayName())) << heading.toStdString();
        }
        // Scrolled to it, every consumer's column shows whole beside the
        // quantities' captions, its heading on the lines its row holds.
        auto* table = boilerView->findChild<QTableView*>(QStringLiteral("StringGridClientView"));
        ASSERT_TRUE(table);
        for (size_t k = 0; k < zones.size(); ++k) {
            const int col = int(k) + 2;
            const QModelIndex heading = table->model()->index(0, col);
            EXPECT_EQ(testsupport::CellTextFault(*table, heading), QString())
                << heading.data().toString().toStdString();
            EXPECT_LE(table->columnWidth(0) + table->columnWidth(col), table->viewport()->width())
                << heading.data().toString().toStdString() << " cannot be seen whole beside the captions";
        }
        // Unscrolled, the quantities, their maximum and the first two
        // consumers show whole side by side: every cell of those columns
        // (a value with its unit, a heading of name and zone) within its
        // column, the columns within the grid; the rows fit or scroll.
        table->scrollToTop();
        table->horizontalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        int across = 0;
        for (int col = 0; col < std::min(4, table->model()->columnCount()); ++col) {
            across += table->columnWidth(col);
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                if (table->isRowHidden(row))
                    continue;
                const QModelIndex cell = table->model()->index(row, col);
                EXPECT_EQ(testsupport::CellTextFault(*table, cell), QString())
                    << cell.data().toString().toStdString();
            }
        }
        EXPECT_LE(across, table->viewport()->width()) << "quantities, maximum and two consumers side by side";
        int down = 0;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            down += table->isRowHidden(row) ? 0 : table->rowHeight(row);
        EXPECT_TRUE(down <= table->viewport()->height() || table->verticalScrollBar()->maximum() > 0);
        testsupport::SaveViewPicture(*boilerView, QStringLiteral("gathering_") + boilerView->CtrName);
        std::vector<QString> unreadable;
        const std::vector<QString> faults = testsupport::CheckViewForm(*boilerView, &unreadable);
        for (const std::vector<QString>* list : {&faults, static_cast<const std::vector<QString>*>(&unreadable)})
            for (const QString& fault : *list)
                EXPECT_FALSE(fault.contains(QLatin1String("StringGridClient"))) << fault.toStdString();
    }

    // The heat point's maximum: the largest fresh own value of the
    // families that keep the quantity.
    auto* clients = static_cast<TBlock*>(point->Parts.clientBlock);
    const TDateTime now = Clock::Now();
    for (int r = 1; r <= kConsumerQuantities; ++r) {
        double best = -22222222.0;
        QString bestText;
        for (const Consumer& c : zones) {
            double own = 0;
            bool data = false;
            const std::optional<QString> text = OwnText(c, r - 1, &own, &data);
            const bool fresh = (now - c.view->Blocks[0]->DataTime) * 1440.0 < 6.0;
            if (text && data && fresh && own > best) {
                best = own;
                bestText = *text;
            }
        }
        if (bestText.isEmpty())
            continue;
        // What the heat point shows is the winner's text, which for a
        // smoothed air temperature is the measured value, not the number
        // the zones were ranked by.
        QString shown;
        const double max = clients->Value(kModeFormat, 1, r, shown);
        EXPECT_NEAR(max, NumberIn(bestText), 0.051)
            << "row " << r << ": shown " << shown.toStdString() << ", the largest own value "
            << bestText.toStdString() << " (" << best << ")";
    }
}

} // namespace
} // namespace vz
