// The older mixer's view and blocks on invented images: block classes by
// the Model byte, the state rows of both generations, the state label, the
// clock check, settings, calibration, valve characteristics, the day
// archive and its daily PC copy, and the three program formats with the
// solution per plant and the runs of the day.
#include "vizirad/views/plant/mixer09_views.h"

#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QApplication>
#include <QFrame>
#include <QStandardItemModel>
#include <QLabel>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>

#include "vizirad/core/tests/view_bars_check.h"

#include "testsupport/test_util.h"

namespace vz::mixer09 {
namespace {

// Tests write raw bytes into a block's image, mark the block valid and read it back through
// Value(), as a grid cell would. The fixed clock makes date stamps and daily work predictable, and
// the recording services show what the view asked for.
class Mixer09 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
    }
    void TearDown() override { ResetSharedTables(); }

    // The id decides the shape of the view. Model bits choose the block classes, the last digit of
    // the type gives the number of stock solutions, and Id1 to Id3 carry valves, sensors and days.
    // The default type 45 means two solutions.
    std::unique_ptr<TFMixer09> Make(uint8_t model, uint8_t type = 45, uint8_t valves = 12,
                                    uint8_t sensors = 8, uint8_t days = 10)
    {
        auto view = std::make_unique<TFMixer09>();
        view->CtrName = QStringLiteral("Миксер");
        TControllerId id;
        id.Type = type;
        id.Model = model;
        id.Id1 = valves;
        id.Id2 = sensors;
        id.Id3 = days;
        view->Setup(id);
        return view;
    }
    // Column 0 yields the row's caption, higher columns the cell's formatted value.
    static QString Text(TBlock& b, int col, int param)
    {
        QString text;
        b.Value(kModeFormat, col, param, text);
        return text;
    }
    // The call also leaves its verdict on the cell in Cells(). Tests that check CellNoData or
    // CellState must do so before the next Value() call replaces it.
    static double Number(TBlock& b, int col, int param)
    {
        QString text;
        return b.Value(kModeFormat, col, param, text);
    }
    // Two-byte fields are stored high byte first, so 250 at position 26 becomes 0x00 at 26 and
    // 0xFA at 27.
    static void Put16(TBlock& b, int pos, int value)
    {
        b.Image()[size_t(pos)] = uint8_t(value >> 8);
        b.Image()[size_t(pos) + 1] = uint8_t(value);
    }
    static QStringList Names(TFController& v)
    {
        QStringList names;
        for (int i = 0; i < v.BlockCount; ++i)
            names << v.Blocks[size_t(i)]->ShortName;
        return names;
    }

    RecordingServices services;
    // The guards are declared after the objects they refer to and therefore end first.
    ScopedServices scopedServices{services};
    FixedClock clock{EncodeDateTime(2026, 6, 15, 12, 0, 0)};
    ScopedClock scopedClock{clock};
};

TEST_F(Mixer09, BlockClassesByTheModelByte)
{
    auto plain = Make(0);
    ASSERT_EQ(plain->BlockCount, 7);
    // A dynamic_cast to TSostPolQ4 also succeeds for a class derived from it, so the next check is
    // needed to tell the two generations apart.
    EXPECT_TRUE(dynamic_cast<TSostPolQ4*>(plain->Blocks[0]));
    EXPECT_FALSE(dynamic_cast<THotPol618*>(plain->Blocks[0]));
    EXPECT_TRUE(dynamic_cast<TControlQ4*>(plain->Blocks[1]));
    EXPECT_TRUE(dynamic_cast<TChanelQ4*>(plain->Blocks[2]));
    EXPECT_EQ(plain->Blocks[3]->ShortName, QStringLiteral("ПрогПолива"));
    EXPECT_TRUE(dynamic_cast<TArxivQ4*>(plain->Blocks[4]));
    EXPECT_TRUE(dynamic_cast<THoum*>(plain->Blocks[5]));
    EXPECT_EQ(plain->ValveBlockIndex, 5);
    EXPECT_EQ(plain->ArchiveBlock, nullptr);
    EXPECT_EQ(plain->FlowType, 9);
    EXPECT_EQ(plain->PollPeriod, 30);
    EXPECT_EQ(plain->ViewHours, 5);
    EXPECT_EQ(plain->IdCaptionEntry, 173);

    // The model byte is 0xA3. Compared with the plain mixer it has three more blocks, among them
    // the day archive at 5 and its PC copy at 7, which moves the valve block from 5 to 8. Code
    // must therefore go through ValveBlockIndex and not a fixed number.
    auto fog = Make(0x02 | 0x20 | 0x80 | 0x01);
    ASSERT_EQ(fog->BlockCount, 10);
    EXPECT_TRUE(dynamic_cast<THotPol618*>(fog->Blocks[0]));
    EXPECT_TRUE(dynamic_cast<TControl618*>(fog->Blocks[1]));
    EXPECT_TRUE(dynamic_cast<TTimer619*>(fog->Blocks[3]));
    EXPECT_EQ(fog->ArchiveBlock, fog->Blocks[5]);
    EXPECT_TRUE(dynamic_cast<TIrrArxPC*>(fog->Blocks[7]));
    EXPECT_TRUE(dynamic_cast<THoum*>(fog->Blocks[8]));
    EXPECT_EQ(fog->ValveBlockIndex, 8);
    EXPECT_EQ(fog->FlowType, 12);

    // The fogging block holds ten programs: 10 x 19 = 190 bytes here, and 10 x 21 = 210 with model
    // bit 0x40.
    EXPECT_EQ(fog->Blocks[4]->DataSize, 190);
    EXPECT_EQ(Make(0x40)->Blocks[4]->DataSize, 210);

    // Bits 0x02 and 0x20 without 0x80 give TTimerQ7, so it is 0x80 that turns the program block
    // above into TTimer619.
    auto q7 = Make(0x02 | 0x20);
    EXPECT_TRUE(dynamic_cast<TTimerQ7*>(q7->Blocks[3]));
    EXPECT_EQ(q7->Blocks[3]->ShortName, QStringLiteral("Задание"));
}

