#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_files_p.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_ring.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>

#include <unistd.h>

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

bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error, qint64 maxBytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FileError(QStringLiteral("Cannot open"), fileName, f.errorString());
        return false;
    }
    // Never more than the cap comes into memory, also when the file grows.
    const QByteArray bytes = f.size() > maxBytes ? QByteArray() : f.read(maxBytes + 1);
    if (f.size() > maxBytes || bytes.size() > maxBytes) {
        if (error)
            *error = FileError(QStringLiteral("Cannot read"), fileName,
                               QStringLiteral("larger than %1 bytes").arg(maxBytes));
        return false;
    }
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

bool WriterRefuses(const QString& fileName, QString* why)
{
    // A read-only file is not replaced, as the system's file functions refuse it.
    const QFileInfo info(fileName);
    if (!info.exists() || (info.isFile() && info.isWritable()))
        return false;
    if (why)
        *why = FileError(QStringLiteral("Cannot write"), fileName,
                         info.isFile() ? QStringLiteral("the file is read-only") : QStringLiteral("not a file"));
    return true;
}

bool TextLineWriter::Open(QString* error)
{
    if (WriterRefuses(d->fileName, error))
        return false;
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

namespace {

// One record of a copy of a data file: its moment to the millisecond, its
// value and the line it stands on. Two records are the same when moment and
// value are, however their texts write them ("9:30:00;2" and "09:30:00;2,0").
struct Record {
    qint64 ms = 0;
    double value = 0;
    QString line;
};

std::vector<Record> RecordsOf(const QStringList& lines)
{
    std::vector<Record> r;
    for (const QString& line : lines) {
        TDateTime x = 0;
        double value = 0;
        if (ParseDataLine(line, x, value))
            r.push_back({std::llround(x * kMSecsPerDay), value, line});
    }
    return r;
}

bool SameRecord(const Record* a, const Record* b)
{
    return a == b || (a && b && a->ms == b->ms && a->value == b->value);
}

// Keys the merge's indexes compared, counted: the merge's work.
std::atomic<quint64> mergeKeyComparisons{0};

// A moment: the key of the records of one moment. The indexes hash it with
// the process's seed, so that no file can put its moments where they all
// meet (a bare day number makes any moment).
struct Moment {
    qint64 ms = 0;
    bool operator==(const Moment& o) const
    {
        mergeKeyComparisons.fetch_add(1, std::memory_order_relaxed);
        return ms == o.ms;
    }
};

size_t qHash(const Moment& k, size_t seed) noexcept
{
    return ::qHash(k.ms, seed);
}

// A moment and a value: the key of the records that are the same.
struct MomentValue {
    qint64 ms = 0;
    double value = 0;
    bool operator==(const MomentValue& o) const
    {
        mergeKeyComparisons.fetch_add(1, std::memory_order_relaxed);
        return ms == o.ms && value == o.value;
    }
};

size_t qHash(const MomentValue& k, size_t seed) noexcept
{
    // Each part is hashed with the seed (the value's with the moment's
    // seeded hash), so no values a file holds share a bucket whatever the
    // seed; qHash gives 0 and -0 (equal values) one hash.
    return ::qHash(k.value, ::qHash(k.ms, seed));
}

// The records of one side of a merge, found by moment and by moment and
// value, each list in the side's order; a record is taken once, and the
// lists step past taken records as they come, so finding costs nothing
// more however many records share a moment.
class SideIndex {
public:
    explicit SideIndex(const std::vector<Record>& records) : records_(records), taken_(records.size(), false)
    {
        for (size_t i = 0; i < records.size(); ++i) {
            atMoment_[{records[i].ms}].items.push_back(int(i));
            byValue_[{records[i].ms, records[i].value}].items.push_back(int(i));
        }
        scanAt_ = atMoment_;
    }

    // The first untaken record of the moment with the value, -1 when none.
    int FirstWith(qint64 ms, double value)
    {
        const auto it = byValue_.find({ms, value});
        return it == byValue_.end() ? -1 : Front(*it);
    }

    // The first untaken record of the moment, -1 when none.
    int FirstAt(qint64 ms)
    {
        const auto it = atMoment_.find({ms});
        return it == atMoment_.end() ? -1 : Front(*it);
    }

    // The first untaken record of the moment that `fits`, in one walk of
    // the moment's records over all calls: one that does not fit is passed
    // for good, so `fits` must not come true later for a record it refused.
    template <typename Fits>
    int NextThatFits(qint64 ms, Fits fits)
    {
        const auto it = scanAt_.find({ms});
        if (it == scanAt_.end())
            return -1;
        Queue& q = *it;
        for (int i; (i = Front(q)) >= 0; ++q.next)
            if (fits(records_[size_t(i)]))
                return i;
        return -1;
    }

    void Take(int i) { taken_[size_t(i)] = true; }

    std::vector<int> Untaken() const
    {
        std::vector<int> out;
        for (size_t i = 0; i < taken_.size(); ++i)
            if (!taken_[i])
                out.push_back(int(i));
        return out;
    }

private:
    struct Queue {
        std::vector<int> items;
        size_t next = 0;
    };

    int Front(Queue& q) const
    {
        while (q.next < q.items.size() && taken_[size_t(q.items[q.next])])
            ++q.next;
        return q.next < q.items.size() ? q.items[q.next] : -1;
    }

    const std::vector<Record>& records_;
    std::vector<bool> taken_;
    QHash<Moment, Queue> atMoment_;
    QHash<Moment, Queue> scanAt_;
    QHash<MomentValue, Queue> byValue_;
};

// What the records of the base became on each side, and what each side
// added. tOf[i] and mOf[i] are the records of theirs and mine that base
// record i became, -1 where that side dropped it; tAdded and mAdded the
// records that stand for none; addedPair[t] the record mine added at the
// moment of theirs' added record t that is taken as the same (-1 none).
struct Pairing {
    std::vector<int> tOf, mOf, tAdded, mAdded, addedPair;
};

// Pairs both sides with the base together, moment by moment, in time
// linear in the records: a record with the base record's value first (so a
// deletion beside a record of the same moment leaves the rest paired with
// themselves); then a base record neither side kept takes a record of
// theirs and one of mine of one value (both sides changed it alike,
// whatever order each lists a moment's records in); the rest of a moment
// in their order (a changed value). Records both sides added at one moment
// pair by value first, then in their order.
Pairing PairRecords(const std::vector<Record>& base, const std::vector<Record>& theirs,
                    const std::vector<Record>& mine)
{
    Pairing p;
    p.tOf.assign(base.size(), -1);
    p.mOf.assign(base.size(), -1);
    SideIndex t(theirs), m(mine);
    const auto pair = [](SideIndex& side, std::vector<int>& of, size_t b, int s) {
        if (s < 0)
            return;
        side.Take(s);
        of[b] = s;
    };
    for (size_t b = 0; b < base.size(); ++b) {
        pair(t, p.tOf, b, t.FirstWith(base[b].ms, base[b].value));
        pair(m, p.mOf, b, m.FirstWith(base[b].ms, base[b].value));
    }
    for (size_t b = 0; b < base.size(); ++b) {
        if (p.tOf[b] >= 0 || p.mOf[b] >= 0)
            continue;
        // Mine's records only go, so a record of theirs without a twin
        // in mine has none later either.
        const int ti = t.NextThatFits(base[b].ms, [&](const Record& r) { return m.FirstWith(r.ms, r.value) >= 0; });
        if (ti < 0)
            continue;
        pair(m, p.mOf, b, m.FirstWith(theirs[size_t(ti)].ms, theirs[size_t(ti)].value));
        pair(t, p.tOf, b, ti);
    }
    for (size_t b = 0; b < base.size(); ++b) {
        if (p.tOf[b] < 0)
            pair(t, p.tOf, b, t.FirstAt(base[b].ms));
        if (p.mOf[b] < 0)
            pair(m, p.mOf, b, m.FirstAt(base[b].ms));
    }
    p.tAdded = t.Untaken();
    p.mAdded = m.Untaken();
    p.addedPair.assign(theirs.size(), -1);
    for (int pass = 0; pass < 2; ++pass)
        for (int ti : p.tAdded) {
            const Record& r = theirs[size_t(ti)];
            if (p.addedPair[size_t(ti)] >= 0)
                continue;
            const int mi = pass == 0 ? m.FirstWith(r.ms, r.value) : m.FirstAt(r.ms);
            if (mi >= 0) {
                m.Take(mi);
                p.addedPair[size_t(ti)] = mi;
            }
        }
    return p;
}

} // namespace

quint64 impl::MergeKeyComparisons()
{
    return mergeKeyComparisons.load(std::memory_order_relaxed);
}

bool MergeDataLines(const QStringList& base, const QStringList& theirs, const QStringList& mine,
                    QStringList& merged, QStringList* conflicts, QStringList* unread)
{
    const QString type = QString::fromUtf16(kDataFileType);
    auto isData = [&](const QStringList& lines) {
        return !lines.isEmpty() && lines.front().trimmed().compare(type, Qt::CaseInsensitive) == 0;
    };
    if (mine.isEmpty() && isData(theirs)) {
        merged = theirs;   // an empty file made meanwhile (an editor opened it) holds nothing
        return true;
    }
    if (!isData(theirs) || !isData(mine))
        return false;
    const QStringList baseLines = isData(base) ? base : QStringList();
    const std::vector<Record> b = RecordsOf(baseLines);
    const std::vector<Record> t = RecordsOf(theirs);
    const std::vector<Record> m = RecordsOf(mine);
    const Pairing pairing = PairRecords(b, t, m);
    const std::vector<int>& tOf = pairing.tOf;
    const std::vector<int>& mOf = pairing.mOf;

    // What stands at each record of theirs (in its order), and the local
    // records that stand after them (in the order of mine).
    std::vector<const Record*> atTheirs(t.size(), nullptr);
    std::vector<bool> mineAfter(m.size(), false);
    auto place = [&](int ti, int mi, bool local) {
        if (local && mi < 0)
            return;   // deleted here
        if (!local && ti < 0)
            return;   // deleted there
        const Record* rec = local ? &m[size_t(mi)] : &t[size_t(ti)];
        if (ti >= 0)
            atTheirs[size_t(ti)] = rec;
        else
            mineAfter[size_t(mi)] = true;
    };
    auto conflict = [&](const Record* mineRec, const Record* theirsRec) {
        if (conflicts)
            conflicts->append(QStringLiteral("kept '%1' of this copy, not '%2' of the other")
                                  .arg(mineRec ? mineRec->line : QStringLiteral("(deleted)"),
                                       theirsRec ? theirsRec->line : QStringLiteral("(deleted)")));
    };
    // What each record of the base became: a side that left it as it was
    // takes the other side's change or deletion; when both changed it, each
    // in its own way, the local edit stays.
    for (size_t i = 0; i < b.size(); ++i) {
        const Record* inTheirs = tOf[i] < 0 ? nullptr : &t[size_t(tOf[i])];
        const Record* inMine = mOf[i] < 0 ? nullptr : &m[size_t(mOf[i])];
        bool local = true;
        if (SameRecord(inTheirs, inMine) || SameRecord(&b[i], inTheirs))
            local = true;
        else if (SameRecord(&b[i], inMine))
            local = false;
        else
            conflict(inMine, inTheirs);
        place(tOf[i], mOf[i], local);
    }
    // Records both sides added at one moment: the same record once; two
    // values are a conflict the local one wins.
    std::vector<bool> paired(m.size(), false);
    for (int ti : pairing.tAdded) {
        const int mi = pairing.addedPair[size_t(ti)];
        if (mi >= 0) {
            paired[size_t(mi)] = true;
            if (m[size_t(mi)].value != t[size_t(ti)].value)
                conflict(&m[size_t(mi)], &t[size_t(ti)]);
        }
        place(ti, mi, mi >= 0);
    }
    for (int mi : pairing.mAdded)
        if (!paired[size_t(mi)])
            place(-1, mi, true);

    QStringList out;
    auto isRecord = [](const QString& line) {
        TDateTime x = 0;
        double value = 0;
        return ParseDataLine(line, x, value);
    };
    // Lines that are no records: those of `mine` (its header first), then
    // those only `theirs` holds, unless one side dropped a line the base
    // had. Each that is no header is named: the editor cannot read it, so a
    // merge can only keep it as it stands.
    const auto isHeader = [](const QString& line) {
        return IsHeaderLine(line, {u"Type", u"Revision", u"Local", u"Unit", u"BaseDate", u"Autor"});
    };
    QSet<QString> baseOther, mineOther, theirsOther;
    for (const QString& line : baseLines)
        if (!isRecord(line))
            baseOther.insert(line);
    for (const QString& line : theirs)
        if (!isRecord(line))
            theirsOther.insert(line);
    for (const QString& line : mine)
        if (!isRecord(line))
            mineOther.insert(line);
    // Only a line new since the base is named: one the base held was
    // named when it came.
    auto keepOther = [&](const QString& line) {
        out.append(line);
        if (unread && !isHeader(line) && !line.trimmed().isEmpty() && !baseOther.contains(line))
            unread->append(line);
    };
    for (const QString& line : mine) {
        if (isRecord(line) || !(isHeader(line) || !baseOther.contains(line) || theirsOther.contains(line)))
            continue;
        if (isHeader(line) || line.trimmed().isEmpty())
            out.append(line);
        else
            keepOther(line);
    }
    for (const QString& line : theirs)
        if (!isRecord(line) && !isHeader(line) && !line.trimmed().isEmpty() && !mineOther.contains(line)
            && !baseOther.contains(line))
            keepOther(line);

    // The records in the order of `theirs`, then those only `mine` holds.
    for (const Record* rec : atTheirs)
        if (rec)
            out.append(rec->line);
    for (size_t i = 0; i < m.size(); ++i)
        if (mineAfter[i])
            out.append(m[i].line);
    merged = std::move(out);
    return true;
}

QString UnreadLineText(const QString& fileName, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    if (lines.size() == 1)
        return QStringLiteral("Kept in %1 as it stands, no record the editor reads: '%2'")
            .arg(QDir::toNativeSeparators(fileName), lines.front());
    return QStringLiteral("Kept in %1 as they stand, %2 lines no record the editor reads, the first: '%3'")
        .arg(QDir::toNativeSeparators(fileName), QString::number(lines.size()), lines.front());
}

QString DownloadSideFile(const QString& path)
{
    const QString suffix = QStringLiteral("..download");
    const QString name = QFileInfo(path).fileName();
    // QSaveFile may make its temporary file beside the side file, with ".XXXXXX" added.
    constexpr int kTemporarySuffix = 7;
    const QString folder = path.left(path.size() - name.size());
    const int nameMax = LocalNameMax(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (QFile::encodeName(name + suffix).size() + kTemporarySuffix <= nameMax)
        return path + suffix;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha256);
    return folder + u'.' + QString::fromLatin1(hash.left(8).toHex()) + suffix;
}

int LocalNameMax(const QString& folder)
{
    QString at = QFileInfo(NativePath(folder)).absoluteFilePath();
    for (;;) {
        errno = 0;
        const long max = ::pathconf(QFile::encodeName(at).constData(), _PC_NAME_MAX);
        if (max > 0)
            return int(std::min<long>(max, 1 << 20));
        const QString up = QFileInfo(at).path();
        if (errno != ENOENT && errno != ENOTDIR)
            break;
        if (up == at)
            break;
        at = up;
    }
    return NAME_MAX;
}

int RemoveStaleDownloads(const QString& cloudDir, QStringList* failures)
{
    int removed = 0;
    if (cloudDir.isEmpty())
        return removed;
    const QString suffix = DownloadSideFile(QString());
    // Also the temporary file of a side file cut short, where one is named.
    QDirIterator it(NativePath(cloudDir), {QLatin1Char('*') + suffix + QLatin1Char('*')},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFile::remove(path))
            ++removed;
        else if (failures)
            failures->append(QStringLiteral("Cannot delete %1").arg(QDir::toNativeSeparators(path)));
    }
    return removed;
}

