// The about box: the version block read from a program file, the labels
// with and without one, and the box hiding on OK.
#include "vizirad/main/about_box.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Returns the full path of a file in the temporary folder. The QFile closes when it goes out
    // of scope, so the bytes are on disk before the caller hands the path to a reader.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(AboutTest, TheRunningProgramCarriesItsVersion)
{
    const auto info = ReadVersionInfo(QCoreApplication::applicationFilePath());
    // An assertion, not an expectation, because the next lines dereference the optional.
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->fileDescription.isEmpty());
    EXPECT_FALSE(info->fileVersion.isEmpty());
}

// One entry of a version block, NUL ended.
QByteArray Entry(const char* table, const QString& key, const QString& value)
{
    // Entry("040904E4", "FileVersion", "1.2") gives StringFileInfo\040904E4\FileVersion=1.2 and
    // then one NUL.
    return QByteArray("StringFileInfo\\") + table + "\\" + key.toUtf8() + "=" + value.toUtf8()
           + QByteArray(1, '\0');
}
// Placed straight after an entry's own NUL, it makes two NULs in a row, which ends the block.
const QByteArray kEnd(1, '\0');

TEST_F(AboutTest, BlocksReadFromFiles)
{
    const QByteArray m = VersionBlockMarker();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool found;
        QString desc;
        QString version;
    };
    // Only "whole" has the marker, entries of table 040904E4 and the closing NUL together, and the
    // bytes around its block must not disturb it. "other table" is well formed but under 041904E3,
    // and "cut short" stops before any NUL; both must give no result instead of a partial one.
    const Case cases[] = {
        {"none", QByteArray(4096, 'x'), false, {}, {}},
        {"empty", QByteArray(), false, {}, {}},
        {"whole",
         "junk" + m + Entry("040904E4", "FileDescription", "Монитор")
             + Entry("040904E4", "FileVersion", "2.3.4.5") + kEnd + "tail",
         true, "Монитор", "2.3.4.5"},
        {"other table", m + Entry("041904E3", "FileVersion", "9") + kEnd, false, {}, {}},
        {"cut short", m + QByteArray("StringFileInfo\\040904E4\\FileVersion=7"), false, {}, {}},
        {"marker only", m, false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto info = ReadVersionInfo(Write(c.name, c.bytes));
        EXPECT_EQ(info.has_value(), c.found) << c.name;
        // Needs both, so that a wrongly found or wrongly missing block fails on the expectation
        // above and does not dereference an empty optional.
        if (info && c.found) {
            EXPECT_EQ(info->fileDescription, c.desc) << c.name;
            EXPECT_EQ(info->fileVersion, c.version) << c.name;
        }
    }
    EXPECT_FALSE(ReadVersionInfo(dir.filePath("missing")).has_value());
}

TEST_F(AboutTest, NoVersionBlockStillShowsTheDate)
{
    const QString file = Write("plain", "no block here");
    // The starting text "kept" shows that the description label is left untouched when there is no
    // block, while the version label is overwritten.
    QLabel desc("kept"), ver, dt;
    FillVersionLabels(file, desc, ver, dt);
    EXPECT_EQ(ver.text(), "No version information found");
    EXPECT_EQ(desc.text(), "kept");
    EXPECT_FALSE(dt.text().isEmpty());
    // Only the year of the file's modification time is looked for, which leaves the format of the
    // date open.
    EXPECT_TRUE(dt.text().contains(QString::number(QFileInfo(file).lastModified().date().year())));
}

TEST_F(AboutTest, VersionLabelsFromTheBlock)
{
    const QString file =
        Write("prog", VersionBlockMarker() + Entry("040904E4", "FileDescription", "D")
                          + Entry("040904E4", "FileVersion", "1.2") + kEnd);
    QLabel desc("kept"), ver, dt;
    FillVersionLabels(file, desc, ver, dt);
    EXPECT_EQ(desc.text(), "D");
    EXPECT_EQ(ver.text(), " Version  1.2");
}

TEST_F(AboutTest, ShowAndHide)
{
    TFAbout box(Write("p", "x"));
    EXPECT_EQ(box.windowTitle(), "Монитор");
    EXPECT_EQ(box.VerLab().text(), "No version information found");
    EXPECT_EQ(box.SiteLab().text(), kSiteAddress) << "the splash shows the address too";
    box.ShowAbout();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.SiteLab().text(), kSiteAddress);
    // click() runs the button's handler before it returns, so the box is already hidden at the
    // next line.
    box.BOK().click();
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutTest, MenuCommandMakesTheBoxOnce)
{
    TFAbout& first = ShowAboutBox();
    EXPECT_TRUE(first.isVisible());
    first.hide();
    // Hiding does not destroy the box: the second call must give the same object.
    EXPECT_EQ(&ShowAboutBox(), &first);
    delete &first;
    // After the delete the call has to build a new box and not return the old address. The two
    // addresses are not compared, since the allocator may reuse the memory.
    TFAbout& again = ShowAboutBox();
    EXPECT_TRUE(again.isVisible());
    delete &again;
}

} // namespace
} // namespace vz
