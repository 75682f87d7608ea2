// What the operator only looks at never reaches a controller or the live
// block, in the running program against the simulator: the climate
// write-back pending while the table editor or the view's archive bar shows
// a past record sends the live bytes, and the live values come back when the
// browsing ends; an archive file opened with its warning box up leaves every
// delivery in the live block.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/link.h"
#include "vizirad/core/port_window.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/set_grid.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QLineEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>

namespace vz {
namespace {

// Bytes of the state block's first 60 that the post-read leaves as read.
constexpr int kMarkFrom = 24;
constexpr int kMarkTo = 34;

class ProgramLive : public testsupport::ProgramRun {
protected:
    // An 863 climate controller polled every second, its clock right, next
    // to an irrigation controller whose answers come late: the climate
    // view's write-back waits behind it in the ring.
    void StartClimate()
    {
        climate = &sim.controller(1, 15000);
        std::vector<uint8_t> image(15000, 0);
        const int minute = MinuteOfTheDay(Clock::Now());
        image[66] = uint8_t(minute & 0xFF); // low byte first in this model
        image[67] = uint8_t(minute >> 8);
        Mark(image, 1);
        climate->setBlock(0, image);
        ASSERT_TRUE(AddController('E', 1, QStringLiteral("Климат"), [](TFPicCtr& v) { v.PollPeriod = 1; }));
        ctlsim::Controller* slow = AddController(22, 2, QStringLiteral("Полив"), [](TFPicCtr& v) {
            testsupport::SetUpIrrigation714(v);
            v.PollPeriod = 1;
        });
        ASSERT_TRUE(slow);
        slow->setFault(ctlsim::Fault::Late, -1, 700);
        Start();
        ASSERT_EQ(Main().ViewCount(), 2);
        view = View(0);
        ASSERT_TRUE(view);
        state = view->Blocks[0];
    }

    static void Mark(std::vector<uint8_t>& image, uint8_t value)
    {
        std::fill(image.begin() + kMarkFrom, image.begin() + kMarkTo, value);
    }
    static bool Marked(std::span<const uint8_t> image, uint8_t value)
    {
        return std::all_of(image.begin() + kMarkFrom, image.begin() + kMarkTo,
                           [value](uint8_t b) { return b == value; });
    }

    // The controller's values change to `mark`. A write-back queued before
    // the change still carries the old values back, so they are set again
    // until three reads in a row brought them.
    bool KeepsChanging(uint8_t mark, int& inARow, TDateTime& lastRead)
    {
        if (std::vector<uint8_t> image = climate->block(0); !Marked(image, mark)) {
            Mark(image, mark);
            climate->setBlock(0, image);
        }
        if (state->DataTime != lastRead) {
            lastRead = state->DataTime;
            inARow = Marked(state->Image(), mark) ? inARow + 1 : 0;
        }
        return inARow >= 3;
    }

    // Past records marked 1 in today's archive, then live values marked 2.
    void ArchiveThenChange()
    {
        ASSERT_TRUE(WaitServed(*climate, 3));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return state->ArchiveRecCount >= 2; }, testsupport::CaseLeftMs()));
        int inARow = 0;
        TDateTime lastRead = state->DataTime;
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return KeepsChanging(2, inARow, lastRead); }, testsupport::CaseLeftMs()));
    }

    // The state block's write-back waits in the link's ring.
    bool WriteBackQueued()
    {
        const PortLink& link = program->Port().Link();
        for (int i = link.RingHead(); i != link.RingTail(); i = (i + 1) % kRingSize) {
            const TPortRequest r = link.Slot(i);
            if (r.Block == state && r.Cmd == kLinkWrite)
                return true;
        }
        return false;
    }

    // The first write-back of the state block after `from` writes.
    std::optional<std::vector<uint8_t>> WriteBackAfter(size_t from)
    {
        const auto writes = climate->writes();
        for (size_t i = from; i < writes.size(); ++i)
            if (writes[i].block == 0 && writes[i].offset == 0 && writes[i].data.size() == 60)
                return writes[i].data;
        return std::nullopt;
    }

    // Waits for a write-back queued and, in the same turn of the message
    // loop (before the link can take its bytes), lets the operator show a
    // past record; then checks that the controller got the live bytes.
    // `shown` gives the bytes the past record shows.
    void BrowseWhileWriteBackPending(const std::function<void()>& showPastRecord,
                                     const std::function<std::vector<uint8_t>()>& shown)
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return WriteBackQueued(); }, testsupport::CaseLeftMs()))
            << "no write-back ever waited in the ring";
        const size_t from = climate->writes().size();
        const std::vector<uint8_t> live(state->Image().begin(), state->Image().begin() + 60);
        ASSERT_TRUE(Marked(live, 2));
        showPastRecord();
        ASSERT_TRUE(Marked(shown(), 1)) << "no past record shown";
        std::optional<std::vector<uint8_t>> sent;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (sent = WriteBackAfter(from)).has_value(); },
                                           testsupport::CaseLeftMs()));
        EXPECT_EQ(*sent, live) << "the controller did not get the live bytes";
    }

    // Browsing has ended: the live values are shown again, and the
    // controller kept them.
    void ExpectLiveValuesKept()
    {
        EXPECT_FALSE(ShowsArchivedRecord(*state));
        EXPECT_TRUE(Marked(state->Image(), 2));
        ASSERT_TRUE(WaitServed(*climate, 2));
        EXPECT_TRUE(Marked(climate->block(0), 2)) << "the past record reached the controller";
        EXPECT_TRUE(Marked(state->Image(), 2));
    }

    ctlsim::Controller* climate = nullptr;
    TFPicCtr* view = nullptr;
    TBlock* state = nullptr;
};

