// The viewer's state over real files in a temporary cloud directory: slots
// and their statistics, the minute refresh, the table's clicks, the cursor,
// the journal band and views.
#include "cloudviewer/ui/cloud_viewer.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/grid/grid_file.h"
#include "platform/paths/paths.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace vz;
using namespace vz::nimbra;

namespace {

// The tests of this file run on this fixture: a real CloudViewer over a fresh temporary directory,
// with the FTP queue and the series dialog replaced by recorders and the clock held still.
// WriteDay puts day files on disk, Open shows them as a tree selection would, and the tests then
// read cells, series and log lines. Members are built in declaration order, so log stands before
// the viewer that writes to it, and clock before the ScopedClock that uses it.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before numbers are parsed or printed: the tests write and expect a decimal comma and
        // day.month.year dates.
        SetFormatSettingsForLanguage(0);
        // A fatal failure here makes gtest skip the test body, so no test runs against an invalid
        // directory.
        ASSERT_TRUE(dir.isValid());
        v.cloudDir = dir.path();
        // Stands in for the transfer thread: the request is noted with its direction, and the
        // returned text is what SaveView later appends to its log line.
        v.hooks.queueFtp = [this](const void*, const QString& root, const QString& rel, bool put) {
            queued << (put ? QStringLiteral("put:") : QStringLiteral("get:")) + rel;
            EXPECT_EQ(root, dir.path());
            return QStringLiteral("FTP Query ") + rel;
        };
        v.hooks.showSeriesDialog = [this] { ++dialogs; };
    }

    // A day file of `object` with a base date and "hh:mm:ss;value" records.
    void WriteDay(const QString& object, const QString& rel, const QString& baseDate,
                  const QStringList& records, const QString& unit = QStringLiteral("C"))
    {
        // The heading lines come first and the records follow. A baseDate of "0" makes a file
        // without a date of its own.
        QStringList lines{QString::fromUtf16(kDataFileType), QStringLiteral("Revision=x"),
                          QStringLiteral("Local=") + object, QStringLiteral("Unit=") + unit,
                          QStringLiteral("BaseDate=") + baseDate};
        lines << records;
        const QString path = v.CloudPath(object + QStringLiteral("\\") + rel);
        // The folders of an object are not there beforehand. A failed ASSERT leaves just this
        // helper; the calling test goes on.
        ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
        ASSERT_TRUE(WriteTextLines(path, lines));
    }

    // ShowDataFile takes no arguments and works on the selection, so SetSelection has to come
    // first.
    void Open(const QString& object, const QString& rel)
    {
        v.SetSelection(object, rel);
        v.ShowDataFile();
    }

    QTemporaryDir dir;
    CloudLog log;
    CloudViewer v{log};
    QStringList queued;
    int dialogs = 0;
    // The "today" of the viewer, 20.06.2015 09:05. File times on disk still follow the real clock.
    FixedClock clock{EncodeDateTime(2015, 6, 20, 9, 5, 0)};
    ScopedClock useClock{clock};
};

} // namespace

TEST_F(Viewer, TableSetUp)
{
    // Grid rows count from 1 and row 1 is the heading, so slot 1 lies on row 2. Cell, Series and
    // SlotColor take the slot number, while Grid() takes the grid row.
    const GridModel& g = v.Grid();
    EXPECT_EQ(g.ColCount(), 17);
    EXPECT_EQ(g.RowCount(), 9);
    EXPECT_EQ(g.Text(kColName, 1), QStringLiteral("Signal name"));
    EXPECT_EQ(g.ColWidth(kColName), 374);
    EXPECT_EQ(g.Color(), bgr::Black);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        EXPECT_EQ(v.Cell(kColAct, slot), QStringLiteral("0"));
        EXPECT_EQ(v.Cell(kColStairs, slot), QStringLiteral("/"));
        EXPECT_EQ(v.SlotColor(slot), kSlotColors[size_t(slot - 1)]);
        EXPECT_FALSE(v.Series(slot).Active());
    }
    EXPECT_EQ(v.Cell(kColWidth, 2), QStringLiteral("2"));

    // Col6=0 keeps the built-in width; others take the setting.
    std::array<int, kSignalColCount> widths{};
    // Index 0 is column 1, so column 6 is widths[5]. The braces set it to 0, which leaves its 374
    // in place.
    widths[0] = 40;
    v.SetupTable(0x112233, widths);
    EXPECT_EQ(g.ColWidth(1), 40);
    EXPECT_EQ(g.ColWidth(6), 374);
    EXPECT_EQ(g.Color(), 0x112233);
}

