// The built-in message table: size, lengths, exact texts and both ways of
// addressing an entry.
#include "vizirad/core/message_table.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

// Compares the built-in UTF-8 defaults with what Msg and MsgNumbered return, then changes entries
// through SetMsg and checks the cut and the reset. The table is shared by all tests in the
// process, so the fixture puts the defaults back after each one. Tests that expect default texts
// from Msg depend on that.
class MessageTable : public ::testing::Test {
protected:
    void TearDown() override { ResetMessageTable(); }
};

TEST_F(MessageTable, EveryEntryFitsAndOnlyTheKnownGapsAreEmpty)
{
    // A changed entry count stops the build here, a reminder that the literal indexes in these
    // tests may have shifted.
    static_assert(kMessageCount == 668);
    int empty = 0;
    for (int k = 0; k < kMessageCount; ++k) {
        const QString text = QString::fromUtf8(DefaultMessageUtf8(k));
        // QString::size counts UTF-16 units, so a Cyrillic letter counts as one here although it
        // takes two bytes in UTF-8.
        EXPECT_LE(text.size(), kMessageMaxLength) << "entry " << k;
        EXPECT_EQ(Msg(k), text) << "entry " << k;
        if (text.isEmpty()) {
            ++empty;
            EXPECT_TRUE(k == 75 || k == 77 || k == 554 || k == 557) << "entry " << k;
        }
        // Every built-in text must survive the trip to the 1251 language file.
        for (QChar c : text)
            EXPECT_TRUE(c.unicode() < 0x80 || (c >= QChar(0x0410) && c <= QChar(0x044F))
                        || c == QChar(0x0401) || c == QChar(0x0451) || c == QChar(0x2116)
                        || c == QChar(0x00B0))
                << "entry " << k << " holds U+" << std::hex << int(c.unicode());
    }
    // The check in the loop rejects a gap anywhere else; this count also fails when one of the
    // four gaps gains a text.
    EXPECT_EQ(empty, 4);
}

TEST_F(MessageTable, ExactTexts)
{
    struct Case {
        int k;
        const char* text;
    };
    // Trailing and leading blanks, quotes, format placeholders and the
    // characters outside the plain alphabet.
    const Case cases[] = {
        {0, "Данные"},
        {2, "."},
        {4, "Журналы"},
        {9, "Не найден файл "},
        {58, "Зона %d "},
        {100, "\"Восход в\" hh:nn"},
        {101, "\"Заход в\" hh:nn"},
        {137, "№ контр"},
        {299, " до %g"},
        {311, " c %d до %d часа"},
        {331, "И."},
        {493, "Непредвиденная ситуация в программе \"Монитор\"!"},
        {631, "И "},
        {294, "Участие в нагреве воздуха (1°C)"},
        {667, "По средней"},
    };
    // Compares raw bytes, so a lost trailing blank, as in "Зона %d ", fails.
    for (const Case& c : cases)
        EXPECT_STREQ(DefaultMessageUtf8(c.k), c.text) << "entry " << c.k;
}

TEST_F(MessageTable, WebAddressEntriesArePlaceholders)
{
    EXPECT_FALSE(Msg(20).isEmpty());
    EXPECT_FALSE(Msg(21).isEmpty());
    EXPECT_NE(Msg(20), Msg(21));
    EXPECT_FALSE(Msg(20).contains(QLatin1String("://")));
}

TEST_F(MessageTable, NumberedFormIsOneBased)
{
    // The model table stores 1-based numbers: 465 names the unsupported
    // controller, 590 and 642 two climate models.
    struct Case {
        int n;
        const char* text;
    };
    const Case cases[] = {
        {465, "Не поддерживается"},
        {466, "Растворный узел 736"},
        {590, "Микроклимат 852"},
        {642, "Климат-контроль 857"},
        {1, "Данные"},
        {668, "По средней"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MsgNumbered(c.n), QString::fromUtf8(c.text)) << "number " << c.n;
        EXPECT_EQ(MsgNumbered(c.n), Msg(c.n - 1));
    }
    // Mixing the two forms gives the neighbouring entry: Msg(465) is number 466, "Растворный узел
    // 736", while number 465 is "Не поддерживается".
    EXPECT_NE(Msg(465), MsgNumbered(465));
}

TEST_F(MessageTable, OutsideTheTableIsEmpty)
{
    for (int k : {-1, kMessageCount, 100000})
        EXPECT_TRUE(Msg(k).isEmpty()) << k;
    // Number 0 becomes index -1 and number 669 becomes index 668, one past the last entry.
    EXPECT_TRUE(MsgNumbered(0).isEmpty());
    EXPECT_TRUE(MsgNumbered(kMessageCount + 1).isEmpty());
    EXPECT_STREQ(DefaultMessageUtf8(-1), "");
    // No check follows these two writes: the test only needs them to return without failing.
    SetMsg(-1, QStringLiteral("x"));
    SetMsg(kMessageCount, QStringLiteral("x"));
}

TEST_F(MessageTable, SetCutsAndResetRestores)
{
    SetMsg(7, QString(100, QLatin1Char('a')));
    EXPECT_EQ(Msg(7), QString(70, QLatin1Char('a')));
    SetMsg(7, QStringLiteral("Monitor"));
    EXPECT_EQ(Msg(7), QStringLiteral("Monitor"));
    ResetMessageTable();
    EXPECT_EQ(Msg(7), QStringLiteral("Монитор"));
}

TEST_F(MessageTable, CutKeepsSurrogatePairsWhole)
{
    // 69 letters plus a surrogate pair make 71 units. A plain cut at 70 would keep half of the
    // pair, so the whole character goes and 69 remain.
    QString text(69, QLatin1Char('a'));
    text += QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(CutMessage(text).size(), 69);
    EXPECT_EQ(CutMessage(QStringLiteral("abc")), QStringLiteral("abc"));
}

} // namespace
} // namespace vz
