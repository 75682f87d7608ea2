/*
 * Starts, finds and closes helper programs, and takes in block files left in a folder. Calls to
 * other programs go through the CompanionStarter the caller passes in, and the uploader's state
 * stays with the caller as the running flag, which UpdateUploader and StopUploader keep current.
 * ScanChangeFolder gets its work list from ListNetDrops, then looks up the controller for each
 * file and applies the file to it.
 */
#include "vizirad/main/companions.h"

#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/side_files.h"

#include <QDir>
#include <QFileInfo>

namespace vz {

QString UpdateUploader(CompanionStarter& starter, bool archiveOn, bool auditOn, bool& running)
{
    const QString caption = QString::fromLatin1(kUploaderCaption);
    if (archiveOn || auditOn) {
        // A client that already runs is taken as it is: never a second one.
        running = starter.CaptionExists(caption)
                  || starter.Start(QString::fromLatin1(kUploaderProgram), {});
    } else {
        StopUploader(starter, running);
    }
    return Msg(running ? 488 : 487);
}

void StopUploader(CompanionStarter& starter, bool& running)
{
    // The close is requested but not waited for, so running turns false while the client may still
    // be on screen.
    if (running)
        starter.PostClose(QString::fromLatin1(kUploaderCaption));
    running = false;
}

QString OpenTranslator(CompanionStarter& starter, const QString& languageFile)
{
    // A translator already open is only brought forward; languageFile reaches just a newly started
    // one.
    if (starter.BringToFront(QString::fromLatin1(kTranslatorClass)))
        return {};
    // By its name, as the other companions: the folder of the programs,
    // then the PATH.
    const QString program = QString::fromLatin1(kTranslatorProgram);
    if (starter.Start(program, {languageFile}))
        return {};
    return QStringLiteral("Не удалось запустить переводчик: %1").arg(program);
}

bool StartVideo(CompanionStarter& starter, const QString& selfPath)
{
    return starter.Start(QString::fromLatin1(kVideoProgram), {selfPath});
}

std::vector<NetDrop> ListNetDrops(const QString& folder)
{
    std::vector<NetDrop> drops;
    const QDir dir(folder);
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty() || !dir.exists())
        return drops;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.B*")},
                                                  QDir::Files | QDir::Hidden | QDir::System,
                                                  QDir::Name);
    for (const QFileInfo& file : files) {
        const QString fileName = file.fileName();
        const qsizetype dot = fileName.lastIndexOf('.');
        // The name filter ignores case, so ".b3" gets this far and is dropped here, as is a file
        // with nothing before the dot.
        if (dot <= 0 || fileName.mid(dot + 1, 1) != QLatin1String("B"))
            continue;
        const QString digits = fileName.mid(dot + 2);
        bool ok = !digits.isEmpty();
        for (QChar c : digits)
            ok = ok && c.isDigit() && c.unicode() < 128;
        // "Unit.B12" gives the name "Unit" and index 12. "X.Bak" fails the digit test, and toInt
        // clears ok for a number too large for an int.
        const int index = ok ? digits.toInt(&ok) : 0;
        if (!ok)
            continue;
        drops.push_back({file.absoluteFilePath(), fileName.left(dot), index});
    }
    return drops;
}

int ScanChangeFolder(const QString& folder,
                     const std::function<TFController*(const QString& name)>& findView,
                     const std::function<void(TBlock& block)>& shown)
{
    int applied = 0;
    for (const NetDrop& drop : ListNetDrops(folder)) {
        TFController* view = findView ? findView(drop.name) : nullptr;
        if (!view)
            continue; // stays for the next scan
        const QString fileName = QFileInfo(drop.path).fileName();
        if (ApplyNetFile(*view, drop.index, drop.path)) {
            ++applied;
            // The index comes from a file name, so it is checked against the array's range before
            // use.
            if (shown && drop.index >= 0 && drop.index < kMaxBlocks && view->Blocks[size_t(drop.index)])
                shown(*view->Blocks[size_t(drop.index)]);
        } else {
            view->Log(fileName + QStringLiteral(" - Error net receive"), kLogError);
        }
    }
    return applied;
}

} // namespace vz
