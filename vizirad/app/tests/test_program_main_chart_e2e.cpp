// The main chart in the running program: its tool bars in a window of
// modest width, its legend, and the analyser's colours on its bar band.
#include "vizirad/app/tests/program_harness.h"

#include "platform/chart/chart_model.h"
#include "platform/chart/chart_view.h"
#include "vizirad/main/analyser_dialog.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/main_chart_panel.h"
#include "vizirad/main/wrapping_tool_bar.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItem>
#include <QToolButton>
#include <QTreeView>

#include <set>

namespace vz {
namespace {

class MainChartProgram : public testsupport::ProgramRun {
protected:
    // The main window shown `width` pixels wide, laid out.
    void ShowMainWindow(int width)
    {
        Main().showNormal();
        Main().resize(width, 700);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        if (const QByteArray dir = qgetenv("VZ_RENDER_DIR"); !dir.isEmpty())
            Main().grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main_%1.png").arg(width));
    }
};

// At 900 pixels the chart's own tool bars show every control: the bar mode
// ("Нет"), the hours shown ("Обзор") and the poll period ("Опрос"), the
// zoom buttons and the 3-D track bar; nothing waits behind the tool bar's
// extension button.
TEST_F(MainChartProgram, ItsToolBarsShowEveryControlAt900Pixels)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    ShowMainWindow(900);
    MainChartPanel& panel = Main().ChartPanel();
    ASSERT_TRUE(panel.isVisible());
    for (WrappingToolBar* bar : {panel.ToolBar3, panel.ToolBar2}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        for (QAction* a : bar->actions()) {
            QWidget* w = bar->widgetForAction(a);
            ASSERT_TRUE(w);
            QString name = w->objectName();
            if (auto* label = qobject_cast<QLabel*>(w))
                name = label->text();
            EXPECT_TRUE(w->isVisible()) << "hidden: " << name.toStdString();
            // Whole inside its bar, and its bar whole inside the panel.
            EXPECT_TRUE(bar->rect().contains(w->geometry())) << "cut: " << name.toStdString();
        }
        EXPECT_TRUE(panel.rect().contains(bar->geometry()));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{panel.CBShowAudit, panel.SETimeView, panel.SETimer1, panel.Track3D})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(panel.CBShowAudit->currentText(), QStringLiteral("Нет"));
    EXPECT_TRUE(panel.ToolBar2->widgetForAction(panel.aBigGraf)->isVisible());
    EXPECT_TRUE(panel.ToolBar2->widgetForAction(panel.aSmolGraf)->isVisible());
}

// The legend names the lines there are; the empty lines and the function
// line have no entry.
TEST_F(MainChartProgram, TheLegendShowsOnlyNamedLines)
{
    ASSERT_TRUE(AddController('E', 1, "Sim", [](TFPicCtr& v) {
        for (TChartLine& line : v.ChartLines)
            line = TChartLine{};
        v.ChartLines[0].Column = 1;
        v.ChartLines[0].Param = 1;
        v.ChartLines[0].Visible = 1;
        v.ChartLines[2].Column = 1;
        v.ChartLines[2].Param = 2;
        v.ChartLines[2].Visible = 1;
    }));
    Start();
    ShowMainWindow(1200);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    Main().SelectController(view);
    MainChartPanel& panel = Main().ChartPanel();
    if (!panel.ShowLegend->isChecked())
        panel.ShowLegend->click();
    ChartView& chart = *panel.GChart;
    chart.Sync();
    QStringList entries;
    const QRectF all = chart.rect();
    // Walk the view and collect the legend's entries by their series.
    std::set<int> seen;
    for (int y = 0; y < all.height(); y += 2)
        for (int x = 0; x < all.width(); x += 4)
            if (const int e = chart.LegendEntryAt(QPointF(x, y)); e >= 0)
                seen.insert(e);
    ChartModel& model = Main().Chart().Chart();
    for (int e : seen)
        entries << model.SeriesAt(e)->Title();
    ASSERT_EQ(entries.size(), 2) << entries.join(" / ").toStdString();
    for (const QString& t : entries)
        EXPECT_TRUE(t.startsWith(view->DisplayName() + ' ')) << t.toStdString();
}

// "Параметры анализатора" on a controller whose state block has no
// analyser items opens nothing and says why: a box and a journal line.
TEST_F(MainChartProgram, TheAnalyserOfAControllerWithoutItemsSaysWhy)
{
    // A water controller's state block has none.
    ASSERT_TRUE(AddController(30, 1, "Water"));
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(!view->Blocks[0]->AnalyzerItems || view->Blocks[0]->AnalyzerCount == 0) << "the view has items";
    Main().SelectController(view);
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    const Journal& journal = Main().EventJournal();
    const int rows = journal.rowCount();
    Main().aBitGraf->trigger();
    EXPECT_FALSE(opened) << "a dialog opened";
    ASSERT_GT(journal.rowCount(), rows) << "nothing said";
    const QString said = journal.Row(journal.rowCount()).text;
    EXPECT_TRUE(said.contains(QStringLiteral("анализатора")) && said.contains(view->DisplayName())) << said.toStdString();
    bool boxed = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == said)
            boxed = true;
    EXPECT_TRUE(boxed) << "no box says it";
}

