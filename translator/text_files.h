#pragma once
// File helpers of the language-file editor: results, previous versions and
// plain text files in code page 1251.
#include <QString>
#include <QStringList>

namespace vz {

// Outcome of a file operation: ok, or an error text for the operator.
struct LngResult {
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    static LngResult Fail(const QString& text) { return {text}; }
};

// Whether the file starts with a UTF-8 byte order mark (the INI layer then
// reads and writes it as UTF-8).
bool FileStartsWithUtf8Bom(const QString& path);

// Keeps the present version of `file` as `backup` before the file is
// rewritten: an older backup is replaced. Nothing to do when the file does
// not exist. The file itself stays in place, so a reader never finds it
// missing; the caller then replaces it through a temporary file.
LngResult KeepPreviousVersion(const QString& file, const QString& backup);

// The lines of a text file: code page 1251, or UTF-8 after a byte order
// mark; CR LF or LF; a final line break starts no empty line. A file that
// cannot be read or holds NUL bytes (no text file) gives an error.
LngResult ReadTextLines(const QString& path, QStringList& lines);

// Writes the lines in code page 1251, each ended by CR LF, through a
// temporary file. Characters the code page lacks give an error and nothing
// is written, unless utf8WhenNeeded: the file is then written as UTF-8
// after a byte order mark, which ReadTextLines reads back.
// Writes the bytes through a temporary file renamed over `path`.
LngResult WriteFileBytes(const QString& path, const QByteArray& bytes);

LngResult WriteTextLines(const QString& path, const QStringList& lines,
                         bool utf8WhenNeeded = false);

} // namespace vz
