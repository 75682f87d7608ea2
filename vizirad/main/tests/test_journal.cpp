// Event journal: rows and colours of an event, speech, the overflow to the
// day's log file, failures of that file, the controller filter and
// recorded voice messages.
#include "vizirad/main/journal.h"

#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Records what the grid is told.
struct RecordingListener : JournalListener {
    // Entries keep the order of arrival, so a test can compare the whole sequence. endInsertRows
    // and endRemoveRows record nothing, and expected lists therefore have no entry for them.
    QStringList calls;
    void beginUpdate() override { calls << "begin"; }
    void endUpdate() override { calls << "end"; }
    void beginInsertRows(int first, int count) override
    {
        calls << QStringLiteral("insert %1+%2").arg(first).arg(count);
    }
    void endInsertRows() override {}
    void beginRemoveRows(int first, int count) override
    {
        calls << QStringLiteral("remove %1+%2").arg(first).arg(count);
    }
    void endRemoveRows() override {}
    void rowVisibilityChanged(int row, bool visible) override
    {
        calls << QStringLiteral("row %1 %2").arg(row).arg(visible ? "shown" : "hidden");
    }
    void showLastRow() override { calls << "last"; }
};

class JournalTest : public ::testing::Test {
protected:
    // The members, journal included, are already constructed when this runs, so the home folder
    // and the context are put in place after the journal exists but before its first event.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        // Set after ResetContext so that this name is the one in force. The journal signs its own
        // log failure line with it, which UnwritableLogKeepsEveryEventAndReportsOnce looks for.
        Ctx().ViziradName = QStringLiteral("Monitor");
        journal.SetListener(&listener);
    }
    void TearDown() override
    {
        // A null array means the variable was not set before the test; it is then removed again
        // instead of being left behind as an empty value.
        if (savedHome.isNull())
            qunsetenv("VIZIRAD_HOME");
        else
            qputenv("VIZIRAD_HOME", savedHome);
        ResetContext();
    }

    void Add(const QString& ctr, const QString& text, int32_t color = kKeepColor,
             int32_t bg = kKeepColor)
    {
        // The fourth argument is the text's own colour. Zero counts as none, so the text row gets
        // kKeepColor; ErrorLinesOfControllersAreRedAndAlwaysLogged covers the other values.
        journal.AddEvent(ctr, text, color, 0, bg);
    }

    // The lines of the log file of that day, decoded.
    QStringList LogLines(TDateTime day) const
    {
        // A file that cannot be opened gives the same empty list as an empty file, so tests that
        // care about the difference also ask QFile::exists.
        QFile file(JournalFileName(ToQDate(day)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = FromCp1251(file.readAll());
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // Each line ends in CRLF, so the split leaves an empty piece at the end: "a\r\n" becomes
        // "a" and "". An empty file gives a single empty piece and so ends up as no lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QString JournalsDir() const { return home.path() + QLatin1Char('/') + Msg(4); }

    // Declaration order matters from here down: the clock needs kDay, its installer needs the
    // clock, and the journal takes pointers to the voice and the player. Destruction runs
    // backwards, so the journal goes before the objects it points to.
    QTemporaryDir home;
    QByteArray savedHome;
    // 2023-03-15 10:00:00
    const TDateTime kDay = EncodeDate(2023, 3, 15);
    // kDay itself is midnight; a day counts as 1, so ten hours are 10.0 / 24. The division must be
    // floating, as 10 / 24 would give 0.
    FixedClock clock{kDay + 10.0 / 24};
    ScopedClock clockInstalled{clock};
    RecordingVoice voice;
    RecordingWavPlayer player;
    RecordingListener listener;
    Journal journal{&voice, &player};
};

// ---- Rows of an event ----

TEST_F(JournalTest, EventTakesTwoRowsWithMarksAndColours)
{
    // The first two fields are what the caller passes, the last two what the event row must then
    // hold.
    struct Case {
        int32_t color;
        int32_t bg;
        int mark;
        int32_t background;
    };
    // kJournalOwnColor brings its own background only when the caller gives none; an explicit
    // 0xFF0000 wins. The rule colour leaves the plain event mark, unlike the alarm and own
    // colours, which mark the row for the log.
    const Case cases[] = {
        {kKeepColor, kKeepColor, kJournalEventRow, kKeepColor},
        {0x8000, kKeepColor, kJournalEventRow, kKeepColor},
        {kJournalOwnColor, kKeepColor, kJournalLoggedRow, kJournalOwnBackground},
        {kJournalOwnColor, 0xFF0000, kJournalLoggedRow, 0xFF0000},
        {kJournalAlarmColor, kKeepColor, kJournalLoggedRow, kKeepColor},
        {kJournalRuleColor, kKeepColor, kJournalEventRow, kKeepColor},
        {kKeepColor, 0xFF, kJournalEventRow, 0xFF},
    };
    // Rows count from 1 and an event takes two, so event n has its name in row 2n-1 and its text
    // in row 2n: the third case is read from rows 5 and 6.
    int row = 1;
    for (const Case& c : cases) {
        Add(QStringLiteral("Ctl"), QStringLiteral("text"), c.color, c.bg);
        const JournalRow& event = journal.Row(row);
        const JournalRow& text = journal.Row(row + 1);
        SCOPED_TRACE(c.color);
        EXPECT_EQ(event.mark, c.mark);
        EXPECT_EQ(event.text, QStringLiteral("Ctl"));
        EXPECT_EQ(event.time, TimeToStr(clock.Now()));
        EXPECT_EQ(event.fontColor, c.color);
        EXPECT_EQ(event.background, c.background);
        EXPECT_EQ(text.mark, kJournalTextRow);
        EXPECT_EQ(text.text, QStringLiteral("text"));
        EXPECT_TRUE(text.time.isEmpty());
        EXPECT_TRUE(event.visible && text.visible);
        row += 2;
    }
    EXPECT_EQ(journal.rowCount(), 2 * int(std::size(cases)));
}

TEST_F(JournalTest, EmptyTextAddsNothing)
{
    // The alarm colour would normally be spoken, so the silence below comes from the empty text
    // alone. The listener does not even get a begin and end pair.
    Add(QStringLiteral("Ctl"), QString(), kJournalAlarmColor);
    EXPECT_EQ(journal.rowCount(), 0);
    EXPECT_TRUE(voice.spoken.empty());
    EXPECT_TRUE(listener.calls.isEmpty());
}

TEST_F(JournalTest, GridIsToldOfNewRowsAndScrolled)
{
    Add(QStringLiteral("A"), QStringLiteral("one"));
    // "1+2" is first row 1, two rows. The scroll to the last row comes inside the update, after
    // the insertion; with autoScroll off only that call disappears.
    EXPECT_EQ(listener.calls, QStringList({"begin", "insert 1+2", "last", "end"}));
    listener.calls.clear();
    journal.autoScroll = false;
    Add(QStringLiteral("A"), QStringLiteral("two"));
    EXPECT_EQ(listener.calls, QStringList({"begin", "insert 3+2", "end"}));
}

// ---- Speech ----

TEST_F(JournalTest, AlarmAndRuleColoursAreSpoken)
{
    struct Case {
        int32_t color;
        bool spoken;
    };
    const Case cases[] = {
        {kJournalAlarmColor, true},
        {kJournalRuleColor, true},
        {kJournalOwnColor, false},
        {kKeepColor, false},
        {0x8000, false},
    };
    for (const Case& c : cases) {
        voice.spoken.clear();
        // Every case uses a different controller name, because a controller that spoke last is not
        // named again and the expected phrase would then lack its prefix.
        Add(QStringLiteral("Ctl") + QString::number(c.color), QStringLiteral("alarm"), c.color);
        ASSERT_EQ(voice.spoken.size(), c.spoken ? 1u : 0u) << c.color;
        if (c.spoken) {
            EXPECT_EQ(voice.spoken[0].text, QStringLiteral("Ctl") + QString::number(c.color)
                                                + QStringLiteral(" alarm"));
            EXPECT_EQ(voice.spoken[0].priority, 2);
        }
        // The priority 2 that comes from the colour must not stay in the context, or the next
        // event would be spoken as if its caller had asked for it.
        EXPECT_EQ(Ctx().SpeakPriority, 0);
    }
    // Speech asked for by the colour alone does not go through the phrase
    // table for the text (only for the name).
    EXPECT_FALSE(voice.prepared.contains(QStringLiteral("alarm")));
}

TEST_F(JournalTest, CallerPriorityGoesThroughThePhraseTable)
{
    voice.rewordings << qMakePair(QStringLiteral("Стартовал"), QStringLiteral("Started"));
    // kJournalOwnColor is not spoken by itself, so the speech here is due to the caller's priority
    // only, and it is spoken with that priority, 1, not the 2 of the colours.
    Ctx().SpeakPriority = 1;
    Add(QStringLiteral("Monitor"), QStringLiteral("Стартовал"), kJournalOwnColor);
    ASSERT_EQ(voice.spoken.size(), 1u);
    EXPECT_EQ(voice.spoken[0].text, QStringLiteral("Monitor Started"));
    EXPECT_EQ(voice.spoken[0].priority, 1);
    // The rewording replaces the text in the journal row too, not just in the speech.
    EXPECT_EQ(journal.Row(2).text, QStringLiteral("Started"));
    // The caller's priority serves one event and is then cleared.
    EXPECT_EQ(Ctx().SpeakPriority, 0);
    EXPECT_EQ(journal.LastSpokenController(), QStringLiteral("Monitor"));
}

TEST_F(JournalTest, SameControllerIsNamedOnlyOnce)
{
    Add(QStringLiteral("A"), QStringLiteral("first"), kJournalAlarmColor);
    Add(QStringLiteral("A"), QStringLiteral("second"), kJournalAlarmColor);
    Add(QStringLiteral("B"), QStringLiteral("third"), kJournalRuleColor);
    // A is named again because B spoke in between: the comparison is with the last controller
    // spoken, not with all those heard so far.
    Add(QStringLiteral("A"), QStringLiteral("fourth"), kJournalAlarmColor);
    ASSERT_EQ(voice.spoken.size(), 4u);
    EXPECT_EQ(voice.spoken[0].text, QStringLiteral("A first"));
    EXPECT_EQ(voice.spoken[1].text, QStringLiteral("second"));
    EXPECT_EQ(voice.spoken[2].text, QStringLiteral("B third"));
    EXPECT_EQ(voice.spoken[3].text, QStringLiteral("A fourth"));
}

TEST_F(JournalTest, SilencedPhraseKeepsItsTextButStaysQuiet)
{
    voice.silenced << QStringLiteral("noisy");
    Ctx().SpeakPriority = 3;
    Add(QStringLiteral("A"), QStringLiteral("noisy"), kJournalAlarmColor);
    EXPECT_TRUE(voice.spoken.empty());
    EXPECT_EQ(journal.Row(2).text, QStringLiteral("noisy"));
    // The priority is used up even though nothing was said, so it cannot leak into the next event.
    // The controller is not remembered as spoken either.
    EXPECT_EQ(Ctx().SpeakPriority, 0);
    EXPECT_TRUE(journal.LastSpokenController().isEmpty());
}

// ---- Overflow and the log file ----

TEST_F(JournalTest, OverflowWritesAndDropsTheOldestEvents)
{
    // 101 events make 202 rows, which still fit: nothing is written or dropped until one more
    // event arrives.
    for (int i = 1; i <= 101; ++i)
        Add(QStringLiteral("Own"), QStringLiteral("event %1").arg(i), kJournalOwnColor);
    EXPECT_EQ(journal.rowCount(), 202);
    EXPECT_EQ(journal.JournalFlushedRows(), 0);
    EXPECT_FALSE(QFile::exists(JournalFileName(ToQDate(kDay))));

    listener.calls.clear();
    Add(QStringLiteral("Own"), QStringLiteral("event 102"), kJournalOwnColor);
    // The overflow is handled before the new event goes in: 202 rows are flushed, the oldest 50
    // (25 events) are removed, leaving 152, and event 102 brings the total to 154. The flushed
    // count moves down with the removal, from 202 to 152, so that it still marks the first
    // unwritten row.
    EXPECT_EQ(journal.rowCount(), 154);
    EXPECT_EQ(journal.JournalFlushedRows(), 152);
    EXPECT_EQ(journal.Row(1).text, QStringLiteral("Own"));
    EXPECT_EQ(journal.Row(2).text, QStringLiteral("event 26"));
    EXPECT_TRUE(listener.calls.contains(QStringLiteral("remove 1+50")));

    const QStringList lines = LogLines(kDay);
    // Event 102 is not in the file yet, as it was added after the flush that it caused.
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines[0], TimeToStr(clock.Now()) + QStringLiteral(" | Own | event 1"));
    EXPECT_EQ(lines[100], TimeToStr(clock.Now()) + QStringLiteral(" | Own | event 101"));

    // Only the new rows are written by the next flush.
    ASSERT_TRUE(journal.FlushJournal());
    EXPECT_EQ(LogLines(kDay).size(), 102);
    EXPECT_EQ(journal.JournalFlushedRows(), 154);
}

TEST_F(JournalTest, LogFileIsEncodedAndAppended)
{
    const QString name = JournalFileName(ToQDate(kDay));
    ASSERT_TRUE(QDir().mkpath(JournalsDir()));
    {
        // The block closes the file, so its bytes are on disk before the journal opens the same
        // file.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\r\n");
    }
    EXPECT_TRUE(name.endsWith(U("/Журналы/Vizirad-2023-03-15.log"))) << name.toStdString();
    Add(U("Теплица"), U("Нет связи"), kJournalAlarmColor);
    ASSERT_TRUE(journal.FlushJournal());
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are compared, not LogLines, so the encoding and the line ending are checked
    // themselves. The earlier line still standing in front shows that the flush appends.
    EXPECT_EQ(file.readAll(), QByteArray("earlier\r\n")
                                  + ToCp1251(TimeToStr(clock.Now()) + U(" | Теплица | Нет связи"))
                                  + "\r\n");
}

TEST_F(JournalTest, KeepJournalDecidesOnEventsWithoutLogColour)
{
    Add(QStringLiteral("A"), QStringLiteral("plain"));
    Add(QStringLiteral("A"), QStringLiteral("alarm"), kJournalAlarmColor);
    Add(QStringLiteral("A"), QStringLiteral("rule"), kJournalRuleColor);
    Add(QStringLiteral("A"), QStringLiteral("own"), kJournalOwnColor);
    ASSERT_TRUE(journal.FlushJournal());
    QStringList lines = LogLines(kDay);
    // The rule event is spoken but not logged: speech and logging are decided separately.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| alarm")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("| own")));

    // The switch does not reach back. The first flush has already passed over "plain" and "rule",
    // so the file grows from 2 lines to 3, not to 5.
    journal.keepJournal = true;
    Add(QStringLiteral("A"), QStringLiteral("plain 2"));
    ASSERT_TRUE(journal.FlushJournal());
    lines = LogLines(kDay);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("| plain 2")));
}

