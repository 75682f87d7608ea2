/*
 * Holds an INI file in memory as raw lines grouped into section blocks, answers lookups through
 * case-folded indexes, and writes the lines back. Loading decodes the bytes, splits them into
 * lines and parses those into blocks; block 0 holds whatever precedes the first header. Lines that
 * are not changed keep their text, so comments, blank lines and odd spacing survive a save. Edits
 * touch memory only until they are saved, and a failed read blocks saving. The indexes hold plain
 * pointers into the blocks, so code that removes lines or blocks must rebuild them.
 */
#include "platform/ini/ini_file.h"

#include "platform/paths/file_replace.h"

#include "platform/text/cp1251.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include <sys/stat.h>

namespace vz {

// Besides the usual white space, 0x1A counts as blank, so a line holding nothing else is treated
// as empty. NUL is not blank: trimming leaves it in place, where the parser reports it and the
// writer refuses it.
bool IsIniBlank(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'\v': case u'\f': case 0x1A:
        return true;
    default:
        return false;
    }
}

// The result is a view into the caller's text and must not outlive it. Text that is all blank
// gives an empty view.
QStringView IniTrimmed(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsIniBlank(s[b]))
        ++b;
    while (e > b && IsIniBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

namespace impl {

QStringView Trim(QStringView s) { return IniTrimmed(s); }

// Index form of a section or key name: trimmed and case-folded.
QString Fold(QStringView s)
{
    return Trim(s).toString().toCaseFolded();
}

// Removes one matching outer pair only: "a" in double or single quotes becomes a, while a value
// opening with one kind and closing with the other stays whole. The size test keeps a lone quote
// from counting as both ends and guards front() and back() on an empty value.
QString StripQuotes(const QString& v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.sliced(1, v.size() - 2);
    return v;
}

enum class LineKind {
    Key,    // key=value inside a section
    Other,  // blank, comment, or text that holds no key
};

// For a key line, raw is what gets written to disk, while key and value are what lookups see.
// Whoever changes the value must rebuild raw as well, or the change is lost on saving.
struct Line {
    QString raw;     // the line as written (without CR LF)
    LineKind kind = LineKind::Other;
    QString key;     // Key: trimmed key as written
    QString value;   // Key: trimmed value as written, quotes included
};

// One header with the lines below it. A name that occurs twice in the file gives two of these,
// joined only by the section index, so each keeps its place in the file.
struct Section {
    QString name;       // trimmed name; empty for the lines before the first header
    QString header;     // the header line as written; empty for the preamble
    bool preamble = false;
    // Lines live on the heap, so pointers in the index stay valid when this vector grows or
    // shifts; only erasing a line leaves one dangling.
    std::vector<std::unique_ptr<Line>> lines;
    QHash<QString, Line*> index;   // folded key -> first line with it

    // Needed after lines are erased. Walking in file order and skipping names already present
    // keeps the first of several equal keys as the one that is read.
    void Reindex()
    {
        index.clear();
        for (const auto& l : lines)
            if (l->kind == LineKind::Key) {
                const QString folded = Fold(l->key);
                if (!index.contains(folded))
                    index.insert(folded, l.get());
            }
    }
};

bool HasLineBreakOrNul(const QString& s)
{
    for (const QChar c : s)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    return false;
}

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

} // namespace impl

using namespace impl;

struct IniFile::Impl {
    QString fileName;
    bool existed = false;
    bool modified = false;
    // Also picks the encoding for saving. It stays false for a file that does not exist yet, so
    // new files are written in 1251 without a mark.
    bool utf8 = false;   // the file started with a UTF-8 byte order mark
    QString readError;
    QString error;
    bool ownerOnly = false;
    bool keepLoneCr = false;
    std::vector<IniIssue> issues;
    std::vector<std::unique_ptr<Section>> sections;   // [0] is the preamble
    QHash<QString, std::vector<Section*>> sectionIndex;   // folded name -> blocks in order

    // Puts the content back to a lone preamble block, which the parser relies on finding at the
    // front. The file name, the last error and the two option flags are kept, so they outlast a
    // reload.
    void Clear()
    {
        existed = false;
        modified = false;
        utf8 = false;
        readError.clear();
        issues.clear();
        sections.clear();
        sectionIndex.clear();
        auto pre = std::make_unique<Section>();
        pre->preamble = true;
        sections.push_back(std::move(pre));
    }

    void Issue(int line, const QString& text) { issues.push_back({line, text}); }

    QString Decode(QByteArrayView bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : FromCp1251(bytes);
    }
    QByteArray Encode(QStringView text) const
    {
        return utf8 ? text.toUtf8() : ToCp1251(text);
    }

    void Load();
    void Parse(const QStringList& lines);
    void CheckEncoding(QByteArrayView bytes);
    void RebuildSectionIndex();

    // Null means the section is absent. The pointer leads into the hash, so do not hold it across
    // a change to sectionIndex.
    const std::vector<Section*>* Blocks(const QString& section) const
    {
        auto it = sectionIndex.constFind(Fold(section));
        return it == sectionIndex.cend() ? nullptr : &it.value();
    }

    // Blocks are tried in file order and the first one with the key wins. With [A] x=1 and a later
    // [a] x=2, y=3, looking up x gives 1 and y gives 3.
    Line* Find(const QString& section, const QString& key) const
    {
        const auto* blocks = Blocks(section);
        if (!blocks)
            return nullptr;
        const QString k = Fold(key);
        for (Section* s : *blocks) {
            auto it = s->index.constFind(k);
            if (it != s->index.cend())
                return it.value();
        }
        return nullptr;
    }

    // Returns false so that callers can record the message and leave in one statement. Successful
    // writes do not clear the message, so it is meaningful only right after a failure.
    bool Fail(const QString& text)
    {
        error = text;
        return false;
    }

    QByteArray Render() const;
};

void IniFile::Impl::Load()
{
    Clear();
    const QFileInfo info(fileName);
    // A missing file is not an error: the object stays empty and a later save may create it.
    if (!info.exists())
        return;
    existed = true;
    if (info.isDir()) {
        readError = QStringLiteral("%1 is a folder").arg(fileName);
        return;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        readError = QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString());
        return;
    }
    QByteArray bytes = f.readAll();
    // readAll() cannot signal failure itself and may return only part of the data. Without this
    // test a truncated read would pass for the whole file and could be saved over it.
    if (f.error() != QFileDevice::NoError) {
        readError = QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString());
        return;
    }
    if (bytes.startsWith(kUtf8Bom)) {
        utf8 = true;
        bytes.remove(0, kUtf8Bom.size());
    }
    CheckEncoding(bytes);

    // Empty content splits into one empty string, which the next step removes, leaving no lines.
    // Only one CR is cut from each line end; any other CR stays in the text.
    QStringList lines = Decode(bytes).split(u'\n');
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    Parse(lines);
}

