// The main window on the offscreen platform: start-up and settings, the log
// pane, the folder tree's click, open, hover and menu actions, views, the
// chart cursor, and an upload to a real local FTP server.
#include "cloudviewer/ui/nimbra_window.h"

#include "../../core/tests/local_ftp_server.h"
#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/ftp_transfer.h"
#include "cloudviewer/ui/nimbra_editors.h"
#include "platform/chart/chart_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "testsupport/test_util.h"
#include "vizirad/chartcolours/chart_colours.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vz;
using namespace vz::nimbra;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = vz::testsupport::CaseLeftMs())
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettingsForLanguage(0);
        ASSERT_TRUE(home.isValid());
        options.programDir = home.path();
        options.settingsFile = JoinPath(home.path(), "wqx.ini");
        options.startTransfer = false;
        options.startTimers = false;
        hooks.editData = [this](const QString& root, const QString& rel) {
            EXPECT_EQ(root, Cloud());
            opened << QStringLiteral("data:") + rel;
        };
        hooks.editJournal = [this](const QString& root, const QString& rel) {
            EXPECT_EQ(root, Cloud());
            opened << QStringLiteral("jur:") + rel;
        };
        hooks.openExternal = [this](const QString& path) {
            opened << QStringLiteral("ext:") + path;
            return true;
        };
        hooks.inputBox = [this](const QString&, const QString&, const QString&) {
            return answers.isEmpty() ? std::optional<QString>() : std::optional(answers.takeFirst());
        };
        hooks.chooseFolder = [](const QString&, const QString&) { return QString(); };
        hooks.showSeriesDialog = [] {};
    }

    QString Cloud() const { return JoinPath(home.path(), "Cloud"); }

    void WriteDay(const QString& rel, const QStringList& records)
    {
        const QString path = JoinPath(Cloud(), rel);
        ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
        QStringList lines{QString::fromUtf16(kDataFileType), QStringLiteral("Revision=x"),
                          QStringLiteral("Local=x"), QStringLiteral("Unit=%"),
                          QStringLiteral("BaseDate=19.06.2015")};
        ASSERT_TRUE(WriteTextLines(path, lines + records));
    }

    std::unique_ptr<TmFNimbra> Make()
    {
        auto w = std::make_unique<TmFNimbra>(options, hooks);
        w->show();
        QApplication::processEvents();
        return w;
    }

    vz::testsupport::PrivatePresence claims;   // the cloud directories' claims
    QTemporaryDir home;
    TmFNimbra::Options options;
    TmFNimbra::Hooks hooks;
    QStringList opened;
    QStringList answers;
};

} // namespace

TEST_F(Window, StartsWithDefaultsAndSavesAtClose)
{
    auto w = Make();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Nimbra Cloud Viewer"));
    EXPECT_TRUE(w->ShowAtStart());
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(DirectoryExists(Cloud()));
    EXPECT_TRUE(DirectoryExists(JoinPath(Cloud(), "NimbraViews")));
    EXPECT_EQ(NativePath(w->edCloudDir->text()), Cloud());
    EXPECT_EQ(w->Settings().ftpUser, QStringLiteral("TestCloud"));
    ASSERT_FALSE(w->Log().Lines().isEmpty());
    EXPECT_TRUE(w->Log().Lines().first().contains(QStringLiteral("::Start host: \\TestCloud in ")));
    EXPECT_EQ(w->RootNode()->data(0, Qt::UserRole + 1).toString(), Cloud());

    // The log pane keeps the 51 most recent lines.
    for (int i = 1; i <= 60; ++i)
        w->AddLog(QStringLiteral("T"), QString::number(i));
    const QStringList pane = w->Memo1->toPlainText().split(u'\n');
    ASSERT_EQ(pane.size(), 51);
    EXPECT_TRUE(pane.last().endsWith(QStringLiteral(":T:60")));

    // A login name of 70 characters is cut to 60 and written so.
    w->SetLogin(QString(70, u'u'), QStringLiteral("pw"), QStringLiteral("127.0.0.1"));
    w->edViewName->setText(QStringLiteral("Last"));
    w->close();
    const IniFile ini(options.settingsFile);
    EXPECT_EQ(ini.ReadString("Common", "u", ""), QString(60, u'u'));
    EXPECT_EQ(ini.ReadString("Common", "LastView", ""), QStringLiteral("Last"));
    EXPECT_EQ(NativePath(ini.ReadString("Common", "CloudDirectory", "")), Cloud());
    EXPECT_TRUE(ini.ReadBool("Screen", "Maximized", false));
    EXPECT_EQ(ini.ReadInteger("SignalGrid", "Color", -1), 0);

    options.startHidden = true;
    auto hidden = std::make_unique<TmFNimbra>(options, hooks);
    EXPECT_FALSE(hidden->ShowAtStart());
    EXPECT_EQ(hidden->Viewer().viewName, QStringLiteral("Last"));
}

