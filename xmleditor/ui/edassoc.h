#pragma once
// The editor's file associations on the desktop's own registry of file
// types, for the user alone: an extension stands for a MIME type (the shared
// MIME database's, or one of the editor's own, kept in
// $XDG_DATA_HOME/mime/packages), a program is a desktop entry in
// $XDG_DATA_HOME/applications, and which program opens a type is written in
// $XDG_CONFIG_HOME/mimeapps.list. Nothing is written outside those folders.
// Failures give the neutral results: empty texts for reads, false for
// writes; no error is shown.
#include <QString>
#include <QStringList>

namespace vz::qxed {

// The user's own data and configuration folders: $XDG_DATA_HOME and
// $XDG_CONFIG_HOME when they hold absolute paths, else ~/.local/share and
// ~/.config.
QString UserDataHome();
QString UserConfigHome();

// The command line a program's desktop entry opens a file with: the path in
// double quotes, then the file, as "Exec" holds it.
QString ProgramOpenCommand(const QString& programPath);

struct FileAssociation {
    QString mimeType;      // empty when the desktop knows no type for it
    QString description;   // the type's description
    QString command;       // "Exec" of the program that opens the type
};

// The extension without blanks and without one leading ".".
QString BareExtension(const QString& extension);

// The type of files with that extension, blanks stripped, with or without
// a leading ".": the editor's own types first, then the shared database.
FileAssociation GetFileAssociation(const QString& extension);

// Makes the program the user's default for the extension's type. A type the
// desktop does not know yet becomes one of the editor's own, described by
// typeName. The program gets a desktop entry named after its file.
bool RegisterFileType(const QString& typeName, const QString& extension, const QString& programPath, bool notify);

// The running program is no longer the user's default for the type.
bool UnregisterFileType(const QString& extension, bool notify);

// The program named so (its desktop entry, opening files with the running
// program) is offered for the type among the programs that can open it; only
// for a type the desktop knows.
bool AddOpenWithEntry(const QString& extension, const QString& programName);
bool RemoveOpenWithEntry(const QString& extension, const QString& programName);

// Tells the desktop that associations changed: its cache of which programs
// open which types is rebuilt, where the desktop has the tool for it.
void NotifyAssociationsChanged();

} // namespace vz::qxed
