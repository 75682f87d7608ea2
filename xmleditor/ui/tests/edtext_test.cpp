#include "xmleditor/ui/edtext.h"

#include "testsupport/test_util.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace vz::qxed {
namespace {

QByteArray Bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (const int v : list)
        b.append(char(v));
    return b;
}

// The same numbers below n on every run, from a seed.
class SeededNumbers {
public:
    explicit SeededNumbers(quint32 seed) : mSeed(seed) {}
    quint32 operator()(quint32 n)
    {
        mSeed = mSeed * 1103515245u + 12345u;
        return (mSeed >> 8) % n;
    }

private:
    quint32 mSeed;
};

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(EdTextUtf8, SampleClassification)
{
    struct Case {
        const char* what;
        QByteArray sample;
        QByteArray ahead;
        bool utf8;
    };
    const Case cases[] = {
        {"empty", {}, {}, false},
        {"plain ascii", "abc def", {}, false},
        {"two-byte sequence", "a\xC3\xA9z", {}, true},
        {"lone continuation byte", "ab\x80" "cd", {}, true},
        {"overlong lead C0", "a\xC0\x80", {}, false},
        {"lead F5", "a\xF5\x80\x80\x80", {}, false},
        {"E0 needs A0..BF", "\xE0\x80\x80", {}, false},
        {"E0 valid", "\xE0\xA0\x80", {}, true},
        {"F0 needs 90..BF", "\xF0\x80\x80\x80", {}, false},
        {"bad second follower", "\xE2\x82" "A", {}, false},
        {"cut, completed by look-ahead", "ab\xE2\x82", "\xAC" "zz", true},
        {"cut, no look-ahead", "ab\xE2\x82", {}, false},
        {"cp1251 cyrillic run", "\xCF\xF0\xE8\xE2\xE5\xF2", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8Text(c.sample, c.ahead), c.utf8) << c.what;
}

TEST(EdTextDetect, FileEncodings)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
        int encoding;
    };
    QByteArray splitAt1000(999, 'a');
    splitAt1000 += "\xE2\x82\xAC tail";
    QByteArray small(1002, 'a');
    small[1000] = char(0xE2);
    small[1001] = char(0x82);   // cut sequence in a file of at most 1004 bytes
    const Case cases[] = {
        {"empty", {}, false, 0},
        {"one byte", "a", false, 0},
        {"FF FE", Bytes({0xFF, 0xFE}), true, encUtf16LE},
        {"FF FE odd size", Bytes({0xFF, 0xFE, 0x41}), true, encUtf16LE},
        {"FE FF", Bytes({0xFE, 0xFF, 0, 0x41}), true, encUtf16BE},
        {"EF BB BF", Bytes({0xEF, 0xBB, 0xBF, 0x41}), true, encUtf8Bom},
        {"ascii", "hello", true, encAnsi},
        {"utf-8 pairs", "caf\xC3\xA9", true, encUtf8},
        {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", true, encAnsi},
        {"split at byte 1000", splitAt1000, true, encUtf8},
        {"cut sequence, short file", small, true, encAnsi},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = WriteFile(dir, QStringLiteral("f%1.txt").arg(n++), c.bytes);
        const DetectResult r = DetectFileEncoding(path);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(r.encoding, c.encoding) << c.what;
        }
    }
    EXPECT_FALSE(DetectFileEncoding(dir.filePath(QStringLiteral("missing"))).ok);
}

QString DeclaresUtf8(const QString& text)
{
    return text.contains(QLatin1String("encoding=\"UTF-8\"")) ? QStringLiteral("utf-8") : QString();
}

TEST(EdTextDecode, FileBytesBecomeText)
{
    const DecodedText empty = DecodeFileBytes({}, true, &DeclaresUtf8);
    EXPECT_EQ(empty.encoding, encAnsi);
    EXPECT_TRUE(empty.text.isEmpty());

    const DecodedText bomOnly = DecodeFileBytes(Bytes({0xFF, 0xFE}), false, nullptr);
    EXPECT_EQ(bomOnly.encoding, encUtf16LE);
    EXPECT_TRUE(bomOnly.text.isEmpty());

    const DecodedText le = DecodeFileBytes(Bytes({0xFF, 0xFE, 0x41, 0, 0x16, 0x04}), false, nullptr);
    EXPECT_EQ(le.encoding, encUtf16LE);
    EXPECT_EQ(le.text, QString::fromUtf16(u"A\u0416"));

    const DecodedText be = DecodeFileBytes(Bytes({0xFE, 0xFF, 0x04, 0x16}), false, nullptr);
    EXPECT_EQ(be.encoding, encUtf16BE);
    EXPECT_EQ(be.text, QString::fromUtf16(u"\u0416"));

    const DecodedText bom8 = DecodeFileBytes(Bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}), false, nullptr);
    EXPECT_EQ(bom8.encoding, encUtf8Bom);
    EXPECT_EQ(bom8.text, QString::fromUtf16(u"\U0001F600"));

    const DecodedText cyr = DecodeFileBytes("\xCF\xF0\xE8", false, nullptr);
    EXPECT_EQ(cyr.encoding, encAnsi);
    EXPECT_EQ(cyr.text, QString::fromUtf16(u"\u041F\u0440\u0438"));

    // An ASCII head that declares UTF-8: the XML type decides.
    QByteArray xmlBytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>";
    xmlBytes += QByteArray(1100, 'x');
    xmlBytes += "\xC3\xA9</a>";
    const DecodedText asXml = DecodeFileBytes(xmlBytes, true, &DeclaresUtf8);
    EXPECT_EQ(asXml.encoding, encUtf8);
    EXPECT_TRUE(asXml.text.endsWith(QString::fromUtf16(u"\u00E9</a>")));
    const DecodedText asTxt = DecodeFileBytes(xmlBytes, false, &DeclaresUtf8);
    EXPECT_EQ(asTxt.encoding, encAnsi);
}

// Bytes that are not UTF-8 throughout are read as the ANSI code page, one
// character per byte, whatever the head or the declaration says; saving
// the text unchanged gives the same bytes.
TEST(EdTextDecode, BytesThatAreNotUtf8KeepTheirValue)
{
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool xmlLike;
    };
    const Case cases[] = {
        {"cp1251 declared utf-8", decl + "<a>\xCF\xF0\xE8\xE2\xE5\xF2</a>", true},
        {"lead byte swallowing markup", decl + "<a>\xE0</a><b/>", true},
        {"sequence cut at the end", decl + "<a/>\xD0", true},
        {"valid head, invalid tail", QByteArray("\xC3\xA9") + QByteArray(1200, 'x') + "\xFF\xFE", false},
        {"signature, invalid body", QByteArray("\xEF\xBB\xBF<a>\xCF</a>"), false},
        {"encoded surrogate", QByteArray("\xC3\xA9\xED\xA0\xBD"), false},
        {"every byte value", [] {
             QByteArray all;
             for (int b = 1; b < 256; ++b)
                 all.append(char(b));
             return all;
         }(), false},
    };
    for (const Case& c : cases) {
        const DecodedText d = DecodeFileBytes(c.bytes, c.xmlLike, &DeclaresUtf8);
        EXPECT_EQ(d.encoding, encAnsi) << c.what;
        EXPECT_EQ(d.text.size(), c.bytes.size()) << c.what;
        EXPECT_EQ(EncodeWideText(d.text, d.encoding), c.bytes) << c.what;
    }
    // A UTF-16 signature in a file of odd size still decides; the odd byte
    // is kept aside and completes an unchanged save.
    for (const QByteArray& odd : {Bytes({0xFF, 0xFE, 0x41, 0, 0x42}), Bytes({0xFE, 0xFF, 0, 0x41, 0, 0, 0x42})}) {
        const DecodedText d = DecodeFileBytes(odd, false, nullptr);
        EXPECT_EQ(d.text, uint8_t(odd[0]) == 0xFF ? QStringLiteral("A") : QString(QStringLiteral("A") + QChar(0)));
        EXPECT_EQ(d.oddByte, QByteArray("B"));
        EXPECT_EQ(EncodingSignature(d.encoding) + EncodeWideText(d.text, d.encoding) + d.oddByte, odd);
    }
}

