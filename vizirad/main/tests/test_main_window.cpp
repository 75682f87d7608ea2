// The main window with views made by a fake: tabs, combo items and tree
// nodes of each view, the open limit, failures, finding, selecting,
// closing, the update after a poll, and a whole start and close with the
// settings files and the journal.
#include "vizirad/main/main_window.h"
#include "vizirad/core/typed_edits.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/access.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/language.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/main/companions.h"
#include "vizirad/main/set_grid.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class StateBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override { Caption = "State"; }
};

// A block with an image of four bytes.
class DataBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        Caption = "Data";
        DataSize = 4;
    }
};

// A state block that adds its nodes one by one, under the monitor node.
class TreeBlock : public TBlock {
public:
    using TBlock::TBlock;
    int rows = 0;
    void Init() override { Caption = "Tree"; }
    void AddToTree(QStandardItemModel& tree) override
    {
        auto* node = new QStandardItem(Owner->DisplayName() + "-" + Caption);
        node->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        tree.item(0)->appendRow(node);
        for (int r = 1; r <= rows; ++r)
            node->appendRow(new QStandardItem(QString("Row %1").arg(r)));
    }
};

class FakeView : public QWidget, public TFController {};

struct FakeSlots : ViewSlots {
    std::set<QString> missing;  // files whose view is not made
    std::set<QString> throwing; // files whose creation throws
    std::map<QString, uint8_t> netNumbers;
    std::map<QString, int> treeRows; // views whose state block adds these rows
    QStringList calls;
    int32_t stateColor = 0x008000;
    QString stateText = "ok";
    std::vector<TFController*> destroyed;

    TFController* Create(const QString& file, const QString& folder, QWidget*) override
    {
        calls << "Create " + ExtractFileName(file);
        const QString name = QFileInfo(file).completeBaseName();
        if (file.isEmpty() || missing.count(ExtractFileName(file)))
            return nullptr;
        if (throwing.count(ExtractFileName(file)))
            throw std::runtime_error("bad file");
        auto* v = new FakeView;
        v->SetName(name);
        v->DataDir = folder;
        v->NetNumber = netNumbers.count(name) ? netNumbers[name] : 1;
        if (treeRows.count(name))
            v->CreateBlock<TreeBlock>().rows = treeRows[name];
        else
            v->CreateBlock<StateBlock>();
        return v;
    }
    void Destroy(TFController* view) override
    {
        calls << "Destroy " + view->CtrName;
        destroyed.push_back(view);
        delete dynamic_cast<FakeView*>(view);
    }
    void ReadIni(TFController& v, IniFile& ini) override
    {
        calls << "ReadIni " + v.CtrName + " " + ini.ReadString("F" + v.CtrName, "Key");
    }
    void WriteIni(TFController& v, IniFile& ini) override
    {
        calls << "WriteIni " + v.CtrName;
        ini.WriteString("F" + v.CtrName, "Key", "saved");
    }
    QString SaveSettings(TFController& v) override
    {
        calls << "SaveSettings " + v.CtrName;
        return DataFolderPath() + v.CtrName + ".ctr";
    }
    QString TabText(TFController& v) override { return v.DisplayName() + " " + stateText; }
    int32_t StateColor(TFController&) override { return stateColor; }
    void PollNow(TFController& v) override { calls << "PollNow " + v.CtrName; }
    void StartTimers(TFController& v) override { calls << "StartTimers " + v.CtrName; }
    void PopupAt(TFController& v, const QPoint&) override { calls << "PopupAt " + v.CtrName; }
    void RestorePosition(TFController& v) override { calls << "RestorePosition " + v.CtrName; }
    QWidget* Widget(TFController& v) override { return dynamic_cast<FakeView*>(&v); }
};

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    FakeSlots fakes;
    std::unique_ptr<TFMain> main;
    QStringList warnings, confirms;
    bool confirmAnswer = true;
    QByteArray oldTmp;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(home.path()).mkpath("sys");
        oldTmp = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", home.filePath("run").toUtf8());
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        qputenv("VIZIRAD_SYSDIR", home.filePath("sys").toUtf8());
        ResetContext();
        ResetMessageTable();
        Ctx().ViziradName = "PC";
        main = std::make_unique<TFMain>(fakes, nullptr);
        main->warning = [this](const QString& t) { warnings << t; };
        main->notice = [this](const QString& t) { warnings << t; };
        main->confirm = [this](const QString& t) {
            confirms << t;
            return confirmAnswer;
        };
        main->openFileDialog = [](const QString&) { return std::optional<QString>(); };
        main->AddMonitorNode(U("PC-Монитор"));
    }
    void TearDown() override
    {
        main.reset();
        qunsetenv("VIZIRAD_HOME");
        qunsetenv("VIZIRAD_SYSDIR");
        qputenv("XDG_RUNTIME_DIR", oldTmp);
        ResetContext();
    }
    TFController* Open(const QString& name) { return main->OpenController("/d/" + name + ".ctr", ""); }
    QStringList TabTexts() const
    {
        QStringList t;
        for (int i = 0; i < main->ListCtr->count(); ++i)
            t << main->ListCtr->tabText(i);
        return t;
    }
    QStringList ComboTexts() const
    {
        QStringList t;
        for (int i = 0; i < main->CtrCB->count(); ++i)
            t << main->CtrCB->itemText(i);
        return t;
    }
    QStringList NodeTexts() const
    {
        QStringList t;
        QStandardItem* root = main->MonitorNode();
        for (int i = 0; root && i < root->rowCount(); ++i)
            t << root->child(i)->text();
        return t;
    }
};