bool StreamList(QStringList& list, const QString& fileName, CloudLog* log, int retryDelayMs,
                QString* error)
{
    if (!QFileInfo::exists(fileName)) {
        // Made only where nothing stands: a file that a download or the
        // import put there meanwhile is read, never emptied.
        QFile f(fileName);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            list.clear();
            return true;
        }
        if (!QFileInfo::exists(fileName)) {
            list.clear();
            if (error)
                *error = FileError(QStringLiteral("Cannot create"), fileName, f.errorString());
            return false;
        }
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
    read_ = lines;

    baseDateText = HeaderValue(lines, u"BaseDate");
    baseDate_ = TryStrToDate(baseDateText).value_or(0);
    hasBaseDate_ = baseDate_ != 0;
    if (!hasBaseDate_)
        baseDateText = QStringLiteral("00.00.00");
    unitText = HeaderValue(lines, u"Unit");

    rows.clear();
    memo_.clear();
    openedLines_.clear();
    namedUnread_.clear();
    for (const QString& line : lines) {
        TDateTime x = 0;
        double value = 0;
        if (ParseDataLine(line, x, value)) {
            rows.push_back({DateToStr(DateOf(x + baseDate_)), TimeToStr(TimeOf(x)), FloatToStr(value)});
            openedLines_.append(line);
        } else {
            memo_.append(line);
        }
    }
    opened_ = rows;
    if (rows.empty())
        NewRecord();
    return ok;
}

