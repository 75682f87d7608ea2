// The masks of the program's file filters as the open-file dialog applies
// them: only "*" and "?" are wildcards.
#include "vizirad/core/file_dialog.h"

#include <gtest/gtest.h>

#include <QRegularExpressionMatch>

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
        EXPECT_EQ(MaskPattern(QString::fromUtf8(c.mask)).match(QString::fromUtf8(c.name)).hasMatch(), c.match)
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
        const QRegularExpressionMatch m = MaskPattern(QString::fromUtf8(c.mask)).match(c.name);
        EXPECT_EQ(m.hasMatch(), c.match) << c.mask << " ~ " << c.name.size() << " characters";
    }
}

} // namespace
} // namespace vz