TEST_F(Window, UnusableCloudDirectoryIsLogged)
{
    // A file where the cloud directory should be.
    QFile f(Cloud());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    int asked = 0;
    hooks.chooseFolder = [&](const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Select cloud directory"));
        ++asked;
        return QString();
    };
    auto w = Make();
    EXPECT_EQ(asked, 1);
    bool logged = false;
    for (const QString& line : w->Log().Lines())
        logged = logged || line.contains(QStringLiteral(":IniCloudRoot:"));
    EXPECT_TRUE(logged);
}

TEST_F(Window, TreeClicksChartOpenAndCollapse)
{
    WriteDay("House1/2015/06/19.day", {"10:00:00;5", "11:00:00;6"});
    WriteDay("House1/2015.year", {"10:00:00;5"});
    ASSERT_TRUE(WriteTextLines(JoinPath(Cloud(), "House1/2015/notes.pdf"), {"x"}));
    auto w = Make();
    w->RebuildTree();
    EXPECT_TRUE(w->TreeWatching());

    QTreeWidgetItem* day = w->FindNode("House1/2015/06/19.day");
    ASSERT_NE(day, nullptr);
    w->TreeMouseDown(day, Qt::LeftButton);
    EXPECT_EQ(w->pNowSelect->text(), QStringLiteral("House1\\2015\\06\\19.day"));
    EXPECT_EQ(w->Viewer().Cell(kColName, 1), QStringLiteral("House1"));
    EXPECT_EQ(w->Viewer().Series(1).Count(), 2);
    EXPECT_TRUE(w->Log().Lines().last().endsWith(QStringLiteral(":Tree:FTP Query \\House1\\2015\\06\\19.day")));
    EXPECT_FALSE(w->TreeWatching());   // the tree no longer follows the disk
    EXPECT_EQ(w->Transfer()->Ring().ActiveCount(), 1);

    // A right click selects but queues nothing.
    QTreeWidgetItem* year = w->FindNode("House1/2015.year");
    w->TreeMouseDown(year, Qt::RightButton);
    EXPECT_EQ(w->ShellTreeView1->currentItem(), year);
    EXPECT_EQ(w->Transfer()->Ring().ActiveCount(), 1);

    // ".year" opens the data editor, an unknown extension the system's program.
    w->TreeMouseDown(year, Qt::LeftButton);
    w->TreeMouseDown(w->FindNode("House1/2015/notes.pdf"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QStringLiteral("data:House1\\2015.year"));
    EXPECT_EQ(opened[1], QStringLiteral("ext:") + JoinPath(Cloud(), "House1/2015/notes.pdf"));

    // The same folder: open, then collapsed, then open again.
    QTreeWidgetItem* folder = w->FindNode("House1/2015");
    w->TreeMouseDown(folder, Qt::LeftButton);
    EXPECT_TRUE(folder->isExpanded());
    w->TreeMouseDown(folder, Qt::LeftButton);
    EXPECT_FALSE(folder->isExpanded());
    w->TreeMouseDown(folder, Qt::LeftButton);
    EXPECT_TRUE(folder->isExpanded());

    // The FTP thread's refresh rebuilds the tree once after a click.
    EXPECT_TRUE(w->TreeClicked());
    w->RefreshTree();
    EXPECT_FALSE(w->TreeClicked());
    EXPECT_NE(w->FindNode("House1/2015/06/19.day"), nullptr);
}

TEST_F(Window, TreeMenuAndHoverPreview)
{
    ASSERT_TRUE(ForceDirectories(JoinPath(Cloud(), "House1/2015")));
    ASSERT_TRUE(WriteTextLines(JoinPath(Cloud(), "House1/2015/j.jur"),
                               {"Type=Nimbra cloud journal", "$$ 19.06.2015 10:00:00;1;1;", "Pump"}));
    auto w = Make();
    w->RebuildTree();
    QTreeWidgetItem* folder = w->FindNode("House1/2015");
    ASSERT_NE(folder, nullptr);
    w->ShellTreeView1->setCurrentItem(folder);
    w->mTreePMPopup();
    EXPECT_EQ(w->aAddObject->text(), QStringLiteral("Add to House1\\2015"));
    EXPECT_TRUE(w->aNewJur->isEnabled());

    // Each menu action follows the menu's popup, which resolves the node.
    answers << QStringLiteral("Notes");
    w->aNewJurClick();
    answers << QStringLiteral("Notes.txt");
    w->mTreePMPopup();
    w->aNewJurClick();
    answers << QStringLiteral("Sub");
    w->mTreePMPopup();
    w->aAddFolderClick();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QStringLiteral("jur:House1\\2015\\Notes.jur"));
    EXPECT_EQ(opened[1], QStringLiteral("jur:House1\\2015\\Notes.txt"));   // the editor refuses it
    EXPECT_TRUE(DirectoryExists(JoinPath(Cloud(), "House1/2015/Sub")));
    EXPECT_EQ(opened[2], QStringLiteral("ext:") + JoinPath(Cloud(), "House1/2015"));
    // A name that is no plain name is refused.
    answers << QStringLiteral("../escape");
    w->mTreePMPopup();
    EXPECT_THROW(w->aAddFolderClick(), std::exception);
    EXPECT_FALSE(DirectoryExists(JoinPath(Cloud(), "House1/escape")));

    // "Add object" copies the file in and queues its upload.
    const QString outside = JoinPath(home.path(), "pic.jpg");
    ASSERT_TRUE(WriteTextLines(outside, {"jpeg"}));
    hooks.chooseFile = [&] { return outside; };
    auto w2 = Make();
    w2->RebuildTree();
    w2->ShellTreeView1->setCurrentItem(w2->FindNode("House1/2015"));
    w2->mTreePMPopup();
    answers << QStringLiteral("House");
    w2->aAddObjectClick();
    EXPECT_TRUE(FileExists(JoinPath(Cloud(), "House1/2015/House.jpg")));
    EXPECT_TRUE(w2->Log().Lines().last().endsWith(QStringLiteral("FTP Query House1\\2015\\House.jpg")));

    // On a file the folder actions are off.
    QTreeWidgetItem* jur = w->FindNode("House1/2015/j.jur");
    w->ShellTreeView1->setCurrentItem(jur);
    w->mTreePMPopup();
    EXPECT_EQ(w->aAddObject->text(), QStringLiteral("Add"));
    EXPECT_FALSE(w->aNewJur->isEnabled());

    // Hovering a journal shows it in the memo; a click on the memo opens it.
    w->HoverNode(jur);
    QThread::msleep(300);
    w->ShowTimerTimer();
    EXPECT_TRUE(w->mMemo->toPlainText().contains(QStringLiteral("Pump")));
    EXPECT_EQ(w->pShow->text(), QStringLiteral("House1\\2015\\j.jur"));
    EXPECT_EQ(w->PreviewNode(), jur);
    opened.clear();
    w->OpenNode(w->PreviewNode());
    EXPECT_EQ(opened, QStringList{QStringLiteral("jur:House1\\2015\\j.jur")});

    // A click on the journal shows it in the band.
    w->TreeMouseDown(jur, Qt::LeftButton);
    EXPECT_TRUE(w->Viewer().JournalShown());
    EXPECT_FALSE(w->PJur->isHidden());
    w->sbClearClick();
    EXPECT_TRUE(w->PJur->isHidden());
}

