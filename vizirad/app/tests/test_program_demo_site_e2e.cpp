// The demonstration's site as an operator watches it: the program made as
// the demonstration makes it (the site's controllers listed, Vizirad in the
// program folder as its current folder) polls the site for three minutes.
// Every view then shows a value for every caption, no count below zero and
// no control alarm, and no box waits for an answer; a drain point whose
// valve has irrigated a while today shows a drain of 20 to 40 % of it (one
// whose valve has not irrigated yet today shows no percentage, as the
// supplying mixer's record says). Every view's state reads as the view's
// records come (a view whose server writes them as they are measured is no
// archive's), and chosen, it names no folder of the program's own in the
// main window's title; a climate view's own chart charts the row of a value
// clicked. The pictures of every view at the start and at the end go to
// $VZ_RENDER_DIR when it is set.
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/demo_drains.h"
#include "vizirad/app/tests/demo_watch.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/view_render_check.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/clock_question.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/views/climate/climview_views.h"
#include "platform/chart/chart_model.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <iostream>
#include <optional>
#include <string>

namespace vz {
namespace {

using testsupport::IsValueLabel;
using testsupport::RectIn;

// How long the site runs before the views are checked.
constexpr int kRunMs = 3 * 60 * 1000;

// A text that shows no value: empty, "no data", "no", "~", out of range
// ("? " before it), a sensor's state in place of its value ("/вне границ",
// "/не калиброван"), a sensor not set or a value not received.
bool NoValue(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == Msg(51) || t == QLatin1String("no") || t == QLatin1String("~")
           || t.startsWith(QLatin1String("~ ")) || t.startsWith(QLatin1Char('?')) || t.startsWith(QLatin1Char('/'))
           || t.contains(QStringLiteral("не задан")) || t == QStringLiteral("Не принят");
}

bool CountUnit(const QString& units)
{
    const QString u = units.trimmed();
    return u.startsWith(QStringLiteral("шт")) || u.startsWith(QStringLiteral("имп"));
}

// A number at the start of the text, as the value shows it.
bool LeadingNumber(const QString& text, double* value)
{
    QString t = text.trimmed();
    qsizetype n = 0;
    while (n < t.size() && (t[n].isDigit() || t[n] == u'-' || t[n] == u',' || t[n] == u'.'))
        ++n;
    bool ok = false;
    *value = t.left(n).replace(u',', u'.').toDouble(&ok);
    return ok;
}

// A visible text label that is not a value.
bool IsCaption(TFPicCtr& view, QWidget* w)
{
    auto* l = qobject_cast<QLabel*>(w);
    return l && !IsValueLabel(view, *w) && l->pixmap().isNull() && !l->text().trimmed().isEmpty();
}

// A drain point's percentage is a share of what its valve irrigated
// today. Before that irrigation reaches the view (the valve has not
// irrigated yet today, or only just began) it is a share of nothing, which
// the 736 shows as no value. A valve that has irrigated a while today (some
// cycles) shows a drain of 20 to 40 %.
constexpr int kSomeCyclesSeconds = 600;

// The rows of a view that show nothing yet at this hour of the site, by
// the supplier's record: a drain percentage of nothing irrigated.
QSet<QString> NothingYet(TFPicCtr& view, ctlsim::Simulator& sim)
{
    QSet<QString> rows;
    for (const testsupport::DrainPoint& p : testsupport::DrainPoints(view, sim))
        if (p.recorded && p.irrigatedMl == 0 && p.recordSeconds < kSomeCyclesSeconds)
            rows << p.percentRow;
    return rows;
}

// The drains against the mixer that supplies them: every point watches a
// valve the supplier's record holds, and one whose valve has irrigated a
// while today shows a plausible drain percentage.
QStringList DrainGaps(TFPicCtr& view, ctlsim::Simulator& sim)
{
    QStringList gaps;
    for (const testsupport::DrainPoint& p : testsupport::DrainPoints(view, sim)) {
        const QString name = QString::fromStdString(p.name);
        if (!p.recorded) {
            gaps << QStringLiteral("%1: valve %2 of no supplier's record").arg(name).arg(p.valve);
            continue;
        }
        const double percent = testsupport::ShownNumber(p.percent);
        const bool value = !p.percent.isEmpty() && p.percent[0].isDigit();
        if (p.recordSeconds >= kSomeCyclesSeconds && (!value || percent < 20 || percent > 40))
            gaps << QStringLiteral("%1: drain \"%2\" of %3 s of irrigation").arg(name, p.percent).arg(p.recordSeconds);
        else if (value && percent > 40)
            gaps << QStringLiteral("%1: drain \"%2\"").arg(name, p.percent);
    }
    return gaps;
}

// What an operator would call a gap in the view as shown now; the rows of
// `nothingYet` may show no value.
QStringList Gaps(TFPicCtr& view, const QSet<QString>& nothingYet = {})
{
    QStringList gaps;
    std::vector<QWidget*> shown;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->isVisibleTo(&view) && w->width() > 0 && w->height() > 0)
            shown.push_back(w);
    for (QWidget* w : shown) {
        auto* l = qobject_cast<QLabel*>(w);
        if (!l)
            continue;
        if (IsValueLabel(view, *w)) {
            const int32_t tag = TagOf(w);
            if (NoValue(l->text()))
                gaps << QStringLiteral("no value: %1 \"%2\"").arg(w->objectName(), l->text());
            double v = 0;
            QString units;
            if (TBlock* state = view.Blocks[0]; state && state->SelectCell(1, view.TagParam(tag)))
                units = Cells().CellUnits;
            if ((CountUnit(units) || CountUnit(l->text().section(u' ', 1))) && LeadingNumber(l->text(), &v) && v < 0)
                gaps << QStringLiteral("negative count: %1 \"%2\" %3").arg(w->objectName(), l->text(), units);
            continue;
        }
        // A row's caption whose value label is not shown.
        if (w->objectName().startsWith(QLatin1String("cap")) && !l->text().trimmed().isEmpty()) {
            QWidget* value = view.findChild<QWidget*>(w->objectName().mid(3));
            if (value && qobject_cast<QLabel*>(value) && !value->isVisibleTo(&view))
                gaps << QStringLiteral("caption without its value: \"%1\"").arg(l->text());
        }
    }
    // A site with no fault standing: the view's state is not a control alarm.
    if (view.PSost && view.PSost->isVisibleTo(&view) && view.PSost->text() == Msg(242))
    {
        // With what raised it: the warnings the view lists.
        QStringList why;
        for (const QListWidget* list : view.findChildren<QListWidget*>())
            for (int i = 0; i < list->count(); ++i)
                why << list->item(i)->text();
        gaps << QStringLiteral("state \"%1\" (%2)").arg(view.PSost->text(), why.join(QStringLiteral("; ")));
    }
    for (QWidget* w : shown) {
        auto* table = qobject_cast<QTableView*>(w);
        if (!table || !table->model() || table->model()->columnCount() < 2)
            continue;
        const QAbstractItemModel* m = table->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            const QString caption = m->index(row, 0).data().toString().trimmed();
            if (caption.isEmpty() || table->isRowHidden(row))
                continue;
            // The first value column shows a value; the others may have no
            // cell in a row (a computed row has no raw measurement), but
            // never a count below zero. A row's first cell may be empty where
            // the row has values in the others (a total has no mean).
            bool elsewhere = false;
            for (int col = 2; col < m->columnCount(); ++col)
                elsewhere = elsewhere || (!table->isColumnHidden(col) && !NoValue(m->index(row, col).data().toString()));
            for (int col = 1; col < m->columnCount(); ++col) {
                if (table->isColumnHidden(col))
                    continue;
                const QString value = m->index(row, col).data().toString();
                double v = 0;
                if (col == 1 && NoValue(value) && !(value.trimmed().isEmpty() && elsewhere)
                    && !(nothingYet.contains(caption) && value.trimmed() == Msg(51)))
                    gaps << QStringLiteral("%1 row \"%2\" column %3: \"%4\"")
                                .arg(table->objectName(), caption).arg(col).arg(value);
                else if (LeadingNumber(value, &v) && v < 0 && CountUnit(value.section(QRegularExpression(QStringLiteral("[-0-9.,]+")), 1).trimmed()))
                    gaps << QStringLiteral("%1 row \"%2\" column %3: negative count \"%4\"")
                                .arg(table->objectName(), caption).arg(col).arg(value);
            }
        }
    }
    // Captions of the form's own layout: each has a value beside it or
    // under it, or is a heading over values.
    std::vector<QWidget*> values;
    for (QWidget* w : shown)
        if (IsValueLabel(view, *w) || !qobject_cast<QLabel*>(w))
            values.push_back(w);
    for (QWidget* w : shown) {
        if (!IsCaption(view, w))
            continue;
        const QRect r = RectIn(view, *w);
        bool beside = false;
        for (QWidget* v : values) {
            if (v == w || v->isAncestorOf(w) || w->isAncestorOf(v))
                continue;
            const QRect vr = RectIn(view, *v);
            const bool right = std::abs(vr.center().y() - r.center().y()) <= std::max(r.height(), vr.height())
                               && vr.left() >= r.right() - 4 && vr.left() - r.right() <= 80;
            const bool below = vr.top() >= r.bottom() - 4 && vr.top() - r.bottom() <= 40
                               && vr.left() <= r.right() + 20 && vr.right() >= r.left() - 20;
            beside = beside || right || below;
        }
        if (beside)
            continue;
        // A caption ending in "=" asks for the value beside it. Titles and
        // states stand alone too: what else this finds is printed for a
        // person to look at, not failed.
        const QString text = qobject_cast<QLabel*>(w)->text();
        if (text.trimmed().endsWith(u'='))
            gaps << QStringLiteral("caption without a value beside it: %1 \"%2\"").arg(w->objectName(), text);
        else
            std::cout << qPrintable(view.CtrName) << ": caption alone: " << qPrintable(w->objectName()) << " \""
                      << qPrintable(text) << "\"\n";
    }
    return gaps;
}

