#include "vizirad/core/archive.h"
#include "vizirad/core/link.h"

#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

const QString kDcf = QStringLiteral(".dcf");

// Message-table entry with one %s, or the entry and the text when a
// translation does not take it.
QString MsgWith(int entry, const QString& arg)
{
    try {
        return Format(Msg(entry), arg);
    } catch (const ConvertError&) {
        return Msg(entry) + QLatin1Char(' ') + arg;
    }
}

void LogError(TBlock& block, const QString& text) { block.Owner->Log(text, kLogError); }

void LogNoAccess(TBlock& block, const QString& fileName)
{
    LogError(block, Msg(56) + QLatin1Char(' ') + fileName);
}

bool IsDailyBlock(const TBlock& block) { return block.Index == 0 || block.IsAlias(); }

// The period (day, year) whose file each block's sequential read holds,
// so that a call for the same file goes on without building its name.
std::unordered_map<const TBlock*, double>& HeldPeriods()
{
    static std::unordered_map<const TBlock*, double> periods;
    return periods;
}

// What of a date picks the block's file: the day, the year, or nothing.
double ArchivePeriod(const TBlock& block, TDateTime date)
{
    if (IsDailyBlock(block))
        return DateOf(date);
    if (block.Flags & kBlockLatestOnly)
        return 0;
    return YearOf(date);
}

// The name to open: the file, or the name of an older release when only
// that exists; empty when neither does.
QString ExistingArchive(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    if (FileExists(fileName))
        return fileName;
    const QString legacy = LegacyArchiveName(fileName);
    if (legacy != fileName && FileExists(legacy))
        return legacy;
    return {};
}

// What to show of a name that could not be made.
QString ShownName(const TBlock& block, const QString& fileName)
{
    if (!fileName.isEmpty())
        return fileName;
    return block.Owner->CtrName + QLatin1Char(' ') + block.ShortName;
}

QByteArray EncodeRecord(const TBlock& block)
{
    TDateTime t = block.DataTime;
    if (block.Artefact)
        t += kArtefactTimeOffset;
    QByteArray record(int(ArchiveRecordSize(block)), Qt::Uninitialized);
    const uint64_t bits = qToLittleEndian(std::bit_cast<uint64_t>(t));
    std::memcpy(record.data(), &bits, sizeof bits);
    const std::span<uint8_t> image = block.Image();
    std::memcpy(record.data() + kArchiveTimeSize, image.data(), image.size());
    return record;
}

// Puts a record read from a file into the block: time (artefact rule) and
// image.
void DecodeRecord(TBlock& block, std::span<const uint8_t> record)
{
    uint64_t bits = 0;
    std::memcpy(&bits, record.data(), sizeof bits);
    TDateTime t = std::bit_cast<double>(qFromLittleEndian(bits));
    block.Artefact = t > kArtefactTimeOffset ? 1 : 0;
    if (block.Artefact)
        t -= kArtefactTimeOffset;
    block.DataTime = t;
    const std::span<uint8_t> image = block.Image();
    std::memcpy(image.data(), record.data() + kArchiveTimeSize,
                std::min<size_t>(image.size(), record.size() - kArchiveTimeSize));
}

QByteArray Header(TBlock& block)
{
    TControllerId& id = block.Owner->Id;
    id.Extra5 = uint8_t(block.DataSize & 0xFF);
    id.Extra6 = uint8_t(block.DataSize >> 8);
    const auto bytes = id.Bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), kArchiveHeaderSize);
}

enum class Appended { Done, Failed, NotSound };