// Reports the lines of a UTF-8 file whose bytes do not survive decoding and
// encoding again (broken UTF-8): saving would change them. Every 1251 byte
// has a character of its own, so 1251 files always survive.
void IniFile::Impl::CheckEncoding(QByteArrayView bytes)
{
    // The whole text is compared first, so the search line by line runs only when something is
    // known to differ.
    if (!utf8 || Encode(Decode(bytes)) == bytes)
        return;
    int lineNo = 1;
    qsizetype start = 0;
    // Lines are counted from 1 and split at LF, as in Parse(), so both report the same numbers.
    // When no LF is left, end becomes the size and start moves past it, which ends the loop.
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(start, end - start);
        if (Encode(Decode(line)) != line)
            Issue(lineNo, QStringLiteral("invalid UTF-8"));
        start = end + 1;
        ++lineNo;
    }
}

// Problems are reported but no line is dropped: each ends up in a block as a header or a line, so
// a damaged file can still be written back. A line before the first header never becomes a key, so
// lookups cannot find it.
void IniFile::Impl::Parse(const QStringList& lines)
{
    Section* current = sections.front().get();
    std::set<QString> seen;
    int lineNo = 0;
    for (const QString& raw : lines) {
        ++lineNo;
        auto line = std::make_unique<Line>();
        line->raw = raw;
        if (raw.contains(QChar(0)))
            Issue(lineNo, QStringLiteral("NUL character"));
        const QStringView t = Trim(raw);
        if (t.isEmpty()) {
            current->lines.push_back(std::move(line));
            continue;
        }
        if (t.front() == u'[') {
            // The last "]" closes the name, so [a]b] is named a]b. Text after it is ignored for
            // the name but kept in the header. [] gives an empty name, which is indexed yet not
            // reported as repeated.
            const qsizetype close = t.lastIndexOf(u']');
            if (close > 0) {
                auto s = std::make_unique<Section>();
                s->name = Trim(t.sliced(1, close - 1)).toString();
                s->header = raw;
                // A repeated section is read as part of its first block.
                if (!s->name.isEmpty() && !seen.insert(Fold(s->name)).second)
                    Issue(lineNo, QStringLiteral("section [%1] repeated").arg(s->name));
                current = s.get();
                sections.push_back(std::move(s));
                continue;
            }
            // Like the profile functions, a "[" line without "]" is no header:
            // it is read as an ordinary line of the section it stands in.
            Issue(lineNo, QStringLiteral("section header without \"]\""));
        }
        // The first "=" splits the line: a=b=c has key a and value b=c. A ";" line with "=" in it
        // also becomes a key, such as ;a, which can be looked up by that name; Keys() leaves it
        // out and its duplicates are not reported.
        const qsizetype eq = t.indexOf(u'=');
        if (eq < 0) {
            if (t.front() != u';' && t.front() != u'[')
                Issue(lineNo, QStringLiteral("line without \"=\""));
            current->lines.push_back(std::move(line));
            continue;
        }
        const QStringView key = Trim(t.first(eq));
        if (key.isEmpty()) {
            Issue(lineNo, QStringLiteral("line without a key"));
        } else if (current->preamble) {
            Issue(lineNo, QStringLiteral("key before the first section"));
        } else {
            line->kind = LineKind::Key;
            line->key = key.toString();
            line->value = Trim(t.sliced(eq + 1)).toString();
            const QString folded = Fold(key);
            // The first occurrence wins, as with the profile functions.
            if (!current->index.contains(folded))
                current->index.insert(folded, line.get());
            else if (key.front() != u';')
                Issue(lineNo, QStringLiteral("duplicate key \"%1\"").arg(key));
        }
        current->lines.push_back(std::move(line));
    }
    RebuildSectionIndex();
}

