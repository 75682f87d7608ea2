// The strategy-name list of the PC-hosted controller's strategy file.
#include "vizirad/core/strategy_names.h"

#include "platform/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vz {
namespace {

// Checks how strategy names are read from Strategy.xml in the current folder. The loaded document,
// names, error and file path are state of the whole process, so the fixture resets them before and
// after each test and points the process at two temporary folders. A test writes the file first,
// then calls LoadStrategyFile, and only then asks for names or errors.
class StrategyFileTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QByteArray savedHome;
    QString savedCurrent;

    // The strategy file lives in the current folder; the program folder is
    // another one.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && programFolder.isValid());
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", programFolder.path().toUtf8());
        savedCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(home.path()));
        ResetStrategyFile();
    }
    void TearDown() override
    {
        ResetStrategyFile();
        // Leave the temporary folder before the fixture's members are destroyed, since
        // QTemporaryDir then deletes it and some systems refuse to remove a current folder.
        QDir::setCurrent(savedCurrent);
        // An unset variable and an empty one both read as an empty array; either way it is removed
        // here.
        if (savedHome.isEmpty())
            qunsetenv("VIZIRAD_HOME");
        else
            qputenv("VIZIRAD_HOME", savedHome);
    }

    QString FileName() const { return home.filePath("Strategy.xml"); }

    QTemporaryDir programFolder;

    // Opening with WriteOnly truncates, so each call replaces the whole file, and the QFile
    // destructor flushes it before the loader reads. A failed ASSERT leaves only this helper, not
    // the calling test.
    void Write(const QByteArray& bytes) const
    {
        QFile f(FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray Read() const
    {
        QFile f(FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(StrategyFileTest, TheFileIsTheCurrentFoldersAndStaysSoForTheRun)
{
    QFile other(programFolder.filePath("Strategy.xml"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<Climate_Strategy><Program/></Climate_Strategy>");
    // Closed by hand because the object lives until the end of the test and its bytes might still
    // be buffered during the load.
    other.close();
    Write("<Climate_Strategy><Current/></Climate_Strategy>");
    ASSERT_TRUE(LoadStrategyFile());
    EXPECT_EQ(*StrategyNames(), QStringList({"Current"}));
    // A later change of folder does not move the file a save writes.
    ASSERT_TRUE(QDir::setCurrent(programFolder.path()));
    EXPECT_EQ(StrategyFileName(), FileName());
}

TEST_F(StrategyFileTest, NoListBeforeTheFirstLoad)
{
    // Null means that nothing has been loaded yet; after a load, even a failed one, the list
    // exists and may be empty.
    EXPECT_EQ(StrategyNames(), nullptr);
}

TEST_F(StrategyFileTest, MissingFileGivesEmptyDocumentAndWritesNothing)
{
    // A missing file counts as success: the document gets a bare root element in memory, with no
    // error and no file created.
    EXPECT_TRUE(LoadStrategyFile());
    ASSERT_NE(StrategyNames(), nullptr);
    EXPECT_TRUE(StrategyNames()->isEmpty());
    EXPECT_EQ(StrategyDoc().documentElement().tagName(), "Climate_Strategy");
    EXPECT_TRUE(StrategyLoadError().isEmpty());
    EXPECT_FALSE(QFile::exists(FileName()));
}

TEST_F(StrategyFileTest, NamesAreTheRootsChildrenInOrder)
{
    // The bytes must be in the encoding that the declaration names, or the Cyrillic tags would not
    // parse back to the same names.
    Write(ToCp1251(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                   u"<Climate_Strategy>\n"
                   u"  <Лето><Priority T=\"50\" RH=\"50\"/></Лето>\n"
                   u"  <!-- a comment is not a strategy -->\n"
                   u"  <Зима_ночью/>\n"
                   u"  <Spring/>\n"
                   u"</Climate_Strategy>\n"));
    EXPECT_TRUE(LoadStrategyFile());
    ASSERT_NE(StrategyNames(), nullptr);
    // Only direct child elements count, so neither the nested Priority nor the comment appears.
    EXPECT_EQ(*StrategyNames(), (QStringList{"Лето", "Зима_ночью", "Spring"}));
    EXPECT_FALSE(StrategyDoc().documentElement().firstChildElement("Лето").isNull());
}

TEST_F(StrategyFileTest, FileIsReadOncePerRun)
{
    Write("<Climate_Strategy><A/></Climate_Strategy>");
    ASSERT_TRUE(LoadStrategyFile());
    Write("<Climate_Strategy><A/><B/></Climate_Strategy>");
    EXPECT_TRUE(LoadStrategyFile());
    EXPECT_EQ(StrategyNames()->size(), 1);
    // The second load did not pick up B from the disk, so this call adds it to the list in memory
    // and it appears just once.
    AddStrategyName("B");
    EXPECT_EQ(*StrategyNames(), (QStringList{"A", "B"}));
}

TEST_F(StrategyFileTest, DamagedFileIsReportedAndLeftAlone)
{
    // A mismatched tag, an unclosed root, plain text and an empty file. The last one fails, unlike
    // a file that does not exist.
    for (const QByteArray& damaged :
         {QByteArray("<Climate_Strategy><A></Climate_Strategy>"),
          QByteArray("<Climate_Strategy><A/>"), QByteArray("not xml at all"), QByteArray()}) {
        SCOPED_TRACE(damaged.constData());
        // Without this the result of the first damaged file would stand for the rest of the loop,
        // as a load is not repeated within a run.
        ResetStrategyFile();
        Write(damaged);
        EXPECT_FALSE(LoadStrategyFile());
        ASSERT_NE(StrategyNames(), nullptr);
        EXPECT_TRUE(StrategyNames()->isEmpty());
        EXPECT_TRUE(StrategyLoadError().contains("Strategy.xml")) << StrategyLoadError().toStdString();
        EXPECT_EQ(Read(), damaged);
        EXPECT_FALSE(LoadStrategyFile()); // stays inactive for the run
    }
}

} // namespace
} // namespace vz
