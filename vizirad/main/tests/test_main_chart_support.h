#pragma once
// A main chart over real archives: a view with a 16-byte state block of one
// column (parameter 1 = byte 0, parameter 2 = byte 1) whose day archive
// the tests write record by record, and a second view for lines of other tabs.
#include "vizirad/core/tests/test_archive_support.h"
#include "vizirad/main/main_chart.h"

#include <vector>

namespace vz::testing {

class MainChartTest : public ArchiveTest {
protected:
    static constexpr double kMin = 1.0 / 1440;
    static constexpr double kToday = 45000; // kNow is noon of this day

    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
        view.ViewDate = kNow;
        view.ViewHours = 6;
        other.CtrName = QStringLiteral("Котельная");
        other.Id = {1, 2, 3, 4, 'D', 0, 0};
        otherState = &other.CreateBlock<ArchiveBlock>(
            ArchiveBlock::Layout{.shortName = "Тек", .size = 16, .cols = 1, .stride = 16, .writeLen = 16});
        tabs = {&view, &other};
        chart.tabCount = [this] { return int(tabs.size()); };
        chart.tabView = [this](int i) { return tabs[size_t(i)]; };
        chart.warning = [this](const QString& t) { warnings << t; };
    }
    void TearDown() override
    {
        other.FreeBlocks();
        ArchiveTest::TearDown();
    }

    // One archived record of the block: bytes 0 and 1 at time t.
    static void Record(TBlock& block, TDateTime t, uint8_t first, uint8_t second)
    {
        Put(block, {first, second}, t);
        SaveBlockToArchive(block);
    }
    void SetLine(int n, uint16_t col, uint16_t param, uint8_t visible = 1, uint8_t style = 1,
                 int16_t viewNo = 0, int32_t colour = 0)
    {
        TChartLine& l = view.ChartLines[size_t(n - 1)];
        l = {};
        l.ViewNo = viewNo;
        l.Column = col;
        l.Param = param;
        l.Visible = visible;
        l.Color = colour;
        l.Width = 2;
        l.Style = style;
    }
    std::vector<double> Ys(int series)
    {
        const ChartSeries& s = chart.Line(series);
        return {s.YValues().begin(), s.YValues().end()};
    }
    std::vector<double> Xs(int series)
    {
        const ChartSeries& s = chart.Line(series);
        return {s.XValues().begin(), s.XValues().end()};
    }
    QString Caption(TBlock& block, int col, int param)
    {
        QString c;
        block.CellCaption(col, param, c);
        return c;
    }

    TestView other;
    ArchiveBlock* otherState = nullptr;
    std::vector<TFController*> tabs;
    MainChart chart;
    QStringList warnings;
};

} // namespace vz::testing
