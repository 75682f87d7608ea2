// The drain 736 and sensor 276 views: the drain percentage hold, the
// irrigation buffer per valve, computed rows, the merge of the supplying
// valve's irrigation, the sun hand-over, the two-point calibration and the
// windows made by the factory and refreshed offscreen.
#include "vizirad/views/plant/drain_blocks.h"

#include "platform/grid/grid_model.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_views.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QFrame>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

// TDateTime counts in days, so a minute is one part in 1440.
constexpr double kMinute = 1.0 / 1440;

// Answers raw reads from a prepared buffer.
class BufferHost : public MemoryMixerHost {
public:
    std::vector<uint8_t> answer = std::vector<uint8_t>(kIrrigationBufferSize, 0);
    // The result handed to the callback. The answer is copied even when this is false, so a test
    // can check that a view discards the bytes of a failed exchange.
    bool ok = true;
    int reads = 0;
    uint8_t lastArea = 0;
    uint8_t lastNet = 0;
    // Completes the exchange before it returns, so a test can check the view right after the call
    // that started the read. The return value is true even for a failed exchange; the failure
    // reaches the view through the callback.
    bool RawRead(TFController& view, uint8_t blockIndex, int32_t, std::shared_ptr<std::vector<uint8_t>> buffer,
                 int32_t length, std::function<void(bool)> done) override
    {
        ++reads;
        lastArea = blockIndex;
        lastNet = view.NetNumber;
        std::copy_n(answer.begin(), std::min<size_t>(size_t(length), answer.size()), buffer->begin());
        done(ok);
        return true;
    }
};

class DrainViews : public ::testing::Test {
protected:
    // The home directory is redirected before the resets and the registration. The view classes
    // are cleared before the drain views are registered, so that a test starts from the same set
    // of classes whatever ran before it.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        RegisterDrainViews();
        SetMixerHost(&host);
        SetDrainControllerFinder(nullptr);
    }
    void TearDown() override
    {
        // A finder may capture locals of the test body, which are already destroyed at this point,
        // so it has to go before another test can call it. The host is a member of the fixture and
        // is detached for the same reason.
        SetDrainControllerFinder(nullptr);
        SetMixerHost(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    // Type 91 gives a TFDrain736 and type 92 a TForm276, which is what the casts in the tests rely
    // on. For type 91 the model decides the byte order: SwapBytes is 0 for model 0 and 1 for model
    // 15.
    std::unique_ptr<TFPicCtr> Make(uint8_t type, uint8_t model = 0)
    {
        TControllerId id;
        id.Type = type;
        id.Model = model;
        return CreateView(id, QStringLiteral("Дренаж 1"), false);
    }

    // Valve v of the buffer: time, volume word, EC, pH, temperature.
    static void PutValve(std::span<uint8_t> b, int v, std::array<uint16_t, 5> words)
    {
        // A valve's record is ten bytes, five words with the high byte first. Valve 3 starts at
        // byte 30, so a volume of 100 is stored as 0 at byte 32 and 100 at byte 33.
        for (int i = 0; i < 5; ++i) {
            b[size_t(v * 10 + 2 * i)] = uint8_t(words[size_t(i)] >> 8);
            b[size_t(v * 10 + 2 * i + 1)] = uint8_t(words[size_t(i)]);
        }
    }

    QTemporaryDir home;
    QByteArray oldHome;
    BufferHost host;
    RecordingServices services;
    ScopedServices scopedServices{services};
    // Has to stay declared before the clock, which is initialized from it.
    TDateTime now = EncodeDateTime(2031, 5, 20, 12, 0, 0);
    FixedClock clock{now};
    ScopedClock scopedClock{clock};
};

TEST(DrainPercent, HoldsTheLastValidPercentForFifteenMinutes)
{
    PercentHold hold;
    const TDateTime t = EncodeDateTime(2031, 5, 20, 12, 0, 0);
    struct Step {
        double p;
        double minutes;
        double shown;
    };
    // The steps share one hold, so their order matters. Invalid percentages do not renew the kept
    // time: at minute 16 the 40 is 16 minutes old and gives 0, although it was still shown at
    // minute 14. The last step lies 14 minutes before the 100 kept at minute 20, so the distance
    // in time counts in both directions.
    const Step steps[] = {
        {40, 0, 40},      // valid: kept
        {150, 10, 40},    // above 100: the kept one within 15 minutes
        {0, 14, 40},      // not above 0: the same
        {-5, 16, 0},      // too late: 0
        {100, 20, 100},   // 100 is valid
        {101, 6, 100},    // before the kept time, within 15 minutes
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.minutes);
        EXPECT_DOUBLE_EQ(hold.Apply(s.p, t + s.minutes * kMinute), s.shown);
    }
}

