#include "xmleditor/ui/edtext.h"

#include "platform/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vz::qxed {

namespace {

// Bytes of the UTF-8 sample that decide the encoding of a file.
constexpr int kUtf8SampleSize = 1000;
// Bytes after the sample that may complete a sequence crossing its end.
constexpr int kUtf8LookAhead = 5;
// Bytes a file search reads at a time.
constexpr qint64 kContainsBlockSize = 64 * 1024;
// A parameter of the command line is cut after this many characters.
constexpr int kMaxParamLength = 4096;

// Scrambling of shortcut names: any fixed values serve, as long as both
// directions use the same ones.
constexpr uint32_t kScrambleSeed = 0x5A17C3E1u;
constexpr int kScrambleShift = 8;
constexpr uint32_t kScrambleMultiplier = 0x01000193u;
constexpr uint32_t kScrambleAddend = 0x00002C9Fu;

void AppendUtf16(QString& out, uint32_t cp)
{
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
        cp -= 0x10000;
        out.append(QChar(char16_t(0xD800 + (cp >> 10))));
        out.append(QChar(char16_t(0xDC00 + (cp & 0x3FF))));
    } else {
        out.append(QChar(char16_t(cp & 0xFFFF)));
    }
}

QString DecodeUtf16(const QByteArray& bytes, int start, bool bigEndian)
{
    QString out;
    const int n = (bytes.size() - start) / 2;   // an odd last byte is dropped
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const auto a = uint8_t(bytes[start + 2 * i]);
        const auto b = uint8_t(bytes[start + 2 * i + 1]);
        out.append(QChar(char16_t(bigEndian ? (a << 8) | b : (b << 8) | a)));
    }
    return out;
}

} // namespace

QStringList EncodingComboItems()
{
    return {QStringLiteral("ANSI"), QStringLiteral("Utf-8"), QStringLiteral("Utf-8 without BOM"),
            QStringLiteral("Unicode"), QStringLiteral("Unicode big endian")};
}

int EncodingToComboIndex(int code)
{
    switch (code) {
    case encAnsi: return 0;
    case encUtf8: return 2;
    case encUtf8Bom: return 1;
    case encUtf16LE: return 3;
    case encUtf16BE: return 4;
    default: return -1;
    }
}

int ComboIndexToEncoding(int index)
{
    switch (index) {
    case 0: return encAnsi;
    case 1: return encUtf8Bom;
    case 2: return encUtf8;
    case 3: return encUtf16LE;
    case 4: return encUtf16BE;
    default: return encUnknown;
    }
}

bool IsUtf8Text(const QByteArray& sample, const QByteArray& lookAhead)
{
    if (sample.isEmpty())
        return false;
    QByteArray s = sample;
    bool high = false;
    bool extended = false;
    int p = 0;
    while (p < s.size()) {
        const auto c = uint8_t(s[p]);
        if (c < 0x80) {
            ++p;
            continue;
        }
        high = true;
        if (c <= 0xBF) {   // stray continuation byte: passed over
            ++p;
            continue;
        }
        if (c == 0xC0 || c == 0xC1 || c >= 0xF5)
            return false;
        int n = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c <= 0xDF) n = 1;
        else if (c == 0xE0) { n = 2; lo = 0xA0; }
        else if (c <= 0xEF) n = 2;
        else if (c == 0xF0) { n = 3; lo = 0x90; }
        else n = 3;
        if (p + n >= s.size()) {
            if (extended || lookAhead.size() < n)
                return false;
            s.append(lookAhead.left(n));
            extended = true;
        }
        for (int k = 1; k <= n; ++k) {
            const auto f = uint8_t(s[p + k]);
            if (k == 1 ? (f < lo || f > hi) : (f < 0x80 || f > 0xBF))
                return false;
        }
        p += n;   // onto the last byte, which the stray rule passes over
    }
    return high;
}

DetectResult DetectFileEncoding(const QString& fileName)
{
    DetectResult r;
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        return r;
    const qint64 size = f.size();
    if (size < 2)
        return r;
    const QByteArray head = f.read(3);
    if (head.size() < 2)
        return r;
    const auto b0 = uint8_t(head[0]), b1 = uint8_t(head[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
        r.encoding = encUtf16LE;
    } else if (b0 == 0xFE && b1 == 0xFF) {
        r.encoding = encUtf16BE;
    } else if (head.size() == 3 && b0 == 0xEF && b1 == 0xBB && uint8_t(head[2]) == 0xBF) {
        r.encoding = encUtf8Bom;
    } else {
        if (!f.seek(0))
            return r;
        QByteArray sample, ahead;
        if (size <= kUtf8SampleSize + kUtf8LookAhead - 1) {
            sample = f.readAll();
        } else {
            sample = f.read(kUtf8SampleSize);
            ahead = f.read(kUtf8LookAhead);
        }
        r.encoding = IsUtf8Text(sample, ahead) ? encUtf8 : encAnsi;
    }
    r.ok = true;
    return r;
}

QString DecodeUtf8Lenient(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    int i = 0;
    const int n = bytes.size();
    while (i < n) {
        const auto c = uint8_t(bytes[i]);
        int extra = 0;
        uint32_t cp = c;
        if (c >= 0xF0) { extra = 3; cp = c & 0x07; }
        else if (c >= 0xE0) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xC0) { extra = 1; cp = c & 0x1F; }
        if (i + extra >= n && extra > 0)
            break;
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (uint8_t(bytes[i + k]) & 0x3F);
        AppendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

QByteArray EncodeWideText(const QString& text, int encoding)
{
    QByteArray out;
    switch (encoding) {
    case encUtf8:
    case encUtf8Bom: {
        out.reserve(text.size() * 3);
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            const char16_t u = text[i].unicode();
            if (u < 0x80) {
                out.append(char(u));
            } else if (u < 0x800) {
                out.append(char(0xC0 | (u >> 6)));
                out.append(char(0x80 | (u & 0x3F)));
            } else if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                // A pair is one character above U+FFFF: four bytes.
                const uint32_t cp = QChar::surrogateToUcs4(u, text[i + 1].unicode());
                ++i;
                out.append(char(0xF0 | (cp >> 18)));
                out.append(char(0x80 | ((cp >> 12) & 0x3F)));
                out.append(char(0x80 | ((cp >> 6) & 0x3F)));
                out.append(char(0x80 | (cp & 0x3F)));
            } else {
                // A lone surrogate keeps its three bytes, as it was read.
                out.append(char(0xE0 | (u >> 12)));
                out.append(char(0x80 | ((u >> 6) & 0x3F)));
                out.append(char(0x80 | (u & 0x3F)));
            }
        }
        return out;
    }
    case encUtf16LE:
    case encUtf16BE:
        out.reserve(text.size() * 2);
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            const char lo = char(u & 0xFF), hi = char(u >> 8);
            if (encoding == encUtf16LE) { out.append(lo); out.append(hi); }
            else { out.append(hi); out.append(lo); }
        }
        return out;
    default:
        return ToCp1251(text);
    }
}

