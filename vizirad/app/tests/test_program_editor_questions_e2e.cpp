// The table editor's questions in the running program against the
// simulator: "write to the controller?" and "drop the changes?" block
// nothing, the other controllers are polled while they wait, and whatever
// the operator does meanwhile (a read of the same block, the write pressed
// again, a second answer, another block shown, the editor, the view or the
// program closed) the controller gets the cell the operator typed with the
// newest read of every other cell, or nothing, and no question answers into
// a block that is gone.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/main/set_grid.h"

#include <QAbstractButton>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace vz {
namespace {

constexpr uint8_t k852UType = 71;
constexpr uint8_t kEditedBlock = 4;

// What the operator does while the "write?" question waits.
enum class Meanwhile {
    Nothing,          // answers Yes
    ReadDelivered,    // reads the block, then answers Yes
    WriteAgain,       // types another value, presses "write" again, answers the new question
    AnswerTwice,      // presses Yes, then Yes again on the same box
    ShowAnotherBlock, // shows another block and drops the changes
    CloseEditor,      // closes the editor and drops the changes
    CloseView,        // closes the controller's view
    EndProgram,       // the program ends
    KeptOverARead,    // before the write: "drop the changes?" waits, a read comes, No
    UntouchedCellPolled, // the controller changes a cell the operator left, the poll brings it, Yes
    KeptOverAnUntouchedCellPoll, // before the write: "drop the changes?" waits, the poll
                                 // brings a cell the operator left, No
};

struct Row {
    const char* name;
    Meanwhile step;
    bool written; // the operator's cell reaches the controller
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class EditorQuestions : public testsupport::ProgramRun, public ::testing::WithParamInterface<Row> {
protected:
    // The writes of the edited block the controller got from `from` on.
    std::vector<ctlsim::Controller::Written> WritesOfBlock(size_t from) const
    {
        std::vector<ctlsim::Controller::Written> found;
        const auto all = target->writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].block == kEditedBlock)
                found.push_back(all[i]);
        return found;
    }

    // Types `value` into the first cell of the shown block, as the grid's
    // in-place editor hands it over.
    void Type(const QString& value)
    {
        TFSetGrid& editor = program->Editor();
        editor.Grid().SetText(2, 2, value);
        editor.CellEditPending = true;
        editor.CellEdited(2, 2);
    }

    // The block as the editor shows it: the image with the unsent values.
    std::vector<uint8_t> Shown() const
    {
        std::vector<uint8_t> laid = program->Editor().Edits().Laid(*block);
        laid.resize(block->Image().size());
        return laid;
    }