TEST_F(Viewer, TwoDayFilesOfOneObjectShareASlot)
{
    // The values 20, 25,5 and 10 count for the statistics: their sum 55,5 over 3 gives the average
    // 18,5, and the minimum is 10 because the 0 is left out.
    WriteDay("Farm\\House1", "2015\\06\\15.day", "15.06.2015", {"00:10:00;20", "23:50:00;25,5"});
    WriteDay("Farm\\House1", "2015\\06\\16.day", "16.06.2015", {"00:00:00;10", "23:30:00;0"});
    Open("Farm\\House1", "2015\\06\\15.day");
    Open("Farm\\House1", "2015\\06\\16.day");

    EXPECT_EQ(v.CurSlot, 1);
    // The record of value 0 is still a point of the line, hence four points against a statistic
    // count of three.
    EXPECT_EQ(v.Series(1).Count(), 4);
    EXPECT_TRUE(v.Series(1).Active());
    EXPECT_TRUE(v.Cell(kColName, 2).isEmpty());
    const auto& st = v.Stats(1);
    EXPECT_DOUBLE_EQ(st.start, EncodeDateTime(2015, 6, 15, 0, 10, 0));
    // The end is the time of the 0 record: a value left out of the statistics still moves the time
    // range.
    EXPECT_DOUBLE_EQ(st.end, EncodeDateTime(2015, 6, 16, 23, 30, 0));
    EXPECT_EQ(st.count, 3);   // the 0 counts for nothing
    EXPECT_EQ(v.Cell(kColMax, 1), QStringLiteral("25,5"));
    EXPECT_EQ(v.Cell(kColMin, 1), QStringLiteral("10"));
    EXPECT_EQ(v.Cell(kColAverage, 1), QStringLiteral("18,5"));
    EXPECT_EQ(v.Cell(kColUnit, 1), QStringLiteral("C"));
    // The slot keeps one path, that of the file opened last, although its points come from both
    // days.
    EXPECT_EQ(v.Cell(kColRelPath, 1), QStringLiteral("2015\\06\\16.day"));
    EXPECT_EQ(v.Cell(kColAxis, 1), QStringLiteral("1"));
    EXPECT_EQ(v.Series(1).Axis(), VertAxis::Right);

    // The same file again adds nothing.
    Open("Farm\\House1", "2015\\06\\16.day");
    EXPECT_EQ(v.Series(1).Count(), 4);
    EXPECT_EQ(v.Stats(1).count, 3);

    // Another object takes the next free slot.
    WriteDay("Farm\\House2", "2015\\06\\16.day", "16.06.2015", {"01:00:00;1"});
    Open("Farm\\House2", "2015\\06\\16.day");
    EXPECT_EQ(v.CurSlot, 2);
    EXPECT_EQ(v.Cell(kColName, 2), QStringLiteral("Farm\\House2"));
}

