/*
 * Provides what the drain views share, together with the blocks of drain 736 and of the small
 * sensor controller 276. A refresh asks the supplying controller for its irrigation buffer; the
 * answer is kept in the view with its time, the next PostRead of the state block copies it into
 * the state image, and THotArxIrrig shows it from there as a table. TDrArxPC condenses archived
 * state records into one record per day. Blocks reach each other through fixed positions in the
 * owner's list, so the state block has to be created first.
 */
#include "vizirad/views/plant/drain_blocks.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/tables_in_sight.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/views/plant/drain_tables.h"
#include "vizirad/views/plant/mixer_blocks.h"
#include "vizirad/views/climate/climate_gather.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardItemModel>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vz {

namespace {

// TDateTime counts in days.
constexpr double kMinute = 1.0 / 1440;

// One finder serves all views. It is empty until SetDrainControllerFinder is called, and until
// then FindSupplyingController returns null.
ControllerFinder& Finder()
{
    static ControllerFinder finder;
    return finder;
}

// Converts a 16-bit word, given as a number, through the block's codec for
// the cell (col, param), in the controller's byte order.
double ConvertWord(TBlock& block, const TParamDef& def, uint16_t word, uint8_t mode, int32_t col,
                   int32_t param, QString& text)
{
    std::array<uint8_t, 8> cell{};
    // SwapBytes means low byte first: 0x1234 is laid out as 34 12, otherwise as 12 34.
    if (block.Owner->SwapBytes) {
        cell[0] = uint8_t(word);
        cell[1] = uint8_t(word >> 8);
    } else {
        cell[0] = uint8_t(word >> 8);
        cell[1] = uint8_t(word);
    }
    // Without the parse bit the codec only formats, so an edit never goes through this path.
    return ConvertValue(block, def.Name, cell, def.Format, uint8_t(mode & ~kModeParse), col, param,
                        text, def.Unit);
}

// Writes a text into a cell, ignoring a text the cell cannot take.
void PutText(TBlock& block, int32_t col, int32_t param, const QString& text)
{
    QString t = text;
    try {
        block.Value(kModeParse, col, param, t);
    } catch (const std::exception&) {
    }
}

// The number of a cell (0 when it cannot be formatted).
double Number(TBlock& block, int32_t col, int32_t param)
{
    QString t;
    try {
        return block.GetValue(kModeFormat, col, param, t);
    } catch (const std::exception&) {
        return 0;
    }
}

// Watches the presses and moves on a grid for a drag gesture.
class GridDragWatcher : public QObject {
public:
    GridDragWatcher(QObject* parent, std::function<void()> start)
        : QObject(parent), start_(std::move(start))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            pressed_ = true;
            started_ = false;
            origin_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        case QEvent::MouseMove:
            // The distance is measured from the press, not from the previous move, and started_
            // limits the callback to one call per press. From (10, 10) to (14, 13) it is 4 + 3 =
            // 7.
            if (pressed_ && !started_ &&
                (static_cast<QMouseEvent*>(event)->position().toPoint() - origin_).manhattanLength() >=
                    kGridDragThreshold) {
                started_ = true;
                if (start_)
                    start_();
            }
            break;
        case QEvent::MouseButtonRelease:
            pressed_ = false;
            started_ = false;
            break;
        default: break;
        }
        // Events are only watched and passed on, so selecting and scrolling in the grid keep
        // working.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> start_;
    QPoint origin_;
    bool pressed_ = false;
    bool started_ = false;
};

} // namespace

void EnableGridDrag(QWidget* grid, std::function<void()> start)
{
    if (!grid)
        return;
    // The grid is the watcher's parent and deletes it, so whatever the callback captures must live
    // as long as the grid.
    auto* watcher = new GridDragWatcher(grid, std::move(start));
    QWidget* target = grid;
    // A scroll area receives its mouse events on the viewport, so a filter on the area itself
    // would miss them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(grid))
        target = area->viewport();
    target->installEventFilter(watcher);
}

// High byte first, whatever the view's SwapBytes says: 01 2C is 300. A position outside the buffer
// reads as 0.
uint16_t BufferWord(std::span<const uint8_t> buffer, int pos)
{
    if (pos < 0 || size_t(pos) + 2 > buffer.size())
        return 0;
    return uint16_t(buffer[size_t(pos)] << 8 | buffer[size_t(pos) + 1]);
}

// Exactly ten minutes is still fresh.
bool BufferStale(TDateTime bufferTime, TDateTime now) { return now - bufferTime > 10 * kMinute; }

void SetDrainControllerFinder(ControllerFinder finder) { Finder() = std::move(finder); }

