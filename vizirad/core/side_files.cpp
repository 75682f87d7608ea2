#include "vizirad/core/side_files.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vz {

namespace {

// A file name made of parts from outside, or empty when it is not one plain
// name.
QString SafeFile(const QString& folder, const QString& name)
{
    return IsSafeNamePart(name) ? JoinPath(folder, name) : QString();
}

QString MsgWith(int entry, const QString& arg)
{
    try {
        return Format(Msg(entry), arg);
    } catch (const ConvertError&) {
        return Msg(entry) + QLatin1Char(' ') + arg;
    }
}

void LogNoAccess(TFController& view, const QString& fileName)
{
    view.Log(Msg(56) + QLatin1Char(' ') + fileName, kLogError);
}

void LogReceiveError(TFController& view, const QString& fileName)
{
    view.Log(fileName + QStringLiteral(" - Error External Receive"), kLogError);
}

// Writes bytes to a file through a temporary file and a rename.
bool WriteWhole(const QString& fileName, const QByteArray& bytes, QString* error = nullptr)
{
    QString why;
    if (ReplaceFile(fileName, bytes, false, &why))
        return true;
    if (error)
        *error = why;
    return false;
}

} // namespace

// ---- Analyzer positions ----

QString AnalyzerFileName(const TFController& view)
{
    return SafeFile(ExeDir() + MessageFolderName(6),
                    view.DisplayName() + QLatin1Char('_') + Msg(44) + QStringLiteral(".and"));
}

void LoadAnalyzer(TBlock& block)
{
    if (!block.AnalyzerItems || block.AnalyzerCount == 0)
        return;
    const QString fileName = AnalyzerFileName(*block.Owner);
    if (fileName.isEmpty() || !FileExists(fileName))
        return;
    QFile f(fileName);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.read(qint64(block.AnalyzerCount) * 4);
    const int whole = int(bytes.size() / 4);
    for (int k = 1; k <= whole; ++k) {
        TAnalyzerItem* item = block.AnalyzerDef(k);
        if (!item)
            break;
        item->YPos = qFromLittleEndian<int32_t>(bytes.constData() + 4 * (k - 1));
    }
    if (whole < block.AnalyzerCount)
        Services().WarningAbout(MsgWith(43, fileName), *block.Owner);
}

bool SaveAnalyzer(TBlock& block, QString* error)
{
    if (!block.AnalyzerItems || block.AnalyzerCount == 0)
        return true;
    const QString fileName = AnalyzerFileName(*block.Owner);
    if (fileName.isEmpty()) {
        if (error)
            *error = QStringLiteral("the view's name cannot be a file name");
        return false;
    }
    QByteArray bytes(int(block.AnalyzerCount) * 4, '\0');
    for (int k = 1; k <= block.AnalyzerCount; ++k) {
        const TAnalyzerItem* item = block.AnalyzerDef(k);
        qToLittleEndian<int32_t>(item ? item->YPos : 0, bytes.data() + 4 * (k - 1));
    }
    return WriteWhole(fileName, bytes, error);
}

// ---- Network drop files ----

QString NetFileName(const TBlock& block)
{
    const TFController& view = *block.Owner;
    return SafeFile(JoinPath(view.DataDir, QStringLiteral("Change")),
                    view.DisplayName() + QStringLiteral(".B") + QString::number(block.Index));
}

bool WriteNetFile(TBlock& block)
{
    TFController& view = *block.Owner;
    if (view.DataDir.contains(QLatin1Char(']'))) {
        const auto& exchange = BlockFileHooks().MailExchange;
        // Only a block that went is archived as sent.
        if (!exchange || !exchange(block, 2, Clock::Now()))
            return false;
        block.SaveToArchive();
        return true;
    }
    if (view.DataDir.isEmpty() || !DirectoryExists(JoinPath(view.DataDir, QStringLiteral("Change"))))
        return false;
    const QString fileName = NetFileName(block);
    const std::span<uint8_t> image = block.Image();
    if (fileName.isEmpty() || image.size() < block.DataSize
        || !WriteWhole(fileName, QByteArray(reinterpret_cast<const char*>(image.data()),
                                            qsizetype(block.DataSize)))) {
        LogNoAccess(view, fileName.isEmpty() ? view.DisplayName() : fileName);
        return false;
    }
    return true;
}

