// The operator sends the same thing once, twice and three times while the
// line is held by another controller's long read, through every form that
// sends (the manual-control panel, the 852U strategy form, the boiler's
// manual switch), the table editor's "Запись в контроллер" and a file of
// the drop folder: the controller gets the newest bytes, the view shows
// them after the delivery and after the next read, and each write that
// reached the controller is one journal line.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/link_framing.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climview_forms.h"
#include "vizirad/views/plant/boiler_views.h"

#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

namespace vz {
namespace {

enum class Sender { HandPanel, StrategyForm, Editor, BoilerSwitch, DropFile };

struct SendCase {
    Sender sender;
    int sends;
};

const char* SenderName(Sender s)
{
    switch (s) {
    case Sender::HandPanel:
        return "handPanel";
    case Sender::StrategyForm:
        return "strategyForm";
    case Sender::Editor:
        return "editor";
    case Sender::BoilerSwitch:
        return "boilerSwitch";
    case Sender::DropFile:
        return "dropFile";
    }
    return "?";
}

void PrintTo(const SendCase& c, std::ostream* os) { *os << SenderName(c.sender) << " x" << c.sends; }

constexpr uint8_t kClimateType = 69; // 863 with Id1 0
constexpr uint8_t k852UType = 71;
constexpr uint8_t kBoilerRoomType = 61;
constexpr int kLineRate = 9600;

// The manual-control panel over the view's manual block, once the block
// was read; none (the failure said) without its entry or position slider.
std::optional<testsupport::HandPanelShown> ShowReadHandPanel(TFPicCtr* view)
{
    TBlock* hand = view->HandModeBlock;
    if (!hand || !testsupport::WaitUntil([&] { return hand->IsValid(); }, testsupport::CaseLeftMs())) {
        ADD_FAILURE() << "no manual block, or it was never read";
        return std::nullopt;
    }
    testsupport::HandPanelShown shown = testsupport::ShowHandPanel(view, hand);
    if (!shown.entry || !shown.slider) {
        ADD_FAILURE() << "the panel has no entry or no position slider";
        return std::nullopt;
    }
    return shown;
}

class ProgramSends : public testsupport::ProgramRun, public ::testing::WithParamInterface<SendCase> {
protected:
    // The line's holder: an 863 whose 4,792-byte state block takes 5.5 s
    // on a 9,600-baud line, once its converter keeps to that pace.
    void AddBusy() { busy = AddClimate(kClimateType, 9, QStringLiteral("Занятой"), ClimateState::ClockRight); }

    // Waits until the holder's next read has begun at the line's pace: the
    // line is held for the next 5 s.
    void HoldTheLine()
    {
        busy->setLineRate(kLineRate);
        const size_t seen = busy->headers().size();
        const auto stateRead = [&] {
            const std::vector<ctlsim::HeaderSeen> headers = busy->headers();
            for (size_t i = seen; i < headers.size(); ++i)
                if (headers[i].cmd == ctlsim::kRead && headers[i].block == 0 && headers[i].length >= 4000)
                    return true;
            return false;
        };
        ASSERT_TRUE(testsupport::WaitUntil(stateRead, testsupport::CaseLeftMs())) << "the holder's state was not read";
        servedAtHold = busy->served();
    }

    // The journal's lines of writes of `block` added from `since` on.
    int WrittenLines(const TBlock& block, TDateTime since)
    {
        int n = 0;
        for (const JournalRow& row : Main().EventJournal().Rows())
            n += row.when >= since && row.text == block.Caption + " - " + Msg(159) ? 1 : 0;
        return n;
    }

    // The bytes of the block's write range in `image`.
    static std::vector<uint8_t> Range(std::span<const uint8_t> image, int offset, int length)
    {
        if (offset < 0 || length <= 0 || size_t(offset + length) > image.size())
            return {};
        return {image.begin() + offset, image.begin() + offset + length};
    }

