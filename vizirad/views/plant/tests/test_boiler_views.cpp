// The boiler-room and heat point windows, offscreen: created by the
// factory, refreshed from an invented state image, the alarm scan of the
// state label, the distribution grid, the manual switching of a board, the
// grid layout files and the panel sizes kept in "Vizirad.ini"; the words
// every enumeration shows for each value and takes back.
#include "vizirad/views/plant/boiler_views.h"
#include "vizirad/views/plant/tests/boiler_words.h"

#include "platform/grid/grid_model.h"
#include "platform/ini/ini_file.h"
#include "platform/text/datetime.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPalette>
#include <QRubberBand>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "testsupport/test_util.h"

#include <sys/stat.h>

namespace vz {
namespace {

using namespace boiler;

class BoilerWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetBoilerClimate();
        ResetViewClasses();
        RegisterBoilerViews();
    }
    void TearDown() override
    {
        ResetViewClasses();
        ResetBoilerClimate();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    std::unique_ptr<TFPicCtr> Make(uint8_t type, uint8_t id1, uint8_t id2)
    {
        TControllerId id;
        id.Type = type;
        id.Id1 = id1;
        id.Id2 = id2;
        return CreateView(id, QStringLiteral("Котельная"), false);
    }

    QTemporaryDir home;
    QByteArray oldHome;
    RecordingServices services;
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2031, 5, 20, 0, 30, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(BoilerWindows, FactoryMakesBothViewsAndTheyRefresh)
{
    auto room = Make(61, 2, 3);
    ASSERT_TRUE(room);
    auto* ipc = dynamic_cast<TFBoilerIPC*>(room.get());
    ASSERT_TRUE(ipc);
    EXPECT_EQ(ipc->windowTitle(), QStringLiteral("Теплопункт"));
    EXPECT_EQ(ipc->pcBoiler->count(), 5);
    ipc->RefreshView();
    EXPECT_GT(ipc->StringGridCommon->RowCount(), 1);
    EXPECT_EQ(ipc->tsElShow->ColCount(), 1);

    auto heat = Make(90, 2, 3);
    ASSERT_TRUE(heat);
    auto* hp = dynamic_cast<TFBoiler*>(heat.get());
    ASSERT_TRUE(hp);
    hp->RefreshView();
    EXPECT_EQ(hp->PSost->text(), QStringLiteral("Автономно"));
    EXPECT_EQ(hp->StateColor(), 0xFF0000); // blue, under the label's white text
    EXPECT_TRUE(hp->windowTitle().startsWith(QStringLiteral("Котельная")));
    EXPECT_GT(hp->StringGridBoiler->ColCount(), 1);
}

TEST_F(BoilerWindows, PagesStartBelowTheToolBars)
{
    // Both views lay their pages out below the tool bar with the state
    // panel, and below the archive bar while that shows.
    for (uint8_t type : {uint8_t(61), uint8_t(93)}) {
        auto view = Make(type, 2, 1);
        ASSERT_TRUE(view);
        view->show();
        QApplication::processEvents();
        // The heat point lays its panels out in the scroll area's content.
        QLayout* laid = view->Content()->layout() ? view->Content()->layout() : view->layout();
        ASSERT_TRUE(laid) << int(type);
        QWidget* pages = laid->itemAt(0)->widget();
        ASSERT_TRUE(pages) << int(type);
        const auto top = [&] { return pages->mapTo(view.get(), QPoint()).y(); };
        EXPECT_GT(top(), view->TBPoliv->geometry().bottom()) << int(type);
        view->ArViewerClick(true);
        QApplication::processEvents();
        ASSERT_TRUE(view->SeekTB->isVisible());
        EXPECT_GT(top(), view->SeekTB->geometry().bottom()) << int(type);
        view->ArViewerClick(false);
        QApplication::processEvents();
        EXPECT_GT(top(), view->TBPoliv->geometry().bottom()) << int(type);
        EXPECT_LT(top(), view->SeekTB->geometry().bottom()) << int(type);
    }
}

TEST_F(BoilerWindows, HeatPointWithoutBoilersOrGroups)
{
    auto heat = Make(93, 0, 0);
    auto* hp = dynamic_cast<TFBoiler*>(heat.get());
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->Blocks[0]->ParamCount, 73);
    hp->Blocks[0]->SetValid(true);
    hp->RefreshView();
    QString t;
    hp->Blocks[0]->Value(kModeFormat, 0, 1, t);
    EXPECT_EQ(t, QStringLiteral("Сотояние системы^"));
    hp->Blocks[0]->PostRead();
}

TEST_F(BoilerWindows, AlarmRowsAboveThreeNameTheStateAndTheJournal)
{
    auto room = Make(61, 6, 20);
    auto* ipc = static_cast<TFBoilerIPC*>(room.get());
    TBlock& state = *ipc->Blocks[0];
    state.SetValid(true);
    services.Clear();
    ipc->RefreshView();
    EXPECT_EQ(ipc->PSost->text(), QStringLiteral("Управляет"));
    // White on the panel's colour: green, then red for an alarm.
    auto shows = [ipc](int32_t bgr) {
        const QPalette pal = ipc->PSost->palette();
        EXPECT_EQ(pal.color(QPalette::Window), ColorFromBgr(bgr));
        EXPECT_EQ(pal.color(QPalette::WindowText), QColor(Qt::white));
    };
    shows(0x008000);
    EXPECT_TRUE(services.events.empty());
    state.Image()[1053] = 4; // boiler 1
    state.Image()[2841] = 7; // generator set 1
    ipc->RefreshView();
    EXPECT_EQ(ipc->PSost->text(), QStringLiteral("Котел 1 Авария датчика"));
    shows(0x0000FF);
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(services.events[0].text, QStringLiteral("ГПУ 1 Нет запуска"));
    // While the alarm lasts each refresh journals it again.
    ipc->RefreshView();
    EXPECT_EQ(services.events.size(), 2u);
    const BoilerAlarmScan scan = ScanBoilerAlarms(*ipc->Parts.alarmBlock);
    EXPECT_EQ(scan.color, 0x0000FF);
    EXPECT_EQ(scan.journal.size(), 1);
}

TEST_F(BoilerWindows, DistributionGridFromThePlan)
{
    auto room = Make(61, 1, 20);
    auto* ipc = static_cast<TFBoilerIPC*>(room.get());
    TBlock& plan = *ipc->Parts.panelPlan;
    plan.SetValid(true);
    ipc->Blocks[0]->SetValid(true);
    // Boards 1..12 in group 2 (16-bit, low byte first at 2 x (b - 1)).
    for (int b = 1; b <= 12; ++b)
        plan.Image()[size_t(2 * (b - 1))] = 2;
    ipc->Blocks[0]->Image()[155] = 0x81; // board 1: manual and on
    ipc->FillDistribution();
    EXPECT_EQ(ipc->tsElShow->ColCount(), 11);
    EXPECT_EQ(ipc->tsElShow->RowCount(), 2);
    // Group 1 has no boards: group 2 takes the first row.
    EXPECT_TRUE(ipc->tsElShow->Text(1, 1).startsWith(QStringLiteral("Электрогруппа 2\r")));
    EXPECT_TRUE(ipc->tsElShow->Text(2, 1).startsWith(QStringLiteral("Включить щит 1\r")));
    EXPECT_EQ(ipc->tsElShow->Cell(2, 1).color, 0x1D82DC);
    EXPECT_TRUE(ipc->tsElShow->Text(1, 2).startsWith(QStringLiteral("Электрогруппа 2\r")));
    EXPECT_TRUE(ipc->tsElShow->Text(2, 2).startsWith(QStringLiteral("Включить щит 11\r")));
    EXPECT_EQ(ipc->tsElShow->Cell(1, 2).color, LightGroupColor(2));
}

TEST_F(BoilerWindows, BoardClickSwitchesAndWritesTwoBytes)
{
    auto room = Make(61, 1, 20);
    auto* ipc = static_cast<TFBoilerIPC*>(room.get());
    TBlock& state = *ipc->Blocks[0];
    state.SetValid(true);
    state.DataTime = Clock::Now();
    TFPicLabel* board = ipc->BoardLabels[0];
    EXPECT_EQ(TagOf(board), 1541);
    // A picture label: its lamp follows the board's state.
    ASSERT_NE(board->Images(), nullptr);
    EXPECT_EQ(board->Images()->Count(), 2);
    state.Image()[155] |= 0x01;
    ipc->RefreshControls();
    EXPECT_EQ(board->ImageIndex(), 1);
    state.Image()[155] &= uint8_t(~0x01);
    ipc->RefreshControls();
    EXPECT_EQ(board->ImageIndex(), 0);
    EXPECT_EQ(ipc->TagParam(TagOf(board)), 1541);
    EXPECT_EQ(ipc->TagKind(123456), 12);
    ipc->FPicLabel102Click(board);
    EXPECT_FALSE(ipc->HandPanel->isHidden());
    EXPECT_EQ(PanelSelection().modeRow, 227);
    EXPECT_EQ(PanelSelection().stateRow, 228);
    EXPECT_EQ(ipc->FPName->text(), QStringLiteral("Включить щит 1"));
    // The switches are pictures of the manual-control form's switches: the
    // mode's pair first, the position's from image 2.
    ASSERT_NE(ipc->FPMode->Images(), nullptr);
    EXPECT_EQ(ipc->FPMode->Images()->Count(), 4);
    EXPECT_EQ(ipc->FPMode->Images()->Size(), kSwitchPictureSize);
    EXPECT_EQ(ipc->FPMode->ImageIndex(), 0);
    EXPECT_EQ(ipc->FPPos->ImageIndex(), 2);
    // The switches set wait in the panel; "Установить" sends them (the
    // services here take the send at once, as for a block kept on the PC).
    const uint8_t before = state.Image()[155];
    ipc->FPModeClick(ipc->FPMode);
    EXPECT_EQ(ipc->FPMode->ImageIndex(), 1);
    ipc->FPModeClick(ipc->FPPos);
    EXPECT_EQ(ipc->FPPos->ImageIndex(), 3);
    EXPECT_FALSE(ipc->FPPos->Images()->Image(3).isNull());
    EXPECT_EQ(state.Image()[155], before) << "a switch set went into the image before it was sent";
    ipc->bbSetClick();
    EXPECT_EQ(state.Image()[155] & 0x80, 0x80);
    EXPECT_EQ(state.Image()[155] & 0x01, 0x01);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].offset, 155);
    EXPECT_EQ(ipc->Parts.mechBlock->WriteOffset, 43);
    EXPECT_EQ(ipc->Parts.mechBlock->WriteLen, 390);
    services.requests[0].callback();
    EXPECT_TRUE(ipc->HandPanel->isHidden());
    ipc->FPicLabel102Click(board);
    ipc->bbCancelClick();
    EXPECT_TRUE(ipc->HandPanel->isHidden());
    EXPECT_EQ(SnapToTen(QPoint(37, 92)), QPoint(30, 90));
    // Mnemonic values name their state rows.
    auto* water = ipc->findChild<QLabel*>(QStringLiteral("LGroupWater1"));
    ASSERT_TRUE(water);
    QString caption;
    state.Value(kModeFormat, 0, ipc->TagParam(TagOf(water)), caption);
    EXPECT_EQ(caption, QStringLiteral("Группа 1 Температура воды"));
    auto* power = ipc->findChild<QLabel*>(QStringLiteral("LHPPower2"));
    ASSERT_TRUE(power);
    state.Value(kModeFormat, 0, ipc->TagParam(TagOf(power)), caption);
    EXPECT_EQ(caption, QStringLiteral("ГПУ 2 Текущая мощность"));
    // A label dropped where its focus rectangle stands lands on 10 pixels;
    // the floating history chart goes when the drag comes over the page.
    RecordingViewHost host;
    ScopedViewHost hostInstalled(host);
    TFPicLabel* second = ipc->BoardLabels[1];
    second->move(50, 50);
    ipc->FPanel18DragOver(second, QPoint(55, 55));
    EXPECT_GT(host.historyHides, 0);
    ipc->FPanel18DragOver(second, QPoint(82, 97));
    ipc->FPanel18DragDrop(second, QPoint(82, 97));
    EXPECT_EQ(second->pos(), QPoint(70, 90));

    // A press on the page, away from the boards, marks the point on the
    // page control, 5 pixels around it.
    ASSERT_NE(ipc->FocusMark(), nullptr);
    EXPECT_TRUE(ipc->FocusMark()->isHidden());
    const QPoint at(595, 535);
    ASSERT_EQ(ipc->FPanel18->childAt(at), nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(ipc->FPanel18->mapToGlobal(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ipc->FPanel18, &press);
    const QPoint p = ipc->FPanel18->mapTo(ipc->pcBoiler, at);
    EXPECT_FALSE(ipc->FocusMark()->isHidden());
    EXPECT_EQ(ipc->FocusMark()->geometry(), QRect(p - QPoint(5, 5), p + QPoint(5, 5)));
    EXPECT_EQ(ipc->FocusMark()->parentWidget(), ipc->pcBoiler);
}

TEST_F(BoilerWindows, DamagedLayoutFileIsJournalledAndSetAside)
{
    auto heat = Make(90, 1, 1);
    auto* hp = static_cast<TFBoiler*>(heat.get());
    QDir().mkpath(home.filePath(Msg(6)));
    const QString file = BoilerGridFile(*hp, QStringLiteral("GroupTabl.dsg"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no grid\n\x01\x02");
    }
    hp->RefreshView();
    const int cols = hp->StringGridGroup->ColCount();
    services.Clear();
    QString settings = home.filePath(QStringLiteral("hp.ctr"));
    hp->LoadSettings(settings);
    EXPECT_EQ(hp->StringGridGroup->ColCount(), cols);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".bad")));
    bool journalled = false;
    for (const auto& e : services.events)
        journalled = journalled || e.text.contains(QStringLiteral("GroupTabl.dsg"));
    EXPECT_TRUE(journalled);
}