    // The write range of the block as the editor shows it now.
    std::vector<uint8_t> WriteRange() const
    {
        const std::vector<uint8_t> image = Shown();
        const size_t at = size_t(std::max(0, int(block->WriteOffset)));
        const size_t n = std::min(size_t(std::max(0, int(block->WriteLen))), image.size() - std::min(at, image.size()));
        return {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)};
    }

    std::vector<uint8_t> ControllerRange() const
    {
        const std::vector<uint8_t> image = target->block(kEditedBlock);
        const size_t at = size_t(std::max(0, int(block->WriteOffset)));
        const size_t n = size_t(std::max(0, int(block->WriteLen)));
        if (at + n > image.size())
            return {};
        return {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)};
    }

    // The bytes of block cell (col, param) in the image, as its row's type
    // lays them out.
    std::pair<size_t, size_t> FieldOf(int col, int param) const
    {
        QString text;
        block->Value(kModeFormat, col, param, text);
        const int64_t at = block->CellOffset(col, param);
        const size_t width = size_t(CellByteWidth(Cells().CellType, view->SwapBytes != 0));
        EXPECT_GE(at, int64_t(block->WriteOffset));
        EXPECT_LE(at + int64_t(width), int64_t(block->WriteOffset) + block->WriteLen);
        return {size_t(std::max<int64_t>(at, 0)), width};
    }

    // The write range `now` with the edited cell's bytes as `typed` holds them.
    std::vector<uint8_t> WithTheTypedCell(std::vector<uint8_t> now, const std::vector<uint8_t>& typed) const
    {
        const auto [at, width] = FieldOf(1, 1);
        for (size_t k = at; k < at + width; ++k)
            now.at(k - block->WriteOffset) = typed.at(k - block->WriteOffset);
        return now;
    }

    // The controller's copy of the block becomes `fill` bytes and the
    // editor's "read" brings it into the block's image: the editor shows it
    // in every cell but the edited one, which keeps what the operator typed.
    void ReadReplacesTheBlock(uint8_t fill)
    {
        const auto [at, width] = FieldOf(1, 1);
        const std::vector<uint8_t> shownBefore = Shown();
        const std::vector<uint8_t> typed(shownBefore.begin() + std::ptrdiff_t(at),
                                         shownBefore.begin() + std::ptrdiff_t(at + width));
        // A byte of another cell.
        const size_t other = at > 0 ? 0 : at + width;
        target->setBlock(kEditedBlock, std::vector<uint8_t>(size_t(block->DataSize), fill));
        const TDateTime before = block->DataTime;
        QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        read->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != before; }, testsupport::CaseLeftMs()))
            << "the read was not delivered";
        const std::span<const uint8_t> image = block->Image();
        EXPECT_EQ(image[other], fill) << "the read was not taken";
        EXPECT_EQ(image[at], fill) << "the image holds what the controller does not";
        const std::vector<uint8_t> shown = Shown();
        EXPECT_EQ(shown[other], fill) << "the read is not shown";
        EXPECT_EQ(std::vector<uint8_t>(shown.begin() + std::ptrdiff_t(at), shown.begin() + std::ptrdiff_t(at + width)),
                  typed)
            << "the read took the edited cell";
        EXPECT_EQ(block->Modified, 1);
    }

    // The controller changes the cell right of the edited one (block column
    // 2, the same row), which the operator leaves, to `mark` bytes, and the
    // poll brings it into the block.
    void PollBringsAnUntouchedCell(uint8_t mark)
    {
        const auto [at, width] = FieldOf(2, 1);
        const auto [edited, editedWidth] = FieldOf(1, 1);
        ASSERT_TRUE(at >= edited + editedWidth || at + width <= edited) << "the cells share bytes";
        const QString shown = program->Editor().Grid().Text(3, 2);
        std::vector<uint8_t> image(size_t(block->DataSize), 1);
        std::fill_n(image.begin() + std::ptrdiff_t(at), width, mark);
        target->setBlock(kEditedBlock, image);
        view->ReadAllBlocks = 1;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->Image()[at] == mark; }, testsupport::CaseLeftMs()))
            << "the poll did not bring the cell";
        EXPECT_NE(program->Editor().Grid().Text(3, 2), shown) << "the changed cell is not shown";
    }

    // The one Yes/No question on screen.
    QMessageBox* TheQuestion()
    {
        const std::vector<QMessageBox*> asked = YesNoQuestions();
        EXPECT_EQ(asked.size(), 1u);
        return asked.size() == 1 ? asked.front() : nullptr;
    }

    ctlsim::Controller* target = nullptr;
    ctlsim::Controller* other = nullptr;
    TFPicCtr* view = nullptr;
    TBlock* block = nullptr;
};

