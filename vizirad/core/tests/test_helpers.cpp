// Shared helpers: model table, journal filter, documents, wait cursor,
// bytes, times and texts.
#include "vizirad/core/helpers.h"

#include "platform/text/datetime.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/message_table.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vz {
namespace {

// ---- Model table ----

TEST(ModelTable, RowsNameEntriesThatExist)
{
    // Starts at row 0, so the entry for unsupported types needs a name too. A new row with a level
    // other than 0 or 3 fails here.
    for (int row = 0; row < kControllerModelCount; ++row) {
        EXPECT_FALSE(ModelName(row).isEmpty()) << "row " << row;
        EXPECT_TRUE(ModelLanguageLevel(row) == 0 || ModelLanguageLevel(row) == 3);
    }
}

// Goes from type code to row with FindModel, then from the row to its name, level and code. Names
// are not unique: rows 15 and 30 share one, as do rows 9 and 10, so only the code identifies a
// model.
TEST(ModelTable, Lookups)
{
    struct Case {
        int typeCode;
        int row;
        const char* name;
        int level;
    };
    const Case cases[] = {
        {30, 5, "Водоснабжение", 3},
        {97, 20, "УФ дезинфектор", 3},
        {90, 15, "Теплопункт", 0},
        {93, 30, "Теплопункт", 0},
        {21, 24, "Растворный узел 714", 0},
        {25, 25, "Растворный узел 852", 0},
        {22, 1, "Растворный узел 736", 3},
        {23, 2, "Рассадная линия 736", 3},
        {69, 9, "Микроклимат 852", 3},
        {72, 10, "Микроклимат 852", 3},
        {70, 12, "Климат-контроль 857", 3},
        {31, 6, "Стабилизатор рН", 0},
        {82, 21, "Метео", 3},
        {120, 22, "Измеритель веса и дренажа 852", 0},
        {102, 23, "Водоснабжение 852", 0},
        {99, 0, "Не поддерживается", 0},
        {0, 0, "Не поддерживается", 0},
    };
    for (const Case& c : cases) {
        const int row = FindModel(c.typeCode);
        EXPECT_EQ(row, c.row) << "type " << c.typeCode;
        EXPECT_EQ(ModelName(row), QString::fromUtf8(c.name)) << "type " << c.typeCode;
        EXPECT_EQ(ModelLanguageLevel(row), c.level) << "type " << c.typeCode;
        // Codes 99 and 0 have no model and land on row 0. The way back from row to code is
        // therefore checked only for real rows; row 0 could not return 99 and 0 at once.
        if (row > 0) {
            EXPECT_EQ(ModelTypeCode(row), c.typeCode);
        }
    }
    EXPECT_EQ(ModelTypeCode(20), 97);
    // One step outside the table at each end: the lookups must answer with an empty name and zeros
    // instead of reading past it.
    for (int row : {-1, kControllerModelCount}) {
        EXPECT_TRUE(ModelName(row).isEmpty());
        EXPECT_EQ(ModelTypeCode(row), 0);
        EXPECT_EQ(ModelLanguageLevel(row), 0);
    }
}

// The list names every view family a controller on the link can open, and
// every row opens a view of the family its name says.
TEST(ModelTable, RowsCoverTheViewFamilies)
{
    // Filled from the table rows in the first loop and consulted in the second. Together the loops
    // check both directions: a row must open a view, and a view reachable by some type code must
    // have a row.
    std::set<ViewClass> listed;
    for (int row = 1; row < kControllerModelCount; ++row) {
        TControllerId id;
        id.Type = uint8_t(ModelTypeCode(row));
        const ViewClass cls = ViewClassFor(id);
        EXPECT_NE(cls, ViewClass::None) << "row " << row;
        EXPECT_NE(cls, ViewClass::NoneSilent) << "row " << row;
        // Row 0 holds the name for unsupported types, so a row that opens a view must not carry
        // the same text.
        EXPECT_NE(ModelName(row), ModelName(0)) << "row " << row;
        listed.insert(cls);
    }
    // Type is cast to one byte, so 1 to 255 covers every nonzero code; 256 would wrap round to 0.
    for (int type = 1; type < 256; ++type) {
        TControllerId id;
        id.Type = uint8_t(type);
        const ViewClass cls = ViewClassFor(id);
        // Text-file controllers are opened from their file, not over the link.
        if (cls == ViewClass::None || cls == ViewClass::NoneSilent || cls == ViewClass::TFTxtCtr)
            continue;
        EXPECT_TRUE(listed.count(cls)) << ViewClassName(cls) << " (type " << type << ") is not listed";
    }
    // The identity of the UV disinfector names it, not the water supply.
    EXPECT_EQ(ViewClassFor(TControllerId{.Type = uint8_t(ModelTypeCode(FindModel(97)))}), ViewClass::TFUVDisinf);
    EXPECT_EQ(ViewClassFor(TControllerId{.Type = uint8_t(ModelTypeCode(FindModel(30)))}), ViewClass::TFWater);
}

TEST(ModelTable, NameFollowsTheLanguage)
{
    // Message 469 supplies the name of row 5. ModelName has to consult the message table when
    // called, as the text is replaced here at run time.
    SetMsg(469, QStringLiteral("Water supply"));
    EXPECT_EQ(ModelName(5), QStringLiteral("Water supply"));
    // The message table is shared by the whole test program. Without this reset the Lookups test
    // could find the English name if it ran later.
    ResetMessageTable();
}

// ---- Journal filter ----

// An in-memory journal grid.
class FakeJournal : public JournalRows {
public:
    // A mark of -1 denotes a text row, which belongs to the event row above it. Event rows here
    // carry 0 or 1.
    struct Row {
        QString column2;
        int mark;
        bool visible = true;
    };
    std::vector<Row> rows;
    int updates = 0;
    bool inUpdate = false;
    bool lastShown = false;