// Bytes that claim UTF-8 and break it name the first bad byte; bytes that
// never claimed UTF-8 (plain code page text) name none.
TEST(EdTextDecode, FirstBadUtf8ByteIsNamed)
{
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool xmlLike;
        qsizetype bad;
    };
    const Case cases[] = {
        {"valid head, bad byte later", QByteArray("\xC3\xA9") + QByteArray(1200, 'x') + "\xFF\xC3\xA9", false, 1202},
        {"stray continuation", QByteArray("caf\xC3\xA9 \xA9"), false, 6},
        {"lead byte without its continuation", QByteArray("\xD0\x96\xD0\x96 \xD0x"), false, 5},
        {"overlong", QByteArray("\xD0\x96\xD0\x96\xD0\x96\xC0\xAF"), false, 6},
        {"encoded surrogate", QByteArray("\xC3\xA9\xED\xA0\xBD"), false, 2},
        {"cut at the end", QByteArray("\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82"), false, 6},
        {"signature, bad body", QByteArray("\xEF\xBB\xBF<a>\xCF</a>"), false, 6},
        {"declared utf-8, UTF-8 text", decl + "<a>\xD0\x96\xD0\x96\xCF</a>", true, decl.size() + 7},
        {"declared utf-8, as many bad bytes as sequences", decl + "<a>\xE2\x80\x94\xCF</a>", true, decl.size() + 6},
        {"declared utf-8, more bad bytes than sequences", decl + "<a>\xCF\xE2\x80\x94\xCF\xF0</a>", true,
         decl.size() + 3},
        {"declared utf-8 over code page text", decl + "<a>\xCF\xF0</a>", true, -1},
        {"cp1251 text", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"), false, -1},
        {"cp1251 text with one valid pair", QByteArray("\xAB\xCE\xCE\xCE\xBB \xEE\xEA"), false, -1},
        {"valid utf-8", QByteArray("caf\xC3\xA9"), false, -1},
    };
    for (const Case& c : cases) {
        const DecodedText d = DecodeFileBytes(c.bytes, c.xmlLike, &DeclaresUtf8);
        EXPECT_EQ(d.badUtf8At, c.bad) << c.what;
        if (c.bad >= 0) {
            EXPECT_EQ(d.encoding, encAnsi) << c.what;
            EXPECT_EQ(EncodeWideText(d.text, d.encoding), c.bytes) << c.what;
        }
    }
}

