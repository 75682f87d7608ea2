// The link in the whole program under the load of many views: the most
// views the program opens, each behind a converter of its own and polled
// every 10 s, are each read and archived within every two periods; and
// where the line cannot carry every view's polls, the views that wait say
// so in their state text and the blocked-link warning is one journal line.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/link.h"
#include "vizirad/core/link_framing.h"
#include "vizirad/main/journal.h"
#include "vizirad/main/set_grid.h"

#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vz {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint8_t kWaterType = 'f'; // 150-byte state block
constexpr uint8_t kClimateType = 69;
constexpr uint8_t kId864 = 4; // a 14,172-byte state block
constexpr int kLineRate = 9600;
const QString kWarningController = QStringLiteral("Заблокирован обмен");

class ProgramManyViews : public testsupport::ProgramRun {
protected:
    ctlsim::Controller* AddWater(int i, int pollPeriod)
    {
        return AddController(kWaterType, uint8_t(i % 255 + 1), QStringLiteral("Вода%1").arg(i),
                             [&](TFPicCtr& view) { view.PollPeriod = uint16_t(pollPeriod); });
    }

    TBlock* State(int i)
    {
        TFPicCtr* view = View(i);
        return view && view->BlockCount > 0 ? view->Blocks[0] : nullptr;
    }

    // The lines of the day's journal log that contain `text`.
    int JournalLines(const QString& text) const
    {
        int n = 0;
        for (const QString& line : DayLog().split(QLatin1Char('\n')))
            n += line.contains(text) ? 1 : 0;
        return n;
    }
};

// 256 water-supply views ("Maximum controllers=255"), each on a converter
// of its own, polled every 10 s: their first polls fall together, more than
// the ring takes at once, and yet every view is read and archived within
// every window of two periods, with no blocked-link warning after the start.
TEST_F(ProgramManyViews, TheMostViewsAreEachArchivedInEveryTwoPeriods)
{
    constexpr int kViews = 256;
    constexpr int kPeriodS = 10;
    for (int i = 0; i < kViews; ++i)
        ASSERT_TRUE(AddWater(i, kPeriodS)) << i;
    Start([](IniFile& ini) { ini.WriteInteger("Servis", "Maximum controllers", 255); });
    ASSERT_EQ(Main().ViewCount(), kViews);
    std::vector<TBlock*> states;
    for (int i = 0; i < kViews; ++i) {
        states.push_back(State(i));
        ASSERT_TRUE(states.back()) << i;
    }
    const auto unread = [&] {
        return std::count_if(states.begin(), states.end(), [](TBlock* b) { return b->DataTime == 0; });
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return unread() == 0; }, testsupport::CaseLeftMs()))
        << unread() << " views never read";

    // Watched over four periods and a half: the reads of each view, one a
    // period, and the longest stretch without one, from the start of the
    // watch to its end.
    constexpr auto kWatch = std::chrono::milliseconds(45000);
    constexpr auto kWindow = std::chrono::seconds(2 * kPeriodS);
    std::vector<TDateTime> seen;
    std::vector<QString> files;
    std::vector<qint64> sizes;
    for (TBlock* b : states) {
        seen.push_back(b->DataTime);
        files.push_back(ArchiveFileName(*b, b->DataTime));
        sizes.push_back(QFileInfo(files.back()).size());
    }
    const SteadyClock::time_point start = SteadyClock::now();
    const QTime startTime = QTime::currentTime();
    std::vector<SteadyClock::time_point> last(states.size(), start);
    std::vector<SteadyClock::duration> longest(states.size());
    std::vector<int> reads(states.size(), 0);
    testsupport::WaitUntil(
        [&] {
            const SteadyClock::time_point now = SteadyClock::now();
            for (size_t i = 0; i < states.size(); ++i)
                if (states[i]->DataTime != seen[i]) {
                    seen[i] = states[i]->DataTime;
                    ++reads[i];
                    longest[i] = std::max(longest[i], now - last[i]);
                    last[i] = now;
                }
            return now - start >= kWatch;
        },
        testsupport::CaseLeftMs());
    const SteadyClock::time_point end = SteadyClock::now();
    int late = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        longest[i] = std::max(longest[i], end - last[i]);
        if ((longest[i] > kWindow || reads[i] < kWatch / std::chrono::seconds(kPeriodS)) && ++late <= 10)
            ADD_FAILURE() << "view " << i << " was read " << reads[i] << " times and went "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(longest[i]).count()
                          << " ms without a read";
        // Each read was archived: the archive grew (or the day's next one
        // was begun).
        const QString file = ArchiveFileName(*states[i], states[i]->DataTime);
        const qint64 size = QFileInfo(file).size();
        EXPECT_TRUE(file == files[i] ? size > sizes[i] : size > 0) << "view " << i << " archived nothing";
    }
    EXPECT_EQ(late, 0) << "views read too late";
    // The line carries them all: only the first polls, which fall together,
    // and the reads of every block that follow the day's first state read
    // may make spells of refusals and their warnings; the views whose polls
    // waited then poll a period after their delivery, apart from the others,
    // and no warning comes after the second period.
    EXPECT_TRUE(Main().close());
    int warnedLate = 0;
    for (const QString& line : DayLog().split(QLatin1Char('\n'))) {
        if (!line.contains(kWarningController))
            continue;
        const QTime at = QTime::fromString(line.section(QStringLiteral(" | "), 0, 0), QStringLiteral("H:mm:ss"));
        ASSERT_TRUE(at.isValid()) << line.toStdString();
        const int after = (startTime.secsTo(at) + 86400) % 86400; // seconds from the watch's start
        if (after > 2 * kPeriodS + 5 && after < 86400 / 2)
            ADD_FAILURE() << "warned " << after << " s into the watch: " << line.toStdString() << " (" << ++warnedLate
                          << ")";
    }
}

