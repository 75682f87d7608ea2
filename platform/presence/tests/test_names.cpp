// How claims are named: escaping, uniqueness and parsing back.
#include "platform/presence/presence_p.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace vz::presence_impl;

namespace {

// Empty counts as a match, since a window may have no caption. The hyphen is left out because it
// separates the fields of a server name, so an escaped part must not contain one.
const QRegularExpression kSafePart(QStringLiteral("^[A-Za-z0-9_]*$"));

TEST(PresenceNames, EscapesEverythingButLettersAndDigits)
{
    struct Case {
        QString in;
        QString out;
    };
    // Characters other than letters and digits become an underscore and two uppercase hex digits
    // per UTF-8 byte: "-" is 0x2D and gives _2D, while "Ж" is two bytes and gives _D0_96. The
    // underscore is escaped too, otherwise the plain text "a_2Db" would get the same name as
    // "a-b".
    const Case cases[] = {
        {QStringLiteral("TFPort"), QStringLiteral("TFPort")},
        {QString(), QString()},
        {QStringLiteral("RS485 - Ethernet"), QStringLiteral("RS485_20_2D_20Ethernet")},
        {QStringLiteral("a-b"), QStringLiteral("a_2Db")},
        {QStringLiteral("../x"), QStringLiteral("_2E_2E_2Fx")},
        {QStringLiteral("a_b"), QStringLiteral("a_5Fb")},
        {QStringLiteral("*?["), QStringLiteral("_2A_3F_5B")},
        {QString::fromUtf8("Ж"), QStringLiteral("_D0_96")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeNamePart(c.in), c.out) << c.in.toStdString();
    }
}

TEST(PresenceNames, LongTextsBecomeABoundedHash)
{
    // "RS485 - Ethernet" stays readable at 22 escaped characters; with "-2 and more" added it
    // would need 39 and is hashed instead.
    const QStringList longOnes = {
        QString::fromUtf8("Датчик ветра WindSonic"),
        QString(300, QLatin1Char('x')),
        QStringLiteral("RS485 - Ethernet-2 and more"),
        QString::fromUtf8("/../../etc/passwd\n\t\x01"),
    };
    QSet<QString> seen;
    for (const QString& text : longOnes) {
        const QString part = EscapeNamePart(text);
        // An escaped part cannot begin with "_h", because h is not a hex digit, so hashed and
        // escaped parts stay apart.
        EXPECT_TRUE(part.startsWith(QStringLiteral("_h"))) << part.toStdString();
        EXPECT_EQ(part.size(), 18);
        EXPECT_TRUE(kSafePart.match(part).hasMatch()) << part.toStdString();
        EXPECT_EQ(part, EscapeNamePart(text));  // stable
        seen.insert(part);
    }
    EXPECT_EQ(seen.size(), longOnes.size());
}

TEST(PresenceNames, DifferentWindowsGetDifferentNames)
{
    // Pairs that a naive join ("class-caption") would mix up.
    const QStringList a = {ServerName(1000, QStringLiteral("a-b"), QStringLiteral("c"), 0),
                           ServerName(1000, QStringLiteral("a"), QStringLiteral("b-c"), 0),
                           ServerName(1000, QStringLiteral("a"), QStringLiteral("b_2Dc"), 0),
                           ServerName(1000, QStringLiteral("a"), QString(), 0),
                           ServerName(1000, QStringLiteral("a"), QString(), 1),
                           ServerName(1001, QStringLiteral("a"), QString(), 0),
                           ServerName(1000, QStringLiteral("A"), QString(), 0)};
    // The set drops duplicates, so the sizes agree only if all seven names differ. The third
    // caption is typed to look like an escaped "b-c", and the last class differs in case alone.
    EXPECT_EQ(QSet<QString>(a.begin(), a.end()).size(), a.size());
    EXPECT_EQ(ServerName(1000, QStringLiteral("TFPort"), QStringLiteral("RS485 - Ethernet"), 2),
              QStringLiteral("vzp-1000-TFPort-RS485_20_2D_20Ethernet-2"));
}

TEST(PresenceNames, ParsesItsOwnNamesBack)
{
    const QString name = ServerName(42, QStringLiteral("TFMain"), QStringLiteral("Vizirad"), 7);
    const ParsedName p = ParseServerName(42, name);
    // Stops here on failure, as the other fields mean nothing unless ok is set.
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.classPart, QStringLiteral("TFMain"));
    EXPECT_EQ(p.captionPart, QStringLiteral("Vizirad"));
    EXPECT_EQ(p.instance, 7);

    // An empty caption is allowed where an empty class is not, as the next test shows.
    const ParsedName noCaption = ParseServerName(42, ServerName(42, QStringLiteral("TFWardel"), QString(), 0));
    ASSERT_TRUE(noCaption.ok);
    EXPECT_TRUE(noCaption.captionPart.isEmpty());
}

TEST(PresenceNames, RejectsForeignAndMalformedNames)
{
    // The instance must be plain digits: "+1" is refused although QString::toInt would take it. A
    // raw hyphen as in "a-b" gives one field too many; ServerName would have written a_2Db.
    const QStringList bad = {
        QStringLiteral("vzp-43-TFMain-Vizirad-0"),  // another user
        QStringLiteral("vzp-42-TFMain-Vizirad"),    // no instance
        QStringLiteral("vzp-42--Vizirad-0"),        // no class
        QStringLiteral("vzp-42-TFMain-Vizirad-x"),
        QStringLiteral("vzp-42-TFMain-Vizirad--1"),
        QStringLiteral("vzp-42-TFMain-Vizirad-+1"),
        QStringLiteral("vzp-42-TFMain-Vizirad-64"),  // beyond the instances looked for
        QStringLiteral("vzp-42-TFMain.lock"),
        QStringLiteral("vzp-42-TFMain-a-b-0"),
        QStringLiteral("other"),
        QString(),
    };
    for (const QString& name : bad)
        EXPECT_FALSE(ParseServerName(42, name).ok) << name.toStdString();
}

}  // namespace
