// Every view family as an operator opens it: added through the
// new-controller dialog against the simulator, named by its family, polled,
// and shown at its own size and at the base form's size: its form must be
// readable without a person checking it (view_render_check.h says what is
// checked).
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/new_controller_operator.h"
#include "vizirad/app/tests/view_render_check.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/demo_parts.h"
#include "vizirad/core/window_stack.h"

#include "vizirad/main/new_controller.h"
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QScrollBar>
#include <QSpinBox>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace vz {
namespace {

// One controller of each view family; the climate views with their zone bars.
using Family = ViewFamily;
constexpr const auto& kFamilies = kViewFamilies;

// Grids whose columns are the plant's units (the heat point's groups and
// boilers): at the family's own size each of them shows whole, not behind
// the grid's edge or its scroll bar.
const struct {
    const char* family;
    const char* grid;
} kUnitsInSight[] = {
    {"boiler", "StringGridGroupView"},
    {"boiler", "StringGridBoilerView"},
};

// The columns of `grid` not wholly in its viewport, scrolled to its start.
QStringList ColumnsOutOfSight(QTableView& grid)
{
    QStringList out;
    grid.horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QAbstractItemModel* m = grid.model();
    for (int col = 0; m && col < m->columnCount(); ++col) {
        if (grid.isColumnHidden(col) || grid.columnWidth(col) <= 0)
            continue;
        const QRect column(grid.columnViewportPosition(col), 0, grid.columnWidth(col), 1);
        if (!grid.viewport()->rect().contains(column))
            out << QStringLiteral("%1 (%2 px from %3 of %4)")
                       .arg(m->headerData(col, Qt::Horizontal).toString().isEmpty()
                                ? m->index(0, col).data().toString()
                                : m->headerData(col, Qt::Horizontal).toString())
                       .arg(column.width())
                       .arg(column.left())
                       .arg(grid.viewport()->width());
    }
    return out;
}

// What does not read on every page an operator can open of `view` as it is
// now, a line each, pictures saved under `stem`.
QString PagesUnreadable(TFPicCtr& view, const QString& stem)
{
    QString all;
    auto check = [&](const QString& picture) {
        testsupport::SaveViewPicture(view, picture);
        std::vector<QString> unreadable;
        for (const QString& fault : testsupport::CheckViewForm(view, &unreadable))
            all += picture + QStringLiteral(": ") + fault + QLatin1Char('\n');
        for (const QString& fault : unreadable)
            all += picture + QStringLiteral(": ") + fault + QLatin1Char('\n');
    };
    check(stem);
    for (QTabWidget* pages : view.findChildren<QTabWidget*>()) {
        if (!pages->isVisibleTo(&view))
            continue;
        const int shown = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            if (i == shown || !pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            QCoreApplication::processEvents();
            check(stem + QLatin1Char('_') + pages->widget(i)->objectName());
        }
        pages->setCurrentIndex(shown);
    }
    return all;
}

// The program started with one controller of a family added through the
// new-controller dialog.
class DialogAddedRun : public testsupport::ProgramRun {
protected:
    // A controller of the family at network number 1, its identity in
    // block 1 as the new-controller dialog reads it.
    ctlsim::Controller& Serve(const Family& f, QString* address)
    {
        ctlsim::Controller& c = sim.controller(1);
        const uint16_t port = sim.serveTcp(1);
        EXPECT_GT(port, 0);
        *address = QStringLiteral("127.0.0.1:%1").arg(port);
        std::vector<uint8_t> identity(ctlsim::kDefaultBlockSize, 0);
        identity[0] = f.id1;
        identity[1] = f.id2;
        identity[3] = f.zones;
        identity[4] = f.type;
        c.setBlock(1, identity);
        return c;
    }

