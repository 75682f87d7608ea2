// Controller view base: tag code, colour helpers, the link-failure
// counter, the poll and its refresh chain, the state journal, binding and
// refreshing of controls over a small widget tree, flow strips and the
// archive bar.
#include "vizirad/core/view_base.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/core/value_rows.h"

#include "vizirad/core/archive.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QApplication>
#include <QWindow>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testsupport/test_util.h"

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- Tag code ----

TEST(TagCode, DecodeAndEncode)
{
    TFPicCtr view;
    struct Case {
        int32_t tag;
        int32_t column, kind, param;
    };
    const Case cases[] = {
        {212005, 2, 12, 5},
        {5, 1, 0, 5},          // column 0 becomes 1
        {100000, 1, 0, 0},
        {999999, 9, 99, 999},
        {1000005, 1, 0, 5},    // the column is taken mod 10
        {-212005, -2, -12, -5}, // truncation toward zero
        {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.TagColumn(c.tag), c.column) << c.tag;
        EXPECT_EQ(DecodeTagColumn(c.tag), c.column) << c.tag;
        EXPECT_EQ(view.TagKind(c.tag), c.kind) << c.tag;
        EXPECT_EQ(view.TagParam(c.tag), c.param) << c.tag;
    }
    EXPECT_EQ(EncodeTagColumn(12), 200000);
    EXPECT_EQ(EncodeTagColumn(3), 300000);
    EXPECT_EQ(EncodeTagColumn(0), 0);
}

// ---- Colours ----

TEST(ViewColors, IndexColorWrapsTheTable)
{
    const int32_t table[] = {0x9797FF, 0x00FFFF, 0xFFFF00, 0x97FF97,
                             0xB2BD03, 0xF9AB5B, 0x03B2BD, 0x95FB43};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(IndexColor(i), table[i % 8]) << i;
}

TEST(ViewColors, RampColorLightens)
{
    struct Case {
        int index, position;
        int32_t color;
    };
    const Case cases[] = {
        {0, 0, kKeepColor},
        {0, 17, kKeepColor},
        {-3, 5, kKeepColor},
        {1, 0, 0x78FFFF},  // $0000FFFF lightened by 120
        {1, 25, 0xDCFFFF}, // by 220
        {1, 26, 0xD8FFFF}, // by 216
        {1, 50, 0x78FFFF}, // one period on
        {2, 0, 0xFFFF78},
        // $009797FF by 120: 151 * 135 / 255 + 120 = 199
        {8, 0, 0xC7C7FF},
        {9, 0, 0x78FFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RampColor(c.index, c.position), c.color) << c.index << " " << c.position;
}

TEST(ViewColors, StateCodeColor)
{
    for (int code = 0; code <= 255; ++code) {
        const int32_t want = code >= 2 && code <= 6 ? 0x0000FF : code == 9 ? 0x008000 : 0xFF0000;
        EXPECT_EQ(StateCodeColor(uint8_t(code)), want) << code;
    }
}

// ---- Link-failure counter ----

TEST(LinkFailures, FifthFailureAndRecovery)
{
    uint16_t failures = 0;
    QStringList events;
    auto step = [&](bool ok, bool live = true) {
        for (const QString& e : StepLinkFailures(failures, ok, live).events)
            events << e;
    };
    for (int i = 1; i <= 4; ++i)
        step(false);
    EXPECT_TRUE(events.isEmpty());
    step(false);
    EXPECT_EQ(events, QStringList({U("Нет связи;86;86;")}));
    for (int i = 6; i <= 300; ++i)
        step(false);
    EXPECT_EQ(failures, 300);
    step(false);
    EXPECT_EQ(failures, 61); // 301 goes back to 61: no second event
    for (int i = 0; i < 1000; ++i)
        step(false);
    EXPECT_GE(failures, 61);
    EXPECT_LE(failures, 300);
    EXPECT_EQ(events.size(), 1);
    step(true);
    EXPECT_EQ(events.last(), U("На связи;85;85;"));
    EXPECT_EQ(failures, 0);

    // Fewer than five failures: recovery says nothing.
    events.clear();
    step(false);
    step(false);
    step(true);
    EXPECT_TRUE(events.isEmpty());

    // A view that is not live never reports the loss.
    failures = 0;
    for (int i = 0; i < 5; ++i)
        step(false, false);
    EXPECT_TRUE(events.isEmpty());
}

// ---- A view with a state block ----

const ParamSeed kStateParams[] = {
    {.Name = "Temp", .Format = 4, .Index = 0},
    {.Name = "Valve", .Format = 4, .Index = 1},
    {.Name = "Pump", .Format = 4, .Index = 2},
    {.Name = "Absent", .Format = 4, .Index = 3},
};
const ColSeed kStateCols[] = {
    {.Name = "North", .Index = 0},
    {.Name = "South", .Index = 10},
};

class StateBlock : public TBlock {
public:
    StateBlock(TFController& view, int columns) : TBlock(view), columns_(columns) {}
    void Init() override
    {
        ParamCount = 4;
        ColCount = uint16_t(columns_);
        DataSize = 20;
        WriteLen = 20;
        ReadLen = 20;
        Caption = QStringLiteral("State");
        UseParams(SharedParams(kStateParams));
        UseColumns(SharedColumns(kStateCols));
    }
    // Row 4 is absent in this controller (or the row set here).
    int32_t absentRow = 4;
    uint8_t ParamState(int32_t col, int32_t param) override
    {
        if (param == absentRow) {
            Cells().CellState = 2;
            return 2;
        }
        return TBlock::ParamState(col, param);
    }
    // A cell the block gives no text for, as some blocks do for a row they
    // cannot name.
    bool textlessCell = false;
    // The text row 1 shows in every column where set (a value with its
    // unit, wider than a byte's number).
    QString rowOneText;
    double GetValue(uint8_t mode, int32_t col, int32_t param, QString& text) override
    {
        if (textlessCell && col == 2 && param == 2)
            return 0;
        const double value = TBlock::GetValue(mode, col, param, text);
        if (param == 1 && !rowOneText.isEmpty())
            text = rowOneText;
        return value;
    }

private:
    int columns_;
};

class PlainBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        DataSize = 8;
        WriteLen = 8;
        ReadLen = 8;
    }
};

