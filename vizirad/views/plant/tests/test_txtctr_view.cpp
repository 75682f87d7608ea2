// The text-file controller: the row table made from the file, the refresh
// with fresh, stale, missing and damaged files, the outside object the
// file may name, and the window made by the factory.
#include "vizirad/views/plant/txtctr_view.h"

#include "platform/grid/grid_model.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/views/plant/drain_views.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace vz {
namespace {

// Writes small controller files in code page 1251 to a temporary folder, builds a view on them and
// checks the block that results: its rows, its validity, the result code, the status text and what
// the recording services caught. Make sets the folder and the name and then calls Setup, which
// builds the rows from the file and reads it for the first time; a later RefreshView reads it
// again. The clock stands still at 14:30:00 on 20 May 2031, so the age given to Stamped decides
// between fresh and stale. The last two tests get their view from CreateView and
// OpenControllerFile instead of Make.
class TxtCtr : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The environment outlasts the test, so the former value is kept here for TearDown to put
        // back.
        oldHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetViewClasses();
        SetOutsideObjectMaker(nullptr);
    }
    void TearDown() override
    {
        // A maker set by a test may hold references to that test's locals, which are gone by now,
        // so it must not stay installed.
        SetOutsideObjectMaker(nullptr);
        ResetViewClasses();
        ResetSharedTables();
        qputenv("VIZIRAD_HOME", oldHome);
    }

    // The view looks for its own name plus ".txt" in DataDir, so Write and Make must be given the
    // same name to meet on one file.
    QString FileOf(const QString& name) const { return QDir(data.path()).filePath(name + ".txt"); }

    // Truncating lets a test replace a file under a view that already exists. The file closes as
    // the helper returns, so the text is on disk before the view reads it.
    void Write(const QString& name, const QString& text)
    {
        QFile f(FileOf(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ToCp1251(text));
    }

    // A file stamped `minutesAgo` before now.
    QString Stamped(double minutesAgo, const QString& rest) const
    {
        // TDateTime counts in days and a day has 1440 minutes: 11 minutes before 14:30:00 gives
        // 14:19:00.
        const TDateTime t = now - minutesAgo / 1440.0;
        // Date and time take the first two lines, so the lines a test passes in `rest` begin at
        // row 3 of the block.
        return QStringLiteral("Дата=") + DateToStr(t) + QStringLiteral("\r\nВремя=") + TimeToStr(t) +
               QStringLiteral("\r\n") + rest;
    }

    std::unique_ptr<TFTxtCtr> Make(const QString& name)
    {
        auto view = std::make_unique<TFTxtCtr>();
        // Folder and name have to be in place before Setup, because Setup already reads the file.
        view->DataDir = data.path();
        view->SetName(name);
        TControllerId id;
        id.Type = 11;
        view->Id = id;
        view->Setup(id);
        return view;
    }

    QTemporaryDir home;
    QTemporaryDir data;
    QByteArray oldHome;
    RecordingServices services;
    // Members are built in this order and destroyed in reverse: the scoped guards refer to
    // `services` and `clock`, so each must come after the object it installs.
    ScopedServices scopedServices{services};
    TDateTime now = EncodeDateTime(2031, 5, 20, 14, 30, 0);
    FixedClock clock{now};
    ScopedClock scopedClock{clock};
};

