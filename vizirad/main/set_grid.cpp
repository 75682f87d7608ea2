/*
 * Runs the editor window that shows one block of a controller's view as a grid, with a tree and
 * tabs to pick the block, a forecast chart below and actions that send, save, copy, print or
 * export it. A choice in the tree or the tabs goes through `ShowBlock`, which first asks about
 * unsaved edits, then sets `View` and `BlockIndex` and calls `Refresh` to fill the grid from the
 * block. An edit goes the other way: `CellEdited` has the block parse the cell's text inside
 * `TypedEdits(...).Record`, and the unsent values are laid over the image by a scoped `LaidOver`
 * while they are shown, copied, saved or sent. Sending and saving start with `ApplyEdits`, which
 * parses refused cells again and may ask a question. Questions are answered through callbacks, so
 * code after `Ask` must not count on an answer. `TreeBusy` and `gTreeMoving` hold back the signals
 * that the window's own changes to the tree, tabs and date raise.
 */
#include "vizirad/main/set_grid.h"
#include "platform/paths/paths.h"

#include "vizirad/core/view_base.h"
#include "vizirad/main/rule_editor.h"

#include "platform/grid/grid_view.h"
#include "platform/text/format.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/file_dialog.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/screen_fit.h"
#include "vizirad/core/stored_fields.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/core/window_stack.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_view.h"
#include "vizirad/core/access_dialogs.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/set_grid_files.h"
#include "vizirad/chartcolours/chart_colours.h"

#include <QAction>
#include <QTimer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace vz {

namespace {

// Set at the end of the constructor and cleared by the destructor of that same editor, so the free
// functions below must test it for null before each use.
TFSetGrid* gInstance = nullptr;
// True while the tree widget changes its parent. Moving it may raise clicks and activation
// changes, and `NodeBlock` and `changeEvent` ignore those as long as this is set.
bool gTreeMoving = false;

// The check is kept in a function-local static, so it is constructed at its first use and may be
// installed before this file's own globals are initialised.
AccessCheckFn& AccessCheck()
{
    static AccessCheckFn check;
    return check;
}

// Tree node role: the sub-table entry a node stands for (0 none).
constexpr int kTreeStateRole = Qt::UserRole + 20;

// Colours here are whole numbers with red in the lowest byte, so 255 is pure red and 0x8000 is a
// half-bright green. They go through `BgrToQColor` before Qt draws with them.
constexpr int32_t kGreen = 0x8000;
constexpr int32_t kRed = 255;
// In `RewriteColumn` a value this many pixels wide or wider does not stretch its column, so one
// long text cannot push the other columns out of sight.
constexpr int kWidthLimit = 800;

// Takes the ASCII digits alone. `QChar::isDigit` would also accept digits of other scripts, and
// the digit editor gets values by subtracting u'0', which would then go wrong.
bool IsDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }

// Both ends belong to the range and an empty text is in none. In character order '0' to '?' covers
// the digits and : ; < = > ?, while starting at '+' also lets in the comma, minus, point and
// slash.
bool StartsInRange(const QString& text, char16_t lo, char16_t hi)
{
    return !text.isEmpty() && text.front().unicode() >= lo && text.front().unicode() <= hi;
}

// The whole number a spin cell's `text` shows, an out-of-range mark and a
// unit aside ("6 %", "? 6 сек"); none when the text goes on as a number
// ("29,17%", "1+2", "0.0.4").
std::optional<int> ShownWholeNumber(QString text)
{
    // The mark is two characters, the question mark and a space: "? 6 сек" becomes "6 сек", the
    // scan stops at the space and the answer is 6.
    if (text.startsWith(QStringLiteral("? ")))
        text.remove(0, 2);
    // A leading minus is stepped over but stays part of the number. `digits` remembers where the
    // digits must begin, so that a lone "-" is told from a number by `end == digits`.
    qsizetype end = text.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = end;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    // The character right after the digits decides. In "29,17%" the scan stops at the comma, which
    // is listed here, so there is no whole number; in "6 %" it stops at the space and 6 is taken.
    static const QString kNumberGoesOn = QStringLiteral(".,:;+-*/eE");
    if (end == digits || (end < text.size() && kNumberGoesOn.contains(text[end])))
        return std::nullopt;
    // `toInt` also fails when the digits do not fit an int, and such a text is then treated as
    // showing no whole number.
    bool ok = false;
    const int n = text.left(end).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Byte range of data column `dataCol` (grid column; 2 = block column 1) of
// the block, or an empty optional when it is no data column or does not
// lie inside the image.
std::optional<std::pair<size_t, size_t>> ColumnRange(const TBlock& block, int dataCol)
{
    // Grid column 1 holds the row captions, so data starts at grid column 2. A zero stride means
    // the block has no columns of equal size to cut out.
    if (dataCol < 2 || block.ColStride == 0)
        return std::nullopt;
    // With a stride of 4, grid column 3 gives offset 4 and the range is bytes 4 to 7, so the image
    // must hold at least 8 bytes.
    const size_t offset = size_t(dataCol - 2) * block.ColStride;
    const size_t size = block.Image().size();
    if (offset + block.ColStride > size)
        return std::nullopt;
    return std::make_pair(offset, size_t(block.ColStride));
}

} // namespace

// ---- CellSelected answers ----

CellAnswer MapCellAnswer(int32_t code)
{
    // The two frame codes are turned to 0 after their flag is set, so that the comparisons below
    // give a frame without a chart.
    CellAnswer a;
    if (code == kCellSelectedStrategy) {
        a.strategyFrame = true;
        code = 0;
    } else if (code == kCellSelectedStrategyCalc) {
        a.calcFrame = true;
        code = 0;
    }
    // The three flags build on each other: 50 shows the chart, 500 shows it with the message in
    // red, 1500 also asks for confirmation before a write. Zero and negative codes show nothing.
    // The limits themselves, 100 and 1000, belong to the lower step.
    a.chart = code > 0;
    a.red = code > 100;
    a.confirm = code > 1000;
    return a;
}

// ---- Digit editor ----

QString DigitEditorText(const QString& cellText)
{
    // The text is cut to length before the mark goes, so the two characters of an out-of-range
    // mark count toward `kDigitTextMax`.
    QString text = cellText.left(kDigitTextMax);
    if (text.startsWith(QLatin1Char('?')))
        text.remove(0, 2);
    return text;
}

// Finds which characters get an up-down control and where a decimal digit would be inserted. In
// "12,5 %" the digits are at 0, 1 and 3, the comma is passed over, and the space ends the scan
// with `insertPos` 4. A colon is passed over too, so both halves of a time get controls, while a
// letter or other character above the colon ends the number.
DigitLayout LayoutDigits(const QString& text)
{
    DigitLayout l;
    l.insertPos = int(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (IsDigit(ch)) {
            l.digits.push_back({i, ch.unicode() - u'0'});
            if (int(l.digits.size()) == kDigitControls)
                break;
        } else if (ch.unicode() > u':' || ch == QLatin1Char(' ')) {
            l.insertPos = i;
            break;
        }
    }
    return l;
}

// Puts `position` in place of the digit at `pos`; 10 means the control was stepped up from 9 and
// carries to the left. Stepping the last digit of "199" gives "200", and in "9,9" the carry passes
// the comma and gives "10,0". Values below 0 count as 0, and a `pos` that is not on a digit leaves
// the text as it is.
QString StepDigit(const QString& text, int pos, int position)
{
    if (pos < 0 || pos >= text.size() || !IsDigit(text[pos]))
        return text;
    QString t = text;
    if (position < 10) {
        t[pos] = QChar(u'0' + std::max(position, 0));
        return t;
    }
    // Past 9: this digit turns 0 and one goes into the digits on its left.
    t[pos] = QLatin1Char('0');
    // Follows the carry to the leftmost digit turned to 0. If the digits run out, the new 1 goes
    // in front of that one: "99" has become "00" with `leftmost` 0, and the result is "100".
    int leftmost = pos;
    for (int i = pos - 1; i >= 0; --i) {
        if (!IsDigit(t[i]))
            continue;
        if (t[i] != QLatin1Char('9')) {
            t[i] = QChar(t[i].unicode() + 1);
            return t;
        }
        t[i] = QLatin1Char('0');
        leftmost = i;
    }
    t.insert(leftmost, QLatin1Char('1'));
    return t.left(kDigitTextMax);
}

// Lengthens the number by one decimal place: "12 %" with `insertPos` 2 becomes "12,0 %", and "12,5
// %" with `insertPos` 4 becomes "12,50 %". A text with a colon is returned unchanged, as a time
// has no decimals.
QString AddDecimalDigit(const QString& text, int insertPos)
{
    if (text.contains(QLatin1Char(':')))
        return text;
    // The position comes from an earlier layout of the text, so it is brought into the text's
    // bounds before the insertion.
    const int at = std::clamp(insertPos, 0, int(text.size()));
    QString t = text;
    t.insert(at, text.contains(QLatin1Char(',')) ? QStringLiteral("0") : QStringLiteral(",0"));
    return t.left(kDigitTextMax);
}

// ---- Byte clipboard ----

bool ByteClipboard::CopyColumn(const TBlock& block, int dataCol)
{
    // Where one column is the whole record, the column is kept as an image. It can then be pasted
    // by `PasteImage` and not by `PasteColumn`, in step with `ColumnFits`, which refuses such
    // blocks.
    if (block.ColStride == block.DataSize) {
        CopyImage(block);
        return true;
    }
    const auto range = ColumnRange(block, dataCol);
    if (!range)
        return false;
    const auto image = block.Image();
    bytes_.assign(image.begin() + long(range->first),
                  image.begin() + long(range->first + range->second));
    // After a copy either `stride_` or `size_` is set and the other is zero. The two fit tests
    // rely on this to tell a copied column from a copied image, since both use the same bytes.
    stride_ = block.ColStride;
    size_ = 0;
    return true;
}

// Replaces whatever was held, a column included. The bytes are those the image shows at the time
// of the call, so a caller who wants the unsent values in the copy lays them over the image first.
void ByteClipboard::CopyImage(const TBlock& block)
{
    const auto image = block.Image();
    bytes_.assign(image.begin(), image.end());
    size_ = uint16_t(bytes_.size());
    stride_ = 0;
}

// A column fits by its size alone: it may go to another column or another block, provided the
// stride is equal and the block has more than one column's worth of data.
bool ByteClipboard::ColumnFits(const TBlock& block) const
{
    return stride_ != 0 && block.ColStride == stride_ && block.ColStride != block.DataSize;
}

// Compares both the recorded size with the block's `DataSize` and the real byte counts, because
// `PasteImage` copies all the held bytes without a further test.
bool ByteClipboard::ImageFits(const TBlock& block) const
{
    return size_ != 0 && block.DataSize == size_ && block.Image().size() == bytes_.size();
}

// Returns false with the block untouched when the column does not fit or lies outside the image.
// The range must be exactly as long as the held bytes, which keeps the copy within it.
bool ByteClipboard::PasteColumn(TBlock& block, int dataCol) const
{
    if (!ColumnFits(block))
        return false;
    const auto range = ColumnRange(block, dataCol);
    if (!range || range->second != bytes_.size())
        return false;
    std::memcpy(block.Image().data() + range->first, bytes_.data(), bytes_.size());
    return true;
}

// Writes the whole image or nothing. Validity, `Modified` and the record of typed edits are left
// to the caller.
bool ByteClipboard::PasteImage(TBlock& block) const
{
    if (!ImageFits(block))
        return false;
    std::memcpy(block.Image().data(), bytes_.data(), bytes_.size());
    return true;
}

// Forgets the copied cell text along with the bytes; otherwise the two are independent, and
// copying a cell leaves a copied column in place.
void ByteClipboard::Clear()
{
    bytes_.clear();
    stride_ = 0;
    size_ = 0;
    Text.clear();
}

// ---- Access ----

void SetEditorAccessCheck(AccessCheckFn check) { AccessCheck() = std::move(check); }

// An installed check replaces the comparison of levels altogether. It is called through a local
// copy, so the stored one can be exchanged during the call.
bool EditorCheckAccess(int level)
{
    if (const AccessCheckFn check = AccessCheck())
        return check(level);
    return Ctx().AccessLevel.load() >= level;
}

// True when the operator may type into the cell. The arguments are the block's own column and
// parameter, one less than the grid's column and row.
bool CellWritable(TBlock& block, int col, int param)
{
    // A past record shown is the archive's: what is typed there would be
    // neither shown nor sent.
    if (ShowsArchivedRecord(block))
        return false;
    QString text;
    // The text is not wanted here: formatting the cell fills the shared facts that `Cells()`
    // returns. They hold for the last cell formatted, so they must be read before another `Value`
    // call.
    block.Value(kModeFormat, col, param, text);
    const CellFacts& f = Cells();
    return f.CellState != 2 && f.CellWriteLevel <= Ctx().AccessLevel.load();
}

// A pasted or cleared range writes bytes without asking cell by cell, so each cell in it is
// checked beforehand and one with too high a write level refuses the whole range. Column 0 stands
// for the whole table. Cells in state 2, which the grid shows as absent, do not count against it.
bool ColumnWritable(TBlock& block, int col)
{
    if (ShowsArchivedRecord(block))
        return false;
    const int first = col > 0 ? col : 1;
    const int last = col > 0 ? col : int(block.ColCount);
    QString text;
    const int level = Ctx().AccessLevel.load();
    for (int c = first; c <= last; ++c)
        for (int p = 1; p <= int(block.ParamCount); ++p) {
            block.Value(kModeFormat, c, p, text);
            if (Cells().CellState != 2 && Cells().CellWriteLevel > level)
                return false;
        }
    return true;
}

// ---- Prompts ----

void SetGridPrompts::AskYesNo(const void* key, const QString& text,
                              std::function<void(bool yes)> answered, const TFController* about)
{
    // The answer arrives through `answered`, possibly long after this call returned. `key` names
    // the question so that `CloseQuestion` can withdraw it.
    Services().AskYesNoLater(key, text, std::move(answered), about);
}

void SetGridPrompts::CloseQuestion(const void* key) { Services().CloseQuestion(key); }

void SetGridPrompts::Error(const QString& text, const TFController* about)
{
    if (about)
        Services().WarningAbout(text, *about);
    else
        Services().Warning(text);
}

// Silent by default; `ShowCellInfo` passes the message here when a cell's answer is a red one, so
// another set of prompts can voice it.
void SetGridPrompts::Speak(const QString&) {}

// An empty optional means the operator cancelled, which is different from accepting an empty text.
std::optional<QString> SetGridPrompts::InputText(const QString& caption, const QString& prompt,
                                                 const QString& value)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// A cancelled choice comes back as an empty name, and `ReadFromFile` takes that as nothing to do.
QString SetGridPrompts::OpenFileName(const QString& dir, const QString& filter)
{
    return ChooseFileToOpen(nullptr, dir, filter).value_or(QString());
}

// The dialog puts the operator's choices into `printer` itself, so the same object must then be
// used for printing.
bool SetGridPrompts::PrintSetup(QPrinter& printer)
{
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
}

// ---- The window ----

TFSetGrid::TFSetGrid(QWidget* parent) : QMainWindow(parent), prompts_(&defaultPrompts_)
{
    // `prompts_` points at the editor's own prompts from the start and is never set to null, so
    // the code below calls through it without a test.
    setObjectName(QStringLiteral("FSetGrid"));
    setWindowTitle(QStringLiteral("Задание полива  на сутки"));
    // The order matters: `BuildActions` connects to the grid view made in `BuildUi`, and
    // `ReadSettings` further down colours the chart and sizes the panels made there.
    BuildUi();
    BuildActions();
    gInstance = this;
    // A closing view leaves the blocks tree and, when shown, the grid.
    connect(&ViewNotices(), &ViewEvents::Closing, this,
            [this](TFController* view) { RemoveController(*view); });
    // Room for the tree, the captions and a few value columns until
    // "Grid.ini" has the operator's own size.
    QSize size(1024, 720);
    // On a screen smaller than the default the window starts at the screen's free size. The size
    // stored in the settings, if there is one, replaces this.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
    settingsFile_ = GridIniFileName();
    ReadSettings(settingsFile_);
    // The chart's own colours from "Screen.ini", after "Grid.ini".
    LoadChartColors(*chart_);
}

