#include "cloudviewer/core/cloud_files.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <initializer_list>
#include <map>

namespace vz::nimbra {

namespace {

QString FileError(const QString& what, const QString& fileName, const QString& reason)
{
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(fileName), reason);
}

// True when `line` is "name=..." for one of `names` (without regard to case).
bool IsHeaderLine(QStringView line, std::initializer_list<QStringView> names)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return false;
    const QStringView name = line.left(eq).trimmed();
    for (QStringView n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString OneLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

} // namespace

bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FileError(QStringLiteral("Cannot open"), fileName, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = FileError(QStringLiteral("Cannot read"), fileName, f.errorString());
        return false;
    }
    const QString text = FromCp1251(bytes);
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        out.append(text.mid(start));
    lines = std::move(out);
    return true;
}

struct TextLineWriter::Impl {
    explicit Impl(const QString& name) : fileName(name), file(name) {}
    QString fileName;
    QSaveFile file;
    bool open = false;
};

TextLineWriter::TextLineWriter(const QString& fileName) : d(std::make_unique<Impl>(fileName)) {}

TextLineWriter::~TextLineWriter()
{
    if (d->open)
        d->file.cancelWriting();
}

bool TextLineWriter::Open(QString* error)
{
    // A read-only file is not replaced, as the system's file functions refuse it.
    const QFileInfo info(d->fileName);
    if (info.exists() && (!info.isFile() || !info.isWritable())) {
        if (error)
            *error = FileError(QStringLiteral("Cannot write"), d->fileName,
                               info.isFile() ? QStringLiteral("the file is read-only")
                                             : QStringLiteral("not a file"));
        return false;
    }
    if (!d->file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = FileError(QStringLiteral("Cannot create"), d->fileName, d->file.errorString());
        return false;
    }
    d->open = true;
    return true;
}

bool TextLineWriter::Add(const QString& line, QString* error)
{
    if (!d->open)
        return false;
    const QByteArray bytes = ToCp1251(OneLine(line)) + "\r\n";
    if (d->file.write(bytes) != bytes.size()) {
        if (error)
            *error = FileError(QStringLiteral("Cannot write"), d->fileName, d->file.errorString());
        d->file.cancelWriting();
        d->open = false;
        return false;
    }
    return true;
}

bool TextLineWriter::Commit(QString* error)
{
    if (!d->open)
        return false;
    d->open = false;
    if (!d->file.commit()) {
        if (error)
            *error = FileError(QStringLiteral("Cannot write"), d->fileName, d->file.errorString());
        return false;
    }
    return true;
}

bool WriteTextLines(const QString& fileName, const QStringList& lines, QString* error)
{
    TextLineWriter w(fileName);
    if (!w.Open(error))
        return false;
    for (const QString& line : lines) {
        if (!w.Add(line, error))
            return false;
    }
    return w.Commit(error);
}

namespace {

std::mutex& LockTableMutex()
{
    static std::mutex m;
    return m;
}

std::map<QString, std::shared_ptr<std::mutex>>& LockTable()
{
    static std::map<QString, std::shared_ptr<std::mutex>> table;
    return table;
}

} // namespace

CloudFileLock::CloudFileLock(const QString& path)
{
    const QString key = QDir::cleanPath(QFileInfo(NativePath(path)).absoluteFilePath());
    {
        std::lock_guard lock(LockTableMutex());
        auto& slot = LockTable()[key];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        mutex_ = slot;
    }
    mutex_->lock();
}

CloudFileLock::~CloudFileLock()
{
    mutex_->unlock();
}

bool MergeDataLines(const QStringList& fetched, const QStringList& local, QStringList& merged)
{
    const QString type = QString::fromUtf16(kDataFileType);
    auto isData = [&](const QStringList& lines) {
        return !lines.isEmpty() && lines.front().trimmed().compare(type, Qt::CaseInsensitive) == 0;
    };
    if (!isData(fetched) || !isData(local))
        return false;
    merged = fetched;
    QSet<QString> have(fetched.begin(), fetched.end());
    for (const QString& line : local) {
        TDateTime x = 0;
        double value = 0;
        if (have.contains(line) || !ParseDataLine(line, x, value))
            continue;
        merged.append(line);
        have.insert(line);
    }
    return true;
}

bool StreamList(QStringList& list, const QString& fileName, CloudLog* log, int retryDelayMs,
                QString* error)
{
    if (!QFileInfo::exists(fileName)) {
        list.clear();
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) {
            if (error)
                *error = FileError(QStringLiteral("Cannot create"), fileName, f.errorString());
            return false;
        }
        return true;
    }
    QString why;
    if (!ReadTextLines(fileName, list, &why)) {
        if (retryDelayMs > 0)
            QThread::msleep(ulong(retryDelayMs));
        if (!ReadTextLines(fileName, list, &why)) {
            if (log)
                log->AddLog(QStringLiteral("StreamList"), why);
            if (error)
                *error = why;
            list.clear();
            return false;
        }
    }
    return true;
}