TEST_P(EditorQuestions, OnlyTheOperatorsBytesReachTheController)
{
    const Row& row = GetParam();
    target = AddClimate(k852UType, 1, QStringLiteral("Климат"));
    other = AddClimate(k852UType, 2, QStringLiteral("Другой"));
    ASSERT_TRUE(target && other);
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(WaitEveryViewRead())
        << "the controllers were never read";
    block = view->Blocks[kEditedBlock];
    ASSERT_TRUE(block);
    ASSERT_GT(block->WriteLen, 0);
    TFSetGrid& editor = program->Editor();
    editor.show();
    ASSERT_TRUE(editor.ShowBlock(block));
    // The program reads every block once after the state's first archive
    // record; the operator edits after that read.
    const auto readOnce = [&] {
        for (const ctlsim::HeaderSeen& h : target->headers())
            if (h.cmd == ctlsim::kRead && h.block == kEditedBlock)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(readOnce, testsupport::CaseLeftMs())) << "the blocks were never read";
    target->setBlock(kEditedBlock, std::vector<uint8_t>(size_t(block->DataSize), 1));
    ASSERT_TRUE(ReadAnew(*block)) << "the block was not read";
    ASSERT_EQ(block->Image()[0], 1);
    const size_t writesFrom = target->writes().size();

    Type(QStringLiteral("3"));
    const std::vector<uint8_t> typed = WriteRange();
    ASSERT_FALSE(typed.empty());
    // What the controller is to get: the typed cell over the newest read.
    std::vector<uint8_t> expected = typed;

    if (row.step == Meanwhile::KeptOverARead || row.step == Meanwhile::KeptOverAnUntouchedCellPoll) {
        // Another block asked for: the edits are not dropped unasked.
        ASSERT_FALSE(editor.ShowBlock(view->Blocks[kEditedBlock - 1]));
        QPointer<QMessageBox> drop = TheQuestion();
        ASSERT_TRUE(drop);
        EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
        ASSERT_TRUE(WaitServed(*other, 2)) << "the polls stopped at the question";
        // The controller's own values, which the write parses again from
        // the table: its cell the operator typed into among them.
        if (row.step == Meanwhile::KeptOverARead)
            ASSERT_NO_FATAL_FAILURE(ReadReplacesTheBlock(1));
        else
            ASSERT_NO_FATAL_FAILURE(PollBringsAnUntouchedCell(9));
        expected = WithTheTypedCell(WriteRange(), typed);
        ASSERT_TRUE(drop);
        drop->button(QMessageBox::No)->click();
        EXPECT_EQ(editor.ShownBlock(), block);
        EXPECT_EQ(WriteRange(), expected) << "the kept edits were lost to the read, or the read to them";
        EXPECT_EQ(block->Modified, 1);
    }

    QAction* write = editor.Action("aWriteToPort");
    ASSERT_TRUE(write);
    write->trigger();
    QPointer<QMessageBox> question = TheQuestion();
    ASSERT_TRUE(question) << "the write was not asked for";
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the question blocks the program";
    ASSERT_TRUE(WaitServed(*other, 2)) << "the polls stopped at the question";
    // The "drop the changes?" a step asked beside the write's question,
    // answered Yes.
    const auto dropEdits = [&] {
        QMessageBox* drop = nullptr;
        for (QMessageBox* box : YesNoQuestions())
            if (box != question)
                drop = box;
        if (!drop)
            return false;
        drop->button(QMessageBox::Yes)->click();
        return true;
    };

    switch (row.step) {
    case Meanwhile::Nothing:
    case Meanwhile::KeptOverARead:
    case Meanwhile::KeptOverAnUntouchedCellPoll:
        question->button(QMessageBox::Yes)->click();
        break;
    case Meanwhile::ReadDelivered:
    case Meanwhile::UntouchedCellPolled:
        if (row.step == Meanwhile::ReadDelivered)
            ASSERT_NO_FATAL_FAILURE(ReadReplacesTheBlock(9));
        else
            ASSERT_NO_FATAL_FAILURE(PollBringsAnUntouchedCell(9));
        expected = WithTheTypedCell(WriteRange(), typed);
        ASSERT_TRUE(question) << "the read took the question away";
        question->button(QMessageBox::Yes)->click();
        break;
    case Meanwhile::WriteAgain: {
        Type(QStringLiteral("5"));
        expected = WriteRange();
        write->trigger();
        QMessageBox* again = TheQuestion();
        ASSERT_TRUE(again);
        again->button(QMessageBox::Yes)->click();
        if (question && question != again)
            question->button(QMessageBox::Yes)->click();
        break;
    }
    case Meanwhile::AnswerTwice: {
        QAbstractButton* yes = question->button(QMessageBox::Yes);
        yes->click();
        if (question)
            yes->click();
        break;
    }
    case Meanwhile::ShowAnotherBlock: {
        ASSERT_FALSE(editor.ShowBlock(view->Blocks[kEditedBlock - 1]));
        ASSERT_TRUE(dropEdits()) << "the edits were dropped unasked";
        EXPECT_EQ(editor.ShownBlock(), view->Blocks[kEditedBlock - 1]);
        break;
    }
    case Meanwhile::CloseEditor: {
        editor.close();
        ASSERT_TRUE(dropEdits()) << "the edits were dropped unasked";
        EXPECT_FALSE(editor.isVisible());
        break;
    }
    case Meanwhile::CloseView: {
        Main().SelectController(view);
        ASSERT_EQ(Main().CurrentView(), view);
        QStringList asked;
        Main().confirm = [&asked](const QString& text) {
            asked << text;
            return true;
        };
        const int views = Main().ViewCount();
        Main().CloseCurrentController();
        EXPECT_EQ(asked.size(), 1) << asked.join(" / ").toStdString();
        // The typed values waiting for the answer are asked about too.
        ASSERT_TRUE(dropEdits()) << "the typed values were dropped unasked";
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Main().ViewCount() == views - 1; }, testsupport::CaseLeftMs()))
            << "the view was not closed";
        const std::vector<TFPicCtr*> left = Views();
        ASSERT_EQ(std::find(left.begin(), left.end(), view), left.end());
        view = nullptr;
        block = nullptr;
        break;
    }
    case Meanwhile::EndProgram:
        program.reset();
        break;
    }

    if (row.written) {
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return !WritesOfBlock(writesFrom).empty(); }, testsupport::CaseLeftMs()))
            << "the write never reached the controller";
        ASSERT_TRUE(WaitServed(*target, 2));
        const auto writes = WritesOfBlock(writesFrom);
        EXPECT_EQ(writes.size(), 1u) << "one answer, one write";
        for (const auto& w : writes)
            EXPECT_EQ(w.data, expected) << "the typed cell or the newest read of the others was not written";
        EXPECT_EQ(ControllerRange(), expected);
    } else {
        // The program, if it lives, goes on polling; nothing is written.
        if (program) {
            ASSERT_TRUE(WaitServed(*other, 3));
        }
        EXPECT_TRUE(WritesOfBlock(writesFrom).empty()) << "a write nobody answered for";
    }
    if (program) {
        EXPECT_TRUE(YesNoQuestions().empty()) << "a question was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EditorQuestions,
    ::testing::Values(Row{"AnswerYes", Meanwhile::Nothing, true},
                      Row{"ReadDeliveredMeanwhile", Meanwhile::ReadDelivered, true},
                      Row{"WriteAgain", Meanwhile::WriteAgain, true},
                      Row{"AnswerTwice", Meanwhile::AnswerTwice, true},
                      Row{"ShowAnotherBlock", Meanwhile::ShowAnotherBlock, false},
                      Row{"CloseEditor", Meanwhile::CloseEditor, false},
                      Row{"CloseView", Meanwhile::CloseView, false},
                      Row{"EndProgram", Meanwhile::EndProgram, false},
                      Row{"EditsKeptOverARead", Meanwhile::KeptOverARead, true},
                      Row{"UntouchedCellPolledMeanwhile", Meanwhile::UntouchedCellPolled, true},
                      Row{"EditsKeptOverAnUntouchedCellPoll", Meanwhile::KeptOverAnUntouchedCellPoll, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