    ctlsim::Controller* busy = nullptr;
    int servedAtHold = 0;
};

class ProgramRunSends : public testsupport::ProgramRun {
protected:
    // An 863 started and read, its manual panel shown over its manual
    // block; none (the failure said) otherwise.
    std::optional<testsupport::HandPanelShown> StartWithTheHandPanel()
    {
        target = AddClimate(kClimateType, 1, QStringLiteral("Климат"), ClimateState::ClockRight);
        if (!target) {
            ADD_FAILURE() << "no controller";
            return std::nullopt;
        }
        Start();
        view = View(0);
        if (!view || !WaitEveryViewRead()) {
            ADD_FAILURE() << "the controller was never read";
            return std::nullopt;
        }
        return ShowReadHandPanel(view);
    }

    ctlsim::Controller* target = nullptr;
    TFPicCtr* view = nullptr;
};

// One sender at work: it sets up before the line is held, makes send k
// (0, 1, 2) in the operator's way, and tells what the view shows of it.
struct Operator {
    TBlock* block = nullptr;         // the block written
    ctlsim::Controller* controller = nullptr;
    uint8_t simBlock = 0;            // the block as the controller numbers it
    std::function<void(int k)> send; // send k, asserting inside
    std::function<QString()> shown;  // what the form or view shows of the value
    std::vector<QString> values;     // what send k should show
};

TEST_P(ProgramSends, TheNewestBytesReachTheControllerAndStay)
{
    const SendCase& c = GetParam();
    Operator op;
    TFPicCtr* view = nullptr;
    ctlsim::Controller* target = nullptr;

    switch (c.sender) {
    case Sender::HandPanel:
    case Sender::DropFile:
        target = AddClimate(kClimateType, 1, QStringLiteral("Климат"), ClimateState::ClockRight);
        break;
    case Sender::StrategyForm:
    case Sender::Editor:
        target = AddClimate(k852UType, 1, QStringLiteral("Климат"), ClimateState::ClockRight);
        break;
    case Sender::BoilerSwitch: {
        TControllerId id;
        id.Type = kBoilerRoomType;
        id.Id1 = 1;
        id.Id2 = 20;
        target = AddController(id, 1, QStringLiteral("Котельная"), [](TFPicCtr& v) { v.PollPeriod = 1; }, 15000);
        if (target) // a quiet boiler room: no alarm fills the journal
            target->setBlock(0, std::vector<uint8_t>(15000, 0));
        break;
    }
    }
    ASSERT_TRUE(target);
    AddBusy();
    ASSERT_TRUE(busy);
    Start([](IniFile& ini) { ini.WriteBool("Servis", "NetManagement", true); });
    ASSERT_EQ(Main().ViewCount(), 2);
    view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(WaitEveryViewRead())
        << "the controllers were never read";
    op.controller = target;
    TFSetGrid& editor = program->Editor();

    switch (c.sender) {
    case Sender::HandPanel: {
        const std::optional<testsupport::HandPanelShown> shown = ShowReadHandPanel(view);
        ASSERT_TRUE(shown);
        TBlock* hand = view->HandModeBlock;
        TFHandClim& panel = shown->panel;
        op.block = hand;
        op.values = {"11", "23", "37"};
        op.send = [&panel, slider = shown->slider, &op](int k) {
            slider->setValue(op.values[size_t(k)].toInt());
            ASSERT_TRUE(panel.TBSendToCtrClick());
        };
        op.shown = [&panel, hand, zone = shown->zone, row = shown->row] {
            panel.Refresh();
            QString text;
            return QString::number(std::lround(hand->Value(kModeFormat, 2 * zone, row, text)));
        };
        break;
    }
    case Sender::StrategyForm:
    case Sender::Editor: {
        TBlock* block = view->Blocks[4];
        ASSERT_TRUE(block);
        ASSERT_TRUE(editor.ShowBlock(block));
        QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        target->setBlock(4, std::vector<uint8_t>(size_t(block->DataSize), 1));
        read->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->IsValid() && block->Image()[0] == 1; },
                                           testsupport::CaseLeftMs()));
        op.block = block;
        op.values = {"3", "5", "7"};
        if (c.sender == Sender::StrategyForm) {
            TFStrategy852U& form = StrategyForm();
            form.AskYesNo = [](const QString&) { return true; };
            form.ShowForController(view);
            ASSERT_EQ(form.Edit[0]->text(), QStringLiteral("1"));
            op.send = [&form, &op](int k) {
                form.UpDown[0]->setValue(op.values[size_t(k)].toInt()); // "Клапан AHU", T>Tset, RH>RHset
                ASSERT_TRUE(form.TBSendToCtrClick());
            };
            op.shown = [&form, view] {
                form.ShowForController(view);
                return form.Edit[0]->text();
            };
        } else {
            // The first cell of the record: the same byte as the form's.
            op.send = [this, &editor, &op](int k) {
                GridModel& grid = editor.Grid();
                grid.SetText(2, 2, op.values[size_t(k)]);
                editor.CellEditPending = true;
                editor.CellEdited(2, 2);
                QAction* write = program->Editor().Action("aWriteToPort");
                ASSERT_TRUE(write);
                write->trigger();
                const std::vector<QMessageBox*> asked = YesNoQuestions();
                ASSERT_EQ(asked.size(), 1u) << "the write was not asked for";
                EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
                asked.front()->button(QMessageBox::Yes)->click();
            };
            op.shown = [this, &editor, block] {
                if (QAction* refresh = EditorAction(QStringLiteral("Освежить таблицу")))
                    refresh->trigger();
                return editor.ShownBlock() == block ? editor.Grid().Text(2, 2).trimmed() : QString();
            };
        }
        break;
    }
    case Sender::BoilerSwitch: {
        auto* room = dynamic_cast<TFBoilerIPC*>(view);
        ASSERT_TRUE(room);
        TBlock* mech = room->Parts.mechBlock;
        ASSERT_TRUE(mech);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return mech->IsValid(); }, testsupport::CaseLeftMs()));
        TFPicLabel* board = room->BoardLabels[0];
        ASSERT_TRUE(board);
        room->FPicLabel102Click(board);
        ASSERT_FALSE(room->HandPanel->isHidden());
        const int stateRow = PanelSelection().stateRow;
        ASSERT_GT(stateRow, 0);
        op.block = mech;
        // The board's switch over, then its mode, then the switch back:
        // three different pairs.
        QString text;
        const int mode = int(std::lround(mech->Value(kModeFormat, 1, stateRow - 1, text)));
        const int position = int(std::lround(mech->Value(kModeFormat, 1, stateRow, text)));
        const auto pair = [](int m, int p) { return QStringLiteral("%1,%2").arg(m).arg(p); };
        op.values = {pair(mode, 1 - position), pair(1 - mode, 1 - position), pair(1 - mode, position)};
        op.send = [room](int k) {
            room->FPModeClick(k == 1 ? room->FPMode : room->FPPos);
            room->bbSetClick();
        };
        op.shown = [mech, stateRow, pair] {
            QString t;
            return pair(int(std::lround(mech->Value(kModeFormat, 1, stateRow - 1, t))),
                        int(std::lround(mech->Value(kModeFormat, 1, stateRow, t))));
        };
        break;
    }
    case Sender::DropFile: {
        Main().TimerNet->stop(); // only the scan below applies the files
        TBlock* block = FirstDroppableBlock(view);
        ASSERT_TRUE(block);
        const QString drop = DropFile(view, block->Index);
        op.block = block;
        op.values = {"17", "34", "51"};
        op.send = [this, drop, block, &op](int k) {
            QByteArray image(int(block->DataSize), char(op.values[size_t(k)].toInt()));
            {
                QFile f(drop);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_EQ(f.write(image), image.size());
            }
            Main().ScanChangeFolder();
            EXPECT_FALSE(QFile::exists(drop)) << "the file was not taken";
        };
        op.shown = [block] {
            const int at = std::max(0, int(block->WriteOffset));
            return size_t(at) < block->Image().size() ? QString::number(block->Image()[size_t(at)]) : QString();
        };
        break;
    }
    }
    TBlock& block = *op.block;
    // The controller numbers an alias's block as the state block's.
    op.simBlock = (block.Flags & kLinkNoBlockIndex) ? uint8_t(0) : uint8_t(block.Index);
    // The range a send writes, once it was made: the boiler's switch writes
    // its two bytes only, the manual record its zone's.
    const auto writeRange = [&] {
        if (c.sender == Sender::BoilerSwitch) {
            const TParamDef* def = block.ParamDef(PanelSelection().modeRow);
            return std::pair<int, int>(def ? def->Index : -1, 2);
        }
        return std::pair<int, int>(block.WriteOffset, block.WriteLen);
    };

    const TDateTime sendsFrom = Clock::Now();
    const size_t writesBefore = op.controller->writes().size();
    ASSERT_NO_FATAL_FAILURE(HoldTheLine());
    std::vector<uint8_t> first, before, newest;
    int at = 0, count = 0;
    for (int k = 0; k < c.sends; ++k) {
        ASSERT_NO_FATAL_FAILURE(op.send(k));
        std::tie(at, count) = writeRange();
        before = newest;
        // Each send carries what the block shows: the image with the
        // operator's writes that wait and his unsent values over it; the
        // image takes them from their delivery.
        {
            const TypedEditsLaid shown(block);
            newest = Range(block.Image(), at, count);
        }
        if (k == 0)
            first = newest;
    }
    const auto isOurs = [&](const ctlsim::Controller::Written& w) {
        return w.block == op.simBlock && w.offset == at && int(w.data.size()) == count;
    };
    ASSERT_FALSE(newest.empty());
    ASSERT_EQ(busy->served(), servedAtHold) << "the line was free before the sends were made";
    if (c.sends > 1) {
        ASSERT_NE(newest, first) << "the last send put the first one's bytes";
        ASSERT_NE(newest, before) << "the last send put the same bytes as the one before";
    }

    // Delivered, then read again.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Range(op.controller->block(op.simBlock), at, count) == newest; },
                                       testsupport::CaseLeftMs()))
        << "the controller never got the newest bytes";
    ASSERT_TRUE(WaitServed(*op.controller, 2, testsupport::CaseLeftMs()));
    EXPECT_EQ(Range(block.Image(), at, count), newest) << "the view fell back to older bytes";
    EXPECT_EQ(op.shown(), op.values[size_t(c.sends - 1)]);
    EXPECT_EQ(Range(op.controller->block(op.simBlock), at, count), newest);

    int writes = 0;
    const auto all = op.controller->writes();
    for (size_t i = writesBefore; i < all.size(); ++i)
        writes += isOurs(all[i]) ? 1 : 0;
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, c.sends);
    for (size_t i = all.size(); i > writesBefore; --i)
        if (isOurs(all[i - 1])) {
            EXPECT_EQ(all[i - 1].data, newest) << "an older write came last";
            break;
        }
    QStringList lines;
    for (const JournalRow& row : Main().EventJournal().Rows())
        if (row.text.contains(Msg(159)))
            lines << row.text;
    EXPECT_EQ(WrittenLines(block, sendsFrom), writes)
        << "one journal line per write that reached the controller: " << lines.join(" | ").toStdString();
    EXPECT_TRUE(Main().close());
}

