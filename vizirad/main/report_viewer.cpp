/*
 * Loads journal logs and data reports into a grid, then filters, prints and exports that grid from
 * the report window. A load runs from ReadLines through NextField into a scratch GridModel, which
 * replaces the shown grid once the file has been read, so a failed load leaves the window as it
 * was. Printing takes its pages from PlanPrintPages and draws them in PrintGrid with the same
 * scale and rounding. Block reports come in through DoBlockReport and need a TFReport to exist,
 * since they find it through gReport. The export hook and gReport are shared by the whole program.
 */
#include "vizirad/main/report_viewer.h"

#include "platform/chart/chart_view.h"
#include "platform/grid/grid_file.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/set_grid_files.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vz {

// The line is used up as it is read, so callers loop until false. "a|b|" gives "a", "b" and then
// false: a separator at the end adds no empty field, while "a||b" does give an empty one in the
// middle.
bool NextField(QChar separator, QString& line, QString& field)
{
    if (line.isEmpty())
        return false;
    const qsizetype at = line.indexOf(separator);
    if (at < 0) {
        field = line;
        line.clear();
    } else {
        field = line.left(at);
        line = line.mid(at + 1);
    }
    return true;
}

// Takes the parts in pairs: "Logs|*.log;*.txt|All|*.*" becomes "Logs (*.log *.txt);;All (*.*)". A
// last caption without a mask is dropped by the i + 1 test.
QString DialogFilterToQt(const QString& filter)
{
    QString result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString mask = parts[i + 1];
        mask.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!result.isEmpty())
            result += QLatin1String(";;");
        result += parts[i] + QLatin1String(" (") + mask + QLatin1Char(')');
    }
    return result;
}

namespace {

// The lines of a 1251 text file; nullopt when it cannot be read.
std::optional<QStringList> ReadLines(const QString& fileName, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString() + QLatin1String(": ") + fileName;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so the file's error state has to
    // tell a cut read from a short file.
    if (file.error() != QFile::NoError) {
        error = file.errorString() + QLatin1String(": ") + fileName;
        return std::nullopt;
    }
    QStringList lines;
    qsizetype start = 0;
    // Splits the raw bytes and decodes line by line: "a", CR LF, CR LF, "b" gives "a", "" and "b".
    // After a line break at the very end start equals the size, so no extra empty line follows.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype stop = end;
        // Drops the CR of a CR LF pair. The stop > start test keeps an empty line from looking at
        // a byte before its own start.
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines << FromCp1251(QByteArrayView(bytes).sliced(start, stop - start));
        start = end + 1;
    }
    return lines;
}

ReportLoadResult Missing(const QString& fileName)
{
    return {false, Format(Msg(306), fileName)};
}

// The grid's look while a report is built: one fixed column, no heading.
void StartReportGrid(GridModel& grid)
{
    // The size comes first, then the fixed counts within it. Starting from one row and one column,
    // the loaders only have to grow the grid.
    grid.SetSize(1, 1);
    grid.SetFixedRows(0);
    grid.SetFixedCols(1);
}

} // namespace

