// The report window: journal logs and data reports read into a table,
// filtering by controller, page planning of printed grids, a real print to a
// PDF file, and the window's handling of missing files.
#include "vizirad/main/report_viewer.h"

#include "platform/chart/chart_model.h"
#include "platform/grid/grid_view.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"

#include <QCheckBox>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vz {
namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message table is global and PageHeadingNamesTheSheet changes an entry, so it is
        // reset both before and after each test.
        ResetMessageTable();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { ResetMessageTable(); }

    // A file in 1251 with the given lines joined by CR LF.
    QString Write(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT is used because the ASSERT macros do not compile in a function that returns a
        // value. Opening for writing truncates, so a second Write under the same name replaces the
        // content. The file is closed on return, before the caller loads it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp1251(text));
        return path;
    }

    QTemporaryDir dir;
};

TEST(ReportNextField, SplitsAtTheFirstSeparator)
{
    struct Case {
        QString line;
        bool result;
        QString field;
        QString rest;
    };
    // The first field is cut off line; an empty line returns false and leaves field alone. After
    // "a|" the rest is empty, so a further call ends the line without reporting an empty last
    // field, while "|b" does give an empty first one.
    const Case cases[] = {
        {"", false, "keep", ""},
        {"abc", true, "abc", ""},
        {"a|b|c", true, "a", "b|c"},
        {"|b", true, "", "b"},
        {"a|", true, "a", ""},
        {" a |", true, " a ", ""},
    };
    for (const Case& c : cases) {
        QString line = c.line;
        QString field = "keep";
        EXPECT_EQ(NextField('|', line, field), c.result) << c.line.toStdString();
        EXPECT_EQ(field, c.field) << c.line.toStdString();
        EXPECT_EQ(line, c.rest) << c.line.toStdString();
    }
}

TEST(ReportDialogFilter, PairsBecomeQtFilters)
{
    // Names and masks alternate in the input. Each pair becomes "name (mask)", pairs are joined by
    // ;; and a ; inside a mask turns into a space.
    EXPECT_EQ(DialogFilterToQt("Файлы данных *.txt|*.txt|Все файлы *.*|*.*"),
              "Файлы данных *.txt (*.txt);;Все файлы *.* (*.*)");
    EXPECT_EQ(DialogFilterToQt("a|*.c;*.h"), "a (*.c *.h)");
    EXPECT_EQ(DialogFilterToQt(""), "");
}

TEST_F(ReportTest, LogLineWithColourFieldShowsThreeCellsTheLastInRed)
{
    const QString path = Write("day.log", "12:00 | Теплица 1 | Высокая температура|255\r\n"
                                          "12:05 | Котел | Норма\r\n");
    GridModel grid;
    const ReportLoadResult r = LoadLogGrid(grid, path);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The number after the last text makes no column of its own; it colours the cell before it and
    // no other. Cells are addressed by column, then row, from 1, and the blanks around the
    // separators stay in them.
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_GE(grid.RowCount(), 2);
    EXPECT_EQ(grid.Text(1, 1), "12:00 ");
    EXPECT_EQ(grid.Text(2, 1), " Теплица 1 ");
    EXPECT_EQ(grid.Text(3, 1), " Высокая температура");
    EXPECT_EQ(grid.EffectiveFont(3, 1).color, 255);
    EXPECT_NE(grid.EffectiveFont(2, 1).color, 255);
    EXPECT_NE(grid.EffectiveFont(3, 2).color, 255);
    EXPECT_EQ(grid.FixedCols(), 1);
    EXPECT_EQ(grid.FixedRows(), 0);
    // Columns are widened to their texts.
    EXPECT_GE(grid.ColWidth(3), grid.TextWidth(" Высокая температура") + 15);
}

TEST_F(ReportTest, LogColourBeforeAnyTextIsIgnored)
{
    // The leading 255 has no cell before it to colour. It is dropped without taking a column, so a
    // lands in column 1.
    const QString path = Write("c.log", "255|a|b\r\n");
    GridModel grid;
    ASSERT_TRUE(LoadLogGrid(grid, path).ok);
    EXPECT_EQ(grid.Text(1, 1), "a");
    EXPECT_EQ(grid.Text(2, 1), "b");
}