TEST(DrainPercent, InterpolationAndBufferWords)
{
    // The value 300 lies halfway between 100 and 500, so the result is halfway between 0 and 10.
    EXPECT_DOUBLE_EQ(*Interpolate(100, 0, 500, 10, 300), 5);
    // An input outside the two points is extended along the line, not clamped: 2 + (50 - 100) x (4
    // - 2) / (200 - 100) = 1.
    EXPECT_DOUBLE_EQ(*Interpolate(100, 2, 200, 4, 50), 1);
    // Two points with the same input define no line, so the result is empty and there is no
    // division by zero.
    EXPECT_FALSE(Interpolate(100, 0, 100, 10, 300));
    const std::array<uint8_t, 4> b = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(BufferWord(b, 0), 0x0102);
    EXPECT_EQ(BufferWord(b, 2), 0x0304);
    // The word at 3 would need a fifth byte; a word that does not fit in the buffer reads as 0.
    EXPECT_EQ(BufferWord(b, 3), 0);
    // Ten minutes exactly still counts as fresh; the limit itself is included.
    EXPECT_FALSE(BufferStale(0.5 - 10 * kMinute, 0.5));
    EXPECT_TRUE(BufferStale(0.5 - 10.5 * kMinute, 0.5));
}

TEST(GridDrag, StartsAfterTenPixelsOnce)
{
    QWidget grid;
    int starts = 0;
    EnableGridDrag(&grid, [&] { ++starts; });
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // For a move Qt expects no changed button, and the held ones are passed in the separate
        // button mask.
        QMouseEvent e(type, at, grid.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &e);
    };
    send(QEvent::MouseMove, {5, 5}, Qt::NoButton); // no press: nothing
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // The distance is the sum of both directions: 4 + 4 = 8 is too short, while 5 + 5 = 10 starts
    // the drag, though the straight line is only about 7 pixels.
    send(QEvent::MouseMove, {9, 9}, Qt::LeftButton); // 8 pixels
    EXPECT_EQ(starts, 0);
    send(QEvent::MouseMove, {10, 10}, Qt::LeftButton); // 10 pixels
    EXPECT_EQ(starts, 1);
    // One press gives one start, however far the pointer goes on moving.
    send(QEvent::MouseMove, {30, 30}, Qt::LeftButton);
    EXPECT_EQ(starts, 1);
    send(QEvent::MouseButtonRelease, {30, 30}, Qt::NoButton);
    send(QEvent::MouseMove, {60, 60}, Qt::NoButton);
    EXPECT_EQ(starts, 1);
}