// The save of every poll, on one descriptor: the file opened once, its size
// and header looked at as InspectArchive does, the record written at its
// end and the descriptor closed, so that the record is in the file when the
// save returns. A file missing, damaged, with a torn tail or that cannot be
// opened is NotSound, untouched: the long way deals with it.
Appended AppendToSoundFile(TBlock& block, const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Appended::NotSound;
    const qint64 recordSize = ArchiveRecordSize(block);
    struct stat st {};
    char header[kArchiveHeaderSize];
    const bool sound = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                       && qint64(st.st_size) - kArchiveHeaderSize >= recordSize
                       && (qint64(st.st_size) - kArchiveHeaderSize) % recordSize == 0
                       && ::pread(fd, header, kArchiveHeaderSize, 0) == kArchiveHeaderSize
                       && uint16_t(uint8_t(header[5]) | uint8_t(header[6]) << 8) == block.DataSize;
    if (!sound) {
        ::close(fd);
        return Appended::NotSound;
    }
    const QByteArray record = EncodeRecord(block);
    qsizetype done = 0;
    while (done < record.size()) {
        const ssize_t n = ::pwrite(fd, record.constData() + done, size_t(record.size() - done), st.st_size + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // A part written is a torn tail, which the next save cuts off.
    const bool written = done == record.size();
    if (::close(fd) != 0 || !written)
        return Appended::Failed;
    const qint64 records = (qint64(st.st_size) - kArchiveHeaderSize) / recordSize + 1;
    block.ArchiveRecCount = block.ArchiveRecNo = int32_t(std::min<qint64>(records, INT32_MAX));
    return Appended::Done;
}

// Appends to a sound file; a torn last record is cut off first.
bool AppendTo(TBlock& block, const QString& fileName, const ArchiveFileInfo& info)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 end = kArchiveHeaderSize + ArchiveRecordSize(block) * info.records;
    if (info.tornTail) {
        if (!f.resize(end))
            return false;
        // The bytes of a record cut short by a crash are gone for good: the
        // day's log says which file lost how many.
        block.Owner->Log(QStringLiteral("Обрезан неполный хвост архива %1: %2 байт")
                             .arg(fileName)
                             .arg(info.size - end),
                         kLogError);
    }
    if (!f.seek(end))
        return false;
    const QByteArray record = EncodeRecord(block);
    if (f.write(record) != record.size() || !f.flush())
        return false;
    f.close();
    if (f.error() != QFileDevice::NoError)
        return false;
    block.ArchiveRecCount = block.ArchiveRecNo = info.records + 1;
    return true;
}

bool StartFile(TBlock& block, const QString& fileName)
{
    // The state's day file begun anew is a new day for the view, whichever of
    // the blocks that share it wrote first: an alias read after midnight
    // before the state's own record begins it too (an alias that keeps only
    // its latest record begins its file at every save, and asks nothing).
    if (block.Index == 0 || (block.IsAlias() && !(block.Flags & kBlockLatestOnly)))
        block.Owner->ReadAllBlocks = 1;
    const QByteArray content = Header(block) + EncodeRecord(block);
    if (block.Flags & kBlockLatestOnly) {
        // The only record there is: replaced whole or not at all.
        QString why;
        if (!ReplaceFile(fileName, content, false, &why))
            return false;
    } else {
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        if (f.write(content) != content.size() || !f.flush())
            return false;
        f.close();
        if (f.error() != QFileDevice::NoError)
            return false;
    }
    block.ArchiveRecCount = block.ArchiveRecNo = 1;
    return true;
}

bool WriteRecord(TBlock& block, const QString& fileName)
{
    if (!(block.Flags & kBlockLatestOnly)) {
        switch (AppendToSoundFile(block, fileName)) {
        case Appended::Done:
            return true;
        case Appended::Failed:
            return false;
        case Appended::NotSound:
            break;
        }
    }
    if (!(block.Flags & kBlockLatestOnly) && FileExists(fileName)) {
        const ArchiveFileInfo info = InspectArchive(fileName, block.DataSize);
        if (!info.damaged)
            return AppendTo(block, fileName, info);
        if (SetArchiveAside(fileName).isEmpty())
            return false;
    }
    return StartFile(block, fileName);
}

// A failed read: the block shows nothing of this file.
bool ReadFailed(TBlock& block)
{
    block.ArchiveRecCount = 0;
    block.SetValid(false);
    return false;
}

} // namespace

ArchiveHooks& BlockFileHooks()
{
    static ArchiveHooks hooks;
    return hooks;
}

// ---- Names ----

QString ArchiveFileName(const TBlock& block, TDateTime date)
{
    const TFController& view = *block.Owner;
    const QChar blank = QLatin1Char(' ');
    QString name;
    if (IsDailyBlock(block)) {
        const TBlock* state = view.Blocks[0] ? view.Blocks[0] : &block;
        name = view.CtrName + blank + state->ShortName + blank + Msg(59) + blank
               + FormatDateTime(u"dd-mm-yy", date) + kDcf;
    } else if (block.Flags & kBlockLatestOnly) {
        name = view.CtrName + blank + block.ShortName + kDcf;
    } else {
        name = view.CtrName + blank + block.ShortName + blank + Msg(59) + blank
               + Format(u"%4.4d", YearOf(date)) + Msg(60) + kDcf;
    }
    // The names come from the controller and its description: one file name
    // inside the data folder, nothing else.
    if (!IsSafeNamePart(name))
        return {};
    return JoinPath(view.DataFolder(), name);
}

