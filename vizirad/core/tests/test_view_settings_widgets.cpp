// Saved views on a real view window: what is recorded per control class,
// what a load restores or creates, the "Сохранять виды" switch, damaged
// files, value labels, the pop-up menu of the bound controls, drops, skins,
// and the whole save and load of a view's settings.
#include "vizirad/core/archive.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/tests/test_factory_support.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "platform/grid/grid_model.h"
#include "platform/paths/paths.h"

#include <QApplication>
#include <QDropEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace vz::testing {
namespace {

// A view with a state block of 10 rows in 2 columns and some controls.
class Panelled : public TFPicCtr {
public:
    // The order counts here. Setup gets the finished Id and creates the blocks first, then the
    // controls get their names and tags, and editing is installed last, when those controls exist.
    Panelled()
    {
        CtrName = "Теплица 1";
        // The character 'E' has code 69, the number that returns in this type's file names: the
        // "69.aud" rule file and the "*.T69" filter of the save dialog.
        Id.Type = 'E';
        // Called from the constructor body, the virtual call reaches Panelled's own override
        // below, so both blocks exist before the first control is made.
        Setup(Id);
        // A tag holds column * 100000 + parameter. 200001 is column 2, parameter 1, a live value;
        // 100000 is column 1 with parameter 0, a plain caption that the user may rename.
        value = Make<QLabel>("T1", 200001);
        value->setText("?");
        plain = Make<QLabel>("Caption", 100000);
        plain->setText("Подпись");
        panel = Make<TFPanel>("Panel1", 100001);
        bevel = new QFrame(this);
        bevel->setObjectName("Bevel1");
        SetTag(bevel, 100002);
        gauge = Make<TGauge>("Gauge1", 100003);
        tool = new QToolButton(TBPoliv);
        tool->setObjectName("TBZone");
        tool->setText("Зона");
        SetTag(tool, 200000);
        TBPoliv->addWidget(tool);
        flow = Make<TFBox>("Flow1", 112000); // kind 12: not recorded
        InstallViewEditing(*this);
    }
    void Setup(const TControllerId& id) override
    {
        TFPicCtr::Setup(id);
        CreateBlock<SampleBlock>([](TBlock& b) {
            static const ParamSeed rows[] = {
                {.Name = "Температура", .Format = 9, .Unit = "°C", .Index = 0},
                {.Name = "Влажность", .Format = 4, .Index = 2},
                {.Name = "Ветер", .Format = 4, .Index = 3},
                {.Name = "Р4", .Format = 4, .Index = 4},
                {.Name = "Р5", .Format = 4, .Index = 5},
                {.Name = "Р6", .Format = 4, .Index = 6},
                {.Name = "Р7", .Format = 4, .Index = 7},
            };
            b.ParamCount = 7;
            b.ColCount = 2;
            // Two columns of 8 bytes fill the 16 bytes of DataSize, so column 2 starts at byte 8.
            // Tests that poke Image()[8 + n] rely on this, with n being the Index of a parameter
            // row above.
            b.ColStride = 8;
            b.DataSize = 16;
            b.ShortName = "Сост";
            b.Caption = "Состояние";
            b.UseParams(SharedParams(rows));
        });
        // Created after the state block, which the tests reach as Blocks[0]; swapping the two
        // calls would point them at this one. Its address is kept, so the tests can check what a
        // load puts into its image.
        AuditBlock = &CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 1;
            b.DataSize = 16;
            b.ShortName = "Аудит";
            b.Caption = "Правило";
            b.Flags = 0x41;
            b.UseParams(SharedParams(kRuleRows));
            b.ParamDefCount = 1;
        });
    }

    template <class W>
    W* Make(const char* name, int32_t tag)
    {
        // The view is the Qt parent and so deletes the control; callers must not. W needs a
        // constructor that takes the parent widget.
        auto* w = new W(this);
        w->setObjectName(QString::fromUtf8(name));
        SetTag(w, tag);
        return w;
    }

    // Plain pointers to children that the view owns. They are not cleared when a child is deleted
    // early: after the Hide menu item removes the value label, this pointer dangles.
    QLabel* value;
    QLabel* plain;
    TFPanel* panel;
    QFrame* bevel;
    TGauge* gauge;
    QToolButton* tool;
    TFBox* flow;
};

// Answers the edit dialogs without showing them. A test sets the reply beforehand; a reply left
// unset comes back as an empty optional or an empty file name. Each request is also written to
// asked, so a test can check what the user would have been shown.
class FakeDialogs : public ViewEditDialogs {
public:
    std::optional<int32_t> color;
    std::optional<QFont> font;
    std::optional<QString> text;
    QString saveAs;
    QString openFile;
    QStringList asked;

