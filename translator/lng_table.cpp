/*
 * Keeps the texts of a language file in a grid whose first row is the heading; the table's own
 * rows count from 1 below it, and ModelRow converts between the two. Opening turns the Translate
 * and Fonts sections into rows through the INI reader and the other sections from the raw lines.
 * Saving reads the file again, takes over keys that another program added, turns the rows into
 * entries and writes them over the old sections after a backup. baseline_ holds the keys known
 * from the last read or write and iniStored_ the stored form of cells shown with "=" for "~".
 * Fonts and character sets of language columns live both in table rows and in maps, so
 * UpdateHeadings has to follow a load.
 */
#include "translator/lng_table.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "translator/lng_text.h"
#include "translator/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QSaveFile>

namespace vz {

namespace {

const QString kTranslate = QStringLiteral("Translate");
const QString kFonts = QStringLiteral("Fonts");
const QString kMessages = QStringLiteral("Messages");

constexpr int32_t kYellow = GridRgb(255, 255, 0);
constexpr int32_t kGreen = GridRgb(0, 128, 0);
constexpr int kRussianCharset = 204;
constexpr int kDefaultCharset = 1;

// Sections read as INI keys ("~" shown as "="); every other one is read as text.
bool IsIniSection(const QString& section)
{
    const QString f = IniFold(section);
    return f == IniFold(kTranslate) || f == IniFold(kFonts);
}

// A "[" line that the INI reader takes as a section header; its name.
std::optional<QString> HeaderName(QStringView line)
{
    const QString t = IniTrim(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    // The last "]" closes the name: "[a]b]" gives "a]b", and in "[Fonts] x" it stands at 6, which
    // yields the 5 characters "Fonts". Without a "]" the result is -1 and the line is no header.
    const qsizetype close = t.lastIndexOf(u']');
    if (close <= 0)
        return std::nullopt;
    return IniTrim(QStringView(t).sliced(1, close - 1));
}

bool HasLineBreakOrNul(const QString& s)
{
    for (const QChar c : s)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    return false;
}

// How often a save reads and merges the file again when it changed meanwhile.
constexpr int kMergeAttempts = 3;

// What tells that a file was written: presence, size and modification time.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// A missing file gives the default stamp, so a file that is still missing at the second look
// compares as unchanged.
FileStamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// Qt returns an empty canonical path for a file that does not exist; then the absolute paths are
// compared. An empty name matches nothing, so a table without a baseline file is not merged with
// any file.
bool SamePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    const QString ca = fa.canonicalFilePath();
    const QString cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// The Windows character sets by name, in the order the system lists them.
struct CharsetName {
    const char* name;
    int value;
};
constexpr CharsetName kCharsets[] = {
    {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},     {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},        {"SHIFTJIS_CHARSET", 128},  {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},     {"GB2312_CHARSET", 134},    {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},     {"TURKISH_CHARSET", 162},   {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},    {"BALTIC_CHARSET", 186},    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},      {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};

} // namespace

// An empty result means that the file may be handled as a table. OpenLngFile and Save both ask
// here, so a file refused for opening is not overwritten by Save either.
QString LngFileDamage(const IniFile& ini)
{
    if (!ini.ReadError().isEmpty())
        return ini.ReadError();
    // What the table shows as rows is fine; what would be lost or changed by
    // reading it as a table is not.
    static const char* const kAccepted[] = {
        "line without \"=\"", "duplicate key", "section [", "key before the first section",
    };
    // Issues are recognised by the opening words of their text, so a new wording in the INI reader
    // would turn an accepted issue into damage.
    for (const IniIssue& issue : ini.Issues()) {
        bool accepted = false;
        for (const char* a : kAccepted)
            accepted = accepted || issue.text.startsWith(QLatin1String(a));
        if (!accepted)
            return QStringLiteral("%1 is damaged: line %2: %3")
                .arg(ini.FileName())
                .arg(issue.line)
                .arg(issue.text);
    }
    return {};
}

// ---- Layout ----

LngTable::LngTable()
{
    // The handler holds the address of this object, so the table must stay where it was
    // constructed.
    grid_.OnEdited = [this](GridModel&, int, int) { modified_ = true; };
    InitLayout(kDesignCols);
}

LngTable::~LngTable() = default;

void LngTable::InitLayout(int cols)
{
    GridUpdate batch(grid_);
    grid_.SetSize(0, 0);
    grid_.SetSize(cols, 1);
    grid_.Clear();
    grid_.SetFixedRows(1);
    grid_.SetFixedCols(1);
    grid_.SetDefaultColWidth(kDefaultLangWidth);
    grid_.SetColWidth(kColN, 26);
    grid_.SetColWidth(kColSection, 36);
    grid_.SetColWidth(kColIndex, 51);
    grid_.SetColFont(kColN, grid_.AddFont({QStringLiteral("MS Sans Serif"), 8}));
    grid_.SetColReadOnly(kColN, true);
    grid_.SetColReadOnly(kColSection, true);
    GridFont green = grid_.Font();
    green.color = kGreen;
    grid_.SetColFont(kColIndex, grid_.AddFont(green));
    colFont_.clear();
    colCharset_.clear();
    for (int c = 1; c <= cols; ++c)
        SetHeading(c);
}

// Three columns come before the languages, so column 4 is headed "Language 1" and column 6
// "Language 3". MergeSection and FileJoin use the same offset to pick a field.
void LngTable::SetHeading(int col)
{
    QString text;
    switch (col) {
    case kColN: text = QStringLiteral("N"); break;
    case kColSection: text = QStringLiteral("Section"); break;
    case kColIndex: text = QStringLiteral("Index"); break;
    default: text = QStringLiteral("Language ") + QString::number(col - 3); break;
    }
    grid_.SetText(col, 1, text);
}

// The grid grows here but does not shrink, so a row with few fields leaves the columns of wider
// rows alone.
void LngTable::EnsureCols(int cols)
{
    if (cols <= grid_.ColCount())
        return;
    const int old = grid_.ColCount();
    grid_.SetColCount(cols);
    for (int c = old + 1; c <= grid_.ColCount(); ++c)
        SetHeading(c);
}

void LngTable::SetText(int col, int row, const QString& text)
{
    grid_.SetText(col, ModelRow(row), text);
    modified_ = true;
}

// Returns the number of the new last row. A value with more fields than there are language columns
// widens the table first, because the cells must exist before they are filled.
int LngTable::AppendRow(const QString& section, const QString& key, const QStringList& fields)
{
    EnsureCols(kFirstLangCol - 1 + int(fields.size()));
    grid_.SetRowCount(grid_.RowCount() + 1);
    const int row = RowCount();
    const int mr = ModelRow(row);
    grid_.SetText(kColN, mr, QString::number(row));
    grid_.SetText(kColSection, mr, section);
    grid_.SetText(kColIndex, mr, key);
    for (qsizetype i = 0; i < fields.size(); ++i)
        grid_.SetText(kFirstLangCol + int(i), mr, fields[i]);
    if (row == 1)
        MarkFirstRow();
    return row;
}

// A new empty row before `before` (1-based table row); the rows below move down.
void LngTable::InsertRow(int before)
{
    GridUpdate batch(grid_);
    grid_.SetRowCount(grid_.RowCount() + 1);
    // Copying runs from the bottom up so that no row is overwritten before it has moved. With 5
    // rows and before = 3, row 6 takes 5, 5 takes 4 and 4 takes 3, then row 3 is emptied. With
    // before = 6 nothing moves and the new last row is blank.
    for (int r = RowCount(); r > before; --r)
        for (int c = 1; c <= ColCount(); ++c)
            grid_.SetCell(c, ModelRow(r), grid_.Cell(c, ModelRow(r - 1)));
    for (int c = 1; c <= ColCount(); ++c)
        grid_.SetCell(c, ModelRow(before), GridCell{});
    MarkFirstRow();
}

// Row 1 (the language names of a standard file) is yellow with centred texts.
void LngTable::MarkFirstRow()
{
    grid_.SetRowColor(ModelRow(1), kYellow);
    grid_.SetRowCentered(ModelRow(1), true);
}

// The numbers are cell texts that travel with their rows, so this has to run after rows were
// inserted or removed.
void LngTable::Renumber(int fromRow)
{
    for (int r = std::max(1, fromRow); r <= RowCount(); ++r)
        grid_.SetText(kColN, ModelRow(r), QString::number(r));
}

// Identifies an entry in baseline_ and in the duplicate checks. The line break in between keeps
// section "ab" with key "c" apart from section "a" with key "bc".
QString LngTable::KeyOf(const QString& section, const QString& key)
{
    return IniFold(section) + u'\n' + IniFold(key);
}

// ---- Fonts ----

void LngTable::SetScreenFonts(const QStringList& fonts)
{
    screenFonts_ = fonts;
}

const QStringList& LngTable::CharsetNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const CharsetName& c : kCharsets)
            out << QLatin1String(c.name);
        return out;
    }();
    return names;
}

