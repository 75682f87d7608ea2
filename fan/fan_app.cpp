#include "fan/fan_app.h"

#include "platform/paths/file_lock.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <optional>

namespace vz::fan {

FanApp::FanApp(Options options) : options_(std::move(options))
{
    link_ = std::make_unique<FanLink>(tables_, shared_, options_.context, options_.portName,
                                      options_.timing);
    link_->OnStatus = [this](const QString& text) { SetStatus(text); };
}

FanApp::~FanApp() { link_->StopAll(); }

QString FanApp::TableDir() const
{
    return options_.tableDir.isEmpty() ? QDir::currentPath() : options_.tableDir;
}

QString FanApp::FanTablePath() const
{
    return options_.tableDir.isEmpty() ? QString::fromUtf16(kFanTableFile)
                                       : JoinPath(options_.tableDir, QString::fromUtf16(kFanTableFile));
}

QString FanApp::LineTablePath() const
{
    return options_.tableDir.isEmpty() ? QString::fromUtf16(kLineTableFile)
                                       : JoinPath(options_.tableDir, QString::fromUtf16(kLineTableFile));
}

namespace {

// Whether a file can be made in the folder; the reason when not.
QString CannotWriteIn(const QString& dir)
{
    QTemporaryFile probe(JoinPath(dir, QStringLiteral("Fan.XXXXXX")));
    if (probe.open())
        return {};
    return probe.errorString();
}

}  // namespace

namespace {

// How long a Fan waits for another one started at the same time to copy
// the start folder's tables.
constexpr int kTableLockMs = 5000;

// The bytes of a file, read through a link; nothing when it cannot be read.
std::optional<QByteArray> ReadWhole(const QString& path, QString* why = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    return bytes;
}

// Puts a copy of the contents of `from` (read through a link) at `to`,
// whole or not at all, never over a file there: one put there meanwhile
// (by a Fan started at the same time) stays. "" when `to` holds a table
// now, else why not; *made tells whether this call made it.
QString CopyTable(const QString& from, const QString& to, bool* made)
{
    *made = false;
    QString why;
    const std::optional<QByteArray> bytes = ReadWhole(from, &why);
    if (!bytes)
        return why;
    QTemporaryFile copy(ExtractFilePath(to) + QStringLiteral("Fan.XXXXXX"));
    if (!copy.open() || copy.write(*bytes) != bytes->size() || !copy.flush())
        return QStringLiteral("%1: %2").arg(to, copy.errorString());
    copy.close();
    if (QFile::rename(copy.fileName(), to)) {
        *made = true;
        return {};
    }
    if (QFileInfo::exists(to))
        return {};
    return QStringLiteral("cannot make %1").arg(to);
}

// The start folder's tables Fan has seen, by folder and contents: what
// differs from the table folder's own is said once, not at every start.
constexpr char16_t kSeenFile[] = u".Fan.seen";
constexpr int kSeenKept = 64;

QByteArray SeenKey(const QString& startDir, const QStringList& names)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QFile::encodeName(QFileInfo(startDir).canonicalFilePath()));
    for (const QString& name : names) {
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QFile::encodeName(name));
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(ReadWhole(JoinPath(startDir, name)).value_or(QByteArray()));
    }
    return hash.result().toHex();
}

// Whether the key was seen before; it is remembered now (the last
// kSeenKept of them). A list that cannot be written is no fault: the
// difference is said again at the next start.
bool SeenBefore(const QString& tableDir, const QByteArray& key)
{
    const QString path = JoinPath(tableDir, QString::fromUtf16(kSeenFile));
    QList<QByteArray> keys = ReadWhole(path).value_or(QByteArray()).split('\n');
    keys.removeAll(QByteArray());
    if (keys.contains(key))
        return true;
    keys << key;
    while (keys.size() > kSeenKept)
        keys.removeFirst();
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(keys.join('\n') + '\n') >= 0)
        out.commit();
    return false;
}

}  // namespace