TEST_F(Window, ViewsAndCursor)
{
    QStringList records;
    for (int m = 0; m < 24 * 60; m += 10)
        records << QStringLiteral("%1:%2:00;%3").arg(m / 60).arg(m % 60, 2, 10, QChar('0')).arg(m % 97);
    WriteDay("Obj/2015/06/19.day", records);
    auto w = Make();
    w->resize(1200, 800);
    w->RebuildTree();
    w->TreeMouseDown(w->FindNode("Obj/2015/06/19.day"), Qt::LeftButton);
    ASSERT_EQ(w->Viewer().Series(1).Count(), 144);

    // The cursor inside the plot shows its elements; outside it hides them.
    QApplication::processEvents();
    w->Chart1->Sync();
    const QRectF plot = w->Chart1->PlotArea();
    ASSERT_TRUE(plot.isValid());
    w->Chart1MouseMove(plot.center(), Qt::NoButton);
    EXPECT_TRUE(w->Ver->isVisible());
    EXPECT_TRUE(w->LTime->isVisible());
    EXPECT_NE(w->Viewer().Cell(kColValue, 1), QStringLiteral("~"));
    w->Chart1MouseMove(QPointF(1, 1), Qt::NoButton);
    EXPECT_FALSE(w->Ver->isVisible());
    EXPECT_FALSE(w->LTime->isVisible());
    EXPECT_FALSE(w->LAxisR->isVisible());

    // Saving a view by a click into the view name; a click on the file loads it.
    answers << QStringLiteral("Test");
    w->edViewNameClick();
    EXPECT_EQ(w->edViewName->text(), QStringLiteral("Test"));
    EXPECT_TRUE(FileExists(JoinPath(Cloud(), "NimbraViews/Test.view")));
    EXPECT_TRUE(w->Log().Lines().last().endsWith(QStringLiteral(":SaveView:FTP Query NimbraViews\\Test.view")));
    w->Clearsignal1Click();   // no current row: nothing
    w->Viewer().Grid().SetCurrent(kColName, CloudViewer::Row(1));
    w->mGidPMPopup();
    EXPECT_EQ(w->Clearsignal1->text(), QStringLiteral("Clear-Obj"));
    w->Clearsignal1Click();
    EXPECT_TRUE(w->Viewer().Cell(kColName, 1).isEmpty());

    w->edViewName->clear();
    w->RebuildTree();
    w->TreeMouseDown(w->FindNode("NimbraViews/Test.view"), Qt::LeftButton);
    EXPECT_EQ(w->edViewName->text(), QStringLiteral("Test.view"));
    EXPECT_EQ(w->Viewer().Cell(kColName, 1), QStringLiteral("Obj"));
    EXPECT_EQ(w->Viewer().Series(1).Count(), 144);
}

