#include "fan/fan_app.h"

#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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

QString FanApp::TakeStartTables()
{
    if (options_.startDir.isEmpty())
        return {};
    const QString tableDir = TableDir();
    const QString startDir = options_.startDir;
    const QFileInfo start(startDir), table(tableDir);
    if (start.canonicalFilePath().isEmpty() || start.canonicalFilePath() == table.canonicalFilePath())
        return {};
    const QStringList names{QString::fromUtf16(kFanTableFile), QString::fromUtf16(kLineTableFile)};
    QStringList found;
    for (const QString& name : names) {
        if (QFileInfo::exists(JoinPath(tableDir, name)))
            return {};  // the table folder's own tables rule
        if (QFileInfo::exists(JoinPath(startDir, name)))
            found << name;
    }
    if (found.isEmpty())
        return {};
    // Moved where the table folder takes them, so that the next start finds
    // them there; a file moved is put back when the other cannot follow.
    QString why = CannotWriteIn(tableDir);
    QStringList moved;
    for (const QString& name : found) {
        if (!why.isEmpty())
            break;
        const QString from = JoinPath(startDir, name), to = JoinPath(tableDir, name);
        if (QFile::rename(from, to)) {
            moved << name;
            continue;
        }
        QFile source(from);
        if (source.copy(to) && QFile::remove(from))
            moved << name;
        else
            why = source.errorString().isEmpty() ? QStringLiteral("cannot move %1").arg(from) : source.errorString();
        if (!moved.contains(name))
            QFile::remove(to);
    }
    if (why.isEmpty())
        return QStringLiteral("%1 taken from %2 into %3").arg(found.join(QStringLiteral(", ")), startDir, tableDir);
    for (const QString& name : moved) {
        if (!QFile::rename(JoinPath(tableDir, name), JoinPath(startDir, name)))
            return QStringLiteral("%1 moved into %2 and %3 left in %4: %5")
                .arg(moved.join(QStringLiteral(", ")), tableDir, found.join(QStringLiteral(", ")), startDir, why);
    }
    // Read and saved where they are for this run.
    options_.tableDir = startDir;
    return QStringLiteral("%1 read from %2 and saved there: %3 cannot take them (%4)")
        .arg(found.join(QStringLiteral(", ")), startDir, tableDir, why);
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
    const QString taken = TakeStartTables();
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