// The state row named `name` (0 when there is none).
int RowNamed(TBlock& block, const QString& name)
{
    for (int p = 1; p <= block.ParamCount; ++p)
        if (const TParamDef* d = block.ParamDef(p); d && d->Name == name)
            return p;
    return 0;
}

double Number(TBlock& block, int col, int param, QString* text = nullptr)
{
    QString t;
    const double v = block.Value(kModeFormat, col, param, t);
    if (text)
        *text = t;
    return v;
}

// Whether the sun is up at the program's site now, with a margin at either
// end: by day it shines, at night none is right.
std::optional<bool> SunUp()
{
    const double now = Clock::Now();
    const double m = (now - std::floor(now)) * 1440;
    const double rise = (SunRise() - std::floor(SunRise())) * 1440;
    const double set = (SunSet() - std::floor(SunSet())) * 1440;
    if (SunRise() == 0 || std::abs(m - rise) < 15 || std::abs(m - set) < 15)
        return std::nullopt;
    return m > rise && m < set;
}

// Values a view shows that a real site would not: a setpoint of no
// greenhouse, a sensor that reads nothing, a calculation without its
// result, two meanings of one value. What every row holds against its
// limits and against the view's state (the sun with the day, flows with
// the pumps) is the watch's (demo_watch.h).
QStringList Implausible(TFPicCtr& view)
{
    QStringList bad;
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    if (!state || !state->IsValid())
        return bad;
    const QString name = view.CtrName;
    if (const int air = RowNamed(*state, QStringLiteral("Температура воздуха - Задана")); air > 0)
        for (int zone = 1; zone <= state->ColCount; ++zone)
            if (const double v = Number(*state, zone, air); state->ParamState(zone, air) != 2 && (v < 15 || v > 30))
                bad << QStringLiteral("%1 zone %2: air setpoint %3").arg(name).arg(zone).arg(v);
    if (name == QStringLiteral("climat857")) {
        for (int row : {27, 38, 48})
            if (Number(*state, 1, row) <= 0)
                bad << QStringLiteral("%1: setpoint row %2 is 0").arg(name).arg(row);
        // A sensor error ("/не калиброван", "/вне границ"...) in place of a value.
        for (QLabel* l : view.findChildren<QLabel*>())
            if (IsValueLabel(view, *l) && l->text().trimmed().startsWith(u'/'))
                bad << QStringLiteral("%1: %2 \"%3\"").arg(name, l->objectName(), l->text());
    }
    if (name == QStringLiteral("meteo")) {
        QString direction;
        Number(*state, 1, 6, &direction);
        if (direction.isEmpty() || !direction.at(0).isDigit())
            bad << QStringLiteral("meteo: wind direction \"%1\"").arg(direction);
    }
    if (name == QStringLiteral("form276"))
        for (int row = 1; row <= state->ParamCount; ++row) {
            QString text;
            const double v = Number(*state, 1, row, &text);
            // The sun is the watch's (demo_watch.h): none at night.
            const bool sun = state->ParamDef(row)->Name == QStringLiteral("Sun");
            if (!sun && v == 0)
                bad << QStringLiteral("form276: %1 \"%2\"").arg(state->ParamDef(row)->Name, text);
        }
    if (name == QStringLiteral("serverK")) {
        QString flow;
        Number(*state, 1, 16, &flow);
        if (!flow.contains(QStringLiteral("г/час")))
            bad << QStringLiteral("serverK: sap flow \"%1\"").arg(flow);
        for (int row : {8, 9, 10})
            if (Number(*state, 1, row) <= 0)
                bad << QStringLiteral("serverK: row %1 is 0").arg(row);
    }
    if (name == QStringLiteral("water") && view.ConfigBlock && view.ConfigBlock->IsValid()) {
        int shown = 0;
        for (const char* row : {"Держать Температуру воды", "Держать ЕС возврата", "Держать ЕС раствора"})
            if (const int p = RowNamed(*state, QString::fromUtf8(row)); p > 0 && state->ParamState(1, p) != 2)
                ++shown;
        if (shown != 1)
            bad << QStringLiteral("water: %1 setpoints in one value").arg(shown);
    }
    return bad;
}

