// What the block table editor shows and what the block's image holds stay
// together through the program's own wiring: a value typed while an earlier
// write of the block waits, edits dropped and then another sender's send,
// the day's read of every block over unsent edits, and three sends of which
// the first is on the line when the second is made. Each row ends with the
// bytes the controller holds, as the simulator has them.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate_state.h"
#include "vizirad/views/climate/climview_forms.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <optional>
#include <ostream>

namespace vz {
namespace {

constexpr uint8_t k852UType = 71;
constexpr uint8_t kClimateType = 69; // 863 with Id1 0
constexpr int kLineRate = 9600;

// What happens to the operator's edit of `rowB` (the edit of `rowA` is
// sent in the rows that send one).
enum class Step {
    TypedWhileAWriteWaits, // A sent, B typed while that write waits
    DroppedThenSent,       // B typed and dropped, then another sender sends A
    DayReadAll,            // B typed, then the day's read of every block
};

// A block of a family with two editable rows on fields of their own.
struct Rows {
    const char* name;
    uint8_t type;
    int block;      // the block's place in the view
    int rowA, rowB; // grid rows of the block's first column
    const char* textA;
    const char* textB;
};

struct ImageCase {
    Rows rows;
    Step step;
};

const char* StepName(Step s)
{
    switch (s) {
    case Step::TypedWhileAWriteWaits:
        return "TypedWhileAWriteWaits";
    case Step::DroppedThenSent:
        return "DroppedThenSent";
    case Step::DayReadAll:
        return "DayReadAll";
    }
    return "?";
}

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.rows.name << " " << StepName(c.step); }

// The 852U's strategy (one byte a row, the strategy form's own block) and
// its control parameters (words in tenths of a degree, with their unit).
const Rows kRows[] = {
    {"Strategy852U", k852UType, 4, 2, 4, "3", "2"},
    {"Parameters852U", k852UType, 1, 3, 4, "21", "18"},
};

class ProgramEditorImage : public testsupport::ProgramRun {
protected:
    // The edited controller, and a controller whose long state read holds
    // the line (4,792 bytes at 9,600 baud, 5.5 s).
    void StartTwo(uint8_t type)
    {
        target = AddClimate(type, 1, QStringLiteral("Климат"), ClimateState::ClockRight);
        ASSERT_TRUE(target);
        busy = AddClimate(kClimateType, 9, QStringLiteral("Занятой"), ClimateState::ClockRight);
        ASSERT_TRUE(busy);
        Start([](IniFile& ini) { ini.WriteBool("Servis", "NetManagement", true); });
        ASSERT_EQ(Main().ViewCount(), 2);
        view = View(0);
        ASSERT_TRUE(view);
        ASSERT_TRUE(WaitEveryViewRead())
            << "the controllers were never read";
    }

    // The editor's row of the heating medium's absolute maximum, or 0.
    int MediumMaximumRow()
    {
        for (int r = 2; r <= Editor().Grid().RowCount(); ++r)
            if (Editor().Grid().Text(1, r).startsWith(QStringLiteral("Абсолютный макс теплоносителя")))
                return r;
        return 0;
    }

    // `fill` in every byte of the block, and every cell that would be out
    // of its range then (one the editor refuses to send) at a value within
    // it: an image as a running controller keeps it.
    std::vector<uint8_t> SendableImage(int index, uint8_t fill)
    {
        return SendableImage(index, std::vector<uint8_t>(view->Blocks[size_t(index)]->Image().size(), fill));
    }
    // The same from `from`.
    std::vector<uint8_t> SendableImage(int index, const std::vector<uint8_t>& from)
    {
        TBlock& b = *view->Blocks[size_t(index)];
        const std::span<uint8_t> image = b.Image();
        const std::vector<uint8_t> saved(image.begin(), image.end());
        const bool valid = b.IsValid();
        std::copy_n(from.begin(), std::min(from.size(), image.size()), image.begin());
        b.SetValid(true);
        const auto outOfRange = [&](int col, int param) {
            QString text;
            b.Value(kModeFormat, col, param, text);
            return text.startsWith(QLatin1Char('?'));
        };
        for (int col = 1; col < Editor().Grid().ColCount(); ++col)
            for (int param = 1; param <= b.ParamCount; ++param) {
                if (!outOfRange(col, param))
                    continue;
                const double low = Cells().CellMin;
                const double high = Cells().CellMax;
                for (const QString& t : {QString::number(low), QString::number((low + high) / 2), QString::number(high),
                                         QStringLiteral("0"), QStringLiteral("1")}) {
                    QString text = t;
                    try {
                        b.Value(kModeParse, col, param, text);
                    } catch (const std::exception&) {
                        continue;
                    }
                    if (!outOfRange(col, param))
                        break;
                }
            }
        std::vector<uint8_t> sendable(image.begin(), image.end());
        std::copy(saved.begin(), saved.end(), image.begin());
        b.SetValid(valid);
        return sendable;
    }

