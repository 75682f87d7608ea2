#pragma once
// Starting an outside tool for the active document: the placeholders of
// the tool's parameters are filled from the document's file. The parameter
// text is split into arguments first and the values go into the arguments
// only, so a file name never becomes part of a command line or a shell
// word: the program is started from the argument list.
#include <QString>
#include <QStringList>

namespace vz::qxed {

struct TCommandItem;

// Every exact occurrence of placeholder replaced by value; an inserted value
// is never searched again.
QString ReplacePlaceholder(const QString& text, const QString& placeholder, const QString& value);

// The arguments of a tool: empty parameters give the file alone (nothing
// when there is no file). Otherwise the first "%1" that is not followed by a
// digit, then "%(ffn)", "%(ffnwe)", "%(fn)", "%(fe)" and "%(dn)" are
// replaced in each argument.
QStringList ToolArguments(const QString& parameters, const QString& file);

// A program given by path, or a bare name found on the PATH; empty when
// there is no such executable.
QString FindExecutable(const QString& name);

struct ToolStart {
    bool ok = false;
    QString program;
    QStringList arguments;
    QString workingDir;
};
// What RunTool starts; ok false when the tool's program does not exist.
// A working folder that does not exist becomes the program's folder.
ToolStart PrepareTool(const TCommandItem& tool, const QString& file);

} // namespace vz::qxed