// Withdraws open questions, stores the settings and gives up the instance pointer. The chart and
// panels that `WriteSettings` reads are child objects, which Qt deletes after this body has run.
TFSetGrid::~TFSetGrid()
{
    // The prompts lent may be gone already: the questions go through the
    // services, as the program's prompts ask them.
    for (int k = 0; k < kQuestionCount; ++k)
        defaultPrompts_.CloseQuestion(QuestionKey(Question(k)));
    if (!settingsFile_.isEmpty())
        WriteSettings(settingsFile_);
    // Another editor made later may have taken the pointer over, and it must then stay.
    if (gInstance == this)
        gInstance = nullptr;
}

TFSetGrid* TFSetGrid::Instance() { return gInstance; }

// Open questions were asked through the old prompts, so they are closed there before the change.
// Null brings back the editor's own prompts.
void TFSetGrid::SetPrompts(SetGridPrompts* prompts)
{
    CloseQuestions();
    prompts_ = prompts ? prompts : &defaultPrompts_;
}

// The address of an array element serves as the key: it differs for each kind of question and for
// each editor, and what the element holds does not matter.
const void* TFSetGrid::QuestionKey(Question q) const { return &questionKeys_[int(q)]; }

// Asks about the block shown now. The view and block are remembered with the question, and an
// answer that comes when another block is shown, or none, is dropped, so `answered` may work on
// the block it captured.
void TFSetGrid::Ask(Question q, const QString& text, std::function<void(bool yes)> answered)
{
    prompts_->AskYesNo(QuestionKey(q), text,
                       [this, view = View, block = ShownBlock(),
                        answered = std::move(answered)](bool yes) {
                           if (!view || View != view || ShownBlock() != block || !block)
                               return;
                           answered(yes);
                       },
                       ShownController());
}

void TFSetGrid::Fail(const QString& text) { prompts_->Error(text, ShownController()); }

const TFController* TFSetGrid::ShownController() const
{
    const TBlock* block = ShownBlock();
    return block ? block->Owner : View;
}

// Clearing the target also abandons a `ShowBlock` that waits for an answer, since its question is
// withdrawn here with the others.
void TFSetGrid::CloseQuestions()
{
    discardTarget_ = nullptr;
    for (int k = 0; k < kQuestionCount; ++k)
        prompts_->CloseQuestion(QuestionKey(Question(k)));
}

// Colours the cells whose values the controller does not hold yet. It runs after the grid has been
// filled, as it looks at the colours already there, and it does nothing for an archived record,
// whose values are not the operator's.
void TFSetGrid::MarkUnsent()
{
    const TBlock* block = ShownBlock();
    // The tracker names the block its fields belong to. If that is another one, its columns and
    // parameters would point at the wrong cells here.
    if (!block || TypedEdits(*block).Block() != block || ShowsArchivedRecord(*block))
        return;
    const EditTracker& edits = TypedEdits(*block);
    // The first data column, in the grid's count. With one fixed column, or with none, this is 2,
    // since grid column c stands for block column c - 1.
    const int col0 = std::max(int(grid_.FixedCols()), 1) + 1;
    for (int c = col0; c <= grid_.ColCount(); ++c)
        for (int r = grid_.FixedRows() + 1; r <= grid_.RowCount(); ++r) {
            // A text the block refused keeps its error colour, because it is not a value waiting
            // to be sent.
            if (grid_.Cell(c, r).color == ErrorCellColor)
                continue;
            const bool typed = std::any_of(edits.Fields().begin(), edits.Fields().end(),
                                           [&](const EditedField& f) {
                                               return f.col == c - 1 && f.param == r - 1;
                                           });
            // An entry with parameter 0 covers a byte range instead of one cell. For a range at
            // offset 8 of 4 bytes, the cells whose first byte is at 8 to 11 are coloured. A
            // negative offset means the cell has no place in the image.
            const int64_t at = block->CellOffset(c - 1, r - 1);
            // A row of a pasted or cleared range is unsent with its first byte.
            const bool inRange = at >= 0 && std::any_of(edits.Fields().begin(), edits.Fields().end(),
                                                         [&](const EditedField& f) {
                                                             return f.param == 0 && size_t(at) >= f.offset &&
                                                                    size_t(at) < f.offset + f.size;
                                                         });
            if (typed || inRange)
                grid_.SetCellColor(c, r, EditedCellColor);
        }
}

// Makes `sent` the controller's state for the block. The callers gather those bytes under a
// `LaidOver` and call this after it has ended, because then the image is back to what the
// controller gave and can take them for good.
void TFSetGrid::Delivered(TBlock& block, const std::vector<uint8_t>& sent)
{
    // Bytes of another length than the data are not copied, as they could not be matched to it
    // place by place.
    const std::span<uint8_t> data = block.Data();
    if (data.size() == sent.size())
        std::copy(sent.begin(), sent.end(), data.begin());
    // A record shown and sent is what the controller holds now.
    ShowLive(block);
    // The typed values the controller holds now are no longer unsent; a
    // shown record sent on purpose leaves the others the operator's.
    TypedEditsDelivered(block);
    // Some values may still be unsent after a delivery, and then the block stays marked as
    // changed, so leaving it still asks.
    if (TypedEdits(block).Fields().empty())
        block.Modified = 0;
    TypedEditsChanged(block);
}

// Builds all widgets once. Later code shows, hides or refills them but does not make them again.
void TFSetGrid::BuildUi()
{
    grid_.SetSize(2, 2);
    grid_.SetFixedCols(1);
    grid_.SetFixedRows(1);
    grid_.SetDefaultColWidth(50);
    grid_.SetDefaultRowHeight(20);
    grid_.SetLineColor(9803157);
    grid_.SetEditMode(true);
    grid_.OnClick = [this](GridModel&, int c, int r) { CellClick(c, r); };
    // The pending flag is what makes `CellEdited` parse the cell's text. Without it that method
    // redraws and marks the cell as edited but writes no bytes.
    grid_.OnEdited = [this](GridModel&, int c, int r) {
        CellEditPending = true;
        CellEdited(c, r);
    };
    grid_.OnButton = [this](GridModel&, int c, int r) { OpenDigitEditor(c, r); };
    // A spin or date cell's editor opens at the block's value while the
    // cell shows it (the text is "6 %", the value 6); a cell showing
    // anything else (a text the codec refused) opens at its text.
    grid_.EditValue = [this](const GridModel& g, int c, int r) -> QVariant {
        TBlock* block = ShownBlock();
        const GridControl kind = g.EffectiveControl(c, r);
        if (!block || (kind != GridControl::Spin && kind != GridControl::DateTime))
            return {};
        QString text;
        double value = 0;
        try {
            // The value is read with the unsent edits laid over the image, so that it is compared
            // with what the grid shows and not with the older value from the controller.
            const Laid laid = LaidOver(*block);
            value = block->Value(kModeFormat, c - 1, r - 1, text);
        } catch (const std::exception&) {
            return {};
        }
        if (text.isEmpty() || text != g.Text(c, r))
            return {};
        // A spin row showing no whole number is edited as its text.
        if (kind == GridControl::Spin) {
            // For "6 %" the spin editor gets the number 6; for "29,17%" there is no whole number
            // and the text itself is handed over, so the fraction is not lost.
            const std::optional<int> whole = ShownWholeNumber(text);
            return whole ? QVariant(*whole) : QVariant(text);
        }
        // A value of zero or less is no date, and the editor opens with an empty one.
        return value > 0 ? ToQDateTime(value) : QDateTime();
    };

    auto* splitter = new QSplitter(this);
    tree_ = new QStandardItemModel(this);
    treeView_ = new QTreeView;
    treeView_->setObjectName(QStringLiteral("BlockTreeView"));
    treeView_->setModel(tree_);
    treeView_->setHeaderHidden(true);
    treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView_->setIndentation(19);
    connect(treeView_, &QTreeView::clicked, this, &TFSetGrid::TreeSelected);
    auto* treePanel = new QWidget;
    treePanel->setObjectName(QStringLiteral("BlockTreePanel"));
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(treeView_);
    // A starting width; `ReadSettings` sets the stored one later.
    treePanel->resize(209, treePanel->height());
    treePanel_ = treePanel;
    splitter->addWidget(treePanel);

    auto* right = new QWidget;
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    // The date button reads a file, the record button the record before.
    pDate_ = new QPushButton;
    pDate_->setObjectName(QStringLiteral("PDate"));
    pDate_->setFlat(true);
    pRecord_ = new QPushButton;
    pRecord_->setObjectName(QStringLiteral("PRecord"));
    pRecord_->setFlat(true);
    connect(pDate_, &QPushButton::clicked, this, &TFSetGrid::ReadFromFile);
    connect(pRecord_, &QPushButton::clicked, this, &TFSetGrid::PreviousRecord);
    bar->addWidget(pDate_);
    bar->addWidget(pRecord_);
    // Archive records: before and after the one shown.
    auto* prev = new QPushButton(QStringLiteral("<"));
    prev->setObjectName(QStringLiteral("SBPrevRec"));
    auto* next = new QPushButton(QStringLiteral(">"));
    next->setObjectName(QStringLiteral("SBNextRec"));
    connect(prev, &QPushButton::clicked, this, &TFSetGrid::PreviousRecord);
    connect(next, &QPushButton::clicked, this, &TFSetGrid::NextRecord);
    bar->addWidget(prev);
    bar->addWidget(next);
    bar->addStretch();
    rl->addLayout(bar);
    resLabel_ = new QLabel;
    resLabel_->setObjectName(QStringLiteral("ResLabel"));
    resLabel_->setAlignment(Qt::AlignCenter);
    resLabel_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    resLabel_->hide();
    rl->addWidget(resLabel_);
    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("BlockList"));
    tabs_->setShape(QTabBar::RoundedNorth);
    connect(tabs_, &QTabBar::currentChanged, this, &TFSetGrid::TabChanged);
    rl->addWidget(tabs_);

    gridView_ = new GridView(grid_);
    gridView_->setObjectName(QStringLiteral("GridData"));
    rl->addWidget(gridView_, 1);

    // The combo box and the digit editor float over the grid.
    combo_ = new QComboBox(gridView_->viewport());
    combo_->setObjectName(QStringLiteral("ComboBox1"));
    // The tag tells `ComboChosen` what to write: 1 for the text of the chosen item, 0 for what
    // `ListChoiceText` makes of its place in the list. The list is a child of the viewport, so a
    // cell's rectangle can be used for its geometry directly.
    combo_->setProperty("tag", 0);
    combo_->hide();
    connect(combo_, &QComboBox::activated, this, &TFSetGrid::ComboChosen);

    wedit_ = new QFrame(gridView_->viewport());
    wedit_->setObjectName(QStringLiteral("WEdit"));
    static_cast<QFrame*>(wedit_)->setFrameShape(QFrame::Panel);
    wedit_->setAutoFillBackground(true);
    auto* wl = new QVBoxLayout(wedit_);
    ctrL_ = new QLabel;
    ctrL_->setObjectName(QStringLiteral("CtrL"));
    blkL_ = new QLabel;
    blkL_->setObjectName(QStringLiteral("BlkL"));
    nameL_ = new QLabel;
    nameL_->setObjectName(QStringLiteral("NameL"));
    minL_ = new QLabel;
    minL_->setObjectName(QStringLiteral("MinL"));
    textL_ = new QLabel;
    textL_->setObjectName(QStringLiteral("TextL"));
    QFont big = textL_->font();
    big.setPixelSize(32);
    textL_->setFont(big);
    textL_->setStyleSheet(QStringLiteral("color: lime; background: black;"));
    for (QLabel* l : {ctrL_, blkL_, nameL_, minL_, textL_})
        wl->addWidget(l);
    auto* ud = new QWidget;
    ud->setObjectName(QStringLiteral("UDPanel"));
    ud->setMinimumHeight(28);
    // The controls are made once, one for each digit the editor can handle. `ShowDigitEditor`
    // places as many as the text has digits and hides the rest.
    for (int k = 0; k < kDigitControls; ++k) {
        auto* spin = new QSpinBox(ud);
        spin->setObjectName(QStringLiteral("UpDown%1").arg(k + 1));
        // The range goes one past 9 on purpose: 10 tells `StepDigit` to carry to the left, after
        // which `ShowDigitEditor` sets the control back to the digit now in the text.
        spin->setRange(0, 10);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spin->setFixedWidth(18);
        spin->hide();
        // `ShowDigitEditor` sets these values from the text and raises "syncing" meanwhile.
        // Without that test each such change would count as a step by the operator and change the
        // text again.
        connect(spin, &QSpinBox::valueChanged, this, [this, k](int v) {
            if (!upDowns_[size_t(k)]->property("syncing").toBool())
                DigitUpDown(k, v);
        });
        upDowns_.push_back(spin);
    }
    wl->addWidget(ud);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("WEditOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("BitBtn1"));
    auto* add = new QPushButton(QStringLiteral(">"));
    add->setObjectName(QStringLiteral("AddPB"));
    connect(ok, &QPushButton::clicked, this, &TFSetGrid::DigitOk);
    connect(cancel, &QPushButton::clicked, this, &TFSetGrid::DigitCancel);
    connect(add, &QPushButton::clicked, this, &TFSetGrid::DigitAdd);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    wl->addLayout(buttons);
    wedit_->hide();

    panelChart_ = new QWidget;
    panelChart_->setObjectName(QStringLiteral("PanelChart"));
    // The layout attaches itself to the panel, and `BuildForecast` needs it there, since it casts
    // the panel's layout and adds to it.
    new QHBoxLayout(panelChart_);
    BuildForecast(panelChart_);
    // The strategy frames sit at the bottom above the forecast panel, apart
    // from it: a block that shows one answers without a chart.
    stgFr_ = new QFrame;
    stgFr_->setObjectName(QStringLiteral("StgFr"));
    calcStgFr_ = new QFrame;
    calcStgFr_->setObjectName(QStringLiteral("CalcStgFr"));
    stgFr_->hide();
    calcStgFr_->hide();
    panelChart_->hide();
    rl->addWidget(stgFr_);
    rl->addWidget(calcStgFr_);
    rl->addWidget(panelChart_);

    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    status0_ = new QLabel;
    status0_->setMinimumWidth(250);
    status1_ = new QLabel;
    status1_->setMinimumWidth(50);
    statusBar()->setObjectName(QStringLiteral("StatusPanel"));
    statusBar()->addWidget(status0_);
    statusBar()->addWidget(status1_, 1);
}

// Makes an action, ties it to its handler and keeps it in `actions_`, where `Action` finds it by
// name. `tag` is the access level it needs. `handler` may be null when the caller connects the
// action itself.
QAction* TFSetGrid::MakeAction(const char* name, const QString& caption, int tag,
                               const QString& shortcut, void (TFSetGrid::*handler)(),
                               bool levelTest)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    a->setProperty("tag", tag);
    if (!shortcut.isEmpty()) {
        a->setShortcut(QKeySequence(shortcut));
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // The level is read from the property when the action is triggered, so a level changed later
    // takes effect without a new connection.
    connect(a, &QAction::triggered, this, [this, a, handler, levelTest] {
        if (levelTest && !EditorCheckAccess(a->property("tag").toInt()))
            return;
        if (handler)
            (this->*handler)();
    });
    // Adding the action to the window itself lets its shortcut work without the menu being open.
    addAction(a);
    actions_.push_back(a);
    return a;
}

