/*
 * Keeps a view's settings and layout on disk and lets the user edit the layout in place. Two
 * binary forms are written: one fixed block of controller settings, and a list of equal-sized
 * records, the first for the window and the others for its saved controls. LoadViewSettings holds
 * the order the rest relies on: settings first, because they bring the Id whose type names the
 * layout and rule files, then rules, layout, archives, and last refreshing and binding. The pop-up
 * menu and drops change the same widgets ViewRecords reads, so an edit reaches the disk with the
 * next SaveView.
 */
#include "vizirad/core/view_settings.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/strategy_names.h"
#include "vizirad/core/xml_description.h"
#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/short_string.h"

#include <QAction>
#include <QColorDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFrame>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>

#include "platform/grid/grid_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The pictures of our own, linked into the library.
static void InitSkinResources()
{
    // The function stands outside namespace vz because Q_INIT_RESOURCE declares a function that
    // must be found at global scope. The static initialiser runs it once, so each picture loader
    // may call it freely before it opens a ":/" path.
    static const bool done = [] {
        Q_INIT_RESOURCE(skins);
        return true;
    }();
    (void)done;
}

namespace vz {

namespace {

// ---- Little-endian fields ----

void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Shifts instead of copying memory, so the bytes come out the same on any host: 0x11223344 is
// stored as 44 33 22 11. GetLE32 puts them together again.
void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutDoubleLE(uint8_t* p, double v)
{
    // The bit pattern goes through memcpy, as reading a double through an integer pointer is
    // undefined; the shifts then fix the byte order.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(bits >> (8 * i));
}

void PutChartLine(uint8_t* p, const TChartLine& l)
{
    // A line takes 16 bytes, offsets 0 to 15 with no gap. GetChartLine must read the same offsets,
    // so a change here needs its twin there, and old files would no longer fit.
    PutLE16(p + 0, uint16_t(l.ViewNo));
    PutLE16(p + 2, l.Column);
    PutLE16(p + 4, l.Param);
    p[6] = l.Visible;
    p[7] = l.Spare7;
    PutLE32(p + 8, uint32_t(l.Color));
    p[12] = l.Width;
    p[13] = l.Style;
    p[14] = l.Spare14;
    p[15] = l.Spare15;
}

TChartLine GetChartLine(const uint8_t* p)
{
    TChartLine l;
    // The cast back to int16_t restores the sign: a ViewNo of -1 is stored as FF FF and would
    // otherwise come back as 65535.
    l.ViewNo = int16_t(GetLE16(p + 0));
    l.Column = GetLE16(p + 2);
    l.Param = GetLE16(p + 4);
    l.Visible = p[6];
    l.Spare7 = p[7];
    l.Color = int32_t(GetLE32(p + 8));
    l.Width = p[12];
    l.Style = p[13];
    l.Spare14 = p[14];
    l.Spare15 = p[15];
    return l;
}

bool SaveBytes(const QString& fileName, const QByteArray& bytes, QString* error)
{
    // The folder is made first, since a first save may go to one that does not exist yet. On
    // failure the caller's text joins the file name and the reason.
    ForceDirectories(ExtractFilePath(fileName));
    QString why;
    if (!ReplaceFile(fileName, bytes, false, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return false;
    }
    return true;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Translates one table text, cut to its field.
QString Translated(LanguageFile& file, const QString& text, int maxChars)
{
    return LookupText(file, QStringLiteral("Messages"), text).left(maxChars);
}

// The text with the translation mark at its end, within its field, so that
// the mark survives even on a text that fills the field.
QString Marked(const QString& text, int maxChars)
{
    return text.left(maxChars - 1) + kTranslatedMark;
}

} // namespace

// ---- The fixed-layout settings file ----

QByteArray CtrSettingsBytes(const TFController& view)
{
    // Starts from zeros, so bytes no field covers, such as the tail of a short alias, are the same
    // on each save instead of random memory.
    QByteArray out(kCtrFileSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());

    const auto id = view.Id.Bytes();
    std::copy(id.begin(), id.end(), p + ctr::kId);

    // The alias keeps its whole length byte but only 30 characters.
    const QByteArray alias = ToCp1251(view.Alias);
    // The length byte counts the CP1251 bytes before the cut: an alias of 40 writes 40 here but
    // only 30 bytes of text, so the net number behind the field is not run over. ApplyCtrSettings
    // therefore passes the 30 as its own limit.
    p[ctr::kAlias] = uint8_t(std::min<qsizetype>(alias.size(), 255));
    std::memcpy(p + ctr::kAlias + 1, alias.constData(),
                size_t(std::min<qsizetype>(alias.size(), kCtrAliasChars)));

    p[ctr::kNetNumber] = view.NetNumber;
    WriteShortString(p + ctr::kPortName, kPortNameMax, view.PortName);
    PutLE16(p + ctr::kBaud, view.Baud);
    PutLE16(p + ctr::kKeptWord, view.KeptWord);
    p[ctr::kKeptByte1] = view.KeptByte1;
    PutLE16(p + ctr::kChartDepth, view.ChartDepth);
    PutLE16(p + ctr::kPollPeriod, view.PollPeriod);
    p[ctr::kViewHours] = view.ViewHours;
    PutDoubleLE(p + ctr::kViewDate, view.ViewDate);
    for (int i = 0; i < kChartLineCount; ++i)
        PutChartLine(p + ctr::kChartLines + i * ctr::kChartLineSize, view.ChartLines[size_t(i)]);
    std::copy(view.KeptChartBytes.begin(), view.KeptChartBytes.end(), p + ctr::kKeptChartBytes);
    p[ctr::kKeptByte2] = view.KeptByte2;
    p[ctr::kGanttMode] = view.GanttMode;
    std::copy(view.KeptBytes12.begin(), view.KeptBytes12.end(), p + ctr::kKeptBytes12);
    return out;
}

bool ApplyCtrSettings(TFController& view, QByteArrayView bytes, QString* error)
{
    // The length is tested before the first assignment, so a file that is too short leaves the
    // view exactly as it was.
    if (bytes.size() < kCtrReadSize) {
        SetError(error, QStringLiteral("%1 байт вместо %2").arg(bytes.size()).arg(kCtrFileSize));
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());

    // The Id comes from the file and replaces the view's own. ViewFileName and the rule file name
    // use its Type, so they give the right names only after this has run.
    view.Id = TControllerId::FromBytes(std::span<const uint8_t, TControllerId::kSize>(p + ctr::kId, TControllerId::kSize));
    view.Alias = ReadShortString(p + ctr::kAlias, 1 + kCtrAliasChars, kCtrAliasChars);
    view.NetNumber = p[ctr::kNetNumber];
    view.PortName = ReadShortString(p + ctr::kPortName, 1 + kPortNameMax, kPortNameMax);
    view.Baud = GetLE16(p + ctr::kBaud);
    view.KeptWord = GetLE16(p + ctr::kKeptWord);
    view.KeptByte1 = p[ctr::kKeptByte1];
    view.ChartDepth = GetLE16(p + ctr::kChartDepth);
    // A damaged or hand-edited file's 0 would poll without a pause.
    view.PollPeriod = std::max<uint16_t>(1, GetLE16(p + ctr::kPollPeriod));
    view.ViewHours = p[ctr::kViewHours];
    // The date in the file is passed over: CtrSettingsBytes writes it, but a loaded view starts at
    // the present moment.
    view.ViewDate = Clock::Now();
    for (int i = 0; i < kChartLineCount; ++i)
        view.ChartLines[size_t(i)] = GetChartLine(p + ctr::kChartLines + i * ctr::kChartLineSize);
    std::copy_n(p + ctr::kKeptChartBytes, view.KeptChartBytes.size(), view.KeptChartBytes.begin());
    view.KeptByte2 = p[ctr::kKeptByte2];
    view.GanttMode = p[ctr::kGanttMode];
    return true;
}

std::optional<QString> SettingsFileName(const TFController& view)
{
    // The controller name becomes part of a path, so one that SafeNamePart refuses gives no file
    // name at all; callers must handle the empty result.
    const std::optional<QString> name = SafeNamePart(view.CtrName);
    if (!name)
        return std::nullopt;
    // A view of another folder keeps its own file there, apart from the
    // live view of the same controller name.
    return JoinPath(view.DataFolder(), *name + QStringLiteral(".ctr"));
}

QString FixedSettingsFileName(const QString& settingsFile, bool xmlDescription)
{
    // With an XML description the ".ctr" file itself holds the XML, and the fixed layout moves
    // beside it: "A.ctr" gives "A.ctr.bin". Saving and loading both ask here, so that they agree
    // on the place.
    return xmlDescription ? settingsFile + QStringLiteral(".bin") : settingsFile;
}

bool WriteCtrSettingsFile(const TFController& view, const QString& fileName, QString* error)
{
    return SaveBytes(fileName, CtrSettingsBytes(view), error);
}

namespace {

// The bytes of a settings file, or why they cannot be had.
std::optional<QByteArray> ReadSettingsBytes(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = file.read(kCtrSettingsLimit + 1);
    // A failed read also returns few or no bytes. Asking for the error state keeps it apart from a
    // file that really is short, which the callers report with its size.
    if (file.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

} // namespace

SettingsRead ReadCtrSettingsFile(TFController& view, const QString& fileName, QString* error)
{
    // A missing file is an ordinary first start, not an error: no text is set, and
    // LoadControllerSettings puts nothing aside for it.
    if (!FileExists(fileName))
        return SettingsRead::Missing;
    const std::optional<QByteArray> bytes = ReadSettingsBytes(fileName, error);
    if (!bytes)
        return SettingsRead::Failed;
    QString why;
    if (!ApplyCtrSettings(view, *bytes, &why)) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, why));
        return SettingsRead::Failed;
    }
    return SettingsRead::Read;
}

std::optional<QString> CtrSettingsFault(const QString& fileName)
{
    // Makes the same two checks as loading, readable and long enough, but needs no view and
    // changes none. An empty result means that no fault was found.
    QString why;
    const std::optional<QByteArray> bytes = ReadSettingsBytes(fileName, &why);
    if (!bytes)
        return why;
    if (bytes->size() < kCtrReadSize)
        return QStringLiteral("%1: %2 байт вместо %3").arg(fileName).arg(bytes->size()).arg(kCtrFileSize);
    return std::nullopt;
}

QString SetSettingsFileAside(const QString& fileName, const QString& why)
{
    // Kept aside, so that saving a view's defaults does not destroy what may
    // still be recovered by hand.
    const QString aside = fileName + QStringLiteral(".bad");
    // QFile::rename does not replace an existing file, so an older ".bad" has to go first; only
    // the latest unreadable file is kept. If the move fails, the message leaves out the new name.
    QFile::remove(aside);
    const bool moved = QFile::rename(fileName, aside);
    return QStringLiteral("Файл параметров не прочитан: %1%2")
        .arg(why, moved ? QStringLiteral("; сохранен как ") + aside : QString());
}

bool SaveControllerSettings(TFController& view, TBlock* auditBlock, QString& fileName,
                            QString* error)
{
    // Writes the description, if the view has one, before the fixed file, and stops at the first
    // failure, so the line in the journal appears only when both are on disk. fileName is set as
    // soon as the name is known, and thus also when a later write fails.
    const std::optional<QString> name = SettingsFileName(view);
    if (!name) {
        SetError(error, QStringLiteral("имя контроллера \"%1\" не годится для имени файла")
                            .arg(view.CtrName));
        return false;
    }
    fileName = *name;
    if (view.XmlDescription) {
        ForceDirectories(ExtractFilePath(fileName));
        if (!WriteDescription(view, auditBlock, fileName, error))
            return false;
    }
    if (!WriteCtrSettingsFile(view, FixedSettingsFileName(fileName, view.XmlDescription), error))
        return false;
    view.Log(Msg(76) + QLatin1Char(' ') + fileName, kLogInfo);
    return true;
}

SettingsRead LoadControllerSettings(TFController& view, const QString& fileName, QString* error)
{
    // The comparison is exact, case included: "A.CTR" counts as no settings file and gives
    // Missing. view.XmlDescription must already be set, because it decides which of the two file
    // names is read.
    if (ExtractFileExt(fileName) != QLatin1StringView(".ctr"))
        return SettingsRead::Missing;
    const QString fixed = FixedSettingsFileName(fileName, view.XmlDescription);
    QString why;
    const SettingsRead result = ReadCtrSettingsFile(view, fixed, &why);
    if (result == SettingsRead::Failed) {
        // The file is moved away right here, since the next save of this view would write its
        // current values under the same name.
        view.Log(SetSettingsFileAside(fixed, why), kLogError);
        SetError(error, why);
    }
    return result;
}

// ---- Saved views ----

std::array<uint8_t, kViewRecordSize> EncodeViewRecord(const TViewRecord& r)
{
    // The array starts zeroed, so the gap after the one-byte Visible (offsets 29 to 31) is written
    // as zeros. The offsets are the file format: DecodeViewRecord repeats them, and saved layouts
    // depend on them.
    std::array<uint8_t, kViewRecordSize> b{};
    WriteShortString(b.data() + 0, kViewNameChars, r.Name);
    PutLE32(b.data() + 24, uint32_t(r.Color));
    b[28] = r.Visible;
    PutLE32(b.data() + 32, uint32_t(r.Tag));
    PutLE32(b.data() + 36, uint32_t(r.Top));
    PutLE32(b.data() + 40, uint32_t(r.Left));
    PutLE32(b.data() + 44, uint32_t(r.Height));
    PutLE32(b.data() + 48, uint32_t(r.Width));
    PutLE32(b.data() + 52, uint32_t(r.FontColor));
    WriteShortString(b.data() + 56, kViewTextChars, r.Text);
    return b;
}

TViewRecord DecodeViewRecord(std::span<const uint8_t, kViewRecordSize> b)
{
    TViewRecord r;
    // The name field begins with its length byte, hence the 1 added to the room; the same holds
    // for the text at offset 56.
    r.Name = ReadShortString(b.data() + 0, 1 + kViewNameChars, kViewNameChars);
    r.Color = int32_t(GetLE32(b.data() + 24));
    r.Visible = b[28];
    r.Tag = int32_t(GetLE32(b.data() + 32));
    r.Top = int32_t(GetLE32(b.data() + 36));
    r.Left = int32_t(GetLE32(b.data() + 40));
    r.Height = int32_t(GetLE32(b.data() + 44));
    r.Width = int32_t(GetLE32(b.data() + 48));
    r.FontColor = int32_t(GetLE32(b.data() + 52));
    r.Text = ReadShortString(b.data() + 56, 1 + kViewTextChars, kViewTextChars);
    return r;
}

std::optional<QString> ViewFileName(const TFController& view, const QString& name)
{
    // The controller type forms the extension with two digits, so type 7 gives ".T07" and type 12
    // gives ".T12". Views of different types with one name thus keep separate layouts.
    const std::optional<QString> safe = SafeNamePart(name);
    if (!safe)
        return std::nullopt;
    return ExeDir() + MessageFolderName(6) + QLatin1Char('/') + *safe + QStringLiteral(".T") +
           QStringLiteral("%1").arg(int(view.Id.Type), 2, 10, QLatin1Char('0'));
}

bool WriteViewFile(const QString& fileName, const std::vector<TViewRecord>& records, QString* error)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(records.size()) * kViewRecordSize);
    for (const TViewRecord& r : records) {
        const auto b = EncodeViewRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), kViewRecordSize);
    }
    return SaveBytes(fileName, bytes, error);
}