QString HeaderValue(const QStringList& lines, QStringView name)
{
    for (const QString& line : lines)
        if (IsHeaderLine(line, {name}))
            return line.mid(line.indexOf(u'=') + 1);
    return {};
}

bool ParseDataLine(QStringView line, TDateTime& x, double& value, const FormatSettings& settings)
{
    const qsizetype semi = line.indexOf(u';');
    if (semi < 0)
        return false;
    const QStringView xText = line.left(semi);
    std::optional<TDateTime> moment;
    if (!xText.contains(u':')) {
        if (const auto n = TryStrToFloat(xText, settings))
            moment = *n - 1;
        else
            moment = TryStrToDate(xText, settings); // a full date at midnight
    } else if (xText.contains(settings.dateSeparator)) {
        moment = TryStrToDateTime(xText, settings);
    } else {
        moment = TryStrToTime(xText, settings);
    }
    const auto v = TryStrToFloat(line.mid(semi + 1), settings);
    if (!moment || !v)
        return false;
    x = *moment;
    value = *v;
    return true;
}

bool ParseChartLine(QStringView line, TDateTime& x, double& value, const FormatSettings& settings)
{
    const qsizetype semi = line.indexOf(u';');
    if (semi < 0)
        return false;
    const QStringView xText = line.left(semi);
    // A date and time, or a time of day; a date alone is a record written at
    // midnight. A bare number (a day of the data editor) is no chart point.
    const std::optional<TDateTime> moment = xText.contains(u':')
                                                ? TryStrToDateTime(xText, settings)
                                                : TryStrToDate(xText, settings);
    if (!moment)
        return false;
    QString valueText = line.mid(semi + 1).toString();
    valueText.replace(u'.', settings.decimalSeparator).replace(u',', settings.decimalSeparator);
    const double v = TryStrToFloat(valueText, settings).value_or(kNoChartValue);
    if (v == kNoChartValue)
        return false;
    x = *moment;
    value = v;
    return true;
}

bool ParseJournalLine(QStringView line, TJurEntry& entry, const FormatSettings& settings)
{
    const qsizetype mark = line.indexOf(u"$$");
    if (mark < 0)
        return false;
    QStringView rest = line.mid(std::min(line.size(), mark + 3));

    const qsizetype s1 = rest.indexOf(u';');
    if (s1 < 0)
        return false;
    const auto start = TryStrToDateTime(rest.left(s1), settings);
    rest = rest.mid(s1 + 1);

    const qsizetype s2 = rest.indexOf(u';');
    if (s2 < 0)
        return false;
    const QStringView durationText = rest.left(s2);
    const auto duration = durationText.contains(u':') ? TryStrToTime(durationText, settings)
                                                      : TryStrToFloat(durationText, settings);
    rest = rest.mid(s2 + 1);

    const qsizetype s3 = rest.indexOf(u';');
    if (s3 < 0)
        return false;
    const auto pos = TryStrToInt(rest.left(s3));
    if (!start || !duration || !pos)
        return false;
    entry.Start = *start;
    entry.Duration = *duration;
    entry.Pos = *pos;
    return true;
}

QString RecordDateTimeText(TDateTime moment, const FormatSettings& settings)
{
    return DateToStr(moment, settings) + u' ' + TimeToStr(moment, settings);
}

// ---------------------------------------------------------------------------
// Data editor

QString DataDocument::FullPath() const
{
    return JoinPath(rootDir_, relPath_);
}

bool DataDocument::Open(const QString& cloudDir, const QString& relPath, const CloudSinks& sinks)
{
    rootDir_ = cloudDir;
    relPath_ = relPath;
    sinks_ = sinks;
    QStringList lines;
    const bool ok = StreamList(lines, FullPath(), sinks.log);
    readOk_ = ok;

    baseDateText = HeaderValue(lines, u"BaseDate");
    baseDate_ = TryStrToDate(baseDateText).value_or(0);
    hasBaseDate_ = baseDate_ != 0;
    if (!hasBaseDate_)
        baseDateText = QStringLiteral("00.00.00");
    unitText = HeaderValue(lines, u"Unit");

    rows.clear();
    memo_.clear();
    for (const QString& line : lines) {
        TDateTime x = 0;
        double value = 0;
        if (ParseDataLine(line, x, value))
            rows.push_back({DateToStr(DateOf(x + baseDate_)), TimeToStr(TimeOf(x)), FloatToStr(value)});
        else
            memo_.append(line);
    }
    if (rows.empty())
        NewRecord();
    return ok;
}