TEST_F(ProgramLive, TheTableEditorsPastRecordIsNeverWrittenBack)
{
    StartClimate();
    TFSetGrid& editor = program->Editor();
    editor.show();
    ArchiveThenChange();
    ASSERT_TRUE(editor.ShowBlock(state));
    auto* previous = editor.findChild<QPushButton*>(QStringLiteral("SBPrevRec"));
    ASSERT_TRUE(previous);
    // The editor's past record lies beside the image, which stays live.
    const auto shown = [&] {
        const EditorShownLaid in(*state);
        return std::vector<uint8_t>(state->Image().begin(), state->Image().end());
    };
    BrowseWhileWriteBackPending(
        [&] {
            for (int k = 0; k < 30 && !Marked(shown(), 1); ++k)
                previous->click();
        },
        shown);
    EXPECT_TRUE(Marked(state->Image(), 2)) << "the past record went into the block's image";
    // Browsing ends: the live values are back, and the controller kept them.
    QAction* refresh = EditorAction(QStringLiteral("Освежить таблицу"));
    ASSERT_TRUE(refresh);
    refresh->trigger();
    ASSERT_NO_FATAL_FAILURE(ExpectLiveValuesKept());
    EXPECT_TRUE(Main().close());
}

TEST_F(ProgramLive, TheArchiveBarsPastRecordIsNeverWrittenBack)
{
    StartClimate();
    ArchiveThenChange();
    // The bar's past record lies beside the image (the view draws it).
    const auto shown = [&] {
        const ShownRecordIn in(*state, view);
        return std::vector<uint8_t>(state->Image().begin(), state->Image().end());
    };
    BrowseWhileWriteBackPending(
        [&] {
            view->btArViewer->setChecked(true);
            view->ArViewPosTrack->setValue(1); // the day's first record
        },
        shown);
    EXPECT_TRUE(ShowsArchivedRecord(*state, view));
    EXPECT_TRUE(Marked(state->Image(), 2)) << "the past record went into the block's image";
    // The bar goes: the live values are back, and the controller kept them.
    view->btArViewer->setChecked(false);
    EXPECT_FALSE(ShowsArchivedRecord(*state, view));
    ASSERT_NO_FATAL_FAILURE(ExpectLiveValuesKept());
    EXPECT_TRUE(Main().close());
}

// The climate view's archive bar down on the day's first record (marked 1)
// while the controller's values are live (marked 2): the view shows the past
// record, and everything else that reads the state block meets its image.
enum class BarRow {
    ReadDelivered,       // a read goes into the image; the bar still shows its record
    EditorShowsTheImage, // the table editor opened on the block shows the image
    DayWithoutAFile,     // the bar moved to a day without a file shows no record, nor its time
};

class ProgramBar : public ProgramLive, public ::testing::WithParamInterface<BarRow> {
protected:
    // What the bar shows of the state block's first 60 bytes.
    std::vector<uint8_t> BarShows()
    {
        const ShownRecordIn in(*state, view);
        return std::vector<uint8_t>(state->Image().begin(), state->Image().begin() + 60);
    }
    // The texts of the state block's cells, as the block holds them now.
    std::vector<QString> CellTexts(int cols, int rows)
    {
        std::vector<QString> texts;
        for (int c = 2; c <= cols; ++c)
            for (int r = 2; r <= rows; ++r) {
                QString text;
                state->Value(kModeFormat, c - 1, r - 1, text);
                texts.push_back(text);
            }
        return texts;
    }
};