// A line "12:00|Start|255|Hall" puts "12:00" in column 1 and "Start" in column 2, colours "Start"
// with 255 and puts "Hall" in column 3.
ReportLoadResult LoadLogGrid(GridModel& grid, const QString& fileName)
{
    if (!FileExists(fileName))
        return Missing(fileName);
    QString error;
    const auto lines = ReadLines(fileName, error);
    if (!lines)
        return {false, error};

    // The scratch grid takes over the font and default sizes of the shown one, so the widths
    // measured here suit the table the operator sees.
    GridModel fresh;
    fresh.SetFont(grid.Font());
    fresh.SetDefaultColWidth(grid.DefaultColWidth());
    fresh.SetDefaultRowHeight(grid.DefaultRowHeight());
    fresh.BeginUpdate();
    StartReportGrid(fresh);
    std::vector<int> widths(1, fresh.DefaultColWidth());
    int row = 0;
    // Taken by value because NextField eats the line.
    for (QString line : *lines) {
        ++row;
        if (row > fresh.RowCount())
            fresh.SetRowCount(row);
        int col = 0;
        QString field;
        while (NextField(QLatin1Char('|'), line, field)) {
            bool number = false;
            // Blanks are trimmed for the number test alone; a text field keeps its own. An empty
            // field is not a number and so takes up a column.
            const int color = field.trimmed().toInt(&number);
            if (number) {
                // A number before the first text field has no cell to colour and is dropped.
                if (col >= 1) {
                    GridFont font = fresh.Font();
                    font.color = color;
                    fresh.SetCellFont(col, row, fresh.AddFont(font));
                }
                continue;
            }
            // Counts text fields only, so a colour number does not shift the columns after it.
            ++col;
            if (col > fresh.ColCount()) {
                fresh.SetColCount(col);
                widths.resize(size_t(col), fresh.DefaultColWidth());
            }
            fresh.SetText(col, row, field);
            const int need = fresh.TextWidth(field);
            // The 15 pixels are added only when the text is too wide: with a width of 64, a text
            // of 70 gives 85, a following text of 80 leaves 85, and one of 90 gives 105.
            if (widths[size_t(col - 1)] < need)
                widths[size_t(col - 1)] = need + 15;
        }
    }
    for (int c = 1; c <= fresh.ColCount(); ++c)
        fresh.SetColWidth(c, widths[size_t(c - 1)]);
    fresh.EndUpdate();

    // One update spans the copy and the colouring. ColorGridGroups works on the filled grid, so it
    // has to follow the copy.
    GridUpdate batch(grid);
    CopyGridContent(fresh, grid);
    ColorGridGroups(grid);
    return {true, {}};
}

// The table is turned on its side: a first line "x;5;7" puts "5" in row 1 and "7" in row 2 of
// column 1.
ReportLoadResult LoadDataGrid(GridModel& grid, const QString& fileName)
{
    if (!FileExists(fileName))
        return Missing(fileName);
    QString error;
    auto lines = ReadLines(fileName, error);
    if (!lines)
        return {false, error};
    // A final line break ends the last line; it adds no column.
    if (!lines->isEmpty() && lines->back().isEmpty())
        lines->removeLast();

    GridModel fresh;
    fresh.SetFont(grid.Font());
    fresh.SetDefaultRowHeight(grid.DefaultRowHeight());
    fresh.BeginUpdate();
    StartReportGrid(fresh);
    // The number of columns is known beforehand, one per line; an empty file still gets one.
    fresh.SetColCount(std::max<int>(1, int(lines->size())));
    int col = 0;
    for (QString line : *lines) {
        ++col;
        QString field;
        // The result can be ignored: an empty line gives false here and again in the loop, which
        // leaves its column without text.
        NextField(QLatin1Char(';'), line, field); // the first field is not shown
        int row = 0;
        int widest = 0;
        while (NextField(QLatin1Char(';'), line, field)) {
            ++row;
            // The line with the most fields sets the row count; shorter lines leave the cells
            // below them empty.
            if (row > fresh.RowCount())
                fresh.SetRowCount(row);
            fresh.SetText(col, row, field);
            widest = std::max(widest, fresh.TextWidth(field));
        }
        // A widest text of 40 gives 45 pixels, a column without text gets 10.
        fresh.SetColWidth(col, std::max(10, widest + 5));
    }
    // Column 1 is the fixed one, so fewer than two lines would leave a table with no ordinary
    // column.
    if (lines->size() < 2) {
        if (fresh.ColCount() < 2)
            fresh.SetColCount(2);
        for (int r = 1; r <= fresh.RowCount(); ++r)
            fresh.SetText(2, r, QStringLiteral("-"));
    }
    fresh.EndUpdate();

    GridUpdate batch(grid);
    CopyGridContent(fresh, grid);
    return {true, {}};
}

// Sets the hidden state of every row anew, so a new text replaces the earlier filter and does not
// narrow it. The comparison is exact, case and blanks included.
void FilterLogRows(GridModel& grid, const std::optional<QString>& text)
{
    GridUpdate batch(grid);
    for (int r = 1; r <= grid.RowCount(); ++r)
        grid.SetRowHidden(r, text && grid.Text(2, r) != *text);
}

// ---- Printing ----