    std::optional<int32_t> ChooseColor(QWidget*, int32_t) override
    {
        asked << "color";
        return color;
    }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override
    {
        asked << "font";
        return font;
    }
    std::optional<QString> InputText(QWidget*, const QString& caption, const QString& prompt,
                                     const QString& now) override
    {
        // Caption, prompt and present text are joined with "|" into one entry, which lets a test
        // compare the whole request with a single string.
        asked << caption + "|" + prompt + "|" + now;
        return text;
    }
    QString SaveFileName(QWidget*, const QString& proposed, const QString& filter) override
    {
        asked << "save " + proposed + " " + filter;
        return saveAs;
    }
    QString OpenFileName(QWidget*, const QString& folder, const QString& filter) override
    {
        asked << "open " + folder + " " + filter;
        return openFile;
    }
};

class SavedViews : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        // The saving of views is switched on for the whole fixture; a test of the switch turns it
        // off itself.
        Ctx().Switches.mnSaveView = true;
        SetEditDialogs(&dialogs);
    }
    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture, so it has to be taken back
        // before the fixture is destroyed.
        SetEditDialogs(nullptr);
        FolderTest::TearDown();
    }
    // Dereferences the result unchecked, so the view needs a name and type for which ViewFileName
    // gives a path. Views with equal name and type share one path, which is how a second Panelled
    // finds what the first one saved.
    QString ViewFile(const TFController& v) { return *ViewFileName(v, v.CtrName); }

    FakeDialogs dialogs;
    RecordingViewHost host;
    // Declared after host on purpose: members are destroyed in reverse order, so the host is
    // uninstalled while it still exists.
    ScopedViewHost hostInstalled{host};
};

// Returns the first record of that name, or null when there is none. The pointer leads into the
// vector and is good until the vector changes or goes.
const TViewRecord* Find(const std::vector<TViewRecord>& rs, const QString& name)
{
    for (const TViewRecord& r : rs)
        if (r.Name == name)
            return &r;
    return nullptr;
}

TEST_F(SavedViews, RecordsPerControlClass)
{
    Panelled v;
    v.move(30, 40);
    v.resize(700, 500);
    v.value->move(100, 50);
    QFont f("Arial");
    f.setPointSize(11);
    f.setBold(true);
    f.setUnderline(true);
    v.value->setFont(f);
    // Filling its own background is what makes a label opaque. The record then carries
    // kOpaqueTagMark on top of the tag, and the palette's Window colour in Color.
    v.plain->setAutoFillBackground(true);
    QPalette pal = v.plain->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(0x00FFFF));
    v.plain->setPalette(pal);
    v.panel->SetColor(0x123456);
    v.panel->setGeometry(5, 6, 70, 30);
    v.bevel->setGeometry(1, 2, 80, 4);
    v.gauge->hide();

    const auto rs = ViewRecords(v);
    ASSERT_FALSE(rs.empty());
    // The first record describes the view window itself; the records of its controls are looked up
    // by name.
    EXPECT_EQ(rs[0].Top, 40);
    EXPECT_EQ(rs[0].Left, 30);
    EXPECT_EQ(rs[0].Height, 500);
    EXPECT_EQ(rs[0].Width, 700);

    const TViewRecord* value = Find(rs, "T1");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Tag, 200001) << "transparent: no mark";
    EXPECT_EQ(value->Top, 50);
    EXPECT_EQ(value->Left, 100);
    // For a value label the size fields are reused: Text holds the font family, Height the point
    // size and Width the style bits. Here that gives "Arial", 11 and bold with underline, so such
    // a record has no room for a label's caption or size.
    EXPECT_EQ(value->Text, "Arial") << "a value label keeps its font name";
    EXPECT_EQ(value->Height, 11);
    EXPECT_EQ(value->Width, kStyleBold | kStyleUnderline);

    const TViewRecord* plain = Find(rs, "Caption");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Text, "Подпись");
    EXPECT_EQ(plain->Tag, 100000 + kOpaqueTagMark);
    EXPECT_EQ(plain->Color, 0x00FFFF);

    const TViewRecord* panel = Find(rs, "Panel1");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Color, 0x123456);
    EXPECT_EQ(panel->Height, 30);
    EXPECT_EQ(panel->Width, 70);
    EXPECT_EQ(Find(rs, "Bevel1")->Width, 80);
    EXPECT_EQ(Find(rs, "Gauge1")->Visible, 0);
    EXPECT_EQ(Find(rs, "TBZone")->Text, "Зона");
    EXPECT_FALSE(Find(rs, "Flow1")) << "flow strips are not recorded";
    EXPECT_FALSE(Find(rs, "TBHoum")) << "tool buttons without a column digit are not";
}