std::optional<std::vector<TViewRecord>> ReadViewFile(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Nothing in the file tells how many records it has; the size does. A remainder means a cut or
    // foreign file, and it is refused whole rather than read in part. An empty file passes and
    // gives no records, which ApplyViewRecords ignores.
    if (bytes.size() % kViewRecordSize != 0) {
        SetError(error, QStringLiteral("%1: размер %2 не кратен %3 байтам записи")
                            .arg(fileName)
                            .arg(bytes.size())
                            .arg(kViewRecordSize));
        return std::nullopt;
    }
    std::vector<TViewRecord> records;
    records.reserve(size_t(bytes.size() / kViewRecordSize));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size(); at += kViewRecordSize)
        records.push_back(DecodeViewRecord(std::span<const uint8_t, kViewRecordSize>(p + at, kViewRecordSize)));
    return records;
}

// ---- Definition tables ----

void TranslateTables(TFController& view, LanguageFile& file)
{
    // Language 0 keeps the texts of the tables as they are, without a mark.
    if (LanguageIndex() == 0)
        return;
    for (int i = 0; i < view.BlockCount; ++i) {
        TBlock* b = view.Blocks[size_t(i)];
        if (!b || b->Translatable == 0 || !b->Params || b->Params.size() == 0)
            continue;
        std::vector<TParamDef>& params = *b->Params.rows();
        // A mark on the first parameter's name says that the table has been done, so a second call
        // does not look up texts already translated. The skip covers the columns too, which carry
        // no mark of their own.
        if (params.front().Name.endsWith(kTranslatedMark))
            continue;
        // The declared count may differ from the rows really there; the smaller one keeps the loop
        // inside the vector. Columns and analyzer items are bounded in the same way.
        const int count = std::min<int>(b->ParamDefCount, int(params.size()));
        for (int k = 0; k < count; ++k) {
            params[size_t(k)].Name = Translated(file, params[size_t(k)].Name, kParamNameMax);
            params[size_t(k)].Unit = Translated(file, params[size_t(k)].Unit, kUnitMax);
        }
        // Set after the loop, because a mark at the end of the name would have become part of the
        // text looked up.
        params.front().Name = Marked(params.front().Name, kParamNameMax);

        if (b->ColDefs) {
            std::vector<TColDef>& cols = *b->ColDefs.rows();
            const int n = std::min<int>(b->ColDefCount, int(cols.size()));
            for (int k = 0; k < n; ++k)
                cols[size_t(k)].Name = Translated(file, cols[size_t(k)].Name, kColNameMax);
        }

        if (b->AnalyzerItems && b->AnalyzerCount > 0 && b->AnalyzerItems.size() > 0) {
            std::vector<TAnalyzerItem>& items = *b->AnalyzerItems.rows();
            // Analyzer items carry a mark of their own, so items that are already translated stay
            // untouched even when the parameter table around them was not.
            if (!items.front().Text.endsWith(kTranslatedMark)) {
                const int n = std::min<int>(b->AnalyzerCount, int(items.size()));
                for (int k = 0; k < n; ++k)
                    items[size_t(k)].Text = Translated(file, items[size_t(k)].Text, kAnalyzerTextMax);
                items.front().Text = Marked(items.front().Text, kAnalyzerTextMax);
            }
        }
    }
}

