/*
 * Decides what a file tree's nodes stand for and what is done with them: node texts are split into
 * two paths, an extension picks an action, and a typed answer becomes a path or a name. IsChartExt
 * and IsEditExt feed the two choosers, which test from top to bottom and take the first match.
 * Only CopyFileTo works on files; the rest compute on strings. No state is kept between calls, so
 * they can be called in any order.
 */
#include "cloudviewer/ui/tree_actions.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QFile>
#include <QSaveFile>

namespace vz::nimbra {

NodeNames SplitNodePath(const QStringList& names)
{
    NodeNames out;
    if (names.isEmpty())
        return out;
    out.file = names.last();
    // Walking upwards lets each part go in front of what is there, which keeps the order from the
    // top. Plant, 2024, 12, a.day gives the object "Plant" and the file "2024\12\a.day". The
    // signed index makes a single name skip the loop.
    for (qsizetype i = names.size() - 2; i >= 0; --i) {
        const QString& part = names[i];
        const auto number = TryStrToFloat(part);
        // A part that reads as 0 or below counts as a name and goes to the object.
        if (number && *number > 0)
            out.file = part + QStringLiteral("\\") + out.file;
        else
            out.object = out.object.isEmpty() ? part : part + QStringLiteral("\\") + out.object;
    }
    return out;
}

namespace {
bool OneOf(const QString& ext, std::initializer_list<const char*> set)
{
    for (const char* e : set)
        if (ext == QLatin1String(e))
            return true;
    return false;
}
} // namespace

bool IsChartExt(const QString& ext) { return OneOf(ext, {".txt", ".day", ".mon", ".nimbra"}); }
bool IsEditExt(const QString& ext) { return OneOf(ext, {".year", ".day", ".mon", ".nimbra"}); }
bool IsPreviewChartExt(const QString& ext) { return OneOf(ext, {".day", ".mon", ".year", ".nimbra"}); }
bool IsPreviewTextExt(const QString& ext) { return OneOf(ext, {".jur", ".txt"}); }
bool IsPreviewPictureExt(const QString& ext) { return ext == QLatin1String(".jpg"); }

ClickAction ClickActionFor(const QString& ext)
{
    if (ext == QLatin1String(".view"))
        return ClickAction::LoadView;
    if (ext == QLatin1String(".jur"))
        return ClickAction::ShowJournal;
    if (ext == QLatin1String(".jpg"))
        return ClickAction::Picture;
    // ".year" is not in this set, so a click on it falls through to Open, while OpenActionFor
    // sends it to the data editor.
    if (IsChartExt(ext))
        return ClickAction::Chart;
    if (!ext.isEmpty())
        return ClickAction::Open;
    return ClickAction::None;
}

OpenAction OpenActionFor(const QString& ext)
{
    if (ext == QLatin1String(".view"))
        return OpenAction::LoadView;
    if (ext == QLatin1String(".jur"))
        return OpenAction::EditJournal;
    if (IsEditExt(ext))
        return OpenAction::EditData;
    return OpenAction::System;
}

QString NewJournalPath(const QString& curFile, const QString& answer)
{
    QString path = curFile + QStringLiteral("\\") + answer;
    if (!path.contains(u'.'))
        path += QStringLiteral(".jur");
    return path;
}

QString NewDataPath(const QString& curFile, const QString& answer)
{
    QString path = curFile + QStringLiteral("\\") + answer;
    if (!path.contains(u'.'))
        path += QStringLiteral(".mon");
    return path;
}

QString NewFolderPath(const QString& curFile, const QString& answer)
{
    return curFile + QStringLiteral("\\") + answer;
}

QString AddObjectName(const QString& chosenFile, const QString& answer)
{
    if (answer.contains(u'.'))
        return answer;
    // "pump" with the chosen file "a.day" gives "pump.day".
    return answer + ExtractFileExt(chosenFile);
}

qint64 CopyFileTo(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(source, in.errorString());
        return -1;
    }
    const QByteArray bytes = in.readAll();
    const CloudFileLock fileLock(target);
    QSaveFile out(target);
    // Without the commit the target keeps its old contents, so a short write leaves no half file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return -1;
    }
    // An empty source gives 0, which is a success; failure is -1.
    return bytes.size();
}

} // namespace vz::nimbra