    // The block shown in the editor, read from the controller, which holds
    // `image`.
    void ShowRead(int index, const std::vector<uint8_t>& image)
    {
        block = view->Blocks[size_t(index)];
        ASSERT_TRUE(block);
        ASSERT_TRUE(Editor().ShowBlock(block));
        target->setBlock(uint8_t(block->Index), image);
        QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(read);
        read->trigger();
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return block->IsValid() && Image() == image; }, testsupport::CaseLeftMs()))
            << "the block was not read";
    }

    TFSetGrid& Editor() { return program->Editor(); }

    std::vector<uint8_t> Image() const { return {block->Image().begin(), block->Image().end()}; }
    // The block as the editor shows it: the image with the unsent values.
    std::vector<uint8_t> Shown()
    {
        std::vector<uint8_t> laid = Editor().Edits().Laid(*block);
        laid.resize(block->Image().size());
        return laid;
    }

    // The operator types into the cell of grid row `row`, first column.
    void Type(int row, const QString& text)
    {
        Editor().Grid().EditText(2, row, text);
        ASSERT_EQ(Editor().Grid().Cell(2, row).color, EditedCellColor) << "the cell took no edit";
    }

    // "Запись в контроллер", and Yes to its question.
    void Send()
    {
        QAction* write = Editor().Action("aWriteToPort");
        ASSERT_TRUE(write);
        write->trigger();
        Answer(true);
    }

    // Answers the one question on screen.
    void Answer(bool yes)
    {
        const std::vector<QMessageBox*> asked = YesNoQuestions();
        QStringList shown; // the boxes on screen, and the cells the editor refuses
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                shown << box->text();
        GridModel& grid = Editor().Grid();
        for (int c = 2; c <= grid.ColCount(); ++c)
            for (int r = 2; r <= grid.RowCount(); ++r)
                if (grid.Cell(c, r).color == ErrorCellColor || grid.Text(c, r).startsWith(QLatin1Char('?')))
                    shown << QStringLiteral("(%1,%2) %3").arg(c).arg(r).arg(grid.Text(c, r));
        ASSERT_EQ(asked.size(), 1u) << "no question was asked: " << shown.join(" | ").toStdString();
        asked.front()->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    }

    // The bytes of a row's field in the block's first column.
    struct Field {
        size_t at = 0;
        size_t size = 0;
    };
    Field FieldOf(int gridRow) const
    {
        const TParamDef* def = block->ParamDef(gridRow - 1);
        const int64_t at = block->RowBytes(gridRow - 1);
        if (!def || at < 0)
            return {};
        return {size_t(at), size_t(CellByteWidth(uint8_t(def->Format), view->SwapBytes != 0))};
    }
    static std::vector<uint8_t> Bytes(const std::vector<uint8_t>& image, Field f)
    {
        if (f.size == 0 || f.at + f.size > image.size())
            return {};
        return {image.begin() + long(f.at), image.begin() + long(f.at + f.size)};
    }
    std::vector<uint8_t> InController(Field f) const { return Bytes(target->block(uint8_t(block->Index)), f); }

    // Waits until the holder's next state read has begun at the line's
    // pace: the line is held for the next 5 s.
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
    }

    // The journal's lines of writes of the block from `since` on.
    int WrittenLines(TDateTime since)
    {
        int n = 0;
        for (const JournalRow& row : Main().EventJournal().Rows())
            n += row.when >= since && row.text == block->Caption + " - " + Msg(159) ? 1 : 0;
        return n;
    }

    // A write of the block waits in the link's ring.
    bool WriteWaits()
    {
        const PortLink& link = program->Port().Link();
        for (int i = link.RingHead(); i != link.RingTail(); i = (i + 1) % kRingSize) {
            const TPortRequest r = link.Slot(i);
            if (r.Block == block && r.Cmd == kLinkWrite)
                return true;
        }
        return false;
    }

    // Write headers of the block the controller has seen.
    size_t WriteHeaders() const
    {
        size_t n = 0;
        for (const ctlsim::HeaderSeen& h : target->headers())
            n += h.cmd == ctlsim::kWrite && h.block == block->Index ? 1 : 0;
        return n;
    }

    ctlsim::Controller* target = nullptr;
    ctlsim::Controller* busy = nullptr;
    TFPicCtr* view = nullptr;
    TBlock* block = nullptr;
};

class ProgramEditorImageRows : public ProgramEditorImage, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ProgramEditorImageRows, TheControllerGetsWhatTheOperatorTypedAndNothingHeDropped)
{
    const ImageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartTwo(c.rows.type));
    ASSERT_TRUE(Editor().ShowBlock(view->Blocks[size_t(c.rows.block)]));
    const std::vector<uint8_t> start = SendableImage(c.rows.block, 1);
    ASSERT_NO_FATAL_FAILURE(ShowRead(c.rows.block, start));
    const Field a = FieldOf(c.rows.rowA);
    const Field b = FieldOf(c.rows.rowB);
    ASSERT_GT(a.size, 0u);
    ASSERT_GT(b.size, 0u);
    ASSERT_TRUE(a.at + a.size <= b.at || b.at + b.size <= a.at) << "the rows share bytes";
    const std::vector<uint8_t> oldB = Bytes(start, b);

    // What the codec gives for each typed text: the bytes the send carries.
    ASSERT_NO_FATAL_FAILURE(Type(c.rows.rowA, QString::fromUtf8(c.rows.textA)));
    const std::vector<uint8_t> typedA = Bytes(Shown(), a);
    ASSERT_NE(typedA, Bytes(start, a));
    const TDateTime from = Clock::Now();

    switch (c.step) {
    case Step::TypedWhileAWriteWaits: {
        ASSERT_NO_FATAL_FAILURE(HoldTheLine());
        ASSERT_NO_FATAL_FAILURE(Send());
        ASSERT_TRUE(WriteWaits()) << "the line was free";
        ASSERT_NO_FATAL_FAILURE(Type(c.rows.rowB, QString::fromUtf8(c.rows.textB)));
        const QString shownB = Editor().Grid().Text(2, c.rows.rowB);
        const std::vector<uint8_t> typedB = Bytes(Shown(), b);
        ASSERT_NE(typedB, oldB);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()))
            << "the first write was never delivered";
        EXPECT_EQ(InController(a), typedA);
        EXPECT_EQ(InController(b), oldB) << "the value typed later went with the first write";
        EXPECT_EQ(Bytes(Shown(), b), typedB) << "the write's delivery took the value typed since";
        EXPECT_EQ(Editor().Grid().Text(2, c.rows.rowB), shownB);
        EXPECT_TRUE(block->Modified) << "leaving the block would ask nothing";
        ASSERT_NO_FATAL_FAILURE(Send());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 2; }, testsupport::CaseLeftMs()));
        EXPECT_EQ(InController(a), typedA);
        EXPECT_EQ(InController(b), typedB);
        break;
    }
    case Step::DroppedThenSent: {
        ASSERT_NO_FATAL_FAILURE(Type(c.rows.rowB, QString::fromUtf8(c.rows.textB)));
        ASSERT_NE(Bytes(Shown(), b), oldB);
        EXPECT_EQ(Bytes(Image(), b), oldB) << "the image took an unsent value";
        // Leaving the block drops both edits; another sender then sends A.
        TBlock* other = view->Blocks[size_t(c.rows.block == 1 ? 2 : 1)];
        EXPECT_FALSE(Editor().ShowBlock(other)) << "the edits were left without a question";
        ASSERT_NO_FATAL_FAILURE(Answer(true));
        ASSERT_EQ(Editor().ShownBlock(), other);
        EXPECT_EQ(Bytes(Image(), b), oldB) << "the dropped value stays in the image";
        EXPECT_EQ(Bytes(Image(), a), Bytes(start, a));
        if (c.rows.block == 4) {
            // The strategy form sends the whole block from what it shows.
            TFStrategy852U& form = StrategyForm();
            form.AskYesNo = [](const QString&) { return true; };
            form.ShowForController(view);
            form.UpDown[0]->setValue(QString::fromUtf8(c.rows.textA).toInt());
            ASSERT_TRUE(form.TBSendToCtrClick());
        } else {
            ASSERT_TRUE(Editor().ShowBlock(block));
            ASSERT_NO_FATAL_FAILURE(Type(c.rows.rowA, QString::fromUtf8(c.rows.textA)));
            ASSERT_NO_FATAL_FAILURE(Send());
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()));
        EXPECT_EQ(InController(a), typedA);
        EXPECT_EQ(InController(b), oldB) << "another sender carried the dropped value";
        break;
    }
    case Step::DayReadAll: {
        ASSERT_NO_FATAL_FAILURE(Type(c.rows.rowB, QString::fromUtf8(c.rows.textB)));
        const QString shownB = Editor().Grid().Text(2, c.rows.rowB);
        const std::vector<uint8_t> typedB = Bytes(Shown(), b);
        // The controller's values changed meanwhile, the edited ones too.
        const std::vector<uint8_t> changed = SendableImage(c.rows.block, 2);
        ASSERT_NE(Bytes(changed, a), Bytes(start, a));
        ASSERT_NE(Bytes(changed, b), Bytes(start, b));
        target->setBlock(uint8_t(block->Index), changed);
        // The first record of a new day asks the view for every block.
        const TDateTime before = block->DataTime;
        view->ReadAllBlocks = 1;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != before; }, testsupport::CaseLeftMs()))
            << "the block was not read again";
        EXPECT_EQ(Bytes(Shown(), b), typedB) << "the read replaced the unsent edit";
        EXPECT_EQ(Bytes(Shown(), a), typedA);
        EXPECT_EQ(Bytes(Image(), b), Bytes(changed, b)) << "the image is not the controller's";
        for (size_t k = 0; k < start.size(); ++k)
            if ((k < a.at || k >= a.at + a.size) && (k < b.at || k >= b.at + b.size) && changed[k] != start[k]) {
                EXPECT_EQ(Image()[k], changed[k]) << "the read was not taken at byte " << k;
                break;
            }
        EXPECT_EQ(Editor().Grid().Text(2, c.rows.rowB), shownB);
        EXPECT_TRUE(block->Modified) << "leaving the block would ask nothing";
        ASSERT_NO_FATAL_FAILURE(Send());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()));
        EXPECT_EQ(InController(a), typedA);
        EXPECT_EQ(InController(b), typedB);
        break;
    }
    }
    EXPECT_TRUE(Main().close());
}

