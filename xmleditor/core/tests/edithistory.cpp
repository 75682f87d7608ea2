#include "xmleditor/core/edithistory.h"

#include <gtest/gtest.h>

#include <random>

using namespace vz::qxed;

namespace {

// A text and its history: each edit made on it and recorded as given.
struct Document {
    QString text;
    EditHistory history;
    void Do(const TextEdit& e, bool join = false, Typing typing = Typing::None)
    {
        EditHistory::Apply(text, e, false);
        history.Record(e, join, typing);
    }
    bool Undo()
    {
        const EditHistory::Step* step = history.Undo();
        if (!step)
            return false;
        for (auto e = step->rbegin(); e != step->rend(); ++e)
            EditHistory::Apply(text, *e, true);
        return true;
    }
    bool Redo()
    {
        const EditHistory::Step* step = history.Redo();
        if (!step)
            return false;
        for (const TextEdit& e : *step)
            EditHistory::Apply(text, e, false);
        return true;
    }
};

// Typing after an Undo starts a step of its own, as the control starts
// one: the step before the one taken back is not grown.
TEST(EditHistoryTest, TypingAfterAnUndoStartsAStep)
{
    Document run;
    run.Do({0, {}, "a"}, false, Typing::Insert);
    run.Do({1, {}, "b"}, false, Typing::Insert);
    run.Do({2, {}, "X"});
    ASSERT_TRUE(run.Undo());
    run.Do({2, {}, "c"}, false, Typing::Insert);
    EXPECT_EQ(run.text, QStringLiteral("abc"));
    ASSERT_TRUE(run.Undo());
    EXPECT_EQ(run.text, QStringLiteral("ab"));
    ASSERT_TRUE(run.Undo());
    EXPECT_EQ(run.text, QString());
    EXPECT_FALSE(run.Undo());
}

// A step that could not be applied takes with it only the steps beyond it
// that way: the others and a saved state among them stay.
TEST(EditHistoryTest, AStepThatFailsKeepsTheOthers)
{
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "Undo" : "Redo");
        Document run;
        for (const char* c : {"a", "b", "c", "d"})
            run.Do({run.text.size(), {}, QString::fromLatin1(c)});
        ASSERT_TRUE(run.Undo());   // "abc"
        run.history.SetSavePoint();
        if (undo) {
            // Taking back "c" fails: "a", "b" and "c" are gone, "d" stays.
            ASSERT_NE(run.history.Undo(), nullptr);
            run.history.DropFailed(true);
            EXPECT_FALSE(run.history.CanUndo());
            EXPECT_TRUE(run.history.AtSavePoint());
            ASSERT_TRUE(run.Redo());
            EXPECT_EQ(run.text, QStringLiteral("abcd"));
            ASSERT_TRUE(run.Undo());
            EXPECT_EQ(run.text, QStringLiteral("abc"));
            EXPECT_TRUE(run.history.AtSavePoint());
        } else {
            // Making "d" again fails: it is gone, the others stay.
            ASSERT_NE(run.history.Redo(), nullptr);
            run.history.DropFailed(false);
            EXPECT_FALSE(run.history.CanRedo());
            EXPECT_TRUE(run.history.AtSavePoint());
            int steps = 0;
            while (run.Undo())
                ++steps;
            EXPECT_EQ(steps, 3);
            EXPECT_EQ(run.text, QString());
        }
    }
}