// Fills the menu bar, the grid's own menu and the menu lent to other grids. The name given to each
// action must stay as it is, because the rest of the class looks actions up by it.
void TFSetGrid::BuildActions()
{
    // Handlers that run the level test themselves get levelTest false here.
    const QString none;
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    QMenu* acts = menuBar()->addMenu(QStringLiteral("Действия"));
    QMenu* copy = menuBar()->addMenu(QStringLiteral("Копирование"));
    QMenu* access = menuBar()->addMenu(QStringLiteral("Доступ"));
    file->addAction(MakeAction("aReadFromFile", "Чтение из файла", 0, none, &TFSetGrid::ReadFromFile, false));
    acts->addAction(MakeAction("aReadFromPort", "Чтение из контроллера", 0, none, &TFSetGrid::ReadFromPort, false));
    file->addAction(MakeAction("aWriteToFile", "Запись в файл", 12, none, &TFSetGrid::WriteToFile, true));
    acts->addAction(MakeAction("aWriteToPort", "Запись в контроллер", 12, none, &TFSetGrid::WriteToPort, false));
    file->addAction(MakeAction("aPrintGrid", "Печать таблицы", 0, none, &TFSetGrid::PrintGrid, false));
    acts->addAction(MakeAction("aShowSost", "Показать состояние", 0, none, &TFSetGrid::ShowSost, false));
    acts->addAction(MakeAction("aClearGrid", "Очистить таблицу", 0, none, &TFSetGrid::ClearGrid, false));
    copy->addAction(MakeAction("aCopyCol", "Копировать колонку", 0, "Ctrl+A", &TFSetGrid::CopyCol, false));
    copy->addAction(MakeAction("aInsCol", "Вставить колонку", 12, "Ctrl+S", &TFSetGrid::InsCol, false));
    copy->addAction(MakeAction("aCopyGrid", "Копировать таблицу", 0, "Ctrl+T", &TFSetGrid::CopyGrid, false));
    copy->addAction(MakeAction("aInsGrid", "Вставить таблицу", 12, "Ctrl+F", &TFSetGrid::InsGrid, false));
    access->addAction(MakeAction("aHideRow", "Скрыть строку", 14, none, &TFSetGrid::HideRow, false));
    access->addAction(MakeAction("aOpenAll", "Открыть все строки", 0, none, &TFSetGrid::OpenAll, false));
    access->addAction(MakeAction("aSetAccess", "Редактор сигналов...", 14, none, &TFSetGrid::SetAccess, false));
    access->addAction(MakeAction("aSetActions", "Уровни доступа к действиям...", 14, none, &TFSetGrid::SetActions, false));
    acts->addAction(MakeAction("aSetGridGraf", "Построить график", 0, none, &TFSetGrid::SetGridGraf, false));
    acts->addAction(MakeAction("aDoReport", "Создать отчет", 8, none, &TFSetGrid::DoReport, false));
    copy->addAction(MakeAction("aCopyCell", "Копировать ячейку", 0, "Ctrl+C", &TFSetGrid::CopyCell, false));
    copy->addAction(MakeAction("aCutCell", "Вырезать ячейку", 12, "Ctrl+X", &TFSetGrid::CutCell, false));
    copy->addAction(MakeAction("aInsCell", "Вставить ячейку", 12, "Ctrl+V", &TFSetGrid::InsCell, false));
    acts->addAction(MakeAction("aAutoView", "Освежить таблицу", 0, none, &TFSetGrid::AutoView, false));
    // There is no handler here because the way home is a hook, which may be unset and is called
    // from the connection below.
    acts->addAction(MakeAction("aGoHome", "На главную форму", 0, none, nullptr, false));
    connect(Action("aGoHome"), &QAction::triggered, this, [this] {
        if (Hooks.GoHome)
            Hooks.GoHome();
    });
    file->addAction(MakeAction("aToExcel", "Экспорт в Excel", 8, none, &TFSetGrid::ToExcel, true));
    // Pasting is off until something is copied. `CopyCol` and `CopyGrid` turn these on, and
    // `ShowBlock` sets them again by whether the held bytes fit the block.
    Action("aInsCol")->setEnabled(false);
    Action("aInsGrid")->setEnabled(false);

    // PM, the grid's own menu.
    auto* pm = new QMenu(this);
    pm->setObjectName(QStringLiteral("PM"));
    pm->addAction(Action("aAutoView"));
    pm->addAction(QStringLiteral("График ячейки"), this, &TFSetGrid::ShowCellChart);
    pm->addAction(QStringLiteral("В графики архивов"), Action("aSetGridGraf"), &QAction::trigger);
    for (const char* name : {"aCopyCell", "aCutCell", "aInsCell", "aCopyCol", "aInsCol", "aCopyGrid",
                             "aInsGrid", "aHideRow", "aOpenAll"})
        pm->addAction(Action(QLatin1String(name)));
    pm->addAction(QStringLiteral("Добавить к облаку"), this, &TFSetGrid::AddToCloud);

    // PopupMenuGrid, lent to the grids of views.
    popupMenuGrid_ = new QMenu(this);
    popupMenuGrid_->setObjectName(QStringLiteral("PopupMenuGrid"));
    // Wraps a command so that it gets the model of the grid the menu was last opened on, and does
    // nothing when there is no such grid.
    auto onGrid = [this](auto&& f) {
        return [this, f] {
            if (menuGrid_)
                f(menuGrid_->Grid());
        };
    };
    popupMenuGrid_->addAction(QStringLiteral("Построить график"), this, onGrid([this](GridModel& g) {
        if (Hooks.ShowGridGraf)
            Hooks.ShowGridGraf(g);
    }));
    popupMenuGrid_->addAction(QStringLiteral("Цвет фона строки"), this,
                              onGrid([this](GridModel& g) { GridMenuColor(g, 0); }));
    popupMenuGrid_->addAction(QStringLiteral("Цвет фона колонки"), this,
                              onGrid([this](GridModel& g) { GridMenuColor(g, 1); }));
    popupMenuGrid_->addAction(QStringLiteral("Цвет фона ячейки"), this,
                              onGrid([this](GridModel& g) { GridMenuColor(g, 2); }));
    popupMenuGrid_->addAction(QStringLiteral("Шрифт строки"), this,
                              onGrid([this](GridModel& g) { GridMenuRowFont(g); }));
    popupMenuGrid_->addAction(QStringLiteral("Шрифт колонки"));
    popupMenuGrid_->addAction(QStringLiteral("Шрифт ячейки"));
    popupMenuGrid_->addAction(QStringLiteral("Скрыть строку"), this, onGrid(&TFSetGrid::GridMenuHideRow));
    popupMenuGrid_->addAction(QStringLiteral("Открыть все"), this, onGrid(&TFSetGrid::GridMenuOpenAll));
    gridView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gridView_, &QWidget::customContextMenuRequested, this,
            [this, pm](const QPoint& at) { pm->popup(gridView_->viewport()->mapToGlobal(at)); });
}

// Looks the action up by its object name and gives null for an unknown one. The callers here use
// the result without a test, so a name must match one passed to `MakeAction`.
QAction* TFSetGrid::Action(const QString& name) const
{
    for (QAction* a : actions_)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QStatusBar& TFSetGrid::StatusPanel() const { return *statusBar(); }
// Panel 0 is the one with the time; any other number gives the one with the message.
QString TFSetGrid::StatusText(int panel) const { return (panel == 0 ? status0_ : status1_)->text(); }
QString TFSetGrid::PDateText() const { return pDate_->text(); }
QString TFSetGrid::PRecordText() const { return pRecord_->text(); }

// Reports the digits the editor offers, each with its place in the text and its value. `isHidden`
// is true when a control itself was hidden, so the list is right even while the editor around it
// is not on screen.
std::vector<DigitSlot> TFSetGrid::DigitControls() const
{
    std::vector<DigitSlot> out;
    for (QWidget* w : upDowns_)
        if (!w->isHidden()) {
            // The tag is the place in the text plus 100 times the control's number: 203 is control
            // 2 at place 3, and the remainder gives back the 3.
            const int tag = w->property("tag").toInt();
            out.push_back({tag % 100, static_cast<QSpinBox*>(w)->value()});
        }
    return out;
}

int TFSetGrid::CurrentCol() const { return grid_.CurrentCol(); }
int TFSetGrid::CurrentRow() const { return grid_.CurrentRow(); }

// ---- Tree ----

void TFSetGrid::AddController(TFController& view)
{
    // Held during the building so that changes in the tree are not taken for a choice by the
    // operator.
    TreeBusy = true;
    // The root is made with the first controller; later ones are added under the same root.
    if (tree_->rowCount() == 0) {
        const QString name = Ctx().ViziradName;
        auto* root = new QStandardItem(name.isEmpty() ? Msg(7) : name + QLatin1Char('-') + Msg(495));
        root->setData(30, kTreeImageRole);
        tree_->appendRow(root);
    }
    QStandardItem* root = tree_->item(0);
    auto* node = new QStandardItem(view.DisplayName());
    // The controller's node carries its first block, through which `RemoveController` finds the
    // owner. It gets no state value, and `NodeBlock` tells it from a block's node by that.
    node->setData(QVariant::fromValue(static_cast<void*>(view.Blocks[0])), kTreeBlockRole);
    node->setData(10, kTreeImageRole);
    root->appendRow(node);
    for (int k = 0; k < view.BlockCount; ++k) {
        TBlock* b = view.Blocks[size_t(k)];
        if (!b)
            continue;
        auto* bn = new QStandardItem(b->Caption);
        bn->setData(QVariant::fromValue(static_cast<void*>(b)), kTreeBlockRole);
        bn->setData(11, kTreeImageRole);
        // Zero stands for the block as a whole. Even so it must be set: a block with sub-tables
        // has child nodes like a controller, and this value is what keeps it from being treated as
        // one.
        bn->setData(0, kTreeStateRole);
        node->appendRow(bn);
        // Sub-tables count from 1, and their nodes carry the same block as the parent node with a
        // different state.
        for (int s = 1; s <= int(b->SubCount); ++s) {
            const TColDef* sub = b->SubDef(s);
            auto* sn = new QStandardItem(sub ? sub->Name : QString());
            sn->setData(QVariant::fromValue(static_cast<void*>(b)), kTreeBlockRole);
            sn->setData(26, kTreeImageRole);
            sn->setData(s, kTreeStateRole);
            bn->appendRow(sn);
        }
    }
    TreeBusy = false;
}

// Takes a closing view out of the tree and, if it is the one shown, empties the editor. After this
// the editor must hold no pointer to the view's blocks.
void TFSetGrid::RemoveController(TFController& view)
{
    if (QStandardItem* root = tree_->item(0)) {
        // Goes from the last row up, because removing a row moves the ones below it.
        for (int r = root->rowCount() - 1; r >= 0; --r) {
            auto* b = static_cast<TBlock*>(root->child(r)->data(kTreeBlockRole).value<void*>());
            if (b && b->Owner == &view)
                root->removeRow(r);
        }
    }
    // A question may also be waiting to open a block of this view while another view is shown, so
    // the target's owner is checked too.
    if (View == &view || (discardTarget_ && discardTarget_->Owner == &view))
        CloseQuestions();
    if (View == &view) {
        // Removing tabs changes the current one, which would call `TabChanged`; the flag and the
        // null view both stop that.
        TreeBusy = true;
        View = nullptr;
        while (tabs_->count() > 0)
            tabs_->removeTab(0);
        grid_.SetCellObject(1, 1, nullptr);
        grid_.SetCellObject(1, 2, nullptr);
        TreeBusy = false;
    }
}

// Marks the node of the block in the tree without opening it again. The flag's earlier value is
// put back at the end, because `ShowBlock` calls this with the flag already set and still needs it
// afterwards.
void TFSetGrid::SelectTreeNode(TBlock* block)
{
    const bool busy = std::exchange(TreeBusy, true);
    std::function<QStandardItem*(QStandardItem*)> find = [&](QStandardItem* parent) -> QStandardItem* {
        for (int r = 0; r < parent->rowCount(); ++r) {
            QStandardItem* c = parent->child(r);
            // A node with children is passed over, so for a block with sub-tables the match is the
            // node of the selected one. For a block without them the block's own node matches with
            // state 0.
            if (c->data(kTreeBlockRole).value<void*>() == block && c->rowCount() == 0 &&
                c->data(kTreeStateRole).toInt() == int(block->SubSelected))
                return c;
            if (QStandardItem* f = find(c))
                return f;
        }
        return nullptr;
    };
    if (QStandardItem* node = find(tree_->invisibleRootItem()))
        treeView_->setCurrentIndex(node->index());
    TreeBusy = busy;
}

// Gives the block behind a clicked node and sets which sub-table it is to show. Null means the
// click opens nothing: it came during a change of the tree or was on a controller or the root.
TBlock* TFSetGrid::NodeBlock(const QModelIndex& index)
{
    if (TreeBusy || gTreeMoving || !index.isValid())
        return nullptr;
    QStandardItem* node = tree_->itemFromIndex(index);
    if (node->rowCount() > 0 && node->data(kTreeStateRole).isNull()) {
        // A controller or root node: it folds, nothing else.
        treeView_->collapse(index);
        return nullptr;
    }
    auto* block = static_cast<TBlock*>(node->data(kTreeBlockRole).value<void*>());
    // The choice must be in the block before `ShowBlock` runs, which reads it there. A click on a
    // block with sub-tables gives 0, and `ShowBlock` turns that into 1.
    if (block)
        block->SubSelected = uint16_t(node->data(kTreeStateRole).toInt());
    return block;
}

void TFSetGrid::TreeSelected(const QModelIndex& index)
{
    if (TBlock* block = NodeBlock(index))
        ShowBlock(block);
}

// Opens the block whose pointer the tab carries. Changes made by the editor itself are held back
// by `TreeBusy`.
void TFSetGrid::TabChanged(int index)
{
    if (TreeBusy || !View || index < 0)
        return;
    auto* block = static_cast<TBlock*>(tabs_->tabData(index).value<void*>());
    if (!ShowBlock(block)) {
        // The operator kept the edits: the old tab stays.
        TreeBusy = true;
        tabs_->setCurrentIndex(BlockIndex);
        TreeBusy = false;
    }
}

// ---- Showing ----

const EditTracker& TFSetGrid::Edits() const
{
    static const EditTracker none;
    const TBlock* block = ShownBlock();
    return block ? TypedEdits(*block) : none;
}

// The block on show, or null without a view, with an index past the view's blocks or with an empty
// slot. It is worked out at each call, so it changes the moment `View` or `BlockIndex` does.
TBlock* TFSetGrid::ShownBlock() const
{
    if (!View || BlockIndex >= View->BlockCount)
        return nullptr;
    return View->Blocks[BlockIndex];
}

// Makes `block` the one shown. It returns true when the block is on show at the end and false when
// there is none or the operator's answer about unsaved edits is still awaited or kept the old one;
// after a yes the callback calls this method again.
bool TFSetGrid::ShowBlock(TBlock* block)
{
    if (!block)
        return false;
    wedit_->hide();
    // Marks that this block waits for an answer. The answer clears it, so if `ConfirmDiscard`
    // returns false with the mark already gone, the prompts answered at once and the test below
    // can report the result.
    discardTarget_ = block;
    // Shown after the question, the editor comes in front again: the
    // operator may have asked for it from another window.
    if (!ConfirmDiscard([this, block] {
            if (ShowBlock(block))
                BringForward(*this);
        }))
        return ShownBlock() == block && !discardTarget_; // answered at once
    discardTarget_ = nullptr;
    // The questions and the edits were about the block shown until now.
    if (TBlock* old = ShownBlock(); block != old) {
        // Must come before `View` and `BlockIndex` change, because questions are checked against
        // the block shown and `old` is still found through them.
        CloseQuestions();
        if (old && !TypedEdits(*old).Fields().empty())
            TypedEdits(*old).Forget(old);
    }
    Ctx().LastActiveName = block->Owner->DisplayName() + QLatin1Char('-') + block->Caption;
    // From here to the end of the method the tabs, the tree and the date are set by code, and
    // their signals must not open a block or refresh.
    TreeBusy = true;
    // Each opening goes back to the present moment. The date field is set under `TreeBusy`, so its
    // signal does not lead to `SetTaskDate` and an early refresh.
    TaskDate = Clock::Now();
    {
        int y = 0, m = 0, d = 0;
        DecodeDate(TaskDate, y, m, d);
        taskDate_->setDate(QDate(y, m, d));
    }
    // The tabs are rebuilt when the view changes and kept otherwise. An empty slot still gets a
    // tab, which keeps the tab numbers equal to the block numbers.
    if (block->Owner != View) {
        View = block->Owner;
        while (tabs_->count() > 0)
            tabs_->removeTab(0);
        for (int k = 0; k < View->BlockCount; ++k) {
            TBlock* b = View->Blocks[size_t(k)];
            const int t = tabs_->addTab(b ? b->Caption : QString());
            tabs_->setTabData(t, QVariant::fromValue(static_cast<void*>(b)));
        }
    }
    // The block's place in its view (a view may number a block above its place).
    BlockIndex = 0;
    for (int k = 0; k < View->BlockCount; ++k)
        if (View->Blocks[size_t(k)] == block)
            BlockIndex = uint8_t(k);
    // Brings the chosen sub-table into range: a block without any gets 0, and a choice of 0 or
    // past the last one becomes the first. With 3 sub-tables a stored 5 shows number 1.
    if (block->SubCount == 0)
        block->SubSelected = 0;
    else if (block->SubSelected == 0 || block->SubSelected > block->SubCount)
        block->SubSelected = 1;
    block->SubShown = block->SubSelected;
    tabs_->setCurrentIndex(BlockIndex);
    SelectTreeNode(block);
    combo_->hide();
    // The table shows (and a write sends) the block's newest record, not
    // one an archive read left in it.
    EnsureArchiveLoaded(*block);
    // Whether the held bytes can be pasted depends on this block's sizes, so both actions are
    // decided anew for each block.
    Action("aInsCol")->setEnabled(Clip.ColumnFits(*block));
    Action("aInsGrid")->setEnabled(Clip.ImageFits(*block));
    const bool full = block->FullTable();
    Action("aSetAccess")->setEnabled(full);
    Action("aHideRow")->setEnabled(full);
    Action("aOpenAll")->setEnabled(full);
    // The grid is filled before the row buttons are set, since `SetRowButtons` goes by the number
    // of rows it now has.
    Refresh();
    SetRowButtons();
    // The operator's commands from other windows bring the editor forward
    // (`TFMain::ShowBlockEditor`); its own tree and tabs act in it.
    show();
    TreeBusy = false;
    return true;
}

// Chooses the editor each row offers, by the format of its parameter.
void TFSetGrid::SetRowButtons()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    GridUpdate batch(grid_);
    // Rows can be matched to definitions when the grid has one for each plus the caption row: 10
    // definitions need 11 rows. Otherwise all data rows keep the plain button.
    const bool byType = grid_.RowCount() == int(block->ParamDefCount) + 1;
    for (int r = 2; r <= grid_.RowCount(); ++r) {
        GridControl kind = GridControl::Button;
        if (byType) {
            // Row 2 is definition 1. A missing definition counts as format 0 and gets the button
            // too.
            const TParamDef* def = block->ParamDef(r - 1);
            const int type = def ? def->Format : 0;
            if (type == 20 || type == 23 || type == 24 || type == 29)
                kind = GridControl::None;
            else if (type == 14)
                kind = GridControl::DateTime;
            else if (type == 3 || type == 4)
                kind = GridControl::Spin;
        }
        grid_.SetRowControl(r, kind);
        if (kind == GridControl::DateTime) {
            GridDateTimeDef d;
            d.caption = QStringLiteral("Дата");
            // The editor gives the date as the codec reads a typed one.
            d.format = CurrentFormatSettings().shortDateFormat;
            grid_.SetRowDateTimeDef(r, d);
        }
    }
}