class TestView : public TFPicCtr {
public:
    explicit TestView(int columns = 2, int blocks = 4)
    {
        NetNumber = 3;
        CtrName = QStringLiteral("Greenhouse");
        CreateBlock<StateBlock>(columns);
        for (int k = 1; k < blocks; ++k)
            CreateBlock<PlainBlock>();
    }
    ~TestView() override { FreeBlocks(); }
    using TFPicCtr::ScrollOwnControls;

    int32_t alarmCode = 0;
    QString alarmText;
    int32_t AlarmCode(QString& text) override
    {
        text = alarmText;
        return alarmCode;
    }
    std::function<void()> refreshView;
    // What a view's own refresh says of its state.
    void PutState(const QString& text, int32_t color = kStateGreen) { SetStateText(text, color); }
    void RefreshView() override
    {
        if (refreshView)
            refreshView();
    }
    QStringList drags;
    using TFPicCtr::eventFilter;
    std::function<void()> shownChanged;
    void BoundControlsShownChanged() override
    {
        if (shownChanged)
            shownChanged();
    }

protected:
    void BeginControlDrag(QWidget* control) override { drags << control->objectName(); }
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
    }
    void TearDown() override
    {
        ResetSharedTables();
        ResetContext();
    }

    // The state block valid with values; (column, row) -> byte.
    static void Fill(TFPicCtr& view, std::initializer_list<std::tuple<int, int, uint8_t>> cells)
    {
        TBlock& state = *view.Blocks[0];
        for (auto [col, row, value] : cells)
            state.Image()[size_t((col - 1) * 10 + row - 1)] = value;
        state.SetValid(true);
        state.DataTime = kNow;
    }

    // The last journal event.
    const RecordingServices::Event& LastEvent() const { return services.events.back(); }

    static constexpr TDateTime kNow = 45000.5;
    FixedClock clock{kNow};
    ScopedClock clockInstalled{clock};
    RecordingServices services;
    ScopedServices installed{services};
    RecordingViewHost host;
    ScopedViewHost hostInstalled{host};
};

TEST_F(ViewTest, FormDefaults)
{
    TestView view;
    EXPECT_EQ(view.size(), QSize(657, 369));
    EXPECT_EQ(view.PollPeriod, 60);
    EXPECT_EQ(view.ViewHours, 6);
    EXPECT_EQ(view.ViewDate, kNow);
    EXPECT_EQ(view.PSost->text(), U("Ждем данных"));
    EXPECT_EQ(TagOf(view.PSost), 10000000);
    // The state text is drawn on its own colour, also inside the tool bar.
    EXPECT_EQ(BgrFromColor(QColor(view.PSost->grab().toImage().pixel(2, 2))), kStateGreen);
    EXPECT_FALSE(view.ValueTimer->isActive());
    EXPECT_EQ(view.ValueTimer->interval(), 5000);
    EXPECT_FALSE(view.PicTimer->isActive());
    EXPECT_EQ(view.PicTimer->interval(), 100);
    EXPECT_TRUE(view.SeekTB->isHidden());
    EXPECT_EQ(view.ArViewPosTrack->maximum(), 1440);
    EXPECT_EQ(view.ArViewPosTrack->pageStep(), 60);
    EXPECT_EQ(view.UpDown1->minimum(), -10000);
    EXPECT_EQ(view.TBHoum->toolTip(), U("На главное окно"));
    EXPECT_EQ(view.TBSetGrid->toolTip(), U("Параметры управления"));
    EXPECT_EQ(view.TBSetTime->toolTip(), U("Задание на сутки"));
    EXPECT_EQ(view.btArViewer->toolTip(), U("Визуальный архив"));
    EXPECT_EQ(view.AuditBlock, nullptr);
    EXPECT_EQ(view.BlockCount, 4);
}

// ---- The poll ----

TEST_F(ViewTest, FirstTickThenPollPeriod)
{
    TestView view;
    view.PollPeriod = 30;
    view.ValueTimerTimer();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].block, view.Blocks[0]);
    EXPECT_EQ(services.requests[0].cmd, kCmdRead);
    EXPECT_EQ(view.ValueTimer->interval(), 30000);
    view.PollPeriod = 45; // a later tick keeps the interval the settings gave
    view.ValueTimerTimer();
    EXPECT_EQ(view.ValueTimer->interval(), 30000);
    view.ApplyPollPeriod();
    EXPECT_EQ(view.ValueTimer->interval(), 45000);
}

// A poll the link took at once keeps the rhythm of the ticks; one that had
// to wait for the line starts the next period from its delivery, so views
// whose ticks fell together come apart.
TEST_F(ViewTest, APollThatWaitedStartsTheNextPeriodFromItsDelivery)
{
    TestView view;
    view.PollPeriod = 30;
    for (const bool waited : {false, true}) {
        SCOPED_TRACE(waited);
        services.requests.clear();
        services.requestResult = !waited;
        view.ValueTimer->start();
        view.ValueTimerTimer();
        ASSERT_EQ(services.requests.size(), 1u);
        ASSERT_EQ(view.ValueTimer->interval(), 30000);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return view.ValueTimer->remainingTime() < 29500; }, 20000));
        services.requests[0].callback();
        EXPECT_TRUE(view.ValueTimer->isActive());
        EXPECT_EQ(view.ValueTimer->remainingTime() > 29500, waited) << view.ValueTimer->remainingTime();
    }
    // While its poll waits the view says so; its delivery's refresh puts
    // its own state text back.
    ShowViewWaiting(view, Msg(150));
    EXPECT_EQ(view.PSost->text(), Msg(150));
    services.requests[0].callback();
    EXPECT_NE(view.PSost->text(), Msg(150));
}

TEST_F(ViewTest, NewDayReadsEveryBlock)
{
    TestView view;
    view.ReadAllBlocks = 1;
    view.ViewDate = 1;
    view.ValueTimerTimer();
    EXPECT_EQ(host.sunComputations, 1);
    EXPECT_EQ(view.ReadAllBlocks, 0);
    EXPECT_EQ(view.ViewDate, kNow);
    ASSERT_EQ(services.requests.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(services.requests[size_t(k)].block, view.Blocks[size_t(k + 1)]);
        EXPECT_FALSE(services.requests[size_t(k)].callback);
    }
    EXPECT_EQ(services.requests[3].block, view.Blocks[0]);
    EXPECT_TRUE(services.requests[3].callback);
}

