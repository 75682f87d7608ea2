// The operator's writes in the running program against the simulator: a
// form's send carries the operator's values to the controller while the
// view's archive bar or the table editor shows a past record, and they stay
// when the browsing ends; and a write-back queued before a clock correction
// keeps its own command byte.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace vz {
namespace {

// A climate family as its view is made.
struct Family {
    const char* name;
    uint8_t type;
    uint8_t id1;
    uint8_t zones;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr Family k863{"863", 69, 0, 2};
constexpr Family k714{"714", 67, 0, 2};
constexpr Family k37{"37", 65, 0, 2};
constexpr Family k37Hand{"37", 65, 4, 2}; // with its manual-mode block
constexpr Family k852U{"852U", 71, 0, 2};
constexpr Family k852S{"852S", 72, 0, 2};
constexpr Family k864{"864", 69, 4, 2};

class ProgramWrites : public testsupport::ProgramRun {
protected:
    // The family's controller at network number 1, polled every second;
    // `swap` tells its byte order.
    ctlsim::Controller* AddClimate(const Family& f, bool* swap = nullptr)
    {
        TControllerId id;
        id.Type = f.type;
        id.Id1 = f.id1;
        id.Model = f.zones;
        return AddController(
            id, 1, QStringLiteral("Климат"),
            [&](TFPicCtr& view) {
                view.PollPeriod = 1;
                if (swap)
                    *swap = view.SwapBytes != 0;
            },
            15000);
    }

    // The controller's state image: its clock right (in the family's byte
    // order), every byte from the zones on `mark`.
    std::vector<uint8_t> StateImage(uint8_t mark, bool swap) const
    {
        std::vector<uint8_t> image(15000, 0);
        std::fill(image.begin() + kZonesFrom, image.end(), mark);
        const int minute = MinuteOfTheDay(Clock::Now());
        image[66] = uint8_t(swap ? minute & 0xFF : minute >> 8);
        image[67] = uint8_t(swap ? minute >> 8 : minute & 0xFF);
        return image;
    }

    // Today's archive holds records marked 1 (the past; the controller held
    // them from the start), then the controller and the live block hold 2,
    // three reads in a row.
    void ArchiveThenChange(TBlock& state, bool swap)
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return state.ArchiveRecCount >= 2 && state.Image()[kZonesFrom] == 1; },
                                           testsupport::CaseLeftMs()));
        climate->setBlock(0, StateImage(2, swap));
        int inARow = 0;
        TDateTime last = state.DataTime;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                if (state.DataTime != last) {
                    last = state.DataTime;
                    inARow = state.Image()[kZonesFrom] == 2 ? inARow + 1 : 0;
                }
                return inARow >= 3;
            },
            testsupport::CaseLeftMs()));
    }

    // The first write after `from` that `match` accepts.
    std::optional<ctlsim::Controller::Written>
    WriteAfter(size_t from, const std::function<bool(const ctlsim::Controller::Written&)>& match)
    {
        const auto writes = climate->writes();
        for (size_t i = from; i < writes.size(); ++i)
            if (match(writes[i]))
                return writes[i];
        return std::nullopt;
    }

    static constexpr int kZonesFrom = 72;
    ctlsim::Controller* climate = nullptr;
};

// ---- A form's send while a past record is shown ----

enum class Browse { ArchiveBar, Editor };
enum class Form { HandControl, Strategy };

struct SendCase {
    Family family;
    Form form;
    Browse browse;
};

void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << (c.form == Form::HandControl ? "hand " : "strategy ") << c.family.name
        << (c.browse == Browse::ArchiveBar ? " archive bar" : " editor");
}

std::string SendCaseName(const ::testing::TestParamInfo<SendCase>& info)
{
    const SendCase& c = info.param;
    return std::string(c.form == Form::HandControl ? "hand" : "strategy") + c.family.name
           + (c.browse == Browse::ArchiveBar ? "_archiveBar" : "_editor");
}

class ProgramFormSend : public ProgramWrites, public ::testing::WithParamInterface<SendCase> {
protected:
    // Shows a past record of `block`: the view's archive bar (the state
    // block's records) or the editor's "<".
    void ShowPastRecord(TFPicCtr& view, TBlock& block, uint8_t pastMark, int at)
    {
        // The bar's record and the editor's lie beside the image, which
        // keeps the live record.
        const auto shown = [&] {
            if (GetParam().browse == Browse::ArchiveBar) {
                const ShownRecordIn in(block, &view);
                return block.Image()[size_t(at)];
            }
            const EditorShownLaid in(block);
            return block.Image()[size_t(at)];
        };
        const uint8_t live = block.Image()[size_t(at)];
        if (GetParam().browse == Browse::ArchiveBar) {
            view.btArViewer->setChecked(true);
            view.ArViewPosTrack->setValue(1); // the day's first record
        } else {
            auto* previous = program->Editor().findChild<QPushButton*>(QStringLiteral("SBPrevRec"));
            ASSERT_TRUE(previous);
            for (int k = 0; k < 30 && shown() != pastMark; ++k)
                previous->click();
        }
        EXPECT_EQ(block.Image()[size_t(at)], live) << "the past record went into the block's image";
        ASSERT_EQ(shown(), pastMark) << "no past record shown";
    }