// Net number 0 stands for no supplying controller and is never looked up.
TFController* FindSupplyingController(uint8_t netNumber)
{
    return Finder() && netNumber != 0 ? Finder()(netNumber) : nullptr;
}

// Keeps the display steady over short gaps. With 40 accepted at 10:00, a 130 at 10:10 gives 40 and
// one at 10:20 gives 0. A held value does not renew its time. The window reaches both ways,
// because the block's time goes back when an older record is loaded.
double PercentHold::Apply(double p, TDateTime blockTime)
{
    if (p > 0 && p <= 100) {
        LastPercent = p;
        LastPercentTime = blockTime;
        return p;
    }
    if (blockTime > LastPercentTime - 15 * kMinute && blockTime < LastPercentTime + 15 * kMinute)
        return LastPercent;
    return 0;
}

// Straight line through (m1, e1) and (m2, e2), also followed outside the two points. For (200, 1)
// and (600, 3) an input of 500 gives 1 + 2 * 300 / 400 = 2.5. Equal measured values define no line
// and give no result.
std::optional<double> Interpolate(double m1, double e1, double m2, double e2, double p)
{
    if (m2 == m1)
        return std::nullopt;
    const double v = e1 + (e2 - e1) * (p - m1) / (m2 - m1);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// ---- THotArxIrrig ----

void THotArxIrrig::Init()
{
    ShortName = Caption = Msg(205);
    if (Owner->TypeName == QStringLiteral("Mrdn294"))
        Caption = Msg(204);
    ParamCount = 5;
    // Column 1 holds the common figures; valve v is column v + 1.
    ColCount = kValveCount + 1;
    // As an alias it takes the dimensions of the state block, which must already be set up as
    // block 0.
    TBlock* state = Owner->Blocks[0];
    ColStride = state ? state->ColStride : 0;
    DataSize = state ? state->DataSize : 0;
    WriteLen = 0;
    FixedRows = 0;
    Flags = kBlockAlias;
    UseParams(SharedParams(drain::ArxIrrigRows()));
}

// Reads the irrigation buffer from the copy inside the state image, so it shows what the last
// merge put there, or what an archived record contained.
double THotArxIrrig::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        if (col == 0)
            text = Owner->DisplayName();
        else if (col == 1)
            text = Msg(336);
        else
            text = Msg(184) + QLatin1Char(' ') + QString::number(col - 1);
        return col;
    }
    if (col == 0)
        return TBlock::GetValue(mode, col, param, text);
    const TParamDef* def = ParamDef(param);
    auto* view = dynamic_cast<TFDrainBase*>(Owner);
    if (!def || !view) {
        text.clear();
        return 0;
    }
    const auto img = Image();
    const int b = view->BufferBase();
    uint16_t word = 0;
    if (col == 1) {
        // The common column has only two rows; the rest stay blank.
        if (param > 2) {
            text.clear();
            return 0;
        }
        word = BufferWord(img, b + def->Index + 2);
    } else {
        // Ten bytes per valve. With a BufferBase of 124, valve 3 (column 4) and an Index of 2, the
        // word lies at 124 + 30 + 2 = 156.
        word = BufferWord(img, b + (col - 1) * 10 + def->Index);
    }
    // Row 2 is scaled by the byte at offset 8 of the buffer, in tenths and cut to a whole number:
    // a word of 25 with a byte of 15 gives 375 / 10 = 37.
    if (param == 2) {
        const int c = b + 8 < int(img.size()) ? img[size_t(b + 8)] : 0;
        word = uint16_t(word * c / 10);
    }
    return ConvertWord(*this, *def, word, mode, col, param, text);
}

// ---- TDrArxPC ----

TFDrainBase& TDrArxPC::View() const { return static_cast<TFDrainBase&>(*static_cast<TFPicCtr*>(Owner)); }

// Builds the row table from the state block's definitions and the view's DailyRows, so both must
// be ready before this block is initialised.
void TDrArxPC::Init()
{
    ShortName = Msg(206);
    Caption = Msg(262);
    auto* view = dynamic_cast<TFDrainBase*>(Owner);
    const TBlock* state = Owner->Blocks[0];
    std::vector<TParamDef> rows;
    if (view && state) {
        const auto list = view->DailyRows();
        const int points = view->DailyPoints();
        for (int row : list) {
            // The points of one state row lie side by side, an order BuildDay relies on. With two
            // points, row 3 here is the second listed state row for point 1, at offset 8.
            for (int k = 1; k <= points; ++k) {
                const TParamDef* src = state->ParamDef(row);
                TParamDef d;
                d.Name = src ? src->Name : QString();
                if (points > 1)
                    d.Name = (Format(Msg(312), k) + QLatin1Char(' ') + d.Name).left(kParamNameMax);
                d.Unit = src ? src->Unit : QString();
                d.Kind = src ? src->Kind : 0;
                d.Format = 28;
                d.Def = kDefAbsent;
                d.Index = int16_t(rows.size() * 4);
                // The state row to read; BuildDay uses it to find the source cell.
                d.Tag = row;
                d.AccR = 4;
                d.AccW = 50;
                rows.push_back(d);
            }
        }
    }
    ParamCount = uint16_t(rows.size());
    ColCount = 1;
    // The record keeps 32 spare bytes after the daily values.
    ColStride = DataSize = uint16_t(rows.size() * 4 + 32);
    WriteLen = 0;
    FixedRows = 0;
    Params = DefTable<TParamDef>::Owned(std::move(rows));
}