bool ApplyNetFile(TBlock& block, const QString& fileName)
{
    TFController& view = *block.Owner;
    if (!IsSafeNamePart(ExtractFileName(fileName))) {
        LogReceiveError(view, fileName);
        return false;
    }
    // The file is a command of an operator elsewhere: its bytes go into the
    // live image and to the controller, whatever record is shown here.
    const OperatorWrite command(block);
    const std::span<uint8_t> image = block.Image();
    const std::vector<uint8_t> before(image.begin(), image.end());
    const bool wasValid = block.IsValid();
    const TDateTime wasTime = block.DataTime;
    bool loaded = false;
    {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly) && f.size() == block.DataSize
            && image.size() >= block.DataSize) {
            const QByteArray bytes = f.read(block.DataSize);
            if (bytes.size() == block.DataSize) {
                if (!bytes.isEmpty())
                    std::memcpy(image.data(), bytes.constData(), size_t(bytes.size()));
                block.SetValid(true);
                block.DataTime = Clock::Now();
                loaded = true;
            }
        }
    }
    if (!loaded) {
        // A file of the wrong size is used up all the same.
        QFile::remove(fileName);
        LogReceiveError(view, fileName);
        return false;
    }
    // A block with no bytes for the controller asks the operator whether to
    // keep them on disk instead: answered, the file is used.
    if (!block.WriteToController(nullptr) && view.DataDir.isEmpty() && block.WriteLen > 0) {
        // The controller did not get the bytes (the ring was full): the
        // block shows again what it held, and the file stays for the next
        // scan.
        std::copy(before.begin(), before.end(), image.begin());
        block.SetValid(wasValid);
        block.DataTime = wasTime;
        return false;
    }
    // A write the link took stamps the block when it is delivered: until
    // then, and should it fail, the block keeps its own validity and time.
    if (command.Asked()) {
        block.SetValid(wasValid);
        block.DataTime = wasTime;
    }
    QFile::remove(fileName);
    return true;
}

bool ApplyNetFile(TFController& view, int index, const QString& fileName)
{
    if (index >= 0 && index < view.BlockCount && index < kMaxBlocks && view.Blocks[size_t(index)])
        return ApplyNetFile(*view.Blocks[size_t(index)], fileName);
    LogReceiveError(view, fileName);
    if (IsSafeNamePart(ExtractFileName(fileName)))
        QFile::remove(fileName);
    return false;
}

// ---- Web upload queue ----

QString WebQueueFileName(const TFController& view)
{
    return SafeFile(ExeDir() + QStringLiteral("web"), view.DisplayName() + QStringLiteral(".txtar"));
}

bool QueueWebEvent(TFController& view, const QString& event, TDateTime time)
{
    if (event.isEmpty() || Ctx().UploaderHandle == 0)
        return true;
    const QString fileName = WebQueueFileName(view);
    if (fileName.isEmpty()) {
        LogNoAccess(view, view.DisplayName());
        return false;
    }
    const QString entry = QStringLiteral("Date;") + DateTimeToStr(time) + QLatin1Char(';') + event;
    QStringList lines;
    {
        QFile f(fileName);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                LogNoAccess(view, fileName);
                return false;
            }
            lines = FromCp1251(f.readAll()).split(QLatin1Char('\n'));
            for (QString& line : lines)
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
    }
    if (lines.isEmpty() || lines.first().isEmpty()) {
        const QString head = Ctx().ViziradName + QLatin1Char(';') + view.DisplayName()
                             + QLatin1Char(';') + entry;
        if (lines.isEmpty())
            lines << head;
        else
            lines.first() = head;
    } else {
        lines.first() += entry;
    }
    if (!WriteWhole(fileName, ToCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")))) {
        LogNoAccess(view, fileName);
        return false;
    }
    view.LastWebEvent = Clock::Now();
    return true;
}

// ---- Routing ----

void BlockFileServices::SaveToArchive(TBlock& block) { SaveBlockToArchive(block); }

bool BlockFileServices::LoadArchived(TBlock& block, int mode, TDateTime date)
{
    return vz::LoadArchived(block, mode, date);
}

void BlockFileServices::WriteNetFile(TBlock& block) { vz::WriteNetFile(block); }

void BlockFileServices::LoadAnalyzer(TBlock& block) { vz::LoadAnalyzer(block); }

} // namespace vz
