// The masks of the program's file filters as the open-file dialog applies
// them: only "*" and "?" are wildcards.
#include "vizirad/core/file_dialog.h"
#include "vizirad/core/tests/file_dialog_listing.h"

#include "platform/paths/paths.h"
#include "testsupport/test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace vz {
namespace {

TEST(FileMasks, OnlyStarAndQuestionMarkAreWildcards)
{
    const struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*Sim*Тек*.dcf", "Sim Тек за 12-12-26.dcf", true},
        {"*Sim*Тек*.dcf", "Sim Тек за 12-12-26.dcf.txt", false},
        {"*Sim*Тек*.dcf", "sim тек.DCF", true}, // case as Windows names files
        // Brackets are characters of the name, not a class.
        {"*Теплица [1]*Тек*.dcf", "Теплица [1] Тек за 12-12-26.dcf", true},
        {"*Теплица [1]*Тек*.dcf", "Теплица 1 Тек за 12-12-26.dcf", false},
        {"*[Mon]Sim*.dcf", "[Mon]Sim Тек.dcf", true},
        {"*[Mon]Sim*.dcf", "MSim Тек.dcf", false},
        {"*a{2}b*", "a{2}b", true},
        {"*a+b(c)*", "xa+b(c)", true},
        {"*a\\b*", "a\\b", true},
        {"?.dcf", "1.dcf", true},
        {"?.dcf", "12.dcf", false},
        {"*.*", "без точки", true},
        {"*.*", ".Sim Тек.dcf", true},
        {"*.Sim*", ".Sim Тек.dcf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskMatches(QString::fromUtf8(c.mask), QString::fromUtf8(c.name)), c.match)
            << c.mask << " ~ " << c.name;
}

// A run of stars is one star: a long name is listed (or not) as with one,
// however many stars stand side by side.
TEST(FileMasks, ARunOfStarsMatchesLongNamesAsOneStarDoes)
{
    const QString longName = QString(240, QChar(0x0422)) + QStringLiteral(" Sim.dcf");
    const QString longOther = QString(240, QChar(0x0422)) + QStringLiteral(" Sim.dcx");
    // Parts between the runs: each run of four would try every way of
    // sharing its part, past what the matcher takes.
    const QString parted = QStringLiteral("a") + QString(80, u'x') + QStringLiteral("b") + QString(80, QChar(0x0422))
                           + QStringLiteral("c") + QString(80, u'z') + QStringLiteral(".dcf");
    const struct {
        const char* mask;
        QString name;
        bool match;
    } cases[] = {
        {"*.dcf", longName, true},
        {"****.dcf", longName, true},
        {"********Sim*.dcf", longName, true},
        {"*****S*****i*****m*****.dcf", longName, true},
        {"*****S*****i*****m*****.dcf", longOther, false},
        {"*a*b*c*.dcf", parted, true},
        {"****a****b****c****.dcf", parted, true},
        {"****a****b****c****.dcf", parted + QStringLiteral("x"), false},
        {"**?**.dcf", QStringLiteral("x.dcf"), true},
        {"**?**.dcf", QStringLiteral(".dcf"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskMatches(QString::fromUtf8(c.mask), c.name), c.match) << c.mask << " ~ " << c.name.size() << " characters";
    }
}

// The dialog lists the names its masks match, long masks included: a mask
// of many "*?" or "*a" groups lists a name as a short one does.
TEST(FileMasks, TheDialogListsWhatALongMaskMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString matching = QString(40, u'a') + QStringLiteral(" Тек.dcf");
    const QString other = QString(40, u'a') + QStringLiteral(" Тек.txt");
    for (const QString& name : {matching, other}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("6 %");
    }
    QString groups;
    for (int i = 0; i < 30; ++i)
        groups += QStringLiteral("*?");
    const struct {
        QString mask;
        QStringList listed;
    } cases[] = {
        {groups + QStringLiteral("*.dcf"), {matching}},
        {QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*"), {matching, other}},
        {groups + QStringLiteral("*.xml"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        MaskedFileDialog dialog(nullptr, dir.path(), QStringLiteral("Архивы (") + c.mask + QStringLiteral(")|") + c.mask);
        EXPECT_EQ(dialog.Masks(), QStringList{c.mask});
        // The file model reads the folder in its own thread: both files
        // are known once the unfiltered model holds them.
        const std::optional<QStringList> listed = testing::ListedNames(dialog, dir.path(), 2);
        ASSERT_TRUE(listed);
        EXPECT_EQ(*listed, c.listed);
    }
}

} // namespace
} // namespace vz