TEST_F(SavedViews, LoadRestoresCreatesAndSkips)
{
    Panelled saved;
    saved.value->move(100, 50);
    QFont f("Arial");
    f.setItalic(true);
    saved.value->setFont(f);
    saved.plain->setText("Север");
    saved.plain->setAutoFillBackground(true);
    QPalette pal = saved.plain->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(0x00FFFF));
    saved.plain->setPalette(pal);
    saved.panel->setGeometry(5, 6, 70, 30);
    saved.panel->SetColor(0x00FF00);
    saved.bevel->setGeometry(1, 2, 80, 4);
    saved.tool->setText("Восток");
    std::vector<TViewRecord> rs = ViewRecords(saved);
    // A value label this view lacks, and a hidden one that is skipped.
    TViewRecord extra;
    extra.Name = "L27";
    extra.Tag = 200007;
    extra.Visible = 1;
    extra.Top = 9;
    extra.Left = 8;
    extra.Text = "Arial";
    rs.push_back(extra);
    // The record is reused with its tag and position, so L28 differs from L27 in name and
    // visibility alone.
    extra.Name = "L28";
    extra.Visible = 0;
    rs.push_back(extra);
    // The file is written under the path of the saved view. The second view below has the same
    // name and type and therefore reads this very file.
    ASSERT_TRUE(WriteViewFile(ViewFile(saved), rs));

    Panelled v;
    ASSERT_TRUE(LoadView(v, ViewFile(v)));
    EXPECT_EQ(v.value->pos(), QPoint(100, 50));
    EXPECT_EQ(v.value->font().family(), "Arial");
    EXPECT_TRUE(v.value->font().italic());
    EXPECT_EQ(v.value->text(), "?") << "a value label's caption stays live";
    EXPECT_EQ(v.plain->text(), "Север");
    EXPECT_TRUE(v.plain->autoFillBackground());
    EXPECT_EQ(BgrFromColor(v.plain->palette().color(QPalette::Window)), 0x00FFFF);
    // The opaque mark has been taken off again, so the tag is once more a plain column and
    // parameter.
    EXPECT_EQ(TagOf(v.plain), 100000);
    EXPECT_EQ(v.panel->geometry(), QRect(5, 6, 70, 30));
    EXPECT_EQ(v.panel->Color(), 0x00FF00);
    EXPECT_EQ(v.bevel->width(), 80);
    EXPECT_EQ(v.tool->text(), "Восток");

    auto* made = qobject_cast<QLabel*>(FindComponentByName(&v, "L27"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->text(), "new");
    // The size is the one AddValueLabel also gives a new label, and "new" stands as its text until
    // a refresh supplies the value.
    EXPECT_EQ(made->size(), QSize(21, 13));
    EXPECT_EQ(made->pos(), QPoint(8, 9));
    EXPECT_EQ(TagOf(made), 200007);
    EXPECT_FALSE(FindComponentByName(&v, "L28"));
    // The next refresh fills it.
    v.Blocks[0]->SetValid(true);
    // Column 2 starts at byte 8 and parameter 7 has Index 7, so byte 15 is the cell that tag
    // 200007 shows.
    v.Blocks[0]->Image()[8 + 7] = 33;
    v.RefreshControls();
    EXPECT_EQ(made->text(), "33");
}

TEST_F(SavedViews, SwitchOffWritesAndReadsNothing)
{
    Ctx().Switches.mnSaveView = false;
    Panelled v;
    const QString file = ViewFile(v);
    // With the switch off, saving counts as success although no file appears. The menu item and
    // the whole settings save below behave alike: the settings go through, the layout is left out.
    EXPECT_TRUE(SaveView(v, file));
    EXPECT_FALSE(FileExists(file));
    dialogs.saveAs = Path("picked.T69");
    RunLabelMenuItem(v, nullptr, LabelMenuItem::SaveView);
    EXPECT_FALSE(FileExists(Path("picked.T69")));
    QString name;
    ASSERT_TRUE(SaveViewSettings(v, name));
    EXPECT_FALSE(FileExists(file));

    Ctx().Switches.mnSaveView = true;
    ASSERT_TRUE(SaveViewSettings(v, name));
    EXPECT_TRUE(FileExists(file));
    // Moves the label away from its saved place, so that a load which did read the file would
    // show.
    v.value->move(1, 1);
    Ctx().Switches.mnSaveView = false;
    EXPECT_TRUE(LoadView(v, file));
    EXPECT_EQ(v.value->pos(), QPoint(1, 1));
}