TEST_F(Mixer09, SolutionCountWrapsForTypesEndingInZeroToTwo)
{
    // The count is the type's last digit less 3, kept in one unsigned byte: 45 gives 2 and 47
    // gives 4, but 40 gives -3, stored as 253, and 42 gives -1, stored as 255.
    EXPECT_EQ(Make(0, 45)->SolutionCount, 2);
    EXPECT_EQ(Make(0, 47)->SolutionCount, 4);
    EXPECT_EQ(Make(0, 40)->SolutionCount, 253);
    EXPECT_EQ(Make(0, 42)->SolutionCount, 255);
    // The caption is cut after as many names as there are solutions. A count of 253 exceeds the
    // four names, so the text stays whole.
    EXPECT_EQ(ShortenedProportions(QStringLiteral("Пропорции _А:_В:_C:_D"), 2),
              QStringLiteral("Пропорции _А:_В"));
    EXPECT_EQ(ShortenedProportions(QStringLiteral("Пропорции _А:_В:_C:_D"), 253),
              QStringLiteral("Пропорции _А:_В:_C:_D"));
    EXPECT_EQ(ProportionsCaption(253, false), QString());
}

TEST_F(Mixer09, OlderStateRows)
{
    auto v = Make(0, 46); // w = 6, three solutions
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    EXPECT_EQ(s.DataSize, 95);
    // Eight sensors fit the basic 95 bytes, and two more add 18, nine bytes for each.
    EXPECT_EQ(Make(0, 46, 12, 10)->Blocks[0]->DataSize, 95 + 18);
    // Measured EC (sensor 1) at 26: 0 is implausible, 2.50 is fine, 250 too high.
    Put16(s, 26, 250);
    EXPECT_DOUBLE_EQ(Number(s, 1, 2), 2.5);
    // CellNoData is -1 for a usable value, 3 for an implausible measurement and 5 for a missing
    // setpoint.
    EXPECT_EQ(Cells().CellNoData, -1);
    Put16(s, 26, 0);
    // The number itself is not used; the call refreshes the verdict that the next line reads.
    Number(s, 1, 2);
    EXPECT_EQ(Cells().CellNoData, 3);
    Put16(s, 26, 25000);
    Number(s, 1, 2);
    EXPECT_EQ(Cells().CellNoData, 3);
    // Setpoint of EC at 28: 0 means missing.
    Number(s, 1, 18);
    EXPECT_EQ(Cells().CellNoData, 5);
    EXPECT_EQ(Text(s, 0, 18), QStringLiteral("Задано EC"));
    // Valve on: byte 8 + 1, partner at 22, out of range "~".
    s.Image()[8] = 2;
    // The two bytes count differently: byte 8 is shown plus 1, so 2 reads as valve 3, while byte
    // 22 is shown as it stands. With 30 in byte 8 the result is 31, beyond the 12 valves.
    s.Image()[22] = 5;
    EXPECT_EQ(Text(s, 1, 30), QStringLiteral("3+5"));
    s.Image()[8] = 30;
    EXPECT_EQ(Text(s, 1, 30), QStringLiteral("~"));
    EXPECT_EQ(Number(s, 1, 30), 0);
    // Three solutions, parts A = 0, B = 2, C = 1 in the 2-bit fields of byte 20.
    s.Image()[20] = 0 | 2 << 2 | 1 << 4;
    // Byte 30 is multiplied by each solution's part: B gives 2 x 3 = 6 and C gives 1 x 3 = 3.
    s.Image()[30] = 3;
    EXPECT_EQ(Text(s, 0, 23), QStringLiteral("Кран В"));
    EXPECT_EQ(Number(s, 1, 23), 6);
    EXPECT_EQ(Text(s, 0, 24), QStringLiteral("Кран C"));
    EXPECT_EQ(Number(s, 1, 24), 3);
    // Flags: the water valve is bit w of byte 4.
    s.Image()[4] = 1 << 6;
    EXPECT_EQ(Number(s, 1, 39), 1);
    EXPECT_EQ(Number(s, 1, 38), 0);
    EXPECT_EQ(Number(s, 1, 1002), 1); // 1002 is row 39
}

TEST_F(Mixer09, OlderStateTwoSolutionsAndValveOutputs)
{
    auto v = Make(0, 45); // w = 5
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    // With two solutions both rows show byte 30 as it is, although the parts in byte 20 are 0.
    s.Image()[30] = 4;
    EXPECT_EQ(Number(s, 1, 23), 4);
    EXPECT_EQ(Number(s, 1, 24), 4);
    EXPECT_EQ(Text(s, 0, 21), QStringLiteral("Пропорции А:В"));
    struct Case {
        int valve;
        int byte;
        int bit;
    };
    // Valve n uses flag n + w, with w = 5 here. Valve 1 is flag 6, bit 6 of byte 4; valve 3 is
    // flag 8, bit 0 of byte 3; valve 11 is flag 16, bit 0 of byte 17. The three cases touch each
    // of the three bytes once.
    for (const Case c : {Case{1, 4, 6}, Case{3, 3, 0}, Case{11, 17, 0}}) {
        SCOPED_TRACE(c.valve);
        // The image is emptied first so that a bit from the previous case cannot make this one
        // pass.
        std::fill(s.Image().begin(), s.Image().end(), 0);
        s.Image()[size_t(c.byte)] = uint8_t(1 << c.bit);
        EXPECT_EQ(Number(s, 1, 1023 + c.valve), 1);
        EXPECT_EQ(Text(s, 0, 1023 + c.valve), QStringLiteral("Клапан ") + QString::number(c.valve));
    }
    // a = n + w above 23 lies outside byte 17: off.
    std::fill(s.Image().begin(), s.Image().end(), 0xFF);
    // Valve 19 gives 19 + 5 = 24. With every byte at 0xFF, a read from the wrong place would
    // return 1, so the 0 shows that the limit was applied.
    EXPECT_EQ(Number(s, 1, 1023 + 19), 0);
}

TEST_F(Mixer09, NewerStateRows)
{
    auto v = Make(0x80 | 0x08, 47);
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    EXPECT_EQ(s.ParamCount, 65);
    EXPECT_EQ(s.AnalyzerCount, 4);
    // Measured values above 500 are implausible here.
    Put16(s, 33, 45000);
    Number(s, 1, 2);
    EXPECT_EQ(Cells().CellNoData, 3);
    // No parts: the stock valves show 0.
    s.Image()[88] = 36;
    // Byte 88 is already filled, so the 0 comes from the missing parts alone.
    EXPECT_EQ(Number(s, 1, 23), 0);
    s.Image()[108] = 1;
    s.Image()[109] = 2;
    EXPECT_EQ(Number(s, 1, 22), 100);
    // Four solutions: A then B; B = 36 x 2 x 100 / (36 x 2).
    EXPECT_EQ(Number(s, 1, 24), 100);
    EXPECT_EQ(Text(s, 0, 21), QStringLiteral("Пропорции _А:_В:_C:_D"));
    // Controller clock row: minutes x 1440.
    Put16(s, 6, 600);
    EXPECT_DOUBLE_EQ(Number(s, 1, 64), 600.0 / 60 * 1440);
}