TEST_F(BoilerWindows, UnwritableLayoutFileIsJournalled)
{
    auto heat = Make(90, 1, 1);
    auto* hp = static_cast<TFBoiler*>(heat.get());
    // No views folder: the layout files cannot be written.
    services.Clear();
    QString settings = home.filePath(QStringLiteral("hp.ctr"));
    hp->SaveSettings(settings);
    int failed = 0;
    for (const auto& e : services.events)
        failed += e.text.startsWith(QStringLiteral("Не записан файл ")) ? 1 : 0;
    EXPECT_EQ(failed, 4);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Vizirad.ini"))));
}

TEST_F(BoilerWindows, LayoutFilesAndPanelSizesRoundTrip)
{
    auto room = Make(61, 1, 1);
    auto* ipc = static_cast<TFBoilerIPC*>(room.get());
    ipc->RefreshView();
    QString settings = home.filePath(QStringLiteral("room.ctr"));
    QDir().mkpath(home.filePath(Msg(6)));
    ipc->SaveSettings(settings);
    const QString file = BoilerGridFile(*ipc, QStringLiteral("CommonTabl.dsg"));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Котельная") + QStringLiteral("CommonTabl.dsg")));
    EXPECT_TRUE(QFile::exists(file));
    QFile ini(home.filePath(QStringLiteral("Vizirad.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("MeteoWidth=513"));
    EXPECT_TRUE(text.contains("GroupHeight=300"));
    // Saved again with the same sizes, the settings file is not written
    // again (the program's close saves it once, with the views' keys).
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(home.filePath(QStringLiteral("Vizirad.ini"))).constData(), &st) == 0
                   ? st.st_ino
                   : ino_t(0);
    };
    const ino_t written = inode();
    ipc->SaveSettings(settings);
    EXPECT_EQ(inode(), written) << "the same sizes were written again";
    ipc->LoadSettings(settings);
    EXPECT_EQ(ipc->Sizes.boilsHeight, 394);
    // Sizes edited in the file are read back.
    {
        IniFile edit(home.filePath(QStringLiteral("Vizirad.ini")));
        edit.WriteInteger(ipc->DisplayName(), QStringLiteral("GroupHeight"), 250);
        edit.Save();
    }
    ipc->LoadSettings(settings);
    EXPECT_EQ(ipc->Sizes.groupHeight, 250);
    EXPECT_EQ(ipc->FPGroup->maximumHeight(), 250);
    // A name that is no plain file name keeps no layout file.
    ipc->Alias = QStringLiteral("../x");
    EXPECT_EQ(BoilerGridFile(*ipc, QStringLiteral("CommonTabl.dsg")), QString());
    ipc->SaveSettings(settings);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("x") + QStringLiteral("CommonTabl.dsg"))));
}