TEST_F(Window, AnEmptyChartShowsNoZeroDate)
{
    // Nothing loaded: the time axes run over the zero date (30.12.1899),
    // which no label may show; the cursor shows no time either.
    auto w = Make();
    w->resize(1200, 800);
    QApplication::processEvents();
    for (ChartView* chart : {w->Chart1, w->mChart}) {
        chart->Sync();
        for (const AxisTick& t : chart->Ticks(AxisId::Bottom))
            EXPECT_FALSE(t.label.contains(QStringLiteral("1899")) || t.label.contains(QStringLiteral("12.99")))
                << t.label.toStdString();
    }
    const QRectF plot = w->Chart1->PlotArea();
    w->Chart1MouseMove(plot.center(), Qt::NoButton);
    EXPECT_FALSE(w->LTime->isVisible() && w->LTime->text().contains(QStringLiteral("1899")));
}

TEST_F(Window, SavedViewReachesTheFtpServer)
{
    test::LocalFtpServer server;
    ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
    {
        IniFile ini(options.settingsFile);
        ini.WriteString("Common", "u", server.Opts().user);
        ini.WriteString("Common", "p", server.Opts().password);
        ini.WriteString("Common", "h", server.Host());
        ASSERT_TRUE(ini.Save());
    }
    options.startTransfer = true;
    auto w = Make();
    answers << QStringLiteral("Remote");
    w->edViewNameClick();
    const QString remote = JoinPath(server.Root(), "NimbraViews/Remote.view");
    EXPECT_TRUE(WaitFor([&] { return FileExists(remote); }));
    bool synx = false;
    EXPECT_TRUE(WaitFor([&] {
        for (const QString& line : w->Log().Lines())
            synx = synx || line.contains(QStringLiteral(":Synx:"));
        return synx;
    }, 20000));
}

