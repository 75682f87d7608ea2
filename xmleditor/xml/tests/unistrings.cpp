/*
 * Checks the string list and the free text functions against literal results. The list tests run a
 * sequence of changes on one list, so each expectation depends on the steps before it, and the
 * Notes counters show how many event pairs those steps fired. Most of the text tests walk a table
 * of inputs and outputs and print the failing input, so a new case is usually one more row.
 */
#include "xmleditor/xml/unistrings.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vz::xml;

namespace {

// Counts the change brackets a list fires.
struct Notes {
    // Kept as two counters so that a Changing without its Changed, or the reverse, shows up.
    int changing = 0;
    int changed = 0;
    void Hook(TmacUniStringList& l)
    {
        l.OnChanging = [this](TmacUniStringList&) { ++changing; };
        l.OnChange = [this](TmacUniStringList&) { ++changed; };
    }
};

} // namespace

// The list goes from b, a to c, b, a, z; the exchange makes it z, b, a, c, and deleting index 1
// leaves z, a, c.
TEST(UniStringList, KeepsOrderOfAddAndInsert)
{
    TmacUniStringList l;
    EXPECT_EQ(l.Add("b"), 0);
    EXPECT_EQ(l.Add("a"), 1);
    l.Insert(0, "c");
    l.Insert(l.GetCount(), "z"); // at GetCount appends
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.Get(0), "c");
    EXPECT_EQ(l.Get(1), "b");
    EXPECT_EQ(l.Get(2), "a");
    EXPECT_EQ(l.Get(3), "z");
    l.Exchange(0, 3);
    EXPECT_EQ(l.Get(0), "z");
    EXPECT_EQ(l.Get(3), "c");
    l.Delete(1);
    EXPECT_EQ(l.GetText(), "z\r\na\r\nc\r\n");
}

// Each call runs on a list with one entry, so 0 is the only index that is valid for access. Insert
// also accepts 1, which is why its failing case uses 2. The checks after the loop prove that no
// failed call altered the list.
TEST(UniStringList, IndexErrorsNameTheIndex)
{
    TmacUniStringList l;
    l.Add("x");
    struct Case {
        const char* what;
        std::function<void()> call;
        int index;
    };
    const Case cases[] = {
        {"Insert past the end", [&] { l.Insert(2, "y"); }, 2},
        {"Insert below 0", [&] { l.Insert(-1, "y"); }, -1},
        {"Get", [&] { (void)l.Get(1); }, 1},
        {"GetObject", [&] { (void)l.GetObject(-1); }, -1},
        {"Put", [&] { l.Put(1, "y"); }, 1},
        {"PutObject", [&] { l.PutObject(5, nullptr); }, 5},
        {"Delete", [&] { l.Delete(1); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const EListIndexError& e) {
            EXPECT_EQ(e.Index(), c.index);
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(c.index) + ")");
        }
    }
    EXPECT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l.Get(0), "x");
}

// The objects are addresses of local variables, so the list must never delete them. Inserting at 0
// moves "a" to index 1, and its object has to move along with it.
TEST(UniStringList, ObjectsAreKeptNotOwned)
{
    int a = 1;
    int b = 2;
    TmacUniStringList l;
    EXPECT_EQ(l.AddObject("a", &a), 0);
    EXPECT_EQ(l.AddObject("none", nullptr), 1);
    EXPECT_EQ(l.GetObject(0), &a);
    EXPECT_EQ(l.GetObject(1), nullptr);
    l.PutObject(1, &b);
    EXPECT_EQ(l.GetObject(1), &b);
    l.Insert(0, "new");
    EXPECT_EQ(l.GetObject(0), nullptr); // an inserted entry has no object
    EXPECT_EQ(l.GetObject(1), &a);
}