TEST(EdTextEncode, EncodingsAndSignatures)
{
    const QString text = QString::fromUtf16(u"A\u0416\U0001F600");
    EXPECT_EQ(EncodeWideText(text, encUtf16LE), Bytes({0x41, 0, 0x16, 0x04, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(EncodeWideText(text, encUtf16BE), Bytes({0, 0x41, 0x04, 0x16, 0xD8, 0x3D, 0xDE, 0x00}));
    // A surrogate pair is one four-byte sequence.
    EXPECT_EQ(EncodeWideText(text, encUtf8), Bytes({0x41, 0xD0, 0x96, 0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(QString::fromUtf8(EncodeWideText(text, encUtf8)), text);
    // A lone surrogate (read from such bytes) is written back as it was.
    const QByteArray lone = Bytes({0x41, 0xED, 0xA0, 0xBD});
    EXPECT_EQ(EncodeWideText(DecodeUtf8Lenient(lone), encUtf8), lone);
    EXPECT_EQ(EncodeWideText(QString::fromUtf16(u"\u0416"), encAnsi), Bytes({0xC6}));
    EXPECT_EQ(EncodingSignature(encUtf8Bom), Bytes({0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(EncodingSignature(encUtf16BE), Bytes({0xFE, 0xFF}));
    EXPECT_TRUE(EncodingSignature(encUtf8).isEmpty());
    EXPECT_EQ(DecodeUtf8Lenient(EncodeWideText(text, encUtf8)), text);

    EXPECT_TRUE(IsAnsiRepresentable(QString()));
    EXPECT_TRUE(IsAnsiRepresentable(QString::fromUtf16(u"\u00AB\u0416\u00BB \u00A9 \u00B0")));
    EXPECT_FALSE(IsAnsiRepresentable(QString::fromUtf16(u"caf\u00E9 \u0416")));   // no "é" in the code page
    EXPECT_FALSE(IsAnsiRepresentable(QString::fromUtf16(u"\u00C4")));
    EXPECT_FALSE(IsAnsiRepresentable(QString::fromUtf16(u"\u4E2D")));
}

// What the editor control holds comes back as the text that went in: a
// U+FEFF at the start and a surrogate without its partner included.
TEST(EdTextEncode, EditorBytesKeepEveryUnit)
{
    const QString texts[] = {
        QChar(0xFEFF) + QStringLiteral("A"),
        QString(2, QChar(0xFEFF)) + QStringLiteral("<a/>"),
        QString(QChar(0xD800)) + u'A',
        u'A' + QString(QChar(0xDFFF)),
        QString(QChar(0xDC00)) + QChar(0xD800),                 // a pair the wrong way round
        QString(QChar(0xDBFF)) + QChar(0xFEFF) + QChar(0xDC00),
        QString::fromUtf16(u"caf\u00E9 \u0416 \U0001F600"),
        QString::fromUtf16(u"a\0b"),
        QString(),
    };
    for (const QString& text : texts) {
        const QByteArray bytes = TextToEditorBytes(text);
        EXPECT_EQ(EditorBytesToText(bytes), text) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(TextToEditorBytes(QChar(0xFEFF) + QStringLiteral("A")), Bytes({0xEF, 0xBB, 0xBF, 0x41}));
    EXPECT_EQ(TextToEditorBytes(QString(QChar(0xD83D)) + u'A'), Bytes({0xED, 0xA0, 0xBD, 0x41}));
    // Bytes that are neither UTF-8 nor a surrogate's form are shown as U+FFFD.
    EXPECT_EQ(EditorBytesToText(Bytes({0x41, 0xFF, 0x42, 0xED})), QString::fromUtf16(u"A\uFFFDB\uFFFD"));
    // Each byte of no unit is one U+FFFD (a surrogate's form cut by the
    // control among them), so bytes cut between units give the text cut
    // there; a unit's bytes count from the offsets of the text.
    const QString fffd(QChar(0xFFFD));
    struct Row {
        QByteArray bytes;
        QString text;
    };
    const Row rows[] = {
        {Bytes({0x3C, 0xED, 0xA0, 0x78}), u'<' + fffd + fffd + u'x'},
        {Bytes({0xA0, 0x80, 0xD0, 0x96}), fffd + fffd + QString::fromUtf16(u"Ж")},
        {Bytes({0xED, 0x80}), fffd + fffd},
        {Bytes({0xE4, 0xB8, 0x41, 0xED, 0xA0, 0x80}), fffd + fffd + u'A' + QChar(0xD800)},
        {Bytes({0xF0, 0x9F, 0x98, 0x80, 0xC0}), QString::fromUtf16(u"\U0001F600") + fffd},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes.toHex().toStdString());
        const QString text = EditorBytesToText(r.bytes);
        EXPECT_EQ(text, r.text);
        // Cut at the place of any offset: the two halves give the text.
        for (qsizetype units = 0; units <= text.size(); ++units) {
            const qsizetype cut = EditorBytesOfUnits(r.bytes, units);
            const bool halfPair = units > 0 && units < text.size() && text[units - 1].isHighSurrogate();
            EXPECT_EQ(EditorBytesToText(r.bytes.left(cut)), text.left(halfPair ? units - 1 : units)) << units;
            EXPECT_EQ(EditorBytesToText(r.bytes.left(cut)) + EditorBytesToText(r.bytes.mid(cut)), text) << units;
        }
    }
}

TEST(EdTextEncode, ComboIndexes)
{
    const int toCombo[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, -1}, {-3, -1}};
    for (const auto& p : toCombo)
        EXPECT_EQ(EncodingToComboIndex(p[0]), p[1]) << p[0];
    const int toCode[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {7, 5}, {-1, 5}};
    for (const auto& p : toCode)
        EXPECT_EQ(ComboIndexToEncoding(p[0]), p[1]) << p[0];
    EXPECT_EQ(EncodingComboItems(), (QStringList{"ANSI", "Utf-8", "Utf-8 without BOM", "Unicode",
                                                 "Unicode big endian"}));
}

TEST(EdTextTabs, ExpandToNextStop)
{
    EXPECT_EQ(ExpandTabs(QStringLiteral("\tx"), 4), QStringLiteral("    x"));
    EXPECT_EQ(ExpandTabs(QStringLiteral("ab\r\n\tx"), 4), QStringLiteral("ab\r\n    x"));
    EXPECT_EQ(ExpandTabs(QStringLiteral("ab\tx"), 4), QStringLiteral("ab  x"));
    EXPECT_EQ(ExpandTabs(QStringLiteral("abcd\tx"), 4), QStringLiteral("abcd    x"));
    EXPECT_EQ(ExpandTabs(QStringLiteral("a\tb"), 0), QStringLiteral("a b"));
    EXPECT_EQ(ExpandTabs(QString(), 8), QString());
}

// The column past the last tab stop, read from the last tab, is the whole
// head's column modulo the tab width: Cyrillic, beyond U+FFFF, lone
// surrogates, a NUL, and random heads of those.
TEST(EdTextTabs, ColumnPastTheStopIsTheColumnModuloTheWidth)
{
    const QString beyond = QString::fromUcs4(U"\U0001F600");  // a pair of surrogates
    const QChar high(0xD83D), low(0xDE00);
    const QString fixtures[] = {
        QString(),
        QStringLiteral("abc"),
        QStringLiteral("\t"),
        QStringLiteral("ab\tc"),
        QStringLiteral("\t\t\tx"),
        QStringLiteral("Температура\t23,5 °C"),
        QStringLiteral("é\tü"),
        beyond + QStringLiteral("x\t") + beyond + beyond,
        QStringLiteral("a") + high,
        QStringLiteral("\t") + low + QStringLiteral("x"),
        high + QStringLiteral("\t") + low,
        QStringLiteral("a") + QChar(u'\0') + QStringLiteral("\tbc"),
        QString(1000003, u'Q') + QStringLiteral("\t") + QString(70001, u'Z'),
    };
    for (const QString& head : fixtures) {
        for (const int width : {0, 1, 3, 4, 8}) {
            SCOPED_TRACE(width);
            EXPECT_EQ(ColumnPastTabStop(head, width), ColumnOf(head, width) % std::max(1, width))
                << head.left(40).toStdString();
        }
    }
    const QChar alphabet[] = {u'a', u'\t', u'Ж', high, low, QChar(u'\0'), u'é', u' '};
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        QString head;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            head += alphabet[random() % std::size(alphabet)];
        const int width = 1 + int(random() % 8);
        ASSERT_EQ(ColumnPastTabStop(head, width), ColumnOf(head, width) % width) << round;
    }
}

TEST(EdTextCommandLine, Parameters)
{
    const QString line = QStringLiteral("\"/opt/qx/qxEd\" \"/tmp/my file.xml\" nw");
    EXPECT_EQ(SplitCommandLine(line), (QStringList{"/opt/qx/qxEd", "/tmp/my file.xml", "nw"}));
    int pos = 0;
    EXPECT_EQ(NextParam(line, pos), QStringLiteral("/opt/qx/qxEd"));
    EXPECT_EQ(NextParam(line, pos), QStringLiteral("/tmp/my file.xml"));
    EXPECT_EQ(NextParam(line, pos), QStringLiteral("nw"));
    EXPECT_EQ(NextParam(line, pos), QString());
    EXPECT_EQ(SplitCommandLine(JoinCommandLine({"a b", "c", ""})), (QStringList{"a b", "c"}));
    EXPECT_EQ(NextParam(QString(5000, u'x'), pos = 0).size(), 4096);
}

TEST(EdTextCommandLine, HandOverRequests)
{
    QTemporaryDir dir;
    const QString file = WriteFile(dir, QStringLiteral("a.xml"), "<a/>");
    const QString missing = dir.filePath(QStringLiteral("none.xml"));
    struct Case {
        QStringList args;
        bool handOver;
    };
    const Case cases[] = {
        {{file, "nw"}, true},
        {{file, "-NEW"}, true},
        {{file, "/newwindow"}, true},
        {{file, "12:5", " nw "}, true},
        {{file}, false},
        {{file, "12"}, false},
        {{missing, "nw"}, false},
        {{"", file, "nw"}, true},
        {{"nw", file}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandOverRequested(c.args), c.handOver) << c.args.join(u' ').toStdString();
}

// The file travels as an absolute name of the sender's folder, at parameter 1.
TEST(EdTextCommandLine, HandOverLineNamesTheSendersFile)
{
    const QString folder = QStringLiteral("/home/u/some folder");
    QTemporaryDir dir;
    const QString existing = WriteFile(dir, QStringLiteral("d.xml"), "<d/>");
    struct Case {
        QStringList all;
        QStringList sent;
    };
    const Case cases[] = {
        {{"qxEd", "a.xml", "nw"}, {"qxEd", folder + "/a.xml", "nw"}},
        {{"qxEd", " sub/b.xml ", "-NEW"}, {"qxEd", folder + "/sub/b.xml", "-NEW"}},
        {{"qxEd", "", "../c.xml", "nw"}, {"qxEd", "/home/u/c.xml", "nw"}},
        {{"qxEd", existing, "nw"}, {"qxEd", existing, "nw"}},
    };
    for (const Case& c : cases) {
        const QString line = HandOverCommandLine(c.all, folder);
        EXPECT_EQ(SplitCommandLine(line), c.sent) << line.toStdString();
    }
}

TEST(EdTextCommandLine, LineAndColumn)
{
    struct Case {
        const char* text;
        int line;
        int column;
    };
    const Case cases[] = {{"12:5", 12, 5}, {"12", 12, -1}, {"abc", -1, -1}, {"3:x", 3, -1}, {":4", -1, 4}};
    for (const Case& c : cases) {
        const LineColumn lc = ParseLineColumn(QString::fromLatin1(c.text));
        EXPECT_EQ(lc.line, c.line) << c.text;
        EXPECT_EQ(lc.column, c.column) << c.text;
    }
}

TEST(EdTextTokens, NextToken)
{
    QString text = QStringLiteral("a;b;;c");
    bool found = false;
    EXPECT_EQ(NextToken(text, u';', found), QStringLiteral("a"));
    EXPECT_TRUE(found);
    EXPECT_EQ(NextToken(text, u';', found), QStringLiteral("b"));
    EXPECT_EQ(NextToken(text, u';', found), QString());
    EXPECT_EQ(NextToken(text, u';', found), QStringLiteral("c"));
    EXPECT_TRUE(text.isEmpty());
    NextToken(text, u';', found);
    EXPECT_FALSE(found);
}

TEST(EdTextScramble, RoundTrip)
{
    EXPECT_EQ(ScrambleName(QString()), QString());
    EXPECT_EQ(UnscrambleName(QStringLiteral("ABC")), QString());
    for (const QString& s : {QStringLiteral("actFileNew"), QStringLiteral("a"), QStringLiteral("x=y [z]"),
                             QString::fromUtf16(u"\u0416\u00E9")}) {
        const QString scrambled = ScrambleName(s);
        EXPECT_NE(scrambled, s);
        EXPECT_EQ(UnscrambleName(scrambled), s);
        for (const QChar c : scrambled)
            EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c));
    }
}

TEST(EdTextSearch, FileContainsText)
{
    QTemporaryDir dir;
    const QString utf8 = WriteFile(dir, QStringLiteral("u8.xml"), "<a>Caf\xC3\xA9 Bar</a>");
    EXPECT_TRUE(FileContainsText(utf8, QStringLiteral("Bar"), false).found);
    // UTF-8 files are searched case-sensitively even when asked not to.
    EXPECT_FALSE(FileContainsText(utf8, QStringLiteral("bar"), false).found);
    EXPECT_EQ(FileContainsText(utf8, QStringLiteral("Bar"), false).encoding, encUtf8);

    QByteArray le = EncodingSignature(encUtf16LE) + EncodeWideText(QStringLiteral("0123456789Hello"), encUtf16LE);
    const QString utf16 = WriteFile(dir, QStringLiteral("u16.xml"), le);
    EXPECT_TRUE(FileContainsText(utf16, QStringLiteral("789h"), false).found);
    EXPECT_FALSE(FileContainsText(utf16, QStringLiteral("789h"), true).found);

    const QString ansi = WriteFile(dir, QStringLiteral("a.txt"), "\xCF\xF0\xE8\xE2\xE5\xF2 world");
    EXPECT_TRUE(FileContainsText(ansi, QString::fromUtf16(u"\u043F\u0440\u0438"), false).found);
    EXPECT_FALSE(FileContainsText(ansi, QStringLiteral("absent"), false).found);
    EXPECT_FALSE(FileContainsText(ansi, QString(), false).found);
    EXPECT_FALSE(FileContainsText(dir.filePath(QStringLiteral("none")), QStringLiteral("x"), false).found);
}

// The file is read in blocks of 64 KiB: a match across a border is found,
// folded or not, in UTF-16 as in the code page.
TEST(EdTextSearch, MatchAcrossBlocks)
{
    QTemporaryDir dir;
    constexpr int kBlock = 64 * 1024;
    for (const int shift : {-3, -1, 0, 1}) {
        QByteArray ansi(kBlock + shift, 'x');
        ansi += "Needle";
        ansi += QByteArray(100, 'y');
        const QString a = WriteFile(dir, QStringLiteral("a%1.txt").arg(shift), ansi);
        EXPECT_TRUE(FileContainsText(a, QStringLiteral("needle"), false).found) << shift;
        EXPECT_TRUE(FileContainsText(a, QStringLiteral("Needle"), true).found) << shift;
        EXPECT_FALSE(FileContainsText(a, QStringLiteral("needle"), true).found) << shift;

        const QString text = QString(kBlock / 2 - 1 + shift, u'x') + QStringLiteral("Needle") + QString(50, u'y');
        const QString u = WriteFile(dir, QStringLiteral("u%1.xml").arg(shift),
                                    EncodingSignature(encUtf16LE) + EncodeWideText(text, encUtf16LE));
        EXPECT_TRUE(FileContainsText(u, QStringLiteral("needle"), false).found) << shift;
    }
}

// Stopping is asked before every block: a search stops within one block on
// any file size, and a search left alone reads the whole file.
TEST(EdTextSearch, StopEndsTheSearchInsideAFile)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(200) * 1024 * 1024));   // zeros, without writing them
    }
    int asked = 0;
    EXPECT_FALSE(FileContainsText(big, QStringLiteral("needle"), true, [&] { return ++asked >= 3; }).found);
    EXPECT_EQ(asked, 3);

    const QString four = dir.filePath(QStringLiteral("four.txt"));
    {
        QFile f(four);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(4) * 1024 * 1024));
    }
    asked = 0;
    EXPECT_FALSE(FileContainsText(four, QStringLiteral("needle"), true, [&] { return ++asked < 0; }).found);
    EXPECT_GT(asked, 64);   // once per 64 KiB block
}