std::vector<ImageCase> Cases()
{
    std::vector<ImageCase> cases;
    for (const Rows& r : kRows)
        for (const Step s : {Step::TypedWhileAWriteWaits, Step::DroppedThenSent, Step::DayReadAll})
            cases.push_back({r, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramEditorImageRows, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             return std::string(info.param.rows.name) + "_" + StepName(info.param.step);
                         });

// Three sends of bytes 0, 1 and 2 of the 852U's strategy: the first is on
// the line when the second is made, and the third is made once the first
// was delivered while the second waits. The controller ends with every
// value typed. The controller holds each write's answer until the test has
// made the next send, so the order is made, not hoped for.
TEST_F(ProgramEditorImage, AThirdSendAfterTheFirstsDeliveryCarriesTheSecondsValue)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
    ASSERT_TRUE(Editor().ShowBlock(view->Blocks[4]));
    std::vector<uint8_t> start = SendableImage(4, 1);
    start[0] = start[1] = start[2] = 1;
    ASSERT_NO_FATAL_FAILURE(ShowRead(4, start));
    // Nothing of the edited controller but the sends: its polls stop, and
    // an exchange of it under way ends before the holder's next one.
    view->ValueTimer->stop();
    ASSERT_TRUE(WaitServed(*busy, 2, testsupport::CaseLeftMs()));
    // Each send waits on the line for its answer until the next is made.
    target->holdWrites(true);
    const TDateTime from = Clock::Now();

    ASSERT_NO_FATAL_FAILURE(Type(2, QStringLiteral("3")));
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WriteHeaders() >= 1; }, testsupport::CaseLeftMs()))
        << "the first send never left";
    ASSERT_NO_FATAL_FAILURE(Type(3, QStringLiteral("0")));
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_EQ(WrittenLines(from), 0) << "the first send was delivered before the second was made";
    ASSERT_TRUE(WriteWaits()) << "the second send did not wait";
    target->releaseWrite();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1 && WriteHeaders() >= 2; },
                                       testsupport::CaseLeftMs()))
        << "the first send was never delivered";
    ASSERT_EQ(WrittenLines(from), 1) << "the second send was delivered before the third was made";
    ASSERT_NO_FATAL_FAILURE(Send());
    target->holdWrites(false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 3; }, testsupport::CaseLeftMs()))
        << "a send was lost";
    const std::vector<uint8_t> controller = target->block(4);
    const std::vector<uint8_t> image = Image();
    EXPECT_EQ(std::vector<uint8_t>(controller.begin(), controller.begin() + 3), (std::vector<uint8_t>{3, 0, 1}))
        << "the third send took the first one's bytes";
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 3), (std::vector<uint8_t>{3, 0, 1}));
    EXPECT_TRUE(Main().close());
}

// A value typed in the 852U's strategy and sent while the line is busy; a
// read of the block asked after the send goes ahead of it. The read shows
// the controller's value in the image and leaves the typed one unsent and
// marked; the write then gets no answer: the journal says so, a later read
// gives the controller's bytes byte for byte, and the typed value is still
// the operator's, which the next send delivers.
TEST_F(ProgramEditorImage, AReadDeliveredBeforeASendThatFailsLeavesTheTypedValueUnsent)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
    ASSERT_TRUE(Editor().ShowBlock(view->Blocks[4]));
    std::vector<uint8_t> start = SendableImage(4, 1);
    start[0] = 1;
    ASSERT_NO_FATAL_FAILURE(ShowRead(4, start));
    view->ValueTimer->stop();
    ASSERT_TRUE(WaitServed(*busy, 2, testsupport::CaseLeftMs()));
    const TDateTime from = Clock::Now();
    ASSERT_NO_FATAL_FAILURE(Type(2, QStringLiteral("3")));
    const QString shown = Editor().Grid().Text(2, 2);

    ASSERT_NO_FATAL_FAILURE(HoldTheLine());
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_TRUE(WriteWaits()) << "the line was free";
    // What the read's delivery leaves; the write after it meets silence.
    std::optional<uint8_t> readImage;
    bool unsentAfterRead = false;
    bool modifiedAfterRead = false;
    ASSERT_TRUE(program->Port().Link().Request(*block, kLinkRead, 0, [&] {
        readImage = block->Image()[0];
        unsentAfterRead = !Editor().Edits().Fields().empty();
        modifiedAfterRead = block->Modified != 0;
        target->setFault(ctlsim::Fault::Silence, kTcpTries);
    }));
    const auto failedLine = [&] {
        for (const JournalRow& row : Main().EventJournal().Rows())
            if (row.when >= from && row.text.startsWith(block->Caption) &&
                row.text.contains(QStringLiteral("введённые значения не отправлены")))
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(failedLine, testsupport::CaseLeftMs())) << "the failed write was not told";
    ASSERT_TRUE(readImage.has_value());
    EXPECT_EQ(*readImage, 1) << "the read's delivery put the waiting typed value into the image";
    EXPECT_TRUE(unsentAfterRead) << "the read's delivery made the typed value look sent";
    EXPECT_TRUE(modifiedAfterRead);
    EXPECT_EQ(WrittenLines(from), 0);

    // A later read: the image is the controller's, the typed value unsent.
    const TDateTime before = block->DataTime;
    QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
    ASSERT_TRUE(read);
    read->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != before; }, testsupport::CaseLeftMs()))
        << "the block was not read";
    std::vector<uint8_t> controller = target->block(4);
    controller.resize(block->Image().size());
    EXPECT_EQ(controller[0], 1) << "the failed write reached the controller";
    EXPECT_EQ(Image(), controller) << "the image is not the controller's";
    EXPECT_EQ(Shown()[0], 3);
    EXPECT_EQ(Editor().Grid().Text(2, 2), shown);
    EXPECT_EQ(Editor().Grid().Cell(2, 2).color, EditedCellColor) << "the unsent value lost its mark";
    EXPECT_TRUE(block->Modified) << "leaving the block would ask nothing";

    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()))
        << "the send was lost";
    EXPECT_EQ(target->block(4)[0], 3);
    EXPECT_EQ(Image()[0], 3);
    EXPECT_TRUE(Editor().Edits().Fields().empty());
    EXPECT_TRUE(Main().close());
}