TEST_F(MainWindowTest, EachViewIsATabAComboItemAndATreeNode)
{
    TFController* b = Open("Bravo");
    TFController* a = Open("Alpha");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(main->ViewCount(), 2);
    EXPECT_EQ(main->View(0), b);
    EXPECT_EQ(main->CurrentView(), a);
    EXPECT_EQ(TabTexts(), (QStringList{"Bravo", "Alpha"}));
    EXPECT_EQ(main->ListCtr->currentIndex(), 1);
    EXPECT_EQ(ComboTexts(), (QStringList{"Alpha", "Bravo"})); // sorted by text
    EXPECT_EQ(NodeTexts(), (QStringList{"Bravo-State", "Alpha-State"}));
    QStandardItem* node = main->ViewNode(*a);
    ASSERT_TRUE(node);
    EXPECT_EQ(TreeNodeImage(*node), kTreeImageBlock);
    EXPECT_EQ(TreeNodeBlock(*node), a->Blocks[0]);
    EXPECT_TRUE(Ctx().ControllerListChanged);
    // Opened during start-up: no poll now, the timers run.
    EXPECT_TRUE(fakes.calls.contains("StartTimers Alpha"));
    EXPECT_FALSE(fakes.calls.contains("PollNow Alpha"));
}

TEST_F(MainWindowTest, ComboListsTheViewsAsASortOfAllTheirNamesDoes)
{
    // Opened in any order, equal names and names differing in case among
    // them, the combo holds the views where sorting the whole list puts
    // them, the same name in the order of opening.
    const QStringList names = {"Delta", "alpha", "Charlie", "Echo", "Bravo", "Alpha", "Delta", "bravo", "Alpha"};
    std::vector<TFController*> opened;
    for (const QString& name : names) {
        opened.push_back(main->OpenController("/d/" + name + ".ctr", QStringLiteral("/f%1").arg(opened.size())));
        ASSERT_TRUE(opened.back()) << name.toStdString();
    }
    QStandardItemModel sorted;
    for (size_t i = 0; i < opened.size(); ++i) {
        auto* item = new QStandardItem(opened[i]->DisplayName());
        item->setData(int(i));
        sorted.appendRow(item);
    }
    sorted.sort(0);
    ASSERT_EQ(main->CtrCB->count(), sorted.rowCount());
    for (int row = 0; row < sorted.rowCount(); ++row) {
        const TFController* want = opened[size_t(sorted.item(row)->data().toInt())];
        EXPECT_EQ(main->CtrCB->itemData(row).value<void*>(), static_cast<const void*>(want)) << row;
    }
}