void DataDocument::NewRecord()
{
    const TDateTime now = Clock::Now();
    rows.push_back({DateToStr(hasBaseDate_ ? baseDate_ : DateOf(now)), TimeToStr(now), {}});
}

namespace {

QString RowError(const QString& fileName, size_t index, const QString& line, const QString& why)
{
    return FileError(QStringLiteral("Not saved"), fileName,
                     QStringLiteral("row %1 '%2' %3").arg(index + 1).arg(line, why));
}

} // namespace

bool DataDocument::BuildLines(QStringList& out, QString* error) const
{
    out.clear();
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
    auto refuse = [&](size_t i, const QString& line, const QString& why) {
        if (error)
            *error = RowError(FullPath(), i, line, why);
        return false;
    };
    const QString unreadable = QStringLiteral("would not read back as a record");
    // A row as it was opened is written as it was read, whatever form its
    // writer gave the time, the date or the number ("09:30:00;2,50", a
    // midnight record without a time): only what the operator changed
    // changes in the file. Rows are found by their cells, so rows taken out
    // or put in before it do not matter.
    auto cellsKey = [](const Row& r) { return r.date + u'\x1f' + r.time + u'\x1f' + r.value; };
    auto momentKey = [](const Row& r) { return r.date + u'\x1f' + r.time; };
    // The opened row each row stands for: first the rows as they were
    // opened, by all their cells; then a row whose value changed, by its
    // date and time cells. -1: a new row or one whose moment was edited.
    std::vector<bool> usedOpened(opened_.size(), false);
    std::vector<int> openedOf(rows.size(), -1);
    const auto match = [&](const auto& key) {
        QHash<QString, std::vector<int>> byKey;
        for (size_t o = 0; o < opened_.size(); ++o)
            if (!usedOpened[o])
                byKey[key(opened_[o])].push_back(int(o));
        for (size_t i = 0; i < rows.size(); ++i) {
            if (openedOf[i] >= 0 || rows[i].value.isEmpty())
                continue;
            int found = -1;
            if (i < opened_.size() && !usedOpened[i] && key(opened_[i]) == key(rows[i]))
                found = int(i);
            const auto it = byKey.constFind(key(rows[i]));
            if (found < 0 && it != byKey.constEnd())
                for (int o : *it)
                    if (!usedOpened[size_t(o)]) {
                        found = o;
                        break;
                    }
            if (found >= 0) {
                usedOpened[size_t(found)] = true;
                openedOf[i] = found;
            }
        }
    };
    match(cellsKey);
    std::vector<bool> asOpened(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i)
        asOpened[i] = openedOf[i] >= 0;
    match(momentKey);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.value.isEmpty())
            continue;
        if (asOpened[i]) {
            out << openedLines_[openedOf[i]];
            continue;
        }
        QString line = hasBaseDate_ ? r.time + u';' + r.value : r.date + u' ' + r.time + u';' + r.value;
        TDateTime x = 0;
        double value = 0;
        const bool reads = ParseDataLine(line, x, value);
        if (openedOf[i] >= 0) {
            // A row whose moment was not edited keeps its moment: when the
            // cells do not give it back (a day number, a day past the year
            // 9999), its X is written as it was read.
            const QString& read = openedLines_[openedOf[i]];
            TDateTime readX = 0;
            double readValue = 0;
            ParseDataLine(read, readX, readValue);
            if (!reads || std::abs(x - readX) * kMSecsPerDay >= 0.5) {
                line = read.left(read.indexOf(u';') + 1) + r.value;
                if (!ParseDataLine(line, x, value))
                    return refuse(i, line, unreadable);
            }
            out << line;
            continue;
        }
        // What no reader takes back would turn into memo text at the next
        // open: not written. A date past the year 9999 has five digits,
        // which no date reader takes.
        int year = 0, month = 0, day = 0;
        const std::optional<TDateTime> date = TryStrToDate(r.date);
        if (date)
            DecodeDate(*date, year, month, day);
        if (!hasBaseDate_ && (!date || year > 9999))
            return refuse(i, line, QStringLiteral("has no date the file can hold"));
        // A day file writes the time alone: another day would be lost.
        if (hasBaseDate_ && r.date != DateToStr(baseDate_))
            return refuse(i, line, QStringLiteral("is not on the day of the file"));
        if (!reads)
            return refuse(i, line, unreadable);
        out << line;
    }
    return true;
}