// Returns true when nothing would be lost and the caller may go on by itself. Otherwise it asks
// and returns false, and `discarded` runs after a yes, so a caller must not do the work in both
// places.
bool TFSetGrid::ConfirmDiscard(std::function<void()> discarded)
{
    TBlock* block = ShownBlock();
    if (!block || !block->Modified)
        return true;
    Ask(Question::Discard, block->Caption + QLatin1Char('-') + Msg(99) + QLatin1Char(' ') + Msg(11),
        [this, block, discarded = std::move(discarded)](bool yes) {
            // Cleared for both answers, which is how `ShowBlock` sees that the question has been
            // settled.
            discardTarget_ = nullptr;
            if (!yes) {
                // Kept: the edits stay as they are, the editor in front.
                BringForward(*this);
                return;
            }
            // Dropped: the block shows what the controller gave.
            block->Modified = 0;
            // `Modified` is already 0 and the edits are forgotten before `discarded` runs. That
            // callback may call `ShowBlock`, which would otherwise come back here and ask again.
            EditTracker& edits = TypedEdits(*block);
            const bool had = edits.Block() == block && !edits.Fields().empty();
            edits.Forget(block);
            // A block marked as changed without recorded edits has nothing to take off the screen
            // by this route, so the refresh is left out.
            if (had)
                RefreshIfShown(block);
            if (discarded)
                discarded();
        });
    return false;
}

// Asks one question about the unsaved edits of all blocks, or of one controller's. As with
// `ConfirmDiscard`, true means go on now, and false means `discarded` runs after a yes.
bool TFSetGrid::ConfirmDiscardAll(std::function<void()> discarded, const TFController* only)
{
    // `only`: the blocks of that controller alone (it is being closed).
    const auto within = [only](const TBlock* b) { return !only || (b && b->Owner == only); };
    TBlock* shown = ShownBlock();
    std::vector<TBlock*> blocks = BlocksWithTypedEdits();
    // The block shown is taken out and put back in front, so it is named first and once. It counts
    // by its `Modified` mark, which a refused text sets even when no typed value was recorded.
    std::erase(blocks, shown);
    std::erase_if(blocks, [&](const TBlock* b) { return !within(b); });
    if (shown && shown->Modified && within(shown))
        blocks.insert(blocks.begin(), shown);
    // At the program's end, the operator's sends that still wait for the
    // line (a form's too) go with it: he is asked as for unsent values.
    const std::vector<const TBlock*> waiting = only ? std::vector<const TBlock*>() : BlocksWithWaitingWrites();
    if (blocks.empty() && waiting.empty())
        return true;
    QString names;
    // The block on show is named by its caption alone, the others with their controller, since the
    // operator does not have those in front of him.
    for (const TBlock* b : blocks)
        names += (names.isEmpty() ? QString() : QStringLiteral(", ")) +
                 (b == shown ? b->Caption : b->Owner->DisplayName() + QLatin1Char(' ') + b->Caption);
    QString sends;
    for (const TBlock* b : waiting)
        sends += (sends.isEmpty() ? QString() : QStringLiteral(", ")) + b->Owner->DisplayName() + QLatin1Char(' ') +
                 b->Caption;
    QString question;
    if (!blocks.empty())
        question = names + QLatin1Char('-') + Msg(99) + QLatin1Char(' ');
    if (!sends.isEmpty())
        question += sends + QStringLiteral(" - ") + Msg(159) + QStringLiteral(" ожидает связи и не будет выполнена. ");
    question += Msg(11);
    // Not tied to the block shown: the editor may show none.
    prompts_->AskYesNo(QuestionKey(Question::Discard), question,
        [this, within, discarded = std::move(discarded)](bool yes) {
            discardTarget_ = nullptr;
            if (!yes) {
                if (ShownBlock() && ShownBlock()->Modified)
                    BringForward(*this);
                return;
            }
            // Dropped, each as it stands now: every block shows what the
            // controller gave.
            if (TBlock* block = ShownBlock(); block && within(block))
                block->Modified = 0;
            // The list is fetched again instead of using the one from the question, so values
            // typed while it stood open are dropped too.
            for (TBlock* block : BlocksWithTypedEdits()) {
                if (!within(block))
                    continue;
                block->Modified = 0;
                TypedEdits(*block).Forget(block);
                RefreshIfShown(block);
            }
            if (discarded)
                discarded();
        },
        blocks.empty() ? waiting.front()->Owner : blocks.front()->Owner);
    return false;
}

namespace {

// The journal's colour of a typed value the controller changed.
constexpr int32_t kUnsentChangedColor = 0xFF6060;

// The edits of `shown` meet a delivery of `delivered`: the same block, or
// an alias sharing its image with it.
bool SharesImage(const TBlock& shown, const TBlock& delivered)
{
    // Empty data is ruled out first: two blocks without data may both have a null pointer, and
    // these would compare as equal.
    return &shown == &delivered ||
           (!shown.Data().empty() && shown.Data().data() == delivered.Data().data());
}

} // namespace

// Brings the unsent edits in line with new data from the controller. It acts when the delivered
// block shares its bytes with the one shown and there are edits; the edits stay, and the journal
// tells of each value that changed underneath one.
void TFSetGrid::AfterDelivery(const TBlock& block, size_t, size_t)
{
    TBlock* shown = ShownBlock();
    if (!shown || !SharesImage(*shown, block))
        return;
    EditTracker& edits = TypedEdits(*shown);
    if (edits.Block() != shown || edits.Fields().empty())
        return;
    const std::vector<EditedField> changed = edits.Delivered(*shown);
    // The delivery may have settled some edits, so the mark follows what is left of them.
    shown->Modified = edits.Fields().empty() ? 0 : 1;
    // A typed value the controller changed under: the row, what the
    // controller holds now and what the operator typed.
    for (const EditedField& f : changed) {
        int col = f.col;
        int param = f.param;
        // An entry for a byte range has no cell, so the first cell whose bytes begin inside the
        // range lends it a name. Both loops stop as soon as `param` is set.
        for (int p = 1; p <= int(shown->ParamCount) && param == 0; ++p)
            for (int c = 1; c <= int(shown->ColCount) && param == 0; ++c)
                if (const int64_t at = shown->CellOffset(c, p);
                    at >= int64_t(f.offset) && at < int64_t(f.offset + f.size)) {
                    col = c;
                    param = p;
                }
        QString row;
        QString controller;
        QString typed;
        try {
            if (param != 0) {
                shown->CellCaption(col, param, row);
                // The order gives the two texts: first the plain image, which holds the
                // controller's value, then the same cell again with the edits laid over it, which
                // gives the operator's.
                shown->Value(kModeFormat, col, param, controller);
                // Over the image, whatever record the editor shows.
                const TypedEditsLaid laid(*shown);
                shown->Value(kModeFormat, col, param, typed);
            }
        } catch (const std::exception&) {
            // If the block cannot format the cell, the entry falls back to the listing of bytes
            // below.
            param = 0;
        }
        // A field no cell shows (or whose cell shows no change of it) is
        // named by its own place: its bytes as the controller holds them
        // and as he typed them.
        if (param == 0 || controller == typed) {
            const std::span<const uint8_t> image = shown->SharedImage();
            const std::vector<uint8_t> laid = edits.Laid(*shown);
            QStringList held, mine;
            // Stops at the end of the shorter of the two arrays. An entry at offset 10 of 2 bytes
            // is named "байт 10", with two numbers for each side, masked to the bits that were
            // edited.
            for (size_t k = f.offset; k < f.offset + f.size && k < image.size() && k < laid.size(); ++k) {
                held << QString::number(image[k] & f.bits);
                mine << QString::number(laid[k] & f.bits);
            }
            row = QStringLiteral("байт %1").arg(f.offset);
            controller = held.join(QLatin1Char(' '));
            typed = mine.join(QLatin1Char(' '));
        }
        Services().AddEvent(shown->Owner->DisplayName(),
                            QStringLiteral("%1 - %2: в контроллере %3, не записано %4")
                                .arg(shown->Caption, row, controller, typed),
                            kUnsentChangedColor, 0, kKeepColor);
    }
    Refresh();
}

void TFSetGrid::RefreshIfShown(TBlock* block)
{
    if (View && block && block == ShownBlock())
        Refresh();
}

// Redraws everything about the block shown: the cell's message and chart, the grid, open editors,
// colours, the record's date and the actions. Most methods that change a block's data end here.
void TFSetGrid::Refresh()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    Ctx().LastMessage = block->Caption;
    // What the cell's block opens (a form of the view) sees the image alone.
    ShowCellInfo();
    // Stays in force to the end of the method, so the grid and the open editors are filled from
    // the image with the unsent values.
    const Laid laid = LaidOver(*block);
    // Every cell shows the image with the unsent values again: no refused
    // text is left, and the unsent cells keep their colour.
    refused_.clear();
    BlockToGrid(block, grid_);
    // A current cell among the captions is moved to the first data cell, as the cell commands need
    // a column and a parameter of the block.
    if (grid_.CurrentCol() < 2 || grid_.CurrentRow() <= grid_.FixedRows())
        grid_.SetCurrent(2, grid_.FixedRows() + 1);
    FollowOpenEditors(*block);
    // The group colours go on before the unsent ones, so the mark of an unsent value is the one
    // left in sight.
    ColorGridGroups(grid_);
    MarkUnsent();
    ShowRecordInfo();
    UpdateActions();
}

// Asks the block about the current cell and shows its answer: a message, a chart, a frame or a
// warning. It returns false when the answer calls for confirmation before a write, which
// `ParseGrid` passes on; without a block it returns true.
bool TFSetGrid::ShowCellInfo()
{
    TBlock* block = ShownBlock();
    if (!block)
        return true;
    ViziradContext& ctx = Ctx();
    ctx.LastMessageColor = kGreen;
    const int dataCol = std::max(CurrentCol(), 1);
    const int dataRow = std::max(CurrentRow(), 1);
    // Zone 0 stands for no division by zones. With the box checked it follows the column: grid
    // column 4 asks for zone 3, and the caption column for zone 1.
    const int zone = ZonesChecked ? std::max(dataCol - 1, 1) : 0;
    // `DayOfWeek` counts from Sunday as 1, so subtracting 1 leaves Monday as 1 and Sunday as 0,
    // which is then made 7.
    int dow = DayOfWeek(TaskDate) - 1; // Monday 1 .. Sunday 7
    if (dow == 0)
        dow = 7;
    // Packs month, weekday and day into one number: a Wednesday the 15th of June is 6 * 10000 + 3
    // * 100 + 15 = 60315.
    const int dateCode = MonthOf(TaskDate) * 10000 + dow * 100 + DayOf(TaskDate);
    // The forecast chart before the block draws: series 2 takes the curve
    // series 1 showed, series 1 and the Gantt bars start empty.
    statView_->hide();
    forecast_.StatGridShown = false;
    forecast_.ZonesHidden = false;
    forecast_.SunChecked = sunCB_->isChecked();
    if (chart_->SeriesCount() >= 3) {
        ChartSeries& gantt = *chart_->SeriesAt(0);
        ChartSeries& now = *chart_->SeriesAt(1);
        ChartSeries& before = *chart_->SeriesAt(2);
        gantt.Clear();
        SeriesLook look = now.Look();
        look.color = before.Color();
        // The earlier curve takes over the look of the current one but keeps its own colour, so
        // the two can be told apart on the chart.
        before.SetLook(look);
        before.Assign(std::vector<double>(now.XValues().begin(), now.XValues().end()),
                      std::vector<double>(now.YValues().begin(), now.YValues().end()));
        now.Clear();
        ApplySeriesActive();
    }
    // The tag names the series that gets the title after the call. It is 1, the current curve,
    // unless the tag is changed while the block draws.
    chart_->SetTag(1);
    chart_->SetAxisAutomatic(AxisId::Right);
    int32_t code = 0;
    CellSelectContext sel;
    sel.Chart = &forecast_;
    sel.Value = kForecastPanelTag;
    try {
        // The block counts columns and parameters one lower than the grid, so the caption column
        // and row are passed as 0.
        code = block->CellSelected(dataCol - 1, dataRow - 1, zone, dateCode, sel);
    } catch (const std::exception& e) {
        ctx.LastMessage = QString::fromUtf8(e.what());
        code = kCellSelectedError;
    } catch (...) {
        // Whatever was thrown, the click ends with an error answer and the window goes on. The
        // message stays the earlier one here, since there is no text to take.
        code = kCellSelectedError;
    }
    const CellAnswer answer = MapCellAnswer(code);
    stgFr_->setVisible(answer.strategyFrame);
    calcStgFr_->setVisible(answer.calcFrame);
    if (!answer.chart) {
        panelChart_->hide();
    } else {
        if (ChartSeries* titled = chart_->SeriesAt(chart_->Tag()))
            titled->SetTitle(ctx.LastMessage);
        if (answer.red) {
            ctx.LastMessageColor = kRed;
            prompts_->Speak(ctx.LastMessage);
        }
        panelChart_->show();
        // `SunRise` and `SunSet` are read after this call, which works them out for the task date
        // and the site.
        ComputeSunRiseSet(TaskDate, Site());
        lRaise_->setText(FormatDateTime(Msg(100), SunRise()));
        lSet_->setText(FormatDateTime(Msg(101), SunSet()));
    }
    statView_->setVisible(forecast_.StatGridShown);
    zonesCB_->setVisible(!forecast_.ZonesHidden);
    zName_->setText(forecast_.ZName);
    status0_->setText(Msg(496) + QLatin1Char(' ') + DateTimeToStr(Clock::Now()));
    status1_->setText(ctx.LastMessage);
    // Comes after the status line has been filled, so the line keeps the cell's own message while
    // the red label tells that the block holds no valid data.
    if (!block->IsValid()) {
        ctx.LastMessageColor = kRed;
        ctx.LastMessage = Msg(48);
    }
    resLabel_->setVisible(ctx.LastMessageColor == kRed);
    if (ctx.LastMessageColor == kRed)
        resLabel_->setText(ctx.LastMessage);
    // The colour is shared through the context and goes back to green, so a warning does not
    // colour the next message.
    ctx.LastMessageColor = kGreen;
    return !answer.confirm;
}