TEST_F(DrainViews, FactoryMakesTheViewsWithTheirBlocks)
{
    auto drain = Make(91);
    auto* d = dynamic_cast<TFDrain736*>(drain.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->TypeName, QStringLiteral("Drain"));
    EXPECT_EQ(d->SwapBytes, 0);
    EXPECT_EQ(d->Blocks[0]->DataSize, 552);
    // A read of 124 bytes covers just the start of the image; the irrigation record of the
    // supplying mixer lies behind it, from byte 132.
    EXPECT_EQ(d->Blocks[0]->ReadLen, 124);
    EXPECT_EQ(d->Blocks[2]->FixedRows, 0);
    // This block has no data of its own: the archive test below writes into the image of block 0
    // and reads the values through block 3.
    EXPECT_TRUE(d->Blocks[3]->IsAlias());
    EXPECT_EQ(d->Blocks[3]->ColCount, 21);
    EXPECT_EQ(d->PCArchiveBlock, d->Blocks[4]);
    EXPECT_EQ(d->Blocks[4]->ParamCount, 14);
    EXPECT_EQ(d->Blocks[4]->DataSize, 88);
    QString text;
    d->Blocks[4]->Value(kModeFormat, 0, 2, text);
    EXPECT_EQ(text, Format(Msg(312), 2) + QStringLiteral(" Процент дренажа"));

    auto swapped = Make(91, 15);
    EXPECT_EQ(swapped->SwapBytes, 1);

    auto sensor = Make(92);
    auto* s = dynamic_cast<TForm276*>(sensor.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->SwapBytes, 1);
    EXPECT_EQ(s->ConfigBlock, nullptr);
    EXPECT_EQ(s->Blocks[0]->DataSize, 120);
    EXPECT_EQ(s->Blocks[2]->WriteLen, 0);
}

TEST_F(DrainViews, ArchiveOfTheSupplyingMixerPerValve)
{
    auto view = Make(91);
    auto* d = static_cast<TFDrain736*>(view.get());
    TBlock& state = *d->Blocks[0];
    TBlock& arx = *d->Blocks[3];
    state.SetValid(true);
    // The record's first ten bytes hold the totals and the volume factor, and the valves follow
    // from byte 10. Valve v is shown in column v + 1, because column 1 is taken by the totals.
    auto b = state.Image().subspan(132, kIrrigationBufferSize);
    b[2] = 0;
    b[3] = 120; // 120 x 5 s = 10 minutes
    b[4] = 0x01;
    b[5] = 0x00; // total volume word 256
    b[8] = 5;    // volume factor
    PutValve(b, 3, {240, 100, 250, 610, 2130});
    QString text;
    arx.Value(kModeFormat, 4, 2, text); // valve 3 volume: 100 x 5 / 10 = 50 -> 0.5
    EXPECT_EQ(text, QStringLiteral("0,5 м3"));
    arx.Value(kModeFormat, 4, 1, text);
    // 240 units of 5 seconds are 1200 seconds, or 20 minutes.
    EXPECT_EQ(text, QStringLiteral("00:20 ч:м"));
    arx.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, QStringLiteral("00:10 ч:м"));
    arx.Value(kModeFormat, 1, 3, text);
    EXPECT_EQ(text, QString());
    arx.Value(kModeFormat, 4, 0, text);
    EXPECT_EQ(text, Msg(184) + QStringLiteral(" 3"));
    arx.Value(kModeFormat, 1, 0, text);
    EXPECT_EQ(text, Msg(336));
    // A volume factor of 0 makes every valve volume 0.
    b[8] = 0;
    // The valve's own volume word is still 100 here; the factor alone brings the result to 0.
    EXPECT_DOUBLE_EQ(arx.Value(kModeFormat, 4, 2, text), 0);
}