TEST_F(ViewTest, CallbackRunsTheRefreshChain)
{
    TestView view;
    view.AuditBlock = view.Blocks[2];
    auto label = new QLabel(&view);
    SetTag(label, 100001);
    Fill(view, {{1, 1, 21}});
    view.ValueTimerTimer();
    ASSERT_EQ(services.requests.size(), 1u);
    services.requests[0].callback();

    EXPECT_EQ(view.windowTitle(), U("Greenhouse <12:00:00> "));
    EXPECT_EQ(view.toolTip(), view.windowTitle());
    EXPECT_EQ(view.PSost->text(), U("Принимает"));
    EXPECT_EQ(view.StateColor(), kStateGreen);
    EXPECT_EQ(Ctx().LinkState.load(), kLinkStateReceiving);
    EXPECT_EQ(host.ruleChecks, 1);
    EXPECT_EQ(host.chartRefreshes, 1);
    EXPECT_EQ(label->text(), QStringLiteral("21"));
    EXPECT_TRUE(services.voices.isEmpty());
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(LastEvent().ctrName, QStringLiteral("Greenhouse"));
    EXPECT_EQ(LastEvent().text, U("Принимает"));
    EXPECT_EQ(LastEvent().color, kStateHighlight);
    EXPECT_FALSE(view.StateLogged);
    EXPECT_TRUE(Ctx().LastActiveName.isEmpty());
}

TEST_F(ViewTest, RefreshTakesTheActiveNameForItsDuration)
{
    TestView view;
    Ctx().LastActiveName = QStringLiteral("before");
    QString during;
    view.refreshView = [&] { during = Ctx().LastActiveName; };
    Fill(view, {});
    view.Refresh();
    EXPECT_EQ(during, QStringLiteral("Greenhouse-State"));
    EXPECT_EQ(Ctx().LastActiveName, QStringLiteral("before"));
}

TEST_F(ViewTest, ViewTextWinsOverTheLinkText)
{
    TestView view;
    view.refreshView = [&] { view.PutState(QStringLiteral("Heating")); };
    Fill(view, {});
    view.Refresh();
    EXPECT_EQ(view.PSost->text(), QStringLiteral("Heating"));
    EXPECT_EQ(LastEvent().text, QStringLiteral("Heating"));
}

// The label takes a refresh's state text once, at its end; what the refresh
// hands on meanwhile (the main window's tab, the journal line) is that
// text already, not the one of the refresh before, nor none.
TEST_F(ViewTest, WhatARefreshHandsOnIsItsOwnStateText)
{
    struct TabHost : RecordingViewHost {
        QStringList tabs;
        void RefreshCharts(TFPicCtr& view) override
        {
            QString text;
            view.TabText(text);
            tabs << text;
        }
    } tabHost;
    const ScopedViewHost tabHostInstalled{tabHost};
    TestView view;
    QString own;
    int32_t ownColor = kStateGreen;
    view.refreshView = [&] {
        if (!own.isEmpty())
            view.PutState(own, ownColor);
    };
    Fill(view, {});
    struct Step {
        const char* own;
        int32_t color;
        int linkResult;
    };
    const Step steps[] = {
        {"Heating", kStateGreen, 1}, {"", kStateGreen, 1}, {"", kStateGreen, 1},   {"Cooling", 0x0000FF, 1},
        {"Cooling", 0x0000FF, 1},    {"", kStateGreen, 0}, {"Heating", kStateGreen, 1},
    };
    for (const Step& step : steps) {
        own = QString::fromLatin1(step.own);
        ownColor = step.color;
        tabHost.linkResult = step.linkResult;
        view.Blocks[0]->SetValid(true);
        tabHost.tabs.clear();
        view.Refresh();
        const QString shown = view.PSost->text();
        if (!own.isEmpty())
            EXPECT_EQ(shown, own);
        else
            EXPECT_EQ(shown, step.linkResult ? U("Принимает") : U("Нет приема данных"));
        ASSERT_EQ(tabHost.tabs.size(), 1) << step.own;
        EXPECT_EQ(tabHost.tabs.front(), view.DisplayName() + QLatin1Char(' ') + shown) << step.own;
        EXPECT_EQ(LastEvent().text, shown) << step.own;
        EXPECT_EQ(view.StateColor(), own.isEmpty() ? (step.linkResult ? kStateGreen : kStateRed) : step.color);
        EXPECT_EQ(view.PSost->palette().color(QPalette::Window), ColorFromBgr(view.StateColor())) << step.own;
    }
}

TEST_F(ViewTest, ImplausibleRecordIsNotShown)
{
    TestView view;
    Fill(view, {});
    view.Blocks[0]->Artefact = 1;
    view.Refresh();
    EXPECT_TRUE(services.events.empty());
    EXPECT_EQ(view.PSost->text(), U("Ждем данных"));
    EXPECT_EQ(host.chartRefreshes, 0);
}

TEST_F(ViewTest, FailedPollsAndRecovery)
{
    TestView view;
    view.LastWebEvent = kNow; // no daily sign of life in between
    host.linkResult = 0;
    Fill(view, {});
    for (int i = 1; i <= 5; ++i) {
        view.Refresh();
        EXPECT_EQ(view.LinkFailures, i);
    }
    EXPECT_EQ(host.WebEventTexts(), QStringList({U("Нет связи;86;86;")}));
    EXPECT_FALSE(view.Blocks[0]->IsValid());
    EXPECT_EQ(view.PSost->text(), U("Нет приема данных"));
    EXPECT_EQ(view.StateColor(), kStateRed);
    EXPECT_EQ(Ctx().LinkState.load(), kLinkStateNoData);
    EXPECT_EQ(Ctx().SpeakPriority, 5);
    EXPECT_EQ(services.voices.size(), 5);
    EXPECT_EQ(services.voices[0], QStringLiteral("NoCommunication"));
    // Only the first of the repeated state texts is highlighted.
    ASSERT_EQ(services.events.size(), 5u);
    EXPECT_EQ(services.events[0].color, kStateHighlight);
    EXPECT_EQ(services.events[1].color, kStateRed);

    view.LinkFailures = 300;
    view.Refresh();
    EXPECT_EQ(view.LinkFailures, 61);
    EXPECT_EQ(host.webEvents.size(), 1u);

    host.linkResult = 1;
    Fill(view, {});
    view.Refresh();
    EXPECT_EQ(host.WebEventTexts().last(), U("На связи;85;85;"));
    EXPECT_EQ(view.LinkFailures, 0);
    EXPECT_EQ(view.PSost->text(), U("Принимает"));
    EXPECT_EQ(LastEvent().color, kStateHighlight);
    EXPECT_EQ(host.webEvents.back().time, kNow);
}