// Every enumeration cell of both views' own tables, rows and columns: each
// value shows its word, each word typed stores its value, and a number one
// past the last value is refused.
TEST_F(BoilerWindows, EveryEnumerationShowsEachValuesWordAndTakesEachWord)
{
    std::set<const words::Rows*> used;
    for (const auto& [type, id1, id2] : {std::tuple{61, 6, 20}, std::tuple{93, 6, 10}}) {
        auto view = Make(uint8_t(type), uint8_t(id1), uint8_t(id2));
        for (TBlock* b : view->Blocks) {
            if (!b || !b->Params || b == view->AuditBlock)
                continue;
            b->SetValid(true);
            const std::vector<uint8_t> kept(b->Image().begin(), b->Image().end());
            for (int param = 1; param <= b->ParamCount; ++param)
                for (int col = 1; col <= b->ColCount; ++col) {
                    QString text;
                    b->Value(kModeFormat, col, param, text);
                    const CellFacts f = Cells();
                    if ((f.CellType != 20 && f.CellType != 21 && f.CellType != 29) || f.CellMin <= 0)
                        continue;
                    QString name;
                    b->Value(kModeFormat, 0, param, name);
                    SCOPED_TRACE(QStringLiteral("%1 %2: %3 row %4 column %5")
                                     .arg(view->metaObject()->className(), b->ShortName, name)
                                     .arg(param)
                                     .arg(col)
                                     .toStdString());
                    const words::Rows* rows = words::For(b->ShortName, param, col);
                    ASSERT_TRUE(rows) << "no words known for the cell";
                    used.insert(rows);
                    const QStringList* expected = rows->words;
                    for (int v = 0; v < int(expected->size()); ++v) {
                        QString typed = QString::number(v);
                        EXPECT_EQ(b->Value(kModeParse, col, param, typed), v);
                        EXPECT_EQ(typed, expected->at(v)) << "value " << v;
                        const std::vector<uint8_t> byNumber(b->Image().begin(), b->Image().end());
                        QString word = expected->at(v);
                        // A word twice in the list is the first of them typed.
                        if (expected->indexOf(word) != v)
                            continue;
                        QString other = QString::number((v + 1) % expected->size());
                        b->Value(kModeParse, col, param, other);
                        try {
                            EXPECT_EQ(b->Value(kModeParse, col, param, word), v) << word.toStdString();
                        } catch (const std::exception& refused) {
                            ADD_FAILURE() << refused.what();
                            continue;
                        }
                        EXPECT_TRUE(std::equal(byNumber.begin(), byNumber.end(), b->Image().begin()))
                            << "\"" << expected->at(v).toStdString() << "\" stores another value than " << v;
                    }
                    // One past the last value is none of them: refused, and
                    // nothing stored.
                    const std::vector<uint8_t> before(b->Image().begin(), b->Image().end());
                    QString past = QString::number(f.CellType == 21 ? 2 : expected->size());
                    EXPECT_THROW(b->Value(kModeParse, col, param, past), ConvertError) << "one past the last value";
                    EXPECT_TRUE(std::equal(before.begin(), before.end(), b->Image().begin()));
                }
            std::copy(kept.begin(), kept.end(), b->Image().begin());
        }
    }
    for (const words::Rows& r : words::Table())
        EXPECT_TRUE(used.count(&r)) << r.block << " rows " << r.first << ".." << r.last << " show no enumeration";
}