TEST_F(Viewer, StatisticsAndAxisChoice)
{
    // With no counted value the maximum and minimum stay at their starting marks, -10000 and
    // 10000, and the average is 0. A maximum of exactly 100 stays on the right axis; 100,5 goes to
    // the left. The average 97,5 / 2 = 48,75 is shown with one decimal as 48,8.
    struct Case {
        const char* values[2];
        const char* max;
        const char* min;
        const char* average;
        VertAxis axis;
    } cases[] = {
        {{"0", "0"}, "-10000", "10000", "0", VertAxis::Right},   // flat line, no statistic
        {{"100", "50"}, "100", "50", "75", VertAxis::Right},
        {{"100,5", "-3"}, "100,5", "-3", "48,8", VertAxis::Left},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        // A new object for each case takes a new slot, so no statistics carry over from the case
        // before.
        const QString object = QStringLiteral("Obj%1").arg(++n);
        WriteDay(object, "a.day", "15.06.2015",
                 {QStringLiteral("01:00:00;") + c.values[0], QStringLiteral("02:00:00;") + c.values[1]});
        Open(object, "a.day");
        const int slot = v.CurSlot;
        EXPECT_EQ(v.Series(slot).Count(), 2);
        EXPECT_EQ(v.Cell(kColMax, slot), QString::fromUtf8(c.max));
        EXPECT_EQ(v.Cell(kColMin, slot), QString::fromUtf8(c.min));
        EXPECT_EQ(v.Cell(kColAverage, slot), QString::fromUtf8(c.average));
        EXPECT_EQ(v.Series(slot).Axis(), c.axis);
    }
}

TEST_F(Viewer, FileWithoutBaseDateUsesToday)
{
    WriteDay("Obj", "x.day", "0", {"12:00:00;5"});
    Open("Obj", "x.day");
    ASSERT_EQ(v.Series(1).Count(), 1);
    // The record holds just the time 12:00; the date comes from the fixed clock, so the result
    // does not depend on the day the test runs.
    EXPECT_DOUBLE_EQ(v.Series(1).X(0), EncodeDateTime(2015, 6, 20, 12, 0, 0));
}