// An unknown name gives -1, because 0 is a real value (ANSI_CHARSET); callers must test for less
// than 0.
int LngTable::CharsetValue(const QString& name)
{
    for (const CharsetName& c : kCharsets)
        if (name == QLatin1String(c.name))
            return c.value;
    return -1;
}

// The font is built anew from the grid's own, so colFont_ must be set before the call and the
// index column needs its green again.
void LngTable::ApplyColumnFont(int col)
{
    GridFont font = grid_.Font();
    if (auto it = colFont_.find(col); it != colFont_.end())
        font.family = it->second;
    if (col == kColIndex)
        font.color = kGreen;
    // Qt fonts carry no character set: the set is kept for the file and the
    // boxes, the family is what the cells show.
    grid_.SetColFont(col, grid_.AddFont(font));
}

// An empty name, a font that is not in the list from SetScreenFonts or a column outside the grid
// returns false and changes nothing.
bool LngTable::SetColumnFont(const QString& name, int col)
{
    if (name.isEmpty() || !screenFonts_.contains(name) || col < 1 || col > ColCount())
        return false;
    // The name in this row is what carries the font into the file on the next save. While a file
    // is being opened the row does not exist yet, and only the column takes the font.
    if (col >= kFirstLangCol && RowCount() >= kFontRow)
        grid_.SetText(col, ModelRow(kFontRow), name);
    colFont_[col] = name;
    // A new font resets the character set to 204 for the first language column and 1 for the
    // others. A caller that sets both must set the character set last, as OpenLngFile and
    // UpdateHeadings do.
    colCharset_[col] = col == kFirstLangCol ? kRussianCharset : kDefaultCharset;
    ApplyColumnFont(col);
    return true;
}