void DataDocument::NewRecord()
{
    const TDateTime now = Clock::Now();
    rows.push_back({DateToStr(hasBaseDate_ ? baseDate_ : DateOf(now)), TimeToStr(now), {}});
}

QStringList DataDocument::BuildLines() const
{
    QStringList out;
    out << QString::fromUtf16(kDataFileType);
    out << QStringLiteral("Revision=") + DateTimeToStr(Clock::Now());
    out << QStringLiteral("Local=") + relPath_;
    out << QStringLiteral("Unit=") + unitText;
    const auto base = TryStrToDate(baseDateText);
    out << QStringLiteral("BaseDate=") + (base ? DateToStr(*base) : QStringLiteral("0"));
    // Lines the editor did not understand are kept, so a save loses nothing.
    for (const QString& line : memo_)
        if (!line.trimmed().isEmpty()
            && !IsHeaderLine(line, {u"Type", u"Revision", u"Local", u"Unit", u"BaseDate"}))
            out << line;
    for (const Row& r : rows) {
        if (r.value.isEmpty())
            continue;
        out << (hasBaseDate_ ? r.time + u';' + r.value : r.date + u' ' + r.time + u';' + r.value);
    }
    return out;
}

namespace {

QString UnreadError(const QString& fileName)
{
    return FileError(QStringLiteral("Not saved"), fileName,
                     QStringLiteral("the file could not be read, so saving would replace what it holds"));
}

} // namespace

bool DataDocument::Save(QString* error)
{
    if (!readOk_) {
        if (error)
            *error = UnreadError(FullPath());
        return false;
    }
    if (!WriteTextLines(FullPath(), BuildLines(), error))
        return false;
    if (sinks_.ring)
        sinks_.ring->Queue(nullptr, rootDir_, relPath_, true);
    return true;
}

// ---------------------------------------------------------------------------
// Journal editor

QString JournalDocument::FullPath() const
{
    return JoinPath(rootDir_, relPath_);
}

bool JournalDocument::Open(const QString& cloudDir, const QString& relPath, const CloudSinks& sinks)
{
    readOk_ = false;
    if (relPath.isEmpty() || ExtractFileExt(relPath) != u".jur")
        return false;
    rootDir_ = cloudDir;
    relPath_ = relPath;
    sinks_ = sinks;
    QStringList lines;
    const bool ok = StreamList(lines, FullPath(), sinks.log);
    readOk_ = ok;

    rows.clear();
    memo_.clear();
    for (const QString& line : lines) {
        TJurEntry e;
        if (ParseJournalLine(line, e)) {
            rows.push_back({DateToStr(e.Start), TimeToStr(e.Start),
                            e.Duration >= 1 ? FloatToStr(e.Duration) : TimeToStr(e.Duration),
                            IntToStr(e.Pos), {}});
        } else if (!rows.empty()) {
            QString& text = rows.back().text;
            text = text.isEmpty() ? line : text + u' ' + line;
        } else {
            memo_.append(line);
        }
    }
    NewRecord();
    return ok;
}

void JournalDocument::NewRecord()
{
    const TDateTime now = Clock::Now();
    rows.push_back({DateToStr(now), TimeToStr(now), {}, {}, {}});
}

QStringList JournalDocument::BuildLines(const QString& author) const
{
    QStringList out;
    out << QString::fromUtf16(kJournalFileType);
    out << QStringLiteral("Revision=") + DateTimeToStr(Clock::Now());
    out << QStringLiteral("Autor=") + author;
    out << QStringLiteral("Local=") + relPath_;
    for (const QString& line : memo_)
        if (!line.trimmed().isEmpty()
            && !IsHeaderLine(line, {u"Type", u"Revision", u"Autor", u"Local"}))
            out << line;
    for (const Row& r : rows) {
        if (r.duration.isEmpty())
            continue;
        out << QStringLiteral("$$ ") + r.date + u' ' + r.time + u';' + r.duration + u';' + r.pos + u';';
        out << r.text;
    }
    return out;
}

bool JournalDocument::Save(const QString& author, QString* error)
{
    if (!readOk_) {
        if (error)
            *error = UnreadError(FullPath());
        return false;
    }
    if (!WriteTextLines(FullPath(), BuildLines(author), error))
        return false;
    if (sinks_.ring)
        sinks_.ring->Queue(nullptr, rootDir_, relPath_, true);
    return true;
}

} // namespace vz::nimbra