// The minute import files a record into the day the data editor has open;
// the editor then saves twice, each time after an edit: every record stands
// once, with its last value.
TEST_F(Window, DataEditorSavedTwiceAfterAnImportKeepsEveryRecordOnce)
{
    const QString rel = "Farm\\Temp\\2015\\06\\19.day";
    WriteDay("Farm/Temp/2015/06/19.day", {"12:00:00;1", "13:00:00;4"});
    auto w = Make();
    TFData& editor = *w->FData;
    editor.Load(Cloud(), rel);
    ASSERT_EQ(editor.Grid().RowCount(), 3);

    ASSERT_TRUE(ForceDirectories(JoinPath(home.path(), "web")));
    ASSERT_TRUE(WriteTextLines(JoinPath(home.path(), "web/Cloud.dat"),
                               {"19.06.2015 14:00:00", "Farm\\Temp", "6", "%", "day"}));
    w->PreCloudTimerTimer();

    auto records = [&] {
        QStringList lines;
        EXPECT_TRUE(ReadTextLines(JoinPath(Cloud(), rel), lines));
        return lines.filter(QStringLiteral(";"));
    };
    ASSERT_EQ(records(), QStringList({"12:00:00;1", "13:00:00;4", "14:00:00;6"}));

    editor.Grid().SetText(3, 2, "2");
    ASSERT_TRUE(editor.Save1Click());
    EXPECT_EQ(records(), QStringList({"12:00:00;2", "13:00:00;4", "14:00:00;6"}));
    editor.Grid().SetText(3, 3, "5");
    ASSERT_TRUE(editor.Save1Click());
    EXPECT_EQ(records(), QStringList({"12:00:00;2", "13:00:00;5", "14:00:00;6"}));

    // The import files another record between two saves that change nothing.
    ASSERT_TRUE(WriteTextLines(JoinPath(home.path(), "web/Cloud.dat"),
                               {"19.06.2015 15:00:00", "Farm\\Temp", "8", "%", "day"}));
    w->PreCloudTimerTimer();
    ASSERT_TRUE(editor.Save1Click());
    ASSERT_TRUE(editor.Save1Click());
    EXPECT_EQ(records(), QStringList({"12:00:00;2", "13:00:00;5", "14:00:00;6", "15:00:00;8"}));
    EXPECT_FALSE(w->Log().Lines().join(u'\n').contains("Conflict")) << w->Log().Lines().join(u'\n').toStdString();
}

