#pragma once
// The folder tree's meaning without the tree: how a node's path splits into
// the object part and the time part, what a click or "Open" does by the
// file's extension, and the names the tree menu makes.
#include <QString>
#include <QStringList>

namespace vz::nimbra {

// The object part and relative part of a node below the cloud directory.
struct NodeNames {
    QString object;
    QString file;
};

// `names` are the texts of the node and its ancestors from depth 1 down to
// the node itself (empty for the cloud directory's own node). Ancestors
// whose text reads as a number above 0 go to the relative part, all others
// to the object part; the node itself always starts the relative part.
NodeNames SplitNodePath(const QStringList& names);

// The extension sets (compared exactly).
bool IsChartExt(const QString& ext);     // chart on click
bool IsEditExt(const QString& ext);      // data editor on "Open"
bool IsPreviewChartExt(const QString& ext);
bool IsPreviewTextExt(const QString& ext);
bool IsPreviewPictureExt(const QString& ext);

// What a click on a node without children does.
enum class ClickAction { None, LoadView, ShowJournal, Picture, Chart, Open };
ClickAction ClickActionFor(const QString& ext);

// What "Open" does.
enum class OpenAction { LoadView, EditJournal, EditData, System };
OpenAction OpenActionFor(const QString& ext);

// The relative path of a new journal, data file or folder named `answer`
// below `curFile`: a journal gets ".jur" and a data file ".mon" when the
// answer holds no "."; a folder keeps the answer as it is.
QString NewJournalPath(const QString& curFile, const QString& answer);
QString NewDataPath(const QString& curFile, const QString& answer);
QString NewFolderPath(const QString& curFile, const QString& answer);

// "Add object": the answer, with the chosen file's extension when it holds
// no ".".
QString AddObjectName(const QString& chosenFile, const QString& answer);

// Copies a whole file, creating or replacing the target (through a
// temporary file). The number of bytes copied, -1 with `error` set on
// failure.
qint64 CopyFileTo(const QString& source, const QString& target, QString* error = nullptr);

} // namespace vz::nimbra