// The preamble is left out because its empty name would otherwise mix with a [] section.
void IniFile::Impl::RebuildSectionIndex()
{
    sectionIndex.clear();
    for (const auto& s : sections)
        if (!s->preamble)
            sectionIndex[Fold(s->name)].push_back(s.get());
}

// Every line gets CR LF, so a file with bare LF ends, or none after its last line, comes out
// changed there even without edits.
QByteArray IniFile::Impl::Render() const
{
    QByteArray out;
    if (utf8)
        out += kUtf8Bom;
    const QByteArray crlf("\r\n");
    for (const auto& s : sections) {
        if (!s->preamble)
            out += Encode(s->header) + crlf;
        for (const auto& l : s->lines)
            out += Encode(l->raw) + crlf;
    }
    return out;
}

// A read failure is not thrown: the object exists either way, and callers learn of it from
// ReadError() or Damaged().
IniFile::IniFile(const QString& fileName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->Load();
}

// Impl is complete only in this source, so the members that may have to destroy one are defaulted
// here. A moved-from object has no Impl left and may only be destroyed or assigned to.
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

const QString& IniFile::FileName() const { return d->fileName; }
bool IniFile::Existed() const { return d->existed; }
bool IniFile::Damaged() const { return !d->readError.isEmpty() || !d->issues.empty(); }
QString IniFile::ReadError() const { return d->readError; }
const std::vector<IniIssue>& IniFile::Issues() const { return d->issues; }
bool IniFile::Modified() const { return d->modified; }
QString IniFile::ErrorString() const { return d->error; }

// The default stands in for a missing key only; a key with nothing after "=" gives an empty
// string.
QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Line* l = d->Find(section, key);
    return l ? StripQuotes(l->value) : def;
}

// Leading digits are enough: 12abc gives 12. A value with none, including an empty one, gives the
// default.
int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const Line* l = d->Find(section, key);
    if (!l)
        return def;
    return ParseLeadingInteger(StripQuotes(l->value)).value_or(def);
}

// Any nonzero number is true. Words are not understood: a value of true has no digits, so the
// default comes back.
bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def,
                          const FormatSettings& settings) const
{
    const Line* l = d->Find(section, key);
    if (!l)
        return def;
    const QString text = StripQuotes(l->value);
    if (const auto v = TryStrToFloat(text, settings))
        return *v;
    // A second try with the other decimal separator lets 1.5 be read under comma settings and 1,5
    // under point settings.
    FormatSettings other = settings;
    other.decimalSeparator = settings.decimalSeparator == u',' ? u'.' : u',';
    return TryStrToFloat(text, other).value_or(def);
}