// The 852U's strategy form sends zone 1 while the line is busy; a read of
// the block asked after the send goes first. While the send waits the
// block's image is the controller's, byte for byte, and the form shows the
// value sent. Then the send fails, or a send of zone 2 made meanwhile
// (from the read's delivery) goes with it and both fail, or both go: the
// image is the controller's all along, the form shows the controller's
// values after a failure and the journal says so; a send that goes carries
// the one it found waiting.
enum class Then {
    Fails,            // the write meets a silent controller
    ReplacedThenFails, // zone 2 sent while it waits; the write carrying both fails
    ReplacedThenGoes,  // the same, and the write goes
};

struct FormSendCase {
    const char* name;
    Then then;
};

void PrintTo(const FormSendCase& c, std::ostream* os) { *os << c.name; }

class ProgramFormSends : public ProgramEditorImage, public ::testing::WithParamInterface<FormSendCase> {
protected:
    // `image` with the strategy form's first priority of `zone` at `priority`.
    std::vector<uint8_t> WithPriority(std::vector<uint8_t> image, int zone, int priority) const
    {
        const std::span<uint8_t> record(image.data() + size_t(zone - 1) * block->ColStride, kStrategyRecordBytes);
        auto pairs = LoadStrategy(record);
        pairs[0].Priority = priority;
        StoreStrategy(pairs, record);
        return image;
    }
    std::vector<uint8_t> Controller() const
    {
        std::vector<uint8_t> held = target->block(uint8_t(block->Index));
        held.resize(block->Image().size());
        return held;
    }
    // The strategy form's first priority of `zone`, as it shows it.
    QString Shown(TFStrategy852U& form, int zone) const
    {
        form.ComboBox291->setCurrentIndex(zone - 1);
        form.LoadZone();
        return form.Edit[0]->text();
    }
    bool Send(TFStrategy852U& form, int zone, int priority) const
    {
        form.ComboBox291->setCurrentIndex(zone - 1);
        form.UpDown[0]->setValue(priority);
        return form.TBSendToCtrClick();
    }
};

TEST_P(ProgramFormSends, TheImageIsTheControllersWhileTheSendWaits)
{
    const FormSendCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
    ASSERT_TRUE(Editor().ShowBlock(view->Blocks[4]));
    const std::vector<uint8_t> start = SendableImage(4, 1);
    ASSERT_NO_FATAL_FAILURE(ShowRead(4, start));
    ASSERT_GT(block->Image().size(), size_t(block->ColStride + kStrategyRecordBytes));
    view->ValueTimer->stop();
    ASSERT_TRUE(WaitServed(*busy, 2, testsupport::CaseLeftMs()));
    TFStrategy852U& form = StrategyForm();
    form.AskYesNo = [](const QString&) { return true; };
    form.ShowForController(view);
    ASSERT_EQ(Shown(form, 1), QStringLiteral("1"));
    const TDateTime from = Clock::Now();

    ASSERT_NO_FATAL_FAILURE(HoldTheLine());
    ASSERT_TRUE(Send(form, 1, 3));
    ASSERT_TRUE(WriteWaits()) << "the line was free";
    EXPECT_EQ(Image(), start) << "the form's send put its bytes into the image";
    EXPECT_EQ(Shown(form, 1), QStringLiteral("3")) << "the value sent is not shown while it waits";

    std::optional<std::vector<uint8_t>> readImage;
    QString readShown;
    bool secondSent = false;
    ASSERT_TRUE(program->Port().Link().Request(*block, kLinkRead, 0, [&] {
        readImage = Image();
        readShown = Shown(form, 1);
        if (c.then != Then::Fails)
            secondSent = Send(form, 2, 5);
        if (c.then != Then::ReplacedThenGoes)
            target->setFault(ctlsim::Fault::Silence); // until the failure is told
    }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return readImage.has_value(); }, testsupport::CaseLeftMs()))
        << "the read was lost";
    EXPECT_EQ(*readImage, start) << "the read's delivery put the waiting send's bytes into the image";
    EXPECT_EQ(readShown, QStringLiteral("3")) << "the read hid the value sent";
    EXPECT_EQ(secondSent, c.then != Then::Fails);

    if (c.then == Then::ReplacedThenGoes) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()))
            << "the send was lost";
        const std::vector<uint8_t> both = WithPriority(WithPriority(start, 1, 3), 2, 5);
        EXPECT_EQ(Controller(), both) << "the second send did not carry the first one's bytes";
        EXPECT_EQ(Image(), both);
        EXPECT_EQ(Shown(form, 1), QStringLiteral("3"));
        EXPECT_EQ(Shown(form, 2), QStringLiteral("5"));
        EXPECT_TRUE(Main().close());
        return;
    }
    const QString failed = block->Caption + " - " + Msg(159) + QStringLiteral(" не выполнена");
    const auto told = [&] {
        for (const JournalRow& row : Main().EventJournal().Rows())
            if (row.when >= from && row.text.startsWith(failed))
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(told, testsupport::CaseLeftMs())) << "the failed write was not told";
    target->setFault(ctlsim::Fault::None);
    EXPECT_EQ(WrittenLines(from), 0);
    EXPECT_EQ(Controller(), start) << "the failed write reached the controller";
    EXPECT_EQ(Image(), start) << "the image keeps bytes the controller never got";
    EXPECT_EQ(Shown(form, 1), QStringLiteral("1")) << "the form shows a value the controller never got";
    EXPECT_EQ(Shown(form, 2), QStringLiteral("1"));
    EXPECT_TRUE(Main().close());
}