// Asking for the top left cell has a side effect: it starts the daily update, so showing the table
// is enough to bring the archive up to date.
double TDrArxPC::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (col == 0 && param == 0) {
        UpdateDaily(Clock::Now());
        text = Owner->DisplayName();
        return 0;
    }
    auto* view = dynamic_cast<TFDrainBase*>(Owner);
    if (param == 0) {
        text = view && view->DailyPoints() > 1 ? Msg(194) : DateToStr(DataTime);
        return col;
    }
    const double v = TBlock::GetValue(mode, col, param, text);
    Cells().CellWriteLevel = 50;
    const TParamDef* def = ParamDef(param);
    // With several points the unit text of such a row serves as the format pattern for the value.
    if (col >= 1 && view && view->DailyPoints() > 1 && def && def->Unit.contains(QLatin1Char('f')))
        text = Format(def->Unit, v);
    return v;
}

// Adds the missing daily records up to yesterday, at most once per calendar day.
void TDrArxPC::UpdateDaily(TDateTime now)
{
    auto* view = dynamic_cast<TFDrainBase*>(Owner);
    if (!view || DateOf(LastDailyRun) == DateOf(now))
        return;
    if (!view->DailyOnArchiveViews() && !view->Live())
        return;
    // Set before the work, so a request for the title cell during the run returns at once. A day
    // that could not be built is not tried again by this block today.
    LastDailyRun = now;
    // An override cursor needs a QApplication; under a plain QCoreApplication it is left out.
    const bool cursor = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without an earlier record the year is rebuilt from 1 January; otherwise work resumes on the
    // day after the last one. With a last record of 3 March and today 6 March, the 4th and 5th are
    // built.
    TDateTime start = EncodeDate(YearOf(now), 1, 1);
    if (Services().LoadArchived(*this, kArchiveLast, now) && DataTime > 0)
        start = DateOf(DataTime) + 1;
    // Today is left out because its records are still growing.
    for (TDateTime day = DateOf(start); day < DateOf(now); day += 1) {
        if (BuildDay(day))
            SaveToArchive();
    }
    if (cursor)
        QApplication::restoreOverrideCursor();
}

// Fills this block with one day's values but does not save them; UpdateDaily does that when the
// result is true. A day without state records gives false.
bool TDrArxPC::BuildDay(TDateTime date)
{
    auto* view = dynamic_cast<TFDrainBase*>(Owner);
    TBlock* state = Owner->Blocks[0];
    if (!view || !state)
        return false;
    // The day's records are read into a working copy: what the state block
    // shows live (its values, its validity) stays while the days are built.
    const BlockReadScope working(*state);
    if (!Services().LoadArchived(*state, kArchiveLast, date))
        return false;
    // Picks a record shortly before the end of the day: of 48 records number 47, of 288 number
    // 277, and of a single one that one.
    const int n = std::max(1, int(state->ArchiveRecCount));
    state->ArchiveSeek = std::min(n, n * 23 / 24 + 1);
    Services().LoadArchived(*state, kArchiveSeek, date);
    const int points = view->DailyPoints();
    for (int r = 1; r <= ParamCount; ++r) {
        const TParamDef* def = ParamDef(r);
        if (!def)
            continue;
        // Undoes the side by side order from Init: with two points, rows 1, 2, 3, 4 read columns
        // 1, 2, 1, 2.
        const int col = points > 1 ? (r - 1) % points + 1 : 1;
        QString t;
        double v = 0;
        try {
            // Goes through the state block's own Value, so rows it computes are worked out from
            // the archived record.
            v = state->Value(kModeFormat, col, def->Tag, t);
        } catch (const std::exception&) {
            v = 0;
        }
        // The number is written with a point, but the cell parses text with the user's decimal
        // separator.
        PutText(*this, 1, r, QString::number(v, 'g', 7).replace(QLatin1Char('.'),
                                                                CurrentFormatSettings().decimalSeparator));
    }
    // The record carries the source's time, from which the next UpdateDaily finds the day to
    // resume at.
    DataTime = state->DataTime;
    SetValid(true);
    return true;
}