    // Starts the program with nothing listed, so that start-up asks for a
    // new controller, and adds the family's controller through the dialog
    // as the operator does: the view it opened, else nullptr with the
    // dialog's failure reported.
    TFPicCtr* AddThroughDialog(const Family& f)
    {
        QString address;
        served_ = &Serve(f, &address);
        answered_ = std::make_unique<testsupport::NewControllerOperator>(1, address);
        Start();
        if (Main().ViewCount() != 1) {
            ADD_FAILURE() << "views open: " << Main().ViewCount() << "; " << answered_->failure.toStdString();
            return nullptr;
        }
        return View(0);
    }
    ctlsim::Controller* served_ = nullptr;
    std::unique_ptr<testsupport::NewControllerOperator> answered_;
};

class ProgramViews : public DialogAddedRun, public ::testing::WithParamInterface<Family> {};

TEST_P(ProgramViews, NewControllerOpensReadable)
{
    const Family f = GetParam();
    TFPicCtr* view = AddThroughDialog(f);
    ASSERT_TRUE(view);
    ctlsim::Controller& c = *served_;
    const testsupport::NewControllerOperator& answered = *answered_;

    // The dialog named the type by its family.
    const int row = FindModel(f.type);
    ASSERT_GT(row, 0) << "type " << int(f.type) << " is not in the model list";
    EXPECT_TRUE(answered.models.contains(ModelName(row)));
    EXPECT_EQ(answered.proposed, ModelName(row) + " 1");
    EXPECT_FALSE(answered.proposed.contains(Msg(464)));
    EXPECT_EQ(view->CtrName, answered.proposed);
    // The identity bytes' captions: each says what its byte counts, once.
    EXPECT_EQ(answered.captions.size(), 4);
    EXPECT_EQ(QSet<QString>(answered.captions.begin(), answered.captions.end()).size(), 4)
        << answered.captions.join(", ").toStdString();
    EXPECT_EQ(view->Id.Type, f.type);
    // The family's own size, not the base form's.
    const QSize own = view->size();
    EXPECT_NE(own, QSize(657, 369)) << f.name;

    WaitServed(c, 2, 5000);
    QCoreApplication::processEvents();
    view->RefreshControls();
    QCoreApplication::processEvents();

    // Every page an operator can open, as the view shows it, at the
    // family's size and at the base form's size.
    QString all;
    for (const QSize size : {own, QSize(657, 369)}) {
        view->resize(size);
        QCoreApplication::processEvents();
        const QString stem = QStringLiteral("%1_%2x%3").arg(QLatin1String(f.name)).arg(size.width()).arg(size.height());
        all += PagesUnreadable(*view, stem);
        if (size != own)
            continue;
        for (const auto& units : kUnitsInSight) {
            if (std::string(units.family) != f.name)
                continue;
            auto* grid = view->findChild<QTableView*>(QLatin1String(units.grid));
            ASSERT_TRUE(grid) << units.grid;
            const QStringList out = ColumnsOutOfSight(*grid);
            EXPECT_TRUE(out.isEmpty()) << f.name << " " << units.grid << " at " << own.width() << "x"
                                       << own.height() << ": " << out.join(u'\n').toStdString();
        }
    }
    EXPECT_TRUE(all.isEmpty()) << f.name << ":\n" << all.toStdString();
}

// Rows a controller's configuration turns off leave nothing of theirs on
// the view, and the rows left are laid out afresh, whatever rows it turns
// on again later and whether the view is in sight when it arrives: read
// through the link from the simulator, each configuration is judged on
// every page at the family's size and at the base form's size.
class ProgramRowsOff : public ProgramViews {};

// The families whose view shows rows that hang on a flag of the
// configuration (the 37's and the 714's rows go by their sensors' wiring).
const Family kConfiguredFamilies[] = {kFamilies[2], kFamilies[3], kFamilies[4]};

TEST_P(ProgramRowsOff, RowsTurnedOffLeaveAReadableView)
{
    const Family f = GetParam();
    ASSERT_TRUE(QString::fromLatin1(f.name).startsWith(QStringLiteral("climat8")));
    FixedClock clock(Clock::Date() + 12.0 / 24);
    ScopedClock use(clock);
    TFPicCtr* view = AddThroughDialog(f);
    ctlsim::Controller& c = *served_;
    ASSERT_TRUE(view && view->Blocks[0] && view->ConfigBlock && view->ConfigBlock != view->Blocks[0]);
    TBlock& state = *view->Blocks[0];
    TBlock& config = *view->ConfigBlock;
    const QSize own = view->size();
    // A poll of the state a second later, done once the view shows what it
    // read: its caption then carries the time of the read. The state's own
    // time is no sign of it: the answer to a write the view sends back after
    // an earlier read stamps it too, and shows nothing.
    const auto poll = [&] {
        clock.Set(clock.Now() + 1.0 / 86400);
        const QString read = QStringLiteral(" <%1> ").arg(TimeToStr(clock.Now()));
        view->ValueTimerTimer();
        return testsupport::WaitUntil([&] { return view->windowTitle().contains(read); }, testsupport::CaseLeftMs());
    };
    // The configuration is read with the other blocks at the poll after
    // the state's first record.
    ASSERT_TRUE(poll());
    ASSERT_TRUE(poll());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return config.IsValid(); }, testsupport::CaseLeftMs()));

    // The value labels bound to rows that the configuration may turn off,
    // and how many of them show.
    const auto shownConfigured = [&] {
        int shown = 0;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            const int32_t tag = TagOf(label);
            const TParamDef* def = tag > 0 ? state.ParamDef(view->TagParam(tag)) : nullptr;
            if (def && def->Cfg > 0 && !label->isHidden())
                ++shown;
        }
        return shown;
    };
    const struct {
        const char* what;
        std::function<bool(int16_t cfg)> on; // by the configuration row
        bool away;                           // the view hidden while it arrives
    } steps[] = {
        {"every row on", [](int16_t) { return true; }, false},
        {"every second flag off", [](int16_t cfg) { return cfg % 2 != 0; }, false},
        {"every row off", [](int16_t) { return false; }, false},
        {"every row on again", [](int16_t) { return true; }, false},
        {"every second flag off out of sight", [](int16_t cfg) { return cfg % 2 != 0; }, true},
        {"every row on out of sight", [](int16_t) { return true; }, true},
    };
    int shownWhenOn = -1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The configuration the controller holds from now on: the image as
        // read, with each flag of the state's rows set, given to the
        // simulator; the view's own image stays as it was read.
        const std::vector<uint8_t> read(config.Image().begin(), config.Image().end());
        for (int32_t param = 1; param <= state.ParamCount; ++param)
            if (const TParamDef* def = state.ParamDef(param); def && def->Cfg > 0)
                for (int col = 1; col <= state.ColCount; ++col)
                    demo::SetRowConfigured(state, col, param, step.on(def->Cfg));
        const std::vector<uint8_t> held(config.Image().begin(), config.Image().end());
        std::copy(read.begin(), read.end(), config.Image().begin());
        c.setBlock(config.Index, held);
        if (step.away) {
            view->hide();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !WindowStack::Instance().InSight(view); }, 10000));
        }
        // The configuration read again (as with a new archive file, or the
        // operator's read of the block), then the state polled.
        config.ReadFromController(nullptr);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return std::equal(held.begin(), held.end(), config.Image().begin(), config.Image().end()); },
            testsupport::CaseLeftMs()));
        ASSERT_TRUE(poll());
        if (step.away) {
            view->show();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return WindowStack::Instance().InSight(view); }, 10000));
        }
        QCoreApplication::processEvents();
        const int shown = shownConfigured();
        if (step.on(1) && step.on(2))
            shownWhenOn = shown;
        else
            EXPECT_LT(shown, shownWhenOn) << "the configuration turned no row of the view off";
        QString all;
        for (const QSize size : {own, QSize(657, 369)}) {
            view->resize(size);
            QCoreApplication::processEvents();
            all += PagesUnreadable(*view, QStringLiteral("%1_rows_%2_%3x%4")
                                              .arg(QLatin1String(f.name))
                                              .arg(int(&step - steps))
                                              .arg(size.width())
                                              .arg(size.height()));
        }
        view->resize(own);
        QCoreApplication::processEvents();
        EXPECT_TRUE(all.isEmpty()) << f.name << ":\n" << all.toStdString();
    }
}