// Sets the title and decides what may be read or written for the block on show.
void TFSetGrid::UpdateActions()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    setWindowTitle(View->DisplayName() + QLatin1Char(' ') + block->Caption);
    Action("aReadFromFile")->setEnabled(true);
    // The block with index 0 and aliases are not written to a file.
    Action("aWriteToFile")->setEnabled(block->Index != 0 && !block->IsAlias());
    Action("aReadFromPort")->setEnabled(block->ReadLen > 0);
    // Sending needs bytes to write. For a view with a data folder of its own it also needs the
    // network management switch to be on.
    Action("aWriteToPort")->setEnabled(block->WriteLen > 0 &&
                                       (View->DataDir.isEmpty() ||
                                        Ctx().Switches.mnNetManagement.load()));
}

// Shows the date and the record number of what the block holds. An invalid block gets a message in
// place of the number and no date.
void TFSetGrid::ShowRecordInfo()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    if (!block->IsValid()) {
        pDate_->setText(QString());
        pRecord_->setText(Msg(96));
        return;
    }
    const FormatSettings& fs = CurrentFormatSettings();
    // A block that holds no read (the rule block) has no date to show.
    if (block->DataTime > 0)
        pDate_->setText(QLatin1Char(' ') + FormatDateTime(fs.longDateFormat, block->DataTime) +
                        QLatin1Char(' ') + FormatDateTime(fs.longTimeFormat, block->DataTime));
    else
        pDate_->setText(QString());
    // `Format` throws when the message's placeholders do not match the arguments, and the message
    // is then shown as it stands.
    try {
        pRecord_->setText(Format(Msg(95), block->ArchiveRecNo, block->ArchiveRecCount));
    } catch (const ConvertError&) {
        pRecord_->setText(Msg(95));
    }
}

// ---- Editing ----

void TFSetGrid::CellClick(int col, int row)
{
    // A click on another cell closes the digit editor without taking its text.
    wedit_->hide();
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    try {
        ShowCellInfo();
        // Cleared at each click, so an edit flagged earlier cannot make `CellEdited` parse a cell
        // that has merely been clicked.
        CellEditPending = false;
        if (col > grid_.FixedCols() && row > grid_.FixedRows()) {
            Ctx().LastMessage.clear();
            combo_->setProperty("tag", 0);
            // The answer is 1 for a list now filled in the combo box, 2 for a value already chosen
            // and to be taken over, and 0 for neither. A hook, when set, answers in place of the
            // view.
            const int k = Hooks.EditGridCell ? Hooks.EditGridCell(*View, grid_, *combo_)
                                             : ViewEditGridCell(*block, col, row);
            // A cell the operator may not change (one shown blank too)
            // opens no list.
            if (k == 1 && !grid_.EffectiveReadOnly(col, row) && CellWritable(*block, col - 1, row - 1)) {
                const QRect cell = gridView_->CellRect(col, row);
                combo_->setGeometry(cell.left() + 2, cell.top() + 1, cell.width() + 1,
                                    combo_->sizeHint().height());
                combo_->setCurrentIndex(ListIndex(*block, col, row));
                // Remembers where the list opened, so that choosing the same item again is not
                // taken for an edit.
                combo_->setProperty("opened", combo_->currentIndex());
                // The list takes the cell's own colour, or the row's when the cell has none.
                int32_t color = grid_.Cell(col, row).color;
                if (color == kGridKeepColor)
                    color = grid_.Row(row).color;
                if (const QColor c = BgrToQColor(color); c.isValid()) {
                    QPalette pal = combo_->palette();
                    pal.setColor(QPalette::Button, c);
                    combo_->setPalette(pal);
                }
                combo_->show();
            } else {
                combo_->hide();
            }
            if (k == 2)
                CellEdited(col, row);
        }
    } catch (...) {
        // Catches exceptions of any type, so a failing block or dialog ends in a message and the
        // click handler returns normally.
        Fail(QStringLiteral("Error recalculate"));
    }
}

// Asks the view how the cell is to be edited and carries that out. It returns the three codes that
// `CellClick` expects. Views of other types have no editors of their own and give 0.
int TFSetGrid::ViewEditGridCell(TBlock& block, int col, int row)
{
    auto* view = dynamic_cast<TFPicCtr*>(View);
    if (!view)
        return 0;
    const CellEditorPlan plan = view->EditGridCell(block, col - 1, row - 1);
    switch (plan.Kind) {
    case CellEditor::List: {
        // The list is refilled with its signals off, so the changes made here do not look like
        // choices.
        const QSignalBlocker quiet(combo_);
        combo_->clear();
        combo_->addItems(plan.Items);
        combo_->setProperty("tag", plan.StrategyList ? 1 : 0);
        return 1;
    }
    case CellEditor::Colour: {
        if (!CellWritable(block, col - 1, row - 1))
            return 0;
        QString text;
        const auto current = int32_t(block.Value(kModeFormat, col - 1, row - 1, text));
        std::optional<int32_t> color;
        if (Hooks.PickColor) {
            color = Hooks.PickColor(current);
        } else {
            const QColor c = QColorDialog::getColor(BgrToQColor(current), this);
            if (c.isValid())
                color = QColorToBgr(c);
        }
        // Cancelling or picking the same colour leaves the cell and the block unmarked.
        if (!color || *color == current)
            return 0;
        // The colour is put into the cell as a decimal number and flagged as pending, so
        // `CellEdited` parses it like a typed value.
        grid_.SetText(col, row, QString::number(*color));
        CellEditPending = true;
        return 2;
    }
    case CellEditor::Rule: {
        if (!CellWritable(block, col - 1, row - 1))
            return 0;
        // A rule the operator stored marks the rule block changed; one
        // that could not be stored says why.
        QString error;
        // The rule editor stores the rule itself. The answer 2 comes without the pending flag, so
        // `CellEdited` marks the cell and the block as changed but parses no text.
        if (EditRuleCell(*view, plan.Rule, &error))
            return 2;
        if (!error.isEmpty())
            Fail(error);
        return 0;
    }
    case CellEditor::Plain:
        break;
    }
    return 0;
}

int TFSetGrid::ListIndex(TBlock& block, int col, int row)
{
    QString text;
    return int(RoundHalfEven(block.Value(kModeFormat, col - 1, row - 1, text)));
}

// Keeps an open list or digit editor in step with a cell that was just redrawn, without taking
// away what the operator has begun.
void TFSetGrid::FollowOpenEditors(TBlock& block)
{
    // The list counts from the cell's new value: the item it opened at,
    // chosen now, is an edit. It shows the new one unless its items are
    // dropped down before the operator.
    if (combo_->isVisible()) {
        try {
            const int at = ListIndex(block, CurrentCol(), CurrentRow());
            combo_->setProperty("opened", at);
            if (!combo_->view()->isVisible()) {
                const QSignalBlocker quiet(combo_);
                combo_->setCurrentIndex(at);
            }
        } catch (const std::exception&) {
            // A value that cannot be read gives no place in the list, so the list closes.
            combo_->hide();
        }
    }
    // The digit editor keeps what the operator has changed, and counts from
    // the cell's new text; untouched, it shows that text.
    if (wedit_->isVisible() && grid_.Contains(digitCol_, digitRow_)) {
        const QString now = DigitEditorText(grid_.Text(digitCol_, digitRow_));
        // Say the editor opened at "12", the operator made it "15" and the cell now shows "13".
        // The "15" stays, and `opened` becomes "13", so OK compares with the new text. Once set,
        // the "typed" mark keeps later updates from replacing his text, even if he steps back to
        // the cell's own value.
        if (wedit_->property("typed").toBool() || EditText != wedit_->property("opened").toString()) {
            wedit_->setProperty("typed", true);
        } else {
            EditText = now;
            ShowDigitEditor();
        }
        wedit_->setProperty("opened", now);
    }
}

void TFSetGrid::ComboChosen(int index)
{
    // The item the list opened at, chosen again, changes nothing.
    if (const QVariant opened = combo_->property("opened"); opened.isValid() && index == opened.toInt()) {
        combo_->hide();
        return;
    }
    const int col = CurrentCol();
    const int row = CurrentRow();
    // A list with tag 1 writes the chosen words themselves; the others write what `ListChoiceText`
    // finds the cell will read correctly.
    const QString text = combo_->property("tag").toInt() != 0 ? combo_->itemText(index) : ListChoiceText(index);
    combo_->hide();
    grid_.SetText(col, row, text);
    CellEditPending = true;
    CellEdited(col, row);
}

// Decides between the word and its number for a chosen item. The number is the fallback whenever
// there is no block, the index is outside the list or the word does not read back as its own
// place.
QString TFSetGrid::ListChoiceText(int index)
{
    // The word picked where the cell reads it as the value of its place: the
    // codec reads a word before a number, so a word of digits goes as the
    // word. Else (a word the list holds before, a list of other words than
    // the cell reads) the number of its place.
    const QString number = QString::number(index);
    TBlock* block = ShownBlock();
    if (!block || index < 0 || index >= combo_->count())
        return number;
    QString word = combo_->itemText(index);
    // A copy is kept because `Value` takes the text by reference and may rewrite it.
    const QString picked = word;
    try {
        const Laid laid = LaidOver(*block);
        // The probe asks what the cell would read the word as. If the third word, index 2, reads
        // as 2, the word is written; if it reads as 0 because the cell knows it by another place,
        // "2" is written.
        if (block->Value(kModeProbe, CurrentCol() - 1, CurrentRow() - 1, word) == double(index))
            return picked;
    } catch (const std::exception&) {
    }
    return number;
}

// Takes a changed cell over into the block and redraws what depends on it. The arguments are in
// the grid's count. When the pending flag is off, nothing is parsed and the cell is just marked as
// edited.
void TFSetGrid::CellEdited(int dataCol, int dataRow)
{
    TBlock* block = ShownBlock();
    if (!View || !block || !grid_.Contains(dataCol, dataRow))
        return;
    bool failed = false;
    if (CellEditPending) {
        // An edit of a cell the operator may not change writes nothing.
        if (!CellWritable(*block, dataCol - 1, dataRow - 1)) {
            CellEditPending = false;
            // Puts the block's own text back in place of what was typed.
            RewriteColumn(dataCol);
            SayPastRecordTakesNoEdits(*block);
            return;
        }
        QString text = grid_.Text(dataCol, dataRow);
        try {
            // The parse runs inside `Record`, so that the tracker learns which bytes this cell
            // changed and can keep them as unsent.
            TypedEdits(*block).Record(*block, [&] { block->Value(kModeParse, dataCol - 1, dataRow - 1, text); },
                          dataCol - 1, dataRow - 1);
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (failed) {
        // The operator's text stays, marked; the image is as it was.
        grid_.SetCellColor(dataCol, dataRow, ErrorCellColor);
        // Remembered so that `ParseGrid` tries the text again before a send or a save.
        refused_.insert({dataCol, dataRow});
    } else {
        refused_.erase({dataCol, dataRow});
        // Typed values make the block's data current and valid, even if it held no valid read
        // before.
        block->DataTime = Clock::Now();
        block->SetValid(true);
        grid_.SetCellColor(dataCol, dataRow, EditedCellColor);
    }
    ShowCellInfo();
    // Follows the colouring above, because the rewriting goes by the cell's colour: a refused text
    // is left alone, and an edited cell keeps its mark.
    RewriteColumn(dataCol);
    // The value may blank the row's other cells or bring them back.
    RewriteRowStates(dataRow, dataCol);
    // Set for a refused text too, so leaving the block asks before the text is lost.
    block->Modified = 1;
}

// Brings the other cells of the row up to date after an edit: their texts, and whether they can be
// edited. `except` is the edited column, which `RewriteColumn` has done already. Refused texts are
// left as typed.
void TFSetGrid::RewriteRowStates(int row, int except)
{
    TBlock* block = ShownBlock();
    if (!block || row <= grid_.FixedRows() || row > grid_.RowCount())
        return;
    const Laid laid = LaidOver(*block);
    GridUpdate batch(grid_);
    const int level = Ctx().AccessLevel.load();
    QString text;
    for (int c = grid_.FixedCols() + 1; c <= grid_.ColCount(); ++c) {
        if (c == except || grid_.Cell(c, row).color == ErrorCellColor)
            continue;
        text.clear();
        block->Value(kModeFormat, c - 1, row - 1, text);
        // `Cells()` describes the cell formatted last, so it is read between this `Value` call and
        // the next.
        const bool absent = Cells().CellState == 2;
        grid_.SetCellReadOnly(c, row, absent || Cells().CellWriteLevel > level ? GridReadOnly::ReadOnly
                                                                               : GridReadOnly::AsGrid);
        grid_.SetText(c, row, absent ? kAbsentCellText : text);
    }
}

// Explains a refused edit when the reason is the archived record. For a cell closed by its access
// level nothing is said.
void TFSetGrid::SayPastRecordTakesNoEdits(const TBlock& block)
{
    if (ShowsArchivedRecord(block))
        Fail(QStringLiteral("Показана прошлая запись архива: значения в ней не изменяются"));
}

// Formats one column again from the block, with the edits laid over it, and sets the texts, the
// right to edit, the colours and the width.
void TFSetGrid::RewriteColumn(int dataCol)
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    const Laid laid = LaidOver(*block);
    GridUpdate batch(grid_);
    const int level = Ctx().AccessLevel.load();
    // A reference to the shared facts, so in the loop it describes whichever cell `Value`
    // formatted last.
    const CellFacts& f = Cells();
    QString text;
    int widest = 0;
    for (int i = 1; i <= grid_.RowCount(); ++i) {
        // A cell that failed to parse keeps the operator's text.
        if (grid_.Cell(dataCol, i).color == ErrorCellColor && i > grid_.FixedRows())
            continue;
        text.clear();
        block->Value(kModeFormat, dataCol - 1, i - 1, text);
        // The caption column is never treated as absent, so its texts stay whatever state is
        // reported.
        const bool absent = dataCol > 1 && f.CellState == 2;
        if (absent)
            text.clear();
        grid_.SetText(dataCol, i, text);
        // A cell shown blank takes no edit: no text editor opens on it.
        if (i > grid_.FixedRows())
            grid_.SetCellReadOnly(dataCol, i, absent || f.CellWriteLevel > level ? GridReadOnly::ReadOnly
                                                                                 : GridReadOnly::AsGrid);
        // Cells whose text begins like a number, or with the out-of-range mark, offer the editor
        // of their row. Words and cells above the operator's level offer none.
        grid_.SetCellControl(dataCol, i,
                             StartsInRange(text, u'+', u'?') && f.CellWriteLevel <= level
                                 ? GridControl::Default
                                 : GridControl::None);
        if (f.CellColor != kKeepColor && grid_.Cell(dataCol, i).color != EditedCellColor)
            grid_.SetCellColor(dataCol, i, f.CellColor);
        const int w = grid_.TextWidth(text);
        // The caption row counts 15 pixels less than it measures, and 22 are added at the end: a
        // caption of 80 and a widest value of 60 give 65 + 22 = 87.
        if (i == 1)
            widest = std::max(widest, w - 15);
        else if (w < kWidthLimit)
            widest = std::max(widest, w);
    }
    grid_.SetColWidth(dataCol, widest + 22);
}

// Tries a cell's text once more; the arguments are in the block's count. False means that the text
// was refused. An empty, read-only or closed cell counts as done, since there is nothing of the
// operator's to store.
bool TFSetGrid::ParseCell(int col, int param)
{
    TBlock* block = ShownBlock();
    const int gc = col + 1;
    const int gr = param + 1;
    QString text = grid_.Text(gc, gr);
    if (!block || text.isEmpty() || grid_.EffectiveReadOnly(gc, gr))
        return true;
    if (!CellWritable(*block, col, param))
        return true;
    try {
        TypedEdits(*block).Record(*block, [&] { block->Value(kModeParse, col, param, text); }, col, param);
    } catch (const std::exception&) {
        grid_.SetCellColor(gc, gr, ErrorCellColor);
        return false;
    }
    refused_.erase({gc, gr});
    // The text is shown as the block left it after parsing, which may differ from what was typed.
    grid_.SetText(gc, gr, text);
    grid_.SetCellFont(gc, gr, -1);
    if (Cells().CellColor != kKeepColor)
        grid_.SetCellColor(gc, gr, Cells().CellColor);
    else if (grid_.Cell(gc, gr).color == ErrorCellColor)
        grid_.SetCellColor(gc, gr, kGridKeepColor); // corrected
    return true;
}

// Checks the editor before a send or a save. It returns 0 when all is well, 1 when a refused text
// is left and 2 when the current cell's answer calls for confirmation. A refused text outweighs
// the confirmation.
int TFSetGrid::ParseGrid()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return 0;
    int result = ShowCellInfo() ? 0 : 2;
    // Only the operator's refused texts: a cell he did not type keeps the
    // image's bytes, whatever its text reads back as (a word that names
    // two values, a text the codec cannot read, a row sharing bytes with
    // a typed one), and a typed value is among the edits already.
    const std::set<std::pair<int, int>> refused = refused_;
    for (const auto& [gc, gr] : refused) {
        // Entries for cells the grid no longer has, or within the block's head rows, are dropped
        // without being parsed.
        if (!grid_.Contains(gc, gr) || gr - 1 < block->HeadRows) {
            refused_.erase({gc, gr});
            continue;
        }
        if (!ParseCell(gc - 1, gr - 1)) {
            // Leads the operator to the trouble; with several refused cells the last one tried
            // becomes the current one.
            grid_.SetCurrent(gc, gr);
            result = 1;
        }
    }
    return result;
}