TEST_F(SavedViews, DamagedFileChangesNothing)
{
    Panelled v;
    v.value->move(3, 4);
    const QString file = ViewFile(v);
    ForceDirectories(ExtractFilePath(file));
    // The content is 181 bytes, five more than two pieces of 88, so it does not divide evenly. The
    // load must report failure, leave the label at 3, 4 and name the file in the journal.
    WriteAll(file, QByteArray(88 * 2 + 5, '\x01'));
    QString why;
    EXPECT_FALSE(LoadView(v, file, &why));
    EXPECT_EQ(v.value->pos(), QPoint(3, 4));
    ASSERT_FALSE(Journal().isEmpty());
    EXPECT_TRUE(Journal().back().contains(file));
    EXPECT_TRUE(LoadView(v, Path("нет.T69"))) << "a missing file changes nothing";
}

TEST_F(SavedViews, ValueLabelsGetUniqueNames)
{
    Panelled v;
    // The arguments after the view are column, parameter, top and left: 40 and 30 become x 30, y
    // 40. Column 2 and parameter 7 give both the name L27 and the tag 200007.
    QLabel* a = AddValueLabel(v, 2, 7, 40, 30);
    EXPECT_EQ(a->objectName(), "L27");
    EXPECT_EQ(TagOf(a), 200007);
    EXPECT_EQ(a->geometry(), QRect(30, 40, 21, 13));
    EXPECT_FALSE(a->autoFillBackground());
    EXPECT_FALSE(a->toolTip().isEmpty()) << "bound: the hint names the cell";
    EXPECT_EQ(a->contextMenuPolicy(), Qt::CustomContextMenu);
    // The same cell may be shown twice. The second label gets the suffix "_2", since saved records
    // are matched to controls by name and a repeated name would be ambiguous.
    QLabel* b = AddValueLabel(v, 2, 7, 60, 30);
    EXPECT_EQ(b->objectName(), "L27_2");
    EXPECT_EQ(FindComponentByName(&v, "L27"), a);
    EXPECT_EQ(FindComponentByName(&v, ""), nullptr);
}