TEST_F(DrainViews, PointsAndComputedRows)
{
    auto view = Make(91);
    auto* d = static_cast<TFDrain736*>(view.get());
    TBlock& state = *d->Blocks[0];
    state.SetValid(true);
    state.DataTime = now;
    auto img = state.Image();
    // High byte first, because a view of type 91 with model 0 does not swap bytes.
    auto put = [&](int pos, uint16_t v) {
        img[size_t(pos)] = uint8_t(v >> 8);
        img[size_t(pos) + 1] = uint8_t(v);
    };
    put(13, 40);   // row 2 point 1: drain pulses
    put(15, 60);   // row 2 point 2
    put(21, 500);  // row 3 point 1: 50.0 ml per pulse
    put(23, 500);
    put(47, 10);   // row 5: plants
    put(49, 10);
    img[25] = 2;   // row 14: 2 l per pulse (both points)
    img[26] = 2;
    put(17, 30);   // row 13: irrigation pulses
    put(19, 30);
    put(51, 10);   // row 16: plants
    put(53, 0);    // point 2 without plants
    QString text;
    state.Value(kModeFormat, 1, 2, text);
    EXPECT_EQ(text, QStringLiteral("40 имп"));
    state.Value(kModeFormat, 2, 2, text);
    EXPECT_EQ(text, QStringLiteral("60 имп"));
    // Row 4: 40 x 50 / 1000 = 2 l. Row 6: 40 x 50 / 10 = 200 ml.
    state.Value(kModeFormat, 1, 4, text);
    EXPECT_EQ(text, QStringLiteral("2л"));
    state.Value(kModeFormat, 1, 6, text);
    EXPECT_EQ(text, QStringLiteral("200мл"));
    // Row 17: 30 x 2 x 1000 / 10 = 6000 ml; row 1: 200 x 100 / 6000.
    state.Value(kModeFormat, 1, 17, text);
    EXPECT_EQ(text, QStringLiteral("6000мл"));
    state.Value(kModeFormat, 1, 1, text);
    EXPECT_EQ(text, QStringLiteral("3,33%"));
    // Point 2 has no plants: its volume per plant and its percentage fail.
    state.Value(kModeFormat, 2, 17, text);
    EXPECT_EQ(text, Msg(51));
    state.Value(kModeFormat, 2, 1, text);
    EXPECT_EQ(text, Msg(51));
    // Rows of point 1 only are empty in the second column.
    state.Value(kModeFormat, 2, 22, text);
    EXPECT_EQ(text, QString());
    state.Value(kModeFormat, 0, 1, text);
    EXPECT_EQ(text, QStringLiteral("Процент дренажа"));
    state.Value(kModeFormat, 1, 0, text);
    EXPECT_EQ(text, Format(Msg(312), 1));
    state.Value(kModeFormat, 0, 0, text);
    EXPECT_EQ(text, d->DisplayName());
}

TEST_F(DrainViews, MergeTakesTheSupplyingValves)
{
    auto view = Make(91);
    auto* d = static_cast<TFDrain736*>(view.get());
    TBlock& state = *d->Blocks[0];
    auto img = state.Image();
    img[28] = 7; // supplying mixer
    img[27] = 2;
    img[55] = 3;  // point 1: valve 3
    img[56] = 25; // point 2: no such valve
    img[35] = 0x11;
    img[36] = 0x22; // point 2's irrigation time stays
    // The volume factor belongs to the mixer and not to a valve, so it reaches both points below,
    // even point 2 with its impossible valve number.
    d->Buffer[8] = 10;
    PutValve(d->Buffer, 3, {240, 1234, 250, 610, 2130});
    // Five minutes old, so within the ten minutes for which the buffer may be merged.
    d->IrrigationBufferTime = now - 5 * kMinute;
    state.SetValid(true);
    // The merge happens in the post-read: it takes the supplier's numbers from the image into Id,
    // then copies the values of each point's valve from Buffer into the image.
    state.PostRead();
    EXPECT_EQ(d->Id.Id1, 7);
    EXPECT_EQ(d->Id.Id2, 2);
    EXPECT_EQ(img[25], 10);
    EXPECT_EQ(img[26], 10);
    EXPECT_EQ(img[17] << 8 | img[18], 1234);
    // Without a usable valve the volume of point 2 reads 0, while its time bytes at 35 and 36 keep
    // what they held.
    EXPECT_EQ(img[19] << 8 | img[20], 0);
    QString text;
    state.Value(kModeFormat, 1, 12, text);
    EXPECT_EQ(text, QStringLiteral("00:20 ч:м"));
    state.Value(kModeFormat, 1, 18, text);
    // EC and pH are stored in hundredths: 250 is 2,5 and 610 is 6,1.
    EXPECT_EQ(text, QStringLiteral("2,5 мсм/см2"));
    state.Value(kModeFormat, 1, 19, text);
    EXPECT_EQ(text, QStringLiteral("6,1"));
    EXPECT_EQ(img[35], 0x11);
    EXPECT_EQ(img[36], 0x22);

    // A stale buffer is not merged.
    img[25] = img[26] = 0;
    // The bytes for the factor were cleared just before, so a merge from the old buffer would show
    // as 10 again.
    d->IrrigationBufferTime = now - 11 * kMinute;
    state.PostRead();
    EXPECT_EQ(img[25], 0);
}

