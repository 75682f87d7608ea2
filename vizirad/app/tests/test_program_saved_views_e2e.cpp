// The operator's arrangement of a view in the running program: value labels
// dropped from the block table editor onto a view whose controls sit in a
// scroll area, saved views read back at their place (also those written
// before the view had a scroll area), and which views keep their layout
// when the program closes.
#include "vizirad/app/tests/program_harness.h"

#include "platform/grid/grid_view.h"
#include "vizirad/main/settings.h"
#include "vizirad/views/plant/mixer_views.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>

namespace vz {
namespace {

// The state block's row 28 of the 714 mixer (its computed proportions),
// column 1: the value label a drop of that cell makes is named "L128".
constexpr int kRow = 28;
const char kLabel[] = "L128";

class SavedViewsProgram : public testsupport::ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (HasFatalFailure())
            return;
        ForceDirectories(ExeDir() + MessageFolderName(6));
    }

    static void SaveViews(IniFile& ini) { ini.WriteInteger("Servis", "SaveViews", 1); }

    // The mixer 714 named `name`, listed for the start.
    void AddMixer(const QString& name) { ASSERT_TRUE(AddController(22, 1, name, testsupport::SetUpIrrigation714)); }

    // The saved-view file of the mixer named `name`.
    static QString ViewFile(const QString& name) { return ExeDir() + MessageFolderName(6) + "/" + name + ".T22"; }

    static std::optional<TViewRecord> Record(const QString& file, const QString& name)
    {
        const auto records = ReadViewFile(file);
        if (!records)
            return std::nullopt;
        for (const TViewRecord& r : *records)
            if (r.Name == name)
                return r;
        return std::nullopt;
    }

    // The view shown smaller than it is laid out for: its controls scroll,
    // from the top unless `keepScroll`.
    static QScrollArea* ShowScrolling(TFPicCtr& view, bool keepScroll = false)
    {
        view.resize(700, 450);
        view.show();
        QCoreApplication::processEvents();
        auto* area = view.findChild<QScrollArea*>("SBContent");
        if (area && !keepScroll)
            area->verticalScrollBar()->setValue(0);
        return area;
    }

    // The operator drags the cell of state row kRow, column 1, from the block
    // table editor's grid and drops it on the view at `at`.
    bool DropStateCell(TFPicCtr& view, QPoint at)
    {
        TFSetGrid& editor = program->Editor();
        if (!editor.ShowBlock(view.Blocks[0]))
            return false;
        QAbstractItemModel* cells = editor.GridData().model();
        std::unique_ptr<QMimeData> mime(cells->mimeData({cells->index(kRow, 1)}));
        if (!mime)
            return false;
        // Qt hands a drag to the widget under the mouse that takes drops:
        // the view, in its own coordinates.
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        return drop.isAccepted();
    }
};

// A dropped value label lies on the picture: it scrolls with it, and the
// program's next start puts it back where it was.
TEST_F(SavedViewsProgram, ADroppedValueLabelScrollsWithThePictureAndComesBack)
{
    AddMixer("Mix");
    Start(SaveViews);
    auto* view = dynamic_cast<TFMixerBase*>(View(0));
    ASSERT_TRUE(view);
    QScrollArea* area = ShowScrolling(*view);
    ASSERT_TRUE(area);
    QScrollBar* down = area->verticalScrollBar();
    ASSERT_GE(down->maximum(), 120) << "the view does not scroll";

    const QPoint at(60, 250);
    ASSERT_TRUE(DropStateCell(*view, at));
    auto* label = qobject_cast<QLabel*>(FindComponentByName(view, kLabel));
    ASSERT_TRUE(label);
    // The drop rectangle lies 16 pixels below the mouse.
    const QPoint placed = at + QPoint(0, 16);
    EXPECT_EQ(label->mapTo(view, QPoint()), placed);
    EXPECT_EQ(label->parentWidget(), view->Content());

    const QPoint picture = view->ImageIrrig->mapTo(view, QPoint());
    down->setValue(120);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->ImageIrrig->mapTo(view, QPoint()), picture - QPoint(0, 120));
    EXPECT_EQ(label->mapTo(view, QPoint()), placed - QPoint(0, 120)) << "the label stayed while the picture scrolled";

    // Closed while scrolled: the file keeps the place on the form.
    ASSERT_TRUE(Main().close());
    const std::optional<TViewRecord> saved = Record(ViewFile("Mix"), kLabel);
    ASSERT_TRUE(saved) << "no saved view of the label";
    EXPECT_EQ(QPoint(saved->Left, saved->Top), placed);

    EXPECT_EQ(Record(ViewFile("Mix"), QString())->Tag, 120) << "the scroll position";

    // The next start shows the view scrolled as it was left, the label on
    // its place of the picture.
    Restart();
    auto* again = dynamic_cast<TFMixerBase*>(View(0));
    ASSERT_TRUE(again);
    QScrollArea* areaAgain = ShowScrolling(*again, true);
    ASSERT_TRUE(areaAgain);
    EXPECT_EQ(areaAgain->verticalScrollBar()->value(), 120);
    auto* back = qobject_cast<QLabel*>(FindComponentByName(again, kLabel));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parentWidget(), again->Content());
    areaAgain->verticalScrollBar()->setValue(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(back->mapTo(again, QPoint()), placed - QPoint(0, 50));
    areaAgain->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(back->mapTo(again, QPoint()), placed);
}