TEST_F(SavedViews, MenuItemsFollowTheControl)
{
    Panelled v;
    auto* staticText = v.Make<TStaticText>("ST1", 0);
    QLabel* nameLabel = v.Make<QLabel>("N1", 100000);
    // Parented to the panel rather than to the view, unlike what Make builds, to cover a label one
    // level deeper.
    QWidget* onPanel = new QLabel(v.panel);
    onPanel->setObjectName("OnPanel");
    SetTag(onPanel, 100004);

    struct Case {
        QWidget* control;
        LabelMenuState m;
    };
    // Two rules stand out. Renaming is offered for captions with parameter 0 and for the tool
    // button, but not for a live value; hiding is offered for the value label and the gauge. Flags
    // left out keep the defaults of LabelMenuState.
    const Case cases[] = {
        {v.value, {.Chart = true, .ChColor = true, .ChFont = true, .OutName = true, .Transp = true, .TranspChecked = true, .Hide = true}},
        {nameLabel, {.Chart = true, .ChColor = true, .ChFont = true, .ChangeName = true, .OutName = true, .Transp = true, .TranspChecked = true}},
        {staticText, {.ChColor = true, .ChFont = true}},
        {v.tool, {.Chart = true, .ChColor = true, .ChangeName = true}},
        {v.gauge, {.Chart = true, .ChColor = true, .Hide = true}},
        {onPanel, {.Chart = true, .ChColor = true, .ChFont = true, .OutName = true, .Transp = true, .TranspChecked = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        const LabelMenuState m = LabelMenuFor(v, c.control);
        EXPECT_EQ(m.Chart, c.m.Chart);
        EXPECT_EQ(m.ChColor, c.m.ChColor);
        EXPECT_EQ(m.ChFont, c.m.ChFont);
        EXPECT_EQ(m.ChangeName, c.m.ChangeName);
        EXPECT_EQ(m.OutName, c.m.OutName);
        EXPECT_EQ(m.Transp, c.m.Transp);
        EXPECT_EQ(m.TranspChecked, c.m.TranspChecked);
        EXPECT_EQ(m.Hide, c.m.Hide);
    }
    // The actions are found by object name among the children of the menu, so renaming one breaks
    // this check even if its caption stays.
    for (const char* name : {"pmChColor", "pmChFont", "pmChangeName", "pmOutName", "pmTransp", "pmHide",
                             "pmOpenAll", "pmAutoLoadView", "pmSaveView", "pmLoadView"})
        EXPECT_TRUE(v.PMSetLabels->findChild<QAction*>(name)) << name;
}

TEST_F(SavedViews, MenuItemsAct)
{
    Panelled v;
    v.Blocks[0]->SetValid(true);
    // The two bytes are read high byte first: 0x012C is 300, which with two decimals is 3.00. The
    // label later prints it as "3".
    v.Blocks[0]->Image()[8] = 0x01;
    v.Blocks[0]->Image()[9] = 0x2C; // 3.00 in column 2

    dialogs.color = 0x00FFFF;
    RunLabelMenuItem(v, v.gauge, LabelMenuItem::ChColor);
    EXPECT_EQ(v.gauge->ForeColor(), 0x00FFFF);
    RunLabelMenuItem(v, v.panel, LabelMenuItem::ChColor);
    EXPECT_EQ(v.panel->Color(), 0x00FFFF);

    dialogs.font = QFont("Courier", 14);
    RunLabelMenuItem(v, v.value, LabelMenuItem::ChFont);
    EXPECT_EQ(v.value->font().family(), "Courier");

    dialogs.text = "Новое имя";
    RunLabelMenuItem(v, v.plain, LabelMenuItem::ChangeName);
    EXPECT_EQ(v.plain->text(), "Новое имя");
    EXPECT_EQ(dialogs.asked.last(), "Смена имени|Введите новое имя|Подпись");
    // The scripted answer is still set, so an unchanged "?" shows that the item itself is refused
    // for a live value.
    RunLabelMenuItem(v, v.value, LabelMenuItem::ChangeName); // not for a value label
    EXPECT_EQ(v.value->text(), "?");

    // The item is a toggle kept in the object name: an "x" in front means the name is shown with
    // the value, as in "Температура=3 °C". A second run takes the "x" off again.
    RunLabelMenuItem(v, v.value, LabelMenuItem::OutName);
    EXPECT_EQ(v.value->objectName(), "xT1");
    EXPECT_EQ(v.value->text(), "Температура=3 °C");
    RunLabelMenuItem(v, v.value, LabelMenuItem::OutName);
    EXPECT_EQ(v.value->objectName(), "T1");

    RunLabelMenuItem(v, v.value, LabelMenuItem::Transp);
    EXPECT_TRUE(v.value->autoFillBackground());
    RunLabelMenuItem(v, v.value, LabelMenuItem::Transp);
    EXPECT_FALSE(v.value->autoFillBackground());

    v.gauge->hide();
    v.panel->hide();
    RunLabelMenuItem(v, nullptr, LabelMenuItem::OpenAll);
    // isHidden reports an explicit hide of the widget itself. isVisible would also need its window
    // to be shown, and this test does not show the view.
    EXPECT_FALSE(v.gauge->isHidden());
    EXPECT_FALSE(v.panel->isHidden());

    // Hide deletes a value label instead of just hiding it, so a QPointer is needed to see it go.
    // The view's own value pointer must not be used after this.
    QPointer<QLabel> gone = v.value;
    RunLabelMenuItem(v, v.value, LabelMenuItem::Hide);
    EXPECT_TRUE(gone.isNull());

    dialogs.saveAs = Path("picked.T69");
    RunLabelMenuItem(v, nullptr, LabelMenuItem::SaveView);
    EXPECT_TRUE(dialogs.asked.last().startsWith("save " + ViewFile(v) + " Виды  (*.T69)"));
    EXPECT_TRUE(FileExists(Path("picked.T69")));
    // Moved after the save, so the load has something to undo.
    v.panel->move(77, 77);
    dialogs.openFile = Path("picked.T69");
    RunLabelMenuItem(v, nullptr, LabelMenuItem::LoadView);
    EXPECT_NE(v.panel->pos(), QPoint(77, 77));
}

TEST_F(SavedViews, DropsMoveControlsAndMakeValueLabels)
{
    Panelled v;
    v.resize(600, 400);
    // Sends the enter and the drop at the same point, as Qt would in a real drag, and tells
    // whether the drop was accepted. It deletes the mime data, so each call needs a fresh object.
    auto drop = [&](QMimeData* mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &dropped);
        const bool accepted = dropped.isAccepted();
        delete mime;
        return accepted;
    };

    // A cell of a grid: column = grid column - 1, parameter = grid row - 1.
    GridModel grid;
    grid.SetSize(4, 8);
    // Grid column 3 and row 6 become column 2 and parameter 5, hence L25. The new label lands 16
    // pixels below the drop point: y 80 becomes 96.
    EXPECT_TRUE(drop(MakeGridCellMime(grid, 3, 6), QPoint(120, 80)));
    QLabel* fromGrid = qobject_cast<QLabel*>(FindComponentByName(&v, "L25"));
    ASSERT_TRUE(fromGrid);
    EXPECT_EQ(fromGrid->pos(), QPoint(120, 96));

    // A node of a block tree: column in the low 16 bits, parameter above.
    QStandardItemModel tree;
    auto* node = new QStandardItem("Ветер");
    // Column 1 sits in the low half and parameter 3 in the high half, which makes the label L13.
    node->setData(QVariant::fromValue(uint(1 | (3u << 16))), kTreeDataRole);
    tree.appendRow(node);
    EXPECT_TRUE(drop(tree.mimeData({tree.index(0, 0)}), QPoint(10, 10)));
    EXPECT_TRUE(FindComponentByName(&v, "L13"));
    // A node whose data has no parameter part is refused.
    node->setData(QVariant::fromValue(uint(5)), kTreeDataRole);
    EXPECT_FALSE(drop(tree.mimeData({tree.index(0, 0)}), QPoint(10, 10)));
    EXPECT_FALSE(FindComponentByName(&v, "L50"));

    // One of the view's own labels moves, keeping where it was grabbed.
    v.plain->move(50, 50);
    auto* own = new QMimeData;
    own->setData("application/x-vizirad-control", "Caption");
    // Enter and drop share one point, so the label stays where it was.
    EXPECT_TRUE(drop(own, QPoint(55, 52)));
    EXPECT_EQ(v.plain->pos(), QPoint(50, 50));
    auto* again = new QMimeData;
    again->setData("application/x-vizirad-control", "Caption");
    // The enter event fixes the grab offset: 55, 52 on a label at 50, 50 is 5, 2. Dropped at 205,
    // 152 the label therefore goes to 200, 150. This needs two different points, which the helper
    // above cannot send.
    QDragEnterEvent enter(QPoint(55, 52), Qt::MoveAction, again, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &enter);
    QDropEvent dropped(QPointF(205, 152), Qt::MoveAction, again, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &dropped);
    delete again;
    EXPECT_EQ(v.plain->pos(), QPoint(200, 150));

    // A gauge is not a drop source.
    auto* gauge = new QMimeData;
    gauge->setData("application/x-vizirad-control", "Gauge1");
    EXPECT_FALSE(drop(gauge, QPoint(5, 5)));
}

TEST_F(SavedViews, SkinsFromTheSkinsFolder)
{
    ForceDirectories(ExeDir() + "Skins");
    // The pictures differ in size, 4 by 3 against 5 by 5, so the size of the loaded pixmap tells
    // which file was taken.
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(ExeDir() + "Skins/Фон.png", "PNG"));
    QImage blue(5, 5, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(ExeDir() + "Skins/Схема.bmp", "BMP"));

    QLabel image;
    EXPECT_TRUE(LoadSkin(&image, "Фон.png"));
    EXPECT_EQ(image.pixmap().size(), QSize(4, 3));
    EXPECT_TRUE(LoadSkin(&image, "Схема.jpg")) << "falls back to .bmp";
    EXPECT_EQ(image.pixmap().size(), QSize(5, 5));
    EXPECT_FALSE(LoadSkin(&image, "Нет.jpg"));
    // The path leads to a picture that exists, yet it is refused: a skin is asked for by bare file
    // name, and a name that climbs out of the folder does not load.
    EXPECT_FALSE(LoadSkin(&image, "../Skins/Фон.png"));
    EXPECT_EQ(image.pixmap().size(), QSize(5, 5)) << "unchanged";

    // Without a picture of the user's, a view of a known kind shows ours;
    // the user's picture goes over it.
    struct Own {
        const char* name;
        const char* picture;
    };
    for (const Own& o : {Own{"Climat37.jpg", ":/skins/greenhouse.svg"},
                         Own{"Mixer714.jpg", ":/skins/mixer.svg"},
                         Own{"BoilerRoomIPC.jpg", ":/skins/boiler.svg"},
                         Own{"DesinfPic.jpg", ":/skins/disinfector.svg"}, Own{"Drain736.jpg", ":/skins/drain.svg"},
                         Own{"Kelvor.jpg", ":/skins/sapflow.svg"}, Own{"Meteo.jpg", ""}}) {
        EXPECT_EQ(OwnSkin(o.name), QString::fromLatin1(o.picture)) << o.name;
        // A fresh label for each name, because a failed load keeps the earlier picture and would
        // hide a miss.
        QLabel own;
        EXPECT_EQ(LoadSkin(&own, o.name), *o.picture != 0) << o.name;
        EXPECT_EQ(own.pixmap().isNull(), *o.picture == 0) << o.name;
        // A plan of the site is the site's picture or none, never ours.
        QLabel plan;
        EXPECT_FALSE(LoadSiteSkin(&plan, o.name)) << o.name;
        EXPECT_TRUE(plan.pixmap().isNull()) << o.name;
    }
    // Now the user has a file of this name, so it wins over the built-in picture, and
    // LoadSiteSkin, which refused the name above, accepts it.
    ASSERT_TRUE(red.save(ExeDir() + "Skins/Climat37.jpg", "JPG"));
    EXPECT_TRUE(LoadSkin(&image, "Climat37.jpg"));
    EXPECT_EQ(image.pixmap().size(), QSize(4, 3));
    QLabel plan;
    EXPECT_TRUE(LoadSiteSkin(&plan, "Climat37.jpg"));
    EXPECT_EQ(plan.pixmap().size(), QSize(4, 3));
    EXPECT_TRUE(LoadSiteSkin(&plan, "Схема.jpg")) << "falls back to .bmp";
    EXPECT_EQ(plan.pixmap().size(), QSize(5, 5));
    EXPECT_FALSE(LoadSiteSkin(&plan, "../Skins/Фон.png"));
}