// A controller added through the dialog reads its state before its
// configuration, which a view reads with its other blocks at the poll after
// the state's archive begins a new file (its first record, or a new day).
// Some rows of its state table read the same
// bytes (the water unit's three set points on one word; a climate zone's
// regulator rows on the air's set point) and only the configuration says
// which of them the controller has: none shows before it is read, neither
// in a grid nor on the picture; once it is read, only those it names.
struct SharedBytes {
    const char* family;
    const char* grid;            // the view's grid of the state rows, if any
    std::vector<int32_t> rows;   // state rows on the shared bytes
    const char* caption;         // what each row's name begins with
};

const SharedBytes kSharedBytes[] = {
    {"water", "GridWater", {20, 21, 22}, "Держать"},
    {"climat863", nullptr, {126, 128}, "Измерено для регулятора"},
    {"climat852U", nullptr, {145, 147}, "Измерено для регулятора"},
};

class ProgramSharedBytes : public DialogAddedRun, public ::testing::WithParamInterface<SharedBytes> {};

TEST_P(ProgramSharedBytes, RowsShowOnlyOnceTheConfigurationSaysWhich)
{
    const SharedBytes& t = GetParam();
    const ViewFamily* family = nullptr;
    for (const ViewFamily& f : kFamilies)
        if (std::string(f.name) == t.family)
            family = &f;
    ASSERT_TRUE(family);
    FixedClock clock(Clock::Date() + 12.0 / 24);
    ScopedClock use(clock);
    ASSERT_TRUE(AddThroughDialog(*family));
    ctlsim::Controller& c = *served_;

    const auto check = [&](bool configured) {
        TFPicCtr* view = View(0);
        ASSERT_TRUE(view && view->Blocks[0] && view->ConfigBlock);
        TBlock& state = *view->Blocks[0];
        ASSERT_TRUE(testsupport::WaitUntil([&] { return state.IsValid(); }, testsupport::CaseLeftMs()));
        // The first state read starts the state's archive, so the poll after
        // it reads the configuration: the rows are looked at before it, at
        // once, and after it once two more exchanges have come.
        if (configured) {
            // The view's next ticks, given now rather than a poll period
            // apart: the configuration comes at the latest with the poll
            // after the new day's first record.
            const int from = c.served();
            view->ValueTimerTimer();
            if (!testsupport::WaitUntil([&] { return view->ConfigBlock->IsValid(); }, 15000))
                view->ValueTimerTimer();
            ASSERT_TRUE(
                testsupport::WaitUntil([&] { return view->ConfigBlock->IsValid(); }, testsupport::CaseLeftMs()));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return c.served() >= from + 2; }, testsupport::CaseLeftMs()));
        }
        view->RefreshView();
        view->RefreshControls();
        QCoreApplication::processEvents();
        // The rows are judged against the configuration as it stands now.
        ASSERT_EQ(view->ConfigBlock->IsValid(), configured);
        GridModel* grid = nullptr;
        if (t.grid) {
            grid = view->findChild<GridModel*>(QLatin1String(t.grid));
            ASSERT_TRUE(grid);
        }
        for (const int32_t row : t.rows) {
            const TParamDef* def = state.ParamDef(row);
            ASSERT_TRUE(def && def->Cfg > 0 && def->Index == state.ParamDef(t.rows[0])->Index);
            ASSERT_TRUE(def->Name.startsWith(QString::fromUtf8(t.caption))) << def->Name.toStdString();
            SCOPED_TRACE(def->Name.toStdString() + (configured ? ", configured" : ", before"));
            for (int32_t col = 1; col <= state.ColCount; ++col) {
                // Once read, the configuration's own flag of the row decides.
                const bool named = configured && state.TBlock::ParamState(col, row) != 2;
                EXPECT_EQ(state.ParamState(col, row) != 2, named) << "column " << col;
                if (!named) {
                    QString text;
                    state.Value(kModeFormat, col, row, text);
                    EXPECT_EQ(Cells().CellState, 2) << "column " << col << ": " << text.toStdString();
                }
            }
            if (grid) {
                EXPECT_EQ(grid->RowHidden(row + 1), !(configured && state.TBlock::ParamState(1, row) != 2));
            }
            for (QWidget* w : view->findChildren<QWidget*>()) {
                const int32_t tag = TagOf(w);
                if (tag > 0 && view->TagParam(tag) == row) {
                    const int32_t col = std::max(view->TagColumn(tag), 1);
                    const bool named = configured && state.TBlock::ParamState(col, row) != 2;
                    EXPECT_EQ(!w->isHidden(), named) << w->objectName().toStdString();
                }
            }
        }
    };
    check(false);
    // The configuration is read (at the latest with the next day's first
    // record): the generated memory names some of the rows.
    clock.Set(clock.Now() + 1);
    check(true);
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramSharedBytes, ::testing::ValuesIn(kSharedBytes),
                         [](const ::testing::TestParamInfo<SharedBytes>& info) {
                             return std::string(info.param.family);
                         });