TEST_F(ReportTest, DataFileColumnsPerLine)
{
    // Each line becomes a column: its first field is left out and the others run down the rows.
    // The longest line decides the height, so x, y and z make three rows.
    const QString path = Write("rep.txt", "key;первый;второй\r\nk2;x;y;z\r\n");
    GridModel grid;
    ASSERT_TRUE(LoadDataGrid(grid, path).ok);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Text(1, 1), "первый");
    EXPECT_EQ(grid.Text(1, 2), "второй");
    EXPECT_EQ(grid.Text(2, 3), "z");
    EXPECT_GE(grid.ColWidth(1), 10);
}

TEST_F(ReportTest, DataFileOfOneLineFillsSecondColumnWithDash)
{
    // A single line still gives two columns, the second holding a dash in each row.
    const QString path = Write("one.txt", "k;a;b\r\n");
    GridModel grid;
    ASSERT_TRUE(LoadDataGrid(grid, path).ok);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.Text(1, 1), "a");
    EXPECT_EQ(grid.Text(2, 1), "-");
    EXPECT_EQ(grid.Text(2, 2), "-");
}

TEST_F(ReportTest, MissingFileGivesEntry306AndKeepsTheTable)
{
    GridModel grid;
    grid.SetSize(3, 3);
    grid.SetText(2, 2, "kept");
    for (auto load : {&LoadLogGrid, &LoadDataGrid}) {
        const ReportLoadResult r = load(grid, dir.filePath("none.txt"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Нет данных для отчета в файле " + dir.filePath("none.txt"));
        EXPECT_EQ(grid.Text(2, 2), "kept");
        // A folder is no report either.
        EXPECT_FALSE(load(grid, dir.path()).ok);
        EXPECT_EQ(grid.Text(2, 2), "kept");
    }
}

TEST_F(ReportTest, FilterShowsOneControllerAndBack)
{
    const QString path = Write("f.log", "t1|A|x\r\nt2|B|y\r\nt3|A|z\r\n");
    GridModel grid;
    ASSERT_TRUE(LoadLogGrid(grid, path).ok);
    // Rows are matched by their second column, so row 2 with B is hidden. An empty optional shows
    // the rows again.
    FilterLogRows(grid, QString("A"));
    EXPECT_FALSE(grid.RowHidden(1));
    EXPECT_TRUE(grid.RowHidden(2));
    EXPECT_FALSE(grid.RowHidden(3));
    FilterLogRows(grid, std::nullopt);
    EXPECT_FALSE(grid.RowHidden(2));
}

// ---- Page planning ----

GridModel& RowsOf(GridModel& grid, int cols, int rows, int colWidth, int rowHeight)
{
    grid.SetSize(cols, rows);
    grid.SetDefaultColWidth(colWidth);
    grid.SetDefaultRowHeight(rowHeight);
    return grid;
}

TEST(ReportPrintPlan, ThreeAndAHalfPagesOfRowsPrintFourPages)
{
    GridModel grid;
    // Page room for 10 rows of 20 (height 230, heading 30); 35 rows.
    RowsOf(grid, 3, 35, 50, 20);
    // After the grid come two scales, page width, page height and heading height. (230 - 30) / 20
    // leaves 10 rows a page, so 35 rows split into 10, 10, 10 and 5, the last page starting at row
    // 31.
    const auto pages = PlanPrintPages(grid, 1, 1, 1000, 230, 30);
    ASSERT_EQ(pages.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages[size_t(i)].b, 1);
        EXPECT_EQ(pages[size_t(i)].d, i + 1);
        EXPECT_EQ(pages[size_t(i)].firstCol, 1);
        EXPECT_EQ(pages[size_t(i)].lastCol, 3);
    }
    EXPECT_EQ(pages[0].rows.size(), 10u);
    EXPECT_EQ(pages[3].rows.size(), 5u);
    EXPECT_EQ(pages[3].rows.front(), 31);
}

TEST(ReportPrintPlan, WideGridRunsHorizontalBandsOutside)
{
    GridModel grid;
    RowsOf(grid, 5, 15, 100, 20);
    // Two columns fit a page (250 wide), ten rows a page.
    const auto pages = PlanPrintPages(grid, 1, 1, 250, 230, 30);
    ASSERT_EQ(pages.size(), 6u);
    // The column bands are 1-2, 3-4 and 5, and 15 rows need two pages in each, so 3 * 2 = 6. Both
    // row pages of a band come before the next band, which puts columns 3-4 at index 2.
    const std::pair<int, int> order[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pages[i].b, order[i].first);
        EXPECT_EQ(pages[i].d, order[i].second);
    }
    EXPECT_EQ(pages[2].firstCol, 3);
    EXPECT_EQ(pages[2].lastCol, 4);
    EXPECT_EQ(pages[4].firstCol, 5);
    EXPECT_EQ(pages[4].lastCol, 5);
}