// Pixels of the label drawn offscreen that differ from its empty look.
int DrawnPixels(TFPicLabel& label)
{
    const QImage shown = label.grab().toImage();
    TFPicLabel empty;
    // Both labels need the same size, since the loop reads the same coordinates from both images,
    // and the same transparency, or the background itself would count as drawn.
    empty.resize(label.size());
    empty.SetTransparent(label.Transparent());
    const QImage bare = empty.grab().toImage();
    int n = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            n += shown.pixel(x, y) != bare.pixel(x, y);
    return n;
}

TEST_F(SavedViews, PictureLabelsDrawOurPicturesOrTheUsers)
{
    // Every picture is there at the sizes the views use.
    for (int i = 0; i < kPicCount; ++i)
        for (QSize size : {QSize(24, 24), QSize(32, 32)}) {
            const QPixmap p = LoadViewPicture(i, size);
            ASSERT_FALSE(p.isNull()) << ViewPictureName(i).toStdString();
            EXPECT_EQ(p.size(), size);
        }
    // Valid numbers run from 0 to kPicCount - 1; one past the end and a negative number give a
    // null pixmap.
    EXPECT_TRUE(LoadViewPicture(kPicCount, QSize(32, 32)).isNull());
    EXPECT_TRUE(LoadViewPicture(-1, QSize(32, 32)).isNull());

    // A label draws its picture; a switching one its "on" picture while the
    // value is above 0 (the image list holds the pair side by side).
    QWidget host;
    TImageList* pictures = MakeViewPictures(&host, QSize(32, 32));
    ASSERT_EQ(pictures->Count(), int(kPicCount));
    auto* pump = new TFPicLabel(&host);
    pump->resize(32, 32);
    // A label without a picture must count 0, which shows that the measure does not pick up
    // anything of its own.
    EXPECT_EQ(DrawnPixels(*pump), 0);
    ShowViewPicture(pump, pictures, kPicPumpOff, true);
    EXPECT_EQ(pump->ImageIndex(), kPicPumpOff);
    EXPECT_EQ(pump->HotImageIndex(), kPicPumpOn);
    // The label has 32 * 32 = 1024 pixels; more than 100 changed ones mean a real picture and not
    // a stray edge.
    EXPECT_GT(DrawnPixels(*pump), 100);
    const QImage off = pump->grab().toImage();
    pump->SetImageIndex(pump->HotImageIndex());
    EXPECT_NE(pump->grab().toImage(), off);
    auto* sun = new TFPicLabel(&host);
    sun->resize(32, 32);
    ShowViewPicture(sun, pictures, kPicSun, false);
    EXPECT_EQ(sun->HotImageIndex(), -1) << "a picture that does not switch";
    EXPECT_GT(DrawnPixels(*sun), 100);

    // The user's picture from "Skins" goes over ours, scaled to the list.
    ForceDirectories(ExeDir() + "Skins");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(ExeDir() + "Skins/PumpOn.png", "PNG"));
    const QImage users = LoadViewPicture(kPicPumpOn, QSize(32, 32)).toImage();
    ASSERT_EQ(users.size(), QSize(32, 32));
    EXPECT_EQ(QColor(users.pixel(16, 16)), QColor(Qt::red));
    // The user's file replaces the one picture it is named after; the other half of the pair stays
    // built in.
    EXPECT_NE(QColor(LoadViewPicture(kPicPumpOff, QSize(32, 32)).toImage().pixel(16, 16)),
              QColor(Qt::red));
}