QString LegacyArchiveName(const QString& fileName)
{
    QString legacy = fileName;
    legacy.replace(QStringLiteral("год."), QStringLiteral("г."));
    return legacy;
}

void ExportFileName(const TBlock& block, int year, QString& fileName)
{
    const QString name = block.Owner->DisplayName() + QLatin1Char('_') + block.ShortName
                         + Format(u"_%2.2d.txt", year);
    fileName = IsSafeNamePart(name) ? ExeDir() + MessageFolderName(3) + QLatin1Char('/') + name
                                    : QString();
}

void ArchiveFileMask(const TBlock& block, QString& text)
{
    // The names are the archive file's characters, whatever they hold; the
    // files are named after the controller's name, not its alias.
    const QString shortName = MaskLiteral(block.ShortName);
    text = shortName + QStringLiteral("|*") + MaskLiteral(block.Owner->CtrName) + QLatin1Char('*') + shortName
           + QStringLiteral("*.dcf");
}

QString ArchiveChartFilter(const TBlock& block)
{
    QString mask;
    ArchiveFileMask(block, mask);
    return MaskLiteral(block.Caption) + QLatin1Char('(') + mask + QStringLiteral(")|") + mask;
}

// ---- Soundness ----

ArchiveFileInfo InspectArchive(const QString& fileName, uint16_t dataSize)
{
    ArchiveFileInfo info;
    const QFileInfo fi(fileName);
    info.exists = fi.isFile();
    if (!info.exists)
        return info;
    info.size = fi.size();
    const qint64 recordSize = qint64(dataSize) + kArchiveTimeSize;
    const qint64 body = info.size - kArchiveHeaderSize;
    if (body < recordSize) {
        info.damaged = true;
        return info;
    }
    QFile f(fileName);
    char header[kArchiveHeaderSize];
    if (!f.open(QIODevice::ReadOnly) || f.read(header, kArchiveHeaderSize) != kArchiveHeaderSize) {
        // Unreadable is not damaged: the caller reports it and keeps the file.
        info.records = 0;
        return info;
    }
    info.headerDataSize = uint16_t(uint8_t(header[5]) | uint8_t(header[6]) << 8);
    if (info.headerDataSize != dataSize) {
        info.damaged = true;
        return info;
    }
    info.records = int32_t(std::min<qint64>(body / recordSize, INT32_MAX));
    info.tornTail = body % recordSize != 0;
    return info;
}

QString SetArchiveAside(const QString& fileName)
{
    QString target = fileName + QStringLiteral(".bad");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = fileName + QLatin1Char('.') + QString::number(n) + QStringLiteral(".bad");
    return QFile::rename(fileName, target) ? target : QString();
}

// ---- Operations ----

void SaveBlockToArchive(TBlock& block)
{
    if (!block.IsValid() || block.DataSize == 0 || block.Image().size() < block.DataSize)
        return;
    const QString fileName = ArchiveFileName(block, block.DataTime);
    block.Artefact = IsArtefact(block) ? 1 : 0;
    const bool written = !fileName.isEmpty() && WriteRecord(block, fileName);
    // Saved; values the operator typed and has not sent keep it changed.
    // Only a record not written is an error of the file.
    if (!written)
        LogNoAccess(block, ShownName(block, fileName));
    else if (!HasUnsentBits(block))
        block.Modified = 0;
    if (BlockFileHooks().AfterSave)
        BlockFileHooks().AfterSave(block, written);
}

bool OpenArchive(TBlock& block, const QString& fileName, int mode)
{
    const QString file = ExistingArchive(fileName);
    if (file.isEmpty()) {
        LogError(block, MsgWith(61, ShownName(block, fileName)));
        return ReadFailed(block);
    }
    const ArchiveFileInfo info = InspectArchive(file, block.DataSize);
    if (info.damaged) {
        LogError(block, MsgWith(62, file));
        ReadFailed(block);
        SetArchiveAside(file);
        return false;
    }
    QFile f(file);
    if (info.records < 1 || !f.open(QIODevice::ReadOnly)) {
        LogNoAccess(block, file);
        return ReadFailed(block);
    }
    const int32_t count = info.records;
    int32_t recNo = 0;
    switch (mode) {
    case kArchiveFirst:
        recNo = 0;
        break;
    case kArchivePrevious:
        recNo = block.ArchiveRecNo - 1;
        break;
    case kArchiveNext:
        recNo = block.ArchiveRecNo + 1;
        break;
    case kArchiveLast:
        recNo = count;
        break;
    default:
        recNo = block.ArchiveSeek;
        break;
    }
    recNo = std::clamp(recNo, 1, count);
    const qint64 recordSize = ArchiveRecordSize(block);
    QByteArray record;
    if (f.seek(kArchiveHeaderSize + recordSize * (recNo - 1)))
        record = f.read(recordSize);
    if (record.size() != recordSize) {
        LogNoAccess(block, file);
        return ReadFailed(block);
    }
    DecodeRecord(block, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.constData()),
                                                 size_t(record.size())));
    block.ArchiveRecCount = count;
    block.ArchiveRecNo = recNo;
    block.SetValid(true);
    return true;
}