TEST_F(TxtCtr, RowsFollowTheLinesOfTheFile)
{
    std::vector<TxtCtrLine> lines = {
        {QStringLiteral("Дата"), QStringLiteral("20.05.2031"), true},
        {QStringLiteral("Время"), QStringLiteral("14:30:00"), true},
        {QStringLiteral("Давление,бар"), QStringLiteral("1.5"), true},
        {QStringLiteral("Поток,л,час"), QStringLiteral("2"), true},
    };
    const auto rows = TxtCtrRows(&lines);
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        int format;
        const char* unit;
        int offset;
    };
    // A row takes eight bytes, so the offsets run 0, 8, 16, 24. The unit is what follows the first
    // comma of the name: "Поток,л,час" gives "л,час", not "час".
    const Want want[] = {{14, "", 0}, {15, "", 8}, {25, "бар", 16}, {25, "л,час", 24}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].Format, want[i].format);
        EXPECT_EQ(rows[i].Unit, QString::fromUtf8(want[i].unit));
        EXPECT_EQ(rows[i].Index, want[i].offset);
        // The row name keeps the unit part, so "Давление,бар" stays whole here although "бар" is
        // also in Unit.
        EXPECT_EQ(rows[i].Name, lines[i].Name);
    }

    // Long names and units are cut to their field lengths.
    std::vector<TxtCtrLine> longLine = {{QString(100, QLatin1Char('x')) + QStringLiteral(",") +
                                             QString(20, QLatin1Char('u')),
                                         QStringLiteral("1"), true}};
    // The comma stands after 100 characters, beyond the length of a row name, so the unit must be
    // taken from the full name before the name is cut.
    const auto cut = TxtCtrRows(&longLine);
    EXPECT_EQ(cut[0].Name.size(), kParamNameMax);
    EXPECT_EQ(cut[0].Unit.size(), kUnitMax);

    // A null list stands for no file: one placeholder row is made, so that the block still has a
    // parameter.
    const auto none = TxtCtrRows(nullptr);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].Name, QStringLiteral("Не определен"));
    EXPECT_EQ(none[0].Format, 4);
    EXPECT_EQ(none[0].Max, 20);
}

TEST_F(TxtCtr, ReadingSkipsBlankLinesAndKeepsLinesWithoutValue)
{
    // Five lines, of which the empty one and the one of two spaces are dropped, leaving three. The
    // value starts after the first equals sign, so "y=a=b" gives y and "a=b".
    Write("a", QStringLiteral("x=1\r\n\r\n  \nbroken line\ny=a=b\n"));
    const auto lines = ReadTxtCtrFile(FileOf("a"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_FALSE((*lines)[1].HasValue);
    EXPECT_EQ((*lines)[2].Name, QStringLiteral("y"));
    EXPECT_EQ((*lines)[2].Value, QStringLiteral("a=b"));
    // A missing file gives a false result, which a caller can tell apart from a list of lines.
    EXPECT_FALSE(ReadTxtCtrFile(FileOf("missing")));
}

TEST_F(TxtCtr, FileTimeAndFreshness)
{
    std::vector<TxtCtrLine> lines = {{QStringLiteral("Дата"), DateToStr(now), true},
                                     {QStringLiteral("Время"), TimeToStr(now), true}};
    // The tolerance is in days: 1e-6 is about 0.09 s, enough for rounding but less than the one
    // second the text resolves.
    EXPECT_NEAR(TxtCtrFileTime(lines), now, 1e-6);
    lines[1].Value = QStringLiteral("??");
    // An unreadable time gives 0 for the whole stamp; the readable date is not used alone. A
    // missing time line below has the same effect.
    EXPECT_EQ(TxtCtrFileTime(lines), 0);
    lines.pop_back();
    EXPECT_EQ(TxtCtrFileTime(lines), 0);

    const double minute = 1.0 / 1440;
    EXPECT_TRUE(TxtCtrFresh(now - 9 * minute, now));
    // The limit works both ways: a file stamped 9 minutes ahead of the clock is fresh, one 11
    // minutes ahead is not.
    EXPECT_TRUE(TxtCtrFresh(now + 9 * minute, now));
    EXPECT_FALSE(TxtCtrFresh(now - 11 * minute, now));
    EXPECT_FALSE(TxtCtrFresh(now + 11 * minute, now));
    // Zero is the "no time" result of TxtCtrFileTime, so a file without a readable stamp counts as
    // not fresh.
    EXPECT_FALSE(TxtCtrFresh(0, now));
}

TEST_F(TxtCtr, FreshFileIsValidAndArchived)
{
    Write("Теплица", Stamped(1, QStringLiteral("Давление,бар=1,5\r\n")));
    auto view = Make(QStringLiteral("Теплица"));
    TBlock& state = *view->Blocks[0];
    // Date, time and one value make three rows, and three rows of eight bytes make the 24 of
    // DataSize.
    ASSERT_EQ(state.ParamCount, 3);
    EXPECT_EQ(state.DataSize, 24);
    EXPECT_EQ(state.WriteLen, 0);
    EXPECT_EQ(view->LastResult(), TxtCtrResult::Fresh);
    EXPECT_TRUE(state.IsValid());
    // The single save comes from the read inside Setup; a fresh file is archived without a
    // separate refresh.
    EXPECT_EQ(services.archiveSaves.size(), 1u);
    EXPECT_TRUE(services.warnings.isEmpty());
    EXPECT_EQ(view->PSost->text(), Msg(79));
    QString text;
    // The file has "1,5" with a decimal comma, and row 3 is the first one after date and time.
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 1, 3, text), 1.5);
    EXPECT_EQ(view->TypeName, QStringLiteral("TxtCtr"));
    EXPECT_EQ(view->PollPeriod, 90);
    EXPECT_EQ(view->XmlDescription, 1);
    EXPECT_GT(view->SGTxtCtr->RowCount(), 3);
}