bool LngTable::SetColumnCharset(const QString& name, int col)
{
    const int value = CharsetValue(name);
    if (name.isEmpty() || value < 0 || col < 1 || col > ColCount())
        return false;
    if (col >= kFirstLangCol && RowCount() >= kCharsetRow)
        grid_.SetText(col, ModelRow(kCharsetRow), name);
    colCharset_[col] = value;
    ApplyColumnFont(col);
    return true;
}

QString LngTable::ColumnFontName(int col) const
{
    auto it = colFont_.find(col);
    return it == colFont_.end() ? QString() : it->second;
}

QString LngTable::ColumnCharset(int col) const
{
    auto it = colCharset_.find(col);
    if (it == colCharset_.end())
        return {};
    for (const CharsetName& c : kCharsets)
        if (c.value == it->second)
            return QLatin1String(c.name);
    return {};
}

// Applies the names found in the font and character set rows to their columns; a name that is
// refused leaves the column as it was.
void LngTable::UpdateHeadings()
{
    GridUpdate batch(grid_);
    for (int c = 1; c <= ColCount(); ++c)
        SetHeading(c);
    for (int c = kFirstLangCol; c <= ColCount(); ++c) {
        SetColumnFont(Text(c, kFontRow), c);
        SetColumnCharset(Text(c, kCharsetRow), c);
    }
}

// ---- Opening ----

void LngTable::LoadIniSection(const IniFile& ini, const QString& section)
{
    // The entry "K~1" with the value "a~b#c" becomes a row with the index "K=1" and the texts
    // "a=b" and "c".
    for (const auto& [key, value] : ini.SectionValues(section)) {
        QStringList fields = SplitLngValue(value);
        for (qsizetype i = 0; i < fields.size(); ++i)
            fields[i] = ShownIniField(section, key, kFirstLangCol + int(i), fields[i]);
        AppendRow(section, ReplaceChar(key, u"~="), fields);
    }
}

// Only a field that the display changes is recorded, so no record means that the shown text is the
// stored one. The key must come in its "~" form, because CollectEntries looks it up that way.
QString LngTable::ShownIniField(const QString& section, const QString& key, int col, const QString& stored)
{
    const QString shown = ReplaceChar(stored, u"~=");
    if (shown != stored)
        iniStored_.insert(IniCellKey(section, key, col), stored);
    return shown;
}

// With "a~b" in the file, an untouched "a=b" goes back as "a~b", while a cell edited to "a=c" is
// stored as "a=c".
QString LngTable::StoredIniField(const QString& section, const QString& key, int col, const QString& shown) const
{
    // A cell as it was read keeps its "~"; any other text is stored as it
    // stands, an "=" as "=" (a value may hold it).
    const auto it = iniStored_.constFind(IniCellKey(section, key, col));
    if (it != iniStored_.cend() && ReplaceChar(*it, u"~=") == shown)
        return *it;
    return shown;
}

// The cell is named by section, key and column and not by row number, so its stored form is still
// found after rows have moved.
QString LngTable::IniCellKey(const QString& section, const QString& key, int col)
{
    return KeyOf(section, key) + QChar(0x1F) + QString::number(col);
}

// Rows for the lines of every block of the section, as they stand: the key
// before the first "=" (the whole line without one), the value after it.
// Blank lines hold nothing and give no row.
void LngTable::LoadTextSection(const QStringList& lines, const QString& section)
{
    const QString wanted = IniFold(section);
    bool inside = false;
    for (const QString& line : lines) {
        // Headers are tested first, so a header line ends or starts a block and does not become a
        // row.
        if (const auto name = HeaderName(line)) {
            inside = IniFold(*name) == wanted;
            continue;
        }
        if (!inside)
            continue;
        const QString t = IniTrim(line);
        if (t.isEmpty())
            continue;
        // The first "=" divides: "a=b=c" gives the key "a" and the value "b=c". A "~" is kept as
        // it stands, unlike in LoadIniSection.
        const qsizetype eq = t.indexOf(u'=');
        const QString key = eq < 0 ? t : IniTrim(QStringView(t).first(eq));
        const QString value = eq < 0 ? QString() : IniTrim(QStringView(t).sliced(eq + 1));
        AppendRow(section, key, SplitLngValue(value));
    }
}