bool LoadArchived(TBlock& block, int mode, TDateTime date)
{
    const QString fileName = ArchiveFileName(block, date);
    if (!ExistingArchive(fileName).isEmpty())
        return OpenArchive(block, fileName, mode);

    const TDateTime now = Clock::Now();
    const bool latestOnly = (block.Flags & kBlockLatestOnly) != 0;
    const bool daily = IsDailyBlock(block);
    const bool current = latestOnly || (daily ? DateOf(date) == DateOf(now)
                                              : YearOf(date) == YearOf(now));
    if (!current) {
        // Nothing of that date exists: what the block held before is not it.
        ReadFailed(block);
        return false;
    }
    if (!daily && !latestOnly && block.Owner->DataDir.isEmpty()) {
        // A new year's settings archive starts with last year's final
        // settings, dated 1 January.
        const int year = YearOf(now);
        const QString previous = ArchiveFileName(block, EncodeDate(year - 1, 7, 1));
        if (!ExistingArchive(previous).isEmpty() && OpenArchive(block, previous, kArchiveLast)) {
            block.DataTime = EncodeDate(year, 1, 1);
            block.SaveToArchive();
        }
    }
    return false;
}

bool EnsureArchiveLoaded(TBlock& block)
{
    const bool valid = block.IsValid();
    if (block.ArchiveRecCount == 0) {
        block.SetValid(false);
        return valid;
    }
    if (block.ArchiveRecCount != block.ArchiveRecNo || !valid)
        return LoadArchived(block, kArchiveLast, Clock::Now());
    return valid;
}

void CloseArchiveReading(TBlock& block)
{
    block.ArchiveStream.reset();
    block.ArchiveReading = 0;
}

// ---- Working copies ----

BlockWorkingCopy::BlockWorkingCopy(TBlock& block) : block_(block), work_(Capture(block)) {}

BlockWorkingCopy::~BlockWorkingCopy() = default;

namespace {

// A working copy in its block, with the live state it put aside.
struct CopyIn {
    TBlock* block;
    BlockWorkingCopy::Saved* live;
    const BlockWorkingCopy* copy;
    bool aside = false; // put aside for a delivery (LiveSideIn)
};

// Main thread only: working copies are made and used there.
std::vector<CopyIn>& CopiesIn()
{
    static std::vector<CopyIn> in;
    return in;
}

bool SharesImage(const TBlock& a, const TBlock& b)
{
    if (&a == &b)
        return true;
    const uint8_t* image = a.Data().data();
    return image && image == b.Data().data();
}

#ifndef NDEBUG
// A debug build stops at once when an event loop (a nested exec, a
// processEvents, a progress step) runs while a working copy is in its block,
// or while other bytes are laid over a block in place: a delivery or an
// operator's command would meet the copy or the laid bytes instead of the
// live block. Every dispatcher says it is awake as it starts handing out
// events.
void EventsWhileCopyIn()
{
    for (const CopyIn& c : CopiesIn()) {
        if (c.aside)
            continue;
        const QByteArray block = c.block->Caption.toUtf8();
        const QByteArray view = c.block->Owner ? c.block->Owner->CtrName.toUtf8() : QByteArray();
        qFatal("An event loop ran while a working copy was in block \"%s\" of \"%s\": "
               "no events may be handed out inside a BlockWorkingCopy::Span or BlockReadScope",
               block.constData(), view.constData());
    }
    if (const TBlock* laid = BlockWithBytesInPlace()) {
        const QByteArray block = laid->Caption.toUtf8();
        const QByteArray view = laid->Owner ? laid->Owner->CtrName.toUtf8() : QByteArray();
        qFatal("An event loop ran while bytes were laid over block \"%s\" of \"%s\": "
               "no events may be handed out inside a BytesInPlace or TypedEditsLaid",
               block.constData(), view.constData());
    }
}
#endif

} // namespace