TEST_F(JournalTest, ErrorLinesOfControllersAreRedAndAlwaysLogged)
{
    // What TFController::Log passes: no colour of its own, the kind's colour
    // (red for an error, green otherwise) as the text's.
    struct Case {
        const char* text;
        int32_t textColor;
        bool logged;
        int32_t shown;
    };
    // The alarm colour given for the text alone is enough to have the event logged, while the
    // event row keeps kKeepColor. A text colour of 0 is shown as kKeepColor, not as black.
    const Case cases[] = {
        {"error", kJournalAlarmColor, true, kJournalAlarmColor},
        {"info", 0x8000, false, 0x8000},
        {"none", 0, false, kKeepColor},
        {"keep", kKeepColor, false, kKeepColor},
    };
    int row = 1;
    for (const Case& c : cases) {
        journal.AddEvent(QStringLiteral("A"), QString::fromLatin1(c.text), kKeepColor, c.textColor,
                         kKeepColor);
        EXPECT_EQ(journal.Row(row).mark, c.logged ? kJournalLoggedRow : kJournalEventRow) << c.text;
        EXPECT_EQ(journal.Row(row).fontColor, kKeepColor) << c.text;
        EXPECT_EQ(journal.Row(row + 1).fontColor, c.shown) << c.text;
        row += 2;
    }
    // An error is never spoken as an alarm would be.
    EXPECT_TRUE(voice.spoken.empty());
    ASSERT_TRUE(journal.FlushJournal());
    const QStringList lines = LogLines(kDay);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| A | error")));
}