TEST_F(ViewTest, AlarmAndDailyEvents)
{
    TestView view;
    view.LastWebEvent = kNow;
    Fill(view, {});
    view.alarmCode = 7;
    view.alarmText = QStringLiteral("Frost");
    view.Refresh();
    view.Refresh(); // unchanged: nothing new
    view.alarmCode = 0;
    view.Refresh();
    EXPECT_EQ(host.WebEventTexts(), QStringList({"Frost;95;95;", "Rerun;95;95;"}));
    EXPECT_EQ(view.LastAlarm, 0);

    clock.Set(kNow + 1.5);
    view.Refresh();
    EXPECT_EQ(host.WebEventTexts().last(), QStringLiteral("OK;95;95;"));
    EXPECT_EQ(view.LastWebEvent, kNow + 1.5);
    view.Refresh();
    EXPECT_EQ(host.webEvents.size(), 3u);
}

TEST_F(ViewTest, DemoViewNeverCountsFailures)
{
    // Network 0 and an address without a "." send no request: the link's
    // last failure is another controller's.
    for (const char* address : {"", "нет", "COM1"}) {
        TestView view;
        view.NetNumber = 0;
        view.IPAddress = U(address);
        ASSERT_TRUE(view.DemoMode());
        host.linkResult = 0;
        host.webEvents.clear();
        for (int i = 0; i < 6; ++i)
            view.Refresh();
        EXPECT_EQ(view.PSost->text(), U("Демо режим")) << address;
        EXPECT_EQ(view.StateColor(), kStateDemo) << address;
        EXPECT_EQ(Ctx().LinkState.load(), kLinkStateDemo) << address;
        EXPECT_EQ(view.LinkFailures, 0) << address;
        EXPECT_TRUE(host.webEvents.empty()) << address;
    }
}

TEST_F(ViewTest, FileViews)
{
    struct Case {
        const char* dataDir;
        const char* text;
    };
    const Case cases[] = {
        {"/data/archive/", "Из архива"},
        {"\\\\server\\share\\", "По сети"},
    };
    for (const Case& c : cases) {
        TestView view;
        view.DataDir = QString::fromUtf8(c.dataDir);
        host.linkResult = 0;
        Fill(view, {});
        services.Clear();
        view.Refresh();
        // Entry 84 is the pattern of the data time in front.
        EXPECT_EQ(view.PSost->text(), FormatDateTime(Msg(84), kNow) + QLatin1Char(' ') + U(c.text));
        EXPECT_EQ(view.StateColor(), kStateGreen);
        EXPECT_EQ(Ctx().LinkState.load(), kLinkStateFileView);
        EXPECT_EQ(view.LinkFailures, 0);
        EXPECT_TRUE(view.windowTitle().endsWith(view.DataDir));
        view.Blocks[0]->SetValid(false);
        view.Refresh();
        EXPECT_TRUE(services.voices.isEmpty()); // no voice for a file view
    }
}

TEST_F(ViewTest, TabText)
{
    TestView view;
    view.Alias = QStringLiteral("GH1");
    view.PSost->setText(QStringLiteral("OK"));
    QString text;
    view.TabText(text);
    EXPECT_EQ(text, QStringLiteral("GH1 OK"));
    view.DataDir = QStringLiteral("[remote]");
    view.TabText(text);
    EXPECT_EQ(text, QStringLiteral("GH1"));
}

TEST_F(ViewTest, LogStateHighlightsOnlyTheFirstNewText)
{
    TestView view;
    view.LogState(QStringLiteral("A"), 0x123);
    view.LogState(QStringLiteral("B"), 0x123); // already logged since the refresh
    view.StateLogged = false;
    view.LogState(QStringLiteral("B"), 0x123);
    view.StateLogged = false;
    view.LogState(QStringLiteral("B"), 0x123); // same as the last one
    ASSERT_EQ(services.events.size(), 4u);
    EXPECT_EQ(services.events[0].color, kStateHighlight);
    EXPECT_EQ(services.events[1].color, 0x123);
    EXPECT_EQ(services.events[2].color, kStateHighlight);
    EXPECT_EQ(services.events[3].color, 0x123);
    EXPECT_EQ(services.events[3].bgColor, kKeepColor);

    // The link reaches the view's state journal through LogViewState.
    view.StateLogged = false;
    LogViewState(view, QStringLiteral("C"), 0x456);
    EXPECT_EQ(services.events.back().color, kStateHighlight);
    TFController plain;
    plain.CtrName = QStringLiteral("Plain");
    LogViewState(plain, QStringLiteral("D"), 0x456);
    EXPECT_EQ(services.events.back().ctrName, QStringLiteral("Plain"));
    EXPECT_EQ(services.events.back().color, 0x456);
}

// ---- Controls over a widget tree ----

class ControlsTest : public ViewTest {
protected:
    template <class W>
    W* Add(const char* name, int32_t tag, QWidget* parent = nullptr)
    {
        auto* w = new W(parent ? parent : &view);
        w->setObjectName(QLatin1String(name));
        SetTag(w, tag);
        return w;
    }
    TestView view;
};

// A label whose cell gives no text shows none, not the text of the label
// refreshed before it.
TEST_F(ControlsTest, ACellWithoutTextLeavesItsLabelEmpty)
{
    auto* first = Add<QLabel>("T1", 1);
    auto* textless = Add<QLabel>("T2", 200002);
    Fill(view, {{1, 1, 5}, {2, 2, 12}});
    static_cast<StateBlock*>(view.Blocks[0])->textlessCell = true;
    view.RefreshControls();
    EXPECT_EQ(first->text(), QStringLiteral("5"));
    EXPECT_EQ(textless->text(), QString());
}

