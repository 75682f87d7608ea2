// The masks of the program's file filters as the open-file dialog applies
// them: only "*" and "?" are wildcards.
#include "vizirad/core/file_dialog.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vz