// Runs `then` on the block once its edits are in order: at once, or after a yes when the answer
// for the cell is doubtful. With a refused text left it reports that and `then` does not run.
void TFSetGrid::ApplyEdits(std::function<void(TBlock& block)> then)
{
    const int parsed = ParseGrid();
    TBlock* block = ShownBlock();
    if (!block)
        return;
    if (parsed == 1) {
        Fail(Msg(93));
        return;
    }
    if (parsed == 0) {
        then(*block);
        return;
    }
    // `Ask` drops the answer if another block is shown by then, so `then` gets the block the
    // question was about.
    Ask(Question::Doubtful, Msg(13) + QLatin1Char(' ') + Ctx().LastMessage + QLatin1Char(' ') + Msg(11),
        [block, then = std::move(then)](bool yes) {
            if (yes)
                then(*block);
        });
}

// ---- Digit editor ----

void TFSetGrid::OpenDigitEditor(int col, int row)
{
    TBlock* block = ShownBlock();
    if (!View || !block || !grid_.Contains(col, row))
        return;
    // The digit editor is for cells with a button whose text starts with a digit or a mark such as
    // "?". A text like "-5" does not open it.
    if (grid_.EffectiveControl(col, row) != GridControl::Button ||
        !StartsInRange(grid_.Text(col, row), u'0', u'?'))
        return;
    grid_.SetCurrent(col, row);
    digitCol_ = col;
    digitRow_ = row;
    ctrL_->setText(View->DisplayName());
    blkL_->setText(block->Caption);
    nameL_->setText(grid_.Text(1, row) + QStringLiteral("  ") + grid_.Text(col, 1));
    minL_->clear();
    if (block->FullTable()) {
        if (const TParamDef* def = block->ParamDef(row - 1)) {
            QString m;
            // The limits are shown when they are above zero, so a limit of 0 does not appear in
            // the hint.
            if (def->Min > 0)
                m += QStringLiteral("Min=") + FormatFloat(u"0.##", def->Min) + QStringLiteral("  ");
            if (def->Max > 0)
                m += QStringLiteral("Max=") + FormatFloat(u"0.##", def->Max);
            minL_->setText(m);
        }
    }
    EditText = DigitEditorText(grid_.Text(col, row));
    // What the cell held at the opening. `DigitOk` compares with it to see whether there is
    // anything to store.
    wedit_->setProperty("opened", EditText);
    wedit_->setProperty("typed", false);
    ShowDigitEditor();
    // Below the cell when it fits, else above it.
    const QRect cell = gridView_->CellRect(col, row);
    // Taken after `ShowDigitEditor` has filled the texts, because the size depends on them.
    const QSize size = wedit_->sizeHint();
    const QSize area = gridView_->viewport()->size();
    // Starts at the cell's left edge when the editor fits there, and otherwise reaches back from
    // the cell's right edge. Both coordinates are then kept from going below zero.
    const int left = size.width() + cell.left() < area.width() ? cell.left() + 2
                                                                : cell.right() - size.width() + 10;
    const int top = size.height() + cell.bottom() <= area.height() ? cell.bottom() + 3
                                                                    : cell.top() - size.height();
    wedit_->setGeometry(std::max(left, 0), std::max(top, 0), size.width(), size.height());
    wedit_->show();
    wedit_->raise();
}

// Lays the editor out from `EditText`: the controls, their values and places, and the point where
// a decimal digit would go. It must run after each change of the text, as the places in the tags
// go stale with it.
void TFSetGrid::ShowDigitEditor()
{
    const DigitLayout layout = LayoutDigits(EditText);
    DigitInsertPos = layout.insertPos;
    const QFontMetrics fm(textL_->font());
    for (size_t k = 0; k < upDowns_.size(); ++k) {
        auto* spin = static_cast<QSpinBox*>(upDowns_[k]);
        if (k < layout.digits.size()) {
            const DigitSlot& s = layout.digits[k];
            // Keeps `valueChanged` from reaching `DigitUpDown` while the value is set from the
            // text.
            spin->setProperty("syncing", true);
            spin->setValue(s.value);
            spin->setProperty("syncing", false);
            // Control 2 for the digit at place 3 gets 203; `DigitUpDown` takes the place back with
            // the remainder of 100.
            spin->setProperty("tag", s.pos + 100 * int(k));
            // Each control stands under its digit: its left edge is the width of the text before
            // that digit, in the font of the large label.
            spin->move(fm.horizontalAdvance(EditText.left(s.pos)), 0);
            spin->show();
        } else {
            spin->hide();
        }
    }
    textL_->setText(EditText);
    wedit_->adjustSize();
}

// Takes a step of one control into the text. The layout is then redone, because a carry can change
// other digits or make the text longer.
void TFSetGrid::DigitUpDown(int control, int position)
{
    if (control < 0 || size_t(control) >= upDowns_.size())
        return;
    const int pos = upDowns_[size_t(control)]->property("tag").toInt() % 100;
    EditText = StepDigit(EditText, pos, position);
    ShowDigitEditor();
}

void TFSetGrid::DigitAdd()
{
    EditText = AddDecimalDigit(EditText, DigitInsertPos);
    ShowDigitEditor();
}

// Stores the edited text through the same path as a typed one. The pending flag is set first, or
// `CellEdited` would not parse it.
void TFSetGrid::DigitOk()
{
    wedit_->hide();
    // The text as the editor opened changes nothing.
    if (!grid_.Contains(digitCol_, digitRow_) || EditText == wedit_->property("opened").toString())
        return;
    CellEditPending = true;
    grid_.SetText(digitCol_, digitRow_, EditText);
    CellEdited(digitCol_, digitRow_);
}

void TFSetGrid::DigitCancel() { wedit_->hide(); }

// ---- Reading and writing the controller ----

void TFSetGrid::ReadFromPort()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    // There are three ways to read, depending on the view: its archive when a file plays the
    // controller, the exchange hook when the data folder's name contains a closing bracket, and
    // the controller itself otherwise.
    if (View->FileController) {
        EnsureArchiveLoaded(*block);
        RefreshIfShown(block);
    } else if (View->DataDir.contains(QLatin1Char(']'))) {
        if (Hooks.Exchange)
            Hooks.Exchange(*block, 1, Clock::Now());
    } else {
        block->ReadFromController(nullptr);
    }
}

void TFSetGrid::WriteToPort()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    // The level is tested here because the action was made without that test, so its property
    // still names the level needed.
    if (!EditorCheckAccess(Action("aWriteToPort")->property("tag").toInt()))
        return;
    ApplyEdits([this](TBlock& block) {
        if (View->FileController) {
            // The file is the controller: what it takes is delivered.
            std::vector<uint8_t> sent;
            {
                const Laid in = LaidOver(block);
                // The bytes are gathered, and the record saved, while the unsent values lie over
                // the image. `Delivered` follows after the inner scope, when the image is itself
                // again and can take them.
                sent.assign(block.Data().begin(), block.Data().end());
                block.SaveToArchive();
            }
            Delivered(block, sent);
            RefreshIfShown(&block);
            return;
        }
        // A block kept on the PC has nothing to send to ("Запись в файл"
        // keeps it); nothing asks anything while its values are laid over it.
        if (block.WriteLen == 0 && !View->DataDir.contains(QLatin1Char(']')))
            return;
        QString question;
        try {
            // The message may not have a place for the caption. Then `Format` throws, and the
            // question is asked without it.
            question = Format(Msg(10) + QLatin1Char(' ') + Msg(102) + Msg(11), block.Caption);
        } catch (const ConvertError&) {
            question = Msg(10) + QLatin1Char(' ') + Msg(102) + Msg(11);
        }
        // The operator says yes to the values shown when he answers: the
        // image as the controller last gave it with his unsent values over
        // it. They stay unsent until the controller holds them (the write's
        // delivery), and when the write cannot be queued.
        Ask(Question::Send, question, [this, &block](bool yes) {
            if (!yes)
                return;
            // What goes is what the editor shows: the image with the unsent
            // values, or a record shown beside it.
            std::vector<uint8_t> laid;
            // The same test as for reading: such a view sends through the exchange hook, and the
            // values count as delivered when the hook says so. Without a hook nothing is sent and
            // they stay unsent.
            if (View->DataDir.contains(QLatin1Char(']'))) {
                bool sent = false;
                {
                    const Laid in = LaidOver(block);
                    laid.assign(block.Data().begin(), block.Data().end());
                    sent = Hooks.Exchange && Hooks.Exchange(block, 2, Clock::Now());
                    if (sent)
                        block.SaveToArchive();
                }
                if (sent)
                    Delivered(block, laid);
            } else {
                {
                    // The record shown goes, a past one included, and is live from then.
                    const Laid in = LaidOver(block);
                    // Copied while the edits are laid over the image, as `Delivered` needs these
                    // bytes after the scope has ended.
                    laid.assign(block.Data().begin(), block.Data().end());
                    const WriteShownRecord shown(block);
                    block.WriteToController(nullptr);
                }
                // A view of another PC's files takes the send into a network
                // file: delivered.
                const bool atOnce = !View->DataDir.isEmpty() && block.IsValid() &&
                                    Ctx().Switches.mnNetManagement && block.Index > 0;
                // In the other cases the values stay marked as unsent here, and `AfterDelivery`
                // settles them when the controller's data comes in.
                if (atOnce) {
                    Delivered(block, laid);
                    RefreshIfShown(&block);
                }
            }
        });
    });
}

// ---- Clearing, copy and paste ----

void TFSetGrid::ClearGrid()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    // Clearing touches all columns, so one cell above the operator's level is enough to refuse it.
    if (!ColumnWritable(*block, 0)) {
        SayPastRecordTakesNoEdits(*block);
        return;
    }
    block->SetValid(true);
    // The zeros are recorded as one edit over the whole image. They are unsent values like typed
    // ones, and the controller keeps its own until they are sent.
    TypedEdits(*block).RecordRange(*block, 0, block->Image().size(), [&] {
        const auto image = block->Image();
        std::fill(image.begin(), image.end(), uint8_t(0));
        return true;
    });
    block->Modified = 1;
    Refresh();
    UpdateActions();
}

void TFSetGrid::CopyCol()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    // With a single column the copy is made as an image, so that the matching paste is the one for
    // the whole table.
    if (block->ColStride == block->DataSize) {
        CopyGrid();
        return;
    }
    // The unsent values are laid over the image first, so the copy holds what the operator sees.
    const Laid laid = LaidOver(*block);
    if (Clip.CopyColumn(*block, CurrentCol()))
        Action("aInsCol")->setEnabled(block->ColStride != 0 &&
                                      block->DataSize % block->ColStride == 0);
}

void TFSetGrid::InsCol()
{
    TBlock* block = ShownBlock();
    if (!block || !EditorCheckAccess(Action("aInsCol")->property("tag").toInt()))
        return;
    if (!Clip.ColumnFits(*block))
        return;
    // Two counts meet here: this check takes the block's column, one less than the grid's, while
    // `ColumnRange` and `PasteColumn` below take the grid's.
    if (!ColumnWritable(*block, CurrentCol() - 1)) {
        SayPastRecordTakesNoEdits(*block);
        return;
    }
    const auto range = ColumnRange(*block, CurrentCol());
    bool pasted = false;
    // The paste runs inside the recording, so the tracker sees the range before and after it.
    // `pasted` carries the result out, and a paste that was refused leaves the block unmarked.
    TypedEdits(*block).RecordRange(*block, range ? range->first : 0, range ? range->second : 0,
                       [&] { return pasted = Clip.PasteColumn(*block, CurrentCol()); });
    if (!pasted)
        return;
    block->SetValid(true);
    block->Modified = 1;
    Refresh();
    UpdateActions();
}

void TFSetGrid::CopyGrid()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    {
        // The inner scope ends the laying over as soon as the bytes are copied.
        const Laid laid = LaidOver(*block);
        Clip.CopyImage(*block);
    }
    Action("aInsGrid")->setEnabled(true);
}

void TFSetGrid::InsGrid()
{
    TBlock* block = ShownBlock();
    if (!block || !EditorCheckAccess(Action("aInsGrid")->property("tag").toInt()))
        return;
    if (!ColumnWritable(*block, 0)) {
        SayPastRecordTakesNoEdits(*block);
        return;
    }
    bool pasted = false;
    // `PasteImage` compares the sizes itself, so an image from a block of another size is refused
    // here and nothing is marked.
    TypedEdits(*block).RecordRange(*block, 0, block->Image().size(),
                       [&] { return pasted = Clip.PasteImage(*block); });
    if (!pasted)
        return;
    block->Modified = 1;
    block->SetValid(true);
    Refresh();
    UpdateActions();
}

// Copies the cell's text as shown. It goes to the text part of the clipboard and leaves a copied
// column or table as it was.
void TFSetGrid::CopyCell() { Clip.Text = grid_.Text(CurrentCol(), CurrentRow()); }

void TFSetGrid::CutCell()
{
    TBlock* block = ShownBlock();
    const int col = CurrentCol();
    const int row = CurrentRow();
    if (!block || !EditorCheckAccess(Action("aCutCell")->property("tag").toInt()))
        return;
    // Captions are part of the grid but not of the block's values, so they are neither cut nor
    // pasted over.
    if (!grid_.Contains(col, row) || grid_.IsFixed(col, row))
        return;
    if (!CellWritable(*block, col - 1, row - 1)) {
        SayPastRecordTakesNoEdits(*block);
        return;
    }
    Clip.Text = grid_.Text(col, row);
    // A cut cell gets the value 0 through the codec. The text variable may be rewritten by the
    // parse, and the grid then shows that form.
    QString text = QStringLiteral("0");
    try {
        TypedEdits(*block).Record(*block, [&] { block->Value(kModeParse, col - 1, row - 1, text); }, col - 1, row - 1);
    } catch (const std::exception&) {
        // If the cell does not take a 0 it keeps its value, and its text has been copied all the
        // same.
        return;
    }
    refused_.erase({col, row});
    grid_.SetText(col, row, text);
}

void TFSetGrid::InsCell()
{
    TBlock* block = ShownBlock();
    const int col = CurrentCol();
    const int row = CurrentRow();
    if (!block || !EditorCheckAccess(Action("aInsCell")->property("tag").toInt()))
        return;
    if (!grid_.Contains(col, row) || grid_.IsFixed(col, row))
        return;
    if (!CellWritable(*block, col - 1, row - 1)) {
        SayPastRecordTakesNoEdits(*block);
        return;
    }
    QString text = Clip.Text;
    try {
        TypedEdits(*block).Record(*block, [&] { block->Value(kModeParse, col - 1, row - 1, text); }, col - 1, row - 1);
    } catch (const std::exception&) {
        // A refused paste is treated like a refused typed text: it stays in the cell, coloured,
        // and `ParseGrid` tries it again later.
        grid_.SetText(col, row, Clip.Text);
        grid_.SetCellColor(col, row, ErrorCellColor);
        refused_.insert({col, row});
        return;
    }
    refused_.erase({col, row});
    // The clipboard takes the text as the parse left it, so a further paste starts from that form.
    Clip.Text = text;
    grid_.SetText(col, row, text);
}

