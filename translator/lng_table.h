#pragma once
// The table of the language-file editor, without any window.
//
// A language file (".lng", INI in code page 1251) is shown as one table: one
// row per key of any section, one column per language. Columns: 1 "N" (row
// number), 2 "Section", 3 "Index" (the key), 4 and on one language each
// (field 1, 2, ... of the "#"-joined value). The rows of [Translate] come
// first, then those of [Fonts], then every other section in file order. In
// a standard file row 1 is [Translate] Languages (the language names), row
// 2 [Fonts] Font and row 3 [Fonts] CharSet: a language column keeps its
// font name in row 2 and its character-set name in row 3.
//
// [Translate] and [Fonts] are read as INI keys, showing a stored "~" as "=";
// every other section is read line by line as it stands, so "~" stays "~".
//
// Saving writes the rows back through a temporary file, keeping the old
// version as the ".bak" file. Vizirad adds the texts it misses to the same
// file while the editor has it open: before writing, the file is read
// again and keys that appeared since it was opened (or last saved) become
// rows too, so the other program's additions are never lost. Keys the
// operator removed stay removed.
//
// The table lives in a GridModel whose row 1 is the heading row: table row
// r is model row r + 1 (ModelRow/TableRow). Columns are the same in both.
#include "platform/grid/grid_file.h"
#include "platform/grid/grid_model.h"
#include "translator/text_files.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vz {

class IniFile;

// Why a language file cannot be used safely ("" when it can): it cannot be
// read, or it holds what a text file does not (NUL characters, broken
// UTF-8), a "[" line without "]" (which would end a section early) or a
// line without a key. Lines without "=", repeated keys and sections are
// accepted: the table shows them.
QString LngFileDamage(const IniFile& ini);

class LngTable {
public:
    static constexpr int kColN = 1;
    static constexpr int kColSection = 2;
    static constexpr int kColIndex = 3;
    static constexpr int kFirstLangCol = 4;
    static constexpr int kDesignCols = 6;       // columns before a file adds any
    static constexpr int kNamesRow = 1;         // language names
    static constexpr int kFontRow = 2;          // font name of each language column
    static constexpr int kCharsetRow = 3;       // character-set name of each
    static constexpr int kDefaultLangWidth = 180;

    LngTable();
    ~LngTable();
    LngTable(const LngTable&) = delete;
    LngTable& operator=(const LngTable&) = delete;

    GridModel& Grid() { return grid_; }
    const GridModel& Grid() const { return grid_; }
    static int ModelRow(int row) { return row + 1; }
    static int TableRow(int modelRow) { return modelRow - 1; }

    int RowCount() const { return grid_.RowCount() - 1; }
    int ColCount() const { return grid_.ColCount(); }
    QString Text(int col, int row) const { return grid_.Text(col, ModelRow(row)); }
    // An edit: sets Modified.
    void SetText(int col, int row, const QString& text);

    // ---- Editor state ----
    const QString& CurrentFile() const { return currentFile_; }
    void SetCurrentFile(const QString& file) { currentFile_ = file; }
    bool Modified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    // The section names shown in the section list.
    const QStringList& Sections() const { return sections_; }

    // ---- Fonts and character sets of the columns ----
    // The font names a column may take (the screen's fonts).
    void SetScreenFonts(const QStringList& fonts);
    const QStringList& ScreenFonts() const { return screenFonts_; }
    // The system's character-set names ("ANSI_CHARSET", "RUSSIAN_CHARSET", ...)
    // and their numbers.
    static const QStringList& CharsetNames();
    static int CharsetValue(const QString& name); // -1 when unknown
    // Only for a name that is one of ScreenFonts(): a language column keeps it
    // in row 2; every cell of the column shows in that font, with the
    // character set RUSSIAN_CHARSET in column 4 and DEFAULT_CHARSET elsewhere.
    bool SetColumnFont(const QString& name, int col);
    // Only for one of CharsetNames(): a language column keeps it in row 3.
    bool SetColumnCharset(const QString& name, int col);
    QString ColumnFontName(int col) const;   // "" when the column has none of its own
    QString ColumnCharset(int col) const;    // the name; "" when unset

    // ---- Opening and saving ----
    enum class OpenStatus { Opened, Missing, Failed };
    struct OpenResult {
        OpenStatus status = OpenStatus::Missing;
        QString error;   // Failed: why; the table is as it was
        QString warning; // Opened, but adding the missing keys to the file failed
    };
    // Loads the file into the table. A missing file changes nothing; a
    // damaged one (LngFileDamage) gives an error and changes nothing. When
    // [Translate] Languages, [Fonts] Font or [Fonts] CharSet is missing it is
    // written into the file with an empty value first.
    OpenResult OpenLngFile(const QString& file);
    // Headings of all columns; the font and character set of every language
    // column from its rows 2 and 3.
    void UpdateHeadings();

