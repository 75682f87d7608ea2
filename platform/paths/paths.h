#pragma once
// Folders the programs live in and small path helpers.
//
// Paths are QStrings in memory; Qt stores them as UTF-8 on disk, so Cyrillic
// folder and file names work as they are. Relative paths that the system
// writes with "\" (in settings, in code ported from Windows) become "/" paths
// through JoinPath or NativePath.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace vz {

// The program folder, always with a trailing "/": $VIZIRAD_HOME when it is
// set and not empty, else the folder of the running executable.
QString ExeDir();

// The stand-in for the Windows folder, always with a trailing "/":
// $VIZIRAD_SYSDIR when it is set and not empty, else ~/.config/Vizirad/.
// The folder is created when it does not exist yet.
QString WindowsDir();

// `path` with every "\" turned into "/".
QString NativePath(QString path);

// `relative` (which may be written with "\") appended to `base` with exactly
// one "/" between them. A trailing separator of `relative` is kept. An
// absolute `relative` (starting with "/" or "\") is returned on its own.
// No ".." resolving: names from outside go through SafeNamePart first.
QString JoinPath(const QString& base, const QString& relative);

// True when `name` may be used as one file or folder name part: not empty,
// not ".", and free of "/", "\", "..", NUL and other control characters.
bool IsSafeNamePart(QStringView name);

// `name` itself when IsSafeNamePart holds, else nothing. For names that
// come from outside (controller, alias, monitor, server listing): callers
// log and skip a rejected one.
std::optional<QString> SafeNamePart(const QString& name);

// Delphi-shaped helpers. Both "/" and "\" count as separators.
QString ExtractFileName(const QString& path);   // "a/b.txt" -> "b.txt"
QString ExtractFilePath(const QString& path);   // "a/b.txt" -> "a/" (separator kept)
QString ExtractFileExt(const QString& path);    // "a/b.txt" -> ".txt", "" when none
QString ChangeFileExt(const QString& path, const QString& ext); // ext with its "."
QString IncludeTrailingPathDelimiter(const QString& path);     // adds "/" when missing
QString ExcludeTrailingPathDelimiter(const QString& path);     // drops one final separator
bool FileExists(const QString& path);           // a file (not a folder) is there
bool DirectoryExists(const QString& path);
bool ForceDirectories(const QString& path);     // creates the folder and its parents

// A file mask with each run of "*" made one "*": it matches the same names,
// and the regular expression a mask becomes holds one repetition where the
// mask had a run, so its backtracking never multiplies.
QString CollapseStars(const QString& mask);

// The escape of the program's masks and filters: before "*", "?", ";", "|",
// "(", ")" or "/" it makes that a character of the name. A name holds no "/", so no
// mask that matched a name reads otherwise.
inline constexpr QChar kMaskEscape = u'/';

// The text as a part of a mask (or a filter's caption) that stands for it
// character for character: a controller's name taken into a mask.
QString MaskLiteral(QStringView text);

// Whether a file name matches a mask of the program's filters as a whole:
// "*" any run of characters, "?" any one (a character beyond U+FFFF is
// one), an escaped character (kMaskEscape) and every other character itself
// ("[" too), case ignored as Windows names files, a lone surrogate the code
// unit it is; "*.*" every name, dot or not. Works in time bounded by the
// product of the two lengths, with no limit on stars or name length.
bool MaskMatches(QStringView mask, QStringView name);

// One pair of an open-dialog filter "caption|mask;mask|caption|mask".
struct DialogFilterEntry {
    QString caption;   // as it shows: each escaped character itself
    QStringList masks; // as given: blanks, any letters and escapes kept
    bool operator==(const DialogFilterEntry&) const = default;
};
// The pairs of the filter, split at each "|" and ";" no kMaskEscape stands
// before; a caption without a mask is dropped. A caption
// that opens a parenthesis the first mask closes ("Caption(A|*x*.dcf)|...")
// gets its ")" back and the mask loses it; escaped parentheses count for
// neither.
std::vector<DialogFilterEntry> ParseDialogFilter(const QString& filter);

// An open-dialog filter of "caption|mask;mask|caption|mask" pairs as Qt's
// "caption (mask mask);;caption (mask)". Qt splits patterns at blanks, so a
// blank inside one pattern (a controller named "Sim 1") matches as "?".
QString DialogNameFilter(const QString& filter);

} // namespace vz