// A missing or damaged file returns before the grid is touched, so the table shown so far stays.
LngTable::OpenResult LngTable::OpenLngFile(const QString& file)
{
    OpenResult result;
    if (!FileExists(file))
        return result;
    IniFile ini(file);
    if (const QString why = LngFileDamage(ini); !why.isEmpty()) {
        result.status = OpenStatus::Failed;
        result.error = why;
        return result;
    }
    // The keys the editor relies on are added to the file when missing.
    bool added = false;
    for (const auto& [section, key] : {std::pair{kTranslate, QStringLiteral("Languages")},
                                       std::pair{kFonts, QStringLiteral("Font")},
                                       std::pair{kFonts, QStringLiteral("CharSet")}}) {
        if (!ini.ValueExists(section, key)) {
            ini.WriteString(section, key, QString());
            added = true;
        }
    }
    // A failed save is only a warning: the added keys are already in `ini`, so their rows appear
    // in any case.
    if (added && !ini.Save())
        result.warning = ini.ErrorString();

    GridUpdate batch(grid_);
    currentFile_.clear();
    // The columns start afresh, but keep the widths the operator gave them.
    std::vector<int> widths;
    for (int c = 1; c <= ColCount(); ++c)
        widths.push_back(grid_.Col(c).size);
    InitLayout(kDesignCols);
    // The file's fonts and character sets go to columns 1, 2, ... by field
    // number before the rows come; the language columns take theirs from
    // rows 2 and 3 once loaded (UpdateHeadings).
    const QStringList fonts = SplitLngValue(ini.ReadString(kFonts, QStringLiteral("Font"), QString()));
    const QStringList charsets = SplitLngValue(ini.ReadString(kFonts, QStringLiteral("CharSet"), QString()));
    for (int c = 1; c <= ColCount(); ++c) {
        if (c <= fonts.size())
            SetColumnFont(fonts[c - 1], c);
        if (c <= charsets.size())
            SetColumnCharset(charsets[c - 1], c);
    }
    sections_ = ini.Sections();
    iniStored_.clear();
    // These two sections come first wherever they stand in the file. With Languages alone in
    // Translate, and Font and CharSet leading Fonts, they fill rows 1, 2 and 3, which is where the
    // column fonts and character sets are looked up.
    LoadIniSection(ini, kTranslate);
    LoadIniSection(ini, kFonts);
    const QStringList lines = ini.Lines();
    for (const QString& s : sections_)
        if (!IsIniSection(s))
            LoadTextSection(lines, s);

    // The keys come from the INI reader and not from the rows, so that MergeNewKeys later compares
    // like with like. The keys added above are included.
    baseline_.clear();
    for (const QString& s : ini.Sections())
        for (const QString& k : ini.Keys(s))
            baseline_.insert(KeyOf(s, k));
    baselineFile_ = file;
    modified_ = false;
    currentFile_ = file;
    UpdateHeadings();
    // InitLayout has reset the widths. Columns beyond the old count keep the default.
    for (int c = 1; c <= std::min(ColCount(), int(widths.size())); ++c)
        if (widths[c - 1] >= 0)
            grid_.SetColWidth(c, widths[c - 1]);
    grid_.SetCurrent(kColIndex, ModelRow(1));
    result.status = OpenStatus::Opened;
    return result;
}

// ---- Saving ----

// Keys of the file on disk that were not there when it was read or written
// last, and that no row holds, become rows: another program added them.
int LngTable::MergeNewKeys(const IniFile& disk)
{
    QSet<QString> rows;
    for (int r = 1; r <= RowCount(); ++r)
        rows.insert(KeyOf(Text(kColSection, r), ReplaceChar(Text(kColIndex, r), u"=~")));
    int merged = 0;
    GridUpdate batch(grid_);
    for (const QString& s : disk.Sections()) {
        const bool ini = IsIniSection(s);
        for (const auto& [key, value] : disk.SectionValues(s)) {
            const QString k = KeyOf(s, key);
            // A key in baseline_ without a row was removed in the table and must not come back. A
            // key that has a row keeps the operator's texts, and a repeated pass from Save adds
            // nothing twice.
            if (baseline_.contains(k) || rows.contains(k))
                continue;
            rows.insert(k);
            QStringList fields = SplitLngValue(value);
            if (ini)
                for (qsizetype i = 0; i < fields.size(); ++i)
                    fields[i] = ShownIniField(s, key, kFirstLangCol + int(i), fields[i]);
            // After the last row of its section, or at the end.
            int at = RowCount() + 1;
            // Searching upwards finds the section's last row: if it fills rows 4 to 7 of 10, the
            // new row becomes 8 and the old row 8 moves to 9. Without a match it becomes row 11.
            for (int r = RowCount(); r >= 1; --r)
                if (IniFold(Text(kColSection, r)) == IniFold(s)) {
                    at = r + 1;
                    break;
                }
            EnsureCols(kFirstLangCol - 1 + int(fields.size()));
            InsertRow(at);
            const int mr = ModelRow(at);
            grid_.SetText(kColSection, mr, s);
            grid_.SetText(kColIndex, mr, ini ? ReplaceChar(key, u"~=") : key);
            for (qsizetype i = 0; i < fields.size(); ++i)
                grid_.SetText(kFirstLangCol + int(i), mr, fields[i]);
            ++merged;
        }
    }
    // InsertRow leaves the new row without a number and the rows below with their old ones.
    if (merged)
        Renumber(1);
    return merged;
}