void WatchEventsWhileCopyIn()
{
#ifndef NDEBUG
    static QPointer<QAbstractEventDispatcher> watched;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == watched)
        return;
    watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, EventsWhileCopyIn,
                     Qt::DirectConnection);
#endif
}

BlockWorkingCopy::Span::Span(BlockWorkingCopy& copy) : copy_(&copy)
{
    ++copy_->inUse_;
    if (copy_->inUse_ == 1) {
        WatchEventsWhileCopyIn();
        Exchange(copy_->block_, copy_->work_);
        CopiesIn().push_back({&copy_->block_, &copy_->work_, copy_});
    }
}

BlockWorkingCopy::Span::~Span()
{
    if (--copy_->inUse_ == 0) {
        Exchange(copy_->block_, copy_->work_);
        std::erase_if(CopiesIn(), [this](const CopyIn& c) { return c.live == &copy_->work_; });
    }
}

bool WorkingCopyIn(const TBlock& block)
{
    return std::any_of(CopiesIn().begin(), CopiesIn().end(),
                       [&](const CopyIn& c) { return !c.aside && SharesImage(*c.block, block); });
}

bool EventsMayRun()
{
    return BlockWithBytesInPlace() == nullptr
           && std::none_of(CopiesIn().begin(), CopiesIn().end(), [](const CopyIn& c) { return !c.aside; });
}

// Puts one state into the block and the block's into the other: used both
// to bring the working copy in and to put the live block back.
void BlockWorkingCopy::Exchange(TBlock& block, Saved& other)
{
    const std::span<uint8_t> image = block.Image();
    const size_t n = std::min(image.size(), other.image.size());
    std::swap_ranges(image.begin(), image.begin() + std::ptrdiff_t(n), other.image.begin());
    std::swap(block.DataTime, other.dataTime);
    // An alias keeps its validity in the state block.
    TBlock* state = block.Owner ? block.Owner->Blocks[0] : nullptr;
    if (block.IsAlias() && state && state != &block)
        std::swap(state->Valid, other.sharedValid);
    std::swap(block.Valid, other.valid);
    std::swap(block.Artefact, other.artefact);
    std::swap(block.Modified, other.modified);
    std::swap(block.ArchiveRecNo, other.recNo);
    std::swap(block.ArchiveRecCount, other.recCount);
    std::swap(block.ArchiveSeek, other.seek);
    std::swap(block.ArchiveReading, other.reading);
    std::swap(block.ArchiveStream, other.stream);
    std::swap(HeldPeriods()[&block], other.period);
}

BlockWorkingCopy::Saved BlockWorkingCopy::Capture(const TBlock& block)
{
    return Saved{std::vector<uint8_t>(block.Image().begin(), block.Image().end()),
                 block.DataTime,
                 block.Valid,
                 block.IsValid() ? uint8_t(1) : uint8_t(0),
                 block.Artefact,
                 block.Modified,
                 block.ArchiveRecNo,
                 block.ArchiveRecCount,
                 block.ArchiveSeek,
                 0,
                 nullptr,
                 0};
}

namespace {
// Records shown beside their blocks' images, each with its viewer.
struct ShownRecord {
    const TBlock* block;
    RecordViewer viewer;
    std::unique_ptr<BlockWorkingCopy> copy;
};
std::list<ShownRecord>& ShownRecords()
{
    static std::list<ShownRecord> shown;
    return shown;
}

// Whether the copy is in its block now (a span of it lives): it stays.
bool Drawn(const BlockWorkingCopy* copy)
{
    return std::any_of(CopiesIn().begin(), CopiesIn().end(), [&](const CopyIn& c) { return c.copy == copy; });
}
} // namespace

BlockWorkingCopy* ShownRecordOf(const TBlock& block, RecordViewer viewer)
{
    for (ShownRecord& r : ShownRecords())
        if (r.block == &block && r.viewer == viewer)
            return r.copy.get();
    return nullptr;
}

BlockWorkingCopy& ShowRecord(TBlock& block, RecordViewer viewer)
{
    if (BlockWorkingCopy* shown = ShownRecordOf(block, viewer))
        return *shown;
    return *ShownRecords().emplace_back(ShownRecord{&block, viewer, std::make_unique<BlockWorkingCopy>(block)}).copy;
}