// A heating group's pump state is the state bit of its byte alone: bit 7
// holds the pump's mode.
TEST_F(BoilerWindows, PumpStateReadsTheStateBitAlone)
{
    for (const auto& [type, id1, id2] : {std::tuple{61, 6, 20}, std::tuple{93, 6, 10}}) {
        auto view = Make(uint8_t(type), uint8_t(id1), uint8_t(id2));
        TBlock* groups = nullptr;
        for (TBlock* b : view->Blocks)
            if (b && b->ShortName == QStringLiteral("Теплогруппы"))
                groups = b;
        ASSERT_TRUE(groups);
        groups->SetValid(true);
        const struct {
            uint8_t byte;
            const char* word;
        } cases[] = {{0x00, "откл"}, {0x80, "откл"}, {0x01, "вкл"}, {0x81, "вкл"}};
        for (const int g : {1, 2, 10})
            for (const auto& c : cases) {
                SCOPED_TRACE(QStringLiteral("%1 group %2 byte %3").arg(view->metaObject()->className()).arg(g).arg(c.byte, 0, 16).toStdString());
                std::fill_n(groups->Image().begin() + 103, 10, uint8_t(0));
                groups->Image()[size_t(103 + g - 1)] = c.byte;
                for (int col = 1; col <= 10; ++col) {
                    QString text;
                    const double v = groups->Value(kModeFormat, col, 9, text);
                    const bool on = col == g && (c.byte & 1);
                    EXPECT_EQ(text, on ? QStringLiteral("вкл") : QStringLiteral("откл")) << "column " << col;
                    EXPECT_EQ(v, on ? 1 : 0) << "column " << col;
                }
                // The state block's flat row says the same.
                if (type == 61) {
                    QString flat;
                    view->Blocks[0]->Value(kModeFormat, 1, 79 + 11 * (g - 1) + 8, flat);
                    EXPECT_EQ(flat, QString::fromUtf8(c.word));
                }
            }
    }
}