TEST(ReportPrintPlan, ScalingHiddenRowsAndOversizedLines)
{
    GridModel grid;
    RowsOf(grid, 2, 6, 40, 10);
    grid.SetRowHidden(2, true);
    grid.SetRowHeight(4, 500); // larger than a page: a band of its own
    // The room is 130 - 30 = 100. Rows 1 and 3 take 40 and the hidden row 2 takes none. Row 4 gets
    // a page although it cannot fit, so planning moves on, and rows 5 and 6 start afresh.
    const auto pages = PlanPrintPages(grid, 2, 2, 1000, 130, 30);
    // Scaled rows: 20 each, row 4 1000. Bands: {1,3}, {4}, {5,6}.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].rows, (std::vector<int>{1, 3}));
    EXPECT_EQ(pages[1].rows, (std::vector<int>{4}));
    EXPECT_EQ(pages[2].rows, (std::vector<int>{5, 6}));
}

TEST(ReportPrintPlan, ManyBandsAndLongGridsDoNotOverrun)
{
    GridModel grid;
    RowsOf(grid, 300, 2000, 100, 20);
    const auto pages = PlanPrintPages(grid, 1, 1, 100, 230, 30);
    // 300 horizontal bands of one column, 200 vertical bands of ten rows.
    ASSERT_EQ(pages.size(), 300u * 200u);
    EXPECT_EQ(pages.back().b, 300);
    EXPECT_EQ(pages.back().d, 200);
    EXPECT_EQ(pages.back().rows.back(), 2000);
}

TEST(ReportPrintPlan, EmptyGridIsOnePage)
{
    GridModel grid;
    const auto pages = PlanPrintPages(grid, 1, 1, 100, 100, 10);
    // An empty grid still yields one entry, so the plan is not empty even without rows.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].rows.empty());
}

TEST_F(ReportTest, PageHeadingNamesTheSheet)
{
    const TDateTime date = EncodeDateTime(2026, 3, 4, 5, 6, 7);
    const QString text = PrintPageHeading(date, 1, 4);
    EXPECT_TRUE(text.startsWith("Монитор  ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("  Лист 1-4")) << text.toStdString();
    EXPECT_TRUE(text.contains("2026")) << text.toStdString();
    // A translated word stays a word, not a date pattern.
    SetMsg(7, "Monitor dm");
    // Passed through the date formatting, the letters d and m would turn into day and month. The
    // word must therefore be joined on outside the pattern.
    EXPECT_TRUE(PrintPageHeading(date, 2, 1).startsWith("Monitor dm  "));
}

int PdfPageCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = f.readAll();
    int n = 0;
    // Searches the raw bytes, so the page dictionaries must be stored uncompressed. The page tree
    // node "/Type /Pages" begins with the same text and is told apart by comparing 12 characters
    // at each hit.
    for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0; at = pdf.indexOf("/Type /Page", at + 1))
        if (pdf.mid(at, 12) != "/Type /Pages")
            ++n;
    return n;
}

TEST_F(ReportTest, PrintsEveryPlannedPageToPdf)
{
    GridModel grid;
    RowsOf(grid, 2, 200, 80, 20);
    for (int r = 1; r <= 200; ++r)
        grid.SetText(1, r, QString::number(r));
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath("grid.pdf");
    printer.setOutputFileName(out);
    ASSERT_TRUE(PrintGrid(grid, printer, QFont(), "Отчет: test", EncodeDate(2026, 1, 2)));
    EXPECT_EQ(printer.docName(), "Отчет: test");
    // 200 rows of 20 pixels do not fit fewer than four pages of any
    // common paper size at screen resolution.
    EXPECT_GE(PdfPageCount(out), 4);
}

// ---- The window ----