TEST_F(TxtCtr, LongLineNameFillsItsShortenedRow)
{
    // Names beyond the 80 characters of a row name, one of them with units.
    const QString plain = QString(95, QChar(u'д'));
    // 7 + 85 + 2 characters make 94; cut to 80 the row name loses its ",л". Looking up the full
    // line name among the rows would then find nothing, so the value has to be matched to the
    // shortened row.
    const QString withUnits = QStringLiteral("Расход ") + QString(85, QLatin1Char('x')) + QStringLiteral(",л");
    Write("Длинный", Stamped(1, plain + QStringLiteral("=2,5\r\n") + withUnits + QStringLiteral("=7\r\n")));
    auto view = Make(QStringLiteral("Длинный"));
    TBlock& state = *view->Blocks[0];
    ASSERT_EQ(state.ParamCount, 4);
    EXPECT_EQ(view->LastResult(), TxtCtrResult::Fresh);
    EXPECT_EQ(state.ParamDef(3)->Name, plain.left(kParamNameMax));
    EXPECT_EQ(state.ParamDef(4)->Name, withUnits.left(kParamNameMax));
    QString text;
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 1, 3, text), 2.5);
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 1, 4, text), 7);
}

TEST_F(TxtCtr, StaleFileShowsNoDataButFillsTheValues)
{
    // Eleven minutes is just past the limit, so the age alone makes this otherwise good file
    // stale.
    Write("Старый", Stamped(11, QStringLiteral("Давление,бар=2,25\r\n")));
    auto view = Make(QStringLiteral("Старый"));
    TBlock& state = *view->Blocks[0];
    EXPECT_EQ(view->LastResult(), TxtCtrResult::Stale);
    EXPECT_FALSE(state.IsValid());
    EXPECT_TRUE(services.archiveSaves.empty());
    EXPECT_EQ(view->PSost->text(), Msg(48));
    // The values are in the image even though the block is not valid.
    state.SetValid(true);
    QString text;
    EXPECT_DOUBLE_EQ(state.Value(kModeFormat, 1, 3, text), 2.25);
    state.SetValid(false);
}

TEST_F(TxtCtr, DamagedValueWarnsAtSetupAndKeepsTheOtherRows)
{
    // The stamp is exactly now, so the result can come only from "abc". One bad value fails the
    // file as a whole: the good A and C do not make the block valid or get it archived.
    Write("Плохой", Stamped(0, QStringLiteral("A=1,5\r\nB=abc\r\nC=3\r\n")));
    auto view = Make(QStringLiteral("Плохой"));
    EXPECT_EQ(view->LastResult(), TxtCtrResult::BadValue);
    ASSERT_EQ(services.warnings.size(), 1);
    EXPECT_EQ(services.warnings[0], QStringLiteral("Неверный формат текстового контроллера"));
    EXPECT_TRUE(services.archiveSaves.empty());
    EXPECT_FALSE(view->Blocks[0]->IsValid());

    // Later failures go to the journal; a mended file is taken again.
    view->RefreshView();
    EXPECT_FALSE(services.events.empty());
    // The names A, B and C stay the same, so the rows made at Setup still fit the mended file.
    Write("Плохой", Stamped(0, QStringLiteral("A=1,5\r\nB=2\r\nC=3\r\n")));
    view->RefreshView();
    EXPECT_EQ(view->LastResult(), TxtCtrResult::Fresh);
    EXPECT_TRUE(view->Blocks[0]->IsValid());
}

TEST_F(TxtCtr, MissingFileKeepsTheBlockState)
{
    auto view = Make(QStringLiteral("Нет"));
    TBlock& state = *view->Blocks[0];
    EXPECT_EQ(state.ParamCount, 1);
    EXPECT_EQ(state.ParamDef(1)->Name, QStringLiteral("Не определен"));
    EXPECT_EQ(view->LastResult(), TxtCtrResult::NoFile);
    EXPECT_EQ(view->PSost->text(), Msg(48));
    EXPECT_TRUE(services.warnings.isEmpty());
    // Set by hand so that a change would show: a refresh that finds no file must leave the flag
    // alone, whereas a stale file leaves the block not valid.
    state.SetValid(true);
    view->RefreshView();
    EXPECT_TRUE(state.IsValid());
}