// The tree view lays its rows out again after every insertion into the
// tree: a view's nodes go into the tree at once, however many there are.
TEST_F(MainWindowTest, AViewsNodesGoIntoTheTreeAtOnce)
{
    fakes.treeRows = {{"Few", 2}, {"Many", 40}};
    int insertions = 0;
    QObject::connect(main->TreeModel, &QStandardItemModel::rowsInserted,
                     [&insertions] { ++insertions; });
    TFController* few = Open("Few");
    const int fewInsertions = insertions;
    insertions = 0;
    TFController* many = Open("Many");
    ASSERT_TRUE(few && many);
    EXPECT_EQ(insertions, fewInsertions);

    EXPECT_EQ(NodeTexts(), (QStringList{"Few-Tree", "Many-Tree"}));
    QStandardItem* node = main->ViewNode(*many);
    ASSERT_TRUE(node);
    EXPECT_EQ(TreeNodeBlock(*node), many->Blocks[0]);
    ASSERT_EQ(node->rowCount(), 40);
    EXPECT_EQ(node->child(39)->text(), "Row 40");
    EXPECT_EQ(node->child(39)->model(), main->TreeModel);
    EXPECT_EQ(main->ViewNode(*few)->rowCount(), 2);
    EXPECT_EQ(TreeNodeImage(*node->child(0)), kTreeImageParam);
}

// Tab widths follow the texts and the font of the tab bar.
TEST(ControllerTabBarTest, TabWidthsFollowTextAndFont)
{
    ControllerTabBar bar;
    bar.setExpanding(false);
    bar.addTab("Alpha");
    bar.addTab("Bravo");
    const int shortWidth = bar.tabRect(0).width();
    bar.setTabText(0, "Alpha Bravo Charlie Delta");
    const int longWidth = bar.tabRect(0).width();
    EXPECT_GT(longWidth, shortWidth);

    QFont big = bar.font();
    big.setPixelSize(QFontInfo(big).pixelSize() * 3);
    bar.setFont(big);
    EXPECT_GT(bar.tabRect(0).width(), longWidth);
    bar.setTabText(0, "Alpha");
    EXPECT_GT(bar.tabRect(0).width(), shortWidth);
}

TEST_F(MainWindowTest, AViewOpenedWhileRunningIsPolledAtOnce)
{
    Ctx().ViziradState = kStateRunning;
    Open("Alpha");
    const int poll = int(fakes.calls.indexOf("PollNow Alpha"));
    ASSERT_GE(poll, 0);
    EXPECT_LT(poll, fakes.calls.indexOf("StartTimers Alpha"));
}

TEST_F(MainWindowTest, OneMoreThanTheLimitOpens)
{
    main->Sequence().settings.MaxControllers = 10;
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(Open(QStringLiteral("C%1").arg(i))) << i;
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(Open("C11"), nullptr);
    EXPECT_EQ(main->ViewCount(), 11);
    EXPECT_EQ(warnings, QStringList{U("Создано 10 контроллеров.Снижает производительность.")});
    EXPECT_FALSE(fakes.calls.contains("Create C11.ctr"));
}

TEST_F(MainWindowTest, FailuresOpenNothing)
{
    fakes.missing = {"gone.ctr"};
    fakes.throwing = {"bad.ctr"};
    EXPECT_EQ(Open("gone"), nullptr);
    EXPECT_TRUE(warnings.isEmpty()); // the factory reports its own failures
    EXPECT_EQ(Open("bad"), nullptr);
    EXPECT_EQ(warnings, QStringList{U("Файл описания /d/bad.ctr не найден")});
    EXPECT_EQ(main->ViewCount(), 0);
    EXPECT_EQ(main->ListCtr->count(), 0);
    EXPECT_EQ(main->CtrCB->count(), 0);
    EXPECT_TRUE(NodeTexts().isEmpty());
}

TEST_F(MainWindowTest, FindController)
{
    fakes.netNumbers = {{"A", 3}, {"B", 5}, {"A2", 5}};
    TFController* a = Open("A");
    TFController* b = Open("B");
    TFController* a2 = Open("A2");
    a2->Alias = "A"; // shown as "A" too
    struct Case {
        QString name;
        uint8_t net;
        TFController* found;
    };
    for (const Case& c : {Case{"A", 0, a}, Case{"A", 5, a2}, Case{"", 5, b}, Case{"", 0, nullptr},
                          Case{"a", 0, nullptr}, Case{"B", 3, nullptr}, Case{"C", 0, nullptr}}) {
        EXPECT_EQ(main->FindController(c.name, c.net), c.found) << c.name.toStdString() << int(c.net);
    }
}