class ReportWindowTest : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // These hooks take the place of modal boxes, which would block the run. The open dialog
        // answers with chosen, and printing is declined unless a test installs its own hook.
        window.errorBox = [this](const QString& t) { errors << t; };
        window.openDialog = [this](const QString& folder, const QString& filter) {
            dialogs << folder + "|" + filter;
            return chosen;
        };
        window.printDialog = [](QPrinter&) { return false; };
    }
    TFReport window;
    QStringList errors;
    QStringList dialogs;
    QString chosen;
};

TEST_F(ReportWindowTest, ShowDataFileShowsOnlyOnSuccess)
{
    // A failed load reports once through errorBox and leaves the window hidden.
    EXPECT_FALSE(window.ShowDataFile(dir.filePath("none.txt")));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(errors.size(), 1);
    const QString path = Write("data.txt", "k;1;2\r\nk;3;4\r\n");
    EXPECT_TRUE(window.ShowDataFile(path));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.NameSB().text(), "data.txt");
    EXPECT_EQ(window.windowTitle(), "Отчет: data.txt");
    EXPECT_FALSE(window.AllCheckShown());
    EXPECT_FALSE(window.RefreshEnabled());
    EXPECT_EQ(window.FileName, path);
}

TEST_F(ReportWindowTest, ShowLogOffersTheJournalsFolderWhenMissing)
{
    chosen = Write("other.log", "t|A|e\r\n");
    // The requested log does not exist, so the window asks through openDialog and loads the
    // answer. It returns true for that second file, and FileName holds the chosen path, not the
    // requested one.
    EXPECT_TRUE(window.ShowLog(dir.filePath("none.log")));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains("Журналы|Журналы(*.log)|*.log|Все файлы(*.*)|*.*"))
        << dialogs[0].toStdString();
    EXPECT_EQ(window.FileName, chosen);
    EXPECT_TRUE(window.AllCheckShown());
    EXPECT_TRUE(window.RefreshEnabled());
    EXPECT_TRUE(window.NameSB().text().startsWith("Дата чтения "));
    EXPECT_EQ(window.windowTitle(), "Отчет: " + chosen);
}

TEST_F(ReportWindowTest, CapitalLogExtensionOpensAsData)
{
    chosen = Write("X.LOG", "k;a;b\r\nk;c;d\r\n");
    // The extension is compared with case, so X.LOG is read as data: the leading k is dropped and
    // a becomes the first cell. y.log is read as a log and split at the bars.
    window.OpenReport();
    EXPECT_FALSE(window.AllCheckShown());
    EXPECT_EQ(window.Grid().Text(1, 1), "a");
    chosen = Write("y.log", "a|b|c\r\n");
    window.OpenReport();
    EXPECT_TRUE(window.AllCheckShown());
    EXPECT_EQ(window.Grid().Text(3, 1), "c");
}

TEST_F(ReportWindowTest, ClickInControllerColumnFiltersUntilAllChecked)
{
    ASSERT_TRUE(window.LoadLog(Write("f.log", "t1|A|x\r\nt2|B|y\r\n")));
    // The click is given as column, then row. Cell (2, 2) holds B, which becomes the filter and
    // unchecks the box; checking it again lifts the filter.
    window.GridClick(2, 2);
    EXPECT_FALSE(window.AllCheck().isChecked());
    EXPECT_TRUE(window.Grid().RowHidden(1));
    EXPECT_FALSE(window.Grid().RowHidden(2));
    window.AllCheck().setChecked(true);
    EXPECT_FALSE(window.Grid().RowHidden(1));
}

TEST_F(ReportWindowTest, RefreshReadsTheLogAgain)
{
    const QString path = Write("r.log", "t1|A|x\r\n");
    ASSERT_TRUE(window.LoadLog(path));
    Write("r.log", "t1|A|x\r\nt2|B|y\r\n");
    window.RefreshReport();
    EXPECT_EQ(window.Grid().Text(2, 2), "B");
}

TEST_F(ReportWindowTest, ExportGoesThroughTheInstalledHook)
{
    GridModel* seen = nullptr;
    // The hook is global and its lambda refers to the local seen, so it must be removed before the
    // test ends. It receives the window's own grid, not a copy.
    SetReportGridExport([&](GridModel& g) { seen = &g; });
    window.ExportReport();
    SetReportGridExport(nullptr);
    EXPECT_EQ(seen, &window.Grid());
}