// Side files of downloads are cleared at start only by the Nimbra that
// holds its cloud directory alone; a Nimbra that moves to another folder
// takes its claim along.
TEST_F(Window, OnlyTheHolderOfTheCloudDirectoryClearsSideFiles)
{
    const QString side = DownloadSideFile(JoinPath(Cloud(), "obj/x.day"));
    auto put = [&] {
        ASSERT_TRUE(ForceDirectories(JoinPath(Cloud(), "obj")));
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    put();
    auto first = Make();
    EXPECT_FALSE(QFile::exists(side));
    put();
    Make().reset();   // a second Nimbra on the same folder
    EXPECT_TRUE(QFile::exists(side));

    const QString other = JoinPath(home.path(), "Other");
    first->IniCloudRoot(other);
    ASSERT_EQ(first->Viewer().cloudDir, other);
    Make().reset();   // the folder is free again
    EXPECT_FALSE(QFile::exists(side));
}

TEST_F(Window, MinuteTimersImportAndRefreshTheChart)
{
    WriteDay("Farm/Temp/2015/06/19.day", {"10:00:00;5"});
    auto w = Make();
    w->RebuildTree();
    w->TreeMouseDown(w->FindNode("Farm/Temp/2015/06/19.day"), Qt::LeftButton);
    ASSERT_EQ(w->Viewer().Series(1).Count(), 1);

    // Vizirad hands over one record of that day.
    ASSERT_TRUE(ForceDirectories(JoinPath(home.path(), "web")));
    ASSERT_TRUE(WriteTextLines(JoinPath(home.path(), "web/Cloud.dat"),
                               {"19.06.2015 11:00:00", "Farm\\Temp", "7", "%", "day"}));
    w->PreCloudTimerTimer();
    EXPECT_FALSE(FileExists(JoinPath(home.path(), "web/Cloud.dat")));
    // The file's time may fall in the same instant as the first read.
    QFile f(JoinPath(Cloud(), "Farm/Temp/2015/06/19.day"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    f.close();
    w->TestCloudTimerTimer();
    EXPECT_EQ(w->Viewer().Series(1).Count(), 2);
    EXPECT_EQ(w->Viewer().Cell(kColMax, 1), QStringLiteral("7"));
}

TEST(WindowArguments, OnlyExactlySStartsInTheTray)
{
    EXPECT_TRUE(TmFNimbra::StartsInTray({"Nimbra", "s"}));
    EXPECT_TRUE(TmFNimbra::StartsInTray({"Nimbra", "s", "x"}));
    for (const char* arg : {"S", "-s", "ss", ""})
        EXPECT_FALSE(TmFNimbra::StartsInTray({"Nimbra", arg})) << arg;
    EXPECT_FALSE(TmFNimbra::StartsInTray({"Nimbra"}));
}

TEST_F(Window, ChartColourButtonOpensTheChartColourDialog)
{
    // The dialog keeps the chosen colours in "Screen.ini" of the program folder.
    const QByteArray oldHome = qgetenv("VIZIRAD_HOME");
    qputenv("VIZIRAD_HOME", QFile::encodeName(home.path()));
    auto w = Make();
    auto* button = w->findChild<QAction*>(QStringLiteral("aChartColor"));
    ASSERT_NE(button, nullptr);
    constexpr int32_t kChosen = 0x123456;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TSetChartF*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        dialog->PickColour(kChosen);
        dialog->PressTarget(TSetChartF::GradientTop);
        dialog->accept();
    });
    button->trigger();
    if (oldHome.isNull())
        qunsetenv("VIZIRAD_HOME");
    else
        qputenv("VIZIRAD_HOME", oldHome);
    EXPECT_TRUE(opened);
    EXPECT_EQ(CurrentChartColours(w->Viewer().Chart()).EndColor, kChosen);
    EXPECT_TRUE(QFile::exists(JoinPath(home.path(), "Screen.ini")));
}

// What a handler throws, reached from a menu, a signal or the event filter,
// ends as a line under "ApplEvents"; nothing leaves the event handler.
TEST_F(Window, HandlersOfClicksAndEventsTrapTheirErrors)
{
    ASSERT_TRUE(ForceDirectories(JoinPath(Cloud(), "House1")));
    ASSERT_TRUE(WriteTextLines(JoinPath(Cloud(), "House1/j.jur"),
                               {"Type=Nimbra cloud journal", "$$ 19.06.2015 10:00:00;1;1;", "Pump"}));
    hooks.inputBox = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        throw std::runtime_error("no view name");
    };
    hooks.chooseFolder = [](const QString&, const QString&) -> QString { throw std::runtime_error("no folder"); };
    hooks.editJournal = [](const QString&, const QString&) { throw std::runtime_error("no journal editor"); };
    auto w = Make();
    w->RebuildTree();
    auto logged = [&w](const QString& text) {
        return w->Log().Lines().last().endsWith(QStringLiteral(":ApplEvents:") + text);
    };

    // A click on the view name asks for a name.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w->edViewName, &press);
    EXPECT_TRUE(logged("no view name")) << w->Log().Lines().join(u'\n').toStdString();

    // Leaving it takes a changed cloud directory; one that cannot be used asks for another.
    QFile blocker(JoinPath(home.path(), "not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w->edCloudDir->setText(blocker.fileName());
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(w->edViewName, &focusOut);
    EXPECT_TRUE(logged("no folder")) << w->Log().Lines().join(u'\n').toStdString();

    // A click on the preview opens the previewed file, from the memo and the chart.
    QTreeWidgetItem* jur = w->FindNode("House1/j.jur");
    ASSERT_NE(jur, nullptr);
    w->HoverNode(jur);
    QThread::msleep(300);
    w->ShowTimerTimer();
    ASSERT_EQ(w->PreviewNode(), jur);
    w->Log().Clear();
    QApplication::sendEvent(w->mMemo->viewport(), &press);
    EXPECT_TRUE(logged("no journal editor")) << w->Log().Lines().join(u'\n').toStdString();
    w->Log().Clear();
    emit w->mChart->clicked(QPointF(2, 2), Qt::LeftButton);
    EXPECT_TRUE(logged("no journal editor")) << w->Log().Lines().join(u'\n').toStdString();
}