TEST_F(MainWindowTest, SelectingThroughTabComboAndTree)
{
    TFController* a = Open("Alpha");
    TFController* b = Open("Bravo");
    a->DataDir = "/arch/";
    // The selected controller's node stays in the tree's sight (its
    // parents open), current, whichever way it was selected.
    const auto nodeInSight = [&](TFController* view) {
        const QModelIndex node = main->ViewNode(*view)->index();
        for (QModelIndex up = node.parent(); up.isValid(); up = up.parent())
            if (!main->TreeViewGraf->isExpanded(up))
                return false;
        return main->TreeViewGraf->currentIndex() == node;
    };
    main->TreeViewGraf->collapseAll();
    main->SelectController(a);
    EXPECT_EQ(main->CurrentView(), a);
    EXPECT_EQ(main->windowTitle(), "PC : /arch/Alpha");
    EXPECT_EQ(main->ListCtr->currentIndex(), 0);
    EXPECT_EQ(main->CtrCB->currentText(), "Alpha");
    EXPECT_TRUE(nodeInSight(a));

    main->ListCtr->setCurrentIndex(1);
    EXPECT_EQ(main->CurrentView(), b);
    EXPECT_TRUE(nodeInSight(b));
    main->CtrCB->setCurrentIndex(main->CtrCB->findText("Alpha"));
    EXPECT_EQ(main->CurrentView(), a);
    EXPECT_TRUE(nodeInSight(a));
    main->TreeViewGraf->setCurrentIndex(main->ViewNode(*b)->index());
    EXPECT_EQ(main->CurrentView(), b);
    EXPECT_EQ(main->TreePanel->windowTitle(), "Bravo");
    EXPECT_TRUE(nodeInSight(b)) << "the node clicked went out of sight";
}

TEST_F(MainWindowTest, ClosingAView)
{
    TFController* a = Open("Alpha");
    // The last view is never closed.
    main->CloseCurrentController();
    EXPECT_EQ(warnings, QStringList{U("Последний контроллер не удаляется")});
    EXPECT_EQ(main->ViewCount(), 1);

    Open("Bravo");
    TFController* c = Open("Charlie");
    main->SelectController(c);
    // No: nothing changes.
    confirmAnswer = false;
    main->CloseCurrentController();
    EXPECT_EQ(confirms, QStringList{U("Закрыть контроллер <Charlie> ?")});
    EXPECT_EQ(main->ViewCount(), 3);

    // Yes: the view goes everywhere, and the first tab is selected.
    confirmAnswer = true;
    Ctx().ControllerListChanged = false;
    main->CloseCurrentController();
    EXPECT_EQ(main->ViewCount(), 2);
    EXPECT_EQ(TabTexts(), (QStringList{"Alpha", "Bravo"}));
    EXPECT_EQ(ComboTexts(), (QStringList{"Alpha", "Bravo"}));
    EXPECT_EQ(NodeTexts(), (QStringList{"Alpha-State", "Bravo-State"}));
    EXPECT_EQ(main->CurrentView(), a);
    EXPECT_EQ(main->ListCtr->currentIndex(), 0);
    EXPECT_TRUE(Ctx().ControllerListChanged);
    ASSERT_EQ(fakes.destroyed.size(), 1u);
    EXPECT_EQ(fakes.destroyed[0], c);
}

TEST_F(MainWindowTest, UpdateAfterAPoll)
{
    TFController* a = Open("Alpha");
    main->YesName->setChecked(true);
    Ctx().LinkState = 11;
    main->UpdateView(*a);
    EXPECT_FALSE(main->YesName->isChecked());
    EXPECT_EQ(main->ListCtr->tabText(0), "Alpha ok");
    EXPECT_EQ(main->ViewNode(*a)->text(), "Alpha ok");
    EXPECT_EQ(TreeNodeImage(*main->ViewNode(*a)), 11);
}

TEST_F(MainWindowTest, WeatherStationOpensOnceWhenWeatherIsPublished)
{
    TFController* a = Open("Alpha");
    Ctx().ViziradState = kStateRunning;
    Ctx().WeatherPublished = true;
    fakes.missing = {U("Метео.ctr")};
    main->UpdateView(*a);
    main->UpdateView(*a);
    EXPECT_EQ(fakes.calls.count(U("Create Метео.ctr")), 1);
}

TEST_F(MainWindowTest, FailedControllersStayBelowTheViews)
{
    Open("Alpha");
    main->ShowFailed({"gone.ctr", "/srv", "", "Gone"});
    EXPECT_EQ(main->FailedNodeCount(), 1);
    TFController* b = Open("Bravo");
    EXPECT_EQ(NodeTexts().value(1), "Bravo-State");
    EXPECT_TRUE(NodeTexts().value(2).startsWith("Gone - "));
    EXPECT_EQ(main->ViewNode(*b)->text(), "Bravo-State");
}