QByteArray TextToEditorBytes(const QString& text)
{
    // Qt's own conversion turns a lone surrogate into "?".
    return QStringView(text).isValidUtf16() ? text.toUtf8() : EncodeWideText(text, encUtf8);
}

namespace {

// The length of the unit of the control's bytes at the start of b: a
// well-formed UTF-8 sequence or a surrogate's three-byte form (units: 1,
// or 2 beyond U+FFFF); else the one byte alone (a U+FFFD).
struct EditorUnit {
    qsizetype bytes = 1;
    int units = 1;
    bool valid = false;
};

EditorUnit EditorUnitAt(const uint8_t* b, qsizetype n)
{
    const uint8_t c = b[0];
    if (c < 0x80)
        return {1, 1, true};
    const auto cont = [&](qsizetype i, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
        return i < n && b[i] >= lo && b[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? EditorUnit{2, 1, true} : EditorUnit{};
    if (c >= 0xE0 && c <= 0xEF) {
        // ED A0..BF is a surrogate's form here, not an error.
        const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
        return cont(1, lo) && cont(2) ? EditorUnit{3, 1, true} : EditorUnit{};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? EditorUnit{4, 2, true} : EditorUnit{};
    }
    return {};
}

// Bytes that are not UTF-8 throughout, unit by unit: each byte that starts
// no unit is one U+FFFD, so that a place between units maps to one offset
// of the text and back.
QChar* DecodeEditorUnits(QChar* dst, QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const EditorUnit u = EditorUnitAt(b + i, n - i);
        if (!u.valid) {
            *dst++ = QChar(QChar::ReplacementCharacter);
        } else if (u.bytes == 1) {
            *dst++ = QChar(char16_t(b[i]));
        } else {
            char32_t cp = b[i] & (u.bytes == 2 ? 0x1F : u.bytes == 3 ? 0x0F : 0x07);
            for (qsizetype k = 1; k < u.bytes; ++k)
                cp = (cp << 6) | (b[i + k] & 0x3F);
            if (cp > 0xFFFF) {
                *dst++ = QChar(QChar::highSurrogate(cp));
                *dst++ = QChar(QChar::lowSurrogate(cp));
            } else {
                *dst++ = QChar(char16_t(cp));
            }
        }
        i += u.bytes;
    }
    return dst;
}

} // namespace

qsizetype EditorBytesOfUnits(QByteArrayView bytes, qsizetype units)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && units > 0) {
        const EditorUnit u = EditorUnitAt(b + i, n - i);
        // A place between the halves of a pair is before it.
        if (u.units > units)
            break;
        units -= u.units;
        i += u.bytes;
    }
    return i;
}

QString EditorBytesToText(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && !bytes.isValidUtf8()) {
        QString out(bytes.size(), Qt::Uninitialized);
        out.truncate(DecodeEditorUnits(out.data(), bytes) - out.constData());
        return out;
    }
    // The decoder keeps U+FEFF at the start, which QString::fromUtf8 drops.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString out(bytes.size(), Qt::Uninitialized);   // never more units than bytes
    QChar* dst = out.data();
    const char* data = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype from = 0;
    qsizetype at = 0;
    // Surrogates written as three bytes (ED A0..BF 80..BF) are no UTF-8 for
    // the decoder: they are taken out here.
    while (at < n) {
        const void* hit = std::memchr(data + at, 0xED, size_t(n - at));
        if (!hit)
            break;
        const qsizetype k = static_cast<const char*>(hit) - data;
        const auto b1 = k + 1 < n ? uint8_t(data[k + 1]) : 0;
        const auto b2 = k + 2 < n ? uint8_t(data[k + 2]) : 0;
        if (b1 >= 0xA0 && b1 <= 0xBF && b2 >= 0x80 && b2 <= 0xBF) {
            dst = decoder.appendToBuffer(dst, bytes.sliced(from, k - from));
            *dst++ = QChar(char16_t(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
            from = at = k + 3;
        } else {
            at = k + 1;
        }
    }
    dst = decoder.appendToBuffer(dst, bytes.sliced(from));
    out.truncate(dst - out.constData());
    return out;
}

QByteArray EncodingSignature(int encoding)
{
    switch (encoding) {
    case encUtf8Bom: return QByteArray("\xEF\xBB\xBF", 3);
    case encUtf16LE: return QByteArray("\xFF\xFE", 2);
    case encUtf16BE: return QByteArray("\xFE\xFF", 2);
    default: return {};
    }
}

bool IsAnsiRepresentable(const QString& text)
{
    // Every character is tested: the code page lacks most Latin-1 letters
    // ("é") as well as what lies above U+00FF.
    for (const QChar ch : text)
        if (UnicodeToCp1251(ch.unicode()) < 0)
            return false;
    return true;
}

AnsiGaps CharsAnsiLacks(const QString& text)
{
    AnsiGaps r;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (UnicodeToCp1251(u) >= 0)
            continue;
        if (r.first < 0)
            r.first = i;
        ++r.count;
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
    }
    return r;
}

namespace {

// Calls f(start, length) for each line of the text, its break not counted.
template <typename F>
void ForEachLine(const QString& text, F f)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        if (!f(start, i - start))
            return;
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    f(start, n - start);
}

// The length of the piece of the line that starts at from: pieceChars, one
// more where a surrogate pair would be cut.
qsizetype PieceLength(const QString& text, qsizetype from, qsizetype end, qsizetype pieceChars)
{
    qsizetype len = std::min(pieceChars, end - from);
    if (from + len < end && len > 0 && text[from + len - 1].isHighSurrogate() && text[from + len].isLowSurrogate())
        ++len;
    return len;
}

} // namespace

bool ArgumentReadsAsName(const QByteArray& argument)
{
    return QFile::encodeName(QFile::decodeName(argument)) == argument;
}

LineLength LongestLine(const QString& text)
{
    LineLength r;
    if (text.isEmpty())
        return r;
    qsizetype number = 0;
    ForEachLine(text, [&](qsizetype, qsizetype length) {
        ++number;
        if (length > r.length || r.line == 0)
            r = {number, length};
        return true;
    });
    return r;
}