    // Adds two rows per event: the controller name, then the text in the same column. The filter
    // therefore cannot tell them apart by content and has to look at the mark.
    void addEvent(const QString& controller, const QString& text, int mark = 0)
    {
        rows.push_back({controller, mark});
        rows.push_back({text, -1});
    }
    // Gives one character per row, so a two-event grid with only the first event shown reads
    // "++--".
    QString visibility() const
    {
        QString s;
        for (const Row& r : rows)
            s += r.visible ? QLatin1Char('+') : QLatin1Char('-');
        return s;
    }

    int rowCount() const override { return int(rows.size()); }
    // Rows are numbered from 1, as in the grid the filter works on. Row 0 would make at() throw,
    // which exposes an off-by-one in the filter.
    QString controllerText(int row) const override { return rows.at(row - 1).column2; }
    int rowMark(int row) const override { return rows.at(row - 1).mark; }
    void setRowVisible(int row, bool visible) override
    {
        // Visibility may change only between beginUpdate and endUpdate.
        EXPECT_TRUE(inUpdate);
        rows.at(row - 1).visible = visible;
    }
    void beginUpdate() override { inUpdate = true; }
    void endUpdate() override
    {
        inUpdate = false;
        ++updates;
    }
    void showLastRow() override { lastShown = true; }
};

// Events A, B, A, C fill rows 1 to 8. Filtering for A shows rows 1, 2, 5 and 6; row 4 also reads
// "A" but is the text of B's event and stays hidden. Likewise row 6 reads "B" and does not appear
// for B.
TEST(FilterJournal, ShowsEventsWithTheirTextRows)
{
    FakeJournal j;
    j.addEvent(QStringLiteral("A"), QStringLiteral("started"), 1);
    j.addEvent(QStringLiteral("B"), QStringLiteral("A")); // text equal to a name
    j.addEvent(QStringLiteral("A"), QStringLiteral("B"));
    j.addEvent(QStringLiteral("C"), QStringLiteral("x"));

    struct Case {
        const char* name;
        bool showAll;
        const char* expected;
    };
    const Case cases[] = {
        {"A", false, "++--++--"},
        {"B", false, "--++----"},
        {"nobody", false, "--------"},
        {"", false, "--------"},
        {"nobody", true, "++++++++"},
    };
    // The same grid goes through all cases, so each call must set every row afresh, hiding what
    // the last one showed and the other way round.
    for (const Case& c : cases) {
        FilterJournal(QString::fromUtf8(c.name), j, c.showAll);
        EXPECT_EQ(j.visibility(), QLatin1String(c.expected)) << c.name << " " << c.showAll;
        EXPECT_FALSE(j.inUpdate);
        EXPECT_TRUE(j.lastShown);
    }
}

// The grid begins with a text row whose event is absent. Its text equals the wanted name, yet it
// is hidden because no matching event row precedes it. Only showAll brings it back.
TEST(FilterJournal, LeadingTextRowBelongsToNoController)
{
    FakeJournal j;
    j.rows.push_back({QStringLiteral("A"), -1});
    j.addEvent(QStringLiteral("A"), QStringLiteral("t"));
    FilterJournal(QStringLiteral("A"), j, false);
    EXPECT_EQ(j.visibility(), QLatin1String("-++"));
    FilterJournal(QStringLiteral("A"), j, true);
    EXPECT_EQ(j.visibility(), QLatin1String("+++"));
}

TEST(FilterJournal, EmptyGrid)
{
    FakeJournal j;
    FilterJournal(QStringLiteral("A"), j, false);
    // Even with no rows the update is opened and closed once, so the pair stays balanced.
    EXPECT_EQ(j.updates, 1);
}

// ---- Bytes ----

TEST(Bytes, WordsAndSwaps)
{
    struct Case {
        std::uint16_t value;
        std::uint8_t high, low;
        std::int16_t swapped;
    };
    // SwapBytes16 returns a signed value, so a result with the top bit set is negative: 0x00FF
    // becomes 0xFF00, that is 65280 - 65536 = -256, and 0x0180 becomes 0x8001, that is -32767.
    const Case cases[] = {
        {0x0000, 0x00, 0x00, 0},
        {0x1234, 0x12, 0x34, 0x3412},
        {0x00FF, 0x00, 0xFF, -256},
        {0xFF00, 0xFF, 0x00, 0x00FF},
        {0x8001, 0x80, 0x01, 0x0180},
        {0x0180, 0x01, 0x80, -32767},
        {0xFFFF, 0xFF, 0xFF, -1},
    };
    for (const Case& c : cases) {
        // The third byte is a guard: PutWordBE may touch two bytes only, so 0xAA has to survive.
        std::uint8_t buf[3] = {0xAA, 0xAA, 0xAA};
        PutWordBE(buf, c.value);
        EXPECT_EQ(buf[0], c.high);
        EXPECT_EQ(buf[1], c.low);
        EXPECT_EQ(buf[2], 0xAA) << "wrote past the word";
        EXPECT_EQ(GetWordBE(buf), c.value);
        EXPECT_EQ(SwapBytes16(c.value), c.swapped) << std::hex << c.value;
    }
}

TEST(Bytes, CopyBytes)
{
    std::uint8_t src[5] = {1, 2, 3, 4, 5};
    std::uint8_t dst[5] = {};
    // The source comes first, then the destination, then the count. Bytes past the count must keep
    // their zeros.
    CopyBytes(src, dst, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 5), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
    CopyBytes(src, dst, 0);
    EXPECT_EQ(dst[3], 0);
    // Overlapping ranges, as when a block shifts its own image.
    CopyBytes(src, src + 1, 4);
    // A plain forward loop would read bytes it had just overwritten and spread the first value,
    // giving 1 1 1 1 1. The copy must behave as memmove does.
    EXPECT_EQ(std::vector<std::uint8_t>(src, src + 5), (std::vector<std::uint8_t>{1, 1, 2, 3, 4}));
}

TEST(Bytes, MinAndAbs)
{
    EXPECT_EQ(MinInt(3, -4), -4);
    EXPECT_EQ(MinInt(-4, 3), -4);
    EXPECT_EQ(MinInt(7, 7), 7);
    EXPECT_EQ(AbsValue(-2.5), 2.5);
    EXPECT_EQ(AbsValue(2.5), 2.5);
    EXPECT_EQ(AbsValue(0.0), 0.0);
}

TEST(Files, CopyFileStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("Данные.dcf"));
    const QString dst = dir.filePath(QStringLiteral("copy.dcf"));
    // Multiplying by 7 steps through all 256 byte values before repeating, so zeros, line ends and
    // bytes above 127 are all copied.
    QByteArray content;
    for (int i = 0; i < 200000; ++i)
        content.append(char(i * 7));
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    {
        // The old destination is 100000 bytes longer than the source. If the copy did not truncate
        // it, a tail of x characters would remain and the comparison below would fail.
        QFile f(dst);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'x'));
    }
    EXPECT_TRUE(CopyFileStream(src, dst));
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    // QFile refuses to open a file object that is already open, and f is opened again after the
    // failed copy.
    f.close();

    // A missing source leaves the destination alone.
    EXPECT_FALSE(CopyFileStream(dir.filePath(QStringLiteral("missing")), dst));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    // A destination that cannot be written.
    EXPECT_FALSE(CopyFileStream(src, dir.filePath(QStringLiteral("no/such/dir/x"))));
}