void TranslateTables(TFController& view)
{
    // Tested here as well, so that no LanguageFile is set up when there is nothing to translate.
    if (LanguageIndex() == 0)
        return;
    LanguageFile file;
    TranslateTables(view, file);
}

// ---- Table cell editor ----

CellEditorPlan PlanCellEditor(TBlock& block, int32_t col, int32_t param, TBlock* auditBlock)
{
    CellEditorPlan plan;
    // SelectCell puts the facts of the cell where Cells() finds them, so it has to come first. For
    // a cell it refuses, the plan goes back as constructed.
    if (!block.SelectCell(col, param))
        return plan;
    const CellFacts& cell = Cells();
    switch (cell.CellType) {
    case 23:
        // Only a negative minimum turns this type into a list of strategies; otherwise the case
        // breaks off and the rule test below still gets its turn. Without names the list stays
        // empty, but its kind is set all the same.
        if (cell.CellMin < 0) {
            LoadStrategyFile();
            if (const QStringList* names = StrategyNames())
                plan.Items = *names;
            plan.Kind = CellEditor::List;
            plan.StrategyList = true;
            return plan;
        }
        break;
    case 20:
    case 21:
    case 29: {
        // Minimum and maximum are 1-based entry numbers of the message
        // table; entries outside the table are left out.
        const int64_t first = std::max<int64_t>(RoundHalfEven(cell.CellMin), 1);
        // With limits 0 and 3 the loop runs over entries 1 to 3, that is Msg(0) to Msg(2). Item 0
        // of the list therefore stands for entry `first`, not for entry 0, and a maximum below the
        // minimum gives an empty list.
        const int64_t last = std::min<int64_t>(RoundHalfEven(cell.CellMax), kMessageCount);
        for (int64_t n = first; n <= last; ++n)
            plan.Items << Msg(int(n - 1));
        plan.Kind = CellEditor::List;
        return plan;
    }
    case 24:
        plan.Kind = CellEditor::Colour;
        return plan;
    default:
        break;
    }
    // Columns of the rule block are rule numbers counted from 1, so column 0 is no rule. Cells
    // whose type returned above never get here, even in this block.
    if (auditBlock == &block && col > 0 && (param == 2 || param == 3)) {
        plan.Kind = CellEditor::Rule;
        plan.Rule = col;
    }
    return plan;
}

namespace {

// The byte offset of a rule's condition field; -1 when the block has none.
int64_t ConditionStart(TBlock& auditBlock, int rule, QString* error)
{
    // Rules lie one after another in records of kRuleRecordSize bytes, the first being rule 1: the
    // condition of rule 3 starts at 2 x kRuleRecordSize plus the field's index. An index outside
    // the record would point into another rule and is refused.
    const TParamDef* condition = auditBlock.ParamDef(3);
    if (!condition || rule < 1 || condition->Index < 0 || condition->Index >= kRuleRecordSize) {
        SetError(error, QStringLiteral("нет поля условия правила %1").arg(rule));
        return -1;
    }
    return int64_t(rule - 1) * kRuleRecordSize + condition->Index;
}

} // namespace

bool RuleConditionFits(TBlock& auditBlock, int rule, const QString& text, QString* error)
{
    const int64_t start = ConditionStart(auditBlock, rule, error);
    if (start < 0)
        return false;
    // The field is taken to run to the end of its record, or to the end of the image where that
    // comes sooner. One byte of it belongs to the closing zero, so a room of 10 holds at most 9
    // bytes of text.
    const int64_t offset = start - int64_t(rule - 1) * kRuleRecordSize;
    const int64_t room = std::min<int64_t>(kRuleRecordSize - offset,
                                           int64_t(auditBlock.Image().size()) - start);
    // Measured in CP1251 bytes, the form in which the text is stored, not in characters of the
    // QString.
    const int64_t size = ToCp1251(text).size();
    if (room <= 0 || size + 1 > room) {
        SetError(error, QStringLiteral("условие правила %1 длиннее поля: %2 байт, помещается %3")
                            .arg(rule)
                            .arg(size)
                            .arg(std::max<int64_t>(room - 1, 0)));
        return false;
    }
    return true;
}

