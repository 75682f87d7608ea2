// The "#"-field rules of language values.
#include "translator/lng_text.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

// One row of the table: asking for field n of text must give field, while found tells whether that
// field is really there. Past the last field the last one still comes back, so the text alone
// cannot show that n was too large.
struct FieldCase {
    const char16_t* text;
    int n;
    const char16_t* field;
    bool found;
};

TEST(LngField, PicksFieldsAndReportsWhetherPresent)
{
    const FieldCase cases[] = {
        {u"a#b#c", 1, u"a", true},
        {u"a#b#c", 3, u"c", true},
        {u"a#b#c", 4, u"c", false},     // fewer fields: the last
        {u"a##c", 2, u"", true},        // an empty field counts
        {u"a#b#", 3, u"", true},        // so does one after a last "#"
        {u"a", 1, u"a", true},
        {u"a", 2, u"a", false},
        {u"", 1, u"", false},
        {u"a#b", 0, u"", false},
        {u"a#b", -1, u"", false},
        {u"#x", 1, u"", true},
        {u"#x", 2, u"x", true},
    };
    for (const FieldCase& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the check below.
        bool found = !c.found;
        EXPECT_EQ(LngField(QString::fromUtf16(c.text), c.n, &found), QString::fromUtf16(c.field))
            << QString::fromUtf16(c.text).toStdString() << " field " << c.n;
        EXPECT_EQ(found, c.found) << QString::fromUtf16(c.text).toStdString() << " field " << c.n;
    }
}

TEST(LngField, GetFieldTakesTheFirstFieldForZero)
{
    bool found = true;
    EXPECT_EQ(GetField(QStringLiteral("ab#cd"), 0, &found), QStringLiteral("ab"));
    // Field 0 gives the first field here, where LngField gives an empty text for it; neither
    // reports it as found.
    EXPECT_FALSE(found);
    EXPECT_EQ(GetField(QStringLiteral("ab#cd"), 2, &found), QStringLiteral("cd"));
    EXPECT_TRUE(found);
    EXPECT_EQ(GetField(QString(), 0, &found), QString());
    EXPECT_FALSE(found);
}

TEST(LngValue, SplitAndJoinFollowTheSaveRule)
{
    // Joining is no exact inverse of splitting: "##" splits into three empty cells, and those are
    // saved as an empty text.
    struct Case {
        const char16_t* stored;
        QStringList cells;
        const char16_t* saved;
    };
    const Case cases[] = {
        {u"a##c", {"a", "", "c"}, u"a##c"},
        {u"a#b#", {"a", "b", ""}, u"a#b"},       // empty cells at the end add nothing
        {u"#b", {"", "b"}, u"#b"},
        {u"", {}, u""},                           // no cells at all
        {u"Тревога#Alarm#Alarme", {QStringLiteral("Тревога"), "Alarm", "Alarme"}, u"Тревога#Alarm#Alarme"},
        {u"##", {"", "", ""}, u""},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromUtf16(c.stored);
        EXPECT_EQ(SplitLngValue(stored), c.cells) << stored.toStdString();
        EXPECT_EQ(JoinLngValue(c.cells), QString::fromUtf16(c.saved)) << stored.toStdString();
    }
    // Skipped cells in the middle become one "#" each.
    EXPECT_EQ(JoinLngValue({"a", "", "", "d", ""}), QStringLiteral("a###d"));
}

TEST(LngText, ReplaceCharAndIniFold)
{
    EXPECT_EQ(ReplaceChar(QStringLiteral("a~b~"), u"~="), QStringLiteral("a=b="));
    EXPECT_EQ(ReplaceChar(QStringLiteral("x=1"), u"=~"), QStringLiteral("x~1"));
    // A single character names no replacement, so the text comes back as it was.
    EXPECT_EQ(ReplaceChar(QStringLiteral("x=1"), u"="), QStringLiteral("x=1"));
    // Comparing two folded texts leaves open which case the fold produces; only the equality
    // counts.
    EXPECT_EQ(IniFold(u" \tKey Name \x1A"), IniFold(u"KEY NAME"));
    EXPECT_EQ(IniFold(u"Тревога"), IniFold(u"ТРЕВОГА"));
    EXPECT_TRUE(FitsCp1251(u"Тревога ё №"));
    EXPECT_FALSE(FitsCp1251(u"日本"));
}

} // namespace
} // namespace vz