TEST_F(JournalTest, EventGoesToTheFileOfItsOwnDay)
{
    // 23 * 60 + 59 is 1439 minutes, taken as a fraction of a day. The second event comes two
    // minutes later, on the next date.
    clock.Set(kDay + (23 * 60 + 59) / kMinsPerDay);
    Add(QStringLiteral("A"), QStringLiteral("before midnight"), kJournalAlarmColor);
    clock.Set(kDay + 1 + 1 / kMinsPerDay);
    Add(QStringLiteral("A"), QStringLiteral("after midnight"), kJournalAlarmColor);
    // One flush writes two files. The event's own time picks the file, not the clock at the moment
    // of writing, which already shows the second day.
    ASSERT_TRUE(journal.FlushJournal());
    EXPECT_EQ(LogLines(kDay), QStringList({U("23:59:00 | A | before midnight")}));
    EXPECT_EQ(LogLines(kDay + 1), QStringList({U("0:01:00 | A | after midnight")}));
}

TEST_F(JournalTest, FlushWithNothingToWriteMakesTodaysFile)
{
    Add(QStringLiteral("A"), QStringLiteral("plain"));
    ASSERT_TRUE(journal.FlushJournal());
    // LogLines alone could not tell a missing file from an empty one. The unlogged event still
    // counts as flushed, so later flushes do not look at its rows again.
    EXPECT_TRUE(QFile::exists(JournalFileName(ToQDate(kDay))));
    EXPECT_TRUE(LogLines(kDay).isEmpty());
    EXPECT_EQ(journal.JournalFlushedRows(), 2);
}