bool ShowsArchivedRecord(const TBlock& block, RecordViewer viewer) { return ShownRecordOf(block, viewer) != nullptr; }

void ShowLive(const TBlock& block, RecordViewer viewer)
{
    // An alias and its state block share one image: both show it again.
    std::erase_if(ShownRecords(), [&](const ShownRecord& r) {
        return r.viewer == viewer && SharesImage(*r.block, block) && !Drawn(r.copy.get());
    });
}

void DropShownRecords(const TBlock& block)
{
    std::erase_if(ShownRecords(), [&](const ShownRecord& r) { return r.block == &block; });
}

void DropShownRecordsOf(RecordViewer viewer)
{
    std::erase_if(ShownRecords(), [&](const ShownRecord& r) { return r.viewer == viewer && !Drawn(r.copy.get()); });
}

ShownRecordIn::ShownRecordIn(TBlock& block, RecordViewer viewer)
{
    if (BlockWorkingCopy* shown = ShownRecordOf(block, viewer))
        in_ = std::make_unique<BlockWorkingCopy::Span>(*shown);
}

bool ShownRecordInImage(const TBlock& block)
{
    for (const CopyIn& c : CopiesIn()) {
        if (c.aside || !SharesImage(*c.block, block))
            continue;
        if (std::any_of(ShownRecords().begin(), ShownRecords().end(),
                        [&](const ShownRecord& r) { return r.copy.get() == c.copy; }))
            return true;
    }
    return false;
}

void CheckImageIsLive(const TBlock& block, const char* where)
{
#ifndef NDEBUG
    if (!ShownRecordInImage(block))
        return;
    const QByteArray caption = block.Caption.toUtf8();
    const QByteArray view = block.Owner ? block.Owner->CtrName.toUtf8() : QByteArray();
    qFatal("%s met a shown record in the image of block \"%s\" of \"%s\": the image holds only what the "
           "controller gave or an operator's send delivered",
           where, caption.constData(), view.constData());
#else
    Q_UNUSED(block);
    Q_UNUSED(where);
#endif
}

LiveSideIn::LiveSideIn(TBlock& block)
{
    // The copies come out last in first.
    auto& in = CopiesIn();
    for (auto it = in.rbegin(); it != in.rend(); ++it) {
        if (it->aside || !SharesImage(*it->block, block))
            continue;
        BlockWorkingCopy::Exchange(*it->block, *it->live);
        it->aside = true;
        aside_.emplace_back(it->block, it->live);
    }
}

LiveSideIn::~LiveSideIn()
{
    // Back in the opposite order; a copy whose span ended meanwhile is not.
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
        auto& in = CopiesIn();
        const auto copy = std::find_if(in.begin(), in.end(),
                                       [&](const CopyIn& c) { return c.live == it->second; });
        if (copy == in.end())
            continue;
        BlockWorkingCopy::Exchange(*it->first, *it->second);
        copy->aside = false;
    }
}

std::span<const uint8_t> LiveImage(const TBlock& block)
{
    for (auto it = CopiesIn().rbegin(); it != CopiesIn().rend(); ++it)
        if (!it->aside && SharesImage(*it->block, block))
            return it->live->image;
    return block.Data();
}

namespace {
const TBlock*& ShownRecordWrite()
{
    static const TBlock* block = nullptr;
    return block;
}
} // namespace

WriteShownRecord::WriteShownRecord(const TBlock& block) : previous_(ShownRecordWrite())
{
    ShownRecordWrite() = &block;
}

WriteShownRecord::~WriteShownRecord() { ShownRecordWrite() = previous_; }

bool WritesShownRecord(const TBlock& block) { return ShownRecordWrite() == &block; }

namespace {
const TBlock*& FormWrite()
{
    static const TBlock* block = nullptr;
    return block;
}
// The link was asked for the write of the block of the OperatorWrite in scope.
bool& FormWriteAsked()
{
    static bool asked = false;
    return asked;
}
} // namespace

OperatorWrite::OperatorWrite(TBlock& block)
    : live_(block), block_(block), previous_(FormWrite()), previousAsked_(FormWriteAsked())
{
    CheckImageIsLive(block, "A form's send");
    FormWrite() = &block;
    FormWriteAsked() = false;
    const std::span<const uint8_t> data = block.Data();
    std::vector<uint8_t> bytes(data.begin(), data.end());
    LayWaitingOperatorWrites(block, bytes);
    laid_ = bytes;
    in_ = std::make_unique<BytesInPlace>(block, std::move(bytes));
}