QString SplitLongLines(const QString& text, qsizetype pieceChars, PieceMap& map)
{
    map.line.clear();
    map.column.clear();
    QString out;
    out.reserve(text.size() + (pieceChars > 0 ? text.size() / pieceChars : 0) + 1);
    int number = 0;
    qsizetype copied = 0;
    ForEachLine(text, [&](qsizetype start, qsizetype length) {
        map.line.push_back(number);
        map.column.push_back(0);
        if (pieceChars > 0 && length > pieceChars) {
            const qsizetype end = start + length;
            qsizetype from = start;
            while (from < end) {
                const qsizetype len = PieceLength(text, from, end, pieceChars);
                if (from > start) {
                    out.append(QStringView(text).mid(copied, from - copied));
                    out.append(u'\n');
                    copied = from;
                    map.line.push_back(number);
                    map.column.push_back(from - start);
                }
                from += len;
            }
        }
        ++number;
        return true;
    });
    out.append(QStringView(text).mid(copied));
    return out;
}

namespace {

// The view line that shows the place: the last whose start is not after it.
std::size_t ViewLineOf(const PieceMap& map, TextPlace place)
{
    std::size_t lo = 0, hi = map.line.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const bool after = map.line[mid] > place.line || (map.line[mid] == place.line && map.column[mid] > place.column);
        if (after)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo == 0 ? 0 : lo - 1;
}

// A word character: a letter, a digit, a combining mark or "_", read as a
// whole character where a surrogate pair stands; punctuation, symbols and
// blanks of any script are borders.
bool IsWordCodePoint(char32_t c)
{
    if (c == U'_')
        return true;
    if (QChar::isLetterOrNumber(c))
        return true;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

// The character that ends just before at, and the one that starts at at.
char32_t CodePointBefore(QStringView text, qsizetype at)
{
    const QChar c = text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[at - 2], c);
    return c.unicode();
}

char32_t CodePointAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

} // namespace

TextPlace ViewOfTextPlace(const PieceMap& map, TextPlace place)
{
    if (map.line.empty())
        return place;
    const std::size_t i = ViewLineOf(map, place);
    return {int(i), std::max<qsizetype>(0, place.line == map.line[i] ? place.column - map.column[i] : 0)};
}

TextPlace TextPlaceOfView(const PieceMap& map, TextPlace view)
{
    if (map.line.empty())
        return view;
    const std::size_t i = std::size_t(std::clamp<qsizetype>(view.line, 0, qsizetype(map.line.size()) - 1));
    return {map.line[i], map.column[i] + view.column};
}

std::vector<qsizetype> LineStarts(const QString& text)
{
    std::vector<qsizetype> starts;
    ForEachLine(text, [&](qsizetype start, qsizetype) {
        starts.push_back(start);
        return true;
    });
    return starts;
}

qsizetype LineTextEnd(const std::vector<qsizetype>& starts, const QString& text, int line)
{
    const std::size_t l = std::size_t(line);
    qsizetype end = l + 1 < starts.size() ? starts[l + 1] : text.size();
    while (end > starts[l] && (text[end - 1] == u'\n' || text[end - 1] == u'\r') && l + 1 < starts.size())
        --end;
    return end;
}

WordClass WordClasses::Of(char32_t c) const
{
    if (c < 0x80) {
        const char b = char(c);
        if (b == '\r' || b == '\n')
            return WordClass::LineBreak;
        if (blankChars.contains(b))
            return WordClass::Blank;
        return wordChars.contains(b) ? WordClass::Word : WordClass::Punctuation;
    }
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return WordClass::LineBreak;
    case QChar::Separator_Space:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return WordClass::Blank;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return WordClass::Word;
    default:
        return WordClass::Punctuation;
    }
}

qsizetype OvertypeEnd(QStringView line, qsizetype column, QStringView typed)
{
    qsizetype end = std::clamp<qsizetype>(column, 0, line.size());
    for (qsizetype i = 0; i < typed.size() && end < line.size(); ++i) {
        if (typed[i].isHighSurrogate() && i + 1 < typed.size() && typed[i + 1].isLowSurrogate())
            ++i;
        end += line[end].isHighSurrogate() && end + 1 < line.size() && line[end + 1].isLowSurrogate() ? 2 : 1;
    }
    return end;
}

qsizetype NextWordStart(QStringView text, qsizetype pos, int delta, const WordClasses& classes)
{
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    // The character before or after pos and its length in UTF-16 units.
    const auto before = [&text](qsizetype i) -> std::pair<char32_t, qsizetype> {
        if (i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate())
            return {QChar::surrogateToUcs4(text[i - 2], text[i - 1]), 2};
        return {text[i - 1].unicode(), 1};
    };
    const auto after = [&text](qsizetype i) -> std::pair<char32_t, qsizetype> {
        if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
            return {QChar::surrogateToUcs4(text[i], text[i + 1]), 2};
        return {text[i].unicode(), 1};
    };
    if (delta < 0) {
        while (pos > 0 && classes.Of(before(pos).first) == WordClass::Blank)
            pos -= before(pos).second;
        if (pos > 0) {
            const WordClass start = classes.Of(before(pos).first);
            while (pos > 0 && classes.Of(before(pos).first) == start)
                pos -= before(pos).second;
        }
        return pos;
    }
    if (pos < text.size()) {
        const WordClass start = classes.Of(after(pos).first);
        while (pos < text.size() && classes.Of(after(pos).first) == start)
            pos += after(pos).second;
    }
    while (pos < text.size() && classes.Of(after(pos).first) == WordClass::Blank)
        pos += after(pos).second;
    return pos;
}

TextPlace PlaceOfOffset(const std::vector<qsizetype>& starts, const QString& text, qsizetype offset)
{
    if (starts.empty())
        return {};
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t line = std::size_t(it - starts.begin()) - 1;
    return {int(line), std::min(offset, LineTextEnd(starts, text, int(line))) - starts[line]};
}

qsizetype OffsetOfPlace(const std::vector<qsizetype>& starts, const QString& text, TextPlace place)
{
    if (starts.empty())
        return 0;
    const std::size_t line = std::size_t(std::clamp<qsizetype>(place.line, 0, qsizetype(starts.size()) - 1));
    return starts[line] + std::clamp<qsizetype>(place.column, 0, LineTextEnd(starts, text, int(line)) - starts[line]);
}

int ColumnOf(QStringView head, int tabWidth)
{
    tabWidth = std::max(1, tabWidth);
    int column = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == u'\t')
            column = (column / tabWidth + 1) * tabWidth;
        else if (!head[i].isLowSurrogate() || i == 0 || !head[i - 1].isHighSurrogate())
            ++column;
    }
    return column;
}

int ColumnPastTabStop(QStringView head, int tabWidth)
{
    tabWidth = std::max(1, tabWidth);
    // The forward search for a character is the library's vectorised one;
    // a backward one is a plain loop.
    qsizetype from = 0;
    for (qsizetype tab = head.indexOf(u'\t'); tab >= 0; tab = head.indexOf(u'\t', from))
        from = tab + 1;
    const QStringView tail = head.mid(from);
    // Below U+0100 every character is one column; otherwise pairs of
    // surrogates count once (the tail holds no tab).
    const qsizetype columns = QtPrivate::isLatin1(tail) ? tail.size() : qsizetype(ColumnOf(tail, tabWidth));
    return int(columns % tabWidth);
}