// A flow strip needs no caption where it is part of a pipe: on a picture,
// or touching a picture label or a strip of a pipe. One that reaches none
// is a bar, even beside another strip that stands alone.
TEST(ViewRenderCheck, OnlyStripsOfAPipeGoWithoutACaption)
{
    TFPicCtr view;
    view.resize(600, 400);
    auto* pump = new TFPicLabel(&view);
    pump->setGeometry(100, 100, 20, 20);
    auto* drawing = new QLabel(&view);
    QPixmap pixels(60, 40);
    pixels.fill(Qt::blue);
    drawing->setPixmap(pixels);
    drawing->setGeometry(20, 250, 60, 40);
    const auto strip = [&view](const char* name, QRect place) {
        auto* s = new TFBox(&view);
        s->setObjectName(QLatin1String(name));
        SetTag(s, 10001);
        s->setGeometry(place);
        return s;
    };
    strip("AtPump", {121, 106, 30, 7});       // beside the pump
    strip("Next", {152, 106, 30, 7});         // end to end with the one before
    strip("OnPicture", {30, 260, 30, 7});     // on the drawing
    TFBox* lone = strip("Lone", {300, 200, 30, 7});
    strip("PairA", {300, 320, 30, 7});        // two that touch only each other
    strip("PairB", {331, 320, 30, 7});
    const auto uncaptioned = [&view] {
        QStringList names;
        for (const QString& fault : testsupport::CheckViewForm(view))
            if (fault.startsWith(QStringLiteral("bar without a caption")))
                names << fault.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0);
        names.sort();
        return names;
    };
    EXPECT_EQ(uncaptioned(), (QStringList{QStringLiteral("Lone"), QStringLiteral("PairA"), QStringLiteral("PairB")}));
    // Two pixels off the run's end (columns 182 and 183 between) it joins
    // the pipe; three off it stands alone.
    lone->setGeometry(184, 106, 30, 7);
    EXPECT_EQ(uncaptioned(), (QStringList{QStringLiteral("PairA"), QStringLiteral("PairB")}));
    lone->setGeometry(185, 106, 30, 7);
    EXPECT_EQ(uncaptioned(), (QStringList{QStringLiteral("Lone"), QStringLiteral("PairA"), QStringLiteral("PairB")}));
}

