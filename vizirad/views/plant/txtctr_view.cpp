/*
 * Shows a text file of "name=value" lines as the state block of a controller view. The block's
 * initialisation turns the lines into rows; each refresh reads the file again, finds a row's line
 * by its cut name and parses the value into the row. The file's own date and time lines then
 * decide whether the block becomes valid and is archived, or becomes invalid. Setup depends on its
 * order: the block, a refresh, the description flag, then the outside object named by the last
 * row.
 */
#include "vizirad/views/plant/txtctr_view.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/main/block_grid.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <exception>

namespace vz {

namespace {

constexpr int kRowSize = 8;
// TDateTime counts in days, so ten minutes are 10 / 1440, about 0.0069.
constexpr double kFreshDays = 10.0 / (24 * 60);
const char* const kDateName = "Дата";
const char* const kTimeName = "Время";

// A function-local static exists from its first use, so a maker can be installed without depending
// on the order in which files initialise their statics.
OutsideObjectMaker& Maker()
{
    static OutsideObjectMaker maker;
    return maker;
}

// Of duplicate names the first line wins. The pointer is good only while the vector lives
// unchanged.
const TxtCtrLine* FindLine(const std::vector<TxtCtrLine>& lines, const QString& name)
{
    for (const TxtCtrLine& l : lines)
        if (l.Name == name)
            return &l;
    return nullptr;
}

// The line of a row: the row holds the line's name cut to the length of a
// row name.
const TxtCtrLine* FindRowLine(const std::vector<TxtCtrLine>& lines, const QString& rowName)
{
    for (const TxtCtrLine& l : lines)
        if (QStringView(l.Name).left(kParamNameMax) == rowName)
            return &l;
    return nullptr;
}

// The view's text file; empty when the view's name cannot be a file name
// (a separator or "..": the file stays inside the data folder).
QString TextFileOf(const TFController& view)
{
    const auto name = SafeNamePart(view.DisplayName() + QStringLiteral(".txt"));
    return name ? QDir(view.DataFolder()).filePath(*name) : QString();
}

} // namespace

bool OutsideObject::Call(const QString&, const QVariantList&) { return false; }

void SetOutsideObjectMaker(OutsideObjectMaker maker) { Maker() = std::move(maker); }

std::unique_ptr<OutsideObject> CreateOutsideObject(const QString& progId)
{
    if (!Maker())
        return nullptr;
    try {
        return Maker()(progId);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// An empty file gives an empty list, not nullopt, and a refresh tells them apart: the first ends
// as Stale, the second as NoFile.
std::optional<std::vector<TxtCtrLine>> ReadTxtCtrFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = FromCp1251(file.readAll());
    std::vector<TxtCtrLine> lines;
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        if (raw.trimmed().isEmpty())
            continue;
        TxtCtrLine line;
        // Only the first "=" splits: "A=B=C" gives the name "A" and the value "B=C". The name is
        // not trimmed, so a space before the "=" belongs to it.
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        if (eq < 0) {
            line.Name = raw.toString();
        } else {
            line.Name = raw.left(eq).toString();
            line.Value = raw.mid(eq + 1).toString();
            line.HasValue = true;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<TParamDef> TxtCtrRows(const std::vector<TxtCtrLine>* lines)
{
    std::vector<TParamDef> rows;
    if (!lines || lines->empty()) {
        TParamDef d;
        d.Name = QStringLiteral("Не определен");
        d.Format = 4;
        d.Min = 0;
        d.Max = 20;
        d.Def = kDefAbsent;
        d.AccR = 4;
        d.AccW = 9;
        rows.push_back(d);
        return rows;
    }
    rows.reserve(lines->size());
    int n = 0;
    for (const TxtCtrLine& l : *lines) {
        TParamDef d;
        d.Name = l.Name.left(kParamNameMax);
        if (l.Name == QString::fromUtf8(kDateName))
            d.Format = 14;
        else if (l.Name == QString::fromUtf8(kTimeName))
            d.Format = 15;
        else
            d.Format = 25;
        // A name such as "T1,bar" gives the unit "bar"; the row's name keeps the comma and the
        // unit.
        const qsizetype comma = l.Name.indexOf(QLatin1Char(','));
        if (comma >= 0)
            d.Unit = l.Name.mid(comma + 1).left(kUnitMax);
        // Rows lie 8 bytes apart, so the third has offset 16.
        d.Index = int16_t(n * kRowSize);
        d.Def = kDefAbsent;
        d.AccR = 4;
        d.AccW = 9;
        rows.push_back(d);
        ++n;
    }
    return rows;
}

// Whole days from one line plus the day fraction from the other. The 0 returned on failure lies so
// far before now that TxtCtrFresh rejects it.
TDateTime TxtCtrFileTime(const std::vector<TxtCtrLine>& lines)
{
    const TxtCtrLine* date = FindLine(lines, QString::fromUtf8(kDateName));
    const TxtCtrLine* time = FindLine(lines, QString::fromUtf8(kTimeName));
    if (!date || !time)
        return 0;
    const auto d = TryStrToDate(date->Value.trimmed());
    const auto t = TryStrToTime(time->Value.trimmed());
    if (!d || !t)
        return 0;
    return *d + *t;
}

// A stamp ahead of now is tolerated as far as one behind it: at 12:00 both 11:55 and 12:05 pass,
// 11:45 and 12:15 do not.
bool TxtCtrFresh(TDateTime fileTime, TDateTime now)
{
    return fileTime > now - kFreshDays && fileTime < now + kFreshDays;
}

void THotTxtCtr::Init()
{
    ShortName = Caption = Msg(195);
    ColCount = 1;
    FixedRows = 1;
    WriteLen = 0;
    ReadLen = 0;
    std::vector<TParamDef> rows;
    if (Owner->XmlDescription) {
        // The description replaces the table; until then one placeholder row.
        rows = TxtCtrRows(nullptr);
    } else {
        const QString file = TextFileOf(*Owner);
        const auto lines = file.isEmpty() ? std::nullopt : ReadTxtCtrFile(file);
        rows = TxtCtrRows(lines ? &*lines : nullptr);
    }
    // The sizes are taken before the rows move into Params, because a moved-from vector no longer
    // tells them.
    ParamCount = uint16_t(rows.size());
    // The placeholder row is a single byte wide but keeps an 8-byte record.
    ColStride = DataSize = uint16_t(kRowSize * rows.size());
    Params = DefTable<TParamDef>::Owned(std::move(rows));
}

// NoFile leaves values, DataTime and validity untouched. BadValue still stores the rows that
// parsed and moves DataTime, but leaves the validity flag alone and archives nothing.
TxtCtrResult RefreshTxtCtrBlock(TBlock& block, const QString& fileName, TDateTime now,
                                QString* error)
{
    const auto lines = fileName.isEmpty() ? std::nullopt : ReadTxtCtrFile(fileName);
    if (!lines)
        return TxtCtrResult::NoFile;
    bool failed = false;
    for (int r = 1; r <= block.ParamCount; ++r) {
        const TParamDef* def = block.ParamDef(r);
        if (!def)
            continue;
        const TxtCtrLine* line = FindRowLine(*lines, def->Name);
        // A row whose line has gone from the file keeps its earlier value.
        if (!line)
            continue;
        QString text = line->Value.trimmed();
        try {
            block.Value(kModeParse, 1, r, text);
        } catch (const std::exception&) {
            // The other rows still take their values; the refresh fails.
            if (!failed && error)
                *error = line->Name + QLatin1Char('=') + line->Value;
            failed = true;
        }
    }
    // The time of reading, not the file's stamp, which serves only the freshness test.
    block.DataTime = now;
    if (failed)
        return TxtCtrResult::BadValue;
    if (TxtCtrFresh(TxtCtrFileTime(*lines), now)) {
        block.SetValid(true);
        block.SaveToArchive();
        return TxtCtrResult::Fresh;
    }
    block.SetValid(false);
    return TxtCtrResult::Stale;
}

TFTxtCtr::TFTxtCtr(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("FTxtCtr"));
    setWindowTitle(QStringLiteral("Текстовый контроллер"));
    SGTxtCtr = new GridModel(this);
    SGTxtCtr->setObjectName(QStringLiteral("SGTxtCtr"));
    SGTxtCtr->SetReadOnly(true);
    SGTxtCtrView = new GridView(*SGTxtCtr, this);
    SGTxtCtrView->setObjectName(QStringLiteral("SGTxtCtrView"));
}

TFTxtCtr::~TFTxtCtr() { FreeBlocks(); }

QString TFTxtCtr::TextFileName() const { return TextFileOf(*this); }

void TFTxtCtr::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = QStringLiteral("TxtCtr");
    PollPeriod = 90;
    ViewHours = 5;
    NetNumber = 0;
    CreateBlock<THotTxtCtr>();
    if (!Refresh())
        Services().WarningAbout(QStringLiteral("Неверный формат текстового контроллера"), *this);
    XmlDescription = 1;
    TBlock* state = Blocks[0];
    // A last row whose name holds a dot, such as "Program.Object", is taken as the class name of
    // an outside object; without a maker object_ stays null.
    const TParamDef* last = state ? state->ParamDef(state->ParamCount) : nullptr;
    if (last && last->Name.contains(QLatin1Char('.')))
        object_ = CreateOutsideObject(last->Name);
}

void TFTxtCtr::ShowState(const QString& text, int32_t color) { SetStateText(text, color); }

// False means no state block or a value that did not parse. A missing file counts as success and
// shows only as the red state text; for BadValue the text is left as it was and the callers report
// it.
bool TFTxtCtr::Refresh()
{
    TBlock* state = Blocks[0];
    if (!state)
        return false;
    QString error;
    lastResult_ = RefreshTxtCtrBlock(*state, TextFileName(), Clock::Now(), &error);
    switch (lastResult_) {
    case TxtCtrResult::Fresh: ShowState(Msg(79), kStateGreen); break;
    case TxtCtrResult::Stale:
    case TxtCtrResult::NoFile: ShowState(Msg(48), kStateRed); break;
    case TxtCtrResult::BadValue: break;
    }
    // The QPointer turns null when the view is destroyed, so a fill that runs after that touches
    // nothing; Blocks[0] is tested again at that moment.
    QPointer<TFTxtCtr> self(this);
    FillInSight(*this, SGTxtCtr, [self] {
        if (self && self->Blocks[0])
            BlockToGrid(self->Blocks[0], *self->SGTxtCtr);
    });
    return lastResult_ != TxtCtrResult::BadValue;
}

void TFTxtCtr::RefreshView()
{
    if (!Refresh())
        Log(QStringLiteral("Неверный формат текстового контроллера"), kLogError);
}

void TFTxtCtr::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    // QRect::bottom() is the last pixel row inside the bar: a bar 30 high at 0 gives 29, and the
    // grid starts at 30.
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    SGTxtCtrView->setGeometry(0, top, width(), std::max(0, height() - top));
}

} // namespace vz