Indentation IndentationOf(QStringView line, int tabWidth)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return {ColumnOf(line.left(n), tabWidth), n};
}

QString IndentationText(int columns, int tabWidth, bool useTabs)
{
    tabWidth = std::max(1, tabWidth);
    columns = std::max(0, columns);
    if (!useTabs)
        return QString(columns, u' ');
    return QString(columns / tabWidth, u'\t') + QString(columns % tabWidth, u' ');
}

PiecesEdit EditInPieces(QString& text, std::vector<qsizetype>& starts, PieceMap& map, qsizetype at, qsizetype end,
                        const QString& inserted, qsizetype pieceChars)
{
    PiecesEdit r;
    at = std::clamp<qsizetype>(at, 0, text.size());
    end = std::clamp<qsizetype>(end, at, text.size());
    if (map.line.empty()) {
        map.line = {0};
        map.column = {0};
    }
    const auto viewStart = [&](std::size_t v) { return starts[std::size_t(map.line[v])] + map.column[v]; };
    const std::size_t views = map.line.size();
    // The view lines the edit touches; one more before when it starts where
    // a view line starts, so that a break before it (a CR that an LF would
    // join, a piece that shrinks to nothing) is laid out anew too.
    std::size_t v0 = ViewLineOf(map, PlaceOfOffset(starts, text, at));
    if (v0 > 0 && viewStart(v0) >= at)
        --v0;
    std::size_t v1 = ViewLineOf(map, PlaceOfOffset(starts, text, end));
    // An edit that adds and takes away no line break keeps the borders of
    // the pieces in the segment that it does not cover: the piece it falls
    // in grows or shrinks, and no view line comes or goes (which would lay
    // out again every line after it).
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    const QStringView removedText = QStringView(text).mid(at, end - at);
    const bool keepBorders = !inserted.contains(u'\r') && !inserted.contains(u'\n') && !removedText.contains(u'\r')
                             && !removedText.contains(u'\n') && (at == 0 || !isBreak(text.at(at - 1)))
                             && (end >= text.size() || !isBreak(text.at(end)));
    // A break added or taken away just before a line shown in pieces takes
    // in its first piece, so that the view lines after can keep their
    // numbers (below).
    if (!keepBorders && v1 + 2 < views && map.column[v1 + 1] == 0 && map.line[v1 + 2] == map.line[v1 + 1])
        ++v1;
    const qsizetype from = viewStart(v0);
    qsizetype to = v1 + 1 < views ? viewStart(v1 + 1) : text.size();
    // Whether the view line after the edited ones goes on the same line of
    // the text (a piece), and where on it, before the edit.
    const bool pieceAfter = v1 + 1 < views && map.column[v1 + 1] > 0;
    qsizetype afterColumn = pieceAfter ? map.column[v1 + 1] : 0;

    QString segment = text.mid(from, at - from) + inserted + text.mid(end, to - end);
    const int firstLine = map.line[v0];
    const qsizetype firstColumn = map.column[v0];
    // Those borders: line of the text and column after the edit.
    std::vector<std::pair<int, qsizetype>> borders;
    if (keepBorders) {
        const TextPlace atPlace = PlaceOfOffset(starts, text, at);
        const qsizetype endColumn = atPlace.column + (end - at);
        for (std::size_t v = v0 + 1; v <= v1 && v < views; ++v) {
            qsizetype c = map.column[v];
            if (c == 0)
                continue;
            // A border where the edit starts stays: what is typed there
            // goes to the later piece, as the place of the border is its.
            if (map.line[v] == atPlace.line && c > atPlace.column) {
                if (c < endColumn)
                    continue;
                c += inserted.size() - (end - at);
            }
            borders.emplace_back(map.line[v], c);
        }
    }

    // The segment's lines of the text, and the view lines each is shown in:
    // spans of the segment, a line's first one at its start.
    struct SegmentLine {
        qsizetype start, length;
    };
    struct Span {
        std::size_t k;   // of the segment's lines
        qsizetype start, end;
    };
    std::vector<SegmentLine> segLines;
    std::vector<Span> spans;
    std::vector<qsizetype> newStarts;   // offsets in the segment of the lines after its first
    const qsizetype longest = kPieceGrowth * pieceChars;
    const bool toEnd = v1 + 1 >= views;
    // The segment's last line as one view line, however long (the caller
    // has bounded it), or cut into pieces of pieceChars however short.
    enum LastLine { kAsTheOthers, kJoined, kCut };
    const auto layOut = [&](LastLine lastLine) {
        segLines.clear();
        spans.clear();
        newStarts.clear();
        ForEachLine(segment, [&](qsizetype start, qsizetype length) {
            const bool last = start + length >= segment.size();
            if (last && !toEnd && !pieceAfter && !segLines.empty() && length == 0) {
                // The empty rest after the segment's last break: the start
                // of the next view line's line.
                newStarts.push_back(start);
                return true;
            }
            if (!segLines.empty())
                newStarts.push_back(start);
            segLines.push_back({start, length});
            return true;
        });
        for (std::size_t k = 0; k < segLines.size(); ++k) {
            const auto [start, length] = segLines[k];
            const bool isLast = k + 1 == segLines.size();
            if (isLast && lastLine == kJoined) {
                spans.push_back({k, start, start + length});
                continue;
            }
            const qsizetype column0 = k == 0 ? firstColumn : 0;
            // The line's part in pieces: at the borders kept, each piece
            // kept whole unless too long.
            std::vector<qsizetype> cuts;   // offsets in the segment
            for (const auto& [line, column] : borders) {
                const qsizetype cut = start + (column - column0);
                if (line == firstLine + int(k) && column > column0 && column < column0 + length
                    && !(segment[cut - 1].isHighSurrogate() && segment[cut].isLowSurrogate()))
                    cuts.push_back(cut);
            }
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            cuts.push_back(start + length);
            qsizetype done = start;
            for (const qsizetype pieceEnd : cuts) {
                if (pieceChars > 0 && pieceEnd - done > (isLast && lastLine == kCut ? pieceChars : longest)) {
                    while (pieceEnd - done > pieceChars) {
                        const qsizetype len = PieceLength(segment, done, pieceEnd, pieceChars);
                        if (pieceEnd - done - len <= 0)
                            break;
                        spans.push_back({k, done, done + len});
                        done += len;
                    }
                }
                spans.push_back({k, done, pieceEnd});
                done = pieceEnd;
            }
        }
    };
    layOut(kAsTheOthers);

    // A line break added or taken away before pieces that go on after the
    // segment would move every view line after it by a line, and the
    // control would lay out again every line in sight. The number of view
    // lines is kept instead where it can be: an added break's line joins
    // the pieces after it (as many as it adds, while the piece stays no
    // longer than a typed one grows; past that it is cut into pieces of
    // pieceChars once, which leaves room to join again); where one is taken
    // away, the line gets a border there, and then its longest piece is
    // cut.
    const std::size_t oldViews = v1 - v0 + 1;
    if (!keepBorders && pieceAfter && pieceChars > 0 && spans.size() > oldViews) {
        std::size_t before = 0;   // view lines of the segment's other lines
        for (const Span& s : spans)
            before += s.k + 1 < segLines.size() ? 1 : 0;
        if (before + 1 >= oldViews) {
            const std::size_t last = v1 + (before + 1 - oldViews);
            if (last + 1 < views && map.line[last + 1] == map.line[v1 + 1]) {
                if (segLines.back().length + viewStart(last + 1) - viewStart(v1 + 1) <= longest) {
                    v1 = last;
                    to = viewStart(v1 + 1);
                    afterColumn = map.column[v1 + 1];
                    segment = text.mid(from, at - from) + inserted + text.mid(end, to - end);
                    layOut(kJoined);
                } else {
                    layOut(kCut);
                }
            }
        }
    } else if (!keepBorders && pieceAfter && pieceChars > 0 && spans.size() < oldViews) {
        std::size_t missing = oldViews - spans.size();
        const std::size_t k = segLines.size() - 1;
        // A border at cut in the span of the last line that holds it.
        const auto cutAt = [&](qsizetype cut) {
            for (std::size_t i = 0; i < spans.size(); ++i) {
                Span& s = spans[i];
                if (s.k != k || cut <= s.start || cut >= s.end
                    || (segment[cut - 1].isHighSurrogate() && segment[cut].isLowSurrogate()))
                    continue;
                const Span rest{k, cut, s.end};
                s.end = cut;
                spans.insert(spans.begin() + qsizetype(i) + 1, rest);
                return true;
            }
            return false;
        };
        const auto widest = [&] {
            std::size_t w = spans.size();
            for (std::size_t i = 0; i < spans.size(); ++i)
                if (spans[i].k == k
                    && (w == spans.size() || spans[i].end - spans[i].start > spans[w].end - spans[w].start))
                    w = i;
            return w;
        };
        // Where the break was: after what is put in its place.
        if (cutAt(at - from + inserted.size()))
            --missing;
        // No piece of the line long enough to give a border: the pieces
        // after the segment are taken in as they are, up to one that is
        // (a piece an added break joined), at most a few.
        if (missing > 0 && spans[widest()].end - spans[widest()].start <= pieceChars) {
            std::size_t last = v1 + 1;
            while (last + 1 < views && map.line[last + 1] == map.line[v1 + 1] && last - v1 < std::size_t(kPieceGrowth)
                   && viewStart(last + 1) - viewStart(last) <= pieceChars)
                ++last;
            if (last + 1 < views && map.line[last + 1] == map.line[v1 + 1]
                && viewStart(last + 1) - viewStart(last) > pieceChars) {
                for (std::size_t v = v1 + 1; v <= last; ++v) {
                    const qsizetype start = segment.size();
                    segment.append(QStringView(text).mid(viewStart(v), viewStart(v + 1) - viewStart(v)));
                    spans.push_back({k, start, segment.size()});
                }
                segLines.back().length = segment.size() - segLines.back().start;
                v1 = last;
                to = viewStart(v1 + 1);
                afterColumn = map.column[v1 + 1];
            }
        }
        while (missing > 0) {
            const Span& w = spans[widest()];
            const qsizetype len = w.end - w.start;
            const qsizetype cut = w.start + (len > pieceChars ? pieceChars : len / 2);
            if (len < 2 || !(cutAt(cut) || cutAt(cut + 1)))
                break;
            --missing;
        }
    }
    int oldBreaks = 0;
    for (std::size_t l = std::size_t(firstLine) + 1; l < starts.size() && starts[l] <= to && starts[l] > from; ++l)
        ++oldBreaks;
    if (toEnd)   // to the end of the text: every break in it
        oldBreaks = int(starts.size()) - 1 - firstLine;

    // The new view lines of the segment.
    std::vector<int> lines;
    std::vector<qsizetype> columns;
    QString view;
    view.reserve(segment.size() + segment.size() / std::max<qsizetype>(1, pieceChars) + 2);
    qsizetype lastColumnEnd = 0;
    std::size_t s = 0;
    for (std::size_t k = 0; k < segLines.size(); ++k) {
        const auto [start, length] = segLines[k];
        const qsizetype column0 = k == 0 ? firstColumn : 0;
        for (bool first = true; s < spans.size() && spans[s].k == k; ++s, first = false) {
            if (!first)
                view.append(u'\n');
            lines.push_back(firstLine + int(k));
            columns.push_back(column0 + (spans[s].start - start));
            view.append(QStringView(segment).mid(spans[s].start, spans[s].end - spans[s].start));
        }
        lastColumnEnd = column0 + length;
        // The line's own break, as the text has it.
        const qsizetype b = start + length;
        if (b < segment.size()) {
            if (segment[b] == u'\r' && b + 1 < segment.size() && segment[b + 1] == u'\n')
                view.append(QStringView(segment).mid(b, 2));
            else
                view.append(segment[b]);
        }
    }
    if (pieceAfter)
        view.append(u'\n');
    const int newBreaks = int(newStarts.size());

    // The text and its line starts; taken out and put in where it stands
    // (a replace of another length would build the whole text anew). A
    // text shared with a copy held elsewhere, or with no room left, is built
    // anew once, with room to grow into: a key never copies the whole text
    // otherwise.
    const qsizetype delta = inserted.size() - (end - at);
    if (!text.isDetached() || text.capacity() < text.size() + delta) {
        QString grown;
        grown.reserve(WholeTextRoom(text.size() + delta));
        grown.append(QStringView(text).left(at));
        grown.append(inserted);
        grown.append(QStringView(text).mid(end));
        text = std::move(grown);
    } else {
        if (end > at)
            text.remove(at, end - at);
        if (!inserted.isEmpty()) {
            // Moved along in the room there is (an insert at the start would
            // have the string allocate room before it, copying it all).
            const qsizetype tail = text.size() - at;
            text.resize(text.size() + inserted.size());
            QChar* data = text.data();
            std::memmove(data + at + inserted.size(), data + at, std::size_t(tail) * sizeof(QChar));
            std::copy(inserted.cbegin(), inserted.cend(), data + at);
        }
    }
    std::vector<qsizetype> nextStarts;
    nextStarts.reserve(starts.size() + std::size_t(newBreaks));
    nextStarts.insert(nextStarts.end(), starts.begin(), starts.begin() + firstLine + 1);
    for (const qsizetype s : newStarts)
        nextStarts.push_back(from + s);
    for (std::size_t l = std::size_t(firstLine) + 1 + std::size_t(oldBreaks); l < starts.size(); ++l)
        nextStarts.push_back(starts[l] + delta);
    starts.swap(nextStarts);

    // The map: the segment's view lines in place of the old ones, the
    // pieces after it on its last line moved along it, later lines renumbered.
    PieceMap next;
    next.line.reserve(views + lines.size());
    next.column.reserve(views + lines.size());
    next.line.insert(next.line.end(), map.line.begin(), map.line.begin() + qsizetype(v0));
    next.column.insert(next.column.end(), map.column.begin(), map.column.begin() + qsizetype(v0));
    next.line.insert(next.line.end(), lines.begin(), lines.end());
    next.column.insert(next.column.end(), columns.begin(), columns.end());
    const int lineShift = newBreaks - oldBreaks;
    const int afterLine = pieceAfter ? map.line[v1 + 1] : -1;
    for (std::size_t v = v1 + 1; v < views; ++v) {
        next.line.push_back(map.line[v] + lineShift);
        next.column.push_back(map.line[v] == afterLine ? map.column[v] - afterColumn + lastColumnEnd : map.column[v]);
    }
    map = std::move(next);
    r.firstView = int(v0);
    r.endView = int(v1 + 1);
    r.view = view;
    return r;
}