TEST_F(JournalTest, UnwritableLogKeepsEveryEventAndReportsOnce)
{
    // A plain file where the journals folder belongs: nothing can be written.
    {
        QFile blocker(JournalsDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    for (int i = 1; i <= 101; ++i)
        Add(QStringLiteral("A"), QStringLiteral("event %1").arg(i), kJournalAlarmColor);
    // This event overflows the journal and sets off the first flush, which fails. The event itself
    // is still added, and the failure line follows it: 102 * 2 + 2 = 206 rows, the failure in rows
    // 205 and 206.
    Add(QStringLiteral("A"), QStringLiteral("event 102"), kJournalAlarmColor);

    // Nothing dropped: 102 events and the one failure line.
    ASSERT_EQ(journal.rowCount(), 206);
    EXPECT_EQ(journal.JournalFlushedRows(), 0);
    const JournalRow& failure = journal.Row(205);
    EXPECT_EQ(failure.text, QStringLiteral("Monitor"));
    EXPECT_EQ(failure.mark, kJournalLoggedRow);
    EXPECT_TRUE(journal.Row(206).text.startsWith(Msg(56))) << journal.Row(206).text.toStdString();

    // Later failures are not reported again.
    for (int i = 103; i <= 110; ++i)
        Add(QStringLiteral("A"), QStringLiteral("event %1").arg(i), kJournalAlarmColor);
    EXPECT_FALSE(journal.FlushJournal());
    EXPECT_EQ(journal.rowCount(), 222);

    // Writing resumes once it can, and every event reaches the file.
    ASSERT_TRUE(QFile::remove(JournalsDir()));
    Add(QStringLiteral("A"), QStringLiteral("event 111"), kJournalAlarmColor);
    QStringList lines = LogLines(kDay);
    ASSERT_EQ(lines.size(), 111); // 110 events and the failure line
    for (int i = 1; i <= 102; ++i)
        EXPECT_TRUE(lines[i - 1].endsWith(QStringLiteral("| event %1").arg(i))) << i;
    EXPECT_TRUE(lines[102].contains(Msg(56)));
    EXPECT_TRUE(lines[110].endsWith(QStringLiteral("| event 110")));
    // One overflow drops 50 rows however far the journal has grown: 222 - 50 + 2 = 174.
    EXPECT_EQ(journal.rowCount(), 174);

    // A new failure after a good write is reported again.
    ASSERT_TRUE(QDir(JournalsDir()).removeRecursively());
    {
        QFile blocker(JournalsDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Event 111 is still unwritten, so this flush has a line to lose. The good write in between
    // has ended the silence about failures.
    EXPECT_FALSE(journal.FlushJournal());
    EXPECT_TRUE(journal.Row(journal.rowCount()).text.startsWith(Msg(56)));
}

TEST_F(JournalTest, FailureOnOneDayKeepsTheEarlierDayWritten)
{
    Add(QStringLiteral("A"), QStringLiteral("day one"), kJournalAlarmColor);
    // One unit is a whole day, so the second event belongs to the next day's file.
    clock.Advance(1);
    Add(QStringLiteral("A"), QStringLiteral("day two"), kJournalAlarmColor);
    // The second day's file is a folder: it cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(JournalFileName(ToQDate(kDay + 1))));
    EXPECT_FALSE(journal.FlushJournal());
    // The first day's two rows count as written although the flush as a whole returned false.
    // Without that the retry would write "day one" a second time; the file still has one line
    // after it.
    EXPECT_EQ(journal.JournalFlushedRows(), 2);
    EXPECT_EQ(LogLines(kDay).size(), 1);
    ASSERT_TRUE(QDir(JournalFileName(ToQDate(kDay + 1))).removeRecursively());
    EXPECT_TRUE(journal.FlushJournal());
    EXPECT_EQ(LogLines(kDay).size(), 1);
    // The failure line of the first attempt is logged after the event.
    const QStringList second = LogLines(kDay + 1);
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(second[0].endsWith(QStringLiteral("| day two")));
    EXPECT_TRUE(second[1].contains(Msg(56)));
}

// ---- Filter ----

TEST_F(JournalTest, FilterHidesOtherControllersAndNewEvents)
{
    Add(QStringLiteral("A"), QStringLiteral("a1"));
    Add(QStringLiteral("B"), QStringLiteral("b1"));
    // The row comes first, then the column. Releasing on an event row in column 2 both unchecks
    // "all" and takes that row's controller as the filter.
    journal.CellReleased(1, 2); // event row of A
    EXPECT_FALSE(journal.AllVisible());
    EXPECT_EQ(journal.JournalFilterName(), QStringLiteral("A"));
    EXPECT_TRUE(journal.Row(1).visible && journal.Row(2).visible);
    EXPECT_FALSE(journal.Row(3).visible || journal.Row(4).visible);

    listener.calls.clear();
    Add(QStringLiteral("B"), QStringLiteral("b2"));
    // The filter also applies to events that arrive later. A hidden one does not scroll the grid,
    // even with autoScroll on.
    EXPECT_FALSE(journal.Row(5).visible || journal.Row(6).visible);
    EXPECT_TRUE(listener.calls.contains(QStringLiteral("row 5 hidden")));
    EXPECT_FALSE(listener.calls.contains(QStringLiteral("last")));
    Add(QStringLiteral("A"), QStringLiteral("a2"));
    EXPECT_TRUE(journal.Row(7).visible && journal.Row(8).visible);

    // "Все контроллеры" checked again with an event row selected.
    journal.SetAllVisible(true, 3);
    for (int row = 1; row <= journal.rowCount(); ++row)
        EXPECT_TRUE(journal.Row(row).visible) << row;
}

TEST_F(JournalTest, CheckingAllWithoutSelectionChangesNothing)
{
    Add(QStringLiteral("A"), QStringLiteral("a1"));
    Add(QStringLiteral("B"), QStringLiteral("b1"));
    journal.CellReleased(3, 2);
    ASSERT_FALSE(journal.Row(1).visible);
    journal.SetAllVisible(true, 0);
    // The flag and the rows may disagree: the box counts as checked while A's rows stay hidden,
    // since row 0 means that nothing is selected.
    EXPECT_TRUE(journal.AllVisible());
    EXPECT_FALSE(journal.Row(1).visible || journal.Row(2).visible);
    // A text row selected does not count either.
    journal.SetAllVisible(true, 4);
    EXPECT_FALSE(journal.Row(1).visible);
}

TEST_F(JournalTest, ReleaseOutsideColumnTwoOrOnTextRow)
{
    Add(QStringLiteral("A"), QStringLiteral("a1"));
    Add(QStringLiteral("B"), QStringLiteral("b1"));
    journal.CellReleased(3, 1);
    EXPECT_TRUE(journal.AllVisible());
    // A text row only unchecks the box; nothing is filtered.
    journal.CellReleased(4, 2);
    EXPECT_FALSE(journal.AllVisible());
    EXPECT_TRUE(journal.JournalFilterName().isEmpty());
    for (int row = 1; row <= 4; ++row)
        EXPECT_TRUE(journal.Row(row).visible);
}

TEST_F(JournalTest, FilterNameIsCut)
{
    const QString longName(100, QLatin1Char('n'));
    Add(longName, QStringLiteral("x"));
    journal.CellReleased(1, 2);
    EXPECT_EQ(journal.JournalFilterName().size(), kJournalFilterNameMax);
}

TEST_F(JournalTest, DoubleClickSpeaksTheCellsHelp)
{
    Add(QStringLiteral("A"), QStringLiteral("a1"));
    journal.CellDoubleClicked(2, 2);
    // Row 9 is past the end of this two-row journal and must be ignored, so just the first double
    // click leaves a help entry.
    journal.CellDoubleClicked(9, 2);
    EXPECT_EQ(voice.helps, QStringList({"a1"}));
}

// ---- Recorded voice messages ----

TEST_F(JournalTest, PlayVoiceFindsTheWavFile)
{
    const QString dir = home.path() + QStringLiteral("/VoiceMessages");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. The
    // player only records names, so the content does not matter.
    QFile(dir + QStringLiteral("/NoCommunication.wav")).open(QIODevice::WriteOnly);

    journal.PlayVoice(QStringLiteral("NoCommunication"));
    ASSERT_EQ(player.played.size(), 1);
    EXPECT_EQ(QDir::cleanPath(player.played[0]), QDir::cleanPath(dir + "/NoCommunication.wav"));

    struct Case {
        const char* what;
        const char* name;
        bool playing;
        bool recordedOn;
    };
    // Each case spoils one condition and leaves the others good. The name with "../" leads to the
    // existing recording, so it is the form of the name, not a missing file, that keeps it quiet.
    const Case quiet[] = {
        {"another message plays", "NoCommunication", true, true},
        {"recorded messages off", "NoCommunication", false, false},
        {"no such file", "Missing", false, true},
        {"not a plain name", "../VoiceMessages/NoCommunication", false, true},
        {"empty name", "", false, true},
    };
    for (const Case& c : quiet) {
        player.played.clear();
        player.playing = c.playing;
        voice.recordedOn = c.recordedOn;
        journal.PlayVoice(QString::fromUtf8(c.name));
        EXPECT_TRUE(player.played.isEmpty()) << c.what;
    }
}

TEST_F(JournalTest, SilentDefaultsNeedNoVoice)
{
    // No voice, player or listener is given. The alarm colour and PlayVoice would use them, so
    // both calls must work without, and the event still takes its two rows.
    Journal bare;
    bare.AddEvent(QStringLiteral("A"), QStringLiteral("x"), kJournalAlarmColor, 0, kKeepColor);
    bare.PlayVoice(QStringLiteral("NoCommunication"));
    EXPECT_EQ(bare.rowCount(), 2);
    EXPECT_EQ(Ctx().SpeakPriority, 0);
}

} // namespace
} // namespace vz