QString FanApp::CopyStartTables()
{
    if (options_.startDir.isEmpty())
        return {};
    const QString tableDir = TableDir();
    const QString startDir = options_.startDir;
    const QFileInfo start(startDir), table(tableDir);
    if (start.canonicalFilePath().isEmpty() || start.canonicalFilePath() == table.canonicalFilePath())
        return {};
    const QStringList names{QString::fromUtf16(kFanTableFile), QString::fromUtf16(kLineTableFile)};
    QStringList inStart, inTable;
    for (const QString& name : names)
        if (QFileInfo::exists(JoinPath(startDir, name)))
            inStart << name;
    if (inStart.isEmpty())
        return {};
    // Two Fans started together look and copy one after the other; where
    // no lock can be made, the copies still never replace a table. Taking
    // it writes nothing and waits for no disk.
    FileLock lock(JoinPath(tableDir, QStringLiteral(".Fan.tables.lock")));
    static_cast<void>(lock.TryLock(kTableLockMs));
    for (const QString& name : names)
        if (QFileInfo::exists(JoinPath(tableDir, name)))
            inTable << name;
    if (!inTable.isEmpty()) {
        // The table folder's own tables rule; the start folder's are left
        // as they are, and said where they differ.
        QStringList differ;
        for (const QString& name : inStart) {
            const auto mine = ReadWhole(JoinPath(tableDir, name));
            const auto theirs = ReadWhole(JoinPath(startDir, name));
            if (!mine || !theirs || *mine != *theirs)
                differ << name;
        }
        // Tables seen before (copied, alike, or said to differ) are not
        // said again: the table folder's differ once Fan saves its edits.
        if (SeenBefore(tableDir, SeenKey(startDir, inStart)) || differ.isEmpty())
            return {};
        return QStringLiteral("%1 in %2 differ from the tables in %3, which Fan uses")
            .arg(differ.join(QStringLiteral(", ")), startDir, tableDir);
    }
    // Copied where the table folder takes them, so that the next start
    // finds them there; the user's own files stay as they are.
    QString why = CannotWriteIn(tableDir);
    QStringList made;
    for (const QString& name : inStart) {
        if (!why.isEmpty())
            break;
        bool madeNow = false;
        why = CopyTable(JoinPath(startDir, name), JoinPath(tableDir, name), &madeNow);
        if (madeNow)
            made << name;
    }
    if (why.isEmpty()) {
        SeenBefore(tableDir, SeenKey(startDir, inStart));
        return QStringLiteral("%1 copied from %2 into %3").arg(inStart.join(QStringLiteral(", ")), startDir, tableDir);
    }
    // Not half of them: a copy made here goes, the start folder's tables
    // are read (and saved, where it can be written) where they are.
    for (const QString& name : made)
        QFile::remove(JoinPath(tableDir, name));
    options_.tableDir = startDir;
    return QStringLiteral("%1 read from %2: %3 cannot take them (%4)")
        .arg(inStart.join(QStringLiteral(", ")), startDir, tableDir, why);
}

QString FanApp::FanDatPath() const { return JoinPath(options_.programDir, QString::fromUtf16(kFanDatFile)); }

void FanApp::SetStatus(const QString& text)
{
    status_ = text;
    if (OnStatus)
        OnStatus(text);
}

bool FanApp::Start()
{
    QStringList notice;
    const QString taken = CopyStartTables();
    if (!taken.isEmpty())
        notice << taken;
    const QString cannot = CannotWriteIn(TableDir());
    saveFault_ = !cannot.isEmpty();
    if (saveFault_)
        notice << QStringLiteral("Tables cannot be saved in %1 (%2): changes are lost when Fan closes")
                      .arg(TableDir(), cannot);
    startNotice_ = notice.join(QStringLiteral("  "));
    tables_.InitFanTable();
    tables_.InitLineTable();
    QString fanError;
    const TableLoad fan = LoadTableFile(tables_.MainGrid(), FanTablePath(), &fanError);
    QString lineError;
    LoadTableFile(tables_.LineGrid(), LineTablePath(), &lineError);
    tables_.ApplyHeadings();
    // A COM cell that holds no port number is said, not passed over.
    QStringList comErrors;
    for (const auto& [line, text] : ReadLineComPorts())
        comErrors << QStringLiteral("%1: line %2: %3").arg(LineTablePath()).arg(line).arg(text);
    if (!comErrors.isEmpty())
        lineError = QStringList{lineError, comErrors.join(QStringLiteral("  "))}.join(QStringLiteral("  ")).trimmed();
    SetRowQuEdit(tables_.FanCount());
    TestTimer();
    if (shared_.PeriodMs.load() < kMinStartPeriod)
        shared_.PeriodMs.store(kMinStartPeriod);
    SetSleepEdit(shared_.PeriodMs.load());
    link_->StartLineThreads();
    SetSleepEdit(sleep_);
    SetKeepEdit(keep_);
    const QString errors = QStringList{startNotice_, fanError, lineError}.join(QStringLiteral("  ")).trimmed();
    if (!errors.isEmpty())
        SetStatus(errors);
    return fan != TableLoad::Loaded || saveFault_;
}