// All checks come before the first change, so a refused write leaves the content as it was. Outer
// blanks are trimmed from the value; to keep them the caller must pass it in quotes, which
// ReadString() strips again.
bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString name = Trim(section).toString();
    const QString k = Trim(key).toString();
    const QString v = Trim(value).toString();
    if (name.isEmpty())
        return d->Fail(QStringLiteral("empty section name"));
    if (k.isEmpty())
        return d->Fail(QStringLiteral("empty key in section [%1]").arg(name));
    if (HasLineBreakOrNul(name))
        return d->Fail(QStringLiteral("line break in section name \"%1\"").arg(name));
    // A line that starts with "[" reads back as a section header, or as a
    // broken one.
    if (HasLineBreakOrNul(k) || k.contains(u'=') || k.front() == u'[')
        return d->Fail(QStringLiteral("key \"%1\" cannot be stored in an INI file").arg(k));
    // A CR inside a value ends no line for the reader (only LF does, with
    // the CR before it): it may stay where the file is meant to keep it.
    const bool loneCrOk = d->keepLoneCr && !v.contains(u'\n') && !v.contains(QChar(0));
    if (HasLineBreakOrNul(v) && !loneCrOk)
        return d->Fail(QStringLiteral("line break in the value of \"%1\"").arg(k));

    if (Line* l = d->Find(name, k)) {
        // Compared with quotes included, so writing a over "a" is a change. An equal value leaves
        // the line's spacing and the modified flag alone; a changed one keeps the key's spelling
        // but loses blanks around "=".
        if (l->value != v) {
            l->value = v;
            l->raw = l->key + u'=' + v;
            d->modified = true;
        }
        return true;
    }

    Section* s = nullptr;
    if (const auto* blocks = d->Blocks(name)) {
        // The key is in none of the blocks at this point, so it goes into the first, and the index
        // insert below cannot displace an entry.
        s = blocks->front();
    } else {
        auto fresh = std::make_unique<Section>();
        fresh->name = name;
        fresh->header = u'[' + name + u']';
        s = fresh.get();
        d->sections.push_back(std::move(fresh));
        d->sectionIndex[Fold(name)].push_back(s);
    }
    auto line = std::make_unique<Line>();
    line->raw = k + u'=' + v;
    line->kind = LineKind::Key;
    line->key = k;
    line->value = v;
    s->index.insert(Fold(k), line.get());
    // New keys go after the last non-blank line of the section, so blank
    // lines that part it from the next one stay where they are.
    auto pos = s->lines.end();
    // With lines a=1, blank, blank the new line lands at position 1, right after a=1. In a section
    // that is empty or all blank it becomes the first line.
    while (pos != s->lines.begin() && Trim((*(pos - 1))->raw).isEmpty())
        --pos;
    s->lines.insert(pos, std::move(line));
    d->modified = true;
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value,
                         const FormatSettings& settings)
{
    return WriteString(section, key, FloatToStr(value, settings));
}

bool IniFile::SectionExists(const QString& section) const
{
    return d->Blocks(section) != nullptr;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return d->Find(section, key) != nullptr;
}

// Repeated sections are listed once, in the spelling and place of their first block.
QStringList IniFile::Sections() const
{
    QStringList out;
    QSet<QString> seen;
    for (const auto& s : d->sections) {
        if (s->preamble || s->name.isEmpty())
            continue;
        const QString folded = Fold(s->name);
        if (!seen.contains(folded)) {
            seen.insert(folded);
            out.push_back(s->name);
        }
    }
    return out;
}

QStringList IniFile::Keys(const QString& section) const
{
    QStringList out;
    const auto* blocks = d->Blocks(section);
    if (!blocks)
        return out;
    QSet<QString> seen;
    for (const Section* s : *blocks) {
        for (const auto& l : s->lines) {
            if (l->kind != LineKind::Key || l->key.front() == u';')
                continue;
            const QString folded = Fold(l->key);
            if (!seen.contains(folded)) {
                seen.insert(folded);
                out.push_back(l->key);
            }
        }
    }
    return out;
}

// Each value is looked up again by key, so duplicates resolve exactly as they do in ReadString().
std::vector<std::pair<QString, QString>> IniFile::SectionValues(const QString& section) const
{
    std::vector<std::pair<QString, QString>> out;
    for (const QString& key : Keys(section))
        out.emplace_back(key, ReadString(section, key));
    return out;
}