TEST_F(SavedViews, WholeSaveAndLoadOfAView)
{
    Panelled v;
    v.PollPeriod = 20;
    v.value->move(11, 12);
    QString name;
    ASSERT_TRUE(SaveViewSettings(v, name));
    EXPECT_EQ(name, DataFolderPath() + "Теплица 1.ctr");
    EXPECT_TRUE(FileExists(ViewFile(v)));
    EXPECT_EQ(host.WebEventTexts(), QStringList{"Выключение;82;82;"});

    // A rule file for the type is the start of a rule block's archive: a
    // header and one record of 16 bytes.
    QByteArray rules("\x00\x00\x00\x00\x45\x10\x00", 7);
    const double time = kNow - 1;
    // The time is appended as the raw 8 bytes of the double, then the record. With the header the
    // file has 7 + 8 + 16 = 31 bytes, and the 16 match the DataSize of the rule block.
    rules += QByteArray(reinterpret_cast<const char*>(&time), 8) + QByteArray(16, '\x07');
    WriteAll(ExeDir() + "69.aud", rules);
    Panelled back;
    const QString archive = ArchiveFileName(*back.AuditBlock, kNow);
    EXPECT_TRUE(LoadViewSettings(back, name));
    EXPECT_EQ(back.PollPeriod, 20);
    EXPECT_EQ(back.value->pos(), QPoint(11, 12));
    // Loading copied the rule file into the archive byte for byte, and the block then took its
    // image from the record, whose bytes are all 7.
    EXPECT_EQ(ReadAll(archive), rules);
    EXPECT_EQ(back.AuditBlock->Image()[3], 7) << "the view shows the last archived record";
    EXPECT_EQ(host.WebEventTexts().back(), "Старт;81;81;");

    // A file view queues nothing.
    Panelled remote;
    // A DataDir of its own makes this a file view. The events recorded so far are cleared, so
    // anything left in the list would come from this load.
    remote.DataDir = home.path() + "/";
    host.webEvents.clear();
    EXPECT_TRUE(LoadViewSettings(remote, name));
    EXPECT_TRUE(host.webEvents.empty());
}