OperatorWrite::~OperatorWrite()
{
    // No write asked of the link: the command was delivered at once (a
    // block kept on the PC, a file controller), and the image takes what
    // the form changed.
    const std::span<const uint8_t> now = block_.Data();
    const std::span<uint8_t> image = block_.SharedImage();
    if (!FormWriteAsked() && now.data() != image.data())
        for (size_t k = 0; k < image.size() && k < now.size() && k < laid_.size(); ++k) {
            const auto changed = uint8_t(now[k] ^ laid_[k]);
            image[k] = uint8_t((image[k] & ~changed) | (now[k] & changed));
        }
    in_.reset();
    FormWrite() = previous_;
    FormWriteAsked() = previousAsked_;
}

bool OperatorWrite::Asked() const { return FormWrite() == &block_ && FormWriteAsked(); }

bool WritesForOperator(const TBlock& block) { return WritesShownRecord(block) || FormWrite() == &block; }

void OperatorWriteAsked(const TBlock& block)
{
    if (FormWrite() == &block)
        FormWriteAsked() = true;
}

namespace {

// Where a sequential read found its file.
enum class Found { Opened, Absent, Failed };

// Opens the file, when a regular file is there (as FileExists finds it),
// for reading: the descriptor and its status, -1 when nothing to read is
// there, -2 when the file is there but could not be opened.
int OpenRegularFile(const QString& name, struct stat& st)
{
    const QByteArray path = QFile::encodeName(name);
    // Never waits on a pipe or device that stands under the name.
    int fd = -1;
    do
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) ? -2 : -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The descriptor of a sequential read and the bytes read from it ahead of
// the next record: a day's file comes in a few large reads, and each record
// goes from here into the block's image in one copy.
class ArchiveReadStream {
public:
    explicit ArchiveReadStream(int fd) : fd_(fd) {}
    ~ArchiveReadStream() { ::close(fd_); }
    ArchiveReadStream(const ArchiveReadStream&) = delete;
    ArchiveReadStream& operator=(const ArchiveReadStream&) = delete;

    // The next `size` bytes, fewer at the end of the file (then taken
    // too), nullptr on a read error; `got` tells how many.
    const uint8_t* Next(size_t size, size_t& got)
    {
        if (end_ - at_ < size && !Fill(size))
            return nullptr;
        got = std::min(size, end_ - at_);
        const uint8_t* bytes = buffer_.data() + at_;
        at_ += got;
        return bytes;
    }

private:
    // Reads until `size` bytes wait or the file ends; false on an error.
    bool Fill(size_t size)
    {
        if (at_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
        }
        if (buffer_.size() < size)
            buffer_.resize(std::max<size_t>(size, kReadAhead));
        while (end_ < size) {
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            end_ += size_t(n);
        }
        return true;
    }