// Leaves the table unchanged. The first row that cannot be stored ends the work with a message;
// `out` is then incomplete and must not be written.
LngResult LngTable::CollectEntries(std::vector<Entry>& out, bool utf8) const
{
    out.clear();
    QHash<QString, size_t> seen;
    for (int r = 1; r <= RowCount(); ++r) {
        Entry e;
        e.row = r;
        e.section = IniTrim(Text(kColSection, r));
        // An INI key cannot hold "=": it is stored as "~", as controller
        // texts are.
        e.key = IniTrim(ReplaceChar(Text(kColIndex, r), u"=~"));
        // The INI sections show a stored "~" as "=" (as the key column
        // does): a cell as it was read is stored back with its "~", so the
        // file keeps its texts; an "=" of the value stays "=".
        const bool iniRow = IsIniSection(e.section);
        QStringList cells;
        for (int c = kFirstLangCol; c <= ColCount(); ++c)
            cells << (iniRow ? StoredIniField(e.section, e.key, c, Text(c, r)) : Text(c, r));
        e.value = JoinLngValue(cells);
        if (IniTrim(e.value) != e.value) {
            // Values are stored trimmed. A blank that ends the last field
            // survives when the empty field read after it is kept ("a#b #");
            // any other blank at either end would be lost.
            const bool emptyAfter = !cells.isEmpty() && cells.back().isEmpty();
            // A leading blank is still refused, because " a#" trims to "a#" and so differs.
            if (emptyAfter && IniTrim(e.value + u'#') == e.value + u'#')
                e.value += u'#';
            else
                return LngResult::Fail(
                    QStringLiteral("Row %1 cannot be stored in a language file: a value may not "
                                   "begin or end with a blank or a line break.")
                        .arg(r));
        }
        // A row with nothing but a section is dropped, while a key without a section or texts
        // without a key stop the save, since skipping them would lose what was typed.
        if (e.key.isEmpty() || e.section.isEmpty()) {
            // A row without key and value holds nothing to store.
            if (e.key.isEmpty() && e.value.isEmpty())
                continue;
            return LngResult::Fail(QStringLiteral("Row %1 has no %2: its texts cannot be saved.")
                                       .arg(r)
                                       .arg(e.section.isEmpty() ? QStringLiteral("section")
                                                                : QStringLiteral("key")));
        }
        // A CR inside a value is kept as it was read (the file's lines end
        // at LF only).
        if (e.key.startsWith(u'[') || HasLineBreakOrNul(e.key) || HasLineBreakOrNul(e.section) ||
            e.value.contains(u'\n') || e.value.contains(QChar(0)))
            return LngResult::Fail(
                QStringLiteral("Row %1 cannot be stored in a language file: a key may not "
                               "start with \"[\" and no text may hold a line break.")
                    .arg(r));
        // The check covers the shown texts from the section column on; the running number is not
        // stored.
        if (!utf8) {
            for (int c = kColSection; c <= ColCount(); ++c)
                if (!FitsCp1251(Text(c, r)))
                    return LngResult::Fail(
                        QStringLiteral("Row %1, column %2 holds characters that code page "
                                       "1251 cannot store.")
                            .arg(r)
                            .arg(c));
        }
        const QString k = KeyOf(e.section, e.key);
        // `seen` holds positions and not pointers, because `out` may reallocate as it grows. The
        // entry keeps the place of the first row: with "Ja" in row 5 and "Oui" in row 9 under one
        // key, the entry of row 5 holds "Oui".
        if (auto it = seen.constFind(k); it != seen.cend()) {
            // The same key again: the later row wins, unless it is empty.
            Entry& first = out[*it];
            if (!e.value.isEmpty() || first.value.isEmpty())
                first.value = e.value;
            continue;
        }
        seen.insert(k, out.size());
        out.push_back(std::move(e));
    }
    return {};
}