    void EndBrowsing(TFPicCtr& view)
    {
        if (GetParam().browse == Browse::ArchiveBar) {
            view.btArViewer->setChecked(false);
        } else {
            QAction* refresh = EditorAction(QStringLiteral("Освежить таблицу"));
            ASSERT_TRUE(refresh);
            refresh->trigger();
        }
    }
};

// The manual-control panel: a slider moved while the past record is shown,
// then "Передать": the controller gets the live record with the operator's
// position, nothing of the past record, and the position is there once the
// browsing ends, through the program's own reading of the block. The 852U
// strategy form: the operator's priority in the live strategy block.
TEST_P(ProgramFormSend, TheOperatorsValuesReachTheControllerWhateverTheBlockShows)
{
    const SendCase& c = GetParam();
    bool swap = false;
    climate = AddClimate(c.family, &swap);
    ASSERT_TRUE(climate);
    climate->setBlock(0, StateImage(1, swap));
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock& state = *view->Blocks[0];
    program->Editor().show();
    if (c.browse == Browse::Editor && c.form == Form::HandControl) {
        ASSERT_TRUE(program->Editor().ShowBlock(&state));
    }
    ASSERT_NO_FATAL_FAILURE(ArchiveThenChange(state, swap));

    if (c.form == Form::HandControl) {
        TBlock* hand = view->HandModeBlock;
        ASSERT_TRUE(hand);
        const testsupport::HandPanelShown shown = testsupport::ShowHandPanel(view, hand);
        ASSERT_TRUE(shown.entry);
        ASSERT_TRUE(shown.slider) << "no position slider for this controller";
        TFHandClim& panel = shown.panel;
        const int zone = shown.zone;
        const int32_t row = shown.row;
        QSlider* slider = shown.slider;

        // In one turn: the past record shown, the slider moved, sent.
        const size_t from = climate->writes().size();
        ShowPastRecord(*view, state, 1, kZonesFrom);
        slider->setValue(37);
        ASSERT_TRUE(panel.TBSendToCtrClick());
        const int at = hand->WriteOffset;
        const int length = hand->WriteLen;
        ASSERT_GE(at, kZonesFrom);
        const auto isHand = [&](const ctlsim::Controller::Written& w) { return w.offset == at; };
        std::optional<ctlsim::Controller::Written> sent;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = WriteAfter(from, isHand)).has_value(); },
                                           testsupport::CaseLeftMs()))
            << "the manual record never reached the controller";
        ASSERT_EQ(int(sent->data.size()), length);
        EXPECT_EQ(std::count(sent->data.begin(), sent->data.end(), uint8_t(1)), 0)
            << "the past record reached the controller";
        EXPECT_LE(std::count_if(sent->data.begin(), sent->data.end(), [](uint8_t b) { return b != 2; }), 2)
            << "more than the operator's position changed";

        EndBrowsing(*view);
        EXPECT_FALSE(ShowsArchivedRecord(state, c.browse == Browse::ArchiveBar ? view : kTableEditor));
        QString text;
        // The operator's position is live from the send's delivery.
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return std::lround(hand->Value(kModeFormat, 2 * zone, row, text)) == 37; },
                                   testsupport::CaseLeftMs()))
            << "the operator's position is not live: " << text.toStdString();
        ASSERT_TRUE(WaitServed(*climate, 2));
        panel.Refresh();
        EXPECT_EQ(std::lround(hand->Value(kModeFormat, 2 * zone, row, text)), 37)
            << "the controller did not keep the operator's position: " << text.toStdString();
    } else {
        // The strategy block: a past record of zeros, then ones, both read
        // and archived through the editor.
        TBlock* block = view->Blocks[4];
        ASSERT_TRUE(block);
        TFSetGrid& editor = program->Editor();
        ASSERT_TRUE(editor.ShowBlock(block));
        QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        const int size = block->DataSize;
        for (const uint8_t mark : {uint8_t(0), uint8_t(1)}) {
            climate->setBlock(4, std::vector<uint8_t>(size_t(size), mark));
            const int served = climate->served();
            read->trigger();
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return climate->served() > served && block->IsValid() && block->Image()[0] == mark; },
                testsupport::CaseLeftMs()));
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->ArchiveRecCount >= 2; }, testsupport::CaseLeftMs()));
        TFStrategy852U& form = StrategyForm();
        form.AskYesNo = [](const QString&) { return true; };
        form.ShowForController(view);
        ASSERT_EQ(form.Edit[0]->text(), QStringLiteral("1"));

        const size_t from = climate->writes().size();
        if (c.browse == Browse::Editor)
            ShowPastRecord(*view, *block, 0, 0);
        else
            ShowPastRecord(*view, state, 1, kZonesFrom);
        form.UpDown[0]->setValue(7); // "Клапан AHU", T>Tset, RH>RHset
        ASSERT_TRUE(form.TBSendToCtrClick());
        const auto isStrategy = [](const ctlsim::Controller::Written& w) { return w.block == 4; };
        std::optional<ctlsim::Controller::Written> sent;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = WriteAfter(from, isStrategy)).has_value(); },
                                           testsupport::CaseLeftMs()))
            << "the strategy never reached the controller";
        ASSERT_EQ(block->WriteOffset, 0);
        std::vector<uint8_t> expected(size_t(block->WriteLen), 1);
        expected[0] = 7;
        EXPECT_EQ(sent->data, expected);

        EndBrowsing(*view);
        EXPECT_FALSE(ShowsArchivedRecord(*block, c.browse == Browse::ArchiveBar ? view : kTableEditor));
        // The image takes it with the write's delivery.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return block->Image()[0] == 7; }, testsupport::CaseLeftMs()))
            << "the operator's strategy vanished with the browsing";
        EXPECT_EQ(climate->block(4)[0], 7);
    }
    EXPECT_TRUE(Main().close());
}

