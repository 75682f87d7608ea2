/*
 * Turns a configured tool and the current file name into a program path, an argument list and a
 * working folder; nothing is started here. PrepareTool drives the work: FindExecutable comes first
 * and an empty result ends it, then the folder is settled and ToolArguments fills in the file's
 * parts. No state is kept between calls.
 */
#include "xmleditor/ui/edtools.h"

#include "xmleditor/core/toolslist.h"
#include "xmleditor/ui/edtext.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vz::qxed {

QString ReplacePlaceholder(const QString& text, const QString& placeholder, const QString& value)
{
    // An empty placeholder would match at every position without moving from forward, so the loop
    // would not end.
    if (placeholder.isEmpty())
        return text;
    QString out;
    int from = 0;
    for (;;) {
        const int at = int(text.indexOf(placeholder, from));
        if (at < 0)
            break;
        out += text.mid(from, at - from) + value;
        from = at + int(placeholder.size());
    }
    return out + text.mid(from);
}

namespace {

// The first "%1" not followed by a digit, in one argument.
bool ReplaceFirstPercentOne(QString& arg, const QString& file)
{
    int from = 0;
    for (;;) {
        const int at = int(arg.indexOf(QLatin1String("%1"), from));
        if (at < 0)
            return false;
        // The bounds test comes first, so a "%1" at the very end counts without reading past it.
        // In "%12 %1" the first match is skipped and the second replaced.
        if (at + 2 >= arg.size() || !arg[at + 2].isDigit()) {
            arg.replace(at, 2, file);
            return true;
        }
        from = at + 2;
    }
}

} // namespace

QStringList ToolArguments(const QString& parameters, const QString& file)
{
    const QString params = parameters.trimmed();
    if (params.isEmpty())
        return file.isEmpty() ? QStringList() : QStringList{file};
    const QFileInfo fi(file);
    const QString suffix = fi.suffix();
    const QString ffn = file;
    // With "/d/a.tar.gz" the suffix is "gz", so this gives "/d/a.tar"; the extra 1 takes off the
    // dot.
    const QString ffnwe = file.isEmpty() ? QString()
        : suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
    const QString fn = file.isEmpty() ? QString() : fi.completeBaseName();
    const QString fe = suffix.isEmpty() ? QString() : u'.' + suffix;
    const QString dn = file.isEmpty() ? QString() : fi.absolutePath() + u'/';
    QStringList args = SplitCommandLine(params);
    // Shared by the whole list: parameters "%1 %1" fill the first argument and leave the second as
    // "%1".
    bool percentOneDone = false;
    for (QString& a : args) {
        if (!percentOneDone)
            percentOneDone = ReplaceFirstPercentOne(a, file);
        // Placeholders are replaced one after the other in this order; a
        // value is never expanded again because each pass skips what it put in.
        QString out;
        int i = 0;
        // Values go to out while i moves on through a, so a value added here is not scanned again.
        // With "/d/r.xml", "-o%(fn).txt" becomes "-or.txt".
        while (i < a.size()) {
            static const char* const names[] = {"%(ffn)", "%(ffnwe)", "%(fn)", "%(fe)", "%(dn)"};
            const QString values[] = {ffn, ffnwe, fn, fe, dn};
            bool hit = false;
            for (int k = 0; k < 5; ++k) {
                const QLatin1String name(names[k]);
                if (QStringView(a).mid(i).startsWith(name)) {
                    out += values[k];
                    i += int(name.size());
                    hit = true;
                    break;
                }
            }
            if (!hit)
                out += a[i++];
        }
        a = out;
    }
    return args;
}

QString FindExecutable(const QString& name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return {};
    const QFileInfo fi(n);
    // A slash means a path, checked as it stands without a PATH search; a relative one is resolved
    // against the current folder.
    if (n.contains(u'/'))
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(n);
}

ToolStart PrepareTool(const TCommandItem& tool, const QString& file)
{
    ToolStart s;
    s.program = FindExecutable(tool.Application);
    if (s.program.isEmpty())
        return s;
    s.workingDir = tool.WorkingDir.trimmed();
    if (s.workingDir.isEmpty() || !QFileInfo(s.workingDir).isDir())
        s.workingDir = QFileInfo(s.program).absolutePath();
    s.arguments = ToolArguments(tool.Parameters, file);
    // Set last, so a failed lookup returns with ok still false.
    s.ok = true;
    return s;
}

} // namespace vz::qxed