std::vector<PrintPage> PlanPrintPages(const GridModel& grid, double scaleX, double scaleY,
                                      int pageWidth, int pageHeight, int headerHeight)
{
    // Band starts; each band ends where the next begins.
    std::vector<std::vector<int>> rowBands;
    // What is left for rows below the header area, which PrintGrid keeps free on each page.
    const int room = pageHeight - headerHeight;
    long long sum = 0;
    for (int r = 1; r <= grid.RowCount(); ++r) {
        // A hidden row takes neither height nor a place in the band, so PrintGrid need not test
        // for it again.
        if (grid.RowHidden(r))
            continue;
        // Rounded row by row, just as PrintGrid does. Rounding only the total could make the drawn
        // rows run past the planned height.
        const long long h = llround(grid.RowHeight(r) * scaleY);
        // With room for 100, heights 40, 40, 40 give the bands {1, 2} and {3}; a sum of exactly
        // 100 still fits. A row of 150 opens a band, and the row after it opens the next.
        if (rowBands.empty() || sum + h > room) {
            if (rowBands.empty() || !rowBands.back().empty())
                rowBands.emplace_back();
            sum = 0;
        }
        sum += h;
        rowBands.back().push_back(r);
    }
    // Without visible rows one empty band remains, so a page with the heading is still printed.
    if (rowBands.empty())
        rowBands.emplace_back();

    std::vector<std::pair<int, int>> colBands;
    sum = 0;
    for (int c = 1; c <= grid.ColCount(); ++c) {
        const long long w = llround(grid.ColWidth(c) * scaleX);
        if (colBands.empty() || (sum + w > pageWidth && colBands.back().second >= colBands.back().first)) {
            // The band begins as the empty range c..c-1 and is extended to c just below.
            colBands.emplace_back(c, c - 1);
            sum = 0;
        }
        sum += w;
        colBands.back().second = c;
    }
    // The range 1..0 is empty: PrintGrid's column loop does not run for it.
    if (colBands.empty())
        colBands.emplace_back(1, 0);

    std::vector<PrintPage> pages;
    // Two column bands and three row bands give the pages (1,1), (1,2), (1,3), (2,1), (2,2),
    // (2,3).
    for (size_t b = 0; b < colBands.size(); ++b)
        for (size_t d = 0; d < rowBands.size(); ++d)
            pages.push_back({int(b + 1), int(d + 1), rowBands[d], colBands[b].first, colBands[b].second});
    return pages;
}

QString PrintPageHeading(TDateTime date, int b, int d)
{
    const FormatSettings& fs = CurrentFormatSettings();
    // Entry 7 is words, not a pattern: quoted so that a translation's
    // letters (m, d, y ...) stay letters.
    QString word = Msg(7);
    // A quotation mark inside the words would close the quoted part of the pattern too early.
    word.remove(QLatin1Char('"'));
    const QString pattern = QLatin1Char('"') + word + QLatin1String("\"  ") + fs.longDateFormat
                            + QLatin1String("  ") + fs.longTimeFormat;
    return FormatDateTime(pattern, date) + QLatin1String("  ") + Format(Msg(305), b, d);
}