// Removes every block of that name with its comments and blank lines. The preamble test keeps
// block 0 in place even when the name given is empty.
void IniFile::EraseSection(const QString& section)
{
    if (!d->Blocks(section))
        return;
    const QString folded = Fold(section);
    std::erase_if(d->sections, [&](const std::unique_ptr<Section>& s) {
        return !s->preamble && Fold(s->name) == folded;
    });
    // The old index still points at the erased blocks.
    d->RebuildSectionIndex();
    d->modified = true;
}

// Duplicates go too, in all blocks of the section; otherwise a later one would surface as the new
// value. The header stays even if no lines remain.
void IniFile::DeleteKey(const QString& section, const QString& key)
{
    const auto* blocks = d->Blocks(section);
    if (!blocks)
        return;
    const QString folded = Fold(key);
    for (Section* s : *blocks) {
        if (!s->index.contains(folded))
            continue;
        std::erase_if(s->lines, [&](const std::unique_ptr<Line>& l) {
            return l->kind == LineKind::Key && Fold(l->key) == folded;
        });
        s->Reindex();
        d->modified = true;
    }
}

QStringList IniFile::Lines() const
{
    QStringList out;
    for (const auto& s : d->sections) {
        if (!s->preamble)
            out.push_back(s->header);
        for (const auto& l : s->lines)
            out.push_back(l->raw);
    }
    return out;
}

// Unsaved edits are dropped. A file that no longer exists counts as success and leaves the object
// empty.
bool IniFile::Reload()
{
    d->Load();
    return d->readError.isEmpty();
}

// Only a failed read stops the save; parse issues do not. If writing fails, the modified flag
// stays set so the caller can try again.
bool IniFile::Save()
{
    if (d->fileName.isEmpty())
        return d->Fail(QStringLiteral("no file name"));
    if (!d->readError.isEmpty()) {
        // Writing now would replace content we never saw.
        return d->Fail(QStringLiteral("%1 was not read (%2); not overwriting it")
                           .arg(d->fileName, d->readError));
    }
    // Private from the first byte where asked: the file after the rename too.
    QString why;
    if (!ReplaceFile(d->fileName, d->Render(), d->ownerOnly, &why))
        return d->Fail(QStringLiteral("cannot write %1: %2").arg(d->fileName, why));
    d->error.clear();
    d->modified = false;
    d->existed = true;
    return true;
}

void IniFile::SetOwnerOnly(bool ownerOnly)
{
    d->ownerOnly = ownerOnly;
}

// Affects only what WriteString() accepts: with it on, a value such as a, CR, b is stored, while
// LF and NUL are still refused. Reading keeps an inner CR regardless.
void IniFile::SetKeepLoneCr(bool keep)
{
    d->keepLoneCr = keep;
}

QString IniFile::ReadValue(const QString& fileName, const QString& section,
                           const QString& key, const QString& def)
{
    return IniFile(fileName).ReadString(section, key, def);
}

// Reads the whole file, changes one key and writes it back, even if the value was already the
// same. The temporary object uses the default options, so neither owner-only mode nor lone CRs
// apply. The error pointer may be null; on success the text is emptied.
bool IniFile::WriteValue(const QString& fileName, const QString& section,
                         const QString& key, const QString& value, QString* error)
{
    IniFile ini(fileName);
    const bool ok = ini.WriteString(section, key, value) && ini.Save();
    if (error)
        *error = ok ? QString() : ini.ErrorString();
    return ok;
}

// Skips outer blanks, takes one optional sign, then digits up to the first other character: -7px
// gives -7, 0x10 gives 0. A sign alone or no digit gives no value.
std::optional<int> IniFile::ParseLeadingInteger(const QString& text)
{
    const QStringView t = Trim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    const qsizetype firstDigit = i;
    qint64 n = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        // Clamp instead of overflowing; more digits change nothing then.
        if (n <= qint64(INT_MAX) + 1)
            n = n * 10 + (t[i].unicode() - u'0');
    }
    if (i == firstDigit)
        return std::nullopt;
    // The negative side reaches one further: -2147483648 converts exactly, while 2147483648
    // without the sign becomes INT_MAX.
    if (negative)
        return n > qint64(INT_MAX) + 1 ? INT_MIN : int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}

} // namespace vz