TEST(UniStringList, ChangesAreBracketedByEvents)
{
    TmacUniStringList l;
    // Declared after the list, so it is destroyed first; the list's destructor must therefore not
    // call the handlers that point here.
    Notes n;
    n.Hook(l);
    l.Add("a");
    l.Insert(0, "b");
    l.Put(0, "c");
    l.PutObject(0, &n);
    l.Delete(1);
    // Five calls give five pairs. Add counts once, because it fires only through the Insert it
    // calls.
    EXPECT_EQ(n.changing, 5);
    EXPECT_EQ(n.changed, 5);

    l.Exchange(0, 0); // no events
    EXPECT_EQ(n.changing, 5);

    l.Clear();
    EXPECT_EQ(n.changing, 6);
    EXPECT_EQ(n.changed, 6);
    l.Clear(); // nothing to clear: no events
    EXPECT_EQ(n.changing, 6);

    // Each call fires one half of the pair: true raises changing to 7, false raises changed to 7.
    l.SetUpdateState(true);
    l.SetUpdateState(false);
    EXPECT_EQ(n.changing, 7);
    EXPECT_EQ(n.changed, 7);

    // A failed change fires nothing.
    EXPECT_THROW(l.Put(3, "x"), EListIndexError);
    EXPECT_EQ(n.changing, 7);
}

// Without case, "ABC" finds "abc" at 1 before the exact entry at 2, since the lowest index wins.
// The Cyrillic entries show that folding reaches beyond ASCII.
TEST(UniStringList, IndexOfWithAndWithoutCase)
{
    TmacUniStringList l;
    l.Add("first");
    l.Add("abc");
    l.Add("ABC");
    EXPECT_EQ(l.IndexOf("ABC", true), 2);
    EXPECT_EQ(l.IndexOf("ABC", false), 1);
    EXPECT_EQ(l.IndexOf(QString::fromUtf8("ФИРСТ"), false), -1);
    l.Add(QString::fromUtf8("Ёлка"));
    EXPECT_EQ(l.IndexOf(QString::fromUtf8("ёЛКА"), false), 3);
    EXPECT_EQ(l.IndexOf(QString::fromUtf8("ёЛКА"), true), -1);

    TmacUniStringList only;
    only.Add("abc");
    // Starts at a value that is no valid result, to show that a failed Find overwrites Index with
    // -1.
    int index = 99;
    EXPECT_FALSE(only.Find("ABC", index, true));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(only.Find("ABC", index, false));
    EXPECT_EQ(index, 0);
}

// An empty entry still adds its own CR LF, so an empty list and a list holding one empty string
// give different texts.
TEST(UniStringList, TextOfEmptyAndEmptyEntries)
{
    TmacUniStringList l;
    EXPECT_EQ(l.GetTextStr(), "");
    l.Add("a");
    l.Add("");
    EXPECT_EQ(l.GetTextStr(), "a\r\n\r\n");
}

TEST(UniText, WhiteSpaceFunctions)
{
    for (QChar c : QString("\t \r\n"))
        EXPECT_TRUE(IsWhiteChar(c)) << int(c.unicode());
    // These count as space or separators elsewhere, for example in QChar::isSpace, but not for
    // these helpers.
    for (QChar c : {QChar(0xA0), QChar(u'\v'), QChar(u'\f'), QChar(0x2028), QChar(u'x')})
        EXPECT_FALSE(IsWhiteChar(c)) << int(c.unicode());
    EXPECT_TRUE(IsBlank(u'\t'));
    EXPECT_FALSE(IsBlank(u'\n'));
    EXPECT_TRUE(IsLineBreak(u'\r'));
    EXPECT_FALSE(IsLineBreak(u' '));

    EXPECT_TRUE(IsWhiteOnly(u""));
    EXPECT_TRUE(IsWhiteOnly(u" \t\r\n"));
    EXPECT_FALSE(IsWhiteOnly(u" \u00A0"));

    EXPECT_EQ(TrimLeftW(" \r\n a b \t"), "a b \t");
    EXPECT_EQ(TrimRightW(" \r\n a b \t"), " \r\n a b");
    EXPECT_EQ(TrimW(" \r\n a b \t"), "a b");
    EXPECT_EQ(TrimW(" \t "), "");
    EXPECT_EQ(EmptyIfWhiteW(" \t "), "");
    EXPECT_EQ(EmptyIfWhiteW(" x "), " x ");
}