// A whole run: start-up from the settings files, close, files written.
TEST_F(MainWindowTest, StartAndCloseWriteTheSettingsAndTheJournal)
{
    {
        IniFile ini(home.filePath("Vizirad.ini"));
        ini.WriteString("Servis", "ViziradName", "Farm");
        ini.WriteInteger("Controllers", "Active Ctr", 1);
        ini.WriteInteger("Controllers", "CountCtr", 3);
        ini.WriteString("Controllers", "Ctr0", "Alpha.ctr");
        ini.WriteString("Controllers", "Ctr0IP", "192.0.2.7:4001");
        ini.WriteString("Controllers", "Ctr1", "gone.ctr");
        ini.WriteString("Controllers", "Ctr1Alias", "Gone");
        ini.WriteString("Controllers", "Ctr2", "Bravo.ctr");
        ini.WriteString("Controllers", "Ctr2Alias", "South");
        ini.WriteString("FAlpha", "Key", "mine");
        ASSERT_TRUE(ini.Save());
    }
    fakes.missing = {"gone.ctr"};
    main = std::make_unique<TFMain>(fakes, nullptr);
    main->warning = [this](const QString& t) { warnings << t; };
    main->notice = [this](const QString& t) { warnings << t; };
    main->StartUp(0, {});

    EXPECT_EQ(main->ViewCount(), 2);
    EXPECT_TRUE(fakes.calls.contains("ReadIni Alpha mine"));
    EXPECT_EQ(main->View(0)->IPAddress, "192.0.2.7:4001");
    EXPECT_EQ(main->View(1)->DisplayName(), "South");
    EXPECT_EQ(main->ListCtr->tabText(1), "South");
    EXPECT_EQ(main->CurrentView(), main->View(1));
    EXPECT_EQ(main->FailedNodeCount(), 1);
    EXPECT_EQ(main->MonitorNode()->text(), U("Farm-Монитор"));
    EXPECT_EQ(Ctx().ViziradState.load(), kStateRunning);
    EXPECT_TRUE(main->MainStatus[0]->text().startsWith(U("Время старта")));
    // The controller that did not open, then the start.
    const Journal& journal = main->EventJournal();
    ASSERT_EQ(journal.rowCount(), 4);
    EXPECT_EQ(journal.Row(1).text, "Gone");
    EXPECT_EQ(journal.Row(2).text, U("Файл описания gone.ctr не найден"));
    EXPECT_EQ(journal.Row(4).text, U("Стартовал"));

    EXPECT_TRUE(main->close());
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadInteger("Controllers", "CountCtr", -1), 3);
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), "Alpha.ctr");
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0IP"), "192.0.2.7:4001");
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr1"), "Bravo.ctr");
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr1Alias"), "South");
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr2"), "gone.ctr");
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr2Alias"), "Gone");
    EXPECT_EQ(ini.ReadInteger("Controllers", "Active Ctr", -1), 1);
    EXPECT_EQ(ini.ReadString("FAlpha", "Key"), "saved");
    EXPECT_EQ(ini.ReadString("Servis", "ViziradName"), "Farm");
    EXPECT_TRUE(QFile::exists(home.filePath("Screen.ini")));
    EXPECT_EQ(main->ViewCount(), 0);

    // "Стартовал" and "Закрыт" reach the day's log file.
    QFile log(JournalFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = FromCp1251(log.readAll());
    EXPECT_TRUE(text.contains(U("Farm | Стартовал"))) << text.toStdString();
    EXPECT_TRUE(text.contains(U("Farm | Закрыт"))) << text.toStdString();
}

// Access levels are decoded with the code settings of "Vizirad.ini"; a
// level gained with a code is then watched on a timer.
TEST_F(MainWindowTest, AccessSettingsLoadBeforeTheLevels)
{
    ResetAccessState();
    const auto writeHours = [this](const QString& hours) {
        IniFile ini(home.filePath("Vizirad.ini"));
        ini.WriteString("Access", "CodeHours", hours);
        ASSERT_TRUE(ini.Save());
    };
    writeHours("7");
    EXPECT_FALSE(main->TimerAccess->isActive());
    main->LoadAccessLevels();
    EXPECT_EQ(CurrentAccessSettings().CodeHours, 7);
    EXPECT_TRUE(main->TimerAccess->isActive());

    // A damaged value keeps the settings in force and says why in the journal.
    const int rows = main->EventJournal().rowCount();
    writeHours("seven");
    main->LoadAccessLevels();
    EXPECT_EQ(CurrentAccessSettings().CodeHours, 7);
    EXPECT_GT(main->EventJournal().rowCount(), rows);
    ResetAccessState();
}

