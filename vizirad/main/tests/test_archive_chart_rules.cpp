// Rule bars of the archive charts drawn by the program's own rule block from
// daily state archives the test writes.
#include "vizirad/main/archive_chart.h"

#include "vizirad/core/archive.h"
#include "vizirad/main/tests/test_rule_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace vz::ruletest {
namespace {

class ArchiveChartRules : public RuleTest {
protected:
    // A day file of the state block holding (time, temperature) records.
    void WriteDay(TBlock& state, const std::vector<std::pair<TDateTime, uint8_t>>& records)
    {
        ASSERT_FALSE(records.empty());
        const QString name = ArchiveFileName(state, records.front().first);
        ASSERT_FALSE(name.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
        QByteArray bytes(5, '\0');
        bytes.append(char(state.DataSize & 0xFF)).append(char(state.DataSize >> 8));
        for (const auto& [t, temperature] : records) {
            char raw[8];
            std::memcpy(raw, &t, 8);
            bytes.append(raw, 8);
            QByteArray image(state.DataSize, '\0');
            image[0] = char(temperature);
            bytes.append(image);
        }
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
};

TEST_F(ArchiveChartRules, OneBarPerRunOfEachDay)
{
    RuleView view;
    view.Audit().SetValid(true);
    SetRule(view.Audit(), {.n = 2, .message = U("Жарко"), .condition = "VAL(1)>30"});
    TBlock& state = *view.Blocks[0];
    const TDateTime day1 = EncodeDate(2023, 6, 1);
    const TDateTime day2 = day1 + 1;
    WriteDay(state, {{day1 + 10.0 / 24, 35}, {day1 + 10.2 / 24, 36}, {day1 + 10.4 / 24, 20}});
    WriteDay(state, {{day2 + 0.5, 40}});
    view.SetValues(12); // what the view shows live
    state.DataTime = day2 + 0.9;

    TFGridGraf window;
    QStringList warnings;
    window.Hooks.warning = [&](const QString& t) { warnings << t; };
    window.Hooks.showMessage = [](const QString&) {};
    window.Hooks.showMessage2 = [](const QString&) {};
    window.Hooks.hideMessage = [] {};
    window.Hooks.cancelled = [] { return false; };
    ChartSeries& gantt = *window.Chart().SeriesAt(0);

    Ctx().Switches.mnHotArchive = true;
    ASSERT_TRUE(window.PlotRuleStates(view, 0, gantt, day2, day1));
    ASSERT_EQ(gantt.Count(), 2);
    EXPECT_EQ(gantt.Label(0), U("Жарко"));
    EXPECT_LE(gantt.Start(0), day1 + 10.0 / 24);
    EXPECT_GE(gantt.End(0), day1 + 10.2 / 24);
    EXPECT_LT(gantt.End(0), day1 + 10.4 / 24);
    EXPECT_GE(gantt.End(1), day2 + 0.5);
    EXPECT_TRUE(warnings.isEmpty());
    // The live state is what it was.
    EXPECT_EQ(state.Image()[0], 12);
    EXPECT_EQ(state.DataTime, day2 + 0.9);

    // A period without records: the warning, and nothing drawn.
    EXPECT_FALSE(window.PlotRuleStates(view, 2, gantt, day1 - 5, day1 - 10));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].endsWith(U(" - За указанный период данных нет")));
}

} // namespace
} // namespace vz::ruletest
