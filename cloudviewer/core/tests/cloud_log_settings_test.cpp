// The log pane model and the settings file "wqx.ini".
#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/cloud_settings.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;

// The clock stands still at 07:03, so the time in front of each line can be compared as plain
// text.
TEST(CloudLog, LineFormatAndLimit)
{
    FixedClock clock(EncodeDateTime(2015, 6, 20, 7, 3, 0));
    ScopedClock useClock(clock);
    CloudLog log;
    int changes = 0;
    log.SetOnChanged([&] { ++changes; });
    log.AddLog("", "Start host");
    log.AddLog("PreCloud", "two\r\nlines");
    ASSERT_EQ(log.Lines().size(), 2);
    // A line is the time, "-:", the tag, ":" and the text, so an empty tag leaves two colons side
    // by side.
    EXPECT_EQ(log.Lines()[0], "07:03-::Start host");
    // CR and LF each become one blank, hence the two blanks: an entry always stays on a single
    // line.
    EXPECT_EQ(log.Lines()[1], "07:03-:PreCloud:two  lines");
    EXPECT_EQ(changes, 2);

    log.Clear();
    for (int i = 1; i <= 60; ++i)
        log.AddLog("t", QString::number(i));
    // The log keeps one line more than kMaxLines. Of the entries 1 to 60 the last 51 remain, so
    // the first one left is 10.
    ASSERT_EQ(log.Lines().size(), CloudLog::kMaxLines + 1);
    EXPECT_EQ(log.Lines().first(), "07:03-:t:10");
    EXPECT_EQ(log.Lines().last(), "07:03-:t:60");
}

TEST(CloudSettings, DefaultsWithoutFile)
{
    QTemporaryDir dir;
    // Nothing has written the file, so each value read here is a default. The program folder ends
    // in a slash, and the cloud folder must still come out with a single one.
    const CloudSettings s = LoadCloudSettings(JoinPath(dir.path(), "wqx.ini"), "/opt/nimbra/");
    EXPECT_EQ(s.cloudDirectory, "/opt/nimbra/Cloud");
    EXPECT_EQ(s.ftpUser, "TestCloud");
    EXPECT_EQ(s.ftpPassword.size(), 2);
    EXPECT_TRUE(s.ftpHost.isEmpty());
    EXPECT_EQ(s.height, 900);
    EXPECT_EQ(s.width, 1276);
    EXPECT_EQ(s.top, 40);
    EXPECT_EQ(s.left, 2);
    EXPECT_FALSE(s.maximized);
    EXPECT_EQ(s.signalGridColor, 0);
    for (int w : s.signalColumnWidths)
        EXPECT_EQ(w, 0);
}

TEST(CloudSettings, RoundTripCutsLoginTextsAndKeepsOtherKeys)
{
    QTemporaryDir dir;
    const QString file = JoinPath(dir.path(), "wqx.ini");
    // Column keys count from 1 while signalColumnWidths counts from 0: Col6 is read into index 5
    // and Col7 into index 6.
    ASSERT_TRUE(IniFile::WriteValue(file, "SignalGrid", "Col6", "0"));
    ASSERT_TRUE(IniFile::WriteValue(file, "SignalGrid", "Col7", "88"));
    ASSERT_TRUE(IniFile::WriteValue(file, "Other", "Key", "kept"));

    CloudSettings s = LoadCloudSettings(file, "/p");
    EXPECT_EQ(s.signalColumnWidths[5], 0);
    EXPECT_EQ(s.signalColumnWidths[6], 88);
    // SetLogin itself cuts the text, before any save: of 70 characters 60 remain.
    s.SetLogin(QString(70, 'u'), "secret", "ftp.example.test");
    EXPECT_EQ(s.ftpUser.size(), kMaxLoginText);
    s.cloudDirectory = u"/data/Облако"_qs;
    s.lastView = "v1";
    s.maximized = true;
    s.height = 700;
    s.signalGridColor = 0x00FF00;
    QString error;
    ASSERT_TRUE(SaveCloudSettings(file, s, &error)) << error.toStdString();

    const CloudSettings back = LoadCloudSettings(file, "/p");
    EXPECT_EQ(back.ftpUser, QString(60, 'u'));
    EXPECT_EQ(back.ftpPassword, "secret");
    EXPECT_EQ(back.ftpHost, "ftp.example.test");
    EXPECT_EQ(back.cloudDirectory, u"/data/Облако"_qs);
    EXPECT_EQ(back.lastView, "v1");
    EXPECT_TRUE(back.maximized);
    EXPECT_EQ(back.height, 700);
    EXPECT_EQ(back.signalGridColor, 0x00FF00);
    // The test never sets this width. It came from the first load and has to survive the save
    // unchanged.
    EXPECT_EQ(back.signalColumnWidths[6], 88);
    EXPECT_EQ(IniFile::ReadValue(file, "Other", "Key"), "kept");
    EXPECT_EQ(IniFile::ReadValue(file, "Common", "p"), "secret");
}

TEST(CloudSettings, PrepareCloudRootMakesTheFolderAndItsViews)
{
    QTemporaryDir dir;
    const QString root = JoinPath(dir.path(), "Cloud");
    ASSERT_TRUE(PrepareCloudRoot(root));
    EXPECT_TRUE(DirectoryExists(JoinPath(root, "NimbraViews")));
    EXPECT_TRUE(PrepareCloudRoot(root)); // again: nothing to do

    // One level only.
    QString error;
    // Neither "a" nor "a/b" exists, and missing parents are not made: the call fails and fills the
    // error text.
    EXPECT_FALSE(PrepareCloudRoot(JoinPath(dir.path(), "a/b/Cloud"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PrepareCloudRoot("", &error));
}