// The equipment counts of the configuration: one byte each in the heat
// point, a word each in the boiler room; a count's neighbours change none.
TEST_F(BoilerWindows, ConfigurationCountsReadTheirOwnBytes)
{
    const struct {
        const char* name;
        int offset; // the row's data offset
    } rows[] = {{"Кол-во котлов", 4},  {"Кол-во теплогрупп", 5},   {"Кол-во ГПУ", 11},
                {"Кол-во щитов", 9},   {"Кол-во электрогрупп", 10}, {"Кол-во установок СО2", 8}};
    for (const auto& [type, bytesPerRow] : {std::pair{90, 1}, std::pair{61, 2}}) {
        auto view = Make(uint8_t(type), 2, 3);
        TBlock* config = view->ConfigBlock;
        ASSERT_TRUE(config);
        config->SetValid(true);
        // Every byte of the counts' area set, each count to its own number.
        std::fill_n(config->Image().begin(), 32, uint8_t(0x77));
        for (size_t i = 0; i < std::size(rows); ++i) {
            const size_t at = size_t(rows[i].offset * bytesPerRow);
            config->Image()[at] = uint8_t(i + 2);
            if (bytesPerRow == 2)
                config->Image()[at + 1] = 0;
        }
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(std::to_string(type) + " " + rows[i].name);
            QString name;
            config->Value(kModeFormat, 0, int(i + 1), name);
            EXPECT_EQ(name, QString::fromUtf8(rows[i].name));
            QString text;
            EXPECT_EQ(config->Value(kModeFormat, 1, int(i + 1), text), double(i + 2));
            EXPECT_EQ(text, QString::number(i + 2));
        }
    }
}