TEST_F(DrainViews, SunHandOverFromTheSharedTable)
{
    auto view = Make(91);
    TBlock& state = *view->Blocks[0];
    auto img = state.Image();
    state.SetValid(true);
    host.PublishWeather(kWeatherSun, 0x0345, now - 2 * kMinute, QStringLiteral("Метео"));
    host.PublishWeather(kWeatherSunSum, 0x0102, now - 2 * kMinute, QStringLiteral("Метео"));
    state.PostRead();
    EXPECT_EQ(img[3], 0); // switched off
    Ctx().Switches.mnTransferSun = true;
    state.PostRead();
    // The sun value goes to two places, bytes 1 and 72, and the sum to byte 4, each with the high
    // byte first. Byte 3 changes only with a hand-over, so the checks use it to tell whether one
    // took place.
    EXPECT_EQ(img[1], 0x03);
    EXPECT_EQ(img[2], 0x45);
    EXPECT_EQ(img[72], 0x03);
    EXPECT_EQ(img[73], 0x45);
    EXPECT_EQ(img[4], 0x01);
    EXPECT_EQ(img[5], 0x02);
    EXPECT_EQ(img[3], 0x81);
    // Older than 5 minutes: nothing.
    img[3] = 0;
    // The sum published earlier is still two minutes old, so an outdated sun value is enough to
    // stop the hand-over.
    host.PublishWeather(kWeatherSun, 0x0345, now - 6 * kMinute, QStringLiteral("Метео"));
    state.PostRead();
    EXPECT_EQ(img[3], 0);
}

TEST_F(DrainViews, FetchFindsTheMixerOrSaysSo)
{
    auto view = Make(91);
    auto* d = static_cast<TFDrain736*>(view.get());
    d->NetNumber = 3;
    d->RefreshView();
    EXPECT_TRUE(d->FPZone->isHidden());
    // Id1 is still 0, which means no supplying mixer: nothing is read and no message appears.
    EXPECT_EQ(host.reads, 0);

    // A supplier is now set, but no finder is installed, so the mixer cannot be found and the
    // message panel is shown.
    d->Id.Id1 = 9;
    d->RefreshView();
    EXPECT_FALSE(d->FPZone->isHidden());
    EXPECT_EQ(d->PSost->text(), Msg(337));

    // Any controller view will do as the mixer here, since the finder matches the net number and
    // the host just records which view it was given.
    auto mixer = Make(91);
    mixer->NetNumber = 9;
    SetDrainControllerFinder([&](uint8_t net) -> TFController* { return net == 9 ? mixer.get() : nullptr; });
    host.answer[8] = 4;
    d->RefreshView();
    EXPECT_EQ(host.reads, 1);
    EXPECT_EQ(host.lastArea, kIrrigationArea);
    EXPECT_EQ(host.lastNet, 9);
    EXPECT_EQ(d->Buffer[8], 4);
    EXPECT_DOUBLE_EQ(d->IrrigationBufferTime, now);
    EXPECT_GT(d->ArxivGrid->ColCount(), 20);
    EXPECT_GT(d->xHotGrid->RowCount(), 30);

    // A failed exchange keeps the old buffer and its time.
    host.ok = false;
    host.answer[8] = 8;
    // The clock moves on so that a time wrongly renewed by the failed read would differ from the
    // old one. The age of the buffer has to count from the last good read, or old data would pass
    // as fresh in the merge.
    clock.Set(now + kMinute);
    d->RefreshView();
    EXPECT_EQ(d->Buffer[8], 4);
    EXPECT_DOUBLE_EQ(d->IrrigationBufferTime, now);
}

