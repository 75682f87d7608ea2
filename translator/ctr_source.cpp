/*
 * Carries marked literals between firmware sources and an INI translation file, in both
 * directions. Extraction and insertion each read a source whole as CP1251, cut it into lines, find
 * the literals with MarkedLiterals and derive the key with LiteralKey from the text as written.
 * That shared key is the only link between a stored value and its literal, so a change to how it
 * is formed must hold for both. Extraction decodes escapes on the way out and insertion encodes
 * them on the way back, both using the coding lists carried in the job. No state is kept between
 * calls.
 */
#include "translator/ctr_source.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "translator/lng_text.h"
#include "translator/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vz {

namespace {

const QString kController = QStringLiteral("Controller");

// Name and value of a "name=value" line of a coding list.
std::pair<QStringView, QStringView> SplitEntry(const QString& entry)
{
    // The first "=" separates, so a value may itself hold one: "044==" gives the name "044" and
    // the value "=".
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0)
        return {QStringView(entry), QStringView()};
    return {QStringView(entry).first(eq), QStringView(entry).sliced(eq + 1)};
}

// The value of the first entry of that name (names compare without regard
// to case, as the INI file's do).
QStringView EntryValue(const QStringList& list, QStringView name)
{
    for (const QString& entry : list) {
        const auto [n, v] = SplitEntry(entry);
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// The characters a [Conversion] value stands for: the value, or the three
// characters after its last "#".
QString ConversionChars(QStringView value)
{
    // "x#abcd" gives "abc", and a value without "#" is taken whole.
    const qsizetype hash = value.lastIndexOf(u'#');
    return hash < 0 ? value.toString() : value.sliced(hash + 1).left(3).toString();
}

// The text with every double quote that is not already escaped written as
// \", and a lone backslash at its end doubled: inserted between the quotes
// of a literal, it stays one literal.
QString KeepLiteralClosed(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    int backslashes = 0;
    for (const QChar c : text) {
        // An even run of backslashes before the quote, zero included, leaves it bare, so it would
        // end the literal. An odd run means the last one already escapes it: a"b becomes a\"b,
        // while a\"b passes unchanged.
        if (c == u'"' && backslashes % 2 == 0)
            out += u'\\';
        out += c;
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    // An odd run at the end would escape the literal's own closing quote in the source line.
    if (backslashes % 2 == 1)
        out += u'\\';
    return out;
}

// The lines of a text with their line ends ("\n", "\r\n" or none for the last).
QStringList SplitKeepingEnds(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        // The pieces joined together give back the text exactly, which lets insertion rebuild a
        // file line by line. An empty text gives no lines.
        const qsizetype nl = text.indexOf(u'\n', start);
        const qsizetype end = nl < 0 ? text.size() : nl + 1;
        lines << text.sliced(start, end - start);
        start = end;
    }
    return lines;
}

QString LineBody(const QString& line)
{
    qsizetype n = line.size();
    if (n && line[n - 1] == u'\n')
        --n;
    if (n && line[n - 1] == u'\r')
        --n;
    return line.first(n);
}

LngResult ReadSource(const QString& path, QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return LngResult::Fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return LngResult::Fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    text = FromCp1251(bytes);
    return {};
}

LngResult WriteSource(const QString& path, const QString& text)
{
    return WriteFileBytes(path, ToCp1251(text));
}

void Tell(const CtrSourceJob& job, const QString& text)
{
    if (job.message)
        job.message(text);
}

QString NotFound(const QString& path)
{
    return u'"' + path + u'"' + QStringLiteral(" file not found");
}

} // namespace

LngResult LoadCodingLists(const QString& codingFile, CodingLists& lists)
{
    // Cleared before the file is read, so a failure can't leave entries of an earlier coding file
    // behind.
    lists = {};
    const IniFile ini(codingFile);
    if (!ini.ReadError().isEmpty())
        return LngResult::Fail(ini.ReadError());
    for (const auto& [k, v] : ini.SectionValues(QStringLiteral("Conversion")))
        lists.conversion << k + u'=' + v;
    for (const auto& [k, v] : ini.SectionValues(QStringLiteral("Change")))
        lists.change << k + u'=' + v;
    return {};
}

QString NextToken(int& pos, QChar delimiter, const QString& text)
{
    const int n = int(text.size());
    if (pos < 0)
        pos = 0;
    if (pos >= n)
        return {};
    // Only one delimiter is stepped over. With "#", "#a#b" from 0 gives "a" and leaves pos at 3,
    // but "##b" gives an empty token and leaves pos at 2.
    if (text[pos] == delimiter) {
        ++pos;
        if (pos >= n)
            return {};
    }
    const qsizetype end = text.indexOf(delimiter, pos);
    QString token;
    if (end < 0) {
        token = text.sliced(pos);
        pos = n;
    } else {
        token = text.sliced(pos, end - pos);
        pos = int(end) + 1;
    }
    return token;
}

std::vector<SourceLiteral> MarkedLiterals(const QString& line)
{
    std::vector<SourceLiteral> out;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype open = line.indexOf(u'"', pos);
        if (open < 0)
            break;
        const qsizetype start = open + 1;
        qsizetype i = start;
        // A backslash takes the next character with it, so an escaped quote is passed over. The
        // bound check keeps a backslash at the very end of the line from carrying i past n.
        while (i < n && line[i] != u'"')
            i += line[i] == u'\\' && i + 1 < n ? 2 : 1;
        const qsizetype length = std::min(i, n) - start;
        if (length > 0) {
            const QString text = line.sliced(start, length);
            if (text.contains(u'#'))
                out.push_back({int(start), int(length), text});
        }
        // Continues behind the closing quote; starting on it would take it for the opening of
        // another literal.
        pos = i + 1;
    }
    return out;
}

