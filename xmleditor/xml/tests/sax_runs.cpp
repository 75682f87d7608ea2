// Runs the scanner passes over in blocks rather than one character at a
// time: names, attribute values and character data. Whatever the length of
// a run, where it ends, what it holds and where its line ends fall, the
// events, verdicts and places are those of the rules, here computed by a
// plain walk over the text.
#include "xmleditor/xml/saxparser.h"
#include "xmleditor/xml/tests/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

using namespace vz::xml;
using vz::xml::test::Trace;

namespace {

// (line, column) of the character at Index: a carriage return, a line feed
// and a carriage return with a line feed each end one line; a line end has
// column 0 and the next character column 1.
std::pair<int, int> PlaceOf(const QString& Text, qsizetype Index)
{
    int line = 1;
    int column = 0;
    for (qsizetype k = 0; k <= Index; ++k) {
        const QChar c = Text[k];
        if (c == u'\r') {
            ++line;
            column = 0;
        } else if (c == u'\n') {
            if (k == 0 || Text[k - 1] != u'\r')
                ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column};
}

QString Describe(const QString& Text)
{
    QString s = Text;
    s.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return s;
}

// Texts of lengths around the point where character data is taken in one
// run, with a line end of each kind at each place, among plain letters and
// some Cyrillic.
QStringList TextsWithLineEnds()
{
    QStringList texts;
    for (int length : {1, 2, 7, 8, 9, 15, 16, 17, 90, 98, 99, 100, 101, 107, 108, 109, 130}) {
        QString base;
        for (int i = 0; i < length; ++i)
            base += i % 11 == 5 ? QChar(u'\u0436') : QChar(u'a' + i % 26);
        texts << base;
        for (const QString& eol : {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n")}) {
            for (int at = 0; at < length; at += length > 20 ? 3 : 1) {
                QString t = base;
                t.replace(at, eol.size(), eol);
                texts << t.left(length);
            }
        }
        // Line ends only.
        texts << QString(length, u'\n') << QString(length, u'\r') << QString("\r\n").repeated(length).left(length);
    }
    return texts;
}

// Scans Text held in a buffer of exactly its length, so that the address
// sanitizer sees any read past its end.
bool ParseExact(TOJUniSaxParser& P, const QString& Text)
{
    std::unique_ptr<QChar[]> buffer(new QChar[size_t(Text.size())]);
    std::copy(Text.begin(), Text.end(), buffer.get());
    return P.ParseDocument(QString::fromRawData(buffer.get(), Text.size()));
}

} // namespace

TEST(SaxRuns, CharacterDataAndValuesKeepTheirPlaces)
{
    for (const QString& text : TextsWithLineEnds()) {
        // The text as character data, then as a value in either quote.
        for (int form = 0; form < 3; ++form) {
            const QString doc = form == 0   ? "<r>" + text + "<b/></r>"
                                : form == 1 ? "<r a=\"" + text + "\" b='1'/>"
                                            : "<r a='" + text + "'></r>";
            TOJUniSaxParser p;
            QString seen;
            std::pair<int, int> place;
            // The place when the run ends: on the "<" after the text, on
            // the quote that closes the value.
            p.OnCharData = [&](TOJComponent&, const QString& chars, int, int, bool&) {
                if (seen.isNull()) {
                    seen = chars;
                    place = {p.Line(), p.Column()};
                }
            };
            p.OnAttribute = [&](TOJComponent&, const QString& name, const QString& value, QChar, int, int, bool&) {
                if (name == u"a") {
                    seen = value;
                    place = {p.Line(), p.Column()};
                }
            };
            std::pair<int, int> closed;
            p.OnEndElement = [&](TOJComponent&, const QString& name, int line, int column, bool&) {
                if (name == u"r")
                    closed = {line, column};
            };
            ASSERT_TRUE(p.ParseDocument(doc)) << Describe(doc).toStdString();
            EXPECT_EQ(seen, text) << Describe(doc).toStdString();
            const qsizetype end = form == 0 ? 3 + text.size() : 6 + text.size();
            EXPECT_EQ(place, PlaceOf(doc, end)) << Describe(doc).toStdString();
            EXPECT_EQ(closed, PlaceOf(doc, doc.size() - 1)) << Describe(doc).toStdString();
            if (HasFailure())
                return;
        }
    }
}

TEST(SaxRuns, TextOrValueEndingWithTheDocument)
{
    // The run meets the end of the text before its "<" or quote: the
    // scan reads nothing past it and ends with the element still open,
    // placed on the last character.
    for (const QString& text : TextsWithLineEnds()) {
        for (const QString& doc : {"<r>" + text, "<r a=\"" + text}) {
            TOJUniSaxParser p;
            EXPECT_FALSE(ParseExact(p, doc)) << Describe(doc).toStdString();
            EXPECT_EQ(p.LastError(), -1012) << Describe(doc).toStdString();
            EXPECT_EQ(std::make_pair(p.ErrorLine(), p.ErrorColumn()), PlaceOf(doc, doc.size() - 1))
                << Describe(doc).toStdString();
            if (HasFailure())
                return;
        }
    }
}

TEST(SaxRuns, LongTextIsCheckedWhereverItsRunEnds)
{
    // Checking references, a ">" in character data is refused once the text
    // reaches 100 characters, and the error names the place of the ">".
    for (int length = 92; length <= 112; ++length) {
        for (int at : {0, 1, length / 2, length - 9, length - 8, length - 1}) {
            for (const QString& eol : {QString(), QStringLiteral("\r\n")}) {
                QString text(length, u'x');
                text[at] = u'>';
                if (!eol.isEmpty() && at >= 3)
                    text.replace(at - 3, 2, eol);
                const QString doc = "<r>" + text + "</r>";
                TOJUniSaxParser p;
                p.SetErrorOptions({sxCheckEscapes});
                const bool ok = p.ParseDocument(doc);
                EXPECT_EQ(ok, length < 100) << length << " " << at;
                if (!ok) {
                    EXPECT_EQ(p.LastError(), -1024);
                    EXPECT_EQ(std::make_pair(p.ErrorLine(), p.ErrorColumn()), PlaceOf(doc, 3 + at))
                        << Describe(doc).toStdString();
                }
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(SaxRuns, NamesOfEveryLengthAndScript)
{
    // Element and attribute names of 1 to 20 characters, so that they end
    // at every place of a block, holding letters, digits, the extra name
    // characters and non-ASCII letters anywhere after the first.
    const QString alphabet = QStringLiteral("aZ0z9AmM5");
    for (int length = 1; length <= 20; ++length) {
        QString base;
        for (int i = 0; i < length; ++i)
            base += alphabet[i % alphabet.size()];
        if (base[0].isDigit())
            base[0] = u'n';
        QStringList names{base};
        for (int at = 1; at < length; ++at)
            for (QChar c : {QChar(u'-'), QChar(u'_'), QChar(u'.'), QChar(u':'), QChar(u'\u0436'), QChar(u'\u00C0')}) {
                QString n = base;
                n[at] = c;
                names << n;
            }
        names << QString(u'\u0434') + base.mid(1) << QString(u'_') + base.mid(1);
        for (const QString& name : names) {
            for (const QString& doc : {"<" + name + "/>", "<" + name + " " + name + "='v'></" + name + ">",
                                       "<r " + name + "=\"v\"/>", "<" + name + ">\r\n</" + name + " >"}) {
                TOJUniSaxParser p;
                Trace t;
                t.Positions = false;
                t.Hook(p);
                EXPECT_TRUE(p.ParseDocument(doc)) << doc.toStdString();
                EXPECT_TRUE(t.Lines.contains("start:" + name) || t.Lines.contains("attr:" + name + "=v\""))
                    << doc.toStdString() << ": " << t.Lines.join(" | ").toStdString();
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(SaxRuns, ForbiddenCharactersNextToTheLetterAndDigitRanges)
{
    // The characters just outside "0".."9", "A".."Z" and "a".."z" end a
    // name where the rules forbid them, at every place of a long name; the
    // error names the character and its place.
    const QString name = QStringLiteral("abcdefghijklmnopqrs");
    for (QChar bad : {QChar(u'@'), QChar(u'['), QChar(u'`'), QChar(u'{')}) {
        for (int at = 1; at < name.size(); ++at) {
            QString n = name;
            n[at] = bad;
            struct Form {
                QString doc;
                qsizetype badIndex;
            } const forms[] = {
                {"<" + n + "/>", 1 + at},
                {"<r>t</" + n + ">", 6 + at},
                {"<r " + n + "=\"1\"/>", 3 + at},
            };
            for (const Form& f : forms) {
                TOJUniSaxParser p;
                EXPECT_FALSE(p.ParseDocument(f.doc)) << f.doc.toStdString();
                EXPECT_EQ(p.LastError(), -903) << f.doc.toStdString();
                EXPECT_EQ(std::make_pair(p.ErrorLine(), p.ErrorColumn()), PlaceOf(f.doc, f.badIndex))
                    << f.doc.toStdString();
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(SaxRuns, NameCutByTheEndOfTheText)
{
    // A name that runs into the end of the text, at every length: the scan
    // reads nothing past it.
    for (int length = 1; length <= 20; ++length) {
        const QString name = QString(u'n') + QString(length - 1, u'7');
        for (const QString& doc : {"<" + name, "<r " + name, "<r>x</" + name}) {
            TOJUniSaxParser p;
            EXPECT_FALSE(ParseExact(p, doc)) << doc.toStdString();
            EXPECT_EQ(std::make_pair(p.ErrorLine(), p.ErrorColumn()), PlaceOf(doc, doc.size() - 1))
                << doc.toStdString();
            if (HasFailure())
                return;
        }
    }
}
