// The folder tree's path rules and file actions, and the CSV export.
#include "cloudviewer/ui/csv_export.h"
#include "cloudviewer/ui/tree_actions.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;

// SplitNodePath sorts the names above the node: a positive number goes to the relative part,
// anything else to the object, each side keeping its order. So A, 2015, B, x.day gives A\B and
// 2015\x.day, while 0 and -5 stay object folders.
TEST(TreePaths, NodeSplitsIntoObjectAndTimeParts)
{
    SetFormatSettingsForLanguage(1);   // "." is the decimal separator
    struct Case {
        QStringList names;
        const char* object;
        const char* file;
    } cases[] = {
        {{"Farm", "House1", "2015", "06", "19.day"}, "Farm\\House1", "2015\\06\\19.day"},
        {{"A", "2015", "B", "x.day"}, "A\\B", "2015\\x.day"},
        {{"0", "-5", "x"}, "0\\-5", "x"},
        {{"Obj", "2.5", "x"}, "Obj", "2.5\\x"},
        {{"top.day"}, "", "top.day"},
        {{"2015"}, "", "2015"},   // the node itself always starts the relative part
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join('/').toStdString());
        const NodeNames n = SplitNodePath(c.names);
        EXPECT_EQ(n.object, QString::fromUtf8(c.object));
        EXPECT_EQ(n.file, QString::fromUtf8(c.file));
    }
    // SplitNodePath takes no separator argument but follows the format settings in force, so the
    // same names split differently after this call.
    SetFormatSettingsForLanguage(0);
    // With "," as the separator 2.5 is no number: an object folder.
    EXPECT_EQ(SplitNodePath({"Obj", "2.5", "x"}).object, QStringLiteral("Obj\\2.5"));
}

// A click and an open are looked up separately, and the two answers often differ: ".txt" is
// charted on a click but opened by the system's program.
TEST(TreePaths, ActionsByExtension)
{
    struct Case {
        const char* ext;
        ClickAction click;
        OpenAction open;
    } cases[] = {
        {".view", ClickAction::LoadView, OpenAction::LoadView},
        {".jur", ClickAction::ShowJournal, OpenAction::EditJournal},
        {".jpg", ClickAction::Picture, OpenAction::System},
        {".day", ClickAction::Chart, OpenAction::EditData},
        {".txt", ClickAction::Chart, OpenAction::System},
        {".nimbra", ClickAction::Chart, OpenAction::EditData},
        {".year", ClickAction::Open, OpenAction::EditData},
        {".DAY", ClickAction::Open, OpenAction::System},   // compared exactly
        {".pdf", ClickAction::Open, OpenAction::System},
        {"", ClickAction::None, OpenAction::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(ClickActionFor(c.ext), c.click);
        EXPECT_EQ(OpenActionFor(c.ext), c.open);
    }
    // The preview goes by its own rules, not by the click action: ".year" previews as a chart
    // although a click opens it, and ".txt" previews as text although a click charts it.
    EXPECT_TRUE(IsPreviewChartExt(".year"));
    EXPECT_FALSE(IsPreviewChartExt(".txt"));
    EXPECT_TRUE(IsPreviewTextExt(".txt"));
    EXPECT_TRUE(IsPreviewPictureExt(".jpg"));
}

TEST(TreePaths, NewNames)
{
    // A default extension is added only to a name that has none, ".jur" for journals and ".mon"
    // for data; a typed one is kept even if it belongs to another kind of file.
    EXPECT_EQ(NewJournalPath("2015", "Notes"), QStringLiteral("2015\\Notes.jur"));
    EXPECT_EQ(NewJournalPath("2015", "Notes.txt"), QStringLiteral("2015\\Notes.txt"));
    EXPECT_EQ(NewDataPath("2015", "New data"), QStringLiteral("2015\\New data.mon"));
    EXPECT_EQ(NewDataPath("2015", "a.day"), QStringLiteral("2015\\a.day"));
    EXPECT_EQ(NewFolderPath("2015", "06"), QStringLiteral("2015\\06"));
    // Here the missing extension comes from the source file, so "House" becomes "House.jpg".
    EXPECT_EQ(AddObjectName("/tmp/pic.jpg", "House"), QStringLiteral("House.jpg"));
    EXPECT_EQ(AddObjectName("/tmp/pic.jpg", "House.png"), QStringLiteral("House.png"));
}

TEST(TreePaths, CopyFileTo)
{
    QTemporaryDir dir;
    const QString src = JoinPath(dir.path(), "a.bin");
    const QString dst = JoinPath(dir.path(), "b.bin");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'x'));
    // Closing flushes QFile's buffer; a copy made before that could find fewer than 3000 bytes on
    // disk.
    f.close();
    QFile old(dst);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old target is longer than the source, so a copy that overwrote without truncating would
    // leave 9000 bytes and fail the size check below.
    old.write(QByteArray(9000, 'y'));
    old.close();
    EXPECT_EQ(CopyFileTo(src, dst), 3000);
    EXPECT_EQ(QFileInfo(dst).size(), 3000);
    QString error;
    EXPECT_EQ(CopyFileTo(JoinPath(dir.path(), "missing"), dst, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(dst).size(), 3000);   // the target is left as it was
    // Missing parent folders are not created; the copy fails with -1.
    EXPECT_EQ(CopyFileTo(src, JoinPath(dir.path(), "no/such/dir/c"), &error), -1);
}