// The manual-control panel's send while the request ring is full: it is
// neither refused nor lost, goes with the first slot that frees, before
// every poll, and the controller gets the panel's bytes; the panel shows
// them as sent.
TEST_F(ProgramRunSends, TheManualPanelsSendIntoAFullRingReachesTheController)
{
    const std::optional<testsupport::HandPanelShown> ready = StartWithTheHandPanel();
    ASSERT_TRUE(ready);
    const testsupport::HandPanelShown& shown = *ready;
    TBlock* hand = view->HandModeBlock;
    shown.slider->setValue(43);
    ASSERT_TRUE(shown.panel.Modified);

    // The ring full as the send comes: the link held still, no event runs
    // between.
    PortLink& link = program->Port().Link();
    ASSERT_TRUE(HoldTheLink(*target, view->NetNumber, view->IPAddress));
    ASSERT_TRUE(FillTheRing(view->NetNumber, view->IPAddress));
    const uint64_t before = LastHeader({target});
    const size_t writes = target->writes().size();
    ASSERT_TRUE(shown.panel.TBSendToCtrClick()) << "the send was refused";
    EXPECT_EQ(link.WaitingWriteCount(), 1) << "the send did not wait outside the ring";
    ASSERT_LE(size_t(hand->WriteOffset) + hand->WriteLen, hand->Image().size());
    const std::vector<uint8_t> laid = TypedEdits(*hand).Laid(*hand);
    const std::vector<uint8_t> sent(laid.begin() + hand->WriteOffset,
                                    laid.begin() + hand->WriteOffset + hand->WriteLen);

    // The controller numbers an alias's block as the state block's.
    const uint8_t simBlock = (hand->Flags & kLinkNoBlockIndex) ? uint8_t(0) : uint8_t(hand->Index);
    std::optional<ctlsim::Controller::Written> got;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return (got = WriteOf(*target, writes, simBlock, hand->WriteOffset, hand->WriteLen)).has_value(); },
        testsupport::CaseLeftMs()))
        << "the send never reached the controller";
    EXPECT_EQ(got->data, sent) << "the controller did not get the panel's bytes";
    const uint64_t writeHeader = WriteHeader(*target, before, simBlock, hand->WriteOffset, hand->WriteLen);
    ASSERT_GT(writeHeader, 0u);
    // Before it only the exchange whose taking freed its slot (and the
    // read the link was held by, should it be tried again).
    EXPECT_LE(ExchangesBetween({target}, before, writeHeader), 2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !shown.panel.Modified; }, testsupport::CaseLeftMs()))
        << "the panel still shows its values as not sent";
    EXPECT_TRUE(Main().close());
}