// ---- Times and texts ----

// A time as a clock gives it: day plus the fraction of the day.
double At(int day, int minuteOfDay, int second = 0)
{
    // A minuteOfDay of 1440 or more simply runs into the next day: minute 1435 plus 10 gives 1445,
    // which is five past midnight. The boundary test depends on this.
    return day + minuteOfDay / 1440.0 + second / 86400.0;
}

TEST(WithinMinutes, Boundaries)
{
    struct Case {
        int minutes;
        int apartMinutes;
        int apartSeconds;
        bool within;
    };
    // The limit itself is outside: 10 minutes apart is not within 10, while 9:59 is. It follows
    // that a limit of zero or less accepts nothing, not even two equal times.
    const Case cases[] = {
        {10, 10, 0, false},
        {10, 9, 59, true},
        {10, 0, 0, true},
        {10, 10, 1, false},
        {0, 0, 0, false},
        {1, 0, 59, true},
        {-5, 0, 0, false},
    };
    // Many clock times: with plain subtraction of day fractions, times
    // exactly ten minutes apart often come out a hair closer than that.
    for (int minuteOfDay = 0; minuteOfDay < 1440; minuteOfDay += 7) {
        for (const Case& c : cases) {
            const double a = At(45358, minuteOfDay);
            const double b = At(45358, minuteOfDay + c.apartMinutes, c.apartSeconds);
            EXPECT_EQ(WithinMinutes(c.minutes, a, b), c.within)
                << "minute " << minuteOfDay << " +" << c.apartMinutes << ":" << c.apartSeconds
                << " within " << c.minutes;
            // The same pair in reverse order: the result depends on the distance, not on which
            // time is earlier.
            EXPECT_EQ(WithinMinutes(c.minutes, b, a), c.within);
        }
    }
    // 23:55 and 00:04 on the next day are nine minutes apart, so the day part must count and not
    // just the time of day.
    EXPECT_TRUE(WithinMinutes(10, At(45358, 1435), At(45359, 4)));
    // A distance far beyond any integer type, and below it a NaN, must both give false. Code that
    // rounds the distance to whole units has to deal with these before converting.
    EXPECT_FALSE(WithinMinutes(10, 0, 1e300));
    EXPECT_FALSE(WithinMinutes(10, 0, std::nan("")));
}