// 256 views whose polls fill the ring, and more waiting outside it: the
// operator's "Запись в контроллер", answered Yes, is neither refused nor
// lost. It goes with the first slot that frees, before every poll that
// waits, so it reaches the controller within the period, byte for byte, and
// the editor has nothing left unsent.
TEST_F(ProgramManyViews, TheOperatorsSendIntoAFullRingReachesTheControllerBeforeEveryPoll)
{
    constexpr int kViews = 256;
    std::vector<ctlsim::Controller*> controllers;
    for (int i = 0; i < kViews; ++i) {
        controllers.push_back(AddWater(i, 10));
        ASSERT_TRUE(controllers.back()) << i;
    }
    Start([](IniFile& ini) { ini.WriteInteger("Servis", "Maximum controllers", 255); });
    ASSERT_EQ(Main().ViewCount(), kViews);
    ASSERT_TRUE(WaitEveryViewRead(testsupport::CaseLeftMs())) << "a view was never read";

    // A block of the first view the operator may send, as the controller
    // holds it.
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    TBlock* block = nullptr;
    for (int k = 1; k < view->BlockCount && !block; ++k) {
        TBlock* b = view->Blocks[size_t(k)];
        if (b && b->WriteLen > 0 && b->ReadLen > 0 && b != view->AuditBlock && !(b->Flags & kBlockAlias))
            block = b;
    }
    ASSERT_TRUE(block) << "the water unit has no block to send";
    ASSERT_TRUE(ReadAnew(*block)) << "the block was never read";
    TFSetGrid& editor = program->Editor();
    Main().ShowBlockEditor(block);
    ASSERT_EQ(editor.ShownBlock(), block);

    // A value typed into the first row the operator may change.
    GridModel& grid = editor.Grid();
    for (int r = grid.FixedRows() + 1; r <= grid.RowCount() && editor.Edits().Fields().empty(); ++r) {
        if (!CellWritable(*block, 1, r - 1) || grid.EffectiveControl(2, r) == GridControl::None)
            continue;
        for (const char* text : {"7", "8"}) {
            grid.SetText(2, r, QString::fromLatin1(text));
            editor.CellEditPending = true;
            editor.CellEdited(2, r);
            if (!editor.Edits().Fields().empty())
                break;
        }
    }
    ASSERT_FALSE(editor.Edits().Fields().empty()) << "no row took a typed value";

    QAction* write = editor.Action("aWriteToPort");
    ASSERT_TRUE(write);
    write->trigger();
    const std::vector<QMessageBox*> asked = YesNoQuestions();
    ASSERT_EQ(asked.size(), 1u) << "the write was not asked for";
    // The ring full as the Yes comes: the link held still, no event runs
    // between.
    PortLink& link = program->Port().Link();
    ASSERT_TRUE(HoldTheLink(*controllers[0], view->NetNumber, view->IPAddress));
    ASSERT_TRUE(FillTheRing(view->NetNumber, view->IPAddress));
    const int pollsWaiting = link.WaitingCount();
    const uint64_t before = LastHeader(controllers);
    // What the operator sees: the controller's image with his typed value
    // laid over it.
    const std::vector<uint8_t> laid = editor.Edits().Laid(*block);
    ASSERT_LE(size_t(block->WriteOffset) + block->WriteLen, laid.size());
    const std::vector<uint8_t> sent(laid.begin() + block->WriteOffset,
                                    laid.begin() + block->WriteOffset + block->WriteLen);
    ASSERT_NE(sent, std::vector<uint8_t>(block->Image().begin() + block->WriteOffset,
                                         block->Image().begin() + block->WriteOffset + block->WriteLen))
        << "the typed value went into the image";
    const size_t writes = controllers[0]->writes().size();
    asked.front()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(link.WaitingWriteCount(), 1) << "the send did not wait outside the ring";
    EXPECT_EQ(link.WaitingCount(), pollsWaiting);

    const uint8_t simBlock = (block->Flags & kLinkNoBlockIndex) ? uint8_t(0) : uint8_t(block->Index);
    std::optional<ctlsim::Controller::Written> got;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return (got = WriteOf(*controllers[0], writes, simBlock, block->WriteOffset, block->WriteLen)).has_value();
        },
        testsupport::CaseLeftMs()))
        << "the send never reached the controller";
    EXPECT_EQ(got->data, sent) << "the controller did not get what the operator sent";
    const uint64_t writeHeader = WriteHeader(*controllers[0], before, simBlock, block->WriteOffset, block->WriteLen);
    ASSERT_GT(writeHeader, 0u);
    // Before it only the exchange whose taking freed its slot (and the
    // read the link was held by, should it be tried again).
    EXPECT_LE(ExchangesBetween(controllers, before, writeHeader), 2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.Edits().Fields().empty(); }, testsupport::CaseLeftMs()))
        << "the editor still holds the sent values as unsent";
}

