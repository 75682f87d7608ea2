#pragma once
// Small text rules of language files, shared by the table and the source tool.
//
// A language value holds its translations joined by "#": field n is language
// n. Keys and values that come from controller sources store "=" as "~",
// because an INI key cannot hold "=".
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vz {

// Field n (1-based) of a "#"-separated text. An empty text or n = 0 gives ""
// with found false. With at least n fields: field n, found true (an empty
// field between two "#" or after a last "#" counts). With fewer: the last
// field, found false.
QString LngField(const QString& text, int n, bool* found = nullptr);

// As LngField, except that n = 0 gives the first field (found false).
QString GetField(const QString& text, int n, bool* found = nullptr);

// Every character equal to pair[0] becomes pair[1]: ReplaceChar(t, u"~=")
// shows stored "~" as "=", ReplaceChar(t, u"=~") stores "=" as "~".
QString ReplaceChar(QString text, QStringView pair);

// The fields of a value, one per language; none for an empty value.
QStringList SplitLngValue(const QString& value);

// A value from the cells of the language columns, left to right: the first
// cell, then for each later non-empty cell one "#" per empty cell skipped
// since the last written one, a "#" and the cell. Empty cells at the end
// add nothing, so "a", "", "c" gives "a##c" and "a", "b", "" gives "a#b".
QString JoinLngValue(const QStringList& cells);

// The text without the blanks the INI functions strip (IsIniBlank).
QString IniTrim(QStringView text);
// The form in which INI files compare section and key names: trimmed and
// without regard to case.
QString IniFold(QStringView text);

// Whether code page 1251 holds every character of the text.
bool FitsCp1251(QStringView text);

} // namespace vz