TEST(TextBefore, Cases)
{
    struct Case {
        char ch;
        const char* text;
        const char* result;
    };
    // The cut is at the first match, so "a(b(c" gives "a". Text without the character comes back
    // whole, and text that starts with it gives an empty result. The space before the bracket is
    // kept.
    const Case cases[] = {
        {'.', "12.5", "12"},
        {'.', "125", "125"},
        {'.', ".5", ""},
        {'.', "", ""},
        {'(', "Полив (зона 1)", "Полив "},
        {'(', "a(b(c", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBefore(QLatin1Char(c.ch), QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.result))
            << c.text;
}

// ---- Folders and files ----

// Points the program folder somewhere for one test.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        // Ends with a slash, so the expected paths can be built by appending the folder name
        // directly.
        home = dir.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        qputenv("VIZIRAD_HOME", saved);
        // Tests of this fixture replace folder names in the shared message table, and these must
        // not reach later tests.
        ResetMessageTable();
    }
    QTemporaryDir dir;
    QByteArray saved;
    QString home;
};

TEST_F(ProgramFolder, DataFolderAndJournal)
{
    // The two functions differ only in the closing slash; callers that append a file name need the
    // first.
    EXPECT_EQ(DataFolderPath(), home + QStringLiteral("Данные/"));
    EXPECT_EQ(DataFolderPathNoSlash(), home + QStringLiteral("Данные"));
    // Year, month and day are padded with zeros to four, two and two digits, so names sort by
    // date. The year 987 below becomes 0987.
    EXPECT_EQ(JournalFileName(QDate(2024, 3, 7)),
              home + QStringLiteral("Журналы/Vizirad-2024-03-07.log"));
    EXPECT_EQ(JournalFileName(QDate(987, 12, 31)),
              home + QStringLiteral("Журналы/Vizirad-0987-12-31.log"));
    // Today by the clock: late on 7 March 2024.
    FixedClock clock(EncodeDateTime(2024, 3, 7, 23, 59, 59));
    ScopedClock scope(clock);
    // Without an argument the date comes from the installed clock. One second before midnight, a
    // time rounded up would give the next day's file.
    EXPECT_EQ(JournalFileName(), home + QStringLiteral("Журналы/Vizirad-2024-03-07.log"));
}