// What does not read is caught whatever view it is on: a value cut by its
// label, a caption ending in "…", an English placeholder, a date run
// together, two controls on each other; a text that reads whole is not.
TEST(ViewRenderCheck, CatchesTextsThatDoNotRead)
{
    const auto label = [](TFPicCtr& view, const QString& text, QRect place, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(text, &view);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setGeometry(place);
        return l;
    };
    // A table of one cell with this text, its column so much wider than the text.
    const auto table = [](TFPicCtr& view, const QString& text, int room) {
        auto* t = new QTableWidget(1, 1, &view);
        t->setObjectName(QStringLiteral("Table"));
        t->horizontalHeader()->hide();
        t->verticalHeader()->hide();
        t->setItem(0, 0, new QTableWidgetItem(text));
        t->setColumnWidth(0, t->fontMetrics().horizontalAdvance(text) + room);
        t->setGeometry(10, 10, 300, 100);
    };
    const struct {
        const char* what;
        std::function<void(TFPicCtr&)> make;
        const char* fault; // the start of the fault expected; empty: none
    } cases[] = {
        {"value cut by a narrow label",
         [&](TFPicCtr& v) { label(v, QStringLiteral("225 ° Юго-Восточный"), {10, 10, 60, 18}, Qt::AlignRight); },
         "text cut"},
        {"caption cut to its first words",
         [&](TFPicCtr& v) { label(v, QStringLiteral("Контур подлотковый - М…"), {10, 10, 300, 18}); }, "text elided"},
        {"no", [&](TFPicCtr& v) { label(v, QStringLiteral("no"), {10, 10, 60, 18}); }, "placeholder shown"},
        {"none", [&](TFPicCtr& v) { label(v, QStringLiteral("Профиль: none"), {10, 10, 200, 18}); },
         "placeholder shown"},
        {"date run together",
         [](TFPicCtr& v) {
             auto* date = new QDateEdit(QDate(2026, 12, 14), &v);
             date->setDisplayFormat(QStringLiteral("ddMMMMyyyy"));
             date->setGeometry(10, 10, 200, 22);
         },
         "date runs together"},
        {"bar over a text",
         [&](TFPicCtr& v) {
             label(v, QStringLiteral("A"), {20, 10, 20, 18});
             new TGauge(&v);
             v.findChild<TGauge*>()->setGeometry(10, 12, 80, 10);
         },
         "controls overlap"},
        // A table elides a text its size hint says fits: the painting is judged.
        {"caption elided by a table's painting",
         [&](TFPicCtr& v) { table(v, QStringLiteral("Утилизация"), 6); }, "cell cut"},
        {"caption whole in a table", [&](TFPicCtr& v) { table(v, QStringLiteral("Утилизация"), 12); }, ""},
        {"caption and value apart",
         [&](TFPicCtr& v) {
             label(v, QStringLiteral("Направление ветра"), {10, 10, 200, 18});
             label(v, QStringLiteral("225 ° Юго-Восточный"), {214, 10, 180, 18}, Qt::AlignRight);
         },
         ""},
    };
    for (const auto& c : cases) {
        TFPicCtr view;
        view.resize(600, 400);
        c.make(view);
        std::vector<QString> unreadable;
        testsupport::CheckViewForm(view, &unreadable);
        QStringList found(unreadable.begin(), unreadable.end());
        if (!*c.fault)
            EXPECT_TRUE(found.isEmpty()) << c.what << ": " << found.join(u'\n').toStdString();
        else
            EXPECT_TRUE(!found.filter(QRegularExpression(QLatin1Char('^') + QLatin1String(c.fault))).isEmpty())
                << c.what << ": " << found.join(u'\n').toStdString();
    }
}