namespace {

// Series 0 stands for the journal band and series 1 and 2 for the signals. The band starts
// inactive, and a test that wants it to stretch the chart switches it on first.
class Export : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettingsForLanguage(0);
        for (int i = 0; i < 3; ++i)
            chart.AddSeries(i == 0 ? SeriesKind::Gantt : SeriesKind::Line);
        chart.SeriesAt(0)->SetActive(false);
    }
    ChartModel chart;
    // Dates are counted in days, so a time is added as a fraction: minute m is m / 1440.
    const double day = EncodeDate(2015, 6, 15);
};

} // namespace

TEST_F(Export, TwoSignalsHourlyOverOneDay)
{
    ChartSeries& a = *chart.SeriesAt(1);
    ChartSeries& b = *chart.SeriesAt(2);
    // a: every 10 minutes over the whole day, value = minute of the day.
    for (int m = 0; m <= 24 * 60; m += 10)
        a.AddXY(day + m / 1440.0, m);
    // b: only at 05:30 and 12:00.
    b.AddXY(day + EncodeTime(5, 30, 0), 7.126);
    b.AddXY(day + EncodeTime(12, 0, 0), 3);

    // Each pair is a series index in the chart and its column title.
    CsvExport e(chart, {{1, "A"}, {2, "B"}});
    const QStringList lines = e.BuildLines(60, ";");
    // The header and 24 hourly rows: the span ends at the next midnight, which gets no row of its
    // own although A has a point there.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines[0], QStringLiteral("Date;A;B"));
    EXPECT_EQ(lines[1], QStringLiteral("15.06.2015;0;0"));          // midnight: date alone
    EXPECT_EQ(lines[2], QStringLiteral("15.06.2015 1:00:00;60;0"));  // B has no point yet
    // B's point at 05:30 already shows in the 5:00 row, whereas A gives its 5:00 value, 300, and
    // not the 350 of 05:50. 7.126 is rounded to two decimals and written with the decimal comma of
    // language 0.
    EXPECT_EQ(lines[6], QStringLiteral("15.06.2015 5:00:00;300;7,13"));
    EXPECT_EQ(lines[7], QStringLiteral("15.06.2015 6:00:00;360;7,13"));   // previous value kept
    EXPECT_EQ(lines[13], QStringLiteral("15.06.2015 12:00:00;720;3"));
    EXPECT_EQ(lines[24], QStringLiteral("15.06.2015 23:00:00;1380;3"));

    QTemporaryDir dir;
    const QString path = JoinPath(dir.path(), "CsvTest.csv");
    ASSERT_TRUE(e.WriteCsv(path, 60, ";"));
    QStringList back;
    ASSERT_TRUE(ReadTextLines(path, back));
    EXPECT_EQ(back, lines);   // written again from the start: cursors reset
    QString error;
    EXPECT_FALSE(e.WriteCsv(JoinPath(dir.path(), "no/dir/x.csv"), 60, ";", &error));
    EXPECT_FALSE(error.isEmpty());
}