// ---- Access actions ----

void TFSetGrid::HideRow()
{
    TBlock* block = ShownBlock();
    if (!block || !block->FullTable() ||
        !EditorCheckAccess(Action("aHideRow")->property("tag").toInt()))
        return;
    const int level = Ctx().AccessLevel.load();
    const int read = block->ParamAccessLevel(1, CurrentRow() - 1);
    // Raises a parameter's level to the operator's own when it is lower: at level 14 a row with 3
    // becomes 14. Negative levels are left alone.
    if (read >= 0 && read < level)
        block->SetParamAccessLevel(1, CurrentRow() - 1, level);
    Refresh();
}

void TFSetGrid::OpenAll()
{
    TBlock* block = ShownBlock();
    if (!block || !block->FullTable())
        return;
    const int level = Ctx().AccessLevel.load();
    for (int p = 1; p <= int(block->ParamCount); ++p) {
        // Lowers the parameters that stand exactly at the operator's level by one. At level 14 a
        // row with 14 becomes 13, and rows with other levels stay as they are.
        if (block->ParamAccessLevel(1, p) == level)
            block->SetParamAccessLevel(1, p, level - 1);
    }
    Refresh();
}

// Leaves an archived record, if one is shown, for the block's live data, makes sure its newest
// record is loaded and draws the grid again.
void TFSetGrid::AutoView()
{
    if (TBlock* block = ShownBlock()) {
        ShowLive(*block);
        EnsureArchiveLoaded(*block);
    }
    Refresh();
}

void TFSetGrid::ShowCellChart()
{
    if (CurrentCol() >= 2 && CurrentRow() >= 2)
        CellHistoryClick(grid_, CurrentCol(), CurrentRow());
}

namespace {

// Loads the record before or after the one the editor shows into a record
// shown beside the block's image, made from the image at the first step;
// the newest record of the current file is the image again.
bool BrowseRecord(TBlock& block, int mode)
{
    // Remembers whether a record was already on show, because a failed load must undo just the
    // copy made in this call.
    const bool fresh = ShownRecordOf(block) == nullptr;
    BlockWorkingCopy& shown = ShowRecord(block);
    bool loaded = false;
    bool newest = false;
    {
        // While this is in force the block reads into the copy beside the image, so the archive's
        // record does not replace the live data. `DataTime` is also the shown record's, which
        // makes each step start from the one before.
        const BlockWorkingCopy::Span in(shown);
        loaded = Services().LoadArchived(block, mode, block.DataTime);
        // Three things must hold: the step went forward, it reached the last record of its file,
        // and that file is the one for the present time. The last record of an older file is still
        // a past one.
        newest = loaded && mode == kArchiveNext && block.ArchiveRecNo >= block.ArchiveRecCount &&
                 ArchiveFileName(block, block.DataTime) == ArchiveFileName(block, Clock::Now());
    }
    // Drops the copy when the first step found nothing, and when the operator has come back to the
    // newest record.
    if ((fresh && !loaded) || newest)
        ShowLive(block);
    return loaded;
}

} // namespace

void TFSetGrid::PreviousRecord()
{
    TBlock* block = ShownBlock();
    if (block && BrowseRecord(*block, kArchivePrevious))
        Refresh();
}

void TFSetGrid::NextRecord()
{
    TBlock* block = ShownBlock();
    if (block && BrowseRecord(*block, kArchiveNext))
        Refresh();
}

void TFSetGrid::closeEvent(QCloseEvent* event)
{
    // Closing only hides the editor and brings the main window back; with
    // unsaved edits once the operator drops them.
    event->ignore();
    // Used for both ways out: called directly when nothing is unsaved, or by `ConfirmDiscard`
    // after a yes. After a no the window stays.
    const auto leave = [this] {
        CloseQuestions();
        hide();
        if (Hooks.GoHome)
            Hooks.GoHome();
    };
    discardTarget_ = nullptr;
    if (ConfirmDiscard(leave))
        leave();
}

// ---- Forecast panel ----

namespace {

// The forecast chart's looks at creation; block classes draw on them.
void DesignChartTime(ChartModel& chart)
{
    // The changes are bracketed so that they count as one update of the chart.
    chart.BeginUpdate();
    chart.EditLook([](ChartLook& l) {
        l.view3D = false;
        l.title.clear();
        l.color = bgr::Navy;
        l.gradient.visible = true;
        l.gradient.startColor = 4194304;
        l.gradient.endColor = 10485760;
        l.gradient.direction = ChartGradient::Direction::BottomTop;
        l.legend.visible = true;
        l.legend.position = LegendPosition::Top;
        l.legend.style = LegendStyle::Series;
        l.legend.color = bgr::Blue;
        l.legend.fontColor = bgr::White;
    });
    chart.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("hh.nn");
        // Time on this axis is counted in days, and a day has 1440 minutes, so the step is one
        // minute.
        a.increment = 1.0 / 1440;
        a.lineColor = bgr::Yellow;
        a.tickColor = bgr::Yellow;
        a.labelColor = bgr::Fuchsia;
    });
    chart.EditAxis(AxisId::Left, [](AxisSettings& a) {
        a.lineColor = bgr::White;
        a.labelColor = bgr::White;
        a.startPercent = 2;
        a.endPercent = 97;
    });
    chart.EditAxis(AxisId::Right, [](AxisSettings& a) {
        a.lineColor = bgr::Lime;
        a.labelColor = bgr::Lime;
        a.automaticMinimum = true;
        a.automaticMaximum = true;
        a.increment = 5;
        a.startPercent = 5;
        a.endPercent = 93;
        a.gridColor = 4227072;
    });
    chart.EndUpdate();
}

} // namespace

// Builds the side panel with its boxes and statistics, and the chart beside it. The panel must
// already have a horizontal layout. `ShowCellInfo` fills what is made here.
void TFSetGrid::BuildForecast(QWidget* panel)
{
    panel->setStyleSheet(QStringLiteral("#PanelChart { background: #87CEEB; }"
                                        " #Panel2 { background: #C0DCC0; }"));
    panel->layout()->setContentsMargins(2, 2, 2, 2);
    auto* side = new QWidget(panel);
    side->setObjectName(QStringLiteral("Panel2"));
    side->setAttribute(Qt::WA_StyledBackground);
    side->setFixedWidth(176);
    forecastSide_ = side;
    // Compact rows, so the statistics keep the room of all their rows.
    auto* sl = new QVBoxLayout(side);
    sl->setContentsMargins(3, 2, 3, 2);
    sl->setSpacing(1);
    auto* gl3 = new QLabel(QStringLiteral("Прогноз работы"), side);
    gl3->setObjectName(QStringLiteral("GL3"));
    gl3->setStyleSheet(QStringLiteral("font-weight: bold;"));
    taskDate_ = new QDateEdit(side);
    taskDate_->setObjectName(QStringLiteral("TaskDate"));
    taskDate_->setCalendarPopup(true);
    // `ShowBlock` also sets this date, with `TreeBusy` raised, so only a change by the operator
    // leads to a refresh.
    connect(taskDate_, &QDateEdit::userDateChanged, this, [this](QDate d) {
        if (!TreeBusy)
            SetTaskDate(EncodeDate(d.year(), d.month(), d.day()));
    });
    lRaise_ = new QLabel(QStringLiteral("Восход"), side);
    lRaise_->setObjectName(QStringLiteral("LRaise"));
    lRaise_->setStyleSheet(QStringLiteral("color: maroon;"));
    lSet_ = new QLabel(QStringLiteral("Заход"), side);
    lSet_->setObjectName(QStringLiteral("LSet"));
    lSet_->setStyleSheet(QStringLiteral("color: navy;"));
    grafCB_ = new QCheckBox(QStringLiteral("Графики"), side);
    grafCB_->setObjectName(QStringLiteral("GrafCB"));
    grafCB_->setChecked(true);
    grafCB2_ = new QCheckBox(side);
    grafCB2_->setObjectName(QStringLiteral("GrafCB2"));
    zonesCB_ = new QCheckBox(QStringLiteral("По зонам"), side);
    zonesCB_->setObjectName(QStringLiteral("ZonesCB"));
    // The boxes get their state before their signals are connected further down. Otherwise setting
    // them would call `ShowCellInfo` while the chart does not exist yet.
    zonesCB_->setChecked(ZonesChecked);
    zName_ = new QLabel(side);
    zName_->setObjectName(QStringLiteral("ZName"));
    zName_->setAlignment(Qt::AlignCenter);
    zName_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    sunCB_ = new QCheckBox(side);
    sunCB_->setObjectName(QStringLiteral("SunCB"));
    statGrid_.SetSize(2, 4);
    statGrid_.SetColWidth(1, 104);
    statGrid_.SetColWidth(2, 55);
    statGrid_.SetReadOnly(true);
    statView_ = new GridView(statGrid_, side);
    statView_->setObjectName(QStringLiteral("StatGrid"));
    // Rows as high as the text: six of them (what the blocks fill) are in
    // sight, and the panel keeps their room while the grid is hidden.
    constexpr int kStatRowsInSight = 6;
    // For a font 16 pixels high a row is 19, and six rows need 114 plus the frame above and below.
    const int rowHeight = statView_->fontMetrics().height() + 3;
    statGrid_.SetDefaultRowHeight(rowHeight);
    statView_->setMinimumHeight(kStatRowsInSight * rowHeight + 2 * statView_->frameWidth());
    statView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy statPolicy = statView_->sizePolicy();
    // A hidden widget normally gives up its place. Keeping it stops the panel from jumping when
    // one cell has statistics and the next has none.
    statPolicy.setRetainSizeWhenHidden(true);
    statView_->setSizePolicy(statPolicy);
    statView_->hide();
    auto* sort = new QPushButton(QStringLiteral("Сортировать"), side);
    sort->setObjectName(QStringLiteral("bbSort"));
    connect(sort, &QPushButton::clicked, this, &TFSetGrid::SortClick);
    connect(grafCB_, &QCheckBox::toggled, this, &TFSetGrid::ApplySeriesActive);
    connect(grafCB2_, &QCheckBox::toggled, this, &TFSetGrid::ApplySeriesActive);
    connect(zonesCB_, &QCheckBox::toggled, this, [this](bool on) {
        ZonesChecked = on;
        ShowCellInfo();
    });
    connect(sunCB_, &QCheckBox::toggled, this, [this] { ShowCellInfo(); });
    auto* row = new QHBoxLayout;
    row->addWidget(grafCB_);
    row->addWidget(grafCB2_);
    row->addWidget(sunCB_);
    row->addStretch();
    auto* zonesRow = new QHBoxLayout;
    zonesRow->addWidget(zonesCB_);
    zonesRow->addStretch();
    zonesRow->addWidget(sort);
    for (QWidget* w : std::initializer_list<QWidget*>{gl3, taskDate_, lRaise_, lSet_})
        sl->addWidget(w);
    sl->addLayout(row);
    sl->addLayout(zonesRow);
    sl->addWidget(zName_);
    sl->addWidget(statView_, 1);

    // The order of the three series fixes their numbers: 0 for the bars, 1 for the current curve
    // and 2 for the one before. The settings, the menu and the mouse handling all go by these
    // numbers.
    chart_ = new ChartModel(this);
    chart_->SetName(QStringLiteral("ChartTime"));
    ChartSeries& gantt = chart_->AddSeries(SeriesKind::Gantt);
    SeriesLook g = gantt.Look();
    g.showInLegend = false;
    g.colorEachPoint = true;
    gantt.SetLook(g);
    ChartSeries& now = chart_->AddSeries(SeriesKind::Line, QStringLiteral("."));
    now.SetAxis(VertAxis::Right);
    now.SetColor(255);
    now.SetPenWidth(2);
    ChartSeries& before = chart_->AddSeries(SeriesKind::Line);
    before.SetAxis(VertAxis::Right);
    before.SetColor(GridRgb(0, 255, 0));
    before.SetPenWidth(2);
    DesignChartTime(*chart_);
    // The block draws through this struct, so it gets the chart and the statistics grid that the
    // window owns.
    forecast_.ChartTime = chart_;
    forecast_.StatGrid = &statGrid_;
    // The chart sits in its lowered inner bevel.
    auto* bevel = new QFrame(panel);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(1);
    auto* bevelLayout = new QHBoxLayout(bevel);
    bevelLayout->setContentsMargins(1, 1, 1, 1);
    chartView_ = new ChartView(chart_, bevel);
    bevelLayout->addWidget(chartView_);
    chartView_->setObjectName(QStringLiteral("ChartTime"));
    chartView_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* chartPM = new QMenu(this);
    chartPM->setObjectName(QStringLiteral("ChartPM"));
    chartPM->addAction(QStringLiteral("Цвет 1-го графика"), this, [this] { ChartSeriesColor(1); });
    chartPM->addAction(QStringLiteral("Цвет 2-го графика"), this, [this] { ChartSeriesColor(2); });
    chartPM->addAction(QStringLiteral("Цвета фона и осей"), this, [this] {
        if (Hooks.EditChartColors)
            Hooks.EditChartColors(*chart_);
    });
    connect(chartView_, &ChartView::mouseMoved, this,
            [this](QPointF pos, Qt::MouseButtons, Qt::KeyboardModifiers) { ChartMouseMove(pos); });
    // The colour section of the chart is named by the viewer-copy number.
    chart_->SetTag(Ctx().ViewerCopy.load());
    connect(chartView_, &QWidget::customContextMenuRequested, this,
            [this, chartPM](const QPoint& at) { chartPM->popup(chartView_->mapToGlobal(at)); });
    auto* layout = static_cast<QHBoxLayout*>(panel->layout());
    layout->addWidget(side);
    layout->addWidget(bevel, 1);
    // Needs both the boxes and the series, so it comes at the end.
    ApplySeriesActive();
}

// The first box rules both curves, and the second adds the earlier curve when the first is on. The
// bars are not affected.
void TFSetGrid::ApplySeriesActive()
{
    if (!chart_ || chart_->SeriesCount() < 3)
        return;
    chart_->SeriesAt(1)->SetActive(grafCB_->isChecked());
    chart_->SeriesAt(2)->SetActive(grafCB_->isChecked() && grafCB2_->isChecked());
}

// The date reaches the block through `Refresh`, where `ShowCellInfo` turns it into the date code
// and the sun times.
void TFSetGrid::SetTaskDate(TDateTime date)
{
    TaskDate = date;
    Refresh();
}

// The request holds for one redraw: the flag is raised, the block sees it during `Refresh`, and it
// is lowered again so that later redraws do not sort.
void TFSetGrid::SortClick()
{
    forecast_.SortRequested = true;
    Refresh();
    forecast_.SortRequested = false;
}

// Lets the operator pick a colour for one curve, through the hook when there is one and through
// Qt's dialog otherwise. Cancelling leaves the curve as it is.
void TFSetGrid::ChartSeriesColor(int series)
{
    ChartSeries* s = chart_->SeriesAt(series);
    if (!s)
        return;
    std::optional<int32_t> color;
    if (Hooks.PickColor) {
        color = Hooks.PickColor(s->Color());
    } else {
        const QColor c = QColorDialog::getColor(BgrToQColor(s->Color()), this);
        if (c.isValid())
            color = QColorToBgr(c);
    }
    if (color)
        s->SetColor(*color);
}

// Shows the curve's marks while the pointer is over the plot, and those of the bars while it is
// within the lowest 10 pixels of it. The chart's depth offset is taken off the position first.
void TFSetGrid::ChartMouseMove(QPointF pos)
{
    const QRectF area = chartView_->PlotArea();
    const QPointF offset = chartView_->Offset3D();
    const QPointF p(pos.x() - offset.x(), pos.y() + offset.y());
    const bool inside = area.contains(p);
    const bool onAxis = inside && p.y() >= area.bottom() - 10;
    chart_->SeriesAt(1)->SetMarksVisible(inside);
    chart_->SeriesAt(0)->SetMarksVisible(onAxis);
}

// The tag is set again because `ShowCellInfo` uses the same field for the number of a series. The
// standard looks go on before the stored colours, which then replace them.
void TFSetGrid::InitChartColours(int viewerCopy)
{
    chart_->SetTag(viewerCopy);
    DesignChartTime(*chart_);
    LoadChartColors(*chart_);
}