TEST(EdTextTags, FindOpenTagName)
{
    struct Case {
        const char* text;   // "|" marks the caret
        const char* name;
    };
    const Case cases[] = {
        {"<root><item>|", "item"},
        {"<root><item a=\"x>y\">|", "item"},
        {"<a>some text|", "a"},
        {"<a></a>|", ""},
        {"<a><b/>|", ""},
        {"<!-- c -->|", ""},
        {"<?pi x?>|", ""},
        {"<a\nb='1'>|", "a"},
        {"plain text|", ""},
        {"|", ""},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        const int pos = int(text.indexOf(u'|'));
        text.remove(pos, 1);
        EXPECT_EQ(FindOpenTagName(text, pos), QString::fromLatin1(c.name)) << c.text;
    }
}

TEST(EdTextTags, IndentAndUnindentLines)
{
    const BlockResult in = IndentLines({"a", "\tb", ""}, 2, 4, true);
    EXPECT_EQ(in.text, QStringLiteral("  a\r\n      b\r\n  "));
    EXPECT_EQ(in.added, 2 + 2 + 3 + 2);
    const BlockResult out = IndentLines({" a", "b", "   c"}, 2, 8, false);
    EXPECT_EQ(out.text, QStringLiteral("a\r\nb\r\n c"));
    EXPECT_EQ(out.removedFirst, 1);
    EXPECT_EQ(out.removedTotal, 3);
    EXPECT_EQ(IndentLines({"x"}, 50, 8, true).text, QString(20, u' ') + u'x');
}

} // namespace
} // namespace vz::qxed