TEST_F(ProgramFolder, TranslatedFolderNames)
{
    struct Case {
        const char* translation;
        const char* folder;
    };
    // A translation is taken only if it is a plain folder name. An empty text, "..", or one with
    // either kind of slash falls back to the built-in name, so a translation cannot move the
    // folder elsewhere.
    const Case cases[] = {
        {"Data", "Data"},
        {"Мои данные", "Мои данные"},
        {"..", "Данные"},
        {"../../etc", "Данные"},
        {"a/b", "Данные"},
        {"a\\b", "Данные"},
        {"", "Данные"},
    };
    for (const Case& c : cases) {
        SetMsg(0, QString::fromUtf8(c.translation));
        EXPECT_EQ(DataFolderPath(), home + QString::fromUtf8(c.folder) + QLatin1Char('/'))
            << c.translation;
    }
    // Message 4 names the journal folder and message 0 the data folder. Message 0 is still empty
    // from the last case and has no effect here.
    SetMsg(4, QStringLiteral("Logs"));
    EXPECT_EQ(JournalFileName(QDate(2024, 3, 7)), home + QStringLiteral("Logs/Vizirad-2024-03-07.log"));
}

// ---- Computer name ----

TEST(ComputerName, FitsTheMonitorName)
{
    const QString name = ComputerNameText();
    EXPECT_LE(name.size(), 15);
    // Both sides read the host name of the machine running the test, so no fixed name is needed. A
    // name longer than 15 characters is cut at the end and a shorter one stays whole.
    EXPECT_EQ(name, QSysInfo::machineHostName().left(15));
}

// ---- Wait cursor ----

TEST(WaitCursor, OneEndWaitRestores)
{
    // Qt keeps override cursors on a stack. One left by an earlier test would still be there after
    // EndWait, so the test stops at once in that case.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    BeginWait();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A second BeginWait must not call for a second EndWait: waits do not nest, and the first
    // EndWait ends them all. One more EndWait with nothing to restore must do no harm.
    BeginWait();
    EndWait();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EndWait();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- Documents and programs ----

// Catches the desktop's "open this file" so no outside program starts.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as the text "open". It must therefore stay a
    // slot with this name and a QUrl parameter, and the class needs its moc output, included at
    // the end.
    void open(const QUrl& url) { opened.append(url); }
};