QStringList DataDocument::BuildLines() const
{
    QStringList out;
    BuildLines(out);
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
    QStringList lines;
    if (!BuildLines(lines, error))
        return false;
    QStringList conflicts, unread;
    {
        const CloudFileLock fileLock(FullPath());
        // Records that reached the file since it was read (a download, the
        // import) stay; what this editor changed or dropped stays so.
        QStringList now;
        QStringList merged;
        const bool merges = QFileInfo::exists(FullPath()) && ReadTextLines(FullPath(), now)
                            && now != read_ && MergeDataLines(read_, now, lines, merged, &conflicts, &unread);
        if (!WriteTextLines(FullPath(), merges ? merged : lines, error))
            return false;
        // The rows stay as they are, so the lines they give are the base of
        // the next save: what the merge took from the file then counts as
        // changed there since, and is kept again.
        read_ = lines;
    }
    if (sinks_.log)
        for (const QString& conflict : conflicts)
            sinks_.log->AddLog(QStringLiteral("ApplEvents"),
                               QStringLiteral("Conflict in %1: %2").arg(QDir::toNativeSeparators(FullPath()), conflict));
    // The base of the next merge is this editor's own lines, which lack
    // what the merge took from the file: the lines named once are not named
    // again.
    QStringList fresh;
    for (const QString& line : unread)
        if (!namedUnread_.contains(line))
            fresh << line;
    for (const QString& line : fresh)
        namedUnread_.insert(line);
    if (sinks_.log && !fresh.isEmpty())
        sinks_.log->AddLog(QStringLiteral("ApplEvents"), UnreadLineText(FullPath(), fresh));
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
    openedEntryLines_.clear();
    openedTextLines_.clear();
    for (const QString& line : lines) {
        TJurEntry e;
        if (ParseJournalLine(line, e)) {
            rows.push_back({DateToStr(e.Start), TimeToStr(e.Start),
                            e.Duration >= 1 ? FloatToStr(e.Duration) : TimeToStr(e.Duration),
                            IntToStr(e.Pos), {}});
            openedEntryLines_.append(line);
            openedTextLines_.emplace_back();
        } else if (!rows.empty()) {
            QString& text = rows.back().text;
            text = text.isEmpty() ? line : text + u' ' + line;
            openedTextLines_.back().append(line);
        } else {
            memo_.append(line);
        }
    }
    opened_ = rows;
    NewRecord();
    return ok;
}