TEST_P(ProgramBar, ShowsItsRecordBesideTheImage)
{
    StartClimate();
    ArchiveThenChange();
    view->btArViewer->setChecked(true);
    view->ArViewPosTrack->setValue(1); // the day's first record
    ASSERT_TRUE(Marked(BarShows(), 1)) << "the bar shows no past record";
    ASSERT_TRUE(Marked(state->Image(), 2)) << "the past record went into the block's image";
    const QString pastTime = view->ArViewTime->text();

    switch (GetParam()) {
    case BarRow::ReadDelivered: {
        // The controller's values change; the polls bring them into the image.
        int inARow = 0;
        TDateTime lastRead = state->DataTime;
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return KeepsChanging(3, inARow, lastRead); }, testsupport::CaseLeftMs()))
            << "the reads did not reach the image";
        EXPECT_TRUE(ShowsArchivedRecord(*state, view)) << "a read ended the bar's browsing";
        EXPECT_TRUE(Marked(BarShows(), 1)) << "a read went into the bar's record";
        EXPECT_EQ(view->ArViewTime->text(), pastTime);
        // The bar goes: the view shows the image at once.
        view->btArViewer->setChecked(false);
        EXPECT_FALSE(ShowsArchivedRecord(*state, view));
        EXPECT_TRUE(Marked(BarShows(), 3)) << "the bar still shows its record";
        break;
    }
    case BarRow::EditorShowsTheImage: {
        TFSetGrid& editor = program->Editor();
        editor.show();
        ASSERT_TRUE(editor.ShowBlock(state));
        GridModel& g = editor.Grid();
        const std::vector<QString> live = CellTexts(g.ColCount(), g.RowCount());
        std::vector<QString> past;
        {
            const ShownRecordIn in(*state, view);
            past = CellTexts(g.ColCount(), g.RowCount());
        }
        ASSERT_NE(live, past) << "the past record shows nothing else";
        size_t k = 0;
        for (int c = 2; c <= g.ColCount(); ++c)
            for (int r = 2; r <= g.RowCount(); ++r, ++k) {
                if (live[k] != past[k]) {
                    EXPECT_EQ(g.Text(c, r), live[k]) << "the editor shows the bar's record, cell " << c << "," << r;
                }
            }
        EXPECT_FALSE(ShowsArchivedRecord(*state)) << "the editor shows a past record of its own";
        editor.close();
        break;
    }
    case BarRow::DayWithoutAFile: {
        const QDate day = view->ArViewDatePicker->date().addDays(-3);
        ASSERT_FALSE(QFile::exists(ArchiveFileName(*state, FromQDate(day)))) << "the day has a file";
        view->ArViewDatePicker->setDate(day);
        EXPECT_NE(view->ArViewTime->text(), pastTime) << "the bar shows the earlier record's time";
        {
            const ShownRecordIn in(*state, view);
            EXPECT_FALSE(state->IsValid()) << "the bar shows the earlier record as the day's";
        }
        EXPECT_TRUE(Marked(state->Image(), 2)) << "the image changed";
        break;
    }
    }
    EXPECT_TRUE(Main().close());
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramBar,
                         ::testing::Values(BarRow::ReadDelivered, BarRow::EditorShowsTheImage,
                                           BarRow::DayWithoutAFile),
                         [](const ::testing::TestParamInfo<BarRow>& info) {
                             switch (info.param) {
                             case BarRow::ReadDelivered:
                                 return std::string("ReadDelivered");
                             case BarRow::EditorShowsTheImage:
                                 return std::string("EditorShowsTheImage");
                             case BarRow::DayWithoutAFile:
                                 return std::string("DayWithoutAFile");
                             }
                             return std::string();
                         });

// "Архивы из файлов на диске" with a damaged file: its warning stays up while
// polls come in and change the controller's values; each delivery lands in
// the live block, which keeps the last when the box goes.
TEST_F(ProgramLive, AnArchiveFilesWarningBoxLeavesEveryDeliveryLive)
{
    StartClimate();
    ArchiveThenChange();
    const QString bad = JoinPath(DataFolderPath(), QStringLiteral("damaged.dcf"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xx");
    }
    QAction* open = Main().findChild<QAction*>(QStringLiteral("aOpenFile"));
    ASSERT_TRUE(open);

    // While the box is up the controller's values change; the box goes
    // once the change has come in with three reads in a row.
    bool warned = false;
    bool closed = false;
    TDateTime stampAtWarning = 0;
    int inARow = 0;
    TDateTime lastRead = 0;
    const auto warning = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            files->selectFile(bad);
            static_cast<QDialog*>(files)->accept(); // the dialog's own accept checks the name
        } else if (QMessageBox* box = warning(); box && !closed) {
            if (!warned) {
                warned = true;
                stampAtWarning = lastRead = state->DataTime;
            }
            if (KeepsChanging(3, inARow, lastRead)) {
                box->button(QMessageBox::Ok)->click();
                closed = true;
            }
        }
    });
    operatorHand.start(20);
    open->trigger();
    // The warning waits for nobody: the command has returned while it is up.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return closed; }, testsupport::CaseLeftMs()))
        << "no warning about the damaged file";
    operatorHand.stop();
    ASSERT_TRUE(warned) << "no warning about the damaged file";
    EXPECT_TRUE(Marked(state->Image(), 3)) << "the deliveries under the box were lost";
    EXPECT_GT(state->DataTime, stampAtWarning);
    EXPECT_TRUE(state->IsValid());
    EXPECT_TRUE(Main().close());
}

} // namespace
} // namespace vz