// ---- TFDrainBase ----

TFDrainBase::TFDrainBase(QWidget* parent) : TFPicCtr(parent)
{
    // Room for the points' table and the irrigation totals.
    resize(980, 600);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    DrainImage = new TScaledPicture(Bevel1);
    DrainImage->setObjectName(QStringLiteral("DrainImage"));
    FPZone = new QFrame(this);
    FPZone->setObjectName(QStringLiteral("FPZone"));
    ArxivGrid = new GridModel(this);
    ArxivGrid->setObjectName(QStringLiteral("ArxivGrid"));
    ArxivGrid->SetReadOnly(true);
    // Child of FPZone, so hiding the zone hides this grid as well.
    ArxivGridView = new GridView(*ArxivGrid, FPZone);
    ArxivGridView->setObjectName(QStringLiteral("ArxivGridView"));
    xHotGrid = new GridModel(this);
    xHotGrid->setObjectName(QStringLiteral("xHotGrid"));
    xHotGrid->SetReadOnly(true);
    xHotGridView = new GridView(*xHotGrid, this);
    xHotGridView->setObjectName(QStringLiteral("xHotGridView"));
    // Capturing this is sound because the watcher belongs to the grid view, which is a child of
    // this view.
    EnableGridDrag(xHotGridView, [this] { BeginControlDrag(xHotGridView); });
}

TFDrainBase::~TFDrainBase() = default;

// Follows the controller's byte order, unlike BufferWord: bytes 34 12 give 0x1234 with SwapBytes
// set and 0x3412 without.
uint16_t TFDrainBase::Word(std::span<const uint8_t> image, int pos) const
{
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return 0;
    const uint8_t a = image[size_t(pos)];
    const uint8_t b = image[size_t(pos) + 1];
    return SwapBytes ? uint16_t(a | b << 8) : uint16_t(a << 8 | b);
}

// Inverse of Word; a position outside the image is ignored.
void TFDrainBase::PutWord(std::span<uint8_t> image, int pos, uint16_t value) const
{
    if (pos < 0 || size_t(pos) + 2 > image.size())
        return;
    image[size_t(pos)] = uint8_t(SwapBytes ? value : value >> 8);
    image[size_t(pos) + 1] = uint8_t(SwapBytes ? value >> 8 : value);
}

void TFDrainBase::ShowState(const QString& text, int32_t color)
{
    SetStateText(text, color);
}

// Starts an asynchronous read and returns at once; the data arrives in IrrigationReadDone.
void TFDrainBase::FetchIrrigation()
{
    // Placed before the live check, so that archive views hide the zone too when no supplying
    // controller is set.
    FPZone->setHidden(Id.Id1 == 0);
    if (!Live() || Id.Id1 == 0)
        return;
    TFController* mixer = FindSupplyingController(Id.Id1);
    if (!mixer) {
        ShowState(Msg(337), kStateRed);
        return;
    }
    // The callback shares ownership of the buffer, so it stays valid for the transfer even when
    // the view closes; the QPointer then keeps the callback off the deleted view.
    auto buffer = std::make_shared<std::vector<uint8_t>>(kIrrigationBufferSize, uint8_t(0));
    QPointer<TFDrainBase> self(this);
    Mixers().RawRead(*mixer, kIrrigationArea, 0, buffer, kIrrigationBufferSize,
                     [self, buffer](bool ok) {
                         if (self)
                             self->IrrigationReadDone(ok, *buffer);
                     });
}

void TFDrainBase::IrrigationReadDone(bool ok, const std::vector<uint8_t>& data)
{
    // A failed exchange leaves the buffer and its time as they were, so a
    // lost link ages the buffer out instead of passing zeros as fresh.
    if (!ok)
        return;
    // The shorter length limits the copy, and a tail of Buffer that is not delivered keeps its old
    // content.
    std::copy_n(data.begin(), std::min(data.size(), Buffer.size()), Buffer.begin());
    IrrigationBufferTime = Clock::Now();
    // The alias is never read from a controller itself, so it is marked valid here.
    if (ArxIrrigBlock)
        ArxIrrigBlock->SetValid(true);
}

void TFDrainBase::ShowGrids()
{
    // The fills are handed on as callbacks that do not keep the view alive, hence the check in
    // each.
    QPointer<TFDrainBase> self(this);
    if (!FPZone->isHidden() && ArxIrrigBlock)
        FillInSight(*this, ArxivGrid, [self] {
            if (self && self->ArxIrrigBlock)
                BlockToGrid(self->ArxIrrigBlock, *self->ArxivGrid);
        });
    FillInSight(*this, xHotGrid, [self] {
        if (self)
            BlockToGrid(self->Blocks[0], *self->xHotGrid);
    });
}