// A view of another folder of the same controller takes the operator's
// layout but never writes over it: the live view's file stays as it was,
// whichever closes last.
TEST_F(SavedViews, AFileViewLeavesTheLiveViewsLayoutAlone)
{
    Panelled live;
    live.value->move(31, 32);
    QString name;
    ASSERT_TRUE(SaveViewSettings(live, name));
    // The bytes are kept rather than the parsed layout, so that any rewrite with other content
    // shows at the end.
    const QByteArray layout = ReadAll(ViewFile(live));
    ASSERT_FALSE(layout.isEmpty());

    Panelled fileView;
    fileView.DataDir = home.path() + "/copy/";
    ASSERT_TRUE(ForceDirectories(fileView.DataDir));
    ASSERT_TRUE(QFile::copy(name, fileView.DataDir + "Теплица 1.ctr"));
    EXPECT_TRUE(LoadViewSettings(fileView, fileView.DataDir + "Теплица 1.ctr"));
    EXPECT_EQ(fileView.value->pos(), QPoint(31, 32)) << "the file view shows the saved layout";
    // Gives the file view a different layout; without the move an overwrite would write the same
    // position and pass unnoticed.
    fileView.value->move(77, 78);
    QString fileName;
    ASSERT_TRUE(SaveViewSettings(fileView, fileName));
    EXPECT_EQ(fileName, fileView.DataDir + "Теплица 1.ctr");
    EXPECT_EQ(ReadAll(ViewFile(live)), layout);
}

// The view's own SaveSettings and LoadSettings take the whole path: the
// saved view and the upload events travel with the settings.
TEST_F(SavedViews, ViewMethodsSaveAndLoadTheWholeView)
{
    Panelled v;
    // The calls go through the base class, as from code that knows just TFPicCtr, and must still
    // save and load the whole view.
    TFPicCtr& asBase = v;
    v.PollPeriod = 25;
    v.value->move(21, 22);
    // Started so that the stop can be seen: SaveSettings has to leave the timer inactive.
    v.ValueTimer->start();
    QString name;
    asBase.SaveSettings(name);
    EXPECT_FALSE(v.ValueTimer->isActive());
    EXPECT_EQ(name, DataFolderPath() + "Теплица 1.ctr");
    EXPECT_TRUE(FileExists(ViewFile(v)));
    EXPECT_EQ(host.WebEventTexts(), QStringList{"Выключение;82;82;"});

    Panelled back;
    TFPicCtr& backBase = back;
    EXPECT_TRUE(backBase.LoadSettings(name));
    EXPECT_EQ(back.PollPeriod, 25);
    EXPECT_EQ(back.value->pos(), QPoint(21, 22));
    EXPECT_EQ(host.WebEventTexts().back(), "Старт;81;81;");
}

} // namespace
} // namespace vz::testing