TEST_F(Viewer, MinuteRefreshAddsNewRecordsOnly)
{
    WriteDay("Obj", "2015\\06\\20.day", "20.06.2015", {"01:00:00;5", "02:00:00;7"});
    Open("Obj", "2015\\06\\20.day");
    ASSERT_EQ(v.Series(1).Count(), 2);

    v.RefreshSlots();   // nothing changed on disk
    EXPECT_EQ(v.Series(1).Count(), 2);

    // The whole file is written again with one more record. Adding the old records a second time
    // would give five points and an average of 6,6 instead of three points and 7.
    WriteDay("Obj", "2015\\06\\20.day", "20.06.2015", {"01:00:00;5", "02:00:00;7", "03:00:00;9"});
    QFile f(v.CloudPath("Obj\\2015\\06\\20.day"));
    // ReadWrite keeps the content, where WriteOnly alone would empty the file; setFileTime needs
    // the file open.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Both writes can fall within one step of the file system's clock. Moving the time a minute
    // ahead makes the change visible to RefreshSlots for certain.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                              QFileDevice::FileModificationTime));
    f.close();
    v.RefreshSlots();
    EXPECT_EQ(v.Series(1).Count(), 3);
    EXPECT_EQ(v.Cell(kColMax, 1), QStringLiteral("9"));
    EXPECT_EQ(v.Cell(kColAverage, 1), QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(v.Stats(1).end, EncodeDateTime(2015, 6, 20, 3, 0, 0));
}

TEST_F(Viewer, AllSlotsTakenOpensTheSeriesDialog)
{
    for (int i = 1; i <= kSlotCount; ++i) {
        WriteDay(QStringLiteral("O%1").arg(i), "a.day", "1.06.2015", {"01:00:00;1"});
        Open(QStringLiteral("O%1").arg(i), "a.day");
    }
    // Filling the last free slot does not open the dialog; the request for one more does.
    EXPECT_EQ(dialogs, 0);
    WriteDay("O9", "a.day", "1.06.2015", {"01:00:00;1"});
    EXPECT_EQ(v.FindSlot("O9"), -1);
    EXPECT_EQ(dialogs, 1);

    // "Clear signal" frees a slot; the next object goes there.
    v.ClearSignal(3);
    EXPECT_TRUE(v.Cell(kColName, 3).isEmpty());
    EXPECT_EQ(v.Series(3).Count(), 0);
    EXPECT_FALSE(v.Series(3).Active());
    // A free slot found for a new object is returned as 100 plus its number, here slot 3. Asking
    // does not occupy it: the Open that follows still lands there.
    EXPECT_EQ(v.FindSlot("O9"), 103);
    Open("O9", "a.day");
    EXPECT_EQ(v.CurSlot, 3);
}

TEST_F(Viewer, TableClicks)
{
    WriteDay("Obj", "a.day", "1.06.2015", {"01:00:00;1"});
    Open("Obj", "a.day");
    const int row = CloudViewer::Row(1);

    // Heading row: only the background colour; cancel changes nothing.
    v.ClickCell(kColName, 1, [](int32_t) { return std::nullopt; });
    EXPECT_EQ(v.Grid().Color(), bgr::Black);
    v.ClickCell(kColName, 1, [](int32_t) { return std::optional<int32_t>(0x202020); });
    EXPECT_EQ(v.Grid().Color(), 0x202020);

    // The empty colour callback will do here, as a click on this column flips the line between "/"
    // and "L" without asking for a colour.
    v.ClickCell(kColStairs, row, {});
    EXPECT_EQ(v.Cell(kColStairs, 1), QStringLiteral("L"));
    EXPECT_TRUE(v.Series(1).Stairs());
    v.ClickCell(kColStairs, row, {});
    EXPECT_FALSE(v.Series(1).Stairs());

    v.ClickCell(kColColor, row, [](int32_t) { return std::optional<int32_t>(bgr::Blue); });
    EXPECT_EQ(v.Series(1).Color(), bgr::Blue);
    EXPECT_EQ(v.Grid().EffectiveFont(kColName, row).color, bgr::Blue);

    // The grid toggles Act; the colour chosen stays.
    v.Grid().SetText(kColAct, row, QStringLiteral("0"));
    // The cell text is changed first and then reported, as the grid does it; CellEdited carries
    // the new text over to the series.
    v.CellEdited(kColAct, row);
    EXPECT_FALSE(v.Series(1).Active());
    EXPECT_EQ(v.Series(1).Color(), bgr::Blue);

    // Hovering a row with Act cleared shows it thick until the mouse leaves.
    v.HighlightRow(row);
    EXPECT_TRUE(v.Series(1).Active());
    EXPECT_EQ(v.Series(1).PenWidth(), 5);
    // The highlight is the table's background XOR 0x303030, here 0x101010, so it follows the
    // background chosen above.
    EXPECT_EQ(v.Grid().Row(row).color, 0x202020 ^ 0x303030);
    // Row -1 stands for no row. Leaving puts back the cleared Act state, the pen width and the row
    // colour.
    v.HighlightRow(-1);
    EXPECT_FALSE(v.Series(1).Active());
    EXPECT_EQ(v.Series(1).PenWidth(), 1);
    EXPECT_EQ(v.Grid().Row(row).color, kGridKeepColor);
    // A row without a signal is not highlighted.
    v.HighlightRow(CloudViewer::Row(5));
    EXPECT_EQ(v.HighlightedSlot(), -1);
}

TEST_F(Viewer, CursorSnapsToTheNearestPoint)
{
    EXPECT_FALSE(v.SnapCursor(1000, 0, {}).has_value());   // nothing charted

    // Dense has a point every ten minutes whose value is the minute of the day (10:20 gives 620);
    // Sparse has one an hour whose value is the hour times 1000. A cell's value thus tells which
    // point was hit.
    QStringList dense, sparse;
    for (int m = 0; m < 24 * 60; m += 10)
        dense << QStringLiteral("%1:%2:00;%3").arg(m / 60, 2, 10, QChar('0')).arg(m % 60, 2, 10, QChar('0')).arg(m);
    for (int h = 0; h < 24; ++h)
        sparse << QStringLiteral("%1:00:00;%2").arg(h, 2, 10, QChar('0')).arg(h * 1000);
    WriteDay("Dense", "a.day", "15.06.2015", dense);
    WriteDay("Sparse", "a.day", "15.06.2015", sparse);
    Open("Dense", "a.day");
    Open("Sparse", "a.day");

    const double day = EncodeDate(2015, 6, 15);
    // 10:22 snaps to the dense slot's 10:20; the hourly slot has no point
    // within 5 minutes.
    auto snap = v.SnapCursor(day + EncodeTime(10, 22, 0), 0, [](int, double y) { return y; });
    // The callback turns a slot's value into a vertical position. Returning y unchanged lets the
    // mouse position be given directly in chart values.
    ASSERT_TRUE(snap.has_value());
    EXPECT_NEAR(snap->x, day + EncodeTime(10, 20, 0), 1e-9);
    EXPECT_EQ(v.Cell(kColValue, 1), QStringLiteral("620"));
    // The nearest hourly points, 10:00 and 11:00, are 22 and 38 minutes away, so the cell shows
    // "~" instead of a value.
    EXPECT_EQ(v.Cell(kColValue, 2), QStringLiteral("~"));
    // The heading cell of the value column shows the time of the snapped point, not that of the
    // mouse.
    EXPECT_EQ(v.Grid().Text(kColValue, 1), QStringLiteral("15.06-10:20"));
    EXPECT_EQ(snap->slot, 1);
    EXPECT_EQ(snap->label, QStringLiteral("Dense=620C"));

    // At 11:01 both have a point near; the one vertically nearest the mouse wins.
    snap = v.SnapCursor(day + EncodeTime(11, 1, 0), 11000, [](int, double y) { return y; });
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(v.Cell(kColValue, 1), QStringLiteral("660"));
    EXPECT_EQ(v.Cell(kColValue, 2), QStringLiteral("11000"));
    // With the mouse at 11000, Dense's 660 is 10340 away and Sparse's 11000 is 0 away. Both cells
    // are filled, but the cursor goes to slot 2.
    EXPECT_EQ(snap->slot, 2);
}

TEST_F(Viewer, JournalBandAndHint)
{
    const QString rel = QStringLiteral("2015\\j1.jur");
    ASSERT_TRUE(ForceDirectories(v.CloudPath("House1\\2015")));
    // An entry is a "$$" line with start, duration and height, followed by its text line. The
    // duration may be a number of days (1,5) or a time (01:30:00).
    ASSERT_TRUE(WriteTextLines(v.CloudPath("House1\\" + rel),
                               {QString::fromUtf16(kJournalFileType), QStringLiteral("Revision=x"),
                                QStringLiteral("$$ 15.06.2015 10:00:00;1,5;2;"),
                                QStringLiteral("Heating failed in the whole house today"),
                                QStringLiteral("$$ 16.06.2015 08:00:00;01:30:00;1;"),
                                QStringLiteral("Short"), QStringLiteral("$$ 17.06.2015 08:00:00;1;1;")}));
    v.ShowJournal("House1", rel);
    ASSERT_EQ(v.Band().Count(), 2);   // the last line has no text after it
    EXPECT_TRUE(v.JournalShown());
    EXPECT_EQ(v.JournalCaption(), QStringLiteral("House1\\2015\\j1.jur"));
    // The label is cut to the first 20 characters of the text.
    EXPECT_EQ(v.Band().Label(0), QStringLiteral("Heating failed in th"));
    // 15.06. 10:00 plus 1,5 days is 16.06. 22:00.
    EXPECT_DOUBLE_EQ(v.Band().End(0), EncodeDateTime(2015, 6, 16, 22, 0, 0));
    EXPECT_EQ(v.Band().Y(1), 1);

    v.ShowJournal("House1", rel);   // a second journal adds its bars
    EXPECT_EQ(v.Band().Count(), 4);

    EXPECT_EQ(JournalHint(v.Band().Start(0), 1.5, "L"),
              DateTimeToStr(v.Band().Start(0)) + QStringLiteral("\nduration=2day\nL"));
    // Below one day the duration is given as hours and minutes, while 1,5 days above is rounded to
    // "2day". Date 0 is 30.12.1899, and midnight prints no time.
    EXPECT_EQ(JournalHint(0, 1.5 / 24, "L"), QStringLiteral("30.12.1899\nduration=01:30\nL"));

    v.ClearJournal();
    EXPECT_FALSE(v.JournalShown());
    EXPECT_TRUE(v.JurObj.isEmpty());
    // With an empty file name there is no journal to show, even though the object is given.
    v.ShowJournal("House1", QString());
    EXPECT_FALSE(v.JournalShown());
}

TEST_F(Viewer, ViewsSaveAndLoad)
{
    WriteDay("Farm\\House1", "2015\\06\\15.day", "15.06.2015", {"00:10:00;20", "01:00:00;30"});
    WriteDay("House2", "2015\\06\\15.day", "15.06.2015", {"00:10:00;200"});
    // This journal has no file type or revision line, and its entry is read all the same.
    ASSERT_TRUE(WriteTextLines(v.CloudPath("House2\\n.jur"),
                               {QStringLiteral("$$ 15.06.2015 10:00:00;1;1;"), QStringLiteral("x")}));
    ASSERT_TRUE(ForceDirectories(v.CloudPath("NimbraViews")));
    Open("Farm\\House1", "2015\\06\\15.day");
    Open("House2", "2015\\06\\15.day");
    v.ClickCell(kColColor, CloudViewer::Row(2), [](int32_t) { return std::optional<int32_t>(0x123456); });
    v.ClickCell(kColStairs, CloudViewer::Row(2), {});
    v.ShowJournal("House2", "n.jur");

    ASSERT_TRUE(v.SaveView("Test"));
    EXPECT_TRUE(QFile::exists(v.ViewPath("Test")));
    // Saving adds the folder and the ".view" ending to the plain name and queues one upload of the
    // file.
    EXPECT_EQ(queued, QStringList{QStringLiteral("put:NimbraViews\\Test.view")});
    EXPECT_TRUE(log.Lines().last().endsWith(QStringLiteral(":SaveView:FTP Query NimbraViews\\Test.view")));

    // A second viewer with its own log shares nothing with the first but the directory, so
    // whatever it shows was read from disk.
    CloudLog log2;
    CloudViewer w(log2);
    w.cloudDir = v.cloudDir;
    w.viewName = QStringLiteral("Test.view");
    ASSERT_TRUE(w.LoadView());
    EXPECT_EQ(w.Cell(kColName, 1), QStringLiteral("Farm\\House1"));
    // The view file holds the table's cells, not the points; these are read again from the day
    // file named in the row.
    EXPECT_EQ(w.Series(1).Count(), 2);
    EXPECT_TRUE(w.Series(1).Active());
    EXPECT_EQ(w.Series(2).Color(), 0x123456);
    EXPECT_TRUE(w.Series(2).Stairs());
    // The single value 200 is above 100, which puts the slot on the left axis.
    EXPECT_EQ(w.Series(2).Axis(), VertAxis::Left);
    EXPECT_EQ(w.Cell(kColRelPath, 2), QStringLiteral("2015\\06\\15.day"));
    EXPECT_NE(w.Cell(kColFileAge, 2), QStringLiteral("0"));
    EXPECT_TRUE(w.JournalShown());
    EXPECT_EQ(w.JurObj, QStringLiteral("House2"));
    EXPECT_EQ(w.JurFile, QStringLiteral("n.jur"));
    EXPECT_FALSE(w.Series(3).Active());
    EXPECT_EQ(w.Cell(kColAct, 3), QStringLiteral("0"));
}

// A download that replaces the view file holds its lock: the save waits
// for it rather than running into the middle of it.
TEST_F(Viewer, SaveViewHoldsTheLockOfTheViewFile)
{
    ASSERT_TRUE(ForceDirectories(v.CloudPath("NimbraViews")));
    // Held in an optional so the lock can be given up in the middle of the test. It is taken
    // before the thread starts, or the save could get there first.
    std::optional<CloudFileLock> download;
    download.emplace(v.ViewPath("Held"));
    std::atomic<bool> saved{false};
    std::thread save([&] { saved = v.SaveView("Held"); });
    // Time for the save to reach the lock. A slow thread cannot make the next check fail, since
    // the file is then simply not written yet.
    QThread::msleep(300);
    // EXPECT rather than ASSERT: returning before the join would destroy a running std::thread,
    // which ends the program.
    EXPECT_FALSE(QFile::exists(v.ViewPath("Held"))) << "written while the download held the file";
    // Released before the join, because the thread being joined is itself waiting for this lock.
    download.reset();
    save.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(QFile::exists(v.ViewPath("Held")));
}

TEST_F(Viewer, BadViewsLeaveTheTableAlone)
{
    ASSERT_TRUE(ForceDirectories(v.CloudPath("NimbraViews")));
    WriteDay("Obj", "a.day", "1.06.2015", {"01:00:00;1"});
    Open("Obj", "a.day");

    // Missing and damaged view files.
    for (const char* content : {static_cast<const char*>(nullptr), "VZGRID\t1\nSize\t17\n"}) {
        // The null pass writes nothing, so the view is missing; the second leaves a grid file that
        // breaks off after its Size line. The block closes the file before LoadView reads it.
        if (content) {
            QFile f(v.ViewPath("Bad"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        v.viewName = QStringLiteral("Bad");
        EXPECT_FALSE(v.LoadView());
        // A failed load leaves the signal opened before in its slot, with its point.
        EXPECT_EQ(v.Cell(kColName, 1), QStringLiteral("Obj"));
        EXPECT_EQ(v.Series(1).Count(), 1);
        EXPECT_TRUE(log.Lines().last().endsWith(QStringLiteral(":No view:Err LoadView")));
    }

    // A view whose slot names a path out of the cloud directory frees that
    // slot and creates nothing there.
    GridModel g;
    // The size matches the signal table, and row 2 is slot 1. Writing the grid directly puts a
    // path into the view that no opened signal gave it.
    g.SetSize(17, 9);
    g.SetText(kColName, 2, QStringLiteral("..\\outside"));
    g.SetText(kColRelPath, 2, QStringLiteral("x.day"));
    g.SetText(kColAct, 2, QStringLiteral("1"));
    ASSERT_TRUE(SaveGridFile(g, v.ViewPath("Evil")).ok());
    v.viewName = QStringLiteral("Evil");
    // The load as a whole succeeds and replaces the table, which is why "Obj" is gone from slot 1
    // too.
    EXPECT_TRUE(v.LoadView());
    EXPECT_TRUE(v.Cell(kColName, 1).isEmpty());
    EXPECT_FALSE(v.Series(1).Active());
    EXPECT_FALSE(QFile::exists(JoinPath(ExtractFilePath(dir.path()), "outside/x.day")));

    // A view name that is no plain name is not saved.
    EXPECT_FALSE(v.SaveView("../x"));
    EXPECT_TRUE(log.Lines().last().contains(QStringLiteral(":ESaveView:")));
    // An empty view name loads nothing and logs nothing.
    const auto before = log.Lines().size();
    // Line count is compared because a missing view, unlike an empty name, adds an error line.
    v.viewName.clear();
    EXPECT_FALSE(v.LoadView());
    EXPECT_EQ(log.Lines().size(), before);
}