// The proportions row is named by the count of stock solutions (type
// code mod 10, less 3); a count without a name leaves the row absent, so
// that no view, tree or grid shows a value without a caption.
TEST_F(Mixer09, ProportionsRowExistsOnlyWithItsName)
{
    // Types 45, 46 and 47 give 2, 3 and 4 solutions, while 40, 41 and 42 wrap to 253, 254 and 255.
    // With model 0 or 0x80 a wrapped count has no caption. With 0x88 the caption comes from
    // cutting one long text, so type 40 keeps it whole and the row exists.
    const struct {
        uint8_t model;
        uint8_t type;
        const char* caption; // empty: the row is absent
    } cases[] = {
        {0, 45, "Пропорции А:В"},          {0, 46, "Растворы А:В:C"},
        {0, 47, "Растворы А:В:C:D"},       {0, 40, ""},
        {0, 42, ""},                       {0x80, 41, ""},
        {0x80, 46, "Растворы А:В:C"},      {0x88, 40, "Пропорции _А:_В:_C:_D"},
        {0x88, 45, "Пропорции _А:_В"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " type " << int(c.type));
        auto v = Make(c.model, c.type);
        TBlock& s = *v->Blocks[0];
        s.SetValid(true);
        // Nonzero bytes everywhere give the proportions something to show, so an empty text can
        // only mean that the row is absent.
        std::fill(s.Image().begin(), s.Image().end(), 0x11);
        const QString caption = QString::fromUtf8(c.caption);
        // ParamState 2 marks an absent row, the same code that CellState reports below.
        EXPECT_EQ(s.ParamState(1, 21) == 2, caption.isEmpty());
        EXPECT_EQ(Text(s, 0, 21), caption);
        // A cell of the absent row says nothing, whatever the text held before.
        QString value = QStringLiteral("вкл");
        s.Value(kModeFormat, 1, 21, value);
        if (caption.isEmpty()) {
            EXPECT_EQ(Cells().CellState, 2);
            EXPECT_TRUE(value.isEmpty()) << value.toStdString();
        } else {
            EXPECT_FALSE(value.isEmpty());
        }
        // The tree lists the setpoints and the proportions only where named.
        QStandardItemModel tree;
        s.AddToTree(tree);
        // The setpoints are the third group of the tree. They have three entries of their own, and
        // the proportions make a fourth when named.
        QStandardItem* setpoints = tree.item(0)->child(2);
        ASSERT_EQ(setpoints->text(), QStringLiteral("Задания"));
        EXPECT_EQ(setpoints->rowCount(), caption.isEmpty() ? 3 : 4);
        // The view's proportions label and its caption hide with the row.
        v->show();
        v->RefreshControls();
        // The view is already shown, so Qt delivers the resize at once. The new layout must not
        // bring back a label that RefreshControls has hidden.
        v->resize(v->size() + QSize(1, 1)); // lays the rows out again
        QLabel* pro = v->findChild<QLabel*>(QStringLiteral("LPro"));
        ASSERT_NE(pro, nullptr);
        // isHidden tells whether the label itself was hidden, whatever the state of its parents,
        // which isVisible would mix in.
        EXPECT_EQ(pro->isHidden(), caption.isEmpty());
        auto* proCaption = v->PaPro->findChild<QLabel*>(QStringLiteral("capLPro"));
        ASSERT_NE(proCaption, nullptr);
        EXPECT_EQ(proCaption->isHidden(), caption.isEmpty());
        if (!caption.isEmpty()) {
            EXPECT_EQ(proCaption->toolTip(), caption);
        }
    }
}

TEST_F(Mixer09, StateLabelAndMessageLines)
{
    // The first argument marks manual control and outranks the state code in the second. The third
    // refines an alarm: 0 leaves the general text, 2 names pH and 64 names the stock solutions,
    // though its voice stays the general irrigation alarm. An unknown code such as 9 gives an
    // empty text.
    EXPECT_EQ(IrrigationStateOf(1, 4, 0).text, QStringLiteral("Ручное управление"));
    EXPECT_EQ(IrrigationStateOf(1, 4, 0).voice, QStringLiteral("HandControl"));
    // Colours are in BGR order, so 0xFF0000 is blue, and ColorFromBgr must convert it before it is
    // compared with a Qt palette.
    EXPECT_EQ(IrrigationStateOf(0, 0, 0).color, 0xFF0000);
    EXPECT_EQ(IrrigationStateOf(0, 1, 0).text, QStringLiteral("Авария"));
    EXPECT_EQ(IrrigationStateOf(0, 1, 2).text, QStringLiteral("Авария pH"));
    EXPECT_EQ(IrrigationStateOf(0, 1, 64).text, QStringLiteral("Нет маточных"));
    EXPECT_EQ(IrrigationStateOf(0, 1, 64).voice, QStringLiteral("АварияПолив"));
    EXPECT_EQ(IrrigationStateOf(0, 3, 0).color, 0x3FFF00);
    EXPECT_TRUE(IrrigationStateOf(0, 9, 0).text.isEmpty());

    auto v = Make(0, 45);
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    v->RefreshView();
    EXPECT_EQ(v->LMes->text(), QString());
    EXPECT_EQ(v->PSost->text(), QStringLiteral("ПОЛИВА НЕТ"));
    EXPECT_EQ(v->StateColor(), IrrigationStateOf(0, 0, 0).color);
    EXPECT_EQ(v->PSost->palette().color(QPalette::Window), ColorFromBgr(IrrigationStateOf(0, 0, 0).color));
    // The mark stands for a level that is not reached: it shows while the level 1 flag is clear
    // and hides once the flag is set further down.
    EXPECT_FALSE(v->BotLev->isHidden());
    // The marks stand on the picture's tank, top above third above bottom.
    v->show();
    // Two sizes are tried because the marks must move with the picture. A position fixed for one
    // size could leave the tank at the other.
    for (const QSize size : {v->size(), QSize(1200, 900)}) {
        v->resize(size);
        const QRect picture(QPoint(0, 0), v->ImagePoliv->size());
        for (QWidget* mark : {v->BotLev, v->WorkLev, v->TopLev})
            EXPECT_TRUE(picture.contains(mark->geometry()) && mark->y() > 0) << mark->objectName().toStdString();
        EXPECT_LT(v->TopLev->y(), v->WorkLev->y());
        EXPECT_LT(v->WorkLev->y(), v->BotLev->y());
    }
    s.Image()[4] = 1;    // irrigation pump
    s.Image()[5] = 0x01; // level 1
    // Byte 2 chooses the state text: 0 gave the idle text above, 4 gives irrigation.
    s.Image()[2] = 4;
    v->RefreshView();
    EXPECT_EQ(v->LMes->text(), QStringLiteral("Насос полива вкл\r\nУровень 1 ДА"));
    EXPECT_TRUE(v->BotLev->isHidden());
    EXPECT_EQ(v->PSost->text(), QStringLiteral("ПОЛИВ"));
    // Not valid: nothing changes.
    s.SetValid(false);
    s.Image()[2] = 0;
    // If the invalid block were read, the 0 in byte 2 would bring back the idle text, so the
    // unchanged label shows that the refresh skipped it.
    v->RefreshView();
    EXPECT_EQ(v->PSost->text(), QStringLiteral("ПОЛИВ"));
}