void TFDrainBase::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    Relayout();
}

void TFDrainBase::Relayout()
{
    // QRect::bottom is the last row inside the rectangle, so the next free row is one further.
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    int h = std::max(0, height() - top);
    int left = 0;
    // The picture panel takes either a strip on the left over the full height or one along the
    // bottom over the full width.
    if (BevelAtLeft()) {
        left = std::min(bevelSize_, width());
        Bevel1->setGeometry(0, top, left, h);
    } else {
        const int b = std::min(bevelSize_, h);
        Bevel1->setGeometry(0, top + h - b, width(), b);
        h -= b;
    }
    DrainImage->setGeometry(0, 0, Bevel1->width(), Bevel1->height());
    const int w = std::max(0, width() - left);
    // isHidden reports an explicit hide and so gives the right answer before the window is first
    // shown. With 400 pixels left and a zone of 150, the state grid gets 250.
    const int zone = FPZone->isHidden() ? 0 : std::min(zoneHeight_, h);
    xHotGridView->setGeometry(left, top, w, h - zone);
    FPZone->setGeometry(left, top + h - zone, w, zone);
    ArxivGridView->setGeometry(0, 0, w, zone);
}

// Only negative sizes are corrected here. Relayout limits them to the window on each pass, so a
// wide setting survives a temporarily small window.
void TFDrainBase::SetPanelSizes(int bevel, int zone)
{
    bevelSize_ = std::max(0, bevel);
    zoneHeight_ = std::max(0, zone);
    Relayout();
}

// Saves the requested sizes, not those reduced to fit the window, in a section named after the
// view object.
bool TFDrainBase::WriteIni(IniFile& ini)
{
    ini.WriteInteger(objectName(), QStringLiteral("Bevel1"), bevelSize_);
    ini.WriteInteger(objectName(), QStringLiteral("FPZone"), zoneHeight_);
    return true;
}

bool TFDrainBase::ReadIni(const IniFile& ini)
{
    // The current sizes are the defaults, so a missing key changes nothing.
    SetPanelSizes(ini.ReadInteger(objectName(), QStringLiteral("Bevel1"), bevelSize_),
                  ini.ReadInteger(objectName(), QStringLiteral("FPZone"), zoneHeight_));
    return true;
}

// ---- Drain 736 ----

namespace drain736 {

namespace {
// Rows 1 to 21 exist for each point; AddToTree lists the later ones once, as common measurements.
constexpr int kPointRows = 21;
// THotArxIrrig finds the same bytes through the view's BufferBase, so the two values must agree.
constexpr int kBufferBase = 132;
} // namespace

TFDrainBase& THotDrain736::View() const { return static_cast<TFDrainBase&>(*static_cast<TFPicCtr*>(Owner)); }

void THotDrain736::Init()
{
    ShortName = Msg(335);
    Caption = Msg(334);
    ParamCount = 33;
    ColCount = 2;
    ColStride = 342;
    DataSize = 552;
    WriteLen = 6;
    ReadLen = 124;
    UseParams(SharedParams(drain::Hot736Rows()));
    Translatable = ParamCount;
}

// Some rows are computed from other rows of the same column through nested calls. Row 1 uses 6 and
// 17, which use only plain rows, so the calls end; a new formula must not close a circle.
double THotDrain736::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    if (param == 0) {
        Owner->ColumnCaption(col, 0, text);
        return col;
    }
    if (col == 0)
        return TBlock::GetValue(mode, col, param, text);
    const TParamDef* def = ParamDef(param);
    if (!def)
        return TBlock::GetValue(mode, col, param, text);
    // Min serves here as the byte distance between the points. A row with 0 exists for point 1
    // only and stays blank for point 2.
    if (col >= 2 && def->Min == 0) {
        text.clear();
        return 0;
    }
    const auto V = [&](int r) { return Number(*this, col, r); };
    double v = 0;
    switch (param) {
    case 1: {
        const double p = V(6) * 100 / V(17);
        v = std::isfinite(p) ? dynamic_cast<TFDrainBase*>(Owner)->Percent.Apply(p, DataTime) : p;
        break;
    }
    // With rows 2, 3 and 5 at 40, 50 and 8, row 4 is 2 and row 6 is 250. With rows 13, 14 and 16
    // at 2, 5 and 20, row 15 is 10 and row 17 is 500, so row 1 becomes 250 * 100 / 500 = 50 %.
    case 4: v = V(2) * V(3) / 1000; break;
    case 6: v = V(2) * V(3) / V(5); break;
    case 15: v = V(13) * V(14); break;
    case 17: v = V(13) * V(14) * 1000 / V(16); break;
    default: {
        // An Index of 20 with a Min of -6 puts the value of point 2 at byte 26.
        const int off = def->Index + int(std::abs(std::lround(def->Min))) * (col - 1);
        const auto img = Image();
        if (off < 0 || size_t(off) >= img.size()) {
            text.clear();
            return 0;
        }
        // The mode is passed on whole, so stored rows can be edited; computed rows ignore it and
        // cannot.
        return ConvertValue(*this, def->Name, img.subspan(size_t(off)), def->Format, mode, col, param,
                            text, def->Unit);
    }
    }
    // A zero divisor ends here and shows a message text in place of a number.
    if (!std::isfinite(v)) {
        text = Msg(51);
        return 0;
    }
    text = FormatFloat(u"0.##", v) + def->Unit;
    return v;
}