qsizetype FindInText(const QString& text, const QString& what, qsizetype from, bool forward, bool caseSensitive,
                     bool wholeWords)
{
    if (what.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto whole = [&](qsizetype at) {
        return !wholeWords
               || ((at == 0 || !IsWordCodePoint(CodePointBefore(text, at)))
                   && (at + what.size() >= text.size() || !IsWordCodePoint(CodePointAt(text, at + what.size()))));
    };
    from = std::clamp<qsizetype>(from, 0, text.size());
    if (forward) {
        for (qsizetype at = text.indexOf(what, from, cs); at >= 0; at = text.indexOf(what, at + 1, cs))
            if (whole(at))
                return at;
        return -1;
    }
    qsizetype start = from - what.size();
    if (start < 0)
        return -1;
    for (qsizetype at = text.lastIndexOf(what, start, cs); at >= 0; at = at > 0 ? text.lastIndexOf(what, at - 1, cs) : -1)
        if (whole(at))
            return at;
    return -1;
}

ReplaceAllResult ReplaceAllInText(const QString& text, const QString& what, const QString& with, qsizetype from,
                                  bool forward, bool caseSensitive, bool wholeWords)
{
    // The hits are found in the text as it stands: beyond two characters
    // of the last replacement it reads as the text replaced so far does.
    // A hit that starts (forward) or ends (backward) within two characters
    // of it is looked for in a short seam of the replaced text's own
    // characters there, which gives its word borders and surrogate pairs.
    ReplaceAllResult r;
    const qsizetype n = what.size();
    const QStringView all(text);
    qsizetype pos = std::clamp<qsizetype>(from, 0, text.size());
    std::vector<qsizetype> hits;
    // The replaced text's two characters before pos (forward) or after it
    // (backward).
    QString edge = forward ? text.mid(pos - std::min<qsizetype>(pos, 2), std::min<qsizetype>(pos, 2)) : text.mid(pos, 2);
    for (;;) {
        qsizetype at = -1;
        if (forward) {
            QString seam = edge;
            seam.append(all.mid(pos, n + 3));
            const qsizetype s = FindInText(seam, what, edge.size(), true, caseSensitive, wholeWords);
            at = s >= 0 && s - edge.size() <= 1 ? pos + s - edge.size()
                                                 : FindInText(text, what, pos + 2, true, caseSensitive, wholeWords);
            if (at < 0)
                break;
            edge.append(all.mid(pos, at - pos).right(2)).append(QStringView(with).right(2));
            edge = edge.right(2);
            pos = at + n;
        } else {
            const qsizetype seamStart = std::max<qsizetype>(0, pos - n - 3);
            QString seam = all.mid(seamStart, pos - seamStart).toString();
            seam.append(edge);
            const qsizetype lead = pos - seamStart;
            const qsizetype s = FindInText(seam, what, lead, false, caseSensitive, wholeWords);
            at = s >= 0 && s + n >= lead - 1 ? seamStart + s
                                             : FindInText(text, what, pos - 2, false, caseSensitive, wholeWords);
            if (at < 0)
                break;
            edge.prepend(all.mid(at + n, pos - at - n).left(2)).prepend(QStringView(with).left(2));
            edge = edge.left(2);
            pos = at;
        }
        hits.push_back(at);
    }
    r.count = qsizetype(hits.size());
    if (hits.empty()) {
        r.text = text;
        return r;
    }
    if (!forward)
        std::reverse(hits.begin(), hits.end());
    r.text.reserve(text.size() + r.count * (with.size() - n));
    // Forward the last hit found is the last in the text, backward the first.
    const std::size_t last = forward ? hits.size() - 1 : 0;
    qsizetype done = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        r.text.append(all.mid(done, hits[i] - done));
        if (i == last)
            r.lastFrom = r.text.size();
        r.text.append(with);
        if (i == last)
            r.lastTo = r.text.size();
        done = hits[i] + n;
    }
    r.text.append(all.mid(done));
    return r;
}