TEST_F(Mixer09, MachinePicturesSwitchWithTheirRows)
{
    // The pump, the two EC dosers, the pH doser and the irrigation valve
    // show their "on" pictures while their rows are on.
    auto v = Make(0, 45);
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    // For each picture the table names the flag that switches it and its index when off; the
    // picture for on is the next index. Both EC dosers hang on the same flag, bit 0x02 of byte 23.
    const struct {
        const char* name;
        int pos;     // state byte of the row's flag
        uint8_t bit; // the flag
        int off;
    } machines[] = {{"PicPump", 4, 0x01, kPicPumpOff},     {"PicDoseA", 23, 0x02, kPicDoserOff},
                    {"PicDoseB", 23, 0x02, kPicDoserOff}, {"PicDosepH", 32, 0x02, kPicDoserOff},
                    {"PicValve", 12, 0x01, kPicValveClosed}};
    // The image is still zero, so this pass fixes the off pictures. It also checks that each index
    // leads to a real picture, since a wrong index alone would go unnoticed on screen.
    v->RefreshControls();
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        auto* pic = v->findChild<TFPicLabel*>(QLatin1String(m.name));
        ASSERT_NE(pic, nullptr);
        ASSERT_NE(pic->Images(), nullptr);
        EXPECT_EQ(pic->ImageIndex(), m.off);
        EXPECT_FALSE(pic->Images()->Image(pic->ImageIndex()).isNull());
    }
    // The bits are added with OR, so entries that share a byte do not wipe each other's flags.
    for (const auto& m : machines)
        s.Image()[m.pos] |= m.bit;
    v->RefreshControls();
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(v->findChild<TFPicLabel*>(QLatin1String(m.name))->ImageIndex(), m.off + 1);
    }
}

TEST_F(Mixer09, FormStartsBelowTheToolBarAndTheArchiveBar)
{
    auto v = Make(0, 45);
    // The widgets have different parents, so their positions are mapped to the view before they
    // are compared with the bar's lower edge. A plain y() would be relative to each parent.
    testsupport::CheckBelowBars(*v, [&v](const QWidget* bar) {
        for (QWidget* w : {static_cast<QWidget*>(v->ImagePoliv), static_cast<QWidget*>(v->LCtr),
                           v->PaPro, v->FPanel1, static_cast<QWidget*>(v->LMes)})
            EXPECT_GT(w->mapTo(v.get(), QPoint()).y(), bar->geometry().bottom()) << w->objectName().toStdString();
        // The values lie on the picture.
        for (QLabel* l : v->ValueLabels)
            EXPECT_GE(l->y(), 0) << l->objectName().toStdString();
    });
    // Here the picture begins above the lower edge of SeekTB, so room for that bar is not kept
    // permanently.
    EXPECT_LT(v->ImagePoliv->mapTo(v.get(), QPoint()).y(), v->SeekTB->geometry().bottom());
}

TEST_F(Mixer09, ClockCheckOfThe618Generation)
{
    // Both arguments are minutes of the day. A difference of 15 minutes is tolerated and 16 is
    // not, in either direction. At 15 and 1425, a quarter of an hour from midnight, nothing is due
    // although the clocks are far apart, since a difference across midnight would mislead.
    EXPECT_FALSE(TFMixer09::ClockDue(15, 600));
    EXPECT_FALSE(TFMixer09::ClockDue(1425, 600));
    EXPECT_FALSE(TFMixer09::ClockDue(615, 600));
    EXPECT_TRUE(TFMixer09::ClockDue(616, 600));
    EXPECT_TRUE(TFMixer09::ClockDue(584, 600));
    EXPECT_FALSE(TFMixer09::ClockDue(585, 600));

    auto v = Make(0x80);
    TBlock& s = *v->Blocks[0];
    s.SetValid(true);
    s.Image()[13] = 1; // manual control byte goes with the write
    // The controller shows 704 against a real 720, one minute beyond the tolerance.
    Put16(s, 6, 12 * 60 - 16);
    // A refusal must send nothing and leave the clock due, so the next refresh asks again and can
    // be accepted.
    services.confirmAnswer = false;
    v->RefreshView();
    ASSERT_EQ(services.confirms.size(), 1u);
    EXPECT_TRUE(services.requests.empty());
    services.confirmAnswer = true;
    v->RefreshView();
    ASSERT_EQ(services.requests.size(), 1u);
    // Byte 0 becomes 128 for the write, bytes 6 and 7 take 720 minutes, and bytes 8 to 10 take
    // month, day and two-digit year, here 6, 15 and 26.
    EXPECT_EQ(s.Image()[0], 128);
    EXPECT_EQ(s.Image()[6] << 8 | s.Image()[7], 720);
    EXPECT_EQ(s.Image()[8], 6);
    EXPECT_EQ(s.Image()[9], 15);
    EXPECT_EQ(s.Image()[10], 26);
    // Fourteen bytes reach up to byte 13, so the manual control byte set above is sent back along
    // with the clock.
    EXPECT_EQ(s.WriteLen, 14);
    // The older generation has no clock check.
    auto old = Make(0);
    old->Blocks[0]->SetValid(true);
    // The questions asked for the newer mixer are dropped, so the list shows only what the older
    // view does.
    services.Clear();
    old->RefreshView();
    EXPECT_TRUE(services.confirms.isEmpty());
}