namespace vz::qxed {
namespace {

TEST(EdText, CommandLineNamesThatAreNoUtf8AreTold)
{
    EXPECT_TRUE(ArgumentReadsAsName("a.xml"));
    EXPECT_TRUE(ArgumentReadsAsName("/tmp/\xD0\x9F.xml"));
    EXPECT_FALSE(ArgumentReadsAsName("/tmp/\xCF\xF0.xml"));   // code page 1251
    EXPECT_FALSE(ArgumentReadsAsName("caf\xE9.xml"));
}

// Long lines in pieces: each piece on a line of its own, a surrogate pair
// never cut, and a place in the whole text found in its piece.
TEST(EdText, LongLinesInPieces)
{
    EXPECT_EQ(LongestLine(QString()).length, 0);
    const LineLength l = LongestLine(QStringLiteral("ab\r\nabcdef\nabc\rabcd"));
    EXPECT_EQ(l.line, 2);
    EXPECT_EQ(l.length, 6);

    const QString pair = QString::fromUtf16(u"\U0001F600");
    const struct {
        const char* what;
        QString text;
        QString pieces;
    } cases[] = {
        {"short lines stay", QStringLiteral("abc\r\nde"), QStringLiteral("abc\r\nde")},
        {"a long line", QStringLiteral("abcdefgh\r\nxy"), QStringLiteral("abc\ndef\ngh\r\nxy")},
        {"a long last line", QStringLiteral("x\nabcdefg"), QStringLiteral("x\nabc\ndef\ng")},
        {"a pair at a cut", QStringLiteral("ab") + pair + QStringLiteral("cd"),
         QStringLiteral("ab") + pair + QStringLiteral("\ncd")},
    };
    for (const auto& c : cases) {
        PieceMap map;
        EXPECT_EQ(SplitLongLines(c.text, 3, map), c.pieces) << c.what;
        EXPECT_EQ(map.line.size(), LineStarts(c.pieces).size()) << c.what;
    }

    // A place of the text and the place of the view that shows it, both
    // ways; a place at a piece's border is the start of the later piece.
    const QString text = QStringLiteral("abcdefgh\r\nxy\r\nabcd");
    PieceMap map;
    SplitLongLines(text, 3, map);
    const struct {
        int line, column, pieceLine, pieceColumn;
    } places[] = {
        {0, 0, 0, 0}, {0, 2, 0, 2}, {0, 3, 1, 0}, {0, 7, 2, 1}, {0, 8, 2, 2},
        {1, 1, 3, 1}, {2, 3, 5, 0}, {2, 4, 5, 1},
    };
    for (const auto& p : places) {
        const TextPlace view = ViewOfTextPlace(map, {p.line, p.column});
        EXPECT_EQ(view.line, p.pieceLine) << p.line << ":" << p.column;
        EXPECT_EQ(view.column, p.pieceColumn) << p.line << ":" << p.column;
        EXPECT_EQ(TextPlaceOfView(map, view), (TextPlace{p.line, p.column}));
    }
    // The end of a piece is the same place of the text as the start of the
    // next one.
    EXPECT_EQ(TextPlaceOfView(map, {0, 3}), (TextPlace{0, 3}));
}

// Offsets and places of a text with every kind of line break, and the
// search that Find uses on a text shown in pieces.
TEST(EdText, PlacesOffsetsAndFind)
{
    const QString text = QStringLiteral("ab\r\ncd\nef\rg");
    const std::vector<qsizetype> starts = LineStarts(text);
    ASSERT_EQ(starts, (std::vector<qsizetype>{0, 4, 7, 10}));
    EXPECT_EQ(LineStarts(QString()), (std::vector<qsizetype>{0}));
    const struct {
        qsizetype offset;
        TextPlace place;
    } offsets[] = {{0, {0, 0}}, {2, {0, 2}}, {4, {1, 0}}, {6, {1, 2}}, {9, {2, 2}}, {11, {3, 1}}};
    for (const auto& o : offsets) {
        EXPECT_EQ(PlaceOfOffset(starts, text, o.offset), o.place) << o.offset;
        EXPECT_EQ(OffsetOfPlace(starts, text, o.place), o.offset) << o.offset;
    }
    // A column past the line's end stays on the line, before its break.
    EXPECT_EQ(OffsetOfPlace(starts, text, {0, 9}), 2);
    EXPECT_EQ(OffsetOfPlace(starts, text, {7, 0}), 10);

    const QString words = QStringLiteral("an Item item_x item\u00e9 ITEM");
    const struct {
        const char* what;
        qsizetype from;
        bool forward, caseSensitive, wholeWords;
        qsizetype at;
    } finds[] = {
        {"first, case ignored", 0, true, false, false, 3},
        {"case kept", 0, true, true, false, 8},
        {"whole words: not before _ or beyond ASCII", 4, true, false, true, 21},
        {"from an offset", 4, true, false, false, 8},
        {"backwards, ending at or before the offset", 12, false, false, false, 8},
        {"backwards, not the hit that ends after it", 11, false, false, false, 3},
        {"none beyond", 26, true, false, false, -1},
    };
    for (const auto& f : finds)
        EXPECT_EQ(FindInText(words, QStringLiteral("item"), f.from, f.forward, f.caseSensitive, f.wholeWords), f.at)
            << f.what;
    EXPECT_EQ(WordAt(words, 5), QStringLiteral("Item"));
    EXPECT_EQ(WordAt(words, 2), QStringLiteral("an"));
    EXPECT_EQ(WordAt(words, 14), QStringLiteral("item_x"));
}

// Case ignored in every script, and whole words bordered by punctuation of
// any script; a letter beyond U+FFFF is a letter, a symbol there a border.
TEST(EdText, FindFoldsCaseAndBordersWordsInEveryScript)
{
    const struct {
        const char* what;
        QString text;
        QString find;
        bool caseSensitive, wholeWords;
        qsizetype at;
    } cases[] = {
        {"Cyrillic in the other case", QString::fromUtf16(u"Привет мир"), QString::fromUtf16(u"ПРИВЕТ"), false, false, 0},
        {"Cyrillic, case kept", QString::fromUtf16(u"Привет мир"), QString::fromUtf16(u"ПРИВЕТ"), true, false, -1},
        {"Latin beyond ASCII", QString::fromUtf16(u"un café"), QStringLiteral("CAF\u00C9"), false, false, 3},
        {"guillemets are borders", QString::fromUtf16(u"«word»"), QStringLiteral("word"), false, true, 1},
        {"a dash of another script is a border", QString::fromUtf16(u"x—слово—y"), QString::fromUtf16(u"слово"),
         false, true, 2},
        {"a Cyrillic letter is no border", QString::fromUtf16(u"словоы слово"), QString::fromUtf16(u"слово"), false,
         true, 7},
        {"a letter beyond U+FFFF is no border", QString::fromUtf16(u"\U0001D400word word"), QStringLiteral("word"),
         false, true, 7},
        {"a symbol beyond U+FFFF is a border", QString::fromUtf16(u"\U0001F600word"), QStringLiteral("word"), false,
         true, 2},
        {"a combining mark is no border", QString::fromUtf16(u"worde\u0301 word"), QStringLiteral("worde"), false,
         true, -1},
        {"a NUL is a border", QString::fromUtf16(u"a\0word\0b", 8), QStringLiteral("word"), false, true, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInText(c.text, c.find, 0, true, c.caseSensitive, c.wholeWords), c.at) << c.what;
    EXPECT_EQ(WordAt(QString::fromUtf16(u"«слово»"), 3), QString::fromUtf16(u"слово"));
    EXPECT_EQ(WordAt(QString::fromUtf16(u"a \U0001D400b\U0001F600"), 4), QString::fromUtf16(u"\U0001D400b"));
}

// Replace All as it was done before it took one pass: a hit at a time, each
// next one looked for in the text as replaced so far.
ReplaceAllResult ReplaceHitByHit(QString text, const QString& what, const QString& with, qsizetype pos, bool forward,
                                 bool caseSensitive, bool wholeWords)
{
    ReplaceAllResult r;
    for (;;) {
        const qsizetype at = FindInText(text, what, pos, forward, caseSensitive, wholeWords);
        if (at < 0)
            break;
        text.replace(at, what.size(), with);
        r.lastFrom = at;
        r.lastTo = at + with.size();
        ++r.count;
        pos = forward ? r.lastTo : at;
    }
    r.text = text;
    return r;
}

void ExpectSameReplaceAll(const QString& text, const QString& what, const QString& with, qsizetype from,
                          bool forward, bool caseSensitive, bool wholeWords)
{
    const ReplaceAllResult once = ReplaceAllInText(text, what, with, from, forward, caseSensitive, wholeWords);
    const ReplaceAllResult byHit = ReplaceHitByHit(text, what, with, from, forward, caseSensitive, wholeWords);
    EXPECT_EQ(once.text, byHit.text);
    EXPECT_EQ(once.count, byHit.count);
    EXPECT_EQ(once.lastFrom, byHit.lastFrom);
    EXPECT_EQ(once.lastTo, byHit.lastTo);
}

// Replace All in one pass gives the text, the number of hits and the last
// replacement that replacing hit by hit gives: case folded in every script,
// pairs of surrogates, hits that overlap, word borders read from the
// replacement beside a hit, and nothing found or nothing left.
TEST(EdTextReplace, OnePassReplacesWhatReplacingHitByHitReplaces)
{
    const struct {
        const char* what;
        QString text, find, with;
        qsizetype from;
        bool forward, caseSensitive, wholeWords;
        QString result;
        qsizetype count;
    } cases[] = {
        {"Cyrillic in both cases", QString::fromUtf16(u"Привет, ПРИВЕТ и привет!"), QString::fromUtf16(u"привет"),
         QString::fromUtf16(u"Здравствуй"), 0, true, false, false,
         QString::fromUtf16(u"Здравствуй, Здравствуй и Здравствуй!"), 3},
        {"Cyrillic, case kept", QString::fromUtf16(u"Привет, ПРИВЕТ и привет!"), QString::fromUtf16(u"привет"),
         QString::fromUtf16(u"мир"), 0, true, true, false, QString::fromUtf16(u"Привет, ПРИВЕТ и мир!"), 1},
        {"Cyrillic whole words", QString::fromUtf16(u"слово словоы «слово» 23,5 °C"), QString::fromUtf16(u"СЛОВО"),
         QString::fromUtf16(u"ж"), 0, true, false, true, QString::fromUtf16(u"ж словоы «ж» 23,5 °C"), 2},
        {"a letter beyond U+FFFF folded", QString::fromUtf16(u"\U00010400-\U00010428"), QString::fromUtf16(u"\U00010428"),
         QStringLiteral("x"), 0, true, false, false, QStringLiteral("x-x"), 2},
        {"a letter beyond U+FFFF is no border", QString::fromUtf16(u"\U0001D400word word"), QStringLiteral("word"),
         QString::fromUtf16(u"\U0001D400"), 0, true, false, true, QString::fromUtf16(u"\U0001D400word \U0001D400"), 1},
        {"emoji taken out", QString::fromUtf16(u"a\U0001F600b\U0001F600"), QString::fromUtf16(u"\U0001F600"), QString(),
         0, true, true, false, QStringLiteral("ab"), 2},
        {"half of a pair", QString::fromUtf16(u"\U0001F600\U0001F600"), QString(QChar(0xDE00)), QStringLiteral("x"), 0,
         true, true, false, QString::fromUtf16(u"\xD83Dx\xD83Dx", 4), 2},
        {"overlapping candidates forwards", QStringLiteral("aaaaa"), QStringLiteral("aa"), QStringLiteral("b"), 0, true,
         true, false, QStringLiteral("bba"), 2},
        {"overlapping candidates backwards", QStringLiteral("aaaaa"), QStringLiteral("aa"), QStringLiteral("b"), 5, false,
         true, false, QStringLiteral("abb"), 2},
        {"a replacement that makes a hit is not read again", QStringLiteral("aab"), QStringLiteral("ab"),
         QStringLiteral("b"), 0, true, true, false, QStringLiteral("ab"), 1},
        {"the replacement is the next hit's border", QStringLiteral("--"), QStringLiteral("-"), QStringLiteral("x"), 0,
         true, true, true, QStringLiteral("x-"), 1},
        {"the replacement is the next hit's border, backwards", QStringLiteral("--"), QStringLiteral("-"),
         QStringLiteral("x"), 2, false, true, true, QStringLiteral("-x"), 1},
        {"an empty replacement brings borders together", QStringLiteral("(,,)"), QStringLiteral(","), QString(), 0, true,
         true, true, QStringLiteral("()"), 2},
        {"from the caret on", QStringLiteral("a a a"), QStringLiteral("a"), QStringLiteral("b"), 2, true, true, false,
         QStringLiteral("a b b"), 2},
        {"up from the caret", QStringLiteral("a a a"), QStringLiteral("a"), QStringLiteral("b"), 3, false, true, false,
         QStringLiteral("b b a"), 2},
        {"nothing found", QString::fromUtf16(u"23,5 °C"), QStringLiteral("x"), QStringLiteral("y"), 0, true, true, false,
         QString::fromUtf16(u"23,5 °C"), 0},
        {"nothing left", QString::fromUtf16(u"ааа"), QString::fromUtf16(u"А"), QString(), 0, true, false, false,
         QString(), 3},
        {"nothing to look for", QStringLiteral("abc"), QString(), QStringLiteral("y"), 0, true, true, false,
         QStringLiteral("abc"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplaceAllResult r =
            ReplaceAllInText(c.text, c.find, c.with, c.from, c.forward, c.caseSensitive, c.wholeWords);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.count, c.count);
        ExpectSameReplaceAll(c.text, c.find, c.with, c.from, c.forward, c.caseSensitive, c.wholeWords);
    }
}

// The same over random texts of letters of three scripts, pairs of
// surrogates, punctuation and blanks, with what to find and what to put in
// of the same characters, in both directions and from any place.
TEST(EdTextReplace, OnePassReplacesAsHitByHitOnRandomTexts)
{
    const QStringList units = {QStringLiteral("a"), QStringLiteral("A"), QString::fromUtf16(u"ж"),
                               QString::fromUtf16(u"Ж"), QString::fromUtf16(u"\U00010400"),
                               QString::fromUtf16(u"\U00010428"), QString::fromUtf16(u"\U0001F600"),
                               QStringLiteral("-"), QStringLiteral(" "), QStringLiteral("_")};
    SeededNumbers next(77);
    const auto randomText = [&](int length) {
        QString t;
        for (int i = 0; i < length; ++i)
            t += units[next(quint32(units.size()))];
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(int(next(24)));
        const QString find = randomText(1 + int(next(3)));
        const QString with = randomText(int(next(4)));
        const bool forward = next(2) == 0;
        const qsizetype from = next(quint32(text.size() + 1));
        const bool caseSensitive = next(2) == 0, wholeWords = next(2) == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": \"" << text.toStdString() << "\", \""
                                        << find.toStdString() << "\" by \"" << with.toStdString() << "\" from "
                                        << from << (forward ? " down" : " up") << (caseSensitive ? " case" : "")
                                        << (wholeWords ? " words" : ""));
        ExpectSameReplaceAll(text, find, with, from, forward, caseSensitive, wholeWords);
    }
}

// The open tag before a place read from a part of a text: the part says
// when the answer lies before its start.
TEST(EdTextTags, OpenTagNameInAPartOfTheText)
{
    bool ranOff = false;
    EXPECT_EQ(FindOpenTagName(QStringLiteral("<r><b>"), 6, &ranOff), QStringLiteral("b"));
    EXPECT_FALSE(ranOff);
    EXPECT_EQ(FindOpenTagName(QStringLiteral("r a=\"1\">"), 8, &ranOff), QString());
    EXPECT_TRUE(ranOff);
    EXPECT_EQ(FindOpenTagName(QStringLiteral("xyz"), 3, &ranOff), QString());
    EXPECT_TRUE(ranOff);
    EXPECT_EQ(FindOpenTagName(QStringLiteral("a</b>"), 5, &ranOff), QString());
    EXPECT_FALSE(ranOff);
}

// The view a map gives of a text: each line of the text cut at the columns
// of its view lines, pieces joined by LF, lines by their own breaks.
QString ViewOfMap(const QString& text, const std::vector<qsizetype>& starts, const PieceMap& map)
{
    QString view;
    for (std::size_t v = 0; v < map.line.size(); ++v) {
        const int line = map.line[v];
        const qsizetype lineEnd = LineTextEnd(starts, text, line);
        const bool piece = v + 1 < map.line.size() && map.line[v + 1] == line;
        const qsizetype from = starts[std::size_t(line)] + map.column[v];
        const qsizetype to = piece ? starts[std::size_t(line)] + map.column[v + 1] : lineEnd;
        view += text.mid(from, to - from);
        if (piece)
            view += u'\n';
        else if (std::size_t(line) + 1 < starts.size())
            view += text.mid(lineEnd, starts[std::size_t(line) + 1] - lineEnd);
    }
    return view;
}

// A text shown in pieces as the editor keeps it: the document's text, its
// line starts, the map and the view the control shows.
struct TextInPieces {
    TextInPieces(const QString& t, qsizetype chars)
        : text(t), starts(LineStarts(t)), view(SplitLongLines(t, chars, map)), pieceChars(chars)
    {
    }
    QString text;
    std::vector<qsizetype> starts;
    PieceMap map;
    QString view;
    qsizetype pieceChars;
};

// An edit made in place, then checked: the text is the text with the edit,
// its line starts follow, the view with the lines replaced is the view of
// the new map, the view lines ascend, and every piece holds a character and
// is no longer than a piece grows.
void EditAndCheck(TextInPieces& p, qsizetype at, qsizetype end, const QString& inserted, PiecesEdit* edit = nullptr)
{
    const QString expected = p.text.left(at) + inserted + p.text.mid(end);
    const std::vector<qsizetype> lineStarts = LineStarts(p.view);
    const PiecesEdit e = EditInPieces(p.text, p.starts, p.map, at, end, inserted, p.pieceChars);
    ASSERT_EQ(p.text, expected);
    ASSERT_EQ(p.starts, LineStarts(p.text));
    ASSERT_LE(e.firstView, e.endView);
    const qsizetype from = lineStarts[std::size_t(e.firstView)];
    const qsizetype to = std::size_t(e.endView) < lineStarts.size() ? lineStarts[std::size_t(e.endView)] : p.view.size();
    p.view = p.view.left(from) + e.view + p.view.mid(to);
    ASSERT_EQ(p.view, ViewOfMap(p.text, p.starts, p.map));
    const PieceMap& map = p.map;
    ASSERT_EQ(LineStarts(p.view).size(), map.line.size());
    for (std::size_t v = 1; v < map.line.size(); ++v)
        ASSERT_TRUE(map.line[v] > map.line[v - 1] || (map.line[v] == map.line[v - 1] && map.column[v] > map.column[v - 1]))
            << v;
    for (std::size_t v = 0; v < map.line.size(); ++v) {
        const int line = map.line[v];
        const qsizetype lineLength = LineTextEnd(p.starts, p.text, line) - p.starts[std::size_t(line)];
        const qsizetype pieceEnd =
            v + 1 < map.line.size() && map.line[v + 1] == line ? map.column[v + 1] : lineLength;
        if (map.column[v] > 0) {
            ASSERT_GT(pieceEnd, map.column[v]) << "an empty piece at view line " << v;
        }
        ASSERT_LE(pieceEnd - map.column[v], kPieceGrowth * p.pieceChars) << "view line " << v;
    }
    if (edit)
        *edit = e;
}

// Edits of a text in pieces made in place: the text, its line starts, the
// map and the view stay what they must be, over random edits that add and
// take away characters beyond U+FFFF, NUL, tabs and every kind of break, at
// the borders of pieces and across them.
TEST(EdText, EditsInPiecesKeepTextMapAndViewTogether)
{
    const QString alphabet = QString::fromUtf16(u"ab\tжЯ\U0001F600\r\n\0<>", 13);
    const QStringList breaks = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    SeededNumbers next(69);
    const auto randomText = [&](int chars) {
        QString t;
        while (t.size() < chars) {
            const quint32 k = next(alphabet.size() + 6);
            if (k >= quint32(alphabet.size()))
                t += QStringLiteral("xyzw");
            else if (alphabet[k].isHighSurrogate())
                t += alphabet.mid(k, 2);
            else if (!alphabet[k].isLowSurrogate())
                t += alphabet[k];
        }
        return t;
    };
    const qsizetype pieceChars = 7;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        QString text = QStringLiteral("x").repeated(next(40)) + breaks[next(3)] + QStringLiteral("y").repeated(next(50))
                       + randomText(int(next(30)));
        TextInPieces p(text, pieceChars);
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            qsizetype at = next(quint32(p.text.size() + 1));
            qsizetype end = std::min<qsizetype>(p.text.size(), at + (next(3) == 0 ? next(20) : 0));
            // Never between the halves of a pair.
            if (at > 0 && at < p.text.size() && p.text[at].isLowSurrogate())
                --at;
            if (end > 0 && end < p.text.size() && p.text[end].isLowSurrogate())
                ++end;
            const QString inserted = next(3) == 0 ? QString() : randomText(int(next(next(5) == 0 ? 40 : 3)) + 1);
            ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, at, end, inserted));
        }
    }

    // Returns and Backspaces on lines in pieces, at their borders, at the
    // starts of lines and beside them, many in a row and each taken back
    // (as Undo takes them back, in turn) or not.
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(testing::Message() << "returns, round " << round);
        QString text = QStringLiteral("<r>") + breaks[next(3)] + randomText(int(next(60)));
        text += QStringLiteral("y").repeated(next(20)) + breaks[next(3)] + QStringLiteral("x").repeated(next(60));
        TextInPieces p(text, pieceChars);
        const QString text0 = p.text;
        struct Edit {
            qsizetype at;
            QString removed, inserted;
        };
        std::vector<Edit> done;
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE(step);
            // A place: anywhere, a piece's border or a line's start.
            qsizetype at = next(quint32(p.text.size() + 1));
            const quint32 where = next(3);
            if (where > 0 && !p.map.line.empty()) {
                const std::size_t v = next(quint32(p.map.line.size()));
                at = p.starts[std::size_t(p.map.line[v])] + (where == 1 ? p.map.column[v] : 0);
            }
            if (at > 0 && at < p.text.size() && p.text[at].isLowSurrogate())
                --at;
            // Never into the middle of a CR LF.
            if (at > 0 && at < p.text.size() && p.text[at - 1] == u'\r' && p.text[at] == u'\n')
                --at;
            const quint32 kind = next(4);
            if (kind < 2) {
                // Return, with an indentation or not, once or many times in
                // a row, the caret after each.
                const QString typed = breaks[next(3)] + QStringLiteral(" ").repeated(next(2) * next(4));
                const int times = next(3) == 0 ? 1 + int(next(12)) : 1;
                for (int i = 0; i < times; ++i, at += typed.size()) {
                    ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, at, at, typed));
                    done.push_back({at, QString(), typed});
                }
            } else if (kind == 2) {
                // Backspace at the start of a line, many times in a row:
                // its break goes (a CR LF whole).
                const int times = next(3) == 0 ? 1 + int(next(12)) : 1;
                const int line = p.map.line.empty() ? 0 : p.map.line[next(quint32(p.map.line.size()))];
                at = p.starts[std::size_t(line)];
                for (int i = 0; i < times && at > 0; ++i) {
                    const qsizetype from = at >= 2 && p.text.mid(at - 2, 2) == QStringLiteral("\r\n") ? at - 2 : at - 1;
                    const QString removed = p.text.mid(from, at - from);
                    ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, from, at, QString()));
                    done.push_back({from, removed, QString()});
                    at = from;
                }
            } else {
                // Undo: what was done last taken back, a few steps of it.
                for (quint32 n = next(6); n > 0 && !done.empty(); --n) {
                    const Edit e = done.back();
                    done.pop_back();
                    ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, e.at, e.at + e.inserted.size(), e.removed));
                }
            }
        }
        // Everything taken back gives the text it started with.
        while (!done.empty()) {
            const Edit e = done.back();
            done.pop_back();
            ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, e.at, e.at + e.inserted.size(), e.removed));
        }
        EXPECT_EQ(p.text, text0);
    }
}