class AnsweringPrompts : public SetGridPrompts {
public:
    bool answer = false;
    QStringList questions;
    void AskYesNo(const void*, const QString& text, std::function<void(bool)> answered, const TFController*) override
    {
        questions << text;
        answered(answer);
    }
    void CloseQuestion(const void*) override {}
    void Error(const QString&, const TFController*) override {}
    void Speak(const QString&) override {}
};

// The block table editor learns every view that opens or closes, is asked
// before edits are dropped, shows blocks from the "Таблицы" menu and redraws
// after archive writes.
TEST_F(MainWindowTest, BlockEditorFollowsTheViews)
{
    TFSetGrid editor;
    AnsweringPrompts prompts;
    editor.SetPrompts(&prompts);
    const auto editorNodes = [&editor] {
        QStandardItem* root = editor.BlockTree().item(0);
        return root ? root->rowCount() : 0;
    };

    TFController* a = Open("Alpha");
    main->SetBlockEditor(&editor);
    EXPECT_EQ(main->BlockEditor(), &editor);
    EXPECT_EQ(editorNodes(), 1) << "a view open before the editor is added too";
    TFController* b = Open("Bravo");
    EXPECT_EQ(editorNodes(), 2);
    EXPECT_TRUE(BlockFileHooks().AfterSave);

    // Block 1 of a view with only its state block: the last block.
    main->SelectController(b);
    main->aBlControl->trigger();
    EXPECT_EQ(editor.View, b);
    EXPECT_EQ(editor.ShownBlock(), b->Blocks[0]);
    BlockFileHooks().AfterSave(*b->Blocks[0], true);

    // Unsaved edits: the editor asks, and No keeps the main window open.
    b->Blocks[0]->Modified = 1;
    EXPECT_FALSE(main->ConfirmDiscard());
    EXPECT_EQ(prompts.questions.size(), 1);
    // Yes drops them, and then nothing is asked.
    prompts.answer = true;
    EXPECT_FALSE(main->ConfirmDiscard());
    EXPECT_EQ(b->Blocks[0]->Modified, 0);
    EXPECT_TRUE(main->ConfirmDiscard());
    // Values another window left unsent in a block the editor does not show
    // (the manual panel's moves): asked about too, and dropped with Yes.
    FakeView elsewhere;
    TBlock& other = elsewhere.CreateBlock<DataBlock>();
    ASSERT_FALSE(other.Image().empty());
    TypedEdits(other).Record(other, [&] { other.Image()[0] ^= 0x01; });
    other.Modified = 1;
    prompts.answer = false;
    EXPECT_FALSE(main->ConfirmDiscard()) << "unsent values of a block not shown were left without a question";
    EXPECT_EQ(prompts.questions.size(), 3);
    EXPECT_FALSE(TypedEdits(other).Fields().empty());
    prompts.answer = true;
    EXPECT_FALSE(main->ConfirmDiscard());
    EXPECT_TRUE(TypedEdits(other).Fields().empty());
    EXPECT_EQ(other.Modified, 0);
    EXPECT_TRUE(main->ConfirmDiscard());

    // Closing a view whose block holds unsent edits asks about them as the
    // program's end does: No keeps the view and the edits, Yes closes. The
    // values another controller's block holds are neither asked about nor
    // dropped.
    TypedEdits(other).Record(other, [&] { other.Image()[0] ^= 0x01; });
    other.Modified = 1;
    b->Blocks[0]->Modified = 1;
    const int views = main->ViewCount();
    const size_t asked = prompts.questions.size();
    prompts.answer = false;
    main->CloseCurrentController();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.questions.size(), asked + 1) << "the unsent edits were not asked about";
    EXPECT_EQ(main->ViewCount(), views);
    EXPECT_EQ(b->Blocks[0]->Modified, 1);
    prompts.answer = true;
    // Closing the shown view: the editor lets go of it and of its nodes.
    main->CloseCurrentController();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.questions.size(), asked + 2);
    EXPECT_EQ(main->ViewCount(), views - 1);
    EXPECT_FALSE(TypedEdits(other).Fields().empty()) << "another controller's values were dropped";
    TypedEdits(other).Forget(&other);
    EXPECT_EQ(main->CurrentView(), a);
    EXPECT_EQ(editorNodes(), 1);
    EXPECT_EQ(editor.View, nullptr);
    EXPECT_EQ(editor.ShownBlock(), nullptr);

    // The blocks panel shows the editor's tree: controller Alpha, its block;
    // choosing the block there opens it in the editor.
    ASSERT_NE(main->BlocksTreeView, nullptr);
    ASSERT_EQ(main->BlocksTreeView->model(), &editor.BlockTree());
    QStandardItem* alpha = editor.BlockTree().item(0)->child(0);
    EXPECT_EQ(alpha->text(), "Alpha");
    ASSERT_EQ(alpha->rowCount(), 1);
    emit main->BlocksTreeView->clicked(alpha->child(0)->index());
    EXPECT_EQ(editor.ShownBlock(), a->Blocks[0]);

    main->Sost->trigger();
    EXPECT_EQ(editor.ShownBlock(), a->Blocks[0]);

    // The main window going detaches the editor and the archive hook.
    main.reset();
    EXPECT_EQ(editor.View, nullptr);
    EXPECT_FALSE(BlockFileHooks().AfterSave);
}