TEST_F(TxtCtr, NameThatLeavesTheDataFolderReadsNoFile)
{
    // A file one folder up must not be taken for "../Чужой".
    QDir up(data.path());
    up.cdUp();
    QFile outside(up.filePath(QStringLiteral("Чужой.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The content is good and fresh on purpose: if the view followed the path, it would have three
    // rows and the result Fresh.
    outside.write(ToCp1251(Stamped(0, QStringLiteral("A=1\r\n"))));
    outside.close();
    auto view = Make(QStringLiteral("../Чужой"));
    EXPECT_TRUE(view->TextFileName().isEmpty());
    EXPECT_EQ(view->Blocks[0]->ParamCount, 1);
    EXPECT_EQ(view->LastResult(), TxtCtrResult::NoFile);
    // This file lies beside the temporary folder, not in it, so QTemporaryDir does not remove it.
    QFile::remove(outside.fileName());
}

// Adds nothing to its base; the counting is done by the list of program ids the maker fills.
class CountingObject : public OutsideObject {};

TEST_F(TxtCtr, LastNameWithDotMakesTheOutsideObjectOnce)
{
    QStringList made;
    SetOutsideObjectMaker([&](const QString& progId) {
        made << progId;
        return std::make_unique<CountingObject>();
    });
    Write("Ком", Stamped(0, QStringLiteral("Prog.Server=0\r\n")));
    auto view = Make(QStringLiteral("Ком"));
    // Setup passes the name of the last line, not its value, to the maker. The refresh below keeps
    // the object it has and does not ask again.
    EXPECT_EQ(made, QStringList{QStringLiteral("Prog.Server")});
    EXPECT_NE(view->Object(), nullptr);
    view->RefreshView();
    EXPECT_EQ(made.size(), 1);

    // A failing maker is ignored.
    SetOutsideObjectMaker([](const QString&) -> std::unique_ptr<OutsideObject> {
        // The exception must not leave Setup: the view is still made, with a null object.
        throw std::runtime_error("no class");
    });
    Write("Ком2", Stamped(0, QStringLiteral("Prog.Other=0\r\n")));
    auto second = Make(QStringLiteral("Ком2"));
    EXPECT_EQ(second->Object(), nullptr);
}

TEST_F(TxtCtr, FactoryMakesTheViewForTypesTenToNineteen)
{
    // SetUp emptied the register of view classes, so without this call the factory has nothing to
    // make the view from.
    RegisterDrainViews();
    // Both ends of the range and one type inside it.
    for (uint8_t type : {10, 15, 19}) {
        TControllerId id;
        id.Type = type;
        auto view = CreateView(id, QStringLiteral("Файл"), false);
        ASSERT_TRUE(view);
        EXPECT_NE(dynamic_cast<TFTxtCtr*>(view.get()), nullptr);
        EXPECT_EQ(view->windowTitle(), QStringLiteral("Текстовый контроллер"));
    }
}

} // namespace
} // namespace vz

namespace vz {
namespace {

TEST_F(TxtCtr, OpeningTheFileMakesTheView)
{
    RegisterDrainViews();
    // OpenControllerFile is given a file in the program's data folder, so this test does not use
    // `data` or the helpers bound to it.
    ASSERT_TRUE(QDir().mkpath(DataFolderPath()));
    const QString file = QDir(DataFolderPath()).filePath(QStringLiteral("Насос.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp1251(Stamped(2, QStringLiteral("Поток,л=3,5\r\n"))));
    }
    auto view = OpenControllerFile(file, QString());
    ASSERT_TRUE(view);
    auto* txt = dynamic_cast<TFTxtCtr*>(view.get());
    ASSERT_TRUE(txt);
    // The controller's name is the file name without folder and extension.
    EXPECT_EQ(txt->CtrName, QStringLiteral("Насос"));
    EXPECT_EQ(txt->Blocks[0]->ParamCount, 3);
    EXPECT_EQ(txt->LastResult(), TxtCtrResult::Fresh);
}

} // namespace
} // namespace vz
