// The web client, translation editor and video program starts, and the
// network-management drop folder.
#include "vizirad/main/companions.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tests/test_archive_support.h"

#include <gtest/gtest.h>

namespace vz::testing {
namespace {

// Checks how companion programs are started, raised and closed, and how files dropped into the
// change folder reach a block. The program tests pass a recording starter to the functions, so
// each decision can be read from its lists of started, raised and closed names. The folder tests
// write real files, scan the folder with a lookup for open controllers, and then check the block's
// image, the recorded requests and whether the file is still there.
const TDateTime kDay = EncodeDateTime(2023, 5, 4, 10, 30, 0);

// Windows that exist and what was started or asked, recorded.
class FakeStarter : public CompanionStarter {
public:
    // What exists is split from what was asked: classes and captions are the windows the fake
    // reports, while the lists below only record calls.
    QStringList classes, captions;
    bool startWorks = true;
    QStringList started, closed, raised;
    std::vector<QStringList> arguments;

    bool WindowExists(const QString& c) override { return classes.contains(c); }
    bool CaptionExists(const QString& c) override { return captions.contains(c); }
    bool BringToFront(const QString& c) override
    {
        if (!classes.contains(c))
            return false;
        raised << c;
        return true;
    }
    // The request is recorded even if no such window exists, so an empty closed list proves that
    // nobody asked. The result tells whether a caption was really removed.
    bool PostClose(const QString& c) override
    {
        closed << c;
        return captions.removeAll(c) > 0;
    }
    bool Start(const QString& program, const QStringList& args) override
    {
        // Recorded before the outcome is known, so failed attempts count too. Only a successful
        // Quorrel start adds a caption, which lets the next call find the client running.
        started << program;
        arguments.push_back(args);
        if (startWorks && program == "Quorrel.exe")
            captions << "Quorrel";
        return startWorks;
    }
};

// The client is wanted while either switch is on and is closed only when both are off. running is
// carried from call to call, and the returned text follows it: message 488 when on, 487 when off.
TEST(Uploader, FollowsTheTwoServerSwitches)
{
    FakeStarter s;
    bool running = false;
    EXPECT_EQ(UpdateUploader(s, false, true, running), Msg(488));
    EXPECT_TRUE(running);
    EXPECT_EQ(s.started, QStringList{"Quorrel.exe"});

    // Switching the other item on while it runs starts no second client.
    EXPECT_EQ(UpdateUploader(s, true, true, running), Msg(488));
    EXPECT_EQ(s.started.size(), 1);

    EXPECT_EQ(UpdateUploader(s, false, false, running), Msg(487));
    EXPECT_FALSE(running);
    EXPECT_EQ(s.closed, QStringList{"Quorrel"});
}

TEST(Uploader, ClientAlreadyRunningIsTakenAndFailedStartIsOff)
{
    FakeStarter s;
    s.captions << "Quorrel";
    bool running = false;
    // The window is there already, so the client is adopted: running turns true without a start.
    UpdateUploader(s, true, false, running);
    EXPECT_TRUE(running);
    EXPECT_TRUE(s.started.isEmpty());

    FakeStarter failing;
    failing.startWorks = false;
    running = false;
    EXPECT_EQ(UpdateUploader(failing, true, false, running), Msg(487));
    EXPECT_FALSE(running);
    // Nothing runs: nothing is asked to close.
    UpdateUploader(failing, false, false, running);
    EXPECT_TRUE(failing.closed.isEmpty());
}

TEST(Companions, TranslatorIsRaisedOrStartedOnTheLanguageFile)
{
    FakeStarter s;
    EXPECT_EQ(OpenTranslator(s, "/opt/vz/English.lng"), "");
    EXPECT_EQ(s.started, QStringList{"Parlex857.exe"});
    EXPECT_EQ(s.arguments.back(), QStringList{"/opt/vz/English.lng"});

    // The fake adds no window for this program, so the test puts one in by hand; the second call
    // then raises it instead of starting another copy. An empty result means success in both
    // cases.
    s.classes << "TTDirvane";
    EXPECT_EQ(OpenTranslator(s, "/opt/vz/English.lng"), "");
    EXPECT_EQ(s.started.size(), 1);
    EXPECT_EQ(s.raised, QStringList{"TTDirvane"});
}

TEST(Companions, TranslatorThatCannotStartNamesTheProgram)
{
    FakeStarter failing;
    failing.startWorks = false;
    // Only the program name is checked, which leaves the wording of the message free to change.
    const QString text = OpenTranslator(failing, "/opt/vz/English.lng");
    EXPECT_TRUE(text.contains("Parlex857.exe")) << text.toStdString();
}

TEST(Companions, VideoProgramGetsVizirads_Path)
{
    FakeStarter s;
    EXPECT_TRUE(StartVideo(s, "/opt/vz/Vizirad"));
    EXPECT_EQ(s.started, QStringList{"Pantrix.exe"});
    EXPECT_EQ(s.arguments.back(), QStringList{"/opt/vz/Vizirad"});
    s.startWorks = false;
    EXPECT_FALSE(StartVideo(s, "/opt/vz/Vizirad"));
}

class ChangeFolderTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        view.Alias = "Климат";
        change = DataFolderPath() + "Change";
        ASSERT_TRUE(QDir().mkpath(change));
        StandardBlocks();
        // Gives the settings block a known image from the day before, so a first byte of 1 later
        // means that no drop was applied.
        Put(*settings, {1, 2, 3, 4}, kDay - 1);
    }
    // Stands in for the list of open controllers. The name is compared on each call, so changing
    // view.Alias in the middle of a test changes which drops find an owner.
    TFController* Find(const QString& name) { return name == view.DisplayName() ? &view : nullptr; }
    // Returns the number of drops applied; blocks passed to the display callback are collected
    // only if the caller gives a list.
    int Scan(std::vector<TBlock*>* shown = nullptr)
    {
        return ScanChangeFolder(
            change, [this](const QString& n) { return Find(n); },
            [shown](TBlock& b) {
                if (shown)
                    shown->push_back(&b);
            });
    }
    QString change;
};