QString WordAt(const QString& text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype from = offset, to = offset;
    while (from > 0 && IsWordCodePoint(CodePointBefore(text, from)))
        from -= CodePointBefore(text, from) > 0xFFFF ? 2 : 1;
    while (to < text.size() && IsWordCodePoint(CodePointAt(text, to)))
        to += CodePointAt(text, to) > 0xFFFF ? 2 : 1;
    return text.mid(from, to - from);
}

QString SplitLongLines(const QString& text, qsizetype pieceChars)
{
    if (pieceChars <= 0)
        return text;
    PieceMap map;
    return SplitLongLines(text, pieceChars, map);
}

QString ExpandTabs(const QString& text, int width)
{
    if (width <= 0)
        width = 1;
    QString out;
    out.reserve(text.size());
    int c = 0;
    for (const QChar ch : text) {
        if (ch == u'\t') {
            const int k = std::max(1, width - (c % width));
            out.append(QString(k, u' '));
            c += k;
        } else if (ch == u'\r' || ch == u'\n') {
            out.append(ch);
            c = 0;
        } else {
            out.append(ch);
            ++c;
        }
    }
    return out;
}

namespace {

// One pass over bytes from start: the first byte outside a well-formed UTF-8
// sequence, and how many multi-byte sequences and bad bytes there are.
struct Utf8Scan {
    qsizetype firstBad = -1;
    qsizetype sequences = 0;
    qsizetype badBytes = 0;
};

Utf8Scan ScanUtf8(const QByteArray& bytes, qsizetype start, bool stopAtFirstBad)
{
    Utf8Scan r;
    const qsizetype n = bytes.size();
    qsizetype p = std::max<qsizetype>(start, 0);
    while (p < n) {
        const auto c = uint8_t(bytes[p]);
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The continuation bytes a lead byte needs, and the range of the
        // first one (no overlong forms, no surrogates, nothing past U+10FFFF).
        int more = -1;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) { more = 2; lo = 0xA0; }
        else if (c == 0xED) { more = 2; hi = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) { more = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) { more = 3; hi = 0x8F; }
        bool good = more > 0 && p + more < n;   // else stray, C0, C1, F5 and above, or cut by the end
        for (int k = 1; good && k <= more; ++k) {
            const auto f = uint8_t(bytes[p + k]);
            good = k == 1 ? (f >= lo && f <= hi) : (f >= 0x80 && f <= 0xBF);
        }
        if (good) {
            ++r.sequences;
            p += more + 1;
            continue;
        }
        if (r.firstBad < 0)
            r.firstBad = p;
        if (stopAtFirstBad)
            break;
        ++r.badBytes;
        ++p;
    }
    return r;
}

} // namespace