TEST_F(DrainViews, PanelSizesAreKeptInTheIniFile)
{
    auto first = Make(91);
    auto* d = static_cast<TFDrain736*>(first.get());
    d->SetPanelSizes(230, 140);
    IniFile ini(QDir(ExeDir()).filePath(QStringLiteral("Vizirad.ini")));
    ASSERT_TRUE(d->WriteIni(ini));
    auto second = Make(91);
    auto* e = static_cast<TFDrain736*>(second.get());
    // Makes sure 230 is not the default, since otherwise the check after reading would prove
    // nothing.
    EXPECT_NE(e->BevelSize(), 230);
    e->ReadIni(ini);
    EXPECT_EQ(e->BevelSize(), 230);
    EXPECT_EQ(e->ZoneHeight(), 140);
    e->resize(800, 600);
    EXPECT_EQ(e->Bevel1->width(), 230); // the 736 bevel is at the left

    // Without keys the current sizes stay.
    auto third = Make(92);
    EXPECT_TRUE(third->ReadIni(IniFile(QDir(ExeDir()).filePath(QStringLiteral("Vizirad.ini")))));
}

TEST_F(DrainViews, TreeShowsPointsAndMeasurements)
{
    auto view = Make(91);
    QStandardItemModel tree;
    view->Blocks[0]->AddToTree(tree);
    ASSERT_EQ(tree.rowCount(), 1);
    QStandardItem* root = tree.item(0);
    ASSERT_EQ(root->rowCount(), 3);
    EXPECT_EQ(root->child(0)->text(), Format(Msg(312), 1));
    // The 21 rows that exist for both points and the 12 measurements under the third node make up
    // the 33 rows of the table.
    EXPECT_EQ(root->child(0)->rowCount(), 21);
    EXPECT_EQ(root->child(2)->text(), Msg(213));
    EXPECT_EQ(root->child(2)->rowCount(), 12);
    // The node data packs the cell it stands for: the row in the high 16 bits, the column in the
    // low ones. The first node of point 2 is row 1, column 2.
    EXPECT_EQ(TreeNodeData(*root->child(1)->child(0)), (1u << 16) | 2u);
}

TEST_F(DrainViews, SensorControllerCalibratesOnThePc)
{
    auto view = Make(92);
    auto* s = static_cast<TForm276*>(view.get());
    TBlock& hot = *s->HotBlock;
    TBlock& cal = *s->CalibrBlock;
    // Row 1 "EC1" at offset 2, low byte first: 300 mV.
    hot.Image()[2] = 0x2C;
    // The bytes 2C and 01 form 0x012C, which is 300; type 92 has the low byte first.
    hot.Image()[3] = 0x01;
    hot.SetValid(true);
    hot.PostRead(); // no calibration archived: the computed value is 0
    QString text;
    hot.Value(kModeFormat, 2, 1, text);
    EXPECT_EQ(text, QStringLiteral("300 mV"));
    EXPECT_DOUBLE_EQ(hot.Value(kModeFormat, 1, 1, text), 0);

    cal.SetValid(true);
    // The calibration keeps its columns 60 bytes apart, and row 1 lies at offset 2 in each. Its
    // four words are therefore at 2, 62, 122 and 182.
    auto putCal = [&](int colOffset, uint16_t v) {
        cal.Image()[size_t(2 + colOffset)] = uint8_t(v);
        cal.Image()[size_t(3 + colOffset)] = uint8_t(v >> 8);
    };
    putCal(0, 100);   // voltage 1
    putCal(60, 0);    // reference 1: 0,00 mS
    putCal(120, 500); // voltage 2
    putCal(180, 400); // reference 2: 4,00 mS
    // The raw 300 mV comes from the state block: (300 - 100) / (500 - 100) x 4,00 = 2.
    cal.Value(kModeFormat, 6, 1, text);
    EXPECT_EQ(text, QStringLiteral("2"));
    cal.Value(kModeFormat, 5, 1, text);
    EXPECT_EQ(text, QStringLiteral("300 mV"));
    putCal(120, 100); // equal voltages
    cal.Value(kModeFormat, 6, 1, text);
    EXPECT_EQ(text, QStringLiteral("~"));

    s->RefreshView();
    EXPECT_EQ(s->PSost->text(), QStringLiteral("В работе"));
    EXPECT_GT(s->xGrid->RowCount(), 19);
}

} // namespace
} // namespace vz