// Emptying the sections first keeps a key that was removed in the table from living on in the
// file. The disk is not touched until all entries are accepted.
LngResult LngTable::WriteEntries(const QString& file, IniFile& out,
                                 const std::vector<Entry>& entries, const Progress& progress)
{
    out.SetKeepLoneCr(true);
    for (const QString& s : out.Sections())
        out.EraseSection(s);
    for (const Entry& e : entries) {
        // Progress receives the table row and not a count, so it can jump over rows that were
        // skipped or joined to an earlier one.
        if (progress)
            progress(e.row);
        if (!out.WriteString(e.section, e.key, e.value))
            return LngResult::Fail(QStringLiteral("Row %1: %2").arg(e.row).arg(out.ErrorString()));
    }
    // The backup (x.lng goes to x.bak) must come before Save replaces the file; if it fails, the
    // save stops there.
    if (const LngResult kept = KeepPreviousVersion(file, ChangeFileExt(file, QStringLiteral(".bak")));
        !kept)
        return kept;
    if (!out.Save())
        return LngResult::Fail(out.ErrorString());
    return {};
}

// Rows merged from the disk stay in the table even when a later step fails; baseline_ and
// modified_ change only after a successful write.
LngResult LngTable::Save(const Progress& progress)
{
    if (currentFile_.isEmpty())
        return LngResult::Fail(QStringLiteral("No file name to save to."));
    const QString file = currentFile_;
    std::vector<Entry> entries;
    std::optional<IniFile> disk;
    // When the file changes while it is merged (the other program wrote
    // meanwhile), it is read and merged again.
    for (int attempt = 1;; ++attempt) {
        // The stamp is taken before the read, because a write between a read and a later stamp
        // would go unnoticed.
        const FileStamp before = StampOf(file);
        disk.emplace(file);
        if (disk->Existed()) {
            if (const QString why = LngFileDamage(*disk); !why.isEmpty())
                return LngResult::Fail(why + QStringLiteral("\nIt was not overwritten; save the "
                                                            "table under another name."));
            // baseline_ describes one file, so keys are merged from that file alone. Under another
            // name the sections of an existing file are replaced.
            if (SamePath(file, baselineFile_))
                MergeNewKeys(*disk);
        }
        if (LngResult r = CollectEntries(entries, FileStartsWithUtf8Bom(file)); !r)
            return r;
        // The third pass goes on even if the file has changed again, so a program that keeps
        // writing cannot hold up the save for ever.
        if (attempt >= kMergeAttempts || StampOf(file) == before)
            break;
    }
    if (LngResult r = WriteEntries(file, *disk, entries, progress); !r)
        return r;
    // From here on, a key in the file that is not among those just written counts as added by
    // another program.
    baseline_.clear();
    for (const Entry& e : entries)
        baseline_.insert(KeyOf(e.section, e.key));
    baselineFile_ = file;
    modified_ = false;
    return {};
}

// The name must be set first: Save compares it with baselineFile_ to decide whether the keys on
// disk are merged or replaced.
LngResult LngTable::SaveAs(const QString& file, const Progress& progress)
{
    currentFile_ = file;
    return Save(progress);
}

// Writes a different shape of file: a single Messages section with the first language as key and
// the others as value. A row with "A=1", "B" and "C" becomes the key "A~1" with the value "B#C".
// Rows without a text in the first language are left out.
LngResult LngTable::SaveAs857(const QString& file)
{
    IniFile out(file);
    if (!out.ReadError().isEmpty())
        return LngResult::Fail(out.ReadError());
    const bool utf8 = FileStartsWithUtf8Bom(file);
    std::vector<Entry> entries;
    QHash<QString, size_t> seen;
    for (int r = 1; r <= RowCount(); ++r) {
        const QString native = Text(kFirstLangCol, r);
        if (native.isEmpty())
            continue;
        QStringList cells;
        for (int c = kFirstLangCol + 1; c <= ColCount(); ++c)
            cells << ReplaceChar(Text(c, r), u"=~");
        Entry e;
        e.row = r;
        e.section = kMessages;
        e.key = IniTrim(ReplaceChar(native, u"=~"));
        e.value = JoinLngValue(cells);
        if (e.key.isEmpty())
            continue; // blanks only: no key to store
        if (e.key.startsWith(u'[') || HasLineBreakOrNul(e.key) || HasLineBreakOrNul(e.value))
            return LngResult::Fail(
                QStringLiteral("Row %1 cannot be stored in a language file: a key may not "
                               "start with \"[\" and no text may hold a line break.")
                    .arg(r));
        if (!utf8 && (!FitsCp1251(e.key) || !FitsCp1251(e.value)))
            return LngResult::Fail(
                QStringLiteral("Row %1 holds characters that code page 1251 cannot store.").arg(r));
        const QString k = KeyOf(e.section, e.key);
        // Unlike in CollectEntries the longer value wins, and at equal length the later row: after
        // "Ja" comes "Oui" with 3 against 2 and replaces it, while a later "No" does not.
        if (auto it = seen.constFind(k); it != seen.cend()) {
            Entry& old = entries[*it];
            if (e.value.size() >= old.value.size())
                old.value = e.value;
            continue;
        }
        seen.insert(k, entries.size());
        entries.push_back(std::move(e));
    }
    // Trimming waits until here because the lengths above are compared with their blanks.
    for (Entry& e : entries)
        e.value = IniTrim(e.value);
    if (LngResult r = WriteEntries(file, out, entries, {}); !r)
        return r;
    // The exported file becomes the current one and its keys the baseline, so a later Save does
    // not take them for another program's additions.
    currentFile_ = file;
    baseline_.clear();
    for (const Entry& e : entries)
        baseline_.insert(KeyOf(e.section, e.key));
    baselineFile_ = file;
    modified_ = false;
    return {};
}