INSTANTIATE_TEST_SUITE_P(Sends, ProgramFormSends,
                         ::testing::Values(FormSendCase{"Fails", Then::Fails},
                                           FormSendCase{"ReplacedThenFails", Then::ReplacedThenFails},
                                           FormSendCase{"ReplacedThenGoes", Then::ReplacedThenGoes}),
                         [](const ::testing::TestParamInfo<FormSendCase>& info) { return std::string(info.param.name); });

// The 863's network data are kept on the PC ("Запись в контроллер" is
// off): "Запись в файл" is how a value typed there is kept. The save is
// the block's delivery: the image takes the typed source row at once, it
// is no longer unsent, leaving the block asks nothing, and a later read of
// the block (the archive's newest record) gives the same bytes.
TEST_F(ProgramEditorImage, APcKeptBlockSavedTakesTheTypedValue)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(kClimateType));
    block = nullptr;
    for (TBlock* b : view->Blocks)
        if (b && b->WriteLen == 0 && b->Caption == Msg(282))
            block = b;
    ASSERT_TRUE(block) << "no network data block";
    ASSERT_TRUE(Editor().ShowBlock(block));
    ASSERT_FALSE(Editor().Action("aWriteToPort")->isEnabled());
    const std::vector<uint8_t> before = Image();
    // The source of the first regulator row: grid row 7, first column.
    ASSERT_NO_FATAL_FAILURE(Type(7, QStringLiteral("7")));
    const std::vector<uint8_t> typed = Shown();
    ASSERT_NE(typed, before);
    ASSERT_EQ(Image(), before) << "the image took the typed value before the save";

    QAction* save = EditorAction(QStringLiteral("Запись в файл"));
    ASSERT_TRUE(save);
    save->trigger();
    EXPECT_EQ(Image(), typed) << "the save left the image on the old value";
    EXPECT_TRUE(Editor().Edits().Fields().empty()) << "the saved value is still unsent";
    EXPECT_FALSE(block->Modified);
    EXPECT_NE(Editor().Grid().Cell(2, 7).color, EditedCellColor);
    EXPECT_TRUE(Editor().Grid().Text(2, 7).startsWith(QLatin1Char('7'))) << Editor().Grid().Text(2, 7).toStdString();

    EXPECT_TRUE(Editor().ShowBlock(view->Blocks[0])) << "leaving the saved block asked";
    EXPECT_TRUE(YesNoQuestions().empty());
    block->ReadFromController(nullptr);
    EXPECT_EQ(Image(), typed) << "the archive's newest record is not what the image holds";
    ASSERT_TRUE(Editor().ShowBlock(block));
    EXPECT_TRUE(Editor().Grid().Text(2, 7).startsWith(QLatin1Char('7')));
    EXPECT_TRUE(Main().close());
}

// A position moved on the manual panel and dropped in the editor: the
// panel shows the controller's position again at once, and neither the
// panel nor the block is left changed.
TEST_F(ProgramEditorImage, TheManualPanelShowsTheEditorsDrop)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(kClimateType));
    block = view->HandModeBlock;
    ASSERT_TRUE(block);
    TFHandClim& panel = HandClimForm();
    panel.AskYesNo = [](const QString&) { return true; };
    panel.ShowForController(view);
    ASSERT_TRUE(panel.CurrentEntry());
    QSlider* slider = nullptr;
    for (QSlider* s : panel.findChildren<QSlider*>())
        if (const int32_t r = HandRowForView(TagOf(s), view); !slider && r > 0 && r <= int32_t(block->ParamCount))
            slider = s;
    ASSERT_TRUE(slider) << "no position slider on the manual block";
    const int before = slider->value();
    slider->setValue(before == 41 ? 42 : 41);
    ASSERT_TRUE(panel.Modified);
    ASSERT_FALSE(TypedEdits(*block).Fields().empty());

    ASSERT_TRUE(Editor().ShowBlock(block));
    EXPECT_FALSE(Editor().ShowBlock(view->Blocks[0])) << "the move was left without a question";
    ASSERT_NO_FATAL_FAILURE(Answer(true));
    EXPECT_TRUE(TypedEdits(*block).Fields().empty());
    EXPECT_EQ(slider->value(), before) << "the panel still shows the dropped move";
    EXPECT_FALSE(panel.Modified) << "the panel would ask about a move dropped";
    EXPECT_FALSE(block->Modified);
    EXPECT_TRUE(Main().close());
}

// The climate controller's manual control in the editor: a setting typed
// and not sent stays shown and marked over two reads of the state, which
// the block shares, and "Запись в контроллер" then gives the controller the
// typed value.
TEST_F(ProgramEditorImage, AManualSettingTypedStaysOverStateReadsAndIsSent)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(kClimateType));
    block = view->HandModeBlock;
    ASSERT_TRUE(block);
    TBlock& state = *view->Blocks[0];
    ASSERT_TRUE(Editor().ShowBlock(block));
    GridModel& grid = Editor().Grid();
    int row = 0;
    for (int r = 2; r <= grid.RowCount() && !row; ++r)
        row = grid.Text(1, r).startsWith(QStringLiteral("Смесительный клапан 1")) ? r : 0;
    ASSERT_GT(row, 0) << "no row of mixing valve 1";
    constexpr int kSetting = 3; // "Зона 1 Установить"
    ASSERT_TRUE(grid.Text(kSetting, 1).startsWith(QStringLiteral("Зона 1"))) << grid.Text(kSetting, 1).toStdString();
    const TParamDef* def = block->ParamDef(row - 1);
    ASSERT_TRUE(def);
    const size_t at = size_t(kHotZoneBase + def->Index);
    // The controller's setting is 2.
    std::vector<uint8_t> image = target->block(0);
    ASSERT_LT(at, image.size());
    image[at] = 2;
    target->setBlock(0, image);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state.Image()[at] == 2; }, testsupport::CaseLeftMs()))
        << "the state was not read";

    // One of the cell's values other than the controller's.
    grid.EditText(kSetting, row, QStringLiteral("1"));
    ASSERT_EQ(grid.Cell(kSetting, row).color, EditedCellColor) << "the cell took no edit";
    const QString shown = grid.Text(kSetting, row);
    const uint8_t typed = Editor().Edits().Laid(*block)[at];
    ASSERT_NE(typed, 2);
    for (int n = 0; n < 2; ++n) {
        const TDateTime before = state.DataTime;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return state.DataTime != before; }, testsupport::CaseLeftMs()))
            << "the state was not read again";
    }
    EXPECT_EQ(grid.Text(kSetting, row), shown) << "a read of the state took the typed setting";
    EXPECT_EQ(grid.Cell(kSetting, row).color, EditedCellColor);
    EXPECT_EQ(state.Image()[at], 2) << "the state's image took the typed setting";
    EXPECT_TRUE(block->Modified);

    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return target->block(0)[at] == typed && !block->Modified; },
                                       testsupport::CaseLeftMs()))
        << "the controller did not get the typed setting";
    EXPECT_TRUE(Main().close());
}

