// Fan's window logic: start-up, close, the row count, the current row, the
// 15-second check with "Fan.dat", and the line-table edits.
#include "fan/fan_app.h"
#include "fan/tests/fan_test_util.h"

#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <unistd.h>

using namespace vz;
using namespace vz::fan;
using vz::fan::test::WaitUntil;

namespace {

// Gives each test two empty temporary folders, one for the tables and one for the program, so a
// test can see which folder a file went to. The fixture outlives the FanApp made in a test body,
// so context is still there while the app and its threads shut down.
class AppTest : public ::testing::Test {
protected:
    // The options of a Fan of these folders whose tables' thread owner is
    // owner. No real port is ever touched: every line fails to open.
    static FanApp::Options OptionsFor(const QString& tableDir, const QString& programDir, QObject* owner)
    {
        // The table and program folders are parameters because some tests keep them apart from the
        // fixture's own.
        FanApp::Options o;
        o.tableDir = tableDir;
        o.programDir = programDir;
        o.context = owner;
        o.portName = [](int) { return QStringLiteral("/nonexistent/fan-port"); };
        return o;
    }
    std::unique_ptr<FanApp> Make()
    {
        FanApp::Options o = OptionsFor(tables.path(), program.path(), &context);
        // A short idle pass keeps the tests that wait for a line thread's result quick.
        o.timing.idlePassMs = 5;
        return std::make_unique<FanApp>(o);
    }
    // Opening with WriteOnly empties the file first, so each call replaces the whole of Fan.dat
    // and no key of an earlier call is left behind.
    void WriteDat(const QByteArray& text)
    {
        QFile f(program.filePath("Fan.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QObject context;
    QTemporaryDir tables;
    QTemporaryDir program;
};

// With both folders empty, Start has nothing to load and answers true, meaning that the window is
// to be shown. The rest of the test pins the defaults that the other tests count on.
TEST_F(AppTest, FirstStartShowsOneFanAndFourLines)
{
    auto app = Make();
    EXPECT_TRUE(app->Start());
    FanTables& t = app->Tables();
    ASSERT_EQ(t.FanCount(), 1);
    EXPECT_EQ(t.Text(kColName, 1), "Fan 1");
    EXPECT_EQ(t.Text(kColLine, 1), "1");
    EXPECT_EQ(t.Text(kColAddress, 1), "1");
    EXPECT_EQ(t.Text(kColTask, 1), "add");
    // MainGrid() takes grid rows, so row 1 is the heading here, while Text() of the tables counts
    // fan rows.
    EXPECT_EQ(t.MainGrid().Text(2, 1), "Линия RS485");
    for (int line = 1; line <= kLineCount; ++line) {
        EXPECT_EQ(t.LineComPort(line), line);
        EXPECT_EQ(app->Shared().LineComPorts[size_t(line - 1)].load(), line);
    }
    EXPECT_EQ(app->RowQuEdit(), 1);
    EXPECT_EQ(app->SleepEdit(), 50);
    EXPECT_EQ(app->Shared().PeriodMs.load(), 50);
    EXPECT_EQ(app->Shared().CommonPWM.load(), 0);
    EXPECT_FALSE(app->AnimationRunning());
    EXPECT_EQ(app->StatusText(), "Start");
    EXPECT_NE(app->Link().LineThread(1), nullptr);
    // No Fan.dat existed before, so this also shows that Start creates it in the program folder.
    EXPECT_EQ(IniFile::ReadValue(program.filePath("Fan.dat"), "Fan", "Version"), "1.02");
}

// Two instances run one after the other on the same folders. The inner block destroys the first
// before the second starts, so what the second shows can only have come from the files.
TEST_F(AppTest, SavedTablesComeBackAndFanStartsInTheTray)
{
    {
        auto app = Make();
        app->Start();
        // The tests set the row count in two steps: SetRowQuEdit changes the spin value,
        // RowQuEditLeft brings the table to it.
        app->SetRowQuEdit(3);
        app->RowQuEditLeft();
        app->Tables().SetText(kColNote, 2, "north");
        app->Tables().SetLineText(kColComPort, 2, "7");
        QString error;
        EXPECT_TRUE(app->Close(&error)) << error.toStdString();
    }
    auto app = Make();
    // False because tables were read: the window stays hidden.
    EXPECT_FALSE(app->Start());
    EXPECT_EQ(app->Tables().FanCount(), 3);
    EXPECT_EQ(app->RowQuEdit(), 3);
    EXPECT_EQ(app->Tables().Text(kColNote, 2), "north");
    EXPECT_EQ(app->Shared().LineComPorts[1].load(), 7);
}

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so comparisons of
// contents need a known non-empty side to prove anything.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saves the tables of a Fan of `fans` fans, the second line on COM 7, in dir.
void SaveTables(const QString& dir, int fans)
{
    // Declared before the app that uses it as context, so it is destroyed after it.
    QObject owner;
    FanApp::Options o;
    o.tableDir = dir;
    o.programDir = dir;
    o.context = &owner;
    o.portName = [](int) { return QStringLiteral("/nonexistent/fan-port"); };
    FanApp other(o);
    other.Start();
    other.SetRowQuEdit(fans);
    other.RowQuEditLeft();
    other.Tables().SetLineText(kColComPort, 2, "7");
    // A fatal assertion leaves only this helper; callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_TRUE(other.Close());
}

}  // namespace

// Tables the user kept in the folder Fan was started from, where its
// program folder has none, are copied into the program folder and said
// once; the user's files stay as they were, a link too. Where the program
// folder cannot take them they are read and saved where they are. A table
// folder of its own is never mixed with them; where its tables differ from
// the start folder's, that is said.
TEST_F(AppTest, TablesOfTheStartFolderAreCopiedWhereTheTableFolderHasNone)
{
    // The two sets differ in their fan count, so the count read tells the source: 3 from kept, 2
    // from other, 1 from the built-in defaults.
    QTemporaryDir kept, other;
    ASSERT_NO_FATAL_FAILURE(SaveTables(kept.path(), 3));
    ASSERT_NO_FATAL_FAILURE(SaveTables(other.path(), 2));
    // Own is what the table folder holds or allows before the start; Start is the form in which
    // the start folder offers its tables.
    enum class Own { None, LineTable, SameTables, OtherTables, Unwritable };
    enum class Start { Files, FanOnly, RelativeLink, ReadOnly };
    struct Case {
        const char* what;
        Start startHas;
        Own own;            // the table folder
        bool sameFolder;    // started in the table folder
        int fans;           // fans read
        const char* notice; // "" when nothing is said
        bool copiedIn;      // the start folder's tables now in the table folder
        bool saidAgain;     // the next start says something too (a difference is said once)
    };
    // The line-table case expects 1 fan: a table folder with just one of the two files counts as
    // having its own tables, so the missing fan table is not fetched from the start folder and the
    // difference is said instead.
    const Case cases[] = {
        {"both tables", Start::Files, Own::None, false, 3, "Fan.tbl, Line.tbl copied from", true, false},
        {"the fan table alone", Start::FanOnly, Own::None, false, 3, "Fan.tbl copied from", true, false},
        {"a table kept as a relative link", Start::RelativeLink, Own::None, false, 3, "copied from", true, false},
        {"a read-only start folder", Start::ReadOnly, Own::None, false, 3, "copied from", true, false},
        {"the table folder has its line table", Start::Files, Own::LineTable, false, 1, "differ from the tables in",
         false, false},
        {"tables in both folders, alike", Start::Files, Own::SameTables, false, 3, "", true, false},
        {"tables in both folders, different", Start::Files, Own::OtherTables, false, 2,
         "Fan.tbl in", false, false},
        {"started in the table folder", Start::Files, Own::None, true, 3, "", false, false},
        {"a table folder Fan may not write", Start::Files, Own::Unwritable, false, 3, "read from", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders in each pass, so no case sees the files of the one before.
        QTemporaryDir start, own, away;
        // In the sameFolder case both roles fall on one folder, and nothing is to be copied or
        // said.
        const QString tableDir = c.sameFolder ? start.path() : own.path();
        const QStringList names = c.startHas == Start::FanOnly ? QStringList{"Fan.tbl"}
                                                               : QStringList{"Fan.tbl", "Line.tbl"};
        for (const QString& name : names) {
            if (c.startHas == Start::RelativeLink) {
                // start/Fan.tbl -> ../<away>/Fan.tbl
                ASSERT_TRUE(QFile::copy(kept.filePath(name), away.filePath(name)));
                // A relative target holds only from the folder of the link. Copying the link
                // itself into the table folder could leave it pointing elsewhere, which is why the
                // contents have to be copied.
                const QString target = QDir(start.path()).relativeFilePath(away.filePath(name));
                ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                    QFile::encodeName(start.filePath(name)).constData()), 0);
            } else {
                ASSERT_TRUE(QFile::copy(kept.filePath(name), start.filePath(name)));
            }
        }
        // Opening for writing is enough to create the file; it stays empty.
        if (c.own == Own::LineTable) {
            QFile f(own.filePath("Line.tbl"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        for (const QString& name : {QStringLiteral("Fan.tbl"), QStringLiteral("Line.tbl")}) {
            if (c.own == Own::SameTables) {
                ASSERT_TRUE(QFile::copy(kept.filePath(name), own.filePath(name)));
            }
            if (c.own == Own::OtherTables) {
                ASSERT_TRUE(QFile::copy(other.filePath(name), own.filePath(name)));
            }
        }
        // Made only after the folders are filled, since nothing can be put into them afterwards.
        // Being declared after them, it is also destroyed first, so the temporary folders can be
        // removed even when the test leaves early.
        std::optional<test::UnwritableFolder> locked;
        if (c.own == Own::Unwritable || c.startHas == Start::ReadOnly) {
            locked.emplace(c.own == Own::Unwritable ? own.path() : start.path());
            // The skip leaves the whole test, so the cases after this one do not run either.
            if (!locked->Ok())
                GTEST_SKIP() << "no folder can be made unwritable here";
        }
        // Reads through a link where there is one, so the link case compares the contents of the
        // target.
        const auto startBytes = [&] {
            QByteArrayList out;
            for (const QString& name : names)
                out << Bytes(start.filePath(name));
            return out;
        };
        const QByteArrayList before = startBytes();
        FanApp::Options o = OptionsFor(tableDir, program.path(), &context);
        o.startDir = start.path();
        {
            FanApp app(o);
            // Of these cases only the one that ends with the default single fan asks for the
            // window.
            EXPECT_EQ(app.Start(), c.fans == 1);
            EXPECT_EQ(app.Tables().FanCount(), c.fans);
            // An empty expected text is contained in every string, so this line proves nothing for
            // the silent cases; the next one, comparing emptiness on both sides, covers them.
            EXPECT_TRUE(app.StartNotice().contains(QLatin1String(c.notice))) << app.StartNotice().toStdString();
            EXPECT_EQ(app.StartNotice().isEmpty(), *c.notice == 0) << app.StartNotice().toStdString();
            EXPECT_TRUE(app.StatusText().contains(app.StartNotice())) << app.StatusText().toStdString();
            EXPECT_FALSE(app.SaveFault());
            if (c.fans == 3) {
                EXPECT_EQ(app.Shared().LineComPorts[1].load(), c.startHas == Start::FanOnly ? 2 : 7);
            }
            // The user's files are where they were, as they were.
            EXPECT_EQ(startBytes(), before);
            if (c.startHas == Start::RelativeLink) {
                EXPECT_TRUE(QFileInfo(start.filePath("Fan.tbl")).isSymLink());
            }
            if (c.copiedIn) {
                for (const QString& name : names) {
                    // Compared with the kept originals rather than the start folder, so a damaged
                    // source could not pass as a good copy.
                    EXPECT_EQ(Bytes(QDir(tableDir).filePath(name)), Bytes(kept.filePath(name))) << name.toStdString();
                    EXPECT_FALSE(QFileInfo(QDir(tableDir).filePath(name)).isSymLink());
                }
            }
            // No case starts with 4 fans, so finding 4 at the next start proves that this close
            // saved them.
            app.SetRowQuEdit(4);
            app.RowQuEditLeft();
            QString error;
            EXPECT_TRUE(app.Close(&error)) << error.toStdString();
        }
        // Two cases are left out because there the close does write to the start folder: it is the
        // table folder itself, or it stands in for one that cannot be written.
        if (!c.sameFolder && c.own != Own::Unwritable) {
            EXPECT_EQ(startBytes(), before) << "the close saves in the table folder only";
        }
        // The next start reads what this one saved.
        locked.reset();
        // The lock is gone by now. In the unwritable case the table folder still has no tables, so
        // the 4 fans come from the start folder and a notice appears again.
        FanApp again(o);
        again.Start();
        EXPECT_EQ(again.Tables().FanCount(), 4);
        EXPECT_EQ(again.StartNotice().isEmpty(), !c.saidAgain) << again.StartNotice().toStdString();
    }
}

// A table folder Fan may not write is said at the start, and the window is
// shown, rather than every edit vanishing at the close.
TEST_F(AppTest, ATableFolderFanMayNotWriteIsSaidAtTheStart)
{
    // The first instance saves while the folder can still be written. Tables therefore exist, and
    // the window shown by the second start must come from the save fault and not from missing
    // files.
    auto first = Make();
    first->Start();
    ASSERT_TRUE(first->Close());
    first.reset();
    test::UnwritableFolder locked(tables.path());
    if (!locked.Ok())
        GTEST_SKIP() << "no folder can be made unwritable here";
    auto app = Make();
    EXPECT_TRUE(app->Start()) << "the window is shown though the tables were read";
    EXPECT_TRUE(app->SaveFault());
    EXPECT_TRUE(app->StartNotice().contains("cannot be saved")) << app->StartNotice().toStdString();
    EXPECT_TRUE(app->StatusText().contains("cannot be saved")) << app->StatusText().toStdString();
    // The save fails, and Close has to report that instead of passing it over.
    EXPECT_FALSE(app->Close());
}

TEST_F(AppTest, DamagedTableIsSetAsideAndSaid)
{
    QFile f(tables.filePath("Fan.tbl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a grid file\n");
    // Closed before the start so that the text is on disk when Start loads the table.
    f.close();
    auto app = Make();
    EXPECT_TRUE(app->Start());
    EXPECT_EQ(app->Tables().FanCount(), 1);
    EXPECT_TRUE(app->StatusText().contains("Fan.tbl")) << app->StatusText().toStdString();
    // The damaged file was renamed by the load, so the next save cannot overwrite its contents.
    EXPECT_TRUE(QFile::exists(tables.filePath("Fan.tbl.bad")));
}

TEST_F(AppTest, RaisingTheCountContinuesTheLastFan)
{
    auto app = Make();
    app->Start();
    app->SetRowQuEdit(3);
    app->RowQuEditLeft();
    FanTables& t = app->Tables();
    t.SetText(kColLine, 3, "2");
    t.SetText(kColAddress, 3, "7");
    app->SetRowQuEdit(5);
    app->RowQuEditLeft();
    ASSERT_EQ(t.FanCount(), 5);
    EXPECT_EQ(t.Text(kColName, 4), "Fan 4");
    EXPECT_EQ(t.Text(kColName, 5), "Fan 5");
    EXPECT_EQ(t.Text(kColLine, 4), "2");
    EXPECT_EQ(t.Text(kColLine, 5), "2");
    EXPECT_EQ(t.Text(kColAddress, 4), "8");
    EXPECT_EQ(t.Text(kColAddress, 5), "9");
    EXPECT_EQ(t.Text(kColTask, 5), "add");
    // The row that was continued keeps its own address.
    EXPECT_EQ(t.Text(kColAddress, 3), "7");

    app->SetRowQuEdit(2);
    app->RowQuEditLeft();
    EXPECT_EQ(t.FanCount(), 2);
    // The spin limits the value at once to kMaxFans. RowQuEditLeft is not called, so the table
    // itself stays at 2 rows.
    app->SetRowQuEdit(999);
    EXPECT_EQ(app->RowQuEdit(), 200);
}

TEST_F(AppTest, NewRowsAfterARowWithoutNumbersStayEmpty)
{
    auto app = Make();
    app->Start();
    // Without an integer address in the last row there is nothing to count on from, so the new row
    // is added but not filled.
    app->Tables().SetText(kColAddress, 1, "?");
    app->SetRowQuEdit(2);
    app->RowQuEditLeft();
    EXPECT_EQ(app->Tables().FanCount(), 2);
    EXPECT_TRUE(app->Tables().Text(kColName, 2).isEmpty());
}

TEST_F(AppTest, FanDatHandsOverTaskAndPause)
{
    auto app = Make();
    app->Start();
    // Keep is within range and taken as it is; Period 5000 is above the upper limit and becomes
    // 2000.
    WriteDat("[PWM]\r\nKeep=40\r\n[Fan]\r\nPeriod=5000\r\n");
    app->TestTimer();
    EXPECT_EQ(app->Shared().CommonPWM.load(), 40);
    EXPECT_EQ(app->KeepEdit(), 40);
    EXPECT_TRUE(app->AnimationRunning());
    EXPECT_EQ(app->Shared().PeriodMs.load(), 2000);
    EXPECT_EQ(app->SleepEdit(), 2000);

    // The other ends of the ranges: Keep 250 is cut to 100, and Period 1 is raised to 3, the
    // lowest pause a check accepts.
    WriteDat("[PWM]\r\nKeep=250\r\n[Fan]\r\nPeriod=1\r\n");
    app->TestTimer();
    EXPECT_EQ(app->Shared().CommonPWM.load(), 100);
    EXPECT_EQ(app->Shared().PeriodMs.load(), 3);
}

TEST_F(AppTest, FanDatKeysThatAreMissingZeroOrNegativeChangeNothing)
{
    auto app = Make();
    app->Start();
    // Both values differ from the start values 0 and 50, so a silent return to the defaults would
    // show up below.
    app->SetKeepEdit(30);
    app->SetSleepEdit(120);
    // Three kinds of unusable keys: an empty file without any, zeros, and a negative task with a
    // pause that is no number.
    for (const char* text : {"", "[PWM]\r\nKeep=0\r\n[Fan]\r\nPeriod=0\r\n", "[PWM]\r\nKeep=-5\r\n[Fan]\r\nPeriod=x\r\n"}) {
        WriteDat(text);
        app->TestTimer();
        EXPECT_EQ(app->Shared().CommonPWM.load(), 30) << text;
        EXPECT_EQ(app->Shared().PeriodMs.load(), 120) << text;
    }
}

// The order at start matters: the file's 20 ms is taken first and then raised to 50. The lower
// limit of a later check is 3, so there the same 20 passes.
TEST_F(AppTest, FanDatAtStartComesBeforeTheLowerLimit)
{
    WriteDat("[PWM]\r\nKeep=25\r\n[Fan]\r\nPeriod=20\r\n");
    auto app = Make();
    app->Start();
    EXPECT_EQ(app->Shared().CommonPWM.load(), 25);
    // A pause below 50 is raised once at start; the next check takes it.
    EXPECT_EQ(app->Shared().PeriodMs.load(), 50);
    app->TestTimer();
    EXPECT_EQ(app->Shared().PeriodMs.load(), 20);
}

TEST_F(AppTest, CheckMarksRowsWithoutLineAndReportsErrors)
{
    auto app = Make();
    app->Start();
    app->SetRowQuEdit(3);
    app->RowQuEditLeft();
    app->Tables().SetText(kColLine, 2, "2");
    // Rows 1 and 2 keep valid lines, so two line threads are expected, while row 3 has text that
    // is no line number.
    app->Tables().SetText(kColLine, 3, "five");
    app->Link().StartLineThreads();
    // Waits until both threads have finished a pass with errors; checking earlier could find a
    // count of 0. The pointers are tested because a line without a thread gives null.
    ASSERT_TRUE(WaitUntil([&] {
        auto* a = app->Link().LineThread(1);
        auto* b = app->Link().LineThread(2);
        return a && b && a->ErrorsLastCycle.load() > 0 && b->ErrorsLastCycle.load() > 0;
    }));
    const FanApp::Check c = app->TestTimer();
    EXPECT_EQ(c.lines, 2);
    // A lower bound, since the number of failed reads in a pass is not fixed here; the balloon
    // text is then compared with the count this check returned.
    EXPECT_GE(c.errors, 2);
    EXPECT_EQ(c.balloon, QStringLiteral("Koldane\nLines=2\nErrors=%1").arg(c.errors));
    EXPECT_EQ(app->Tables().Text(kColTask, 3), "no line");
    EXPECT_NE(app->Tables().Text(kColTask, 1), "no line");
    EXPECT_NE(app->Tables().Text(kColTask, 2), "no line");
}

TEST_F(AppTest, QuietCheckHasNoBalloon)
{
    auto app = Make();
    app->Start();
    // With the threads stopped there are no lines and no errors to count, and the balloon text
    // stays empty.
    app->Link().StopAll();
    const FanApp::Check c = app->TestTimer();
    EXPECT_EQ(c.lines, 0);
    EXPECT_EQ(c.errors, 0);
    EXPECT_TRUE(c.balloon.isEmpty());
}

TEST_F(AppTest, LeavingTheLineColumnStartsNewLines)
{
    auto app = Make();
    app->Start();
    EXPECT_EQ(app->Link().LineThread(3), nullptr);
    // Puts the current cell into the line column first, because the new line is picked up on
    // leaving that column, not while the text changes.
    app->CurrentCellChanged(kColLine, 1);
    app->Tables().SetText(kColLine, 1, "3");
    app->CurrentCellChanged(kColLine + 1, 1);  // moving within the row, out of column 2
    EXPECT_NE(app->Link().LineThread(3), nullptr);
    EXPECT_EQ(app->VentL(), "Fan 1 Line3");
    EXPECT_EQ(app->AdrEdit(), 1);
    EXPECT_EQ(app->AddressRow(), 1);
}

TEST_F(AppTest, SendAddressGoesToTheThreadOfTheRememberedRow)
{
    auto app = Make();
    app->Start();
    app->SetRowQuEdit(2);
    app->RowQuEditLeft();
    // Entering the row loads its address into the spin and remembers the row as the target of
    // SendAddress.
    app->CurrentCellChanged(kColAddress, 2);
    EXPECT_EQ(app->AdrEdit(), 2);
    app->SetAdrEdit(17);
    // Stopping the threads first shows the refusal: without a thread for the row's line nothing
    // can be handed over.
    app->Link().StopAll();
    EXPECT_FALSE(app->SendAddress());  // the line has no thread

    app->Link().StartLineThreads();
    // True says only that the thread took the job. The outcome comes later, through the status
    // text.
    EXPECT_TRUE(app->SendAddress());
    // No port behind the line: the attempt fails and says so.
    EXPECT_TRUE(WaitUntil([&] { return app->StatusText().startsWith("No Send address "); }));
    // Grid row 3 is fan row 2, one below because of the heading. The failed cell is coloured, and
    // the table keeps address 2 rather than the 17 that was never confirmed.
    EXPECT_EQ(app->Tables().MainGrid().Cell(kColAddress, 3).color, kColorNoAnswer);
    EXPECT_EQ(app->Tables().Text(kColAddress, 2), "2");
}

TEST_F(AppTest, LineEditsTakeNewPortsAndRefuseNonNumbers)
{
    auto app = Make();
    app->Start();
    app->Tables().SetLineText(kColComPort, 2, "12");
    // An empty result means that every port cell was accepted.
    EXPECT_TRUE(app->LineEdited().isEmpty());
    EXPECT_EQ(app->Shared().LineComPorts[1].load(), 12);

    app->Tables().SetLineText(kColComPort, 3, "COM3");
    EXPECT_EQ(app->LineEdited(), "'COM3' is not a valid integer value");
    EXPECT_EQ(app->Shared().LineComPorts[2].load(), 3);
    // An integer, but outside 0..255, so it gets a message of its own.
    app->Tables().SetLineText(kColComPort, 3, "300");
    EXPECT_EQ(app->LineEdited(), "'300' is not a valid port number");
}

TEST_F(AppTest, BadComCellsOfTheLineTableAreSaidAndTheOtherLinesRead)
{
    {
        auto app = Make();
        app->Start();
        app->Tables().SetLineText(kColComPort, 2, "");
        app->Tables().SetLineText(kColComPort, 3, "COM3");
        app->Tables().SetLineText(kColComPort, 4, "7");
        // Closing saves the bad cells as they stand; they come back as text and are judged at the
        // next start.
        ASSERT_TRUE(app->Close());
    }
    auto app = Make();
    app->Start();
    const QString status = app->StatusText();
    EXPECT_TRUE(status.contains("Line.tbl: line 2: '' is not a valid integer value")) << status.toStdString();
    EXPECT_TRUE(status.contains("Line.tbl: line 3: 'COM3' is not a valid integer value")) << status.toStdString();
    EXPECT_FALSE(status.contains("line 4")) << status.toStdString();
    // The line after the bad ones takes its port; the bad ones keep theirs.
    EXPECT_EQ(app->Shared().LineComPorts[3].load(), 7);
    EXPECT_EQ(app->Shared().LineComPorts[1].load(), 2);
    EXPECT_EQ(app->Shared().LineComPorts[2].load(), 3);
    // The edit of a later line is taken while an earlier cell stays bad.
    app->Tables().SetLineText(kColComPort, 4, "8");
    EXPECT_EQ(app->LineEdited(), "'' is not a valid integer value");
    EXPECT_EQ(app->Shared().LineComPorts[3].load(), 8);
}

// The setters limit their values without Start having run: the pause to 3..2000, the common task
// from 0 up, and the address to kFanAddressMin..kFanAddressMax.
TEST_F(AppTest, SpinsKeepTheirRanges)
{
    auto app = Make();
    app->SetSleepEdit(1);
    EXPECT_EQ(app->Shared().PeriodMs.load(), 3);
    app->SetSleepEdit(99999);
    EXPECT_EQ(app->Shared().PeriodMs.load(), 2000);
    app->SetKeepEdit(-1);
    EXPECT_EQ(app->Shared().CommonPWM.load(), 0);
    app->SetAdrEdit(0);
    EXPECT_EQ(app->AdrEdit(), 1);
    app->SetAdrEdit(251);
    EXPECT_EQ(app->AdrEdit(), 250);
}

}  // namespace
