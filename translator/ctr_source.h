#pragma once
// Moving the display texts of controller firmware sources (C for the 8051)
// into and out of a translation file.
//
// A literal to be translated carries "#": its fields are the native text and
// the texts of the other languages. Its key is the text up to its first "#"
// (a "#" at its very start is skipped). Extraction collects the marked
// literals of a list of sources into the [Controller] section of the
// translation file (key = the literal's key, value = the whole literal with
// its escapes decoded; "=" stored as "~" in both); insertion writes the
// translated values back into the sources.
//
// Characters the controller's display cannot show are written in the
// sources as a backslash and a three-digit code. A coding file (INI) defines
// them: [Conversion] maps each code to the character(s) it stands for (the
// value itself, or the three characters after its last "#"); [Change] maps
// per-language characters onto a replacement before encoding.
#include "translator/text_files.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vz {

// The entries of a coding file as "name=value" lines, in file order.
struct CodingLists {
    QStringList conversion; // [Conversion]
    QStringList change;     // [Change]
};

// Reads the two sections of a coding file. A missing file gives empty lists;
// one that cannot be read gives an error and empty lists.
LngResult LoadCodingLists(const QString& codingFile, CodingLists& lists);

// The text from `pos` (0-based) up to the next delimiter; a delimiter at
// `pos` itself is stepped over first. `pos` ends after the delimiter that
// ended the text (or at the end of the text).
QString NextToken(int& pos, QChar delimiter, const QString& text);

// A string literal of a source line: where its text starts (after the
// opening quote), how long it is, and the text as it stands in the source.
struct SourceLiteral {
    int start = 0;
    int length = 0;
    QString text;
};

// The literals of a line that are not empty and hold "#". A backslash in a
// literal escapes the next character, so \" does not end it.
std::vector<SourceLiteral> MarkedLiterals(const QString& line);

// The key of a literal's text: "=" made "~", then the first "#"-field
// (NextToken from the start). Empty when the literal has none.
QString LiteralKey(const QString& literal);

// Decodes the escapes of the text: a backslash and the next three characters
// become the characters of the [Conversion] entry of that code, when one with
// a value exists; otherwise they stay as written.
QString DecodeEscapes(const QStringList& conversion, const QString& text);

// Encodes a text for the sources. "#" is copied and starts the next language
// segment. Any other character first becomes the first character of the
// name of the first [Change] entry whose field for the segment equals it,
// then "\" and the code of the first [Conversion] entry whose value holds
// it.
QString EncodeText(const QStringList& conversion, const QStringList& change, const QString& text);

// What the extraction and the insertion work on, and how they report.
struct CtrSourceJob {
    QStringList sources;        // in list order
    QString translateFile;
    CodingLists coding;
    // A message for the operator (a missing source); the work goes on.
    std::function<void(const QString& text)> message;
    // The source file and the line being written (insertion).
    std::function<void(const QString& path, int line)> progress;
};

// The name under which a source or translation file keeps its previous
// version: its extension replaced by ".BAK". When two files of the list
// would share one such name, the later ones keep their extension before
// ".BAK", so no backup replaces another's.
QString BackupNameFor(const QString& path, const QStringList& siblings = {});

// Writes the [Controller] section of the sources' marked literals into the
// translation file, which then holds that section alone; its previous
// version stays as its ".BAK" file. A key met again takes the later value.
// Missing sources are reported through `message` and skipped. On an error
// the keys collected so far are written and the result is
// "Error in "<source>"", with the reason on the next line.
LngResult ExtractFromCode(const CtrSourceJob& job);

// Writes the translations of the translation file's [Controller] section
// into the sources: each marked literal whose key has a value other than
// "?" is replaced by that value, encoded (EncodeText) and with "~" made "="
// again. A double quote that the translation holds is written escaped, so
// the literal stays one literal. Each source keeps its previous version as
// its ".BAK" file; line ends stay as they were.
LngResult InsertToCode(const CtrSourceJob& job);

// The source list file ("TranslatableFile.txt"): one path per line.
QStringList LoadSourceList(const QString& path);
LngResult SaveSourceList(const QString& path, const QStringList& sources);

} // namespace vz