QString LiteralKey(const QString& literal)
{
    int pos = 0;
    // "=" ends a name in an INI file, so it can't stay in a key: "A=1#B" gives "A~1". Escapes
    // remain undecoded here, so the key doesn't depend on the coding file.
    return NextToken(pos, u'#', ReplaceChar(literal, u"=~"));
}

QString DecodeEscapes(const QStringList& conversion, const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'\\') {
            out += text[i++];
            continue;
        }
        const QStringView code = QStringView(text).sliced(i + 1).left(3);
        // A code cut short by the end of the text matches nothing, and so does an entry with an
        // empty value; both are copied as written. With the entry "101=x#abc", \101 becomes "abc".
        const QStringView value = code.size() == 3 ? EntryValue(conversion, code) : QStringView();
        if (!value.isEmpty())
            out += ConversionChars(value);
        else
            out += QStringView(text).sliced(i).left(4);
        // May step past the end after a short code, which simply ends the loop.
        i += 4;
    }
    return out;
}

QString EncodeText(const QStringList& conversion, const QStringList& change, const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Counts from 1: the text before the first "#" is segment 1, and each "#" raises it by one.
    int segment = 1;
    for (QChar c : text) {
        if (c == u'#') {
            out += c;
            ++segment;
            continue;
        }
        for (const QString& entry : change) {
            const auto [name, value] = SplitEntry(entry);
            bool found = false;
            const QString field = GetField(value.toString(), segment, &found);
            // A field counts only when it is exactly one character long; an empty or longer field
            // never matches.
            if (found && !name.isEmpty() && field.size() == 1 && field[0] == c) {
                c = name[0];
                // Stops at the first match, so a replacement isn't replaced again by a later
                // entry.
                break;
            }
        }
        bool encoded = false;
        for (const QString& entry : conversion) {
            const auto [name, value] = SplitEntry(entry);
            // Any position in the value matches, the part before a "#" included, whereas decoding
            // uses only what follows the last "#". The first matching entry wins, so the order of
            // the coding file decides between codes that share a character.
            if (value.contains(c)) {
                out += u'\\' + name.toString();
                encoded = true;
                break;
            }
        }
        if (!encoded)
            out += c;
    }
    return out;
}

QString BackupNameFor(const QString& path, const QStringList& siblings)
{
    const QString backup = ChangeFileExt(path, QStringLiteral(".BAK"));
    const QString self = QFileInfo(path).absoluteFilePath();
    for (const QString& s : siblings) {
        // Only files listed earlier can claim the short name. For a list of a.c and a.h, a.c gets
        // a.BAK and a.h gets a.h.BAK. Without siblings the short name is always returned.
        if (QFileInfo(s).absoluteFilePath() == self)
            break;
        if (ChangeFileExt(s, QStringLiteral(".BAK")) == backup)
            return path + QStringLiteral(".BAK");
    }
    return backup;
}