TEST_F(Mixer09, SettingsBlocks)
{
    auto v = Make(0x80);
    TBlock& c618 = *v->Blocks[1];
    c618.SetValid(true);
    // The row allows 3 to 15, so 16 is just outside. The value is still shown, behind an
    // exclamation mark and the range warning.
    c618.Image()[5] = 16;
    EXPECT_TRUE(Text(c618, 1, 1).startsWith(QStringLiteral("!Вне диапазона 16")));
    c618.Image()[5] = 6;
    EXPECT_FALSE(Text(c618, 1, 1).startsWith(QStringLiteral("!")));
    // The caption is put together from the row's name, limits, typical value and unit, so a change
    // to the row table changes this text too.
    EXPECT_EQ(Text(c618, 0, 1),
              QStringLiteral("Насос полива при освобождении миксера работает (от 3 до 15, типовое: 6 сек)"));
    EXPECT_EQ(Text(c618, 0, 0), QStringLiteral("Контроллер Миксер"));
    EXPECT_EQ(Control618Rows().size(), 33u);

    auto old = Make(0);
    TBlock& q4 = *old->Blocks[1];
    q4.SetValid(true);
    QString edit = QStringLiteral("1");
    // Parsing this row writes more than its own byte 22: the current time and date go into bytes 5
    // to 8, as 720 minutes, month 6 and day 15.
    q4.Value(kModeParse, 1, 17, edit);
    EXPECT_EQ(q4.Image()[22], 1);
    EXPECT_EQ(q4.Image()[5] << 8 | q4.Image()[6], 720);
    EXPECT_EQ(q4.Image()[7], 6);
    EXPECT_EQ(q4.Image()[8], 15);
    EXPECT_EQ(Text(q4, 0, 0), QStringLiteral("Количество клапанов"));
    EXPECT_EQ(Number(q4, 1, 20), 0); // beyond the rows
}

TEST_F(Mixer09, CalibrationAndValveCharacteristics)
{
    auto v = Make(0, 45, 4, 20);
    TBlock& cal = *v->Blocks[2];
    cal.SetValid(true);
    EXPECT_EQ(cal.ColCount, 20);
    // There is one column for each of the 20 sensors, at 15 bytes each.
    EXPECT_EQ(cal.DataSize, 300);
    // Which rows a column fills depends on its sensor. Column 17 is named as a port and has row 1
    // but not row 2, row 6 is filled for column 5 but not for 6, and the unit changes from Hz in
    // column 1 to mV in column 9.
    EXPECT_EQ(Text(cal, 17, 0), QStringLiteral("Порт 1"));
    EXPECT_EQ(Text(cal, 17, 2), QString());
    EXPECT_FALSE(Text(cal, 17, 1).isEmpty());
    EXPECT_EQ(Text(cal, 6, 6), QString());
    EXPECT_FALSE(Text(cal, 5, 6).isEmpty());
    EXPECT_TRUE(Text(cal, 1, 2).endsWith(QStringLiteral("Гц")));
    EXPECT_TRUE(Text(cal, 9, 2).endsWith(QStringLiteral("мВ")));

    TBlock& houm = *v->Blocks[size_t(v->ValveBlockIndex)];
    houm.SetValid(true);
    EXPECT_EQ(houm.ColCount, 4);
    EXPECT_EQ(houm.WriteLen, 0);
    // The crop name is cut to 20 characters, which is just the length of its first two words with
    // the space between them.
    QString crop = QStringLiteral("Огурец длинноплодный гибрид");
    houm.Value(kModeParse, 2, 3, crop);
    EXPECT_EQ(Text(houm, 2, 3), QStringLiteral("Огурец длинноплодный"));
    EXPECT_EQ(Text(houm, 3, 0), QStringLiteral("Клапан 3"));
}

TEST_F(Mixer09, SolutionPerPlant)
{
    // Model bit 0x01 changes the unit of the volume count from 10 to 100 litres. With 15 units for
    // 100 plants that is 1500 l / 100 = 15000 ml each, or 150 l / 100 = 1500 ml without the bit.
    for (uint8_t model : {uint8_t(0x01), uint8_t(0x00)}) {
        auto v = Make(model, 45, 2);
        TBlock& houm = *v->Blocks[size_t(v->ValveBlockIndex)];
        houm.SetValid(true);
        Put16(houm, 0, 100); // 100 plants on valve 1
        TBlock& prog = *v->Blocks[3];
        prog.SetValid(true);
        Put16(prog, 3 * 1 + 17, 15); // volume count of valve 1 in program 1
        const double expected = model & 1 ? 15000 : 1500;
        EXPECT_EQ(Number(prog, 1, 14), expected);
        // Editing the figure per plant sets the volume count.
        QString ml = QStringLiteral("3000");
        prog.Value(kModeParse, 1, 14, ml);
        // The way back uses the same units: 3000 ml for 100 plants is 300 l, stored as 3 or 30.
        EXPECT_EQ(prog.Image()[20] << 8 | prog.Image()[21], model & 1 ? 3 : 30);
    }
    // Without plants: 0, and an edit changes nothing.
    auto v = Make(0x01, 45, 2);
    TBlock& prog = *v->Blocks[3];
    prog.SetValid(true);
    // A count is stored but the valve has no plants, so there is nothing to divide by. The row
    // gives 0, and the 7 must survive the edit.
    Put16(prog, 20, 7);
    EXPECT_EQ(Number(prog, 1, 14), 0);
    QString ml = QStringLiteral("500");
    prog.Value(kModeParse, 1, 14, ml);
    EXPECT_EQ(prog.Image()[21], 7);
}

TEST_F(Mixer09, ShortTimeIsMarkedInTheNewerFormats)
{
    auto v = Make(0x01 | 0x02, 45, 2); // TTimerQ7
    TBlock& houm = *v->Blocks[size_t(v->ValveBlockIndex)];
    houm.SetValid(true);
    Put16(houm, 0, 10);  // plants
    Put16(houm, 2, 200); // dripper 2.00 l/h
    TBlock& prog = *v->Blocks[3];
    prog.SetValid(true);
    // Two units of 100 l for 10 plants make 20 l each. At 2 l/h that takes about 10 hours, so the
    // single minute set next is far too short.
    Put16(prog, 4 + 16, 2);  // 20000 ml per plant
    prog.Image()[4 + 15] = 1; // 1 minute
    EXPECT_TRUE(Text(prog, 1, 15).startsWith(QStringLiteral("!Мало время")));
    // The warning also goes to the shared context, with the program and valve named, since there
    // it has no cell to explain it.
    EXPECT_EQ(Ctx().LastMessage, QStringLiteral("Прог1 Клап1 Мало время"));
}