bool StoreRuleCondition(TBlock& auditBlock, int rule, const QString& text, QString* error)
{
    // This check is what keeps the copy and the zero behind it inside the rule's own record, so it
    // must stay ahead of both. It also assures that ConditionStart below does not return -1.
    if (!RuleConditionFits(auditBlock, rule, text, error))
        return false;
    const int64_t start = ConditionStart(auditBlock, rule, error);
    const QByteArray bytes = ToCp1251(text);
    const std::span<uint8_t> image = auditBlock.Image();
    std::memcpy(image.data() + start, bytes.constData(), size_t(bytes.size()));
    // The zero ends the text; bytes of a longer, older condition may remain after it.
    image[size_t(start + bytes.size())] = 0;
    return true;
}

} // namespace vz

// ==== Windows ====

namespace vz {

namespace {

// The classes a saved view records, as the view's components stand in for
// them.
enum class SavedKind { None, Label, Panel, PicLabel, Gauge, SpeedButton, Gif, Bevel, ToolButton };

// The order of the tests matters, as a widget may pass several: a QToolButton is also a
// QAbstractButton, so the tool bar case must come first, and one outside a tool bar counts as a
// SpeedButton. Static texts are sorted out ahead of the label test, which makes them None, so they
// are not saved.
SavedKind KindOf(QWidget* w)
{
    if (qobject_cast<TFPicLabel*>(w))
        return SavedKind::PicLabel;
    if (qobject_cast<TFPanel*>(w))
        return SavedKind::Panel;
    if (qobject_cast<TGauge*>(w))
        return SavedKind::Gauge;
    if (qobject_cast<TGIFSShow*>(w))
        return SavedKind::Gif;
    if (qobject_cast<TStaticText*>(w))
        return SavedKind::None;
    if (qobject_cast<QToolButton*>(w) && qobject_cast<QToolBar*>(w->parentWidget()))
        return SavedKind::ToolButton;
    if (qobject_cast<QAbstractButton*>(w))
        return SavedKind::SpeedButton;
    if (qobject_cast<QLabel*>(w))
        return SavedKind::Label;
    // Compares the exact class, because QLabel and many other widgets derive from QFrame and a
    // cast would accept them all as bevels.
    if (w->metaObject() == &QFrame::staticMetaObject)
        return SavedKind::Bevel;
    return SavedKind::None;
}

// A plain label (TLabel): not a static text, not an animation.
bool IsPlainLabel(QWidget* w) { return w && KindOf(w) == SavedKind::Label; }

bool IsTransparent(const QLabel* label) { return !label->autoFillBackground(); }

// The Window colour shows only while the label fills its background. On a transparent label it is
// stored in the palette and comes to sight when the filling is switched on.
void SetLabelColor(QWidget* w, int32_t bgr)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(bgr));
    w->setPalette(pal);
}

void SetFontColor(QWidget* w, int32_t bgr)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ColorFromBgr(bgr));
    w->setPalette(pal);
}

// Packs the four styles into one number, as the record has no field for them: a label's record
// carries it in Width. ApplyViewRecords takes the same bits apart.
int32_t StyleBits(const QFont& f)
{
    return (f.bold() ? kStyleBold : 0) | (f.italic() ? kStyleItalic : 0) |
           (f.underline() ? kStyleUnderline : 0) | (f.strikeOut() ? kStyleStrikeOut : 0);
}

QScrollArea* ScrollAreaOf(TFPicCtr& view)
{
    // Looks at direct children only, so a scroll area inside one of the view's controls is not
    // taken for the view's own.
    for (QObject* c : view.children())
        if (auto* area = qobject_cast<QScrollArea*>(c))
            return area;
    return nullptr;
}