// The 852U's strategy form sends its block while a value typed in the
// editor's table of the same block is not sent: the controller never gets
// the typed value, the editor still shows it marked, and "drop" leaves the
// controller's value, which the form's next send keeps.
TEST_F(ProgramEditorImage, AFormsSendBesideAnUnsentEditCarriesNoneOfIt)
{
    const Rows& rows = kRows[0];
    ASSERT_NO_FATAL_FAILURE(StartTwo(rows.type));
    ASSERT_TRUE(Editor().ShowBlock(view->Blocks[size_t(rows.block)]));
    const std::vector<uint8_t> start = SendableImage(rows.block, 1);
    ASSERT_NO_FATAL_FAILURE(ShowRead(rows.block, start));
    const Field a = FieldOf(rows.rowA);
    const Field b = FieldOf(rows.rowB);
    ASSERT_GT(a.size, 0u);
    ASSERT_GT(b.size, 0u);
    const std::vector<uint8_t> oldB = Bytes(start, b);
    ASSERT_NO_FATAL_FAILURE(Type(rows.rowB, QString::fromUtf8(rows.textB)));
    const QString shownB = Editor().Grid().Text(2, rows.rowB);
    ASSERT_NE(Bytes(Shown(), b), oldB);
    const TDateTime from = Clock::Now();

    TFStrategy852U& form = StrategyForm();
    form.AskYesNo = [](const QString&) { return true; };
    form.ShowForController(view);
    form.UpDown[0]->setValue(QString::fromUtf8(rows.textA).toInt());
    ASSERT_TRUE(form.TBSendToCtrClick());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()))
        << "the form's send was lost";
    EXPECT_NE(InController(a), Bytes(start, a)) << "the form's value did not go";
    EXPECT_EQ(InController(b), oldB) << "the form's send carried the unsent edit";
    EXPECT_EQ(Editor().Grid().Text(2, rows.rowB), shownB);
    EXPECT_EQ(Editor().Grid().Cell(2, rows.rowB).color, EditedCellColor);
    EXPECT_TRUE(block->Modified);

    // Dropped: the block holds the controller's value.
    EXPECT_FALSE(Editor().ShowBlock(view->Blocks[1]));
    ASSERT_NO_FATAL_FAILURE(Answer(true));
    EXPECT_EQ(Bytes(Image(), b), oldB) << "the dropped value stays in the block";
    form.ShowForController(view);
    form.UpDown[0]->setValue(QString::fromUtf8(rows.textA).toInt() + 1);
    ASSERT_TRUE(form.TBSendToCtrClick());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenLines(from) >= 2; }, testsupport::CaseLeftMs()))
        << "the form's send was lost";
    EXPECT_EQ(InController(b), oldB) << "the dropped value reached the controller";
    EXPECT_TRUE(Main().close());
}

// Senders meeting on the 852U's strategy block while another controller's
// long read holds the line: the controller ends with the newest value the
// operator sent for each byte, and a value typed and not sent stays his.
class ProgramSendersMeet : public ProgramEditorImage {
protected:
    // The strategy block read (every byte 1, the form showing zone 1) and
    // the line held; the form answers Yes.
    void Ready()
    {
        ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
        ASSERT_NO_FATAL_FAILURE(ShowRead(kRows[0].block, SendableImage(kRows[0].block, 1)));
        pairOne = FieldOf(kRows[0].rowA); // zone 1, first pair's priority
        pairTwo = FieldOf(kRows[0].rowB); // zone 1, second pair's priority
        ASSERT_EQ(pairOne.size, 1u);
        ASSERT_EQ(pairTwo.size, 1u);
        form = &StrategyForm();
        form->AskYesNo = [](const QString&) { return true; };
        from = Clock::Now();
        ASSERT_NO_FATAL_FAILURE(HoldTheLine());
    }
    // The form's value of pair k set and sent.
    void FormSends(int k, int value)
    {
        form->ShowForController(view);
        form->UpDown[size_t(k)]->setValue(value);
        ASSERT_TRUE(form->TBSendToCtrClick());
    }
    // Waits until the controller holds `bytes` at the fields, no write of
    // the block waits, and a read of the block came after: what the
    // controller ends with.
    void SettlesWith(const std::vector<std::pair<Field, uint8_t>>& bytes)
    {
        const auto holds = [&] {
            for (const auto& [f, v] : bytes)
                if (InController(f) != std::vector<uint8_t>{v})
                    return false;
            return true;
        };
        EXPECT_TRUE(testsupport::WaitUntil([&] { return holds() && !WriteWaits() && WrittenLines(from) >= 1; }, testsupport::CaseLeftMs()))
            << "the controller never got the newest values";
        // A read of the block after the writes: the image is the controller's.
        const TDateTime read = block->DataTime;
        QAction* again = EditorAction(QStringLiteral("Чтение из контроллера"));
        ASSERT_TRUE(again);
        again->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != read && !WriteWaits(); }, testsupport::CaseLeftMs()));
        for (const auto& [f, v] : bytes) {
            EXPECT_EQ(InController(f), std::vector<uint8_t>{v}) << "the controller's byte " << f.at;
            EXPECT_EQ(Bytes(Image(), f), std::vector<uint8_t>{v}) << "the image's byte " << f.at;
        }
    }

    TFStrategy852U* form = nullptr;
    Field pairOne, pairTwo;
    TDateTime from = 0;
};

// The editor's typed send waits; the form shows its value, the operator
// sets a newer one there and sends: the newer one reaches the controller.
TEST_F(ProgramSendersMeet, AFormsNewerValueOverATypedSendThatWaits)
{
    ASSERT_NO_FATAL_FAILURE(Ready());
    ASSERT_NO_FATAL_FAILURE(Type(kRows[0].rowB, QStringLiteral("2")));
    ASSERT_NO_FATAL_FAILURE(Send());
    form->ShowForController(view);
    EXPECT_EQ(form->Edit[1]->text(), QStringLiteral("2")) << "the form does not show the send that waits";
    ASSERT_NO_FATAL_FAILURE(FormSends(1, 5));
    ASSERT_NO_FATAL_FAILURE(SettlesWith({{pairTwo, 5}}));
    EXPECT_FALSE(block->Modified) << "the typed value the operator sent stays unsent";
    form->ShowForController(view);
    EXPECT_EQ(form->Edit[1]->text(), QStringLiteral("5"));
    EXPECT_TRUE(Main().close());
}