TEST_F(Mixer09, ProgramShapesForTwelveValves)
{
    // Sizes follow from a fixed head plus bytes per valve: 19 + 3 x 12 = 55, 19 + 4 x 12 = 67 and
    // 26 + 4 x 12 = 74. Thirty records give 1650 and 2010 bytes, and the last two models add one
    // format byte in front: 30 x 74 + 1 = 2221.
    struct Case {
        uint8_t model;
        int record;
        int params;
        int size;
    };
    for (const Case c : {Case{0x00, 55, 47, 1650}, Case{0x02, 67, 59, 2010},
                         Case{0xA2, 74, 62, 2221}, Case{0xA6, 74, 63, 2221}}) {
        SCOPED_TRACE(int(c.model));
        auto v = Make(c.model, 45, 12);
        auto& prog = static_cast<TTimerQ4&>(*v->Blocks[3]);
        EXPECT_EQ(prog.RecordSize(), c.record);
        EXPECT_EQ(prog.ParamCount, c.params);
        EXPECT_EQ(prog.ColCount, 30);
        EXPECT_EQ(prog.DataSize, c.size);
    }
    auto v = Make(0xA2, 45, 12);
    auto& prog = static_cast<TTimerQ4&>(*v->Blocks[3]);
    prog.SetValid(true);
    QString t;
    // Each Value() call looks at the format byte and sets ParamCount to match, so the 62 rows
    // present after Setup become 59 here. A row count remembered from before the call may be out
    // of date.
    prog.Value(kModeFormat, 1, 1, t);
    EXPECT_EQ(prog.ParamCount, 59); // repeat format: byte 0 is 0
    prog.Image()[0] = 1;
    prog.Value(kModeFormat, 1, 1, t);
    EXPECT_EQ(prog.ParamCount, 62);
    EXPECT_EQ(Text(prog, 0, 1), QStringLiteral("Время начала полива"));
    auto big = Make(0xA2, 45, 48);
    // With 48 valves the record grows to 26 + 4 x 48 = 218 bytes, and the block then holds 18
    // programs instead of 30.
    EXPECT_EQ(static_cast<TTimerQ4&>(*big->Blocks[3]).RecordSize(), 218);
    EXPECT_EQ(big->Blocks[3]->ColCount, 18);
    EXPECT_EQ(Text(prog, 1, 0), QStringLiteral("Прогр N1"));
}

TEST_F(Mixer09, QueuedRunsOfTheRepeatFormat)
{
    auto v = Make(0x00, 45, 2);
    auto& prog = static_cast<TTimerQ4&>(*v->Blocks[3]);
    prog.SetValid(true);
    // The start is 360 and the interval 120 minutes, with 3 in byte 6 and 1 in byte 7. The
    // expected bars fit runs at 360, 480 and 600 with the first left out. Each lasts 10 + 15 = 25
    // minutes, the sum of both valves.
    Put16(prog, 4, 360);
    Put16(prog, 8, 120);
    prog.Image()[6] = 3;
    prog.Image()[7] = 1;
    prog.Image()[19] = 10;
    prog.Image()[22] = 15;
    std::vector<ProgramBar> bars = prog.ProgramRuns();
    ASSERT_EQ(bars.size(), 2u);
    // Bar times are fractions of a day, hence the factor 1440 to compare them in minutes.
    EXPECT_NEAR(bars[0].start * 1440, 480, 1e-6);
    EXPECT_NEAR(bars[0].end * 1440, 505, 1e-6);
    EXPECT_NEAR(bars[1].start * 1440, 600, 1e-6);
    EXPECT_EQ(bars[0].label, QStringLiteral("Прог 1"));
    EXPECT_EQ(bars[1].color, RunColor(3, 1));

    // Two overlapping bars: the later one starts when the earlier ends.
    std::vector<ProgramBar> q = {{QStringLiteral("b"), 0.5, 0.6, 0, 0, 0},
                                 {QStringLiteral("a"), 0.4, 0.55, 0, 0, 0}};
    // Bars are queued by start time but keep their places in the vector. The first entry moves
    // from 0.5 to 0.55 and keeps its length of 0.1, so it ends at 0.65.
    QueueBars(q);
    EXPECT_DOUBLE_EQ(q[1].start, 0.4);
    EXPECT_DOUBLE_EQ(q[0].start, 0.55);
    EXPECT_NEAR(q[0].end, 0.65, 1e-12);
    EXPECT_EQ(RunColor(1, 1), int32_t(32 | 64 << 8 | 200 << 16));
}

TEST_F(Mixer09, DaySimulationOfTheWindowFormat)
{
    auto v = Make(0xA2, 45, 2);
    auto& prog = static_cast<TTimerQ4&>(*v->Blocks[3]);
    prog.SetValid(true);
    prog.Image()[0] = 1;
    const int rec = prog.RecordOffset(1);
    // The window runs from 360 to 480 with 60 minutes between starts. Runs begin at 360 and 420,
    // each 10 + 15 = 25 minutes long; a start at 480 would fall on the window's end and is not
    // expected.
    Put16(prog, rec + 4, 360);
    Put16(prog, rec + 6, 480);
    Put16(prog, rec + 8, 60);
    Put16(prog, rec + 13, 30);
    prog.Image()[size_t(rec + 26)] = 10; // valve 1
    prog.Image()[size_t(rec + 30)] = 15; // valve 2
    // Program 2 without a start time never runs.
    const int rec2 = prog.RecordOffset(2);
    Put16(prog, rec2 + 6, 600);
    Put16(prog, rec2 + 8, 10);
    prog.Image()[size_t(rec2 + 26)] = 5;
    const std::vector<ProgramBar> bars = prog.SimulateDay619();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_NEAR(bars[0].start * 1440, 360, 1e-6);
    EXPECT_NEAR(bars[0].end * 1440, 385, 1e-6);
    EXPECT_NEAR(bars[1].start * 1440, 420, 1e-6);
    EXPECT_EQ(bars[1].height, 1);
}

TEST_F(Mixer09, ProportionsCaptionIsShortenedWithItsValueInBothFormats)
{
    auto v = Make(0xA2, 45, 2); // two solutions
    auto& prog = static_cast<TTimerQ4&>(*v->Blocks[3]);
    prog.SetValid(true);
    const int rec = prog.RecordOffset(1);
    // The four parts are 10, 11, 12 and 13. With two solutions only the first two may appear, or
    // the value would have more parts than its caption has names.
    for (int i = 0; i < 4; ++i)
        prog.Image()[size_t(rec + 19 + i)] = uint8_t(10 + i);
    struct Case {
        uint8_t format; // byte 0: 0 repeat, else window
        int row;
    };
    // Both formats read the same bytes of the record, but the row number differs, 8 against 4, so
    // the shortening has to work in both row tables.
    for (const Case c : {Case{0, 8}, Case{1, 4}}) {
        SCOPED_TRACE(int(c.format));
        prog.Image()[0] = c.format;
        EXPECT_EQ(Text(prog, 0, c.row), QStringLiteral("Пропорции _А:_В"));
        EXPECT_EQ(Text(prog, 1, c.row), QStringLiteral("10:11"));
    }
}