bool PrintGrid(const GridModel& grid, QPrinter& printer, const QFont& font, const QString& title,
               TDateTime date)
{
    // The name has to be set before the painter begins, as that starts the print job.
    printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QFont gridFont = ToQFont(grid.Font());
    // Tied to the printer, so that the metrics come out in printer dots and not in screen pixels.
    QFont titleFont(font, painter.device());
    QFontMetrics titleMetrics(titleFont, painter.device());
    // The header area is twice the title's height: a height of 50 gives H = 100, the line at 60
    // and the first row at 100.
    const int H = 2 * titleMetrics.height();
    double screenDpiX = 96, screenDpiY = 96;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenDpiX = screen->logicalDotsPerInchX();
        screenDpiY = screen->logicalDotsPerInchY();
    }
    // Grid sizes are screen pixels: on a 1200 dpi printer and a 96 dpi screen the factor is 12.5,
    // so a column of 64 becomes 800 dots wide.
    const double sx = printer.logicalDpiX() / screenDpiX;
    const double sy = printer.logicalDpiY() / screenDpiY;
    const QRect page = painter.viewport();
    const std::vector<PrintPage> pages = PlanPrintPages(grid, sx, sy, page.width(), page.height(), H);

    for (size_t p = 0; p < pages.size(); ++p) {
        const PrintPage& pg = pages[p];
        // The painter's begin already opened the first page; a new one here would leave it blank.
        if (p > 0)
            printer.newPage();
        painter.setBrush(Qt::white);
        painter.setPen(Qt::black);
        // The title stands on the top page of each horizontal band; the pages below it carry just
        // the heading.
        if (pg.d == 1) {
            painter.setFont(titleFont);
            painter.drawText(QPointF(0, titleMetrics.ascent()), title);
        }
        // Chosen again for each page because the title may have changed the font. The heading is
        // measured with it to end at the right edge.
        painter.setFont(QFont(gridFont, painter.device()));
        const QFontMetrics gm(painter.font(), painter.device());
        const QString heading = PrintPageHeading(date, pg.b, pg.d);
        painter.drawText(QPointF(page.width() - gm.horizontalAdvance(heading) - 1, gm.ascent()), heading);
        const int lineY = int(0.6 * H);
        painter.drawLine(0, lineY, page.width(), lineY);
        long long y = H;
        for (int r : pg.rows) {
            const long long h = llround(grid.RowHeight(r) * sy);
            long long x = 0;
            for (int c = pg.firstCol; c <= pg.lastCol; ++c) {
                const long long w = llround(grid.ColWidth(c) * sx);
                painter.drawText(QRectF(double(x), double(y), double(w), double(h)),
                                 Qt::AlignLeft | Qt::AlignVCenter, grid.Text(c, r));
                x += w;
            }
            y += h;
        }
    }
    return painter.end();
}

namespace {
// A static inside the function is built on the first call, so an export can be installed from
// other start-up code without regard to order.
GridExportFn& ExportHook()
{
    static GridExportFn fn;
    return fn;
}
} // namespace

void SetReportGridExport(GridExportFn fn) { ExportHook() = std::move(fn); }

void ReportGridToExcel(GridModel& grid)
{
    if (ExportHook())
        ExportHook()(grid);
    else
        GridToExcel(grid);
}

// ---- The window ----

namespace {
// Set by the constructor and cleared by the destructor; the window is not owned through it.
TFReport* gReport = nullptr;
} // namespace

TFReport* TFReport::Instance() { return gReport; }

// The window and the date are checked before the export, so a call that cannot be shown writes no
// file. TryEncodeDate also sets the upper limit of the year.
bool ShowBlockYearReport(TBlock& block, int year)
{
    TFReport* report = TFReport::Instance();
    TDateTime date = 0;
    if (!report || year < 1 || !TryEncodeDate(year, 1, 1, date))
        return false;
    QString fileName;
    ExportText(block, fileName, date);
    return report->ShowDataFile(fileName);
}