// The picture labels of the irrigation, water and sensor views draw their
// pumps, valves, dosers, tanks and sensors, never an empty box.
class ProgramPictures : public ProgramViews {};

TEST_P(ProgramPictures, PictureLabelsDrawTheirPictures)
{
    const Family f = GetParam();
    ctlsim::Controller* c = AddController(f.type, 1, QString::fromLatin1(f.name));
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    WaitServed(*c, 2, 5000);
    QCoreApplication::processEvents();
    view->RefreshControls();
    const QList<TFPicLabel*> labels = view->findChildren<TFPicLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (TFPicLabel* l : labels) {
        ASSERT_TRUE(l->Images()) << f.name << " " << l->objectName().toStdString();
        const QPixmap shown = l->Images()->Image(l->ImageIndex());
        EXPECT_FALSE(shown.isNull()) << f.name << " " << l->objectName().toStdString();
        // Drawn offscreen, the label differs from the same label without
        // its pictures over a good part of its pixels.
        const QImage drawn = l->grab().toImage();
        TImageList* pictures = l->Images();
        l->SetImages(nullptr);
        const QImage bare = l->grab().toImage();
        l->SetImages(pictures);
        ASSERT_EQ(drawn.size(), bare.size());
        int changed = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                changed += drawn.pixel(x, y) != bare.pixel(x, y);
        EXPECT_GT(changed, drawn.width() * drawn.height() / 10)
            << f.name << " " << l->objectName().toStdString();
    }
}

const Family kPictureFamilies[] = {
    {"mixer714", 21}, {"mixer852", 25}, {"water", 30}, {"mixer09", 40}, {"salat", 73}, {"serverK", 81},
};

INSTANTIATE_TEST_SUITE_P(Families, ProgramPictures, ::testing::ValuesIn(kPictureFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Families, ProgramRowsOff, ::testing::ValuesIn(kConfiguredFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Families, ProgramViews, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vz