qsizetype FirstInvalidUtf8(const QByteArray& bytes, qsizetype start)
{
    return ScanUtf8(bytes, start, true).firstBad;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    return FirstInvalidUtf8(bytes) < 0;
}

DecodedText DecodeFileBytes(const QByteArray& bytes, bool xmlLike, DeclaredEncodingFn declaredEncoding)
{
    DecodedText r;
    if (bytes.isEmpty())
        return r;
    const auto b0 = uint8_t(bytes[0]);
    const auto b1 = bytes.size() >= 2 ? uint8_t(bytes[1]) : 0;
    if (bytes.size() >= 2 && ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF))) {
        const bool big = b0 == 0xFE;
        r.text = DecodeUtf16(bytes, 2, big);
        r.encoding = big ? encUtf16BE : encUtf16LE;
        if (bytes.size() % 2)
            r.oddByte = bytes.right(1);
        return r;
    }
    // UTF-8 is taken only when every byte of the file is valid UTF-8. Other
    // bytes are read as the ANSI code page, which gives each byte a character
    // of its own, so that saving writes them back unchanged.
    const bool signature = bytes.size() >= 3 && b0 == 0xEF && b1 == 0xBB && uint8_t(bytes[2]) == 0xBF;
    const Utf8Scan scan = ScanUtf8(bytes, signature ? 3 : 0, false);
    const qsizetype bad = scan.firstBad;
    if (signature && bad < 0) {
        r.text = DecodeUtf8Lenient(bytes.mid(3));
        r.encoding = encUtf8Bom;
        return r;
    }
    const QByteArray sample = bytes.left(kUtf8SampleSize);
    // The sample's last sequence may end in the few bytes after it.
    const QByteArray ahead = bytes.size() > kUtf8SampleSize ? bytes.mid(kUtf8SampleSize, 3) : QByteArray();
    const bool utf8Head = IsUtf8Text(sample, ahead);
    if (utf8Head && bad < 0) {
        r.text = DecodeUtf8Lenient(bytes);
        r.encoding = encUtf8;
        return r;
    }
    r.text = FromCp1251(bytes);
    r.encoding = encAnsi;
    const bool declaredUtf8 = xmlLike && declaredEncoding
        && declaredEncoding(r.text).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0;
    if (declaredUtf8 && bad < 0) {
        // Without a byte above 0x7F both read the same: no second decoding.
        if (scan.sequences > 0)
            r.text = DecodeUtf8Lenient(bytes);
        r.encoding = encUtf8;
        return r;
    }
    // Mostly well-formed sequences with a few bad bytes among them is UTF-8
    // gone wrong; code page text gives bad bytes far more often, whatever
    // its declaration says. Under a "utf-8" declaration, though, any
    // well-formed sequence is real UTF-8 that a save in the declared
    // encoding would encode a second time: such a file is kept as read.
    if (signature || utf8Head || scan.sequences > scan.badBytes || (declaredUtf8 && scan.sequences > 0))
        r.badUtf8At = bad;
    return r;
}

namespace {

QByteArray LowerBytes(const QByteArray& bytes, int encoding)
{
    if (encoding == encUtf16LE || encoding == encUtf16BE) {
        const QString text = DecodeUtf16(bytes, 0, encoding == encUtf16BE);
        QByteArray out = EncodeWideText(text.toLower(), encoding);
        if (bytes.size() % 2)
            out.append(bytes.back());
        return out;
    }
    return ToCp1251(AnsiLowerCase(FromCp1251(bytes)));
}

} // namespace

ContainsResult FileContainsText(const QString& fileName, const QString& text, bool caseSensitive,
                                const std::function<bool()>& stopped)
{
    ContainsResult r;
    if (!QFileInfo(fileName).isFile() || text.isEmpty())
        return r;
    const DetectResult detected = DetectFileEncoding(fileName);
    r.encoding = detected.ok ? detected.encoding : encAnsi;
    const bool utf8 = r.encoding == encUtf8 || r.encoding == encUtf8Bom;
    const bool fold = !caseSensitive && !utf8;
    const QString needleText = fold ? (r.encoding == encAnsi ? AnsiLowerCase(text) : text.toLower()) : text;
    const QByteArray needle = EncodeWideText(needleText, r.encoding);
    const qint64 chunk = needle.size();
    QFile f(fileName);
    if (chunk == 0 || !f.open(QIODevice::ReadOnly) || f.size() < chunk)
        return r;
    const qint64 start = r.encoding == encUtf8Bom ? 3 : (r.encoding == encUtf16LE || r.encoding == encUtf16BE) ? 2 : 0;
    if (!f.seek(start))
        return r;
    // Blocks of an even size keep UTF-16 units whole; the end of the text
    // read so far goes before the next block, so a match across the border
    // is found.
    const qint64 block = (std::max<qint64>(kContainsBlockSize, chunk) + 1) & ~qint64(1);
    QByteArray tail;
    for (;;) {
        if (stopped && stopped())
            break;
        QByteArray part = f.read(block);
        if (part.isEmpty())
            break;
        if (fold)
            part = LowerBytes(part, r.encoding);
        tail += part;
        if (tail.contains(needle)) {
            r.found = true;
            break;
        }
        tail = tail.right(chunk);
    }
    return r;
}