// A tab always yields at least one space. In "abcd" with width 4 the column is already on a stop,
// so the tab adds four; in the width 3 row each tab starts one column past a stop and adds two.
TEST(UniText, ExpandTabs)
{
    struct Case {
        const char* in;
        int width;
        const char* out;
    } const cases[] = {
        {"\tx\r\n\ty", 4, "    x\r\n    y"},
        {"ab\t", 4, "ab  "},
        {"abcd\te", 4, "abcd    e"},
        {"a\tb\tc", 3, "a  b  c"},
        {"\t\t", 0, "  "}, // a width of 0 counts as 1
        {"x\n\tz", 2, "x\n  z"},
        {"", 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTabsW(c.in, c.width), c.out) << c.in << " / " << c.width;
}

TEST(UniText, CompareAndLower)
{
    EXPECT_TRUE(SameStrW(u"abc", u"abc"));
    EXPECT_FALSE(SameStrW(u"abc", u"abC"));
    EXPECT_FALSE(SameStrW(u"abc", u"abcd"));
    EXPECT_TRUE(SameTextW(u"abC", u"ABc"));
    EXPECT_TRUE(SameTextW(QString::fromUtf8("ПРИВЕТ"), QString::fromUtf8("привет")));
    EXPECT_FALSE(SameTextW(u"ab", u"abc"));
    EXPECT_EQ(LowerW(QString::fromUtf8("ÀÉÎ Ωmega XML")), QString::fromUtf8("àéî ωmega xml"));
    // Simple mapping: one character stays one character.
    EXPECT_EQ(LowerW(QString(QChar(0x130))).size(), 1);
    // A supplementary letter (Deseret capital long I) folds as a whole.
    const QString upper = QString::fromUcs4(U"\U00010400");
    EXPECT_EQ(LowerW(upper), QString::fromUcs4(U"\U00010428"));
}

// Reversing single UTF-16 units would put the low surrogate before the high one and destroy the
// character.
TEST(UniText, ReverseKeepsSurrogatePairs)
{
    EXPECT_EQ(ReverseW("abc"), "cba");
    EXPECT_EQ(ReverseW(""), "");
    const QString s = QString::fromUcs4(U"a\U0001F600b");
    EXPECT_EQ(ReverseW(s), QString::fromUcs4(U"b\U0001F600a"));
}

// In "aaa" the match at 0 uses up two characters and the search resumes at 2, where one a is left
// over, hence "ba".
TEST(UniText, Replace)
{
    struct Case {
        const char* s;
        const char* find;
        const char* repl;
        bool all;
        const char* out;
    } const cases[] = {
        {"aXbXc", "X", "--", false, "a--bXc"},
        {"aXbXc", "X", "--", true, "a--b--c"},
        {"aaaa", "aa", "b", true, "bb"}, // no overlaps
        {"aaa", "aa", "b", true, "ba"},
        {"abc", "", "x", true, "abc"}, // empty Find replaces nothing
        {"abc", "B", "x", true, "abc"}, // case-sensitive
        {"abc", "abc", "", true, ""},
        {"xyx", "x", "xx", true, "xxyxx"}, // the replacement is not searched again
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceW(c.s, c.find, c.repl, c.all), c.out) << c.s << " " << c.find;
}

// Offset is a 0-based start and the result a 1-based position. In "a--b--" from 3 the match lies
// at index 4, so the result is 5. Passing a result back as Offset resumes one character after the
// start of that match.
TEST(UniText, PosFrom)
{
    struct Case {
        const char* sub;
        const char* s;
        int offset;
        int result;
    } const cases[] = {
        {"--", "a--b--", 3, 5},
        {"--", "a--b--", 0, 2},
        {"--", "a--b--", 1, 2},
        {"--", "a--b--", 2, 5},
        {"--", "a--b--", 5, 0},  // nothing fits after the offset
        {"--", "a--b--", 6, 0},  // S not longer than Offset
        {"--", "a--b--", 60, 0},
        {"--", "a--b--", -1, 0}, // a negative offset finds nothing
        {"", "abc", 0, 0},
        {"x", "abc", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosFromW(QString(c.sub), QString(c.s), c.offset), c.result) << c.sub << " " << c.s << " " << c.offset;
    // INT_MAX is refused by the upper limit on Offset; INT_MAX - 1 passes that limit and fails
    // because S is shorter.
    EXPECT_EQ(PosFromW(u"a", u"abc", INT_MAX), 0);
    EXPECT_EQ(PosFromW(u"a", u"abc", INT_MAX - 1), 0);
}