    // Reports the row being written.
    using Progress = std::function<void(int row)>;
    // Writes every row to CurrentFile (which must be set), keeping the old
    // file as ".bak". Sections follow the order of their first rows, keys the
    // row order; a key met again takes the later row's value unless that is
    // empty. Nothing is written, with an error naming the row, when a row
    // cannot be stored (no section or key for its texts, a key starting with
    // "[", a line break, a character code page 1251 lacks); nor when the file
    // on disk became damaged.
    LngResult Save(const Progress& progress = {});
    // CurrentFile := file, then Save.
    LngResult SaveAs(const QString& file, const Progress& progress = {});
    // Exports the single section [Messages]: for each row with a language-1
    // text, key = that text and value = languages 2, 3, ... joined as in a
    // save, "=" stored as "~" in both. Of rows with the same key the longest
    // value wins, of equal lengths the later row. CurrentFile := file.
    LngResult SaveAs857(const QString& file);

    // The whole table as the grid file format keeps it.
    GridFileError SaveSnapshot(const QString& path) const;
    // Loads a snapshot; the table has no current file afterwards. A damaged
    // snapshot (or one that is no table of this editor) changes nothing.
    GridFileError LoadSnapshot(const QString& path);

    // ---- Editing ----
    // "Add...": the section list takes the file's sections, and each is
    // merged (MergeSection). An empty path (the dialog was cancelled)
    // merges nothing. Either way: Modified and the headings set again.
    LngResult AddFile(const QString& path);
    // For each key of the section with a value: every row with that key
    // (shown with "=" for "~", whatever its section) takes field b - 3 of the
    // value, "~" shown as "=", into each empty language cell b that has it.
    void MergeSection(const IniFile& source, const QString& section);
    // "FileJoin": for each section of the file and each row, the value of the
    // row's key in that section fills the row's empty language cells, as
    // stored ("~" stays).
    LngResult FileJoin(const QString& path);
    // One line per row: the text of the column (code page 1251, CR LF).
    LngResult SaveColumn(int col, const QString& path) const;
    // The file's lines into the column from row 1 down, until the file or the
    // rows end.
    LngResult LoadColumn(int col, const QString& path);
    // As LoadColumn, but a line fills only an empty cell ("~" shown as "=");
    // line n still belongs to row n.
    LngResult AddColumnFromFile(int col, const QString& path);
    void NewColumn();
    void ClearColumn(int col);
    void RemoveRow(int row);
    // The texts of column `left` from row top to bottom, one per line.
    QString CopyBlock(int top, int bottom, int left) const;
    // CopyBlock, then those cells become empty.
    QString CutBlock(int top, int bottom, int left);
    // Line i of the text goes into column `left`, row top + i. Lines beyond
    // the last row are dropped.
    void PasteBlock(int top, int left, const QString& text);

    struct Hit {
        int col = 0;
        int row = 0;
    };
    // The first cell that contains the text (case-sensitive), column by
    // column from firstCol to lastCol; in each, the rows after startRow (from
    // row 1 when startRow is 1 or less) to the last.
    std::optional<Hit> FindText(const QString& text, int firstCol, int lastCol,
                                int startRow) const;

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
        int row = 0;
    };
    void InitLayout(int cols);
    void EnsureCols(int cols);
    void SetHeading(int col);
    void MarkFirstRow();
    int AppendRow(const QString& section, const QString& key, const QStringList& fields);
    void InsertRow(int before);
    void Renumber(int fromRow);
    void LoadIniSection(const IniFile& ini, const QString& section);
    void LoadTextSection(const QStringList& lines, const QString& section);
    int MergeNewKeys(const IniFile& disk);
    LngResult CollectEntries(std::vector<Entry>& out, bool utf8) const;
    LngResult WriteEntries(const QString& file, IniFile& out, const std::vector<Entry>& entries,
                           const Progress& progress);
    void ApplyColumnFont(int col);
    static QString KeyOf(const QString& section, const QString& key);
    // A field of an INI section as shown ("~" as "="), remembered when the
    // two differ; and the text to store for a cell as it stands now.
    QString ShownIniField(const QString& section, const QString& key, int col, const QString& stored);
    QString StoredIniField(const QString& section, const QString& key, int col, const QString& shown) const;
    static QString IniCellKey(const QString& section, const QString& key, int col);

    GridModel grid_;
    QString currentFile_;
    bool modified_ = false;
    QStringList sections_;
    QStringList screenFonts_;
    std::map<int, QString> colFont_;   // font name of a column
    std::map<int, int> colCharset_;    // character set of a column
    // The keys (IniFold of section and key) the file held when it was last
    // read or written by this table, and which file that was.
    QSet<QString> baseline_;
    QString baselineFile_;
    // The stored text of each [Translate]/[Fonts] cell read with a "~" (by
    // IniCellKey of its section, stored key and column).
    QHash<QString, QString> iniStored_;
};

} // namespace vz