TEST(Documents, OpenExistingFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Справка климата.pdf"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    EXPECT_TRUE(OpenDocument(name));
    // The handler is registered for the whole process, while the recorder is a local of this test,
    // so it is removed before the checks.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.opened.size(), 1);
    // The name has a space and Cyrillic letters; it must come back unchanged from its trip through
    // a URL.
    EXPECT_EQ(recorder.opened.first().toLocalFile(), name);
}

TEST(Documents, MissingFileIsReported)
{
    // The warning goes through the services, which in the program show it
    // without stopping anything; no box of its own waits for an answer.
    RecordingServices services;
    ScopedServices installed(services);
    bool modal = false;
    // If OpenDocument showed a modal box, its event loop would fire this timer, which notes the
    // box and closes it. Otherwise the test would hang there waiting for an answer.
    QTimer::singleShot(0, [&modal] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            modal = true;
            w->close();
        }
    });
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    EXPECT_FALSE(OpenDocument(QStringLiteral("/no/such/Climate.hlp")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // With no box shown the timer is still pending. It is run here, while the modal flag it refers
    // to still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(modal);
    EXPECT_EQ(services.warnings, QStringList{QStringLiteral("Не найден файл /no/such/Climate.hlp")});
    EXPECT_TRUE(recorder.opened.isEmpty());
}

// The script renames its output into place, so a file that exists is whole.
QByteArray waitForFile(const QString& name)
{
    QFile f(name);
    // Waits up to about 10 seconds, 1000 steps of 10 ms. If the file never appears, opening it
    // fails and the empty result makes the caller's comparison fail instead of blocking.
    for (int i = 0; i < 1000 && !f.exists(); ++i)
        QThread::msleep(10);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

TEST(Documents, RunPassesArgumentsWithoutShell)
{
    QTemporaryDir dir;
    // The space in the program's own name is part of the test: started through a command line, it
    // would be split in two.
    const QString script = dir.filePath(QStringLiteral("Parlex 857"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString work = dir.filePath(QStringLiteral("work dir"));
    ASSERT_TRUE(QDir().mkpath(work));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes the working folder, then each argument in brackets on its own line. The brackets
        // show the limits: "a b" split by a shell would appear as [a] and [b].
        f.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.tmp\"\n"
                "mv \"$0.tmp\" \"" + out.toUtf8() + "\"\n");
        // A newly written file is not executable, and without this bit the script could not be
        // started directly.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    // Texts a shell would expand, split or run.
    const QStringList args = {QStringLiteral("/home/op/Vizirad.lng"), QStringLiteral("a b"),
                              QStringLiteral("$(touch pwned); `id` *"),
                              QStringLiteral("\"quoted\"")};
    ASSERT_TRUE(RunDocument(script, args, work));
    const QByteArray got = waitForFile(out);
    // The expected folder has its symbolic links resolved, as the temporary folder may be reached
    // through one and pwd may print the real path.
    EXPECT_EQ(got, (QDir(work).canonicalPath() + QStringLiteral("\n[/home/op/Vizirad.lng]\n[a b]\n"
                                                                "[$(touch pwned); `id` *]\n"
                                                                "[\"quoted\"]\n"))
                       .toUtf8());
    // Had a shell expanded $(touch pwned), the file would have appeared in the working folder.
    EXPECT_FALSE(QFile::exists(QDir(work).filePath(QStringLiteral("pwned"))));
}

TEST(Documents, RunMissingProgramFails)
{
    // A program that cannot be started has to be reported through the return value, so the caller
    // can react.
    EXPECT_FALSE(RunDocument(QStringLiteral("/no/such/Vizirad"), {QStringLiteral("x")}));
}

} // namespace
} // namespace vz

#include "test_helpers.moc"