QString FindOpenTagName(QStringView text, qsizetype pos, bool* ranOff)
{
    if (ranOff)
        *ranOff = false;
    qsizetype i = std::min<qsizetype>(pos, text.size()) - 1;
    bool quoted = false;
    qsizetype g = -1;
    for (; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'/' || c == u'<')
            return {};
        if (c == u'>') {
            g = i;
            break;
        }
    }
    if (g < 0) {
        if (ranOff)
            *ranOff = true;
        return {};
    }
    quoted = false;
    for (i = g - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'>' || c == u'/' || c == u'?')
            return {};
        if (c == u'<')
            break;
    }
    if (i < 0) {
        if (ranOff)
            *ranOff = true;
        return {};
    }
    QString name;
    for (qsizetype k = i + 1; k < g; ++k) {
        const QChar c = text[k];
        if (c == u'\n' || c == u'\r' || c == u' ' || c == u'!' || c == u'>' || c == u'?')
            break;
        name.append(c);
    }
    if (i + 1 < g && text[i + 1] == u'!')
        return {};
    if (name == QString(QChar(0)))
        return {};
    return name;
}

BlockResult IndentLines(const QStringList& lines, int n, int tabStops, bool indent)
{
    BlockResult r;
    n = std::clamp(n, 0, 20);
    QStringList out;
    for (int li = 0; li < lines.size(); ++li) {
        const QString& original = lines[li];
        QString line = ExpandTabs(original, tabStops);
        r.added += int(line.size() - original.size());
        if (indent) {
            line.prepend(QString(n, u' '));
            r.added += n;
        } else {
            int k = 0;
            while (k < n && k < line.size() && line[k] == u' ')
                ++k;
            line.remove(0, k);
            if (li == 0)
                r.removedFirst = k;
            r.removedTotal += k;
        }
        out.append(line);
    }
    r.text = out.join(QStringLiteral("\r\n"));
    return r;
}

QString NextParam(const QString& commandLine, int& pos)
{
    const int n = commandLine.size();
    for (;;) {
        while (pos < n && commandLine[pos].unicode() < 33)
            ++pos;
        if (pos + 1 < n && commandLine[pos] == u'"' && commandLine[pos + 1] == u'"'
            && (pos + 2 >= n || commandLine[pos + 2].unicode() < 33)) {
            pos += 2;
            continue;
        }
        break;
    }
    QString out;
    while (pos < n && commandLine[pos].unicode() >= 33 && out.size() < kMaxParamLength) {
        if (commandLine[pos] == u'"') {
            ++pos;
            while (pos < n && commandLine[pos] != u'"' && out.size() < kMaxParamLength)
                out.append(commandLine[pos++]);
            if (pos < n && commandLine[pos] == u'"')
                ++pos;
        } else {
            out.append(commandLine[pos++]);
        }
    }
    return out;
}

QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList out;
    int pos = 0;
    while (pos < commandLine.size()) {
        const int before = pos;
        const QString p = NextParam(commandLine, pos);
        if (pos == before)
            break;
        if (p.isEmpty() && pos >= commandLine.size())
            break;
        out.append(p);
    }
    return out;
}

QString JoinCommandLine(const QStringList& args)
{
    QStringList parts;
    for (const QString& a : args) {
        bool blank = a.isEmpty();
        for (const QChar ch : a)
            blank = blank || ch.unicode() < 33;
        parts.append(blank ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

// A parameter trimmed, without one leading "-" (or "/", unless it names an
// existing file: every absolute path starts with one here).
QString CleanParam(QString p)
{
    p = p.trimmed();
    if (p.startsWith(u'-') || (p.startsWith(u'/') && !QFileInfo::exists(p)))
        p = p.mid(1).trimmed();
    return p;
}

} // namespace

bool HandOverRequested(const QStringList& args)
{
    QStringList params;
    for (const QString& a : args) {
        const QString p = CleanParam(a);
        if (!p.isEmpty())
            params.append(p);
    }
    if (params.size() < 2 || !QFileInfo(params[0]).isFile())
        return false;
    for (int i = 1; i < params.size(); ++i) {
        const QString& p = params[i];
        if (p.compare(QLatin1String("nw"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("new"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("newwindow"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString HandOverCommandLine(const QStringList& all, const QString& currentDir)
{
    if (all.isEmpty())
        return QString();
    for (int i = 1; i < all.size(); ++i) {
        const QString p = CleanParam(all[i]);
        if (p.isEmpty())
            continue;
        const QString file = QFileInfo(QDir(currentDir), p).absoluteFilePath();
        return JoinCommandLine(QStringList{all[0], file} + all.mid(i + 1));
    }
    return JoinCommandLine(all);
}

QString GetFileVersionText()
{
    return QStringLiteral("%1.%2").arg(kFileVersion[0]).arg(kFileVersion[1]);
}

QString GetFileBuildText()
{
    return QStringLiteral("%1.%2").arg(kFileVersion[2]).arg(kFileVersion[3]);
}

LineColumn ParseLineColumn(const QString& text)
{
    LineColumn r;
    const int colon = text.indexOf(u':');
    bool ok = false;
    const int line = (colon < 0 ? text : text.left(colon)).trimmed().toInt(&ok);
    if (ok)
        r.line = line;
    if (colon >= 0) {
        const int col = text.mid(colon + 1).trimmed().toInt(&ok);
        if (ok)
            r.column = col;
    }
    return r;
}

QString NextToken(QString& text, QChar separator, bool& found)
{
    found = !text.isEmpty();
    if (!found)
        return {};
    const int at = text.indexOf(separator);
    QString token;
    if (at < 0) {
        token = text;
        text.clear();
    } else {
        token = text.left(at);
        text = text.mid(at + 1);
    }
    return token;
}

QString ScrambleName(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    uint32_t key = kScrambleSeed;
    for (const char b : in) {
        const auto o = uint8_t(uint8_t(b) ^ uint8_t(key >> kScrambleShift));
        out.append(char(o));
        key = (key + o) * kScrambleMultiplier + kScrambleAddend;
    }
    QString hex = QString::fromLatin1(out.toHex().toUpper());
    std::reverse(hex.begin(), hex.end());
    return hex;
}

QString UnscrambleName(const QString& text)
{
    if (text.size() % 2 != 0)
        return {};
    QString rev = text;
    std::reverse(rev.begin(), rev.end());
    QByteArray stored;
    for (int i = 0; i < rev.size(); i += 2) {
        bool ok = false;
        const int v = rev.mid(i, 2).toInt(&ok, 16);
        stored.append(char(ok ? v : 0));
    }
    QByteArray out;
    uint32_t key = kScrambleSeed;
    for (const char b : stored) {
        out.append(char(uint8_t(b) ^ uint8_t(key >> kScrambleShift)));
        key = (key + uint8_t(b)) * kScrambleMultiplier + kScrambleAddend;
    }
    return QString::fromUtf8(out);
}

} // namespace vz::qxed