// A name counts as a drop only if ".B" is followed by digits up to the end, so "B12" gives index
// 12 while "Bx", "B" and "B1x" are left out. Whether the controller is open plays no part in the
// listing.
TEST_F(ChangeFolderTest, DropFilesAreListedByNameAndIndex)
{
    for (const char* name : {"Климат.B1", "Климат.B12", "Климат.Bx", "Климат.B", "Климат.B1x",
                             "Климат.txt", "Другой.B3"})
        ASSERT_TRUE(WriteAll(change + "/" + QString::fromUtf8(name), "x"));
    const std::vector<NetDrop> drops = ListNetDrops(change);
    QStringList seen;
    for (const NetDrop& d : drops)
        seen << d.name + "#" + QString::number(d.index);
    // Sorted so that the check doesn't depend on the order in which the folder is read.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"Другой#3", "Климат#1", "Климат#12"}));
    EXPECT_TRUE(ListNetDrops(change + "/none").empty());
}

// An applied drop has four effects: the new image, a display call, a recorded request for the
// block, and removal of the file, without which the next scan would apply it again.
TEST_F(ChangeFolderTest, DropForAnOpenControllerIsAppliedAndShown)
{
    ASSERT_TRUE(WriteAll(change + "/Климат.B1", QByteArray("\x0A\x0B\x0C\x0D", 4)));
    std::vector<TBlock*> shown;
    EXPECT_EQ(Scan(&shown), 1);
    EXPECT_EQ(settings->Image()[0], 0x0A);
    EXPECT_EQ(shown, std::vector<TBlock*>{settings});
    EXPECT_EQ(files.requests, std::vector<TBlock*>{settings});
    EXPECT_FALSE(QFileInfo::exists(change + "/Климат.B1"));
}

TEST_F(ChangeFolderTest, DropsOfOtherControllersAndBadNamesStayInPlace)
{
    ASSERT_TRUE(WriteAll(change + "/Другой.B1", QByteArray(4, 'x')));
    ASSERT_TRUE(WriteAll(change + "/Климат.Bab", QByteArray(4, 'x')));
    EXPECT_EQ(Scan(), 0);
    EXPECT_TRUE(QFileInfo::exists(change + "/Другой.B1"));
    EXPECT_TRUE(QFileInfo::exists(change + "/Климат.Bab"));
    EXPECT_TRUE(files.requests.empty());

    // Once that controller is open, the next scan applies the file.
    view.Alias = "Другой";
    // Overwrites the waiting file with a different byte, so the 'y' in the image must come from
    // this scan. The count is 1 because the badly named file is still passed over.
    ASSERT_TRUE(WriteAll(change + "/Другой.B1", QByteArray(4, 'y')));
    EXPECT_EQ(Scan(), 1);
    EXPECT_EQ(settings->Image()[0], 'y');
}

TEST_F(ChangeFolderTest, FailedDropIsAJournalLineOfTheView)
{
    // Three bytes where the block takes four: the drop is refused as a whole, so no part of it
    // reaches the image and no request is made.
    ASSERT_TRUE(WriteAll(change + "/Климат.B1", QByteArray(3, 'x'))); // wrong size
    EXPECT_EQ(Scan(), 0);
    EXPECT_TRUE(files.RedLines().contains("Климат.B1 - Error net receive"));
    EXPECT_EQ(settings->Image()[0], 1) << "the image is kept";
    EXPECT_TRUE(files.requests.empty());
}

// The folder may vanish between scans; that counts as nothing to apply, not as an error.
TEST_F(ChangeFolderTest, MissingFolderIsNoScan)
{
    ASSERT_TRUE(QDir(change).removeRecursively());
    EXPECT_EQ(Scan(), 0);
}

} // namespace
} // namespace vz::testing