TCalcStgFrame::TCalcStgFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CalcStgFrame"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    auto* left = new QWidget(split);
    left->setObjectName(QStringLiteral("Panel1"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(left);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    stgNameL_ = new QLabel(bar);
    stgNameL_->setObjectName(QStringLiteral("StgNameL"));
    bar->addWidget(stgNameL_);
    leftLayout->addWidget(bar);
    taskGrid_.SetSize(4, 4);
    taskGrid_.SetReadOnly(true);
    auto* taskView = new GridView(taskGrid_, left);
    taskView->setObjectName(QStringLiteral("TaskGrid"));
    leftLayout->addWidget(taskView, 1);

    resChart_ = new ChartModel(this);
    resChart_->SetName(QStringLiteral("ResChart"));
    resChart_->EditLook([](ChartLook& l) {
        l.color = 16744576;
        l.view3D = false;
        l.legend.visible = true;
        l.legend.style = LegendStyle::Values;
    });
    // This is series 0, the one the calculation block fills; a series added before it would shift
    // that number.
    ChartSeries& points = resChart_->AddSeries(SeriesKind::Point);
    points.EditLook([](SeriesLook& l) {
        l.colorEachPoint = true;
        l.pointer = PointerStyle::Diamond;
    });
    resChart_->EditAxis(AxisId::Bottom, [](AxisSettings& a) { a.title = QStringLiteral("Температура"); });
    resChart_->SetAxisRange(AxisId::Bottom, 10, 30);
    resChart_->EditAxis(AxisId::Left, [](AxisSettings& a) { a.title = QStringLiteral("Влажность"); });
    resChart_->SetAxisRange(AxisId::Left, 30, 100);
    resChartView_ = new ChartView(resChart_, split);
    resChartView_->setObjectName(QStringLiteral("ResChart"));
    // Adding in this order puts the table on the left and the chart on the right.
    split->addWidget(left);
    split->addWidget(resChartView_);
}

TCalcStgFrame::~TCalcStgFrame() = default;

// The question and the answer check happen here, the export and display in ShowBlockYearReport.
// With `ask` given, no input box opens.
bool DoBlockReport(TBlock& block, const YearQuestion& ask)
{
    if (block.Index == 0)
        return false;
    const QString caption = block.Owner->DisplayName();
    const QString prompt = block.Caption + QLatin1String("  ") + Msg(60);
    const QString year = QString::number(YearOf(Clock::Now()));
    std::optional<QString> answer;
    if (ask) {
        answer = ask(caption, prompt, year);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(TFReport::Instance(), caption, prompt,
                                                   QLineEdit::Normal, year, &ok);
        if (ok)
            answer = text;
    }
    if (!answer)
        return false;
    // Blanks around the number are accepted, so " 2024 " gives 2024; a text that is no number ends
    // the call without a message.
    const auto n = TryStrToInt(answer->trimmed());
    if (!n || *n < 1)
        return false;
    return ShowBlockYearReport(block, *n);
}

TFReport::TFReport(QWidget* parent) : QMainWindow(parent)
{
    gReport = this;
    setObjectName(QStringLiteral("Report"));
    setWindowTitle(QStringLiteral("Отчет"));
    grid_.SetReadOnly(true);
    StartReportGrid(grid_);

    auto* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("ToolBar1"));
    // Builds one tool button. The inner lambda copies `handler`, because it runs long after this
    // constructor and its local variables are gone.
    auto add = [&](const char* name, const QString& text, void (TFReport::*handler)()) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    add("RTB1", QStringLiteral("Открыть отчет"), &TFReport::OpenReport);
    add("RTB2", QStringLiteral("Печать отчета"), &TFReport::PrintReport);
    add("tbExcel", QStringLiteral("Экспорт в Excel"), &TFReport::ExportReport);
    refreshB_ = add("RefreshB", QStringLiteral("Обновить"), &TFReport::RefreshReport);
    refreshB_->setVisible(false);
    allCheck_ = new QCheckBox(QStringLiteral("Все сообщения"), bar);
    allCheck_->setObjectName(QStringLiteral("AllCheck"));
    // Checked before the signal is connected, so AllCheckToggled is not called during
    // construction.
    allCheck_->setChecked(true);
    allCheckAction_ = bar->addWidget(allCheck_);
    connect(allCheck_, &QCheckBox::toggled, this, [this](bool on) {
        // Set while GridClick clears the box itself, so that only a change by the operator, or by
        // other callers, reaches AllCheckToggled.
        if (!filtering_)
            AllCheckToggled(on);
    });
    nameSB_ = new QToolButton(bar);
    nameSB_->setObjectName(QStringLiteral("NameSB"));
    bar->addWidget(nameSB_);

    gridView_ = new GridView(grid_, this);
    gridView_->setObjectName(QStringLiteral("GridRep"));
    setCentralWidget(gridView_);
    grid_.OnClick = [this](GridModel&, int col, int row) { GridClick(col, row); };

    errorBox = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    // The loaders' callers write filters in the "caption|mask" form; the change to Qt's form
    // happens here alone, so a replacement dialog receives the original text.
    openDialog = [this](const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), folder, DialogFilterToQt(filter));
    };
    printDialog = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    resize(700, 500);
}

TFReport::~TFReport()
{
    // An older window that closes must not clear the entry of a newer one.
    if (gReport == this)
        gReport = nullptr;
}