// The span runs 36500 days from the first point to the end of the bar, and the row count is that
// span divided by the interval: 36500 * 1440 / 60 = 876000.
TEST_F(Export, SpanBeyondTheBoundIsRefusedAndWritesNothing)
{
    ChartSeries& a = *chart.SeriesAt(1);
    a.AddXY(day, 1);
    a.AddXY(day + 1, 2);
    // A journal entry dated a century away stretches the chart.
    chart.SeriesAt(0)->SetActive(true);
    chart.SeriesAt(0)->AddBar(day + 36499.5, day + 36500, 1);
    CsvExport e(chart, {{1, "A"}});

    QTemporaryDir dir;
    const QString path = JoinPath(dir.path(), "CsvTest.csv");
    ASSERT_TRUE(WriteTextLines(path, {QStringLiteral("older export")}));
    struct Case {
        int interval;
        bool written;
        int64_t lines;
    };
    // The refused case must come before the daily one, which replaces the older export that the
    // refusal has to leave untouched.
    const Case cases[] = {
        {1, false, 52560000},    // 100 years of minutes
        {60, false, 876000},     // within the bound ...
        {1440, true, 36500},     // ... and daily
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(e.LineCount(c.interval), c.lines);
        const bool within = c.lines <= CsvExport::kMaxLines;
        EXPECT_EQ(e.SpanError(c.interval).isEmpty(), within);
        // The hourly case is within the bound but marked as not written, so only its line count
        // and the empty SpanError are checked.
        if (!c.written && within)
            continue;
        QString error;
        EXPECT_EQ(e.WriteCsv(path, c.interval, ";", &error), c.written);
        QStringList back;
        ASSERT_TRUE(ReadTextLines(path, back));
        if (c.written) {
            // LineCount leaves out the header, hence the extra line.
            ASSERT_EQ(back.size(), c.lines + 1);
            EXPECT_EQ(back[1], QStringLiteral("15.06.2015;1"));
            EXPECT_EQ(back[2], QStringLiteral("16.06.2015;2"));
            // A has no point after the second day, so its last value, 2, is carried on.
            EXPECT_EQ(back[3], QStringLiteral("17.06.2015;2"));
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("more than 1000000 lines"))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("15.06.2015"))) << error.toStdString();
            EXPECT_EQ(back, QStringList{QStringLiteral("older export")});
            EXPECT_TRUE(e.BuildLines(c.interval, ";").isEmpty());
        }
    }
}

TEST_F(Export, NoSignalsAndNoPoints)
{
    CsvExport none(chart, {});
    EXPECT_EQ(none.BuildLines(5, ";"), QStringList{QStringLiteral("Date")});

    // A journal band alone spans the chart: lines of dates only.
    chart.SeriesAt(0)->SetActive(true);
    chart.SeriesAt(0)->AddBar(day, day + 0.5, 1);
    const QStringList lines = CsvExport(chart, {}).BuildLines(360, ",");
    // Twelve hours in steps of 360 minutes make two rows, 0:00 and 6:00, after the header.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("15.06.2015 6:00:00"));

    // A span that is no whole number of steps rounds half to even.
    chart.SeriesAt(0)->Clear();
    // 2.5 hourly steps round to 2, which with the header makes 3 lines; rounding up would make 4.
    chart.SeriesAt(0)->AddBar(day, day + 2.5 / 24, 1);
    EXPECT_EQ(CsvExport(chart, {}).BuildLines(60, ";").size(), 3);
}
