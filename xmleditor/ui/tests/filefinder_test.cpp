/*
 * Exercises a file search that walks a folder tree on a worker thread and reports through
 * callbacks, then checks how sizes and encodings are shown in the results. The fixture builds a
 * small tree in a temporary folder, and its callbacks append to two shared lists, one of found
 * paths and one of search events. Tests set the path, masks and types first, start the search,
 * then pump the Qt event loop until "finished" is recorded. The later tests interrupt a search and
 * check that the stop takes effect before the call returns.
 */
#include "xmleditor/ui/edsettings.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_filefinder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vz::qxed {
namespace {

// Creates an empty file. The ASSERT inside returns only from this helper, so after a failed open
// the calling test is marked failed but keeps running.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Pumps the event loop on the test's own thread, because worker reports are delivered there. A
// search that never finishes gives false after 20 seconds instead of hanging the run.
bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer limit(20000);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more so that a condition met during the very last pump still counts as success.
    return done();
}

TEST(FileFinder, MasksAreSplitOnceEach)
{
    // Masks are trimmed, the empty one between ";;" is dropped, and "*.XML" repeats "*.xml"
    // because case is ignored; the first spelling is kept.
    EXPECT_EQ(TEFileFinder::SplitMasks(QStringLiteral("*.xml; *.XML;; *.xsl ")),
              (QStringList{"*.xml", "*.xsl"}));
    // With nothing left after trimming, the list falls back to one mask instead of being empty.
    EXPECT_EQ(TEFileFinder::SplitMasks(QStringLiteral(" ; ")), QStringList{"*.*"});
}

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ends in a slash so that names can be appended directly and compared as whole strings
        // with the reported paths.
        root = QDir(dir.path()).absolutePath() + u'/';
        Touch(root + "a.xml");
        Touch(root + "b.XSL");
        Touch(root + "c.txt");
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub/deeper")));
        // The recursive searches for "*.xml" do not expect f.xml from here, so a hidden folder
        // must not be entered.
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral(".hidden")));
        Touch(root + "sub/d.xml");
        Touch(root + "sub/deeper/e.xml");
        Touch(root + ".hidden/f.xml");
        finder.SetTypes(kAllFileTypes);   // as the editor's find in files
        finder.OnFileFound = [this](const FoundFile& f) { found.append(f.file); };
        finder.OnSearchStarting = [this] { events.append(QStringLiteral("starting")); };
        finder.OnSearchStarted = [this] { events.append(QStringLiteral("started")); };
        finder.OnSearchFinished = [this] { events.append(QStringLiteral("finished")); };
    }

    // Returns as soon as "finished" is in the event list. A test that searches twice must clear
    // the list in between, or the second call returns at once on the old entry.
    bool Run()
    {
        finder.Search();
        return WaitFor([this] { return events.contains(QStringLiteral("finished")); });
    }

    // Declared first and so destroyed last: the folder is removed from disk only after the finder
    // is gone.
    QTemporaryDir dir;
    QString root;
    TEFileFinder finder;
    QStringList found;
    QStringList events;
};

TEST_F(FinderTest, FindsByMaskRecursively)
{
    finder.SetPath(root);
    finder.SetMasks(QStringLiteral("*.xml;*.xsl"));
    finder.SetRecursive(true);
    ASSERT_TRUE(Run());
    // Sorted so that the check does not depend on the order in which the folders are read.
    found.sort();
    EXPECT_EQ(found, (QStringList{root + "a.xml", root + "b.XSL", root + "sub/d.xml", root + "sub/deeper/e.xml"}));
    EXPECT_EQ(events, (QStringList{"starting", "started", "finished"}));
    EXPECT_FALSE(finder.Searching());
}

// Many "*" in a row match what one does, on long names too.
TEST_F(FinderTest, MasksWithManyStarsInARowFind)
{
    const QString longName = QString(200, u'x') + QStringLiteral("y.xml");
    Touch(root + longName);
    for (const char* mask : {"****.xml", "x*****y.xml", "**********"}) {
        SCOPED_TRACE(mask);
        found.clear();
        events.clear();
        finder.SetPath(root);
        finder.SetMasks(QString::fromLatin1(mask));
        finder.SetRecursive(false);
        ASSERT_TRUE(Run());
        EXPECT_TRUE(found.contains(root + longName)) << found.join(u' ').toStdString();
    }
    EXPECT_EQ(CollapseStars(QStringLiteral("a***b*c**")), QStringLiteral("a*b*c*"));
    // The text before "|" becomes the label and ";" becomes a space. The masks appear twice: in
    // square brackets for the reader, and in parentheses, where Qt looks for them.
    const QStringList qt = FilterToNameFilters(QStringLiteral("Odd|*.****x;a**b"));
    EXPECT_EQ(qt, QStringList{QStringLiteral("Odd [*.*x a*b] (*.*x a*b)")});
}

