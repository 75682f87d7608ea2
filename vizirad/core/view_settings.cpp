#include "vizirad/core/view_settings.h"

#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/strategy_names.h"
#include "vizirad/core/xml_description.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/short_string.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vz {

namespace {

// ---- Little-endian fields ----

void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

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
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(bits >> (8 * i));
}

void PutChartLine(uint8_t* p, const TChartLine& l)
{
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
    ForceDirectories(ExtractFilePath(fileName));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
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
    QByteArray out(kCtrFileSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());

    const auto id = view.Id.Bytes();
    std::copy(id.begin(), id.end(), p + ctr::kId);

    // The alias keeps its whole length byte but only 30 characters.
    const QByteArray alias = ToCp1251(view.Alias);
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
    if (bytes.size() < kCtrReadSize) {
        SetError(error, QStringLiteral("%1 байт вместо %2").arg(bytes.size()).arg(kCtrFileSize));
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());

    view.Id = TControllerId::FromBytes(std::span<const uint8_t, TControllerId::kSize>(p + ctr::kId, TControllerId::kSize));
    view.Alias = ReadShortString(p + ctr::kAlias, 1 + kCtrAliasChars, kCtrAliasChars);
    view.NetNumber = p[ctr::kNetNumber];
    view.PortName = ReadShortString(p + ctr::kPortName, 1 + kPortNameMax, kPortNameMax);
    view.Baud = GetLE16(p + ctr::kBaud);
    view.KeptWord = GetLE16(p + ctr::kKeptWord);
    view.KeptByte1 = p[ctr::kKeptByte1];
    view.ChartDepth = GetLE16(p + ctr::kChartDepth);
    view.PollPeriod = GetLE16(p + ctr::kPollPeriod);
    view.ViewHours = p[ctr::kViewHours];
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
    const std::optional<QString> name = SafeNamePart(view.CtrName);
    if (!name)
        return std::nullopt;
    return DataFolderPath() + *name + QStringLiteral(".ctr");
}

QString FixedSettingsFileName(const QString& settingsFile, bool xmlDescription)
{
    return xmlDescription ? settingsFile + QStringLiteral(".bin") : settingsFile;
}

bool WriteCtrSettingsFile(const TFController& view, const QString& fileName, QString* error)
{
    return SaveBytes(fileName, CtrSettingsBytes(view), error);
}

SettingsRead ReadCtrSettingsFile(TFController& view, const QString& fileName, QString* error)
{
    if (!FileExists(fileName))
        return SettingsRead::Missing;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return SettingsRead::Failed;
    }
    const QByteArray bytes = file.read(kCtrSettingsLimit + 1);
    QString why;
    if (!ApplyCtrSettings(view, bytes, &why)) {
        SetError(error, QStringLiteral("%1: %2").arg(fileName, why));
        return SettingsRead::Failed;
    }
    return SettingsRead::Read;
}

bool SaveControllerSettings(TFController& view, TBlock* auditBlock, QString& fileName,
                            QString* error)
{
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
    if (ExtractFileExt(fileName) != QLatin1StringView(".ctr"))
        return SettingsRead::Missing;
    const QString fixed = FixedSettingsFileName(fileName, view.XmlDescription);
    QString why;
    const SettingsRead result = ReadCtrSettingsFile(view, fixed, &why);
    if (result == SettingsRead::Failed) {
        // Kept aside, so that saving the view's defaults at close does not
        // destroy what may still be recovered by hand.
        const QString aside = fixed + QStringLiteral(".bad");
        QFile::remove(aside);
        const bool moved = QFile::rename(fixed, aside);
        view.Log(QStringLiteral("Файл параметров не прочитан: %1%2")
                     .arg(why, moved ? QStringLiteral("; сохранен как ") + aside : QString()),
                 kLogError);
        SetError(error, why);
    }
    return result;
}

// ---- Saved views ----

std::array<uint8_t, kViewRecordSize> EncodeViewRecord(const TViewRecord& r)
{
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
    if (LanguageIndex() == 0)
        return;
    for (int i = 0; i < view.BlockCount; ++i) {
        TBlock* b = view.Blocks[size_t(i)];
        if (!b || b->Translatable == 0 || !b->Params || b->Params.size() == 0)
            continue;
        std::vector<TParamDef>& params = *b->Params.rows();
        if (params.front().Name.endsWith(kTranslatedMark))
            continue;
        const int count = std::min<int>(b->ParamDefCount, int(params.size()));
        for (int k = 0; k < count; ++k) {
            params[size_t(k)].Name = Translated(file, params[size_t(k)].Name, kParamNameMax);
            params[size_t(k)].Unit = Translated(file, params[size_t(k)].Unit, kUnitMax);
        }
        params.front().Name = Marked(params.front().Name, kParamNameMax);

        if (b->ColDefs) {
            std::vector<TColDef>& cols = *b->ColDefs.rows();
            const int n = std::min<int>(b->ColDefCount, int(cols.size()));
            for (int k = 0; k < n; ++k)
                cols[size_t(k)].Name = Translated(file, cols[size_t(k)].Name, kColNameMax);
        }

        if (b->AnalyzerItems && b->AnalyzerCount > 0 && b->AnalyzerItems.size() > 0) {
            std::vector<TAnalyzerItem>& items = *b->AnalyzerItems.rows();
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
    if (LanguageIndex() == 0)
        return;
    LanguageFile file;
    TranslateTables(view, file);
}

// ---- Table cell editor ----

CellEditorPlan PlanCellEditor(TBlock& block, int32_t col, int32_t param, TBlock* auditBlock)
{
    CellEditorPlan plan;
    if (!block.SelectCell(col, param))
        return plan;
    const CellFacts& cell = Cells();
    switch (cell.CellType) {
    case 23:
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
    if (auditBlock == &block && col > 0 && (param == 2 || param == 3)) {
        plan.Kind = CellEditor::Rule;
        plan.Rule = col;
    }
    return plan;
}

bool StoreRuleCondition(TBlock& auditBlock, int rule, const QString& text, QString* error)
{
    const TParamDef* condition = auditBlock.ParamDef(3);
    if (!condition || rule < 1 || condition->Index < 0 || condition->Index >= kRuleRecordSize) {
        SetError(error, QStringLiteral("нет поля условия правила %1").arg(rule));
        return false;
    }
    const int64_t start = int64_t(rule - 1) * kRuleRecordSize + condition->Index;
    // The field runs to the end of its rule record, zero byte included.
    const int64_t room = std::min<int64_t>(kRuleRecordSize - condition->Index,
                                           int64_t(auditBlock.Image().size()) - start);
    const QByteArray bytes = ToCp1251(text);
    if (room <= 0 || bytes.size() + 1 > room) {
        SetError(error, QStringLiteral("условие правила %1 длиннее поля: %2 байт, помещается %3")
                            .arg(rule)
                            .arg(bytes.size())
                            .arg(std::max<int64_t>(room - 1, 0)));
        return false;
    }
    const std::span<uint8_t> image = auditBlock.Image();
    std::memcpy(image.data() + start, bytes.constData(), size_t(bytes.size()));
    image[size_t(start + bytes.size())] = 0;
    return true;
}

} // namespace vz
