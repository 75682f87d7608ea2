// What the operator reads on the program's screens: dates in the
// interface's language, chart colours that reach the chart, and a word
// where a command cannot do its work.
#include "vizirad/app/tests/program_harness.h"

#include "platform/chart/chart_view.h"
#include "vizirad/chartcolours/chart_colours.h"
#include "vizirad/main/archive_chart.h"

#include <QDateEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QLocale>

namespace vz {
namespace {

using ProgramScreens = testsupport::ProgramRun;

// The text a date editor shows for 14 December 2026.
QString Shown(QDateEdit* edit)
{
    if (!edit)
        return QStringLiteral("<no editor>");
    edit->setDate(QDate(2026, 12, 14));
    return edit->text();
}

TEST_F(ProgramScreens, DatesReadInRussianWithMonthsDeclined)
{
    const QLocale before;
    ASSERT_TRUE(AddController(67, 1, QStringLiteral("T714"), [](TFPicCtr& v) { v.Id.Model = 4; }));
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);

    // The main chart's day and the editor's task day: the Russian short date.
    EXPECT_EQ(Shown(Main().findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))), "14.12.2026");
    EXPECT_EQ(Shown(program->Editor().findChild<QDateEdit*>(QStringLiteral("TaskDate"))), "14.12.2026");
    // The archive charts' last day and the 714's chart day name the month
    // in the genitive, as after a day.
    Main().findChild<QAction*>(QStringLiteral("aShowArchGraf"))->trigger();
    ASSERT_TRUE(program->ArchiveCharts());
    EXPECT_EQ(Shown(program->ArchiveCharts()->findChild<QDateEdit*>(QStringLiteral("FinishDate"))),
              "14 декабря 2026");
    EXPECT_EQ(Shown(View(0)->findChild<QDateEdit*>(QStringLiteral("DateChar"))), " 14 декабря 2026");
    program.reset();
    QLocale::setDefault(before);
}

// Sets both gradient colours of the open chart colour dialog and presses OK.
void PaintTheChartRed()
{
    auto* dialog = qobject_cast<TSetChartF*>(QApplication::activeModalWidget());
    if (!dialog)
        return;
    for (int target : {int(TSetChartF::GradientTop), int(TSetChartF::GradientBottom)}) {
        dialog->PressTarget(target);
        dialog->PickColour(bgr::Red);
    }
    dialog->accept();
}

// The colour of the main chart's background, drawn, away from the plot.
QColor ChartBackground(TFMain& main)
{
    auto* chart = main.findChild<ChartView*>(QStringLiteral("GChart"));
    if (!chart)
        return {};
    chart->Sync();
    const QImage picture = chart->grab().toImage();
    return picture.pixelColor(2, picture.height() - 3);
}

TEST_F(ProgramScreens, ChartBackgroundColourReachesTheMainChartAndStays)
{
    ASSERT_TRUE(AddController(67, 1, QStringLiteral("T714"), [](TFPicCtr& v) { v.Id.Model = 4; }));
    Start();
    Main().resize(1000, 700);
    ASSERT_NE(ChartBackground(Main()), QColor(Qt::red));

    QTimer::singleShot(50, qApp, &PaintTheChartRed);
    Main().findChild<QAction*>(QStringLiteral("aChartColor"))->trigger();
    EXPECT_EQ(ChartBackground(Main()), QColor(Qt::red));

    Restart();
    Main().resize(1000, 700);
    EXPECT_EQ(ChartBackground(Main()), QColor(Qt::red));
}

TEST_F(ProgramScreens, TheTableEditorOpensWithRoomForTheTreeCaptionsAndValues)
{
    ASSERT_TRUE(AddController(72, 1, QStringLiteral("S852"), [](TFPicCtr& v) { v.Id.Model = 8; }));
    Start();
    Main().Sost->trigger();
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.isVisible());
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    EXPECT_EQ(editor.size(), QSize(1024, 720).boundedTo(screen));
    EXPECT_NE(editor.size(), QSize(640, 480));
}

// Every button of the main tool bar in sight, in one row or two, never
// behind an overflow menu that drops over the chart's bar.
void ExpectEveryToolButtonInSight(TFMain& main, int width)
{
    main.resize(width, 700);
    QCoreApplication::processEvents();
    for (QToolBar* bar : main.findChildren<QToolBar*>()) {
        if (!bar->objectName().startsWith(QLatin1String("ToolBar1")))
            continue;
        if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
            EXPECT_FALSE(more->isVisible()) << width << " " << bar->objectName().toStdString();
        }
    }
    for (const char* name : {"ViewSost", "TB11", "ToolButton1", "ToolButton3"}) {
        auto* button = main.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_TRUE(button->isVisible()) << width << " " << name;
        EXPECT_TRUE(QRect(QPoint(), main.size()).contains(QRect(button->mapTo(&main, QPoint()), button->size())))
            << width << " " << name;
    }
}

TEST_F(ProgramScreens, TheToolBarTakesASecondRowRatherThanAnOverflowMenu)
{
    ASSERT_TRUE(AddController(67, 1, QStringLiteral("T714"), [](TFPicCtr& v) { v.Id.Model = 4; }));
    Start();
    ExpectEveryToolButtonInSight(Main(), 900);
    ASSERT_TRUE(Main().ToolBar1More);
    EXPECT_TRUE(Main().ToolBar1More->isVisible());
    ExpectEveryToolButtonInSight(Main(), 2400);
    EXPECT_FALSE(Main().ToolBar1More->isVisible());
    ExpectEveryToolButtonInSight(Main(), 1280);
    ExpectEveryToolButtonInSight(Main(), 640);
}

TEST_F(ProgramScreens, TranslatorThatIsNotThereIsReported)
{
    ASSERT_TRUE(AddController(67, 1, QStringLiteral("T714"), [](TFPicCtr& v) { v.Id.Model = 4; }));
    Start();
    QStringList said;
    Main().warning = [&said](const QString& text) { said << text; };
    Main().findChild<QAction*>(QStringLiteral("mTranslator"))->trigger();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("Parlex857"))) << said[0].toStdString();
}

} // namespace
} // namespace vz