void JournalDocument::NewRecord()
{
    const TDateTime now = Clock::Now();
    rows.push_back({DateToStr(now), TimeToStr(now), {}, {}, {}});
}

bool JournalDocument::BuildLines(const QString& author, QStringList& out, QString* error) const
{
    out.clear();
    out << QString::fromUtf16(kJournalFileType);
    out << QStringLiteral("Revision=") + DateTimeToStr(Clock::Now());
    out << QStringLiteral("Autor=") + author;
    out << QStringLiteral("Local=") + relPath_;
    for (const QString& line : memo_)
        if (!line.trimmed().isEmpty()
            && !IsHeaderLine(line, {u"Type", u"Revision", u"Autor", u"Local"}))
            out << line;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.duration.isEmpty())
            continue;
        const bool wasRead = i < opened_.size();
        const Row* o = wasRead ? &opened_[i] : nullptr;
        // An entry as it was read keeps its lines.
        if (o && r.date == o->date && r.time == o->time && r.duration == o->duration && r.pos == o->pos) {
            out << openedEntryLines_[int(i)];
        } else {
            const QString line = QStringLiteral("$$ ") + r.date + u' ' + r.time + u';' + r.duration + u';' + r.pos + u';';
            TJurEntry e;
            if (!ParseJournalLine(line, e)) {
                if (error)
                    *error = RowError(FullPath(), i, line, QStringLiteral("would not read back as an entry"));
                return false;
            }
            out << line;
        }
        // A text that reads as an entry line would come back as an entry: a
        // text read from several lines that joins into one keeps its lines,
        // a typed one is refused.
        TJurEntry e;
        const bool readsAsEntry = ParseJournalLine(r.text, e);
        if (readsAsEntry && o && r.text == o->text && openedTextLines_[i].size() > 1) {
            out << openedTextLines_[i];
            continue;
        }
        if (readsAsEntry) {
            if (error)
                *error = RowError(FullPath(), i, r.text, QStringLiteral("is a text that would read back as an entry"));
            return false;
        }
        out << r.text;
    }
    return true;
}

QStringList JournalDocument::BuildLines(const QString& author) const
{
    QStringList out;
    BuildLines(author, out);
    return out;
}

bool JournalDocument::Save(const QString& author, QString* error)
{
    if (!readOk_) {
        if (error)
            *error = UnreadError(FullPath());
        return false;
    }
    QStringList lines;
    if (!BuildLines(author, lines, error))
        return false;
    {
        const CloudFileLock fileLock(FullPath());
        if (!WriteTextLines(FullPath(), lines, error))
            return false;
    }
    if (sinks_.ring)
        sinks_.ring->Queue(nullptr, rootDir_, relPath_, true);
    return true;
}

} // namespace vz::nimbra