// A scroll position for a scroll area that has not been shown yet: its
// scroll bars get their ranges when it shows, and would cut the position to
// 0 before. Until then the position is what the view saves.
class PendingScroll : public QObject {
public:
    // The area is the parent, so the pending position goes with it if it is never shown.
    PendingScroll(QScrollArea& area, QPoint to) : QObject(&area), area_(area), to_(to)
    {
        area.installEventFilter(this);
    }
    QPoint To() const { return to_; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Applies the position once and then retires. deleteLater is needed because the object is
        // still inside its own event filter; the false at the end lets the area handle its Show as
        // usual.
        if (watched == &area_ && event->type() == QEvent::Show) {
            Scroll(area_, to_);
            area_.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

    static void Scroll(QScrollArea& area, QPoint to)
    {
        area.horizontalScrollBar()->setValue(to.x());
        area.verticalScrollBar()->setValue(to.y());
    }

private:
    QScrollArea& area_;
    QPoint to_;
};

PendingScroll* PendingScrollOf(QScrollArea& area)
{
    // PendingScroll has no Q_OBJECT, so qobject_cast cannot tell it from other children;
    // dynamic_cast can.
    for (QObject* child : area.children())
        if (auto* pending = dynamic_cast<PendingScroll*>(child))
            return pending;
    return nullptr;
}

void Warn(TFPicCtr& view, const QString& text) { view.Log(text, kLogError); }

// A saved view holds form coordinates: a control of the view's scroll area
// counts from where the content lies in the view, scrolling aside.
QPoint FormPos(TFPicCtr& view, const QWidget& w)
{
    // With the content lying at (0, 40) in the view, a control at (10, 5) of the content is saved
    // as (10, 45). MoveToFormPos takes the same origin off again, and controls with another parent
    // keep their plain position.
    return w.parentWidget() == view.Content() ? w.pos() + view.ContentOrigin() : w.pos();
}

void MoveToFormPos(TFPicCtr& view, QWidget& w, QPoint at)
{
    w.move(w.parentWidget() == view.Content() ? at - view.ContentOrigin() : at);
}

// ---- Drops ----

inline constexpr char kControlMime[] = "application/x-vizirad-control";
// The format in which Qt's own item models encode dragged items.
inline constexpr char kTreeMime[] = "application/x-qstandarditemmodeldatalist";

// What a drag over the view carries.
struct DropSource {
    QWidget* Control = nullptr;      // one of the view's own controls
    std::optional<std::pair<int, int>> Cell; // (column, parameter) for a new value label
};

// The cell a tree node names: its data holds the column in the low 16 bits
// and the parameter in the high ones; only values above $FFFF count.
std::optional<std::pair<int, int>> CellOfTreeMime(const QMimeData* mime)
{
    // The format is decoded by dropping the data into a throwaway model, whose first item is then
    // the dragged node. When several are dragged, only that one counts.
    QStandardItemModel scratch;
    if (!scratch.dropMimeData(mime, Qt::CopyAction, 0, 0, QModelIndex()))
        return std::nullopt;
    const QStandardItem* item = scratch.item(0, 0);
    if (!item)
        return std::nullopt;
    const uint32_t data = TreeNodeData(*item);
    // For 0x00030002 the result is column 2, parameter 3. A value up to 0xFFFF has parameter 0 and
    // so names no value to show.
    if (data <= 0xFFFF)
        return std::nullopt;
    return std::make_pair(int(data & 0xFFFF), int(data >> 16));
}

DropSource SourceOf(TFPicCtr& view, const QMimeData* mime)
{
    DropSource s;
    if (!mime)
        return s;
    if (mime->hasFormat(QString::fromLatin1(kControlMime))) {
        // The drag carries only a name, which is looked up among this view's own children. A name
        // not found here, or a control of another kind, leaves the source empty, and the drop is
        // then ignored.
        QWidget* w = FindComponentByName(&view, QString::fromUtf8(mime->data(QString::fromLatin1(kControlMime))));
        if (w && (IsPlainLabel(w) || qobject_cast<TFPanel*>(w) || qobject_cast<TGIFSShow*>(w) ||
                  qobject_cast<TFPicPanel*>(w) || qobject_cast<TFPicLabel*>(w)))
            s.Control = w;
    } else if (const auto ref = GridCellFromMime(mime)) {
        // The grid's first row and column are not cells of the block, hence the 1 taken off: grid
        // column 3, row 5 means column 2, parameter 4.
        s.Cell = std::make_pair(ref->col - 1, ref->row - 1);
    } else if (mime->hasFormat(QString::fromLatin1(kTreeMime))) {
        s.Cell = CellOfTreeMime(mime);
    }
    return s;
}

// Takes the drags and drops over a view: draws the rectangle that follows
// the mouse and places what is dropped.
class ViewDropTarget : public QObject {
public:
    explicit ViewDropTarget(TFPicCtr& view) : QObject(&view), view_(view), band_(new QRubberBand(QRubberBand::Rectangle, &view)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &view_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const DropSource s = SourceOf(view_, e->mimeData());
            // Nothing usable is carried: the event is ignored, so the cursor shows that no drop is
            // possible, and true keeps it from the view itself.
            if (!s.Control && !s.Cell) {
                e->ignore();
                band_->hide();
                return true;
            }
            const QPoint at = e->position().toPoint();
            // Remembers where in the control the mouse holds it, once at the start. Held at (110,
            // 55), a control at (100, 50) gives (10, 5), and a drop at (210, 155) puts it at (200,
            // 150) instead of jumping under the mouse.
            if (event->type() == QEvent::DragEnter && s.Control)
                grab_ = at - s.Control->mapTo(&view_, QPoint(0, 0));
            band_->setGeometry(Rectangle(s, at));
            band_->show();
            e->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave:
            band_->hide();
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            band_->hide();
            const DropSource s = SourceOf(view_, e->mimeData());
            // Worked out as during the move, so the control lands where the band was last drawn.
            const QRect r = Rectangle(s, e->position().toPoint());
            if (s.Control) {
                QWidget* parent = s.Control->parentWidget();
                // The rectangle is in the view's coordinates, while move() counts from the parent,
                // which may be a content scrolled aside.
                s.Control->move(parent ? parent->mapFrom(&view_, r.topLeft()) : r.topLeft());
            } else if (s.Cell) {
                AddValueLabel(view_, s.Cell->first, s.Cell->second, r.top(), r.left());
            } else {
                e->ignore();
                return true;
            }
            e->acceptProposedAction();
            // Gives a label just dropped its value at once, without waiting for the next poll.
            view_.RefreshControls();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QRect Rectangle(const DropSource& s, QPoint at) const
    {
        if (s.Control)
            return QRect(at - grab_, s.Control->size());
        return QRect(at.x(), at.y() + 16, 50, 13);
    }

    TFPicCtr& view_;
    QRubberBand* band_;
    QPoint grab_;
};

ViewEditDialogs*& InstalledDialogs()
{
    // Returned as a reference to the pointer, so that SetEditDialogs can assign through it.
    static ViewEditDialogs* installed = nullptr;
    return installed;
}

} // namespace

// ---- The view's settings, whole ----

bool SaveViewSettings(TFPicCtr& view, QString& fileName, QString* error)
{
    // The settings come first and decide the result; if they fail, neither the layout nor the web
    // event follows.
    if (!SaveControllerSettings(view, view.AuditBlock, fileName, error))
        return false;
    // The saved-view file is named after the controller alone, so a view
    // of another folder of a controller the copy shows live would write
    // over the live view's layout: such a file view leaves it alone. A
    // remote view (its name holds the monitor's) keeps its own, and so does
    // every view of a viewer copy, which shows no controller live.
    const bool ownsLayout = view.DataDir.isEmpty() || view.DataDir.contains(QLatin1Char(']'))
                            || Ctx().ViewerCopy.load() != 0;
    if (const std::optional<QString> saved = ViewFileName(view, view.CtrName); saved && ownsLayout) {
        // A layout that cannot be written is only logged: the settings are on disk by now, so the
        // function still returns true.
        QString why;
        if (!SaveView(view, *saved, &why))
            Warn(view, why);
    }
    if (view.DataDir.isEmpty())
        Host().QueueWebEvent(view, QStringLiteral("Выключение;82;82;"), Clock::Now());
    return true;
}

bool LoadViewSettings(TFPicCtr& view, const QString& fileName)
{
    TranslateForm(&view, QStringLiteral("FPicCtr"));
    // Must precede all that follows, as it sets the Id whose type is part of the rule file's and
    // the layout's names.
    const SettingsRead result = LoadControllerSettings(view, fileName);
    const bool read = result == SettingsRead::Read;

    // A rule block without an archive yet starts from the type's rule file.
    if (view.AuditBlock) {
        // Done before the archives are opened below, so that the copied rules are the ones loaded.
        // Type 12 looks for "12.aud" in the program's folder. An archive that exists is left
        // alone, which keeps rules the user has changed.
        const QString archive = ArchiveFileName(*view.AuditBlock, Clock::Now());
        const QString rules = ExeDir() + QString::number(view.Id.Type) + QStringLiteral(".aud");
        if (!archive.isEmpty() && !FileExists(archive) && FileExists(rules)) {
            ForceDirectories(ExtractFilePath(archive));
            CopyFileStream(rules, archive);
        }
    }

    // The layout may add labels, so it is read before the controls are refreshed and bound. It is
    // also tried when the settings were missing or failed, with the Id the view then has.
    if (const std::optional<QString> saved = ViewFileName(view, view.CtrName))
        LoadView(view, *saved);
    // Settings that failed to read may be another controller's: its
    // archives are not opened (a wrong layout would set them aside).
    if (result != SettingsRead::Failed)
        for (int i = 0; i < view.BlockCount; ++i)
            if (TBlock* b = view.Blocks[size_t(i)])
                EnsureArchiveLoaded(*b);
    view.RefreshControls();
    view.BindControls();
    if (view.DataDir.isEmpty())
        Host().QueueWebEvent(view, QStringLiteral("Старт;81;81;"), Clock::Now());
    // False also for a file that is merely missing; the view is set up and usable in either case.
    return read;
}

// ---- Saved views of a window ----

QWidget* FindComponentByName(QObject* owner, const QString& name)
{
    // The empty name must be caught here, because findChild without a name takes any child, and a
    // record without a name would then change a random control.
    if (!owner || name.isEmpty())
        return nullptr;
    return owner->findChild<QWidget*>(name, Qt::FindChildrenRecursively);
}

std::vector<TViewRecord> ViewRecords(TFPicCtr& view)
{
    std::vector<TViewRecord> out;
    TViewRecord form;
    form.Top = view.y();
    form.Left = view.x();
    form.Height = view.height();
    form.Width = view.width();
    if (QScrollArea* area = ScrollAreaOf(view)) {
        const PendingScroll* pending = PendingScrollOf(*area);
        // The window's record has no fields for scrolling, so the vertical position travels in Tag
        // and the horizontal one in FontColor. A position still waiting for the area to show is
        // preferred, as the scroll bars would give 0.
        form.Tag = pending ? pending->To().y() : area->verticalScrollBar()->value();
        form.FontColor = pending ? pending->To().x() : area->horizontalScrollBar()->value();
    }
    out.push_back(form);

    for (QWidget* w : view.findChildren<QWidget*>()) {
        const int32_t tag = TagOf(w);
        // Keeps controls of kind 0 that carry a tag. Controls of the other kinds and widgets
        // without a tag do not belong to the saved layout.
        if (tag == 0 || view.TagKind(tag) > 0)
            continue;
        const SavedKind kind = KindOf(w);
        if (kind == SavedKind::None)
            continue;
        // A tool button needs a column digit: tag 200001 gives 2 and is saved, tag 1 gives 0 and
        // is not.
        if (kind == SavedKind::ToolButton && (tag / 100000) % 10 <= 0)
            continue;
        TViewRecord r;
        r.Name = w->objectName();
        r.Tag = tag;
        const QPoint at = FormPos(view, *w);
        r.Top = at.y();
        r.Left = at.x();
        // Asks isHidden, not isVisible: in a window that is not on screen no control is visible,
        // and all of them would be saved as hidden.
        r.Visible = w->isHidden() ? 0 : 1;
        switch (kind) {
        case SavedKind::ToolButton:
            r.Text = static_cast<QToolButton*>(w)->text();
            break;
        case SavedKind::Panel:
            r.Color = static_cast<TFPanel*>(w)->Color();
            r.Height = w->height();
            r.Width = w->width();
            break;
        case SavedKind::Bevel:
            r.Height = w->height();
            r.Width = w->width();
            break;
        case SavedKind::Label: {
            // For labels Height holds the point size and Width the style bits, not a size in
            // pixels. A font set in pixels has point size -1, which ApplyViewRecords passes over.
            auto* label = static_cast<QLabel*>(w);
            const QFont f = label->font();
            r.Height = f.pointSize();
            r.Width = StyleBits(f);
            r.FontColor = BgrFromColor(label->palette().color(QPalette::WindowText));
            r.Color = BgrFromColor(label->palette().color(QPalette::Window));
            // A value label's caption is live data: its font name is kept.
            r.Text = view.TagParam(tag) != 0 ? f.family() : label->text();
            // The record has no field for the background, so filling is marked by raising the tag
            // by kOpaqueTagMark. The reader gets the true tag back with the remainder, which works
            // as long as tags stay below the mark.
            if (!IsTransparent(label))
                r.Tag = tag + kOpaqueTagMark;
            break;
        }
        default:
            break;
        }
        out.push_back(r);
    }
    return out;
}

void ApplyViewRecords(TFPicCtr& view, const std::vector<TViewRecord>& records)
{
    if (records.empty())
        return;
    const TViewRecord& form = records[0];
    view.move(form.Left, form.Top);
    // A record without a size leaves the window as large as it is.
    if (form.Width > 0 && form.Height > 0)
        view.resize(form.Width, form.Height);
    if (QScrollArea* area = ScrollAreaOf(view)) {
        const QPoint to(form.FontColor, form.Tag % kOpaqueTagMark);
        // Loading a second layout before the first show would otherwise leave two positions
        // waiting; the last one loaded has to win. Deleting a null pointer is harmless.
        delete PendingScrollOf(*area);
        if (area->isVisible())
            PendingScroll::Scroll(*area, to);
        else
            new PendingScroll(*area, to);
    }

    bool created = false;
    for (size_t i = 1; i < records.size(); ++i) {
        const TViewRecord& r = records[i];
        QWidget* w = FindComponentByName(&view, r.Name);
        if (!w) {
            // A missing control is made anew only if it was visible, so labels saved as hidden do
            // not come back as new ones. The name must also pass SafeNamePart, as it becomes the
            // object name that later saves write.
            if (!r.Visible || !SafeNamePart(r.Name))
                continue;
            // Where the view's own controls are, in a scroll area or not.
            auto* label = new QLabel(QStringLiteral("new"), view.Content());
            label->setObjectName(r.Name);
            label->resize(21, 13);
            label->setAutoFillBackground(false);
            w = label;
            created = true;
        }
        w->setVisible(r.Visible != 0);
        // Set ahead of KindOf and the binding, with the mark for a filled background taken off, so
        // the other code sees the plain tag.
        SetTag(w, r.Tag % kOpaqueTagMark);
        MoveToFormPos(view, *w, QPoint(r.Left, r.Top));
        switch (KindOf(w)) {
        case SavedKind::ToolButton:
            static_cast<QToolButton*>(w)->setText(r.Text);
            break;
        case SavedKind::Panel:
            static_cast<TFPanel*>(w)->SetColor(r.Color);
            w->resize(r.Width, r.Height);
            break;
        case SavedKind::Bevel:
            w->resize(r.Width, w->height());
            break;
        case SavedKind::Label: {
            auto* label = static_cast<QLabel*>(w);
            QFont f = label->font();
            if (r.Height > 0)
                f.setPointSize(r.Height);
            // The last three digits are the parameter. Tag 100012 gives 12, a live value, whose
            // text field is a font family; tag 100000 gives 0, a fixed caption, whose text is
            // shown.
            if (r.Tag % 1000 != 0)
                f.setFamily(r.Text);
            else
                label->setText(r.Text);
            // Styles the label already has stay.
            if (r.Width & kStyleBold)
                f.setBold(true);
            if (r.Width & kStyleItalic)
                f.setItalic(true);
            if (r.Width & kStyleUnderline)
                f.setUnderline(true);
            if (r.Width & kStyleStrikeOut)
                f.setStrikeOut(true);
            label->setFont(f);
            SetFontColor(label, r.FontColor);
            // A record with the mark switches the filling on and sets its colour; one without
            // leaves the label's background as it is.
            if (r.Tag >= kOpaqueTagMark) {
                label->setAutoFillBackground(true);
                SetLabelColor(label, r.Color);
            }
            break;
        }
        default:
            break;
        }
    }
    // Once after the loop, for all new labels together; without it they would have no hint, pop-up
    // menu or drag.
    if (created)
        view.BindControls();
}

bool SaveView(TFPicCtr& view, const QString& fileName, QString* error)
{
    // With the switch off nothing is written and the answer is still true, so a caller cannot take
    // true as proof of a file.
    if (!Ctx().Switches.mnSaveView)
        return true;
    return WriteViewFile(fileName, ViewRecords(view), error);
}

bool LoadView(TFPicCtr& view, const QString& fileName, QString* error)
{
    // A layout that was never saved is no failure: the view keeps the places it was built with,
    // and true is returned.
    if (!Ctx().Switches.mnSaveView || !FileExists(fileName))
        return true;
    QString why;
    const std::optional<std::vector<TViewRecord>> records = ReadViewFile(fileName, &why);
    if (!records) {
        Warn(view, QStringLiteral("Вид не загружен: ") + why);
        SetError(error, why);
        return false;
    }
    // Reached only when the whole file was decoded, so a damaged one does not leave the window
    // half changed.
    ApplyViewRecords(view, *records);
    return true;
}

QLabel* AddValueLabel(TFPicCtr& view, int column, int param, int top, int left)
{
    // The numbers are joined without a separator, so column 1, parameter 12 and column 11,
    // parameter 2 both give "L112". The loop then makes the second "L112_2". Names must differ
    // because saved records find their control by name.
    const QString base = QStringLiteral("L%1%2").arg(column).arg(param);
    QString name = base;
    for (int n = 2; FindComponentByName(&view, name); ++n)
        name = base + QStringLiteral("_%1").arg(n);
    // The label goes with the view's own controls: in a scroll area it
    // moves with the picture under it.
    QWidget* content = view.Content();
    auto* label = new QLabel(content);
    label->setObjectName(name);
    // top and left are in the view's coordinates and are mapped into the content, so the label
    // lands under the mouse even when the area is scrolled.
    label->setGeometry(QRect(content->mapFrom(&view, QPoint(left, top)), QSize(21, 13)));
    // Column 2, parameter 5 gives 200005. The kind digits stay 0, which marks a plain value and
    // lets ViewRecords save the label.
    SetTag(label, EncodeTagColumn(column) + param);
    label->setAutoFillBackground(false);
    label->setVisible(true);
    view.BindControls();
    return label;
}

QString OwnSkin(const QString& name)
{
    InitSkinResources();
    static const struct {
        const char* prefix;
        const char* picture;
    } kOwn[] = {
        {"Climat", "greenhouse.svg"},   {"Mixer", "mixer.svg"},   {"Salat", "mixer.svg"},
        {"Boiler", "boiler.svg"},       {"Electric", "boiler.svg"}, {"Desinf", "disinfector.svg"},
        {"Disinf", "disinfector.svg"},  {"UV", "disinfector.svg"}, {"Drain", "drain.svg"},
        {"Kelvor", "sapflow.svg"},
    };
    // Only the beginning of the name counts, in any case, and the first match in the table wins:
    // "boiler2.bmp" gives boiler.svg. A name that matches nothing gives an empty string.
    for (const auto& own : kOwn)
        if (name.startsWith(QLatin1String(own.prefix), Qt::CaseInsensitive))
            return QStringLiteral(":/skins/") + QLatin1String(own.picture);
    return {};
}

namespace {

// The site's picture of that name in "Skins" (or the same name with
// ".bmp"), else ours where `ownToo`; "" when none.
QString SkinFile(const QString& name, bool ownToo)
{
    const QString folder = ExeDir() + QStringLiteral("Skins/");
    QString file = folder + name;
    if (FileExists(file))
        return file;
    file = folder + ChangeFileExt(name, QStringLiteral(".bmp"));
    // For "Mixer.jpg" the folder is searched for that name, then for "Mixer.bmp". A name that
    // already ends in ".bmp" would only be looked for twice, so the second try is skipped.
    if (ExtractFileExt(name).compare(QLatin1StringView(".bmp"), Qt::CaseInsensitive) != 0 && FileExists(file))
        return file;
    return ownToo ? OwnSkin(name) : QString(); // the user's picture goes over ours
}

bool LoadSkinFile(QLabel* image, const QString& name, bool ownToo)
{
    // The name is joined to a folder, so it must pass as a plain file name first. On each failure
    // the label keeps the picture it had.
    if (!image || !SafeNamePart(name))
        return false;
    InitSkinResources();
    const QString file = SkinFile(name, ownToo);
    if (file.isEmpty())
        return false;
    QPixmap picture;
    if (!picture.load(file))
        return false;
    image->setPixmap(picture);
    return true;
}

} // namespace

bool LoadSkin(QLabel* image, const QString& name) { return LoadSkinFile(image, name, true); }

bool LoadSiteSkin(QLabel* image, const QString& name) { return LoadSkinFile(image, name, false); }

// ---- Pictures of the picture labels ----

QString ViewPictureName(int index)
{
    // The position in this list is the picture's index in the image list too, and each "Off" or
    // "Closed" stands directly before its "On" or "Open". ShowViewPicture relies on that, so
    // entries must not be moved apart.
    static const char* const kNames[kPicCount] = {
        "PumpOff", "PumpOn", "ValveClosed", "ValveOpen", "DoserOff", "DoserOn", "FlowOff",
        "FlowOn",  "Tank",   "Sun",         "Thermometer", "Humidity", "CO2",   "SapFlow"};
    if (index < 0 || index >= kPicCount)
        return {};
    return QLatin1String(kNames[index]);
}

QPixmap LoadViewPicture(int index, QSize size)
{
    const QString name = ViewPictureName(index);
    if (name.isEmpty() || size.isEmpty())
        return {};
    InitSkinResources();
    const QString folder = ExeDir() + QStringLiteral("Skins/");
    QString file = QStringLiteral(":/pics/") + name + QStringLiteral(".svg");
    // A ".png" is preferred to a ".bmp"; without either, the built-in drawing set above remains.
    for (const char* ext : {".png", ".bmp"})
        if (FileExists(folder + name + QLatin1String(ext))) {
            file = folder + name + QLatin1String(ext); // the user's picture goes over ours
            break;
        }
    QImageReader reader(file);
    // Drawings are drawn at the size asked; bitmaps are scaled to it.
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches formats whose reader cannot scale by itself. The proportions are given up so that
    // each picture has exactly the size of the list.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}

TImageList* MakeViewPictures(QObject* owner, QSize size)
{
    auto* list = new TImageList(size, owner);
    list->setObjectName(QStringLiteral("ViewPictures"));
    for (int i = 0; i < kPicCount; ++i) {
        QPixmap picture = LoadViewPicture(i, size);
        if (picture.isNull()) {
            // Keeps the indices of the pictures after it.
            picture = QPixmap(size);
            picture.fill(Qt::transparent);
        }
        list->Add(picture);
    }
    return list;
}

void ShowViewPicture(TFPicLabel* label, TImageList* pictures, int index, bool switching)
{
    label->SetImages(pictures);
    label->SetTransparent(true);
    label->SetMargLeft(0);
    label->SetMargTop(0);
    label->SetImageIndex(index);
    // The hot picture is the next index, so with `switching` a closed valve (2) turns into an open
    // one (3) under the mouse. It makes sense only for the first of a pair; -1 sets none.
    label->SetHotImageIndex(switching ? index + 1 : -1);
}

// ---- Editing a view in place ----

std::optional<int32_t> ViewEditDialogs::ChooseColor(QWidget* parent, int32_t current)
{
    const QColor c = QColorDialog::getColor(ColorFromBgr(current), parent);
    // QColorDialog reports a cancelled choice as an invalid colour, which becomes an empty result
    // so that callers leave the control alone.
    return c.isValid() ? std::optional<int32_t>(BgrFromColor(c)) : std::nullopt;
}

std::optional<QFont> ViewEditDialogs::ChooseFont(QWidget* parent, const QFont& current)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, parent);
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

std::optional<QString> ViewEditDialogs::InputText(QWidget* parent, const QString& caption,
                                                  const QString& prompt, const QString& text)
{
    bool ok = false;
    const QString t = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    // Tells a cancelled dialog from an emptied field: the latter gives an empty text, which is a
    // valid caption.
    return ok ? std::optional<QString>(t) : std::nullopt;
}

QString ViewEditDialogs::SaveFileName(QWidget* parent, const QString& proposed, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, QString(), proposed, filter);
}

QString ViewEditDialogs::OpenFileName(QWidget* parent, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

ViewEditDialogs& EditDialogs()
{
    static ViewEditDialogs defaults;
    // The installed dialogs are looked up at each call and are not owned here, so they must
    // outlive their use. SetEditDialogs(nullptr) brings the real ones back.
    return InstalledDialogs() ? *InstalledDialogs() : defaults;
}

void SetEditDialogs(ViewEditDialogs* dialogs) { InstalledDialogs() = dialogs; }

QString ViewFileFilter(const TFController& view)
{
    // Must form the extension as ViewFileName does, or the dialog would not list the saved files:
    // type 7 gives "*.T07" in both.
    const QString ext = QStringLiteral(".T%1").arg(int(view.Id.Type), 2, 10, QLatin1Char('0'));
    return MessageFolderName(6) + QStringLiteral("  (*") + ext + QLatin1Char(')');
}

LabelMenuState LabelMenuFor(TFPicCtr& view, QWidget* control)
{
    LabelMenuState m;
    if (!control)
        return m;
    const int32_t tag = TagOf(control);
    const bool label = IsPlainLabel(control);
    const bool staticText = qobject_cast<TStaticText*>(control) != nullptr;
    m.Chart = tag > 0;
    m.ChColor = tag > 0 || staticText;
    m.ChFont = (label && tag > 0) || staticText;
    // Only a fixed caption may be renamed: on a label with a parameter the text is the live value,
    // which a refresh replaces.
    m.ChangeName = (label && view.TagParam(tag) == 0) || KindOf(control) == SavedKind::ToolButton;
    m.OutName = label;
    m.Transp = label;
    m.TranspChecked = label && IsTransparent(static_cast<QLabel*>(control));
    // Offered only for controls bound to a parameter, and not for those lying on a panel.
    m.Hide = view.TagParam(tag) > 0 && !qobject_cast<TFPanel*>(control->parentWidget());
    return m;
}

void RunLabelMenuItem(TFPicCtr& view, QWidget* control, LabelMenuItem item)
{
    // Worked out again instead of trusting the greyed menu, so each item checks its condition even
    // if it is triggered without the menu having been shown.
    const LabelMenuState m = LabelMenuFor(view, control);
    ViewEditDialogs& dialogs = EditDialogs();
    switch (item) {
    case LabelMenuItem::ChColor: {
        if (!m.ChColor)
            return;
        // Each kind keeps its colour elsewhere: a panel and a gauge have their own property, the
        // rest use the palette. The dialog opens on the colour the same kind is given below.
        int32_t current = BgrFromColor(control->palette().color(QPalette::Window));
        if (auto* panel = qobject_cast<TFPanel*>(control))
            current = panel->Color();
        else if (auto* gauge = qobject_cast<TGauge*>(control))
            current = gauge->ForeColor();
        const std::optional<int32_t> c = dialogs.ChooseColor(&view, current);
        if (!c)
            return;
        if (auto* gauge = qobject_cast<TGauge*>(control))
            gauge->SetForeColor(*c);
        else if (auto* panel = qobject_cast<TFPanel*>(control))
            panel->SetColor(*c);
        else if (IsPlainLabel(control) || qobject_cast<TStaticText*>(control))
            SetLabelColor(control, *c);
        return;
    }
    case LabelMenuItem::ChFont: {
        if (!m.ChFont)
            return;
        if (const std::optional<QFont> f = dialogs.ChooseFont(&view, control->font()))
            control->setFont(*f);
        return;
    }
    case LabelMenuItem::ChangeName: {
        if (!m.ChangeName)
            return;
        auto* label = qobject_cast<QLabel*>(control);
        auto* button = qobject_cast<QToolButton*>(control);
        const QString now = label ? label->text() : button ? button->text() : QString();
        const std::optional<QString> t = dialogs.InputText(&view, Msg(86), Msg(87), now);
        if (!t)
            return;
        if (label)
            label->setText(*t);
        else if (button)
            button->setText(*t);
        return;
    }
    case LabelMenuItem::OutName: {
        if (!m.OutName)
            return;
        const QString name = control->objectName();
        // Switches a leading "x" on the object name: "L15" becomes "xL15" and back again. As saved
        // records find controls by name, the changed name is also what the next save writes.
        control->setObjectName(name.startsWith(QLatin1Char('x')) ? name.mid(1) : QLatin1Char('x') + name);
        view.RefreshControls();
        return;
    }
    case LabelMenuItem::Transp:
        if (m.Transp) {
            auto* label = static_cast<QLabel*>(control);
            // Filling takes the value that transparency had, so each call reverses it.
            label->setAutoFillBackground(IsTransparent(label));
            label->update();
        }
        return;
    case LabelMenuItem::Hide:
        // The widget is destroyed at once, not just hidden, so the next save has no record of it.
        // The view holds its pop-up and drag controls in QPointers, which turn null here.
        if (m.Hide)
            delete control;
        return;
    case LabelMenuItem::OpenAll:
        // Shows hidden controls bound to a parameter; hidden fixed captions, whose tag ends in
        // 000, stay hidden.
        for (QWidget* w : view.findChildren<QWidget*>())
            if (w->isHidden() && TagOf(w) % 1000 > 0)
                w->setVisible(true);
        return;
    case LabelMenuItem::AutoLoadView:
        // Loads no file: the item only refreshes the controls.
        view.RefreshControls();
        return;
    case LabelMenuItem::SaveView: {
        const std::optional<QString> proposed = ViewFileName(view, view.CtrName);
        // A controller name unfit for a file proposes nothing and leaves the choice to the user. A
        // cancelled dialog returns an empty name and writes nothing.
        const QString file = dialogs.SaveFileName(&view, proposed.value_or(QString()), ViewFileFilter(view));
        if (!file.isEmpty()) {
            QString why;
            if (!SaveView(view, file, &why))
                Warn(view, why);
        }
        return;
    }
    case LabelMenuItem::LoadView: {
        const QString folder = ExeDir() + MessageFolderName(6);
        const QString file = dialogs.OpenFileName(&view, folder, ViewFileFilter(view));
        // The result is not needed, since LoadView logs its own failure.
        if (!file.isEmpty())
            LoadView(view, file);
        return;
    }
    }
}

void InstallViewEditing(TFPicCtr& view)
{
    // The property stops a second call from adding the items and the event filter twice. Without a
    // menu it is not set, so a later call can still do the work once the menu exists.
    if (view.property("vzViewEditing").toBool() || !view.PMSetLabels)
        return;
    view.setProperty("vzViewEditing", true);

    QMenu* menu = view.PMSetLabels;
    struct Item {
        const char* name;
        const char* text;
        LabelMenuItem item;
    };
    static const Item items[] = {
        {"pmChColor", "Изменить цвет", LabelMenuItem::ChColor},
        {"pmChFont", "Изменить шрифт", LabelMenuItem::ChFont},
        {"pmChangeName", "Изменить имя", LabelMenuItem::ChangeName},
        {"pmOutName", "Выводить имя", LabelMenuItem::OutName},
        {"pmTransp", "Прозрачный", LabelMenuItem::Transp},
        {"pmHide", "Удалить", LabelMenuItem::Hide},
        {"pmOpenAll", "Открыть все", LabelMenuItem::OpenAll},
        {"pmAutoLoadView", "Авто вид", LabelMenuItem::AutoLoadView},
        {"pmSaveView", "Сохранить вид", LabelMenuItem::SaveView},
        {"pmLoadView", "Загрузить вид", LabelMenuItem::LoadView},
    };
    TFPicCtr* v = &view;
    for (const Item& it : items) {
        QAction* a = menu->addAction(QString::fromUtf8(it.text));
        a->setObjectName(QString::fromLatin1(it.name));
        if (it.item == LabelMenuItem::Transp)
            a->setCheckable(true);
        const LabelMenuItem which = it.item;
        // The control is asked for when the item is triggered, not now, as it changes with each
        // opening of the menu. With the view as context, the connection ends when the view goes.
        QObject::connect(a, &QAction::triggered, v, [v, which] {
            RunLabelMenuItem(*v, v->PopupComponent(), which);
        });
    }
    // Enabling depends on the control under the menu, so it is settled at each opening. "pmChart"
    // is not in the list above but belongs to the view's menu; items not named here stay enabled.
    QObject::connect(menu, &QMenu::aboutToShow, v, [v, menu] {
        const LabelMenuState m = LabelMenuFor(*v, v->PopupComponent());
        auto set = [menu](const char* name, bool on) {
            if (QAction* a = menu->findChild<QAction*>(QString::fromLatin1(name)))
                a->setEnabled(on);
        };
        set("pmChart", m.Chart);
        set("pmChColor", m.ChColor);
        set("pmChFont", m.ChFont);
        set("pmChangeName", m.ChangeName);
        set("pmOutName", m.OutName);
        set("pmTransp", m.Transp);
        set("pmHide", m.Hide);
        if (QAction* a = menu->findChild<QAction*>(QStringLiteral("pmTransp")))
            a->setChecked(m.TranspChecked);
    });

    // Without this Qt sends the view no drag or drop events, and the filter would have nothing to
    // act on. The view is the filter's parent and deletes it.
    view.setAcceptDrops(true);
    view.installEventFilter(new ViewDropTarget(view));
}

} // namespace vz