// A form's send waits; the operator types the same cell in the editor and
// does not send; a second send of the form, of another pair: the first
// send's value stays, and the typed one stays unsent and marked.
TEST_F(ProgramSendersMeet, ASecondFormsSendKeepsTheFirstsValueOverACellTypedSince)
{
    ASSERT_NO_FATAL_FAILURE(Ready());
    ASSERT_NO_FATAL_FAILURE(FormSends(1, 5));
    ASSERT_NO_FATAL_FAILURE(Type(kRows[0].rowB, QStringLiteral("3")));
    ASSERT_NO_FATAL_FAILURE(FormSends(0, 7));
    EXPECT_EQ(form->Edit[1]->text(), QStringLiteral("5")) << "the form does not show its first send";
    ASSERT_NO_FATAL_FAILURE(SettlesWith({{pairOne, 7}, {pairTwo, 5}}));
    EXPECT_EQ(Editor().Grid().Text(2, kRows[0].rowB).trimmed(), QStringLiteral("3"));
    EXPECT_EQ(Editor().Grid().Cell(2, kRows[0].rowB).color, EditedCellColor);
    EXPECT_TRUE(block->Modified);
    TypedEdits(*block).Forget(block);
    block->Modified = 0;
    EXPECT_TRUE(Main().close());
}

// "Восстановить стратегии по умолчания" shows the defaults in the form
// alone: the block, the editor and another send of the block keep the
// controller's values; the form's send gives them to the controller.
TEST_F(ProgramSendersMeet, RestoredDefaultsAreTheFormsUntilItSendsThem)
{
    ASSERT_NO_FATAL_FAILURE(Ready());
    const std::vector<uint8_t> before = Image();
    form->ShowForController(view);
    ASSERT_TRUE(form->BitBtn1Click());
    EXPECT_EQ(form->Edit[0]->text(), QStringLiteral("10")) << "the form does not show the defaults";
    EXPECT_EQ(Image(), before) << "the defaults went into the block's image";
    Editor().Refresh();
    EXPECT_EQ(Editor().Grid().Text(2, kRows[0].rowA).trimmed(), QStringLiteral("1"))
        << "the editor shows the defaults as the controller's: "
        << Editor().Grid().Text(2, kRows[0].rowA).toStdString();
    // The editor's send of another cell gives the controller none of them.
    ASSERT_NO_FATAL_FAILURE(Type(kRows[0].rowB, QStringLiteral("2")));
    ASSERT_NO_FATAL_FAILURE(Send());
    ASSERT_NO_FATAL_FAILURE(SettlesWith({{pairOne, 1}, {pairTwo, 2}}));
    // Shown again, the form still has them; its send sends them.
    form->ShowForController(view);
    EXPECT_EQ(form->Edit[0]->text(), QStringLiteral("10"));
    ASSERT_TRUE(form->TBSendToCtrClick());
    ASSERT_NO_FATAL_FAILURE(SettlesWith({{pairOne, 10}, {pairTwo, 8}}));
    EXPECT_TRUE(Main().close());
}

// Exit while a form's send waits for the line asks first, as for values
// typed and not sent; kept, the send goes and the program then closes.
TEST_F(ProgramSendersMeet, ExitWhileAFormsSendWaitsAsks)
{
    ASSERT_NO_FATAL_FAILURE(Ready());
    ASSERT_NO_FATAL_FAILURE(FormSends(1, 5));
    EXPECT_FALSE(Main().close()) << "the program closed with the form's send waiting";
    ASSERT_NO_FATAL_FAILURE(Answer(false));
    ASSERT_NO_FATAL_FAILURE(SettlesWith({{pairTwo, 5}}));
    EXPECT_TRUE(Main().close());
}

// The climate controller's state block is archived at every poll while the
// operator holds a typed value of it unsent: the record is written, and no
// line says the archive cannot be reached.
TEST_F(ProgramEditorImage, ARecordWrittenBesideAnUnsentValueIsNoFileError)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
    block = view->Blocks[0];
    ASSERT_TRUE(Editor().ShowBlock(block));
    const int row = MediumMaximumRow();
    ASSERT_GT(row, 0) << "no row of the heating medium's maximum";
    const bool sixty = Editor().Grid().Text(2, row).startsWith(QStringLiteral("60"));
    ASSERT_NO_FATAL_FAILURE(Type(row, sixty ? QStringLiteral("61 °C") : QStringLiteral("60 °C")));
    ASSERT_TRUE(block->Modified);
    const TDateTime from = Clock::Now();
    for (int poll = 0; poll < 2; ++poll) {
        const TDateTime before = block->DataTime;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != before; }, testsupport::CaseLeftMs()))
            << "the state was not read again";
    }
    EXPECT_TRUE(QFile::exists(ArchiveFileName(*block, block->DataTime))) << "no record was written";
    for (const JournalRow& r : Main().EventJournal().Rows())
        EXPECT_FALSE(r.when >= from && r.text.contains(QStringLiteral("Нет доступа к файлу"))) << r.text.toStdString();
    EXPECT_TRUE(block->Modified) << "the record written took the typed value as sent";
    TypedEdits(*block).Forget(block);
    block->Modified = 0;
    EXPECT_TRUE(Main().close());
}

// A drop-folder file whose write the controller never answers: the block
// keeps its own time, and the journal says the write failed.
TEST_F(ProgramEditorImage, ADropFileWhoseWriteFailsLeavesTheBlocksTime)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(kClimateType));
    Main().TimerNet->stop(); // only the scan below applies the file
    block = FirstDroppableBlock(view);
    ASSERT_TRUE(block);
    const QString drop = DropFile(view, block->Index);
    const TDateTime was = block->DataTime;
    const TDateTime from = Clock::Now();
    target->setFault(ctlsim::Fault::Silence);
    {
        QFile f(drop);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes(int(block->DataSize), char(17));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    Main().ScanChangeFolder();
    const QString failed = block->Caption + " - " + Msg(159) + QStringLiteral(" не выполнена");
    const auto told = [&] {
        for (const JournalRow& r : Main().EventJournal().Rows())
            if (r.when >= from && r.text.startsWith(failed))
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(told, testsupport::CaseLeftMs())) << "the failed write was not told";
    EXPECT_EQ(block->DataTime, was) << "the block is stamped with a write that failed";
    target->setFault(ctlsim::Fault::None);
    EXPECT_TRUE(Main().close());
}