void THotDrain736::PostRead()
{
    auto img = Image();
    if (img.size() < 124)
        return;
    // The record itself names the supplying controller, so FetchIrrigation uses the number from
    // the latest poll.
    Owner->Id.Id1 = img[28];
    Owner->Id.Id2 = img[27];
    const TDateTime now = Clock::Now();
    if (img[28] != 0 && View().Live())
        MergeIrrigation(now);
    if (Ctx().Switches.mnTransferSun && View().Live())
        TakeSun(now);
}

void THotDrain736::MergeIrrigation(TDateTime now)
{
    TFDrainBase& view = View();
    // With a stale buffer the record is left as it was received; nothing is zeroed.
    if (BufferStale(view.IrrigationBufferTime, now))
        return;
    auto img = Image();
    // Comes before the copyRow calls, because the irrigation table reads this part of the image.
    std::copy(view.Buffer.begin(), view.Buffer.end(), img.begin() + kBufferBase);
    img[25] = img[26] = view.Buffer[8];
    TBlock* arx = view.ArxIrrigBlock;
    for (int i = 1; i <= 2; ++i) {
        // Each point names its own valve in row 11; a number outside the valve range leaves that
        // point's irrigation rows alone.
        const long a = std::lround(Number(*this, i, 11));
        if (a < 1 || a > kValveCount)
            continue;
        // Offsets 17 and 19 for points 1 and 2, in the controller's byte order.
        view.PutWord(img, 15 + 2 * i, ValveVolumeWord(view.Buffer, int(a)));
        if (!arx)
            continue;
        const auto copyRow = [&](int arxRow, int stateRow) {
            QString t;
            try {
                arx->Value(kModeFormat, int(a) + 1, arxRow, t);
            } catch (const std::exception&) {
                return;
            }
            PutText(*this, i, stateRow, t);
        };
        copyRow(1, 12);
        copyRow(3, 18);
        copyRow(4, 19);
    }
}

void THotDrain736::TakeSun(TDateTime now)
{
    const auto sun = Mixers().Weather(kWeatherSun);
    // Only a sun value less than five minutes old is taken; one dated now or later is refused as
    // well.
    if (!sun || !(now > sun->Time && now < sun->Time + 5 * kMinute))
        return;
    auto img = Image();
    // The sun in the value type of the row that shows it; the sum, which
    // no row shows, in the record's own.
    const auto word = FromWeatherScale(kWeatherSun, WeatherRowFormat(*this, 72, 0, kWeatherSun),
                                       uint16_t(int64_t(std::llround(sun->Value)) & 0xFFFF));
    // Stored twice, high byte first: at byte 1, inside the six bytes of WriteLen, and at byte 72,
    // the place whose format was asked for above.
    img[1] = img[72] = uint8_t(word >> 8);
    img[2] = img[73] = uint8_t(word);
    const auto sum = Mixers().Weather(kWeatherSunSum);
    // A missing sum is stored as 0; the sun value alone decides whether anything is taken.
    const auto sumWord = sum ? uint16_t(int64_t(std::llround(sum->Value)) & 0xFFFF) : uint16_t(0);
    img[4] = uint8_t(sumWord >> 8);
    img[5] = uint8_t(sumWord);
    img[3] = 0x81;
}