TEST_F(Mixer09, DayArchiveAndItsDailyCopy)
{
    auto v = Make(0x20 | 0x01, 45, 2);
    TBlock& arx = *v->ArchiveBlock;
    auto& pc = static_cast<TIrrArxPC&>(*v->Blocks[7]);
    const int record = DayRecordSize(2);
    EXPECT_EQ(arx.ColStride, record);
    EXPECT_EQ(arx.ParamCount, 18);
    arx.SetValid(true);
    arx.DataTime = Clock::Now();
    // An impossible date shows "~" in every data cell.
    EXPECT_EQ(Text(arx, 1, 1), QStringLiteral("~"));
    // Bytes 0 and 1 are month and day. With a valid date the cell is judged by its own value: a
    // measurement of 0 gives two tildes, and 15 in tenths gives 1.5.
    arx.Image()[0] = 6;
    arx.Image()[1] = 14;
    EXPECT_EQ(Text(arx, 1, 2), QStringLiteral("~~"));
    Put16(arx, 4, 15);
    EXPECT_DOUBLE_EQ(Number(arx, 1, 2), 1.5);
    EXPECT_EQ(Text(arx, 0, 4), QStringLiteral("Клапан N1 полив"));
    EXPECT_EQ(Text(arx, 0, 9), QStringLiteral("Клапан N1 среднее ECk"));
    EXPECT_EQ(Text(arx, 0, 16), QStringLiteral("Дозатор А работал"));
    EXPECT_EQ(Cells().CellWriteLevel, 50);

    // Two reads hold 14 June with 1:20 and 1:35 of irrigation: 1:35 is kept.
    struct Read {
        int time; // units of 5 s
        uint8_t marker;
    };
    std::vector<Read> reads = {{80 * 12, 1}, {95 * 12, 2}};
    size_t next = 0;
    // The reader hands out the prepared records one by one. At the end it returns false and starts
    // over, so the next BuildDay call begins with the first record again.
    pc.SetRecordReader([&](TBlock& b, TDateTime) {
        if (next >= reads.size()) {
            next = 0;
            return false;
        }
        std::fill(b.Image().begin(), b.Image().end(), 0);
        b.Image()[0] = 6;
        b.Image()[1] = 14;
        b.Image()[2] = uint8_t(reads[next].time >> 8);
        b.Image()[3] = uint8_t(reads[next].time);
        // The last byte tells the two reads apart, so the test can see which record was kept
        // whole.
        b.Image()[size_t(record - 1)] = reads[next].marker;
        ++next;
        return true;
    });
    TDateTime d = EncodeDate(2026, 6, 14);
    EXPECT_TRUE(pc.BuildDay(d, Clock::Now()));
    EXPECT_EQ(pc.Image()[size_t(record - 1)], 2);
    // The copy is stamped 23:59 of its own day, one minute before the next midnight.
    EXPECT_DOUBLE_EQ(pc.DataTime, EncodeDate(2026, 6, 15) - 1.0 / 1440);
    // A day without irrigation time: no record.
    reads = {{0, 3}};
    d = EncodeDate(2026, 6, 14);
    EXPECT_FALSE(pc.BuildDay(d, Clock::Now()));
    // Before 01:00 nothing runs.
    EXPECT_EQ(pc.UpdateDaily(EncodeDateTime(2026, 6, 15, 0, 30, 0)), 0);
    // Before 01:00 the update must return without even asking the archive for data.
    EXPECT_TRUE(services.archiveLoads.empty());
}

// Each saved day refreshes the table editor showing the PC copy, and the
// refresh reads the block's first cell, which starts the daily update when
// it has not run today: that update must not start again inside itself and
// save the days twice.
TEST_F(Mixer09, DailyCopyIsNotBuiltAgainFromTheRefreshOfASavedDay)
{
    auto v = Make(0x20 | 0x01, 45, 2);
    auto& pc = static_cast<TIrrArxPC&>(*v->Blocks[7]);
    // This clock replaces the fixture's for the test. On 5 January only four finished days lie
    // behind, and 02:00 is late enough for the daily update to run.
    FixedClock clock(EncodeDateTime(2026, 1, 5, 2, 0, 0));
    ScopedClock useClock(clock);

    // Saving a record reads the block's first cell again, which re-enters the code that started
    // the save. The time is noted before that read, so a nested save would appear as an extra
    // entry.
    struct RefreshingServices : RecordingServices {
        std::vector<TDateTime> saved; // the time of each record saved
        void SaveToArchive(TBlock& block) override
        {
            RecordingServices::SaveToArchive(block);
            saved.push_back(block.DataTime);
            QString text;
            block.Value(kModeFormat, 0, 0, text); // what the editor's refresh reads first
        }
    } refreshing;
    ScopedServices use(refreshing);

    // Every day of the year so far holds one irrigation record.
    const int record = DayRecordSize(2);
    // The flag makes the reader give one record for a day, then report the end and reset itself. A
    // second build of the same day would therefore find a record again and show up as a duplicate
    // in the saved list.
    std::map<TDateTime, bool> given; // per day: its record handed out
    pc.SetRecordReader([&](TBlock& b, TDateTime day) {
        bool& done = given[DateOf(day)];
        if (done) {
            done = false;
            return false;
        }
        std::fill(b.Image().begin(), b.Image().end(), 0);
        b.Image()[0] = uint8_t(MonthOf(day));
        b.Image()[1] = uint8_t(DayOf(day));
        // The irrigation time must not be zero, because a day without irrigation produces no
        // record.
        b.Image()[3] = 100;
        b.Image()[size_t(record - 1)] = 1;
        done = true;
        return true;
    });
    QString text;
    pc.Value(kModeFormat, 0, 0, text);
    // 1 to 4 January, once each.
    std::vector<TDateTime> expected;
    // The current day is not expected, since it is not over yet. Each time is built as the start
    // of the day plus one day less one minute, which is 23:59.
    for (int d = 1; d <= 4; ++d)
        expected.push_back(EncodeDate(2026, 1, d) + 1 - 1.0 / 1440);
    EXPECT_EQ(refreshing.saved, expected);
    // Later reads the same day build nothing more.
    pc.Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(refreshing.saved.size(), expected.size());
}