// A distribution board's "Статус" is the state bit of its byte alone: bit
// 7 holds the board's mode. Its word, its value, its colour and the state
// block's flat row agree.
TEST_F(BoilerWindows, BoardStateReadsTheStateBitAlone)
{
    auto view = Make(61, 1, 1);
    TBlock* boards = nullptr;
    for (TBlock* b : view->Blocks)
        if (b && b->ShortName == QStringLiteral("Щиты"))
            boards = b;
    ASSERT_TRUE(boards);
    boards->SetValid(true);
    constexpr int kBoards = 150;
    constexpr int kFirstFlatRow = 641; // board 1's "Статус" in the state block
    const struct {
        uint8_t byte;
        const char* word;
    } cases[] = {{0x00, "откл"}, {0x80, "откл"}, {0x01, "вкл"}, {0x81, "вкл"}};
    for (const int board : {1, 2, kBoards})
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("board %1 byte %2").arg(board).arg(c.byte, 0, 16).toStdString());
            std::fill_n(boards->Image().begin() + 155, kBoards, uint8_t(0));
            boards->Image()[size_t(155 + board - 1)] = c.byte;
            for (const int col : {1, 2, 3, kBoards - 1, kBoards}) {
                SCOPED_TRACE(col);
                const bool on = col == board && (c.byte & 1);
                QString text;
                Cells().CellColor = kKeepColor;
                const double v = boards->Value(kModeFormat, col, 1, text);
                EXPECT_EQ(text, on ? QStringLiteral("вкл") : QStringLiteral("откл"));
                EXPECT_EQ(v, on ? 1 : 0);
                EXPECT_EQ(Cells().CellColor == 0x8AE083, on) << "the board's colour";
                QString flat;
                view->Blocks[0]->Value(kModeFormat, 1, kFirstFlatRow + 4 * (col - 1), flat);
                EXPECT_EQ(flat, text) << "the state block's flat row";
            }
        }
}

} // namespace
} // namespace vz