// Return typed into a line shown in pieces, or a break taken away before
// one, keeps the number of view lines: the rest of the piece joins the next
// one, a border stays where the break was, and the view lines after the
// edit (the rest of the line, the lines after it) keep their numbers and
// their text, so the control keeps their layouts. Return and its Undo, and
// Return many times in a row, keep the pieces no longer than a piece grows:
// one Return past that cuts the piece it joined into pieces again.
TEST(EdText, LineBreaksInPiecesKeepTheViewLinesAfterThem)
{
    const qsizetype pieceChars = 1000;
    const QString line = QString::fromUtf16(u"ж6 %").repeated(2000);   // 8000 characters
    const QString head = QStringLiteral("<r>\r\n");
    const QString text0 = head + line + QStringLiteral("\r\n</r>");
    const qsizetype h = head.size();   // where the long line starts
    const QString crlf = QStringLiteral("\r\n");
    struct Step {
        qsizetype at, end;
        QString inserted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<qsizetype> columns;   // of every view line afterwards
        bool keepsViews;                  // every step keeps the number of view lines
    };
    const Step returnAtStart{h, h, crlf};
    const std::vector<qsizetype> pieces0 = {0, 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 0};
    const Case cases[] = {
        {"Return at the start of the long line", {returnAtStart}, {0, 0, 0, 2000, 3000, 4000, 5000, 6000, 7000, 0},
         true},
        {"and its Undo", {returnAtStart, {h, h + 2, {}}}, pieces0, true},
        {"Return in a piece", {{h + 1500, h + 1500, crlf}}, {0, 0, 1000, 0, 1500, 2500, 3500, 4500, 5500, 0}, true},
        {"and its Undo: a border where the break was",
         {{h + 1500, h + 1500, crlf}, {h + 1500, h + 1502, {}}},
         {0, 0, 1000, 1500, 3000, 4000, 5000, 6000, 7000, 0},
         true},
        {"Return again where it was undone",
         {{h + 1500, h + 1500, crlf}, {h + 1500, h + 1502, {}}, {h + 1500, h + 1500, crlf}},
         {0, 0, 1000, 0, 1500, 2500, 3500, 4500, 5500, 0},
         true},
        {"Return with an indentation at a border", {{h + 2000, h + 2000, QStringLiteral("\r\n  ")}},
         {0, 0, 1000, 0, 1002, 2002, 3002, 4002, 5002, 0}, true},
        {"Return at the end of the line before", {{3, 3, crlf}}, {0, 0, 0, 2000, 3000, 4000, 5000, 6000, 7000, 0},
         true},
        {"Backspace at the start of the long line",
         {{h - 2, h, {}}},
         {0, 3, 1003, 2003, 3003, 4003, 5003, 6003, 7003, 0},
         true},
        {"Return three times in a row", {returnAtStart, {h + 2, h + 2, crlf}, {h + 4, h + 4, crlf}},
         {0, 0, 0, 0, 0, 4000, 5000, 6000, 7000, 0}, true},
        {"and three Backspaces", {returnAtStart, {h + 2, h + 2, crlf}, {h + 4, h + 4, crlf}, {h + 4, h + 6, {}},
                                  {h + 2, h + 4, {}}, {h, h + 2, {}}},
         pieces0, true},
        {"the fourth Return in a row cuts the joined piece",
         {returnAtStart, {h + 2, h + 2, crlf}, {h + 4, h + 4, crlf}, {h + 6, h + 6, crlf}},
         {0, 0, 0, 0, 0, 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 0},
         false},
        {"and the fifth joins again",
         {returnAtStart, {h + 2, h + 2, crlf}, {h + 4, h + 4, crlf}, {h + 6, h + 6, crlf}, {h + 8, h + 8, crlf}},
         {0, 0, 0, 0, 0, 0, 0, 2000, 3000, 4000, 5000, 6000, 7000, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextInPieces p(text0, pieceChars);
        QString expected = text0;
        for (const Step& step : c.steps) {
            const QString before = p.view;
            const std::size_t views = p.map.line.size();
            PiecesEdit e;
            ASSERT_NO_FATAL_FAILURE(EditAndCheck(p, step.at, step.end, step.inserted, &e));
            expected.replace(step.at, step.end - step.at, step.inserted);
            if (!c.keepsViews)
                continue;
            EXPECT_EQ(p.map.line.size(), views);
            // The lines after the edit are where they were, as they were.
            const std::vector<qsizetype> oldStarts = LineStarts(before), newStarts = LineStarts(p.view);
            if (newStarts.size() != oldStarts.size())
                continue;
            for (std::size_t v = std::size_t(e.endView); v < oldStarts.size(); ++v)
                EXPECT_EQ(p.view.mid(newStarts[v]).section(u'\n', 0, 0), before.mid(oldStarts[v]).section(u'\n', 0, 0))
                    << "view line " << v;
        }
        EXPECT_EQ(p.text, expected);
        EXPECT_EQ(p.map.column, c.columns);
    }
}

// A key at the border of two pieces (typing there, Backspace or Delete
// beside it) grows or shrinks one piece: the other borders stay and no view
// line comes or goes, so the lines after it are not laid out again. A piece
// taken away whole goes, and so does a border within what is replaced.
TEST(EdText, EditsAtABorderOfPiecesKeepTheOtherBorders)
{
    const qsizetype pieceChars = 1000;
    const QString line = QString::fromUtf16(u"ж6 %").repeated(750);   // 3000 characters
    const QString text0 = QStringLiteral("<r>\r\n") + line + QStringLiteral("\r\n</r>");
    const qsizetype head = 5;   // where the long line starts
    struct Case {
        const char* name;
        qsizetype at, end;
        QString inserted;
        std::vector<qsizetype> columns;   // of the long line's pieces afterwards
    };
    const Case cases[] = {
        {"typed at a border: the later piece grows", head + 1000, head + 1000, QStringLiteral("x"), {0, 1000, 2001}},
        {"an astral character typed at a border", head + 2000, head + 2000, QString::fromUtf16(u"\U0001F600"),
         {0, 1000, 2000}},
        {"Backspace at a piece's start", head + 999, head + 1000, QString(), {0, 999, 1999}},
        {"Delete at a piece's start", head + 1000, head + 1001, QString(), {0, 1000, 1999}},
        {"a piece taken away whole", head + 1000, head + 2000, QString(), {0, 1000}},
        {"a selection across a border replaced", head + 990, head + 1010, QStringLiteral("yz"), {0, 1982}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = text0;
        PieceMap map;
        QString view = SplitLongLines(text, pieceChars, map);
        std::vector<qsizetype> starts = LineStarts(text);
        const std::vector<qsizetype> viewStarts = LineStarts(view);
        const PiecesEdit e = EditInPieces(text, starts, map, c.at, c.end, c.inserted, pieceChars);
        EXPECT_EQ(text, text0.left(c.at) + c.inserted + text0.mid(c.end));
        std::vector<qsizetype> columns;
        for (std::size_t v = 0; v < map.line.size(); ++v)
            if (map.line[v] == 1)
                columns.push_back(map.column[v]);
        EXPECT_EQ(columns, c.columns);
        const qsizetype from = viewStarts[std::size_t(e.firstView)];
        const qsizetype to =
            std::size_t(e.endView) < viewStarts.size() ? viewStarts[std::size_t(e.endView)] : view.size();
        view = view.left(from) + e.view + view.mid(to);
        EXPECT_EQ(view, ViewOfMap(text, starts, map));
    }
}

// A key in pieces inserts into the whole text where it stands, at its very
// start too. A copy held elsewhere (a snapshot taken before the edit) keeps
// the old text, and the text built anew then has room to grow: the keys
// after it, anywhere on the line, never copy it again.
TEST(EdText, KeysInPiecesCopyTheWholeTextOnlyWhenAnotherHoldsIt)
{
    const qsizetype pieceChars = 1000;
    // 120,000 characters: the room a text is given is then about an eighth.
    const QString text0 = QString::fromUtf16(u"ж6 %\U0001F600").repeated(20000) + QStringLiteral("\r\n</r>");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a copy held" : "no copy held");
        QString text = text0;
        text.squeeze();   // as read: no room at all
        PieceMap map;
        SplitLongLines(text, pieceChars, map);
        std::vector<qsizetype> starts = LineStarts(text);
        QString model = text0;
        const QString copy = held ? text : QString();
        EditInPieces(text, starts, map, 3, 3, QStringLiteral("x"), pieceChars);
        model.insert(3, u'x');
        ASSERT_EQ(text, model);
        if (held) {
            EXPECT_EQ(copy, text0);
        }
        const QChar* const storage = text.constData();
        // Typed, deleted and replaced at the start, a border, the middle and
        // the end of the long line.
        for (int i = 0; i < 200; ++i) {
            const qsizetype lineEnd = model.indexOf(u'\r');
            const qsizetype places[] = {0, 1, 1000, 3000, lineEnd / 2, lineEnd - 1};
            const bool deleting = i % 3 == 1;
            // Whole characters only: no pair of surrogates cut.
            qsizetype at = places[i % 6];
            if (at > 0 && model.at(at - 1).isHighSurrogate())
                ++at;
            qsizetype end = deleting ? at + 1 : at;
            if (end > at && model.at(end - 1).isHighSurrogate())
                ++end;
            const QString inserted = deleting ? QString() : QString::fromUtf16(i % 2 ? u"щ" : u"\U0001F600");
            EditInPieces(text, starts, map, at, end, inserted, pieceChars);
            model.replace(at, end - at, inserted);
        }
        EXPECT_EQ(text, model);
        EXPECT_EQ(text.constData(), storage) << "a key copied the whole text";
        EXPECT_EQ(QString(ViewOfMap(text, starts, map)).remove(u'\n').remove(u'\r'),
                  QString(model).remove(u'\n').remove(u'\r'));
    }
}

// Where the control's word keys stop: its own sets below U+0080 (NUL and
// tab blanks here), the Unicode category above; a pair of surrogates is one
// character and a line break a class of its own.
TEST(EdTextWords, NextWordStartByClass)
{
    WordClasses classes;
    classes.wordChars = QByteArrayLiteral("_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    for (char c = 0; c <= ' '; ++c)
        if (c != '\r' && c != '\n')
            classes.blankChars += c;
    const QString text = QString::fromUtf16(u"6 сек\U0001F600\U0001F600же\u0301") + QChar(0) + QChar(0)
                         + QString::fromUtf16(u"y«»\u00a0\r\n\t_1\U00010400");
    // 6 0, blank 1, сек 2..4, two pairs 5..8, же and its mark 9..11, NUL 12
    // and 13, y 14, «» 15..16, no-break space 17, CR LF 18..19, tab 20, _1 21..22,
    // a letter beyond U+FFFF 23..24.
    struct Case {
        qsizetype pos;
        int delta;
        qsizetype expected;
    } const cases[] = {
        {5, -1, 2},  {2, -1, 0},   {9, -1, 5},   {14, -1, 9},  {18, -1, 15}, {20, -1, 18}, {25, -1, 21},
        {0, -1, 0},  {0, 1, 2},    {2, 1, 5},    {5, 1, 9},    {9, 1, 14},   {15, 1, 18},  {18, 1, 21},
        {21, 1, 25}, {25, 1, 25},  {7, 1, 9},    {13, -1, 9},
    };
    ASSERT_EQ(text.size(), 25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos * 10 + c.delta);
        EXPECT_EQ(NextWordStart(text, c.pos, c.delta, classes), c.expected);
    }
    EXPECT_EQ(classes.Of(0x2028), WordClass::LineBreak);
    EXPECT_EQ(classes.Of(0x200B), WordClass::Blank);
    EXPECT_EQ(classes.Of(0x0663), WordClass::Word);
    EXPECT_EQ(classes.Of(0x7F), WordClass::Punctuation);
    // A surrogate without its partner is punctuation, as the control
    // reads its bytes.
    EXPECT_EQ(classes.Of(0xD800), WordClass::Punctuation);
    EXPECT_EQ(classes.Of(0xDC00), WordClass::Punctuation);
}

// Typing over the text replaces a character for each one typed, a pair of
// surrogates being one on either side, up to the line's end.
TEST(EdTextWords, OvertypeEnd)
{
    const QString line = QString::fromUtf16(u"a😀жb");
    struct Case {
        qsizetype column;
        QString typed;
        qsizetype end;
    } const cases[] = {
        {0, QStringLiteral("q"), 1},
        {1, QStringLiteral("q"), 3},
        {1, QString::fromUtf16(u"😀"), 3},
        {0, QStringLiteral("qq"), 3},
        {3, QStringLiteral("qqq"), 5},
        {5, QStringLiteral("q"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(OvertypeEnd(line, c.column, c.typed), c.end);
    }
}

} // namespace
} // namespace vz::qxed