void THotDrain736::AddToTree(QStandardItemModel& tree)
{
    const auto node = [this](const QString& text) {
        auto* item = new QStandardItem(text);
        // Tree items keep a plain pointer to this block, so they must not be used after the block
        // is gone.
        item->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        return item;
    };
    const auto rowNode = [this](int row, int col) {
        QString t;
        CellCaption(0, row, t);
        if (t.isEmpty())
            t = ParamDef(row) ? ParamDef(row)->Name : QString();
        auto* item = new QStandardItem(t);
        item->setData(QVariant::fromValue(static_cast<void*>(this)), kTreeBlockRole);
        item->setData(10, kTreeImageRole);
        // Row and column share one number, the row in the upper 16 bits: row 5, column 2 is 5 *
        // 65536 + 2 = 327682.
        item->setData(uint32_t(row) << 16 | uint32_t(col), kTreeDataRole);
        return item;
    };
    const int level = Ctx().AccessLevel;
    QStandardItem* root = node(Owner->DisplayName());
    if (tree.rowCount() > 0 && tree.item(0))
        tree.item(0)->appendRow(root);
    else
        tree.appendRow(root);
    for (int k = 1; k <= 2; ++k) {
        QString caption;
        Owner->ColumnCaption(k, 0, caption);
        QStandardItem* point = node(caption);
        root->appendRow(point);
        for (int r = 1; r <= kPointRows; ++r)
            if (ParamAccessLevel(k, r) < level)
                point->appendRow(rowNode(r, k));
    }
    QStandardItem* measures = node(Msg(213));
    root->appendRow(measures);
    for (int r = kPointRows + 1; r <= ParamCount; ++r)
        if (ParamAccessLevel(1, r) < level)
            measures->appendRow(rowNode(r, 1));
}

void TControlDrain::Init()
{
    ShortName = Msg(197);
    Caption = Msg(198);
    ParamCount = 18;
    ColCount = 1;
    ColStride = 0;
    DataSize = WriteLen = 30;
    UseParams(SharedParams(drain::Control736Rows()));
    Translatable = ParamCount;
}

void TDrainSensors::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ParamCount = 13;
    ColCount = 5;
    ColStride = DataSize = WriteLen = 288;
    FixedRows = 0;
    UseParams(SharedParams(drain::Sensors736Rows()));
    UseColumns(SharedColumns(drain::Sensors736Columns()));
    Translatable = ParamCount;
}

} // namespace drain736

namespace {
// Rows 1, 6 and 17 are computed by the state block. The order fixes the offsets in saved daily
// records.
constexpr int kDaily736[] = {1, 6, 8, 10, 17, 18, 19};
} // namespace

TFDrain736::TFDrain736(QWidget* parent) : TFDrainBase(parent)
{
    setObjectName(QStringLiteral("FDrain736"));
    setWindowTitle(QStringLiteral("Дренаж"));
}

TFDrain736::~TFDrain736() { FreeBlocks(); }

std::span<const int> TFDrain736::DailyRows() const { return kDaily736; }

void TFDrain736::Setup(const TControllerId& id)
{
    TFDrainBase::Setup(id);
    TypeName = QStringLiteral("Drain");
    PollPeriod = 60;
    ViewHours = 5;
    // Model 15 sends the low byte first, other models the high byte.
    SwapBytes = Id.Model == 15 ? 1 : 0;
    // Must come first: the irrigation and daily archive blocks take their layout from block 0.
    CreateBlock<drain736::THotDrain736>();
    CreateBlock<drain736::TControlDrain>();
    CreateBlock<drain736::TDrainSensors>();
    ArxIrrigBlock = &CreateBlock<THotArxIrrig>();
    PCArchiveBlock = &CreateBlock<TDrArxPC>();
}

void TFDrain736::ColumnCaption(int32_t col, int32_t param, QString& text)
{
    if (col == 0 && param == 0)
        text = DisplayName();
    else if (col > 0)
        text = Format(Msg(312), col);
    else
        TFDrainBase::ColumnCaption(col, param, text);
}

bool TFDrain736::LoadSettings(const QString& fileName)
{
    const bool loaded = TFDrainBase::LoadSettings(fileName);
    // The picture does not affect the result, which reports only whether the base class loaded its
    // settings.
    LoadSkin(DrainImage, QStringLiteral("Drain736.jpg"));
    return loaded;
}

void TFDrain736::RefreshView()
{
    FetchIrrigation();
    ShowGrids();
}

// ---- Small sensor controller 276 ----