// The programs beside Vizirad, recorded.
class RecordingStarter : public CompanionStarter {
public:
    QStringList started, closed;
    bool WindowExists(const QString&) override { return false; }
    bool CaptionExists(const QString& c) override { return running.contains(c); }
    bool BringToFront(const QString&) override { return false; }
    bool PostClose(const QString& c) override
    {
        closed << c;
        return running.removeAll(c) > 0;
    }
    bool Start(const QString& program, const QStringList&) override
    {
        started << program;
        if (program == "Quorrel.exe")
            running << "Quorrel";
        return program != "Pantrix.exe";
    }
    QStringList running;
};

TEST_F(MainWindowTest, ServerSwitchesStartAndStopTheWebClient)
{
    RecordingStarter starter;
    main->SetCompanions(&starter, "/opt/vz/Vizirad");
    main->mnAudServerVZR->trigger();
    EXPECT_EQ(starter.started, QStringList{"Quorrel.exe"});
    EXPECT_EQ(main->MainStatus[3]->text(), Msg(488));
    EXPECT_EQ(Ctx().UploaderHandle.load(), 1);
    main->mnArchServerVZR->trigger();
    EXPECT_EQ(starter.started.size(), 1) << "no second client";
    main->mnAudServerVZR->trigger();
    main->mnArchServerVZR->trigger();
    EXPECT_EQ(starter.closed, QStringList{"Quorrel"});
    EXPECT_EQ(main->MainStatus[3]->text(), Msg(487));
    EXPECT_EQ(Ctx().UploaderHandle.load(), 0);

    // The video program that does not start says so.
    main->aVideo->trigger();
    EXPECT_EQ(warnings, QStringList{"Need programm Pantrix.exe"});
}

TEST_F(MainWindowTest, SitePositionAndSunTimes)
{
    std::optional<QString> answer;
    QStringList prompts;
    main->inputBox = [&](const QString& caption, const QString& prompt, const QString&) {
        prompts << caption + "|" + prompt;
        return answer;
    };
    Site() = SiteSettings{};
    ComputeSunRiseSet();
    const double rise = SunRise();

    answer = "20";
    main->mnWidth->trigger();
    EXPECT_EQ(prompts.last(), Msg(107) + "|" + Msg(108));
    EXPECT_DOUBLE_EQ(Site().Latitude, 20);
    EXPECT_DOUBLE_EQ(SunRise(), rise) << "latitude alone does not recompute";

    answer = "3";
    main->mnMeteoTime->trigger();
    EXPECT_EQ(Site().TimeZone, 3);
    EXPECT_NE(SunRise(), rise);

    // A cancelled box and an answer that is no number change nothing.
    answer = std::nullopt;
    main->mnLong->trigger();
    answer = "east";
    main->mnLong->trigger();
    EXPECT_DOUBLE_EQ(Site().Longitude, SiteSettings{}.Longitude);

    // What the operator entered is written at close.
    ViziradSettings settings;
    main->CollectSettings(settings);
    EXPECT_DOUBLE_EQ(settings.Breadth, 20);
    Site() = SiteSettings{};
}