// A climate controller whose state block holds the line for 16.2 s at
// 9,600 baud and twelve water-supply controllers on lines of the same pace,
// each view polled every second: the line cannot carry them all. The views
// whose polls wait say so in their state text, each is still read in turn,
// and the refusals, each journalled, raise the blocked-link warning once.
TEST_F(ProgramManyViews, ViewsTheLineCannotCarrySayTheyWaitAndTheWarningIsOneLine)
{
    constexpr int kWater = 12;
    TControllerId climate;
    climate.Type = kClimateType;
    climate.Id1 = kId864;
    climate.Model = 8;
    std::vector<ctlsim::Controller*> controllers;
    controllers.push_back(AddController(
        climate, 200, QStringLiteral("Климат"),
        [](TFPicCtr& view) {
            view.PollPeriod = 1;
            view.Baud = 96;
        },
        15000));
    for (int i = 0; i < kWater; ++i)
        controllers.push_back(AddWater(i, 1));
    for (ctlsim::Controller* c : controllers)
        ASSERT_TRUE(c);
    Start([](IniFile& ini) { ini.WriteInteger("Servis", "Maximum controllers", 20); });
    const int views = Main().ViewCount();
    ASSERT_EQ(views, kWater + 1);
    // Every view's state read twice at the converters' own pace, after the
    // start-up's reads of every block; then their lines run at 9,600 baud.
    std::vector<TDateTime> seen;
    std::vector<int> reads(size_t(views), 0);
    for (int i = 0; i < views; ++i)
        seen.push_back(State(i)->DataTime);
    const auto countReads = [&] {
        for (int i = 0; i < views; ++i)
            if (State(i)->DataTime != seen[size_t(i)]) {
                seen[size_t(i)] = State(i)->DataTime;
                ++reads[size_t(i)];
            }
    };
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            countReads();
            return std::all_of(reads.begin(), reads.end(), [](int n) { return n >= 2; });
        },
        testsupport::CaseLeftMs()));
    for (ctlsim::Controller* c : controllers)
        c->setLineRate(kLineRate);

    // Watched for 40 s: which views showed that they wait, and the reads
    // of each.
    std::fill(reads.begin(), reads.end(), 0);
    std::vector<bool> saidWaiting(size_t(views), false);
    const SteadyClock::time_point start = SteadyClock::now();
    testsupport::WaitUntil(
        [&] {
            for (int i = 0; i < views; ++i)
                if (View(i)->PSost->text() == Msg(150))
                    saidWaiting[size_t(i)] = true;
            countReads();
            return SteadyClock::now() - start >= std::chrono::seconds(40);
        },
        testsupport::CaseLeftMs());
    for (int i = 0; i < views; ++i) {
        EXPECT_TRUE(saidWaiting[size_t(i)]) << "view " << i << " never said it waits";
        EXPECT_GE(reads[size_t(i)], 1) << "view " << i << " was never read";
    }
    // The refusals are journalled (the grid keeps the latest).
    EXPECT_TRUE(std::any_of(Main().EventJournal().Rows().begin(), Main().EventJournal().Rows().end(),
                            [](const JournalRow& row) { return row.text.contains(Msg(150)); }));
    // The close writes the whole journal to the day's log.
    EXPECT_TRUE(Main().close());
    EXPECT_EQ(JournalLines(kWarningController), 1);
}

} // namespace
} // namespace vz