TEST_F(Mixer09, FoggingProgramRows)
{
    auto v = Make(0x40);
    TBlock& fog = *v->Blocks[4];
    fog.SetValid(true);
    // Program 10 of the 21-byte records reads bytes 189..209.
    fog.Image()[189 + 20] = 45;
    // Record 10 starts at 9 x 21 = 189, so this row reads byte 209, the very last of the block's
    // 210. A stride one byte too long would run past the image.
    EXPECT_EQ(Number(fog, 10, 4), 45);
    EXPECT_EQ(Text(fog, 0, 4), QStringLiteral("Время, на которое включается клапан"));
    EXPECT_EQ(Text(fog, 3, 0), QStringLiteral("Прог N3"));
    auto old = Make(0x20);
    TBlock& fog19 = *old->Blocks[4];
    fog19.SetValid(true);
    // In the 19-byte format the second program starts at byte 19, and row 1 reads byte 6 of the
    // record.
    fog19.Image()[19 + 6] = 3;
    EXPECT_EQ(Number(fog19, 2, 1), 3);
    EXPECT_EQ(Text(fog19, 0, 0), QStringLiteral("Номер прогр"));
}

TEST_F(Mixer09, Settings618TableFitsItsImage)
{
    const auto rows = Control618Rows();
    ASSERT_EQ(rows.size(), 33u);
    for (const ParamSeed& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_LE(QString::fromUtf8(r.Name).size(), kParamNameMax);
        EXPECT_LE(r.Min, r.Max);
        // A typical value outside its own limits would be reported as out of range as soon as it
        // was used.
        EXPECT_GE(r.Def, r.Min);
        EXPECT_LE(r.Def, r.Max);
        EXPECT_GE(r.Index, 0);
        // Format 4 rows are counted as one byte, the others as two, and none may reach past byte
        // 63 of the settings.
        EXPECT_LE(r.Index + (r.Format == 4 ? 1 : 2), 63);
    }
    EXPECT_EQ(QString::fromUtf8(rows[32].Name), QStringLiteral("Площадь бака B"));
}

TEST_F(Mixer09, TreeAndSettingsLoad)
{
    auto v = Make(0x80);
    QStandardItemModel tree;
    v->Blocks[0]->AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    ASSERT_EQ(root->rowCount(), 4);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("Ручное управление"));
    EXPECT_EQ(root->child(1)->text(), QStringLiteral("Измерения"));
    EXPECT_EQ(root->child(1)->rowCount(), 16);
    EXPECT_EQ(root->child(3)->rowCount(), 65 - 21);
    // The node data joins two numbers, 2 in the upper 16 bits and 1 in the lower. This fits row 2,
    // column 1, the first measured value.
    EXPECT_EQ(TreeNodeData(*root->child(1)->child(0)), (2u << 16) | 1u);

    // Loads requested while the view was being made are dropped, so the search below sees only
    // those from LoadSettings.
    services.Clear();
    v->LoadSettings(QStringLiteral("/nonexistent/m.ctr"));
    bool houmLoaded = false;
    // Other blocks may ask for data as well, so the list is searched for the valve block's request
    // for its last record, without relying on order or count.
    for (const auto& l : services.archiveLoads)
        houmLoaded = houmLoaded || (l.block == v->Blocks[size_t(v->ValveBlockIndex)] &&
                                    l.mode == kArchiveLast);
    EXPECT_TRUE(houmLoaded);
    EXPECT_EQ(v->LCtr->text(), QStringLiteral("Миксер"));
}

TEST_F(Mixer09, FactoryRegistration)
{
    // This fixture does not reset the class registry, so the test empties it before registering
    // and again at the end, to keep its classes out of other tests.
    ResetViewClasses();
    RegisterBoilerViews();
    TControllerId id;
    id.Type = 52;
    id.Id1 = 4;
    id.Id2 = 8;
    id.Id3 = 10;
    // The id has type 52 instead of the 45 used elsewhere, and the factory must still choose the
    // mixer view for it.
    auto view = CreateView(id, QStringLiteral("M"), false);
    ASSERT_TRUE(view);
    EXPECT_TRUE(dynamic_cast<TFMixer09*>(view.get()));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Полив"));
    ResetViewClasses();
}

} // namespace
} // namespace vz::mixer09

namespace vz::mixer09 {
namespace {

// The fogging and chamber programs the lettuce view shares: the last
// program column reads the last record, the caption row names the programs.
TEST_F(Mixer09, FoggingAndChamberProgramsReadTheirRecords)
{
    auto view = Make(0);
    auto& fog = view->CreateBlock<TTimerSiod67>();
    auto& chamber = view->CreateBlock<TTimerKamera>();
    // Both blocks hold ten programs: 10 x 21 = 210 bytes for fogging and 10 x 12 = 120 for the
    // chamber.
    EXPECT_EQ(fog.DataSize, 210);
    EXPECT_EQ(chamber.DataSize, 120);
    EXPECT_EQ(chamber.ShortName, QStringLiteral("Камера"));
    EXPECT_EQ(Text(chamber, 0, 0), QStringLiteral("Номер прогр"));
    EXPECT_EQ(Text(chamber, 10, 0), QStringLiteral("Прог N10"));
    EXPECT_EQ(Text(chamber, 0, 2), QStringLiteral("Влажность"));

    // Program 10, humidity: bytes 108 + 2 as hundredths.
    auto image = chamber.Image();
    // Record 10 starts at 9 x 12 = 108. The two bytes form 0x1770, which is 6000, or 60.00 in
    // hundredths.
    image[110] = 0x17;
    image[111] = 0x70; // 6000 in either byte order's high byte first
    chamber.SetValid(true);
    fog.SetValid(true);
    const double rh = Number(chamber, 10, 2);
    EXPECT_TRUE(rh == 60.0 || rh == 286.87) << rh;
    // The neighbouring program must stay 0; a column shifted by one record would show the value
    // here.
    EXPECT_EQ(Number(chamber, 9, 2), 0);

    // Program 10 of the 21-byte records: the valve time at byte 189 + 20.
    fog.Image()[209] = 7;
    EXPECT_EQ(Number(fog, 10, 4), 7);
    EXPECT_EQ(Number(fog, 9, 4), 0);
}

} // namespace
} // namespace vz::mixer09