// Window state changes only after a successful load. On failure the error box appears, and the
// grid, FileName and buttons stay with the previous file.
bool TFReport::LoadLog(const QString& fileName)
{
    const ReportLoadResult r = LoadLogGrid(grid_, fileName);
    if (!r.ok) {
        errorBox(r.error);
        return false;
    }
    refreshEnabled_ = true;
    refreshB_->setEnabled(true);
    FileName = fileName;
    allCheckAction_->setVisible(true);
    nameSB_->setText(Msg(54) + QLatin1Char(' ') + DateTimeToStr(Clock::Now()));
    setWindowTitle(Msg(307) + fileName);
    return true;
}

// The counterpart of LoadLog: refresh is switched off and the check box hidden, since both work on
// logs.
bool TFReport::LoadDataFile(const QString& fileName)
{
    const ReportLoadResult r = LoadDataGrid(grid_, fileName);
    if (!r.ok) {
        errorBox(r.error);
        return false;
    }
    refreshEnabled_ = false;
    refreshB_->setEnabled(false);
    FileName = fileName;
    allCheckAction_->setVisible(false);
    nameSB_->setText(ExtractFileName(fileName));
    // Reads the button's text back, so it has to follow the line that sets it. The title thus
    // shows the name without its folder, where LoadLog shows the full one.
    setWindowTitle(Msg(307) + nameSB_->text());
    return true;
}

bool TFReport::ShowDataFile(const QString& fileName)
{
    if (!LoadDataFile(fileName))
        return false;
    BringForward(*this);
    return true;
}

bool TFReport::ShowLog(const QString& fileName)
{
    // LoadLog has already shown its error box when the dialog opens. The operator gets one choice;
    // a second failure shows its own box and ends the call.
    if (!LoadLog(fileName)) {
        const QString folder = JoinPath(ExeDir(), Msg(4));
        // Entry 4 serves both as the folder's name and as the caption of the log filter.
        const QString filter = Msg(4) + QLatin1String("(*.log)|*.log|") + Msg(323)
                               + QLatin1String("(*.*)|*.*");
        const QString chosen = openDialog(folder, filter);
        if (chosen.isEmpty() || !LoadLog(chosen))
            return false;
    }
    BringForward(*this);
    return true;
}

void TFReport::OpenReport()
{
    const QString chosen =
        openDialog(QString(), QStringLiteral("Файлы данных *.txt|*.txt|Все файлы *.*|*.*"));
    if (chosen.isEmpty())
        return;
    // Only a lower-case ".log" is a journal log.
    if (ExtractFileExt(chosen) == QLatin1String(".log"))
        LoadLog(chosen);
    else
        LoadDataFile(chosen);
}

void TFReport::PrintReport()
{
    // The button has no text until a file has been loaded, so an empty one means there is nothing
    // to print.
    if (nameSB_->text().isEmpty())
        return;
    QPrinter printer;
    if (!printDialog(printer))
        return;
    PrintGrid(grid_, printer, nameSB_->font(), Msg(307) + nameSB_->text(), Clock::Now());
}

// Asks the action for its own flag, which does not depend on the window being on screen.
bool TFReport::AllCheckShown() const { return allCheckAction_->isVisible(); }

void TFReport::ExportReport() { ReportGridToExcel(grid_); }

void TFReport::RefreshReport()
{
    // RefreshReport reads through LoadLog, which would split a ";" file wrongly; the flag is set
    // by logs only.
    if (refreshEnabled_ && !FileName.isEmpty())
        LoadLog(FileName);
}

void TFReport::GridClick(int col, int row)
{
    // Column 2 is the one FilterLogRows compares. Clicks elsewhere, on a data report or outside
    // the table change nothing.
    if (col != 2 || !allCheckAction_->isVisible() || !grid_.Contains(col, row))
        return;
    filtering_ = true;
    allCheck_->setChecked(false);
    filtering_ = false;
    FilterLogRows(grid_, grid_.Text(col, row));
}

void TFReport::AllCheckToggled(bool on)
{
    // Clearing the box by hand names no text to filter by, so the rows stay as they are.
    if (on)
        FilterLogRows(grid_, std::nullopt);
}

} // namespace vz