namespace f276 {

namespace {
constexpr int kReceived = 60; // column 2 lies 60 bytes after column 1
} // namespace

void THot::Init()
{
    ShortName = Caption = Msg(195);
    ParamCount = 19;
    ColCount = 2;
    ColStride = 60;
    // The controller delivers the first 60 bytes; PostRead fills the second column from them.
    DataSize = 120;
    WriteLen = 1;
    ReadLen = 60;
    UseParams(SharedParams(drain::Hot276Rows()));
    UseColumns(SharedColumns(drain::Hot276Columns()));
    Translatable = ParamCount;
}

// Moves the raw readings into column 2 and puts the calibrated values in their place in column 1.
void THot::PostRead()
{
    TBlock* calibr = Owner->Blocks[2];
    if (calibr)
        EnsureArchiveLoaded(*calibr);
    auto img = Image();
    for (int r = 1; r <= ParamCount; ++r) {
        const TParamDef* def = ParamDef(r);
        if (!def || def->Index < 0 || size_t(def->Index + kReceived + 2) > img.size())
            continue;
        // The copy has to come first: the calibration reads the raw value from column 2, and
        // PutText below overwrites column 1. A reading at Index 4 goes to bytes 64 and 65.
        img[size_t(def->Index + kReceived)] = img[size_t(def->Index)];
        img[size_t(def->Index + kReceived + 1)] = img[size_t(def->Index + 1)];
        QString t = QStringLiteral("0");
        if (calibr) {
            try {
                calibr->Value(kModeFormat, 6, r, t);
            } catch (const std::exception&) {
                t = QStringLiteral("0");
            }
        }
        // A calibration that cannot be computed ("~", or no calibration
        // data) shows 0 rather than the controller's raw reading.
        if (t == QStringLiteral("~") || t == Msg(51) || t == Msg(50))
            t = QStringLiteral("0");
        PutText(*this, 1, r, t);
    }
}

void TConfig::Init()
{
    ShortName = Msg(192);
    Caption = Msg(193);
    ParamCount = 2;
    ColCount = 1;
    ColStride = DataSize = WriteLen = 100;
    UseParams(SharedParams(drain::Config276Rows()));
    Translatable = ParamCount;
}

void TCalibr::Init()
{
    ShortName = Msg(202);
    Caption = Msg(203);
    ParamCount = 19;
    ColCount = 6;
    ColStride = 60;
    // Room for columns 1 to 4 only; 5 and 6 are computed. Sharing the state block's row table
    // keeps row numbers equal in both.
    DataSize = 240;
    WriteLen = 0;
    UseParams(SharedParams(drain::Hot276Rows()));
    UseColumns(SharedColumns(drain::CalibrColumns()));
    Translatable = ParamCount;
}

// Column 5 shows the raw reading and column 6 the calibrated one. Both read column 2 of the state
// block, since column 1 already holds calibrated values.
double TCalibr::GetValue(uint8_t mode, int32_t col, int32_t param, QString& text)
{
    TBlock* hot = Owner->Blocks[0];
    if (col == 5 && hot) {
        if (param == 0) {
            text = TimeToStr(hot->DataTime);
            return hot->DataTime;
        }
        return hot->GetValue(kModeFormat, 2, param, text);
    }
    if (col == 6 && param >= 1 && hot) {
        const double m1 = Number(*this, 1, param);
        const double e1 = Number(*this, 2, param);
        const double m2 = Number(*this, 3, param);
        const double e2 = Number(*this, 4, param);
        const double p = Number(*hot, 2, param);
        const auto v = Interpolate(m1, e1, m2, e2, p);
        // Equal measured values in the two points, as when neither is filled in, end here;
        // THot::PostRead turns the "~" into 0.
        if (!v) {
            text = QStringLiteral("~");
            return 0;
        }
        text = FormatFloat(u"0.##", *v);
        return *v;
    }
    return TBlock::GetValue(mode, col, param, text);
}

} // namespace f276

TForm276::TForm276(QWidget* parent) : TFPicCtr(parent)
{
    setObjectName(QStringLiteral("Form276"));
    setWindowTitle(QStringLiteral("F276"));
    resize(820, 520);
    xGrid = new GridModel(this);
    xGrid->setObjectName(QStringLiteral("xGrid"));
    xGrid->SetReadOnly(true);
    xGridView = new GridView(*xGrid, this);
    xGridView->setObjectName(QStringLiteral("xGridView"));
}

TForm276::~TForm276() { FreeBlocks(); }

void TForm276::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    TypeName = QStringLiteral("F276");
    SwapBytes = 1;
    // The blocks look each other up by position: state at 0, calibration at 2.
    HotBlock = &CreateBlock<f276::THot>();
    CreateBlock<f276::TConfig>();
    CalibrBlock = &CreateBlock<f276::TCalibr>();
}

void TForm276::RefreshView()
{
    QPointer<TForm276> self(this);
    FillInSight(*this, xGrid, [self] {
        if (self)
            BlockToGrid(self->Blocks[0], *self->xGrid);
    });
    // Without valid data the state label keeps its previous text.
    if (Blocks[0] && Blocks[0]->IsValid()) {
        SetStateText(QStringLiteral("В работе"), kStateGreen);
    }
}

void TForm276::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    xGridView->setGeometry(0, top, width(), std::max(0, height() - top));
}

} // namespace vz