// Long masks of many groups find what they match and nothing else, as
// short ones do; "[" is a character of the name.
TEST_F(FinderTest, LongMasksFindWhatTheyMatch)
{
    const QString name = QString(40, u'a') + QStringLiteral(" Тек [1].xml");
    Touch(root + name);
    QString starQuestion, starA;
    for (int i = 0; i < 30; ++i) {
        starQuestion += QStringLiteral("*?");
        starA += QStringLiteral("*a");
    }
    // The name has 40 letters "a", so 30 groups of "*a" match and 60 do not. "[1]" must match
    // literally, and leaving out the brackets must fail.
    const struct {
        QString mask;
        bool finds;
    } cases[] = {
        {starQuestion + QStringLiteral("*.xml"), true},
        {starA + QStringLiteral("*.XML"), true},
        {starA + QStringLiteral("*Тек [1].xml"), true},
        {starA + QStringLiteral("*Тек 1.xml"), false},
        {starA + starA + QStringLiteral("*.xml"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        found.clear();
        events.clear();
        finder.SetPath(root);
        finder.SetMasks(c.mask);
        finder.SetRecursive(false);
        ASSERT_TRUE(Run());
        EXPECT_EQ(found.contains(root + name), c.finds) << found.join(u' ').toStdString();
    }
}

TEST_F(FinderTest, FoldersAreReportedAndCanBeSkipped)
{
    finder.SetPath(root);
    finder.SetRecursive(true);
    // Returning false keeps the search out of the folder's contents, yet the folder itself is
    // still reported, as "sub/.".
    finder.OnFolderEnter = [](const QString& folder) { return !folder.endsWith(QLatin1String("/sub/")); };
    ASSERT_TRUE(Run());
    EXPECT_TRUE(found.contains(root + "sub/."));
    EXPECT_FALSE(found.contains(root + "sub/d.xml"));
    EXPECT_FALSE(found.contains(root + "sub/deeper/e.xml"));
    EXPECT_TRUE(found.contains(root + "c.txt"));
}

TEST_F(FinderTest, TypesDecideWhichEntriesCount)
{
    Touch(root + ".dotfile.xml");
    finder.SetPath(root);
    struct Case {
        uint16_t types;
        QStringList expected;
    };
    // Plain files count as eftArchive, so eftNormal alone finds nothing. Recursion stays at its
    // default here, and sub/d.xml fits the masks but is not expected, so that default must be off.
    const Case cases[] = {
        {eftNormal, {}},
        {uint16_t(eftArchive | eftNormal), {root + "a.xml", root + "c.txt"}},
        {uint16_t(eftArchive | eftHidden), {root + ".dotfile.xml", root + "a.xml", root + "c.txt"}},
        {uint16_t(eftArchive | eftDirectory), {root + "a.xml", root + "c.txt", root + "sub/."}},
        {eftDirectory, {root + "sub/."}},
    };
    for (const Case& c : cases) {
        finder.SetTypes(c.types);
        finder.SetMasks(QStringLiteral("*.xml;*.txt;sub"));
        found.clear();
        events.clear();
        ASSERT_TRUE(Run());
        found.sort();
        EXPECT_EQ(found, c.expected) << c.types;
    }
}

TEST_F(FinderTest, ExcludedKeptLeftAndChanged)
{
    int changes = 0;
    finder.OnSettingsChange = [&] { ++changes; };
    QStringList left;
    finder.OnFolderLeave = [&](const QString& folder) { left.append(folder); };
    finder.SetPath(root);
    finder.SetRecursive(true);
    finder.SetMasks(QStringLiteral("*.xml"));
    // An exclusion may be a bare name, which applies in a subfolder too, or a full path. Of the
    // three "*.xml" files only e.xml is left.
    finder.SetExcludedFiles({QStringLiteral("d.xml"), root + "a.xml"});
    // One change for each of the four setters above; SetTypes ran in SetUp, before the counter was
    // attached.
    EXPECT_EQ(changes, 4);
    finder.SetRecursive(true);   // the same value: no change
    EXPECT_EQ(changes, 4);
    finder.SetKeepResults(true);
    finder.OnFileFound = nullptr;
    ASSERT_TRUE(Run());
    EXPECT_EQ(finder.Results(), QStringList{root + "sub/deeper/e.xml"});
    // A folder is left after its subfolders.
    EXPECT_EQ(left, (QStringList{root + "sub/deeper/", root + "sub/", root}));

    // Examined on the worker thread: a file can be dropped there.
    finder.SetExcludedFiles({});
    finder.OnExamine = [](FoundFile& f) {
        f.examined = 7;
        return !f.file.endsWith(QLatin1String("e.xml"));
    };
    QList<int> examined;
    finder.OnFileFound = [&](const FoundFile& f) { examined.append(f.examined); };
    events.clear();
    ASSERT_TRUE(Run());
    // a.xml and d.xml remain. Three would mean that the kept result of the first run had not been
    // cleared.
    EXPECT_EQ(finder.Results().size(), 2);
    EXPECT_EQ(examined, (QList<int>{7, 7}));
}

TEST_F(FinderTest, MissingFolderFinishesAtOnce)
{
    finder.SetPath(root + "nothing-here");
    finder.Search();
    // No events are pumped here, so both reports must come from inside Search itself, and
    // "started" is skipped.
    EXPECT_EQ(events, (QStringList{"starting", "finished"}));
}

TEST_F(FinderTest, ChangingMasksStopsTheSearch)
{
    for (int i = 0; i < 200; ++i)
        Touch(root + QStringLiteral("many%1.xml").arg(i));
    finder.SetPath(root);
    finder.SetRecursive(true);
    finder.Search();
    finder.SetMasks(QStringLiteral("*.txt"));
    EXPECT_FALSE(finder.Searching());
    for (int i = 0; i < 20; ++i)   // late events of the stopped worker drain
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The stop already reported "finished" once; whatever the old worker had queued must not add a
    // second.
    EXPECT_EQ(events.count(QStringLiteral("finished")), 1);
}

// Stop while the worker reads one large file, as the editor's find in files
// reads it: the worker gives up at its next check, not at the file's end.
TEST_F(FinderTest, StopAnswersWhileOneLargeFileIsRead)
{
    const QString big = root + "big.txt";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file fills it with zeros, so "needle" is never found and only a stop can end
        // the reading early.
        ASSERT_TRUE(f.resize(qint64(200) * 1024 * 1024));
    }
    finder.SetPath(root);
    finder.SetMasks(QStringLiteral("big.txt"));
    // Atomic because the worker writes them while the test thread reads. The -1 stays until the
    // reading has returned.
    std::atomic<int> checks{0};
    std::atomic<int> checksAfterStop{-1};
    finder.OnExamine = [&](FoundFile& f) {
        const std::function<bool()> stopped = [&] {
            // The first check waits for the stop, so that the file is
            // certainly being read when it comes.
            if (checks++ == 0)
                while (!f.stopped())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return f.stopped();
        };
        const bool found = FileContainsText(f.file, QStringLiteral("needle"), true, stopped).found;
        checksAfterStop = checks.load();
        return found;
    };
    finder.Search();
    ASSERT_TRUE(WaitFor([&] { return checks.load() > 0; }));
    finder.Stop();
    EXPECT_FALSE(finder.Searching());
    // Read straight after Stop, so Stop must wait for the worker to leave OnExamine. A count of 1
    // means that the check which saw the stop was the last; reading one more block would make it
    // 2.
    EXPECT_EQ(checksAfterStop.load(), 1) << "read on after the stop";
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(events.count(QStringLiteral("finished")), 1);
}

} // namespace
} // namespace vz::qxed

#include "xmleditor/ui/ui_searchresults.h"

namespace vz::qxed {
namespace {

TEST(SearchResults, SizeColumn)
{
    // Sizes below 1024 are shown as plain numbers. Exact halves round to the even number: 2560 is
    // 2.5 and gives 2, 3584 is 3.5 and gives 4, while 2600 is just over 2.5 and gives 3.
    const std::pair<qint64, const char*> cases[] = {
        {1000, "1000"}, {1023, "1023"}, {1024, "1 KB"}, {1536, "2 KB"}, {2560, "2 KB"}, {3584, "4 KB"}, {2600, "3 KB"}};
    for (const auto& [size, text] : cases)
        EXPECT_EQ(SizeText(size), QString::fromLatin1(text)) << size;
    EXPECT_EQ(EncodingDisplayName(2), QStringLiteral("Utf-8"));
    EXPECT_EQ(EncodingDisplayName(9), QStringLiteral("Ansi"));
}

} // namespace
} // namespace vz::qxed