std::vector<SendCase> SendCases()
{
    std::vector<SendCase> cases;
    for (const Browse b : {Browse::ArchiveBar, Browse::Editor}) {
        for (const Family& f : {k863, k714, k37Hand, k852U, k852S, k864})
            cases.push_back({f, Form::HandControl, b});
        cases.push_back({k852U, Form::Strategy, b});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, ProgramFormSend, ::testing::ValuesIn(SendCases()), SendCaseName);

// ---- The write-back before a clock correction ----

class ProgramWriteBack : public ProgramWrites, public ::testing::WithParamInterface<Family> {};

// The controller's clock is off and "Автосихронизация времени" on: the
// read queues the 60-byte write-back, then the 72-byte correction. The
// controller holds a command byte of its own: the write-back carries its
// family's command (the 714's as read, every other family's 0), never the
// correction's 128, which only the correction carries.
TEST_P(ProgramWriteBack, KeepsItsCommandByteBeforeAClockCorrection)
{
    const Family& f = GetParam();
    const int minute = MinuteOfTheDay(Clock::Now());
    if (minute < 20 || minute > 1415)
        GTEST_SKIP() << "the clock check rests around midnight";
    climate = AddClimate(f);
    ASSERT_TRUE(climate);
    std::vector<uint8_t> image(15000, 0);
    constexpr uint8_t kHeld = 0x5A; // neither 0 nor 128
    image[0] = kHeld;
    const int off = (minute + 120) % 1440;
    image[66] = uint8_t(off >> 8);
    image[67] = uint8_t(off & 0xFF);
    climate->setBlock(0, image);
    Start([](IniFile& ini) { ini.WriteBool("Servis", "AutoSynxTime", true); });
    ASSERT_TRUE(Ctx().Switches.mnAutoSynxTime);
    // The writes of the state block from its start, in their order.
    const auto first60 = [&]() -> std::optional<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> {
        std::vector<uint8_t> last60;
        for (const ctlsim::Controller::Written& w : climate->writes()) {
            if (w.block != 0 || w.offset != 0)
                continue;
            if (w.data.size() == 72)
                return last60.empty() ? std::nullopt : std::optional(std::pair(last60, w.data));
            if (w.data.size() == 60)
                last60 = w.data;
        }
        return std::nullopt;
    };
    std::optional<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> sent;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = first60()).has_value(); }, testsupport::CaseLeftMs()))
        << "no write-back and correction reached the controller";
    EXPECT_EQ(sent->second[0], 128) << "the correction lost its command";
    const uint8_t command = std::string(f.name) == "714" ? kHeld : 0;
    EXPECT_EQ(sent->first[0], command) << "the write-back did not carry its own command";
    EXPECT_TRUE(Main().close());
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramWriteBack, ::testing::Values(k37, k714, k863, k864, k852U, k852S),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string("climat") + info.param.name;
                         });

} // namespace
} // namespace vz