    static constexpr size_t kReadAhead = 64 * 1024;
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
};

void ArchiveReadStreamClose::operator()(ArchiveReadStream* stream) const { delete stream; }

namespace {

// Opens the file a sequential read of the block starts on: the file, or
// the older release's name when only that is there, its size and header
// checked as InspectArchive does, positioned on its first record. Absent
// when neither is there; Failed when it is damaged or cannot be read (said
// in the view's journal).
Found StartSequentialRead(TBlock& block, const QString& fileName)
{
    if (fileName.isEmpty())
        return Found::Absent;
    QString file = fileName;
    struct stat st {};
    int fd = OpenRegularFile(file, st);
    if (fd == -1) {
        const QString legacy = LegacyArchiveName(fileName);
        if (legacy == fileName)
            return Found::Absent;
        file = legacy;
        fd = OpenRegularFile(file, st);
        if (fd == -1)
            return Found::Absent;
    }
    if (fd == -2) {
        // There but not opened: damaged by its size, or not readable.
        if (InspectArchive(file, block.DataSize).damaged)
            LogError(block, MsgWith(62, file));
        else
            LogNoAccess(block, file);
        return Found::Failed;
    }
    ArchiveReadStreamPtr stream(new ArchiveReadStream(fd));
    const qint64 recordSize = ArchiveRecordSize(block);
    char header[kArchiveHeaderSize];
    const bool damaged = qint64(st.st_size) - kArchiveHeaderSize < recordSize
                         || (::pread(fd, header, kArchiveHeaderSize, 0) == kArchiveHeaderSize
                             && uint16_t(uint8_t(header[5]) | uint8_t(header[6]) << 8) != block.DataSize);
    if (damaged) {
        LogError(block, MsgWith(62, file));
        return Found::Failed;
    }
    if (::lseek(fd, kArchiveHeaderSize, SEEK_SET) != kArchiveHeaderSize) {
        LogNoAccess(block, file);
        return Found::Failed;
    }
    block.ArchiveStream = std::move(stream);
    return Found::Opened;
}

} // namespace

bool ReadNextArchived(TBlock& block, TDateTime date)
{
    // An entry of the held periods counts only while its block holds a
    // stream, and is written whenever a stream is opened.
    auto& heldPeriods = HeldPeriods();
    const double period = ArchivePeriod(block, date);
    if (block.ArchiveReading && block.ArchiveStream) {
        const auto held = heldPeriods.find(&block);
        if (held == heldPeriods.end() || held->second != period)
            CloseArchiveReading(block);
    }
    if (!block.ArchiveReading || !block.ArchiveStream) {
        CloseArchiveReading(block);
        if (StartSequentialRead(block, ArchiveFileName(block, date)) != Found::Opened)
            return false;
        heldPeriods[&block] = period;
    }

    const size_t recordSize = size_t(ArchiveRecordSize(block));
    size_t got = 0;
    const uint8_t* record = block.ArchiveStream->Next(recordSize, got);
    const bool whole = record && got == recordSize;
    // A record cut short (still being written) is not shown: the last whole
    // one stays.
    if (whole)
        DecodeRecord(block, std::span<const uint8_t>(record, recordSize));
    block.AfterArchiveRead();
    block.ArchiveReading = whole ? 1 : 0;
    if (whole || (record && got == 0))
        block.SetValid(true);
    if (!whole)
        CloseArchiveReading(block);
    return whole;
}

void ExportText(TBlock& block, QString& fileName, TDateTime date)
{
    if (block.Index == 0)
        return;
    const QString archive = ArchiveFileName(block, date);
    if (ExistingArchive(archive).isEmpty()) {
        fileName = ShownName(block, archive);
        return;
    }
    BeginWait();
    ExportFileName(block, YearOf(date), fileName);

    QSaveFile out(fileName);
    bool ok = !fileName.isEmpty() && out.open(QIODevice::WriteOnly);
    // The records are read into a working copy of the block: its image,
    // time, validity and archive reading stay as they are. Nothing in here
    // hands out events.
    std::optional<BlockReadScope> copy;
    if (ok)
        copy.emplace(block);
    auto writeLine = [&](const QString& line) {
        const QByteArray bytes = ToCp1251(line) + "\r\n";
        if (ok && out.write(bytes) != bytes.size())
            ok = false;
    };
    if (ok) {
        QString text;
        QString line = Msg(53) + QLatin1Char(';') + Msg(54) + QLatin1Char(';') + Msg(55)
                       + QLatin1Char(';');
        for (int32_t i = 0; i <= block.ParamCount; ++i) {
            block.Value(kModePlain, 0, i, text);
            line += text + QLatin1Char(';');
        }
        writeLine(line);

        // Keys of the last 40 lines written: a row that repeats one of them
        // is left out.
        std::array<double, 41> ring{};
        int slot = 1;
        while (ok && ReadNextArchived(block, date)) {
            for (int32_t d = 1; d <= block.ColCount; ++d) {
                QString fields;
                for (int32_t i = 0; i < block.HeadRows && i <= block.ParamCount; ++i) {
                    block.Value(kModePlain, d, i, text);
                    fields += text + QLatin1Char(';');
                }
                double sum = 0;
                for (int32_t i = block.HeadRows; i <= block.ParamCount; ++i) {
                    sum += block.Value(kModePlain, d, i, text) + i * 0.0001;
                    fields += text + QLatin1Char(';');
                }
                const QString keyText = Format(u"%10.03f", sum);
                double key = StrToFloatDef(keyText.trimmed(), 0);
                if (std::find(ring.begin() + 1, ring.end(), key) != ring.end())
                    key = 0;
                if (key > 1 || key < -1) {
                    writeLine(keyText + QLatin1Char(';')
                              + FormatDateTime(u"dd/mm/yy; hh:nn ;", block.DataTime) + fields);
                    slot = slot >= 40 ? 1 : slot + 1;
                    ring[size_t(slot)] = key;
                }
            }
        }
        CloseArchiveReading(block);
        copy.reset();
        ok = ok && out.commit();
    }
    if (!ok)
        LogNoAccess(block, fileName);
    EndWait();
}

} // namespace vz