TEST_F(ControlsTest, RefreshShowsValuesByClass)
{
    auto* t1 = Add<QLabel>("T1", 1);
    auto* x1 = Add<QLabel>("xT1", 200002);
    auto* st = Add<TStaticText>("S1", 200001);
    auto* pl = Add<TFPicLabel>("Pump1", 3);
    pl->SetHotImageIndex(3);
    auto* gauge = Add<TGauge>("G1", 2);
    gauge->SetForeColor(0xFF00FF);
    auto* gif = Add<TGIFSShow>("Fan", 100003);
    auto* absent = Add<QLabel>("Abs", 4);
    auto* nested = Add<QLabel>("N1", 100002, Add<TFPanel>("P1", 0));
    auto* kind = Add<QLabel>("K1", 12001);       // kind 12: not a value display
    auto* unbound = Add<QLabel>("U1", 100000);   // parameter 0
    auto* translated = Add<QLabel>("Tr", 10000001);
    kind->setText(QStringLiteral("k"));
    unbound->setText(QStringLiteral("u"));
    translated->setText(QStringLiteral("t"));

    Fill(view, {{1, 1, 5}, {1, 2, 30}, {1, 3, 1}, {2, 1, 7}, {2, 2, 12}});
    absent->show();
    view.RefreshControls();

    EXPECT_EQ(t1->text(), QStringLiteral("5"));
    EXPECT_EQ(x1->text(), QStringLiteral("Valve=12"));
    EXPECT_EQ(st->text(), QStringLiteral("7"));
    EXPECT_EQ(pl->ImageIndex(), 3);
    EXPECT_EQ(gauge->Progress(), 30);
    EXPECT_EQ(gauge->ForeColor(), 0xFF00FF | (70 * 255 / 100) << 8);
    EXPECT_TRUE(gif->Animate());
    EXPECT_TRUE(absent->isHidden());
    EXPECT_EQ(nested->text(), QStringLiteral("30"));
    EXPECT_EQ(kind->text(), QStringLiteral("k"));
    EXPECT_EQ(unbound->text(), QStringLiteral("u"));
    EXPECT_EQ(translated->text(), QStringLiteral("t"));

    Fill(view, {{1, 2, 100}, {1, 3, 0}});
    absent->show(); // "open all" showed it: the next refresh hides it again
    view.RefreshControls();
    EXPECT_EQ(pl->ImageIndex(), 2);
    EXPECT_EQ(gauge->Progress(), 100);
    EXPECT_EQ(gauge->ForeColor(), 0xFF00FF);
    EXPECT_FALSE(gif->Animate());
    EXPECT_TRUE(absent->isHidden());
}

// The controls a refresh fills are the view's as they are now: one made or
// tagged anew after a refresh is filled by the next, one gone is passed by.
TEST_F(ControlsTest, ARefreshFollowsControlsMadeRetaggedOrGone)
{
    auto* first = Add<QLabel>("T1", 1);
    auto* gone = Add<QLabel>("T2", 2);
    Fill(view, {{1, 1, 5}, {1, 2, 30}, {1, 3, 8}});
    view.RefreshControls();
    ASSERT_EQ(first->text(), QStringLiteral("5"));
    ASSERT_EQ(gone->text(), QStringLiteral("30"));

    delete gone;
    auto* made = Add<QLabel>("T3", 3);
    made->show();
    SetTag(first, 2);
    view.RefreshControls();
    EXPECT_EQ(made->text(), QStringLiteral("8"));
    EXPECT_EQ(first->text(), QStringLiteral("30")) << "the label shows its new cell";

    Fill(view, {{1, 2, 31}, {1, 3, 9}});
    view.RefreshControls();
    EXPECT_EQ(made->text(), QStringLiteral("9"));
    EXPECT_EQ(first->text(), QStringLiteral("31"));
}

// A bound label tagged anew or moved between two refreshes: the second
// shows what its tag and place then say.
TEST_F(ControlsTest, ALabelRetaggedOrMovedBetweenRefreshes)
{
    struct Case {
        const char* name;
        std::function<void(TestView&, QLabel&)> between;
        QString shown; // the label's text after the second refresh
        bool inView;   // the label is still shown within the view
    };
    const Case cases[] = {
        {"tagged to another cell", [](TestView&, QLabel& l) { SetTag(&l, 2); }, "31", true},
        {"tagged to no cell", [](TestView&, QLabel& l) { SetTag(&l, 0); }, "5", true},
        {"tagged with a translation mark", [](TestView&, QLabel& l) { SetTag(&l, 10000001); }, "5", true},
        {"moved into a panel of the view",
         [](TestView& v, QLabel& l) {
             auto* panel = new TFPanel(&v);
             panel->show();
             l.setParent(panel);
             l.show();
         },
         "6", true},
        {"moved into the view's scrolled content",
         [](TestView& v, QLabel&) {
             v.hide(); // as a view is laid out before it shows
             v.ScrollOwnControls(QSize(40, 40));
             v.show();
         },
         "6", true},
        {"taken out of the view", [](TestView&, QLabel& l) { l.setParent(nullptr); }, "5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestView v;
        v.resize(200, 200);
        v.show();
        QPointer<QLabel> label = new QLabel(&v);
        SetTag(label, 1);
        Fill(v, {{1, 1, 5}, {1, 2, 30}});
        v.RefreshControls();
        ASSERT_EQ(label->text(), QStringLiteral("5"));
        c.between(v, *label);
        Fill(v, {{1, 1, 6}, {1, 2, 31}});
        v.RefreshControls();
        EXPECT_EQ(label->text(), c.shown);
        EXPECT_EQ(label->isVisible(), c.inView) << "a label out of the view shows as a window of its own";
        delete label; // also one taken out of the view
    }
}

TEST(SingleColumnView, StaticTextsAreHidden)
{
    ResetSharedTables();
    RecordingServices services;
    ScopedServices installed(services);
    TestView view(1);
    auto* st = new TStaticText(&view);
    SetTag(st, 1);
    auto* label = new QLabel(&view);
    SetTag(label, 1);
    view.Blocks[0]->Image()[0] = 9;
    view.Blocks[0]->SetValid(true);
    view.RefreshControls();
    EXPECT_TRUE(st->isHidden());
    EXPECT_EQ(label->text(), QStringLiteral("9"));
    ResetSharedTables();
}

TEST_F(ControlsTest, BindingGivesHintsMenusAndHandlers)
{
    auto* label = Add<QLabel>("T1", 100001);
    auto* st = Add<TStaticText>("S1", 200002);
    auto* panel = Add<TFPanel>("P1", 100003);
    auto* bar = new QToolBar(&view);
    auto* button = Add<QToolButton>("B1", 100001, bar);
    auto* pl = Add<TFPicLabel>("Pump1", 100003);
    int clicks = 0;
    pl->OnClick = [&] { ++clicks; };
    auto* flow = Add<TFBox>("F1", 112000);
    auto* none = Add<QLabel>("Z", 0);
    Fill(view, {});
    view.BindControls();
    view.BindControls(); // binding again changes nothing

    EXPECT_EQ(label->toolTip(), Format(Msg(58), 1) + QStringLiteral(" Temp"));
    EXPECT_EQ(st->toolTip(), Format(Msg(58), 2) + QStringLiteral(" Valve"));
    for (QWidget* w : std::initializer_list<QWidget*>{label, st, panel, button, pl})
        EXPECT_EQ(w->contextMenuPolicy(), Qt::CustomContextMenu) << w->objectName().toStdString();
    EXPECT_NE(flow->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_NE(none->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(flow->toolTip().isEmpty());

    // The picture label's click answers double clicks now.
    EXPECT_FALSE(pl->OnClick);
    ASSERT_TRUE(pl->OnDblClick);
    pl->OnDblClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(pl->OnMouseDown);
    EXPECT_TRUE(panel->OnMouseDown);
}

TEST_F(ControlsTest, DoubleClickOpensTheHistory)
{
    auto* label = Add<QLabel>("T1", 200002);
    auto* zero = Add<QLabel>("T0", 200000);
    Fill(view, {});
    view.ViewDate = 44000;
    view.BindControls();
    const QPointF at(1, 1);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, label->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &dbl);
    QApplication::sendEvent(zero, &dbl);
    ASSERT_EQ(host.histories.size(), 1u);
    EXPECT_EQ(host.histories[0].block, view.Blocks[0]);
    EXPECT_EQ(host.histories[0].col, 2);
    EXPECT_EQ(host.histories[0].param, 2);
    EXPECT_EQ(host.histories[0].date, 44000);

    // The menu item takes the data time instead.
    view.Blocks[0]->DataTime = 44500;
    emit label->customContextMenuRequested(QPoint(1, 1));
    EXPECT_EQ(view.PopupComponent(), label);
    view.PMSetLabels->hide();
    view.pmChart->trigger();
    ASSERT_EQ(host.histories.size(), 2u);
    EXPECT_EQ(host.histories[1].date, 44500);
}

// A caption shows whole where its row has room; where it has not, it gives
// way to the value's text, ends in "…" and keeps its full text in the tip:
// the value is never cut.
TEST_F(ControlsTest, ValueRowCaptionsShortenOnlyWhereTheyLackRoom)
{
    auto* value = Add<QLabel>("T1", 200001);
    value->setText(QStringLiteral("21,5 °C"));
    const int text = value->fontMetrics().horizontalAdvance(value->text());
    LayoutValueRows(view, {value}, QRect(0, 0, 400, 18), {.captionWidth = 200, .valueWidth = 60, .unitWidth = 0});
    auto* caption = view.findChild<QLabel*>("capT1");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), "Temp");
    EXPECT_EQ(caption->toolTip(), "Temp");
    EXPECT_EQ(value->geometry().right(), 259);
    EXPECT_GE(value->width(), text);
    LayoutValueRows(view, {value}, QRect(0, 0, 80, 18), {.captionWidth = 20, .valueWidth = 60, .unitWidth = 0});
    EXPECT_TRUE(caption->text().endsWith(QChar(0x2026))) << caption->text().toStdString();
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    EXPECT_EQ(caption->toolTip(), "Temp");
    EXPECT_GE(value->width(), text);
    EXPECT_EQ(value->geometry().right(), 79);
}

