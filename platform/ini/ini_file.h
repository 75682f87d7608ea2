#pragma once
// INI files with the behaviour of the Windows private-profile functions.
//
// - Sections and keys are found without regard to case; their order in the
//   file is kept, and so are lines the reader does not understand.
// - Keys and values are trimmed; a value wrapped in a pair of double (or
//   single) quotes is read without them.
// - On disk: code page 1251 and CR LF. A file that starts with a UTF-8 byte
//   order mark is read and written back as UTF-8.
// - A missing file reads as an empty one. A malformed one reads what it
//   can: a duplicate key yields to its first occurrence, a "[" line without
//   "]" and a line without "=" are kept as text but hold no key.
// - Changes stay in memory until Save()/UpdateFile(), which writes a
//   temporary file in the same folder and renames it over the old one.
#include "platform/text/format.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vz {

// Blanks that the profile functions strip from the ends of keys and values:
// space, tab, CR, LF, vertical tab, form feed and the DOS end-of-file mark.
bool IsIniBlank(QChar c);
// The text without those blanks at its ends.
QStringView IniTrimmed(QStringView text);

// Something the reader met that a well-formed file does not hold.
struct IniIssue {
    int line = 0;   // 1-based line number in the file
    QString text;   // what was wrong with it
};

class IniFile {
public:
    // Reads `fileName`. A missing file gives an empty INI file that Save()
    // creates.
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& FileName() const;

    // State of the last read (constructor or Reload).
    bool Existed() const;             // the file was there
    bool Damaged() const;             // a read error or at least one issue
    QString ReadError() const;        // why an existing file could not be read; "" when it could
    const std::vector<IniIssue>& Issues() const;

    bool Modified() const;            // changes not saved yet

    // Reading. A missing key gives the default; a key with an empty value
    // gives "" (not the default).
    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    // The leading whole number of the value ("12 s" gives 12); the default
    // when the key is missing or the value does not start with a number.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // ReadInteger(...) != 0.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // The whole value as a number, read strictly (StrToFloat) with the
    // settings' decimal separator or, failing that, with the other of "."
    // and ",": a file written under another language's settings still
    // reads. The default when the key is missing or the text is no number.
    double ReadFloat(const QString& section, const QString& key, double def,
                     const FormatSettings& settings = CurrentFormatSettings()) const;

    // Writing (in memory). False, with ErrorString() set, when the text
    // cannot be stored in an INI file: an empty section or key, a key with
    // "=" or starting with "[" (it would read back as a section header), or a
    // line break or NUL anywhere. Values are stored trimmed, as they read back.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);   // "1" or "0"
    // FloatToStr with the settings: 15 significant digits, "1E20".
    bool WriteFloat(const QString& section, const QString& key, double value,
                    const FormatSettings& settings = CurrentFormatSettings());

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;                     // in file order, each once
    QStringList Keys(const QString& section) const;   // in file order, each once; no ";" comments
    // The keys of Keys() with the values ReadString gives for them.
    std::vector<std::pair<QString, QString>> SectionValues(const QString& section) const;
    void EraseSection(const QString& section);        // every block of that name
    void DeleteKey(const QString& section, const QString& key);  // every occurrence

    // The file's lines as Save() would write them (without CR LF). Lines not
    // changed since reading are as they were, blank ones included.
    QStringList Lines() const;

    // Reads the file again; unsaved changes are dropped. False on a read error.
    bool Reload();

    // Writes the file through a temporary file and a rename. False, with
    // ErrorString() set, when that fails (the old file stays as it was) or
    // when the file existed but could not be read (it is not overwritten).
    bool Save();
    bool UpdateFile() { return Save(); }
    // A file that holds a secret (a password in the clear) is written
    // readable and writable by its owner only (0600), whatever mode it had.
    void SetOwnerOnly(bool ownerOnly);
    // Values may hold a CR inside them (not LF, not NUL): a file read with
    // one is written back as it was. Off by default: other readers may take
    // a lone CR for a line break.
    void SetKeepLoneCr(bool keep);
    QString ErrorString() const;      // the last write or save error

    // One value from a file, as the profile functions read it.
    static QString ReadValue(const QString& fileName, const QString& section,
                             const QString& key, const QString& def = {});
    // One value into a file: the file is read afresh, so changes made by
    // another program meanwhile are kept, then saved as Save() does.
    static bool WriteValue(const QString& fileName, const QString& section,
                           const QString& key, const QString& value,
                           QString* error = nullptr);

    // The ReadInteger rule, for callers that hold a text already: blanks,
    // a sign and the digits that follow; clamped to the int range.
    static std::optional<int> ParseLeadingInteger(const QString& text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vz