bool FanApp::Close(QString* error)
{
    const GridFileError a = SaveGridFile(tables_.MainGrid(), FanTablePath());
    const GridFileError b = SaveGridFile(tables_.LineGrid(), LineTablePath());
    if (error) {
        QStringList texts;
        if (!a.ok())
            texts << FanTablePath() + QStringLiteral(": ") + a.message;
        if (!b.ok())
            texts << LineTablePath() + QStringLiteral(": ") + b.message;
        *error = texts.join(QLatin1Char('\n'));
    }
    return a.ok() && b.ok();
}

void FanApp::SetSleepEdit(int ms)
{
    sleep_ = std::clamp(ms, kSleepMin, kSleepMax);
    shared_.PeriodMs.store(sleep_);
}

void FanApp::SetKeepEdit(int percent)
{
    keep_ = std::clamp(percent, kKeepMin, kKeepMax);
    shared_.CommonPWM.store(keep_);
}

void FanApp::SetAdrEdit(int address)
{
    adr_ = std::clamp(address, kAdrMin, kAdrMax);
    shared_.PeriodMs.store(sleep_);
}

void FanApp::RowQuEditLeft()
{
    const int old = tables_.FanCount();
    tables_.SetFanCount(rowQu_);
    if (tables_.FanCount() <= old)
        return;
    // New rows continue the last fan; an empty table starts at line 1,
    // address 1. A last row without a number leaves the new rows empty.
    const std::optional<int> line = old == 0 ? std::optional<int>(1) : tables_.CellInt(kColLine, old);
    const std::optional<int> address =
        old == 0 ? std::optional<int>(0) : tables_.CellInt(kColAddress, old);
    if (line && address)
        tables_.FillFanRows(old + 1, *line, *address);
}

void FanApp::CurrentCellChanged(int col, int row)
{
    const int left = currentCol_;
    currentCol_ = col;
    if (left == kColLine)
        link_->StartLineThreads();
    if (row < 1 || row > tables_.FanCount())
        return;
    ventL_ = tables_.Text(kColName, row) + QStringLiteral(" Line") + tables_.Text(kColLine, row);
    const std::optional<int> address = tables_.CellInt(kColAddress, row);
    if (!address)
        return;
    adr_ = std::clamp(*address, kAdrMin, kAdrMax);
    addressRow_ = row;
}

bool FanApp::SendAddress()
{
    const std::optional<int> line = tables_.CellInt(kColLine, addressRow_);
    if (!line || *line < 1 || *line > kLineCount)
        return false;
    TPortThread* thread = link_->LineThread(*line);
    if (!thread)
        return false;
    thread->AddressRow.store(addressRow_);
    thread->PendingAddress.store(uint8_t(adr_));
    return true;
}

FanApp::Check FanApp::TestTimer()
{
    Check c;
    c.lines = link_->LinesWithThread();
    c.errors = link_->ErrorTotal();
    tables_.MarkRowsWithoutLine();
    if (c.errors > 0)
        c.balloon = QStringLiteral("Koldane\nLines=%1\nErrors=%2").arg(c.lines).arg(c.errors);
    const FanDat dat = ReadFanDat(FanDatPath());
    if (dat.keep > 0 && dat.keep != shared_.CommonPWM.load())
        SetKeepEdit(dat.keep);
    if (dat.period > 0 && dat.period != shared_.PeriodMs.load())
        SetSleepEdit(dat.period);
    return c;
}

std::vector<std::pair<int, QString>> FanApp::ReadLineComPorts()
{
    std::vector<std::pair<int, QString>> errors;
    for (int line = 1; line <= kLineCount; ++line) {
        const std::optional<int> com = tables_.LineComPort(line);
        if (!com) {
            const QString text = tables_.LineText(kColComPort, line);
            errors.emplace_back(line, TryStrToInt(text) ? QStringLiteral("'%1' is not a valid port number").arg(text)
                                                        : QStringLiteral("'%1' is not a valid integer value").arg(text));
            continue;
        }
        shared_.LineComPorts[size_t(line - 1)].store(uint8_t(*com));
    }
    return errors;
}

QString FanApp::LineEdited()
{
    const auto errors = ReadLineComPorts();
    return errors.empty() ? QString() : errors.front().second;
}

}  // namespace vz::fan