// A value whose text grows after its rows were laid out: the refresh has
// the view lay them out again, once for all its labels, and the caption
// takes two lines beside the value, whole; the value shrinking back leaves
// the rows as they are, and growing again to a width shown before asks for
// no new layout.
TEST_F(ControlsTest, ACaptionTakesTwoLinesForAValueThatGrew)
{
    auto* north = Add<QLabel>("T1", 100001);
    auto* south = Add<QLabel>("T2", 200001);
    Fill(view, {{1, 1, 5}, {2, 1, 6}});
    auto& state = *static_cast<StateBlock*>(view.Blocks[0]);
    const QString name = QStringLiteral("Temperature of the air inside");
    state.ParamDef(1)->Name = name;
    const QString wide = QStringLiteral("-12345,6 °C/мин");
    const QFontMetrics fm = north->fontMetrics();
    const int nameWidth = fm.horizontalAdvance(name);
    ASSERT_GT(fm.horizontalAdvance(wide), 50);
    ASSERT_GT(nameWidth, fm.horizontalAdvance(wide) + 10);
    // Room for the caption beside a short value, not beside the wide one.
    const ValueRowLook look{.captionWidth = nameWidth + 8, .valueWidth = 50, .unitWidth = 0};
    const int width = look.captionWidth + look.valueWidth;
    int layouts = 0;
    auto layOut = [&] { LayoutValueRows(view, {north, south}, QRect(0, 0, width, 4 * 18), look); };
    view.shownChanged = [&] {
        ++layouts;
        layOut();
    };
    view.RefreshControls();
    layOut();
    auto* caption = view.findChild<QLabel*>("capT1");
    ASSERT_TRUE(caption);
    EXPECT_FALSE(caption->wordWrap());
    EXPECT_EQ(caption->text(), name);

    struct Step {
        const char* what;
        QString text;
        int layouts;
    };
    const Step steps[] = {
        {"the values grow: one layout for both", wide, 1},
        {"they shrink back: no layout", QStringLiteral("7"), 1},
        {"they grow again as before: no layout", wide, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        state.rowOneText = step.text;
        view.RefreshControls();
        EXPECT_EQ(layouts, step.layouts);
        for (QLabel* value : {north, south}) {
            auto* cap = view.findChild<QLabel*>("cap" + value->objectName());
            ASSERT_TRUE(cap);
            EXPECT_EQ(value->text(), step.text);
            // The caption whole on its two lines, the value whole beside it.
            EXPECT_TRUE(cap->wordWrap());
            EXPECT_EQ(cap->text(), name);
            const QRect lines = fm.boundingRect(QRect(0, 0, cap->width(), 1000), Qt::TextWordWrap, name);
            EXPECT_LE(lines.width(), cap->width());
            EXPECT_LE(lines.height(), cap->height());
            EXPECT_GE(value->width(), fm.horizontalAdvance(step.text));
            EXPECT_LT(cap->geometry().right(), value->x());
        }
        // Laid out again, the rows keep their lines.
        layOut();
        EXPECT_TRUE(caption->wordWrap());
    }
}

TEST_F(ControlsTest, HoveringAValueAsksForItsHistory)
{
    auto* label = Add<QLabel>("T1", 200002);
    auto* zero = Add<QLabel>("T0", 200000);
    Fill(view, {});
    view.Blocks[0]->DataTime = 44100;
    view.BindControls();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &enter);
    QApplication::sendEvent(label, &leave);
    QApplication::sendEvent(zero, &enter);
    ASSERT_EQ(host.hovers.size(), 3u);
    EXPECT_EQ(host.hovers[0].block, view.Blocks[0]);
    EXPECT_EQ(host.hovers[0].col, 2);
    EXPECT_EQ(host.hovers[0].param, 2);
    EXPECT_EQ(host.hovers[0].date, 44100);
    // Leaving the value, or resting on a label of no cell, stops the wait.
    EXPECT_EQ(host.hovers[1].block, nullptr);
    EXPECT_EQ(host.hovers[2].block, nullptr);
}