LngResult ExtractFromCode(const CtrSourceJob& job)
{
    const QString& file = job.translateFile;
    if (file.isEmpty())
        return LngResult::Fail(QStringLiteral("No translation file."));
    IniFile out(file);
    if (!out.ReadError().isEmpty())
        return LngResult::Fail(out.ReadError());
    // Comes before anything is saved: if the previous version can't be kept, the job ends without
    // writing new content.
    if (LngResult kept = KeepPreviousVersion(file, BackupNameFor(file)); !kept)
        return kept;
    // The translation file holds the [Controller] section alone.
    for (const QString& s : out.Sections())
        out.EraseSection(s);

    QString current;
    QString failure;
    for (const QString& source : job.sources) {
        current = source;
        if (!FileExists(source)) {
            Tell(job, NotFound(source));
            continue;
        }
        QString text;
        if (LngResult r = ReadSource(source, text); !r) {
            failure = r.error;
            break;
        }
        for (const QString& line : SplitKeepingEnds(text)) {
            for (const SourceLiteral& lit : MarkedLiterals(LineBody(line))) {
                const QString stored = ReplaceChar(lit.text, u"=~");
                const QString key = LiteralKey(lit.text);
                // A literal such as "##text" has an empty first field and no usable name, so it is
                // left out.
                if (IniTrim(key).isEmpty())
                    continue;
                // Only the value is decoded. The key keeps its escapes, because insertion looks it
                // up from the undecoded literal.
                if (!out.WriteString(kController, key, DecodeEscapes(job.coding.conversion, stored))) {
                    failure = out.ErrorString();
                    break;
                }
            }
            // The inner break leaves only the literals of one line; this test and the one after
            // the line loop carry the stop outwards to the save.
            if (!failure.isEmpty())
                break;
        }
        if (!failure.isEmpty())
            break;
    }
    // What was collected before an error is kept.
    if (!out.Save()) {
        // A failed save is appended to an earlier reason, so neither hides the other.
        if (failure.isEmpty())
            failure = out.ErrorString();
        else
            failure += u'\n' + out.ErrorString();
    }
    if (!failure.isEmpty())
        return LngResult::Fail(QStringLiteral("Error in ") + u'"' + current + u'"' + u'\n' +
                               failure);
    return {};
}

LngResult InsertToCode(const CtrSourceJob& job)
{
    const IniFile tr(job.translateFile);
    if (!tr.ReadError().isEmpty())
        return LngResult::Fail(tr.ReadError());
    const QString kUnknown = QStringLiteral("?");
    for (const QString& source : job.sources) {
        if (!FileExists(source)) {
            Tell(job, NotFound(source));
            continue;
        }
        QString text;
        // Ends the whole insertion, unlike a missing source, which is skipped. Sources handled
        // before this one stay rewritten.
        if (LngResult r = ReadSource(source, text); !r)
            return r;
        QString written;
        written.reserve(text.size());
        int lineNo = 0;
        for (const QString& line : SplitKeepingEnds(text)) {
            ++lineNo;
            if (job.progress)
                job.progress(source, lineNo);
            const QString body = LineBody(line);
            QString out = body;
            const std::vector<SourceLiteral> literals = MarkedLiterals(body);
            // From the right, so the positions of the others stay valid.
            for (auto it = literals.rbegin(); it != literals.rend(); ++it) {
                const QString key = LiteralKey(it->text);
                if (IniTrim(key).isEmpty())
                    continue;
                // The default equals the "?" mark, so an absent key and an untranslated one both
                // leave the literal untouched.
                const QString translation = tr.ReadString(kController, key, kUnknown);
                if (translation == kUnknown)
                    continue;
                // Encoding runs while "=" is still stored as "~", so the coding lists are matched
                // against "~". Quotes are escaped last, on the final text.
                const QString encoded = ReplaceChar(
                    EncodeText(job.coding.conversion, job.coding.change, translation), u"~=");
                out.replace(it->start, it->length, KeepLiteralClosed(encoded));
            }
            written += out;
            // The line end is taken from the original line at the body's old length, since out may
            // have grown or shrunk.
            written += QStringView(line).sliced(body.size());
        }
        // The new text is complete in memory by now, so the source is replaced only after its
        // backup succeeded. This happens even when no literal changed.
        if (LngResult kept = KeepPreviousVersion(source, BackupNameFor(source, job.sources)); !kept)
            return kept;
        if (LngResult r = WriteSource(source, written); !r)
            return r;
    }
    return {};
}

QStringList LoadSourceList(const QString& path)
{
    QStringList lines;
    // An unreadable list and an empty one both come back as no sources.
    if (!ReadTextLines(path, lines))
        return {};
    QStringList out;
    // Trimming serves only to detect blank lines; paths keep any surrounding spaces.
    for (const QString& l : lines)
        if (!IniTrim(l).isEmpty())
            out << l;
    return out;
}

LngResult SaveSourceList(const QString& path, const QStringList& sources)
{
    return WriteTextLines(path, sources, true);
}

} // namespace vz