class DemoSiteRun : public testsupport::ProgramRun {};

TEST_F(DemoSiteRun, EveryViewShowsItsValuesAfterThreeMinutes)
{
    // The site as the demonstration builds it, Vizirad in its program folder.
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartDemoSite(site));
    Main().show();
    ASSERT_EQ(Main().ViewCount(), site.Count());

    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &steps, [&site] { site.Step(); });
    steps.start(3000);

    auto look = [&](const QString& when, bool report) {
        QStringList all;
        for (int i = 0; i < Main().ViewCount(); ++i) {
            TFPicCtr* view = View(i);
            if (!view)
                continue;
            // On top, so that it is drawn whole.
            WindowStack::Instance().Raise(view);
            QCoreApplication::processEvents();
            view->RefreshControls();
            testsupport::WaitUntil([] { return false; }, 200);
            testsupport::SaveViewPicture(*view, QStringLiteral("%1_%2").arg(view->CtrName, when));
            for (const QString& gap : Gaps(*view, NothingYet(*view, sim)) + DrainGaps(*view, sim))
                all << view->CtrName + QStringLiteral(": ") + gap;
            for (const QString& odd : Implausible(*view))
                all << view->CtrName + QStringLiteral(": ") + odd;
            // Every text and cell whole, no placeholder, nothing on another
            // control (view_render_check.h).
            for (const QString& fault : testsupport::CheckViewForm(*view))
                all << view->CtrName + QStringLiteral(": ") + fault;
            if (ClockQuestionOpen(*view))
                all << view->CtrName + QStringLiteral(": clock question");
        }
        if (report)
            for (const QString& line : all)
                std::cout << qPrintable(when) << " " << qPrintable(line) << "\n";
        return all;
    };

    // Every view polled once.
    QStringList unread;
    testsupport::WaitUntil(
        [&] {
            unread.clear();
            for (int i = 0; i < Main().ViewCount(); ++i)
                if (TFPicCtr* v = View(i); v && v->Blocks[0] && !v->Blocks[0]->IsValid())
                    unread << v->CtrName;
            return unread.isEmpty();
        },
        testsupport::CaseLeftMs());
    EXPECT_TRUE(unread.isEmpty()) << unread.join(u' ').toStdString();
    look(QStringLiteral("start"), true);
    const std::vector<demowatch::Reading> first = demowatch::Look(Views());
    const TDateTime firstAt = Clock::Now();
    const QStringList held = demowatch::Inconsistent(first, SunUp(), false);

    QElapsedTimer clock;
    clock.start();
    QStringList boxes;
    testsupport::WaitUntil(
        [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                boxes << modal->windowTitle() + QStringLiteral(": ")
                             + (qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text() : QString());
            return clock.elapsed() >= kRunMs;
        },
        kRunMs + 1000);
    boxes.removeDuplicates();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    const QStringList gaps = look(QStringLiteral("3min"), false);
    EXPECT_TRUE(gaps.isEmpty()) << gaps.join(u'\n').toStdString();
    // Every row against its limits and its view's state, at the start and
    // after three minutes, and the two looks against each other.
    const std::vector<demowatch::Reading> second = demowatch::Look(Views());
    QStringList odd = held + demowatch::Inconsistent(second, SunUp()) + demowatch::Between(first, second)
                      + demowatch::DrainsBetween(first, second) + demowatch::StripsWithoutFlow(Views(), second)
                      + demowatch::IconsWithoutValues(Views())
                      + demowatch::LevelsBetween(first, second, (Clock::Now() - firstAt) * kMinsPerDay);
    odd.removeDuplicates();
    EXPECT_TRUE(odd.isEmpty()) << odd.join(u'\n').toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A climate view's own chart charts the row of a value the operator
    // clicks: today's records of it since the start, at the value shown.
    for (TFPicCtr* view : Views()) {
        auto* climate = dynamic_cast<TFClimatView*>(view);
        if (!climate || !climate->Chart1Model)
            continue;
        SCOPED_TRACE(climate->CtrName.toStdString());
        QLabel* clicked = nullptr;
        double shown = 0;
        for (QLabel* label : climate->ValueLabels)
            if (label->isVisibleTo(climate) && !NoValue(label->text()) && LeadingNumber(label->text(), &shown)) {
                clicked = label;
                break;
            }
        ASSERT_NE(clicked, nullptr);
        WindowStack::Instance().Raise(climate);
        QTest::mouseClick(clicked, Qt::LeftButton);
        int points = 0;
        bool near = false;
        for (int i = 0; i < climate->Chart1Model->SeriesCount(); ++i) {
            const ChartSeries& series = *climate->Chart1Model->SeriesAt(i);
            points += series.Count();
            for (int p = 0; p < series.Count(); ++p)
                near = near || std::abs(series.Y(p) - shown) <= std::max(1.0, 0.2 * std::abs(shown));
        }
        EXPECT_GE(points, 2) << clicked->objectName().toStdString();
        EXPECT_TRUE(near) << clicked->objectName().toStdString() << " \"" << clicked->text().toStdString() << "\"";
    }
}

} // namespace
} // namespace vz