// The climate controller's state block goes back after every read of it
// (its first 60 bytes, with the program's own: command, sunrise, sunset).
// The operator types the heating medium's maximum there and does not send:
// the write-backs carry the controller's value under it and their own bytes
// elsewhere; "Запись в контроллер" then sends the typed value.
TEST_F(ProgramEditorImage, AWriteBackLeavesOutWhatTheOperatorHasNotSent)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo(k852UType));
    block = view->Blocks[0];
    ASSERT_TRUE(Editor().ShowBlock(block));
    const int row = MediumMaximumRow();
    ASSERT_GT(row, 0) << "no row of the heating medium's maximum";
    const Field f = FieldOf(row);
    ASSERT_GT(f.size, 0u);
    ASSERT_LE(f.at + f.size, size_t(kHotWriteLen)) << "the write-back does not carry the row";
    // The controller's zone values within their ranges, so that the editor
    // sends the block.
    const size_t zones = size_t(kHotZoneBase);
    std::vector<uint8_t> zeroZones = target->block(0);
    std::fill(zeroZones.begin() + long(zones), zeroZones.end(), uint8_t(0));
    const std::vector<uint8_t> sendable = SendableImage(0, zeroZones);
    target->setBlock(0, sendable);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return std::equal(sendable.begin() + long(zones), sendable.end(), Image().begin() + long(zones)); },
        testsupport::CaseLeftMs()))
        << "the state block was not read";
    const std::vector<uint8_t> old = Bytes(Image(), f);
    ASSERT_EQ(InController(f), old);

    const size_t seen = target->writes().size();
    ASSERT_NO_FATAL_FAILURE(Type(row, QStringLiteral("60 °C")));
    const QString shown = Editor().Grid().Text(2, row);
    const std::vector<uint8_t> typed = Bytes(Shown(), f);
    ASSERT_NE(typed, old);

    // The next write-back of the state block, queued after the typing.
    const auto writeBack = [&]() -> std::optional<std::vector<uint8_t>> {
        const std::vector<ctlsim::Controller::Written> writes = target->writes();
        for (size_t i = seen; i < writes.size(); ++i)
            if (writes[i].block == 0 && writes[i].offset == 0 && writes[i].data.size() == kHotWriteLen)
                return writes[i].data;
        return std::nullopt;
    };
    std::optional<std::vector<uint8_t>> sent;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = writeBack()).has_value(); }, testsupport::CaseLeftMs()))
        << "the state block was never written back";
    EXPECT_EQ(Bytes(*sent, f), old) << "the write-back carried the value the operator has not sent";
    EXPECT_EQ(InController(f), old);
    // Its own bytes go as the program put them.
    EXPECT_EQ((*sent)[kHotCommand], 0);
    const std::vector<uint8_t> image = Image();
    EXPECT_EQ(std::vector<uint8_t>(sent->begin() + kHotSunrise, sent->begin() + kHotSunSum),
              std::vector<uint8_t>(image.begin() + kHotSunrise, image.begin() + kHotSunSum));
    EXPECT_EQ(Bytes(Shown(), f), typed) << "the edit is no longer shown";
    EXPECT_EQ(Editor().Grid().Text(2, row), shown);
    EXPECT_TRUE(block->Modified);

    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return InController(f) == typed && !block->Modified; }, testsupport::CaseLeftMs()))
        << "the operator's send did not carry the typed value";
    EXPECT_TRUE(Main().close());
}

// The drain controller asks for its calibrations (bit 0 of its state's
// first byte): every read of its state then writes the calibration block
// back. The operator types a sensor's correction there and does not send:
// those writes carry the controller's correction and the block's other
// bytes; "Запись в контроллер" then sends the typed one.
TEST_F(ProgramEditorImage, AWriteTheControllerAsksForLeavesOutWhatTheOperatorHasNotSent)
{
    target = AddController(120, 1, QStringLiteral("Дренаж"), [](TFPicCtr& v) { v.PollPeriod = 1; });
    ASSERT_TRUE(target);
    // It does not ask yet.
    std::vector<uint8_t> state = target->block(0);
    ASSERT_FALSE(state.empty());
    state[0] &= uint8_t(~1u);
    target->setBlock(0, state);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    view = View(0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "the controller was never read";
    block = view->Blocks[2];
    ASSERT_TRUE(Editor().ShowBlock(block));
    constexpr int kCol = 5; // grid column of a sensor's correction, one byte
    constexpr size_t kCorrection = 3;
    ASSERT_EQ(Editor().Grid().Text(kCol, 1), QStringLiteral("Коррек"));
    const size_t length = block->ReadLen;
    ASSERT_GT(length, kCorrection);
    std::vector<uint8_t> start = SendableImage(2, 0);
    start.resize(length);
    target->setBlock(uint8_t(block->Index), start);
    QAction* read = EditorAction(QStringLiteral("Чтение из контроллера"));
    ASSERT_TRUE(read);
    read->trigger();
    const auto image = [&] {
        std::vector<uint8_t> held = Shown();
        held.resize(length);
        return held;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return block->IsValid() && image() == start; }, testsupport::CaseLeftMs()))
        << "the block was not read";
    const Field f{size_t(block->ParamDef(1)->Index) + kCorrection, 1};
    const std::vector<uint8_t> old = Bytes(start, f);

    Editor().Grid().EditText(kCol, 2, QStringLiteral("7"));
    ASSERT_EQ(Editor().Grid().Cell(kCol, 2).color, EditedCellColor) << "the cell took no edit";
    const QString shown = Editor().Grid().Text(kCol, 2);
    const std::vector<uint8_t> typed = Bytes(image(), f);
    ASSERT_EQ(typed, std::vector<uint8_t>{7});
    ASSERT_NE(typed, old);

    const size_t seen = target->writes().size();
    state = target->block(0);
    state[0] |= 1;
    target->setBlock(0, state);
    const auto written = [&]() -> std::optional<std::vector<uint8_t>> {
        const std::vector<ctlsim::Controller::Written> writes = target->writes();
        for (size_t i = seen; i < writes.size(); ++i)
            if (writes[i].block == block->Index && writes[i].offset == 0)
                return writes[i].data;
        return std::nullopt;
    };
    std::optional<std::vector<uint8_t>> sent;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = written()).has_value(); }, testsupport::CaseLeftMs()))
        << "the controller's calibrations were never written";
    state[0] &= uint8_t(~1u);
    target->setBlock(0, state);
    EXPECT_EQ(Bytes(*sent, f), old) << "the write carried the value the operator has not sent";
    // Every other byte goes as the block holds it.
    std::vector<uint8_t> expected = start;
    expected.resize(sent->size());
    EXPECT_EQ(*sent, expected);
    EXPECT_EQ(Bytes(image(), f), typed) << "the edit left the image";
    EXPECT_EQ(Editor().Grid().Text(kCol, 2), shown);

    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return InController(f) == typed && !block->Modified; }, testsupport::CaseLeftMs()))
        << "the operator's send did not carry the typed value";
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