// A saved view written before the view's controls moved into a scroll area
// counts from the view's top: its labels come back at that place, on the
// picture, and the file written at close says the same; so in every view
// whose controls moved into a scroll area: the 714 mixer, a disinfector and
// the heat point.
struct ScrollingView {
    const char* what;
    uint8_t type;
};

const ScrollingView kScrollingViews[] = {{"mixer714", 22}, {"desinf", 94}, {"heatPoint", 93}};

class SavedBeforeScrollArea : public SavedViewsProgram, public ::testing::WithParamInterface<ScrollingView> {};

TEST_P(SavedBeforeScrollArea, LoadsInPlace)
{
    const ScrollingView& v = GetParam();
    if (v.type == 22)
        AddMixer("Mix");
    else
        ASSERT_TRUE(AddController(v.type, 1, "Mix"));
    TViewRecord form;
    form.Left = 30;
    form.Top = 40;
    form.Width = 700;
    form.Height = 450;
    TViewRecord label;
    label.Name = kLabel;
    label.Visible = 1;
    label.Tag = EncodeTagColumn(1) + kRow;
    label.Left = 40;
    label.Top = 300;
    label.Height = 9;
    label.Text = QApplication::font().family();
    const QString file = ExeDir() + MessageFolderName(6) + QStringLiteral("/Mix.T%1").arg(int(v.type), 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(WriteViewFile(file, {form, label}));

    Start(SaveViews);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(ShowScrolling(*view)) << v.what << " has no scroll area";
    auto* loaded = qobject_cast<QLabel*>(FindComponentByName(view, kLabel));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->parentWidget(), view->Content()) << "the label does not scroll with the picture";
    EXPECT_EQ(loaded->mapTo(view, QPoint()), QPoint(40, 300)) << "shifted from its place";

    ASSERT_TRUE(Main().close());
    const std::optional<TViewRecord> saved = Record(file, kLabel);
    ASSERT_TRUE(saved);
    EXPECT_EQ(QPoint(saved->Left, saved->Top), QPoint(40, 300));
}

INSTANTIATE_TEST_SUITE_P(Views, SavedBeforeScrollArea, ::testing::ValuesIn(kScrollingViews),
                         [](const auto& info) { return std::string(info.param.what); });

// Views that show no controller live keep the layout the operator gave
// them: a remote view fed through the mail program (its own name), and
// every view of a viewer copy.
struct KeptLayout {
    const char* what;
    const char* name;       // the controller's name
    const char* dataFolder; // as listed; "" for none
    int viewerCopy;
};

const KeptLayout kKeptLayouts[] = {
    {"remote_view", "[Mon]Mix", "[Mon]192.0.2.7", 0},
    {"viewer_copy", "Mix", "", 1},
};

class SavedLayoutAtClose : public SavedViewsProgram, public ::testing::WithParamInterface<KeptLayout> {};

TEST_P(SavedLayoutAtClose, KeepsTheArrangedLayout)
{
    const KeptLayout& k = GetParam();
    AddMixer(QString::fromUtf8(k.name));
    WriteSettings([&k](IniFile& ini) {
        SaveViews(ini);
        ini.WriteString("Controllers", "DataCtr0", QString::fromUtf8(k.dataFolder));
    });
    if (k.viewerCopy != 0) {
        ASSERT_TRUE(QFile::copy(home.filePath("Vizirad.ini"), SettingsFilePath(k.viewerCopy)));
    }
    program->Start(k.viewerCopy, {});
    program->Main().show();
    ASSERT_EQ(Ctx().ViewerCopy.load(), k.viewerCopy);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->DataDir.isEmpty()) << "a view of no live controller";
    ASSERT_TRUE(ShowScrolling(*view));
    ASSERT_TRUE(DropStateCell(*view, QPoint(80, 200)));

    ASSERT_TRUE(Main().close());
    const std::optional<TViewRecord> saved = Record(ViewFile(QString::fromUtf8(k.name)), kLabel);
    ASSERT_TRUE(saved) << "the layout was not saved";
    EXPECT_EQ(QPoint(saved->Left, saved->Top), QPoint(80, 216));
}

INSTANTIATE_TEST_SUITE_P(Views, SavedLayoutAtClose, ::testing::ValuesIn(kKeptLayouts),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace vz