// Applies the stored colours and sizes. A size or corner of zero counts as not stored, and the
// present value is kept.
void TFSetGrid::ReadSettings(const QString& fileName)
{
    const GridIniSettings s = ReadGridIni(fileName);
    chart_->SeriesAt(2)->SetColor(s.Before);
    chart_->SeriesAt(1)->SetColor(s.Last);
    const QMargins m = panelChart_->layout()->contentsMargins();
    // The chart panel may not be lower than its side panel needs with the margins: with a stored
    // height of 100 and a need of 180 it becomes 180.
    const int least = forecastSide_->minimumSizeHint().height() + m.top() + m.bottom();
    panelChart_->setFixedHeight(std::max(s.Chart, least));
    treePanel_->resize(s.BlockTreePanel, treePanel_->height());
    resize(s.Width > 0 ? s.Width : width(), s.Height > 0 ? s.Height : height());
    // The stored corner is the frame's, as the form's bounds are; without
    // one the window system places the window.
    if (s.Left > 0 || s.Top > 0)
        move(s.Left > 0 ? s.Left : pos().x(), s.Top > 0 ? s.Top : pos().y());
}

// The position is checked at once and again from the event loop, as it may have been stored for a
// screen that is smaller now or gone.
void TFSetGrid::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    KeepOnScreen(*this);
    // A window manager gives the frame its title bar a little later.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            KeepOnScreen(*this);
    });
}

// Stores the values that `ReadSettings` takes back. The corner is read with `pos`, which includes
// the frame, and the size without it, to match `move` and `resize` there.
bool TFSetGrid::WriteSettings(const QString& fileName) const
{
    GridIniSettings s;
    s.Before = chart_->SeriesAt(2)->Color();
    s.Last = chart_->SeriesAt(1)->Color();
    s.Chart = panelChart_->height();
    s.BlockTreePanel = treePanel_->width();
    s.Left = pos().x();
    s.Top = pos().y();
    s.Width = width();
    s.Height = height();
    return WriteGridIni(fileName, s);
}

// ---- Tree moves ----

bool TFSetGrid::TreeMoving() { return gTreeMoving; }

void TFSetGrid::SetMainTreePanel(QWidget* panel) { mainTreePanel_ = panel; }

// The tree's parent tells where it is: in its own panel here, or lent to another window.
bool TFSetGrid::HoldsTree() const { return treeView_->parentWidget() == treePanel_; }

// Moves the one tree widget into another window's panel, either a dock or a widget that gets a
// layout if it has none. The editor's own panel is hidden while it is empty.
void TFSetGrid::LendTree(QWidget* host)
{
    if (!host || gTreeMoving)
        return;
    gTreeMoving = true;
    if (auto* dock = qobject_cast<QDockWidget*>(host)) {
        dock->setWidget(treeView_);
    } else {
        if (!host->layout()) {
            auto* l = new QVBoxLayout(host);
            l->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(treeView_);
    }
    // Qt hides a widget when its parent changes, so it has to be shown again.
    treeView_->show();
    treePanel_->hide();
    gTreeMoving = false;
}

// The reverse of `LendTree`. It can be called with the tree already at home, and then just makes
// sure that the tree and its panel are in sight.
void TFSetGrid::TakeTreeBack()
{
    if (gTreeMoving)
        return;
    gTreeMoving = true;
    if (mainTreePanel_) {
        // A dock keeps its own note of the widget it holds, so it is told to let go before the
        // tree gets a new parent.
        if (auto* dock = qobject_cast<QDockWidget*>(mainTreePanel_.data());
            dock && dock->widget() == treeView_)
            dock->setWidget(nullptr);
        mainTreePanel_->hide();
    }
    if (!HoldsTree())
        treePanel_->layout()->addWidget(treeView_);
    treeView_->show();
    treePanel_->show();
    gTreeMoving = false;
}

// When the editor becomes the active window it takes the tree back from whoever has it. A change
// of activation during a move is ignored, as the tree has no settled place then.
void TFSetGrid::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !gTreeMoving &&
        !HoldsTree())
        TakeTreeBack();
}

// ---- PopupMenuGrid ----

void TFSetGrid::PopupGridMenu(GridView& grid, const QPoint& globalPos)
{
    // Set before the menu opens, because the menu's commands work on the grid remembered here.
    menuGrid_ = &grid;
    popupMenuGrid_->popup(globalPos);
}

// Colours the row for 0, the column for 1 and the single cell for any other value. The dialog
// starts from the row's colour in each case.
void TFSetGrid::GridMenuColor(GridModel& grid, int what)
{
    const int col = grid.CurrentCol();
    const int row = grid.CurrentRow();
    if (!grid.Contains(col, row))
        return;
    const int32_t current = grid.Row(row).color;
    std::optional<int32_t> color;
    if (Hooks.PickColor) {
        color = Hooks.PickColor(current);
    } else {
        const QColor c = QColorDialog::getColor(BgrToQColor(current), this);
        if (c.isValid())
            color = QColorToBgr(c);
    }
    if (!color)
        return;
    if (what == 0)
        grid.SetRowColor(row, *color);
    else if (what == 1)
        grid.SetColColor(col, *color);
    else
        grid.SetCellColor(col, row, *color);
}

void TFSetGrid::GridMenuRowFont(GridModel& grid)
{
    const int col = grid.CurrentCol();
    const int row = grid.CurrentRow();
    if (!grid.Contains(col, row))
        return;
    const GridFont current = grid.FontAt(grid.Row(row).font);
    std::optional<GridFont> font;
    if (Hooks.PickFont) {
        font = Hooks.PickFont(current);
    } else {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, ToQFont(current), this);
        if (ok) {
            GridFont g = current;
            g.family = f.family();
            // `pointSize` is -1 for a font set in pixels, and the size in use is kept then.
            g.size = f.pointSize() > 0 ? f.pointSize() : g.size;
            g.bold = f.bold();
            g.italic = f.italic();
            font = g;
        }
    }
    if (font)
        grid.SetCellFont(col, row, grid.AddFont(*font));
}

// Hides the row in the grid's model alone. Access levels are not touched, unlike in `HideRow`, and
// `GridMenuOpenAll` brings the row back.
void TFSetGrid::GridMenuHideRow(GridModel& grid)
{
    if (grid.Contains(grid.CurrentCol(), grid.CurrentRow()))
        grid.SetRowHidden(grid.CurrentRow(), true);
}

void TFSetGrid::GridMenuOpenAll(GridModel& grid)
{
    GridUpdate batch(grid);
    for (int r = 1; r <= grid.RowCount(); ++r)
        grid.SetRowHidden(r, false);
}

// ---- Actions on other windows ----

void TFSetGrid::ShowSost()
{
    if (View && Hooks.ShowSost)
        Hooks.ShowSost(*View);
}

void TFSetGrid::SetGridGraf()
{
    if (Hooks.ShowGridGraf)
        Hooks.ShowGridGraf(grid_);
}

// Passes the cell in the block's count, one less than the grid's, either to the hook or to the
// program's own dialog.
void TFSetGrid::AddToCloud()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    if (Hooks.EditCloudAliases)
        Hooks.EditCloudAliases(*block, CurrentCol() - 1, CurrentRow() - 1);
    else
        EditCloudAliases(*block, CurrentCol() - 1, CurrentRow() - 1);
}

void TFSetGrid::SetAccess()
{
    TBlock* block = ShownBlock();
    if (!block || !block->FullTable() || !block->Params.rows())
        return;
    int level = Ctx().AccessLevel.load();
    // The dialog gets the definitions themselves and not a copy, so its changes are in the block
    // afterwards. The span is held to the number of rows that exist, even if `ParamDefCount` names
    // more.
    const int result = EditSignals(View->DisplayName() + QLatin1Char(' ') + block->Caption,
                                   std::span<TParamDef>(*block->Params.rows()).first(
                                       std::min<size_t>(block->ParamDefCount,
                                                        block->Params.rows()->size())),
                                   level);
    // The dialog may have raised the operator's level through its key.
    Ctx().AccessLevel = level;
    if (result > 1)
        View->XmlDescription = 1;
    Refresh();
}

void TFSetGrid::SetActions()
{
    int level = Ctx().AccessLevel.load();
    // The level is taken over when the dialog reports success, and otherwise the operator keeps
    // the one he had.
    if (EditActionAccess(mainActions_, this, level))
        Ctx().AccessLevel = level;
}

// ---- Files, printing, report and export ----

void TFSetGrid::ReadFromFile()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    QString mask;
    ArchiveFileMask(*block, mask);
    // The filter offers the block's own archive files first and all files second.
    const QString file =
        prompts_->OpenFileName(View->DataFolder(), mask + QStringLiteral("|All file(*.*)|*.*"));
    if (file.isEmpty())
        return;
    // A block kept on the PC: its archive is its store, and the record read
    // is what it holds.
    if (block->WriteLen == 0) {
        ShowLive(*block);
        if (OpenArchive(*block, file, kArchiveLast))
            Refresh();
        return;
    }
    // A block read at every poll (the state block, an alias of it) holds
    // what the controller measures: the file's record is shown beside the
    // image as a past record is, none of it the operator's.
    if (block->Index == 0 || block->IsAlias()) {
        // As in `BrowseRecord`, a copy made for this read is dropped again when the file cannot be
        // loaded, while one already on show stays.
        const bool fresh = ShownRecordOf(*block) == nullptr;
        BlockWorkingCopy& shown = ShowRecord(*block);
        bool loaded = false;
        {
            const BlockWorkingCopy::Span in(shown);
            loaded = OpenArchive(*block, file, kArchiveLast);
        }
        if (fresh && !loaded)
            ShowLive(*block);
        Refresh();
        return;
    }
    // Read beside the image, which never takes it: what differs from what
    // the controller gave within the bytes the block writes becomes the
    // operator's typed values, unsent and marked until "Запись в
    // контроллер" delivers them.
    std::vector<uint8_t> record;
    {
        // The file is loaded into a working copy, so the block's image keeps what the controller
        // gave. `record` stays empty when the load fails, and nothing is changed then.
        BlockWorkingCopy read(*block);
        const BlockWorkingCopy::Span in(read);
        if (OpenArchive(*block, file, kArchiveLast))
            record.assign(block->Image().begin(), block->Image().end());
    }
    if (record.empty())
        return;
    ShowLive(*block);
    TypedEdits(*block).Record(*block, [&] {
        const std::span<uint8_t> image = block->Image();
        // Limits the copy to the bytes the block writes and to what both sides hold. With a write
        // offset of 8, a length of 16 and a record of 20 bytes, bytes 8 to 19 are taken; a record
        // of 5 bytes gives an empty range.
        const size_t from = std::min<size_t>(block->WriteOffset, std::min(record.size(), image.size()));
        const size_t to = std::min({size_t(block->WriteOffset) + block->WriteLen, record.size(), image.size()});
        std::copy(record.begin() + std::ptrdiff_t(from), record.begin() + std::ptrdiff_t(std::max(from, to)),
                  image.begin() + std::ptrdiff_t(from));
    });
    // A file that matches the controller's values leaves no edits, and the block is not marked as
    // changed.
    if (!TypedEdits(*block).Fields().empty())
        block->Modified = 1;
    Refresh();
}

void TFSetGrid::WriteToFile()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    ApplyEdits([this](TBlock& shown) {
        // A block kept on the PC has nothing to send to: its save is the
        // delivery of what it shows, which the image takes.
        const bool kept = shown.WriteLen == 0 && !ShowsArchivedRecord(shown);
        std::vector<uint8_t> laid;
        {
            const Laid in = LaidOver(shown);
            // The bytes are kept for `Delivered`, which needs them after the laying over has
            // ended, and the archive gets the same ones.
            laid.assign(shown.Data().begin(), shown.Data().end());
            shown.SaveToArchive();
        }
        // Saved, not sent, the typed values keep the block changed (the save
        // leaves Modified while a home holds fields).
        if (kept) {
            Delivered(shown, laid);
            RefreshIfShown(&shown);
        }
    });
}

void TFSetGrid::PrintGrid()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    QPrinter printer;
    if (!prompts_->PrintSetup(printer))
        return;
    QString title;
    try {
        title = Format(Msg(103) + QLatin1Char(' '), tabs_->tabText(tabs_->currentIndex()));
    } catch (const ConvertError&) {
        title = Msg(103) + QLatin1Char(' ');
    }
    title += View->DisplayName();
    TDateTime shownTime = 0; // of the record the grid shows
    {
        // The time is read with the shown record in place, because an archived record has a time
        // of its own. The grid holds its texts already and can be printed after the scope ends.
        const Laid in = LaidOver(*block);
        shownTime = block->DataTime;
    }
    if (Hooks.PrintGrid)
        Hooks.PrintGrid(printer, grid_, tabs_->font(), shownTime, title);
    else
        PrintGridTo(printer, grid_, tabs_->font(), shownTime, title);
}

void TFSetGrid::DoReport()
{
    TBlock* block = ShownBlock();
    if (!View || !block)
        return;
    // The first block has a report of its own, made through a hook, and needs no year.
    if (BlockIndex == 0) {
        if (Hooks.StateTextReport)
            Hooks.StateTextReport(*View);
        return;
    }
    const std::optional<QString> answer =
        prompts_->InputText(View->DisplayName(), block->Caption + QStringLiteral("  ") + Msg(60),
                            QString::number(YearOf(Clock::Now())));
    if (!answer)
        return;
    bool ok = false;
    // Years from 1 to 9999 are taken, with spaces around the number allowed; for other input the
    // report is not made.
    const int year = answer->trimmed().toInt(&ok);
    if (!ok || year <= 0 || year > 9999)
        return;
    QString file;
    // `ExportText` fills in the name of the file it wrote, starting from the first of January of
    // the year given.
    ExportText(*block, file, EncodeDate(year, 1, 1));
    if (Hooks.ShowDataFile)
        Hooks.ShowDataFile(file);
}

void TFSetGrid::ToExcel()
{
    TBlock* block = ShownBlock();
    if (!block)
        return;
    // Used by both ways below. An export that fails is entered in the journal with its message,
    // and the editor goes on.
    const auto exportBlock = [this](TBlock& shown) {
        try {
            BlockToExcel(shown);
        } catch (const std::exception& e) {
            Services().AddEvent(View->DisplayName(), QString::fromUtf8(e.what()), 255, 0,
                                kGridKeepColor);
        }
    };
    // An empty question means that nothing needs to be settled first, and the export runs at once.
    const QString question = ExcelExportQuestion(*block);
    if (question.isEmpty()) {
        exportBlock(*block);
        return;
    }
    Ask(Question::Export, question, [block, exportBlock](bool yes) {
        if (yes)
            exportBlock(*block);
    });
}

// Gives a grid of another window the common menu. The grid is also the context of the connection,
// so the connection ends with it, and the editor is looked up at each click because it may not
// exist then.
void LendPopupMenuGrid(GridView& grid)
{
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&grid, &QWidget::customContextMenuRequested, &grid,
                     [g = &grid](const QPoint& at) {
                         TFSetGrid* editor = TFSetGrid::Instance();
                         if (!editor)
                             return;
                         const QModelIndex index = g->indexAt(at);
                         // The cell under the pointer is made current before the menu opens, since
                         // its commands work on the current cell. Qt counts rows and columns from
                         // 0 and the grid from 1, hence the added ones.
                         if (index.isValid())
                             g->Grid().SetCurrent(index.column() + 1, index.row() + 1);
                         editor->PopupGridMenu(*g, g->viewport()->mapToGlobal(at));
                     });
}

// ---- Refresh hooks ----

void RefreshSetGridBlock(TBlock* block)
{
    TFSetGrid* e = TFSetGrid::Instance();
    if (e && e->View && block && block == e->ShownBlock())
        e->Refresh();
}

void RefreshSetGridIfBlock(TBlock* block)
{
    TFSetGrid* e = TFSetGrid::Instance();
    if (!e || !e->View || !block)
        return;
    TBlock* shown = e->ShownBlock();
    if (!shown)
        return;
    // An alias on show is also redrawn when a block with index 0 is passed, even though the two
    // pointers differ.
    if (block == shown || (block->Index == 0 && shown->IsAlias()))
        e->Refresh();
}

} // namespace vz