// The block's bytes with `value` parsed into cell (col, row) over `image`;
// `image` itself when the block does not take it.
std::vector<uint8_t> ParsedOver(TBlock& block, std::vector<uint8_t> image, int col, int row, int value)
{
    const BytesInPlace in(block, std::move(image));
    QString text = QString::number(value);
    block.Value(kModeParse, col, row, text);
    return {block.Image().begin(), block.Image().end()};
}

// A position moved on the manual panel stays the operator's until he sends
// it: a state read that brings the controller's own new position leaves the
// move on the panel and in the table editor (marked) and out of the image,
// an automatic write of the block carries the controller's bytes, and the
// panel's send then gives the controller the move, byte for byte.
TEST_F(ProgramRunSends, APanelMoveWaitsBesideTheImageUntilThePanelSendsIt)
{
    const std::optional<testsupport::HandPanelShown> ready = StartWithTheHandPanel();
    ASSERT_TRUE(ready);
    const testsupport::HandPanelShown& shown = *ready;
    TFHandClim& panel = shown.panel;
    TBlock* hand = view->HandModeBlock;
    const int col = 2 * shown.zone;
    const int row = shown.row;
    const std::vector<uint8_t> read(hand->Image().begin(), hand->Image().end());
    QString text;
    const auto position = [&] { return int(std::lround(hand->Value(kModeFormat, col, row, text))); };
    const int was = position();
    const int moved = was == 43 ? 57 : 43;
    const int controllers = was == 21 ? 29 : 21; // the controller's own new position

    shown.slider->setValue(moved);
    ASSERT_TRUE(panel.Modified);
    EXPECT_EQ(position(), was) << "the move went into the image";

    // The controller's position changes, and a state read brings it.
    const std::vector<uint8_t> changed = ParsedOver(*hand, read, col, row, controllers);
    {
        std::vector<uint8_t> state = target->block(0);
        ASSERT_GE(state.size(), changed.size());
        int bytes = 0;
        for (size_t k = 0; k < changed.size(); ++k)
            if (changed[k] != read[k]) {
                state[k] = changed[k];
                ++bytes;
            }
        ASSERT_GT(bytes, 0);
        target->setBlock(0, std::move(state));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return position() == controllers; }, testsupport::CaseLeftMs()))
        << "no state read brought the controller's position";
    EXPECT_TRUE(panel.Modified) << "the read took the move as sent";
    EXPECT_TRUE(panel.HandModel->Text(col + 1, row + 1).startsWith(QString::number(moved)))
        << "the panel no longer shows the move: " << panel.HandModel->Text(col + 1, row + 1).toStdString();
    panel.Refresh();
    EXPECT_EQ(shown.slider->value(), moved) << "the panel shown again lost the move";
    EXPECT_EQ(panel.HandModel->Cell(col + 1, row + 1).color, GridRgb(244, 200, 180)) << "the move is not marked";
    // The table editor on the manual block shows the move as an edit.
    TFSetGrid& editor = program->Editor();
    ASSERT_TRUE(editor.ShowBlock(hand));
    EXPECT_TRUE(editor.Grid().Text(col + 1, row + 1).startsWith(QString::number(moved)))
        << "the editor does not show the move: " << editor.Grid().Text(col + 1, row + 1).toStdString();
    EXPECT_EQ(editor.Grid().Cell(col + 1, row + 1).color, EditedCellColor);

    // An automatic write of the block carries what the controller gave.
    const std::vector<uint8_t> given(hand->Image().begin(), hand->Image().end());
    size_t writes = target->writes().size();
    ASSERT_TRUE(hand->WriteToController(nullptr));
    const int at = hand->WriteOffset;
    const int len = hand->WriteLen;
    ASSERT_GE(at, 0);
    ASSERT_GT(len, 0);
    ASSERT_LE(size_t(at + len), given.size());
    const auto range = [&](const std::vector<uint8_t>& image) {
        return std::vector<uint8_t>(image.begin() + at, image.begin() + at + len);
    };
    std::optional<ctlsim::Controller::Written> got;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (got = WriteOf(*target, writes, 0, at, len)).has_value(); },
                                       testsupport::CaseLeftMs()))
        << "the automatic write never reached the controller";
    EXPECT_EQ(got->data, range(given)) << "the automatic write carried the operator's unsent move";
    EXPECT_TRUE(panel.Modified);

    // The panel's send: the controller's bytes with the move over them.
    const std::vector<uint8_t> expected =
        range(ParsedOver(*hand, {hand->Image().begin(), hand->Image().end()}, col, row, moved));
    ASSERT_NE(expected, range(given)) << "the move changes no byte the send writes";
    writes = target->writes().size();
    ASSERT_TRUE(panel.TBSendToCtrClick()) << "the send was refused";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (got = WriteOf(*target, writes, 0, at, len)).has_value(); },
                                       testsupport::CaseLeftMs()))
        << "the panel's send never reached the controller";
    EXPECT_EQ(got->data, expected) << "the controller did not get the move";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !panel.Modified; }, testsupport::CaseLeftMs()))
        << "the panel still shows the move as not sent";
    EXPECT_EQ(position(), moved) << "the image does not hold the move";
    EXPECT_TRUE(Main().close());
}

std::vector<SendCase> Cases()
{
    std::vector<SendCase> cases;
    for (const Sender s : {Sender::HandPanel, Sender::StrategyForm, Sender::Editor, Sender::BoilerSwitch,
                           Sender::DropFile})
        for (const int n : {1, 2, 3})
            cases.push_back({s, n});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Senders, ProgramSends, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SendCase>& info) {
                             return std::string(SenderName(info.param.sender)) + "_x" + std::to_string(info.param.sends);
                         });

} // namespace
} // namespace vz