TEST_F(ReportWindowTest, PrintReportPrintsTheTableUnderItsTitle)
{
    window.PrintReport(); // nothing loaded: no dialog
    ASSERT_TRUE(window.LoadDataFile(Write("p.txt", "k;1;2\r\nk;3;4\r\n")));
    const QString out = dir.filePath("report.pdf");
    // Replaces the declining hook from SetUp and configures the printer as an operator's choice
    // would. Returning true lets the printing go on.
    window.printDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        return true;
    };
    window.PrintReport();
    EXPECT_EQ(PdfPageCount(out), 1);
}

TEST(ReportCalcFrame, ChartAndGridAsTheCalculationBlockExpects)
{
    TCalcStgFrame frame;
    EXPECT_EQ(frame.TaskGrid().ColCount(), 4);
    EXPECT_EQ(frame.TaskGrid().RowCount(), 4);
    ChartModel& chart = frame.ResChart();
    ASSERT_EQ(chart.SeriesCount(), 1);
    EXPECT_EQ(chart.SeriesAt(0)->Kind(), SeriesKind::Point);
    // The point (50, 5) added below lies outside both ranges, so an axis that scaled itself to its
    // data would change.
    EXPECT_EQ(chart.Range(AxisId::Bottom), (AxisRange{10, 30}));
    EXPECT_EQ(chart.Range(AxisId::Left), (AxisRange{30, 100}));
    // Points outside the fixed ranges leave them as they are.
    chart.SeriesAt(0)->AddXY(50, 5, "x", 0x00FF00);
    EXPECT_EQ(chart.Range(AxisId::Bottom), (AxisRange{10, 30}));
    EXPECT_EQ(chart.Look().color, 16744576);
    EXPECT_EQ(chart.Axis(AxisId::Bottom).title, "Температура");
}

// ---- "Создать отчет" of the block table editor ----

class ReportBlockTest : public testing::ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        StandardBlocks();
        report.errorBox = [this](const QString& t) { errors << t; };
    }
    // DoBlockReport is not handed a window, yet its report appears in this one, so this member
    // must exist before the call.
    TFReport report;
    QStringList errors;
};

TEST_F(ReportBlockTest, AsksForTheYearAndShowsItsReport)
{
    Put(*settings, {5, 0, 6, 0}, EncodeDate(2023, 4, 1));
    settings->SaveToArchive();
    Put(*settings, {7, 0, 8, 0}, EncodeDate(2023, 4, 2));
    settings->SaveToArchive();
    QStringList asked;
    // Builds a question function that logs what it was asked and gives a fixed answer. The answer
    // is copied in, because the parameter is gone by the time the question is put.
    auto answer = [&](std::optional<QString> a) {
        return [&asked, a](const QString& caption, const QString& prompt, const QString& def) {
            asked << caption + "|" + prompt + "|" + def;
            return a;
        };
    };
    EXPECT_TRUE(DoBlockReport(*settings, answer(QString("2023"))));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Теплица|Блок  год|" + QString::number(YearOf(Clock::Now())));
    EXPECT_TRUE(report.isVisible());
    EXPECT_TRUE(report.FileName.contains("2023")) << report.FileName.toStdString();
    EXPECT_GE(report.Grid().ColCount(), 2);

    // Cancelled, not a number, not positive, or the state block: nothing.
    EXPECT_FALSE(DoBlockReport(*settings, answer(std::nullopt)));
    EXPECT_FALSE(DoBlockReport(*settings, answer(QString("20x3"))));
    EXPECT_FALSE(DoBlockReport(*settings, answer(QString("0"))));
    // The state block is turned away before the question, so only the three calls above add to
    // asked: 1 + 3 = 4.
    EXPECT_FALSE(DoBlockReport(*state, answer(QString("2023"))));
    EXPECT_EQ(asked.size(), 4);
    // A year without an archive: the missing report's box.
    EXPECT_FALSE(DoBlockReport(*settings, answer(QString("1999"))));
    // 1999 is a valid answer, so it is the load that fails. One box in total also means that the
    // refusals above raised none.
    EXPECT_EQ(errors.size(), 1);
}

} // namespace
} // namespace vz
