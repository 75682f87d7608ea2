#include "cloudviewer/core/cloud_import.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "platform/paths/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <exception>
#include <vector>

namespace vz::nimbra {

namespace {

const QString kTag = QStringLiteral("PreCloud");

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

// The records bound for one data file, in hand-over order.
struct TargetGroup {
    QString relPath;
    QString alias;
    QString unit;
    bool day = false;
    TDateTime firstMoment = 0;
    QStringList recordLines;
    std::vector<int> records;   // first line of each record in the pending list
    bool filed = false;
};

} // namespace

QString CloudTargetPath(const QString& alias, TDateTime moment, const QString& period, QString* error)
{
    // "\" and "/" both separate folders; empty parts (a doubled or leading
    // separator) fall away as the system's path functions drop them.
    QStringList parts;
    for (const QString& part : NativePath(alias).split(u'/', Qt::SkipEmptyParts)) {
        if (!IsSafeNamePart(part)) {
            if (error)
                *error = QStringLiteral("'%1' is no folder path in the cloud directory").arg(alias);
            return {};
        }
        parts.append(part);
    }
    if (parts.isEmpty()) {
        if (error)
            *error = QStringLiteral("'%1' is no folder path in the cloud directory").arg(alias);
        return {};
    }
    int year = 0, month = 0, day = 0;
    DecodeDate(moment, year, month, day);
    const QString folder = parts.join(u'\\') + u'\\' + QStringLiteral("%1").arg(year, 4, 10, QChar(u'0'));
    if (period == u"day")
        return folder + u'\\' + Two(month) + u'\\' + Two(day) + QStringLiteral(".day");
    if (period == u"year")
        return folder + QStringLiteral(".year");
    return folder + u'\\' + Two(month) + QStringLiteral(".mon");
}

CloudImport::CloudImport(QString programDir, CloudSinks sinks)
    : programDir_(std::move(programDir)), sinks_(sinks)
{
}

QString CloudImport::WebPath(const char16_t* name) const
{
    return JoinPath(JoinPath(programDir_, QStringLiteral("web")), QString::fromUtf16(name));
}

QString CloudImport::HandOverPath() const { return WebPath(kHandOverFile); }
QString CloudImport::WorkPath() const { return WebPath(kImportWorkFile); }
QString CloudImport::BadPath() const { return WebPath(kImportBadFile); }

// Moves the hand-over file's records behind `pending` in the work file.
// False when the work file cannot be written: the run stops and the taken
// file waits for the next one.
bool CloudImport::TakeHandOver(QStringList& pending)
{
    CloudLog* log = sinks_.log;
    const QString take = WebPath(kImportTakeFile);
    if (!QFileInfo::exists(take)) {
        const QString handOver = HandOverPath();
        if (!QFileInfo::exists(handOver))
            return true;
        // Renamed first: records Vizirad adds from now on go to a new file.
        if (!QFile::rename(handOver, take)) {
            if (log)
                log->AddLog(kTag, QStringLiteral("Cannot take %1").arg(handOver));
            return true;
        }
    }
    QStringList lines;
    QString error;
    if (!ReadTextLines(take, lines, &error)) {
        if (log)
            log->AddLog(kTag, error);
        return true;
    }
    QStringList all = pending + lines;
    if (!WriteTextLines(WorkPath(), all, &error)) {
        if (log)
            log->AddLog(kTag, error);
        return false;
    }
    if (!QFile::remove(take) && log)
        log->AddLog(kTag, QStringLiteral("Cannot delete %1").arg(take));
    pending = std::move(all);
    return true;
}

ImportResult CloudImport::PreCloud(const QString& cloudDir)
{
    // Whatever goes wrong is logged; the work file keeps what was not filed.
    try {
        return Import(cloudDir);
    } catch (const std::exception& e) {
        if (sinks_.log)
            sinks_.log->AddLog(kTag, QString::fromUtf8(e.what()));
        return {};
    }
}

ImportResult CloudImport::Import(const QString& cloudDir)
{
    CloudLog* log = sinks_.log;
    auto addLog = [log](const QString& tag, const QString& text) {
        if (log)
            log->AddLog(tag, text);
    };
    ImportResult result;
    QString error;

    QStringList pending;
    const QString work = WorkPath();
    if (QFileInfo::exists(work) && !ReadTextLines(work, pending, &error)) {
        addLog(kTag, error);
        return result;
    }
    if (!TakeHandOver(pending))
        return result;
    if (pending.isEmpty()) {
        if (QFileInfo::exists(work))
            QFile::remove(work);
        return result;
    }

    // Parse the records and gather them by data file.
    std::vector<TargetGroup> groups;
    QHash<QString, size_t> groupOf;
    std::vector<int> rejected;   // first line of each damaged record
    const qsizetype count = pending.size();
    for (int r = 0; r < count; r += kHandOverRecordLines) {
        if (r + kHandOverRecordLines > count) {
            addLog(kTag, QStringLiteral("The record at line %1 is cut short").arg(r + 1));
            rejected.push_back(r);
            break;
        }
        const auto moment = TryStrToDateTime(pending[r]);
        const auto value = TryStrToFloat(pending[r + 2]);
        QString relPath;
        if (!moment)
            error = QStringLiteral("'%1' is not a valid date and time").arg(pending[r]);
        else if (!value)
            error = QStringLiteral("'%1' is not a valid floating point value").arg(pending[r + 2]);
        else
            relPath = CloudTargetPath(pending[r + 1], *moment, pending[r + 4], &error);
        if (relPath.isEmpty()) {
            addLog(kTag, error);
            rejected.push_back(r);
            continue;
        }
        const bool day = pending[r + 4] == u"day";
        auto it = groupOf.find(relPath);
        if (it == groupOf.end()) {
            it = groupOf.insert(relPath, groups.size());
            groups.push_back({relPath, pending[r + 1], pending[r + 3], day, *moment, {}, {}, false});
        }
        TargetGroup& g = groups[*it];
        const QString x = day ? TimeToStr(*moment) : RecordDateTimeText(*moment);
        g.recordLines.append(x + u';' + FloatToStr(*value));
        g.records.push_back(r);
    }

    // File each group with one read and one write of its data file.
    for (TargetGroup& g : groups) {
        const QString full = JoinPath(cloudDir, g.relPath);
        // The transfer thread does not put the server's copy in place
        // between this read and this write.
        const CloudFileLock fileLock(full);
        QStringList lines;
        if (QFileInfo::exists(full)) {
            if (!StreamList(lines, full, log, retryDelayMs))
                continue;   // StreamList has logged; the records wait
        } else {
            if (!ForceDirectories(ExtractFilePath(full))) {
                addLog(kTag, QStringLiteral("Cannot create folder %1").arg(ExtractFilePath(full)));
                continue;
            }
            lines << QString::fromUtf16(kDataFileType)
                  << QStringLiteral("Revision=") + DateTimeToStr(Clock::Now())
                  << QStringLiteral("Local=") + g.alias
                  << QStringLiteral("Unit=") + g.unit
                  << QStringLiteral("BaseDate=") + (g.day ? DateToStr(g.firstMoment) : QStringLiteral("0"));
        }
        lines += g.recordLines;
        if (!WriteTextLines(full, lines, &error)) {
            addLog(kTag, error);
            continue;
        }
        g.filed = true;
        result.filed += int(g.records.size());
    }

    // Damaged records are set aside, never dropped.
    std::vector<bool> done(size_t(count), false);
    auto markDone = [&](int first) {
        for (int i = first; i < first + kHandOverRecordLines && i < count; ++i)
            done[size_t(i)] = true;
    };
    if (!rejected.empty()) {
        QStringList bad;
        if (QFileInfo::exists(BadPath()) && !ReadTextLines(BadPath(), bad, &error)) {
            addLog(kTag, error);
        } else {
            for (int first : rejected)
                for (int i = first; i < first + kHandOverRecordLines && i < count; ++i)
                    bad.append(pending[i]);
            if (WriteTextLines(BadPath(), bad, &error)) {
                for (int first : rejected)
                    markDone(first);
                result.rejected = int(rejected.size());
            } else {
                addLog(kTag, error);
            }
        }
    }
    for (const TargetGroup& g : groups)
        if (g.filed)
            for (int first : g.records)
                markDone(first);

    // What is not done stays in the work file.
    QStringList rest;
    for (qsizetype i = 0; i < count; ++i)
        if (!done[size_t(i)])
            rest.append(pending[i]);
    result.pending = int((rest.size() + kHandOverRecordLines - 1) / kHandOverRecordLines);
    if (rest.isEmpty()) {
        if (!QFile::remove(work))
            addLog(kTag, QStringLiteral("Cannot delete %1").arg(work));
    } else if (!WriteTextLines(work, rest, &error)) {
        addLog(kTag, error);
    }

    // Queue the upload of every filed record's data file, in hand-over order.
    std::vector<std::pair<int, const TargetGroup*>> filed;
    for (const TargetGroup& g : groups)
        if (g.filed)
            for (int first : g.records)
                filed.emplace_back(first, &g);
    std::sort(filed.begin(), filed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [first, g] : filed) {
        Q_UNUSED(first);
        if (sinks_.ring)
            addLog(QString(), sinks_.ring->Queue(nullptr, cloudDir, g->relPath, true));
    }
    return result;
}

} // namespace vz::nimbra