TEST_F(MainWindowTest, OnlyWebAddressesAreOpened)
{
    QStringList opened;
    main->openUrl = [&](const QString& url) {
        opened << url;
        return true;
    };
    struct Case {
        const char* address;
        const char* opens;  // nullptr: refused with a warning
    };
    const Case cases[] = {
        {"https://example.test/forecast", "https://example.test/forecast"},
        {"http://example.test", "http://example.test"},
        {"www.example.test", "http://www.example.test"},
        {"file:///etc/passwd", nullptr},
        {"file:/home/user/run.desktop", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"ftp://example.test/x", nullptr},
        {"javascript:alert(1)", nullptr},
        {"smb://host/share", nullptr},
        {"http://", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        warnings.clear();
        // The site address as the language file gives it, through the menu.
        SetMsg(20, QString::fromUtf8(c.address));
        main->pmSt->trigger();
        if (c.opens) {
            EXPECT_EQ(opened, QStringList{QString::fromUtf8(c.opens)});
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(' ').toStdString();
        } else {
            EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings.last().endsWith(QString::fromUtf8(c.address))) << warnings.last().toStdString();
        }
    }
    // The forecast address from the settings goes through the same check.
    opened.clear();
    EXPECT_FALSE(main->OpenWebAddress("file:///etc/shadow"));
    EXPECT_TRUE(opened.isEmpty());
    ResetMessageTable();
}

// A command that opens a page opens it or says why: no address, or no
// program on the desktop to open it ("Прогноз погоды" on a desktop
// without a browser).
TEST_F(MainWindowTest, APageThatDoesNotOpenIsSaidWhy)
{
    struct Case {
        const char* name;
        QAction* TFMain::*command;
        const char* address; // the site's, from the language file; nullptr: the forecast's own
        bool handler;        // the desktop has a program for it
        const char* said;    // nullptr: opened, nothing said
    };
    const Case cases[] = {
        {"forecast, no browser", &TFMain::aForecast, nullptr, false, "нет программы для просмотра веб-страниц"},
        {"forecast, a browser", &TFMain::aForecast, nullptr, true, nullptr},
        {"site, no browser", &TFMain::pmSt, "https://example.test", false, "нет программы для просмотра веб-страниц"},
        {"site, no address", &TFMain::pmSt, "", true, "не задан"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        int asked = 0;
        main->openUrl = [&](const QString&) {
            ++asked;
            return c.handler;
        };
        if (c.address)
            SetMsg(20, QString::fromUtf8(c.address));
        (main.get()->*c.command)->trigger();
        if (!c.said) {
            EXPECT_EQ(asked, 1);
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.front().contains(QString::fromUtf8(c.said))) << warnings.front().toStdString();
    }
    ResetMessageTable();
}

TEST_F(MainWindowTest, StateTextOfADayWithoutRecordsOpensAnEmptyReport)
{
    Open("Alpha");
    QStringList reports;
    main->Commands.ShowReport = [&](const QString& file) { reports << file; };
    main->SostTxt->trigger();
    EXPECT_EQ(reports, QStringList{QString()});
}

TEST_F(MainWindowTest, CurrentLanguageIsNoChange)
{
    main->show();
    main->ChangeLangClick(LanguageIndex());
    EXPECT_TRUE(main->isVisible());
    main->hide();
}

TEST_F(MainWindowTest, DropFolderIsScannedOnlyWithNetManagement)
{
    TFController* a = Open("Alpha");
    ASSERT_TRUE(QDir().mkpath(DataFolderPath() + "Change"));
    const QString drop = DataFolderPath() + "Change/Alpha.B0";
    // A file of the wrong size, which a scan uses up whatever the link
    // does: no link runs here to take a write, and a file whose write is not
    // taken stays for the next scan.
    QFile f(drop);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(a->Blocks[0]->DataSize) + 1, 'x'));
    f.close();
    main->ScanChangeFolder();
    EXPECT_TRUE(QFile::exists(drop));
    main->mnNetManagement->setChecked(true);
    EXPECT_TRUE(main->TimerNet->isActive());
    main->ScanChangeFolder();
    EXPECT_FALSE(QFile::exists(drop));
    main->mnNetManagement->setChecked(false);
    EXPECT_FALSE(main->TimerNet->isActive());
}

} // namespace
} // namespace vz