// ---- Snapshot ----

GridFileError LngTable::SaveSnapshot(const QString& path) const
{
    return SaveGridFile(grid_, path);
}

// The snapshot is read into a separate grid, so a failed load or an unsuitable grid leaves the
// table as it was.
GridFileError LngTable::LoadSnapshot(const QString& path)
{
    GridModel fresh;
    GridFileError e = LoadGridFile(fresh, path);
    if (!e.ok())
        return e;
    if (fresh.ColCount() < kColIndex || fresh.RowCount() < 1 || fresh.FixedRows() != 1)
        return {0, QStringLiteral("%1 holds no table of this editor").arg(path)};
    CopyGridContent(fresh, grid_);
    if (RowCount() >= 1)
        MarkFirstRow();
    colFont_.clear();
    colCharset_.clear();
    // Both maps are rebuilt from the grid: the family from the column's font, the character set
    // from the name in its row.
    for (int c = 1; c <= ColCount(); ++c) {
        const int f = grid_.Col(c).font;
        if (f >= 0 && !grid_.FontAt(f).family.isEmpty())
            colFont_[c] = grid_.FontAt(f).family;
        if (c >= kFirstLangCol)
            if (const int cs = CharsetValue(Text(c, kCharsetRow)); cs >= 0)
                colCharset_[c] = cs;
    }
    // A snapshot belongs to no language file: Save fails until SaveAs gives a name, and with no
    // baseline file nothing on disk is merged.
    currentFile_.clear();
    baseline_.clear();
    baselineFile_.clear();
    iniStored_.clear();
    modified_ = false;
    return {};
}

// ---- Editing ----

LngResult LngTable::AddFile(const QString& path)
{
    // Without a path nothing is merged, but the headings are still refreshed and the table counts
    // as modified.
    if (!path.isEmpty()) {
        IniFile src(path);
        if (!src.ReadError().isEmpty())
            return LngResult::Fail(src.ReadError());
        if (!src.Existed())
            return LngResult::Fail(QStringLiteral("%1 does not exist").arg(path));
        GridUpdate batch(grid_);
        sections_ = src.Sections();
        // MergeSection fills empty cells only, so the first section that offers a text for a cell
        // wins.
        for (const QString& s : sections_)
            MergeSection(src, s);
    }
    modified_ = true;
    UpdateHeadings();
    return {};
}

void LngTable::MergeSection(const IniFile& source, const QString& section)
{
    // Rows are found by their index text alone, whatever their section, and several may share it.
    // The map stays right during the loop because only language cells are written.
    QHash<QString, QList<int>> rowsByKey;
    for (int r = 1; r <= RowCount(); ++r)
        rowsByKey[Text(kColIndex, r)].append(r);
    GridUpdate batch(grid_);
    for (const auto& [key, value] : source.SectionValues(section)) {
        if (value.isEmpty())
            continue;
        const auto it = rowsByKey.constFind(ReplaceChar(key, u"~="));
        if (it == rowsByKey.cend())
            continue;
        for (const int r : *it)
            for (int b = kFirstLangCol; b <= ColCount(); ++b) {
                if (!Text(b, r).isEmpty())
                    continue;
                // `found` tells a missing field from an empty one, so columns beyond the value's
                // last field are not touched. Column 5 takes field 2.
                bool found = false;
                const QString field = LngField(value, b - 3, &found);
                if (found)
                    grid_.SetText(b, ModelRow(r), ReplaceChar(field, u"~="));
            }
    }
}

LngResult LngTable::FileJoin(const QString& path)
{
    IniFile src(path);
    if (!src.ReadError().isEmpty())
        return LngResult::Fail(src.ReadError());
    if (!src.Existed())
        return LngResult::Fail(QStringLiteral("%1 does not exist").arg(path));
    GridUpdate batch(grid_);
    for (const QString& s : src.Sections()) {
        QHash<QString, QString> values;
        for (const auto& [key, value] : src.SectionValues(s))
            values.insert(IniFold(key), value);
        for (int r = 1; r <= RowCount(); ++r) {
            // A key that is not in the section and a key with an empty value look alike here; both
            // leave the row as it is.
            const QString v = values.value(IniFold(Text(kColIndex, r)));
            if (v.isEmpty())
                continue;
            for (int b = kFirstLangCol; b <= ColCount(); ++b) {
                if (!Text(b, r).isEmpty())
                    continue;
                bool found = false;
                const QString field = LngField(v, b - 3, &found);
                if (found)
                    grid_.SetText(b, ModelRow(r), field);
            }
        }
    }
    modified_ = true;
    return {};
}