TEST_F(ControlsTest, DragStartsPastTheThreshold)
{
    auto* label = Add<QLabel>("T1", 100001);
    auto* zero = Add<QLabel>("T0", 100000);
    view.BindControls();
    const int threshold = QApplication::startDragDistance();
    auto send = [](QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(label, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton);
    send(label, QEvent::MouseMove, {2.0 + threshold - 1, 2}, Qt::LeftButton);
    EXPECT_TRUE(view.drags.isEmpty());
    send(label, QEvent::MouseMove, {2.0 + threshold, 2}, Qt::LeftButton);
    EXPECT_EQ(view.drags, QStringList({"T1"}));

    // A control without a parameter does not drag.
    send(zero, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton);
    send(zero, QEvent::MouseMove, {40, 40}, Qt::LeftButton);
    EXPECT_EQ(view.drags.size(), 1);
}

TEST_F(ControlsTest, FlowStripsRunOnlyOnAVisibleView)
{
    auto* strip = Add<TFBox>("F1", 12010);
    strip->move(100, 100);
    auto* other = Add<TFBox>("F2", 9010);
    other->move(200, 100);
    view.RepaintFlowBoxes(); // hidden view: nothing
    EXPECT_TRUE(strip->Canvas().isNull() || strip->Canvas().pixel(5, 0) == strip->Canvas().pixel(5, 50));

    view.show();
    const auto exposed = [&] {
        for (int i = 0; i < 500 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return view.windowHandle()->isExposed();
    };
    ASSERT_TRUE(exposed());
    const QImage before = strip->Canvas();
    const QImage otherBefore = other->Canvas();
    view.RepaintFlowBoxes();
    EXPECT_NE(strip->Canvas(), before);
    EXPECT_EQ(other->Canvas(), otherBefore);

    // A strip made after the view has run its animation moves too; a strip
    // freed meanwhile is no longer stepped.
    auto* later = Add<TFBox>("F3", 12010);
    later->move(300, 100);
    later->show();
    delete other;
    const QImage laterBefore = later->Canvas();
    view.RepaintFlowBoxes();
    EXPECT_NE(later->Canvas(), laterBefore);

    // A minimised view does no animation work.
    view.showMinimized();
    const QImage minimised = strip->Canvas();
    view.RepaintFlowBoxes();
    EXPECT_EQ(strip->Canvas(), minimised);
    view.showNormal();
    ASSERT_TRUE(exposed());
    view.RepaintFlowBoxes();
    EXPECT_NE(strip->Canvas(), minimised);

    // Nor does a view another of the program's windows lies over wholly.
    QWidget cover;
    WindowStack::Instance().Track(&cover);
    cover.setGeometry(view.frameGeometry());
    cover.show();
    const QImage covered = strip->Canvas();
    view.RepaintFlowBoxes();
    EXPECT_EQ(strip->Canvas(), covered);
    cover.move(cover.x() + 20, cover.y());
    view.RepaintFlowBoxes();
    EXPECT_NE(strip->Canvas(), covered);
}

// A view out of sight sets no texts or pictures on its controls at a poll,
// only which of them show; the moment it comes into sight they show the
// values of then, and its rows are laid out again once for the row that
// went meanwhile. Brought back and sent away again before it caught up, it
// still owes them; its blocks let go of meanwhile, it lays out its rows.
TEST_F(ControlsTest, AViewOutOfSightCatchesUpItsControlsWhenInSight)
{
    enum class Away { Hidden, Minimised, Covered };
    const struct {
        const char* what;
        Away away;
        bool bounce;     // back and away again before the stack settles
        bool blocksFreed; // the controller's blocks let go of while away
    } cases[] = {
        {"hidden", Away::Hidden, false, false},
        {"minimised", Away::Minimised, false, false},
        {"covered", Away::Covered, false, false},
        {"covered, uncovered and covered again", Away::Covered, true, false},
        {"minimised, its blocks let go of", Away::Minimised, false, true},
    };
    WindowStack& stack = WindowStack::Instance();
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = std::make_unique<TestView>();
        auto* value = new QLabel(v.get());
        value->setObjectName(QStringLiteral("T1"));
        SetTag(value, 1);
        auto* row = new QLabel(v.get());
        row->setObjectName(QStringLiteral("T2"));
        SetTag(row, 2);
        auto* pic = new TFPicLabel(v.get());
        pic->setObjectName(QStringLiteral("Pump1"));
        SetTag(pic, 3);
        pic->SetHotImageIndex(3);
        int layouts = 0;
        v->shownChanged = [&] { ++layouts; };
        auto& state = *static_cast<StateBlock*>(v->Blocks[0]);
        const auto poll = [&](std::initializer_list<std::tuple<int, int, uint8_t>> cells) {
            Fill(*v, cells);
            services.requests.clear();
            v->ValueTimerTimer();
            ASSERT_EQ(services.requests.size(), 1u);
            services.requests[0].callback();
        };
        QWidget cover;
        stack.Track(&cover);

        v->show();
        ASSERT_TRUE(waitFor([&] { return stack.InSight(v.get()); }));
        poll({{1, 1, 5}, {1, 2, 30}, {1, 3, 1}});
        ASSERT_EQ(value->text(), QStringLiteral("5"));
        ASSERT_EQ(row->text(), QStringLiteral("30"));
        ASSERT_EQ(pic->ImageIndex(), 3);
        layouts = 0;

        const auto sendAway = [&] {
            switch (c.away) {
            case Away::Hidden: v->hide(); break;
            case Away::Minimised: v->showMinimized(); break;
            case Away::Covered:
                cover.setGeometry(v->frameGeometry().adjusted(-10, -10, 10, 10));
                cover.show();
                stack.Raise(&cover);
                break;
            }
        };
        const auto bringBack = [&] {
            switch (c.away) {
            case Away::Hidden: v->show(); break;
            case Away::Minimised: v->showNormal(); break;
            case Away::Covered: cover.hide(); break;
            }
        };
        // Away before the stack settled: back, it is in sight once it has
        // caught up.
        const auto away = [&] { return !stack.InSight(v.get()); };
        sendAway();
        ASSERT_TRUE(waitFor(away));

        // A poll out of sight: row 2 goes, the values change.
        state.absentRow = 2;
        poll({{1, 1, 9}, {1, 2, 31}, {1, 3, 0}});
        EXPECT_EQ(value->text(), QStringLiteral("5")) << "a text set out of sight";
        EXPECT_EQ(pic->ImageIndex(), 3) << "a picture set out of sight";
        EXPECT_TRUE(row->isHidden()) << "which controls show follows the poll";
        EXPECT_EQ(layouts, 0) << "rows laid out out of sight";

        if (c.bounce) {
            bringBack();
            sendAway();
            ASSERT_TRUE(waitFor(away));
            poll({{1, 1, 11}, {1, 2, 31}, {1, 3, 0}});
            EXPECT_NE(value->text(), QStringLiteral("11")) << "a text set out of sight";
        }
        if (c.blocksFreed)
            v->FreeBlocks();

        bringBack();
        ASSERT_TRUE(waitFor([&] { return stack.InSight(v.get()); }));
        const QString now = c.blocksFreed ? QStringLiteral("5") : c.bounce ? QStringLiteral("11") : QStringLiteral("9");
        EXPECT_EQ(value->text(), now) << "the values of now at once";
        EXPECT_EQ(pic->ImageIndex(), c.blocksFreed ? 3 : 2);
        EXPECT_TRUE(row->isHidden());
        EXPECT_EQ(layouts, 1) << "the rows laid out once for the row that went";
        if (c.blocksFreed)
            continue;

        // In sight, the next poll shows its values at once and the rows
        // stay as they are.
        poll({{1, 1, 12}, {1, 2, 31}, {1, 3, 1}});
        EXPECT_EQ(value->text(), QStringLiteral("12"));
        EXPECT_EQ(pic->ImageIndex(), 3);
        EXPECT_EQ(layouts, 1);

        // Closed while it owes its controls: nothing of it runs after.
        sendAway();
        ASSERT_TRUE(waitFor(away));
        poll({{1, 1, 13}});
        v.reset();
        cover.hide();
        QCoreApplication::processEvents();
    }
}

// ---- Tool bar and archive bar ----

TEST_F(ViewTest, ToolButtonsOpenTheMainWindowAndBlocks)
{
    TestView view;
    view.TBHoum->click();
    view.TBSetGrid->click();
    view.TBSetTime->click();
    EXPECT_EQ(host.mainWindowShows, 1);
    EXPECT_EQ(host.shownBlocks, (std::vector<TBlock*>{view.Blocks[1], view.Blocks[3]}));
    TestView small(2, 2);
    host.shownBlocks.clear();
    small.TBSetTime->click();
    EXPECT_TRUE(host.shownBlocks.empty());
}

// Answers archive reads with a record count and position.
class ArchiveServices : public RecordingServices {
public:
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override
    {
        RecordingServices::LoadArchived(block, mode, date);
        block.ArchiveRecCount = 100;
        block.ArchiveRecNo = mode == kArchiveSeek && block.ArchiveSeek > 0 ? block.ArchiveSeek : 100;
        block.DataTime = date + block.ArchiveRecNo / 1440.0;
        return true;
    }
};

TEST_F(ViewTest, ArchiveBarBrowsesTheStateBlock)
{
    ArchiveServices archive;
    ScopedServices use(archive);
    TestView view;
    view.ArViewDatePicker->setDate(QDate(2000, 1, 1));
    archive.Clear();

    view.btArViewer->setChecked(true);
    EXPECT_FALSE(view.SeekTB->isHidden());
    EXPECT_EQ(TagOf(view.ArViewDatePicker), 1);
    EXPECT_EQ(view.ArViewDatePicker->date(), ToQDate(kNow));
    ASSERT_FALSE(archive.archiveLoads.empty());
    EXPECT_EQ(archive.archiveLoads.back().mode, kArchiveSeek);
    EXPECT_EQ(archive.archiveLoads.back().date, DateOf(kNow));
    EXPECT_EQ(view.ArViewPosTrack->maximum(), 100);
    EXPECT_EQ(view.ArViewPosTrack->value(), 100);

    auto* label = new QLabel(&view);
    SetTag(label, 1);
    view.Blocks[0]->SetValid(true);
    view.ArViewPosTrack->setValue(60);
    {
        // The bar's record lies beside the state block's image.
        const ShownRecordIn in(*view.Blocks[0], &view);
        EXPECT_EQ(view.Blocks[0]->ArchiveSeek, 60);
    }
    EXPECT_EQ(view.ArViewTime->text(), QStringLiteral("1:00:00"));
    EXPECT_EQ(label->text(), QStringLiteral("0"));

    view.UpDown1->stepUp();
    EXPECT_EQ(view.ArViewPosTrack->value(), 61);
    view.UpDown1->stepDown();
    view.UpDown1->stepDown();
    EXPECT_EQ(view.ArViewPosTrack->value(), 59);

    view.btArViewer->setChecked(false);
    EXPECT_TRUE(view.SeekTB->isHidden());
    view.btArViewer->setChecked(true); // the date is set only the first time
    EXPECT_EQ(view.ArViewPosTrack->value(), 59);
}

TEST_F(ViewTest, PopupAndRestore)
{
    TestView view;
    view.move(10, 20);
    view.PopupAt(300, 200);
    EXPECT_EQ(view.pos(), QPoint(300, 200));
    EXPECT_EQ(view.PopupLeft, 10);
    EXPECT_EQ(view.PopupTop, 20);
    EXPECT_DOUBLE_EQ(view.windowOpacity(), 1.0);
    view.RestorePosition();
    EXPECT_EQ(view.pos(), QPoint(10, 20));

    // A view resting under another window is drawn as it pops up, not after.
    QWidget cover;
    cover.setGeometry(view.frameGeometry().adjusted(-10, -10, 10, 10));
    WindowStack::Instance().Track(&cover);
    cover.show();
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
    ASSERT_TRUE(WindowStack::Instance().Resting(&view));
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } count;
    view.installEventFilter(&count);
    view.PopupAt(10, 20);
    EXPECT_FALSE(WindowStack::Instance().Resting(&view));
    EXPECT_GT(count.paints, 0);
    view.removeEventFilter(&count);
}

} // namespace
} // namespace vz