// Keys typed and deleted in a row make one step where the control makes
// one: characters typed each after the one before, Backspace and Delete
// of one character of one or two bytes next to the one before; a jump, a
// character of three or four bytes, a command or a change of kind start
// a step of their own.
TEST(EditHistoryTest, TypingGroupsAsTheControlGroupsIt)
{
    const QString start = QString::fromUtf16(u"<a>сек \U0001F600</a>");
    struct Case {
        const char* name;
        std::vector<std::pair<TextEdit, Typing>> edits;
        int steps;
    };
    const Typing ins = Typing::Insert, rem = Typing::Remove, none = Typing::None;
    const Case cases[] = {
        {"keys typed in a row", {{{3, {}, "h"}, ins}, {{4, {}, "e"}, ins}, {{5, {}, "y"}, ins}}, 1},
        {"a key typed elsewhere", {{{3, {}, "h"}, ins}, {{3, {}, "e"}, ins}}, 2},
        {"Backspace over Cyrillic in a row", {{{5, QString::fromUtf16(u"к"), {}}, rem}, {{4, QString::fromUtf16(u"е"), {}}, rem}}, 1},
        {"Delete in a row", {{{3, QString::fromUtf16(u"с"), {}}, rem}, {{3, QString::fromUtf16(u"е"), {}}, rem}}, 1},
        {"Delete of a character beyond U+FFFF", {{{6, QStringLiteral(" "), {}}, rem}, {{6, QString::fromUtf16(u"\U0001F600"), {}}, rem}}, 2},
        {"typing after a deletion", {{{5, QString::fromUtf16(u"к"), {}}, rem}, {{5, {}, "x"}, ins}}, 2},
        {"a command between keys", {{{3, {}, "h"}, ins}, {{4, {}, "</a>"}, none}, {{8, {}, "e"}, ins}}, 3},
        {"a command's second edit", {{{3, {}, "h"}, none}, {{4, {}, "e"}, none}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document run{start, {}};
        for (const auto& [e, typing] : c.edits)
            run.Do(e, false, typing);
        const QString done = run.text;
        int steps = 0;
        while (run.Undo())
            ++steps;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(run.text, start);
        while (run.Redo())
            ;
        EXPECT_EQ(run.text, done);
    }
}

// The edits of one command are one step; a save ends the typing before it,
// so that Undo reaches the saved text; new edits drop what could be done
// again, a saved state among it too.
TEST(EditHistoryTest, StepsSavePointAndRedo)
{
    Document run{QStringLiteral("abc"), {}};
    run.history.SetSavePoint();
    run.Do({1, QStringLiteral("b"), {}}, false);
    run.Do({1, {}, QStringLiteral("XY")}, true);
    EXPECT_EQ(run.text, QStringLiteral("aXYc"));
    EXPECT_FALSE(run.history.AtSavePoint());
    run.history.SetSavePoint();
    run.Do({4, {}, QStringLiteral("d")}, false, Typing::Insert);
    run.Do({5, {}, QStringLiteral("e")}, false, Typing::Insert);
    run.Do({6, {}, QStringLiteral("f")}, false, Typing::Insert);
    EXPECT_EQ(run.text, QStringLiteral("aXYcdef"));
    ASSERT_TRUE(run.Undo());
    EXPECT_EQ(run.text, QStringLiteral("aXYc"));
    EXPECT_TRUE(run.history.AtSavePoint());
    ASSERT_TRUE(run.Undo());
    EXPECT_EQ(run.text, QStringLiteral("abc"));
    EXPECT_FALSE(run.Undo());
    // Typing after Undo starts anew; the saved state went with the steps.
    run.Do({3, {}, QStringLiteral("g")}, false, Typing::Insert);
    EXPECT_FALSE(run.history.CanRedo());
    ASSERT_TRUE(run.Undo());
    EXPECT_FALSE(run.history.AtSavePoint());
    EXPECT_FALSE(run.Undo());
    EXPECT_EQ(run.text, QStringLiteral("abc"));
    // Cleared, the text stays unsaved.
    run.history.Clear();
    EXPECT_FALSE(run.history.CanUndo());
    EXPECT_FALSE(run.history.AtSavePoint());
}

// Undo leaves the caret after the text it put back, Redo after the text
// it put in, nothing selected, taking the span a step changed as one: as
// the control leaves it after typing over a selection, a run of Backspace,
// and two lines changing places.
TEST(EditHistoryTest, CaretAfterUndoAndRedo)
{
    struct Case {
        const char* name;
        EditHistory::Step step;
        qsizetype undo, redo;
    };
    const Case cases[] = {
        {"typed over a selection", {{1, QStringLiteral("b"), {}}, {1, {}, QStringLiteral("XY")}}, 2, 3},
        {"keys typed", {{4, {}, QStringLiteral("hello")}}, 4, 9},
        {"Backspace run", {{2, QString::fromUtf16(u"жж"), {}}}, 4, 2},
        // "ab\r\ncd": the second line taken out, the first, then both put
        // back the other way round.
        {"lines transposed",
         {{4, QStringLiteral("cd"), {}}, {0, QStringLiteral("ab"), {}}, {0, {}, QStringLiteral("cd")},
          {4, {}, QStringLiteral("ab")}},
         6, 6},
        {"edits apart", {{1, QStringLiteral("1"), QStringLiteral("X")}, {5, QStringLiteral("5"), {}}}, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditHistory::CaretAfterUndo(c.step), c.undo);
        EXPECT_EQ(EditHistory::CaretAfterRedo(c.step), c.redo);
    }
}

// Random edits of every kind, Undo and Redo in between: each Undo gives a
// text the document had before, going back, each Redo one it had after,
// going forward, and Undo All the first.
TEST(EditHistoryTest, UndoAndRedoGiveTheTextsTheDocumentHad)
{
    std::mt19937 random(7707);
    const auto next = [&random](int n) { return int(random() % unsigned(n)); };
    const QString pieces[] = {QStringLiteral("q"), QString::fromUtf16(u"ж"), QString::fromUtf16(u"\U0001F600"),
                              QStringLiteral("\r\n"), QStringLiteral("<i/>")};
    const QString first = QString::fromUtf16(u"<r>слово</r>\r\n");
    Document run{first, {}};
    // The texts the document had since its first, on the way to the one
    // it has (at), and those Redo may give back after it.
    std::vector<QString> texts{first};
    std::size_t at = 0;
    const auto find = [&texts](std::size_t from, std::size_t to, const QString& text) {
        for (std::size_t i = from; i < to; ++i)
            if (texts[i] == text)
                return i;
        return texts.size();
    };
    for (int i = 0; i < 3000; ++i) {
        const int what = next(10);
        if (what == 0 && run.Undo()) {
            // The latest earlier text that matches.
            std::size_t back = at;
            while (back > 0 && texts[back - 1] != run.text)
                --back;
            ASSERT_GT(back, 0u) << "an Undo gave a text the document never had before";
            at = back - 1;
            continue;
        }
        if (what == 1 && run.Redo()) {
            const std::size_t forth = find(at + 1, texts.size(), run.text);
            ASSERT_LT(forth, texts.size()) << "a Redo gave a text the document never had after";
            at = forth;
            continue;
        }
        const qsizetype pos = next(int(run.text.size()) + 1);
        const qsizetype length = std::min<qsizetype>(next(3), run.text.size() - pos);
        const TextEdit e{pos, run.text.mid(pos, length), what < 6 ? pieces[next(5)] : QString()};
        run.Do(e, what == 9, Typing(next(3)));
        texts.resize(at + 1);
        texts.push_back(run.text);
        ++at;
    }
    while (run.Undo()) {
        std::size_t back = at;
        while (back > 0 && texts[back - 1] != run.text)
            --back;
        ASSERT_GT(back, 0u);
        at = back - 1;
    }
    EXPECT_EQ(run.text, first);
}

} // namespace