// Empty cells give empty lines, so that line n belongs to row n when LoadColumn reads the file.
// One text that does not fit stops the work before anything is written.
LngResult LngTable::SaveColumn(int col, const QString& path) const
{
    QStringList lines;
    for (int r = 1; r <= RowCount(); ++r) {
        const QString& t = Text(col, r);
        if (!FitsCp1251(t))
            return LngResult::Fail(
                QStringLiteral("Row %1 holds characters that code page 1251 cannot store.").arg(r));
        lines << t;
    }
    return WriteTextLines(path, lines);
}

// Overwrites from row 1 down, with empty lines too. With 3 lines the rows from 4 on keep their
// texts; lines beyond the last row are dropped.
LngResult LngTable::LoadColumn(int col, const QString& path)
{
    QStringList lines;
    if (LngResult r = ReadTextLines(path, lines); !r)
        return r;
    GridUpdate batch(grid_);
    const int n = std::min(int(lines.size()), RowCount());
    for (int i = 0; i < n; ++i)
        grid_.SetText(col, ModelRow(i + 1), lines[i]);
    modified_ = true;
    return {};
}

// Fills gaps only: a cell with text keeps it and its line is passed over, so lines and rows stay
// aligned.
LngResult LngTable::AddColumnFromFile(int col, const QString& path)
{
    QStringList lines;
    if (LngResult r = ReadTextLines(path, lines); !r)
        return r;
    GridUpdate batch(grid_);
    const int n = std::min(int(lines.size()), RowCount());
    for (int i = 0; i < n; ++i)
        if (Text(col, i + 1).isEmpty())
            grid_.SetText(col, ModelRow(i + 1), ReplaceChar(lines[i], u"~="));
    modified_ = true;
    return {};
}

void LngTable::NewColumn()
{
    EnsureCols(ColCount() + 1);
    modified_ = true;
}

void LngTable::ClearColumn(int col)
{
    GridUpdate batch(grid_);
    for (int r = 1; r <= RowCount(); ++r)
        grid_.SetText(col, ModelRow(r), QString());
    modified_ = true;
}

// Copying runs downwards, the reverse of InsertRow, so that each row is read before it is
// overwritten; the spare last row is then cut off. A row outside the table is ignored.
void LngTable::RemoveRow(int row)
{
    if (row < 1 || row > RowCount())
        return;
    GridUpdate batch(grid_);
    for (int r = row; r < RowCount(); ++r)
        for (int c = 1; c <= ColCount(); ++c)
            grid_.SetCell(c, ModelRow(r), grid_.Cell(c, ModelRow(r + 1)));
    grid_.SetRowCount(grid_.RowCount() - 1);
    Renumber(row);
    modified_ = true;
}

// The range is cut to the table, and a top below the bottom gives an empty text.
QString LngTable::CopyBlock(int top, int bottom, int left) const
{
    QStringList lines;
    for (int r = std::max(1, top); r <= std::min(bottom, RowCount()); ++r)
        lines << Text(left, r);
    return lines.join(u'\n');
}

QString LngTable::CutBlock(int top, int bottom, int left)
{
    const QString text = CopyBlock(top, bottom, left);
    GridUpdate batch(grid_);
    for (int r = std::max(1, top); r <= std::min(bottom, RowCount()); ++r)
        grid_.SetText(left, ModelRow(r), QString());
    modified_ = true;
    return text;
}

void LngTable::PasteBlock(int top, int left, const QString& text)
{
    modified_ = true;
    QStringList lines = text.split(u'\n');
    // A final line break ends the last line; it starts no empty one.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    GridUpdate batch(grid_);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int r = top + int(i);
        // Pasting adds no rows, so lines beyond the last one are dropped.
        if (r < 1 || r > RowCount())
            break;
        QString line = lines[i];
        // Windows text ends its lines with CR LF, and the split at LF leaves the CR behind.
        if (line.endsWith(u'\r'))
            line.chop(1);
        grid_.SetText(left, ModelRow(r), line);
    }
}

std::optional<LngTable::Hit> LngTable::FindText(const QString& text, int firstCol, int lastCol,
                                                int startRow) const
{
    // A start row above 1 is itself passed over, so a repeated search moves on: 5 begins at row 6,
    // while 1 or less begins at row 1. A column is searched downwards before the next one, each
    // from this same row.
    const int from = startRow <= 1 ? 1 : startRow + 1;
    for (int c = std::max(1, firstCol); c <= std::min(lastCol, ColCount()); ++c)
        for (int r = from; r <= RowCount(); ++r)
            if (Text(c, r).contains(text, Qt::CaseSensitive))
                return Hit{c, r};
    return std::nullopt;
}

} // namespace vz