// A system colour chosen in the analyser ("Кнопка", the button face) paints
// the analyser's bars of the main chart in that colour.
TEST_F(MainChartProgram, AnAnalyserItemInASystemColourIsPaintedInIt)
{
    ctlsim::Controller* c = AddController(22, 1, "Mix", [](TFPicCtr& v) {
        testsupport::SetUpIrrigation714(v);
        v.PollPeriod = 1;
    });
    ASSERT_TRUE(c);
    // Manual control (state byte 13): the analyser's first item holds.
    std::vector<uint8_t> state(150, 0);
    state[13] = 1;
    c->setBlock(0, state);
    Start();
    ShowMainWindow(1200);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    Main().SelectController(view);
    TBlock& block = *view->Blocks[0];
    ASSERT_TRUE(testsupport::WaitUntil([&] { return block.ArchiveRecCount >= 2; }, testsupport::CaseLeftMs()))
        << "nothing archived";

    const int32_t kButtonFace = int32_t(0xFF00000F);
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        TFDiagnosisDlg& dlg = DiagnosisDialog();
        if (QApplication::activeModalWidget() != &dlg)
            return;
        dlg.ValueList().setCurrentRow(0);
        QComboBox& colours = dlg.ColorBox1();
        const int i = colours.findText(QStringLiteral("Кнопка"));
        if (i < 0 || colours.itemData(i).toInt() != kButtonFace)
            return dlg.reject();
        colours.setCurrentIndex(i);
        emit colours.activated(i);
        chosen = dlg.ValueList().item(0)->checkState() == Qt::Checked;
        dlg.accept();
    });
    Main().aBitGraf->trigger();
    ASSERT_TRUE(chosen) << "the analyser dialog did not take the colour";

    MainChartPanel& panel = Main().ChartPanel();
    panel.CBShowAudit->setCurrentIndex(2);
    emit panel.CBShowAudit->activated(2);
    ChartSeries& bars = *Main().Chart().Chart().SeriesAt(0);
    int bar = -1;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (int i = 0; i < bars.Count(); ++i)
            if (bars.DrawColor(i) == kButtonFace)
                bar = i;
        return bar >= 0;
    }, 20000)) << "no bar of the item";

    ChartView& chart = *panel.GChart;
    chart.Sync();
    const QImage image = chart.RenderImage();
    int face = 0;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (chart.GanttBarAt(0, QPointF(x + 0.5, y + 0.5)) == bar) {
                const QColor p = image.pixelColor(x, y);
                face += p == QColor(0xF0, 0xF0, 0xF0);
                dark += p == QColor(0x0F, 0, 0);
            }
    EXPECT_GT(face, 0) << "the bar is not painted in the button face";
    EXPECT_EQ(dark, 0) << "the bar is painted near black";
}

// A climate controller just added waits for its configuration: its rows on
// bytes an earlier row reads ("Измерено для регулятора 3" on regulator 1's)
// are not there yet. Once the configuration is read with every flag on,
// they join the controller tree, and a leaf of them dropped on the signal
// table becomes a line of the chart; read again with every flag off, the
// rows it turns off leave the tree.
TEST_F(MainChartProgram, TreeRowsComeAndGoWithTheConfiguration)
{
    ctlsim::Controller* c = AddClimate('E', 1, "Sim", ClimateState::ClockRight);
    ASSERT_TRUE(c);
    Start();
    ShowMainWindow(900);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock& config = *view->ConfigBlock;
    TBlock& state = *view->Blocks[0];
    const QString name = QStringLiteral("Измерено для регулятора 3");
    int32_t row = 0;
    for (int32_t p = 1; p <= state.ParamCount && !row; ++p)
        if (const TParamDef* def = state.ParamDef(p); def && def->Name == name)
            row = p;
    ASSERT_GT(row, 0);
    // Read first when the state block's archive file is started.
    c->setBlock(config.Index, std::vector<uint8_t>(config.DataSize, 1));

    auto* tree = Main().findChild<QTreeView*>(QStringLiteral("TreeViewGraf"));
    ASSERT_TRUE(tree);
    const std::function<QStandardItem*(QStandardItem*)> leafUnder = [&](QStandardItem* node) -> QStandardItem* {
        for (int r = 0; node && r < node->rowCount(); ++r) {
            QStandardItem* child = node->child(r);
            if (!child->hasChildren() && child->text() == name)
                return child;
            if (QStandardItem* found = leafUnder(child))
                return found;
        }
        return nullptr;
    };
    const auto leaf = [&] { return leafUnder(Main().ViewNode(*view)); };
    ASSERT_TRUE(testsupport::WaitLong([&] { return config.IsValid() && leaf(); }))
        << "the row did not join the tree";
    QStandardItem* node = leaf();
    EXPECT_EQ(TreeNodeData(*node), uint32_t(1) | uint32_t(row) << 16);

    // The operator picks the controller and drops the leaf on the first
    // line of the signal table.
    Main().SelectController(view);
    tree->setCurrentIndex(node->index());
    ASSERT_TRUE(Main().ChartPanel().DropTreeLeaf(*tree, 1))
        << "chart's view " << Main().Chart().CurrentView() << ", the leaf's " << static_cast<TFController*>(view)
        << ", current node " << (tree->currentIndex() == node->index()) << ", block " << TreeLeafBlock(*node);
    const TChartLine& line = view->ChartLines[0];
    EXPECT_EQ(line.Param, row);
    EXPECT_EQ(line.Column, 1);
    EXPECT_EQ(line.ViewNo, 0);

    // Every flag off: the row goes, the view's node stays the view's.
    c->setBlock(config.Index, std::vector<uint8_t>(config.DataSize, 0));
    ASSERT_TRUE(testsupport::ReadDelivered(config)) << "the configuration was never read";
    ASSERT_TRUE(testsupport::WaitLong([&] { return !leaf(); })) << "the row stayed in the tree";
    ASSERT_TRUE(Main().ViewNode(*view));
    EXPECT_EQ(TreeNodeBlock(*Main().ViewNode(*view)), &state);
}

} // namespace
} // namespace vz
